/*
 * Plays X-ray sensors on an in-memory USB bus and answers the host's transfers. A write to the
 * command endpoint becomes an exchange inside SimSensor, whose data stage and two-byte status are
 * collected by separate reads; an exposure or a dark leaves packed pixels waiting until an image
 * read takes them. BusCore owns the sensors and the mutex guarding their state, and device handles
 * share ownership of it. Time has no thread of its own: a due exposure is made inside the next
 * call that passes the current time. Change callbacks run after the mutex is released.
 */
#include "simulator/simulated_bus.h"

#include "platform/clock.h"
#include "sensor/protocol_codes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace orvane::sim {
namespace {

// StateFlags of a simulated sensor: an X-ray image waiting shows Image1, a dark Image2.
constexpr std::uint8_t kIdle = state_flags::Ok | state_flags::Ready;
// Also the base of the flags while an image waits, so Armed() is true then too. Code that needs a
// sensor ready to expose must test acq_ and bulk_ as well.
constexpr std::uint8_t kArmed = state_flags::Ok | state_flags::Armed;

// The size byte: the size bit and the hardware revision in the low bits.
constexpr std::uint8_t kSizeByteSize1 = size_byte::Size1 | 0x01;
constexpr std::uint8_t kSizeByteSize2 = 0x02;
// The first word of the command::InfoLength answer (not used by the program).
constexpr std::uint16_t kInfoFirstWord = 0x0201;

void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutBe16(out, static_cast<std::uint16_t>(v >> 16));
    PutBe16(out, static_cast<std::uint16_t>(v));
}
// Used for the header of the calibration archive; the other multi-byte numbers go out big-endian
// through PutBe16 and PutBe32.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

// An empty name becomes the serial number in digits. Any size other than 1 gets the size 2
// geometry, whose 2,210,000 pixels pack into 3,867,500 bytes.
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
    // The identity is worked out once, so changing name, serial or size in the configuration later
    // does not reach it. PowerOn reads config_ and therefore comes after it is set.
    SimSensor(SensorConfig config, SensorContent& content) : config_(std::move(config)), content_(content) {
        identity_ = IdentityOf(config_);
        PowerOn();
    }

    const SensorConfig& Config() const { return config_; }
    SensorConfig& MutableConfig() { return config_; }

    bool plugged = true;
    unsigned generation = 0; // handles opened on an earlier generation are invalid
    // Set while a device object holds the sensor. Leave and Arrive clear it, so a returning sensor
    // can be opened again although the stale handle was not closed.
    bool claimed = false;
    // Accepted command buffers in order of arrival, awaited progress polls included. The list
    // outlasts unplugging and grows until it is cleared.
    std::vector<OutBuffer> received;

    void Leave() {
        plugged = false;
        ++generation;
        claimed = false;
        PowerOn();
    }
    void Arrive() {
        plugged = true;
        // Raised here as well as in Leave, because ResetPort calls Arrive on a sensor that never
        // left and its old handles must still become invalid.
        ++generation;
        claimed = false;
        PowerOn();
    }

    bool HasEndpoint(std::uint8_t address) const {
        if (std::find(endpoint::All.begin(), endpoint::All.end(), address) == endpoint::All.end())
            return false;
        const auto& missing = config_.faults.missingEndpoints;
        return std::find(missing.begin(), missing.end(), address) == missing.end();
    }

    // Reading the state can change it: an exposure that is due is made first.
    std::uint8_t Flags(std::uint32_t now) {
        Advance(now);
        return flags_;
    }
    std::uint8_t Acq(std::uint32_t now) {
        Advance(now);
        return acq_;
    }
    int Exposures() const { return exposures_; }

    // Exposes at once, whatever the configured delay, which is how a sensor with a negative delay
    // gets its exposure. The acq_ test refuses a waiting dark, whose flags also show Armed, and
    // the bulk_ test refuses a second exposure before the first image is read.
    bool Trigger() {
        if (!Armed() || acq_ != acq_state::Armed || !bulk_.empty()) return false;
        Expose();
        return true;
    }

    // ---- endpoint::CommandOut ----
    // Takes one OutBuffer: a progress poll continues the exchange waiting for it, any
    // other command starts a new exchange, answered at once (the DataStage and status
    // then wait for the host's reads). Returns false when the transfer fails;
    // `unplugNow` asks the bus to remove the sensor.
    bool ReceiveOut(const std::uint8_t* data, std::size_t length, std::uint32_t now, bool& unplugNow) {
        unplugNow = false;
        // Brings the sensor up to date before the command acts. A Disarm that arrives after the
        // delay has passed thus finds the exposure made and counted, and discards its image.
        Advance(now);
        // A short buffer is turned away before it can use up a fault count or disturb the exchange
        // in hand; of a longer one only the first kOutBufferBytes are read.
        if (length < kOutBufferBytes) return false;
        const CommandRequest request = ParseOutBuffer(data, now);
        // Tested before TakeFaults, so a poll keeps the faults its exchange started with and does
        // not use up a count meant for a new command.
        if (IsAwaitedPoll(request)) return ContinueAfterPoll(request);

        const CommandFaults faults = TakeFaults(request.code);
        // The failed send still uses up one count and drops the exchange in hand. The buffer is
        // not recorded, the command is not carried out, and an unplug configured with it does not
        // happen.
        if (faults.failSend) {
            exchange_.reset();
            return false;
        }
        received.push_back(request.out);
        // Replaces an exchange whose answer the host has not finished reading. With the unplug
        // fault the command is carried out and the write succeeds, but the sensor leaves before
        // its answer can be read.
        exchange_ = Answer(request, faults);
        unplugNow = faults.unplug;
        return true;
    }

    // ---- endpoint::CommandIn ----
    bool ReadCommandIn(std::uint8_t* buffer, std::size_t& length) {
        const std::size_t room = length;
        length = 0;
        if (!exchange_) return false; // nothing to answer: the read times out
        Exchange& ex = *exchange_;
        switch (ex.phase) {
        case Phase::DataStage: {
            // The phase stays as it is, so repeated reads fail too until a new command replaces
            // the exchange.
            if (ex.faults.failDataStage) return false;
            // The data stage is delivered by one read. If 128 bytes are ready and the host has
            // room for 64, the other 64 are lost and the next read returns the status.
            const std::size_t n = std::min(room, ex.data.size());
            std::copy_n(ex.data.begin(), n, buffer);
            length = n;
            ex.phase = Phase::Status;
            return true;
        }
        case Phase::Status: {
            if (ex.faults.failStatus) return false;
            std::uint8_t status = ex.status;
            // A positive count gives that many in-progress answers, each needing a poll before the
            // next read. With 2 the host reads InProgress, polls, reads InProgress, polls, and
            // then reads the real status. A negative count never ends.
            if (ex.progress != 0) {
                status = exchange_status::InProgress;
                if (ex.progress > 0) --ex.progress;
                ex.phase = Phase::AwaitPoll;
            }
            std::array<std::uint8_t, 2> answer{
                static_cast<std::uint8_t>(ex.faults.wrongEcho ? ex.sequence + 1 : ex.sequence), status};
            const std::size_t n = std::min<std::size_t>(room, 2);
            std::copy_n(answer.begin(), n, buffer);
            length = n;
            // The exchange ends with its final status. While a poll is due it has to stay, because
            // IsAwaitedPoll compares the sequence byte with it.
            if (ex.phase != Phase::AwaitPoll) exchange_.reset();
            return true;
        }
        case Phase::AwaitPoll:
            // Reading again without polling fails and leaves the exchange waiting.
            return false;
        }
        return false;
    }

    // ---- endpoint::StatusIn ----
    bool ReadStatusReport(std::uint8_t* buffer, std::size_t& length, std::uint32_t now) {
        const std::size_t room = length;
        length = 0;
        Advance(now);
        if (config_.faults.failStatusReport) return false;
        std::array<std::uint8_t, status_report::kBytes> report{};
        report[status_report::kStateFlags] = flags_;
        // The override changes only what the host is told; exposing and arming go on using acq_.
        report[status_report::kAcqState] =
            config_.faults.acqState >= 0 ? static_cast<std::uint8_t>(config_.faults.acqState) : acq_;
        report[status_report::kAuxByte] = config_.auxByte;
        // Without the stream the photodiode bytes stay 0. While it runs a sample of 0 is sent as
        // 1, so a streamed byte is never 0. The position carries on from report to report and
        // wraps at the end of the samples.
        if (streaming_) {
            for (std::size_t i = status_report::kPhotodiodeOffset; i < report.size(); ++i) {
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

    // ---- endpoint::ImageIn ----
    // The image waiting for the host, cut by the lost-bytes fault; none when nothing waits.
    std::optional<std::vector<std::uint8_t>> TakeImage(std::uint32_t now) {
        Advance(now);
        // With the image fault the pixels stay in bulk_, so they can still be fetched once the
        // fault is lifted.
        if (bulk_.empty() || config_.faults.failImage) return std::nullopt;
        std::vector<std::uint8_t> image = std::move(bulk_);
        // A vector that was moved from has no guaranteed content, and an empty bulk_ is what tells
        // the other methods that no image waits.
        bulk_.clear();
        const std::size_t lost =
            std::min<std::size_t>(std::size_t(std::max(config_.faults.lostImageBytes, 0)), image.size());
        if (lost > 0) {
            // The gap is moved forward if it would run past the end: for 100 bytes with 10 lost at
            // 95, bytes 90 to 99 are removed.
            const std::size_t at = std::min(config_.faults.lostBytesAt, image.size() - lost);
            image.erase(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + lost));
        }
        // Delivered: the sensor is ready again.
        flags_ = kIdle;
        acq_ = acq_state::Nothing;
        return image;
    }

private:
    // DataStage and Status wait for a host read, AwaitPoll for a progress command with the same
    // sequence byte.
    enum class Phase { DataStage, Status, AwaitPoll };
    // One command on its way from write to final status. It carries its own copy of the faults, so
    // SetFaults in between affects only later commands.
    struct Exchange {
        std::uint8_t sequence = 0;
        std::uint8_t status = 0;
        std::vector<std::uint8_t> data;
        Phase phase = Phase::Status;
        // In-progress answers still to give before the real status; negative means without end.
        int progress = 0;
        CommandFaults faults;
    };
    struct CommandRequest {
        OutBuffer out{};
        std::uint8_t sequence = 0;
        std::uint8_t code = 0;
        std::int16_t value = 0;
        std::uint32_t parameter = 0;
        std::uint32_t now = 0;
    };
    // One command of the command set: the answer status, its DataStage into `data`.
    using Handler = std::uint8_t (SimSensor::*)(const CommandRequest& request,
                                                std::vector<std::uint8_t>& data);
    struct CommandHandler {
        std::uint8_t code;
        Handler handle;
    };
    static const CommandHandler kCommandHandlers[];

    // ---- the command exchange ----

    static CommandRequest ParseOutBuffer(const std::uint8_t* data, std::uint32_t now) {
        CommandRequest r;
        std::copy_n(data, kOutBufferBytes, r.out.begin());
        r.sequence = r.out[0];
        r.code = r.out[1];
        // The number of data bytes the host asks for, read as a signed number: 0x00 0x80 is 128,
        // while 0xFF 0xFF is -1 and asks for none.
        r.value = static_cast<std::int16_t>(r.out[2] << 8 | r.out[3]);
        r.parameter = std::uint32_t(r.out[4]) << 24 | std::uint32_t(r.out[5]) << 16 |
                      std::uint32_t(r.out[6]) << 8 | r.out[7];
        r.now = now;
        return r;
    }

    // A poll with another sequence byte, or one sent when no poll is due, is handled as a new
    // command and replaces the current exchange.
    bool IsAwaitedPoll(const CommandRequest& request) const {
        return request.code == command::Progress && exchange_ && exchange_->phase == Phase::AwaitPoll &&
               exchange_->sequence == request.sequence;
    }

    // The poll of a command in progress: its status is due again.
    bool ContinueAfterPoll(const CommandRequest& request) {
        if (exchange_->faults.failSend) return false;
        received.push_back(request.out);
        exchange_->phase = Phase::Status;
        return true;
    }

    // The configured command faults when they apply to `code`, counted down; else none.
    CommandFaults TakeFaults(std::uint8_t code) {
        CommandFaults& configured = config_.faults.command;
        // A negative command code matches every command. A count of 2 strikes the next two
        // matching commands and then stays at 0, which means spent; a negative count is never used
        // up.
        if ((configured.command >= 0 && configured.command != code) || configured.times == 0) return {};
        CommandFaults faults = configured;
        // Counts down in the configuration itself, so Config() shows what is left.
        if (configured.times > 0) --configured.times;
        return faults;
    }

    Exchange Answer(const CommandRequest& request, const CommandFaults& faults) {
        Exchange ex;
        ex.sequence = request.sequence;
        ex.faults = faults;
        ex.progress = faults.progressPolls;
        // A forced answer: the command is not carried out.
        ex.status =
            faults.statusCode != 0 ? static_cast<std::uint8_t>(faults.statusCode) : Execute(request, ex.data);
        ShapeDataStage(ex, request.value, faults);
        // Decided after shaping, since a cut may leave no data at all; the first read then returns
        // the status at once.
        ex.phase = ex.data.empty() ? Phase::Status : Phase::DataStage;
        return ex;
    }

    // The DataStage as the host asked for it: a refused command still sends the bytes
    // asked for, as zeros, so that the status answer comes where the host expects it; a
    // negative value asks for none; the short-DataStage fault cuts the end.
    static void ShapeDataStage(Exchange& ex, std::int16_t value, const CommandFaults& faults) {
        // A successful answer shorter than the request is not padded: 2 bytes stay 2 even if 64
        // were asked for. Only a refused command is filled up to the requested length.
        if (ex.status != exchange_status::Ok) ex.data.assign(value > 0 ? std::size_t(value) : 0, 0);
        if (value < 0)
            ex.data.clear();
        else if (ex.data.size() > std::size_t(value))
            ex.data.resize(std::size_t(value));
        // Applied after the limit set by the host: 16 bytes with a value of 10 and a cut of 3
        // leave 7. A cut larger than the data leaves none.
        const std::size_t cut =
            std::min<std::size_t>(ex.data.size(), std::size_t(std::max(faults.shortDataStage, 0)));
        ex.data.resize(ex.data.size() - cut);
    }

    std::uint8_t Execute(const CommandRequest& request, std::vector<std::uint8_t>& data);

    // ---- the command set, one handler per command ----

    std::uint8_t OnPresence(const CommandRequest&, std::vector<std::uint8_t>&) { return exchange_status::Ok; }

    // The one command that clears NeedsInit; Stop and Disarm preserve it. A running oscilloscope
    // stream goes on, unlike after Stop.
    std::uint8_t OnInitialise(const CommandRequest&, std::vector<std::uint8_t>&) {
        flags_ = kIdle;
        acq_ = acq_state::Nothing;
        bulk_.clear();
        return exchange_status::Ok;
    }

    std::uint8_t OnStop(const CommandRequest&, std::vector<std::uint8_t>&) {
        if (!NeedsInit()) flags_ = kIdle;
        acq_ = acq_state::Nothing;
        bulk_.clear();
        streaming_ = false;
        return exchange_status::Ok;
    }

    std::uint8_t OnArm(const CommandRequest& request, std::vector<std::uint8_t>&) {
        if (request.parameter == arm::Disarm) {
            if (!NeedsInit()) flags_ = kIdle;
            acq_ = acq_state::Nothing;
            bulk_.clear();
            return exchange_status::Ok;
        }
        if (request.parameter != arm::Arm) return exchange_status::Error;
        // A waiting image or dark has to be read or discarded before the sensor can be armed
        // again.
        if (NeedsInit() || !bulk_.empty()) return exchange_status::ModeError;
        // Arming twice does not restart the delay: with 1500 ms, armed at 1000 and again at 2000,
        // the exposure is due at 2500.
        if (!Armed()) {
            flags_ = kArmed;
            acq_ = acq_state::Armed;
            armedAt_ = request.now;
        }
        return exchange_status::Ok;
    }

    std::uint8_t OnConfigure(const CommandRequest& request, std::vector<std::uint8_t>&) {
        configWord_ = request.parameter;
        return exchange_status::Ok;
    }

    std::uint8_t OnOscilloscope(const CommandRequest& request, std::vector<std::uint8_t>&) {
        if (request.parameter == oscilloscope_stream::Start) {
            streaming_ = true;
            // Fetched anew at each start and then repeated by the status reports. streamPos_ is
            // not reset, so a restarted stream may begin in the middle of the samples.
            stream_ = content_.PhotodiodeSamples(identity_, false, false);
        } else if (request.parameter == oscilloscope_stream::Stop) {
            streaming_ = false;
        } else {
            return exchange_status::Error;
        }
        return exchange_status::Ok;
    }

    std::uint8_t OnThreshold(const CommandRequest& request, std::vector<std::uint8_t>&) {
        threshold_ = request.parameter;
        return exchange_status::Ok;
    }

    // Belongs to the last exposure and is 0 before the first; neither a dark nor a power cycle
    // changes it.
    std::uint8_t OnIntegrationTime(const CommandRequest&, std::vector<std::uint8_t>& data) {
        PutBe16(data, integration_);
        return exchange_status::Ok;
    }

    std::uint8_t OnSoftwareRevision(const CommandRequest&, std::vector<std::uint8_t>& data) {
        std::string text = config_.firmwareText;
        // The answer has a fixed length: shorter text is filled with spaces, longer text is cut.
        text.resize(reply_bytes::SoftwareRevision, ' ');
        data.assign(text.begin(), text.end());
        return exchange_status::Ok;
    }

    std::uint8_t OnSizeByte(const CommandRequest&, std::vector<std::uint8_t>& data) {
        data.push_back(config_.size == 1 ? kSizeByteSize1 : kSizeByteSize2);
        return exchange_status::Ok;
    }

    std::uint8_t OnInfoText(const CommandRequest&, std::vector<std::uint8_t>& data) {
        std::string text = identity_.name + ";KAVRO II;T" + std::to_string(config_.size) + ";" +
                           std::to_string(config_.serial) + ";SIM";
        // Cut or filled with zero bytes to the length that OnInfoLength announces, so a small
        // infoLength loses the last fields first.
        text.resize(config_.infoLength, '\0');
        data.assign(text.begin(), text.end());
        return exchange_status::Ok;
    }

    std::uint8_t OnExposureCounter(const CommandRequest&, std::vector<std::uint8_t>& data) {
        // Starts from the configured value and rises with each exposure. It is separate from
        // exposures_, which starts at 0 and numbers the images.
        PutBe32(data, config_.exposureCounter);
        return exchange_status::Ok;
    }

    std::uint8_t OnInfoLength(const CommandRequest&, std::vector<std::uint8_t>& data) {
        PutBe16(data, kInfoFirstWord);
        // The length sits in the second word. The same number is the block size of the calibration
        // archive.
        PutBe16(data, config_.infoLength);
        return exchange_status::Ok;
    }

    std::uint8_t OnTakeDark(const CommandRequest&, std::vector<std::uint8_t>&) {
        // Initialisation is the only precondition. A dark taken while armed ends the arming, and
        // one taken while an image waits replaces that image.
        if (NeedsInit()) return exchange_status::ModeError;
        int& contaminated = config_.faults.xraysDuringDark;
        const bool xrays = contaminated != 0;
        // Lowers the count in the configuration: 2 contaminates this dark and the next one, and a
        // negative value contaminates all of them.
        if (contaminated > 0) --contaminated;
        bulk_ = Sized(content_.DarkImage(identity_, xrays));
        // From here on SampleCount and Samples describe the dark, no longer the exposure before
        // it.
        samples_ = content_.PhotodiodeSamples(identity_, true, xrays);
        flags_ = kArmed | state_flags::Image2;
        // Keeps Advance and Trigger from exposing, since the flags just set include Armed.
        acq_ = acq_state::Nothing;
        return exchange_status::Ok;
    }

    // Block 0: magic, archive size, block count (little-endian); blocks 1..n: L bytes each.
    std::uint8_t OnCalibrationBlock(const CommandRequest& request, std::vector<std::uint8_t>& data) {
        const std::size_t L = config_.infoLength;
        const std::uint32_t block = request.parameter;
        if (L == 0) return exchange_status::Error;
        // Requested from the content on first use and then kept, also across unplugging.
        if (!archiveLoaded_) {
            archive_ = content_.CalibrationArchive(identity_);
            archiveLoaded_ = true;
        }
        // Rounded up: 300 bytes in blocks of 128 make 3 blocks, the last with 44 bytes of archive
        // and 84 zeros.
        const std::size_t blocks = (archive_.size() + L - 1) / L;
        if (block == 0) {
            // An empty archive gives a block 0 of zeros without the magic, which tells the host
            // that there is none.
            if (!archive_.empty()) {
                PutLe32(data, kCalibrationArchiveMagic);
                PutLe32(data, static_cast<std::uint32_t>(archive_.size()));
                PutLe32(data, static_cast<std::uint32_t>(blocks));
            }
            data.resize(L, 0);
            return exchange_status::Ok;
        }
        // Also keeps the subtraction below from wrapping, as `from` now lies inside the archive.
        // With an empty archive every block from 1 on ends here.
        if (block > blocks) return exchange_status::Error;
        const std::size_t from = (block - 1) * L;
        const std::size_t n = std::min(L, archive_.size() - from);
        data.assign(archive_.begin() + std::ptrdiff_t(from), archive_.begin() + std::ptrdiff_t(from + n));
        data.resize(L, 0);
        return exchange_status::Ok;
    }

    std::uint8_t OnEnergy(const CommandRequest&, std::vector<std::uint8_t>& data) {
        PutBe32(data, energy_);
        return exchange_status::Ok;
    }

    std::uint8_t OnMonitoring(const CommandRequest&, std::vector<std::uint8_t>& data) {
        for (std::uint16_t v : config_.monitoring) PutBe16(data, v);
        return exchange_status::Ok;
    }

    std::uint8_t OnSampleCount(const CommandRequest&, std::vector<std::uint8_t>& data) {
        // Limited to the number of bytes that OnSamples can send.
        PutBe16(data,
                static_cast<std::uint16_t>(std::min<std::size_t>(samples_.size(), reply_bytes::Samples)));
        return exchange_status::Ok;
    }

    std::uint8_t OnSamples(const CommandRequest&, std::vector<std::uint8_t>& data) {
        // The answer always has the full length with zeros after the real samples; OnSampleCount
        // tells how many are real.
        data.assign(reply_bytes::Samples, 0);
        std::copy_n(samples_.begin(), std::min<std::size_t>(samples_.size(), reply_bytes::Samples),
                    data.begin());
        return exchange_status::Ok;
    }

    std::uint8_t OnDoseRecord(const CommandRequest&, std::vector<std::uint8_t>& data) {
        // A sensor that is not an inside sensor answers as if the command did not exist.
        if (!config_.inside) return exchange_status::Unknown;
        // The record of the last exposure made (the configured one before any).
        const DoseRecordBytes record =
            content_.DoseRecord(identity_, config_.doseRecord, std::max(0, exposures_ - 1));
        data.assign(record.begin(), record.end());
        // Not-ready answers come before an error: with 2 not-ready reads and an error code of 5,
        // two reads report not ready and the third reports 5. A negative count never becomes
        // ready.
        if (config_.doseNotReady != 0) {
            if (config_.doseNotReady > 0) --config_.doseNotReady;
            std::fill(data.begin(), data.end(), 0);
            data[kDoseStateByte] = kDoseNotReady;
        } else if (config_.doseError != 0) {
            std::fill(data.begin(), data.end(), 0);
            data[kDoseStateByte] = static_cast<std::uint8_t>(config_.doseError);
        }
        return exchange_status::Ok;
    }

    // ---- the sensor's own state ----

    void PowerOn() {
        // Only the working state is reset. The exposure count, samples, loaded archive and
        // configuration, with its remaining fault counts, survive a power cycle.
        flags_ = config_.needsInit ? state_flags::NeedsInit : kIdle;
        acq_ = acq_state::Nothing;
        bulk_.clear();
        exchange_.reset();
        streaming_ = false;
    }

    bool NeedsInit() const { return (flags_ & state_flags::NeedsInit) != 0; }
    bool Armed() const { return (flags_ & state_flags::Armed) != 0; }

    void Advance(std::uint32_t now) {
        // The unsigned difference holds across a wrap of the millisecond clock: armed at
        // 4294966296, the sensor has waited 1500 ms when the clock shows 500. A negative delay
        // leaves exposing to Trigger.
        if (Armed() && acq_ == acq_state::Armed && bulk_.empty() && config_.exposureDelayMs >= 0 &&
            now - armedAt_ >= std::uint32_t(config_.exposureDelayMs))
            Expose();
    }

    std::vector<std::uint8_t> Sized(std::vector<std::uint8_t> bytes) const {
        // Content of another length is cut or filled with zeros, so the host gets the size that
        // the geometry promises unless the lost-bytes fault cuts it.
        bytes.resize(identity_.geometry.PackedBytes(), 0);
        return bytes;
    }

    void Expose() {
        // Uses the count before it is raised, so the first exposure is number 0.
        bulk_ = Sized(content_.XrayImage(identity_, exposures_));
        ++exposures_;
        ++config_.exposureCounter;
        samples_ = content_.PhotodiodeSamples(identity_, false, false);
        integration_ = content_.IntegrationTime(identity_);
        energy_ = content_.Energy(identity_);
        flags_ = kArmed | state_flags::Image1;
        // The acquisition state still says Armed with the image waiting; it is the filled bulk_
        // that prevents another exposure until the image has been taken.
        acq_ = acq_state::Armed;
    }

    SensorConfig config_;
    SensorContent& content_;
    SensorIdentity identity_;
    std::uint8_t flags_ = 0;
    std::uint8_t acq_ = 0;
    // Clock value of the arming that counts; meaningful only while the sensor is armed.
    std::uint32_t armedAt_ = 0;
    int exposures_ = 0;
    // The packed X-ray or dark image not yet read by the host; empty means that none waits.
    std::vector<std::uint8_t> bulk_;
    // Photodiode samples of the last exposure or dark, whichever came later.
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
    // The command being answered; empty when there is nothing for the command endpoint to return.
    std::optional<Exchange> exchange_;
};

// A handler takes effect only once it is entered here; the list is searched from the top.
const SimSensor::CommandHandler SimSensor::kCommandHandlers[] = {
    {command::Presence, &SimSensor::OnPresence},
    {command::Initialise, &SimSensor::OnInitialise},
    {command::Stop, &SimSensor::OnStop},
    {command::Arm, &SimSensor::OnArm},
    {command::Configure, &SimSensor::OnConfigure},
    {command::Oscilloscope, &SimSensor::OnOscilloscope},
    {command::Threshold, &SimSensor::OnThreshold},
    {command::IntegrationTime, &SimSensor::OnIntegrationTime},
    {command::SoftwareRevision, &SimSensor::OnSoftwareRevision},
    {command::SizeByte, &SimSensor::OnSizeByte},
    {command::InfoText, &SimSensor::OnInfoText},
    {command::ExposureCounter, &SimSensor::OnExposureCounter},
    {command::InfoLength, &SimSensor::OnInfoLength},
    {command::TakeDark, &SimSensor::OnTakeDark},
    {command::CalibrationBlock, &SimSensor::OnCalibrationBlock},
    {command::Energy, &SimSensor::OnEnergy},
    {command::Monitoring, &SimSensor::OnMonitoring},
    {command::SampleCount, &SimSensor::OnSampleCount},
    {command::Samples, &SimSensor::OnSamples},
    {command::DoseRecord, &SimSensor::OnDoseRecord},
};

// Carries out one command through its handler; a code without one is unknown (so is a
// progress poll that no exchange awaits).
std::uint8_t SimSensor::Execute(const CommandRequest& request, std::vector<std::uint8_t>& data) {
    data.clear();
    for (const CommandHandler& handler : kCommandHandlers)
        if (handler.code == request.code) return (this->*handler.handle)(request, data);
    return exchange_status::Unknown;
}

// The shared state of the bus: devices keep it alive.
class BusCore {
public:
    BusCore(SimulatorConfig config, std::shared_ptr<SensorContent> content,
            std::function<std::uint32_t()> now)
        : content_(std::move(content)), now_(std::move(now)) {
        // Both fallbacks are set before the sensors are built, because each sensor takes a
        // reference to *content_.
        if (!content_) content_ = MakeFlatContent();
        if (!now_) now_ = [] { return clock::TickCount(); };
        for (auto& c : config.sensors)
            sensors_.push_back(std::make_unique<SimSensor>(std::move(c), *content_));
    }

    std::mutex mutex;
    // Callers hold the bus mutex, so a clock function passed in must not call back into the bus.
    std::uint32_t Now() const { return now_(); }
    // The list does not change after construction, which is why SensorCount can read it without
    // the mutex.
    int Count() const { return int(sensors_.size()); }
    // Gives null for an index out of range, and callers test for that. The mutex must be held
    // while the sensor is used.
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
            // Copied under its own lock and called outside it, so the callback may itself use the
            // bus or set another callback.
            cb = callback_;
        }
        if (cb) cb();
    }

private:
    // Declared before sensors_ and so destroyed after them; the sensors keep references to the
    // content.
    std::shared_ptr<SensorContent> content_;
    std::function<std::uint32_t()> now_;
    std::vector<std::unique_ptr<SimSensor>> sensors_;
    std::mutex callbackMutex_;
    std::function<void()> callback_;
};

namespace {

class SimulatedDevice;

// One endpoint of an open device. It passes transfers on to the device and keeps only the timeout
// and the state of an image read.
class SimEndpoint final : public UsbEndpoint {
public:
    SimEndpoint(SimulatedDevice& device, std::uint8_t address) : device_(device), address_(address) {}
    std::uint8_t Address() const override { return address_; }
    // Stored and reported back only; simulated transfers succeed or fail without waiting.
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
    // Whether BeginDataXfer got an image; WaitForXfer and FinishDataXfer report it.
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
        // Releases what this object held before. It comes ahead of the lock because Close takes
        // the same mutex, which is not recursive.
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
        // The ids and the text are already set, so a sensor in use elsewhere can be identified
        // although opening it fails.
        if (s.claimed) return false; // held by another device object
        s.claimed = true;
        index_ = index;
        // Ties the handle to this connection of the sensor; Live() compares it later.
        generation_ = s.generation;
        for (std::uint8_t a : endpoint::All)
            if (s.HasEndpoint(a)) endpoints_[a] = std::make_unique<SimEndpoint>(*this, a);
        return true;
    }

    std::uint16_t VendorId() const override { return vendor_; }
    std::uint16_t ProductId() const override { return product_; }
    std::string DeviceText() const override { return text_; }

    void Close() override {
        // Pointers obtained from EndPointOf become invalid here.
        endpoints_.clear();
        std::lock_guard lock(core_->mutex);
        // Goes through Live() so that a stale handle does not release a sensor that came back and
        // was claimed by another device object.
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
            // Looked up by index and not through Live(): an unplugged sensor still yields its
            // endpoints, and their transfers then fail.
            SimSensor* s = index_ >= 0 ? core_->Sensor(index_) : nullptr;
            if (s && !s->HasEndpoint(address)) return nullptr;
        }
        // The map is filled by Open, so an endpoint that was missing then appears only after
        // reopening.
        auto it = endpoints_.find(address);
        return it == endpoints_.end() ? nullptr : it->second.get();
    }

    bool ResetPort() override {
        {
            std::lock_guard lock(core_->mutex);
            SimSensor* s = Live();
            if (!s) return false;
            // This handle belongs to the old generation afterwards and has to be opened again.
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
            // Under the same lock as the command, so no other call can read the answer before the
            // sensor is gone.
            if (unplug) s->Leave();
        }
        // Reported after the lock is released, since the callback may ask the bus for its devices.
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
        if (address == endpoint::CommandIn) return s->ReadCommandIn(buffer, length);
        if (address == endpoint::StatusIn) return s->ReadStatusReport(buffer, length, core_->Now());
        // Other addresses, the image endpoint among them, have no data on this path.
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
        // The image has already been taken from the sensor, so whatever exceeds `room` is lost.
        received = std::min(room, image->size());
        std::copy_n(image->begin(), received, buffer);
        return true;
    }

private:
    // The sensor this handle is open on, when still the same plugged-in device (mutex held).
    SimSensor* Live() const {
        if (index_ < 0) return nullptr;
        SimSensor* s = core_->Sensor(index_);
        // A handle opened at generation 0 stays invalid after unplugging (1) and plugging in again
        // (2), even though the sensor is present.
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

// `length` is the room or the bytes to send on entry and the bytes moved on return, 0 after a
// failure.
bool SimEndpoint::XferData(std::uint8_t* buffer, std::size_t& length) {
    if (address_ == endpoint::CommandOut) return device_.Out(buffer, length);
    if (address_ == endpoint::ImageIn) {
        std::size_t got = 0;
        bool ok = device_.Image(buffer, length, got);
        length = got;
        return ok;
    }
    return device_.In(address_, buffer, length);
}

bool SimEndpoint::BeginDataXfer(std::uint8_t* buffer, std::size_t length) {
    // One read at a time, and only on the image endpoint.
    if (pending_ || address_ != endpoint::ImageIn) return false;
    // Starting succeeds even when no image is there; the host learns that from WaitForXfer, as
    // with a read that times out.
    pending_ = true;
    received_ = 0;
    // The simulated sensor delivers at once, or never (no image, failed transfer).
    completed_ = device_.Image(buffer, length, received_);
    return true;
}

bool SimEndpoint::WaitForXfer(std::uint32_t /*timeoutMs*/) {
    // Answers at once from what BeginDataXfer found. An image that falls due later is not picked
    // up by this read.
    return pending_ && completed_;
}

bool SimEndpoint::FinishDataXfer(std::size_t& received) {
    // Without a pending read this reports 0 bytes and fails.
    received = pending_ ? received_ : 0;
    const bool ok = pending_ && completed_;
    // Has to happen after a failed wait too, because BeginDataXfer refuses to start while a read
    // is pending.
    pending_ = completed_ = false;
    received_ = 0;
    return ok;
}

} // namespace

SimulatedBus::SimulatedBus(SimulatorConfig config, std::shared_ptr<SensorContent> content,
                           std::function<std::uint32_t()> now)
    : core_(std::make_shared<BusCore>(std::move(config), std::move(content), std::move(now))) {}

SimulatedBus::~SimulatedBus() {
    // Devices may outlive the bus through the shared core; clearing the callback keeps them from
    // reporting changes to an owner that may be gone.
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
        // An unknown index or a sensor already away changes nothing and causes no callback.
        if (!s || !s->plugged) return;
        s->Leave();
    }
    core_->NotifyChange();
}

void SimulatedBus::Plug(int index) {
    {
        std::lock_guard lock(core_->mutex);
        SimSensor* s = core_->Sensor(index);
        // A sensor that is present is left alone, so its open handles stay valid.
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
    // A copy that includes the fault counts as they stand now; an unknown index gives a default
    // configuration.
    return s ? s->Config() : SensorConfig{};
}

void SimulatedBus::SetFaults(int index, const SensorFaults& faults) {
    std::lock_guard lock(core_->mutex);
    // Replaces the whole set including its counters. An exchange already begun keeps the command
    // faults it took.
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

// Does not move time on: an exposure that is due counts only after another call has brought the
// sensor up to date.
int SimulatedBus::Exposures(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->Exposures() : 0;
}

std::vector<OutBuffer> SimulatedBus::ReceivedCommands(int index) const {
    std::lock_guard lock(core_->mutex);
    SimSensor* s = core_->Sensor(index);
    return s ? s->received : std::vector<OutBuffer>{};
}

void SimulatedBus::ClearReceivedCommands(int index) {
    std::lock_guard lock(core_->mutex);
    if (SimSensor* s = core_->Sensor(index)) s->received.clear();
}

} // namespace orvane::sim
