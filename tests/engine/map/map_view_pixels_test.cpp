// A small map drawn by the software renderer from tileset images written
// as files: the screen must equal the expected cells placed by hand. Every
// base chip and every autotile quarter piece has a colour of its own, so a
// wrong piece, frame or position shows as a wrong colour.
#include "core/char_code.h"
#include "core/library.h"
#include "data/data_globals.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_scene_view.h"
#include "engine/map/map_view_graphics.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_modules.h"
#include "engine/picture/graphic_cache.h"
#include "engine/map/tile_map_view.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "test_support.h"
#include "software_screen.h"
#include "writers/image_writer.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace test_support;

namespace {

constexpr int kWidth = 640, kHeight = 480;

uint32_t ChipColour(int chip) { return uint32_t(0x20 + 8 * chip) << 16 | 0x4080; }
uint32_t PieceColour(int piece) { return 0x800000u | uint32_t(piece * 4 + 3) << 8 | 0x33; }

class MapViewPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_[0] = TileSize, saved_[1] = ScreenScale, saved_[2] = ScreenWidth, saved_[3] = ScreenHeight;
        TileSize = 32, ScreenScale = 1, ScreenWidth = kWidth, ScreenHeight = kHeight;
        savedFolder_ = DataFolderPath;
        DataFolderPath = Narrow(scratch_.path());
        g_MapViewGraphics = DefaultMapViewGraphics();
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_MapState = Game_MapState();

        ASSERT_TRUE(screen_.Start(kWidth, kHeight, false));
        DuZiz::MemImg_FillRect(DuZiz::GetSoftwareDrawTarget(), nullptr, 0);
    }
    void TearDown() override {
        ReleaseCachedGraphics();
        screen_.Stop();
        TileSize = saved_[0], ScreenScale = saved_[1], ScreenWidth = saved_[2], ScreenHeight = saved_[3];
        DataFolderPath = savedFolder_;
        g_MapState = Game_MapState();
        g_EngineState = Game_EngineState();
    }
    // A 24-bit bitmap whose w x h blocks of (bw x bh) pixels are coloured
    // by `colour`(block index, row by row).
    void WriteBlocks(const wchar_t* name, int blocksX, int blocksY, int bw, int bh, uint32_t (*colour)(int)) {
        kivo_tools::BmpOptions o;
        o.width = blocksX * bw, o.height = blocksY * bh;
        std::vector<uint32_t> values;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) values.push_back(colour(y / bh * blocksX + x / bw));
        const kivo_tools::Bytes bytes = kivo_tools::WriteBmp(o, values);
        ASSERT_TRUE(WriteWholeFile(scratch_ / name, std::string(bytes.begin(), bytes.end())));
    }
    static uint32_t Pixel(int x, int y) {
        DuZiz::MEMIMG* s = DuZiz::GetSoftwareDrawTarget();
        uint32_t v;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // Every pixel of the rectangle at (x, y) of size w x h (h = w when
    // left out) has the colour.
    static int WrongPixels(int x0, int y0, int w, uint32_t colour, int h = -1) {
        if (h < 0) h = w;
        int bad = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) bad += Pixel(x, y) != colour;
        return bad;
    }

    // A map `width` x 15 of base.bmp's chip 1 in every cell of layer 0.
    static void MakeChipMap(int width) {
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = width;
        g_MapState.mapData.info.height = 15;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.baseTileImage = "base.bmp";
        g_MapState.chipFlags.assign(48, 0);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 15; ++y) g_MapState.mapData.layers[0][x][y] = 1;
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> screen;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) screen.push_back(Pixel(x, y));
        return screen;
    }

    ScratchFolder scratch_;

private:
    int saved_[4];
    std::string savedFolder_;
    test_support::SoftwareScreen screen_;
};

TEST_F(MapViewPixelsTest, ChipsAndAutotileQuartersLandOnTheirCells) {
    WriteBlocks(L"base.bmp", 8, 2, 32, 32, ChipColour);        // chips 0-15
    WriteBlocks(L"auto.bmp", 6, 10, 16, 16, PieceColour);      // 3 frames, 60 pieces
    g_MapState.mapId = 1;
    g_MapState.mapData.info.width = 3;
    g_MapState.mapData.info.height = 2;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.baseTileImage = "base.bmp";
    g_MapState.autotileImages[0] = "auto.bmp";
    g_MapState.chipFlags.assign(48, 0);
    auto& l = g_MapState.mapData.layers;
    l[0][0][0] = 3;
    l[0][1][0] = 201234;
    l[0][2][1] = 13;
    g_MapState.updateCounter = 40;   // frame 2: pieces two columns of pieces further on (2f = 4)

    TileMapView view;
    view.Construct();
    g_EngineState.visibleRange[0] = kRangeNotComputed;
    view.DrawLayers(0, -1);

    EXPECT_EQ(WrongPixels(0, 0, 32, ChipColour(3)), 0);
    EXPECT_EQ(WrongPixels(64, 32, 32, ChipColour(13)), 0);
    // 201234, frame 2 of 3: top-left 2 x 6 + 4, top-right 4 x 6 + 5,
    // bottom-left 7 x 6 + 4, bottom-right 9 x 6 + 5.
    EXPECT_EQ(WrongPixels(32, 0, 16, PieceColour(16)), 0);
    EXPECT_EQ(WrongPixels(48, 0, 16, PieceColour(29)), 0);
    EXPECT_EQ(WrongPixels(32, 16, 16, PieceColour(46)), 0);
    EXPECT_EQ(WrongPixels(48, 16, 16, PieceColour(59)), 0);
    // Empty cells stay black; nothing lies outside the 3 x 2 map.
    EXPECT_EQ(WrongPixels(0, 32, 32, 0), 0);
    EXPECT_EQ(WrongPixels(96, 0, 32, 0), 0);
}

TEST_F(MapViewPixelsTest, AFirstPassSaidToHideTheScreenLeavesNothingOfWhatLayUnder) {
    // Chips of one colour each, but chip 2 has a key-coloured pixel at its
    // centre. The first pass is drawn over two different screens: it hides
    // the screen when both come out the same.
    int r = 0, g = 0, b = 0;
    DuZiz::GetKeyColor(&r, &g, &b);
    const uint32_t key = uint32_t(r << 16 | g << 8 | b);
    kivo_tools::BmpOptions o;
    o.width = 256, o.height = 64;
    std::vector<uint32_t> values;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            const int chip = y / 32 * 8 + x / 32;
            values.push_back(chip == 2 && x % 32 == 16 && y % 32 == 16 ? key : ChipColour(chip));
        }
    const kivo_tools::Bytes bytes = kivo_tools::WriteBmp(o, values);
    ASSERT_TRUE(WriteWholeFile(scratch_ / L"base.bmp", std::string(bytes.begin(), bytes.end())));
    struct Case {
        const char* name;
        int width, cellValue, originX;
        bool hides;
    } cases[] = {
        {"opaque chips everywhere", 20, 1, 0, true},
        {"one chip with a key-coloured pixel", 20, 2, 0, false},
        {"scrolled half a tile into a wider map", 21, 1, 16, true},
        {"a map narrower than the screen", 19, 1, 0, false},
    };
    DuZiz::MEMIMG* target = DuZiz::GetSoftwareDrawTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeChipMap(c.width);
        g_MapState.mapData.layers[0][5][5] = c.cellValue;
        TileMapView view;
        view.Construct();
        auto drawnOver = [&](uint32_t under) {
            DuZiz::MemImg_FillRect(target, nullptr, under);
            view.originX = c.originX, view.originY = 0;
            g_EngineState.visibleRange[0] = kRangeNotComputed;
            view.DrawLayers(0, -1);
            return Screen();
        };
        view.originX = c.originX, view.originY = 0;
        EXPECT_EQ(view.FirstPassHidesScreen(), c.hides);
        EXPECT_EQ(drawnOver(0x123456) == drawnOver(0xABCDEF), c.hides);
        ReleaseCachedGraphics();
    }
}

TEST_F(MapViewPixelsTest, AFirstPassPutBackFromWhatWasKeptEqualsOneDrawnAfresh) {
    // The same view draws three frames after each change, each over
    // another screen; the last must equal what a new view, which has kept
    // nothing, draws over the same screen.
    WriteBlocks(L"base.bmp", 8, 2, 32, 32, ChipColour);
    MakeChipMap(21);
    g_MapState.mapData.layers[0][5][5] = 3;
    DuZiz::MEMIMG* target = DuZiz::GetSoftwareDrawTarget();
    TileMapView view;
    view.Construct();
    int originX = 0;
    auto drawnOver = [&](TileMapView& v, uint32_t under) {
        DuZiz::MemImg_FillRect(target, nullptr, under);
        v.originX = originX, v.originY = 0;
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        v.DrawLayers(0, -1);
        return Screen();
    };
    auto afresh = [&] {
        TileMapView fresh;
        fresh.Construct();
        return drawnOver(fresh, 0x555555);
    };
    const int chip1 = CachedGraphicHandle(g_MapViewGraphics.findGraphic("base.bmp"), 2);
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"as loaded", [] {}},
        {"a chip's pixels written", [&] {
             ASSERT_GT(chip1, 0);
             const DuZiz::IntRect rect = {4, 4, 12, 12};
             DuZiz::MemImg_FillRect(&DuZiz::GetGraphRecord(chip1, 0)->view, &rect, 0x00FFEE);
         }},
        {"scrolled half a tile", [&] { originX = 16; }},
        {"a colour scale", [] { DuZiz::SetDrawColorScale(200, 100, 50); }},
        {"a narrower draw area", [] { DuZiz::SetClipRect(10, 20, 600, 400); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        drawnOver(view, 0x123456);
        drawnOver(view, 0xABCDEF);
        const std::vector<uint32_t> third = drawnOver(view, 0x555555);
        EXPECT_TRUE(third == afresh());
    }
    DuZiz::SetDrawColorScale(255, 255, 255);
    DuZiz::SetClipRect(0, 0, kWidth, kHeight);
}

TEST_F(MapViewPixelsTest, TheSceneLeavesOutOnlyAClearAndAPanoramaOfWhichNothingShows) {
    // The scene's clear, panorama and first tile pass, with the clear and
    // the panorama left out when the scene's own test says so, must give the
    // picture they give with both done. A panorama of one colour, drawn
    // weighed (soft mode 1).
    WriteBlocks(L"base.bmp", 8, 2, 32, 32, ChipColour);
    WriteBlocks(L"far.bmp", 1, 1, 640, 480, [](int) { return 0x3366CCu; });
    struct Case {
        const char* name;
        int width;
        bool bandPicture, panorama;
        int hidden;
    } cases[] = {
        {"opaque chips over the whole screen", 20, false, true, 1},
        {"a picture between the panorama and the tiles", 20, true, true, 0},
        {"a map narrower than the screen", 19, false, true, 0},
        {"no panorama image", 20, false, false, 0},
    };
    const GameIniSettings savedIni = g_GameIni;
    g_GameIni.SoftModeFlag = 1;
    DuZiz::MEMIMG* target = DuZiz::GetSoftwareDrawTarget();
    const SceneModules& m = DefaultSceneModules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeChipMap(c.width);
        g_SystemState.panoramaNumber = c.panorama ? -2 : -1;
        g_SystemState.panoramaFile = "far.bmp";
        g_PictureList.pictures.clear();
        if (c.bandPicture) {
            g_PictureList.pictures.emplace_back();
            g_PictureList.pictures.back().number = -100000;
        }
        ResetMapSceneView();
        g_MapSceneView.panorama.Draw();   // the image as the scene's first frame loads it
        // Each draw starts from what another frame left.
        auto drawn = [&](bool mayLeaveOut, int* hidden, uint32_t left) {
            DuZiz::MemImg_FillRect(target, nullptr, left);
            g_MapSceneView.tiles.originX = g_MapSceneView.tiles.originY = 0;
            *hidden = mayLeaveOut ? m.firstTilePassHides() : 0;
            m.clearDrawTarget(*hidden);
            m.drawPanorama(*hidden);
            g_EngineState.visibleRange[0] = kRangeNotComputed;
            m.drawTileLayers(0, -1);
            return Screen();
        };
        int hidden = -1, unused = 0;
        const std::vector<uint32_t> withTest = drawn(true, &hidden, 0x123456);
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_TRUE(withTest == drawn(false, &unused, 0xABCDEF));
        // Beside a narrower map the panorama shows.
        if (c.panorama && c.width < 20) { EXPECT_NE(withTest[size_t(10 * kWidth + 630)], 0u); }
        g_PictureList.pictures.clear();
        ReleaseCachedGraphics();
    }
    g_GameIni = savedIni;
    g_SystemState = Game_SystemState();
}

TEST_F(MapViewPixelsTest, SpriteShowsTheCellOfItsDirectionAndPattern) {
    // A kind 0 sheet of 3 x 4 cells of 32 x 48. Facing left (row 1) with
    // pattern 2 is frame 6, the sixth cell. Standing in tile (1, 1), the
    // feet are at (48, 64), so the cell covers (32, 16) - (63, 63).
    WriteBlocks(L"hero.bmp", 3, 4, 32, 48, ChipColour);
    g_MapState.mapId = 1;
    g_MapState.mapData.info.width = 4;
    g_MapState.mapData.info.height = 4;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.chipFlags.assign(40, 0);
    Game_Character hero;
    hero.graphicName = "hero.bmp";
    hero.MoveTo(2, 2, 1);
    hero.direction = 4;
    hero.pattern = 2;
    CharacterSprite sprite;
    sprite.Construct(&hero);
    EXPECT_EQ(WrongPixels(32, 16, 32, ChipColour(5), 48), 0);
    EXPECT_EQ(WrongPixels(0, 0, 32, 0, 64), 0);
    EXPECT_EQ(WrongPixels(64, 16, 32, 0, 48), 0);
    EXPECT_EQ(WrongPixels(32, 64, 32, 0), 0);
}

} // namespace
