// Fixtures of the creation, stream and playback tests: WAVE images of
// numbered frames, so that every mixed frame tells which source frame it
// came from, and the record behind a handle.
#pragma once
#include "sound_fixture.h"
#include "sound_movie/sound_handle.h"
#include "writers/sound_writer.h"
#include <cstdint>
#include <vector>

namespace create_test {

using Bytes = kivo_tools::Bytes;

// Frame i of a numbered 16-bit stereo signal: left i mod 32768, right i / 32768.
inline int16_t NumberedLeft(int64_t i) { return int16_t(i & 0x7FFF); }
inline int16_t NumberedRight(int64_t i) { return int16_t(i >> 15); }

inline Bytes PcmWave(int channels, int rate, int bits, const Bytes& pcm, int64_t loopStart = -1,
                     int64_t loopEnd = -1) {
    uint16_t ba = uint16_t(channels * bits / 8);
    std::vector<kivo_tools::WaveChunk> chunks;
    chunks.push_back({"fmt ", kivo_tools::WaveFmtBody(1, uint16_t(channels), uint32_t(rate), uint16_t(bits), ba,
                                                      uint32_t(rate) * ba, true)});
    if (loopStart >= 0) chunks.push_back({"smpl", kivo_tools::SmplBody(uint32_t(loopStart), uint32_t(loopEnd))});
    chunks.push_back({"data", pcm});
    return kivo_tools::MakeWaveFile(chunks);
}

// `frames` numbered frames at 44.1 kHz, 16-bit stereo.
inline Bytes NumberedWave(int frames, int64_t loopStart = -1, int64_t loopEnd = -1) {
    Bytes pcm;
    pcm.reserve(size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        int16_t l = NumberedLeft(i), r = NumberedRight(i);
        pcm.push_back(uint8_t(l));
        pcm.push_back(uint8_t(uint16_t(l) >> 8));
        pcm.push_back(uint8_t(r));
        pcm.push_back(uint8_t(uint16_t(r) >> 8));
    }
    return PcmWave(2, 44100, 16, pcm, loopStart, loopEnd);
}

inline DuZiz::SoundHandle* Record(int handle) {
    return reinterpret_cast<DuZiz::SoundHandle*>(DuZiz::GetHandleObject(handle));
}

} // namespace create_test
