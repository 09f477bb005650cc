// Character-code identifiers, per-character primitives and string
// conversion between the library's text formats.
#include "core/char_code.h"
#include "core/code_page_table.h"
#include <cstring>

namespace DuZiz {

// A zero format means not chosen yet; GetCharEncoding and GetWideEncoding call
// SetupCharCodeFromSystem when they find one.
TextEncodingState TextEncoding = {0, 0, 0};

namespace {

int g_layerInitialised = 0;

// The unit size is also the size of the format's terminator, which is how the converters use it.
// An unknown format gives -1, so it must be ruled out before the value is used as a length.
inline int UnitBytesOf(TextEncodingId f) {
    switch (f) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001:
        return 1;
    case 1200: case 1201:
        return 2;
    case 32766: case 32767:
        return 4;
    default:
        return -1;
    }
}

inline bool IsBigEndian(TextEncodingId f) { return f == 1201 || f == 32767; }

inline uint32_t Unit16(const uint8_t* p, bool be) {
    return be ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}
inline uint32_t Unit32(const uint8_t* p, bool be) {
    return be ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void Put16(uint8_t* p, bool be, uint32_t v) {
    if (be) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
    else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}
inline void Put32(uint8_t* p, bool be, uint32_t v) {
    if (be) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
    else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
}

// Copies and clears of a few bytes, written out so they never become calls
// to the runtime's memcpy: these run once per character.
inline void CopySmall(uint8_t* d, const uint8_t* s, int n) {
    // Each case falls through to the lower bytes, so entering at n copies exactly n bytes. Six is
    // enough because the longest encoded character, a six-byte UTF-8 form, is that long; a count
    // outside 1 to 6 copies nothing.
    switch (n) {
    case 6: d[5] = s[5]; [[fallthrough]];
    case 5: d[4] = s[4]; [[fallthrough]];
    case 4: d[3] = s[3]; [[fallthrough]];
    case 3: d[2] = s[2]; [[fallthrough]];
    case 2: d[1] = s[1]; [[fallthrough]];
    case 1: d[0] = s[0]; [[fallthrough]];
    default: break;
    }
}
inline void ClearSmall(uint8_t* d, int n) {
    switch (n) {
    case 4: d[3] = 0; [[fallthrough]];
    case 3: d[2] = 0; [[fallthrough]];
    case 2: d[1] = 0; [[fallthrough]];
    case 1: d[0] = 0; [[fallthrough]];
    default: break;
    }
}

// The lead byte alone gives the length. Continuation bytes (0x80 to 0xBF) and 0xFE and 0xFF cannot
// start a character and give -1, while the old five- and six-byte forms are accepted.
inline int Utf8LengthOf(uint8_t b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return -1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    if (b < 0xFC) return 5;
    if (b < 0xFE) return 6;
    return -1;
}

// Looks at the first unit only, so it neither checks that the rest of the character is present nor
// treats the terminator specially: a zero unit measures as one unit. In 932 the bytes 0xA1 to 0xDF
// lie between the two lead ranges and count as single-byte characters.
int Measure(const uint8_t* p, TextEncodingId f) {
    switch (f) {
    case 932: {
        uint8_t b = p[0];
        return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    }
    case 936: case 949: case 950:
        return p[0] >= 0x80 ? 2 : 1;
    case 1252: case 32764: case 32765:
        return 1;
    case 65001:
        return Utf8LengthOf(p[0]);
    case 1200: case 1201: {
        uint32_t u = Unit16(p, f == 1201);
        return (u >= 0xD800 && u <= 0xDBFF) ? 4 : 2;
    }
    case 32766: case 32767:
        return 4;
    default:
        return -1;
    }
}

// Decodes one character. bytes receives its byte count (the unit size at
// the terminator, 0 for an invalid or cut-short character), units its
// number of code units. Never reads past a zero unit.
uint32_t DecodeOne(const uint8_t* p, TextEncodingId f, int& bytes, int& units) {
    units = 0;
    switch (f) {
    case 932: case 936: case 949: case 950: {
        uint8_t b = p[0];
        if (b == 0) { bytes = 1; return 0; }
        if (Measure(p, f) == 1) { bytes = 1; units = 1; return b; }
        // A lead byte directly before the terminator is a cut-short character. Reporting 0 bytes
        // makes callers stop here instead of stepping over the terminator.
        if (p[1] == 0) { bytes = 0; return 0; }
        bytes = 2; units = 2;
        return uint32_t(b) << 8 | p[1];
    }
    case 1252: case 32764: case 32765:
        bytes = 1;
        if (p[0] == 0) return 0;
        units = 1;
        return p[0];
    case 65001: {
        uint8_t b = p[0];
        if (b < 0x80) {
            bytes = 1;
            if (b) units = 1;
            return b;
        }
        int n = Utf8LengthOf(b);
        if (n < 0) { bytes = 0; return 0; }
        // The mask strips the length bits from the lead byte. For E3 81 82, n is 3 and the mask
        // 0x0F, leaving 3; the two following bytes add six bits each, giving 0xC1 and then 0x3042.
        uint32_t code = b & (0x7Fu >> n);
        for (int i = 1; i < n; ++i) {
            // Testing each byte before going on to the next keeps the loop from reading beyond a
            // terminator inside an unfinished sequence.
            if (p[i] == 0) { bytes = 0; return 0; }
            code = code << 6 | (p[i] & 0x3F);
        }
        bytes = n; units = n;
        return code;
    }
    case 1200: case 1201: {
        bool be = f == 1201;
        uint32_t u = Unit16(p, be);
        if (u == 0) { bytes = 2; return 0; }
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t lo = Unit16(p + 2, be);
            if (lo == 0) { bytes = 0; return 0; }
            bytes = 4; units = 2;
            // Each surrogate carries ten bits of the code less 0x10000. D83D DE00 gives 0x3D << 10
            // | 0x200 = 0xF600, and adding 0x10000 makes 0x1F600.
            return ((u & 0x3FF) << 10 | (lo & 0x3FF)) + 0x10000;
        }
        bytes = 2; units = 1;
        return u;
    }
    case 32766: case 32767: {
        uint32_t v = Unit32(p, f == 32767);
        bytes = 4;
        if (v) units = 1;
        return v;
    }
    default:
        bytes = 0;
        return 0;
    }
}

// Encodes without any room check; returns the byte count, 0 when the code
// has no form in the format. out must hold 6 bytes.
int EncodeOne(uint32_t code, TextEncodingId f, uint8_t* out) {
    switch (f) {
    case 932: case 936: case 949: case 950:
        // In these formats a code is the character's own bytes, lead byte high, so a value below
        // 256 is a single-byte character and a larger one is split into two bytes.
        if (code < 256) { out[0] = uint8_t(code); return 1; }
        if (code > 0xFFFF) return 0;
        out[0] = uint8_t(code >> 8);
        out[1] = uint8_t(code);
        return 2;
    case 1252: case 32764: case 32765:
        if (code > 0xFF) return 0;   // one byte holds no more
        out[0] = uint8_t(code);
        return 1;
    case 1200: case 1201: {
        bool be = f == 1201;
        if (code <= 0xFFFF) { Put16(out, be, code); return 2; }
        if (code > 0x10FFFF) return 0;
        // Subtracting 64 after the shift equals subtracting 0x10000 before it. For 0x1F600 the
        // shift gives 0x7D, less 0x40 is 0x3D, so the high unit is 0xD83D; the low ten bits,
        // 0x200, make 0xDE00.
        Put16(out, be, (((code >> 10) - 64) & 0x3FF) | 0xD800);
        Put16(out + 2, be, (code & 0x3FF) | 0xDC00);
        return 4;
    }
    case 32766: case 32767:
        Put32(out, f == 32767, code);
        return 4;
    case 65001: {
        if (code < 0x80) { out[0] = uint8_t(code); return 1; }
        int n;
        uint8_t lead;
        if (code < 0x800) { n = 2; lead = 0xC0; }
        else if (code < 0x10000) { n = 3; lead = 0xE0; }
        else if (code <= 0x1FFFFF) { n = 4; lead = 0xF0; }
        else if (code <= 0x3FFFFFF) { n = 5; lead = 0xF8; }
        else if (code <= 0x7FFFFFFF) { n = 6; lead = 0xFC; }
        else return 0;
        // Filled from the last byte backwards, six bits at a time, so that what remains of the
        // code fits beside the lead bits. 0x3042 yields 0x82, then 0x81, and the remaining 3 joins
        // 0xE0 to make 0xE3.
        for (int i = n - 1; i > 0; --i) {
            out[i] = uint8_t(0x80 | (code & 0x3F));
            code >>= 6;
        }
        out[0] = uint8_t(lead | code);
        return n;
    }
    default:
        return 0;
    }
}

// The returned tables are dropped here; the conversion routines fetch them again for themselves.
void PrepareTables(TextEncodingId a, TextEncodingId b) {
    g_layerInitialised = 1;
    if (IsCodePageEncoding(a)) GetCodePageTable(a);
    if (IsCodePageEncoding(b)) GetCodePageTable(b);
}

bool IsDirectFormat(TextEncodingId f) {
    return f == 932 || f == 1200 || f == 1201 || f == 32766 || f == 32767 || f == 65001;
}

// UTF-8 to UTF-16 little-endian, the library's most frequent conversion
// (narrow arguments to wide entry points). Same rules as DirectPair.
int Utf8ToUtf16Direct(uint8_t* dst, uint32_t dstBytes, const uint8_t* src, int srcUnits) {
    uint32_t written = 0;
    int read = 0;
    const bool counting = dst == nullptr;
    while (srcUnits < 0 || read < srcUnits) {
        uint32_t b = *src;
        uint32_t code;
        int n;
        if (b < 0x80) {
            if (b == 0) break;
            code = b;
            n = 1;
        } else {
            int units;
            code = DecodeOne(src, 65001, n, units);
            // A malformed or cut-short sequence ends the conversion just as a terminator does;
            // what was converted before it is kept.
            if (n == 0 || code == 0) break;
        }
        src += n;
        read += n;
        // Codes above 0x10FFFF, which long UTF-8 sequences can yield, match neither branch and are
        // skipped because UTF-16 has no form for them.
        if (code <= 0xFFFF) {
            if (counting) { written += 2; continue; }
            // Four bytes are this character and the terminator after it. A character without room
            // is passed over while reading goes on: with 6 bytes, "a", a surrogate pair and "b"
            // store "a" and "b", because the pair would need 2 + 6 = 8.
            if (written + 4 > dstBytes) continue;
            dst[written] = uint8_t(code);
            dst[written + 1] = uint8_t(code >> 8);
            written += 2;
        } else if (code <= 0x10FFFF) {
            if (counting) { written += 4; continue; }
            if (written + 6 > dstBytes) continue;
            EncodeOne(code, 1200, dst + written);
            written += 4;
        }
    }
    if (!counting) { dst[written] = 0; dst[written + 1] = 0; }
    return int(written + 2);
}

// Shift-JIS to UTF-16 little-endian, the conversion of game text that is
// not UTF-8. Same rules as DirectPair.
int ShiftJisToUtf16Direct(uint8_t* dst, uint32_t dstBytes, const uint8_t* src, int srcUnits) {
    const uint16_t* forward = GetCodePageTable(932)->forward;
    uint32_t written = 0;
    int read = 0;
    const bool counting = dst == nullptr;
    while (srcUnits < 0 || read < srcUnits) {
        uint32_t b = src[0];
        uint32_t code;
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            if (src[1] == 0) break;   // lead byte cut short by the terminator
            // The table is indexed by the whole character code: the byte itself for a single-byte
            // character, lead byte times 256 plus trail byte for a double one.
            code = forward[b << 8 | src[1]];
            src += 2;
            read += 2;
        } else {
            if (b == 0) break;
            code = forward[b];
            ++src;
            ++read;
        }
        // Here 0 means that the table has no Unicode value for the character, which is left out;
        // the source terminator has already ended the loop above.
        if (code == 0) continue;
        if (counting) { written += 2; continue; }
        if (written + 4 > dstBytes) continue;
        dst[written] = uint8_t(code);
        dst[written + 1] = uint8_t(code >> 8);
        written += 2;
    }
    if (!counting) { dst[written] = 0; dst[written + 1] = 0; }
    return int(written + 2);
}

// The 36 pairs among 932, the Unicode formats and (as destination) 32765.
int DirectPair(TextEncodingId srcFormat, uint8_t* dst, uint32_t dstBytes, TextEncodingId dstFormat,
               const uint8_t* src, int srcUnits) {
    // The terminator size is reserved in every room check below and added to the result, so the
    // returned byte count covers the terminator.
    const int t = UnitBytesOf(dstFormat);
    const CodePageTable* from932 = srcFormat == 932 ? GetCodePageTable(932) : nullptr;
    const CodePageTable* to932 = dstFormat == 932 ? GetCodePageTable(932) : nullptr;
    const bool counting = dst == nullptr;
    uint32_t written = 0;
    int read = 0;
    while (srcUnits < 0 || read < srcUnits) {
        int n, units;
        uint32_t code = DecodeOne(src, srcFormat, n, units);
        // Ends on a terminator and on an invalid character alike. Without the test for n a
        // zero-length character would leave src in place.
        if (n == 0 || code == 0) break;
        src += n;
        read += units;
        if (from932) {
            // A 932 source is turned into Unicode first, so everything below works on Unicode
            // codes whatever the source was.
            code = code <= 0xFFFF ? from932->forward[code] : 0;
            if (code == 0) continue;
        }
        uint8_t buf[8];
        int len;
        if (to932) {
            // The reverse table is indexed by 16-bit codes, so anything larger has to be dropped
            // before the lookup.
            if (code > 0xFFFF) continue;
            uint32_t c = to932->reverse[code];
            if (c == 0) continue;
            len = EncodeOne(c, 932, buf);
        } else if (dstFormat == 32765) {
            if (code > 255) continue;
            buf[0] = uint8_t(code);
            len = 1;
        } else {
            len = EncodeOne(code, dstFormat, buf);
            if (len == 0) continue;
        }
        if (counting) { written += len; continue; }
        // The comparison leaves t bytes free for the terminator, which is why the clear after the
        // loop stays within dstBytes, provided the caller has checked that t itself fits.
        if (written + len + t > dstBytes) continue;
        CopySmall(dst + written, buf, len);
        written += len;
    }
    if (!counting) ClearSmall(dst + written, t);
    return int(written + t);
}

// Converts any remaining pair one character at a time through MapCharCode. Unlike DirectPair it
// stops at the first character that does not fit or that the destination cannot encode; only
// characters without a mapping are skipped. An unknown source format decodes nothing and gives an
// empty string.
int GeneralPath(TextEncodingId srcFormat, uint8_t* dst, uint32_t dstBytes, TextEncodingId dstFormat,
                const uint8_t* src, int srcUnits) {
    const int t = UnitBytesOf(dstFormat);
    if (t < 0) return 0;
    if (dst && dstBytes < uint32_t(t)) return 0;
    if (dst) ClearSmall(dst, t);
    uint32_t written = 0;
    int read = 0;
    while (srcUnits < 0 || read < srcUnits) {
        int n;
        uint32_t code = DecodeCharCodeAndCount(src, srcFormat, &n, &read);
        if (code == 0) break;
        src += n;
        uint32_t mapped = MapCharCode(code, srcFormat, dstFormat);
        if (mapped == 0) continue;
        uint8_t buf[8];
        int len = EncodeOne(mapped, dstFormat, buf);
        if (len == 0) break;
        if (dst) {
            // Cannot wrap below zero: dstBytes is at least t on entry, and each stored character
            // leaves at least t bytes behind it.
            uint32_t room = dstBytes - written;
            if (room < uint32_t(len + t)) break;
            CopySmall(dst + written, buf, len);
            written += len;
            // Once only the terminator still fits, no further character can be stored, so the rest
            // of the source is not decoded.
            if (dstBytes - written <= uint32_t(t)) break;
        } else {
            written += len;
        }
    }
    if (dst) ClearSmall(dst + written, t);
    return int(written + t);
}

} // namespace

bool IsCodePageEncoding(TextEncodingId f) {
    return f == 932 || f == 936 || f == 949 || f == 950 || f == 1252 || f == 32764;
}

bool IsUnicodeEncoding(TextEncodingId f) {
    return f == 1200 || f == 1201 || f == 32766 || f == 32767 || f == 65001;
}

// Formats without a charset of their own keep the previous id: choosing 65001 and then 1200 leaves
// 7, and 1 is used only when none was set. The wide format is filled in only while it is 0, so an
// earlier choice survives.
int ChooseCharEncoding(TextEncodingId format) {
    TextEncoding.charFormat = format;
    switch (format) {
    case 932: TextEncoding.fontCharsetId = 1; break;
    case 936: TextEncoding.fontCharsetId = 4; break;
    case 949: TextEncoding.fontCharsetId = 2; break;
    case 950: TextEncoding.fontCharsetId = 3; break;
    case 1252: TextEncoding.fontCharsetId = 5; break;
    case 32764: TextEncoding.fontCharsetId = 6; break;
    case 65001: TextEncoding.fontCharsetId = 7; break;
    default:
        if (TextEncoding.fontCharsetId == 0) TextEncoding.fontCharsetId = 1;
        break;
    }
    if (TextEncoding.wideFormat == 0) TextEncoding.wideFormat = 1200;
    return 0;
}

int UseUtf8AsCharEncoding() {
    ChooseCharEncoding(65001);
    return 0;
}

int GetFontCharsetId() { return TextEncoding.fontCharsetId; }

TextEncodingId GetCharEncoding() {
    if (TextEncoding.charFormat == 0) SetupCharCodeFromSystem();
    return TextEncoding.charFormat;
}

TextEncodingId GetWideEncoding() {
    if (TextEncoding.wideFormat == 0) SetupCharCodeFromSystem();
    return TextEncoding.wideFormat;
}

int InitCharCodeLayer() {
    g_layerInitialised = 1;
    return 0;
}

int QueryEncodingUnitBytes(TextEncodingId format) { return UnitBytesOf(format); }

int MeasureCharBytes(const void* text, TextEncodingId format) {
    return Measure(static_cast<const uint8_t*>(text), format);
}

int MeasureCharBytesInFormat(TextEncodingId format, const void* text) {
    return Measure(static_cast<const uint8_t*>(text), format);
}

uint32_t DecodeCharCode(const void* text, TextEncodingId format, int* outBytes) {
    int bytes, units;
    uint32_t code = DecodeOne(static_cast<const uint8_t*>(text), format, bytes, units);
    if (outBytes) *outBytes = bytes;
    return code;
}

uint32_t DecodeCharCodeAndCount(const void* text, TextEncodingId format, int* outBytes, int* units) {
    int bytes, n;
    uint32_t code = DecodeOne(static_cast<const uint8_t*>(text), format, bytes, n);
    if (outBytes) *outBytes = bytes;
    // Adds to the caller's count instead of replacing it, so the count must be initialised first.
    // GeneralPath relies on this to compare its running total with srcUnits; a terminator adds
    // nothing.
    if (units) *units += n;
    return code;
}

// The character is built in a local buffer first, so out is never left half written. The result is
// 0 both when the format has no form for the code and when room is too small; room applies even
// when out is null.
int EncodeCharCode(uint32_t code, TextEncodingId format, void* out, uint32_t room) {
    uint8_t buf[8];
    int n = EncodeOne(code, format, buf);
    if (n == 0 || room < uint32_t(n)) return 0;
    if (out) CopySmall(static_cast<uint8_t*>(out), buf, n);
    return n;
}

// The caller must provide for the longest form, six bytes, as no room is checked.
int EncodeCharCodeUnbounded(uint32_t code, TextEncodingId format, void* out) {
    uint8_t buf[8];
    int n = EncodeOne(code, format, buf);
    if (out) CopySmall(static_cast<uint8_t*>(out), buf, n);
    return n;
}

// A result of 0 means that the code has no counterpart. Two code pages are joined through Unicode:
// the source's forward table, then the destination's reverse table. Format 32765 belongs to
// neither group, so it is handled by hand: as a source its codes pass unchanged, as a destination
// it takes only codes up to 255.
uint32_t MapCharCode(uint32_t code, TextEncodingId from, TextEncodingId to) {
    g_layerInitialised = 1;
    if (from == to) return code;
    if (from == 32765) return code;
    if (IsCodePageEncoding(from)) {
        if (to == 32765) return code <= 255 ? code : 0;
        const CodePageTable* ft = GetCodePageTable(from);
        uint32_t u = code <= 0xFFFF ? ft->forward[code] : 0;
        if (IsUnicodeEncoding(to)) return u;
        if (IsCodePageEncoding(to)) return GetCodePageTable(to)->reverse[u];
        return 0;
    }
    if (IsUnicodeEncoding(from)) {
        if (IsCodePageEncoding(to)) return code > 0xFFFF ? 0 : GetCodePageTable(to)->reverse[code];
        if (to == 32765) return code <= 255 ? code : 0;
        if (IsUnicodeEncoding(to)) return code;
        return 0;
    }
    return 0;
}

// The result is a size in bytes including the zero at the end, so two characters give 4 * 3 = 12.
// Nothing limits what is written to out; a first call with a null out gives the size to provide.
int DecodeStringToCodePoints(const void* text, TextEncodingId format, uint32_t* out) {
    const uint8_t* p = static_cast<const uint8_t*>(text);
    int count = 0;
    for (;;) {
        int bytes, units;
        uint32_t code = DecodeOne(p, format, bytes, units);
        if (code == 0 || bytes == 0) break;
        if (out) out[count] = code;
        ++count;
        p += bytes;
    }
    if (out) out[count] = 0;
    return 4 * (count + 1);
}

int ConvertCharCodeString(TextEncodingId srcFormat, void* dstV, uint32_t dstBytes,
                          TextEncodingId dstFormat, const void* srcV, int srcUnits) {
    uint8_t* dst = static_cast<uint8_t*>(dstV);
    const uint8_t* src = static_cast<const uint8_t*>(srcV);
    PrepareTables(srcFormat, dstFormat);
    if (srcFormat == dstFormat) {
        int u = UnitBytesOf(srcFormat);
        if (u < 0) return -1;
        if (dst && dstBytes < uint32_t(u)) return 0;
        uint32_t copied = 0;
        for (;;) {
            // The limit is tested before the source is read, so a text given with its length needs
            // no terminator. A negative length means reading up to the terminator.
            if (srcUnits >= 0 && copied >= uint32_t(srcUnits)) break;
            const uint8_t* s = src + size_t(copied) * u;
            bool zero = true;
            for (int i = 0; i < u; ++i) zero &= s[i] == 0;
            if (zero) break;
            if (dst) {
                // Two units are counted beyond those already copied, this one and the terminator.
                // With 2-byte units and 6 bytes of room, two units are stored and the third stops
                // the loop, since 4 * 2 = 8 exceeds 6.
                if (uint64_t(copied + 2) * u > dstBytes) break;
                CopySmall(dst + size_t(copied) * u, s, u);
            }
            ++copied;
        }
        if (dst) ClearSmall(dst + size_t(copied) * u, u);
        return int((copied + 1) * u);
    }
    if (IsDirectFormat(srcFormat) && (IsDirectFormat(dstFormat) || dstFormat == 32765)) {
        int t = UnitBytesOf(dstFormat);
        // The direct routines write their terminator without checking, so a buffer too small for
        // it has to be turned away here.
        if (dst && dstBytes < uint32_t(t)) return 0;
        if (srcFormat == 65001 && dstFormat == 1200) return Utf8ToUtf16Direct(dst, dstBytes, src, srcUnits);
        if (srcFormat == 932 && dstFormat == 1200) return ShiftJisToUtf16Direct(dst, dstBytes, src, srcUnits);
        return DirectPair(srcFormat, dst, dstBytes, dstFormat, src, srcUnits);
    }
    return GeneralPath(srcFormat, dst, dstBytes, dstFormat, src, srcUnits);
}

// The format supplies only the byte order. A size other than 1 or 2 is read as four bytes.
uint32_t ReadCodeUnit(const void* text, int unitBytes, TextEncodingId format) {
    const uint8_t* p = static_cast<const uint8_t*>(text);
    if (unitBytes == 1) return p[0];
    if (unitBytes == 2) return Unit16(p, IsBigEndian(format));
    return Unit32(p, IsBigEndian(format));
}

// The counterpart of ReadCodeUnit: bits of the unit above the given size are dropped, and a size
// other than 1 or 2 writes four bytes.
void WriteCodeUnit(void* out, int unitBytes, TextEncodingId format, uint32_t unit) {
    uint8_t* p = static_cast<uint8_t*>(out);
    if (unitBytes == 1) p[0] = uint8_t(unit);
    else if (unitBytes == 2) Put16(p, IsBigEndian(format), unit);
    else Put32(p, IsBigEndian(format), unit);
}

} // namespace DuZiz
