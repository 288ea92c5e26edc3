#pragma once
// The sensor bus of one run on the run's sensor link: the simulated bus the composition
// root installed on the link ("/simulator"), else the libusb bus of the real sensors. It
// stays installed while the object lives. A bus someone else has already installed on the
// link (a test's) is kept as it is.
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
class LibusbBus;
class SensorLink;
class UsbBus;

class InstalledSensorBus {
public:
    // `simulated`: the link's bus is the simulated one the composition root installed.
    InstalledSensorBus(SensorLink& link, bool simulated);
    ~InstalledSensorBus();
    InstalledSensorBus(const InstalledSensorBus&) = delete;
    InstalledSensorBus& operator=(const InstalledSensorBus&) = delete;

private:
    SensorLink& link_;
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

// The headless run on the bus of this run (on `options.link`, `simulated` as for
// InstalledSensorBus): installed for its length. Before it returns, it waits (at most
// kReconstructionWaitMs) for the reconstruction programs the run started, and says so
// when one did not end.
int RunHeadlessOnBus(HeadlessOptions options, bool simulated);

} // namespace orvane
