// Special and oversized files where the program expects ordinary ones: a FIFO, a device,
// an endless or a huge file as an input picture, a tool's output or the settings file.
// The program never blocks on them, never replaces them, and goes on with what it can.
#include "program/program_runner.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

void WritePicture(const fs::path& path) {
    QImage image(32, 24, QImage::Format_Grayscale8);
    image.fill(120);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

bool IsFifo(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

struct ToolCase {
    const char* name;
    // Builds the world and gives the arguments.
    std::vector<std::string> (*setUp)(const fs::path& root);
    // Checked after the end.
    void (*check)(const fs::path& root);
};

class ToolInputs : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolInputs, TheToolEndsWithoutBlockingOrReplacing) {
    TempDir root;
    const std::vector<std::string> args = GetParam().setUp(root.path());
    BackgroundProgram program(root.path(), OrvaneProgram(), args);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitForExit(15000), std::optional<int>(0)) << program.Stderr();
    GetParam().check(root.path());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ToolInputs,
    ::testing::Values(
        ToolCase{
            "PictureInputIsAFifo",
            [](const fs::path& root) -> std::vector<std::string> {
                ::mkfifo((root / "in.png").c_str(), 0600);
                return {"/image_in", (root / "in.png").string(), "/image_out", (root / "out.bmp").string()};
            },
            [](const fs::path& root) { EXPECT_FALSE(fs::exists(root / "out.bmp")); }},
        ToolCase{"StripInputIsAFifo",
                 [](const fs::path& root) -> std::vector<std::string> {
                     WriteFileBytes(root / "strip.raw", std::string(4096, '\1'));
                     ::mkfifo((root / "second.raw").c_str(), 0600);
                     // "/close": start-up goes on after the strip tool; with nothing running it ends.
                     return {"/r_in",  (root / "strip.raw").string(), "/r_ol", (root / "second.raw").string(),
                             "/r_out", (root / "out.bmp").string(),   "/close"};
                 },
                 [](const fs::path& root) { EXPECT_FALSE(fs::exists(root / "out.bmp")); }},
        ToolCase{
            "OutputIsAFifo",
            [](const fs::path& root) -> std::vector<std::string> {
                WritePicture(root / "in.png");
                ::mkfifo((root / "out.bmp").c_str(), 0600);
                return {"/image_in", (root / "in.png").string(), "/image_out", (root / "out.bmp").string()};
            },
            [](const fs::path& root) {
                // Still the FIFO: nothing was written in its place.
                EXPECT_TRUE(IsFifo(root / "out.bmp"));
            }},
        ToolCase{"OutputNameOfTheLongestLength",
                 [](const fs::path& root) -> std::vector<std::string> {
                     WritePicture(root / "in.png");
                     return {"/image_in", (root / "in.png").string(), "/image_out",
                             (root / (std::string(251, 'n') + ".bmp")).string()};
                 },
                 [](const fs::path& root) {
                     const fs::path out = root / (std::string(251, 'n') + ".bmp");
                     ASSERT_TRUE(fs::exists(out));
                     EXPECT_EQ(ReadFileBytes(out).substr(0, 2), "BM");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file that cannot be read as one: the run goes on with the defaults and
// says once, in the application log, that the file is not read.
struct SettingsCase {
    const char* name;
    void (*make)(const fs::path& settingsFile);
    const char* logged; // part of the application log line
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, IsNotReadAndTheAcquisitionIsPublished) {
    TempDir root;
    const fs::path settings = orvane::testing::xdg::SettingsFile(root.path());
    fs::create_directories(settings.parent_path());
    GetParam().make(settings);
    const fs::path images = root.path() / "images";
    BackgroundProgram program(root.path(), OrvaneProgram(),
                              {"/headless:1", "/simulator", "/image_path", images.string()});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitForExit(30000), std::optional<int>(0)) << program.Stderr();
    std::size_t published = 0;
    for (const auto& entry : fs::directory_iterator(images))
        if (entry.path().extension() == ".NFO") ++published;
    EXPECT_EQ(published, 1u);
    std::string log;
    for (const auto& entry : fs::recursive_directory_iterator(orvane::testing::xdg::StateHome(root.path())))
        if (entry.path().filename() == "LogDK2.Log") log += ReadFileBytes(entry.path());
    const std::string line = "The file " + settings.string() + " is not read: " + GetParam().logged;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // One line, however often the file was asked for.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFile,
    ::testing::Values(SettingsCase{"Fifo", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); },
                                   "not a regular file"},
                      SettingsCase{"EndlessDevice",
                                   [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                                   "not a regular file"},
                      SettingsCase{"HugeSparseFile",
                                   [](const fs::path& file) {
                                       const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
                                       ASSERT_GE(fd, 0);
                                       ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
                                       ::close(fd);
                                   },
                                   "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::testing
