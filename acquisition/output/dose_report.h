#pragma once
// The dose report of the last acquisition: LASTK2INSIDE.DAT in the image folder.
//
// An INI-form file with two sections. SETTINGS holds the exposure settings (KV, MA,
// TIMESET, THRESHOLD, CONE), MEASURED the measured values (TIMEDONE, DAP, AIRDOSE,
// ENERGY, CUTMETHOD), every value a decimal integer. Each write overwrites the keys,
// so the file always describes the last acquisition. The main window reads it back
// before it shows the dose balloon.
#include <filesystem>

namespace orvane {

inline constexpr const char* kDoseReportFileName = "LASTK2INSIDE.DAT";

struct DoseReport {
    int kv = -1;
    int ma = -1;
    int timeSet = -1;
    int threshold = -1;
    int cone = -1;
    int timeDone = -1;
    int airDose = -1;
    int dap = -1;
    int energy = -1;
    int cutMethod = -1;
    friend bool operator==(const DoseReport&, const DoseReport&) = default;
};

// The report file in the working image folder.
std::filesystem::path DoseReportPath();

// Writes the ten values into the report of the working image folder (SETTINGS KV, MA,
// TIMESET, THRESHOLD, CONE, then MEASURED TIMEDONE, DAP, AIRDOSE, ENERGY, CUTMETHOD).
// Failures of the file are ignored.
void WriteDoseReport(int kv, int ma, int timeSet, int timeDone, int dap, int cone, int airDose, int cutMethod,
                     int threshold, int energy);

// Reads the report of the working image folder. False when KV (default -1) is below 1:
// no report. Otherwise every value (default -1 each) and true.
bool ReadDoseReport(DoseReport& report);

// The same on an explicit file.
void WriteDoseReportFile(const std::filesystem::path& file, const DoseReport& report);
bool ReadDoseReportFile(const std::filesystem::path& file, DoseReport& report);

} // namespace orvane
