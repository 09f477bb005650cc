// Sound handle records: creation, deletion, dump and lookup.
#include "sound_movie/sound_handle.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"
#include "sound_movie/stream_sound.h"

namespace DuZiz {

// Ties every sound record to the lists and resources of the shared g_SoundSystem state. Creation
// makes the handle and links a 3D sound at once, and AddToPlayingSoundList links a sound into the
// playing list later. Deletion stops the sound, uses the membership marks in the record to leave
// those lists, then frees what its kind owns: play buffers and counted PCM, or stream sources. A
// stream that others borrow from outlives its own deletion until the last borrower goes, and
// lookup hides it meanwhile.
CloseStreamDecoderFn g_CloseStreamDecoder = &CloseStreamSourceDecoder;

namespace {

// The cast is valid only while the header is the first member of SoundHandle.
SoundHandle* AsSound(HandleHeader* record) { return reinterpret_cast<SoundHandle*>(record); }

void StopSoundRecord(SoundHandle* sound) {
    if (sound->kind == kSoundKindStream) {
        StopStreamSoundRecord(sound, 0);
        return;
    }
    // Buffer 0 stands for the whole set: when it is not valid, the others are not looked at.
    if (!sound->buffers[0].valid) return;
    for (int i = 0; i < sound->bufferCount && i < kSoundBuffersPerHandle; ++i)
        if (sound->buffers[i].valid) StopSoundBuffer(&sound->buffers[i], 0);
}

void CloseStreamSources(SoundHandle* sound) {
    SoundStreamState& st = sound->stream;
    // The count is held within 0 to kSoundStreamSources, so the loop stays inside the source
    // array.
    int count = st.sourceCount < 0 ? 0 : st.sourceCount > kSoundStreamSources ? kSoundStreamSources : st.sourceCount;
    for (int i = 0; i < count; ++i) {
        StreamSource& src = st.sources[i];
        // The decoder closes first, while the streams it reads through still exist.
        if (src.decoder && g_CloseStreamDecoder) g_CloseStreamDecoder(src.decoder);
        src.decoder = nullptr;
        if (src.memoryStream) FreeMemoryStream(src.memoryStream);
        src.memoryStream = nullptr;
        TrackedFree(src.image);
        src.image = nullptr;
        // A file stream is closed only when this sound came from a file and its closeStream entry
        // is 1; otherwise the pointer is just dropped and the stream stays open.
        if (st.fileSource && st.closeStream[i] == 1 && src.fileStream) FileStreamClose(src.fileStream);
        src.fileStream = nullptr;
    }
    st.sourceCount = 0;
}

} // namespace

int InitSoundHandleRecord(HandleHeader* record) {
    SoundHandle* s = AsSound(record);
    for (int i = 0; i < kSoundChannelVolumes; ++i) {
        s->volumeDb[i] = 0;
        s->volume255[i] = 255;
    }
    s->pan = 0;
    s->frequency = 0;
    for (int i = 0; i < 3; ++i) s->position3D[i] = s->velocity3D[i] = 0.0f;
    s->radius3D = 14.0f;
    s->inDeleteAfterPlay = 0;
    s->stream.fileSource = 0;
    s->stream.sourceCount = 0;
    // -1 means no lender. Deletion would take any other value, 0 included, for a handle to give
    // the loan back to.
    s->stream.lender = -1;
    for (float& p : s->params3D) p = 0.0f;
    return 0;
}

int DeleteSoundHandleRecord(HandleHeader* record) {
    SoundHandle* s = AsSound(record);
    SoundSystemState& sys = g_SoundSystem;
    // Playback stops before the unlinking and freeing below, so no buffer is still playing when
    // its PCM goes.
    StopSoundRecord(s);

    // A lender kept for its borrowers can be deleted a second time, so each flag is cleared along
    // with its unlink; a node must not be unlinked twice.
    if (s->is3D) {
        {
            SoundLockScope guard(&sys.lock3D, __FILE__, __LINE__);
            UnlinkHandleListNode(&s->node3D);
        }
        if (s->in3DPlaying) {
            SoundLockScope guard(&sys.lock3DPlaying, __FILE__, __LINE__);
            UnlinkHandleListNode(&s->node3DPlaying);
            s->in3DPlaying = 0;
        }
        s->is3D = 0;
    }
    if (s->inPlaying) {
        SoundLockScope guard(&sys.playingLock, __FILE__, __LINE__);
        UnlinkHandleListNode(&s->nodePlaying);
        s->inPlaying = 0;
    }
    if (s->inDeleteAfterPlay) {
        UnlinkHandleListNode(&s->nodeDeleteAfterPlay);
        s->inDeleteAfterPlay = 0;
    }

    if (s->kind != kSoundKindStream) {
        int count = s->bufferCount > kSoundBuffersPerHandle ? kSoundBuffersPerHandle : s->bufferCount;
        for (int i = 0; i < count; ++i)
            if (s->buffers[i].valid) ReleaseSoundBuffer(&s->buffers[i]);
        // Duplicates share one count. With two sounds the first deletion leaves 1 and keeps the
        // PCM; the second reaches 0 and frees both PCM and count.
        if (s->pcmRefCount && --*s->pcmRefCount <= 0) {
            TrackedFree(s->pcm);
            TrackedFree(s->pcmRefCount);
        }
        s->pcm = nullptr;
        s->pcmRefCount = nullptr;
        return 0;
    }

    SoundStreamState& st = s->stream;
    if (st.lender != -1 && st.lender != s->header.handle) {
        int lenderHandle = st.lender;
        // Cleared before the loan is returned, so another pass cannot lower the lender's count
        // again.
        st.lender = -1;
        HandleHeader* lenderRecord = GetHandleObject(lenderHandle);
        if (lenderRecord) {
            SoundHandle* lender = AsSound(lenderRecord);
            if (lender->stream.borrowerCount > 0) lender->stream.borrowerCount--;
            // The last borrower completes a postponed deletion: a count going from 2 to 1 leaves
            // the lender alone, from 1 to 0 deletes it.
            if (lender->stream.deletePending && lender->stream.borrowerCount == 0) DeleteHandle(lenderHandle, 0, 0);
        }
    }
    if (st.borrowerCount > 0) {
        // Returning here keeps the sources and the play buffer alive for the borrowers.
        st.deletePending = 1;
        return 1;
    }
    // The stream list has no flag; a non-null next pointer marks membership, which is why both
    // links are nulled after the unlink.
    if (st.streamNode.next) {
        SoundLockScope guard(&sys.streamLock, __FILE__, __LINE__);
        UnlinkHandleListNode(&st.streamNode);
        st.streamNode.next = st.streamNode.prev = nullptr;
    }
    CloseStreamSources(s);
    if (s->buffers[0].valid) ReleaseSoundBuffer(&s->buffers[0]);
    return 0;
}

int DumpSoundHandle(HandleHeader* record) {
    SoundHandle* s = AsSound(record);
    const SoundWaveFormat& f = s->format;
    if (s->kind == kSoundKindStream) {
        AddLogLineFormat(L"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d",
                         unsigned(record->handle), int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels));
    } else {
        // Sample frames, not bytes: 176400 bytes at a block align of 4 give 44100. A block align
        // of 0 logs 0 instead of dividing by it.
        int samples = f.blockAlign ? s->pcmBytes / f.blockAlign : 0;
        AddLogLineFormat(L"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                         unsigned(record->handle), int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels),
                         samples);
    }
    return 0;
}

int IsSoundKeptOnDeleteAll(HandleHeader* record) { return AsSound(record)->keepOnDeleteAll; }

int CreateSoundHandleRecord(int is3D, int keepOnDeleteAll, int asyncFlag) {
    if (!g_SoundSystem.started) return -1;
    int handle = CreateHandle(kHandleTypeSound, asyncFlag, -1);
    if (handle == -1) return -1;
    SoundHandle* s = AsSound(GetHandleObject(handle));
    if (!s) return -1;
    s->is3D = is3D ? 1 : 0;
    s->keepOnDeleteAll = keepOnDeleteAll;
    if (s->is3D) {
        SoundLockScope guard(&g_SoundSystem.lock3D, __FILE__, __LINE__);
        AppendHandleListNode(&g_SoundSystem.list3DHead, &s->node3D, handle, s);
    }
    return handle;
}

SoundHandle* GetSoundHandleRecord(int handle, int skipWait) {
    if (!IsSoundOutputReady()) return nullptr;
    // The type bits are checked before the lookup, so a handle of another type is never cast to a
    // sound.
    if (handle < 0 || ((handle >> kHandleTypeShift) & 0x1F) != kHandleTypeSound) return nullptr;
    HandleHeader* record = GetHandleObject(handle);
    if (!record) return nullptr;
    if (!skipWait && record->pendingLoads > 0) {
        if (WaitHandleLoadDone(handle) < 0) return nullptr;
        // The handle may have been deleted during the wait, so the earlier pointer is not reused.
        record = GetHandleObject(handle);
        if (!record) return nullptr;
    }
    SoundHandle* s = AsSound(record);
    // A lender kept only for its borrowers is deleted as far as callers go.
    if (s->kind == kSoundKindStream && s->stream.deletePending) return nullptr;
    return s;
}

int IsSoundRecordPlaying(const SoundHandle* sound) {
    // A stream plays through buffer 0 alone, whatever its bufferCount says.
    int count = sound->kind == kSoundKindStream ? 1 : sound->bufferCount;
    if (count > kSoundBuffersPerHandle) count = kSoundBuffersPerHandle;
    for (int i = 0; i < count; ++i) {
        // A buffer stopped while the window is away still plays: it is
        // started again when the window returns.
        if (sound->pausedByDeactivation[i]) {
            if (sound->wasPlaying[i]) return 1;
        } else if (sound->buffers[i].valid && IsSoundBufferPlaying(&sound->buffers[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

int AddToPlayingSoundList(SoundHandle* sound) {
    SoundSystemState& sys = g_SoundSystem;
    if (!sys.started || !sound) return -1;
    SoundLockScope guard(&sys.playingLock, __FILE__, __LINE__);
    // Tested under the lock: the record has a single node for this list, and appending it twice
    // would break the links.
    if (!sound->inPlaying) {
        AppendHandleListNode(&sys.playingHead, &sound->nodePlaying, sound->header.handle, sound);
        sound->inPlaying = 1;
    }
    return 0;
}

} // namespace DuZiz
