// The windows module of OrvaneRbld (rbld_windows_module.h).
#include "rbld_windows_module.h"

#include "orvane_rbld_dlg.h"
#include "preview_window.h"

#include <QApplication>
#include <QMessageBox>

#include <optional>

namespace orvane {
namespace {

// Message boxes when someone can answer them, else the stderr notifier.
class CRbldNotifier : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon icon, bool question,
                      NotifyAnswer defaultAnswer) override {
        // Checked at each call, so without a visible platform no box waits for an answer nobody
        // can give.
        if (!PlatformCanShow()) return StderrNotifier().Show(title, text, icon, question, defaultAnswer);
        QMessageBox box(icon == NotifyIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                        QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
        // Blocks until the box is closed; however that happens, the answer is Ok.
        box.exec();
        return NotifyAnswer::Ok;
    }
    void Beep() override {
        if (PlatformCanShow()) QApplication::beep();
    }
};

// Ties the lifetime of the Qt application to that of the notifier and preview handed out by
// reference and pointer: both are owned here and must not be used after this object is gone.
class CRbldWindows : public RbldWindows {
public:
    CRbldWindows(int& argc, char** argv) : app_(argc, argv) {
        // Left empty on a platform without visible windows, which makes Preview return null.
        if (PlatformCanShow()) preview_.emplace();
    }
    bool CanShow() const override { return PlatformCanShow(); }
    Notifier& Messages() override { return notifier_; }
    ScreenPreview* Preview() override { return preview_ ? &*preview_ : nullptr; }
    bool RunDialog(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width, int& height,
                   int anchorX, int anchorY) override {
        COrvaneRbldDlg dialog(picture, samples, width, height, anchorX, anchorY, false);
        // Any ending other than Accepted counts as false.
        return dialog.Run() == QDialog::Accepted;
    }

private:
    // Must stay the first member: Qt needs the application before any widget is made, and members
    // are destroyed in reverse order, so the preview goes before it.
    QApplication app_;
    CRbldNotifier notifier_;
    std::optional<CRbldPreviewWindow> preview_;
};

} // namespace
} // namespace orvane

// argc is taken by reference because QApplication keeps that reference for its whole life.
extern "C" __attribute__((visibility("default"))) orvane::RbldWindows* OrvaneRbldOpenWindows(int& argc,
                                                                                             char** argv) {
    // The caller owns the result and ends the application by deleting it.
    return new orvane::CRbldWindows(argc, argv);
}
