#pragma once
// A notifier that records every message instead of showing it and answers with the
// default answer.
#include "platform/notify.h"

#include <string>
#include <vector>

namespace orvane::testing {

struct Shown {
    std::string title;
    std::string text;
    NotifyIcon icon;
};

class RecordingNotifier : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon icon, bool,
                      NotifyAnswer defaultAnswer) override {
        shown.push_back({title, text, icon});
        return defaultAnswer;
    }
    std::vector<Shown> shown;
};

} // namespace orvane::testing
