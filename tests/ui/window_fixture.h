#pragma once
// A clean world for the control window: HOME and XDG in a temporary folder, the program
// at <root>/prog/Orvane with its language file beside it, a recording notifier, and a
// scripted sensor. Windows made here do not start their cycle unless asked to.
#include "cycle/cycle_fakes.h"
#include "support/shell_world.h"
#include "ui/main_window.h"

#include <QImage>
#include <QTest>

#include <filesystem>
#include <memory>

namespace orvane::testing {

class WindowTest : public ShellWorldTest {
protected:
    WindowTest() : ShellWorldTest(XdgFolders::InRoot) {}

    void SetUp() override {
        ShellWorldTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT",
                                   prog_ / "Orvane.TXT");
        images_.sensor = &sensor_;
    }

    ControlWindowParts Parts() {
        ControlWindowParts parts;
        parts.sensor = &sensor_;
        parts.images = &images_;
        parts.watchDeviceChanges = false;
        parts.startCycle = false;
        parts.rightButtonHeld = [this] { return rightButtonHeld_; };
        parts.ctrlAltHeld = [] { return false; };
        parts.finish = [this](RawImage&, int slot, const ResultStage& stage) {
            finishedSlots_.push_back(slot);
            lastStage_ = stage;
        };
        return parts;
    }

    std::unique_ptr<COrvaneDlg> Window(ControlWindowParts parts) {
        auto window = std::make_unique<COrvaneDlg>(std::move(parts));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    std::unique_ptr<COrvaneDlg> Window() { return Window(Parts()); }

    // The window at 444 x 120, where one window pixel is one layer pixel.
    std::unique_ptr<COrvaneDlg> FullSizeWindow() {
        auto window = Window();
        window->resize(444, 120);
        return window;
    }

    static QImage Grab(QWidget& widget) {
        return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    FakeSensor sensor_;
    FakeImages images_;
    bool rightButtonHeld_ = false;
    std::vector<int> finishedSlots_;
    ResultStage lastStage_;
};

} // namespace orvane::testing
