#include "output/reconstruction_handoff.h"

#include "config/settings_keys.h"
#include "dicom/dental_anatomy.h"
#include "imaging/point_operations.h"
#include "output/descriptor.h"
#include "output/leftovers.h"
#include "output/result_files.h"
#include "platform/process.h"

#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

ReconstructionCall MakeReconstructionCall(const fs::path& program, const fs::path& descriptor,
                                          const ResultStage& stage) {
    ReconstructionCall c;
    c.program = program;
    c.descriptor = descriptor;
    c.imagingMode = stage.imagingMode;
    c.percentile = settings::ConvertWith2p10000();
    c.showWindow = settings::ShowImagePreview();
    c.filter = settings::AcqFilter();
    c.filterLevel = settings::AcqFilterLevel();
    c.luminosity = settings::AcqLuminosity();
    c.contrast = settings::AcqContrast();
    c.gammaPercent = GammaFromSetting(settings::AcqGamma());
    c.tx = (stage.window.left + stage.window.right) / 2;
    c.ty = c.showWindow ? stage.window.top : stage.window.bottom;
    c.teeth = stage.teeth;
    return c;
}

std::string ReconstructionCommandLine(const ReconstructionCall& c) {
    std::string line = "\"" + c.program.string() + "\" " + (c.imagingMode ? "/rb" : "/rf") + " /N:\"" +
                       c.descriptor.string() + "\" " + (c.percentile ? "/P2" : "") + " " +
                       (c.showWindow ? "/PW" : "");
    line += " /F:" + std::to_string(c.filter) + " /V:" + std::to_string(c.filterLevel) +
            " /L:" + std::to_string(c.luminosity) + " /C:" + std::to_string(c.contrast) +
            " /G:" + std::to_string(c.gammaPercent) + " /Tx:" + std::to_string(c.tx) +
            " /Ty:" + std::to_string(c.ty);
    if (!c.teeth.empty()) line += " /Teeth:" + dicom::TeethText(c.teeth);
    return line;
}

std::vector<std::string> ReconstructionArguments(const ReconstructionCall& c) {
    std::vector<std::string> args{c.imagingMode ? "/rb" : "/rf", "/N:" + c.descriptor.string()};
    if (c.percentile) args.push_back("/P2");
    if (c.showWindow) args.push_back("/PW");
    args.push_back("/F:" + std::to_string(c.filter));
    args.push_back("/V:" + std::to_string(c.filterLevel));
    args.push_back("/L:" + std::to_string(c.luminosity));
    args.push_back("/C:" + std::to_string(c.contrast));
    args.push_back("/G:" + std::to_string(c.gammaPercent));
    args.push_back("/Tx:" + std::to_string(c.tx));
    args.push_back("/Ty:" + std::to_string(c.ty));
    if (!c.teeth.empty()) args.push_back("/Teeth:" + dicom::TeethText(c.teeth));
    return args;
}

bool StartReconstruction(const fs::path& workingPath, const AcquisitionRecord& record,
                         const ResultStage& stage) {
    // 1. The program beside this one.
    const fs::path program = stage.programFolder / kRebuildProgramName;
    std::error_code ec;
    if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) return false;

    // 2-4. The descriptor, File8 empty, File16 the working file.
    const fs::path descriptor = fs::path(workingPath).replace_extension(".NFOT");
    DescriptorContext context = stage.descriptor;
    context.insideThreshold = settings::AXO_K2INSIDE_THRESHOLD();
    if (!stage.imagingMode) context.filter = CurrentFilterSettings();
    const std::string text = ComposeDescriptor(record, context, "", workingPath.string(), stage.imagingMode);
    if (!WriteDescriptorFile(descriptor, text)) {
        ReportNfoError();
        return false;
    }

    // 5-7. Start it; it owns the descriptor and the working file from now on.
    const ReconstructionCall call = MakeReconstructionCall(program, descriptor, stage);
    // Shown or hidden, the program inherits our environment: without "/PW" it opens no
    // window of its own but still draws its 128-pixel preview under ours, and where no
    // display exists it chooses the offscreen platform by itself.
    const process::SpawnResult started =
        process::StartAndWaitStarted(program, ReconstructionArguments(call), kRebuildStartWaitMs);
    if (!started.started) {
        // Nobody took the acquisition over: the caller finishes it here.
        ::unlink(descriptor.c_str());
        return false;
    }
    RememberHandedOver(descriptor);
    return true;
}

} // namespace orvane
