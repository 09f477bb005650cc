// Leaf functions: memory, math wrappers, truncations, rectangles and the
// current directory.
#include "core/base_functions.h"
#include "core/char_code.h"
#include "core/win_api.h"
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
    for (int i = 0; i < count; ++i) std::memcpy(d + size_t(i) * 4, &value, 4);
}

void CopyBytes(void* dst, const void* src, int size) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (int i = 0; i < size; ++i) d[i] = s[i];
}

void MoveBytes(void* dst, const void* src, int size) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d < s) {
        for (int i = 0; i < size; ++i) d[i] = s[i];
    } else {
        for (int i = size - 1; i >= 0; --i) d[i] = s[i];
    }
}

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
    return int64_t(x);
}

int TruncateDoubleToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

void TruncateFloat4ToInt4(const float* in, int* out) {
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
    uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF) {
        if (mantissa) return (mantissa >> 51) ? kDoubleQuietNan : kDoubleSignallingNan;
        return negative ? kDoubleNegativeInfinity : kDoublePositiveInfinity;
    }
    if (exponent == 0) {
        if (mantissa == 0) return negative ? kDoubleNegativeZero : kDoublePositiveZero;
        return negative ? kDoubleNegativeDenormal : kDoublePositiveDenormal;
    }
    return negative ? kDoubleNegativeNormal : kDoublePositiveNormal;
}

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

wchar_t* GetCurrentDirectoryWide(wchar_t* out, int outBytes) {
    EnsureWindowsApi();
    wchar_t buffer[1024];
    DWORD n = 0;
    if (WinApi.GetCurrentDirectoryW) {
        n = WinApi.GetCurrentDirectoryW(1024, buffer);
    } else if (WinApi.GetCurrentDirectoryA && WinApi.MultiByteToWideChar) {
        char narrow[1024];
        DWORD k = WinApi.GetCurrentDirectoryA(1024, narrow);
        if (k > 0 && k < 1024) n = WinApi.MultiByteToWideChar(CP_ACP, 0, narrow, -1, buffer, 1024) - 1;
    }
    // A longer directory leaves the buffer unfilled; give an empty text
    // rather than whatever it held.
    if (n == 0 || n >= 1024) buffer[0] = 0;
    if (outBytes >= 2) ConvertCharCodeString(1200, out, uint32_t(outBytes), GetWideEncoding(), buffer, -1);
    return out;
}

int SetCurrentDirectoryWide(const wchar_t* path) {
    EnsureWindowsApi();
    wchar_t buffer[1024];
    // A path cut to fit would name another folder: refuse it instead.
    if (ConvertCharCodeString(GetWideEncoding(), nullptr, 0, 1200, path, -1) > int(sizeof buffer)) return -1;
    ConvertCharCodeString(GetWideEncoding(), buffer, sizeof buffer, 1200, path, -1);
    if (!WinApi.SetCurrentDirectoryW) return -1;
    return WinApi.SetCurrentDirectoryW(buffer) ? 0 : -1;
}

} // namespace DuZiz
