// Playback control: the volume scales, pan and frequency, the 64-bit time
// conversions, the rotation of a normal sound's play buffers, pausing on
// deactivation, positions, and the loop-point rules.
#include "sound_create_support.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/stream_sound.h"

using namespace DuZiz;
using namespace create_test;

namespace {

using Playback = sound_test::SoundSystemTest;

int NumberedSound(int frames, int buffers = 3) {
    Bytes wave = NumberedWave(frames);
    return CreateSoundFromImageWithBuffers(wave.data(), int(wave.size()), buffers);
}

// A normal sound (type 0) or a stream (type 2) of `wave` played with
// `playType`, rendered for 10 ms and paused with the window; -1 on a
// failure on the way.
int PlayThenPauseWithTheWindow(const Bytes& wave, int type, int playType) {
    SetSoundLoadDataType(type);
    const int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    SetSoundLoadDataType(0);
    if (h == -1 || PlaySoundHandle(h, playType, 1) != 0) return -1;
    sound_test::Render(441);
    return PauseResumeAllSounds(1) == 0 ? h : -1;
}

TEST(TimeConversion, TruncatesWithoutOverflow) {
    const struct {
        int64_t ms;
        int rate;
        int64_t samples;
    } toSamples[] = {{1000, 44100, 44100}, {1, 44100, 44}, {999, 44100, 44055}, {1000000000000000LL, 48000, 48000000000000000LL}};
    for (const auto& c : toSamples) EXPECT_EQ(MsToSamples(c.ms, c.rate), c.samples) << c.ms;
    const struct {
        int64_t samples;
        int rate;
        int64_t ms;
    } toMs[] = {{44100, 44100, 1000}, {44099, 44100, 999}, {100000000000000000LL, 44100, 2267573696145124LL}};
    for (const auto& c : toMs) EXPECT_EQ(SamplesToMs(c.samples, c.rate), c.ms) << c.samples;
}

TEST_F(Playback, VolumeOnTheTwoScales) {
    int h = NumberedSound(4410);
    ASSERT_NE(h, -1);
    const struct {
        int curve, v255, db;
    } cases[] = {{0, 255, 0},     {0, 128, -1496},   {0, 64, -3001}, {0, 1, -10000}, {0, 0, -10000},
                 {0, -5, -10000}, {0, 300, 352},     {1, 128, -299}};
    for (const auto& c : cases) {
        SetSoundVolumeCurveFlag(c.curve);
        ASSERT_EQ(SetSoundVolume255(c.v255, h), 0);
        EXPECT_EQ(GetSoundVolumeDbScale(h), c.db + 10000) << c.v255 << " curve " << c.curve;
        EXPECT_EQ(Record(h)->volumeDb[7], c.db);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Record(h)->buffers[i].volume[0], c.db);
    }
    SetSoundVolumeCurveFlag(0);
    const struct {
        int scale, db, v255;
    } dbCases[] = {{10000, 0, 256}, {0, -10000, 2}, {-5, -10000, 2}, {10500, 500, 322}};
    for (const auto& c : dbCases) {
        ASSERT_EQ(SetSoundVolumeDbScale(c.scale, h), 0);
        EXPECT_EQ(GetSoundVolumeDbScale(h), c.db + 10000) << c.scale;
        EXPECT_EQ(Record(h)->volume255[0], c.v255) << c.scale;
    }
    EXPECT_EQ(SetSoundVolume255(255, 12345), -1);
}

TEST_F(Playback, PanAndFrequency) {
    int h = NumberedSound(4410);
    ASSERT_NE(h, -1);
    const int pans[][2] = {{-20000, -10000}, {20000, 10000}, {300, 300}, {0, 0}};
    for (const auto& p : pans) {
        ASSERT_EQ(SetSoundPan(p[0], h), 0);
        EXPECT_EQ(GetSoundPan(h), p[1]);
        EXPECT_EQ(Record(h)->buffers[2].pan, p[1]);
    }
    ASSERT_EQ(SetSoundFrequency(22050, h), 0);
    EXPECT_EQ(GetSoundFrequency(h), 22050);
    // Every value below 0 gives the data's own rate, on the handle and on
    // each buffer, never the rate of the request before.
    for (int hz : {-1, -11025}) {
        ASSERT_EQ(SetSoundFrequency(22050, h), 0);
        ASSERT_EQ(SetSoundFrequency(hz, h), 0);
        EXPECT_EQ(GetSoundFrequency(h), 44100) << hz;
        EXPECT_EQ(Record(h)->frequency, 0) << hz;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Record(h)->buffers[i].frequency, -1) << hz;
    }
}

TEST_F(Playback, BuffersTakeTurnsAndAFullSetNeedsTheTopFlag) {
    int h = NumberedSound(44100);
    ASSERT_NE(h, -1);
    SoundHandle* s = Record(h);
    auto pos = [s](int i) {
        int p = -1;
        GetSoundBufferPosition(&s->buffers[i], &p, nullptr);
        return p / 4;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        sound_test::Render(441);
    }
    // Started in the order 1, 2, 0.
    EXPECT_EQ(pos(1), 1323);
    EXPECT_EQ(pos(2), 882);
    EXPECT_EQ(pos(0), 441);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);   // all sound: nothing restarts
    EXPECT_EQ(pos(1), 1323);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);   // the next in turn restarts
    EXPECT_EQ(pos(2), 0);
    EXPECT_EQ(GetSoundPositionBytes(h), 0);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    // Without the top flag a play continues from the last buffer's position.
    ASSERT_EQ(SetSoundPositionMs(h, 250), 0);
    EXPECT_EQ(GetSoundPositionMs(h), 250);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    EXPECT_EQ(GetSoundPositionBytes(h), 11025 * 4);
    EXPECT_EQ(GetSoundLengthMs(h), 1000);
    EXPECT_EQ(SetSoundPositionBytes(h, 44101 * 4), -1);
}

TEST_F(Playback, PausedSoundsStillPlayAndResumeWhereTheyStopped) {
    int h = NumberedSound(44100, 1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    sound_test::Render(441);
    ASSERT_EQ(PauseResumeAllSounds(1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    std::vector<int16_t> quiet = sound_test::Render(441);
    EXPECT_EQ(quiet, std::vector<int16_t>(882, 0));
    ASSERT_EQ(PauseResumeAllSounds(0), 0);
    std::vector<int16_t> out = sound_test::Render(441);
    for (int i = 0; i < 441; ++i) ASSERT_EQ(out[2 * i], NumberedLeft(441 + i)) << i;
    // A stop while paused clears the marks.
    ASSERT_EQ(PauseResumeAllSounds(1), 0);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(PauseResumeAllSounds(0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

// The playing list's upkeep runs every 10 ms while the window is away: a
// sound it paused still counts as playing there, or the return of the
// window would find nothing to resume.
TEST_F(Playback, SoundsPausedByDeactivationOutliveTheUpkeepAndResume) {
    Bytes wave = NumberedWave(44100);
    for (int type : {0, 2}) {
        SCOPED_TRACE(type == 0 ? "normal sound" : "stream");
        const int h = PlayThenPauseWithTheWindow(wave, type, 1);
        ASSERT_NE(h, -1);
        ASSERT_EQ(PrunePlayingSoundList(), 0);
        EXPECT_EQ(IsSoundHandlePlaying(h), 1);
        EXPECT_EQ(sound_test::Render(441), std::vector<int16_t>(882, 0));
        ASSERT_EQ(PauseResumeAllSounds(0), 0);
        std::vector<int16_t> out = sound_test::Render(441);
        for (int i = 0; i < 441; ++i) ASSERT_EQ(out[2 * i], NumberedLeft(441 + i)) << i;
        DeleteHandle(h, 0, 0);
    }
}

TEST_F(Playback, LoopPointRules) {
    int h = NumberedSound(4410);
    ASSERT_NE(h, -1);
    EXPECT_EQ(SetSoundLoopRangeSamples(h, 100, 100), -1);
    EXPECT_EQ(SetSoundLoopRangeSamples(h, 100, 50), -1);
    EXPECT_EQ(SetSoundLoopStartSample(h, 4410), -1);
    EXPECT_EQ(Record(h)->kind, kSoundKindNormal);
    ASSERT_EQ(SetSoundLoopRangeSamples(h, 100, 200), 0);
    SoundHandle* s = Record(h);
    ASSERT_EQ(s->kind, kSoundKindStream);
    EXPECT_EQ(s->stream.sources[0].loopStartSample, 100);
    EXPECT_EQ(s->stream.sources[0].loopEndSample, 200);
    ASSERT_EQ(SetSoundLoopStartSample(h, -1), 0);
    EXPECT_EQ(s->stream.sources[0].loopCount, 0);
    EXPECT_EQ(s->stream.sources[0].loopStartSample, 0);
    ASSERT_EQ(SetSoundLoopEndSample(h, -1), 0);
    EXPECT_EQ(s->stream.sources[0].loopEndSample, -1);
    ASSERT_EQ(SetSoundLoopStartMs(h, 50), 0);
    EXPECT_EQ(s->stream.sources[0].loopStartSample, 2205);
}

// A loop point below the first sample, such as a negative loop start in
// milliseconds from the game's database, is refused at every rate and
// leaves the loop as it was; -1 alone clears.
TEST_F(Playback, LoopPointsBeforeTheFirstSampleAreRefused) {
    for (int rate : {22050, 44100, 48000}) {
        SCOPED_TRACE(rate);
        Bytes wave = PcmWave(2, rate, 16, Bytes(size_t(rate) * 4, 0), 1000, 3000);
        SetSoundLoadDataType(2);
        int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
        SetSoundLoadDataType(0);
        ASSERT_NE(h, -1);
        for (int64_t ms : {-2, -100, -5000}) {
            EXPECT_EQ(SetSoundLoopStartMs(h, ms), -1) << ms;
        }
        EXPECT_EQ(SetSoundLoopStartSample(h, -2), -1);
        EXPECT_EQ(SetSoundLoopEndSample(h, -5), -1);
        EXPECT_EQ(SetSoundLoopRangeSamples(h, -100, 50), -1);
        const StreamSource& src = Record(h)->stream.sources[0];
        EXPECT_EQ(src.loopStartSample, 1000);
        EXPECT_EQ(src.loopEndSample, 3000);
        EXPECT_EQ(src.loopCount, 255);
        DeleteHandle(h, 0, 0);
    }
}

// A sound stopped while the window is away (music changed by the frame
// that saw the window go) stays stopped when the window comes back.
TEST_F(Playback, ASoundStoppedWhilePausedStaysStoppedOnResume) {
    Bytes wave = NumberedWave(44100);
    for (int type : {0, 2}) {
        SCOPED_TRACE(type == 0 ? "normal sound" : "stream");
        const int h = PlayThenPauseWithTheWindow(wave, type, 3);
        ASSERT_NE(h, -1);
        ASSERT_EQ(StopSoundHandle(h), 0);
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        ASSERT_EQ(PauseResumeAllSounds(0), 0);
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        EXPECT_EQ(sound_test::Render(441), std::vector<int16_t>(882, 0));
        DeleteHandle(h, 0, 0);
    }
}

} // namespace
