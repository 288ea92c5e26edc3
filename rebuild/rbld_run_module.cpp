// The run module of OrvaneRbld (rbld_modules.h): the command line read, the main routine
// run with the program's dialogs, preview and notifier, the exit status returned.
#include "dicom/dicom_settings.h"
#include "orvane_rbld_dlg.h"
#include "platform/notify.h"
#include "platform/window_platform.h"
#include "preview_window.h"
#include "rbld_dicom_module.h"
#include "rbld_module.h"
#include "rbld_modules.h"
#include "rebuild_run.h"
#include "rebuild_settings.h"
#include "rebuild_usage.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Message boxes when someone can answer them, else the stderr notifier.
class CRbldNotifier : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon icon, bool question,
                      NotifyAnswer defaultAnswer) override {
        if (!PlatformCanShow()) return StderrNotifier().Show(title, text, icon, question, defaultAnswer);
        QMessageBox box(icon == NotifyIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                        QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
        return NotifyAnswer::Ok;
    }
    void Beep() override {
        if (PlatformCanShow()) QApplication::beep();
    }
};

// The DICOM copy of a published acquisition, when the settings ask for it: only then is
// the DICOM module (and DCMTK with it) loaded. Like every failure of the copy, a module
// that cannot be loaded is one line in the log, and the publication stands.
void ExportDicomCopy(const std::filesystem::path& published, const dicom::DicomContext& context,
                     bool percentile, const std::filesystem::path& moduleFolder,
                     const std::function<void(const std::string&)>& log) {
    const std::filesystem::path settingsFile = dicom::AcquisitionSettingsFile().value_or("");
    if (!dicom::ReadDicomSettings(settingsFile).exportEnabled) return;
    std::string error;
    const auto exportDicom =
        OpenRbldModuleFunction<RbldDicomFunction>(moduleFolder, kRbldDicomModule, kRbldDicomFunction, error);
    if (exportDicom == nullptr) {
        if (log)
            log("DICOM: no file for " + published.string() + ": the DICOM module cannot be loaded: " + error);
        return;
    }
    exportDicom(RbldDicomCall{&published, &settingsFile, percentile, &log, &context});
}

// The application: runs the main routine on the command line, ends (no message loop).
class COrvaneRbldApp {
public:
    int Run(int argc, char** argv, const std::filesystem::path& moduleFolder,
            const std::function<void(RebuildStep)>& checkpoint) {
        const std::vector<std::string> all(argv, argv + argc);
        const std::vector<std::string> arguments(all.begin() + (all.empty() ? 0 : 1), all.end());
        const RebuildSettings settings = ParseRebuildArguments(arguments);

        // Nothing to show (no dialog, no preview), or no display to show it on (the
        // default platform would abort the program): no display needed.
        const bool noDisplay =
            qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if ((noDisplay || (!settings.showWindow && !settings.AnchorGiven())) &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The preview and the dialog run on the platform the control window runs on
        // (platform/window_platform.h); what native Wayland costs, the acquisition
        // program has already said.
        std::optional<WindowPlatformScope> platform(std::in_place);
        QApplication app(argc, argv);
        platform.reset();
        CRbldNotifier notifier;
        SetNotifier(&notifier);

        if ((QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ==
            (Qt::ShiftModifier | Qt::ControlModifier)) {
            std::string list = "Command line list :\r\n";
            for (const std::string& a : all) list += a + "\r\n";
            if (list.size() > 1024) list.resize(1024);
            GetNotifier().Show("INFO", list, NotifyIcon::Information);
        }

        std::optional<CRbldPreviewWindow> previewWindow;
        if (PlatformCanShow()) {
            previewWindow.emplace();
            SetScreenPreview(&*previewWindow);
        }
        std::optional<PreviewRect> previewRect;

        RebuildHooks hooks;
        hooks.report = [](const std::string& text) { GetNotifier().Show("Error", text, NotifyIcon::Error); };
        hooks.log = [](const std::string& line) { std::fprintf(stderr, "OrvaneRbld: %s\n", line.c_str()); };
        hooks.runDialog = [&settings](PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width,
                                      int& height) {
            // Where nobody can see the dialog (offscreen platform) nobody can end it either.
            const bool hide = !settings.showWindow || !PlatformCanShow();
            // A hidden dialog closes itself before it is shown, touching nothing: it is
            // not built at all (its widgets and the style cost more than the whole
            // picture's conversion).
            if (hide) return false;
            COrvaneRbldDlg dialog(picture, samples, width, height, settings.tx, settings.ty, hide);
            return dialog.Run() == QDialog::Accepted;
        };
        if (previewWindow) {
            hooks.showPreview = [&](const Picture& picture, int x, int y) {
                previewRect = ShowPreviewAt(&picture, x, y);
                return previewRect.has_value();
            };
        }
        hooks.erasePreview = [&] {
            if (previewRect) GetScreenPreview().Remove(*previewRect);
        };
        hooks.beep = [] { GetNotifier().Beep(); };
        hooks.sleepMs = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
        hooks.exportDicom = [&](const std::filesystem::path& published, const dicom::DicomContext& context) {
            ExportDicomCopy(published, context, settings.percentile, moduleFolder, hooks.log);
        };
        hooks.checkpoint = checkpoint;

        const RebuildOutcome outcome = RunRebuild(settings, hooks);

        SetScreenPreview(nullptr);
        SetNotifier(nullptr);
        return ExitCodeOf(outcome);
    }
};

} // namespace
} // namespace orvane

extern "C" __attribute__((visibility("default"))) int OrvaneRbldRun(const orvane::RbldRunCall& call) {
    static const std::function<void(orvane::RebuildStep)> none;
    return orvane::COrvaneRbldApp().Run(call.argc, call.argv, *call.moduleFolder,
                                        call.checkpoint ? *call.checkpoint : none);
}
