/*
 * Checks a byte ring whose reading and growing are library calls, while writing is left to the
 * owner of the buffer. The Write helper plays that owner: it reserves room, copies with
 * wrap-around and then raises dataSize, which bounds what a read may take. The tests drive it
 * through growth, wrapping, refused reads and a failed reservation, and look at the positions and
 * the capacity as well as the bytes.
 */
#include "core/ring_buffer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {
// Writing is the owner's part: reserve, copy at the write position with
// wrap-around, advance, count.
int Write(RingBuffer& ring, const std::vector<unsigned char>& bytes) {
    // Reserving comes first because growth can replace data, capacity and both positions; the loop
    // below must use the values left after it.
    if (ReserveRingBuffer(&ring, int(bytes.size())) != 0) return -1;
    for (unsigned char b : bytes) {
        // The wrap is tested before a store, not after it, so writePosition may rest at capacity
        // between two writes.
        if (ring.writePosition == ring.capacity) ring.writePosition = 0;
        ring.data[ring.writePosition++] = b;
    }
    ring.dataSize += int(bytes.size());
    return 0;
}

std::vector<unsigned char> Bytes(int count, int first) {
    std::vector<unsigned char> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[size_t(i)] = static_cast<unsigned char>(first + i);
    return v;
}

std::vector<unsigned char> Read(RingBuffer& ring, int count, int peek = 0) {
    std::vector<unsigned char> v(static_cast<size_t>(count));
    EXPECT_EQ(ReadRingBuffer(&ring, v.data(), count, peek), 0);
    return v;
}

struct RingFixture : ::testing::Test {
    RingFixture() { InitRingBuffer(&ring); }
    ~RingFixture() override { TermRingBuffer(&ring); }
    RingBuffer ring;
};
} // namespace

// The new capacity is the bytes to add, plus one and a half times the bytes held, plus 1000. With
// 1000 held and 20 to add, that is 20 + 1500 + 1000 = 2520.
TEST_F(RingFixture, GrowsToAddPlusHalfAgainPlus1000) {
    ASSERT_EQ(Write(ring, Bytes(10, 1)), 0);
    EXPECT_EQ(ring.capacity, 10 + 0 + 1000);
    ASSERT_EQ(Write(ring, Bytes(990, 11)), 0);
    EXPECT_EQ(ring.capacity, 1010) << "data that fits needs no growth";
    ASSERT_EQ(Write(ring, Bytes(20, 1)), 0);
    EXPECT_EQ(ring.capacity, 20 + 1000 * 3 / 2 + 1000);
    EXPECT_EQ(ring.dataSize, 1020);
    EXPECT_EQ(Read(ring, 1000), Bytes(1000, 1));
    EXPECT_EQ(Read(ring, 20), Bytes(20, 1));
}

TEST_F(RingFixture, KeepsDataAcrossWrapAround) {
    ASSERT_EQ(Write(ring, Bytes(900, 0)), 0);     // capacity 1900
    ASSERT_EQ(ring.capacity, 1900);
    Read(ring, 800);
    // Writing starts at 900: 1000 bytes reach the end at 1900 and the other 700 go to the front.
    // writePosition ends at 700, behind readPosition at 800, with the ring exactly 100 bytes short
    // of full.
    ASSERT_EQ(Write(ring, Bytes(1700, 7)), 0);    // 100 + 1700 fit, wrapping at 1900
    EXPECT_EQ(ring.capacity, 1900);
    EXPECT_LT(ring.writePosition, ring.readPosition);
    EXPECT_EQ(Read(ring, 100), Bytes(100, 800));
    EXPECT_EQ(Read(ring, 1700), Bytes(1700, 7));
    EXPECT_EQ(ring.dataSize, 0);
}

TEST_F(RingFixture, GrowthUnwrapsHeldBytes) {
    ASSERT_EQ(Write(ring, Bytes(900, 0)), 0);
    Read(ring, 800);
    ASSERT_EQ(Write(ring, Bytes(1700, 7)), 0);    // held bytes now wrap
    // 1800 held and 500 new bytes exceed 1900, so the capacity becomes 500 + 2700 + 1000 = 4200.
    // The two held pieces must be joined in reading order at the front, or the reads below would
    // return them swapped.
    ASSERT_EQ(Write(ring, Bytes(500, 3)), 0);     // does not fit: grows
    EXPECT_EQ(ring.capacity, 500 + 1800 * 3 / 2 + 1000);
    EXPECT_EQ(ring.readPosition, 0);
    EXPECT_EQ(Read(ring, 100), Bytes(100, 800));
    EXPECT_EQ(Read(ring, 1700), Bytes(1700, 7));
    EXPECT_EQ(Read(ring, 500), Bytes(500, 3));
}

TEST_F(RingFixture, RefusesReadsBeyondHeldBytes) {
    ASSERT_EQ(Write(ring, Bytes(5, 40)), 0);
    unsigned char out[10];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(ReadRingBuffer(&ring, out, 10, 1), -1);
    EXPECT_EQ(ReadRingBuffer(&ring, out, 10, 0), -1);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(ring.dataSize, 5);
    EXPECT_EQ(ring.readPosition, 0);
    EXPECT_EQ(Read(ring, 5, 1), Bytes(5, 40)) << "peeking leaves the bytes";
    EXPECT_EQ(ring.dataSize, 5);
    EXPECT_EQ(Read(ring, 5), Bytes(5, 40));
}

TEST_F(RingFixture, ReadPositionAtCapacityReadsFromStart) {
    ASSERT_EQ(Write(ring, Bytes(10, 0)), 0);   // capacity 1010
    Read(ring, 10);
    // A position equal to capacity means the same place as 0. Both are put at 1010 here, so the
    // write goes to the front and the read must follow it there, ending at 4.
    ring.readPosition = ring.capacity;
    ring.writePosition = ring.capacity;
    ASSERT_EQ(Write(ring, Bytes(4, 90)), 0);
    EXPECT_EQ(Read(ring, 4), Bytes(4, 90));
    EXPECT_EQ(ring.readPosition, 4);
}

TEST_F(RingFixture, FailedGrowthEmptiesTheRing) {
    ASSERT_EQ(Write(ring, Bytes(10, 0)), 0);
    // The growth rule would need 2147483647 + 15 + 1000 bytes, more than an int can hold. A failed
    // reservation gives up the ten held bytes too.
    EXPECT_EQ(ReserveRingBuffer(&ring, 0x7FFFFFFF), -1);
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(ring.capacity, 0);
    EXPECT_EQ(ring.dataSize, 0);
    ASSERT_EQ(Write(ring, Bytes(3, 1)), 0) << "the emptied ring works again";
    EXPECT_EQ(Read(ring, 3), Bytes(3, 1));
}
