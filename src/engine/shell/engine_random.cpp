/*
 * Steps one shared state by multiplication modulo 2^31 - 1, after seeding it from the tick source
 * on the first call, whatever the mode.
 */
#include "engine/shell/engine_random.h"
#include <windows.h>

namespace {
uint32_t SystemTicks() { return GetTickCount(); }
TickSource g_ticks = SystemTicks;
uint32_t g_state = 0;
bool g_started = false;

constexpr uint64_t kModulus = 2147483647;     // 2^31 - 1
constexpr uint32_t kLargestResult = 2000000000;
} // namespace

TickSource SetRandomTickSource(TickSource source) {
    TickSource old = g_ticks;
    g_ticks = source ? source : SystemTicks;
    return old;
}

uint32_t GetRandom(int mode, uint32_t value) {
    if (!g_started) {
        g_state = g_ticks();
        g_started = true;
    }
    if (mode == 0) {
        do {
            // The product is taken in 64 bits because it can outgrow 32; a state of 1 gives 16807.
            g_state = uint32_t(uint64_t(g_state) * 16807 % kModulus);
        } while (g_state > kLargestResult);
    } else if (mode == 2) {
        g_state = value;
    }
    // Multiplying 0 gives 0 again, so the sequence could never leave it.
    if (g_state == 0) g_state = g_ticks();
    return g_state;
}
