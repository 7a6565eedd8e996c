#pragma once
// What the slot logic asks of a person. The main window answers with message boxes, the command
// line from its --yes switch, tests from a script.
#include <string>

namespace rizozu::slots {

enum class TSlotBox { Error, Warning, Information, Plain };

class ISlotQuestions {
 public:
  virtual ~ISlotQuestions() = default;
  // A warning box with Yes and No ('\r' breaks lines); true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // A box with one OK button. An empty caption means the box kind's own title.
  virtual void Tell(TSlotBox kind, const std::string& caption, const std::string& text) = 0;
};

}  // namespace rizozu::slots
