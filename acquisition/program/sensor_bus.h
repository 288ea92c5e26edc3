#pragma once
// The sensor bus of one run, chosen by the program: the simulated bus described by
// [SIMULATOR] ("/simulator"), else the libusb bus of the real sensors. It is installed
// for the sensor link (sensor_slots.h) while the object lives. A bus someone else has
// already installed (a test) is kept as it is.
#include "cycle/headless_runner.h"

#include <cstdint>
#include <memory>

namespace orvane {

class InstalledSimulator;
class LibusbBus;

class InstalledSensorBus {
public:
    explicit InstalledSensorBus(bool simulator);
    ~InstalledSensorBus();
    InstalledSensorBus(const InstalledSensorBus&) = delete;
    InstalledSensorBus& operator=(const InstalledSensorBus&) = delete;

    // The bus's timed work (a simulated sensor that left comes back after its delay);
    // called between the cycle's steps.
    void Service(std::uint32_t nowMs);

private:
    std::unique_ptr<InstalledSimulator> simulator_;
    std::unique_ptr<LibusbBus> real_;
};

// How long a headless run waits at its end for the reconstruction programs it started.
inline constexpr std::uint32_t kReconstructionWaitMs = 60000;

// The headless run on the bus of this run: installed for its length and serviced
// between the steps. Before it returns, it waits (at most kReconstructionWaitMs) for
// the reconstruction programs the run started, and says so when one did not end.
int RunHeadlessOnBus(HeadlessOptions options, bool simulator);

} // namespace orvane
