/*
 * Settles whether a device event matters: the link's current count is held against the expected
 * one. With choice -1 and one sensor left, 1 differs from 2 and the cycle is interrupted.
 */
#include "sensor/device_change.h"

#include "platform/notify.h"
#include "sensor/sensor_link.h"

namespace orvane {

int ExpectedSensorCount(int sensorChoice) {
    switch (sensorChoice) {
    case 0:
    case 1:
        return 1;
    case -1:
        return 2;
    default:
        return 0;
    }
}

bool HandleDeviceChange(SensorLink& link, int sensorChoice,
                        const std::function<void()>& enterDeviceChangeState) {
    if (link.GetKAVROCount() == ExpectedSensorCount(sensorChoice)) return false;
    GetNotifier().Beep();
    if (enterDeviceChangeState) enterDeviceChangeState();
    return true;
}

} // namespace orvane
