// Wrappers over the text-taking Windows functions of the run-time table.
// Each takes text in the library's wide format and calls the W function
// when the table's wide probe found the W functions working; otherwise it
// converts every input text to the library's narrow format, calls the A
// function and converts every output text back into the caller's buffer.
// Conversion buffers of (length × 6 + 16) bytes live on the stack up to
// 512 bytes and on the heap above; when that allocation fails the wrapper
// returns 0 (null, or INVALID_HANDLE_VALUE for the handle-returning file
// functions) without calling Windows. Output texts are always terminated
// within the caller's buffer.
// Internal to the library. Same threading as the table: callable from any
// thread once bound.
#pragma once
#include "core/win_api.h"

namespace DuZiz {

HMODULE WinGetModuleHandle(const wchar_t* name);
BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);
BOOL WinGetVersionEx(OSVERSIONINFOW* info);
int WinStringLength(const wchar_t* text);
int WinCompareString(const wchar_t* a, const wchar_t* b);
wchar_t* WinCopyString(wchar_t* destination, const wchar_t* source);
// Copies at most 127 characters and a terminator.
wchar_t* WinCopyStringBounded(wchar_t* destination, const wchar_t* source);
// `buffer` holds 1,536 characters.
DWORD WinGetTempPath(wchar_t* buffer);
// Creates an empty file of a unique name starting with "tmp" in `folder`;
// `output` holds MAX_PATH characters.
UINT WinGetTempFileName(const wchar_t* folder, wchar_t* output);
// No security attributes, FILE_ATTRIBUTE_NORMAL, no template.
HANDLE WinCreateFile(const wchar_t* name, DWORD access, DWORD shareMode, DWORD creationDisposition);
BOOL WinDeleteFile(const wchar_t* name);
HANDLE WinFindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data);
BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);
BOOL WinSetCurrentDirectory(const wchar_t* path);
// The narrow path returns twice the length GetCurrentDirectoryA reports.
DWORD WinGetCurrentDirectory(DWORD size, wchar_t* buffer);
void WinOutputDebugString(const wchar_t* text);
HWND WinCreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
HWND WinFindWindow(const wchar_t* className, const wchar_t* title);
LONG WinSetWindowLong(HWND window, int index, LONG value);
LONG WinGetWindowLong(HWND window, int index);
BOOL WinSetWindowText(HWND window, const wchar_t* text);
// Enumerates the display adapters.
BOOL WinEnumDisplayDevices(DWORD index, DISPLAY_DEVICEW* device);
BOOL WinPeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
LRESULT WinSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WinPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int WinTranslateAccelerator(HWND window, HACCEL table, MSG* msg);
LRESULT WinDispatchMessage(const MSG* msg);
ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass);
BOOL WinUnregisterClass(const wchar_t* className, HINSTANCE instance);
DWORD WinSetClassLong(HWND window, int index, LONG value);
int WinMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
HCURSOR WinLoadCursor(HINSTANCE instance, const wchar_t* name);
HICON WinLoadIcon(HINSTANCE instance, const wchar_t* name);
BOOL WinGetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL WinSystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);
BOOL WinEnumDisplaySettings(const wchar_t* device, DWORD mode, DEVMODEW* devMode);
BOOL WinIsDialogMessage(HWND dialog, MSG* msg);
BOOL WinGetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
DWORD WinCharLowerBuff(wchar_t* text, DWORD length);
// Wide only: -1 on the narrow path.
int WinEnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM param, DWORD flags);
HFONT WinCreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                    DWORD quality, DWORD pitchAndFamily, const wchar_t* face);
BOOL WinGetTextMetrics(HDC dc, TEXTMETRICW* metrics);
BOOL WinGetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size);
// Wide only, maximum extent 0 and glyph shaping; 0 on the narrow path.
DWORD WinGetCharacterPlacement(HDC dc, const wchar_t* text, int count, GCP_RESULTSW* results);
DWORD WinGetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                         const MAT2* matrix);
BOOL WinTextOut(HDC dc, int x, int y, const wchar_t* text, int count);
HDC WinCreateDC(const wchar_t* driver, const wchar_t* device, const wchar_t* port, const DEVMODEW* devMode);
LONG WinRegOpenKey(HKEY key, const wchar_t* subKey, HKEY* result);
LONG WinRegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD nameChars);
LONG WinRegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
LONG WinRegQueryValueEx(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);
UINT WinDragQueryFile(HDROP drop, UINT index, wchar_t* file, UINT fileChars);
// `fromLoadingThread` marks a call made by an asynchronous-loading worker:
// the object is then created on the main thread, and the call fails when
// the caller is no loading thread.
HRESULT WinCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** result,
                            int fromLoadingThread);

// The text conversions of the narrow path: wide to narrow into `out` of
// `capacity` bytes, narrow to wide into `out` of `capacity` characters.
// Both always terminate (when capacity > 0) and return the units written
// without the terminator. `length` -1 means up to the terminator.
int WideToNarrowText(const wchar_t* text, int length, char* out, int capacity);
int NarrowToWideText(const char* text, int length, wchar_t* out, int capacity);

} // namespace DuZiz
