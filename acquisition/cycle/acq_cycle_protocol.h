/*
 * Adapts a SensorLink to the CycleSensor interface, so that AcqCycle can drive the sensors without
 * knowing the link's type.
 */
#pragma once
// The cycle's sensor operations on a sensor link (both slots, real or simulated bus).
#include "cycle/acq_cycle_ports.h"

namespace orvane {

// A forward declaration is enough because only a reference is stored, which spares users of this
// header the link's own header.
class SensorLink;

class ProtocolCycleSensor final : public CycleSensor {
public:
    // `link` must outlive the object.
    explicit ProtocolCycleSensor(SensorLink& link) : link_(link) {}

    ResultCode EnsureOpen(int slot) override;
    ResultCode ForceCloseDevice(int slot) override;
    void Reconnect(int slot) override;
    int DeviceCount() override;
    ResultCode ReadSensorInfo(int slot, std::string& text) override;
    bool ReadSerialNumber(int slot, std::uint32_t& serial) override;
    ResultCode GetStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                         std::uint8_t& auxByte) override;
    ResultCode GetOscilloscope(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                               std::uint8_t& auxByte, CyclePhotodiode& samples) override;
    ResultCode Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                       std::span<std::uint8_t> reply, int slot) override;
    bool XferDarkImgTest(int slot) override;

private:
    // Not owned. Both slots share this one link, and the slot number given with each call tells
    // them apart.
    SensorLink& link_;
};

} // namespace orvane
