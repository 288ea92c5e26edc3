#pragma once
// Where a sensor's calibration file lives and how it gets there: the folder
// $XDG_CACHE_HOME/Orvane/calibration (it can always be fetched again; else the
// program's own folder), the file named after
// the sensor, the archive downloaded from the sensor in blocks, unpacked by the
// extractor UnRAR (beside the program).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class SensorLink;

class RawImage;

// $XDG_CACHE_HOME (else ~/.cache) + "Orvane/calibration", else the program folder.
std::filesystem::path CalibrationFolder();

// A sensor name usable as a file name: not empty, no path separators, quotes, wildcards,
// drive colons or control characters.
bool IsUsableSensorName(std::string_view name);

// Downloads the sensor's calibration archive (command::CalibrationBlock, blocks of `blockSize` bytes)
// into `archive`, logging the monitoring values before (phase 20) and after (21). The
// blocks go to "<archive>.part", which becomes the archive only when complete. Returns
// whether the archive was written.
bool DownloadCalibrationArchive(SensorLink& link, int slot, std::uint16_t blockSize,
                                const std::filesystem::path& archive);

// Runs the extractor UnRAR of `extractorFolder` on `archive` into `folder` ("e", "-y",
// archive, "*.*", folder + "/") and waits for it. False (with the message) when it could
// not be started.
bool RunExtractor(const std::filesystem::path& extractorFolder, const std::filesystem::path& archive,
                  const std::filesystem::path& folder);

// The ".FFC" file of `folder` (extension in any case) with the latest creation time
// (birth time where the file system keeps it, else the modification time); ties keep
// the first found. `error` receives the system error of a failed search.
std::optional<std::filesystem::path> NewestCalibrationFile(const std::filesystem::path& folder, int& error);

// The calibration step of the image read: finds (downloading and unpacking when needed)
// the slot's calibration file and corrects `image` with it, unpacking with the extractor
// of `extractorFolder` (the program folder in the program). Every failure leaves the
// image as it is. Returns whether the image was corrected.
bool ApplySensorCalibration(SensorLink& link, RawImage& image, int slot, bool adjust,
                            const std::filesystem::path& extractorFolder);

} // namespace orvane
