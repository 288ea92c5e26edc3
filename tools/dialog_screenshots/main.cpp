// dialog_screenshots <output folder> [language file]
//
// Opens the parameters dialog (reduced and full status view), the technical settings
// dialog (narrow and widened) and the sensor choice dialog on the offscreen platform,
// in every language of the shipped file (English 409, French 40C, German 407, Spanish 40A,
// Italian 410, Portuguese 416), and saves each as <name>_<language>.png. The
// settings live in a temporary HOME, so the user's own settings are never touched. The
// language file defaults to Orvane.TXT beside this program.
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "platform/known_folders.h"
#include "ui/dialogs/dialog_param.h"
#include "ui/dialogs/dialog_technical_setup.h"
#include "ui/dialogs/dlg_sensor_choice.h"
#include "ui/dialogs/status_panel.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace orvane;

// An inside sensor in T1, answering as the control window does.
std::string SampleSensor(int item, int sizeSlot) {
    if (sizeSlot != 1) return item == sensor_query::kInUse ? "0" : "";
    switch (item) {
    case sensor_query::kSerial:
        return "200417";
    case sensor_query::kHardwareRevision:
        return "KAVRO2 T1 rev. C";
    case sensor_query::kSoftwareRevision:
        return "FW 2.10.03";
    case sensor_query::kExposureCount:
        return "1234";
    case sensor_query::kStatus:
        return "\n\n\n\n\n3C-41-5A\n3290-5020-4950-3310";
    case sensor_query::kInUse:
        return "1";
    default:
        return {};
    }
}

bool Save(QWidget& widget, const QString& folder, const QString& name, const QString& language) {
    widget.show();
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(name + "_" + language + ".png");
    const bool saved = widget.grab().save(file, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toLocal8Bit().constData());
    return saved;
}

void DoubleClick(QWidget* widget) {
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonDblClick, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_screenshots <output folder> [language file]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toLocal8Bit());

    QApplication app(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);

    // Folders and texts as the acquisition program beside this tool finds them.
    const std::filesystem::path folder = known_folders::ProgramFolder();
    known_folders::OverrideProgramPath(folder / "Orvane");
    ParametersScope parameters;
    CMAParameters& record = parameters.Record();
    record.LanguageFilePath = argc > 2 ? std::string(argv[2]) : (folder / "Orvane.TXT").string();
    if (!std::filesystem::exists(record.LanguageFilePath)) {
        std::fprintf(stderr, "dialog_screenshots: no language file at %s\n", record.LanguageFilePath.c_str());
        return 1;
    }
    record.TwainMode = true; // every control of the parameters dialog is shown

    settings::SetAcqGamma(20);
    settings::SetAcqLuminosity(-10);
    settings::SetAcqContrast(15);
    settings::SetAcqFilterLevel(2);
    settings::SetShowImagePreview(true);
    settings::SetDemoMode(true);

    bool ok = true;
    for (const char* language : {"409", "40C", "407", "40A", "410", "416"}) {
        record.LanguageSection = language;
        const QString suffix = QString::fromLatin1(language);
        {
            CDialogParam dialog(nullptr, SampleSensor);
            dialog.RefreshSensorBox();
            ok &= Save(dialog, output, "parameters", suffix);
            DoubleClick(dialog.Panel());
            ok &= Save(dialog, output, "parameters_full_status", suffix);
        }
        {
            CDialogTechnicalSetup dialog;
            ok &= Save(dialog, output, "technical_settings", suffix);
            dialog.Ok(Qt::ShiftModifier | Qt::ControlModifier);
            ok &= Save(dialog, output, "technical_settings_wide", suffix);
        }
        {
            CDlgKAVRO2ChoixTaille dialog(nullptr, [](int) { return result::Ok; });
            ok &= Save(dialog, output, "sensor_choice", suffix);
        }
    }
    return ok ? 0 : 1;
}
