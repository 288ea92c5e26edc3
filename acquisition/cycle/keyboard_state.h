#pragma once
// Whether Ctrl and Alt are both held: demo mode's exposure. With a window the user
// interface answers from the keyboard; without one a trigger stands in for the keys:
// Press() counts as one press, seen by exactly one following query.
#include <atomic>

namespace orvane {

class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual bool CtrlAltHeld() = 0;
};

class TriggerKeyboard final : public KeyboardState {
public:
    void Press() { pressed_.store(true); }
    bool CtrlAltHeld() override;

private:
    std::atomic<bool> pressed_{false};
};

} // namespace orvane
