/*
 * Carries out the command sequences around an image read: fetching packed pixels, collecting
 * exposure values, and arming the sensor for darks. Nearly all of them go through Command for a
 * single exchange and Reached for a state wait, both reduced to a simple success test. The
 * exposure values are written into the transfer itself, from where image assembly copies them. A
 * dark needs a fixed order: ready, arm, armed, then the dark command.
 */
#include "image/image_exchange.h"

#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_link.h"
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

// The status word is discarded, so callers judge an exchange by the result code alone. The value
// reads below pass the expected reply length as `value`.
ResultCode Command(SensorLink& link, std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                   std::span<std::uint8_t> reply, int slot) {
    std::uint16_t status = 0;
    return KAVRO_II_Params(link, code, value, parameter, reply, status, slot);
}

ResultCode Command(SensorLink& link, std::uint8_t code, std::uint32_t parameter, int slot) {
    return Command(link, code, 0, parameter, {}, slot);
}

// The first byte is the most significant: 0x01, 0x2C gives 300. At most four bytes fit the result.
std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

bool Reached(SensorLink& link, std::uint8_t mask, std::uint32_t timeoutMs, int slot) {
    return WaitStatus(link, mask, timeoutMs, slot) == acq_state::Reached;
}

} // namespace

std::unique_ptr<PackedTransfer> ReceivePackedImage(SensorLink& link, int slot,
                                                   const ImageGeometry& geometry) {
    auto transfer = std::make_unique<PackedTransfer>(geometry);
    std::size_t received = 0;
    if (!ReadBulkImage(link, slot, transfer->Packed(), kTransferTimeoutMs, received)) return nullptr;
    const std::size_t expected = geometry.PackedBytes();
    // A short transfer is not a failure; the gap is recorded for the repair during unpacking.
    // Limiting `received` keeps the unsigned subtraction from wrapping: 3 bytes too few give 3, 3
    // too many give 0.
    transfer->missingBytes = static_cast<int>(expected - std::min(received, expected));
    return transfer;
}

ExposureValues ReadExposureValues(SensorLink& link, int slot, PackedTransfer& xray) {
    ExposureValues values;
    std::uint8_t reply[reply_bytes::Energy] = {}; // the longest of the three values
    if (Command(link, command::IntegrationTime, reply_bytes::IntegrationTime, 0,
                std::span(reply, reply_bytes::IntegrationTime), slot) == result::Ok)
        values.integrationTime = static_cast<std::uint16_t>(BigEndian(reply, reply_bytes::IntegrationTime));
    // 999 is kept and 1000 becomes 100. A failed read stays 0, passes this test and is written to
    // the header as 0.
    if (values.integrationTime >= kImplausibleIntegrationMs) values.integrationTime = kFallbackIntegrationMs;
    xray.SetField(raw_layout::kColoursImportant, values.integrationTime);

    std::memset(reply, 0, sizeof reply);
    if (Command(link, command::Energy, reply_bytes::Energy, 0, std::span(reply, reply_bytes::Energy), slot) ==
        result::Ok)
        values.energy = BigEndian(reply, reply_bytes::Energy);
    xray.SetField(raw_layout::kImageSize, values.energy);

    // The trailer: the sample count as a little-endian 16-bit value, then the samples.
    std::memset(reply, 0, sizeof reply);
    if (Command(link, command::SampleCount, reply_bytes::SampleCount, 0,
                std::span(reply, reply_bytes::SampleCount), slot) == result::Ok) {
        const auto count = static_cast<std::uint16_t>(BigEndian(reply, reply_bytes::SampleCount));
        std::memcpy(xray.Trailer(), &count, sizeof count);
    }
    // Requested even when the count could not be read, and placed behind the two count bytes. The
    // result is not checked.
    Command(link, command::Samples, reply_bytes::Samples, 0,
            std::span(xray.Trailer() + 2, reply_bytes::Samples), slot);
    LogMonitoringValues(link, slot, monitoring_phase::AfterXray);
    return values;
}

bool StartDarkImage(SensorLink& link, int slot, std::uint16_t integrationTime) {
    // Taken before the ready wait, so that wait uses up part of the retry time. The loop body
    // still runs at least once.
    const std::uint32_t start = link.TickCount();
    if (!Reached(link, wait_mask::Initialised, wait_ms::Initialised, slot)) return false;
    do {
        // The steps short-circuit, so a failure at any of them starts the next round again from
        // arming.
        if (Command(link, command::Arm, arm::Arm, slot) == result::Ok &&
            Reached(link, wait_mask::Armed, wait_ms::Armed, slot) &&
            Command(link, command::TakeDark, integrationTime, slot) == result::Ok)
            return true;
    } while (link.TickCount() - start <= wait_ms::ArmRetries);
    return false;
}

bool ArmForNextDark(SensorLink& link, int slot) {
    const std::uint32_t start = link.TickCount();
    // Unlike StartDarkImage, a sensor that does not become ready is not given up here: it falls
    // through to a single arming attempt.
    if (Reached(link, wait_mask::Initialised, wait_ms::Initialised, slot)) {
        do {
            if (Command(link, command::Arm, arm::Arm, slot) == result::Ok) return true;
        } while (link.TickCount() - start <= wait_ms::ArmRetries);
        return false;
    }
    return Command(link, command::Arm, arm::Arm, slot) == result::Ok;
}

bool TakeDarkWhenArmed(SensorLink& link, int slot, std::uint16_t integrationTime) {
    return Reached(link, wait_mask::Armed, wait_ms::Armed, slot) &&
           Command(link, command::TakeDark, integrationTime, slot) == result::Ok;
}

void StopSensor(SensorLink& link, int slot) {
    Command(link, command::Stop, 0, slot);
}

std::vector<std::uint8_t> ReadDarkSamples(SensorLink& link, int slot) {
    std::uint8_t reply[reply_bytes::SampleCount] = {};
    if (Command(link, command::SampleCount, reply_bytes::SampleCount, 0, reply, slot) != result::Ok)
        return {};
    // Limits the reported count to the sample buffer, so the resize below can only shorten it.
    const std::uint32_t count =
        std::min<std::uint32_t>(BigEndian(reply, reply_bytes::SampleCount), reply_bytes::Samples);
    if (count == 0) return {};
    // The full block is requested whatever the count, so the buffer must have full size first;
    // with a count of 30 it is then cut to 30. The result of the sample read is not checked, and
    // bytes it does not fill stay 0.
    std::vector<std::uint8_t> samples(reply_bytes::Samples, 0);
    Command(link, command::Samples, reply_bytes::Samples, 0, samples, slot);
    samples.resize(count);
    return samples;
}

std::uint32_t SerialAfterRead(SensorLink& link, int slot) {
    // Preset because the result of the read is not checked.
    std::uint32_t serial = 0;
    ReadSerialNumber(link, slot, serial);
    WaitStatus(link, wait_mask::Initialised, wait_ms::Initialised, slot);
    return serial;
}

std::string SensorNameText(SensorLink& link, int slot) {
    std::string text;
    ReadSensorInfo(link, slot, text);
    // Builds a string of its own, since `text` ends with this function.
    return std::string(InfoField0(text));
}

} // namespace orvane
