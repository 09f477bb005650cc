/*
 * Serves a block of bytes owned by the caller through C-style callbacks that take the stream as
 * `void*`. Reading and seeking share `position` and keep it within 0..size, so the subtraction
 * that gives the remaining bytes cannot wrap.
 */
#include "data/memory_stream.h"
#include <cstdlib>
#include <cstring>

namespace DuZiz {

MemoryStream* CreateMemoryStream(const void* data, uint32_t size) {
    auto* s = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
    if (!s) return nullptr;
    s->data = static_cast<const uint8_t*>(data);
    // A null block counts as empty, so a read ends before it touches the pointer.
    s->size = data ? size : 0;
    return s;
}

int FreeMemoryStream(void* stream) {
    std::free(stream);
    return 0;
}

int64_t MemoryStreamTell(void* stream) { return static_cast<MemoryStream*>(stream)->position; }

int MemoryStreamSeek(void* stream, int64_t offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    int64_t from = origin == 1 ? s->position : origin == 2 ? s->size : 0;
    int64_t target;
    if (origin != 0 && origin != 1 && origin != 2) target = 0;
    else if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : s->size;
    // With size 10, offset -3 from the end gives 7 and offset 5 from the end is held at 10.
    if (target < 0) target = 0;
    if (target > s->size) target = s->size;
    s->position = uint32_t(target);
    s->endFlag = 0;
    return 0;
}

size_t MemoryStreamRead(void* buffer, size_t elementSize, size_t count, void* stream) {
    auto* s = static_cast<MemoryStream*>(stream);
    uint32_t remaining = s->size - s->position;
    if (remaining == 0) {
        s->endFlag = 1;
        return 0;
    }
    // Without this, zero-sized elements would pass as a whole request and report `count` with
    // nothing copied.
    if (elementSize == 0) return 0;
    uint64_t wanted = uint64_t(elementSize) * count;
    size_t bytes;
    if (wanted <= remaining) {
        bytes = size_t(wanted);
    } else {
        // With 10 bytes left and three 4-byte elements wanted, this copies two; the next read
        // returns the last 2 bytes as one.
        count = remaining / elementSize;
        if (count > 0) {
            bytes = count * elementSize;
        } else {
            bytes = remaining;   // a short tail counts as one element
            count = 1;
        }
    }
    std::memcpy(buffer, s->data + s->position, bytes);
    s->position += uint32_t(bytes);
    // Reaching the end exactly leaves the flag clear; the next read, finding nothing left, sets
    // it.
    s->endFlag = 0;
    return count;
}

int MemoryStreamEof(void* stream) { return static_cast<MemoryStream*>(stream)->endFlag; }

} // namespace DuZiz
