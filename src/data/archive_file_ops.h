// How the archive reader reaches archive files on disk: open, size,
// positioned read, close. The default set goes through the file layer's
// direct stream functions; tests install a set over memory.
// Called by the archive reader and entry streams only. Each opened file is
// used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {


struct ArchiveFileOps {
    void* (*open)(const wchar_t* path);            // null when it cannot be opened
    void (*close)(void* file);
    int64_t (*size)(void* file);                   // -1 on failure
    // Reads up to `length` bytes at `position`; returns the bytes read.
    size_t (*readAt)(void* file, uint64_t position, void* buffer, size_t length);
};

const ArchiveFileOps& GetArchiveFileOps();
// null restores the default set. Returns the set that was installed.
const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops);

} // namespace DuZiz
