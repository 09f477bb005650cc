// Writes "TileSetData.dat" in any of its four versions (plain and
// protected forms) from TileSet records. The records are written as they
// stand: for versions 1 to 3 the caller supplies the older, shorter chip
// tables; image names beyond the version's slots are not stored.
#pragma once
#include "data/tileset_data.h"
#include "writers/protected_data_writer.h"
#include <vector>

namespace kivo_tools {

struct TileSetFileOptions {
    ProtectionSettings protection;
    int version = 4;           // 1 to 4
    uint8_t versionByte = 0;   // 0: the version's own byte (0xD2 for version 4)
    uint8_t trailer = kTileSetTrailer;
};

void PutTileSet(Bytes& out, const TileSet& set, int version, bool utf8);
Bytes WriteTileSetFile(const std::vector<TileSet>& sets, const TileSetFileOptions& options);

} // namespace kivo_tools
