// Writes map files from a MapData, plain or scrambled, with the body
// stored as it stands or LZ4-compressed. Used by the tests and by the
// sample game.
#pragma once
#include "data/map_file.h"
#include "writers/protected_data_writer.h"

namespace kivo_tools {

struct MapFileOptions {
    ProtectionSettings protection;   // kPlain or kStepped; keys, UTF-8 flag
    bool compressed = false;         // format word 101 and an LZ4 body
    char versionLetter = 'g';
    bool layersOmitted = false;      // the layer section is the single value -1
};

// The event count, page counts and command counts are taken from the
// vectors' sizes; layer cells the record lacks are written as empty tiles.
Bytes WriteMapFile(const MapData& map, const MapFileOptions& options);
// The body after the format word, version letter and sizes.
Bytes MapFileBody(const MapData& map, const MapFileOptions& options);

} // namespace kivo_tools
