#pragma once
// Short texts for the error codes the program shows (the FormatMessage stand-in).
#include <string>

namespace orvane::error_text {

// Text of a Windows-style system error code as shown in message boxes, e.g. 2 ->
// "The system cannot find the file specified."; empty for a code without text.
std::string SystemMessage(int code);

// The Windows-style code that corresponds to an errno value (ENOENT -> 2, EACCES -> 5,
// EIO -> 31, ...); an errno value without counterpart is returned unchanged.
int CodeFromErrno(int error);

} // namespace orvane::error_text
