// The DirectSound output: the fallback when WASAPI cannot be opened. Every
// play buffer owns one DirectSound secondary buffer (its `platform`
// pointer) and DirectSound mixes; a looping silent buffer keeps the device
// running while the output is open.
//
// Buffers are created whether or not the device reports hardware mixing
// buffers: a software-only device plays them all the same. The hardware
// probe is kept for whoever asks, and asks the device only once.
//
// Threads: open and close on the main thread; buffer calls on the main
// thread and, inside the sound locks, on the streaming thread.
#pragma once
#include <cstdint>

namespace DuZiz {

struct SoundBuffer;
struct SoundWaveFormat;
struct SoundBufferRegion;

// 0, or -1 after logging why (the device object is then 0).
int OpenDirectSoundOutput();
// The silent buffer and the device report, after the output choice.
void FinishDirectSoundOutput();
// 0; logs the end line.
int CloseDirectSoundOutput();

// The device's maximum number of hardware mixing buffers, or -1: the open
// DirectSound output's device, else a device made for the question. Asked
// on the first call only; the answer is kept until the output closes.
int QueryDirectSoundHardwareBuffers();

// The pan and volume handed to DirectSound for a buffer of `channels`
// channels at volume (hundredths of a dB) and pan (-10000 ... 10000).
void ComputeDirectSoundPanVolume(int volume, int pan, int channels, int* outPan, int* outVolume);

// Platform buffer operations (the play-buffer layer calls them while own
// mixing is off). Each fails with -1 on a buffer without a DirectSound
// buffer.
int CreatePlatformSoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source);
int ReleasePlatformSoundBuffer(SoundBuffer* buffer);
int PlayPlatformSoundBuffer(SoundBuffer* buffer, int loop);
int StopPlatformSoundBuffer(SoundBuffer* buffer, int flag);
int IsPlatformSoundBufferPlaying(const SoundBuffer* buffer);
int LockPlatformSoundBuffer(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first,
                            SoundBufferRegion* second);
int UnlockPlatformSoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second);
// A rate outside the device's range is held to it (the buffer's record
// takes the rate it plays at); -1 when the buffer takes no rate change.
int SetPlatformSoundBufferFrequency(SoundBuffer* buffer, int hz);
// Hz, or -1.
int GetPlatformSoundBufferFrequency(const SoundBuffer* buffer);
int ApplyPlatformSoundBufferVolumePan(SoundBuffer* buffer);
// A 3D buffer without XAudio2: the two 3D factors from the listener, then
// the volume and pan again.
int ApplyPlatformSound3D(SoundBuffer* buffer);
int GetPlatformSoundBufferPosition(const SoundBuffer* buffer, int* playBytes, int* writeBytes);
int SetPlatformSoundBufferPosition(SoundBuffer* buffer, int bytes);

} // namespace DuZiz
