/*
 * Gives the test binaries their dealings with the system: UTF-8 and UTF-16 conversion, whole-file
 * and whole-tree work, a registry override, a bare window and a polling wait. ScratchFolder and
 * DocumentsFolderOverride make their change in the constructor and undo it in the destructor, so a
 * test keeps the object alive for as long as it needs the change. RemoveTree serves both ends of a
 * scratch folder's life.
 */
#include "test_support.h"
#include <windows.h>
#include <shellapi.h>
#include <cstdio>

namespace test_support {

std::wstring Widen(const std::string& s) {
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminator is counted and embedded zeros survive; an empty string measures 0 and comes back
    // empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring HostPath(const char* unixPath) {
    // "/tmp/a" becomes "Z:\tmp\a". The path must be absolute: without the leading slash the result
    // would be relative to the current folder of Z:.
    std::wstring w = L"Z:" + Widen(unixPath);
    for (auto& c : w) if (c == L'/') c = L'\\';
    return w;
}

namespace {
const wchar_t* const kShellFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}

DocumentsFolderOverride::DocumentsFolderOverride(const std::wstring& folder) : oldType_(REG_SZ) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    key_ = key;
    wchar_t old[MAX_PATH] = {};
    DWORD bytes = sizeof old, type = 0;
    // The query gives the raw text without expanding variables, so the type is kept with it: an
    // expandable string put back as REG_SZ would no longer be expanded.
    hadOld_ = RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<BYTE*>(old), &bytes) == ERROR_SUCCESS;
    if (hadOld_) {
        old_.assign(old);
        oldType_ = type;
    }
    Set(folder, REG_SZ);
}

DocumentsFolderOverride::~DocumentsFolderOverride() {
    // A value that was not there before is deleted rather than left behind empty.
    if (hadOld_) Set(old_, oldType_);
    else RegDeleteValueW(static_cast<HKEY>(key_), L"Personal");
    RegCloseKey(static_cast<HKEY>(key_));
}

void DocumentsFolderOverride::Set(const std::wstring& value, unsigned long type) {
    // The size is in bytes and includes the terminator: 4 characters give (4 + 1) * 2 = 10.
    RegSetValueExW(static_cast<HKEY>(key_), L"Personal", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    // The pattern relies on the trailing backslash; without it "x*" would match the siblings whose
    // names begin with x.
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring p = folder + name;
            // Read-only files refuse deletion, hence the attribute reset before DeleteFileW.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(p + L"\\");
            else { SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL); DeleteFileW(p.c_str()); }
        } while (FindNextFileW(h, &fd));
        // The search handle has to go first, since an open one keeps the folder in use.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

ScratchFolder::ScratchFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    // Process id and counter keep parallel runs and several folders of one test apart, as in
    // "kivo-test-1234-2\". RemoveTree then clears what an earlier process with the same id may
    // have left.
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

// Takes both paths without a trailing backslash, unlike RemoveTree. An existing target is merged
// into and its files are overwritten. One failed entry makes the result false, but the rest is
// still copied because `ok` is tested last.
bool CopyTree(const std::wstring& from, const std::wstring& to) {
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((from + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
        else
            ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}

// Shares the file for reading, writing and deleting: a program under test
// that replaces the file (a save written atomically) while the test reads
// it must not fail because of the test.
std::string ReadWholeFile(const std::wstring& path) {
    std::string out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened reads the same as an empty one.
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(f);
    return out;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes the buffer and can fail by itself, so it counts too; it comes first in the
    // expression so that a short write still closes the file.
    return std::fclose(f) == 0 && ok;
}

void* MakeTestWindow(int width, int height) {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KivoTestWindow";
        atom = RegisterClassW(&wc);
    }
    return CreateWindowExW(0, L"KivoTestWindow", L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

bool WaitUntil(const std::function<bool()>& done, unsigned limitMs) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        // Asks once more, as the state may have come about since the last check.
        if (GetTickCount64() - start > limitMs) return done();
        Sleep(1);
    }
    return true;
}

} // namespace test_support
