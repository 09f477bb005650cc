#include "data/file_layer.h"
#include "data/archive_cache.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/win_api.h"
#include "data/stream_function_table.h"
#include "data/text_encoding.h"
#include "data/win_file_access.h"

namespace DuZiz {
namespace {

struct FileHandleObject {
    HandleHeader header;
    StreamDataOps ops;   // a copy of the file operations
    void* opsStream;     // the stream those operations are passed
    void* ownedStream;   // closed with the handle
};

bool Initialised = false;
int OpenCount = 0;

FileHandleObject* FindFile(int handle) {
    if (handle <= 0 || ((handle >> kHandleTypeShift) & 31) != kFileHandleType) return nullptr;
    return reinterpret_cast<FileHandleObject*>(GetHandleObject(handle));
}

int InitFileHandle(HandleHeader*) {
    ++OpenCount;
    return 0;
}

// The type's term callback: closes the owned stream.
int TermFileHandle(HandleHeader* record) {
    auto* o = reinterpret_cast<FileHandleObject*>(record);
    if (o->ownedStream) FileStreamClose(o->ownedStream);
    o->ownedStream = o->opsStream = nullptr;
    --OpenCount;
    return 0;
}

int DumpFileRecord(HandleHeader* record) { return DumpFileHandle(record->handle); }

int OpenFileHandleStream(int handle, const wchar_t* path, int useReaderThread) {
    FileHandleObject* o = FindFile(handle);
    if (!o) return -1;
    void* stream = FileStreamOpen(path, useReaderThread != 0);
    if (!stream) return -1;
    o->ownedStream = stream;
    o->opsStream = stream;
    o->ops = *GetFileStreamOps();
    return 0;
}

} // namespace

int InitFileAccess() {
    if (Initialised) return -1;
    AddLogLine(L"ファイルアクセス処理の初期化...");
    if (RegisterHandleType(kFileHandleType, int(sizeof(FileHandleObject)), kMaxFileHandles, InitFileHandle,
                           TermFileHandle, DumpFileRecord, L"File") != 0)
        return -1;
    Initialised = true;
    AddLogLine(L"成功\n");
    return 0;
}

int TermFileAccess() {
    if (!Initialised) return -1;
    UnregisterHandleType(kFileHandleType);
    Initialised = false;
    return 0;
}

int OpenFileHandle(const char* path) {
    if (!path) return 0;
    return OpenFileHandleW(Utf8ToWide(path).c_str(), 0);
}

int OpenFileHandleW(const wchar_t* path, int) {
    if (!path) return 0;
    if (!Initialised) InitFileAccess();
    int handle = CreateHandle(kFileHandleType, 0, -1);
    if (handle == -1) return 0;
    if (OpenFileHandleStream(handle, path, 0) != 0) {
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    return handle;
}

int64_t GetFileSizeByPathW(const wchar_t* path) {
    void* stream = FileStreamOpen(path, 0);
    if (!stream) return -1;
    FileStreamSeek(stream, 0, 2);
    int64_t size = FileStreamTell(stream);
    FileStreamClose(stream);
    return size;
}

int64_t GetFileSizeByPath(const char* path) {
    if (!path) return -1;
    return GetFileSizeByPathW(Utf8ToWide(path).c_str());
}

int64_t ReadFileHandle(void* buffer, size_t size, int handle) {
    FileHandleObject* o = FindFile(handle);
    if (!o || !o->opsStream) return -1;
    if (size == 0) return 0;
    if (!buffer) return -1;
    return int64_t(o->ops.read(buffer, 1, size, o->opsStream));
}

int CloseFileHandle(int handle) { return FindFile(handle) ? DeleteHandle(handle, 0, 0) : -1; }

int CountFileHandles() { return OpenCount; }

int DumpFileHandle(int handle) {
    FileHandleObject* o = FindFile(handle);
    if (!o || !o->opsStream) return -1;
    int64_t position = o->ops.tell(o->opsStream);
    o->ops.seek(o->opsStream, 0, 2);
    int64_t size = o->ops.tell(o->opsStream);
    o->ops.seek(o->opsStream, position, 0);
    AddLogLineFormat(L"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", unsigned(handle),
                     (long long)size, (long long)position);
    return 0;
}

void* CreateOutputFileW(const wchar_t* path) {
    EnsureWindowsApi();
    if (!path) return nullptr;
    WinApi.DeleteFileW(path);
    HANDLE h = WinApi.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void* CreateOutputFile(const wchar_t* path) { return CreateOutputFileW(path); }

int CloseOutputFile(void* file) {
    EnsureWindowsApi();
    if (!file) return -1;
    return WinApi.CloseHandle(static_cast<HANDLE>(file)) ? 0 : -1;
}

int RewindOutputFile(void* file) { return RewindWinOutputFile(file); }

int WriteOutputFile(void* file, const void* data, size_t size) { return WriteWinOutputFile(file, data, size); }

int FileSetArchiveExtension(const wchar_t* extension) { return SetArchiveExtension(extension); }
int FileSetArchiveKeyString(const char* keyString) { return SetArchiveKeyString(keyString); }
int FilePreferArchive() { return PreferArchiveOverFolder(); }

} // namespace DuZiz
