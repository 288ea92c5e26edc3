#pragma once
// A point on the screen, in screen coordinates: where the quick-look picture of an
// image read is drawn (the main window's horizontal centre and bottom edge).

namespace orvane {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

} // namespace orvane
