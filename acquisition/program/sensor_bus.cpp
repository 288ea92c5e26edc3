#include "program/sensor_bus.h"

#include "config/folders.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "platform/process.h"
#include "platform/version.h"
#include "sensor/capturing_bus.h"
#include "sensor/libusb_device.h"
#include "sensor/sensor_link.h"

#include <iostream>
#include <string>

namespace orvane {

std::string UsbCaptureFile() {
    if (const CMAParameters* record = GetParameters(); record && !record->UsbCaptureFile.empty())
        return record->UsbCaptureFile;
    return settings::UsbCapture();
}

InstalledSensorBus::InstalledSensorBus(SensorLink& link, bool simulated) : link_(link) {
    // What the run acquires says whether it comes from the simulator (the DICOM copy
    // and the log name it).
    Parameters().SimulatorBus = simulated;
    if (!simulated && !link_.Bus()) {
        // The vendor id of the sensors is configuration (SensorVendorId in [SENSOR]).
        const std::int32_t vendor = settings::SensorVendorId();
        if (vendor > 0 && vendor <= 0xFFFF) link_.SetVendorId(static_cast<std::uint16_t>(vendor));
        real_ = std::make_unique<LibusbBus>(link_.VendorId());
        link_.SetBus(real_.get());
    }
    const std::string capture = UsbCaptureFile();
    if (capture.empty() || !link_.Bus()) return;
    CaptureFileOptions options;
    options.limitBytes = std::uint64_t(settings::UsbCaptureLimitMB()) << 20;
    options.comment = "Orvane " + version::VersionText() + " USB capture (usbmon records)";
    options.log = [](const std::string& line) {
        std::cerr << "Orvane: " << line << std::endl;
        WriteAppLog(line);
    };
    captureFile_ = std::make_shared<CaptureFile>(capture, options);
    if (!captureFile_->Open()) return;
    captured_ = link_.Bus();
    capturing_ = std::make_unique<CapturingBus>(*captured_, captureFile_);
    link_.SetBus(capturing_.get());
    options.log("USB capture: every transfer of this run goes to " + capture + ".");
}

InstalledSensorBus::~InstalledSensorBus() {
    if (capturing_ && link_.Bus() == capturing_.get()) {
        // A device object still open in a sensor slot keeps its own hold on the file;
        // what it transfers after this is not captured.
        link_.SetBus(captured_);
        capturing_.reset();
        captureFile_->Close();
    }
    if (real_ && link_.Bus() == real_.get()) link_.SetBus(nullptr);
}

int RunHeadlessOnBus(HeadlessOptions options, bool simulated) {
    int result = 0;
    if (!options.link) return RunHeadless(options); // says what is missing
    {
        const InstalledSensorBus bus(*options.link, simulated);
        result = RunHeadless(options);
    }
    // The run is over when its results are: a script that starts the next step when
    // the program ends finds every acquisition published.
    if (const int running = process::WaitForStartedChildren(kReconstructionWaitMs); running > 0) {
        const std::string text = "Orvane: " + std::to_string(running) +
                                 " reconstruction program(s) started by this run did not finish within " +
                                 std::to_string(kReconstructionWaitMs / 1000) + " s.";
        (options.err ? *options.err : std::cerr) << text << std::endl;
        WriteAppLog(text);
    }
    return result;
}

} // namespace orvane
