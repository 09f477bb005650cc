/*
 * Checks that a key deriver turns four parameter bytes into known 16-byte key and counter values,
 * and that it touches nothing before it is initialised. InitKeyDeriver has to come first, and one
 * deriver may then serve many derivations. Deriving reseeds the C run-time generator, which the
 * whole process shares, so a later rand() continues from where the derivation stopped.
 */
#include "data/key_deriver.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdlib>
#include <string>

namespace {

using Block = std::array<uint8_t, 16>;

Block FromHex(const char* hex) {
    Block b{};
    // Two hex digits make one byte, so the string must hold at least 32 of them; std::stoi throws
    // on a pair that does not start with a hex digit.
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

struct DeriveRow {
    const char* name;
    std::array<uint8_t, 4> parameters;
    const char* key;
    const char* counter;
};

const DeriveRow kVectors[] = {
    {"all zero", {0, 0, 0, 0}, "43ab6f0fa9a1c4a6fa401ebaa314466a", "f2339c9ca2ac60eabbd4af740bac16c8"},
    {"1 2 3 4", {1, 2, 3, 4}, "62503346cafc6fb3491aa356d10ffe60", "9290e4fafdc0f86598ea927cbc7be8a8"},
    // Again on the same deriver: set-up resets the generators and refills every row.
    {"all zero, reused deriver", {0, 0, 0, 0}, "43ab6f0fa9a1c4a6fa401ebaa314466a", "f2339c9ca2ac60eabbd4af740bac16c8"},
};

TEST(KeyDeriver, DerivesTheKnownKeyAndCounter) {
    KeyDeriver deriver;
    InitKeyDeriver(deriver);
    for (const DeriveRow& row : kVectors) {
        SCOPED_TRACE(row.name);
        Block key{}, counter{};
        ASSERT_TRUE(DeriveKeyAndIv(deriver, row.parameters.data(), key.data(), counter.data()));
        EXPECT_EQ(key, FromHex(row.key));
        EXPECT_EQ(counter, FromHex(row.counter));
        EXPECT_EQ(deriver.rows.size(), size_t(kKeyDeriverRows) * kKeyDeriverRowWords);
    }
}

TEST(KeyDeriver, FinishDrawsExactly48ValuesFromTheRunTimeGenerator) {
    // Parameters 1 2 3 4 restart the run-time generator at 3 ^ 2 = 1; the
    // next value a later user draws is therefore the 49th after srand(1),
    // computed here from the generator's rule.
    uint32_t state = 1;
    // The derivation takes 48 of these steps, so the loop makes one more. Only the last state
    // matters, and rand() returns 15 of its bits.
    for (int i = 0; i < 49; ++i) state = state * 214013u + 2531011u;
    const int want = int((state >> 16) & 0x7fff);

    KeyDeriver deriver;
    InitKeyDeriver(deriver);
    const uint8_t parameters[4] = {1, 2, 3, 4};
    Block key, counter;
    // Puts the generator somewhere else first, so the expected value can come out only if the
    // derivation reseeds it.
    std::srand(12345);
    ASSERT_TRUE(DeriveKeyAndIv(deriver, parameters, key.data(), counter.data()));
    EXPECT_EQ(std::rand(), want);
}

TEST(KeyDeriver, DoesNothingUntilInitialised) {
    KeyDeriver deriver;
    const uint8_t parameters[4] = {1, 2, 3, 4};
    Block key, counter;
    // Different fill bytes make a write to either output visible, even though the call reports
    // failure.
    key.fill(0xAA);
    counter.fill(0xBB);
    EXPECT_FALSE(DeriveKeyAndIv(deriver, parameters, key.data(), counter.data()));
    SetupKeyDeriver(deriver, 1, 2);
    EXPECT_TRUE(deriver.rows.empty());
    Block wantKey, wantCounter;
    wantKey.fill(0xAA);
    wantCounter.fill(0xBB);
    EXPECT_EQ(key, wantKey);
    EXPECT_EQ(counter, wantCounter);
}

} // namespace
