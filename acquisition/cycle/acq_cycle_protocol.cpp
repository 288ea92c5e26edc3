/*
 * Forwards each sensor operation of the cycle to the one SensorLink it was given, passing the slot
 * through and the result back. Opening, closing, reconnecting and counting are calls on the link
 * itself, while information, status, commands and the dark test go through protocol functions that
 * take the link as an argument.
 */
#include "cycle/acq_cycle_protocol.h"

#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"

namespace orvane {

ResultCode ProtocolCycleSensor::EnsureOpen(int slot) {
    return link_.EnsureOpen(slot);
}
ResultCode ProtocolCycleSensor::ForceCloseDevice(int slot) {
    return link_.ForceCloseDevice(slot);
}
void ProtocolCycleSensor::Reconnect(int slot) {
    link_.Reconnect_KAVRO_II(slot);
}
int ProtocolCycleSensor::DeviceCount() {
    return link_.GetKAVROCount();
}

ResultCode ProtocolCycleSensor::ReadSensorInfo(int slot, std::string& text) {
    // Without orvane:: the name would find this member instead of the free protocol function; the
    // same holds for the qualified calls below.
    return orvane::ReadSensorInfo(link_, slot, text);
}

bool ProtocolCycleSensor::ReadSerialNumber(int slot, std::uint32_t& serial) {
    return orvane::ReadSerialNumber(link_, slot, serial);
}

ResultCode ProtocolCycleSensor::GetStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                          std::uint8_t& auxByte) {
    return orvane::GetStatus(link_, slot, acqState, stateFlags, auxByte);
}

ResultCode ProtocolCycleSensor::GetOscilloscope(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                                std::uint8_t& auxByte, CyclePhotodiode& samples) {
    return orvane::GetOscilloscope(link_, slot, acqState, stateFlags, auxByte, samples);
}

ResultCode ProtocolCycleSensor::Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                                        std::span<std::uint8_t> reply, int slot) {
    // Receives the status word the protocol call requires; it stays local, and the cycle sees only
    // the result code.
    std::uint16_t status = 0;
    return KAVRO_II_Params(link_, code, value, parameter, reply, status, slot);
}

bool ProtocolCycleSensor::XferDarkImgTest(int slot) {
    return orvane::XferDarkImgTest(link_, slot);
}

} // namespace orvane
