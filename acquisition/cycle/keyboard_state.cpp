#include "cycle/keyboard_state.h"

#include <csignal>

namespace orvane {
namespace {

volatile std::sig_atomic_t g_signalPress = 0;

extern "C" void OnPressSignal(int) {
    g_signalPress = 1;
}

} // namespace

bool TakeSignalPress() {
    if (g_signalPress == 0) return false;
    g_signalPress = 0;
    return true;
}

bool TriggerKeyboard::CtrlAltHeld() {
    const bool byCall = pressed_.exchange(false);
    const bool bySignal = TakeSignalPress();
    return byCall || bySignal;
}

void InstallPressSignal() {
    struct sigaction action {};
    action.sa_handler = OnPressSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

} // namespace orvane
