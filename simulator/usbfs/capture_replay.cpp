/*
 * Plays a captured USB session back as a sensor: each transfer the program submits is checked
 * against the capture's next one, and a match gets the captured status and bytes. Setup hands the
 * emulated node a device whose endpoints call Out and In, which share one cursor, next_, over the
 * whole capture, so order counts across endpoints too. The first mismatch, or a transfer past the
 * end, stops the replay with a report. Departures of the sensor are left for TakeDeparture to
 * collect, and cancelled transfers come back through Discarded. A mutex guards this shared state.
 */
#include "simulator/usbfs/capture_replay.h"

#include "sensor/protocol_codes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvane::usbfs {
namespace {

// Statuses are negative errno values, as Linux reports them for USB transfers; these two mean that
// the device is gone.
bool Gone(int status) {
    return status == -ENODEV || status == -ESHUTDOWN;
}
// A transfer that the host ended itself (its time-out, a cancel).
bool Cancelled(int status) {
    return status == -ETIMEDOUT || status == -ECONNRESET || status == -ENOENT;
}

// Forwards transfers to the replay and keeps the status of the last one. After a false return, a
// status of 0 on an IN endpoint means "no answer yet", so the caller has to read LastStatus to
// tell waiting from failure.
class ReplayEndpoint final : public UsbEndpoint {
public:
    ReplayEndpoint(CaptureReplay& replay, std::uint8_t address) : replay_(replay), address_(address) {}
    std::uint8_t Address() const override { return address_; }
    // Stored and reported back only: In returns at once instead of waiting, so no time-out runs
    // here.
    void SetTimeout(std::uint32_t ms) override { timeout_ = ms; }
    std::uint32_t Timeout() const override { return timeout_; }
    int LastStatus() const override { return status_; }
    bool XferData(std::uint8_t* buffer, std::size_t& length) override {
        // Bit 7 of a USB endpoint address is the direction: 0x81 goes to In, 0x02 to Out.
        return (address_ & 0x80) ? replay_.In(address_, buffer, length, status_)
                                 : replay_.Out(address_, buffer, length, status_);
    }
    // The emulated node reads the image with XferData; nothing is asynchronous here.
    bool BeginDataXfer(std::uint8_t*, std::size_t) override { return false; }
    bool WaitForXfer(std::uint32_t) override { return false; }
    bool FinishDataXfer(std::size_t& received) override {
        received = 0;
        return false;
    }

private:
    CaptureReplay& replay_;
    std::uint8_t address_;
    std::uint32_t timeout_ = 1000;
    int status_ = 0;
};

// One open handle on the replayed sensor. It counts itself in holders_ for its whole lifetime, so
// the claim ends with its destruction and not with Close. The endpoints refer to the replay, which
// must outlive this object.
class ReplayDevice final : public UsbDevice {
public:
    ReplayDevice(CaptureReplay& replay, const DeviceIdentity& identity,
                 std::shared_ptr<std::atomic<int>> holders)
        : identity_(identity), holders_(std::move(holders)) {
        ++*holders_;
        for (const EndpointInfo& e : identity.endpoints)
            endpoints_[e.address] = std::make_unique<ReplayEndpoint>(replay, e.address);
    }
    ~ReplayDevice() override { --*holders_; }
    int DeviceCount() override { return 1; }
    bool Open(int position) override { return position == 0; }
    std::uint16_t VendorId() const override { return identity_.vendorId; }
    std::uint16_t ProductId() const override { return identity_.productId; }
    std::string DeviceText() const override { return identity_.product; }
    void Close() override {}
    bool IsHandleValid() const override { return true; }
    UsbEndpoint* EndPointOf(std::uint8_t address) override {
        const auto it = endpoints_.find(address);
        return it == endpoints_.end() ? nullptr : it->second.get();
    }
    bool ResetPort() override { return true; }

private:
    DeviceIdentity identity_;
    std::shared_ptr<std::atomic<int>> holders_;
    std::map<std::uint8_t, std::unique_ptr<ReplayEndpoint>> endpoints_;
};

// Microseconds as seconds with three decimals: 1500000 gives "1.500 s".
std::string Seconds(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(us) / 1e6);
    return text;
}

} // namespace

CaptureReplay::CaptureReplay(CapturedSession session, ReplayPace pace)
    : session_(std::move(session)), pace_(pace) {}

// Describes the captured sensor to the emulated bus. The callbacks keep a pointer to this object,
// so it must stay alive and in place as long as the returned setup is used.
UsbfsSetup CaptureReplay::Setup() {
    UsbfsSetup setup;
    sim::SensorConfig sensor;
    sensor.size = session_.sensorSize;
    sensor.exposureDelayMs = -1;
    DeviceIdentity identity = session_.identity;
    if (!session_.hasDescriptors) {
        // A capture without the device's descriptors (of the simulated bus in process):
        // the sensor's own.
        identity = SensorIdentity(sensor.vendorId, sensor.productId, sensor.serial, sensor.size);
    }
    sensor.vendorId = identity.vendorId;
    sensor.productId = identity.productId;
    setup.config.sensors = {sensor};
    SensorSource source;
    source.identities = {identity};
    // One holder at a time, as the sensor's interface: a second open file of the node
    // is refused while the first one holds it.
    auto holders = std::make_shared<std::atomic<int>>(0);
    source.open = [this, identity, holders](int) -> std::unique_ptr<UsbDevice> {
        if (*holders > 0) return nullptr;
        return std::make_unique<ReplayDevice>(*this, identity, holders);
    };
    source.departure = [this] { return TakeDeparture(); };
    source.discarded = [this](int, std::uint8_t address) { Discarded(address); };
    setup.source = std::move(source);
    return setup;
}

CaptureReplay::State CaptureReplay::Current() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int CaptureReplay::Replayed() const {
    std::lock_guard lock(mutex_);
    return int(next_);
}

// Takes no lock: the transfer list stays as constructed, unlike the cursor and the state.
int CaptureReplay::Total() const {
    return int(session_.transfers.size());
}

std::string CaptureReplay::Report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

// The caller holds mutex_. Clearing askedAt_ makes the next transfer's captured delay count from
// its own first request. Complete still lets transfers in, so that one too many is reported by
// Diverge.
void CaptureReplay::Advance() {
    ++next_;
    askedAt_.reset();
    if (next_ >= session_.transfers.size() && state_ == State::Running) {
        state_ = State::Complete;
        report_ =
            "the replay made all " + std::to_string(session_.transfers.size()) + " transfers of the capture";
    }
}

// Milliseconds until the sensor comes back, or -1 when the capture has no later transfer. A gap of
// 5000 ms gives 4750; one of 400 ms gives 150, raised to 300.
int CaptureReplay::ReplugDelayAfter(std::size_t index) const {
    // Back a little before the program's next transfer in the capture (its first after
    // finding the sensor again).
    const CapturedTransfer& left = session_.transfers[index];
    if (index + 1 >= session_.transfers.size()) return -1;
    const std::int64_t gapMs = (session_.transfers[index + 1].submittedUs - left.completedUs) / 1000;
    return int(std::clamp<std::int64_t>(gapMs - 250, 300, 60000));
}

// The caller holds mutex_. Only the first mismatch is reported, since whatever follows it would
// merely be a consequence.
void CaptureReplay::Diverge(const std::string& received) {
    if (state_ == State::Diverged || state_ == State::Ended) return;
    const std::size_t total = session_.transfers.size();
    std::string r;
    // Tested first because the other branch reads transfers[next_] and front(), which need a
    // transfer left.
    if (next_ >= total) {
        state_ = State::Ended;
        r = "the capture ended: it has " + std::to_string(total) + " transfers";
        if (session_.cut)
            r += ", and the file was cut after its last complete transfer (" + session_.cutProblem + ")";
        r +=
            "; the program went on with transfer " + std::to_string(total + 1) + ":\n  received: " + received;
    } else {
        state_ = State::Diverged;
        const CapturedTransfer& want = session_.transfers[next_];
        const std::int64_t at = want.submittedUs - session_.transfers.front().submittedUs;
        r = "the replay diverged at transfer " + std::to_string(want.number) + " of " +
            std::to_string(total) + " (" + Seconds(at) +
            " into the capture):\n  expected: " + DescribeTransfer(want) + "\n  received: " + received;
        r += "\n  (byte 0 of a command is its sequence number and is not compared)";
        if (!gaveUp_.empty()) r += "\n  " + gaveUp_;
        // The calibration download of the capture, which a program that holds the
        // sensor's calibration on disk already does not make.
        bool calibration = false;
        // Searches from the cursor on, so a calibration download already replayed does not bring
        // up the hint below.
        for (std::size_t i = next_; i < total && !calibration; ++i) {
            const CapturedTransfer& t = session_.transfers[i];
            if (t.endpoint == endpoint::CommandOut && t.out.size() == kOutBufferBytes &&
                t.out[1] == command::CalibrationBlock)
                calibration = true;
        }
        if (calibration && received.find("(command 0x8D") == std::string::npos)
            r += "\n  The capture downloads the sensor's calibration archive here (command 0x8D) and the "
                 "program "
                 "did not ask for it: it most likely holds this sensor's calibration on disk already. Replay "
                 "with --fresh-home to run it with a fresh settings home, without that calibration.";
    }
    report_ = r;
}

bool CaptureReplay::Out(std::uint8_t endpoint, const std::uint8_t* bytes, std::size_t& length, int& status) {
    std::lock_guard lock(mutex_);
    // The answer to every refused transfer; a match replaces it with the captured status.
    status = -EPIPE;
    const std::string received = DescribeOut(endpoint, bytes, length);
    if (state_ != State::Running && state_ != State::Complete) return false;
    if (next_ >= session_.transfers.size()) {
        Diverge(received);
        return false;
    }
    const CapturedTransfer& want = session_.transfers[next_];
    if (want.endpoint != endpoint || !SameOut(want, bytes, length)) {
        Diverge(received);
        return false;
    }
    // Remembers the program's own sequence byte, which may differ from the captured one, for the
    // status answer that In builds.
    if (endpoint == endpoint::CommandOut && length == kOutBufferBytes) lastSequence_ = bytes[0];
    const int captured = want.status;
    // Kept before Advance moves the cursor: the replug delay is measured from the transfer at
    // which the sensor left.
    const std::size_t index = next_;
    Advance();
    if (Gone(captured)) {
        departure_ = Departure{0, ReplugDelayAfter(index)};
        status = -ESHUTDOWN;
        return false;
    }
    status = captured;
    if (captured != 0) return false;
    return true;
}

bool CaptureReplay::In(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t& length, int& status) {
    std::lock_guard lock(mutex_);
    status = 0;
    // On entry length is the room in the buffer; on success it becomes the number of bytes
    // delivered.
    const std::size_t room = length;
    if (state_ != State::Running && state_ != State::Complete) return false;
    if (held_[endpoint]) return false; // the URB the capture shows cancelled: it waits for the cancel
    const std::string received = DescribeIn(endpoint, room);
    if (next_ >= session_.transfers.size()) {
        Diverge(received);
        return false;
    }
    const CapturedTransfer& want = session_.transfers[next_];
    // The image endpoint is read by the emulated node in one piece of the image's size.
    const bool image = endpoint == endpoint::ImageIn;
    if (want.endpoint != endpoint || (!image && want.requested != room)) {
        Diverge(received);
        return false;
    }
    if (pace_ == ReplayPace::Captured) {
        const auto now = Clock::now();
        // Set by the first request only; later polls for the same transfer measure against it. A
        // transfer captured as taking 250 ms stays unanswered until 250 ms after that first
        // request.
        if (!askedAt_) askedAt_ = now;
        const auto took = std::chrono::microseconds(
            std::clamp<std::int64_t>(want.completedUs - want.submittedUs, 0, 30000000));
        if (now - *askedAt_ < took) return false; // the sensor has not answered yet
    }
    const std::size_t index = next_;
    const int captured = want.status;
    if (Cancelled(captured)) {
        // The program gave up on this transfer (its time-out): the URB stays unanswered
        // until the program cancels it.
        held_[endpoint] = true;
        // The cursor moves on at once, so that transfers on other endpoints can proceed while this
        // one hangs.
        Advance();
        return false;
    }
    std::size_t n = std::min(room, want.in.size());
    std::copy_n(want.in.begin(), n, buffer);
    const int shift = session_.sequenceShift[index];
    // A 2-byte answer with a recorded shift echoes the sequence byte, so it is rebuilt from the
    // program's last command. The sum wraps at 256: last 0xFF with shift 1 gives 0x00.
    if (shift >= 0 && n == 2) buffer[0] = std::uint8_t(lastSequence_ + shift);
    Advance();
    if (Gone(captured)) {
        if (image) {
            // The bytes it delivered, then it leaves: the stream is the image's size
            // (the rest never arrives), so that the read ends with the departure.
            std::fill(buffer + n, buffer + room, 0);
            // At least 1, which keeps a departure during an image distinct from the 0 used for the
            // others, even when no image byte was captured.
            departure_ = Departure{std::max<std::size_t>(n, 1), ReplugDelayAfter(index)};
            length = room;
            return true;
        }
        departure_ = Departure{0, ReplugDelayAfter(index)};
        status = -ESHUTDOWN;
        return false;
    }
    if (captured != 0) {
        status = captured;
        return false;
    }
    length = n;
    return true;
}

std::optional<Departure> CaptureReplay::TakeDeparture() {
    std::lock_guard lock(mutex_);
    // Hands each departure out once and clears it, so the sensor does not leave twice for one
    // captured event.
    return std::exchange(departure_, std::nullopt);
}

void CaptureReplay::Discarded(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    // The cancel the capture shows as well: the endpoint is free again and the cursor has already
    // passed this transfer.
    if (held_[endpoint]) {
        held_[endpoint] = false;
        return;
    }
    // A transfer the replay had not answered yet: the program gave up on it.
    if (state_ != State::Running || next_ >= session_.transfers.size() || !askedAt_) return;
    // The cursor stays here, so the program's next transfer is compared with the one it gave up
    // on; the note is kept for the report if that fails.
    const CapturedTransfer& want = session_.transfers[next_];
    if (want.endpoint != endpoint || Cancelled(want.status)) return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *askedAt_);
    char text[64];
    std::snprintf(text, sizeof text, "0x%02X", endpoint);
    gaveUp_ = "Before this, the program cancelled its IN " + std::string(text) + " transfer after " +
              std::to_string(waited.count()) +
              " ms unanswered (its own time-out), where the capture shows it answered: the replay at the "
              "captured pace answered too late for it. A machine too busy to keep the pace does this; "
              "replay again, or with --pace fast.";
    // If the program submits the transfer again, its captured delay starts over.
    askedAt_.reset();
}

} // namespace orvane::usbfs
