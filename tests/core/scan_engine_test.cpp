// The scanf-style engine.
#include "core/scan_engine.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

namespace {

// UTF-8 text and format; plain %s narrow, %S wide.
int S(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = ScanStringInFormatV(65001, 0, 65001, 1200, text, format, args);
    va_end(args);
    return r;
}

} // namespace

TEST(ScanEngine, Integers) {
    struct Row {
        const char* name;
        const char* text;
        const char* format;
        int fields;
        int64_t value;
    };
    // In the first row the width of 4 makes %X stop before the ampersand. Empty text gives 0
    // fields, where the standard sscanf returns EOF. In the last row the literal a uses up the b
    // although they differ, so %d still finds 5.
    const Row rows[] = {
        {"pad identifier", "VID_045E&PID_028E", "VID_%4X", 1, 0x045E},
        {"decimal with blanks", "  \t-42", "%d", 1, -42},
        {"hex lower", "ff", "%x", 1, 255},
        {"octal", "17", "%o", 1, 15},
        {"i hex", "0x1F", "%i", 1, 31},
        {"i octal", "017", "%i", 1, 15},
        {"i decimal", "17", "%i", 1, 17},
        {"width", "12345", "%3d", 1, 123},
        {"no digits ends", "abc", "%d", 0, -1},
        {"width 0 ends", "12", "%0d", 0, -1},
        {"empty text", "", "%d", 0, -1},
        {"literal mismatch still moves on", "b5", "a%d", 1, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The -1 shows whether anything was stored: rows with 0 fields expect it back unchanged.
        int v = -1;
        EXPECT_EQ(S(r.text, r.format, &v), r.fields);
        EXPECT_EQ(v, int(r.value));
    }
    short h = 0;
    EXPECT_EQ(S("70000", "%hd", &h), 1);
    // %hd keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(h, short(70000 - 65536));
    int64_t big = 0;
    EXPECT_EQ(S("-9000000000", "%I64d", &big), 1);
    EXPECT_EQ(big, -9000000000LL);
    int a = 0, b = 0;
    EXPECT_EQ(S("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(b, 45);
    // The starred field reads the 1 but takes no argument and is not counted, so the result is 1
    // and a receives the 2.
    EXPECT_EQ(S("1 2", "%*d %d", &a), 1);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(S("5%6", "%d%%%d", &a, &b), 2);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(S("q5", "%q%d", &a), 2);   // unknown letter counts and matches itself
    EXPECT_EQ(a, 5);
}

TEST(ScanEngine, Floating) {
    float f = 0;
    double d = 0;
    EXPECT_EQ(S("3.25", "%f", &f), 1);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(S(" -1.5e3x", "%lf", &d), 1);
    EXPECT_EQ(d, -1500.0);
    EXPECT_EQ(S("2.5.5", "%lf", &d), 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(S("-.", "%f", &f), 0);
    EXPECT_EQ(S("1,2.5", "%g,%G", &f, &f), 2);
    EXPECT_EQ(f, 2.5f);
}

TEST(ScanEngine, TextAndSets) {
    char s[32] = {};
    EXPECT_EQ(S("  hello world", "%s", s), 1);
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(S("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    wchar_t w[32] = {};
    // The text is UTF-8 while %S stores UTF-16, so each three-byte group becomes one wchar_t. The
    // blank ends the field.
    EXPECT_EQ(S("\xE3\x81\x82\xE3\x81\x84 x", "%S", w), 1);
    EXPECT_EQ(std::wstring(w), L"\x3042\x3044");
    std::memset(s, 'Z', sizeof s);
    EXPECT_EQ(S("xyz", "%c", s), 1);
    EXPECT_EQ(s[0], 'x');
    EXPECT_EQ(s[1], 'Z');   // no terminator
    EXPECT_EQ(S("xyz", "%3c", s), 1);
    EXPECT_EQ(std::string(s, 3), "xyz");
    EXPECT_EQ(S("abcabd", "%[a-c]", s), 1);
    EXPECT_STREQ(s, "abcab");
    int v = 0;
    // A set does not skip or stop at blanks unless they are listed, so the field runs up to the
    // comma. The literal comma in the format then has to step over it before %d can read.
    EXPECT_EQ(S("ab c,42", "%[^,],%d", s, &v), 2);
    EXPECT_STREQ(s, "ab c");
    EXPECT_EQ(v, 42);
    EXPECT_EQ(S("abc", "%l[a-c]", s), 0);   // no length with a set
    // An empty field of a set is stored empty and the scan goes on.
    v = 0;
    std::memset(s, 'Z', sizeof s);
    // The empty field still counts, which gives 2, and its terminator overwrites the first Z.
    // Standard sscanf would end the scan here with 0.
    EXPECT_EQ(S(",42", "%[^,],%d", s, &v), 2);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(v, 42);
}

TEST(ScanEngine, WideText) {
    int v = 0;
    wchar_t w[16] = {};
    char narrow[16] = {};
    // With the second argument at 1, %s stores wide text and %S narrow text, the reverse of what
    // S() gets by passing 0. The narrow result is UTF-8, three bytes for the one character.
    EXPECT_EQ(ScanStringInFormat(1200, 1, 65001, 1200, L"12:\x3042\x3044 \x3046", L"%d:%s %S", &v, w, narrow), 3);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(std::wstring(w), L"\x3042\x3044");
    EXPECT_STREQ(narrow, "\xE3\x81\x86");
}
