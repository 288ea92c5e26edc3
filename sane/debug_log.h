#pragma once
// The backend's debug messages, the way SANE backends give them: on stderr, only up to
// the level the environment variable SANE_DEBUG_ORVANE names (0, the default, is silent).
//   1  errors       2  what each call does       3  progress of a scan       4  details
namespace orvane::sane {

// Reads SANE_DEBUG_ORVANE again (sane_init calls it).
void InitDebugLevel();
bool DebugOn(int level);
void Debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace orvane::sane
