#include "imaging/display_conversion.h"
#include "imaging/grey_dib.h"
#include "orvane_rbld_dlg.h"
#include "rebuild_fixture.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Samples = std::vector<std::uint16_t>;

// The grey picture of the samples, as the reconstruction makes it (fixed window).
PicturePtr PictureOf(Samples samples, int w, int h) {
    std::vector<std::uint8_t> grey(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) grey[i] = static_cast<std::uint8_t>(samples[i] >> 6);
    return MakeGreyBitmap(grey.data(), w, h);
}

bool SamePixels(const Picture& a, const Picture& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.Image().pixel(x, y) != b.Image().pixel(x, y)) return false;
        }
    }
    return true;
}

class DialogCommand : public ::testing::TestWithParam<int> {};

// After every command the samples, shown again, give exactly the turned picture.
TEST_P(DialogCommand, SamplesFollowThePicture) {
    int w = 12, h = 8;
    Samples samples = test::MakeSamples(w, h);
    PicturePtr picture = PictureOf(samples, w, h);
    COrvaneRbldDlg dialog(picture, samples, w, h, -1, -1, false);
    dialog.Command(GetParam());
    ASSERT_EQ(picture->Width(), w);
    ASSERT_EQ(picture->Height(), h);
    EXPECT_TRUE(SamePixels(*picture, *PictureOf(samples, w, h)));
}

INSTANTIATE_TEST_SUITE_P(Buttons, DialogCommand,
                         ::testing::Values(COrvaneRbldDlg::kTurnLeft, COrvaneRbldDlg::kTurnRight,
                                           COrvaneRbldDlg::kMirror, COrvaneRbldDlg::kFlip));

TEST(OrientationDialog, TurnLeftThenRightRestores) {
    int w = 1000, h = 1500;
    Samples samples = test::MakeSamples(w, h);
    const Samples original = samples;
    PicturePtr picture = PictureOf(samples, w, h);
    const QImage before = picture->Image().convertToFormat(QImage::Format_RGB888);
    COrvaneRbldDlg dialog(picture, samples, w, h, -1, -1, false);
    dialog.Command(COrvaneRbldDlg::kTurnRight);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 1000);
    EXPECT_EQ(picture->Width(), 1500);
    dialog.Command(COrvaneRbldDlg::kTurnLeft);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(samples, original);
    EXPECT_EQ(picture->Image().convertToFormat(QImage::Format_RGB888), before);
}

TEST(OrientationDialog, HiddenDialogEndsWithCancelAndIsNeverShown) {
    int w = 4, h = 4;
    Samples samples(16, 100);
    PicturePtr picture = PictureOf(samples, w, h);
    COrvaneRbldDlg dialog(picture, samples, w, h, 100, 100, true);
    EXPECT_EQ(dialog.Run(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(OrientationDialog, ShownDialogLayoutAndOk) {
    int w = 8, h = 12;
    Samples samples = test::MakeSamples(w, h);
    PicturePtr picture = PictureOf(samples, w, h);
    COrvaneRbldDlg dialog(picture, samples, w, h, 400, 300, false);
    // Four 52-pixel squares, 64 apart, bottoms aligned, then OK.
    const int ids[] = {COrvaneRbldDlg::kTurnLeft, COrvaneRbldDlg::kTurnRight, COrvaneRbldDlg::kMirror,
                       COrvaneRbldDlg::kFlip};
    const QRect first = dialog.Button(ids[0])->geometry();
    for (int i = 0; i < 4; ++i) {
        const QRect r = dialog.Button(ids[i])->geometry();
        EXPECT_EQ(r.size(), QSize(52, 52));
        EXPECT_EQ(r.left(), first.left() + 64 * i);
        EXPECT_EQ(r.bottom(), first.bottom());
        EXPECT_FALSE(dialog.Button(ids[i])->icon().isNull());
        EXPECT_EQ(dialog.Button(ids[i])->icon().availableSizes().value(0), QSize(48, 48));
    }
    QTimer::singleShot(0, &dialog, [&] {
        dialog.Button(COrvaneRbldDlg::kTurnRight)->click();
        dialog.Button(COrvaneRbldDlg::kOk)->click();
    });
    EXPECT_EQ(dialog.Run(), QDialog::Accepted);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 8);
    // Placed with its top at the anchor and its centre on it.
    EXPECT_EQ(dialog.pos().y(), 300);
    EXPECT_EQ(dialog.pos().x() + dialog.width() / 2, 400);
}

TEST(OrientationDialog, FitKeepsProportions) {
    // Wide client, tall picture: shrinks left and right.
    EXPECT_EQ(FitPicture(460, 356, 1000, 1500), (FitRect{111, 0, 349, 356}));
    // Tall client, wide picture: shrinks top and bottom.
    EXPECT_EQ(FitPicture(460, 356, 1500, 1000), (FitRect{0, 24, 460, 332}));
    EXPECT_EQ(FitPicture(460, 356, 0, 10), (FitRect{0, 0, 460, 356}));
}

} // namespace
} // namespace orvane
