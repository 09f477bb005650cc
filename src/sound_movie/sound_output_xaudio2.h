// The XAudio2 output: every play buffer is a source voice that XAudio2
// mixes, fed from the buffer's software wave data by its voice callback.
// XAudio2 2.8 is used when "XAudio2_8.dll" loads (X3DAudio from the same
// module), else the 2.7 class through COM with "X3DAudio1_7.dll". 3D
// buffers get a reverb submix voice and are placed through X3DAudio with
// the listener of g_SoundOutput.
//
// Threads: open, close and the buffer calls on the main thread (the
// streaming thread calls the buffer operations inside the sound locks);
// XAudio2 calls the voice callbacks on its own thread, which only submit
// the buffer's data and move its positions.
#pragma once
#include <cstdint>
#include <cstddef>

namespace DuZiz {

struct SoundBuffer;
struct SoundWaveFormat;
struct SoundBufferRegion;

// 0, or -1 after logging why; a failure releases everything it made.
int OpenXAudio2Output();
// After the output choice: the output's channel mask and count, and
// X3DAudio set up for them.
void FinishXAudio2Output();
// 0; releases the engine (the device object becomes 0).
int CloseXAudio2Output();
// 1 while an XAudio2 output is open.
int IsXAudio2OutputOpen();

// The platform-buffer operations under XAudio2. Lock, frequency query and
// position query answer kPlatformBufferInSoftware: the play-buffer layer
// serves them from the software wave data.
int CreateXAudio2SoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source);
int ReleaseXAudio2SoundBuffer(SoundBuffer* buffer);
int PlayXAudio2SoundBuffer(SoundBuffer* buffer, int loop);
// flag 1 also switches a 3D buffer's reverb off.
int StopXAudio2SoundBuffer(SoundBuffer* buffer, int flag);
int IsXAudio2SoundBufferPlaying(const SoundBuffer* buffer);
int LockXAudio2SoundBuffer(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first,
                           SoundBufferRegion* second);
int UnlockXAudio2SoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second);
int SetXAudio2SoundBufferFrequency(SoundBuffer* buffer, int hz);
int GetXAudio2SoundBufferFrequency(const SoundBuffer* buffer);
int ApplyXAudio2SoundBufferVolumePan(SoundBuffer* buffer);
int GetXAudio2SoundBufferPosition(const SoundBuffer* buffer, int* playBytes, int* writeBytes);
int SetXAudio2SoundBufferPosition(SoundBuffer* buffer, int bytes);

// 3D: the emitter of a 3D buffer (copied from `source` when given), its
// place, radius (the curves' distance scaler) and velocity, and the
// calculation that sets the voice's matrices, filters and Doppler ratio.
int InitXAudio2Sound3D(SoundBuffer* buffer, const SoundBuffer* source);
int SetXAudio2Sound3DPosition(SoundBuffer* buffer, const float position[3]);
int SetXAudio2Sound3DRadius(SoundBuffer* buffer, float radius);
int SetXAudio2Sound3DVelocity(SoundBuffer* buffer, const float velocity[3]);
int ApplyXAudio2Sound3D(SoundBuffer* buffer);
// The voice of a 3D buffer stays in use while it plays and for 3,000 ms
// after it stopped (1); then its reverb is switched off and it is let go
// (0). -1 for a buffer without 3D.
int CheckXAudio2SoundVoice(SoundBuffer* buffer);

// The reverb table: 30 parameter sets converted at open into the native
// parameters of the version in use (52 bytes under 2.7, 56 under 2.8).
constexpr int kXAudio2ReverbPresets = 30;
constexpr int kXAudio2ReverbParamBytes = 56;
// The converted default set into `out` (kXAudio2ReverbParamBytes bytes):
// 0, or -1 without an XAudio2 output.
int CopyDefaultReverbParams(void* out);
// A new reverb effect of the version in use (the caller releases it), or
// null.
void* CreateReverbEffect();

// What the open found, for the log and for tests.
struct XAudio2OutputInfo {
    int open;
    int version;                // 7 or 8
    uint32_t channelMask;
    int channelCount;
    int reverbReady;
    int reverbParamBytes;       // 52 or 56
};
XAudio2OutputInfo GetXAudio2OutputInfo();
// Converted preset `index` (0 ... 29), or null before the open.
const void* GetXAudio2ReverbParams(int index);
// Per buffer: what the voice callback has done, for tests.
struct XAudio2BufferInfo {
    int voiceChannels;
    int submitPosition;         // samples
    int playPosition;           // samples
    uint32_t buffersSubmitted;
    uint32_t buffersEnded;
    int has3D;                  // a reverb submix voice exists
    float dopplerFactor;        // of the last 3D calculation
    float reverbLevel;
    float channelGains[2];      // as the voice reports them
    int reverbEnabled;          // the submix voice's reverb effect is on
};
XAudio2BufferInfo GetXAudio2BufferInfo(const SoundBuffer* buffer);

// How the output loads its DLLs: LoadLibraryW unless a test refuses one.
extern void* (*g_XAudio2LoadLibrary)(const wchar_t* name);
// The millisecond clock of the voices' hold: GetMillisecondCount unless a
// test sets its own.
extern int (*g_XAudio2VoiceClock)();

} // namespace DuZiz
