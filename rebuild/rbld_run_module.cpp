// The run module of OrvaneRbld (rbld_modules.h): the command line read, the main routine
// run with the program's dialogs, preview and notifier (from the windows module, where
// they can be shown), the exit status returned.
#include "dicom/dicom_settings.h"
#include "platform/notify.h"
#include "platform/window_platform.h"
#include "rbld_dicom_module.h"
#include "rbld_module.h"
#include "rbld_modules.h"
#include "rbld_windows_module.h"
#include "rebuild_run.h"
#include "rebuild_settings.h"
#include "rebuild_usage.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// True when Qt is to run on a platform that can show windows: "offscreen" and "minimal"
// cannot (a list of platforms to try can when one of them can).
bool NamesShowingPlatform(const QByteArray& platforms) {
    for (const QByteArray& entry : platforms.split(';')) {
        const qsizetype options = entry.indexOf(':');
        const QByteArray name = (options < 0 ? entry : entry.left(options)).trimmed();
        if (!name.isEmpty() && name != "offscreen" && name != "minimal") return true;
    }
    return false;
}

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
        // Windows only where they can be shown: elsewhere neither the widgets nor the
        // windows module are loaded.
        RbldWindowsFunction openWindows = nullptr;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
            NamesShowingPlatform(qgetenv("QT_QPA_PLATFORM"))) {
            std::string error;
            openWindows = OpenRbldModuleFunction<RbldWindowsFunction>(moduleFolder, kRbldWindowsModule,
                                                                      kRbldWindowsFunction, error);
            if (openWindows == nullptr) {
                // Nothing was touched: the hand-off stays for a run of a complete installation.
                std::fprintf(stderr,
                             "OrvaneRbld: the windows module cannot be loaded, nothing was done: %s\n",
                             error.c_str());
                return kRbldFailed;
            }
        }
        // The preview and the dialog run on the platform the control window runs on
        // (platform/window_platform.h); what native Wayland costs, the acquisition
        // program has already said.
        std::optional<WindowPlatformScope> platform(std::in_place);
        std::unique_ptr<RbldWindows> windows;
        std::optional<QGuiApplication> app;
        if (openWindows)
            windows.reset(openWindows(argc, argv));
        else
            app.emplace(argc, argv);
        platform.reset();
        const bool canShow = windows && windows->CanShow();
        if (windows) SetNotifier(&windows->Messages());

        if ((QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ==
            (Qt::ShiftModifier | Qt::ControlModifier)) {
            std::string list = "Command line list :\r\n";
            for (const std::string& a : all) list += a + "\r\n";
            if (list.size() > 1024) list.resize(1024);
            GetNotifier().Show("INFO", list, NotifyIcon::Information);
        }

        ScreenPreview* const previewWindow = windows ? windows->Preview() : nullptr;
        std::optional<PreviewRect> previewRect;

        RebuildHooks hooks;
        hooks.report = [](const std::string& text) { GetNotifier().Show("Error", text, NotifyIcon::Error); };
        hooks.log = [](const std::string& line) { std::fprintf(stderr, "OrvaneRbld: %s\n", line.c_str()); };
        hooks.runDialog = [&settings, &windows, canShow](PicturePtr& picture,
                                                         std::vector<std::uint16_t>& samples, int& width,
                                                         int& height) {
            // Where nobody can see the dialog (offscreen platform) nobody can end it either.
            // A hidden dialog closes itself before it is shown, touching nothing: it is
            // not built at all (its widgets and the style cost more than the whole
            // picture's conversion).
            if (!settings.showWindow || !canShow) return false;
            return windows->RunDialog(picture, samples, width, height, settings.tx, settings.ty);
        };
        if (previewWindow) {
            hooks.showPreview = [&](const Picture& picture, int x, int y) {
                previewRect = ShowPreviewAt(previewWindow, &picture, x, y);
                return previewRect.has_value();
            };
        }
        hooks.erasePreview = [&] {
            if (previewRect && previewWindow) previewWindow->Remove(*previewRect);
        };
        hooks.beep = [] { GetNotifier().Beep(); };
        hooks.sleepMs = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
        hooks.exportDicom = [&](const std::filesystem::path& published, const dicom::DicomContext& context) {
            ExportDicomCopy(published, context, settings.percentile, moduleFolder, hooks.log);
        };
        hooks.checkpoint = checkpoint;

        const RebuildOutcome outcome = RunRebuild(settings, hooks);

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
