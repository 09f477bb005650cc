/*
 * Checks reading, seeking and end detection on a stream over six bytes in memory, first by direct
 * calls and then through its table of operations. The position always stays within 0 to 6, and the
 * end flag is set by a read that finds nothing left, not by reaching the end.
 */
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace DuZiz;

namespace {

// Each test gets its own stream at position 0. The bytes are declared before the stream because
// members are initialised in that order.
struct MemoryStreamFixture : ::testing::Test {
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    MemoryStream* s = CreateMemoryStream(bytes, sizeof bytes);
    ~MemoryStreamFixture() override { FreeMemoryStream(s); }
};

TEST_F(MemoryStreamFixture, ShortTailCountsAsOneElement) {
    ASSERT_NE(s, nullptr);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    // Eight bytes are asked for and six are there: one whole element of 4 is copied, and the
    // position stops at 4 so that the tail is left for the next call.
    EXPECT_EQ(MemoryStreamRead(out, 4, 2, s), 1u);
    EXPECT_EQ(MemoryStreamTell(s), 4);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[4], 0xEE);   // nothing beyond the whole element

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(MemoryStreamRead(out, 4, 2, s), 1u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(MemoryStreamEof(s), 0);

    EXPECT_EQ(MemoryStreamRead(out, 4, 2, s), 0u);
    EXPECT_NE(MemoryStreamEof(s), 0);
}

TEST_F(MemoryStreamFixture, ZeroElementsCopyNothing) {
    uint8_t out[1] = {0xEE};
    EXPECT_EQ(MemoryStreamRead(out, 4, 0, s), 0u);
    EXPECT_EQ(MemoryStreamRead(out, 0, 5, s), 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(MemoryStreamTell(s), 0);
}

TEST_F(MemoryStreamFixture, SeekClampsAndClearsEnd) {
    // Origins 0, 1 and 2 count from the start, the current position and the end. Results are held
    // within 0 to 6, an unknown origin goes to 0, and 3 + INT64_MAX must give 6 without wrapping
    // to a negative position.
    struct Row { const char* name; int64_t start, offset; int origin; int64_t want; };
    const Row rows[] = {
        {"from start", 0, 3, 0, 3},
        {"from current", 2, 3, 1, 5},
        {"from end", 0, -2, 2, 4},
        {"past the end", 0, 10, 2, 6},
        {"before the start", 1, -5, 1, 0},
        {"unknown origin", 4, 3, 7, 0},
        {"huge offset", 3, INT64_MAX, 1, 6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MemoryStreamSeek(s, r.start, 0);
        EXPECT_EQ(MemoryStreamSeek(s, r.offset, r.origin), 0);
        EXPECT_EQ(MemoryStreamTell(s), r.want);
    }
    uint8_t out[8];
    MemoryStreamSeek(s, 0, 2);
    MemoryStreamRead(out, 1, 1, s);
    ASSERT_NE(MemoryStreamEof(s), 0);
    MemoryStreamSeek(s, 0, 0);
    EXPECT_EQ(MemoryStreamEof(s), 0);
}

TEST_F(MemoryStreamFixture, OperationTableReachesTheStream) {
    const StreamDataOps* ops = GetMemoryStreamOps();
    uint8_t out[3];
    EXPECT_EQ(ops->seek(s, 2, 0), 0);
    EXPECT_EQ(ops->read(out, 1, 3, s), 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(ops->tell(s), 5);
    EXPECT_EQ(ops->idleCheck(s), 1);
    // Closing is tried on a second stream because the fixture still frees its own.
    MemoryStream* other = CreateMemoryStream(bytes, 2);
    EXPECT_EQ(ops->close(other), 0);
}

} // namespace
