// The control window of the real program on a real X server: Orvane /simulator runs in
// window mode as its own process; the test finds its window through the X server,
// reads the lamps from the screen's pixels, clicks and drags with the pointer, and
// ends it with a second start's "/close".
#include "ui_x/x_server.h"

#include "imaging/skin_region.h"
#include "platform/profile.h"
#include "support/file_bytes.h"
#include "ui/skin_store.h"
#include "ui/window_geometry.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvane::xtest {
namespace {

namespace fs = std::filesystem;

fs::path OrvaneProgram() {
    return fs::path(ORVANE_BIN_DIR) / "Orvane";
}

// The average colour of `image` in a square of `radius` around `p`.
QRgb Average(const QImage& image, QPoint p, int radius) {
    long long r = 0, g = 0, b = 0, n = 0;
    for (int y = p.y() - radius; y <= p.y() + radius; ++y)
        for (int x = p.x() - radius; x <= p.x() + radius; ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QRgb c = image.pixel(x, y);
            r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
        }
    if (n == 0) return 0;
    return qRgb(int(r / n), int(g / n), int(b / n));
}

int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

QRgb LayerColour(const char* name, QPoint p) {
    return Average(LoadBuiltInSkinLayer(name)->Image().convertToFormat(QImage::Format_RGB32), p, 2);
}

enum class Right { Off, Yellow, Blue, Red };

const char* Name(Right r) {
    switch (r) {
    case Right::Off:
        return "off";
    case Right::Yellow:
        return "yellow";
    case Right::Blue:
        return "blue";
    case Right::Red:
        return "red";
    }
    return "?";
}

// Reads the lamps of a window from the screen. The yellow, blue and red lamps share
// their place (the later drawn covers the earlier); the green one has its own.
class LampReader {
public:
    LampReader() {
        const QRect green = RegionFromAlpha(LoadBuiltInSkinLayer(skin::kLedGreen).get());
        const QRect right = RegionFromAlpha(LoadBuiltInSkinLayer(skin::kLedRed).get());
        // Off the highlight in the lamps' middle, where their colour is plain.
        greenPoint_ = QPoint(green.x() + green.width() / 5, green.center().y());
        rightPoint_ = QPoint(right.x() + right.width() / 5, right.center().y());
        greenLit_ = LayerColour(skin::kLedGreen, greenPoint_);
        greenOff_ = LayerColour(skin::kControl, greenPoint_);
        right_[0] = LayerColour(skin::kControl, rightPoint_);
        right_[1] = LayerColour(skin::kLedYellow, rightPoint_);
        right_[2] = LayerColour(skin::kLedBlue, rightPoint_);
        right_[3] = LayerColour(skin::kLedRed, rightPoint_);
    }

    // The four colours are told apart easily.
    int SmallestDifference() const {
        int smallest = Distance(greenLit_, greenOff_);
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) smallest = std::min(smallest, Distance(right_[i], right_[j]));
        return smallest;
    }

    struct Lamps {
        bool green = false;
        Right right = Right::Off;
        bool operator==(const Lamps&) const = default;
    };

    Lamps Read(const QRect& window) const {
        const QImage shot = GrabScreen(window);
        const auto map = [&](QPoint p) {
            return MapPanelRect(QRect(p, QSize(1, 1)), QSize(444, 120), window.width()).topLeft();
        };
        Lamps lamps;
        const QRgb g = Average(shot, map(greenPoint_), 1);
        lamps.green = Distance(g, greenLit_) < Distance(g, greenOff_);
        const QRgb r = Average(shot, map(rightPoint_), 1);
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (Distance(r, right_[i]) < Distance(r, right_[best])) best = i;
        lamps.right = static_cast<Right>(best);
        return lamps;
    }

private:
    QPoint greenPoint_, rightPoint_;
    QRgb greenLit_ = 0, greenOff_ = 0;
    QRgb right_[4] = {};
};

std::vector<fs::path> Files(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Display().empty()) << "no X server"; }

    fs::path Images() const { return root_.path() / "images"; }
    fs::path Ini() const { return root_.path() / "data" / "Orvane" / "Orvane.INI"; }

    void WriteSettings(const std::string& simulator) const {
        fs::create_directories(Ini().parent_path());
        testing::WriteFileBytes(Ini(), "[SIMULATOR]\r\n" + simulator);
    }

    // The control window of the running program, found through the X server.
    std::optional<QRect> ControlWindow() const {
        std::optional<QRect> found;
        WaitUntil(
            [&] {
                for (const QRect& w : VisibleWindows("Orvane"))
                    if (w.width() >= 222 && std::abs(w.height() - w.width() * 120 / 444) <= 1) found = w;
                return found.has_value();
            },
            20000);
        return found;
    }

    void Click(QPoint at) const {
        Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
        Xdotool({"click", "1"});
    }

    std::string AcqWay() const { return profile::ReadString(Ini(), "SENSOR", "AcqWay").value_or(""); }

    // A second start with "/close": the running one leaves in an orderly way.
    std::optional<int> CloseRunning(XProgram& running) const {
        for (int attempt = 0; attempt < 50; ++attempt) {
            XProgram closer(root_.path(), OrvaneProgram(), {"/close"});
            EXPECT_EQ(closer.WaitForExit(20000), std::optional<int>(0)) << closer.Stderr();
            if (const auto code = running.WaitForExit(2000)) return code;
        }
        return running.WaitForExit(90000);
    }

    testing::TempDir root_;
};

TEST_F(WindowOnX, LampsFollowTheCycleAndTheExposureIsPublished) {
    const LampReader lamps;
    ASSERT_GT(lamps.SmallestDifference(), 60);
    WriteSettings("Sensors=1\r\nSensor1ExposureDelay=2500\r\n");
    XProgram orvane(root_.path(), OrvaneProgram(), {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    const auto window = ControlWindow();
    ASSERT_TRUE(window.has_value()) << orvane.Stderr();
    // The default place: half the panel's size, centred at the top of the screen.
    EXPECT_EQ(*window, QRect((1280 - 222) / 2, 0, 222, 60));

    // Watch the lamps until an acquisition has been published.
    std::vector<LampReader::Lamps> seen;
    const bool published = WaitUntil(
        [&] {
            const LampReader::Lamps now = lamps.Read(*window);
            if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
            return !Files(Images(), ".NFO").empty();
        },
        40000);
    std::string sequence;
    for (const auto& s : seen) sequence += std::string(s.green ? "green+" : "") + Name(s.right) + " ";
    RecordProperty("lamps", sequence);
    ASSERT_TRUE(published) << sequence << orvane.Stderr();
    const auto firstYellow = std::find_if(seen.begin(), seen.end(),
                                          [](const auto& s) { return s.green && s.right == Right::Yellow; });
    ASSERT_NE(firstYellow, seen.end()) << sequence;
    const auto blue =
        std::find_if(firstYellow, seen.end(), [](const auto& s) { return s.right == Right::Blue; });
    EXPECT_NE(blue, seen.end()) << sequence;
    EXPECT_EQ(seen.front().right, Right::Red) << sequence;

    // The descriptor names its bitmap, which is there.
    const fs::path nfo = Files(Images(), ".NFO").front();
    fs::path bitmap = nfo;
    bitmap.replace_extension(".bmp");
    EXPECT_TRUE(fs::exists(bitmap)) << nfo;
    EXPECT_EQ(testing::ReadFileBytes(bitmap).substr(0, 2), "BM");

    ASSERT_EQ(CloseRunning(orvane), std::optional<int>(0)) << orvane.Stderr();
}

TEST_F(WindowOnX, AClickOnAnArmWritesTheOrientationAndADragMovesTheWindow) {
    WriteSettings("Sensors=1\r\nSensor1ExposureDelay=-1\r\n");
    XProgram orvane(root_.path(), OrvaneProgram(), {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    const auto window = ControlWindow();
    ASSERT_TRUE(window.has_value()) << orvane.Stderr();
    const struct {
        const char* arm;
        const char* acqWay;
    } arms[] = {{skin::kSensorLeft, "1"},
                {skin::kSensorDown, "2"},
                {skin::kSensorRight, "3"},
                {skin::kSensorUp, "0"}};
    for (const auto& a : arms) {
        SCOPED_TRACE(a.arm);
        const QRect box = MapPanelRect(RegionFromAlpha(LoadBuiltInSkinLayer(a.arm).get()), QSize(444, 120),
                                       window->width());
        Click(window->topLeft() + box.center());
        EXPECT_TRUE(WaitUntil([&] { return AcqWay() == a.acqWay; }, 5000)) << AcqWay();
    }

    // Dragged by the panel between the cross and the lamps.
    const QPoint grip = window->topLeft() + QPoint(window->width() * 150 / 444, window->height() * 8 / 120);
    Xdotool({"mousemove", std::to_string(grip.x()), std::to_string(grip.y())});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        Xdotool({"mousemove", std::to_string(grip.x() + 25 * step), std::to_string(grip.y() + 50 * step)});
    Xdotool({"mouseup", "1"});
    const QRect moved = window->translated(100, 200);
    std::optional<QRect> now;
    EXPECT_TRUE(WaitUntil(
        [&] {
            now = ControlWindow();
            return now && *now == moved;
        },
        5000))
        << (now ? std::to_string(now->x()) + "," + std::to_string(now->y()) : std::string("gone"));

    ASSERT_EQ(CloseRunning(orvane), std::optional<int>(0)) << orvane.Stderr();
    // The place it was left at is stored for the next start.
    EXPECT_EQ(profile::ReadString(Ini(), "WPlacement-CONTROL", "length"), "44");
    EXPECT_EQ(profile::ReadString(Ini(), "WPlacement-CONTROL", "rcNormalPosition.left"),
              std::to_string(moved.x()));
}

TEST_F(WindowOnX, ACloseWhileAcquiringLosesNothing) {
    WriteSettings("Sensors=1\r\nSensor1ExposureDelay=300\r\n");
    XProgram orvane(root_.path(), OrvaneProgram(), {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    ASSERT_TRUE(ControlWindow().has_value()) << orvane.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return Files(Images(), ".NFO").size() >= 2; }, 60000)) << orvane.Stderr();
    ASSERT_EQ(CloseRunning(orvane), std::optional<int>(0)) << orvane.Stderr();
    EXPECT_TRUE(VisibleWindows("Orvane").empty());
    // Every acquisition that was begun is published whole: nothing half-written stays.
    const auto nfos = Files(Images(), ".NFO");
    EXPECT_GE(nfos.size(), 2u);
    for (const fs::path& nfo : nfos) {
        fs::path bitmap = nfo;
        EXPECT_TRUE(fs::exists(bitmap.replace_extension(".bmp"))) << nfo;
    }
    EXPECT_TRUE(Files(Images(), ".NFOT").empty());
    EXPECT_TRUE(Files(Images(), ".TMP").empty());
    // (LASTACQ* are the files of the last acquisition, kept by design.)
    for (const fs::path& bitmap : Files(Images(), ".bmp")) {
        if (bitmap.filename().string().rfind("LASTACQ", 0) == 0) continue;
        fs::path nfo = bitmap;
        EXPECT_TRUE(fs::exists(nfo.replace_extension(".NFO"))) << bitmap;
    }
}

// The parameters dialog of the running program: opened from "p", a display setting
// changed with the keyboard and saved, then seen in the next acquisition's descriptor;
// open again, it is cancelled by a second start's "/close", which ends the program.
TEST_F(WindowOnX, TheParametersDialogChangesTheNextAcquisitionAndACloseCancelsIt) {
    WriteSettings("Sensors=1\r\nSensor1ExposureDelay=4000\r\n");
    XProgram orvane(root_.path(), OrvaneProgram(), {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    const auto window = ControlWindow();
    ASSERT_TRUE(window.has_value()) << orvane.Stderr();
    const QRect p = MapPanelRect(RegionFromAlpha(LoadBuiltInSkinLayer(skin::kButtonParams).get()),
                                 QSize(444, 120), window->width());
    const auto openDialog = [&](int settleMs) {
        Click(window->topLeft() + p.center());
        std::string id;
        WaitUntil(
            [&] {
                id = Xdotool({"search", "--onlyvisible", "--name", "^Parameters"});
                return !id.empty();
            },
            10000);
        // Shown is not yet ready for keys: the sensor box fills in within its first second
        // (which changes the focus chain) and the dialog takes the focus.
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return id.substr(0, id.find('\n'));
    };
    // Four steps along the focus chain lead to the luminosity slider; End moves it to
    // +100 and Enter presses OK. A machine too busy to fill the dialog in time gets
    // another, longer try.
    bool saved = false;
    for (int attempt = 1; attempt <= 3 && !saved; ++attempt) {
        const std::string dialog = openDialog(1500 * attempt);
        ASSERT_FALSE(dialog.empty()) << orvane.Stderr();
        for (int i = 0; i < 4; ++i) Xdotool({"key", "--window", dialog, "Tab"});
        Xdotool({"key", "--window", dialog, "End"});
        Xdotool({"key", "--window", dialog, "Return"});
        saved =
            WaitUntil([&] { return profile::ReadString(Ini(), "SENSOR", "AcqLuminosity") == "100"; }, 3000);
    }
    ASSERT_TRUE(saved) << testing::ReadFileBytes(Ini());

    ASSERT_TRUE(WaitUntil([&] { return !Files(Images(), ".NFO").empty(); }, 40000)) << orvane.Stderr();
    const fs::path nfo = Files(Images(), ".NFO").front();
    EXPECT_EQ(profile::ReadString(nfo, "FILTER", "Luminosity"), "100") << nfo;

    // Open again, then ended from outside: the dialog is cancelled, the program leaves.
    ASSERT_FALSE(openDialog(1500).empty());
    ASSERT_EQ(CloseRunning(orvane), std::optional<int>(0)) << orvane.Stderr();
    EXPECT_TRUE(Xdotool({"search", "--onlyvisible", "--name", "^Parameters"}).empty());
    EXPECT_TRUE(Files(Images(), ".NFOT").empty());
    EXPECT_TRUE(Files(Images(), ".TMP").empty());
    for (const fs::path& published : Files(Images(), ".NFO")) {
        fs::path bitmap = published;
        EXPECT_TRUE(fs::exists(bitmap.replace_extension(".bmp"))) << published;
    }
}

} // namespace
} // namespace orvane::xtest
