#pragma once
// The orientation dialog of OrvaneRbld: the reconstructed picture and four buttons
// that turn it a quarter turn either way or mirror it; OK keeps the new orientation,
// which the 16-bit samples follow. Without "/PW" it ends at once with Cancel.
#include "imaging/picture.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QPushButton;

namespace orvane {

class CRbldPictureArea;

class COrvaneRbldDlg : public QDialog {
    Q_OBJECT
public:
    // Control identifiers of the template.
    enum Control {
        kOk = 1,
        kTurnLeft = 1000,
        kMirror = 1001,
        kFlip = 1002,
        kPicture = 1003,
        kTurnRight = 1004
    };

    // The picture and the samples (width x height, row 0 first) stay the caller's;
    // the dialog turns both. Anchors of -1 mean "not given".
    COrvaneRbldDlg(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width, int& height,
                   int anchorX, int anchorY, bool hide, QWidget* parent = nullptr);
    ~COrvaneRbldDlg() override;

    // Runs the dialog modally: Accepted (OK) or Rejected (closed itself, Escape).
    int Run();

    // One command of a button, as if it were pressed.
    void Command(int control);

    QPushButton* Button(int control) const;
    QWidget* PictureArea() const;

private:
    void Layout();
    void PlaceAtAnchor();

    PicturePtr& picture_;
    std::vector<std::uint16_t>& samples_;
    int& width_;
    int& height_;
    int anchorX_;
    int anchorY_;
    bool hide_;
    CRbldPictureArea* area_ = nullptr;
    QPushButton* turnLeft_ = nullptr;
    QPushButton* turnRight_ = nullptr;
    QPushButton* mirror_ = nullptr;
    QPushButton* flip_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The rectangle the picture is drawn in: the client rectangle shrunk on two sides so
// the picture keeps its proportions.
struct FitRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FitRect&, const FitRect&) = default;
};
FitRect FitPicture(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight);

} // namespace orvane
