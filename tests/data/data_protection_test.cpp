/*
 * Checks DecodeProtectedData and SumBytes8 against slow models written here, which change or add
 * one byte at a time. Both forms XOR a key stream onto the data, so the same call scrambles and
 * unscrambles. The sixth argument decides what happens with the check byte: these tests pass -3 to
 * compute it before scrambling, 3 to verify it after unscrambling and 0 to leave it out. A
 * BrokenFileWatch stands by where a check may fail and records the exit codes and renames that
 * follow.
 */
#include "data/data_protection.h"
#include "broken_file_watch.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The forms as their rules state them, one byte at a time.
void ReferenceStepped(Bytes& b, size_t start, size_t end, const uint8_t* keys, int count) {
    // Key 0 changes each byte of the range, key 1 each second and key 2 each fifth, counted from
    // start, so byte start + 10 is changed by three keys. The table has room for three keys and no
    // more.
    const size_t steps[3] = {1, 2, 5};
    for (int k = 0; k < count; ++k) {
        uint32_t state = keys[k];
        for (size_t i = start; i < end; i += steps[k]) {
            state = state * 214013u + 2531011u;
            int value = int((state >> 16) & 0x7fff);
            // Shifting the 15-bit value right by 12 leaves 0 to 7, so only the low three bits of a
            // byte can change. With key 1 the first two values are 41 and 18467, which give 0 and
            // 4.
            b[i] ^= uint8_t(value >> 12);
        }
    }
}

void ReferenceTwister(Bytes& b, size_t start, size_t end, const uint8_t* keys) {
    // Keys 1, 2, 3 make 0x010203, first key highest. The three shifts mix the bits before they
    // seed the twister; 0 would stay 0.
    uint32_t origin = keys[0] * 65536u + keys[1] * 256u + keys[2];
    origin ^= origin << 13;
    origin ^= origin >> 17;
    origin ^= origin << 5;
    std::mt19937 twister(origin);
    uint8_t table[128];
    for (uint8_t& t : table) t = uint8_t(twister() & 0xff);
    // The index is i and not i - start: a range that starts at 129 begins with table[1].
    for (size_t i = start; i < end; ++i) b[i] ^= table[i % 128];
}

Bytes Pattern(size_t n) {
    Bytes b(n);
    uint32_t x = 0x12345678;
    // The top byte is taken because the low bits of such a generator repeat after few steps.
    for (uint8_t& v : b) v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return b;
}

uint8_t NaiveSum(const Bytes& b, size_t start, size_t end) {
    uint32_t s = 0;
    for (size_t i = start; i < end; ++i) s += b[i];
    return uint8_t(s);
}

TEST(DataProtection, SteppedFormOfTwentyZeroBytes) {
    Bytes data(20, 0);
    const uint8_t keys[3] = {1, 2, 3};
    ASSERT_TRUE(DecodeProtectedData(data.data(), 0, 20, 3, keys, 0, nullptr, kProtectionStepped, "x"));
    EXPECT_EQ(data, (Bytes{0, 4, 6, 6, 1, 2, 6, 7, 1, 5, 7, 6, 6, 4, 4, 2, 2, 2, 5, 1}));
}

TEST(DataProtection, FormsMatchTheirRulesOverEveryRangeShape) {
    struct Keys { const char* name; uint8_t bytes[3]; int count; };
    const Keys keySets[] = {
        {"one key", {7, 0, 0}, 1},
        {"two keys", {200, 13, 0}, 2},
        {"three keys", {1, 2, 3}, 3},
        {"zero among the keys", {0, 255, 0}, 3},
    };
    struct Range { size_t start, end; };
    // Empty, shorter than a vector, across the 5120-byte chunks of the
    // fast path, odd starts (the twister table counts from the buffer's
    // first byte), and a tail that is no multiple of 16, 32 or 80.
    const Range ranges[] = {{10, 10}, {0, 1}, {20, 35}, {10, 27}, {7, 5127}, {0, 5120},
                            {3, 5123 + 80}, {20, 3 * 5120 + 77}, {129, 40000 + 13}};
    for (const Keys& keys : keySets) {
        for (const Range& r : ranges) {
            for (int form : {int(kProtectionStepped), int(kProtectionTwister)}) {
                SCOPED_TRACE(std::string(keys.name) + " form " + std::to_string(form) + " range " +
                             std::to_string(r.start) + ".." + std::to_string(r.end));
                // Nine bytes stand behind the range, and whole buffers are compared, so a write
                // before start or past end shows up.
                Bytes data = Pattern(r.end + 9);
                Bytes want = data;
                if (form == kProtectionStepped) ReferenceStepped(want, r.start, r.end, keys.bytes, keys.count);
                else ReferenceTwister(want, r.start, r.end, keys.bytes);
                DecodeProtectedData(data.data(), r.start, r.end, keys.count, keys.bytes, 0, nullptr, form, "x");
                ASSERT_EQ(data, want);
            }
        }
    }
}

TEST(DataProtection, ChecksumDirections) {
    const uint8_t keys[3] = {9, 8, 7};
    const uint8_t zeroKeys[3] = {0, 0, 0};
    const Bytes plain = Pattern(3000);
    const uint8_t plainSum = NaiveSum(plain, 10, plain.size());

    {
        SCOPED_TRACE("computing stores the sum of the plain bytes, then scrambles");
        Bytes data = plain;
        uint8_t check = 0;
        DecodeProtectedData(data.data(), 10, data.size(), 3, keys, -3, &check, kProtectionTwister, "x");
        EXPECT_EQ(check, plainSum);
        EXPECT_NE(data, plain);
    }
    {
        SCOPED_TRACE("a stored sum verifies after unscrambling, every form");
        for (int form : {0, 1, 2}) {
            Bytes data = plain;
            uint8_t check = 0;
            DecodeProtectedData(data.data(), 10, data.size(), 3, keys, -3, &check, form, "x");
            BrokenFileWatch watch;
            EXPECT_TRUE(DecodeProtectedData(data.data(), 10, data.size(), 3, keys, 3, &check, form, "x"));
            EXPECT_FALSE(watch.failed());
            EXPECT_EQ(data, plain);
        }
    }
    {
        SCOPED_TRACE("all key bytes zero: nothing happens, not even the check");
        Bytes data = plain;
        // A sum that is wrong on purpose: verifying would fail on it and computing would overwrite
        // it, so both calls must skip the check.
        uint8_t check = uint8_t(plainSum + 1);
        BrokenFileWatch watch;
        EXPECT_TRUE(DecodeProtectedData(data.data(), 10, data.size(), 3, zeroKeys, 3, &check, 1, "x"));
        EXPECT_TRUE(DecodeProtectedData(data.data(), 10, data.size(), 3, zeroKeys, -3, &check, 2, "x"));
        EXPECT_FALSE(watch.failed());
        EXPECT_EQ(check, uint8_t(plainSum + 1));
        EXPECT_EQ(data, plain);
    }
    {
        SCOPED_TRACE("no key bytes: only the check, which catches a wrong sum");
        Bytes data = plain;
        uint8_t check = plainSum;
        BrokenFileWatch watch(
            [](const std::string&, const std::string&) { return RenameResult::kRenamed; });
        EXPECT_TRUE(DecodeProtectedData(data.data(), 10, data.size(), 0, nullptr, 3, &check, 1, "a.dat"));
        EXPECT_EQ(data, plain);
        EXPECT_FALSE(watch.failed());
        check = uint8_t(plainSum ^ 0x40);
        EXPECT_FALSE(DecodeProtectedData(data.data(), 10, data.size(), 0, nullptr, 3, &check, 1, "a.dat"));
        EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
        ASSERT_EQ(watch.renames.size(), 1u);
        EXPECT_EQ(watch.renames[0].second, "a.dat.broken");
    }
}

TEST(DataProtection, AnyFlippedByteFailsTheCheck) {
    const uint8_t keys[3] = {4, 5, 6};
    for (int form : {1, 2}) {
        Bytes stored = Pattern(300);
        uint8_t check = 0;
        DecodeProtectedData(stored.data(), 20, stored.size(), 3, keys, -3, &check, form, "x");
        for (size_t at : {size_t(20), size_t(21), size_t(150), size_t(299)}) {
            SCOPED_TRACE("form " + std::to_string(form) + " byte " + std::to_string(at));
            Bytes data = stored;
            // XOR carries the flipped bit through to the plain byte, which moves the sum by 1 up
            // or down, so the sum modulo 256 cannot match by chance. Bytes 20 and 299 are the
            // first and last of the range.
            data[at] ^= 0x01;
            BrokenFileWatch watch(
                [](const std::string&, const std::string&) { return RenameResult::kRenamed; });
            EXPECT_FALSE(DecodeProtectedData(data.data(), 20, data.size(), 3, keys, 3, &check, form, "x"));
            EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
        }
    }
}

TEST(DataProtection, SumIsModulo256) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 255u, 4096u, 70001u}) {
        SCOPED_TRACE(n);
        Bytes b(n, 0xFF);
        // Each 0xFF counts as -1 modulo 256: 17 of them give 4335, which leaves 239, or 256 - 17.
        EXPECT_EQ(SumBytes8(b.data(), n), uint8_t(n * 255));
        Bytes p = Pattern(n);
        EXPECT_EQ(SumBytes8(p.data(), n), NaiveSum(p, 0, n));
    }
}

} // namespace
