/*
 * Creates, shares, fills and copies the software images. An image record is a window of pixels
 * onto a counted store, which owns the buffer and the palette. MemImg_Create makes the store,
 * MemImg_CreateView adds a reference to it, and the last MemImg_Release frees it. The functions
 * that write pixels also mark the change, which gives the store a new content version and informs
 * the change watch. The magic number tells a live record from an empty one, so a record must be
 * zeroed or released before it is created.
 */
#include "graphics/soft/memimg.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/key_runs.h"
#include "graphics/soft/change_watch.h"
#include "graphics/convert_blit.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace DuZiz {

namespace {

// Source name under which the allocation log lists image memory.
constexpr const char* kImageSource = "DzMemImg";
// Indexed by colour type, for stores without palette or alpha. MemImg_Create lowers the size to 1
// for a palette and raises type 0 with alpha to 4.
constexpr int kBytesPerPixel[4] = {2, 4, 1, 2};
constexpr int kPaletteBytes = 2048;

// Content versions are handed out from one count, so no two stores ever
// share one and a store made where a freed one lay starts afresh. Loader
// threads fill stores too, hence the atomic count.
std::atomic<uint64_t> g_contentVersions{0};
// fetch_add returns the old count, so the first version is 1 and the 0 of a freshly zeroed store
// stands for no content yet.
uint64_t NextContentVersion() { return g_contentVersions.fetch_add(1, std::memory_order_relaxed) + 1; }

struct Descriptor {
    bool built;
    ColorFormat format;
};
// [colour type 0/1][alpha][palette], then the two single-channel types.
Descriptor g_direct[2][2][2];
Descriptor g_single8, g_single16;

// The four channels share one full-width mask, so a texel reads as the same value whichever
// channel is asked for.
void BuildSingleChannel(ColorFormat* f, int bytes) {
    std::memset(f, 0, sizeof(*f));
    const uint8_t bits = uint8_t(bytes * 8);
    const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
    f->bytesPerPixel = uint8_t(bytes);
    f->colorBitDepth = bits;
    f->redWidth = f->greenWidth = f->blueWidth = f->alphaWidth = bits;
    f->redMask = f->greenMask = f->blueMask = f->alphaMask = mask;
}

// The runs and the watch go before the store itself. A watch left behind would hold the address of
// freed memory and could match a later store allocated at the same place.
void FreeStore(MemImgStore* store) {
    soft::FreeKeyRuns(store);
    soft::EndWatchOfStore(store);
    TrackedFree(store->buffer);
    TrackedFree(store->palette);
    TrackedFree(store);
}

// Shrinks the source rectangle to the part that lies inside the source
// (0, 0, srcW, srcH) and, placed at (destX, destY), inside the destination;
// moves the destination position with the rectangle's top-left corner.
// False when nothing is left.
bool ClipCopy(IntRect* src, int srcW, int srcH, int* destX, int* destY, int destW, int destH) {
    IntRect bound = {0, 0, srcW, srcH};
    if (src->right < src->left || src->bottom < src->top) return false;
    IntRect r = *src;
    ClampRectIntoRect(&r, &bound);
    // The destination follows whatever the clamp cut off the source's top-left corner. The sums
    // are 64-bit, as a position near the int limits would overflow otherwise.
    int64_t x = int64_t(*destX) + (r.left - src->left), y = int64_t(*destY) + (r.top - src->top);
    int64_t w = r.right - r.left, h = r.bottom - r.top;
    // A negative position eats into the source: a 32-wide source from column 0 placed at -10
    // becomes columns 10 to 32, drawn at 0 with a width of 22.
    if (x < 0) { r.left += int(-x); w += x; x = 0; }
    if (y < 0) { r.top += int(-y); h += y; y = 0; }
    if (x + w > destW) w = destW - x;
    if (y + h > destH) h = destH - y;
    // Nothing has been written back so far, so a false result leaves the caller's rectangle and
    // position as they were.
    if (w <= 0 || h <= 0) return false;
    r.right = r.left + int(w);
    r.bottom = r.top + int(h);
    *src = r;
    *destX = int(x);
    *destY = int(y);
    return true;
}

} // namespace

// Each descriptor is built at its first request and lives in static storage. Stores of the same
// kind share its address and must neither free nor alter it. A colour type outside 0 to 3 gives
// null.
const ColorFormat* MemImg_GetColorFormat(int colorType, int alphaFlag, int paletteFlag) {
    switch (colorType) {
    case 0:
    case 1: {
        const int a = alphaFlag != 0, p = paletteFlag != 0;
        Descriptor& d = g_direct[colorType][a][p];
        if (!d.built) {
            // Type 0 with alpha takes 32 bits: the 5-6-5 colour stays in the low half and the
            // alpha mask 0x00FF0000 covers the byte above it.
            const int bits = p ? 8 : (colorType == 0 && !a ? 16 : 32);
            if (colorType == 0)
                SetColorFormatFromMasks(&d.format, bits, 0xF800, 0x07E0, 0x001F, a ? 0x00FF0000 : 0, 0, 0, 0);
            else
                SetColorFormatFromMasks(&d.format, bits, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                               a ? 0xFF000000 : 0, 0, 0, 0);
            d.built = true;
        }
        return &d.format;
    }
    case 2:
        if (!g_single8.built) { BuildSingleChannel(&g_single8.format, 1); g_single8.built = true; }
        return &g_single8.format;
    case 3:
        if (!g_single16.built) { BuildSingleChannel(&g_single16.format, 2); g_single16.built = true; }
        return &g_single16.format;
    }
    return nullptr;
}

int MemImg_Create(MEMIMG* image, int width, int height, int, uint32_t colorKey, int colorType, int paletteFlag,
                  int alphaFlag) {
    // A live record is refused, since overwriting it would lose its reference to the store.
    if (image->magic == kMemImgMagic) return -1;
    if (colorType < 0 || colorType > 3 || width < 1 || height < 1) return -1;
    // Only the value 1 sets a flag. The flags are stored as 0 or 1, so that
    // the descriptor (which counts any non-zero flag) agrees with the pixel
    // size and pitch worked out here.
    paletteFlag = paletteFlag == 1 ? 1 : 0;
    alphaFlag = alphaFlag == 1 ? 1 : 0;
    // Single-channel types have neither palette nor alpha, and a palette rules out alpha. The
    // pixel size below relies on these combinations being settled first.
    if (colorType >= 2) paletteFlag = alphaFlag = 0;
    else if (paletteFlag == 1) alphaFlag = 0;
    int bytes = kBytesPerPixel[colorType];
    if (paletteFlag == 1) bytes = 1;
    if (colorType == 0 && alphaFlag == 1) bytes = 4;
    // Rows are padded to a multiple of 16 bytes: a width of 5 at 4 bytes gives (20 + 15) & ~15 =
    // 32. Code that walks the rows must therefore step by the pitch and not by width times pixel
    // size.
    const int64_t pitch = (int64_t(width) * bytes + 15) & ~int64_t(15);
    if (pitch * height > 0x7FFFFFFF) return -1;

    // A failed creation frees everything it took, so a store pointer left in
    // an empty record is never one of ours to reuse.
    auto* store = static_cast<MemImgStore*>(TrackedAllocZeroed(sizeof(MemImgStore), kImageSource, __LINE__));
    if (!store) return -1;
    store->width = width;
    store->height = height;
    store->refCount = 1;
    store->colorKeyEnable = 1;
    store->colorKey = colorKey;
    store->colorType = colorType;
    store->paletteFlag = paletteFlag;
    store->alphaFlag = alphaFlag;
    if (paletteFlag == 1) {
        store->palette = TrackedAllocZeroed(kPaletteBytes, kImageSource, __LINE__);
        if (!store->palette) {
            FreeStore(store);
            image->store = nullptr;
            return -1;
        }
    }
    store->pitch = int(pitch);
    store->contentVersion = NextContentVersion();
    store->format = MemImg_GetColorFormat(colorType, alphaFlag, paletteFlag);
    // Unlike the store and the palette, the pixels are not asked for zeroed, so callers should
    // fill them before reading.
    store->buffer = static_cast<uint8_t*>(TrackedAlloc(size_t(pitch * height), kImageSource, __LINE__));
    if (!store->buffer) {
        FreeStore(store);
        image->store = nullptr;
        return -1;
    }
    // The record is filled in only after the last step that can fail, and the magic goes in at the
    // end, so a failed creation never leaves a record that passes for a live one.
    image->store = store;
    image->width = width;
    image->height = height;
    image->pixels = store->buffer;
    image->magic = kMemImgMagic;
    return 0;
}

// Wipes the record without looking at it, so it is meant for one that holds no image: a live one
// would lose its reference and its store would never be freed. Creation starts with key 0, no
// palette and no alpha.
int MemImg_CreatePlain(MEMIMG* image, int width, int height, int colorType) {
    std::memset(image, 0, sizeof(*image));
    if (colorType == -1) colorType = MemImgDrawState.defaultColorType;
    return MemImg_Create(image, width, height, 0, 0, colorType, 0, 0);
}

// A rectangle that does not lie wholly inside the source is refused and not clipped. There is no
// result to test: on refusal the record is left untouched, and MemImg_IsValid on a previously
// empty one tells whether the view was made.
void MemImg_CreateView(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
    if (view->magic == kMemImgMagic || !MemImg_IsValid(source)) return;
    if (x < 0 || y < 0 || width < 1 || height < 1 || int64_t(x) + width > source->width ||
        int64_t(y) + height > source->height)
        return;
    MemImgStore* store = source->store;
    view->width = width;
    view->height = height;
    // Counted from the source's own first pixel, so a view of a view works too. With a pitch of
    // 256 and 4 bytes a pixel, (10, 2) lies 2 * 256 + 10 * 4 = 552 bytes on.
    view->pixels = source->pixels + y * store->pitch + x * store->format->bytesPerPixel;
    view->store = store;
    view->magic = kMemImgMagic;
    // The view's own reference keeps the pixels alive after the source is released; the two may be
    // released in either order.
    ++store->refCount;
}

// The record is read at once, so the pointer itself must not be null.
int MemImg_IsValid(const MEMIMG* image) { return image->magic == kMemImgMagic && image->store ? 1 : 0; }

// For writers that cannot say where they wrote. The new version makes the store's key runs stale,
// and a watch on the store then reports a change of unknown extent.
void MemImg_MarkChanged(MEMIMG* image) {
    if (!MemImg_IsValid(image)) return;
    image->store->contentVersion = NextContentVersion();
    soft::NoteWholeChange(image->store);
}

// The rectangle is in the image's coordinates and narrows only what the watch marks. The version
// belongs to the whole store, so key runs of untouched rows go stale as well.
void MemImg_MarkRectChanged(MEMIMG* image, const IntRect& rect) {
    if (!MemImg_IsValid(image)) return;
    image->store->contentVersion = NextContentVersion();
    soft::NoteRectChange(image, rect);
}

// Takes 64-bit edges so that callers can pass sums that exceed an int. They are clamped before
// they are narrowed, and each far edge is held at or beyond its near one: a box from 700 to 900
// within 0 to 640 becomes the empty 640 to 640. The bounds must be in order, as std::clamp is
// undefined for reversed limits.
void MemImg_MarkBoxChanged(MEMIMG* image, int64_t left, int64_t top, int64_t right, int64_t bottom,
                           const IntRect& within) {
    IntRect r;
    r.left = int(std::clamp<int64_t>(left, within.left, within.right));
    r.top = int(std::clamp<int64_t>(top, within.top, within.bottom));
    r.right = int(std::clamp<int64_t>(right, r.left, within.right));
    r.bottom = int(std::clamp<int64_t>(bottom, r.top, within.bottom));
    MemImg_MarkRectChanged(image, r);
}

// Leaves the watch uninformed, so ForChangedRects will not report this change, while key runs and
// stamps taken earlier no longer match.
void MemImg_NewContentVersion(MEMIMG* image) {
    if (MemImg_IsValid(image)) image->store->contentVersion = NextContentVersion();
}

bool MemImg_PlaceInStore(const MEMIMG* view, int* x, int* y) {
    const MemImgStore* s = view->store;
    if (s == nullptr || s->buffer == nullptr || s->format == nullptr) return false;
    // Compared as integers, since the pixels may lie outside the store's buffer, where subtracting
    // the pointers would be undefined.
    const uintptr_t at = reinterpret_cast<uintptr_t>(view->pixels), base = reinterpret_cast<uintptr_t>(s->buffer);
    const size_t pitch = size_t(s->pitch), bytes = s->format->bytesPerPixel;
    if (at < base || pitch == 0 || bytes == 0) return false;
    const size_t offset = at - base;
    // The offset must fall inside the buffer and on a whole pixel. With a pitch of 256 and 4 bytes
    // a pixel, 552 gives row 2 and a remainder of 40, which is column 10. The outputs are written
    // only on success.
    if (offset >= pitch * size_t(s->height) || offset % pitch % bytes != 0) return false;
    *y = int(offset / pitch);
    *x = int(offset % pitch / bytes);
    return true;
}

// Reads through the store without a test, so the view must be valid. The version tells a new store
// from a freed one at the same address; the other fields catch a view that was moved or resized
// and a key that changed without a new version.
MemImgViewStamp MemImg_ViewStamp(const MEMIMG* view) {
    const MemImgStore* s = view->store;
    return MemImgViewStamp{s->contentVersion, view->pixels, s->format,         view->width,    view->height,
                           s->pitch,          s->colorKey,  s->colorKeyEnable, s->alphaFlag};
}

// Clearing the magic makes a second release of the same record do nothing. The size and pixel
// pointer keep their old values and mean nothing once the magic is gone.
void MemImg_Release(MEMIMG* image) {
    if (image->magic != kMemImgMagic) return;
    MemImgStore* store = image->store;
    if (store && --store->refCount == 0) FreeStore(store);
    image->store = nullptr;
    image->magic = 0;
}

namespace {
// Eight pixels a round: the whole-screen clear of every frame runs here,
// and the compiler turns the round into two 16-byte stores.
void FillRow32(uint32_t* p, int width, uint32_t value) {
    // A width of 19 takes two rounds for 16 pixels and leaves the last 3 to the loop below.
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        p[x] = value, p[x + 1] = value, p[x + 2] = value, p[x + 3] = value;
        p[x + 4] = value, p[x + 5] = value, p[x + 6] = value, p[x + 7] = value;
    }
    for (; x < width; ++x) p[x] = value;
}
} // namespace

// The value is written as raw pixel bits, with no colour conversion and no regard to the draw area
// or blend mode; narrower pixels take its low 8 or 16 bits. A null rectangle fills the whole
// image.
void MemImg_FillRect(MEMIMG* image, const IntRect* rect, uint32_t value) {
    if (!MemImg_IsValid(image)) return;
    IntRect r = {0, 0, image->width, image->height};
    if (rect) {
        const IntRect bound = r;
        r = *rect;
        ClampRectIntoRect(&r, &bound);
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    // Marked after the empty test, so a fill that touches nothing keeps the content version and
    // the key runs that depend on it.
    MemImg_MarkRectChanged(image, r);
    const int pitch = image->store->pitch, bytes = image->store->format->bytesPerPixel;
    uint8_t* row = image->pixels + r.top * pitch + r.left * bytes;
    for (int y = 0; y < height; ++y, row += pitch) {
        switch (bytes) {
        case 1: std::memset(row, int(value & 0xFF), size_t(width)); break;
        case 2: {
            auto* p = reinterpret_cast<uint16_t*>(row);
            for (int x = 0; x < width; ++x) p[x] = uint16_t(value);
            break;
        }
        case 4: FillRow32(reinterpret_cast<uint32_t*>(row), width, value); break;
        default: return;
        }
    }
}

int MemImg_CopyRect(MEMIMG* dest, const MEMIMG* source, const IntRect* rect, int x, int y) {
    if (!MemImg_IsValid(dest) || !MemImg_IsValid(source)) return -1;
    IntRect r = rect ? *rect : IntRect{0, 0, source->width, source->height};
    if (!ClipCopy(&r, source->width, source->height, &x, &y, dest->width, dest->height)) return -1;
    // The position and the rectangle are already clipped here, so the marked area is exactly the
    // one copied to and lies inside the destination.
    MemImg_MarkRectChanged(dest, IntRect{x, y, x + (r.right - r.left), y + (r.bottom - r.top)});
    int corners[4] = {r.left, r.top, r.right, r.bottom};
    const uint8_t* from = source->pixels;
    int fromPitch = source->store->pitch;
    // A copy within one store (an image onto itself, a sub-graph and the
    // graph it was cut from) may write over what it has still to read: the
    // source rectangle is taken aside first, so the copy shows it as it was.
    std::vector<uint8_t> held;
    // Tests for a shared store and not for a real overlap, so two separate views of one store are
    // also copied by way of the buffer.
    if (source->store == dest->store) {
        const int bytesPerPixel = source->store->format->bytesPerPixel;
        const int width = r.right - r.left, height = r.bottom - r.top;
        // The held rows are packed without padding: 10 by 4 pixels at 4 bytes make a pitch of 40
        // and 160 bytes in all. The pitch, start and corners handed to the blit must all change
        // together to match.
        fromPitch = width * bytesPerPixel;
        held.resize(size_t(fromPitch) * size_t(height));
        for (int j = 0; j < height; ++j)
            std::memcpy(held.data() + size_t(j) * size_t(fromPitch),
                        source->pixels + ptrdiff_t(r.top + j) * source->store->pitch +
                            ptrdiff_t(r.left) * bytesPerPixel,
                        size_t(fromPitch));
        from = held.data();
        corners[0] = corners[1] = 0;
        corners[2] = width;
        corners[3] = height;
    }
    return ConvertImageFormatBlit(dest->pixels, dest->store->pitch, dest->store->format, from, fromPitch,
                                  source->store->format, nullptr, 0, nullptr, corners, 0, 0, 0, 0, 0, 0, x, y);
}

int MemImg_BltFromBaseImage(const BaseImage* base, const BaseImage* alpha, MEMIMG* image, int srcX,
                            int srcY, int width, int height, int destX, int destY, int colorKeyFlag) {
    if (!MemImg_IsValid(image) || !base || !base->pixels) return -1;
    // Marked before the remaining checks, so a call that fails further down still counts as a
    // change.
    MemImg_MarkChanged(image);
    MemImgStore* store = image->store;
    if (alpha && !alpha->pixels) alpha = nullptr;
    IntRect r = {srcX, srcY, int(int64_t(srcX) + width), int(int64_t(srcY) + height)};
    // If either sum does not fit an int, the narrowed edge differs from it and the call is
    // refused.
    if (int64_t(srcX) + width != r.right || int64_t(srcY) + height != r.bottom) return -1;
    // The alpha image is read at the same coordinates as the base image.
    int boundW = base->width, boundH = base->height;
    // The area shrinks to what both images cover: a 64 by 64 base with a 32 by 48 alpha image is
    // read only up to 32 by 48.
    if (alpha) {
        if (alpha->width < boundW) boundW = alpha->width;
        if (alpha->height < boundH) boundH = alpha->height;
    }
    const bool any = ClipCopy(&r, boundW, boundH, &destX, &destY, image->width, image->height);
    const int corners[4] = {r.left, r.top, r.right, r.bottom};
    if (store->colorType >= 2) {
        // Both single-channel words: each value is the base pixel's red channel.
        if (any)
            ConvertImageFormatBlit(image->pixels, store->pitch, store->format, base->pixels, base->pitch,
                                   &base->format, nullptr, 0, nullptr, corners, 0, 0, 0, 1, 1, 0, destX, destY);
    } else {
        // An empty overlap is an error for colour stores, while a single-channel store skips the
        // blit and still returns 0.
        if (!any) return -1;
        const int result = ConvertImageFormatBlit(
            image->pixels, store->pitch, store->format, base->pixels, base->pitch, &base->format,
            alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0, alpha ? &alpha->format : nullptr, corners,
            colorKeyFlag, store->colorKey, 0, 0, 0, 0, destX, destY);
        if (result < 0) return result;
    }
    // The whole palette is replaced, however small the copied rectangle. Entries are read as blue,
    // green, red: (255, 128, 64) becomes 8 << 11 | 32 << 5 | 31 = 0x441F in the 16-bit table.
    if (store->paletteFlag == 1) {
        const uint8_t(*entries)[4] = base->format.palette;
        if (store->colorType == 0) {
            auto* table = static_cast<uint16_t*>(store->palette);
            for (int i = 0; i < 256; ++i)
                table[i] = uint16_t((entries[i][2] >> 3) << 11 | (entries[i][1] >> 2) << 5 | entries[i][0] >> 3);
        } else {
            auto* table = static_cast<uint32_t*>(store->palette);
            for (int i = 0; i < 256; ++i)
                table[i] = uint32_t(entries[i][2]) << 16 | uint32_t(entries[i][1]) << 8 | entries[i][0];
        }
    }
    // The key is switched on or off to match this blit. Stores with alpha and single-channel ones
    // keep the setting MemImg_Create gave them.
    if (store->colorType <= 1 && store->alphaFlag == 0) store->colorKeyEnable = colorKeyFlag ? 1 : 0;
    // Once more now that the pixels are in: a loader thread writes them, and
    // a look at the store in between must not pass for its final content.
    MemImg_MarkChanged(image);
    return 0;
}

} // namespace DuZiz
