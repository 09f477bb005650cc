// Glyph image conversion: one rendered glyph (1, 4 or 8 bits per pixel,
// grey levels, or 1 bit at 4, 8 or 16 times the resolution) becomes the
// pixels of one glyph-cache cell: white with coverage in alpha in a cache
// texture's image, coverage levels or bits in a system-memory cache, with
// the edge around it for edge fonts. The only writer of cache pixels.
#include "font_input/font/font_internal.h"
#include "graphics/base_image_ops.h"
#include <cstring>
#include <vector>

namespace DuZiz {

// Reduces a rendered glyph to one coverage level per output pixel and writes these levels in the
// format of the font's cache. StoreGlyphImage does the whole job: it frees the target cell, works
// out the metrics, clears the pixels, builds the level image, spreads the edge with a brush and
// registers the cell. LevelScale says which level means full coverage, and both the edge blending
// and the alpha conversion depend on it. BuildFontLevelTables must have run before 4-bit and 8-bit
// grey glyphs are converted. The scratch buffers are shared between calls, so conversions cannot
// overlap.
const uint8_t kLevel64To8[65] = {
    0,   3,   7,   11,  15,  19,  23,  27,  31,  35,  39,  43,  47,  51,  55,  59,  63,
    67,  71,  75,  79,  83,  87,  91,  95,  99,  103, 107, 111, 115, 119, 123, 127, 131,
    135, 139, 143, 147, 151, 155, 159, 163, 167, 171, 175, 179, 183, 187, 191, 195, 199,
    203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};

void BuildFontLevelTables() {
    FontSystemState& s = g_FontSystem;
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        for (int b = i; b; b >>= 1) n += b & 1;
        s.bitCount[i] = uint8_t(n);
        // Rounds down, so 255 gives 16, 128 gives 8 and anything below 16 gives 0.
        s.level8To16[i] = uint8_t(16 * i / 255);
    }
    for (int i = 0; i < 16; ++i) {
        // Skips level 1: nibble 1 becomes 2 and 15 becomes 16. The system-memory cache stores the
        // level less one, which gives back the original nibble.
        s.level4To16[i] = uint8_t(i == 0 ? 0 : i + 1);
        s.level4To64[i] = uint8_t(64 * i / 15);
    }
}

namespace {

// A brush of size e has 2e + 1 rows and columns, and its centre is the body pixel being
// surrounded. BrushSet reads it as row dy + e, column dx + e.
const char* const kBrush2[] = {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."};
const char* const kBrush3[] = {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."};
const char* const kBrush4[] = {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX",
                               "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.", "..XXXXX.."};

// Division rounding toward minus infinity.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Modes 1 to 3 are 1-bit bitmaps enlarged by this factor in both directions; all other modes have
// one sample per pixel.
int SamplingOf(int mode) {
    switch (mode) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    default: return 1;
    }
}

// Gives the level that stands for full coverage, or -1 for an unknown mode. The level loop in
// StoreGlyphImage must produce values in this same range, so the two have to change together.
int LevelScale(int mode, bool texture, bool tex32) {
    switch (mode) {
    case 0: case 5: return 1;
    case 1: case 2: case 7: return tex32 ? 64 : 16;
    case 3: case 8: return tex32 ? 255 : 16;
    case 4: return texture ? 64 : 16;
    case 6: return 16;
    default: return -1;
    }
}

// True when the brush of edge size e sets offset (dx, dy) (each -e..e).
bool BrushSet(const FontHandle* f, bool texture, int e, int dx, int dy) {
    switch (e) {
    case 0:
        // An edge font of edge size 0: the edge lies under the body alone.
        return dx == 0 && dy == 0;
    case 1:
        // At size 1 a texture cache gets the full 3 x 3 square, a system-memory cache a plus shape
        // without the corners.
        return texture || dx == 0 || dy == 0;
    case 2: return kBrush2[dy + 2][dx + 2] == 'X';
    case 3: return kBrush3[dy + 3][dx + 3] == 'X';
    case 4: return kBrush4[dy + 4][dx + 4] == 'X';
    default: {
        const BaseImage& b = f->edgeBrush;
        // With no brush image, or one too small for the offset, the pixel counts as unset, so no
        // edge is drawn there.
        if (!b.pixels || dx + e >= b.width || dy + e >= b.height) return false;
        return static_cast<const uint8_t*>(b.pixels)[(dy + e) * b.pitch + dx + e] != 0;
    }
    }
}

// Buffer 0 holds the levels, 1 the body and 2 the edge. They keep their memory between glyphs,
// which saves an allocation for each one.
std::vector<uint8_t>& Scratch(int which) {
    static std::vector<uint8_t> buffers[3];
    return buffers[which];
}

void WritePixel(BaseImage& image, int x, int y, uint32_t value) {
    // Does no bounds check; the caller's clipping to the cell keeps the address inside the image.
    uint8_t* p = static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * image.format.bytesPerPixel;
    if (image.format.bytesPerPixel == 4) std::memcpy(p, &value, 4);
    else if (image.format.bytesPerPixel == 2) {
        uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    } else {
        *p = uint8_t(value);
    }
}

uint32_t AlphaValue(const ColorFormat& fmt, uint32_t alpha) { return (alpha << fmt.alphaShift) & fmt.alphaMask; }

// Alpha of a body level without edge (step 6's table).
uint32_t BodyAlpha(const ColorFormat& fmt, int scale, int level) {
    // The results fit the alpha width of the format. With 8 bits, level 16 of 16 gives 255 and
    // level 8 gives 127, while level 64 of 64 gives 252 and level 1 gives 0.
    int ab = fmt.alphaWidth;
    if (level <= 0) return 0;
    switch (scale) {
    case 1: return fmt.alphaMask;
    case 16: return AlphaValue(fmt, uint32_t((level << ab) >> 4) - 1);
    case 64: return AlphaValue(fmt, uint32_t(((level - 1) << ab) >> 6));
    default: return AlphaValue(fmt, uint32_t((level << ab) >> 8));
    }
}

} // namespace

// Returns 0 when the cell is stored and registered, and -1 for a mode or font type that the cache
// cannot take. After -1 the cell's old glyph is gone and the cell is unused.
int StoreGlyphImage(FontHandle* f, GlyphCell* cell, uint32_t code, uint32_t selector, int blank, int mode,
                    const uint8_t* bitmap, int srcWidth, int srcHeight, int pitch, int originX, int originY,
                    int advance, int update) {
    // 1. Free the cell.
    if (cell->used) {
        // Has to happen before the new code is written, or the old code would still lead to this
        // cell and draw the wrong glyph.
        UnregisterGlyphCell(f, cell);
        cell->used = 0;
    }
    cell->code = code;
    cell->selector = selector;
    cell->kerning = nullptr;
    cell->kerningCount = 0;

    // 2. Kerning pairs of this first character.
    if (f->kerningTable && f->metrics.kerningPairCount > 0) {
        int n = int(f->metrics.kerningPairCount);
        for (int i = 0; i < n; ++i) {
            if (uint32_t(f->kerningTable[i * 4]) != code) continue;
            // Points into the font's kerning table, so the table must outlive the cell. A pair
            // takes four entries, and pairs with the same first character must be adjacent,
            // because the count stops at the first different one.
            cell->kerning = f->kerningTable + i * 4;
            int k = i;
            while (k < n && uint32_t(f->kerningTable[k * 4]) == code) ++k;
            cell->kerningCount = k - i;
            break;
        }
    }

    const int J = SamplingOf(mode);
    // The edge bit of the type picks the cache layout, whatever the edge
    // size: an edge font of size 0 keeps the body and edge bytes.
    const bool edged = FontHasEdge(f->fontType);
    const int e = edged ? f->edgeSize : 0;
    const int cellSize = f->metrics.cellSize;
    // 3. Metrics in output pixels.
    if (blank || bitmap == nullptr) {
        cell->xOffset = 0;
        cell->yOffset = 0;
        cell->width = 0;
        cell->height = 0;
        // A blank still moves the pen. With 4 samples per pixel an advance of 43 becomes (43 + 1)
        // / 4 = 11, and edge size 2 makes it 15. Nothing is cleared or uploaded, as a cell of size
        // 0 has no pixels to show.
        cell->advance = int16_t(FloorDiv(advance + J / 4, J) + 2 * e);
        RegisterGlyphCell(f, cell);
        return 0;
    }
    const int xOffset = FloorDiv(originX + J / 4, J);
    const int yOffset = FloorDiv(originY, J);
    // The number of sample rows by which the bitmap starts below the top of its first output row,
    // from 0 to J - 1. For J = 4 and originY = 10, yOffset is 2 and r is 2; for originY = -3 they
    // are -1 and 1.
    const int r = originY - J * yOffset;
    int width = (srcWidth + J - 1) / J;
    // Includes the shift r, so a partly covered last row is kept: 20 rows with r = 2 and J = 4
    // give 6 output rows.
    int height = (srcHeight + r + J - 1) / J;
    const int adv = FloorDiv(advance + J / 4, J);

    const bool texture = f->textureCache != 0;
    const bool tex32 = texture && f->cacheBitDepth == 32;
    const int scale = LevelScale(mode, texture, tex32);
    // A texture cell keeps its first column and row empty, which separates it from the neighbours
    // to the left and above.
    const int b = texture ? 1 : 0;
    // A glyph never writes outside its cell, whatever the rasteriser says.
    const int room = cellSize - b - 2 * e;
    // The limit leaves space for the border and both edges: a texture cell of 32 with edge size 2
    // has room for 27, and 1 + 27 + 4 fills it exactly. If nothing is left, the size becomes 0
    // instead of negative.
    if (width > room) width = room < 0 ? 0 : room;
    if (height > room) height = room < 0 ? 0 : room;

    // 4. Clear the cell.
    const int cornerX = cell->column * cellSize;
    const int cornerY = cell->row * cellSize;
    // The whole cell is cleared, not just the new glyph's box, since the previous glyph may have
    // been larger and the upload covers the full cell.
    if (texture) {
        if (!edged && !f->cacheColorFlag) {
            PaintBaseImageRectMax(&f->cacheImage, cornerX, cornerY, cellSize, cellSize);
        } else {
            ZeroBaseImageRect(&f->cacheImage, cornerX, cornerY, cellSize, cellSize);
            // The edge image of the same cell lies cacheWidth pixels to the right.
            if (edged) ZeroBaseImageRect(&f->cacheImage, cornerX + f->cacheWidth, cornerY, cellSize, cellSize);
        }
    } else if (f->memCachePixels) {
        std::memset(f->memCachePixels + size_t(cornerY) * f->memCachePitch, 0, size_t(cellSize) * f->memCachePitch);
    }
    if (scale < 0) return -1;

    // 5. Level image: width x height bytes, level per pixel.
    std::vector<uint8_t>& levels = Scratch(0);
    // Holds at least one byte even when the clipped size is 0.
    levels.assign(size_t(width > 0 ? width : 1) * (height > 0 ? height : 1), 0);
    const FontSystemState& s = g_FontSystem;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int L = 0;
            if (J > 1) {
                int count = 0;
                for (int j = 0; j < J; ++j) {
                    // Rows above the start or below the end of the bitmap count as empty, which is
                    // how the shift r takes effect.
                    int sy = y * J + j - r;
                    if (sy < 0 || sy >= srcHeight) continue;
                    const uint8_t* row = bitmap + sy * pitch;
                    for (int i = 0; i < J; ++i) {
                        int sx = x * J + i;
                        if (sx >= srcWidth) break;
                        // Samples are packed with the leftmost one in the highest bit.
                        count += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                    }
                }
                // Brings the sample count to the scale of the cache. For J = 4, 9 of 16 samples
                // give 36 of 64 or 9 of 16; for J = 8, 40 of 64 give 40 or 10. For J = 16 the full
                // 256 is cut to 255 to fit a byte.
                if (J == 4) L = tex32 ? count * 4 : count;
                else if (J == 8) L = tex32 ? count : count / 4;
                else L = tex32 ? (count > 255 ? 255 : count) : count / 16;
            } else {
                int sy = y - r;
                if (sy < 0 || sy >= srcHeight) continue;
                const uint8_t* row = bitmap + sy * pitch;
                switch (mode) {
                case 0: L = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: {
                    // The left pixel of each pair is in the high nibble.
                    int nib = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
                    L = texture ? s.level4To64[nib] : s.level4To16[nib];
                    break;
                }
                case 5: L = row[x] ? 1 : 0; break;
                case 6: L = row[x] > 16 ? 16 : row[x]; break;
                case 7: L = row[x] > 64 ? 64 : row[x]; if (!tex32) L /= 4; break;
                case 8: L = tex32 ? row[x] : s.level8To16[row[x]]; break;
                default: break;
                }
            }
            levels[size_t(y) * width + x] = uint8_t(L);
        }
    }
    const int full = scale == 1 ? 1 : scale;

    if (!edged) {
        // 6. Body without edge.
        if (texture) {
            const ColorFormat& fmt = f->cacheImage.format;
            // All colour bits are set, so coverage shows in the alpha alone.
            const uint32_t colour = fmt.redMask | fmt.greenMask | fmt.blueMask;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    WritePixel(f->cacheImage, cornerX + b + x, cornerY + b + y,
                               colour | BodyAlpha(fmt, scale, levels[size_t(y) * width + x]));
        } else {
            uint8_t* base = f->memCachePixels + size_t(cornerY) * f->memCachePitch;
            // The remaining cases are the system-memory pairs of font type and scale that have a
            // storage format; any other pair fails.
            if (f->fontType == 0 && scale == 1) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width && x < f->memCachePitch * 8; ++x)
                        if (levels[size_t(y) * width + x])
                            base[y * f->memCachePitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
            } else if ((f->fontType == 2 || f->fontType == 18 || f->fontType == 34 || f->fontType == 50) &&
                       scale == 16) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        int L = levels[size_t(y) * width + x];
                        // Levels 1 to 16 are stored as 0 to 15, so level 1 looks the same as an
                        // empty pixel.
                        base[y * f->memCachePitch + x] = uint8_t(L >= 1 ? L - 1 : 0);
                    }
            } else {
                return -1;
            }
        }
    } else {
        // 7. Body with edge.
        const int W = width + 2 * e, H = height + 2 * e;
        std::vector<uint8_t>& body = Scratch(1);
        std::vector<uint8_t>& edge = Scratch(2);
        body.assign(size_t(W) * H, 0);
        edge.assign(size_t(W) * H, 0);
        const bool memType1 = !texture && f->fontType == 1 && scale == 1;
        const bool memType3 = !texture && (f->fontType == 3 || f->fontType == 19 || f->fontType == 35 ||
                                           f->fontType == 51) && scale == 16;
        if (!texture && !memType1 && !memType3) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int g = levels[size_t(y) * width + x];
                if (!g) continue;
                int bx = x + e, by = y + e;
                body[size_t(by) * W + bx] = uint8_t(scale == 1 ? 1 : g);
                for (int dy = -e; dy <= e; ++dy)
                    for (int dx = -e; dx <= e; ++dx) {
                        if (!BrushSet(f, texture, e, dx, dy)) continue;
                        uint8_t& E = edge[size_t(by + dy) * W + bx + dx];
                        if (memType3) {
                            // The strongest nearby body level wins. Taking one off keeps it within
                            // 0 to 15, as it must fit into four bits later.
                            if (g - 1 > E) E = uint8_t(g - 1);
                        } else if (scale == 1) {
                            E = 1;
                        } else if (scale == 255) {
                            E = uint8_t(E + (((255 - E) * g) >> 8));
                        } else {
                            // Moves the edge towards full by the share g, so overlapping stamps
                            // add up without passing the limit: at scale 64, two stamps of 32 give
                            // 32, then 48.
                            E = uint8_t(E + (full - E) * g / full);
                        }
                    }
            }
        if (texture) {
            const ColorFormat& fmt = f->cacheImage.format;
            const uint32_t colour = fmt.redMask | fmt.greenMask | fmt.blueMask;
            auto alphaOf = [&](int L) -> uint32_t {
                if (L <= 0) return 0;
                if (scale == 1) return fmt.alphaMask;
                if (scale == 16) return BodyAlpha(fmt, 16, L);
                if (scale == 64) return AlphaValue(fmt, kLevel64To8[L > 64 ? 64 : L]);
                return AlphaValue(fmt, uint32_t(L));
            };
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    int B = body[size_t(y) * W + x], E = edge[size_t(y) * W + x];
                    uint32_t bodyPx = colour, edgePx = colour;
                    // Under a fully covered body pixel the edge keeps alpha 0, as it would be
                    // hidden. Partly covered pixels carry both alphas, and scale 255 writes both
                    // in every case.
                    if (scale != 255 && B >= full) {
                        bodyPx |= fmt.alphaMask;
                    } else {
                        bodyPx |= alphaOf(B);
                        edgePx |= alphaOf(E);
                    }
                    WritePixel(f->cacheImage, cornerX + b + x, cornerY + b + y, bodyPx);
                    WritePixel(f->cacheImage, cornerX + f->cacheWidth + b + x, cornerY + b + y, edgePx);
                }
        } else {
            uint8_t* base = f->memCachePixels + size_t(cornerY) * f->memCachePitch;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W && x < f->memCachePitch; ++x) {
                    int B = body[size_t(y) * W + x], E = edge[size_t(y) * W + x];
                    uint8_t& px = base[y * f->memCachePitch + x];
                    // Type 1 stores 1 for body, 2 for edge and 0 for neither, and the body wins
                    // where both are set.
                    if (memType1) px = B ? 1 : E ? 2 : 0;
                    else px = uint8_t((B ? B - 1 : 0) | (E << 4));
                }
        }
        // The stored size now includes the edge on both sides, as the advance does. The offsets
        // are left as the bare glyph gave them.
        width += 2 * e;
        height += 2 * e;
    }
    cell->xOffset = int16_t(xOffset);
    cell->yOffset = int16_t(yOffset);
    cell->width = uint16_t(width);
    cell->height = uint16_t(height);
    cell->advance = int16_t(adv + 2 * e);

    // 8, 9. Register and mark the texture area.
    RegisterGlyphCell(f, cell);
    // Marks the full cell, which also uploads the cleared part. The edge half is not added,
    // because FlushGlyphCacheTexture derives it from the same rectangle.
    if (texture && update) ExtendGlyphCacheDirtyRect(f, cornerX, cornerY, cornerX + cellSize, cornerY + cellSize);
    return 0;
}

} // namespace DuZiz
