#pragma once
// The 8-bit finishing of an acquisition: the one chain that both the acquisition
// program's own finishing and OrvaneRbld run, step by step:
//
//   ConvertForDisplay     the 16-bit samples to the 8-bit grey picture (display window)
//   ApplyDisplaySettings  gamma, luminosity/contrast, then GaussianSharpen
//   StampSensorMark       the sensor mark (the acquisition program), or
//   StampProductText      "KAVRO" (OrvaneRbld)
//   GiveBitmapResolution  1270 dots per inch
//   WriteGreyBmpFile      the 8-bit grey bitmap (grey_bmp.h), and for the image
//   WriteEncoderBmpFile   encoder's 24-bit bitmap
//
// Each step gives the pixels of the picture operations it is named after
// (display_conversion.h, point_operations.h, gaussian_sharpen.h, stamping.h, grey_bmp.h),
// but an 8-bit grey picture stays one, changed in place: no 24-bit copy of the whole
// picture is made where the grey value is all that is used. A stamp keeps the rows it
// draws on in 24 bits beside the grey picture, and the files are written from the rows
// they are in. A picture of another format (one a caller turned into colour) goes
// through the 24-bit operations themselves.
#include "imaging/display_conversion.h"
#include "imaging/display_settings.h"
#include "imaging/grey_bmp.h"
#include "imaging/picture.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane {

// A picture through the chain. After a stamp on a grey picture, `band` holds the
// stamped picture's rows from `bandTop` on in 24 bits (rows above it are not held) and
// `picture` their blue bytes, so that `picture` is the 8-bit bitmap as it stands.
struct FinishedPicture {
    PicturePtr picture;
    QImage band; // Rgb24 of the picture's size; null without a stamp on a grey picture
    int bandTop = 0;

    bool HasBand() const { return !band.isNull(); }
    // The whole picture in 24 bits, as the 24-bit operations would have left it (for
    // previews and the encoder); none when there is no picture or memory runs out.
    PicturePtr Composed() const;
};

// The 8-bit grey picture (Grey8) of width x height 16-bit samples (row 0 first, the
// bottom row): the grey levels ConvertTo8Bit gives, in the rows MakeGreyBitmap makes of
// them, at 1270 dots per inch. The samples are only read. None for a size of 0 or
// below, no samples, or when memory runs out.
PicturePtr ConvertForDisplay(const std::uint16_t* samples, int width, int height, bool percentile);

// The same conversion for samples read a part (of whole rows) at a time: every part
// counted, then the picture made, then every part converted into it.
class DisplayConversion {
public:
    DisplayConversion(int width, int height, bool percentile);
    // Counts rows of samples.
    void Count(const std::uint16_t* samples, int rows);
    // Chooses the display window from what was counted and makes the picture (its rows
    // are filled by Convert); none when memory runs out.
    PicturePtr MakePicture();
    // The widened window of what was counted: the one the picture is converted through.
    DisplayWindow Window() const;
    // Converts `rows` rows of samples, buffer rows firstRow.., into the picture.
    void Convert(const std::uint16_t* samples, int firstRow, int rows, Picture& picture) const;

private:
    int width_;
    int height_;
    bool percentile_;
    GreyHistogram histogram_{};
    WindowLut lut_{};
};

// ApplyGamma (not for 100), ApplyLuminosityContrast and GaussianSharpen, each replacing
// the picture when it gives one.
void ApplyDisplaySettings(PicturePtr& picture, const DisplaySettings& settings);

// StampMark with `mark` and `text` (no mark: no stamp), and StampText.
FinishedPicture StampSensorMark(PicturePtr picture, const Picture* mark, const std::string& text);
FinishedPicture StampProductText(PicturePtr picture);

// The resolution the bitmaps are written with.
void GiveBitmapResolution(FinishedPicture& finished);

// Writes the encoder's 24-bit bitmap of the finished picture to `fd`: the same bytes as
// SaveWithEncoder of the composed picture. False when a write fails (errno tells why).
bool WriteEncoderBmpFile(int fd, const FinishedPicture& finished);

// SaveWithEncoder of the finished picture.
bool SaveWithEncoder(const FinishedPicture& finished, const std::filesystem::path& path,
                     const ImageEncoder& encoder);

} // namespace orvane
