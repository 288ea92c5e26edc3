/*
 * Delivers user messages through one process-wide notifier, falling back to stderr while none is
 * installed. The installed notifier is an atomic pointer and the hook is guarded by a mutex, so
 * both can be changed while other threads show messages.
 */
#include "platform/notify.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace orvane {
namespace {

std::mutex g_hookMutex;
NotifyHook g_hook;

class StderrNotifierImpl final : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon /*icon*/, bool question,
                      NotifyAnswer defaultAnswer) override {
        const std::string line = title + ": " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        NotifyHook hook;
        {
            // Only the copy is made under the lock; a hook may therefore call SetNotifyHook itself
            // without deadlock.
            std::lock_guard lock(g_hookMutex);
            hook = g_hook;
        }
        if (hook) hook(title, text);
        if (!question) return NotifyAnswer::Ok;
        return defaultAnswer;
    }
};

std::atomic<Notifier*> g_notifier{nullptr};

} // namespace

Notifier& StderrNotifier() {
    static StderrNotifierImpl notifier;
    return notifier;
}

Notifier& GetNotifier() {
    Notifier* current = g_notifier.load();
    return current != nullptr ? *current : StderrNotifier();
}

// Only the pointer is kept: the notifier must outlive its use here.
void SetNotifier(Notifier* notifier) {
    g_notifier.store(notifier);
}

void SetNotifyHook(NotifyHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace orvane
