// The control window of the real program on a real X server: Orvane /simulator runs in
// window mode as its own process; the test finds its window through the X server,
// reads the lamps from the screen's pixels, clicks and drags with the pointer, and
// ends it with a second start's "/close".
#include "support/xdg_world.h"
#include "ui_x/x_server.h"

#include "config/parameters.h"
#include "imaging/skin_region.h"
#include "platform/known_folders.h"
#include "platform/profile.h"
#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "ui/dialogs/dialog_param.h"
#include "ui/skin_store.h"
#include "ui/window_geometry.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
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
        panelColour_ = LayerColour(skin::kControl, kPanelPoint);
    }

    // The panel has been drawn: a window just mapped can still show the X server's
    // black for a moment, which reads as every lamp off.
    bool Painted(const QRect& window) const {
        const QImage shot = GrabScreen(window);
        return Distance(Average(shot, Map(window, kPanelPoint), 1), panelColour_) < 24;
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
        const auto map = [&](QPoint p) { return Map(window, p); };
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
    // A plain place of the panel, between the cross and the lamps.
    static constexpr QPoint kPanelPoint{150, 8};

    static QPoint Map(const QRect& window, QPoint p) {
        return MapPanelRect(QRect(p, QSize(1, 1)), QSize(444, 120), window.width()).topLeft();
    }

    QPoint greenPoint_, rightPoint_;
    QRgb greenLit_ = 0, greenOff_ = 0, panelColour_ = 0;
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
    fs::path Ini() const { return orvane::testing::xdg::SettingsFile(root_.path()); }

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
    ASSERT_TRUE(WaitUntil([&] { return lamps.Painted(*window); }, 10000)) << orvane.Stderr();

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

// Where `control` of the parameters dialog lies in it (dialog coordinates), read from
// the same dialog built here: the same code, language file and style on the same X
// server lay it out as the program does. The dialog is built in a world of its own
// (HOME and XDG folders in a temporary folder), with an image folder on the command
// line, as the program under test has it.
QPoint ParametersControlCentre(int control) {
    testing::TempDir world;
    testing::EnvGuard env;
    env.Set("HOME", (world.path() / "home").c_str());
    env.Set("XDG_DATA_HOME", (world.path() / "data").c_str());
    env.Set("XDG_DOCUMENTS_DIR", (world.path() / "docs").c_str());
    env.Set("XDG_CONFIG_HOME", nullptr);
    fs::create_directories(world.path() / "home");
    known_folders::OverrideProgramPath(OrvaneProgram());
    QPoint centre(-1, -1);
    {
        ParametersScope parameters(0x0409);
        parameters->ImageFolderRequest = (world.path() / "images").string();
        CDialogParam dialog(nullptr, [](int, int) { return std::string(); });
        dialog.setAttribute(Qt::WA_DontShowOnScreen);
        dialog.show();
        if (const QWidget* widget = dialog.Find<QWidget>(control))
            centre = widget->mapTo(&dialog, widget->rect().center());
        dialog.hide();
    }
    known_folders::OverrideProgramPath({});
    return centre;
}

// The parameters dialog of the running program: opened from "p", the luminosity slider
// found where the dialog shows it, taken with the pointer, moved to +100 with End and
// saved with OK, then seen in the next acquisition's descriptor; open again, it is
// cancelled by a second start's "/close", which ends the program.
TEST_F(WindowOnX, TheParametersDialogChangesTheNextAcquisitionAndACloseCancelsIt) {
    const QPoint slider = ParametersControlCentre(CDialogParam::kLuminosity);
    const QPoint ok = ParametersControlCentre(CDialogParam::kOk);
    ASSERT_GE(slider.x(), 0);
    ASSERT_GE(ok.x(), 0);
    WriteSettings("Sensors=1\r\nSensor1ExposureDelay=4000\r\n");
    XProgram orvane(root_.path(), OrvaneProgram(), {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    const auto window = ControlWindow();
    ASSERT_TRUE(window.has_value()) << orvane.Stderr();
    const QRect p = MapPanelRect(RegionFromAlpha(LoadBuiltInSkinLayer(skin::kButtonParams).get()),
                                 QSize(444, 120), window->width());
    // The dialog's X window once it shows, with its place on the screen.
    const auto openDialog = [&]() -> std::optional<std::pair<std::string, QRect>> {
        Click(window->topLeft() + p.center());
        std::optional<std::pair<std::string, QRect>> found;
        WaitUntil(
            [&] {
                std::istringstream ids(Xdotool({"search", "--onlyvisible", "--name", "^Parameters"}));
                std::string id;
                if (ids >> id)
                    if (const auto where = WindowGeometry(id)) found.emplace(id, *where);
                return found.has_value();
            },
            30000);
        return found;
    };

    // The slider is at 0, its handle in its middle: a press there takes it (and the
    // focus) without moving it; End moves it to +100, and OK is pressed with the pointer.
    // (Not with Return: on a loaded machine a key sent to the X server can stay down
    // long enough to repeat, and the repeated Return then presses OK of every dialog
    // opened after it.)
    const auto dialog = openDialog();
    ASSERT_TRUE(dialog.has_value()) << orvane.Stderr();
    Click(dialog->second.topLeft() + slider);
    Xdotool({"key", "--window", dialog->first, "End"});
    Click(dialog->second.topLeft() + ok);
    const bool saved =
        WaitUntil([&] { return profile::ReadString(Ini(), "SENSOR", "AcqLuminosity") == "100"; }, 20000);
    ASSERT_TRUE(saved) << testing::ReadFileBytes(Ini());

    ASSERT_TRUE(WaitUntil([&] { return !Files(Images(), ".NFO").empty(); }, 40000)) << orvane.Stderr();
    const fs::path nfo = Files(Images(), ".NFO").front();
    EXPECT_EQ(profile::ReadString(nfo, "FILTER", "Luminosity"), "100") << nfo;

    // The other display settings are as they were.
    EXPECT_EQ(profile::ReadString(Ini(), "SENSOR", "AcqContrast"), "0");
    EXPECT_EQ(profile::ReadString(Ini(), "SENSOR", "AcqGamma"), "0");

    // Open again, then ended from outside: the dialog is cancelled, the program leaves.
    ASSERT_TRUE(openDialog().has_value()) << orvane.Stderr();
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
