/*
 * Recognises the two information requests in the command line and builds the texts that answer
 * them. The command line is read twice: by the switch rule, which keeps a switch's value apart
 * from a request, and word by word, which drops quoted words and words that only begin like a
 * request. A request counts when both readings agree. The two text functions take no input and
 * depend on no earlier call.
 */
#include "program/program_usage.h"

#include "platform/version.h"
#include "program/command_words.h"
#include "program/run_switches.h"
#include "program/startup.h"

#include <vector>

namespace orvane {

namespace {

// Both words must stay in lower case: they are compared with words that have already been lowered,
// so a capital letter here would match nothing.
constexpr std::string_view kHelpWord = "--help";
constexpr std::string_view kVersionWord = "--version";

} // namespace

InfoRequest ReadInfoRequest(std::string_view commandLine) {
    // The program's switches plus the two requests, so that a word a switch takes as
    // its value is never read as a request.
    std::vector<SwitchSpec> switches(ProgramSwitches().begin(), ProgramSwitches().end());
    switches.push_back({kHelpWord, SwitchKind::Flag});
    switches.push_back({kVersionWord, SwitchKind::Flag});
    const std::vector<FoundSwitch> found = ReadSwitches(commandLine, switches);
    // A switch is any word that begins with its text: only the whole word counts here.
    std::vector<std::string> plainWords;
    for (const CommandWord& word : SplitWords(commandLine).words)
        if (!word.quoted) plainWords.push_back(LowerCaseCopy(word.text));
    auto whole = [&plainWords](std::string_view text) {
        for (const std::string& word : plainWords)
            if (word == text) return true;
        return false;
    };
    // The walk follows the order of the switches found, so when both requests are given the
    // earlier entry decides.
    for (const FoundSwitch& request : found) {
        // Neither test is enough alone. In "/patient --help" the word is among the plain words,
        // but the switch rule has used it up as the patient value, so no request is found.
        // "--helpme" is found as a switch, but no whole word equals "--help", so the loop goes on.
        if (request.text == kHelpWord && whole(kHelpWord)) return InfoRequest::Help;
        if (request.text == kVersionWord && whole(kVersionWord)) return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string ProgramVersionText() {
    const version::FileVersion v = version::GetFileVersion();
    return "Orvane " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.patch);
}

std::string ProgramUsageText() {
    // The acquisition limit and the exit codes from 2 up come from the constants, so a changed
    // value shows here by itself. Codes 0 and 1 and all the wording are plain text and must be
    // edited by hand when the behaviour changes.
    return "Usage: Orvane [switches]\n"
           "       Orvane --help | --version\n"
           "\n"
           "Acquires intraoral X-ray images from a KAVRO USB sensor. Without switches the control\n"
           "window opens (it needs a display). Switches begin with '/', case does not matter; the\n"
           "word after a text switch is its value. The imaging programs' switches (/patient,\n"
           "/doctor, /idpatient, /image_path, /teeth, /vet, /twain, /lang, /gamma, /filter ...)\n"
           "are described in the README.\n"
           "\n"
           "  /headless          acquire without a window until SIGINT or SIGTERM\n"
           "  /headless:N        acquire N images (1 to " +
           std::to_string(kMaxHeadlessAcquisitions) +
           ") without a window, then end\n"
           "  /simulator         use the simulated sensors of the [SIMULATOR] settings\n"
           "  /image_path DIR    write the images to DIR\n"
           "  /usbcapture FILE   record the USB transfers of the run to FILE (pcapng)\n"
           "  /close             end the running instance\n"
           "  --help             print this text and end\n"
           "  --version          print the version and end\n"
           "\n"
           "One instance runs per user and settings file; a later start hands its command line\n"
           "over to it and ends.\n"
           "\n"
           "Exit status:\n"
           "  0  done; the command line was handed over; the running instance is closing\n"
           "  1  no usable image folder, or a run without a window that could not go on\n"
           "  " +
           std::to_string(kRefusedCommandLineExitCode) +
           "  command line refused, or no display for the window\n"
           "  " +
           std::to_string(kHandOffFailedExitCode) +
           "  the running instance did not take the command line or the close request\n"
           "  " +
           std::to_string(kHeldWithoutWindowExitCode) +
           "  refused: a run without a window holds the sensor\n"
           "  " +
           std::to_string(kHeldByWindowExitCode) +
           "  refused: the control window holds the sensor\n"
           "  " +
           std::to_string(kIncompleteRunExitCode) + "  /headless:N ended before its N images were finished\n";
}

} // namespace orvane
