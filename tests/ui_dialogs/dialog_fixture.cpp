/*
 * Sets up the settings that each dialog test starts from and lets a test act while a modal dialog
 * blocks it. SetUp runs before the test body; Store and the Stored helpers then go through the
 * settings functions, while SettingsBytes and SettingsText read the file itself. WhenModal and
 * ActiveModal reach a dialog from inside its event loop.
 */
#include "dialog_fixture.h"

#include "config/settings_store.h"
#include "support/file_bytes.h"
#include "support/qt_application.h"

#include <QApplication>

#include <filesystem>

namespace orvane::testing {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("ui_dialogs_tests"));

namespace {
// Given as the default of a read, so an absent key differs from one stored empty. The literal is
// split because the a and b of "absent" would otherwise be taken as more digits of the hex escape.
constexpr std::string_view kAbsent = "\x01"
                                     "absent"
                                     "\x01";
}

void DialogTest::SetUp() {
    ShellWorldTest::SetUp();
    std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT",
                               prog_ / "Orvane.TXT");
    SetNotifier(&beeper_);
    GetIniPath(); // the new settings file, as the program creates it
}

void DialogTest::Store(std::string_view section, std::string_view key, int value) {
    WriteIniInt(section, key, value);
}

std::optional<int> DialogTest::Stored(std::string_view section, std::string_view key) {
    const std::string text = ReadIniString(section, key, kAbsent);
    if (text == kAbsent) return std::nullopt;
    return ParseIniInt(text);
}

std::optional<std::string> DialogTest::StoredText(std::string_view section, std::string_view key) {
    std::string text = ReadIniString(section, key, kAbsent);
    if (text == kAbsent) return std::nullopt;
    return text;
}

std::string DialogTest::SettingsBytes() {
    return ReadFileBytes(GetIniPath());
}

std::string DialogTest::SettingsText() {
    const std::string bytes = SettingsBytes();
    std::string text;
    // Skips the two-byte mark and keeps the low byte of each pair: FF FE 41 00 gives "A".
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
    return text;
}

WhenModal::WhenModal(std::function<void()> action) : action_(std::move(action)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (ran_ || ActiveModal() == nullptr) return;
        // Set before the action, which may itself run an event loop.
        ran_ = true;
        timer_.stop();
        action_();
    });
    timer_.start();
}

WhenModal::~WhenModal() {
    timer_.stop();
}

QWidget* ActiveModal() {
    return QApplication::activeModalWidget();
}

} // namespace orvane::testing
