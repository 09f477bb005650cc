/*
 * Checks how a key string becomes a seven-byte archive key and how that key is XORed over data.
 * The first two tests pin the key maker with known bytes and with a CRC-32 calculation done here;
 * the last compares the XOR routine with a plain byte loop. Archives depend on both staying exact,
 * since a changed key makes stored data unreadable.
 */
#include "data/archive_key.h"
#include "data/crc32.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {
std::vector<uint8_t> KeyBytes(const ArchiveKey& k) { return {k.bytes, k.bytes + kArchiveKeySize}; }
}

TEST(MakeArchiveKey, KnownKeys) {
    struct Row { const char* name; const char* text; size_t length; std::vector<uint8_t> want; };
    // Length 0 means the text is measured up to its terminator; any other length cuts it there, so
    // abXYZ with length 2 gives the key of ab.
    const Row rows[] = {
        {"default key string", "KOVMETLA", 0, {0xd9, 0xe4, 0x04, 0xf7, 0xb2, 0x60, 0x7d}},
        {"two bytes are lengthened", "ab", 0, {0x25, 0x92, 0x30, 0xb4, 0x9e, 0x6c, 0xe9}},
        {"explicit length", "abXYZ", 2, {0x25, 0x92, 0x30, 0xb4, 0x9e, 0x6c, 0xe9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(KeyBytes(MakeArchiveKey(r.text, r.length)), r.want);
    }
}

TEST(MakeArchiveKey, ShortKeyStringsTakeTheDefaultAppended) {
    EXPECT_EQ(KeyBytes(MakeArchiveKey("ab", 2)), KeyBytes(MakeArchiveKey("abKOVMETLA", 10)));
    // Three bytes: the key is made of the eleven-byte joined text
    // "xyzKOVMETLA", every even position (0 to 10) and every odd one.
    const char even[] = {'x', 'z', 'O', 'M', 'T', 'A'};
    const char odd[] = {'y', 'K', 'V', 'E', 'L'};
    // The key is the whole CRC of the even positions, low byte first, then the low three bytes of
    // the odd positions' CRC, whose top byte is dropped.
    uint32_t e = Crc32Buffer(even, 6), o = Crc32Buffer(odd, 5);
    ArchiveKey k = MakeArchiveKey("xyz", 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.bytes[i], uint8_t(e >> (8 * i)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.bytes[4 + i], uint8_t(o >> (8 * i)));
    // One byte is lengthened the same way.
    ArchiveKey one = MakeArchiveKey("q", 0);
    EXPECT_EQ(KeyBytes(one), KeyBytes(MakeArchiveKey("qKOVMETLA", 0)));
}

TEST(XorWithArchiveKey, MatchesBytewiseRuleAtEveryPhaseAndLength) {
    ArchiveKey key = MakeArchiveKey("KOVMETLA", 0);
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
    for (size_t length : {0u, 1u, 6u, 7u, 111u, 112u, 113u, 250u, 999u}) {
        // The last position needs 64 bits: 0x100000005 leaves 2 modulo 7, but cut to 32 bits it
        // would be 5 and start at the wrong key byte.
        for (uint64_t position : {uint64_t(0), uint64_t(3), uint64_t(6), uint64_t(0x100000005ull)}) {
            std::vector<uint8_t> got(data.begin(), data.begin() + length), want = got;
            XorWithArchiveKey(got.data() , got.size(), position, key);
            for (size_t i = 0; i < length; ++i) want[i] ^= key.bytes[(position + i) % 7];
            ASSERT_EQ(got, want) << "length " << length << " position " << position;
            XorWithArchiveKey(got.data(), got.size(), position, key);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "not its own inverse";
        }
    }
}
