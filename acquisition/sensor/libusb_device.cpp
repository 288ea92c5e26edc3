/*
 * Finds the sensors by vendor and product id, opens one, moves bytes over its endpoints and
 * watches for arrivals and departures. LibusbDevice::Open sets the handle and fills the endpoint
 * map; the endpoints refer back to their device and share its context, handle and gone_ flag. An
 * asynchronous transfer runs through BeginDataXfer, WaitForXfer and FinishDataXfer, and its
 * completion is noticed while events are handled on the device's context. LibusbBus watches on a
 * thread with a context of its own and shares its state with that thread under mutex_.
 */
#include "sensor/libusb_device.h"

#include "sensor/protocol_codes.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <vector>

namespace orvane {
namespace {

// The device list of a context, freed on scope exit.
class DeviceList {
public:
    // libusb would take a null context as its default one, so null is skipped and the list stays
    // empty. A negative result is an error code and counts as no devices.
    explicit DeviceList(libusb_context* context) {
        if (context) {
            ssize_t n = libusb_get_device_list(context, &list_);
            count_ = n > 0 ? n : 0;
        }
    }
    ~DeviceList() {
        // The 1 also drops the list's reference on each device, so pointers from Matching() must
        // not be used after the list is gone unless the device was opened.
        if (list_) libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The sensors (vendor id, kSensorProductId), in bus order.
    std::vector<libusb_device*> Matching(std::uint16_t vendorId) const {
        std::vector<libusb_device*> out;
        for (ssize_t i = 0; i < count_; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list_[i], &d) == 0 && d.idVendor == vendorId &&
                d.idProduct == kSensorProductId)
                out.push_back(list_[i]);
        }
        return out;
    }

private:
    libusb_device** list_ = nullptr;
    ssize_t count_ = 0;
};

// A libusb result or transfer status as the URB status usbfs reports (0 or -errno).
int UrbStatusOf(int rc) {
    switch (rc) {
    case LIBUSB_SUCCESS:
        return 0;
    case LIBUSB_ERROR_TIMEOUT:
        return -ETIMEDOUT;
    case LIBUSB_ERROR_PIPE:
        return -EPIPE;
    case LIBUSB_ERROR_NO_DEVICE:
        return -ENODEV;
    case LIBUSB_ERROR_OVERFLOW:
        return -EOVERFLOW;
    case LIBUSB_ERROR_INTERRUPTED:
        return -EINTR;
    default:
        return -EIO;
    }
}

// Transfer statuses are a separate enum from the libusb error codes, so they need their own
// mapping. A cancelled transfer becomes -ECONNRESET, and LIBUSB_TRANSFER_ERROR falls through to
// -EIO.
int UrbStatusOfTransfer(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return 0;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return -ETIMEDOUT;
    case LIBUSB_TRANSFER_CANCELLED:
        return -ECONNRESET;
    case LIBUSB_TRANSFER_STALL:
        return -EPIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return -ENODEV;
    case LIBUSB_TRANSFER_OVERFLOW:
        return -EOVERFLOW;
    default:
        return -EIO;
    }
}

struct EndpointInfo {
    std::uint8_t address;
    std::uint8_t type; // LIBUSB_TRANSFER_TYPE_BULK / _INTERRUPT
};

} // namespace

// One endpoint of an open device with at most one asynchronous transfer: transfer_ is set from a
// successful BeginDataXfer until FinishDataXfer or destruction. The caller's buffer must live that
// long, since libusb works directly on it.
class LibusbEndpoint final : public UsbEndpoint {
public:
    LibusbEndpoint(LibusbDevice& device, EndpointInfo info) : device_(device), info_(info) {}
    ~LibusbEndpoint() override { Abandon(); }
    LibusbEndpoint(const LibusbEndpoint&) = delete;
    LibusbEndpoint& operator=(const LibusbEndpoint&) = delete;

    std::uint8_t Address() const override { return info_.address; }
    void SetTimeout(std::uint32_t ms) override { timeout_ = ms; }
    std::uint32_t Timeout() const override { return timeout_; }
    int LastStatus() const override { return lastStatus_; }

    bool XferData(std::uint8_t* buffer, std::size_t& length) override {
        // `length` is the room on entry and the bytes moved on return. Room beyond INT_MAX is cut
        // down, because libusb takes an int.
        const int room = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
        length = 0;
        lastStatus_ = -ENODEV;
        if (!device_.IsHandleValid()) return false;
        int moved = 0;
        int rc =
            info_.type == LIBUSB_TRANSFER_TYPE_INTERRUPT
                ? libusb_interrupt_transfer(device_.handle_, info_.address, buffer, room, &moved, timeout_)
                : libusb_bulk_transfer(device_.handle_, info_.address, buffer, room, &moved, timeout_);
        Note(rc);
        // Bytes moved before a failure still count: if 100 of 512 arrive before the time-out, the
        // result is false with length 100.
        length = static_cast<std::size_t>(std::max(moved, 0));
        return rc == 0;
    }

    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override {
        lastStatus_ = -ENODEV;
        // A second transfer is refused while one is pending. Unlike XferData, a length above
        // INT_MAX is refused, not shortened.
        if (transfer_ || !device_.IsHandleValid() || length > std::size_t(INT_MAX)) return false;
        transfer_ = libusb_alloc_transfer(0);
        if (!transfer_) return false;
        // Must be cleared before the submission; a 1 left from the previous transfer would end the
        // next wait at once.
        completed_ = 0;
        const auto type = info_.type == LIBUSB_TRANSFER_TYPE_INTERRUPT ? LIBUSB_TRANSFER_TYPE_INTERRUPT
                                                                       : LIBUSB_TRANSFER_TYPE_BULK;
        libusb_fill_bulk_transfer(transfer_, device_.handle_, info_.address, buffer, static_cast<int>(length),
                                  &LibusbEndpoint::Done, this, timeout_);
        // The fill helper marks the transfer as bulk, so an interrupt endpoint needs its type put
        // back.
        transfer_->type = type;
        int rc = libusb_submit_transfer(transfer_);
        if (rc != 0) {
            Note(rc);
            // A transfer that was never submitted gets no callback, so it is freed right here.
            libusb_free_transfer(transfer_);
            transfer_ = nullptr;
            return false;
        }
        return true;
    }

    bool WaitForXfer(std::uint32_t timeoutMs) override {
        if (!transfer_) return false;
        // A fixed deadline keeps repeated wake-ups from stretching the wait. With 1500 ms left,
        // the timeval below is 1 s and 500000 µs. Running out of time returns false but leaves the
        // transfer pending, so the caller may wait again or finish it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!completed_) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            timeval tv{static_cast<time_t>(left.count() / 1000000),
                       static_cast<suseconds_t>(left.count() % 1000000)};
            // A signal (the leave and press signals of the headless run) interrupts the
            // event wait without ending the transfer: keep waiting until the deadline.
            const int rc = libusb_handle_events_timeout_completed(device_.context_, &tv, &completed_);
            if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED && !completed_) return false;
        }
        // True means the transfer has ended, not that it succeeded; FinishDataXfer tells which.
        return true;
    }

    bool FinishDataXfer(std::size_t& received) override {
        received = 0;
        if (!transfer_) return false;
        // Finishing early cancels the transfer; bytes that arrived before the cancellation are
        // still reported in `received`.
        if (!completed_) CancelAndWait();
        received = static_cast<std::size_t>(std::max(transfer_->actual_length, 0));
        const bool ok = transfer_->status == LIBUSB_TRANSFER_COMPLETED;
        lastStatus_ = UrbStatusOfTransfer(transfer_->status);
        if (transfer_->status == LIBUSB_TRANSFER_NO_DEVICE) device_.gone_ = true;
        libusb_free_transfer(transfer_);
        transfer_ = nullptr;
        return ok;
    }

private:
    // Runs inside libusb's event handling and only raises the flag; the transfer is freed later by
    // FinishDataXfer or Abandon.
    static void LIBUSB_CALL Done(libusb_transfer* transfer) {
        static_cast<LibusbEndpoint*>(transfer->user_data)->completed_ = 1;
    }

    void CancelAndWait() {
        // Cancelling is only a request. libusb keeps using the transfer and its buffer until the
        // callback has run, so freeing before this loop ends would leave it with dead memory.
        libusb_cancel_transfer(transfer_);
        // libusb calls back every submitted transfer, cancelled or not.
        while (!completed_) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(device_.context_, &tv, &completed_);
        }
    }

    // Drops a transfer still running (the endpoint goes away with its device).
    void Abandon() {
        if (!transfer_) return;
        if (!completed_) CancelAndWait();
        libusb_free_transfer(transfer_);
        transfer_ = nullptr;
    }

    void Note(int rc) {
        lastStatus_ = UrbStatusOf(rc);
        if (rc == LIBUSB_ERROR_NO_DEVICE) device_.gone_ = true;
    }

    LibusbDevice& device_;
    EndpointInfo info_;
    std::uint32_t timeout_ = LibusbDevice::kDefaultTimeoutMs;
    libusb_transfer* transfer_ = nullptr;
    // An int rather than a bool because libusb's event functions take a pointer to it and return
    // once it is non-zero.
    int completed_ = 0;
    int lastStatus_ = 0;
};

LibusbDevice::LibusbDevice(std::uint16_t vendorId) : vendorId_(vendorId) {
    if (libusb_init(&context_) != 0) context_ = nullptr;
}

LibusbDevice::~LibusbDevice() {
    // The handle and any pending transfer belong to the context, so they must go before
    // libusb_exit.
    Close();
    if (context_) libusb_exit(context_);
}

int LibusbDevice::DeviceCount() {
    DeviceList list(context_);
    return static_cast<int>(std::min<std::size_t>(list.Matching(vendorId_).size(), 255));
}

// Any earlier device is closed first. A failure after the descriptor was read leaves the ids and
// the text set, so IsHandleValid() is the test for an open device, not VendorId().
bool LibusbDevice::Open(int position) {
    Close();
    openVendor_ = openProduct_ = 0;
    text_.clear();
    gone_ = false;
    DeviceList list(context_);
    auto sensors = list.Matching(vendorId_);
    if (position < 0 || std::size_t(position) >= sensors.size()) return false;
    libusb_device* device = sensors[std::size_t(position)];
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != 0) return false;
    openVendor_ = d.idVendor;
    openProduct_ = d.idProduct;
    char where[64];
    std::snprintf(where, sizeof where, "USB %04X:%04X bus %u device %u", d.idVendor, d.idProduct,
                  unsigned(libusb_get_bus_number(device)), unsigned(libusb_get_device_address(device)));
    text_ = where;

    if (libusb_open(device, &handle_) != 0) {
        handle_ = nullptr;
        return false;
    }
    if (controlObserver_) {
        // What the device declares, for whoever observes: its device descriptor, then
        // the whole configuration descriptor.
        GetDescriptor(LIBUSB_DT_DEVICE, 0, 0, 18);
        // The first 9 bytes hold the total length in bytes 2 and 3, low byte first: 0x20, 0x00
        // makes the next request ask for 32 bytes.
        const std::vector<std::uint8_t> config = GetDescriptor(LIBUSB_DT_CONFIG, 0, 0, 9);
        if (config.size() >= 4)
            GetDescriptor(LIBUSB_DT_CONFIG, 0, 0, std::uint16_t(config[2] | config[3] << 8));
    }
    if (d.iProduct != 0) {
        const std::string name = StringDescriptor(d.iProduct);
        if (!name.empty()) text_ = name + " (" + where + ")";
    }
    // Has to precede the claim: libusb then detaches a kernel driver when the interface is claimed
    // and attaches it again on release.
    libusb_set_auto_detach_kernel_driver(handle_, 1);

    // The interface that carries the command endpoint, and its endpoints.
    std::vector<EndpointInfo> endpoints;
    int interfaceNumber = -1;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == 0 && config) {
        // The first interface whose alternate setting 0 has the command endpoint wins; the others
        // are passed over, and their endpoints are never offered.
        for (int i = 0; i < config->bNumInterfaces && interfaceNumber < 0; ++i) {
            if (config->interface[i].num_altsetting < 1) continue;
            const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
            std::vector<EndpointInfo> found;
            bool hasCommand = false;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                found.push_back(
                    {ep.bEndpointAddress, std::uint8_t(ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK)});
                if (ep.bEndpointAddress == endpoint::CommandOut) hasCommand = true;
            }
            if (hasCommand) {
                interfaceNumber = alt.bInterfaceNumber;
                endpoints = std::move(found);
            }
        }
        libusb_free_config_descriptor(config);
    }
    // Without the interface the handle is of no use, so it is closed and the object returns to its
    // unopened state.
    if (interfaceNumber < 0 || libusb_claim_interface(handle_, interfaceNumber) != 0) {
        libusb_close(handle_);
        handle_ = nullptr;
        return false;
    }
    claimed_ = interfaceNumber;
    for (const EndpointInfo& info : endpoints)
        endpoints_[info.address] = std::make_unique<LibusbEndpoint>(*this, info);
    return true;
}

std::vector<std::uint8_t> LibusbDevice::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                                      std::uint16_t language, std::uint16_t length) {
    std::vector<std::uint8_t> data(length);
    // Type in the high byte, index in the low one: string descriptor (3) number 2 gives 0x0302,
    // which goes into the setup bytes as 02 03.
    const std::uint16_t value = std::uint16_t(type << 8 | index);
    const int rc = libusb_control_transfer(handle_, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, value,
                                           language, data.data(), length, 1000);
    // Trimmed to what arrived; an error code leaves the vector empty. The observer is told about
    // failed reads too, with their status.
    data.resize(rc > 0 ? std::size_t(rc) : 0);
    if (controlObserver_) {
        ControlTransfer t;
        t.setup[0] = LIBUSB_ENDPOINT_IN;
        t.setup[1] = LIBUSB_REQUEST_GET_DESCRIPTOR;
        t.setup[2] = std::uint8_t(value);
        t.setup[3] = std::uint8_t(value >> 8);
        t.setup[4] = std::uint8_t(language);
        t.setup[5] = std::uint8_t(language >> 8);
        t.setup[6] = std::uint8_t(length);
        t.setup[7] = std::uint8_t(length >> 8);
        t.data = data;
        t.status = rc < 0 ? UrbStatusOf(rc) : 0;
        controlObserver_(t);
    }
    return data;
}

std::string LibusbDevice::StringDescriptor(std::uint8_t index) {
    // The first language the device lists, then the string in it; the UTF-16 text is
    // kept as ASCII ('?' for anything else).
    const std::vector<std::uint8_t> languages = GetDescriptor(LIBUSB_DT_STRING, 0, 0, 255);
    // Two header bytes and one language id make 4 the least useful size. Bytes 04 03 09 04 give
    // language 0x0409.
    if (languages.size() < 4 || languages[1] != LIBUSB_DT_STRING) return {};
    const std::uint16_t language = std::uint16_t(languages[2] | languages[3] << 8);
    const std::vector<std::uint8_t> text = GetDescriptor(LIBUSB_DT_STRING, index, language, 255);
    if (text.size() < 2 || text[1] != LIBUSB_DT_STRING) return {};
    // Neither the received size nor the declared length is exceeded. With a length of 8 the loop
    // reads at 2, 4 and 6, three characters; an odd last byte is dropped.
    const std::size_t end = std::min<std::size_t>(text.size(), text[0]);
    std::string out;
    for (std::size_t i = 2; i + 1 < end; i += 2) {
        const unsigned c = text[i] | unsigned(text[i + 1]) << 8;
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

// The endpoints go first, because destroying one may have to cancel a transfer that still needs
// the handle. A device that has left has no interface to release, but its handle must still be
// closed. Endpoint pointers handed out earlier end here.
void LibusbDevice::Close() {
    endpoints_.clear();
    if (handle_) {
        if (claimed_ >= 0 && !gone_) libusb_release_interface(handle_, claimed_);
        libusb_close(handle_);
    }
    handle_ = nullptr;
    claimed_ = -1;
}

bool LibusbDevice::IsHandleValid() const {
    return handle_ != nullptr && !gone_;
}

UsbEndpoint* LibusbDevice::EndPointOf(std::uint8_t address) {
    if (!handle_) return nullptr;
    auto it = endpoints_.find(address);
    return it == endpoints_.end() ? nullptr : it->second.get();
}

bool LibusbDevice::ResetPort() {
    if (!IsHandleValid()) return false;
    int rc = libusb_reset_device(handle_);
    // The device re-enumerates: this handle is done with.
    gone_ = true;
    // LIBUSB_ERROR_NOT_FOUND is how libusb says that the device must be found and opened anew, so
    // it counts as a reset that worked. Open() clears gone_.
    return rc == 0 || rc == LIBUSB_ERROR_NOT_FOUND;
}

LibusbBus::LibusbBus(std::uint16_t vendorId) : vendorId_(vendorId) {}

LibusbBus::~LibusbBus() {
    StopWatcher();
}

std::unique_ptr<UsbDevice> LibusbBus::CreateDevice() {
    auto device = std::make_unique<LibusbDevice>(vendorId_);
    if (!device->Started()) return nullptr;
    return device;
}

// Replaces the earlier watcher; an empty callback just stops it. Must not be called from within
// the callback, since StopWatcher joins the thread that runs it.
void LibusbBus::SetDeviceChangeCallback(std::function<void()> onChange) {
    StopWatcher();
    if (!onChange) return;
    {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(onChange);
        stop_ = false;
        listening_ = false;
    }
    watcher_ = std::thread([this] { Watch(); });
    // A sensor plugged in while the watcher starts would otherwise go unreported.
    std::unique_lock lock(mutex_);
    // The wait releases the mutex so that the watcher can set listening_; after five seconds the
    // call returns regardless.
    listeningChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return listening_; });
}

void LibusbBus::StopWatcher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Wakes the polling wait at once. The hotplug loop doesn't wait on wake_ and sees stop_ when
    // its current event wait, up to 250 ms, is over. The callback is cleared only after the join.
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(mutex_);
    onChange_ = nullptr;
}

namespace {
// Called on the watcher thread from within its event handling, so a plain bool is enough. The
// callback itself runs later, outside libusb.
int LIBUSB_CALL HotplugEvent(libusb_context*, libusb_device*, libusb_hotplug_event, void* user) {
    *static_cast<bool*>(user) = true;
    return 0; // stay registered
}
} // namespace

void LibusbBus::Watch() {
    libusb_context* context = nullptr;
    // If this fails, the polling branch below runs with a null context, for which DeviceList
    // counts 0.
    if (libusb_init(&context) != 0) context = nullptr;

    auto stopping = [this] {
        std::lock_guard lock(mutex_);
        return stop_;
    };
    auto listening = [this] {
        {
            std::lock_guard lock(mutex_);
            listening_ = true;
        }
        listeningChanged_.notify_all();
    };
    // The callback is copied under the lock and called without it, so a slow callback doesn't hold
    // up StopWatcher's access to stop_.
    auto notify = [this] {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            call = onChange_;
        }
        if (call) call();
    };

    bool changed = false;
    libusb_hotplug_callback_handle hotplug{};
    if (context && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
        libusb_hotplug_register_callback(
            context,
            libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            libusb_hotplug_flag(0), vendorId_, kSensorProductId, LIBUSB_HOTPLUG_MATCH_ANY, HotplugEvent,
            &changed, &hotplug) == LIBUSB_SUCCESS) {
        listening();
        while (!stopping()) {
            timeval tv{0, 250000};
            libusb_handle_events_timeout_completed(context, &tv, nullptr);
            // Several events handled in one round give a single notification. The flag is lowered
            // before the call, so a later event raises it afresh.
            if (changed) {
                changed = false;
                notify();
            }
        }
        libusb_hotplug_deregister_callback(context, hotplug);
    } else {
        // No hotplug: compare the count once a second.
        auto count = [&] { return DeviceList(context).Matching(vendorId_).size(); };
        std::size_t last = count();
        listening();
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // An early wake-up without stop_ only brings the next count forward.
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (stop_) break;
            // notify() takes the same mutex, so holding it here would deadlock; counting the
            // devices may also take a while.
            lock.unlock();
            std::size_t now = count();
            if (now != last) {
                last = now;
                notify();
            }
            lock.lock();
        }
    }
    if (context) libusb_exit(context);
}

} // namespace orvane
