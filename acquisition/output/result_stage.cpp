#include "output/result_stage.h"

#include "config/folders.h"
#include "config/parameters.h"
#include "platform/known_folders.h"
#include "sensor/sensor_protocol.h"

namespace orvane {

ResultStage MakeResultStage() {
    ResultStage stage;
    stage.imageFolder = GetWorkingImagesFolder();
    stage.programFolder = known_folders::ProgramFolder();
    const CMAParameters& p = Parameters();
    stage.imagingMode = p.ImagingMode;
    stage.teeth = p.Teeth;
    stage.descriptor.patientName = p.PatientName;
    stage.descriptor.patientId = p.PatientId;
    stage.descriptor.doctorName = p.DoctorName;
    stage.descriptor.patternMode = p.PatternMode;
    stage.readSerialNumber = [](int slot, std::uint32_t& serial) { return ReadSerialNumber(slot, serial); };
    stage.readInsideData = [](int slot, InsideRecord& record) { return ReadInsideData(slot, record); };
    return stage;
}

} // namespace orvane
