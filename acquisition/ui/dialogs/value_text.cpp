#include "ui/dialogs/value_text.h"

namespace orvane {
namespace {

int GammaTimes100(int position) {
    return position >= 0 ? 100 + 2 * position : 100 + (2 * position) / 3;
}

} // namespace

// QString::asprintf formats numbers in the C locale, as the dialog's texts expect.
// Gamma x 100 is never negative, so "%d.%02d" is the whole rule.
QString GammaText(int position) {
    const int gamma = GammaTimes100(position);
    return QString::asprintf("%d.%02d", gamma / 100, gamma % 100);
}

QString PercentText(int position) {
    return QString::asprintf("%d %%", position);
}

QString FilterStrengthText(int position) {
    return QString::asprintf("%.2f", position / 100.0);
}

} // namespace orvane
