#pragma once
// The acquisitions of the image folder as the TWAIN multi-image list shows them: one
// record per ".NFO" descriptor (CMultiImage), the list's order, the fit of a bitmap
// into a rectangle, and the drawing of one entry and of the extension's preview and
// entry count.
#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class QPainter;

namespace orvane {

inline constexpr int kMultiImageListId = 1008;   // the list's control identifier
inline constexpr int kFolderWatchTimerId = 1070; // the folder poll
inline constexpr int kFolderPollMs = 5000;       // its period
inline constexpr int kFile8MaxChars = 259;       // what is read of [ACQUISITION] File8
inline constexpr QRgb kCountTextColour = 0xFFFFFFFF;
inline constexpr int kPreviewInset = 3; // the preview lies 3 pixels inside its frame

// One acquisition of the image folder.
class CMultiImage {
public:
    CMultiImage() = default;
    CMultiImage(QString name, QDateTime modified) : Name(std::move(name)), Modified(std::move(modified)) {}

    QString Name;               // the .NFO file's name, without folder
    QDateTime Modified;         // last write of the .NFO file, local time; invalid until read
    QImage Thumbnail;           // the bitmap [ACQUISITION] File8 names, at list-item size; null: none
    QString File8;              // that bitmap's path, once the descriptor has been read
    QDateTime File8Modified;    // the bitmap's modification time when it was read
    bool ThumbnailRead = false; // the descriptor and its bitmap have been read (whatever came of it)
};

// A folder entry is a descriptor when its extension (what follows the last dot) is
// "NFO" in any case: "x.nfo" is one, "x.NFO.bak" and "x.NFOT" are not.
bool IsNfoName(const QString& name);

// The list's order of two records: -1 when both are there, both modification times are
// valid and `a` is older than `b`; 1 in every other case (equal times included, so an
// entry added later goes after those of the same time).
int CompareMultiImages(const CMultiImage* a, const CMultiImage* b);

// Where a `bitmap`-sized picture goes in `r`, keeping its proportions: when r is
// relatively wider than the bitmap (r.width / bw > r.height / bh), width =
// MulDiv(bw, r.height, bh) and both sides move in by (r.width - width) / 2; otherwise
// height = MulDiv(bh, r.width, bw) and top and bottom move in by (r.height - height) / 2.
// An empty rectangle for an empty bitmap or rectangle.
QRect FitBitmap(QSize bitmap, const QRect& r);

// `image` made small enough to fit `bound` (FitBitmap into a rectangle of that size);
// never enlarged. Grey pictures become 8-bit grey, others 32-bit: a thumbnail keeps no
// more than it shows.
QImage ScaleToFit(const QImage& image, QSize bound);
// An 8-bit grey picture (Grayscale8, or Indexed8 with a grey palette) reduced to `size`
// (at most its own): each pixel the mean of the source pixels it covers.
QImage AverageGrey(const QImage& grey, QSize size);
// The same reduction over rows of pixel values given one by one (row 0 at the top),
// with `level` the grey level of each value (none: the value itself).
struct GreyRows {
    int width = 0;
    int height = 0;
    std::function<const std::uint8_t*(int y)> row;
};
QImage AverageGreyRows(const GreyRows& rows, const std::uint8_t* level, QSize size);

// One entry of the list in its rectangle `item`: inset by 1 filled black; selected: 2
// further in a 1-pixel white frame and 2 further again the thumbnail, otherwise the
// thumbnail 4 further in; a null thumbnail leaves the item black.
void PaintMultiImageItem(QPainter& painter, const QRect& item, bool selected, const QImage& thumbnail);
// The rectangle the thumbnail of an entry is fitted into.
QRect MultiImageItemContent(const QRect& item, bool selected);

// What the extension shows besides its layers.
struct MultiImagePaint {
    QImage preview; // the selected entry's picture; null: the frame stays empty
    int count = 0;  // the list's number of entries
};

// The extension's preview and count on the canvas whose panel is `panelHeight` high:
// the preview fitted into the preview frame's box moved down by the panel height and
// inflated by -3; the count ("%d") in white bold "Arial" of the count box's height,
// centred in a rectangle twice the box's width centred on the box.
void PaintMultiImageExtension(QPainter& painter, int panelHeight, const MultiImagePaint& paint);

} // namespace orvane
