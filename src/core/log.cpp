#include "core/log.h"
#include "core/char_code.h"
#include "core/format_engine.h"
#include "core/interim_alloc.h"
#include "core/last_error.h"
#include "core/library.h"
#include "core/tracked_lock.h"
#include "core/win_api.h"
#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace DuZiz {
namespace {
constexpr int kPathBytes = 3072;
constexpr int kStackWorkChars = 1023;

struct LogState {
    int started;
    int disabled;
    int startTime;                               // ms, GetMillisecondCount
    wchar_t folder[kPathBytes / sizeof(wchar_t)];
    wchar_t fileName[512 / sizeof(wchar_t)];
    int indent;
    int midLine;                                 // the last write did not end its line
    TrackedLock lock;
    int utf8;
};
LogState g_log;
// Two threads whose first writes meet must not both create the lock and
// the file: the one that wins starts the log, the other waits for it.
volatile LONG g_logStarting = 0;

size_t TextLength(const wchar_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. `out` holds at
// least 3 bytes per unit. Returns the bytes written.
size_t Utf16ToUtf8(const wchar_t* text, size_t length, char* out) {
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | c >> 6);
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | c >> 12);
            *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | c >> 18);
            *o++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return size_t(o - reinterpret_cast<unsigned char*>(out));
}

// Opens the file, appends `bytes` at its end and closes it. A file that
// cannot be opened loses the text without a report.
void AppendBytes(const wchar_t* path, const char* bytes, size_t count) {
    HANDLE file = WinApi.CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    WinApi.SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    if (count) WinApi.WriteFile(file, bytes, DWORD(count), &written, nullptr);
    WinApi.CloseHandle(file);
}

// The shared tail of AppendLogFile and WriteLogText: `utf8` has room for
// 3 bytes per character of `text`.
void AppendTextWithScratch(const wchar_t* path, const wchar_t* text, size_t length, char* utf8) {
    AppendBytes(path, utf8, Utf16ToUtf8(text, length, utf8));
    WinApi.OutputDebugStringW(text);
}

// A text converted to UTF-16: on the stack up to 512 characters, else in
// an allocation of (length + 16) × 2 bytes.
class WideConversion {
public:
    WideConversion(unsigned codePage, const char* text) {
        EnsureWindowsApi();
        if (!text) text = "";
        const int needed = WinApi.MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
        if (needed <= 0) {
            stack_[0] = 0;
            wide_ = stack_;
            return;
        }
        const size_t chars = size_t(needed) + 16;
        if (chars <= kStackChars) {
            wide_ = stack_;
        } else {
            wide_ = heap_ = static_cast<wchar_t*>(INTERIM_ALLOC(chars * sizeof(wchar_t)));
            if (!wide_) return;
        }
        WinApi.MultiByteToWideChar(codePage, 0, text, -1, wide_, needed);
    }
    ~WideConversion() { InterimFree(heap_); }
    WideConversion(const WideConversion&) = delete;
    WideConversion& operator=(const WideConversion&) = delete;
    const wchar_t* text() const { return wide_; }   // null when out of memory
private:
    static constexpr size_t kStackChars = 512;
    wchar_t stack_[kStackChars];
    wchar_t* wide_ = nullptr;
    wchar_t* heap_ = nullptr;
};

constexpr unsigned kCodePage932 = 932;
constexpr unsigned kNarrowCodePage = CP_UTF8;

// Log lines are formatted by the library's own engine: wide text in the
// wide format, %s wide and %S narrow (UTF-8) arguments. Up to `chars` - 2
// characters, then the line feed.
int FormatLineWide(wchar_t* line, int chars, const wchar_t* format, va_list args) {
    int n = FormatStringInFormatV(1200, 1, 65001, 1200, line, chars - 1, format, args);
    if (n < 0) n = 0;   // no memory for a long format: an empty line
    // A cut between the two halves of a character drops the first half,
    // which the file would otherwise show as a replacement character.
    if (n > 0 && line[n - 1] >= 0xD800 && line[n - 1] <= 0xDBFF) --n;
    line[n] = L'\n';
    line[n + 1] = 0;
    return n + 1;
}

int FormatAndWriteLine(int errorCode, const wchar_t* format, va_list args) {
    wchar_t line[1024];
    FormatLineWide(line, 1024, format, args);
    return WriteLogText(errorCode, line);
}
} // namespace

int BuildLogFilePath(wchar_t* buffer, int bufferBytes) {
    EnsureWindowsApi();
    constexpr DWORD kFolderChars = sizeof g_log.folder / sizeof(wchar_t);
    if (!g_log.folder[0]) {
        DWORD n = WinApi.GetCurrentDirectoryW(kFolderChars, g_log.folder);
        if (n == 0 || n >= kFolderChars) g_log.folder[0] = 0;
    }
    if (!g_log.fileName[0]) std::wcscpy(g_log.fileName, L"Log.txt");
    const size_t folderLength = TextLength(g_log.folder);
    const bool needsSeparator = folderLength > 0 && g_log.folder[folderLength - 1] != L'\\' &&
                                g_log.folder[folderLength - 1] != L'/';
    const size_t total = folderLength + (needsSeparator ? 1 : 0) + TextLength(g_log.fileName) + 1;
    if (bufferBytes < 0 || total > size_t(bufferBytes) / sizeof(wchar_t)) return -1;
    std::wcscpy(buffer, g_log.folder);
    if (needsSeparator) std::wcscat(buffer, L"\\");
    std::wcscat(buffer, g_log.fileName);
    return 0;
}

int CreateLogFile(const wchar_t* path) {
    EnsureWindowsApi();
    g_log.utf8 = 1;
    WinApi.DeleteFileW(path);
    HANDLE file = WinApi.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    DWORD written = 0;
    WinApi.WriteFile(file, kByteOrderMark, 3, &written, nullptr);
    WinApi.CloseHandle(file);
    return 0;
}

int AppendLogFile(const wchar_t* path, const wchar_t* text) {
    EnsureWindowsApi();
    const size_t length = TextLength(text);
    char stack[1024];
    char* utf8 = length * 3 <= sizeof stack ? stack : static_cast<char*>(INTERIM_ALLOC(length * 3 + 8));
    if (!utf8) return -1;
    AppendTextWithScratch(path, text, length, utf8);
    if (utf8 != stack) InterimFree(utf8);
    return 0;
}

int StartLogFile() {
    if (g_log.started || g_log.disabled) return 0;
    EnsureWindowsApi();
    if (InterlockedCompareExchange(&g_logStarting, 1, 0) != 0) {
        while (g_logStarting) WinApi.Sleep(0);
        return 0;
    }
    if (g_log.started) {
        InterlockedExchange(&g_logStarting, 0);
        return 0;
    }
    wchar_t path[kPathBytes / sizeof(wchar_t)];
    const int pathOk = BuildLogFilePath(path, sizeof path);
    InitTrackedLock(&g_log.lock);
    if (pathOk == 0) CreateLogFile(path);
    g_log.indent = 0;
    g_log.midLine = 0;
    g_log.startTime = GetMillisecondCount();
    g_log.started = 1;
    InterlockedExchange(&g_logStarting, 0);
    return 0;
}

int EndLogFile() {
    if (!g_log.started) return 0;
    DeleteTrackedLock(&g_log.lock);
    g_log.started = 0;
    return 0;
}

void ResetLogFolder() { g_log.folder[0] = 0; }

void UpdateLogEnabledFromSetting(int logSetting) { g_log.disabled = logSetting == 0 ? 1 : 0; }

int WriteLogText(int errorCode, const wchar_t* text) {
    const int result = errorCode != 0 ? -1 : 0;
    if (!text) text = L"";
    if (errorCode != 0) SetLastErrorInfo(errorCode, text);
    if (g_log.disabled) return result;
    if (!g_log.started) StartLogFile();
    EnsureWindowsApi();

    // Both buffers are taken before the log lock: the tracked allocator
    // writes its dumps to the log while it holds its own lock, so taking
    // memory inside the log lock could deadlock against it.
    const int indent = g_log.indent > 0 ? g_log.indent : 0;
    const size_t length = TextLength(text);
    const size_t workChars = size_t(indent) + 2 * length + 16;
    wchar_t stackWork[kStackWorkChars + 1];
    char stackUtf8[(kStackWorkChars + 1) * 3];
    wchar_t* work = stackWork;
    char* utf8 = stackUtf8;
    void* block = nullptr;
    if (workChars > kStackWorkChars) {
        block = INTERIM_ALLOC(workChars * sizeof(wchar_t) + workChars * 3 + 8);
        if (!block) return -1;
        work = static_cast<wchar_t*>(block);
        utf8 = reinterpret_cast<char*>(work + workChars);
    }

    ENTER_TRACKED_LOCK(&g_log.lock);
    size_t w = 0;
    if (!g_log.midLine) {
        // The clock has 31 bits; the mask keeps the elapsed time right
        // across its wrap.
        const unsigned elapsed = unsigned(GetMillisecondCount() - g_log.startTime) & 0x7FFFFFFFu;
        wchar_t digits[12];
        int d = 0;
        unsigned v = elapsed;
        do digits[d++] = wchar_t(L'0' + v % 10); while ((v /= 10) != 0);
        while (d) work[w++] = digits[--d];
        work[w++] = L':';
        for (int i = 0; i < indent; ++i) work[w++] = L'\t';
    }
    // Line feeds become CR LF up to the first LF that already follows a CR;
    // from there on the text is copied unchanged.
    size_t i = 0;
    while (i < length) {
        size_t lf = i;
        while (lf < length && text[lf] != L'\n') ++lf;
        if (lf == length) break;
        if (lf != 0 && text[lf - 1] == L'\r') break;
        for (; i < lf; ++i) work[w++] = text[i];
        work[w++] = L'\r';
        work[w++] = L'\n';
        i = lf + 1;
    }
    for (; i < length; ++i) work[w++] = text[i];
    work[w] = 0;
    g_log.midLine = (w == 0 || work[w - 1] != L'\n') ? 1 : 0;

    wchar_t path[kPathBytes / sizeof(wchar_t)];
    if (BuildLogFilePath(path, sizeof path) == 0) AppendTextWithScratch(path, work, w, utf8);
    LeaveTrackedLock(&g_log.lock);
    InterimFree(block);
    return result;
}

int AddLogTextNative(const wchar_t* text) {
    WriteLogText(0, text);
    return 0;
}

// The wide format of this library is UTF-16, so no conversion is needed.
int AddLogLine(const wchar_t* text) { return WriteLogText(0, text); }

int AddLogTextCp932(const char* text) {
    WideConversion wide(kCodePage932, text);
    if (!wide.text()) return -1;
    return WriteLogText(0, wide.text());
}

int AddLogTextChar(const char* text) {
    WideConversion wide(kNarrowCodePage, text);
    if (!wide.text()) return -1;
    return WriteLogText(0, wide.text());
}

int AddLogTextCharError(const char* text) {
    AddLogTextChar(text);
    return -1;
}

int AddLogLineFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatAndWriteLine(0, format, args);
    va_end(args);
    return result;
}

int AddLogLineFormatNative(const wchar_t* format, ...) {
    wchar_t line[2048];
    va_list args;
    va_start(args, format);
    FormatLineWide(line, 2048, format, args);
    va_end(args);
    WriteLogText(0, line);
    return 0;
}

int AddLogLineFormatCp932(const char* format, ...) {
    // Code-page 932 text throughout: the format, %s and the result.
    char line[2048];
    va_list args;
    va_start(args, format);
    int n = FormatStringInFormatV(932, 0, 932, 1200, line, 2047, format, args);
    va_end(args);
    if (n < 0) n = 0;
    // A line cut inside a double-byte character ends with its lead byte,
    // which would take the line feed as its second byte and leave the line
    // open: the half character goes.
    for (int i = 0; i < n; i += MeasureCharBytes(line + i, kCodePage932)) {
        if (i + MeasureCharBytes(line + i, kCodePage932) > n) {
            n = i;
            break;
        }
    }
    line[n] = '\n';
    line[n + 1] = 0;
    return AddLogTextCp932(line);
}

int AddErrorLogLine(int errorCode, const wchar_t* text) { return WriteLogText(errorCode, text); }

int AddErrorLogLineFormat(int errorCode, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatAndWriteLine(errorCode, format, args);
    va_end(args);
    return result;
}

int IncreaseLogIndent() {
    ++g_log.indent;
    return 0;
}

int DecreaseLogIndent() {
    if (g_log.indent > 0) --g_log.indent;
    return 0;
}

} // namespace DuZiz
