#pragma once
// What the result stage of an acquisition takes from the program around it: the
// image folder, the parameter record's names and modes, the main window's state,
// and the sensor reads. The acquisition cycle builds one with MakeResultStage and
// fills in the main window's fields.
#include "dicom/study_placement.h"
#include "imaging/preview_rect.h"
#include "output/descriptor.h"
#include "sensor/inside_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orvane {

class ScreenPreview;

class Picture;
class SensorLink;

// The steps of the result writing, in the order they are passed. Whatever ends the
// process after any of them (a kill, a power cut), the next start finds either a
// descriptor that names every complete file of the acquisition, or nothing of it that
// is complete (and tidies the rest away).
enum class ResultStep {
    LastFilesWritten,           // "LASTACQKII.RAW", "LASTACQKII.OSC" and the dose report
    WorkingNameTaken,           // the working file's name held (an empty file)
    HandoffDescriptorWritten,   // "<working>.NFOT" naming the (still empty) working file
    WorkingFileWritten,         // the working file holds the samples
    ReconstructionStarted,      // OrvaneRbld took the hand-off over
    WorkingFileRemoved,         // OrvaneRbld could not start: the working file is gone again
    InProcessDescriptorWritten, // in-process: "<name>.NFOT" naming the bitmap and the raw file
    BitmapWritten,              // in-process: the bitmap
    RawFileWritten,             // in-process: the ".RAW" file
    Published,                  // in-process: the descriptor published as ".NFO"
};

struct ResultStage {
    std::filesystem::path imageFolder;   // where the files go (the working image folder)
    std::filesystem::path programFolder; // where OrvaneRbld is looked for
    bool imagingMode = false;            // "/imaging"
    // The teeth imaged ("/teeth"; empty = not named), the visit's study this acquisition
    // is filed in, and whether it comes from the simulator (or demo mode), for the DICOM
    // copy: set by placeInVisit, which a new acquisition's result stage calls once
    // (PlacedInVisit); an earlier run's leftover gets none of them, the teeth of this
    // command line least of all.
    std::vector<int> teeth;
    std::optional<dicom::StudyPlacement> study;
    bool simulated = false;
    std::function<void(ResultStage&)> placeInVisit;
    // Names, pattern mode and the main window's status bytes and size letter; the
    // threshold and filter fields are read from the settings when used.
    DescriptorContext descriptor;
    PreviewRect window; // the main window's screen rectangle

    // The sensor link (the slot's serial number; the dose record of an inside sensor).
    std::function<bool(int slot, std::uint32_t& serial)> readSerialNumber;
    std::function<bool(int slot, InsideRecord& record)> readInsideData;
    // Where the in-process preview under the main window is drawn (the main window's
    // previews); null: none is drawn.
    ScreenPreview* preview = nullptr;
    // Told about the in-process preview drawn under the main window (the main window
    // removes it after 2500 ms).
    std::function<void(int left, int top, int right, int bottom)> previewShown;
    // Told as each step of the result writing is done (none by default).
    std::function<void(ResultStep step)> checkpoint;

    void Passed(ResultStep step) const {
        if (checkpoint) checkpoint(step);
    }
};

// A stage from the parameter record, the working image folder and the program's own
// folder, without sensor reads (an earlier run's leftovers need none); the main window's
// fields keep their initial values.
ResultStage MakeResultStage();
// The same with the sensor reads on `link` (which must outlive the stage).
ResultStage MakeResultStage(SensorLink& link);

} // namespace orvane
