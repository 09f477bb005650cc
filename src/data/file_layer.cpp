#include "data/file_layer.h"
#include "core/log.h"
#include "core/win_api.h"
#include "data/stream_function_table.h"
#include "data/text_encoding.h"
#include "data/win_file_access.h"
#include <cstdio>
#include <vector>

namespace DuZiz {
namespace {

struct FileHandleObject {
    StreamDataOps ops;   // a copy of the file operations
    void* opsStream;     // the stream those operations are passed
    void* ownedStream;   // closed with the handle
};

// File handles in the library's handle format: type in bits 26-30, a
// check counter (1..254) in bits 18-25, the slot in bits 0-17.
// A minimal table of its own until the library's handle manager exists;
// then the type is registered there and this table goes.
class FileHandleTable {
public:
    int Create() {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].used) return Fill(i);
        if (slots_.size() >= size_t(kMaxFileHandles)) return -1;
        slots_.push_back({});
        return Fill(slots_.size() - 1);
    }
    FileHandleObject* Find(int handle) {
        if (handle <= 0 || ((handle >> 26) & 31) != kFileHandleType) return nullptr;
        size_t slot = size_t(handle & 0x3FFFF);
        if (slot >= slots_.size() || !slots_[slot].used || slots_[slot].check != ((handle >> 18) & 0xFF))
            return nullptr;
        return &slots_[slot].object;
    }
    int Delete(int handle) {
        FileHandleObject* o = Find(handle);
        if (!o) return -1;
        Term(*o);
        slots_[size_t(handle & 0x3FFFF)].used = false;
        return 0;
    }
    void DeleteAll() {
        for (auto& s : slots_)
            if (s.used) {
                Term(s.object);
                s.used = false;
            }
    }
    int Count() const {
        int n = 0;
        for (auto& s : slots_) n += s.used;
        return n;
    }
private:
    struct Slot {
        bool used = false;
        int check = 0;
        FileHandleObject object{};
    };
    int Fill(size_t i) {
        Slot& s = slots_[i];
        s.check = s.check >= 254 ? 1 : s.check + 1;
        s.used = true;
        s.object = {};
        return (kFileHandleType << 26) | (s.check << 18) | int(i);
    }
    // The type's term callback: closes the owned stream.
    static void Term(FileHandleObject& o) {
        if (o.ownedStream) FileStreamClose(o.ownedStream);
        o = {};
    }
    std::vector<Slot> slots_;
};

bool Initialised = false;
FileHandleTable Handles;

int OpenFileHandleStream(int handle, const wchar_t* path, int useReaderThread) {
    FileHandleObject* o = Handles.Find(handle);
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
    Initialised = true;
    AddLogLine(L"成功\n");
    return 0;
}

int TermFileAccess() {
    if (!Initialised) return -1;
    Handles.DeleteAll();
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
    int handle = Handles.Create();
    if (handle == -1) return 0;
    if (OpenFileHandleStream(handle, path, 0) != 0) {
        Handles.Delete(handle);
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
    FileHandleObject* o = Handles.Find(handle);
    if (!o || !o->opsStream) return -1;
    if (size == 0) return 0;
    if (!buffer) return -1;
    return int64_t(o->ops.read(buffer, 1, size, o->opsStream));
}

int CloseFileHandle(int handle) { return Handles.Delete(handle); }

int CountFileHandles() { return Handles.Count(); }

int DumpFileHandle(int handle) {
    FileHandleObject* o = Handles.Find(handle);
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

} // namespace DuZiz
