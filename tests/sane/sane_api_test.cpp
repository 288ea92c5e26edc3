// The backend in this process through the SANE loader (libsane), as a front-end with
// threads uses it: two sensors open and scanned at once, a cancel from another thread,
// the exposure wait's time-out, the I/O mode rules, the parameters before a scan and the
// rules of option setting.
#include "sane/sane_world.h"

#include "support/env_guard.h"
#include "support/file_bytes.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace orvane::sane_test {
namespace {

using Clock = std::chrono::steady_clock;

// The result of one scan. The status starts as SANE_STATUS_INVAL, so a value that no scan has
// filled in fails a check for GOOD.
struct Scanned {
    SANE_Status status = SANE_STATUS_INVAL;
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> bytes;
};

// libsane reads SANE_CONFIG_DIR once per process: every test of this process uses the
// configuration folder of one world that lives as long as the process.
const SaneWorld& ConfigurationWorld() {
    static const SaneWorld world;
    return world;
}

// Init is called by each test rather than by SetUp, because the simulator's keys differ per test.
// One test may run several sessions, each an Init with an Exit before the next. TearDown ends
// whatever session is left.
class SaneApi : public ::testing::Test {
protected:
    // The settings go into the world first, then its environment into the process, then sane_init
    // runs. A failed ASSERT returns from Init only and leaves initialised_ false, so Exit does not
    // call sane_exit for a session that never began.
    void Init(const Keys& simulator, const Keys& sensor = {}) {
        world_.Settings(simulator, sensor);
        for (const auto& [name, value] : world_.Environment()) {
            // What the sanitizer runtime reads is for front-ends started as programs.
            if (name == "LD_PRELOAD" || name == "ASAN_OPTIONS") continue;
            env_.Set(name.c_str(), value ? value->c_str() : nullptr);
        }
        // Set after the loop, so that it replaces any SANE_CONFIG_DIR that came from this test's
        // own world.
        env_.Set("SANE_CONFIG_DIR", ConfigurationWorld().ConfigDir().c_str());
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        initialised_ = true;
    }
    // Closes what the test left open (as a front-end must before sane_exit), then exits.
    void Exit() {
        // Running this twice is harmless: the list is emptied and the flag cleared, so TearDown
        // after an explicit Exit does nothing more. The handles have to be closed while the
        // library is still initialised.
        for (SANE_Handle h : open_) sane_close(h);
        open_.clear();
        if (initialised_) sane_exit();
        initialised_ = false;
    }
    void TearDown() override { Exit(); }

    // Returns nullptr after a failed open, with the failure already recorded; a test that goes on
    // to use the handle asserts it first. A handle that opened is listed, so Exit closes it even
    // when an assertion ends the test early.
    SANE_Handle Open(const char* name) {
        SANE_Handle h = nullptr;
        EXPECT_EQ(sane_open(name, &h), SANE_STATUS_GOOD) << name;
        if (h) open_.push_back(h);
        return h;
    }
    // The handle leaves the list before it is closed, so Exit cannot close it a second time.
    void Close(SANE_Handle h) {
        std::erase(open_, h);
        sane_close(h);
    }

    // Looks an option up by name, so the tests do not depend on the order of the options. The
    // search starts at 1, since option 0 holds the number of options, and ends at the first
    // missing descriptor with -1. Descriptors without a name are passed over.
    static SANE_Int Index(SANE_Handle h, const char* name) {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
            if (!d) return -1;
            if (d->name && std::strcmp(d->name, name) == 0) return i;
        }
    }
    // The value is copied to a writable buffer because a backend may write the value it chose over
    // the one it was given. That written-back text is dropped here; a test that needs it calls
    // sane_control_option itself or reads the option again.
    static SANE_Status SetString(SANE_Handle h, const char* name, const char* value,
                                 SANE_Int* info = nullptr) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", value);
        return sane_control_option(h, Index(h, name), SANE_ACTION_SET_VALUE, buffer, info);
    }
    // The word is taken by reference because the backend writes the value it settled on into it: a
    // depth of 15 comes back as 16. Callers therefore need a variable, not a constant.
    static SANE_Status SetWord(SANE_Handle h, const char* name, SANE_Word& value, SANE_Int* info = nullptr) {
        return sane_control_option(h, Index(h, name), SANE_ACTION_SET_VALUE, &value, info);
    }
    static std::string GetString(SANE_Handle h, const char* name) {
        char buffer[64] = {};
        EXPECT_EQ(sane_control_option(h, Index(h, name), SANE_ACTION_GET_VALUE, buffer, nullptr),
                  SANE_STATUS_GOOD);
        return buffer;
    }
    static SANE_Word GetWord(SANE_Handle h, const char* name) {
        // The start value shows up in a comparison if the backend reports success without writing
        // a value.
        SANE_Word w = -1;
        EXPECT_EQ(sane_control_option(h, Index(h, name), SANE_ACTION_GET_VALUE, &w, nullptr),
                  SANE_STATUS_GOOD);
        return w;
    }

    // One frame: start, parameters, reads until the end of the frame, cancel.
    static Scanned ScanOnce(SANE_Handle h) {
        // Uses no member of the fixture and no test assertion, so two threads can run it at once
        // on different handles. Failures are returned in the status: that of sane_start, or of the
        // first read that ended with neither GOOD nor EOF.
        Scanned s;
        s.status = sane_start(h);
        if (s.status != SANE_STATUS_GOOD) return s;
        sane_get_parameters(h, &s.parameters);
        std::vector<SANE_Byte> chunk(256 * 1024);
        // The bound keeps a backend that never reports the end of the frame from hanging the test.
        // A frame of 1300 x 1692 samples of 16 bits is 4,399,200 bytes, at least 17 reads of this
        // chunk.
        for (int reads = 0; reads < 100000; ++reads) {
            SANE_Int length = 0;
            const SANE_Status r = sane_read(h, chunk.data(), SANE_Int(chunk.size()), &length);
            if (r == SANE_STATUS_EOF) break;
            if (r != SANE_STATUS_GOOD) {
                s.status = r;
                break;
            }
            // A read may deliver less than the chunk holds, so only the first length bytes count.
            s.bytes.insert(s.bytes.end(), chunk.begin(), chunk.begin() + length);
        }
        // The SANE standard wants a cancel after the last frame too: it is what ends the scan and
        // lets the handle start another.
        sane_cancel(h);
        return s;
    }

    // Reads the whole file anew on each call, so a loop that polls it sees commands added since
    // the last look.
    std::string Trace() const { return orvane::testing::ReadFileBytes(world_.TraceFile()); }

    // Members are destroyed in reverse order, so the environment guard goes before the world.
    // TearDown runs ahead of both, which means sane_exit still finds the world in place.
    SaneWorld world_;
    orvane::testing::EnvGuard env_;
    bool initialised_ = false;
    std::vector<SANE_Handle> open_;
};

// Scans T1 in Display and T2 in Gray at the same time, then each alone in a new session with the
// same seed and in the opposite order. Equal bytes in both rounds show that neither frame depends
// on the other sensor or on timing.
TEST_F(SaneApi, TwoSensorsOpenAtOnceScanAtOnceWithoutSharingAnything) {
    const Keys simulator = {{"Sensors", "2"},
                            {"Seed", "5"},
                            {"Sensor1ExposureDelay", "50"},
                            {"Sensor2ExposureDelay", "50"},
                            {"Sensor2Serial", "100002"}};
    Init(simulator);
    SANE_Handle t1 = Open("orvane:T1");
    SANE_Handle t2 = Open("orvane:T2");
    ASSERT_TRUE(t1 && t2);
    // Opened directly and not through Open, which would count the expected refusal as a failure.
    SANE_Handle again = nullptr;
    EXPECT_EQ(sane_open("orvane:T1", &again), SANE_STATUS_DEVICE_BUSY);

    // An option of one device is that device's only.
    ASSERT_EQ(SetString(t1, "mode", "Display"), SANE_STATUS_GOOD);
    EXPECT_EQ(GetWord(t1, "depth"), 8);
    EXPECT_EQ(GetString(t2, "mode"), "Gray");
    EXPECT_EQ(GetWord(t2, "depth"), 16);

    Scanned first;
    // The thread writes first, and this thread reads it only after the join, so no lock is needed.
    std::thread other([&] { first = ScanOnce(t1); });
    const Scanned second = ScanOnce(t2);
    other.join();
    ASSERT_EQ(first.status, SANE_STATUS_GOOD);
    ASSERT_EQ(second.status, SANE_STATUS_GOOD);
    EXPECT_EQ(first.parameters.depth, 8);
    EXPECT_EQ(first.parameters.pixels_per_line, 1000);
    EXPECT_EQ(first.parameters.lines, 1492);
    EXPECT_EQ(first.bytes.size(), 1000u * 1492u);
    EXPECT_EQ(second.parameters.depth, 16);
    EXPECT_EQ(second.parameters.pixels_per_line, 1300);
    EXPECT_EQ(second.parameters.lines, 1692);
    EXPECT_EQ(second.bytes.size(), 1300u * 1692u * 2u);
    Close(t1);
    Close(t2);

    // Each sensor alone, one after the other, from a fresh start: the same frames.
    Exit();
    // The same keys again, seed included, which is what makes the frames comparable with those of
    // the first round.
    Init(simulator);
    SANE_Handle alone = Open("orvane:T2");
    const Scanned secondAlone = ScanOnce(alone);
    Close(alone);
    alone = Open("orvane:T1");
    ASSERT_EQ(SetString(alone, "mode", "Display"), SANE_STATUS_GOOD);
    const Scanned firstAlone = ScanOnce(alone);
    Close(alone);
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the contents of the
    // frames.
    EXPECT_TRUE(secondAlone.bytes == second.bytes) << "T2's frame depends on T1";
    EXPECT_TRUE(firstAlone.bytes == first.bytes) << "T1's frame depends on T2";
}

// With the exposure delay at -1 no exposure is expected to arrive, so sane_start stays in its wait
// until the cancel. The wait of 60 seconds is far above the 3 seconds allowed after the cancel, so
// a time-out cannot pass for a prompt cancel.
TEST_F(SaneApi, ACancelFromAnotherThreadEndsTheExposureWaitAndDisarms) {
    Init({{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "-1"}}, {{"LogInfo", "1"}});
    SANE_Handle h = Open("orvane:T2");
    ASSERT_TRUE(h);
    SANE_Word wait = 60;
    ASSERT_EQ(SetWord(h, "exposure-wait", wait), SANE_STATUS_GOOD);

    // Written by the canceller and read only after its join.
    Clock::time_point cancelled{};
    std::thread canceller([&] {
        // Once the sensor took the arm command, the scan is in its exposure wait.
        const auto end = Clock::now() + std::chrono::seconds(20);
        // If the arm command never shows up, the loop gives up after 20 seconds and the cancel is
        // sent all the same, so sane_start is not left to its full wait.
        while (Clock::now() < end) {
            // The parameter of command 0x03 tells the two uses apart: 00 00 00 00 arms the sensor,
            // 00 00 00 01 disarms it.
            const auto arm = LastCommand(Trace(), 2, 0x03);
            if (arm && arm->ok && arm->parameter == "00 00 00 00") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The pause gives sane_start time to get from the accepted arm command into the wait
        // itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelled = Clock::now();
        sane_cancel(h);
    });
    const SANE_Status status = sane_start(h);
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_EQ(status, SANE_STATUS_CANCELLED);
    EXPECT_LT(ended - cancelled, std::chrono::seconds(3));
    const auto last = LastCommand(Trace(), 2, 0x03);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->parameter, "00 00 00 01") << "the sensor was not disarmed";
    EXPECT_TRUE(last->ok);
    SANE_Byte byte = 0;
    // Starts at 1 so that the 0 expected below must have been written by sane_read.
    SANE_Int length = 1;
    EXPECT_EQ(sane_read(h, &byte, 1, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);
}

// The same silent sensor, but nobody cancels: the wait of 1 second has to run out by itself. The
// lower bound shows that the wait was really kept, the upper one leaves room for a slow machine.
TEST_F(SaneApi, NoExposureWithinTheWaitEndsTheStartOutOfDocumentsAndDisarms) {
    Init({{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "-1"}}, {{"LogInfo", "1"}});
    SANE_Handle h = Open("orvane:T2");
    ASSERT_TRUE(h);
    SANE_Word wait = 1;
    ASSERT_EQ(SetWord(h, "exposure-wait", wait), SANE_STATUS_GOOD);
    const auto started = Clock::now();
    EXPECT_EQ(sane_start(h), SANE_STATUS_NO_DOCS);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(10));
    const auto last = LastCommand(Trace(), 2, 0x03);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->parameter, "00 00 00 01") << "the sensor was not disarmed";
}

// One combination of options with the frame it must give. Width, height and depth are the expected
// values after orientation and preview are applied, not values that are set.
struct FrameCase {
    const char* name;
    const char* orientation;
    const char* mode;
    bool preview;
    int width;
    int height;
    int depth;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one of SaneApi.
class SaneFrames : public SaneApi, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SaneFrames, TheParametersBeforeTheScanAreTheFramesAndReadsNeverBlock) {
    const FrameCase c = GetParam();
    Init({{"Sensors", "1"},
          {"Sensor1Size", "2"},
          {"Sensor1Serial", "250000"},
          {"Sensor1ExposureDelay", "50"}});
    // The empty name opens the first sensor present.
    SANE_Handle h = Open("");
    ASSERT_TRUE(h);
    ASSERT_EQ(SetString(h, "orientation", c.orientation), SANE_STATUS_GOOD);
    ASSERT_EQ(SetString(h, "mode", c.mode), SANE_STATUS_GOOD);
    SANE_Word preview = c.preview ? SANE_TRUE : SANE_FALSE;
    ASSERT_EQ(SetWord(h, SANE_NAME_PREVIEW, preview), SANE_STATUS_GOOD);
    SANE_Byte byte = 0;
    SANE_Int length = 0;
    SANE_Int fd = -1;
    // Before sane_start there is nothing to read and no I/O mode to set.
    EXPECT_EQ(sane_set_io_mode(h, SANE_TRUE), SANE_STATUS_INVAL);
    EXPECT_EQ(sane_get_select_fd(h, &fd), SANE_STATUS_INVAL);
    EXPECT_EQ(sane_read(h, &byte, 1, &length), SANE_STATUS_INVAL);

    // For UpGray a line is 1300 * 16 / 8 = 2600 bytes; for the preview it is 325 * 8 / 8 = 325.
    SANE_Parameters before{};
    ASSERT_EQ(sane_get_parameters(h, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.pixels_per_line, c.width);
    EXPECT_EQ(before.lines, c.height);
    EXPECT_EQ(before.depth, c.depth);
    EXPECT_EQ(before.bytes_per_line, c.width * c.depth / 8);
    EXPECT_EQ(before.format, SANE_FRAME_GRAY);
    EXPECT_EQ(before.last_frame, SANE_TRUE);

    ASSERT_EQ(sane_start(h), SANE_STATUS_GOOD);
    SANE_Parameters during{};
    ASSERT_EQ(sane_get_parameters(h, &during), SANE_STATUS_GOOD);
    // A bytewise comparison works because the members of SANE_Parameters are all int-sized, which
    // leaves no padding between them.
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
    EXPECT_EQ(sane_set_io_mode(h, SANE_TRUE), SANE_STATUS_GOOD);
    EXPECT_EQ(sane_get_select_fd(h, &fd), SANE_STATUS_UNSUPPORTED);

    // Non-blocking reads: every one delivers data until the end of the frame.
    std::vector<SANE_Byte> chunk(100000);
    std::size_t total = 0;
    SANE_Status r = SANE_STATUS_GOOD;
    // In non-blocking mode GOOD with length 0 would mean that no data is ready yet, so a length
    // above 0 on each read shows the frame was complete when sane_start returned. The largest
    // case, 1300 x 1696 x 2 = 4,409,600 bytes, takes 45 full chunks, well below the bound.
    for (int reads = 0; reads < 1000 && r == SANE_STATUS_GOOD; ++reads) {
        r = sane_read(h, chunk.data(), SANE_Int(chunk.size()), &length);
        if (r == SANE_STATUS_GOOD) {
            EXPECT_GT(length, 0);
            total += std::size_t(length);
        }
    }
    EXPECT_EQ(r, SANE_STATUS_EOF);
    EXPECT_EQ(total, std::size_t(during.bytes_per_line) * std::size_t(during.lines));
    // The end of the frame is reported again on a further read; only the cancel changes the answer
    // to CANCELLED.
    EXPECT_EQ(sane_read(h, &byte, 1, &length), SANE_STATUS_EOF);
    sane_cancel(h);
    EXPECT_EQ(sane_read(h, &byte, 1, &length), SANE_STATUS_CANCELLED);
}

// Turning to "left" swaps width and height. The preview divides both by 4 (1300 / 4 = 325, 1696 /
// 4 = 424) and is 8 bits deep although the mode is Gray. The 1696 rows go with the serial this
// test sets; other tests here expect 1692 from T2.
INSTANTIATE_TEST_SUITE_P(Options, SaneFrames,
                         ::testing::Values(FrameCase{"UpGray", "up", "Gray", false, 1300, 1696, 16},
                                           FrameCase{"LeftDisplay", "left", "Display", false, 1696, 1300, 8},
                                           FrameCase{"UpGrayPreview", "up", "Gray", true, 325, 424, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// One attempt to set an option. The info flags are compared only when the set succeeds; the stored
// value is compared after a refusal as well, where it must be the value from before.
struct SetCase {
    const char* option;
    SANE_Word value;
    SANE_Status status;
    SANE_Word stored; // the value read back (and written back when rounded)
    SANE_Int info;
};

TEST_F(SaneApi, OptionValuesAreCheckedRoundedAndReportedAsTheStandardSays) {
    Init({{"Sensors", "1"}, {"Sensor1Size", "2"}});
    SANE_Handle h = Open("orvane:T2");
    ASSERT_TRUE(h);
    SANE_Word count = 0;
    ASSERT_EQ(sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    // The count includes option 0 itself, so the last valid index is count - 1.
    EXPECT_NE(sane_get_option_descriptor(h, count - 1), nullptr);
    EXPECT_EQ(sane_get_option_descriptor(h, count), nullptr);

    // The service switches and the sensor's own values are advanced options; the others not.
    for (const char* name : {"dark-subtraction", "calibration", "median", "native-values"})
        EXPECT_NE(sane_get_option_descriptor(h, Index(h, name))->cap & SANE_CAP_ADVANCED, 0) << name;
    for (const char* name :
         {"mode", "depth", "resolution", SANE_NAME_PREVIEW, "orientation", "exposure-wait"})
        EXPECT_EQ(sane_get_option_descriptor(h, Index(h, name))->cap & SANE_CAP_ADVANCED, 0) << name;

    // What a change of the frame must report: the front-end has to fetch both the options and the
    // parameters again.
    const SANE_Int reload = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    // The rows run in order on one handle and build on each other. The refused median of 2 still
    // reads SANE_FALSE because the row before stored that, and native-values can be turned on at
    // the end because the depth was left at 16 and the preview is off again.
    const SetCase cases[] = {
        {"depth", 8, SANE_STATUS_GOOD, 8, reload},
        {"depth", 15, SANE_STATUS_GOOD, 16, reload | SANE_INFO_INEXACT},
        {"resolution", 600, SANE_STATUS_GOOD, 1270, SANE_INFO_INEXACT},
        {"exposure-wait", 0, SANE_STATUS_GOOD, 1, SANE_INFO_INEXACT},
        {"exposure-wait", 90, SANE_STATUS_GOOD, 90, 0},
        {"median", SANE_FALSE, SANE_STATUS_GOOD, SANE_FALSE, 0},
        {"median", 2, SANE_STATUS_INVAL, SANE_FALSE, 0},
        {SANE_NAME_PREVIEW, SANE_TRUE, SANE_STATUS_GOOD, SANE_TRUE, reload},
        {SANE_NAME_PREVIEW, SANE_FALSE, SANE_STATUS_GOOD, SANE_FALSE, reload},
        {"native-values", SANE_TRUE, SANE_STATUS_GOOD, SANE_TRUE, 0},
    };
    for (const SetCase& c : cases) {
        SANE_Word value = c.value;
        // Starts at -1, so an expected 0 must have been written by the call.
        SANE_Int info = -1;
        EXPECT_EQ(SetWord(h, c.option, value, &info), c.status) << c.option << " " << c.value;
        if (c.status == SANE_STATUS_GOOD) {
            EXPECT_EQ(value, c.stored) << c.option << " " << c.value;
            EXPECT_EQ(info, c.info) << c.option << " " << c.value;
        }
        EXPECT_EQ(GetWord(h, c.option), c.stored) << c.option << " " << c.value;
    }
    // A mode sets the depth; an unknown one is refused; nothing is automatic.
    SANE_Int info = 0;
    // The lower-case spelling is accepted as an exact match: INEXACT is not among the flags. The
    // depth was 16 until here, so the 8 read next comes from the mode.
    EXPECT_EQ(SetString(h, "mode", "display", &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info, reload);
    EXPECT_EQ(GetWord(h, "depth"), 8);
    // The sensor's own values are only for a 16-bit frame.
    EXPECT_NE(sane_get_option_descriptor(h, Index(h, "native-values"))->cap & SANE_CAP_INACTIVE, 0);
    SANE_Word native = SANE_FALSE;
    // An inactive option refuses even the value that would turn it off.
    EXPECT_EQ(SetWord(h, "native-values", native), SANE_STATUS_INVAL);
    EXPECT_EQ(SetString(h, "mode", "Lineart"), SANE_STATUS_INVAL);
    EXPECT_EQ(SetString(h, "orientation", "sideways"), SANE_STATUS_INVAL);
    SANE_Word any = 0;
    EXPECT_EQ(sane_control_option(h, Index(h, "median"), SANE_ACTION_SET_AUTO, &any, nullptr),
              SANE_STATUS_INVAL);
    // The number of options can be read but not set.
    EXPECT_EQ(sane_control_option(h, 0, SANE_ACTION_SET_VALUE, &any, nullptr), SANE_STATUS_INVAL);
}

// What simple-scan does for a Photo scan: it looks for a colour name in the mode's list
// and sets the first it finds (in a buffer of the option's size), sets 300 dpi and the
// depth 8, then scans. Every set succeeds and reports the value chosen.
TEST_F(SaneApi, AFrontEndAskingForColorAt300DpiGetsTheNearestValuesAndAPicture) {
    Init({{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "50"}});
    SANE_Handle h = Open("orvane:T2");
    ASSERT_TRUE(h);
    const SANE_Int modeIndex = Index(h, SANE_NAME_SCAN_MODE);
    const SANE_Option_Descriptor* mode = sane_get_option_descriptor(h, modeIndex);
    ASSERT_TRUE(mode);
    ASSERT_EQ(mode->constraint_type, SANE_CONSTRAINT_STRING_LIST);
    bool listed = false;
    for (const SANE_String_Const* v = mode->constraint.string_list; *v; ++v)
        listed = listed || std::strcmp(*v, SANE_VALUE_SCAN_MODE_COLOR) == 0;
    ASSERT_TRUE(listed) << "no colour mode for the front-end to find";
    // Sized from the descriptor, since the backend writes the name of the mode it chose into the
    // same buffer: "Color" goes in, "Gray" comes out.
    std::vector<char> value(std::size_t(mode->size), '\0');
    std::strcpy(value.data(), SANE_VALUE_SCAN_MODE_COLOR);
    SANE_Int info = 0;
    ASSERT_EQ(sane_control_option(h, modeIndex, SANE_ACTION_SET_VALUE, value.data(), &info),
              SANE_STATUS_GOOD);
    EXPECT_STREQ(value.data(), SANE_VALUE_SCAN_MODE_GRAY);
    EXPECT_NE(info & SANE_INFO_INEXACT, 0);
    EXPECT_NE(info & SANE_INFO_RELOAD_OPTIONS, 0);
    EXPECT_EQ(GetString(h, SANE_NAME_SCAN_MODE), SANE_VALUE_SCAN_MODE_GRAY);

    SANE_Word dpi = 300;
    // The equality below also demands that no reload flag is set, whereas the mode above had to
    // ask for a reload of the options.
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, dpi, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(dpi, 1270);
    EXPECT_EQ(info, SANE_INFO_INEXACT);
    SANE_Word depth = 8;
    ASSERT_EQ(SetWord(h, SANE_NAME_BIT_DEPTH, depth, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(depth, 8);

    const Scanned scan = ScanOnce(h);
    ASSERT_EQ(scan.status, SANE_STATUS_GOOD);
    EXPECT_EQ(scan.parameters.format, SANE_FRAME_GRAY);
    EXPECT_EQ(scan.parameters.depth, 8);
    // One byte per pixel, 2,199,600 in all: the depth of 8 holds in Gray mode too.
    EXPECT_EQ(scan.bytes.size(), 1300u * 1692u);
}

// One exposure of the same simulated sensor (a fresh start each time gives the same
// image) as the sensor's values, on the full 16-bit range, as the display picture and as
// the preview.
TEST_F(SaneApi, TheGrayFrameSpansTheFullRangeAndThePreviewIsTheReducedPicture) {
    const Keys simulator = {
        {"Sensors", "1"}, {"Seed", "3"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "50"}};
    // Runs a whole session per call, from Init to Exit, so each scan is the first exposure of a
    // newly started simulator. If the open fails, the untouched status is returned and the check
    // after the four scans stops the test.
    const auto scanWith = [&](const char* modeName, bool native, bool preview) {
        Init(simulator);
        SANE_Handle h = Open("orvane:T2");
        EXPECT_TRUE(h);
        Scanned s;
        if (!h) return s;
        EXPECT_EQ(SetString(h, "mode", modeName), SANE_STATUS_GOOD);
        SANE_Word n = SANE_TRUE;
        // Set after the mode, because the option can be set only while the frame has 16 bits.
        if (native) {
            EXPECT_EQ(SetWord(h, "native-values", n), SANE_STATUS_GOOD);
        }
        SANE_Word p = preview ? SANE_TRUE : SANE_FALSE;
        EXPECT_EQ(SetWord(h, SANE_NAME_PREVIEW, p), SANE_STATUS_GOOD);
        s = ScanOnce(h);
        Close(h);
        Exit();
        return s;
    };
    const Scanned native = scanWith("Gray", true, false);
    const Scanned full = scanWith("Gray", false, false);
    const Scanned picture = scanWith("Display", false, false);
    const Scanned preview = scanWith("Gray", false, true);
    for (const Scanned* s : {&native, &full, &picture, &preview}) ASSERT_EQ(s->status, SANE_STATUS_GOOD);

    // Must hold before the loop below, which indexes both frames by the size of the native one.
    ASSERT_EQ(native.bytes.size(), full.bytes.size());
    std::vector<std::uint16_t> n(native.bytes.size() / 2);
    std::vector<std::uint16_t> f(full.bytes.size() / 2);
    // SANE delivers 16-bit samples in the machine's own byte order, so copying the bytes gives the
    // values without swapping.
    std::memcpy(n.data(), native.bytes.data(), native.bytes.size());
    std::memcpy(f.data(), full.bytes.data(), full.bytes.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
        // Maps 0..16383 onto 0..65535 with rounding: 8000 gives 8000 * 65535 / 16383 = 32001.46,
        // so 32001. Values above 16383 are held at the top and give 65535.
        const long expected = std::lround(std::min<double>(n[i], 16383) * 65535.0 / 16383.0);
        // Differences are counted, so a wrong scale yields one failure and not one per pixel.
        if (f[i] != expected) ++differ;
    }
    EXPECT_EQ(differ, 0u) << "samples not on the full range of the native ones";
    const auto [nLow, nHigh] = std::minmax_element(n.begin(), n.end());
    const auto [fLow, fHigh] = std::minmax_element(f.begin(), f.end());
    EXPECT_LE(*nHigh, 16383);
    // The scale is slightly above 4, so a brightest native value of 10000 becomes 40002, over the
    // limit of 39996; an unscaled frame would stay at 10000.
    EXPECT_GT(*fHigh, 4 * std::uint32_t(*nHigh) - 4) << "the full-range frame is as dark as the native one";
    std::printf("native values %u..%u, full range %u..%u\n", unsigned(*nLow), unsigned(*nHigh),
                unsigned(*fLow), unsigned(*fHigh));

    // The preview: each pixel the rounded mean of a 4 x 4 block of the display picture.
    const int w = picture.parameters.pixels_per_line;
    ASSERT_EQ(preview.parameters.depth, 8);
    ASSERT_EQ(preview.parameters.pixels_per_line, w / 4);
    ASSERT_EQ(preview.parameters.lines, picture.parameters.lines / 4);
    const int pw = preview.parameters.pixels_per_line;
    differ = 0;
    for (int y = 0; y < preview.parameters.lines; ++y) {
        for (int x = 0; x < pw; ++x) {
            unsigned sum = 0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    sum += picture.bytes[std::size_t(4 * y + r) * std::size_t(w) + std::size_t(4 * x + c)];
            // Adding 8 before dividing by 16 rounds halves up: a sum of 40 (mean 2.5) gives 3, a
            // sum of 39 gives 2. The largest sum, 16 * 255 = 4080, still gives 255.
            if (preview.bytes[std::size_t(y) * std::size_t(pw) + std::size_t(x)] != (sum + 8) / 16) ++differ;
        }
    }
    EXPECT_EQ(differ, 0u) << "preview pixels that are not the mean of their block";
}

} // namespace
} // namespace orvane::sane_test
