#pragma once
// What the result stage of an acquisition takes from the program around it: the
// image folder, the parameter record's names and modes, the main window's state,
// and the sensor reads. The acquisition cycle builds one with MakeResultStage and
// fills in the main window's fields.
#include "imaging/preview_rect.h"
#include "output/descriptor.h"
#include "sensor/inside_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace orvane {

class Picture;

struct ResultStage {
    std::filesystem::path imageFolder;   // where the files go (the working image folder)
    std::filesystem::path programFolder; // where OrvaneRbld is looked for
    bool imagingMode = false;            // "/imaging"
    std::vector<int> teeth;              // "/teeth", for the DICOM copy; empty = not named
    // Names, pattern mode and the main window's status bytes and size letter; the
    // threshold and filter fields are read from the settings when used.
    DescriptorContext descriptor;
    PreviewRect window; // the main window's screen rectangle

    // The sensor link (the slot's serial number; the dose record of an inside sensor).
    std::function<bool(int slot, std::uint32_t& serial)> readSerialNumber;
    std::function<bool(int slot, InsideRecord& record)> readInsideData;
    // Told about the in-process preview drawn under the main window (the main window
    // removes it after 2500 ms).
    std::function<void(int left, int top, int right, int bottom)> previewShown;
};

// A stage from the parameter record, the working image folder, the program's own
// folder and the sensor link; the main window's fields keep their initial values.
ResultStage MakeResultStage();

} // namespace orvane
