#include "core/mersenne_twister.h"

namespace DuZiz {
namespace {
constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
MersenneTwisterState g_twister;

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
} // namespace

void SeedMersenneTwister(uint32_t startValue) {
    // Each word: upper half from x, lower half from the upper half of the
    // next step of x := 69069 x + 1; x then advances by two steps.
    uint32_t x = startValue;
    for (auto& word : g_twister.words) {
        word = (x & 0xFFFF0000u) | ((69069u * x + 1u) >> 16);
        x = 475559465u * x + 69070u;
    }
    uint32_t* mt = g_twister.words;
    for (int k = 0; k < kN; ++k) {
        g_twister.regenerating = mt[(k + 1) % kN];
        mt[k] = Twist(mt[k], g_twister.regenerating, mt[(k + kM) % kN]);
    }
    for (int k = 0; k < kN; ++k) g_twister.tempered[k] = Temper(mt[k]);
}

const MersenneTwisterState& GetMersenneTwisterState() { return g_twister; }

} // namespace DuZiz
