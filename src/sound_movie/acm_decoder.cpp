// The compressed-audio decoder (kind 3): compressed WAVE files (ADPCM and
// whatever other format tag an installed codec reads) and MP3 files,
// converted to PCM through the Audio Compression Manager. The whole
// compressed data is held in memory and converted 2,048 source bytes (or
// one block, when the file's blocks are larger) at a time. A second
// conversion stream runs ahead towards the loop start during playback (the
// pre-roll), so that a looping stream jumps back without decoding the file
// again from the beginning.
//
// Untrusted input: the fmt chunk must hold the extra bytes it announces
// (the codec reads them), the data is cut to what the stream holds, the
// MP3 frame scan reads only through the stream (mpeg_audio_frames.h), and
// the counts the codec returns are clamped to the buffers handed to it.
#include "sound_movie/acm_library.h"
#include "sound_movie/mpeg_audio_frames.h"
#include "sound_movie/sound_decoder_kinds.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

AcmEntryPoints g_acm;

constexpr DWORD kSourceBlockBytes = 2048;
// The pre-roll stops this far before the loop start.
constexpr int64_t kPreRollMarginBytes = 10240;
constexpr uint32_t kMaxFmtBytes = 65536;
constexpr int64_t kMaxOutBufferBytes = 4 << 20;
constexpr DWORD kAcmMetricMaxSizeFormat = 50;   // ACM_METRIC_MAX_SIZE_FORMAT
constexpr DWORD kMinMpegBytesPerSec = 1000;      // 8 kbit/s

struct AcmState {
    WAVEFORMATEX* sourceFormat;
    HACMSTREAM mainStream;
    HACMSTREAM preRollStream;
    unsigned char* source;
    int32_t sourceSize;
    int64_t sourcePosition;
    int64_t totalSampleFrames;     // -1 for compressed WAVE
    int64_t preRollSourcePosition;
    int64_t preRollOutputBytes;
    unsigned char* preRollBuffer;
    WAVEFORMATEX outputFormat;     // what the streams convert to
    DWORD sourceBlock;             // source bytes offered per conversion
    DWORD blockOutput;             // what the codec says one such offer converts to; 0: not said
};

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// All eight entries: a load that stopped at a missing one keeps the library
// but leaves the decoders unusable.
bool AcmLoaded() {
    return g_acm.module && g_acm.acmFormatSuggest && g_acm.acmStreamOpen && g_acm.acmStreamClose &&
           g_acm.acmMetrics && g_acm.acmStreamPrepareHeader && g_acm.acmStreamConvert &&
           g_acm.acmStreamUnprepareHeader && g_acm.acmStreamSize;
}

void ReleaseAcm(SoundDecoder* d) {
    AcmState& s = DecoderKindState<AcmState>(d);
    if (s.mainStream && g_acm.acmStreamClose) g_acm.acmStreamClose(s.mainStream, 0);
    if (s.preRollStream && g_acm.acmStreamClose) g_acm.acmStreamClose(s.preRollStream, 0);
    s.mainStream = s.preRollStream = nullptr;
    TrackedFree(s.sourceFormat);
    TrackedFree(s.preRollBuffer);
    TrackedFree(s.source);
    s.sourceFormat = nullptr;
    s.preRollBuffer = nullptr;
    s.source = nullptr;
}

int FailOpen(SoundDecoder* d) {
    ReleaseAcm(d);
    return -1;
}

bool OpenStream(AcmState& s, HACMSTREAM* stream) {
    *stream = nullptr;
    return g_acm.acmStreamOpen(stream, nullptr, s.sourceFormat, &s.outputFormat, nullptr, 0, 0,
                               ACM_STREAMOPENF_NONREALTIME) == 0 && *stream;
}

bool ReopenStream(AcmState& s, HACMSTREAM* stream) {
    if (*stream) g_acm.acmStreamClose(*stream, 0);
    return OpenStream(s, stream);
}

// One conversion; false when the header cannot be prepared.
bool Convert(HACMSTREAM stream, unsigned char* src, DWORD srcLength, unsigned char* dst, DWORD dstLength,
             DWORD* srcUsed, DWORD* dstUsed) {
    *srcUsed = *dstUsed = 0;
    if (!stream) return false;
    ACMSTREAMHEADER header;
    std::memset(&header, 0, sizeof header);
    header.cbStruct = sizeof header;
    header.pbSrc = src;
    header.cbSrcLength = srcLength;
    header.pbDst = dst;
    header.cbDstLength = dstLength;
    if (g_acm.acmStreamPrepareHeader(stream, &header, 0) != 0) return false;
    g_acm.acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    g_acm.acmStreamUnprepareHeader(stream, &header, 0);
    *srcUsed = std::min(header.cbSrcLengthUsed, srcLength);
    *dstUsed = std::min(header.cbDstLengthUsed, dstLength);
    return true;
}

// The PCM format the codec suggests, checked for what the refills rely on.
bool SuggestPcm(AcmState& s) {
    std::memset(&s.outputFormat, 0, sizeof s.outputFormat);
    s.outputFormat.wFormatTag = WAVE_FORMAT_PCM;
    if (g_acm.acmFormatSuggest(nullptr, s.sourceFormat, &s.outputFormat, sizeof(WAVEFORMATEX),
                               ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
        return false;
    return s.outputFormat.wFormatTag == WAVE_FORMAT_PCM && s.outputFormat.nBlockAlign != 0 &&
           s.outputFormat.nChannels != 0;
}

// Reads the data into memory and opens both conversion streams; sets the
// shared fields. MP3 output buffers hold four thirds of a second.
int FinishOpen(SoundDecoder* d, int64_t dataSize, bool mp3) {
    AcmState& s = DecoderKindState<AcmState>(d);
    if (dataSize <= 0 || dataSize > INT32_MAX) return FailOpen(d);
    s.source = static_cast<unsigned char*>(TrackedAlloc(size_t(dataSize), __FILE__, __LINE__));
    if (!s.source) return FailOpen(d);
    DecoderSeek(d, d->dataStart, 0);
    size_t got = DecoderRead(d, s.source, size_t(dataSize));
    if (got == 0) return FailOpen(d);
    s.sourceSize = int32_t(got);
    d->dataSize = int64_t(got);
    DecoderSeek(d, d->dataStart, 0);
    s.sourcePosition = 0;
    if (!OpenStream(s, &s.mainStream) || !OpenStream(s, &s.preRollStream)) return FailOpen(d);
    // The codec converts whole blocks only: a file of blocks larger than
    // 2,048 bytes (IMA ADPCM of 4,096-byte blocks, say) is offered one
    // block at a time, or it would never convert anything.
    s.sourceBlock = std::max<DWORD>(kSourceBlockBytes, s.sourceFormat->nBlockAlign);

    d->format.formatTag = 1;
    d->format.channels = s.outputFormat.nChannels;
    d->format.samplesPerSec = s.outputFormat.nSamplesPerSec;
    d->format.avgBytesPerSec = s.outputFormat.nAvgBytesPerSec;
    d->format.blockAlign = s.outputFormat.nBlockAlign;
    d->format.bitsPerSample = s.outputFormat.wBitsPerSample;
    d->format.extraSize = 0;
    int64_t perSecond = s.outputFormat.nAvgBytesPerSec;
    if (mp3) perSecond = int64_t(uint32_t(s.outputFormat.nAvgBytesPerSec * 4u) / 3u);
    // Room for all that one source block converts to, as the codec states
    // it: a codec may take a whole block and drop what its destination
    // cannot hold, and 2,048 bytes of 8 kbit/s MP3 are two seconds.
    int64_t block = s.outputFormat.nBlockAlign;
    s.blockOutput = 0;
    if (g_acm.acmStreamSize(s.mainStream, s.sourceBlock, &s.blockOutput, ACM_STREAMSIZEF_SOURCE) != 0)
        s.blockOutput = 0;
    perSecond = std::max<int64_t>(perSecond, (int64_t(s.blockOutput) + block - 1) / block * block);
    // At least one block, whole blocks, and bounded whatever the codec says.
    int64_t bytes = std::clamp<int64_t>(perSecond, block, std::max(block, kMaxOutBufferBytes));
    d->outBufferSize = bytes / block * block;
    s.preRollBuffer = static_cast<unsigned char*>(TrackedAlloc(size_t(d->outBufferSize), __FILE__, __LINE__));
    if (!s.preRollBuffer) return FailOpen(d);
    s.preRollSourcePosition = 0;
    s.preRollOutputBytes = 0;
    d->kind = kSoundDecoderAcm;
    return 0;
}

void MoveWithinBuffer(SoundDecoder* d, int64_t target) {
    int64_t step = target - d->position;
    d->readOffset += step;
    d->bytesRemaining -= step;
    d->position = target;
}

} // namespace

AcmEntryPoints& GetAcmEntryPoints() { return g_acm; }

int LoadAcmLibrary() {
    if (g_acm.module) return 0;
    HMODULE module = LoadLibraryA("msacm32.dll");
    if (!module) return -1;
    g_acm.module = module;
    struct Entry { void* slot; const char* name; };
    const Entry entries[] = {
        {&g_acm.acmFormatSuggest, "acmFormatSuggest"},
        {&g_acm.acmStreamOpen, "acmStreamOpen"},
        {&g_acm.acmStreamClose, "acmStreamClose"},
        {&g_acm.acmMetrics, "acmMetrics"},
        {&g_acm.acmStreamPrepareHeader, "acmStreamPrepareHeader"},
        {&g_acm.acmStreamConvert, "acmStreamConvert"},
        {&g_acm.acmStreamUnprepareHeader, "acmStreamUnprepareHeader"},
        {&g_acm.acmStreamSize, "acmStreamSize"},
    };
    for (const Entry& e : entries) {
        FARPROC p = GetProcAddress(module, e.name);
        if (!p) return -1;   // the library stays loaded, the rest stays null
        std::memcpy(e.slot, &p, sizeof p);
    }
    return 0;
}

int FreeAcmLibrary() {
    if (g_acm.module) {
        FreeLibrary(g_acm.module);
        std::memset(&g_acm, 0, sizeof g_acm);
    }
    return 0;
}

int OpenAcmWaveDecoder(SoundDecoder* d) {
    AcmState& s = DecoderKindState<AcmState>(d);
    std::memset(&s, 0, sizeof s);
    s.totalSampleFrames = -1;
    if (!AcmLoaded()) return -1;
    const int64_t streamLength = DecoderStreamLength(d);

    unsigned char header[12];
    if (DecoderRead(d, header, 12) != 12) return -1;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return -1;
    unsigned char chunk[8];
    if (DecoderRead(d, chunk, 8) != 8) return -1;
    if (std::memcmp(chunk, "bext", 4) == 0) {
        DecoderSeek(d, Le32(chunk + 4), 1);
        if (DecoderRead(d, chunk, 8) != 8) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    uint32_t size = Le32(chunk + 4);
    if (size < 16 || size > kMaxFmtBytes || int64_t(size) > streamLength - DecoderTell(d)) return -1;

    // At least a whole WAVEFORMATEX, zeroed past what the file holds.
    s.sourceFormat = static_cast<WAVEFORMATEX*>(
        TrackedAllocZeroed(std::max<size_t>(size, sizeof(WAVEFORMATEX)), __FILE__, __LINE__));
    if (!s.sourceFormat) return FailOpen(d);
    if (DecoderRead(d, s.sourceFormat, size) != size) return FailOpen(d);
    DecoderSeek(d, size & 1, 1);
    WAVEFORMATEX& f = *s.sourceFormat;
    if (f.nChannels == 0 || f.nBlockAlign == 0) return FailOpen(d);
    if (size < sizeof(WAVEFORMATEX)) f.cbSize = 0;
    if (f.wFormatTag == WAVE_FORMAT_PCM && size == 16) {
        f.wBitsPerSample = WORD(8 * f.nBlockAlign / f.nChannels);
        f.cbSize = 0;
    }
    // The codec reads cbSize bytes behind the record.
    if (size >= sizeof(WAVEFORMATEX) && sizeof(WAVEFORMATEX) + f.cbSize > size) return FailOpen(d);
    // The ADPCM codecs convert whole blocks of the samples a block holds,
    // the word behind the record, and divide by it.
    if (f.wFormatTag == WAVE_FORMAT_ADPCM || f.wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        WORD samplesPerBlock = 0;
        if (f.cbSize >= sizeof samplesPerBlock) std::memcpy(&samplesPerBlock, &f + 1, sizeof samplesPerBlock);
        if (samplesPerBlock == 0) return FailOpen(d);
    }
    // The MPEG codec sizes its output by the bytes a frame takes, worked
    // out from the bytes a second, and divides by it: a rate below the
    // lowest MPEG bit rate (8 kbit/s) is not MPEG audio and would make it 0.
    if ((f.wFormatTag == WAVE_FORMAT_MPEG || f.wFormatTag == WAVE_FORMAT_MPEGLAYER3) &&
        f.nAvgBytesPerSec < kMinMpegBytesPerSec)
        return FailOpen(d);

    if (!ScanWaveChunk(d, "data", &size)) return FailOpen(d);
    d->dataStart = DecoderTell(d);
    int64_t dataSize = std::min<int64_t>(size, streamLength - d->dataStart);
    if (!SuggestPcm(s)) return FailOpen(d);
    return FinishOpen(d, dataSize, false);
}

int OpenAcmMp3Decoder(SoundDecoder* d) {
    AcmState& s = DecoderKindState<AcmState>(d);
    std::memset(&s, 0, sizeof s);
    s.totalSampleFrames = -1;
    if (!AcmLoaded()) return -1;

    MpegScanResult scan;
    if (ScanMpegAudioFrames(d->stream, &scan) != 0) return -1;
    // A free-format first frame (bit rate 0) would make a format of 0 bytes
    // a second, which the codec divides by.
    if (scan.firstFrame.bitRate == 0) return -1;

    DWORD formatBytes = 0;
    if (!g_acm.acmMetrics || g_acm.acmMetrics(nullptr, kAcmMetricMaxSizeFormat, &formatBytes) != 0)
        formatBytes = 32;
    formatBytes = std::clamp<DWORD>(formatBytes, sizeof(MPEGLAYER3WAVEFORMAT), 4096);
    auto* mp3 = static_cast<MPEGLAYER3WAVEFORMAT*>(TrackedAllocZeroed(formatBytes, __FILE__, __LINE__));
    if (!mp3) return -1;
    s.sourceFormat = &mp3->wfx;
    mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3->wfx.nChannels = scan.firstFrame.channels;
    mp3->wfx.nSamplesPerSec = DWORD(scan.firstFrame.sampleRate);
    mp3->wfx.nAvgBytesPerSec = DWORD(scan.firstFrame.bitRate) * 1000 / 8;
    mp3->wfx.nBlockAlign = 1;
    mp3->wfx.wBitsPerSample = 0;
    mp3->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = scan.firstFrame.padding;
    mp3->nBlockSize = WORD(scan.firstFrame.frameLength);
    mp3->nFramesPerBlock = 1;
    mp3->nCodecDelay = 700;

    s.totalSampleFrames = scan.totalSampleFrames;
    d->dataStart = scan.firstFramePosition;
    if (!SuggestPcm(s)) return FailOpen(d);
    return FinishOpen(d, scan.dataEnd - scan.firstFramePosition, true);
}

int RefillAcmDecoder(SoundDecoder* d) {
    AcmState& s = DecoderKindState<AcmState>(d);
    // Pre-roll: one block towards the loop start, stopping short of it.
    // It only helps a later jump back; when it cannot run, playback goes on.
    // It stops at least one block's output short, as a codec that converts
    // whole blocks converts nothing into less room than that, and a pre-roll
    // that stopped there for good would leave the jump back at the end.
    int64_t hint = d->loopStartHint;
    const int64_t margin = std::max<int64_t>(kPreRollMarginBytes, s.blockOutput);
    if (hint != s.preRollOutputBytes) {
        if (s.preRollOutputBytes > hint) {
            ReopenStream(s, &s.preRollStream);
            s.preRollSourcePosition = 0;
            s.preRollOutputBytes = 0;
        }
        int64_t left = s.sourceSize - s.preRollSourcePosition;
        if (hint - margin > s.preRollOutputBytes && left > 0) {
            DWORD srcUsed, dstUsed;
            DWORD dstLength = DWORD(std::min(d->outBufferSize, hint - s.preRollOutputBytes));
            if (Convert(s.preRollStream, s.source + s.preRollSourcePosition,
                        DWORD(std::min<int64_t>(left, s.sourceBlock)), s.preRollBuffer, dstLength, &srcUsed,
                        &dstUsed)) {
                s.preRollSourcePosition += srcUsed;
                s.preRollOutputBytes += dstUsed;
                // A codec that takes nothing stops the pre-roll here.
                if (srcUsed == 0 && dstUsed == 0) s.preRollSourcePosition = s.sourceSize;
            }
        }
    }

    if (s.sourcePosition >= s.sourceSize) return -1;
    DWORD srcUsed, dstUsed;
    DWORD srcLength = DWORD(std::min<int64_t>(s.sourceSize - s.sourcePosition, s.sourceBlock));
    if (!Convert(s.mainStream, s.source + s.sourcePosition, srcLength, d->outBuffer, DWORD(d->outBufferSize),
                 &srcUsed, &dstUsed))
        return -1;
    d->bytesRemaining = dstUsed;
    s.sourcePosition += srcUsed;
    if (dstUsed == 0) {
        s.sourcePosition = s.sourceSize;
        return -1;
    }
    return 0;
}

int SeekAcmDecoder(SoundDecoder* d, int64_t sample) {
    AcmState& s = DecoderKindState<AcmState>(d);
    int64_t target = int64_t(d->format.blockAlign) * std::max<int64_t>(sample, 0);
    if (target >= d->position && target <= d->position + d->bytesRemaining) {
        MoveWithinBuffer(d, target);
        return 0;
    }
    if (target < d->position) {
        if (target >= s.preRollOutputBytes) {
            std::swap(s.mainStream, s.preRollStream);
            s.sourcePosition = s.preRollSourcePosition;
            d->position = s.preRollOutputBytes;
            ReopenStream(s, &s.preRollStream);
            s.preRollSourcePosition = 0;
            s.preRollOutputBytes = 0;
        } else {
            ReopenStream(s, &s.mainStream);
            s.sourcePosition = 0;
            d->position = 0;
        }
        d->bytesRemaining = 0;
        d->readOffset = 0;
    }
    while (d->position + d->bytesRemaining < target) {
        d->position += d->bytesRemaining;
        d->bytesRemaining = 0;
        d->readOffset = 0;
        if (RefillAcmDecoder(d) != 0) {
            d->atEnd = 1;
            d->bytesRemaining = 0;
            return 0;
        }
    }
    MoveWithinBuffer(d, target);
    return 0;
}

int CloseAcmDecoder(SoundDecoder* d) {
    ReleaseAcm(d);
    return 0;
}

int64_t GetAcmDecoderTotalBytes(SoundDecoder* d) {
    AcmState& s = DecoderKindState<AcmState>(d);
    if (s.totalSampleFrames >= 0) return int64_t(d->format.blockAlign) * s.totalSampleFrames;
    DWORD out = 0;
    if (!s.mainStream || g_acm.acmStreamSize(s.mainStream, DWORD(s.sourceSize), &out, ACM_STREAMSIZEF_SOURCE) != 0)
        return 0;
    return out;
}

} // namespace DuZiz
