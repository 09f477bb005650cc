/*
 * Checks how a map answers questions about half-tile positions: whether a character or a point may
 * be there, and which chip, tag, translucent ground or counter is found. Each case builds a small
 * map through EmptyMap or MapWith, adjusts loop flags, cells or tables where needed, and compares
 * the answers. Cells hold stored values, which the map turns into chip indexes, and those select
 * entries in chipFlags and chipTags. Characters are judged by two feet, one half tile below their
 * position, while point queries take the half tile itself. The counter case also swaps the global
 * hooks, so it has to restore them.
 */
#include "engine/map/game_map_state.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEmpty = 100000;
// Read as a base chip this is index -33 + 32 = -1, the value GetTileChip reports for it.
constexpr int32_t kBlockTile = -33;

// Stored value of base chip index `index` (32 and above).
constexpr int32_t Base(int32_t index) { return index - 32; }

// A 3 x 3 tile map (6 x 6 half tiles), every layer empty, chip 0's flags 0
// and base chips 32-39 with the flags a case gives.
Game_MapState EmptyMap() {
    // The id must not be negative for tag queries to answer from the table: GetTileTag gives 0
    // when mapId is -1. Width and height are set before SizeMapLayers because the layers are sized
    // from them.
    Game_MapState map;
    map.mapId = 1;
    map.mapData.info.width = 3;
    map.mapData.info.height = 3;
    SizeMapLayers(map.mapData);
    // With 40 entries the valid indexes are 0-39, so a stored 100, index 132, falls outside the
    // table.
    map.chipFlags.assign(40, 0);
    map.chipTags.assign(40, 0);
    return map;
}

// One cell to fill, in whole tiles rather than half tiles; value is the stored form, such as
// Base(33) = 1, not the chip index.
struct Cell {
    int layer, tx, ty;
    int32_t value;
};

// Starts from EmptyMap and overwrites only what is listed. Flags given for index 0 change how
// empty cells behave, since an empty cell reads as chip 0.
Game_MapState MapWith(const std::vector<Cell>& cells, const std::vector<std::pair<int32_t, int32_t>>& flags) {
    Game_MapState map = EmptyMap();
    // Layers are indexed column first, then row. Nothing checks the range, so a case must keep tx
    // and ty within 0-2; if a cell is listed twice, the later value wins.
    for (const Cell& c : cells) map.mapData.layers[c.layer][size_t(c.tx)][size_t(c.ty)] = c.value;
    for (auto [index, f] : flags) map.chipFlags[size_t(index)] = f;
    return map;
}

TEST(MapPassability, InsideMapBounds) {
    struct Row { bool loopX, loopY; int32_t x, y; bool edge, want; };
    // A character covers x and x + 1, so on 6 half tiles x may run from 0 to 4. The edge flag
    // admits y = -1, where the feet are still on row 0, but not -2. Looping lifts the limit on its
    // own axis only: with loopY, y 77 passes while x 6 is still refused.
    const Row rows[] = {
        {false, false, 0, 0, false, true},   {false, false, 4, 4, false, true},
        {false, false, 5, 0, false, false},  // 2W - 1: the right column would leave the map
        {false, false, 0, 5, false, false},  {false, false, -1, 0, false, false},
        {false, false, 0, -1, false, false}, {false, false, 0, -1, true, true},
        {false, false, 0, -2, true, false},  {true, false, 5, 0, false, true},
        {true, false, -100, 3, false, true}, {true, false, 0, 5, false, false},
        {false, true, 0, 77, false, true},   {false, true, 6, 77, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " loop " << r.loopX << r.loopY << " edge " << r.edge);
        Game_MapState map = EmptyMap();
        map.loopX = r.loopX, map.loopY = r.loopY;
        EXPECT_EQ(map.IsInsideMap(r.x, r.y, r.edge), r.want);
    }
}

// A row gives the cells and flags, then position, direction, mode and edge. Directions are 2 down,
// 4 left, 6 right and 8 up, with 0 for standing. The low four flag bits mean directions, unless
// 0x20 is set and turns them into quarters of the tile.
TEST(MapPassability, DirectionQuarterAndLayerRules) {
    struct Row {
        const char* name;
        std::vector<Cell> cells;
        std::vector<std::pair<int32_t, int32_t>> flags;
        int32_t x, y, dir, mode;
        bool edge, want;
    };
    // Position within the tile decides whether a direction bit matters in mode 1. At y 0 the feet
    // are on half row 1, the tile's lower half, so a step down crosses its bottom edge and bit 1
    // blocks; at y -1 they are on half row 0 and the step stays inside. At x 1 the feet straddle
    // tiles 0 and 1, so the right bit of tile 0 and the left bit of tile 1 block even in mode 0.
    const Row rows[] = {
        {"all layers empty, chip 0 open", {}, {}, 0, 0, 0, 1, false, true},
        {"all layers empty, chip 0 closed", {}, {{0, 0xf}}, 0, 0, 0, 1, false, false},
        {"block value over an open chip", {{1, 0, 0, kBlockTile}, {0, 0, 0, Base(33)}}, {}, 0, 0, 0, 1, false, false},
        {"upper chip hides a closed one", {{2, 0, 0, Base(33)}, {0, 0, 0, Base(34)}}, {{34, 0xf}}, 0, 0, 0, 1, false,
         true},
        {"index beyond the flag table", {{0, 0, 0, 100}}, {}, 0, 0, 0, 1, false, false},
        {"negative index below -1", {{0, 0, 0, -40}}, {}, 0, 0, 0, 1, false, false},
        {"big autotile index", {{0, 0, 0, 2000000000}}, {}, 0, 0, 0, 1, false, false},
        // Quarter chips: the left foot of a character at (0, 1) is (0, 2),
        // the top-left quarter of tile (0, 1).
        {"quarter: left foot in the blocked quarter", {{0, 0, 1, Base(33)}}, {{33, 0x28}}, 0, 1, 0, 1, false, false},
        {"quarter: left foot in an open quarter", {{0, 0, 1, Base(33)}}, {{33, 0x28}}, 1, 1, 0, 1, false, true},
        {"quarter: mode 2 blocks any quartered chip", {{0, 0, 1, Base(33)}}, {{33, 0x28}}, 1, 1, 0, 2, false, false},
        {"quarter: all quarters open", {{0, 0, 1, Base(33)}}, {{33, 0x20}}, 0, 1, 0, 2, false, true},
        {"quarter: bottom-right of (1, 1)", {{0, 0, 0, Base(33)}}, {{33, 0x21}}, 0, 0, 0, 1, false, false},
        // Direction bits in mode 1.
        {"down bit, even y", {{0, 0, 0, Base(33)}}, {{33, 1}}, 0, 0, 2, 1, false, false},
        {"down bit, odd y", {{0, 0, 0, Base(33)}}, {{33, 1}}, 0, -1, 2, 1, true, true},
        {"up bit, odd y", {{0, 0, 0, Base(33)}}, {{33, 8}}, 0, -1, 8, 1, true, false},
        {"up bit, even y", {{0, 0, 0, Base(33)}}, {{33, 8}}, 0, 0, 8, 1, false, true},
        {"right bit, column 0, even x", {{0, 0, 0, Base(33)}}, {{33, 4}}, 0, 0, 6, 1, false, false},
        {"right bit, column 1 only", {{0, 1, 0, Base(33)}}, {{33, 4}}, 1, 0, 6, 1, false, true},
        {"right bit, column 0, odd x (any mode)", {{0, 0, 0, Base(33)}}, {{33, 4}}, 1, 0, 6, 0, false, false},
        {"left bit, column 0, even x", {{0, 0, 0, Base(33)}}, {{33, 2}}, 0, 0, 4, 1, false, false},
        {"left bit, column 1, odd x (any mode)", {{0, 1, 0, Base(33)}}, {{33, 2}}, 1, 0, 4, 0, false, false},
        {"left bit, column 0, odd x, mode 0", {{0, 0, 0, Base(33)}}, {{33, 2}}, 1, 0, 4, 0, false, true},
        {"down bit, mode 0 ignores it", {{0, 0, 0, Base(33)}}, {{33, 1}}, 0, 0, 2, 0, false, true},
        {"down bit, standing (dir 0)", {{0, 0, 0, Base(33)}}, {{33, 1}}, 0, 0, 0, 1, false, true},
        // Mode 2: the direction's bit blocks whatever the position.
        {"mode 2 down bit", {{0, 0, 0, Base(33)}}, {{33, 1}}, 0, -1, 2, 2, true, false},
        {"mode 2 up bit", {{0, 0, 0, Base(33)}}, {{33, 8}}, 0, 0, 8, 2, false, false},
        {"mode 2 other bit", {{0, 0, 0, Base(33)}}, {{33, 2}}, 0, 0, 6, 2, false, true},
        // 0x200: the layer below is judged too.
        {"0x200 over a closed chip", {{1, 0, 0, Base(33)}, {0, 0, 0, Base(34)}}, {{33, 0x200}, {34, 0xf}}, 0, 0, 0, 1,
         false, false},
        {"0x200 over empty", {{1, 0, 0, Base(33)}}, {{33, 0x200}}, 0, 0, 0, 1, false, true},
        {"0x204 refuses by itself", {{1, 0, 0, Base(33)}}, {{33, 0x204}}, 0, 0, 6, 1, false, false},
        {"0x200 over a block value", {{2, 1, 0, Base(33)}, {0, 1, 0, kBlockTile}}, {{33, 0x200}}, 1, 0, 0, 1, false,
         false},
        {"0x10 does not reach below", {{1, 0, 0, Base(33)}, {0, 0, 0, Base(34)}}, {{33, 0x10}, {34, 0xf}}, 0, 0, 0, 1,
         false, true},
        {"outside the map", {}, {}, 5, 0, 0, 1, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh map for each row keeps one row's cells and flags from leaking into the next.
        Game_MapState map = MapWith(r.cells, r.flags);
        EXPECT_EQ(map.IsPassable(r.x, r.y, r.dir, r.mode, r.edge), r.want);
    }
}

// Coordinates wrap modulo 6 half tiles, negative ones included: -7 becomes 5, so the left foot
// lands in closed column 2 and the right foot in column 0.
TEST(MapPassability, LoopingMapWrapsBothWays) {
    // A closed chip in the last column and the last row.
    Game_MapState map = MapWith({{0, 2, 0, Base(33)}, {0, 0, 2, Base(33)}}, {{33, 0xf}});
    map.loopX = map.loopY = true;
    EXPECT_FALSE(map.IsPassable(-1, 0, 0, 1, false));   // right foot at x 0, left foot at x -1 = 5
    EXPECT_FALSE(map.IsPassable(-7, 0, 0, 1, false));
    EXPECT_TRUE(map.IsPassable(6, 0, 0, 1, false));      // = x 0
    EXPECT_FALSE(map.IsPassable(0, -3, 0, 1, false));     // feet at y -2 = 4
    EXPECT_TRUE(map.IsPassable(0, 5, 0, 1, false));       // feet at y 6 = 0
    EXPECT_FALSE(map.IsPointPassable(-1, 0));
    EXPECT_FALSE(map.IsPointPassable(11, 1));
    // Without looping the same x of -1 is refused for being outside, not because of the closed
    // chip.
    map.loopX = map.loopY = false;
    EXPECT_FALSE(map.IsPassable(-1, 0, 0, 1, false));
    EXPECT_FALSE(map.IsPointPassable(6, 1));
}

// Queries must answer even when the cell storage is empty or smaller than the map size says.
// Passability then fails closed, while tag, counter and translucency give their neutral answers.
TEST(MapPassability, MapWithoutCellsBlocksEverything) {
    Game_MapState map = EmptyMap();
    // Looping combined with zero width matters because wrapping by 2 * width would be a division
    // by zero.
    map.loopX = map.loopY = true;
    map.mapData.info.width = 0;
    for (auto& layer : map.mapData.layers) layer.clear();
    EXPECT_FALSE(map.IsPassable(0, 0, 0, 1, false));
    EXPECT_FALSE(map.IsPointPassable(0, 0));
    EXPECT_EQ(map.GetTileChip(0, 0, 0), -1);
    EXPECT_EQ(map.GetTileTag(0, 0), 0);
    EXPECT_FALSE(map.IsCounterAt(0, 0));
    EXPECT_FALSE(map.IsOnTranslucentChips(0, 0));
    // A column shorter than the map claims reads as the blocking chip.
    Game_MapState shortMap = EmptyMap();
    // Only column 1 of layer 2 is lost. At x 0 both feet stay in column 0 and pass; at x 1 the
    // right foot is on half tile 2, in column 1, and is blocked. Layer 1 still answers 0 for that
    // column.
    shortMap.mapData.layers[2][1].clear();
    EXPECT_TRUE(shortMap.IsPassable(0, 0, 0, 1, false));
    EXPECT_FALSE(shortMap.IsPassable(1, 0, 0, 1, false));
    EXPECT_FALSE(shortMap.IsPointPassable(2, 0));
    EXPECT_EQ(shortMap.GetTileChip(3, 1, 2), -1);
    EXPECT_EQ(shortMap.GetTileChip(3, 1, 1), 0);
    // Keeps only column 0 of layer 0, so half tile 4, in column 2, has no cell there.
    shortMap.mapData.layers[0].resize(1);
    EXPECT_FALSE(shortMap.IsCounterAt(4, 0));
    EXPECT_EQ(shortMap.GetTileChip(4, 0, 0), -1);
}

// A point has no direction, so a chip without 0x20 closes it only when all four low bits are set:
// 0xf blocks, 0x7 does not.
TEST(MapPassability, PointPassability) {
    struct Row {
        const char* name;
        std::vector<Cell> cells;
        std::vector<std::pair<int32_t, int32_t>> flags;
        int32_t px, py;
        bool want;
    };
    // Two rules differ from those for characters: 0x10 hands the decision to the layer below, so a
    // closed chip there blocks, whereas IsPassable stops at the 0x10 chip and passes. With 0x228
    // the blocked quarter does not refuse by itself, because 0x200 also defers to the layer below.
    const Row rows[] = {
        {"empty", {}, {}, 0, 0, true},
        {"block value", {{2, 0, 0, kBlockTile}}, {}, 0, 0, false},
        {"closed chip", {{0, 0, 0, Base(33)}}, {{33, 0xf}}, 1, 1, false},
        {"quarter blocked", {{0, 0, 0, Base(33)}}, {{33, 0x28}}, 0, 0, false},
        {"quarter open", {{0, 0, 0, Base(33)}}, {{33, 0x28}}, 1, 0, true},
        {"quarter bit under 0x200 lets the layer below decide", {{1, 0, 0, Base(33)}}, {{33, 0x228}}, 0, 0, true},
        {"0x200 over closed", {{1, 0, 0, Base(33)}, {0, 0, 0, Base(34)}}, {{33, 0x200}, {34, 0xf}}, 0, 0, false},
        {"0x10 over closed", {{1, 0, 0, Base(33)}, {0, 0, 0, Base(34)}}, {{33, 0x10}, {34, 0xf}}, 0, 0, false},
        {"0x10 over empty", {{1, 0, 0, Base(33)}}, {{33, 0x10}}, 0, 0, true},
        {"0x10 on layer 0", {{0, 0, 0, Base(33)}}, {{33, 0x10}}, 0, 0, true},
        {"direction bits only", {{0, 0, 0, Base(33)}}, {{33, 0x7}}, 0, 0, true},
        {"index beyond the table", {{0, 0, 0, 100}}, {}, 0, 0, false},
        {"outside", {}, {}, 6, 0, false},
        {"outside above", {}, {}, 0, -1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Game_MapState map = MapWith(r.cells, r.flags);
        EXPECT_EQ(map.IsPointPassable(r.px, r.py), r.want);
    }
}

// Horizontal wrapping applies here although the map does not loop: -1 becomes half tile 5, in
// column 2. A layer number outside 0-2 gives -1, just like a block value.
TEST(MapTileQueries, ChipOfOneLayer) {
    Game_MapState map = MapWith({{0, 2, 0, Base(37)}, {1, 0, 0, 250003}, {2, 0, 0, kBlockTile}}, {});
    EXPECT_EQ(map.GetTileChip(-1, 0, 0), 37);   // the last column
    EXPECT_EQ(map.GetTileChip(5, 1, 0), 37);
    EXPECT_EQ(map.GetTileChip(0, 0, 1), 1);     // autotile 250003
    EXPECT_EQ(map.GetTileChip(1, 1, 0), 0);     // empty: no fall-through
    EXPECT_EQ(map.GetTileChip(0, 0, 2), -1);
    EXPECT_EQ(map.GetTileChip(0, 0, 3), -1);
    EXPECT_EQ(map.GetTileChip(0, 0, -1), -1);
}

// Layers are searched from the top down, and the first tag other than 0 under either foot wins.
// Tag 0 counts as none and lets the search go on.
TEST(MapTileQueries, TagUnderTheFeet) {
    // Feet of a character at (0, 0): (0, 1) in tile (0, 0), (1, 1) in tile (0, 0);
    // of a character at (1, 0): (1, 1) in tile (0, 0) and (2, 1) in tile (1, 0).
    Game_MapState map = MapWith({{2, 0, 0, Base(33)}, {2, 1, 0, Base(34)}, {1, 1, 0, Base(35)}, {1, 2, 0, Base(35)},
                                 {0, 2, 1, kBlockTile}},
                                {});
    map.chipTags[33] = 0, map.chipTags[34] = 7, map.chipTags[35] = 9;
    EXPECT_EQ(map.GetTileTag(1, 0), 7);   // tags 0 and 7 on layer 2, 9 below
    EXPECT_EQ(map.GetTileTag(4, 0), 9);   // layer 2 empty at (4, 1) and (5, 1); layer 1 has 9
    EXPECT_EQ(map.GetTileTag(0, 0), 0);
    EXPECT_EQ(map.GetTileTag(4, 1), 0);   // -1 on layer 0 counts as none
    // Leaves indexes 0-33, so chips 34 and 35 lose their tags and read as 0.
    map.chipTags.resize(34);
    EXPECT_EQ(map.GetTileTag(1, 0), 0);   // indexes beyond the tag table
    map.mapId = -1;
    // Chip 33 now has tag 5, so the 0 expected next can only come from the negative map id.
    map.chipTags.assign(40, 5);
    EXPECT_EQ(map.GetTileTag(0, 0), 0);
}

// Both feet need a chip with 0x40. At (1, 0) the left foot has one on layer 1 and the right foot
// only on layer 0, and the two are not combined.
TEST(MapTileQueries, TranslucentGround) {
    Game_MapState map = MapWith({{1, 0, 0, Base(33)}, {1, 1, 0, Base(34)}, {0, 1, 0, Base(33)}}, {{33, 0x40}});
    EXPECT_TRUE(map.IsOnTranslucentChips(0, 0));    // both feet on chip 33, layer 1
    EXPECT_FALSE(map.IsOnTranslucentChips(1, 0));   // one foot on chip 34
    // Bit 0x40 is tested on its own, so the extra bit 1 does no harm.
    map.chipFlags[34] = 0x41;
    EXPECT_TRUE(map.IsOnTranslucentChips(1, 0));
    // Indexes outside the table take the last entry's flags.
    Game_MapState far = MapWith({{2, 0, 0, 100}, {2, 0, 1, kBlockTile}}, {{39, 0x40}});
    EXPECT_TRUE(far.IsOnTranslucentChips(0, 0));
    EXPECT_TRUE(far.IsOnTranslucentChips(0, 2));
    far.chipFlags[39] = 0;
    EXPECT_FALSE(far.IsOnTranslucentChips(0, 0));
}

// The rows fit a reach of x - 1 to x + 1 and y to y + 1, six points in all. At (4, 0) that starts
// at x 3, on the counter; at (5, 0) it starts at 4 and misses. With whole-tile steps the side
// reach is gone, so (1, 0) and (4, 0) fail.
TEST(MapTileQueries, CounterInReach) {
    // A counter at tile (1, 0), half tiles x 2-3, y 0-1.
    Game_MapState map = MapWith({{1, 1, 0, Base(33)}}, {{33, 0x80}});
    struct Row { int32_t x, y; bool wholeTile, want; };
    const Row rows[] = {
        {1, 0, false, true},  {4, 0, false, true},  {5, 0, false, false}, {0, 0, false, false},
        {2, -1, false, true}, {2, 1, false, true},  {2, 2, false, false},  {3, 1, true, true},
        {1, 0, true, false},  {4, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " whole " << r.wholeTile);
        // The hooks are global, so a row's change would carry over into later rows and tests.
        // EXPECT_EQ does not leave the function on failure, so the restore below still runs.
        MapStateHooks saved = g_MapStateHooks;
        if (r.wholeTile) g_MapStateHooks.wholeTileSteps = [] { return true; };
        EXPECT_EQ(map.IsCounterAt(r.x, r.y), r.want);
        g_MapStateHooks = saved;
    }
    // A block value among the six points on the counter's layer cancels it.
    map.mapData.layers[1][0][0] = kBlockTile;
    // From (1, 0) the reach covers x 0-2 and touches the block value in tile 0; from (4, 0) it
    // covers x 3-5 and does not.
    EXPECT_FALSE(map.IsCounterAt(1, 0));
    EXPECT_TRUE(map.IsCounterAt(4, 0));
}

} // namespace
