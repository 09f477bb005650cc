// Files that are replaced whole or not at all: saves, the player's settings,
// the texts, tables and screen images that event commands write. The bytes
// go to "<name>.tmp" beside the file and are flushed to the disk; only then
// does the temporary file take the file's place, in one step. A full disk,
// a refused write or a crash before that step leaves a file already at the
// name as it was, and the temporary file is removed on every failure.
// Callers: the save writer, Game.ini, the database CSV export, the text
// file command and the library's PNG and JPEG writers. Paths are UTF-8.
// Any thread; the seam is set only while no write runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace DuZiz {

// kDiskFull: the disk had too little free space for the bytes, before the
// write or after it failed; kAccessDenied: any other failed write or flush.
// kNotReplaced: the temporary file could not be made beside the file, or
// could not take its place (a folder that takes no new file, a file held
// open by another program); the bytes were never written short.
enum class FileWriteResult { kWritten, kDiskFull, kAccessDenied, kNotReplaced };

// The file functions behind the writer; tests replace parts.
struct FileWriteIo {
    void* (*createFile)(const std::string& pathUtf8);            // null on failure
    bool (*writeBytes)(void* file, const uint8_t* data, uint32_t count);
    bool (*closeFile)(void* file);                                // flushes; false on failure
    bool (*replaceFile)(const std::string& fromUtf8, const std::string& toUtf8);
    bool (*removeFile)(const std::string& pathUtf8);
    int64_t (*freeBytes)(const std::string& pathUtf8);             // -1 unknown
};
FileWriteIo SetFileWriteIo(const FileWriteIo& io);   // returns the previous one
const FileWriteIo& DefaultFileWriteIo();

// Never throws: a lack of memory fails the write (kAccessDenied).
FileWriteResult WriteFileReplacing(const std::string& pathUtf8, const void* data, size_t size);

} // namespace DuZiz
