#pragma once
// The place of an element on a skin layer: the box of the layer's opaque pixels.
//
// A layer is as large as the panel and transparent except where its element is.
// Each row is read as runs of pixels whose alpha is at least kOpaqueAlpha; the
// element's region is the union of those runs (one pixel high each), and the
// callers use only its bounding box.
#include "imaging/skin_layer.h"

#include <QRect>

namespace orvane {

// Pixels with at least this alpha belong to a layer's region.
inline constexpr int kOpaqueAlpha = 128;

// The bounding box of the union of the opaque runs of `layer`, in layer pixels
// (QRect x/y/width/height; left() + width() is the exclusive right edge). An empty
// QRect when the layer has no opaque pixel or cannot be read (empty picture).
// Layers of another pixel format are read as 32-bit ARGB (no alpha: all opaque).
QRect RegionFromAlpha(const SkinLayer& layer);

// The same for a layer that may be missing (LoadSkinLayer may return none): an
// empty QRect for nullptr.
QRect RegionFromAlpha(const SkinLayer* layer);

} // namespace orvane
