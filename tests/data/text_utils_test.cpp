/*
 * Checks the text helpers against literal results, largely in tables of cases. Coded text is plain
 * text with escapes in it: 0x01, then a length byte that counts itself and what follows, so an
 * escape takes length + 1 bytes. The search and the stripping both step over escapes by that rule.
 * The integer formatter hands out shared buffers in turn, so its test depends on the number of
 * calls.
 */
#include "data/text_utils.h"
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

TEST(TextUtils, FindInCodedTextSkipsEscapesForShortPatterns) {
    struct Case { const char* name; std::string text, pattern; int start, want; };
    // In the first row the escape covers indexes 0 to 3, so the b at 3 is passed over and the one
    // at 4 is found. The length byte 200 has to be read as unsigned: as a signed char it is -56
    // and would lead backwards.
    const Case cases[] = {
        {"escape's own byte is skipped", Bytes({1, 3, 1, 'b', 'b'}), "b", 0, 4},
        {"long pattern is found inside an escape", Bytes({1, 6, 'a', 'b', 'c', 'd', 'x'}), "abcd", 0, 2},
        {"pattern starting with 0x01 sees escapes", Bytes({'x', 1, 2, 9}), Bytes({1, 2}), 0, 1},
        {"start position honoured", "abab", "b", 2, 3},
        {"empty pattern", "abc", "", 0, -1},
        {"no match", "abc", "z", 0, -1},
        {"length byte of 200 still moves forward", Bytes({1, 200, 'b'}), "b", 0, -1},
        {"escape cut off at the end", Bytes({'a', 1}), "a", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindInCodedText(c.text, c.pattern, c.start), c.want);
    }
}

TEST(TextUtils, CodedTextToPlain) {
    struct Case { const char* name; std::string text, want; };
    // The length 2 covers only itself and the code, so the text after codes 9, 23 and 34 lies
    // outside the escape; the code decides how much of that text goes.
    const Case cases[] = {
        {"code 1 is a backslash", Bytes({'a', 1, 2, 1, 'b'}), "a\\b"},
        {"code 9 keeps up to the comma", Bytes({1, 2, 9}) + "abc,def]ghi", "abcghi"},
        {"code 9 without comma keeps the rest", Bytes({1, 2, 9}) + "abc", "abc"},
        {"code 23 drops through the bracket", Bytes({1, 2, 23}) + "xyz]rest", "rest"},
        {"code 34 likewise", Bytes({1, 2, 34}) + "xyz]rest", "rest"},
        {"other codes vanish", Bytes({'a', 1, 4, 7, 'q', 'q', 'b'}), "ab"},
        {"length past the end", Bytes({'a', 1, 250, 7}), "a"},
        {"lone escape byte at the end", Bytes({'a', 1}), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodedTextToPlain(c.text), c.want);
        // A limited result is the start of the whole one, longer than the
        // limit unless it is the whole one.
        for (size_t limit = 0; limit <= c.want.size() + 1; ++limit) {
            const std::string part = CodedTextToPlain(c.text, limit);
            EXPECT_EQ(part, c.want.substr(0, part.size())) << limit;
            EXPECT_TRUE(part.size() > limit || part == c.want) << limit;
        }
    }
}

TEST(TextUtils, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", "/"), "a/b/c");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");   // empty search: unchanged, no endless loop
    EXPECT_EQ(ReplaceAllW(L"x\\y\\z", L"\\", L"/"), L"x/y/z");
    EXPECT_EQ(ReplaceAllW(L"abc", L"", L"x"), L"abc");
}

TEST(TextUtils, ReplaceAllMatchesLeftToRight) {
    struct Case {
        const char* name;
        std::string text, from, to, want;
    };
    // Matches are taken from the left and the result is not searched again: "aaaaa" gives b, b and
    // a left-over a, and removing ab from "aabb" leaves the newly formed "ab".
    const Case cases[] = {
        {"no match", "abc", "x", "y", "abc"},
        {"whole text", "abc", "abc", "", ""},
        {"matches at both ends", "xaxbx", "x", "--", "--a--b--"},
        {"overlapping, taken from the left", "aaaaa", "aa", "b", "bba"},
        {"overlapping, longer pattern", "abababa", "aba", "X", "XbX"},
        {"replacement holds the pattern", "abab", "ab", "abab", "abababab"},
        {"removal joins a new match", "aabb", "ab", "", "ab"},
        {"removal", "a\rb\r\r", "\r", "", "ab"},
        {"embedded nul", std::string("a\0b\0", 4), std::string(1, '\0'), "-", "a-b-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.want);
    }
    EXPECT_EQ(ReplaceAllW(L"aaaaa", L"aa", L"b"), L"bba");

    // A text file loaded whole: every line's CR goes, nothing else moves.
    std::string file, want;
    for (int i = 0; i < 40000; ++i) {
        const std::string line = "line " + std::to_string(i);
        file += line + "\r\n";
        want += line + "\n";
    }
    EXPECT_EQ(ReplaceAll(file, "\r", ""), want);
    EXPECT_EQ(ReplaceAll(want, "\n", "\r\n"), file);
}

TEST(TextUtils, IntToTextRingHoldsTenResults) {
    const char* first = IntToText(-15);
    EXPECT_STREQ(first, "-15");
    for (int i = 0; i < 9; ++i) EXPECT_STRNE(IntToText(i), "-15");
    EXPECT_STREQ(first, "-15");          // still valid after 9 more calls
    // EXPECT_EQ compares the addresses here, not the text: a pointer kept by a caller shows
    // another number after ten further calls.
    EXPECT_EQ(IntToText(7), first);      // the eleventh call reuses the first buffer
}

TEST(TextUtils, Base64) {
    struct Case { std::string in, want; };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                          {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EncodeBase64(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.want);
    }
    std::string long_in(100, '\xff');
    std::string out = EncodeBase64(reinterpret_cast<const uint8_t*>(long_in.data()), long_in.size());
    // 100 bytes make 33 full groups and one started group, so 34 times 4 characters.
    EXPECT_EQ(out.size(), 136u);
    EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);   // no line breaks
}

TEST(TextUtils, UrlEncode) {
    EXPECT_EQ(UrlEncode("a b~+\xc3\xa9"), "a+b%7E%2B%C3%A9");
    // & and = pass through, so a whole query string can be encoded in one call, but these
    // characters inside a value are not escaped.
    EXPECT_EQ(UrlEncode("A&z=0*-._/"), "A&z=0*-._%2F");
}

TEST(TextUtils, DisplayWidth) {
    struct Case { const char* name; const char* text; int want; };
    // In the first row the widths are 1, 2 and 1. A three-byte character cut off after two bytes
    // still counts as wide.
    const Case cases[] = {
        {"letter, hiragana, half-width katakana", "a\xe3\x81\x82\xef\xbd\xb1", 4},
        {"half-width full stop U+FF61 is wide here", "\xef\xbd\xa1", 2},
        {"line feed adds nothing", "a\nb", 2},
        {"U+FFDF is narrow", "\xef\xbf\x9f", 1},
        {"four-byte character", "\xf0\x9f\x98\x80", 2},
        {"stray continuation bytes are skipped", "\x80\x80" "a", 1},
        {"truncated three-byte character", "\xef\xbd", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetTextDisplayWidth(c.text), c.want);
    }
}

TEST(TextUtils, CutTextToWidth) {
    struct Case { const char* name; std::string text; int width; bool dots; std::string want; };
    const std::string a = "\xe3\x81\x82";   // hiragana, width 2
    // The dots come on top of the width: three wide letters cut to 4 columns keep two and end 6
    // columns wide. No dots follow when the character that did not fit is the last one, or at
    // width 0.
    const Case cases[] = {
        {"two of three wide letters and dots", a + a + a, 4, true, a + a + ".."},
        {"wide letter that does not fit is last: no dots", "x" + a, 2, true, "x"},
        {"no dots without the flag", a + a + a, 4, false, a + a},
        {"half-width katakana counts one", "\xef\xbd\xb1\xef\xbd\xb1x", 3, false, "\xef\xbd\xb1\xef\xbd\xb1x"},
        {"width 0", "abc", 0, true, ""},
        {"empty", "", 5, true, ""},
        {"truncated sequence copies what exists", "a\xe3\x81", 5, true, "a\xe3\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutTextToWidth(c.text, c.width, c.dots), c.want);
    }
}

} // namespace
