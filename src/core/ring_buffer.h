// RingBuffer: a growable byte ring used by the sound and network modules.
// The owner writes: ReserveRingBuffer(ring, n), then copies n bytes at the
// write position (wrapping at the capacity), advances the write position
// and raises the data size. ReadRingBuffer takes bytes out in order.
// Growth to add + held × 3 / 2 + 1,000 bytes keeps the held bytes and
// unwraps them to the start of the new block. When growth fails the ring
// is emptied, the failure is logged and -1 returned.
// A position equal to the capacity means 0. Not locked: one owner thread,
// or the owner's lock.
#pragma once

namespace DuZiz {

struct RingBuffer {
    unsigned char* data;
    int readPosition;
    int writePosition;
    int dataSize;       // bytes held
    int capacity;       // bytes
};

int InitRingBuffer(RingBuffer* ring);
int TermRingBuffer(RingBuffer* ring);
// 0, or -1 (nothing read, nothing changed) when fewer bytes are held.
int ReadRingBuffer(RingBuffer* ring, void* destination, int length, int peek);
// Makes room for `add` more bytes; 0, or -1 on allocation failure.
int ReserveRingBuffer(RingBuffer* ring, int add);

} // namespace DuZiz
