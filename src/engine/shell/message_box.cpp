/*
 * Sends each message box to a replaceable routine, or to the Windows box while none is set; the
 * file-writing routine plugs into the same pointer.
 */
#include "engine/shell/message_box.h"
#include "data/text_encoding.h"
#include <windows.h>
#include <cstdio>
#include <string>

namespace {
MessageBoxRoutine g_routine = nullptr;
std::wstring g_boxFile;

int FileBox(const char* text, const char* caption, void*, unsigned) {
    FILE* f = _wfopen(g_boxFile.c_str(), L"ab");
    // A file that cannot be opened loses the text, but the box is still answered with OK.
    if (f) {
        std::fprintf(f, "%s\t%s\n", caption ? caption : "", text ? text : "");
        std::fclose(f);
    }
    return IDOK;
}
} // namespace

int ShowMessageBox(const char* text, const char* caption, void* owner, unsigned type) {
    if (g_routine) return g_routine(text, caption, owner, type);
    return MessageBoxW(static_cast<HWND>(owner), Utf8ToWide(text ? text : "").c_str(),
                       Utf8ToWide(caption ? caption : "").c_str(), type);
}

MessageBoxRoutine SetMessageBoxRoutine(MessageBoxRoutine routine) {
    MessageBoxRoutine old = g_routine;
    g_routine = routine;
    return old;
}

void UseMessageBoxFileFromEnvironment() {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", buffer, 1024);
    // 0 means unset or empty; 1024 or more means the buffer was too small. Either way the current
    // routine stays.
    if (n == 0 || n >= 1024) return;
    g_boxFile.assign(buffer, n);
    g_routine = FileBox;
}
