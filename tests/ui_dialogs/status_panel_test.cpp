#include "dialog_fixture.h"

#include "ui/dialogs/dialog_param.h"
#include "ui/dialogs/status_panel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

std::string PanelText(unsigned a, unsigned b, unsigned c, int v0, int v1, int v2, int v3) {
    char text[96];
    std::snprintf(text, sizeof text, "\n\n\n\n\n%02X-%02X-%02X\n%d-%d-%d-%d", a, b, c, v0, v1, v2, v3);
    return text;
}

TEST(StatusPanelText, ReadsTheSevenNumbers) {
    const auto values = ParseStatusPanelText(PanelText(0x3C, 0x41, 0xFF, 3300, 5020, 4990, 3310));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->flagsA, 0x3Cu);
    EXPECT_EQ(values->stateB, 0x41u);
    EXPECT_EQ(values->photodiode, 0xFFu);
    EXPECT_EQ(values->millivolts, (std::array<int, 4>{3300, 5020, 4990, 3310}));
    EXPECT_TRUE(ParseStatusPanelText("\n\n\n\n\n0-0-0\n0-0-0-0"));
    EXPECT_FALSE(ParseStatusPanelText(""));
    EXPECT_FALSE(ParseStatusPanelText("\n\n\n\n\n01-02-03\n3300-5000-5000"));
    EXPECT_FALSE(ParseStatusPanelText("no status"));
}

struct ViewCase {
    std::string text;
    bool technicalView;
    StatusView view;
};

class StatusPanelView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(StatusPanelView, IsChosenFromTheUsbVoltageAndTheTechnicalView) {
    EXPECT_EQ(ChooseStatusView(GetParam().text, GetParam().technicalView), GetParam().view);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusPanelView,
    ::testing::Values(ViewCase{PanelText(0, 0x40, 0, 3300, 3900, 5000, 3300), false, StatusView::Full},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 3999, 5000, 3300), false, StatusView::Full},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 4000, 5000, 3300), false, StatusView::Reduced},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 5000, 5000, 3300), false, StatusView::Reduced},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 6000, 5000, 3300), false, StatusView::Reduced},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 6001, 5000, 3300), false, StatusView::Full},
                      ViewCase{PanelText(0, 0x40, 0, 3300, 5000, 5000, 3300), true, StatusView::Full},
                      ViewCase{"\n\n\n\n\n0-0-0\n0-0-0-0", false, StatusView::Full},
                      ViewCase{"\n\n\n\n\n01-02-03\n3300-5000", true, StatusView::Background},
                      ViewCase{"", false, StatusView::Background}));

TEST(StatusPanelGeometry, WidthNarrowedToAMultipleOfEightRightFirst) {
    EXPECT_EQ(NarrowToMultipleOf8(QRect(0, 0, 16, 10)), QRect(0, 0, 16, 10));
    EXPECT_EQ(NarrowToMultipleOf8(QRect(0, 0, 9, 10)), QRect(0, 0, 8, 10));
    EXPECT_EQ(NarrowToMultipleOf8(QRect(0, 0, 10, 10)), QRect(1, 0, 8, 10));
    EXPECT_EQ(NarrowToMultipleOf8(QRect(0, 0, 13, 10)), QRect(2, 0, 8, 10));
    EXPECT_EQ(NarrowToMultipleOf8(QRect(5, 3, 447, 10)), QRect(8, 3, 440, 10));
}

struct ColourCase {
    int gauge;
    int millivolts;
    QColor colour;
};

class GaugeColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(GaugeColours, FollowTheLimitsOfEachGauge) {
    EXPECT_EQ(GaugeColour(GetParam().gauge, GetParam().millivolts), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(Limits, GaugeColours,
                         ::testing::Values(ColourCase{0, 2969, kGaugeLow}, ColourCase{0, 2970, kGaugeGood},
                                           ColourCase{0, 3630, kGaugeGood}, ColourCase{0, 3631, kGaugeHigh},
                                           ColourCase{2, 4499, kGaugeLow}, ColourCase{2, 5500, kGaugeGood},
                                           ColourCase{2, 5501, kGaugeHigh}, ColourCase{3, 0, kGaugeLow},
                                           ColourCase{1, 3999, kGaugeLow}, ColourCase{1, 4000, kGaugeGood},
                                           ColourCase{1, 4600, kGaugeGood}, ColourCase{1, 5600, kGaugeGood},
                                           ColourCase{1, 6000, kGaugeGood}, ColourCase{1, 6001, kGaugeHigh}));

class StatusPanelPaint : public ::testing::Test {
protected:
    // The panel drawn into a 400 x 100 picture (the width is a multiple of 8 already).
    QImage Paint(const std::string& text, bool technicalView) {
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        PaintStatusPanel(painter, image.rect(), text, technicalView, QApplication::font());
        return image;
    }
    static QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
};

TEST_F(StatusPanelPaint, WithoutTheSevenNumbersOnlyTheBackground) {
    const QImage image = Paint("\n\n\n\n\n01-02-03\n", false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(At(image, x, y), kPanelBackground) << x << "," << y;
}

TEST_F(StatusPanelPaint, FullViewShowsTheBitsTheBarAndTheGauges) {
    // B = 0xA0: Init and Error set. A = 0x81: the first and the last flag cell set.
    // C = 255: a full bar. CPLD low, USB good, Sensor high, CPU good.
    const QImage image = Paint(PanelText(0x81, 0xA0, 0xFF, 2000, 5000, 6000, 3300), true);
    // State cells: 50 pixels each in the first 25 rows.
    const bool set[8] = {true, false, true, false, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(At(image, 50 * i + 3, 3), set[i] ? kCellSet : kPanelBackground) << i;
    EXPECT_EQ(At(image, 50, 12), QColor(Qt::black)); // the frame between two cells
    // Photodiode bar (cells 2..4 of the second quarter): full, green to its right end.
    EXPECT_EQ(At(image, 110, 37), kGaugeGood);
    EXPECT_EQ(At(image, 240, 37), kGaugeGood);
    // Flag cells: 150 pixels from x = 250 in eight cells of 18 or 19 pixels.
    EXPECT_EQ(At(image, 253, 30), kCellSet);
    EXPECT_EQ(At(image, 275, 30), kPanelBackground);
    EXPECT_EQ(At(image, 396, 30), kCellSet);
    // Gauges: a quarter each in the lower half, their bars in the bottom rows.
    EXPECT_EQ(At(image, 8, 92), kGaugeLow);
    EXPECT_EQ(At(image, 108, 92), kGaugeGood);
    EXPECT_EQ(At(image, 208, 92), kGaugeHigh);
    EXPECT_EQ(At(image, 308, 92), kGaugeGood);
    // 2000 mV of 1.5 x 3300 fills 40 % of the CPLD bar: beyond it the bar is white.
    EXPECT_EQ(At(image, 80, 92), QColor(Qt::white));
}

TEST_F(StatusPanelPaint, ReducedViewIsOneUsbGauge) {
    const QImage image = Paint(PanelText(0, 0x40, 0, 3300, 5000, 5000, 3300), false);
    EXPECT_EQ(At(image, 4, 50), kPanelBackground); // the 8-pixel inset
    EXPECT_EQ(At(image, 20, 80), kGaugeGood);
    // 5000 of 7500 mV: two thirds of the bar are filled, the nominal mark stands there.
    EXPECT_EQ(At(image, 240, 80), kGaugeGood);
    EXPECT_EQ(At(image, 330, 80), QColor(Qt::white));
    // Nothing of the full view: no state cells in the top rows.
    EXPECT_EQ(At(image, 53, 3), kPanelBackground);
}

class StatusPanelInDialog : public testing::DialogTest {};

TEST_F(StatusPanelInDialog, DoubleClickTogglesTheTechnicalViewWithABeep) {
    const std::string reduced = PanelText(0, 0x40, 0x10, 3300, 5000, 5000, 3300);
    CDialogParam dialog(nullptr, [&](int item, int slot) -> std::string {
        if (item == 10) return slot == 1 ? "1" : "0";
        return item == 4 ? reduced : "";
    });
    dialog.show();
    StatusPanel* panel = dialog.Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Text(), CDialogParam::kZeroStatusText);
    dialog.RefreshSensorBox();
    EXPECT_EQ(panel->Text(), reduced);
    EXPECT_EQ(panel->View(), StatusView::Reduced);

    QTest::mouseDClick(panel, Qt::LeftButton);
    EXPECT_TRUE(dialog.TechnicalView());
    EXPECT_EQ(panel->View(), StatusView::Full);
    EXPECT_EQ(beeper_.beeps, 1);
    QTest::mouseDClick(panel, Qt::LeftButton);
    EXPECT_FALSE(dialog.TechnicalView());
    EXPECT_EQ(panel->View(), StatusView::Reduced);
    EXPECT_EQ(beeper_.beeps, 2);
    // The right button does nothing.
    QTest::mouseDClick(panel, Qt::RightButton);
    EXPECT_FALSE(dialog.TechnicalView());
    EXPECT_EQ(beeper_.beeps, 2);
}

} // namespace
} // namespace orvane
