/*
 * Formats one text line per sensor event and appends it to a log file. The three writers stamp the
 * line with the link's clock and hand it to AppendLogLine, which prepares the folder, rotates,
 * opens, writes and closes on each call, so no descriptor stays open between lines. File errors
 * end in a notifier message, and the writers drop the returned result.
 */
#include "sensor/hardware_logs.h"

#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/log_rotation.h"
#include "platform/notify.h"
#include "sensor/sensor_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

std::filesystem::path HardwareLogFolder() {
    if (auto state = known_folders::AppStateFolder()) return *state / known_folders::kProtocolTraceFolder;
    return known_folders::ProgramFolder();
}

std::filesystem::path HardwareLogSubFolder() {
    if (auto state = known_folders::AppStateFolder()) return *state / known_folders::kSensorLogFolder;
    return known_folders::ProgramFolder() / known_folders::kSensorLogFolder;
}

void ReportLogFileError(const std::filesystem::path& file, int error) {
    std::string text = "An error occurred while accessing " + file.string() + ".";
    // Error 0 means no system reason is known, so the second line is left out.
    if (error != 0) text += std::string("\n") + std::strerror(error);
    GetNotifier().Show("Orvane", text, NotifyIcon::Error);
}

namespace {

// Appends `line` at the end of `file` (opened read/write, created when missing, never
// truncated). Reports a file error through the notifier and returns false. Lines are
// written in the system's code page, which is UTF-8 here; every line of these logs is
// plain ASCII anyway.
bool AppendLogLine(const std::filesystem::path& file, std::string_view line) {
    // A folder that can't be created is not reported here; the open below then fails and gives the
    // reason.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    (void)RotateLogWhenFull(file);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ReportLogFileError(file, errno);
        return false;
    }
    bool ok = ::lseek(fd, 0, SEEK_END) >= 0 && WriteAll(fd, line.data(), line.size());
    // Saved at once, because close() may overwrite errno. A close error counts only when the write
    // succeeded, so the first failure is the one shown.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) ReportLogFileError(file, err);
    return ok;
}

} // namespace

void WriteFixupLine(SensorLink& link, int position, int count, bool dark) {
    char line[160];
    std::snprintf(line, sizeof line, "%s | Pos : %d | Nb : %d | %s\r\n",
                  link.LocalTimeText("%Y-%m-%d %H:%M:%S").c_str(), position, count,
                  dark ? "InBlack" : "InWhite");
    AppendLogLine(HardwareLogSubFolder() / "BKAVRO_II.Log", line);
}

void WriteDoseErrorLine(SensorLink& link, int err, std::int32_t resultCode) {
    char line[160];
    // %8X pads with spaces to eight places: -1 prints as FFFFFFFF, 5 as seven spaces and a 5.
    std::snprintf(line, sizeof line, "%s | Err : %d | HRes : %8X\r\n",
                  link.LocalTimeText("%Y-%m-%d %H:%M:%S").c_str(), err, static_cast<unsigned>(resultCode));
    AppendLogLine(HardwareLogSubFolder() / "BKIIINSIDE.Log", line);
}

void WriteMonitoringLine(SensorLink& link, int phase, const std::array<std::uint16_t, 4>& values) {
    char line[160];
    std::snprintf(line, sizeof line, "%s;P%d;%d;%d;%d;%d\r\n", link.LocalTimeText("%m-%d %H:%M:%S").c_str(),
                  phase, int(values[0]), int(values[1]), int(values[2]), int(values[3]));
    // The line's own time stamp has no year; the file name supplies it.
    const std::string file = "VKAVRO_II_" + link.LocalTimeText("%Y") + ".Log";
    AppendLogLine(HardwareLogSubFolder() / file, line);
}

} // namespace orvane
