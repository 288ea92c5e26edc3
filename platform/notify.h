#pragma once
// Messages for the user (the message box of the windowed program).
//
// The process has one notifier. Until the user interface installs its own, a
// notifier writes to stderr and answers with the default, so that no run ever
// waits on a box nobody can see.
#include <functional>
#include <string>

namespace orvane {

enum class NotifyIcon { Information, Warning, Error, Question };
enum class NotifyAnswer { Ok, Yes, No };

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows `text` under `title`; `question` asks yes/no with `defaultAnswer` preselected.
    virtual NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon icon,
                              bool question = false, NotifyAnswer defaultAnswer = NotifyAnswer::Ok) = 0;
    // The simple beep.
    virtual void Beep() {}
};

// The process-wide notifier (never null); SetNotifier(nullptr) restores the stderr one.
Notifier& GetNotifier();
void SetNotifier(Notifier* notifier);

// Called by the stderr notifier with every message it writes (for instance to copy it
// into the application log). An empty function removes the hook.
using NotifyHook = std::function<void(const std::string& title, const std::string& text)>;
void SetNotifyHook(NotifyHook hook);

// The stderr notifier: writes "title: text" to stderr, calls the hook and answers
// with the default answer.
Notifier& StderrNotifier();

} // namespace orvane
