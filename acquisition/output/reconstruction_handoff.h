#pragma once
// The hand-off of a finished read to the reconstruction program OrvaneRbld: the
// descriptor is written as "<working name>.NFOT" and the program is started beside
// this one with the descriptor's path and the display settings.
#include "dicom/study_placement.h"
#include "output/acquisition_record.h"
#include "output/result_stage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kRebuildProgramName = "OrvaneRbld";
// How long the start of OrvaneRbld is waited for.
inline constexpr std::uint32_t kRebuildStartWaitMs = 1000;

// The values of one command line.
struct ReconstructionCall {
    std::filesystem::path program;
    std::filesystem::path descriptor; // ends ".NFOT"
    bool imagingMode = false;         // "/rb", else "/rf"
    bool percentile = false;          // "/P2"
    bool showWindow = false;          // "/PW"
    int filter = 0;                   // /F:
    int filterLevel = 0;              // /V:
    int luminosity = 0;               // /L:
    int contrast = 0;                 // /C:
    int gammaPercent = 100;           // /G:
    int tx = 0;                       // /Tx:
    int ty = 0;                       // /Ty:
    std::vector<int> teeth;           // /Teeth: when the teeth imaged are named
    // /Study:, /Series:, /Instance:, /StudyID:, /StudyTime: the visit's study the DICOM
    // copy goes in, when it is made.
    std::optional<dicom::StudyPlacement> study;
    bool simulated = false; // /Sim: the image comes from the sensor simulator (or demo mode)
};

// The call for this hand-off, with the settings read now.
ReconstructionCall MakeReconstructionCall(const std::filesystem::path& program,
                                          const std::filesystem::path& descriptor, const ResultStage& stage);

// The command line as text:
// "\"%s\" %s /N:\"%s\" %s %s /F:%d /V:%d /L:%d /C:%d /G:%d /Tx:%d /Ty:%d"
std::string ReconstructionCommandLine(const ReconstructionCall& call);

// The same as the argument vector the program receives (after its own path): the
// quotes are gone and empty switches are left out.
std::vector<std::string> ReconstructionArguments(const ReconstructionCall& call);

// True when OrvaneRbld is there beside this program (stage.programFolder) to be started.
bool RebuildProgramPresent(const ResultStage& stage);

// Writes the descriptor and starts OrvaneRbld. True when it took over. False when it is
// missing beside this program, the descriptor cannot be written ("NFO file Error !"),
// or it could not be started (the descriptor is removed again): the caller then
// finishes in-process. "Hidden" (no "/PW") starts it on the offscreen platform.
//
// With `samples` (record.width x height), `workingPath` is a name just taken (an empty
// file) that is filled only once the descriptor naming it is there, so that no stop
// ever leaves a complete working file that no descriptor names; on a false answer it is
// removed again (before the descriptor). Without, the working file is already complete
// and stays.
bool StartReconstruction(const std::filesystem::path& workingPath, const AcquisitionRecord& record,
                         const ResultStage& stage, const std::uint16_t* samples = nullptr);

} // namespace orvane
