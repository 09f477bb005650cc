// Shared set-up of the sound tests: a sound system started on the memory
// output in a scratch log folder, and helpers that build play buffers
// holding given samples.
#pragma once
#include "core/scratch_log.h"
#include "sound_movie/mixer.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_test {

inline DuZiz::SoundWaveFormat Pcm(int channels, int rate, int bits) {
    DuZiz::SoundWaveFormat f{};
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(rate);
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    f.bitsPerSample = uint16_t(bits);
    return f;
}

// A buffer holding `bytes` exactly as given.
inline void MakeBuffer(DuZiz::SoundBuffer& b, const DuZiz::SoundWaveFormat& f, const void* bytes, int size) {
    b = DuZiz::SoundBuffer{};
    ASSERT_EQ(DuZiz::CreateSoundBuffer(&b, size, &f, nullptr, 1, 0, 0), 0);
    DuZiz::SoundBufferRegion first{}, second{};
    ASSERT_EQ(DuZiz::LockSoundBuffer(&b, 0, size, &first, &second), 0);
    ASSERT_EQ(first.bytes, size);
    std::memcpy(first.data, bytes, size_t(size));
}

// Interleaved 16-bit samples.
inline void MakeBuffer16(DuZiz::SoundBuffer& b, int channels, int rate, const std::vector<int16_t>& samples) {
    MakeBuffer(b, Pcm(channels, rate, 16), samples.data(), int(samples.size() * 2));
}

// Renders frames of the memory output (16-bit stereo, interleaved).
inline std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    EXPECT_EQ(DuZiz::RenderMemorySoundOutput(out.data(), frames), 0);
    return out;
}

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        DuZiz::g_SoundSystem.requestedRate = 44100;
        ASSERT_EQ(DuZiz::InitSoundSystem(), 0);
    }
    void TearDown() override {
        DuZiz::TermSoundSystem();
        DuZiz::g_SoundSystem.requestedRate = 0;
    }
    ScratchLog log_;
};

// The text of a test's own log, and whether it holds a line's text.
inline std::string LogText(const ScratchLog& log) { return test_support::ReadWholeFile(log.path()); }
inline bool LogHas(const ScratchLog& log, const wchar_t* text) {
    return LogText(log).find(test_support::Narrow(text)) != std::string::npos;
}

} // namespace sound_test
