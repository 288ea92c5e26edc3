// The dose balloon and the screen previews.
#include "ui/window_fixture.h"

#include "config/settings_keys.h"
#include "image/quick_look.h"
#include "imaging/screen_preview.h"
#include "ui/balloon.h"
#include "ui/screen_previews.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

namespace orvane {
namespace {

using testing::WindowTest;

// Answers every question with `answer`, recording it.
class AnsweringNotifier final : public Notifier {
public:
    explicit AnsweringNotifier(NotifyAnswer answer) : answer_(answer) {}
    // Plain messages are recorded too and get Ok, so an empty `asked` shows that nothing at all
    // was put to the user, not merely that no question was.
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon, bool question,
                      NotifyAnswer) override {
        asked.push_back(title + "|" + text);
        return question ? answer_ : NotifyAnswer::Ok;
    }
    std::vector<std::string> asked;

private:
    NotifyAnswer answer_;
};

class BalloonTest : public WindowTest {
protected:
    // Raises a balloon near the window's lower left. The connection is queued, so
    // DoseBalloonClosed runs from the event loop after Popped has been emitted; a test has to let
    // events run before it looks at the answers or the setting.
    CBalloonMsgWnd* Raise(COrvaneDlg& window) {
        CBalloonMsgWnd* balloon = ShowBalloon(&window, "Orvane", "kV: 70",
                                              QPoint(window.x() + 50, window.y() + window.height() - 5));
        QObject::connect(balloon, &CBalloonMsgWnd::Popped, &window, &COrvaneDlg::DoseBalloonClosed,
                         Qt::QueuedConnection);
        return balloon;
    }
};

TEST_F(BalloonTest, ClosedByItsButtonTheWindowAsksAndYesStopsTheBalloons) {
    struct Case {
        NotifyAnswer answer;
        int tooltipAfter;
    } cases[] = {{NotifyAnswer::No, 1}, {NotifyAnswer::Yes, 0}};
    for (const Case& c : cases) {
        // Each round starts from true, so that the value left after No shows an untouched setting
        // and the one after Yes a real change.
        settings::Write(settings::key::AXO_K2INSIDE_SHOW_TOOLTIP, true);
        auto window = Window();
        AnsweringNotifier answering(c.answer);
        SetNotifier(&answering); // as the program's message boxes would answer
        QPointer<CBalloonMsgWnd> balloon = Raise(*window);
        ASSERT_TRUE(balloon->isVisible());
        QToolButton* close = balloon->findChild<QToolButton*>();
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        // The QPointer turns null once the balloon object is destroyed. The question comes through
        // the queued slot, so it gets a wait of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return balloon.isNull(); }, 2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answering.asked.empty(); }, 2000));
        EXPECT_EQ(answering.asked[0],
                  "Dose information|Stop showing the dose information after each acquisition?");
        EXPECT_EQ(settings::Read(settings::key::AXO_K2INSIDE_SHOW_TOOLTIP), c.tooltipAfter != 0);
        // `answering` is destroyed at the end of this round, before the window declared ahead of
        // it, so the fixture's notifier has to be back in place by then.
        SetNotifier(&notifier_);
    }
}

TEST_F(BalloonTest, TimeOutAndDragCloseWithoutAQuestion) {
    auto window = Window();
    // The answer is Yes on purpose: a question asked by mistake would also switch the setting off,
    // which the last check would notice.
    AnsweringNotifier answering(NotifyAnswer::Yes);
    SetNotifier(&answering);

    QPointer<CBalloonMsgWnd> timed = Raise(*window);
    timed->SetVisibleLimitMs(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timed.isNull(); }, 5000));

    // Several at once; a press on the window (the start of a drag) closes them all.
    QPointer<CBalloonMsgWnd> first = Raise(*window);
    QPointer<CBalloonMsgWnd> second = Raise(*window);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(160, 8));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(160, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && second.isNull(); }, 2000));
    // Gives a queued slot the time to run. Without this pause the check for no question could pass
    // before a wrongly asked one had arrived.
    QTest::qWait(50);
    EXPECT_TRUE(answering.asked.empty());
    EXPECT_TRUE(settings::Read(settings::key::AXO_K2INSIDE_SHOW_TOOLTIP));
    SetNotifier(&notifier_);
}

TEST_F(BalloonTest, ABalloonNeverTakesTheFocus) {
    auto window = Window();
    window->activateWindow();
    CBalloonMsgWnd* balloon = Raise(*window);
    EXPECT_TRUE(balloon->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(balloon->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(QApplication::activeWindow(), balloon);
}

TEST_F(BalloonTest, ThePreviewsCoverTheirRectangleOnEveryScreenUntilRemoved) {
    DesktopPreviews previews;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage picture(100, 150, QImage::Format_Grayscale8);
    picture.fill(200);
    const Picture shown(picture);
    // A rectangle that runs off the screen's right edge: only the part on the screen.
    const PreviewRect rect{screen.right() - 40, 100, screen.right() + 60, 250};
    previews.Show(shown, rect);
    ASSERT_EQ(previews.Panes().size(), 1u);
    const PreviewPane* pane = previews.Panes()[0];
    // PreviewRect's right and bottom lie one past the last pixel, while QRect's corners are
    // included. The pane therefore runs from screen.right() - 40 to screen.right(), 41 columns,
    // and from row 100 to row 249, 150 rows.
    EXPECT_EQ(pane->geometry(), QRect(QPoint(rect.left, rect.top), QPoint(screen.right(), rect.bottom - 1)));
    EXPECT_TRUE(pane->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(pane->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(pane->isVisible());
    const QImage grabbed = const_cast<PreviewPane*>(pane)->grab().toImage();
    EXPECT_EQ(qGray(grabbed.pixel(5, 5)), 200);
    // Panes are removed by the rectangle they were shown with; one that was not shown leaves the
    // others standing.
    previews.Remove(PreviewRect{0, 0, 1, 1});
    EXPECT_EQ(previews.Panes().size(), 1u);
    previews.Remove(rect);
    EXPECT_TRUE(previews.Panes().empty());

    // The quick look: its bytes' first row is the picture's bottom row.
    std::vector<std::uint8_t> bytes(10 * 4, 0);
    // The bytes are 4 rows of 10, the first row white. Stretched to 100 x 40, each row becomes 10
    // pixels high, and the first one lands at the bottom in rows 30 to 39: row 38 is white and row
    // 2 black.
    std::fill(bytes.begin(), bytes.begin() + 10, std::uint8_t{255});
    const ScreenRect quick{300, 200, 100, 40};
    previews.Show(quick, bytes, 10, 4);
    ASSERT_EQ(previews.Panes().size(), 1u);
    const QImage look = const_cast<PreviewPane*>(previews.Panes()[0])->grab().toImage();
    EXPECT_EQ(qGray(look.pixel(50, 38)), 255);
    EXPECT_EQ(qGray(look.pixel(50, 2)), 0);
    previews.Remove(quick);
    EXPECT_TRUE(previews.Panes().empty());
}

TEST_F(BalloonTest, TheWindowShowsThePreviewsOfTheResultStage) {
    auto window = Window();
    QImage picture(100, 150, QImage::Format_Grayscale8);
    picture.fill(90);
    const Picture shown(picture);
    const auto rect = ShowPreview(&window->Previews(), &shown, 400, 300, 100);
    ASSERT_TRUE(rect.has_value());
    int panes = 0;
    // Counted among the application's top-level widgets rather than through the window, so a pane
    // left on the screen after the dialog has ended would still be found.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<PreviewPane*>(top) && top->isVisible()) ++panes;
    EXPECT_EQ(panes, 1);
    // The window is told which rectangle is on the screen before the dialog ends; after EndDialog
    // no visible pane may be left.
    window->PreviewShown(*rect);
    window->EndDialog(QDialog::Accepted);
    QTest::qWait(10);
    panes = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<PreviewPane*>(top) && top->isVisible()) ++panes;
    EXPECT_EQ(panes, 0);
}

} // namespace
} // namespace orvane
