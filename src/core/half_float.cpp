// Half-precision conversion.
#include "core/half_float.h"
#include <cstring>

namespace DuZiz {

float HalfToFloat(uint16_t h) {
    if (h == 0) return 0.0f;
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 gives 15 + 112 = 127, which
    // is 1.0.
    uint32_t bits = uint32_t(h & 0x8000) << 16 | (uint32_t((h >> 10) & 0x1F) + 112) << 23 |
                    uint32_t(h & 0x3FF) << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int FloatToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (bits == 0) return 0;
    int e = int((bits >> 23) & 0xFF) - 112;
    // Magnitudes below 2^-15 become +0, without their sign.
    if (e < 0) return 0;
    if (e > 31) e = 31;
    return int((bits >> 16) & 0x8000) | e << 10 | int((bits >> 13) & 0x3FF);
}

} // namespace DuZiz
