#pragma once
// The filter of the command-line image tool, chosen by the base name of the
// running program's own file (without folder and extension, ignoring case) and
// driven by its "/filter " value F and "/filterlevel" value V.
//   "Pradel"             BoxSharpen, k = F (minus 1 when even) clamped to 3..49
//   "Quiren", "Quirex"   TwoScaleSharpen when F >= 1
//   "Orvane"             GaussianSharpen, level = F clamped to 33..93, type = V clamped to 0..3
//   "Pradix"             ExternalFilter with the value F - 120
//   any other            no filter
#include "imaging/external_filter.h"
#include "imaging/picture.h"

#include <string_view>

namespace orvane {

enum class ToolFilterKind { None, BoxSharpen, TwoScaleSharpen, GaussianSharpen, ExternalFilter };

struct ToolFilterChoice {
    ToolFilterKind kind = ToolFilterKind::None;
    int first = 0;  // k, level or value
    int second = 0; // type of GaussianSharpen
    friend bool operator==(const ToolFilterChoice&, const ToolFilterChoice&) = default;
};

ToolFilterChoice ChooseToolFilter(std::string_view programBaseName, int f, int v);

// The chosen filter applied: a new picture, or none when no filter applies or
// the filter gives none (the caller then keeps its picture).
PicturePtr ApplyToolFilter(const Picture* picture, const ToolFilterChoice& choice,
                           const ExternalFilterOptions& externalOptions);

} // namespace orvane
