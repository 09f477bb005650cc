/*
 * Sends file and folder calls through one replaceable table of function pointers, so callers need
 * not know which set serves them. The wrappers turn away null streams and find handles of -1, then
 * look up the slot anew at each call, so a changed table takes effect at once, even for streams
 * already open. The default set follows from the archive switch and the provided archive set;
 * changing either rewrites the table only if it still held the default, so a custom table
 * survives. Narrow searches convert UTF-8 around the wide ones.
 */
#include "data/stream_function_table.h"
#include "data/direct_stream.h"
#include "data/memory_stream.h"
#include "data/text_encoding.h"
#include <cstring>
#include <string>

namespace DuZiz {
namespace {

// The archive switch starts on; without an archive-aware set the direct
// set is the default all the same.
int ArchiveSwitch = 1;
// Only the pointer is kept, so the provided table must stay valid until it is replaced or
// withdrawn. Installing copies its slots; later edits to it do not reach CurrentTable by
// themselves.
const StreamFunctionTable* ArchiveSet = nullptr;
// Spelled out so that the table is filled before any constructor runs.
StreamFunctionTable CurrentTable = {
    DirectStreamOpen, DirectStreamClose,     DirectStreamTell, DirectStreamSeek, DirectStreamRead,
    DirectStreamEof,  DirectStreamIdleCheck, ReturnZero,       DirectChangeDir,  DirectGetDir,
    DirectGetDirSize, DirectFindFirst,       DirectFindNext,   DirectFindClose,
};

const StreamFunctionTable& DefaultSet() {
    return (ArchiveSwitch && ArchiveSet) ? *ArchiveSet : kDirectStreamFunctions;
}

// These go through the wrappers instead of storing slot pointers, so decoders holding FileOps
// follow a table that is replaced later.
int64_t OpsTell(void* s) { return FileStreamTell(s); }
int OpsSeek(void* s, int64_t offset, int origin) { return FileStreamSeek(s, offset, origin); }
size_t OpsRead(void* b, size_t e, size_t c, void* s) { return FileStreamRead(b, e, c, s); }
int OpsEof(void* s) { return FileStreamEof(s); }
int OpsIdle(void* s) { return FileStreamIdleCheck(s); }
int OpsClose(void* s) { return FileStreamClose(s); }
int MemoryIdle(void*) { return 1; }

// The end test, idle test and close share one signature, so the compiler would not notice if they
// were swapped.
const StreamDataOps FileOps = {OpsTell, OpsSeek, OpsRead, OpsEof, OpsIdle, OpsClose};
const StreamDataOps MemoryOps = {MemoryStreamTell, MemoryStreamSeek, MemoryStreamRead,
                                 MemoryStreamEof,  MemoryIdle,       FreeMemoryStream};

// The narrow forms are UTF-8; names are cut at a whole character.
void CopyUtf8Cut(const std::string& text, char* out, size_t outBytes) {
    // One byte is kept for the terminator, so outBytes must be at least 1 or the subtraction
    // wraps. The loop steps back while the first byte left out continues a character.
    size_t n = text.size() < outBytes - 1 ? text.size() : outBytes - 1;
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

StreamFunctionTable* GetStreamFunctionTable() { return &CurrentTable; }

int InstallStreamFunctions() {
    CurrentTable = DefaultSet();
    return 0;
}

int ResetStreamFunctions() { return InstallStreamFunctions(); }

int IsDefaultStreamFunctions() {
    const StreamFunctionTable& d = DefaultSet();
    const StreamFunctionTable& c = CurrentTable;
    return c.open == d.open && c.close == d.close && c.tell == d.tell && c.seek == d.seek &&
           c.read == d.read && c.eof == d.eof && c.changeDir == d.changeDir && c.getDir == d.getDir &&
           c.getDirSize == d.getDirSize && c.findFirst == d.findFirst && c.findNext == d.findNext &&
           c.findClose == d.findClose;
}

int FileEnableArchive() {
    if (ArchiveSwitch) return 0;
    // Has to be asked before the switch changes: afterwards DefaultSet may name another set, and
    // an untouched table would pass for a custom one.
    bool wasDefault = IsDefaultStreamFunctions();
    ArchiveSwitch = 1;
    if (wasDefault) InstallStreamFunctions();
    return 0;
}

void SetArchiveStreamFunctions(const StreamFunctionTable* table) {
    bool wasDefault = IsDefaultStreamFunctions();
    ArchiveSet = table;
    if (wasDefault) InstallStreamFunctions();
}

void* FileStreamOpen(const wchar_t* path, int useReaderThread) {
    if (!path) return nullptr;
    return CurrentTable.open(path, 0, 1, useReaderThread != 0);
}
int FileStreamClose(void* stream) { return stream ? CurrentTable.close(stream) : -1; }
int64_t FileStreamTell(void* stream) { return stream ? CurrentTable.tell(stream) : -1; }
int FileStreamSeek(void* stream, int64_t offset, int origin) {
    return stream ? CurrentTable.seek(stream, offset, origin) : -1;
}
size_t FileStreamRead(void* buffer, size_t elementSize, size_t count, void* stream) {
    return (stream && buffer) ? CurrentTable.read(buffer, elementSize, count, stream) : 0;
}
int FileStreamEof(void* stream) { return stream ? CurrentTable.eof(stream) : -1; }
// A missing stream counts as idle, so a caller waiting for the end of a read does not wait on it
// forever.
int FileStreamIdleCheck(void* stream) { return stream ? CurrentTable.idleCheck(stream) : 1; }
int FileStreamIsInArchive(void* stream) { return stream ? CurrentTable.isInArchive(stream) : 0; }
int FileStreamChangeDir(const wchar_t* path) { return path ? CurrentTable.changeDir(path) : 0; }
int FileStreamGetDir(wchar_t* buffer, int bufferBytes) {
    // The size is in bytes, and less than 2 cannot hold one UTF-16 unit. Negative sizes stop here
    // too, before the cast would make them huge.
    if (!buffer || bufferBytes < 2) return 0;
    return CurrentTable.getDirSize ? CurrentTable.getDirSize(buffer, size_t(bufferBytes)) : CurrentTable.getDir(buffer);
}
FindHandle FileStreamFindFirstW(const wchar_t* pattern, FindFileDataW* out) {
    return pattern ? CurrentTable.findFirst(pattern, out) : -1;
}
int FileStreamFindNextW(FindHandle find, FindFileDataW* out) {
    return find == -1 ? -1 : CurrentTable.findNext(find, out);
}
int FileStreamFindClose(FindHandle find) { return find == -1 ? -1 : CurrentTable.findClose(find); }

void ConvertFindDataToChar(const FindFileDataW& in, FindFileData& out) {
    // The bounded length keeps a name that fills all 260 units without a terminator from being
    // read past its end.
    std::wstring name(in.name, wcsnlen(in.name, 260));
    // A name that fits in UTF-16 may not fit in UTF-8: 100 characters of three bytes each are cut
    // from 300 bytes to 258, which is 86 whole characters.
    CopyUtf8Cut(WideToUtf8(name), out.name, sizeof out.name);
    out.directory = in.directory;
    out.size = in.size;
    out.creationTime = in.creationTime;
    out.lastWriteTime = in.lastWriteTime;
}

FindHandle FileFindFirst(const char* pattern, FindFileData* out) {
    if (!pattern) return -1;
    FindFileDataW wide{};
    FindHandle find = FileStreamFindFirstW(Utf8ToWide(pattern).c_str(), out ? &wide : nullptr);
    if (find != -1 && out) ConvertFindDataToChar(wide, *out);
    return find;
}

int FileFindNext(FindHandle find, FindFileData* out) {
    FindFileDataW wide{};
    int r = FileStreamFindNextW(find, out ? &wide : nullptr);
    // At the end of the search `out` is left alone and still holds the previous hit.
    if (r == 0 && out) ConvertFindDataToChar(wide, *out);
    return r;
}

int FileFindClose(FindHandle find) { return FileStreamFindClose(find); }

const StreamDataOps* GetFileStreamOps() { return &FileOps; }
const StreamDataOps* GetMemoryStreamOps() { return &MemoryOps; }

} // namespace DuZiz
