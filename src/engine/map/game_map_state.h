// The current map: the map file as loaded, the tileset in force with the
// chip tables that passability and drawing consult, the live map events,
// the common events that may run in parallel, and the view's position,
// scroll, shake and zoom.
// Called by the frame step (Update once a frame), the map transfer
// (LoadMap), the characters (passability, scroll steps) and the event
// commands (scroll, shake, zoom, tile queries).
// Positions of characters and points count half tiles (a map of W x H tiles
// is 2W x 2H); display positions count quarter pixels (a tile is 4T, T the
// tile size). Every lookup wraps its point into the map.
// Bad input: the map file's sizes are checked by its reader and again here
// when it is loaded, and every cell read checks its column and row; a map
// without cells, a chip index outside the tables or a tileset number
// outside the list never reads outside them (no cell reads as the blocking
// chip -1; no flags: blocked; no tileset: an empty one). A loop width,
// height or zoom length of 0 never divides.
// The queries read the layers and the flag table directly: no allocation.
// Main thread only.
#pragma once
#include "data/map_file.h"
#include "data/tileset_data.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_event.h"
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>


// One axis of the screen shake. The offset counts 1/2048 tile.
struct ShakeAxis {
    int32_t strength = 0, speed = 0, framesLeft = 0, offset = 0, direction = 0;
};

struct ZoomState {
    int32_t targetX = 0, startX = 0, targetY = 0, startY = 0;
    int32_t targetPercent = 100, startPercent = 100;
    int32_t totalFrames = 0, framesLeft = 0;
    int32_t currentX = 0, currentY = 0, currentPercent = 100;
};

// What the map reaches of its neighbours (the characters, the
// interpreters). The defaults refresh and update the events themselves and
// do nothing else; the program's assembly installs the rest.
struct MapStateHooks {
    void (*resetCommandCounter)();            // the interpreters' per-frame counter
    void (*refreshEventPage)(Game_Event& event, int flag);
    void (*updateEvent)(Game_Event& event);
    bool (*loadAborted)();                    // a save was loaded by an event's update
    bool (*wholeTileSteps)();                 // the basic data's movement-unit setting
};
extern MapStateHooks g_MapStateHooks;
const MapStateHooks& DefaultMapStateHooks();

constexpr int32_t kChipFlagQuarter = 0x20;
constexpr int32_t kChipFlagTranslucent = 0x40;
constexpr int32_t kChipFlagCounter = 0x80;
constexpr int32_t kChipFlagLayerBelow = 0x200;
constexpr int32_t kUpdateCounterWrap = 2400000;
constexpr int32_t kShakeEndless = 100000;

// Chip index of a stored tile value: base-tileset chips from 32 on,
// autotiles 0-31 (0 the empty tile), -1 (value -33) blocks.
constexpr int32_t ChipIndexOfTile(int32_t v) { return v < 100000 ? v + 32 : v / 100000 - 1; }

// The map's events by the column they stand in (x wrapped into the map,
// spread over at most about twice as many buckets as there are events)
// and the first event of each id: what the movement probes, the free-
// square question and the lookups by id read in place of the whole list.
// A bucket may hold events of other columns; readers test each event as
// they would in a scan of the list. The two parts are built apart: a
// change of an x leaves the ids alone.
struct EventIndex {
    // The list, the write count (IndexedX / IndexedId) and the map width
    // that each part was built for.
    const Game_Event* columnsData = nullptr;
    size_t columnsCount = 0;
    uint64_t columnsWrites = ~uint64_t(0);
    int32_t width = 0;   // half tiles
    std::vector<std::vector<uint32_t>> buckets;
    std::vector<uint32_t> bucketOf, slotOf;   // by event index
    const Game_Event* idsData = nullptr;
    size_t idsCount = 0;
    uint64_t idsWrites = ~uint64_t(0);
    std::unordered_map<int32_t, uint32_t> firstById;

    // The bucket of a column already wrapped into the map.
    const std::vector<uint32_t>& Bucket(int32_t column) const { return buckets[size_t(column) % buckets.size()]; }
};

class Game_MapState {
public:
    TileSet tileSet;
    MapData mapData;
    int32_t mapId = -1;
    int32_t displayX = 0, displayY = 0;
    int32_t scrollDirX = 0, scrollDirY = 0;
    int32_t scrollRemainX = 0, scrollRemainY = 0;
    int32_t scrollStepX = 4, scrollStepY = 4;
    std::string baseTileImage;
    std::vector<std::string> autotileImages = std::vector<std::string>(31);
    bool refreshRequested = false;
    std::vector<uint8_t> chipTags;
    std::vector<int32_t> chipFlags;
    std::vector<int32_t> originalChipFlags;
    std::vector<Game_Event> events;
    CommonEventRunList commonEventRuns;
    int32_t updateCounter = 0;
    bool loopX = false, loopY = false;
    int32_t shakeOffsetX = 0, shakeOffsetY = 0;
    ShakeAxis shakeX, shakeY;
    std::vector<int32_t> reservedList;
    std::vector<TileSet> tileSets = std::vector<TileSet>(1);
    ZoomState zoom;
    std::map<std::string, int32_t> eventIdsByName;

    Game_MapState() { Construct(); }

    void Construct();
    void Clear();
    void Destroy();
    // Loads map n (its file named by the system database, type 0 item 0);
    // a failed load sets the scene state to -1 and changes nothing else.
    void LoadMap(int32_t n);
    // Starts the map's BGM and BGS (fields 1 and 2 of its row of system
    // database type 0; -3 plays the file named in field 5 or 6) with a fade
    // of 5 frames; the target volume becomes the played volume times the
    // master volume, and the system state records the played volume.
    void PlayMapBgmAndBgs();
    // Replaces only the three tile layers with those of map n's file (after
    // loading a save written without them).
    void ReloadTiles(int32_t n);
    void RefreshEvents();
    void Update();
    // The map-state save section (map_save_data.cpp): without the tile
    // layers when `withoutTileLayers`; the reader loads map `mapId` first
    // when `loadMap`.
    void WriteToSaveData(bool withoutTileLayers) const;
    bool ReadFromSaveData(bool loadMap);

    int32_t GetWidth() const { return mapData.info.width; }
    int32_t GetHeight() const { return mapData.info.height; }

    // Passability and tile queries (half tiles).
    bool IsInsideMap(int32_t x, int32_t y, bool edgeFlag) const;
    bool IsPassable(int32_t x, int32_t y, int32_t dir, int32_t mode, bool edgeFlag) const;
    bool IsPointPassable(int32_t px, int32_t py) const;
    int32_t GetTileChip(int32_t px, int32_t py, int32_t layer) const;   // -1 for a bad layer
    uint8_t GetTileTag(int32_t x, int32_t y) const;
    bool IsOnTranslucentChips(int32_t x, int32_t y) const;
    bool IsCounterAt(int32_t x, int32_t y) const;

    // The events of the current list by column, built anew first when the
    // list, an event's x or the map's width changed since they were last
    // current; nullptr for a map without width (nothing wraps there, so
    // nothing is filed by column).
    const EventIndex* IndexedEvents() const;
    // Keeps the columns current after character `c` moved (its own step, a
    // wrap, a variable): `writesBefore` is IndexedX::writes read before the
    // move, with no other x written since. An event
    // of the list goes to the bucket of its new column; an index that was
    // not current before the step is left to be built anew.
    void RefileAfterMove(const Game_Character& c, uint64_t writesBefore) const;
    // The index in `events` of the first event with that id; -1 for none.
    int32_t FindEventIndex(int32_t id) const;

    // Scroll steps (quarter pixels), the scroll command, shake and zoom.
    void ScrollRight(int32_t d);
    void ScrollLeft(int32_t d);
    void ScrollDown(int32_t d);
    void ScrollUp(int32_t d);
    void StartScroll(int32_t dx, int32_t dy, int32_t speed);
    void UpdateShake();
    void StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames);

private:
    bool HasCells() const;
    bool Wrap(int32_t& px, int32_t& py) const;
    // Chip index of one layer at a wrapped point; -1 where the layer has no cell.
    int32_t ChipAtWrapped(int layer, int32_t px, int32_t py) const;
    int32_t FlagsOf(int32_t index) const;   // -1 (all bits) outside the table
    void ScrollForward(int32_t& display, int32_t d, int32_t tiles, int32_t screenPixels, bool loops) const;
    void ScrollBack(int32_t& display, int32_t d, int32_t tiles, bool loops) const;
    void ApplyPanorama(int32_t n);
    mutable EventIndex eventIndex_;
};

// Starts a shake on one axis (1 horizontal, 0 vertical; others nothing).
void StartScreenShake(Game_MapState& map, int32_t strengthExponent, int32_t speedExponent, int32_t axis,
                      int32_t frames);

extern Game_MapState g_MapState;

// Puts the map's answers behind the game state's links (current map id,
// the scroll of system variables 104 and 105).
void InstallMapStateLinks();
