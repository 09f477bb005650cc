// The software mixer. While the output back end mixes in software, its
// render thread calls MixSoundBuffers each time the device wants frames.
// Every playing buffer of the mixer list is read (8-, 16- or 24-bit, mono
// or more channels; channels past the second are ignored), resampled by
// linear interpolation when its rate differs from the output rate or a
// frequency is set, scaled by its gain and pan and summed into a stereo
// work buffer; the sum passes a limiter that scales a clipping frame to
// the limit and returns linearly to unity over half a second, and is then
// written in the device's sample format.
//
// The inner loops are specialised by bit depth, channel count, float or
// integer work buffer, resampling and whether a gain multiply is needed,
// so that a unity-gain 16-bit stereo buffer at the output rate is a plain
// add and reaches a 16-bit device bit for bit.
//
// Threads: the whole mix runs under the mixer lock (sound_system.h). It
// allocates only when the device asks for more frames than ever before.
#pragma once
#include <cstdint>

namespace DuZiz {

struct MixerState {
    int64_t frameClock;       // frames mixed since the sound system started
    void* work;               // frames x (left, right), int32 or float
    int workFrames;
    int workFloat;
    int limiterActive;
    float limiterGain;        // gain at the last clip
    int limiterFrames;        // frames since the last clip
    int releaseFrames;        // output rate / 2
};

extern MixerState g_Mixer;

// Frees a previous work buffer and allocates frames x 8 bytes, zeroed.
int AllocMixerWorkBuffer(int floatFlag, int frames);
void FreeMixerWorkBuffer();
// Starts the limiter afresh with a release of `releaseFrames`.
void InitMixerLimiter(int releaseFrames);

// leftOut and rightOut point at the first frame's first and second
// channel in the device buffer (rightOut is unused on a one-channel
// device), stride is the device frame size in bytes. 0, or -1 when own
// mixing is off or the work buffer cannot grow.
int MixSoundBuffers(void* leftOut, void* rightOut, int stride, int frames);

} // namespace DuZiz
