/*
 * Messages become modal QMessageBox dialogs when the application object is a QApplication on a
 * platform with a real screen, and go to the fallback notifier otherwise. The choice is made anew
 * at each message. The installing object puts such a notifier in the process-wide slot and
 * restores its predecessor at the end, so nested installers must end in reverse order.
 */
#include "ui/message_box_notifier.h"

#include <QApplication>
#include <QMessageBox>

namespace orvane {

namespace {

QMessageBox::Icon BoxIcon(NotifyIcon icon) {
    switch (icon) {
    case NotifyIcon::Information:
        return QMessageBox::Information;
    case NotifyIcon::Warning:
        return QMessageBox::Warning;
    case NotifyIcon::Error:
        return QMessageBox::Critical;
    case NotifyIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageBoxNotifier::MessageBoxNotifier(Notifier& fallback) : fallback_(fallback) {}

bool MessageBoxNotifier::CanShowBoxes() {
    // The cast also yields null when no application object exists; creating a widget without a
    // QApplication would abort the process.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

NotifyAnswer MessageBoxNotifier::Show(const std::string& title, const std::string& text, NotifyIcon icon,
                                      bool question, NotifyAnswer defaultAnswer) {
    if (!CanShowBoxes()) return fallback_.Show(title, text, icon, question, defaultAnswer);
    QMessageBox box(BoxIcon(icon), QString::fromStdString(title), QString::fromStdString(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner_.data());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (question)
        box.setDefaultButton(defaultAnswer == NotifyAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
    const int answer = box.exec();
    if (!question) return NotifyAnswer::Ok;
    // Esc counts as No: Qt takes the only button with the No role as the escape button.
    return answer == QMessageBox::Yes ? NotifyAnswer::Yes : NotifyAnswer::No;
}

void MessageBoxNotifier::Beep() {
    QApplication::beep();
}

InstalledMessageBoxNotifier::InstalledMessageBoxNotifier(QWidget* owner)
    : previous_(&GetNotifier()), notifier_(*previous_) {
    notifier_.SetOwner(owner);
    SetNotifier(&notifier_);
}

InstalledMessageBoxNotifier::~InstalledMessageBoxNotifier() {
    // Runs before notifier_ is destroyed, so the slot does not keep a dead notifier.
    SetNotifier(previous_ == &StderrNotifier() ? nullptr : previous_);
}

} // namespace orvane
