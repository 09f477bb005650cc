// The decoder framework: the choice of the kind, the output buffer and the
// byte position, and the dispatch of every operation to the kind.
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_decoder_kinds.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cstring>
#include <iterator>

namespace DuZiz {
namespace {

bool g_decodingInitialised = false;

// A byte target this close to the position is where the decoder stands.
constexpr int64_t kSeekThresholdBytes = 16;
constexpr int kMaxEmptyRefills = 64;
// A whole decode starts with a block of at most this size.
constexpr int64_t kWholeDecodeFirstBytes = 1 << 20;

struct KindOps {
    int (*refill)(SoundDecoder*);
    int (*seek)(SoundDecoder*, int64_t);
    int (*close)(SoundDecoder*);
    int64_t (*totalBytes)(SoundDecoder*);
    int (*loopInfo)(SoundDecoder*, int64_t*, int64_t*);   // null: none
};

// Kinds 3 to 5 share the platform dispatchers.
const KindOps kKindOps[] = {
    {&RefillWaveDecoder, &SeekWaveDecoder, &CloseWaveDecoder, &GetWaveDecoderTotalBytes,
     &GetWaveDecoderLoopInfo},
    {&RefillVorbisDecoder, &SeekVorbisDecoder, &CloseVorbisDecoder, &GetVorbisDecoderTotalBytes,
     &GetVorbisDecoderLoopInfo},
    {&RefillOpusDecoder, &SeekOpusDecoder, &CloseOpusDecoder, &GetOpusDecoderTotalBytes, nullptr},
    {&RefillPlatformDecoder, &SeekPlatformDecoder, &ClosePlatformDecoder,
     &GetPlatformDecoderTotalBytes, nullptr},
    {&RefillPlatformDecoder, &SeekPlatformDecoder, &ClosePlatformDecoder,
     &GetPlatformDecoderTotalBytes, nullptr},
    {&RefillPlatformDecoder, &SeekPlatformDecoder, &ClosePlatformDecoder,
     &GetPlatformDecoderTotalBytes, nullptr},
};

const KindOps* OpsOf(const SoundDecoder* d) {
    return d->kind >= 0 && d->kind < int(std::size(kKindOps)) ? &kKindOps[d->kind] : nullptr;
}

int KindRefill(SoundDecoder* d) {
    const KindOps* ops = OpsOf(d);
    return ops ? ops->refill(d) : -1;
}
int KindSeek(SoundDecoder* d, int64_t sample) {
    const KindOps* ops = OpsOf(d);
    return ops ? ops->seek(d, sample) : -1;
}
void KindClose(SoundDecoder* d) {
    if (const KindOps* ops = OpsOf(d)) ops->close(d);
}

} // namespace

int64_t DecoderStreamLength(SoundDecoder* d) {
    int64_t here = DecoderTell(d);
    DecoderSeek(d, 0, 2);
    int64_t length = DecoderTell(d);
    DecoderSeek(d, here, 0);
    return length < 0 ? 0 : length;
}

int InitSoundDecoding() {
    if (g_decodingInitialised) return -1;
    if (LoadAcmLibrary() != 0) return -1;
    g_decodingInitialised = true;
    return 0;
}

int TermSoundDecoding() {
    if (!g_decodingInitialised) return -1;
    FreeAcmLibrary();
    g_decodingInitialised = false;
    return 0;
}

int IsSoundDecodingInitialised() { return g_decodingInitialised ? 1 : 0; }

int OpenSoundDecoder(SoundDecoder* d, const SoundStreamAccess* stream, int flags,
                     int vorbisBytesPerSample, int secondVorbisReader) {
    if (!d || !stream) return -1;
    std::memset(d, 0, sizeof *d);
    d->kind = -1;
    d->vorbisBytesPerSample = vorbisBytesPerSample == 1 ? 1 : 2;
    d->secondVorbisReader = secondVorbisReader;
    d->stream = *stream;
    d->loopStartHint = 0;
    DecoderSeek(d, 0, 0);

    bool opened = false;
    if (!(flags & kSkipWave)) {
        opened = OpenWaveDecoder(d) == 0;
        if (!opened) DecoderSeek(d, 0, 0);
    }
    if (!opened && !(flags & kSkipVorbis)) {
        opened = OpenVorbisDecoder(d) == 0;
        if (!opened) DecoderSeek(d, 0, 0);
    }
    if (!opened && !(flags & kSkipOpus)) {
        opened = OpenOpusDecoder(d) == 0;
        if (!opened) DecoderSeek(d, 0, 0);
    }
    if (!opened) opened = OpenPlatformSoundDecoder(d, flags) == 0;
    if (!opened) {
        d->kind = -1;
        return -1;
    }

    d->open = 0;
    d->atEnd = 0;
    d->outBuffer = d->outBufferSize > 0
                       ? static_cast<unsigned char*>(TrackedAlloc(size_t(d->outBufferSize), __FILE__, __LINE__))
                       : nullptr;
    if (!d->outBuffer) {
        KindClose(d);
        d->kind = -1;
        return -1;
    }
    d->bytesRemaining = 0;
    d->readOffset = 0;
    d->position = 0;
    d->open = 1;
    return 0;
}

int CloseSoundDecoder(SoundDecoder* d) {
    if (!d || !d->open) return -1;
    TrackedFree(d->outBuffer);
    d->outBuffer = nullptr;
    KindClose(d);
    d->open = 0;
    return 0;
}

int SeekSoundDecoder(SoundDecoder* d, int64_t sample) {
    if (!d || !d->open) return -1;
    int64_t target = int64_t(d->format.blockAlign) * sample;
    int64_t distance = target - d->position;
    if (distance > -kSeekThresholdBytes && distance < kSeekThresholdBytes) return 0;
    int result = KindSeek(d, sample);
    d->atEnd = 0;
    return result;
}

uint32_t ReadSoundDecoder(SoundDecoder* d, void* buffer, uint32_t bytes) {
    if (!d || !d->open || d->atEnd || bytes == 0 || !buffer) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t copied = 0;
    int emptyRefills = 0;
    while (copied < bytes) {
        if (d->bytesRemaining <= 0) {
            d->readOffset = 0;
            d->bytesRemaining = 0;
            // A refill that keeps delivering nothing is an end as well.
            if (KindRefill(d) != 0 || (d->bytesRemaining <= 0 && ++emptyRefills >= kMaxEmptyRefills)) {
                d->atEnd = 1;
                d->bytesRemaining = 0;
                break;
            }
            // A kind never claims more than its buffer holds.
            d->bytesRemaining = std::clamp<int64_t>(d->bytesRemaining, 0, d->outBufferSize);
            if (d->bytesRemaining == 0) continue;
        }
        uint32_t n = uint32_t(std::min<int64_t>(d->bytesRemaining, bytes - copied));
        std::memcpy(out + copied, d->outBuffer + d->readOffset, n);
        d->bytesRemaining -= n;
        d->readOffset += n;
        d->position += n;
        copied += n;
    }
    return copied;
}

int64_t GetDecoderTotalBytes(SoundDecoder* d) {
    if (!d) return 0;
    const KindOps* ops = OpsOf(d);
    return ops ? ops->totalBytes(d) : 0;
}

int GetDecoderFormat(SoundDecoder* d, DecoderWaveFormat* format) {
    if (!d || !format) return -1;
    *format = d->format;
    return 0;
}

int GetDecoderLoopInfo(SoundDecoder* d, int64_t* loopStart, int64_t* loopEnd) {
    if (loopStart) *loopStart = -1;
    if (loopEnd) *loopEnd = -1;
    if (!d) return -1;
    const KindOps* ops = OpsOf(d);
    if (!ops || !ops->loopInfo) return -1;
    int64_t start = -1, end = -1;
    int result = ops->loopInfo(d, &start, &end);
    if (result != 0) return -1;
    if (loopStart) *loopStart = start;
    if (loopEnd) *loopEnd = end;
    return 0;
}

int IsDecoderAtEnd(SoundDecoder* d) { return d ? d->atEnd : 0; }

int SetDecoderLoopStartHint(SoundDecoder* d, int64_t sample) {
    if (!d) return -1;
    d->loopStartHint = int64_t(d->format.blockAlign) * sample;
    return 0;
}

int DecodeSoundToPcm(SoundDecoder* d, DecoderWaveFormat* format, void** pcm, int64_t* size) {
    if (!d || !d->open) return -1;
    int64_t total = GetDecoderTotalBytes(d);
    if (total < 0) return -1;

    SeekSoundDecoder(d, 0);
    // PCM comes straight from the stream, which stands at the data start,
    // and its total is what the stream holds. Every other total is what
    // the file claims (an Ogg file's last granule position, say), so the
    // block grows with what the decoder delivers and stops at the total.
    const bool straight = d->kind == kSoundDecoderWave && IsWaveDecoderPcm(d) && d->bytesRemaining == 0 &&
                          DecoderTell(d) == d->dataStart;
    // One ReadSoundDecoder call moves at most 4 GiB - 1, and a 32-bit
    // process cannot hold more anyway: a claim beyond that is only a
    // bound on what the decoder delivers.
    if (straight && total > int64_t(UINT32_MAX)) return -1;
    total = std::min<int64_t>(total, UINT32_MAX);
    int64_t capacity = straight ? total : std::min(total, kWholeDecodeFirstBytes);
    auto* block = static_cast<unsigned char*>(TrackedAlloc(size_t(capacity), __FILE__, __LINE__));
    if (!block) return -1;
    int64_t got;
    if (straight) {
        got = int64_t(DecoderRead(d, block, size_t(total)));
    } else {
        got = 0;
        for (;;) {
            got += ReadSoundDecoder(d, block + got, uint32_t(capacity - got));
            if (got < capacity || capacity == total) break;
            const int64_t next = std::min(total, capacity * 2);
            auto* grown = static_cast<unsigned char*>(TrackedRealloc(block, size_t(next), __FILE__, __LINE__));
            if (!grown) {
                TrackedFree(block);
                return -1;
            }
            block = grown;
            capacity = next;
        }
    }
    // Nothing uninitialised leaves here, even behind the reported size.
    if (got < capacity) std::memset(block + got, 0, size_t(capacity - got));
    if (format) *format = d->format;
    *pcm = block;
    *size = got;
    return 0;
}

} // namespace DuZiz
