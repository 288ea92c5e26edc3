/*
 * Feeds the sensor link from one script of input bytes. Endpoints pass their transfers to the
 * shared Wire, where IN and OUT transfers draw on the same script, so their order decides what a
 * byte means. A device hands out endpoints only while it is open and the wire's handle is valid.
 */
#include "fake_usb.h"

#include "sensor/protocol_codes.h"

#include <algorithm>
#include <cstring>

namespace orvane::fuzz {
namespace {

constexpr std::size_t kMaxRepeats = 5000;
// Longer than any command of a sensor takes: a progress poll past it never ends.
constexpr std::uint32_t kEndlessProgressMs = 50 * 1000;

} // namespace

bool Wire::Reply(std::uint8_t* buffer, std::size_t room, std::size_t& length) {
    length = 0;
    if (script.Empty()) {
        // lastControl starts with bit 7 set, so an empty script fails the first IN transfer; a
        // script that ended on a failed reply goes on failing.
        if (++repeats > kMaxRepeats || (lastControl & 0x80)) return false;
        length = std::min(room, lastBytes.size());
        std::copy_n(lastBytes.begin(), length, buffer);
        if (room == 2 && (lastControl & 0x10)) buffer[0] = lastSequence;
        return true;
    }
    const std::uint8_t control = script.Byte();
    lastControl = control;
    if (control & 0x80) return false;
    length = (control & 0x20) ? room : std::min<std::size_t>(room, script.Byte());
    const auto bytes = script.Take(length);
    std::copy(bytes.begin(), bytes.end(), buffer);
    // Near its end the script can give fewer bytes than the length; zeros fill the rest.
    std::fill(buffer + bytes.size(), buffer + length, std::uint8_t{0});
    if (room == 2 && (control & 0x10)) buffer[0] = lastSequence;
    lastBytes.assign(buffer, buffer + length);
    if (control & 0x40) handleValid = false;
    return true;
}

bool Wire::Sent(const std::uint8_t* bytes, std::size_t length) {
    if (length == kOutBufferBytes) {
        lastSequence = bytes[0];
        // Progress polls leave commandStart alone, so the time runs from the last other command.
        if (bytes[1] != command::Progress)
            commandStart = clock.Now();
        else
            Check(clock.Now() - commandStart < kEndlessProgressMs);
    }
    if (script.Empty()) return ++repeats <= kMaxRepeats;
    return (script.Byte() & 0x80) == 0;
}

bool FakeEndpoint::XferData(std::uint8_t* buffer, std::size_t& length) {
    // The room is passed by value, so it keeps the buffer size while Reply overwrites length.
    if (address_ & 0x80) return wire_.Reply(buffer, length, length);
    return wire_.Sent(buffer, length);
}

bool FakeEndpoint::BeginDataXfer(std::uint8_t* buffer, std::size_t length) {
    pending_ = buffer;
    pendingLength_ = length;
    pendingOk_ = true;
    return true;
}

bool FakeEndpoint::WaitForXfer(std::uint32_t) {
    return pending_ != nullptr;
}

bool FakeEndpoint::FinishDataXfer(std::size_t& received) {
    received = 0;
    if (!pending_) return false;
    // An image arrives in pieces: the control byte of each says how it goes on.
    bool ok = true;
    // An empty piece ends the transfer with success: pieces of 200, 200 and 0 bytes into 512 give
    // 400 and true. After a failed piece, received still counts the earlier ones.
    while (received < pendingLength_ && ok) {
        std::size_t got = 0;
        ok = wire_.Reply(pending_ + received, pendingLength_ - received, got);
        if (!ok || got == 0) break;
        received += got;
    }
    pending_ = nullptr;
    return ok;
}

FakeDevice::FakeDevice(Wire& wire) : wire_(wire) {
    for (std::uint8_t address : endpoint::All)
        endpoints_[address] = std::make_unique<FakeEndpoint>(wire, address);
}

bool FakeDevice::Open(int position) {
    open_ = position >= 0 && position < DeviceCount() && wire_.handleValid;
    return open_;
}

std::uint16_t FakeDevice::VendorId() const {
    return kDefaultSensorVendorId;
}

std::uint16_t FakeDevice::ProductId() const {
    return kSensorProductId;
}

UsbEndpoint* FakeDevice::EndPointOf(std::uint8_t address) {
    if (!IsHandleValid()) return nullptr;
    const auto it = endpoints_.find(address);
    return it == endpoints_.end() ? nullptr : it->second.get();
}

bool FakeDevice::ResetPort() {
    // Open fails too from here on, until handleValid is set again.
    wire_.handleValid = false;
    return true;
}

std::unique_ptr<UsbDevice> FakeBus::CreateDevice() {
    if (!wire) return nullptr;
    // Devices made from the same wire share its script, so a new one goes on where the last
    // stopped.
    return std::make_unique<FakeDevice>(*wire);
}

} // namespace orvane::fuzz
