#include "core/mersenne_twister.h"
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace DuZiz;

namespace {
// The 1998 start-up written out as its authors give it: the lower half of
// each word is the upper half of the next step of x := 69069 x + 1.
void StartState1998(uint32_t x, uint32_t* mt) {
    for (int i = 0; i < 624; ++i) {
        mt[i] = x & 0xFFFF0000u;
        x = 69069u * x + 1u;
        mt[i] |= (x & 0xFFFF0000u) >> 16;
        x = 69069u * x + 1u;
    }
}
} // namespace

// The standard library's MT19937, given the 1998 starting state, must
// produce the same 624 outputs and the same state after one twist.
TEST(MersenneTwister, MatchesTheStandardGeneratorFromThe1998StartState) {
    for (uint32_t startValue : {4357u, 0u, 1u, 0xFFFFFFFFu, 123456789u}) {
        SCOPED_TRACE(startValue);
        uint32_t start[624];
        StartState1998(startValue, start);
        std::stringstream text;
        for (uint32_t word : start) text << word << ' ';
        text << 624;   // next draw twists the whole state first
        std::mt19937 reference;
        text >> reference;
        ASSERT_FALSE(text.fail());

        SeedMersenneTwister(startValue);
        const auto& state = GetMersenneTwisterState();
        for (int i = 0; i < 624; ++i) ASSERT_EQ(state.tempered[i], reference()) << "output " << i;
        std::stringstream after;
        after << reference;
        for (int i = 0; i < 624; ++i) {
            uint32_t word = 0;
            after >> word;
            ASSERT_EQ(state.words[i], word) << "state word " << i;
        }
    }
}
