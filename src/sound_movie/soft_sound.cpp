// Soft sounds and soft-sound players.
#include "sound_movie/soft_sound.h"
#include <climits>
#include <cstring>
#include <initializer_list>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "data/full_path.h"
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_decoder.h"

namespace DuZiz {

namespace {

// Rounds up to whole frames: 1003 bytes with a frame of 4 become 1004.
int RoundUp(int bytes, int align) { return align > 0 ? (bytes + align - 1) / align * align : bytes; }

// Storage soft sound with a valid format and sample block, or null.
SoftSoundHandle* Storage(int handle) {
    SoftSoundHandle* s = GetSoftSoundRecord(handle);
    return s && !s->isPlayer ? s : nullptr;
}

// A player counts only once its play buffer exists, so one whose setup failed halfway is refused.
SoftSoundHandle* Player(int handle) {
    SoftSoundHandle* s = GetSoftSoundRecord(handle);
    return s && s->isPlayer && s->buffer.valid ? s : nullptr;
}

bool IsFloat(const SoftSoundHandle* s) { return s->format.formatTag == 3; }

// Holds the soft-sound type lock for a scope and leaves it only if it was entered. Callers that
// must not go on without it test `entered`.
struct TypeLock {
    int entered;
    TypeLock() : entered(EnterHandleTypeLock(kHandleTypeSoftSound, __FILE__, __LINE__) == 0) {}
    ~TypeLock() {
        if (entered) LeaveHandleTypeLock(kHandleTypeSoftSound);
    }
};

// Each round finds one handle under the lock, lets the lock go and deletes it, then starts again
// from the head because the deletion changes the list. A failed deletion ends the loop, which
// would otherwise find the same handle again.
int DeleteAllOfKind(int players) {
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeSoftSound);
    if (!head) return -1;
    for (;;) {
        int found = -1;
        {
            TypeLock lock;
            // The walk stops at the node without a successor, which is the list's end and carries
            // no record.
            for (HandleListNode* n = head->next; n && n->next; n = n->next) {
                auto* s = static_cast<SoftSoundHandle*>(n->object);
                if (s && s->isPlayer == players) {
                    found = n->handle;
                    break;
                }
            }
        }
        if (found < 0) return 0;
        if (DeleteHandle(found, 0, 0) != 0) return -1;
    }
}

} // namespace

SoftSoundHandle* GetSoftSoundRecord(int handle) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 0x1F) != kHandleTypeSoftSound) return nullptr;
    HandleHeader* record = GetHandleObject(handle);
    if (!record) return nullptr;
    // A handle still loading is waited for, which makes this call block. The record is fetched
    // again afterwards, since the handle may have been deleted or its record replaced in the
    // meantime.
    if (record->pendingLoads > 0) {
        if (WaitHandleLoadDone(handle) < 0) return nullptr;
        record = GetHandleObject(handle);
        if (!record) return nullptr;
    }
    return reinterpret_cast<SoftSoundHandle*>(record);
}

// Each part is tested before it is freed, so a record whose setup stopped halfway can be deleted
// as well. `isPlayer` decides which parts are looked at.
int DeleteSoftSoundRecord(HandleHeader* record) {
    auto* s = reinterpret_cast<SoftSoundHandle*>(record);
    if (s->isPlayer) {
        // UpdateSoftSoundPlayers walks the player list under this lock, so it cannot meet a player
        // that is half torn down.
        TypeLock lock;
        if (s->buffer.valid) ReleaseSoundBuffer(&s->buffer);
        TermRingBuffer(&s->queue);
        if (s->inPlayerList) {
            UnlinkHandleListNode(&s->playerNode);
            s->inPlayerList = 0;
        }
    } else if (s->samples) {
        TrackedFree(s->samples);
        s->samples = nullptr;
    }
    return 0;
}

// The middle of 8-bit data is taken as 127, not 128: 127 gives 0.0, 255 gives 1.0 and 0 gives
// about -0.992. SoftFloatToSample8 uses the same middle, so a value survives the round trip
// unchanged.
float SoftSample8ToFloat(uint8_t u) { return float(int(u) - 127) * (1.0f / 128.0f); }
float SoftSample16ToFloat(int16_t s) { return float(s) * (1.0f / 32768.0f); }

uint8_t SoftFloatToSample8(float f) {
    int v = int(f * 128.0f + 127.0f);
    // Values outside the range are clamped instead of wrapping: -1.0 comes to -1 and is stored as
    // 0.
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

int16_t SoftFloatToSample16(float f) {
    int v = int(f * 32768.0f);
    // Full scale does not quite fit: 1.0 becomes 32768 and is cut to 32767, while -1.0 fits
    // exactly.
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Fills an empty soft-sound record either with a zeroed sample block or, for a player, with a
// queue and a ring buffer. A record that already has one of them is refused. On failure the caller
// deletes the handle, which frees whatever was made.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount) {
    SoftSoundHandle* s = GetSoftSoundRecord(handle);
    if (!s || s->samples || s->buffer.valid) return -1;
    if (isFloat) bits = 32;
    // These limits also keep the later int arithmetic in range: 8 channels of 32 bits at 1000000
    // Hz come to 32000000 bytes a second.
    if (channels < 1 || channels > 8 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || rate <= 0 ||
        rate > 1000000)
        return -1;
    SoundWaveFormat& f = s->format;
    f.formatTag = uint16_t(isFloat ? 3 : 1);
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(rate);
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = uint32_t(rate) * f.blockAlign;
    f.bitsPerSample = uint16_t(bits);
    f.extraSize = 0;
    // This is set before anything is allocated, because DeleteSoftSoundRecord uses it to choose
    // what to free.
    s->isPlayer = isPlayer ? 1 : 0;
    if (!isPlayer) {
        // The whole block has to stay within an int in bytes, so the limit on samples depends on
        // the frame size.
        if (sampleCount < 0 || sampleCount > INT_MAX / f.blockAlign) return -1;
        s->sampleCount = sampleCount;
        size_t bytes = size_t(sampleCount) * f.blockAlign;
        // A sound of no samples still gets one byte, so that a null pointer keeps meaning that
        // there is no block.
        s->samples = TrackedAlloc(bytes ? bytes : 1, __FILE__, __LINE__);
        if (!s->samples) {
            AddLogLine(L"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
            return -1;
        }
        std::memset(s->samples, 0, bytes);
        return 0;
    }
    InitRingBuffer(&s->queue);
    s->queuedBytes = 0;
    // The player's ring buffer holds one second: 176400 bytes for 16-bit stereo at 44100 Hz.
    s->bufferBytes = RoundUp(int(f.avgBytesPerSec), f.blockAlign);
    if (CreateSoundBuffer(&s->buffer, s->bufferBytes, &f, nullptr, 1, 1, 0) != 0) {
        AddLogLine(L"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
        return -1;
    }
    s->writePosition = 0;
    // A marker of -1 means that no end of the queued data lies in the buffer yet.
    s->endMarker = -1;
    s->lastPlayCursor = 0;
    s->endHeard = 0;
    s->pausedByDeactivation = s->wasPlaying = s->playing = 0;
    s->leadBytes = RoundUp(int(int64_t(f.avgBytesPerSec) * 51 / 256), f.blockAlign);
    // The guard is 1/32 second, 5512 bytes for 16-bit stereo at 44100 Hz. It keeps
    // RefillSoftSoundPlayer from writing right up to the play cursor.
    s->guardBytes = RoundUp(int(f.avgBytesPerSec / 32), f.blockAlign);
    TypeLock lock;
    // The player joins the list last, when its fields are complete, because the regular update
    // works on whatever it finds there.
    AppendHandleListNode(&g_SoundSystem.softPlayerHead, &s->playerNode, handle, s);
    s->inPlayerList = 1;
    return 0;
}

namespace {

// Decodes a whole sound image into PCM and copies it into the handle's own block. The handle must
// be empty; on failure it may be left partly filled, and LoadSoftSound deletes it.
int LoadSoftSoundCore(const SoundLoadParams& params, int handle, const void* image, int size) {
    MemoryStream* ms = CreateMemoryStream(image, uint32_t(size));
    SoundDecoder decoder{};
    SoundStreamAccess access{*GetMemoryStreamOps(), ms};
    if (!ms || OpenSoundDecoder(&decoder, &access, params.decoderSkipFlags, params.oggBytesPerSample,
                                params.decoderVariant) != 0) {
        if (ms) FreeMemoryStream(ms);
        AddLogLine(L"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    DecoderWaveFormat df{};
    void* pcm = nullptr;
    int64_t pcmSize = 0;
    int decoded = DecodeSoundToPcm(&decoder, &df, &pcm, &pcmSize);
    // The PCM is a block of its own, so the decoder and then the stream it reads from can go
    // before the result is looked at.
    CloseSoundDecoder(&decoder);
    FreeMemoryStream(ms);
    if (decoded != 0) {
        AddLogLine(L"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    int result = -1;
    // The test for 0 protects the division, which also drops a partial frame at the end of the
    // PCM.
    if (df.blockAlign > 0 &&
        AddSoftSoundData(handle, 0, df.channels, df.bitsPerSample, int(df.samplesPerSec), df.formatTag == 3,
                         pcmSize / df.blockAlign) == 0) {
        SoftSoundHandle* s = Storage(handle);
        // AddSoftSoundData works out its own frame size from channels and bits. Were the decoder's
        // different, say 8 bytes for 24-bit stereo against 6, the copy would overrun the block, so
        // such data is refused.
        if (s && s->format.blockAlign == df.blockAlign) {
            std::memcpy(s->samples, pcm, size_t(s->sampleCount) * df.blockAlign);
            result = 0;
        }
    }
    // The decoded PCM is freed on both outcomes, since the handle keeps a copy.
    TrackedFree(pcm);
    return result;
}

void WaitIfInactive() {
    if (!IsWindowActive() && !g_WindowState.activationInProgress) WaitWhileInactive();
}

} // namespace

// Takes the sound from the path when there is one and from the memory image otherwise. The handle
// is made first and deleted again when loading fails, so the caller gets a filled handle or -1.
int LoadSoftSound(const SoundLoadParams* params, const wchar_t* path, const void* image, int size, int) {
    if (!params || (!path && (!image || size <= 0))) return -1;
    WaitIfInactive();
    int handle = CreateHandle(kHandleTypeSoftSound, 0, -1);
    if (handle < 0) return -1;
    int result = -1;
    if (path) {
        wchar_t full[1024];
        void* data = nullptr;
        int64_t bytes = 0;
        if (MakeFullPathW(path, full, sizeof full) == 0 && LoadWholeFile(full, 1, &data, &bytes) == 0) {
            // The decoding step takes its size as an int, so an empty file or one of INT_MAX bytes
            // or more is refused. The file data is freed either way.
            if (bytes > 0 && bytes < INT_MAX) result = LoadSoftSoundCore(*params, handle, data, int(bytes));
            TrackedFree(data);
        }
    } else {
        result = LoadSoftSoundCore(*params, handle, image, size);
    }
    if (result != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int LoadSoftSoundFile(const wchar_t* path) {
    SoundLoadParams params = g_SoundSystem.createSettings;
    return LoadSoftSound(&params, path, nullptr, 0, 0);
}

int CreateSoftSound(int channels, int bits, int rate, int64_t sampleCount, int isFloat, int likeHandle, int) {
    // A template handle overrides the format arguments. Its values are copied out before the new
    // handle is created, so nothing points into the template's record afterwards.
    if (likeHandle >= 0) {
        SoftSoundHandle* like = Storage(likeHandle);
        if (!like) return -1;
        channels = like->format.channels;
        bits = like->format.bitsPerSample;
        rate = int(like->format.samplesPerSec);
        isFloat = IsFloat(like) ? 1 : 0;
    }
    WaitIfInactive();
    int handle = CreateHandle(kHandleTypeSoftSound, 0, -1);
    if (handle < 0) return -1;
    if (AddSoftSoundData(handle, 0, channels, bits, rate, isFloat, sampleCount) != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int CreateSoftSoundLike(int likeHandle, int64_t sampleCount) {
    // A negative template has to be stopped here, because CreateSoftSound reads it as a request to
    // use the format arguments.
    if (likeHandle < 0) return -1;
    return CreateSoftSound(0, 0, 0, sampleCount, 0, likeHandle, 0);
}

int CreateFloatSoftSound(int channels, int rate, int64_t sampleCount) {
    return CreateSoftSound(channels, 32, rate, sampleCount, 1, -1, 0);
}

int64_t GetSoftSoundSampleCount(int handle) {
    SoftSoundHandle* s = Storage(handle);
    return s ? s->sampleCount : -1;
}

int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
    SoftSoundHandle* s = Storage(handle);
    if (!s) return -1;
    if (channels) *channels = s->format.channels;
    if (bits) *bits = s->format.bitsPerSample;
    if (rate) *rate = int(s->format.samplesPerSec);
    if (isFloat) *isFloat = IsFloat(s) ? 1 : 0;
    return 0;
}

// Both handles must exist already, with the same sample and channel counts, the source in integer
// and the target in float format.
int ConvertSoftSoundToFloat(int source, int target) {
    SoftSoundHandle* a = Storage(source);
    SoftSoundHandle* b = Storage(target);
    if (!a || !b || IsFloat(a) || !IsFloat(b) || a->sampleCount != b->sampleCount ||
        a->format.channels != b->format.channels)
        return -1;
    int ch = a->format.channels;
    // With more than two channels the call succeeds without writing, and the target keeps its
    // contents, which is silence if it was just created. Integer data of 24 or 32 bits ends the
    // same way.
    if (ch != 1 && ch != 2) return 0;
    int64_t n = a->sampleCount * ch;
    float* out = static_cast<float*>(b->samples);
    if (a->format.bitsPerSample == 8) {
        const uint8_t* in = static_cast<const uint8_t*>(a->samples);
        for (int64_t i = 0; i < n; ++i) out[i] = SoftSample8ToFloat(in[i]);
    } else if (a->format.bitsPerSample == 16) {
        const int16_t* in = static_cast<const int16_t*>(a->samples);
        for (int64_t i = 0; i < n; ++i) out[i] = SoftSample16ToFloat(in[i]);
    }
    return 0;
}

// This is the way back, with the same rules: 8- and 16-bit targets of one or two channels are
// written, others are left as they are.
int ConvertSoftSoundFromFloat(int source, int target) {
    SoftSoundHandle* a = Storage(source);
    SoftSoundHandle* b = Storage(target);
    if (!a || !b || !IsFloat(a) || IsFloat(b) || a->sampleCount != b->sampleCount ||
        a->format.channels != b->format.channels)
        return -1;
    int ch = a->format.channels;
    if (ch != 1 && ch != 2) return 0;
    int64_t n = a->sampleCount * ch;
    const float* in = static_cast<const float*>(a->samples);
    if (b->format.bitsPerSample == 8) {
        uint8_t* out = static_cast<uint8_t*>(b->samples);
        for (int64_t i = 0; i < n; ++i) out[i] = SoftFloatToSample8(in[i]);
    } else if (b->format.bitsPerSample == 16) {
        int16_t* out = static_cast<int16_t*>(b->samples);
        for (int64_t i = 0; i < n; ++i) out[i] = SoftFloatToSample16(in[i]);
    }
    return 0;
}

// The copy is made byte by byte, so despite the name it serves integer data as well, provided that
// format tag, bits, channels and sample count agree.
int CopyFloatSoftSound(int source, int target) {
    SoftSoundHandle* a = Storage(source);
    SoftSoundHandle* b = Storage(target);
    if (!a || !b || a->sampleCount != b->sampleCount || a->format.channels != b->format.channels ||
        a->format.bitsPerSample != b->format.bitsPerSample || a->format.formatTag != b->format.formatTag)
        return -1;
    std::memcpy(b->samples, a->samples, size_t(a->sampleCount) * a->format.blockAlign);
    return 0;
}

int DeleteAllSoftSounds() { return DeleteAllOfKind(0); }
int DeleteAllSoftSoundPlayers() { return DeleteAllOfKind(1); }

// Appends PCM to the player's queue; RefillSoftSoundPlayer later moves it into the play buffer.
// The data must be in the player's format and consist of whole frames.
int AddSoftSoundPlayerData(int handle, const void* pcm, int bytes) {
    TypeLock lock;
    SoftSoundHandle* s = Player(handle);
    if (!s || !pcm || bytes < 0 || bytes % s->format.blockAlign != 0) return -1;
    if (ReserveRingBuffer(&s->queue, bytes) != 0) return -1;
    RingBuffer& r = s->queue;
    const uint8_t* src = static_cast<const uint8_t*>(pcm);
    for (int done = 0; done < bytes;) {
        int run = r.capacity - r.writePosition;
        // The copy takes two runs when it wraps: with a capacity of 1000 and the write position at
        // 900, 200 bytes go as 100 at the end and 100 at the start.
        if (run > bytes - done) run = bytes - done;
        std::memcpy(r.data + r.writePosition, src + done, size_t(run));
        r.writePosition += run;
        if (r.writePosition >= r.capacity) r.writePosition = 0;
        done += run;
    }
    r.dataSize += bytes;
    s->queuedBytes += bytes;
    return 0;
}

int StartSoftSoundPlayer(int handle) {
    TypeLock lock;
    SoftSoundHandle* s = Player(handle);
    if (!s) return -1;
    if (s->playing) return 0;
    // The refill must come before `playing` is set, because only a stopped player treats a write
    // position on the cursor as an empty buffer. The play loops since the buffer is a ring.
    RefillSoftSoundPlayer(s);
    s->playing = 1;
    return PlaySoundBuffer(&s->buffer, 1);
}

int StopSoftSoundPlayer(int handle) {
    TypeLock lock;
    SoftSoundHandle* s = Player(handle);
    if (!s) return -1;
    s->playing = 0;
    return StopSoundBuffer(&s->buffer, 0);
}

// Fills the free part of the ring buffer from the queue and pads the rest with silence, so a
// player that runs dry plays silence instead of old data. The callers in this code hold the type
// lock.
int RefillSoftSoundPlayer(SoftSoundHandle* s) {
    if (!s || !s->isPlayer || !s->buffer.valid) return -1;
    const int size = s->bufferBytes, ba = s->format.blockAlign;
    int cursor = 0;
    if (GetSoundBufferPosition(&s->buffer, &cursor, nullptr) != 0) return -1;
    if (s->endMarker >= 0) {
        // Passed the marker since the last look (forward distances).
        int toMarker = (s->endMarker - s->lastPlayCursor + size) % size;
        int moved = (cursor - s->lastPlayCursor + size) % size;
        // With a size of 1000, a last cursor of 900 and a marker at 950, a cursor of 100 has moved
        // 200 against 50 to the marker, so the end has been heard.
        if (moved > 0 && moved >= toMarker) s->endHeard = 1;
    }
    s->lastPlayCursor = cursor;

    // Room: from the write position up to a guard of 1/32 s before the
    // play cursor; a write position on the cursor means the whole buffer
    // is free only before the first play.
    int room = (cursor - s->writePosition + size) % size;
    if (room == 0 && !s->playing) room = size;
    // Staying a guard behind the cursor also keeps the two positions from meeting while playing,
    // where a full and an empty buffer would look alike.
    room -= s->guardBytes;
    room -= room % ba;
    if (room <= 0) return 0;

    int queued = s->queue.dataSize - s->queue.dataSize % ba;
    // New data after a heard end starts a new run, so the old marker is cleared and the next
    // shortage can set another.
    if (queued > 0 && s->endHeard) {
        s->endMarker = -1;
        s->endHeard = 0;
    }
    SoundBufferRegion a{}, b{};
    if (LockSoundBuffer(&s->buffer, s->writePosition, room, &a, &b) != 0) return -1;
    int fromQueue = queued < room ? queued : room;
    // Silence for 8-bit samples is 127, the value SoftSample8ToFloat maps to 0.
    const uint8_t silence = s->format.bitsPerSample == 8 ? 127 : 0;
    int offset = 0;
    for (SoundBufferRegion* r : {&a, &b}) {
        if (!r->data) continue;
        auto* out = static_cast<uint8_t*>(r->data);
        // `offset` counts across both regions. With 350 bytes to take and regions of 300 each, the
        // first is filled from the queue and the second gets 50 bytes and 250 of silence.
        int take = fromQueue - offset;
        if (take > r->bytes) take = r->bytes;
        if (take < 0) take = 0;
        if (take > 0) ReadRingBuffer(&s->queue, out, take, 0);
        std::memset(out + take, silence, size_t(r->bytes - take));
        offset += r->bytes;
    }
    UnlockSoundBuffer(&s->buffer, &a, &b);
    s->queuedBytes -= fromQueue;
    // The marker is the first silent byte after the data, here (700 + 350) % 1000 = 50. One that
    // is already set stays, since it marks the earlier end.
    if (fromQueue < room && s->endMarker < 0) s->endMarker = (s->writePosition + fromQueue) % size;
    // The position also moves past the silence, so data queued later is heard after it.
    s->writePosition = (s->writePosition + room) % size;
    return 0;
}

int UpdateSoftSoundPlayers() {
    if (!g_SoundSystem.started) return 0;
    TypeLock lock;
    // Without the lock the list could change during the walk, so this round is given up.
    if (!lock.entered) return -1;
    for (HandleListNode* n = g_SoundSystem.softPlayerHead.next; n && n != &g_SoundSystem.softPlayerTail;
         n = n->next) {
        auto* s = static_cast<SoftSoundHandle*>(n->object);
        if (s && s->playing) RefillSoftSoundPlayer(s);
    }
    return 0;
}

// Stops the buffers when pausing and restarts the ones that were playing when resuming. The
// player's own `playing` flag is left alone, so StartSoftSoundPlayer and StopSoftSoundPlayer stay
// the ones that change it.
int PauseResumeAllSoftSoundPlayers(int pause) {
    if (!g_SoundSystem.started) return -1;
    TypeLock lock;
    for (HandleListNode* n = g_SoundSystem.softPlayerHead.next; n && n != &g_SoundSystem.softPlayerTail;
         n = n->next) {
        auto* s = static_cast<SoftSoundHandle*>(n->object);
        if (!s || !s->buffer.valid || !HasSoundBufferOutput(&s->buffer)) continue;
        if (pause) {
            // A second pause must not record the state again: the buffer is stopped by then, and
            // the resume would leave it silent.
            if (s->pausedByDeactivation) continue;
            int playing = IsSoundBufferPlaying(&s->buffer);
            // A state that cannot be read is not recorded, and a later resume passes the player
            // by.
            if (playing == -1) continue;
            s->pausedByDeactivation = 1;
            s->wasPlaying = playing;
            if (playing) StopSoundBuffer(&s->buffer, 0);
        } else if (s->pausedByDeactivation) {
            if (s->wasPlaying) PlaySoundBuffer(&s->buffer, 1);
            s->pausedByDeactivation = 0;
        }
    }
    return 0;
}

} // namespace DuZiz
