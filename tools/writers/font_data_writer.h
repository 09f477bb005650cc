// Writer of font-data ("FNTF") images for the font tests and the fallback
// font's generator: the 24-byte file header, the LZ-packed font header
// (face name, metrics, glyph depth, glyph entries, kerning pairs) and the
// glyph bitmaps, each stored as is or as one LZ block.
#pragma once
#include "writers/file_writer.h"
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_tools {

struct FontDataGlyph {
    uint32_t code = 0;
    int16_t xOffset = 0, yOffset = 0, advance = 0;
    uint16_t width = 0, height = 0;
    uint32_t pitch = 0;      // bytes per row of the unpacked bitmap
    Bytes bitmap;            // pitch x height bytes
    bool packed = false;
};

struct FontDataOptions {
    int version = 1;                 // 0 or 1 (others are written as given)
    std::u16string face;
    uint16_t thickness = 6, size = 16, height = 16, gap = 0;
    uint8_t italic = 0;
    uint16_t cellSize = 16, charsetIndex = 0, charsetCodePage = 0xFFFF, ascent = 12;
    uint8_t depth = 0;               // 0 1-bit, 1 4-bit, 2 8-bit
    std::vector<FontDataGlyph> glyphs;
    std::vector<int32_t> kerning;    // first, second, amount, 0 per pair; sorted by the caller
};

Bytes WriteFontData(const FontDataOptions& options);

} // namespace kivo_tools
