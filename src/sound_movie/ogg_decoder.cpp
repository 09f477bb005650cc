// The Ogg Vorbis (kind 1) and Opus (kind 2) decoders: the stream callbacks
// that let vorbisfile and opusfile read through the decoder's stream, the
// output formats and the loop comments of Vorbis files. Decoding, and the
// checking of what the Ogg pages hold, is the libraries' work; whatever
// they refuse fails the open, and whatever they stop on ends the data.
// A Vorbis stream whose decoder cannot be set up (damaged codebooks in the
// setup header) is never decoded again: vorbisfile would try the set-up
// once more on the next read or seek, and that second try keeps the
// half-made codebooks of the first and divides by zero in the residue
// decode. Its refills report the end and its seeks do nothing.
//
// A chained file plays its links from the first on as long as each has the
// format the decoder reports (Vorbis: channels and rate; Opus: channels):
// the output format cannot change on the way, so a link that changes it
// ends the data, and the total counts the links before it.
//
// Channels: Vorbis streams, and Opus streams of mapping family 1, hold 3
// to 8 channels in the Vorbis order, the centre second; the output is PCM
// in the WAVE order, front right second, where the mixer takes its left
// and right. Other counts and Opus families keep the order they have.
//
// A seek to the end of the data or past it, which the libraries refuse
// (opusfile even at the end itself), leaves the decoder at the end: its
// refills report the end until the next seek, where the refused seek
// would have left the reader where it stood and played on from there. A
// stream whose length is unknown (total 0) has no end to seek to.
//
// Loop comments (Vorbis only): "LOOPSTART=" and "LOOPLENGTH=" (exact case)
// followed by decimal sample frames; a later comment overrides an earlier
// one. A stream sound loops from the start to start + length, or to the end
// of the stream when no length is given; a length alone loops from 0.
#include "sound_movie/sound_decoder_kinds.h"
#include "core/number_text.h"
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#include <opusfile.h>
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

constexpr int64_t kOggOutBufferBytes = 4096;

struct VorbisState {
    int32_t opened;
    int32_t bytesPerSample;
    int32_t setupFailed;   // the decoder could not be set up: no more library calls but ov_clear
    int32_t links;         // the leading links in the reported format
    int32_t pastEnd;       // sought to the end or beyond: nothing to deliver until the next seek
    int64_t loopStart;
    int64_t loopEnd;
    OggVorbis_File file;
};

struct OpusState {
    int32_t opened;
    int32_t blockAlign;
    int32_t links;     // the leading links of that many channels
    int32_t pastEnd;   // as for Vorbis
    int32_t reorder;   // mapping family 1: Vorbis channel order
    OggOpusFile* file;
};

SoundStreamAccess* SourceOf(void* source) { return static_cast<SoundStreamAccess*>(source); }

size_t OggStreamRead(void* buffer, size_t size, size_t count, void* source) {
    SoundStreamAccess* s = SourceOf(source);
    if (!s) return size_t(-1);
    return s->ops.read(buffer, size, count, s->handle);
}
int OggStreamSeek(void* source, ogg_int64_t offset, int origin) {
    SoundStreamAccess* s = SourceOf(source);
    if (!s) return -1;
    return s->ops.seek(s->handle, offset, origin) == 0 ? 0 : -1;
}
long OggStreamTell(void* source) {
    SoundStreamAccess* s = SourceOf(source);
    if (!s) return -1;
    return long(s->ops.tell(s->handle));
}
int OpusStreamRead(void* source, unsigned char* buffer, int bytes) {
    SoundStreamAccess* s = SourceOf(source);
    if (!s) return -1;
    if (bytes <= 0) return 0;
    return int(s->ops.read(buffer, 1, size_t(bytes), s->handle));
}
int OpusStreamSeek(void* source, opus_int64 offset, int origin) {
    return OggStreamSeek(source, offset, origin);
}
opus_int64 OpusStreamTell(void* source) {
    SoundStreamAccess* s = SourceOf(source);
    if (!s) return -1;
    return s->ops.tell(s->handle);
}
// The caller owns the stream.
int OggStreamClose(void*) { return 0; }

const ov_callbacks kVorbisCallbacks = {&OggStreamRead, &OggStreamSeek, &OggStreamClose, &OggStreamTell};
const OpusFileCallbacks kOpusCallbacks = {&OpusStreamRead, &OpusStreamSeek, &OpusStreamTell, &OggStreamClose};

// Entry i is the Vorbis channel that becomes WAVE channel i; null when
// the orders agree or the count has no defined order.
const uint8_t* WaveOrderOf(int channels) {
    static const uint8_t k3[] = {0, 2, 1};                     // L C R
    static const uint8_t k5[] = {0, 2, 1, 3, 4};               // FL C FR RL RR
    static const uint8_t k6[] = {0, 2, 1, 5, 3, 4};            // FL C FR RL RR LFE
    static const uint8_t k7[] = {0, 2, 1, 6, 5, 3, 4};         // FL C FR SL SR RC LFE
    static const uint8_t k8[] = {0, 2, 1, 7, 5, 6, 3, 4};      // FL C FR SL SR RL RR LFE
    switch (channels) {
    case 3: return k3;
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    case 8: return k8;
    default: return nullptr;
    }
}

void ToWaveOrder(unsigned char* data, int64_t bytes, int channels, int bytesPerSample) {
    const uint8_t* order = WaveOrderOf(channels);
    if (!order) return;
    const int frame = channels * bytesPerSample;
    unsigned char in[8 * 2];
    for (int64_t at = 0; at + frame <= bytes; at += frame) {
        std::memcpy(in, data + at, size_t(frame));
        for (int c = 0; c < channels; ++c)
            std::memcpy(data + at + c * bytesPerSample, in + order[c] * bytesPerSample, size_t(bytesPerSample));
    }
}

bool HasTag(const char* comment, int length, const char* tag) {
    int n = int(std::strlen(tag));
    return comment && length >= n && std::memcmp(comment, tag, size_t(n)) == 0;
}

int VorbisLinksLike(OggVorbis_File* f, const vorbis_info& first) {
    int n = 0;
    for (const long count = ov_streams(f); n < count; ++n) {
        const vorbis_info* info = ov_info(f, n);
        if (!info || info->channels != first.channels || info->rate != first.rate) break;
    }
    return n;
}

// Sample frames of the links that play.
int64_t VorbisFrames(VorbisState& s) {
    if (s.links >= ov_streams(&s.file)) return std::max<int64_t>(ov_pcm_total(&s.file, -1), 0);
    int64_t frames = 0;
    for (int i = 0; i < s.links; ++i) frames += std::max<int64_t>(ov_pcm_total(&s.file, i), 0);
    return frames;
}

int OpusLinksLike(OggOpusFile* f, int channels) {
    int n = 0;
    for (const int count = op_link_count(f); n < count; ++n) {
        const OpusHead* head = op_head(f, n);
        if (!head || head->channel_count != channels) break;
    }
    return n;
}

// Sample frames of the links that play.
int64_t OpusFrames(OpusState& s) {
    if (s.links >= op_link_count(s.file)) return std::max<int64_t>(op_pcm_total(s.file, -1), 0);
    int64_t frames = 0;
    for (int i = 0; i < s.links; ++i) frames += std::max<int64_t>(op_pcm_total(s.file, i), 0);
    return frames;
}

} // namespace

// --- Ogg Vorbis ---

int OpenVorbisDecoder(SoundDecoder* d) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    std::memset(&s, 0, sizeof s);
    s.opened = 0;
    if (ov_open_callbacks(&d->stream, &s.file, nullptr, 0, kVorbisCallbacks) != 0) return -1;
    s.opened = 1;
    s.bytesPerSample = d->vorbisBytesPerSample == 1 ? 1 : 2;

    vorbis_info* info = ov_info(&s.file, -1);
    if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0) {
        CloseVorbisDecoder(d);
        return -1;
    }
    s.links = VorbisLinksLike(&s.file, *info);
    const int64_t total = VorbisFrames(s);
    // The reader may come out of its open past the data of the first
    // link: in a chained file whose first link holds one page of audio,
    // vorbisfile's look for that link's first granule position takes the
    // whole link. The decoder's position says 0, so the reader goes there.
    if (ov_pcm_tell(&s.file) != 0 && ov_pcm_seek(&s.file, 0) == OV_EBADLINK) s.setupFailed = 1;

    int64_t start = -1, length = -1;
    if (vorbis_comment* vc = ov_comment(&s.file, -1)) {
        for (int i = 0; i < vc->comments; ++i) {
            const char* text = vc->user_comments[i];
            int len = vc->comment_lengths ? vc->comment_lengths[i] : 0;
            if (HasTag(text, len, "LOOPSTART=")) start = AsciiStringToInt64(text + 10);
            else if (HasTag(text, len, "LOOPLENGTH=")) length = AsciiStringToInt64(text + 11);
        }
    }
    if (start >= 0) {
        s.loopStart = start;
        s.loopEnd = length > 0 ? start + length : total;
    } else if (length > 0) {
        s.loopStart = 0;
        s.loopEnd = length;
    } else {
        s.loopStart = s.loopEnd = -1;
    }

    d->format = {};
    d->format.formatTag = 1;
    d->format.channels = uint16_t(info->channels);
    d->format.samplesPerSec = uint32_t(info->rate);
    d->format.bitsPerSample = uint16_t(8 * s.bytesPerSample);
    d->format.blockAlign = uint16_t(s.bytesPerSample * info->channels);
    d->format.avgBytesPerSec = d->format.blockAlign * d->format.samplesPerSec;
    d->outBufferSize = kOggOutBufferBytes;
    d->kind = kSoundDecoderVorbis;
    d->dataSize = GetVorbisDecoderTotalBytes(d);
    return 0;
}

int RefillVorbisDecoder(SoundDecoder* d) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    if (!s.opened || s.setupFailed || s.pastEnd) return -1;
    int bitstream = 0;
    long got = ov_read(&s.file, reinterpret_cast<char*>(d->outBuffer), int(d->outBufferSize), 0,
                       s.bytesPerSample, s.bytesPerSample == 1 ? 0 : 1, &bitstream);
    if (got == OV_EBADLINK) s.setupFailed = 1;
    if (got <= 0 || bitstream >= s.links) return -1;
    ToWaveOrder(d->outBuffer, got, d->format.channels, s.bytesPerSample);
    d->bytesRemaining = got;
    return 0;
}

int SeekVorbisDecoder(SoundDecoder* d, int64_t sample) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    if (s.opened && !s.setupFailed) {
        const int result = ov_pcm_seek(&s.file, sample);
        if (result == OV_EBADLINK) s.setupFailed = 1;
        const int64_t frames = VorbisFrames(s);
        s.pastEnd = result != 0 && frames > 0 && sample >= frames;
    }
    d->bytesRemaining = 0;
    d->readOffset = 0;
    d->position = int64_t(d->format.blockAlign) * sample;
    return 0;
}

int CloseVorbisDecoder(SoundDecoder* d) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    if (s.opened) {
        ov_clear(&s.file);
        s.opened = 0;
    }
    return 0;
}

int64_t GetVorbisDecoderTotalBytes(SoundDecoder* d) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    if (!s.opened) return 0;
    return VorbisFrames(s) * s.bytesPerSample * d->format.channels;
}

int GetVorbisDecoderLoopInfo(SoundDecoder* d, int64_t* loopStart, int64_t* loopEnd) {
    VorbisState& s = DecoderKindState<VorbisState>(d);
    if (s.loopStart < 0 || s.loopEnd < 0) return -1;
    if (loopStart) *loopStart = s.loopStart;
    if (loopEnd) *loopEnd = s.loopEnd;
    return 0;
}

// --- Opus ---

int OpenOpusDecoder(SoundDecoder* d) {
    OpusState& s = DecoderKindState<OpusState>(d);
    std::memset(&s, 0, sizeof s);
    s.file = op_open_callbacks(&d->stream, &kOpusCallbacks, nullptr, 0, nullptr);
    if (!s.file) return -1;
    s.opened = 1;
    const OpusHead* head = op_head(s.file, -1);
    if (!head || head->channel_count <= 0) {
        CloseOpusDecoder(d);
        return -1;
    }
    d->format = {};
    d->format.formatTag = 1;
    d->format.channels = uint16_t(head->channel_count);
    d->format.samplesPerSec = 48000;
    d->format.bitsPerSample = 16;
    d->format.blockAlign = uint16_t(2 * head->channel_count);
    d->format.avgBytesPerSec = d->format.blockAlign * 48000u;
    s.blockAlign = d->format.blockAlign;
    s.links = OpusLinksLike(s.file, head->channel_count);
    s.reorder = head->mapping_family == 1;
    d->outBufferSize = kOggOutBufferBytes;
    d->kind = kSoundDecoderOpus;
    d->dataSize = GetOpusDecoderTotalBytes(d);
    return 0;
}

int RefillOpusDecoder(SoundDecoder* d) {
    OpusState& s = DecoderKindState<OpusState>(d);
    if (!s.opened || s.pastEnd) return -1;
    int values = int(d->outBufferSize / s.blockAlign);
    int link = 0;
    int frames = op_read(s.file, reinterpret_cast<opus_int16*>(d->outBuffer), values, &link);
    if (frames <= 0 || link >= s.links) return -1;
    d->bytesRemaining = int64_t(frames) * s.blockAlign;
    if (s.reorder) ToWaveOrder(d->outBuffer, d->bytesRemaining, s.blockAlign / 2, 2);
    return 0;
}

int SeekOpusDecoder(SoundDecoder* d, int64_t sample) {
    OpusState& s = DecoderKindState<OpusState>(d);
    if (s.opened) {
        const int64_t frames = OpusFrames(s);
        s.pastEnd = op_pcm_seek(s.file, sample) != 0 && frames > 0 && sample >= frames;
    }
    d->bytesRemaining = 0;
    d->readOffset = 0;
    d->position = int64_t(s.blockAlign) * sample;
    return 0;
}

int CloseOpusDecoder(SoundDecoder* d) {
    OpusState& s = DecoderKindState<OpusState>(d);
    if (s.opened) {
        op_free(s.file);
        s.file = nullptr;
        s.opened = 0;
    }
    return 0;
}

int64_t GetOpusDecoderTotalBytes(SoundDecoder* d) {
    OpusState& s = DecoderKindState<OpusState>(d);
    if (!s.opened) return 0;
    return OpusFrames(s) * s.blockAlign;
}

} // namespace DuZiz
