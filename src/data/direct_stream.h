// The direct stream set: the fourteen stream operations over plain files
// (win_file_access.h), installed in the stream-function table when no
// archive reader stands in front of them.
// Reads never pass the file size taken at open; seeks are clamped to
// 0..size; a null stream is refused. One owner thread per stream.
#pragma once
#include "data/stream_function_table.h"

namespace DuZiz {

void* DirectStreamOpen(const wchar_t* path, int useReadAhead, int alwaysOne, int useReaderThread);
int DirectStreamClose(void* stream);
int64_t DirectStreamTell(void* stream);
int DirectStreamSeek(void* stream, int64_t offset, int origin);
size_t DirectStreamRead(void* buffer, size_t elementSize, size_t count, void* stream);
int DirectStreamEof(void* stream);            // -1 at the end, else 0
int DirectStreamIdleCheck(void* stream);
int DirectChangeDir(const wchar_t* path);
int DirectGetDir(wchar_t* buffer);
int DirectGetDirSize(wchar_t* buffer, size_t bufferBytes);
FindHandle DirectFindFirst(const wchar_t* pattern, FindFileDataW* out);
int DirectFindNext(FindHandle find, FindFileDataW* out);
int DirectFindClose(FindHandle find);
int ReturnZero(void*);

extern const StreamFunctionTable kDirectStreamFunctions;

} // namespace DuZiz
