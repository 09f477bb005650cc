// Decimal text and ints.
#include "core/number_text.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

TEST(NumberText, IntToString) {
    char buf[16];
    EXPECT_STREQ(static_cast<char*>(IntToStringInFormat(65001, -123, buf)), "-123");
    // INT32_MIN has no positive counterpart in 32 bits, so negating it as an int before splitting
    // off digits would overflow. Its text takes 11 characters plus the terminator, which the
    // 16-byte buffer holds.
    EXPECT_STREQ(static_cast<char*>(IntToStringInFormat(932, INT32_MIN, buf)), "-2147483648");
    EXPECT_STREQ(static_cast<char*>(IntToStringInFormat(65001, 0, buf)), "0");
    uint8_t be[8];
    // Code page 1201 is big-endian UTF-16, so 42 becomes 00 34 00 32 and a two-byte terminator;
    // that is why six of the eight bytes are compared.
    IntToStringInFormat(1201, 42, be);
    const uint8_t want[] = {0, '4', 0, '2', 0, 0};
    EXPECT_EQ(std::memcmp(be, want, sizeof want), 0);
    uint32_t u32[4];
    IntToStringInFormat(32766, 7, u32);
    EXPECT_EQ(u32[0], uint32_t('7'));
    EXPECT_EQ(u32[1], 0u);
    wchar_t w[16];
    EXPECT_EQ(std::wstring(IntToWideString(2147483647, w)), L"2147483647");
}

TEST(NumberText, StringToInt) {
    struct Row {
        const char* name;
        const char* text;
        int want;
    };
    const Row rows[] = {
        {"blanks, sign and zeros", "  -000123abc", -123},
        {"saturates high", "99999999999", 2147483647},
        {"saturates low", "-2147483649", INT32_MIN},
        {"exact low", "-2147483648", INT32_MIN},
        {"exact high", "2147483647", 2147483647},
        {"one past high", "2147483648", 2147483647},
        {"leading zeros never saturate", "000000000000000000000000042", 42},
        {"plus", "+7", 7},
        {"control blanks", "\t\n\v\f\r 5", 5},
        {"no number", "abc", 0},
        {"sign without digits", "- 5", 0},
        {"zeros after a long run", "10000000000000000000000000000", 2147483647},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StringToIntInFormat(65001, r.text), r.want);
    }
    EXPECT_EQ(StringToIntInFormat(65001, nullptr), 0);
    EXPECT_EQ(StringToIntInFormat(1200, L" 12"), 12);
    std::string many(300, '1');
    EXPECT_EQ(StringToIntInFormat(65001, many.c_str()), 2147483647);
}

TEST(NumberText, AsciiToInt64) {
    EXPECT_EQ(AsciiStringToInt64("-9000000000"), -9000000000LL);
    EXPECT_EQ(AsciiStringToInt64("18446744073709551617"), 1);   // wraps
    // Wrapping cannot give this -1. Since 10^64 is a multiple of 2^64, runs of 64 or more ones
    // share one remainder modulo 2^64, and it is not -1. The answer for 256 digits therefore comes
    // from their length, and 255 digits must not get it.
    EXPECT_EQ(AsciiStringToInt64(std::string(256, '1').c_str()), -1);
    EXPECT_NE(AsciiStringToInt64(std::string(255, '1').c_str()), -1);
    EXPECT_EQ(AsciiStringToInt64("x"), 0);
}
