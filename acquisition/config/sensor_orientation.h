#pragma once
// The sensor orientation: how [SENSOR] AcqWay stores it, how bits 0-3 of the image-read
// flag word carry it, and the one decoding of both.
#include <cstdint>

namespace orvane {

// The stored codes are the enumerators' values.
enum class Orientation : std::int32_t {
    Up = 0,
    Left = 1,
    Down = 2,
    Right = 3,
    None = 4,        // not turned: DontRotFlip, or low bits 4..15
    NotChosen = 255, // AcqWay only: no orientation chosen yet (with AutoArm 0 the sensor is not armed)
};

inline constexpr std::uint32_t kOrientationBits = 0x0F;

// Bits 0-3 of a flag word or of a stored AcqWay: 0..3 that orientation, any other value
// None. The bits above are ignored.
constexpr Orientation OrientationOfBits(std::uint32_t word) {
    const std::uint32_t low = word & kOrientationBits;
    return low <= 3 ? static_cast<Orientation>(low) : Orientation::None;
}

// A stored AcqWay value: 255 NotChosen, else its bits 0-3 (a set diagnostic dump bit
// and the other high bits are ignored; negative values keep their low bits: -1 is None).
constexpr Orientation DecodeAcqWay(std::int32_t stored) {
    if (stored == static_cast<std::int32_t>(Orientation::NotChosen)) return Orientation::NotChosen;
    return OrientationOfBits(static_cast<std::uint32_t>(stored));
}

// The stored code of `o`.
constexpr std::int32_t AcqWayOf(Orientation o) {
    return static_cast<std::int32_t>(o);
}

// A quarter turn: the image's width and height change places.
constexpr bool SwapsSides(Orientation o) {
    return o == Orientation::Left || o == Orientation::Right;
}

// One of the four directions (not None, not NotChosen).
constexpr bool IsDirection(Orientation o) {
    return AcqWayOf(o) >= 0 && AcqWayOf(o) <= 3;
}

} // namespace orvane
