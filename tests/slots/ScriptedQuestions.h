#pragma once
// Answers the slot logic's questions from a script and keeps every question and message.
#include <deque>
#include <string>
#include <vector>

#include "slots/SlotQuestions.h"

namespace rizozu::test {

struct ToldMessage {
  slots::TSlotBox kind;
  std::string caption;
  std::string text;
  friend bool operator==(const ToldMessage&, const ToldMessage&) = default;
};

class ScriptedQuestions : public slots::ISlotQuestions {
 public:
  bool AskYesNo(const std::string& text) override {
    asked.push_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Tell(slots::TSlotBox kind, const std::string& caption, const std::string& text) override {
    told.push_back({kind, caption, text});
  }

  std::deque<bool> answers;  // no when the script runs out
  std::vector<std::string> asked;
  std::vector<ToldMessage> told;
};

}  // namespace rizozu::test
