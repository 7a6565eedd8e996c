/*
 * Filters key events application-wide. A key pressed with both Ctrl and Shift held goes, as F1 to
 * F8 or Other, to the form's shortcut handler through Dispatch, unless it is an auto-repeat or the
 * form is Busy. The after callback then runs. Keys without both modifiers pass on.
 */
#include "qt/ShortCutFilter.h"

#include <QKeyEvent>

namespace rizozu::qt {

ShortCutFilter::ShortCutFilter(TMainForm& form, std::function<void()> after)
    : form_(form), after_(std::move(after)) {}

bool ShortCutFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
    return QObject::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
  const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
  // Returning false lets the key reach its widget.
  if (!shift || !ctrl) return false;
  // A key press arrives once as a shortcut check and once as the press: act on the press only.
  if (event->type() == QEvent::ShortcutOverride) return true;
  // Such keys are consumed with no handler call and no after callback.
  if (key->isAutoRepeat() || form_.Busy) return true;
  TShortCutKey which = TShortCutKey::Other;
  switch (key->key()) {
    case Qt::Key_F1:
      which = TShortCutKey::F1;
      break;
    case Qt::Key_F2:
      which = TShortCutKey::F2;
      break;
    case Qt::Key_F3:
      which = TShortCutKey::F3;
      break;
    case Qt::Key_F4:
      which = TShortCutKey::F4;
      break;
    case Qt::Key_F5:
      which = TShortCutKey::F5;
      break;
    case Qt::Key_F6:
      which = TShortCutKey::F6;
      break;
    case Qt::Key_F7:
      which = TShortCutKey::F7;
      break;
    case Qt::Key_F8:
      which = TShortCutKey::F8;
      break;
    default:
      break;
  }
  bool handled = true;
  // The filter consumes the key unless the handler returns false.
  form_.Dispatch([&] { handled = form_.ApplicationEvents1ShortCut(which, shift, ctrl); });
  // It runs even when the handler declined the key.
  if (after_) after_();
  return handled;
}

}  // namespace rizozu::qt
