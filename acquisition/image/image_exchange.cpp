#include "image/image_exchange.h"

#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/link_clock.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane {
namespace {

constexpr std::uint32_t kTransferTimeoutMs = 20000;
// An integration time from this value up is not believed and read as kFallbackIntegrationMs.
constexpr std::uint16_t kImplausibleIntegrationMs = 1000;
constexpr std::uint16_t kFallbackIntegrationMs = 100;

ResultCode Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                   std::span<std::uint8_t> reply, int slot) {
    std::uint16_t status = 0;
    return KAVRO_II_Params(code, value, parameter, reply, status, slot);
}

ResultCode Command(std::uint8_t code, std::uint32_t parameter, int slot) {
    return Command(code, 0, parameter, {}, slot);
}

std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

bool Reached(std::uint8_t mask, std::uint32_t timeoutMs, int slot) {
    return WaitStatus(mask, timeoutMs, slot) == acq_state::Reached;
}

} // namespace

std::unique_ptr<PackedTransfer> ReceivePackedImage(int slot, const ImageGeometry& geometry) {
    auto transfer = std::make_unique<PackedTransfer>(geometry);
    std::size_t received = 0;
    if (!ReadBulkImage(slot, transfer->Packed(), kTransferTimeoutMs, received)) return nullptr;
    const std::size_t expected = geometry.PackedBytes();
    transfer->missingBytes = static_cast<int>(expected - std::min(received, expected));
    return transfer;
}

ExposureValues ReadExposureValues(int slot, PackedTransfer& xray) {
    ExposureValues values;
    std::uint8_t reply[reply_bytes::Energy] = {}; // the longest of the three values
    if (Command(command::IntegrationTime, reply_bytes::IntegrationTime, 0,
                std::span(reply, reply_bytes::IntegrationTime), slot) == result::Ok)
        values.integrationTime = static_cast<std::uint16_t>(BigEndian(reply, reply_bytes::IntegrationTime));
    if (values.integrationTime >= kImplausibleIntegrationMs) values.integrationTime = kFallbackIntegrationMs;
    xray.SetField(raw_layout::kColoursImportant, values.integrationTime);

    std::memset(reply, 0, sizeof reply);
    if (Command(command::Energy, reply_bytes::Energy, 0, std::span(reply, reply_bytes::Energy), slot) ==
        result::Ok)
        values.energy = BigEndian(reply, reply_bytes::Energy);
    xray.SetField(raw_layout::kImageSize, values.energy);

    // The trailer: the sample count as a little-endian 16-bit value, then the samples.
    std::memset(reply, 0, sizeof reply);
    if (Command(command::SampleCount, reply_bytes::SampleCount, 0, std::span(reply, reply_bytes::SampleCount),
                slot) == result::Ok) {
        const auto count = static_cast<std::uint16_t>(BigEndian(reply, reply_bytes::SampleCount));
        std::memcpy(xray.Trailer(), &count, sizeof count);
    }
    Command(command::Samples, reply_bytes::Samples, 0, std::span(xray.Trailer() + 2, reply_bytes::Samples),
            slot);
    LogMonitoringValues(slot, monitoring_phase::AfterXray);
    return values;
}

bool StartDarkImage(int slot, std::uint16_t integrationTime) {
    const std::uint32_t start = LinkTickCount();
    if (!Reached(wait_mask::Initialised, wait_ms::Initialised, slot)) return false;
    do {
        if (Command(command::Arm, arm::Arm, slot) == result::Ok &&
            Reached(wait_mask::Armed, wait_ms::Armed, slot) &&
            Command(command::TakeDark, integrationTime, slot) == result::Ok)
            return true;
    } while (LinkTickCount() - start <= wait_ms::ArmRetries);
    return false;
}

bool ArmForNextDark(int slot) {
    const std::uint32_t start = LinkTickCount();
    if (Reached(wait_mask::Initialised, wait_ms::Initialised, slot)) {
        do {
            if (Command(command::Arm, arm::Arm, slot) == result::Ok) return true;
        } while (LinkTickCount() - start <= wait_ms::ArmRetries);
        return false;
    }
    return Command(command::Arm, arm::Arm, slot) == result::Ok;
}

bool TakeDarkWhenArmed(int slot, std::uint16_t integrationTime) {
    return Reached(wait_mask::Armed, wait_ms::Armed, slot) &&
           Command(command::TakeDark, integrationTime, slot) == result::Ok;
}

void StopSensor(int slot) {
    Command(command::Stop, 0, slot);
}

std::vector<std::uint8_t> ReadDarkSamples(int slot) {
    std::uint8_t reply[reply_bytes::SampleCount] = {};
    if (Command(command::SampleCount, reply_bytes::SampleCount, 0, reply, slot) != result::Ok) return {};
    const std::uint32_t count =
        std::min<std::uint32_t>(BigEndian(reply, reply_bytes::SampleCount), reply_bytes::Samples);
    if (count == 0) return {};
    std::vector<std::uint8_t> samples(reply_bytes::Samples, 0);
    Command(command::Samples, reply_bytes::Samples, 0, samples, slot);
    samples.resize(count);
    return samples;
}

std::uint32_t SerialAfterRead(int slot) {
    std::uint32_t serial = 0;
    ReadSerialNumber(slot, serial);
    WaitStatus(wait_mask::Initialised, wait_ms::Initialised, slot);
    return serial;
}

std::string SensorNameText(int slot) {
    std::string text;
    ReadSensorInfo(slot, text);
    return std::string(InfoField0(text));
}

} // namespace orvane
