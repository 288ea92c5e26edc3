// The typed readers and writers of the settings keys, the snapshot, the batch writer and
// the parameter record's scope.
#include "config/parameters.h"
#include "config/settings_batch.h"
#include "config/settings_keys.h"
#include "config/settings_snapshot.h"
#include "config/settings_store.h"

#include "app_fixture.h"

#include <functional>

namespace orvane {
namespace {

using testing::AppTest;
using testing::ReadFileBytes;
using testing::Utf16File;
using testing::WriteFileBytes;

using TypedSettings = AppTest;

// Each case writes through the typed writer, reads back through the matching reader, then looks at
// the raw text in the file. The last check is needed because a writer and a reader sharing one
// mistake would still agree with each other.
TEST_F(TypedSettings, EachWriterIsReadBackByItsReaderAndStoresTheDecimalValue) {
    struct Case {
        const char* stored; // the line the writer leaves in the file
        std::function<void()> write;
        // Flag readers share this signature, so on and off are compared as 1 and 0.
        std::function<std::int32_t()> read;
        std::int32_t expected;
    };
    const std::vector<Case> cases{
        {"AcqWay=2", [] { settings::SetAcqWay(Orientation::Down); }, settings::AcqWay, 2},
        {"AcqWay=255", [] { settings::SetAcqWay(Orientation::NotChosen); }, settings::AcqWay, 255},
        {"LastSensorType=88", [] { settings::SetLastSensorType('X'); },
         [] { return settings::Read(settings::key::LastSensorType); }, 'X'},
        {"AutoArm=0", [] { settings::SetAutoArm(false); }, settings::AutoArm, 0},
        {"AcqMode=0", [] { settings::SetAcqMode(0); }, settings::AcqMode, 0},
        {"AcqGamma=-100", [] { settings::SetAcqGamma(-100); }, settings::AcqGamma, -100},
        {"AcqLuminosity=-10", [] { settings::SetAcqLuminosity(-10); }, settings::AcqLuminosity, -10},
        {"AcqContrast=15", [] { settings::SetAcqContrast(15); }, settings::AcqContrast, 15},
        {"AcqFilter=93", [] { settings::SetAcqFilter(93); }, settings::AcqFilter, 93},
        {"AcqFilterLevel=3", [] { settings::SetAcqFilterLevel(3); }, settings::AcqFilterLevel, 3},
        {"AXO_K2INSIDE_THRESHOLD=8191", [] { settings::SetAXO_K2INSIDE_THRESHOLD(8191); },
         settings::AXO_K2INSIDE_THRESHOLD, 8191},
        {"ShowImagePreview=1", [] { settings::SetShowImagePreview(true); }, settings::ShowImagePreview, 1},
        {"AXO_K2INSIDE_SHOW_TOOLTIP=0", [] { settings::SetAXO_K2INSIDE_SHOW_TOOLTIP(false); },
         settings::AXO_K2INSIDE_SHOW_TOOLTIP, 0},
        {"ApplyMedian3=0", [] { settings::SetApplyMedian3(false); }, settings::ApplyMedian3, 0},
        {"DemoModeK2Inside=1", [] { settings::SetDemoModeK2Inside(true); }, settings::DemoModeK2Inside, 1},
        {"AcqMultiImages=1", [] { settings::SetAcqMultiImages(true); }, settings::AcqMultiImages, 1},
    };
    // The cases share one settings file and run in order, so the second AcqWay case also shows
    // that 255 replaces the 2 stored before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        c.write();
        EXPECT_EQ(c.read(), c.expected);
        // The text before '=' is the key: in AcqGamma=-100 it stands at index 8, so the first 8
        // characters, AcqGamma, are kept.
        const std::string name(c.stored, std::string_view(c.stored).find('='));
        const std::string section = name == "AcqMultiImages" ? "TWAIN" : "SENSOR";
        // The fallback text equals no expected value, so a key stored in the wrong section or not
        // at all shows up as a mismatch.
        EXPECT_EQ(name + "=" + ReadIniString(section, name, "<absent>"), c.stored);
    }
}

TEST_F(TypedSettings, TextKeysReadWholeAndARemovedCommandLineReadsEmpty) {
    settings::SetImagesPath("/srv/x rays/");
    settings::SetCommandLine("/patient Doe /close");
    settings::SetUsbCapture("/tmp/run.pcapng");
    EXPECT_EQ(settings::ImagesPath(), "/srv/x rays/");
    EXPECT_EQ(settings::CommandLine(), "/patient Doe /close");
    EXPECT_EQ(settings::UsbCapture(), "/tmp/run.pcapng");
    EXPECT_EQ(ReadIniString("USB", "Capture", ""), "/tmp/run.pcapng");
    // After the removal the reader gives an empty text, which a key stored empty could give as
    // well. The raw read with its own fallback tells that the entry itself is gone, and the images
    // path tells that another key stays.
    settings::RemoveCommandLine();
    EXPECT_EQ(settings::CommandLine(), "");
    EXPECT_EQ(ReadIniString("MAW", "CommandLine", "<absent>"), "<absent>");
    EXPECT_EQ(settings::ImagesPath(), "/srv/x rays/");
}

// A limit under 1 counts as not set, and so does text without a leading number. Leading digits are
// enough: 4096x gives 4096.
TEST_F(TypedSettings, TheCaptureLimitBelowOneMiBIsTheDefault) {
    EXPECT_EQ(settings::UsbCaptureLimitMB(), 256);
    const std::pair<const char*, std::int32_t> cases[] = {{"0", 256}, {"-3", 256},  {"abc", 256},
                                                          {"1", 1},   {"512", 512}, {"4096x", 4096}};
    for (const auto& [stored, expected] : cases) {
        WriteIniString("USB", "CaptureLimitMB", stored);
        EXPECT_EQ(settings::UsbCaptureLimitMB(), expected) << stored;
    }
}

TEST_F(TypedSettings, ASnapshotReadsAsTheKeyReadersAndKeepsItsMoment) {
    std::filesystem::create_directories(home_ / ".config/Orvane");
    // The content is uneven: section and key in lower case, digits followed by letters, a negative
    // flag, a quoted number, a path with blanks around it and a flag of 2. AcqMode,
    // AXO_K2INSIDE_THRESHOLD, ApplyFFC and CommandLine are left out to reach the defaults.
    WriteFileBytes(home_ / ".config/Orvane/Orvane.INI",
                   "[sensor]\nAcqWay=12abc\nautoarm=0\nLogInfo=-7\nAcqGamma=\"-40\"\n"
                   "ImagesPath= /srv/images/ \n[TWAIN]\nAcqMultiImages=2\n");
    const auto snapshot = settings::SettingsSnapshot::Take();
    namespace key = settings::key;
    for (const settings::IntKey* k :
         {&key::AcqWay, &key::AcqGamma, &key::AcqMode, &key::AXO_K2INSIDE_THRESHOLD})
        EXPECT_EQ(snapshot.Read(*k), settings::Read(*k)) << k->name;
    for (const settings::FlagKey* k : {&key::AutoArm, &key::LogInfo, &key::AcqMultiImages, &key::ApplyFFC})
        EXPECT_EQ(snapshot.Read(*k), settings::Read(*k)) << k->name;
    // Agreement with the key readers would hold even if both parsed wrongly, so values are pinned
    // too: 12abc reads 12, -7 is on because it isn't zero, the quoted -40 loses its quotes and the
    // path its outer blanks.
    EXPECT_EQ(snapshot.Read(key::AcqWay), 12);
    EXPECT_FALSE(snapshot.Read(key::AutoArm));
    EXPECT_TRUE(snapshot.Read(key::LogInfo));
    EXPECT_EQ(snapshot.Read(key::AcqGamma), -40);
    EXPECT_EQ(snapshot.Read(key::AXO_K2INSIDE_THRESHOLD), 3500);
    EXPECT_EQ(snapshot.Read(key::ImagesPath), "/srv/images/");
    EXPECT_EQ(snapshot.Read(key::CommandLine), "");

    // Another program changes the file: the snapshot keeps what it read, the readers and
    // a new snapshot see the change.
    WriteIniInt("SENSOR", "AcqWay", 3);
    EXPECT_EQ(snapshot.Read(key::AcqWay), 12);
    EXPECT_EQ(settings::AcqWay(), 3);
    EXPECT_EQ(settings::SettingsSnapshot::Take().Read(key::AcqWay), 3);
}

TEST_F(TypedSettings, ASnapshotOfAnUndecodableFileGivesTheDefaults) {
    std::filesystem::create_directories(home_ / ".config/Orvane");
    // The explicit length keeps the NUL bytes, at which a plain C string would end. It counts 8
    // for [SENSOR], 4 NULs and 8 for AcqWay=2, so that text is in the file and yet the default 0
    // must be read.
    WriteFileBytes(home_ / ".config/Orvane/Orvane.INI", std::string("[SENSOR]\0\0\0\0AcqWay=2\0\0\0\0", 20));
    const auto snapshot = settings::SettingsSnapshot::Take();
    EXPECT_EQ(snapshot.Read(settings::key::AcqWay), 0);
    EXPECT_TRUE(snapshot.Read(settings::key::AutoArm));
    EXPECT_EQ(snapshot.Read(settings::key::ImagesPath), "");
    EXPECT_EQ(settings::AcqWay(), 0);
}

TEST_F(TypedSettings, ABatchWritesItsKeysInOrderSectionBySection) {
    WriteIniInt("SENSOR", "ShowExpo", 1);
    const std::string before = ReadFileBytes(GetIniPath());
    settings::SettingsBatch batch;
    // LogInfo is set twice: the last value counts, while its line stays ahead of the threshold,
    // where the first Set placed it. ShowExpo is already in the file and changes in its place, so
    // it comes first. DemoMode is set after AcqMultiImages but still lands in SENSOR, before the
    // TWAIN section.
    batch.Set(settings::key::LogInfo, true)
        .Set(settings::key::ShowExpo, false)
        .Set(settings::key::AXO_K2INSIDE_THRESHOLD, 4000)
        .Set(settings::key::AcqMultiImages, true)
        .Set(settings::key::DemoMode, true)
        .Set(settings::key::LogInfo, false);
    EXPECT_EQ(ReadFileBytes(GetIniPath()), before) << "nothing is written before Write";
    batch.Write();
    EXPECT_EQ(ReadFileBytes(GetIniPath()),
              Utf16File("\r\n[SENSOR]\r\nShowExpo=0\r\nLogInfo=0\r\nAXO_K2INSIDE_THRESHOLD=4000\r\n"
                        "DemoMode=1\r\n[TWAIN]\r\nAcqMultiImages=1\r\n"));
}

TEST_F(TypedSettings, AParametersScopeIsTheRecordWhileItLivesAndScopesNest) {
    // The fixture has a record in force before the test opens a scope of its own, and that one
    // must be back at the end.
    CMAParameters* outer = &record();
    EXPECT_EQ(GetParameters(), outer);
    {
        ParametersScope inner(0x0407);
        EXPECT_EQ(GetParameters(), &inner.Record());
        EXPECT_EQ(&Parameters(), &inner.Record());
        inner->PatientName = "Ann Lee";
        {
            // A nested scope brings a fresh record: the name set in the enclosing one isn't
            // carried over, and is found unchanged after this scope ends.
            ParametersScope innermost;
            EXPECT_EQ(&Parameters(), &innermost.Record());
            EXPECT_EQ(Parameters().PatientName, "");
        }
        EXPECT_EQ(Parameters().PatientName, "Ann Lee");
    }
    EXPECT_EQ(GetParameters(), outer);
}

} // namespace
} // namespace orvane
