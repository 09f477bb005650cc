/*
 * Checks the counter-mode cipher against fixed keystream bytes, by a round trip and by comparing
 * its two forms with each other. A context holds the round keys and the running counter;
 * initialising sets both, and each crypt call XORs keystream into the caller's buffer and moves
 * the counter on. Tests that need the same keystream twice therefore initialise again in between.
 * The choice between processor instructions and tables lives outside the context, so whoever
 * changes it must put it back.
 */
#include "data/aes_ctr.h"
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

namespace {

using Block = std::array<uint8_t, 16>;

// Needs 32 hex digits, since it reads two per byte without looking for the end of the string;
// "a3d9..." gives 0xa3, 0xd9 and so on.
Block FromHex(const char* hex) {
    Block b{};
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

Block BlockAt(const uint8_t* p) {
    Block b;
    std::copy(p, p + 16, b.begin());
    return b;
}

Block Counting() {
    Block b{};
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(i);
    return b;
}

// Encrypting zeros leaves the bare keystream in the buffer, because the cipher only XORs. For
// blockIndex 1 it encrypts 32 bytes and returns bytes 16 to 31.
Block Keystream(const Block& key, const Block& counter, int blockIndex) {
    AesCtrContext context;
    InitAesCtr(context, key.data(), counter.data());
    std::vector<uint8_t> zeros(16 * (blockIndex + 1), 0);
    AesCtrCrypt(context, zeros.data(), zeros.size());
    return BlockAt(zeros.data() + 16 * blockIndex);
}

const Block kFirstZeroBlock = FromHex("a3d97318f61551edfd764587a96e1668");
const Block kSecondZeroBlock = FromHex("1c62f84456f295547c188964fb8f169e");

// Every cipher test runs with the processor's AES instructions (where it
// has them) and with the table form.
class AesCtrForms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowAesInstructions(GetParam()); }
    // Allows the instructions again, so that tests outside this fixture don't inherit the table
    // form.
    void TearDown() override { AllowAesInstructions(true); }
};

INSTANTIATE_TEST_SUITE_P(Cipher, AesCtrForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Instructions" : "Tables"; });

TEST(AesCtr, KeyExpansionDiffersFromStandardAesAfterRoundKeyZero) {
    AesCtrContext context;
    Block zero{};
    InitAesCtr(context, zero.data(), zero.data());
    // Round key 0 is the key; word 4 of an all-zero key is
    // (S[0] ^ 1, S[0] >> 4, ~S[0], S[0] rotated) = 62 06 9c c6, and the
    // next three words repeat it (each is the previous XOR a zero word).
    EXPECT_EQ(BlockAt(context.roundKeys + 16), FromHex("62069cc662069cc662069cc662069cc6"));
    EXPECT_EQ(BlockAt(context.roundKeys), Block{});

    // The context is used a second time, so the new key must replace the old round key 0
    // completely.
    InitAesCtr(context, Counting().data(), Counting().data());
    EXPECT_EQ(BlockAt(context.roundKeys), Counting());
}

TEST_P(AesCtrForms, KeystreamVectors) {
    struct Row { const char* name; Block key, counter; int block; Block want; };
    const Row rows[] = {
        {"zero key and counter, first block", Block{}, Block{}, 0, kFirstZeroBlock},
        {"zero key and counter, second block", Block{}, Block{}, 1, kSecondZeroBlock},
        {"key and counter 00..0f", Counting(), Counting(), 0, FromHex("b92e2a50d17840e98aa5fc27136d4688")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Keystream(row.key, row.counter, row.block), row.want);
    }
}

// Keystream left over at the end of a call is dropped. The first call uses 10 bytes of block one,
// and the second starts at block two, so two short calls move the counter from 0 to 2.
TEST_P(AesCtrForms, EachCallStartsAFreshCounterBlock) {
    Block zero{};
    AesCtrContext context;
    InitAesCtr(context, zero.data(), zero.data());
    uint8_t a[10] = {}, b[6] = {};
    AesCtrCrypt(context, a, sizeof a);
    AesCtrCrypt(context, b, sizeof b);
    EXPECT_TRUE(std::equal(a, a + 10, kFirstZeroBlock.begin()));
    EXPECT_TRUE(std::equal(b, b + 6, kSecondZeroBlock.begin())) << "the second call must not reuse bytes 10-15";
    EXPECT_EQ(context.counter[15], 2);

    InitAesCtr(context, zero.data(), zero.data());
    uint8_t whole[16] = {};
    AesCtrCrypt(context, whole, sizeof whole);
    EXPECT_EQ(context.counter[15], 1) << "16 bytes use one counter value";
    AesCtrCrypt(context, whole, 0);
    EXPECT_EQ(context.counter[15], 1) << "an empty call uses none";
}

// Five bytes are enough to use one counter value. Starting from 00 00 ff ff in the last four
// bytes, the step carries through bytes 15 and 14 and leaves 00 01 00 00.
TEST_P(AesCtrForms, CounterCountsBigEndianAndWraps) {
    Block carry{}, carried{}, ones;
    carry[14] = carry[15] = 0xff;
    carried[13] = 1;
    ones.fill(0xff);
    struct Row { const char* name; Block start, want; };
    const Row rows[] = {
        {"carry towards byte 0", carry, carried},
        {"all ones wraps to zero", ones, Block{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AesCtrContext context;
        InitAesCtr(context, Counting().data(), row.start.data());
        uint8_t data[5] = {};
        AesCtrCrypt(context, data, sizeof data);
        EXPECT_EQ(BlockAt(context.counter), row.want);
    }
}

TEST_P(AesCtrForms, SecondPassRestoresTheData) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> original = data;
    // The counter starts 16 blocks before the wrap and 1000 bytes need 63 blocks, so the wrap to
    // zero falls inside the buffer.
    Block key = Counting(), counter = FromHex("fffffffffffffffffffffffffffffff0");
    AesCtrContext context;
    InitAesCtr(context, key.data(), counter.data());
    AesCtrCrypt(context, data.data(), data.size());
    EXPECT_NE(data, original);
    // The first pass moved the counter on, so it must be set back for the same keystream to cancel
    // out.
    InitAesCtr(context, key.data(), counter.data());
    AesCtrCrypt(context, data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(AesCtr, TableFormAndInstructionsGiveTheSameBytes) {
    // 300 whole blocks and a tail of 7 bytes cover both long runs and a partial last block. The
    // counter starts at fffff0 in its low three bytes, so after 16 blocks the carry reaches byte
    // 12.
    std::vector<uint8_t> a(16 * 300 + 7), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(i);
    const Block key = Counting(), counter = FromHex("00000000000000000000000000fffff0");
    AesCtrContext context;
    InitAesCtr(context, key.data(), counter.data());
    AesCtrCrypt(context, a.data(), a.size());
    AllowAesInstructions(false);
    InitAesCtr(context, key.data(), counter.data());
    AesCtrCrypt(context, b.data(), b.size());
    // This test has no fixture to restore the setting, so it does so itself.
    AllowAesInstructions(true);
    EXPECT_EQ(a, b);
}

} // namespace
