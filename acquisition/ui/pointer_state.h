#pragma once
// The state of the pointer and the keyboard as the window system has it now (not as
// the last events said).
namespace orvane {

// Whether the right mouse button is held at this moment. False where the window
// system cannot be asked (offscreen, Wayland).
bool RightButtonHeldNow();

// Whether Ctrl and Alt are both held at this moment.
bool CtrlAltHeldNow();

} // namespace orvane
