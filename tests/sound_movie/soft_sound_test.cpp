// Soft sounds: formats, the float conversions and players that the mixer
// plays.
#include "sound_movie/soft_sound.h"
#include "core/tracked_memory.h"
#include "sound_movie/sound_create.h"
#include "sound_fixture.h"
#include <cstring>

using namespace DuZiz;
using sound_test::Render;

namespace {

// A type of its own gives these tests their own suite name; starting and ending the sound system
// is left to the base.
class SoftSoundTest : public sound_test::SoundSystemTest {};

// T must match the sample format the handle was created with, and the handle must have a record:
// neither is checked here.
template <class T> T* Samples(int handle) { return static_cast<T*>(GetSoftSoundRecord(handle)->samples); }

TEST_F(SoftSoundTest, CreationFillsTheFormatAndLikeCopiesIt) {
    int h = CreateSoftSound(2, 16, 22050, 100, 0, -1, 0);
    ASSERT_GE(h, 0);
    const SoundWaveFormat& f = GetSoftSoundRecord(h)->format;
    EXPECT_EQ(f.formatTag, 1);
    // 2 channels of 16 bits are 4 bytes per frame, and 4 * 22050 = 88200 bytes per second.
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 88200u);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 100);

    int g = CreateFloatSoftSound(1, 8000, 7);
    int ch = 0, bits = 0, rate = 0, fl = 0;
    ASSERT_EQ(GetSoftSoundFormat(g, &ch, &bits, &rate, &fl), 0);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(fl, 1);
    // The WAVE format tags: 3 is IEEE float, 1 above is integer PCM.
    EXPECT_EQ(GetSoftSoundRecord(g)->format.formatTag, 3);

    int like = CreateSoftSoundLike(h, 5);
    ASSERT_GE(like, 0);
    ASSERT_EQ(GetSoftSoundFormat(like, &ch, &bits, &rate, &fl), 0);
    // Three values folded into one number, 21600. Bits times 100 stays below 10000, so the parts
    // cannot cover for each other.
    EXPECT_EQ(ch * 10000 + bits * 100 + fl, 2 * 10000 + 16 * 100 + 0);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(GetSoftSoundSampleCount(like), 5);
    EXPECT_EQ(CreateSoftSoundLike(-1, 5), -1);
    EXPECT_EQ(GetSoftSoundSampleCount(-1), -1);
    EXPECT_EQ(GetSoftSoundSampleCount(0x0C000001), -1);   // a "Sound" type handle value
}

TEST_F(SoftSoundTest, EightBitConvertsAroundCentre127BothWays) {
    struct Row { uint8_t u; float f; };
    // The value is (u - 127) / 128: 255 gives exactly 1, but 0 gives only -127/128, so the range
    // is not symmetric.
    const Row toFloat[] = {{127, 0.0f}, {255, 1.0f}, {0, -127.0f / 128}, {128, 1.0f / 128}, {63, -0.5f}};
    int a = CreateSoftSound(1, 8, 44100, 5, 0, -1, 0);
    int f = CreateFloatSoftSound(1, 44100, 5);
    for (int i = 0; i < 5; ++i) Samples<uint8_t>(a)[i] = toFloat[i].u;
    ASSERT_EQ(ConvertSoftSoundToFloat(a, f), 0);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(Samples<float>(f)[i], toFloat[i].f) << i;

    // (int)(f x 128 + 127), clamped to 0 ... 255.
    struct Back { float f; uint8_t u; };
    // -1 gives -128 + 127 = -1, clamped to 0; 2 gives 383, clamped to 255; -0.5 gives 63, the same
    // pair as in the other direction.
    const Back fromFloat[] = {{0.0f, 127}, {1.0f, 255}, {-1.0f, 0}, {2.0f, 255}, {-0.5f, 63}};
    for (int i = 0; i < 5; ++i) Samples<float>(f)[i] = fromFloat[i].f;
    ASSERT_EQ(ConvertSoftSoundFromFloat(f, a), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Samples<uint8_t>(a)[i], fromFloat[i].u) << i;
}

TEST_F(SoftSoundTest, SixteenBitStereoConvertsAndClamps) {
    int a = CreateSoftSound(2, 16, 44100, 3, 0, -1, 0);
    int f = CreateFloatSoftSound(2, 44100, 3);
    const int16_t in[6] = {0, 16384, -32768, 32767, -1, 1};
    std::memcpy(Samples<int16_t>(a), in, sizeof in);
    ASSERT_EQ(ConvertSoftSoundToFloat(a, f), 0);
    // The divisor is 32768, so -32768 is exactly -1 while 32767 stays just below 1.
    const float want[6] = {0.0f, 0.5f, -1.0f, 32767.0f / 32768, -1.0f / 32768, 1.0f / 32768};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(Samples<float>(f)[i], want[i]) << i;

    // (int)(f x 32768) truncates toward zero, then clamps.
    const float back[6] = {1.0f, -1.0f, 1.5f, -1.5f, 0.99999f, -0.00004f};
    // 1.0 becomes 32768, one too many, and is clamped to 32767. -0.00004 becomes -1.31, which
    // truncates to -1; rounding down would give -2.
    const int16_t wantBack[6] = {32767, -32768, 32767, -32768, 32767, -1};
    std::memcpy(Samples<float>(f), back, sizeof back);
    ASSERT_EQ(ConvertSoftSoundFromFloat(f, a), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Samples<int16_t>(a)[i], wantBack[i]) << i;
}

TEST_F(SoftSoundTest, ConversionsRefuseMismatchedPairs) {
    int a16 = CreateSoftSound(1, 16, 44100, 4, 0, -1, 0);
    int f4 = CreateFloatSoftSound(1, 44100, 4);
    int f5 = CreateFloatSoftSound(1, 44100, 5);
    int f4s = CreateFloatSoftSound(2, 44100, 4);
    EXPECT_EQ(ConvertSoftSoundToFloat(a16, f5), -1);    // counts differ
    EXPECT_EQ(ConvertSoftSoundToFloat(a16, f4s), -1);   // channels differ
    // Count and channels agree with themselves here, so only the sample format can be the reason
    // for the refusal.
    EXPECT_EQ(ConvertSoftSoundToFloat(f4, f4), -1);     // source is float
    EXPECT_EQ(ConvertSoftSoundFromFloat(a16, a16), -1);
    EXPECT_EQ(CopyFloatSoftSound(f4, f5), -1);
    Samples<float>(f4)[3] = 0.25f;
    int copy = CreateSoftSoundLike(f4, 4);
    ASSERT_EQ(CopyFloatSoftSound(f4, copy), 0);
    EXPECT_EQ(Samples<float>(copy)[3], 0.25f);
}

TEST_F(SoftSoundTest, APlayerIsNoModelAndHasNoSamples) {
    // A player is made in two steps: a bare soft sound handle, then its data with the player
    // argument set to 1. It queues data for playing and has no sample storage that could be
    // counted or copied.
    int p = CreateHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(p, 1, 2, 16, 44100, 0, 0), 0);
    EXPECT_EQ(CreateSoftSoundLike(p, 10), -1);
    EXPECT_EQ(GetSoftSoundSampleCount(p), -1);
    EXPECT_EQ(GetSoftSoundFormat(p, nullptr, nullptr, nullptr, nullptr), -1);
    SoftSoundHandle* s = GetSoftSoundRecord(p);
    // One second of sound: 44100 frames of 4 bytes.
    EXPECT_EQ(s->bufferBytes, 176400);
    EXPECT_EQ(s->guardBytes, 5512);   // 176400 / 32 = 5512.5, rounded to whole frames
    EXPECT_EQ(s->leadBytes, 35144);   // 176400 x 51 / 256 = 35142.2, up to 4 bytes
}

TEST_F(SoftSoundTest, APlayerPlaysItsQueueThenSilenceAndDeleteAllEndsIt) {
    int p = CreateHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(p, 1, 2, 16, 44100, 0, 0), 0);
    std::vector<int16_t> pcm(2000);
    // The values run from -9000 to 16987 and none is 0, so a lost, shifted or silenced sample
    // shows up in the comparison.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 13 - 9000);
    ASSERT_EQ(AddSoftSoundPlayerData(p, pcm.data(), 3), -1);   // not whole frames
    ASSERT_EQ(AddSoftSoundPlayerData(p, pcm.data(), int(pcm.size() * 2)), 0);
    ASSERT_EQ(StartSoftSoundPlayer(p), 0);
    // 1200 frames are 200 more than the 1000 queued; the rest has to be silence, not old buffer
    // contents.
    std::vector<int16_t> out = Render(1200);
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(out[i], pcm[i]) << i;
    for (size_t i = pcm.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(UpdateSoftSoundPlayers(), 0);
    // The end of the queued data in bytes: 2000 samples of 2 bytes.
    EXPECT_EQ(GetSoftSoundRecord(p)->endMarker, 4000);

    // A soft sound that is no player, made to show that deleting all players leaves it alone and
    // that only DeleteAllSoftSounds removes it.
    int storage = CreateSoftSound(1, 16, 44100, 4, 0, -1, 0);
    ASSERT_EQ(DeleteAllSoftSoundPlayers(), 0);
    EXPECT_EQ(GetSoftSoundRecord(p), nullptr);
    EXPECT_NE(GetSoftSoundRecord(storage), nullptr);
    // The player's buffer must be out of the mix as well, not only its handle gone.
    std::vector<int16_t> after = Render(10);
    for (int16_t v : after) EXPECT_EQ(v, 0);
    ASSERT_EQ(DeleteAllSoftSounds(), 0);
    EXPECT_EQ(GetSoftSoundRecord(storage), nullptr);
}

TEST_F(SoftSoundTest, LoadingAWaveImageKeepsItsSamples) {
    const int16_t pcm[4] = {100, -200, 300, -400};
    SoundWaveFormat f = sound_test::Pcm(1, 11025, 16);
    void* image = nullptr;
    int size = 0;
    ASSERT_EQ(BuildWavImage(f, pcm, sizeof pcm, &image, &size), 0);
    SoundLoadParams params = g_SoundSystem.createSettings;
    int h = LoadSoftSound(&params, nullptr, image, size, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 4);
    EXPECT_EQ(std::memcmp(Samples<int16_t>(h), pcm, sizeof pcm), 0);
    // The signature is right but no wave data follows, so loading has to fail instead of returning
    // an empty sound.
    EXPECT_EQ(LoadSoftSound(&params, nullptr, "RIFFjunk", 8, 0), -1);
    // The image belongs to the caller, who frees it after the last use.
    TrackedFree(image);
}

} // namespace
