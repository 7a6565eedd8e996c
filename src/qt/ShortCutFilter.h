#pragma once
// The application-wide key filter of the hidden service functions.
#include <QObject>
#include <functional>

#include "app/mainVavezoz.h"

namespace rizozu::qt {

// Every key press passes the form's hidden functions first; with Ctrl and Shift held it goes no
// further.
class ShortCutFilter : public QObject {
 public:
  ShortCutFilter(TMainForm& form, std::function<void()> after);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMainForm& form_;
  std::function<void()> after_;
};

}  // namespace rizozu::qt
