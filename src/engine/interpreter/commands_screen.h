// The screen commands' shared parts: the transition start that command 162
// shares with the transfer and load commands, and the colour rule of the
// tone and flash command.
// Main thread only.
#pragma once
#include <cstdint>

// Captures the screen into the transition capture graph when command 161
// has not (and no window is open), then starts the transition. Nothing
// starts (false) while a transition runs.
bool StartScreenTransition();

// A tone percentage 0-200 as an offset: (p - 100) x 255 / 100, truncated.
int32_t TonePercentToOffset(int32_t percent);
