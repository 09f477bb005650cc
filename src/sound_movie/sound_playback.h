// Playback control of sound handles: play types, stop, the playing test,
// volume on the 0-255 and the 0-10000 scales, pan, frequency, positions and
// lengths, loop points, the volume curve, and pausing every sound while the
// window is inactive. Normal sounds are driven through their play buffers
// in rotation (the current index names the buffer started last); streams
// go to stream_sound.h.
//
// Play types: 0 play and wait until the end, 1 background once, 3 loop.
// topFlag 1 plays from the beginning, anything else continues from the
// position of the buffer that played last.
//
// Every operation fails with -1 before the output is open or for a handle
// that is not a valid sound. Loop points and positions are 64-bit; a loop
// point on a normal sound turns it into a stream under the same handle.
// Main thread.
#pragma once
#include <cstdint>

namespace DuZiz {

int PlaySoundHandle(int handle, int playType, int topFlag);
int StopSoundHandle(int handle);
int IsSoundHandlePlaying(int handle);
int SetSoundVolume255(int volume, int handle);
int SetSoundVolumeDbScale(int volume, int handle);
int GetSoundVolumeDbScale(int handle);
int SetSoundPan(int pan, int handle);
int GetSoundPan(int handle);
int SetSoundFrequency(int hz, int handle);
int GetSoundFrequency(int handle);
int SetSoundPositionMs(int handle, int64_t ms);
int64_t GetSoundPositionMs(int handle);
int SetSoundPositionBytes(int handle, int64_t bytes);
int64_t GetSoundPositionBytes(int handle);
int64_t GetSoundTotalSamples(int handle);
int64_t GetSoundLengthMs(int handle);
// -1 clears (loop start back to 0 and no loop; no loop end).
int SetSoundLoopStartMs(int handle, int64_t ms);
int SetSoundLoopStartSample(int handle, int64_t samples);
int SetSoundLoopEndSample(int handle, int64_t samples);
int SetSoundLoopStartMsInternal(int handle, int64_t ms, int inAsyncLoad);
int SetSoundLoopStartSampleInternal(int handle, int64_t samples, int inAsyncLoad);
int SetSoundLoopEndMsInternal(int handle, int64_t ms, int inAsyncLoad);
int SetSoundLoopEndSampleInternal(int handle, int64_t samples, int inAsyncLoad);
// Fail unless start < end; the start is set first.
int SetSoundLoopRangeMs(int handle, int64_t startMs, int64_t endMs);
int SetSoundLoopRangeSamples(int handle, int64_t start, int64_t end);
int SetSoundVolumeCurveFlag(int flag);
// 1 pauses every playing sound, 0 resumes those it paused.
int PauseResumeAllSounds(int pause);

// ms x rate / 1000 and samples x 1000 / rate through an unsigned 128-bit
// intermediate, truncated.
int64_t MsToSamples(int64_t ms, int rate);
int64_t SamplesToMs(int64_t samples, int rate);

// The dB value SetSoundVolume255 stores for v (hundredths of a decibel).
int Volume255ToDb(int volume, int curveFlag);

} // namespace DuZiz
