// The run-time table of Windows entry points: binding order, which slots
// may stay empty, a missing optional DLL and binding again after unbinding.
#include "core/win_api.h"
#include "core/clocks.h"
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Restores the ordinary loader and a freshly bound table whatever a test did.
struct RebindAtExit {
    ~RebindAtExit() {
        SetWinApiLoader(nullptr);
        UnbindWindowsApi();
        EnsureWindowsApi();
    }
};

std::vector<std::string> g_loaded;
std::string g_refused;
HMODULE RecordingLoader(const char* file) {
    g_loaded.push_back(file);
    if (g_refused == file) return nullptr;
    return LoadLibraryA(file);
}

TEST(WinApiTable, LoadsTheDllsInBindingOrderWithTheirEntryCounts) {
    RebindAtExit restore;
    UnbindWindowsApi();
    g_loaded.clear();
    g_refused.clear();
    SetWinApiLoader(&RecordingLoader);
    ASSERT_EQ(BindWindowsApi(), 0);
    const std::vector<std::string> order = {
        "ws2_32.dll", "Imm32.dll", "winmm.dll", "kernel32.dll", "ole32.dll", "oleaut32.dll", "comctl32.dll",
        "Ole32.dll", "User32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ntdll.dll", "Mfplat.dll",
        "Mfreadwrite.dll", "Propsys.dll", "usp10.dll", "shcore.dll", "dwmapi.dll"};
    EXPECT_EQ(g_loaded, order);

    const int counts[kWinApiDllCount] = {24, 11, 15, 93, 7, 4, 1, 2, 138, 39, 8, 4, 1, 7, 2, 1, 2, 3, 2};
    int perDll[kWinApiDllCount] = {};
    for (int i = 0; i < kWinApiSlotCount; ++i) {
        const WinApiSlotInfo& info = GetWinApiSlotInfo(i);
        ASSERT_GE(info.dllIndex, 0);
        ASSERT_LT(info.dllIndex, kWinApiDllCount);
        EXPECT_EQ(order[info.dllIndex], info.dll);
        if (i > 0) {
            EXPECT_GE(info.dllIndex, GetWinApiSlotInfo(i - 1).dllIndex) << info.name;   // grouped
        }
        ++perDll[info.dllIndex];
    }
    for (int d = 0; d < kWinApiDllCount; ++d) EXPECT_EQ(perDll[d], counts[d]) << order[d];
}

TEST(WinApiTable, EverySlotIsBoundOrDeliberatelyAbsent) {
    EnsureWindowsApi();
    ASSERT_EQ(WinApi.bound, 1);
    // 32-bit Windows defines these as macros over the plain functions, so
    // its User32 need not export them.
    const std::set<std::string> absentOn32Bit = {"GetWindowLongPtrA", "GetWindowLongPtrW", "SetWindowLongPtrA",
                                                 "SetWindowLongPtrW", "SetClassLongPtrA", "SetClassLongPtrW"};
    // The DLLs whose failed load the library tolerates (their callers test
    // the slots); the others are part of every supported system.
    const std::set<std::string> optionalDlls = {"comctl32.dll", "Ole32.dll", "gdi32.dll", "advapi32.dll",
                                                "shell32.dll", "ntdll.dll", "Mfplat.dll", "Mfreadwrite.dll",
                                                "Propsys.dll", "usp10.dll", "shcore.dll", "dwmapi.dll"};
    for (int d = 0; d < kWinApiDllCount; ++d) {
        const char* dll = nullptr;
        for (int i = 0; i < kWinApiSlotCount && !dll; ++i)
            if (GetWinApiSlotInfo(i).dllIndex == d) dll = GetWinApiSlotInfo(i).dll;
        if (!optionalDlls.count(dll)) {
            EXPECT_NE(GetWinApiModule(d), nullptr) << dll;
        }
    }
    for (int i = 0; i < kWinApiSlotCount; ++i) {
        const WinApiSlotInfo& info = GetWinApiSlotInfo(i);
        if (GetWinApiSlot(i)) continue;
        bool dllMissing = GetWinApiModule(info.dllIndex) == nullptr && optionalDlls.count(info.dll);
        EXPECT_TRUE(dllMissing || absentOn32Bit.count(info.name)) << info.dll << " " << info.name;
    }
    EXPECT_EQ(WinApi.useWideApi, 1);   // this system's wide functions work
}

TEST(WinApiTable, MissingShcoreLeavesOnlyItsSlotsEmpty) {
    RebindAtExit restore;
    EnsureWindowsApi();
    std::vector<void*> normal(kWinApiSlotCount);
    for (int i = 0; i < kWinApiSlotCount; ++i) normal[i] = GetWinApiSlot(i);
    int normalWide = WinApi.useWideApi;

    UnbindWindowsApi();
    g_loaded.clear();
    g_refused = "shcore.dll";
    SetWinApiLoader(&RecordingLoader);
    EnsureWindowsApi();   // binds; the DPI call is skipped without its slot
    g_refused.clear();
    EXPECT_EQ(WinApi.bound, 1);
    EXPECT_EQ(WinApi.shcore_module, nullptr);
    EXPECT_EQ(WinApi.SetProcessDpiAwareness, nullptr);
    for (int i = 0; i < kWinApiSlotCount; ++i) {
        const WinApiSlotInfo& info = GetWinApiSlotInfo(i);
        if (std::strcmp(info.dll, "shcore.dll") == 0) EXPECT_EQ(GetWinApiSlot(i), nullptr) << info.name;
        else EXPECT_EQ(GetWinApiSlot(i), normal[i]) << info.dll << " " << info.name;
    }
    EXPECT_EQ(WinApi.useWideApi, normalWide);
    EXPECT_EQ(g_loaded.back(), "dwmapi.dll");   // binding went on past the missing DLL
    EXPECT_GE(GetMillisecondCount(), 0);        // the library keeps working
}

TEST(WinApiTable, AMissingRequiredDllLeavesItsSlotsEmptyAndTheRestBound) {
    RebindAtExit restore;
    UnbindWindowsApi();
    g_refused = "winmm.dll";
    SetWinApiLoader(&RecordingLoader);
    EnsureWindowsApi();
    g_refused.clear();
    EXPECT_EQ(WinApi.timeGetTime, nullptr);
    EXPECT_NE(WinApi.QueryPerformanceCounter, nullptr);
    EXPECT_EQ(GetMillisecondCount(), -1);   // the clock reports the missing timer
}

TEST(WinApiTable, TheNextCallAfterUnbindingBindsAgain) {
    RebindAtExit restore;
    EnsureWindowsApi();
    UnbindWindowsApi();
    EXPECT_EQ(WinApi.bound, 0);
    EXPECT_EQ(WinApi.kernel32_module, nullptr);
    EXPECT_EQ(WinApi.CreateFileW, nullptr);
    GetMillisecondCount();   // any library call that touches Windows
    EXPECT_EQ(WinApi.bound, 1);
    EXPECT_NE(WinApi.CreateFileW, nullptr);
    EXPECT_NE(WinApi.timeGetTime, nullptr);
}

DWORD WINAPI FixedTime() { return 1234; }

TEST(WinApiTable, ASlotOverrideLastsForItsScope) {
    EnsureWindowsApi();
    auto real = WinApi.timeGetTime;
    {
        WinApiSlotOverride fake(WinApi.timeGetTime, &FixedTime);
        EXPECT_EQ(GetMillisecondCount(), 1234);
    }
    EXPECT_EQ(WinApi.timeGetTime, real);
}

} // namespace
