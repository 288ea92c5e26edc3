// Fuzzes a DICOM queue entry as the sender meets it: the entry is listed, claimed, its
// storage class read from its meta header, and the whole file loaded as a store loads it
// before sending (DCMTK's file reader, with the sender's arguments). Any bytes must give
// an answer, never a crash or an endless read; an entry stays in the queue until removed.
#include "dicom/store_association.h"
#include "dicom/store_queue.h"
#include "fuzz_support.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <fstream>

using namespace orvane::dicom;
using namespace orvane::fuzz;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // DCMTK's warnings about each damaged element would drown the run.
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path pending = PrivateFolder() / "pending";
    fs::create_directories(pending);
    const fs::path entry = pending / "1767355200000-1-0.dcm";
    {
        std::ofstream out(entry, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        Check(out.good());
    }
    const std::vector<fs::path> entries = PendingEntries(pending);
    Check(entries.size() == 1 && entries[0] == entry);

    std::optional<ClaimedEntry> claimed = ClaimedEntry::Claim(entry);
    Check(claimed.has_value());
    Check(!ClaimedEntry::Claim(entry).has_value()); // held: nobody else takes it

    const std::string sopClass = SopClassOfFile(entry);
    Check(sopClass.find('\0') == std::string::npos);

    DcmFileFormat file;
    const OFCondition loaded = file.loadFile(entry.c_str());
    OFString datasetClass;
    if (loaded.good()) (void)file.getDataset()->findAndGetOFString(DCM_SOPClassUID, datasetClass);

    Check(PendingEntries(pending).size() == 1);
    Check(claimed->Remove());
    Check(PendingEntries(pending).empty());
    return 0;
}
