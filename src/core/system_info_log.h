// The system-information block that library start-up writes to the log:
// the library version, the number of logical processors and the Windows
// version, then the multimedia timer is set to its finest period.
// The processor count and the Windows version code are stored in the
// window state (WindowState), where the window start and the window
// procedure read them. Main thread.
#pragma once

namespace DuZiz {

int LogSystemInfo();
int GetLogicalProcessorCount();      // 0 before LogSystemInfo
int GetWindowsVersionCode();         // 0 "3.1", 1 "95", ... 268 "10", 269 "11"

// What Windows reports about itself, for DescribeWindowsVersion.
struct WindowsVersionFacts {
    int platform, major, minor, build;     // GetVersionEx
    const wchar_t* servicePack;
    int hasRtlGetVersion;
    int rtlMajor, rtlMinor, rtlBuild;      // RtlGetVersion, when it exists
    const wchar_t* rtlServicePack;
    int hasVersionVerify;                  // VerifyVersionInfoW and VerSetConditionMask
    // VerifyVersionInfo answers: above 10.0, at least 10.0, 6.4, 6.3.
    int above10, atLeast10, atLeast64, atLeast63;
};

struct WindowsVersionName {
    wchar_t name[64];          // "Windows" and the version text
    int build;
    wchar_t servicePack[128];
    int code;                  // -1 when no version text was found
};

void DescribeWindowsVersion(const WindowsVersionFacts& facts, WindowsVersionName* out);

} // namespace DuZiz
