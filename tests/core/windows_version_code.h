// The library's Windows version code (0 "3.1" ... 268 "10", 269 "11"),
// worked out by hand from what the system under test reports about
// itself, for the checks of what start-up stores.
#pragma once
#include <windows.h>

namespace test_version {

inline int ExpectedWindowsVersionCode() {
    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    GetVersionExW(&basic);
    DWORD major = basic.dwMajorVersion, minor = basic.dwMinorVersion, build = basic.dwBuildNumber;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtl = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    // From 6.2 on the old call may hide the true version.
    if (basic.dwPlatformId == VER_PLATFORM_WIN32_NT && major >= 6 && minor >= 2 && rtl) {
        OSVERSIONINFOEXW extended{};
        extended.dwOSVersionInfoSize = sizeof extended;
        if (rtl(reinterpret_cast<OSVERSIONINFOW*>(&extended)) == 0) {
            major = extended.dwMajorVersion;
            minor = extended.dwMinorVersion;
            build = extended.dwBuildNumber;
            if (major == 10 && minor == 0) return build >= 22000 ? 269 : 268;
        }
    }
    if (basic.dwPlatformId != VER_PLATFORM_WIN32_NT) return -1;
    if (major == 10 && minor == 0) return 268;
    if (major == 6 && minor <= 4) return int(264 + minor);   // Vista 264, 7, 8, 8.1, then 6.4 as 10
    if (major == 5 && minor <= 1) return int(262 + minor);   // 2000 262, XP 263
    return -1;
}

} // namespace test_version
