// Renders the real control window in chosen states to PNG files, for the README and
// for looking at the artwork as a user sees it:
//
//   orvane_screenshots --screenshots <folder>
//
// Each state is set on the window's display state (the acquisition cycle does not
// run), the window is painted at its largest size (444 x 120) and grabbed. The balloon
// picture shows the window with the dose balloon of a demo inside-sensor exposure
// under it. Settings and the dose report go to a temporary folder, never the user's.
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "platform/known_folders.h"
#include "ui/balloon.h"
#include "ui/main_window.h"
#include "ui/skin_store.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct State {
    const char* file;
    std::function<void(orvane::COrvaneDlg&)> set;
};

void Lamps(orvane::DisplayState& d, bool green, bool yellow, bool blue, bool red) {
    d.LedGreen = green;
    d.LedYellow = yellow;
    d.LedBlue = blue;
    d.LedRed = red;
}

// A desktop-like ground for pictures that show more than the window.
QImage Desktop(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(58, 84, 110));
    ground.setColorAt(1, QColor(28, 40, 56));
    painter.fillRect(image.rect(), ground);
    return image;
}

bool Save(const QImage& image, const QString& folder, const char* file) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(file));
    if (!image.save(path)) {
        std::cerr << "orvane_screenshots: cannot write " << path.toStdString() << std::endl;
        return false;
    }
    std::cout << path.toStdString() << std::endl;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QString folder;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--screenshots") folder = QString::fromLocal8Bit(argv[i + 1]);
    if (folder.isEmpty()) {
        std::cerr << "usage: orvane_screenshots --screenshots <folder>" << std::endl;
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // A world of its own: settings, documents and the dose report in a temporary folder.
    QTemporaryDir world;
    if (!world.isValid()) return 1;
    const std::string root = world.path().toStdString();
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (root + "/docs").c_str(), 1);
    // The language file and the skin description beside the acquisition program.
    orvane::known_folders::OverrideProgramPath(orvane::known_folders::ProgramFolder() / "Orvane");

    QApplication application(argc, argv);
    QDir().mkpath(folder);
    orvane::ParametersScope parameters;
    orvane::InstalledSkinStore skins;

    orvane::ControlWindowParts parts;
    parts.startCycle = false;
    parts.watchDeviceChanges = false;
    parts.rightButtonHeld = [] { return false; };
    orvane::COrvaneDlg window(parts);
    window.show();
    window.setGeometry(40, 30, 444, 120);

    namespace settings = orvane::settings;
    using orvane::Orientation;
    const std::vector<State> states = {
        {"idle_red.png",
         [](orvane::COrvaneDlg& w) {
             settings::SetAcqWay(Orientation::Up);
             Lamps(w.Display(), false, false, false, true);
         }},
        {"armed_yellow.png",
         [](orvane::COrvaneDlg& w) {
             settings::SetAcqWay(Orientation::Left);
             Lamps(w.Display(), true, true, false, false);
         }},
        {"reading_blue.png",
         [](orvane::COrvaneDlg& w) {
             settings::SetAcqWay(Orientation::Down);
             Lamps(w.Display(), true, false, true, false);
         }},
        {"demo.png",
         [](orvane::COrvaneDlg& w) {
             settings::SetAcqWay(Orientation::Right);
             Lamps(w.Display(), true, true, false, false);
             w.Display().DemoOn = true;
         }},
        {"inside_gauge_dose_bar.png",
         [](orvane::COrvaneDlg& w) {
             settings::SetAcqWay(Orientation::Up);
             settings::SetAXO_K2INSIDE_THRESHOLD(3500);
             orvane::DisplayState& d = w.Display();
             d.DemoOn = false;
             Lamps(d, true, false, false, false);
             d.SensorChoice = 0;
             d.InsideFlags = {true, false};
             d.ExposureLevel = 2000;
             w.Kept() = orvane::KeptDose{200, 128, 1};
         }},
    };
    bool ok = true;
    for (const State& state : states) {
        state.set(window);
        ok = Save(window.grab().toImage(), folder, state.file) && ok;
    }

    // The dose balloon of a demo inside-sensor exposure, under the window.
    settings::SetDemoMode(true);
    settings::SetDemoModeK2Inside(true);
    orvane::DisplayState& d = window.Display();
    d.DemoOn = false;
    d.DemoInsideOn = true;
    d.ExposureLevel = 3501;
    d.InfoPending = true;
    Lamps(d, true, false, false, false);
    orvane::CBalloonMsgWnd* balloon = window.RaiseDoseBalloon();
    if (balloon == nullptr) {
        std::cerr << "orvane_screenshots: no balloon was raised" << std::endl;
        return 1;
    }
    QImage scene = Desktop(QSize(540, 340));
    {
        QPainter painter(&scene);
        painter.drawImage(window.pos() - QPoint(20, 10), window.grab().toImage());
        painter.drawImage(balloon->pos() - QPoint(20, 10), balloon->grab().toImage());
    }
    ok = Save(scene, folder, "balloon.png") && ok;
    return ok ? 0 : 1;
}
