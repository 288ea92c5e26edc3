#pragma once
// The short on-screen preview of a finished picture next to the program's window.
// Drawing goes through a screen preview that the user interface owns and passes to what
// draws (a window that shows the picture at the rectangle until it is removed). Without
// one (headless runs, tests) nothing is drawn.
#include "imaging/picture.h"
#include "imaging/preview_rect.h"

#include <optional>

namespace orvane {

class ScreenPreview {
public:
    virtual ~ScreenPreview() = default;
    // Shows the whole picture stretched into `rect` (screen coordinates) over an
    // opaque black background, on every screen the rectangle touches.
    virtual void Show(const Picture& picture, const PreviewRect& rect) = 0;
    // Removes what Show drew at `rect`.
    virtual void Remove(const PreviewRect& rect) = 0;
};

// The acquisition program's preview on `preview` (null: nothing is drawn): w wide,
// centred on cx, from `top` down, (cx - w / 2, top, cx + w / 2, top + w x height / width).
// Returns the rectangle it drew in, or none (nothing drawn) with no picture or a width or
// height of 0.
std::optional<PreviewRect> ShowPreview(ScreenPreview* preview, const Picture* picture, int cx, int top,
                                       int w);

// The reconstruction program's preview: always 128 wide,
// (x - 64, y, x + 64, y + height x 128 / width).
std::optional<PreviewRect> ShowPreviewAt(ScreenPreview* preview, const Picture* picture, int x, int y);

} // namespace orvane
