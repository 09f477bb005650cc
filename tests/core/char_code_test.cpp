// Character-code identifiers, primitives and ConvertCharCodeString.
#include "core/char_code.h"
#include "core/code_page_table.h"
#include "core/win_api.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DuZiz;

namespace {

using Bytes = std::vector<uint8_t>;

// Converts in two passes: a call with a null buffer returns the bytes needed, terminator included,
// and the second call gets exactly that size. A srcUnits of -1 reads up to the source's
// terminator. A size of 0 or less gives an empty vector, so a caller must allow for a result
// without a terminator.
Bytes Convert(int from, const void* src, int to, int srcUnits = -1) {
    int need = ConvertCharCodeString(from, nullptr, 0, to, src, srcUnits);
    if (need <= 0) return {};
    Bytes out(size_t(need) + 8, 0xCC);
    int got = ConvertCharCodeString(from, out.data(), uint32_t(need), to, src, srcUnits);
    EXPECT_EQ(got, need) << from << " -> " << to;   // an exact buffer holds everything
    out.resize(size_t(got > 0 ? got : 0));
    return out;
}

// text must carry the terminator of its own format, because no length is passed on. The last byte
// of the result, the UTF-8 terminator, is cut off; an empty result has none, hence the 0.
std::string ToUtf8(int from, const Bytes& text) {
    Bytes r = Convert(from, text.data(), 65001);
    return std::string(r.begin(), r.end() - (r.empty() ? 0 : 1));
}

Bytes FromUtf8(const std::string& utf8, int to) { return Convert(65001, utf8.c_str(), to); }

// The high four bits give the first digit and the low four the second, so {0x82, 0xA0} becomes "82
// A0". An empty vector gives an empty string, which differs from "00", a lone terminator.
std::string Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        if (!s.empty()) s += ' ';
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Which encodings hold a character: bits for 932, 936, 949, 950, 1252,
// ISO-8859-15 and the byte format 32765; the Unicode formats hold all.
enum : unsigned { kSj = 1, kGbk = 2, kKr = 4, kBig5 = 8, kWest = 16, kIso = 32, kByte = 64 };
// 32765 is left out because the single bytes of a code page pass into it raw, not by character, so
// the masks would not predict the result. It has its own test, starting from the Unicode formats.
const int kCodePages[] = {932, 936, 949, 950, 1252, 32764};
const int kUnicode[] = {65001, 1200, 1201, 32766, 32767};

// A mask of 0 asks for nothing, so Filter keeps all glyphs for it. Masks of two formats can be
// joined with | to ask for the characters that both hold.
unsigned MaskOf(int format) {
    switch (format) {
    case 932: return kSj;
    case 936: return kGbk;
    case 949: return kKr;
    case 950: return kBig5;
    case 1252: return kWest;
    case 32764: return kIso;
    case 32765: return kByte;
    default: return 0;   // the Unicode formats hold every character
    }
}

struct Glyph {
    const char* utf8;
    unsigned holders;
};
// Holders taken from the platform's published code-page mappings (the
// Big5 table has no kana).
const Glyph kA = {"A", ~0u};
const Glyph kHiragana = {"\xE3\x81\x82", kSj | kGbk | kKr};             // U+3042
const Glyph kKanji = {"\xE4\xB8\xAD", kSj | kGbk | kKr | kBig5};                // U+4E2D
const Glyph kOmega = {"\xCE\xA9", kSj | kGbk | kKr | kBig5};                    // U+03A9
// GBK holds this letter too, so it survives 936 but not 932.
const Glyph kEAcute = {"\xC3\xA9", kGbk | kWest | kIso | kByte};                // U+00E9
const Glyph kAUmlaut = {"\xC3\xA4", kWest | kIso | kByte};                      // U+00E4
// Present in both western tables but above 255 (0x160 is 352), so the byte format drops it.
const Glyph kSCaron = {"\xC5\xA0", kWest | kIso};                               // U+0160
const Glyph kHalfWidthA = {"\xEF\xBD\xB1", kSj};                                // U+FF71
const Glyph kHangul = {"\xED\x95\x9C", kKr};                                    // U+D55C
// No bit is set, so this glyph passes Filter only with mask 0, that is, between Unicode formats.
const Glyph kSmiley = {"\xF0\x9F\x98\x80", 0};                                  // U+1F600, a surrogate pair

struct TextRow {
    const char* name;
    std::vector<Glyph> glyphs;
    const char* invalidTail = "";   // raw bytes after the glyphs; they end the text
};
// The first tail is written as two literals because B is a hex digit and would otherwise become
// part of the \x escape. In the last row E3 81 announces a three-byte character, and the
// terminator stands where its third byte belongs.
const TextRow kTexts[] = {
    {"ascii", {kA, kA}},
    {"kana and kanji", {kA, kHiragana, kKanji, kOmega, kA}},
    {"surrogate pair between letters", {kA, kSmiley, kA, kSmiley}},
    {"half-width katakana", {kHalfWidthA, kA, kHalfWidthA}},
    {"western accents", {kEAcute, kAUmlaut, kSCaron, kA}},
    {"hangul", {kHangul, kA, kKanji}},
    {"everything", {kA, kHiragana, kEAcute, kHalfWidthA, kHangul, kSmiley, kSCaron, kKanji}},
    {"continuation byte first", {kA, kKanji}, "\x80" "B"},
    {"byte 0xFF", {kHalfWidthA, kSmiley}, "\xFF\xE3\x81\x82"},
    {"lead byte cut short", {kEAcute, kA}, "\xE3\x81"},
};

// Keeps a glyph when its holders contain all bits of mask. With kSj | kGbk = 3 the hiragana
// (holders 7) stays and the e acute (holders 114) goes, since 114 & 3 is 2.
std::string Filter(const TextRow& row, unsigned mask) {
    std::string s;
    for (const Glyph& g : row.glyphs)
        if ((g.holders & mask) == mask) s += g.utf8;
    return s;
}

std::string Whole(const TextRow& row) { return Filter(row, 0) + row.invalidTail; }

int WINAPI RefuseConversion(UINT, DWORD, LPCCH, int, LPWSTR, int) { return 0; }
UINT WINAPI Big5Oem() { return 950; }
UINT WINAPI UsOem() { return 437; }

// TextEncoding is shared by the whole process. The member initializer copies it before the test
// body runs, and the destructor puts it back even when a failed ASSERT leaves the body early.
struct EncodingFixture : ::testing::Test {
    TextEncodingState saved = TextEncoding;
    ~EncodingFixture() override { TextEncoding = saved; }
};

} // namespace

// Characters missing from e are gone before f sees them, so the expectation joins both masks.
// "kana and kanji" taken through 932 to 1252 has the mask 1 | 16 = 17, which leaves "AA".
TEST(ConvertCharCodeString, RoundTripsBetweenEveryPairOfFormats) {
    std::vector<int> formats(std::begin(kCodePages), std::end(kCodePages));
    formats.insert(formats.end(), std::begin(kUnicode), std::end(kUnicode));
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.name);
        for (int e : formats) {
            // The tail is part of the input, so for formats other than 65001 this also checks that
            // the conversion ends at the first bad byte and keeps the glyphs before it.
            Bytes inE = FromUtf8(Whole(row), e);
            // A conversion within one format copies units unchecked.
            std::string kept = e == 65001 ? row.invalidTail : "";
            EXPECT_EQ(ToUtf8(e, inE), Filter(row, MaskOf(e)) + kept) << "via " << e;
            for (int f : formats) {
                // Converting 65001 to itself would keep the tail, which the expectation below does
                // not contain.
                if (f == e) continue;
                Bytes inF = Convert(e, inE.data(), f);
                EXPECT_EQ(ToUtf8(f, inF), Filter(row, MaskOf(e) | MaskOf(f))) << e << " -> " << f;
            }
        }
    }
}

// In the "western accents" row the two accented letters and A stay and the S caron goes. The way
// back must give the same text, because these codes have the same numbers in Unicode.
TEST(ConvertCharCodeString, ByteFormatKeepsCodesUpTo255FromUnicode) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.name);
        for (int u : kUnicode) {
            Bytes inU = FromUtf8(Whole(row), u);
            Bytes bytes = Convert(u, inU.data(), 32765);
            EXPECT_EQ(ToUtf8(32765, bytes), Filter(row, kByte)) << u;
            EXPECT_EQ(ToUtf8(u, Convert(32765, bytes.data(), u)), Filter(row, kByte)) << u;
        }
    }
}

// Pins single results down to the byte. A round trip alone would miss two errors that cancel out,
// such as a byte order swapped in both directions.
TEST(ConvertCharCodeString, KnownByteSequences) {
    struct Row {
        const char* name;
        int from;
        Bytes src;
        int to;
        std::string want;   // hex, terminator included
    };
    auto z16 = [](std::initializer_list<uint8_t> b) { Bytes v(b); v.push_back(0); v.push_back(0); return v; };
    // The pair D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600. A bad Shift-JIS pair such
    // as 81 20 is dropped whole and the text goes on with B, while a bad UTF-8 byte ends it. In
    // 32764 both U+20AC and U+00A4 become the byte A4, which reads back as the euro. An unknown
    // source format still yields a terminator.
    const Row rows[] = {
        {"kana kept, accent dropped in Shift-JIS", 65001, {0xE3, 0x81, 0x82, 0xC3, 0xA9, 0}, 932, "82 A0 00"},
        {"surrogate pair to UTF-8", 1200, z16({0x3D, 0xD8, 0x00, 0xDE}), 65001, "F0 9F 98 80 00"},
        {"surrogate pair to UTF-32", 1200, z16({0x3D, 0xD8, 0x00, 0xDE}), 32766, "00 F6 01 00 00 00 00 00"},
        {"surrogate pair dropped in Shift-JIS", 1200, z16({0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}), 932, "41 00"},
        {"big-endian UTF-16", 65001, {'A', 0xE3, 0x81, 0x82, 0}, 1201, "00 41 30 42 00 00"},
        {"big-endian UTF-32", 65001, {0xF0, 0x9F, 0x98, 0x80, 0}, 32767, "00 01 F6 00 00 00 00 00"},
        {"big-endian UTF-16 surrogates", 32766, {0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}, 1201, "D8 3D DE 00 00 00"},
        {"half-width katakana to UTF-16", 932, {0xB1, 0}, 1200, "71 FF 00 00"},
        {"half-width katakana dropped as bytes", 932, {'a', 0xB1, 'b', 0}, 32765, "61 62 00"},
        {"invalid UTF-8 byte ends the text", 65001, {'A', 0xFF, 'B', 0}, 1200, "41 00 00 00"},
        {"Shift-JIS lead with bad second byte", 932, {'A', 0x81, 0x20, 'B', 0}, 65001, "41 42 00"},
        {"Shift-JIS bad second byte to UTF-16", 932, {'A', 0x81, 0x20, 'B', 0}, 1200, "41 00 42 00 00 00"},
        {"Shift-JIS to big-endian UTF-16", 932, {0x82, 0xA0, 0xB1, 0}, 1201, "30 42 FF 71 00 00"},
        {"Shift-JIS lead before the terminator", 932, {'A', 0x82, 0}, 1200, "41 00 00 00"},
        {"UTF-8 lead before the terminator", 65001, {'A', 0xE3, 0x81, 0}, 32766, "41 00 00 00 00 00 00 00"},
        {"high surrogate before the terminator", 1200, z16({0x41, 0, 0x3D, 0xD8}), 65001, "41 00"},
        {"ISO-8859-15 euro from its byte", 32764, {0xA4, 0}, 1200, "AC 20 00 00"},
        {"ISO-8859-15 euro to its byte", 1200, z16({0xAC, 0x20}), 32764, "A4 00"},
        {"ISO-8859-15 keeps the old currency sign's byte", 1200, z16({0xA4, 0x00}), 32764, "A4 00"},
        {"ISO-8859-15 S caron", 65001, {0xC5, 0xA0, 0}, 32764, "A6 00"},
        {"ISO-8859-15 keeps the western 0x80-0x9F", 32764, {0x80, 0x8A, 0}, 1200, "AC 20 60 01 00 00"},
        {"western code page bytes pass raw as bytes", 1252, {0x8A, 'x', 0}, 32765, "8A 78 00"},
        {"code page to code page", 932, {0x82, 0xA0, 0x92, 0x86, 0}, 936, "A4 A2 D6 D0 00"},
        {"unknown source format", 12345, {'A', 0}, 65001, "00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Hex(Convert(r.from, r.src.data(), r.to)), r.want);
    }
}

TEST(ConvertCharCodeString, ResultsAndLimits) {
    const char* utf8 = "\xE3\x81\x82\xC3\xA9";   // あé
    uint8_t out[16];
    // The result counts bytes: two for the kana, none for the accented letter that 932 lacks, and
    // one for the terminator.
    EXPECT_EQ(ConvertCharCodeString(65001, out, sizeof out, 932, utf8, -1), 3);

    SCOPED_TRACE("empty text gives the terminator size");
    const int terminator[][2] = {{65001, 1}, {1200, 2}, {32767, 4}, {932, 1}, {950, 1}};
    for (auto [to, size] : terminator) {
        std::memset(out, 0xCC, sizeof out);
        EXPECT_EQ(ConvertCharCodeString(1201, out, sizeof out, to, "\0\0", -1), size) << to;
        for (int i = 0; i < size; ++i) EXPECT_EQ(out[i], 0) << to;
        EXPECT_EQ(out[size], 0xCC) << to;
    }

    std::memset(out, 0xCC, sizeof out);
    // One byte cannot hold a UTF-16 terminator, so the call returns 0 and leaves the buffer alone
    // instead of writing half of it.
    EXPECT_EQ(ConvertCharCodeString(65001, out, 1, 1200, "abc", -1), 0);
    EXPECT_EQ(out[0], 0xCC);
    // Two bytes hold just the terminator: the text is lost, but the output is still terminated.
    EXPECT_EQ(ConvertCharCodeString(65001, out, 2, 1200, "abc", -1), 2);
    EXPECT_EQ(out[0] | out[1], 0);

    // An unknown format gives -1 when it is both source and target. From a known source to an
    // unknown target the result is 0, with or without a buffer.
    EXPECT_EQ(ConvertCharCodeString(4711, out, sizeof out, 4711, "abc", -1), -1);
    EXPECT_EQ(ConvertCharCodeString(65001, out, sizeof out, 4711, "abc", -1), 0);
    EXPECT_EQ(ConvertCharCodeString(65001, nullptr, 0, 4711, "abc", -1), 0);
}

TEST(ConvertCharCodeString, SourceLengthCountsUnitsAndKeepsWholeCharacters) {
    const uint8_t sjis[] = {0x82, 0xA0, 'b', 0};
    uint8_t out[16];
    // A length of one unit ends inside the two-byte character, which is completed rather than cut:
    // two bytes for U+3042 and two for the terminator.
    EXPECT_EQ(ConvertCharCodeString(932, out, sizeof out, 1200, sjis, 1), 4);
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0x30);
    const uint8_t big5[] = {0xA4, 0xA4, 'b', 0};
    EXPECT_EQ(ConvertCharCodeString(950, out, sizeof out, 65001, big5, 1), 4);   // 中 whole
    EXPECT_EQ(ConvertCharCodeString(65001, out, sizeof out, 65001, "abcdef", 3), 4);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
    // A terminator inside the given length still ends the text, so a, b and one terminator make 3.
    EXPECT_EQ(ConvertCharCodeString(65001, out, sizeof out, 65001, "ab\0cd", 5), 3);
}

TEST(ConvertCharCodeString, SmallBuffers) {
    uint8_t out[16];
    // The direct loop skips a character that does not fit and goes on.
    const uint16_t kanaThenA[] = {0x3042, 'a', 0};
    std::memset(out, 0xCC, sizeof out);
    // The kana needs 3 bytes plus 1 for the terminator, and the buffer has 3 in all. The letter
    // after it needs 1 plus 1 and is written.
    EXPECT_EQ(ConvertCharCodeString(1200, out, 3, 65001, kanaThenA, -1), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "a");
    // The general path stops at the first character that does not fit.
    const uint8_t big5[] = {'a', 0xA4, 0xA4, 'b', 0};
    // After a, two bytes are left and the next character takes three in UTF-8. The b would fit but
    // is not reached, so the output stays a prefix of the text.
    EXPECT_EQ(ConvertCharCodeString(950, out, 3, 65001, big5, -1), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "a");
    // Same format: units copied while one more and the terminator fit.
    EXPECT_EQ(ConvertCharCodeString(1200, out, 6, 1200, L"abcdef", -1), 6);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out)), L"ab");
    // Never a byte past dstBytes.
    for (uint32_t size = 1; size < 12; ++size) {
        std::memset(out, 0xCC, sizeof out);
        ConvertCharCodeString(65001, out, size, 32766, "\xE3\x81\x82xyz", -1);
        EXPECT_EQ(out[size], 0xCC) << size;
        std::memset(out, 0xCC, sizeof out);
        ConvertCharCodeString(936, out, size, 1201, "\xA4\xA2xyz", -1);
        EXPECT_EQ(out[size], 0xCC) << size;
    }
}

TEST(CharCodePrimitives, MeasureDecodeEncode) {
    // code uses the numbering of the format itself, not Unicode: the Shift-JIS kana is 0x82A0. A
    // bytes value of -1 marks text that cannot be measured.
    struct Row {
        const char* name;
        int format;
        Bytes text;
        int bytes;
        uint32_t code;
    };
    const Row rows[] = {
        {"sjis lead", 932, {0x82, 0xA0}, 2, 0x82A0},
        {"sjis half-width", 932, {0xB1, 0}, 1, 0xB1},
        {"gbk lead", 936, {0x80, 0x41}, 2, 0x8041},
        {"western", 1252, {0x80, 0}, 1, 0x80},
        {"utf8 four", 65001, {0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
        {"utf8 six", 65001, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF},
        {"utf8 continuation first", 65001, {0x80, 0}, -1, 0},
        {"utf16 pair, low not checked", 1200, {0x3D, 0xD8, 0x41, 0x00}, 4, ((0x3D << 10) | 0x41) + 0x10000},
        {"utf16be", 1201, {0x30, 0x42}, 2, 0x3042},
        {"utf32be", 32767, {0, 1, 0xF6, 0}, 4, 0x1F600},
        {"unknown", 77, {0x41, 0}, -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes t = r.text;
        // The zeros keep a read of the bytes after a lead byte inside the vector.
        t.insert(t.end(), 8, 0);
        EXPECT_EQ(MeasureCharBytes(t.data(), r.format), r.bytes);
        EXPECT_EQ(MeasureCharBytesInFormat(r.format, t.data()), r.bytes);
        int n = -5, units = 0;
        EXPECT_EQ(DecodeCharCodeAndCount(t.data(), r.format, &n, &units), r.code);
        // Measuring reports failure as -1 but decoding as a count of 0, so a loop that advances by
        // the count alone would stand still on invalid text.
        EXPECT_EQ(n, r.bytes < 0 ? 0 : r.bytes);
        // Rows with code 0 have nothing to encode. The unchecked pair decodes to 0x1F441, which
        // encodes with a real low surrogate, DC41, and not with the 0041 it was read from.
        if (r.code && std::string(r.name).find("not checked") == std::string::npos) {
            uint8_t enc[8] = {};
            EXPECT_EQ(EncodeCharCode(r.code, r.format, enc, 8), r.bytes);
            EXPECT_EQ(Bytes(enc, enc + r.bytes), Bytes(r.text.begin(), r.text.begin() + r.bytes));
            // The size limit holds for a null buffer too: one byte too few gives 0. The unbounded
            // variant has no limit and returns the length.
            EXPECT_EQ(EncodeCharCode(r.code, r.format, nullptr, uint32_t(r.bytes - 1)), 0);
            EXPECT_EQ(EncodeCharCodeUnbounded(r.code, r.format, nullptr), r.bytes);
        }
    }
    int n = -5;
    // The terminator decodes to 0 yet consumes its two bytes, which tells it apart from invalid
    // text with its count of 0.
    EXPECT_EQ(DecodeCharCode("\0\0", 1200, &n), 0u);
    EXPECT_EQ(n, 2);
    // Both values lie one past the top of their format: surrogate pairs end at 0x10FFFF and
    // six-byte UTF-8 at 0x7FFFFFFF.
    EXPECT_EQ(EncodeCharCode(0x110000, 1200, nullptr, 8), 0);
    EXPECT_EQ(EncodeCharCode(0x80000000u, 65001, nullptr, 8), 0);
    // A one-byte format holds codes up to 255 only; a larger code is not
    // cut to its low byte (U+3042 would come out as the letter B).
    for (int format : {1252, 32764, 32765}) {
        SCOPED_TRACE(format);
        uint8_t enc[4] = {0xCC, 0xCC, 0xCC, 0xCC};
        EXPECT_EQ(EncodeCharCode(0x3042, format, enc, 4), 0);
        // 0x100 is the smallest code that does not fit. Its low byte is 0, which would read as a
        // terminator.
        EXPECT_EQ(EncodeCharCodeUnbounded(0x100, format, enc), 0);
        EXPECT_EQ(enc[0], 0xCC);
        EXPECT_EQ(EncodeCharCode(0xFF, format, enc, 4), 1);
        EXPECT_EQ(enc[0], 0xFF);
    }
    EXPECT_EQ(QueryEncodingUnitBytes(32765), 1);
    EXPECT_EQ(QueryEncodingUnitBytes(1201), 2);
    EXPECT_EQ(QueryEncodingUnitBytes(32766), 4);
    EXPECT_EQ(QueryEncodingUnitBytes(0), -1);
}

// Codes go in and come out in the numbering of their own format. A result of 0 means that there is
// no counterpart or that the source format is unknown.
TEST(CharCodePrimitives, MapCharCode) {
    EXPECT_EQ(MapCharCode(0xB1, 932, 32765), 0xB1u);         // single byte kept as is
    EXPECT_EQ(MapCharCode(0xB1, 932, 1200), 0xFF71u);
    EXPECT_EQ(MapCharCode(0x82A0, 932, 65001), 0x3042u);
    EXPECT_EQ(MapCharCode(0x82A0, 932, 936), 0xA4A2u);
    EXPECT_EQ(MapCharCode(0x3042, 1200, 1252), 0u);          // no counterpart
    EXPECT_EQ(MapCharCode(0x1F600, 65001, 932), 0u);
    EXPECT_EQ(MapCharCode(0x1F600, 65001, 32766), 0x1F600u);
    // As a source, 32765 passes the number through unchanged even above 255; as a target it
    // refuses 0x100.
    EXPECT_EQ(MapCharCode(0x1234, 32765, 932), 0x1234u);
    EXPECT_EQ(MapCharCode(0xE9, 65001, 32765), 0xE9u);
    EXPECT_EQ(MapCharCode(0x100, 65001, 32765), 0u);
    EXPECT_EQ(MapCharCode(0x41, 4711, 1200), 0u);
}

TEST(CharCodePrimitives, DecodeStringToCodePoints) {
    uint32_t out[8];
    // The result counts output bytes, four for a code: three characters and the terminator make
    // 16.
    EXPECT_EQ(DecodeStringToCodePoints("a\xE3\x81\x82" "b", 65001, out), 16);
    EXPECT_EQ(out[1], 0x3042u);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(DecodeStringToCodePoints("a\xFF" "b", 65001, nullptr), 8);   // stops at the invalid byte
}

TEST(CodePageTable, FailingPlatformGivesAnEmptyReadyTable) {
    auto table = std::make_unique<CodePageTable>();
    table->ready = 0;
    EnsureWindowsApi();
    WinApiSlotOverride fail(WinApi.MultiByteToWideChar, &RefuseConversion);
    FillCodePageTable(*table, 932);
    // A failed build also sets ready, so users find a finished table of zeros and not one that
    // looks unbuilt.
    EXPECT_EQ(table->ready.load(), 1);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(table->forward[i] | table->reverse[i], 0) << i;
}

// The platform conversion, held at its first call until released, so that
// a test can keep a build half done.
decltype(WinApi.MultiByteToWideChar) g_realConversion = nullptr;
HANDLE g_conversionEntered = nullptr, g_conversionRelease = nullptr;
// Signals its arrival, then waits. The limit of ten seconds lets the real conversion go on even
// when the release does not come, so the builder thread still ends.
int WINAPI HeldConversion(UINT codePage, DWORD flags, LPCCH in, int inBytes, LPWSTR out, int outChars) {
    SetEvent(g_conversionEntered);
    WaitForSingleObject(g_conversionRelease, 10000);
    return g_realConversion(codePage, flags, in, inBytes, out, outChars);
}

// Waits until the other builder has ended or entered the platform
// call, whichever comes first.
void WaitEndedOrEntered(const std::atomic<bool>& ended) {
    // Makes up to 5000 waits of about a millisecond. The entered event resets itself, so a
    // successful wait also clears it for its next use.
    for (int i = 0; i < 5000 && !ended; ++i)
        if (WaitForSingleObject(g_conversionEntered, 1) == WAIT_OBJECT_0) return;
}

TEST(CodePageTable, APublishedTableIsNeverClearedAndLateBuildersWaitForIt) {
    EnsureWindowsApi();
    // Has to be read before HeldConversion takes the slot, or the held call would call itself.
    g_realConversion = WinApi.MultiByteToWideChar;
    g_conversionEntered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual reset: once set, it lets through all platform calls of a build until the ResetEvent
    // below.
    g_conversionRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // A second builder of a table that is ready leaves it as it is.
    auto ready = std::make_unique<CodePageTable>();
    FillCodePageTable(*ready, 1252);
    ASSERT_EQ(ready->forward[0x7A], 0x7A);
    {
        WinApiSlotOverride held(WinApi.MultiByteToWideChar, &HeldConversion);
        std::atomic<bool> ended{false};
        std::thread second([&] {
            FillCodePageTable(*ready, 1252);
            ended = true;
        });
        WaitEndedOrEntered(ended);
        // Here the second builder has normally returned or is held in the platform call. One that
        // cleared the table before refilling it would show up as a ready of 0 or as missing
        // entries.
        EXPECT_EQ(ready->ready.load(), 1);
        EXPECT_EQ(ready->forward[0x7A], 0x7A) << "z";
        EXPECT_EQ(ready->forward[0x80], 0x20AC) << "euro sign";
        EXPECT_EQ(ready->reverse[0x20AC], 0x80);
        // The release must come before join, or join would wait until the held call reaches its
        // own time limit.
        SetEvent(g_conversionRelease);
        second.join();
        // Closed again, because the first builder of the next part has to be held.
        ResetEvent(g_conversionRelease);
    }

    // First use from two threads: the one that comes second returns only
    // with the whole table.
    auto fresh = std::make_unique<CodePageTable>();
    {
        WinApiSlotOverride held(WinApi.MultiByteToWideChar, &HeldConversion);
        std::thread first([&] { FillCodePageTable(*fresh, 1252); });
        // From here on the first builder is known to be in the middle of its work, so the second
        // thread really comes second.
        ASSERT_EQ(WaitForSingleObject(g_conversionEntered, 5000), WAIT_OBJECT_0);
        int seenReady = -1, seenZ = -1;
        std::thread second([&] {
            FillCodePageTable(*fresh, 1252);
            seenReady = fresh->ready.load();
            seenZ = fresh->forward[0x7A];
        });
        // Gives the second thread time to enter while the table is half built. If it did not wait,
        // it would record unfinished values; a slow start cannot make the test fail.
        Sleep(50);
        SetEvent(g_conversionRelease);
        first.join();
        second.join();
        EXPECT_EQ(seenReady, 1);
        EXPECT_EQ(seenZ, 0x7A);
    }
    CloseHandle(g_conversionEntered);
    CloseHandle(g_conversionRelease);
}

TEST(CodePageTable, HigherCodeWinsTheReverseEntry) {
    // U+FFE2 (not sign) has three Shift-JIS codes; the highest is kept.
    const CodePageTable* t = GetCodePageTable(932);
    EXPECT_EQ(t->forward[0x81CA], 0xFFE2);
    EXPECT_EQ(t->forward[0xFA54], 0xFFE2);
    // reverse has one entry for a Unicode value, so 0x81CA taken to Unicode and back comes out as
    // 0xFA54.
    EXPECT_EQ(t->reverse[0xFFE2], 0xFA54);
    EXPECT_EQ(GetCodePageTable(65001), nullptr);
}

TEST_F(EncodingFixture, FormatChoice) {
    // All zeros stand for no choice made yet. The parts of this test start from it because an
    // earlier choice persists.
    TextEncoding = {0, 0, 0};
    EXPECT_EQ(UseUtf8AsCharEncoding(), 0);
    EXPECT_EQ(TextEncoding.charFormat, 65001);
    EXPECT_EQ(TextEncoding.wideFormat, 1200);
    EXPECT_EQ(GetFontCharsetId(), 7);
    // A format is already chosen, so the system's setting does not replace it.
    SetupCharCodeFromSystem();
    EXPECT_EQ(TextEncoding.charFormat, 65001);

    TextEncoding = {0, 0, 0};
    ChooseCharEncoding(12345);
    EXPECT_EQ(GetFontCharsetId(), 1);
    ChooseCharEncoding(949);
    EXPECT_EQ(GetFontCharsetId(), 2);
    // An unknown number leaves 949 in force, as the unchanged charset id shows.
    ChooseCharEncoding(12345);
    EXPECT_EQ(GetFontCharsetId(), 2);

    TextEncoding = {0, 0, 0};
    // With nothing chosen, the query takes its format from the OEM code page: 950 is adopted as it
    // is, while 437 further down leads to 932.
    WinApiSlotOverride oem(WinApi.GetOEMCP, &Big5Oem);
    EXPECT_EQ(GetCharEncoding(), 950);
    EXPECT_EQ(GetWideEncoding(), 1200);
    TextEncoding = {0, 0, 0};
    WinApiSlotOverride oem437(WinApi.GetOEMCP, &UsOem);
    EXPECT_EQ(GetCharEncoding(), 932);
}
