#pragma once
// Environment variables changed for one test and put back afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace orvane::testing {

class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() { Restore(); }

    // Sets `name` to `value`; a null value removes the variable. The value it had
    // before the first change is kept for Restore.
    void Set(const char* name, const char* value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    // Puts every changed variable back as it was.
    void Restore() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        saved_.clear();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace orvane::testing
