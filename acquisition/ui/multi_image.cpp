/*
 * Reduces pictures to thumbnail size and paints them into list entries and into the extension
 * below the panel. FitBitmap serves both halves: ScaleToFit takes a size from it, the painters a
 * target rectangle. Eight-bit grey pictures are reduced by integer averaging over rows fetched one
 * at a time, while others use Qt's smooth scaling. No state is kept here between calls; the skin's
 * boxes are looked up at each paint.
 */
#include "ui/multi_image.h"

#include "imaging/mul_div.h"
#include "imaging/skin_region.h"
#include "ui/skin_store.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

namespace {

QFont CountFont(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // Qt refuses a pixel size of zero or less, so a tiny count box still gets a valid font.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

QRect Inset(const QRect& r, int by) {
    return r.adjusted(by, by, -by, -by);
}

} // namespace

bool IsNfoName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot gives -1 and is refused; a dot at position 0 counts, so ".nfo" passes.
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("NFO"), Qt::CaseInsensitive) == 0;
}

// The result is never 0, and two records of equal time give 1 whichever comes first. Callers
// should therefore test only for a value below zero, as the sorted insertion of the list does.
int CompareMultiImages(const CMultiImage* a, const CMultiImage* b) {
    if (a && b && a->Modified.isValid() && b->Modified.isValid() && a->Modified < b->Modified) return -1;
    return 1;
}

QRect FitBitmap(QSize bitmap, const QRect& r) {
    const int bw = bitmap.width();
    const int bh = bitmap.height();
    if (bw <= 0 || bh <= 0 || r.width() <= 0 || r.height() <= 0) return {};
    int left = r.x();
    int top = r.y();
    int right = r.x() + r.width();
    int bottom = r.y() + r.height();
    // Example: a 200 x 100 bitmap in a 90 x 90 box has ratios 0.45 and 0.9, so the width rules.
    // The height is 100 * 90 / 200 = 45, and (90 - 45) / 2 = 22 comes off top and bottom, which
    // leaves 90 x 46: an odd remainder makes the result one pixel larger.
    if (double(r.width()) / bw > double(r.height()) / bh) {
        const int width = MulDiv(bw, r.height(), bh);
        const int in = (r.width() - width) / 2;
        left += in;
        right -= in;
    } else {
        const int height = MulDiv(bh, r.width(), bw);
        const int in = (r.height() - height) / 2;
        top += in;
        bottom -= in;
    }
    return QRect(left, top, right - left, bottom - top);
}

QImage AverageGrey(const QImage& grey, QSize size) {
    // The grey level of each pixel value (an indexed picture may order its palette freely).
    std::array<std::uint8_t, 256> level{};
    bool identity = true;
    for (int v = 0; v < 256; ++v) {
        // Values beyond the palette's end stand for themselves, which keeps the lookup inside the
        // colour table.
        level[std::size_t(v)] = grey.format() == QImage::Format_Indexed8 && v < grey.colorCount()
                                    ? std::uint8_t(qGray(grey.color(v)))
                                    : std::uint8_t(v);
        identity = identity && level[std::size_t(v)] == v;
    }
    const GreyRows rows{grey.width(), grey.height(), [&](int y) { return grey.constScanLine(y); }};
    // A null table lets the summing loop skip the lookup when it would change nothing.
    return AverageGreyRows(rows, identity ? nullptr : level.data(), size);
}

QImage AverageGreyRows(const GreyRows& rows, const std::uint8_t* level, QSize size) {
    const int sw = rows.width;
    const int sh = rows.height;
    const int dw = std::min(size.width(), sw);
    const int dh = std::min(size.height(), sh);
    if (dw <= 0 || dh <= 0) return {};
    std::vector<int> column(static_cast<std::size_t>(dw) + 1);
    // The edges of the source columns behind each output column. For 10 columns reduced to 4 they
    // are 0, 2, 5, 7, 10. As dw never exceeds sw, each span holds at least one column, so the
    // division by count below cannot meet zero. The product is 64-bit because x * sw can outgrow
    // an int.
    for (int x = 0; x <= dw; ++x) column[std::size_t(x)] = int(std::int64_t(x) * sw / dw);
    QImage out(dw, dh, QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    // Per output row: the band's source rows summed column by column, then the columns
    // of each output pixel (integer sums: the same mean as pixel by pixel).
    std::vector<std::uint32_t> columnSums(static_cast<std::size_t>(sw));
    for (int y = 0; y < dh; ++y) {
        // Bands touch without overlapping, so each source row is asked for once, from top to
        // bottom.
        const int top = int(std::int64_t(y) * sh / dh);
        const int bottom = int(std::int64_t(y + 1) * sh / dh);
        std::fill(columnSums.begin(), columnSums.end(), 0u);
        std::uint32_t* sums = columnSums.data();
        for (int sy = top; sy < bottom; ++sy) {
            // The pointer is used only until the next row is fetched, so a row source may reuse
            // one buffer.
            const std::uint8_t* row = rows.row(sy);
            if (level == nullptr)
                for (int sx = 0; sx < sw; ++sx) sums[sx] += row[sx];
            else
                for (int sx = 0; sx < sw; ++sx) sums[sx] += level[row[sx]];
        }
        uchar* target = out.scanLine(y);
        for (int x = 0; x < dw; ++x) {
            const int from = column[std::size_t(x)];
            const int to = column[std::size_t(x) + 1];
            std::uint32_t sum = 0;
            for (int sx = from; sx < to; ++sx) sum += sums[sx];
            const std::uint32_t count = std::uint32_t(bottom - top) * std::uint32_t(to - from);
            // Half the count is added to round to nearest: a sum of 7 over 2 pixels gives 4, not
            // 3.
            target[x] = uchar((sum + count / 2) / count);
        }
    }
    return out;
}

QImage ScaleToFit(const QImage& image, QSize bound) {
    if (image.isNull() || bound.isEmpty()) return {};
    const QRect fit = FitBitmap(image.size(), QRect(QPoint(0, 0), bound));
    // FitBitmap also enlarges: 100 x 50 in a 200 x 200 bound gives 200 x 100. Such a fit is
    // ignored and the picture keeps its size.
    const bool smaller = fit.width() < image.width() || fit.height() < image.height();
    const bool eightBit =
        image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Indexed8;
    // Taken even without a reduction, since it also turns palette indices into plain grey levels.
    if (eightBit && image.isGrayscale()) return AverageGrey(image, smaller ? fit.size() : image.size());
    const QImage source =
        smaller ? image.scaled(fit.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image;
    return source.convertToFormat(source.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
}

QRect MultiImageItemContent(const QRect& item, bool selected) {
    // Both sums are 5, so the thumbnail does not move or change size on selection; a 120 x 90 item
    // leaves 110 x 80. A thumbnail size worked out for one state therefore fits the other.
    return Inset(item, selected ? 1 + 2 + 2 : 1 + 4);
}

void PaintMultiImageItem(QPainter& painter, const QRect& item, bool selected, const QImage& thumbnail) {
    const QRect filled = Inset(item, 1);
    painter.fillRect(filled, Qt::black);
    if (selected) {
        const QRect frame = Inset(filled, 2);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel frame whose outer edge is `frame`.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    // An entry whose picture is not loaded, or has none, stays a black box.
    if (thumbnail.isNull()) return;
    const QRect target = FitBitmap(thumbnail.size(), MultiImageItemContent(item, selected));
    if (target.isEmpty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, thumbnail);
}

void PaintMultiImageExtension(QPainter& painter, int panelHeight, const MultiImagePaint& paint) {
    if (!paint.preview.isNull()) {
        // The skin's boxes are measured from the extension's own top, hence the shift by the panel
        // height.
        const QRect frame = RegionFromAlpha(LoadSkinLayer(skin::kTwainPreview));
        const QRect p = Inset(frame.translated(0, panelHeight), kPreviewInset);
        const QRect target = FitBitmap(paint.preview.size(), p);
        if (!target.isEmpty()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, paint.preview);
        }
    }
    const QRect k = RegionFromAlpha(LoadSkinLayer(skin::kTwainCount)).translated(0, panelHeight);
    if (k.isEmpty()) return;
    painter.save();
    painter.setFont(CountFont(k.height()));
    painter.setPen(QColor::fromRgba(kCountTextColour));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    // A box at x 40 and 20 wide gives a layout from 30 to 70, still centred on 50, which leaves
    // room for longer numbers.
    const QRect layout(k.x() - k.width() / 2, k.y(), 2 * k.width(), k.height());
    painter.drawText(layout, Qt::AlignCenter | Qt::TextDontClip, QString::number(paint.count));
    painter.restore();
}

} // namespace orvane
