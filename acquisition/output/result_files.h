#pragma once
// The result files of an acquisition in the image folder:
//   "LASTACQKII.RAW"  the 16-bit samples of the last acquisition (no header)
//   "LASTACQKII.OSC"  its photodiode trace, one decimal line per sample
//   LASnnnn.TMP       the working copy of the samples, handed to OrvaneRbld
//   name.bmp / name.RAW (.raw) / name.NFO   the bitmap, raw file and descriptor
// A file that cannot be created raises FileError naming it; files already written stay.
#include "image/raw_image.h"
#include "output/acquisition_record.h"
#include "output/result_stage.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

inline constexpr const char* kLastRawName = "LASTACQKII.RAW";
inline constexpr const char* kLastTraceName = "LASTACQKII.OSC";
inline constexpr const char* kNfoErrorText = "NFO file Error !";

// Everything after a successful read: the last raw and trace files, the dose report,
// the working file, then the hand-off to OrvaneRbld or the in-process finishing. The
// energy and integration time are taken out of the image header (and cleared there).
void FinishAcquisition(RawImage& image, int slot, const ResultStage& stage);

// Makes the bitmap (with the sensor mark), the ".RAW" file and the descriptor in the
// acquisition program itself: the working file read, the finishing chain
// (imaging/finishing_chain.h), the preview, the bitmap, the raw file, the descriptor.
// True when the descriptor was published.
bool FinishInProcess(const std::filesystem::path& workingPath, const AcquisitionRecord& record,
                     const ResultStage& stage);
// The same with the working file's samples already in memory (record.width x height).
bool FinishInProcess(const std::filesystem::path& workingPath, const std::uint16_t* samples,
                     const AcquisitionRecord& record, const ResultStage& stage);

// "NFO file Error !" with the error icon, then the error beep.
void ReportNfoError();

// The lines of "LASTACQKII.OSC": one "%d" line per sample, CR LF ends.
std::string TraceText(const std::uint8_t* samples, int count);

// The filter settings as the settings file holds them now.
FilterSettings CurrentFilterSettings();

// The in-process bitmap name before numbering: folder + "<id>_LastBmpKVR2.bmp" or
// "LastBmpKVR2.bmp".
std::filesystem::path InProcessBitmapBase(const std::filesystem::path& folder, const std::string& patientId);

// A working file name in the folder whose result names (.NFOT, .NFO, .bmp, .raw,
// .RAW) are all free, so that no earlier acquisition can be overwritten; none when no
// such name can be had.
std::optional<std::filesystem::path> CreateWorkingName(const std::filesystem::path& folder);

} // namespace orvane
