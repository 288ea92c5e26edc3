// Orvane's start-up with a resident run, for the instance tests (never installed): with
// no acquisition of its own, the instance serves the instance channel until a later
// start closes it, writing one line on stderr for every command line it takes. It runs
// as the built Orvane beside it (its language file, settings and instance channel).
#include "config/parameters.h"
#include "platform/known_folders.h"
#include "program/command_line.h"
#include "program/startup.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <string>

namespace {

std::string RecordSummary(const orvane::CMAParameters& record) {
    return "patient=" + record.PatientName + " doctor=" + record.DoctorName + " id=" + record.PatientId +
           " imaging=" + std::to_string(record.ImagingMode) + " twain=" + std::to_string(record.TwainMode) +
           " vet=" + std::to_string(record.VetMode) + " pattern=" + std::to_string(record.PatternMode) +
           " lang=" + record.LanguageSection + " folder=" + record.ImageFolderRequest;
}

} // namespace

int main(int argc, char** argv) {
    orvane::known_folders::OverrideProgramPath(std::filesystem::path(ORVANE_BIN_DIR) / "Orvane");
    const std::string commandLine = orvane::JoinArguments(argc, argv);
    QCoreApplication application(argc, argv);
    orvane::StartupHooks hooks;
    hooks.run = [] {
        std::cerr << "Orvane: staying resident without a window: " << RecordSummary(orvane::Parameters())
                  << std::endl;
        const int exitCode = QCoreApplication::exec();
        std::cerr << "Orvane: closed" << std::endl;
        return exitCode;
    };
    hooks.commandLineReloaded = [] {
        std::cerr << "Orvane: command line reloaded: " << RecordSummary(orvane::Parameters()) << std::endl;
    };
    return orvane::RunStartup(commandLine, hooks);
}
