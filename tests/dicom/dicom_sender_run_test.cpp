// The acquisition program's sender around a run: what the run queued is sent before the
// run's end returns, and a PACS that is down does not hold the end up.
#include "config/parameters.h"
#include "config/settings_store.h"
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/store_queue.h"
#include "dicom_fixture.h"
#include "program/dicom_sender.h"
#include "support/env_guard.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane::dicom::testing;

class DicomSenderRun : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", dir.path().c_str());
        orvane::testing::xdg::Point(env, dir.path());
        settings = GetIniPath();
        images = dir.path() / "images";
        fs::create_directories(images);
        port = FreePort();
        SetExportToPacs(settings, port);
    }

    // A run that publishes and exports one acquisition, as either program would.
    StartupHooks OneAcquisition() {
        StartupHooks hooks;
        hooks.run = [this] {
            const ExportResult r =
                ExportDicomForDescriptor(PublishAcquisition(images).nfo, settings, false, {});
            return r.queued ? 7 : 1;
        };
        return hooks;
    }

    orvane::testing::TempDir dir;
    orvane::testing::EnvGuard env;
    ParametersScope parameters;
    fs::path settings;
    fs::path images;
    std::uint16_t port = 0;
};

TEST_F(DicomSenderRun, WhatTheRunQueuedIsSentBeforeItsEnd) {
    Receiver receiver(port, dir.path() / "received");
    EXPECT_EQ(WithDicomSender(OneAcquisition()).run(), 7);
    EXPECT_TRUE(PendingEntries(PendingFolder(settings)).empty());
    EXPECT_TRUE(WaitFor([&] { return receiver.Files().size() == 1; }, 5s));
}

TEST_F(DicomSenderRun, PacsDownLeavesTheQueueForTheNextStart) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WithDicomSender(OneAcquisition()).run(), 7);
    // One failed try ends the wait, long before its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDicomDrainLimit / 2);
    EXPECT_EQ(PendingEntries(PendingFolder(settings)).size(), 1u);
    // Hooks without a run stay without one.
    EXPECT_FALSE(WithDicomSender(StartupHooks{}).run);
}

} // namespace
} // namespace orvane::dicom
