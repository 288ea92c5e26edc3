// The image tool: decoding, the point operations, the filter chosen by the
// program's name, and the grey bitmap it writes; in process and as the program
// started under other names.
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/picture.h"
#include "imaging/point_operations.h"
#include "program/program_runner.h"
#include "program/tool_mode.h"

#include <gtest/gtest.h>

#include <QImage>

namespace orvane {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// A grey picture with structure (so that every filter changes it), saved as PNG.
std::filesystem::path WriteTestPicture(const std::filesystem::path& path, int width = 64, int height = 48) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = static_cast<uchar>((x * 37 + y * 11 + (x * y) % 23) % 256);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

// Equal bytes; on a difference, the sizes and the first differing offset.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << at;
}

std::string EncodedBytes(const Picture& picture) {
    const std::vector<std::uint8_t> bytes = EncodeGreyBmp(picture);
    return std::string(bytes.begin(), bytes.end());
}

PicturePtr Decode(const std::filesystem::path& path) {
    PicturePtr picture = DecodePicture(path);
    EXPECT_TRUE(picture);
    return picture;
}

// The picture after gamma 150, luminosity 10 and contrast 5.
PicturePtr PointOperations(const std::filesystem::path& input) {
    PicturePtr picture = Decode(input);
    PicturePtr gamma = ApplyGamma(picture.get(), 150);
    EXPECT_TRUE(gamma);
    PicturePtr lc = ApplyLuminosityContrast(gamma.get(), 10, 5);
    EXPECT_TRUE(lc);
    return lc;
}

TEST(ToolMode, InputsThatAreNoPictureWriteNothing) {
    TempDir dir;
    const auto out = dir.path() / "out.bmp";
    WriteFileBytes(dir.path() / "text.png", "this is not a picture");
    WriteFileBytes(dir.path() / "empty.bmp", "");
    // A bitmap header that claims a width of 0.
    std::string zero = "BM";
    zero += std::string(12, '\0');
    zero += std::string("\x28\0\0\0", 4) + std::string(4, '\0') + std::string("\x01\0\0\0", 4) +
            std::string("\x01\0\x08\0", 4) + std::string(24, '\0');
    WriteFileBytes(dir.path() / "zero.bmp", zero);
    for (const char* name : {"missing.png", "text.png", "empty.bmp", "zero.bmp", ""}) {
        const std::string input = *name ? (dir.path() / name).string() : std::string();
        EXPECT_EQ(ToolMode(input, out.string(), {}, "Orvane"), ToolOutcome::NotLoaded) << name;
        EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
    // The folder is as before: no temporary file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(ToolMode, WritesTheGreyBitmapOverItsInput) {
    TempDir dir;
    const auto input = WriteTestPicture(dir.path() / "in.png");
    PicturePtr expected = Decode(input);
    // No gamma, luminosity, contrast or filter (the name selects none).
    EXPECT_EQ(ToolMode(input.string(), input.string(), {}, "Somebody"), ToolOutcome::Written);
    EXPECT_TRUE(SameBytes(ReadFileBytes(input), EncodedBytes(*expected)));
}

TEST(ToolMode, UnwritableOutputIsQuiet) {
    TempDir dir;
    const auto input = WriteTestPicture(dir.path() / "in.png");
    EXPECT_EQ(ToolMode(input.string(), (dir.path() / "no" / "out.bmp").string(), {}, "x"),
              ToolOutcome::NotWritten);
}

TEST(ToolMode, ExtremeValuesDoNotOverflow) {
    TempDir dir;
    const auto input = WriteTestPicture(dir.path() / "in.png", 16, 16);
    for (const char* name : {"Pradel", "Pradix", "Orvane", "Quiren"}) {
        for (int f : {INT_MIN, INT_MIN + 1, -1, INT_MAX}) {
            ToolValues values;
            values.filter = f;
            values.filterLevel = f;
            EXPECT_NE(ToolMode(input.string(), (dir.path() / "o.bmp").string(), values, name),
                      ToolOutcome::NotLoaded);
        }
    }
}

// The resolution the written bitmap states (pixels per metre, horizontal and vertical).
std::pair<int, int> BitmapResolution(const std::string& bmp) {
    if (bmp.size() < 54) return {-1, -1};
    const auto field = [&](std::size_t at) {
        return int(std::uint8_t(bmp[at])) | int(std::uint8_t(bmp[at + 1])) << 8 |
               int(std::uint8_t(bmp[at + 2])) << 16 | int(std::uint8_t(bmp[at + 3])) << 24;
    };
    return {field(38), field(42)};
}

// The PNG without its pHYs chunk: a picture that states no resolution.
std::string WithoutPhys(const std::string& png) {
    std::string out = png.substr(0, 8);
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length =
            std::size_t(std::uint8_t(png[at])) << 24 | std::size_t(std::uint8_t(png[at + 1])) << 16 |
            std::size_t(std::uint8_t(png[at + 2])) << 8 | std::size_t(std::uint8_t(png[at + 3]));
        if (png.compare(at + 4, 4, "pHYs") != 0) out += png.substr(at, 12 + length);
        at += 12 + length;
    }
    return out;
}

TEST(ToolMode, ThePictureResolutionOr96DpiWhenItStatesNone) {
    TempDir dir;
    QImage dense(8, 8, QImage::Format_Grayscale8);
    dense.fill(100);
    dense.setDotsPerMeterX(10000); // 254 dpi
    dense.setDotsPerMeterY(5000);
    ASSERT_TRUE(dense.save(QString::fromStdString((dir.path() / "dense.png").string()), "PNG"));
    ASSERT_TRUE(dense.save(QString::fromStdString((dir.path() / "dense.bmp").string()), "BMP"));
    WriteFileBytes(dir.path() / "bare.png", WithoutPhys(ReadFileBytes(dir.path() / "dense.png")));
    std::string bare = ReadFileBytes(dir.path() / "dense.bmp");
    bare.replace(38, 8, std::string(8, '\0'));
    WriteFileBytes(dir.path() / "bare.bmp", bare);
    struct Case {
        const char* input;
        std::pair<int, int> resolution;
    };
    for (const Case& c : {Case{"dense.png", {10000, 5000}}, Case{"dense.bmp", {10000, 5000}},
                          Case{"bare.png", {3780, 3780}}, Case{"bare.bmp", {3780, 3780}}}) {
        SCOPED_TRACE(c.input);
        const auto out = dir.path() / "out.bmp";
        ASSERT_EQ(ToolMode((dir.path() / c.input).string(), out.string(), {}, "x"), ToolOutcome::Written);
        EXPECT_EQ(BitmapResolution(ReadFileBytes(out)), c.resolution);
    }
}

// The program started as `name` (a link to the built program) with the given switches.
class ToolProgramTest : public ::testing::Test {
protected:
    std::string RunAs(const std::string& name, const std::vector<std::string>& args, int* exitCode = nullptr,
                      bool copy = false) {
        const auto program = dir_.path() / "bin" / name;
        std::filesystem::create_directories(program.parent_path());
        if (!std::filesystem::exists(program)) {
            if (copy) {
                std::filesystem::copy_file(testing::OrvaneProgram(), program);
            } else {
                std::filesystem::create_symlink(testing::OrvaneProgram(), program);
            }
        }
        const auto result = testing::RunInWorld(dir_.path(), program, args);
        if (exitCode) *exitCode = result.exitCode;
        lastErr_ = result.err;
        return ReadFileBytes(Output());
    }
    std::filesystem::path Input() { return dir_.path() / "in put.png"; }
    std::filesystem::path Output() { return dir_.path() / "out dir" / "out.bmp"; }
    void SetUp() override {
        WriteTestPicture(Input());
        std::filesystem::create_directories(Output().parent_path());
    }
    std::vector<std::string> Switches(const std::vector<std::string>& more) {
        std::vector<std::string> args{
            "/image_in", Input().string(), "/image_out", Output().string(), "/gamma",
            "150",       "/luminosity",    "10",         "/contrast",       "5"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    TempDir dir_;
    std::string lastErr_;
};

TEST_F(ToolProgramTest, NameChoosesTheFilter) {
    const PicturePtr base = PointOperations(Input());
    struct Case {
        std::string name;
        std::vector<std::string> filterSwitches;
        PicturePtr expected;
    };
    std::vector<Case> cases;
    cases.push_back({"Pradel", {"/filter ", "10"}, BoxSharpen(base.get(), 9)});
    cases.push_back({"PRADEL", {"/filter ", "60"}, BoxSharpen(base.get(), 49)});
    cases.push_back({"Quirex", {"/filter ", "1"}, TwoScaleSharpen(base.get())});
    cases.push_back({"Quiren", {"/filter ", "0"}, ClonePicture(*base)});
    cases.push_back({"Orvane", {"/filter ", "20", "/filterlevel", "5"}, GaussianSharpen(base.get(), 33, 3)});
    cases.push_back({"orvane", {"/filter ", "50", "/filterlevel", "0"}, ClonePicture(*base)});
    cases.push_back({"Radiograph", {"/filter ", "10"}, ClonePicture(*base)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.expected);
        std::filesystem::remove(Output());
        int exitCode = -1;
        const std::string written = RunAs(c.name, Switches(c.filterSwitches), &exitCode);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(SameBytes(written, EncodedBytes(*c.expected)));
        EXPECT_EQ(lastErr_.find("running without a window"), std::string::npos)
            << lastErr_; // ended in the tool
    }
}

TEST_F(ToolProgramTest, CopyUnderAnotherNameAndMissingExternalLibrary) {
    const PicturePtr base = PointOperations(Input());
    int exitCode = -1;
    // A copy named Pradel, the filter value given without its trailing space: k = 3.
    EXPECT_TRUE(SameBytes(RunAs("Pradel", Switches({"/filter 0"}), &exitCode, true),
                          EncodedBytes(*BoxSharpen(base.get(), 3))));
    EXPECT_EQ(exitCode, 0);
    // Pradix without the external library: the message, then the unfiltered picture.
    std::filesystem::remove(Output());
    EXPECT_TRUE(SameBytes(RunAs("Pradix", Switches({"/filter 10"}), &exitCode), EncodedBytes(*base)));
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(lastErr_.find("The external filter library cannot be loaded."), std::string::npos) << lastErr_;
}

TEST_F(ToolProgramTest, AnArgumentTheCommandLineCannotCarryIsRefused) {
    int exitCode = -1;
    RunAs("Orvane", {"/image_in", Input().string(), "/image_out", (dir_.path() / "a b\"c.bmp").string()},
          &exitCode);
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(lastErr_.find("cannot be read as one value"), std::string::npos) << lastErr_;
    // No bitmap anywhere: neither under the name given nor under the part before the space.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().extension(), ".bmp") << entry.path();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a"));
}

TEST_F(ToolProgramTest, NotAPictureEndsQuietly) {
    WriteFileBytes(Input(), "garbage");
    int exitCode = -1;
    EXPECT_EQ(RunAs("Orvane", Switches({}), &exitCode), "");
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_EQ(lastErr_, "");
}

} // namespace
} // namespace orvane
