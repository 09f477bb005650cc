// The narrow path converts between UTF-16 and the library's narrow format,
// UTF-8 in this program. Only a system whose W functions do nothing takes
// it.
#include "core/win_wrappers.h"
#include "core/async_load.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace DuZiz {

// Encodes UTF-16 as UTF-8. A negative length means zero-terminated text, and null text counts as
// empty. The capacity includes the terminator: the result is always terminated when capacity is at
// least 1, and nothing is written when it is 0 or less. Returns the bytes written without the
// terminator.
int WideToNarrowText(const wchar_t* text, int length, char* out, int capacity) {
    if (capacity <= 0) return 0;
    int n = 0;
    for (int i = 0; text && (length < 0 ? text[i] != 0 : i < length); ++i) {
        uint32_t c = uint16_t(text[i]);
        // The next unit may be read because a terminated text has at least its zero there, and a
        // counted text is checked against length first. Example: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && (length < 0 || i + 1 < length) && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;   // a lone surrogate
        }
        char bytes[4];
        int k;
        if (c < 0x80) { bytes[0] = char(c); k = 1; }
        else if (c < 0x800) { bytes[0] = char(0xC0 | c >> 6); bytes[1] = char(0x80 | (c & 0x3F)); k = 2; }
        else if (c < 0x10000) {
            bytes[0] = char(0xE0 | c >> 12); bytes[1] = char(0x80 | (c >> 6 & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F)); k = 3;
        } else {
            bytes[0] = char(0xF0 | c >> 18); bytes[1] = char(0x80 | (c >> 12 & 0x3F));
            bytes[2] = char(0x80 | (c >> 6 & 0x3F)); bytes[3] = char(0x80 | (c & 0x3F)); k = 4;
        }
        // Stops before a character that does not fit whole, so a short buffer never ends in half a
        // sequence. The 1 taken off is the place of the terminator.
        if (n + k > capacity - 1) break;
        std::memcpy(out + n, bytes, size_t(k));
        n += k;
    }
    out[n] = 0;
    return n;
}

// The reverse of WideToNarrowText, with the same rules for length, null text, capacity and
// terminator; capacity and result count UTF-16 units. Malformed bytes become U+FFFD and decoding
// goes on after them.
int NarrowToWideText(const char* text, int length, wchar_t* out, int capacity) {
    if (capacity <= 0) return 0;
    int n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    // Says whether a byte exists at this position. The decoder asks for the positions in ascending
    // order and stops at the first refusal, so it never looks past the terminator or the given
    // length.
    auto more = [&](int at) { return s && (length < 0 ? s[at] != 0 : at < length); };
    while (more(i)) {
        uint32_t c = s[i];
        // Sequence length from the lead byte. 0 marks bytes that cannot start a character:
        // continuation bytes 80 to BF, C0 and C1 (which could only start overlong forms), and F5
        // upwards.
        int k = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        if (k == 0) {
            c = 0xFFFD;
            k = 1;
        } else if (k > 1) {
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four.
            uint32_t value = c & (0x7F >> k);
            for (int j = 1; j < k; ++j) {
                if (!more(i + j) || (s[i + j] & 0xC0) != 0x80) {
                    value = 0xFFFD;
                    // Skips just the bytes that did belong together, so the byte that broke the
                    // sequence is decoded afresh. E2 82 41 gives one U+FFFD and then the letter A.
                    k = j;
                    break;
                }
                value = value << 6 | (s[i + j] & 0x3F);
            }
            c = value;
        }
        i += k;
        int units = c >= 0x10000 ? 2 : 1;
        // A surrogate pair is written whole or not at all.
        if (n + units > capacity - 1) break;
        if (units == 2) {
            // Example: 0x1D11E less 0x10000 is 0xD11E; its upper bits 0x34 give D834 and its low
            // ten bits 0x11E give DD1E.
            out[n++] = wchar_t(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = wchar_t(c);
        }
    }
    out[n] = 0;
    return n;
}

namespace {

// Binds the table on first use and then reports the choice made by the probe in BindWindowsApi.
// The wrappers ask this before they touch a slot, since the slots are null until binding has run.
bool Wide() {
    EnsureWindowsApi();
    return WinApi.useWideApi != 0;
}

// One input text of the narrow path: a 512-byte stack buffer, or a heap
// buffer of (length × 6 + 16) bytes when that does not fit. Resource
// numbers and class atoms (pointers below 0x10000) pass unchanged.
class NarrowArg {
public:
    // A null text leaves the pointer null with ok() still true, so optional arguments reach
    // Windows as null. A length of 0 or more gives the number of UTF-16 units, and the text then
    // needs no terminator.
    explicit NarrowArg(const wchar_t* text, int length = -1) {
        if (!text) return;
        if (IS_INTRESOURCE(text)) {
            p_ = reinterpret_cast<const char*>(text);
            return;
        }
        size_t n = length >= 0 ? size_t(length) : std::wcslen(text);
        // One UTF-16 unit becomes at most 3 UTF-8 bytes, so the conversion is never cut. Up to 82
        // units stay on the stack (82 × 6 + 16 = 508); 83 need 514 bytes and go to the heap.
        size_t bytes = n * 6 + 16;
        char* buffer = stack_;
        if (bytes > sizeof stack_) {
            heap_ = static_cast<char*>(std::malloc(bytes));
            if (!heap_) {
                // get() is null here just as for a null text, so ok() is what tells the two apart.
                // Callers must test it before they pass the pointer on, because null has a meaning
                // of its own for many Windows functions.
                ok_ = false;
                return;
            }
            buffer = heap_;
        }
        size_ = WideToNarrowText(text, length, buffer, int(bytes));
        p_ = buffer;
    }
    ~NarrowArg() { std::free(heap_); }
    // A copy would free the same heap buffer twice, or point into the stack buffer of another
    // object.
    NarrowArg(const NarrowArg&) = delete;
    NarrowArg& operator=(const NarrowArg&) = delete;
    bool ok() const { return ok_; }
    const char* get() const { return p_; }
    int size() const { return size_; }
    bool usedHeap() const { return heap_ != nullptr; }
private:
    char stack_[512];
    char* heap_ = nullptr;
    const char* p_ = nullptr;
    // Bytes without the terminator; stays 0 for a null text and for a resource number or atom.
    int size_ = 0;
    bool ok_ = true;
};

// An output buffer of the narrow path, converted back by the caller.
class NarrowOut {
public:
    // The size includes the terminator. The pointer stays null only when the heap allocation
    // fails, which ok() reports.
    explicit NarrowOut(size_t bytes) : bytes_(bytes) {
        if (bytes <= sizeof stack_) p_ = stack_;
        else p_ = heap_ = static_cast<char*>(std::malloc(bytes));
        // A Windows call that succeeds without writing text then reads as an empty string.
        if (p_) p_[0] = 0;
    }
    ~NarrowOut() { std::free(heap_); }
    NarrowOut(const NarrowOut&) = delete;
    NarrowOut& operator=(const NarrowOut&) = delete;
    bool ok() const { return p_ != nullptr; }
    char* get() { return p_; }
    DWORD bytes() const { return DWORD(bytes_); }
private:
    char stack_[512];
    char* heap_ = nullptr;
    char* p_ = nullptr;
    size_t bytes_;
};

// The capacity comes from the array type, so it cannot disagree with the destination. A plain
// pointer does not compile here.
template <size_t N> void Widen(const char* text, wchar_t (&out)[N]) { NarrowToWideText(text, -1, out, int(N)); }
template <size_t N> void Narrow(const wchar_t* text, char (&out)[N]) { WideToNarrowText(text, -1, out, int(N)); }

// Copied field by field because the names have another character width, which gives the two
// records different sizes and offsets. The narrow names are UTF-8 and are widened into the fixed
// arrays.
void CopyFindData(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
    w->dwFileAttributes = a.dwFileAttributes;
    w->ftCreationTime = a.ftCreationTime;
    w->ftLastAccessTime = a.ftLastAccessTime;
    w->ftLastWriteTime = a.ftLastWriteTime;
    w->nFileSizeHigh = a.nFileSizeHigh;
    w->nFileSizeLow = a.nFileSizeLow;
    w->dwReserved0 = a.dwReserved0;
    w->dwReserved1 = a.dwReserved1;
    Widen(a.cFileName, w->cFileName);
    Widen(a.cAlternateFileName, w->cAlternateFileName);
}

// Fills in the display settings; fields that are not listed, dmSize among them, keep what the
// caller put there.
void CopyDevMode(const DEVMODEA& a, DEVMODEW* w) {
    // The narrow record declares the device name as bytes, hence the cast to char.
    Widen(reinterpret_cast<const char*>(a.dmDeviceName), w->dmDeviceName);
    w->dmSpecVersion = a.dmSpecVersion;
    w->dmDriverVersion = a.dmDriverVersion;
    w->dmFields = a.dmFields;
    w->dmPosition = a.dmPosition;
    w->dmDisplayOrientation = a.dmDisplayOrientation;
    w->dmDisplayFixedOutput = a.dmDisplayFixedOutput;
    w->dmBitsPerPel = a.dmBitsPerPel;
    w->dmPelsWidth = a.dmPelsWidth;
    w->dmPelsHeight = a.dmPelsHeight;
    w->dmDisplayFlags = a.dmDisplayFlags;
    w->dmDisplayFrequency = a.dmDisplayFrequency;
}

// The opposite direction starts from a cleared record, so fields that are not listed are zero.
// That includes dmDriverExtra, which tells the reader that no private driver data follows the
// record.
void CopyDevMode(const DEVMODEW& w, DEVMODEA* a) {
    *a = DEVMODEA{};
    a->dmSize = sizeof *a;
    // The cast to an array reference keeps the length for Narrow. A name that needs more than
    // CCHDEVICENAME - 1 bytes is cut at a character boundary.
    Narrow(w.dmDeviceName, reinterpret_cast<char(&)[CCHDEVICENAME]>(a->dmDeviceName));
    a->dmSpecVersion = w.dmSpecVersion;
    a->dmDriverVersion = w.dmDriverVersion;
    a->dmFields = w.dmFields;
    a->dmPosition = w.dmPosition;
    a->dmDisplayOrientation = w.dmDisplayOrientation;
    a->dmDisplayFixedOutput = w.dmDisplayFixedOutput;
    a->dmBitsPerPel = w.dmBitsPerPel;
    a->dmPelsWidth = w.dmPelsWidth;
    a->dmPelsHeight = w.dmPelsHeight;
    a->dmDisplayFlags = w.dmDisplayFlags;
    a->dmDisplayFrequency = w.dmDisplayFrequency;
}

// Pass extended as false when the caller's record is the plain OSVERSIONINFOW: it ends after
// szCSDVersion, and the service pack and suite fields would be written beyond it. The caller's
// size field is left alone.
void CopyVersion(const OSVERSIONINFOEXA& a, OSVERSIONINFOEXW* w, bool extended) {
    w->dwMajorVersion = a.dwMajorVersion;
    w->dwMinorVersion = a.dwMinorVersion;
    w->dwBuildNumber = a.dwBuildNumber;
    w->dwPlatformId = a.dwPlatformId;
    Widen(a.szCSDVersion, w->szCSDVersion);
    if (extended) {
        w->wServicePackMajor = a.wServicePackMajor;
        w->wServicePackMinor = a.wServicePackMinor;
        w->wSuiteMask = a.wSuiteMask;
        w->wProductType = a.wProductType;
        w->wReserved = a.wReserved;
    }
}

} // namespace

HMODULE WinGetModuleHandle(const wchar_t* name) {
    if (Wide()) return WinApi.GetModuleHandleW(name);
    NarrowArg a(name);
    // Null asks Windows for the module of the running program, so a failed conversion must end
    // here instead of passing null on.
    return a.ok() ? WinApi.GetModuleHandleA(a.get()) : nullptr;
}

// The record is rebuilt for the narrow function with its own size; the two masks refer to fields
// and not to text, so they fit both forms.
BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
    if (Wide()) return WinApi.VerifyVersionInfoW(info, typeMask, conditionMask);
    OSVERSIONINFOEXA a = {};
    a.dwOSVersionInfoSize = sizeof a;
    a.dwMajorVersion = info->dwMajorVersion;
    a.dwMinorVersion = info->dwMinorVersion;
    a.dwBuildNumber = info->dwBuildNumber;
    a.dwPlatformId = info->dwPlatformId;
    Narrow(info->szCSDVersion, a.szCSDVersion);
    a.wServicePackMajor = info->wServicePackMajor;
    a.wServicePackMinor = info->wServicePackMinor;
    a.wSuiteMask = info->wSuiteMask;
    a.wProductType = info->wProductType;
    return WinApi.VerifyVersionInfoA(&a, typeMask, conditionMask);
}

BOOL WinGetVersionEx(OSVERSIONINFOW* info) {
    if (Wide()) return WinApi.GetVersionExW(info);
    // The caller's size field selects the form: 276 bytes is the plain wide record, 284 the
    // extended one. dwOSVersionInfoSize must therefore be set before the call on either path.
    bool extended = info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW);
    OSVERSIONINFOEXA a = {};
    a.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);   // 148 bytes plain
    if (!WinApi.GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a))) return FALSE;
    // The cast is sound for a plain record too, because both forms start with the same fields and
    // extended then stops the copy at their end.
    CopyVersion(a, reinterpret_cast<OSVERSIONINFOEXW*>(info), extended);
    return TRUE;
}

int WinStringLength(const wchar_t* text) {
    if (Wide()) return WinApi.lstrlenW(text);
    return text ? int(std::wcslen(text)) : 0;
}

// Null counts as empty on the narrow path. There the order is by code unit, so "Z" comes before
// "a", while lstrcmpW sorts by the user's locale; do not rely on both paths giving the same sort
// order. Results are brought to -1, 0 or 1.
int WinCompareString(const wchar_t* a, const wchar_t* b) {
    if (Wide()) return WinApi.lstrcmpW(a, b);
    const wchar_t* x = a ? a : L"";
    const wchar_t* y = b ? b : L"";
    int c = std::wcscmp(x, y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// There is no bound: the destination must have room for the whole source and its terminator.
wchar_t* WinCopyString(wchar_t* destination, const wchar_t* source) {
    if (Wide()) return WinApi.lstrcpyW(destination, source);
    if (!destination || !source) return nullptr;
    return std::wcscpy(destination, source);
}

wchar_t* WinCopyStringBounded(wchar_t* destination, const wchar_t* source) {
    constexpr int kBound = 128;   // characters, terminator included
    if (Wide()) return WinApi.lstrcpynW(destination, source, kBound);
    if (!destination || !source) return nullptr;
    int i = 0;
    // Example: of a 200-character source 127 characters are copied and destination[127] becomes
    // the terminator. The destination needs room for 128 characters whatever the source length is
    // expected to be.
    for (; i < kBound - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

// The buffer must hold 1,536 characters, the size announced to the wide function.
DWORD WinGetTempPath(wchar_t* buffer) {
    constexpr DWORD kChars = 1536;
    if (Wide()) return WinApi.GetTempPathW(kChars, buffer);
    char a[261];
    DWORD n = WinApi.GetTempPathA(sizeof a, a);
    // A result of 0 is a failure, and one at or above the buffer size is the size needed; neither
    // leaves a usable path, so the caller gets an empty string.
    if (n == 0 || n >= sizeof a) a[0] = 0;
    NarrowToWideText(a, -1, buffer, int(kChars / 2));   // at most 1,536 bytes
    return n;
}

// With the number 0 Windows picks a free name and creates the empty file, so the caller has a file
// to delete later. The output needs room for MAX_PATH characters.
UINT WinGetTempFileName(const wchar_t* folder, wchar_t* output) {
    if (Wide()) return WinApi.GetTempFileNameW(folder, L"tmp", 0, output);
    NarrowArg a(folder), prefix(L"tmp");
    if (!a.ok() || !prefix.ok()) return 0;
    // Three bytes for each UTF-16 unit of a longest path.
    char name[MAX_PATH * 3];
    UINT result = WinApi.GetTempFileNameA(a.get(), prefix.get(), 0, name);
    // After a failure the local name was possibly never written, so an empty string is converted
    // in its place.
    NarrowToWideText(result ? name : "", -1, output, MAX_PATH);
    return result;
}

HANDLE WinCreateFile(const wchar_t* name, DWORD access, DWORD shareMode, DWORD creationDisposition) {
    if (Wide())
        return WinApi.CreateFileW(name, access, shareMode, nullptr, creationDisposition, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    NarrowArg a(name);
    // The same value that CreateFile itself gives on failure, so callers need one test; a null
    // test would miss both.
    if (!a.ok()) return INVALID_HANDLE_VALUE;
    return WinApi.CreateFileA(a.get(), access, shareMode, nullptr, creationDisposition, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
}

BOOL WinDeleteFile(const wchar_t* name) {
    if (Wide()) return WinApi.DeleteFileW(name);
    NarrowArg a(name);
    return a.ok() ? WinApi.DeleteFileA(a.get()) : FALSE;
}

// On failure the result is INVALID_HANDLE_VALUE and the narrow path leaves data unchanged. A valid
// handle goes on to WinFindNextFile and has to be closed with FindClose.
HANDLE WinFindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    if (Wide()) return WinApi.FindFirstFileW(pattern, data);
    NarrowArg a(pattern);
    if (!a.ok()) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found = {};
    HANDLE find = WinApi.FindFirstFileA(a.get(), &found);
    if (find != INVALID_HANDLE_VALUE) CopyFindData(found, data);
    return find;
}

// FALSE also marks the end of the listing, not just an error; the narrow path then leaves data as
// it was.
BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    if (Wide()) return WinApi.FindNextFileW(find, data);
    WIN32_FIND_DATAA found = {};
    if (!WinApi.FindNextFileA(find, &found)) return FALSE;
    CopyFindData(found, data);
    return TRUE;
}

BOOL WinSetCurrentDirectory(const wchar_t* path) {
    if (Wide()) return WinApi.SetCurrentDirectoryW(path);
    NarrowArg a(path);
    return a.ok() ? WinApi.SetCurrentDirectoryA(a.get()) : FALSE;
}

DWORD WinGetCurrentDirectory(DWORD size, wchar_t* buffer) {
    if (Wide()) return WinApi.GetCurrentDirectoryW(size, buffer);
    char a[1024];
    DWORD n = WinApi.GetCurrentDirectoryA(sizeof a, a);
    if (n == 0 || n >= sizeof a) a[0] = 0;   // too long for the local buffer
    // Null or size 0 skips the text. Otherwise the caller's buffer ends up terminated even after a
    // failure, since the local buffer was cleared to an empty string above.
    if (buffer && size > 0) NarrowToWideText(a, -1, buffer, int(size));
    return n * 2;
}

void WinOutputDebugString(const wchar_t* text) {
    if (Wide()) return WinApi.OutputDebugStringW(text);
    NarrowArg a(text);
    if (a.ok()) WinApi.OutputDebugStringA(a.get());
}

// The class name may be an atom, which goes through unchanged, and a null title stays null.
HWND WinCreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (Wide())
        return WinApi.CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu, instance,
                                      param);
    NarrowArg c(className), t(title);
    if (!c.ok() || !t.ok()) return nullptr;
    return WinApi.CreateWindowExA(exStyle, c.get(), t.get(), style, x, y, width, height, parent, menu, instance,
                                  param);
}

HWND WinFindWindow(const wchar_t* className, const wchar_t* title) {
    if (Wide()) return WinApi.FindWindowW(className, title);
    NarrowArg c(className), t(title);
    // FindWindow takes null as "any class" or "any title". Passing on a failed conversion would
    // therefore match an unrelated window.
    if (!c.ok() || !t.ok()) return nullptr;
    return WinApi.FindWindowA(c.get(), t.get());
}

// The form matters when the value is a window procedure: Windows then treats the window as wide or
// narrow according to the function that set it. This is why the choice follows the same flag as
// the class registration.
LONG WinSetWindowLong(HWND window, int index, LONG value) {
    return Wide() ? WinApi.SetWindowLongW(window, index, value) : WinApi.SetWindowLongA(window, index, value);
}

LONG WinGetWindowLong(HWND window, int index) {
    return Wide() ? WinApi.GetWindowLongW(window, index) : WinApi.GetWindowLongA(window, index);
}

BOOL WinSetWindowText(HWND window, const wchar_t* text) {
    if (Wide()) return WinApi.SetWindowTextW(window, text);
    NarrowArg a(text);
    return a.ok() ? WinApi.SetWindowTextA(window, a.get()) : FALSE;
}

// The null device name makes index count the display adapters, from 0 until the call returns
// FALSE. The wide path needs device->cb set by the caller; the narrow path sets the size of its
// own record and leaves the caller's alone.
BOOL WinEnumDisplayDevices(DWORD index, DISPLAY_DEVICEW* device) {
    if (Wide()) return WinApi.EnumDisplayDevicesW(nullptr, index, device, 0);
    DISPLAY_DEVICEA a = {};
    a.cb = sizeof a;   // 424 bytes
    if (!WinApi.EnumDisplayDevicesA(nullptr, index, &a, 0)) return FALSE;
    Widen(a.DeviceName, device->DeviceName);
    Widen(a.DeviceString, device->DeviceString);
    device->StateFlags = a.StateFlags;
    Widen(a.DeviceID, device->DeviceID);
    Widen(a.DeviceKey, device->DeviceKey);
    return TRUE;
}

// The form decides whether character messages carry UTF-16 units or narrow bytes. Fetching,
// translating and dispatching take the same flag, so a message keeps one format through the loop.
BOOL WinPeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    return Wide() ? WinApi.PeekMessageW(msg, window, first, last, remove)
                  : WinApi.PeekMessageA(msg, window, first, last, remove);
}

// The parameters are passed on unconverted: a message that carries a text pointer must carry it in
// the format that useWideApi selects.
LRESULT WinSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return Wide() ? WinApi.SendMessageW(window, message, wparam, lparam)
                  : WinApi.SendMessageA(window, message, wparam, lparam);
}

BOOL WinPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return Wide() ? WinApi.PostMessageW(window, message, wparam, lparam)
                  : WinApi.PostMessageA(window, message, wparam, lparam);
}

// Must stay in step with the form in which the class was registered, because the default handling
// of text messages reads their pointers in that format.
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return Wide() ? WinApi.DefWindowProcW(window, message, wparam, lparam)
                  : WinApi.DefWindowProcA(window, message, wparam, lparam);
}

int WinTranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
    return Wide() ? WinApi.TranslateAcceleratorW(window, table, msg)
                  : WinApi.TranslateAcceleratorA(window, table, msg);
}

LRESULT WinDispatchMessage(const MSG* msg) {
    return Wide() ? WinApi.DispatchMessageW(msg) : WinApi.DispatchMessageA(msg);
}

// Windows of a class registered through the narrow function receive narrow text messages, so the
// procedure has to allow for both forms. Returns the class atom, or 0 on failure.
ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass) {
    if (Wide()) return WinApi.RegisterClassExW(windowClass);
    NarrowArg menu(windowClass->lpszMenuName), name(windowClass->lpszClassName);
    if (!menu.ok() || !name.ok()) return 0;
    WNDCLASSEXA a = {};
    a.cbSize = sizeof a;
    a.style = windowClass->style;
    a.lpfnWndProc = windowClass->lpfnWndProc;
    a.cbClsExtra = windowClass->cbClsExtra;
    a.cbWndExtra = windowClass->cbWndExtra;
    a.hInstance = windowClass->hInstance;
    a.hIcon = windowClass->hIcon;
    a.hCursor = windowClass->hCursor;
    a.hbrBackground = windowClass->hbrBackground;
    // These pointers borrow the buffers of the two conversions above, which live until this
    // function returns. A menu given as a resource number comes through unchanged.
    a.lpszMenuName = menu.get();
    a.lpszClassName = name.get();
    a.hIconSm = windowClass->hIconSm;
    return WinApi.RegisterClassExA(&a);
}

BOOL WinUnregisterClass(const wchar_t* className, HINSTANCE instance) {
    if (Wide()) return WinApi.UnregisterClassW(className, instance);
    NarrowArg a(className);
    return a.ok() ? WinApi.UnregisterClassA(a.get(), instance) : FALSE;
}

DWORD WinSetClassLong(HWND window, int index, LONG value) {
    return Wide() ? WinApi.SetClassLongW(window, index, value) : WinApi.SetClassLongA(window, index, value);
}

int WinMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    if (Wide()) return WinApi.MessageBoxW(owner, text, caption, type);
    NarrowArg t(text), c(caption);
    // MessageBox returns 0 on failure too, and no button has that number.
    if (!t.ok() || !c.ok()) return 0;
    return WinApi.MessageBoxA(owner, t.get(), c.get(), type);
}

// Predefined cursors are resource numbers with a null instance; they bypass the conversion.
HCURSOR WinLoadCursor(HINSTANCE instance, const wchar_t* name) {
    if (Wide()) return WinApi.LoadCursorW(instance, name);
    NarrowArg a(name);
    return a.ok() ? WinApi.LoadCursorA(instance, a.get()) : nullptr;
}

HICON WinLoadIcon(HINSTANCE instance, const wchar_t* name) {
    if (Wide()) return WinApi.LoadIconW(instance, name);
    NarrowArg a(name);
    return a.ok() ? WinApi.LoadIconA(instance, a.get()) : nullptr;
}

// Works on a narrow copy of the record and swaps in a local text buffer, then restores the
// caller's own pointer. The caller sets the mask, and cch as the capacity in characters.
BOOL WinGetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    if (Wide()) return WinApi.GetMenuItemInfoW(menu, item, byPosition, info);
    MENUITEMINFOA a = {};
    std::memcpy(&a, info, sizeof a);   // same layout; only the text differs
    a.cbSize = sizeof a;
    bool wantsText = info->dwTypeData && info->cch > 0;
    // Three bytes per wanted character and a terminator: a cch of 32 gives 97 bytes. Without a
    // text request a single byte is set aside and not used.
    NarrowOut text(wantsText ? size_t(info->cch) * 3 + 1 : 1);
    if (!text.ok()) return FALSE;
    if (wantsText) {
        a.dwTypeData = text.get();
        a.cch = text.bytes();
    }
    if (!WinApi.GetMenuItemInfoA(menu, item, byPosition, &a)) return FALSE;
    // Saved before the copy back, which overwrites both fields with the address and size of the
    // local buffer. Without this the caller would keep a pointer to memory that is gone after the
    // return.
    wchar_t* typeData = info->dwTypeData;
    UINT chars = info->cch;
    std::memcpy(info, &a, sizeof a);
    info->cbSize = sizeof *info;
    info->dwTypeData = typeData;
    // Reports the characters written, without the terminator, when text was asked for, and
    // otherwise the value that Windows returned.
    info->cch = wantsText ? UINT(NarrowToWideText(text.get(), -1, typeData, int(chars))) : a.cch;
    return TRUE;
}

// The data block is passed on as it is, so an action that exchanges text or a LOGFONT uses the
// format of the selected function.
BOOL WinSystemParametersInfo(UINT action, UINT param, void* data, UINT winIni) {
    return Wide() ? WinApi.SystemParametersInfoW(action, param, data, winIni)
                  : WinApi.SystemParametersInfoA(action, param, data, winIni);
}

BOOL WinEnumDisplaySettings(const wchar_t* device, DWORD mode, DEVMODEW* devMode) {
    if (Wide()) return WinApi.EnumDisplaySettingsW(device, mode, devMode);
    NarrowArg name(device);
    if (!name.ok()) return FALSE;
    DEVMODEA a = {};
    // Windows reads dmSize to learn which version of the record it may fill, so it has to be set
    // before the call.
    a.dmSize = sizeof a;
    if (!WinApi.EnumDisplaySettingsA(name.get(), mode, &a)) return FALSE;
    CopyDevMode(a, devMode);
    return TRUE;
}

BOOL WinIsDialogMessage(HWND dialog, MSG* msg) {
    return Wide() ? WinApi.IsDialogMessageW(dialog, msg) : WinApi.IsDialogMessageA(dialog, msg);
}

BOOL WinGetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    if (Wide()) return WinApi.GetMonitorInfoW(monitor, info);
    // The plain 40-byte record holds no text, so the narrow function can fill it directly. Only
    // the 104-byte extended record, with its device name, needs the conversion below; cbSize must
    // be set by the caller.
    if (info->cbSize < sizeof(MONITORINFOEXW)) return WinApi.GetMonitorInfoA(monitor, info);
    MONITORINFOEXA a = {};
    a.cbSize = sizeof a;
    if (!WinApi.GetMonitorInfoA(monitor, &a)) return FALSE;
    auto* w = reinterpret_cast<MONITORINFOEXW*>(info);
    w->rcMonitor = a.rcMonitor;
    w->rcWork = a.rcWork;
    w->dwFlags = a.dwFlags;
    Widen(a.szDevice, w->szDevice);
    return TRUE;
}

// Works in place on exactly length characters and neither needs nor writes a terminator.
DWORD WinCharLowerBuff(wchar_t* text, DWORD length) {
    if (Wide()) return WinApi.CharLowerBuffW(text, length);
    for (DWORD i = 0; text && i < length; ++i) text[i] = wchar_t(std::towlower(text[i]));
    return length;
}

int WinEnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM param, DWORD flags) {
    // The callback has the wide signature and cannot serve the narrow function. On such a system
    // nothing is enumerated and -1 is returned.
    if (!Wide()) return -1;
    return WinApi.EnumFontFamiliesExW(dc, font, callback, param, flags);
}

HFONT WinCreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                    DWORD quality, DWORD pitchAndFamily, const wchar_t* face) {
    if (Wide())
        return WinApi.CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                  charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
    NarrowArg a(face);
    // A null face name lets GDI pick a font by the other attributes, so a failed conversion
    // returns no font instead of an arbitrary one.
    if (!a.ok()) return nullptr;
    return WinApi.CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                              outPrecision, clipPrecision, quality, pitchAndFamily, a.get());
}

BOOL WinGetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
    if (Wide()) return WinApi.GetTextMetricsW(dc, metrics);
    TEXTMETRICA a = {};
    if (!WinApi.GetTextMetricsA(dc, &a)) return FALSE;
    metrics->tmHeight = a.tmHeight;
    metrics->tmAscent = a.tmAscent;
    metrics->tmDescent = a.tmDescent;
    metrics->tmInternalLeading = a.tmInternalLeading;
    metrics->tmExternalLeading = a.tmExternalLeading;
    metrics->tmAveCharWidth = a.tmAveCharWidth;
    metrics->tmMaxCharWidth = a.tmMaxCharWidth;
    metrics->tmWeight = a.tmWeight;
    metrics->tmOverhang = a.tmOverhang;
    metrics->tmDigitizedAspectX = a.tmDigitizedAspectX;
    metrics->tmDigitizedAspectY = a.tmDigitizedAspectY;
    // These four are single bytes in the narrow record, so on this path they never exceed 255.
    metrics->tmFirstChar = uint8_t(a.tmFirstChar);
    metrics->tmLastChar = uint8_t(a.tmLastChar);
    metrics->tmDefaultChar = uint8_t(a.tmDefaultChar);
    metrics->tmBreakChar = uint8_t(a.tmBreakChar);
    metrics->tmItalic = a.tmItalic;
    metrics->tmUnderlined = a.tmUnderlined;
    metrics->tmStruckOut = a.tmStruckOut;
    metrics->tmPitchAndFamily = a.tmPitchAndFamily;
    metrics->tmCharSet = a.tmCharSet;
    return TRUE;
}

BOOL WinGetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size) {
    if (Wide()) return WinApi.GetTextExtentPoint32W(dc, text, count, size);
    // A negative count becomes 0, because NarrowArg would take it as a zero-terminated text.
    NarrowArg a(text, count < 0 ? 0 : count);
    if (!a.ok()) return FALSE;
    // The narrow function counts bytes, so the converted size replaces count: one "é" is count 1
    // but 2 bytes.
    return WinApi.GetTextExtentPoint32A(dc, a.get(), a.size(), size);
}

DWORD WinGetCharacterPlacement(HDC dc, const wchar_t* text, int count, GCP_RESULTSW* results) {
    // No narrow counterpart is tried: 0 is the function's failure value, and results stays as the
    // caller left it.
    if (!Wide()) return 0;
    return WinApi.GetCharacterPlacementW(dc, text, count, 0, results, GCP_GLYPHSHAPE);
}

DWORD WinGetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                         const MAT2* matrix) {
    if (Wide()) return WinApi.GetGlyphOutlineW(dc, character, format, metrics, size, buffer, matrix);
    // The narrow character: its bytes, lead byte highest.
    wchar_t wide[3] = {wchar_t(character), 0, 0};
    // A code above 0xFFFF does not fit one unit and is split into a surrogate pair, so that the
    // converter sees one whole character. The third element stays zero as the terminator.
    if (character >= 0x10000) {
        wide[0] = wchar_t(0xD800 + ((character - 0x10000) >> 10));
        wide[1] = wchar_t(0xDC00 + ((character - 0x10000) & 0x3FF));
    }
    char bytes[8];
    int n = WideToNarrowText(wide, -1, bytes, sizeof bytes);
    UINT narrow = 0;
    // Example: U+20AC has the bytes E2 82 AC and becomes 0xE282AC; an ASCII character keeps its
    // own value.
    for (int i = 0; i < n; ++i) narrow = narrow << 8 | uint8_t(bytes[i]);
    return WinApi.GetGlyphOutlineA(dc, narrow, format, metrics, size, buffer, matrix);
}

BOOL WinTextOut(HDC dc, int x, int y, const wchar_t* text, int count) {
    if (Wide()) return WinApi.TextOutW(dc, x, y, text, count);
    NarrowArg a(text, count < 0 ? 0 : count);
    if (!a.ok()) return FALSE;
    // As in WinGetTextExtentPoint32, the byte count goes with the converted text, so measuring and
    // drawing cover the same characters.
    return WinApi.TextOutA(dc, x, y, a.get(), a.size());
}

HDC WinCreateDC(const wchar_t* driver, const wchar_t* device, const wchar_t* port, const DEVMODEW* devMode) {
    if (Wide()) return WinApi.CreateDCW(driver, device, port, devMode);
    NarrowArg d(driver), v(device), p(port);
    if (!d.ok() || !v.ok() || !p.ok()) return nullptr;
    // Left unset when the caller gives no mode; the call below then passes null and does not read
    // it.
    DEVMODEA a;
    if (devMode) CopyDevMode(*devMode, &a);
    return WinApi.CreateDCA(d.get(), v.get(), p.get(), devMode ? &a : nullptr);
}

LONG WinRegOpenKey(HKEY key, const wchar_t* subKey, HKEY* result) {
    if (Wide()) return WinApi.RegOpenKeyW(key, subKey, result);
    NarrowArg a(subKey);
    // A null subkey refers to the key itself, so a failed conversion returns an error code and
    // does not open the wrong key.
    return a.ok() ? WinApi.RegOpenKeyA(key, a.get(), result) : ERROR_NOT_ENOUGH_MEMORY;
}

// Callers count index up from 0 until the result is no longer ERROR_SUCCESS. On failure the narrow
// path leaves name unchanged.
LONG WinRegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD nameChars) {
    if (Wide()) return WinApi.RegEnumKeyW(key, index, name, nameChars);
    // Room for three bytes per character: 256 characters give a buffer of 769 bytes.
    NarrowOut out(size_t(nameChars) * 3 + 1);
    if (!out.ok()) return ERROR_NOT_ENOUGH_MEMORY;
    LONG result = WinApi.RegEnumKeyA(key, index, out.get(), out.bytes());
    if (result == ERROR_SUCCESS && name) NarrowToWideText(out.get(), -1, name, int(nameChars));
    return result;
}

LONG WinRegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result) {
    if (Wide()) return WinApi.RegOpenKeyExW(key, subKey, options, access, result);
    NarrowArg a(subKey);
    return a.ok() ? WinApi.RegOpenKeyExA(key, a.get(), options, access, result) : ERROR_NOT_ENOUGH_MEMORY;
}

// The narrow path asks for the type first. REG_SZ and REG_EXPAND_SZ values are read whole,
// measured and widened, so that dataBytes means bytes of UTF-16 as on the wide path; other types
// and errors go through a direct call with the caller's own buffer.
LONG WinRegQueryValueEx(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                        DWORD* dataBytes) {
    if (Wide()) return WinApi.RegQueryValueExW(key, name, reserved, type, data, dataBytes);
    NarrowArg a(name);
    if (!a.ok()) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD kind = 0;
    LONG result = WinApi.RegQueryValueExA(key, a.get(), reserved, &kind, nullptr, nullptr);
    if (type) *type = kind;
    if (result != ERROR_SUCCESS || (kind != REG_SZ && kind != REG_EXPAND_SZ))
        return WinApi.RegQueryValueExA(key, a.get(), reserved, type, data, dataBytes);
    // A text value comes back in the wide format.
    DWORD bytes = 0;
    result = WinApi.RegQueryValueExA(key, a.get(), reserved, nullptr, nullptr, &bytes);
    if (result != ERROR_SUCCESS) return result;
    // Registry text may be stored without its terminator; the extra byte leaves room to add one.
    NarrowOut text(size_t(bytes) + 1);
    if (!text.ok()) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD got = text.bytes();
    // If the value has grown since its size was asked, this returns ERROR_MORE_DATA and the caller
    // can try again.
    result = WinApi.RegQueryValueExA(key, a.get(), reserved, nullptr, reinterpret_cast<BYTE*>(text.get()), &got);
    if (result != ERROR_SUCCESS) return result;
    text.get()[got < text.bytes() ? got : text.bytes() - 1] = 0;
    int chars = 0;
    // Counts the UTF-16 units the text will take: nothing for a continuation byte, 2 for the lead
    // of a four-byte sequence, 1 for other bytes. 61 C3 A9 F0 9F 98 80 gives 1 + 1 + 2 = 4, so
    // need is (4 + 1) × 2 = 10 bytes.
    for (const unsigned char* s = reinterpret_cast<unsigned char*>(text.get()); *s; ++s)
        chars += (*s & 0xC0) != 0x80 ? ((*s & 0xF8) == 0xF0 ? 2 : 1) : 0;
    DWORD need = DWORD(chars + 1) * sizeof(wchar_t);
    // Without a size pointer the buffer's capacity is unknown, so nothing is written; success then
    // says that the value exists and type holds its kind.
    if (!dataBytes) return ERROR_SUCCESS;
    if (!data) {
        *dataBytes = need;
        return ERROR_SUCCESS;
    }
    // A short buffer is left untouched and the size needed is reported, so the caller can enlarge
    // it and call again.
    if (*dataBytes < need) {
        *dataBytes = need;
        return ERROR_MORE_DATA;
    }
    NarrowToWideText(text.get(), -1, reinterpret_cast<wchar_t*>(data), int(*dataBytes / sizeof(wchar_t)));
    *dataBytes = need;
    return ERROR_SUCCESS;
}

// Index 0xFFFFFFFF asks for the number of files, and a null file for the length of a name. The
// narrow path gives that length in bytes, which for UTF-8 is never less than the number of UTF-16
// units.
UINT WinDragQueryFile(HDROP drop, UINT index, wchar_t* file, UINT fileChars) {
    if (Wide()) return WinApi.DragQueryFileW(drop, index, file, fileChars);
    if (index == 0xFFFFFFFF || !file || fileChars == 0) return WinApi.DragQueryFileA(drop, index, nullptr, 0);
    NarrowOut out(size_t(fileChars) * 3 + 1);
    if (!out.ok()) return 0;
    if (!WinApi.DragQueryFileA(drop, index, out.get(), out.bytes())) return 0;
    // Returns the characters written without the terminator; a name that does not fit is cut to
    // fileChars - 1.
    return UINT(NarrowToWideText(out.get(), -1, file, int(fileChars)));
}

namespace {
// A creation asked for by a loading thread, run on the main thread; the
// identifiers travel by value.
struct CoCreateRequest {
    CLSID classId;
    IID interfaceId;
    IUnknown* outer;
    DWORD context;
    // Points to the variable of the loading thread's caller; the main thread writes the interface
    // pointer there.
    void** result;
};

// Runs on the main thread. The HRESULT travels back as a plain int, which keeps its 32 bits, and
// WinCoCreateInstance casts it back.
int RunCoCreate(MainThreadCall* call) {
    auto* r = static_cast<CoCreateRequest*>(call->arguments[0]);
    EnsureWindowsApi();
    if (!WinApi.CoCreateInstance) return int(E_NOTIMPL);
    return int(WinApi.CoCreateInstance(r->classId, r->outer, r->context, r->interfaceId, r->result));
}
} // namespace

// A nonzero fromLoadingThread hands the creation to the main thread; otherwise it happens on the
// calling thread. Either way a missing CoCreateInstance slot gives E_NOTIMPL.
HRESULT WinCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** result,
                            int fromLoadingThread) {
    if (fromLoadingThread) {
        // COM objects belong to the main thread's apartment.
        CoCreateRequest request{classId, interfaceId, outer, context, result};
        MainThreadCall call{};
        call.function = &RunCoCreate;
        // The request and the call record are on this thread's stack, so both must stay in place
        // until RunCoCreate has finished with them. This relies on RequestMainThreadCall returning
        // only after that, with the function's result.
        call.arguments[0] = &request;
        return HRESULT(RequestMainThreadCall(&call));
    }
    EnsureWindowsApi();
    if (!WinApi.CoCreateInstance) return E_NOTIMPL;
    return WinApi.CoCreateInstance(classId, outer, context, interfaceId, result);
}

} // namespace DuZiz
