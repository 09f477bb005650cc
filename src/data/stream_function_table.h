// The file layer's one road from a path to its bytes: the table of fourteen
// stream operations that every read of the library and the engine goes
// through, the records the file search fills, and the six-entry operation
// tables handed to decoders together with a stream.
// The table holds either the direct set (plain files, direct_stream.h) or
// the archive-aware set, which is installed through
// SetArchiveStreamFunctions and falls back to plain files itself.
// Paths are UTF-16; the narrow search functions take and give UTF-8.
// Bad input: null streams and find handles of -1 are refused with -1 or 0;
// names longer than the records hold are cut at a character boundary.
// Main thread, like every caller of the file layer.
#pragma once
#include "data/date_time_record.h"
#include <cstddef>
#include <cstdint>

namespace DuZiz {

// A search hit. `directory` is 1 for a folder; times are local.
struct FindFileDataW {
    wchar_t name[260];
    uint32_t directory;
    int64_t size;
    DateTimeRecord creationTime;
    DateTimeRecord lastWriteTime;
};
struct FindFileData {
    char name[260];          // UTF-8
    uint32_t directory;
    int64_t size;
    DateTimeRecord creationTime;
    DateTimeRecord lastWriteTime;
};

using FindHandle = intptr_t;   // -1: none

// Slot order is fixed: open, close, tell, seek, read, end test, idle test,
// in-archive test, change directory, get directory, get directory with
// size, find first, find next, find close.
struct StreamFunctionTable {
    void* (*open)(const wchar_t* path, int useReadAhead, int alwaysOne, int useReaderThread);
    int (*close)(void* stream);
    int64_t (*tell)(void* stream);
    int (*seek)(void* stream, int64_t offset, int origin);   // origin 0 start, 1 current, 2 end
    size_t (*read)(void* buffer, size_t elementSize, size_t count, void* stream);  // whole elements
    int (*eof)(void* stream);                                // nonzero at the end
    int (*idleCheck)(void* stream);                          // 1 when no read is under way
    int (*isInArchive)(void* stream);
    int (*changeDir)(const wchar_t* path);                   // Windows result
    int (*getDir)(wchar_t* buffer);                          // buffer taken as large enough
    int (*getDirSize)(wchar_t* buffer, size_t bufferBytes);
    FindHandle (*findFirst)(const wchar_t* pattern, FindFileDataW* out);  // out may be null
    int (*findNext)(FindHandle find, FindFileDataW* out);                 // -1 at the end
    int (*findClose)(FindHandle find);
};

// What decoders get with a stream: tell, seek, read, end test, idle test, close.
struct StreamDataOps {
    int64_t (*tell)(void* stream);
    int (*seek)(void* stream, int64_t offset, int origin);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, void* stream);
    int (*eof)(void* stream);
    int (*idleCheck)(void* stream);
    int (*close)(void* stream);
};

// The table in use (the image loader takes a snapshot of it).
StreamFunctionTable* GetStreamFunctionTable();
// Writes the archive-aware set when the archive switch is on and such a
// set was provided, else the direct set.
int InstallStreamFunctions();
int ResetStreamFunctions();
// 1 when the table holds what InstallStreamFunctions would write now
// (the idle and in-archive tests are not compared).
int IsDefaultStreamFunctions();
// Turns the archive switch on (it starts on) and reinstalls a default table.
int FileEnableArchive();
// The archive reader hands in its set here; null withdraws it. The table
// is reinstalled when it held the default set.
void SetArchiveStreamFunctions(const StreamFunctionTable* table);

// One wrapper per slot of the current table.
void* FileStreamOpen(const wchar_t* path, int useReaderThread);
int FileStreamClose(void* stream);
int64_t FileStreamTell(void* stream);
int FileStreamSeek(void* stream, int64_t offset, int origin);
size_t FileStreamRead(void* buffer, size_t elementSize, size_t count, void* stream);
int FileStreamEof(void* stream);
int FileStreamIdleCheck(void* stream);
int FileStreamIsInArchive(void* stream);
int FileStreamChangeDir(const wchar_t* path);
int FileStreamGetDir(wchar_t* buffer, int bufferBytes);   // Windows result: units written, or needed
FindHandle FileStreamFindFirstW(const wchar_t* pattern, FindFileDataW* out);
int FileStreamFindNextW(FindHandle find, FindFileDataW* out);
int FileStreamFindClose(FindHandle find);

// Narrow search: UTF-8 pattern and names.
FindHandle FileFindFirst(const char* pattern, FindFileData* out);
int FileFindNext(FindHandle find, FindFileData* out);
int FileFindClose(FindHandle find);
void ConvertFindDataToChar(const FindFileDataW& in, FindFileData& out);

// Operation tables over the current stream functions and over memory streams.
const StreamDataOps* GetFileStreamOps();
const StreamDataOps* GetMemoryStreamOps();

} // namespace DuZiz
