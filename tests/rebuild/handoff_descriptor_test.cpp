// The hand-off descriptor as text: the fields read, the completion, and how a published
// descriptor is recognised as the completion of a hand-off.
#include "handoff_descriptor.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using orvane::testing::Utf16File;

const std::string kHandoff = Utf16File("[PATIENT]\r\nName=Test\r\n[FILTER]\r\nGamma=0.80\r\n"
                                       "[ACQUISITION]\r\nOscillo=0A0B\r\nWidth=64\r\nHeight=80\r\n"
                                       "File8=\r\nFile16=/img/LAS1.TMP\r\nResolution=High\r\n");

TEST(HandoffDescriptor, ReadsTheRawFileAndItsSize) {
    const HandoffFields f = ReadHandoffFields(kHandoff);
    EXPECT_EQ(f.file16, "/img/LAS1.TMP");
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 80);
    const HandoffFields none = ReadHandoffFields("[ACQUISITION]\nWidth=x\n");
    EXPECT_EQ(none.file16, "");
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

TEST(HandoffDescriptor, CompletionChangesOnlyTheFourKeys) {
    const std::string done = CompleteDescriptor(kHandoff, 80, 64, "/img/LAS1.bmp", "/img/LAS1.raw");
    EXPECT_EQ(done, Utf16File("[PATIENT]\r\nName=Test\r\n[FILTER]\r\nGamma=0.80\r\n"
                              "[ACQUISITION]\r\nOscillo=0A0B\r\nWidth=80\r\nHeight=64\r\n"
                              "File8=/img/LAS1.bmp\r\nFile16=/img/LAS1.raw\r\nResolution=High\r\n"));
    EXPECT_EQ(AcquisitionValue(done, "File8"), "/img/LAS1.bmp");
}

TEST(HandoffDescriptor, RecognisesItsOwnCompletionOnly) {
    const std::string done = CompleteDescriptor(kHandoff, 80, 64, "/img/LAS1.bmp", "/img/LAS1.raw");
    EXPECT_TRUE(IsCompletionOf(done, kHandoff, "/img/LAS1.bmp", "/img/LAS1.raw"));
    // Other result names, another hand-off, or any other key changed: not this one.
    EXPECT_FALSE(IsCompletionOf(done, kHandoff, "/img/LAS2.bmp", "/img/LAS1.raw"));
    EXPECT_FALSE(IsCompletionOf(done, kHandoff, "/img/LAS1.bmp", "/img/LAS2.raw"));
    std::string other = kHandoff;
    other[other.find('T', 20)] = 'B'; // a letter of the patient's name
    EXPECT_FALSE(IsCompletionOf(done, other, "/img/LAS1.bmp", "/img/LAS1.raw"));
    EXPECT_FALSE(IsCompletionOf(kHandoff, kHandoff, "/img/LAS1.bmp", "/img/LAS1.raw"));
}

} // namespace
} // namespace orvane
