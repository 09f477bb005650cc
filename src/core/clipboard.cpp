/*
 * Passes UTF-16 text between callers and the Windows clipboard. Reading copies out of the
 * clipboard's own memory block while the clipboard is open; writing fills a new block first, then
 * opens the clipboard just to hand it over.
 */
#include "core/clipboard.h"
#include "core/window.h"
#include "core/win_api.h"
#include <cstring>

namespace DuZiz {

int GetClipboardTextWide(wchar_t* buffer, int bufferBytes) {
    EnsureWindowsApi();
    if (!WinApi.OpenClipboard(static_cast<HWND>(GetMainWindowHandle()))) return -1;
    int result = -1;
    // The handle stays the clipboard's property, so it is locked for the copy but not freed.
    HANDLE data = WinApi.IsClipboardFormatAvailable(CF_UNICODETEXT) ? WinApi.GetClipboardData(CF_UNICODETEXT)
                                                                     : nullptr;
    if (data) {
        const SIZE_T size = WinApi.GlobalSize(data);
        if (!buffer) {
            result = int(size);
        } else if (const void* text = WinApi.GlobalLock(data)) {
            SIZE_T bytes = size;
            // With "hello" in a 12-byte block, a bufferBytes of 8 copies "hell" and no terminator.
            if (bufferBytes >= 0 && SIZE_T(bufferBytes) < bytes) bytes = SIZE_T(bufferBytes);
            std::memcpy(buffer, text, bytes);
            WinApi.GlobalUnlock(data);
            result = 0;
        }
    }
    WinApi.CloseClipboard();
    return result;
}

int SetClipboardTextWide(const wchar_t* text) {
    EnsureWindowsApi();
    if (!text) text = L"";
    size_t length = 0;
    while (text[length]) ++length;
    // SetClipboardData requires movable memory; "abc" takes 8 bytes with its terminator.
    HGLOBAL memory = WinApi.GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(wchar_t));
    if (!memory) return 0;
    if (void* copy = WinApi.GlobalLock(memory)) {
        std::memcpy(copy, text, (length + 1) * sizeof(wchar_t));
        WinApi.GlobalUnlock(memory);
    }
    if (WinApi.OpenClipboard(static_cast<HWND>(GetMainWindowHandle()))) {
        // Emptying frees the previous contents and must precede SetClipboardData.
        WinApi.EmptyClipboard();
        // The clipboard owns the memory once SetClipboardData succeeds.
        if (!WinApi.SetClipboardData(CF_UNICODETEXT, memory)) WinApi.GlobalFree(memory);
        WinApi.CloseClipboard();
    } else {
        // Ownership was not handed over, so the block is released here.
        WinApi.GlobalFree(memory);
    }
    return 0;
}

} // namespace DuZiz
