// The protocol trace file and the three service logs.
#include "link_fixture.h"

#include <sys/stat.h>

namespace orvane::test {
namespace {

class LogsTest : public LinkTest {};

// With LogInfo off, text still reaches the shared buffer, so the flush has to discard it.
// Otherwise the buffer would grow, or old lines would turn up once logging is switched on.
TEST_F(LogsTest, LogInfoOffWritesNothingAndEmptiesTheBuffer) {
    GetCallTrace().SetLogInfo(false);
    Trace("\r\nsomething");
    FlushTrace();
    EXPECT_EQ(GetCallTrace().Text(), "");
    EXPECT_FALSE(std::filesystem::exists(CallTrace::LogPath()));
}

TEST_F(LogsTest, FirstFlushStartsTheTimerThenTimesEachFlush) {
    CallTrace trace; // a fresh one, as at program start
    trace.SetLogInfo(true);
    // White space at both ends of the buffer is dropped on the way to the file: "first line" lands
    // straight after "Timer start", and the CR LF in front comes from the flush itself.
    trace.Append("  \r\nfirst line \r\n");
    trace.Flush();
    EXPECT_EQ(testing::ReadFileBytes(CallTrace::LogPath()), "\r\nTimer startfirst line");
    trace.Flush(); // empty buffer: nothing written
    trace.AppendF("\r\nvalue %02X", 0xAB);
    trace.Flush();
    const std::string text = testing::ReadFileBytes(CallTrace::LogPath());
    // The elapsed time differs from run to run, so just the text up to "dT : " is compared
    // literally. MaskTiming then turns both openings, "Timer start" and the measured time, into
    // "|".
    EXPECT_EQ(text.rfind("\r\nTimer startfirst line\r\ndT : ", 0), 0u) << text;
    EXPECT_EQ(MaskTiming(text), "|first line|value AB") << text;
    EXPECT_EQ(trace.Text(), "");
}

TEST_F(LogsTest, TraceFileOfOneMebibyteRestartsWithItsLast64KiB) {
    const auto path = CallTrace::LogPath();
    std::filesystem::create_directories(path.parent_path());
    // This is exactly 1024 * 1024 bytes, the size at which the file restarts. The 26-letter
    // pattern shows where the kept part begins: index 1048576 - 65536 = 983040, which is a 'g'.
    std::string big(1048576, 'a');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    {
        std::ofstream out(path, std::ios::binary);
        out << big;
    }
    CallTrace trace;
    trace.SetLogInfo(true);
    trace.Append("tail");
    trace.Flush();
    const std::string text = testing::ReadFileBytes(path);
    EXPECT_EQ(text, big.substr(big.size() - 65536) + "\r\nTimer starttail");

    // Just under the cap the file only grows.
    std::ofstream(path, std::ios::binary) << big.substr(1);
    trace.Append("more");
    trace.Flush();
    EXPECT_EQ(std::filesystem::file_size(path),
              1048575u + testing::ReadFileBytes(path).substr(1048575).size());
    // The shortened pattern starts at 'b'. A file cut down to its last 65536 bytes would start at
    // 'g'.
    EXPECT_EQ(testing::ReadFileBytes(path).substr(0, 10), big.substr(1, 10));
}

TEST_F(LogsTest, FileErrorIsReportedAndKeepsTheBuffer) {
    // The state folder is a plain file: nothing can be created below it.
    std::ofstream(home_.Dir() / "blocker") << "x";
    ::setenv("XDG_STATE_HOME", (home_.Dir() / "blocker").c_str(), 1);
    CallTrace trace;
    trace.SetLogInfo(true);
    trace.Append("kept");
    trace.Flush();
    EXPECT_EQ(trace.Text(), "kept");
    ASSERT_EQ(notifier_.texts.size(), 1u);
    EXPECT_NE(notifier_.texts[0].find("KAVRO_II.Log"), std::string::npos);

    WriteFixupLine(link_, 1, 2, false);
    EXPECT_EQ(notifier_.texts.size(), 2u) << "the line is lost, the program goes on";

    ::setenv("XDG_STATE_HOME", home_.State().c_str(), 1);
    // The retry with the folder restored still writes "Timer start": the failed flush must neither
    // use up the first-flush state nor lose the text.
    trace.Flush();
    EXPECT_EQ(testing::ReadFileBytes(CallTrace::LogPath()), "\r\nTimer startkept");
}

TEST_F(LogsTest, FixupLinesAppend) {
    WriteFixupLine(link_, 500, 3, false);
    WriteFixupLine(link_, -1, 2, true);
    EXPECT_EQ(testing::ReadFileBytes(home_.SensorLogs() / "BKAVRO_II.Log"),
              "2024-05-06 07:08:09 | Pos : 500 | Nb : 3 | InWhite\r\n"
              "2024-05-06 07:08:09 | Pos : -1 | Nb : 2 | InBlack\r\n");
}

TEST_F(LogsTest, DoseErrorLine) {
    // 1711 is 6AF in hexadecimal, padded with blanks to eight places.
    WriteDoseErrorLine(link_, 6, 1711);
    EXPECT_EQ(testing::ReadFileBytes(home_.SensorLogs() / "BKIIINSIDE.Log"),
              "2024-05-06 07:08:09 | Err : 6 | HRes :      6AF\r\n");
}

TEST_F(LogsTest, MonitoringLogOfANewYearGoesToANewFile) {
    WriteMonitoringLine(link_, 10, {3300, 5020, 65535, 0});
    // The year for the file name and the stamp for the line are asked of the clock separately, so
    // the fake has to answer both formats.
    clock_.timeText = [](const char* f) {
        return std::string(f) == "%Y" ? std::string("2025") : std::string("01-01 00:00:01");
    };
    WriteMonitoringLine(link_, 21, {1, 2, 3, 4});
    EXPECT_EQ(testing::ReadFileBytes(home_.SensorLogs() / "VKAVRO_II_2024.Log"),
              "05-06 07:08:09;P10;3300;5020;65535;0\r\n");
    EXPECT_EQ(testing::ReadFileBytes(home_.SensorLogs() / "VKAVRO_II_2025.Log"),
              "01-01 00:00:01;P21;1;2;3;4\r\n");
}

TEST_F(LogsTest, LocalFolderFallsBackToTheProgramFolder) {
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(HardwareLogFolder(), known_folders::ProgramFolder());
}

} // namespace
} // namespace orvane::test
