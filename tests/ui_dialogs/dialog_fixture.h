#pragma once
// The world of the dialog tests: a temporary HOME with its own settings file (UTF-16LE,
// as the program creates it), the shipped language file beside a stand-in program, a
// fresh parameter record in the given language, a notifier that records messages and
// beeps, and helpers to act inside a modal dialog's own event loop.
#include "support/shell_world.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

class BeepingNotifier : public RecordingNotifier {
public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

class DialogTest : public ShellWorldTest {
protected:
    DialogTest() : ShellWorldTest(XdgFolders::InRoot) {}
    void SetUp() override;

    // Integer keys of the settings file.
    static void Store(std::string_view section, std::string_view key, int value);
    static void StoreSensor(std::string_view key, int value) { Store("SENSOR", key, value); }
    // The stored value, or none when the key is absent.
    static std::optional<int> Stored(std::string_view section, std::string_view key);
    static std::optional<int> StoredSensor(std::string_view key) { return Stored("SENSOR", key); }
    static std::optional<std::string> StoredText(std::string_view section, std::string_view key);
    // The settings file's bytes.
    static std::string SettingsBytes();
    // The settings file as text (UTF-16LE decoded as ASCII).
    static std::string SettingsText();

    BeepingNotifier beeper_;
};

// Runs `action` once a modal dialog is in front (it polls every 10 ms, so the action
// runs inside that dialog's own event loop). If none comes before the object goes, the
// action never runs.
class WhenModal {
public:
    explicit WhenModal(std::function<void()> action);
    ~WhenModal();
    bool Ran() const { return ran_; }

private:
    QTimer timer_;
    std::function<void()> action_;
    bool ran_ = false;
};

// The modal widget in front, or null.
QWidget* ActiveModal();
template <class T> T* ModalAs() {
    return qobject_cast<T*>(ActiveModal());
}

} // namespace orvane::testing
