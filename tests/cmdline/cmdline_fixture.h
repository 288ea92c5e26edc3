/*
 * Runs each test against a private folder tree with its own record and notifier, and undoes this
 * afterwards. SetEnv remembers what a variable held before its first change, and TearDown puts
 * those values back. The data and documents variables point into the tree, while the configuration
 * variable is unset. A derived fixture that overrides SetUp or TearDown has to call these versions
 * too.
 */
#pragma once
// A clean world for the command line and start-up: HOME and the XDG folders in a
// temporary folder, the program standing at <tmp>/prog/Orvane, a fresh parameter
// record and a notifier that records.
#include "app/parameters.h"
#include "platform/known_folders.h"
#include "platform/notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
        // Entries stay in call order; the unnamed flag and the default answer are not recorded.
        shown.push_back({title, text, icon});
        return defaultAnswer;
    }
    std::vector<Shown> shown;
};

class CmdlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-cmdline-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "prog");
        SetEnv("HOME", (root_ / "home").c_str());
        // Only home and prog have been created; data and docs are just named here.
        SetEnv("XDG_DATA_HOME", (root_ / "data").c_str());
        SetEnv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str());
        SetEnv("XDG_CONFIG_HOME", nullptr);
        known_folders::OverrideProgramPath(root_ / "prog" / "Orvane");
        record_ = std::make_unique<CMAParameters>(0x0409);
        SetParameters(record_.get());
        SetNotifier(&notifier_);
    }

    void TearDown() override {
        SetNotifier(nullptr);
        // record_ is freed next, so the registered pointer to it goes first.
        SetParameters(nullptr);
        record_.reset();
        known_folders::OverrideProgramPath({});
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void SetEnv(const char* name, const char* value) {
        if (!savedEnv_.contains(name)) {
            const char* old = std::getenv(name);
            // An empty optional means the variable was unset, so TearDown removes it rather than
            // setting it to an empty string.
            savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    CMAParameters& record() { return *record_; }

    std::filesystem::path root_;
    RecordingNotifier notifier_;

private:
    std::unique_ptr<CMAParameters> record_;
    std::map<std::string, std::optional<std::string>> savedEnv_;
};

} // namespace orvane::testing
