// The pixel data written straight from the samples, a band of rows at a time: top row
// first, held to 14 bits, from memory and from a raw file, across band boundaries.
#include "dicom/pixel_rows.h"
#include "platform/fd.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint16_t> Samples(std::size_t width, std::size_t height) {
    std::vector<std::uint16_t> samples(width * height);
    // Every value of 16 bits turns up, many above the 14 stored ones.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 7919 + 13);
    return samples;
}

// What the pixel data must hold: the rows from the last buffer row up, held to 14 bits.
std::string Expected(const std::vector<std::uint16_t>& samples, std::size_t width, std::size_t height) {
    std::vector<std::uint16_t> rows(samples.size());
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t x = 0; x < width; ++x)
            rows[row * width + x] = std::min(samples[(height - 1 - row) * width + x], kMaxStoredValue);
    return std::string(reinterpret_cast<const char*>(rows.data()), rows.size() * 2);
}

TEST(PixelRows, TopRowFirstAndHeldToTheStoredBitsFromMemoryAndFromTheRawFile) {
    struct Case {
        std::size_t width, height;
    } cases[] = {
        {7, 5},       // one band
        {3000, 100},  // bands of 43 rows, the last one shorter
        {1, 3000},    // rows of 2 bytes: bands of as many rows as one write takes
        {1300, 1696}, // a size-2 image
    };
    const std::string head = "HEAD!"; // what the file holds before the pixel data stays
    for (const Case& c : cases) {
        const std::vector<std::uint16_t> samples = Samples(c.width, c.height);
        orvane::testing::TempDir dir;
        const fs::path raw = dir.path() / "raw";
        orvane::testing::WriteFileBytes(
            raw, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
        const Fd rawFd(::open(raw.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(rawFd.get(), 0);
        for (const bool fromFile : {false, true}) {
            const std::string what =
                std::to_string(c.width) + " x " + std::to_string(c.height) + (fromFile ? " file" : " memory");
            const fs::path out = dir.path() / (fromFile ? "from-file" : "from-memory");
            orvane::testing::WriteFileBytes(out, head);
            const Fd fd(::open(out.c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            const SampleRows rows =
                fromFile ? RowsOfFile(rawFd.get(), c.width) : RowsInMemory(samples.data(), c.width);
            std::string error;
            ASSERT_TRUE(
                WritePixelRows(fd.get(), static_cast<off_t>(head.size()), c.width, c.height, rows, error))
                << what << ": " << error;
            const std::string written = orvane::testing::ReadFileBytes(out);
            ASSERT_EQ(written.size(), head.size() + samples.size() * 2) << what;
            EXPECT_EQ(written.substr(0, head.size()), head) << what;
            EXPECT_TRUE(written.substr(head.size()) == Expected(samples, c.width, c.height))
                << what << ": the pixel data differ";
        }
    }
}

TEST(PixelRows, RowsThatCannotBeHadFailTheWrite) {
    orvane::testing::TempDir dir;
    const std::vector<std::uint16_t> samples = Samples(100, 10);
    // A raw file a row short ends early.
    const fs::path raw = dir.path() / "raw";
    orvane::testing::WriteFileBytes(raw, std::string(reinterpret_cast<const char*>(samples.data()), 9 * 200));
    const Fd rawFd(::open(raw.c_str(), O_RDONLY | O_CLOEXEC));
    const fs::path out = dir.path() / "out";
    const Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.get(), 0);
    std::string error;
    EXPECT_FALSE(WritePixelRows(fd.get(), 0, 100, 10, RowsOfFile(rawFd.get(), 100), error));
    EXPECT_EQ(error, "the raw file ended early");
    // A file that cannot be written.
    const Fd readOnly(::open(raw.c_str(), O_RDONLY | O_CLOEXEC));
    error.clear();
    EXPECT_FALSE(WritePixelRows(readOnly.get(), 0, 100, 10, RowsInMemory(samples.data(), 100), error));
    EXPECT_EQ(error, std::strerror(EBADF));
}

} // namespace
} // namespace orvane::dicom
