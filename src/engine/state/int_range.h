// Whole numbers held to the int range. Values the game scales or keeps as
// doubles (volumes, tempos, picture positions, zooms and corners) can be
// driven into the millions by variables; a plain conversion would wrap
// round to the other end of the range, so these stop at its ends instead.
#pragma once
#include <cstdint>

// A 64-bit result held to the int range.
inline int32_t SaturateToInt(int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// A value (a volume in percent, a frequency in Hz) scaled by a percentage
// (a master volume, a tempo): the product is taken in 64 bits and stops at
// the ends of the int range rather than wrapping round to a quieter, slower
// or negative value.
inline int32_t ScaledPercent(int32_t value, int32_t percent) {
    return SaturateToInt(int64_t(value) * percent / 100);
}

// A double truncated to a whole number and held to the int range (NaN gives
// the lowest int).
inline int32_t TruncToInt(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}
