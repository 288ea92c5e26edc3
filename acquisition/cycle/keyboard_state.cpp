/*
 * Reads and clears the press in one atomic exchange, so several presses before a query count as
 * one.
 */
#include "cycle/keyboard_state.h"

namespace orvane {

bool TriggerKeyboard::CtrlAltHeld() {
    return pressed_.exchange(false);
}

} // namespace orvane
