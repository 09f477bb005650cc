// The library's Mersenne Twister (MT19937) with the 1998 seeding of its
// authors. The window start seeds it with the millisecond count; the
// seeding regenerates the state once and keeps the 624 tempered outputs.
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

void SeedMersenneTwister(uint32_t seed);
const MersenneTwisterState& GetMersenneTwisterState();

} // namespace DuZiz
