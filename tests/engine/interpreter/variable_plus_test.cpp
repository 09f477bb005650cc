#include "engine/map/character_sprite.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "interpreter_fixture.h"
#include "test_support.h"
#include <windows.h>

namespace interpreter_test {
namespace {

constexpr int32_t kEmptyTile = 100000;   // chip 0
constexpr int32_t Base(int32_t chip) { return chip - 32; }

int32_t Flags(int mode, int assign = 0, int extra = 0) { return mode << 12 | assign << 8 | extra; }

// A 5 x 4 tile map with every layer empty; chips 0-63 with tags and flags 0.
class VariablePlusTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        SetDataVersion(300);
        ArmPositionCheck();
        saved_ = std::move(g_MapState);
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = 5;
        g_MapState.mapData.info.height = 4;
        SizeMapLayers(g_MapState.mapData);
        for (auto& layer : g_MapState.mapData.layers)
            for (auto& column : layer) std::fill(column.begin(), column.end(), kEmptyTile);
        g_MapState.chipFlags.assign(64, 0);
        g_MapState.chipTags.assign(64, 0);
    }
    void TearDown() override {
        g_MapState = std::move(saved_);
        InterpreterTest::TearDown();
    }
    // Runs one command 124 from map event 8 and returns V0.
    int32_t Plus(int32_t flags, int32_t a3, int32_t a4, int32_t target = V(0)) {
        std::vector<EventCommand> list = Commands({Cmd(124, {target, flags, a3, a4})});
        Game_EventInterpreter in;
        in.Setup(&list, 8, 0);
        for (int f = 0; f < 5 && !in.IsIdle(); ++f) Frame(in);
        EXPECT_TRUE(in.IsIdle());
        return Var(0);
    }
    Game_MapState saved_;
};

TEST_F(VariablePlusTest, CharacterPositionsAndProperties) {
    auto& e = world_.events[5];
    e.hx = 9, e.hy = -1, e.height = 6, e.dir = 4, e.px = 3, e.py = -2;
    e.options = {7};
    SetVar(1, 5);
    struct Case {
        int code;
        int32_t value;
    } cases[] = {
        {0, 4},    // 9 / 2 = 4 = W - 1
        {1, 0},    // -1 / 2 truncates to 0
        {2, 9}, {3, 7},   // (-1 + 8) mod 8
        {4, 6}, {5, 4}, {8, 7}, {10, 5}, {21, 3}, {22, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Plus(Flags(1), V(1), c.code), c.value);
    }
    // The running event (-1) is map event 8; the player is party member 0.
    world_.events[8].dir = 6;
    EXPECT_EQ(Plus(Flags(1), -1, 5), 6);
    EXPECT_EQ(Plus(Flags(1), -1, 10), 8);
    world_.party[0].hx = 3;
    EXPECT_EQ(Plus(Flags(1), -2, 2), 3);
    // A character that does not exist gives -1 for every property.
    for (int code = 0; code <= 26; ++code) EXPECT_EQ(Plus(Flags(1), 99, code), -1) << code;
    EXPECT_EQ(Plus(Flags(1), -8, 0), -1);
}

TEST_F(VariablePlusTest, AssignmentsClampAndIndirectTarget) {
    // Mode 3 sub-code 15 reads the map width 5.
    struct Case {
        int assign;
        int32_t x, result;
    } cases[] = {
        {0, 9, 5}, {1, 2000000000, 2000000000}, {2, 3, -2}, {3, -3, -15}, {4, 12, 2}, {5, -12, -2},
        {6, 3, 5}, {7, 3, 3}, {8, -9, 5}, {9, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assign);
        SetVar(0, c.x);
        EXPECT_EQ(Plus(Flags(3, c.assign), 15, 0), c.result);
    }
    SetVar(0, 0);
    SetVar(0, 1999999);
    EXPECT_EQ(Plus(Flags(3, 1, 1), 15, 0), 999999);
    // Indirect: V1 holds 3, the normal variable 3 is the target.
    SetVar(1, 3);
    SetVar(3, 1);
    Plus(Flags(3, 1, 0x10), 16, 0, V(1));
    EXPECT_EQ(Var(3), 5);
    EXPECT_TRUE(map_.refreshRequested);
    // Modes 0 and 5-15 store nothing.
    SetVar(0, 42);
    EXPECT_EQ(Plus(Flags(0), 15, 0), 42);
    EXPECT_EQ(Plus(Flags(5), 15, 0), 42);
}

TEST_F(VariablePlusTest, MapPositions) {
    auto& layers = g_MapState.mapData.layers;
    layers[0][1][1] = Base(33);
    layers[2][1][1] = Base(40);
    layers[1][2][1] = 3 * 100000;   // an autotile, chip 2
    g_MapState.chipTags[33] = 7;
    g_MapState.chipTags[40] = 9;
    g_MapState.chipFlags[33] = 0x10 | 0x80;
    struct Case {
        const char* name;
        int kind;
        bool half;
        int32_t x, y, value;
    } cases[] = {
        {"top chip", 4, false, 1, 1, 40},
        {"layer 0 chip", 5, false, 1, 1, 33},
        {"layer 1 chip", 6, false, 2, 1, 2},
        {"layer 0 tag, lower quarters", 8, false, 1, 1, 7},
        {"layer 2 tag at a point", 10, true, 2, 2, 9},
        {"flags packed", 17, false, 1, 1, 1 | 16},
        {"autotile without a tile view", 11, false, 2, 1, -1},
        {"no event", 1, false, 1, 1, -1},
        {"tiles pass", 2, false, 3, 2, 0},
        {"outside the map blocks", 2, false, -1, 0, 1},
        {"unknown kind", 25, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plus(Flags(2, 0, c.kind << 16 | (c.half ? 0x20 : 0)), c.x, c.y), c.value);
    }
    // Two events on tile (3, 2): the first in the map's order wins; one
    // that fades out is passed over.
    map_.events.resize(3);
    map_.events[0].id = 4, map_.events[1].id = 2, map_.events[2].id = 6;
    world_.events[4].hx = 6, world_.events[4].hy = 4;
    world_.events[2].hx = 9, world_.events[2].hy = 1;
    world_.events[6].hx = 6, world_.events[6].hy = 4;
    EXPECT_EQ(Plus(Flags(2, 0, 1 << 16), 3, 2), 4);
    EXPECT_EQ(Plus(Flags(2, 0, 1 << 16 | 0x20), 9, 1), 2);
    EXPECT_EQ(Plus(Flags(2, 0, 1 << 16 | 0x20), 7, 4), -1);
    map_.events[0].erase = 10;
    EXPECT_EQ(Plus(Flags(2, 0, 1 << 16), 3, 2), 6);
    // Sub-kind 3 asks the map's own events: one with a graphic on the
    // point blocks, one that passes through does not.
    EXPECT_EQ(Plus(Flags(2, 0, 3 << 16), 3, 2), 0);
    g_MapState.events.resize(1);
    Game_Event& e = g_MapState.events[0];
    e.x = 6, e.y = 4, e.graphicName = "a.png";
    EXPECT_EQ(Plus(Flags(2, 0, 3 << 16), 3, 2), 1);
    EXPECT_EQ(Plus(Flags(2, 0, 2 << 16), 3, 2), 0);   // the tiles alone let it pass
    EXPECT_EQ(Plus(Flags(2, 0, 3 << 16 | 0x20), 7, 4), 1);   // its right half
    e.passThrough = 1;
    EXPECT_EQ(Plus(Flags(2, 0, 3 << 16), 3, 2), 0);
    g_MapState.events.clear();
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(VariablePlusTest, OutOfMapPositionIsReportedOnceInTestPlay) {
    world_.testPlay = true;
    Plus(Flags(2, 0, 5 << 16), 5, 0);   // x = W is outside
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_NE(world_.reports[0].location.find("X 5 Y 0"), std::string::npos);
    EXPECT_NE(world_.reports[0].location.find("X 4  Y 3"), std::string::npos);
    Plus(Flags(2, 0, 5 << 16), 0, -1);
    EXPECT_EQ(world_.reports.size(), 1u);
}

TEST_F(VariablePlusTest, SystemValuesPicturesAndLegacyChips) {
    struct Case {
        int code;
        int32_t value;
    } cases[] = {{0, 1}, {14, 8}, {15, 5}, {16, 4}, {17, 0}, {24, 1}, {26, 0}, {18, -1}, {19, -1}, {99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Plus(Flags(3), c.code, 0), c.value);
    }
    // A pending transfer holds the run loop; the handler is called directly.
    g_EngineState.TransferPending = true;
    g_EngineState.TransferTarget.map = 12;
    std::vector<EventCommand> list = Commands({Cmd(124, {V(0), Flags(3), 0, 0})});
    Game_EventInterpreter in;
    in.currentCommand = &list[0];
    EXPECT_TRUE(in.CommandVariableOperationPlus());
    EXPECT_EQ(Var(0), 12);
    g_EngineState.TransferPending = false;
    // Pictures that are not shown: property 9 gives 0, the others -1.
    EXPECT_EQ(Plus(Flags(4), 3, 9), 0);
    EXPECT_EQ(Plus(Flags(4), 3, 0), -1);
    // Old chip numbering.
    SetDataVersion(220);
    EXPECT_EQ(ShiftLegacyChipNumber(20, -1), -1);
    EXPECT_EQ(ShiftLegacyChipNumber(40, -1), 24);
    EXPECT_EQ(ShiftLegacyChipNumber(10, -1), 10);
    EXPECT_EQ(ShiftLegacyChipNumber(20, 1), 36);
    EXPECT_EQ(ShiftLegacyChipNumber(10, 1), 10);
    EXPECT_EQ(ShiftLegacyChipNumber(20, 0), 20);
    SetDataVersion(230);
    EXPECT_EQ(ShiftLegacyChipNumber(20, -1), 20);
    // A game of the older format shifts whatever its data version.
    SetDataVersion(250);
    g_BasicGameData.utf8 = 0;
    EXPECT_EQ(ShiftLegacyChipNumber(40, -1), 24);
    EXPECT_EQ(ShiftLegacyChipNumber(20, 1), 36);
}

// Sub-codes 18 and 19 follow the main interpreter down its first children.
TEST_F(VariablePlusTest, TheEventTheMainInterpreterRunsNow) {
    std::vector<EventCommand> page = Commands({Cmd(103), Cmd(210, {500007})});
    std::vector<EventCommand> common = Commands({Cmd(103), Cmd(103), Cmd(103)});
    Game_EventInterpreter& main = g_SystemState.mainInterpreter;
    main.Reset(true);
    main.Setup(&page, 4, -1);
    main.commandIndex = 1;
    EXPECT_EQ(Plus(Flags(3), 18, 0), 4);
    EXPECT_EQ(Plus(Flags(3), 19, 0), 1);
    Game_EventInterpreter& child = main.children.emplace_back();
    child.Setup(&common, 4, 7);
    child.commandIndex = 2;
    EXPECT_EQ(Plus(Flags(3), 18, 0), 500007);
    EXPECT_EQ(Plus(Flags(3), 19, 0), 2);
    main.Reset(true);
}

TEST_F(VariablePlusTest, GraphicColumnsRowsAndCellNeedAGraphic) {
    world_.events[5].px = 3, world_.events[5].py = -2;
    g_MapState.events.resize(1);
    Game_Event& e = g_MapState.events[0];
    e.id = 5, e.activePage = 0;
    for (int code : {18, 19, 20, 21, 22}) EXPECT_EQ(Plus(Flags(1), 5, code), 0) << code;   // no sprite
    // A sprite of a character without graphic holds no graphic record.
    CharacterSprite sprite;
    sprite.character = &e;
    sprite.frame = 7;
    e.sprite = &sprite;
    for (int code : {18, 19, 20, 21, 22}) EXPECT_EQ(Plus(Flags(1), 5, code), 0) << code;
    // With a graphic the pixel offsets are the character's own.
    e.tileGraphic = 3;
    EXPECT_EQ(Plus(Flags(1), 5, 21), 3);
    EXPECT_EQ(Plus(Flags(1), 5, 22), -2);
    e.tileGraphic = -1;
    // An erased event under newer data shows no cell.
    SetDataVersion(321);
    e.fadeFrames = 5;
    EXPECT_EQ(Plus(Flags(1), 5, 20), -1);
    EXPECT_EQ(Plus(Flags(1), 5, 18), 0);
    e.sprite = nullptr;
    g_MapState.events.clear();
}

TEST_F(VariablePlusTest, PropertiesOfTheMapsOwnCharacters) {
    // Map event 5 as the seam sees it and as the map holds it.
    world_.events[5];
    g_MapState.events.resize(1);
    Game_Event& e = g_MapState.events[0];
    e.id = 5, e.activePage = 0, e.trigger = 2, e.options = {1, 2, 3};
    e.graphicKind = 0, e.pattern = 2;
    e.moveSpeed = 4, e.moveFrequency = 5, e.animationSpeed = 1, e.opacity = 128;
    struct Case {
        int code;
        int32_t value;
    } cases[] = {{8, 1}, {13, 2}, {14, 2}, {15, 3}, {16, 2}, {17, 0}, {23, 4}, {24, 5}, {25, 1}, {26, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Plus(Flags(1), 5, c.code), c.value);
    }
    e.options = {1, 2};   // fewer than three option bytes
    EXPECT_EQ(Plus(Flags(1), 5, 14), 0);
    e.options.clear();
    EXPECT_EQ(Plus(Flags(1), 5, 8), -1);
    e.graphicKind = 1;    // a pattern shown only while moving
    EXPECT_EQ(Plus(Flags(1), 5, 16), 0);
    // The page is chosen again first: its one page holds, then none.
    EXPECT_EQ(Plus(Flags(1), 5, 12), 1);
    e.source.pages.clear();
    EXPECT_EQ(Plus(Flags(1), 5, 12), 0);
    e.activePage = -1;
    EXPECT_EQ(Plus(Flags(1), 5, 13), -1);   // no active page
    EXPECT_EQ(Plus(Flags(1), 5, 16), 0);
    // An erased event under newer data.
    SetDataVersion(321);
    e.fadeFrames = 5;
    for (int code : {12, 13, 16}) EXPECT_EQ(Plus(Flags(1), 5, code), -1) << code;
    // The player has no page, trigger or page options.
    g_Player.moveSpeed = 6;
    for (auto [code, value] : {std::pair{12, 0}, {13, 0}, {14, 0}, {23, 6}}) EXPECT_EQ(Plus(Flags(1), -2, code), value) << code;
    g_Player = Game_Player();
    g_MapState.events.clear();
}

TEST_F(VariablePlusTest, MovingCountsRecentPixelMovement) {
    // The party looks two frames back, map events one; a character standing
    // still with no movement left in its history is not moving.
    world_.events[5];
    g_MapState.events.resize(1);
    Game_Event& e = g_MapState.events[0];
    e.id = 5, e.activePage = 0;
    g_Player.followers.resize(1);
    if (world_.party.size() < 2) world_.party.resize(2);   // the seam's player and first follower
    struct Case {
        const char* what;
        int32_t id;
        int32_t Game_Character::*field;
        int32_t moving;
    } cases[] = {
        {"player, x one frame ago", -2, &Game_Character::deltaXOneFrameAgo, 1},
        {"player, y two frames ago", -2, &Game_Character::deltaYTwoFramesAgo, 1},
        {"follower, x two frames ago", -3, &Game_Character::deltaXTwoFramesAgo, 1},
        {"event, y one frame ago", 5, &Game_Character::deltaYOneFrameAgo, 1},
        {"event, x two frames ago", 5, &Game_Character::deltaXTwoFramesAgo, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game_Character& who = c.id == -2 ? static_cast<Game_Character&>(g_Player)
                              : c.id == -3 ? g_Player.followers[0]
                                           : static_cast<Game_Character&>(e);
        EXPECT_EQ(Plus(Flags(1), c.id, 17), 0);
        who.*c.field = -4;
        EXPECT_EQ(Plus(Flags(1), c.id, 17), c.moving);
        who.*c.field = 0;
    }
    g_Player = Game_Player();
    g_MapState.events.clear();
}

TEST_F(VariablePlusTest, MidiBgmPositionAndLengthComeFromThePlayer) {
    const Game_SoundManager savedSound = g_SoundManager;
    const std::string savedFolder = ProgramFolderPath;
    g_SoundManager.bgmIsMidi = 1;
    g_SoundManager.currentMidiItem = 2;
    GetMidiBridge().UnloadDll();
    EXPECT_EQ(Plus(Flags(3), 3, 0), 0);   // no player: nothing to ask
    EXPECT_EQ(Plus(Flags(3), 5, 0), 0);
    // The stand-in player keeps the start position as its play position
    // and gives a file of n bytes a length of n x 1000 / 1024 ms.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    ProgramFolderPath = test_support::Narrow(folder + L"midi_player\\");
    ASSERT_EQ(GetMidiBridge().LoadDll(), 0) << ProgramFolderPath;
    const std::string smf = "MThd" + std::string("\0\0\0\6\0\0\0\1\0\x60", 10) + std::string(2034, '\0');
    ASSERT_EQ(GetMidiBridge().AddListFromMemory(smf.data(), int(smf.size()), 2), 0);
    GetMidiBridge().Play(2, 2500, 0);
    EXPECT_EQ(Plus(Flags(3), 3, 0), 2500);
    EXPECT_EQ(Plus(Flags(3), 5, 0), 2000);   // 2048 bytes
    g_SoundManager.currentMidiItem = 3;      // a file the player does not hold
    EXPECT_EQ(Plus(Flags(3), 5, 0), 0);
    GetMidiBridge().UnloadDll();
    ProgramFolderPath = savedFolder;
    g_SoundManager = savedSound;
}

TEST_F(VariablePlusTest, SoundMouseAndEventUnderTheMouse) {
    const Game_SoundManager savedSound = g_SoundManager;
    const Game_InputState savedInput = g_InputState;
    state_test::AddType(g_SystemDataBase, {1000}, 1);
    state_test::AddType(g_SystemDataBase, {1000}, 3);   // three BGM rows
    state_test::AddType(g_SystemDataBase, {1000}, 3);   // three BGS rows
    EXPECT_EQ(Plus(Flags(3), 1, 0), -1);   // nothing plays
    g_SoundManager.slots[0][2] = 77;
    g_SoundManager.currentBgm = 77;
    g_SoundManager.slots[1][5] = 78;       // a row beyond the BGS rows
    g_SoundManager.currentBgs = 78;
    EXPECT_EQ(Plus(Flags(3), 1, 0), 2);
    EXPECT_EQ(Plus(Flags(3), 2, 0), -1);
    g_SoundManager.bgmIsMidi = 1;
    g_SoundManager.currentMidiItem = 2;    // data number + 1
    EXPECT_EQ(Plus(Flags(3), 1, 0), 1);
    g_SoundManager = savedSound;

    g_InputState.MouseLeftPressed = 1, g_InputState.MouseLeftHeld = 1;
    g_InputState.MouseRightPressed = 0, g_InputState.MouseRightHeld = 1;
    g_InputState.MouseMiddlePressed = 0, g_InputState.MouseMiddleHeld = 0;
    g_InputState.Wheel = -3, g_InputState.MouseMoveX = 4, g_InputState.MouseMoveY = -5;
    for (auto [code, value] : {std::pair{7, 2}, {8, 1}, {9, 0}, {10, -3}, {11, 4}, {12, -5}})
        EXPECT_EQ(Plus(Flags(3), code, 0), value) << code;
    g_InputState = savedInput;

    // The mouse at (10, 20) of a 32-pixel grid: only the lower half of a
    // cell counts, all of it for a tall character; the lowest ID wins.
    g_MapState.events.resize(3);
    g_MapState.events[0].id = 9;
    g_MapState.events[1].id = 4;
    g_MapState.events[2].id = 2, g_MapState.events[2].fineX = 32 * 4;   // the next cell
    EXPECT_EQ(Plus(Flags(3), 13, 0), 4);
    world_.mouseY = 10;
    EXPECT_EQ(Plus(Flags(3), 13, 0), -1);
    g_MapState.events[0].tallFootprint = 1;
    EXPECT_EQ(Plus(Flags(3), 13, 0), 9);
    world_.mouseX = 32 + 640 * 0 + 5;   // over the event in the next cell
    world_.mouseY = 20;
    EXPECT_EQ(Plus(Flags(3), 13, 0), 2);
    g_MapState.events.clear();
}

TEST_F(VariablePlusTest, PropertiesOfShownPictures) {
    const Game_PictureList saved = g_PictureList;
    g_PictureList.pictures.resize(2);
    g_PictureList.pictures[0].number = 3, g_PictureList.pictures[0].pattern = 5;
    g_PictureList.pictures[1].number = 7, g_PictureList.pictures[1].pattern = 6;
    g_PictureList.RebuildIndex();
    SetVar(1, 7);
    EXPECT_EQ(Plus(Flags(4), 3, 4), 5);
    EXPECT_EQ(Plus(Flags(4), V(1), 4), 6);   // the number read through a variable
    EXPECT_EQ(Plus(Flags(4), 7, 9), 1);
    EXPECT_EQ(Plus(Flags(4), 5, 4), -1);     // 5 is not shown: the next one is not taken
    EXPECT_EQ(Plus(Flags(4), 5, 9), 0);
    g_PictureList = saved;
}

} // namespace
} // namespace interpreter_test
