// The scanf-style engine.
#include "core/scan_engine.h"
#include "core/work_buffer.h"
#include <cstdlib>
#include <cstring>

namespace DuZiz {
namespace {

// Narrower than the blanks of number_text: vertical tab and form feed are not spaces here.
inline bool IsSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// 99 is above every base in use, so the one test "value < base" rejects both foreign characters
// and digits too high for the base. The terminator fails it too, which ends digit loops at the end
// of the text.
int DigitValue(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return 99;
}

// Walks format and text side by side as zero-terminated arrays of code points. Run handles spaces
// and literal text and passes each percent sign to Directive, which reads the options and calls
// the reader for the letter. The readers advance ti, store through the argument list and raise
// count; a false result ends the scan, and fields stored before it stay counted.
struct Scanner {
    const uint32_t* f;
    const uint32_t* t;
    size_t fi = 0, ti = 0;
    int count = 0;
    TextEncodingId textFormat;
    int plainSIsWide;
    TextEncodingId narrow, wide;
    // A pointer, so that every reader advances the same list and the arguments keep their order.
    va_list* ap;

    void SkipTextSpace() {
        while (IsSpace(t[ti])) ++ti;
    }
    // Lower-case c and s follow plainSIsWide, upper-case C and S take the other width. An h or l
    // before the letter has no influence.
    TextEncodingId ArgumentFormat(uint32_t letter) const {
        bool plain = letter == 'c' || letter == 's';
        bool wideArg = plain ? plainSIsWide != 0 : plainSIsWide == 0;
        return wideArg ? wide : narrow;
    }
    // Returns false when the scan ends.
    bool Integer(uint32_t letter, int width, int length, bool store) {
        SkipTextSpace();
        bool negative = false;
        // The sign is not counted against the width.
        if (t[ti] == '-') { negative = true; ++ti; }
        int base = 10;
        if (letter == 'o' || letter == 'O') base = 8;
        else if (letter == 'x' || letter == 'X') base = 16;
        else if (letter == 'i' || letter == 'I') {
            // For i the prefix picks the base. 0x is skipped, but a single leading 0 stays as the
            // first octal digit, so a lone "0" still counts as a number.
            if (t[ti] == '0' && (t[ti + 1] == 'x' || t[ti + 1] == 'X')) { base = 16; ti += 2; }
            else if (t[ti] == '0') base = 8;
        }
        int maxDigits = (width < 0 || width > 255) ? 255 : width;
        uint64_t value = 0;
        int n = 0;
        while (n < maxDigits && DigitValue(t[ti]) < base) {
            // Overlong numbers wrap modulo 2 to the 64th.
            value = value * base + DigitValue(t[ti]);
            ++ti;
            ++n;
        }
        if (n == 0) return false;
        if (negative) value = 0 - value;
        if (store) {
            // The argument is fetched only when storing, so a field with * uses up none.
            void* p = va_arg(*ap, void*);
            // The store is cut to the size asked for: 70000 read with h leaves 4464. The length l
            // is handled by the last branch and stores 4 bytes.
            if (length == 64) { int64_t v = int64_t(value); std::memcpy(p, &v, 8); }
            else if (length == 16) { int16_t v = int16_t(value); std::memcpy(p, &v, 2); }
            else { int32_t v = int32_t(value); std::memcpy(p, &v, 4); }
            ++count;
        }
        return true;
    }
    // Copies the characters of a number into buf and lets strtod convert them, so the loops only
    // have to find where the number ends.
    bool Floating(int width, int length, bool store) {
        SkipTextSpace();
        char buf[800];
        int k = 0;
        int limit = width < 0 ? 0x7FFFFFFF : width;
        // Checked before each character, this keeps to the width and leaves space in buf for the
        // terminator.
        auto room = [&] { return k < limit && k < int(sizeof buf) - 2; };
        if (t[ti] == '-' && room()) buf[k++] = char(t[ti++]);
        int digits = 0, run = 0;
        bool point = false;
        while (room()) {
            uint32_t c = t[ti];
            // run limits the digits before and after the point to 255 each, while digits counts
            // both parts together.
            if (IsDigit(c) && run < 255) { buf[k++] = char(c); ++ti; ++digits; ++run; }
            else if (c == '.' && !point) { buf[k++] = '.'; ++ti; point = true; run = 0; }
            else break;
        }
        // A lone sign or point is no number and ends the scan.
        if (digits == 0) return false;
        // The e is taken even if no exponent follows. strtod then ignores it: "5e" gives 5, with
        // the text position after the e.
        if ((t[ti] == 'e' || t[ti] == 'E') && room()) {
            buf[k++] = 'e';
            ++ti;
            if ((t[ti] == '+' || t[ti] == '-') && room()) buf[k++] = char(t[ti++]);
            run = 0;
            while (room() && IsDigit(t[ti]) && run < 255) { buf[k++] = char(t[ti++]); ++run; }
        }
        buf[k] = 0;
        double v = std::strtod(buf, nullptr);
        if (store) {
            void* p = va_arg(*ap, void*);
            // l selects a double; any other length stores a float, so the caller's pointer type
            // must match.
            if (length == 'l') std::memcpy(p, &v, 8);
            else { float x = float(v); std::memcpy(p, &x, 4); }
            ++count;
        }
        return true;
    }
    // Neither skips spaces first nor writes a terminator. Without a width it takes one character;
    // if the text ends early, the field still counts.
    void Chars(uint32_t letter, int width, bool store) {
        TextEncodingId fmt = ArgumentFormat(letter);
        uint8_t* dst = store ? static_cast<uint8_t*>(va_arg(*ap, void*)) : nullptr;
        int n = width < 0 ? 1 : width;
        for (int i = 0; i < n && t[ti]; ++i, ++ti) {
            // The width counts characters of the text, not bytes written; a character mapped to 0
            // is dropped but uses up its place.
            uint32_t code = MapCharCode(t[ti], textFormat, fmt);
            if (dst && code) dst += EncodeCharCodeUnbounded(code, fmt, dst);
        }
        if (store) ++count;
    }
    // Reads one word, ended by a space, the width or the end of the text, and adds a terminator.
    // The destination size is not known here, so the caller must provide room for the word and its
    // terminator.
    void Text(uint32_t letter, int width, bool store) {
        TextEncodingId fmt = ArgumentFormat(letter);
        uint8_t* dst = store ? static_cast<uint8_t*>(va_arg(*ap, void*)) : nullptr;
        SkipTextSpace();
        for (int i = 0; (width < 0 || i < width) && t[ti] && !IsSpace(t[ti]); ++i, ++ti) {
            uint32_t code = MapCharCode(t[ti], textFormat, fmt);
            if (dst && code) dst += EncodeCharCodeUnbounded(code, fmt, dst);
        }
        if (dst) {
            int u = QueryEncodingUnitBytes(fmt);
            if (u > 0) std::memset(dst, 0, u);
            ++count;
        }
    }
    bool InSet(size_t setStart, size_t setEnd, bool negate, uint32_t c) const {
        bool found = false;
        for (size_t k = setStart; k < setEnd && !found; ++k) {
            // A minus sign forms a range only between two characters of the set; in "a-" it stands
            // for itself. The step of 2 and the loop's own step move past all three.
            if (k + 2 < setEnd && f[k + 1] == '-') {
                uint32_t lo = f[k] & 0xFF, hi = f[k + 2] & 0xFF;
                found = c >= lo && c <= hi;
                k += 2;
            } else {
                found = c == f[k];
            }
        }
        // With negate set, the answer is turned round.
        return found != negate;
    }
    // A set that takes nothing stores an empty text; the scan goes on.
    void Set(int width, bool store) {
        bool negate = false;
        if (f[fi] == '^') { negate = true; ++fi; }
        size_t setStart = fi;
        while (f[fi] && f[fi] != ']') ++fi;
        // The set stays in the format as the range from setStart to setEnd; a missing bracket ends
        // it at the terminator, which is not passed.
        size_t setEnd = fi;
        if (f[fi] == ']') ++fi;
        uint8_t* dst = store ? static_cast<uint8_t*>(va_arg(*ap, void*)) : nullptr;
        SkipTextSpace();
        int n = 0;
        while ((width < 0 || n < width) && t[ti] && InSet(setStart, setEnd, negate, t[ti])) {
            // Characters go out in the text's own format, without the mapping that Text does.
            if (dst) dst += EncodeCharCodeUnbounded(t[ti], textFormat, dst);
            ++ti;
            ++n;
        }
        if (dst) {
            std::memset(dst, 0, QueryEncodingUnitBytes(textFormat));
            ++count;
        }
    }
    // One directive after its '%'. Returns false when the scan ends.
    bool Directive() {
        if (f[fi] == '%') {
            // Two percent signs compare with one text character like a
            // literal run of one percent sign.
            ++fi;
            ++ti;
            return true;
        }
        bool store = true;
        if (f[fi] == '*') { store = false; ++fi; }
        // -1 means that no width was given, which each reader treats in its own way.
        int width = -1;
        if (IsDigit(f[fi])) {
            width = 0;
            while (IsDigit(f[fi])) {
                // The check stops growth below 1000000, so a long digit run cannot overflow, while
                // the loop still consumes all its digits.
                if (width < 100000) width = width * 10 + int(f[fi] - '0');
                ++fi;
            }
            // An explicit width of 0 ends the scan.
            if (width == 0) return false;
        }
        int length = 0;
        if (f[fi] == 'h' || f[fi] == 'H') { length = 16; ++fi; }
        else if (f[fi] == 'l' || f[fi] == 'L') { length = 'l'; ++fi; }
        else if (f[fi] == 'I' && f[fi + 1] == '6' && f[fi + 2] == '4') { length = 64; fi += 3; }
        uint32_t letter = f[fi];
        // The format ended inside a directive.
        if (letter == 0) return false;
        ++fi;
        switch (letter) {
        case 'd': case 'D': case 'u': case 'U': case 'o': case 'O': case 'x': case 'X': case 'i': case 'I':
            return Integer(letter, width, length, store);
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
            return Floating(width, length, store);
        case 'c': case 'C':
            Chars(letter, width, store);
            return true;
        case 's': case 'S':
            Text(letter, width, store);
            return true;
        case '[':
            // A set accepts no length prefix.
            if (length) return false;
            Set(width, store);
            return true;
        default:
            // Counted as a field; the letter itself is then matched as text.
            ++count;
            ++ti;
            return true;
        }
    }
    int Run() {
        while (f[fi]) {
            // Stops before a directive can fetch an argument for text that is not there. It also
            // means that the directives which step over one character unseen cannot pass the
            // terminator.
            if (t[ti] == 0) break;
            uint32_t c = f[fi];
            // Space in the format matches any amount of space in the text, including none.
            if (IsSpace(c)) {
                while (IsSpace(f[fi])) ++fi;
                SkipTextSpace();
                continue;
            }
            if (c != '%') {
                while (f[fi] && !IsSpace(f[fi]) && f[fi] != '%') {
                    if (t[ti] == 0) return count;
                    bool match = f[fi] == t[ti];
                    ++fi;
                    ++ti;
                    // A mismatch does not end the scan. The differing character is consumed and
                    // the rest of the literal run skipped: format "abc%d" on "aX5" still reads 5.
                    if (!match) {
                        while (f[fi] && !IsSpace(f[fi]) && f[fi] != '%') ++fi;
                        break;
                    }
                }
                continue;
            }
            ++fi;
            if (!Directive()) break;
        }
        return count;
    }
};

} // namespace

// Decodes both strings to code points, so that the scanner needs no knowledge of the encoding, and
// returns the number of fields counted. Null strings or failed buffers give 0.
int ScanStringInFormatV(TextEncodingId textFormat, int plainSIsWide, TextEncodingId narrowFormat,
                        TextEncodingId wideFormat, const void* text, const void* format, va_list args) {
    if (!text || !format) return 0;
    // The calls without a destination only measure, in bytes at 4 per code point; the extra 64
    // bytes hold the zeros added below.
    int fBytes = DecodeStringToCodePoints(format, textFormat, nullptr);
    int tBytes = DecodeStringToCodePoints(text, textFormat, nullptr);
    WorkBuffer<4096> fBuf(size_t(fBytes) + 64), tBuf(size_t(tBytes) + 64);
    if (!fBuf.ok() || !tBuf.ok()) return 0;
    uint32_t* f = fBuf.as<uint32_t>();
    uint32_t* t = tBuf.as<uint32_t>();
    DecodeStringToCodePoints(format, textFormat, f);
    DecodeStringToCodePoints(text, textFormat, t);
    // Zero look-ahead past the ends for the two-character tests.
    std::memset(f + fBytes / 4, 0, 12);
    std::memset(t + tBytes / 4, 0, 12);
    va_list ap;
    // The scanner needs the address of a va_list. A parameter of that type may have decayed to a
    // pointer, so a local copy is used.
    va_copy(ap, args);
    // The values follow the order of Scanner's fields; moving a field means changing this line
    // too.
    Scanner s{f, t, 0, 0, 0, textFormat, plainSIsWide, narrowFormat, wideFormat, &ap};
    int r = s.Run();
    va_end(ap);
    return r;
}

int ScanStringInFormat(TextEncodingId textFormat, int plainSIsWide, TextEncodingId narrowFormat,
                       TextEncodingId wideFormat, const void* text, const void* format, ...) {
    va_list args;
    va_start(args, format);
    int r = ScanStringInFormatV(textFormat, plainSIsWide, narrowFormat, wideFormat, text, format, args);
    va_end(args);
    return r;
}

} // namespace DuZiz
