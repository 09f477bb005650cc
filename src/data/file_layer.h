// The file layer's entry points for whole-file reads and output files.
// File handles (handle type 17, "File") read a file from wherever the
// current stream functions find it: OpenFileHandle, GetFileSizeByPath,
// ReadFileHandle, CloseFileHandle. Output files are plain Windows files,
// written in place; files replaced whole go through data/file_replace.h.
// Callers: every engine data loader, the library's image, sound and movie
// code. Narrow paths are UTF-8.
// Bad input: a path that cannot be opened gives handle 0 (and size -1);
// invalid or closed handles give -1 from the read functions; a read never
// writes more than the size asked for.
// Asynchronous opening and reading: when the library's asynchronous-load
// switch is on (this program never turns it on), OpenFileHandle and
// ReadFileHandle hand the work to the loading threads and return at once
// (the read returns 0); every later call on the handle first waits for
// the work under way. A failed asynchronous open deletes the handle, so
// later calls on it give -1. The calls themselves are for the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr int kFileHandleType = 17;
constexpr int kMaxFileHandles = 0x8000;

// Once; a second call returns -1 and changes nothing.
int InitFileAccess();
// Closes the files still open and ends the layer; -1 when not started.
int TermFileAccess();

int OpenFileHandle(const char* path);                         // handle, or 0
int OpenFileHandleW(const wchar_t* path, int async = 0);      // handle, or 0
int64_t GetFileSizeByPath(const char* path);                  // -1 when it cannot be opened
int64_t GetFileSizeByPathW(const wchar_t* path);
// Bytes read into `buffer` (at most `size`), or -1 for an invalid handle.
// With the asynchronous-load switch on: 0 once the read was handed over.
int64_t ReadFileHandle(void* buffer, size_t size, int handle);
int64_t ReadFileHandleEx(int handle, void* buffer, size_t size, int async);
// Waits for the handle's pending work; its result (0 or -1 for an open,
// the bytes read for a read), or -1 when the handle is gone.
int64_t GetFileHandleAsyncResult(int handle);
// With the switch on the deletion is queued for the message step and done
// once the handle's work has ended.
int CloseFileHandle(int handle);                              // 0, or -1 for an invalid handle
// Logs "Handle:… FileSize:… CurrentPos:…" for an open handle.
int DumpFileHandle(int handle);
int CountFileHandles();                                       // open File handles

// Archive settings, forwarded to the archive cache: the extension without
// its dot ("nusk"), the key string (null: the default one), and archives
// searched before plain folders.
int FileSetArchiveExtension(const wchar_t* extension);
int FileSetArchiveKeyString(const char* keyString);
int FilePreferArchive();

// Output files: UTF-16 paths; the Windows handle, or null.
void* CreateOutputFileW(const wchar_t* path);
void* CreateOutputFile(const wchar_t* path);
int CloseOutputFile(void* file);
int RewindOutputFile(void* file);
// 0 when every byte was written, -1 otherwise.
int WriteOutputFile(void* file, const void* data, size_t size);

} // namespace DuZiz
