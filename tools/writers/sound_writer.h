// The project's own writers of sound files, for the decoder tests and the
// decoder benchmark: RIFF and RF64 WAVE files from chunks, IMA ADPCM WAVE
// files (with the reference IMA ADPCM decoder the tests compare against),
// and Ogg Vorbis and Ogg Opus streams encoded by libvorbisenc and libopus
// with the comments a game stores in them.
#pragma once
#include "writers/file_writer.h"
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_tools {

struct WaveChunk {
    std::string id;      // four characters
    Bytes body;
    int64_t sizeField = -1;   // -1: the body size; else the size written in the header
};

// A fmt body: 16 bytes, or 18 + extra bytes when `size16` is false.
Bytes WaveFmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                  uint32_t avgBytesPerSec, bool size16 = false, const Bytes& extra = {});
// "RIFF" (or "RF64" with a ds64 chunk first that gives `rf64DataSize`),
// "WAVE", then the chunks, each padded to an even size.
Bytes MakeWaveFile(const std::vector<WaveChunk>& chunks);
Bytes MakeRf64WaveFile(const std::vector<WaveChunk>& chunks, uint64_t dataSize);
// A "smpl" body with one loop (start and end in sample frames); `size`
// cuts or pads the body to that many bytes.
Bytes SmplBody(uint32_t loopStart, uint32_t loopEnd, size_t size = 60);

// IMA ADPCM (format tag 0x11) of whole blocks; the last block is padded
// with silence.
Bytes EncodeImaAdpcmWave(const std::vector<int16_t>& interleaved, int channels, uint32_t rate,
                         uint16_t blockAlign);
// What a decoder of that file must deliver (the padded length).
std::vector<int16_t> DecodeImaAdpcmReference(const Bytes& wave);

// Ogg streams of interleaved 16-bit PCM. Comments are "TAG=value" texts.
Bytes EncodeOggVorbis(const std::vector<int16_t>& interleaved, int channels, int rate,
                      const std::vector<std::string>& comments, float quality = 0.2f);
// The Vorbis stream behind EncodeOggVorbis, for files that carry more
// streams: its pages go to `first` (the identification header's page, or
// all three headers when `identificationPageAlone` is false) and `rest`
// (the remaining headers and the audio), so that a file can put every
// stream's first page ahead of the rest. False when the encoder refuses.
bool EncodeVorbisStream(const std::vector<int16_t>& interleaved, int channels, int rate,
                        const std::vector<std::string>& comments, float quality, uint32_t serial,
                        bool identificationPageAlone, Bytes& first, Bytes& rest);
// Opus encodes at 48,000 Hz; `inputRate` is what the header records as the
// original rate. More than two channels are surround streams of mapping
// family 1, in the Vorbis channel order.
Bytes EncodeOggOpus(const std::vector<int16_t>& interleaved, int channels,
                    const std::vector<std::string>& comments, uint32_t inputRate = 48000);

// Makes the checksum of every Ogg page agree with its bytes again, so that
// a file damaged on purpose reaches the decoder instead of losing the
// damaged pages. Stops at the first bytes that are not a whole page.
void SealOggPages(Bytes& file);

} // namespace kivo_tools
