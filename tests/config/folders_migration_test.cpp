// The move from the older layout under ~/.local/share to the XDG base folders.
#include "config/folders_migration.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;
namespace xdg = testing::xdg;

FolderLayout LayoutIn(const fs::path& root) {
    return {xdg::DataHome(root), xdg::ConfigHome(root), xdg::StateHome(root), xdg::CacheHome(root), "Orvane"};
}

// Every file of the older layout, relative to the local data folder, with its content.
const std::map<std::string, std::string> kOldFiles = {
    {"Orvane/Orvane.INI", "[SENSOR]\nAcqWay=2\n"},
    {"Orvane/skins/custom.ini", "skin"},
    {"Orvane/dicom/pending/LAS0001.dcm", "queued"},
    {"Orvane/dicom/failed/LAS0000.dcm", "failed"},
    {"Logs MAW/LogDK2.Log", "app log"},
    {"Logs KV/BKAVRO_II.Log", "fix-ups"},
    {"Logs KV/VKAVRO_II_2026.Log", "supply"},
    {"KAVRO_II.Log", "trace"},
    {"FFC K2/K2T1 1234.FFC", "calibration"},
};

// Where each of them belongs now.
std::map<std::string, fs::path> NewPlaces(const fs::path& root) {
    return {
        {"Orvane/Orvane.INI", xdg::SettingsFile(root)},
        {"Orvane/skins/custom.ini", xdg::SettingsFolder(root) / "skins/custom.ini"},
        {"Orvane/dicom/pending/LAS0001.dcm", xdg::DicomQueue(root) / "LAS0001.dcm"},
        {"Orvane/dicom/failed/LAS0000.dcm", xdg::StateHome(root) / "Orvane/dicom/failed/LAS0000.dcm"},
        {"Logs MAW/LogDK2.Log", xdg::AppLog(root)},
        {"Logs KV/BKAVRO_II.Log", xdg::SensorLogFolder(root) / "BKAVRO_II.Log"},
        {"Logs KV/VKAVRO_II_2026.Log", xdg::SensorLogFolder(root) / "VKAVRO_II_2026.Log"},
        {"KAVRO_II.Log", xdg::ProtocolTrace(root)},
        {"FFC K2/K2T1 1234.FFC", xdg::CalibrationFolder(root) / "K2T1 1234.FFC"},
    };
}

void WriteOldLayout(const fs::path& root) {
    for (const auto& [name, content] : kOldFiles) {
        fs::create_directories((xdg::DataHome(root) / name).parent_path());
        WriteFileBytes(xdg::DataHome(root) / name, content);
    }
}

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
}

// Renamed where it can be, copied and removed otherwise: every file arrives unchanged,
// the old folders are gone, each move has its line, and a second start moves nothing.
TEST(OldLayout, EveryFileMovesOnceByRenameOrByCopy) {
    for (const MoveMethod method : {MoveMethod::RenameElseCopy, MoveMethod::Copy}) {
        SCOPED_TRACE(method == MoveMethod::Copy ? "copy" : "rename");
        TempDir dir;
        WriteOldLayout(dir.path());
        const std::vector<std::string> lines = MoveOldLayout(LayoutIn(dir.path()), method);
        for (const auto& [name, place] : NewPlaces(dir.path())) {
            EXPECT_EQ(ReadFileBytes(place), kOldFiles.at(name)) << name;
            EXPECT_FALSE(fs::exists(xdg::DataHome(dir.path()) / name)) << name;
        }
        EXPECT_EQ(lines.size(), 6u);
        EXPECT_EQ(CountContaining(lines, method == MoveMethod::Copy ? "copied " : "moved "), 6u);
        EXPECT_EQ(CountContaining(lines, (xdg::DataHome(dir.path()) / "Logs MAW").string()), 1u);
        for (const char* old : {"Orvane", "Logs MAW", "Logs KV", "FFC K2"})
            EXPECT_FALSE(fs::exists(xdg::DataHome(dir.path()) / old)) << old;
        // No temporary copy is left beside the new folders.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".moving-"), std::string::npos) << entry.path();
        EXPECT_TRUE(MoveOldLayout(LayoutIn(dir.path()), method).empty());
    }
}

// A newer file in the new place is never replaced: the older one stays where it was and
// is named; the rest of its folder still moves.
TEST(OldLayout, ANewerFileIsKeptAndTheOlderOneLeftInPlace) {
    TempDir dir;
    WriteOldLayout(dir.path());
    fs::create_directories(xdg::SettingsFolder(dir.path()));
    WriteFileBytes(xdg::SettingsFile(dir.path()), "newer");
    fs::create_directories(xdg::AppLogFolder(dir.path()));
    WriteFileBytes(xdg::AppLog(dir.path()), "newer log");
    const std::vector<std::string> lines = MoveOldLayout(LayoutIn(dir.path()));
    EXPECT_EQ(ReadFileBytes(xdg::SettingsFile(dir.path())), "newer");
    EXPECT_EQ(ReadFileBytes(xdg::DataHome(dir.path()) / "Orvane/Orvane.INI"),
              kOldFiles.at("Orvane/Orvane.INI"));
    EXPECT_EQ(ReadFileBytes(xdg::AppLog(dir.path())), "newer log");
    EXPECT_EQ(ReadFileBytes(xdg::DataHome(dir.path()) / "Logs MAW/LogDK2.Log"), "app log");
    EXPECT_EQ(CountContaining(lines, "kept "), 2u);
    EXPECT_EQ(CountContaining(lines, "already exists"), 2u);
    EXPECT_EQ(ReadFileBytes(xdg::SettingsFolder(dir.path()) / "skins/custom.ini"), "skin");
    EXPECT_EQ(ReadFileBytes(xdg::DicomQueue(dir.path()) / "LAS0001.dcm"), "queued");
    EXPECT_FALSE(fs::exists(xdg::DataHome(dir.path()) / "Orvane/skins"));
    // Asked again, it names the two it keeps leaving and moves nothing else.
    EXPECT_EQ(MoveOldLayout(LayoutIn(dir.path())).size(), 2u);
}

// The XDG variables all pointed at the local data folder: nothing moves onto itself.
TEST(OldLayout, OneFolderForEverythingMovesNothing) {
    TempDir dir;
    WriteOldLayout(dir.path());
    FolderLayout same = LayoutIn(dir.path());
    same.config = same.oldData;
    const std::vector<std::string> lines = MoveOldLayout(same);
    EXPECT_EQ(ReadFileBytes(xdg::DataHome(dir.path()) / "Orvane/Orvane.INI"),
              kOldFiles.at("Orvane/Orvane.INI"));
    EXPECT_EQ(CountContaining(lines, "Orvane.INI"), 0u);
}

} // namespace
} // namespace orvane
