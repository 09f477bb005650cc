/*
 * Pins the generator's arithmetic, x * 16807 mod 2147483647, with results above 2,000,000,000
 * skipped. The state outlives a call, so each test first sets it with mode 2; mode 0 then advances
 * it.
 */
#include "engine/shell/engine_random.h"
#include <gtest/gtest.h>

namespace {

uint32_t FixedTicks() { return 777; }

// The member initializer installs the fixed ticks, and the destructor puts the previous source
// back, also after a failed ASSERT.
struct TickSourceGuard {
    TickSource saved = SetRandomTickSource(FixedTicks);
    ~TickSourceGuard() { SetRandomTickSource(saved); }
};

TEST(EngineRandom, ParkMillerSequenceSkipsValuesAboveTwoBillion) {
    TickSourceGuard ticks;
    EXPECT_EQ(GetRandom(2, 1), 1u);
    // After 1458777923 comes 2007237709, which is over the limit, so that call steps again and
    // returns 823564440.
    const uint32_t expected[] = {16807,      282475249,  1622650073, 984943658,  1144108930,
                                 470211272,  101027544,  1457850878, 1458777923, 823564440};
    for (uint32_t want : expected) EXPECT_EQ(GetRandom(0), want);
    // Mode 1 reads without advancing.
    EXPECT_EQ(GetRandom(1), 823564440u);
    EXPECT_EQ(GetRandom(1), 823564440u);
}

TEST(EngineRandom, ResultsStayInRangeForSeveralStartValues) {
    TickSourceGuard ticks;
    for (uint32_t start : {2u, 12345u, 2000000000u, 2147483646u}) {
        SCOPED_TRACE(start);
        GetRandom(2, start);
        for (int i = 0; i < 20000; ++i) {
            uint32_t r = GetRandom(0);
            ASSERT_LE(r, 2000000000u);
            ASSERT_NE(r, 0u);
        }
    }
    GetRandom(2, 2);
    EXPECT_EQ(GetRandom(0), 33614u);
}

TEST(EngineRandom, ZeroRestartsFromTheTickCount) {
    TickSourceGuard ticks;
    EXPECT_EQ(GetRandom(2, 0), 777u);
    EXPECT_EQ(GetRandom(1), 777u);
    // The product is 13059039, below the modulus, so nothing wraps here.
    EXPECT_EQ(GetRandom(0), uint32_t(777ull * 16807 % 2147483647));
}

} // namespace
