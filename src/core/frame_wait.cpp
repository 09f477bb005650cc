#include "core/frame_wait.h"
#include "core/library.h"
#include "core/library_thread.h"
#include <algorithm>
#include <cstdint>

namespace DuZiz {

int WaitMilliseconds(int milliseconds) {
    constexpr int kSpinMilliseconds = 4;
    const int64_t start = GetMicrosecondCount();
    if (milliseconds > kSpinMilliseconds) {
        const int64_t pumpUntil = start + int64_t(milliseconds - kSpinMilliseconds) * 1000;
        while (GetMicrosecondCount() < pumpUntil) {
            if (RunMessageStep() != 0) return 0;
            SleepMilliseconds(1);
        }
    }
    const int64_t end = start + int64_t(milliseconds) * 1000;
    while (GetMicrosecondCount() < end) {
    }
    return 0;
}

namespace {
// The longest recent value, forgetting an eighth of the old one each time,
// and never more than the cap: one stalled sleep or step must not turn the
// following waits into spins.
int64_t Cautious(int64_t estimate, int64_t seen) {
    constexpr int64_t kCapUs = 2000;
    return std::min(std::max(seen, estimate - estimate / 8), kCapUs);
}
} // namespace

int SleepUntilMicroseconds(int64_t targetUs, const PreciseWaitOps& ops, PreciseWaitState& state) {
    constexpr int64_t kSliceUs = 16650;   // the window is served at least once a frame
    for (;;) {
        const int64_t before = ops.nowUs();
        const int64_t left = targetUs - before - state.latenessUs;
        if (left <= 0) break;
        const int64_t slice = std::min(left, kSliceUs);
        ops.sleepUs(slice);
        const int64_t woke = ops.nowUs();
        state.latenessUs = Cautious(state.latenessUs, std::max<int64_t>(0, woke - before - slice));
        // A message step only where it ends before the target with the
        // margin to spare; the last slice goes straight to the spin.
        if (targetUs - woke <= state.stepUs + state.latenessUs) continue;
        if (ops.messageStep() != 0) return 1;
        state.stepUs = Cautious(state.stepUs, ops.nowUs() - woke);
    }
    while (ops.nowUs() < targetUs) {
    }
    return 0;
}

} // namespace DuZiz
