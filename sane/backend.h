#pragma once
// The backend between sane_init and sane_exit: its configuration, its sensor link with the
// sensor bus (the USB bus or the simulated one), the device list and the open devices.
// Creating it installs what the shared sensor and image code reads process-wide (the
// program path, the parameters, the notifier, the trace switch); destroying it closes the
// open devices and removes them again. A slot of the link belongs to at most one open
// device.
#include "backend_config.h"
#include "config/parameters.h"
#include "sensor_device.h"

#include "sensor/sensor_link.h"

#include <sane/sane.h>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {
class InstalledSimulator;
class LibusbBus;
class Notifier;
} // namespace orvane

namespace orvane::sane {

inline constexpr const char* kBackendName = "orvane";
inline constexpr const char* kVendor = "Orvane";
inline constexpr const char* kDeviceType = "intraoral X-ray sensor";

// The device name of a slot ("T1", "T2"; the SANE loader shows them as orvane:T1, orvane:T2),
// and the slot of a name (with or without the "orvane:" prefix); -1 when it names none.
const char* SlotName(int slot);
int SlotOfName(const std::string& name);

class Backend {
public:
    // `programFolder`: the Orvane program folder (the settings file name, the extractor).
    Backend(const BackendConfig& config, const std::filesystem::path& programFolder);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    SANE_Status GetDevices(const SANE_Device*** list);
    SANE_Status Open(const char* name, SANE_Handle* handle);
    void Close(SANE_Handle handle);

    // The simulated sensors' timed work (a sensor that left comes back); safe from any thread.
    void ServiceBus();

private:
    // Whether the slot's sensor answers; opens the slot when it is empty. `openedHere`
    // tells whether this call opened it.
    bool SensorPresent(int slot, bool& openedHere);

    ParametersScope parameters_; // the parameter record of init...exit
    std::mutex mutex_;
    SensorLink link_;                    // outlives the bus and the devices below
    std::unique_ptr<Notifier> notifier_; // the shared code's messages as debug messages
    std::mutex busMutex_;                // ServiceBus against the simulator's removal
    std::unique_ptr<InstalledSimulator> simulator_;
    std::unique_ptr<LibusbBus> usb_;
    std::array<std::unique_ptr<SensorDevice>, 2> open_;

    // What the last sane_get_devices returned (valid until the next call or sane_exit).
    std::vector<std::string> names_;
    std::vector<std::string> models_;
    std::vector<SANE_Device> devices_;
    std::vector<const SANE_Device*> list_;
};

// sane_init: reads the configuration and creates the backend of the process (a second
// init without an exit starts afresh).
SANE_Status InitBackend(SANE_Int* versionCode);
// sane_exit: destroys it.
void ExitBackend();
// The backend of the process between sane_init and sane_exit; none outside.
Backend* TheBackend();

} // namespace orvane::sane
