/*
 * Keeps the current map and moves it on one frame at a time. Loading fills the layers, copies the
 * flag and tag tables of the map's tile set and builds the live events; the queries then answer
 * from those tables without changing them. The frame update runs in a fixed order: pending page
 * refresh, scroll, shake, zoom, then the events, so events act on fresh pages and a settled view.
 * Two lookup tables over the event list, by column and by id, are built on demand and checked
 * against global write counts at each use.
 */
#include "engine/map/game_map_state.h"
#include "data/common_event_file.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/int_range.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

Game_MapState g_MapState;

namespace {

constexpr MapStateHooks kDefaultHooks = {
    [] {},
    [](Game_Event& e, int flag) { e.RefreshPage(flag); },
    [](Game_Event& e) { e.Update(); },
    [] { return false; },
    [] { return false; },
};

// The fallbacks keep both values at 1 or more, so scroll limits never divide by zero or multiply
// by a negative size before the engine has set them.
int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
int32_t Scale() { return ScreenScale > 0 ? ScreenScale : 1; }


// 2^e computed in floating point and truncated, kept inside int32.
int32_t PowerOfTwo(int32_t e) {
    // A negative exponent truncates to 0: e = 3 gives 8, e = -1 gives 0.5 and so 0.
    return TruncToInt(std::pow(2.0, double(e)));
}

// Decimal integer with an optional sign after leading white space; reading
// stops at the first other character.
int32_t ParseLeadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\v' || s[i] == '\f' || s[i] == '\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    // The cap at 2^40 keeps v * 10 inside 64 bits however many digits follow, and is still far
    // above the int32 range, so the saturation below gives the right limit. "-12px" gives -12; a
    // text without leading digits gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(1) << 40);
    return SaturateToInt(negative ? -v : v);
}

// target - (target - start) x framesLeft / d, truncating, for framesLeft
// >= 0 and d >= 1. Exact in 64 bits while framesLeft <= d (the product of
// the difference and the remainder stays below 2^63); beyond that (a state
// no zoom command makes) in floating point.
int32_t ZoomBetween(int32_t target, int32_t start, int32_t framesLeft, int32_t d) {
    // Splitting framesLeft into q whole lengths and a remainder r keeps the products small. Target
    // 200, start 100, 3 frames left of 10: diff 100, q 0, r 3, so 200 - 300 / 10 = 170.
    int64_t diff = int64_t(target) - start, q = framesLeft / d, r = framesLeft % d;
    if (q > 1) return SaturateToInt(int64_t(double(target) - double(diff) * double(framesLeft) / double(d)));
    return SaturateToInt(int64_t(target) - (diff * q + diff * r / d));
}

// A direction other than 2, 4, 6 or 8 gives no bit, so the tests against this bit in IsPassable
// can't refuse it; a fully closed chip still does.
int DirectionBit(int32_t dir) {
    switch (dir) {
    case 2: return 1;
    case 4: return 2;
    case 6: return 4;
    case 8: return 8;
    default: return 0;
    }
}

// Quarter bit of a half-tile point within its tile: top-left 8, top-right
// 4, bottom-left 2, bottom-right 1.
int32_t QuarterBit(int32_t px, int32_t py) {
    bool right = px & 1, lower = py & 1;
    return lower ? (right ? 1 : 2) : (right ? 4 : 8);
}

} // namespace

MapStateHooks g_MapStateHooks = kDefaultHooks;
const MapStateHooks& DefaultMapStateHooks() { return kDefaultHooks; }

void Game_MapState::Construct() {
    tileSet = TileSet();
    InitMapData(mapData);
    baseTileImage.clear();
    autotileImages.assign(31, std::string());
    chipTags.clear();
    chipFlags.clear();
    originalChipFlags.clear();
    // One empty tile set stays in the list, so tile set number 0 is a valid index before the real
    // sets are loaded.
    tileSets.assign(1, TileSet());
    eventIdsByName.clear();
    loopX = loopY = false;
    Clear();
}

// Leaves the map data, tile tables and tile sets alone. Emptying the common event runs matters to
// LoadMap, which builds that list only when it finds it empty.
void Game_MapState::Clear() {
    mapId = -1;
    displayX = displayY = 0;
    zoom = ZoomState();
    refreshRequested = false;
    updateCounter = 0;
    shakeX = ShakeAxis();
    shakeY = ShakeAxis();
    shakeOffsetX = shakeOffsetY = 0;
    events.clear();
    commonEventRuns.entries.clear();
    reservedList.clear();
}

void Game_MapState::Destroy() {
    *this = Game_MapState();
}

// The layers are stored by column, so each layer must have exactly w columns of exactly h cells.
// LoadMap calls this after the swap because it looks at mapData, not at the record just read.
bool Game_MapState::HasCells() const {
    int32_t w = mapData.info.width, h = mapData.info.height;
    if (w <= 0 || h <= 0) return false;
    for (const MapLayer& layer : mapData.layers) {
        if (layer.size() != size_t(w)) return false;
        for (const auto& column : layer)
            if (column.size() != size_t(h)) return false;
    }
    return true;
}

void Game_MapState::LoadMap(int32_t n) {
    mapId = n;
    std::string fileName = g_SystemDataBase.GetDatabaseString(0, n, 0);
    // Read into a fresh record so that a damaged file leaves the current
    // map as it was.
    MapData file;
    InitMapData(file);
    // The work area belongs to the running state rather than to the new file, so it is copied over
    // before the swap would replace it.
    file.workArea = mapData.workArea;
    if (!LoadMapFile(file, fileName)) {
        g_EngineState.SceneState = -1;
        return;
    }
    std::swap(mapData, file);
    if (!HasCells()) {
        // No column wide or no row high: nothing to stand on or draw.
        std::swap(mapData, file);
        ReportDamagedMapFile(fileName);
        g_EngineState.SceneState = -1;
        return;
    }
    int32_t setNumber = mapData.info.tileSetNumber;
    // A number outside the list selects an empty tile set. Its flag table decides passability, and
    // an index beyond that table blocks.
    tileSet = setNumber >= 0 && size_t(setNumber) < tileSets.size() ? tileSets[size_t(setNumber)] : TileSet();
    baseTileImage = tileSet.imageNames[0];
    // Image 0 is the base tile image, so autotile i takes image i + 1, up to image 31.
    for (int i = 0; i < 31; ++i) autotileImages[size_t(i)] = tileSet.imageNames[size_t(i) + 1];
    chipFlags = tileSet.chipFlags;
    originalChipFlags = chipFlags;
    chipTags = tileSet.chipTags;
    displayX = displayY = 0;
    refreshRequested = false;

    events.clear();
    events.reserve(mapData.events.size());
    for (const MapEvent& e : mapData.events) events.push_back(Game_Event{n, e});

    // Runs already in the list stay as they are, so they carry over from one map to the next; only
    // after Clear is the list made again.
    if (commonEventRuns.entries.empty()) {
        for (size_t i = 0; i < CommonEventList.size(); ++i) {
            // Only the low four bits choose the kind: a trigger of 0x13 gives 3 and gets an entry,
            // 0x11 gives 1 and is passed over.
            int kind = CommonEventList[i].trigger & 0xf;
            if (kind != 2 && kind != 3) continue;
            CommonEventRunEntry run;
            run.commonEvent = int32_t(i);
            CommonEventRunList::ApplyStartRule(run);
            commonEventRuns.entries.push_back(std::move(run));
        }
    }

    // What was left of a scroll on the previous map is dropped, or Update would go on moving the
    // new view.
    scrollDirX = scrollDirY = 0;
    scrollRemainX = scrollRemainY = 0;
    scrollStepX = scrollStepY = 4;

    ApplyPanorama(n);

    // Field 3 holds 1 for a horizontal loop, 2 for a vertical one and 3 for both. A table with
    // fewer than four fields means no loop.
    int32_t loop = g_SystemDataBase.GetFieldCount(0) >= 4 ? g_SystemDataBase.GetDatabaseInt(0, n, 3) : 0;
    loopX = loop == 1 || loop == 3;
    loopY = loop == 2 || loop == 3;

    eventIdsByName.clear();
    // When events share a name, the last one in the file wins here, whereas FindEventIndex keeps
    // the first of a repeated id.
    for (const MapEvent& e : mapData.events) eventIdsByName[e.name] = e.id;
}

void Game_MapState::ReloadTiles(int32_t n) {
    mapId = n;
    std::string fileName = g_SystemDataBase.GetDatabaseString(0, n, 0);
    MapData file;
    InitMapData(file);
    // The file goes into a record of its own so that only its layers are taken over; events, tile
    // set and view keep their present values.
    if (!LoadMapFile(file, fileName)) {
        g_EngineState.SceneState = -1;
        return;
    }
    // The map's own size stays; cells the file lacks read as blocking.
    for (int l = 0; l < 3; ++l) mapData.layers[l] = std::move(file.layers[l]);
}

void Game_MapState::ApplyPanorama(int32_t n) {
    const Game_DataBase& db = g_SystemDataBase;
    int32_t items = db.GetFieldCount(0);
    if (items < 5) return;
    int32_t p = db.GetDatabaseInt(0, n, 4);
    // From -1 upward the field is the panorama number itself. Below that only -3 has a meaning
    // here, and it needs the text in field 7; other values leave the panorama as it was.
    if (p >= -1) {
        g_SystemState.panoramaNumber = p;
        return;
    }
    if (db.GetDatabaseInt(0, n, 4) != -3 || items < 8) return;
    g_SystemState.panoramaNumber = -2;
    std::string text = db.GetDatabaseString(0, n, 7);
    // Dropping carriage returns makes texts with either kind of line ending split into the same
    // lines.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    size_t start = 0;
    // At most four lines are taken: file name, speed X, speed Y, parallax. "sky.png\n2\n-1" gives
    // that file, speeds 2 and -1, and parallax 0 because the missing line reads as 0.
    while (lines.size() < 4) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto number = [&](size_t i) { return i < lines.size() ? ParseLeadingInt(lines[i]) : 0; };
    g_SystemState.panoramaFile = text.empty() ? std::string() : lines[0];
    g_SystemState.panoramaSpeedX = number(1);
    g_SystemState.panoramaSpeedY = number(2);
    g_SystemState.panoramaParallax = number(3);
    // A text whose first line is empty names no file, so the number goes from -2 to -1 in that
    // case.
    if (!g_SystemState.panoramaFile.empty()) {
        g_EngineState.panoramaByFile = true;
    } else {
        g_EngineState.panoramaByFile = false;
        g_SystemState.panoramaNumber = -1;
    }
}

void Game_MapState::RefreshEvents() {
    if (mapId >= 0) {
        // Set before the first page refresh, so that all the refreshes below run with this map's
        // number in the variable store.
        g_VariableStore.selfVariableMap = mapId;
        for (Game_Event& e : events) g_MapStateHooks.refreshEventPage(e, 0);
        for (CommonEventRunEntry& run : commonEventRuns.entries) CommonEventRunList::ApplyStartRule(run);
    }
    // Cleared after the pass, so a request raised while pages are being refreshed doesn't cause a
    // second pass on the next frame.
    refreshRequested = false;
}

void Game_MapState::Update() {
    g_MapStateHooks.resetCommandCounter();
    if (refreshRequested) RefreshEvents();

    if (scrollRemainX > 0) {
        // The last step is cut to what remains, so the view stops exactly at the distance asked
        // for: 10 left with a step of 4 moves 4, 4 and 2.
        int32_t step = std::min(scrollStepX, scrollRemainX);
        if (scrollDirX == 4) ScrollLeft(step);
        else if (scrollDirX == 6) ScrollRight(step);
        scrollRemainX = std::max(scrollRemainX - scrollStepX, 0);
    }
    if (scrollRemainY > 0) {
        int32_t step = std::min(scrollStepY, scrollRemainY);
        if (scrollDirY == 8) ScrollUp(step);
        else if (scrollDirY == 2) ScrollDown(step);
        scrollRemainY = std::max(scrollRemainY - scrollStepY, 0);
    }

    UpdateShake();
    // Turns 1/2048 tiles into pixels: with 32-pixel tiles an offset of 1024 gives 32 * 1024 / 2048
    // = 16. It must follow UpdateShake to show this frame's offset.
    shakeOffsetX = SaturateToInt(int64_t(Tile()) * shakeX.offset / 2048);
    shakeOffsetY = SaturateToInt(int64_t(Tile()) * shakeY.offset / 2048);

    if (zoom.framesLeft > 0) {
        // Counting down before interpolating makes the first frame move already and the last one
        // land on the target: 100 to 200 percent in 4 frames shows 125, 150, 175, 200.
        --zoom.framesLeft;
        if (zoom.framesLeft == 0) zoom.startPercent = zoom.targetPercent;
        int32_t d = std::max(zoom.totalFrames, 1);
        auto between = [&](int32_t target, int32_t start) { return ZoomBetween(target, start, zoom.framesLeft, d); };
        zoom.currentX = between(zoom.targetX, zoom.startX);
        zoom.currentY = between(zoom.targetY, zoom.startY);
        zoom.currentPercent = between(zoom.targetPercent, zoom.startPercent);
    } else {
        zoom.currentX = zoom.targetX;
        zoom.currentY = zoom.targetY;
        zoom.currentPercent = zoom.targetPercent;
    }

    // Goes by index and reads the size anew each time, because an update can replace the list.
    // Once a save has been loaded, the remaining events belong to another state, so the frame ends
    // here without advancing the counter.
    for (size_t i = 0; i < events.size(); ++i) {
        g_MapStateHooks.updateEvent(events[i]);
        if (g_MapStateHooks.loadAborted()) return;
    }
    updateCounter = (updateCounter + 1) % kUpdateCounterWrap;
}

// ---- passability and tile queries ----

bool Game_MapState::Wrap(int32_t& px, int32_t& py) const {
    const int32_t w = mapData.info.width, h = mapData.info.height;
    // Also refuses sizes whose double would overflow int32. On false the point is left unwrapped,
    // so callers must check the result before using it.
    if (w <= 0 || h <= 0 || w > INT32_MAX / 2 || h > INT32_MAX / 2) return false;
    // 32-bit remainders: a 64-bit one is a library call on this target.
    const int32_t w2 = w * 2, h2 = h * 2;
    // The C++ remainder keeps the sign of the dividend, hence the correction: on a map 10 tiles
    // wide, -1 stays -1 after the remainder and becomes 19.
    px %= w2;
    if (px < 0) px += w2;
    py %= h2;
    if (py < 0) py += h2;
    return true;
}

int32_t Game_MapState::ChipAtWrapped(int layer, int32_t px, int32_t py) const {
    const MapLayer& cells = mapData.layers[layer];
    // Halving turns half tiles into tiles, so 6 and 7 both read column 3. The point must already
    // be wrapped; the size checks cover layers that don't match the map's size.
    size_t x = size_t(px / 2), y = size_t(py / 2);
    if (x >= cells.size() || y >= cells[x].size()) return -1;
    return ChipIndexOfTile(cells[x][y]);
}

bool Game_MapState::IsInsideMap(int32_t x, int32_t y, bool edgeFlag) const {
    int64_t w2 = int64_t(mapData.info.width) * 2, h2 = int64_t(mapData.info.height) * 2;
    // A character covers half columns x and x + 1, so on a map 10 tiles wide the last valid x is
    // 18, not 19. With edgeFlag y may be -1, since the row it stands on, y + 1, is still row 0.
    bool okX = loopX || (x >= 0 && x < w2 - 1);
    bool okY = loopY || (y >= (edgeFlag ? -1 : 0) && y < h2 - 1);
    return okX && okY;
}

bool Game_MapState::IsPassable(int32_t x, int32_t y, int32_t dir, int32_t mode, bool edgeFlag) const {
    if (!IsInsideMap(x, y, edgeFlag)) return false;
    const int bit = DirectionBit(dir);
    const bool xOdd = x & 1, yOdd = y & 1;
    // The character stands on two half-tile points, (x, y + 1) and (x + 1, y + 1), and both must
    // let it pass.
    for (int column = 0; column < 2; ++column) {
        int32_t px = SaturateToInt(int64_t(x) + column), py = SaturateToInt(int64_t(y) + 1);
        if (!Wrap(px, py)) return false;
        int layer = 2;
        for (;;) {
            int found = 0;
            int32_t index = 0;
            // Finds the topmost chip that isn't empty. A missing cell reads as -1, which counts as
            // found and blocks at once, even if lower layers are open. If all layers are empty,
            // the flags of chip 0 decide.
            for (int l = layer; l >= 0; --l) {
                index = ChipAtWrapped(l, px, py);
                found = l;
                if (index != 0) break;
            }
            if (index < 0 || size_t(index) >= chipFlags.size()) return false;
            int32_t f = chipFlags[size_t(index)];
            // On a quarter chip the low four bits name closed quarters, on other chips closed
            // directions, so the two kinds need separate tests. In mode 2 one closed quarter is
            // enough to refuse the whole chip.
            if (f & kChipFlagQuarter) {
                if (mode == 2 && (f & 0xf) != 0) return false;
                if (f & QuarterBit(px, py)) return false;
            } else {
                // An odd x means the character straddles two tiles. Going right it crosses the
                // right edge of the left tile, going left the left edge of the right tile, so only
                // that column's bit is asked.
                if (dir == 6 && column == 0 && (f & 4) && xOdd) return false;
                if (dir == 4 && column == 1 && (f & 2) && xOdd) return false;
                // In mode 1 a direction bit counts only where the next half step would leave the
                // tile. With y even, the standing row y + 1 is the lower half of its tile, so
                // going down crosses the edge; with y odd, going up does.
                if (mode == 1 && (f & bit)) {
                    if (dir == 6 && column == 0 && !xOdd) return false;
                    if (dir == 4 && column == 0 && !xOdd) return false;
                    if (dir == 2 && !yOdd) return false;
                    if (dir == 8 && yOdd) return false;
                }
                if (mode == 2) {
                    if ((dir == 2 && (f & 1)) || (dir == 8 && (f & 8)) || (dir == 4 && (f & 2)) ||
                        (dir == 6 && (f & 4)))
                        return false;
                }
                if ((f & 0xf) == 0xf) return false;
            }
            // A chip with this flag has passed its own tests but doesn't settle the matter: the
            // search goes on in the layer beneath it until a chip without the flag or the bottom
            // layer ends it.
            if (!(f & kChipFlagLayerBelow) || found == 0) break;
            layer = found - 1;
        }
    }
    return true;
}

bool Game_MapState::IsPointPassable(int32_t px, int32_t py) const {
    int64_t w2 = int64_t(mapData.info.width) * 2, h2 = int64_t(mapData.info.height) * 2;
    if (!loopX && (px < 0 || px >= w2)) return false;
    if (!loopY && (py < 0 || py >= h2)) return false;
    if (!Wrap(px, py)) return false;
    int layer = 2;
    for (;;) {
        int found = 0;
        int32_t index = 0;
        for (int l = layer; l >= 0; --l) {
            index = ChipAtWrapped(l, px, py);
            found = l;
            if (index != 0) break;
        }
        if (index < 0 || size_t(index) >= chipFlags.size()) return false;
        int32_t f = chipFlags[size_t(index)];
        // Tested first, so a chip closed on all four bits blocks even when its other flags would
        // pass the question down. Single direction bits play no part for a point.
        if ((f & 0xf) == 0xf) return false;
        if (f & kChipFlagLayerBelow) {
            if (found == 0) return true;
            layer = found - 1;
            continue;
        }
        // The quarter test comes before the one for kChipFlagAbove, so a chip with both flags
        // gives the final answer here.
        if (f & kChipFlagQuarter) return !(f & QuarterBit(px, py));
        if (f & kChipFlagAbove) {
            if (found == 0) return true;
            layer = found - 1;
            continue;
        }
        return true;
    }
}

int32_t Game_MapState::GetTileChip(int32_t px, int32_t py, int32_t layer) const {
    if (layer < 0 || layer > 2 || !Wrap(px, py)) return -1;
    return ChipAtWrapped(layer, px, py);
}

uint8_t Game_MapState::GetTileTag(int32_t x, int32_t y) const {
    if (mapId == -1) return 0;
    int32_t ax = x, ay = SaturateToInt(int64_t(y) + 1), bx = SaturateToInt(int64_t(x) + 1), by = ay;
    if (!Wrap(ax, ay) || !Wrap(bx, by)) return 0;
    auto tagOf = [&](int32_t index) -> uint8_t {
        return index >= 0 && size_t(index) < chipTags.size() ? chipTags[size_t(index)] : 0;
    };
    for (int l = 2; l >= 0; --l) {
        uint8_t a = tagOf(ChipAtWrapped(l, ax, ay)), b = tagOf(ChipAtWrapped(l, bx, by));
        // The highest layer with a tag under either foot decides, and the larger of the two tags
        // is returned. Tags 0 and 0 on layer 2, then 3 and 5 on layer 1, give 5 without reading
        // layer 0.
        if (a || b) return std::max(a, b);
    }
    return 0;
}

bool Game_MapState::IsOnTranslucentChips(int32_t x, int32_t y) const {
    if (mapId == -1 || chipFlags.empty()) return false;
    int32_t ax = x, ay = SaturateToInt(int64_t(y) + 1), bx = SaturateToInt(int64_t(x) + 1), by = ay;
    if (!Wrap(ax, ay) || !Wrap(bx, by)) return false;
    auto flagsOf = [&](int32_t index) {
        // An index outside the table takes the last entry. The test for an empty table above is
        // what keeps size() - 1 valid.
        if (index < 0 || size_t(index) >= chipFlags.size()) index = int32_t(chipFlags.size() - 1);
        return chipFlags[size_t(index)];
    };
    for (int l = 2; l >= 0; --l) {
        // Both feet must be on such chips in the same layer; one foot on layer 2 and the other on
        // layer 1 doesn't count.
        if ((flagsOf(ChipAtWrapped(l, ax, ay)) & kChipFlagTranslucent) &&
            (flagsOf(ChipAtWrapped(l, bx, by)) & kChipFlagTranslucent))
            return true;
    }
    return false;
}

bool Game_MapState::IsCounterAt(int32_t x, int32_t y) const {
    if (mapId == -1 || mapData.info.width <= 0 || mapData.info.height <= 0) return false;
    auto counterAt = [&](int layer, int32_t px, int32_t py, bool* blocked) {
        Wrap(px, py);
        int32_t index = ChipAtWrapped(layer, px, py);
        if (index == -1) {
            *blocked = true;
            return false;
        }
        return index >= 0 && size_t(index) < chipFlags.size() && (chipFlags[size_t(index)] & kChipFlagCounter);
    };
    for (int l = 2; l >= 0; --l) {
        bool blocked = false;
        // With whole-tile steps only the given point is asked, and a missing cell merely moves on
        // to the next layer.
        if (g_MapStateHooks.wholeTileSteps()) {
            if (counterAt(l, x, y, &blocked)) return true;
            continue;
        }
        bool any = false;
        // Looks at six points, three columns by two rows. The |= calls counterAt for each of them
        // even after a hit; a short-circuit || would miss a later blocking cell, which must cancel
        // this layer's answer.
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                any |= counterAt(l, SaturateToInt(int64_t(x) + dx), SaturateToInt(int64_t(y) + dy), &blocked);
        if (any && !blocked) return true;
    }
    return false;
}

// ---- scroll, shake and zoom ----

void Game_MapState::ScrollForward(int32_t& display, int32_t d, int32_t tiles, int32_t screenPixels,
                                  bool loops) const {
    int64_t x = int64_t(display) + d;
    if (loops) {
        display = SaturateToInt(x);
        return;
    }
    // The furthest position in quarter pixels: 40 tiles of 32 pixels on a 640-pixel view give
    // (1280 - 640) * 4 = 2560. A map smaller than the view gives a negative limit, so the clamp to
    // 0 has to come last.
    int64_t maxPos = (int64_t(tiles) * Tile() - screenPixels) * 4;
    x = std::min(x, maxPos);
    display = SaturateToInt(std::max<int64_t>(x, 0));
}

void Game_MapState::ScrollBack(int32_t& display, int32_t d, int32_t tiles, bool loops) const {
    if (loops) {
        int64_t span = int64_t(tiles) * 4 * Tile();
        if (span <= 0) return;
        // Adding the span first keeps the dividend from going negative for steps up to a whole
        // map: span 5120, position 8, step 16 gives 5112.
        display = SaturateToInt((span - d + display) % span);
        return;
    }
    display = SaturateToInt(std::max<int64_t>(int64_t(display) - d, 0));
}

void Game_MapState::ScrollRight(int32_t d) {
    ScrollForward(displayX, d, mapData.info.width, ScreenWidth / Scale(), loopX);
}
void Game_MapState::ScrollLeft(int32_t d) { ScrollBack(displayX, d, mapData.info.width, loopX); }
void Game_MapState::ScrollDown(int32_t d) {
    ScrollForward(displayY, d, mapData.info.height, ScreenHeight / Scale(), loopY);
}
void Game_MapState::ScrollUp(int32_t d) { ScrollBack(displayY, d, mapData.info.height, loopY); }

void Game_MapState::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
    scrollDirX = dx > 0 ? 6 : 4;
    scrollDirY = dy > 0 ? 2 : 8;
    // Taken in 64 bits because the absolute value of the lowest int32 doesn't fit in 32. A
    // distance of 0 still sets a direction, but with nothing remaining Update ignores it.
    scrollRemainX = SaturateToInt(std::llabs(int64_t(dx)));
    scrollRemainY = SaturateToInt(std::llabs(int64_t(dy)));
    double len = std::sqrt(double(dx) * dx + double(dy) * dy);
    auto base = [&](int32_t r) -> int64_t {
        // Speed 8 makes the base grow with the distance: with 32-pixel tiles and 300 of a total
        // length of 500, 64 * 300 * 0.6 = 11520, which Update cuts to the 300 left. The min keeps
        // the product within int32.
        if (speed == 8) {
            int64_t t2 = 2 * int64_t(Tile());
            return t2 * std::min<int64_t>(2000000000 / t2, r);
        }
        return PowerOfTwo(speed < 8 ? speed + 1 : speed);
    };
    auto step = [&](int32_t r) {
        if (len <= 0.0) return 1;
        // Each axis gets its share of the speed so that both end at about the same time. For 300
        // and 400 at speed 3 the base is 16 and the length 500, giving steps 9 and 12. The minimum
        // of 1 makes sure a scroll ends.
        double s = double(base(r)) * (double(r) / len);
        return s < 1.0 ? 1 : TruncToInt(s);
    };
    scrollStepX = step(scrollRemainX);
    scrollStepY = step(scrollRemainY);
}

void StartScreenShake(Game_MapState& map, int32_t strengthExponent, int32_t speedExponent, int32_t axis,
                      int32_t frames) {
    ShakeAxis* s = axis == 1 ? &map.shakeX : axis == 0 ? &map.shakeY : nullptr;
    if (!s) return;
    s->strength = PowerOfTwo(strengthExponent);
    s->speed = PowerOfTwo(speedExponent);
    // The extra frame is the one in which UpdateShake starts bringing the offset to rest, so the
    // shake swings freely for the full number given. The present offset is kept, and a new shake
    // goes on from it.
    s->framesLeft = SaturateToInt(int64_t(frames) + 1);
    s->direction = 1;
}

void Game_MapState::UpdateShake() {
    const int64_t n = FrameFactor();
    for (ShakeAxis* s : {&shakeX, &shakeY}) {
        // An axis is left alone only when its time is up and it is back at 0, so a shake that runs
        // out far from the centre still swings home.
        if (s->framesLeft <= 0 && s->offset == 0) continue;
        // |speed x strength| < 2^62; the limit keeps the product by 64 in range.
        const int64_t limitProduct = INT64_MAX / 64;
        int64_t product = std::clamp<int64_t>(int64_t(s->speed) * s->strength * s->direction, -limitProduct,
                                              limitProduct);
        // With speed 8, strength 16 and n = 1 the step is 128 * 64 / 10 = 819. The frame factor n
        // must not be 0.
        int64_t step = (product * 64 / n) / 10;
        int64_t next = int64_t(s->offset) + step;
        // Once the time is up, the offset moves on only while it stays on its side of 0; the step
        // that would cross the centre sets it to 0 and ends the shake.
        bool sameSide = (next > 0 && s->offset > 0) || (next < 0 && s->offset < 0);
        if (s->framesLeft > 1 || sameSide)
            s->offset = SaturateToInt(next);
        else
            s->offset = 0;
        // Strength 16 allows 16 * 128 = 2048, one tile. The offset may pass the limit by part of a
        // step before the direction turns: 819, 1638, 2457, then back.
        int64_t limit = int64_t(s->strength) * 128;
        if (s->offset > limit) s->direction = -1;
        if (s->offset < -limit) s->direction = 1;
        // From kShakeEndless upward the count stands still, so such a shake runs until another one
        // replaces it.
        if (s->framesLeft > 0 && s->framesLeft < kShakeEndless) --s->framesLeft;
    }
}

void Game_MapState::StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
    // A zoom whose frames are used up (or were given as 0 or less) shows
    // its target.
    int32_t d = std::max(zoom.totalFrames, 1), left = std::max(zoom.framesLeft, 0);
    auto shown = [&](int32_t target, int32_t start) { return ZoomBetween(target, start, left, d); };
    // The new zoom starts from what is on screen, so an interrupted one doesn't jump: 100 to 200
    // percent with 5 of 10 frames left starts at 150. The old targets are needed for this and are
    // overwritten only afterwards.
    zoom.startPercent = shown(zoom.targetPercent, zoom.startPercent);
    // From 100 percent the zoom begins at the new point directly; otherwise the point glides there
    // from where it is shown now.
    if (zoom.startPercent == 100) {
        zoom.startX = x;
        zoom.startY = y;
    } else {
        zoom.startX = shown(zoom.targetX, zoom.startX);
        zoom.startY = shown(zoom.targetY, zoom.startY);
    }
    zoom.targetX = x;
    zoom.targetY = y;
    zoom.targetPercent = percent;
    zoom.framesLeft = frames;
    zoom.totalFrames = frames;
}

// ---- the game state's view of the map ----

void InstallMapStateLinks() {
    g_StateLinks.currentMapId = [] { return int(g_MapState.mapId); };
    g_StateLinks.mapScroll = [](MapScrollView* out) {
        // Without a map the caller gets false and its view is left unwritten.
        if (g_MapState.mapId < 0) return false;
        out->scrollX = g_MapState.displayX;
        out->scrollY = g_MapState.displayY;
        out->widthTiles = g_MapState.GetWidth();
        out->heightTiles = g_MapState.GetHeight();
        out->loopsX = g_MapState.loopX;
        out->loopsY = g_MapState.loopY;
        return true;
    };
    g_StateLinks.setMapScroll = [](int axis, int quarterPixels) {
        (axis == 0 ? g_MapState.displayX : g_MapState.displayY) = quarterPixels;
    };
    InstallCharacterLinks();
}

void Game_MapState::PlayMapBgmAndBgs() {
    const Game_DataBase& db = g_SystemDataBase;
    Game_SoundManager& sm = g_SoundManager;
    Game_SystemState& sys = g_SystemState;
    const bool haveRow = mapId >= 0 && mapId < db.GetDataCount(0);
    const int32_t fields = haveRow ? db.GetFieldCount(0) : 0;
    for (int kind = kSoundBgm; kind <= kSoundBgs; ++kind) {
        int32_t& current = kind == kSoundBgm ? sm.bgmVolume : sm.bgsVolume;
        int32_t& recorded = kind == kSoundBgm ? sys.bgmVolume : sys.bgsVolume;
        // A missing row or field reads as -2, which starts nothing below, so the sound goes on and
        // only its volume is worked out again.
        const int32_t number = fields > 1 + kind ? db.GetDatabaseInt(0, mapId, 1 + kind) : -2;
        // v is the playing sound's own volume, before the master volume:
        // the manager's current volume already holds the master volume,
        // and taking it as v would apply the master twice and record the
        // smaller volume, so every transfer would turn the music down.
        int32_t v = recorded;
        if (number == -3 && fields > 5 + kind) {
            // -10: the same music goes on with the new settings.
            const int32_t r = sm.PlayFile(kind, 5, 0, 100, 100, 0, db.GetDatabaseString(0, mapId, 5 + kind));
            if (r != -10) sm.Play(kind, r, 5, 0, -1);
            v = recorded;
        } else if (number >= -1) {
            sm.Play(kind, number, 5, 0, -1);
            // For a numbered sound the played volume is taken from the engine state after Play has
            // run, so the order of these two lines matters.
            v = kind == kSoundBgm ? g_EngineState.bgmVolumePercent : g_EngineState.bgsVolumePercent;
        }
        // The new target volume; the running fade carries the sound there.
        const int32_t master = kind == kSoundBgm ? sys.bgmMasterVolume : sys.bgsMasterVolume;
        // A played volume of 80 with a master of 50 makes the target 40, while 80 is what gets
        // recorded. The product is 64-bit so it can't overflow.
        current = int32_t(int64_t(v) * master / 100);
        recorded = v;
    }
}

// --- event index ---

namespace {

int32_t WrapColumn(int32_t x, int32_t width) {
    x %= width;
    return x < 0 ? x + width : x;
}

} // namespace

const EventIndex* Game_MapState::IndexedEvents() const {
    const int32_t width = 2 * GetWidth();
    if (width <= 0) return nullptr;
    EventIndex& ix = eventIndex_;
    // The write count catches a changed x, the data pointer and size a changed list, and the width
    // another map size. If one differs, all columns are filed again.
    if (ix.columnsWrites == IndexedX::writes && ix.columnsData == events.data() &&
        ix.columnsCount == events.size() && ix.width == width)
        return &ix;
    // About two buckets an event, and never more than the map has columns:
    // a few events on a wide map take no memory by its width.
    const size_t bucketCount = std::min<size_t>(size_t(width), 2 * events.size() + 64);
    if (ix.buckets.size() != bucketCount) ix.buckets.assign(bucketCount, {});
    // Clearing rather than replacing the buckets keeps their memory for the next build.
    for (auto& bucket : ix.buckets) bucket.clear();
    ix.bucketOf.resize(events.size());
    ix.slotOf.resize(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const size_t b = size_t(WrapColumn(events[i].x, width)) % bucketCount;
        ix.bucketOf[i] = uint32_t(b);
        ix.slotOf[i] = uint32_t(ix.buckets[b].size());
        ix.buckets[b].push_back(uint32_t(i));
    }
    ix.columnsData = events.data();
    ix.columnsCount = events.size();
    ix.width = width;
    ix.columnsWrites = IndexedX::writes;
    return &ix;
}

void Game_MapState::RefileAfterMove(const Game_Character& c, uint64_t writesBefore) const {
    EventIndex& ix = eventIndex_;
    // Only an index that was right just before the move can be patched; stamping an outdated one
    // as current would hide the earlier changes.
    if (ix.columnsWrites != writesBefore || ix.columnsData != events.data() || ix.columnsCount != events.size() ||
        ix.width != 2 * GetWidth() || ix.buckets.empty())
        return;
    // The character's place in the list, if it is one of its events (the
    // player and the followers are not).
    const uintptr_t first = uintptr_t(static_cast<const Game_Character*>(events.data()));
    const uintptr_t at = uintptr_t(&c);
    if (!c.IsPartyMember() && at >= first) {
        const size_t i = (at - first) / sizeof(Game_Event);
        if (i < events.size() && static_cast<const Game_Character*>(&events[i]) == &c) {
            const size_t b = size_t(WrapColumn(c.x, ix.width)) % ix.buckets.size();
            if (b != ix.bucketOf[i]) {
                std::vector<uint32_t>& from = ix.buckets[ix.bucketOf[i]];
                const uint32_t slot = ix.slotOf[i];
                // The last entry fills the gap, so removal needs no shifting: taking 7 out of {4,
                // 7, 9} leaves {4, 9}. Order within a bucket is therefore not the order of the
                // list. The moved entry's slot is updated before event i gets its new one.
                from[slot] = from.back();
                ix.slotOf[from[slot]] = slot;
                from.pop_back();
                ix.bucketOf[i] = uint32_t(b);
                ix.slotOf[i] = uint32_t(ix.buckets[b].size());
                ix.buckets[b].push_back(uint32_t(i));
            }
        }
    }
    // Also done for characters outside the list and for moves within one bucket: the columns are
    // still right, and without this their steps would force a full rebuild.
    ix.columnsWrites = IndexedX::writes;
}

int32_t Game_MapState::FindEventIndex(int32_t id) const {
    EventIndex& ix = eventIndex_;
    if (ix.idsWrites != IndexedId::writes || ix.idsData != events.data() || ix.idsCount != events.size()) {
        ix.firstById.clear();
        // emplace leaves an existing key alone, so of several events with one id the first in the
        // list is kept.
        for (size_t i = 0; i < events.size(); ++i) ix.firstById.emplace(events[i].id, uint32_t(i));
        ix.idsData = events.data();
        ix.idsCount = events.size();
        ix.idsWrites = IndexedId::writes;
    }
    auto it = ix.firstById.find(id);
    return it == ix.firstById.end() ? -1 : int32_t(it->second);
}
