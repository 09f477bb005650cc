// 128-bit arithmetic on 32-bit words (the 32-bit compiler has no 128-bit
// integer type).
#include "core/wide_arithmetic.h"

namespace DuZiz {

UInt128* Multiply64To128(const uint64_t* a, const uint64_t* b, UInt128* out) {
    uint32_t a0 = uint32_t(*a), a1 = uint32_t(*a >> 32);
    uint32_t b0 = uint32_t(*b), b1 = uint32_t(*b >> 32);
    uint64_t p00 = uint64_t(a0) * b0, p10 = uint64_t(a1) * b0;
    uint64_t p01 = uint64_t(a0) * b1, p11 = uint64_t(a1) * b1;
    uint64_t w1 = (p00 >> 32) + uint32_t(p10) + uint32_t(p01);   // at most 3 * (2^32 - 1)
    uint64_t w2 = (p10 >> 32) + (p01 >> 32) + uint32_t(p11) + (w1 >> 32);
    uint64_t w3 = (p11 >> 32) + (w2 >> 32);
    out->word[0] = uint32_t(p00);
    out->word[1] = uint32_t(w1);
    out->word[2] = uint32_t(w2);
    out->word[3] = uint32_t(w3);
    return out;
}

uint64_t* Divide128By64(const UInt128* dividend, const uint64_t* divisor, uint64_t* out) {
    if (*divisor == 0) {
        *out = ~uint64_t(0);
        return out;
    }
    // Restoring long division, one quotient bit per dividend bit, most
    // significant first; the remainder stays below the divisor, so it fits
    // 64 bits plus the bit shifted in.
    uint64_t rem = 0;
    uint64_t quotient = 0;
    for (int bit = 127; bit >= 0; --bit) {
        uint32_t in = (dividend->word[bit >> 5] >> (bit & 31)) & 1;
        bool carry = rem >> 63;
        rem = rem << 1 | in;
        quotient <<= 1;
        if (carry || rem >= *divisor) {
            rem -= *divisor;
            quotient |= 1;
        }
    }
    *out = quotient;
    return out;
}

} // namespace DuZiz
