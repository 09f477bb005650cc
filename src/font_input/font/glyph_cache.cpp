// The glyph cache of a font: square cells in a cache texture (with its
// system-memory copy) or in a system-memory image, a direct code table for
// codes below 0x10000, a short list for the others and for characters with
// a variation selector, a first-in first-out ring of cells, the batch
// rendering of a string's missing glyphs and the lookup of one glyph.
#include "font_input/font/font_internal.h"
#include "font_input/font/draw_access.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/device_dispatch.h"
#include "core/char_code.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "core/window_neighbours.h"
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace DuZiz {

namespace {

// Sizes a font's glyph store and turns text into cached cells for drawing. PrepareStringGlyphs
// decodes a string and hands its missing glyphs in one batch to RenderGlyphsIntoCache, which fills
// ring slots and uploads the changed area; FindGlyph then returns one cell, rendering it on the
// spot if it is not there. CreateFontGlyphCache has to run first, because the ring and the cell
// positions depend on the counts it sets. The code table, the supplementary list and the cells
// refer to one another and must be changed together. A cell pointer holds good until its slot is
// reused or the cache is reset.
const char kSource[] = "ViDodu";

// Scratch space for strings of up to 1024 units, shared by all fonts. Its contents last for one
// PrepareStringGlyphs call, so that function must not be entered again while it runs.
int g_prepareArrays[6][1024];

// Code and selector together form the key: the same character with another variation selector is
// another glyph.
bool SameGlyph(const GlyphCell* c, uint32_t code, uint32_t selector) {
    return c->code == code && c->selector == selector;
}

} // namespace

// Removes the lookup path to a cell but leaves its used flag to the caller. A null codeEntry means
// that the cell can only be in the supplementary list; if it is not there either, nothing changes.
void UnregisterGlyphCell(FontHandle* f, GlyphCell* cell) {
    if (cell->codeEntry) {
        cell->codeEntry->cached = 0;
        cell->codeEntry->cell = nullptr;
        cell->codeEntry = nullptr;
        return;
    }
    for (int i = 0; i < f->supplementaryCount; ++i) {
        if (f->supplementary[i] != cell) continue;
        // Closing the gap by shifting keeps the list in order of age, which RegisterGlyphCell
        // relies on when it drops the entry at the front.
        std::memmove(&f->supplementary[i], &f->supplementary[i + 1],
                     sizeof(GlyphCell*) * size_t(f->supplementaryCount - i - 1));
        --f->supplementaryCount;
        return;
    }
}

// Expects the cell's code and selector to be filled in already, since they choose between table
// and list. FindGlyph and PrepareStringGlyphs split their searches by the same condition, so a
// change here must be made there too.
void RegisterGlyphCell(FontHandle* f, GlyphCell* cell) {
    if (cell->selector == 0 && cell->code < 0x10000) {
        GlyphCodeEntry& e = f->codeTable[cell->code];
        e.cached = 1;
        e.cell = cell;
        cell->codeEntry = &e;
    } else {
        cell->codeEntry = nullptr;
        if (f->supplementaryCount >= kSupplementaryGlyphMax) {
            // A full list gives up its oldest entry, or the second oldest when the oldest is the
            // very cell being registered. Clearing used on the dropped cell tells StoreGlyphImage
            // that there is nothing left to unregister when the ring reaches that slot.
            int drop = f->supplementary[0] == cell ? 1 : 0;
            f->supplementary[drop]->used = 0;
            std::memmove(&f->supplementary[drop], &f->supplementary[drop + 1],
                         sizeof(GlyphCell*) * size_t(f->supplementaryCount - drop - 1));
            --f->supplementaryCount;
        }
        f->supplementary[f->supplementaryCount++] = cell;
    }
    cell->used = 1;
    cell->image = 0;
}

// Returns 0 on success and -1 when the cell is too large or an allocation fails. A texture that
// cannot be made is no failure: the font then falls back to the system-memory cache.
int CreateFontGlyphCache(const FontCreateParams* params, FontHandle* f, int async) {
    FontMetrics& m = f->metrics;
    const bool edge = FontHasEdge(f->fontType);
    const bool aa = FontIsAntialiased(f->fontType);
    int cell = m.cellSize;
    int height = m.height;
    if (edge) {
        // The edge surrounds the glyph, so it counts twice in both directions.
        cell += 2 * f->edgeSize;
        height += 2 * f->edgeSize;
    }
    // Rounds the width up to a multiple of 8 and the height to an even number. A cell of 21 with
    // edge size 2 becomes 25, then 32; a height of 23 becomes 27, then 28. The square cell must
    // also hold the height, so the larger value wins.
    cell = (cell + 7) & ~7;
    height = (height + 1) & ~1;
    if (cell < height) cell = height;
    if (cell < 8) cell = 8;
    if (cell > kMaxGlyphCacheCell) {
        AddLogLine(L"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return -1;
    }
    m.cellSize = uint16_t(cell);
    m.height = uint16_t(height);

    f->textureCache = IsHardwareAccelerated() && !params->systemMemoryOnly ? 1 : 0;
    f->cacheBitDepth = aa && !params->no32BitCache && !f->platform->textOutPath ? 32 : 16;
    f->cacheColorFlag = params->cacheColorFlag;
    f->dirty = 0;
    std::memset(f->dirtyRect, 0, sizeof f->dirtyRect);

    if (f->textureCache) {
        int maxTex = g_GraphicsSystemState.maxTextureSize > 0 ? g_GraphicsSystemState.maxTextureSize : 8192;
        // An edge font's image is twice as wide as its cell area, with bodies on the left and
        // edges on the right, so its cell area may take up half the texture limit at most.
        int widthLimit = std::min(edge ? maxTex / 2 : maxTex, 8192);
        int heightLimit = std::min(maxTex, 8192);
        int sw = 0, sh = 0;
        GetScreenSizeOrDefault(&sw, &sh);
        // Without a requested character count the cache grows until its area reaches 85 percent of
        // the screen and it holds at least 10 cells. For 640 x 480 the quota is 261120 pixels,
        // which 512 x 512 is the first size to reach, unless the cell limit ends the loop earlier.
        int quota = sw * sh * 85 / 100;
        int w = 8, h = 8;
        int cells = (8 / cell) * (8 / cell);
        const int request = params->cacheCharCount;
        while (cells < kMaxGlyphCacheCells) {
            if (request > 0) {
                if (cells >= request) break;
            } else if (w * h >= quota && cells >= 10) {
                break;
            }
            // Doubles width and height in turn, width first: 8 x 8, 16 x 8, 16 x 16 and so on.
            // Once the width is at its limit only the height grows, and the loop ends when both
            // are at their limits.
            if (w >= widthLimit) {
                if (h >= heightLimit) break;
                h *= 2;
            } else if (h < heightLimit && w > h) {
                h *= 2;
            } else {
                w *= 2;
            }
            cells = (h / cell) * (w / cell);
        }
        if (cells >= kMaxGlyphCacheCells) cells = kMaxGlyphCacheCells;
        if (cells < 1) {
            // Not one cell fits the largest texture.
            AddLogLine(L"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -1;
        }
        f->cacheWidth = w;
        f->cacheHeight = h;
        f->cellsPerColumn = h / cell;
        f->cellCount = cells;
        const ColorFormat* fmt = GetStandardTextureColorFormat(aa ? 1 : 0, aa ? 0 : 1, f->cacheBitDepth == 32);
        bool made = fmt != nullptr && AllocBaseImageWithFormat((edge ? 2 : 1) * w, h, fmt, &f->cacheImage) >= 0;
        if (!made) {
            AddLogLine(L"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -1;
        }
        if (f->cacheColorFlag) PaintBaseImage(&f->cacheImage, 0, 0, 0, 0);
        else PaintBaseImage(&f->cacheImage, 255, 255, 255, 0);
        // Marks the texture as lost so that RebuildLostFontTexture, which otherwise returns at
        // once, makes the first one as well.
        f->textureLost = 1;
        if (RebuildLostFontTexture(f, async) < 0) {
            AddLogLine(L"テクスチャ文字キャッシュの作成に失敗しました\n");
            f->textureCache = 0;
            f->textureLost = 0;
        }
    }
    // Tested again rather than joined with an else, because a failed texture above clears the flag
    // and has to end up here.
    if (!f->textureCache) {
        switch (f->fontType) {
        case 0: f->memCacheBits = 1; break;
        case 1: case 2: case 3: case 18: case 19: case 34: case 35: case 50: case 51: f->memCacheBits = 8; break;
        default: f->memCacheBits = 0; break;
        }
        int count;
        if (params->cacheCharCount > 0) {
            count = std::min(params->cacheCharCount, kMaxGlyphCacheCells);
        } else {
            // The default count shrinks as cells grow: 320 for a cell of 32, 80 for 64 and 20 for
            // 128, before the upper limit is applied. Larger cells stay at 20.
            count = 327680 / (cell * cell);
            count = std::clamp(count, 20, kMaxGlyphCacheCells);
        }
        f->cacheWidth = cell;
        f->cacheHeight = count * cell;
        // All cells stand in one column, so a cell's pixels are consecutive rows of the buffer and
        // its row equals its index.
        f->cellsPerColumn = count;
        f->cellCount = count;
        // Bits per row rounded up to whole bytes: a cell of 32 takes 4 bytes at 1 bit per pixel
        // and 32 bytes at 8.
        f->memCachePitch = (cell * f->memCacheBits + 7) / 8;
        // Counted in 64 bits: a large cell with many cells passes the
        // address space, and a wrapped size would be allocated too small.
        const uint64_t bytes = uint64_t(f->memCachePitch) * uint64_t(f->cacheHeight) + 1;
        f->memCachePixels = bytes <= SIZE_MAX ? static_cast<uint8_t*>(TrackedAllocZeroed(size_t(bytes), kSource,
                                                                                         __LINE__))
                                              : nullptr;
        if (!f->memCachePixels) {
            AddLogLine(L"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }
    f->workBufferSize = (cell + 4) * (cell + 4);
    f->workBuffer = static_cast<uint8_t*>(TrackedAlloc(size_t(f->workBufferSize), kSource, __LINE__));
    if (!f->workBuffer) {
        AddLogLine(L"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    if (!f->fontData && CreateGlyphDibSection(f) < 0) return -1;
    // Runs once the cell counts are final. After a fallback from texture to memory they differ
    // from those used earlier.
    ResetGlyphCache(f);
    return 0;
}

int RebuildLostFontTexture(FontHandle* f, int async) {
    // Cheap to call before drawing: it does nothing unless the lost flag is 1.
    if (f->textureLost != 1) return 0;
    // What is left of the old texture goes first: deleting a live cache
    // graph raises the lost flag again through its delete notification.
    if (f->cacheGraph != -1) DeleteGraph(f->cacheGraph);
    if (f->edgeGraph != -1) DeleteGraph(f->edgeGraph);
    f->cacheGraph = f->edgeGraph = -1;
    // Cleared after the deletions, which may have raised it again, and before the new graph is
    // tied to it.
    f->textureLost = 0;
    const bool aa = FontIsAntialiased(f->fontType);
    GraphCreateSettings s;
    if (aa) InitGraphCreateSettings(&s, f->cacheBitDepth, 1, 0);
    else InitGraphCreateSettings(&s, 16, 0, 1);
    s.textureFlag = 1;
    s.keepUnlessShuttingDown = 1;
    // The setting is switched off just for the graphs made here and put back before the failure
    // check, so both outcomes restore it.
    int deletable = GetNewGraphsDeletable();
    SetNewGraphsDeletable(0);
    const bool edge = FontHasEdge(f->fontType);
    f->cacheGraph = CreateEmptyGraphRequest(&s, (edge ? 2 : 1) * f->cacheWidth, f->cacheHeight, nullptr, 0, 0,
                                           async, async);
    f->edgeGraph = -1;
    if (f->cacheGraph >= 0 && edge)
        f->edgeGraph = CreateSubGraphCore(f->cacheWidth, float(f->cacheWidth), 0, 0.0f, f->cacheWidth,
                                          float(f->cacheWidth), f->cacheHeight, float(f->cacheHeight),
                                          f->cacheGraph, async);
    SetNewGraphsDeletable(deletable);
    if (f->cacheGraph < 0) {
        // Still lost: the next draw tries again, or the font would draw
        // nothing until it is made anew.
        f->cacheGraph = -1;
        f->textureLost = 1;
        return -1;
    }
    SetGraphDeleteNotifyFlag(f->cacheGraph, &f->textureLost);
    int tw = 0, th = 0;
    QueryGraphTextureSize(f->cacheGraph, &tw, &th);
    f->textureWidth = tw;
    f->textureHeight = th;
    f->textureWidthRecip = tw > 0 ? 1.0f / float(tw) : 0.0f;
    f->textureHeightRecip = th > 0 ? 1.0f / float(th) : 0.0f;
    // The new texture holds no glyphs, so every cell is forgotten and glyphs are rendered again as
    // they are needed.
    ResetGlyphCache(f);
    return 0;
}

// Forgets the glyphs without touching pixels or the dirty rectangle. Clearing the cells also
// clears their used flags and code links, so no cell keeps a link into the emptied tables.
int ResetGlyphCache(FontHandle* f) {
    std::memset(f->codeTable, 0, sizeof f->codeTable);
    std::memset(f->cells, 0, sizeof f->cells);
    std::memset(f->supplementary, 0, sizeof f->supplementary);
    f->supplementaryCount = 0;
    int perColumn = f->cellsPerColumn > 0 ? f->cellsPerColumn : 1;
    for (int i = 0; i < f->cellCount && i < kMaxGlyphCacheCells; ++i) {
        f->cells[i].index = i;
        // Cells fill a column from top to bottom before the next one starts. With 16 cells per
        // column, cell 37 lies in column 2, row 5.
        f->cells[i].column = i / perColumn;
        f->cells[i].row = i % perColumn;
    }
    // The entry behind the last cell gets index -1 as an end mark, provided the array has room for
    // it.
    if (f->cellCount >= 0 && f->cellCount < kGlyphCellCount) f->cells[f->cellCount].index = -1;
    f->nextCell = 0;
    return 0;
}

int ExtendGlyphCacheDirtyRect(FontHandle* f, int left, int top, int right, int bottom) {
    // The first area replaces the stored rectangle; merging with the one left from the last flush
    // would upload too much. Right and bottom are exclusive.
    if (!f->dirty) {
        f->dirty = 1;
        f->dirtyRect[0] = left;
        f->dirtyRect[1] = top;
        f->dirtyRect[2] = right;
        f->dirtyRect[3] = bottom;
        return 0;
    }
    f->dirtyRect[0] = std::min(f->dirtyRect[0], left);
    f->dirtyRect[1] = std::min(f->dirtyRect[1], top);
    f->dirtyRect[2] = std::max(f->dirtyRect[2], right);
    f->dirtyRect[3] = std::max(f->dirtyRect[3], bottom);
    return 0;
}

// Uploads one bounding rectangle of all changed cells, so two distant cells also bring along what
// lies between them. The dirty mark goes even when there is no texture to update.
int FlushGlyphCacheTexture(FontHandle* f) {
    if (!f->dirty) return 0;
    f->dirty = 0;
    if (!f->textureCache || f->cacheGraph == -1) return 0;
    const int* r = f->dirtyRect;
    const int key = g_GraphTransparentColorFlag;
    BltBaseImageRectToGraph(&f->cacheImage, nullptr, r[0], r[1], r[2], r[3], r[0], r[1], f->cacheGraph, key);
    if (FontHasEdge(f->fontType)) {
        // Half the image width equals cacheWidth for an edge font, so the same rectangle moved by
        // it covers the matching edge cells.
        int half = f->cacheImage.width / 2;
        BltBaseImageRectToGraph(&f->cacheImage, nullptr, r[0] + half, r[1], r[2] + half, r[3], r[0] + half, r[1],
                                f->cacheGraph, key);
    }
    return 0;
}

// Returns the cell of the last glyph asked for, or null if that one failed, even when earlier ones
// were stored. With a count of 1 the result therefore tells exactly whether the glyph exists.
GlyphCell* RenderGlyphsIntoCache(int count, const uint32_t* codes, const uint32_t* selectors, FontHandle* f) {
    if (f->textureCache && !IsGraphicsDeviceCreated()) return nullptr;
    if (f->cellCount <= 0) return nullptr;
    if (!f->fontData && BeginGlyphRendering(f) < 0) return nullptr;
    GlyphCell* last = nullptr;
    for (int i = 0; i < count; ++i) {
        GlyphCell* cell = &f->cells[f->nextCell];
        int result;
        if (f->fontData) {
            const uint8_t* entry = FindFontDataGlyph(f, codes[i], selectors ? selectors[i] : 0);
            result = entry ? RenderFontDataGlyph(f, cell, entry) : -1;
        } else {
            result = RenderGlyphBitmap(f, cell, codes[i], selectors ? selectors[i] : 0);
        }
        // The ring does not advance on failure, so the next glyph tries the same slot.
        if (result < 0) {
            last = nullptr;
            continue;
        }
        last = cell;
        // Wrapping to 0 makes the oldest stored glyph the next to be overwritten.
        if (++f->nextCell >= f->cellCount) f->nextCell = 0;
    }
    FlushGlyphCacheTexture(f);
    if (!f->fontData) EndGlyphRendering(f);
    return last;
}

// Writes one code and one selector per character, not per unit, so arrays as long as the text are
// large enough. A negative length means text up to its terminating zero. Glyphs that fail to
// render do not change the result of 0.
int PrepareStringGlyphs(FontHandle* f, const wchar_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* countOut) {
    if (length < 0) {
        length = 0;
        if (text)
            while (text[length]) ++length;
    }
    int* arrays[6];
    int* block = nullptr;
    if (length <= 1024) {
        for (int i = 0; i < 6; ++i) arrays[i] = g_prepareArrays[i];
    } else {
        // Six arrays of 4-byte entries make 24 bytes per unit: 2000 units take 48000 bytes, with
        // array i starting at entry 2000 * i.
        block = static_cast<int*>(TrackedAlloc(size_t(24) * size_t(length), kSource, __LINE__));
        if (!block) return -1;
        for (int i = 0; i < 6; ++i) arrays[i] = block + size_t(i) * length;
    }
    uint32_t* outCodes = codes ? codes : reinterpret_cast<uint32_t*>(arrays[0]);
    uint32_t* outSelectors = selectors ? selectors : reinterpret_cast<uint32_t*>(arrays[1]);
    auto* pendingCodes = reinterpret_cast<uint32_t*>(arrays[2]);
    auto* pendingSelectors = reinterpret_cast<uint32_t*>(arrays[3]);
    int pending = 0;
    const bool bigEndian = GetWideEncoding() != kEncodingUtf16Le;
    auto unit = [&](int i) -> uint32_t {
        uint16_t u = uint16_t(text[i]);
        return bigEndian ? uint32_t(uint16_t(u << 8 | u >> 8)) : u;
    };
    auto decode = [&](int& pos, uint32_t& code) -> bool {
        if (pos >= length) return false;
        uint32_t u = unit(pos);
        if ((u >> 8) >= 0xD8 && (u >> 8) <= 0xDB) {
            if (pos + 2 > length) return false;
            uint32_t low = unit(pos + 1);
            // Ten bits come from each half: D83D DE00 gives 0xF600, plus 0x10000 makes U+1F600.
            code = (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
            pos += 2;
        } else {
            code = u;
            pos += 1;
        }
        return true;
    };
    int count = 0;
    int pos = 0;
    while (pos < length) {
        uint32_t code = 0;
        if (!decode(pos, code)) break;
        // A selector that follows belongs to this character. Units past
        // the length are never read: a pair cut by the length ends the
        // walk before it.
        uint32_t selector = 0;
        int peek = pos;
        uint32_t next = 0;
        if (decode(peek, next) && next >= 0xE0100 && next <= 0xE01EF) {
            selector = next;
            pos = peek;
        }
        outCodes[count] = code;
        outSelectors[count] = selector;
        ++count;
        bool image = false;
        for (int i = 0; i < f->charImageCount && !image; ++i)
            image = f->charImages[i].code == code && f->charImages[i].selector == selector;
        // More pending glyphs than cells would overwrite glyphs of this same batch. The character
        // is still listed in the output, and FindGlyph renders it later.
        if (image || pending >= f->cellCount) continue;
        if (code >= 0x10000 || selector) {
            bool known = false;
            for (int i = 0; i < pending && !known; ++i)
                known = pendingCodes[i] == code && pendingSelectors[i] == selector;
            for (int i = 0; i < f->supplementaryCount && !known; ++i)
                known = SameGlyph(f->supplementary[i], code, selector);
            if (known) continue;
        } else {
            if (f->codeTable[code].cached) continue;
            // Marks the code as already queued, so the second "A" in "ABA" is skipped although no
            // cell exists yet.
            f->codeTable[code].cached = 1;
        }
        pendingCodes[pending] = code;
        pendingSelectors[pending] = selector;
        ++pending;
    }
    // Takes the queue marks back before rendering. RegisterGlyphCell sets the flag again for
    // glyphs that succeed; one that fails stays uncached and can be tried again.
    for (int i = 0; i < pending; ++i)
        if (pendingCodes[i] < 0x10000 && pendingSelectors[i] == 0 && f->codeTable[pendingCodes[i]].cell == nullptr)
            f->codeTable[pendingCodes[i]].cached = 0;
    if (pending > 0) RenderGlyphsIntoCache(pending, pendingCodes, pendingSelectors, f);
    if (countOut) *countOut = count;
    TrackedFree(block);
    return 0;
}

// Tries the character images if allowed, then the cache, then rendering, and last the substitute
// fonts in their order. The supplier receives the font that owns the returned cell, which may be a
// substitute of a substitute.
GlyphCell* FindGlyph(FontHandle* f, uint32_t code, uint32_t selector, int images, FontHandle** supplier,
                     int* xOffset, int* yOffset) {
    if (supplier) *supplier = f;
    if (xOffset) *xOffset = 0;
    if (yOffset) *yOffset = 0;
    if (images)
        for (int i = 0; i < f->charImageCount; ++i)
            if (SameGlyph(&f->charImages[i], code, selector)) return &f->charImages[i];
    if (code > 0xFFFF || selector) {
        for (int i = 0; i < f->supplementaryCount; ++i)
            if (SameGlyph(f->supplementary[i], code, selector)) return f->supplementary[i];
    } else if (f->codeTable[code].cached && f->codeTable[code].cell) {
        return f->codeTable[code].cell;
    }
    GlyphCell* cell = RenderGlyphsIntoCache(1, &code, &selector, f);
    if (cell) return cell;
    for (int i = 0; i < f->substituteCount;) {
        // A copy, because RemoveSubstituteFont shifts the array. After a removal the indexes have
        // moved, so the search starts over.
        const SubstituteFont sub = f->substitutes[i];
        FontHandle* s = GetFontRecord(sub.handle);
        if (s == nullptr) {
            RemoveSubstituteFont(f->header.handle, sub.handle);
            i = 0;
            continue;
        }
        int ix = 0, iy = 0;
        GlyphCell* found = FindGlyph(s, code, selector, images, supplier, &ix, &iy);
        if (found) {
            // Offsets add up along the chain: (2, 1) here and (3, 0) one level down give (5, 1).
            if (xOffset) *xOffset = sub.x + ix;
            if (yOffset) *yOffset = sub.y + iy;
            return found;
        }
        ++i;
    }
    // The failed searches in substitutes have overwritten the supplier, so it is set back to this
    // font.
    if (supplier) *supplier = f;
    return nullptr;
}

// Removes the first matching entry and keeps the order of the others, which is their order of
// preference in FindGlyph. Returns -1 for an unknown font or a handle that is not listed.
int RemoveSubstituteFont(int font, int substitute) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    for (int i = 0; i < f->substituteCount; ++i) {
        if (f->substitutes[i].handle != substitute) continue;
        std::memmove(&f->substitutes[i], &f->substitutes[i + 1],
                     sizeof(SubstituteFont) * size_t(f->substituteCount - i - 1));
        --f->substituteCount;
        return 0;
    }
    return -1;
}

} // namespace DuZiz
