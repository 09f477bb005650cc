// Fonts made from font-data ("FNTF") images, and the built-in fallback font
// with its glyph sheet. An image is copied whole into the font record's own
// block; its LZ-packed header is unpacked there, every count and offset is
// checked against what the image holds, and glyph bitmaps go from the copy
// (unpacked into a scratch buffer when packed) straight into the glyph
// cache.
#include "font_input/font/font_internal.h"
#include "core/char_code.h"
#include "core/tracked_memory.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "graphics/draw/inactive_wait.h"
#include <cstring>

namespace DuZiz {

namespace {

const char kSource[] = "ViDodu";

// The fallback font: a font-data image without glyphs (face "Fallback",
// size and line height 16) and its glyph sheet, a 1-bit bitmap of 128 x 128
// pixels holding codes 0 to 127 in 16 columns and 8 rows of 8 x 16 cells,
// white on the transparent colour magenta; written by
// tools/fallback_font/make_fallback_font.cpp, which holds the designs.
#include "font_input/font/fallback_glyph_sheet.inc"

constexpr uint32_t kHeaderV1Bytes = 412 - 24;     // unpacked header up to the glyph entries
constexpr uint32_t kV0Missing = 44;               // bytes 300..343 absent in version 0
constexpr uint32_t kMaxLargestBitmap = 4u << 20;  // one glyph bitmap, unpacked
constexpr uint32_t kMaxUnpackedHeader = 64u << 20;

// The top byte is widened before its shift because, as an int, a byte of 0x80 or more would be
// pushed into the sign bit. Bytes 01 02 03 04 read as 0x04030201.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t S16(const uint8_t* p) { return int16_t(U16(p)); }

// Gives RenderFontDataGlyph the smallest row a glyph can have: 10 pixels need 2 bytes in mode 0, 5
// bytes in mode 4 and 10 bytes in mode 8.
int BitsOfMode(int mode) { return mode == 0 ? 1 : mode == 4 ? 4 : 8; }

// Undoes a half-made font and hands back the -1 that setup returns. The kerning table points into
// the block, so it must be nulled before fontData drops to 0: TermFontHandleCallback frees that
// table by itself for a font that is not font-data.
int FailSetup(FontHandle* f) {
    DeletePlatformFontObject(f);
    TrackedFree(f->fontDataBlock);
    f->fontDataBlock = nullptr;
    f->fontDataHeader = f->fontDataGlyphs = f->fontDataBitmaps = f->fontDataScratch = nullptr;
    f->fontDataCodeTable = f->fontDataWideList = nullptr;
    f->kerningTable = nullptr;
    f->fontData = 0;
    return -1;
}

} // namespace

// Runs in two stages: every check up to the glyph count leaves the record untouched and returns -1
// directly, while anything later goes through FailSetup. The caller still has to delete the handle
// after a failure.
int SetupFontHandleFromFontData(const FontCreateParams* params, int handle, const void* imageData, int imageSize,
                                int edgeSize, int async) {
    FontHandle* f = GetFontRecord(handle);
    if (f == nullptr || imageData == nullptr || imageSize < 24 + int(kLzHeaderSize)) return -1;
    if (edgeSize < 0) edgeSize = 0;
    const auto* image = static_cast<const uint8_t*>(imageData);
    const uint32_t size = uint32_t(imageSize);
    if (std::memcmp(image, "FNTF", 4) != 0) return -1;
    const uint16_t version = U16(image + 4);
    if (version > 1) return -1;
    const uint32_t bitmapOffset = U32(image + 8);
    const uint32_t largest = U32(image + 12);
    const uint32_t glyphCount = U32(image + 16);
    const uint32_t wideCount = U32(image + 20);
    // With no destination the decoder is used only to learn the unpacked size, so the size can be
    // checked before memory is allocated for it.
    const int64_t unpacked = DecodeLz(image + 24, size - 24, nullptr, 0);
    const uint32_t minimum = version == 1 ? kHeaderV1Bytes : kHeaderV1Bytes - kV0Missing;
    if (unpacked < int64_t(minimum) || unpacked > int64_t(kMaxUnpackedHeader)) return -1;
    // An offset equal to the size is accepted and simply leaves no bitmap bytes. The pointer list
    // for wide codes is sized from wideCount, which therefore may not exceed the glyph count.
    if (bitmapOffset > size || largest > kMaxLargestBitmap || wideCount > glyphCount) return -1;
    // From here on sizes are counted in the version 1 layout: the smallest version 0 header, 344
    // bytes, counts as 388.
    const uint32_t headerBytes = uint32_t(unpacked) + (version == 0 ? kV0Missing : 0);
    // Dividing keeps a huge count from wrapping a product. An unpacked header of 452 bytes leaves
    // 64 after the fixed part, so 2 glyphs pass and 3 are refused.
    if (glyphCount > (headerBytes - kHeaderV1Bytes) / 32) return -1;

    f->fontData = 1;
    const size_t tableBytes = 65536 * sizeof(void*);
    // One allocation holds, in this order, the image copy, the 24 plain bytes with the unpacked
    // header, the 65536-entry code table, the wide list and the scratch buffer. The pointers set
    // below follow the same order and must change with it.
    const size_t total = size_t(size) + 24 + headerBytes + tableBytes + sizeof(void*) * wideCount + largest + 16;
    auto* block = static_cast<uint8_t*>(TrackedAlloc(total, kSource, __LINE__));
    if (!block) return FailSetup(f);
    f->fontDataBlock = block;
    f->fontDataSize = imageSize;
    std::memcpy(block, image, size);
    uint8_t* header = block + size;
    // The plain bytes are repeated in front of the unpacked part so that header offsets count from
    // the image start; RenderFontDataGlyph reads the largest bitmap size at offset 12 this way.
    std::memcpy(header, image, 24);
    if (DecodeLz(block + 24, size - 24, header + 24, size_t(unpacked)) != unpacked) return FailSetup(f);
    if (version == 0) {
        // Source and target overlap, hence memmove. Opening the gap at 300 puts the type byte at
        // 344 and the glyph entries at 412 for both versions; a minimal version 0 header moves 68
        // bytes.
        std::memmove(header + 300 + kV0Missing, header + 300, size_t(unpacked) - (300 - 24));
        std::memset(header + 300, 0, kV0Missing);
    }
    f->fontDataHeader = header;
    f->fontDataCodeTable = reinterpret_cast<const uint8_t**>(header + 24 + headerBytes);
    f->fontDataWideList = f->fontDataCodeTable + 65536;
    f->fontDataScratch = reinterpret_cast<uint8_t*>(f->fontDataWideList + wideCount);
    f->fontDataGlyphs = header + 412;
    FontMetrics metrics;
    std::memcpy(&metrics, header + 280, sizeof metrics);
    const uint32_t kernBytes = headerBytes - kHeaderV1Bytes - 32 * glyphCount;
    // A pair count that the remaining bytes cannot hold turns kerning off instead of refusing the
    // font: 40 bytes hold 2 pairs of 16, so a count of 3 becomes 0.
    if (metrics.kerningPairCount > kernBytes / 16) metrics.kerningPairCount = 0;
    f->kerningTable = metrics.kerningPairCount > 0
                          ? reinterpret_cast<int32_t*>(f->fontDataGlyphs + 32 * size_t(glyphCount))
                          : nullptr;
    f->fontDataBitmaps = block + bitmapOffset;

    switch (header[344]) {
    case 0: f->fontDataSampleMode = 0; f->fontType = edgeSize > 0 ? 1 : 0; break;
    case 1: f->fontDataSampleMode = 4; f->fontType = edgeSize > 0 ? 19 : 18; break;
    case 2: f->fontDataSampleMode = 8; f->fontType = edgeSize > 0 ? 35 : 34; break;
    default: f->fontDataSampleMode = 0; f->fontType = 0; break;
    }
    // Codes without a glyph must read as null, which is how FindFontDataGlyph reports them.
    std::memset(f->fontDataCodeTable, 0, tableBytes);
    int wide = 0;
    for (uint32_t i = 0; i < glyphCount; ++i) {
        const uint8_t* entry = f->fontDataGlyphs + 32 * size_t(i);
        uint32_t code = U32(entry);
        // For a repeated code below 0x10000 the last entry wins. Higher codes are appended while
        // the list has room, and the search there returns the first match.
        if (code < 0x10000) f->fontDataCodeTable[code] = entry;
        else if (uint32_t(wide) < wideCount) f->fontDataWideList[wide++] = entry;
    }
    f->fontDataWideCount = wide;
    f->metrics = metrics;
    f->edgeSize = edgeSize;
    f->charSpacing = 0;
    f->lineSpacingSet = 0;
    f->lineSpacing = 0;
    f->charCode = -1;
    f->deletedFlag = nullptr;
    uint16_t face[128];
    std::memcpy(face, header + 24, 256);
    // The stored name may fill all 128 units, and the conversion with length -1 needs a
    // terminator.
    face[127] = 0;
    ConvertCharCodeString(kEncodingUtf16Le, f->faceName, sizeof f->faceName, GetWideEncoding(), face, -1);
    ConvertCharCodeString(GetWideEncoding(), f->faceNameChar, sizeof f->faceNameChar, GetCharEncoding(),
                          f->faceName, -1);
    if (f->metrics.cellSize == 0) f->metrics.cellSize = 8;
    if (f->edgeSize > 4 && MakeFontEdgeBrush(f) < 0) return FailSetup(f);
    if (CreatePlatformFont(params, f, 0) < 0) return FailSetup(f);
    if (CreateFontGlyphCache(params, f, async) < 0) return FailSetup(f);
    return 0;
}

// Passing -1 as handle takes a new one, while RecreateAllFontHandles passes the old value to ask
// for it again. The image is copied, so the caller may free it on return.
int CreateFontHandleFromFontData(const FontCreateParams* params, const void* image, int imageSize, int edgeSize,
                                 int handle, int async) {
    WaitIfWindowInactive();
    int h = CreateHandle(kHandleTypeFont, 0, handle);
    if (h < 0) return -1;
    if (SetupFontHandleFromFontData(params, h, image, imageSize, edgeSize, async) == 0) return h;
    DeleteHandle(h, 0, 0);
    return -1;
}

int CreateBuiltinFallbackFont() {
    FontCreateParams p;
    InitFontCreateParams(&p);
    return CreateFontHandleFromFontData(&p, kFallbackFontImage, int(sizeof kFallbackFontImage), 0, -1, 0);
}

// Entries carry no variation data, so a non-zero selector finds nothing. Codes from 0x10000 up are
// searched one by one; the returned entry lives inside the font's block.
const uint8_t* FindFontDataGlyph(FontHandle* f, uint32_t code, uint32_t selector) {
    if (!f->fontData || selector) return nullptr;
    if (code < 0x10000) return f->fontDataCodeTable[code];
    for (int i = 0; i < f->fontDataWideCount; ++i)
        if (U32(f->fontDataWideList[i]) == code) return f->fontDataWideList[i];
    return nullptr;
}

int RenderFontDataGlyph(FontHandle* f, GlyphCell* cell, const uint8_t* entry) {
    const uint32_t code = U32(entry);
    const bool packed = entry[4] == 1;
    const int xOffset = S16(entry + 6), yOffset = S16(entry + 8), advance = S16(entry + 10);
    const int width = U16(entry + 12), height = U16(entry + 14);
    const uint32_t offset = U32(entry + 16), pitch = U32(entry + 20);
    const int mode = f->fontDataSampleMode;
    // An empty glyph is still stored, without pixels, so that its advance reaches the cache.
    if (width == 0 || height == 0)
        return StoreGlyphImage(f, cell, code, 0, 0, mode, nullptr, 0, 0, 0, xOffset, yOffset, advance, 1);
    // Widened to 64 bits, since a 32-bit pitch times a 16-bit height can exceed 32 bits.
    const uint64_t bytes = uint64_t(pitch) * uint64_t(height);
    if (pitch < (uint32_t(width) * uint32_t(BitsOfMode(mode)) + 7) / 8) return -1;
    const uint32_t largest = U32(f->fontDataHeader + 12);
    const uint8_t* dataEnd = f->fontDataBlock + f->fontDataSize;
    // The offset is compared before it is added, so no pointer beyond the image copy is formed.
    if (offset > uint32_t(dataEnd - f->fontDataBitmaps)) return -1;
    const uint8_t* source = f->fontDataBitmaps + offset;
    const uint8_t* bitmap = source;
    if (packed) {
        // The scratch buffer was allocated with exactly this many bytes for bitmaps, so a larger
        // glyph cannot be unpacked.
        if (bytes > largest) return -1;
        int64_t n = DecodeLz(source, size_t(dataEnd - source), f->fontDataScratch, largest);
        // A short result would leave pixels of the previously unpacked glyph in the rest of the
        // shared scratch buffer.
        if (n < int64_t(bytes)) return -1;
        bitmap = f->fontDataScratch;
    } else if (bytes > uint64_t(dataEnd - source)) {
        return -1;
    }
    return StoreGlyphImage(f, cell, code, 0, 0, mode, bitmap, width, height, int(pitch), xOffset, yOffset, advance,
                           1);
}

// Decodes Base64 and then LZ, each first for its size and then for its data. A sheet already
// present is kept, so repeated calls cost nothing; the buffer belongs to g_FontSystem until
// FreeFallbackGlyphSheet.
int BuildFallbackGlyphSheet() {
    if (g_FontSystem.fallbackSheet) return 0;
    // The stored text stays constant: decode it into a buffer of our own.
    const size_t textLength = sizeof kFallbackGlyphSheetText - 1;
    int64_t packedSize = DecodeBase64Text(kFallbackGlyphSheetText, textLength, nullptr, 0);
    if (packedSize <= 0) return -1;
    auto* packed = static_cast<uint8_t*>(TrackedAlloc(size_t(packedSize), kSource, __LINE__));
    if (!packed) return -1;
    int64_t unpackedSize = -1;
    if (DecodeBase64Text(kFallbackGlyphSheetText, textLength, packed, size_t(packedSize)) == packedSize)
        unpackedSize = DecodeLz(packed, size_t(packedSize), nullptr, 0);
    // The size starts at -1, so a failed text decode and a failed size query both end here.
    if (unpackedSize <= 0) {
        TrackedFree(packed);
        return -1;
    }
    auto* sheet = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(unpackedSize), kSource, __LINE__));
    if (!sheet) {
        TrackedFree(packed);
        return -1;
    }
    DecodeLz(packed, size_t(packedSize), sheet, size_t(unpackedSize));
    TrackedFree(packed);
    g_FontSystem.fallbackSheet = sheet;
    g_FontSystem.fallbackSheetSize = int(unpackedSize);
    return 0;
}

// Nulling the pointer lets a later BuildFallbackGlyphSheet decode the sheet again.
void FreeFallbackGlyphSheet() {
    TrackedFree(g_FontSystem.fallbackSheet);
    g_FontSystem.fallbackSheet = nullptr;
    g_FontSystem.fallbackSheetSize = 0;
}

} // namespace DuZiz
