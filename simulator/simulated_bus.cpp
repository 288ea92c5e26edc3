#include "simulator/simulated_bus.h"

#include "sensor/link_clock.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace orvane::sim {
namespace {

constexpr std::uint8_t kFlagImage = 0x01;
constexpr std::uint8_t kFlagDark = 0x02;
constexpr std::uint8_t kFlagArmed = 0x04;
constexpr std::uint8_t kFlagReady = 0x08;
constexpr std::uint8_t kFlagNeedsInit = 0x10;
constexpr std::uint8_t kFlagOk = 0x40;

constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusProgress = 0x01;
constexpr std::uint8_t kStatusError = 0x02;
constexpr std::uint8_t kStatusMode = 0x03;
constexpr std::uint8_t kStatusUnknown = 0xFF;

void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutBe16(out, static_cast<std::uint16_t>(v >> 16));
    PutBe16(out, static_cast<std::uint16_t>(v));
}
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

SensorIdentity IdentityOf(const SensorConfig& config) {
    SensorIdentity id;
    id.serial = config.serial;
    id.name = config.name.empty() ? std::to_string(config.serial) : config.name;
    id.geometry = config.size == 1 ? SensorGeometry{1000, 1500} : SensorGeometry{1300, 1700};
    return id;
}

// One simulated sensor. Every member runs under the bus mutex.
class SimSensor {
public:
    SimSensor(SensorConfig config, SensorContent& content) : config_(std::move(config)), content_(content) {
        identity_ = IdentityOf(config_);
        PowerOn();
    }

    const SensorConfig& Config() const { return config_; }
    SensorConfig& MutableConfig() { return config_; }

    bool plugged = true;
    unsigned generation = 0; // handles opened on an earlier generation are invalid
    bool claimed = false;
    std::vector<std::array<std::uint8_t, 8>> received;

    void Leave() {
        plugged = false;
        ++generation;
        claimed = false;
        PowerOn();
    }
    void Arrive() {
        plugged = true;
        ++generation;
        claimed = false;
        PowerOn();
    }

    bool HasEndpoint(std::uint8_t address) const {
        if (address != 0x06 && address != 0x88 && address != 0x81 && address != 0x82) return false;
        const auto& missing = config_.faults.missingEndpoints;
        return std::find(missing.begin(), missing.end(), address) == missing.end();
    }

    std::uint8_t Flags(std::uint32_t now) {
        Advance(now);
        return flags_;
    }
    std::uint8_t Acq(std::uint32_t now) {
        Advance(now);
        return acq_;
    }
    int Exposures() const { return exposures_; }

    bool Trigger() {
        if (!(flags_ & kFlagArmed) || acq_ != 0xFF || !bulk_.empty()) return false;
        Expose();
        return true;
    }

    // ---- endpoint 0x06 ----
    // Returns false when the transfer fails; `unplugNow` asks the bus to remove the sensor.
    bool ReceiveOut(const std::uint8_t* data, std::size_t length, std::uint32_t now, bool& unplugNow) {
        unplugNow = false;
        Advance(now);
        if (length < 8) return false;
        std::array<std::uint8_t, 8> out{};
        std::copy_n(data, 8, out.begin());
        const std::uint8_t sequence = out[0], code = out[1];
        const auto value = static_cast<std::int16_t>(out[2] << 8 | out[3]);
        const std::uint32_t parameter =
            std::uint32_t(out[4]) << 24 | std::uint32_t(out[5]) << 16 | std::uint32_t(out[6]) << 8 | out[7];

        // A progress poll continues the exchange waiting for it.
        if (code == 0x8A && exchange_ && exchange_->phase == Phase::AwaitPoll &&
            exchange_->sequence == sequence) {
            if (exchange_->faults.failSend) return false;
            received.push_back(out);
            exchange_->phase = Phase::Status;
            return true;
        }

        CommandFaults faults;
        CommandFaults& configured = config_.faults.command;
        if ((configured.command < 0 || configured.command == code) && configured.times != 0) {
            faults = configured;
            if (configured.times > 0) --configured.times;
        }
        if (faults.failSend) {
            exchange_.reset();
            return false;
        }
        received.push_back(out);

        Exchange ex;
        ex.sequence = sequence;
        ex.faults = faults;
        ex.progress = faults.progressPolls;
        if (faults.statusCode != 0) {
            // Forced answer: the command is not carried out.
            ex.status = static_cast<std::uint8_t>(faults.statusCode);
        } else {
            ex.status = Execute(code, value, parameter, now, ex.data);
        }
        // A refused command still sends the DataStage the host asked for, as zeros, so
        // that the status answer comes where the host expects it.
        if (ex.status != kStatusOk) ex.data.assign(value > 0 ? std::size_t(value) : 0, 0);
        if (value < 0)
            ex.data.clear();
        else if (ex.data.size() > std::size_t(value))
            ex.data.resize(std::size_t(value));
        std::size_t cut =
            std::min<std::size_t>(ex.data.size(), std::size_t(std::max(faults.shortDataStage, 0)));
        ex.data.resize(ex.data.size() - cut);
        ex.phase = ex.data.empty() ? Phase::Status : Phase::DataStage;
        exchange_ = std::move(ex);
        unplugNow = faults.unplug;
        return true;
    }

    // ---- endpoint 0x88 ----
    bool ReadCommandIn(std::uint8_t* buffer, std::size_t& length) {
        const std::size_t room = length;
        length = 0;
        if (!exchange_) return false; // nothing to answer: the read times out
        Exchange& ex = *exchange_;
        switch (ex.phase) {
        case Phase::DataStage: {
            if (ex.faults.failDataStage) return false;
            const std::size_t n = std::min(room, ex.data.size());
            std::copy_n(ex.data.begin(), n, buffer);
            length = n;
            ex.phase = Phase::Status;
            return true;
        }
        case Phase::Status: {
            if (ex.faults.failStatus) return false;
            std::uint8_t status = ex.status;
            if (ex.progress != 0) {
                status = kStatusProgress;
                if (ex.progress > 0) --ex.progress;
                ex.phase = Phase::AwaitPoll;
            }
            std::array<std::uint8_t, 2> answer{
                static_cast<std::uint8_t>(ex.faults.wrongEcho ? ex.sequence + 1 : ex.sequence), status};
            const std::size_t n = std::min<std::size_t>(room, 2);
            std::copy_n(answer.begin(), n, buffer);
            length = n;
            if (ex.phase != Phase::AwaitPoll) exchange_.reset();
            return true;
        }
        case Phase::AwaitPoll:
            return false;
        }
        return false;
    }

    // ---- endpoint 0x81 ----
    bool ReadStatusReport(std::uint8_t* buffer, std::size_t& length, std::uint32_t now) {
        const std::size_t room = length;
        length = 0;
        Advance(now);
        if (config_.faults.failStatusReport) return false;
        std::array<std::uint8_t, 64> report{};
        report[0] = flags_;
        report[1] = config_.faults.acqState >= 0 ? static_cast<std::uint8_t>(config_.faults.acqState) : acq_;
        report[4] = config_.auxByte;
        if (streaming_) {
            for (std::size_t i = 6; i < report.size(); ++i) {
                report[i] =
                    stream_.empty() ? 1 : std::max<std::uint8_t>(stream_[streamPos_ % stream_.size()], 1);
                ++streamPos_;
            }
        }
        const std::size_t n = std::min(room, report.size());
        std::copy_n(report.begin(), n, buffer);
        length = n;
        return true;
    }

    // ---- endpoint 0x82 ----
    // The image waiting for the host, cut by the lost-bytes fault; none when nothing waits.
    std::optional<std::vector<std::uint8_t>> TakeImage(std::uint32_t now) {
        Advance(now);
        if (bulk_.empty() || config_.faults.failImage) return std::nullopt;
        std::vector<std::uint8_t> image = std::move(bulk_);
        bulk_.clear();
        const std::size_t lost =
            std::min<std::size_t>(std::size_t(std::max(config_.faults.lostImageBytes, 0)), image.size());
        if (lost > 0) {
            const std::size_t at = std::min(config_.faults.lostBytesAt, image.size() - lost);
            image.erase(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + lost));
        }
        // Delivered: the sensor is ready again.
        flags_ = kFlagOk | kFlagReady;
        acq_ = 0;
        return image;
    }

private:
    enum class Phase { DataStage, Status, AwaitPoll };
    struct Exchange {
        std::uint8_t sequence = 0;
        std::uint8_t status = 0;
        std::vector<std::uint8_t> data;
        Phase phase = Phase::Status;
        int progress = 0;
        CommandFaults faults;
    };

    void PowerOn() {
        flags_ = config_.needsInit ? kFlagNeedsInit : std::uint8_t(kFlagOk | kFlagReady);
        acq_ = 0;
        bulk_.clear();
        exchange_.reset();
        streaming_ = false;
    }

    bool NeedsInit() const { return (flags_ & kFlagNeedsInit) != 0; }
    bool Armed() const { return (flags_ & kFlagArmed) != 0; }

    void Advance(std::uint32_t now) {
        if (Armed() && acq_ == 0xFF && bulk_.empty() && config_.exposureDelayMs >= 0 &&
            now - armedAt_ >= std::uint32_t(config_.exposureDelayMs))
            Expose();
    }

    std::vector<std::uint8_t> Sized(std::vector<std::uint8_t> bytes) const {
        bytes.resize(identity_.geometry.PackedBytes(), 0);
        return bytes;
    }

    void Expose() {
        bulk_ = Sized(content_.XrayImage(identity_, exposures_));
        ++exposures_;
        ++config_.exposureCounter;
        samples_ = content_.PhotodiodeSamples(identity_, false, false);
        integration_ = content_.IntegrationTime(identity_);
        energy_ = content_.Energy(identity_);
        flags_ = kFlagOk | kFlagArmed | kFlagImage;
        acq_ = 0xFF;
    }

    std::uint8_t Execute(std::uint8_t code, std::int16_t value, std::uint32_t parameter, std::uint32_t now,
                         std::vector<std::uint8_t>& data) {
        data.clear();
        const std::size_t L = config_.infoLength;
        switch (code) {
        case 0x00:
            return kStatusOk;
        case 0x01:
            flags_ = kFlagOk | kFlagReady;
            acq_ = 0;
            bulk_.clear();
            return kStatusOk;
        case 0x02:
            if (!NeedsInit()) flags_ = kFlagOk | kFlagReady;
            acq_ = 0;
            bulk_.clear();
            streaming_ = false;
            return kStatusOk;
        case 0x03:
            if (parameter == 1) { // disarm
                if (!NeedsInit()) flags_ = kFlagOk | kFlagReady;
                acq_ = 0;
                bulk_.clear();
                return kStatusOk;
            }
            if (parameter != 0) return kStatusError;
            if (NeedsInit() || !bulk_.empty()) return kStatusMode;
            if (!Armed()) {
                flags_ = kFlagOk | kFlagArmed;
                acq_ = 0xFF;
                armedAt_ = now;
            }
            return kStatusOk;
        case 0x1B:
            configWord_ = parameter;
            return kStatusOk;
        case 0x1C:
            if (parameter == 0x101) {
                streaming_ = true;
                stream_ = content_.PhotodiodeSamples(identity_, false, false);
            } else if (parameter == 0) {
                streaming_ = false;
            } else {
                return kStatusError;
            }
            return kStatusOk;
        case 0x1D:
            threshold_ = parameter;
            return kStatusOk;
        case 0x82:
            PutBe16(data, integration_);
            return kStatusOk;
        case 0x83: {
            std::string text = config_.firmwareText;
            text.resize(10, ' ');
            data.assign(text.begin(), text.end());
            return kStatusOk;
        }
        case 0x84:
            data.push_back(config_.size == 1 ? 0x81 : 0x02);
            return kStatusOk;
        case 0x86: {
            std::string text = identity_.name + ";KAVRO II;T" + std::to_string(config_.size) + ";" +
                               std::to_string(config_.serial) + ";SIM";
            text.resize(L, '\0');
            data.assign(text.begin(), text.end());
            return kStatusOk;
        }
        case 0x87:
            PutBe32(data, config_.exposureCounter);
            return kStatusOk;
        case 0x88:
            PutBe16(data, 0x0201);
            PutBe16(data, static_cast<std::uint16_t>(L));
            return kStatusOk;
        case 0x89: {
            if (NeedsInit()) return kStatusMode;
            int& contaminated = config_.faults.xraysDuringDark;
            const bool xrays = contaminated != 0;
            if (contaminated > 0) --contaminated;
            bulk_ = Sized(content_.DarkImage(identity_, xrays));
            samples_ = content_.PhotodiodeSamples(identity_, true, xrays);
            flags_ = kFlagOk | kFlagArmed | kFlagDark;
            acq_ = 0;
            return kStatusOk;
        }
        case 0x8D:
            return CalibrationBlock(parameter, L, data);
        case 0x8E:
            PutBe32(data, energy_);
            return kStatusOk;
        case 0x8F:
            for (std::uint16_t v : config_.monitoring) PutBe16(data, v);
            return kStatusOk;
        case 0x90:
            PutBe16(data, static_cast<std::uint16_t>(std::min<std::size_t>(samples_.size(), 1024)));
            return kStatusOk;
        case 0x91:
            data.assign(1024, 0);
            std::copy_n(samples_.begin(), std::min<std::size_t>(samples_.size(), 1024), data.begin());
            return kStatusOk;
        case 0x99:
            if (!config_.inside) return kStatusUnknown;
            data.assign(config_.doseRecord.begin(), config_.doseRecord.end());
            if (config_.doseNotReady != 0) {
                if (config_.doseNotReady > 0) --config_.doseNotReady;
                std::fill(data.begin(), data.end(), 0);
                data[13] = 6;
            } else if (config_.doseError != 0) {
                std::fill(data.begin(), data.end(), 0);
                data[13] = static_cast<std::uint8_t>(config_.doseError);
            }
            return kStatusOk;
        default:
            (void)value;
            return kStatusUnknown;
        }
    }

    // Block 0: magic 42, archive size, block count (little-endian); blocks 1..n: L bytes each.
    std::uint8_t CalibrationBlock(std::uint32_t block, std::size_t L, std::vector<std::uint8_t>& data) {
        if (L == 0) return kStatusError;
        if (!archiveLoaded_) {
            archive_ = content_.CalibrationArchive(identity_);
            archiveLoaded_ = true;
        }
        const std::size_t blocks = (archive_.size() + L - 1) / L;
        if (block == 0) {
            if (!archive_.empty()) {
                PutLe32(data, 42);
                PutLe32(data, static_cast<std::uint32_t>(archive_.size()));
                PutLe32(data, static_cast<std::uint32_t>(blocks));
            }
            data.resize(L, 0);
            return kStatusOk;
        }
        if (block > blocks) return kStatusError;
        const std::size_t from = (block - 1) * L;
        const std::size_t n = std::min(L, archive_.size() - from);
        data.assign(archive_.begin() + std::ptrdiff_t(from), archive_.begin() + std::ptrdiff_t(from + n));
        data.resize(L, 0);
        return kStatusOk;
    }

    SensorConfig config_;
    SensorContent& content_;
    SensorIdentity identity_;
    std::uint8_t flags_ = 0;
    std::uint8_t acq_ = 0;
    std::uint32_t armedAt_ = 0;
    int exposures_ = 0;
    std::vector<std::uint8_t> bulk_;
    std::vector<std::uint8_t> samples_;
    std::uint16_t integration_ = 0;
    std::uint32_t energy_ = 0;
    std::uint32_t configWord_ = 0;
    std::uint32_t threshold_ = 0;
    bool streaming_ = false;
    std::vector<std::uint8_t> stream_;
    std::size_t streamPos_ = 0;
    bool archiveLoaded_ = false;
    std::vector<std::uint8_t> archive_;
    std::optional<Exchange> exchange_;
};

// The shared state of the bus: devices keep it alive.
class BusCore {
public:
    BusCore(SimulatorConfig config, std::shared_ptr<SensorContent> content,
            std::function<std::uint32_t()> now)
        : content_(std::move(content)), now_(std::move(now)) {
        if (!content_) content_ = MakeFlatContent();
        if (!now_) now_ = [] { return LinkTickCount(); };
        for (auto& c : config.sensors)
            sensors_.push_back(std::make_unique<SimSensor>(std::move(c), *content_));
    }

    std::mutex mutex;
    std::uint32_t Now() const { return now_(); }
    int Count() const { return int(sensors_.size()); }
    SimSensor* Sensor(int index) {
        return index >= 0 && index < Count() ? sensors_[std::size_t(index)].get() : nullptr;
    }
    // Index of the `position`-th plugged sensor, or -1.
    int AtPosition(int position) const {
        for (int i = 0, seen = 0; i < Count(); ++i)
            if (sensors_[std::size_t(i)]->plugged && seen++ == position) return i;
        return -1;
    }
    int Plugged() const {
        int n = 0;
        for (const auto& s : sensors_) n += s->plugged ? 1 : 0;
        return n;
    }

    void SetCallback(std::function<void()> cb) {
        std::lock_guard lock(callbackMutex_);
        callback_ = std::move(cb);
    }
    // Outside the bus mutex.
    void NotifyChange() {
        std::function<void()> cb;
        {
            std::lock_guard lock(callbackMutex_);
            cb = callback_;
        }
        if (cb) cb();
    }

private:
    std::shared_ptr<SensorContent> content_;
    std::function<std::uint32_t()> now_;
    std::vector<std::unique_ptr<SimSensor>> sensors_;
    std::mutex callbackMutex_;
    std::function<void()> callback_;
};

namespace {

class SimulatedDevice;

class SimEndpoint final : public UsbEndpoint {
public:
    SimEndpoint(SimulatedDevice& device, std::uint8_t address) : device_(device), address_(address) {}
    std::uint8_t Address() const override { return address_; }
    void SetTimeout(std::uint32_t ms) override { timeout_ = ms; }
    std::uint32_t Timeout() const override { return timeout_; }
    bool XferData(std::uint8_t* buffer, std::size_t& length) override;
    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override;
    bool WaitForXfer(std::uint32_t timeoutMs) override;
    bool FinishDataXfer(std::size_t& received) override;

private:
    SimulatedDevice& device_;
    std::uint8_t address_;
    std::uint32_t timeout_ = 1000;
    // The asynchronous image read.
    bool pending_ = false;
    bool completed_ = false;
    std::size_t received_ = 0;
};

// A device object on the simulated bus.
class SimulatedDevice final : public UsbDevice {
public:
    explicit SimulatedDevice(std::shared_ptr<BusCore> core) : core_(std::move(core)) {}
    ~SimulatedDevice() override { Close(); }

    int DeviceCount() override {
        std::lock_guard lock(core_->mutex);
        return std::min(core_->Plugged(), 255);
    }

    bool Open(int position) override {
        Close();
        std::lock_guard lock(core_->mutex);
        vendor_ = product_ = 0;
        text_.clear();
        const int index = core_->AtPosition(position);
        if (index < 0) return false;
        SimSensor& s = *core_->Sensor(index);
        vendor_ = s.Config().vendorId;
        product_ = s.Config().productId;
        text_ = "KAVRO II simulated sensor (size " + std::to_string(s.Config().size) + ", serial " +
                std::to_string(s.Config().serial) + ")";
        if (s.claimed) return false; // held by another device object
        s.claimed = true;
        index_ = index;
        generation_ = s.generation;
        for (std::uint8_t a :
             {std::uint8_t(0x06), std::uint8_t(0x88), std::uint8_t(0x81), std::uint8_t(0x82)})
            if (s.HasEndpoint(a)) endpoints_[a] = std::make_unique<SimEndpoint>(*this, a);
        return true;
    }

    std::uint16_t VendorId() const override { return vendor_; }
    std::uint16_t ProductId() const override { return product_; }
    std::string DeviceText() const override { return text_; }

    void Close() override {
        endpoints_.clear();
        std::lock_guard lock(core_->mutex);
        if (SimSensor* s = Live()) s->claimed = false;
        index_ = -1;
    }

    bool IsHandleValid() const override {
        std::lock_guard lock(core_->mutex);
        return Live() != nullptr;
    }

    UsbEndpoint* EndPointOf(std::uint8_t address) override {
        {
            // The missing-endpoint fault may be set while the device is open.
            std::lock_guard lock(core_->mutex);
            SimSensor* s = index_ >= 0 ? core_->Sensor(index_) : nullptr;
            if (s && !s->HasEndpoint(address)) return nullptr;
        }
        auto it = endpoints_.find(address);
        return it == endpoints_.end() ? nullptr : it->second.get();
    }

    bool ResetPort() override {
        {
            std::lock_guard lock(core_->mutex);
            SimSensor* s = Live();
            if (!s) return false;
            s->Arrive(); // re-enumerates: a new generation, freshly powered
        }
        core_->NotifyChange();
        return true;
    }

    // ---- transfers (called by the endpoints) ----
    bool Out(const std::uint8_t* data, std::size_t& length) {
        bool unplug = false;
        bool ok = false;
        {
            std::lock_guard lock(core_->mutex);
            SimSensor* s = Live();
            if (!s) {
                length = 0;
                return false;
            }
            ok = s->ReceiveOut(data, length, core_->Now(), unplug);
            if (!ok) length = 0;
            if (unplug) s->Leave();
        }
        if (unplug) core_->NotifyChange();
        return ok;
    }

    bool In(std::uint8_t address, std::uint8_t* buffer, std::size_t& length) {
        std::lock_guard lock(core_->mutex);
        SimSensor* s = Live();
        if (!s) {
            length = 0;
            return false;
        }
        if (address == 0x88) return s->ReadCommandIn(buffer, length);
        if (address == 0x81) return s->ReadStatusReport(buffer, length, core_->Now());
        length = 0;
        return false;
    }

    // Copies the waiting image into `buffer`; false when none is delivered.
    bool Image(std::uint8_t* buffer, std::size_t room, std::size_t& received) {
        std::lock_guard lock(core_->mutex);
        received = 0;
        SimSensor* s = Live();
        if (!s) return false;
        auto image = s->TakeImage(core_->Now());
        if (!image) return false;
        received = std::min(room, image->size());
        std::copy_n(image->begin(), received, buffer);
        return true;
    }

private:
    // The sensor this handle is open on, when still the same plugged-in device (mutex held).
    SimSensor* Live() const {
        if (index_ < 0) return nullptr;
        SimSensor* s = core_->Sensor(index_);
        return s && s->plugged && s->generation == generation_ ? s : nullptr;
    }

    std::shared_ptr<BusCore> core_;
    int index_ = -1;
    unsigned generation_ = 0;
    std::uint16_t vendor_ = 0;
    std::uint16_t product_ = 0;
    std::string text_;
    std::map<std::uint8_t, std::unique_ptr<SimEndpoint>> endpoints_;
};

bool SimEndpoint::XferData(std::uint8_t* buffer, std::size_t& length) {
    if (address_ == 0x06) return device_.Out(buffer, length);
    if (address_ == 0x82) {
        std::size_t got = 0;
        bool ok = device_.Image(buffer, length, got);
        length = got;
        return ok;
    }
    return device_.In(address_, buffer, length);
}

bool SimEndpoint::BeginDataXfer(std::uint8_t* buffer, std::size_t length) {
    if (pending_ || address_ != 0x82) return false;
    pending_ = true;
    received_ = 0;
    // The simulated sensor delivers at once, or never (no image, failed transfer).
    completed_ = device_.Image(buffer, length, received_);
    return true;
}

bool SimEndpoint::WaitForXfer(std::uint32_t /*timeoutMs*/) {
    return pending_ && completed_;
}

bool SimEndpoint::FinishDataXfer(std::size_t& received) {
    received = pending_ ? received_ : 0;
    const bool ok = pending_ && completed_;
    pending_ = completed_ = false;
    received_ = 0;
    return ok;
}

} // namespace

SimulatedBus::SimulatedBus(SimulatorConfig config, std::shared_ptr<SensorContent> content,
                           std::function<std::uint32_t()> now)
    : core_(std::make_shared<BusCore>(std::move(config), std::move(content), std::move(now))) {}

SimulatedBus::~SimulatedBus() {
    core_->SetCallback(nullptr);
}

std::unique_ptr<UsbDevice> SimulatedBus::CreateDevice() {
    return std::make_unique<SimulatedDevice>(core_);
}

void SimulatedBus::SetDeviceChangeCallback(std::function<void()> onChange) {
    core_->SetCallback(std::move(onChange));
}

int SimulatedBus::SensorCount() const {
    return core_->Count();
}

void SimulatedBus::Unplug(int index) {
    {
        std::lock_guard lock(core_->mutex);
        SimSensor* s = core_->Sensor(index);
        if (!s || !s->plugged) return;
        s->Leave();
    }
    core_->NotifyChange();
}

void SimulatedBus::Plug(int index) {
    {
        std::lock_guard lock(core_->mutex);
        SimSensor* s = core_->Sensor(index);
        if (!s || s->plugged) return;
        s->Arrive();
    }
    core_->NotifyChange();
}

bool SimulatedBus::IsPlugged(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s && s->plugged;
}

bool SimulatedBus::TriggerExposure(int index) {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s && s->plugged && s->Trigger();
}

SensorConfig SimulatedBus::Config(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->Config() : SensorConfig{};
}

void SimulatedBus::SetFaults(int index, const SensorFaults& faults) {
    std::lock_guard lock(core_->mutex);
    if (SimSensor* s = core_->Sensor(index)) s->MutableConfig().faults = faults;
}

void SimulatedBus::SetDoseBehaviour(int index, int notReadyReads, int errorCode) {
    std::lock_guard lock(core_->mutex);
    if (SimSensor* s = core_->Sensor(index)) {
        s->MutableConfig().doseNotReady = notReadyReads;
        s->MutableConfig().doseError = errorCode;
    }
}

std::uint8_t SimulatedBus::StateFlags(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->Flags(core_->Now()) : 0;
}

std::uint8_t SimulatedBus::AcqState(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->Acq(core_->Now()) : 0;
}

int SimulatedBus::Exposures(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->Exposures() : 0;
}

std::vector<std::array<std::uint8_t, 8>> SimulatedBus::ReceivedCommands(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->received : std::vector<std::array<std::uint8_t, 8>>{};
}

void SimulatedBus::ClearReceivedCommands(int index) {
    std::lock_guard lock(core_->mutex);
    if (SimSensor* s = core_->Sensor(index)) s->received.clear();
}

} // namespace orvane::sim
