/*
 * Reads one exposure and delivers it corrected, in a sequence that can span two calls of
 * ReadImage. The first call receives the X-ray image and, when a dark is wanted, parks it in
 * state_.pending and returns; a pending image is what makes the following call a dark read. That
 * call may retake or store darks by re-entering ReadImage through ReadNextDark, until
 * DeliverWithDark combines them with the X-ray image. Both delivery paths end in CorrectAndFinish.
 * A dark read that fails drops the kept images, so the next call starts as an X-ray read.
 */
#include "image/read_image.h"

#include "image/calibration_fetch.h"
#include "image/correction_chain.h"
#include "image/diagnostic_dump.h"
#include "image/image_assembly.h"
#include "image/image_exchange.h"
#include "image/quick_look.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/sensor_protocol.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The contaminated darks of one exposure that are retaken; after that a dark is used as it is.
constexpr int kDarkRetakes = 5;

std::vector<std::uint8_t> AsBytes(const std::vector<std::uint16_t>& pixels) {
    // 8 bytes per group of four: the pixels as unpacked, little-endian.
    std::vector<std::uint8_t> out(pixels.size() * 2);
    std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

// The dark path's dump: the output pixels, the X-ray and dark pixels as unpacked, and a
// summary naming those files with the exposure values.
void DumpDarkPath(DiagnosticDump& dump, const RawImage& out, const ImageWithDark& image,
                  const PackedTransfer& xray) {
    const auto raw = dump.Write("RAW", out.Pixels(), out.PixelCount() * 2);
    // The AsBytes temporary lives until the end of the full statement, so its data() pointer stays
    // valid for the whole Write call.
    const auto img = dump.Write("IMG", AsBytes(image.xrayPixels).data(), image.xrayPixels.size() * 2);
    const auto blk = dump.Write("BLK", AsBytes(image.darkPixels).data(), image.darkPixels.size() * 2);
    // A dump file that gave no path leaves its value empty in the summary, as in "Black=".
    auto name = [](const std::optional<fs::path>& p) { return p ? p->string() : std::string(); };
    const std::string summary = "[File]\r\nRaw=" + name(raw) + "\r\nImage=" + name(img) +
                                "\r\nBlack=" + name(blk) +
                                "\r\nExpo=" + std::to_string(xray.Field(raw_layout::kColoursImportant)) +
                                "\r\nNrj=" + std::to_string(xray.Field(raw_layout::kImageSize)) + "\r\n";
    dump.Write("RSM", summary.data(), summary.size());
}

// Samples are run together as two hex digits each: 0x05 and 0xA0 give "( 05A0)".
void TraceContaminatedDark(std::span<const std::uint8_t> samples) {
    std::string line = "\r\nPhd during Dark ( ";
    for (std::uint8_t s : samples) line += FormatText("%.2X", s);
    line += ")";
    Trace(line);
    FlushTrace();
}

} // namespace

// ---------------------------------------------------------------- the sequence

int ImageReader::ReadImage(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview,
                           std::int32_t* energy, int slot, RawImage& out) {
    // A new exposure's X-ray read never consumes what an abandoned read left.
    if (HasFlag(flags, acq_flags::kSubstractDark)) state_.Drop();
    // Must be taken after the drop above: a call with kSubstractDark is thereby an X-ray read even
    // when an older image was still pending.
    const bool darkRead = state_.pending != nullptr;

    TraceF("\r\nReadImage T%d %X", slot + 1, flags);
    Transfer transfer = ReceivePackedImage(link, slot, GeometryOfSlot(slot));
    if (!transfer) {
        if (darkRead) state_.Drop();
        return Finish(kReadImageTransferFailed);
    }
    if (preview) ShowQuickLook(*transfer, *preview);
    if (darkRead) return ReadDark(link, flags, preview, energy, slot, std::move(transfer), out);

    const ExposureValues values = ReadExposureValues(link, slot, *transfer);
    // Kept in the state because the darks, some of them started by a later call, must be exposed
    // for the same time as this image.
    state_.integrationTime = values.integrationTime;
    // Set by the X-ray read only; a dark read leaves the caller's value untouched.
    if (energy) *energy = static_cast<std::int32_t>(values.energy);
    // This return bypasses Finish, so the quick-look picture stays on the screen while the dark is
    // taken.
    if (HasFlag(flags, acq_flags::kSubstractDark) && KeepForDark(link, transfer, slot))
        return kReadImageDarkStarted;
    return DeliverWithoutDark(link, flags, slot, std::move(transfer), out);
}

// Ownership moves into the state before the dark is started and comes back through `xray` if the
// start fails. The caller can then deliver the same image, and with pending null again the next
// call is not mistaken for a dark read.
bool ImageReader::KeepForDark(SensorLink& link, Transfer& xray, int slot) {
    state_.pending = std::move(xray);
    state_.darkRetries = 0;
    if (StartDarkImage(link, slot, state_.integrationTime)) return true;
    // No dark: the image goes on without subtraction.
    StopSensor(link, slot);
    xray = std::move(state_.pending);
    return false;
}

int ImageReader::DeliverWithoutDark(SensorLink& link, AcqFlags flags, int slot, Transfer xray,
                                    RawImage& out) {
    DiagnosticDump dump = OpenDump(link, flags, slot);
    // A failed dump is only reported; the image is still assembled and delivered.
    if (dump.On() && !dump.Write("BMG", xray->Packed().data(), xray->Packed().size()))
        GetNotifier().Show("ERROR", "Could not open BMG file", NotifyIcon::Error);
    ImageWithoutDark image = AssembleWithoutDark(*xray);
    if (xray->missingBytes > 0) WriteFixupLine(link, int(image.firstReplaced), xray->missingBytes, false);
    out = std::move(image.image);
    // Copied because the reset on the next line frees the transfer, whose packed buffer is not
    // needed during the correction.
    const ImageGeometry geometry = xray->geometry;
    xray.reset();
    return CorrectAndFinish(link, out, flags, geometry, slot);
}

// Handles one dark and decides between three ways on: retake it, store it and fetch another, or
// deliver with it. The contamination check comes first so that a dark to be retaken does not
// occupy a slot.
int ImageReader::ReadDark(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview,
                          std::int32_t* energy, int slot, Transfer dark, RawImage& out) {
    // X-rays during the dark: retake it, or when the sensor cannot be armed, subtract nothing.
    if (DarkNeedsRetake(link, slot)) {
        if (ArmForNextDark(link, slot)) {
            dark.reset();
            return ReadNextDark(link, flags, preview, energy, slot, out);
        }
        std::fill(dark->Packed().begin(), dark->Packed().end(), std::uint8_t{0});
    }

    // Five darks: keep this one and take the next.
    if (HasFlag(flags, acq_flags::kSubstract5Dark) && state_.StoreDark(dark)) {
        if (!ArmForNextDark(link, slot)) {
            state_.Drop();
            return Finish(kReadImageDarkNotStarted);
        }
        return ReadNextDark(link, flags, preview, energy, slot, out);
    }

    LogMonitoringValues(link, slot, monitoring_phase::AfterDark);
    return DeliverWithDark(link, flags, slot, std::move(dark), out);
}

bool ImageReader::DarkNeedsRetake(SensorLink& link, int slot) {
    const std::vector<std::uint8_t> samples = ReadDarkSamples(link, slot);
    // Without samples there is nothing to judge: the dark is accepted and the retry counter does
    // not move.
    if (samples.empty()) return false;
    // Clean darks count as well as contaminated ones. Looks 0 to 4 can lead to a retake; from the
    // sixth look on the dark is accepted without asking DarkSawXrays.
    const int looks = state_.darkRetries++;
    if (looks >= kDarkRetakes || !DarkSawXrays(samples)) return false;
    TraceContaminatedDark(samples);
    return true;
}

// Re-enters ReadImage with the X-ray image still pending, so the new transfer comes back to
// ReadDark. The nesting is bounded, since each round uses up either one of the kDarkRetakes looks
// or a free dark slot.
int ImageReader::ReadNextDark(SensorLink& link, AcqFlags flags, std::optional<ScreenPoint> preview,
                              std::int32_t* energy, int slot, RawImage& out) {
    if (!TakeDarkWhenArmed(link, slot, state_.integrationTime)) {
        state_.Drop();
        return Finish(kReadImageDarkNotStarted);
    }
    return ReadImage(link, flags, preview, energy, slot, out);
}

// `xray` and the pointers in `stored` refer to images owned by the state, so state_.Drop() must
// come after their last use. `stored` is empty unless all slots are full, and then `dark` is the
// only dark passed on.
int ImageReader::DeliverWithDark(SensorLink& link, AcqFlags flags, int slot, Transfer dark, RawImage& out) {
    const PackedTransfer& xray = *state_.pending;
    const std::vector<const PackedTransfer*> stored = state_.FullDarkSlots();
    ImageWithDark image = AssembleWithDark(xray, *dark, stored, HasFlag(flags, acq_flags::kGetOnlyBlack));
    // Moved before the dump, which writes the assembled pixels from `out`; the unpacked X-ray and
    // dark pixels are still in `image`.
    out = std::move(image.image);
    DiagnosticDump dump = OpenDump(link, flags, slot);
    if (dump.On()) DumpDarkPath(dump, out, image, xray);
    if (dark->missingBytes > 0) WriteFixupLine(link, int(image.firstDarkReplaced), dark->missingBytes, true);
    const ImageGeometry geometry = dark->geometry;
    state_.Drop();
    dark.reset();
    return CorrectAndFinish(link, out, flags, geometry, slot);
}

// The calibration is handed over as a callback, so RunCorrectionTail decides at which point of its
// steps it is applied. The serial number is read first because the tail takes it as an argument.
int ImageReader::CorrectAndFinish(SensorLink& link, RawImage& out, AcqFlags flags,
                                  const ImageGeometry& geometry, int slot) {
    const std::uint32_t serial = SerialAfterRead(link, slot);
    const bool adjust = HasFlag(flags, acq_flags::kAdjustFFC);
    RunCorrectionTail(out, flags, geometry.cornerSize, serial, [&](RawImage& image) {
        ApplySensorCalibration(link, image, slot, adjust,
                               folders_.extractor.value_or(known_folders::ProgramFolder()));
    });
    return Finish(kReadImageOk);
}

// ---------------------------------------------------------------- around it

void ImageReader::ShowQuickLook(const PackedTransfer& transfer, ScreenPoint at) {
    const std::vector<std::uint8_t> bytes = QuickLookOf(transfer);
    // The old picture has to go before its rectangle is overwritten, since the stored rectangle is
    // how it is found again.
    RemoveQuickLook();
    const ImageGeometry& g = transfer.geometry;
    state_.quickLook = QuickLookRect(at.x, at.y, g.width, g.height);
    if (quickLook_) quickLook_->Show(*state_.quickLook, bytes, g.width, g.height);
}

void ImageReader::RemoveQuickLook() {
    if (state_.quickLook && quickLook_) quickLook_->Remove(*state_.quickLook);
    state_.quickLook.reset();
}

// Ends a read on success and failure alike, taking the quick-look picture down with it.
int ImageReader::Finish(int result) {
    RemoveQuickLook();
    return result;
}

DiagnosticDump ImageReader::OpenDump(SensorLink& link, AcqFlags flags, int slot) const {
    // Returning here also spares asking the sensor for its name when no dump is wanted.
    if (!HasFlag(flags, acq_flags::kDiagnosticDump)) return {};
    return DiagnosticDump(folders_.dumpRoot.value_or(known_folders::ProgramFolder()),
                          SensorNameText(link, slot));
}

} // namespace orvane
