// The rectangles of the engine, the result stage, the parameter record and the
// previews can be used side by side in one file: one screen-rectangle type for the
// previews and the window, and the quick-look picture's own.
#include "config/parameters.h"
#include "image/quick_look.h"
#include "imaging/screen_preview.h"
#include "output/result_stage.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace orvane {
namespace {

TEST(SharedTypes, OneRectangleForThePreviewsAndTheWindow) {
    static_assert(std::is_same_v<decltype(CMAParameters::PreviewRectangle), PreviewRect>);
    static_assert(std::is_same_v<decltype(ResultStage::window), PreviewRect>);
    ResultStage stage;
    stage.window = PreviewRect{100, 200, 544, 320};
    CMAParameters record;
    record.PreviewRectangle = stage.window;
    EXPECT_EQ(record.PreviewRectangle, (PreviewRect{100, 200, 544, 320}));
    const ScreenRect quickLook = QuickLookRect(300, 200, 1000, 1500);
    EXPECT_EQ(quickLook.width, 100);
    EXPECT_EQ(quickLook.height, 150);
}

} // namespace
} // namespace orvane
