/*
 * Implements the single object behind a SANE backend for up to two sensors, reached over USB or
 * through a simulator. InitBackend builds it, TheBackend hands it out and ExitBackend tears it
 * down. Real and simulated sensors sit behind the same link_, so listing, opening and closing
 * share one path. mutex_ guards the open devices and the device list. busMutex_ guards the
 * simulator and may be taken while mutex_ is held, so ServiceBus must not take mutex_.
 */
#include "backend.h"

#include "config/parameters.h"
#include "config/settings_keys.h"
#include "debug_log.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/libusb_device.h"
#include "sensor/sensor_protocol.h"
#include "simulator/setup/simulator_setup.h"

#include <cctype>
#include <dlfcn.h>
#include <filesystem>

#ifndef ORVANE_SANE_PROGRAM_FOLDER_RELATIVE
#define ORVANE_SANE_PROGRAM_FOLDER_RELATIVE "../../orvane"
#endif
#ifndef ORVANE_SANE_BUILD
#define ORVANE_SANE_BUILD 0
#endif

namespace orvane::sane {
namespace fs = std::filesystem;

namespace {

// Indexed by slot number, and in upper case because SlotOfName compares against an upper-cased
// name.
constexpr std::array<const char*, 2> kSlotNames = {"T1", "T2"};
constexpr std::array<const char*, 2> kModels = {"KAVRO size 1", "KAVRO size 2"};

// Messages of the shared code (calibration, logs) become debug messages: a backend shows
// no boxes and prints nothing unless asked to. Questions get their default answer.
class DebugNotifier final : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon, bool,
                      NotifyAnswer defaultAnswer) override {
        // Title and text go in as arguments, so a percent sign in them is printed and not read as
        // a format.
        Debug(1, "%s: %s", title.c_str(), text.c_str());
        return defaultAnswer;
    }
};

// The Orvane program folder beside this library, where the installation puts it (the
// build tree has the same layout).
fs::path DefaultProgramFolder() {
    Dl_info info{};
    // The address of a function in this library makes dladdr report the library's own path, not
    // that of the host program.
    if (::dladdr(reinterpret_cast<void*>(&TheBackend), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::path(info.dli_fname), ec).parent_path();
    // With the default relative path, a library in /usr/lib/sane gives /usr/orvane.
    return (folder / ORVANE_SANE_PROGRAM_FOLDER_RELATIVE).lexically_normal();
}

std::unique_ptr<Backend> g_backend; // between sane_init and sane_exit

} // namespace

const char* SlotName(int slot) {
    return slot == T1 || slot == T2 ? kSlotNames[std::size_t(slot)] : "";
}

// Takes the name with or without the backend prefix and in either case, so "t2" gives T2. The
// prefix itself must match exactly, as it is removed before upper-casing. Returns -1 for other
// names.
int SlotOfName(const std::string& name) {
    std::string n = name;
    const std::string prefix = std::string(kBackendName) + ":";
    if (n.compare(0, prefix.size(), prefix) == 0) n.erase(0, prefix.size());
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int slot : {int(T1), int(T2)})
        if (n == kSlotNames[std::size_t(slot)]) return slot;
    return -1;
}

Backend::Backend(const BackendConfig& config, const fs::path& programFolder)
    : notifier_(std::make_unique<DebugNotifier>()) {
    // The settings file, the calibration extractor and the folder names are those of the
    // Orvane program, not of the front-end this library is loaded into.
    known_folders::OverrideProgramPath(programFolder / "Orvane");
    // Only a raw pointer is registered; notifier_ keeps ownership, so the destructor has to
    // unregister it.
    SetNotifier(notifier_.get());
    GetCallTrace().SetLogInfo(settings::LogInfo());

    if (config.simulator) {
        auto simulator = std::make_unique<InstalledSimulator>(link_, ReadSimulatorSetup());
        std::lock_guard bus(busMutex_);
        simulator_ = std::move(simulator);
    } else {
        // Must come before the bus is created, which takes the vendor ID back from link_.
        link_.SetVendorId(static_cast<std::uint16_t>(settings::SensorVendorId()));
        usb_ = std::make_unique<LibusbBus>(link_.VendorId());
        link_.SetBus(usb_.get());
    }
}

// Tears down in order of dependence: devices first, while link_ and the simulator or bus still
// work, then slots still open on the link, then what lies behind it, and last the global hooks.
Backend::~Backend() {
    std::array<std::unique_ptr<SensorDevice>, 2> open;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock so that the devices are closed without mutex_ held.
        open.swap(open_);
    }
    for (std::unique_ptr<SensorDevice>& device : open) {
        if (!device) continue;
        device->Close();
        device.reset();
    }
    std::lock_guard lock(mutex_);
    for (int slot : {int(T1), int(T2)})
        if (link_.SlotHasDevice(slot)) link_.ForceCloseDevice(slot);
    {
        std::lock_guard bus(busMutex_);
        simulator_.reset();
    }
    if (usb_) {
        // Detached before the bus is freed, or link_ would keep a dangling pointer.
        if (link_.Bus() == usb_.get()) link_.SetBus(nullptr);
        usb_.reset();
    }
    FlushTrace();
    SetNotifier(nullptr);
    known_folders::OverrideProgramPath({});
}

// Gives the simulator a turn at the link's current tick; with USB sensors it does nothing. Opened
// devices also get this as a callback that captures the backend, so they must not outlive it.
void Backend::ServiceBus() {
    std::lock_guard bus(busMutex_);
    if (simulator_) simulator_->Service(link_.TickCount());
}

// Sets openedHere only when this call opened the link, which tells the caller whether closing it
// again is its job.
bool Backend::SensorPresent(int slot, bool& openedHere) {
    openedHere = false;
    ServiceBus();
    if (link_.SlotHasDevice(slot) && link_.SlotHandleValid(slot)) return true;
    if (link_.EnsureOpen(slot) != result::Ok) return false;
    openedHere = true;
    return true;
}

SANE_Status Backend::GetDevices(const SANE_Device*** list) {
    if (!list) return SANE_STATUS_INVAL;
    std::lock_guard lock(mutex_);
    std::vector<int> present;
    for (int slot : {int(T1), int(T2)}) {
        bool openedHere = false;
        // A sensor already open here is listed without a probe, and openedHere stays false, so it
        // is not closed below.
        if (open_[std::size_t(slot)] || SensorPresent(slot, openedHere)) present.push_back(slot);
        // A sensor nobody opened is left free for other programs.
        if (openedHere) link_.ForceCloseDevice(slot);
    }
    names_.clear();
    models_.clear();
    devices_.clear();
    list_.clear();
    for (int slot : present) {
        names_.emplace_back(SlotName(slot));
        models_.emplace_back(kModels[std::size_t(slot)]);
    }
    // Runs only once names_ and models_ are full, since adding strings could move them and
    // invalidate the c_str() pointers. list_ waits for devices_ likewise. The result holds until
    // the next call or the backend's end.
    for (std::size_t i = 0; i < present.size(); ++i)
        devices_.push_back({names_[i].c_str(), kVendor, models_[i].c_str(), kDeviceType});
    for (const SANE_Device& d : devices_) list_.push_back(&d);
    // The list ends with a null pointer, its only entry when no sensor is present.
    list_.push_back(nullptr);
    *list = list_.data();
    Debug(2, "get_devices: %zu sensor(s)", present.size());
    return SANE_STATUS_GOOD;
}

SANE_Status Backend::Open(const char* name, SANE_Handle* handle) {
    if (!handle) return SANE_STATUS_INVAL;
    *handle = nullptr;
    std::lock_guard lock(mutex_);
    // A null name counts as empty and picks a sensor: with T1 open and T2 present, it gives T2.
    const std::string wanted = name ? name : "";
    int slot = -1;
    bool openedHere = false;
    if (wanted.empty()) {
        // The first sensor present that nobody has open.
        for (int s : {int(T1), int(T2)}) {
            if (!open_[std::size_t(s)] && SensorPresent(s, openedHere)) {
                slot = s;
                break;
            }
        }
        if (slot < 0) return SANE_STATUS_INVAL;
    } else {
        slot = SlotOfName(wanted);
        if (slot < 0) return SANE_STATUS_INVAL;
        if (open_[std::size_t(slot)]) return SANE_STATUS_DEVICE_BUSY;
        if (!SensorPresent(slot, openedHere)) return SANE_STATUS_INVAL;
    }
    std::uint32_t serial = 0;
    // An unreadable serial number does not stop the open; the device gets 0.
    if (!ReadSerialNumber(link_, slot, serial)) serial = 0;
    open_[std::size_t(slot)] =
        std::make_unique<SensorDevice>(link_, slot, serial, OptionsFromSettings(), [this] { ServiceBus(); });
    *handle = open_[std::size_t(slot)].get();
    Debug(2, "open %s (serial %u)", SlotName(slot), serial);
    return SANE_STATUS_GOOD;
}

// Finds the device by address, so an unknown or already closed handle is ignored.
void Backend::Close(SANE_Handle handle) {
    std::unique_ptr<SensorDevice> device;
    {
        std::lock_guard lock(mutex_);
        for (std::unique_ptr<SensorDevice>& open : open_)
            if (open && open.get() == handle) device = std::move(open);
    }
    if (device) device->Close();
}

SANE_Status InitBackend(SANE_Int* versionCode) {
    InitDebugLevel();
    if (versionCode)
        *versionCode = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, ORVANE_SANE_BUILD);
    // A second init without an exit starts afresh.
    ExitBackend();
    const BackendConfig config = ReadBackendConfig();
    const fs::path programFolder = config.programFolder.value_or(DefaultProgramFolder());
    // The old backend must be gone by now: otherwise its destructor would run after the new
    // constructor and clear the notifier and program path just set.
    g_backend = std::make_unique<Backend>(config, programFolder);
    Debug(2, "init: %s, program folder %s", config.simulator ? "simulated sensors" : "USB sensors",
          programFolder.c_str());
    return SANE_STATUS_GOOD;
}

void ExitBackend() {
    if (!g_backend) return;
    g_backend.reset();
    Debug(2, "exit");
}

// Null before init and after exit; the backend stays owned here.
Backend* TheBackend() {
    return g_backend.get();
}

} // namespace orvane::sane
