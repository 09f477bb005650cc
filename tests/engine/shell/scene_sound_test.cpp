// The scene's sound step after a replaced state: a BGM or BGS played by file
// name comes back under the first spare row of its type, a row sound plays
// again as it is.
#include "engine/map/game_map_state.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

class SceneSoundTest : public SoundTest {};

TEST_F(SceneSoundTest, FileSoundsComeBackUnderTheFirstSpareRow) {
    struct Case {
        const char* what;
        int32_t stored;       // the BGM number the loaded state holds
        const char* file;     // its file name
        int32_t wantNumber;   // the number played again
        int32_t wantSpares;   // file-name rows in use afterwards
    };
    // Row 0 is the game's; the spare rows begin at 1.
    const Case cases[] = {
        {"row sound", 0, "town.ogg", 0, 0},
        {"file sound (-3)", -3, "field.ogg", 1, 1},
        {"file sound in a spare row", 5, "field.ogg", 1, 1},
        {"file sound without a name", -3, "", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRows(kSoundBgm, {{"town.ogg", 80, 100, 0}});
        SetRows(kSoundBgs, {{"rain.ogg", 60, 100, 0}});
        fake_.sounds[777] = FakeSound{};
        SoundFileCache(0)[DataFolder + "field.ogg"] = 777;
        Game_SystemState& sys = g_SystemState;
        sys.bgmNumber = c.stored;
        sys.currentBgmFile = c.file;
        sys.bgmVolume = 70, sys.bgmValue2 = 90, sys.bgmValue3 = 5;
        sys.bgsNumber = -1;
        DefaultSceneModules().replaySoundsAfterReload();
        EXPECT_EQ(sys.bgmNumber, c.wantNumber);
        EXPECT_EQ(g_EngineState.fileSoundCounts[kSoundBgm], c.wantSpares);
        EXPECT_EQ(sys.bgsNumber, -1);
        if (c.wantNumber == 1) {
            const Game_DataBase& db = g_SystemDataBase;
            EXPECT_EQ(db.GetDatabaseString(1, 1, 0), "field.ogg");
            EXPECT_EQ(db.GetDatabaseInt(1, 1, 1), 70);
            EXPECT_EQ(db.GetDatabaseInt(1, 1, 2), 90);
            EXPECT_EQ(db.GetDatabaseInt(1, 1, 3), 5);
            EXPECT_EQ(g_SoundManager.currentBgm, 777);   // the handle the file-name cache kept
        }
        ClearSoundFileCaches();
        g_SoundManager.Construct();
    }
}

// A save loaded after a return to the title (or in a new session) finds the
// file-name cache empty: the music it was saved with is loaded again from
// its file and plays, a MIDI file through the player's list.
TEST_F(SceneSoundTest, FileSoundsAreLoadedAgainWhenTheCacheNoLongerHoldsThem) {
    struct Case {
        const char* file;
        int kind;
        bool midi;
    };
    const Case cases[] = {
        {"field.ogg", kSoundBgm, false},
        {"theme.mid", kSoundBgm, true},
        {"wind.ogg", kSoundBgs, false},
    };
    WriteFile("field.ogg", "RIFFfield");
    WriteFile("wind.ogg", "RIFFwind");
    WriteFile("theme.mid", "MThd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetRows(kSoundBgm, {{"town.ogg"}});
        SetRows(kSoundBgs, {{"rain.ogg"}});
        Game_SystemState& sys = g_SystemState;
        sys.bgmNumber = sys.bgsNumber = -1;
        sys.currentBgmFile.clear();
        sys.currentBgsFile.clear();
        (c.kind == kSoundBgm ? sys.bgmNumber : sys.bgsNumber) = -3;
        (c.kind == kSoundBgm ? sys.currentBgmFile : sys.currentBgsFile) = c.file;
        sys.bgmVolume = sys.bgsVolume = 100;
        Take();
        DefaultSceneModules().replaySoundsAfterReload();
        EXPECT_EQ(c.kind == kSoundBgm ? sys.bgmNumber : sys.bgsNumber, 1);
        EXPECT_EQ(c.kind == kSoundBgm ? sys.currentBgmFile : sys.currentBgsFile, c.file);
        EXPECT_TRUE(world_.reports.empty());
        if (c.midi) {
            EXPECT_EQ(g_SoundManager.bgmMidiFlags.at(1), 1);
            EXPECT_EQ(g_SoundManager.bgmIsMidi, 1);
            EXPECT_EQ(g_SoundManager.currentMidiItem, 2);
        } else {
            const int32_t h = c.kind == kSoundBgm ? g_SoundManager.currentBgm : g_SoundManager.currentBgs;
            EXPECT_NE(h, 0);
            EXPECT_TRUE(Called("play " + N(h) + " 3 1"));
        }
        g_SoundManager.Construct();
    }
}

// A save whose music and ambient sound both played one file by name: each
// comes back with a sound of its own, so neither drives the other's volume.
TEST_F(SceneSoundTest, OneFileAsBothBgmAndBgsComesBackAsTwoSounds) {
    WriteFile("field.ogg", "RIFFfield");
    SetRows(kSoundBgm, {{"town.ogg"}});
    SetRows(kSoundBgs, {{"rain.ogg"}});
    Game_SystemState& sys = g_SystemState;
    sys.bgmNumber = sys.bgsNumber = -3;
    sys.currentBgmFile = sys.currentBgsFile = "field.ogg";
    sys.bgmVolume = sys.bgsVolume = 100;
    DefaultSceneModules().replaySoundsAfterReload();
    const int32_t bgm = g_SoundManager.currentBgm, bgs = g_SoundManager.currentBgs;
    EXPECT_NE(bgm, 0);
    EXPECT_NE(bgs, 0);
    EXPECT_NE(bgm, bgs);
}

// A save loaded in test play after the author gave the BGM list two more
// rows: the music the save played by file name comes back under the first
// spare row of the database as read again, and the author's new rows keep
// their own files instead of the sound last played by name there.
TEST_F(SceneSoundTest, FileSoundsComeBackBehindRowsAddedSinceTheTitle) {
    SetRows(kSoundBgm, {{"town.ogg"}});
    SetRows(kSoundBgs, {{"rain.ogg"}});
    WriteFile("field.ogg", "RIFFfield");
    WriteFile("new.ogg", "RIFFnew");
    ASSERT_EQ(g_SoundManager.PlayFile(kSoundBgm, 0, 0, 100, 100, 0, "field.ogg"), 1);
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    const int32_t field = g_SoundManager.currentBgm;
    ASSERT_NE(field, 0);
    // The load: the music stops, the databases are read again (rows 1 and 2
    // are the author's now), the save's state comes in.
    g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, -1, 0, 0, -1);
    Game_DataBase& db = g_SystemDataBase;
    db.ResizeType(1, 1);
    db.ResizeType(1, 3 + 10);
    db.SetDatabaseString(1, 1, 0, "new.ogg");
    db.SetDatabaseString(1, 2, 0, "new.ogg");
    Game_SystemState& sys = g_SystemState;
    sys.bgmNumber = -3;
    sys.currentBgmFile = "field.ogg";
    sys.bgmVolume = 100, sys.bgmValue2 = 100, sys.bgmValue3 = 0;
    sys.bgsNumber = -1;
    DefaultSceneModules().replaySoundsAfterReload();
    EXPECT_EQ(sys.bgmNumber, 3);
    EXPECT_EQ(db.GetDatabaseString(1, 3, 0), "field.ogg");
    EXPECT_EQ(db.GetDatabaseString(1, 1, 0), "new.ogg");
    EXPECT_EQ(g_SoundManager.currentBgm, field);   // the same sound goes on
    EXPECT_EQ(g_SoundManager.Slot(kSoundBgm, 1), 0);
    g_SoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(g_SystemState.currentBgmFile, "new.ogg");
    EXPECT_NE(g_SoundManager.currentBgm, field);
    EXPECT_EQ(fake_.createdImages.back(), "RIFFnew");
}

// A transfer plays the new map's music at its own volume under the master
// volumes, and records that own volume; a transfer that keeps the music, or
// plays the same row again, changes neither.
TEST_F(SceneSoundTest, TheMapsMusicKeepsItsVolumeUnderTheMasterVolumes) {
    SetRows(kSoundBgm, {{"town.ogg", 80, 100, 0}});
    SetRows(kSoundBgs, {{"rain.ogg", 60, 100, 0}});
    WriteFile("town.ogg", "RIFFtown");
    WriteFile("rain.ogg", "RIFFrain");
    // Maps 0 and 1: the BGM and BGS rows of each (-2 keeps what plays).
    Game_DataBase& db = g_SystemDataBase;
    db.types[0].fieldCodes = {2000, 1000, 1001};
    for (auto* list : {&db.definitions[0].fieldNames, &db.definitions[0].fieldTexts}) list->resize(3);
    db.definitions[0].fieldTextLists.resize(3);
    db.definitions[0].fieldNumberLists.resize(3);
    db.definitions[0].fieldDefaults.resize(3);
    db.ResizeType(0, 2);
    db.SetDatabaseInt(0, 0, 1, 0), db.SetDatabaseInt(0, 0, 2, 0);
    db.SetDatabaseInt(0, 1, 1, -2), db.SetDatabaseInt(0, 1, 2, -2);
    Game_SystemState& sys = g_SystemState;
    sys.bgmMasterVolume = 50, sys.bgsMasterVolume = 40;
    for (int map : {0, 1, 0, 1}) {
        SCOPED_TRACE(map);
        g_MapState.mapId = map;
        DefaultSceneModules().playMapBgmAndBgs();
        EXPECT_EQ(sys.bgmNumber, 0);
        EXPECT_EQ(sys.bgmVolume, 80);
        EXPECT_EQ(g_SoundManager.bgmVolume, 40);
        EXPECT_EQ(sys.bgsVolume, 60);
        EXPECT_EQ(g_SoundManager.bgsVolume, 24);
    }
    g_MapState.mapId = -1;
}

} // namespace
} // namespace sound_test
