#include "cycle/acq_cycle.h"

#include "image/demo_mode.h"
#include "cycle/sensor_choice.h"
#include "sensor/inside_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace orvane {
namespace {

// Keys of section SENSOR the cycle reads, with their defaults.
struct SensorKey {
    const char* name;
    std::int32_t defaultValue;
};
constexpr SensorKey kAcqWay{"AcqWay", 0};
constexpr SensorKey kAutoArm{"AutoArm", 1};
constexpr SensorKey kAcqMode{"AcqMode", 1};
constexpr SensorKey kDontRotFlip{"DontRotFlip", 0};
constexpr SensorKey kTestBug{"TestBugKAVRO2", 0};
constexpr SensorKey kThreshold{"AXO_K2INSIDE_THRESHOLD", 3500};
constexpr SensorKey kShowTooltip{"AXO_K2INSIDE_SHOW_TOOLTIP", 1};
constexpr SensorKey kSubstractDark{"SubstractDark", 1};
constexpr SensorKey kSubstract5Dark{"Substract5Dark", 0};
constexpr SensorKey kGetOnlyBlack{"GetOnlyBlack", 0};
constexpr SensorKey kApplyFFC{"ApplyFFC", 1};
constexpr SensorKey kAdjustFFC{"AdjustFFC", 1};
constexpr SensorKey kApplyAverage5{"ApplyAverage5", 0};
constexpr SensorKey kApplyMedian3{"ApplyMedian3", 1};
constexpr SensorKey kApplyMedian5{"ApplyMedian5", 0};
constexpr SensorKey kDemoMode{"DemoMode", 0};
constexpr SensorKey kDemoInside{"DemoModeK2Inside", 0};
constexpr const char* kLastSensorType = "LastSensorType";

std::int32_t Read(CycleHost& host, const SensorKey& key) {
    return host.ReadSensorInt(key.name, key.defaultValue);
}
bool Flag(CycleHost& host, const SensorKey& key) {
    return Read(host, key) != 0;
}
// The orientation part of the first image-read flag word.
AcqFlags OrientationFlags(CycleHost& host) {
    return Flag(host, kDontRotFlip) ? acq_flags::kDontRotFlip : static_cast<AcqFlags>(Read(host, kAcqWay));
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
    AcqFlags first = OrientationFlags(host);
    AcqFlags both = 0;
    if (Read(host, kAcqMode) == 0) both |= acq_flags::kAcqModeZero;
    if (Flag(host, kSubstract5Dark)) both |= acq_flags::kSubstract5Dark;
    if (Flag(host, kGetOnlyBlack)) both |= acq_flags::kGetOnlyBlack;
    if (Flag(host, kApplyFFC)) both |= acq_flags::kApplyFFC;
    if (Flag(host, kAdjustFFC)) both |= acq_flags::kAdjustFFC;
    if (Flag(host, kApplyAverage5)) both |= acq_flags::kApplyAverage5;
    if (Flag(host, kApplyMedian3)) both |= acq_flags::kApplyMedian3;
    if (Flag(host, kApplyMedian5)) both |= acq_flags::kApplyMedian5;
    first += both;
    if (Flag(host, kSubstractDark)) first += acq_flags::kSubstractDark;
    // The finishing call after a started dark image is the same read without the dark
    // switch: it keeps the orientation and the diagnostic dump of the first word.
    const AcqFlags second = first & ~acq_flags::kSubstractDark;
    return {first, second};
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
    display_.StateFlags = 0xFF;
    display_.AcqState = 0xFF;
    display_.AuxByte = -1;
}

void AcqCycle::Await(std::uint8_t mask, int next) {
    awaitedMask_ = mask;
    nextState_ = next;
    display_.CycleState = cycle_state::Await;
}

void AcqCycle::AwaitInitialised(char letter) {
    WriteSizeLetter(letter);
    Await(0x48, cycle_state::Prepare);
}

void AcqCycle::AwaitArmed(char letter) {
    WriteSizeLetter(letter);
    Await(0x44, Flag(host_, kTestBug) ? cycle_state::DarkTest : cycle_state::Armed);
}

void AcqCycle::SetSensorText(std::string text) {
    sensorText_ = CutCharacters(text, kSensorTextMax);
}

void AcqCycle::WriteSizeLetter(char letter) {
    display_.SizeLetter = letter;
    host_.WriteSensorInt(kLastSensorType, static_cast<unsigned char>(letter));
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
    return Command(0x03, 1, slot);
}

void AcqCycle::DisarmAndAwaitReady() {
    for (int slot : SlotsInUse()) Disarm(slot);
    Await(state_flags::Ready, cycle_state::Identify);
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
    return Flag(host_, kAutoArm) || Read(host_, kAcqWay) != 255;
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
    return Flag(host_, kDontRotFlip) ? 0x1FFFF : 0x1FFF;
}

bool AcqCycle::ConfigureAndArm(int slot, std::uint32_t config) {
    return Command(0x1B, config, slot) == result::Ok &&
           (!IsInside(slot) ||
            Command(0x1D, static_cast<std::uint32_t>(Read(host_, kThreshold)), slot) == result::Ok) &&
           Command(0x03, 0, slot) == result::Ok;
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
    display_.DemoOn = Flag(host_, kDemoMode);
    display_.DemoInsideOn = Flag(host_, kDemoInside);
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
        display_.ExposureLevel = 255;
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

        std::uint8_t text[10] = {};
        display_.SwRevText[slot].clear();
        if (sensor_.Command(0x83, 10, 0, text, slot) == result::Ok) {
            const auto* begin = reinterpret_cast<const char*>(text);
            display_.SwRevText[slot].assign(begin, strnlen(begin, sizeof text));
        }

        std::uint8_t size = 0;
        char buffer[16];
        display_.HwRevText[slot].clear();
        if (sensor_.Command(0x84, 1, 0, {&size, 1}, slot) == result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%X", size);
            display_.HwRevText[slot] = buffer;
        }

        std::uint8_t counter[4] = {};
        display_.ExposureCountText[slot].clear();
        if (sensor_.Command(0x87, 4, 0, counter, slot) == result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int32_t>(BigEndian(counter)));
            display_.ExposureCountText[slot] = buffer;
        }

        StatusBytes status;
        ReadStatus(slot, status);
        ReadStatus(slot, status);
        display_.SlotStatus[slot] = {status.flags, status.acq, status.aux};

        std::uint8_t monitor[8] = {};
        if (sensor_.Command(0x8F, 8, 0, monitor, slot) == result::Ok) {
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
        if (Command(0x01, 0, *slot) != result::Ok)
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
    Command(0x02, 0, slot);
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
        if ((f[0] & state_flags::NeedsInit) && Command(0x01, 0, 0) != result::Ok)
            InitBothFailed(0, 1, kInitFailedLogT1);
        else if ((f[1] & state_flags::NeedsInit) && Command(0x01, 0, 1) != result::Ok)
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
        if (status.flags & (state_flags::Image1 | state_flags::Image2)) exposed.push_back(slot);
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
    const bool tooltip = Flag(host_, kShowTooltip);

    std::vector<std::pair<RawImage, int>> images;
    for (int slot : SlotsInUse()) {
        if (std::find(exposed.begin(), exposed.end(), slot) == exposed.end()) {
            Disarm(slot);
            continue;
        }
        WriteSizeLetter(slot == 0 ? '1' : '2');
        RawImage image;
        int r = images_.ReadImage(first, preview, &display_.ExposureLevel, slot, image);
        if (r == 27) r = images_.ReadImage(second, std::nullopt, nullptr, slot, image);
        display_.ReadResult = static_cast<std::uint32_t>(r);
        if (tooltip && IsInside(slot)) display_.InfoPending = true;
        if (r == 0 && !image.Empty()) images.emplace_back(std::move(image), slot);
    }

    lastAcquisitionTick_ = host_.TickCount();
    for (auto& [image, slot] : images) {
        HandOver(image, slot);
        image = RawImage();
    }
    EndImageRead();

    // A status read whose result has bit 2 set (as 55 has) waits for the sensor to be
    // ready again before identifying.
    bool lost = false;
    for (int slot : exposed) {
        StatusBytes status;
        if (ReadStatus(slot, status) & 0x04)
            lost = true;
        else
            KeepStatus(slot, status);
    }
    if (lost)
        Await(state_flags::Ready, cycle_state::Identify);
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
    if (lost) {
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
        display_.AuxByte = 108;
        display_.AcqState = 0;
        display_.StateFlags = 0x44;
        WriteSizeLetter('1');
        if (host_.CtrlAltHeld())
            GoTo(cycle_state::Identify, 500);
        else
            GoTo(cycle_state::Armed, 200);
        break;
    case cycle_state::Armed:
        stateTick_ = host_.TickCount();
        display_.AuxByte = 0;
        display_.StateFlags = 0x44;
        display_.LedGreen = true;
        display_.LedYellow = blink_ <= 38;
        if (++blink_ >= 79) blink_ = 0;
        if (host_.CtrlAltHeld()) {
            display_.StateFlags |= 0x03;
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
        energyValue = Read(host_, kThreshold) + 1;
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
        if (Command(0x01, 0, *slot) != result::Ok)
            display_.CycleState = cycle_state::Identify;
        else
            Await(0x48, cycle_state::Prepare);
    } else if (status.flags & state_flags::Ready) {
        if (Command(0x03, 0, *slot) != result::Ok)
            display_.CycleState = cycle_state::Fault;
        else
            Await(0x44, cycle_state::Prepare);
    } else if (Command(0x1C, 0x101, *slot) != result::Ok) {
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
    for (int reads = 0; fill <= 256 && reads < kMaxOscilloscopeReadsPerTick; ++reads) {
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
        Command(0x1C, 0, slot);
        Command(0x02, 0, slot);
        sensor_.ForceCloseDevice(slot);
    }
    SendOscilloscope(oscillo_message::Leaving, {});
    CloseWindow();
}

} // namespace orvane
