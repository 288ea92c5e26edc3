#pragma once
// What `OrvaneRbld --help` and `OrvaneRbld --version` print, and the program's exit codes.
#include "rebuild_steps.h"

#include <string>
#include <vector>

namespace orvane {

// Exit codes of OrvaneRbld.
inline constexpr int kRbldPublished = 0;    // published, or "/ft" (nothing asked)
inline constexpr int kRbldFailed = 1;       // nothing published; the report says why
inline constexpr int kRbldUsage = 2;        // no arguments, no "/N:" or no mode
inline constexpr int kRbldOutputFailed = 3; // --help or --version could not be written

enum class RbldRequest { Run, Help, Version, Usage };

// "--help" or "--version" as a whole argument (the first counts), no argument at all
// (Usage), else a run. An argument that merely holds the text ("/N:--help") is a run.
RbldRequest ReadRbldRequest(const std::vector<std::string>& arguments);

int ExitCodeOf(RebuildOutcome outcome);

std::string RbldUsageText();
// "OrvaneRbld <major>.<minor>.<patch>".
std::string RbldVersionText();

} // namespace orvane
