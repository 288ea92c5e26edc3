#pragma once
// The image read of one exposure: the packed image over the bulk endpoint, the values
// of the exposure, one or five dark images, the lost-byte repair, and the correction
// (row drop, calibration, corner fill, filters, orientation).
//
// Results: 0 image delivered in `out`; 27 dark image started (call again at once with
// the flags without bit 4 and no preview); 21 image transfer failed; 43 the dark image
// could not be started.
//
// Between the call that returns 27 and the dark call that consumes them, the X-ray
// image (the pending image) and up to four stored darks are kept process-wide. The dark
// call frees them when it delivers and drops them when it ends with 21 or 43; a call
// with bit 4 (the X-ray read of a new exposure) drops any left from an abandoned read.
#include "image/screen_point.h"
#include "image/acq_flags.h"
#include "image/raw_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane {

inline constexpr int kReadImageOk = 0;
inline constexpr int kReadImageDarkStarted = 27;
inline constexpr int kReadImageTransferFailed = 21;
inline constexpr int kReadImageDarkNotStarted = 43;

int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
              RawImage& out);

// The transfer state, for tests and for leaving the program.
bool HasPendingImage();
int StoredDarkCount();
void DropPendingImage();

// Where the diagnostic dump (bit 11) goes: a folder named after the serial number text
// in this folder (the program folder unless set).
void SetDiagnosticDumpRoot(std::optional<std::filesystem::path> folder);

} // namespace orvane
