#pragma once
// Enter and Return press a focused button, as Space does: outside a dialog Qt's buttons answer only
// Space, and staff working from the keyboard expect Enter to act.

class QAbstractButton;
class QKeyEvent;

namespace pulsa {

// Lets Enter and Return click button while it has focus (and is enabled).
void activateOnEnter(QAbstractButton* button);

// True for the keys that act on a focused control: Enter, Return and Space, not repeated.
bool isActivationKey(const QKeyEvent& event);

}  // namespace pulsa
