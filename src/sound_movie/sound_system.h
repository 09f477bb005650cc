// The sound system: owns every playable sound. Started with the library, it
// registers the handle types "Sound", "SoftSound" and "Music", sets up the
// lists and locks that the per-frame upkeep, the streaming thread and the
// output's render thread share, builds the sine and 8-bit tables, and opens
// the output back end (sound_system_output.h).
//
// A failed output open ends the sound system again and InitSoundSystem
// returns -1; the library goes on without sound, every sound operation then
// fails its readiness check. TermSoundSystem may run again after that (the
// library's end always calls it) and then does nothing harmful. The mixer
// lock is made once and kept across start and stop cycles, since an
// output's render thread may still take it while the output closes.
//
// Lock order: the "Sound" handle-type lock, then one list lock (3D-playing,
// playing or stream), then the mixer lock.
// Main thread, except the upkeep functions that the streaming thread runs.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "core/tracked_lock.h"

namespace DuZiz {

// The creation settings copied for every new sound.
struct SoundLoadParams {
    int keepOnDeleteAll;
    int is3D;
    int dataType;               // 0 PCM in memory, 2 compressed image, 3 from file
    int pitchChange;
    float pitchRate;
    int timeStretch;
    float timeStretchRate;
    int64_t loopStartMs, loopStartSamples, loopEndMs, loopEndSamples;
    int ignoreLoopInfo;
    int decoderSkipFlags;
    int oggBytesPerSample;      // 2
    int decoderVariant;
};

constexpr int kSoundSineEntries = 65536;

struct SoundSystemState {
    int started;
    int requestedRate;          // Hz; 44100 when 0 at start-up
    int volumeCurveFlag;        // 0: 50 x log10 curve, else 10 x log10
    SoundLoadParams createSettings;
    int16_t sineTable[kSoundSineEntries];
    int16_t byteToWord[256];    // 8-bit sample i as i x 257 - 32768

    TrackedLock lock3D, lock3DPlaying, mixerLock, playingLock, streamLock;
    int listLocksReady;         // the four list locks exist
    int mixerLockReady;         // made once, kept for good

    HandleListNode list3DHead, list3DTail;
    HandleListNode playing3DHead, playing3DTail;
    HandleListNode playingHead, playingTail;
    HandleListNode streamHead, streamTail;
    HandleListNode softPlayerHead, softPlayerTail;
    HandleListNode deleteAfterPlayHead, deleteAfterPlayTail;
    ObjectListNode mixerHead, mixerTail;
};

extern SoundSystemState g_SoundSystem;

int InitSoundSystem();
int TermSoundSystem();
int CheckSoundDeviceChange();
// 0, or -1 before start-up: deletes every sound not marked keep-on-delete-all.
int DeleteAllSoundHandles();
int PrunePlayingSoundList();
int DeleteStoppedTemporarySounds();
int ReleaseIdleSoundVoices();

// The mixer lock, valid from the first start on.
TrackedLock* SoundMixerLock();

// Holds a tracked lock for a scope; a null lock (one not made yet) is
// skipped.
class SoundLockScope {
public:
    SoundLockScope(TrackedLock* lock, const char* file, int line) : lock_(lock) {
        if (lock_) EnterTrackedLock(lock_, file, line);
    }
    ~SoundLockScope() {
        if (lock_) LeaveTrackedLock(lock_);
    }
    SoundLockScope(const SoundLockScope&) = delete;
    SoundLockScope& operator=(const SoundLockScope&) = delete;
private:
    TrackedLock* lock_;
};

} // namespace DuZiz
