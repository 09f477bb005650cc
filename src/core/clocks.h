// The library's clocks: the millisecond clock of the multimedia timer, the
// microsecond clock of the high-resolution counter, the raw count and its
// conversions. The time base (has-counter flag and frequency) is set by
// library start-up and the window start's timer test, or by the first clock
// read before start-up; without the counter the raw count is in
// milliseconds.
// Callable on any thread; the time base is written on the main thread
// before other library threads exist.
#pragma once
#include <cstdint>

namespace DuZiz {

// timeGetTime masked to 31 bits (wraps from 0x7FFFFFFF to 0); -1 when the
// multimedia DLL is missing.
int GetMillisecondCount();
// Microseconds from the counter (or timeGetTime × 1,000 without it); -1
// when neither is available.
int64_t GetMicrosecondCount();
// The counter with the time base's counter, else timeGetTime, else 0.
int64_t GetRawTimerCount();
int64_t TimerCountToMicroseconds(int64_t count);
int64_t TimerCountToNanoseconds(int64_t count);
int64_t MillisecondsToTimerCount(int64_t milliseconds);

// Reads the counter frequency; the counter is used when it is not 0.
void SetupTimerBase();
// The window start's timer test prefers the multimedia timer this way.
void SetTimerBase(int hasCounter, int64_t frequency);
int HasPerformanceCounter();
int64_t GetPerformanceFrequency();

// count × mul / div for non-negative values without overflow (the exact
// 128-bit product and quotient); exposed for the conversions' tests.
int64_t MulDiv64(int64_t count, int64_t mul, int64_t div);

} // namespace DuZiz
