// First version: lines go to the debugger output only.
#include "core/log.h"
#include <windows.h>
#include <cstdarg>
#include <cwchar>

namespace DuZiz {

int AddLogLine(const wchar_t* text) { OutputDebugStringW(text); return 0; }
int AddLogTextChar(const char* text) { OutputDebugStringA(text); return 0; }
int AddLogLineFormat(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    vsnwprintf(buffer, 1022, format, args);
    va_end(args);
    buffer[1022] = 0;
    wcscat(buffer, L"\n");
    return AddLogLine(buffer);
}
int AddErrorLogLine(int errorCode, const wchar_t* text) { AddLogLine(text); return errorCode ? -1 : 0; }
int AddErrorLogLineFormat(int errorCode, const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    vsnwprintf(buffer, 1022, format, args);
    va_end(args);
    buffer[1022] = 0;
    wcscat(buffer, L"\n");
    return AddErrorLogLine(errorCode, buffer);
}
int IncreaseLogIndent() { return 0; }
int DecreaseLogIndent() { return 0; }
int StartLogFile() { return 0; }
int EndLogFile() { return 0; }

} // namespace DuZiz
