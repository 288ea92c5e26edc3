/*
 * Exercises the technical setup dialog against the settings file: what it shows on opening, what
 * each button writes and when. Tests store keys first, open the dialog without a modal loop, act
 * on its controls and read section SENSOR back. One table of switches holds the control, key and
 * default of each stored check box and drives most of the checks. The dialog opens narrow, and OK
 * with Shift and Ctrl first widens it and only saves on the next press.
 */
#include "dialog_fixture.h"

#include "ui/dialogs/control_id.h"
#include "ui/dialogs/dialog_keys.h"
#include "ui/dialogs/dialog_technical_setup.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Tech = CDialogTechnicalSetup;

// Ties a check box to its key in section SENSOR and to the value expected when the key is absent.
struct Switch {
    int control;
    const char* key;
    int defaultValue;
};

// In the order the dialog saves them.
const Switch kSwitches[] = {
    {Tech::kLogInfo, "LogInfo", 0},
    {Tech::kShowExpo, "ShowExpo", 0},
    {Tech::kHideNbExpo, "HideNbExpo", 0},
    {Tech::kConvertWith2p10000, "ConvertWith2p10000", 0},
    {Tech::kTestBugKAVRO2, "TestBugKAVRO2", 0},
    {Tech::kDemoMode, "DemoMode", 0},
    {Tech::kDemoModeK2Inside, "DemoModeK2Inside", 0},
    {Tech::kSubstractDark, "SubstractDark", 1},
    {Tech::kSubstract5Dark, "Substract5Dark", 0},
    {Tech::kDontRotFlip, "DontRotFlip", 0},
    {Tech::kApplyFFC, "ApplyFFC", 1},
    {Tech::kApplyAverage5, "ApplyAverage5", 0},
    {Tech::kApplyMedian3, "ApplyMedian3", 1},
    {Tech::kApplyMedian5, "ApplyMedian5", 0},
    {Tech::kGetOnlyBlack, "GetOnlyBlack", 0},
};

// These are disabled and invisible while the dialog is narrow, and become usable once it is
// widened. The inside demo switch is in none of the three lists, since its enabled state follows
// demo mode.
const int kRightColumn[] = {Tech::kLogInfo,       Tech::kConvertWith2p10000, Tech::kTestBugKAVRO2,
                            Tech::kSubstractDark, Tech::kApplyAverage5,      Tech::kApplyMedian3,
                            Tech::kApplyMedian5};
// These stay invisible in both widths. The last two have no entry in the switch table, so no
// stored key is expected for them.
const int kHidden[] = {Tech::kSubstract5Dark, Tech::kGetOnlyBlack, Tech::kDontRotFlip, Tech::kIgnoreSerial,
                       Tech::kK2ShowInfo};
const int kLeftColumn[] = {Tech::kShowExpo, Tech::kHideNbExpo, Tech::kApplyFFC, Tech::kDemoMode};

class TechnicalSetup : public testing::DialogTest {
protected:
    // Uses show() rather than exec(), so the test goes on while the dialog is open. Keys the
    // dialog is to display must be stored before this call.
    std::unique_ptr<Tech> Open() {
        auto dialog = std::make_unique<Tech>();
        dialog->show();
        return dialog;
    }
    static QPushButton* Button(const Tech& dialog, int control) {
        auto* button = FindControlAs<QPushButton>(&dialog, control);
        EXPECT_NE(button, nullptr) << control;
        return button;
    }
    // The keys of section SENSOR in the order the file holds them.
    static std::vector<std::string> SensorKeyOrder() {
        // Walks the text line by line, with the position resting on the newline before the next
        // line. For "[SENSOR]", "LogInfo=0", "ShowExpo=0" and then another section header it
        // returns LogInfo and ShowExpo. A file without the section gives an empty list.
        std::vector<std::string> keys;
        const std::string text = SettingsText();
        std::size_t at = text.find("[SENSOR]");
        if (at == std::string::npos) return keys;
        at = text.find('\n', at);
        while (at != std::string::npos && at + 1 < text.size()) {
            const std::size_t end = text.find('\n', at + 1);
            // A last line without a newline has no end position, so the rest of the text is taken
            // and the loop then stops.
            const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            if (!line.empty() && line[0] == '[') break;
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) keys.push_back(line.substr(0, equals));
            at = end;
        }
        return keys;
    }
};

TEST_F(TechnicalSetup, AbsentKeysShowTheirDefaultsAndOkWritesAllSixteenInOrder) {
    auto dialog = Open();
    for (const Switch& s : kSwitches)
        EXPECT_EQ(dialog->Check(s.control)->isChecked(), s.defaultValue != 0) << s.key;
    EXPECT_EQ(dialog->ThresholdSlider()->value(), 3500);
    EXPECT_EQ(FindControlAs<QLabel>(dialog.get(), Tech::kThresholdValue)->text().toStdString(), "3500");

    QTest::mouseClick(Button(*dialog, Tech::kOk), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Ok);
    std::vector<std::string> expected;
    for (const Switch& s : kSwitches) {
        expected.push_back(s.key);
        EXPECT_EQ(StoredSensor(s.key), s.defaultValue) << s.key;
    }
    // The threshold comes after the fifteen switches and makes the sixteenth key.
    expected.push_back("AXO_K2INSIDE_THRESHOLD");
    // Comparing whole lists also catches an extra key, so the two check boxes without a table
    // entry must not be written.
    EXPECT_EQ(SensorKeyOrder(), expected);
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_THRESHOLD"), 3500);
    // The file has to start with the UTF-16 little-endian byte order mark.
    EXPECT_EQ(SettingsBytes().substr(0, 2), "\xFF\xFE");
}

class TechnicalSetupKeys : public TechnicalSetup, public ::testing::WithParamInterface<Switch> {};

// Each switch, stored against its default, is shown and written back as it was, even
// when its control is disabled or hidden.
TEST_P(TechnicalSetupKeys, StoredValueIsShownAndRewritten) {
    const Switch& s = GetParam();
    // The opposite of the default, so a dialog that ignored the file would fail: ApplyFFC defaults
    // to 1 and is stored as 0.
    const int stored = s.defaultValue ? 0 : 1;
    StoreSensor(s.key, stored);
    auto dialog = Open();
    EXPECT_EQ(dialog->Check(s.control)->isChecked(), stored != 0);
    dialog->Ok(Qt::NoModifier);
    EXPECT_EQ(StoredSensor(s.key), stored);
    // The other keys were absent, so saving has to add them with their defaults and not with the
    // changed value.
    for (const Switch& other : kSwitches) {
        if (other.control != s.control) {
            EXPECT_EQ(StoredSensor(other.key), other.defaultValue) << other.key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, TechnicalSetupKeys, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(TechnicalSetup, ThresholdIsClampedToTheSliderAndItsLabelFollows) {
    // Below the slider's lower end, so it is shown as 1000.
    StoreSensor("AXO_K2INSIDE_THRESHOLD", 500);
    auto dialog = Open();
    QLabel* value = FindControlAs<QLabel>(dialog.get(), Tech::kThresholdValue);
    EXPECT_EQ(dialog->ThresholdSlider()->value(), 1000);
    EXPECT_EQ(value->text().toStdString(), "1000");
    dialog->ThresholdSlider()->setValue(4321);
    EXPECT_EQ(value->text().toStdString(), "4321");
    dialog->Ok(Qt::NoModifier);
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_THRESHOLD"), 4321);
}

TEST_F(TechnicalSetup, OpensNarrowAndShiftCtrlOkWidensOnceThenSaves) {
    auto dialog = Open();
    // Kept for comparison, because the same dialog object changes its width later in the test.
    const int narrowWidth = dialog->width();
    for (int control : kRightColumn) {
        EXPECT_FALSE(dialog->Check(control)->isEnabled()) << control;
        EXPECT_FALSE(dialog->Check(control)->isVisible()) << control;
    }
    for (int control : kHidden) EXPECT_FALSE(dialog->Check(control)->isVisible()) << control;
    for (int control : kLeftColumn) {
        EXPECT_TRUE(dialog->Check(control)->isEnabled()) << control;
        EXPECT_TRUE(dialog->Check(control)->isVisible()) << control;
    }
    // Narrow: the left column with its left margin on both sides.
    const QRect first = dialog->Check(Tech::kShowExpo)->geometry();
    // With a left margin of 10 and a box 100 wide, for example, the dialog would be 120 wide.
    EXPECT_EQ(narrowWidth, 2 * first.left() + first.width());

    // While the dialog is narrow, this key combination turns OK into a widening step: the dialog
    // stays open and nothing is saved yet.
    QTest::mouseClick(Button(*dialog, Tech::kOk), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->Narrow());
    EXPECT_GT(dialog->width(), narrowWidth);
    for (int control : kRightColumn) {
        EXPECT_TRUE(dialog->Check(control)->isEnabled()) << control;
        EXPECT_TRUE(dialog->Check(control)->isVisible()) << control;
    }
    // Widening enables these too, although they remain invisible.
    for (int control : {Tech::kSubstract5Dark, Tech::kGetOnlyBlack, Tech::kDontRotFlip}) {
        EXPECT_TRUE(dialog->Check(control)->isEnabled()) << control;
        EXPECT_FALSE(dialog->Check(control)->isVisible()) << control;
    }
    // An absent key reads as nullopt, which proves that the first press wrote no settings; a save
    // would have stored 0.
    EXPECT_EQ(StoredSensor("LogInfo"), std::nullopt);

    dialog->Check(Tech::kLogInfo)->click();
    // The same combination again, but the dialog is no longer narrow, so this press saves and
    // closes.
    QTest::mouseClick(Button(*dialog, Tech::kOk), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Ok);
    EXPECT_EQ(StoredSensor("LogInfo"), 1);
}

TEST_F(TechnicalSetup, DefaultWritesAtOnceReloadsAndStaysAfterCancel) {
    // Every switch starts away from its default, so each one the button resets has to change
    // visibly.
    for (const Switch& s : kSwitches) StoreSensor(s.key, s.defaultValue ? 0 : 1);
    StoreSensor("AXO_K2INSIDE_THRESHOLD", 5000);
    auto dialog = Open();
    QTest::mouseClick(Button(*dialog, Tech::kDefault), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    for (const Switch& s : kSwitches) {
        // The inside demo switch keeps its value; every other one is back at its default.
        const int expected = s.control == Tech::kDemoModeK2Inside ? 1 : s.defaultValue;
        EXPECT_EQ(StoredSensor(s.key), expected) << s.key;
        EXPECT_EQ(dialog->Check(s.control)->isChecked(), expected != 0) << s.key;
    }
    EXPECT_FALSE(dialog->Check(Tech::kDemoModeK2Inside)->isEnabled()); // demo mode is off now
    // The default button leaves the threshold alone, both on the slider and in the file.
    EXPECT_EQ(dialog->ThresholdSlider()->value(), 5000);

    // The defaults were already written when their button was pressed, so Cancel has nothing to
    // take back.
    QTest::mouseClick(Button(*dialog, Tech::kCancel), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), dialog_result::Cancel);
    for (const Switch& s : kSwitches)
        EXPECT_EQ(StoredSensor(s.key), s.control == Tech::kDemoModeK2Inside ? 1 : s.defaultValue) << s.key;
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_THRESHOLD"), 5000);
}

TEST_F(TechnicalSetup, FactorySettingsSetTheThresholdForOkOnly) {
    StoreSensor("AXO_K2INSIDE_THRESHOLD", 6000);
    auto dialog = Open();
    EXPECT_FALSE(dialog->Check(Tech::kK2ShowInfo)->isChecked());
    QTest::mouseClick(Button(*dialog, Tech::kFactorySettings), Qt::LeftButton);
    EXPECT_EQ(dialog->ThresholdSlider()->value(), 3500);
    EXPECT_EQ(FindControlAs<QLabel>(dialog.get(), Tech::kThresholdValue)->text().toStdString(), "3500");
    // This box has no stored key in the switch table, so only its state on screen is checked.
    EXPECT_TRUE(dialog->Check(Tech::kK2ShowInfo)->isChecked());
    // Unlike the default button, this one changes only the controls; the file keeps 6000 until OK.
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_THRESHOLD"), 6000);
    dialog->Ok(Qt::NoModifier);
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_THRESHOLD"), 3500);
}

TEST_F(TechnicalSetup, CancelWritesNothing) {
    // Taken before the dialog opens, so a write made merely by opening it would be caught as well.
    const std::string before = SettingsBytes();
    auto dialog = Open();
    // Leaves an unsaved change behind, so that Escape has something to discard.
    dialog->Check(Tech::kShowExpo)->click();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), dialog_result::Cancel);
    EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(TechnicalSetup, UncheckingDemoModeDisablesButKeepsTheInsideDemo) {
    StoreSensor("DemoMode", 1);
    StoreSensor("DemoModeK2Inside", 1);
    auto dialog = Open();
    QCheckBox* demo = dialog->Check(Tech::kDemoMode);
    QCheckBox* inside = dialog->Check(Tech::kDemoModeK2Inside);
    EXPECT_TRUE(inside->isEnabled());
    // Turning demo mode off greys out the inside demo box but must not clear its tick.
    demo->click();
    EXPECT_FALSE(demo->isChecked());
    EXPECT_FALSE(inside->isEnabled());
    EXPECT_TRUE(inside->isChecked());
    dialog->Ok(Qt::NoModifier);
    EXPECT_EQ(StoredSensor("DemoMode"), 0);
    // A disabled box is still saved with its tick, so the setting survives while demo mode is off.
    EXPECT_EQ(StoredSensor("DemoModeK2Inside"), 1);

    StoreSensor("DemoModeK2Inside", 0);
    // Demo mode is still 0 from the save above. The assignment destroys the first dialog, so the
    // two pointers taken from it must not be used from here on.
    dialog = Open();
    EXPECT_FALSE(dialog->Check(Tech::kDemoModeK2Inside)->isEnabled());
    dialog->Check(Tech::kDemoMode)->click();
    EXPECT_TRUE(dialog->Check(Tech::kDemoModeK2Inside)->isEnabled());
    EXPECT_FALSE(dialog->Check(Tech::kDemoModeK2Inside)->isChecked());
}

} // namespace
} // namespace orvane
