#include "core/win_api.h"
#include <cstddef>
#include <cstring>

namespace DuZiz {

WindowsApiTable WinApi;

namespace {
// The order in which unbinding frees the DLLs.
#define UNBIND_ORDER(X) X(dwmapi) X(winmm) X(kernel32) X(ole32) X(oleaut32) X(comctl32) X(ole32b) \
    X(user32) X(gdi32) X(advapi32) X(shell32) X(ntdll) X(mfplat) X(mfreadwrite) X(propsys)        \
    X(usp10) X(shcore) X(ws2_32) X(imm32)

HMODULE LoadWithSystem(const char* fileName) { return LoadLibraryA(fileName); }
WinApiLoadLibraryFn g_loader = &LoadWithSystem;

template <class Fn>
void Lookup(HMODULE module, Fn& slot, const char* name) {
    slot = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Slot descriptions and their places in the table, generated from the
// same list as the table itself.
enum DllIndex {
#define WIN_DLL(id, file, always) kDll_##id,
#define WIN_ENTRY(id, fn)
#define WIN_ENTRY_T(id, fn, type)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
    kDllEnd
};
static_assert(kDllEnd == kWinApiDllCount);

const char* const kDllFiles[] = {
#define WIN_DLL(id, file, always) file,
#define WIN_ENTRY(id, fn)
#define WIN_ENTRY_T(id, fn, type)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
};

const WinApiSlotInfo kSlots[] = {
#define WIN_DLL(id, file, always)
#define WIN_ENTRY(id, fn) {kDllFiles[kDll_##id], #fn, kDll_##id},
#define WIN_ENTRY_T(id, fn, type) WIN_ENTRY(id, fn)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
};
static_assert(sizeof kSlots / sizeof kSlots[0] == kWinApiSlotCount);

const size_t kSlotOffsets[] = {
#define WIN_DLL(id, file, always)
#define WIN_ENTRY(id, fn) offsetof(WindowsApiTable, fn),
#define WIN_ENTRY_T(id, fn, type) WIN_ENTRY(id, fn)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
};

const size_t kModuleOffsets[] = {
#define WIN_DLL(id, file, always) offsetof(WindowsApiTable, id##_module),
#define WIN_ENTRY(id, fn)
#define WIN_ENTRY_T(id, fn, type)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T
};
} // namespace

void SetWinApiLoader(WinApiLoadLibraryFn loader) { g_loader = loader ? loader : &LoadWithSystem; }

const WinApiSlotInfo& GetWinApiSlotInfo(int index) { return kSlots[index]; }

void* GetWinApiSlot(int index) {
    void* value;
    std::memcpy(&value, reinterpret_cast<const char*>(&WinApi) + kSlotOffsets[index], sizeof value);
    return value;
}

HMODULE GetWinApiModule(int dllIndex) {
    HMODULE value;
    std::memcpy(&value, reinterpret_cast<const char*>(&WinApi) + kModuleOffsets[dllIndex], sizeof value);
    return value;
}

int BindWindowsApi() {
    if (WinApi.bound) return 0;
    HMODULE current = nullptr;
    bool lookUp = false;
    // A DLL that is loaded already (a bind cut short) keeps its handle and
    // its slots. The first six DLLs and User32 are looked up even when the
    // load failed, which leaves their slots null; for the others a failed
    // load skips the look-ups.
#define WIN_DLL(id, file, always)                        \
    lookUp = !WinApi.id##_module;                        \
    if (lookUp) WinApi.id##_module = g_loader(file);     \
    current = WinApi.id##_module;                        \
    lookUp = lookUp && (current != nullptr || (always));
#define WIN_ENTRY(id, fn) if (lookUp) Lookup(current, WinApi.fn, #fn);
#define WIN_ENTRY_T(id, fn, type) WIN_ENTRY(id, fn)
#include "core/win_api_list.h"
#undef WIN_DLL
#undef WIN_ENTRY
#undef WIN_ENTRY_T

    // The wide probe: a system whose GetCurrentDirectoryW does nothing gets
    // the narrow functions everywhere.
    static wchar_t probe[1024];
    probe[0] = 0xFFFF;
    if (WinApi.GetCurrentDirectoryW) WinApi.GetCurrentDirectoryW(1024, probe);
    WinApi.useWideApi = probe[0] != 0xFFFF ? 1 : 0;
    WinApi.bound = 1;
    return 0;
}

void UnbindWindowsApi() {
    if (!WinApi.bound) return;
#define FREE_DLL(id) if (WinApi.id##_module) FreeLibrary(WinApi.id##_module);
    UNBIND_ORDER(FREE_DLL)
#undef FREE_DLL
    std::memset(&WinApi, 0, sizeof WinApi);
}

} // namespace DuZiz
