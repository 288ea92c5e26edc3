#include "program/startup.h"

#include "config/folders.h"
#include "config/folders_migration.h"
#include "config/language.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "output/leftovers.h"
#include "output/result_stage.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "program/command_line.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <sys/statvfs.h>

namespace orvane {

namespace {

constexpr std::uint32_t kStopAfterMs = 3888000000u; // 45 days
constexpr std::uint32_t kWarnAfterMs = 2678400000u; // 31 days

// Says `text` on stderr, in the application log and where the user sees it.
void Tell(const StartupHooks& hooks, const std::string& text) {
    std::cerr << "Orvane: " << text << std::endl;
    WriteAppLog(text);
    if (hooks.showMessage) hooks.showMessage(ProgramTitle(), text);
}

// A later start's side: hands the command line over, or asks the running instance to
// close; the exit code of this start.
int TalkToRunningInstance(RunningInstance& running, std::string_view commandLine, const StartupHooks& hooks) {
    if (Parameters().CloseRequest) {
        // An instance that ends before it answers is closed as well.
        if (running.Request(InstanceMessage::Close) == InstanceReply::Closing || running.Ended()) return 0;
        Tell(hooks, "the running instance did not answer the close request within " +
                        std::to_string(kInstanceReplyWaitMs / 1000) + " s; it may still be running.");
        return kHandOffFailedExitCode;
    }
    if (commandLine.empty()) return 0;
    // The key is on disk before the message leaves (every write replaces the file).
    HandOverCommandLine(commandLine);
    const RunSwitches switches = ReadRunSwitches(commandLine);
    const auto reply = running.Request(switches.WindowStart() ? InstanceMessage::WindowReload
                                       : switches.headless    ? InstanceMessage::HeadlessReload
                                                              : InstanceMessage::Reload);
    if (reply == InstanceReply::Taken) return 0;
    // Nobody took the text: it must not wait in the settings file for a later reload.
    settings::RemoveCommandLine();
    if (reply == InstanceReply::NoWindow) {
        Tell(hooks, HeldWithoutWindowText());
        return kHeldWithoutWindowExitCode;
    }
    if (reply == InstanceReply::WindowOpen) {
        Tell(hooks, HeldByWindowText());
        return kHeldByWindowExitCode;
    }
    Tell(hooks, running.Ended()
                    ? std::string("the running instance ended before it took the command line; "
                                  "nothing was handed over, start again.")
                    : "the running instance did not take the command line within " +
                          std::to_string(kInstanceReplyWaitMs / 1000) + " s; nothing was handed over.");
    return kHandOffFailedExitCode;
}

} // namespace

UptimeVerdict JudgeUptime(std::uint32_t uptimeMs) {
    if (uptimeMs > kStopAfterMs) return UptimeVerdict::Stop;
    if (uptimeMs > kWarnAfterMs) return UptimeVerdict::Warn;
    return UptimeVerdict::Fine;
}

bool CheckUptime(std::uint32_t uptimeMs) {
    switch (JudgeUptime(uptimeMs)) {
    case UptimeVerdict::Stop:
        GetNotifier().Show(GetString(1000), GetString(800), NotifyIcon::Error);
        return false;
    case UptimeVerdict::Warn:
        GetNotifier().Show(GetString(1000), GetString(801), NotifyIcon::Information);
        return true;
    case UptimeVerdict::Fine:
        return true;
    }
    return true;
}

bool EnoughFreeSpace(std::uint64_t freeBytes, std::uint64_t totalBytes) {
    return freeBytes >= totalBytes / 100;
}

FreeSpaceVerdict CheckFreeSpace(const std::string& folder, std::string* error) {
    struct statvfs volume {};
    if (folder.empty() || ::statvfs(folder.c_str(), &volume) != 0) {
        if (error) *error = folder.empty() ? std::string("no folder") : std::string(std::strerror(errno));
        return FreeSpaceVerdict::Unknown;
    }
    const std::uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    // Sizes beyond 2^64 bytes do not exist; the products cannot overflow in practice,
    // but saturate rather than wrap.
    auto bytes = [unit](std::uint64_t blocks) {
        return blocks > UINT64_MAX / (unit ? unit : 1) ? UINT64_MAX : blocks * unit;
    };
    return EnoughFreeSpace(bytes(volume.f_bavail), bytes(volume.f_blocks)) ? FreeSpaceVerdict::Enough
                                                                           : FreeSpaceVerdict::TooLittle;
}

std::string ProgramTitle() {
    return GetString(1000);
}

std::string HeldWithoutWindowText() {
    return "Orvane is already running without a window (\"/headless\") for this user and holds the sensor, "
           "so the control window cannot open and this command line was not taken. End that run with "
           "\"Orvane /close\" (or Ctrl+C where it was started), then start again.";
}

std::string HeldByWindowText() {
    return "Orvane is already running with its control window for this user and holds the sensor, so this "
           "run without a window (\"/headless\") cannot start and its command line was not taken. Close the "
           "control window (or run \"Orvane /close\"), then start again.";
}

int RunStartup(std::string_view commandLine, const StartupHooks& hooks) {
    // An older layout under ~/.local/share moves to the XDG folders before anything
    // reads the settings.
    std::vector<std::string> moved;
    if (const auto layout = UserFolderLayout(ProgramBaseName())) moved = MoveOldLayout(*layout);
    // The parameter record, reached everywhere through Parameters(); it goes at every
    // return below.
    ParametersScope parameters;
    // Messages of the stderr notifier also go to the application log.
    LogNotifierMessages();
    for (const std::string& line : moved) WriteAppLog("folder layout: " + line);

    if (!CheckUptime(clock::UptimeMs())) return 0;

    // A tool mode runs here and ends the program.
    if (!ParseCommandLine(commandLine)) return 0;

    // One instance per settings file: the command line travels in it.
    const std::string channelPath = InstanceChannelPath(ProgramTitle(), GetIniPath());
    if (const auto running = RunningInstance::Find(channelPath))
        return TalkToRunningInstance(*running, commandLine, hooks);
    // "/close" with no instance running: nothing to do.
    if (Parameters().CloseRequest) return 0;

    // May show the folder warnings and end the process with exit code 1.
    const std::string folder = GetWorkingImagesFolder();

    std::string spaceError;
    switch (CheckFreeSpace(folder, &spaceError)) {
    case FreeSpaceVerdict::TooLittle:
        GetNotifier().Show(ProgramBaseName(), GetString(802), NotifyIcon::Error);
        return 0;
    case FreeSpaceVerdict::Unknown:
        // Without both numbers the check cannot be made; the start goes on.
        WriteAppLog("free space of " + folder + " unknown: " + spaceError);
        break;
    case FreeSpaceVerdict::Enough:
        break;
    }

    // This instance is now the one later starts find.
    InstanceChannel channel(channelPath);
    if (!channel.Listen()) WriteAppLog("instance channel not available: " + channel.Error());

    // An earlier run that was killed may have left an acquisition half finished.
    (void)FinishLeftovers(MakeResultStage());
    channel.SetHandler([&hooks](InstanceMessage message) {
        if (message == InstanceMessage::Close) {
            if (hooks.closeRequested)
                hooks.closeRequested();
            else
                QCoreApplication::quit();
            return InstanceReply::Closing;
        }
        if (message == InstanceMessage::WindowReload && hooks.refusesWindowStarts) {
            // The later start says so to its user and removes the text it handed over.
            const std::string text = "a window start was refused: this run without a window holds the sensor";
            std::cerr << "Orvane: " << text << std::endl;
            WriteAppLog(text);
            return InstanceReply::NoWindow;
        }
        if (message == InstanceMessage::HeadlessReload && hooks.refusesHeadlessStarts) {
            const std::string text =
                "a start without a window was refused: the control window holds the sensor";
            std::cerr << "Orvane: " << text << std::endl;
            WriteAppLog(text);
            return InstanceReply::WindowOpen;
        }
        if (hooks.reloadRequested) {
            hooks.reloadRequested();
        } else {
            (void)ReloadCommandLine();
            if (hooks.commandLineReloaded) hooks.commandLineReloaded();
        }
        return InstanceReply::Taken;
    });

    int exitCode = 0;
    if (hooks.run) {
        exitCode = hooks.run();
    } else {
        std::cerr << "Orvane: running without a window; no acquisition mode is available yet" << std::endl;
    }
    return exitCode;
}

} // namespace orvane
