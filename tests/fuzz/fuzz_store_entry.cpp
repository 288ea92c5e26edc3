// Fuzzes a DICOM queue entry as the sender meets it: the entry is listed and claimed, its
// size and first bytes checked, read whole, its sent part found by the element walk, and
// that part read as a store reads it before sending (DCMTK's reader on the bytes), with
// DCMTK's messages routed into a log held to its rate. Any bytes must give an answer,
// never a crash or an endless read; the sent part lies within the entry and exists only
// for an entry whose header passes; an entry stays queued until removed; and however
// much DCMTK complains, the log gets no more lines than its limit.
#include "dicom/dcmtk_log.h"
#include "dicom/store_queue.h"
#include "fuzz_support.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <fstream>

using namespace orvane::dicom;
using namespace orvane::fuzz;
namespace fs = std::filesystem;

namespace {

constexpr int kLogLines = 20;
long long g_logged = 0;

// What Send does with the bytes before they go out.
bool ReadsAsDataSet(std::string_view bytes) {
    DcmFileFormat file;
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    file.transferInit();
    const OFCondition loaded = file.read(stream);
    file.transferEnd();
    OFString sopClass;
    return loaded.good() && file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).good();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One window that never ends: the whole run may log kLogLines lines and one note.
    const auto start = std::chrono::steady_clock::now();
    RouteDcmtkLog([](const std::string&) { ++g_logged; }, {kLogLines, std::chrono::hours(1)},
                  [start] { return start; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path pending = PrivateFolder() / "pending";
    fs::create_directories(pending);
    const fs::path entry = pending / "1767355200000-1-0.dcm";
    {
        std::ofstream out(entry, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        Check(out.good());
    }
    const std::vector<fs::path> entries = PendingEntries(pending);
    Check(entries.size() == 1 && entries[0] == entry);

    std::optional<ClaimedEntry> claimed = ClaimedEntry::Claim(entry);
    Check(claimed.has_value());
    Check(!ClaimedEntry::Claim(entry).has_value()); // held: nobody else takes it

    const std::string headProblem = HeaderProblem(bytes.substr(0, kHeaderBytes), bytes.size());
    Check(claimed->Problem() == headProblem);
    std::string error;
    static std::string read; // one buffer for entry after entry, as the sender keeps it
    Check(claimed->Read(std::chrono::steady_clock::now() + std::chrono::seconds(30), {}, read, error));
    Check(read == bytes);

    std::string problem;
    const std::optional<std::size_t> extent = SentExtent(bytes, problem);
    Check(extent.has_value() == problem.empty());
    if (!headProblem.empty()) Check(!extent && problem == headProblem);
    if (extent) {
        Check(*extent > 132 && *extent <= bytes.size());
        (void)ReadsAsDataSet(bytes.substr(0, *extent));
    }
    // Pixel data placed from the first bytes end where the sent part ends.
    const std::optional<PixelDataPlace> place = PixelDataOfHead(bytes.substr(0, kHeadBytes), bytes.size());
    if (place)
        Check(extent && *extent == place->end && place->element < place->value && place->value <= place->end);
    (void)MetaSopClass(bytes.substr(0, kHeaderBytes));
    Check(g_logged <= kLogLines + 1);

    Check(PendingEntries(pending).size() == 1);
    Check(claimed->Remove());
    Check(PendingEntries(pending).empty());
    return 0;
}
