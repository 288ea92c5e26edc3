#pragma once
// The OK handling shared by the parameters and technical settings dialogs: OK pressed
// with Shift and Ctrl held does something else than saving, by mouse or by keyboard.
#include <Qt>

class QKeyEvent;
class QPushButton;

namespace orvane {

// Results of the dialogs' modal runs.
namespace dialog_result {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
} // namespace dialog_result

bool ShiftAndCtrl(Qt::KeyboardModifiers modifiers);

// The modifier keys held as the current input event was sent.
Qt::KeyboardModifiers HeldModifiers();

// Enter or Return with Shift or Ctrl held presses `ok` (the dialog's own key handling
// presses the default button only without modifiers). True when the key was used.
bool PressOkOnModifiedEnter(QKeyEvent* event, QPushButton* ok);

} // namespace orvane
