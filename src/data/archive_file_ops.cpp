// The default set reads plain files through the run-time Windows API table.
#include "data/archive_file_ops.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {

void* OpenPlain(const wchar_t* path) {
    EnsureWindowsApi();
    HANDLE h = WinApi.CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void ClosePlain(void* file) { WinApi.CloseHandle(file); }

int64_t SizePlain(void* file) {
    DWORD high = 0;
    DWORD low = WinApi.GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && WinApi.GetLastError() != NO_ERROR) return -1;
    return int64_t(uint64_t(high) << 32 | low);
}

size_t ReadAtPlain(void* file, uint64_t position, void* buffer, size_t length) {
    LONG high = LONG(position >> 32);
    DWORD r = WinApi.SetFilePointer(file, LONG(uint32_t(position)), &high, FILE_BEGIN);
    if (r == INVALID_SET_FILE_POINTER && WinApi.GetLastError() != NO_ERROR) return 0;
    size_t done = 0;
    while (done < length) {
        DWORD chunk = length - done > 0x1000000 ? 0x1000000 : DWORD(length - done);
        DWORD got = 0;
        if (!WinApi.ReadFile(file, static_cast<uint8_t*>(buffer) + done, chunk, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

const ArchiveFileOps kPlainFileOps = {OpenPlain, ClosePlain, SizePlain, ReadAtPlain};
const ArchiveFileOps* g_ops = &kPlainFileOps;

} // namespace

const ArchiveFileOps& GetArchiveFileOps() { return *g_ops; }

const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops) {
    const ArchiveFileOps* old = g_ops;
    g_ops = ops ? ops : &kPlainFileOps;
    return old;
}

} // namespace DuZiz
