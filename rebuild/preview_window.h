#pragma once
// The screen preview of OrvaneRbld: a frameless, always-on-top window that lets
// clicks through and shows the picture in the preview rectangle until removed.
#include "imaging/screen_preview.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace orvane {

class CRbldPreviewWindow : public ScreenPreview {
public:
    CRbldPreviewWindow();
    ~CRbldPreviewWindow() override;
    void Show(const Picture& picture, const PreviewRect& rect) override;
    void Remove(const PreviewRect& rect) override;

private:
    class Surface;
    std::unique_ptr<Surface> surface_;
};

// True when the program runs on a platform that can show windows to a user (not the
// offscreen or minimal platform).
bool PlatformCanShow();

} // namespace orvane
