#pragma once
// The program's folders (data, images, logs), the image folder write test, the
// application log and the version suffix. Folder texts use "/" as separator.
//
// Folders are created one level at a time, except that the user's local data and
// documents folders themselves are created when missing (on Windows they always
// exist). No path length limit is applied beyond the operating system's own.
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// The program's file name without folder and extension ("Orvane"); the title of the
// folder messages.
std::string ProgramBaseName();

// The settings folder: $XDG_CONFIG_HOME (else ~/.config) + base name + "/", created if
// missing; empty when neither can be told.
std::string GetDataFolder();

// Documents folder + base name (no trailing "/"), created if missing; when the
// documents folder cannot be told: the folder of the settings file, ending with "/".
std::string GetDefaultImagesFolder();

// [SENSOR] ImagesPath (an empty value counts as absent), default the default images
// folder, with "/" added when missing. Cached in the parameter record.
std::string GetImagesFolder();

// How the process ends on a fatal folder error, with its exit code.
using ExitHandler = std::function<void(int exitCode)>;

// The folder acquisitions go to: the "/image_path" request, else the images folder,
// after the write test (file "test.fil"). Shows warnings 810 and 812 once each and,
// when no folder can be written, message 811 and ends the process with exit code 1:
// through `endProcess` when one is given (when it returns, the result is empty), else
// std::exit.
std::string GetWorkingImagesFolder(const ExitHandler& endProcess = {});

// The application log's folder: $XDG_STATE_HOME (else ~/.local/state) + "Orvane/app-log",
// created if missing; when neither can be told: the working images folder + "app-log".
// Cached.
std::string GetLogFolder();

// Appends "<%Y%m%d-%H%M%S>;<message>" and a line feed to "LogDK2.Log" in the log
// folder. Each entry ends with "\n" so that entries stay apart (the program's callers
// pass messages without line ends). A file that cannot be opened loses the entry. The
// log is bounded: at 1 MiB it becomes "LogDK2.Log.1" (platform/log_rotation.h).
void WriteAppLog(std::string_view message);

// " [major.minor.patch]" of the program's file version.
std::string GetVersionSuffix();

// Copies every message of the stderr notifier into the application log as
// "<title>: <text>" (used where no message box can be shown), and the line about a
// settings or language file that is not read.
void LogNotifierMessages();

} // namespace orvane
