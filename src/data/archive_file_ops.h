// How the archive reader reaches archive files on disk: open, size,
// positioned read, close, and reads handed to a reader thread. The default
// set goes through the file layer's direct stream functions; tests install
// a set over memory.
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
    // Always finished when it returns, also on a file with a reader thread.
    size_t (*readAt)(void* file, uint64_t position, void* buffer, size_t length);
    // Reads that run while the caller goes on (null in a set without them:
    // the reader then reads at once). openThreaded opens a file served by
    // its own reader thread; startRead hands a read to that thread and
    // returns; idle is 1 once no read is under way.
    void* (*openThreaded)(const wchar_t* path);
    bool (*startRead)(void* file, uint64_t position, void* buffer, size_t length);
    int (*idle)(void* file);
};

const ArchiveFileOps& GetArchiveFileOps();
// null restores the default set. Returns the set that was installed.
const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops);

} // namespace DuZiz
