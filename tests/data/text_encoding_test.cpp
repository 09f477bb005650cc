/*
 * Checks the conversions between UTF-8, UTF-16 wide text and code-page text, the reading of a code
 * page number from a locale name, and the UTF-8 validity test. The two constants hold one Japanese
 * word in both encodings and serve as the known pair for code page 932. In coded text, escapes
 * that start with 0x01 pass through unchanged while the text around them is converted.
 */
#include "data/text_encoding.h"
#include <gtest/gtest.h>

namespace {

// "日本語" in code page 932 and in UTF-8.
const std::string kSjisNihongo = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kUtf8Nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

TEST(TextEncoding, Utf8AndWideRoundTrip) {
    const std::string samples[] = {"", "plain", kUtf8Nihongo, "\xF0\x9F\x98\x80 emoji", "mixé"};
    for (const auto& s : samples) {
        SCOPED_TRACE(s);
        EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s);
    }
    EXPECT_EQ(Utf8ToWide(kUtf8Nihongo), L"\u65E5\u672C\u8A9E");
    // U+1F600 does not fit one unit: the 0xF600 above 0x10000 splits into 0x3D and 0x200, giving
    // D83D and DE00.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(TextEncoding, CodePageFromLocaleName) {
    struct Row { const char* name; unsigned want; };
    // The number after the first dot counts and stops at the next non-digit, so "x.65001.7" gives
    // 65001, not 7. Without a dot the text itself is read, and 0 means no number.
    const Row rows[] = {{"jpn_jpn.932", 932}, {"kor_kor.949", 949}, {"1252", 1252},
                        {"", 0},            {"abc", 0},          {"x.65001.7", 65001}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CodePageFromLocaleName(r.name), r.want);
    }
    EXPECT_EQ(CodePageFromLocaleName(nullptr), 0u);
}

TEST(TextEncoding, LocaleTextRoundTripsThroughShiftJis) {
    int length = -1;
    EXPECT_EQ(LocaleTextToUtf8(kSjisNihongo, &length, "jpn_jpn.932"), kUtf8Nihongo);
    // The length counts the UTF-8 bytes written, three for each of the three characters, not the
    // six bytes read.
    EXPECT_EQ(length, 9);
    EXPECT_EQ(Utf8ToLocaleText(kUtf8Nihongo, "jpn_jpn.932"), kSjisNihongo);
    EXPECT_EQ(WideToLocaleText(L"\u65E5\u672C\u8A9E", "jpn_jpn.932"), kSjisNihongo);

    length = -1;
    EXPECT_EQ(LocaleTextToUtf8("", &length, "jpn_jpn.932"), "");
    EXPECT_EQ(length, 0);
    // Text after a zero byte is not part of the text.
    EXPECT_EQ(LocaleTextToUtf8(std::string("ab\0cd", 5), nullptr, "jpn_jpn.932"), "ab");
}

TEST(TextEncoding, ByteOrderMarkIsDroppedOnlyBeforeText) {
    // The literal is split because A is a hex digit and would otherwise join the escape. Both byte
    // orders of the mark are dropped.
    EXPECT_EQ(WideToLocaleText(L"\xFEFF" L"A", "1252"), "A");
    EXPECT_EQ(WideToLocaleText(L"\xFFFE" L"A", "1252"), "A");
    // A lone mark is converted (to the code page's replacement, '?').
    EXPECT_EQ(WideToLocaleText(L"\xFEFF", "1252"), "?");
}

TEST(TextEncoding, CodedTextKeepsEscapes) {
    // The 0x03 counts itself and the two bytes after it, so with its marker the escape takes four
    // bytes.
    const std::string escape = "\x01\x03\x09\x41";
    EXPECT_EQ(CodedTextToUtf8(kSjisNihongo + escape + kSjisNihongo, "jpn_jpn.932"),
              kUtf8Nihongo + escape + kUtf8Nihongo);
    EXPECT_EQ(CodedTextToUtf8(escape, "jpn_jpn.932"), escape);
    EXPECT_EQ(CodedTextToUtf8(kSjisNihongo, "jpn_jpn.932"), kUtf8Nihongo);
    EXPECT_EQ(CodedTextToUtf8("", "jpn_jpn.932"), "");
}

TEST(TextEncoding, BadEscapesTurnIntoWholeTextConversion) {
    struct Row { const char* name; std::string text; };
    const Row rows[] = {
        {"length byte 16", kSjisNihongo + "\x01\x10\x41\x42"},
        {"marker at the end", kSjisNihongo + "\x01"},
        {"escape cut off by the end", kSjisNihongo + "\x01\x05\x09"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CodedTextToUtf8(r.text, "jpn_jpn.932"), LocaleTextToUtf8(r.text, nullptr, "jpn_jpn.932"));
    }
    // The whole-text conversion keeps the escape bytes but converts around them.
    EXPECT_EQ(CodedTextToUtf8(kSjisNihongo + "\x01\x10\x41", "jpn_jpn.932"), kUtf8Nihongo + "\x01\x10\x41");
}

TEST(TextEncoding, IsValidUtf8) {
    struct Row { const char* name; const char* text; bool want; };
    // The surrogate U+D800, encoded as ED A0 80, passes, so true does not promise strictly
    // well-formed UTF-8. F8 is refused even with four continuation bytes after it.
    const Row rows[] = {
        {"empty", "", true},
        {"ascii", "hello", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE6\x97\xA5", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"surrogate passes by the rule", "\xED\xA0\x80", true},
        {"lead alone", "\xC3", false},
        {"lead then ascii", "\xC3\x41", false},
        {"three cut short", "\xE6\x97", false},
        {"four with bad last", "\xF0\x9F\x98\x41", false},
        {"continuation first", "\x80", false},
        {"lead F8", "\xF8\x80\x80\x80\x80", false},
        {"lead FF", "\xFF", false},
        {"good then bad", "ok\xC3\xA9\xC3", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(IsValidUtf8(r.text), r.want);
    }
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(TextEncoding, InvalidInputIsReplacedNotCarriedOver) {
    EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xFF!"), L"\uFFFD!");
    // Lone surrogates and cut-off lead bytes still give well-formed UTF-8.
    const std::string fromWide = WideToUtf8(std::wstring(L"x\xD800y"));
    EXPECT_TRUE(IsValidUtf8(fromWide.c_str()));
    const std::string fromSjis = LocaleTextToUtf8("ab\x93", nullptr, "jpn_jpn.932");
    EXPECT_TRUE(IsValidUtf8(fromSjis.c_str()));
    EXPECT_EQ(fromSjis.substr(0, 2), "ab");
    // Zero units inside a std::string are converted, not cut.
    EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(TextEncoding, SystemCodePageToUtf8KeepsAscii) {
    EXPECT_EQ(SystemCodePageToUtf8("Game.dat -f Data/"), "Game.dat -f Data/");
}

} // namespace
