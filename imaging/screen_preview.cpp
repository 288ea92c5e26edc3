/*
 * Works out where a picture goes on screen in its own proportions and passes it to the preview;
 * the rectangle is returned even when the preview is null.
 */
#include "imaging/screen_preview.h"

namespace orvane {

namespace {

bool Drawable(const Picture* picture) {
    return picture != nullptr && !picture->IsEmpty();
}

std::optional<PreviewRect> Draw(ScreenPreview* preview, const Picture& picture, const PreviewRect& rect) {
    if (preview) preview->Show(picture, rect);
    return rect;
}

} // namespace

std::optional<PreviewRect> ShowPreview(ScreenPreview* preview, const Picture* picture, int cx, int top,
                                       int w) {
    if (!Drawable(picture)) return std::nullopt;
    // The 64-bit product cannot overflow before the division truncates: w 300 and a 400 x 300
    // picture give 225.
    const long long height = static_cast<long long>(w) * picture->Height() / picture->Width();
    // Halving drops the odd pixel: w 301 spans cx - 150 to cx + 150.
    return Draw(preview, *picture, PreviewRect{cx - w / 2, top, cx + w / 2, top + static_cast<int>(height)});
}

std::optional<PreviewRect> ShowPreviewAt(ScreenPreview* preview, const Picture* picture, int x, int y) {
    if (!Drawable(picture)) return std::nullopt;
    const int height = static_cast<int>(static_cast<long long>(picture->Height()) * 128 / picture->Width());
    return Draw(preview, *picture, PreviewRect{x - 64, y, x + 64, y + height});
}

} // namespace orvane
