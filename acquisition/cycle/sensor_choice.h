#pragma once
// Which of two connected sensors to use. The choice dialog probes both size slots
// itself: with one usable sensor it decides at once, with none it cancels, and only with
// both does it ask the user. Without a window nobody can be asked: T1 is taken.
#include "sensor/result_code.h"

#include <functional>
#include <ostream>

namespace orvane {

namespace choice_result {
inline constexpr int T1 = 25202;
inline constexpr int T2 = 25203;
inline constexpr int Cancel = 2;
} // namespace choice_result

// `probe` opens a slot (EnsureOpen: 0 = usable), T1 first, then T2. `askUser` runs only
// when both are usable and returns one of the three results.
int DecideSensorChoice(const std::function<ResultCode(int slot)>& probe, const std::function<int()>& askUser);

// The choice without a window: as above, taking T1 when both answer and saying so on `err`.
int HeadlessSensorChoice(const std::function<ResultCode(int slot)>& probe, std::ostream& err);

// The slot of a choice result (0, 1), or -1 for a cancel or an unknown value.
int SlotOfChoice(int result);

} // namespace orvane
