/*
 * Builds a font image in three parts: a 24-byte file header, a packed font header and the glyph
 * bitmaps. The bitmaps are gathered first, because the glyph entries need their offsets and the
 * file header needs the largest size.
 */
#include "writers/font_data_writer.h"
#include "data/lz_codec.h"
#include <algorithm>

namespace kivo_tools {

namespace {
Bytes Pack(const Bytes& data) {
    // The encoder gets a buffer for the worst case, which is then cut to the size it reports.
    Bytes out(DuZiz::LzWorstCaseSize(data.size()));
    out.resize(DuZiz::EncodeLz(data.data(), data.size(), out.data()));
    return out;
}
} // namespace

Bytes WriteFontData(const FontDataOptions& o) {
    Bytes bitmaps;
    std::vector<uint32_t> offsets;
    uint32_t largest = 0;
    uint32_t wide = 0;
    for (const FontDataGlyph& g : o.glyphs) {
        // Offsets count from the start of the bitmap area: stored sizes 20 and 12 give offsets 0
        // and 20.
        offsets.push_back(uint32_t(bitmaps.size()));
        const Bytes stored = g.packed ? Pack(g.bitmap) : g.bitmap;
        bitmaps.insert(bitmaps.end(), stored.begin(), stored.end());
        // This is the unpacked size, even for packed glyphs.
        largest = std::max(largest, uint32_t(g.bitmap.size()));
        if (g.code >= 0x10000) ++wide;
    }
    Bytes header;   // from offset 24 on
    for (int i = 0; i < 128; ++i) PutU16(header, i < int(o.face.size()) ? uint16_t(o.face[i]) : 0);
    PutU16(header, o.thickness);
    PutU16(header, o.size);
    PutU16(header, o.height);
    PutU16(header, o.gap);
    PutU8(header, o.italic);
    PutU8(header, 0);
    PutU16(header, o.cellSize);
    PutU16(header, o.charsetIndex);
    PutU16(header, o.charsetCodePage);
    PutU16(header, o.ascent);
    PutU16(header, 0);
    // Version 0 has neither the pair count with its 40 filler bytes nor the pairs after the glyph
    // entries, so both checks must agree.
    if (o.version != 0) {
        // Four numbers make one pair, so 8 numbers count as 2.
        PutU32(header, uint32_t(o.kerning.size() / 4));
        header.resize(header.size() + 40, 0);
    }
    PutU8(header, o.depth);
    header.resize(header.size() + 67, 0);
    for (size_t i = 0; i < o.glyphs.size(); ++i) {
        const FontDataGlyph& g = o.glyphs[i];
        PutU32(header, g.code);
        PutU8(header, g.packed ? 1 : 0);
        PutU8(header, 0);
        PutU16(header, uint16_t(g.xOffset));
        PutU16(header, uint16_t(g.yOffset));
        PutU16(header, uint16_t(g.advance));
        PutU16(header, g.width);
        PutU16(header, g.height);
        PutU32(header, offsets[i]);
        PutU32(header, g.pitch);
        header.resize(header.size() + 8, 0);
    }
    if (o.version != 0)
        for (int32_t v : o.kerning) PutU32(header, uint32_t(v));
    const Bytes packedHeader = Pack(header);
    Bytes out = {'F', 'N', 'T', 'F'};
    PutU16(out, uint16_t(o.version));
    PutU16(out, 0);
    // File offset of the bitmap area, to which the glyph offsets are relative.
    PutU32(out, uint32_t(24 + packedHeader.size()));
    PutU32(out, largest);
    PutU32(out, uint32_t(o.glyphs.size()));
    PutU32(out, wide);
    out.insert(out.end(), packedHeader.begin(), packedHeader.end());
    out.insert(out.end(), bitmaps.begin(), bitmaps.end());
    return out;
}

} // namespace kivo_tools
