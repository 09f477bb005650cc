#include "core/frame_wait.h"
#include "core/library.h"
#include "core/library_thread.h"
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

} // namespace DuZiz
