/*
 * Fills a ResultStage from the parameter record and the program's folders; the overload with a
 * link adds the two sensor reads, while the visit placement stays a callback that PlacedInVisit
 * runs later.
 */
#include "output/result_stage.h"

#include "config/folders.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "output/visit_placement.h"
#include "platform/known_folders.h"
#include "sensor/sensor_protocol.h"

namespace orvane {

ResultStage MakeResultStage() {
    ResultStage stage;
    stage.imageFolder = GetWorkingImagesFolder();
    stage.programFolder = known_folders::ProgramFolder();
    const CMAParameters& p = Parameters();
    stage.imagingMode = p.ImagingMode;
    // Deferred because each run can use up an image number of the visit, which merely building a
    // stage must not do. The record is fetched again, so its values are those at the call.
    stage.placeInVisit = [](ResultStage& s) {
        CMAParameters& record = Parameters();
        s.teeth = record.Teeth;
        s.study = TakeVisitPlacement(record.Visit, GetIniPath());
        s.simulated = record.SimulatorBus || settings::DemoMode();
    };
    stage.descriptor.patientName = p.PatientName;
    stage.descriptor.patientId = p.PatientId;
    stage.descriptor.doctorName = p.DoctorName;
    stage.descriptor.patternMode = p.PatternMode;
    return stage;
}

ResultStage MakeResultStage(SensorLink& link) {
    ResultStage stage = MakeResultStage();
    // Holds the link by reference, so copies of the stage depend on its lifetime too.
    stage.readSerialNumber = [&link](int slot, std::uint32_t& serial) {
        return ReadSerialNumber(link, slot, serial);
    };
    stage.readInsideData = [&link](int slot, InsideRecord& record) {
        return ReadInsideData(link, slot, record);
    };
    return stage;
}

} // namespace orvane
