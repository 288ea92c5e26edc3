#pragma once
// OrvaneScope's command line:
//   OrvaneScope [<number>] [--wait] [--program <path>] [-- <arguments of Orvane>...]
//   OrvaneScope --help | --version
// --help (-h) and --version are read from the raw arguments before Qt starts, so that they
// are answered without a display; everything after "--" belongs to Orvane.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace orvane::scope {

// Exit codes of OrvaneScope.
inline constexpr int kScopeExitOk = 0;           // the window was closed (or --help, --version)
inline constexpr int kScopeExitLinkFailed = 1;   // the oscilloscope link could not be opened
inline constexpr int kScopeExitBadArguments = 2; // the command line was not understood

struct ScopeOptions {
    std::uint64_t number = 0;     // the link's number ("/oscillo <number>")
    bool wait = false;            // wait for a program started by hand
    QString program;              // the acquisition program; empty: Orvane beside the viewer
    QStringList programArguments; // after "/oscillo <number>"
};

enum class ScopeInfoRequest {
    None,    // run the viewer
    Help,    // print the usage
    Version, // print the version
};

// The first "--help", "-h" or "--version" among the arguments after the program name and
// before "--" (each a whole argument), else None.
ScopeInfoRequest ReadScopeInfoRequest(const QStringList& arguments);

// The number defaults to `defaultNumber`; none with `error` set for a bad command line.
std::optional<ScopeOptions> ParseScopeArguments(const QStringList& arguments, std::uint64_t defaultNumber,
                                                QString* error);

// The usage text, with the exit codes.
QString ScopeUsage();

// "OrvaneScope <version>".
QString ScopeVersionText();

} // namespace orvane::scope
