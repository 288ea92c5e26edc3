#include "dicom/dicom_export.h"

#include "dicom/dental_anatomy.h"
#include "dicom/dicom_settings.h"
#include "dicom/dicom_uid.h"
#include "dicom/person_name.h"
#include "dicom/pixel_rows.h"
#include "dicom/store_queue.h"
#include "platform/fd.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "platform/sync_folder.h"
#include "platform/version.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::dicom {
namespace fs = std::filesystem;

namespace {

// The equipment that makes the image, as its files name it.
constexpr const char* kManufacturer = "Orvane";
// Texts the descriptor holds in place of a name that was not given.
constexpr const char* kNoPatientName = "No patient name";
constexpr const char* kNoDoctorName = "No doctor name";
// How an image that no sensor made names its device.
constexpr const char* kSimulatedMark = "SIMULATOR";
constexpr const char* kSimulatedText = "Made by the sensor simulator: not an X-ray image of a patient";

struct DateTimeTexts {
    std::string date;   // YYYYMMDD
    std::string time;   // HHMMSS.FFFFFF
    std::string offset; // +HHMM
};

DateTimeTexts LocalTexts(std::chrono::system_clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
    const long fraction = static_cast<long>(((micros % 1000000) + 1000000) % 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    char time[64];
    char offset[48];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::snprintf(time, sizeof time, "%02d%02d%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                  fraction);
    const long gmtoff = local.tm_gmtoff;
    const long minutes = (gmtoff < 0 ? -gmtoff : gmtoff) / 60;
    std::snprintf(offset, sizeof offset, "%c%02ld%02ld", gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return {date, time, offset};
}

// A decimal string (DS) of at most 16 characters.
std::string DecimalText(double value) {
    char text[32];
    for (int digits = 10; digits > 1; --digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strlen(text) <= 16) return text;
    }
    return "0";
}

std::string PixelSpacingText(double rowSpacingMm, double columnSpacingMm) {
    return DecimalText(rowSpacingMm) + "\\" + DecimalText(columnSpacingMm);
}

// The value representation of every attribute written, as the DICOM data dictionary
// gives it. A tag made with its VR is never looked up, so writing a file never loads
// DCMTK's data dictionary (its text files take longer to read than the file takes to
// write). A tag missing here is looked up as usual.
struct TagVr {
    DcmTagKey key;
    DcmEVR vr;
};
const TagVr kWrittenTags[] = {
    {DCM_SpecificCharacterSet, EVR_CS},
    {DCM_SOPClassUID, EVR_UI},
    {DCM_SOPInstanceUID, EVR_UI},
    {DCM_InstanceCreationDate, EVR_DA},
    {DCM_InstanceCreationTime, EVR_TM},
    {DCM_TimezoneOffsetFromUTC, EVR_SH},
    {DCM_PatientName, EVR_PN},
    {DCM_PatientID, EVR_LO},
    {DCM_PatientBirthDate, EVR_DA},
    {DCM_PatientSex, EVR_CS},
    {DCM_StudyInstanceUID, EVR_UI},
    {DCM_StudyDate, EVR_DA},
    {DCM_StudyTime, EVR_TM},
    {DCM_ReferringPhysicianName, EVR_PN},
    {DCM_StudyID, EVR_SH},
    {DCM_AccessionNumber, EVR_SH},
    {DCM_Modality, EVR_CS},
    {DCM_SeriesInstanceUID, EVR_UI},
    {DCM_SeriesNumber, EVR_IS},
    {DCM_PresentationIntentType, EVR_CS},
    {DCM_Manufacturer, EVR_LO},
    {DCM_ManufacturerModelName, EVR_LO},
    {DCM_DeviceSerialNumber, EVR_LO},
    {DCM_StationName, EVR_SH},
    {DCM_SoftwareVersions, EVR_LO},
    {DCM_InstanceNumber, EVR_IS},
    {DCM_ImageComments, EVR_LT},
    {DCM_PatientOrientation, EVR_CS},
    {DCM_ContentDate, EVR_DA},
    {DCM_ContentTime, EVR_TM},
    {DCM_AcquisitionDate, EVR_DA},
    {DCM_AcquisitionTime, EVR_TM},
    {DCM_AcquisitionDateTime, EVR_DT},
    {DCM_ImageType, EVR_CS},
    {DCM_BurnedInAnnotation, EVR_CS},
    {DCM_LossyImageCompression, EVR_CS},
    {DCM_SamplesPerPixel, EVR_US},
    {DCM_PhotometricInterpretation, EVR_CS},
    {DCM_Rows, EVR_US},
    {DCM_Columns, EVR_US},
    {DCM_BitsAllocated, EVR_US},
    {DCM_BitsStored, EVR_US},
    {DCM_HighBit, EVR_US},
    {DCM_PixelRepresentation, EVR_US},
    {DCM_PixelIntensityRelationship, EVR_CS},
    {DCM_PixelIntensityRelationshipSign, EVR_SS},
    {DCM_RescaleIntercept, EVR_DS},
    {DCM_RescaleSlope, EVR_DS},
    {DCM_RescaleType, EVR_LO},
    {DCM_PresentationLUTShape, EVR_CS},
    {DCM_WindowCenter, EVR_DS},
    {DCM_WindowWidth, EVR_DS},
    {DCM_WindowCenterWidthExplanation, EVR_LO},
    {DCM_ImageLaterality, EVR_CS},
    {DCM_AnatomicRegionSequence, EVR_SQ},
    {DCM_PrimaryAnatomicStructureSequence, EVR_SQ},
    {DCM_CodeValue, EVR_SH},
    {DCM_CodingSchemeDesignator, EVR_SH},
    {DCM_CodeMeaning, EVR_LO},
    {DCM_PositionerType, EVR_CS},
    {DCM_DetectorType, EVR_CS},
    {DCM_DetectorID, EVR_SH},
    {DCM_DetectorDescription, EVR_LT},
    {DCM_ImagerPixelSpacing, EVR_DS},
    {DCM_PixelSpacing, EVR_DS},
    {DCM_AcquisitionContextSequence, EVR_SQ},
    {DCM_KVP, EVR_DS},
    {DCM_XRayTubeCurrent, EVR_IS},
    {DCM_ExposureTime, EVR_IS},
    {DCM_ExposureInuAs, EVR_IS},
    {DCM_CommentsOnRadiationDose, EVR_ST},
    {DCM_PixelData, EVR_OW},
};

DcmTag Tag(const DcmTagKey& key) {
    for (const TagVr& known : kWrittenTags)
        if (known.key == key) return DcmTag(key, DcmVR(known.vr));
    return DcmTag(key);
}

// Collects the first failure of a series of DCMTK calls.
class Puts {
public:
    explicit Puts(DcmItem& item) : item_(item) {}
    void Text(const DcmTagKey& tag, const std::string& value) {
        Check(item_.putAndInsertString(Tag(tag), value.c_str()));
    }
    void Empty(const DcmTagKey& tag) { Check(item_.insertEmptyElement(Tag(tag))); }
    void U16(const DcmTagKey& tag, std::uint16_t value) { Check(item_.putAndInsertUint16(Tag(tag), value)); }
    void S16(const DcmTagKey& tag, std::int16_t value) { Check(item_.putAndInsertSint16(Tag(tag), value)); }
    // A new item at the end of the sequence `tag` (made when it is not there yet).
    DcmItem* NewItem(const DcmTagKey& tag) {
        DcmElement* element = nullptr;
        if (item_.findAndGetElement(tag, element, OFFalse).bad() || element == nullptr) {
            element = new DcmSequenceOfItems(Tag(tag));
            if (const OFCondition inserted = item_.insert(element, true); inserted.bad()) {
                delete element;
                Check(inserted);
                return nullptr;
            }
        }
        auto* item = new DcmItem();
        Check(static_cast<DcmSequenceOfItems*>(element)->append(item));
        return item;
    }
    void Check(const OFCondition& condition) {
        if (condition.bad() && error_.empty()) error_ = condition.text();
    }
    const std::string& Error() const { return error_; }

private:
    DcmItem& item_;
    std::string error_;
};

// The data set of one image. Empty values are what the standard allows for a type 2
// attribute whose value is not known.
std::string BuildDataset(const DicomInput& in, DcmDataset& ds, std::string& instanceUid) {
    Puts put(ds);
    const DateTimeTexts acquired = LocalTexts(in.acquired);
    const DateTimeTexts created = LocalTexts(std::chrono::system_clock::now());
    instanceUid = MakeUid(in.uidRoot, UidKind::Instance);

    // SOP Common. UTF-8, so that names in any script survive.
    put.Text(DCM_SpecificCharacterSet, "ISO_IR 192");
    put.Text(DCM_SOPClassUID, UID_DigitalIntraOralXRayImageStorageForPresentation);
    put.Text(DCM_SOPInstanceUID, instanceUid);
    put.Text(DCM_InstanceCreationDate, created.date);
    put.Text(DCM_InstanceCreationTime, created.time);
    put.Text(DCM_TimezoneOffsetFromUTC, acquired.offset);

    // Patient. Birth date and sex are not known to the acquisition: empty (type 2).
    put.Text(DCM_PatientName, ToPersonName(in.patientName));
    put.Text(DCM_PatientID, ToShortText(in.patientId, 64));
    put.Empty(DCM_PatientBirthDate);
    put.Empty(DCM_PatientSex);

    // General Study. The acquisitions of one visit (one command line) share its study
    // and its one series, numbered from 1, dated by the visit's first acquisition and
    // with that moment as Study ID; without a placement the image is a study of its
    // own, dated by the acquisition. No order is known: Accession Number empty (type 2).
    const StudyPlacement placement = in.placement.value_or(StudyPlacement{
        MakeUid(in.uidRoot, UidKind::Study), MakeUid(in.uidRoot, UidKind::Series),
        acquired.date + acquired.time.substr(0, 6), acquired.date + acquired.time.substr(0, 6), 1});
    put.Text(DCM_StudyInstanceUID, placement.studyUid);
    put.Text(DCM_StudyDate, in.placement ? placement.studyTime.substr(0, 8) : acquired.date);
    put.Text(DCM_StudyTime, in.placement ? placement.studyTime.substr(8) : acquired.time);
    put.Text(DCM_ReferringPhysicianName, ToPersonName(in.doctorName));
    put.Text(DCM_StudyID, placement.studyId);
    put.Empty(DCM_AccessionNumber);

    // General Series, DX Series, Intra-oral Series.
    put.Text(DCM_Modality, "IO");
    put.Text(DCM_SeriesInstanceUID, placement.seriesUid);
    put.Text(DCM_SeriesNumber, "1");
    put.Text(DCM_PresentationIntentType, "FOR PRESENTATION");

    // General Equipment. An image of the simulator (or of demo mode) says so wherever
    // a PACS or a viewer shows the device: model name, serial number, station name,
    // detector and image comments, so that it is never taken for a patient's X-ray.
    put.Text(DCM_Manufacturer, kManufacturer);
    std::string model = in.modelName;
    if (in.sizeLetter == '1' || in.sizeLetter == '2') model += std::string(" T") + in.sizeLetter;
    if (in.simulated) model += std::string(" ") + kSimulatedMark;
    const std::string serial =
        in.simulated ? std::string(kSimulatedMark) + (in.serial.empty() ? "" : " " + in.serial) : in.serial;
    put.Text(DCM_ManufacturerModelName, ToShortText(model, 64));
    if (!serial.empty()) put.Text(DCM_DeviceSerialNumber, ToShortText(serial, 64));
    if (in.simulated) put.Text(DCM_StationName, kSimulatedMark);
    put.Text(DCM_SoftwareVersions, std::string("Orvane ") + version::VersionText());

    // General Image, General Acquisition. How the picture lies relative to the patient
    // follows from the teeth it shows (see DescribeTeeth); without them it is not known
    // and Patient Orientation is present and empty rather than a guessed direction.
    const DentalAnatomy anatomy = DescribeTeeth(in.teeth);
    put.Text(DCM_InstanceNumber, std::to_string(placement.instanceNumber));
    if (in.simulated) put.Text(DCM_ImageComments, kSimulatedText);
    if (!anatomy.patientOrientation.empty())
        put.Text(DCM_PatientOrientation, anatomy.patientOrientation);
    else
        put.Empty(DCM_PatientOrientation);
    put.Text(DCM_ContentDate, acquired.date);
    put.Text(DCM_ContentTime, acquired.time);
    put.Text(DCM_AcquisitionDate, acquired.date);
    put.Text(DCM_AcquisitionTime, acquired.time);
    put.Text(DCM_AcquisitionDateTime, acquired.date + acquired.time + acquired.offset);
    put.Text(DCM_ImageType, "ORIGINAL\\PRIMARY");
    // The stamp of the bitmap is not in these pixels.
    put.Text(DCM_BurnedInAnnotation, "NO");
    put.Text(DCM_LossyImageCompression, "00");

    // Image Pixel and DX Image: the corrected 14-bit samples, higher values where less
    // of the beam reached the sensor (the bright teeth), linear in the signal.
    put.U16(DCM_SamplesPerPixel, 1);
    put.Text(DCM_PhotometricInterpretation, "MONOCHROME2");
    put.U16(DCM_Rows, static_cast<std::uint16_t>(in.height));
    put.U16(DCM_Columns, static_cast<std::uint16_t>(in.width));
    put.U16(DCM_BitsAllocated, 16);
    put.U16(DCM_BitsStored, 14);
    put.U16(DCM_HighBit, 13);
    put.U16(DCM_PixelRepresentation, 0);
    put.Text(DCM_PixelIntensityRelationship, "LIN");
    put.S16(DCM_PixelIntensityRelationshipSign, -1);
    put.Text(DCM_RescaleIntercept, "0");
    put.Text(DCM_RescaleSlope, "1");
    put.Text(DCM_RescaleType, "US");
    put.Text(DCM_PresentationLUTShape, "IDENTITY");

    // VOI LUT: the window the bitmap was made with. The bitmap maps `low` and below to
    // 0 and `high` and above to 255, linearly between; the DICOM linear window of centre
    // c and width w does the same for c = (low + high + 1) / 2 and w = high - low + 1.
    const int low = in.window.low;
    const int high = in.window.high;
    put.Text(DCM_WindowCenter, DecimalText((low + high + 1) / 2.0));
    put.Text(DCM_WindowWidth, DecimalText(high - low + 1.0));
    put.Text(DCM_WindowCenterWidthExplanation, "BITMAP");

    // DX Anatomy Imaged, Intra-oral Image: the jaw, side and teeth named (DescribeTeeth;
    // without teeth no Anatomic Region Modifier Sequence either, since it too names one
    // part of the mouth).
    put.Text(DCM_ImageLaterality, std::string(1, anatomy.laterality));
    const auto putCode = [&put](DcmItem* item, const CodedConcept& coded) {
        if (item == nullptr) return;
        Puts code(*item);
        code.Text(DCM_CodeValue, coded.value);
        code.Text(DCM_CodingSchemeDesignator, "SCT");
        code.Text(DCM_CodeMeaning, coded.meaning);
        put.Check(code.Error().empty() ? EC_Normal : EC_IllegalCall);
    };
    putCode(put.NewItem(DCM_AnatomicRegionSequence), anatomy.region);
    for (std::size_t i = 0; i < anatomy.teeth.size(); ++i) {
        putCode(put.NewItem(DCM_PrimaryAnatomicStructureSequence), anatomy.teeth[i]);
    }
    // No positioner is known to the program: NONE.
    put.Text(DCM_PositionerType, "NONE");

    // DX Detector. The detector's kind is not known: Detector Type empty (type 2). The
    // sensor lies against the teeth, so the spacing at the detector is the spacing in
    // the patient too.
    put.Empty(DCM_DetectorType);
    if (!serial.empty()) put.Text(DCM_DetectorID, ToShortText(serial, 16));
    if (in.simulated) put.Text(DCM_DetectorDescription, kSimulatedText);
    const std::string spacing = PixelSpacingText(in.pixelHeightMm, in.pixelWidthMm);
    put.Text(DCM_ImagerPixelSpacing, spacing);
    put.Text(DCM_PixelSpacing, spacing);

    // Acquisition Context: nothing to record (type 2, an empty sequence).
    put.Empty(DCM_AcquisitionContextSequence);

    // X-Ray Acquisition Dose, for an inside sensor: what it measured where DICOM has an
    // attribute of the same unit. Its dose-area product and air dose come in units of
    // its own, so they are recorded as text beside the numbers.
    if (in.exposure) {
        const InsideExposure& e = *in.exposure;
        put.Text(DCM_KVP, DecimalText(e.kV));
        put.Text(DCM_XRayTubeCurrent, std::to_string(e.mA));
        put.Text(DCM_ExposureTime, std::to_string(e.timeDoneMs));
        put.Text(DCM_ExposureInuAs, std::to_string(static_cast<long long>(e.mA) * e.timeDoneMs));
        put.Text(DCM_CommentsOnRadiationDose, "Sensor dose record: DAP " + std::to_string(e.dap) +
                                                  ", air dose " + std::to_string(e.airDose) +
                                                  ", exposure time set " + std::to_string(e.timeSetMs) +
                                                  " ms");
    }

    // The pixel data follow the data set as the file is written (see HeaderBytes).
    return put.Error();
}

// Reads the raw file straight into `samples` (little-endian 16-bit, the host's order),
// which must be exactly its size. False with `refusal` None when it is smaller or
// larger, or with the refusal (and errno) when it cannot be read.
bool ReadSamples(const fs::path& file, std::vector<std::uint16_t>& samples, FileRefusal& refusal,
                 int& error) {
    static_assert(std::endian::native == std::endian::little, "the raw file is read in the host's order");
    const int fd = OpenRegularFile(file, O_RDONLY, &refusal);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const std::size_t size = samples.size() * sizeof(std::uint16_t);
    auto* into = reinterpret_cast<char*>(samples.data());
    std::size_t done = 0;
    for (;;) {
        char beyond = 0; // one byte past the samples tells a file that is larger
        const bool full = done == size;
        const ssize_t n = ::read(fd, full ? &beyond : into + done, full ? 1 : size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refusal = FileRefusal::CannotRead;
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (full) {
            refusal = FileRefusal::TooLarge;
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// The file meta information, element for element what DCMTK makes for a new file in
// explicit VR little endian, made here with the VR of each tag so that the data
// dictionary is not needed (DCMTK's own check of the header looks every tag up).
OFCondition FillMetaHeader(DcmMetaInfo& meta, const std::string& instanceUid) {
    const Uint8 version[2] = {0, 1};
    Puts put(meta);
    put.Check(meta.putAndInsertUint8Array(DcmTag(DCM_FileMetaInformationVersion, EVR_OB), version, 2));
    const std::pair<DcmTagKey, std::pair<DcmEVR, const char*>> texts[] = {
        {DCM_MediaStorageSOPClassUID, {EVR_UI, UID_DigitalIntraOralXRayImageStorageForPresentation}},
        {DCM_MediaStorageSOPInstanceUID, {EVR_UI, instanceUid.c_str()}},
        {DCM_TransferSyntaxUID, {EVR_UI, UID_LittleEndianExplicitTransferSyntax}},
        {DCM_ImplementationClassUID, {EVR_UI, OFFIS_IMPLEMENTATION_CLASS_UID}},
        {DCM_ImplementationVersionName, {EVR_SH, OFFIS_DTK_IMPLEMENTATION_VERSION_NAME}},
    };
    for (const auto& [key, value] : texts)
        put.Check(meta.putAndInsertString(DcmTag(key, DcmVR(value.first)), value.second));
    // The group length: the encoded length of the elements after it.
    Uint32 length = 0;
    for (unsigned long i = 0; i < meta.card(); ++i)
        length += meta.getElement(i)->calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    put.Check(meta.putAndInsertUint32(DcmTag(DCM_FileMetaInformationGroupLength, EVR_UL), length));
    return put.Error().empty() ? EC_Normal : EC_IllegalCall;
}

// Adds what the stream holds to `bytes`.
void Drain(DcmOutputBufferStream& out, std::string& bytes) {
    void* buffer = nullptr;
    offile_off_t length = 0;
    out.flushBuffer(buffer, length);
    bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// The bytes of the file before the pixel data's value, as DcmFileFormat::saveFile
// writes them in explicit VR little endian: the preamble, the meta information as it is
// (see FillMetaHeader), the data set and the header of the pixel data element (OW, of
// `pixelBytes`), which comes last as the element with the highest tag.
OFCondition HeaderBytes(DcmFileFormat& fileFormat, Uint32 pixelBytes, std::string& bytes) {
    char buffer[16384];
    DcmOutputBufferStream out(buffer, sizeof buffer);
    DcmMetaInfo& meta = *fileFormat.getMetaInfo();
    DcmDataset& dataset = *fileFormat.getDataset();
    OFCondition written = EC_Normal;
    meta.transferInit();
    do {
        written = meta.write(out, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        Drain(out, bytes);
    } while (written == EC_StreamNotifyClient);
    meta.transferEnd();
    if (written.bad()) return written;
    dataset.transferInit();
    do {
        written = dataset.write(out, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr, EGL_recalcGL,
                                EPD_noChange);
        Drain(out, bytes);
    } while (written == EC_StreamNotifyClient);
    dataset.transferEnd();
    if (written.bad()) return written;
    // Tag (7FE0,0010), "OW", two bytes reserved, the 32-bit length: all little endian.
    const unsigned char header[12] = {0xE0,
                                      0x7F,
                                      0x10,
                                      0x00,
                                      'O',
                                      'W',
                                      0,
                                      0,
                                      static_cast<unsigned char>(pixelBytes),
                                      static_cast<unsigned char>(pixelBytes >> 8),
                                      static_cast<unsigned char>(pixelBytes >> 16),
                                      static_cast<unsigned char>(pixelBytes >> 24)};
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    return EC_Normal;
}

ExportResult Failure(ExportResult result, std::string message) {
    result.status = ExportResult::Status::Failed;
    result.message = std::move(message);
    return result;
}

std::string SystemText(int error) {
    return std::strerror(error);
}

std::string Value(const fs::path& file, std::string_view section, std::string_view key) {
    return profile::ReadString(file, section, key).value_or(std::string());
}

int IntValue(const fs::path& file, std::string_view section, std::string_view key) {
    return static_cast<int>(
        std::clamp<std::int64_t>(ParseSettingInt(Value(file, section, key)), INT32_MIN, INT32_MAX));
}

// What the descriptor gives of an image but its samples, window and time; `file16` is
// the raw file it names. None with `error` set when something is missing.
std::optional<DicomInput> ReadDescriptor(const fs::path& nfo, std::string& file16, std::string& error) {
    DicomInput in;
    const std::string file8 = Value(nfo, "ACQUISITION", "File8");
    file16 = Value(nfo, "ACQUISITION", "File16");
    in.width = IntValue(nfo, "ACQUISITION", "Width");
    in.height = IntValue(nfo, "ACQUISITION", "Height");
    if (file8.empty() || file16.empty()) {
        error = nfo.string() + " names no bitmap or no raw file";
        return std::nullopt;
    }
    if (in.width <= 0 || in.height <= 0 || in.width > 65535 || in.height > 65535) {
        error = nfo.string() + " gives no usable Width and Height";
        return std::nullopt;
    }
    in.bitmapPath = file8;

    in.patientName = Value(nfo, "PATIENT", "Name");
    if (in.patientName == kNoPatientName) in.patientName.clear();
    in.patientId = Value(nfo, "PATIENT", "ID");
    in.doctorName = Value(nfo, "DOCTOR", "Name");
    if (in.doctorName == kNoDoctorName) in.doctorName.clear();
    if (const std::string type = Value(nfo, "SENSOR", "Type"); !type.empty()) in.modelName = type;
    if (const std::string size = Value(nfo, "SENSOR", "Size"); size.size() == 1) in.sizeLetter = size[0];
    in.serial = Value(nfo, "SENSOR", "Serial");
    if (in.serial == "0") in.serial.clear(); // the serial could not be read

    if (Value(nfo, "SENSOR", "inside") == "yes") {
        InsideExposure e;
        e.kV = IntValue(nfo, "INSIDE_SETTINGS", "kV");
        e.mA = IntValue(nfo, "INSIDE_SETTINGS", "mA");
        e.timeSetMs = IntValue(nfo, "INSIDE_SETTINGS", "TimeSet");
        e.timeDoneMs = IntValue(nfo, "INSIDE_MEASURED", "TimeDone");
        e.dap = IntValue(nfo, "INSIDE_MEASURED", "DAP");
        e.airDose = IntValue(nfo, "INSIDE_MEASURED", "AirDose");
        in.exposure = e;
    }
    // The descriptor gives the pixel size in micrometres.
    if (const int pw = IntValue(nfo, "ACQUISITION", "PixelWidth"); pw > 0) in.pixelWidthMm = pw / 1000.0;
    if (const int ph = IntValue(nfo, "ACQUISITION", "PixelHeight"); ph > 0) in.pixelHeightMm = ph / 1000.0;
    return in;
}

std::string NotTheSamples(const DicomInput& in, const std::string& file16, FileRefusal refusal, int error,
                          std::size_t bytes) {
    return file16 + " does not hold the " + std::to_string(in.width) + " x " + std::to_string(in.height) +
           " samples: " +
           (refusal == FileRefusal::None ? std::string("wrong size") : RefusalText(refusal, error, bytes));
}

// The raw file open, when it is a regular file of exactly `bytes` bytes; with `st` its
// status. Not open with `refusal` (None: a wrong size) and `error` set otherwise.
Fd OpenRawFile(const std::string& file16, std::size_t bytes, struct stat& st, FileRefusal& refusal,
               int& error) {
    Fd fd(OpenRegularFile(file16, O_RDONLY, &refusal));
    if (fd.get() < 0) {
        error = errno;
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0) {
        refusal = FileRefusal::CannotRead;
        error = errno;
        return Fd();
    }
    if (static_cast<std::uintmax_t>(st.st_size) != bytes) {
        refusal = static_cast<std::uintmax_t>(st.st_size) > bytes ? FileRefusal::TooLarge : FileRefusal::None;
        error = 0;
        return Fd();
    }
    return fd;
}

// The widened window ConversionWindow gives for the samples, counted a band of rows at
// a time; none with `error` set when they cannot be had.
std::optional<DisplayWindow> WindowOfRows(const SampleRows& rows, int width, int height, bool percentile,
                                          std::string& error) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t bandRows = std::max<std::size_t>(1, (std::size_t(256) << 10) / (w * 2));
    std::vector<std::uint16_t> band(std::min(bandRows, h) * w);
    auto histogram = std::make_unique<GreyHistogram>();
    histogram->fill(0);
    for (std::size_t first = 0; first < h; first += bandRows) {
        const std::size_t count = std::min(bandRows, h - first);
        if (!rows(first, count, band.data(), error)) return std::nullopt;
        AddToGreyHistogram(*histogram, band.data(), count * w);
    }
    return WidenedWindow(ChooseDisplayWindow(*histogram, width, height, percentile));
}

std::chrono::system_clock::time_point ModificationTime(const struct stat& st) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The file of one image (see ExportDicom), its pixel data taken from `rows`.
ExportResult ExportRows(const DicomInput& input, const SampleRows& rows,
                        const std::optional<fs::path>& pendingFolder) {
    ExportResult result;
    result.file = DicomPathFor(input.bitmapPath);
    if (input.width <= 0 || input.height <= 0 || input.width > 65535 || input.height > 65535)
        return Failure(result, "the picture size does not match its samples");
    const std::size_t w = static_cast<std::size_t>(input.width);
    const std::size_t h = static_cast<std::size_t>(input.height);
    // An element's length is 32 bits, and all ones means an open length.
    if (w * h * 2 > 0xFFFFFFFEu) return Failure(result, "the picture is too large for a DICOM file");
    if (!IsValidUid(input.uidRoot) || input.uidRoot.size() > kMaxRootLength)
        return Failure(result, "no usable UID root");
    if (input.placement && !IsValidPlacement(*input.placement))
        return Failure(result, "the study placement is not valid");
    struct stat st {};
    if (::lstat(result.file.c_str(), &st) == 0)
        return Failure(result, result.file.string() + " exists already");

    DcmFileFormat fileFormat;
    std::string instanceUid;
    if (const std::string error = BuildDataset(input, *fileFormat.getDataset(), instanceUid); !error.empty())
        return Failure(result, "the data set could not be made: " + error);
    result.sopInstanceUid = instanceUid;
    std::string header;
    OFCondition made = FillMetaHeader(*fileFormat.getMetaInfo(), instanceUid);
    if (made.good()) made = HeaderBytes(fileFormat, static_cast<Uint32>(w * h * 2), header);
    if (made.bad()) return Failure(result, std::string("the data set could not be made: ") + made.text());

    // Written under a name of our own in the same folder, created here so that no other
    // file of that name is written over, and flushed to the disk before it is named.
    const fs::path temp = TemporaryNameBeside(result.file);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return Failure(result, temp.string() + " could not be created: " + SystemText(errno));
    std::string error;
    bool written = WriteAll(fd.get(), header.data(), header.size());
    if (!written) error = SystemText(errno);
    written = written && WritePixelRows(fd.get(), static_cast<off_t>(header.size()), w, h, rows, error);
    if (written && ::fsync(fd.get()) != 0) {
        written = false;
        error = SystemText(errno);
    }
    if (!fd.Close() && written) {
        written = false;
        error = SystemText(errno);
    }
    if (!written) {
        ::unlink(temp.c_str());
        return Failure(result, temp.string() + " could not be written: " + error);
    }

    std::optional<fs::path> entry;
    if (pendingFolder) {
        std::string queueError;
        entry = EnqueueFile(*pendingFolder, temp, queueError);
        if (!entry) result.message = "not queued for sending: " + queueError;
    }
    if (!RenameNoReplace(temp, result.file)) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        if (entry) ::unlink(entry->c_str());
        return Failure(result,
                       result.file.string() + " could not be put in place: " + SystemText(renameError));
    }
    SyncFolderOf(result.file);
    result.status = ExportResult::Status::Written;
    result.queued = entry.has_value();
    return result;
}

} // namespace

fs::path DicomPathFor(const fs::path& bitmapPath) {
    return fs::path(bitmapPath).replace_extension(".dcm");
}

ExportResult ExportDicom(const DicomInput& input, const std::optional<fs::path>& pendingFolder) {
    if (input.width <= 0 || input.height <= 0 || input.width > 65535 || input.height > 65535 ||
        input.samples.size() !=
            static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.height)) {
        ExportResult result;
        result.file = DicomPathFor(input.bitmapPath);
        return Failure(result, "the picture size does not match its samples");
    }
    return ExportRows(input, RowsInMemory(input.samples.data(), static_cast<std::size_t>(input.width)),
                      pendingFolder);
}

std::optional<DicomInput> ReadPublishedAcquisition(const fs::path& nfo, bool percentile, std::string& error) {
    std::string file16;
    std::optional<DicomInput> in = ReadDescriptor(nfo, file16, error);
    if (!in) return std::nullopt;
    const std::size_t bytes = static_cast<std::size_t>(in->width) * static_cast<std::size_t>(in->height) * 2;
    in->samples.resize(bytes / 2);
    FileRefusal refusal = FileRefusal::None;
    int readError = 0;
    if (!ReadSamples(file16, in->samples, refusal, readError)) {
        error = NotTheSamples(*in, file16, refusal, readError, bytes);
        return std::nullopt;
    }
    in->window = ConversionWindow(in->samples.data(), in->width, in->height, percentile);
    struct stat st {};
    in->acquired = ::stat(file16.c_str(), &st) == 0 ? ModificationTime(st) : std::chrono::system_clock::now();
    return in;
}

ExportResult ExportDicomForDescriptor(const fs::path& nfo, const fs::path& settingsFile, bool percentile,
                                      const LogLine& log, const DicomContext& context) {
    const auto say = [&log](const std::string& line) {
        if (log) log(line);
    };
    ExportResult result;
    const DicomSettings settings = ReadDicomSettings(settingsFile);
    if (!settings.exportEnabled) return result;
    const auto failed = [&](const std::string& error) {
        say("DICOM: no file for " + nfo.string() + ": " + error);
        return Failure(result, error);
    };

    // The samples are read from the raw file as the file is written, a band at a time.
    std::string error;
    std::string file16;
    std::optional<DicomInput> input = ReadDescriptor(nfo, file16, error);
    if (!input) return failed(error);
    const std::size_t bytes =
        static_cast<std::size_t>(input->width) * static_cast<std::size_t>(input->height) * 2;
    struct stat st {};
    FileRefusal refusal = FileRefusal::None;
    int openError = 0;
    const Fd raw = OpenRawFile(file16, bytes, st, refusal, openError);
    if (raw.get() < 0) return failed(NotTheSamples(*input, file16, refusal, openError, bytes));
    const SampleRows rows = RowsOfFile(raw.get(), static_cast<std::size_t>(input->width));
    // The window the bitmap was converted with, when the caller has it; else the same
    // window worked out from the samples.
    if (context.window) {
        input->window = *context.window;
    } else if (const std::optional<DisplayWindow> window =
                   WindowOfRows(rows, input->width, input->height, percentile, error)) {
        input->window = *window;
    } else {
        return failed(file16 + " could not be read: " + error);
    }
    input->acquired = ModificationTime(st);

    input->teeth = context.teeth;
    input->simulated = context.simulated;
    if (context.placement && IsValidPlacement(*context.placement)) {
        input->placement = context.placement;
    } else if (context.placement) {
        say("DICOM: the study given for " + nfo.string() + " is not valid; the image is a study of its own");
    }
    std::string problem;
    input->uidRoot = EnsureUidRoot(settingsFile, &problem);
    if (!problem.empty()) say("DICOM: " + problem);
    if (!settings.targetProblem.empty()) say("DICOM: not sent to a PACS: " + settings.targetProblem);

    const std::optional<fs::path> pending =
        settings.target ? std::optional<fs::path>(PendingFolder(settingsFile)) : std::nullopt;
    result = ExportRows(*input, rows, pending);
    if (result.status == ExportResult::Status::Failed) {
        say("DICOM: no file for " + nfo.string() + ": " + result.message);
    } else if (pending && !result.queued) {
        say("DICOM: " + result.file.string() + " written but " + result.message);
    }
    if (result.status == ExportResult::Status::Written && input->simulated)
        say("DICOM: " + result.file.string() + " names the sensor simulator as its device");
    return result;
}

} // namespace orvane::dicom
