// The order in which the scene draws its characters and the middle tile
// layer: characters are put into fixed y-bands of a few pixels (three
// levels: below the characters, normal, above the characters), and the
// bands are walked top to bottom, with the tiles of a row drawn after the
// bands of the characters standing behind it. No sorting: within a band the
// insertion order holds (map events in order, followers 4 to 0, then the
// player). The bands are emptied, not freed, between frames.
// Draw codes: n >= 0 map event n; -10 the player; -11 to -15 followers 0
// to 4; -1000 - r tile row r of the middle layer (r = -2: above the map);
// -1 the end.
// Main thread only.
#pragma once
#include "engine/shell/scene_modules.h"
#include <cstdint>
#include <vector>

constexpr int kDrawCodeEnd = -1;
constexpr int kDrawCodePlayer = -10;
constexpr int kDrawCodeFirstFollower = -11;
constexpr int kDrawCodeTileRowBase = -1000;

// What the draw order reads of the screen and the map.
struct DrawOrderView {
    int32_t tileSize = 32;       // TileSize
    int32_t chipSize = 32;       // byte 0 of the basic game data
    int32_t screenHeight = 480;
    int32_t screenScale = 1;
    int32_t displayY = 0;        // quarter pixels
    int32_t mapHeight = 0;       // tiles
    bool loopsVertically = false;
    int32_t loopMode = 0;
    int32_t zoomPercent = 100;
    int32_t zoomTopOffset = 0;   // the first tile row the view draws (negative: above the screen)
    int32_t loopTop = 0;         // ScreenLowerBound: on a looping map characters stand at or below it
};

struct CharacterDrawOrder {
    std::vector<std::vector<int>> levels[3];
    int level = 0, band = 0, position = 0;
    int32_t bandHeight = 4;      // pixels
    int32_t bandOffset = 0;

    // The band height for a chip size (16 -> 2, 32 -> 4, 40 -> 5, 48 -> 8);
    // other sizes keep the current one.
    void SetChipSize(int32_t chipSize);
    void Build(const DrawOrderView& view, const SceneCharacters& characters);
    // `scrollY`: the vertical scroll of the map in pixels, normalised into the map.
    int Next(int32_t scrollY);

private:
    DrawOrderView view_;
    int32_t bandsPerTile_ = 8;
    int32_t rowsOnScreen_ = 15;
    void Insert(int lvl, int32_t bandIndex, int code);
};

// The normalised scroll of the draw loop: (display y / 4) mod the map's
// height in pixels, brought into the map (loop mode 1: kept so that the
// screen stays inside the map).
int32_t NormalizedDrawScroll(const DrawOrderView& view);
