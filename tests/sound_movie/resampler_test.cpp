// The sinc resampler and the load-time effects built on it.
#include "sound_movie/pitch_stretch.h"
#include "sound_movie/resampler.h"
#include "core/tracked_memory.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_handle.h"
#include "sound_movie/sound_playback.h"
#include "sound_fixture.h"
#include <cmath>

using namespace DuZiz;

namespace {

class ResamplerTest : public sound_test::SoundSystemTest {};

constexpr double kPi = 3.14159265358979323846;

template <class T> T* Samples(int handle) { return static_cast<T*>(GetSoftSoundRecord(handle)->samples); }

int Tone(int count, double cyclesPerSample, float amplitude) {
    int h = CreateFloatSoftSound(1, 44100, count);
    for (int i = 0; i < count; ++i) Samples<float>(h)[i] = amplitude * float(std::sin(2 * kPi * cyclesPerSample * i));
    return h;
}

// Sign changes between frames [from, to) of the first channel.
int ZeroCrossings(const float* x, int from, int to, int ch = 1) {
    int n = 0;
    for (int i = from + 1; i < to; ++i)
        if ((x[(i - 1) * ch] < 0) != (x[i * ch] < 0)) ++n;
    return n;
}

TEST_F(ResamplerTest, ShorteningAndLengtheningScaleAToneFrequency) {
    // A tone of 1 cycle per 44.1 samples over n samples, mapped onto m:
    // f' = f x n / m cycles per target sample. Crossings are counted away
    // from both ends (the kernel sees the edges there); the expected count
    // is 2 x f' x span, within 2 %.
    struct Row { int n, m; };
    for (Row row : {Row{4410, 2205}, Row{2205, 4410}, Row{4410, 3000}}) {
        SCOPED_TRACE(testing::Message() << row.n << " -> " << row.m);
        int src = Tone(row.n, 1.0 / 44.1, 0.5f);
        int dst = CreateFloatSoftSound(1, 44100, row.m);
        ASSERT_EQ(ResampleSoftSound(src, dst), 0);
        const double f = 1.0 / 44.1 * row.n / row.m;
        const int from = 200, to = row.m - 200;
        const double want = 2 * f * (to - from);
        EXPECT_NEAR(ZeroCrossings(Samples<float>(dst), from, to), want, want * 0.02);
        float peak = 0;
        for (int i = from; i < to; ++i) peak = std::fmax(peak, std::fabs(Samples<float>(dst)[i]));
        EXPECT_NEAR(peak, 0.5f, 0.05f);   // the kernel keeps the gain near 1
    }
}

TEST_F(ResamplerTest, RefusesEqualCountsAndMismatchedFormats) {
    int a = Tone(100, 0.01, 0.5f);
    int b = CreateFloatSoftSound(1, 44100, 100);
    EXPECT_EQ(ResampleSoftSound(a, b), -1);
    int c = CreateFloatSoftSound(2, 44100, 50);
    EXPECT_EQ(ResampleSoftSound(a, c), -1);
    int d = CreateFloatSoftSound(1, 22050, 50);
    EXPECT_EQ(ResampleSoftSound(a, d), -1);
    EXPECT_EQ(ResampleSoftSound(a, -1), -1);
}

TEST_F(ResamplerTest, FourChannelsGiveSilence) {
    int a = CreateFloatSoftSound(4, 44100, 64);
    for (int i = 0; i < 256; ++i) Samples<float>(a)[i] = 0.75f;
    int b = CreateFloatSoftSound(4, 44100, 32);
    for (int i = 0; i < 128; ++i) Samples<float>(b)[i] = 9.0f;
    ASSERT_EQ(ResampleSoftSound(a, b), 0);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(Samples<float>(b)[i], 0.0f) << i;
}

TEST_F(ResamplerTest, IntegerDataGoesThroughFloatAndBack) {
    // A constant of 8192 (0.25) stays near 8192 in the middle: the weights
    // of a sinc kernel sum to about 1.
    int a = CreateSoftSound(1, 16, 44100, 1000, 0, -1, 0);
    for (int i = 0; i < 1000; ++i) Samples<int16_t>(a)[i] = 8192;
    int b = CreateSoftSound(1, 16, 44100, 1500, 0, -1, 0);
    ASSERT_EQ(ResampleSoftSound(a, b), 0);
    for (int i = 200; i < 1300; ++i) ASSERT_NEAR(Samples<int16_t>(b)[i], 8192, 8192 * 0.02) << i;
}

TEST_F(ResamplerTest, LoadEffectsMakeASoundOfTheStretchedLength) {
    // 0.1 s of a 441 Hz tone at 16 bits, stretched by 1.5: 4410 -> 6615.
    int soft = CreateSoftSound(1, 16, 44100, 4410, 0, -1, 0);
    for (int i = 0; i < 4410; ++i) Samples<int16_t>(soft)[i] = int16_t(10000 * std::sin(2 * kPi * i / 100.0));
    SoundLoadParams params = g_SoundSystem.createSettings;
    params.timeStretch = 1;
    params.timeStretchRate = 1.5f;
    int sound = CreateSoundHandleRecord(0, 0, 0);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(ApplySoundLoadEffects(sound, &params, soft, 1, nullptr), 0);
    EXPECT_EQ(GetSoundTotalSamples(sound), 6615);

    // A pitch change keeps the length.
    params.timeStretch = 0;
    params.pitchChange = 1;
    params.pitchRate = 5.0f;
    int pitched = CreateSoundHandleRecord(0, 0, 0);
    ASSERT_EQ(ApplySoundLoadEffects(pitched, &params, soft, 1, nullptr), 0);
    EXPECT_EQ(GetSoundTotalSamples(pitched), 4410);
    EXPECT_EQ(ApplySoundLoadEffects(pitched, &params, -1, 1, nullptr), -1);
}

// A rate that is no number or infinite makes no sound of a length; the
// pitch change would otherwise halve an infinite rate for ever.
TEST_F(ResamplerTest, LoadEffectsRefuseRatesThatAreNoFiniteNumber) {
    int soft = CreateSoftSound(1, 16, 44100, 441, 0, -1, 0);
    struct Case {
        bool pitch;
        float rate;
        int result;
    } cases[] = {
        {true, INFINITY, -3}, {true, NAN, -3}, {false, INFINITY, -4}, {false, NAN, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.rate));
        SoundLoadParams params = g_SoundSystem.createSettings;
        (c.pitch ? params.pitchChange : params.timeStretch) = 1;
        (c.pitch ? params.pitchRate : params.timeStretchRate) = c.rate;
        int sound = CreateSoundHandleRecord(0, 0, 0);
        ASSERT_GE(sound, 0);
        EXPECT_EQ(ApplySoundLoadEffects(sound, &params, soft, 1, nullptr), c.result);
        EXPECT_EQ(GetSoundTotalSamples(sound), 0);
    }
}

TEST_F(ResamplerTest, CreatingFromAnImageWithTheStretchOnAppliesIt) {
    std::vector<int16_t> pcm(8820);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(2 * kPi * double(i) / 147.0));
    void* image = nullptr;
    int size = 0;
    ASSERT_EQ(BuildWavImage(sound_test::Pcm(1, 44100, 16), pcm.data(), int(pcm.size() * 2), &image, &size), 0);
    SoundLoadParams params = g_SoundSystem.createSettings;
    params.timeStretch = 1;
    params.timeStretchRate = 0.5f;
    int h = CreateSoundFromImage(&params, 1, -1, image, size, 1, 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoundTotalSamples(h), 4410);
    EXPECT_EQ(CreateSoundFromImage(&params, 1, -1, "RIFF", 4, 1, 0, nullptr), -1);
    TrackedFree(image);
}

} // namespace
