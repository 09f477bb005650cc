// The save sections of the map and its characters: the map state (map
// number, view position, tile layers, tile images, chip flags, the events'
// character sections, the zoom), every character's own section, and the
// player with its followers, step history and pixel trail.
// Readers take the later fields only from the format revision that
// introduced them; fields of an older save keep the values the record had.
// Bad input: every count is checked against the bytes left before anything
// is sized by it, map sizes against the map limits; a read past the end
// sets the cursor's failure flag and the reader returns false at once.
// Main thread, like the rest of the save code.
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_move_route.h"
#include "engine/state/state_report.h"
#include <algorithm>

namespace {

SaveDataStream& C() { return g_SaveDataStream; }
int Revision() { return C().formatRevision; }
int32_t Tile() { return TileSize > 0 ? TileSize : 32; }

// The smallest character section: every field of the oldest revision with
// empty texts, routes and lists.
constexpr uint32_t kMinCharacterBytes = 48;

template <class... T>
bool Get(T&... fields) {
    return (ReadSaveValue(C(), fields) && ...);
}

void PutString(int lengthBytes, const std::string& text) { C().WriteString(lengthBytes, text); }

// A text of the file, in UTF-8.
bool GetString(int lengthBytes, std::string& out) {
    std::string raw;
    if (!C().ReadRawString(lengthBytes, raw)) return false;
    out = C().isUtf8 ? std::move(raw) : CodedTextToUtf8(raw, LocaleNameOfCharacterSet(GameCharacterSet));
    return true;
}

// A count of items of at least `bytesEach` bytes in the file and
// `memoryEach` bytes in the records (charged to the read's sizing limit).
bool GetCount(int32_t& count, uint32_t bytesEach, uint64_t memoryEach) {
    if (!C().ReadInt32(count)) return false;
    if (count < 0 || !C().HasRoomFor(uint64_t(count), bytesEach)) {
        C().readFailed = true;
        return false;
    }
    return C().Sizes(uint64_t(count), memoryEach);
}

void PutInts(const std::vector<int32_t>& values) {
    C().WriteInt32(int32_t(values.size()));
    for (int32_t v : values) C().WriteInt32(v);
}

bool GetInts(std::vector<int32_t>& values) {
    int32_t n = 0;
    if (!GetCount(n, 4, 4)) return false;
    values.resize(size_t(n));
    for (int32_t& v : values) C().ReadInt32(v);
    return true;
}

} // namespace

// ---- Characters ------------------------------------------------------------

void Game_Character::WriteToSaveData() const {
    SaveDataStream& c = C();
    c.WriteInt32(id);
    c.WriteInt32(x);
    c.WriteInt32(y);
    c.WriteInt32(heightOffset);
    c.WriteByte(erased);
    c.WriteInt32(tileGraphic);
    PutString(2, graphicName);
    for (int16_t v : {opacity, blendMode, direction, pattern}) c.WriteInt16(v);
    c.WriteByte(routeActive);
    c.WriteByte(passThrough);
    WriteMoveRoute(c, route);
    WriteMoveRoute(c, savedRoute);
    for (int16_t v : {moveType, moveSpeed, moveFrequency, animationSpeed}) c.WriteInt16(v);
    c.WriteInt16(int16_t(routeIndex));
    c.WriteInt16(int16_t(savedRouteIndex));
    c.WriteByte(directionFixed);
    c.WriteByte(alwaysOnTop);
    c.WriteByte(turnedForEvent);
    PutInts(numbers);
    c.WriteByte(walkingAnimation);
    c.WriteByte(steppingAnimation);
    for (int32_t v : {blinkColor, blinkPeriod, blinkPhase, blinkMode}) c.WriteInt32(v);
    c.WriteInt32(stepLength);
    for (int32_t v : {opacityChangeTarget, opacityChangeLength, opacityChangeFrames}) c.WriteInt32(v);
    const size_t overlays = overlayNames.size() < 32767 ? overlayNames.size() : 32767;
    c.WriteInt16(int16_t(overlays));
    for (size_t i = 0; i < overlays; ++i) PutString(2, overlayNames[i]);
    c.WriteInt32(forcedPattern);
    c.WriteByte(maskMode);
    c.WriteInt32(pixelOffsetX);
    c.WriteInt32(pixelOffsetY);
    c.WriteInt32(animateAsMoving);
    c.WriteInt16(restPattern);
    c.WriteInt16(pageDirection);
}

bool Game_Character::ReadFromSaveData() {
    SaveDataStream& c = C();
    const int rev = Revision();
    if (!Get(id, x, y)) return false;
    fineX = x * 2 * Tile();
    fineY = y * 2 * Tile();
    if (!Get(heightOffset, erased, tileGraphic)) return false;
    std::string name;
    if (!GetString(2, name)) return false;
    // An erased event refuses new graphics, but the saved one is its own:
    // the event that the load built from the map file shows its page's
    // graphic, which would otherwise stay on the erased event.
    const uint8_t savedErased = erased;
    erased = 0;
    SetGraphic(name);
    erased = savedErased;
    if (!Get(opacity, blendMode, direction, pattern, routeActive, passThrough)) return false;
    if (!ReadMoveRoute(c, route) || !ReadMoveRoute(c, savedRoute)) return false;
    int16_t index = 0, savedIndex = 0;
    if (!Get(moveType, moveSpeed, moveFrequency, animationSpeed, index, savedIndex)) return false;
    // An index past its route's end (a damaged save) would hold a forced
    // route, and every event waiting for it, for good: it is taken as the
    // route's end, where the route ends or repeats as usual.
    routeIndex = std::min<int32_t>(uint16_t(index), int32_t(route.commands.size()));
    savedRouteIndex = std::min<int32_t>(uint16_t(savedIndex), int32_t(savedRoute.commands.size()));
    if (!Get(directionFixed, alwaysOnTop, turnedForEvent)) return false;
    if (!GetInts(numbers)) return false;
    if (rev >= 112 && !Get(walkingAnimation, steppingAnimation)) return false;
    if (rev >= 115 && !Get(blinkColor, blinkPeriod, blinkPhase, blinkMode)) return false;
    if (rev >= 120 && !Get(stepLength)) return false;
    if (rev >= 133 && !Get(opacityChangeTarget, opacityChangeLength, opacityChangeFrames)) return false;
    if (rev >= 138) {
        int16_t count = 0;
        if (!c.ReadInt16(count)) return false;
        if (count < 0 || !c.HasRoomFor(uint64_t(count), 3)) {
            c.readFailed = true;
            return false;
        }
        for (int16_t i = 0; i < count; ++i) {
            std::string overlay;
            if (!c.ReadRawString(2, overlay)) return false;
            SetOverlayGraphic(overlay, i + 1);
        }
        if (!Get(forcedPattern, maskMode, pixelOffsetX, pixelOffsetY)) return false;
        fineX += 4 * pixelOffsetX;
        fineY += 4 * pixelOffsetY;
    }
    if (rev >= 139 && !Get(animateAsMoving)) return false;
    if (rev >= 140) {
        int32_t word = 0;
        if (!c.ReadInt32(word)) return false;
        restPattern = int16_t(word & 0xFFFF);
        pageDirection = int16_t(uint32_t(word) >> 16);
    }
    return true;
}

// ---- The player -------------------------------------------------------------

void Game_Player::WriteToSaveData() const {
    SaveDataStream& c = C();
    Game_Character::WriteToSaveData();
    c.WriteInt32(5);
    for (size_t i = 0; i < 5; ++i) (i < followers.size() ? followers[i] : Game_Character()).WriteToSaveData();
    c.WriteByte(singleDirectionMode);
    c.WriteByte(stepRecorded);
    PutInts(stepHistory);
    const size_t trail = trailX.size() < trailY.size() ? trailX.size() : trailY.size();
    c.WriteInt32(int32_t(trail));
    for (size_t i = 0; i < trail; ++i) {
        c.WriteInt32(trailX[i]);
        c.WriteInt32(trailY[i]);
    }
}

bool Game_Player::ReadFromSaveData() {
    SaveDataStream& c = C();
    if (!Game_Character::ReadFromSaveData()) return false;
    int32_t count = 0;
    if (!GetCount(count, kMinCharacterBytes, sizeof(Game_Character))) return false;
    followers.resize(size_t(count));
    for (Game_Character& follower : followers)
        if (!follower.ReadFromSaveData()) return false;
    if (!Get(singleDirectionMode, stepRecorded)) return false;
    if (!GetInts(stepHistory)) return false;
    if (Revision() >= 138) {
        int32_t n = 0;
        if (!GetCount(n, 8, 8)) return false;
        trailX.resize(size_t(n));
        trailY.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            c.ReadInt32(trailX[size_t(i)]);
            c.ReadInt32(trailY[size_t(i)]);
        }
    }
    return true;
}

// ---- The map state ------------------------------------------------------------

void Game_MapState::WriteToSaveData(bool withoutTileLayers) const {
    SaveDataStream& c = C();
    c.WriteInt32(mapId);
    c.WriteInt32(displayX);
    c.WriteInt32(displayY);
    const int32_t width = GetWidth(), height = GetHeight();
    c.WriteInt32(width);
    c.WriteInt32(height);
    if (withoutTileLayers) {
        c.WriteInt32(-1);
    } else {
        // Columns the layers lack are written as empty tiles, so the
        // section always holds 3 x width x height values.
        for (const MapLayer& layer : mapData.layers)
            for (int32_t tx = 0; tx < width; ++tx)
                for (int32_t ty = 0; ty < height; ++ty) {
                    const bool held = size_t(tx) < layer.size() && size_t(ty) < layer[size_t(tx)].size();
                    c.WriteInt32(held ? layer[size_t(tx)][size_t(ty)] : kEmptyTile);
                }
    }
    PutString(4, baseTileImage);
    for (size_t i = 0; i < 31; ++i) PutString(4, i < autotileImages.size() ? autotileImages[i] : std::string());
    PutInts(chipFlags);
    c.WriteInt32(int32_t(events.size()));
    for (const Game_Event& event : events) event.WriteToSaveData();
    for (int32_t v : {zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetPercent, zoom.startPercent,
                      zoom.totalFrames, zoom.framesLeft, zoom.currentX, zoom.currentY, zoom.currentPercent})
        c.WriteInt32(v);
    PutInts(reservedList);
}

bool Game_MapState::ReadFromSaveData(bool loadMap) {
    SaveDataStream& c = C();
    const int rev = Revision();
    if (!Get(mapId)) return false;
    // A map that cannot be loaded ends the game (LoadMap says so); the
    // save itself is read on. A save made before any map has none.
    const bool mapLoaded = loadMap && mapId >= 0;
    if (mapLoaded) LoadMap(mapId);
    if (!Get(displayX, displayY)) return false;

    if (rev >= 105) {
        int32_t width = 0, height = 0;
        if (!Get(width, height)) return false;
        if (!MapSizeFits(width, height)) {
            c.readFailed = true;
            return false;
        }
        int32_t first = 0;
        const uint32_t at = c.position;
        if (!c.ReadInt32(first)) return false;
        const bool absent = first == -1;
        if (!absent) c.position = at;
        g_EngineState.layersNotSaved = absent;
        if (!absent && !c.HasRoomFor(uint64_t(width) * uint64_t(height) * 3, 4)) {
            c.readFailed = true;
            return false;
        }
        // Layers left out of the file are sized all the same.
        if (!c.Sizes(uint64_t(width) * uint64_t(height) * 3, 4) ||
            !c.Sizes(uint64_t(width) * 3, sizeof(std::vector<int32_t>)))
            return false;
        mapData.info.width = width;
        mapData.info.height = height;
        for (MapLayer& layer : mapData.layers) {
            SizeMapLayer(layer, width, height, 0);
            if (absent) continue;
            for (auto& column : layer)
                for (int32_t& cell : column) c.ReadInt32(cell);
        }
    }

    if (!GetString(4, baseTileImage)) return false;
    const size_t names = rev < 115 ? 7 : rev < 138 ? 15 : 31;
    if (autotileImages.size() < 31) autotileImages.resize(31);
    for (size_t i = 0; i < names; ++i)
        if (!GetString(4, autotileImages[i])) return false;

    int32_t flags = 0;
    if (!GetCount(flags, rev < 100 ? 1 : 4, 4)) return false;
    chipFlags.resize(size_t(flags));
    for (int32_t& flag : chipFlags) {
        if (rev < 100) {
            uint8_t low = 0;
            c.ReadByte(low);
            flag = low;
        } else {
            c.ReadInt32(flag);
        }
    }
    // The autotile slots grew from 16 to 32.
    if (rev < 138 && chipFlags.size() > 16) chipFlags.insert(chipFlags.begin() + 16, 16, 0);

    int32_t count = 0;
    if (!GetCount(count, kMinCharacterBytes, sizeof(Game_Event))) return false;
    if (events.size() < size_t(count)) {
        MapEvent empty;
        InitMapEvent(empty);
        empty.pages.clear();
        while (events.size() < size_t(count)) events.push_back(Game_Event(-1, empty));
        if (mapLoaded)
            ReportStateError(true,
                             LocalizeText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                             LocalizeText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                             LocalizeText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
    for (int32_t i = 0; i < count; ++i)
        if (!events[size_t(i)].ReadFromSaveData()) return false;

    if (rev >= 114 && !Get(zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetPercent,
                           zoom.startPercent, zoom.totalFrames, zoom.framesLeft, zoom.currentX, zoom.currentY,
                           zoom.currentPercent))
        return false;
    if (!GetInts(reservedList)) return false;

    if (rev < 115) {
        const int32_t set = mapData.info.tileSetNumber;
        if (set >= 0 && size_t(set) < tileSets.size()) {
            tileSet = tileSets[size_t(set)];
            chipFlags = tileSet.chipFlags;
        }
    }
    return true;
}
