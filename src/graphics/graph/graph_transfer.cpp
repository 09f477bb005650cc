/*
 * Copies base-image pixels into graphs. The entry functions for a whole image, a rectangle and a
 * set of cells first store in the graph records where their pixels lie in the source image, then
 * hand the copy to BltBaseImageToGraphCore. That function aligns block-compressed rectangles,
 * expands sources the destination cannot take, cuts the rectangle, and passes it to the device
 * dispatch for hardware images or to the software renderer for the rest. Expanded pixels belong to
 * the call and are freed before it returns. The two Write functions differ in what a later restore
 * sees: one replaces the graph's kept source image, the other puts the recorded source position
 * back.
 */
#include "graphics/graph/graph_transfer.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "graphics/block_decode.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <climits>
#include <cstdint>
#include <cstring>

namespace DuZiz {

int g_GraphTransparentColorFlag = 1;

namespace {

// Both tests are needed: near its end TerminateGraphics has already unregistered the handle types
// while `initialised` is still 1.
bool GraphsReady() {
    return g_GraphicsSystemState.initialised && GetHandleTypeListHead(kHandleTypeGraph) != nullptr;
}

bool IsBlockKind(const BaseImage* image) {
    return image != nullptr && image->format.kind >= 1 && image->format.kind <= 7;
}

// Rounds up to a multiple of 4, the edge of a compressed block: 5 gives 8, 8 stays 8.
int Up4(int v) { return (v + 3) & ~3; }

// Working copy of a source; `owned` once expanded into this call's buffer.
struct Source {
    // A copy of the struct only: until it is expanded the pixels are still the caller's, so its
    // sizes can be changed without touching the caller's image.
    BaseImage image;
    bool owned;
};

// Only the top level of each face is decoded, so the working copy claims no
// mip levels: the device then builds the lower levels from the top one
// instead of reading them from past the decoded pixels. Its faces lie where
// the devices look for the faces of any uncompressed image.
int Expand(Source* source) {
    // On failure `owned` stays false, so FreeSource will not free the caller's pixels.
    if (DecompressBaseImage(&source->image, 0) < 0) return -1;
    PackDecodedBaseImage(&source->image);
    source->owned = true;
    return 0;
}

void FreeSource(Source* source) {
    if (source->owned) FreeBaseImage(&source->image);
    source->owned = false;
}

// The store's colour key of a paletted software image: the palette entry of
// the transparent colour, 0 when the palette lacks it.
void SetPaletteColorKey(GraphImage* image) {
    MemImgStore* store = image->soft.store;
    if (store == nullptr || store->palette == nullptr || store->format == nullptr) return;
    int c = image->transparentColor;
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    uint32_t key;
    // The key has to be built in the palette's own layout. Colour type 0 packs 5-6-5 bits, so
    // 0x00FF00FF becomes 0xF81F; otherwise it is compared as 0x00RRGGBB.
    bool sixteen = store->colorType == 0;
    if (sixteen)
        key = uint32_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    else
        key = uint32_t((r << 16) | (g << 8) | b);
    uint32_t index = 0;
    for (int i = 0; i < 256; ++i) {
        // The top byte of a 32-bit entry is masked off, since the key has none. With duplicate
        // colours the lowest index wins.
        uint32_t entry = sixteen ? static_cast<const uint16_t*>(store->palette)[i]
                                 : static_cast<const uint32_t*>(store->palette)[i] & 0xFFFFFF;
        if (entry == key) {
            index = uint32_t(i);
            break;
        }
    }
    store->colorKey = index;
}

} // namespace

int BltBaseImageToGraph(const BaseImage* image, const BaseImage* alpha, int x, int y, int graph, int colorKey,
                        int async) {
    if (!GraphsReady() || image == nullptr) return -1;
    GraphRecord* record = GetGraphRecord(graph, async);
    if (record == nullptr || record->image == nullptr) return -1;
    // The place is stored before the copy, so it stays changed even when the copy then fails.
    record->sourceX = x;
    record->sourceY = y;
    record->sourceXf = float(x);
    record->sourceYf = float(y);
    // The rectangle is as large as the image even when x or y is not 0. A 256 pixel wide image
    // with x = 64 asks for columns 64 to 320, and the core relies on cutting to drop those from
    // 256 on.
    return BltBaseImageToGraphCore(x, y, x + image->width, y + image->height, 0, 0, graph, image, alpha,
                                   record->image->request.blendGraph, colorKey, 0, async);
}

int BltBaseImageRectToGraph(const BaseImage* image, const BaseImage* alpha, int left, int top, int right,
                            int bottom, int x, int y, int graph, int colorKey) {
    if (!GraphsReady() || image == nullptr) return -1;
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    // The source position that falls on the graph's own pixel (0, 0). A rectangle starting at 100
    // and written to x = 30 gives 70, which may be negative when x is the larger.
    record->sourceX = left - x;
    record->sourceY = top - y;
    record->sourceXf = float(left - x);
    record->sourceYf = float(top - y);
    return BltBaseImageToGraphCore(left, top, right, bottom, x, y, graph, image, alpha,
                                   record->image->request.blendGraph, colorKey, 0, 0);
}

int BltBaseImageToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down,
                           int xStep, float xStepf, int yStep, float yStepf, const int* handles, int mirror,
                           int colorKey, int async) {
    if (handles == nullptr || count < 1 || across < 1 || down < 1 || count > across * down || !GraphsReady())
        return -1;
    GraphRecord* first = GetGraphRecord(handles[0], async);
    if (first == nullptr || first->image == nullptr) return -1;
    GraphImage* shared = first->image;
    int sharing = 0;
    // One pass both stores each cell's source position and counts the cells that lie in the first
    // cell's image; the count picks the copy method below.
    for (int k = 0; k < count; ++k) {
        GraphRecord* cell = GetGraphRecord(handles[k], async);
        if (cell == nullptr) return -1;
        // Cells run left to right, then down. With 4 across, k = 5 is column 1 of row 1; mirrored
        // it takes column 2, so an xStep of 32 gives sourceX 64.
        int c = k % across, r = k / across;
        int col = mirror ? across - 1 - c : c;
        cell->sourceX = col * xStep;
        cell->sourceY = r * yStep;
        cell->sourceXf = float(col) * xStepf;
        cell->sourceYf = float(r) * yStepf;
        if (cell->image == shared) ++sharing;
    }
    // When all cells share one image, a single whole-image copy through the first handle fills
    // them together. Otherwise each cell is copied on its own from the position stored above.
    if (sharing == count) {
        return BltBaseImageToGraphCore(0, 0, shared->width, shared->height, 0, 0, handles[0], image, alpha,
                                       shared->request.blendGraph, colorKey, 1, async) < 0
                   ? -1
                   : 0;
    }
    for (int k = 0; k < count; ++k) {
        GraphRecord* cell = GetGraphRecord(handles[k], async);
        if (cell == nullptr || cell->image == nullptr) return -1;
        // A failure here leaves the cells before this one already written.
        if (BltBaseImageToGraphCore(cell->sourceX, cell->sourceY, cell->sourceX + cell->width,
                                    cell->sourceY + cell->height, 0, 0, handles[k], image, alpha,
                                    cell->image->request.blendGraph, colorKey, 0, async) < 0)
            return -1;
    }
    return 0;
}

int BltBaseImageToGraphCore(int left, int top, int right, int bottom, int destX, int destY, int graph,
                            const BaseImage* image, const BaseImage* alpha, int blendGraph, int colorKey,
                            int wholeImage, int async) {
    if (!GraphsReady() || image == nullptr) return -1;
    GraphRecord* record = GetGraphRecord(graph, async);
    if (record == nullptr || record->image == nullptr) return -1;
    GraphImage* gi = record->image;

    Source src = {*image, false};
    Source alphaSrc = {};
    bool haveAlpha = alpha != nullptr;
    if (haveAlpha) alphaSrc.image = *alpha;
    bool block = IsBlockKind(image);
    if (block) {
        src.image.width = Up4(src.image.width);
        src.image.height = Up4(src.image.height);
    }
    if (haveAlpha && IsBlockKind(alpha)) {
        alphaSrc.image.width = Up4(alphaSrc.image.width);
        alphaSrc.image.height = Up4(alphaSrc.image.height);
    }
    // This test comes before any expansion, so returning here has nothing to free.
    if ((gi->request.cubeMap != 0) != (image->cubeFaceCount != 0)) return -1;
    if (block) {
        // The edges follow the image sizes raised above: for a 30 pixel wide compressed image both
        // the width and a right edge of 30 become 32.
        left = Up4(left);
        top = Up4(top);
        right = Up4(right);
        bottom = Up4(bottom);
    }
    int width = right - left, height = bottom - top;
    if (width < 1 || height < 1) return 0;

    int expandImage = 0, expandAlpha = 0;
    if (gi->hardware) {
        // An alpha image without pixels counts as none and is reported to the device as kind -1.
        int alphaKind = (haveAlpha && alpha->pixels != nullptr) ? alpha->format.kind : -1;
        GraphDeviceDispatch.QueryTransferConversion(&gi->request, image->format.kind, alphaKind, &expandImage,
                                                    &expandAlpha);
    } else {
        expandImage = block ? 1 : 0;
        expandAlpha = (haveAlpha && alpha->pixels != nullptr && IsBlockKind(alpha)) ? 1 : 0;
    }
    // Expansion works on the caller's own sizes.
    if (expandImage) {
        src.image = *image;
        if (Expand(&src) < 0) {
            AddLogLine(L"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
    }
    if (expandAlpha) {
        alphaSrc.image = *alpha;
        if (Expand(&alphaSrc) < 0) {
            AddLogLine(L"標準イメージ用のメモリ確保に失敗しました\n");
            // The colour image may already be expanded by now, so it has to be freed before
            // leaving.
            FreeSource(&src);
            return -1;
        }
    }

    int result;
    const BaseImage* alphaImage = (haveAlpha && alphaSrc.image.pixels != nullptr) ? &alphaSrc.image : nullptr;
    if (gi->hardware) {
        // The devices read every pixel of the rectangle they are given: a
        // rectangle reaching past the image (or its alpha image) is cut at
        // the edges first, as the software image cuts it, and the
        // destination moves with a cut left or top edge.
        int64_t boundW = src.image.width, boundH = src.image.height;
        // The alpha image is read over the same rectangle, so the smaller of the two sizes is the
        // limit.
        if (alphaImage != nullptr) {
            if (alphaImage->width < boundW) boundW = alphaImage->width;
            if (alphaImage->height < boundH) boundH = alphaImage->height;
        }
        // Worked out in 64 bits, because moving the destination by a cut edge could overflow an
        // int. A left edge of -10 with destX 0 becomes left 0 and destination 10.
        int64_t l = left, t = top, r = right, b = bottom, dx = destX, dy = destY;
        if (l < 0) {
            dx -= l;
            l = 0;
        }
        if (t < 0) {
            dy -= t;
            t = 0;
        }
        // This also takes back the block rounding after an expansion: a right edge raised to 32
        // returns to 30, the expanded image's true width.
        if (r > boundW) r = boundW;
        if (b > boundH) b = boundH;
        // A rectangle with nothing left after cutting is an error, unlike one that was empty when
        // given, which returned 0 above.
        if (r <= l || b <= t || dx > INT_MAX || dy > INT_MAX) {
            result = -1;
        } else {
            IntRect rect = {int(l), int(t), int(r), int(b)};
            result = GraphDeviceDispatch.TransferBaseImage(&rect, int(dx), int(dy), graph, &src.image, alphaImage,
                                                           blendGraph, colorKey, wholeImage, async) < 0
                         ? -1
                         : 0;
        }
    } else {
        // A whole-image copy is limited by the shared image, not by the record of the one cell
        // whose handle was passed.
        if (wholeImage) {
            if (width > gi->soft.width - destX) width = gi->soft.width - destX;
            if (height > gi->soft.height - destY) height = gi->soft.height - destY;
        } else {
            // Only the graph's own area is written: a destination left of or
            // above it cuts the rectangle there, where the shared image would
            // otherwise take the pixels into the neighbouring cells.
            int64_t sx = left, sy = top, dx = destX, dy = destY, w = width, h = height;
            // A destination of -8 with a width of 32 skips 8 source columns and writes the other
            // 24 from the graph's left edge.
            if (dx < 0) {
                sx -= dx;
                w += dx;
                dx = 0;
            }
            if (dy < 0) {
                sy -= dy;
                h += dy;
                dy = 0;
            }
            if (w > record->width - dx) w = record->width - dx;
            if (h > record->height - dy) h = record->height - dy;
            if (w < 1 || h < 1 || sx > INT_MAX || sy > INT_MAX) {
                width = height = 0;
            } else {
                width = int(w);
                height = int(h);
                left = int(sx);
                top = int(sy);
                // The cell's place in the shared image is added only after the cuts, which work in
                // the graph's own coordinates.
                destX = int(dx) + record->imageX;
                destY = int(dy) + record->imageY;
            }
        }
        if (width < 1 || height < 1) {
            result = -1;
        } else {
            result = MemImg_BltFromBaseImage(&src.image, alphaImage, &gi->soft, left, top, width, height, destX,
                                             destY, colorKey) < 0
                         ? -1
                         : 0;
            if (result == 0 && gi->request.paletted) SetPaletteColorKey(gi);
        }
    }
    // Reached on success and failure alike; a source that was never expanded is left alone.
    FreeSource(&src);
    FreeSource(&alphaSrc);
    return result;
}

int WriteBaseImageToGraph(const BaseImage* image, int x, int y, int graph) {
    if (!g_GraphicsSystemState.initialised) return -1;
    // The copy must succeed before the kept source is replaced, so a failed write leaves the old
    // source for a restore.
    if (BltBaseImageToGraph(image, nullptr, x, y, graph, g_GraphTransparentColorFlag, 0) < 0) return -1;
    SetGraphRestoreSourceImages(graph, nullptr, nullptr, nullptr, image, nullptr, -1, 0);
    return 0;
}

int WriteBaseImageRectToGraph(const BaseImage* image, int left, int top, int right, int bottom, int x, int y,
                              int graph) {
    // The image is not kept, so the graph's place in the source it keeps
    // stays as it was: a restore refills the graph from its own area.
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    const int sourceX = record->sourceX, sourceY = record->sourceY;
    const float sourceXf = record->sourceXf, sourceYf = record->sourceYf;
    const int result = BltBaseImageRectToGraph(image, nullptr, left, top, right, bottom, x, y, graph,
                                               g_GraphTransparentColorFlag);
    // The record is looked up again after the copy instead of trusting the earlier pointer, and
    // its position is put back whether or not the copy worked.
    record = GetGraphRecord(graph, 1);
    if (record != nullptr) {
        record->sourceX = sourceX;
        record->sourceY = sourceY;
        record->sourceXf = sourceXf;
        record->sourceYf = sourceYf;
    }
    return result;
}

} // namespace DuZiz
