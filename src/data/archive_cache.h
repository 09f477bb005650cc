// The archive cache: turns the archive reader into a file system. A folder
// may be shipped as an archive file of the same name with the archive
// extension beside where the folder would be; any path is resolved to the
// outermost such archive (or to the plain file), and the fourteen
// archive-aware stream operations read either transparently (plain files
// through the file layer's direct set).
// Also holds the reader's settings (extension, key string, archives or
// folders first) and the whole-archive loads of start-up and shut-down.
// Called by the file layer's stream-function table, start-up and
// shut-down. Bad archives are refused by the reader (a log line) and the
// path is then served from plain files; a full cache or stream table fails
// the open with a log line.
// Limits: 4096 cached archives, 0x8000 open streams, normalised paths of
// 519 UTF-16 units for archives and 1535 for files.
// Threading: the cache lock covers opens, closes, resolution and cache
// upkeep; reads, seeks and tests of one stream need no lock.
#pragma once
#include "data/archive_reader.h"
#include "data/stream_function_table.h"
#include <cstdint>
#include <string>

namespace DuZiz {

constexpr int kArchiveCacheSlots = 4096;
constexpr int kArchiveStreamSlots = 0x8000;

int InitArchiveCache();
int TermArchiveCache();

// Slot of the archive at `path` (a normalised UTF-16 path), opened now if
// needed (from `image` when given, else read whole when `preload`, else
// streamed); its use count goes up by one. -1 on failure.
int OpenCachedArchive(const wchar_t* path, void* image, size_t size, int hint, bool preload);
int FindCachedArchive(const wchar_t* path, const void* image);
int ReleaseCachedArchiveSlot(int index);
void CloseUnusedArchives(bool all);
// The record held in a slot (null for an empty slot). For tests and the
// modules that read cached archives directly.
ArchiveRecord* GetCachedArchiveRecord(int index);
int GetCachedArchiveUseCount(int index);
int GetCachedArchiveCount();

// Full path against the current directory; ASCII letters upper-cased when
// `upper`. False when the result would not fit `resultUnits`.
bool NormaliseArchivePath(const wchar_t* path, std::wstring& result, size_t resultUnits, bool upper);
// 0 with the slot (use count raised; release it) and the path inside the
// archive in its code page, when `path` lies in an archive; else -1.
int ResolveArchivePath(const wchar_t* path, int* slot, std::string* inside);

// The archive-aware stream set. A stream is an opaque handle (its index
// with bits 28-31 set); null when the path can be opened neither way.
void* ArchiveStreamOpen(const wchar_t* path, int useReadAhead, int alwaysOne, int useReaderThread);
int ArchiveStreamClose(void* stream);
int64_t ArchiveStreamTell(void* stream);
int ArchiveStreamSeek(void* stream, int64_t offset, int origin);
size_t ArchiveStreamRead(void* buffer, size_t elementSize, size_t count, void* stream);
int ArchiveStreamEof(void* stream);
int ArchiveStreamIdleCheck(void* stream);
int ArchiveStreamIsInArchive(void* stream);
int ArchiveStreamChangeDir(const wchar_t* path);
int ArchiveStreamGetDir(wchar_t* buffer);
int ArchiveStreamGetDirSize(wchar_t* buffer, size_t bufferBytes);
FindHandle ArchiveStreamFindFirst(const wchar_t* pattern, FindFileDataW* out);
int ArchiveStreamFindNext(FindHandle find, FindFileDataW* out);
int ArchiveStreamFindClose(FindHandle find);
int GetOpenArchiveStreamCount();

// The set above in the table's slot order, and its hand-over to the file
// layer's stream-function table (library start-up, after InitArchiveCache).
extern const StreamFunctionTable kArchiveStreamFunctions;
int InstallArchiveStreamFunctions();

// Size of the file at `path`; reads it into `buffer` when it fits. 0 when
// it cannot be opened.
uint64_t ReadWholeFileArchiveAware(const wchar_t* path, void* buffer, uint64_t bufferSize);

// Settings. The extension is given without its dot ("nusk"); 1 to 63
// units, anything else clears it ("DZA" is used). A null key string means
// the default one. Both are held hidden in memory.
int SetArchiveExtension(const wchar_t* extension);
int SetArchiveKeyString(const char* keyString);
int PreferArchiveOverFolder();
// Back to the start values: folders first, no extension, no key string.
void ResetArchiveSettings();

// Whole archives held in memory (paths UTF-8, normalised upper-case).
int LoadArchiveToCache(const char* path);
int LoadArchiveImageToCache(void* image, size_t size, const char* path);
int ReleaseArchiveByPath(const char* path);
int ReleaseArchiveByImage(const void* image);

} // namespace DuZiz
