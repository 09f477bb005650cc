// A read stream over bytes in memory, for decoders that take a stream and
// its StreamDataOps (GetMemoryStreamOps) when the data is already loaded.
// Never reads outside [data, data + size); seeks are clamped to 0..size.
// The data is not owned. One owner thread per stream.
#pragma once
#include <cstdint>
#include <cstddef>

namespace DuZiz {

struct MemoryStream {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    int endFlag;
};

MemoryStream* CreateMemoryStream(const void* data, uint32_t size);   // null on allocation failure
int FreeMemoryStream(void* stream);                                   // frees the record, not the data
int64_t MemoryStreamTell(void* stream);
int MemoryStreamSeek(void* stream, int64_t offset, int origin);
// Whole elements copied; a short tail of fewer than elementSize bytes is
// copied and counts as one element.
size_t MemoryStreamRead(void* buffer, size_t elementSize, size_t count, void* stream);
int MemoryStreamEof(void* stream);

} // namespace DuZiz
