/*
 * Covers the text shown beside the sliders and the right click that returns a slider to its
 * default. The text functions are checked first on bare positions, then one slider alone, and
 * finally the four sliders of the parameter dialog, where stored settings give the start positions
 * and each label has to follow its slider.
 */
#include "dialog_fixture.h"

#include "ui/dialogs/dialog_param.h"
#include "ui/dialogs/ma_slider.h"
#include "ui/dialogs/value_text.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct ValueTextCase {
    int position;
    const char* gamma;
    const char* percent;
};

class ValueText : public ::testing::TestWithParam<ValueTextCase> {};

TEST_P(ValueText, GammaAndPercentLabels) {
    EXPECT_EQ(GammaText(GetParam().position).toStdString(), GetParam().gamma);
    EXPECT_EQ(PercentText(GetParam().position).toStdString(), GetParam().percent);
}

// The cases fit 1 + p / 50 from zero up, so 37 gives 1.74. Below zero they fit a drop of 0.66 per
// 100 steps, cut to two decimals: -40 drops 0.264, cut to 0.26, which leaves 0.74, and -1 still
// reads 1.00.
INSTANTIATE_TEST_SUITE_P(
    Positions, ValueText,
    ::testing::Values(ValueTextCase{0, "1.00", "0 %"}, ValueTextCase{100, "3.00", "100 %"},
                      ValueTextCase{-100, "0.34", "-100 %"}, ValueTextCase{1, "1.02", "1 %"},
                      ValueTextCase{-1, "1.00", "-1 %"}, ValueTextCase{-2, "0.99", "-2 %"},
                      ValueTextCase{-40, "0.74", "-40 %"}, ValueTextCase{37, "1.74", "37 %"}));

TEST(ValueText, FilterStrengthHasTwoDecimalsWithAPoint) {
    EXPECT_EQ(FilterStrengthText(63).toStdString(), "0.63");
    EXPECT_EQ(FilterStrengthText(33).toStdString(), "0.33");
    EXPECT_EQ(FilterStrengthText(93).toStdString(), "0.93");
    EXPECT_EQ(FilterStrengthText(70).toStdString(), "0.70");
}

TEST(MAWSlider, RightClickMovesToTheDefaultPositionAndNotifies) {
    CMAWSlider slider;
    slider.setRange(-100, 100);
    slider.DefaultPos = 25;
    slider.setValue(-60);
    slider.resize(200, 30);
    // Attached after the start value is set, so that only changes made by the clicks are counted.
    QSignalSpy moved(&slider, &QSlider::valueChanged);

    QTest::mouseClick(&slider, Qt::RightButton);
    EXPECT_EQ(slider.value(), 25);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 25);

    // At its default a right click changes nothing.
    QTest::mouseClick(&slider, Qt::RightButton);
    EXPECT_EQ(slider.value(), 25);
    EXPECT_EQ(moved.count(), 1);
}

class SliderInDialog : public testing::DialogTest {};

// Each slider's right click resets it to its own default and its value label follows.
TEST_F(SliderInDialog, RightClickResetsEachSliderAndItsLabel) {
    // The settings must be stored before the dialog is constructed, because its sliders are
    // expected to start from them.
    StoreSensor("AcqGamma", 80);
    StoreSensor("AcqLuminosity", -40);
    StoreSensor("AcqContrast", 55);
    StoreSensor("AcqFilter", 90);
    CDialogParam dialog(nullptr, {});
    dialog.show();
    // The first text follows from the stored value, such as gamma 80 giving 1 + 80 / 50 = 2.60.
    // The filter is the one slider whose default is not 0.
    const struct {
        int slider;
        int label;
        const char* before;
        int reset;
        const char* after;
    } cases[] = {{CDialogParam::kGamma, CDialogParam::kGammaValue, "2.60", 0, "1.00"},
                 {CDialogParam::kLuminosity, CDialogParam::kLuminosityValue, "-40 %", 0, "0 %"},
                 {CDialogParam::kContrast, CDialogParam::kContrastValue, "55 %", 0, "0 %"},
                 {CDialogParam::kFilter, CDialogParam::kFilterValue, "0.90", 63, "0.63"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        CMAWSlider* slider = dialog.Slider(c.slider);
        QLabel* label = dialog.Find<QLabel>(c.label);
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), c.before);
        QTest::mouseClick(slider, Qt::RightButton);
        EXPECT_EQ(slider->value(), c.reset);
        EXPECT_EQ(label->text().toStdString(), c.after);
    }
    // A user move updates the label as well.
    CMAWSlider* gamma = dialog.Slider(CDialogParam::kGamma);
    gamma->setFocus();
    // One page step of 10 down from the reset position 0. The drop of 0.066 is cut to 0.06, hence
    // 0.94.
    QTest::keyClick(gamma, Qt::Key_PageDown);
    EXPECT_EQ(gamma->value(), -10);
    EXPECT_EQ(dialog.Find<QLabel>(CDialogParam::kGammaValue)->text().toStdString(), "0.94");
}

} // namespace
} // namespace orvane
