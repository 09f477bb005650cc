// Per-format string operations.
#include "core/string_functions.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

TEST(StringFunctions, UnitOperations) {
    wchar_t w[8];
    std::wmemset(w, L'Z', 8);
    // Sizes are in bytes, not units: 6 bytes hold three wchar_t, so two letters and the terminator
    // fit. The 1-byte buffer below cannot hold even one unit, and nothing is written to it.
    CopyStringBoundedInFormat(1200, w, 6, L"abcdef");
    EXPECT_EQ(std::wstring(w), L"ab");
    std::wmemset(w, L'Z', 8);
    CopyStringBoundedInFormat(1200, w, 1, L"abcdef");
    EXPECT_EQ(w[0], L'Z');

    std::wmemset(w, L'Z', 8);
    // As with strncpy, the rest of n is filled with zeros: two letters and three zeros make five
    // units, and the sixth keeps its Z.
    CopyStringNInFormat(1200, w, 16, L"ab", 5);
    EXPECT_EQ(std::wstring(w, 6), std::wstring(L"ab\0\0\0Z", 6));
    std::wmemset(w, L'Z', 8);
    CopyStringNInFormat(1200, w, 16, L"abc", 3);
    EXPECT_EQ(w[3], L'Z');   // no terminator
    std::wmemset(w, L'Z', 8);
    CopyStringNInFormat(1200, w, 4, L"abcdef", 6);   // n lowered to the buffer
    EXPECT_EQ(w[2], L'Z');

    char c[8] = "abcdef";
    AppendStringBoundedInFormat(65001, c, 7, "x");
    EXPECT_STREQ(c, "abcdef");
    char d[8] = "ab";
    // Five bytes leave room for four characters and the terminator, so only x and y of the added
    // text fit after ab.
    AppendStringBoundedInFormat(65001, d, 5, "xyz");
    EXPECT_STREQ(d, "abxy");
    AppendStringInFormat(65001, d, "!");
    EXPECT_STREQ(d, "abxy!");

    EXPECT_EQ(GetStringLengthInFormat(32766, U"abc"), 3);
    EXPECT_EQ(CompareStringInFormat(65001, "ab", "abc"), -1);
    // 0xE3 is 227 as an unsigned byte and above a, which is 97; compared as signed char it would
    // be negative and the result would turn round.
    EXPECT_EQ(CompareStringInFormat(65001, "\xE3", "a"), 1);   // unsigned units
    EXPECT_EQ(CompareStringNInFormat(65001, "abX", "abY", 2), 0);
    EXPECT_EQ(CompareStringWithAscii(1201, "\0A\0B\0\0", "AB"), 0);
    EXPECT_EQ(CompareStringWithAscii(1200, L"AC", "AB"), 1);

    // An empty pattern is found at the start of a text that has characters, but not in an empty
    // text.
    EXPECT_EQ(FindSubstringInFormat(65001, "", ""), nullptr);
    const char* text = "hello";
    EXPECT_EQ(FindSubstringInFormat(65001, text, ""), text);
    EXPECT_EQ(FindSubstringInFormat(65001, text, "llo"), text + 2);
    EXPECT_EQ(FindSubstringInFormat(65001, text, "lol"), nullptr);
    EXPECT_EQ(GetStringLengthInFormat(4711, "abc"), 0);
}

TEST(StringFunctions, CharacterOperations) {
    const char* three = "a\xE3\x81\x82" "b";
    EXPECT_EQ(CountChars(65001, three), 3);
    // The characters start at bytes 0, 1 and 4. Index 3 is the terminator at byte 5 and still a
    // valid answer; index 4 lies past it and gives null.
    EXPECT_EQ(GetCharPointer(65001, three, 2), three + 4);
    EXPECT_EQ(GetCharPointer(65001, three, 3), three + 5);
    EXPECT_EQ(GetCharPointer(65001, three, 4), nullptr);
    EXPECT_EQ(CountChars(65001, "ab\xFF" "cd"), 2);
    EXPECT_EQ(CountChars(932, "a\x82"), 1);   // lead byte before the terminator

    const char* sjis = "\x82\xA0\x82\xA2";
    // The character is given in the code of the format. 0x82A2 in code page 932 and U+3044 are the
    // same letter, yet the Unicode value is not found in the 932 text.
    EXPECT_EQ(FindCharInFormat(932, sjis, 0x82A2), sjis + 2);
    EXPECT_EQ(FindCharInFormat(932, sjis, 0x3044), nullptr);
    const char* utf8 = "x\xE3\x81\x84";
    EXPECT_EQ(FindCharInFormat(65001, utf8, 0x3044), utf8 + 1);

    char mixed[] = "ab\x82\x61z";   // second byte 0x61 of a two-byte character
    // The walk has to go by whole characters: changing single bytes would turn the trailing 0x61
    // into 0x41 and so make another character.
    UpperCaseStringInFormat(932, mixed);
    EXPECT_STREQ(mixed, "AB\x82\x61Z");
    LowerCaseStringInFormat(932, mixed);
    EXPECT_STREQ(mixed, "ab\x82\x61z");
    // An overlong UTF-8 letter would shrink when written again: it stays
    // as it is, and the walk keeps every byte after it in its place.
    char overlong[] = "a\xC1\xA1" "b\xE0\x81\x81" "c";
    UpperCaseStringInFormat(65001, overlong);
    EXPECT_STREQ(overlong, "A\xC1\xA1" "B\xE0\x81\x81" "C");
    LowerCaseStringInFormat(65001, overlong);
    EXPECT_STREQ(overlong, "a\xC1\xA1" "b\xE0\x81\x81" "c");
    wchar_t w[] = L"mIx\x3042";
    EXPECT_EQ(std::wstring(UpperCaseWideString(w)), L"MIX\x3042");

    struct Row {
        const char* name;
        const char* a;
        const char* b;
        int want;
    };
    const Row rows[] = {
        {"case folded", "abc", "ABC", 0},
        {"smaller letter", "abc", "abd", -1},
        {"longer encoding is greater", "\xC3\xA9", "z", 1},
        {"prefix is smaller", "ab", "abc", -1},
        {"both empty", "", "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CompareStringNoCaseInFormat(65001, r.a, r.b), r.want);
    }
    EXPECT_EQ(CompareWideStringNoCase(L"Kivo", L"kIVO"), 0);
}
