#pragma once
// A clean world for the application shell: HOME in a temporary folder with the XDG
// folders unset, the program "installed" as <tmp>/prog/Orvane with the shipped language
// file beside it, a fresh parameter record, a notifier that records and an end of the
// process that records instead of ending it (RecordExit).
#include "config/folders.h"
#include "support/file_bytes.h"
#include "support/shell_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

class AppTest : public ShellWorldTest {
protected:
    AppTest() : ShellWorldTest(XdgFolders::Unset) {}

    void SetUp() override {
        ShellWorldTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT",
                                   prog_ / "Orvane.TXT");
    }

    // A folder nobody can create or write, even root: it lies under a regular file.
    std::filesystem::path Unwritable(const std::string& name) {
        const auto blocker = root_ / ("file-" + name);
        WriteFileBytes(blocker, "not a folder");
        return blocker / name;
    }

    // How a fatal folder error ends the process here: its exit code is recorded.
    ExitHandler RecordExit() {
        return [this](int code) { exitCodes.push_back(code); };
    }
    std::vector<int> exitCodes;
};

} // namespace orvane::testing
