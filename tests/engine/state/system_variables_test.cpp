// System variables and system strings: stores with their clamps and
// conversions, the entries with side effects, the map scroll, the clock,
// the clipboard gate and the window title.
#include "state_fixture.h"

using namespace state_test;

namespace {

// Drives the system variables and strings through their numbered entries, then checks the value
// read back, the global records and the calls the fixture logged in world_. Variables are reached
// at 9000000 + n through Read and Write, strings at 9900000 + n. The tests write to global state,
// and within a test the cases run on what earlier ones left there, so their order is part of the
// expectation. Tests that change a global the fixture may not own put it back at their end.
class SystemVariablesTest : public StateTest {
protected:
    static int32_t Read(int n) { return GetVariable(9000000 + n); }
    static void Write(int n, int32_t v) { SetVariable(9000000 + n, v); }
};

TEST_F(SystemVariablesTest, StoresClampAndConvert) {
    // A 16-pixel tile and a scale of 2 fix what the -1 defaults come to: 16 / 2 = 8, 16 x 9.5 =
    // 152, 16 x 10 = 160 and 170 / 2 = 85.
    TileSize = 16, ScreenScale = 2;
    // Some values are cut to the width of their field, others are held at a limit. Entry 14 keeps
    // 300 - 256 = 44 and entry 36 keeps 40000 - 65536 = -25536, whereas entry 125 holds 11 at 10
    // and lifts 0 to 1.
    struct Case { int n; int32_t write, read; } cases[] = {
        {0, 123, 123},
        {1, -1, 8},          // -1: T / 2
        {2, -1, 152},        // int(T x 9.5)
        {3, -1, 160},        // T x 10
        {4, -1, 85},         // 170 / P
        {1, 40, 40},
        {5, 70000, 4464},    // int16: 70000 - 65536
        {14, 300, 44},       // uint8
        {15, 0, 1}, {16, -5, 1},
        {22, 7, 3}, {22, -2, 0}, {23, -4, 0},
        {36, 40000, -25536},
        {42, 9, 3},
        {102, -20, 0},
        {122, 5, 1}, {123, -1, 0}, {125, 11, 10}, {125, 0, 1},
        {127, 3, 1}, {129, 20000, 10000}, {131, -200000, -99999},
        {134, 5, 1}, {134, -5, 0}, {139, 2, 1}, {146, 9, 1}, {148, 9000, 5000}, {148, -7, -1},
        {120, 7, 2}, {120, -1, 0},
        {87, 9, 9}, {91, -3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Write(c.n, c.write);
        EXPECT_EQ(Read(c.n), c.read);
    }
    // Out-of-range values are adjusted silently; none of the writes above may raise an error
    // report.
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(SystemVariablesTest, EntriesWithoutAReadGiveMinusOne) {
    // The write of 77 comes first so that a stored value would show up in the read; -1 means the
    // entry gives nothing back, even after a write.
    for (int n : {34, 38, 58, 86, 99, 103, 149, 5000, 99999}) {
        Write(n, 77);
        EXPECT_EQ(Read(n), -1) << n;
    }
    // Entry 113 answers 0, unlike the -1 of the entries above, and a null record also reads as 0
    // instead of being followed.
    EXPECT_EQ(Read(113), 0);
    EXPECT_EQ(ReadSystemVariable(nullptr, 0), 0);
}

// The cases form one sequence. "Other download status" expects the abort count still at 1, and the
// unknown window mode expects the list still to hold only the earlier 2. For entry 125 the raw
// value is compared with the stored level: 11 is held at 10, so writing 11 again still differs and
// empties the cache, while writing 10 does not. Moving or inserting a case can therefore break
// later ones.
TEST_F(SystemVariablesTest, SideEffects) {
    Game_SystemState& g = g_SystemState;
    Game_EngineState& e = g_EngineState;
    struct Case {
        const char* name;
        int n;
        int32_t v;
        std::function<void()> check;
    } cases[] = {
        {"frame skip", 33, 5, [&] { EXPECT_EQ(g.frameSkipMode, 2); EXPECT_EQ(g.speedFactor, 0.25f); }},
        {"abort download", 48, -1, [&] { EXPECT_EQ(world_.aborts, 1); }},
        {"other download status", 48, 0, [&] { EXPECT_EQ(world_.aborts, 1); }},
        {"mouse clip permission", 69, 1, [&] {
             EXPECT_EQ(e.mouseClipAllowed, 1);
             // The rectangle is given by its corners: 740 - 100 = 640 wide and 530 - 50 = 480
             // high.
             EXPECT_EQ(world_.clips.back(), "clip 100,50-740,530");
             EXPECT_EQ(e.infoLineMode, -10);
         }},
        {"mouse clip off", 70, -4, [&] { EXPECT_EQ(e.mouseClip, 0); EXPECT_EQ(world_.clips.back(), "free"); }},
        {"mouse x", 71, 33, [&] { EXPECT_EQ(world_.mouseMoves.back(), (std::pair<int, int>{33, 20})); }},
        {"mouse y", 72, 44, [&] { EXPECT_EQ(world_.mouseMoves.back(), (std::pair<int, int>{10, 44})); }},
        {"hide cursor", 74, 0, [&] { EXPECT_EQ(g.mouseCursorVisible, 0); EXPECT_EQ(world_.cursorCalls.back(), 0); }},
        {"BGM volume", 95, 80, [&] {
             EXPECT_EQ(g.bgmVolume, 80);
             EXPECT_EQ(e.bgmVolumePercent, 80);
             EXPECT_EQ(world_.sound.back(), "jump 0 40");   // 80 x master 50 / 100
         }},
        {"BGS volume", 97, 30, [&] { EXPECT_EQ(world_.sound.back(), "jump 1 30"); }},
        {"BGM tempo", 96, 150, [&] { EXPECT_EQ(world_.tempo, 150); }},
        {"BGM frequency", 98, 120, [&] { EXPECT_EQ(world_.frequency, 120); }},
        {"BGM master", 100, 60, [&] { EXPECT_EQ(world_.sound.back(), "master 0 48"); EXPECT_EQ(g.bgmMasterVolume, 60); }},
        {"BGS master below 0", 101, -10, [&] {
             // The sound gets the value before it is held at 0: volume 30 x -10 / 100 = -3. Only
             // the stored master volume is raised to 0.
             EXPECT_EQ(world_.sound.back(), "master 1 -3");
             EXPECT_EQ(g.bgsMasterVolume, 0);
         }},
        {"seed", 110, 99, [&] { EXPECT_EQ(world_.seed, 99); }},
        {"text render level: cache emptied on a change", 125, 11, [&] { EXPECT_EQ(world_.fontCacheResets, 1); }},
        {"out-of-range again: emptied again", 125, 11, [&] { EXPECT_EQ(world_.fontCacheResets, 2); }},
        {"same level: kept", 125, 10, [&] { EXPECT_EQ(world_.fontCacheResets, 2); }},
        {"full screen", 138, 2, [&] { EXPECT_EQ(world_.windowModes, std::vector<int>{2}); }},
        {"no such window mode", 138, 3, [&] { EXPECT_EQ(world_.windowModes, std::vector<int>{2}); }},
        {"language 5", 141, 5, [&] { EXPECT_EQ(MessageLanguage, 1); EXPECT_EQ(g.messageLanguage, 1); }},
        {"language from the game data", 141, -1, [&] { EXPECT_EQ(MessageLanguage, 0); EXPECT_EQ(g.messageLanguage, -1); }},
        {"clock in UTC", 75, 1, [&] { EXPECT_EQ(e.clockInUtc, 1); }},
        {"fog without its layer", 61, 3, [&] { EXPECT_EQ(g.fogNumber, 3); EXPECT_TRUE(world_.layerChanges.empty()); }},
        {"panorama with its layer", 66, 4, [&] {
             EXPECT_EQ(g.panoramaNumber, 4);
             // The list holds the panorama alone, which also confirms that the fog case before it
             // changed no layer.
             EXPECT_EQ(world_.layerChanges, std::vector<std::string>{"panorama"});
         }},
        {"milliseconds", 30, 250, [&] { EXPECT_EQ(g.playMilliseconds, 250); }},
        {"choice margins from version 230", 26, 33, [&] { EXPECT_EQ(g.choiceMarginX, 33); }},
        {"clock offset", 83, 3600, [&] { EXPECT_EQ(e.clockOffset, 3600); }},
        // A volume and a master volume in the millions: their product passes
        // the int range and stops at its end instead of wrapping round.
        {"BGM volume of millions", 95, 10000000, [&] { EXPECT_EQ(world_.sound.back(), "jump 0 6000000"); }},   // master 60
        {"BGM master of millions", 100, 50000000, [&] { EXPECT_EQ(world_.sound.back(), "master 0 2147483647"); }},
        {"BGM volume under it", 95, 10000000, [&] { EXPECT_EQ(world_.sound.back(), "jump 0 2147483647"); }},
    };
    // Needed by the first BGM volume case, 80 x 50 / 100 = 40. A later case raises the master to
    // 60, and the cases in the millions build on that: 10000000 x 60 / 100 = 6000000.
    g.bgmMasterVolume = 50;
    static int panoramaLayer;
    // Only a non-null pointer is needed to make the panorama layer count as present. The variable
    // is static so that its address outlives the test.
    e.panoramaLayer = &panoramaLayer;
    e.bgmVolumePercent = 80;
    e.bgsVolumePercent = 30;
    // The bytes must exist before byte 20 is set. That byte is the language used when entry 141 is
    // written with -1.
    g_BasicGameData.bytes.resize(35);
    g_BasicGameData.bytes[20] = 0;
    MessageLanguage = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.n, c.v);
        c.check();
    }
    g_BasicGameData.bytes[20] = 0xFF;   // the game data's language byte is signed
    Write(141, -1);
    EXPECT_EQ(MessageLanguage, -1);
    // The language is a global outside the system record, so it is set back to keep -1 from
    // reaching later tests.
    MessageLanguage = 0;
    SetDataVersion(229);   // older data keep their margins
    // Entry 27 is ignored below version 230, so the margin stays at 14 instead of taking 44.
    Write(27, 44);
    EXPECT_EQ(g.choiceMarginY, 14);   // unchanged since the reset
}

TEST_F(SystemVariablesTest, ClockReadsUtcOrLocalWithOffset) {
    g_EngineState.clockInUtc = 1;
    // The offset is in seconds. 22:13:20 plus 2:01:01 is 24:14:21, which carries into the next day
    // as 0:14:21 on the 15th. Entries 77 to 82 give year, month, day, hour, minute and second in
    // that order.
    g_EngineState.clockOffset = 3600 * 2 + 61;   // 2023-11-14 22:13:20 UTC + 2:01:01
    int32_t want[] = {2023, 11, 15, 0, 14, 21};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Read(77 + i), want[i]) << 77 + i;
}

// A store can point at a record other than the global one, as a snapshot does. Certain entries
// still write to the global record, while others stay in the snapshot and must leave the running
// sound and map alone.
TEST_F(SystemVariablesTest, SnapshotStoreReachesTheGlobalRecordWhereMarked) {
    Game_SystemState snapshot;
    Game_VariableStore store;
    store.systemState = &snapshot;
    // With a map present, the scroll left at 0 further down cannot be explained by there being no
    // map to move.
    world_.hasMap = true;
    world_.scroll = {0, 0, 30, 30, false, false};
    for (int n : {21, 22, 23, 95, 97, 146}) SetVariable(store, 9000000 + n, 1, nullptr);
    EXPECT_EQ(g_SystemState.taggedTextOption, 1);
    EXPECT_EQ(g_SystemState.choiceDrawMode, 1);
    EXPECT_EQ(g_SystemState.textSpacing, 1);
    EXPECT_EQ(g_SystemState.bgmVolume, 1);
    EXPECT_EQ(g_SystemState.bgsVolume, 1);
    // Still the default 10: the write of 1 to entry 23 went to the global record instead of the
    // snapshot, not to both.
    EXPECT_EQ(snapshot.textSpacing, 10);
    // Drops anything the volume writes above logged, so that the check below sees only entry 100.
    world_.sound.clear();
    SetVariable(store, 9000100, 70, nullptr);
    EXPECT_EQ(snapshot.bgmMasterVolume, 70);
    EXPECT_TRUE(world_.sound.empty());       // the sound is not touched
    SetVariable(store, 9000104, 64, nullptr);
    EXPECT_EQ(world_.scroll.scrollX, 0);     // not written
    SetVariable(store, 9000000, 3, nullptr);
    EXPECT_EQ(snapshot.freeValue, 3);
    EXPECT_EQ(GetVariable(store, 9000000, nullptr), 3);
    EXPECT_EQ(g_SystemState.freeValue, 0);
}

// Positions are written and read in pixels but kept in quarter pixels. Writing 500 is held at (30
// - 20) x 16 = 160 and stored as 640; the looping low bound of 1 - 160 = -159 is stored as -636.
TEST_F(SystemVariablesTest, MapScroll) {
    TileSize = 16;
    world_.hasMap = true;
    struct Case {
        const char* name;
        MapScrollView map;
        int n;
        int32_t write, scroll;   // the value written and the quarter-pixel scroll that results
    } cases[] = {
        {"x clamps to (30 - 20) x 16", {0, 0, 30, 30, false, false}, 104, 500, 640},
        {"x below 0", {0, 0, 30, 30, false, false}, 104, -5, 0},
        {"x on a narrow map", {0, 0, 15, 30, false, false}, 104, 50, 0},
        {"x looping, low bound 1 - 160", {0, 0, 30, 30, true, false}, 104, -500, -636},
        {"y: (30 - 15) x 16 + 1", {0, 0, 30, 30, false, false}, 105, 9999, 964},
        {"y looping: up to int((30 - 7.5) x 16 + 1)", {0, 0, 30, 30, false, true}, 105, 9999, 1444},
        {"y looping: down to -int(16 x 7.5) - 1", {0, 0, 30, 30, false, true}, 105, -9999, -484},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_.scroll = c.map;
        Write(c.n, c.write);
        // Entry 104 is the horizontal scroll and 105 the vertical one, so the entry number picks
        // the field to compare.
        EXPECT_EQ(c.n == 104 ? world_.scroll.scrollX : world_.scroll.scrollY, c.scroll);
    }
    // Reads: the scroll in pixels, wrapped into the map's range.
    struct ReadCase { MapScrollView map; int n, want; } reads[] = {
        {{640, 0, 30, 30, false, false}, 104, 160},
        {{4 * 400, 0, 30, 30, true, false}, 104, -80},     // 400 > 16 x 20: minus the map width 480
        {{0, 4 * 470, 30, 30, false, true}, 105, -10},     // 470 > (30 - 7.5) x 16 = 360
        {{0, 4 * 300, 30, 30, false, true}, 105, 300},
        {{0, 0, 0, 0, false, false}, 104, 0},              // an empty map never divides by 0
    };
    // A read past the limit of a looping axis comes back one map size lower: 400 - 30 x 16 = -80
    // across, and 470 - 480 = -10 down. 300 is under the limit of 360 and stays.
    for (const auto& r : reads) {
        world_.scroll = r.map;
        EXPECT_EQ(Read(r.n), r.want) << r.map.scrollX << " " << r.map.scrollY;
    }
}

TEST_F(SystemVariablesTest, PausedTimeCountsFromVersion334) {
    world_.now = 5000;
    g_EngineState.secondReference = 4000;
    g_EngineState.pausedTime = 300;
    // 5000 - 4000 = 1000 ms have passed; from version 334 the 300 ms of pause are taken off,
    // leaving 700.
    struct Case { int version, want; } cases[] = {{333, 1000}, {334, 700}};
    for (const auto& c : cases) {
        SetDataVersion(c.version);
        EXPECT_EQ(Read(30), c.want);
    }
    world_.now = 90000;
    // 90000 - 4000 - 300 = 85700 is far past a second, and the result is held at 1999.
    EXPECT_EQ(Read(30), 1999);
    // The millisecond count wraps at 2^31: 256 before the wrap and 5 after.
    SetDataVersion(333);
    world_.now = 5;
    g_EngineState.secondReference = 0x7FFFFF00;
    EXPECT_EQ(Read(30), 261);
    // After thirteen days in the background the plain clock runs that far
    // ahead of the copy; the milliseconds into the second are still 500.
    SetDataVersion(334);
    // 13 x 86,400,000 = 1,123,200,000 still fits a 32-bit int, but is more than half of the 2^31
    // range in which the count wraps.
    const int thirteenDays = 13 * 86'400'000;
    g_EngineState.secondReference = 4000;
    g_EngineState.pausedTime = thirteenDays;
    world_.now = 4000 + thirteenDays + 500;
    // The pause has to come off before the limit of 1999 is applied; limiting the raw difference
    // first would lose the 500.
    EXPECT_EQ(Read(30), 500);
}

TEST_F(SystemVariablesTest, SystemStrings) {
    world_.party.resize(3);
    // The literal is split before the b because a hex escape takes in all hex digits that follow,
    // and b is one. The control bytes and the doubled slash each end up as a single slash in the
    // stored path.
    SetStringVariable(9900010, nullptr, std::string("a\x01\x02\x01\x01\x02\x01" "b//c.png"));
    EXPECT_EQ(world_.party[0].graphic, "a/b/c.png");
    SetStringVariable(9900012, nullptr, "f.png");
    EXPECT_EQ(GetStringVariable(9900012), "f.png");
    SetStringVariable(9900030, nullptr, "pano.png");
    EXPECT_TRUE(g_EngineState.panoramaByFile);
    EXPECT_EQ(GetStringVariable(9900030), "pano.png");
    SetStringVariable(9900051, nullptr, "free");
    EXPECT_EQ(GetStringVariable(9900051), "free");
    // A slot of -1 stands for a font that was not found, and entry 64 then reads as the marker
    // text instead of a name.
    g_SystemState.fontSlots[2] = -1;
    g_SystemState.fontNames[3] = "Gothic";
    EXPECT_EQ(GetStringVariable(9900064), "<<NotFound>>");
    EXPECT_EQ(GetStringVariable(9900065), "Gothic");
    SetStringVariable(9900067, nullptr, "Mincho");
    EXPECT_EQ(world_.fontNames, (std::vector<std::pair<int, std::string>>{{4, "Mincho"}}));
    g_EngineState.choiceTexts[9] = "tenth";
    // Choice texts are indexed from 0, so entry 49 reads index 9, the tenth.
    EXPECT_EQ(GetStringVariable(9900049), "tenth");
    EXPECT_EQ(GetStringVariable(9900099), "");
    SetStringVariable(9900099, nullptr, "x");   // no entry: ignored, no report
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(SystemVariablesTest, WindowTitleTemplate) {
    g_BasicGameData.strings.resize(14);
    g_BasicGameData.strings[0] = "Quest";
    g_BasicGameData.strings[8] = " II";
    SetStringVariable(9900060, nullptr, "<TITLE><TITLE_PLUS> <SOFT>[<TITLE>]");
    // Both <TITLE> marks are replaced, and <SOFT> becomes empty text here, leaving "Quest" + " II"
    // + " " + "[Quest]". Only without hardware acceleration, as below, does <SOFT> produce its
    // label.
    EXPECT_EQ(g_SystemState.windowTitle, "Quest II [Quest]");
    EXPECT_EQ(g_EngineState.infoLineMode, -10);
    g_StateLinks.hardwareAccelerated = [] { return false; };
    SetStringVariable(9900060, nullptr, "<SOFT>");
    EXPECT_EQ(g_SystemState.windowTitle, "【ソフトウェアモード】");
}

TEST_F(SystemVariablesTest, JoypadType) {
    struct Case { int count, type; std::string want; } cases[] = {
        {0, 1, ""}, {1, 0, "UNKNOWN"}, {1, 5, "PS_DUAL_SENSE"}, {1, 9, "SWITCH_HORI_PAD"}, {1, -1, "?????"}, {1, 10, "?????"},
    };
    // Static, so the lambdas below can use it without a capture and stay convertible to plain
    // function pointers.
    static Case current;
    for (const auto& c : cases) {
        current = c;
        g_StateLinks.joypadCount = [] { return current.count; };
        g_StateLinks.joypad1Type = [] { return current.type; };
        EXPECT_EQ(GetStringVariable(9900071), c.want) << c.type;
    }
}

TEST_F(SystemVariablesTest, ClipboardGate) {
    // The startup text is a global that this test overwrites, so it is kept here and restored at
    // the end. A new ClipboardGate starts each part without the answer and state of the one
    // before.
    std::string savedStart = StartupClipboardText;
    g_ClipboardGate = ClipboardGate();
    StartupClipboardText = "before";
    world_.clipboard = "before";
    g_GameIni.ClipBoard_Use = 0;
    SetStringVariable(9900057, nullptr, "mine");
    EXPECT_TRUE(world_.clipboardWrites.empty());
    EXPECT_EQ(GetStringVariable(9900057), "mine");   // switched off: the stored text, no question
    EXPECT_EQ(world_.asks, 0);

    g_ClipboardGate = ClipboardGate();
    g_GameIni.ClipBoard_Use = 1;
    // The user has agreed, but the clipboard still holds what it held at startup, so a placeholder
    // is returned in place of that text.
    EXPECT_EQ(GetStringVariable(9900057), "<<StartClipBoard>>");
    EXPECT_EQ(GetStringVariable(9900057), "<<StartClipBoard>>");
    EXPECT_EQ(world_.asks, 1);                       // asked once
    world_.clipboard = "after";
    EXPECT_EQ(GetStringVariable(9900057), "after");
    world_.clipboard = "before";
    EXPECT_EQ(GetStringVariable(9900057), "before"); // the start text is forgotten once it changed
    SetStringVariable(9900057, nullptr, "set");
    // Exactly one write: the earlier "mine", set while the clipboard was switched off, never got
    // there.
    EXPECT_EQ(world_.clipboardWrites, std::vector<std::string>{"set"});

    g_ClipboardGate = ClipboardGate();
    world_.answer = 0;
    EXPECT_EQ(GetStringVariable(9900057), "<<AccessDenied>>");
    EXPECT_EQ(GetStringVariable(9900057), "<<AccessDenied>>");
    // The count runs on from the 1 above. The refusal is remembered, so two reads add only one
    // question.
    EXPECT_EQ(world_.asks, 2);

    g_ClipboardGate = ClipboardGate();
    world_.testPlay = true;                          // test play never asks
    // The answer is still set to refuse and the clipboard equals the startup text, yet the real
    // content comes back: test play skips both the question and the startup comparison.
    EXPECT_EQ(GetStringVariable(9900057), "before");
    EXPECT_EQ(world_.asks, 2);
    StartupClipboardText = savedStart;
    g_ClipboardGate = ClipboardGate();
}

} // namespace
