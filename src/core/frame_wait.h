// WaitMilliseconds: a wait that keeps the window alive and ends on time.
// Runs message steps with 1 ms sleeps until 4 ms before the end, then
// spins for the rest, so frame times land within the counter's precision.
// Returns early (0) when a message step reports that the program is to
// quit. Main thread (it pumps messages).
//
// SleepUntilMicroseconds: the frame loop's wait to a point of the
// microsecond clock, which sleeps wherever a sleep serves. It sleeps in
// slices of at most a frame (16.65 ms) and serves the window with a message step after a
// slice when the step still fits before the target; it stops sleeping a
// margin before the target and spins only that margin. The margin follows
// how late the sleeps have been waking up (the longest recent lateness,
// slowly forgotten), so on a punctual timer almost nothing is spun and on a
// sluggish one the target is still met. The clock, the sleep and the
// message step are passed in; the estimates live in a state record that
// the caller keeps from wait to wait.
#pragma once
#include <cstdint>

namespace DuZiz {

int WaitMilliseconds(int milliseconds);

struct PreciseWaitOps {
    int64_t (*nowUs)();
    void (*sleepUs)(int64_t microseconds);   // about this long; may wake late
    int (*messageStep)();                    // non-zero: the program is to quit
};

struct PreciseWaitState {
    int64_t latenessUs = 1000;   // how late a sleep wakes up
    int64_t stepUs = 1000;       // what a message step takes
};

// Returns non-zero when a message step reported the quit (the wait ends
// there).
int SleepUntilMicroseconds(int64_t targetUs, const PreciseWaitOps& ops, PreciseWaitState& state);

} // namespace DuZiz
