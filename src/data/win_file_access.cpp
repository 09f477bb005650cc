/*
 * Reads plain files through Windows handles in one of two ways, fixed when the stream is opened,
 * and adds file search, temporary output files and whole-buffer writes. In direct mode a seek or
 * read is a Windows call on the caller's thread. In threaded mode the caller fills in a command
 * and its parameters in the shared block, PostCommand wakes the reader thread, and that thread
 * sets doneEvent after the work. The block has no lock: waiting for doneEvent before touching it
 * is what keeps the two threads apart. A threaded stream ends through CloseWinFile, which stops
 * the thread before its events and cache are released.
 */
#include "data/win_file_access.h"
#include "core/log.h"
#include "core/win_api.h"
#include "data/full_path.h"
#include "data/text_encoding.h"
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace DuZiz {
namespace {

HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

// Sharing only for reading means the open fails while another handle has the file open for
// writing, and blocks new writers until this handle is closed.
HANDLE OpenForReading(const wchar_t* path) {
    return WinApi.CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
}

// -1 when the size cannot be taken.
int64_t SizeOfOpenFile(HANDLE h) {
    DWORD high = 0;
    SetLastError(NO_ERROR);   // 0xFFFFFFFF is also a valid low word
    DWORD low = WinApi.GetFileSize(h, &high);
    // Without an error code 0xFFFFFFFF is a real low word: with high 1 the size is 0x1FFFFFFFF, or
    // 8589934591 bytes.
    if (low == INVALID_FILE_SIZE && WinApi.GetLastError() != NO_ERROR) return -1;
    return int64_t((uint64_t(high) << 32) | low);
}

// Local time of a file time; a time Windows cannot convert gives zeros.
void ToDateTimeRecord(const FILETIME& time, DateTimeRecord& out) {
    FILETIME local;
    SYSTEMTIME st{};
    // The order matters: the second call reads `local`, which is filled only when the first one
    // succeeded.
    if (!WinApi.FileTimeToLocalFileTime(&time, &local) || !WinApi.FileTimeToSystemTime(&local, &st)) {
        out = {};
        return;
    }
    out = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

void ConvertFindData(const WIN32_FIND_DATAW& in, FindFileDataW* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // wcsncpy writes no terminator after a name of 259 units, so the zeros from the memset have to
    // end it.
    std::wcsncpy(out->name, in.cFileName, 259);
    // Bit 4 is FILE_ATTRIBUTE_DIRECTORY (0x10), so this gives 1 for a folder and 0 for a file.
    out->directory = (in.dwFileAttributes >> 4) & 1;
    out->size = int64_t((uint64_t(in.nFileSizeHigh) << 32) | in.nFileSizeLow);
    ToDateTimeRecord(in.ftCreationTime, out->creationTime);
    ToDateTimeRecord(in.ftLastWriteTime, out->lastWriteTime);
}

// Reads `bytes` at the file pointer; the bytes actually read.
uint32_t ReadAtPointer(HANDLE file, void* into, uint32_t bytes) {
    DWORD got = 0;
    if (!WinApi.ReadFile(file, into, bytes, &got, nullptr)) return 0;
    return got;
}

// Tops the cache up to its full size, reading from just behind the valid bytes. With 1000 valid
// bytes at position 5000 it reads up to 130072 bytes from 6000 on. A failed read or the end of the
// file adds 0 and leaves the cache as it was.
void FillCache(FileReaderBlock& b) {
    if (!b.file || b.cacheValid >= int64_t(kFileReadCacheBytes)) return;
    if (SeekWinFile(b.file, b.cachePosition + b.cacheValid) != 0) return;
    uint32_t room = kFileReadCacheBytes - uint32_t(b.cacheValid);
    b.cacheValid += ReadAtPointer(AsHandle(b.file), b.cache + b.cacheValid, room);
}

// Serves a read from the cache first and takes the rest from the file. With 131072 bytes cached at
// 0, a read of 200000 bytes at 0 copies 131072 from the cache and reads 68928 from the file at
// 131072. The cache helps only when it starts exactly at the read position; otherwise the whole
// read goes to the file.
void PerformRead(FileReaderBlock& b) {
    if (b.cache && b.cacheValid > 0 && b.cachePosition == b.readPosition) {
        uint32_t n = b.readRemaining < b.cacheValid ? b.readRemaining : uint32_t(b.cacheValid);
        std::memcpy(b.readDestination, b.cache, n);
        b.readDestination += n;
        b.readPosition += n;
        b.cachePosition += n;
        b.readRemaining -= n;
        b.cacheValid -= n;
        // Moves the unread bytes to the front, because the cache's first byte must be the one at
        // cachePosition. The ranges can overlap, hence memmove.
        std::memmove(b.cache, b.cache + n, size_t(b.cacheValid));
    }
    if (b.readRemaining == 0) return;
    uint32_t got = 0;
    if (SeekWinFile(b.file, b.readPosition) == 0) got = ReadAtPointer(AsHandle(b.file), b.readDestination, b.readRemaining);
    b.readRemaining = got;
    if (b.cache) {
        // The next read-ahead starts where this read ended, using the count actually read, so a
        // short read leaves no gap.
        b.cachePosition = b.readPosition + got;
        b.cacheValid = 0;
    }
}

// Runs one command per wake-up until a failed open or kReaderEnd makes it leave. With a cache the
// wait is limited to 100 ms, and each timeout is used to read ahead; without one it sleeps until a
// command comes.
DWORD WINAPI FileReaderThreadProc(void* parameter) {
    FileReaderBlock& b = *static_cast<FileReaderBlock*>(parameter);
    for (;;) {
        if (!b.cache) {
            WinApi.WaitForSingleObject(b.commandEvent, INFINITE);
        } else if (WinApi.WaitForSingleObject(b.commandEvent, 100) == WAIT_TIMEOUT) {
            FillCache(b);   // idle: read ahead behind the valid bytes
            continue;
        }
        // The events are manual-reset, so the command must be cleared by hand; left set, the loop
        // would run the same command again.
        WinApi.ResetEvent(b.commandEvent);
        WinApi.ResetEvent(b.doneEvent);
        bool leave = false;
        switch (b.command) {
        case kReaderOpen: {
            HANDLE h = OpenForReading(b.path);
            if (h == INVALID_HANDLE_VALUE) {
                b.openFailed = 1;
                leave = true;
            } else {
                b.file = h;
            }
            break;
        }
        case kReaderClose:
            if (b.file) WinApi.CloseHandle(AsHandle(b.file));
            b.file = nullptr;
            break;
        case kReaderRead:
            PerformRead(b);
            break;
        case kReaderSeek:
            SeekWinFile(b.file, b.seekTarget);
            if (b.cache) {
                // The cached bytes belong to the old position, so they are dropped and read-ahead
                // restarts at the target.
                b.cachePosition = b.seekTarget;
                b.cacheValid = 0;
            }
            break;
        case kReaderEnd:
        default:
            if (b.file) WinApi.CloseHandle(AsHandle(b.file));
            b.file = nullptr;
            leave = true;
            break;
        }
        // Tested after the switch, since a break inside it would leave only the switch and not the
        // loop.
        if (leave) break;
        WinApi.SetEvent(b.doneEvent);
    }
    b.ended = 1;
    // A leaving thread signals too; otherwise an owner in WaitCommandDone would wait forever.
    WinApi.SetEvent(b.doneEvent);
    return 1;
}

// The owner writes a command only while the previous one is done.
void WaitCommandDone(FileReaderBlock& b) { WinApi.WaitForSingleObject(b.doneEvent, INFINITE); }
void PostCommand(FileReaderBlock& b) {
    // doneEvent is reset before the command is announced. The other way round, a quick thread
    // could finish first and have its signal wiped, and the next wait would not end.
    WinApi.ResetEvent(b.doneEvent);
    WinApi.SetEvent(b.commandEvent);
}

// Joins the thread before closing the events and freeing the cache, as the thread uses them until
// it returns. The thread must already be leaving, after kReaderEnd or a failed open, or the wait
// does not end. Null members are skipped, so a half-built block can be released too.
void ReleaseReader(FileReaderBlock& b) {
    if (b.thread) {
        WinApi.WaitForSingleObject(b.thread, INFINITE);
        WinApi.CloseHandle(AsHandle(b.thread));
    }
    if (b.commandEvent) WinApi.CloseHandle(AsHandle(b.commandEvent));
    if (b.doneEvent) WinApi.CloseHandle(AsHandle(b.doneEvent));
    std::free(b.cache);
    b.thread = b.commandEvent = b.doneEvent = nullptr;
    b.cache = nullptr;
}

} // namespace

int SeekWinFile(void* windowsHandle, int64_t position) {
    EnsureWindowsApi();
    // Splits the position into two words: 0x100000005 gives high 1 and low 5. Because the high
    // word is passed, Windows takes the low one as unsigned, so positions between 2 GB and 4 GB
    // work.
    LONG high = LONG(uint64_t(position) >> 32);
    SetLastError(NO_ERROR);   // 0xFFFFFFFF is also a valid low word
    DWORD low = WinApi.SetFilePointer(AsHandle(windowsHandle), LONG(uint32_t(position)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && WinApi.GetLastError() != NO_ERROR) return -1;
    return 0;
}

int OpenWinFile(DirectFileStream* stream, const wchar_t* path, int useReadAhead) {
    EnsureWindowsApi();
    if (!stream || !path) return -1;
    stream->readAhead = useReadAhead != 0;
    FileReaderBlock& b = stream->block;
    b.cache = nullptr;

    // The file is opened here in both modes, to find a missing file early and to take its size.
    HANDLE h = OpenForReading(path);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int64_t size = SizeOfOpenFile(h);
    if (size < 0) {
        WinApi.CloseHandle(h);
        return -1;
    }
    stream->size = size;
    if (!stream->readAhead && !stream->readerThreadFlag) {
        stream->handle = h;
        stream->threaded = 0;
        return 0;
    }

    // Threaded mode: the reader thread opens the file again on its own.
    WinApi.CloseHandle(h);
    size_t length = std::wcslen(path);
    if (length >= size_t(kReaderPathUnits)) return -1;   // the block holds no longer path
    std::wmemcpy(b.path, path, length + 1);
    if (stream->readAhead) {
        b.cache = static_cast<uint8_t*>(std::malloc(kFileReadCacheBytes));
        if (!b.cache) {
            AddLogLine(L"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    b.commandEvent = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Created signalled, as if a command had just finished, so that a first WaitCommandDone would
    // return at once.
    b.doneEvent = WinApi.CreateEventA(nullptr, TRUE, TRUE, nullptr);
    DWORD id = 0;
    if (b.commandEvent && b.doneEvent)
        b.thread = WinApi.CreateThread(nullptr, 0, FileReaderThreadProc, &b, 0, &id);
    if (!b.thread) {
        ReleaseReader(b);
        AddLogLine(L"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    b.threadId = id;
    WinApi.SetThreadPriority(b.thread, THREAD_PRIORITY_LOWEST);
    b.command = kReaderOpen;
    PostCommand(b);
    // The open is waited for so that its failure reaches the caller as -1.
    WaitCommandDone(b);
    if (b.openFailed) {
        ReleaseReader(b);
        AddLogLine(L"ファイルのオープンに失敗しました\n");
        return -1;
    }
    stream->threaded = 1;
    return 0;
}

// Closes by mode. In threaded mode it first lets a posted read or seek finish, then sends
// kReaderEnd, on which the thread closes its file handle and leaves. Closing a stream that is
// already closed returns -1.
int CloseWinFile(DirectFileStream* stream) {
    EnsureWindowsApi();
    if (!stream) return -1;
    if (!stream->threaded) {
        if (!stream->handle) return -1;
        if (!WinApi.CloseHandle(AsHandle(stream->handle))) return -1;
        stream->handle = nullptr;
        return 0;
    }
    FileReaderBlock& b = stream->block;
    WaitCommandDone(b);
    b.command = kReaderEnd;
    PostCommand(b);
    WaitCommandDone(b);
    ReleaseReader(b);
    stream->threaded = 0;
    return 0;
}

// In threaded mode the seek is posted and 0 comes back at once, so a refused position is not
// reported here.
int SeekWinReadFile(DirectFileStream* stream, int64_t position) {
    EnsureWindowsApi();
    if (!stream->threaded) return SeekWinFile(stream->handle, position);
    FileReaderBlock& b = stream->block;
    WaitCommandDone(b);
    b.command = kReaderSeek;
    b.seekTarget = position;
    PostCommand(b);
    return 0;
}

// Returns bytes, not elements as fread does. A direct read goes on from the handle's file pointer;
// a threaded one starts at stream->position, which this function does not advance.
size_t ReadWinFile(void* buffer, size_t elementSize, size_t count, DirectFileStream* stream) {
    EnsureWindowsApi();
    uint64_t bytes = uint64_t(elementSize) * count;
    if (bytes == 0) return 0;
    if (bytes > 0xFFFFFFFFu) bytes = 0xFFFFFFFFu;   // one Windows read takes a 32-bit count
    if (!stream->threaded) return ReadAtPointer(AsHandle(stream->handle), buffer, uint32_t(bytes));
    FileReaderBlock& b = stream->block;
    WaitCommandDone(b);
    b.command = kReaderRead;
    b.readDestination = static_cast<uint8_t*>(buffer);
    b.readPosition = stream->position;
    b.readRemaining = uint32_t(bytes);
    PostCommand(b);
    // With readerThreadFlag set, the call returns while the thread may still be filling `buffer`,
    // so the buffer must stay valid until a later command has waited for this one.
    if (!stream->readerThreadFlag) WaitCommandDone(b);
    return size_t(bytes);
}

int FindFirstWinFile(WinFindRecord* record, const wchar_t* pattern, FindFileDataW* out) {
    EnsureWindowsApi();
    if (!record || !pattern) return -1;
    WIN32_FIND_DATAW data;
    HANDLE h = WinApi.FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) {
        // A null handle makes the next and close calls return -1 after a failed search.
        record->findHandle = nullptr;
        return -1;
    }
    record->findHandle = h;
    ConvertFindData(data, out);
    return 0;
}

int FindNextWinFile(WinFindRecord* record, FindFileDataW* out) {
    EnsureWindowsApi();
    if (!record || !record->findHandle) return -1;
    WIN32_FIND_DATAW data;
    // The end of the list and an error both give -1; the search handle stays open until
    // FindCloseWinFile.
    if (!WinApi.FindNextFileW(AsHandle(record->findHandle), &data)) return -1;
    ConvertFindData(data, out);
    return 0;
}

int FindCloseWinFile(WinFindRecord* record) {
    EnsureWindowsApi();
    if (!record || !record->findHandle) return -1;
    BOOL ok = WinApi.FindClose(AsHandle(record->findHandle));
    record->findHandle = nullptr;
    return ok ? 0 : -1;
}

void* CreateTempFile(wchar_t* pathOut, const wchar_t* extension) {
    EnsureWindowsApi();
    // Two units longer than the limit given to Windows: a path of 259 units without a backslash
    // puts one at index 259 and the terminator at 260.
    wchar_t folder[MAX_PATH + 2] = {};
    DWORD n = WinApi.GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    if (folder[n - 1] != L'\\') {
        folder[n] = L'\\';
        folder[n + 1] = 0;
    }
    wchar_t unique[MAX_PATH] = {};
    // With 0 as the number Windows picks a free name and creates an empty file under it, so each
    // later exit has to delete that file.
    if (!WinApi.GetTempFileNameW(folder, L"tmp", 0, unique)) return nullptr;
    wchar_t full[1536] = {};
    if (MakeFullPathW(unique, full, sizeof full, nullptr) != 0) {
        WinApi.DeleteFileW(unique);
        return nullptr;
    }
    if (extension && *extension) {
        size_t used = std::wcslen(full);
        size_t extra = std::wcslen(extension);
        // Counts the dot and leaves a unit for the terminator: with 1500 units used, an extension
        // of 34 fits and one of 35 is refused.
        if (used + 1 + extra >= 1536) {
            WinApi.DeleteFileW(unique);
            return nullptr;
        }
        full[used] = L'.';
        std::wmemcpy(full + used + 1, extension, extra + 1);
    }
    // Windows created the file for its name; it is made anew (under the
    // name with the extension) so that nobody else holds it.
    WinApi.DeleteFileW(unique);
    // CREATE_NEW fails if a file with the final name exists, so no other file is overwritten; the
    // share mode of 0 keeps others out while the handle is open.
    HANDLE h = WinApi.CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (pathOut) std::wmemcpy(pathOut, full, std::wcslen(full) + 1);
    return h;
}

int WriteWinOutputFile(void* windowsHandle, const void* data, size_t size) {
    EnsureWindowsApi();
    if (!windowsHandle) return -1;
    // One Windows write takes a 32-bit count; a larger block is refused whole rather than split.
    if (size > 0xFFFFFFFFu) return -1;
    DWORD written = 0;
    if (!WinApi.WriteFile(AsHandle(windowsHandle), data, DWORD(size), &written, nullptr)) return -1;
    return written == size ? 0 : -1;
}

// Only moves the file pointer: the file keeps its length, and later writes replace bytes from the
// start.
int RewindWinOutputFile(void* windowsHandle) {
    EnsureWindowsApi();
    if (!windowsHandle) return -1;
    return SeekWinFile(windowsHandle, 0);
}

} // namespace DuZiz
