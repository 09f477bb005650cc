#include "core/mersenne_twister.h"
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace DuZiz;

namespace {
// The 1998 seeding written out as its authors give it: the lower half of
// each word is the upper half of the next step of x := 69069 x + 1.
void Seed1998(uint32_t seed, uint32_t* mt) {
    for (int i = 0; i < 624; ++i) {
        mt[i] = seed & 0xFFFF0000u;
        seed = 69069u * seed + 1u;
        mt[i] |= (seed & 0xFFFF0000u) >> 16;
        seed = 69069u * seed + 1u;
    }
}
} // namespace

// The standard library's MT19937, given the 1998 starting state, must
// produce the same 624 outputs and the same state after one twist.
TEST(MersenneTwister, MatchesTheStandardGeneratorFromThe1998Seeding) {
    for (uint32_t seed : {4357u, 0u, 1u, 0xFFFFFFFFu, 123456789u}) {
        SCOPED_TRACE(seed);
        uint32_t start[624];
        Seed1998(seed, start);
        std::stringstream text;
        for (uint32_t word : start) text << word << ' ';
        text << 624;   // next draw twists the whole state first
        std::mt19937 reference;
        text >> reference;
        ASSERT_FALSE(text.fail());

        SeedMersenneTwister(seed);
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
