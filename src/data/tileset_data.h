// Tilesets: "TileSetData.dat" in the basic-data folder, read into
// TileSetList. Layout after the 10-byte header (kind letter 'M'): version
// byte (0xCF version 1, 0xD0 version 2, 0xD1 version 3, 0xD2 and 0xD3
// version 4), a 32-bit count, the records, the trailer byte 0xCF. A
// record: name, image names 0 to 7 (8 to 15 from version 3, 16 to 31 in
// version 4), marker 0xFF, tag count and tag bytes, a marker, flag count
// and flags (one byte each in version 1, 32-bit later). Older versions are
// brought to the version-4 layout while reading.
// Called by the title step; the map part copies its map's tileset.
// Bad input: counts and string lengths are checked against what the file
// holds before anything is allocated, and counts the bytes can hold but
// memory cannot count as damage; a damaged file shows the tileset error
// box and the load returns 0 with the entries read so far. A
// checksum mismatch renames the file and ends the program.
// Main thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DataReadStream;

constexpr int kTileSetImages = 32;

struct TileSet {
    std::string name;
    std::array<std::string, kTileSetImages> imageNames;
    std::wstring wideName;                                    // not read
    std::array<std::wstring, kTileSetImages> wideImageNames;  // not read
    std::vector<uint8_t> chipTags = DefaultChipTags();
    std::vector<int32_t> chipFlags = std::vector<int32_t>(32, 0);
    bool operator==(const TileSet&) const = default;

    static std::vector<uint8_t> DefaultChipTags() {
        std::vector<uint8_t> tags(32);
        for (size_t i = 0; i < tags.size(); ++i) tags[i] = uint8_t(i);
        return tags;
    }
};

// Chip flag bits: drawing priority, and the bit the loader adds to either
// of them in files older than version 3.
constexpr int32_t kChipFlagAbove = 0x10;
constexpr int32_t kChipFlagAbove2 = 0x100;
constexpr int32_t kChipFlagConverted = 0x200;

constexpr uint8_t kTileSetVersionBytes[5] = {0xCF, 0xD0, 0xD1, 0xD2, 0xD3};
constexpr uint8_t kTileSetTrailer = 0xCF;
constexpr uint8_t kTileSetMarker = 0xFF;
constexpr int32_t kMaxTileSets = 65536;

extern std::vector<TileSet> TileSetList;
extern int TileSetFormatVersion;   // 1 to 4: the file last read

void InitTileSet(TileSet& set);
void InitTileSetList(std::vector<TileSet>& list);
// DataFolderPath + path; 1, or 0 on failure.
int LoadTileSetData(const std::string& path);
int ParseTileSetData(DataReadStream& stream, const std::string& path);
// One record in the layout of `version` (1 to 4).
bool ReadTileSet(DataReadStream& stream, TileSet& set, int version);
