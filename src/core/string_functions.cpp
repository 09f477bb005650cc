// Per-format string operations.
#include "core/string_functions.h"
#include <cstring>

namespace DuZiz {
namespace {

// Text is handled as raw bytes, so code unit n lies at byte n * u: unit 3 of UTF-16 text is at
// byte 6.
inline const uint8_t* B(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* B(void* p) { return static_cast<uint8_t*>(p); }

// A terminator is a unit whose bytes are all zero; UTF-16 'A' holds one zero byte, so testing
// single bytes would end the text too early.
inline bool IsZeroUnit(const uint8_t* p, int u) {
    for (int i = 0; i < u; ++i)
        if (p[i]) return false;
    return true;
}

// Counts the code units before the terminator, not characters: a kana of three UTF-8 bytes counts
// 3.
int Length(const uint8_t* p, int u) {
    int n = 0;
    if (u == 1) return int(std::strlen(reinterpret_cast<const char*>(p)));
    while (!IsZeroUnit(p + size_t(n) * u, u)) ++n;
    return n;
}

// Bytes of the character at p, or 0 when it is the terminator, invalid or
// cut short by the terminator.
int WalkStep(const uint8_t* p, TextEncodingId f) {
    int bytes;
    uint32_t code = DecodeCharCode(p, f, &bytes);
    return code == 0 ? 0 : bytes;
}

// Adds delta to the characters whose code lies in lo..hi and writes them back in place; delta -32
// turns 0x61 into 0x41. Walking by whole characters keeps a Shift-JIS trail byte that equals an
// ASCII letter from being changed.
int CaseChange(TextEncodingId f, void* text, uint32_t lo, uint32_t hi, int delta) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return 0;
    uint8_t* p = B(text);
    for (;;) {
        int bytes;
        uint32_t code = DecodeCharCode(p, f, &bytes);
        if (code == 0) break;
        // A letter in an overlong UTF-8 form would be written back shorter,
        // leaving its tail bytes behind: such a letter is left as it is.
        if (code >= lo && code <= hi && EncodeCharCodeUnbounded(code + delta, f, nullptr) == bytes)
            EncodeCharCodeUnbounded(code + delta, f, p);
        p += bytes;
    }
    return 0;
}

} // namespace

int GetStringLengthInFormat(TextEncodingId f, const void* text) {
    int u = QueryEncodingUnitBytes(f);
    return u < 0 ? 0 : Length(B(text), u);
}

void CopyStringInFormat(TextEncodingId f, void* dst, const void* src) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return;
    // The + 1 takes the terminator along: three UTF-16 units copy (3 + 1) * 2 = 8 bytes. memmove
    // lets the ranges overlap; the caller guarantees the room at dst.
    std::memmove(dst, src, size_t(Length(B(src), u) + 1) * u);
}

void CopyStringBoundedInFormat(TextEncodingId f, void* dst, int dstBytes, const void* src) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0 || dstBytes < u) return;
    // One unit is kept for the terminator: 7 bytes of UTF-16 give 7 / 2 - 1 = 2 units of text.
    int room = dstBytes / u - 1;
    const uint8_t* s = B(src);
    uint8_t* d = B(dst);
    int n = 0;
    // The room is tested first, so the source is not read beyond the units that fit; a longer text
    // is cut there.
    while (n < room && !IsZeroUnit(s + size_t(n) * u, u)) {
        std::memcpy(d + size_t(n) * u, s + size_t(n) * u, u);
        ++n;
    }
    std::memset(d + size_t(n) * u, 0, u);
}

// Works like strncpy: n units are written, zeros filling up after a short source, and a source of
// n units or more leaves no terminator. Copying "ab" with n = 4 writes a, b, 0, 0.
void CopyStringNUnboundedInFormat(TextEncodingId f, void* dst, const void* src, int n) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return;
    const uint8_t* s = B(src);
    uint8_t* d = B(dst);
    int i = 0;
    for (; i < n && !IsZeroUnit(s + size_t(i) * u, u); ++i) std::memcpy(d + size_t(i) * u, s + size_t(i) * u, u);
    for (; i < n; ++i) std::memset(d + size_t(i) * u, 0, u);
}

void CopyStringNInFormat(TextEncodingId f, void* dst, int dstBytes, const void* src, int n) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0 || dstBytes < u) return;
    // Lowers n to the whole units that fit, which bounds the zero fill as well: 9 bytes of UTF-16
    // allow 4 units.
    if (n > dstBytes / u) n = dstBytes / u;
    CopyStringNUnboundedInFormat(f, dst, src, n);
}

void AppendStringInFormat(TextEncodingId f, void* dst, const void* src) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return;
    // The copy starts on the old terminator, so dst must already hold a terminated string.
    CopyStringInFormat(f, B(dst) + size_t(Length(B(dst), u)) * u, src);
}

void AppendStringBoundedInFormat(TextEncodingId f, void* dst, int dstBytes, const void* src) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return;
    int used = Length(B(dst), u) * u;
    // Stops when no more than the present terminator's unit is left. With 16 bytes of UTF-16 and
    // 10 used, the copy gets the last 6: two units and a terminator.
    if (used >= dstBytes - u) return;
    CopyStringBoundedInFormat(f, B(dst) + used, dstBytes - used, src);
}

namespace {
// Compares at most n units; a negative n has no limit.
int CompareUnits(TextEncodingId f, const void* first, const void* second, int n) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return 0;
    const uint8_t* a = B(first);
    const uint8_t* b = B(second);
    for (int i = 0; n < 0 || i < n; ++i, a += u, b += u) {
        uint32_t x = ReadCodeUnit(a, u, f), y = ReadCodeUnit(b, u, f);
        // Units compare as unsigned numbers, so the terminator sorts before any other unit and
        // "ab" before "abc".
        if (x != y) return x < y ? -1 : 1;
        // Both texts end here; without this test the unlimited form would run on past equal
        // strings.
        if (x == 0) return 0;
    }
    return 0;
}
} // namespace

int CompareStringNInFormat(TextEncodingId f, const void* first, const void* second, int n) {
    // n <= 0 is caught here because CompareUnits takes a negative n as no limit.
    return n <= 0 ? 0 : CompareUnits(f, first, second, n);
}

int CompareStringInFormat(TextEncodingId f, const void* first, const void* second) {
    return CompareUnits(f, first, second, -1);
}

int CompareStringWithAscii(TextEncodingId f, const void* text, const char* ascii) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return 0;
    const uint8_t* a = B(text);
    for (int i = 0;; ++i, a += u) {
        // Each byte of the literal is widened to a full unit, so UTF-16 text compares with it
        // directly; the cast keeps bytes from 0x80 up positive.
        uint32_t x = ReadCodeUnit(a, u, f), y = uint8_t(ascii[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

const void* FindSubstringInFormat(TextEncodingId f, const void* text, const void* pattern) {
    int u = QueryEncodingUnitBytes(f);
    if (u < 0) return nullptr;
    const uint8_t* t = B(text);
    const uint8_t* p = B(pattern);
    int tn = Length(t, u), pn = Length(p, u);
    // An empty text gives null even for an empty pattern, while in any other text an empty pattern
    // matches at the start.
    if (tn == 0) return nullptr;
    // Tries the unit offsets where the whole pattern still fits: 5 units of text and 3 of pattern
    // leave offsets 0 to 2.
    for (int i = 0; i + pn <= tn; ++i)
        if (std::memcmp(t + size_t(i) * u, p, size_t(pn) * u) == 0) return t + size_t(i) * u;
    return nullptr;
}

int CountChars(TextEncodingId f, const void* text) {
    const uint8_t* p = B(text);
    int n = 0;
    for (int step; (step = WalkStep(p, f)) != 0; p += step) ++n;
    return n;
}

// n = 0 gives the text itself. For "abc", n = 3 gives the address of the terminator and n = 4
// gives null.
const void* GetCharPointer(TextEncodingId f, const void* text, int n) {
    const uint8_t* p = B(text);
    for (int i = 0; i < n; ++i) {
        int step = WalkStep(p, f);
        if (step == 0) return nullptr;
        p += step;
    }
    return p;
}

const void* FindCharInFormat(TextEncodingId f, const void* text, uint32_t code) {
    const uint8_t* p = B(text);
    for (;;) {
        int bytes;
        uint32_t c = DecodeCharCode(p, f, &bytes);
        // The end test precedes the match, so a search for code 0 gives null, not the terminator's
        // address.
        if (c == 0) return nullptr;
        if (c == code) return p;
        p += bytes;
    }
}

void* UpperCaseStringInFormat(TextEncodingId f, void* text) {
    CaseChange(f, text, 0x61, 0x7A, -32);
    return text;
}

void* LowerCaseStringInFormat(TextEncodingId f, void* text) {
    CaseChange(f, text, 0x41, 0x5A, 32);
    return text;
}

int CompareStringNoCaseInFormat(TextEncodingId f, const void* first, const void* second) {
    const uint8_t* a = B(first);
    const uint8_t* b = B(second);
    for (;;) {
        int la, lb;
        uint32_t ca = DecodeCharCode(a, f, &la), cb = DecodeCharCode(b, f, &lb);
        // Only a to z are folded, and to capitals, so '_' (0x5F) sorts after the ASCII letters.
        if (ca >= 0x61 && ca <= 0x7A) ca -= 32;
        if (cb >= 0x61 && cb <= 0x7A) cb -= 32;
        if (ca == cb && la == lb) {
            // An invalid character (length 0) would never advance: treat it as an end.
            if (ca == 0 || la == 0) return 0;
            a += la;
            b += lb;
            continue;
        }
        // A different byte length decides before the codes are looked at, so equal codes in forms
        // of different length do not count as equal.
        if (la != lb) return la < lb ? -1 : 1;
        return ca < cb ? -1 : 1;
    }
}

// These front ends fetch the current format on each call, so a change takes effect with the next
// call.
void CopyCharString(char* dst, const char* src) { CopyStringInFormat(GetCharEncoding(), dst, src); }
void CopyWideString(wchar_t* dst, const wchar_t* src) { CopyStringInFormat(GetWideEncoding(), dst, src); }
void CopyCharStringBounded(char* dst, int dstBytes, const char* src) {
    CopyStringBoundedInFormat(GetCharEncoding(), dst, dstBytes, src);
}
// The size is in bytes here too: for a wchar_t name[64] on Windows the caller passes 128, not 64.
void CopyWideStringBounded(wchar_t* dst, int dstBytes, const wchar_t* src) {
    CopyStringBoundedInFormat(GetWideEncoding(), dst, dstBytes, src);
}
// The two limits differ in kind: dstBytes counts bytes, n counts code units.
void CopyWideStringN(wchar_t* dst, int dstBytes, const wchar_t* src, int n) {
    CopyStringNInFormat(GetWideEncoding(), dst, dstBytes, src, n);
}
void AppendWideString(wchar_t* dst, const wchar_t* src) { AppendStringInFormat(GetWideEncoding(), dst, src); }
void AppendCharStringBounded(char* dst, int dstBytes, const char* src) {
    AppendStringBoundedInFormat(GetCharEncoding(), dst, dstBytes, src);
}
void AppendWideStringBounded(wchar_t* dst, int dstBytes, const wchar_t* src) {
    AppendStringBoundedInFormat(GetWideEncoding(), dst, dstBytes, src);
}
const wchar_t* FindWideSubstring(const wchar_t* text, const wchar_t* pattern) {
    return static_cast<const wchar_t*>(FindSubstringInFormat(GetWideEncoding(), text, pattern));
}
int GetCharStringLength(const char* text) { return GetStringLengthInFormat(GetCharEncoding(), text); }
const wchar_t* FindWideChar(const wchar_t* text, uint32_t code) {
    // Only the low 16 bits of code take part in the search.
    return static_cast<const wchar_t*>(FindCharInFormat(GetWideEncoding(), text, code & 0xFFFF));
}
int CompareCharString(const char* first, const char* second) {
    return CompareStringInFormat(GetCharEncoding(), first, second);
}
int CompareWideString(const wchar_t* first, const wchar_t* second) {
    return CompareStringInFormat(GetWideEncoding(), first, second);
}
int CompareWideStringNoCase(const wchar_t* first, const wchar_t* second) {
    return CompareStringNoCaseInFormat(GetWideEncoding(), first, second);
}
wchar_t* UpperCaseWideString(wchar_t* text) {
    return static_cast<wchar_t*>(UpperCaseStringInFormat(GetWideEncoding(), text));
}

} // namespace DuZiz
