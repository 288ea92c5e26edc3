#pragma once
// The small quick-look picture shown on the screen while an image is corrected.
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Picture bytes of raw (not inverted) pixels: the histogram window cuts 2/10000 of the
// pixels at each end, the window maps linearly to 0..255 and each byte is the complement
// of that level, so strong signal shows dark. `bins` is 16384 for 14-bit sensor pixels
// and 65536 for 16-bit demo pixels; values above the last bin count as the last bin.
std::vector<std::uint8_t> QuickLookBytes(std::span<const std::uint16_t> pixels, int bins = 16384);

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the quick-look picture goes: the user interface draws it on the screen. Its owner
// (the control window) gives it to the image reads; a read given none draws nothing.
class QuickLookPreview {
public:
    virtual ~QuickLookPreview() = default;
    // Shows the 8-bit picture (width x height bytes, row 0 = bottom row) stretched into `rect`.
    virtual void Show(const ScreenRect& rect, std::span<const std::uint8_t> bytes, int width, int height) = 0;
    // Removes the picture shown at `rect`.
    virtual void Remove(const ScreenRect& rect) = 0;
};

// The rectangle of the picture for the preview point (x, y): (x - 50, y), 100 wide,
// 100 x height / width high.
ScreenRect QuickLookRect(int x, int y, int width, int height);

} // namespace orvane
