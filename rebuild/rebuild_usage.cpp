/*
 * Covers the program's outer face: deciding whether the arguments ask for a run or only for text,
 * turning a run's outcome into an exit status, and building the version and usage texts.
 * ReadRbldRequest looks only for the two text requests and leaves the switches themselves to
 * ParseRebuildArguments.
 */
#include "rebuild_usage.h"

#include "platform/version.h"

namespace orvane {

RbldRequest ReadRbldRequest(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return RbldRequest::Usage;
    for (const std::string& argument : arguments) {
        // Unlike the slash switches, these two must match exactly, case included. They win
        // wherever they stand, so "/rb --help" gives Help, and the first of the two decides.
        if (argument == "--help") return RbldRequest::Help;
        if (argument == "--version") return RbldRequest::Version;
    }
    return RbldRequest::Run;
}

int ExitCodeOf(RebuildOutcome outcome) {
    // With no default label, compilers that check enum switches can point out an outcome added
    // later; a value outside the enumerators falls through to the failure status.
    switch (outcome) {
    case RebuildOutcome::Published:
    case RebuildOutcome::NothingAsked:
        return kRbldPublished;
    case RebuildOutcome::BadArguments:
        return kRbldUsage;
    case RebuildOutcome::Failed:
        return kRbldFailed;
    }
    return kRbldFailed;
}

std::string RbldVersionText() {
    const version::FileVersion v = version::GetFileVersion();
    return "OrvaneRbld " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.patch);
}

std::string RbldUsageText() {
    // Adjacent literals join into one string. The switches and statuses are written out by hand,
    // so a change in ParseRebuildArguments or ExitCodeOf has to be repeated here. Status 3 does
    // not come from ExitCodeOf, which maps only the outcomes of a run.
    return "Usage: OrvaneRbld (/rb | /rf | /ft) /N:<descriptor>.NFOT [options]\n"
           "       OrvaneRbld --help | --version\n"
           "\n"
           "Finishes one acquisition handed over by Orvane: reads the 16-bit raw file the\n"
           "descriptor names, makes the 8-bit bitmap, completes the descriptor and publishes it\n"
           "as .NFO. Switches compare without regard to case; a later one overrides an earlier one.\n"
           "\n"
           "  /rb              plain conversion\n"
           "  /rf              apply the display settings below\n"
           "  /ft              do nothing\n"
           "  /N:<path>        the hand-off descriptor (.NFOT)\n"
           "  /PW              show the orientation dialog\n"
           "  /P2              percentile rule of the display window\n"
           "  /F:n /V:n        filter level and filter type\n"
           "  /L:n /C:n /G:n   luminosity, contrast, gamma (percent)\n"
           "  /Tx:n /Ty:n      screen point of the preview\n"
           "  /Teeth:list /Study: /Series: /Instance: /StudyID: /StudyTime: /Sim\n"
           "                   what the DICOM copy records\n"
           "  --help           print this text and end\n"
           "  --version        print the version and end\n"
           "\n"
           "Exit status:\n"
           "  0  the acquisition was published (or /ft asked for nothing)\n"
           "  1  nothing was published; the message says why and the hand-off is left for a\n"
           "     later run\n"
           "  2  no arguments, no /N: or no mode: nothing was done\n"
           "  3  this text could not be written\n"
           "\n"
           "Orvane does not read this status: it starts OrvaneRbld and goes on.\n";
}

} // namespace orvane
