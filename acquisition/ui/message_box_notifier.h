#pragma once
// The notifier of the windowed program: message boxes (QMessageBox) over the control
// window, QApplication::beep for the simple beep. Where nobody can answer a box (a Qt
// platform without a real screen, such as "offscreen" or "minimal"), the message goes
// the fallback's way instead (stderr and the application log, default answer).
#include "platform/notify.h"

#include <QPointer>
#include <QWidget>

namespace orvane {

class MessageBoxNotifier final : public Notifier {
public:
    // `fallback`: where messages go when no box can be shown (the stderr notifier).
    explicit MessageBoxNotifier(Notifier& fallback);

    // Boxes open over this window (none: no owner).
    void SetOwner(QWidget* owner) { owner_ = owner; }

    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon icon, bool question,
                      NotifyAnswer defaultAnswer) override;
    void Beep() override;

    // Whether boxes can be shown on this platform.
    static bool CanShowBoxes();

private:
    Notifier& fallback_;
    QPointer<QWidget> owner_;
};

// Installs a MessageBoxNotifier as the process's notifier while it lives; the notifier
// that was installed before comes back afterwards.
class InstalledMessageBoxNotifier {
public:
    explicit InstalledMessageBoxNotifier(QWidget* owner);
    ~InstalledMessageBoxNotifier();
    InstalledMessageBoxNotifier(const InstalledMessageBoxNotifier&) = delete;
    InstalledMessageBoxNotifier& operator=(const InstalledMessageBoxNotifier&) = delete;

private:
    Notifier* previous_;
    MessageBoxNotifier notifier_;
};

} // namespace orvane
