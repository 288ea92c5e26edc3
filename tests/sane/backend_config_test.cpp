// The backend's configuration file: read only as a regular file of a sane size, never
// waited on; a refused file leaves the defaults (and stops the search), an overlong
// line is skipped, and every refusal is one line of the debug log.
#include "sane/backend_config.h"
#include "sane/debug_log.h"

#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::sane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::WriteFileBytes;
using namespace std::string_literals;

struct ConfigCase {
    const char* name;
    std::function<void(const fs::path& file)> make; // puts orvane.conf in place (or not)
    bool simulator;
    std::optional<fs::path> programFolder;
    const char* logged; // a text of the debug log, or nullptr for no message at level 1
};
void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Padded(std::string text, std::size_t size) {
    while (text.size() < size) text += std::string(79, '#') + "\n";
    return text;
}

const ConfigCase kCases[] = {
    {"Regular", [](const fs::path& f) { WriteFileBytes(f, "# here\nprogram-folder /opt/orvane\n"); }, false,
     fs::path("/opt/orvane"), nullptr},
    {"Missing", [](const fs::path&) {}, true, fs::path("/from/second"), nullptr},
    {"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, false, std::nullopt,
     "not a regular file"},
    {"LinkToDevZero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false, std::nullopt,
     "not a regular file"},
    {"Folder", [](const fs::path& f) { fs::create_directory(f); }, false, std::nullopt, "not a regular file"},
    {"Oversize", [](const fs::path& f) { WriteFileBytes(f, Padded("simulator\n", kMaxConfigBytes + 1)); },
     false, std::nullopt, "larger than 65536 bytes"},
    {"OverlongLine",
     [](const fs::path& f) {
         WriteFileBytes(f, "program-folder /" + std::string(kMaxConfigLineBytes, 'a') + "\nsimulator\n");
     },
     true, std::nullopt, "line 1 is longer than"},
};

class BackendConfigFile : public ::testing::TestWithParam<ConfigCase> {
protected:
    void SetUp() override {
        env_.Set("SANE_DEBUG_ORVANE", "1");
        env_.Set("ORVANE_SANE_SIMULATOR", nullptr);
        InitDebugLevel();
    }
    void TearDown() override {
        env_.Restore();
        InitDebugLevel();
    }
    orvane::testing::TempDir tmp_;
    orvane::testing::EnvGuard env_;
};

// The first folder of the search path holds the case's orvane.conf, the second a file
// that turns the simulator on: it is read only when the first has none.
TEST_P(BackendConfigFile, IsReadOnlyAsARegularFileOfASaneSize) {
    const fs::path first = tmp_.path() / "first";
    const fs::path second = tmp_.path() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    WriteFileBytes(second / kConfigFileName, "simulator\nprogram-folder /from/second\n");
    const fs::path file = first / kConfigFileName;
    GetParam().make(file);
    env_.Set("SANE_CONFIG_DIR", (first.string() + ":" + second.string()).c_str());

    // Stands in for a writer of a FIFO: its non-blocking open succeeds only while a
    // reader has the FIFO open, and then releases a reader that waits on it.
    std::atomic<bool> done{false};
    std::atomic<bool> waitedOn{false};
    const bool fifo = fs::is_fifo(fs::symlink_status(file));
    std::thread writer([&] {
        if (!fifo) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waitedOn = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ::testing::internal::CaptureStderr();
    const BackendConfig config = ReadBackendConfig();
    const std::string log = ::testing::internal::GetCapturedStderr();
    done = true;
    writer.join();

    EXPECT_FALSE(waitedOn);
    EXPECT_EQ(config.simulator, GetParam().simulator);
    EXPECT_EQ(config.programFolder, GetParam().programFolder);
    if (GetParam().logged) {
        EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
        if (log.find("not read") != std::string::npos) {
            EXPECT_NE(log.find(file.string()), std::string::npos) << log;
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    } else {
        EXPECT_EQ(log, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackendConfigFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of a file: comments, blanks, spaces around, lines not understood.
TEST(BackendConfigText, EntriesAreReadLineByLine) {
    struct Case {
        std::string text;
        bool simulator;
        std::optional<fs::path> programFolder;
    };
    const Case cases[] = {
        {"", false, std::nullopt},
        {"  simulator  # on\r\n", true, std::nullopt},
        {"#simulator\nprogram-folder   /a b/c  \n", false, fs::path("/a b/c")},
        {"simulator on\nprogram-folder\nfolder /x\n", false, std::nullopt},
        {"program-folder /x\nprogram-folder /y", false, fs::path("/y")},
        {"simulator\0x\nprogram-folder /a\0b\n"s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        BackendConfig config;
        ParseConfig(c.text, config);
        EXPECT_EQ(config.simulator, c.simulator) << c.text;
        EXPECT_EQ(config.programFolder, c.programFolder) << c.text;
    }
}

} // namespace
} // namespace orvane::sane
