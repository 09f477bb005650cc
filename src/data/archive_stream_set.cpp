// The archive-aware set in the file layer's stream-function table: the
// archive cache's fourteen operations, with found records converted to the
// file layer's form. Built only where the file layer's table exists.
#include "data/archive_cache.h"

#if __has_include("data/stream_function_table.h")
#include "core/win_api.h"
#include "data/stream_function_table.h"
#include <cwchar>

namespace DuZiz {
namespace {

DateTimeRecord ToDateTime(uint64_t fileTime) {
    DateTimeRecord out{};
    if (fileTime == 0) return out;
    EnsureWindowsApi();
    FILETIME utc{DWORD(fileTime), DWORD(fileTime >> 32)}, local;
    SYSTEMTIME st;
    if (!WinApi.FileTimeToLocalFileTime(&utc, &local) || !WinApi.FileTimeToSystemTime(&local, &st)) return out;
    out = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    return out;
}

void ToFindData(const ArchiveFindData& in, FindFileDataW* out) {
    if (!out) return;
    size_t n = in.name.size() < 259 ? in.name.size() : 259;
    if (n == 259 && in.name[258] >= 0xD800 && in.name[258] < 0xDC00) --n;   // keep surrogate pairs whole
    std::wmemcpy(out->name, in.name.data(), n);
    out->name[n] = 0;
    out->directory = in.directory ? 1 : 0;
    out->size = int64_t(in.size);
    out->creationTime = ToDateTime(in.creationTime);
    out->lastWriteTime = ToDateTime(in.lastWriteTime);
}

FindHandle FindFirstSlot(const wchar_t* pattern, FindFileDataW* out) {
    ArchiveFindData found;
    intptr_t h = ArchiveStreamFindFirst(pattern, out ? &found : nullptr);
    if (h != -1) ToFindData(found, out);
    return h;
}

int FindNextSlot(FindHandle find, FindFileDataW* out) {
    ArchiveFindData found;
    int rc = ArchiveStreamFindNext(find, out ? &found : nullptr);
    if (rc == 0) ToFindData(found, out);
    return rc;
}

const StreamFunctionTable kArchiveStreamFunctions = {
    ArchiveStreamOpen,      ArchiveStreamClose,    ArchiveStreamTell,        ArchiveStreamSeek,
    ArchiveStreamRead,      ArchiveStreamEof,      ArchiveStreamIdleCheck,   ArchiveStreamIsInArchive,
    ArchiveStreamChangeDir, ArchiveStreamGetDir,   ArchiveStreamGetDirSize,  FindFirstSlot,
    FindNextSlot,           ArchiveStreamFindClose};

} // namespace

int InstallArchiveStreamFunctions() {
    SetArchiveStreamFunctions(&kArchiveStreamFunctions);
    return 0;
}

} // namespace DuZiz

#else

namespace DuZiz {
int InstallArchiveStreamFunctions() { return -1; }   // no file layer to install into
} // namespace DuZiz

#endif
