// Leaf functions: memory, math wrappers, truncations and rectangles.
#include "core/base_functions.h"
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace DuZiz {

void FillBytes(void* dst, int value, int size) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int i = 0; i < size; ++i) d[i] = uint8_t(value);
}

void FillInt32(void* dst, uint32_t value, int count) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    // Copying through memcpy lets dst have any alignment.
    for (int i = 0; i < count; ++i) std::memcpy(d + size_t(i) * 4, &value, 4);
}

void CopyBytes(void* dst, const void* src, int size) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (int i = 0; i < size; ++i) d[i] = s[i];
}

// The ranges may overlap. The direction is chosen so that each source byte is read before it is
// overwritten: with dst one byte after src, a forward copy would spread the first byte over the
// whole range.
void MoveBytes(void* dst, const void* src, int size) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d < s) {
        for (int i = 0; i < size; ++i) d[i] = s[i];
    } else {
        for (int i = size - 1; i >= 0; --i) d[i] = s[i];
    }
}

// Bytes compare as unsigned values, so 0x80 ranks above 0x7F, and the first difference decides. A
// size of 0 compares equal.
int CompareBytes(const void* first, const void* second, int size) {
    const uint8_t* a = static_cast<const uint8_t*>(first);
    const uint8_t* b = static_cast<const uint8_t*>(second);
    for (int i = 0; i < size; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

void SinCosFloat(float* outSin, float* outCos, float angle) {
    double a = angle;
    *outSin = float(std::sin(a));
    *outCos = float(std::cos(a));
}

void SinCosDouble(double* outSin, double* outCos, double angle) {
    *outSin = std::sin(angle);
    *outCos = std::cos(angle);
}

float PowFloat(float x, float y) { return float(std::pow(double(x), double(y))); }
float ExpFloat(float x) { return float(std::exp(double(x))); }
float ArcCosFloat(float x) { return float(std::acos(double(x))); }
double ArcTan2Double(double y, double x) { return std::atan2(y, x); }
double Log10Double(double x) { return std::log10(x); }
float SqrtFloat(float x) { return float(std::sqrt(double(x))); }
double SqrtDouble(double x) { return std::sqrt(x); }

int64_t DoubleToInt64(double x) {
    // 2^63 is exact in a double; anything outside or a NaN gives the
    // integer-indefinite value as the processor's conversion does.
    if (!(x > -9223372036854775808.0 - 1.0 && x < 9223372036854775808.0)) return INT64_MIN;
    // The lower bound -2^63 - 1 rounds to -2^63 in a double, so -2^63 itself takes the early
    // return above, which gives the same INT64_MIN.
    return int64_t(x);
}

int TruncateDoubleToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

int TruncateDoubleIntoIntRange(double x) {
    // Everything above -2^31 - 1 and below 2^31 truncates into the range.
    if (!(x > -2147483649.0)) return INT32_MIN;
    // The upper end must be caught before the conversion, which would turn 3e9 into 0x80000000 and
    // so throw a far positive coordinate to the negative side.
    if (x >= 2147483648.0) return INT32_MAX;
    return TruncateDoubleToInt(x);
}

void TruncateFloat4ToInt4(const float* in, int* out) {
    // The unaligned load and store put no alignment demand on either pointer.
    __m128i r = _mm_cvttps_epi32(_mm_loadu_ps(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}

void TruncateDouble4ToInt4(const double* in, int* out) {
    for (int i = 0; i < 4; ++i) out[i] = TruncateDoubleToInt(in[i]);
}

int ClassifyDouble(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    bool negative = bits >> 63;
    // The shift leaves the sign in bit 11 and the mask drops it: -1.0 starts with 0xBFF, which
    // becomes the exponent 0x3FF.
    uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF) {
        // The top mantissa bit, bit 51, tells a quiet NaN from a signalling one.
        if (mantissa) return (mantissa >> 51) ? kDoubleQuietNan : kDoubleSignallingNan;
        return negative ? kDoubleNegativeInfinity : kDoublePositiveInfinity;
    }
    if (exponent == 0) {
        if (mantissa == 0) return negative ? kDoubleNegativeZero : kDoublePositiveZero;
        return negative ? kDoubleNegativeDenormal : kDoublePositiveDenormal;
    }
    return negative ? kDoubleNegativeNormal : kDoublePositiveNormal;
}

// Inverted edges are first made empty at left and top, then each edge is clamped on its own. A
// rectangle outside the bound collapses onto the nearer edge: left 10, right 20 in a bound of 0 to
// 8 becomes 8 and 8. The bound must itself be ordered.
int ClampRectIntoRect(IntRect* r, const IntRect* b) {
    if (r->left > r->right) r->right = r->left;
    if (r->top > r->bottom) r->bottom = r->top;
    if (r->bottom > b->bottom) r->bottom = b->bottom;
    else if (r->bottom < b->top) r->bottom = b->top;
    if (r->top > b->bottom) r->top = b->bottom;
    else if (r->top < b->top) r->top = b->top;
    if (r->right > b->right) r->right = b->right;
    else if (r->right < b->left) r->right = b->left;
    if (r->left > b->right) r->left = b->right;
    else if (r->left < b->left) r->left = b->left;
    return 0;
}

} // namespace DuZiz
