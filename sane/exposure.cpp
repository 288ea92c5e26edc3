/*
 * Drives one sensor slot through arming, the exposure wait and disarming, with commands and status
 * polls on the link. ArmSensor looks at the status, initialises or disarms until the sensor
 * reports ready, then leaves the rest to ConfigureAndArm; WaitForExposure polls the sensor that
 * this armed. No state is kept between calls: each decision rests on a status just read.
 */
#include "exposure.h"

#include "debug_log.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"

namespace orvane::sane {
namespace {

constexpr std::uint32_t kPollMs = 10;
// An initialise and a disarm each use up a pass. A sensor left armed that then asks to be
// initialised takes all three: disarm, initialise, configure and arm.
constexpr int kArmAttempts = 3;

struct Status {
    std::uint8_t acq = 0;
    std::uint8_t flags = 0;
    std::uint8_t aux = 0;
};

bool ReadStatus(SensorLink& link, int slot, Status& s) {
    return GetStatus(link, slot, s.acq, s.flags, s.aux) == result::Ok;
}

bool Command(SensorLink& link, std::uint8_t code, std::uint32_t parameter, int slot) {
    std::uint16_t status = 0;
    const ResultCode r = KAVRO_II_Params(link, code, 0, parameter, status, slot);
    if (r != result::Ok) Debug(1, "T%d: command %02X (%u) failed: %d", slot + 1, code, parameter, r);
    return r == result::Ok;
}

enum class WaitResult { Reached, Stopped, TimedOut, Lost };

// Polls until StateFlags holds every bit of `mask`.
WaitResult WaitForBits(SensorLink& link, int slot, std::uint8_t mask, std::uint32_t timeoutMs,
                       const StopCheck& stop) {
    const std::uint32_t start = link.TickCount();
    for (;;) {
        Status s;
        if (!ReadStatus(link, slot, s)) return WaitResult::Lost;
        // All bits of the mask are needed: mask 03 with flags 01 goes on waiting. This test comes
        // before the stop check, so a state already reached wins over a cancel.
        if ((s.flags & mask) == mask) return WaitResult::Reached;
        if (stop && stop()) return WaitResult::Stopped;
        if (link.TickCount() - start > timeoutMs) return WaitResult::TimedOut;
        link.Sleep(kPollMs);
    }
}

// Configuration word, threshold, arm, then the armed wait.
ArmResult ConfigureAndArm(SensorLink& link, int slot, const ArmSettings& settings, const StopCheck& stop) {
    const std::uint32_t word = settings.dontRotFlip ? config_word::DontRotFlip : config_word::Normal;
    // The chain stops at the first command that fails, so the arm command goes out only after the
    // configuration word and, for an inside sensor, the threshold were accepted.
    if (!Command(link, command::Configure, word, slot) ||
        (settings.inside && !Command(link, command::Threshold, std::uint32_t(settings.threshold), slot)) ||
        !Command(link, command::Arm, arm::Arm, slot)) {
        DisarmSensor(link, slot);
        return ArmResult::Failed;
    }
    switch (WaitForBits(link, slot, wait_mask::Armed, wait_ms::Armed, stop)) {
    case WaitResult::Reached:
        return ArmResult::Armed;
    case WaitResult::Stopped:
        DisarmSensor(link, slot);
        return ArmResult::Stopped;
    // Both a timeout and a lost sensor end here.
    default:
        DisarmSensor(link, slot);
        return ArmResult::Failed;
    }
}

} // namespace

ArmResult ArmSensor(SensorLink& link, int slot, const ArmSettings& settings, const StopCheck& stop) {
    for (int attempt = 0; attempt < kArmAttempts; ++attempt) {
        // The first report after a pause may be stale: the second one counts.
        Status s;
        if (!ReadStatus(link, slot, s) || !ReadStatus(link, slot, s)) return ArmResult::Failed;
        Debug(4, "T%d: status flags %02X state %02X", slot + 1, s.flags, s.acq);
        if (stop && stop()) return ArmResult::Stopped;
        if (s.flags & state_flags::NeedsInit) {
            if (!Command(link, command::Initialise, 0, slot)) continue;
            // Reached and TimedOut both lead to the next pass, where a fresh status decides what
            // to do.
            const WaitResult w = WaitForBits(link, slot, wait_mask::Initialised, wait_ms::Initialised, stop);
            if (w == WaitResult::Stopped) return ArmResult::Stopped;
            if (w == WaitResult::Lost) return ArmResult::Failed;
            continue;
        }
        // Tested after NeedsInit, so a sensor that reports both bits is initialised first.
        if (s.flags & state_flags::Ready) return ConfigureAndArm(link, slot, settings, stop);
        // Left armed (or in a fault): disarmed, then looked at again.
        DisarmSensor(link, slot);
    }
    return ArmResult::Failed;
}

ExposureResult WaitForExposure(SensorLink& link, int slot, std::uint32_t timeoutMs, const StopCheck& stop) {
    const std::uint32_t start = link.TickCount();
    for (;;) {
        Status s;
        if (!ReadStatus(link, slot, s)) return ExposureResult::SensorLost;
        // Armed without the Exposed bit, and Nothing, both fall through to the stop and timeout
        // checks; other codes end the wait.
        if (s.acq == acq_state::Armed) {
            if (s.flags & state_flags::Exposed) return ExposureResult::Exposed;
        } else if (s.acq != acq_state::Nothing) {
            // A fault code without any state bit: the sensor is gone.
            if (s.flags == 0) return ExposureResult::SensorLost;
            Debug(1, "T%d: the sensor reports %02X while armed", slot + 1, s.acq);
            return ExposureResult::Fault;
        }
        // Looked at after the status, so an exposure already reported is returned even when a
        // cancel came in.
        if (stop && stop()) return ExposureResult::Stopped;
        if (link.TickCount() - start > timeoutMs) return ExposureResult::TimedOut;
        link.Sleep(kPollMs);
    }
}

void DisarmSensor(SensorLink& link, int slot) {
    if (!link.SlotHasDevice(slot) || !link.SlotHandleValid(slot)) return;
    // A sensor that still asks to be initialised has never been armed.
    Status s;
    if (!ReadStatus(link, slot, s) || (s.flags & state_flags::NeedsInit)) return;
    // The empty stop check is deliberate: after a cancel the caller's own check would keep
    // returning true and cut this wait short. The timeout alone bounds it.
    if (Command(link, command::Arm, arm::Disarm, slot))
        (void)WaitForBits(link, slot, wait_mask::Disarmed, wait_ms::Initialised, {});
}

void DisarmIfArmed(SensorLink& link, int slot) {
    if (!link.SlotHasDevice(slot) || !link.SlotHandleValid(slot)) return;
    Status s;
    // Either sign of being armed is enough, the state bit or the acquisition code.
    if (ReadStatus(link, slot, s) && ((s.flags & state_flags::Armed) || s.acq == acq_state::Armed))
        DisarmSensor(link, slot);
}

} // namespace orvane::sane
