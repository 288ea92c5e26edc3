#pragma once
// The states of the acquisition cycle, one set for its three variants (the main window
// moves the cycle between the normal and the demo variant without changing the state).
// The numbers are those the cycle's messages and logs show.
#include <cstdint>
#include <ostream>

namespace orvane {

enum class CycleState : std::int32_t {
    Busy = 0,         // image being read (and before the main window starts the cycle)
    Identify = 1,     // find and identify the sensor(s)
    Prepare = 2,      // initialise, configure and arm
    Armed = 3,        // watch for the exposure
    Fault = 4,        // disarm and identify again
    Leave = 5,        // disarm, close, end the cycle
    Await = 6,        // wait for the sensor's status bits
    DarkTest = 7,     // dark transfer test
    DeviceChange = 8, // the device nodes changed: close and start over
    Reset = 9,        // forget the sensor choice
};

// The state's number.
inline std::ostream& operator<<(std::ostream& out, CycleState state) {
    return out << static_cast<std::int32_t>(state);
}

} // namespace orvane
