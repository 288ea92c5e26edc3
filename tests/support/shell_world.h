#pragma once
// A clean world for the application shell: HOME in a temporary folder, the program
// standing at <root>/prog/Orvane, a fresh parameter record and a notifier that records.
// Environment changes made through SetEnv are undone after the test.
#include "config/parameters.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "support/env_guard.h"
#include "support/recording_notifier.h"
#include "support/temp_dir.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace orvane::testing {

// Where the XDG base folders and XDG_DOCUMENTS_DIR point during the test.
enum class XdgFolders {
    Unset,  // removed: the defaults under HOME apply
    InRoot, // <root>/config, <root>/state, <root>/cache, <root>/data and <root>/docs (support/xdg_world.h)
};

class ShellWorldTest : public ::testing::Test {
protected:
    explicit ShellWorldTest(XdgFolders xdg) : xdg_(xdg) {}

    void SetUp() override {
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(prog_);
        SetEnv("HOME", home_.c_str());
        const bool inRoot = xdg_ == XdgFolders::InRoot;
        for (const auto& [name, value] : xdg::Environment(root_))
            SetEnv(name.c_str(), inRoot ? value->c_str() : nullptr);
        SetEnv("XDG_DOCUMENTS_DIR", inRoot ? (root_ / "docs").c_str() : nullptr);
        known_folders::OverrideProgramPath(prog_ / "Orvane");
        parameters_.emplace(0x0409);
        SetNotifier(&notifier_);
    }

    void TearDown() override {
        SetNotifier(nullptr);
        parameters_.reset();
        known_folders::OverrideProgramPath({});
        env_.Restore();
    }

    void SetEnv(const char* name, const char* value) { env_.Set(name, value); }

    CMAParameters& record() { return parameters_->Record(); }

    TempDir tmp_;
    std::filesystem::path root_ = tmp_.path();
    std::filesystem::path home_ = root_ / "home";
    std::filesystem::path prog_ = root_ / "prog";
    RecordingNotifier notifier_;

private:
    XdgFolders xdg_;
    std::optional<ParametersScope> parameters_;
    EnvGuard env_;
};

} // namespace orvane::testing
