/*
 * Turns two slot probes into a choice code, and a choice code into a slot index.
 */
#include "cycle/sensor_choice.h"

namespace orvane {

int DecideSensorChoice(const std::function<ResultCode(int slot)>& probe,
                       const std::function<int()>& askUser) {
    // Both probes run before anything is decided, so slot 1 is tried even when slot 0 has already
    // answered.
    const bool t1 = probe(0) == result::Ok;
    const bool t2 = probe(1) == result::Ok;
    if (t1 && t2) return askUser();
    if (t1) return choice_result::T1;
    if (t2) return choice_result::T2;
    return choice_result::Cancel;
}

int HeadlessSensorChoice(const std::function<ResultCode(int slot)>& probe, std::ostream& err) {
    return DecideSensorChoice(probe, [&err] {
        err << "Orvane: two sensors connected; using T1 (size 1)." << std::endl;
        return choice_result::T1;
    });
}

int SlotOfChoice(int result) {
    if (result == choice_result::T1) return 0;
    if (result == choice_result::T2) return 1;
    return -1;
}

} // namespace orvane
