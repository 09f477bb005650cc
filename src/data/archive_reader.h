// The archive reader: opens one data archive (from memory, read whole from
// its file, or streaming from its file), deciphers it with its key, keeps
// its header block, walks its directories, looks files up, searches with
// wildcards and gives entry streams what they need to read a file.
// Called by the archive cache (and directly by modules that carry archives
// in memory); game code opens files by name through the file layer.
// Bad input: an archive is checked whole at open: header, header block
// (packed or not), every directory, entry, name, offset and size that the
// root reaches, and every file's stored range against the archive's size.
// A bad archive is refused with a log line and -1; nothing is read outside
// the archive's bytes afterwards. Header blocks and decoded files are at
// most 1 GiB (a 32-bit process).
// Paths inside an archive are bytes in the archive's code page. One record
// is used by one thread at a time; the reader takes no lock. A whole-file
// read into memory may still run on a reader thread after the open: every
// use of the record waits for it first.
#pragma once
#include "data/archive_file_ops.h"
#include "data/archive_format.h"
#include "data/archive_key.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DuZiz {

constexpr size_t kArchiveCipherTableBytes = 768;   // the engine cipher's three 256-byte tables

// The engine cipher (table cipher of newer archive generations) plugs in
// here; without a hook every archive is in key mode. Each archive keeps the
// tables made from its own header, so reads of two archives with different
// parameters never decipher one with the other's tables.
struct ArchiveCipherHook {
    // Before an open, an entry-stream open and a close: make the header
    // copy readable and build the archive's tables into `tables`; false
    // when none could be made.
    bool (*enter)(uint8_t header[kArchiveHeaderSize], uint8_t tables[kArchiveCipherTableBytes]);
    // Afterwards (also on failure): hide the header copy again.
    void (*leave)(uint8_t header[kArchiveHeaderSize]);
    // XORs a range at a key position with an archive's tables.
    void (*xorRange)(uint8_t* data, size_t length, uint64_t keyPosition,
                     const uint8_t tables[kArchiveCipherTableBytes]);
};
// null switches back to key mode. Start-up sets it before any archive opens.
void SetArchiveCipherHook(const ArchiveCipherHook* hook);
const ArchiveCipherHook* GetArchiveCipherHook();

struct ArchiveRecord {
    uint8_t headerCopy[kArchiveHeaderSize];
    ArchiveHeader header;
    int codePage;
    void* file;                  // streaming archives: the archive file
    uint8_t* image;              // in-memory archives: the whole archive
    uint8_t* headerBlock;        // unpacked header block (owned)
    uint64_t headerBlockSize;
    uint64_t currentDirectory;   // offset in the directory table
    wchar_t path[1024];
    bool noKey;
    ArchiveKey key;
    bool inMemory;
    bool fromCaller;
    bool copied;
    bool leftUndeciphered;
    bool imageOwned;
    uint8_t* callerImage;
    uint64_t totalSize;
    size_t keyStringLength;
    uint8_t keyStringHidden[kArchiveKeyStringMax];   // the key string, masked
    uint32_t keyMask;
    bool pendingRead;            // the whole-file read into `image` is still under way
    void* pendingFile;           // the archive file of that read
    bool hasCipherTables;        // engine cipher: `cipherTables` were made
    uint8_t cipherTables[kArchiveCipherTableBytes];
};

// What a search yields per entry (times are Windows file times).
struct ArchiveFindData {
    std::wstring name;
    bool directory;
    uint64_t size;
    uint64_t creationTime;
    uint64_t lastWriteTime;
};

// A file found in an archive.
struct ArchiveLookupResult {
    ArchiveFileEntry entry;
    uint64_t entryOffset;       // in the file table
    uint64_t directoryOffset;   // in the directory table
};

struct ArchiveSearch {
    ArchiveRecord* archive;
    std::string pattern;        // upper-cased, in the archive's code page
    uint64_t directory;
    uint64_t next;              // index of the next entry to test
};

void InitArchiveRecord(ArchiveRecord& record);
void TermArchiveRecord(ArchiveRecord& record);

// `copy`: work on an owned copy (the caller's bytes stay untouched). Without
// it the caller's image is deciphered in place at open and enciphered back
// at close (key mode), unless `leaveUndeciphered` is set. `keyString` null:
// the default key string. The code page is always 932.
int OpenArchiveFromMemory(ArchiveRecord& record, void* image, size_t size, bool copy, bool leaveUndeciphered,
                          const char* keyString, const wchar_t* path);
// Reads the header and the header block at once and the rest of the file
// on a reader thread; with `doNotWait` it returns while that read runs.
// Every later use of the record waits for it first.
int OpenArchiveFileToMemory(ArchiveRecord& record, const wchar_t* path, const char* keyString, bool doNotWait);
int OpenArchiveFileStreaming(ArchiveRecord& record, const wchar_t* path, const char* keyString);
// 1 when no whole-file read is pending or the pending one has just been
// completed (the file closed and the archive deciphered), 0 while it runs.
int FinishArchiveAsyncLoad(ArchiveRecord& record);
// Until FinishArchiveAsyncLoad reports completion.
void WaitForArchive(ArchiveRecord& record);
int CloseArchive(ArchiveRecord& record);

// Deciphers (or enciphers again: the XOR is its own inverse) every file
// below a directory in the image.
int DecodeWholeArchive(ArchiveRecord& record, uint64_t directory);

struct ArchiveNameRecord;
int ArchiveChangeDir(ArchiveRecord& record, std::string_view path, bool restoreOnFailure,
                     ArchiveNameRecord* nameOut);
int ArchiveChangeDirConvert(ArchiveRecord& record, const wchar_t* path);
int ArchiveEnterSubdir(ArchiveRecord& record, const ArchiveNameRecord& name);
bool ArchiveLookupFile(ArchiveRecord& record, std::string_view path, ArchiveLookupResult* out);

ArchiveSearch* ArchiveFindFirst(ArchiveRecord& record, std::string_view pattern, ArchiveFindData* out);
int ArchiveFindNext(ArchiveSearch* search, ArchiveFindData* out);
int ArchiveFindNextCounted(ArchiveSearch* search, ArchiveFindData* out);
void FreeArchiveSearch(ArchiveSearch* search);
// 0 when `name` matches `pattern` ('?' one character, '*' runs), else -1.
int MatchArchivePattern(const ArchiveRecord& record, std::string_view name, std::string_view pattern);

uint8_t* GetArchiveImage(ArchiveRecord& record);
int GetArchiveFileLocation(ArchiveRecord& record, const wchar_t* path, uint32_t* position, uint32_t* size);

// Deciphers a range with the record's cipher: the engine cipher when a hook
// is set, else key mode with `key` (no-key archives are left alone). In the
// engine cipher an archive without tables shows the "File Convert Error!"
// box and its bytes stay as they are.
void XorArchiveData(const ArchiveRecord& record, uint8_t* buffer, size_t length, uint64_t keyPosition,
                    const ArchiveKey& key);
// Reads `length` bytes at `position` of a streaming archive's file and
// deciphers them from `keyPosition` (key may be null: no deciphering).
bool ReadArchiveStreamData(const ArchiveRecord& record, void* file, uint8_t* buffer, size_t length,
                           uint64_t position, const ArchiveKey* key, uint64_t keyPosition);
// The per-file key string: the key string, then the upper-case names of the
// file and of each directory above it up to the root. Returns the length
// the key is made from: the key string's bytes plus the names' characters
// times the code page's unit size (so double-byte names count one byte a
// character and the key leaves the rest of the text out).
size_t MakeFileKeyString(const ArchiveRecord& record, uint64_t directory, uint64_t entryOffset,
                         uint8_t buffer[2048]);
ArchiveKey MakeFileKey(const ArchiveRecord& record, const ArchiveLookupResult& file);

// Decodes a file's stored bytes (already deciphered, `layout.storedSize`
// of them) into `out` (entry.dataSize bytes). False on a corrupt stream.
bool DecodeStoredArchiveFile(const uint8_t* stored, const ArchiveStoredLayout& layout,
                             const ArchiveFileEntry& entry, uint8_t huffmanKiB, uint8_t* out);

// The entry of the file table at `offset` (offsets come from lookups).
ArchiveFileEntry ArchiveEntryAt(const ArchiveRecord& record, uint64_t offset);

} // namespace DuZiz
