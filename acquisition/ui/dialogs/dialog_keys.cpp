/*
 * Tests modifier keys and turns a modified Enter into a click on OK.
 */
#include "ui/dialogs/dialog_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace orvane {

bool ShiftAndCtrl(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::ShiftModifier) && modifiers.testFlag(Qt::ControlModifier);
}

Qt::KeyboardModifiers HeldModifiers() {
    return QGuiApplication::keyboardModifiers();
}

bool PressOkOnModifiedEnter(QKeyEvent* event, QPushButton* ok) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    // An unmodified Enter is left to the caller, and a hidden or disabled button is not pressed.
    // Either modifier is enough here, whereas ShiftAndCtrl needs both.
    if (!enter || held == Qt::NoModifier || ok == nullptr || !ok->isVisible() || !ok->isEnabled())
        return false;
    ok->click();
    return true;
}

} // namespace orvane
