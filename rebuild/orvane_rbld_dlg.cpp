/*
 * Shows a picture and turns or mirrors it on command, together with its 16-bit samples. Each
 * button's click goes to Command, which changes the caller's picture and samples in place, writes
 * the size back and asks the picture area to repaint. The area holds a reference to the same
 * picture pointer and fits the picture anew at each painting. Since the dialog works on
 * references, the caller's objects must outlive it, and turns already made are not undone when it
 * is closed without OK.
 */
#include "orvane_rbld_dlg.h"

#include "imaging/mul_div.h"
#include "imaging/sample_turns.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

// The button images live in a static library: register them explicitly.
static void InitRebuildResources() {
    // The macro declares a function at the place where it is used, so it must stand outside any
    // namespace; hence this helper above orvane.
    Q_INIT_RESOURCE(rebuild);
}

namespace orvane {

// Dialog units of the template ("MS Shell Dlg" 8: base units 6 x 13 pixels).
namespace {
// Integer division drops the fraction: the dialog width of 321 units becomes 1926 / 4 = 481
// pixels, the height of 274 units 3562 / 8 = 445.
constexpr int DluX(int x) {
    return x * 6 / 4;
}
constexpr int DluY(int y) {
    return y * 13 / 8;
}
// Leaves 2 pixels on each side of the 48-pixel icons; the pitch below leaves 12 pixels between
// buttons.
constexpr int kButtonSquare = 52;
constexpr int kButtonPitch = 64;
} // namespace

FitRect FitPicture(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
    FitRect r{0, 0, clientWidth, clientHeight};
    // Without a usable size on both sides the whole client rectangle is returned, which also keeps
    // zero out of the divisions below.
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return r;
    // Compare client width / picture width with client height / picture height exactly.
    if (std::int64_t(clientWidth) * pictureHeight > std::int64_t(clientHeight) * pictureWidth) {
        // The client is wider in proportion, so the height is filled and the sides shrink. A 100 x
        // 100 picture in 400 x 200 is drawn 200 wide with margins of 100: left 100, right 300.
        const int drawn = MulDiv(pictureWidth, clientHeight, pictureHeight);
        const int margin = (clientWidth - drawn) / 2;
        // The same margin is taken from both sides, so an odd remainder widens the rectangle by
        // one pixel: 200 drawn in 401 gives 100 to 301.
        r.left = margin;
        r.right = clientWidth - margin;
    } else {
        const int drawn = MulDiv(pictureHeight, clientWidth, pictureWidth);
        const int margin = (clientHeight - drawn) / 2;
        r.top = margin;
        r.bottom = clientHeight - margin;
    }
    return r;
}

// The picture area (control 1003): black, with the picture fitted in.
class CRbldPictureArea : public QWidget {
public:
    CRbldPictureArea(PicturePtr& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
        // Tells Qt not to erase the background, so paintEvent has to cover the whole area itself;
        // the black fill does that even when there is no picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!picture_ || picture_->IsEmpty()) return;
        const FitRect f = FitPicture(width(), height(), picture_->Width(), picture_->Height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(f.left, f.top, f.right - f.left, f.bottom - f.top), picture_->Image());
    }

private:
    // A reference to the caller's pointer, not a copy of it: a picture put there later appears at
    // the next painting.
    PicturePtr& picture_;
};

COrvaneRbldDlg::COrvaneRbldDlg(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width,
                               int& height, int anchorX, int anchorY, bool hide, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), picture_(picture),
      samples_(samples), width_(width), height_(height), anchorX_(anchorX), anchorY_(anchorY), hide_(hide) {
    // Must come before the icons are loaded, or their ":/rebuild/" paths would not be found.
    InitRebuildResources();
    setWindowTitle(QString());
    const QIcon icon(QStringLiteral(":/rebuild/icon.png"));
    setWindowIcon(icon);
    setFixedSize(DluX(321), DluY(274));

    area_ = new CRbldPictureArea(picture_, this);
    area_->setObjectName(QStringLiteral("1003"));
    area_->setGeometry(DluX(7), DluY(7), DluX(307), DluY(219));

    const auto makeButton = [this](int id, const char* image, const char* tip) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::number(id));
        button->setIcon(QIcon(QString::fromLatin1(image)));
        button->setIconSize(QSize(48, 48));
        button->setToolTip(QString::fromLatin1(tip));
        // Keeps Enter on OK, the default button, even while one of these buttons has the focus.
        button->setAutoDefault(false);
        // The id is captured by value because the connection outlives this call.
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
        return button;
    };
    turnLeft_ = makeButton(kTurnLeft, ":/rebuild/turn_left.png", "Quarter turn to the left");
    turnRight_ = makeButton(kTurnRight, ":/rebuild/turn_right.png", "Quarter turn to the right");
    mirror_ = makeButton(kMirror, ":/rebuild/mirror.png", "Mirror left and right");
    flip_ = makeButton(kFlip, ":/rebuild/flip.png", "Mirror top and bottom");

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("1"));
    ok_->setDefault(true);
    ok_->setGeometry(DluX(264), DluY(252), DluX(50), DluY(15));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    Layout();
}

// The area and the buttons are children of the dialog, and Qt deletes them with it.
COrvaneRbldDlg::~COrvaneRbldDlg() = default;

// Works from the bottom edge upwards: left is 10 and bottom 433, so the squares start at y = 381
// and at x = 10, 74, 138 and 202. The last one ends at 254, clear of OK at 396.
void COrvaneRbldDlg::Layout() {
    // Squares of 52 pixels, 64 apart, the first sharing the left and bottom edges of
    // button 1000 in the template (x 7, y 229, 50 x 38).
    const int left = DluX(7);
    const int bottom = DluY(229 + 38);
    QPushButton* order[] = {turnLeft_, turnRight_, mirror_, flip_};
    for (int i = 0; i < 4; ++i)
        order[i]->setGeometry(left + i * kButtonPitch, bottom - kButtonSquare, kButtonSquare, kButtonSquare);
}

void COrvaneRbldDlg::PlaceAtAnchor() {
    // One missing anchor is enough to leave the position to Qt and the window system.
    if (anchorX_ == -1 || anchorY_ == -1) return;
    // Centres the dialog on anchorX_ with its top at anchorY_: 481 pixels wide at anchor 1000, it
    // starts at 760. width() is the dialog's own, width_ the picture's.
    move(anchorX_ - width() / 2, anchorY_);
}

int COrvaneRbldDlg::Run() {
    if (hide_) return QDialog::Rejected; // ends before it is ever shown
    PlaceAtAnchor();
    return exec();
}

void COrvaneRbldDlg::Command(int control) {
    if (!picture_ || picture_->IsEmpty()) return;
    // The samples follow the picture's size before the turn.
    int w = picture_->Width();
    int h = picture_->Height();
    // Samples too few for the picture are left untouched while the picture still turns. Both
    // factors are widened before multiplying, so the product is not computed in int.
    const bool fits = std::size_t(w) * std::size_t(h) <= samples_.size();
    switch (control) {
    case kTurnLeft:
        if (fits) {
            // TurnRaw is the turn to the right, as used for kTurnRight. Reversing the rows and
            // then each row adds a half turn, and 90 + 180 = 270 degrees matches the picture's
            // rotation below.
            TurnRaw(samples_, w, h);
            FlipRawRows(samples_, w, h);
            MirrorRawRows(samples_, w, h);
        }
        RotateFlipPicture(*picture_, RotateFlip::Rotate270FlipNone);
        break;
    case kTurnRight:
        if (fits) TurnRaw(samples_, w, h);
        RotateFlipPicture(*picture_, RotateFlip::Rotate90FlipNone);
        break;
    case kMirror:
        if (fits) MirrorRawRows(samples_, w, h);
        RotateFlipPicture(*picture_, RotateFlip::RotateNoneFlipX);
        break;
    case kFlip:
        if (fits) FlipRawRows(samples_, w, h);
        RotateFlipPicture(*picture_, RotateFlip::RotateNoneFlipY);
        break;
    default:
        // Leaves before the size is written back or a repaint requested, so kOk and kPicture
        // change nothing here.
        return;
    }
    width_ = w;
    height_ = h;
    // Only queues the repaint; the area reads the turned picture through its reference when the
    // event loop gets to it.
    area_->update();
}

QPushButton* COrvaneRbldDlg::Button(int control) const {
    switch (control) {
    case kTurnLeft:
        return turnLeft_;
    case kTurnRight:
        return turnRight_;
    case kMirror:
        return mirror_;
    case kFlip:
        return flip_;
    case kOk:
        return ok_;
    default:
        // Also the answer for kPicture, which is no button; PictureArea gives that widget.
        return nullptr;
    }
}

QWidget* COrvaneRbldDlg::PictureArea() const {
    return area_;
}

} // namespace orvane
