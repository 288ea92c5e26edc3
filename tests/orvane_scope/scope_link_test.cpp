// The viewer against the acquisition program's own end of the link (OscilloscopeLink,
// which Orvane /oscillo uses), run on a thread of its own as the program would: the
// messages arrive, each is answered at once, Stop answers -1; the window shows the
// stream, stops it from its button or when it is closed, and saves the samples as CSV.
#include "scope_link.h"
#include "scope_window.h"

#include "cycle/oscilloscope_link.h"
#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::scope {
namespace {

namespace fs = std::filesystem;

// Builds 64 bytes of UTF-16, low byte first: "KA" gives 4B 00 41 00. At most 31 characters are
// copied, so the last two bytes stay zero and the text always has an end.
std::vector<std::uint8_t> TextMessage(const std::string& ascii) {
    std::vector<std::uint8_t> bytes(64, 0);
    for (std::size_t i = 0; i < ascii.size() && i < 31; ++i)
        bytes[2 * i] = static_cast<std::uint8_t>(ascii[i]);
    return bytes;
}

// Gives 290 levels from 1 to 250 and then 30 zeros. A level is never 0, because the first zero
// ends a block's samples and the totals below count on 290. With from = 7 the first level is 8;
// the 244th reaches 1 again.
std::vector<std::uint8_t> SampleBlock(std::uint8_t from) {
    std::vector<std::uint8_t> block(320, 0);
    for (std::size_t i = 0; i < 290; ++i) block[i] = static_cast<std::uint8_t>(1 + (from + i) % 250);
    return block;
}

// The program's side: sends on its own thread while the test's thread runs the event loop.
class Program {
public:
    explicit Program(fs::path socket) : link_(std::move(socket), 5000) {}
    // Sends and waits (running the event loop meanwhile) for the answer.
    std::int32_t Send(std::uint32_t code, std::vector<std::uint8_t> bytes) {
        // The call to link_.Send blocks until the viewer answers, and the viewer answers from the
        // event loop of the test's thread. Calling it directly here would therefore stop the very
        // loop it waits for.
        std::atomic<bool> done{false};
        std::int32_t answer = 0;
        std::thread sender([&] {
            answer = link_.Send(code, bytes);
            done = true;
        });
        // Runs the event loop until the flag is set, for at most ten seconds.
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, 10000);
        // Joined before the check and before answer is read: answer is a plain integer written by
        // the other thread, and a thread still joinable when destroyed would end the program.
        sender.join();
        EXPECT_TRUE(answered);
        // Handles events still queued after the answer, so the caller's checks see their effect.
        QCoreApplication::processEvents();
        return answer;
    }

private:
    OscilloscopeLink link_;
};

class ScopeLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(tmp_.path().c_str(), 0700);
        // Set before each test asks for a socket path, so that the sockets go into the test's own
        // directory.
        env_.Set("XDG_RUNTIME_DIR", tmp_.path().c_str());
    }
    // Derived from the process id so that test programs running side by side rarely share a
    // socket: process 1234567 gets 934567. The range is 900000 to 999999.
    std::uint64_t Number() const { return 900000 + std::uint64_t(::getpid()) % 100000; }

    testing::TempDir tmp_;
    // Declared after tmp_ and so destroyed before it, while the directory still exists.
    testing::EnvGuard env_;
};

TEST_F(ScopeLinkTest, TheProgramsMessagesAreAnsweredAndStopAnswersMinusOne) {
    ScopeSession session;
    ScopeLink link(session);
    const fs::path socket = OscilloscopeSocketPath(Number());
    ASSERT_TRUE(link.Listen(socket)) << link.ErrorText().toStdString();
    // Only the user may connect.
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    Program program(socket);
    EXPECT_EQ(program.Send(message::SensorText, TextMessage("KAVRO T1 100042")), 0);
    EXPECT_EQ(session.Identity(), QStringLiteral("KAVRO T1 100042"));
    for (int b = 0; b < 3; ++b) EXPECT_EQ(program.Send(message::Samples, SampleBlock(std::uint8_t(b))), 0);
    EXPECT_EQ(session.State(), StreamState::Streaming);
    EXPECT_EQ(session.Trace().Total(), 3u * 290u);
    // Nothing is sent to the program at this point. The request shows only in the answer to its
    // next message.
    session.RequestStop();
    EXPECT_EQ(program.Send(message::Samples, SampleBlock(7)), -1);
    EXPECT_EQ(program.Send(message::Leaving, {}), 0);
    EXPECT_EQ(session.State(), StreamState::ProgramLeft);
    // The block answered with -1 is counted as well: 4 times 290 makes 1160 samples.
    EXPECT_EQ(session.Trace().Total(), 4u * 290u);
}

TEST_F(ScopeLinkTest, TheWindowStopsTheStreamAndSavesItsSamples) {
    ScopeOptions options;
    options.number = Number();
    options.wait = true;
    ScopeWindow window(options);
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    window.resize(800, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    Program program(OscilloscopeSocketPath(options.number));
    EXPECT_EQ(program.Send(message::SensorText, TextMessage("KAVRO T2 200017")), 0);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(program.Send(message::Samples, SampleBlock(std::uint8_t(10 * b))), 0);
    QTest::qWait(100); // a refresh of the plot
    EXPECT_TRUE(window.IdentityText().contains(QStringLiteral("KAVRO T2 200017")));
    EXPECT_EQ(window.StatusText().toStdString(), "streaming");
    // The trace is drawn.
    const QImage plot = window.Plot().grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Each comparison adds 0 or 1. An RGB32 pixel reads back with its alpha byte at FF, so the
    // colour needs the same byte before the two can be equal.
    int traced = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) traced += plot.pixel(x, y) == (kTraceColour | 0xFF000000u);
    EXPECT_GT(traced, 200);

    QPushButton* stop = nullptr;
    // The button is found by its text without the "&" that marks a shortcut key. The text is a
    // copy, so the button itself keeps its label.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Stop")) stop = button;
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    // Disabled at once, although the program learns of the stop only from the answer below.
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(program.Send(message::Samples, SampleBlock(99)), -1);
    EXPECT_EQ(program.Send(message::Leaving, {}), 0);
    QTest::qWait(100);
    EXPECT_EQ(window.StatusText().toStdString(), StateText(StreamState::ProgramLeft).toStdString());

    const fs::path csv = tmp_.path() / "samples.csv";
    ASSERT_TRUE(window.SaveCsv(QString::fromStdString(csv.string())));
    const std::string text = testing::ReadFileBytes(csv);
    // One heading line and six blocks of 290 samples, 1741 lines in all. The sixth block is the
    // one answered with -1, so stopping loses no samples already received.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 6 * 290);
    // The heading takes 13 characters and the first sample 4. Its level is 1 because the first
    // block was built from 0.
    EXPECT_EQ(text.substr(0, 17), "sample,level\n0,1\n");
}

TEST_F(ScopeLinkTest, ClosingTheWindowStopsTheProgramFirst) {
    ScopeOptions options;
    // One more than the number of the other tests, so this window gets a socket path of its own
    // within the same process.
    options.number = Number() + 1;
    options.wait = true;
    ScopeWindow window(options);
    ASSERT_TRUE(window.Start());
    window.show();
    Program program(OscilloscopeSocketPath(options.number));
    EXPECT_EQ(program.Send(message::Samples, SampleBlock(1)), 0);
    window.close();
    EXPECT_TRUE(window.isVisible()); // not before the program has left
    // Closing acts as a stop request, so the next block gets -1. The window goes only after the
    // Leaving message.
    EXPECT_EQ(program.Send(message::Samples, SampleBlock(2)), -1);
    EXPECT_EQ(program.Send(message::Leaving, {}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
}

TEST(ScopeArguments, NumberWaitProgramAndTheArgumentsOfOrvane) {
    QString error;
    // Without arguments the number is the default passed in, here 4711, and the viewer does not
    // wait.
    const auto plain = ParseScopeArguments({}, 4711, &error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->number, 4711u);
    EXPECT_FALSE(plain->wait);
    const auto full = ParseScopeArguments(
        {"123", "--wait", "--program", "/opt/o/Orvane", "--", "/simulator", "/image_path", "x"}, 4711,
        &error);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->number, 123u);
    EXPECT_TRUE(full->wait);
    EXPECT_EQ(full->program, QStringLiteral("/opt/o/Orvane"));
    // The "--" itself is dropped, and what follows is kept in order without being read as viewer
    // options.
    EXPECT_EQ(full->programArguments, (QStringList{"/simulator", "/image_path", "x"}));
    // Refused in turn: a number of zero, an option without its value, a second number, an unknown
    // option and a number too large for 64 bits.
    for (const QStringList& bad : {QStringList{"0"}, QStringList{"--program"}, QStringList{"12", "13"},
                                   QStringList{"--fast"}, QStringList{"99999999999999999999999"}}) {
        EXPECT_FALSE(ParseScopeArguments(bad, 4711, &error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace orvane::scope
