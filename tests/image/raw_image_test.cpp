/*
 * Pins the memory layout of a raw image and the packing of its pixels. One allocation holds a
 * 40-byte header, a palette of 256 entries, two bytes per pixel and a 1026-byte trailer; the tests
 * read it both at fixed offsets from Bytes() and through the accessors, so the two views must
 * agree. The trailer lies directly behind the pixels, so a change of height has to move it. The
 * packing tests start from groups worked out by hand and end with a round trip over random values.
 */
#include "image/acq_flags.h"
#include "image/pixel_unpack.h"
#include "image/raw_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace orvane {
namespace {

// Copies the bytes with memcpy, so the offset needs no alignment; the value is read in the
// machine's byte order.
std::uint32_t U32(const RawImage& img, std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, img.Bytes() + off, 4);
    return v;
}

TEST(RawImage, AllocationSizeHeaderAndPalette) {
    struct Case {
        int slot;
        std::size_t bytes;
    };
    // 2090 is 40 header bytes, 256 palette entries of 4 bytes (1024) and 1026 trailer bytes.
    for (const Case c : {Case{0, 1000u * 1500 * 2 + 2090}, Case{1, 1300u * 1700 * 2 + 2090}}) {
        const ImageGeometry g = GeometryOfSlot(c.slot);
        RawImage img = RawImage::Allocate(g.width, g.height);
        EXPECT_EQ(img.AllocatedBytes(), c.bytes);
        EXPECT_EQ(U32(img, 0), 40u);
        EXPECT_EQ(img.Width(), g.width);
        EXPECT_EQ(img.Height(), g.height);
        std::uint16_t planes, bits;
        std::memcpy(&planes, img.Bytes() + 12, 2);
        std::memcpy(&bits, img.Bytes() + 14, 2);
        EXPECT_EQ(planes, 1);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(U32(img, 16), 0u);
        EXPECT_EQ(U32(img, 20), 0u);
        EXPECT_EQ(U32(img, 24), 50000u);
        EXPECT_EQ(U32(img, 28), 50000u);
        EXPECT_EQ(U32(img, 32), 256u);
        EXPECT_EQ(U32(img, 36), 0u);
        for (int i : {0, 1, 127, 255}) {
            const std::uint8_t* e = img.Bytes() + 40 + i * 4;
            EXPECT_EQ(e[0], i);
            EXPECT_EQ(e[1], i);
            EXPECT_EQ(e[2], i);
            EXPECT_EQ(e[3], 0);
        }
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(img.Pixels()) - img.Bytes(), 1064);
        EXPECT_EQ(img.Trailer() - img.Bytes(), std::ptrdiff_t(1064 + g.PixelCount() * 2));
        for (std::size_t i = 1064; i < img.AllocatedBytes(); ++i) ASSERT_EQ(img.Bytes()[i], 0);
    }
    // Four pixels pack into seven bytes: 1000 x 1500 x 7 / 4 = 2625000.
    EXPECT_EQ(GeometryOfSlot(0).PackedBytes(), 2625000u);
    EXPECT_EQ(GeometryOfSlot(1).PackedBytes(), 3867500u);
    EXPECT_EQ(GeometryOfSlot(0).cornerSize, 115);
    EXPECT_EQ(GeometryOfSlot(1).cornerSize, 270);
}

TEST(RawImage, ExposureFieldsLiveInTheHeader) {
    RawImage img = RawImage::Allocate(8, 4);
    img.SetEnergy(4500);
    img.SetIntegrationTime(120);
    EXPECT_EQ(U32(img, 20), 4500u);
    EXPECT_EQ(U32(img, 36), 120u);
    EXPECT_EQ(img.Energy(), 4500u);
    EXPECT_EQ(img.IntegrationTime(), 120u);
    // 9 x 4 asks for 36 pixels where 32 were allocated.
    EXPECT_THROW(img.SetSize(9, 4), std::invalid_argument);
    EXPECT_THROW(RawImage::Allocate(0, 4), std::invalid_argument);
}

TEST(RawImage, DroppingRowsMovesPixelsAndTrailer) {
    RawImage img = RawImage::Allocate(3, 6);
    for (std::size_t i = 0; i < 18; ++i) img.Pixels()[i] = std::uint16_t(i);
    for (int i = 0; i < 1026; ++i) img.Trailer()[i] = std::uint8_t(i * 7);
    // Four rows of three pixels go, so value 12 becomes the first pixel and the trailer starts 24
    // bytes earlier.
    DropLeadingRows(img, 4);
    EXPECT_EQ(img.Height(), 2);
    EXPECT_EQ(img.Width(), 3);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(img.Pixels()[i], 12 + i);
    for (int i = 0; i < 1026; ++i) ASSERT_EQ(img.Trailer()[i], std::uint8_t(i * 7));
}

TEST(AcqFlags, Bits) {
    using namespace acq_flags;
    EXPECT_EQ(kSubstractDark, 0x10u);
    EXPECT_EQ(kSubstract5Dark, 0x20u);
    EXPECT_EQ(kApplyFFC, 0x40u);
    EXPECT_EQ(kGetOnlyBlack, 0x80u);
    EXPECT_EQ(kDiagnosticDump, 0x800u);
    EXPECT_EQ(kApplyAverage5, 0x1000u);
    EXPECT_EQ(kApplyMedian3, 0x2000u);
    EXPECT_EQ(kApplyMedian5, 0x4000u);
    EXPECT_EQ(kAdjustFFC, 0x8000u);
    // 0x2043 is 0x2000 + 0x40 + 3, and the 3 in the low bits is the orientation.
    EXPECT_EQ(OrientationOf(0x2043), Orientation::Right);
    EXPECT_TRUE(HasFlag(0x2043, kApplyMedian3));
}

TEST(Unpack, KnownGroups) {
    struct Case {
        std::uint8_t in[7];
        std::uint16_t out[4];
    };
    // In the third group the second pixel joins the low two bits of 0x02, all of 0x03 and the top
    // four bits of 0x04: 2 * 4096 + 3 * 16 + 0.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {16383, 16383, 16383, 16383}},
        {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        // p0 = b0*64 + (b1 >> 2) ...
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
         {64 + 0, 2 * 4096 + 3 * 16 + 0, 4 * 1024 + 5 * 4 + 0, 6 * 256 + 7}},
        {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {8192, 0, 0, 0}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::uint16_t p[4];
        UnpackGroup(c.in, p);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], c.out[i]) << i;
    }
}

TEST(Unpack, PackIsTheInverse) {
    std::mt19937 rng(7);
    for (int t = 0; t < 1000; ++t) {
        std::uint16_t p[4], q[4];
        // Values stay within 14 bits, since four of them fill the seven bytes exactly.
        for (auto& v : p) v = std::uint16_t(rng() & 0x3FFF);
        std::uint8_t b[7];
        PackGroup(p, b);
        UnpackGroup(b, q);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(p[i], q[i]);
    }
}

} // namespace
} // namespace orvane
