// Map chip (240), tileset (241) and chip range (242) commands on the map
// state, with the autotile joining along the filled rectangle.
#include "engine/interpreter/commands_map_chip.h"
#include "engine/map/game_map_state.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

constexpr int kSize = 10;

class MapChipTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = kSize;
        g_MapState.mapData.info.height = kSize;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.chipFlags.assign(64, 0);
        g_MapState.originalChipFlags = g_MapState.chipFlags;
        Fill(0, 5);   // layer 1: base cells
    }
    void TearDown() override {
        g_MapState = Game_MapState();
        InterpreterTest::TearDown();
    }
    static void Fill(int layer, int32_t value) {
        for (auto& column : g_MapState.mapData.layers[layer]) column.assign(kSize, value);
    }
    static int32_t At(int layer, int x, int y) { return g_MapState.mapData.layers[layer][size_t(x)][size_t(y)]; }
    // Rows y0..y0+h-1 of columns x0..x0+w-1.
    static std::vector<std::vector<int32_t>> Block(int layer, int x0, int y0, int w, int h) {
        std::vector<std::vector<int32_t>> rows;
        for (int y = y0; y < y0 + h; ++y) {
            rows.emplace_back();
            for (int x = x0; x < x0 + w; ++x) rows.back().push_back(At(layer, x, y));
        }
        return rows;
    }
    void Run(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        RunToEnd(list);
    }
    using Rows = std::vector<std::vector<int32_t>>;
};

TEST_F(MapChipTest, AnAutotileBlockJoinsItsQuarters) {
    Run({Cmd(242, {1, 3, 3, 3, 3, 5})});
    EXPECT_EQ(Block(0, 3, 3, 3, 3), (Rows{{600214, 602244, 602041}, {601414, 604444, 604141}, {601402, 604422, 604120}}));
    EXPECT_EQ(At(0, 2, 3), 5);   // the base cells around stay
    EXPECT_EQ(At(0, 6, 6), 5);
    EXPECT_EQ(At(1, 4, 4), kEmptyTile);   // other layers play no part
    EXPECT_FALSE(g_EngineState.tilesetChanged);
}

TEST_F(MapChipTest, NeighboursOfAFillAreJoinedAgainAndTheBorderCountsAsSame) {
    Fill(0, 604444);   // autotile slot 5 everywhere
    Run({Cmd(242, {1, 4, 4, 1, 1, 8})});   // a base chip into the middle
    EXPECT_EQ(At(0, 4, 4), 0);
    EXPECT_EQ(Block(0, 3, 3, 3, 3), (Rows{{604443, 604422, 604434}, {604141, 0, 601414}, {604344, 602244, 603444}}));

    Fill(0, 5);
    Run({Cmd(242, {1, 0, 0, 2, 2, 5})});   // the map's corner: no edge toward the outside
    EXPECT_EQ(Block(0, 0, 0, 2, 2), (Rows{{604444, 604141}, {604422, 604120}}));
}

// A damaged map may hold an autotile number near the top of the int range;
// its neighbours are still told apart by their autotile alone.
TEST_F(MapChipTest, AnAutotileAtTheTopOfTheIntRangeIsJoinedAsAnyOther) {
    constexpr int32_t kTop = 2147400000;   // the largest whole autotile the int range holds
    Fill(0, kTop + 4444);
    Run({Cmd(242, {1, 4, 4, 1, 1, 8})});
    EXPECT_EQ(Block(0, 3, 3, 3, 3), (Rows{{kTop + 4443, kTop + 4422, kTop + 4434},
                                          {kTop + 4141, 0, kTop + 1414},
                                          {kTop + 4344, kTop + 2244, kTop + 3444}}));
}

TEST_F(MapChipTest, RangesAreClippedAndBadValuesDoNothing) {
    SetVar(0, kSize - 1);
    Run({Cmd(242, {1, V(0), 0, 3, 2, 8})});   // at the right edge: one column of two cells
    EXPECT_EQ(Block(0, 8, 0, 2, 3), (Rows{{5, 0}, {5, 0}, {5, 5}}));
    Fill(0, 5);
    Run({Cmd(242, {4, 0, 0, 2, 2, 8}), Cmd(242, {1, kSize, 0, 2, 2, 8}), Cmd(242, {1, 0, -1, 2, 2, 8}),
         Cmd(242, {1, 0, 0, 2, 2, 100}), Cmd(242, {1, 0, 0, 0, -3, 8})});
    for (int x = 0; x < kSize; ++x)
        for (int y = 0; y < kSize; ++y) ASSERT_EQ(At(0, x, y), 5) << x << "," << y;
    g_SystemState.tileMode = 1;
    g_EngineState.emptyRunRebuild = false;
    Run({Cmd(242, {2, 0, 0, 1, 1, 8})});
    EXPECT_EQ(At(1, 0, 0), 0);
    EXPECT_TRUE(g_EngineState.emptyRunRebuild);
}

TEST_F(MapChipTest, ChipFlagWords) {
    struct Case {
        const char* name;
        int tileMode;
        int32_t chip;
        int index;
    } cases[] = {
        {"literal 8 is the first base cell", 0, 8, 32},
        {"chip-image mode shifts by one", 1, 8, 33},
        {"literal -11 is autotile slot 8", 0, -11, 8},
        {"a variable holds a chip index", 0, V(3), 40},
    };
    SetVar(3, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MapState.chipFlags.assign(64, 0);
        g_EngineState.tilesetChanged = false;
        g_SystemState.tileMode = c.tileMode;
        Run({Cmd(240, {c.chip, 0x55})});
        EXPECT_EQ(g_MapState.chipFlags[size_t(c.index)], 0x55);
        EXPECT_EQ(std::count(g_MapState.chipFlags.begin(), g_MapState.chipFlags.end(), 0x55), 1);
        EXPECT_TRUE(g_EngineState.tilesetChanged);
    }
    g_SystemState.tileMode = 0;
    g_EngineState.tilesetChanged = false;
    Run({Cmd(240, {100, 0x55})});   // beyond the table: nothing, but the view refreshes
    EXPECT_EQ(std::count(g_MapState.chipFlags.begin(), g_MapState.chipFlags.end(), 0x55), 1);
    EXPECT_TRUE(g_EngineState.tilesetChanged);
    Run({Cmd(240, {-1000000, 0})});
    EXPECT_EQ(g_MapState.chipFlags, g_MapState.originalChipFlags);

    // An unconvertible literal is reported by the conversion and addresses
    // index 0 (no running scene here, so the report shows nothing).
    EventCommand bad = Cmd(240, {-5, 0x66});
    Game_EventInterpreter in;
    in.currentCommand = &bad;
    g_EngineState.SceneState = 0;
    EXPECT_TRUE(in.CommandMapChip());
    EXPECT_EQ(g_MapState.chipFlags[0], 0x66);
}

TEST_F(MapChipTest, ChangingTheTilesetReplacesTheChipTables) {
    TileSet other;
    other.imageNames[0] = "base.png";
    other.imageNames[31] = "last.png";
    other.chipFlags.assign(40, 7);
    other.chipTags.assign(40, 2);
    g_MapState.tileSets = {TileSet(), other};
    g_MapState.chipFlags[3] = 9;
    Run({Cmd(241, {2})});   // equal to the number of tilesets: nothing
    EXPECT_EQ(g_MapState.chipFlags.size(), 64u);
    EXPECT_FALSE(g_EngineState.graphicReload);
    Run({Cmd(241, {1})});
    EXPECT_EQ(g_MapState.tileSet, other);
    EXPECT_EQ(g_MapState.baseTileImage, "base.png");
    EXPECT_EQ(g_MapState.autotileImages[30], "last.png");
    EXPECT_EQ(g_MapState.chipFlags, other.chipFlags);
    EXPECT_EQ(g_MapState.originalChipFlags, other.chipFlags);
    EXPECT_EQ(g_MapState.chipTags, other.chipTags);
    EXPECT_TRUE(g_EngineState.graphicReload);
    EXPECT_TRUE(g_EngineState.tilesetChanged);
    EXPECT_EQ(At(0, 0, 0), 5);   // the layers stay
}

TEST(AutotilePieces, QuarterVariants) {
    // vertical, horizontal, diagonal -> variant
    const int table[8][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},
                             {0, 1, 0, 2}, {0, 1, 1, 2}, {1, 1, 0, 3}, {1, 1, 1, 4}};
    for (const auto& r : table) EXPECT_EQ(GetAutotileQuarterVariant(r[0], r[1], r[2]), r[3]);
    bool allSame[9] = {true, true, true, true, false, true, true, true, true};
    EXPECT_EQ(ComputeAutotilePieceCode(allSame), 4444);
}

} // namespace
} // namespace interpreter_test
