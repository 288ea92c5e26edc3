/*
 * Puts a recording layer around a USB bus: calls pass through to the wrapped objects, and the
 * transfers are written to a capture file on the way. Bulk transfers are seen by the endpoint
 * wrappers, control transfers by an observer set on the inner device. Each transfer yields a
 * Submit and a Complete record with the same id, and its data goes with the submission when sent
 * and with the completion when received. All devices of one bus share one recorder, and with it
 * the ids and the file.
 */
#include "sensor/capturing_bus.h"

#include "sensor/protocol_codes.h"

#include <cerrno>
#include <chrono>
#include <map>

namespace orvane {

// Stamps the record with the time of this call, so callers add it at the moment it describes.
// 5,250,000 microseconds become 5 seconds and 250,000 microseconds. Without separate data, the
// record's own data is written.
void CaptureRecorder::Add(UsbmonRecord record, const std::uint8_t* data, std::size_t size) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    record.seconds = us / 1000000;
    record.microseconds = std::int32_t(us % 1000000);
    if (data)
        file_->Add(record, data, size);
    else
        file_->Add(record);
}

namespace {

// Holds references only, so it must not outlive the inner endpoint, the device or the recorder. It
// keeps track of one asynchronous transfer at a time.
class CapturingEndpoint final : public UsbEndpoint {
public:
    CapturingEndpoint(UsbEndpoint& inner, UsbDevice& device, CaptureRecorder& recorder,
                      std::uint8_t deviceNumber)
        : inner_(inner), device_(device), recorder_(recorder), deviceNumber_(deviceNumber) {}

    std::uint8_t Address() const override { return inner_.Address(); }
    void SetTimeout(std::uint32_t ms) override { inner_.SetTimeout(ms); }
    std::uint32_t Timeout() const override { return inner_.Timeout(); }
    int LastStatus() const override { return inner_.LastStatus(); }

    bool XferData(std::uint8_t* buffer, std::size_t& length) override {
        // Recorded before the call, while length is still the requested size; the inner call then
        // sets it to the bytes moved, which Completed records.
        const std::uint64_t id = Submitted(buffer, length);
        const bool ok = inner_.XferData(buffer, length);
        Completed(id, ok, buffer, length);
        return ok;
    }

    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override {
        const std::uint64_t id = Submitted(buffer, length);
        const bool ok = inner_.BeginDataXfer(buffer, length);
        if (ok) {
            asyncId_ = id;
            asyncBuffer_ = buffer;
        } else {
            // A transfer that could not be started gets its completion at once with 0 bytes,
            // because no FinishDataXfer is expected to supply it.
            Completed(id, false, buffer, 0);
        }
        return ok;
    }
    // Waiting records nothing, even when it times out; the transfer counts as complete only in
    // FinishDataXfer.
    bool WaitForXfer(std::uint32_t timeoutMs) override { return inner_.WaitForXfer(timeoutMs); }
    bool FinishDataXfer(std::size_t& received) override {
        const bool ok = inner_.FinishDataXfer(received);
        // An asyncId_ of 0 means that no transfer is pending, so a finish without a successful
        // begin leaves no stray completion.
        if (asyncId_ != 0) Completed(asyncId_, ok, asyncBuffer_, received);
        asyncId_ = 0;
        asyncBuffer_ = nullptr;
        return ok;
    }

private:
    // The top bit of a USB endpoint address gives the direction: 0x81 is towards the host, 0x02 is
    // away from it.
    bool In() const { return (inner_.Address() & 0x80) != 0; }

    UsbmonRecord Record(std::uint64_t id, UsbmonEvent event) const {
        UsbmonRecord r;
        r.id = id;
        r.event = event;
        r.type = UsbXferType::Bulk;
        r.endpoint = inner_.Address();
        r.device = deviceNumber_;
        return r;
    }

    std::uint64_t Submitted(const std::uint8_t* buffer, std::size_t length) {
        const std::uint64_t id = recorder_.NextId();
        UsbmonRecord r = Record(id, UsbmonEvent::Submit);
        // Linux usbmon gives submissions this status too, as the result is not known yet.
        r.status = -EINPROGRESS;
        r.length = std::uint32_t(length);
        // For a receiving endpoint the buffer holds nothing useful yet, so only the requested
        // length is recorded.
        recorder_.Add(std::move(r), !In() ? buffer : nullptr, !In() && buffer ? length : 0);
        return id;
    }

    void Completed(std::uint64_t id, bool ok, const std::uint8_t* buffer, std::size_t moved) {
        UsbmonRecord r = Record(id, UsbmonEvent::Complete);
        int status = ok ? 0 : inner_.LastStatus();
        const bool gone = !device_.IsHandleValid();
        // A failure that left no status still needs one in the record: -ENODEV when the handle is
        // no longer valid, otherwise -ETIMEDOUT.
        if (!ok && status == 0) status = gone ? -ENODEV : -ETIMEDOUT;
        r.status = status;
        r.length = std::uint32_t(moved);
        recorder_.Add(std::move(r), In() ? buffer : nullptr, In() && buffer ? moved : 0);
        // The sensor left: what the capture holds so far goes to the disk now.
        if (status == -ENODEV || status == -ESHUTDOWN) recorder_.Sync();
    }

    UsbEndpoint& inner_;
    UsbDevice& device_;
    CaptureRecorder& recorder_;
    std::uint8_t deviceNumber_;
    std::uint64_t asyncId_ = 0;
    std::uint8_t* asyncBuffer_ = nullptr;
};

class CapturingDevice final : public UsbDevice {
public:
    CapturingDevice(std::unique_ptr<UsbDevice> inner, std::shared_ptr<CaptureRecorder> recorder)
        : inner_(std::move(inner)), recorder_(std::move(recorder)) {
        // The observer captures this object's address, so the destructor has to take it off again
        // before the members go.
        inner_->SetControlObserver([this](const ControlTransfer& t) { RecordControl(t); });
    }
    ~CapturingDevice() override {
        // The wrappers refer to endpoints of the inner device and therefore go first.
        endpoints_.clear();
        inner_->SetControlObserver({});
    }

    int DeviceCount() override { return inner_->DeviceCount(); }
    bool Open(int position) override {
        // Wrappers keep the device number and endpoint of the earlier opening. Clearing them makes
        // pointers from EndPointOf invalid, so callers must fetch them again after Open or Close.
        endpoints_.clear();
        // Drawn before the inner Open, so control transfers made while opening already carry the
        // new number; a failed Open uses one up too.
        deviceNumber_ = recorder_->NextDeviceNumber();
        return inner_->Open(position);
    }
    std::uint16_t VendorId() const override { return inner_->VendorId(); }
    std::uint16_t ProductId() const override { return inner_->ProductId(); }
    std::string DeviceText() const override { return inner_->DeviceText(); }
    void Close() override {
        endpoints_.clear();
        inner_->Close();
    }
    bool IsHandleValid() const override { return inner_->IsHandleValid(); }
    UsbEndpoint* EndPointOf(std::uint8_t address) override {
        UsbEndpoint* inner = inner_->EndPointOf(address);
        if (!inner) return nullptr;
        auto& wrapped = endpoints_[address];
        // The wrapper is reused while the inner device returns the same endpoint, so callers get a
        // stable pointer. A different inner endpoint at that address replaces it.
        if (!wrapped || &wrapped->inner() != inner) wrapped = std::make_unique<Wrapped>(*inner, *this);
        return wrapped->endpoint.get();
    }
    bool ResetPort() override { return inner_->ResetPort(); }

private:
    struct Wrapped {
        Wrapped(UsbEndpoint& e, CapturingDevice& d)
            : target(&e), endpoint(std::make_unique<CapturingEndpoint>(e, d, *d.recorder_, d.deviceNumber_)) {
        }
        UsbEndpoint& inner() const { return *target; }
        // Kept beside the wrapper so that EndPointOf can tell whether the inner endpoint has
        // changed.
        UsbEndpoint* target;
        std::unique_ptr<CapturingEndpoint> endpoint;
    };

    // The observer delivers a transfer with its result, so both records are written here one after
    // the other, and their times do not show how long it took.
    void RecordControl(const ControlTransfer& t) {
        const std::uint64_t id = recorder_->NextId();
        const bool in = (t.setup[0] & 0x80) != 0;
        // The length field of a USB setup packet is little-endian: bytes 0x40, 0x01 give 0x0140,
        // or 320.
        const std::uint16_t wLength = std::uint16_t(t.setup[6] | t.setup[7] << 8);
        UsbmonRecord s;
        s.id = id;
        s.event = UsbmonEvent::Submit;
        s.type = UsbXferType::Control;
        s.endpoint = in ? 0x80 : 0x00;
        s.device = deviceNumber_;
        s.status = -EINPROGRESS;
        s.length = wLength;
        s.hasSetup = true;
        std::copy(t.setup, t.setup + 8, s.setup);
        if (!in) s.data = t.data;
        recorder_->Add(s);
        // The completion starts as a copy, which keeps id, endpoint and device equal; the setup
        // bytes belong to the submission only and are cleared.
        UsbmonRecord c = s;
        c.event = UsbmonEvent::Complete;
        c.hasSetup = false;
        std::fill(c.setup, c.setup + 8, 0);
        c.status = t.status;
        // The bytes in the transfer's data, which may be fewer than the requested wLength in the
        // submission.
        c.length = std::uint32_t(t.data.size());
        c.data = in ? t.data : std::vector<std::uint8_t>{};
        recorder_->Add(std::move(c));
    }

    std::unique_ptr<UsbDevice> inner_;
    std::shared_ptr<CaptureRecorder> recorder_;
    // Stands in the records of control transfers that happen before the first Open.
    std::uint8_t deviceNumber_ = 2;
    std::map<std::uint8_t, std::unique_ptr<Wrapped>> endpoints_;
};

} // namespace

// The inner bus is held by reference and has to outlive this object. The recorder is shared, so
// devices that live longer than the bus can still record.
CapturingBus::CapturingBus(UsbBus& inner, std::shared_ptr<CaptureFile> file)
    : inner_(inner), recorder_(std::make_shared<CaptureRecorder>(std::move(file))) {}

std::unique_ptr<UsbDevice> CapturingBus::CreateDevice() {
    std::unique_ptr<UsbDevice> device = inner_.CreateDevice();
    // A null device is passed on as null, because the wrapper's constructor uses the inner device
    // at once.
    if (!device) return nullptr;
    return std::make_unique<CapturingDevice>(std::move(device), recorder_);
}

void CapturingBus::SetDeviceChangeCallback(std::function<void()> onChange) {
    inner_.SetDeviceChangeCallback(std::move(onChange));
}

} // namespace orvane
