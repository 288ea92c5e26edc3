#include "imaging/screen_preview.h"

#include <atomic>

namespace orvane {

namespace {

class HeadlessPreview : public ScreenPreview {
public:
    void Show(const Picture&, const PreviewRect&) override {}
    void Remove(const PreviewRect&) override {}
};

HeadlessPreview headless;
std::atomic<ScreenPreview*> installed{nullptr};

bool Drawable(const Picture* picture) {
    return picture != nullptr && !picture->IsEmpty();
}

std::optional<PreviewRect> Draw(const Picture& picture, const PreviewRect& rect) {
    GetScreenPreview().Show(picture, rect);
    return rect;
}

} // namespace

ScreenPreview& GetScreenPreview() {
    ScreenPreview* preview = installed.load();
    return preview ? *preview : headless;
}

void SetScreenPreview(ScreenPreview* preview) {
    installed.store(preview);
}

bool ScreenPreviewDraws() {
    ScreenPreview* preview = installed.load();
    return preview != nullptr && preview != &headless;
}

std::optional<PreviewRect> ShowPreview(const Picture* picture, int cx, int top, int w) {
    if (!Drawable(picture)) return std::nullopt;
    const long long height = static_cast<long long>(w) * picture->Height() / picture->Width();
    return Draw(*picture, PreviewRect{cx - w / 2, top, cx + w / 2, top + static_cast<int>(height)});
}

std::optional<PreviewRect> ShowPreviewAt(const Picture* picture, int x, int y) {
    if (!Drawable(picture)) return std::nullopt;
    const int height = static_cast<int>(static_cast<long long>(picture->Height()) * 128 / picture->Width());
    return Draw(*picture, PreviewRect{x - 64, y, x + 64, y + height});
}

} // namespace orvane
