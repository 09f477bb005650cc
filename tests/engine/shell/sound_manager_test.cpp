#include "sound_fixture.h"
#include "writers/sound_writer.h"
#include <windows.h>

namespace sound_test {
namespace {

// Rows 0 and 1: two BGMs at 100 %; the handles come out as 100, 101...
class SoundManagerTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("a.wav", "RIFFa");
        WriteFile("b.wav", "RIFFb");
        WriteFile("c.wav", "RIFFc");
        SetRows(kSoundBgm, {{"a.wav"}, {"b.wav"}, {"c.wav", 80, 150, 2500}});
        SetRows(kSoundBgs, {{"a.wav"}, {"b.wav", 50}});
        SetRows(kSoundSe, {{"a.wav"}, {"b.wav", 40, 200}, {""}});
    }
    void Update(int times = 1) {
        for (int i = 0; i < times; ++i) g_SoundManager.Update();
    }
};

TEST_F(SoundManagerTest, BgmCrossFadeSendsTheVolumesOfBothSounds) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ignoreLoop 0", "type 2", "create 100", "loopStartMs 100 0",
                                                "frequency 100 -1", "volume 100 0", "play 100 3 1"}));
    Update(3);
    Take();
    g_SoundManager.Play(kSoundBgm, 1, 30, 0, -1);
    EXPECT_EQ(g_SystemState.bgmNumber, 1);
    EXPECT_EQ(g_SystemState.currentBgmFile, "b.wav");
    Take();
    // The counter runs 31, 30, ..., 0: 32 updates.
    Update(32);
    std::vector<int> out = Volumes(100), in = Volumes(101);
    ASSERT_EQ(out.size(), 32u);
    ASSERT_EQ(in.size(), 32u);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 5), (std::vector<int>{250, 240, 232, 225, 217}));
    EXPECT_EQ(out.back(), 0);
    // truncate(truncate((31 - c) / 31 x 100) x 2.5): c = 31, 30, 29 give 0, 7, 15.
    EXPECT_EQ(std::vector<int>(in.begin(), in.begin() + 3), (std::vector<int>{0, 7, 15}));
    EXPECT_EQ(in.back(), 250);
    EXPECT_TRUE(Called("stop 100"));
    EXPECT_TRUE(Called("delete 100"));
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgm, 0), 0);
    EXPECT_EQ(g_SoundManager.previousBgm, 0);
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, -1);
    // The outgoing sound went only in the last update.
    EXPECT_EQ(fake_.sounds.count(100), 0u);
}

// Music and ambient sound fade in from silence: the volume 0 reaches the
// sound before it starts, or it sounds at full volume for a moment.
TEST_F(SoundManagerTest, MusicAndAmbientSoundStartSilent) {
    for (int kind : {int(kSoundBgm), int(kSoundBgs)})
        for (int32_t start : {0, 1500}) {
            SCOPED_TRACE(N(kind) + " from " + N(start));
            Take();
            g_SoundManager.Play(kind, 1, 30, start, -1);
            const int32_t h = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
            const std::vector<std::string> calls = Take();
            const auto play = std::find_if(calls.begin(), calls.end(),
                                           [&](const std::string& c) { return c.rfind("play " + N(h) + " ", 0) == 0; });
            const auto silent = std::find(calls.begin(), calls.end(), "volume " + N(h) + " 0");
            ASSERT_NE(play, calls.end());
            EXPECT_LT(silent - calls.begin(), play - calls.begin());
            g_SoundManager.Play(kind, -1, 0, 0, -1);
            Update(2);
        }
}

// Music or ambient sound that gives way while it still fades in (stopped,
// replaced, or turned down by name) fades out from where it has come to,
// never louder than it already sounds.
TEST_F(SoundManagerTest, ASoundStillFadingInGivesWayFromWhereItIs) {
    struct Case {
        int kind;
        int32_t next;   // the row played next; -2: the same file by name at 40 %
    } cases[] = {{kSoundBgm, -1}, {kSoundBgm, 2}, {kSoundBgs, -1}, {kSoundBgm, -2}, {kSoundBgs, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.kind) + " then " + N(c.next));
        const int32_t first = c.next == -2 ? g_SoundManager.PlayFile(c.kind, 30, 0, 100, 100, 0, "b.wav") : 1;
        g_SoundManager.Play(c.kind, first, 30, 0, -1);
        const int32_t h = c.kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
        Update(16);
        const std::vector<int> before = Volumes(h);
        ASSERT_FALSE(before.empty());
        ASSERT_GT(before.back(), 0);
        ASSERT_LT(before.back(), 200);
        Take();
        if (c.next == -2) EXPECT_EQ(g_SoundManager.PlayFile(c.kind, 30, 0, 40, 100, 0, "b.wav"), -10);
        else g_SoundManager.Play(c.kind, c.next, 30, 0, -1);
        Update(40);
        const std::vector<int> after = Volumes(h);
        ASSERT_FALSE(after.empty());
        EXPECT_LE(*std::max_element(after.begin(), after.end()), before.back());
        g_SoundManager.Play(c.kind, -1, 0, 0, -1);
        Update(2);
    }
    // A master volume set in the frame the music stops: it still sounds at
    // its volume before, and fades out from there.
    InstallSoundManagerLinks();
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Update(2);
    const int32_t h = g_SoundManager.currentBgm;
    Take();
    WriteSystemVariable(&g_SystemState, 100, 40);
    g_SoundManager.Play(kSoundBgm, -1, 30, 0, -1);
    Update();
    EXPECT_EQ(Volumes(h), (std::vector<int>{250}));
}

TEST_F(SoundManagerTest, SameBgmKeepsPlayingUnlessAStartPositionIsGiven) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Take();
    g_SoundManager.Play(kSoundBgm, 0, 10, 0, -1);
    EXPECT_TRUE(Take().empty());
    g_SoundManager.Play(kSoundBgm, 0, 10, 1500, -1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"stop 100", "position 100 1500", "play 100 3 0"}));
}

TEST_F(SoundManagerTest, RowSettingsReachTheSound) {
    // Row 2: volume 80, tempo 150 (frequency 22050 x 1.5), loop start 2500 ms.
    g_SystemState.bgmMasterVolume = 50;
    g_SoundManager.Play(kSoundBgm, 2, 0, 700, -1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ignoreLoop 0", "type 2", "create 100", "loopStartMs 100 2500",
                                                "frequency 100 33075", "volume 100 0", "position 100 700",
                                                "play 100 3 0"}));
    EXPECT_EQ(g_SoundManager.bgmVolume, 40);   // 80 x 50 / 100
    EXPECT_EQ(g_EngineState.bgmVolumePercent, 80);
    EXPECT_EQ(g_SystemState.bgmVolume, 80);
    EXPECT_EQ(g_SystemState.bgmValue2, 150);
    EXPECT_EQ(g_SystemState.bgmValue3, 2500);
    Update(2);
    EXPECT_EQ(Volumes(100), (std::vector<int>{0, 100}));   // 40 % x 2.5
}

TEST_F(SoundManagerTest, StopWithoutFadeDropsAGameRowAtOnce) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Update(2);
    Take();
    g_SoundManager.Play(kSoundBgm, 65535, 0, 0, -1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"delete 100"}));
    EXPECT_EQ(g_SystemState.bgmNumber, -1);
    EXPECT_EQ(g_SystemState.currentBgmFile, "");
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgm, 0), 0);
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, 1);
    Update(2);
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, -1);
    EXPECT_EQ(g_SoundManager.previousBgm, 0);
    // Played again, it is loaded again.
    Take();
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_TRUE(Called("create 101"));
}

// A fade time below 0 (a variable the game set wrongly) counts as none:
// the music comes in at its volume, neither silent nor far above it, and
// stops at once with the handle released.
TEST_F(SoundManagerTest, NegativeFadeTimesCountAsNone) {
    for (int32_t f : {-1, -2, -3, -40}) {
        SCOPED_TRACE(f);
        for (int kind : {int(kSoundBgm), int(kSoundBgs)}) {
            SCOPED_TRACE(kind);
            Take();
            g_SoundManager.Play(kind, 0, f, 0, -1);
            const int32_t h = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
            ASSERT_NE(h, 0);
            Update(3);
            std::vector<int> v = Volumes(h);
            ASSERT_FALSE(v.empty());
            EXPECT_EQ(v.back(), 250);
            EXPECT_LE(*std::max_element(v.begin(), v.end()), 250);
            g_SoundManager.Play(kind, -1, f, 0, -1);
            Update(3);
            EXPECT_TRUE(Called("delete " + N(h)));
            EXPECT_EQ(kind == kSoundBgm ? g_SoundManager.previousBgm : g_SoundManager.previousBgs, 0);
        }
    }
}

// A fade of the largest int (a variable meant as "never") is a very slow
// fade: the music that played stays near its volume and the new one comes
// in from silence. Its counter used to wrap round, ending the fade in the
// first update with the old music silenced, left playing, and never let go.
TEST_F(SoundManagerTest, TheLongestFadeRunsSlowly) {
    for (int kind : {int(kSoundBgm), int(kSoundBgs)}) {
        SCOPED_TRACE(kind);
        g_SoundManager.Play(kind, 0, 0, 0, -1);
        const int32_t old = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
        Update(3);
        Take();
        g_SoundManager.Play(kind, 1, INT32_MAX, 0, -1);
        const int32_t h = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
        Update(3);
        EXPECT_EQ(Volumes(old), (std::vector<int>{250, 247, 247}));   // 100 %, then 99 % truncated
        EXPECT_EQ(Volumes(h), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_GT(kind == kSoundBgm ? g_SoundManager.bgmFadeCounter : g_SoundManager.bgsFadeCounter, 1000000);
        g_SoundManager.Play(kind, -1, 0, 0, -1);
        Update(3);
    }
}

TEST_F(SoundManagerTest, TheSoundSettingGatesEachKind) {
    g_GameIni.SEandBGM = 1;
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, 1, 0, 0, -1);
    EXPECT_EQ(g_SystemState.bgmNumber, 1);
    EXPECT_EQ(g_SystemState.bgsNumber, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{}));
    g_GameIni.SEandBGM = 0;
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    Update();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(g_SoundManager.seHandles.empty());
}

TEST_F(SoundManagerTest, VolumeScaleFollowsTheDataVersion) {
    struct Case {
        int version, volume;
    } cases[] = {{210, 100}, {211, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SetDataVersion(c.version);
        g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
        Update(2);
        EXPECT_EQ(Volumes(g_SoundManager.currentBgm).back(), c.volume);
        g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
        Update(2);
        Take();
    }
}

TEST_F(SoundManagerTest, BgsKeepsOnePercentWhenItsMasterVolumeIsZero) {
    g_SystemState.bgsMasterVolume = 0;
    g_SoundManager.Play(kSoundBgs, 1, 0, 0, -1);
    EXPECT_EQ(g_SoundManager.bgsVolume, 1);
    EXPECT_EQ(g_SystemState.bgsVolume, 50);
    Update(2);
    EXPECT_EQ(Volumes(100), (std::vector<int>{0, 0, 2}));   // silence at the start, then the fade
    // The same BGS again does nothing; another one fades the first out.
    Take();
    g_SoundManager.Play(kSoundBgs, 1, 0, 0, -1);
    EXPECT_TRUE(Take().empty());
    g_SoundManager.Play(kSoundBgs, 0, 4, 0, -1);
    Update(6);
    EXPECT_TRUE(Called("delete 100"));
    EXPECT_EQ(g_SoundManager.previousBgs, 0);
}

// Master volumes from variables in the millions: the sound gets louder
// with them, up to the largest volume, never wrapped round to a quiet one
// or to silence.
TEST_F(SoundManagerTest, HugeMasterVolumesStayLoud) {
    struct Case {
        int kind, row, master, volume;
    } cases[] = {
        {kSoundSe, 1, 60000000, 60000000},      // 40 % of it, x 2.5
        {kSoundSe, 0, 1000000000, INT32_MAX},   // 2.5 x 10^9
        {kSoundBgm, 2, 60000000, 120000000},    // 80 % of it, x 2.5
        {kSoundBgm, 0, 1000000000, INT32_MAX},
        {kSoundBgs, 1, 100000000, 125000000},   // 50 % of it, x 2.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        g_SystemState.seMasterVolume = g_SystemState.bgmMasterVolume = g_SystemState.bgsMasterVolume = c.master;
        Take();
        g_SoundManager.Play(c.kind, c.row, 0, 0, 0);
        Update(2);
        const int32_t h = c.kind == kSoundSe ? g_SoundManager.Slot(kSoundSe, c.row)
                          : c.kind == kSoundBgm ? g_SoundManager.currentBgm
                                                : g_SoundManager.currentBgs;
        ASSERT_FALSE(Volumes(h).empty());
        EXPECT_EQ(Volumes(h).back(), c.volume);
        if (c.kind != kSoundSe) g_SoundManager.Play(c.kind, -1, 0, 0, -1);
        Update(2);
    }
}

TEST_F(SoundManagerTest, EffectDelaysCountFramesOfTheFrameLength) {
    struct Case {
        int frameInterval, delay, startsInUpdate;
    } cases[] = {{2, 10, 6}, {1, 0, 1}, {1, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        FrameInterval = c.frameInterval;
        g_SoundManager.Play(kSoundSe, 0, c.delay, 0, 0);
        const int h = g_SoundManager.Slot(kSoundSe, 0);
        int started = 0;
        for (int u = 1; u <= 8 && !started; ++u) {
            Take();
            Update();
            if (Called("play " + N(h) + " 1 1")) started = u;
        }
        EXPECT_EQ(started, c.startsInUpdate);
        // Once it ends, the update after takes it out and unloads it.
        fake_.sounds[h].playing = false;
        Update();
        EXPECT_TRUE(g_SoundManager.seHandles.empty());
        EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 0), 0);
    }
}

// An effect that ends takes its entry out of the queue, and the entry just
// before it has its delay stepped once more in that update: a delay of 3
// queued ahead of an effect that ends after the first update has run out
// after the second. One queued behind it moves up and is stepped once.
TEST_F(SoundManagerTest, TheEffectBeforeAFinishedOneStepsItsDelayTwice) {
    struct Case {
        const char* name;
        bool delayedFirst;
        int32_t delayAfterSecondUpdate;
    } cases[] = {{"delayed effect queued first", true, 0}, {"delayed effect queued second", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInterval = 1;
        if (c.delayedFirst) g_SoundManager.Play(kSoundSe, 0, 3, 0, 0);
        g_SoundManager.Play(kSoundSe, 1, 0, 0, 0);
        if (!c.delayedFirst) g_SoundManager.Play(kSoundSe, 0, 3, 0, 0);
        const int delayed = g_SoundManager.Slot(kSoundSe, 0), brief = g_SoundManager.Slot(kSoundSe, 1);
        Update();
        ASSERT_TRUE(fake_.sounds[brief].playing);
        fake_.sounds[brief].playing = false;
        Update();
        EXPECT_EQ(g_SoundManager.seHandles, (std::vector<int32_t>{delayed}));
        EXPECT_EQ(g_SoundManager.seDelays, (std::vector<int32_t>{c.delayAfterSecondUpdate}));
        Take();
        Update();
        EXPECT_EQ(Called("play " + N(delayed) + " 1 1"), c.delayAfterSecondUpdate == 0);
        g_SoundManager.StopSe(-1);
        Update();
    }
}

// However many effects end in one update, a delayed effect queued ahead of
// them still plays: the extra steps count its delay down to 0, never past.
TEST_F(SoundManagerTest, ADelayedEffectAheadOfFinishedOnesStillPlays) {
    SetRows(kSoundSe, {{"a.wav"}, {"b.wav"}, {"c.wav"}});
    struct Case {
        const char* name;
        int32_t delay;
        std::vector<int32_t> briefRows;   // effects that end after the first update
    } cases[] = {{"delay 2, one effect ends", 2, {0}}, {"delay 3, two effects end", 3, {0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInterval = 1;
        g_SoundManager.Play(kSoundSe, 1, c.delay, 0, 0);
        for (int32_t row : c.briefRows) g_SoundManager.Play(kSoundSe, row, 0, 0, 0);
        const int delayed = g_SoundManager.Slot(kSoundSe, 1);
        int started = 0;
        for (int u = 1; u <= 5 && !started; ++u) {
            Take();
            Update();
            if (Called("play " + N(delayed) + " 1 1")) started = u;
            if (u == 1)
                for (int32_t row : c.briefRows) fake_.sounds[g_SoundManager.Slot(kSoundSe, row)].playing = false;
        }
        EXPECT_EQ(started, 3);
        g_SoundManager.StopSe(-1);
        Update();
    }
}

TEST_F(SoundManagerTest, EffectsWithAnIdPlayCopiesThatStopSeNames) {
    g_SystemState.seMasterVolume = 50;
    g_SoundManager.Play(kSoundSe, 1, 0, 0, 1);
    g_SoundManager.Play(kSoundSe, 1, 0, 0, 1);
    // Row 1: volume 40 x 50 / 100 = 20 % (50), tempo 200.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ignoreLoop 1", "type 0", "create 100", "duplicate 100 101",
                                                "volume 101 50", "frequency 101 44100", "ignoreLoop 1", "type 0",
                                                "duplicate 100 102", "volume 102 50", "frequency 102 44100"}));
    Update();
    EXPECT_TRUE(Called("play 101 1 1"));
    EXPECT_TRUE(Called("play 102 1 1"));
    g_SoundManager.StopSe(1);
    EXPECT_TRUE(Called("stop 101") && Called("delete 101"));
    EXPECT_TRUE(Called("stop 102") && Called("delete 102"));
    EXPECT_TRUE(g_SoundManager.seHandles.empty());
    // Copies that end by themselves are deleted too.
    g_SoundManager.Play(kSoundSe, 1, 0, 0, 2);
    Update();
    const int copy = g_SoundManager.seHandles.at(0);
    fake_.sounds[copy].playing = false;
    Take();
    Update();
    EXPECT_TRUE(Called("delete " + N(copy)));
    // A copy that cannot be made plays the loaded sound itself.
    fake_.failDuplicate = true;
    g_SoundManager.Play(kSoundSe, 1, 0, 0, 3);
    EXPECT_EQ(g_SoundManager.seHandles, (std::vector<int32_t>{g_SoundManager.Slot(kSoundSe, 1)}));
    EXPECT_EQ(g_SoundManager.seIds, (std::vector<int32_t>{0}));
}

// An effect asked for again while it still sounds (a parallel event's
// footsteps, a sound on every frame) is one sound: the queue keeps one
// entry for it, not one per request, which the update would walk every
// frame for as long as the game runs. It still unloads once it ends.
TEST_F(SoundManagerTest, AnEffectRepeatedWhileItSoundsKeepsOneEntry) {
    for (int32_t delay : {0, 3}) {
        SCOPED_TRACE(delay);
        int h = 0;
        for (int frame = 0; frame < 200; ++frame) {
            g_SoundManager.Play(kSoundSe, 0, delay, 0, 0);
            h = g_SoundManager.Slot(kSoundSe, 0);
            Update();
        }
        EXPECT_LE(g_SoundManager.seHandles.size(), size_t(delay) + 1);
        Update(delay + 1);
        EXPECT_EQ(g_SoundManager.seHandles, (std::vector<int32_t>{h}));
        ASSERT_TRUE(fake_.sounds[h].playing);
        fake_.sounds[h].playing = false;
        Update();
        EXPECT_TRUE(g_SoundManager.seHandles.empty());
        EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 0), 0);
    }
    // A request still waiting when a save is loaded goes; the sound that
    // plays keeps its entry and unloads when it ends.
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    Update();
    const int h = g_SoundManager.Slot(kSoundSe, 0);
    g_SoundManager.Play(kSoundSe, 0, 5, 0, 0);
    g_SoundManager.DropPendingSe();
    EXPECT_EQ(g_SoundManager.seHandles, (std::vector<int32_t>{h}));
    fake_.sounds[h].playing = false;
    Update();
    EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 0), 0);
}

// An effect or a stop asked for with a delay below 0 (a variable the game
// set wrongly) runs at once, as with no delay, instead of being dropped.
TEST_F(SoundManagerTest, NegativeEffectDelaysCountAsNone) {
    for (int32_t delay : {-1, -2, -7}) {
        SCOPED_TRACE(delay);
        g_SoundManager.Play(kSoundSe, 0, delay, 0, 0);
        const int h = g_SoundManager.Slot(kSoundSe, 0);
        Take();
        Update();
        EXPECT_TRUE(Called("play " + N(h) + " 1 1"));
        ASSERT_TRUE(fake_.sounds[h].playing);
        g_SoundManager.Play(kSoundSe, -1, delay, 0, 0);
        EXPECT_FALSE(fake_.sounds[h].playing);
        EXPECT_TRUE(g_SoundManager.seHandles.empty());
    }
}

TEST_F(SoundManagerTest, DelayedStopRequestsRunInTheQueue) {
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    Update();
    const int h = g_SoundManager.Slot(kSoundSe, 0);
    ASSERT_TRUE(fake_.sounds[h].playing);
    g_SoundManager.Play(kSoundSe, -1, 2, 0, 0);
    Update(2);
    EXPECT_TRUE(fake_.sounds[h].playing);
    Take();
    Update();
    EXPECT_TRUE(Called("stop " + N(h)));
    EXPECT_FALSE(fake_.sounds[h].playing);
}

TEST_F(SoundManagerTest, LoadingFailuresAreReported) {
    SetRows(kSoundBgs, {{"a.wav"}, {"missing.ogg"}, {""}, {"x.mid"}});
    WriteFile("x.mid", "MThd");
    g_SoundManager.Play(kSoundBgs, 1, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, 2, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, 3, 0, 0, -1);
    ASSERT_EQ(world_.reports.size(), 3u);
    EXPECT_EQ(world_.reports[0].message, "音声ファイル読み込みエラー");
    EXPECT_EQ(world_.reports[0].location, "ｼｽﾃﾑDBﾀｲﾌﾟ2-1:" + DataFolderPath + "missing.ogg が見つかりません");
    EXPECT_EQ(world_.reports[1].location,
              "ｼｽﾃﾑDBﾀｲﾌﾟ2-2 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。");
    EXPECT_EQ(world_.reports[2].message, "音声ファイル読み込みエラー  BGSにMIDIが設定されています");
    EXPECT_EQ(world_.reports[2].location, "x.mid");
    EXPECT_EQ(g_SoundManager.currentBgs, 0);
    EXPECT_TRUE(std::none_of(fake_.calls.begin(), fake_.calls.end(),
                             [](const std::string& c) { return c.rfind("create", 0) == 0; }));
    // A name that leaves the game folder is refused before anything is opened.
    SetRows(kSoundSe, {{"../a.wav"}});
    world_.reports.clear();
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 0), 0);
}

// A sound file this 32-bit program cannot hold in one block (here a sparse
// file past the 1 GiB limit) is reported with its path and not loaded; the
// game goes on and plays the next sound.
TEST_F(SoundManagerTest, SoundFilesTooLargeToHoldAreReportedAndSkipped) {
    {
        HANDLE h = CreateFileW((folder_ / L"huge.ogg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = (int64_t(1) << 30) + 1;
        ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(h));
        CloseHandle(h);
    }
    WriteFile("a.wav", "RIFF");
    SetRows(kSoundBgm, {{"huge.ogg"}, {"a.wav"}});
    struct Case {
        const char* name;
        void (*play)();
    } cases[] = {
        {"a database row", [] { g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1); }},
        {"a sound by file name", [] { g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, "huge.ogg"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.reports.clear();
        Take();
        c.play();
        ASSERT_FALSE(world_.reports.empty());
        for (const auto& r : world_.reports) {
            EXPECT_EQ(r.message, "音声ファイル読み込みエラー");
            EXPECT_NE(r.location.find("huge.ogg"), std::string::npos);
        }
        EXPECT_TRUE(std::none_of(fake_.calls.begin(), fake_.calls.end(),
                                 [](const std::string& call) { return call.rfind("create", 0) == 0; }));
    }
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    EXPECT_NE(g_SoundManager.currentBgm, 0);
}

TEST_F(SoundManagerTest, NoDeviceMeansNoSoundAndTheCheckRunsOnce) {
    fake_.hardwareBuffers = 0;   // a software-only device still plays
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_NE(g_SoundManager.currentBgm, 0);
    EXPECT_EQ(fake_.probes, 1);
    ResetSoundDeviceProbe();
    g_SoundManager.Construct();
    fake_.hardwareBuffers = -1;
    Take();
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    g_SoundManager.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(fake_.probes, 2);
}

TEST_F(SoundManagerTest, ReleasingSparesWhatPlays) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.LoadSystemSound(kSoundBgm, 1);
    g_SoundManager.LoadSystemSound(kSoundSe, 0);
    const int bgm = g_SoundManager.Slot(kSoundBgm, 0), idle = g_SoundManager.Slot(kSoundBgm, 1);
    EXPECT_FALSE(g_SoundManager.ReleaseSound(kSoundBgm, 0));   // the current BGM
    EXPECT_FALSE(g_SoundManager.ReleaseSound(kSoundBgm, -1));
    Take();
    g_SoundManager.ReleaseIdleSounds(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"delete " + N(idle), "delete 102"}));
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgm, 0), bgm);
    g_SoundManager.ReleaseIdleSounds(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"delete " + N(bgm), "deleteAll"}));
}

TEST_F(SoundManagerTest, LoadedEffectsAreBounded) {
    std::vector<SoundRow> rows;
    for (int i = 0; i < kMaxLoadedSe + 3; ++i) rows.push_back({"a.wav"});
    SetRows(kSoundSe, rows);
    for (int d = 0; d < kMaxLoadedSe + 3; ++d) g_SoundManager.LoadSystemSound(kSoundSe, d);
    int loaded = 0;
    for (const auto& [d, h] : g_SoundManager.slots[kSoundSe]) loaded += h != 0;
    EXPECT_EQ(loaded, kMaxLoadedSe);
    // The three used longest ago went.
    for (int d = 0; d < 3; ++d) EXPECT_EQ(g_SoundManager.Slot(kSoundSe, d), 0) << d;
    EXPECT_NE(g_SoundManager.Slot(kSoundSe, 3), 0);
}

// With every loaded effect still queued, the bound gives way: the effect
// just asked for is not the one released, and it plays.
TEST_F(SoundManagerTest, AnEffectLoadedBeyondTheBoundStillPlays) {
    std::vector<SoundRow> rows;
    for (int i = 0; i <= kMaxLoadedSe; ++i) rows.push_back({"a.wav"});
    SetRows(kSoundSe, rows);
    for (int d = 0; d <= kMaxLoadedSe; ++d) g_SoundManager.Play(kSoundSe, d, 0, 0, 0);
    const int32_t last = g_SoundManager.Slot(kSoundSe, kMaxLoadedSe);
    ASSERT_NE(last, 0);
    EXPECT_EQ(g_SoundManager.seHandles.size(), size_t(kMaxLoadedSe) + 1);
    Take();
    Update();
    EXPECT_TRUE(Called("play " + N(last) + " 1 1"));
}

TEST_F(SoundManagerTest, LoopTagsOfTheFileSetTheLoop) {
    std::vector<int16_t> pcm(2000, 0);
    std::string ogg;
    {
        kivo_tools::Bytes b = kivo_tools::EncodeOggVorbis(pcm, 1, 22050, {"LOOPSTART=44100", "LOOPLENGTH=88200"});
        ogg.assign(b.begin(), b.end());
    }
    WriteFile("loop.ogg", ogg);
    SetRows(kSoundBgm, {{"loop.ogg"}});
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_TRUE(Called("loopStart 100 44100"));
    EXPECT_TRUE(Called("loopEnd 100 132300"));

    // A comment after a tag whose length of 48 to 57 bytes begins with a
    // digit's byte: the tag's number ends with its own comment.
    {
        const std::string encoder = "ENCODER=" + std::string(45, 'e');   // 53 bytes: "5"
        kivo_tools::Bytes b =
            kivo_tools::EncodeOggVorbis(pcm, 1, 22050, {"LOOPSTART=44100", "LOOPLENGTH=88200", encoder});
        ogg.assign(b.begin(), b.end());
        Game_SoundManager m;
        m.ReadLoopTags(7, reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size());
        EXPECT_EQ(m.loopStart[7], 44100);
        EXPECT_EQ(m.loopEnd[7], 44100 + 88200);
    }

    struct Case {
        const char* name;
        std::string image;
        int64_t start, end;   // 0: no entry
    } cases[] = {
        {"length only", "xxLOOPLENGTH=1000", 0, 1000},
        {"later tags win", "LOOPSTART=5 LOOPSTART=7;LOOPLENGTH=3", 7, 10},
        {"no digits", "LOOPSTART=x", 0, 0},
        {"beyond 1000 bytes", std::string(1000, ' ') + "LOOPSTART=9", 0, 0},
        {"cut at the end", "LOOPSTART=12", 12, 0},
        {"tag cut short", "LOOPSTAR", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_SoundManager m;
        m.ReadLoopTags(7, reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size());
        EXPECT_EQ(m.loopStart.count(7) ? m.loopStart[7] : 0, c.start);
        EXPECT_EQ(m.loopEnd.count(7) ? m.loopEnd[7] : 0, c.end);
    }
}

TEST_F(SoundManagerTest, SystemVariablesChangeThePlayingMusic) {
    InstallSoundManagerLinks();
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Update(2);
    Take();
    // BGM master volume 40: 100 % x 40 / 100 at the next update.
    WriteSystemVariable(&g_SystemState, 100, 40);
    Update();
    EXPECT_EQ(Volumes(100), (std::vector<int>{100}));
    // BGM volume 60 under that master volume: 24 %.
    Take();
    WriteSystemVariable(&g_SystemState, 95, 60);
    Update();
    EXPECT_EQ(Volumes(100), (std::vector<int>{60}));
    EXPECT_EQ(g_SystemState.bgmVolume, 60);
    // Frequency and tempo.
    Take();
    WriteSystemVariable(&g_SystemState, 98, 50);
    EXPECT_EQ(Take(), (std::vector<std::string>{"frequency 100 11025"}));
    EXPECT_EQ(ReadSystemVariable(&g_SystemState, 98), 50);
    WriteSystemVariable(&g_SystemState, 96, 130);
    EXPECT_EQ(ReadSystemVariable(&g_SystemState, 96), 130);
}

// A tempo or frequency percentage of millions (from a variable or a row)
// takes the rate past the int range: it plays as fast as the library goes,
// not at a wrapped rate (22,050 Hz x 19,478,312 % wraps to 500 Hz), and a
// negative one stays a negative rate, not 382 Hz.
TEST_F(SoundManagerTest, HugeTempoGivesTheHighestFrequency) {
    InstallSoundManagerLinks();
    SetRows(kSoundBgm, {{"a.wav", 0, 20000000}});
    SetRows(kSoundBgs, {{"a.wav", 0, 20000000}});
    SetRows(kSoundSe, {{"a.wav", 0, 20000000}});
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, 0, 0, 0, -1);
    g_SoundManager.Play(kSoundSe, 0, 0, 0, -1);
    std::vector<std::string> frequencies;
    for (const std::string& c : Take())
        if (c.rfind("frequency ", 0) == 0) frequencies.push_back(c.substr(c.rfind(' ') + 1));
    EXPECT_EQ(frequencies, (std::vector<std::string>(3, "2147483647")));
    WriteSystemVariable(&g_SystemState, 98, 19478312);
    EXPECT_EQ(Take(), (std::vector<std::string>{"frequency 100 2147483647"}));
    WriteSystemVariable(&g_SystemState, 98, -19478308);
    EXPECT_EQ(Take(), (std::vector<std::string>{"frequency 100 -2147483648"}));
}

TEST(MapMidiVolume, FollowsTheDataVersion) {
    struct Case {
        int version, v, expected;
    } cases[] = {{210, -11, -5}, {210, 0, 0}, {210, 1, 1}, {330, -139, -125}, {330, -110, -110}, {330, -12, -12}};
    BasicGameData saved = g_BasicGameData;
    for (const Case& c : cases) {
        g_BasicGameData.shorts.resize(23);
        g_BasicGameData.shorts[15] = int16_t(c.version);
        EXPECT_EQ(MapMidiVolume(c.v), c.expected) << c.version << " " << c.v;
    }
    g_BasicGameData = saved;
}

} // namespace
} // namespace sound_test
