#include "cycle/acq_cycle_protocol.h"

#include "sensor/sensor_protocol.h"
#include "sensor/sensor_slots.h"

namespace orvane {

ResultCode ProtocolCycleSensor::EnsureOpen(int slot) {
    return orvane::EnsureOpen(slot);
}
ResultCode ProtocolCycleSensor::ForceCloseDevice(int slot) {
    return orvane::ForceCloseDevice(slot);
}
void ProtocolCycleSensor::Reconnect(int slot) {
    Reconnect_KAVRO_II(slot);
}
int ProtocolCycleSensor::DeviceCount() {
    return GetKAVROCount();
}

ResultCode ProtocolCycleSensor::ReadSensorInfo(int slot, std::string& text) {
    return orvane::ReadSensorInfo(slot, text);
}

bool ProtocolCycleSensor::ReadSerialNumber(int slot, std::uint32_t& serial) {
    return orvane::ReadSerialNumber(slot, serial);
}

ResultCode ProtocolCycleSensor::GetStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                          std::uint8_t& auxByte) {
    return orvane::GetStatus(slot, acqState, stateFlags, auxByte);
}

ResultCode ProtocolCycleSensor::GetOscilloscope(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                                std::uint8_t& auxByte, CyclePhotodiode& samples) {
    return orvane::GetOscilloscope(slot, acqState, stateFlags, auxByte, samples);
}

ResultCode ProtocolCycleSensor::Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                                        std::span<std::uint8_t> reply, int slot) {
    std::uint16_t status = 0;
    return KAVRO_II_Params(code, value, parameter, reply, status, slot);
}

bool ProtocolCycleSensor::XferDarkImgTest(int slot) {
    return orvane::XferDarkImgTest(slot);
}

} // namespace orvane
