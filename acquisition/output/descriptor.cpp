/*
 * Builds the descriptor of an acquisition as sectioned key=value text with CRLF line ends and puts
 * it on disk in two stages. ComposeDescriptor makes the text, and WriteDescriptorFile encodes it
 * as UTF-16 and syncs it under a temporary name. PublishDescriptor then renames that file to its
 * final name, so it must be called only after the write has succeeded. A reader watching for the
 * final name thus finds a complete file.
 */
#include "output/descriptor.h"
#include "platform/file_io.h"
#include "platform/sync_folder.h"

#include <QString>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

// printf into a std::string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length without the terminator, even when the text was cut. So 255
    // characters still fit in `small`, while 256 take the second pass below.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// A value on one line: control characters (line ends above all) become blanks.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast keeps UTF-8 bytes from 0x80 up out of the test where char is signed. Blanking
        // line ends stops a value from starting a key or section of its own; CRLF becomes two
        // blanks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

} // namespace

std::string ComposeDescriptor(const AcquisitionRecord& record, const DescriptorContext& context,
                              const std::string& file8, const std::string& file16, bool neutralFilter) {
    std::string text;
    const std::string patientName = context.patientName.empty() ? "No patient name" : context.patientName;
    const std::string doctorName = context.doctorName.empty() ? "No doctor name" : context.doctorName;
    text += "[PATIENT]\r\nName=" + OneLine(patientName) + "\r\nID=" + OneLine(context.patientId) + "\r\n";
    text += "[DOCTOR]\r\nName=" + OneLine(doctorName) + "\r\n";

    std::string serial = Format("%lu", static_cast<unsigned long>(record.serial));
    // Pattern mode needs an even number of digits: 12345 is written as 012345.
    if (context.patternMode && serial.size() % 2 == 1) serial.insert(0, "0");
    text += Format("[SENSOR]\r\nType=KAVRO2\r\nSize=%c\r\nSerial=", context.sizeLetter) + serial + "\r\n";

    const InsideRecord& d = record.dose;
    // The dose sections are written only for a serial that IsInsideSerial accepts and a nonzero
    // TimeDone; a zero TimeDone on such a sensor gives "inside=error".
    if (!IsInsideSerial(record.serial)) {
        text += "inside=no\r\n";
    } else if (d.TimeDone == 0) {
        text += "inside=error\r\n";
    } else {
        text += "inside=yes\r\n";
        text += Format("[INSIDE_SETTINGS]\r\nkV=%d\r\nmA=%d\r\nTimeSet=%d\r\nThresholD=%d\r\nCone=%d\r\n",
                       d.kV, d.mA, d.TimeSet, context.insideThreshold, d.Cone);
        // Energy is the image's value from the record, the same one written under [ACQUISITION];
        // the other values here come from the dose record.
        text += Format(
            "[INSIDE_MEASURED]\r\nTimeDone=%d\r\nDAP=%d\r\nAirDose=%d\r\nEnergy=%d\r\nCutMethod=%d\r\n"
            "Status=%d\r\nSpare_1=%d\r\n",
            d.TimeDone, d.DAP, d.AirDose, static_cast<int>(record.energy), d.CutMethod, d.Status, d.Spare_1);
    }

    if (neutralFilter) {
        text += "[FILTER]\r\nGamma=1.00\r\nLuminosity=0\r\nContrast=0\r\nFilter=0\r\nFilterLevel=0\r\n";
    } else {
        const FilterSettings& f = context.filter;
        // The percentage is split into whole and two-digit remainder: 125 gives 1.25 and 105 gives
        // 1.05.
        text += Format(
            "[FILTER]\r\nGamma=%01d.%.2d\r\nLuminosity=%d\r\nContrast=%d\r\nFilter=%d\r\nFilterLevel=%d\r\n",
            f.gammaPercent / 100, f.gammaPercent % 100, f.luminosity, f.contrast, f.filter, f.filterLevel);
    }

    // The bounds keep the loop inside the trace array. Outside them only the Oscillo line is left
    // out; the section header is still written, because the keys that follow belong to it.
    if (record.traceLength >= 1 && record.traceLength <= kMaxTraceBytes) {
        text += "[ACQUISITION]\r\nOscillo=";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < record.traceLength; ++i) {
            const std::uint8_t b = record.trace[static_cast<std::size_t>(i)];
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        text += "\r\n";
    } else {
        text += "[ACQUISITION]\r\n";
    }
    text += Format("Exposition=%d\r\nEnergy=%d\r\nSMS=%d\r\nCode=%d\r\nWidth=%d\r\nHeight=%d\r\n",
                   static_cast<int>(record.integrationTime), static_cast<int>(record.energy),
                   context.stateFlags, context.acqState, record.width, record.height);
    text += "File8=" + OneLine(file8) + "\r\nFile16=" + OneLine(file16) + "\r\n";
    text += "Resolution=High\r\nPixelWidth=20\r\nPixelHeight=20\r\n";
    return text;
}

std::string EncodeDescriptor(const std::string& text) {
    const std::u16string wide =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
    std::string bytes;
    bytes.reserve(2 + wide.size() * 2);
    // The byte order mark FF FE announces little-endian UTF-16. Each unit follows low byte first
    // whatever the host's order, so U+00E9 becomes E9 00.
    bytes += '\xFF';
    bytes += '\xFE';
    for (const char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

bool WriteDescriptorFile(const std::filesystem::path& file, const std::string& text) {
    const std::string bytes = EncodeDescriptor(text);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // Synced before the file can be renamed, so that the final name does not end up on a file
    // whose contents never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; the other way round, the
    // descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(file.c_str());
    return ok;
}

// The final name is the temporary one without its last character: "scan.nfot" becomes "scan.nfo".
// Both are in the same folder, so the rename is a single step that replaces an existing target.
bool PublishDescriptor(const std::filesystem::path& nfot) {
    std::string target = nfot.string();
    if (target.empty()) return false;
    target.pop_back();
    if (::rename(nfot.c_str(), target.c_str()) != 0) return false;
    // Make the new name durable before anyone is told the acquisition is complete.
    SyncFolderOf(nfot);
    return true;
}

// Replaces only the last extension, or adds one where there is none; the given path is left
// unchanged.
std::filesystem::path WithExtension(const std::filesystem::path& path, const char* extension) {
    std::filesystem::path out = path;
    out.replace_extension(extension);
    return out;
}

} // namespace orvane
