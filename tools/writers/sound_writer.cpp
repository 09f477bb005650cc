/*
 * Builds sound files in memory as byte vectors. The WAVE side assembles chunks and patches the
 * total size in at the end; its IMA ADPCM encoder and reference decoder share one channel state,
 * so both follow the same arithmetic. The Ogg side feeds PCM to the Vorbis or Opus encoder, hands
 * the packets to an Ogg stream and copies finished pages out, with headers flushed ahead of the
 * audio. A last helper recomputes page checksums in a finished file.
 */
#include "writers/sound_writer.h"
#include <ogg/ogg.h>
#include <opus.h>
#include <opus_multistream.h>
#include <vorbis/vorbisenc.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivo_tools {
namespace {

// The low half goes first, as the little-endian 64-bit fields of RF64 need.
void PutU64(Bytes& out, uint64_t v) { PutU32(out, uint32_t(v)); PutU32(out, uint32_t(v >> 32)); }
// The id must have at least four characters, since exactly four are read.
void PutId(Bytes& out, const std::string& id) { out.insert(out.end(), id.begin(), id.begin() + 4); }

void PutChunk(Bytes& out, const WaveChunk& c) {
    PutId(out, c.id);
    // A given size field changes just the number in the header; the body is still written whole.
    PutU32(out, c.sizeField >= 0 ? uint32_t(c.sizeField) : uint32_t(c.body.size()));
    out.insert(out.end(), c.body.begin(), c.body.end());
    // The pad byte is not counted in the size: a 5-byte body records 5 and takes up 6.
    if (c.body.size() & 1) out.push_back(0);
}

// Overwrites four bytes in place, low byte first, so they must already exist.
void SetU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The quantizer step sizes of the IMA ADPCM standard; encoder and decoder must use identical
// values or their predictors drift apart.
const int kImaSteps[89] = {
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724,
    796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026,
    4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
    20350, 22385, 24623, 27086, 29794, 32767};
// Small differences (low three bits under 4) move the step index down by one, larger ones move it
// up by 2 to 8. The second half repeats the first because bit 3 is just the sign.
const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int predictor = 0;
    int index = 0;
    // Applies one nibble, as every IMA decoder does.
    int Apply(int nibble) {
        int step = kImaSteps[index];
        // The difference is summed from shifted steps, with each shift rounding down by itself, so
        // a single multiplication would not give the same result. Nibble 5 at step 7 gives 0 + 7 +
        // 1 = 8.
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor += (nibble & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + kImaIndex[nibble], 0, 88);
        return predictor;
    }
    // Picks the nibble by successive comparison with the step, its half and its quarter. From
    // predictor 0 and index 0 (step 7), sample 10 sets bit 4 and leaves 3, sets bit 2 and leaves
    // 0, so the nibble is 6; Apply then moves the predictor to 7 + 3 = 10 and the index to 6.
    int Encode(int sample) {
        int step = kImaSteps[index];
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0) { nibble = 8; diff = -diff; }
        if (diff >= step) { nibble |= 4; diff -= step; }
        if (diff >= step >> 1) { nibble |= 2; diff -= step >> 1; }
        if (diff >= step >> 2) nibble |= 1;
        // Running the decoder's step here keeps the predictor at what a decoder will hold, so that
        // quantization errors are corrected by the next sample instead of adding up.
        Apply(nibble);
        return nibble;
    }
};

// Each channel spends 4 bytes on a block header, which carries one sample, and the rest holds two
// samples a byte. 256 bytes give 505 samples in mono and 249 in stereo. The block size must be a
// multiple of 4 * channels, or the groups of 8 samples do not fill it.
int SamplesPerImaBlock(int channels, int blockAlign) { return (blockAlign - 4 * channels) * 2 / channels + 1; }

// Without flush, libogg hands out a page when enough data has gathered; with flush it also gives
// up a part-filled one. The page points into the stream's own buffers, so it is copied before the
// next call on the stream.
void WriteOggPages(ogg_stream_state& os, Bytes& out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

} // namespace

Bytes WaveFmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                  uint32_t avgBytesPerSec, bool size16, const Bytes& extra) {
    Bytes b;
    PutU16(b, tag);
    PutU16(b, channels);
    PutU32(b, rate);
    PutU32(b, avgBytesPerSec);
    PutU16(b, blockAlign);
    PutU16(b, bits);
    // The long form adds a 16-bit count of the extra bytes, present even when that count is 0.
    if (!size16) {
        PutU16(b, uint16_t(extra.size()));
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

Bytes MakeWaveFile(const std::vector<WaveChunk>& chunks) {
    Bytes out;
    PutId(out, "RIFF");
    PutU32(out, 0);
    PutId(out, "WAVE");
    for (const WaveChunk& c : chunks) PutChunk(out, c);
    // The RIFF size leaves out the 8 bytes of the id and of the size field itself, and is known
    // once the chunks are in.
    SetU32(out, 4, uint32_t(out.size() - 8));
    return out;
}

Bytes MakeRf64WaveFile(const std::vector<WaveChunk>& chunks, uint64_t dataSize) {
    Bytes out;
    PutId(out, "RF64");
    // This value tells a reader to take the real size from the ds64 chunk.
    PutU32(out, 0xFFFFFFFF);
    PutId(out, "WAVE");
    PutId(out, "ds64");
    // 28 bytes: three 64-bit fields (RIFF size, data size, sample count) and the 32-bit length of
    // an empty table.
    PutU32(out, 28);
    size_t riffSizeAt = out.size();
    PutU64(out, 0);
    PutU64(out, dataSize);
    PutU64(out, 0);
    PutU32(out, 0);
    for (const WaveChunk& c : chunks) PutChunk(out, c);
    uint64_t riffSize = out.size() - 8;
    for (int i = 0; i < 8; ++i) out[riffSizeAt + i] = uint8_t(riffSize >> (8 * i));
    return out;
}

Bytes SmplBody(uint32_t loopStart, uint32_t loopEnd, size_t size) {
    // The fixed part of 36 bytes has its loop count at 28; the one loop adds 24 bytes, which makes
    // the full 60.
    Bytes b(36, 0);
    SetU32(b, 28, 1);        // number of loops
    PutU32(b, 0);            // identifier
    PutU32(b, 0);            // type: forward
    PutU32(b, loopStart);
    PutU32(b, loopEnd);
    PutU32(b, 0);            // fraction
    PutU32(b, 0);            // play count: endless
    b.resize(size, 0);
    return b;
}

Bytes EncodeImaAdpcmWave(const std::vector<int16_t>& pcm, int channels, uint32_t rate, uint16_t blockAlign) {
    const int perBlock = SamplesPerImaBlock(channels, blockAlign);
    const size_t frames = pcm.size() / channels;
    // Rounds up to whole blocks: 506 frames at 505 a block make 2 blocks. Frames past the end read
    // as 0 through the lambda below.
    const size_t blocks = (frames + perBlock - 1) / perBlock;
    std::vector<ImaChannel> state(channels);
    auto sample = [&](size_t frame, int ch) { return frame < frames ? pcm[frame * channels + ch] : 0; };
    Bytes data;
    for (size_t b = 0; b < blocks; ++b) {
        size_t first = b * perBlock;
        for (int ch = 0; ch < channels; ++ch) {
            // The block header stores the first sample exactly, which resets the predictor. The
            // step index is carried over from the previous block and recorded, so a decoder can
            // start at any block.
            state[ch].predictor = sample(first, ch);
            PutU16(data, uint16_t(int16_t(state[ch].predictor)));
            PutU8(data, uint8_t(state[ch].index));
            PutU8(data, 0);
        }
        // Then groups of 8 samples per channel, 4 bytes each, low nibble first.
        for (int group = 0; group < (perBlock - 1) / 8; ++group) {
            for (int ch = 0; ch < channels; ++ch) {
                for (int k = 0; k < 4; ++k) {
                    // Frame 0 of the block is in its header, so group 0 covers frames 1 to 8 and
                    // group 1 starts at 9.
                    size_t f = first + 1 + group * 8 + k * 2;
                    int lo = state[ch].Encode(sample(f, ch));
                    int hi = state[ch].Encode(sample(f + 1, ch));
                    PutU8(data, uint8_t(lo | hi << 4));
                }
            }
        }
    }
    Bytes extra;
    PutU16(extra, uint16_t(perBlock));
    // The product is taken in 64 bits so that high rates do not overflow: 22050 * 256 / 505 gives
    // 11177.
    uint32_t avg = uint32_t(uint64_t(rate) * blockAlign / perBlock);
    Bytes fact;
    // The fact chunk counts the padded length, the same number of frames the reference decoder
    // returns.
    PutU32(fact, uint32_t(blocks * perBlock));
    return MakeWaveFile({{"fmt ", WaveFmtBody(0x11, uint16_t(channels), rate, 4, blockAlign, avg, false, extra)},
                         {"fact", fact},
                         {"data", data}});
}

std::vector<int16_t> DecodeImaAdpcmReference(const Bytes& wave) {
    // The test files have fmt at 12 (18 + 2 bytes), fact, then data.
    auto u16 = [&](size_t at) { return uint16_t(wave[at] | wave[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    int channels = u16(22);
    int blockAlign = u16(32);
    // Walks the chunks from the first one after "WAVE", rounding odd sizes up to step over the pad
    // byte. The file must hold a data chunk, since its size is read straight after the walk.
    size_t at = 12;
    while (at + 8 <= wave.size() && std::memcmp(&wave[at], "data", 4) != 0) at += 8 + ((u32(at + 4) + 1) & ~1u);
    size_t size = u32(at + 4);
    at += 8;
    const int perBlock = SamplesPerImaBlock(channels, blockAlign);
    std::vector<int16_t> out;
    // Only whole blocks are decoded; a shorter tail is left out.
    for (size_t b = 0; b + blockAlign <= size; b += blockAlign) {
        const uint8_t* p = &wave[at + b];
        std::vector<ImaChannel> st(channels);
        std::vector<std::vector<int16_t>> chans(channels);
        for (int ch = 0; ch < channels; ++ch) {
            st[ch].predictor = int16_t(p[4 * ch] | p[4 * ch + 1] << 8);
            // 88 is the last entry of the step table, so a larger stored index is held there.
            st[ch].index = std::min<int>(p[4 * ch + 2], 88);
            chans[ch].push_back(int16_t(st[ch].predictor));
        }
        const uint8_t* q = p + 4 * channels;
        for (int group = 0; group < (perBlock - 1) / 8; ++group)
            for (int ch = 0; ch < channels; ++ch)
                for (int k = 0; k < 4; ++k, ++q) {
                    chans[ch].push_back(int16_t(st[ch].Apply(*q & 15)));
                    chans[ch].push_back(int16_t(st[ch].Apply(*q >> 4)));
                }
        // Channels are decoded separately because their bytes alternate in runs of 4, then
        // interleaved frame by frame.
        for (int i = 0; i < perBlock; ++i)
            for (int ch = 0; ch < channels; ++ch) out.push_back(chans[ch][i]);
    }
    return out;
}

// Runs the encoder from setup to teardown. On refusal it returns before touching the two outputs;
// otherwise it appends to them and leaves what they already hold.
bool EncodeVorbisStream(const std::vector<int16_t>& pcm, int channels, int rate,
                        const std::vector<std::string>& comments, float quality, uint32_t serial,
                        bool identificationPageAlone, Bytes& first, Bytes& rest) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (channels <= 0 || vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, int(serial));
    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&vd, &vc, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&os, &header);
    if (identificationPageAlone) WriteOggPages(os, first, true);
    ogg_stream_packetin(&os, &commentPacket);
    ogg_stream_packetin(&os, &codePacket);
    // Flushing here makes the audio start on a fresh page, as the Vorbis mapping for Ogg demands.
    WriteOggPages(os, identificationPageAlone ? rest : first, true);

    const size_t frames = pcm.size() / size_t(channels);
    const size_t chunk = 1024;
    // The loop makes one extra pass with n = 0 to signal the end: 2500 frames go in as 1024, 1024,
    // 452 and 0. That pass still drains the encoder's remaining blocks before the break.
    for (size_t at = 0;; at += chunk) {
        size_t n = at < frames ? std::min(chunk, frames - at) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    buffer[ch][i] = pcm[(at + i) * channels + ch] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, int(n));   // 0 marks the end
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                WriteOggPages(os, rest, false);
            }
        }
        if (n == 0) break;
    }
    WriteOggPages(os, rest, true);
    // The analysis state refers to the info structure, so the info is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

Bytes EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, int rate,
                      const std::vector<std::string>& comments, float quality) {
    Bytes out, rest;
    // With the headers sharing pages, all three land in `out` and `rest` holds audio alone, so
    // joining the two gives the stream in order.
    if (!EncodeVorbisStream(pcm, channels, rate, comments, quality, 0x4B49564F, false, out, rest)) return Bytes();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Nothing is resampled here, so the PCM must already be at 48,000 Hz whatever `inputRate` says. An
// encoder that cannot be created gives an empty result.
Bytes EncodeOggOpus(const std::vector<int16_t>& pcm, int channels, const std::vector<std::string>& comments,
                    uint32_t inputRate) {
    Bytes out;
    int error = 0;
    // More than two channels: surround streams of mapping family 1.
    OpusEncoder* enc = nullptr;
    OpusMSEncoder* surround = nullptr;
    int streams = 0, coupled = 0;
    unsigned char mapping[255] = {};
    if (channels > 2) {
        surround = opus_multistream_surround_encoder_create(48000, channels, 1, &streams, &coupled, mapping,
                                                            OPUS_APPLICATION_AUDIO, &error);
        if (!surround) return out;
    } else {
        enc = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
        if (!enc) return out;
    }
    opus_int32 lookahead = 0;
    if (surround) opus_multistream_encoder_ctl(surround, OPUS_GET_LOOKAHEAD(&lookahead));
    else opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
    // The encoder delays its output by this many samples; the header records them so that a player
    // drops them from the start.
    const int preSkip = lookahead;

    ogg_stream_state os;
    ogg_stream_init(&os, 0x4F505553);
    Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, uint8_t(channels)};
    PutU16(head, uint16_t(preSkip));
    PutU32(head, inputRate);
    PutU16(head, 0);
    PutU8(head, surround ? 1 : 0);
    // Family 1 adds the stream counts and one mapping byte per channel, as chosen by the encoder
    // when it was created; family 0 has none of these.
    if (surround) {
        PutU8(head, uint8_t(streams));
        PutU8(head, uint8_t(coupled));
        head.insert(head.end(), mapping, mapping + channels);
    }
    Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    const std::string vendor = "kivo test writer";
    PutU32(tags, uint32_t(vendor.size()));
    tags.insert(tags.end(), vendor.begin(), vendor.end());
    PutU32(tags, uint32_t(comments.size()));
    for (const std::string& c : comments) {
        PutU32(tags, uint32_t(c.size()));
        tags.insert(tags.end(), c.begin(), c.end());
    }
    int64_t packetNo = 0;
    // libogg copies the packet's bytes, so the buffer may go away after the call. Packet numbers
    // run on across headers and audio.
    auto put = [&](Bytes& data, int64_t granule, bool bos, bool eos) {
        ogg_packet p{};
        p.packet = data.data();
        p.bytes = long(data.size());
        p.b_o_s = bos;
        p.e_o_s = eos;
        p.granulepos = granule;
        p.packetno = packetNo++;
        ogg_stream_packetin(&os, &p);
    };
    put(head, 0, true, false);
    // Each of the two header packets is flushed to pages of its own, which Ogg Opus requires.
    WriteOggPages(os, out, true);
    put(tags, 0, false, false);
    WriteOggPages(os, out, true);

    // Encoded audio covers the pre-skip and every input frame; the last
    // granule position trims the padding of the final packet.
    const int64_t frames = int64_t(pcm.size() / channels);
    // With 48000 frames and a pre-skip of 312, 48312 samples are needed: 51 packets hold 48960,
    // and the last granule position of 48312 cuts off the other 648.
    const int64_t needed = frames + preSkip;
    // 20 ms at 48,000 Hz, one of the frame lengths Opus accepts.
    const int frameSize = 960;
    std::vector<int16_t> block(size_t(frameSize) * channels);
    unsigned char packet[4000];
    for (int64_t at = 0; at < needed; at += frameSize) {
        for (int i = 0; i < frameSize; ++i)
            for (int ch = 0; ch < channels; ++ch) {
                int64_t f = at + i;
                block[size_t(i) * channels + ch] = f < frames ? pcm[size_t(f) * channels + ch] : 0;
            }
        int bytes = surround ? opus_multistream_encode(surround, block.data(), frameSize, packet, sizeof packet)
                             : opus_encode(enc, block.data(), frameSize, packet, sizeof packet);
        if (bytes < 0) break;
        bool last = at + frameSize >= needed;
        Bytes data(packet, packet + bytes);
        put(data, last ? needed : at + frameSize, false, last);
        WriteOggPages(os, out, false);
    }
    WriteOggPages(os, out, true);
    ogg_stream_clear(&os);
    if (surround) opus_multistream_encoder_destroy(surround);
    else opus_encoder_destroy(enc);
    return out;
}

void SealOggPages(Bytes& file) {
    for (size_t at = 0; at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0;) {
        // Byte 26 counts the segments, and their length bytes follow the 27 fixed ones; the sum of
        // those lengths is the body size. Segments of 255 and 10 give a 29-byte header and a
        // 265-byte body, so the next page is 294 bytes on.
        const size_t headerBytes = 27 + size_t(file[at + 26]);
        if (at + headerBytes > file.size()) return;
        size_t bodyBytes = 0;
        for (size_t i = 27; i < headerBytes; ++i) bodyBytes += file[at + i];
        if (at + headerBytes + bodyBytes > file.size()) return;
        ogg_page page;
        // The page points into the file itself, so the new checksum is written in place.
        page.header = &file[at];
        page.header_len = long(headerBytes);
        page.body = &file[at + headerBytes];
        page.body_len = long(bodyBytes);
        ogg_page_checksum_set(&page);
        at += headerBytes + bodyBytes;
    }
}

} // namespace kivo_tools
