#include "data/file_layer.h"
#include "data/archive_cache.h"
#include "data/full_path.h"
#include "core/async_load.h"
#include "core/async_load_args.h"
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
    int64_t asyncResult; // result of the last open or read on the worker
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

// Waits for the open or read still under way on the worker for `handle`
// (at most one: every call waits before it starts another). -1 when the
// handle is gone afterwards (a failed asynchronous open deletes it).
int WaitFilePending(int handle) {
    // The record is read under the type's lock: a failed open is deleted by
    // the worker under that lock as its load ends.
    EnterHandleTypeLock(kFileHandleType, __FILE__, __LINE__);
    FileHandleObject* o = FindFile(handle);
    const int loading = o ? IsHandleLoading(handle) : -1;
    const int slot = o ? o->header.requestIndex : -1;
    LeaveHandleTypeLock(kFileHandleType);
    if (loading < 0) return -1;
    if (loading == 1 && (slot < 0 || WaitAsyncLoadRequestDone(slot) != 0)) WaitHandleLoadDone(handle);
    return FindFile(handle) ? 0 : -1;
}

int OpenFileHandleStream(int handle, const wchar_t* path, int useReaderThread, bool fromWorker) {
    if (!fromWorker && WaitFilePending(handle) != 0) return -1;
    FileHandleObject* o = FindFile(handle);
    if (!o) return -1;
    void* stream = FileStreamOpen(path, useReaderThread != 0);
    if (!stream) return -1;
    o->ownedStream = stream;
    o->opsStream = stream;
    o->ops = *GetFileStreamOps();
    return 0;
}

int64_t ReadFileHandleNow(int handle, void* buffer, size_t size, bool fromWorker) {
    if (!fromWorker && WaitFilePending(handle) != 0) return -1;
    FileHandleObject* o = FindFile(handle);
    if (!o || !o->opsStream) return -1;
    if (size == 0) return 0;
    if (!buffer) return -1;
    return int64_t(o->ops.read(buffer, 1, size, o->opsStream));
}

// Worker side of an asynchronous open: (handle, full path).
void OpenFileHandleAsync(AsyncLoadRequest* request) {
    int at = 0;
    const int handle = UnpackAsyncArgInt(request->arguments(), &at);
    const wchar_t* path = UnpackAsyncArgWideString(request->arguments(), &at);
    const int flag = UnpackAsyncArgInt(request->arguments(), &at);
    const int result = OpenFileHandleStream(handle, path, flag, true);
    if (FileHandleObject* o = FindFile(handle)) o->asyncResult = result;
    EndHandleAsyncLoadOrDelete(handle, result != 0);
}

// Worker side of an asynchronous read: (handle, buffer, size).
void ReadFileHandleAsync(AsyncLoadRequest* request) {
    int at = 0;
    const int handle = UnpackAsyncArgInt(request->arguments(), &at);
    void* buffer = reinterpret_cast<void*>(intptr_t(UnpackAsyncArgInt(request->arguments(), &at)));
    const size_t size = size_t(uint32_t(UnpackAsyncArgInt(request->arguments(), &at)));
    const int64_t result = ReadFileHandleNow(handle, buffer, size, true);
    if (FileHandleObject* o = FindFile(handle)) o->asyncResult = result;
    EndHandleAsyncLoad(handle);
}

// Hands a packed request to the loading threads, recorded on the handle
// first so that the worker's end always finds the load it closes. False
// when the request table is full (the request is freed).
bool SubmitForHandle(int handle, AsyncLoadRequest* request) {
    if (BeginHandleAsyncLoad(handle, -1) != 0) {
        FreeAsyncLoadRequest(request);
        return false;
    }
    const int slot = SubmitAsyncLoadRequest(request);
    if (slot < 0) {
        FreeAsyncLoadRequest(request);
        EndHandleAsyncLoad(handle);
        return false;
    }
    // The worker may have finished already, and deleted the handle after a
    // failed open: the slot is written under the type's lock, and only while
    // the load is still under way (only a wait reads it).
    EnterHandleTypeLock(kFileHandleType, __FILE__, __LINE__);
    FileHandleObject* o = FindFile(handle);
    if (o && IsHandleLoading(handle) == 1) o->header.requestIndex = slot;
    LeaveHandleTypeLock(kFileHandleType);
    return true;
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
    return OpenFileHandleW(Utf8ToWide(path).c_str(), IsAsyncLoadEnabled());
}

int OpenFileHandleW(const wchar_t* path, int async) {
    if (!path) return 0;
    if (!Initialised) InitFileAccess();
    int handle = CreateHandle(kFileHandleType, 0, -1);
    if (handle == -1) return 0;
    if (!async) {
        if (OpenFileHandleStream(handle, path, 0, false) != 0) {
            DeleteHandle(handle, 0, 0);
            return 0;
        }
        return handle;
    }
    // The worker may run after the current directory changed: it gets the
    // full path.
    wchar_t full[1024];
    if (MakeFullPathW(path, full, sizeof full) != 0) {
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    int size = 0;
    PackAsyncArgInt(nullptr, &size, handle);
    if (PackAsyncArgWideString(nullptr, &size, full) < 0) {
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    PackAsyncArgInt(nullptr, &size, 0);
    AsyncLoadRequest* request = AllocAsyncLoadRequest(size);
    if (!request) {
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    int at = 0;
    PackAsyncArgInt(request->arguments(), &at, handle);
    PackAsyncArgWideString(request->arguments(), &at, full);
    PackAsyncArgInt(request->arguments(), &at, 0);
    request->procedure = OpenFileHandleAsync;
    if (!SubmitForHandle(handle, request)) {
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
    return ReadFileHandleEx(handle, buffer, size, IsAsyncLoadEnabled());
}

int64_t ReadFileHandleEx(int handle, void* buffer, size_t size, int async) {
    if (!FindFile(handle) || WaitFilePending(handle) != 0) return -1;
    if (!async) return ReadFileHandleNow(handle, buffer, size, false);
    if (size > 0xFFFFFFFFu) return -1;
    int packed = 0;
    for (int i = 0; i < 3; ++i) PackAsyncArgInt(nullptr, &packed, 0);
    AsyncLoadRequest* request = AllocAsyncLoadRequest(packed);
    if (!request) return -1;
    int at = 0;
    PackAsyncArgInt(request->arguments(), &at, handle);
    PackAsyncArgInt(request->arguments(), &at, int32_t(intptr_t(buffer)));
    PackAsyncArgInt(request->arguments(), &at, int32_t(uint32_t(size)));
    request->procedure = ReadFileHandleAsync;
    return SubmitForHandle(handle, request) ? 0 : -1;
}

int64_t GetFileHandleAsyncResult(int handle) {
    if (!FindFile(handle) || WaitFilePending(handle) != 0) return -1;
    return FindFile(handle)->asyncResult;
}

int CloseFileHandle(int handle) { return FindFile(handle) ? DeleteHandle(handle, IsAsyncLoadEnabled(), 0) : -1; }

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
