/*
 * Carries out the stream operations on a heap record, DirectFileStream, whose address is the
 * caller's stream pointer from open to close. The record holds the position and the size that
 * bound each seek and read, and an end flag that reads set and seeks clear. Searches work the same
 * way, with a WinFindRecord behind the find handle. kDirectStreamFunctions offers the whole set as
 * one table.
 */
#include "data/direct_stream.h"
#include "core/win_api.h"
#include "data/win_file_access.h"
#include <cstdlib>
#include <cstring>

namespace DuZiz {

void* DirectStreamOpen(const wchar_t* path, int useReadAhead, int, int useReaderThread) {
    auto* s = static_cast<DirectFileStream*>(std::calloc(1, sizeof(DirectFileStream)));
    if (!s) return nullptr;
    // Set before the open, because OpenWinFile receives the record but not this switch as an
    // argument.
    s->readerThreadFlag = useReaderThread != 0;
    if (OpenWinFile(s, path, useReadAhead) != 0) {
        std::free(s);
        return nullptr;
    }
    return s;
}

int DirectStreamClose(void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    // The record is freed only after CloseWinFile reports 0; after a failed close it still exists.
    if (!s || CloseWinFile(s) != 0) return -1;
    std::free(s);
    return 0;
}

int64_t DirectStreamTell(void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    return s ? s->position : -1;
}

int DirectStreamSeek(void* stream, int64_t offset, int origin) {
    auto* s = static_cast<DirectFileStream*>(stream);
    if (!s) return -1;
    int64_t from;
    switch (origin) {
    case 0: from = 0; break;
    case 1: from = s->position; break;
    case 2: from = s->size; break;
    default: return -1;
    }
    int64_t target;
    // A sum too large for 64 bits is clamped by the direction of the offset: position 100 plus the
    // largest int64_t ends at the file size.
    if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : s->size;
    if (target < 0) target = 0;
    if (target > s->size) target = s->size;
    if (SeekWinReadFile(s, target) != 0) return -1;
    // Changed only after the file seek succeeded, so a failed seek keeps the old position and end
    // flag.
    s->position = target;
    s->endFlag = 0;
    return 0;
}

size_t DirectStreamRead(void* buffer, size_t elementSize, size_t count, void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    if (!s || elementSize == 0 || count == 0) return 0;
    int64_t remaining = s->size - s->position;
    if (remaining <= 0) {
        s->endFlag = 1;
        return 0;
    }
    if (uint64_t(elementSize) * count > uint64_t(remaining)) {
        // Only whole elements are read. With 10 bytes left, 5 elements of 4 bytes become 2, and
        // the position moves by 8. That short read does not set the end flag; the next one does,
        // as the 2 remaining bytes hold no element.
        count = size_t(uint64_t(remaining) / elementSize);
        if (count == 0) {
            s->endFlag = 1;
            return 0;
        }
    }
    size_t bytes = ReadWinFile(buffer, elementSize, count, s);
    s->position += int64_t(bytes);
    return bytes / elementSize;
}

int DirectStreamEof(void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    return (!s || s->endFlag) ? -1 : 0;
}

int DirectStreamIdleCheck(void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    if (!s || !s->threaded) return 1;
    // A timeout of 0 only polls the event, so this never waits for the reader thread. A null or
    // unthreaded stream counts as idle.
    return WinApi.WaitForSingleObject(s->block.doneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int DirectChangeDir(const wchar_t* path) {
    EnsureWindowsApi();
    return WinApi.SetCurrentDirectoryW(path);
}

int DirectGetDir(wchar_t* buffer) {
    EnsureWindowsApi();
    return int(WinApi.GetCurrentDirectoryW(0x3FFFFFFF, buffer));
}

int DirectGetDirSize(wchar_t* buffer, size_t bufferBytes) {
    EnsureWindowsApi();
    // Windows counts in characters of 2 bytes: a buffer of 520 bytes is passed as 260. If it is
    // too small, the result is the size needed, terminator included.
    return int(WinApi.GetCurrentDirectoryW(DWORD(bufferBytes / 2), buffer));
}

FindHandle DirectFindFirst(const wchar_t* pattern, FindFileDataW* out) {
    auto* record = static_cast<WinFindRecord*>(std::calloc(1, sizeof(WinFindRecord)));
    if (!record) return -1;
    if (FindFirstWinFile(record, pattern, out) != 0) {
        std::free(record);
        return -1;
    }
    // The record's address serves as the handle, so each successful search needs one
    // DirectFindClose to free it.
    return reinterpret_cast<FindHandle>(record);
}

int DirectFindNext(FindHandle find, FindFileDataW* out) {
    if (find == -1 || find == 0) return -1;
    return FindNextWinFile(reinterpret_cast<WinFindRecord*>(find), out);
}

int DirectFindClose(FindHandle find) {
    if (find == -1 || find == 0) return -1;
    auto* record = reinterpret_cast<WinFindRecord*>(find);
    int r = FindCloseWinFile(record);
    // Freed whatever the close returned, so the handle is dead after this call even on an error.
    std::free(record);
    return r;
}

int ReturnZero(void*) { return 0; }

const StreamFunctionTable kDirectStreamFunctions = {
    DirectStreamOpen,     DirectStreamClose,      DirectStreamTell, DirectStreamSeek, DirectStreamRead,
    DirectStreamEof,      DirectStreamIdleCheck,  ReturnZero,       DirectChangeDir,  DirectGetDir,
    DirectGetDirSize,     DirectFindFirst,        DirectFindNext,   DirectFindClose,
};

} // namespace DuZiz
