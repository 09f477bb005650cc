// How the archive reader reaches archive files on disk (open, size,
// positioned read, close), and how the archive-aware stream functions reach
// plain files and folders beside the archives. The default set goes through the library's
// Windows file access; tests install a set over memory.
// Called by the archive reader and entry streams only. Each opened file is
// used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace DuZiz {

// What a search yields per entry (times are Windows file times).
struct ArchiveFindData {
    std::wstring name;
    bool directory;
    uint64_t size;
    uint64_t creationTime;
    uint64_t lastWriteTime;
};

struct ArchiveFileOps {
    void* (*open)(const wchar_t* path);            // null when it cannot be opened
    void (*close)(void* file);
    int64_t (*size)(void* file);                   // -1 on failure
    // Reads up to `length` bytes at `position`; returns the bytes read.
    size_t (*readAt)(void* file, uint64_t position, void* buffer, size_t length);
    // Plain-folder search for the archive-aware search's fallback: a
    // handle or -1; next gives -1 at the end. May be null (no search).
    intptr_t (*findFirst)(const wchar_t* pattern, ArchiveFindData* out);
    int (*findNext)(intptr_t find, ArchiveFindData* out);
    int (*findClose)(intptr_t find);
};

const ArchiveFileOps& GetArchiveFileOps();
// null restores the default set. Returns the set that was installed.
const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops);

} // namespace DuZiz
