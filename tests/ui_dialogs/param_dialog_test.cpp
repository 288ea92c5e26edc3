/*
 * Drives a real CDialogParam through clicks, keys and slider moves, then checks the widgets, the
 * result code and the settings file. A test stores keys or changes the parameter record, opens the
 * dialog, acts on it, ends it with OK or a cancel and reads the keys back. Stored keys and record
 * fields are set before Open, since the widgets are checked right after it. FakeWindow answers the
 * sensor queries, and its fields may change while the dialog is open. Steps that open a second
 * dialog block the test, so the work to do inside it is handed to WhenModal beforehand.
 */
#include "dialog_fixture.h"

#include "config/folders.h"
#include "config/language.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "support/file_bytes.h"
#include "ui/dialogs/dialog_param.h"
#include "ui/dialogs/dialog_technical_setup.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/ma_slider.h"
#include "ui/dialogs/status_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {
namespace {

using testing::WhenModal;

// The control window's side of the sensor query, for one or two sensors.
struct FakeWindow {
    // One entry per slot, read again at each query, so a test can plug in or remove a sensor under
    // an open dialog.
    std::array<bool, 2> inUse{false, false};
    std::array<std::string, 2> serial{"100001", "100002"};
    std::array<std::string, 2> status{"\n\n\n\n\n00-40-00\n3300-5000-5000-3300",
                                      "\n\n\n\n\n00-41-00\n3300-3900-5000-3300"};

    std::string operator()(int item, int sizeSlot) const {
        // Slots count from 1 while the arrays count from 0, so slot 2 reads index 1. Any other
        // slot gets an empty answer, as does an unknown item.
        if (sizeSlot != 1 && sizeSlot != 2) return {};
        const std::size_t slot = static_cast<std::size_t>(sizeSlot - 1);
        switch (item) {
        case 0:
            return serial[slot];
        case 1:
            return "HW " + std::to_string(sizeSlot);
        case 2:
            return "SW " + std::to_string(sizeSlot);
        case 3:
            // Differs by slot, 1000 or 2000, so a field filled from the wrong sensor is noticed.
            return std::to_string(1000 * sizeSlot);
        case 4:
            return status[slot];
        case 10:
            return inUse[slot] ? "1" : "0";
        default:
            return {};
        }
    }
};

class ParamDialog : public testing::DialogTest {
protected:
    SensorQuery Query() {
        // Captures the fixture and not a copy of window_, so changes made after Open reach the
        // dialog at its next query.
        return [this](int item, int slot) { return window_(item, slot); };
    }
    std::unique_ptr<CDialogParam> Open() {
        auto dialog = std::make_unique<CDialogParam>(nullptr, Query());
        // show() returns at once, where exec() would hold the test until the dialog ended.
        dialog->show();
        return dialog;
    }
    static void ClickOk(CDialogParam& dialog, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The modifiers travel with the click, which is how the tests tell a plain OK from one
        // with Shift and Ctrl held.
        QTest::mouseClick(dialog.Find<QPushButton>(CDialogParam::kOk), Qt::LeftButton, modifiers);
    }
    template <class T> static T* Get(const CDialogParam& dialog, int control) {
        T* widget = dialog.Find<T>(control);
        // An EXPECT, because the ASSERT macros can't be used in a function that returns a value.
        // The control number is printed to show which one is missing.
        EXPECT_NE(widget, nullptr) << control;
        return widget;
    }
    static bool Shown(const CDialogParam& dialog, int control) {
        // Asks whether the control would show if the dialog did, so the answer concerns the
        // control's own hiding and holds for a closed dialog too.
        return Get<QWidget>(dialog, control)->isVisibleTo(&dialog);
    }
    static std::string Text(const CDialogParam& dialog, int control) {
        // Tries an edit field first, then a label, so callers need not know which kind a control
        // is. Only the second lookup reports a missing control.
        if (auto* edit = dialog.Find<QLineEdit>(control)) return edit->text().toStdString();
        return Get<QLabel>(dialog, control)->text().toStdString();
    }

    // The query refers to this member, so it has to outlive the dialogs. It does, because a test's
    // local variables are destroyed before its fixture.
    FakeWindow window_;
};

TEST_F(ParamDialog, OpensWithTheLanguageTextsAndTheVersionInItsCaption) {
    record().LanguageSection = "40C";
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Paramétrage" + GetVersionSuffix());
    EXPECT_EQ(Get<QGroupBox>(*dialog, CDialogParam::kSensorGroup)->title().toStdString(), "Capteur");
    EXPECT_EQ(Get<QCheckBox>(*dialog, CDialogParam::kImagePreview)->text().toStdString(),
              "Aperçu de l'image");
    EXPECT_EQ(Get<QPushButton>(*dialog, CDialogParam::kOk)->text().toStdString(), "OK");
    QComboBox* levels = Get<QComboBox>(*dialog, CDialogParam::kFilterLevel);
    ASSERT_EQ(levels->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(levels->itemText(i).toStdString(), GetString(960 + i));
        // The item data must equal the index, because ShownValue compares the current item's data
        // with the stored level.
        EXPECT_EQ(levels->itemData(i).toInt(), i);
    }
    EXPECT_EQ(Text(*dialog, CDialogParam::kImageFolder), GetWorkingImagesFolder());
    EXPECT_EQ(dialog->Panel()->Text(), CDialogParam::kZeroStatusText);
}

// Each stored key: what the dialog shows, and what OK writes back unchanged. Absent
// keys show and store their defaults.
struct KeyCase {
    const char* key;
    // Without a value the test writes nothing, and the key stays out of the file until OK.
    std::optional<int> stored;
    int control;
    int shown;
    int saved;
};

class ParamDialogKeys : public ParamDialog, public ::testing::WithParamInterface<KeyCase> {};

// Tries a slider, then a combo box, and takes anything else to be a check box without testing the
// pointer. A key shown by another kind of control needs its own branch before the last line.
int ShownValue(const CDialogParam& dialog, int control) {
    if (auto* slider = dialog.Find<QSlider>(control)) return slider->value();
    if (auto* combo = dialog.Find<QComboBox>(control)) return combo->currentData().toInt();
    return dialog.Find<QCheckBox>(control)->isChecked() ? 1 : 0;
}

TEST_P(ParamDialogKeys, ShownAndStoredAgainByOk) {
    const KeyCase& c = GetParam();
    if (c.stored) StoreSensor(c.key, *c.stored);
    auto dialog = Open();
    // Checked before OK, so a value corrected while loading is told apart from one corrected only
    // while saving.
    EXPECT_EQ(ShownValue(*dialog, c.control), c.shown);
    ClickOk(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Ok);
    // Comparing the optional with a plain int also fails when OK left the key absent.
    EXPECT_EQ(StoredSensor(c.key), c.saved);
    EXPECT_EQ(SettingsBytes().substr(0, 2), "\xFF\xFE"); // still UTF-16LE
}

// Out-of-range values are corrected on loading and saved corrected. Gamma 250 becomes 100 and -250
// becomes -100. A filter of 0 gives the default 63, while 5 is raised to the lowest value, 33.
// Level 7 goes to 0, not to the nearest level 3, and an image preview of 5 counts as checked and
// is saved as 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, ParamDialogKeys,
    ::testing::Values(KeyCase{"AcqGamma", std::nullopt, CDialogParam::kGamma, 0, 0},
                      KeyCase{"AcqGamma", 37, CDialogParam::kGamma, 37, 37},
                      KeyCase{"AcqGamma", 250, CDialogParam::kGamma, 100, 100},
                      KeyCase{"AcqGamma", -250, CDialogParam::kGamma, -100, -100},
                      KeyCase{"AcqLuminosity", std::nullopt, CDialogParam::kLuminosity, 0, 0},
                      KeyCase{"AcqLuminosity", -40, CDialogParam::kLuminosity, -40, -40},
                      KeyCase{"AcqContrast", std::nullopt, CDialogParam::kContrast, 0, 0},
                      KeyCase{"AcqContrast", 10, CDialogParam::kContrast, 10, 10},
                      KeyCase{"AcqFilter", std::nullopt, CDialogParam::kFilter, 63, 63},
                      KeyCase{"AcqFilter", 0, CDialogParam::kFilter, 63, 63},
                      KeyCase{"AcqFilter", 80, CDialogParam::kFilter, 80, 80},
                      KeyCase{"AcqFilter", 5, CDialogParam::kFilter, 33, 33},
                      KeyCase{"AcqFilterLevel", std::nullopt, CDialogParam::kFilterLevel, 0, 0},
                      KeyCase{"AcqFilterLevel", 2, CDialogParam::kFilterLevel, 2, 2},
                      KeyCase{"AcqFilterLevel", 7, CDialogParam::kFilterLevel, 0, 0},
                      KeyCase{"ShowImagePreview", std::nullopt, CDialogParam::kImagePreview, 0, 0},
                      KeyCase{"ShowImagePreview", 5, CDialogParam::kImagePreview, 1, 1},
                      KeyCase{"AXO_K2INSIDE_SHOW_TOOLTIP", std::nullopt, CDialogParam::kShowAxoTooltip, 1, 1},
                      KeyCase{"AXO_K2INSIDE_SHOW_TOOLTIP", 0, CDialogParam::kShowAxoTooltip, 0, 0},
                      KeyCase{"AdjustFFC", std::nullopt, CDialogParam::kAdjustFFC, 1, 1},
                      KeyCase{"AdjustFFC", 0, CDialogParam::kAdjustFFC, 0, 0}));

TEST_F(ParamDialog, FilterStoredAsZeroShowsSixtyThreeHundredthsAndStoresSixtyThree) {
    StoreSensor("AcqFilter", 0);
    auto dialog = Open();
    // The filter text is the slider position divided by 100, so 63 reads 0.63.
    EXPECT_EQ(Text(*dialog, CDialogParam::kFilterValue), "0.63");
    ClickOk(*dialog);
    EXPECT_EQ(StoredSensor("AcqFilter"), 63);
}

TEST_F(ParamDialog, OkStoresWhatTheUserChanged) {
    auto dialog = Open();
    dialog->Slider(CDialogParam::kGamma)->setValue(-100);
    dialog->Slider(CDialogParam::kLuminosity)->setValue(100);
    dialog->Slider(CDialogParam::kContrast)->setValue(-5);
    dialog->Slider(CDialogParam::kFilter)->setValue(33);
    // The texts are read before OK, so they must follow the sliders without a save. Gamma's text
    // isn't its position, as -100 reads 0.34, while luminosity and contrast show the position as a
    // percentage.
    EXPECT_EQ(Text(*dialog, CDialogParam::kGammaValue), "0.34");
    EXPECT_EQ(Text(*dialog, CDialogParam::kLuminosityValue), "100 %");
    EXPECT_EQ(Text(*dialog, CDialogParam::kContrastValue), "-5 %");
    EXPECT_EQ(Text(*dialog, CDialogParam::kFilterValue), "0.33");
    Get<QComboBox>(*dialog, CDialogParam::kFilterLevel)->setCurrentIndex(3);
    // A click flips each box from its default. With no keys stored they start at 0, 1 and 1, so OK
    // has to store 1, 0 and 0.
    for (int check : {CDialogParam::kImagePreview, CDialogParam::kShowAxoTooltip, CDialogParam::kAdjustFFC})
        Get<QCheckBox>(*dialog, check)->click();
    ClickOk(*dialog);

    EXPECT_EQ(StoredSensor("AcqGamma"), -100);
    EXPECT_EQ(StoredSensor("AcqLuminosity"), 100);
    EXPECT_EQ(StoredSensor("AcqContrast"), -5);
    EXPECT_EQ(StoredSensor("AcqFilter"), 33);
    EXPECT_EQ(StoredSensor("AcqFilterLevel"), 3);
    EXPECT_EQ(StoredSensor("ShowImagePreview"), 1);
    EXPECT_EQ(StoredSensor("AXO_K2INSIDE_SHOW_TOOLTIP"), 0);
    EXPECT_EQ(StoredSensor("AdjustFFC"), 0);
    // Not in TWAIN mode: the multi-image switch is not written.
    EXPECT_EQ(Stored("TWAIN", "AcqMultiImages"), std::nullopt);
    EXPECT_FALSE(Shown(*dialog, CDialogParam::kMultiImages));
}

TEST_F(ParamDialog, ImageFolderIsStoredAndUsedAtOnce) {
    // Read before any folder is stored, to prove at the end that the folder in use has changed.
    const std::string start = GetImagesFolder();
    auto dialog = Open();
    ClickOk(*dialog);
    // An OK with nothing changed still writes the folder the dialog was showing, though the key
    // was absent.
    EXPECT_EQ(StoredText("SENSOR", "ImagesPath"), GetWorkingImagesFolder());

    const std::filesystem::path chosen = root_ / "chosen";
    std::filesystem::create_directories(chosen);
    dialog = Open();
    {
        // The lambda uses the test's locals by reference, which is sound because it runs during
        // the click below, while they still exist.
        WhenModal pick([&] {
            auto* browser = testing::ModalAs<QFileDialog>();
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser, dialog->FolderBrowser());
            EXPECT_EQ(browser->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(browser->testOption(QFileDialog::ShowDirsOnly));
            // The folder is typed into the browser's name field, as a user would. (Its
            // selectFile leaves that field alone while it has the focus, and the listing
            // it makes in the background may change the field until it is done: the
            // folder is confirmed in the same turn of the event loop it is seen chosen.)
            auto* name = browser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            const QString folder = QString::fromStdString(chosen.string());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    name->setText(folder);
                    return browser->selectedFiles() == QStringList{folder};
                },
                20000))
                << browser->selectedFiles().join(QStringLiteral(", ")).toStdString();
            // QFileDialog declares accept as protected, so it is called through QDialog, where it
            // is public. The call is virtual and still runs the file dialog's own version.
            static_cast<QDialog*>(browser)->accept();
        });
        // Returns only after the action has closed the browser, so Ran can be checked on the next
        // line.
        QTest::mouseClick(Get<QPushButton>(*dialog, CDialogParam::kBrowse), Qt::LeftButton);
        EXPECT_TRUE(pick.Ran());
    }
    EXPECT_EQ(Text(*dialog, CDialogParam::kImageFolder), chosen.string());
    {
        // Cancelling the browser keeps the path.
        WhenModal cancel([] { testing::ModalAs<QFileDialog>()->reject(); });
        dialog->Browse();
        EXPECT_TRUE(cancel.Ran());
    }
    EXPECT_EQ(Text(*dialog, CDialogParam::kImageFolder), chosen.string());
    ClickOk(*dialog);
    EXPECT_EQ(StoredText("SENSOR", "ImagesPath"), chosen.string());
    // The stored path has no slash at its end, but GetImagesFolder returns it with one. The new
    // folder counts without a restart.
    EXPECT_EQ(GetImagesFolder(), chosen.string() + "/");
    EXPECT_NE(GetImagesFolder(), start);
}

TEST_F(ParamDialog, ACommandLineImageFolderHidesTheFolderAndIsNotStored) {
    const std::filesystem::path requested = root_ / "requested";
    // Set before Open, because the folder controls must already be hidden when the dialog first
    // shows.
    record().ImageFolderRequest = requested.string();
    auto dialog = Open();
    for (int control : {CDialogParam::kImageFolderLabel, CDialogParam::kImageFolder, CDialogParam::kBrowse})
        EXPECT_FALSE(Shown(*dialog, control)) << control;
    ClickOk(*dialog);
    // The key stays absent even after OK, so a folder requested for one run doesn't become the
    // stored choice.
    EXPECT_EQ(StoredText("SENSOR", "ImagesPath"), std::nullopt);
}

TEST_F(ParamDialog, ImagingModeHidesTheFiltersAndLeavesTheDisplaySettings) {
    // None of these is a default, so a key reset to its default would show up in the checks at the
    // end.
    StoreSensor("AcqGamma", 20);
    StoreSensor("AcqLuminosity", -30);
    StoreSensor("AcqContrast", 40);
    StoreSensor("AcqFilter", 50);
    StoreSensor("AcqFilterLevel", 1);
    // Measures a dialog that is destroyed at the end of this statement. It has to come before
    // ImagingMode is set, which makes the dialog smaller.
    const int fullHeight = Open()->height();

    record().ImagingMode = true;
    auto dialog = Open();
    QGroupBox* filters = Get<QGroupBox>(*dialog, CDialogParam::kFilterGroup);
    EXPECT_FALSE(filters->isVisibleTo(dialog.get()));
    // Hiding the group must also take its height off the dialog, and the OK button has to move up
    // to stay inside the smaller window.
    EXPECT_GE(fullHeight - dialog->height(), filters->sizeHint().height());
    const QPushButton* ok = Get<QPushButton>(*dialog, CDialogParam::kOk);
    EXPECT_LE(ok->geometry().bottom(), dialog->rect().bottom());

    // The controls still exist and can be moved by code. Moving them away from the stored values
    // shows that OK skips these keys, where otherwise it might just have written the same numbers
    // back.
    dialog->Slider(CDialogParam::kGamma)->setValue(90);
    dialog->Slider(CDialogParam::kFilter)->setValue(90);
    Get<QComboBox>(*dialog, CDialogParam::kFilterLevel)->setCurrentIndex(3);
    ClickOk(*dialog);
    EXPECT_EQ(StoredSensor("AcqGamma"), 20);
    EXPECT_EQ(StoredSensor("AcqLuminosity"), -30);
    EXPECT_EQ(StoredSensor("AcqContrast"), 40);
    EXPECT_EQ(StoredSensor("AcqFilter"), 50);
    EXPECT_EQ(StoredSensor("AcqFilterLevel"), 1);
    EXPECT_EQ(StoredSensor("ShowImagePreview"), 0); // the others are still written
}

TEST_F(ParamDialog, TwainModeShowsMultiImagesAndWritesItOnlyWhenChanged) {
    record().TwainMode = true;
    auto dialog = Open();
    EXPECT_TRUE(Shown(*dialog, CDialogParam::kMultiImages));
    ClickOk(*dialog);
    // The box was shown but not touched, so the key must stay absent.
    EXPECT_EQ(Stored("TWAIN", "AcqMultiImages"), std::nullopt);

    dialog = Open();
    Get<QCheckBox>(*dialog, CDialogParam::kMultiImages)->click();
    ClickOk(*dialog);
    EXPECT_EQ(Stored("TWAIN", "AcqMultiImages"), 1);

    // 7 shows as checked, but an untouched box isn't written, so 7 survives OK. ShowImagePreview
    // behaves differently: its 5 is stored again as 1.
    Store("TWAIN", "AcqMultiImages", 7);
    dialog = Open();
    EXPECT_TRUE(Get<QCheckBox>(*dialog, CDialogParam::kMultiImages)->isChecked());
    ClickOk(*dialog);
    EXPECT_EQ(Stored("TWAIN", "AcqMultiImages"), 7);
}

TEST_F(ParamDialog, HideNbExpoHidesTheExposureCounter) {
    StoreSensor("HideNbExpo", 1);
    auto dialog = Open();
    EXPECT_FALSE(Shown(*dialog, CDialogParam::kExposuresLabel));
    EXPECT_FALSE(Shown(*dialog, CDialogParam::kExposures));
    StoreSensor("HideNbExpo", 0);
    // The new dialog is built first, and the assignment then destroys the old one.
    dialog = Open();
    EXPECT_TRUE(Shown(*dialog, CDialogParam::kExposuresLabel));
    EXPECT_TRUE(Shown(*dialog, CDialogParam::kExposures));
}

struct SerialCase {
    const char* serial;
    bool tooltipShown;
};

class ParamDialogSerial : public ParamDialog, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(ParamDialogSerial, ShowAxoTooltipOnlyForInsideSensors) {
    window_.inUse = {true, false};
    window_.serial[0] = GetParam().serial;
    auto dialog = Open();
    // Called directly, so the test need not wait for the periodic refresh.
    dialog->RefreshSensorBox();
    EXPECT_EQ(Text(*dialog, CDialogParam::kSerial), GetParam().serial);
    EXPECT_EQ(Shown(*dialog, CDialogParam::kShowAxoTooltip), GetParam().tooltipShown);
}

// The values sit on both sides of each limit: the box shows from 200000 up to 399998, and 399999
// is already outside. An empty serial and one that isn't a number hide it.
INSTANTIATE_TEST_SUITE_P(Serials, ParamDialogSerial,
                         ::testing::Values(SerialCase{"199999", false}, SerialCase{"200000", true},
                                           SerialCase{"399998", true}, SerialCase{"399999", false},
                                           SerialCase{"", false}, SerialCase{"S/N", false}));

struct SlotCase {
    std::array<bool, 2> inUse;
    int checkedBefore; // 0 none, 1 T1, 2 T2
    int checkedAfter;
    const char* serial;
};

class ParamDialogSlots : public ParamDialog, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ParamDialogSlots, TheRadiosFollowTheSensorsInUse) {
    const SlotCase& c = GetParam();
    auto dialog = Open();
    auto* t1 = Get<QRadioButton>(*dialog, CDialogParam::kSlotT1);
    auto* t2 = Get<QRadioButton>(*dialog, CDialogParam::kSlotT2);
    // Both sensors are in use at first so that T2 is enabled, since a disabled radio button
    // ignores a click.
    window_.inUse = {true, true};
    dialog->RefreshSensorBox();
    // With 0 nothing is clicked, and the choice is the one the refresh made.
    if (c.checkedBefore == 2) t2->click();
    window_.inUse = c.inUse;
    dialog->RefreshSensorBox();

    EXPECT_EQ(t1->isEnabled(), c.inUse[0]);
    EXPECT_EQ(t2->isEnabled(), c.inUse[1]);
    EXPECT_EQ(t1->isChecked(), c.checkedAfter == 1);
    EXPECT_EQ(t2->isChecked(), c.checkedAfter == 2);
    EXPECT_EQ(Text(*dialog, CDialogParam::kSerial), c.serial);
    // With no sensor left the old texts must go, or the dialog would describe a sensor that is no
    // longer there.
    if (c.checkedAfter == 0) {
        for (int field : {CDialogParam::kHwRev, CDialogParam::kSwRev, CDialogParam::kExposures})
            EXPECT_EQ(Text(*dialog, field), "") << field;
        EXPECT_EQ(dialog->Panel()->Text(), CDialogParam::kZeroStatusText);
        EXPECT_FALSE(Shown(*dialog, CDialogParam::kShowAxoTooltip));
    } else {
        // Turns the radio number into an array index. With T2 checked, slot is 1, the revisions
        // end in 2 and the counter reads 2000.
        const std::size_t slot = static_cast<std::size_t>(c.checkedAfter - 1);
        EXPECT_EQ(Text(*dialog, CDialogParam::kHwRev), "HW " + std::to_string(c.checkedAfter));
        EXPECT_EQ(Text(*dialog, CDialogParam::kSwRev), "SW " + std::to_string(c.checkedAfter));
        EXPECT_EQ(Text(*dialog, CDialogParam::kExposures), std::to_string(1000 * c.checkedAfter));
        EXPECT_EQ(dialog->Panel()->Text(), window_.status[slot]);
    }
}

// A choice of T2 lasts as long as its sensor does: with both in use it stays at 2, with only the
// first in use it moves to T1 and serial 100001, and with none neither button is checked. Without
// a click, T1 wins when both are in use.
INSTANTIATE_TEST_SUITE_P(
    Slots, ParamDialogSlots,
    ::testing::Values(SlotCase{{true, false}, 0, 1, "100001"}, SlotCase{{false, true}, 0, 2, "100002"},
                      SlotCase{{true, true}, 0, 1, "100001"}, SlotCase{{true, true}, 2, 2, "100002"},
                      SlotCase{{true, false}, 2, 1, "100001"}, SlotCase{{false, false}, 2, 0, ""},
                      SlotCase{{false, false}, 0, 0, ""}));

TEST_F(ParamDialog, TheSensorBoxIsRefreshedEverySecond) {
    window_.inUse = {false, true};
    auto dialog = Open();
    // Still empty although T2 is in use, because opening the dialog doesn't fill the box; a later
    // refresh does.
    EXPECT_EQ(Text(*dialog, CDialogParam::kSerial), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(*dialog, CDialogParam::kSerial) == "100002"; }, 5000));
    // A second change proves that the refresh repeats and wasn't a single delayed one.
    window_.serial[1] = "100777";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(*dialog, CDialogParam::kSerial) == "100777"; }, 5000));
    // Closed, the dialog asks no more.
    dialog->reject();
    window_.serial[1] = "100888";
    // Waits longer than one period, so a timer still running would have put 100888 in the field.
    QTest::qWait(CDialogParam::kRefreshPeriodMs + 200);
    EXPECT_EQ(Text(*dialog, CDialogParam::kSerial), "100777");
}

TEST_F(ParamDialog, OkWithCtrlAloneSavesAndCloses) {
    auto dialog = Open();
    ClickOk(*dialog, Qt::ControlModifier);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Ok);
    // The key was absent before, so finding the default here proves that OK saved.
    EXPECT_EQ(StoredSensor("AcqFilter"), 63);
}

TEST_F(ParamDialog, OkWithShiftAndCtrlOpensTheTechnicalSettingsAndStaysOpen) {
    auto dialog = Open();
    WhenModal technical([&] {
        CDialogTechnicalSetup* setup = dialog->TechnicalSetup();
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(testing::ActiveModal(), setup);
        EXPECT_TRUE(setup->Narrow());
        // Changes one technical setting, so the checks below can tell its save from a save of the
        // parameters.
        setup->Check(CDialogTechnicalSetup::kHideNbExpo)->click();
        // This click ends the inner dialog and lets the outer ClickOk return. The 1 found later in
        // HideNbExpo was saved by it.
        QTest::mouseClick(setup->findChild<QPushButton*>("c1"), Qt::LeftButton);
    });
    ClickOk(*dialog, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(technical.Ran());
    // TechnicalSetup is null once the inner dialog has ended, so it may be used only while that
    // dialog runs.
    EXPECT_EQ(dialog->TechnicalSetup(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The technical settings were saved, the parameters not (yet).
    EXPECT_EQ(StoredSensor("HideNbExpo"), 1);
    EXPECT_EQ(StoredSensor("AcqFilter"), std::nullopt);
    // The exposure counter follows the new switch.
    EXPECT_FALSE(Shown(*dialog, CDialogParam::kExposures));
    EXPECT_FALSE(Shown(*dialog, CDialogParam::kExposuresLabel));
}

TEST_F(ParamDialog, ShiftCtrlEnterOpensTheTechnicalSettingsToo) {
    auto dialog = Open();
    WhenModal technical([&] { dialog->TechnicalSetup()->reject(); });
    QTest::keyClick(dialog.get(), Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(technical.Ran());
    EXPECT_TRUE(dialog->isVisible());
    // The same key without modifiers is a plain OK and closes the dialog.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Ok);
}

TEST_F(ParamDialog, CancelEndsAnOpenTechnicalSettingsDialogFirstAndSavesNothing) {
    // Comparing the whole file catches a write to any key, including ones the test doesn't name.
    const std::string before = SettingsBytes();
    auto dialog = Open();
    // Keeps this value if finished is never emitted.
    int technicalResult = -1;
    WhenModal cancel([&] {
        CDialogTechnicalSetup* setup = dialog->TechnicalSetup();
        ASSERT_NE(setup, nullptr);
        QObject::connect(setup, &QDialog::finished, [&](int r) { technicalResult = r; });
        setup->Check(CDialogTechnicalSetup::kShowExpo)->click();
        // Rejects the outer dialog from within the inner one's event loop. The inner dialog has to
        // finish with Cancel first, and only then can ClickOk return with both closed.
        dialog->reject(); // what the window's cancel does on a close request
    });
    ClickOk(*dialog, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(cancel.Ran());
    EXPECT_EQ(technicalResult, dialog_result::Cancel);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Cancel);
    EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(ParamDialog, EscapeAndTheCloseBoxCancelWithoutSaving) {
    const std::string before = SettingsBytes();
    auto dialog = Open();
    // Without a changed value, a save made by mistake would be harder to notice.
    dialog->Slider(CDialogParam::kGamma)->setValue(50);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::Cancel);

    dialog = Open();
    dialog->Slider(CDialogParam::kGamma)->setValue(50);
    // Takes the window's close path instead of the Escape key, and must give the same result.
    dialog->close();
    EXPECT_EQ(dialog->result(), dialog_result::Cancel);
    EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(ParamDialog, RunParametersDialogPublishesTheDialogForTheWindowsCancel) {
    QPointer<QDialog> modalChild;
    bool sawIt = false;
    WhenModal cancel([&] {
        // Compared while the dialog is running, because the pointer has to be set before the event
        // loop starts for the window to be able to cancel it.
        sawIt = modalChild != nullptr && modalChild == testing::ActiveModal();
        modalChild->reject();
    });
    EXPECT_EQ(RunParametersDialog(nullptr, Query(), &modalChild), dialog_result::Cancel);
    EXPECT_TRUE(sawIt);
    // The pointer must not outlast the dialog. A QPointer also turns null by itself when its
    // object is destroyed.
    EXPECT_EQ(modalChild, nullptr);
}

TEST_F(ParamDialog, RunParametersDialogSavesOnOk) {
    // Calls Ok directly with no modifiers, the plain save. The call below leaves out the pointer
    // argument, which is optional.
    WhenModal ok([] { testing::ModalAs<CDialogParam>()->Ok(Qt::NoModifier); });
    EXPECT_EQ(RunParametersDialog(nullptr, Query()), dialog_result::Ok);
    EXPECT_EQ(StoredSensor("AcqFilter"), 63);
}

} // namespace
} // namespace orvane
