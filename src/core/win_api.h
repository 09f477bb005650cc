// The run-time table of Windows entry points. Every library function that
// touches Windows calls EnsureWindowsApi() first and then goes through
// `WinApi.Function(...)`, never through the import table. A slot is null
// when its DLL or entry point is missing; callers test the slots they may
// miss. Tests replace one slot with a fake (see WinApiSlotOverride).
// Binding is not locked: it happens on the main thread before any other
// library thread exists, and the table is read-only afterwards.
// Internal to the library: engine code and readers never include this.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <imm.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <commctrl.h>
#include <propidl.h>
#include <shellapi.h>
#include <mfidl.h>
#include <mfapi.h>
#include <mfreadwrite.h>
#include <propvarutil.h>
#include <usp10.h>
#include <shellscalingapi.h>
#include <dwmapi.h>
#include <type_traits>

namespace DuZiz {

#pragma push_macro("GetWindowLongPtrA")
#pragma push_macro("GetWindowLongPtrW")
#pragma push_macro("SetWindowLongPtrA")
#pragma push_macro("SetWindowLongPtrW")
#pragma push_macro("SetClassLongPtrA")
#pragma push_macro("SetClassLongPtrW")
#undef GetWindowLongPtrA
#undef GetWindowLongPtrW
#undef SetWindowLongPtrA
#undef SetWindowLongPtrW
#undef SetClassLongPtrA
#undef SetClassLongPtrW

struct WindowsApiTable {
    int bound;
    int useWideApi;
#define WIN_DLL(id, file, always) HMODULE id##_module;
#define WIN_ENTRY(id, fn) decltype(&::fn) fn;
#define WIN_ENTRY_T(id, fn, type) std::type_identity_t<type> fn;
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
};

#pragma pop_macro("GetWindowLongPtrA")
#pragma pop_macro("GetWindowLongPtrW")
#pragma pop_macro("SetWindowLongPtrA")
#pragma pop_macro("SetWindowLongPtrW")
#pragma pop_macro("SetClassLongPtrA")
#pragma pop_macro("SetClassLongPtrW")

extern WindowsApiTable WinApi;

// Loads every DLL and entry point in order and probes the wide functions.
// Returns 0; a missing DLL or entry leaves null slots.
int BindWindowsApi();
// Frees the DLLs and clears the table; the next library call binds again.
void UnbindWindowsApi();

// The loader that binding uses for each DLL (LoadLibraryA unless a test
// installs its own, for example one that refuses "shcore.dll"). Null
// restores LoadLibraryA.
using WinApiLoadLibraryFn = HMODULE (*)(const char* fileName);
void SetWinApiLoader(WinApiLoadLibraryFn loader);

// One row per slot, in binding order, for checks over the whole table.
struct WinApiSlotInfo {
    const char* dll;        // the file name as loaded
    const char* name;       // the entry point
    int dllIndex;           // 0 ... 18 in binding order
};
constexpr int kWinApiDllCount = 19;
constexpr int kWinApiSlotCount = 364;
const WinApiSlotInfo& GetWinApiSlotInfo(int index);
// The current value of slot `index` (null when missing).
void* GetWinApiSlot(int index);
// The module handle of DLL `dllIndex` (null when it did not load).
HMODULE GetWinApiModule(int dllIndex);

// The prologue of every library function that uses the table.
inline void EnsureWindowsApi() {
    if (!WinApi.bound) {
        BindWindowsApi();
        if (WinApi.SetProcessDpiAwareness) WinApi.SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
    }
}

// Replaces one slot for the lifetime of the object (tests inject failures
// and fake answers this way):
//   WinApiSlotOverride fake(WinApi.GetCurrentDirectoryW, &FakeGetDir);
template <class Fn>
class WinApiSlotOverride {
public:
    WinApiSlotOverride(Fn& slot, std::type_identity_t<Fn> replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
    ~WinApiSlotOverride() { slot_ = saved_; }
    WinApiSlotOverride(const WinApiSlotOverride&) = delete;
    WinApiSlotOverride& operator=(const WinApiSlotOverride&) = delete;
private:
    Fn& slot_;
    Fn saved_;
};

} // namespace DuZiz
