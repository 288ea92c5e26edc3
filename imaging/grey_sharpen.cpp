#include "imaging/grey_sharpen.h"

#include "imaging/byte_planes.h"
#include "imaging/gauss_blur.h"
#include "imaging/page_buffer.h"
#include "platform/multiversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

constexpr double kBlurEps = 0.01;

// The clamp of a sharpened value before its truncation to a byte: values up to 0 (and
// NaN) give 0, values from 255 up give 255. Clamping first keeps the conversion defined
// for any value (also when 1 - strength is 0) and gives the same byte.
inline double ClampedGrey(double v) {
    return v > 0.0 ? std::min(v, 255.0) : 0.0;
}

// One row of the unsharp mask: out[x] = trunc(clamp((grey[x x step] - strength x
// blurred[x]) / keep)).
template <int Step>
inline void SharpenLine(const std::uint8_t* __restrict grey, const double* __restrict blurred, int count,
                        double strength, double keep, std::uint8_t* __restrict out) {
    for (int x = 0; x < count; ++x) {
        const double v = (static_cast<double>(grey[x * Step]) - strength * blurred[x]) / keep;
        out[x] = static_cast<std::uint8_t>(static_cast<int>(ClampedGrey(v)));
    }
}

ORVANE_MULTIVERSION
void SharpenLine1(const std::uint8_t* __restrict grey, const double* __restrict blurred, int count,
                  double strength, double keep, std::uint8_t* __restrict out) {
    SharpenLine<1>(grey, blurred, count, strength, keep, out);
}

ORVANE_MULTIVERSION
void SharpenLine3(const std::uint8_t* __restrict grey, const double* __restrict blurred, int count,
                  double strength, double keep, std::uint8_t* __restrict out) {
    SharpenLine<3>(grey, blurred, count, strength, keep, out);
}

// Mean5Plane's interior of one row: out[x] = (sums[x - 2] + ... + sums[x + 2]) / 25 for
// x = 2..count-3, sums being the column sums of the five rows.
ORVANE_MULTIVERSION
void MeanLine(const std::uint32_t* __restrict sums, int count, std::uint8_t* __restrict out) {
    for (int x = 2; x < count - 2; ++x)
        out[x] =
            static_cast<std::uint8_t>((sums[x - 2] + sums[x - 1] + sums[x] + sums[x + 1] + sums[x + 2]) / 25);
}

// The sums of five rows, column by column.
ORVANE_MULTIVERSION
void ColumnSums(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                const std::uint8_t* __restrict r2, const std::uint8_t* __restrict r3,
                const std::uint8_t* __restrict r4, int count, std::uint32_t* __restrict sums) {
    for (int x = 0; x < count; ++x)
        sums[x] = std::uint32_t(r0[x]) + std::uint32_t(r1[x]) + std::uint32_t(r2[x]) + std::uint32_t(r3[x]) +
                  std::uint32_t(r4[x]);
}

// A ring of `count` rows of `width` values: row r lives in slot r mod count.
template <class T> class RowRing {
public:
    RowRing(int count, int width)
        : count_(count), width_(static_cast<std::size_t>(width)),
          memory_(static_cast<std::size_t>(count) * static_cast<std::size_t>(width) * sizeof(T)) {}
    T* Row(int r) { return static_cast<T*>(memory_.Data()) + static_cast<std::size_t>(r % count_) * width_; }

private:
    int count_;
    std::size_t width_;
    PageBuffer memory_;
};

// The rows of the pass, produced in order: blurred rows (a ring of rows blurred along
// the row, ahead of the band being blurred across), sharpened rows (S), median rows (M),
// and the finished rows, which go back into the picture three rows behind the sharpened
// ones (after every read of them). Across the rows the band is blurred strip by strip,
// so that the rows one strip's sums read stay in the first-level cache.
class RowSharpener {
public:
    static constexpr int kBand = 32;  // rows blurred across at a time
    static constexpr int kStrip = 32; // columns of one strip

    RowSharpener(const GreyRows& rows, int radius, double strength,
                 const std::array<std::uint8_t, 256>* after)
        : p_(rows), w_(rows.width), h_(rows.height), strength_(strength), keep_(1.0 - strength),
          after_(after), blur_(0.8 * radius > 0.0), rowKernel_(MakeKernel(0.8 * radius, rows.width)),
          columnKernel_(MakeKernel(0.8 * radius, rows.height)), n_(columnKernel_.Length()),
          blurred_(blur_ ? kBand + 2 * n_ : 1, w_), across_(blur_ ? kBand : 1, w_), sharpened_(4, w_),
          median_(6, w_),
          line_(static_cast<std::size_t>(w_) + 2 * static_cast<std::size_t>(rowKernel_.Length())),
          columnSums_(static_cast<std::size_t>(w_)), finished_(static_cast<std::size_t>(w_)),
          before_(static_cast<std::size_t>(kBand) * static_cast<std::size_t>(n_)),
          afterRows_(static_cast<std::size_t>(kBand) * static_cast<std::size_t>(n_)) {}

    void Run() {
        for (int y0 = 0; y0 < h_; y0 += kBand) {
            const int y1 = std::min(h_, y0 + kBand);
            if (blur_) BlurBand(y0, y1);
            for (int y = y0; y < y1; ++y) {
                if (p_.step == 1) {
                    Sharpen<1>(y, y - y0);
                } else {
                    Sharpen<3>(y, y - y0);
                }
                ++sharpenedRows_;
                while (medianRows_ < h_ && (medianRows_ + 1 < sharpenedRows_ || sharpenedRows_ == h_))
                    Median(medianRows_++);
                while (finishedRows_ < h_ && (finishedRows_ + 2 < medianRows_ || medianRows_ == h_))
                    Finish(finishedRows_++);
            }
        }
    }

private:
    static GaussKernel MakeKernel(double sigma, int length) {
        return sigma > 0.0 ? MakeGaussKernel(sigma, kBlurEps, length) : GaussKernel{{1.0}};
    }

    const std::uint8_t* Grey(int y) const { return p_.first + static_cast<std::ptrdiff_t>(y) * p_.stride; }

    // Row r blurred along the row, the row extended by copies of its end values.
    void BlurRow(int r) {
        const std::uint8_t* grey = Grey(r);
        const int n = rowKernel_.Length();
        double* centre = line_.data() + n;
        if (p_.step == 1) {
            for (int x = 0; x < w_; ++x) centre[x] = grey[x];
        } else {
            for (int x = 0; x < w_; ++x) centre[x] = grey[static_cast<std::ptrdiff_t>(x) * p_.step];
        }
        std::fill(line_.begin(), line_.begin() + n, centre[0]);
        std::fill(line_.begin() + n + w_, line_.end(), centre[w_ - 1]);
        BlurLine(centre, w_, rowKernel_, blurred_.Row(r));
    }

    // Rows y0..y1-1 blurred across the rows (the rows beyond the picture are its first
    // and last) into the band.
    void BlurBand(int y0, int y1) {
        for (; rowsBlurred_ < h_ && rowsBlurred_ <= y1 - 1 + n_ - 1; ++rowsBlurred_) BlurRow(rowsBlurred_);
        const std::size_t n = static_cast<std::size_t>(n_);
        for (int y = y0; y < y1; ++y) {
            const std::size_t at = static_cast<std::size_t>(y - y0) * n;
            for (int i = 1; i < n_; ++i) {
                before_[at + static_cast<std::size_t>(i)] = blurred_.Row(std::max(y - i, 0));
                afterRows_[at + static_cast<std::size_t>(i)] = blurred_.Row(std::min(y + i, h_ - 1));
            }
        }
        for (int x0 = 0; x0 < w_; x0 += kStrip) {
            const int count = std::min(kStrip, w_ - x0);
            for (int y = y0; y < y1; ++y) {
                const std::size_t at = static_cast<std::size_t>(y - y0) * n;
                BlurAcross(blurred_.Row(y), before_.data() + at, afterRows_.data() + at, x0, count,
                           columnKernel_, across_.Row(y - y0) + x0);
            }
        }
    }

    template <int Step> void Sharpen(int y, int bandRow) {
        const std::uint8_t* grey = Grey(y);
        std::uint8_t* out = sharpened_.Row(y);
        if (blur_) {
            if constexpr (Step == 1) {
                SharpenLine1(grey, across_.Row(bandRow), w_, strength_, keep_, out);
            } else {
                SharpenLine3(grey, across_.Row(bandRow), w_, strength_, keep_, out);
            }
        } else {
            // Without a blur the blurred value is the grey value itself.
            for (int x = 0; x < w_; ++x) {
                const std::uint8_t g = grey[x * Step];
                const double v = (static_cast<double>(g) - strength_ * static_cast<double>(g)) / keep_;
                out[x] = static_cast<std::uint8_t>(static_cast<int>(ClampedGrey(v)));
            }
        }
    }

    // Median3Plane for row m: interior rows and columns take the median of their 3 x 3
    // neighbourhood, the border keeps its value.
    void Median(int m) {
        const std::uint8_t* s = sharpened_.Row(m);
        std::uint8_t* out = median_.Row(m);
        std::memcpy(out, s, static_cast<std::size_t>(w_));
        if (w_ < 3 || h_ < 3 || m == 0 || m == h_ - 1) return;
        Median3Row(sharpened_.Row(m - 1), s, sharpened_.Row(m + 1), w_ - 2, out + 1);
    }

    // Mean5Plane for row f (the 25 values summed column by column, then across; the sums
    // are exact, so their order does not matter), then
    // `after`, into the picture.
    void Finish(int f) {
        const std::uint8_t* m = median_.Row(f);
        std::uint8_t* out = finished_.data();
        std::memcpy(out, m, static_cast<std::size_t>(w_));
        if (w_ >= 5 && h_ >= 5 && f >= 2 && f <= h_ - 3) {
            ColumnSums(median_.Row(f - 2), median_.Row(f - 1), m, median_.Row(f + 1), median_.Row(f + 2), w_,
                       columnSums_.data());
            MeanLine(columnSums_.data(), w_, out);
        }
        std::uint8_t* row = p_.first + static_cast<std::ptrdiff_t>(f) * p_.stride;
        if (p_.step == 1 && after_ != nullptr) {
            const std::array<std::uint8_t, 256>& table = *after_;
            for (int x = 0; x < w_; ++x) row[x] = table[out[x]];
        } else if (p_.step == 1) {
            std::memcpy(row, out, static_cast<std::size_t>(w_));
        } else {
            if (after_ != nullptr)
                for (int x = 0; x < w_; ++x) out[x] = (*after_)[out[x]];
            for (int x = 0; x < w_; ++x)
                std::memset(row + x * p_.step, out[x], static_cast<std::size_t>(p_.step));
        }
    }

    GreyRows p_;
    int w_, h_;
    double strength_, keep_;
    const std::array<std::uint8_t, 256>* after_;
    bool blur_;
    GaussKernel rowKernel_, columnKernel_;
    int n_;
    RowRing<double> blurred_, across_;
    RowRing<std::uint8_t> sharpened_, median_;
    std::vector<double> line_;
    std::vector<std::uint32_t> columnSums_;
    std::vector<std::uint8_t> finished_;
    std::vector<const double*> before_, afterRows_;
    int rowsBlurred_ = 0, sharpenedRows_ = 0, medianRows_ = 0, finishedRows_ = 0;
};

} // namespace

void SharpenGreyRows(const GreyRows& rows, int radius, double strength,
                     const std::array<std::uint8_t, 256>* after) {
    if (radius == 0 || rows.first == nullptr || rows.width <= 0 || rows.height <= 0 || rows.step <= 0) return;
    RowSharpener sharpener(rows, radius, strength, after);
    sharpener.Run();
}

} // namespace orvane
