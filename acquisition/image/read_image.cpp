#include "image/read_image.h"

#include "image/calibration_fetch.h"
#include "image/correction_chain.h"
#include "image/correction_steps.h"
#include "image/pixel_unpack.h"
#include "image/quick_look.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "platform/temp_name.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/link_clock.h"
#include "sensor/sensor_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTransferTimeoutMs = 20000;
constexpr int kDarkSlotCount = 4;
constexpr int kContaminationChecks = 5;
constexpr std::uint8_t kContaminationLevel = 111;

// One transfer buffer: header and palette, the packed data at 1064, then the trailer
// (photodiode sample count and samples).
struct Transfer {
    ImageGeometry geometry;
    std::vector<std::uint8_t> bytes;
    int missingBytes = 0;

    explicit Transfer(const ImageGeometry& g)
        : geometry(g), bytes(g.PackedBytes() + raw_layout::kSpareBytes, 0) {
        WriteRawHeaderAndPalette(bytes, g.width, g.height);
    }
    std::span<std::uint8_t> Packed() {
        return {bytes.data() + raw_layout::kPixelOffset, geometry.PackedBytes()};
    }
    std::uint8_t* Trailer() { return bytes.data() + raw_layout::kPixelOffset + geometry.PackedBytes(); }
    void SetField(std::size_t offset, std::uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
    std::uint32_t Field(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
};

struct TransferState {
    std::unique_ptr<Transfer> pending;
    std::array<std::unique_ptr<Transfer>, kDarkSlotCount> darkSlots;
    int darkRetries = 0;
    std::uint16_t integrationTime = 100;
    std::optional<ScreenRect> quickLook;
    std::optional<fs::path> dumpRoot;

    void Drop() {
        pending.reset();
        for (auto& d : darkSlots) d.reset();
    }
    int StoredDarks() const {
        return int(
            std::count_if(darkSlots.begin(), darkSlots.end(), [](const auto& d) { return d != nullptr; }));
    }
};

TransferState& State() {
    static TransferState state;
    return state;
}

ResultCode Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                   std::span<std::uint8_t> reply, int slot) {
    std::uint16_t status = 0;
    return KAVRO_II_Params(code, value, parameter, reply, status, slot);
}

ResultCode Command(std::uint8_t code, std::uint32_t parameter, int slot) {
    return Command(code, 0, parameter, {}, slot);
}

std::uint32_t Be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void LogMonitoring(int slot, int phase) {
    std::array<std::uint16_t, 4> values{};
    if (ReadMonitoringValues(slot, values) == 0) WriteMonitoringLine(phase, values);
}

void RemoveQuickLook() {
    TransferState& s = State();
    if (s.quickLook) GetQuickLookPreview().Remove(*s.quickLook);
    s.quickLook.reset();
}

// Arms the sensor and starts a dark image with the last integration time: the 0x03 loop
// runs for up to 5000 ms from before the ready wait. Returns whether 0x89 was accepted.
bool StartDark(int slot) {
    TransferState& s = State();
    const std::uint32_t start = LinkTickCount();
    if (WaitStatus(0x48, 3000, slot) != 0) return false;
    do {
        if (Command(0x03, 0, slot) == 0 && WaitStatus(0x44, 5000, slot) == 0 &&
            Command(0x89, s.integrationTime, slot) == 0)
            return true;
    } while (LinkTickCount() - start <= 5000);
    return false;
}

// Arms for a retake or a further dark: 0x03 for up to 5000 ms when the sensor became
// ready, else one more 0x03. Returns whether 0x03 was accepted.
bool ArmForRetake(int slot) {
    const std::uint32_t start = LinkTickCount();
    if (WaitStatus(0x48, 3000, slot) == 0) {
        do {
            if (Command(0x03, 0, slot) == 0) return true;
        } while (LinkTickCount() - start <= 5000);
        return false;
    }
    return Command(0x03, 0, slot) == 0;
}

std::vector<std::uint16_t> Unpack(Transfer& t, int missing, LostByteReplacement mode, long* firstReplaced) {
    std::vector<std::uint16_t> pixels(t.geometry.PixelCount());
    PackedReader reader(t.Packed(), pixels.size(), missing, mode);
    reader.ReadAll(pixels.data());
    if (firstReplaced) *firstReplaced = reader.FirstReplaced();
    return pixels;
}

// The diagnostic dump: files with the given prefixes in "<root>/<serial text>".
class Dump {
public:
    Dump(bool on, int slot) {
        if (!on) return;
        std::string text;
        ReadSensorInfo(slot, text);
        const std::string_view field = InfoField0(text);
        const std::string name = IsUsableSensorName(field) ? std::string(field) : std::string(1, '0');
        folder_ = (State().dumpRoot ? *State().dumpRoot : known_folders::ProgramFolder()) / name;
        std::error_code ec;
        fs::create_directories(folder_, ec);
        on_ = true;
    }
    bool On() const { return on_; }
    std::optional<fs::path> Write(std::string_view prefix, const void* data, std::size_t size) {
        if (!on_) return std::nullopt;
        auto path = temp_name::CreateTempFile(folder_, prefix);
        if (!path) return std::nullopt;
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out) return std::nullopt;
        return path;
    }

private:
    bool on_ = false;
    fs::path folder_;
};

std::vector<std::uint8_t> Interleave(const std::vector<std::uint16_t>& pixels) {
    // 8 bytes per group of four: the pixels as unpacked, little-endian.
    std::vector<std::uint8_t> out(pixels.size() * 2);
    std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

RawImage MakeOutput(Transfer& source) {
    RawImage out = RawImage::Allocate(source.geometry.width, source.geometry.height);
    std::memcpy(out.Bytes(), source.bytes.data(), raw_layout::kPixelOffset);
    std::memcpy(out.Trailer(), source.Trailer(), raw_layout::kTrailerBytes);
    return out;
}

int Finish(int result) {
    RemoveQuickLook();
    return result;
}

// The common tail of both paths: the serial number, the ready wait (its result is not
// used), then the row drop, calibration, corner fill, filters and orientation.
int CorrectAndFinish(RawImage& out, AcqFlags flags, const ImageGeometry& g, int slot) {
    std::uint32_t serial = 0;
    ReadSerialNumber(slot, serial);
    WaitStatus(0x48, 3000, slot);
    const bool adjust = HasFlag(flags, acq_flags::kAdjustFFC);
    RunCorrectionTail(out, flags, g.cornerSize, serial,
                      [&](RawImage& image) { ApplySensorCalibration(image, slot, adjust); });
    return Finish(kReadImageOk);
}

int DarkRead(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
             std::unique_ptr<Transfer> dark, RawImage& out);

} // namespace

bool HasPendingImage() {
    return State().pending != nullptr;
}
int StoredDarkCount() {
    return State().StoredDarks();
}
void DropPendingImage() {
    State().Drop();
}
void SetDiagnosticDumpRoot(std::optional<fs::path> folder) {
    State().dumpRoot = std::move(folder);
}

int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
              RawImage& out) {
    TransferState& s = State();
    // A new exposure's X-ray read never consumes what an abandoned read left.
    if (HasFlag(flags, acq_flags::kSubstractDark)) s.Drop();
    const bool darkRead = s.pending != nullptr;
    const ImageGeometry g = GeometryOfSlot(slot);

    TraceF("\r\nReadImage T%d %X", slot + 1, flags);
    auto t = std::make_unique<Transfer>(g);
    std::size_t received = 0;
    if (!ReadBulkImage(slot, t->Packed(), kTransferTimeoutMs, received)) {
        if (darkRead) s.Drop();
        return Finish(kReadImageTransferFailed);
    }
    t->missingBytes = static_cast<int>(g.PackedBytes() - std::min(received, g.PackedBytes()));

    if (preview) {
        const auto pixels = Unpack(*t, t->missingBytes, LostByteReplacement::PreviousPixel, nullptr);
        const auto bytes = QuickLookBytes(pixels);
        RemoveQuickLook();
        s.quickLook = QuickLookRect(preview->x, preview->y, g.width, g.height);
        GetQuickLookPreview().Show(*s.quickLook, bytes, g.width, g.height);
    }

    if (darkRead) return DarkRead(flags, preview, energy, slot, std::move(t), out);

    // The values of the exposure.
    std::uint8_t reply[8] = {};
    std::uint16_t integration = 0;
    if (Command(0x82, 2, 0, std::span(reply, 2), slot) == 0) integration = std::uint16_t(Be(reply, 2));
    if (integration >= 1000) integration = 100;
    s.integrationTime = integration;
    t->SetField(raw_layout::kColoursImportant, integration);
    std::memset(reply, 0, sizeof reply);
    std::uint32_t energyValue = 0;
    if (Command(0x8E, 4, 0, std::span(reply, 4), slot) == 0) energyValue = Be(reply, 4);
    t->SetField(raw_layout::kImageSize, energyValue);
    if (energy) *energy = static_cast<std::int32_t>(energyValue);
    std::memset(reply, 0, sizeof reply);
    if (Command(0x90, 2, 0, std::span(reply, 2), slot) == 0) {
        const auto count = static_cast<std::uint16_t>(Be(reply, 2));
        std::memcpy(t->Trailer(), &count, 2);
    }
    Command(0x91, 1024, 0, std::span(t->Trailer() + 2, 1024), slot);
    LogMonitoring(slot, 10);

    if (HasFlag(flags, acq_flags::kSubstractDark)) {
        s.pending = std::move(t);
        s.darkRetries = 0;
        if (StartDark(slot)) return kReadImageDarkStarted;
        Command(0x02, 0, slot);
        t = std::move(s.pending);
    }

    // The image without dark.
    Dump dump(HasFlag(flags, acq_flags::kDiagnosticDump), slot);
    if (dump.On() && !dump.Write("BMG", t->Packed().data(), t->Packed().size()))
        GetNotifier().Show("ERROR", "Could not open BMG file", NotifyIcon::Error);
    out = MakeOutput(*t);
    long first = -1;
    const auto pixels = Unpack(*t, t->missingBytes, LostByteReplacement::PreviousGroupLast, &first);
    if (t->missingBytes > 0) WriteFixupLine(int(first), t->missingBytes, false);
    InvertImage(pixels, out.PixelSpan());
    t.reset();

    return CorrectAndFinish(out, flags, g, slot);
}

namespace {

int DarkRead(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
             std::unique_ptr<Transfer> dark, RawImage& out) {
    TransferState& s = State();
    const ImageGeometry g = dark->geometry;

    // X-rays during the dark: retake it (up to five looks), or give up subtracting.
    std::uint8_t reply[2] = {};
    if (Command(0x90, 2, 0, reply, slot) == 0) {
        const std::uint32_t n = std::min<std::uint32_t>(Be(reply, 2), 1024);
        if (n > 0) {
            std::vector<std::uint8_t> samples(1024, 0);
            Command(0x91, 1024, 0, samples, slot);
            const int before = s.darkRetries++;
            bool contaminated = false;
            if (before < kContaminationChecks)
                for (std::uint32_t i = 2; i < n; ++i)
                    contaminated = contaminated || samples[i] >= kContaminationLevel;
            if (contaminated) {
                std::string line = "\r\nPhd during Dark ( ";
                for (std::uint32_t i = 0; i < n; ++i) line += FormatText("%.2X", samples[i]);
                line += ")";
                Trace(line);
                FlushTrace();
                if (ArmForRetake(slot)) {
                    dark.reset();
                    if (WaitStatus(0x44, 5000, slot) != 0 || Command(0x89, s.integrationTime, slot) != 0) {
                        s.Drop();
                        return Finish(kReadImageDarkNotStarted);
                    }
                    return ReadImage(flags, preview, energy, slot, out);
                }
                std::fill(dark->Packed().begin(), dark->Packed().end(), std::uint8_t{0});
            }
        }
    }

    // Five darks: keep this one and take the next.
    if (HasFlag(flags, acq_flags::kSubstract5Dark)) {
        for (auto& slotEntry : s.darkSlots) {
            if (slotEntry) continue;
            slotEntry = std::move(dark);
            if (!ArmForRetake(slot) || WaitStatus(0x44, 5000, slot) != 0 ||
                Command(0x89, s.integrationTime, slot) != 0) {
                s.Drop();
                return Finish(kReadImageDarkNotStarted);
            }
            return ReadImage(flags, preview, energy, slot, out);
        }
    }

    LogMonitoring(slot, 11);
    Transfer& xray = *s.pending;
    out = MakeOutput(xray);
    long firstDark = -1;
    auto darkPixels = Unpack(*dark, dark->missingBytes, LostByteReplacement::Zero, &firstDark);
    if (s.StoredDarks() == kDarkSlotCount) {
        std::vector<std::uint16_t> stored[kDarkSlotCount];
        for (int i = 0; i < kDarkSlotCount; ++i)
            stored[i] = Unpack(*s.darkSlots[std::size_t(i)], 0, LostByteReplacement::Zero, nullptr);
        MedianOfFiveDarks(darkPixels, stored[0], stored[1], stored[2], stored[3]);
    }
    const auto xrayPixels = Unpack(xray, xray.missingBytes, LostByteReplacement::PreviousGroupLast, nullptr);
    SubtractDark(xrayPixels, darkPixels, out.PixelSpan(), HasFlag(flags, acq_flags::kGetOnlyBlack));

    Dump dump(HasFlag(flags, acq_flags::kDiagnosticDump), slot);
    if (dump.On()) {
        const auto raw = dump.Write("RAW", out.Pixels(), out.PixelCount() * 2);
        const auto img = dump.Write("IMG", Interleave(xrayPixels).data(), xrayPixels.size() * 2);
        const auto blk = dump.Write("BLK", Interleave(darkPixels).data(), darkPixels.size() * 2);
        auto name = [](const std::optional<fs::path>& p) { return p ? p->string() : std::string(); };
        const std::string summary = "[File]\r\nRaw=" + name(raw) + "\r\nImage=" + name(img) +
                                    "\r\nBlack=" + name(blk) +
                                    "\r\nExpo=" + std::to_string(xray.Field(raw_layout::kColoursImportant)) +
                                    "\r\nNrj=" + std::to_string(xray.Field(raw_layout::kImageSize)) + "\r\n";
        dump.Write("RSM", summary.data(), summary.size());
    }
    if (dark->missingBytes > 0) WriteFixupLine(int(firstDark), dark->missingBytes, true);
    s.Drop();
    dark.reset();

    return CorrectAndFinish(out, flags, g, slot);
}

} // namespace

} // namespace orvane
