// The tile layers, panorama, fog and character sprites against a recording
// graphics table: a fake graphic cache whose handles name the cache entry
// and the piece (entry e, handle k: (e + 1) x 10000 + k, piece n is k =
// n + 1), and a list of the drawing calls. Expected cells and positions
// are worked out by hand from the layouts.
#include "engine/map/character_sprite.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_view_graphics.h"
#include "engine/map/panorama_fog.h"
#include "engine/map/tile_map_view.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FakeCache {
    std::map<std::string, std::pair<int, int>> files;   // name -> image size
    std::map<std::string, int> index;
    std::vector<std::vector<int>> entries;
    std::map<int, std::pair<int, int>> sizes;           // handle -> size
    std::map<int, int> coverage;                        // handle -> what its draw does (0 when not listed)
    std::vector<std::string> calls;
    int area[4] = {0, 0, 640, 480};                     // the draw area
    int blend[2] = {0, 255};                            // what the blend was before the calls
    int maskInUse = 0;
    std::map<int, uint64_t> versions;                   // handle -> its pixels' version (1 when not listed)
    std::map<int, bool> unstamped;                      // handles whose pixels cannot be told
    int putBackResult = 0;
    int questions = 0;                                  // coverage and pixel questions asked
};
FakeCache* fake = nullptr;

int Handle(int entry, int k) { return (entry + 1) * 10000 + k; }

std::string Str(const char* verb, std::initializer_list<int> values) {
    std::string s = verb;
    for (int v : values) s += " " + std::to_string(v);
    return s;
}

MapViewGraphics RecordingGraphics() {
    MapViewGraphics g = DefaultMapViewGraphics();
    g.loadGraphic = [](int first, int second, int pixels, const std::string& name) {
        if (fake->index.count(name)) return true;
        auto it = fake->files.find(name);
        if (it == fake->files.end()) return false;
        const int w = it->second.first, h = it->second.second;
        const int xs = pixels ? w / first : first, ys = pixels ? h / second : second;
        const int e = int(fake->entries.size());
        fake->index[name] = e;
        std::vector<int> handles{Handle(e, 0)};
        fake->sizes[Handle(e, 0)] = {w, h};
        for (int k = 1; k <= xs * ys; ++k) {
            handles.push_back(Handle(e, k));
            fake->sizes[Handle(e, k)] = {w / xs, h / ys};
        }
        fake->entries.push_back(handles);
        return true;
    };
    g.findGraphic = [](const std::string& name) {
        auto it = fake->index.find(name);
        return it == fake->index.end() ? -1 : it->second;
    };
    g.graphicEntry = [](int i) -> const std::vector<int>* {
        return i >= 0 && size_t(i) < fake->entries.size() ? &fake->entries[size_t(i)] : nullptr;
    };
    g.graphicCount = [] { return int(fake->entries.size()); };
    g.maskInUse = [] { return fake->maskInUse; };
    g.setMaskEnabled = [](int) {};
    g.querySize = [](int graph, int* w, int* h) {
        auto it = fake->sizes.find(graph);
        if (it == fake->sizes.end()) return -1;
        *w = it->second.first, *h = it->second.second;
        return 0;
    };
    g.createSubGraph = [](int x, int y, int w, int h, int graph) {
        fake->calls.push_back(Str("sub", {x, y, w, h, graph}));
        return 99;
    };
    g.deleteGraph = [](int graph) { fake->calls.push_back(Str("delete", {graph})); };
    g.drawAt = [](int x, int y, int graph, int t) { fake->calls.push_back(Str("at", {x, y, graph, t})); };
    g.drawStretched = [](int x1, int y1, int x2, int y2, int graph, int t) {
        fake->calls.push_back(Str("stretch", {x1, y1, x2, y2, graph, t}));
    };
    g.drawStretchedFloat = [](float x1, float y1, float x2, float y2, int graph, int) {
        fake->calls.push_back(Str("stretchf", {int(x1 * 2), int(y1 * 2), int(x2 * 2), int(y2 * 2), graph}));
    };
    g.drawRect = [](int x, int y, int sx, int sy, int w, int h, int graph, int t) {
        fake->calls.push_back(Str("rect", {x, y, sx, sy, w, h, graph, t}));
    };
    g.setDrawBlend = [](int m, int p) { fake->calls.push_back(Str("blend", {m, p})); };
    g.getDrawBlend = [](int* m, int* p) { *m = fake->blend[0], *p = fake->blend[1]; };
    g.drawArea = [](int* l, int* t, int* r, int* b) { *l = fake->area[0], *t = fake->area[1], *r = fake->area[2], *b = fake->area[3]; };
    g.setDrawColorScale = [](int r, int gr, int b) { fake->calls.push_back(Str("scale", {r, gr, b})); };
    g.restoreToneBrightness = [] { fake->calls.push_back("tone"); };
    g.drawCoverage = [](int graph, int, int examine) {
        ++fake->questions;
        auto it = fake->coverage.find(graph);
        const int c = it == fake->coverage.end() ? 0 : it->second;
        return c >= 1 && !examine ? 0 : c;
    };
    g.pixelStamp = [](int graph, DuZiz::GraphPixelStamp* out) {
        ++fake->questions;
        if (fake->unstamped.count(graph)) return -1;
        auto it = fake->versions.find(graph);
        *out = DuZiz::GraphPixelStamp{};
        out->contentVersion = it == fake->versions.end() ? 1 : it->second;
        out->width = graph;   // tells the graphs apart
        return 0;
    };
    g.keepDrawArea = [](DuZiz::DrawAreaPixels* out) {
        fake->calls.push_back("keep");
        out->held = true;
        return 0;
    };
    g.putBackDrawArea = [](const DuZiz::DrawAreaPixels&) {
        fake->calls.push_back("put back");
        return fake->putBackResult;
    };
    return g;
}

// Drawing calls only (blend and scale calls left out).
std::vector<std::string> Draws() {
    std::vector<std::string> out;
    for (const std::string& c : fake->calls)
        if (c.rfind("blend", 0) && c.rfind("scale", 0) && c != "tone") out.push_back(c);
    return out;
}

class MapViewTest : public testing::Test {
protected:
    void SetUp() override {
        saved_[0] = TileSize, saved_[1] = ScreenScale, saved_[2] = ScreenWidth, saved_[3] = ScreenHeight;
        saved_[4] = FrameInterval;
        TileSize = 32, ScreenScale = 1, ScreenWidth = 640, ScreenHeight = 480, FrameInterval = 1;
        fake = &cache_;
        g_MapViewGraphics = RecordingGraphics();
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_GameIni = GameIniSettings();
        g_CharacterSettings = CharacterSettings{};
        g_MapState = Game_MapState();
        cache_.files["base.png"] = {256, 64};    // 16 chips
        cache_.files["auto.png"] = {96, 160};    // 3 frames
    }
    void TearDown() override {
        g_MapViewGraphics = DefaultMapViewGraphics();
        TileSize = saved_[0], ScreenScale = saved_[1], ScreenWidth = saved_[2], ScreenHeight = saved_[3];
        FrameInterval = saved_[4];
        g_MapState = Game_MapState();
        g_EngineState = Game_EngineState();
        fake = nullptr;
    }
    void MakeMap(int w, int h) {
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = w;
        g_MapState.mapData.info.height = h;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.baseTileImage = "base.png";
        g_MapState.autotileImages[0] = "auto.png";
        g_MapState.chipFlags.assign(48, 0);
    }
    void Draw(TileMapView& view, int pass, int row = -1) {
        if (pass == 0) {
            view.originX = g_MapState.displayX / 4;
            view.originY = g_MapState.displayY / 4;
            g_EngineState.visibleRange[0] = kRangeNotComputed;
        }
        view.DrawLayers(pass, row);
    }
    FakeCache cache_;

private:
    int saved_[5];
};

// Entry 0 is the base tileset, entry 1 the autotile image.
int Base(int chip) { return Handle(0, chip + 1); }
int Auto(int cell) { return Handle(1, cell + 1); }

TEST_F(MapViewTest, AutotileQuartersFollowTheDigitsAndTheAnimationFrame) {
    // 201234 with n = 3: the quarter of digit d in row 2d (top) or 2d + 1
    // (bottom) of the rows of pieces, column 2f (left) or 2f + 1 (right).
    // An image of 96 pixels has 6 pieces a row; one of 112 (three frames
    // and half a tile more) has 7, the last of them in no frame.
    struct Case {
        int imageWidth, updateCounter;
        int cells[4];
    } cases[] = {
        {96, 0, {12, 25, 42, 55}},      // frame 0
        {96, 20, {14, 27, 44, 57}},     // frame 1
        {96, 39, {14, 27, 44, 57}},     // still frame 1 (39 / 20)
        {96, 100, {16, 29, 46, 59}},    // frame 5 mod 3 = 2
        {96, 120, {12, 25, 42, 55}},    // frame 6 mod 3 = 0
        {112, 0, {14, 29, 49, 64}},     // rows 2, 4, 7, 9 of 7 pieces
        {112, 40, {18, 33, 53, 68}},    // frame 2
    };
    for (const Case& c : cases) {
        cache_.files["auto.png"] = {c.imageWidth, 160};
        MakeMap(1, 1);
        g_MapState.mapData.layers[0][0][0] = 201234;
        g_MapState.updateCounter = c.updateCounter;
        TileMapView view;
        view.Construct();
        cache_.calls.clear();
        Draw(view, 0);
        const std::vector<std::string> expected = {
            Str("at", {0, 0, Auto(c.cells[0]), 1}), Str("at", {16, 0, Auto(c.cells[1]), 1}),
            Str("at", {0, 16, Auto(c.cells[2]), 1}), Str("at", {16, 16, Auto(c.cells[3]), 1})};
        EXPECT_EQ(Draws(), expected) << c.imageWidth << " pixels, update counter " << c.updateCounter;
        cache_.index.clear();
        cache_.entries.clear();
    }
}

TEST_F(MapViewTest, LayersAreDrawnBottomUpWithHigherPrioritiesLeftForLaterPasses) {
    // Grass (chip 0), a tree top above everything (chip 1, flag 0x10), a
    // flower (chip 2); a second cell with an empty middle layer; a third
    // cell whose middle chip stands in front of its row (chip 3, 0x100).
    MakeMap(3, 1);
    g_MapState.chipFlags[33] = 0x10;
    g_MapState.chipFlags[35] = 0x100;
    auto& l = g_MapState.mapData.layers;
    l[0][0][0] = 0, l[1][0][0] = 1, l[2][0][0] = 2;
    l[0][1][0] = 0, l[1][1][0] = 100000, l[2][1][0] = 2;
    l[0][2][0] = 0, l[1][2][0] = 3, l[2][2][0] = 2;
    TileMapView view;
    view.Construct();
    cache_.calls.clear();
    Draw(view, 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, 0, Base(0), 1}), Str("at", {32, 0, Base(0), 1}),
                                                  Str("at", {32, 0, Base(2), 1}), Str("at", {64, 0, Base(0), 1})}));
    cache_.calls.clear();
    Draw(view, 1, 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {64, 0, Base(3), 1}), Str("at", {64, 0, Base(2), 1})}));
    cache_.calls.clear();
    Draw(view, 2);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, 0, Base(1), 1}), Str("at", {0, 0, Base(2), 1})}));
}

TEST_F(MapViewTest, TheRowBelowTheViewIsDrawnByTheSecondPassOfEveryFrame) {
    // A chip standing in front of its row (chip 3, 0x100) on map row 18,
    // the first below the rows the first and last passes draw: only the
    // second pass reaches it, and the next frame's first pass clears what
    // it noted there.
    MakeMap(1, 20);
    g_MapState.chipFlags[35] = 0x100;
    auto& l = g_MapState.mapData.layers;
    l[0][0][18] = 0, l[1][0][18] = 3;
    TileMapView view;
    view.Construct();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        Draw(view, 0);
        ASSERT_EQ(g_EngineState.visibleRange[3], 18);   // the rows end before 18
        cache_.calls.clear();
        Draw(view, 1, 18);
        EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, 576, Base(0), 1}), Str("at", {0, 576, Base(3), 1})}));
        Draw(view, 2);
    }
}

TEST_F(MapViewTest, ColumnsWrapOnLoopingMapsAndStopAtTheEdgeOtherwise) {
    // A 96 x 32 screen: columns -1 .. 5 of row 0. The view starts 48 pixels
    // into a 3 x 1 map whose columns hold chips 0, 1, 2, so column c shows
    // map column 1 + c at x = 32c - 16.
    ScreenWidth = 96, ScreenHeight = 32;
    for (bool loops : {false, true}) {
        MakeMap(3, 1);
        g_MapState.loopX = loops;
        for (int x = 0; x < 3; ++x) g_MapState.mapData.layers[0][x][0] = x;
        g_MapState.displayX = 48 * 4;
        TileMapView view;
        view.Construct();
        cache_.calls.clear();
        Draw(view, 0);
        std::vector<std::string> expected;
        for (int c = -1; c < 6; ++c) {
            const int column = 1 + c;
            if (!loops && column > 2) break;
            expected.push_back(Str("at", {32 * c - 16, 0, Base(column % 3), 1}));
        }
        EXPECT_EQ(Draws(), expected) << "looping " << loops;
    }
}

TEST_F(MapViewTest, NegativeTilesAreSkippedAndTheMapGoesOn) {
    MakeMap(2, 1);
    g_MapState.mapData.layers[0][0][0] = -33;
    g_MapState.mapData.layers[0][1][0] = -5;
    g_MapState.mapData.layers[1][1][0] = 4;
    TileMapView view;
    view.Construct();
    cache_.calls.clear();
    Draw(view, 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {32, 0, Base(4), 1})}));
}

TEST_F(MapViewTest, PiecesHiddenByALaterOpaquePieceOfTheirCellAreLeftOut) {
    // One cell; the autotile 201234 at frame 0 is drawn from cells 12, 25,
    // 42 and 55. Coverage 1: the draw sets every pixel alone; 2: the same,
    // and it draws the same without transparency; 0: it only writes
    // pixels; -1: it does more.
    const int quarters[4] = {Auto(12), Auto(25), Auto(42), Auto(55)};
    const std::vector<std::string> autotile = {Str("at", {0, 0, quarters[0], 1}), Str("at", {16, 0, quarters[1], 1}),
                                               Str("at", {0, 16, quarters[2], 1}), Str("at", {16, 16, quarters[3], 1})};
    const std::map<int, int> opaqueQuarters = {{quarters[0], 1}, {quarters[1], 1}, {quarters[2], 1}, {quarters[3], 1}};
    auto at = [](int graph) { return Str("at", {0, 0, graph, 1}); };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        int layers[3];
        std::map<int, int> coverage;
        int narrowChip;   // a chip only 16 pixels wide, -1 none
        int zoom;
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {"an opaque chip hides a chip and an autotile", {201234, 1, 100000}, {{Base(1), 1}}, -1, 100, {at(Base(1))}},
        {"pieces that let something through hide nothing", {0, 1, 2}, {}, -1, 100, {at(Base(0)), at(Base(1)), at(Base(2))}},
        {"the top chip hides both below", {0, 1, 2}, {{Base(2), 1}}, -1, 100, {at(Base(2))}},
        {"a middle chip hides the bottom one", {0, 1, 2}, {{Base(1), 1}}, -1, 100, {at(Base(1)), at(Base(2))}},
        {"a draw that does more is kept", {0, 1, 100000}, {{Base(0), -1}, {Base(1), 1}}, -1, 100,
         {at(Base(0)), at(Base(1))}},
        {"opaque quarters do not hide a whole chip", {0, 201234, 100000}, opaqueQuarters, -1, 100,
         join({at(Base(0))}, autotile)},
        {"opaque quarters hide the quarters under them", {201234, 201234, 100000}, opaqueQuarters, -1, 100, autotile},
        {"a narrower opaque chip hides nothing", {0, 1, 100000}, {{Base(1), 1}}, 1, 100, {at(Base(0)), at(Base(1))}},
        {"a chip without key colour hides and is drawn as a copy", {0, 1, 100000}, {{Base(1), 2}}, -1, 100,
         {Str("at", {0, 0, Base(1), 0})}},
        {"a lone chip without key colour is drawn as a copy", {0, 100000, 100000}, {{Base(0), 2}}, -1, 100,
         {Str("at", {0, 0, Base(0), 0})}},
        {"zoomed pieces are all drawn", {0, 1, 100000}, {{Base(1), 2}}, -1, 200,
         {Str("stretch", {0, 0, 64, 64, Base(0), 1}), Str("stretch", {0, 0, 64, 64, Base(1), 1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMap(1, 1);
        for (int layer = 0; layer < 3; ++layer) g_MapState.mapData.layers[layer][0][0] = c.layers[layer];
        g_MapState.zoom.currentPercent = c.zoom;
        TileMapView view;
        view.Construct();
        cache_.coverage = c.coverage;
        if (c.narrowChip >= 0) cache_.sizes[Base(c.narrowChip)] = {16, 32};
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), c.draws);
        if (c.narrowChip >= 0) cache_.sizes[Base(c.narrowChip)] = {32, 32};
    }
}

TEST_F(MapViewTest, FirstPassHidesTheScreenOnlyWhenEveryPixelIsSetByItself) {
    // A 640 x 480 screen of 20 x 15 cells, each an opaque chip 1 unless a
    // case says otherwise; chip 2 lets something through, chip 3 stands
    // above the first pass. The autotile 201234 draws pieces 12, 25, 42, 55.
    const int quarters[4] = {Auto(12), Auto(25), Auto(42), Auto(55)};
    struct Case {
        const char* name;
        int width, height;
        bool loops;
        std::vector<std::array<int, 3>> cells;   // layer, cell 5 x 5 or (column, value) for layer -1
        int originX, shakeX, zoom, mask;
        std::array<int, 4> area;
        std::map<int, int> coverage;             // beyond chip 1 = 1
        bool hides;
    };
    const std::array<int, 4> screen = {0, 0, 640, 480};
    const Case cases[] = {
        {"opaque chips everywhere", 20, 15, false, {}, 0, 0, 100, 0, screen, {}, true},
        {"a chip that lets something through", 20, 15, false, {{0, 2, 0}}, 0, 0, 100, 0, screen, {}, false},
        {"the same chip under an opaque one", 20, 15, false, {{0, 2, 0}, {1, 1, 0}}, 0, 0, 100, 0, screen, {}, true},
        {"four opaque quarters", 20, 15, false, {{0, 201234, 0}}, 0, 0, 100, 0, screen,
         {{quarters[0], 1}, {quarters[1], 1}, {quarters[2], 1}, {quarters[3], 1}}, true},
        {"three opaque quarters", 20, 15, false, {{0, 201234, 0}}, 0, 0, 100, 0, screen,
         {{quarters[0], 1}, {quarters[1], 1}, {quarters[2], 1}}, false},
        {"a chip left to a later pass", 20, 15, false, {{0, 3, 0}}, 0, 0, 100, 0, screen, {}, false},
        {"a chip whose draw does more", 20, 15, false, {{0, 4, 0}}, 0, 0, 100, 0, screen, {{Base(4), -1}}, false},
        {"a map narrower than the screen", 19, 15, false, {}, 0, 0, 100, 0, screen, {}, false},
        {"the same inside a narrower draw area", 19, 15, false, {}, 0, 0, 100, 0, {0, 0, 608, 480}, {}, true},
        {"a narrow map that loops", 7, 15, true, {}, 0, 0, 100, 0, screen, {}, true},
        {"scrolled half a tile into a wider map", 21, 15, false, {}, 16, 0, 100, 0, screen, {}, true},
        {"scrolled half a tile to the map's edge", 20, 15, false, {}, 16, 0, 100, 0, screen, {}, false},
        {"shaken off the map's edge", 20, 15, false, {}, 0, 3, 100, 0, screen, {}, false},
        {"shaken on a looping map", 20, 15, true, {}, 0, 3, 100, 0, screen, {}, true},
        {"zoomed", 40, 30, false, {}, 0, 0, 200, 0, screen, {}, false},
        {"the mask in use", 20, 15, false, {}, 0, 0, 100, 1, screen, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMap(c.width, c.height);
        g_MapState.loopX = c.loops;
        g_MapState.chipFlags[35] = 0x10;
        auto& l = g_MapState.mapData.layers;
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y) l[0][x][y] = 1;
        for (const auto& cell : c.cells) l[cell[0]][5][5] = cell[1];
        g_MapState.shakeOffsetX = c.shakeX;
        g_MapState.zoom.currentPercent = c.zoom;
        std::copy(c.area.begin(), c.area.end(), cache_.area);
        cache_.maskInUse = c.mask;
        cache_.coverage = c.coverage;
        cache_.coverage[Base(1)] = 1;
        cache_.blend[0] = 3, cache_.blend[1] = 77;
        TileMapView view;
        view.Construct();
        view.originX = c.originX, view.originY = 0;
        cache_.calls.clear();
        EXPECT_EQ(view.FirstPassHidesScreen(), c.hides);
        // Nothing drawn, the blend put back, the view as it was.
        EXPECT_TRUE(Draws().empty());
        if (!cache_.calls.empty()) { EXPECT_EQ(cache_.calls.back(), Str("blend", {3, 77})); }
        EXPECT_EQ(view.originX, c.originX);
        EXPECT_EQ(view.originY, 0);
    }
}

TEST_F(MapViewTest, TheFirstPassTestPlansThePassThatFollowsIt) {
    // A 3 x 2 map of opaque chips, one cell with a chip over it that lets
    // something through and one with a chip left to pass 2. The pass right after the test draws what it
    // would have drawn alone without asking the library again; anything
    // between the two that could change the plan makes it plan anew.
    struct Case {
        const char* name;
        std::function<void(TileMapView&)> between;
        bool planned;   // the test's plan taken over
    };
    const Case cases[] = {
        {"nothing between", [](TileMapView&) {}, true},
        {"the view scrolls", [](TileMapView&) { g_MapState.displayX = 8; }, false},
        {"the map shakes", [](TileMapView&) { g_MapState.shakeOffsetX = 2; }, false},
        {"the autotiles' frame moves on", [](TileMapView&) { g_MapState.updateCounter = 20; }, false},
        {"the draw area changes", [&](TileMapView&) { cache_.area[2] = 48; }, false},
        {"another pass runs", [&](TileMapView& v) { Draw(v, 2); }, false},
    };
    auto setUp = [&] {
        g_MapState = Game_MapState();
        MakeMap(3, 2);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y) g_MapState.mapData.layers[0][x][y] = 1;
        g_MapState.mapData.layers[1][1][1] = 2;
        g_MapState.mapData.layers[2][2][0] = 3;   // above the first pass
        g_MapState.chipFlags[35] = 0x10;
        cache_.coverage = {{Base(1), 1}};
        cache_.area[0] = cache_.area[1] = 0, cache_.area[2] = 96, cache_.area[3] = 64;
    };
    ScreenWidth = 96, ScreenHeight = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp();
        TileMapView view;
        view.Construct();
        view.originX = g_MapState.displayX / 4, view.originY = g_MapState.displayY / 4;
        EXPECT_TRUE(view.FirstPassHidesScreen());
        c.between(view);
        cache_.calls.clear();
        cache_.questions = 0;
        Draw(view, 0);
        const std::vector<std::string> drawn = Draws();
        EXPECT_EQ(cache_.questions == 0, c.planned);
        // The same pass on a view that never ran the test.
        cache_.calls.clear();
        TileMapView alone;
        alone.Construct();
        Draw(alone, 0);
        EXPECT_EQ(drawn, Draws());
        // Pass 2 reads the table of drawn layers the pass left.
        cache_.calls.clear();
        Draw(view, 2);
        const std::vector<std::string> above = Draws();
        const int x = 64 - g_MapState.displayX / 4 + g_MapState.shakeOffsetX;
        EXPECT_EQ(above, std::vector<std::string>{Str("at", {x, 0, Base(3), 1})});
        cache_.calls.clear();
        Draw(alone, 2);
        EXPECT_EQ(above, Draws());
    }
}

TEST_F(MapViewTest, AFirstPassLikeTheOneBeforePutsBackThePictureKept) {
    // A 2 x 2 map of opaque chips fills a 64 x 64 draw area. The second
    // frame that draws as the one before keeps the picture, the third puts
    // it back and draws nothing; any change before the third draws again.
    const int opaque = Base(1);
    auto tiles = [&](int chip, int shift) {
        std::vector<std::string> v;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) v.push_back(Str("at", {x * 32 - shift, y * 32, Base(chip), 1}));
        return v;
    };
    auto with = [](std::vector<std::string> v, const char* call) {
        v.push_back(call);
        return v;
    };
    struct Case {
        const char* name;
        std::function<void()> before;   // before the first frame
        std::function<void()> change;   // before the third
        std::vector<std::string> second, third;
    };
    const Case cases[] = {
        {"nothing changes", [] {}, [] {}, with(tiles(1, 0), "keep"), {"put back"}},
        {"a tile changes", [] {}, [] { g_MapState.mapData.layers[0][1][1] = 2; }, with(tiles(1, 0), "keep"),
         [&] { auto v = tiles(1, 0); v[3] = Str("at", {32, 32, Base(2), 1}); return v; }()},
        {"a chip's pixels change", [] {}, [&] { cache_.versions[opaque] = 2; }, with(tiles(1, 0), "keep"), tiles(1, 0)},
        {"the view scrolls", [] {}, [] { g_MapState.displayX = 4; }, with(tiles(1, 0), "keep"), tiles(1, 1)},
        {"the draw area changes", [] {}, [&] { cache_.area[2] = 32; }, with(tiles(1, 0), "keep"), tiles(1, 0)},
        {"the library's answer for a chip changes", [] {}, [&] { cache_.coverage[opaque] = 0; },
         with(tiles(1, 0), "keep"), tiles(1, 0)},
        {"the put back is refused", [] {}, [&] { cache_.putBackResult = -1; }, with(tiles(1, 0), "keep"),
         [&] { auto v = with(tiles(1, 0), "keep"); v.insert(v.begin(), "put back"); return v; }()},
        {"a chip whose pixels cannot be told", [&] { cache_.unstamped[opaque] = true; }, [] {}, tiles(1, 0),
         tiles(1, 0)},
        {"chips that let something through", [&] { cache_.coverage[opaque] = 0; }, [] {}, tiles(1, 0), tiles(1, 0)},
        {"a map narrower than the area",
         [] { g_MapState.mapData.layers[0][1][0] = g_MapState.mapData.layers[0][1][1] = 100000; },
         [] {}, {Str("at", {0, 0, Base(1), 1}), Str("at", {0, 32, Base(1), 1})},
         {Str("at", {0, 0, Base(1), 1}), Str("at", {0, 32, Base(1), 1})}},
    };
    ScreenWidth = ScreenHeight = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MapState = Game_MapState();
        MakeMap(2, 2);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) g_MapState.mapData.layers[0][x][y] = 1;
        cache_.coverage = {{opaque, 1}};
        cache_.versions.clear();
        cache_.unstamped.clear();
        cache_.putBackResult = 0;
        cache_.area[0] = cache_.area[1] = 0, cache_.area[2] = cache_.area[3] = 64;
        c.before();
        TileMapView view;
        view.Construct();
        Draw(view, 0);
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), c.second);
        c.change();
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), c.third);
    }
}

TEST_F(MapViewTest, ZoomStretchesPiecesAboutTheCentre) {
    // z = 200 about (0, 0): a tile's corners double; with smooth drawing the
    // bottom edge reaches 0.5 x S x z / 100 = 1 pixel further (the recorder
    // keeps float corners in half pixels).
    MakeMap(2, 1);
    g_MapState.mapData.layers[0][1][0] = 5;
    g_MapState.zoom.currentPercent = 200;
    TileMapView view;
    view.Construct();
    cache_.calls.clear();
    Draw(view, 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("stretch", {64, 0, 128, 64, Base(5), 1})}));
    g_SystemState.smoothDrawing = 1;
    cache_.calls.clear();
    Draw(view, 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("stretchf", {128, 0, 256, 130, Base(5)})}));
}

TEST_F(MapViewTest, ChipImagesShowTheirFrameAtTheirOffset) {
    // Chip-image mode: base value 0 is chip 32, image index 33; a picture
    // of 2 frames of 10 updates each, offset by (3, -5).
    cache_.files["tree.png"] = {40, 120};
    g_SystemState.tileMode = 1;
    g_SystemState.chipImageNames.assign(40, "");
    g_SystemState.chipImageNames[33] = "tree.png";
    g_SystemState.chipOffsetsX.assign(40, 0);
    g_SystemState.chipOffsetsY.assign(40, 0);
    g_SystemState.chipOffsetsX[33] = 3, g_SystemState.chipOffsetsY[33] = -5;
    g_SystemState.chipFrameCounts.assign(40, 1);
    g_SystemState.chipFrameSteps.assign(40, 1);
    g_SystemState.chipFrameCounts[33] = 2, g_SystemState.chipFrameSteps[33] = 10;
    MakeMap(2, 1);
    g_MapState.mapData.layers[0][1][0] = 0;
    TileMapView view;
    view.Construct();
    EXPECT_EQ(g_SystemState.chipImageSizes[33], 40 * 10000 + 60);
    for (auto [counter, frame] : {std::pair{0, 0}, {19, 1}, {25, 0}, {35, 1}}) {
        g_MapState.updateCounter = counter;
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {35, -5, Handle(0, frame + 1), 1})})) << counter;
    }
}

TEST_F(MapViewTest, AChipImageReachingDownIntoTheScreenShowsFromTheRowsAboveIt) {
    // A chip image five tiles high in map row 0 of a 1 x 30 map: with the
    // view 3 or 4 tiles further down, its row lies above the screen and its
    // lower part on it.
    cache_.files["tall.png"] = {32, 160};
    g_SystemState.tileMode = 1;
    g_SystemState.chipImageNames.assign(40, "");
    g_SystemState.chipImageNames[33] = "tall.png";
    MakeMap(1, 30);
    for (int y = 0; y < 30; ++y) g_MapState.mapData.layers[0][0][y] = 100000;
    g_MapState.mapData.layers[0][0][0] = 0;
    TileMapView view;
    view.Construct();
    for (int tiles : {0, 1, 3, 4}) {
        g_MapState.displayY = 4 * 32 * tiles;
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, -32 * tiles, Handle(0, 1), 1})})) << tiles;
    }
}

TEST_F(MapViewTest, ChipImagesInFrontOfARowFollowTheRowOnAVerticallyLoopingMap) {
    // A 1 x 4 map that loops vertically, on a 64 x 128 screen; map row 3
    // holds a chip image drawn in front of the characters of its row. The
    // scene asks for map row 3 with the row counted from the view's
    // position brought into the map, as in the tile mode: with the view
    // above the map's top (one tile, or 40 pixels: the copy of row 3 above
    // the map at y 8) and a lap further down alike.
    cache_.files["front.png"] = {32, 32};
    ScreenWidth = 64, ScreenHeight = 128;
    g_SystemState.tileMode = 1;
    g_SystemState.chipImageNames.assign(40, "");
    g_SystemState.chipImageNames[33] = "front.png";
    MakeMap(1, 4);
    g_MapState.loopY = true;
    g_MapState.chipFlags[34] = 0x100;
    g_MapState.mapData.layers[0][0][3] = 0;
    TileMapView view;
    view.Construct();
    struct Case {
        int displayY, row, y;
    } cases[] = {{0, 3, 96}, {-32, 3, 0}, {-40, 3, 8}, {160, 3, 64}};
    for (const Case& c : cases) {
        g_MapState.displayY = 4 * c.displayY;
        cache_.calls.clear();
        Draw(view, 0);
        EXPECT_EQ(Draws(), std::vector<std::string>{}) << c.displayY;
        Draw(view, 1, c.row);
        EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, c.y, Handle(0, 1), 1})})) << c.displayY;
    }
}

TEST_F(MapViewTest, AutotileQueriesAnswerFromTheDrawnFrame) {
    // 201234 in tile (0, 0), n = 3, drawn at update counter 40 (frame 2).
    MakeMap(1, 1);
    g_MapState.mapData.layers[1][0][0] = 201234;
    g_MapState.updateCounter = 40;
    TileMapView view;
    view.Construct();
    Draw(view, 0);
    struct Case {
        int kind, px, py;
        bool quarter;
        int answer;
    } cases[] = {
        {0, 1, 0, true, 2},           // top-right quarter: hundreds digit
        {0, 0, 1, true, 3},           // bottom-left: tens digit
        {0, 0, 0, false, 2345},       // 1234 + 1111
        {1, 0, 0, false, 3},          // frame 2, 1-based
        {2, 0, 0, false, 3},
        {3, 0, 0, false, -1},
        {3, 0, 0, true, 17},          // 4 x 1 x 3 + 2 x 2 + 1
        {3, 1, 1, true, 60},          // (4 x 4 + 2) x 3 + 2 x 2 + 2
        {4, 0, 0, false, 60},         // 3 frames of 20 updates
        {5, 0, 0, false, 77},         // the pass value
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.GetAutotilePieces(c.kind, 77, c.px, c.py, 1, c.quarter), c.answer) << "kind " << c.kind;
}

TEST_F(MapViewTest, PanoramaAndFogOffsetsFollowSpeedDivisorAndFrameRate) {
    // A 640 x 480 image: W8 = 5120 eighth pixels. offset = (frames x N x
    // speed - 2 x displayX / divisor) mod W8.
    cache_.files["far.png"] = {640, 480};
    struct Case {
        bool fog;
        int speed, divisor, displayX, frameInterval, frames;
        int offsetX;
    } cases[] = {
        {false, 8, 0, 400, 1, 1, 8},          // one pixel a frame, no parallax
        {false, 8, 0, 400, 1, 3, 24},
        {false, 8, 1, 400, 1, 1, 4328},       // 8 - 800
        {false, 8, 2, 400, 1, 1, 4728},       // 8 - 400
        {false, 8, -2, 400, 1, 1, 408},       // 8 + 400
        {false, 8, 0, 0, 2, 1, 16},           // N = 2
        {true, 8, 0, 0, 1, 2, 16},
        {true, 1, 0, 0, 2, 3, 6},             // the fog keeps its speed at 30 fps
    };
    for (const Case& c : cases) {
        FrameInterval = c.frameInterval;
        g_MapState.displayX = c.displayX;
        int32_t& number = c.fog ? g_SystemState.fogNumber : g_SystemState.panoramaNumber;
        number = -2;
        (c.fog ? g_SystemState.fogFile : g_SystemState.panoramaFile) = "far.png";
        (c.fog ? g_SystemState.fogSpeedX : g_SystemState.panoramaSpeedX) = c.speed;
        (c.fog ? g_SystemState.fogParallax : g_SystemState.panoramaParallax) = c.divisor;
        ScrollingImageLayer layer(c.fog);
        layer.ChangeImage();   // sets up and runs one update step
        for (int i = 1; i < c.frames; ++i) layer.Update();
        EXPECT_EQ(layer.offsetX, c.offsetX) << "fog " << c.fog << " speed " << c.speed << " divisor " << c.divisor;
        number = -1;
    }
}

// More than one image a frame to the left: the layer moves by the speed
// modulo the image width, the same step every frame, however long it runs.
// 100 widths and one pixel looks like one pixel a frame; the largest speed
// a file text holds, at double frames, steps by its own remainder.
TEST_F(MapViewTest, PanoramaFasterThanItsImageKeepsAnEvenStep) {
    cache_.files["far.png"] = {640, 480};
    struct Case {
        int32_t speed;
        int frameInterval, frames;
    } cases[] = {{-(5120 * 100 + 8), 1, 6000}, {INT32_MIN, 2, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        FrameInterval = c.frameInterval;
        g_MapState.displayX = 0;
        g_SystemState.panoramaNumber = -2;
        g_SystemState.panoramaFile = "far.png";
        g_SystemState.panoramaSpeedX = c.speed;
        g_SystemState.panoramaParallax = 0;
        PanoramaLayer layer;
        layer.ChangeImage();
        const int64_t step = int64_t(c.frameInterval) * c.speed;
        int64_t expected = ((step % 5120) + 5120) % 5120;
        EXPECT_EQ(layer.offsetX, expected);
        int uneven = 0;
        for (int i = 1; i < c.frames; ++i) {
            layer.Update();
            expected = (((expected + step) % 5120) + 5120) % 5120;
            uneven += layer.offsetX != expected;
        }
        EXPECT_EQ(uneven, 0);
        g_SystemState.panoramaNumber = -1;
    }
}

// A view scrolled far along a looping map (by a scroll command or the
// scroll variables): twice its position leaves the 32-bit range, and at
// 2^30 with divisor -1 the parallax divided the lowest int by -1. The
// layer keeps moving by its speed from the parallax's place in the lap.
TEST_F(MapViewTest, PanoramaFollowsAViewScrolledBeyondTheIntRange) {
    cache_.files["far.png"] = {640, 480};
    struct Case {
        int32_t divisor, displayX;
    } cases[] = {{-1, 1 << 30}, {1, 1 << 30}, {1, INT32_MAX}, {-1, INT32_MIN}, {3, -(1 << 30) - 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.divisor << " " << c.displayX);
        FrameInterval = 1;
        g_MapState.displayX = c.displayX;
        g_SystemState.panoramaNumber = -2;
        g_SystemState.panoramaFile = "far.png";
        g_SystemState.panoramaSpeedX = 8;
        g_SystemState.panoramaParallax = c.divisor;
        PanoramaLayer layer;
        layer.ChangeImage();
        const int64_t px = -2 * int64_t(c.displayX) / c.divisor;
        for (int frame = 1; frame <= 4; ++frame) {
            EXPECT_EQ(layer.offsetX, ((8 * frame + px) % 5120 + 5120) % 5120) << "frame " << frame;
            layer.Update();
        }
        g_SystemState.panoramaNumber = -1;
    }
}

TEST_F(MapViewTest, PanoramaRepeatsAsFourRectangles) {
    cache_.files["far.png"] = {640, 480};
    g_SystemState.panoramaNumber = -2;
    g_SystemState.panoramaFile = "far.png";
    PanoramaLayer layer;
    // Hidden: the image is loaded and the blend set, and nothing drawn.
    layer.Draw(true);
    EXPECT_EQ(cache_.calls, (std::vector<std::string>{Str("blend", {0, 255})}));
    EXPECT_EQ(layer.imageId, 0);
    layer.offsetX = 8 * 100, layer.offsetY = 8 * 30;
    cache_.calls.clear();
    layer.Draw();
    const int g = Handle(0, 0);
    EXPECT_EQ(cache_.calls, (std::vector<std::string>{Str("blend", {0, 255}), Str("rect", {100, 30, 0, 0, 540, 450, g, 0}),
                                                       Str("rect", {0, 0, 540, 450, 100, 30, g, 0}),
                                                       Str("rect", {0, 30, 540, 0, 100, 450, g, 0}),
                                                       Str("rect", {100, 0, 0, 450, 540, 30, g, 0})}));
}

TEST_F(MapViewTest, FileTextSetsSpeedsAndLimitsTheDivisor) {
    cache_.files["far.png"] = {640, 480};
    g_SystemState.panoramaSpeedY = 7;
    g_SystemState.panoramaParallax = 3;
    g_SystemState.panoramaFile = "far.png\r\n-12";
    PanoramaLayer layer;
    layer.ApplyFileSetting();
    EXPECT_EQ(g_SystemState.panoramaFile, "far.png");
    EXPECT_EQ(g_SystemState.panoramaSpeedX, -12);
    EXPECT_EQ(g_SystemState.panoramaSpeedY, 7);
    EXPECT_EQ(g_SystemState.panoramaParallax, 3);
    EXPECT_EQ(g_SystemState.panoramaNumber, -2);
    g_SystemState.panoramaFile = "far.png\n1\n2\n5000";
    layer.ApplyFileSetting();
    EXPECT_EQ(g_SystemState.panoramaParallax, 999);
}

// A file text with its speed lines that a layer made anew finds still to
// be applied (written in the frame of a transfer, or before a save that is
// loaded) shows its image at its speeds, as it would have on the old layer.
TEST_F(MapViewTest, ALayerMadeAnewTakesAFileTextWithSpeedLinesStillToBeApplied) {
    cache_.files["far.png"] = {640, 480};
    for (const char* text : {"far.png\n16\n0\n1", "far.png\r\n16\r\n0\r\n1"}) {
        g_SystemState.panoramaNumber = -2;
        g_SystemState.panoramaFile = text;
        g_SystemState.panoramaSpeedX = g_SystemState.panoramaParallax = 0;
        g_EngineState.panoramaByFile = true;
        PanoramaLayer layer;
        layer.Draw(true);
        EXPECT_EQ(layer.imageId, 0);
        EXPECT_EQ(layer.shownNumber, -2);
        EXPECT_EQ(g_SystemState.panoramaNumber, -2);
        EXPECT_EQ(g_SystemState.panoramaFile, "far.png");
        EXPECT_EQ(g_SystemState.panoramaSpeedX, 16);
        EXPECT_EQ(g_SystemState.panoramaParallax, 1);
        EXPECT_FALSE(g_EngineState.panoramaByFile);
    }
}

// A file text leaves the tag world: a backslash that reached it as a tag
// (a string variable set from "Far\\Sky.png") names the image again.
TEST_F(MapViewTest, AFileTextTurnsItsTagsBackIntoCodes) {
    cache_.files["Far\\Sky.png"] = {640, 480};
    const std::string tag("\x01\x02\x01", 3);
    g_SystemState.panoramaNumber = -2;
    g_SystemState.panoramaFile = "Far" + tag + "Sky.png";
    PanoramaLayer layer;
    layer.Draw(true);
    EXPECT_EQ(layer.imageId, 0);
    g_SystemState.panoramaFile = "Far" + tag + "Sky.png\n3";
    layer.ApplyFileSetting();
    EXPECT_EQ(g_SystemState.panoramaFile, "Far\\Sky.png");
    EXPECT_EQ(g_SystemState.panoramaSpeedX, 3);
}

// A sheet of 32 x 48 cells; the character stands in the upper-left tile,
// so its feet are at (16, 32) and the cell is drawn at (0, -16).
class SpriteTest : public MapViewTest {
protected:
    void SetUp() override {
        MapViewTest::SetUp();
        MakeMap(10, 10);
        g_MapState.chipFlags.assign(48, 0);
    }
    int DrawnFrame(Game_Character& c) {
        CharacterSprite sprite;
        cache_.calls.clear();
        sprite.Construct(&c);
        std::vector<std::string> d = Draws();
        if (d.size() != 1) return -1;
        EXPECT_EQ(d[0].rfind("at 0 -16 ", 0), 0u) << d[0];
        return std::stoi(d[0].substr(d[0].rfind(' ', d[0].size() - 3) + 1)) % 10000;
    }
};

TEST_F(SpriteTest, FramePerDirectionPatternAndKind) {
    struct Case {
        int kind;
        bool eight;
        int patterns, direction, pattern;
        bool moving;
        int frame;
    } cases[] = {
        {0, false, 3, 4, 2, false, 6},    // row 1 x 3 + 2 + 1
        {0, true, 3, 9, 0, false, 22},    // row 3 x 6 + 3 + 0 + 1
        {0, true, 3, 8, 1, false, 20},    // row 3 x 6 + 0 + 1 + 1
        {0, false, 3, 1, 0, false, 1},    // diagonal on a four-direction sheet: down row
        {0, false, 3, 7, 0, false, 7},    // right row
        {1, false, 3, 6, 2, false, 9},    // standing: first cell of the block, 2 x 4 + 1
        {1, false, 3, 6, 2, true, 12},    // moving: cell p + 2 of the block
        {2, false, 3, 2, 1, false, 2},    // standing: cell p
        {2, false, 3, 2, 1, true, 5},     // moving: P + p
        {0, false, 5, 2, 4, false, 5},
    };
    for (const Case& c : cases) {
        g_CharacterSettings.patternCount = c.patterns;
        const int columns = (c.kind == 1 ? c.patterns + 1 : c.kind == 2 ? 2 * c.patterns : c.patterns) * (c.eight ? 2 : 1);
        cache_ = FakeCache();
        cache_.files["hero.png"] = {32 * columns, 4 * 48};
        Game_Character ch;
        ch.graphicName = "hero.png";
        ch.graphicKind = int16_t(c.kind);
        ch.eightDirectionGraphic = c.eight;
        ch.direction = int16_t(c.direction);
        ch.pattern = int16_t(c.pattern);
        ch.animateAsMoving = c.moving;
        EXPECT_EQ(DrawnFrame(ch), c.frame) << "kind " << c.kind << " direction " << c.direction;
    }
}

TEST_F(SpriteTest, ForcedPatternOnlyInsideTheSheet) {
    cache_.files["hero.png"] = {96, 192};   // 12 cells
    for (auto [forced, frame] : {std::pair{0, 2}, {5, 5}, {12, 12}, {13, 2}}) {
        Game_Character ch;
        ch.graphicName = "hero.png";
        ch.forcedPattern = forced;
        EXPECT_EQ(DrawnFrame(ch), frame) << "forced " << forced;
    }
}

TEST_F(SpriteTest, OpacityAndSoftModeChooseTheBlend) {
    cache_.files["hero.png"] = {96, 192};
    struct Case {
        int opacity, soft, blendMode, target, start, frames, length;
        std::string blend;   // empty: nothing drawn
    } cases[] = {
        {255, 0, 0, 0, 0, 0, 0, "blend 0 255"},
        {255, 1, 0, 0, 0, 0, 0, "blend 1 254"},
        {128, 0, 1, 0, 0, 0, 0, "blend 2 128"},
        {200, 0, 3, 0, 0, 0, 0, "blend 11 200"},
        {255, 0, 0, -255, 0, 0, 10, ""},          // faded out: hidden
        {255, 0, 0, -255, 0, 5, 10, "blend 1 127"},   // half way: 255 - 255 + trunc(255 x 5 / 10)
    };
    for (const Case& c : cases) {
        g_GameIni.SoftModeFlag = c.soft;
        Game_Character ch;
        ch.graphicName = "hero.png";
        ch.opacity = int16_t(c.opacity);
        ch.blendMode = int16_t(c.blendMode);
        ch.opacityChangeTarget = c.target, ch.opacityChangeStart = c.start;
        ch.opacityChangeFrames = c.frames, ch.opacityChangeLength = c.length;
        CharacterSprite sprite;
        cache_.calls.clear();
        sprite.Construct(&ch);
        std::vector<std::string> blends;
        for (const std::string& s : cache_.calls)
            if (s.rfind("blend", 0) == 0) blends.push_back(s);
        if (c.blend.empty()) EXPECT_TRUE(blends.empty());
        else EXPECT_EQ(blends, std::vector<std::string>{c.blend}) << "opacity " << c.opacity;
        EXPECT_EQ(ch.sprite, &sprite);
    }
}

// A flash, a blink or an opacity change that an event sets over millions
// of frames (9,999,999 for one that should last) shows its level as one
// over a few frames does: at its start the flash and the blink show their
// whole colour and the fading character its whole opacity.
TEST_F(SpriteTest, LongFlashBlinkAndOpacityChangeShowTheirLevels) {
    cache_.files["hero.png"] = {96, 192};
    const int32_t red = 200 * 65536 + 100 * 256 + 100;   // +100 % red: 2.55 x 100 in doubles is 254
    struct Case {
        const char* name;
        std::function<void(Game_Character&, int32_t)> set;
        std::vector<std::string> want;   // blend and scale calls
    } cases[] = {
        {"flash at its start",
         [&](Game_Character& c, int32_t n) { c.flashColor = red, c.flashFrames = c.flashLength = n; },
         {"blend 0 255", "scale 255 255 255", "blend 2 255", "scale 254 0 0"}},
        {"blink at its start",
         [&](Game_Character& c, int32_t n) { c.blinkColor = red, c.blinkPeriod = n, c.blinkPhase = 0; },
         {"blend 0 255", "scale 255 255 255", "blend 2 255", "scale 254 0 0"}},
        {"fading out, at its start",
         [](Game_Character& c, int32_t n) {
             c.opacityChangeTarget = -255, c.opacityChangeFrames = c.opacityChangeLength = n;
         },
         {"blend 0 255"}},
    };
    for (const Case& c : cases)
        for (int32_t frames : {100, 9999999}) {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(frames) + " frames");
            Game_Character ch;
            ch.graphicName = "hero.png";
            c.set(ch, frames);
            CharacterSprite sprite;
            cache_.calls.clear();
            sprite.Construct(&ch);
            std::vector<std::string> settings;
            for (const std::string& s : cache_.calls)
                if (s.rfind("blend", 0) == 0 || s.rfind("scale", 0) == 0) settings.push_back(s);
            EXPECT_EQ(settings, c.want);
        }
}

TEST_F(SpriteTest, OverlayOfAnotherSizeIsReportedAndRemoved) {
    cache_.files["hero.png"] = {96, 192};
    cache_.files["hat.png"] = {96, 192};
    cache_.files["big.png"] = {128, 192};
    Game_Character ch;
    ch.graphicName = "hero.png";
    ch.overlayNames = {"hat.png", "big.png"};
    ch.overlaysChanged = 1;
    CharacterSprite sprite;
    cache_.calls.clear();
    sprite.Construct(&ch);
    EXPECT_EQ(ch.overlayNames, (std::vector<std::string>{"hat.png", ""}));
    EXPECT_EQ(sprite.overlayNames, (std::vector<std::string>{"hat.png", "big.png"}));
    EXPECT_EQ(ch.overlaysChanged, 0);
    // The graphic, then the overlay with the same cell (frame 2).
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, -16, Handle(0, 2), 1}), Str("at", {0, -16, Handle(1, 2), 1})}));
}

// A sheet whose size is not a multiple of its grid (a margin of a pixel or
// two) takes an overlay of its own size, cut into the same cells; one of
// the size its cells add up to is another size and is refused.
TEST_F(SpriteTest, AnOverlayAsLargeAsASheetOffTheGridIsTaken) {
    cache_.files["hero.png"] = {98, 194};    // 3 x 4 cells of 32 x 48
    cache_.files["hat.png"] = {98, 194};
    cache_.files["cells.png"] = {96, 192};
    Game_Character ch;
    ch.graphicName = "hero.png";
    ch.overlayNames = {"hat.png", "cells.png"};
    ch.overlaysChanged = 1;
    CharacterSprite sprite;
    cache_.calls.clear();
    sprite.Construct(&ch);
    EXPECT_EQ(ch.overlayNames, (std::vector<std::string>{"hat.png", ""}));
    EXPECT_EQ(Draws(), (std::vector<std::string>{Str("at", {0, -16, Handle(0, 2), 1}), Str("at", {0, -16, Handle(1, 2), 1})}));
}

// A new look without overlays (the party command removes them with slot
// -1) takes the old overlays off the drawn character too.
TEST_F(SpriteTest, RemovedOverlaysAreNoLongerDrawn) {
    cache_.files["hero.png"] = {96, 192};
    cache_.files["mage.png"] = {96, 192};
    cache_.files["hat.png"] = {96, 192};
    Game_Character ch;
    ch.SetGraphic("hero.png");
    ch.SetOverlayGraphic("hat.png", 1);
    CharacterSprite sprite;
    sprite.Construct(&ch);
    ch.SetGraphic("mage.png");
    ch.SetOverlayGraphic("", -1);
    EXPECT_TRUE(ch.overlayNames.empty());
    cache_.calls.clear();
    sprite.Draw();
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], Str("at", {0, -16, Handle(2, 2), 1}));   // mage.png alone
}

TEST_F(SpriteTest, MissingSheetSilencesTheSprite) {
    Game_Character ch;
    ch.graphicName = "gone.png";
    CharacterSprite sprite;
    sprite.Construct(&ch);
    cache_.files["gone.png"] = {96, 192};
    cache_.calls.clear();
    sprite.Draw();
    EXPECT_EQ(sprite.loadFailed, 1);
    EXPECT_TRUE(Draws().empty());
}

// A damaged Game.dat can give a pattern count of 0: the sheet then has no
// cells (kinds 0 and 2) and the sprite sizes them 0 instead of dividing by
// the column count, for its own graphic and for an overlay alike.
TEST_F(SpriteTest, PatternCountZeroGivesEmptyCells) {
    struct Case {
        int kind;
        bool eight;
        int cellWidth;
    } cases[] = {{0, false, 0}, {0, true, 0}, {2, false, 0}, {2, true, 0}, {1, false, 96}, {1, true, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.eight ? " eight" : ""));
        g_CharacterSettings.patternCount = 0;
        cache_ = FakeCache();
        cache_.files["hero.png"] = {96, 192};
        cache_.files["hat.png"] = {96, 192};
        Game_Character ch;
        ch.graphicName = "hero.png";
        ch.graphicKind = int16_t(c.kind);
        ch.eightDirectionGraphic = c.eight;
        ch.overlayNames = {"hat.png"};
        ch.overlaysChanged = 1;
        CharacterSprite sprite;
        sprite.Construct(&ch);
        sprite.Draw();
        EXPECT_EQ(ch.cellWidth, c.cellWidth);
    }
    g_CharacterSettings.patternCount = 3;
}

// A game's zoom command takes any percent from 1 up, and the centre comes
// from variables: the sprite, a tile and the panorama still draw with their
// corners in order, the sprite about a centre at its feet still covering it.
TEST_F(SpriteTest, ExtremeZoomsDrawBoundedPiecesInOrder) {
    struct Case {
        int32_t percent, centreX, centreY, scale;
    } cases[] = {
        {1000000000, 16, 32, 1},
        {INT32_MAX, 16, 32, 2},
        {INT32_MAX, 0, 0, 1},
        {50000000, -100000, 100000, 1},
        {INT32_MAX, INT32_MIN, INT32_MIN, 2},
        {INT32_MAX, INT32_MAX, INT32_MAX, 3},
    };
    auto corners = [](const std::string& call) {
        std::istringstream in(call.substr(call.find(' ')));
        std::vector<long long> v(4);
        for (long long& n : v) in >> n;
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% about (" << c.centreX << ", " << c.centreY << ") at scale "
                                        << c.scale);
        ScreenScale = c.scale;
        g_MapState.zoom.currentPercent = c.percent;
        g_MapState.zoom.currentX = c.centreX, g_MapState.zoom.currentY = c.centreY;
        g_MapState.mapData.layers[0][0][0] = 5;
        cache_ = FakeCache();
        cache_.files["hero.png"] = {96, 192};
        cache_.files["far.png"] = {640, 480};
        g_SystemState.panoramaNumber = -2;
        g_SystemState.panoramaFile = "far.png";
        Game_Character ch;
        ch.graphicName = "hero.png";
        CharacterSprite sprite;
        sprite.Construct(&ch);
        std::vector<std::string> spriteDraws = Draws();
        if (c.centreX == 16) {
            ASSERT_EQ(spriteDraws.size(), 1u);
            const std::vector<long long> v = corners(spriteDraws[0]);
            EXPECT_TRUE(v[0] <= 16 * c.scale && 16 * c.scale <= v[2] && v[1] <= 32 * c.scale && 32 * c.scale <= v[3])
                << spriteDraws[0];
        }
        TileMapView view;
        view.Construct();
        Draw(view, 0);
        PanoramaLayer layer;
        layer.offsetX = 8 * 200, layer.offsetY = 8 * 300;
        layer.Draw();
        for (const std::string& d : Draws()) {
            if (d.rfind("stretch", 0) != 0) continue;
            const std::vector<long long> v = corners(d);
            EXPECT_TRUE(v[0] <= v[2] && v[1] <= v[3]) << d;
        }
    }
    g_MapState.zoom = ZoomState();
}

} // namespace
