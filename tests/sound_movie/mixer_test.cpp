// The software mixer: bit-exact pass of a unity voice, gains and pans,
// sample formats, resampling, the end of a buffer, the limiter, several
// voices and every device format.
#include "sound_fixture.h"
#include "sound_fixture_buffer.h"
#include <cfloat>
#include <cmath>

using namespace DuZiz;
using namespace sound_test;

namespace {

using MixerTest = SoundSystemTest;

// Frame i of the rendered output.
int L(const std::vector<int16_t>& out, int i) { return out[size_t(i) * 2]; }
int R(const std::vector<int16_t>& out, int i) { return out[size_t(i) * 2 + 1]; }

std::vector<int16_t> Noise(int frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    uint32_t x = 12345;
    for (auto& s : v) {
        x = x * 1103515245u + 12345u;
        s = int16_t(x >> 16);
    }
    return v;
}

// The same constant frame repeated.
std::vector<int16_t> Constant(int frames, int16_t l, int16_t r) {
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i) {
        v.push_back(l);
        v.push_back(r);
    }
    return v;
}

} // namespace

TEST_F(MixerTest, UnityStereoVoiceAtTheOutputRatePassesBitForBit) {
    const std::vector<int16_t> in = Noise(1000);
    HeldBuffer b;
    MakeBuffer16(b.b, 2, 44100, in);
    ASSERT_EQ(PlaySoundBuffer(b.get(), 0), 0);
    // Calls of uneven sizes, the last one past the end of the data.
    std::vector<int16_t> out;
    for (int frames : {1, 441, 300, 400}) {
        std::vector<int16_t> part = Render(frames);
        out.insert(out.end(), part.begin(), part.end());
    }
    ASSERT_EQ(out.size(), size_t(1142) * 2);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
    for (size_t i = in.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(g_Mixer.frameClock, 1142);
}

TEST_F(MixerTest, VolumeAndPanScaleEachSideTruncatingTowardZero) {
    // gain = 10^(volume / 2000); pan c = sign x (1 - 10^(-|pan| / 2000));
    // c > 0 scales the left side by 1 - c, c < 0 the right by 1 + c.
    struct Row { const char* name; int volume, pan, wantL, wantR; };
    const Row rows[] = {
        {"full", 0, 0, 10000, -8000},
        {"-20 dB", -2000, 0, 1000, -800},
        {"-6 dB truncates toward zero", -600, 0, 5011, -4009},      // 5011.87, -4009.50
        {"pan +20 dB right", 0, 2000, 1000, -8000},
        {"pan -20 dB left", 0, -2000, 10000, -800},
        {"pan right only", 0, 10000, 0, -8000},
        {"pan left only", 0, -10000, 10000, 0},
        {"silent", -10000, 0, 0, 0},
        {"-6 dB and pan +20 dB", -600, 2000, 501, -4009},           // 501.19
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeldBuffer b;
        MakeBuffer16(b.b, 2, 44100, Constant(4, 10000, -8000));
        ASSERT_EQ(SetSoundBufferVolumeAll(b.get(), row.volume), 0);
        ASSERT_EQ(SetSoundBufferPan(b.get(), row.pan), 0);
        ASSERT_EQ(PlaySoundBuffer(b.get(), 0), 0);
        std::vector<int16_t> out = Render(2);
        EXPECT_EQ(L(out, 0), row.wantL);
        EXPECT_EQ(R(out, 0), row.wantR);
        EXPECT_EQ(L(out, 1), row.wantL);
    }
}

TEST_F(MixerTest, ReadsEightAndTwentyFourBitAndMultiChannelData) {
    {
        SCOPED_TRACE("8-bit mono: value x 257 - 32768 on both sides");
        const uint8_t bytes[] = {0, 128, 255, 1};
        HeldBuffer b;
        MakeBuffer(b.b, Pcm(1, 44100, 8), bytes, 4);
        PlaySoundBuffer(b.get(), 0);
        std::vector<int16_t> out = Render(4);
        const int want[] = {-32768, 128, 32767, -32511};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(L(out, i), want[i]) << i;
            EXPECT_EQ(R(out, i), want[i]) << i;
        }
    }
    {
        SCOPED_TRACE("24-bit stereo: the upper two bytes");
        const uint8_t bytes[] = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x7F};
        HeldBuffer b;
        MakeBuffer(b.b, Pcm(2, 44100, 24), bytes, 12);
        PlaySoundBuffer(b.get(), 0);
        std::vector<int16_t> out = Render(2);
        EXPECT_EQ(L(out, 0), 0x5634);
        EXPECT_EQ(R(out, 0), -32768);
        EXPECT_EQ(L(out, 1), -1);
        EXPECT_EQ(R(out, 1), 32767);
    }
    {
        // 24 valid bits at the top of 4-byte slots (the low byte 0x5A):
        // the upper two bytes of each slot, whether played at the output
        // rate or resampled, mono or stereo.
        struct Case { const char* name; int channels, rate; };
        const Case cases[] = {{"24 in 32, stereo", 2, 44100}, {"24 in 32, stereo, half rate", 2, 22050},
                              {"24 in 32, mono", 1, 44100}};
        const int16_t values[] = {0x1234, -2, -32768, 32767};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> bytes;
            for (int16_t v : values)
                for (uint8_t byte : {uint8_t(0), uint8_t(0x5A), uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF)})
                    bytes.push_back(byte);
            SoundWaveFormat f = Pcm(c.channels, c.rate, 24);
            f.blockAlign = uint16_t(4 * c.channels);
            f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
            HeldBuffer b;
            MakeBuffer(b.b, f, bytes.data(), int(bytes.size()));
            PlaySoundBuffer(b.get(), 0);
            std::vector<int16_t> out = Render(2);
            if (c.channels == 2) {
                EXPECT_EQ(L(out, 0), 0x1234);
                EXPECT_EQ(R(out, 0), -2);
                if (c.rate == 44100) {   // at half rate frame 1 lies between two
                    EXPECT_EQ(L(out, 1), -32768);
                    EXPECT_EQ(R(out, 1), 32767);
                }
            } else {
                EXPECT_EQ(L(out, 0), 0x1234);
                EXPECT_EQ(R(out, 0), 0x1234);
                EXPECT_EQ(L(out, 1), -2);
            }
        }
    }
    {
        SCOPED_TRACE("four channels: 0 left, 1 right, the rest ignored");
        HeldBuffer b;
        MakeBuffer16(b.b, 4, 44100, {100, 200, 30000, 30000, -5, 7, 1, 1});
        PlaySoundBuffer(b.get(), 0);
        std::vector<int16_t> out = Render(2);
        EXPECT_EQ(L(out, 0), 100);
        EXPECT_EQ(R(out, 0), 200);
        EXPECT_EQ(L(out, 1), -5);
        EXPECT_EQ(R(out, 1), 7);
    }
}

TEST_F(MixerTest, HalfRateDataIsInterpolatedAtStepOneHalf) {
    // 22,050 Hz on 44,100 Hz with no frequency set: every second output
    // frame lies halfway, (cur + next) / 2 truncated; after the last frame
    // of a non-looping buffer the next frame is silence.
    HeldBuffer b;
    MakeBuffer16(b.b, 1, 22050, {0, 1000, 2000, -1001});
    ASSERT_EQ(PlaySoundBuffer(b.get(), 0), 0);
    std::vector<int16_t> out = Render(12);
    const int want[] = {0, 500, 1000, 1500, 2000, 499, -1001, -500, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(L(out, i), want[i]) << i;
    EXPECT_EQ(IsSoundBufferPlaying(b.get()), 0);
    int play = -1;
    GetSoundBufferPosition(b.get(), &play, nullptr);
    EXPECT_EQ(play, 4 * 2);
}

TEST_F(MixerTest, ALoopingBufferWithAFrequencyInterpolatesIntoFrameZero) {
    HeldBuffer b;
    MakeBuffer16(b.b, 1, 44100, {0, 1000, 2000, 3000});
    ASSERT_EQ(SetSoundBufferFrequency(b.get(), 22050), 0);
    ASSERT_EQ(PlaySoundBuffer(b.get(), 1), 0);
    // Split across two calls: the fraction carries over.
    std::vector<int16_t> out = Render(5);
    std::vector<int16_t> more = Render(7);
    out.insert(out.end(), more.begin(), more.end());
    const int want[] = {0, 500, 1000, 1500, 2000, 2500, 3000, 1500, 0, 500, 1000, 1500};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(L(out, i), want[i]) << i;
    EXPECT_EQ(IsSoundBufferPlaying(b.get()), 1);
}

TEST_F(MixerTest, AFrequencyAboveTheDataRateSkipsFrames) {
    // Step = frequency / output rate = 2: frames 0, 2, 4 ...
    HeldBuffer b;
    MakeBuffer16(b.b, 1, 44100, {10, 11, 12, 13, 14, 15, 16, 17});
    SetSoundBufferFrequency(b.get(), 88200);
    PlaySoundBuffer(b.get(), 0);
    std::vector<int16_t> out = Render(6);
    const int want[] = {10, 12, 14, 16, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(L(out, i), want[i]) << i;
    EXPECT_EQ(IsSoundBufferPlaying(b.get()), 0);
}

TEST_F(MixerTest, AHugeFrequencyPassesWholeSamplesAtOnce) {
    // The largest frequency on a very slow output steps some 2^31 samples a
    // frame: frames are still taken at floor(k x step) mod the length and
    // interpolated by the fraction, and a call costs no more than at step 1
    // (passing them one by one took hours for these frames).
    const std::vector<int16_t> data = {0, 100, 200, 300, 400, 500, 600};
    const int len = int(data.size());
    const uint32_t savedRate = g_SoundOutput.mixerFormat.samplesPerSec;
    for (uint32_t outRate : {1u, 2u}) {
        g_SoundOutput.mixerFormat.samplesPerSec = outRate;
        HeldBuffer looping, once;
        MakeBuffer16(looping.b, 1, 44100, data);
        MakeBuffer16(once.b, 1, 44100, data);
        ASSERT_EQ(SetSoundBufferFrequency(looping.get(), 2147483647), 0);
        ASSERT_EQ(SetSoundBufferFrequency(once.get(), 2147483647), 0);
        ASSERT_EQ(PlaySoundBuffer(looping.get(), 1), 0);
        ASSERT_EQ(PlaySoundBuffer(once.get(), 0), 0);
        std::vector<int16_t> out = Render(2000);
        for (int k = 0; k < 2000; ++k) {
            const int64_t total = int64_t(k) * 2147483647;
            const int pos = int(total / outRate % len);
            const double frac = double(total % outRate) / outRate;
            const int cur = data[size_t(pos)], next = data[size_t((pos + 1) % len)];
            // The ended buffer gave its first frame, sample 0, which is 0.
            EXPECT_EQ(L(out, k), int(cur + (next - cur) * frac)) << outRate << " " << k;
        }
        EXPECT_EQ(IsSoundBufferPlaying(looping.get()), 1);
        EXPECT_EQ(IsSoundBufferPlaying(once.get()), 0);
        EXPECT_EQ(once->playPosition, len);
    }
    g_SoundOutput.mixerFormat.samplesPerSec = savedRate;
}

TEST_F(MixerTest, TheFpuPrecisionOfTheMixingThreadChangesNoStep) {
    // A Direct3D 9 device made without keeping the FPU state leaves its
    // thread's x87 unit at single precision; the mixer may run on that
    // thread (the memory output renders on the caller's). A step of some
    // 2^31 samples a frame still passes k x step samples by frame k.
    const std::vector<int16_t> data = {0, 100, 200, 300, 400, 500, 600};
    const uint32_t savedRate = g_SoundOutput.mixerFormat.samplesPerSec;
    g_SoundOutput.mixerFormat.samplesPerSec = 1;
    const unsigned savedControl = _controlfp(0, 0);
    _controlfp(_PC_24, _MCW_PC);
    HeldBuffer looping;
    MakeBuffer16(looping.b, 1, 44100, data);
    ASSERT_EQ(SetSoundBufferFrequency(looping.get(), 2147483647), 0);
    ASSERT_EQ(PlaySoundBuffer(looping.get(), 1), 0);
    std::vector<int16_t> out = Render(50);
    _controlfp(savedControl, _MCW_PC);
    g_SoundOutput.mixerFormat.samplesPerSec = savedRate;
    for (int k = 0; k < 50; ++k) EXPECT_EQ(L(out, k), data[size_t(int64_t(k) * 2147483647 % 7)]) << k;
}

TEST_F(MixerTest, ADataRatePastTheIntRangeStillStepsForward) {
    // A file may claim any unsigned rate: 4,294,967,295 Hz on 44,100 Hz
    // steps some 97,000 samples a frame, so a short sound is over after its
    // first frame instead of being stretched backwards for ever.
    for (uint32_t rate : {2147483648u, 4294967295u}) {
        HeldBuffer b;
        MakeBuffer16(b.b, 1, 44100, {1000, 3000, 5000, 7000});
        b->format.samplesPerSec = rate;
        ASSERT_EQ(PlaySoundBuffer(b.get(), 0), 0);
        std::vector<int16_t> out = Render(4);
        const int want[] = {1000, 0, 0, 0};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(L(out, i), want[i]) << rate << " " << i;
        EXPECT_EQ(IsSoundBufferPlaying(b.get()), 0) << rate;
    }
}

TEST_F(MixerTest, ABufferEndingMidCallStopsAtItsLengthAndLeavesTheList) {
    HeldBuffer once, looping;
    MakeBuffer16(once.b, 2, 44100, Constant(10, 7, -7));
    MakeBuffer16(looping.b, 1, 44100, {1, 2, 3});
    PlaySoundBuffer(once.get(), 0);
    PlaySoundBuffer(looping.get(), 1);
    std::vector<int16_t> out = Render(16);
    for (int i = 0; i < 16; ++i) {
        int loopValue = 1 + i % 3;
        EXPECT_EQ(L(out, i), (i < 10 ? 7 : 0) + loopValue) << i;
        EXPECT_EQ(R(out, i), (i < 10 ? -7 : 0) + loopValue) << i;
    }
    EXPECT_EQ(IsSoundBufferPlaying(once.get()), 0);
    EXPECT_EQ(once->inMixerList, 0);
    EXPECT_EQ(once->playPosition, 10);
    EXPECT_EQ(IsSoundBufferPlaying(looping.get()), 1);
    // Only the looping buffer is left in the list.
    EXPECT_EQ(g_SoundSystem.mixerHead.next, &looping->mixerNode);
    EXPECT_EQ(looping->mixerNode.next, &g_SoundSystem.mixerTail);

    // Played again without a rewind, the ended buffer contributes nothing.
    PlaySoundBuffer(once.get(), 0);
    out = Render(3);
    EXPECT_EQ(L(out, 0), 2);
    EXPECT_EQ(IsSoundBufferPlaying(once.get()), 0);
}

TEST_F(MixerTest, SeveralVoicesAreSummedWithTheirOwnGains) {
    HeldBuffer a, b, c;
    MakeBuffer16(a.b, 2, 44100, Constant(4, 1000, 2000));
    MakeBuffer16(b.b, 1, 44100, {-300, -300, -300, -300});
    MakeBuffer16(c.b, 2, 44100, Constant(4, 10000, 10000));
    SetSoundBufferVolumeAll(c.get(), -2000);   // x 0.1
    SetSoundBufferPan(c.get(), -10000);        // left only
    for (HeldBuffer* h : {&a, &b, &c}) PlaySoundBuffer(h->get(), 0);
    std::vector<int16_t> out = Render(4);
    EXPECT_EQ(L(out, 3), 1000 - 300 + 1000);
    EXPECT_EQ(R(out, 3), 2000 - 300);
}

TEST_F(MixerTest, TheLimiterScalesAClipToTheLimitAndReleasesOverHalfASecond) {
    // Two voices of 30000 on the first frame and 10000 after it: the sum
    // 60000 clips, g = 32767 / 60000, and frame k after it is scaled by
    // (1 - g) k / 22050 + g, back to 1 at k = 22050.
    const int frames = 30000;
    std::vector<int16_t> loud = Constant(frames, 10000, -10000);
    loud[0] = 30000;
    loud[1] = -30000;
    HeldBuffer a, b;
    MakeBuffer16(a.b, 2, 44100, loud);
    MakeBuffer16(b.b, 2, 44100, loud);
    PlaySoundBuffer(a.get(), 0);
    PlaySoundBuffer(b.get(), 0);
    std::vector<int16_t> out = Render(10000);
    std::vector<int16_t> more = Render(20000);
    out.insert(out.end(), more.begin(), more.end());

    EXPECT_EQ(L(out, 0), 32767);
    EXPECT_NEAR(R(out, 0), -32767, 1);   // the right side by the same factor
    const double g = 32767.0 / 60000.0;
    for (int k : {1, 2, 100, 9999, 10000, 11025, 22049}) {
        double want = 20000.0 * ((1.0 - g) * k / 22050.0 + g);
        EXPECT_NEAR(L(out, k), want, 1.0) << k;
        EXPECT_NEAR(R(out, k), -want, 1.0) << k;
    }
    EXPECT_EQ(L(out, 22050), 20000);
    EXPECT_EQ(L(out, 29999), 20000);
}

TEST_F(MixerTest, ANegativeClipReachesTheLowerLimitExactly) {
    HeldBuffer a, b;
    MakeBuffer16(a.b, 1, 44100, {-20000, 0});
    MakeBuffer16(b.b, 1, 44100, {-20000, 0});
    PlaySoundBuffer(a.get(), 0);
    PlaySoundBuffer(b.get(), 0);
    std::vector<int16_t> out = Render(2);
    EXPECT_EQ(L(out, 0), -32768);
    EXPECT_EQ(R(out, 0), -32768);
}

namespace {

// Mixes one frame (left 0x1234, right -2) for a device format and returns
// the device frame's bytes.
std::vector<uint8_t> MixForDevice(const SoundMixerFormat& format, int frameBytes, int sampleBytes) {
    const SoundMixerFormat saved = g_SoundOutput.mixerFormat;
    g_SoundOutput.mixerFormat = format;
    EXPECT_EQ(AllocMixerWorkBuffer(format.floatFlag, 4), 0);
    std::vector<uint8_t> device(size_t(frameBytes) * 2, 0xAA);
    {
        HeldBuffer b;
        MakeBuffer16(b.b, 2, format.samplesPerSec, {0x1234, -2, 0x1234, -2});
        PlaySoundBuffer(b.get(), 0);
        EXPECT_EQ(MixSoundBuffers(device.data(), device.data() + sampleBytes, frameBytes, 1), 0);
    }
    g_SoundOutput.mixerFormat = saved;
    AllocMixerWorkBuffer(saved.floatFlag, 441);
    device.resize(size_t(frameBytes));
    return device;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v) out.push_back(uint8_t(x));
    return out;
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

} // namespace

// A volume far above full scale (the 0-10000 scale set to 20000 gives
// +100 dB) takes samples past the int range; they reach the limits with
// their own sign, also with a second loud voice and a plain one on top.
TEST_F(MixerTest, AVolumeFarAboveFullScaleClipsWithTheSampleSign) {
    // Voices playing together: how many loud ones, whether a plain one too.
    struct Case { const char* name; int loud; bool plain; };
    const Case cases[] = {{"one loud voice", 1, false}, {"two loud voices and a plain one", 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HeldBuffer voices[3];
        for (int v = 0; v < k.loud; ++v) {
            MakeBuffer16(voices[v].b, 2, 44100, Constant(2, 30000, -30000));
            ASSERT_EQ(SetSoundBufferVolumeAll(voices[v].get(), 10000), 0);
            ASSERT_EQ(PlaySoundBuffer(voices[v].get(), 0), 0);
        }
        if (k.plain) {
            MakeBuffer16(voices[2].b, 2, 44100, Constant(2, 1000, -1000));
            ASSERT_EQ(PlaySoundBuffer(voices[2].get(), 0), 0);
        }
        std::vector<int16_t> out = Render(2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(L(out, i), 32767) << i;
            EXPECT_LE(R(out, i), -32767) << i;
        }
    }
}

TEST_F(MixerTest, WritesEveryDeviceFormat) {
    struct Row { const char* name; SoundMixerFormat format; int frameBytes, sampleBytes; std::vector<uint8_t> want; };
    const Row rows[] = {
        {"16-bit stereo", {2, 44100, 16, 16, 0}, 4, 2, Bytes({0x34, 0x12, 0xFE, 0xFF})},
        {"24-bit in 3 bytes", {2, 44100, 24, 24, 0}, 6, 3, Bytes({0, 0x34, 0x12, 0, 0xFE, 0xFF})},
        {"24-bit in 32", {2, 44100, 32, 24, 0}, 8, 4, Bytes({0, 0x34, 0x12, 0, 0, 0xFE, 0xFF, 0})},
        {"32-bit", {2, 44100, 32, 32, 0}, 8, 4, Bytes({0, 0, 0x34, 0x12, 0, 0, 0xFE, 0xFF})},
        // (0x1234 - 2) >> 1 = 0x0919
        {"16-bit mono", {1, 44100, 16, 16, 0}, 2, 2, Bytes({0x19, 0x09})},
        {"float stereo", {2, 44100, 32, 32, 1}, 8, 4, FloatBytes({4660.0f / 32768.0f, -2.0f / 32768.0f})},
        {"float mono", {1, 44100, 32, 32, 1}, 4, 4, FloatBytes({(4660.0f / 32768.0f - 2.0f / 32768.0f) * 0.5f})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MixForDevice(row.format, row.frameBytes, row.sampleBytes), row.want);
    }
}

TEST_F(MixerTest, AFloatDeviceClipsAtOne) {
    const SoundMixerFormat saved = g_SoundOutput.mixerFormat;
    g_SoundOutput.mixerFormat = SoundMixerFormat{2, 44100, 32, 32, 1};
    ASSERT_EQ(AllocMixerWorkBuffer(1, 4), 0);
    float device[4] = {};
    {
        HeldBuffer a, b;
        MakeBuffer16(a.b, 2, 44100, {24576, -8192, 8192, 0});
        MakeBuffer16(b.b, 2, 44100, {24576, -8192, 8192, 0});
        PlaySoundBuffer(a.get(), 0);
        PlaySoundBuffer(b.get(), 0);
        ASSERT_EQ(MixSoundBuffers(device, device + 1, 8, 2), 0);
    }
    g_SoundOutput.mixerFormat = saved;
    AllocMixerWorkBuffer(0, 441);
    // 1.5 clips: factor 1 / 1.5 for both sides.
    EXPECT_EQ(device[0], 1.0f);
    EXPECT_NEAR(device[1], -0.5f / 1.5f, 1e-6);
    EXPECT_NEAR(device[2], 0.5f * (1.0f / 1.5f), 1e-4);
}

TEST_F(MixerTest, AskingForMoreFramesThanTheWorkBufferHoldsGrowsIt) {
    ASSERT_EQ(g_Mixer.workFrames, 441);
    HeldBuffer b;
    const std::vector<int16_t> in = Noise(2000);
    MakeBuffer16(b.b, 2, 44100, in);
    PlaySoundBuffer(b.get(), 0);
    std::vector<int16_t> out = Render(2000);
    EXPECT_EQ(out, in);
    EXPECT_EQ(g_Mixer.workFrames, 2000);
}

TEST(MixerOff, WithoutOwnMixingTheMixerRefuses) {
    int16_t frame[2] = {};
    EXPECT_EQ(MixSoundBuffers(frame, frame + 1, 4, 1), -1);
}
