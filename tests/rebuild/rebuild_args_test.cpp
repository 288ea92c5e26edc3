#include "rebuild_run.h"
#include "rebuild_settings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(RebuildArguments, DefaultsWhenNothingIsGiven) {
    const RebuildSettings s = ParseRebuildArguments({});
    EXPECT_EQ(s.mode, RebuildSettings::kNoMode);
    EXPECT_FALSE(s.hasDescriptor);
    EXPECT_FALSE(s.showWindow);
    EXPECT_FALSE(s.percentile);
    EXPECT_EQ(s.tx, -1);
    EXPECT_EQ(s.ty, -1);
    EXPECT_EQ(s.gammaPercent, 0);
}

TEST(RebuildArguments, TheCommandLineOfTheHandOff) {
    const RebuildSettings s =
        ParseRebuildArguments({"/rf", "/N:/images/LAS3A1F.NFOT", "/P2", "/PW", "/F:60", "/V:2", "/L:-10",
                               "/C:15", "/G:80", "/Tx:322", "/Ty:200", "/Teeth:36,37"});
    EXPECT_EQ(s.mode, RebuildSettings::kFiltered);
    EXPECT_EQ(s.descriptorPath, "/images/LAS3A1F.NFOT");
    EXPECT_TRUE(s.percentile);
    EXPECT_TRUE(s.showWindow);
    EXPECT_EQ(s.filterLevel, 60);
    EXPECT_EQ(s.filterType, 2);
    EXPECT_EQ(s.luminosity, -10);
    EXPECT_EQ(s.contrast, 15);
    EXPECT_EQ(s.gammaPercent, 80);
    EXPECT_EQ(s.tx, 322);
    EXPECT_EQ(s.ty, 200);
    EXPECT_EQ(s.teeth, (std::vector<int>{36, 37}));
    // A list that is not valid names no teeth.
    EXPECT_TRUE(ParseRebuildArguments({"/Teeth:36,99"}).teeth.empty());
}

struct ModeCase {
    std::vector<std::string> args;
    int mode;
};

class RebuildMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RebuildMode, LaterSwitchWinsAndCaseDoesNotMatter) {
    EXPECT_EQ(ParseRebuildArguments(GetParam().args).mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildMode,
                         ::testing::Values(ModeCase{{"/rb"}, 0}, ModeCase{{"/FT"}, 1}, ModeCase{{"/Rf"}, 2},
                                           ModeCase{{"/rb", "/rf"}, 2}, ModeCase{{"/rf", "/rb"}, 0},
                                           ModeCase{{"/rbx"}, -1}, ModeCase{{"rb"}, -1},
                                           ModeCase{{"/unknown", "/ft"}, 1}));

struct NumberCase {
    std::string text;
    int value;
};

class LeadingNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumber, SignAndLeadingDigitsOnly) {
    EXPECT_EQ(LeadingInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeadingNumber,
                         ::testing::Values(NumberCase{"42", 42}, NumberCase{"-7", -7}, NumberCase{"+5", 5},
                                           NumberCase{"12abc", 12}, NumberCase{"abc", 0}, NumberCase{"", 0},
                                           NumberCase{"  9", 9}, NumberCase{"99999999999", 2147483647},
                                           NumberCase{"-99999999999", -2147483647 - 1}));

TEST(RebuildArguments, DescriptorPathOddQuoting) {
    EXPECT_EQ(ParseRebuildArguments({"/N:\"/a b/LAS1.NFOT\""}).descriptorPath, "/a b/LAS1.NFOT");
    EXPECT_EQ(ParseRebuildArguments({"/N:\"/a b/LAS1.NFOT"}).descriptorPath, "/a b/LAS1.NFOT");
    EXPECT_EQ(ParseRebuildArguments({"/n:/x/y z.NFOT"}).descriptorPath, "/x/y z.NFOT");
    EXPECT_FALSE(ParseRebuildArguments({"/N:"}).hasDescriptor);
    EXPECT_FALSE(ParseRebuildArguments({"/N:\"\""}).hasDescriptor);
    // A later /N: replaces an earlier one.
    EXPECT_EQ(ParseRebuildArguments({"/N:/a.NFOT", "/N:/b.NFOT"}).descriptorPath, "/b.NFOT");
}

TEST(RebuildReport, Format) {
    EXPECT_EQ(FormatRebuildReport("invalid mode", 160),
              "invalid mode failed with error 160 : One or more arguments are not correct.");
    EXPECT_EQ(FormatRebuildReport("/x/LAS1.NFOT", 2),
              "/x/LAS1.NFOT failed with error 2 : The system cannot find the file specified.");
}

} // namespace
} // namespace orvane
