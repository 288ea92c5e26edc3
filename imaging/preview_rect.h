#pragma once
// A rectangle on the screen, in screen coordinates: left and top inclusive, right and
// bottom exclusive (the Windows RECT). The previews of both programs and the main
// window's place are given as one.

namespace orvane {

struct PreviewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const PreviewRect&, const PreviewRect&) = default;
};

} // namespace orvane
