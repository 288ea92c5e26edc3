#include "output/reconstruction_handoff.h"

#include "config/settings_keys.h"
#include "dicom/dental_anatomy.h"
#include "imaging/point_operations.h"
#include "output/descriptor.h"
#include "output/leftovers.h"
#include "output/pending_descriptor.h"
#include "output/result_files.h"
#include "platform/process.h"
#include "platform/replace_file.h"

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
    c.study = stage.study;
    c.simulated = stage.simulated;
    return c;
}

namespace {

// The DICOM switches after the display ones, as arguments.
std::vector<std::string> DicomArguments(const ReconstructionCall& c) {
    std::vector<std::string> args;
    if (!c.teeth.empty()) args.push_back("/Teeth:" + dicom::TeethText(c.teeth));
    if (c.study) {
        args.push_back("/Study:" + c.study->studyUid);
        args.push_back("/Series:" + c.study->seriesUid);
        args.push_back("/Instance:" + std::to_string(c.study->instanceNumber));
        args.push_back("/StudyID:" + c.study->studyId);
        args.push_back("/StudyTime:" + c.study->studyTime);
    }
    if (c.simulated) args.push_back("/Sim");
    return args;
}

} // namespace

std::string ReconstructionCommandLine(const ReconstructionCall& c) {
    std::string line = "\"" + c.program.string() + "\" " + (c.imagingMode ? "/rb" : "/rf") + " /N:\"" +
                       c.descriptor.string() + "\" " + (c.percentile ? "/P2" : "") + " " +
                       (c.showWindow ? "/PW" : "");
    line += " /F:" + std::to_string(c.filter) + " /V:" + std::to_string(c.filterLevel) +
            " /L:" + std::to_string(c.luminosity) + " /C:" + std::to_string(c.contrast) +
            " /G:" + std::to_string(c.gammaPercent) + " /Tx:" + std::to_string(c.tx) +
            " /Ty:" + std::to_string(c.ty);
    // Every DICOM value is digits, dots and commas: none needs quotes.
    for (const std::string& arg : DicomArguments(c)) line += " " + arg;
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
    for (std::string& arg : DicomArguments(c)) args.push_back(std::move(arg));
    return args;
}

bool RebuildProgramPresent(const ResultStage& stage) {
    const fs::path program = stage.programFolder / kRebuildProgramName;
    std::error_code ec;
    return fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

bool StartReconstruction(const fs::path& workingPath, const AcquisitionRecord& record,
                         const ResultStage& stage, const std::uint16_t* samples) {
    // A working name taken for this hand-off goes again when nobody takes it over.
    const bool fill = samples != nullptr && workingPath.filename() != kLastRawName;
    const auto dropWorking = [&] {
        if (fill) ::unlink(workingPath.c_str());
    };
    // 1. The program beside this one.
    if (!RebuildProgramPresent(stage)) {
        dropWorking();
        return false;
    }
    const fs::path program = stage.programFolder / kRebuildProgramName;

    // 2-4. The descriptor, File8 empty, File16 the working file; it is there (whole, and
    // locked until the program is started) before the working file holds anything.
    const fs::path descriptor = fs::path(workingPath).replace_extension(".NFOT");
    DescriptorContext context = stage.descriptor;
    context.insideThreshold = settings::AXO_K2INSIDE_THRESHOLD();
    if (!stage.imagingMode) context.filter = CurrentFilterSettings();
    const std::string text = ComposeDescriptor(record, context, "", workingPath.string(), stage.imagingMode);
    std::optional<PendingDescriptor> pending = PendingDescriptor::Write(descriptor, text);
    if (!pending) {
        ReportNfoError();
        dropWorking();
        return false;
    }
    stage.Passed(ResultStep::HandoffDescriptorWritten);

    // The samples, in one step: the working file is the empty one or the complete one.
    if (fill) {
        const std::size_t bytes =
            static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height) * 2;
        ReplaceOptions durable;
        durable.sync = true;
        if (record.width <= 0 || record.height <= 0 ||
            ReplaceFileWith(workingPath, samples, bytes, durable) != ReplaceFailure::None) {
            dropWorking();
            pending->Remove();
            return false;
        }
        stage.Passed(ResultStep::WorkingFileWritten);
    }
    // The program locks the descriptor itself.
    pending->Release();

    // 5-7. Start it; it owns the descriptor and the working file from now on.
    const ReconstructionCall call = MakeReconstructionCall(program, descriptor, stage);
    // Shown or hidden, the program inherits our environment: without "/PW" it opens no
    // window of its own but still draws its 128-pixel preview under ours, and where no
    // display exists it chooses the offscreen platform by itself.
    const process::SpawnResult started =
        process::StartAndWaitStarted(program, ReconstructionArguments(call), kRebuildStartWaitMs);
    if (!started.started) {
        // Nobody took the acquisition over: the caller finishes it here. The working file
        // goes before the descriptor that names it.
        if (fill) {
            dropWorking();
            stage.Passed(ResultStep::WorkingFileRemoved);
        }
        pending->Remove();
        return false;
    }
    RememberHandedOver(descriptor);
    stage.Passed(ResultStep::ReconstructionStarted);
    return true;
}

} // namespace orvane
