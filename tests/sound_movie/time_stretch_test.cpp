// The period-search time stretch.
#include "sound_movie/soft_sound.h"
#include "sound_movie/time_stretch.h"
#include "sound_fixture.h"
#include <cmath>
#include <cstring>

using namespace DuZiz;

namespace {

// Fixture for the tests that create sound handles. The constants test below needs none and stays a
// plain TEST.
class TimeStretchTest : public sound_test::SoundSystemTest {};

constexpr double kPi = 3.14159265358979323846;

// The cast is not checked, so T has to match the sample width the sound was created with, and the
// handle has to be valid because the record is dereferenced at once.
template <class T> T* Samples(int handle) { return static_cast<T*>(GetSoftSoundRecord(handle)->samples); }

// Fills a new sound with a sine that starts at 0. The cast truncates toward zero, so positive and
// negative halves stay mirror images and a stereo right channel is the exact negation of the left.
// The amplitude must fit 16 bits.
int Sine16(int count, int channels, double period, double amplitude) {
    int h = CreateSoftSound(channels, 16, 44100, count, 0, -1, 0);
    for (int i = 0; i < count; ++i) {
        int16_t v = int16_t(amplitude * std::sin(2 * kPi * i / period));
        Samples<int16_t>(h)[i * channels] = v;
        if (channels == 2) Samples<int16_t>(h)[i * 2 + 1] = int16_t(-v);
    }
    return h;
}

// The length is in frames, so count x channels samples are set. Tests pass a sentinel here to find
// frames the stretch did not write.
int Filled16(int count, int channels, int16_t value) {
    int h = CreateSoftSound(channels, 16, 44100, count, 0, -1, 0);
    for (int i = 0; i < count * channels; ++i) Samples<int16_t>(h)[i] = value;
    return h;
}

// Counts sign changes of the first channel, with ch as the stride between its samples. Zero counts
// as non-negative: in a 100-sample tone the changes fall between samples 50 and 51 and between 99
// and 100, so a touch of zero is not counted twice.
int Crossings(const int16_t* x, int from, int to, int ch) {
    int n = 0;
    for (int i = from + 1; i < to; ++i)
        if ((x[(i - 1) * ch] < 0) != (x[i * ch] < 0)) ++n;
    return n;
}

TEST(TimeStretchConstantsTest, TenFiveAndTwentyMilliseconds) {
    TimeStretchConstants c = GetTimeStretchConstants(44100);
    EXPECT_EQ(c.window, 441);
    EXPECT_EQ(c.shortest, 220);   // 220.5 truncated
    EXPECT_EQ(c.longest, 882);
    // Five milliseconds at 199 Hz is 0.995 of a frame, which truncates to 0.
    EXPECT_EQ(GetTimeStretchConstants(199).shortest, 0);
}

TEST_F(TimeStretchTest, StretchingKeepsThePitchAndWritesEveryFrame) {
    // A 441 Hz tone (100 samples a period) keeps 2 crossings per 100
    // samples whatever the length; every destination frame is written
    // (the sentinel 0x7FFF is never a sample of the tone, amplitude 10000).
    struct Row { int n, m; };
    for (Row row : {Row{44100, 22050}, Row{22050, 44100}, Row{44100, 30000}, Row{20000, 27000}}) {
        SCOPED_TRACE(testing::Message() << row.n << " -> " << row.m);
        int src = Sine16(row.n, 1, 100.0, 10000);
        int dst = Filled16(row.m, 1, 0x7FFF);
        ASSERT_EQ(TimeStretchSoftSound(src, dst), 0);
        const int16_t* out = Samples<int16_t>(dst);
        for (int i = 0; i < row.m; ++i) ASSERT_NE(out[i], 0x7FFF) << i;
        const int from = 0, to = row.m - 2000;   // the tail may end in silence
        // For 22,050 output frames the range is 20,050, so 401 crossings are wanted, give or take
        // about 8.
        const double want = 2.0 * (to - from) / 100.0;
        EXPECT_NEAR(Crossings(out, from, to, 1), want, want * 0.02);
        DeleteHandle(src, 0, 0);
        DeleteHandle(dst, 0, 0);
    }
}

TEST_F(TimeStretchTest, StereoChannelsMoveInStep) {
    int src = Sine16(10000, 2, 137.0, 12000);
    int dst = Filled16(14000, 2, 0x7FFF);
    ASSERT_EQ(TimeStretchSoftSound(src, dst), 0);
    // An unwritten frame would hold 0x7FFF in both channels and fail the negation check too, so no
    // separate sentinel scan is needed.
    const int16_t* out = Samples<int16_t>(dst);
    // The right channel is the left negated in the source; a cross-fade
    // truncates toward zero, so it stays exactly negated.
    for (int i = 0; i < 14000; ++i) ASSERT_EQ(out[i * 2 + 1], int16_t(-out[i * 2])) << i;
}

TEST_F(TimeStretchTest, SilenceStaysSilenceInEveryFormat) {
    struct Row { int bits, isFloat; };
    for (Row row : {Row{8, 0}, Row{16, 0}, Row{32, 1}}) {
        SCOPED_TRACE(row.bits);
        int src = CreateSoftSound(1, row.bits, 44100, 5000, row.isFloat, -1, 0);
        int dst = CreateSoftSound(1, row.bits, 44100, 3100, row.isFloat, -1, 0);
        SoftSoundHandle* s = GetSoftSoundRecord(src);
        // Unsigned 8-bit silence is 128. The other two formats use the buffer as created and so
        // rely on it being zeroed.
        if (row.bits == 8) std::memset(s->samples, 128, 5000);
        std::memset(GetSoftSoundRecord(dst)->samples, 0x55, size_t(3100) * row.bits / 8);
        ASSERT_EQ(TimeStretchSoftSound(src, dst), 0);
        const uint8_t* out = static_cast<const uint8_t*>(GetSoftSoundRecord(dst)->samples);
        // Comparing bytes suits float as well, since 0.0f is four zero bytes; a negative zero
        // would fail.
        for (int i = 0; i < 3100 * row.bits / 8; ++i) ASSERT_EQ(out[i], row.bits == 8 ? 128 : 0) << i;
    }
}

TEST_F(TimeStretchTest, AShortSourceGoesThroughTheTailAlone) {
    // 1,000 frames (at most 2 x 882) into 1,500 and into 600.
    for (int m : {1500, 600}) {
        int src = Sine16(1000, 1, 100.0, 10000);
        int dst = Filled16(m, 1, 0x7FFF);
        ASSERT_EQ(TimeStretchSoftSound(src, dst), 0);
        for (int i = 0; i < m; ++i) ASSERT_NE(Samples<int16_t>(dst)[i], 0x7FFF) << m << " " << i;
        // The first period is the source's own: the cross-fade starts with
        // the first source frame at weight 1.
        EXPECT_EQ(Samples<int16_t>(dst)[0], 0);
        // Sample 25 is the crest of the tone, 10000, so a faded-out start would show here, while
        // sample 0 is 0 at any weight.
        EXPECT_EQ(Samples<int16_t>(dst)[25], Samples<int16_t>(src)[25]);
    }
}

TEST_F(TimeStretchTest, RefusalsAndFormatsLeftAlone) {
    int a = Filled16(100, 1, 5);
    int same = Filled16(100, 1, 7);
    EXPECT_EQ(TimeStretchSoftSound(a, same), -1);
    EXPECT_EQ(Samples<int16_t>(same)[0], 7);
    // This and the 8-bit sound have 50 frames against 100, so equal length cannot be the reason
    // for the refusal.
    int stereo = Filled16(50, 2, 7);
    EXPECT_EQ(TimeStretchSoftSound(a, stereo), -1);
    int eight = CreateSoftSound(1, 8, 44100, 50, 0, -1, 0);
    EXPECT_EQ(TimeStretchSoftSound(a, eight), -1);
    EXPECT_EQ(TimeStretchSoftSound(a, -1), -1);

    int p24 = CreateSoftSound(1, 24, 44100, 100, 0, -1, 0);
    int q24 = CreateSoftSound(1, 24, 44100, 60, 0, -1, 0);
    std::memset(Samples<uint8_t>(q24), 0x33, 180);
    // The 24-bit pair is accepted with 0 although nothing is written, so the result alone does not
    // tell a caller that samples were produced. 60 frames x 3 bytes make the 180 bytes checked at
    // both ends.
    EXPECT_EQ(TimeStretchSoftSound(p24, q24), 0);
    EXPECT_EQ(Samples<uint8_t>(q24)[0], 0x33);
    EXPECT_EQ(Samples<uint8_t>(q24)[179], 0x33);
}

} // namespace
