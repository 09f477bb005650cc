// Software-mode frame time of the map display: a 640 x 480 view of a
// 40 x 30 map with all three layers filled (base chips and animated
// autotiles) and 100 characters, drawn as the scene does (tile pass 0, the
// characters row by row with the pass 1 of each row, tile pass 2), against
// a memcpy of the screen's bytes in the same run. The view scrolls one
// pixel a frame; the characters, ten rows of ten, walk along with it, so
// that every one of them is drawn whole inside the screen in every frame
// (the figures show how many were). Images are made in memory as a game's
// are: the ground chips opaque, the chips above them with holes of the key
// colour, the autotiles and the characters with alpha (clear, half and
// opaque pixels); some chips stand in front of the characters of their row
// or above everything. Also the test, before the panorama, of whether the
// first pass hides the whole screen.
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
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kMapWidth = 40, kMapHeight = 30, kTile = 32;
constexpr uint32_t kKeyColour = 0xFF00FF;
constexpr int kFirstHoledChip = 64;   // base chips from here have key-colour holes

// The sprites' draws, counted while a character is drawn: those whose
// cell lies whole inside the screen.
bool g_drawingCharacter = false;
int g_spritesInside = 0;
void CountingDrawAt(int x, int y, int graph, int transparent) {
    if (g_drawingCharacter) {
        int w = 0, h = 0;
        DuZiz::QueryGraphSize(graph, &w, &h);
        if (x >= 0 && y >= 0 && x + w <= kWidth && y + h <= kHeight) ++g_spritesInside;
    }
    DefaultMapViewGraphics().drawAt(x, y, graph, transparent);
}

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
    // The base chips: 8 to a row, the first rows opaque ground, the others
    // with a key-colour rim (a third of the chip). Autotiles and
    // characters: alpha, clear at the corners of each 16-pixel piece, half
    // along an edge, opaque inside.
    const bool keyed = name == "base.png";
    DuZiz::BaseImage image{};
    if (keyed) DuZiz::AllocBaseImageRGB24(w, h, &image);   // as an RGB file decodes
    else DuZiz::AllocBaseImageARGB8(w, h, &image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0x203040u + uint32_t((x / 16 + y / 16) % 7) * 0x101010u;
            if (keyed) {
                const int chip = y / kTile * 8 + x / kTile, cx = x % kTile - 16, cy = y % kTile - 16;
                if (chip >= kFirstHoledChip && cx * cx + cy * cy > 13 * 13) p = kKeyColour;
            } else {
                const int cx = x % 16 - 8, cy = y % 16 - 8, d = cx * cx + cy * cy;
                p |= d > 64 ? 0u : d > 36 ? 0x80000000u : 0xFF000000u;
            }
            uint8_t* at = static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * (keyed ? 3 : 4);
            for (int k = 0; k < (keyed ? 3 : 4); ++k) at[k] = uint8_t(p >> (8 * k));
        }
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
    DuZiz::SetKeyColor(int(kKeyColour >> 16), int(kKeyColour >> 8 & 255), int(kKeyColour & 255));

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
    g.drawAt = CountingDrawAt;
    g_MapViewGraphics = g;

    TileSize = kTile, ScreenScale = 1, ScreenWidth = kWidth, ScreenHeight = kHeight;
    images["base.png"] = {256, 512};
    images["auto.png"] = {128, 160};
    images["hero.png"] = {96, 192};
    Game_MapState& m = g_MapState;
    m.mapId = 1;
    m.mapData.info.width = kMapWidth;
    m.mapData.info.height = kMapHeight;
    SizeMapLayers(m.mapData);
    m.baseTileImage = "base.png";
    m.autotileImages[0] = "auto.png";
    // Chip priorities (base chip v at v + 32): the last 16 holed chips
    // stand in front of the characters of their row, the last 8 above
    // everything.
    m.chipFlags.assign(32 + 128, 0);
    for (int v = 112; v < 120; ++v) m.chipFlags[size_t(32 + v)] = 0x100;
    for (int v = 120; v < 128; ++v) m.chipFlags[size_t(32 + v)] = 0x10;
    const int holed = 128 - kFirstHoledChip;
    for (int x = 0; x < kMapWidth; ++x)
        for (int y = 0; y < kMapHeight; ++y) {
            m.mapData.layers[0][x][y] = (x + y) % 3 == 0 ? 201234 : (x * 7 + y) % kFirstHoledChip;
            m.mapData.layers[1][x][y] = (x + y) % 2 == 0 ? kFirstHoledChip + (x * 3 + y) % holed : 100000;
            m.mapData.layers[2][x][y] = (x + y * 5) % 5 == 0 ? 112 + (x + y) % 16 : 100000;
        }
    TileMapView view;
    view.Construct();
    // Ten rows of ten characters on the map rows 10 to 19, which the view
    // shows whole (its top edge lies half-way down row 7); each stands at
    // a whole tile row (its position counts half tiles).
    constexpr int kCharacters = 100, kPerRow = 10, kFirstRow = 10;
    std::vector<Game_Character> characters(kCharacters);
    std::vector<CharacterSprite> sprites(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        characters[size_t(i)].graphicName = "hero.png";
        characters[size_t(i)].MoveTo(0, 2 * (kFirstRow + i / kPerRow), 1);
        characters[size_t(i)].direction = int16_t(2 + 2 * (i % 4));
    }
    for (int i = 0; i < kCharacters; ++i) sprites[size_t(i)].Construct(&characters[size_t(i)]);
    // The characters by map row, drawn row by row as the scene's draw
    // order does, each row followed by the chips that stand in front of it.
    std::vector<std::vector<CharacterSprite*>> byRow(kMapHeight);
    for (int i = 0; i < kCharacters; ++i) byRow[size_t(characters[size_t(i)].y / 2)].push_back(&sprites[size_t(i)]);

    // The view scrolls one pixel a frame, right and back across the map's
    // width beyond the screen (the display position counts quarter pixels,
    // as the scene's does). The characters walk along: each keeps its
    // place on the screen, 32 pixels in from the left and 64 apart.
    int frame = 0;
    auto scroll = [&] {
        const int span = kMapWidth * kTile - kWidth, step = frame % (2 * span);
        m.updateCounter = frame++;
        m.displayX = 4 * (step < span ? step : 2 * span - step);
        m.displayY = 4 * (kMapHeight * kTile - kHeight) / 2;
        view.originX = m.displayX / 4;
        view.originY = m.displayY / 4;
        for (int i = 0; i < kCharacters; ++i) {
            Game_Character& c = characters[size_t(i)];
            c.fineX = m.displayX + 4 * (kTile + 2 * kTile * (i % kPerRow));
            c.x = c.fineX / (2 * kTile);
        }
    };
    auto charactersAndRows = [&] {
        const int first = view.originY / kTile;
        for (int r = 0; r < kMapHeight; ++r) {
            g_drawingCharacter = true;
            for (CharacterSprite* s : byRow[size_t(r)]) s->Draw();
            g_drawingCharacter = false;
            if (r >= first && r <= first + kHeight / kTile) view.DrawLayers(1, r);
        }
    };
    // The frame, and the time of its parts in the same frames; the first
    // frame (which makes the images) is left out of both.
    double pass0Total = 0, charactersTotal = 0, pass2Total = 0;
    int framesDrawn = 0, fewestInside = INT32_MAX, mostInside = 0;
    int64_t spritesInside = 0;
    bool warmedUp = false;
    const double frameMs = MillisecondsPerRun([&] {
        g_spritesInside = 0;
        const double t0 = Seconds();
        scroll();
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(0, -1);
        const double t1 = Seconds();
        charactersAndRows();
        const double t2 = Seconds();
        view.DrawLayers(2, -1);
        const double t3 = Seconds();
        if (!warmedUp) {
            warmedUp = true;
            return;
        }
        pass0Total += t1 - t0, charactersTotal += t2 - t1, pass2Total += t3 - t2;
        ++framesDrawn;
        spritesInside += g_spritesInside;
        fewestInside = std::min(fewestInside, g_spritesInside);
        mostInside = std::max(mostInside, g_spritesInside);
    });
    const double pass0Ms = pass0Total * 1000.0 / framesDrawn, charactersMs = charactersTotal * 1000.0 / framesDrawn;
    const double pass2Ms = pass2Total * 1000.0 / framesDrawn;
    std::vector<int> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(cacheEntries[size_t(cacheIndex["hero.png"])][size_t(1 + i % 12)]);
    const double cellsMs = MillisecondsPerRun([&] {
        for (int i = 0; i < 100; ++i) DuZiz::DrawGraphAt(i % 20 * 32, i / 20 * 96, cells[size_t(i)], 1);
    });
    // The test that leaves out a panorama the first pass would hide (the
    // autotiles' alpha lets it through here), and the test with the pass 0
    // that takes over its plan, as a frame of the game runs them.
    bool hides = false;
    const double checkMs = MillisecondsPerRun([&] {
        scroll();
        hides = view.FirstPassHidesScreen();
    });
    const double checkAndPass0Ms = MillisecondsPerRun([&] {
        scroll();
        view.FirstPassHidesScreen();
        g_EngineState.visibleRange[0] = kRangeNotComputed;
        view.DrawLayers(0, -1);
    });
    // The reference: a copy of the screen's bytes, a byte of the source
    // changed before and a word of the copy summed after each run, so that
    // no copy can be left out.
    std::vector<uint8_t> a(size_t(kWidth) * kHeight * 4), b(a.size(), 1);
    uint32_t checksum = 0;
    size_t copies = 0;
    const double copyMs = MillisecondsPerRun([&] {
        const size_t at = (copies++ * 4099) % (a.size() - 4);
        b[at] = uint8_t(b[at] + 1);
        std::memcpy(a.data(), b.data(), a.size());
        uint32_t word;
        std::memcpy(&word, a.data() + at, 4);
        checksum = checksum * 31 + word;
    });
    std::printf("memcpy of the screen (%.1f MB, reference)          %8.3f ms  (checksum %08x)\n", a.size() / 1e6,
                copyMs, checksum);
    std::printf("map view frame (3 layers 640x480 scrolling, 100 characters) %8.3f ms  ratio %5.1f\n", frameMs,
                frameMs / copyMs);
    std::printf("  tile pass 0 (every layer at or below the characters) %8.3f ms  ratio %5.1f\n", pass0Ms,
                pass0Ms / copyMs);
    std::printf("  100 characters with the rows' pass 1            %8.3f ms  ratio %5.1f\n", charactersMs,
                charactersMs / copyMs);
    std::printf("    sprites drawn inside the screen a frame       %8.1f  (fewest %d, most %d, %d frames)\n",
                double(spritesInside) / framesDrawn, fewestInside, mostInside, framesDrawn);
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
