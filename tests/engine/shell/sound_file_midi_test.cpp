#include "engine/shell/message_box.h"
#include "engine/state/system_variables.h"
#include "sound_fixture.h"
#include <windows.h>

namespace sound_test {
namespace {

class SoundFileTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("m.wav", "RIFFm");
        WriteFile("n.wav", "RIFFn");
        SetRows(kSoundBgm, {{"m.wav"}});
        SetRows(kSoundBgs, {{"m.wav"}});
        SetRows(kSoundSe, {{"m.wav"}});
    }
    int32_t PlayFile(int kind, const std::string& text, int32_t frames = 0, int32_t start = 0) {
        return g_SoundManager.PlayFile(kind, frames, 0, 100, 100, start, text);
    }
    std::string RowName(int kind, int32_t d) { return g_SystemDataBase.GetDatabaseString(kind + 1, d, 0); }
    int32_t RowInt(int kind, int32_t d, int field) { return g_SystemDataBase.GetDatabaseInt(kind + 1, d, field); }
};

TEST_F(SoundFileTest, FileSoundsTakeTheRingRowsInTurn) {
    // The first spare SE row is 1 (one game row).
    EXPECT_EQ(PlayFile(kSoundSe, "m.wav\r\n80\r\n120"), 1);
    EXPECT_EQ(RowName(kSoundSe, 1), "m.wav");
    EXPECT_EQ(RowInt(kSoundSe, 1, 1), 80);
    EXPECT_EQ(RowInt(kSoundSe, 1, 2), 120);
    EXPECT_EQ(g_EngineState.soundFileWord, 80);
    EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 1), 100);
    EXPECT_EQ(SoundFileCache(1).at(DataFolder + "m.wav"), 100);
    EXPECT_EQ(PlayFile(kSoundSe, "n.wav"), 2);
    EXPECT_EQ(RowName(kSoundSe, 1), "");
    EXPECT_EQ(RowInt(kSoundSe, 2, 1), 100);
    // The same file again shares the loaded sound.
    EXPECT_EQ(PlayFile(kSoundSe, "m.wav"), 3);
    EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 3), 100);
    EXPECT_EQ(fake_.createdImages.size(), 2u);
    // The ring wraps after ten rows.
    for (int i = 0; i < 7; ++i) PlayFile(kSoundSe, "n.wav");
    EXPECT_EQ(PlayFile(kSoundSe, "n.wav"), 1);
}

TEST_F(SoundFileTest, TextsThatNameNoFile) {
    struct Case {
        const char* text;
        int32_t result;
    } cases[] = {{"", -1}, {"\nm.wav", -1}, {"x\n80", -1}, {"\r\r", -1}, {"ab\n80", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_EngineState.fileSoundCounts[kSoundBgs] = 0;
        EXPECT_EQ(PlayFile(kSoundBgs, c.text), c.result);
    }
    // "ab" is registered even though it cannot be found.
    EXPECT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports.at(0).location, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolder + "ab」が見つかりません\n");
}

TEST_F(SoundFileTest, ABgmRowWithoutItsFileStopsTheMusicQuietly) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    const int32_t r = PlayFile(kSoundBgm, "gone.ogg");
    ASSERT_EQ(r, 1);
    world_.reports.clear();
    g_SoundManager.Play(kSoundBgm, r, 0, 0, -1);
    EXPECT_TRUE(world_.reports.empty());
    EXPECT_EQ(g_SystemState.bgmNumber, -1);
    EXPECT_EQ(g_SoundManager.currentBgm, 0);
    EXPECT_EQ(g_SystemState.currentBgmFile, "");
}

// The music that played before, long since faded in, goes too: it fades
// out over the fade time as a stop would, where it used to play on under
// no BGM number, out of reach of the stop command.
TEST_F(SoundFileTest, ABgmRowWithoutItsFileStopsTheMusicThatPlayedBefore) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    const int32_t old = g_SoundManager.currentBgm;
    for (int i = 0; i < 3; ++i) g_SoundManager.Update();
    ASSERT_EQ(g_SoundManager.bgmFadeCounter, -1);
    g_SoundManager.Play(kSoundBgm, PlayFile(kSoundBgm, "gone.ogg"), 2, 0, -1);
    Take();
    for (int i = 0; i < 4; ++i) g_SoundManager.Update();
    EXPECT_EQ(Volumes(old), (std::vector<int>{250, 165, 82, 0}));
    EXPECT_TRUE(Called("stop " + N(old)));
    EXPECT_EQ(fake_.sounds.count(old), 0u);   // released once faded out
}

TEST_F(SoundFileTest, TheSameBgmByNameFadesToItsNewVolume) {
    const int32_t r = PlayFile(kSoundBgm, "m.wav\n100\n100\n0", 0);
    g_SoundManager.Play(kSoundBgm, r, 0, 0, -1);
    g_SoundManager.Update();
    g_SoundManager.Update();
    Take();
    EXPECT_EQ(PlayFile(kSoundBgm, "m.wav\n50\n200", 20), -10);
    EXPECT_EQ(Take(), (std::vector<std::string>{"frequency 100 44100"}));
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, 21);
    EXPECT_EQ(g_SystemState.bgmVolume, 50);
    EXPECT_EQ(g_SystemState.bgmValue2, 200);
    for (int i = 0; i < 22; ++i) g_SoundManager.Update();
    std::vector<int> v = Volumes(100);
    ASSERT_EQ(v.size(), 22u);
    // c = 21: 0 + 100 -> 250; c = 10: trunc(11 / 21 x 50) + 10 x 100 / 21 = 26 + 47 -> 182; c = 0: 125.
    EXPECT_EQ(v[0], 250);
    EXPECT_EQ(v[11], 182);
    EXPECT_EQ(v[21], 125);
    // The ring did not move: the next file takes the following row.
    EXPECT_EQ(PlayFile(kSoundBgm, "n.wav"), r + 1);
}

// The music or ambient sound that plays, asked for again by name with a
// volume and tempo in the billions (from a variable): it stays loud and
// plays as fast as the library goes, not silenced by a volume wrapped
// below 0 nor slowed by a wrapped rate.
TEST_F(SoundFileTest, TheSameSoundByNameWithHugeSettingsStaysLoudAndFast) {
    for (int kind : {kSoundBgm, kSoundBgs}) {
        SCOPED_TRACE(kind);
        const int32_t r = PlayFile(kind, "m.wav");
        g_SoundManager.Play(kind, r, 0, 0, -1);
        g_SoundManager.Update();
        const int32_t h = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
        Take();
        EXPECT_EQ(PlayFile(kind, "m.wav\n2000000000\n2000000000"), -10);
        EXPECT_EQ(Take(), (std::vector<std::string>{"frequency " + N(h) + " 2147483647"}));
        g_SoundManager.Update();
        g_SoundManager.Update();
        const std::vector<int> v = Volumes(h);
        ASSERT_FALSE(v.empty());
        EXPECT_GE(v.back(), 250);
        g_SoundManager.Construct();
    }
}

// The music or ambient sound turned down by name keeps that volume when
// the player then sets the master volume (an options menu): the new
// master volume applies to it, not to the volume it started with.
TEST_F(SoundFileTest, AVolumeSetByNameHoldsWhenTheMasterVolumeChanges) {
    InstallSoundManagerLinks();
    for (int kind : {kSoundBgm, kSoundBgs}) {
        SCOPED_TRACE(kind);
        const int32_t r = PlayFile(kind, "m.wav");
        g_SoundManager.Play(kind, r, 0, 0, -1);
        EXPECT_EQ(PlayFile(kind, "m.wav\n40"), -10);
        for (int i = 0; i < 3; ++i) g_SoundManager.Update();
        const int32_t h = kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
        Take();
        WriteSystemVariable(&g_SystemState, kind == kSoundBgm ? 100 : 101, 50);
        g_SoundManager.Update();
        EXPECT_EQ(Volumes(h), (std::vector<int>{50}));   // 40 % x 50 / 100 = 20 %
        g_SoundManager.Construct();
    }
}

TEST_F(SoundFileTest, InitializeStopsTheMusicAndResets) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, 0, 0, 0, -1);
    PlayFile(kSoundSe, "n.wav");
    EXPECT_EQ(PlayFile(kSoundBgm, "INITIALIZE"), -10);
    EXPECT_EQ(g_SystemState.bgmNumber, -1);
    EXPECT_EQ(g_SystemState.bgsNumber, -1);
    EXPECT_EQ(g_SoundManager.currentBgm, 0);
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, -1);
    EXPECT_TRUE(SoundFileCache(1).empty());
    EXPECT_TRUE(Called("deleteAll"));
    EXPECT_EQ(g_EngineState.fileSoundCounts[kSoundBgm], 0);
}

// The test-play reload reads the edited system database, takes the spare
// rows from it and resets the manager: the rows the author added are the
// game's own and play from their files; the ten rows that sounds played by
// file name borrow move behind them, and the ring goes on where it was.
TEST_F(SoundFileTest, TheSpareRowsFollowTheReloadedDatabase) {
    EXPECT_EQ(PlayFile(kSoundBgm, "n.wav"), 1);
    // The reload: two more BGM rows, the ten spare rows after them.
    Game_DataBase& db = g_SystemDataBase;
    db.ResizeType(1, 1);
    db.ResizeType(1, 3 + 10);
    db.SetDatabaseString(1, 1, 0, "m.wav");
    db.SetDatabaseString(1, 2, 0, "n.wav");
    g_SoundManager.TakeSpareRows();
    g_SoundManager.Reset();
    EXPECT_EQ(g_EngineState.databaseSoundCounts[kSoundBgm], 3);
    EXPECT_EQ(g_EngineState.databaseSoundCounts[kSoundSe], 1);   // unchanged
    Take();
    g_SoundManager.Play(kSoundBgm, 2, 0, 0, -1);
    EXPECT_EQ(g_SystemState.bgmNumber, 2);
    EXPECT_EQ(g_SystemState.currentBgmFile, "n.wav");
    EXPECT_NE(g_SoundManager.currentBgm, 0);
    EXPECT_TRUE(Called("play " + N(g_SoundManager.currentBgm) + " 3 1"));
    EXPECT_EQ(PlayFile(kSoundBgm, "m.wav"), 3 + 1);
    EXPECT_EQ(RowName(kSoundBgm, 2), "n.wav");
}

// The library hands out the number of a deleted sound again once its check
// counter has gone round (every effect played loads a sound). A sound
// created under such a number takes nothing from the one deleted before: a
// BGM without loop tags loops over its whole length, not between the loop
// points of a song played by name before "INITIALIZE" deleted every sound.
TEST_F(SoundFileTest, ASoundUnderTheNumberOfADeletedOneKeepsNoneOfItsLoop) {
    WriteFile("loop.wav", "RIFF LOOPSTART=4410 LOOPLENGTH=8820");
    for (int kind : {int(kSoundBgm), int(kSoundBgs)}) {
        SCOPED_TRACE(kind);
        const int32_t r = PlayFile(kSoundBgm, "loop.wav");
        const int32_t looped = g_SoundManager.Slot(kSoundBgm, r);
        // The ring moves on: the looped song stays in the file-name cache only.
        for (int i = 0; i < 10; ++i) PlayFile(kSoundBgm, "n.wav");
        ASSERT_NE(g_SoundManager.Slot(kSoundBgm, r), looped);
        EXPECT_EQ(PlayFile(kSoundBgm, "INITIALIZE"), -10);
        fake_.nextHandle = looped;
        Take();
        g_SoundManager.Play(kind, 0, 0, 0, -1);
        ASSERT_EQ(kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs, looped);
        EXPECT_TRUE(Called("loopStartMs " + N(looped) + " 0"));
        EXPECT_FALSE(Called("loopStart " + N(looped) + " 4410"));
        EXPECT_FALSE(Called("loopEnd " + N(looped) + " 13230"));
        g_SoundManager.Play(kind, -1, 0, 0, -1);
    }
}

// A file played by name twice sits in two ring rows with one handle. Once
// that sound is deleted neither row may keep its number: the library hands
// it out again to a later sound, which the stale row would then play.
TEST_F(SoundFileTest, ADeletedFileSoundIsForgottenByEveryRowThatHeldIt) {
    const int32_t first = PlayFile(kSoundBgs, "n.wav");
    const int32_t second = PlayFile(kSoundBgs, "n.wav");
    const int32_t h = g_SoundManager.Slot(kSoundBgs, second);
    ASSERT_EQ(g_SoundManager.Slot(kSoundBgs, first), h);
    g_SoundManager.Play(kSoundBgs, second, 0, 0, -1);
    ASSERT_EQ(g_SoundManager.currentBgs, h);
    g_SoundManager.Play(kSoundBgs, -1, 5, 0, -1);
    for (int i = 0; i < 10; ++i) g_SoundManager.Update();
    ASSERT_EQ(fake_.sounds.count(h), 0u);
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgs, first), 0);
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgs, second), 0);
    // An effect is given the number again; the BGS row does not play it.
    fake_.nextHandle = h;
    ASSERT_TRUE(g_SoundManager.LoadSystemSound(kSoundSe, 0));
    ASSERT_EQ(g_SoundManager.Slot(kSoundSe, 0), h);
    g_SoundManager.Play(kSoundBgs, second, 0, 0, -1);
    EXPECT_NE(g_SoundManager.currentBgs, h);

    // A start position loads the file afresh and deletes the cached sound,
    // which the earlier row still names: releasing the idle sounds clears
    // such a row, as its sound no longer exists.
    const int32_t old = PlayFile(kSoundBgs, "m.wav");
    const int32_t gone = g_SoundManager.Slot(kSoundBgs, old);
    PlayFile(kSoundBgs, "m.wav", 0, 500);
    ASSERT_EQ(fake_.sounds.count(gone), 0u);
    g_SoundManager.ReleaseIdleSounds(false);
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgs, old), 0);
}

// An effect by name asked for again with a start position while it still
// sounds (from its own row, or kept after its row was reused) is loaded
// afresh and the sound that played is deleted. The library may hand that
// number to the next sound, here the music: stopping all effects must not
// stop it.
TEST_F(SoundFileTest, AnEffectReloadedForAStartPositionLeavesNoStaleHandle) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "row");
        g_SoundManager.Construct();
        SetRows(kSoundSe, {{"m.wav"}});
        g_SystemState.bgmNumber = -1;
        g_SoundManager.Play(kSoundSe, PlayFile(kSoundSe, "m.wav"), 0, 0, 0);
        g_SoundManager.Update();
        const int32_t h = SoundFileCache(1).at(DataFolder + "m.wav");
        ASSERT_TRUE(fake_.sounds[h].playing);
        if (kept) {
            for (int i = 0; i < 10; ++i) PlayFile(kSoundSe, "n.wav");
            ASSERT_EQ(g_SoundManager.keptSeHandles, (std::vector<int32_t>{h}));
        }
        PlayFile(kSoundSe, "m.wav", 0, 500);
        ASSERT_EQ(fake_.sounds.count(h), 0u);
        fake_.nextHandle = h;
        g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
        ASSERT_EQ(g_SoundManager.currentBgm, h);
        g_SoundManager.Update();
        Take();
        g_SoundManager.StopSe(-1);
        EXPECT_FALSE(Called("stop " + N(h)));
        EXPECT_TRUE(fake_.sounds[h].playing);
        fake_.nextHandle = 200;
    }
}

TEST_F(SoundFileTest, AnEffectStillPlayingWhenItsRowIsReusedCanBeStopped) {
    const int32_t r = PlayFile(kSoundSe, "m.wav");
    g_SoundManager.Play(kSoundSe, r, 0, 0, 0);
    g_SoundManager.Update();
    for (int i = 0; i < 10; ++i) PlayFile(kSoundSe, "n.wav");
    EXPECT_EQ(g_SoundManager.keptSeHandles, (std::vector<int32_t>{100}));
    Take();
    g_SoundManager.StopSe(0);
    EXPECT_TRUE(Called("stop 100"));
    EXPECT_TRUE(g_SoundManager.keptSeHandles.empty());
}

// Once such an effect has ended it is released like any other: no row
// holds it any more, only the file-name cache, and it used to stay loaded
// (its whole sound in memory) until the next return to the title.
TEST_F(SoundFileTest, AnEffectWhoseRowWasReusedIsReleasedWhenItEnds) {
    const int32_t r = PlayFile(kSoundSe, "m.wav");
    g_SoundManager.Play(kSoundSe, r, 0, 0, 0);
    g_SoundManager.Update();
    for (int i = 0; i < 10; ++i) PlayFile(kSoundSe, "n.wav");
    ASSERT_EQ(g_SoundManager.keptSeHandles, (std::vector<int32_t>{100}));
    fake_.sounds[100].playing = false;
    g_SoundManager.Update();
    EXPECT_EQ(fake_.sounds.count(100), 0u);
    EXPECT_TRUE(g_SoundManager.keptSeHandles.empty());
    EXPECT_EQ(SoundFileCache(1).count(DataFolder + "m.wav"), 0u);
    // The next play by name loads it again.
    g_SoundManager.Play(kSoundSe, PlayFile(kSoundSe, "m.wav"), 0, 0, 0);
    EXPECT_EQ(fake_.createdImages.size(), 3u);
}

// Music and ambient sound swapped by name: each file now plays as the
// other kind while the sound it replaces fades out.
TEST_F(SoundFileTest, BgmAndBgsSwappedByNameBothPlayOn) {
    auto play = [&](int kind, const char* name, int32_t frames) {
        g_SoundManager.Play(kind, PlayFile(kind, name, frames), frames, 0, -1);
    };
    play(kSoundBgm, "m.wav", 0);
    play(kSoundBgs, "n.wav", 0);
    for (int i = 0; i < 3; ++i) g_SoundManager.Update();
    play(kSoundBgm, "n.wav", 10);
    play(kSoundBgs, "m.wav", 10);
    for (int i = 0; i < 20; ++i) g_SoundManager.Update();
    const int32_t bgm = g_SoundManager.currentBgm, bgs = g_SoundManager.currentBgs;
    EXPECT_NE(bgm, 0);
    EXPECT_NE(bgs, 0);
    EXPECT_NE(bgm, bgs);
    for (int32_t h : {bgm, bgs}) {
        ASSERT_EQ(fake_.sounds.count(h), 1u) << h;
        EXPECT_TRUE(fake_.sounds[h].playing) << h;
    }
}

TEST_F(SoundFileTest, ImageFilesAreWarnedAboutAndNamesOutsideAreRefused) {
    WriteFile("pic.png", "RIFF");
    PlayFile(kSoundSe, "pic.png");
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "音声ファイル読み込みエラー　強制終了の可能性があります");
    EXPECT_EQ(fake_.createdImages.size(), 1u);   // loading went on
    world_.reports.clear();
    PlayFile(kSoundSe, "C:/windows/win.ini");
    PlayFile(kSoundSe, "../m.wav");
    EXPECT_EQ(world_.reports.size(), 2u);
    EXPECT_EQ(fake_.createdImages.size(), 1u);
}

// ---- The MIDI path against the stand-in player DLL. ----

std::string StandInFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return test_support::Narrow(folder + L"midi_player\\");
}

using LogFn = const char*(WINAPI*)();
using ClearFn = void(WINAPI*)();

class MidiTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        GetMidiBridge().UnloadDll();
        ProgramFolderPath = StandInFolder();
        ASSERT_EQ(GetMidiBridge().LoadDll(), 0) << ProgramFolderPath;
        HMODULE dll = GetModuleHandleW(kMidiPlayerDllName);
        log_ = reinterpret_cast<LogFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GGS4StandInCallLog")));
        clear_ = reinterpret_cast<ClearFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GGS4StandInClearLog")));
        ASSERT_TRUE(log_ && clear_);
        clear_();
        std::string smf = "MThd" + std::string("\0\0\0\6\0\0\0\1\0\x60", 10);
        WriteFile("song.mid", smf);
        SetRows(kSoundBgm, {{"song.mid", 0, 150, 30}, {"gone.mid"}, {"m.wav"}});
        WriteFile("m.wav", "RIFF");
    }
    void TearDown() override {
        GetMidiBridge().UnloadDll();
        SoundTest::TearDown();
    }
    // The player's calls since the last look, one per line.
    std::vector<std::string> PlayerCalls() {
        std::vector<std::string> lines;
        std::string all = log_();
        clear_();
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(all.substr(at, end - at));
        return lines;
    }
    LogFn log_ = nullptr;
    ClearFn clear_ = nullptr;
};

TEST_F(MidiTest, MidiBgmPlaysFadesAndStopsThroughThePlayer) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    // Row 0: tempo 150, key shift 30 clamped to 24; the list holds item 1.
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"AddListFromMemory 14 1 1 MThd", "SetMasterVolume -127",
                                                       "SetMasterTempo 1.50", "Play 1 1 0 0 24"}));
    ASSERT_EQ(world_.reports.size(), 1u);   // row 1's file is missing
    EXPECT_EQ(world_.reports[0].message, "MIDI読み込みエラー");
    EXPECT_EQ(world_.reports[0].location, "[初期化]MIDIファイル Type1-1:gone.mid が見つかりません\n");
    EXPECT_EQ(g_SoundManager.bgmMidiFlags.at(1), -1);
    EXPECT_EQ(g_SoundManager.currentBgm, 0);
    EXPECT_EQ(g_EngineState.soundWord, 1);
    EXPECT_EQ(g_SystemState.currentBgmFile, "song.mid");
    // Fade in over one frame: ((0 + 0 - 110) x 1.27) -> -139 -> -125, then (100 - 110) x 1.27 -> -12.
    g_SoundManager.Update();
    g_SoundManager.Update();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"SetMasterVolume -125", "SetMasterVolume -12"}));
    // The same song with a start position restarts it there.
    g_SoundManager.Play(kSoundBgm, 0, 0, 2000, -1);
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"Stop 0", "Play 1 1 2000 0 0"}));
    // Stopping fades it out and stops the player when the fade ends.
    g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    g_SoundManager.Update();
    g_SoundManager.Update();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"SetMasterVolume -12", "SetMasterVolume -125", "Stop 0"}));
    // The missing one plays nothing; the player is told to stop once more,
    // since the music before was MIDI.
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"Stop 0"}));
    EXPECT_EQ(g_SystemState.bgmNumber, 1);
    EXPECT_TRUE(Take().empty());
}

// A MIDI song under a master volume of millions goes to the player's
// loudest volume, not round to its quietest.
TEST_F(MidiTest, AHugeMasterVolumeGivesTheLoudestSong) {
    g_SystemState.bgmMasterVolume = 2000000000;
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    PlayerCalls();
    g_SoundManager.Update();
    g_SoundManager.Update();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"SetMasterVolume -125", "SetMasterVolume 2147483647"}));
    g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    g_SoundManager.Update();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"SetMasterVolume 2147483647"}));
}

TEST_F(MidiTest, AWaveAfterMidiStopsThePlayerFirst) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Update();
    PlayerCalls();
    g_SoundManager.Play(kSoundBgm, 2, 10, 0, -1);
    EXPECT_NE(g_SoundManager.currentBgm, 0);
    // The MIDI song fades out while the wave fades in, then the player stops.
    for (int i = 0; i < 12; ++i) g_SoundManager.Update();
    std::vector<std::string> calls = PlayerCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Stop 0");
    // A file-name MIDI BGM joins the list at its ring row's item.
    const int32_t r = g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, "song.mid");
    EXPECT_EQ(r, 3);
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"AddListFromMemory 14 1 4 MThd"}));
    EXPECT_EQ(g_SoundManager.bgmMidiFlags.at(3), 1);
}

// A MIDI file played by name that cannot be read, or that the player
// refuses, leaves nothing under its ring row's item but what an earlier
// file put there: the row plays no music, and the song that played before
// fades out as at a stop.
TEST_F(MidiTest, AMidiFileByNameThatCannotBeReadStopsTheMusic) {
    WriteFile("empty.mid", "");
    WriteFile("bad.mid", "MTrk" + std::string(20, '\0'));
    for (const char* name : {"gone.mid", "empty.mid", "bad.mid"}) {
        SCOPED_TRACE(name);
        g_EngineState.fileSoundCounts[kSoundBgm] = 0;
        ASSERT_EQ(g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, "song.mid"), 3);
        g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
        g_SoundManager.Update();
        // The ring comes round to the same row, whose item holds song.mid.
        g_EngineState.fileSoundCounts[kSoundBgm] = 0;
        const int32_t r = g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, name);
        ASSERT_EQ(r, 3);
        PlayerCalls();
        g_SoundManager.Play(kSoundBgm, r, 1, 0, -1);
        g_SoundManager.Update();
        g_SoundManager.Update();
        g_SoundManager.Update();
        std::vector<std::string> calls = PlayerCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Play", 0) == 0; }),
                  0);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "Stop 0");
        EXPECT_EQ(g_SystemState.bgmNumber, -1);
        EXPECT_FALSE(g_SoundManager.bgmIsMidi);
        EXPECT_EQ(g_SystemState.currentBgmFile, "");
    }
}

// "INITIALIZE" ends the MIDI song as it ends every other sound; it used to
// play on under no BGM number, beyond the stop command and under the next
// wave BGM.
TEST_F(MidiTest, InitializeStopsTheMidiSong) {
    g_SoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    g_SoundManager.Update();
    PlayerCalls();
    EXPECT_EQ(g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
    g_SoundManager.Update();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"Stop 0"}));
    int32_t status[5] = {};
    ASSERT_EQ(GetMidiBridge().GetPlayerStatus(status), 1);
    EXPECT_EQ(status[0], 0);   // stopped
}

// The test-play reload resets the manager, which ends every sound, and then
// plays the map's BGM and BGS: the rows that were playing start again. They
// used to count as still playing, so the map's music stayed silent.
TEST_F(MidiTest, RowsPlayedAfterAResetStartAgain) {
    SetRows(kSoundBgs, {{"m.wav"}});
    for (int32_t bgm : {0, 2}) {
        SCOPED_TRACE(bgm);
        g_SoundManager.Play(kSoundBgm, bgm, 0, 0, -1);
        g_SoundManager.Play(kSoundBgs, 0, 0, 0, -1);
        g_SoundManager.Update();
        g_SoundManager.Reset();
        Take();
        PlayerCalls();
        g_SoundManager.Play(kSoundBgm, bgm, 5, 0, -1);
        g_SoundManager.Play(kSoundBgs, 0, 5, 0, -1);
        if (bgm == 0) {
            EXPECT_TRUE(g_SoundManager.bgmIsMidi);
            const std::vector<std::string> calls = PlayerCalls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "Play 1 1 0 0 24"), calls.end());
        } else {
            ASSERT_NE(g_SoundManager.currentBgm, 0);
            EXPECT_TRUE(Called("play " + N(g_SoundManager.currentBgm) + " 3 1"));
        }
        ASSERT_NE(g_SoundManager.currentBgs, 0);
        EXPECT_TRUE(Called("play " + N(g_SoundManager.currentBgs) + " 3 1"));
        g_SoundManager.Reset();
    }
}

TEST_F(MidiTest, StartUpLoadsThePlayerOrSaysItIsMissing) {
    GetMidiBridge().UnloadDll();
    BasicGameData saved = g_BasicGameData;
    g_BasicGameData.bytes.assign(30, 0);
    g_BasicGameData.bytes[3] = 1;
    g_BasicGameData.bytes[6] = 1;
    StartMidiPlayer();
    ASSERT_TRUE(GetMidiBridge().Loaded());
    clear_ = reinterpret_cast<ClearFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(kMidiPlayerDllName), "GGS4StandInClearLog")));
    log_ = reinterpret_cast<LogFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(kMidiPlayerDllName), "GGS4StandInCallLog")));
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"OpenDevice -1100 0"}));
    StopMidiPlayer();
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"Stop 0", "ClearList"}));

    // Without the DLL: a box, no MIDI, and every call answers as missing.
    GetMidiBridge().UnloadDll();
    test_support::ScratchFolder empty(L"kivo-nomidi");
    ProgramFolderPath = test_support::Narrow(empty.path());
    static std::vector<std::string> boxes;
    boxes.clear();
    MessageBoxRoutine old = SetMessageBoxRoutine([](const char* text, const char* caption, void*, unsigned type) {
        boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
        return 1;
    });
    StartMidiPlayer();
    SetMessageBoxRoutine(old);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "初期化失敗|実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。|" +
                            std::to_string(MB_OKCANCEL));
    EXPECT_EQ(MidiAvailable, 0);
    MidiBridge& midi = GetMidiBridge();
    uint8_t record[36] = {};
    EXPECT_EQ(midi.OpenDevice(-1), 15);
    EXPECT_EQ(midi.Play(1, 0, 0), 15);
    EXPECT_EQ(midi.AddListFromMemory(record, 36, 1), 15);
    EXPECT_EQ(midi.GetSmfInformation(record, 1), 15);
    EXPECT_EQ(midi.GetPlayerStatus(record), 0);
    midi.Stop();
    midi.Pause();
    midi.Restart();
    midi.SetMasterTempo(1.0);
    midi.SetMasterVolume(0);
    midi.DeleteListItem(1);
    midi.ClearList();
    // A game that asks for no MIDI loads nothing.
    g_BasicGameData.bytes[3] = 0;
    MidiAvailable = 1;
    StartMidiPlayer();
    EXPECT_EQ(MidiAvailable, 1);
    EXPECT_FALSE(midi.Loaded());
    g_BasicGameData = saved;
}

TEST_F(MidiTest, StatusAndInformationRecordsComeFromThePlayer) {
    MidiBridge& midi = GetMidiBridge();
    std::string smf = "MThd" + std::string(2044, '\0');
    ASSERT_EQ(midi.AddListFromMemory(smf.data(), int(smf.size()), 9), 0);
    ASSERT_EQ(midi.Play(9, 1234, 0), 0);
    int32_t status[5] = {}, info[9] = {};
    EXPECT_EQ(midi.GetPlayerStatus(status), 1);
    EXPECT_EQ(status[2], 1234);
    EXPECT_EQ(midi.GetSmfInformation(info, 9), 0);
    EXPECT_EQ(info[1], 2000);   // the stand-in's length: 1000 ms per kilobyte
    EXPECT_EQ(PlayerCalls(), (std::vector<std::string>{"AddListFromMemory 2048 1 9 MThd", "Play 1 9 1234 0 0",
                                                       "GetPlayerStatus 20", "GetSmfInformation 36 9"}));
}

} // namespace
} // namespace sound_test
