#pragma once
// The image read of one exposure: the packed image over the bulk endpoint, the values
// of the exposure, one or five dark images, the lost-byte repair, and the correction
// (row drop, calibration, corner fill, filters, orientation). The sensor side of it is in
// image_exchange.h, the pixel side in image_assembly.h; this is the sequence.
//
// Results (protocol_codes.h): kReadImageOk, image delivered in `out`;
// kReadImageDarkStarted, dark image started (call again at once with the flags without
// bit 4 and no preview); kReadImageTransferFailed, image transfer failed;
// kReadImageDarkNotStarted, the dark image could not be started.
//
// Between the call that starts the dark and the dark call that consumes them, the X-ray
// image (the pending image) and up to four stored darks are kept in the reader's
// transfer state. The dark call frees them when it delivers and drops them when it
// fails; a call with bit 4 (the X-ray read of a new exposure) drops any left from an
// abandoned read.
#include "image/acq_flags.h"
#include "image/raw_image.h"
#include "image/screen_point.h"
#include "image/transfer_state.h"
#include "sensor/protocol_codes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

class SensorLink;

class DiagnosticDump;
class QuickLookPreview;

// The folders an image read uses; each is the program folder unless its owner names
// another (the tests, a benchmark, a fuzz driver).
struct ImageReadFolders {
    // Where the calibration extractor UnRAR is.
    std::optional<std::filesystem::path> extractor;
    // Where the diagnostic dump (bit 11) goes: a folder named after the sensor in this one.
    std::optional<std::filesystem::path> dumpRoot;
};

// One reader per owner (the control window, the headless run, each SANE device): it holds
// the transfer state of that owner's reads. `quickLook` is where the quick-look picture is
// drawn while an image is read; without one none is drawn.
class ImageReader {
public:
    ImageReader() = default;
    explicit ImageReader(ImageReadFolders folders, QuickLookPreview* quickLook = nullptr)
        : folders_(std::move(folders)), quickLook_(quickLook) {}

    int ReadImage(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy,
                  int slot, RawImage& out);

    bool HasPendingImage() const { return state_.pending != nullptr; }
    int StoredDarkCount() const { return state_.StoredDarks(); }
    void DropPendingImage() { state_.Drop(); }

private:
    using Transfer = std::unique_ptr<PackedTransfer>;

    void ShowQuickLook(const PackedTransfer& transfer, ScreenPoint at);
    void RemoveQuickLook();
    int Finish(int result);

    // The X-ray read: kept while its dark is taken; false when the dark could not start.
    bool KeepForDark(SensorLink& link, Transfer& xray, int slot);
    int DeliverWithoutDark(SensorLink& link, AcqFlags flags, int slot, Transfer xray, RawImage& out);

    // The dark read of the pending image.
    int ReadDark(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy,
                 int slot, Transfer dark, RawImage& out);
    // Whether the photodiode saw X-rays during this dark, while retakes remain (traced).
    bool DarkNeedsRetake(SensorLink& link, int slot);
    // The next dark of the exposure, read by a call of ReadImage once the sensor took it.
    int ReadNextDark(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview,
                     std::int32_t* energy, int slot, RawImage& out);
    int DeliverWithDark(SensorLink& link, AcqFlags flags, int slot, Transfer dark, RawImage& out);

    DiagnosticDump OpenDump(SensorLink& link, AcqFlags flags, int slot) const;
    // The common tail: the serial number and ready wait, then the correction.
    int CorrectAndFinish(SensorLink& link, RawImage& out, AcqFlags flags, const ImageGeometry& geometry,
                         int slot);

    TransferState state_;
    ImageReadFolders folders_;
    QuickLookPreview* quickLook_ = nullptr;
};

} // namespace orvane
