// Playback control of sound handles.
#include "sound_movie/sound_playback.h"
#include "sound_movie/beep_buffer.h"
#include <cmath>
#include "core/library.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "sound_movie/sound_handle.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"
#include "sound_movie/stream_sound.h"

namespace DuZiz {

namespace {

// Turns calls on a sound handle into work on its play buffers, or passes them to the stream
// functions when the handle is a stream. A setting goes to the buffers at once and is also kept in
// the handle, from which a play call copies it again into the buffer it is about to start. Queries
// read the current buffer and some fall back on the handle's copy. Loop points exist only on
// stream sources, so setting one converts a normal sound first. Pausing leaves marks per buffer
// that stop, resume and the playing test all have to respect.
constexpr int kSilentDb = -10000;

// Limits the stored count to 0 ... kSoundBuffersPerHandle, so that loops over the buffers stay
// inside the array whatever the record holds.
int BufferCount(const SoundHandle* s) {
    int n = s->bufferCount;
    return n < 0 ? 0 : n > kSoundBuffersPerHandle ? kSoundBuffersPerHandle : n;
}

// The buffers a setting goes to: every buffer of a normal sound, the ring
// of a stream (when the stream uses it now).
template <typename Fn>
void ForEachBuffer(SoundHandle* s, Fn fn) {
    // A stream without a play buffer at the moment gets no call; the setters still store the value
    // in the handle.
    if (s->kind == kSoundKindStream) {
        SoundBuffer* b = GetStreamPlayBuffer(s, 0);
        if (b) fn(b);
        return;
    }
    for (int i = 0; i < BufferCount(s); ++i)
        if (s->buffers[i].valid) fn(&s->buffers[i]);
}

// The buffer queries read: the current buffer, or a stream's ring.
SoundBuffer* QueryBuffer(SoundHandle* s) {
    if (s->kind == kSoundKindStream) return GetStreamPlayBuffer(s, 0);
    int i = s->currentBuffer;
    // Null when the index is outside the buffer count or the buffer was not made; callers then
    // fail or answer from the handle's own fields.
    if (i < 0 || i >= BufferCount(s) || !s->buffers[i].valid) return nullptr;
    return &s->buffers[i];
}

// Copies the settings kept in the handle into one buffer. Volume goes channel by channel because
// the handle keeps a value for each channel.
void ApplySettings(SoundHandle* s, SoundBuffer* b) {
    for (int c = 0; c < kSoundChannelVolumes; ++c) SetSoundBufferChannelVolume(b, c, s->volumeDb[c]);
    SetSoundBufferPan(b, s->pan);
    SetSoundBufferFrequency(b, s->frequency);
}

// Ends when the message step answers non-zero or the handle no longer answers 1, which includes
// the -1 of a handle that is gone. A sound paused by PauseResumeAllSounds still answers 1, so the
// wait lasts through the pause. The 1 ms sleep keeps the loop from using a whole processor.
void WaitUntilEnd(int handle) {
    EnsureWindowsApi();
    while (RunMessageStep() == 0 && IsSoundHandlePlaying(handle) == 1) WinApi.Sleep(1);
}

// Must stay equal to the factors in Volume255ToDb: one direction multiplies by it and
// SetSoundVolumeDbScale divides by it.
double CurveFactor() { return g_SoundSystem.volumeCurveFlag ? 10.0 : 50.0; }

} // namespace

// Whole seconds and the remainder are converted apart, so the full product ms x rate is never
// formed and long times do not overflow. The result is the same truncated value: 1500 ms at 44100
// gives 1 x 44100 + 500 x 44100 / 1000 = 66150. A negative time wraps in the unsigned conversion,
// which is why MsOrClear sorts those out first.
int64_t MsToSamples(int64_t ms, int rate) {
    uint64_t a = uint64_t(ms), b = uint32_t(rate);
    return int64_t((a / 1000) * b + (a % 1000) * b / 1000);
}

// The same split the other way: 66150 samples at 44100 give 1 x 1000 + 22050 x 1000 / 44100 = 1500
// ms. A rate of 0 or less answers 0 instead of dividing by it.
int64_t SamplesToMs(int64_t samples, int rate) {
    if (rate <= 0) return 0;
    uint64_t a = uint64_t(samples), r = uint32_t(rate);
    return int64_t((a / r) * 1000 + (a % r) * 1000 / r);
}

// Logarithmic curve in hundredths of a decibel, truncated toward zero. For 128, log10(128 / 255)
// is about -0.2993, which gives -1496 with factor 50 and -299 with factor 10. 0 is answered before
// the logarithm, which has no finite value there. Small values can fall below the floor: 1 with
// factor 50 would be about -12032 and becomes -10000.
int Volume255ToDb(int v, int curveFlag) {
    if (v < 0) v = 0;
    if (v == 0) return kSilentDb;
    double k = curveFlag ? 10.0 : 50.0;
    int d = int(std::log10(v / 255.0) * k * 100.0);
    return d < kSilentDb ? kSilentDb : d;
}

int PlaySoundHandle(int handle, int playType, int topFlag) {
    // The wait comes before the handle lookup, so the record pointer is fetched fresh after it.
    if (!IsWindowActive() && !g_WindowState.activationInProgress) WaitWhileInactive();
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return PlayStreamSound(handle, playType, topFlag);
    int count = BufferCount(s);
    if (count <= 0) return -1;
    // An index outside the buffers counts as 0, so the rotation below starts from a buffer that
    // exists.
    int from = s->currentBuffer >= 0 && s->currentBuffer < count ? s->currentBuffer : 0;
    int previous = 0;
    // Read before the index moves on: this is the place where a play without topFlag 1 continues.
    GetSoundBufferPosition(&s->buffers[from], &previous, nullptr);
    // With three buffers the index goes 0, 1, 2, 0. Taking the next buffer lets the one started
    // before sound on, so the same sound can overlap itself.
    s->currentBuffer = from + 1 >= count ? 0 : from + 1;
    SoundBuffer* b = &s->buffers[s->currentBuffer];
    if (IsSoundBufferPlaying(b) == 1) {
        if (topFlag != 1) return 0;   // every buffer still sounds: nothing restarts
        StopSoundBuffer(b, 0);
    }
    // Position and settings are set while the buffer is still silent, so its first samples already
    // come from the right place at the right volume.
    SetSoundBufferPosition(b, topFlag == 1 ? 0 : previous);
    ApplySettings(s, b);
    // Only play type 3 loops; any other value plays the data once.
    if (PlaySoundBuffer(b, playType == 3 ? 1 : 0) != 0) return -1;
    // The flag keeps the node from being linked twice while the sound is already in the list.
    // ReleaseIdleSoundVoices clears it under the same lock when no buffer needs its voice any
    // more.
    if (s->is3D && !s->in3DPlaying) {
        SoundLockScope guard(&g_SoundSystem.lock3DPlaying, __FILE__, __LINE__);
        AppendHandleListNode(&g_SoundSystem.playing3DHead, &s->node3DPlaying, handle, s);
        s->in3DPlaying = 1;
    }
    // Done after the buffer has started, because PrunePlayingSoundList takes out sounds that are
    // not playing.
    AddToPlayingSoundList(s);
    if (playType == 0) WaitUntilEnd(handle);
    return 0;
}

int StopSoundHandle(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return StopStreamSound(handle, 0);
    for (int i = 0; i < BufferCount(s); ++i) {
        // The pause marks go first, even for a buffer that is not valid. Otherwise a later
        // PauseResumeAllSounds(0) would start a sound again that was stopped during the pause.
        s->pausedByDeactivation[i] = 0;
        s->wasPlaying[i] = 0;
        if (!s->buffers[i].valid) continue;
        int playing = IsSoundBufferPlaying(&s->buffers[i]);
        if (playing == -1) return -1;
        if (playing == 1) StopSoundBuffer(&s->buffers[i], 0);
    }
    return 0;
}

int IsSoundHandlePlaying(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return IsStreamSoundPlaying(handle);
    for (int i = 0; i < BufferCount(s); ++i) {
        // A paused buffer is silent but counts as playing if it sounded when the pause came; the
        // buffer itself would say it has stopped.
        if (s->pausedByDeactivation[i]) {
            if (s->wasPlaying[i]) return 1;
        } else if (s->buffers[i].valid && IsSoundBufferPlaying(&s->buffers[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

int SetSoundVolume255(int volume, int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (volume < 0) volume = 0;
    // The curve flag is read at this moment. Changing it later does not convert the values already
    // stored.
    int d = Volume255ToDb(volume, g_SoundSystem.volumeCurveFlag);
    ForEachBuffer(s, [d](SoundBuffer* b) { SetSoundBufferVolumeAll(b, d); });
    for (int c = 0; c < kSoundChannelVolumes; ++c) {
        s->volumeDb[c] = d;
        s->volume255[c] = volume;
    }
    return 0;
}

int SetSoundVolumeDbScale(int volume, int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    // The scale is decibels shifted by 10000: 10000 is 0 dB, 8000 is -2000 (-20 dB), and 0 or less
    // is the floor.
    int d = volume - 10000;
    if (d < kSilentDb) d = kSilentDb;
    ForEachBuffer(s, [d](SoundBuffer* b) { SetSoundBufferVolumeAll(b, d); });
    // Goes back through the curve to keep the 0-255 value roughly in step: -2000 with factor 50 is
    // 10 to the power -0.4, about 0.398, times 256, stored as 101.
    int v255 = int(std::pow(10.0f, float(d / CurveFactor() / 100.0)) / 0.9999999999 * 256);
    for (int c = 0; c < kSoundChannelVolumes; ++c) {
        s->volumeDb[c] = d;
        s->volume255[c] = v255;
    }
    return 0;
}

int GetSoundVolumeDbScale(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    SoundBuffer* b = QueryBuffer(s);
    // The stored value of channel 0 stands in when there is no buffer to ask.
    int v = s->volumeDb[0];
    if (b) GetSoundBufferChannelVolume(b, 0, &v);
    return v + 10000;
}

int SetSoundPan(int pan, int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    ForEachBuffer(s, [pan](SoundBuffer* b) { SetSoundBufferPan(b, pan); });
    // Kept within the same -10000 ... 10000 range as the buffers got, since ApplySettings hands it
    // on unchecked.
    s->pan = pan;
    return 0;
}

int GetSoundPan(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    SoundBuffer* b = QueryBuffer(s);
    return b ? GetSoundBufferPan(b) : s->pan;
}

int SetSoundFrequency(int hz, int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    // -1 asks for the data's own rate, and so does any other value below 0:
    // the buffers take no negative rate, and a value stored without them
    // taking it would leave the sound at the rate of the request before.
    if (hz < 0) hz = 0;
    // A buffer that cannot take the rate keeps its old one: the call fails.
    int result = 0;
    ForEachBuffer(s, [hz, &result](SoundBuffer* b) {
        if (SetSoundBufferFrequency(b, hz) != 0) result = -1;
    });
    s->frequency = hz;
    return result;
}

int GetSoundFrequency(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    SoundBuffer* b = QueryBuffer(s);
    if (!b) return -1;
    int hz = GetSoundBufferFrequency(b);
    // A buffer rate of 0 means the data's own rate, so the format's rate is reported instead of 0.
    return hz > 0 ? hz : int(b->format.samplesPerSec);
}

int SetSoundPositionBytes(int handle, int64_t bytes) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return SetStreamSoundPositionBytes(handle, bytes);
    SoundBuffer* b = QueryBuffer(s);
    // The end itself (bytes equal to pcmBytes) is accepted. Only the current buffer is moved;
    // others that still sound go on.
    if (!b || bytes < 0 || bytes > s->pcmBytes) return -1;
    return SetSoundBufferPosition(b, int(bytes));
}

int SetSoundPositionMs(int handle, int64_t ms) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return SetStreamSoundPositionMs(handle, ms);
    // Whole samples are multiplied by the block size, so the byte position never falls inside a
    // sample: 500 ms at 44100 with 4-byte blocks is 22050 x 4 = 88200.
    return SetSoundPositionBytes(handle, MsToSamples(ms, int(s->format.samplesPerSec)) * s->format.blockAlign);
}

int64_t GetSoundPositionBytes(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return GetStreamSoundPositionBytes(handle);
    SoundBuffer* b = QueryBuffer(s);
    int p = 0;
    if (!b || GetSoundBufferPosition(b, &p, nullptr) != 0) return -1;
    return p;
}

int64_t GetSoundPositionMs(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return GetStreamSoundPositionMs(handle);
    int64_t bytes = GetSoundPositionBytes(handle);
    // A block size of 0 would divide by zero below.
    if (bytes < 0 || !s->format.blockAlign) return -1;
    return SamplesToMs(bytes / s->format.blockAlign, int(s->format.samplesPerSec));
}

int64_t GetSoundTotalSamples(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return s->stream.totalSamples;
    // A normal sound's length comes from its PCM size, so 176400 bytes in 4-byte blocks are 44100
    // samples. Without a block size the answer is 0.
    return s->format.blockAlign ? s->pcmBytes / s->format.blockAlign : 0;
}

int64_t GetSoundLengthMs(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s) return -1;
    return SamplesToMs(GetSoundTotalSamples(handle), int(s->format.samplesPerSec));
}

namespace {

// Loop start (isEnd 0) or loop end (isEnd 1) in samples.
int SetLoopPoint(int handle, int64_t samples, int isEnd, int inAsyncLoad) {
    SoundHandle* s = GetSoundHandleRecord(handle, inAsyncLoad);
    if (!s) return -1;
    // Held until the return, so the check, a conversion and the change of the source happen as one
    // step.
    SoundHandleLockScope lock(__FILE__, __LINE__);
    // -1 clears; any other point lies on a sample of the sound. A negative
    // one would send every loop jump before the data, where the decoder
    // delivers nothing, and the ring would go round on old data.
    if (samples < -1 || (samples != -1 && samples >= GetSoundTotalSamples(handle))) return -1;
    if (samples == -1) {
        // A normal sound, or a stream without sources, has no loop point to clear; that counts as
        // success and does not convert the sound.
        if (s->kind != kSoundKindStream || s->stream.sourceCount <= 0) return 0;
        StreamSource& src = s->stream.sources[0];
        if (isEnd) {
            src.loopEndSample = -1;
        } else {
            src.loopStartSample = 0;
            src.loopCount = 0;
        }
        return 0;
    }
    // Loop fields belong to a stream source. The conversion keeps the handle but the record must
    // be looked up again, because the old pointer is not to be relied on after it. During an
    // asynchronous load the conversion is refused.
    if (s->kind != kSoundKindStream) {
        if (inAsyncLoad) return -1;
        if (ConvertSoundToStream(handle) != 0) return -1;
        s = GetSoundHandleRecord(handle, 1);
        if (!s) return -1;
    }
    SoundStreamState& st = s->stream;
    // A loop point is a sample of one source, so a stream joined from several files is refused.
    if (st.sourceCount > 1) {
        AddLogLine(isEnd ? L"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n"
                         : L"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
        return -1;
    }
    if (st.sourceCount <= 0) return -1;
    StreamSource& src = st.sources[0];
    if (!isEnd) {
        src.loopStartSample = samples;
        if (src.decoder) SetDecoderLoopStartHint(static_cast<SoundDecoder*>(src.decoder), samples);
        // Only the start sets the loop count; an end set alone leaves it as it was.
        src.loopCount = 255;
        return 0;
    }
    src.loopEndSample = samples;
    // The decoder is already past the new end, for example 200000 bytes decoded with an end at
    // 44100 samples x 4 = 176400. Seeking to the present play position makes the stream decode
    // again from there with the new end. The position is updated first so that the seek does not
    // use an old one.
    if (st.currentSource == 0 && st.decodedBytesOfSource > samples * s->format.blockAlign) {
        UpdateStreamPlayPosition(s);
        SetStreamSoundPositionBytes(handle, st.playBytes);
    }
    return 0;
}

// -1 clears; a time before the start stays before it (the unsigned
// conversion would turn it into some far sample, negative at some rates).
int64_t MsOrClear(SoundHandle* s, int64_t ms) {
    // -2 is not a point either: SetLoopPoint refuses anything below -1, so the call fails instead
    // of clearing the loop.
    if (ms < -1) return -2;
    return ms == -1 ? -1 : MsToSamples(ms, int(s->format.samplesPerSec));
}

} // namespace

int SetSoundLoopStartSampleInternal(int handle, int64_t samples, int inAsyncLoad) {
    return SetLoopPoint(handle, samples, 0, inAsyncLoad);
}

int SetSoundLoopEndSampleInternal(int handle, int64_t samples, int inAsyncLoad) {
    return SetLoopPoint(handle, samples, 1, inAsyncLoad);
}

int SetSoundLoopStartMsInternal(int handle, int64_t ms, int inAsyncLoad) {
    SoundHandle* s = GetSoundHandleRecord(handle, inAsyncLoad);
    if (!s) return -1;
    return SetLoopPoint(handle, MsOrClear(s, ms), 0, inAsyncLoad);
}

int SetSoundLoopEndMsInternal(int handle, int64_t ms, int inAsyncLoad) {
    SoundHandle* s = GetSoundHandleRecord(handle, inAsyncLoad);
    if (!s) return -1;
    return SetLoopPoint(handle, MsOrClear(s, ms), 1, inAsyncLoad);
}

int SetSoundLoopStartMs(int handle, int64_t ms) { return SetSoundLoopStartMsInternal(handle, ms, 0); }
int SetSoundLoopStartSample(int handle, int64_t samples) { return SetLoopPoint(handle, samples, 0, 0); }
int SetSoundLoopEndSample(int handle, int64_t samples) { return SetLoopPoint(handle, samples, 1, 0); }

int SetSoundLoopRangeMs(int handle, int64_t startMs, int64_t endMs) {
    if (startMs >= endMs) return -1;
    // A normal sound becomes a stream in this first call, and the end then finds a stream. If the
    // end is refused, the start stays set.
    if (SetSoundLoopStartMsInternal(handle, startMs, 0) != 0) return -1;
    return SetSoundLoopEndMsInternal(handle, endMs, 0);
}

int SetSoundLoopRangeSamples(int handle, int64_t start, int64_t end) {
    if (start >= end) return -1;
    if (SetLoopPoint(handle, start, 0, 0) != 0) return -1;
    return SetLoopPoint(handle, end, 1, 0);
}

int SetSoundVolumeCurveFlag(int flag) {
    g_SoundSystem.volumeCurveFlag = flag;
    return 0;
}

int PauseResumeAllSounds(int pause) {
    SoundSystemState& sys = g_SoundSystem;
    if (!sys.started || !IsSoundOutputReady()) return -1;
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundLockScope guard(&sys.playingLock, __FILE__, __LINE__);
    for (HandleListNode* n = sys.playingHead.next; n && n != &sys.playingTail; n = n->next) {
        auto* s = static_cast<SoundHandle*>(n->object);
        if (!s) continue;
        // Goes over all buffer places, not only the counted ones; the valid and output tests sort
        // out the unused.
        for (int i = 0; i < kSoundBuffersPerHandle; ++i) {
            SoundBuffer* b = &s->buffers[i];
            if (!b->valid || !HasSoundBufferOutput(b)) continue;
            if (pause) {
                // A second pause must not ask again: the buffer is stopped by now, and wasPlaying
                // would be overwritten with 0 and the sound never resumed.
                if (s->pausedByDeactivation[i]) continue;
                int playing = IsSoundBufferPlaying(b);
                if (playing == -1) continue;
                s->pausedByDeactivation[i] = 1;
                s->wasPlaying[i] = playing;
                if (playing) StopSoundBuffer(b, 0);
            } else if (s->pausedByDeactivation[i]) {
                // Only what sounded at the pause starts again, with the loop setting the buffer
                // had.
                if (s->wasPlaying[i]) PlaySoundBuffer(b, b->loop);
                s->pausedByDeactivation[i] = 0;
            }
        }
    }
    PauseResumeCurrentBeep(pause);
    return 0;
}

} // namespace DuZiz
