// The seam between the sound system and its output back end. The sound
// system plays through exactly one back end, a table of functions chosen
// before start-up; the table also carries the platform-buffer operations
// that the play buffers forward to while the back end does not mix in
// software.
//
// The back end in place is the platform output (sound_output_platform.h):
// WASAPI, else DirectSound (or one of the outputs switched on below). The memory output stands in for a device in
// tests: an own-mixing output that opens a 16-bit stereo format at the
// requested rate and hands mixed frames to whoever asks
// (RenderMemorySoundOutput), with no device, no streaming thread and no
// platform buffers. Tests swap in a table to use it, to make the open fail
// or to record calls:
//   SoundOutputOverride fake(&failingOutput);   // restored at scope end
//
// Threads: the back end is chosen and opened on the main thread; the
// rendering call runs on whatever thread drives the output.
#pragma once
#include <cstdint>

namespace DuZiz {

struct SoundBuffer;
struct SoundWaveFormat;
struct SoundBufferRegion;

// The answer of a platform buffer's lock, frequency or position query
// when the platform output keeps the samples in the buffer's software wave
// data: the play-buffer layer then answers from that data itself.
constexpr int kPlatformBufferInSoftware = 2;

struct SoundOutputBackend {
    const wchar_t* name;
    // 0 or -1. An own-mixing back end sets the own-mixing flag and the
    // mixer format and allocates the mixer's work buffer.
    int (*open)();
    int (*close)();
    int (*startStreamThread)();
    // Returns once the streaming thread has ended and its handle is
    // closed, so that shut-down may free what the thread uses.
    int (*stopStreamThread)();
    int (*checkDeviceChange)();
    // Device clock of an own-mixing output (frames played and frames per
    // second); -1 when it cannot be read. May be null.
    int (*getClockPosition)(uint64_t* position, uint64_t* frequency);

    // Platform buffers: called only while own mixing is off. Null entries
    // fail with -1.
    int (*createBuffer)(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source);
    int (*releaseBuffer)(SoundBuffer* buffer);
    int (*playBuffer)(SoundBuffer* buffer, int loop);
    int (*stopBuffer)(SoundBuffer* buffer, int flag);
    int (*isBufferPlaying)(const SoundBuffer* buffer);
    int (*lockBuffer)(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first, SoundBufferRegion* second);
    int (*unlockBuffer)(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second);
    int (*setBufferFrequency)(SoundBuffer* buffer, int hz);
    int (*getBufferFrequency)(const SoundBuffer* buffer);
    int (*applyBufferVolumePan)(SoundBuffer* buffer);
    int (*getBufferPosition)(const SoundBuffer* buffer, int* playBytes, int* writeBytes);
    int (*setBufferPosition)(SoundBuffer* buffer, int bytes);
    // 3D buffers: place, radius and velocity pushed to the platform, and
    // the calculation that applies them. Null entries do nothing (0).
    int (*setBuffer3DPosition)(SoundBuffer* buffer, const float position[3]);
    int (*setBuffer3DRadius)(SoundBuffer* buffer, float radius);
    int (*setBuffer3DVelocity)(SoundBuffer* buffer, const float velocity[3]);
    int (*applyBuffer3D)(SoundBuffer* buffer);
    // 1 while a 3D buffer's voice is still held (playing, or stopped less
    // than a moment ago), 0 once it is let go, -1 where the output keeps
    // no voices. Null answers -1.
    int (*checkIdleVoice)(SoundBuffer* buffer);
};

// The format the mixer writes for the device.
struct SoundMixerFormat {
    int channels;
    int samplesPerSec;
    int containerBits;   // 16, 24 or 32
    int validBits;       // 16, 24 or 32
    int floatFlag;       // 1: 32-bit float samples
};

// The listener of the 3D sounds: orientation, place and its directional
// cone (angles in radians).
struct SoundListener3D {
    float front[3], top[3], position[3], velocity[3];
    float innerAngle, outerAngle, innerVolume, outerVolume;
    float innerLowPass, outerLowPass, innerReverb, outerReverb;
};

struct SoundOutputState {
    uintptr_t deviceObject;     // 0 closed; 1 marks an open own-mixing output
    int ownMixing;              // 1 while the library mixes in software
    SoundMixerFormat mixerFormat;
    int mixerBigEndian;         // only the ASIO sample types set it

    // Output switches. The program sets none of them, so the choice tries
    // WASAPI in shared mode first, then DirectSound; set before start-up,
    // each brings its output into the choice (tests do).
    int xaudio2Wanted, asioWanted, waveOutWanted;
    int softwareBuffersWanted;  // DirectSound buffers located in software
    int wasapiExclusiveWanted;
    int wasapiOverride;         // latency (100 ns units) and exclusive rate given
    int64_t wasapiOverrideLatency;
    int wasapiOverrideRate;
    int waveOutOverride, waveOutOverrideFrames, waveOutOverrideRate;
    int asioOverride, asioOverrideBufferSize, asioOverrideRate, asioDriverIndex;

    int wasapiFailed;           // a shared-mode WASAPI open failed: skip WASAPI
    int midiMode;               // 0 MCI; 1, 2 DirectMusic (the program leaves 0)
    // What the device receives, laid out as WAVEFORMATEXTENSIBLE.
    uint8_t streamFormat[40];
    SoundListener3D listener;
};

extern SoundOutputState g_SoundOutput;
extern const SoundOutputBackend kMemorySoundOutput;

// 0 or -1; -1 at once when an output is already open.
int OpenSoundOutput();
// 0; nothing happens when no output is open.
int CloseSoundOutput();
// 1 when an output is open.
int IsSoundOutputReady();
int StartSoundStreamThread();
int StopSoundStreamThread();
int CheckSoundOutputDeviceChange();
int GetSoundOutputClockPosition(uint64_t* position, uint64_t* frequency);

const SoundOutputBackend* GetSoundOutputBackend();
// Returns the previous table. Only while no output is open.
const SoundOutputBackend* SetSoundOutputBackend(const SoundOutputBackend* backend);

// The memory output: mixes `frames` frames of 16-bit stereo into `out`.
// 0, or -1 when the memory output is not the open output.
int RenderMemorySoundOutput(int16_t* out, int frames);

class SoundOutputOverride {
public:
    explicit SoundOutputOverride(const SoundOutputBackend* backend) : saved_(SetSoundOutputBackend(backend)) {}
    ~SoundOutputOverride() { SetSoundOutputBackend(saved_); }
    SoundOutputOverride(const SoundOutputOverride&) = delete;
    SoundOutputOverride& operator=(const SoundOutputOverride&) = delete;
private:
    const SoundOutputBackend* saved_;
};

} // namespace DuZiz
