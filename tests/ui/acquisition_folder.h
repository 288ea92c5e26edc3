#pragma once
// Acquisitions in an image folder as the result stage leaves them: an 8-bit grey bitmap
// and a descriptor (UTF-16LE INI) whose [ACQUISITION] File8 names it, with a chosen
// modification time. Published the way the programs publish: written as ".NFOT", then
// renamed to ".NFO".
#include "platform/profile.h"

#include <QImage>
#include <QSize>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orvane::testing {

// A grey bitmap of `size`: uniform `grey`, or with `gradient` a left-to-right ramp.
inline bool WriteGreyBitmap(const std::filesystem::path& file, QSize size, int grey, bool gradient = false) {
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            row[x] =
                static_cast<uchar>(gradient ? (x * 255 / std::max(1, size.width() - 1) + grey) & 0xFF : grey);
    }
    return image.save(QString::fromStdString(file.string()), "BMP");
}

// The descriptor `nfo` naming `file8` (none: without the key); the name it is published
// under is `nfo`, through `nfo` + "T".
inline bool WriteDescriptor(const std::filesystem::path& nfo,
                            const std::optional<std::filesystem::path>& file8) {
    std::filesystem::path draft = nfo;
    draft += "T";
    bool ok = profile::WriteKeys(draft, "PATIENT", {{"Name", "No patient name"}, {"ID", ""}});
    ok =
        ok && profile::WriteKeys(draft, "ACQUISITION",
                                 file8 ? profile::KeyValues{{"Exposition", "120"}, {"File8", file8->string()}}
                                       : profile::KeyValues{{"Exposition", "120"}});
    std::error_code ec;
    std::filesystem::rename(draft, nfo, ec);
    return ok && !ec;
}

// Sets the modification time of `file` to `secondsAgo` seconds before now.
inline void SetModified(const std::filesystem::path& file, int secondsAgo) {
    std::error_code ec;
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo), ec);
}

// <folder>/<base>.bmp and <folder>/<base><extension>, the descriptor `secondsAgo` old.
inline std::filesystem::path AddAcquisition(const std::filesystem::path& folder, const std::string& base,
                                            QSize size, int grey, int secondsAgo,
                                            const std::string& extension = ".NFO") {
    const std::filesystem::path bitmap = folder / (base + ".bmp");
    const std::filesystem::path nfo = folder / (base + extension);
    WriteGreyBitmap(bitmap, size, grey);
    WriteDescriptor(nfo, bitmap);
    SetModified(nfo, secondsAgo);
    return nfo;
}

} // namespace orvane::testing
