/*
 * Builds each simulated sensor once, then renders its frames from the cached maps. SensorFor
 * evaluates the attenuation model per pixel and draws the gain classes, defects and dark pattern
 * from seeded generators; the public methods look the sensor up there and add signal, gain and
 * noise on top. XrayPixels records its exposure number in the sensor, and the dark frame,
 * photodiode trace and energy read it back, so they describe the latest X-ray and should be asked
 * for after it. Dark frames also advance a counter, which makes their noise depend on how many
 * were taken before. CalibrationFile writes the same gain classes that XrayPixels applied.
 */
#include "simulator/content/phantom_content.h"

#include "simulator/content/rar4_writer.h"
#include "simulator/packed_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

namespace orvane::sim {

namespace {

constexpr double kAirSignal = 11000.0; // signal behind nothing at the reference energy
constexpr double kDarkBase = 3100.0;   // dark level before dark current
constexpr double kDarkCurrent = 0.8;   // per ms of integration
constexpr int kDroppedRows = 4;        // rows the sensor delivers without use

// splitmix64: small, fast and good enough for noise.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2^-53, so the
    // result lies in [0, 1) and never reaches 1.
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Approximately normal, unit variance (sum of four uniforms).
    double Gauss() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }
};

// Derives one seed from two numbers. Callers pass a base seed and a tag, so each purpose gets its
// own repeatable noise stream; the arguments are not interchangeable.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    Random r(a * 0x100000001B3ULL ^ (b + 0x632BE59BD9B4E019ULL));
    return r.Next();
}

// Rises from 0 at e0 to 1 at e1 with flat ends and stays constant outside. e0 must differ from e1,
// because their difference is the divisor. SmoothStep(0.02, 0.14, 0.08) has t = 0.5 and gives 0.5.
double SmoothStep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Thickness of a body at a point whose normalised "radius" is r (r < 1 inside).
double Thickness(double r) {
    // r is the sum of powers from SuperEllipse, not a distance, so no further squaring is needed:
    // r = 0.75 gives 0.5. The test also keeps the root away from negative numbers.
    return r < 1.0 ? std::sqrt(1.0 - r) : 0.0;
}

// |dx/rx|^p + |dy/ry|^p for p = 2 or 2.5.
double SuperEllipse(double dx, double dy, double rx, double ry, double p) {
    const double a = std::abs(dx) / rx, b = std::abs(dy) / ry;
    // Any p other than exactly 2.0 is computed as 2.5, with a square root in place of a pow call
    // for each pixel.
    if (p == 2.0) return a * a + b * b;
    return a * a * std::sqrt(a) + b * b * std::sqrt(b);
}

// Trabecular texture in 0..1: thin ridges where a sum of waves crosses zero. Each
// wave cos(kx x + ky y + phase) is formed from per-column and per-row tables.
struct Trabeculae {
    static constexpr int kWaves = 10;
    double kx[kWaves], ky[kWaves], phase[kWaves];
    std::vector<double> colCos, colSin, rowCos, rowSin; // [wave * count + index]
    int columns = 0;

    // Takes three draws per wave in a fixed order. Reordering them or changing kWaves gives
    // another texture for the same seed.
    explicit Trabeculae(Random& r) {
        for (int i = 0; i < kWaves; ++i) {
            const double angle = r.Uniform() * std::numbers::pi;
            // The first five waves are coarse, 44 to 66 radians across the image width, and the
            // others fine, 96 to 144. At() splits its sums at the same index, so both places must
            // agree.
            const double freq = (i < 5 ? 55.0 : 120.0) * (0.8 + 0.4 * r.Uniform());
            kx[i] = std::cos(angle) * freq;
            ky[i] = std::sin(angle) * freq;
            phase[i] = r.Uniform() * 2.0 * std::numbers::pi;
        }
    }
    // Tables for x = (column + 0.5) / width and y = (row + 0.5) / width.
    void Prepare(int width, int height) {
        // Must run before At(), which uses columns and rows as the strides of these tables.
        columns = width;
        colCos.resize(std::size_t(kWaves) * std::size_t(width));
        colSin.resize(colCos.size());
        rowCos.resize(std::size_t(kWaves) * std::size_t(height));
        rowSin.resize(rowCos.size());
        for (int i = 0; i < kWaves; ++i) {
            for (int c = 0; c < width; ++c) {
                const double a = kx[i] * (c + 0.5) / width + phase[i];
                colCos[std::size_t(i * width + c)] = std::cos(a);
                colSin[std::size_t(i * width + c)] = std::sin(a);
            }
            for (int y = 0; y < height; ++y) {
                // Divided by the width, not the height, so the texture has the same scale in both
                // directions. The phase is already in the column angle and must not be added again
                // here.
                const double b = ky[i] * (y + 0.5) / width;
                rowCos[std::size_t(i * height + y)] = std::cos(b);
                rowSin[std::size_t(i * height + y)] = std::sin(b);
            }
        }
        rows = height;
    }
    double At(int column, int row) const {
        double coarse = 0.0, fine = 0.0;
        for (int i = 0; i < kWaves; ++i) {
            const std::size_t c = std::size_t(i * columns + column), y = std::size_t(i * rows + row);
            // cos(a + b) = cos a cos b - sin a sin b, so a pixel needs only table lookups and no
            // trigonometric calls.
            const double w = colCos[c] * rowCos[y] - colSin[c] * rowSin[y];
            (i < 5 ? coarse : fine) += w;
        }
        // The ridge is brightest where the sum is 0 and gone once its magnitude reaches 0.9. The
        // two weights below add up to 1.1, hence the final clamp.
        const double ridges = 1.0 - SmoothStep(0.0, 0.9, std::abs(coarse));
        const double small = 1.0 - SmoothStep(0.0, 0.7, std::abs(fine));
        return std::clamp(0.7 * ridges + 0.4 * small, 0.0, 1.0);
    }
    int rows = 0;
};

struct Tooth {
    double cx;    // centre column (fraction of the width)
    double scale; // width factor
    double tilt;  // column shift per unit of height
    bool filling;
};

// Attenuation (beam-length weighted) at x = column / width, v = row / height; a = height / width.
double Attenuation(double x, double v, double a, double trabecular) {
    static constexpr Tooth teeth[3] = {
        {0.19, 0.95, -0.05, false}, {0.50, 1.05, 0.0, true}, {0.81, 0.95, 0.06, false}};
    double att = 0.0;
    // Soft tissue (gingiva and cheek); air at the biting edge.
    att += 0.20 * SmoothStep(0.02, 0.14, v);
    // Alveolar bone below the crest, denser towards the apices, with trabeculae.
    const double crest = 0.47 + 0.018 * std::cos(2.0 * std::numbers::pi * (x - 0.19) / 0.31);
    // The crest follows the tooth spacing of 0.31: it lies at v = 0.488 at x = 0.19 and rises to v
    // = 0.452 halfway to the next tooth, at x = 0.345. The mask fades the bone in over the next
    // 0.04.
    const double boneMask = SmoothStep(crest, crest + 0.04, v);
    double bone = boneMask * (0.20 + 0.22 * trabecular + 0.06 * SmoothStep(0.5, 1.0, v));

    double toothAtt = 0.0;
    for (const Tooth& t : teeth) {
        // cx is the centre at v = 0.4, and the tilt moves it from there: a tilt of 0.06 shifts the
        // axis by 0.03 at v = 0.9.
        const double cx = t.cx + t.tilt * (v - 0.4);
        const double dx = x - cx;
        // The widest crown reaches about 0.131 from its centre, so this skip drops nothing
        // visible.
        if (std::abs(dx) > 0.2) continue;
        // Crown: outer surface (enamel) and the dentin core.
        const double outer = Thickness(SuperEllipse(dx, (v - 0.30) * a, 0.125 * t.scale, 0.19 * a, 2.5));
        // The factor a multiplies both the offset and the vertical radius and cancels out, so 0.16
        // is a fraction of the image height. The core spans v = 0.16 to 0.48.
        const double inner =
            v > 0.15 ? Thickness(SuperEllipse(dx, (v - 0.32) * a, 0.103 * t.scale, 0.16 * a, 2.5)) : 0.0;
        const double crownPart = 1.0 - SmoothStep(0.40, 0.45, v);
        // Root, tapering to a rounded apex.
        double root = 0.0, rootHalf = 0.0;
        if (v > 0.36 && v < 0.92) {
            const double f = std::clamp((v - 0.40) / 0.50, 0.0, 1.0);
            // Narrows from 0.098 at v = 0.40 to a fifth of that at v = 0.90, both times the
            // tooth's scale. The next line rounds off the tip, reaching zero at v = 0.92.
            rootHalf = 0.098 * t.scale * (1.0 - 0.8 * std::pow(f, 1.4));
            if (v > 0.88) rootHalf *= std::sqrt(std::max(0.0, 1.0 - (v - 0.88) / 0.04));
            root = rootHalf > 0 ? Thickness((dx / rootHalf) * (dx / rootHalf)) : 0.0;
        }
        // Crown and root overlap around the neck while one fades out and the other in; the larger
        // one counts, so the overlap is not added twice.
        const double dentin = std::max(inner * crownPart, root * SmoothStep(0.34, 0.46, v));
        // Enamel caps the crown and thins out towards the neck of the tooth.
        const double enamel = std::max(0.0, outer - inner) * (1.0 - SmoothStep(0.32, 0.43, v));
        // Pulp chamber and canal.
        const double chamber = Thickness(SuperEllipse(dx, (v - 0.37) * a, 0.042 * t.scale, 0.07 * a, 2.0));
        double canal = 0.0;
        if (v > 0.38 && v < 0.87) {
            const double cw = 0.016 * t.scale * (1.0 - 0.7 * (v - 0.38) / 0.49);
            canal = Thickness((dx / cw) * (dx / cw));
        }
        const double pulp = std::max(chamber, 0.8 * canal);
        double a1 = 1.7 * enamel + 0.78 * dentin - 0.45 * pulp * (dentin > 0.05 ? 1.0 : 0.0);
        if (t.filling) a1 += 0.42 * Thickness(SuperEllipse(x - 0.50, (v - 0.19) * a, 0.055, 0.045 * a, 2.0));
        // Starts from 0 and keeps the maximum, so a negative a1 cannot lower the result and
        // neighbouring teeth do not add up.
        toothAtt = std::max(toothAtt, a1);
        // Ligament space (dark) and lamina dura (bright) around the root in the bone.
        if (rootHalf > 0 && v > crest) {
            // Distance from the root surface as a fraction of the image width, negative inside the
            // root. The branches change bone in place, so this has to come before bone is added to
            // att.
            const double edge = std::abs(dx) - rootHalf;
            if (edge > 0 && edge < 0.0055)
                bone *= 0.35;
            else if (edge >= 0.0055 && edge < 0.012)
                bone += 0.10 * boneMask;
            else if (edge <= 0)
                bone *= 0.6; // the root displaces bone
        }
    }
    att += bone + toothAtt;
    // The upper limit keeps some signal behind the densest parts: exp(-1.45) is about 0.23, or
    // roughly 2580 of the 11000 counts in air.
    return std::clamp(att, 0.0, 1.45);
}

} // namespace

// Everything kept for one sensor. The per-pixel vectors are row by row over the full delivered
// geometry, dropped rows included, and stay fixed after SensorFor; only lastExposure and darkCount
// change later.
struct PhantomContent::Sensor {
    SensorGeometry geometry;
    std::string name;
    std::uint64_t seed = 0;
    std::vector<float> transmission; // exp(-attenuation)
    std::vector<std::uint8_t> gainClass;
    std::vector<std::uint8_t> defect; // 0 none, 1 dead (no response), 2 bright (stuck like air)
    std::vector<std::size_t> defectIndices;
    std::vector<float> darkPattern; // fixed offsets
    int lastExposure = 0;
    std::uint64_t darkCount = 0;

    std::size_t Pixels() const { return std::size_t(geometry.width) * std::size_t(geometry.height); }
};

PhantomContent::PhantomContent(const PhantomOptions& options) : options_(options) {}
// Defined here, where Sensor is complete, because destroying the map's unique_ptr elements needs
// the full type.
PhantomContent::~PhantomContent() = default;

std::unique_ptr<PhantomContent> MakePhantomContent(const PhantomOptions& options) {
    return std::make_unique<PhantomContent>(options);
}

PhantomContent::Sensor& PhantomContent::SensorFor(const SensorIdentity& id) {
    // The size is part of the key, so one sensor used with two geometries gets separate maps and
    // counters. The seed below depends on the serial but not on the name.
    const std::string key = id.name + "/" + std::to_string(id.serial) + "/" +
                            std::to_string(id.geometry.width) + "x" + std::to_string(id.geometry.height);
    auto it = sensors_.find(key);
    if (it != sensors_.end()) return *it->second;

    auto s = std::make_unique<Sensor>();
    s->geometry = id.geometry;
    // The name becomes the file name in the archive, and the RAR writer throws on an empty one.
    s->name = id.name.empty() ? std::to_string(id.serial) : id.name;
    s->seed = Mix(options_.seed, id.serial);
    const int w = id.geometry.width, h = id.geometry.height;
    const std::size_t n = s->Pixels();
    const double a = w > 0 ? double(h) / double(w) : 1.0;

    Random shape(Mix(options_.seed, 0x5EED)); // the phantom is the same for every sensor
    Trabeculae trab(shape);
    trab.Prepare(w, h);
    s->transmission.resize(n);
    for (int y = 0; y < h; ++y) {
        const double v = (double(y) + 0.5) / double(h);
        for (int x = 0; x < w; ++x) {
            const double u = (double(x) + 0.5) / double(w);
            s->transmission[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                static_cast<float>(std::exp(-Attenuation(u, v, a, trab.At(x, y))));
        }
    }

    // Gain: a smooth field, a column pattern and per-pixel scatter, quantised to the classes.
    Random r(Mix(s->seed, 0x6A1));
    const double p1 = r.Uniform() * 6.283, p2 = r.Uniform() * 6.283;
    std::vector<double> column(std::size_t(std::max(w, 0)));
    for (auto& c : column) c = 0.008 * r.Gauss();
    // The dropped rows keep the neutral class, since the loop below starts after them.
    s->gainClass.assign(n, std::uint8_t(kPhantomNeutralClass));
    for (int y = kDroppedRows; y < h; ++y) {
        const double v = double(y) / double(h);
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / double(w);
            double gain = 1.0 +
                          0.045 * std::sin(2.0 * std::numbers::pi * (0.7 * u + 0.3 * v) + p1) *
                              std::cos(2.0 * std::numbers::pi * 1.3 * v + p2) +
                          column[std::size_t(x)] + 0.01 * r.Gauss();
            gain = std::clamp(gain, 0.9, 1.1);
            // Inverts the class formula: gain 1.03 becomes 206 - 200 + 100 = class 106. The
            // clamped gain range gives classes 80 to 120, well away from 255, which marks defects.
            const long k = std::lround(gain * 100.0 * kPhantomGainDivisor - 100.0 * kPhantomGainDivisor +
                                       kPhantomNeutralClass);
            s->gainClass[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint8_t(std::clamp(k, 1L, 254L));
        }
    }
    // Defects (inside the rows the calibration covers).
    s->defect.assign(n, 0);
    std::set<std::size_t> chosen;
    // Becomes 0 when the image has no more than the dropped rows; this avoids unsigned wrap-around
    // here and a modulo by zero in the loop.
    const std::size_t usable =
        n > std::size_t(kDroppedRows) * std::size_t(w) ? n - std::size_t(kDroppedRows) * std::size_t(w) : 0;
    // The set discards repeated picks, so the loop counts distinct pixels. Stopping at half of the
    // usable ones guarantees an end for a huge request and keeps repeats from dominating.
    while (usable > 0 && chosen.size() < std::size_t(std::max(options_.defects, 0)) &&
           chosen.size() < usable / 2)
        chosen.insert(std::size_t(kDroppedRows) * std::size_t(w) + std::size_t(r.Next() % usable));
    int type = 0;
    for (std::size_t i : chosen) {
        // The set iterates in ascending index order, so types 1 and 2 alternate along the image
        // and defectIndices comes out sorted.
        s->defect[i] = std::uint8_t(1 + (type++ % 2));
        s->gainClass[i] = 255;
        s->defectIndices.push_back(i);
    }
    // Fixed dark pattern: per pixel and per column.
    s->darkPattern.resize(n);
    // Reuses the column values of the gain: divided by 0.008 they have unit variance again, and 40
    // x 0.3 scales them to 12 counts, as strong as the per-pixel part.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->darkPattern[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                static_cast<float>(12.0 * r.Gauss() + 40.0 * column[std::size_t(x)] / 0.008 * 0.3);

    // Taken before the move. The Sensor stays at its heap address, so the reference remains valid,
    // also when more sensors are added.
    auto& ref = *s;
    sensors_.emplace(key, std::move(s));
    return ref;
}

// Depends only on the seed and the exposure number, so every caller gets the same energy. It stays
// within 3.5 % of the reference; with the default options, exposure 0 gives 4118.
std::uint32_t PhantomContent::EnergyOfExposure(int exposure) const {
    const double wobble = 0.035 * std::sin(1.7 * exposure + double(options_.seed % 97));
    return static_cast<std::uint32_t>(std::lround(options_.referenceEnergy * (1.0 + wobble)));
}

namespace {

// The gain applied to the inverted value of class k at an energy, in 1/10000, as the
// program computes it with its energy adjustment.
std::int32_t AdjustedGain(int k, std::uint32_t energy, std::int16_t reference) {
    const std::int64_t hundredG = 100 * kPhantomGainDivisor;
    // Multiplies before the integer division to keep the precision. Class 106 gives 206 x 10000 /
    // 200 = 10300; at energy 4400 with reference 4000, the deviation of 300 becomes 330 and the
    // result 10330. A reference of 0 skips that scaling and its division.
    std::int64_t g = ((hundredG - kPhantomNeutralClass + k) * 10000) / hundredG;
    if (reference != 0) g = (g - 10000) * std::int64_t(energy) / reference + 10000;
    return static_cast<std::int32_t>(g);
}

} // namespace

std::vector<std::uint16_t> PhantomContent::IdealInverted(const SensorIdentity& id, int exposure) {
    Sensor& s = SensorFor(id);
    const double air = kAirSignal * EnergyOfExposure(exposure) / double(options_.referenceEnergy);
    std::vector<std::uint16_t> out(s.Pixels());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint16_t>(std::lround(16383.0 - air * s.transmission[i]));
    return out;
}

std::vector<std::uint16_t> PhantomContent::DarkPixels(const SensorIdentity& id, bool xrays) {
    Sensor& s = SensorFor(id);
    // The counter gives each dark frame fresh noise, so repeated calls differ, whereas XrayPixels
    // repeats its result for the same exposure.
    Random r(Mix(s.seed, 0xDA00000000ULL + s.darkCount++));
    const double level = kDarkBase + kDarkCurrent * options_.integrationTime;
    const double air = kAirSignal * EnergyOfExposure(s.lastExposure) / double(options_.referenceEnergy);
    std::vector<std::uint16_t> out(s.Pixels());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = level + s.darkPattern[i] + 5.0 * options_.noise * r.Gauss();
        if (xrays) v += 0.5 * air * s.transmission[i]; // the source fired during the dark
        out[i] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 16383L));
    }
    return out;
}

std::vector<std::uint16_t> PhantomContent::XrayPixels(const SensorIdentity& id, int exposure) {
    Sensor& s = SensorFor(id);
    // Set before rendering; DarkPixels, PhotodiodeSamples and Energy take their exposure from
    // here.
    s.lastExposure = exposure;
    Random r(Mix(s.seed, 0x3A00000000ULL + std::uint64_t(exposure)));
    const std::uint32_t energy = EnergyOfExposure(exposure);
    const double air = kAirSignal * energy / double(options_.referenceEnergy);
    const double level = kDarkBase + kDarkCurrent * options_.integrationTime;
    std::int32_t gains[256];
    for (int k = 0; k < 256; ++k) gains[k] = AdjustedGain(k, energy, options_.referenceEnergy);
    const std::size_t w = std::size_t(s.geometry.width);
    std::vector<std::uint16_t> out(s.Pixels());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double dark = level + s.darkPattern[i] + 5.0 * options_.noise * r.Gauss();
        double signal = air * s.transmission[i];
        // Noise grows with the square root of the signal: 10000 counts give a deviation of 50 at
        // noise 1. Both draws happen before the defect tests, so a defect does not shift the noise
        // of later pixels.
        signal += options_.noise * 0.5 * std::sqrt(std::max(signal, 1.0)) * r.Gauss();
        double value;
        if (i < std::size_t(kDroppedRows) * w || s.defect[i] == 1) {
            value = dark; // nothing useful / no response
        } else if (s.defect[i] == 2) {
            value = dark + air; // stuck as if unattenuated
        } else {
            // The gain acts on the inverted value the program computes.
            const double inverted = (16383.0 - signal) * gains[s.gainClass[i]] / 10000.0;
            value = dark + std::max(0.0, 16383.0 - inverted);
        }
        out[i] = static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 16383L));
    }
    return out;
}

std::vector<std::uint8_t> PhantomContent::XrayImage(const SensorIdentity& id, int exposure) {
    return PackPixels(XrayPixels(id, exposure));
}

std::vector<std::uint8_t> PhantomContent::DarkImage(const SensorIdentity& id, bool xrays) {
    return PackPixels(DarkPixels(id, xrays));
}

std::vector<std::uint8_t> PhantomContent::PhotodiodeSamples(const SensorIdentity& id, bool duringDark,
                                                            bool xrays) {
    Sensor& s = SensorFor(id);
    // Doubling the exposure number leaves room for the flag, so the two traces of an exposure use
    // different streams: exposure 3 takes 6 and 7.
    Random r(Mix(s.seed, 0x9D00000000ULL + std::uint64_t(s.lastExposure) * 2 + (duringDark ? 1 : 0)));
    std::vector<std::uint8_t> samples(256);
    const bool pulse = !duringDark || xrays;
    const double peak =
        150.0 + 30.0 * EnergyOfExposure(s.lastExposure) / double(options_.referenceEnergy) - 30.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double v = 20.0 + 3.0 * r.Gauss();
        if (pulse) {
            const double t = double(i);
            // The pulse rises over samples 30 to 42 and falls over 150 to 165, from a baseline of
            // 20 to a peak of 150 at the reference energy.
            v += (peak - 20.0) * SmoothStep(30.0, 42.0, t) * (1.0 - SmoothStep(150.0, 165.0, t));
        }
        samples[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, pulse ? 255L : 100L));
    }
    return samples;
}

DoseRecordBytes PhantomContent::DoseRecord(const SensorIdentity& id, const DoseRecordBytes& first,
                                           int exposure) {
    // The same seed as Sensor::seed, computed directly so that a dose record does not require
    // building the image maps.
    return DoseRecordOfExposure(first, Mix(options_.seed, id.serial), exposure);
}

std::uint16_t PhantomContent::IntegrationTime(const SensorIdentity&) {
    return options_.integrationTime;
}

std::uint32_t PhantomContent::Energy(const SensorIdentity& id) {
    return EnergyOfExposure(SensorFor(id).lastExposure);
}

std::vector<std::uint8_t> PhantomContent::CalibrationFile(const SensorIdentity& id) {
    Sensor& s = SensorFor(id);
    const std::int32_t width = s.geometry.width;
    const std::int32_t height = s.geometry.height - kDroppedRows;
    // The header is written in place (little-endian fields); byte 21, the version 0.0
    // and the rest stay 0.
    std::vector<std::uint8_t> out(128, 0);
    out.reserve(128 + std::size_t(width) * std::size_t(std::max(height, 0)));
    const std::int32_t g = kPhantomGainDivisor;
    std::memcpy(out.data() + 0, &width, 4);
    std::memcpy(out.data() + 4, &height, 4);
    std::memcpy(out.data() + 8, &options_.referenceEnergy, 2);
    std::memcpy(out.data() + 16, &g, 4);
    out[20] = static_cast<std::uint8_t>(kPhantomNeutralClass);
    // Skips the classes of the dropped rows, so the body matches the width and height in the
    // header.
    if (height > 0)
        out.insert(out.end(), s.gainClass.begin() + std::ptrdiff_t(kDroppedRows) * width, s.gainClass.end());
    return out;
}

std::vector<std::uint8_t> PhantomContent::CalibrationArchive(const SensorIdentity& id) {
    if (!options_.withCalibration) return {};
    Sensor& s = SensorFor(id);
    return rar4::MakeStoredRar4({{s.name + ".FFC", CalibrationFile(id), false}});
}

std::vector<std::size_t> PhantomContent::DefectIndices(const SensorIdentity& id) {
    // Indices count from the first delivered row; subtract four rows' worth of pixels to find the
    // matching class byte after the file header.
    return SensorFor(id).defectIndices;
}

} // namespace orvane::sim
