// Software-mode frame time of the map display: a 640 x 480 view of a
// 40 x 30 map with all three layers filled (base chips and animated
// autotiles) and 100 characters, drawn as the scene does (tile pass 0, the
// characters, tile pass 2), against a memcpy of the screen's bytes in the
// same run. Images are made in memory. Also the test, before the panorama,
// of whether the first pass hides the whole screen.
#include "engine/map/character_sprite.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_view_graphics.h"
#include "engine/map/tile_map_view.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "core/char_code.h"
#include "core/library.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class Body>
double MillisecondsPerRun(Body&& body, double minimum = 1.0) {
    body();
    int runs = 0;
    const double start = Seconds();
    double now;
    do {
        body();
        ++runs;
        now = Seconds();
    } while (now - start < minimum);
    return (now - start) * 1000.0 / runs;
}

// In-memory images in place of files: name -> size.
std::map<std::string, std::pair<int, int>> images;
std::map<std::string, int> cacheIndex;
std::vector<std::vector<int>> cacheEntries;

bool LoadInMemory(int first, int second, int pixels, const std::string& name) {
    if (cacheIndex.count(name)) return true;
    auto it = images.find(name);
    if (it == images.end()) return false;
    const int w = it->second.first, h = it->second.second;
    DuZiz::BaseImage image{};
    DuZiz::AllocBaseImageXRGB8(w, h, &image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<uint32_t*>(image.pixels)[y * image.pitch / 4 + x] = 0x203040u + uint32_t((x / 16 + y / 16) % 7) * 0x101010u;
    const int graph = DuZiz::MakeGraphFromBaseImage(&image);
    DuZiz::FreeBaseImage(&image);
    const int xs = pixels ? w / first : first, ys = pixels ? h / second : second;
    std::vector<int> handles{graph};
    for (int y = 0; y < ys; ++y)
        for (int x = 0; x < xs; ++x) handles.push_back(DuZiz::CreateSubGraph(x * (w / xs), y * (h / ys), w / xs, h / ys, graph));
    cacheIndex[name] = int(cacheEntries.size());
    cacheEntries.push_back(handles);
    return true;
}

} // namespace

int main() {
    DuZiz::UseUtf8AsCharEncoding();
    DuZiz::InitializeBaseImageModule();
    DuZiz::g_GraphicsSystemState.initialised = 1;
    DuZiz::g_GraphicsSystemState.gpuInterfaceInUse = 0;
    DuZiz::g_GraphicsSystemState.screen.colorBitDepth = 32;
    DuZiz::g_GraphicsSystemState.screen.width = kWidth;
    DuZiz::g_GraphicsSystemState.screen.height = kHeight;
    DuZiz::ChangeScreenMode(kWidth, kHeight, 32, 0);
    DuZiz::g_LibrarySystem.started = 1;
    DuZiz::ResetGraphCreateOptionsAtStart();
    if (DuZiz::InitializeGraphHandles() != 0 || DuZiz::CreateSoftwareScreens() != 0) {
        std::printf("could not start the software screen\n");
        return 1;
    }
    DuZiz::ResetDrawState();
    DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);

    MapViewGraphics g = DefaultMapViewGraphics();
    g.loadGraphic = LoadInMemory;
    g.findGraphic = [](const std::string& name) {
        auto it = cacheIndex.find(name);
        return it == cacheIndex.end() ? -1 : it->second;
    };
    g.graphicEntry = [](int i) -> const std::vector<int>* {
        return i >= 0 && size_t(i) < cacheEntries.size() ? &cacheEntries[size_t(i)] : nullptr;
    };
    g.graphicCount = [] { return int(cacheEntries.size()); };
    g.maskInUse = [] { return 0; };
    g.restoreToneBrightness = [] {};
    g_MapViewGraphics = g;

    TileSize = 32, ScreenScale = 1, ScreenWidth = kWidth, ScreenHeight = kHeight;
    images["base.png"] = {256, 512};
    images["auto.png"] = {128, 160};
    images["hero.png"] = {96, 192};
    Game_MapState& m = g_MapState;
    m.mapId = 1;
    m.mapData.info.width = 40;
    m.mapData.info.height = 30;
    SizeMapLayers(m.mapData);
    m.baseTileImage = "base.png";
    m.autotileImages[0] = "auto.png";
    m.chipFlags.assign(32 + 128, 0);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y) {
            m.mapData.layers[0][x][y] = (x + y) % 3 == 0 ? 201234 : (x * 7 + y) % 128;
            m.mapData.layers[1][x][y] = (x * 3 + y) % 128;
            m.mapData.layers[2][x][y] = (x + y * 5) % 5 == 0 ? (x + y) % 128 : 100000;
        }
    TileMapView view;
    view.Construct();
    std::vector<Game_Character> characters(100);
    std::vector<CharacterSprite> sprites(100);
    for (int i = 0; i < 100; ++i) {
        characters[size_t(i)].graphicName = "hero.png";
        characters[size_t(i)].MoveTo(i % 20 * 2, i / 20 * 4, 1);
        characters[size_t(i)].direction = int16_t(2 + 2 * (i % 4));
    }
    for (int i = 0; i < 100; ++i) sprites[size_t(i)].Construct(&characters[size_t(i)]);

    int frame = 0;
    const double frameMs = MillisecondsPerRun([&] {
        m.updateCounter = frame++;
        view.originX = view.originY = 0;
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(0, -1);
        for (CharacterSprite& s : sprites) s.Draw();
        view.DrawLayers(2, -1);
    });
    // Its parts, each on its own, to show where the frame's time goes.
    const double pass0Ms = MillisecondsPerRun([&] {
        m.updateCounter = frame++;
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(0, -1);
    });
    const double charactersMs = MillisecondsPerRun([&] {
        for (CharacterSprite& s : sprites) s.Draw();
    });
    std::vector<int> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(cacheEntries[size_t(cacheIndex["hero.png"])][size_t(1 + i % 12)]);
    const double cellsMs = MillisecondsPerRun([&] {
        for (int i = 0; i < 100; ++i) DuZiz::DrawGraphAt(i % 20 * 32, i / 20 * 96, cells[size_t(i)], 1);
    });
    const double pass2Ms = MillisecondsPerRun([&] {
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(2, -1);
    });
    // The test that leaves out a panorama the first pass would hide (every
    // cell of this map is hidden by an opaque chip, so it plans them all),
    // and the test with the pass 0 that takes over its plan, as a frame of
    // the game runs them.
    bool hides = false;
    const double checkMs = MillisecondsPerRun([&] {
        view.originX = view.originY = 0;
        hides = view.FirstPassHidesScreen();
    });
    const double checkAndPass0Ms = MillisecondsPerRun([&] {
        m.updateCounter = frame++;
        view.originX = view.originY = 0;
        view.FirstPassHidesScreen();
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(0, -1);
    });
    std::vector<uint8_t> a(size_t(kWidth) * kHeight * 4), b(a.size(), 1);
    const double copyMs = MillisecondsPerRun([&] { std::memcpy(a.data(), b.data(), a.size()); });
    std::printf("memcpy of the screen (%.1f MB, reference)          %8.3f ms\n", a.size() / 1e6, copyMs);
    std::printf("map view frame (3 layers 640x480, 100 characters) %8.3f ms  ratio %5.1f\n", frameMs,
                frameMs / copyMs);
    std::printf("  tile pass 0 (every layer at or below the characters) %8.3f ms  ratio %5.1f\n", pass0Ms,
                pass0Ms / copyMs);
    std::printf("  100 characters                                  %8.3f ms  ratio %5.1f\n", charactersMs,
                charactersMs / copyMs);
    std::printf("    their 100 cells drawn alone                   %8.3f ms  ratio %5.1f\n", cellsMs,
                cellsMs / copyMs);
    std::printf("  tile pass 2 (above the characters)              %8.3f ms  ratio %5.1f\n", pass2Ms,
                pass2Ms / copyMs);
    std::printf("first-pass test of the panorama (%s)           %8.3f ms  ratio %5.1f\n",
                hides ? "hidden" : "shown ", checkMs, checkMs / copyMs);
    std::printf("  the test and the tile pass 0 it plans             %8.3f ms  ratio %5.1f\n", checkAndPass0Ms,
                checkAndPass0Ms / copyMs);
    return 0;
}
