#pragma once
// The sensor side of the image read: the bulk transfer of the packed image, the values
// of the exposure, and the commands and waits that take dark images. Nothing here looks
// at a pixel (image_assembly.h does).
#include "image/packed_transfer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class SensorLink;

// Receives the packed image of `slot` into a new transfer (time-out 20 s); none when the
// transfer failed. Its missing bytes = packed size - bytes received.
std::unique_ptr<PackedTransfer> ReceivePackedImage(SensorLink& link, int slot, const ImageGeometry& geometry);

struct ExposureValues {
    std::uint16_t integrationTime = 0; // ms; 1000 or more is read as 100
    std::uint32_t energy = 0;
};

// The values of the exposure just transferred: integration time and energy (also written
// into the header of `xray`), the photodiode sample count and samples (into its trailer),
// then the monitoring values (phase AfterXray). A failed read leaves its value 0.
ExposureValues ReadExposureValues(SensorLink& link, int slot, PackedTransfer& xray);

// Starts the dark image of an exposure: once the sensor is ready, arming, the armed wait
// and the dark command with `integrationTime` are retried until all succeed or the arming
// time is up. Returns whether the dark command was accepted.
bool StartDarkImage(SensorLink& link, int slot, std::uint16_t integrationTime);

// Arms the sensor for a retaken or a further dark: retried while time remains once the
// sensor is ready, else tried once. Returns whether the arming was accepted.
bool ArmForNextDark(SensorLink& link, int slot);

// After ArmForNextDark: the armed wait, then the dark command with `integrationTime`.
bool TakeDarkWhenArmed(SensorLink& link, int slot, std::uint16_t integrationTime);

// Stops the sensor when its dark image cannot be taken.
void StopSensor(SensorLink& link, int slot);

// The photodiode samples of the dark just transferred (at most 1024 bytes); empty when
// their count could not be read or is 0.
std::vector<std::uint8_t> ReadDarkSamples(SensorLink& link, int slot);

// The end of every delivered read: the serial number (0 when unreadable), then the
// ready wait, whose result is not used.
std::uint32_t SerialAfterRead(SensorLink& link, int slot);

// Field 0 of the information text (empty when unreadable): names the dump folder.
std::string SensorNameText(SensorLink& link, int slot);

} // namespace orvane
