#include "data/file_replace.h"
#include "core/win_api.h"
#include "data/text_encoding.h"
#include <new>

namespace DuZiz {
namespace {

void* CreateOnDisk(const std::string& path) {
    EnsureWindowsApi();
    HANDLE h = WinApi.CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool WriteOnDisk(void* file, const uint8_t* data, uint32_t count) {
    DWORD written = 0;
    return WinApi.WriteFile(HANDLE(file), data, count, &written, nullptr) && written == count;
}

bool CloseOnDisk(void* file) {
    const bool flushed = WinApi.FlushFileBuffers(HANDLE(file)) != 0;
    return WinApi.CloseHandle(HANDLE(file)) != 0 && flushed;
}

// Another program reading the old file (a backup tool, a virus scanner, an
// image viewer) keeps its name from being replaced while it holds it open:
// such a hold is brief, so the replace is tried again for up to a second
// before the write is given up.
bool ReplaceOnDisk(const std::string& from, const std::string& to) {
    constexpr int kAttempts = 20;
    constexpr DWORD kPauseMs = 50;
    EnsureWindowsApi();
    const std::wstring source = Utf8ToWide(from), target = Utf8ToWide(to);
    for (int attempt = 1;; ++attempt) {
        if (WinApi.MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD e = WinApi.GetLastError();
        const bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kAttempts) return false;
        WinApi.Sleep(kPauseMs);
    }
}

bool RemoveOnDisk(const std::string& path) {
    EnsureWindowsApi();
    return WinApi.DeleteFileW(Utf8ToWide(path).c_str()) != 0;
}

int64_t FreeBytesOnDisk(const std::string& path) {
    EnsureWindowsApi();
    std::wstring folder = Utf8ToWide(path);
    const size_t cut = folder.find_last_of(L"/\\");
    folder = cut == std::wstring::npos ? L"." : folder.substr(0, cut + 1);
    ULARGE_INTEGER free{};
    if (!WinApi.GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr)) return -1;
    return free.QuadPart > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(free.QuadPart);
}

constexpr FileWriteIo kDiskIo = {CreateOnDisk, WriteOnDisk, CloseOnDisk, ReplaceOnDisk, RemoveOnDisk, FreeBytesOnDisk};
FileWriteIo g_io = kDiskIo;

} // namespace

FileWriteIo SetFileWriteIo(const FileWriteIo& io) {
    const FileWriteIo previous = g_io;
    g_io = io;
    return previous;
}
const FileWriteIo& DefaultFileWriteIo() { return kDiskIo; }

FileWriteResult WriteFileReplacing(const std::string& path, const void* data, size_t size) {
    // The names are made before any file is touched; a name that cannot be
    // made later (no memory for its UTF-16 form) fails the write, and a
    // temporary file already made is then removed as far as memory allows.
    std::string temporary;
    bool made = false;
    try {
        temporary = path + ".tmp";
        const int64_t free = g_io.freeBytes(path);
        if (free >= 0 && free < int64_t(size) - 200) return FileWriteResult::kDiskFull;
        void* file = g_io.createFile(temporary);
        if (!file) return FileWriteResult::kNotReplaced;
        made = true;
        bool ok = g_io.writeBytes(file, static_cast<const uint8_t*>(data), uint32_t(size));
        ok = g_io.closeFile(file) && ok;
        if (!ok) {
            g_io.removeFile(temporary);
            made = false;
            const int64_t left = g_io.freeBytes(path);
            return left >= 0 && left < int64_t(size) ? FileWriteResult::kDiskFull : FileWriteResult::kAccessDenied;
        }
        if (!g_io.replaceFile(temporary, path)) {
            g_io.removeFile(temporary);
            made = false;
            return FileWriteResult::kNotReplaced;
        }
        return FileWriteResult::kWritten;
    } catch (const std::bad_alloc&) {
        try {
            if (made) g_io.removeFile(temporary);
        } catch (const std::bad_alloc&) {
        }
        return FileWriteResult::kAccessDenied;
    }
}

} // namespace DuZiz
