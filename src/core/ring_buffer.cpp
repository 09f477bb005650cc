/*
 * Keeps a byte queue in one heap block that is read in a circle and replaced by a larger one when
 * room runs out. Reading and growing first fold positions at the capacity back to 0, then share
 * one copy routine that handles the wrap. The ring must be initialised before use, and a caller
 * must reserve before it writes.
 */
#include "core/ring_buffer.h"
#include "core/interim_alloc.h"
#include "core/log.h"
#include <cstdint>
#include <cstring>

namespace DuZiz {
namespace {
void NormalisePositions(RingBuffer* ring) {
    if (ring->readPosition == ring->capacity) ring->readPosition = 0;
    if (ring->writePosition == ring->capacity) ring->writePosition = 0;
}

// Copies `length` held bytes from the read position to `destination`,
// wrapping at the end of the block.
void CopyOut(const RingBuffer* ring, unsigned char* destination, int length) {
    // With capacity 10, read position 8 and length 5, two bytes come from the end and three from
    // the start.
    const int untilEnd = ring->capacity - ring->readPosition;
    if (length <= untilEnd) {
        std::memcpy(destination, ring->data + ring->readPosition, size_t(length));
    } else {
        std::memcpy(destination, ring->data + ring->readPosition, size_t(untilEnd));
        std::memcpy(destination + untilEnd, ring->data, size_t(length - untilEnd));
    }
}
} // namespace

int InitRingBuffer(RingBuffer* ring) {
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

int TermRingBuffer(RingBuffer* ring) {
    InterimFree(ring->data);
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

int ReadRingBuffer(RingBuffer* ring, void* destination, int length, int peek) {
    NormalisePositions(ring);
    if (length < 0 || length > ring->dataSize) return -1;
    // Returning here also keeps an empty ring of capacity 0 away from the modulo below.
    if (length == 0) return 0;
    CopyOut(ring, static_cast<unsigned char*>(destination), length);
    if (!peek) {
        ring->readPosition = (ring->readPosition + length) % ring->capacity;
        ring->dataSize -= length;
    }
    return 0;
}

int ReserveRingBuffer(RingBuffer* ring, int add) {
    NormalisePositions(ring);
    if (add < 0) add = 0;
    // The sum is taken in 64 bits because two large ints could overflow.
    if (int64_t(ring->capacity) >= int64_t(ring->dataSize) + add) return 0;
    // 100 held bytes and 50 to add give 50 + 150 + 1000 = 1200.
    const int64_t wanted = int64_t(add) + int64_t(ring->dataSize) * 3 / 2 + 1000;
    unsigned char* block = wanted <= INT32_MAX ? static_cast<unsigned char*>(INTERIM_ALLOC(size_t(wanted))) : nullptr;
    if (!block) {
        InterimFree(ring->data);
        std::memset(ring, 0, sizeof *ring);
        AddLogLineFormat(L"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", int(wanted));
        return -1;
    }
    // Must run before the old block is freed and while the old capacity and read position still
    // stand.
    if (ring->dataSize > 0) CopyOut(ring, block, ring->dataSize);
    InterimFree(ring->data);
    ring->data = block;
    ring->capacity = int(wanted);
    ring->readPosition = 0;
    ring->writePosition = ring->dataSize;
    return 0;
}

} // namespace DuZiz
