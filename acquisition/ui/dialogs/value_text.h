#pragma once
// The value labels beside the display-setting sliders of the parameters dialog.
#include <QString>

namespace orvane {

// "%01d.%02.2d" of gamma / 100 and gamma % 100, where gamma x 100 of slider position p
// is 100 + 2p for p >= 0 and 100 + trunc(2p / 3) below (-100 -> 34, 0 -> 100,
// 100 -> 300): "0.34", "1.00", "3.00".
QString GammaText(int position);
// "%d %%": "-40 %".
QString PercentText(int position);
// "%.2f" of position / 100: 63 -> "0.63". Always with a point, whatever the locale.
QString FilterStrengthText(int position);

} // namespace orvane
