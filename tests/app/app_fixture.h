/*
 * Gives each test its own process surroundings and puts the old ones back afterwards. SetUp makes
 * the temporary tree first, since the environment, the program path and the language file all
 * depend on it, then registers the record, the notifier and the exit handler. TearDown detaches
 * those before the record is freed, restores the variables and deletes the tree. The hooks and the
 * environment are process-wide, so two of these fixtures cannot be live at once.
 */
#pragma once
// A clean world for the application shell: HOME and the XDG folders in a temporary
// folder, the program "installed" as <tmp>/prog/Orvane with the shipped language file
// beside it, a fresh parameter record, a notifier that records and an exit handler
// that records instead of ending the process.
#include "app/parameters.h"
#include "platform/known_folders.h"
#include "platform/notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts the little-endian byte order mark first and a zero byte after each character, so "Hi"
// becomes FF FE 48 00 69 00; this holds for ASCII input only.
inline std::string Utf16File(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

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
        // Returning the caller's default lets the code under test go on without a user.
        return defaultAnswer;
    }
    std::vector<Shown> shown;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-app-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        home_ = root_ / "home";
        prog_ = root_ / "prog";
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(prog_);
        SetEnv("HOME", home_.c_str());
        for (const char* name : {"XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"})
            SetEnv(name, nullptr);
        std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT",
                                   prog_ / "Orvane.TXT");
        known_folders::OverrideProgramPath(prog_ / "Orvane");
        record_ = std::make_unique<CMAParameters>(0x0409);
        SetParameters(record_.get());
        SetNotifier(&notifier_);
        SetExitHandlerForTest();
    }

    void TearDown() override {
        RestoreExitHandler();
        // These were registered as raw pointers, so they are cleared while record_ and notifier_
        // still exist.
        SetNotifier(nullptr);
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
        // With an error_code, remove_all reports a failed deletion there instead of throwing out
        // of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void SetEnv(const char* name, const char* value) {
        // Only the first call for a name saves its value: a test that sets HOME again still gets
        // the original back, not the fixture's folder.
        if (savedEnv_.find(name) == savedEnv_.end()) {
            const char* old = std::getenv(name);
            savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    // A folder nobody can create or write, even root: it lies under a regular file.
    std::filesystem::path Unwritable(const std::string& name) {
        const auto blocker = root_ / ("file-" + name);
        WriteFileBytes(blocker, "not a folder");
        return blocker / name;
    }

    CMAParameters& record() { return *record_; }
    std::vector<int> exitCodes;

    std::filesystem::path root_;
    std::filesystem::path home_;
    std::filesystem::path prog_;
    RecordingNotifier notifier_;

private:
    void SetExitHandlerForTest();
    void RestoreExitHandler();
    std::unique_ptr<CMAParameters> record_;
    std::map<std::string, std::optional<std::string>> savedEnv_;
};

} // namespace orvane::testing
