// Sound creation: settings, loop files, WAV images, normal sounds.
#include "sound_movie/sound_create.h"
#include "sound_movie/pitch_stretch.h"
#include "sound_movie/soft_sound.h"
#include <climits>
#include <cstring>
#include <cwchar>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "data/full_path.h"
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_system_output.h"
#include "sound_movie/stream_sound.h"

namespace DuZiz {

namespace {

// Turns sound files and in-memory images into playable sound handles. A load ends either as a
// normal sound, decoded whole into play buffers with its PCM kept under a reference count, or as a
// stream sound, when the settings ask for one, a sample loop is set or the PCM is too long. A file
// load first looks for a text file of loop points beside the sound, then takes the effects, image
// or stream route. The default entry points start from a copy of g_SoundSystem.createSettings. On
// the image and stream routes the loop range is set last, once the handle has its buffers or
// stream.
constexpr int kLoopTextUnits = 480 / 2;
// Compared with a whole-second quotient, so the limit is just under 181 s. At 176400 bytes per
// second, 31928399 bytes still give 180 and pass, while 31928400 give 181 and go to a stream.
constexpr int64_t kNormalSoundMaxSeconds = 180;

// Writes the low byte first whatever the host order: 0x12345678 becomes 78 56 34 12, the order
// RIFF size fields need.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// An equal start and end means "no loop given", in milliseconds and in samples alike, so zeroed
// parameters have none.
bool HasLoopPoints(const SoundLoadParams& p) {
    return p.loopStartMs != p.loopEndMs || p.loopStartSamples != p.loopEndSamples;
}

// Milliseconds win when both ranges are given; samples are used only if the millisecond pair is
// equal. ignoreLoopInfo suppresses both, even a range the caller set itself.
void ApplyLoopPoints(const SoundLoadParams& p, int handle) {
    if (p.loopStartMs == p.loopEndMs || p.ignoreLoopInfo) {
        if (p.loopStartSamples != p.loopEndSamples && !p.ignoreLoopInfo)
            SetSoundLoopRangeSamples(handle, p.loopStartSamples, p.loopEndSamples);
    } else {
        SetSoundLoopRangeMs(handle, p.loopStartMs, p.loopEndMs);
    }
}

// Fills a play buffer from offset 0. `size` must not exceed the bytes held at `pcm`, since the
// copies trust the region sizes the lock returns.
int CopyPcmIntoBuffer(SoundBuffer* b, const void* pcm, int size) {
    SoundBufferRegion a{}, c{};
    if (LockSoundBuffer(b, 0, size, &a, &c) != 0) {
        AddLogLine(L"サウンドデータの転送に失敗しました_1");
        return -1;
    }
    if (a.data) std::memcpy(a.data, pcm, size_t(a.bytes));
    // A lock on a circular buffer may come back as two regions, so the second copy goes on where
    // the first stopped: with regions of 600 and 400 bytes it reads from pcm + 600.
    if (c.data) std::memcpy(c.data, static_cast<const uint8_t*>(pcm) + a.bytes, size_t(c.bytes));
    if (UnlockSoundBuffer(b, &a, &c) != 0) {
        AddLogLine(L"サウンドデータの転送に失敗しました_2");
        return -1;
    }
    return 0;
}

// UTF-16 units of the loop file's text; only ASCII matters to the parser,
// other characters keep their place as one unit (two beyond U+FFFF).
int DecodeLoopText(const uint8_t* p, int64_t n, wchar_t* out, int maxUnits) {
    int units = 0;
    int64_t i = 0;
    // A byte order mark picks the encoding and is skipped; text without one is read as code page
    // 932.
    enum { kCp932, kUtf8, kUtf16Le, kUtf16Be } enc = kCp932;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) enc = kUtf16Le, i = 2;
    else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) enc = kUtf16Be, i = 2;
    else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) enc = kUtf8, i = 3;
    while (i < n && units < maxUnits) {
        if (enc == kUtf16Le || enc == kUtf16Be) {
            // An odd last byte cannot form a unit, so decoding stops there instead of reading past
            // the end.
            if (i + 1 >= n) break;
            out[units++] = enc == kUtf16Le ? wchar_t(p[i] | p[i + 1] << 8) : wchar_t(p[i] << 8 | p[i + 1]);
            i += 2;
        } else if (enc == kUtf8) {
            uint8_t b = p[i];
            // The lead byte alone gives the sequence length, and the bytes after it are skipped
            // unchecked. A stray continuation byte (0x80 to 0xBF) counts as one character.
            int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            out[units++] = b < 0x80 ? wchar_t(b) : wchar_t(0xFFFD);
            if (len == 4 && units < maxUnits) out[units++] = wchar_t(0xFFFD);
            i += len;
        } else {
            uint8_t b = p[i];
            // In code page 932 the second byte of a pair can fall in the ASCII range. Skipping it
            // with its lead byte keeps a pair such as 83 4C from leaving a false 'L' for the
            // parser to find.
            bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            out[units++] = b < 0x80 ? wchar_t(b) : wchar_t(0x30FB);
            i += lead ? 2 : 1;
        }
    }
    return units;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The run of digits at `s` as an int, saturating.
int64_t DigitsValue(const wchar_t* s, const wchar_t** after) {
    int64_t v = 0;
    while (IsDigit(*s)) {
        v = v * 10 + (*s - L'0');
        // Clamping at each digit keeps the next multiplication by ten well inside 64 bits, so a
        // run of any length stays at INT_MAX.
        if (v > INT_MAX) v = INT_MAX;
        ++s;
    }
    *after = s;
    return v;
}

} // namespace

int InitSoundLoadParams(SoundLoadParams* params) {
    if (!params) return -1;
    *params = g_SoundSystem.createSettings;
    // This one setting is not inherited from the global settings; a caller that wants it must set
    // it after this call.
    params->keepOnDeleteAll = 0;
    return 0;
}

int SetSoundLoadDataType(int type) {
    // The unsigned cast turns negative values into large ones, so a single comparison accepts only
    // 0 to 3.
    if (unsigned(type) > 3u) return -1;
    // Type 1 is stored as 0, so loaders that use these settings need only tell 0 (decode whole)
    // from non-zero (stream).
    g_SoundSystem.createSettings.dataType = type == 1 ? 0 : type;
    return 0;
}

int SetSoundIgnoreLoopInfo(int flag) {
    g_SoundSystem.createSettings.ignoreLoopInfo = flag;
    return 0;
}

// Lays out a 46-byte header and then the PCM: 12 bytes of RIFF header, an 8-byte chunk header with
// 18 bytes of format, and an 8-byte data header. The caller frees the image with TrackedFree. An
// empty sound is allowed and gives the header alone.
int BuildWavImage(const SoundWaveFormat& format, const void* pcm, int size, void** image, int* imageSize) {
    // The upper limit keeps size + 46 within an int for *imageSize.
    if (size < 0 || size > INT_MAX - 46 || (size > 0 && !pcm)) return -1;
    auto* p = static_cast<uint8_t*>(TrackedAlloc(size_t(size) + 46, __FILE__, __LINE__));
    if (!p) {
        AddLogLine(L"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 bytes of PCM give an image of 1046 and
    // a field of 1038.
    PutU32(p + 4, uint32_t(size) + 38);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutU32(p + 16, 18);
    std::memcpy(p + 20, &format, 18);
    std::memcpy(p + 38, "data", 4);
    PutU32(p + 42, uint32_t(size));
    if (size) std::memcpy(p + 46, pcm, size_t(size));
    *image = p;
    *imageSize = size + 46;
    return 0;
}

// On success the caller owns *data and frees it with TrackedFree; on failure neither output is
// written. logOpenError is 0 where a missing file is normal, as for loop files.
int LoadWholeFile(const wchar_t* path, int logOpenError, void** data, int64_t* size) {
    void* f = FileStreamOpen(path, 0);
    if (!f) {
        if (logOpenError) AddLogLineFormat(L"File Open Error : %s", path);
        return -1;
    }
    FileStreamSeek(f, 0, 2);
    int64_t n = FileStreamTell(f);
    FileStreamSeek(f, 0, 0);
    // An empty file still gets one byte, so null means only failure and the caller always has a
    // block to free. A failed tell (negative) or a file of INT_MAX bytes or more takes the same
    // error path.
    void* p = n >= 0 && n < INT_MAX ? TrackedAlloc(size_t(n ? n : 1), __FILE__, __LINE__) : nullptr;
    if (!p) {
        AddLogLineFormat(L"File Load : Memory Alloc Error : %s", path);
        FileStreamClose(f);
        return -1;
    }
    size_t got = n ? FileStreamRead(p, 1, size_t(n), f) : 0;
    // The size handed back is the count really read, which may be less than the length found by
    // seeking.
    FileStreamClose(f);
    *data = p;
    *size = int64_t(got);
    return 0;
}

// Works like LoadWholeFile on a stream that is already open. It rewinds to the start whatever the
// position was, and leaves the stream open for its owner to close.
int ReadWholeStream(const SoundStreamAccess* stream, void** data, int64_t* size) {
    stream->ops.seek(stream->handle, 0, 2);
    int64_t n = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 0);
    void* p = n >= 0 && n < INT_MAX ? TrackedAlloc(size_t(n ? n : 1), __FILE__, __LINE__) : nullptr;
    if (!p) {
        AddLogLine(L"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    size_t got = n ? stream->ops.read(p, 1, size_t(n), stream->handle) : 0;
    *data = p;
    *size = int64_t(got);
    return 0;
}

// Replaces everything from the last dot with the suffix: "bgm.ogg" becomes "bgm_loop.txt".
// nameChars counts characters, terminator included, so that name needs 13; a name that does not
// fit fails instead of being cut.
int BuildLoopFileName(const wchar_t* path, wchar_t* name, int nameChars) {
    if (!path || !name) return -1;
    size_t len = std::wcslen(path);
    const wchar_t* dot = std::wcsrchr(path, L'.');
    size_t keep = dot ? size_t(dot - path) : len;
    static const wchar_t kSuffix[] = L"_loop.txt";
    size_t suffix = sizeof kSuffix / sizeof kSuffix[0];   // with the terminator
    if (keep + suffix > size_t(nameChars)) return -1;
    std::wmemcpy(name, path, keep);
    std::wmemcpy(name + keep, kSuffix, suffix);
    return 0;
}

// Expects LOOPSTART, '=' and a number, then LOOPEND or LOOPLENGTH with its own. The outputs are
// written only when the whole text parses, so a failed call leaves them as they were.
int ParseLoopText(const uint8_t* bytes, int64_t size, int64_t* start, int64_t* end) {
    if (!bytes || size <= 2) return -1;
    // The array is zeroed and 16 units longer than the decoder may fill, so the text is always
    // terminated for the wide string searches below.
    wchar_t text[512 / 2] = {};
    DecodeLoopText(bytes, size, text, kLoopTextUnits);
    const wchar_t* s = std::wcschr(text, L'L');
    // Only the first 'L' in the text is tried; any earlier word with a capital L makes the parse
    // fail.
    if (!s || std::wcsncmp(s, L"LOOPSTART", 9) != 0) return -1;
    s = std::wcschr(s + 9, L'=');
    if (!s) return -1;
    while (*s && !IsDigit(*s)) ++s;
    if (!*s) return -1;
    const wchar_t* after = nullptr;
    int64_t first = DigitsValue(s, &after);
    if (!*after) return -1;   // the run must be followed by one more character
    const wchar_t* rest = after + 1;   // that character ends the run
    // The same rule holds for the second keyword: the next 'L' must begin it.
    s = std::wcschr(rest, L'L');
    if (!s) return -1;
    bool length = false;
    size_t keyword = 0;
    if (std::wcsncmp(s, L"LOOPEND", 7) == 0) keyword = 7;
    else if (std::wcsncmp(s, L"LOOPLENGTH", 10) == 0) keyword = 10, length = true;
    else return -1;
    s = std::wcschr(s + keyword, L'=');
    if (!s) return -1;
    while (*s && !IsDigit(*s)) ++s;
    if (!*s) return -1;
    int64_t second = DigitsValue(s, &after);
    // LOOPLENGTH counts from the start: 1000 and 500 give an end of 1500. Both numbers are at most
    // INT_MAX, so the 64-bit sum cannot overflow.
    int64_t last = length ? first + second : second;
    // Rejects an empty or backward range, which also keeps a parsed loop from looking like "no
    // loop" to HasLoopPoints.
    if (first >= last) return -1;
    *start = first;
    *end = last;
    return 0;
}

int ReadLoopFile(const wchar_t* name, int64_t* start, int64_t* end) {
    void* data = nullptr;
    int64_t size = 0;
    if (LoadWholeFile(name, 0, &data, &size) != 0) return -1;
    int r = ParseLoopText(static_cast<const uint8_t*>(data), size, start, end);
    TrackedFree(data);
    return r;
}

// Gives an existing handle its buffers and sets its kind, but writes no PCM; the callers copy that
// in afterwards. For a normal sound, shareHandle names a sound whose first buffer should be
// duplicated, or is -1.
int CreateSoundPlayBuffers(const SoundWaveFormat& format, int byteSize, int kind, int count, int handle,
                           int shareHandle, int) {
    SoundHandle* s = GetSoundHandleRecord(handle, 1);
    if (!s || count < 1 || count > kSoundBuffersPerHandle) return -1;
    // A stream uses one buffer whatever `count` says, and joins the global stream list under the
    // stream lock.
    if (kind == kSoundKindStream) {
        if (CreateSoundBuffer(&s->buffers[0], byteSize, &format, nullptr, 1, 1, s->is3D) != 0) {
            AddLogLine(L"DirectSoundBuffer の作成に失敗しました\n");
            return -1;
        }
        s->kind = kSoundKindStream;
        s->bufferCount = 1;
        SoundLockScope guard(&g_SoundSystem.streamLock, __FILE__, __LINE__);
        AppendHandleListNode(&g_SoundSystem.streamHead, &s->stream.streamNode, handle, s);
        return 0;
    }
    bool made = false;
    // Sharing is only a first try: if the other sound has no valid buffer or duplication fails, a
    // new buffer is created below.
    if (shareHandle != -1) {
        SoundHandle* share = GetSoundHandleRecord(shareHandle, 1);
        if (share && share->buffers[0].valid && DuplicateSoundBuffer(&s->buffers[0], &share->buffers[0], s->is3D) == 0)
            made = true;
    }
    if (!made && CreateSoundBuffer(&s->buffers[0], byteSize, &format, nullptr, 1, 0, s->is3D) != 0) {
        AddLogLine(L"DirectSoundBuffer の作成に失敗しました\n");
        return -1;
    }
    // The extra buffers are copies of the first, and the loop stops at the first failure without
    // failing the call. Asking for 3 may leave bufferCount at 2, so later code must go by
    // bufferCount.
    int n = 1;
    while (n < count && DuplicateSoundBuffer(&s->buffers[n], &s->buffers[0], s->is3D) == 0) ++n;
    s->bufferCount = n;
    s->kind = kSoundKindNormal;
    return 0;
}

// Loads an image into an existing handle by one of three routes: effects, stream or whole decode.
// On failure the handle is left for the caller to delete. `params` may be changed on the way, with
// loop points found in the sound or a switch to stream type.
int LoadSoundMemByMemImageBase(SoundLoadParams* params, int handle, const void* image, int size, int bufferCount,
                               int lenderHandle, void* asyncContext) {
    if (!IsSoundOutputReady() || !params || bufferCount > kSoundBuffersPerHandle || !image || size <= 0) return -1;
    if (bufferCount < 1) bufferCount = 1;
    if (params->pitchChange || params->timeStretch) {
        // The null path makes the soft sound decode from the image. It is only a working copy and
        // is deleted below whether or not the effects succeed.
        int soft = LoadSoftSound(params, nullptr, image, size, 0);
        if (soft < 0) {
            AddLogLine(L"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        int r = ApplySoundLoadEffects(handle, params, soft, bufferCount, asyncContext);
        // A negative result doubles as the error number, so -3 is logged as "Error 3".
        if (r < 0) AddLogLineFormat(L"LoadSoundMemByMemImageBase Error %d", -r);
        DeleteHandle(soft, 0, 0);
        return r < 0 ? -1 : 0;
    }
    int async = asyncContext ? 1 : 0;
    if (params->dataType != 0) {
        if (AddStreamSoundMemImage(params, image, size, 0, handle, params->dataType, lenderHandle, async) != 0)
            return -1;
        PrepareStreamSound(handle, async);
        ApplyLoopPoints(*params, handle);
        return 0;
    }
    MemoryStream* ms = CreateMemoryStream(image, uint32_t(size));
    SoundDecoder decoder{};
    SoundStreamAccess access{*GetMemoryStreamOps(), ms};
    if (!ms || OpenSoundDecoder(&decoder, &access, params->decoderSkipFlags, params->oggBytesPerSample,
                                params->decoderVariant) != 0) {
        if (ms) FreeMemoryStream(ms);
        AddLogLine(L"音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    DecoderWaveFormat df{};
    void* pcm = nullptr;
    int64_t pcmSize = 0;
    if (DecodeSoundToPcm(&decoder, &df, &pcm, &pcmSize) != 0) {
        AddLogLine(L"音声ファイルを格納するメモリ領域の確保に失敗しました");
        CloseSoundDecoder(&decoder);
        FreeMemoryStream(ms);
        return -1;
    }
    // Loop points inside the sound count only if the caller gave none and did not ask to ignore
    // them. They must be read before the decoder is closed.
    if (!HasLoopPoints(*params) && !params->ignoreLoopInfo) {
        int64_t a = -1, b = -1;
        GetDecoderLoopInfo(&decoder, &a, &b);
        if (a != -1 && b != -1) {
            params->loopStartSamples = a;
            params->loopEndSamples = b;
        }
    }
    // The decoder reads through the memory stream, so it is closed first and the stream freed
    // after it.
    CloseSoundDecoder(&decoder);
    FreeMemoryStream(ms);
    SoundWaveFormat format{};
    std::memcpy(&format, &df, sizeof format);
    SoundHandle* s = GetSoundHandleRecord(handle, 1);
    // The buffers are created last in this chain, only after the size checks pass: the division
    // needs a non-zero byte rate and the cast a size below INT_MAX. A sample loop rules out normal
    // buffers; a millisecond loop does not.
    bool normal = s && format.avgBytesPerSec > 0 && format.blockAlign > 0 && pcmSize > 0 && pcmSize < INT_MAX &&
                  params->loopStartSamples == params->loopEndSamples &&
                  pcmSize / format.avgBytesPerSec <= kNormalSoundMaxSeconds &&
                  CreateSoundPlayBuffers(format, int(pcmSize), kSoundKindNormal, bufferCount, handle, -1, 0) == 0;
    if (!s) {
        TrackedFree(pcm);
        return -1;
    }
    // Falling back is not an error: the decoded PCM is dropped and the original image is handed to
    // the stream loader instead. Failure to create the play buffers also leads here.
    if (!normal) {
        TrackedFree(pcm);
        params->dataType = 2;
        if (AddStreamSoundMemImage(params, image, size, 0, handle, 2, lenderHandle, async) != 0) return -1;
        PrepareStreamSound(handle, async);
        ApplyLoopPoints(*params, handle);
        return 0;
    }
    s->frequency = int(format.samplesPerSec);
    s->pcmRefCount = static_cast<int*>(TrackedAlloc(sizeof(int), __FILE__, __LINE__));
    if (!s->pcmRefCount) {
        AddLogLine(L"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        TrackedFree(pcm);
        return -1;
    }
    s->format = format;
    // From here the record holds the PCM, so the failure return in the copy loop below must not
    // free it.
    s->pcm = pcm;
    s->pcmBytes = int(pcmSize);
    *s->pcmRefCount = 1;
    for (int i = 0; i < s->bufferCount; ++i)
        if (CopyPcmIntoBuffer(&s->buffers[i], pcm, int(pcmSize)) != 0) return -1;
    // Only a millisecond range can take effect here, because a sample range would have sent the
    // sound to the stream route.
    ApplyLoopPoints(*params, handle);
    return 0;
}

// With createFlag set it makes the handle, returns it, and deletes it on failure. Without it the
// caller's handle is filled, success is 0, and a failed handle stays with the caller.
int CreateSoundFromImage(SoundLoadParams* params, int createFlag, int handle, const void* image, int size,
                         int bufferCount, int, void* asyncContext) {
    if (!params) return -1;
    if (createFlag) {
        handle = CreateSoundHandleRecord(params->is3D, params->keepOnDeleteAll, 0);
        if (handle == -1) return -1;
    }
    // Loading on another thread is never switched on here: the load runs now.
    if (LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, -1, asyncContext) != 0) {
        if (createFlag) DeleteHandle(handle, 0, 0);
        return -1;
    }
    return createFlag ? handle : 0;
}

int CreateSoundFromImageWithBuffers(const void* image, int size, int bufferCount) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    return CreateSoundFromImage(&params, 1, -1, image, size, bufferCount, 0, nullptr);
}

int CreateSoundFromImageDefault(const void* image, int size) {
    return CreateSoundFromImageWithBuffers(image, size, 3);
}

// Fills an existing handle from a file; deleting that handle after a failure is the caller's job.
int SetupSoundFromFile(SoundLoadParams* params, int handle, const wchar_t* path, int bufferCount, int lenderHandle,
                       void* asyncContext) {
    if (!IsSoundOutputReady() || !params || !path) return -1;
    // Too many buffers are cut to the maximum here, whereas the image loader refuses them.
    if (bufferCount > kSoundBuffersPerHandle) bufferCount = kSoundBuffersPerHandle;
    if (!HasLoopPoints(*params) && !params->ignoreLoopInfo) {
        wchar_t name[kLoopFileNameBytes / sizeof(wchar_t)];
        int64_t a = 0, b = 0;
        if (BuildLoopFileName(path, name, int(sizeof name / sizeof name[0])) == 0 && ReadLoopFile(name, &a, &b) == 0) {
            params->loopStartSamples = a;
            params->loopEndSamples = b;
            // A sample loop cannot end as a normal sound, so type 0 moves to a stream at once
            // instead of reading and decoding the whole file first.
            if (params->dataType == 0) params->dataType = 2;
        }
    }
    if (params->pitchChange || params->timeStretch) {
        int soft = LoadSoftSoundFile(path);
        if (soft < 0) {
            AddLogLineFormat(L"Sound File Load Error 2 : %s", path);
            return -1;
        }
        int r = ApplySoundLoadEffects(handle, params, soft, bufferCount, asyncContext);
        if (r < 0) AddLogLineFormat(L"Sound File Setup Error %d : %s", -r, path);
        DeleteHandle(soft, 0, 0);
        return r < 0 ? -1 : 0;
    }
    if (params->dataType == 0) {
        void* image = nullptr;
        int64_t size = 0;
        if (LoadWholeFile(path, 1, &image, &size) != 0) {
            AddLogLineFormat(L"Sound File Load Error : %s", path);
            return -1;
        }
        // An empty file loads successfully with size 0, so it has to be turned away here.
        int r = size > 0 && size < INT_MAX
                    ? CreateSoundFromImage(params, 0, handle, image, int(size), bufferCount, 0, asyncContext)
                    : -1;
        if (r != 0) AddLogLineFormat(L"Sound File Setup Error : %s", path);
        TrackedFree(image);
        return r;
    }
    int async = asyncContext ? 1 : 0;
    if (AddStreamSoundFile(params, path, 0, handle, params->dataType, lenderHandle, async) != 0) return -1;
    PrepareStreamSound(handle, async);
    ApplyLoopPoints(*params, handle);
    return 0;
}

// Makes the handle first and deletes it again if the setup fails, so the caller gets a loaded
// sound or -1. The sound is set up with one play buffer.
int CreateSoundFromFile(SoundLoadParams* params, const wchar_t* path, int, void* asyncContext) {
    if (!params || !path) return -1;
    int handle = CreateSoundHandleRecord(params->is3D, params->keepOnDeleteAll, 0);
    if (handle == -1) return -1;
    wchar_t full[1024];
    // If no full path can be made, the path is used as given.
    const wchar_t* use = MakeFullPathW(path, full, sizeof full) == 0 ? full : path;
    if (SetupSoundFromFile(params, handle, use, 1, -1, asyncContext) != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int CreateSoundFromFileDefault(const wchar_t* path) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    return CreateSoundFromFile(&params, path, 0, nullptr);
}

int LoadSoundFileDefault(const wchar_t* path) { return CreateSoundFromFileDefault(path); }

// Chooses type 3 for names ending in "wav" in either case and 2 for the rest; both lead to a
// stream unless effects are set. Only the last three characters are compared, not the dot.
int LoadSoundFileAutoTypeWide(const wchar_t* path) {
    if (!path) return -1;
    int saved = g_SoundSystem.createSettings.dataType;
    size_t n = std::wcslen(path);
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c + 32) : c; };
    bool wav = n >= 3 && lower(path[n - 3]) == L'w' && lower(path[n - 2]) == L'a' && lower(path[n - 1]) == L'v';
    g_SoundSystem.createSettings.dataType = wav ? 3 : 2;
    int handle = CreateSoundFromFileDefault(path);
    // The type is passed through the global settings, so the old value must come back whether or
    // not the load worked.
    g_SoundSystem.createSettings.dataType = saved;
    return handle;
}

int LoadSoundFileAutoType(const char* path) {
    if (!path) return -1;
    EnsureWindowsApi();
    // A length of -1 makes the count include the terminator, so a 511-unit path just fits the
    // local array and a longer one goes to the heap.
    int units = WinApi.MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (units <= 0) return -1;
    wchar_t local[512];
    wchar_t* wide = units <= 512 ? local : static_cast<wchar_t*>(TrackedAlloc(size_t(units) * 2, __FILE__, __LINE__));
    if (!wide) return -1;
    WinApi.MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, units);
    int handle = LoadSoundFileAutoTypeWide(wide);
    if (wide != local) TrackedFree(wide);
    return handle;
}

// Makes a second handle on the same PCM with a play buffer of its own. Streams are refused, as is
// a sound without PCM and its count.
int DuplicateSoundHandle(int handle) {
    SoundHandle* s = GetSoundHandleRecord(handle);
    if (!s || s->kind == kSoundKindStream || !s->pcm || !s->pcmRefCount) return -1;
    int dup = CreateSoundHandleRecord(s->is3D, s->keepOnDeleteAll, 0);
    if (dup == -1) return -1;
    // Both records are looked up after the new handle is made. If either is missing, the duplicate
    // is deleted before it has taken a share of the PCM.
    s = GetSoundHandleRecord(handle, 1);
    SoundHandle* d = GetSoundHandleRecord(dup, 1);
    if (!s || !d) {
        DeleteHandle(dup, 0, 0);
        return -1;
    }
    d->format = s->format;
    d->pcm = s->pcm;
    d->pcmBytes = s->pcmBytes;
    d->pcmRefCount = s->pcmRefCount;
    // The count rises together with the pointer copy, so it equals the number of records holding
    // this PCM: 1 after a load, 2 after the first duplicate.
    ++*d->pcmRefCount;
    if (CreateSoundPlayBuffers(d->format, d->pcmBytes, kSoundKindNormal, 1, dup, handle, 0) != 0) {
        AddLogLine(L"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        DeleteHandle(dup, 0, 0);
        return -1;
    }
    d->frequency = int(d->format.samplesPerSec);
    if (CopyPcmIntoBuffer(&d->buffers[0], d->pcm, d->pcmBytes) != 0) {
        DeleteHandle(dup, 0, 0);
        return -1;
    }
    return dup;
}

} // namespace DuZiz
