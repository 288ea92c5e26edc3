/*
 * Turns an item number and a sensor position of 1 or 2 into text taken from the main window's
 * display state, reading only and keeping nothing of its own.
 */
#include "ui/dialogs/sensor_query.h"

#include <cstdio>

namespace orvane {

std::string AnswerSensorQuery(const DisplayState& display, int item, int sizeSlot) {
    if (sizeSlot != 1 && sizeSlot != 2) return {};
    const int slot = sizeSlot - 1;
    switch (item) {
    case sensor_query::kSerial:
        return display.SerialText[slot];
    case sensor_query::kHardwareRevision:
        return display.HwRevText[slot];
    case sensor_query::kSoftwareRevision:
        return display.SwRevText[slot];
    case sensor_query::kExposureCount:
        return display.ExposureCountText[slot];
    case sensor_query::kStatus: {
        // Status bytes in the order AcqState, StateFlags, AuxByte, then the four
        // monitoring values.
        const auto& status = display.SlotStatus[slot];
        const auto& monitor = display.MonitorValues[slot];
        char text[96];
        // ParseStatusPanelText scans this text with the same separators, so both formats must
        // change together. With status bytes 0x02, 0x41, 0x80 the first group reads 41-02-80, the
        // second byte leading.
        std::snprintf(text, sizeof text, "\n\n\n\n\n%02X-%02X-%02X\n%d-%d-%d-%d", status[1], status[0],
                      status[2], monitor[0], monitor[1], monitor[2], monitor[3]);
        return text;
    }
    case sensor_query::kInUse:
        return display.SensorChoice == slot || display.SensorChoice == sensor_choice::Both ? "1" : "0";
    default:
        return {};
    }
}

} // namespace orvane
