#include "core/win_api.h"
#include <cstring>

namespace DuZiz {

WindowsApiTable WinApi;

namespace {
// The order in which unbinding frees the DLLs.
#define UNBIND_ORDER(X) X(dwmapi) X(winmm) X(kernel32) X(ole32) X(oleaut32) X(comctl32) X(ole32b) \
    X(user32) X(gdi32) X(advapi32) X(shell32) X(ntdll) X(mfplat) X(mfreadwrite) X(propsys)        \
    X(usp10) X(shcore) X(ws2_32) X(imm32)

template <class Fn>
void Lookup(HMODULE module, Fn& slot, const char* name) {
    slot = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}
} // namespace

int BindWindowsApi() {
    if (WinApi.bound) return 0;
    HMODULE current = nullptr;
    bool lookUp = false;
#define WIN_DLL(id, file, always)                                  \
    if (!WinApi.id##_module) WinApi.id##_module = LoadLibraryA(file); \
    current = WinApi.id##_module;                                  \
    lookUp = current != nullptr || (always);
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
