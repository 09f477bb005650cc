// WaitMilliseconds: a wait that keeps the window alive and ends on time.
// Runs message steps with 1 ms sleeps until 4 ms before the end, then
// spins for the rest, so frame times land within the counter's precision.
// Returns early (0) when a message step reports that the program is to
// quit. Main thread (it pumps messages).
#pragma once

namespace DuZiz {

int WaitMilliseconds(int milliseconds);

} // namespace DuZiz
