// Formats and converts 10^6 short lines with the library's text engines and
// with the C runtime's snprintf and the platform's MultiByteToWideChar in
// the same run, and times the first build of each code-page table and the
// character-code part of library start-up. Prints ns per call.
#include "core/char_code.h"
#include "core/code_page_table.h"
#include "core/format_engine.h"
#include "core/sine_table.h"
#include "core/win_api.h"
#include <windows.h>
#include <cstdio>
#include <cwchar>

using namespace DuZiz;

namespace {

// Times the one-off start-up steps in milliseconds, then runs narrow formatting, wide formatting
// and two conversions a million times each. NsPerCall adds every callback's return value to one
// shared sink, and Report prints the library's time beside the runtime's. The order in main
// matters: the one-off steps are timed at their first call there, and the UTF-8 setting is made
// before the format calls.
double Now() {
    static LARGE_INTEGER f = [] { LARGE_INTEGER x; QueryPerformanceFrequency(&x); return x; }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

constexpr int kLines = 1000000;
// Callers pick a word with i & 3, so the array must keep four entries. Words 0 and 2 are UTF-8
// with three bytes a character.
const char* const kWords[4] = {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "Slime", "\xE5\x8B\x87\xE8\x80\x85", "Potion x3"};

// There is no warm-up run, and the loop's own cost is included. A total of 0.25 s for the
// 1,000,000 calls gives 250 ns.
template <class Fn>
double NsPerCall(Fn fn, long long& sink) {
    double t0 = Now();
    for (int i = 0; i < kLines; ++i) sink += fn(i);
    return (Now() - t0) * 1e9 / kLines;
}

// A ratio below 1 means the library is faster: 150 ns against 200 ns prints 0.75.
void Report(const char* what, double mine, double theirs) {
    std::printf("%-44s library %7.1f ns   runtime %7.1f ns   ratio %.2f\n", what, mine, theirs, mine / theirs);
}

} // namespace

int main() {
    EnsureWindowsApi();   // bound before, by the library's own start-up
    double t0 = Now();
    InitCharCodeLayer();
    SetupCharCodeFromSystem();
    std::printf("start-up: character-code layer and formats %.3f ms (no code-page table is built)\n",
                (Now() - t0) * 1e3);
    t0 = Now();
    BuildSineTable();
    std::printf("start-up: sine table %.2f ms\n", (Now() - t0) * 1e3);
    // Each page is listed once, because a repeat would no longer time a first use.
    for (int cp : {932, 936, 949, 950, 1252, 32764}) {
        t0 = Now();
        GetCodePageTable(cp);
        std::printf("first use of the code-page table %5d: %.2f ms\n", cp, (Now() - t0) * 1e3);
    }
    UseUtf8AsCharEncoding();

    long long sink = 0;
    char out[256];
    wchar_t wout[256];

    double mine = NsPerCall([&](int i) {
        return FormatStringInFormat(65001, 0, 65001, 1200, out, 256, "%5d: %s %.2f", i, kWords[i & 3], i * 0.25);
    }, sink);
    // The buffer is ample: the last line, "999999: Potion x3 249999.75", has 27 characters.
    double crt = NsPerCall([&](int i) { return _snprintf(out, 256, "%5d: %s %.2f", i, kWords[i & 3], i * 0.25); }, sink);
    double mingw = NsPerCall([&](int i) { return snprintf(out, 256, "%5d: %s %.2f", i, kWords[i & 3], i * 0.25); }, sink);
    Report("UTF-8 line \"%5d: %s %.2f\" vs msvcrt _snprintf", mine, crt);
    Report("UTF-8 line \"%5d: %s %.2f\" vs mingw snprintf", mine, mingw);

    mine = NsPerCall([&](int i) { return FormatWideString(wout, 256, L"%5d: %S (%x)", i, kWords[i & 3], i); }, sink);
    crt = NsPerCall([&](int i) {
        // The runtime cannot print UTF-8 into wide text; give it the wide word.
        static const wchar_t* const w[4] = {L"\x30C6\x30B9\x30C8", L"Slime", L"\x52C7\x8005", L"Potion x3"};
        return _snwprintf(wout, 256, L"%5d: %s (%x)", i, w[i & 3], i);
    }, sink);
    Report("wide line with a UTF-8 argument vs _snwprintf", mine, crt);

    char lines[4][64];
    for (int k = 0; k < 4; ++k) std::snprintf(lines[k], 64, "%s: HP %d/%d", kWords[k], 120 + k, 999);
    // The library call is given the output size in bytes (512), while MultiByteToWideChar below
    // takes it in characters (256).
    mine = NsPerCall([&](int i) { return ConvertCharCodeString(65001, wout, sizeof wout, 1200, lines[i & 3], -1); }, sink);
    crt = NsPerCall([&](int i) { return MultiByteToWideChar(CP_UTF8, 0, lines[i & 3], -1, wout, 256); }, sink);
    Report("UTF-8 to UTF-16 vs MultiByteToWideChar", mine, crt);

    // A hex escape takes in every hex digit that follows, so the colon after \x67 is what ends it.
    const char sjis[] = "\x83\x65\x83\x58\x83\x67: HP 120/999";
    mine = NsPerCall([&](int) { return ConvertCharCodeString(932, wout, sizeof wout, 1200, sjis, -1); }, sink);
    crt = NsPerCall([&](int) { return MultiByteToWideChar(932, 0, sjis, -1, wout, 256); }, sink);
    Report("Shift-JIS to UTF-16 vs MultiByteToWideChar", mine, crt);

    // Printing the sum gives the results a use, so the compiler cannot drop the timed work as
    // dead.
    std::printf("(checksum %lld)\n", sink);
    return 0;
}
