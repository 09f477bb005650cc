// Decimal text and ints.
#include "core/number_text.h"
#include <cstddef>

namespace DuZiz {
namespace {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
inline bool IsBlank(uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }

} // namespace

// An unknown format leaves the buffer untouched, without a terminator.
void* IntToStringInFormat(TextEncodingId format, int value, void* buffer) {
    int u = QueryEncodingUnitBytes(format);
    if (u < 0) return buffer;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    // Negating in unsigned arithmetic keeps the smallest int valid: -2147483648 becomes
    // 2147483648, which no int can hold.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    char digits[12];
    int n = 0;
    // Digits come out lowest first, 120 as 0, 2, 1, and are written back to front below. The do
    // loop gives 0 its one digit.
    do { digits[n++] = char('0' + magnitude % 10); magnitude /= 10; } while (magnitude);
    if (value < 0) { WriteCodeUnit(p, u, format, '-'); p += u; }
    while (n) { WriteCodeUnit(p, u, format, uint8_t(digits[--n])); p += u; }
    WriteCodeUnit(p, u, format, 0);
    return buffer;
}

wchar_t* IntToWideString(int value, wchar_t* buffer) {
    return static_cast<wchar_t*>(IntToStringInFormat(GetWideEncoding(), value, buffer));
}

// Skips blanks, takes one optional sign, then reads digits up to the first other character: "
// -0012x" gives -12. A sign without digits gives 0.
int StringToIntInFormat(TextEncodingId format, const void* text) {
    if (!text) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(text);
    int bytes;
    uint32_t c = DecodeCharCode(p, format, &bytes);
    while (c && IsBlank(c)) {
        p += bytes;
        c = DecodeCharCode(p, format, &bytes);
    }
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        p += bytes;
    } else if (!(c >= '0' && c <= '9')) {
        return 0;
    }
    // Collect the digit run's extent, then add from the least significant
    // digit, so that leading zeros never count against the limit.
    const uint8_t* start = p;
    int count = 0;
    for (;;) {
        c = DecodeCharCode(p, format, &bytes);
        if (!(c >= '0' && c <= '9')) break;
        p += bytes;
        ++count;
    }
    // The negative side reaches one further, so -2147483648 is read exactly, not as a saturated
    // value.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    const int u = QueryEncodingUnitBytes(format);   // a digit is one unit in every format
    uint64_t sum = 0, weight = 1;
    bool saturated = false;
    for (int i = count - 1; i >= 0; --i) {
        uint32_t d = DecodeCharCode(start + size_t(i) * u, format, nullptr) - '0';
        if (d != 0) {
            // A nonzero digit at a place worth more than the limit decides the result alone.
            if (weight > limit) { saturated = true; break; }
            sum += d * weight;
            // 3000000000 ends here: its 3 stands at weight 1000000000, within the limit, but the
            // sum is not.
            if (sum > limit) { saturated = true; break; }
        }
        // The weight stops growing at 10000000000, so it cannot overflow however many leading
        // zeros follow.
        if (weight <= limit) weight *= 10;
    }
    if (saturated) sum = limit;
    return negative ? int(0 - uint32_t(sum)) : int(uint32_t(sum));
}

// Has no saturation, unlike StringToIntInFormat: sum and weight wrap modulo 2 to the 64th. The -1
// for overlong runs comes before the sign is applied.
int64_t AsciiStringToInt64(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    else if (!(*p >= '0' && *p <= '9')) return 0;
    int count = 0;
    while (p[count] >= '0' && p[count] <= '9') ++count;
    if (count >= 256) return -1;
    uint64_t sum = 0, weight = 1;
    for (int i = count - 1; i >= 0; --i) {
        sum += uint64_t(p[i] - '0') * weight;
        weight *= 10;
    }
    return negative ? int64_t(0 - sum) : int64_t(sum);
}

} // namespace DuZiz
