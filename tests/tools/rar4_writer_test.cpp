/*
 * Checks the writer of stored RAR archives both byte by byte and by reading its output back with
 * libarchive through ListArchive. The Rar4Index tests then give a written archive, a non-archive
 * and a hand-built archive to ReadRar4FileCrcs, which takes a file descriptor, so their bytes
 * first go to a file in a TempDir. Expected checksums mostly come from Crc32, which has its own
 * test against fixed values. The tests share no state and can run in any order.
 */
#include "simulator/content/rar4_writer.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "tools/archive_builder.h"
#include "tools/unrar/rar_layout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string_view>

namespace {

using orvane::rar4::Crc32;
using orvane::rar4::MakeStoredRar4;
using orvane::rar4::Rar4Entry;
using namespace orvane::testing;

// A literal passed here ends at its first zero byte, because string_view measures it as a C
// string.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Rar4Writer, Crc32OfTheCheckString) {
    // The standard check value of CRC-32.
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926U);
    // Continued over pieces gives the same as over the whole.
    EXPECT_EQ(Crc32(Bytes("6789"), Crc32(Bytes("12345"))), 0xCBF43926U);
    // With no input the initial and final inversions cancel out, which leaves 0.
    EXPECT_EQ(Crc32({}), 0U);
}

TEST(Rar4Writer, EmptyArchiveIsMarkerMainHeaderAndEndBlock) {
    const std::vector<std::uint8_t> expected = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, // marker
                                                0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // archive header
                                                0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00}; // end of archive
    EXPECT_EQ(MakeStoredRar4({}), expected);
}

TEST(Rar4Writer, FileHeaderFields) {
    const std::vector<std::uint8_t> rar = MakeStoredRar4({{"AB", Bytes("xyz")}});
    // Marker and archive header (7 + 13), file header (32 fixed bytes and the 2 of the name),
    // data, end block: 64 bytes.
    ASSERT_EQ(rar.size(), 20U + 34U + 3U + 7U);
    const std::uint8_t* h = rar.data() + 20;
    EXPECT_EQ(h[2], 0x74);                 // file header
    // Fields are little-endian: 0x00 then 0x80 gives 0x8000.
    EXPECT_EQ(h[3] | (h[4] << 8), 0x8000); // long block
    EXPECT_EQ(h[5] | (h[6] << 8), 34);     // header size
    EXPECT_EQ(h[7], 3);                    // packed size
    EXPECT_EQ(h[11], 3);                   // unpacked size
    EXPECT_EQ(h[25], 0x30);                // stored
    EXPECT_EQ(std::string(h + 32, h + 34), "AB");
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    const std::uint32_t crc =
        h[16] | (h[17] << 8) | (h[18] << 16) | (static_cast<std::uint32_t>(h[19]) << 24);
    EXPECT_EQ(crc, Crc32(Bytes("xyz")));
    EXPECT_EQ(std::string(h + 34, h + 37), "xyz");
}

TEST(Rar4Writer, LibarchiveReadsEntriesBack) {
    std::vector<std::uint8_t> binary(300);
    // 7 is odd, so the first 256 bytes take each value once, zero included; the length of 300 does
    // not fit in one byte.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> rar = MakeStoredRar4(
        {{"CALIB.FFC", binary}, {"FOLDER", {}, true}, {"empty.txt", {}}, {"last.bin", Bytes("end")}});
    std::string error;
    const auto list = orvane::testing::ListArchive(rar, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[0].name, "CALIB.FFC");
    EXPECT_TRUE(list[0].regular);
    EXPECT_EQ(list[0].data, std::string(binary.begin(), binary.end()));
    // Only the first six characters are compared, which leaves room for a trailing slash on a
    // folder name.
    EXPECT_EQ(list[1].name.substr(0, 6), "FOLDER");
    EXPECT_FALSE(list[1].regular);
    EXPECT_EQ(list[2].data, "");
    EXPECT_EQ(list[3].data, "end");
}

TEST(Rar4Writer, HeaderCorruptionIsDetectedByTheReader) {
    const std::vector<std::uint8_t> good = MakeStoredRar4({{"CALIB.FFC", Bytes("calibration data")}});
    // Counted from the file header at 20: 12 is the second byte of the unpacked size, 33 the
    // second letter of the name. The header checksum is not updated to match.
    for (std::size_t offset : {std::size_t{20 + 12}, std::size_t{20 + 33}}) { // a size byte, a name byte
        std::vector<std::uint8_t> bad = good;
        bad[offset] ^= 0x55;
        std::string error;
        orvane::testing::ListArchive(bad, error);
        EXPECT_NE(error, "") << offset;
    }
}

TEST(Rar4Index, RecordedDataChecksumsInOrder) {
    TempDir tmp;
    const std::vector<std::uint8_t> rar =
        MakeStoredRar4({{"A", Bytes("first")}, {"D", {}, true}, {"B", Bytes("x")}});
    const std::filesystem::path file = tmp.path() / "a.rar";
    orvane::testing::WriteFileBytes(file, std::string(rar.begin(), rar.end()));
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto crcs = orvane::unrar::ReadRar4FileCrcs(fd);
    // The descriptor must stand at the start after the call, so that it can be read again from
    // there.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
    ASSERT_TRUE(crcs.has_value());
    // The folder keeps its place with a 0, so positions in the list match the order of the
    // entries.
    EXPECT_EQ(*crcs, (std::vector<std::uint32_t>{Crc32(Bytes("first")), 0U, Crc32(Bytes("x"))}));

    orvane::testing::WriteFileBytes(file, "PK\x03\x04 not a rar archive");
    const int other = ::open(file.c_str(), O_RDONLY);
    // A foreign file gives no value, which differs from an empty list.
    EXPECT_FALSE(orvane::unrar::ReadRar4FileCrcs(other).has_value());
    ::close(other);
}

// A large-file header whose 64-bit packed size wraps the block chain round to the same
// header: the walk must end, not go round for ever.
TEST(Rar4Index, PackedSizeThatWrapsRoundEndsTheWalk) {
    std::vector<std::uint8_t> rar = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // The checksum bytes of both headers stay zero, so this test also needs a walk that does not
    // reject them.
    const std::vector<std::uint8_t> mainHeader = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    rar.insert(rar.end(), mainHeader.begin(), mainHeader.end());
    // 32 fixed bytes plus 8 for the upper halves of the two sizes; the name is empty.
    std::vector<std::uint8_t> file(40, 0);
    file[2] = 0x74;
    file[3] = 0x00; // flags 0x8100: packed size follows, large file
    file[4] = 0x81;
    file[5] = 40;                                       // header size
    // Unsigned wrap gives 0xFFFFFFFFFFFFFFD8: the low half goes to offset 7, the high half to 32.
    const std::uint64_t packed = 0 - std::uint64_t{40}; // header size + packed size = 2^64
    for (int i = 0; i < 4; ++i) {
        file[7 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
        file[32 + i] = static_cast<std::uint8_t>(packed >> (32 + 8 * i));
        file[16 + i] = static_cast<std::uint8_t>(0xCAFEF00DU >> (8 * i)); // data CRC
    }
    rar.insert(rar.end(), file.begin(), file.end());
    TempDir tmp;
    const std::filesystem::path path = tmp.path() / "wrap.rar";
    orvane::testing::WriteFileBytes(path, std::string(rar.begin(), rar.end()));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto crcs = orvane::unrar::ReadRar4FileCrcs(fd);
    ::close(fd);
    ASSERT_TRUE(crcs.has_value());
    // One checksum: the header is counted once and the walk still returns what it found.
    EXPECT_EQ(*crcs, (std::vector<std::uint32_t>{0xCAFEF00DU}));
}

TEST(Rar4Writer, RefusesEmptyName) {
    EXPECT_THROW(MakeStoredRar4({{"", Bytes("x")}}), std::invalid_argument);
}

} // namespace
