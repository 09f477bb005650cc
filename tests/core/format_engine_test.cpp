// The printf-style engine.
#include "core/format_engine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>
#include <functional>
#include <limits>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace DuZiz;

namespace {

// UTF-8 output and format; plain %s narrow (UTF-8), %S wide (UTF-16).
std::string F(const char* format, ...) {
    // The buffer size is a budget in output units, here bytes, and includes the terminator. The
    // second argument, 0, makes %s narrow and %S wide; tests that pass 1 read %s as wide. The
    // returned string ends at the first zero, so rows cannot see what lies behind it.
    char buf[4096];
    va_list args;
    va_start(args, format);
    FormatStringInFormatV(65001, 0, 65001, 1200, buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// run is a callable so that the formatting happens inside RunRows, under the trace of its row, and
// not while the table is being built.
struct Row {
    const char* name;
    std::function<std::string()> run;
    std::string want;
};

void RunRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.run(), r.want);
    }
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Some rows depart from standard C: precision 0 of the value 0 still prints a digit, %#o of 0
// prints 00, and %#x of 0 keeps its 0x.
TEST(FormatEngine, Integers) {
    // Padding zeros go between the sign or prefix and the digits, and all count towards the width:
    // %#05x of 10 is 0x, 00, a. A precision or left-justification switches zero padding off. h
    // keeps the low 16 bits, so 65535 reads as -1 and 65537 as 1. %lld must consume eight bytes of
    // arguments, or the %d after it would read the upper half of the 1. A negative star width
    // left-justifies by its absolute value.
    RunRows({
        {"plain", [] { return F("%d", 42); }, "42"},
        {"width", [] { return F("%5d", 42); }, "   42"},
        {"left", [] { return F("%-5d", 42); }, "42   "},
        {"zero pad", [] { return F("%05d", 42); }, "00042"},
        {"plus", [] { return F("%+d", 42); }, "+42"},
        {"space", [] { return F("% d", 42); }, " 42"},
        {"plus beats space", [] { return F("%+ d", 42); }, "+42"},
        {"negative zero pad", [] { return F("%05d", -42); }, "-0042"},
        {"zero pad dropped by left", [] { return F("%-05d|", 42); }, "42   |"},
        {"zero pad dropped by precision", [] { return F("%05.3d", 7); }, "  007"},
        {"precision 0 of 0", [] { return F("%.0d", 0); }, "0"},
        {"precision zeros and sign", [] { return F("%+.3d", 5); }, "+005"},
        {"most negative int", [] { return F("%d", INT32_MIN); }, "-2147483648"},
        {"unsigned", [] { return F("%u", -1); }, "4294967295"},
        {"plus ignored for unsigned", [] { return F("%+u", 5); }, "5"},
        {"octal alt", [] { return F("%#o", 8); }, "010"},
        {"octal alt of 0", [] { return F("%#o", 0); }, "00"},
        {"hex", [] { return F("%x %X", 255, 255); }, "ff FF"},
        {"hex alt of 0", [] { return F("%#x", 0); }, "0x0"},
        {"hex alt upper", [] { return F("%#X", 255); }, "0XFF"},
        {"hex alt width", [] { return F("%#5x", 10); }, "  0xa"},
        {"hex alt zero pad", [] { return F("%#05x", 10); }, "0x00a"},
        {"short signed", [] { return F("%hd", 65535); }, "-1"},
        {"short unsigned", [] { return F("%hu", 65537); }, "1"},
        {"long long", [] { return F("%lld", -(1LL << 40)); }, "-1099511627776"},
        {"I64 min", [] { return F("%I64d", INT64_MIN); }, "-9223372036854775808"},
        {"I64 unsigned", [] { return F("%I64u", ~0ull); }, "18446744073709551615"},
        {"I32 and I", [] { return F("%I32d %Id", -5, -6); }, "-5 -6"},
        {"wide length has no effect", [] { return F("%wd", 9); }, "9"},
        {"arguments after 64-bit", [] { return F("%lld %d", 1LL, 2); }, "1 2"},
        {"pointer", [] { return F("%p", 0x1234); }, "00001234"},
        {"pointer alt", [] { return F("%#p", 0xABC); }, "0X00000ABC"},
        {"star width", [] { return F("%*d", 6, 42); }, "    42"},
        {"star precision", [] { return F("%.*d", 4, 42); }, "0042"},
        {"negative star width left-justifies", [] { return F("%*d|", -5, 42); }, "42   |"},
        {"negative star width beats zero pad", [] { return F("%0*d|", -4, 7); }, "7   |"},
        {"negative star width of a string", [] { return F("%*s|", -3, "a"); }, "a  |"},
        {"negative star precision counts as none", [] { return F("%.*d", -2, 42); }, "42"},
    });
}

// An exact half is rounded down, not to even: 3.5 gives 3 and 0.375 gives 0.37, while 2.6 gives 3.
// Decimal exponents have at least three digits. %g counts significant digits and strips trailing
// zeros unless # is given. Places beyond the digits the engine produces are filled with 0, as in
// %.20f of 0.1.
TEST(FormatEngine, Doubles) {
    // NaN and infinity come out as a 1 with #QNAN or #INF in place of decimals, so the precision
    // cuts them and rounding raises the last character. At precision 3 #QN is followed by A, which
    // ranks above 5, and N becomes O. At precision 0 the next character is #, which ranks below 5,
    // and the 1 stays. For %a, 1.96875 is 1.F8 in hex: at one digit the rest is exactly half and
    // is dropped.
    RunRows({
        {"exact half rounds down", [] { return F("%.2f", 0.375); }, "0.37"},
        {"g big", [] { return F("%g", 1e6); }, "1e+006"},
        {"g 100000", [] { return F("%g", 100000.0); }, "100000"},
        {"e", [] { return F("%e", 1500.0); }, "1.500000e+003"},
        {"E negative exponent", [] { return F("%E", 2e-10); }, "2.000000E-010"},
        {"g small fixed", [] { return F("%g", 0.0001); }, "0.0001"},
        {"g small exponent", [] { return F("%g", 0.00001); }, "1e-005"},
        {"g 1e10", [] { return F("%g", 1e10); }, "1e+010"},
        {"G", [] { return F("%G", 1e-5); }, "1E-005"},
        {"g strips zeros", [] { return F("%g", 1.5); }, "1.5"},
        {"g precision", [] { return F("%.3g", 3.14159); }, "3.14"},
        {"g rounds into e", [] { return F("%g", 123456789.0); }, "1.23457e+008"},
        {"g alt keeps zeros", [] { return F("%#g", 1.0); }, "1.00000"},
        {"g zero", [] { return F("%g", 0.0); }, "0"},
        {"g rounding carries", [] { return F("%g", 9.9999999); }, "10"},
        {"f 2.5", [] { return F("%.0f", 2.5); }, "2"},
        {"f 3.5", [] { return F("%.0f", 3.5); }, "3"},
        {"f 2.6", [] { return F("%.0f", 2.6); }, "3"},
        {"f 0.25", [] { return F("%.1f", 0.25); }, "0.2"},
        {"f twenty digits", [] { return F("%.20f", 0.1); }, "0.10000000000000000000"},
        {"f default", [] { return F("%f", 1.5); }, "1.500000"},
        {"f large", [] { return F("%f", 1e15); }, "1000000000000000.000000"},
        {"f negative zero unmarked", [] { return F("%f", -0.0); }, "0.000000"},
        {"f plus", [] { return F("%+f", 1.0); }, "+1.000000"},
        {"f zero pad negative", [] { return F("%08.2f", -1.5); }, "-0001.50"},
        {"f left", [] { return F("%-8.2f|", 1.5); }, "1.50    |"},
        {"f width", [] { return F("%8.2f", 1.5); }, "    1.50"},
        {"f alt point", [] { return F("%#.0f", 3.0); }, "3."},
        {"f carry into new digit", [] { return F("%.1f", 9.96); }, "10.0"},
        {"e zero", [] { return F("%e", 0.0); }, "0.000000e+000"},
        {"e alt point", [] { return F("%#.0e", 3.0); }, "3.e+000"},
        {"e carry", [] { return F("%e", 9.9999999); }, "1.000000e+001"},
        {"e negative", [] { return F("%.2e", -0.000123); }, "-1.23e-004"},
        {"a one", [] { return F("%a", 1.0); }, "0x1.000000p+0"},
        {"A", [] { return F("%A", 255.5); }, "0x1.FF0000P+7"},
        {"a exact half down", [] { return F("%.1a", 1.96875); }, "0x1.fp+0"},
        {"a rounds up", [] { return F("%.0a", 1.75); }, "0x1p+1"},
        {"a negative exponent", [] { return F("%.2a", -0.375); }, "-0x1.80p-2"},
        {"nan f", [] { return F("%f", kNan); }, "1.#QNAN0"},
        {"inf f", [] { return F("%f", kInf); }, "1.#INF00"},
        {"minus inf f", [] { return F("%f", -kInf); }, "-1.#INF00"},
        {"nan never negative", [] { return F("%f", -kNan); }, "1.#QNAN0"},
        {"nan plus", [] { return F("%+f", kNan); }, "+1.#QNAN0"},
        {"nan precision 2", [] { return F("%.2f", kNan); }, "1.#R"},
        {"nan precision 1", [] { return F("%.1f", kNan); }, "1.$"},
        {"nan precision 3", [] { return F("%.3f", kNan); }, "1.#QO"},
        {"inf precision 3", [] { return F("%.3f", kInf); }, "1.#IO"},
        {"inf precision 0", [] { return F("%.0f", kInf); }, "1"},
        {"nan e", [] { return F("%e", kNan); }, "1.#QNAN0e+000"},
        {"inf E", [] { return F("%E", kInf); }, "1.#INF00E+000"},
        {"nan g", [] { return F("%g", kNan); }, "1.#QNAN"},
        {"inf g", [] { return F("%g", -kInf); }, "-1.#INF"},
        {"inf g precision 1", [] { return F("%.1g", kInf); }, "1"},
        {"nan a", [] { return F("%a", kNan); }, "0x1.#QNAN0p+0"},
        {"infinity width", [] { return F("%10f", kInf); }, "  1.#INF00"},
        {"arguments after a double", [] { return F("%.1f %d", 0.5, 7); }, "0.5 7"},
    });
}

// The digits of a value come out of inexact scaling and may sit just below
// the true ones (12345.678 gives 12345.677|99...); rounding them up must
// give the next digit, not one more.
TEST(FormatEngine, RoundingUpGivesTheNextDigit) {
    // The smallest denormal has the digits 4.940|65, so three places give 4.941. %e shows seven
    // digits of 0.000123456, which has six, so the last must be 0; a carry too many would change
    // it.
    RunRows({
        {"f", [] { return F("%.3f", 12345.678); }, "12345.678"},
        {"f one place", [] { return F("%.1f", 99999.4); }, "99999.4"},
        {"g", [] { return F("%g", 99999.4); }, "99999.4"},
        {"e", [] { return F("%e", 0.000123456); }, "1.234560e-004"},
        {"e many places", [] { return F("%.10e", 999.9); }, "9.9990000000e+002"},
        {"e smallest denormal", [] { return F("%.3e", 4.9406564584124654e-324); }, "4.941e-324"},
    });
}

// Integer parts past 2^53 are written digit for digit as the double holds them.
TEST(FormatEngine, LargeIntegerPartsAreExact) {
    // 1e23 has no exact double; the nearest is 99999999999999991611392, and that value is printed.
    // The largest double has 309 digits before the point, which F's buffer holds.
    RunRows({
        {"above 2^53", [] { return F("%.0f", 88177828282049216.0); }, "88177828282049216"},
        {"2^64", [] { return F("%.1f", 18446744073709551616.0); }, "18446744073709551616.0"},
        {"1e23", [] { return F("%f", 1e23); }, "99999999999999991611392.000000"},
        {"largest", [] { return F("%.0f", std::numeric_limits<double>::max()); },
         "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154"
         "04589535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551"
         "33942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
    });
}

// Values within one rounding unit of the largest double round past it.
// Each row runs on a thread of its own with a time limit, so that a
// formatting that never ends fails the row instead of stopping the run.
TEST(FormatEngine, LargestDoublesRoundUpWithoutEnd) {
    // 2e+308 is larger than any double, so rounding by arithmetic on the value itself would end in
    // infinity. In hex the mantissa 1.fffffffffffff carries over to 0x1p+1024 at twelve digits or
    // fewer; thirteen digits hold it exactly and nothing is rounded.
    const double max = std::numeric_limits<double>::max();
    const struct {
        const char* format;
        double value;
        const char* want;
    } rows[] = {
        {"%.0e", max, "2e+308"},
        {"%.1e", max, "1.8e+308"},
        {"%.4E", -max, "-1.7977E+308"},
        {"%.0e", 1.6e308, "2e+308"},
        {"%e", max, "1.797693e+308"},
        {"%.1g", max, "2e+308"},
        {"%.3g", max, "1.8e+308"},
        {"%.0a", max, "0x1p+1024"},
        {"%a", max, "0x1.000000p+1024"},
        {"%.12A", -max, "-0x1.000000000000P+1024"},
        {"%.13a", max, "0x1.fffffffffffffp+1023"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        // The promise is shared with the thread, so a thread that outlives the test still has a
        // place to store its result.
        auto result = std::make_shared<std::promise<std::string>>();
        std::future<std::string> done = result->get_future();
        // row and result are captured by value for the same reason. The thread is detached because
        // join would wait for a formatting that does not end, and destroying a joinable thread
        // terminates the program.
        std::thread([result, row] { result->set_value(F(row.format, row.value)); }).detach();
        // ASSERT leaves the test before done.get(), which would block without a time limit.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no end";
        EXPECT_EQ(done.get(), row.want);
    }
}

// Precision counts units, not characters, so %.1s of a three-byte kana gives its first byte alone.
// Zero padding applies to characters and strings as well. A null string prints nothing, not even
// the padding of its width. %S turns a surrogate pair into one four-byte UTF-8 character.
TEST(FormatEngine, CharactersAndStrings) {
    RunRows({
        {"char", [] { return F("%c", 'A'); }, "A"},
        {"char width", [] { return F("%3c", 'A'); }, "  A"},
        {"char left", [] { return F("%-3c|", 'A'); }, "A  |"},
        {"char zero pad", [] { return F("%03c", 'A'); }, "00A"},
        {"wide char mapped", [] { return F("%C", 0x3042); }, "\xE3\x81\x82"},
        {"string", [] { return F("%s", "h\xC3\xA9llo"); }, "h\xC3\xA9llo"},
        {"precision cuts units", [] { return F("%.2s", "abc"); }, "ab"},
        {"precision may cut inside a character", [] { return F("%.1s|", "\xE3\x81\x82"); }, "\xE3|"},
        {"string width", [] { return F("%5s", "ab"); }, "   ab"},
        {"string left", [] { return F("%-5s|", "ab"); }, "ab   |"},
        {"string zero pad", [] { return F("%05s", "ab"); }, "000ab"},
        {"null string", [] { return F("[%5s]", static_cast<const char*>(nullptr)); }, "[]"},
        {"wide string converted", [] { return F("%S!", L"\x3042\xD83D\xDE00"); }, "\xE3\x81\x82\xF0\x9F\x98\x80!"},
        {"length letters do not change s", [] { return F("%ls", "x"); }, "x"},
    });
}

TEST(FormatEngine, MalformedConversions) {
    // The character that does not fit ends the conversion: what came before it is dropped, and the
    // text from there on is printed as it stands. %5.2.3d%d loses %5.2, prints .3d and gives the 9
    // to %d. A dropped conversion takes no argument: the star in %*Q%d reads 3 and gives it back,
    // so %d prints 3 and not 4.
    RunRows({
        {"unknown letter printed", [] { return F("%Q%d", 7); }, "Q7"},
        {"second point ends it", [] { return F("%5.2.3d%d", 9); }, ".3d9"},
        {"flag after width", [] { return F("%5-d%d", 1); }, "-d1"},
        {"double h", [] { return F("%hhd|%d", 5); }, "hd|5"},
        {"star restored on drop", [] { return F("%*Q%d", 3, 4); }, "Q3"},
        {"percent pair", [] { return F("100%%"); }, "100%"},
        {"trailing percent", [] { return F("100%"); }, "100"},
        {"n takes nothing", [] { return F("%n%d", 3); }, "3"},
    });
}

TEST(FormatEngine, OutputFormats) {
    wchar_t wide[64];
    // UTF-16 output, plain %s narrow: a UTF-8 argument is converted.
    EXPECT_EQ(FormatStringInFormat(1200, 0, 65001, 1200, wide, 64, L"<%s|%S>", "\xE3\x81\x82", L"w"), 5);
    // The count of 5 is in UTF-16 units without the terminator; the three UTF-8 bytes of the kana
    // became one unit.
    EXPECT_EQ(std::wstring(wide), L"<\x3042|w>");
    // The current-format front end: %s wide, %S narrow.
    TextEncodingState saved = TextEncoding;
    // FormatWideString is not told any encoding, so the narrow one has to be set to UTF-8 for the
    // two bytes C3 A9 to be read as one character.
    UseUtf8AsCharEncoding();
    EXPECT_EQ(FormatWideString(wide, 64, L"%s=%S %d", L"k", "\xC3\xA9", -1), 6);
    EXPECT_EQ(std::wstring(wide), L"k=\xE9 -1");
    TextEncoding = saved;

    // Shift-JIS output drops what it cannot hold.
    char sjis[16];
    // Units are bytes in this format: two for the kana, none for the dropped letter and one for
    // the 5.
    EXPECT_EQ(FormatStringInFormat(932, 0, 65001, 1200, sjis, 16, "%s%d", "\xE3\x81\x82\xC3\xA9", 5), 3);
    EXPECT_STREQ(sjis, "\x82\xA0" "5");

    // UTF-32 big-endian output with a format in the same encoding.
    const uint8_t format32[] = {0, 0, 0, '%', 0, 0, 0, 'x', 0, 0, 0, 0};
    uint8_t out32[32];
    // The budget of 8 counts units of four bytes, which is exactly the 32 bytes of out32. The
    // result of 2 is in units too.
    EXPECT_EQ(FormatStringInFormat(32767, 0, 65001, 1200, out32, 8, format32, 0xAB), 2);
    const uint8_t want32[] = {0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out32, want32, sizeof want32), 0);

    EXPECT_EQ(FormatStringInFormat(4711, 0, 65001, 1200, sjis, 16, "x"), 0);
}

// The budget includes the terminator, so at most one unit less than the budget is returned, and a
// number is cut just like plain text.
TEST(FormatEngine, OutputBudget) {
    char out[16];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out, 4, "abcdef"), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], 'Z');
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out, 4, "%d", 123456), 3);
    EXPECT_STREQ(out, "123");
    // Two units are left for text after the a. A character of the format text that does not fit is
    // left out whole, while a precision may cut inside one.
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out, 4, "a\xE3\x81\x82"), 1);   // no room for 3 bytes
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out, 1, "abc"), 0);
    EXPECT_EQ(out[0], 0);
    out[0] = 'Z';
    // A budget of 0 has no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out, 0, "abc"), 0);
    EXPECT_EQ(out[0], 'Z');
    wchar_t wide[8];
    // Padding draws on the same budget: ab and one of its four spaces fit, and the bar is lost.
    EXPECT_EQ(FormatStringInFormat(1200, 1, 65001, 1200, wide, 4, L"%-6s|", L"ab"), 3);
    EXPECT_EQ(std::wstring(wide), L"ab ");
    // Every length of buffer stays inside its budget and is terminated.
    for (int n = 1; n < 14; ++n) {
        std::memset(out, 'Z', sizeof out);
        int r = FormatStringInFormat(65001, 0, 65001, 1200, out, n, "%+.3e", 1234.0);
        // The whole text, +1.234e+003, has 11 units, so it is complete from n = 12 on and cut
        // below that.
        EXPECT_EQ(r, std::min(n - 1, 11)) << n;
        EXPECT_EQ(out[r], 0) << n;
        EXPECT_EQ(out[n], 'Z') << n;
    }
}

TEST(FormatEngine, LongFormatsAndPrecisions) {
    // The result of 5002 units would not fit in F's buffer, so this test calls the engine
    // directly.
    std::string format(5000, 'x');
    format += "%d";
    std::string out(6000, '\0');
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, out.data(), 6000, format.c_str(), 42), 5002);
    EXPECT_EQ(out.substr(4998, 4), "xx42");

    std::string precise(1100, '\0');
    // The 0, the point and 1030 decimals make 1032. A precision above 1024 is honoured as long as
    // its buffer can be had.
    EXPECT_EQ(FormatStringInFormat(65001, 0, 65001, 1200, precise.data(), 1100, "%.1030f", 0.5), 1032);
    EXPECT_EQ(precise.substr(0, 4), "0.50");
    // Index 2 holds the 5, so the search starts behind it. The first character other than 0 has to
    // be the terminator at 1032, which shows that no decimal is missing.
    EXPECT_EQ(precise.find_first_not_of('0', 3), 1032u);

    std::string huge(400, '\0');
    int n = FormatStringInFormat(65001, 0, 65001, 1200, huge.data(), 400, "%.0f", 1.7976931348623157e308);
    EXPECT_EQ(n, 309);
    EXPECT_EQ(huge[0], '1');
}

// A `*` precision near INT_MAX cannot size its buffer on 32 bits; it is
// cut to 1,024 digits like a precision whose buffer cannot be had, and the
// output stays inside the caller's budget.
TEST(FormatEngine, StarPrecisionsThatCannotBeHeld) {
    struct Case {
        const wchar_t* format;
        // The star reads its argument before the conversion reads the value, so precision is
        // passed ahead of 0.5.
        int precision;
        const wchar_t* want;
    };
    // A budget of 16 leaves 15 characters, so the output ends among the zeros and the exponents of
    // %e and %a are not reached. %g strips the zeros and comes out whole as 0.5.
    const Case cases[] = {
        {L"%.*f", 0x7FFFFFFF, L"0.5000000000000"},
        {L"%.*e", 0x7FFFFFFF, L"5.0000000000000"},
        {L"%.*g", 0x7FFFFFFF, L"0.5"},
        {L"%.*a", 0x7FFFFFFF, L"0x1.00000000000"},
        {L"%.*f", 0x7FFFFFFF - 359, L"0.5000000000000"},
        {L"%.*f", 0x40000000, L"0.5000000000000"},
        {L"%.*E", 0x7FFFFFF0, L"5.0000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.precision);
        wchar_t wide[20];
        // Four units lie beyond the budget of 16; they are checked below to still hold the fill
        // letter.
        std::fill(std::begin(wide), std::end(wide), L'Z');
        const int n = FormatStringInFormat(1200, 1, 65001, 1200, wide, 16, c.format, c.precision, 0.5);
        EXPECT_EQ(n, int(std::wcslen(c.want)));
        EXPECT_EQ(std::wstring(wide), c.want);
        for (int i = 16; i < 20; ++i) EXPECT_EQ(wide[i], L'Z') << i;
    }
}
