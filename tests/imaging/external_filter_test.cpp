#include "imaging/external_filter.h"
#include "kvfilter/kvfilter_stub.h"
#include "platform/dynamic_library.h"
#include "platform/notify.h"
#include "support/recording_notifier.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane {
namespace {

using testing::RecordingNotifier;

class ExternalFilterTest : public ::testing::Test {
protected:
    // SetNotifier receives a pointer into the fixture, so TearDown has to clear it before the
    // fixture is destroyed. GoogleTest builds a new fixture for each test, so the list starts
    // empty.
    void SetUp() override { SetNotifier(&notifier_); }
    void TearDown() override { SetNotifier(nullptr); }

    static ExternalFilterOptions Options(const char* library) {
        ExternalFilterOptions options;
        options.title = "Orvane";
        options.missingLibraryText = "Text 813: filter library missing";
        // Replacing the default names limits the search to this one library, so another name
        // cannot hide a failure to load it.
        options.libraryNames = {library};
        return options;
    }

    // The stand-in library stays loaded while the test holds it, so that what it
    // recorded survives the filter's own unload.
    static const KVTestCall* Recorder(const DynamicLibrary& library) {
        return library.Function<KVTestLastCallFunction>(kKVTestLastCall)();
    }

    RecordingNotifier notifier_;
};

TEST_F(ExternalFilterTest, CallsTheExportInPlaceWithBothBlocks) {
    // Opening a path that is already loaded gives the same instance, so the record read here is
    // the one written during ExternalFilter's call.
    auto holder = DynamicLibrary::Open(KVFILTER_OK_PATH);
    ASSERT_TRUE(holder);
    const KVTestCall* call = Recorder(*holder);
    PicturePtr picture = test::RandomGrey(1000, 1500, 4);

    struct Case {
        int value;
        std::int16_t strength;
        double factor;
        std::int16_t mode;
    };
    // 99 and 100 lie on either side of the switch between the two modes. Above it the factor also
    // depends on the value: 0.22 at 100 and 0.25 at 130.
    for (const Case c :
         {Case{-120, 5, 0.4, 0}, Case{99, 5, 0.4, 0}, Case{100, 50, 0.22, 1}, Case{130, 50, 0.25, 1}}) {
        const int callsBefore = call->calls;
        PicturePtr result = ExternalFilter(picture.get(), c.value, Options(KVFILTER_OK_PATH));
        ASSERT_TRUE(result) << c.value;
        EXPECT_EQ(call->calls, callsBefore + 1);
        // The block as bytes at their offsets.
        std::int16_t i16;
        double f64;
        // The double starts at offset 8, leaving six bytes of padding after the first 16-bit
        // field. Copying with memcpy reads the fields without alignment or aliasing problems.
        std::memcpy(&i16, call->parameters + 0, 2);
        EXPECT_EQ(i16, c.strength);
        std::memcpy(&f64, call->parameters + 8, 8);
        EXPECT_DOUBLE_EQ(f64, c.factor);
        std::memcpy(&i16, call->parameters + 16, 2);
        EXPECT_EQ(i16, 0);
        std::memcpy(&i16, call->parameters + 18, 2);
        EXPECT_EQ(i16, c.mode);
        std::memcpy(&i16, call->parameters + 20, 2);
        EXPECT_EQ(i16, 12); // 1000 x 1500
        EXPECT_EQ(call->image.width, 1000u);
        EXPECT_EQ(call->image.height, 1500u);
        EXPECT_EQ(call->image.stride, result->Stride());
        EXPECT_EQ(call->image.bitsPerSample, 8u);
        EXPECT_EQ(call->image.planes, 1u);
        // The library is handed the result's own pixel memory, so nothing has to be copied back
        // afterwards.
        EXPECT_EQ(call->image.pixels, result->Row(0));
        EXPECT_EQ(call->reserved, 0);
        // Changed in place: the stand-in inverts every byte. The input is untouched.
        EXPECT_EQ(test::PixelAt(*result, 999, 1499)[1], 255 - test::PixelAt(*picture, 999, 1499)[1]);
        // These checks would also fail if the input had been inverted along with the result, since
        // no whole number v equals 255 - v.
        EXPECT_EQ(test::PixelAt(*result, 0, 0)[0], 255 - test::PixelAt(*picture, 0, 0)[0]);
    }
    EXPECT_TRUE(notifier_.shown.empty());
}

TEST_F(ExternalFilterTest, FoundByTheProductNamesThroughTheLibrarySearch) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's dlopen interceptor calls the loader from its own library,
    // whose run path does not hold the stand-in's folder.
    GTEST_SKIP() << "the library search through the program's run path is not seen under AddressSanitizer";
#endif
    PicturePtr picture = test::RandomGrey(16, 8, 4);
    ExternalFilterOptions options; // libKVFilter.so, then KVFilter.DLL
    PicturePtr result = ExternalFilter(picture.get(), 0, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(test::PixelAt(*result, 3, 3)[2], 255 - test::PixelAt(*picture, 3, 3)[2]);
}

TEST_F(ExternalFilterTest, MissingLibraryShowsText813WithTheErrorIcon) {
    PicturePtr picture = test::RandomGrey(16, 8, 4);
    EXPECT_FALSE(ExternalFilter(picture.get(), 0, Options("libKVFilterThatDoesNotExist.so")));
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, "Text 813: filter library missing");
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Error);
}

TEST_F(ExternalFilterTest, BrokenLibraryCountsAsMissing) {
    // A file that is not a shared library.
    const std::string broken = std::string(ORVANE_SOURCE_DIR) + "/resources/skin/MARK_SENSOR_2.png";
    // The file exists but the loader rejects it; the outcome must match that of an absent file.
    PicturePtr picture = test::RandomGrey(16, 8, 4);
    EXPECT_FALSE(ExternalFilter(picture.get(), 0, Options(broken.c_str())));
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Error);
}

TEST_F(ExternalFilterTest, MissingExportIsSilent) {
    PicturePtr picture = test::RandomGrey(16, 8, 4);
    // This library does load and lacks just the function, which is why no message is expected.
    EXPECT_FALSE(ExternalFilter(picture.get(), 0, Options(KVFILTER_NOEXPORT_PATH)));
    EXPECT_TRUE(notifier_.shown.empty());
}

TEST_F(ExternalFilterTest, FailingExportShowsNotOk) {
    auto holder = DynamicLibrary::Open(KVFILTER_FAIL_PATH);
    ASSERT_TRUE(holder);
    PicturePtr picture = test::RandomGrey(16, 8, 4);
    const auto before = test::PixelBytes(*picture);
    EXPECT_FALSE(ExternalFilter(picture.get(), 150, Options(KVFILTER_FAIL_PATH)));
    // The count is compared with 1, not with an earlier value, so the library must be freshly
    // loaded when this test starts.
    EXPECT_EQ(Recorder(*holder)->calls, 1);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, "lpfnApplyTELUN2FilterX0X3 Not OK");
    EXPECT_EQ(test::PixelBytes(*picture), before);
}

TEST_F(ExternalFilterTest, NoPictureOrEmptyPicture) {
    // The library named here works, so the picture alone causes the refusal.
    EXPECT_FALSE(ExternalFilter(nullptr, 0, Options(KVFILTER_OK_PATH)));
    Picture empty;
    EXPECT_FALSE(ExternalFilter(&empty, 0, Options(KVFILTER_OK_PATH)));
    EXPECT_TRUE(notifier_.shown.empty());
}

TEST(KVFilterSizeCode, RatioAndShortSide) {
    struct Case {
        int width, height;
        std::int16_t expected;
    };
    // The ratio is long side over short side in whole numbers, so 1500 / 1000 counts as 1; D is
    // the short side. Whichever of D / 30, D / 40 and D / 58.2 falls in the range for that ratio
    // gives 0, 2 or 10, and otherwise the code is 12. A short side of 1600 thus gives 2 at ratio 1
    // (1600 / 40 = 40) but 0 at ratio 2 (1600 / 30 = 53). Ratio 3 and a zero side give 12.
    const Case cases[] = {
        {1000, 1500, 12},                  // ratio 1, D 1000: 33, 25, 17.18 all outside (38, 44)
        {1500, 1000, 12}, {1300, 1700, 0}, // D / 30 = 43
        {1696, 1300, 0},  {1600, 1700, 2}, // D / 40 = 40
        {2300, 2400, 10},                  // D / 58.2 = 39.5
        {1600, 3200, 0},                   // ratio 2: (50, 58), D / 30 = 53
        {2100, 4200, 2},                   // D / 40 = 52
        {100, 300, 12},   {0, 100, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVFilterSizeCode(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

} // namespace
} // namespace orvane
