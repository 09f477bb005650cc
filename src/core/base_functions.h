// The library's leaf functions used instead of the platform runtime: byte
// and word fills, copies and comparisons, float and double math wrappers,
// truncating conversions, the class of a double, clamping a rectangle into
// another, and the current directory in the wide format.
//
// Callers: every library module.
// Bad input: null ranges are allowed only with a size of 0; truncations of
// values outside the int range give 0x80000000 (the processor's
// integer-indefinite value) instead of undefined behaviour; math wrappers
// return what the platform routine gives for out-of-domain arguments.
// Limits: CopyBytes and MoveBytes are meant for small records and strings.
// Threading: reentrant; nothing here logs, allocates or locks.
#pragma once
#include <cstdint>

namespace DuZiz {

struct IntRect {
    int left, top, right, bottom;
};

void FillBytes(void* dst, int value, int size);
void FillInt32(void* dst, uint32_t value, int count);
void CopyBytes(void* dst, const void* src, int size);
void MoveBytes(void* dst, const void* src, int size);
int CompareBytes(const void* first, const void* second, int size);

void SinCosFloat(float* outSin, float* outCos, float angle);
void SinCosDouble(double* outSin, double* outCos, double angle);
float PowFloat(float x, float y);
float ExpFloat(float x);
float ArcCosFloat(float x);
double ArcTan2Double(double y, double x);
double Log10Double(double x);
float SqrtFloat(float x);
double SqrtDouble(double x);
int64_t DoubleToInt64(double x);
int TruncateDoubleToInt(double x);
// Towards zero, held to the int range: a value beyond it gives the nearer
// end, so a coordinate far off to one side stays on that side; a NaN gives
// the smallest int.
int TruncateDoubleIntoIntRange(double x);
void TruncateFloat4ToInt4(const float* in, int* out);
void TruncateDouble4ToInt4(const double* in, int* out);

// Classes of a double, one bit each (the platform's numbering).
enum DoubleClass : int {
    kDoubleSignallingNan = 0x0001,
    kDoubleQuietNan = 0x0002,
    kDoubleNegativeInfinity = 0x0004,
    kDoubleNegativeNormal = 0x0008,
    kDoubleNegativeDenormal = 0x0010,
    kDoubleNegativeZero = 0x0020,
    kDoublePositiveZero = 0x0040,
    kDoublePositiveDenormal = 0x0080,
    kDoublePositiveNormal = 0x0100,
    kDoublePositiveInfinity = 0x0200,
};
int ClassifyDouble(double x);

int ClampRectIntoRect(IntRect* rect, const IntRect* bound);

// The current directory in the wide format; an empty text when the platform
// cannot give it or it does not fit out. Returns out.
wchar_t* GetCurrentDirectoryWide(wchar_t* out, int outBytes);
// 0, or -1 when the platform refuses or the path is longer than 1,023 units.
int SetCurrentDirectoryWide(const wchar_t* path);

} // namespace DuZiz
