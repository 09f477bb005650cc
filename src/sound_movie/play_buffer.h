// Play buffers: one playable block of PCM. A normal sound owns 1 to 10 of
// them, a stream sound one ring buffer. Two ways of producing sound sit
// behind one set of calls: while the output back end mixes in software
// (the own-mixing flag of sound_system_output.h) the samples live in
// reference-counted software wave data that the mixer (mixer.h) reads;
// otherwise every call goes to the back end's platform buffer of the same
// role through the output seam.
//
// Every call returns 0 on success and -1 on failure unless it says
// otherwise; a buffer that is not valid is a failure. Offsets and sizes
// are checked against the buffer's length, so a caller's bad number is
// refused, never read or written past the data.
//
// Threads: the mixer reads and advances the software fields of buffers in
// its list under the mixer lock; play, stop and set-position take the same
// lock. Volume, pan and frequency setters write single aligned words
// without it, and the mixer takes them up on its next call.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"

namespace DuZiz {

#pragma pack(push, 2)
// The PCM format, laid out as the platform's 18-byte WAVEFORMATEX.
struct SoundWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SoundWaveFormat) == 18, "SoundWaveFormat must match WAVEFORMATEX");

// One allocation, this header first; `data` is the first 16-byte boundary
// at or after 16 bytes into the block.
struct SoftwareWaveData {
    uint8_t* data;
    uint8_t* secondArea;   // null unless requested (platform side)
    int size;              // bytes
    int refCount;          // 1 at allocation
};

constexpr int kSoundChannelVolumes = 8;

struct SoundBuffer {
    int valid;
    int pan;                                  // -10000 left only ... 10000 right only
    int volume[kSoundChannelVolumes];         // hundredths of a decibel, 0 full
    int frequency;                            // Hz, -1 the data's own rate
    int frequencyChanged;                     // set by every frequency change
    int length;                               // samples (frames)
    SoundWaveFormat format;
    int createOption;                         // 1 at every creation here
    int streamFlag;                           // 1 for a stream's ring buffer
    SoftwareWaveData* wave;                   // own mixing
    int playing;                              // own mixing
    int playPosition;                         // samples, own mixing
    double fracPosition;                      // samples, while resampling
    int resampling;
    int loop;                                 // from the last play
    float panCoefficient;                     // -1 ... 1 for the mixer
    float gain;                               // linear, 1.0 at creation
    int clockOriginValid;
    int64_t clockOrigin;                      // samples at the data rate
    int inMixerList;
    ObjectListNode mixerNode;
    int is3D;                                 // no operation of the program sets it
    float position3D[3], velocity3D[3], front3D[3], top3D[3], radius3D;
    int changed3D;
    // Without XAudio2: distance and cone (1 at the listener) and the side
    // (-0.8 left ... 0.8 right) of the last 3D calculation.
    float factor3D[2];
    void* platform;                           // platform buffer object
};

// A region of a locked buffer; `bytes` 0 and `data` null for none.
struct SoundBufferRegion {
    void* data;
    int bytes;
};

// Software wave data of `size` bytes, zeroed, with a second area of
// secondAreaBytes after it (none for 0), in one tracked allocation whose
// reference count is 1. A platform output that keeps its samples in
// software takes its data from here.
SoftwareWaveData* AllocSoftwareWaveData(int size, int secondAreaBytes);
// Drops the buffer's reference; the last one frees the data.
void DropSoftwareWaveData(SoundBuffer* buffer);

// source: a buffer whose data, options and settings are shared, or null
// for new zeroed data of byteSize.
int CreateSoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format,
                      SoundBuffer* source, int option, int streamFlag, int is3D);
int DuplicateSoundBuffer(SoundBuffer* buffer, SoundBuffer* source, int is3D);
int ReleaseSoundBuffer(SoundBuffer* buffer);
// 1 when valid and either own mixing is on or the platform object exists.
int HasSoundBufferOutput(const SoundBuffer* buffer);

int PlaySoundBuffer(SoundBuffer* buffer, int loop);
int StopSoundBuffer(SoundBuffer* buffer, int flag);
// 1 playing, 0 not, -1 invalid or unknown.
int IsSoundBufferPlaying(const SoundBuffer* buffer);

// The bytes from offset on, wrapping at the end of the data into a second
// region. An offset outside the data or a size beyond the whole buffer
// fails.
int LockSoundBuffer(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first,
                    SoundBufferRegion* second);
int UnlockSoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second);

// 0 stands for the data's own rate.
int SetSoundBufferFrequency(SoundBuffer* buffer, int hz);
// Hz; -1 for an invalid buffer.
int GetSoundBufferFrequency(const SoundBuffer* buffer);
int SetSoundBufferPan(SoundBuffer* buffer, int pan);
int GetSoundBufferPan(const SoundBuffer* buffer);   // -1 for an invalid buffer
int SetSoundBufferVolumeAll(SoundBuffer* buffer, int hundredthsDb);
int SetSoundBufferChannelVolume(SoundBuffer* buffer, int channel, int hundredthsDb);
// The volume through *out; the call's result is 0 or -1.
int GetSoundBufferChannelVolume(const SoundBuffer* buffer, int channel, int* out);
// Recomputes the mixer's gain and pan coefficient from volume[0] and pan.
void UpdateSoundBufferGains(SoundBuffer* buffer);

// Play and write positions in bytes (either pointer may be null).
int GetSoundBufferPosition(const SoundBuffer* buffer, int* playBytes, int* writeBytes);
int SetSoundBufferPosition(SoundBuffer* buffer, int bytes);

// 3D buffers (the program makes none): a change of a component below
// 0.001 is ignored; a real change is stored, given to the platform, marks
// the buffer changed and is applied at once while the buffer plays.
// -1 for a buffer that is not valid or not 3D.
int SetSoundBuffer3DPosition(SoundBuffer* buffer, const float position[3]);
int SetSoundBuffer3DRadius(SoundBuffer* buffer, float radius);
int SetSoundBuffer3DVelocity(SoundBuffer* buffer, const float velocity[3]);
// XAudio2 places the voice itself; otherwise the two 3D factors are worked
// out here from the listener of g_SoundOutput and the gains recomputed.
int ApplySoundBuffer3D(SoundBuffer* buffer);
// The two factors for a buffer at `position` with `radius`, from the
// listener: first = cone volume x distance attenuation, second = the
// side, clamped to +-0.8.
void ComputeSoundBuffer3DFactors(const float position[3], float radius, float factors[2]);

// Whether a 3D buffer's voice is still in use: 1 while it plays and for
// 3,000 ms after it stopped (its reverb rings on), then 0 once the voice
// is let go. Only XAudio2 keeps such voices: under own mixing, DirectSound
// or for a buffer without 3D the answer is -1.
int CheckIdleSoundVoice(SoundBuffer* buffer);

} // namespace DuZiz
