/*
 * Turns a MapData into the bytes of a map file. MapFileBody lays out the map's fields, layers and
 * events in sequence, going down through PutMapEvent and PutEventPage, so the order of the Put
 * calls is the file layout. WriteMapFile sets a head in front of that body, packs the body with
 * LZ4 if asked, and hands both to WriteProtectedDataFile.
 */
#include "writers/map_writer.h"
#include "data/data_protection.h"
#include "writers/event_command_writer.h"
#include <lz4.h>

namespace kivo_tools {

namespace {

void PutEventPage(Bytes& out, const EventPage& page, bool utf8) {
    PutU8(out, 0x79);   // marker, skipped by the reader
    PutU32(out, uint32_t(page.graphicNumber));
    PutString(out, page.graphicName, utf8);
    out.insert(out.end(), page.display, page.display + 4);
    PutU8(out, page.conditionFlags);
    out.insert(out.end(), page.conditionKinds, page.conditionKinds + 4);
    for (int32_t v : page.conditionValues1) PutU32(out, uint32_t(v));
    for (int32_t v : page.conditionValues2) PutU32(out, uint32_t(v));
    PutMoveRoute(out, page.route);
    PutU32(out, uint32_t(page.commands.size()));
    for (const EventCommand& command : page.commands) PutEventCommand(out, command, utf8);
    PutU32(out, uint32_t(page.options.size()));
    out.insert(out.end(), page.options.begin(), page.options.end());
    PutU8(out, 0x7A);
}

void PutMapEvent(Bytes& out, const MapEvent& event, bool utf8) {
    PutU8(out, 0x6F);
    PutU32(out, 0x39300000);   // skipped by the reader
    PutU32(out, uint32_t(event.id));
    PutString(out, event.name, utf8);
    PutU32(out, uint32_t(event.x));
    PutU32(out, uint32_t(event.y));
    // Both counts come before either content: pages, then bytes. The contents follow in the
    // opposite order, bytes first.
    PutU32(out, uint32_t(event.pages.size()));
    PutU32(out, uint32_t(event.bytes.size()));
    out.insert(out.end(), event.bytes.begin(), event.bytes.end());
    for (const EventPage& page : event.pages) PutEventPage(out, page, utf8);
    PutU8(out, 0x70);
}

} // namespace

Bytes MapFileBody(const MapData& map, const MapFileOptions& options) {
    const bool utf8 = options.protection.utf8;
    Bytes out;
    PutString(out, map.info.name, utf8);
    PutU32(out, uint32_t(map.info.tileSetNumber));
    PutU32(out, uint32_t(map.info.width));
    PutU32(out, uint32_t(map.info.height));
    PutU32(out, uint32_t(map.events.size()));
    if (options.layersOmitted) {
        // The single value stands where the first cell would be, and the events follow it
        // directly.
        PutU32(out, 0xFFFFFFFF);
    } else {
        // Cells go out column by column within a layer: with height 2 the order is (0,0), (0,1),
        // (1,0), (1,1).
        for (const MapLayer& layer : map.layers)
            for (int32_t x = 0; x < map.info.width; ++x)
                for (int32_t y = 0; y < map.info.height; ++y) {
                    // Columns may differ in length, so each is checked on its own; x is tested
                    // first because layer[x] is read for the second test.
                    const bool held = size_t(x) < layer.size() && size_t(y) < layer[size_t(x)].size();
                    PutU32(out, uint32_t(held ? layer[size_t(x)][size_t(y)] : kEmptyTile));
                }
    }
    for (const MapEvent& event : map.events) PutMapEvent(out, event, utf8);
    PutU8(out, 0x66);
    return out;
}

Bytes WriteMapFile(const MapData& map, const MapFileOptions& options) {
    const Bytes body = MapFileBody(map, options);
    Bytes head;
    PutU32(head, options.compressed ? uint32_t(kCompressedMapFormat) : 0);
    PutU8(head, uint8_t(options.versionLetter));
    if (!options.compressed) {
        head.insert(head.end(), body.begin(), body.end());
        return WriteProtectedDataFile(DataFileKind::kMapFile, head, options.protection);
    }
    // The bound is LZ4's worst case, so incompressible data still fits.
    Bytes packed(size_t(LZ4_compressBound(int(body.size()))));
    const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(body.data()),
                                                reinterpret_cast<char*>(packed.data()), int(body.size()),
                                                int(packed.size()));
    // Cuts the buffer to the bytes used; a result of 0 or less leaves it empty.
    packed.resize(size_t(packedSize > 0 ? packedSize : 0));
    PutU32(head, uint32_t(body.size()));
    PutU32(head, uint32_t(packed.size()));
    // Summed before the packed bytes are appended, so it covers only the format word, letter and
    // two sizes.
    const uint8_t headSum = SumBytes8(head.data(), head.size());
    head.insert(head.end(), packed.begin(), packed.end());
    Bytes file = WriteProtectedDataFile(DataFileKind::kMapFile, head, options.protection);
    // The reader checks the sum over the unpacked body, not the stored one.
    const ProtectionSettings& p = options.protection;
    // Replaces the sum made over the packed bytes. It wraps at 8 bits: a head sum of 0xF0 and a
    // body sum of 0x20 give 0x10. With all three keys zero the byte stays as written.
    if (p.keys[0] || p.keys[1] || p.keys[2]) file[2] = uint8_t(headSum + SumBytes8(body.data(), body.size()));
    return file;
}

} // namespace kivo_tools
