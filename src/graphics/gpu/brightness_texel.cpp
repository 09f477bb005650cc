/*
 * Scales a colour so that its largest channel becomes 255 while its hue stays, once texel by texel
 * with plain divisions and once for the whole volume through tables that give the same bytes.
 */
#include "graphics/gpu/brightness_texel.h"
#include <algorithm>

namespace DuZiz {

void ComputeBrightnessTexel(int x, int y, int z, uint8_t out[4]) {
    const int p = 2 * x, q = 2 * y, r = 2 * z;
    out[3] = 255;
    // Greys leave here, black among them, so neither big nor big - small can be zero in the
    // divisions below.
    if ((p == q && q == r) || (p < 16 && q < 16 && r < 16)) {
        out[0] = out[1] = out[2] = 255;
        return;
    }
    const int big = p > q ? (p > r ? p : r) : (q > r ? q : r);
    const int small = p < q ? (p < r ? p : r) : (q < r ? q : r);
    // k is the saturation from 0 to 255. For (100, 75, 50) the doubled values are 200, 150, 100
    // and k is 100 * 255 / 200 = 127. The largest channel gives 255, the smallest 255 - 127 = 128,
    // and the middle one 255 - 128 * 127 / 255 = 192.
    const int k = (big - small) * 255 / big;
    auto channel = [&](int n) -> int {
        if (n == big) return 255;
        if (n == small) return 255 - k;
        return 255 - (255 - (n - small) * 255 / (big - small)) * k / 255;
    };
    out[2] = uint8_t(channel(p));
    out[1] = uint8_t(channel(q));
    out[0] = uint8_t(channel(r));
}

void FillBrightnessVolume(uint8_t* first, size_t rowPitch, size_t slicePitch) {
    // The texel's divisions, taken from tables. In coordinate units (the
    // colour's halves, which cancel in every quotient): k of the largest
    // and the smallest coordinate, and a middle coordinate's place between
    // them as 255 - its distance from the smallest * 255 / the spread.
    static uint8_t k[kBrightnessVolumeSide][kBrightnessVolumeSide];
    static uint8_t place[kBrightnessVolumeSide][kBrightnessVolumeSide];
    // A static initialiser runs once, before the first read of either table, even with several
    // threads calling.
    static const bool tablesMade = [] {
        for (int big = 1; big < kBrightnessVolumeSide; ++big)
            for (int small = 0; small < big; ++small) k[big][small] = uint8_t((big - small) * 255 / big);
        for (int spread = 1; spread < kBrightnessVolumeSide; ++spread)
            for (int distance = 0; distance < spread; ++distance)
                place[spread][distance] = uint8_t(255 - distance * 255 / spread);
        return true;
    }();
    (void)tablesMade;
    // t / 255 for t up to 255 * 255.
    auto div255 = [](int t) { return (t + 1 + (t >> 8)) >> 8; };
    for (int z = 0; z < kBrightnessVolumeSide; ++z)
        for (int y = 0; y < kBrightnessVolumeSide; ++y) {
            uint8_t* out = first + size_t(z) * slicePitch + size_t(y) * rowPitch;
            const int highYZ = std::max(y, z), lowYZ = std::min(y, z);
            for (int x = 0; x < kBrightnessVolumeSide; ++x, out += 4) {
                const int big = std::max(x, highYZ), small = std::min(x, lowYZ);
                out[3] = 255;
                // big < 8 is the texel function's p, q, r < 16 in halved units.
                if (big == small || big < 8) {
                    out[0] = out[1] = out[2] = 255;
                    continue;
                }
                const int kk = k[big][small];
                const uint8_t* spread = place[big - small];
                auto channel = [&](int n) {
                    if (n == big) return 255;
                    if (n == small) return 255 - kk;
                    return 255 - div255(spread[n - small] * kk);
                };
                out[2] = uint8_t(channel(x));
                out[1] = uint8_t(channel(y));
                out[0] = uint8_t(channel(z));
            }
        }
}

} // namespace DuZiz
