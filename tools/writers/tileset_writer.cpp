/*
 * Builds the whole tile set file in memory as version byte, set count, records and trailer, then
 * passes that body to WriteProtectedDataFile.
 */
#include "writers/tileset_writer.h"
#include "writers/event_command_writer.h"

namespace kivo_tools {

void PutTileSet(Bytes& out, const TileSet& set, int version, bool utf8) {
    // No name count is written, so the version alone fixes it: version 3 always stores 16 strings.
    const int images = version >= 4 ? 32 : version == 3 ? 16 : 8;
    PutString(out, set.name, utf8);
    for (int i = 0; i < images; ++i) PutString(out, set.imageNames[size_t(i)], utf8);
    PutU8(out, kTileSetMarker);
    PutU32(out, uint32_t(set.chipTags.size()));
    out.insert(out.end(), set.chipTags.begin(), set.chipTags.end());
    PutU8(out, kTileSetMarker);
    PutU32(out, uint32_t(set.chipFlags.size()));
    // The count above is in flags, not bytes; version 1 keeps only the low byte, so 0x1FF becomes
    // 0xFF.
    for (int32_t flag : set.chipFlags) {
        if (version == 1)
            PutU8(out, uint8_t(flag));
        else
            PutU32(out, uint32_t(flag));
    }
}

Bytes WriteTileSetFile(const std::vector<TileSet>& sets, const TileSetFileOptions& options) {
    Bytes body;
    // Version 4 reads table index 3.
    PutU8(body, options.versionByte ? options.versionByte : kTileSetVersionBytes[options.version - 1]);
    PutU32(body, uint32_t(sets.size()));
    for (const TileSet& set : sets) PutTileSet(body, set, options.version, options.protection.utf8);
    PutU8(body, options.trailer);
    return WriteProtectedDataFile(DataFileKind::kTileSetData, body, options.protection);
}

} // namespace kivo_tools
