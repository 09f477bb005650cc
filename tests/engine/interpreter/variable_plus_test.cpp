#include "engine/interpreter/commands_variable.h"
#include "engine/map/game_map_state.h"
#include "interpreter_fixture.h"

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
    EXPECT_EQ(Plus(Flags(2, 0, 3 << 16), 3, 2), 1);   // an event stands there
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
    } cases[] = {{0, 1}, {14, 8}, {15, 5}, {16, 4}, {24, 1}, {26, 0}, {18, -1}, {19, -1}, {99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Plus(Flags(3), c.code, 0), c.value);
    }
    // A pending transfer holds the run loop; the handler is called directly.
    g_EngineState.transferPending = true;
    g_EngineState.transferMap = 12;
    std::vector<EventCommand> list = Commands({Cmd(124, {V(0), Flags(3), 0, 0})});
    Game_EventInterpreter in;
    in.currentCommand = &list[0];
    EXPECT_TRUE(in.CommandVariableOperationPlus());
    EXPECT_EQ(Var(0), 12);
    g_EngineState.transferPending = false;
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
}

} // namespace
} // namespace interpreter_test
