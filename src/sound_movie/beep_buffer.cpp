// The BEEP buffers and the output recording.
#include "sound_movie/beep_buffer.h"
#include <cstring>
#include "core/clocks.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"

namespace DuZiz {

// Keeps a set of ring buffers filled with repeating tones ahead of their play positions, and
// separately writes 16-bit stereo output to a WAVE file. CreateBeepBuffers comes first; after it
// UpdateBeepBuffers has to run regularly, as it refills the playing buffers through FillBeepBuffer
// and carries out delayed volume changes and stops. The tones share g_Beep, where index -1 means
// no current beep. The recording has its own state and goes through open, add and close in that
// order.
BeepState g_Beep = {{}, -1, 0};

namespace {

constexpr int kBeepWaitMs = 16;

// 16 ms have passed since `time`, or the counter went back below it.
bool Elapsed(int time) {
    int now = GetMillisecondCount();
    // Without the first test, a counter that started again lower would hold the action back until
    // it caught up. With time 1000, 1015 is too early and 1016 is due.
    return now < time || now - time >= kBeepWaitMs;
}

SoundWaveFormat BeepFormat() {
    SoundWaveFormat f{};
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = 44100;
    f.blockAlign = 2;
    f.avgBytesPerSec = 88200;
    f.bitsPerSample = 16;
    return f;
}

// Both positions live in the buffer's record, so a second call for the wrapped part of a lock
// carries the tone on without a break. The regions must therefore be filled in ring order.
void CopyTone(BeepBuffer& b, const SoundBufferRegion& r) {
    if (!r.data) return;
    auto* out = static_cast<int16_t*>(r.data);
    int n = r.bytes / 2;
    for (int i = 0; i < n; ++i) {
        if (b.toneTable && b.toneLength > 0) {
            // Tested before the read, so a position left over from a longer table cannot reach
            // past a shorter one.
            if (b.tonePosition >= b.toneLength) b.tonePosition = 0;
            out[i] = b.toneTable[b.tonePosition++];
        } else {
            // Silence moves writePosition on just as a tone does, which keeps it in step with the
            // ring.
            out[i] = 0;
        }
        if (++b.writePosition >= kBeepSamples) b.writePosition = 0;
    }
}

struct Recording {
    HANDLE file;
    int64_t frames;
};
Recording g_Recording = {INVALID_HANDLE_VALUE, 0};

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A short write counts as a failure, even when the system call itself succeeds.
bool WriteAll(const void* data, DWORD bytes) {
    DWORD done = 0;
    return WinApi.WriteFile(g_Recording.file, data, bytes, &done, nullptr) && done == bytes;
}

} // namespace

int CreateBeepBuffers() {
    const SoundWaveFormat f = BeepFormat();
    for (int i = 0; i < kBeepBufferCount; ++i) {
        BeepBuffer& b = g_Beep.beeps[i];
        // Overwrites the record without freeing anything, so buffers from an earlier call must go
        // through ReleaseBeepBuffers first.
        b = BeepBuffer{};
        if (CreateSoundBuffer(&b.buffer, kBeepSamples * 2, &f, nullptr, 1, 0, 0) != 0) {
            AddLogLine(L"BEEP音用のサウンドバッファの作成に失敗しました\n");
            return -1;
        }
    }
    g_Beep.currentIndex = -1;
    g_Beep.currentPlaying = 0;
    return 0;
}

int ReleaseBeepBuffers() {
    for (BeepBuffer& b : g_Beep.beeps) {
        if (b.buffer.valid) ReleaseSoundBuffer(&b.buffer);
        // The record owns its tone table, which must come from the tracked allocator.
        if (b.toneTable) TrackedFree(b.toneTable);
        b = BeepBuffer{};
    }
    g_Beep.currentIndex = -1;
    g_Beep.currentPlaying = 0;
    return 0;
}

int FillBeepBuffer(int index) {
    if (index < 0 || index >= kBeepBufferCount) return -1;
    BeepBuffer& b = g_Beep.beeps[index];
    if (!b.buffer.valid) return -1;
    SoundBufferRegion first{}, second{};
    // Positions are counted in samples and the lock in bytes, hence the doubling. A range that
    // runs over the end of the ring comes back as two regions.
    if (LockSoundBuffer(&b.buffer, b.writePosition * 2, kBeepFillSamples * 2, &first, &second) != 0) {
        AddLogLine(L"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    CopyTone(b, first);
    CopyTone(b, second);
    UnlockSoundBuffer(&b.buffer, &first, &second);
    return 0;
}

int UpdateBeepBuffers() {
    for (int i = 0; i < kBeepBufferCount; ++i) {
        BeepBuffer& b = g_Beep.beeps[i];
        if (!b.buffer.valid) continue;
        if (IsSoundBufferPlaying(&b.buffer) == 1) {
            int playBytes = 0;
            GetSoundBufferPosition(&b.buffer, &playBytes, nullptr);
            // Samples written but not yet played. Adding the ring size keeps the difference from
            // going negative: in a ring of 1,000, write position 100 and play position 900 give
            // 200.
            int ahead = (b.writePosition - playBytes / 2 + kBeepSamples) % kBeepSamples;
            if (ahead <= kBeepFillSamples) FillBeepBuffer(i);
        }
        // This and the stop below also run for a buffer that is not playing. Each clears its flag,
        // so a request is carried out once, and when both are due the volume goes first.
        if (b.volumeUpdate && Elapsed(b.volumeUpdateTime)) {
            SetSoundBufferChannelVolume(&b.buffer, 0, 0);
            b.volumeUpdate = 0;
            b.volumeUpdateTime = 0;
        }
        if (b.stopRequested && Elapsed(b.stopTime)) {
            StopSoundBuffer(&b.buffer, 0);
            b.stopRequested = 0;
            b.stopTime = 0;
        }
    }
    return 0;
}

// Leaves currentPlaying as it is, so that a paused beep can still be resumed; with no current beep
// it does nothing and returns 0.
int PauseResumeCurrentBeep(int pause) {
    int i = g_Beep.currentIndex;
    if (i < 0 || i >= kBeepBufferCount || !g_Beep.currentPlaying || !g_Beep.beeps[i].buffer.valid) return 0;
    return pause ? StopSoundBuffer(&g_Beep.beeps[i].buffer, 0) : PlaySoundBuffer(&g_Beep.beeps[i].buffer, 1);
}

int OpenOutputRecording(const wchar_t* path) {
    if (g_Recording.file != INVALID_HANDLE_VALUE || !path) return -1;
    EnsureWindowsApi();
    HANDLE f = WinApi.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    g_Recording.file = f;
    g_Recording.frames = 0;
    // The sizes are known only at the end, so zeros hold the header's place until
    // CloseOutputRecording writes over them.
    const uint8_t zero[kRecordingHeaderBytes] = {};
    if (!WriteAll(zero, sizeof zero)) {
        WinApi.CloseHandle(f);
        g_Recording.file = INVALID_HANDLE_VALUE;
        return -1;
    }
    return 0;
}

int AddOutputRecordingFrames(const int16_t* stereoFrames, int frames) {
    if (g_Recording.file == INVALID_HANDLE_VALUE || !stereoFrames || frames < 0) return -1;
    if (!WriteAll(stereoFrames, DWORD(frames) * 4)) return -1;
    // Counted only after a complete write, since the sizes in the header are worked out from this
    // number.
    g_Recording.frames += frames;
    return 0;
}

int CloseOutputRecording() {
    if (g_Recording.file == INVALID_HANDLE_VALUE) return -1;
    const uint32_t dataBytes = uint32_t(g_Recording.frames * 4);
    uint8_t h[kRecordingHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 26 for the fmt chunk and 8 for
    // the data chunk's head make 38. One second, 44,100 frames, gives 176,400 data bytes and
    // 176,438 here.
    Put32(h + 4, dataBytes + 38);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 18);
    Put16(h + 20, 1);          // PCM
    Put16(h + 22, 2);          // channels
    Put32(h + 24, 44100);
    Put32(h + 28, 176400);
    Put16(h + 32, 4);          // block align
    Put16(h + 34, 16);         // bits
    Put16(h + 36, 0);          // extra size
    std::memcpy(h + 38, "data", 4);
    Put32(h + 42, dataBytes);
    int result = 0;
    if (WinApi.SetFilePointer(g_Recording.file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !WriteAll(h, sizeof h))
        result = -1;
    // Closed and reset even when the header could not be written, so another recording can be
    // opened; the result still reports the failure.
    WinApi.CloseHandle(g_Recording.file);
    g_Recording.file = INVALID_HANDLE_VALUE;
    g_Recording.frames = 0;
    return result;
}

} // namespace DuZiz
