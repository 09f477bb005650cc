// Helpers of the decoder tests: a decoder opened on bytes in memory, whole
// reads, and small PCM signals for the fixtures.
#pragma once
#include "data/memory_stream.h"
#include "sound_movie/sound_decoder.h"
#include "writers/sound_writer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace decoder_test {

using Bytes = kivo_tools::Bytes;

// A decoder over a copy of `bytes`, closed by the destructor.
class MemoryDecoder {
public:
    explicit MemoryDecoder(Bytes bytes) : bytes_(std::move(bytes)) {
        stream_ = DuZiz::CreateMemoryStream(bytes_.data(), uint32_t(bytes_.size()));
        access_.ops = *DuZiz::GetMemoryStreamOps();
        access_.handle = stream_;
        std::memset(&decoder, 0, sizeof decoder);
    }
    ~MemoryDecoder() {
        DuZiz::CloseSoundDecoder(&decoder);
        DuZiz::FreeMemoryStream(stream_);
    }
    MemoryDecoder(const MemoryDecoder&) = delete;
    MemoryDecoder& operator=(const MemoryDecoder&) = delete;

    int Open(int flags = 0, int vorbisBytes = 2) {
        return DuZiz::OpenSoundDecoder(&decoder, &access_, flags, vorbisBytes, 0);
    }
    const DuZiz::SoundStreamAccess& access() const { return access_; }
    DuZiz::SoundDecoder decoder;

private:
    Bytes bytes_;
    DuZiz::MemoryStream* stream_;
    DuZiz::SoundStreamAccess access_{};
};

// Everything the decoder still delivers, read in pieces of `piece` bytes.
inline Bytes ReadAll(DuZiz::SoundDecoder* d, uint32_t piece = 1000) {
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
        uint32_t n = DuZiz::ReadSoundDecoder(d, buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (n < piece) return out;
    }
}

inline Bytes AsBytes(const std::vector<int16_t>& samples) {
    Bytes b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// A sine of `hz` per channel (the second channel at 3/2 the frequency).
inline std::vector<int16_t> Tone(int frames, int channels, int rate, double hz = 440.0, double level = 0.5) {
    std::vector<int16_t> s(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            s[size_t(i) * channels + ch] =
                int16_t(std::lround(level * 32767 * std::sin(2 * 3.14159265358979323846 * hz * (1 + 0.5 * ch) * i / rate)));
    return s;
}

// Bytes 0, 1, 2, ... wrapping: any slip of the data shows.
inline Bytes Counting(size_t n, uint8_t start = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i * 7 + (i >> 8));
    return b;
}

} // namespace decoder_test
