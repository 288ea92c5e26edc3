#pragma once
// The pictures the acquisition program shows on the screen next to its window: the
// preview of a finished picture under the window (removed by the window's timer 1010)
// and the quick-look picture while an image is read and corrected. Each is shown by
// frameless, click-through, never-activated top-level windows over the desktop, one
// for each screen the rectangle touches, with an opaque black ground under the
// picture, until it is removed.
//
// The control window owns one and gives it to what draws: its results (ScreenPreview)
// and its image reads (QuickLookPreview). Headless runs have none, so nothing is drawn.
#include "image/quick_look.h"
#include "imaging/screen_preview.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

namespace orvane {

// One window of a preview: the part of the picture, stretched into `whole`, that falls
// on this window's own rectangle.
class PreviewPane final : public QWidget {
    Q_OBJECT
public:
    PreviewPane(const QImage& picture, const QRect& whole, const QRect& part);
    const QRect& Whole() const { return whole_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QRect whole_;
};

class DesktopPreviews final : public ScreenPreview, public QuickLookPreview {
public:
    DesktopPreviews();
    ~DesktopPreviews() override;
    DesktopPreviews(const DesktopPreviews&) = delete;
    DesktopPreviews& operator=(const DesktopPreviews&) = delete;

    // ScreenPreview: the finished picture.
    void Show(const Picture& picture, const PreviewRect& rect) override;
    void Remove(const PreviewRect& rect) override;

    // QuickLookPreview: the quick look (8-bit picture, row 0 = bottom row). The
    // program is busy reading while it shows, so it is put on the screen at once.
    void Show(const ScreenRect& rect, std::span<const std::uint8_t> bytes, int width, int height) override;
    void Remove(const ScreenRect& rect) override;

    // The windows up now (tests).
    std::vector<const PreviewPane*> Panes() const;

private:
    void ShowPicture(const QImage& picture, const QRect& whole, bool now);
    void RemoveAt(const QRect& whole);

    std::vector<std::unique_ptr<PreviewPane>> panes_;
};

} // namespace orvane
