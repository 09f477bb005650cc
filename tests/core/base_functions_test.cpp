// Leaf functions, the sine table, 128-bit arithmetic and half floats.
#include "core/base_functions.h"
#include "core/char_code.h"
#include "core/half_float.h"
#include "core/sine_table.h"
#include "core/wide_arithmetic.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace DuZiz;

static const double kPi = 3.14159265358979323846;

TEST(BaseFunctions, Memory) {
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and destination overlap with the destination one byte higher. A plain ascending copy
    // would overwrite bytes before reading them and smear the first 1 over the range.
    MoveBytes(b + 1, b, 6);
    const uint8_t up[8] = {1, 1, 2, 3, 4, 5, 6, 8};
    EXPECT_EQ(std::memcmp(b, up, 8), 0);
    // The opposite overlap, where a descending copy would do the damage.
    MoveBytes(b, b + 1, 6);
    const uint8_t down[8] = {1, 2, 3, 4, 5, 6, 6, 8};
    EXPECT_EQ(std::memcmp(b, down, 8), 0);
    CopyBytes(nullptr, nullptr, 0);
    // Only the low byte of the fill value counts, so 0x1FF writes 0xFF, and b[3] shows that the
    // fill stops after three bytes.
    FillBytes(b, 0x1FF, 3);
    EXPECT_EQ(b[2], 0xFF);
    EXPECT_EQ(b[3], 4);
    uint32_t words[3] = {};
    // The count is in 32-bit words, not bytes: 2 fills two words and leaves the third at 0.
    FillInt32(words, 0xDEADBEEF, 2);
    EXPECT_EQ(words[1], 0xDEADBEEFu);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(CompareBytes("ab", "ab", 2), 0);
    // Bytes compare as unsigned. As signed chars, 0x80 would be -128 and sort below 0x7F, which
    // would turn the sign of the result.
    EXPECT_EQ(CompareBytes("a\x80", "a\x7F", 2), 1);
    EXPECT_EQ(CompareBytes("x", "y", 0), 0);
}

TEST(BaseFunctions, Truncations) {
    EXPECT_EQ(TruncateDoubleToInt(-2.7), -2);
    // This conversion does not saturate: a value too large for an int gives INT32_MIN, even when
    // it is positive, and so does a NaN.
    EXPECT_EQ(TruncateDoubleToInt(3e9), INT32_MIN);
    EXPECT_EQ(TruncateDoubleToInt(std::nan("")), INT32_MIN);
    EXPECT_EQ(TruncateDoubleIntoIntRange(-2.7), -2);
    // The range variant clamps to the nearer limit instead. The fraction is dropped before the
    // limit matters, so 2147483647.9 is still INT32_MAX; a NaN, which has no nearer limit, gives
    // INT32_MIN.
    EXPECT_EQ(TruncateDoubleIntoIntRange(2147483647.9), INT32_MAX);
    EXPECT_EQ(TruncateDoubleIntoIntRange(3e9), INT32_MAX);
    EXPECT_EQ(TruncateDoubleIntoIntRange(-2147483648.9), INT32_MIN);
    EXPECT_EQ(TruncateDoubleIntoIntRange(-3e9), INT32_MIN);
    EXPECT_EQ(TruncateDoubleIntoIntRange(std::nan("")), INT32_MIN);
    EXPECT_EQ(DoubleToInt64(1e12), 1000000000000LL);
    EXPECT_EQ(DoubleToInt64(-1e30), INT64_MIN);
    // The four-lane versions follow the rule of TruncateDoubleToInt, not the clamping one: 5e9
    // becomes INT32_MIN, and the lanes beside it keep their own results.
    const float f[4] = {1.9f, -1.9f, 5e9f, 0.0f};
    int out[4];
    TruncateFloat4ToInt4(f, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], INT32_MIN);
    const double d[4] = {2.5, -2.5, 1e10, 7};
    TruncateDouble4ToInt4(d, out);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], INT32_MIN);
    EXPECT_EQ(out[3], 7);
}

TEST(BaseFunctions, ClassifyDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::quiet_NaN()), kDoubleQuietNan);
    EXPECT_EQ(ClassifyDouble(std::numeric_limits<double>::signaling_NaN()), kDoubleSignallingNan);
    EXPECT_EQ(ClassifyDouble(-inf), kDoubleNegativeInfinity);
    EXPECT_EQ(ClassifyDouble(inf), kDoublePositiveInfinity);
    // -0.0 == 0.0 is true, so telling the zeros apart takes the sign bit and not a comparison.
    EXPECT_EQ(ClassifyDouble(-0.0), kDoubleNegativeZero);
    EXPECT_EQ(ClassifyDouble(0.0), kDoublePositiveZero);
    // The smallest positive double, far below the normal range.
    EXPECT_EQ(ClassifyDouble(4.9e-324), kDoublePositiveDenormal);
    EXPECT_EQ(ClassifyDouble(-1.0), kDoubleNegativeNormal);
}

TEST(BaseFunctions, MathWrappers) {
    float s, c;
    SinCosFloat(&s, &c, 0.5f);
    // Exact equality holds only if the sine is computed in double and rounded to float once.
    EXPECT_EQ(s, float(std::sin(double(0.5f))));
    EXPECT_EQ(c, float(std::cos(double(0.5f))));
    EXPECT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
    EXPECT_TRUE(std::isnan(SqrtFloat(-1.0f)));
    // The first argument is y and the second x: the point (-1, 1) lies at three quarters of pi.
    // Swapped arguments would give minus a quarter of pi.
    EXPECT_DOUBLE_EQ(ArcTan2Double(1, -1), 3 * std::atan(1.0));
    EXPECT_DOUBLE_EQ(Log10Double(1000), 3.0);
}

TEST(BaseFunctions, ClampRect) {
    const IntRect bound = {0, 0, 100, 100};
    struct Row {
        const char* name;
        IntRect in, want;
    };
    // An inverted rectangle keeps its left and top, and the far edges are raised to meet them:
    // right 5 becomes 10. One wholly outside collapses to an empty rectangle on the border: 150
    // and 200 both clamp to 100, -50 and -10 both to 0.
    const Row rows[] = {
        {"inverted becomes empty", {10, 10, 5, 5}, {10, 10, 10, 10}},
        {"clipped on two sides", {-20, 30, 50, 300}, {0, 30, 50, 100}},
        {"wholly outside", {150, -50, 200, -10}, {100, 0, 100, 0}},
        {"inside unchanged", {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        IntRect x = r.in;
        EXPECT_EQ(ClampRectIntoRect(&x, &bound), 0);
        EXPECT_EQ(x.left, r.want.left);
        EXPECT_EQ(x.top, r.want.top);
        EXPECT_EQ(x.right, r.want.right);
        EXPECT_EQ(x.bottom, r.want.bottom);
    }
}

TEST(BaseFunctions, CurrentDirectory) {
    // The directory belongs to the whole process, so it is saved here and put back at the end for
    // the tests that follow.
    wchar_t saved[1024];
    // The size argument is in bytes, hence sizeof and not an element count.
    GetCurrentDirectoryWide(saved, sizeof saved);
    ASSERT_NE(saved[0], 0);
    EXPECT_EQ(SetCurrentDirectoryWide(L"C:\\"), 0);
    wchar_t now[1024];
    EXPECT_EQ(std::wstring(GetCurrentDirectoryWide(now, sizeof now)), L"C:\\");
    EXPECT_EQ(SetCurrentDirectoryWide(L"C:\\no such folder here"), -1);
    std::wstring tooLong = L"C:\\" + std::wstring(1100, L'a');
    EXPECT_EQ(SetCurrentDirectoryWide(tooLong.c_str()), -1);
    // Four bytes hold one character and the terminator.
    wchar_t tiny[2] = {L'x', L'x'};
    GetCurrentDirectoryWide(tiny, sizeof tiny);
    EXPECT_EQ(std::wstring(tiny), L"C");   // as much as fits, terminated
    EXPECT_EQ(SetCurrentDirectoryWide(saved), 0);
}

TEST(SineTable, Entries) {
    BuildSineTable();
    EXPECT_EQ(SineTable[0], 0.0f);
    // The table divides a full turn into 65536 steps, so 16384 is a quarter turn and 49152 three
    // quarters.
    EXPECT_EQ(SineTable[16384], 1.0f);
    EXPECT_EQ(SineTable[49152], -1.0f);
    // The half-turn entry is not 0. Pi rounded to float is slightly larger than pi, so its sine is
    // about -8.74e-08, and the table keeps that value.
    EXPECT_EQ(SineTable[32768], float(std::sin(double(3.14159265358979f))));
    EXPECT_NEAR(SineTable[32768], -8.742278e-08f, 1e-13f);
    for (int i = 0; i < kSineTableSize; i += 97)
        ASSERT_NEAR(SineTable[i], std::sin(i * 2 * kPi / 65536), 4e-7) << i;
    // Negative angles wrap into the table: minus a quarter turn is -16384, and -16384 + 65536 =
    // 49152.
    EXPECT_EQ(SineTableIndex(-float(kPi) / 2), 49152);
    EXPECT_EQ(SineTableIndex(float(kPi) / 2), 16384);
}

TEST(WideArithmetic, Multiply) {
    uint64_t a = ~0ull, b = ~0ull;
    UInt128 r;
    Multiply64To128(&a, &b, &r);
    // The largest product is (2^64 - 1)^2 = 2^128 - 2^65 + 1. Its low half is 1 and its high half
    // 2^64 - 2, which also shows that word[0] is the least significant.
    EXPECT_EQ(r.word[0], 1u);
    EXPECT_EQ(r.word[1], 0u);
    EXPECT_EQ(r.word[2], 4294967294u);
    EXPECT_EQ(r.word[3], 4294967295u);
    uint64_t c = 0x123456789ABCDEFull, d = 1000000;
    Multiply64To128(&c, &d, &r);
    // 0x123456789ABCDEF * 10^6 = 0x3_E0CB_7C3A_7C6C_1528_F040 worked out by hand
    // through the split c = hi * 2^32 + lo.
    uint64_t lo = uint64_t(uint32_t(c)) * d, hi = (c >> 32) * d;
    uint64_t low64 = lo + (hi << 32);
    // An unsigned sum that wrapped is smaller than either addend, so low64 < lo detects the carry
    // into the high half.
    uint64_t high64 = (hi >> 32) + (low64 < lo ? 1 : 0);
    EXPECT_EQ(uint64_t(r.word[1]) << 32 | r.word[0], low64);
    EXPECT_EQ(uint64_t(r.word[3]) << 32 | r.word[2], high64);
}

TEST(WideArithmetic, Divide) {
    struct Row {
        const char* name;
        uint64_t a, b, divisor, want;   // (a * b) / divisor
    };
    // The products of the last two rows need more than 64 bits, so a division that used only the
    // low half would fail there.
    const Row rows[] = {
        {"timer scale back", 1000000, 1ull << 40, 1ull << 40, 1000000},
        {"smaller than divisor", 5, 1, 7, 0},
        {"counter to microseconds", 0x0123456789ABull, 1000000, 10000000, 0x0123456789ABull / 10},
        {"high words in use", ~0ull, 1000000, 3000000, ~0ull / 3},
        {"divisor above 2^63", ~0ull, 2, ~0ull, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UInt128 n;
        Multiply64To128(&r.a, &r.b, &n);
        uint64_t q = 0;
        // The return value is the caller's own quotient pointer.
        EXPECT_EQ(Divide128By64(&n, &r.divisor, &q), &q);
        EXPECT_EQ(q, r.want);
    }
    UInt128 n = {{5, 0, 0, 0}};
    uint64_t zero = 0, q = 0;
    Divide128By64(&n, &zero, &q);   // returns all the same
}

TEST(HalfFloat, Conversions) {
    EXPECT_EQ(HalfToFloat(0x0000), 0.0f);
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    // A zero exponent field is read as an ordinary exponent, not as a denormal: the value is 1.m *
    // 2^(e - 15), so 0x8000 is -2^-15. Only 0x0000 stands for zero. Field 31 is ordinary too,
    // which makes 0x7C00 equal 2^16 and not infinity.
    EXPECT_EQ(HalfToFloat(0x8000), -std::ldexp(1.0f, -15));
    EXPECT_EQ(HalfToFloat(0x7C00), 65536.0f);
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f + 1.0f / 1024, -15));
    EXPECT_NEAR(HalfToFloat(0x0001), 3.0547380e-05f, 1e-12f);
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    // 1.0e-6 lies below 2^-15, about 3.05e-5, and becomes 0.
    EXPECT_EQ(FloatToHalf(1.0e-6f), 0);
    // Negative zero loses its sign, since 0x8000 already means -2^-15.
    EXPECT_EQ(FloatToHalf(-0.0f), 0);
    EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
    int big = FloatToHalf(1.0e10f);
    uint32_t bits;
    float f = 1.0e10f;
    std::memcpy(&bits, &f, 4);
    // On overflow the exponent field stays at 31, while the mantissa still takes the top 10 of the
    // float's 23 bits.
    EXPECT_EQ(big, 31 << 10 | int((bits >> 13) & 0x3FF));
    // Each of the 65536 patterns survives the round trip, which works because none of them decodes
    // to a NaN or an infinity.
    for (int h = 0; h < 65536; ++h) ASSERT_EQ(FloatToHalf(HalfToFloat(uint16_t(h))), h) << h;
}
