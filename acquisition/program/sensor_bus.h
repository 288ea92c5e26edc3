#pragma once
// The sensor bus of one run, chosen by the program: the simulated bus described by
// [SIMULATOR] ("/simulator"), else the libusb bus of the real sensors. It is installed
// for the sensor link (sensor_slots.h) while the object lives. A bus someone else has
// already installed (a test) is kept as it is.
//
// With a capture file ("/usbcapture <file>", else [USB] Capture=<file>) the installed
// bus is seen through a capturing layer that writes every transfer of the run to that
// file in pcapng form (sensor/capturing_bus.h), at most [USB] CaptureLimitMB MiB
// (default 256); the file is complete when the object goes.
#include "cycle/headless_runner.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class CaptureFile;
class CapturingBus;
class InstalledSimulator;
class LibusbBus;
class UsbBus;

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
    std::shared_ptr<CaptureFile> captureFile_;
    std::unique_ptr<CapturingBus> capturing_;
    UsbBus* captured_ = nullptr; // the bus the capturing layer stands in front of
};

// The capture file of this run: "/usbcapture" of the command line, else [USB] Capture;
// empty = no capture.
std::string UsbCaptureFile();

// How long a headless run waits at its end for the reconstruction programs it started.
inline constexpr std::uint32_t kReconstructionWaitMs = 60000;

// The headless run on the bus of this run: installed for its length and serviced
// between the steps. Before it returns, it waits (at most kReconstructionWaitMs) for
// the reconstruction programs the run started, and says so when one did not end.
int RunHeadlessOnBus(HeadlessOptions options, bool simulator);

} // namespace orvane
