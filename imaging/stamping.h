#pragma once
// Stamping a finished picture: the sensor mark (or a product text) in the
// bottom-right corner.
#include "imaging/picture.h"

#include <QRect>

#include <cstdint>
#include <string>

namespace orvane {

inline constexpr const char* kStampText = "KAVRO";
inline constexpr const char* kMarkSensor2 = "MARK_SENSOR_2";
inline constexpr const char* kMarkSensor2G = "MARK_SENSOR_2G";

// "MARK_SENSOR_2G" for serials 100000..199998 and 300000..399998, else "MARK_SENSOR_2".
std::string ChooseMark(std::uint32_t serial);

// A new 24-bit picture (same size and resolution) with the mark drawn 16 pixels
// from the right and bottom edges. When the mark has no pixels (it could not be
// loaded), `text` is drawn instead, white, "Arial" bold 16 pixels, centred in the
// mark's place grown by 15 pixels left and right and 5 top and bottom. A drawing
// that fails is recorded in the result's status. None with no picture or no mark.
PicturePtr StampMark(const Picture* picture, const Picture* mark, const std::string& text);

// A new 24-bit picture with "KAVRO" in white "Arial" bold 20 pixels at the
// bottom-right of the picture's bounds shrunk by 16 pixels; none with no picture.
PicturePtr StampText(const Picture* picture);

// The drawing of the two stamps onto a 24-bit picture, in place (what StampMark and
// StampText do to their copy); false when the drawing failed. Only pixels near the
// bottom-right corner change: the mark's place (and for its text the place grown by 15
// pixels left and right and 5 up and down), or the text's line above the bottom margin.
inline constexpr int kStampMargin = 16;
bool DrawSensorMark(Picture& target, const Picture& mark, const std::string& text);
bool DrawProductText(Picture& target);

// Where a mark of that size goes in a picture of that size.
QRect MarkPlace(int width, int height, int markWidth, int markHeight);

} // namespace orvane
