// The printf-style engine.
#include "core/format_engine.h"
#include "core/base_functions.h"
#include "core/string_functions.h"
#include "core/work_buffer.h"
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace DuZiz {
namespace {

// The output buffer with its byte budget; `full` is set once a character
// did not fit together with the terminator, after which nothing is written.
struct Sink {
    uint8_t* base;
    uint32_t pos;
    uint32_t budget;
    int unit;
    TextEncodingId format;
    bool full;

    bool Put(uint32_t code) {
        if (full) return false;
        // The common cases are written in place; this runs once per
        // character of output.
        if (unit == 1 && code < 0x80) {
            if (pos + 2 > budget) return Stop();
            base[pos++] = uint8_t(code);
            return true;
        }
        if (format == 1200 && code < 0x10000) {
            if (pos + 4 > budget) return Stop();
            base[pos] = uint8_t(code);
            base[pos + 1] = uint8_t(code >> 8);
            pos += 2;
            return true;
        }
        uint8_t b[8];
        int n = EncodeCharCodeUnbounded(code, format, b);
        if (n == 0) return true;   // no form in the output format: skipped
        if (pos + n + unit > budget) return Stop();
        for (int i = 0; i < n; ++i) base[pos + i] = b[i];
        pos += n;
        return true;
    }
    bool Stop() {
        full = true;
        return false;
    }
    void Repeat(uint32_t code, int count) {
        for (int i = 0; i < count && Put(code); ++i) {}
    }
    void PutAscii(const char* text, int length) {
        for (int i = 0; i < length && Put(uint8_t(text[i])); ++i) {}
    }
    // Raw code units of the output format.
    void PutUnits(const uint8_t* units, int count) {
        if (full) return;
        uint32_t room = (budget - pos) / unit - 1;
        if (uint32_t(count) > room) {
            count = int(room);
            full = true;
        }
        std::memcpy(base + pos, units, size_t(count) * unit);
        pos += uint32_t(count) * unit;
    }
    bool Exhausted() const { return full || budget - pos <= uint32_t(unit); }
};

struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1, precision = -1;
    int length = 0;   // 0 default, 'h', 'l' (32), 'L' (64 bits)
    uint32_t letter = 0;
};

// Sign, then padding as the flags ask. text is ASCII.
void EmitPadded(Sink& out, const Conversion& s, char sign, const char* prefix, int prefixLen, int zeros,
                const char* text, int textLen, bool zeroPadAllowed) {
    int used = (sign ? 1 : 0) + prefixLen + zeros + textLen;
    int pad = s.width > used ? s.width - used : 0;
    if (s.left) {
        if (sign) out.Put(uint8_t(sign));
        out.PutAscii(prefix, prefixLen);
        out.Repeat('0', zeros);
        out.PutAscii(text, textLen);
        out.Repeat(' ', pad);
    } else if (s.zero && zeroPadAllowed) {
        if (sign) out.Put(uint8_t(sign));
        out.PutAscii(prefix, prefixLen);
        out.Repeat('0', pad + zeros);
        out.PutAscii(text, textLen);
    } else {
        out.Repeat(' ', pad);
        if (sign) out.Put(uint8_t(sign));
        out.PutAscii(prefix, prefixLen);
        out.Repeat('0', zeros);
        out.PutAscii(text, textLen);
    }
}

void FormatInteger(Sink& out, const Conversion& s, va_list& ap) {
    const uint32_t c = s.letter;
    const bool isSigned = c == 'd' || c == 'i';
    uint64_t value;
    bool negative = false;
    if (c == 'p') {
        value = uint32_t(va_arg(ap, int));
    } else if (s.length == 'L') {
        long long v = va_arg(ap, long long);
        if (isSigned && v < 0) { negative = true; value = 0 - uint64_t(v); }
        else value = uint64_t(v);
    } else {
        int v = va_arg(ap, int);
        if (s.length == 'h') v = isSigned ? int(int16_t(v)) : int(uint16_t(v));
        if (isSigned && v < 0) { negative = true; value = 0 - uint64_t(int64_t(v)); }
        else value = isSigned ? uint64_t(int64_t(v)) : uint64_t(uint32_t(v));
    }
    const int base = (c == 'o') ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const char* digitSet = c == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    char digits[24];
    int n = 0;
    // 64-bit division is a library call on this processor; most values fit 32 bits.
    while (value > 0xFFFFFFFFu) {
        digits[sizeof digits - 1 - n++] = digitSet[value % base];
        value /= base;
    }
    uint32_t small = uint32_t(value);
    do {
        digits[sizeof digits - 1 - n++] = digitSet[small % base];
        small /= base;
    } while (small);
    int precision = c == 'p' ? 8 : (s.precision < 0 ? 1 : s.precision);
    int zeros = precision > n ? precision - n : 0;
    char prefix[2];
    int prefixLen = 0;
    if (s.alt) {
        if (c == 'o') prefix[prefixLen++] = '0';
        else if (c == 'x') { prefix[0] = '0'; prefix[1] = 'x'; prefixLen = 2; }
        else if (c == 'X' || c == 'p') { prefix[0] = '0'; prefix[1] = 'X'; prefixLen = 2; }
    }
    char sign = 0;
    if (negative) sign = '-';
    else if (isSigned && s.plus) sign = '+';
    else if (isSigned && s.space) sign = ' ';
    bool zeroPad = !s.left && s.precision < 0;
    EmitPadded(out, s, sign, prefix, prefixLen, zeros, digits + sizeof digits - n, n, zeroPad);
}

// ---- doubles ----

// Decimal digits of a non-negative finite value, first digit at 10^n.
// Writes 1 + count digits; returns the remaining fraction in `rest`.
int DecimalDigits(double v, int count, char* out, double& rest) {
    int n = 0;
    if (v != 0) {
        while (v >= 10) { v /= 10; ++n; }
        while (v < 1) { v *= 10; --n; }
    }
    int d = int(v);
    out[0] = char('0' + d);
    double f = v - d;
    for (int i = 1; i <= count; ++i) {
        f *= 10;
        d = int(f);
        out[i] = char('0' + d);
        f -= d;
    }
    rest = f;
    return n;
}

// Rounds the digits out[0..last] up by one unit of the last one in place;
// `base` is 10 or 16, the digits are characters for 10 and values for 16.
// Returns true when the carry ran through the first digit.
bool CarryDigits(char* out, int last, int base) {
    const char top = base == 10 ? '9' : char(15);
    const char zero = base == 10 ? '0' : char(0);
    for (int i = last; i >= 0; --i) {
        if (out[i] != top) {
            ++out[i];
            return false;
        }
        out[i] = zero;
    }
    return true;
}

// p significant-digit form: returns the exponent after rounding.
// The rounding carries through the digits already written: the digits
// come from a scaled value that may sit a little below the true one
// (0.000123456 scales to 1.2345599...), and adding a unit to the value
// and producing the digits again would then land one unit too high
// (1.234561e-004), or not move at all where the unit is below the
// smallest double.
int ScientificDigits(double v, int p, char* out) {
    double rest;
    int n = DecimalDigits(v, p, out, rest);
    if (rest * 10 > 5 && CarryDigits(out, p, 10)) {
        out[0] = '1';   // 9.99 up to 10.0: the other digits are 0 already
        ++n;
    }
    return n;
}

// Integer digits then p fraction digits; returns the number of characters
// (no point). The integer part has at most 309 digits.
int FixedDigitsOnce(double v, int p, char* out, double& rest, int& intDigits) {
    double ip = std::trunc(v);
    double f = v - ip;
    char tmp[320];
    int k = 0;
    if (ip < 1) {
        tmp[k++] = '0';
    } else if (ip < 4294967296.0) {
        // Exact below 2^32, and much cheaper than the floating remainder.
        uint32_t n = uint32_t(ip);
        while (n) { tmp[k++] = char('0' + n % 10); n /= 10; }
    } else {
        // The integer part is mant x 2^e exactly; taking it apart by
        // floating divisions by 10 drifts once it passes 2^53
        // (88177828282049216 came out as ...226), so it is worked out in
        // limbs of nine decimal digits, least significant first.
        int e;
        uint64_t mant = uint64_t(std::ldexp(std::frexp(ip, &e), 53));
        e -= 53;
        if (e < 0) {
            mant >>= -e;
            e = 0;
        }
        const uint32_t kLimb = 1000000000;
        uint32_t limbs[40];   // 2^1024 has 309 digits
        int count = 0;
        for (; mant; mant /= kLimb) limbs[count++] = uint32_t(mant % kLimb);
        while (e > 0) {
            const int s = e < 28 ? e : 28;   // a limb shifted by 28 and a carry fit 64 bits
            uint64_t carry = 0;
            for (int i = 0; i < count; ++i) {
                uint64_t x = (uint64_t(limbs[i]) << s) + carry;
                limbs[i] = uint32_t(x % kLimb);
                carry = x / kLimb;
            }
            for (; carry; carry /= kLimb) limbs[count++] = uint32_t(carry % kLimb);
            e -= s;
        }
        for (int i = 0; i < count; ++i) {
            uint32_t x = limbs[i];
            for (int j = 0; j < 9 && (x || i < count - 1); ++j, x /= 10) tmp[k++] = char('0' + x % 10);
        }
    }
    for (int i = 0; i < k; ++i) out[i] = tmp[k - 1 - i];
    intDigits = k;
    for (int i = 0; i < p; ++i) {
        f *= 10;
        int d = int(f);
        out[k + i] = char('0' + d);
        f -= d;
    }
    rest = f;
    return k + p;
}

// Rounds on the digits for the reason given at ScientificDigits: adding
// a unit to 12345.678 and producing the digits again gave 12345.679.
int FixedDigits(double v, int p, char* out, int& intDigits) {
    double rest;
    int len = FixedDigitsOnce(v, p, out, rest, intDigits);
    if (rest * 10 > 5 && CarryDigits(out, len - 1, 10)) {
        // 9.96 to one place: the carry makes a new first digit.
        std::memmove(out + 1, out, size_t(len));
        out[0] = '1';
        ++intDigits;
        ++len;
    }
    return len;
}

int HexDigitsOnce(double v, int p, char* out, double& rest) {
    int n = 0;
    if (v != 0) {
        while (v >= 2) { v /= 2; ++n; }
        while (v < 1) { v *= 2; --n; }
    }
    int d = int(v);
    out[0] = char(d);
    double f = v - d;
    for (int i = 1; i <= p; ++i) {
        f *= 16;
        d = int(f);
        out[i] = char(d);
        f -= d;
    }
    rest = f;
    return n;
}

int WriteExponent(char* out, char letter, int n, int minDigits) {
    int k = 0;
    out[k++] = letter;
    out[k++] = n < 0 ? '-' : '+';
    unsigned a = n < 0 ? unsigned(-n) : unsigned(n);
    char tmp[12];
    int m = 0;
    do { tmp[m++] = char('0' + a % 10); a /= 10; } while (a);
    while (m < minDigits) tmp[m++] = '0';
    while (m) out[k++] = tmp[--m];
    return k;
}

// Core text of NaN and infinity with q characters shown.
int NonFiniteCore(bool nan, int q, bool alt, char* out) {
    static const char* const kNan[] = {"", "1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char* const kInf[] = {"", "1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
    const char* text;
    if (q <= 0) text = alt ? "1." : "1";
    else text = nan ? kNan[(q < 5 ? q : 5) + 2] : kInf[(q < 4 ? q : 4) + 2];
    int n = int(std::strlen(text));
    std::memcpy(out, text, n);
    return n;
}

void FormatDouble(Sink& out, const Conversion& s, va_list& ap) {
    double v = va_arg(ap, double);
    const uint32_t c = s.letter;
    const bool upper = c == 'E' || c == 'G' || c == 'A';
    int p = s.precision < 0 ? 6 : s.precision;
    int cls = ClassifyDouble(v);
    bool negative = false;
    if (cls == kDoubleNegativeInfinity || cls == kDoubleNegativeNormal || cls == kDoubleNegativeDenormal) {
        negative = true;
        v = -v;
    }
    if (cls == kDoubleNegativeZero) v = 0;
    // Result text (integer part up to 309 digits, point, precision,
    // exponent) followed by a scratch area of the same size for the digits.
    // A precision whose buffer size cannot be formed in size_t (a `*`
    // argument near INT_MAX on 32 bits) takes the failed-allocation path.
    const uint64_t wanted = uint64_t(p) * 2 + 720;
    const bool sizable = wanted <= SIZE_MAX / 2;
    WorkBuffer<2800> buffer(sizable ? size_t(wanted) : 0);
    const bool held = sizable && buffer.ok();
    if (!held) p = 1024;
    WorkBuffer<2800> fallback(held ? 0 : size_t(p) * 2 + 720);
    char* text = held ? buffer.as<char>() : fallback.as<char>();
    int len = 0;
    const bool nan = cls == kDoubleSignallingNan || cls == kDoubleQuietNan;
    if (nan || cls == kDoublePositiveInfinity || cls == kDoubleNegativeInfinity) {
        if (c == 'g' || c == 'G') {
            int q = s.precision < 0 ? 5 : (p <= 1 ? 0 : p - 1);
            len = NonFiniteCore(nan, q, s.alt, text);
        } else {
            if (c == 'a' || c == 'A') { text[0] = '0'; text[1] = 'x'; len = 2; }
            int start = len;
            len += NonFiniteCore(nan, p, s.alt, text + len);
            if (p > 0)
                while (len - start < p + 2) text[len++] = '0';
            if (c == 'e' || c == 'E') len += WriteExponent(text + len, upper ? 'E' : 'e', 0, 3);
            if (c == 'a' || c == 'A') len += WriteExponent(text + len, upper ? 'P' : 'p', 0, 1);
        }
    } else if (c == 'f') {
        int intDigits;
        char* digits = text + p + 360;   // scratch after the room the result needs
        int n = FixedDigits(v, p, digits, intDigits);
        std::memcpy(text, digits, intDigits);
        len = intDigits;
        if (p > 0 || s.alt) text[len++] = '.';
        std::memcpy(text + len, digits + intDigits, n - intDigits);
        len += n - intDigits;
    } else if (c == 'e' || c == 'E') {
        int n = ScientificDigits(v, p, text + 1);
        text[0] = text[1];
        len = 1;
        if (p > 0 || s.alt) text[len++] = '.';
        std::memmove(text + len, text + 2, p);
        len += p;
        len += WriteExponent(text + len, upper ? 'E' : 'e', n, 3);
    } else if (c == 'g' || c == 'G') {
        int sig = p == 0 ? 1 : p;
        char* digits = text + p + 360;
        int n = ScientificDigits(v, sig - 1, digits);
        if (n < -4 || n >= sig) {
            int keep = sig - 1;
            if (!s.alt)
                while (keep > 0 && digits[keep] == '0') --keep;
            text[0] = digits[0];
            len = 1;
            if (keep > 0 || s.alt) text[len++] = '.';
            std::memcpy(text + len, digits + 1, keep);
            len += keep;
            len += WriteExponent(text + len, upper ? 'E' : 'e', n, 3);
        } else {
            int fraction = sig - 1 - n;
            if (fraction < 0) fraction = 0;
            int intDigits;
            int total = FixedDigits(v, fraction, digits, intDigits);
            int keep = total - intDigits;
            if (!s.alt)
                while (keep > 0 && digits[intDigits + keep - 1] == '0') --keep;
            std::memcpy(text, digits, intDigits);
            len = intDigits;
            if (keep > 0 || s.alt) text[len++] = '.';
            std::memcpy(text + len, digits + intDigits, keep);
            len += keep;
        }
    } else {   // a, A
        char* digits = text + p + 360;
        double rest;
        int n = HexDigitsOnce(v, p, digits, rest);
        if (rest * 16 > 8) {
            const double up = v + std::ldexp(1.0, n - 4 * p);
            // Past the largest double the rounding is done on the digits; a
            // carry out of the fraction makes 2 x 2^n, written 1 x 2^(n+1).
            if (std::isfinite(up)) n = HexDigitsOnce(up, p, digits, rest);
            else if (CarryDigits(digits + 1, p - 1, 16)) ++n;
        }
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        text[0] = '0';
        text[1] = 'x';
        text[2] = set[int(digits[0]) & 15];
        len = 3;
        if (p > 0 || s.alt) text[len++] = '.';
        for (int i = 1; i <= p; ++i) text[len++] = set[int(digits[i]) & 15];
        len += WriteExponent(text + len, upper ? 'P' : 'p', n, 1);
    }
    char sign = 0;
    if (negative) sign = '-';
    else if (s.plus) sign = '+';
    else if (s.space) sign = ' ';
    EmitPadded(out, s, sign, "", 0, 0, text, len, true);
}

// ---- characters and strings ----

TextEncodingId ArgumentFormat(uint32_t letter, int plainSIsWide, TextEncodingId narrow, TextEncodingId wide) {
    bool plain = letter == 'c' || letter == 's';
    bool wideArg = plain ? plainSIsWide != 0 : plainSIsWide == 0;
    return wideArg ? wide : narrow;
}

void FormatChar(Sink& out, const Conversion& s, TextEncodingId argFormat, va_list& ap) {
    uint32_t code = uint32_t(va_arg(ap, int));
    int u = QueryEncodingUnitBytes(argFormat);
    if (u == 1) code &= 0xFF;
    else if (u == 2) code &= 0xFFFF;
    if (argFormat != out.format) code = MapCharCode(code, argFormat, out.format);
    int pad = s.width >= 2 ? s.width - 1 : 0;
    if (!s.left) out.Repeat(s.zero ? '0' : ' ', pad);
    if (code) out.Put(code);
    if (s.left) out.Repeat(' ', pad);
}

void FormatText(Sink& out, const Conversion& s, TextEncodingId argFormat, va_list& ap) {
    const void* arg = va_arg(ap, const void*);
    if (!arg) return;
    const uint8_t* units = static_cast<const uint8_t*>(arg);
    const bool convert = argFormat != out.format;
    // A text in another format is converted first; 8 output units per
    // source unit cover every pair of formats.
    size_t bytes = convert ? (size_t(GetStringLengthInFormat(argFormat, arg)) + 1) * out.unit * 8 : 0;
    WorkBuffer<512> converted(bytes);
    int count;
    if (convert) {
        if (!converted.ok()) return;
        int r = ConvertCharCodeString(argFormat, converted.as<uint8_t>(), uint32_t(bytes), out.format, arg, -1);
        if (r <= 0) return;
        units = converted.as<uint8_t>();
        count = r / out.unit - 1;
    } else {
        count = GetStringLengthInFormat(argFormat, arg);
    }
    if (s.precision >= 0 && count > s.precision) count = s.precision;
    int pad = s.width > count ? s.width - count : 0;
    if (!s.left) out.Repeat(s.zero ? '0' : ' ', pad);
    out.PutUnits(units, count);
    if (s.left) out.Repeat(' ', pad);
}

inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Parses the conversion after the '%' at codes[i]. Returns the index
// of the conversion letter, or of the character that made it invalid
// (conv.letter stays 0 then).
size_t ParseConversion(const uint32_t* codes, size_t j, Conversion& s, va_list& ap) {
    for (;; ++j) {
        uint32_t c = codes[j];
        if (c == '-') s.left = true;
        else if (c == '+') s.plus = true;
        else if (c == ' ') s.space = true;
        else if (c == '#') s.alt = true;
        else if (c == '0') s.zero = true;
        else break;
    }
    if (codes[j] == '*') {
        // A negative width from the argument list is the '-' flag with the
        // width's absolute value, as in every printf.
        int width = va_arg(ap, int);
        if (width < 0) {
            s.left = true;
            width = width == INT_MIN ? INT_MAX : -width;
        }
        s.width = width;
        ++j;
    } else if (IsDigit(codes[j])) {
        s.width = 0;
        while (IsDigit(codes[j])) {
            if (s.width < 100000000) s.width = s.width * 10 + int(codes[j] - '0');
            ++j;
        }
    }
    if (codes[j] == '.') {
        ++j;
        if (codes[j] == '*') {
            s.precision = va_arg(ap, int);
            ++j;
        } else {
            s.precision = 0;
            while (IsDigit(codes[j])) {
                if (s.precision < 100000000) s.precision = s.precision * 10 + int(codes[j] - '0');
                ++j;
            }
        }
        if (codes[j] == '.') return j;
    }
    uint32_t c = codes[j];
    if (c == 'h') { s.length = 'h'; ++j; }
    else if (c == 'l') {
        ++j;
        if (codes[j] == 'l') { s.length = 'L'; ++j; }
        else s.length = 'l';
    } else if (c == 'w') { ++j; }
    else if (c == 'I') {
        ++j;
        if (codes[j] == '3' && codes[j + 1] == '2') { j += 2; }
        else if (codes[j] == '6' && codes[j + 1] == '4') { s.length = 'L'; j += 2; }
        else s.length = 'l';
    }
    switch (codes[j]) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
    case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
    case 'c': case 'C': case 's': case 'S': case 'n': case 'Z':
        s.letter = codes[j];
        break;
    default:
        break;
    }
    return j;
}

int RunEngine(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat, TextEncodingId wideFormat,
              void* out, uint64_t outChars, const void* format, va_list args) {
    int unit = QueryEncodingUnitBytes(outFormat);
    if (unit < 0) return 0;
    uint64_t budget64 = outChars * uint64_t(unit);
    if (budget64 > 0xFFFFFFF0u) budget64 = 0xFFFFFFF0u;
    uint32_t budget = uint32_t(budget64);
    if (budget < uint32_t(unit)) return 0;
    // Every character takes at least one unit, so (units + 1) codes always
    // hold the decoded format: one pass instead of measuring first.
    size_t units = size_t(GetStringLengthInFormat(outFormat, format));
    WorkBuffer<4096> codesBuffer((units + 1) * 4 + 64);
    if (!codesBuffer.ok()) return -1;
    uint32_t* codes = codesBuffer.as<uint32_t>();
    int decodedBytes = DecodeStringToCodePoints(format, outFormat, codes);
    codes[decodedBytes / 4] = 0;   // room for the parser's look-ahead
    codes[decodedBytes / 4 + 1] = 0;

    Sink sink{static_cast<uint8_t*>(out), 0, budget, unit, outFormat, false};
    std::memset(out, 0, unit);
    va_list ap;
    va_copy(ap, args);
    size_t i = 0;
    while (codes[i] && !sink.Exhausted()) {
        uint32_t c = codes[i];
        if (c != '%') {
            sink.Put(c);
            ++i;
            continue;
        }
        if (codes[i + 1] == '%') {
            sink.Put('%');
            i += 2;
            continue;
        }
        Conversion conv;
        va_list mark;
        va_copy(mark, ap);
        size_t j = ParseConversion(codes, i + 1, conv, ap);
        if (conv.letter == 0) {
            // Dropped: no output, no argument taken; the character that
            // broke it is read again as text.
            va_end(ap);
            va_copy(ap, mark);
            va_end(mark);
            i = j;
            continue;
        }
        va_end(mark);
        if (conv.width < -1) conv.width = -1;
        if (conv.precision < -1) conv.precision = -1;
        i = j + 1;
        switch (conv.letter) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
            FormatInteger(sink, conv, ap);
            break;
        case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
            FormatDouble(sink, conv, ap);
            break;
        case 'c': case 'C':
            FormatChar(sink, conv, ArgumentFormat(conv.letter, plainSIsWide, narrowFormat, wideFormat), ap);
            break;
        case 's': case 'S':
            FormatText(sink, conv, ArgumentFormat(conv.letter, plainSIsWide, narrowFormat, wideFormat), ap);
            break;
        default:   // n, Z
            break;
        }
    }
    va_end(ap);
    std::memset(sink.base + sink.pos, 0, unit);
    return int(sink.pos / unit);
}

} // namespace

int FormatStringInFormatV(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                          TextEncodingId wideFormat, void* out, int outChars, const void* format,
                          va_list args) {
    if (outChars <= 0) return 0;
    return RunEngine(outFormat, plainSIsWide, narrowFormat, wideFormat, out, uint64_t(outChars), format, args);
}

int FormatStringUnboundedV(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                           TextEncodingId wideFormat, void* out, const void* format, va_list args) {
    return RunEngine(outFormat, plainSIsWide, narrowFormat, wideFormat, out, 0x7FFFFFFF, format, args);
}

int FormatStringInFormat(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                         TextEncodingId wideFormat, void* out, int outChars, const void* format, ...) {
    va_list args;
    va_start(args, format);
    int r = FormatStringInFormatV(outFormat, plainSIsWide, narrowFormat, wideFormat, out, outChars, format, args);
    va_end(args);
    return r;
}

int FormatStringUnboundedInFormat(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                                  TextEncodingId wideFormat, void* out, const void* format, ...) {
    va_list args;
    va_start(args, format);
    int r = FormatStringUnboundedV(outFormat, plainSIsWide, narrowFormat, wideFormat, out, format, args);
    va_end(args);
    return r;
}

int FormatWideString(wchar_t* out, int outChars, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    TextEncodingId wide = GetWideEncoding();
    int r = FormatStringInFormatV(wide, 1, GetCharEncoding(), wide, out, outChars, format, args);
    va_end(args);
    return r;
}

int FormatWideStringV(wchar_t* out, const wchar_t* format, va_list args) {
    TextEncodingId wide = GetWideEncoding();
    return FormatStringInFormatV(wide, 1, GetCharEncoding(), wide, out, 2048, format, args);
}

int FormatWideStringUnbounded(wchar_t* out, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    TextEncodingId wide = GetWideEncoding();
    int r = FormatStringUnboundedV(wide, 1, GetCharEncoding(), wide, out, format, args);
    va_end(args);
    return r;
}

} // namespace DuZiz
