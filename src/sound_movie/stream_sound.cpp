// Stream sounds: sources, the ring refill, loop jumps, play control.
#include "sound_movie/stream_sound.h"
#include "sound_movie/beep_buffer.h"
#include <algorithm>
#include <cstring>
#include "core/library.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

namespace {

SoundDecoder* DecoderOf(StreamSource& src) { return static_cast<SoundDecoder*>(src.decoder); }

// Expects v of zero or more and a block size above zero: 10 bytes in blocks of 4 give (10 + 3) / 4
// * 4 = 12. Ring sizes go up to whole sample frames, while amounts to write go down (10 gives 8),
// so a frame is never split across two fills.
int RoundUp(int64_t v, int ba) { return int((v + ba - 1) / ba * ba); }
int RoundDown(int64_t v, int ba) { return int(v / ba * ba); }

// Forward distance from a to b in a ring of `size` bytes.
int Forward(int a, int b, int size) {
    // Equal offsets give 0, so a distance of one full ring cannot be told from none. The refill
    // keeps the data ahead below a whole ring for that reason.
    int d = b - a;
    return d < 0 ? d + size : d;
}

// Takes negative offsets as well, as the limit cursor needs when it is counted back from the write
// cursor: -100 in a ring of 1000 gives 900. A size of zero gives 0 instead of a division by zero.
int Wrap(int v, int size) {
    if (size <= 0) return 0;
    v %= size;
    return v < 0 ? v + size : v;
}

// P on the stretch from L forward to W (inclusive).
bool MayWrite(const SoundStreamState& st, int p) {
    // The limit lies one first fill behind the write cursor, so a play cursor on this stretch has
    // at most that much data ahead. In a ring of 1000 with W = 100 and L = 350 the stretch wraps:
    // 400 and 50 pass, while 200, with 900 bytes still ahead, is refused and the refill waits.
    int l = st.limitCursor, w = st.writeCursor;
    if (l <= w) return p >= l && p <= w;
    return p >= l || p <= w;
}

// The order matters: the decoder reads through the memory stream, and that reads the image, so
// each goes before what it stands on. A file stream is not closed here; after a failed add it
// still belongs to the caller.
void ReleaseSource(StreamSource& src) {
    if (src.decoder) CloseStreamSourceDecoder(src.decoder);
    if (src.memoryStream) FreeMemoryStream(src.memoryStream);
    TrackedFree(src.image);
    src = StreamSource{};
}

// 8-bit samples are unsigned, so their silence is near the middle of the range: by the
// byte-to-word table 127 becomes 127 x 257 - 32768 = -129, next to zero, where a 0 byte would be
// full negative swing.
uint8_t SilenceByte(const SoundWaveFormat& f) { return f.bitsPerSample == 8 ? 127 : 0; }

// Writes `bytes` of silence at `offset` bytes into the locked regions.
void FillRegions(const SoundBufferRegion& a, const SoundBufferRegion& b, int offset, int bytes, uint8_t value) {
    // A locked range that runs over the ring's end comes in two parts, and the offset counts
    // through both: with 800 bytes in the first, offset 900 is byte 100 of the second. A missing
    // or used-up part ends the fill early.
    while (bytes > 0) {
        const SoundBufferRegion& r = offset < a.bytes ? a : b;
        int at = offset < a.bytes ? offset : offset - a.bytes;
        if (!r.data || at >= r.bytes) return;
        int n = r.bytes - at < bytes ? r.bytes - at : bytes;
        std::memset(static_cast<uint8_t*>(r.data) + at, value, size_t(n));
        offset += n;
        bytes -= n;
    }
}

// Decodes up to `bytes` into the locked regions from `offset` on.
int ReadStreamSourceInto(SoundDecoder* decoder, const SoundBufferRegion& a, const SoundBufferRegion& b, int offset,
                         int bytes) {
    // The total may fall short of what was asked. A short read is tried again unless the decoder
    // is at its end, and a read of nothing ends the loop, so the caller must tell the end of the
    // data from a decoder that gave nothing for now.
    int total = 0;
    while (bytes > 0) {
        const SoundBufferRegion& r = offset < a.bytes ? a : b;
        int at = offset < a.bytes ? offset : offset - a.bytes;
        if (!r.data || at >= r.bytes) break;
        int n = r.bytes - at < bytes ? r.bytes - at : bytes;
        uint32_t got = ReadSoundDecoder(decoder, static_cast<uint8_t*>(r.data) + at, uint32_t(n));
        if (got == 0) break;
        total += int(got);
        offset += int(got);
        bytes -= int(got);
        if (int(got) < n && IsDecoderAtEnd(decoder)) break;
    }
    return total;
}

// The refill's view of one locked range.
struct RefillCursor {
    SoundBufferRegion first, second;
    int base;        // ring offset of the range's first byte
    int offset;      // bytes of the range used so far
    int size;        // bytes locked
    int playCursor;
};

void FillStreamSilence(SoundHandle* s, RefillCursor& c) {
    // Up to an eighth of a second, cut to what is left of the locked range. The cursor's offset is
    // not moved, so the stream's write cursor stays at the end of the data and the next refills
    // write their silence from there.
    int step = ComputeStreamRingSizes(s->format, s->stream.fileSource).stepBytes;
    int n = c.size - c.offset < step ? c.size - c.offset : step;
    if (n > 0) FillRegions(c.first, c.second, c.offset, n, SilenceByte(s->format));
}

// The loop end that bounds the source's data, or -1. One at or before the
// loop start is left out: each jump would land at or past it with nothing
// to read, the ring would never be written again and its old contents
// would play round and round. The source then plays to the end of its data.
int64_t LoopEndOf(const StreamSource& src) {
    return src.loopEndSample != -1 && src.loopEndSample > src.loopStartSample ? src.loopEndSample : -1;
}

void SeekSource(StreamSource& src, int64_t sample) {
    if (DecoderOf(src)) SeekSoundDecoder(DecoderOf(src), sample);
}

// At the end of the current source's data or at its loop end. -1 refuses
// (a loop jump is still waiting to be heard). With `mayStack` (the play
// cursor has too little ahead of it to wait for that) a source looping
// for ever jumps all the same, behind the waiting jump.
int AdvanceStreamSource(SoundHandle* s, RefillCursor& c, bool mayStack) {
    // Decides what follows in a fixed order: an endless loop, a counted repeat, the next source,
    // the round back to the first one, then the end. A mode 1 stop sets stopAtEnd, which skips
    // both kinds of repeat. The caller breaks off its fill on -1 and asks again at the next
    // refill.
    SoundStreamState& st = s->stream;
    const int ba = s->format.blockAlign;
    StreamSource& cur = st.sources[st.currentSource];
    int nextOffset = Wrap(c.base + c.offset, st.ringBytes);
    st.playCountOfSource++;
    if (!st.stopAtEnd) {
        if (cur.loopCount == 255) {
            if (st.loopJumpPending || st.loopJumpsBehind > 0) {
                // Every pass after the waiting jump runs from the loop
                // start to here; the position is taken back by one pass
                // as the cursor reaches each further jump.
                const int64_t pass = st.decodedBytesOfSource - cur.loopStartSample * ba;
                // One pass length is kept for all jumps that wait, so a further jump must have the
                // same length. With a loop start at sample 1000, an end at 3000 and 4-byte frames,
                // a pass is 8000 bytes.
                if (!mayStack || pass <= 0 || (st.loopJumpsBehind > 0 && pass != st.loopPassBytes)) return -1;
                st.loopPassBytes = pass;
                st.loopJumpsBehind++;
                st.decodedBytesOfSource = cur.loopStartSample * ba;
                SeekSource(cur, cur.loopStartSample);
                return 0;
            }
            // The decoder goes back now, but the listener hears it only when the play cursor
            // reaches nextOffset. The jump's ring offset and the position it leads to are
            // therefore noted for UpdateStreamPlayPosition, and there is room for one such note.
            st.decodedBytesOfSource = cur.loopStartSample * ba;
            st.positionAfterLoopJump = cur.loopStartSample * ba;
            st.loopJumpPending = 1;
            st.loopJumpCursor = nextOffset;
            SeekSource(cur, cur.loopStartSample);
            return 0;
        }
        // The count is of repeats after the first play. With loopCount 2 the ends number 1, 2 and
        // 3; the first two go back and the third moves on, three plays in all. No jump is noted,
        // so the play position goes on growing through the repeats.
        if (cur.loopCount >= st.playCountOfSource) {
            st.decodedBytesOfSource = 0;
            SeekSource(cur, 0);
            return 0;
        }
    }
    // Going round the whole list needs the same single jump note, so it is refused while an
    // earlier jump waits. With several sources the passes behind it cannot be queued, since
    // playback has to go through each of them in turn.
    bool last = st.currentSource >= st.sourceCount - 1;
    if (last && st.playType == 3 && (st.loopJumpPending || st.loopJumpsBehind > 0)) {
        // A single source going round whole makes the same passes, from
        // its start.
        const int64_t pass = st.decodedBytesOfSource;
        if (!mayStack || st.sourceCount != 1 || st.positionAfterLoopJump != 0 || pass <= 0 ||
            (st.loopJumpsBehind > 0 && pass != st.loopPassBytes))
            return -1;
        st.loopPassBytes = pass;
        st.loopJumpsBehind++;
        st.playCountOfSource = 0;
        st.decodedBytesOfSource = 0;
        SeekSource(cur, 0);
        return 0;
    }
    st.playCountOfSource = 0;
    st.currentSource++;
    if (st.currentSource >= st.sourceCount) {
        st.allSourcesPlayed = 1;
        if (st.playType != 3) {
            // The index is put back on the last source so that it stays valid. The end cursor
            // marks where the data stops, and the play cursor of this moment lets later refills
            // tell whether playback has gone past that mark.
            st.currentSource = st.sourceCount - 1;
            st.endOfData = 1;
            st.endCursor = nextOffset;
            st.playCursorAtEnd = c.playCursor;
            FillStreamSilence(s, c);
            return 0;
        }
        // Playing type 3 starts again at the first source, and the position falls back to 0 once
        // the play cursor reaches this offset.
        st.currentSource = 0;
        st.positionAfterLoopJump = 0;
        st.loopJumpPending = 1;
        st.loopJumpCursor = nextOffset;
    }
    // Moving to the next source notes no jump, so the play position runs on over the joint while
    // the decoded count starts afresh for the new source.
    st.decodedBytesOfSource = 0;
    SeekSource(st.sources[st.currentSource], 0);
    return 0;
}

// Handles of other sound kinds give null as well, so the stream calls below treat them like an
// invalid handle.
SoundHandle* StreamRecord(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle, 1);
    return s && s->kind == kSoundKindStream ? s : nullptr;
}

// Leaves the ring cursors and the end mark alone; PrepareStreamSound sets those. Clearing started
// is what lets it run, as it does nothing for a stream already started.
void ResetToStart(SoundStreamState& st) {
    st.loopJumpPending = 0;
    st.loopJumpsBehind = 0;
    st.allSourcesPlayed = 0;
    st.decodedBytesOfSource = 0;
    st.playBytes = 0;
    st.playCountOfSource = 0;
    st.currentSource = 0;
    st.started = 0;
}

// Needed at each start of play, because a ring shared between streams may still carry the volume,
// pan and rate of the stream that used it last.
void ApplySettings(SoundHandle* s, SoundBuffer* b) {
    for (int c = 0; c < kSoundChannelVolumes; ++c) SetSoundBufferChannelVolume(b, c, s->volumeDb[c]);
    SetSoundBufferPan(b, s->pan);
    SetSoundBufferFrequency(b, s->frequency);
}

} // namespace

// For 44100 Hz 16-bit stereo, 176400 bytes per second, a memory source gets a ring of 1 s
// (176400), a first fill of 0.75 s (132300) and a step of an eighth, 22050 rounded down to 22048.
// A file source gets 13 s, 12.75 s and the same step. The target is in 1/512 s: 192 is 0.375 s and
// 6144 is 12 s. First fill plus one step must stay below the ring, or a refill would run over data
// not yet heard.
StreamRingSizes ComputeStreamRingSizes(const SoundWaveFormat& f, int fileSource) {
    StreamRingSizes r{};
    int ba = f.blockAlign ? f.blockAlign : 1;
    // From the format itself, not the header's average (a file may claim
    // any), and bounded: 13 seconds of the largest format stay near 40 MB.
    int64_t avg = std::min<int64_t>(int64_t(f.samplesPerSec) * ba, kMaxStreamBytesPerSecond);
    r.bytesPerSecond = avg;
    r.ringBytes = RoundUp(avg * (fileSource ? 3328 : 256) / 256, ba);
    r.firstFillBytes = RoundDown(avg * (fileSource ? 3264 : 192) / 256, ba);
    r.target512 = fileSource ? 6144 : 192;
    r.stepBytes = RoundDown(avg / 8, ba);
    return r;
}

int CloseStreamSourceDecoder(void* decoder) {
    if (!decoder) return 0;
    auto* d = static_cast<SoundDecoder*>(decoder);
    CloseSoundDecoder(d);
    TrackedFree(d);
    return 0;
}

int AddSreamSound(SoundLoadParams* params, const SoundStreamAccess* stream, int loopCount, int handle,
                  int sourceType, int* keepStreamOpen, int lenderHandle, int asyncFlag) {
    // On success *keepStreamOpen tells the caller who closes the stream: 1 leaves that to the
    // caller, 0 means the source reads from it from now on. On failure the stream is still the
    // caller's, whatever the type.
    SoundHandle* s = GetSoundHandleRecord(handle, asyncFlag);
    if (!s || !params || !stream) return -1;
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundStreamState& st = s->stream;
    // Further sources join only a stream whose ring is not playing, since the refill walks this
    // array by index and the added source changes where the list ends.
    if (st.sourceCount > 0) {
        if (s->kind != kSoundKindStream) {
            AddLogLine(L"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SoundBuffer* ring = GetStreamPlayBuffer(s, 0);
        if (ring && IsSoundBufferPlaying(ring) == 1) {
            AddLogLine(L"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (st.sourceCount >= kStreamSourcesUsed) {
            AddLogLine(L"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    StreamSource src{};
    src.sourceType = sourceType;
    src.loopEndSample = -1;
    stream->ops.seek(stream->handle, 0, 0);

    auto* decoder = static_cast<SoundDecoder*>(TrackedAllocZeroed(sizeof(SoundDecoder), __FILE__, __LINE__));
    if (!decoder) return -1;
    SoundStreamAccess access{};
    int keep = 1;
    bool fileSourceNow = false;
    // Type 3 decodes straight from the given stream, which must then outlive this call. Types 0
    // and 2 first read it whole into a block that the source owns.
    if (sourceType == 3) {
        fileSourceNow = true;
        src.fileStream = stream->handle;
        access = *stream;
        keep = 0;
    } else {
        void* data = nullptr;
        int64_t size = 0;
        if (ReadWholeStream(stream, &data, &size) != 0) {
            AddLogLine(L"音声データの読み込みに失敗しました");
            TrackedFree(decoder);
            return -1;
        }
        // Type 0 pays the whole decoding now and keeps the result as a WAV image, so the refill
        // reads plain PCM through the same decoder path as a compressed image. The temporary
        // decoder, its memory stream and the compressed data are released in that order.
        if (sourceType == 0) {
            SoundDecoder whole{};
            MemoryStream* ms = CreateMemoryStream(data, uint32_t(size));
            SoundStreamAccess wholeAccess{*GetMemoryStreamOps(), ms};
            DecoderWaveFormat wf{};
            void* pcm = nullptr;
            int64_t pcmSize = 0;
            bool ok = ms && OpenSoundDecoder(&whole, &wholeAccess, params->decoderSkipFlags,
                                             params->oggBytesPerSample, params->decoderVariant) == 0;
            if (ok) {
                ok = DecodeSoundToPcm(&whole, &wf, &pcm, &pcmSize) == 0;
                CloseSoundDecoder(&whole);
            }
            if (ms) FreeMemoryStream(ms);
            TrackedFree(data);
            data = nullptr;
            void* image = nullptr;
            int imageSize = 0;
            if (ok) {
                SoundWaveFormat sf{};
                std::memcpy(&sf, &wf, sizeof sf);
                ok = BuildWavImage(sf, pcm, int(pcmSize), &image, &imageSize) == 0;
            }
            TrackedFree(pcm);
            if (!ok) {
                AddLogLine(L"音声データの変換に失敗しました");
                TrackedFree(decoder);
                return -1;
            }
            data = image;
            size = imageSize;
        }
        // From here ReleaseSource frees the block along with the source. The memory stream reads
        // from it, so the image has to live as long as the decoder.
        src.image = data;
        src.imageBytes = int(size);
        src.memoryStream = CreateMemoryStream(data, uint32_t(size));
        if (!src.memoryStream) {
            TrackedFree(decoder);
            ReleaseSource(src);
            return -1;
        }
        access = SoundStreamAccess{*GetMemoryStreamOps(), src.memoryStream};
    }
    if (OpenSoundDecoder(decoder, &access, params->decoderSkipFlags, params->oggBytesPerSample,
                         params->decoderVariant) != 0) {
        AddLogLine(L"音声データのオープンに失敗しました");
        // The decoder did not open, so its block is freed directly; it is not in src yet, and
        // ReleaseSource would close it as an open one.
        TrackedFree(decoder);
        src.fileStream = nullptr;
        ReleaseSource(src);
        return -1;
    }
    src.decoder = decoder;
    // Equal start and end in both units count as no loop given, and then the decoder's own loop
    // points are taken. They go into the caller's params, not into the source, whose loop end is
    // still -1 here.
    if (sourceType != 0 && !params->ignoreLoopInfo && params->loopStartMs == params->loopEndMs &&
        params->loopStartSamples == params->loopEndSamples) {
        int64_t a = -1, b = -1;
        GetDecoderLoopInfo(decoder, &a, &b);
        params->loopStartSamples = a;
        params->loopEndSamples = b;
    }
    DecoderWaveFormat df{};
    GetDecoderFormat(decoder, &df);
    SoundWaveFormat format{};
    std::memcpy(&format, &df, sizeof format);
    // The code below and the position functions divide by the block size and the rate, so a format
    // with a zero in them must not get into the handle.
    if (format.blockAlign == 0 || format.avgBytesPerSec == 0 || format.samplesPerSec == 0) {
        AddLogLine(L"音声データのオープンに失敗しました");
        src.fileStream = nullptr;
        ReleaseSource(src);
        return -1;
    }

    if (st.sourceCount > 0) {
        // All sources of a handle go through one ring, which has one format, so each field must
        // match that of the first source.
        if (std::memcmp(&format, &s->format, sizeof format) != 0) {
            src.fileStream = nullptr;
            ReleaseSource(src);
            AddLogLine(L"フォーマットの違う音声データは同時に使うことは出来ません");
            return -1;
        }
    } else {
        s->format = format;
        if (fileSourceNow) st.fileSource = 1;
        SoundHandle* lender = lenderHandle != -1 ? GetSoundHandleRecord(lenderHandle, 1) : nullptr;
        // A ring can be borrowed only from a stream that owns its ring, so lending is one level
        // deep and GetStreamPlayBuffer needs a single step to find the owner. The formats must
        // match, as the borrower's samples go into that ring unconverted.
        if (lender && lender->kind == kSoundKindStream && lender->stream.lender == -1 &&
            lender->buffers[0].valid && std::memcmp(&lender->format, &format, sizeof format) == 0) {
            s->kind = kSoundKindStream;
            s->bufferCount = 1;
            {
                // Being on this list is what gets the stream its refills from RefillStreamSounds.
                // The handle lock is already held, which keeps the lock order.
                SoundLockScope guard(&g_SoundSystem.streamLock, __FILE__, __LINE__);
                AppendHandleListNode(&g_SoundSystem.streamHead, &st.streamNode, handle, s);
            }
            st.lender = lenderHandle;
            lender->stream.borrowerCount++;
            st.ringBytes = lender->stream.ringBytes;
        } else {
            int ring = ComputeStreamRingSizes(format, st.fileSource).ringBytes;
            if (CreateSoundPlayBuffers(format, ring, kSoundKindStream, 1, handle, -1, asyncFlag) != 0) {
                AddLogLine(L"ストリーム風サウンドバッファの作成に失敗しました\n");
                src.fileStream = nullptr;
                ReleaseSource(src);
                // Undone so that a later try with a memory source does not get the 13-second ring
                // of a file source.
                st.fileSource = 0;
                return -1;
            }
            s->frequency = int(format.samplesPerSec);
            st.ringBytes = ring;
            st.lender = -1;
        }
        st.borrowerCount = 0;
        st.currentBorrower = -1;
        st.deletePending = 0;
    }
    if (fileSourceNow) st.fileSource = 1;
    // Kept in 8 bits, where 255 stands for looping without end, so a count of -1 means that too.
    src.loopCount = uint8_t(loopCount);
    int index = st.sourceCount;
    st.sources[index] = src;
    st.closeStream[index] = sourceType == 3 ? 1 : 0;
    st.sourceCount++;
    int64_t total = 0;
    // Counts each source once, in sample frames and without repeats. The position calls use the
    // sum as the length of the whole stream.
    for (int i = 0; i < st.sourceCount; ++i)
        total += GetDecoderTotalBytes(DecoderOf(st.sources[i])) / s->format.blockAlign;
    st.totalSamples = total;
    if (keepStreamOpen) *keepStreamOpen = keep;
    return 0;
}

int AddStreamSoundFile(SoundLoadParams* params, const wchar_t* path, int loopCount, int handle, int sourceType,
                       int lenderHandle, int asyncFlag) {
    void* file = FileStreamOpen(path, 0);
    if (!file) {
        AddLogLineFormat(L"Sound File Open Error : %s", path);
        return -1;
    }
    SoundStreamAccess access{*GetFileStreamOps(), file};
    int keep = 1;
    // The file is closed here on failure, and on success when the source has its own copy of the
    // data; otherwise the stream goes on reading from it.
    if (AddSreamSound(params, &access, loopCount, handle, sourceType, &keep, lenderHandle, asyncFlag) != 0) {
        AddLogLineFormat(L"Sound File Setup Error : %s", path);
        FileStreamClose(file);
        return -1;
    }
    if (keep) FileStreamClose(file);
    return 0;
}

int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, int size, int loopCount, int handle,
                           int dataType, int lenderHandle, int asyncFlag) {
    if (!image || size <= 0) return -1;
    MemoryStream* ms = CreateMemoryStream(image, uint32_t(size));
    if (!ms) {
        AddLogLine(L"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    // The memory stream made here ends with this call, so a source must not keep reading from it.
    // As type 2 the image is copied into the source, and the caller may free its own afterwards.
    if (dataType == 3) dataType = 2;
    SoundStreamAccess access{*GetMemoryStreamOps(), ms};
    int keep = 1;
    int r = AddSreamSound(params, &access, loopCount, handle, dataType, &keep, lenderHandle, asyncFlag);
    FreeMemoryStream(ms);
    if (r != 0) {
        AddLogLine(L"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    return 0;
}

// Finds the ring, the stream's own or its lender's, and also claims it: a free ring is marked as
// used by this stream even with steal 0. While another stream holds it, steal 0 gives null and
// steal 1 stops that stream first.
SoundBuffer* GetStreamPlayBuffer(SoundHandle* s, int steal) {
    if (!s || s->kind != kSoundKindStream) return nullptr;
    SoundHandle* owner = s;
    if (s->stream.lender != -1) {
        HandleHeader* rec = GetHandleObject(s->stream.lender);
        if (!rec) return nullptr;
        owner = reinterpret_cast<SoundHandle*>(rec);
    }
    if (!owner->buffers[0].valid) return nullptr;
    int user = owner->stream.currentBorrower;
    if (user != -1 && user != s->header.handle) {
        if (!steal) return nullptr;
        StopStreamSound(user, 0);
        // The ring holds the other stream's data now.
        s->stream.started = 0;
    }
    owner->stream.currentBorrower = s->header.handle;
    return &owner->buffers[0];
}

// The position moves only when this is called, by the distance the play cursor went since the last
// look. It must run at least once per trip round the ring, or a whole trip goes uncounted.
int UpdateStreamPlayPosition(SoundHandle* s) {
    SoundStreamState& st = s->stream;
    if (!st.started) return 0;
    SoundBuffer* b = GetStreamPlayBuffer(s, 0);
    if (!b) return -1;
    int p = 0;
    if (GetSoundBufferPosition(b, &p, nullptr) != 0) return -1;
    int last = st.lastPlayCursor;
    if (p == last) return 0;
    int j = st.loopJumpCursor;
    // A jump written where the cursor stood at the last look (the first
    // fill of a stream that starts at or past its loop end, which jumps
    // before its first byte) is heard as soon as the cursor moves on.
    bool passed = false;
    // When the cursor has wrapped, the jump was passed if it lies after the last look or before
    // the new place: in a ring of 1000, going from 900 to 100 passes a jump at 950.
    if (st.loopJumpPending) passed = p > last ? (last <= j && j <= p) : (j >= last || j <= p);
    if (passed) {
        // Only the bytes since the jump count on from its target: from a jump at 950 to a cursor
        // at 100 in a ring of 1000 that is 100 - 950 + 1000 = 150.
        st.playBytes = (p < j ? p - j + st.ringBytes : p - j) + st.positionAfterLoopJump;
        st.loopJumpPending = 0;
    } else {
        st.playBytes += p < last ? p - last + st.ringBytes : p - last;
    }
    // The jumps behind the one just heard come one pass apart.
    while (!st.loopJumpPending && st.loopJumpsBehind > 0 &&
           st.playBytes >= st.positionAfterLoopJump + st.loopPassBytes) {
        // With a target of 0, passes of 400 and three jumps waiting, a position of 900 falls to
        // 500 and then 100, and one jump stays in the queue.
        st.playBytes -= st.loopPassBytes;
        st.loopJumpsBehind--;
    }
    st.lastPlayCursor = p;
    return 0;
}

int RefillStreamSound(int handle) {
    SoundHandle* s = StreamRecord(handle);
    if (!s) return 0;
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundStreamState& st = s->stream;
    SoundBuffer* b = GetStreamPlayBuffer(s, 0);
    // Does nothing for a stream that was not prepared or whose shared ring another stream holds.
    // PrepareStreamSound therefore sets started before it asks for the first fill.
    if (!b || !st.started || st.sourceCount <= 0) return 0;
    UpdateStreamPlayPosition(s);
    const int ba = s->format.blockAlign;
    const StreamRingSizes sizes = ComputeStreamRingSizes(s->format, st.fileSource);
    const int ring = st.ringBytes;

    int p = 0;
    if (st.endOfData) {
        GetSoundBufferPosition(b, &p, nullptr);
        int e = st.endCursor, pe = st.playCursorAtEnd;
        // After the end the play cursor must still travel from pe round to e, and is past it once
        // it lies between e and pe again. In a ring of 1000 with e = 300 and pe = 700, 900 and 100
        // are still before the end, 350 is past it. If both marks were equal, any movement counts.
        bool past = e == pe ? p != e : (Forward(e, p, ring) > 0 && Forward(e, p, ring) < Forward(e, pe, ring));
        if (past) {
            StopSoundBuffer(b, 0);
            // Left as a stream at its start, so the next play begins from the top.
            // allSourcesPlayed stays set, and SetupStreamPlay looks at it when the next play
            // changes between looping and not looping.
            st.endOfData = 0;
            st.loopJumpPending = 0;
            st.loopJumpsBehind = 0;
            st.decodedBytesOfSource = 0;
            st.playBytes = 0;
            st.playCountOfSource = 0;
            st.currentSource = 0;
            st.started = 0;
            return 0;
        }
        if (!MayWrite(st, p)) return -1;
        SoundBufferRegion a{}, c{};
        // The ring keeps turning until a refill sees the end passed, so silence is written ahead
        // of the play cursor; otherwise the old contents would be heard in between.
        if (LockSoundBuffer(b, st.writeCursor, sizes.stepBytes, &a, &c) != 0) {
            AddLogLine(L"BEEP音用のサウンドバッファのロックに失敗しました\n");
            return -1;
        }
        FillRegions(a, c, 0, sizes.stepBytes, SilenceByte(s->format));
        UnlockSoundBuffer(b, &a, &c);
        st.writeCursor = Wrap(st.writeCursor + sizes.stepBytes, ring);
        st.limitCursor = Wrap(st.writeCursor - sizes.firstFillBytes, ring);
        return 0;
    }

    int wanted = 0;
    int base = 0;
    bool first = false;
    if (IsSoundBufferPlaying(b) == 1) {
        GetSoundBufferPosition(b, &p, nullptr);
        if (st.writeCursor == kStreamNothingWritten) return 0;
        if (!MayWrite(st, p)) return -1;
        int ahead = Forward(p, st.writeCursor, ring);
        // In the ring's rate: a format faster than that would ask for more
        // than the ring holds and write over the data not yet heard.
        const int64_t ahead512 = int64_t(ahead) * 512 / sizes.bytesPerSecond;
        // Below the target the whole gap is filled at once, above it one step at a time. At 176400
        // bytes per second with 44100 ahead, ahead512 is 128; the missing 64 make 22050 bytes,
        // rounded down to 22048.
        if (ahead512 < sizes.target512)
            wanted = RoundDown((sizes.target512 - ahead512) * sizes.bytesPerSecond / 512, ba);
        else
            wanted = sizes.stepBytes;
        base = st.writeCursor;
    } else {
        // A stopped ring is filled only when PrepareStreamSound has marked it as unwritten. One
        // that was merely stopped keeps its data and cursors, so that play can go on from there.
        if (st.writeCursor != kStreamNothingWritten) return 0;
        wanted = sizes.firstFillBytes;
        base = 0;
        first = true;
    }
    if (wanted <= 0) return 0;
    if (wanted > ring) wanted = RoundDown(ring, ba);

    RefillCursor cur{};
    cur.base = base;
    cur.size = wanted;
    cur.playCursor = p;
    if (LockSoundBuffer(b, base, wanted, &cur.first, &cur.second) != 0) {
        AddLogLine(L"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    int written = 0;
    int guard = 0;
    // The guard counts rounds in a row that gave no data and is cleared by each read that gives
    // some. It ends the loop for sources that are empty, which would otherwise jump back for ever
    // with the handle lock held.
    while (wanted > 0 && !st.endOfData && guard++ < 64) {
        StreamSource& src = st.sources[st.currentSource];
        int sourceBefore = st.currentSource;
        int ask = wanted;
        bool loopEndHit = false;
        const int64_t loopEnd = LoopEndOf(src);
        if (loopEnd != -1) {
            int64_t end = loopEnd * ba;
            if (st.decodedBytesOfSource + ask > end) {
                // The position can already lie past the loop end, for instance after it was set
                // there. Nothing is read then, and the round goes straight to the jump.
                int64_t left = end - st.decodedBytesOfSource;
                ask = left < 0 ? 0 : int(left);
                loopEndHit = true;
            }
        }
        int got = ask > 0 ? ReadStreamSourceInto(DecoderOf(src), cur.first, cur.second, cur.offset, ask) : 0;
        st.decodedBytesOfSource += got;
        wanted -= got;
        cur.offset += got;
        written += got;
        // A loop shorter than what the play cursor passes between two
        // refills cannot wait for each jump to be heard: the cursor would
        // overtake the data and play the ring's old contents.
        const bool starving = (first ? 0 : Forward(p, st.writeCursor, ring)) + cur.offset < sizes.stepBytes;
        if (got == 0) {
            if (IsDecoderAtEnd(DecoderOf(src)) || loopEndHit) {
                // A refusal leaves the rest of the locked range unwritten. The write cursor moves
                // only by the bytes really written, so the next refill takes up at the same place.
                if (AdvanceStreamSource(s, cur, starving) != 0) break;
                continue;
            }
            break;   // the decoder gives nothing and is not at its end
        }
        guard = 0;
        // At the loop end the next refill makes the jump, once this one's
        // data is on its way; a first fill jumps at once, since it may have
        // started just before the loop end and hold less than the play
        // cursor passes before the next refill.
        if (!first && !starving && st.currentSource == sourceBefore && loopEnd != -1 &&
            st.decodedBytesOfSource >= loopEnd * ba)
            break;
    }
    UnlockSoundBuffer(b, &cur.first, &cur.second);
    if (first) {
        // Play starts at offset 0, so the limit is 0 too, and the play cursor is inside the
        // permitted stretch from the first look on.
        st.writeCursor = written;
        st.limitCursor = 0;
    } else {
        st.writeCursor = Wrap(st.writeCursor + written, ring);
        st.limitCursor = Wrap(st.writeCursor - sizes.firstFillBytes, ring);
    }
    if (st.writeCursor == ring) st.writeCursor = 0;
    return 0;
}

int RefillStreamSounds() {
    SoundSystemState& sys = g_SoundSystem;
    if (!sys.started || !IsSoundOutputReady()) return 0;
    // The handle lock is taken before the stream lock, as the lock order asks. RefillStreamSound
    // takes the handle lock again inside, so that lock must allow the same thread to enter twice.
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundLockScope guard(&sys.streamLock, __FILE__, __LINE__);
    for (HandleListNode* n = sys.streamHead.next; n && n != &sys.streamTail; n = n->next) {
        auto* s = static_cast<SoundHandle*>(n->object);
        if (s && s->stream.started) RefillStreamSound(n->handle);
    }
    UpdateBeepBuffers();
    return 0;
}

int PrepareStreamSound(int handle, int asyncFlag) {
    SoundHandle* s = StreamRecord(handle);
    if (!s) return 0;
    SoundStreamState& st = s->stream;
    SoundBuffer* b = GetStreamPlayBuffer(s, 0);
    if (!b || st.started || st.sourceCount <= 0) return 0;
    if (!asyncFlag && IsSoundBufferPlaying(b) == 1) return 0;
    // The ring is started afresh at 0 with the last play cursor to match, while playBytes is left
    // as it is, so the position goes on from where it was. The unwritten mark makes the refill
    // below choose its first fill.
    SetSoundBufferPosition(b, 0);
    st.writeCursor = kStreamNothingWritten;
    st.limitCursor = -1;
    st.lastPlayCursor = 0;
    st.endOfData = 0;
    if (st.currentSource < 0 || st.currentSource >= st.sourceCount) st.currentSource = 0;
    // The decoder may stand elsewhere after a position change or a reset, so it is put where the
    // decoded count says before the first fill reads from it.
    SeekSource(st.sources[st.currentSource], st.decodedBytesOfSource / s->format.blockAlign);
    {
        SoundHandleLockScope lock(__FILE__, __LINE__);
        st.started = 1;
    }
    RefillStreamSound(handle);
    return 0;
}

namespace {

// 0 ready to play, 1 refused (plays and no topFlag), -1 failure.
int SetupStreamPlay(SoundHandle* s, int playType, int topFlag) {
    SoundStreamState& st = s->stream;
    SoundBuffer* b = GetStreamPlayBuffer(s, 1);
    if (!b) return -1;
    if (topFlag != 1 && IsSoundBufferPlaying(b) == 1) return 1;
    // Stopping brings the position up to date and gives the ring back, so the ring has to be
    // claimed again before it is used.
    StopStreamSound(s->header.handle, 0);
    b = GetStreamPlayBuffer(s, 1);
    if (!b) return -1;
    bool wasLoop = st.playType == 3, nowLoop = playType == 3;
    // A stream that ran through all its sources under the other kind of play starts over, so marks
    // left by a round or an end do not carry into the new kind.
    if (wasLoop != nowLoop && st.allSourcesPlayed) ResetToStart(st);
    if (topFlag == 1) {
        st.allSourcesPlayed = 0;
        if (st.playBytes != 0 || st.decodedBytesOfSource != 0 || st.currentSource != 0) ResetToStart(st);
    }
    st.playType = playType;
    st.stopAtEnd = 0;
    // Does nothing when the stream is still marked as started, as after a plain stop: the ring
    // then goes on with the data it holds. After a reset, a position change or a ring taken from
    // another stream it seeks and fills anew.
    PrepareStreamSound(s->header.handle, 0);
    ApplySettings(s, b);
    return 0;
}

void WaitUntilEnd(int handle) {
    EnsureWindowsApi();
    while (RunMessageStep() == 0 && IsSoundHandlePlaying(handle) == 1) WinApi.Sleep(1);
}

} // namespace

int PlayStreamSound(int handle, int playType, int topFlag) {
    {
        SoundHandleLockScope lock(__FILE__, __LINE__);
        SoundHandle* s = StreamRecord(handle);
        if (!s) return -1;
        if (SetupStreamPlay(s, playType, topFlag) != 0) return -1;
        SoundBuffer* b = GetStreamPlayBuffer(s, 1);
        // The ring is played looping for each play type, since it is only a window on the data;
        // the refill decides where the sound ends and stops it.
        if (!b || PlaySoundBuffer(b, 1) != 0) return -1;
        // The flag keeps a sound that is played again from being appended twice with the same list
        // node.
        if (s->is3D && !s->in3DPlaying) {
            SoundLockScope guard(&g_SoundSystem.lock3DPlaying, __FILE__, __LINE__);
            AppendHandleListNode(&g_SoundSystem.playing3DHead, &s->node3DPlaying, handle, s);
            s->in3DPlaying = 1;
        }
        AddToPlayingSoundList(s);
    }
    // Waits outside the scope above: with the handle lock held, the streaming thread could not
    // refill the ring and the sound would not reach its end.
    if (playType == 0) WaitUntilEnd(handle);
    return 0;
}

int StopStreamSound(int handle, int mode) {
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundHandle* s = StreamRecord(handle);
    if (!s) return -1;
    return StopStreamSoundRecord(s, mode);
}

int StopStreamSoundRecord(SoundHandle* s, int mode) {
    SoundHandleLockScope lock(__FILE__, __LINE__);
    // Done before the stop, while the ring's play cursor still belongs to this stream; once
    // another stream takes the ring it tells nothing about this one.
    UpdateStreamPlayPosition(s);
    SoundBuffer* b = GetStreamPlayBuffer(s, 0);
    if (!b) return 0;
    // Mode 1 does not stop now. It turns looping off, so the refill plays the current source to
    // its end, goes through the sources after it, and then stops the ring.
    if (mode == 1) {
        s->stream.stopAtEnd = 1;
        if (s->stream.playType == 3) s->stream.playType = 1;
        return 0;
    }
    SoundHandle* owner = s->stream.lender == -1 ? s : reinterpret_cast<SoundHandle*>(GetHandleObject(s->stream.lender));
    int playing = IsSoundBufferPlaying(b);
    if (playing == -1) return -1;
    if (playing == 1) StopSoundBuffer(b, 0);
    // A stream paused with the window is stopped already, and its marks
    // would still report it playing and start it again on the window's
    // return.
    s->pausedByDeactivation[0] = 0;
    s->wasPlaying[0] = 0;
    // Frees the ring for the other streams that share it. The stream stays marked as started and
    // keeps its position, so a later play can resume.
    if (owner) owner->stream.currentBorrower = -1;
    return 0;
}

int IsStreamSoundPlaying(int handle) {
    SoundHandle* s = StreamRecord(handle);
    if (!s) return -1;
    SoundHandleLockScope lock(__FILE__, __LINE__);
    // Looks at the owner directly because GetStreamPlayBuffer would claim a free ring, which a
    // mere question must not do.
    SoundHandle* owner = s->stream.lender == -1 ? s : reinterpret_cast<SoundHandle*>(GetHandleObject(s->stream.lender));
    if (!owner || !owner->buffers[0].valid) return 0;
    int user = owner->stream.currentBorrower;
    if (user != -1 && user != handle) return 0;
    if (s->pausedByDeactivation[0]) return s->wasPlaying[0];
    int r = IsSoundBufferPlaying(&owner->buffers[0]);
    return r == 0 ? 0 : 1;
}

int SetStreamSoundPositionBytes(int handle, int64_t bytes) {
    SoundHandle* s = StreamRecord(handle);
    if (!s || bytes < 0) return -1;
    // Asked before the stop, as playback is started again at the end, also when the new position
    // was refused.
    int wasPlaying = IsStreamSoundPlaying(handle) == 1;
    StopStreamSound(handle, 0);
    int result = -1;
    {
        SoundHandleLockScope lock(__FILE__, __LINE__);
        SoundStreamState& st = s->stream;
        // Only a stream of a single source can be placed, since one byte position does not tell
        // which source and which repeat it falls in. It is cut to a whole frame, 1003 bytes in
        // frames of 4 giving 1000, and started is cleared so that the next play seeks and fills
        // the ring again.
        if (bytes / s->format.blockAlign <= st.totalSamples && st.sourceCount <= 1) {
            int64_t b = bytes / s->format.blockAlign * s->format.blockAlign;
            st.playBytes = b;
            st.decodedBytesOfSource = b;
            st.playCountOfSource = 0;
            st.loopJumpPending = 0;
            st.loopJumpsBehind = 0;
            st.currentSource = 0;
            st.started = 0;
            result = 0;
        }
    }
    if (wasPlaying) PlayStreamSound(handle, s->stream.playType, 0);
    return result;
}

int64_t GetStreamSoundPositionBytes(int handle) {
    SoundHandleLockScope lock(__FILE__, __LINE__);
    SoundHandle* s = StreamRecord(handle);
    if (!s) return -1;
    UpdateStreamPlayPosition(s);
    return s->stream.playBytes;
}

int SetStreamSoundPositionMs(int handle, int64_t ms) {
    SoundHandle* s = StreamRecord(handle);
    if (!s) return -1;
    // Goes through whole samples before the bytes, so the position falls on a frame border.
    return SetStreamSoundPositionBytes(handle, MsToSamples(ms, int(s->format.samplesPerSec)) * s->format.blockAlign);
}

int64_t GetStreamSoundPositionMs(int handle) {
    SoundHandle* s = StreamRecord(handle);
    if (!s) return -1;
    int64_t bytes = GetStreamSoundPositionBytes(handle);
    if (bytes < 0) return -1;
    int rate = int(s->format.samplesPerSec);
    int64_t ms = SamplesToMs(bytes / s->format.blockAlign, rate);
    int64_t length = SamplesToMs(s->stream.totalSamples, rate);
    // Counted repeats let the position grow past the length, which counts each source once: 3000
    // ms into a 2000 ms sound that repeats is reported as 2000.
    return ms > length ? length : ms;
}

int ConvertSoundToStream(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle, 1);
    if (!s) return -1;
    if (s->kind == kSoundKindStream) return 0;
    void* image = nullptr;
    int imageSize = 0;
    // The image is built before anything is deleted, since the samples go with the old handle. A
    // failure here leaves the sound as it was.
    if (!s->pcm || BuildWavImage(s->format, s->pcm, s->pcmBytes, &image, &imageSize) != 0) {
        AddLogLine(L"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    int volume = GetSoundVolumeDbScale(handle);
    // Read before the stop and the deletion, with the other settings, because the new record
    // starts without them.
    int64_t position = GetSoundPositionBytes(handle);
    int frequency = s->frequency;
    int pan = s->pan;
    int is3D = s->is3D;
    StopSoundHandle(handle);
    DeleteHandle(handle, 0, 0);
    // The same handle value is asked for, so the program's handle stays good for the new stream.
    // From here on a failure means that the old sound is gone as well.
    int created = CreateHandle(kHandleTypeSound, 0, handle);
    SoundHandle* n = created == handle ? reinterpret_cast<SoundHandle*>(GetHandleObject(handle)) : nullptr;
    if (!n) {
        TrackedFree(image);
        AddLogLine(L"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    n->kind = kSoundKindStream;
    n->is3D = is3D;
    if (is3D) {
        SoundLockScope guard(&g_SoundSystem.lock3D, __FILE__, __LINE__);
        AppendHandleListNode(&g_SoundSystem.list3DHead, &n->node3D, handle, n);
    }
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    // Type 0 with no repeats and no lender: the new stream gets its own ring and its own copy of
    // the samples, so the image is freed below whether or not this succeeds.
    int r = AddStreamSoundMemImage(&params, image, imageSize, 0, handle, 0, -1, 1);
    TrackedFree(image);
    if (r != 0) {
        AddLogLine(L"ストリームサウンドハンドルの作成に失敗しました\n");
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    SetSoundVolumeDbScale(volume, handle);
    // The byte position carries over unchanged because the stream plays the same PCM in the same
    // format.
    if (position > 0) SetStreamSoundPositionBytes(handle, position);
    SetSoundFrequency(frequency == int(n->format.samplesPerSec) ? 0 : frequency, handle);
    SetSoundPan(pan, handle);
    return 0;
}

} // namespace DuZiz
