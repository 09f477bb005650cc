// Plain files through the Windows file functions: the bottom of the file
// layer. A DirectFileStream reads either directly on the calling thread or
// through its own reader thread, which performs the open, seek, read and
// close and may read ahead into a 128 KB cache while idle. Also the file
// search wrappers, 64-bit positioning, the temporary output file of the
// movie code and the writes behind the layer's output files.
// Called by the direct stream set and the file layer only.
// Bad input: paths too long for the reader's block, missing files and
// failed Windows calls return -1 (or null) and leave nothing open.
// Threading: a stream belongs to one owner thread; with a reader thread
// the owner posts commands only while the previous one is done (two
// manual-reset events), and only the reader thread touches the cache.
// Every Windows call goes through the run-time table.
#pragma once
#include "data/stream_function_table.h"
#include <cstdint>

namespace DuZiz {

constexpr uint32_t kFileReadCacheBytes = 0x20000;
constexpr int kReaderPathUnits = 1536;   // path units the reader block holds, terminator included

// Shared between a stream's owner and its reader thread.
struct FileReaderBlock {
    uint32_t threadId;
    void* thread;
    void* file;              // as opened by the thread; null when closed
    void* commandEvent;      // manual reset; the owner sets it to post a command
    void* doneEvent;         // manual reset; the thread sets it when a command is done
    int command;             // FileReaderCommand
    int ended;
    int openFailed;
    wchar_t path[kReaderPathUnits];
    uint8_t* readDestination;
    int64_t readPosition;
    uint32_t readRemaining;  // bytes still to read; afterwards the bytes read from the file
    int64_t seekTarget;
    uint8_t* cache;          // kFileReadCacheBytes, or null without read-ahead
    int64_t cachePosition;   // file position of the cache's first byte
    int64_t cacheValid;      // valid bytes in the cache
};

enum FileReaderCommand { kReaderOpen = 0, kReaderClose = 1, kReaderRead = 2, kReaderSeek = 3, kReaderEnd = 4 };

// One open plain file; created zero-filled by DirectStreamOpen.
struct DirectFileStream {
    int endFlag;
    int64_t position;
    int64_t size;            // taken at open
    int readerThreadFlag;    // reads are posted and not waited for
    void* handle;            // direct mode
    int threaded;
    int readAhead;
    FileReaderBlock block;
};

struct WinFindRecord {
    void* findHandle;
};

int OpenWinFile(DirectFileStream* stream, const wchar_t* path, int useReadAhead);
int CloseWinFile(DirectFileStream* stream);
int SeekWinReadFile(DirectFileStream* stream, int64_t position);
// Bytes read (direct mode) or bytes requested (threaded mode).
size_t ReadWinFile(void* buffer, size_t elementSize, size_t count, DirectFileStream* stream);
// Sets the file pointer from the start; -1 when Windows refuses the position.
int SeekWinFile(void* windowsHandle, int64_t position);

int FindFirstWinFile(WinFindRecord* record, const wchar_t* pattern, FindFileDataW* out);
int FindNextWinFile(WinFindRecord* record, FindFileDataW* out);
int FindCloseWinFile(WinFindRecord* record);

// A new empty file for writing in the temporary folder ("tmp" prefix,
// optional extension). Returns the Windows handle, or null; `pathOut`
// (3072 bytes, may be null) receives the full name.
void* CreateTempFile(wchar_t* pathOut, const wchar_t* extension);

// Writes behind the layer's output files: 0 when every byte was written.
int WriteWinOutputFile(void* windowsHandle, const void* data, size_t size);
int RewindWinOutputFile(void* windowsHandle);

} // namespace DuZiz
