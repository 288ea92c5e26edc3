/*
 * Checks how a sensor slot gets chosen when one, both or none of the two sensors can be used. The
 * fixture puts a simulated bus behind a real sensor link, and both read one fake clock, so waits
 * pass at once. One parameterized group unplugs sensors after a first probe and expects an answer
 * with no dialog on screen. A second group leaves both sensors in place and answers the modal
 * dialog from a callback. The last test skips the link and passes its own probe function to the
 * dialog.
 */
#include "dialog_fixture.h"

#include "config/language.h"
#include "cycle/sensor_choice.h"
#include "sensor/link_clock.h"
#include "sensor/sensor_link.h"
#include "simulator/simulated_bus.h"
#include "ui/dialogs/control_id.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/dlg_sensor_choice.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvane {
namespace {

// Pauses of the sensor link cost nothing.
class InstantClock final : public LinkClock {
public:
    // Each reading also moves time on by one tick, so a loop that polls until a deadline comes to
    // an end even if it never sleeps.
    std::uint32_t TickCount() override { return now_++; }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }

private:
    std::uint32_t now_ = 1000;
};

class SensorChoice : public testing::DialogTest {
protected:
    void SetUp() override { DialogTest::SetUp(); }
    void TearDown() override {
        // Order matters here: the devices are closed while the bus still exists, and the link then
        // drops its raw pointer before the bus is freed.
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        link_.SetBus(nullptr);
        bus_.reset();
        DialogTest::TearDown();
    }
    // Sensors of the given sizes on the bus, in this order.
    sim::SimulatedBus& Bus(std::vector<int> sizes) {
        sim::SimulatorConfig config;
        // Serials count up so that no two sensors share one: sizes {2, 1} give 100001 to size 2
        // and 100002 to size 1.
        std::uint32_t serial = 100001;
        for (int size : sizes) {
            sim::SensorConfig sensor;
            sensor.size = size;
            sensor.serial = serial++;
            sensor.needsInit = false;
            config.sensors.push_back(sensor);
        }
        bus_ = std::make_unique<sim::SimulatedBus>(config, sim::MakeFlatContent(),
                                                   [this] { return clock_.TickCount(); });
        link_.SetBus(bus_.get());
        return *bus_;
    }

    // The link is constructed from the clock, and members are built in declaration order, so the
    // clock has to stay above it.
    InstantClock clock_;
    SensorLink link_{clock_};
    std::unique_ptr<sim::SimulatedBus> bus_;
};

struct ChoiceCase {
    const char* name;
    // A sensor of size 1 is expected in slot T1 and one of size 2 in slot T2.
    std::vector<int> sizes;  // sensors on the bus
    std::vector<int> unplug; // bus indices unplugged after the cycle's own probe
    int result;
};

// The fixture already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class SensorChoiceOutcome : public SensorChoice, public ::testing::WithParamInterface<ChoiceCase> {};

// With one usable sensor or none the dialog ends by itself, never shown.
TEST_P(SensorChoiceOutcome, DecidedWithoutAskingTheUser) {
    const ChoiceCase& c = GetParam();
    sim::SimulatedBus& bus = Bus(c.sizes);
    // The cycle's probe: every sensor present opens.
    for (int slot : {T1, T2}) (void)link_.EnsureOpen(slot);
    // The link has already opened these sensors, so the right answer depends on noticing the loss.
    // With sizes {1, 2}, unplugging index 1 removes the size 2 sensor and leaves T1.
    for (int index : c.unplug) bus.Unplug(index);

    // If a dialog does appear it is closed, so the test fails on the last check instead of waiting
    // for a user.
    testing::WhenModal asked([] { testing::ActiveModal()->close(); });
    EXPECT_EQ(ChooseSensorDialog(nullptr, link_), c.result);
    EXPECT_FALSE(asked.Ran());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SensorChoiceOutcome,
    ::testing::Values(ChoiceCase{"OnlyT1", {1}, {}, choice_result::T1},
                      ChoiceCase{"OnlyT2", {2}, {}, choice_result::T2},
                      ChoiceCase{"None", {}, {}, choice_result::Cancel},
                      ChoiceCase{"T2UnpluggedAfterTheCyclesProbe", {1, 2}, {1}, choice_result::T1},
                      ChoiceCase{"T1UnpluggedAfterTheCyclesProbe", {1, 2}, {0}, choice_result::T2},
                      ChoiceCase{"BothUnpluggedAfterTheCyclesProbe", {1, 2}, {0, 1}, choice_result::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* name;
    int button; // 0 = the Escape key
    int result;
};

class SensorChoiceAsked : public SensorChoice, public ::testing::WithParamInterface<AnswerCase> {};

// Both sensors answer: the dialog waits for the user, and the button decides.
TEST_P(SensorChoiceAsked, BothAnswerTheUserChooses) {
    // The bus order is the reverse of the slot order, so a choice made by bus position would give
    // the wrong slot.
    Bus({2, 1});
    record().LanguageSection = "40C";
    bool shown = false;
    // This runs while the call below is blocked in the dialog. A failed ASSERT leaves only the
    // callback, which is why the outer checks on it and on the flag are needed.
    testing::WhenModal choose([&] {
        auto* dialog = testing::ModalAs<CDlgKAVRO2ChoixTaille>();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->isVisible();
        EXPECT_EQ(dialog->windowTitle().toStdString(), GetString(25200));
        EXPECT_EQ(FindControlAs<QLabel>(dialog, 25201)->text().toStdString(), GetString(25201));
        EXPECT_EQ(FindControlAs<QPushButton>(dialog, 2)->text().toStdString(), "Annuler");
        if (GetParam().button == 0) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(FindControlAs<QPushButton>(dialog, GetParam().button), Qt::LeftButton);
        }
    });
    EXPECT_EQ(ChooseSensorDialog(nullptr, link_), GetParam().result);
    EXPECT_TRUE(choose.Ran());
    EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(Answers, SensorChoiceAsked,
                         ::testing::Values(AnswerCase{"T1", CDlgKAVRO2ChoixTaille::kT1, choice_result::T1},
                                           AnswerCase{"T2", CDlgKAVRO2ChoixTaille::kT2, choice_result::T2},
                                           AnswerCase{"Cancel", CDlgKAVRO2ChoixTaille::kCancel,
                                                      choice_result::Cancel},
                                           AnswerCase{"Escape", 0, choice_result::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorChoice, ProbesTheSlotsT1First) {
    std::vector<int> probed;
    CDlgKAVRO2ChoixTaille dialog(nullptr, [&](int slot) {
        probed.push_back(slot);
        // Only T2 answers, so exec() has to return by itself; no callback is installed to close a
        // waiting dialog.
        return slot == T2 ? result::Ok : result::NoDevice;
    });
    EXPECT_EQ(dialog.exec(), choice_result::T2);
    EXPECT_EQ(probed, (std::vector<int>{T1, T2}));
}

} // namespace
} // namespace orvane
