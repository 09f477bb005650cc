// The library's Mersenne Twister (MT19937), started the way its authors'
// 1998 program starts it. The window start gives it the millisecond count
// as start value; starting regenerates the state once and keeps the 624
// tempered outputs.
// Nothing in this program draws numbers from it (the engine has its own
// generator). Main thread.
#pragma once
#include <cstdint>

namespace DuZiz {

struct MersenneTwisterState {
    uint32_t words[624];
    uint32_t regenerating;        // work word of the regeneration
    uint32_t tempered[624];       // the outputs of the last regeneration
};

void SeedMersenneTwister(uint32_t startValue);
const MersenneTwisterState& GetMersenneTwisterState();

} // namespace DuZiz
