#include "cycle/acq_cycle.h"

#include "cycle/sensor_choice.h"
#include "image/acq_flag_words.h"
#include "image/demo_mode.h"
#include "sensor/inside_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace orvane {
namespace {

namespace key = settings::key;

std::int32_t Read(CycleHost& host, const settings::IntKey& key) {
    return host.ReadSensorInt(key);
}
bool Read(CycleHost& host, const settings::FlagKey& key) {
    return host.ReadSensorInt(key) != 0;
}
// The orientation part of the first image-read flag word.
AcqFlags OrientationFlags(CycleHost& host) {
    return Read(host, key::DontRotFlip) ? acq_flags::kDontRotFlip
                                        : static_cast<AcqFlags>(Read(host, key::AcqWay));
}

// Cuts UTF-8 text after `maxChars` characters.
std::string CutCharacters(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (chars == maxChars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// The text as UTF-16LE in `out` (at most out.size() / 2 - 1 units, zero-terminated).
void ToUtf16Le(const std::string& text, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    const std::size_t maxUnits = out.size() / 2 - 1;
    std::size_t units = 0;
    auto put = [&](std::uint16_t u) {
        if (units >= maxUnits) return false;
        out[units * 2] = static_cast<std::uint8_t>(u & 0xFF);
        out[units * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
        ++units;
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, len = 4;
        else
            cp = '?';
        if (i + len > text.size()) break;
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            if (units + 2 > maxUnits) break;
            put(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else if (!put(static_cast<std::uint16_t>(cp))) {
            break;
        }
    }
}

std::string Field0(const std::string& info) {
    return info.substr(0, info.find(';'));
}

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t v = 0;
    for (std::uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

constexpr std::uint32_t kStreamStopped = 1117; // oscilloscope stream: the sensor is no longer armed
constexpr int kMaxOscilloscopeReadsPerTick = 32;
// The oscilloscope block is read into while its fill position is at most this.
constexpr std::size_t kOscilloscopeFillLimit = 256;
// The status bytes demo mode shows while preparing.
constexpr std::int16_t kDemoAuxByte = 108;
// After the hand-off, a status read whose result has this bit set (as 55 has) waits for
// the sensor to be ready again before identifying.
constexpr ResultCode kAwaitReadyResultBit = 0x04;

} // namespace

AcqCycle::AcqCycle(DisplayState& display, CycleSensor& sensor, CycleImageSource& images, CycleHost& host,
                   CycleTimer& timer, OscilloscopeSink* oscilloscope)
    : display_(display), sensor_(sensor), images_(images), host_(host), timer_(timer),
      oscilloscope_(oscilloscope) {}

void AcqCycle::Start(std::uint32_t firstPeriodMs) {
    display_.CycleState = cycle_state::Identify;
    display_.SensorChoice = sensor_choice::None;
    finished_ = false;
    Schedule(firstPeriodMs);
}

std::pair<AcqFlags, AcqFlags> AcqCycle::BuildAcqFlags(CycleHost& host) {
    return orvane::BuildAcqFlags([&host](const settings::IntKey& key) { return host.ReadSensorInt(key); });
}

std::vector<int> AcqCycle::SlotsInUse() const {
    switch (display_.SensorChoice) {
    case sensor_choice::T1:
        return {0};
    case sensor_choice::T2:
        return {1};
    case sensor_choice::Both:
        return {0, 1};
    default:
        return {};
    }
}

void AcqCycle::Schedule(std::optional<std::uint32_t> periodMs) {
    period_ = periodMs;
    if (periodMs) timer_.Set(*periodMs);
}

void AcqCycle::GoTo(int state, std::uint32_t periodMs) {
    display_.CycleState = state;
    Schedule(periodMs);
}

void AcqCycle::SetState(int state) {
    if (finished_) return;
    display_.CycleState = state;
}

void AcqCycle::RedOnly() {
    display_.LedGreen = false;
    display_.LedYellow = false;
    display_.LedBlue = false;
    display_.LedRed = true;
}

void AcqCycle::GreenNotRed() {
    display_.LedGreen = true;
    display_.LedRed = false;
}

void AcqCycle::ClearForIdentify() {
    display_.LedGreen = false;
    display_.LedYellow = false;
    display_.LedBlue = false;
    display_.StateFlags = kStatusByteUnknown;
    display_.AcqState = kStatusByteUnknown;
    display_.AuxByte = -1;
}

void AcqCycle::Await(std::uint8_t mask, int next) {
    awaitedMask_ = mask;
    nextState_ = next;
    awaitSince_ = host_.TickCount();
    display_.CycleState = cycle_state::Await;
}

void AcqCycle::AwaitInitialised(char letter) {
    WriteSizeLetter(letter);
    Await(wait_mask::Initialised, cycle_state::Prepare);
}

void AcqCycle::AwaitArmed(char letter) {
    WriteSizeLetter(letter);
    Await(wait_mask::Armed, Read(host_, key::TestBugKAVRO2) ? cycle_state::DarkTest : cycle_state::Armed);
}

void AcqCycle::SetSensorText(std::string text) {
    sensorText_ = CutCharacters(text, kSensorTextMax);
}

void AcqCycle::WriteSizeLetter(char letter) {
    display_.SizeLetter = letter;
    host_.WriteSensorInt(key::LastSensorType, static_cast<unsigned char>(letter));
}

ResultCode AcqCycle::ReadStatus(int slot, StatusBytes& status) {
    return sensor_.GetStatus(slot, status.acq, status.flags, status.aux);
}

bool AcqCycle::ReadStatusOrFault(int slot, StatusBytes& status, std::uint32_t faultPeriodMs) {
    const ResultCode r = ReadStatus(slot, status);
    if (r != result::Ok) {
        display_.CommandResult = static_cast<std::uint32_t>(r);
        GoTo(cycle_state::Fault, faultPeriodMs);
        return false;
    }
    KeepStatus(slot, status);
    return true;
}

void AcqCycle::KeepStatus(int slot, const StatusBytes& status) {
    slotBytes_[slot] = {status.flags, status.acq, status.aux};
    display_.StateFlags = status.flags;
    display_.AcqState = status.acq;
}

ResultCode AcqCycle::Command(std::uint8_t code, std::uint32_t parameter, int slot) {
    const ResultCode r = sensor_.Command(code, 0, parameter, {}, slot);
    display_.CommandResult = static_cast<std::uint32_t>(r);
    return r;
}

ResultCode AcqCycle::Disarm(int slot) {
    return Command(command::Arm, arm::Disarm, slot);
}

void AcqCycle::DisarmAndAwaitReady() {
    for (int slot : SlotsInUse()) Disarm(slot);
    Await(wait_mask::Disarmed, cycle_state::Identify);
    Schedule(500);
}

void AcqCycle::DisarmAndClose() {
    for (int slot : SlotsInUse()) {
        Disarm(slot);
        sensor_.ForceCloseDevice(slot);
    }
}

void AcqCycle::CloseWindow() {
    sensorText_.clear();
    finished_ = true;
    host_.CloseWindow();
}

bool AcqCycle::IsInside(int slot) const {
    return slot >= 0 && slot < kDisplaySlots && display_.InsideFlags[slot];
}

bool AcqCycle::ArmsAtOnce() {
    return Read(host_, key::AutoArm) || Read(host_, key::AcqWay) != settings::kAcqWayNotChosen;
}

int AcqCycle::OpenedChoice() {
    const bool t1 = sensor_.EnsureOpen(0) == result::Ok;
    const bool t2 = sensor_.EnsureOpen(1) == result::Ok;
    if (t1 && t2) return sensor_choice::Both;
    if (t1) return sensor_choice::T1;
    if (t2) return sensor_choice::T2;
    return sensor_choice::None;
}

std::optional<int> AcqCycle::PreparedSlotStatus(StatusBytes& status) {
    const auto slots = SlotsInUse();
    if (slots.empty()) {
        GoTo(cycle_state::Identify, 500);
        return std::nullopt;
    }
    const int slot = slots.front();
    ResultCode r = ReadStatus(slot, status);
    if (r == result::Ok) r = ReadStatus(slot, status);
    display_.CommandResult = static_cast<std::uint32_t>(r);
    if (r != result::Ok) {
        GoTo(cycle_state::Identify, 500);
        return std::nullopt;
    }
    KeepStatus(slot, status);
    return slot;
}

std::uint32_t AcqCycle::ConfigWord() {
    return Read(host_, key::DontRotFlip) ? config_word::DontRotFlip : config_word::Normal;
}

bool AcqCycle::ConfigureAndArm(int slot, std::uint32_t config) {
    return Command(command::Configure, config, slot) == result::Ok &&
           (!IsInside(slot) ||
            Command(command::Threshold, static_cast<std::uint32_t>(Read(host_, key::AXO_K2INSIDE_THRESHOLD)),
                    slot) == result::Ok) &&
           Command(command::Arm, arm::Arm, slot) == result::Ok;
}

void AcqCycle::ScheduleAfterPrepare() {
    Schedule(display_.CycleState == cycle_state::Identify ? 500 : 200);
}

void AcqCycle::BeginImageRead() {
    display_.LedYellow = false;
    display_.LedBlue = true;
    host_.Repaint(true);
    display_.CycleState = cycle_state::Busy;
    readStartTick_ = host_.TickCount();
}

void AcqCycle::HandOver(RawImage& image, int slot) {
    // Both sensors may have exposed: each image goes on with its own size letter, not
    // the one of the sensor read last.
    display_.SizeLetter = slot == 0 ? '1' : '2';
    try {
        host_.FinishAcquisition(image, slot);
    } catch (const std::exception& error) {
        host_.ReportError(error.what());
    }
    ++acquisitions_;
}

void AcqCycle::EndImageRead() {
    display_.LedBlue = false;
    host_.Repaint(false);
}

void AcqCycle::ExpireExposureLevel() {
    if (!lastAcquisitionTick_) return;
    if (host_.TickCount() - *lastAcquisitionTick_ > kExposureLevelHoldMs) {
        display_.ExposureLevel = 0;
        lastAcquisitionTick_.reset();
    }
}

void AcqCycle::Step() {
    timer_.Kill();
    period_.reset();
    if (finished_) return;
    ExpireExposureLevel();
    if (oscilloscope_)
        OscilloscopeStep();
    else if (display_.DemoOn)
        DemoStep();
    else
        NormalStep();
    host_.Repaint(false);
}

void AcqCycle::DeviceNodesChanged() {
    int expected = 0;
    if (display_.SensorChoice == sensor_choice::T1 || display_.SensorChoice == sensor_choice::T2)
        expected = 1;
    else if (display_.SensorChoice == sensor_choice::Both)
        expected = 2;
    if (sensor_.DeviceCount() == expected) return;
    host_.Beep();
    if (display_.CycleState != cycle_state::Leave) display_.CycleState = cycle_state::DeviceChange;
}

void AcqCycle::ParamsOpened() {
    display_.ParamsOpen = true;
    if (display_.CycleState != cycle_state::Leave) display_.CycleState = cycle_state::Fault;
}

void AcqCycle::ParamsClosed() {
    host_.ReloadLogInfo();
    display_.DemoOn = Read(host_, key::DemoMode);
    display_.DemoInsideOn = Read(host_, key::DemoModeK2Inside);
    if (display_.CycleState != cycle_state::Leave)
        display_.CycleState = display_.DemoOn ? cycle_state::Fault : cycle_state::DeviceChange;
    display_.ParamsOpen = false;
}

// ---------------------------------------------------------------- normal cycle

void AcqCycle::NormalStep() {
    switch (display_.CycleState) {
    case cycle_state::Identify:
        Identify();
        break;
    case cycle_state::Prepare:
        if (display_.SensorChoice == sensor_choice::Both)
            PrepareBoth();
        else
            Prepare();
        break;
    case cycle_state::Armed:
        Armed();
        break;
    case cycle_state::Fault:
        RedOnly();
        DisarmAndAwaitReady();
        break;
    case cycle_state::Leave:
        RedOnly();
        DisarmAndClose();
        CloseWindow();
        break;
    case cycle_state::Await:
        AwaitStep();
        break;
    case cycle_state::DarkTest:
        DarkTest();
        break;
    case cycle_state::DeviceChange:
        RedOnly();
        DisarmAndClose();
        GoTo(cycle_state::Reset, 1000);
        break;
    case cycle_state::Reset:
        sensorText_.clear();
        display_.SensorChoice = sensor_choice::None;
        GoTo(cycle_state::Identify, 1000);
        break;
    default:
        break; // busy or unknown: no timer
    }
}

void AcqCycle::Identify() {
    ClearForIdentify();
    if (display_.SensorChoice == sensor_choice::None) display_.SensorChoice = OpenedChoice();

    const auto slots = SlotsInUse();
    bool present = !slots.empty();
    std::string text;
    for (int slot : slots) {
        std::string info;
        const ResultCode r = sensor_.ReadSensorInfo(slot, info);
        display_.CommandResult = static_cast<std::uint32_t>(r);
        if (r != result::Ok) {
            present = false;
            break;
        }
        if (!text.empty()) text += "+";
        text += Field0(info);
    }
    if (!present) {
        display_.LedRed = true;
        Schedule(500);
        return;
    }
    SetSensorText(text);
    for (int slot = 0; slot < kDisplaySlots; ++slot) {
        std::uint32_t serial = 0;
        const bool inUse = std::find(slots.begin(), slots.end(), slot) != slots.end();
        display_.InsideFlags[slot] =
            inUse && sensor_.ReadSerialNumber(slot, serial) && IsInsideSerial(serial);
    }

    if (display_.ParamsOpen) {
        GatherParameters();
        GreenNotRed();
        display_.ExposureLevel = kExposureLevelGathering;
        Schedule(500);
    } else if (ArmsAtOnce()) {
        GoTo(cycle_state::Prepare, 50);
    } else {
        GreenNotRed();
        Schedule(500);
    }
}

void AcqCycle::GatherParameters() {
    for (int slot : SlotsInUse()) {
        std::string info;
        display_.SerialText[slot] =
            sensor_.ReadSensorInfo(slot, info) == result::Ok ? Field0(info) : std::string();

        std::uint8_t text[reply_bytes::SoftwareRevision] = {};
        display_.SwRevText[slot].clear();
        if (sensor_.Command(command::SoftwareRevision, reply_bytes::SoftwareRevision, 0, text, slot) ==
            result::Ok) {
            const auto* begin = reinterpret_cast<const char*>(text);
            display_.SwRevText[slot].assign(begin, strnlen(begin, sizeof text));
        }

        std::uint8_t size = 0;
        char buffer[16];
        display_.HwRevText[slot].clear();
        if (sensor_.Command(command::SizeByte, reply_bytes::SizeByte, 0, {&size, 1}, slot) == result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%X", size);
            display_.HwRevText[slot] = buffer;
        }

        std::uint8_t counter[reply_bytes::ExposureCounter] = {};
        display_.ExposureCountText[slot].clear();
        if (sensor_.Command(command::ExposureCounter, reply_bytes::ExposureCounter, 0, counter, slot) ==
            result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int32_t>(BigEndian(counter)));
            display_.ExposureCountText[slot] = buffer;
        }

        StatusBytes status;
        ReadStatus(slot, status);
        ReadStatus(slot, status);
        display_.SlotStatus[slot] = {status.flags, status.acq, status.aux};

        std::uint8_t monitor[reply_bytes::Monitoring] = {};
        if (sensor_.Command(command::Monitoring, reply_bytes::Monitoring, 0, monitor, slot) == result::Ok) {
            for (int i = 0; i < 4; ++i)
                display_.MonitorValues[slot][std::size_t(i)] =
                    static_cast<std::uint16_t>(BigEndian(std::span<const std::uint8_t>(monitor + 2 * i, 2)));
        }
    }
}

void AcqCycle::Prepare() {
    GreenNotRed();
    StatusBytes status;
    const auto slot = PreparedSlotStatus(status);
    if (!slot) return;
    const char letter = *slot == 0 ? '1' : '2';

    if (status.flags & state_flags::NeedsInit) {
        if (Command(command::Initialise, 0, *slot) != result::Ok)
            display_.CycleState = cycle_state::Identify;
        else
            AwaitInitialised(letter);
    } else if (status.flags & state_flags::Ready) {
        if (!ConfigureAndArm(*slot, ConfigWord()))
            display_.CycleState = cycle_state::Fault;
        else
            AwaitArmed(letter);
    } else {
        display_.CycleState = cycle_state::Fault;
    }
    ScheduleAfterPrepare();
}

void AcqCycle::InitBothFailed(int slot, int other, int logCode) {
    StatusBytes status;
    ReadStatus(slot, status);
    ReadStatus(slot, status);
    KeepStatus(slot, status);
    char line[32];
    std::snprintf(line, sizeof line, "%d;%02X;%02X", logCode, status.flags, status.acq);
    host_.AppLog(line);
    Command(command::Stop, 0, slot);
    if (slotBytes_[other].flags & state_flags::Armed) Disarm(other);
    display_.CycleState = cycle_state::Identify;
}

void AcqCycle::PrepareBoth() {
    GreenNotRed();
    ResultCode r = result::Ok;
    for (int pass = 0; pass < 2 && r == result::Ok; ++pass) {
        for (int slot = 0; slot < 2 && r == result::Ok; ++slot) {
            StatusBytes status;
            r = ReadStatus(slot, status);
            if (r == result::Ok) KeepStatus(slot, status);
        }
    }
    display_.CommandResult = static_cast<std::uint32_t>(r);
    if (r != result::Ok) {
        GoTo(cycle_state::Identify, 500);
        return;
    }
    const std::uint8_t f[2] = {slotBytes_[0].flags, slotBytes_[1].flags};

    if ((f[0] | f[1]) & state_flags::NeedsInit) {
        if ((f[0] & state_flags::NeedsInit) && Command(command::Initialise, 0, 0) != result::Ok)
            InitBothFailed(0, 1, kInitFailedLogT1);
        else if ((f[1] & state_flags::NeedsInit) && Command(command::Initialise, 0, 1) != result::Ok)
            InitBothFailed(1, 0, kInitFailedLogT2);
        else
            AwaitInitialised('X');
    } else if ((f[0] | f[1]) & state_flags::Ready) {
        const std::uint32_t config = ConfigWord();
        bool failed = false;
        for (int slot = 0; slot < 2 && !failed; ++slot) {
            if (!(f[slot] & state_flags::Ready) || ConfigureAndArm(slot, config)) continue;
            Disarm(1 - slot);
            failed = true;
        }
        if (failed)
            display_.CycleState = cycle_state::Fault;
        else
            AwaitArmed('X');
    } else {
        display_.CycleState = cycle_state::Fault;
    }
    ScheduleAfterPrepare();
}

void AcqCycle::Armed() {
    stateTick_ = host_.TickCount();
    const auto slots = SlotsInUse();
    bool anyArmed = false;
    bool allQuiet = true;
    std::vector<int> exposed;
    for (int slot : slots) {
        StatusBytes status;
        if (!ReadStatusOrFault(slot, status, 10)) return;
        if (status.acq == acq_state::Armed) {
            anyArmed = true;
            display_.AuxByte = status.aux;
        }
        if (status.acq != acq_state::Nothing) allQuiet = false;
        if (status.flags & state_flags::Exposed) exposed.push_back(slot);
    }
    if (slots.empty()) {
        display_.CycleState = cycle_state::Fault;
    } else if (anyArmed) {
        display_.LedGreen = true;
        display_.LedYellow = stateTick_ % 2000 < 1000;
        if (!exposed.empty()) {
            Acquire(exposed);
            return;
        }
    } else if (!allQuiet) {
        display_.CycleState = cycle_state::Fault;
    }
    Schedule(10);
}

void AcqCycle::Acquire(const std::vector<int>& exposed) {
    BeginImageRead();
    const auto [first, second] = BuildAcqFlags(host_);
    const auto preview = host_.PreviewPoint();
    const bool tooltip = Read(host_, key::AXO_K2INSIDE_SHOW_TOOLTIP);

    std::vector<std::pair<RawImage, int>> images;
    for (int slot : SlotsInUse()) {
        if (std::find(exposed.begin(), exposed.end(), slot) == exposed.end()) {
            Disarm(slot);
            continue;
        }
        WriteSizeLetter(slot == 0 ? '1' : '2');
        RawImage image;
        int r = images_.ReadImage(first, preview, &display_.ExposureLevel, slot, image);
        if (r == kReadImageDarkStarted) r = images_.ReadImage(second, std::nullopt, nullptr, slot, image);
        display_.ReadResult = static_cast<std::uint32_t>(r);
        if (tooltip && IsInside(slot)) display_.InfoPending = true;
        if (r == kReadImageOk && !image.Empty()) images.emplace_back(std::move(image), slot);
    }

    lastAcquisitionTick_ = host_.TickCount();
    for (auto& [image, slot] : images) {
        HandOver(image, slot);
        image = RawImage();
    }
    EndImageRead();

    bool lost = false;
    for (int slot : exposed) {
        StatusBytes status;
        if (ReadStatus(slot, status) & kAwaitReadyResultBit)
            lost = true;
        else
            KeepStatus(slot, status);
    }
    if (lost)
        Await(wait_mask::Disarmed, cycle_state::Identify);
    else
        display_.CycleState = cycle_state::Identify;
    Schedule(10);
}

void AcqCycle::AwaitStep() {
    display_.LedYellow = false;
    display_.LedGreen = blink_ <= 3;
    if (++blink_ >= 9) blink_ = 0;
    const auto slots = SlotsInUse();
    bool lost = false;
    bool reached = true;
    for (int slot : slots) {
        StatusBytes status;
        if (!ReadStatusOrFault(slot, status, 50)) return;
        if (status.acq != acq_state::Nothing && status.flags == 0) lost = true;
        if ((status.flags & awaitedMask_) != awaitedMask_) reached = false;
    }
    // A sensor that never reaches the awaited state (one that came back on the bus
    // before its absence was seen reports "needs initialisation" for ever) is closed
    // and searched again, as a lost one is.
    const bool overdue = !reached && host_.TickCount() - awaitSince_ >= kAwaitLimitMs;
    if (lost || overdue) {
        for (int slot : slots) sensor_.ForceCloseDevice(slot);
        display_.CycleState = cycle_state::Identify;
    } else if (reached) {
        display_.CycleState = nextState_;
    }
    Schedule(50);
}

void AcqCycle::DarkTest() {
    display_.LedGreen = true;
    display_.LedRed = true;
    nextState_ = cycle_state::Armed;
    for (int slot : SlotsInUse()) {
        if (!sensor_.XferDarkImgTest(slot)) {
            display_.LedGreen = false;
            sensor_.Reconnect(slot);
            GoTo(cycle_state::Identify, 500);
            return;
        }
    }
    display_.LedRed = false;
    GoTo(cycle_state::Armed, 200);
}

// ---------------------------------------------------------------- demo variant

void AcqCycle::DemoStep() {
    switch (display_.CycleState) {
    case cycle_state::Identify:
        ClearForIdentify();
        display_.SensorChoice = sensor_choice::T1;
        SetSensorText(kDemoSensorText);
        display_.InsideFlags[0] = display_.DemoInsideOn;
        blink_ = 0;
        if (ArmsAtOnce()) {
            GoTo(cycle_state::Prepare, 50);
        } else {
            GreenNotRed();
            Schedule(500);
        }
        break;
    case cycle_state::Prepare:
        GreenNotRed();
        display_.AuxByte = kDemoAuxByte;
        display_.AcqState = acq_state::Nothing;
        display_.StateFlags = state_flags::Ok | state_flags::Armed;
        WriteSizeLetter('1');
        if (host_.CtrlAltHeld())
            GoTo(cycle_state::Identify, 500);
        else
            GoTo(cycle_state::Armed, 200);
        break;
    case cycle_state::Armed:
        stateTick_ = host_.TickCount();
        display_.AuxByte = 0;
        display_.StateFlags = state_flags::Ok | state_flags::Armed;
        display_.LedGreen = true;
        display_.LedYellow = blink_ <= 38;
        if (++blink_ >= 79) blink_ = 0;
        if (host_.CtrlAltHeld()) {
            display_.StateFlags |= state_flags::Exposed;
            DemoAcquire();
            return;
        }
        Schedule(20);
        break;
    case cycle_state::Fault:
    case cycle_state::DarkTest:
    case cycle_state::DeviceChange:
    case cycle_state::Reset:
    case cycle_state::Await:
        RedOnly();
        GoTo(cycle_state::Identify, 500);
        break;
    case cycle_state::Leave:
        RedOnly();
        CloseWindow();
        break;
    default:
        break;
    }
}

void AcqCycle::DemoAcquire() {
    BeginImageRead();
    const AcqFlags flags = OrientationFlags(host_);
    const auto preview = host_.PreviewPoint();
    std::int32_t energyValue = 0;
    if (display_.DemoInsideOn) {
        display_.InfoPending = true;
        energyValue = Read(host_, key::AXO_K2INSIDE_THRESHOLD) + 1;
    }
    host_.Beep();
    RawImage image;
    images_.ReadDemoImage(flags, preview, &display_.ExposureLevel, image, energyValue);
    lastAcquisitionTick_ = host_.TickCount();
    if (!image.Empty()) HandOver(image, 0);
    EndImageRead();
    GoTo(cycle_state::Identify, 20);
}

// ---------------------------------------------------------------- oscilloscope variant

std::int32_t AcqCycle::SendOscilloscope(std::uint32_t code, std::span<const std::uint8_t> bytes) {
    return oscilloscope_ ? oscilloscope_->Send(code, bytes) : -1;
}

void AcqCycle::OscilloscopeStep() {
    switch (display_.CycleState) {
    case cycle_state::Identify:
        OscIdentify();
        break;
    case cycle_state::Prepare:
        OscPrepare();
        break;
    case cycle_state::Armed:
        OscStream();
        break;
    case cycle_state::Fault:
        DisarmAndAwaitReady();
        break;
    case cycle_state::Leave:
        OscLeave();
        break;
    case cycle_state::Await:
        AwaitStep();
        break;
    case cycle_state::DeviceChange:
        DisarmAndClose();
        GoTo(cycle_state::Reset, 1000);
        break;
    case cycle_state::Reset:
        display_.SensorChoice = sensor_choice::None;
        SendOscilloscope(oscillo_message::Lost, {});
        GoTo(cycle_state::Leave, 500);
        break;
    default:
        break;
    }
}

void AcqCycle::OscIdentify() {
    ClearForIdentify();
    display_.LedRed = false;

    if (display_.SensorChoice == sensor_choice::None) {
        const int opened = OpenedChoice();
        if (opened != sensor_choice::Both) {
            display_.SensorChoice = opened;
        } else {
            const int slot = SlotOfChoice(host_.ChooseSensor());
            if (slot < 0) {
                GoTo(cycle_state::Leave, 10);
                return;
            }
            display_.SensorChoice = slot;
        }
    }

    const auto slots = SlotsInUse();
    bool present = false;
    if (!slots.empty()) {
        std::string info;
        const ResultCode r = sensor_.ReadSensorInfo(slots.front(), info);
        display_.CommandResult = static_cast<std::uint32_t>(r);
        if (r == result::Ok) {
            present = true;
            SetSensorText(Field0(info));
            std::uint32_t serial = 0;
            display_.InsideFlags[slots.front()] =
                sensor_.ReadSerialNumber(slots.front(), serial) && IsInsideSerial(serial);
        }
    }
    std::uint8_t message[64];
    ToUtf16Le(sensorText_, message);
    if (SendOscilloscope(oscillo_message::SensorText, message) == -1) {
        GoTo(cycle_state::Leave, 10);
    } else if (present) {
        GoTo(cycle_state::Prepare, 50);
    } else {
        display_.LedRed = true;
        Schedule(500);
    }
}

void AcqCycle::OscPrepare() {
    StatusBytes status;
    const auto slot = PreparedSlotStatus(status);
    if (!slot) return;

    if (status.flags & state_flags::NeedsInit) {
        if (Command(command::Initialise, 0, *slot) != result::Ok)
            display_.CycleState = cycle_state::Identify;
        else
            Await(wait_mask::Initialised, cycle_state::Prepare);
    } else if (status.flags & state_flags::Ready) {
        if (Command(command::Arm, arm::Arm, *slot) != result::Ok)
            display_.CycleState = cycle_state::Fault;
        else
            Await(wait_mask::Armed, cycle_state::Prepare);
    } else if (Command(command::Oscilloscope, oscilloscope_stream::Start, *slot) != result::Ok) {
        display_.CycleState = cycle_state::Fault;
    } else {
        host_.Beep();
        CyclePhotodiode samples{};
        sensor_.GetOscilloscope(*slot, status.acq, status.flags, status.aux, samples);
        display_.LedGreen = true;
        display_.LedYellow = false;
        display_.LedBlue = true;
        GoTo(cycle_state::Armed, 10);
        return;
    }
    ScheduleAfterPrepare();
}

void AcqCycle::OscStream() {
    const auto slots = SlotsInUse();
    if (slots.empty()) {
        GoTo(cycle_state::Leave, 10);
        return;
    }
    const int slot = slots.front();
    std::uint8_t block[kOscilloscopeBlockBytes] = {};
    std::size_t fill = 0;
    // A stream of zero bytes does not move the fill position: the reads of one tick are
    // bounded so that such a sensor cannot hold the cycle.
    for (int reads = 0; fill <= kOscilloscopeFillLimit && reads < kMaxOscilloscopeReadsPerTick; ++reads) {
        StatusBytes status;
        CyclePhotodiode samples{};
        const ResultCode r = sensor_.GetOscilloscope(slot, status.acq, status.flags, status.aux, samples);
        if (r != result::Ok || !(status.flags & state_flags::Armed)) {
            display_.CommandResult = r != result::Ok ? static_cast<std::uint32_t>(r) : kStreamStopped;
            GoTo(cycle_state::Leave, 10);
            return;
        }
        KeepStatus(slot, status);
        std::memcpy(block + fill, samples.data(), samples.size());
        while (fill < kOscilloscopeBlockBytes && block[fill] != 0) ++fill;
    }
    if (SendOscilloscope(oscillo_message::Samples, block) == -1) display_.CycleState = cycle_state::Leave;
    Schedule(10);
}

void AcqCycle::OscLeave() {
    for (int slot : SlotsInUse()) {
        Command(command::Oscilloscope, oscilloscope_stream::Stop, slot);
        Command(command::Stop, 0, slot);
        sensor_.ForceCloseDevice(slot);
    }
    SendOscilloscope(oscillo_message::Leaving, {});
    CloseWindow();
}

} // namespace orvane
