// The choice of the output back end, its close and the table that the
// sound system plays through.
#include "sound_movie/sound_output_platform.h"
#include "core/log.h"
#include "sound_movie/sound_output_asio.h"
#include "sound_movie/sound_output_dmusic.h"
#include "sound_movie/sound_output_dsound.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_output_wasapi.h"
#include "sound_movie/sound_output_waveout.h"
#include "sound_movie/sound_output_xaudio2.h"
#include "sound_movie/sound_stream_thread.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Neither ASIO nor waveOut is the output and WASAPI has failed: XAudio2
// or DirectSound mixes.
bool PlatformBuffersOutput() {
    const SoundOutputState& o = g_SoundOutput;
    return !o.asioWanted && !o.waveOutWanted && o.wasapiFailed;
}
bool PlatformOutputIsXAudio2() { return PlatformBuffersOutput() && IsXAudio2OutputOpen(); }
bool PlatformOutputIsDirectSound() { return PlatformBuffersOutput() && !IsXAudio2OutputOpen(); }

// Tries the outputs in a fixed order: DirectMusic, ASIO, waveOut, WASAPI, XAudio2, DirectSound.
// One that fails has its wish cleared and the loop starts over, so the next pass falls through to
// the following candidate. If ASIO is wanted but does not open, the first pass clears asioWanted
// and the second reaches WASAPI, provided waveOut is not wanted.
int PlatformOpen() {
    SoundOutputState& o = g_SoundOutput;
    for (;;) {
        if (o.midiMode == 1 || o.midiMode == 2) {
            // Stays cleared even when DirectMusic cannot be made, so the way then leads past
            // XAudio2 to DirectSound if WASAPI fails too.
            o.xaudio2Wanted = 0;
            AddLogLine(L"DirectSound8 の初期化を行います\n");
            const int r = OpenDirectMusicOutput();
            if (r == 0) break;   // the performance's DirectSound device is the output
            if (r < 0) return -1;
            // MIDI falls back to MCI, and the next pass skips this branch.
            o.midiMode = 0;
            continue;
        }
        if (o.asioWanted) {
            // Set before the open and taken back on failure, because the platform buffer outputs
            // further down do not mix by themselves here.
            o.ownMixing = 1;
            AddLogLine(L"ASIO の初期化を行います\n");
            if (OpenAsioOutput() == 0) break;
            o.asioWanted = 0;
            o.ownMixing = 0;
            continue;
        }
        if (o.waveOutWanted) {
            o.ownMixing = 1;
            AddLogLine(L"MME waveOut の初期化を行います\n");
            if (OpenWaveOutOutput() == 0) break;
            o.waveOutWanted = 0;
            o.ownMixing = 0;
            continue;
        }
        if (!o.wasapiFailed) {
            if (OpenWasapiOutput() == 0) {
                // A marker instead of an interface; Device() in the DirectSound output treats it
                // as no device.
                o.deviceObject = 1;
                break;
            }
            // The loop moves on only if OpenWasapiOutput has set wasapiFailed; nothing here sets
            // it, and without it this pass would repeat forever.
            continue;
        }
        if (o.xaudio2Wanted) {
            if (OpenXAudio2Output() == 0) break;
            o.xaudio2Wanted = 0;
            continue;
        }
        if (OpenDirectSoundOutput() < 0) {
            // Cleared so that the next open begins with WASAPI again.
            o.wasapiFailed = 0;
            return -1;
        }
        break;
    }
    // The last steps wait until the choice is final. ASIO, waveOut and WASAPI need neither of
    // them.
    if (PlatformOutputIsXAudio2()) FinishXAudio2Output();
    else if (PlatformOutputIsDirectSound()) FinishDirectSoundOutput();
    return 0;
}

int PlatformClose() {
    SoundOutputState& o = g_SoundOutput;
    DeleteMidiTemporaryFile();
    if (o.midiMode == 1 || o.midiMode == 2) {
        // Read before the close below, so that the answer still describes the running output.
        const bool open = GetDirectMusicOutputInfo().open != 0;
        CloseDirectMusicOutput();
        if (open) {
            // The performance made the DirectSound device that played.
            CloseDirectSoundOutput();
            o.wasapiFailed = 0;
            return 0;
        }
    }
    // Failed outputs had their wish flags cleared by PlatformOpen, so the flags still standing
    // name the one that runs. They are tested in an order that fits this, and wasapiFailed may be
    // reset only afterwards.
    if (o.waveOutWanted) CloseWaveOutOutput();
    else if (o.asioWanted) CloseAsioOutput();
    else if (!o.wasapiFailed) CloseWasapiOutput();
    else if (IsXAudio2OutputOpen()) CloseXAudio2Output();
    else CloseDirectSoundOutput();
    // The next start of the sound system tries WASAPI again.
    o.wasapiFailed = 0;
    return 0;
}

int PlatformStartStreamThread() {
    StartSoundStreamingThread();
    if (PlatformOutputIsXAudio2()) {
        DecreaseLogIndent();
        AddLogLine(L"XAudio2 の初期化は正常に終了しました\n");
    } else if (PlatformOutputIsDirectSound()) {
        AddLogLine(L"DirectSound の初期化は正常に終了しました\n");
    }
    return 0;
}

// WASAPI is the output: own mixing, neither ASIO nor waveOut.
bool PlatformOutputIsWasapi() {
    const SoundOutputState& o = g_SoundOutput;
    return o.ownMixing && !o.asioWanted && !o.waveOutWanted && !o.wasapiFailed;
}

int PlatformDeviceChange() {
    // Other outputs do not follow a device change and report 0.
    if (!PlatformOutputIsWasapi()) return 0;
    return ReopenWasapiOnDeviceChange();
}

int PlatformClock(uint64_t* position, uint64_t* frequency) {
    // Without WASAPI there is no such clock; both results stay untouched.
    if (!PlatformOutputIsWasapi()) return -1;
    return GetWasapiClockPosition(position, frequency);
}

// Platform buffers belong to XAudio2 while it is open, else to DirectSound.
bool X() { return IsXAudio2OutputOpen() != 0; }
// This and the following wrappers choose the back end anew on each call. A buffer must therefore
// be used and released while the back end that made it is still the current one, or its platform
// pointer would be taken for the wrong kind of object.
int BufferCreate(SoundBuffer* b, int bytes, const SoundWaveFormat* f, SoundBuffer* source) {
    return X() ? CreateXAudio2SoundBuffer(b, bytes, f, source) : CreatePlatformSoundBuffer(b, bytes, f, source);
}
int BufferRelease(SoundBuffer* b) { return X() ? ReleaseXAudio2SoundBuffer(b) : ReleasePlatformSoundBuffer(b); }
int BufferPlay(SoundBuffer* b, int loop) { return X() ? PlayXAudio2SoundBuffer(b, loop) : PlayPlatformSoundBuffer(b, loop); }
int BufferStop(SoundBuffer* b, int flag) { return X() ? StopXAudio2SoundBuffer(b, flag) : StopPlatformSoundBuffer(b, flag); }
int BufferIsPlaying(const SoundBuffer* b) { return X() ? IsXAudio2SoundBufferPlaying(b) : IsPlatformSoundBufferPlaying(b); }
int BufferLock(SoundBuffer* b, int offset, int size, SoundBufferRegion* first, SoundBufferRegion* second) {
    return X() ? LockXAudio2SoundBuffer(b, offset, size, first, second)
               : LockPlatformSoundBuffer(b, offset, size, first, second);
}
int BufferUnlock(SoundBuffer* b, const SoundBufferRegion* first, const SoundBufferRegion* second) {
    return X() ? UnlockXAudio2SoundBuffer(b, first, second) : UnlockPlatformSoundBuffer(b, first, second);
}
int BufferSetFrequency(SoundBuffer* b, int hz) {
    return X() ? SetXAudio2SoundBufferFrequency(b, hz) : SetPlatformSoundBufferFrequency(b, hz);
}
int BufferGetFrequency(const SoundBuffer* b) {
    return X() ? GetXAudio2SoundBufferFrequency(b) : GetPlatformSoundBufferFrequency(b);
}
int BufferVolumePan(SoundBuffer* b) {
    return X() ? ApplyXAudio2SoundBufferVolumePan(b) : ApplyPlatformSoundBufferVolumePan(b);
}
int BufferGetPosition(const SoundBuffer* b, int* play, int* write) {
    return X() ? GetXAudio2SoundBufferPosition(b, play, write) : GetPlatformSoundBufferPosition(b, play, write);
}
int BufferSetPosition(SoundBuffer* b, int bytes) {
    return X() ? SetXAudio2SoundBufferPosition(b, bytes) : SetPlatformSoundBufferPosition(b, bytes);
}

// Under DirectSound these three setters do nothing: Buffer3DApply reads position and radius from
// the buffer's record, and velocity plays no part in its factors.
int Buffer3DPosition(SoundBuffer* b, const float position[3]) { return X() ? SetXAudio2Sound3DPosition(b, position) : 0; }
int Buffer3DRadius(SoundBuffer* b, float radius) { return X() ? SetXAudio2Sound3DRadius(b, radius) : 0; }
int Buffer3DVelocity(SoundBuffer* b, const float velocity[3]) { return X() ? SetXAudio2Sound3DVelocity(b, velocity) : 0; }
int Buffer3DApply(SoundBuffer* b) { return X() ? ApplyXAudio2Sound3D(b) : ApplyPlatformSound3D(b); }
// Idle voices are checked for XAudio2 only; DirectSound answers -1.
int BufferCheckIdleVoice(SoundBuffer* b) { return X() ? CheckXAudio2SoundVoice(b) : -1; }

} // namespace

// The entries are matched by position, so their order must be that of SoundOutputBackend's
// members. Neighbours such as BufferPlay and BufferStop have the same signature, and swapping them
// would still compile.
const SoundOutputBackend kPlatformSoundOutput = {
    L"platform",
    &PlatformOpen,
    &PlatformClose,
    &PlatformStartStreamThread,
    &StopSoundStreamingThread,
    &PlatformDeviceChange,
    &PlatformClock,
    &BufferCreate,
    &BufferRelease,
    &BufferPlay,
    &BufferStop,
    &BufferIsPlaying,
    &BufferLock,
    &BufferUnlock,
    &BufferSetFrequency,
    &BufferGetFrequency,
    &BufferVolumePan,
    &BufferGetPosition,
    &BufferSetPosition,
    &Buffer3DPosition,
    &Buffer3DRadius,
    &Buffer3DVelocity,
    &Buffer3DApply,
    &BufferCheckIdleVoice,
};

} // namespace DuZiz
