#pragma once
// The result files of an acquisition in the image folder:
//   "LASTACQKII.RAW"  the 16-bit samples of the last acquisition (no header)
//   "LASTACQKII.OSC"  its photodiode trace, one decimal line per sample
//   LASnnnn.TMP       the working copy of the samples, handed to OrvaneRbld
//   name.bmp / name.RAW (.raw) / name.NFO   the bitmap, raw file and descriptor
// A file that cannot be created raises FileError naming it; files already written stay.
//
// The writes are ordered so that a stop at any moment (a kill, a power cut) never leaves
// a complete exposure that no descriptor names: the descriptor ".NFOT" comes first and
// becomes ".NFO" only once the files it names are complete; each file appears whole or
// not at all. The next start finishes or tidies what is left (output/leftovers.h). The
// steps are told to ResultStage::checkpoint as they are done.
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
// then the hand-off to OrvaneRbld (a working file, filled once its descriptor is
// written) or, in demo mode, without OrvaneRbld or when it cannot start, the in-process
// finishing from the samples in memory. The energy and integration time are taken out
// of the image header (and cleared there).
void FinishAcquisition(RawImage& image, int slot, const ResultStage& stage);

// Makes the bitmap (with the sensor mark), the ".RAW" file and the descriptor in the
// acquisition program itself: the working file read, the finishing chain
// (imaging/finishing_chain.h), the preview, then the descriptor as ".NFOT", the bitmap,
// the raw file (the samples; the working file's name is removed) and the publication.
// True when the descriptor was published. A working file that is a symbolic link or has
// further names (a planted link to another acquisition's file) is not read: one line in
// the application log, nothing made, false.
bool FinishInProcess(const std::filesystem::path& workingPath, const AcquisitionRecord& record,
                     const ResultStage& stage);
// The same with the samples already in memory (record.width x height); `workingPath`
// (may be empty) is only the name to remove once the raw file holds them.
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
