/*
 * Finds out the processor count and the Windows version, logs them and keeps them for the rest of
 * the library. LogSystemInfo gathers the raw answers of several Windows calls in a
 * WindowsVersionFacts, and DescribeWindowsVersion turns these into a name, build and code without
 * calling Windows itself. The code and a processor count of at least 1 go to g_WindowState, while
 * the count as reported stays in g_system. The two getters give useful values only after
 * LogSystemInfo has run.
 */
#include "core/system_info_log.h"
#include "core/format_engine.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"
#include <cstdio>
#include <cwchar>

namespace DuZiz {
namespace {
constexpr const wchar_t* kLibraryVersion = L"1.02a";

struct SystemInfoState {
    int processorCount;
};
SystemInfoState g_system;

// A negative minor matches every minor version of that major; 6.4 and 10.0 share code 268.
struct VersionRow {
    int major, minor;
    const wchar_t* text;
    int code;
};
// Windows NT versions by their reported major and minor numbers.
constexpr VersionRow kNtVersions[] = {
    {3, -1, L"NT 3.51", 260}, {4, -1, L"4.0", 261}, {5, 0, L"2000", 262}, {5, 1, L"XP", 263},
    {6, 0, L"Vista", 264},    {6, 1, L"7", 265},    {6, 2, L"8", 266},    {6, 3, L"8.1", 267},
    {6, 4, L"10", 268},       {10, 0, L"10", 268},
};

bool StartsWith(const wchar_t* text, wchar_t letter) { return text && text[0] == letter; }

// Adds the text without a space, so "Windows" becomes "WindowsXP". The limit leaves room for the
// terminator: after the 7 characters of "Windows", 56 more fit in name[64].
void Append(WindowsVersionName* out, const wchar_t* text, int code) {
    std::wcsncat(out->name, text, 63 - std::wcslen(out->name));
    out->code = code;
}

// The first matching row wins; without a match the name stays "Windows" and the code -1.
void AppendNtVersion(WindowsVersionName* out, int major, int minor) {
    for (const auto& row : kNtVersions)
        if (row.major == major && (row.minor < 0 || row.minor == minor)) return Append(out, row.text, row.code);
}

// Into 256 characters through the library's own formatter.
template <class... Args>
void FormatLine(wchar_t (&line)[256], const wchar_t* format, Args... args) {
    // A failed format leaves an empty line, so callers can log the buffer without checking.
    if (FormatStringInFormat(1200, 1, 65001, 1200, line, 256, format, args...) < 0) line[0] = 0;
}

void CopyServicePack(WindowsVersionName* out, const wchar_t* text) {
    std::wcsncpy(out->servicePack, text ? text : L"", 127);
    // wcsncpy writes no terminator when the text has 127 characters or more, so the last place is
    // set by hand.
    out->servicePack[127] = 0;
}
} // namespace

void DescribeWindowsVersion(const WindowsVersionFacts& f, WindowsVersionName* out) {
    std::wcscpy(out->name, L"Windows");
    out->build = f.build;
    CopyServicePack(out, f.servicePack);
    // Stays -1 unless a branch below recognises the version.
    out->code = -1;
    if (f.platform == 0) return Append(out, L"3.1", 0);
    if (f.platform == 1) {
        if (f.minor == 0) {
            Append(out, L"95", 1);
            // The letter only extends the name; the code remains that of the base version.
            if (StartsWith(f.servicePack, L'C')) Append(out, L"OSR2", 1);
        } else if (f.minor == 10) {
            Append(out, L"98", 2);
            if (StartsWith(f.servicePack, L'A')) Append(out, L"SE", 2);
        } else if (f.minor == 90) {
            Append(out, L"Me", 3);
        }
        return;
    }
    if (f.platform != 2) return;
    // From 8 on GetVersionEx reports 6.2 whatever runs, so the true version
    // comes from RtlGetVersion or, without it, from VerifyVersionInfo.
    if (f.major >= 6 && f.minor >= 2 && (f.hasRtlGetVersion || f.hasVersionVerify)) {
        // Build and service pack are replaced too, so that the logged line describes one system.
        // With 6.2 reported and 10.0 build 22631 from RtlGetVersion, the result is "Windows11"
        // with code 269; build 19045 gives "Windows10" with 268.
        if (f.hasRtlGetVersion) {
            out->build = f.rtlBuild;
            CopyServicePack(out, f.rtlServicePack);
            if (f.rtlMajor == 6) AppendNtVersion(out, 6, f.rtlMinor);
            else if (f.rtlMajor == 10 && f.rtlMinor == 0)
                f.rtlBuild >= 22000 ? Append(out, L"11", 269) : Append(out, L"10", 268);
            return;
        }
        // VerifyVersionInfo only answers yes or no and yields no build; 0 makes LogSystemInfo log
        // the name alone.
        out->build = 0;
        out->servicePack[0] = 0;
        // Tested from the newest down, because a 10.0 system also meets the "at least 6.3"
        // condition and would otherwise be named 8.1.
        if (f.above10) Append(out, L"10 After", 268);
        else if (f.atLeast10 || f.atLeast64) Append(out, L"10", 268);
        else if (f.atLeast63) Append(out, L"8.1", 267);
        else Append(out, L"8", 266);
        return;
    }
    AppendNtVersion(out, f.major, f.minor);
}

int LogSystemInfo() {
    // Fills the WinApi table, so it has to come before the calls through it.
    EnsureWindowsApi();
    AddLogLine(L"システムの情報を出力します\n");
    IncreaseLogIndent();
    wchar_t line[256];
    FormatLine(line, L"DAvarer Ver%ls\n", kLibraryVersion);
    AddLogLine(line);

    SYSTEM_INFO info{};
    WinApi.GetSystemInfo(&info);
    g_system.processorCount = int(info.dwNumberOfProcessors);
    // Readers of the window state get at least 1, even if Windows reports 0.
    g_WindowState.processorCount = g_system.processorCount > 0 ? g_system.processorCount : 1;
    AddLogLineFormat(L"論理プロセッサの数 : %d", g_system.processorCount);

    AddLogLine(L"ＯＳ  ");
    OSVERSIONINFOW basic{};
    // Windows tells the structure variants apart by this size, so it must be set before the call.
    basic.dwOSVersionInfoSize = sizeof basic;   // 276
    WinApi.GetVersionExW(&basic);
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;   // 284
    WindowsVersionFacts facts{};
    facts.platform = int(basic.dwPlatformId);
    facts.major = int(basic.dwMajorVersion);
    facts.minor = int(basic.dwMinorVersion);
    facts.build = int(basic.dwBuildNumber);
    // Only borrowed: the facts point into basic and extended, which outlive the call that copies
    // the text.
    facts.servicePack = basic.szCSDVersion;
    facts.hasVersionVerify = WinApi.VerifyVersionInfoW && WinApi.VerSetConditionMask;
    // The extended structure begins with the same fields as the basic one, which allows the cast;
    // a result of 0 means success.
    if (WinApi.RtlGetVersion && WinApi.RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&extended)) == 0) {
        facts.hasRtlGetVersion = 1;
        facts.rtlMajor = int(extended.dwMajorVersion);
        facts.rtlMinor = int(extended.dwMinorVersion);
        facts.rtlBuild = int(extended.dwBuildNumber);
        facts.rtlServicePack = extended.szCSDVersion;
    } else if (facts.hasVersionVerify) {
        auto atLeast = [](DWORD major, DWORD minor, BYTE condition) {
            OSVERSIONINFOEXW wanted{};
            wanted.dwOSVersionInfoSize = sizeof wanted;
            wanted.dwMajorVersion = major;
            wanted.dwMinorVersion = minor;
            // Each call returns the mask with one more condition, so the second must start from
            // the first one's result. The minor number counts only when the majors are equal: 10.0
            // is at least 6.4 although 0 < 4.
            ULONGLONG mask = WinApi.VerSetConditionMask(0, VER_MAJORVERSION, condition);
            mask = WinApi.VerSetConditionMask(mask, VER_MINORVERSION, condition);
            return WinApi.VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask) ? 1 : 0;
        };
        facts.above10 = atLeast(10, 0, VER_GREATER);
        facts.atLeast10 = atLeast(10, 0, VER_GREATER_EQUAL);
        facts.atLeast64 = atLeast(6, 4, VER_GREATER_EQUAL);
        facts.atLeast63 = atLeast(6, 3, VER_GREATER_EQUAL);
    }
    WindowsVersionName os{};
    DescribeWindowsVersion(facts, &os);
    // The window start's memory line and the window procedure's key filter
    // go by this code.
    if (os.code >= 0) g_WindowState.osVersion = os.code;
    if (os.build != 0) FormatLine(line, L"%ls ( Build %d %ls )", os.name, os.build, os.servicePack);
    else FormatLine(line, L"%ls", os.name);
    // The finished line goes in as an argument, so a percent sign in it is not read as a
    // directive.
    AddLogLineFormat(L"%ls", line);

    TIMECAPS caps{};
    if (WinApi.timeGetDevCaps && WinApi.timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR && WinApi.timeBeginPeriod)
        WinApi.timeBeginPeriod(caps.wPeriodMin);
    DecreaseLogIndent();
    return 0;
}

int GetLogicalProcessorCount() { return g_system.processorCount; }
int GetWindowsVersionCode() { return g_WindowState.osVersion; }

} // namespace DuZiz
