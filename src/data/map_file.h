// Map files: one file per map in the data folder, read into a MapData
// (map information, three tile layers, events with their pages and
// command lists). Layout after the 20-byte header (data_read_stream.h):
//   format word (101: the body is LZ4-compressed), version letter 'e',
//   'f' or 'g', for compressed files the unpacked size N and the packed
//   size Z, then the body: name, tileset number, width, height, event
//   count; the three layers (or -1 when they hold no data); the events.
// Called by the map part when the player enters a map.
// Bad input: every count, size, string length and LZ4 size is checked
// against the bytes the file holds, and map sizes are limited to
// kMaxMapCells cells and kMaxMapWidth columns; a damaged file, or one
// whose unpacked body needs more memory than the process can get, shows
// the map error box and the load returns false with the record cleared or
// partly read. A checksum mismatch renames the file and ends the program
// (broken_data_file.h).
// Main thread (the read stream is shared).
#pragma once
#include "data/event_command.h"
#include "data/move_route.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DataReadStream;

struct MapInfo {
    std::string name;          // the default is the localised "none"
    std::wstring wideName;     // not read from the file
    int32_t tileSetNumber = 0;
    int32_t width = 20;
    int32_t height = 15;
    int32_t eventCount = 0;
    bool operator==(const MapInfo&) const = default;
};

struct EventPage {
    int32_t graphicNumber = -1;
    std::string graphicName;
    std::wstring wideGraphicName;   // not read
    uint8_t display[4] = {2, 1, 255, 0};
    uint8_t conditionFlags = 0;
    uint8_t conditionKinds[4] = {32, 32, 32, 32};
    int32_t conditionValues1[4] = {};
    int32_t conditionValues2[4] = {};
    MoveRoute route;
    int32_t commandCount = 0;
    std::vector<EventCommand> commands{EventCommand{}};
    std::vector<uint8_t> options = std::vector<uint8_t>(3, 0);
    bool operator==(const EventPage&) const = default;
};

struct MapEvent {
    int32_t id = -1;
    std::string name;
    std::wstring wideName;   // not read
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> bytes;
    std::vector<EventPage> pages{EventPage{}};
    bool operator==(const MapEvent&) const = default;
};

constexpr int32_t kEmptyTile = 100000;
constexpr int32_t kCompressedMapFormat = 101;
constexpr size_t kMapWorkAreaBytes = 5120;
// Largest map the loader makes layers for: 4,194,304 cells (48 MiB over
// three layers) and 65,536 columns, whether or not the file holds the
// cells (the layer section may be the single value -1).
constexpr int64_t kMaxMapCells = 1 << 22;
constexpr int32_t kMaxMapWidth = 1 << 16;

using MapLayer = std::vector<std::vector<int32_t>>;   // [x][y]

struct MapData {
    std::array<uint8_t, kMapWorkAreaBytes> workArea{};   // used by the map part, not by the file
    MapInfo info;
    MapLayer layers[3];
    std::vector<MapEvent> events;   // ascending id
    bool operator==(const MapData&) const = default;
};

void InitMapInfo(MapInfo& info);
void InitMapEvent(MapEvent& event);   // id -1, page count 1, one default page
void InitEventPage(EventPage& page);
void InitMapData(MapData& map);
void ResetMapData(MapData& map);
// Whether a map of width x height is within the limits. A map no column
// wide counts as one column, so its height is bounded too.
bool MapSizeFits(int32_t width, int32_t height);
// Makes the three layers width x height and fills them with kEmptyTile;
// false (layers emptied) for a negative size or one beyond the limits.
bool SizeMapLayers(MapData& map);
// Makes one layer width columns of height cells holding `fill`; the size
// must have passed MapSizeFits.
void SizeMapLayer(MapLayer& layer, int32_t width, int32_t height, int32_t fill);

// DataFolderPath + fileName. The error boxes name the missing file by its
// path and a damaged one by `fileName`.
bool LoadMapFile(MapData& map, const std::string& fileName);
// The same for a file already loaded into `stream`; `path` names it in
// messages and in the checksum failure. The stream is freed afterwards.
bool ParseMapFile(DataReadStream& stream, MapData& map, const std::string& path);

// The damaged-map box naming `fileName`, for a map that read well but
// cannot be played (one with no cells); false.
bool ReportDamagedMapFile(const std::string& fileName);

int FindMapEventIndex(const MapData& map, int32_t id);
