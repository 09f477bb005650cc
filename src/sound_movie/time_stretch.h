// Time stretch of soft sounds: changes the length of the PCM of one soft
// sound into another while keeping the pitch, by cutting out or repeating
// whole pitch periods (found by a correlation search over 5 to 20 ms)
// joined with linear cross-fades. 8-bit (silence 128) and 16-bit PCM and
// 32-bit float, one or two channels; the search looks at the first
// channel, everything else moves whole frames.
// Runs on the thread that loads the sound.
#pragma once
#include <cstdint>

namespace DuZiz {

struct TimeStretchConstants {
    int window;        // correlation window, 10 ms of frames
    int shortest;      // shortest period, 5 ms
    int longest;       // longest period, 20 ms
};

TimeStretchConstants GetTimeStretchConstants(int rate);

// -1: a handle that is no storage soft sound, equal frame counts, or
// formats that differ; 0 without writing for a format it does not handle
// (or a rate below 200 Hz); 0 after writing the whole destination.
int TimeStretchSoftSound(int source, int destination);

} // namespace DuZiz
