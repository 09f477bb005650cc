// The current directory in the library's wide format.
#include "core/base_functions.h"
#include "core/char_code.h"
#include "core/win_api.h"

namespace DuZiz {

wchar_t* GetCurrentDirectoryWide(wchar_t* out, int outBytes) {
    EnsureWindowsApi();
    wchar_t buffer[1024];
    DWORD n = 0;
    if (WinApi.GetCurrentDirectoryW) {
        n = WinApi.GetCurrentDirectoryW(1024, buffer);
    } else if (WinApi.GetCurrentDirectoryA && WinApi.MultiByteToWideChar) {
        char narrow[1024];
        DWORD k = WinApi.GetCurrentDirectoryA(1024, narrow);
        if (k > 0 && k < 1024) n = WinApi.MultiByteToWideChar(CP_ACP, 0, narrow, -1, buffer, 1024) - 1;
    }
    // A longer directory leaves the buffer unfilled; give an empty text
    // rather than whatever it held.
    if (n == 0 || n >= 1024) buffer[0] = 0;
    if (outBytes >= 2) ConvertCharCodeString(1200, out, uint32_t(outBytes), GetWideEncoding(), buffer, -1);
    return out;
}

int SetCurrentDirectoryWide(const wchar_t* path) {
    EnsureWindowsApi();
    wchar_t buffer[1024];
    // A path cut to fit would name another folder: refuse it instead.
    if (ConvertCharCodeString(GetWideEncoding(), nullptr, 0, 1200, path, -1) > int(sizeof buffer)) return -1;
    ConvertCharCodeString(GetWideEncoding(), buffer, sizeof buffer, 1200, path, -1);
    if (!WinApi.SetCurrentDirectoryW) return -1;
    return WinApi.SetCurrentDirectoryW(buffer) ? 0 : -1;
}

} // namespace DuZiz
