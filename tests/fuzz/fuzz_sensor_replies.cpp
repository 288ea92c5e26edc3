// Fuzzes what the link makes of a misbehaving or hostile sensor: the input is a list of
// operations of the link, each answered by the fake device of fake_usb.h with the bytes
// that follow. The status report, the information text and serial number, the counters
// and exposure values, the dose record, the monitoring values, the calibration archive
// blocks and the image transfer are all read from it; none may crash, overrun a buffer,
// hang, or give values outside what the link promises.
#include "fake_usb.h"
#include "image/calibration_fetch.h"
#include "image/image_exchange.h"
#include "image/raw_image.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"

#include <cstdlib>
#include <filesystem>

using namespace orvane;
using namespace orvane::fuzz;
namespace fs = std::filesystem;

namespace {

class SilentNotifier final : public Notifier {
public:
    NotifyAnswer Show(const std::string&, const std::string&, NotifyIcon, bool,
                      NotifyAnswer answer) override {
        return answer;
    }
};

FakeLinkClock g_clock;
FakeBus g_bus;
SilentNotifier g_notifier;
// An extractor folder without UnRAR: the archive is downloaded but never unpacked.
fs::path g_noExtractor;

void CheckInfoText(const std::string& text) {
    Check(text.size() <= kMaxDataStageBytes);
    Check(text.find('\0') == std::string::npos);
}

void RunOperation(SensorLink& link, std::uint8_t op, ByteSource& args, int slot) {
    switch (op % 16) {
    case 0: {
        std::string text;
        ReadSensorInfo(link, slot, text);
        CheckInfoText(text);
        Check(InfoField0(text).find(';') == std::string_view::npos);
        break;
    }
    case 1: {
        std::uint32_t serial = 0;
        if (!ReadSerialNumber(link, slot, serial)) Check(serial == 0);
        break;
    }
    case 2: {
        std::uint8_t acq = 0, flags = 0, aux = 0;
        if (GetStatus(link, slot, acq, flags, aux) != result::Ok) Check(acq == 0 && flags == 0 && aux == 0);
        break;
    }
    case 3: {
        std::uint8_t acq = 0, flags = 0, aux = 0;
        PhotodiodeBytes samples{};
        GetOscilloscope(link, slot, acq, flags, aux, samples);
        break;
    }
    case 4:
        WaitStatus(link, args.Byte(), args.Word(), slot);
        break;
    case 5: {
        InsideRecord record;
        if (!ReadInsideData(link, slot, record)) Check(record.kV == 0 && record.mA == 0 && record.DAP == 0);
        break;
    }
    case 6: {
        std::array<std::uint16_t, 4> values{1, 1, 1, 1};
        if (ReadMonitoringValues(link, slot, values) != result::Ok)
            Check(values == (std::array<std::uint16_t, 4>{}));
        break;
    }
    case 7: {
        std::uint16_t length = 1;
        if (ReadInfoLength(link, slot, length) != result::Ok) Check(length == 0);
        break;
    }
    case 8: {
        const fs::path archive = PrivateFolder() / "archive.rar";
        if (DownloadCalibrationArchive(link, slot, args.Word(), archive)) {
            std::error_code ec;
            Check(fs::file_size(archive, ec) <= 256u * 1024 * 1024 && !ec);
        }
        Check(!fs::exists(archive.string() + ".part"));
        break;
    }
    case 9: {
        const ImageGeometry geometry{1 + args.Byte() % 32, 1 + args.Byte() % 32, 0};
        if (auto transfer = ReceivePackedImage(link, slot, geometry)) {
            Check(transfer->missingBytes >= 0 &&
                  std::size_t(transfer->missingBytes) <= geometry.PackedBytes());
            const ExposureValues values = ReadExposureValues(link, slot, *transfer);
            Check(values.integrationTime < 1000);
            Check(transfer->Field(raw_layout::kColoursImportant) == values.integrationTime);
        }
        Check(ReadDarkSamples(link, slot).size() <= std::size_t(reply_bytes::Samples));
        break;
    }
    case 10: {
        SerialAfterRead(link, slot);
        const std::string name = SensorNameText(link, slot);
        CheckInfoText(name);
        break;
    }
    case 11:
        XferDarkImgTest(link, slot);
        break;
    case 12:
        switch (args.Byte() % 4) {
        case 0:
            link.EnsureOpen(slot);
            break;
        case 1:
            link.CloseIfInvalid(slot);
            break;
        case 2:
            link.Reconnect_KAVRO_II(slot);
            break;
        default:
            Check(link.GetKAVROCount() == 2);
        }
        break;
    case 13: {
        std::vector<std::uint8_t> reply(args.Byte() * 4u);
        std::uint16_t status = 0;
        KAVRO_II_Params(link, args.Byte(), static_cast<std::int16_t>(args.Word()), 0, reply, status, slot);
        break;
    }
    case 14: {
        RawImage image = RawImage::Allocate(8, 8);
        ApplySensorCalibration(link, image, slot, (args.Byte() & 1) != 0, g_noExtractor);
        break;
    }
    default:
        switch (args.Byte() % 3) {
        case 0:
            StartDarkImage(link, slot, args.Word());
            break;
        case 1:
            ArmForNextDark(link, slot);
            break;
        default:
            TakeDarkWhenArmed(link, slot, args.Word());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path home = PrivateFolder();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::create_directories(home / "data");
    g_noExtractor = home / "no-extractor";
    fs::create_directories(g_noExtractor);
    SetNotifier(&g_notifier);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first bytes name the operations and their arguments; the rest is the device's script.
    const std::size_t ops = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    ByteSource plan(data + 1, ops);
    Wire wire(data + 1 + ops, size - 1 - ops, g_clock);
    g_bus.wire = &wire;
    // Each input on a link of its own, over the fake device's bus.
    SensorLink link(g_clock);
    link.SetBus(&g_bus);
    GetCallTrace().SetLogInfo((data[0] & 0x80) != 0);
    while (!plan.Empty()) {
        const std::uint8_t op = plan.Byte();
        // Arguments come from the script too: a device cannot tell them apart.
        RunOperation(link, op >> 1, wire.script, (op & 1) ? T2 : T1);
    }
    link.ForceCloseDevice(T1);
    link.ForceCloseDevice(T2);
    g_bus.wire = nullptr;
    std::error_code ec;
    fs::remove_all(HardwareLogFolder(), ec);
    fs::create_directories(HardwareLogFolder(), ec);
    fs::remove(PrivateFolder() / "archive.rar", ec);
    return 0;
}
