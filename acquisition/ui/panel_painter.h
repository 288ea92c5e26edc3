#pragma once
// The painting of the control panel: every layer composed, at layer resolution, into
// one canvas that the window then stretches once onto itself.
//
// Order: the base panel (multi-image mode: panel and extension base with its grip
// mark), the close button and the grip mark, the parameters button, the orientation
// arm, the lamps green, yellow, blue, red, the gauge with its dose bar and cursor, the
// extension's preview frame and OK image, its preview and count, the "Demo Mode" overlay.
#include "config/sensor_orientation.h"
#include "cycle/display_state.h"
#include "imaging/skin_layer.h"
#include "ui/multi_image.h"

#include <QImage>
#include <QRect>

#include <cstdint>

namespace orvane {

// Dose values of the last dose report read for the balloon (TIMESET, TIMEDONE,
// CUTMETHOD); they decide the dose bar. All 0 until a report is read.
struct KeptDose {
    int timeSet = 0;
    int timeDone = 0;
    int cutMethod = 0;
};

struct PanelPaintSettings {
    bool vet = false;           // veterinary panel and green lamp
    bool multiImage = false;    // the extension below the panel
    int acqWay = 0;             // [SENSOR] AcqWay: the orientation arm drawn
    int insideThreshold = 3500; // [SENSOR] AXO_K2INSIDE_THRESHOLD
    KeptDose kept;
    MultiImagePaint extension; // multi-image mode: the selection's preview and the entry count
};

inline constexpr int kGaugeScale = 8200;
inline constexpr QRgb kDoseBarColour = 0xFF96FF96;
inline constexpr QRgb kDemoTextColour = 0x80FFFFFF;

// The arm drawn for a stored AcqWay value: its orientation when the value is exactly one
// of the four codes 0..3, none (NotChosen) for 255, and the up arm for every other value
// (4..254, one with the diagnostic dump bit, negative values).
Orientation ArmShown(std::int32_t acqWay);

// The layer of an arm: nullptr for NotChosen; None draws the up arm.
const char* OrientationLayerName(Orientation arm);

// The gauge's scale maximum: 8200, or for an inside sensor in use 2 x threshold when the
// threshold lies in 1..8199 and twice it does not pass 8200.
int GaugeMaximum(const DisplayState& display, int insideThreshold, bool* insideScale = nullptr);

// Where the gauge parts go, in canvas pixels, for a gauge box G, a cursor cw x ch and a
// (limited) exposure level.
struct GaugeLayout {
    QRect track; // G inflated by -2 horizontally, by -((G.height - ch) / 2) vertically
    int cursorX = 0;
    QRect doseBar; // empty: no bar
};
GaugeLayout LayoutGauge(const QRect& gauge, QSize cursor, int exposureLevel, int maximum, bool insideScale,
                        const KeptDose& kept);

// The canvas: W x H (multi-image: W x (H + X)) of the base panel layer. Limits
// `display.ExposureLevel` to the gauge's maximum (it keeps the limited value). An empty
// image when the base panel layer is missing.
QImage ComposePanel(DisplayState& display, const PanelPaintSettings& settings);

// The base panel layer of the mode.
const SkinLayer* BasePanelLayer(bool vet);
// The base extension layer of the mode.
const SkinLayer* ExtensionLayer(bool vet);

} // namespace orvane
