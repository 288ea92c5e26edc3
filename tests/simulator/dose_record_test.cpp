// The simulated inside sensor's dose record from one exposure to the next.
#include "simulator/dose_record.h"

#include <gtest/gtest.h>

namespace orvane::sim {
namespace {

// Joins two neighbouring bytes, high byte first: bytes 7 and 8 of kFirst, 0x01 and 0x2C, give 300.
// The caller keeps at + 1 inside the record.
int Be16(const DoseRecordBytes& r, int at) {
    return (r[at] << 8) | r[at + 1];
}

// The two-byte fields at 2, 4, 7 and 10 hold 120, 118, 300 and 80. They already keep the relation
// checked below: the field at 4 is under the one at 2.
const DoseRecordBytes kFirst{70, 7, 0x00, 0x78, 0x00, 0x76, 0, 0x01, 0x2C, 2, 0x00, 0x50, 1, 0};

TEST(DoseRecord, TheFirstExposureAnswersTheConfiguredRecordAndEveryLaterOneItsOwn) {
    EXPECT_EQ(DoseRecordOfExposure(kFirst, 1, 0), kFirst);
    EXPECT_EQ(DoseRecordOfExposure(kFirst, 1, -3), kFirst);
    for (std::uint64_t seed : {0ULL, 1ULL, 250123ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        SCOPED_TRACE(seed);
        DoseRecordBytes previous = kFirst;
        for (int n = 1; n <= 40; ++n) {
            const DoseRecordBytes r = DoseRecordOfExposure(kFirst, seed, n);
            EXPECT_EQ(r, DoseRecordOfExposure(kFirst, seed, n)) << "the same for the same seed and number";
            // previous starts as kFirst, so exposure 1 must differ from the configured record too.
            // Later exposures are compared with their direct predecessor, not with all earlier
            // ones.
            for (int field : {0, 1}) EXPECT_NE(r[field], previous[field]) << n;
            for (int field : {2, 4, 7, 10})
                EXPECT_NE(Be16(r, field), Be16(previous, field)) << n << " at " << field;
            EXPECT_GE(r[0], 60);
            EXPECT_LE(r[0], 90);
            EXPECT_GE(r[1], 4);
            EXPECT_LE(r[1], 8);
            EXPECT_GE(Be16(r, 2), 60);
            EXPECT_LE(Be16(r, 2), 400);
            EXPECT_GT(Be16(r, 4), 0);
            EXPECT_LT(Be16(r, 4), Be16(r, 2));
            EXPECT_LE(r[9], 3);
            EXPECT_EQ(r[6], kFirst[6]);
            EXPECT_EQ(r[12], kFirst[12]);
            EXPECT_EQ(r[13], kFirst[13]);
            previous = r;
        }
    }
    EXPECT_NE(DoseRecordOfExposure(kFirst, 1, 1), DoseRecordOfExposure(kFirst, 2, 1)) << "the seed counts";
}

} // namespace
} // namespace orvane::sim
