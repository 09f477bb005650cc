// The frame-rate meter and the running clock. The frame loop counts every
// frame; the meter sums two alternating half-second buckets into
// measuredFps and keeps whole seconds of play time that leave out the time
// the window spent inactive. Main thread only.
#pragma once

// With `countFrame` set the call counts a frame; without, it only refreshes
// the clock values. Returns the new measuredFps.
int UpdateFrameRateMeter(int countFrame);

// 0 draws every frame, 1 every second, 2 every fourth; out-of-range modes
// are clamped. Also becomes the FrameSkip setting of Game.ini.
void SetFrameSkipMode(int mode);

// Forgets the meter's state (tests).
void ResetFrameRateMeter();
