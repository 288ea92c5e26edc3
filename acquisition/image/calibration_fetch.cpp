/*
 * Makes sure the calibration file of the connected sensor is on disk and hands it to the
 * correction. The sensor's information text gives the name, and the name gives two paths in the
 * calibration folder. A file already there is used as it is; otherwise the archive is read from
 * the sensor in blocks if it is missing too, then unpacked, and the newest .FFC file is renamed to
 * the expected name. The folder thus acts as a cache between reads, and the steps pass their
 * results on through it.
 */
#include "image/calibration_fetch.h"

#include "image/calibration_file.h"
#include "image/raw_image.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "sensor/hardware_logs.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxArchiveBytes = 256ULL * 1024 * 1024;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// UnRAR takes an argument with a trailing slash as the destination folder, not as a file to
// extract.
std::string WithSlash(const fs::path& folder) {
    std::string s = folder.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Creation time of a file: statx birth time where available, else the modification time.
std::int64_t CreationTimeNs(const fs::path& file) {
#if defined(STATX_BTIME)
    struct statx sx {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // The mask tells whether the file system delivered a birth time; if not, the modification
        // time from the same call serves.
        if (sx.stx_mask & STATX_BTIME)
            return std::int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
        return std::int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    }
#endif
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Only the last extension counts, so "A.FFC.RAR" gives ".RAR" and the archive is not taken for a
// calibration file.
bool HasFfcExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".FFC";
}

} // namespace

fs::path CalibrationFolder() {
    if (auto cache = known_folders::AppCacheFolder()) return *cache / known_folders::kCalibrationFolder;
    return known_folders::ProgramFolder();
}

bool IsUsableSensorName(std::string_view name) {
    if (name.empty()) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // This test has to precede strchr, which would find a zero byte at the end of its list.
        // Bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7F) return false;
        if (std::strchr("/\\\"*?<>|:", ch) != nullptr) return false;
    }
    return name != "." && name != "..";
}

bool DownloadCalibrationArchive(SensorLink& link, int slot, std::uint16_t blockSize,
                                const fs::path& archive) {
    LogMonitoringValues(link, slot, monitoring_phase::BeforeCalibration);
    bool written = false;
    std::vector<std::uint8_t> block(blockSize, 0);
    std::uint16_t status = 0;
    const auto value = static_cast<std::int16_t>(blockSize);
    // The size test stands first: a block size out of range sends no request, and the total and
    // block count are taken only from an answer that came back Ok with the right magic.
    if (blockSize >= kCalibrationHeaderBytes && blockSize <= kMaxDataStageBytes &&
        KAVRO_II_Params(link, command::CalibrationBlock, value, 0, block, status, slot) == result::Ok &&
        Le32(block.data()) == kCalibrationArchiveMagic) {
        const std::uint64_t total = Le32(block.data() + 4);
        // Both are widened to 64 bits so that the product with the block size cannot overflow.
        // With blocks of 1024 bytes, a total of 2500 needs exactly 3: 2 hold only 2048, and with 4
        // the first 3 would already hold it all.
        const std::uint64_t blocks = Le32(block.data() + 8);
        // The header must describe the blocks that follow: n blocks of L bytes hold the archive.
        const bool consistent = total <= kMaxArchiveBytes && blocks * blockSize >= total &&
                                (blocks == 0 ? total == 0 : (blocks - 1) * blockSize < total);
        const fs::path part = archive.string() + ".part";
        FILE* out = consistent ? std::fopen(part.c_str(), "wb") : nullptr;
        if (consistent && !out) {
            GetNotifier().Show("ERROR", "Could not create FFC RAR file", NotifyIcon::Error);
        } else if (out) {
            bool ok = true;
            // Block 0 was the header, so the archive's data starts at block 1.
            for (std::uint64_t j = 1; j <= blocks && ok; ++j) {
                std::fill(block.begin(), block.end(), 0);
                ok = KAVRO_II_Params(link, command::CalibrationBlock, value, static_cast<std::uint32_t>(j),
                                     block, status, slot) == result::Ok &&
                     std::fwrite(block.data(), 1, block.size(), out) == block.size();
            }
            // Each call stands before "&& ok" so that it runs after a failure too and the file
            // gets closed. The flush must come before the cut: the last block was written whole,
            // so 3 blocks of 1024 go back from 3072 to 2500 bytes.
            ok = std::fflush(out) == 0 && ok;
            ok = ::ftruncate(::fileno(out), static_cast<off_t>(total)) == 0 && ok;
            ok = std::fclose(out) == 0 && ok;
            std::error_code ec;
            if (ok) fs::rename(part, archive, ec);
            if (!ok || ec) fs::remove(part, ec);
            written = ok && !ec;
        }
    }
    LogMonitoringValues(link, slot, monitoring_phase::AfterCalibration);
    return written;
}

bool RunExtractor(const fs::path& extractorFolder, const fs::path& archive, const fs::path& folder) {
    const fs::path program = extractorFolder / "UnRAR";
    // Command "e" unpacks without the archive's folders, so the files land where the later search
    // looks, which does not descend; "-y" answers the questions that would otherwise hold up the
    // wait.
    const std::vector<std::string> args = {"e", "-y", archive.string(), "*.*", WithSlash(folder)};
    // Its progress lines would land in our standard output (an image stream there, for
    // a scanning front end): they go nowhere.
    process::StartOptions options;
    options.discardOutput = true;
    const process::SpawnResult r = process::Run(program, args, process::Wait::ForExit, options);
    if (!r.started) {
        // Appended piecewise (GCC 12 at -O2/-O3 warns falsely on "literal" + std::string&&).
        std::string commandLine = "\"";
        commandLine += program.string();
        commandLine += "\" e -y \"";
        commandLine += archive.string();
        commandLine += "\" *.* \"";
        commandLine += WithSlash(folder);
        commandLine += "\"";
        char text[64];
        std::snprintf(text, sizeof text, "Uncompressing process fail : %d.\r\n", r.error);
        GetNotifier().Show("Info", text + commandLine, NotifyIcon::Information);
        return false;
    }
    return true;
}

std::optional<fs::path> NewestCalibrationFile(const fs::path& folder, int& error) {
    error = 0;
    std::optional<fs::path> best;
    std::int64_t bestTime = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An error while stepping ends the loop but keeps the best file so far, so a result and a
    // nonzero error can come back together.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        std::error_code fileEc;
        if (!HasFfcExtension(p) || !it->is_regular_file(fileEc)) continue;
        const std::int64_t t = CreationTimeNs(p);
        if (!best || t > bestTime) {
            best = p;
            bestTime = t;
        }
    }
    if (ec)
        error = ec.value();
    else if (!best)
        error = ENOENT;
    return best;
}

bool ApplySensorCalibration(SensorLink& link, RawImage& image, int slot, bool adjust,
                            const fs::path& extractorFolder) {
    const fs::path folder = CalibrationFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);

    // The sensor name: field 0 of the information text.
    std::uint16_t length = 0;
    if (ReadInfoLength(link, slot, length) != result::Ok || length == 0 || length > kMaxDataStageBytes)
        return false;
    // One byte more than the sensor may fill, so the text ends in zero even at full length.
    std::vector<std::uint8_t> text(std::size_t(length) + 1, 0);
    std::uint16_t status = 0;
    if (KAVRO_II_Params(link, command::InfoText, static_cast<std::int16_t>(length), 0,
                        std::span(text).first(length), status, slot) != result::Ok)
        return false;
    const std::string info(reinterpret_cast<const char*>(text.data()));
    const std::string name(InfoField0(info));
    if (!IsUsableSensorName(name)) return false;

    const fs::path file = folder / (name + ".FFC");
    const fs::path archive = folder / (name + ".FFC.RAR");
    if (!fs::exists(file, ec)) {
        // The length of the information text also serves as the block size. An archive left by an
        // earlier read is unpacked without a new download.
        if (!fs::exists(archive, ec)) DownloadCalibrationArchive(link, slot, length, archive);
        if (fs::exists(archive, ec) && RunExtractor(extractorFolder, archive, folder)) {
            int error = 0;
            const std::optional<fs::path> newest = NewestCalibrationFile(folder, error);
            char message[64];
            if (!newest) {
                std::snprintf(message, sizeof message, "Unable to retrieve ffc file : %d.\r\n", error);
                GetNotifier().Show("Info", message, NotifyIcon::Information);
            } else {
                if (error != 0) {
                    std::snprintf(message, sizeof message, "Unable to analyze all ffc file : %d.\r\n", error);
                    GetNotifier().Show("Info", message, NotifyIcon::Information);
                }
                if (*newest != file) fs::rename(*newest, file, ec);
            }
        }
    }
    // Also reached when fetching failed; opening the missing file then fails, which shows the
    // message and returns false.
    return CorrectWithCalibrationFile(image, file, adjust);
}

} // namespace orvane
