// The engine's one random generator (Park-Miller minimal standard), shared
// by every random choice so a key replay can repeat a game by restoring a
// single start value. Main thread only.
#pragma once
#include <cstdint>

// mode 0: advance and return the new value (0..2,000,000,000);
// mode 2: set the state to `value` and return it; other modes: return the
// state unchanged. A result of 0 restarts the state from the tick count.
uint32_t GetRandom(int mode, uint32_t value = 0);

// Where the first state and every restart come from (the system tick
// count); tests replace it.
using TickSource = uint32_t (*)();
TickSource SetRandomTickSource(TickSource source);
