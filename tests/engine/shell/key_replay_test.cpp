// Key codes and names, and the key replay: recording from scripted input,
// playback through the input update, and its block in save data.
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/key_replay.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "engine/state/game_database.h"
#include "engine/state/database_files.h"
#include "engine/shell/message_box.h"
#include "engine/state/game_variable_store.h"
#include "engine/replay_test_support.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace replay_test;

class KeyReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDevices_ = g_InputDevices;
        savedHooks_ = g_EngineHooks;
        g_InputDevices = kKeysOnly;
        g_EngineHooks = kQuietHooks;
        HoldKeys({});
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();   // no game runs: reports stay silent
        g_KeyReplayState = KeyReplayState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        GetRandom(2, 12345);
        g_KeyReplay.Construct();
        savedLanguage_ = MessageLanguage;
    }
    void TearDown() override {
        g_InputDevices = savedDevices_;
        g_EngineHooks = savedHooks_;
        g_KeyReplayState = KeyReplayState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        g_KeyReplay.Construct();
        MessageLanguage = savedLanguage_;
    }
    void Press(std::initializer_list<int> keys) {
        HoldKeys(keys);
        g_InputState.Update();
    }
    std::vector<uint8_t> Block(const Game_KeyReplay& r) {
        SaveDataStream sizing;
        sizing.BeginSizing();
        r.WriteToSaveData(sizing);
        std::vector<uint8_t> bytes(sizing.position);
        SaveDataStream writer;
        writer.BeginWrite(bytes.data(), uint32_t(bytes.size()));
        r.WriteToSaveData(writer);
        EXPECT_FALSE(writer.writeFailed);
        return bytes;
    }
    InputDevices savedDevices_{};
    EngineHooks savedHooks_{};
    int savedLanguage_ = 0;
};

TEST_F(KeyReplayTest, IdleFramesThenAPressGiveTheExpectedBlock) {
    for (int i = 0; i < 300; ++i) Press({});
    Press({44});   // Z: confirm
    // Seed marker, 240 idle frames, then the 60 closed by the change; the
    // open run of the press is not part of the block.
    const std::vector<uint8_t> expected = {0x01, 0x03, 0x00, 0x00, 0x00, 0xFA, 0x39, 0x30, 0x00, 0x00,
                                           0xF0, 0x00, 0x3C, 0x00};
    EXPECT_EQ(Block(g_KeyReplay), expected);
    EXPECT_EQ(g_KeyReplay.CurrentCode, 0x10);
    EXPECT_EQ(g_KeyReplay.RunLength, 1);
}

TEST_F(KeyReplayTest, PlaybackReproducesTheRecordedFramesAlsoAfterASave) {
    // A scripted sequence with runs longer than 240 frames and overlaps.
    std::vector<HeldKeys> script;
    for (int f = 0; f < 600; ++f) {
        std::vector<int> keys;
        if (f % 50 < 20) keys.push_back(203);        // Left
        if (f % 70 > 35) keys.push_back(200);        // Up
        if (f % 13 == 0) keys.push_back(44);         // Z confirm
        if (f > 250 && f < 520) keys.push_back(45);  // X cancel, a long run
        if (f % 97 < 3) keys.push_back(42);          // Shift: sub
        script.push_back({1, keys});
    }
    const std::vector<std::vector<int>> recorded = PlayKeys(script);
    Press({});   // closes the last run

    Game_KeyReplay saved = g_KeyReplay;
    // Through a save: the block read back into a record.
    std::vector<uint8_t> bytes = Block(saved);
    Game_KeyReplay loaded;
    SaveDataStream reader;
    reader.BeginRead(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(loaded.ReadFromSaveData(reader));
    EXPECT_EQ(loaded.Codes, saved.Codes);
    EXPECT_EQ(loaded.Values, saved.Values);

    for (const Game_KeyReplay* source : {&saved, &loaded}) {
        g_KeyReplay = *source;
        g_KeyReplayState.playing = true;
        g_KeyReplayState.endRequested = false;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        HoldKeys({});   // the player presses nothing
        for (size_t f = 0; f < recorded.size(); ++f) {
            g_InputState.Update();
            ASSERT_EQ(InputOfFrame(g_InputState), recorded[f]) << "frame " << f;
        }
        EXPECT_EQ(g_KeyReplay.PlayedFrames, int(recorded.size()));
        EXPECT_FALSE(g_KeyReplayState.endRequested);
        g_InputState.Update();   // the data ends
        EXPECT_TRUE(g_KeyReplayState.endRequested);
        const std::vector<int> last = InputOfFrame(g_InputState);
        g_InputState.Update();   // ended: the record keeps its values
        EXPECT_EQ(InputOfFrame(g_InputState), last);
    }
}

TEST_F(KeyReplayTest, WaitsOutsideTheFramesNeitherRecordNorPlay) {
    // Recording: a screenshot notice answered with confirm between two idle
    // frames leaves one idle run of two frames.
    Press({});
    {
        KeyReplayWaitOutsideFrames wait;
        for (int i = 0; i < 30; ++i) Press({44});
        EXPECT_EQ(g_InputState.ConfirmHeld, 1);   // the wait reads the devices
    }
    Press({});
    Press({200});   // closes the idle run
    EXPECT_EQ(g_KeyReplay.Codes, (std::vector<uint8_t>{250, 2}));
    EXPECT_EQ(g_KeyReplay.Values, (std::vector<int32_t>{12345, 0}));

    // Playback: two frames of up, then confirm; a wait between the two up
    // frames takes none of them, and the confirm that answers a wait does
    // not reach the played frames: the second up frame holds on to up and
    // the confirm frame after a wait still brings a new press.
    g_KeyReplay.Codes = {250, 2, 3};
    g_KeyReplay.Values = {12345, 0x01, 0x10};
    g_KeyReplayState.playing = true;
    g_InputState = Game_InputState();
    Game_InputState::ForgetHistory();
    Press({});
    EXPECT_EQ(g_InputState.UpHeld, 1);
    EXPECT_EQ(g_InputState.NewDirectionCode, 8);
    {
        KeyReplayWaitOutsideFrames wait;
        Press({44});
        EXPECT_EQ(g_InputState.UpHeld, 0);
        EXPECT_EQ(g_InputState.ConfirmHeld, 1);   // the wait reads the devices
        EXPECT_EQ(g_KeyReplay.PlayedFrames, 1);
    }
    EXPECT_EQ(g_InputState.UpHeld, 1);   // what the played frame left
    EXPECT_EQ(g_InputState.ConfirmHeld, 0);
    Press({});
    EXPECT_EQ(g_InputState.UpHeld, 1);
    EXPECT_EQ(g_InputState.NewDirectionCode, 0);
    EXPECT_EQ(g_InputState.EightWayCode, 8);
    {
        KeyReplayWaitOutsideFrames wait;
        Press({44});
    }
    Press({});
    EXPECT_EQ(g_InputState.UpHeld, 0);
    EXPECT_EQ(g_InputState.ConfirmPressed, 1);
}

// A wait answered with keys the player still holds afterwards (confirm and
// down paging a debug screen, confirm closing a screenshot notice): the
// game's frames around it, recorded and played back without the wait, see
// the same input, and the keys that answered the wait reach neither the
// rest of the frame it interrupted nor the frames after it until released.
TEST_F(KeyReplayTest, KeysThatAnsweredAWaitPlayBackAsTheGameSawThem) {
    std::vector<std::vector<int>> recorded = PlayKeys({{2, {}}, {2, {203}}});
    const std::vector<int> interrupted = recorded.back();
    {
        KeyReplayWaitOutsideFrames wait;
        for (int i = 0; i < 5; ++i) Press({44, 208});   // Left let go, confirm and down taken
    }
    EXPECT_EQ(InputOfFrame(g_InputState), interrupted);
    const std::vector<std::vector<int>> after =
        PlayKeys({{3, {44, 208}}, {1, {}}, {2, {44, 208}}, {2, {203}}});
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(after[f][1], 0) << f;   // down held through: not seen
        EXPECT_EQ(after[f][4], 0) << f;   // confirm held through: not seen
    }
    EXPECT_EQ(after[4][8], 1);   // pressed again: a new press
    EXPECT_EQ(after[4][11], 2);
    recorded.insert(recorded.end(), after.begin(), after.end());
    Press({});   // closes the last run

    g_KeyReplayState.playing = true;
    g_InputState = Game_InputState();
    Game_InputState::ForgetHistory();
    const std::vector<std::vector<int>> played = PlayKeys({{int(recorded.size()), {}}});
    for (size_t f = 0; f < recorded.size(); ++f) EXPECT_EQ(played[f], recorded[f]) << "frame " << f;
}

TEST_F(KeyReplayTest, PlaybackLiveButtonsComeFromTheDevicesOnly) {
    g_KeyReplay.Codes = {250, 3, 2};
    g_KeyReplay.Values = {12345, 0x11, 0x00};
    g_KeyReplayState.playing = true;
    g_InputState.ForcedCancel = 1;   // forced input does not steer a playback
    Press({44});
    EXPECT_EQ(g_InputState.LiveConfirmHeld, 1);
    EXPECT_EQ(g_InputState.LiveCancelHeld, 0);
    EXPECT_EQ(g_InputState.UpHeld, 1);
    EXPECT_EQ(g_InputState.ConfirmHeld, 1);
    Press({148});   // Kanji cancels a playback
    EXPECT_EQ(g_InputState.LiveCancelHeld, 1);
    EXPECT_EQ(g_InputState.ConfirmHeld, 1);
    Press({});
    EXPECT_EQ(g_InputState.ConfirmHeld, 1);   // three frames of up and confirm
    Press({});
    EXPECT_EQ(g_InputState.ConfirmHeld, 0);
    EXPECT_EQ(g_InputState.UpHeld, 0);
    EXPECT_EQ(g_KeyReplay.Position, 2);
    EXPECT_EQ(g_KeyReplay.Codes[1], 0);   // used up in place
}

// The mouse is not recorded: a click held when the replay was loaded is no
// click during its playback.
TEST_F(KeyReplayTest, PlaybackSeesNoMouseButtons) {
    g_InputDevices.mouseButtons = [] { return 1 | 2; };
    Press({});
    ASSERT_EQ(g_InputState.MouseLeftPressed, 1);
    ASSERT_EQ(g_InputState.MouseRightHeld, 1);
    // A replay-mode load, then the title step.
    g_KeyReplay.Codes = {250, 5};
    g_KeyReplay.Values = {4242, 0x01};
    g_KeyReplayState.playing = g_KeyReplayState.startPending = true;
    StartKeyReplayForTitle();
    g_InputState.Reset();
    for (int frame = 0; frame < 3; ++frame) {
        Press({});
        EXPECT_EQ(g_InputState.UpHeld, 1) << frame;
        const int buttons[6] = {g_InputState.MouseLeftHeld,    g_InputState.MouseRightHeld,
                                g_InputState.MouseMiddleHeld,  g_InputState.MouseLeftPressed,
                                g_InputState.MouseRightPressed, g_InputState.MouseMiddlePressed};
        for (int b : buttons) EXPECT_EQ(b, 0) << frame;
    }
}

// Nor does a wheel turn or a mouse move that answered a wait of the
// playback (a screenshot notice) carry on into the played frames.
TEST_F(KeyReplayTest, PlaybackFramesAfterAWaitSeeTheMouseStill) {
    static int x;
    static int turns;
    x = 100;
    turns = 0;
    g_InputDevices.mousePosition = [](int* px, int* py) { *px = x; *py = 50; };
    g_InputDevices.mouseWheel = [] { return turns; };
    g_KeyReplay.Codes = {250, 5};
    g_KeyReplay.Values = {4242, 0x01};
    g_KeyReplayState.playing = true;
    Press({});
    Press({});
    {
        KeyReplayWaitOutsideFrames wait;
        Press({});
        x = 130;      // the player moves the mouse and turns the wheel
        turns = -2;   // as the click closes the notice
        Press({});
        EXPECT_EQ(g_InputState.MouseMoveX, 30);
        EXPECT_EQ(g_InputState.Wheel, -2);
    }
    for (int frame = 0; frame < 2; ++frame) {
        Press({});
        EXPECT_EQ(g_InputState.UpHeld, 1) << frame;
        EXPECT_EQ(g_InputState.Wheel, 0) << frame;
        EXPECT_EQ(g_InputState.MouseMoveX, 0) << frame;
        EXPECT_EQ(g_InputState.MouseMoveY, 0) << frame;
    }
}

TEST_F(KeyReplayTest, PlaybackReadsTheScreenshotKeys) {
    g_KeyReplay.Codes = {250, 4};
    g_KeyReplay.Values = {12345, 0x01};
    g_KeyReplayState.playing = true;
    struct Step { int key; int held, pressed; };
    const Step steps[] = {{183, 1, 1}, {70, 1, 0}, {0, 0, 0}, {197, 1, 1}};   // Print Screen, Scroll Lock, Pause
    for (const Step& s : steps) {
        if (s.key) Press({s.key});
        else Press({});
        EXPECT_EQ(g_InputState.SystemKeyHeld, s.held) << s.key;
        EXPECT_EQ(g_InputState.SystemKeyPressed, s.pressed) << s.key;
        EXPECT_EQ(g_InputState.UpHeld, 1) << "the replayed direction";
    }
}

TEST_F(KeyReplayTest, SeedMarkersAndChecksArePassedOver) {
    // A seed check below entry 10 is skipped; from entry 10 on a wrong seed
    // is reported (silently here: no game runs) and playback goes on.
    Game_KeyReplay r;
    r.Codes = {250, 1, 251, 1, 1, 1, 1, 1, 1, 1, 251, 2};
    r.Values = {1, 0x01, 999, 0x02, 0, 0, 0, 0, 0, 0, 999, 0x80};
    uint8_t flags[8];
    std::vector<int> ups, downs, elevens;
    for (int i = 0; i < 10; ++i) {
        r.PlayFrame(flags);
        ups.push_back(flags[0]);
        downs.push_back(flags[1]);
        elevens.push_back(flags[7]);
    }
    EXPECT_EQ(ups, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(downs, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(elevens, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(r.PlayedFrames, 10);
    EXPECT_FALSE(g_KeyReplayState.endRequested);
    r.PlayFrame(flags);
    EXPECT_TRUE(g_KeyReplayState.endRequested);
    EXPECT_EQ(r.PlayedFrames, 11);
}

TEST_F(KeyReplayTest, SaveBlockReaderChecksItsInput) {
    struct Case { const char* name; std::vector<uint8_t> bytes; bool ok; size_t entries; };
    const Case cases[] = {
        {"no replay", {0x00}, true, 1},
        {"two entries", {0x01, 0x02, 0, 0, 0, 0xFA, 7, 0, 0, 0, 0x05, 0x11}, true, 2},
        {"no marker", {}, false, 1},
        {"count cut short", {0x01, 0x02, 0}, false, 1},
        {"count beyond the data", {0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x05, 0x11}, false, 1},
        {"negative count", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, false, 1},
        {"seed value cut short", {0x01, 0x01, 0, 0, 0, 0xFA, 7, 0}, false, 1},
    };
    for (const Case& c : cases) {
        Game_KeyReplay r;
        r.Codes = {250};
        r.Values = {42};
        SaveDataStream cursor;
        cursor.BeginRead(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(r.ReadFromSaveData(cursor), c.ok) << c.name;
        EXPECT_EQ(cursor.readFailed, !c.ok) << c.name;
        EXPECT_EQ(r.Codes.size(), c.entries) << c.name;
    }
    Game_KeyReplay r;
    const std::vector<uint8_t> two = cases[1].bytes;
    SaveDataStream cursor;
    cursor.BeginRead(two.data(), uint32_t(two.size()));
    ASSERT_TRUE(r.ReadFromSaveData(cursor));
    EXPECT_EQ(r.Codes, (std::vector<uint8_t>{250, 5}));
    EXPECT_EQ(r.Values, (std::vector<int32_t>{7, 0x11}));
    EXPECT_EQ(cursor.position, two.size());
}

TEST_F(KeyReplayTest, TitleStartsAFreshRecordingOrRestoresTheSeed) {
    g_KeyReplay.Codes.push_back(5);
    g_KeyReplay.Values.push_back(1);
    GetRandom(2, 777);
    StartKeyReplayForTitle();
    EXPECT_EQ(g_KeyReplay.Codes, (std::vector<uint8_t>{250}));
    EXPECT_EQ(g_KeyReplay.Values, (std::vector<int32_t>{777}));
    // A replay-mode load: the title step begins the playback.
    g_KeyReplayState.playing = g_KeyReplayState.startPending = true;
    g_KeyReplay.Values[0] = 4242;
    GetRandom(2, 1);
    StartKeyReplayForTitle();
    EXPECT_EQ(GetRandom(1, 0), 4242u);
    EXPECT_EQ(g_KeyReplay.Codes.size(), 1u);
    EXPECT_TRUE(g_KeyReplayState.playing);
}

TEST_F(KeyReplayTest, ATitleReturnInsideAPlaybackEndsIt) {
    // Up for five frames, then confirm for five, from a replay-mode load.
    g_KeyReplay.Codes = {250, 5, 5};
    g_KeyReplay.Values = {4242, 0x01, 0x10};
    g_KeyReplayState.playing = g_KeyReplayState.startPending = true;
    StartKeyReplayForTitle();
    Press({});
    Press({});
    EXPECT_EQ(g_InputState.UpHeld, 1);
    // The reset key or the game's own title return: the title step that
    // follows records anew from the devices.
    GetRandom(2, 777);
    StartKeyReplayForTitle();
    EXPECT_FALSE(g_KeyReplayState.playing);
    EXPECT_FALSE(g_KeyReplayState.endRequested);
    EXPECT_EQ(GetRandom(1, 0), 777u);
    EXPECT_EQ(g_KeyReplay.Codes, (std::vector<uint8_t>{250}));
    EXPECT_EQ(g_KeyReplay.Values, (std::vector<int32_t>{777}));
    Press({208});
    EXPECT_EQ(g_InputState.UpHeld, 0);
    EXPECT_EQ(g_InputState.DownHeld, 1);
    Press({});
    EXPECT_EQ(g_KeyReplay.Codes, (std::vector<uint8_t>{250, 1}));
    EXPECT_EQ(g_KeyReplay.Values, (std::vector<int32_t>{777, 0x02}));
}

TEST_F(KeyReplayTest, KeyboardCodesOfHeldKeys) {
    int32_t state = 0;
    Press({44});   // Z goes down
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 0), 144);
    EXPECT_EQ(GetPressedKeyboardCode(true, false, state, 0), 144);
    EXPECT_EQ(state, 44);
    Press({44});   // still held
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 0), 144);
    EXPECT_EQ(GetPressedKeyboardCode(true, false, state, 0), 0);
    EXPECT_EQ(GetPressedKeyboardCode(false, true, state, 0), 0);
    // Enter, Space and the Shifts are left out of the scan, but a direct
    // test finds them, as it finds the arrows above the scanned range.
    Press({28, 57, 42, 54, 200});
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 0), 0);
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 128), 128);
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 300), 300);
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 129), 0);
    // The scan reports the lowest code.
    Press({30, 16});
    EXPECT_EQ(GetPressedKeyboardCode(false, false, state, 0), 116);
}

TEST_F(KeyReplayTest, PadCodesOfHeldButtons) {
    int32_t state = 0;
    g_InputState.PadBits = 0x30;   // buttons 1 and 2
    EXPECT_EQ(GetPressedPadCode(false, false, state, 0), 301);
    EXPECT_EQ(GetPressedPadCode(true, false, state, 0), 301);
    EXPECT_EQ(state, 301);
    EXPECT_EQ(GetPressedPadCode(true, false, state, 0), 0);   // once
    EXPECT_EQ(GetPressedPadCode(true, false, state, 302), 302);
    g_InputState.PadBits = 0;
    EXPECT_EQ(GetPressedPadCode(true, false, state, 0), 0);
    EXPECT_EQ(state, 0);   // released: cleared
    g_InputState.PadBits = 0x10u << 15;   // button 16 is outside both ranges
    EXPECT_EQ(GetPressedPadCode(false, false, state, 0), 0);
    EXPECT_EQ(GetPressedPadCode(false, false, state, 316), 0);
    g_InputState.PadBits = 0x10u << 14;   // button 15
    EXPECT_EQ(GetPressedPadCode(false, false, state, 315), 315);
}

TEST_F(KeyReplayTest, KeyNamesInBothLanguages) {
    struct Case { int code; const char* japanese; const char* english; };
    const Case cases[] = {
        {1, "ESC", "ESC"}, {2, "1", "1"}, {10, "9", "9"}, {11, "0", "0"}, {12, "-", "-"},
        {13, "???", "???"}, {14, "BS", "BS"}, {15, "TAB", "TAB"}, {16, "Q", "Q"}, {25, "P", "P"},
        {26, "[", "["}, {27, "]", "]"}, {28, "Enter", "Enter"}, {29, "左Ctrl", "Left Ctrl"},
        {30, "A", "A"}, {38, "L", "L"}, {39, ";", ";"}, {40, "???", "???"}, {42, "左Shift", "Left Shift"},
        {43, "\\", "\\"}, {125, "\\", "\\"}, {44, "Z", "Z"}, {50, "M", "M"}, {51, ",", ","},
        {52, ".", "."}, {53, "/", "/"}, {55, "Num *", "Num *"}, {56, "左Alt", "Left Alt"},
        {57, "SPACE", "SPACE"}, {58, "Caps", "Caps"}, {59, "F1", "F1"}, {68, "F10", "F10"},
        {69, "NumLock", "NumLock"}, {70, "Scroll", "Scroll"}, {71, "Num 7", "Num 7"},
        {74, "Num -", "Num -"}, {78, "Num +", "Num +"}, {82, "Num 0", "Num 0"}, {83, "Num .", "Num ."},
        {84, "???", "???"}, {87, "F11", "F11"}, {88, "F12", "F12"}, {144, "^", "^"}, {145, "@", "@"},
        {146, ":", ":"}, {156, "Num Enter", "Num Enter"}, {157, "右Ctrl", "Right Ctrl"},
        {181, "Num /", "Num /"}, {197, "Pause", "Pause"}, {199, "HOME", "HOME"},
        {201, "PageUp", "PageUp"}, {207, "END", "END"}, {209, "PageDown", "PageDown"}, {211, "DEL", "DEL"},
        {255, "???", "???"}, {-1, "???", "???"},
    };
    for (const Case& c : cases) {
        MessageLanguage = 0;
        EXPECT_EQ(GetKeyName(c.code), c.japanese) << c.code;
        MessageLanguage = 1;
        EXPECT_EQ(GetKeyName(c.code), c.english) << c.code;
    }
    // The rest of the localised names follow the message table.
    for (int code : {54, 184, 200, 203, 205, 208}) {
        MessageLanguage = 1;
        EXPECT_NE(GetKeyName(code), "???") << code;
        EXPECT_NE(GetKeyName(code), "<ERROR STRING>") << code;
    }
    MessageLanguage = 0;
    EXPECT_EQ(GetKeyName(54), "右Shift");
    EXPECT_EQ(GetKeyName(184), "右Alt");
    EXPECT_EQ(GetKeyName(200), "↑");
    EXPECT_EQ(GetKeyName(208), "↓");
}

} // namespace

TEST_F(KeyReplayTest, AWholeSaveCarriesTheRunningRecording) {
    Press({44});
    Press({});
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    Game_DataBase database;
    SaveRecords records{&system, &variables, &database, nullptr, nullptr};
    // The database section wants the game's definition files, which this
    // test does not have: its box is answered and its fatal end skipped.
    DatabaseFatalRoutine savedFatal = SetDatabaseFatalRoutine([] {});
    MessageBoxRoutine savedBox = SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) { return 1; });

    auto roundTrip = [&] {
        std::vector<uint8_t> image;
        EXPECT_TRUE(BuildSaveFileImage(records, "Replay", 7, image));
        Game_SystemState s2;
        Game_VariableStore v2;
        v2.systemState = &s2;
        Game_DataBase d2;
        KeyReplayBlock replay;
        SaveReadInfo info;
        SaveRecords into{&s2, &v2, &d2, &replay, nullptr};
        EXPECT_EQ(ParseSaveFileImage(image, "Replay", into, false, false, info), SaveReadResult::kLoaded);
        return replay;
    };

    KeyReplayWriter previous = SetKeyReplayWriter(nullptr);
    EXPECT_FALSE(roundTrip().present);   // no writer: marker 0

    InstallKeyReplaySaveWriter();
    KeyReplayBlock carried = roundTrip();
    SetKeyReplayWriter(previous);
    SetDatabaseFatalRoutine(savedFatal);
    SetMessageBoxRoutine(savedBox);
    ASSERT_TRUE(carried.present);
    ASSERT_EQ(carried.entries.size(), g_KeyReplay.Codes.size());
    for (size_t i = 0; i < carried.entries.size(); ++i) {
        EXPECT_EQ(carried.entries[i].first, g_KeyReplay.Codes[i]) << i;
        EXPECT_EQ(carried.entries[i].second, g_KeyReplay.Values[i]) << i;
    }
}
