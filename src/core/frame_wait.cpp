#include "core/frame_wait.h"
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_thread.h"
#include <cstdint>

namespace DuZiz {
namespace {
// Raw counts since `start`. Without the performance counter the raw count
// is timeGetTime, which runs round to 0 after 2^32 ms (about 49.7 days of
// uptime): the elapsed time is taken modulo 2^32 there, so a wait across
// that moment still ends on time instead of waiting for the count to
// climb back past its start.
int64_t RawCountSince(int64_t start) {
    const int64_t now = GetRawTimerCount();
    return HasPerformanceCounter() ? now - start : int64_t(uint32_t(now - start));
}
} // namespace

int WaitMilliseconds(int milliseconds) {
    constexpr int kSpinMilliseconds = 4;
    const int64_t start = GetRawTimerCount();
    if (milliseconds > kSpinMilliseconds) {
        const int64_t pumpFor = MillisecondsToTimerCount(milliseconds - kSpinMilliseconds);
        while (RawCountSince(start) < pumpFor) {
            if (RunMessageStep() != 0) return 0;
            SleepMilliseconds(1);
        }
    }
    const int64_t waitFor = MillisecondsToTimerCount(milliseconds);
    while (RawCountSince(start) < waitFor) {
    }
    return 0;
}

} // namespace DuZiz
