#include "graphics/gpu/brightness_texel.h"

namespace DuZiz {

void ComputeBrightnessTexel(int x, int y, int z, uint8_t out[4]) {
    const int p = 2 * x, q = 2 * y, r = 2 * z;
    out[3] = 255;
    if ((p == q && q == r) || (p < 16 && q < 16 && r < 16)) {
        out[0] = out[1] = out[2] = 255;
        return;
    }
    const int big = p > q ? (p > r ? p : r) : (q > r ? q : r);
    const int small = p < q ? (p < r ? p : r) : (q < r ? q : r);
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

} // namespace DuZiz
