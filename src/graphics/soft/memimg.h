// Software images. A MEMIMG is a small view record naming a rectangle of
// pixels inside a MemImgStore, the reference-counted block that owns the
// pixel buffer, the palette table and the format facts. The graphics front
// end makes one for each software screen, each graph image drawn without a
// graphics device, each blend image, the font system's glyph work images
// and the mask screen's work image; every software draw reads images
// through the facts kept here.
//
// Colour types: 0 16-bit 565, 1 32-bit (blue, green, red, fourth byte),
// 2 8-bit single channel, 3 16-bit single channel. Types 0 and 1 may be
// paletted (one index byte per pixel) or carry alpha (byte 3 at 32 bits;
// bits 16-23 of a 4-byte pixel at 16 bits). Rows are pitch bytes apart,
// width x bytes per pixel rounded up to a multiple of 16.
//
// Bad input: creation refuses a record that already holds an image, a
// colour type outside 0..3, a width or height below 1 and sizes whose
// buffer would not fit in 31 bits; a failed creation frees what it took and
// leaves the record empty. A view is refused (the record left as it is)
// over a record that holds an image, from a source that holds none, or for
// a rectangle that leaves the source. Release and IsValid take any record.
// Nothing here logs: callers log their own failures.
// Threading: the drawing thread only; the lazily built colour descriptors
// and the reference counts are not locked.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include <cstdint>

namespace DuZiz {

constexpr uint32_t kMemImgMagic = 0x12345678;

struct MemImgKeyRuns;   // key_runs.h

struct MemImgStore {
    int refCount;                        // images and views using the store
    int width, height;                   // the whole pixel buffer
    int pitch;                           // bytes per row, a multiple of 16
    const ColorFormat* format;     // shared, not owned
    int colorKeyEnable;                  // blits honour the key while non-zero
    uint32_t colorKey;                   // raw pixel, or palette index when paletted
    int colorType;                       // 0..3
    int paletteFlag;                     // 1: one index byte per pixel
    int alphaFlag;                       // 1: 8-bit alpha per pixel
    void* palette;                       // 2048 zeroed bytes when paletted: 256 565 words or 0x00RRGGBB words
    uint8_t* buffer;                     // pitch x height bytes
    uint64_t contentVersion;             // new with the store and after each change of its pixels
    MemImgKeyRuns* keyRuns;              // what keyed blits take of the pixels, or null; owned
};

struct MEMIMG {
    uint32_t magic;                      // kMemImgMagic while the record holds an image
    int width, height;
    uint8_t* pixels;                     // top-left pixel of the view
    MemImgStore* store;
};

// What tells the pixels a view shows: its store's content version, the
// view itself, and the store's format, key and alpha facts. Two equal
// stamps taken at two moments mean the view shows the same texels under
// the same key.
struct MemImgViewStamp {
    uint64_t contentVersion;   // 0: none (no store is ever given 0)
    const uint8_t* pixels;
    const ColorFormat* format;
    int width, height, pitch;
    uint32_t colorKey;
    int colorKeyEnable, alphaFlag;
    bool operator==(const MemImgViewStamp& o) const {
        return contentVersion == o.contentVersion && pixels == o.pixels && format == o.format && width == o.width &&
               height == o.height && pitch == o.pitch && colorKey == o.colorKey &&
               colorKeyEnable == o.colorKeyEnable && alphaFlag == o.alphaFlag;
    }
};

// What a scan of a view's texels found, and for which pixels.
struct MemImgScanMemo {
    MemImgViewStamp view;   // contentVersion 0: empty
    int passed;             // 1: some texel is passed over by the key or weighed by its alpha
};

int MemImg_Create(MEMIMG* image, int width, int height, int ignored, uint32_t colorKey, int colorType,
                  int paletteFlag, int alphaFlag);
// Zeroes the record first; colour type -1 takes the draw state's default.
int MemImg_CreatePlain(MEMIMG* image, int width, int height, int colorType);
void MemImg_CreateView(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
int MemImg_IsValid(const MEMIMG* image);
void MemImg_Release(MEMIMG* image);
// Gives the image's store a content version no store has had before. Every
// writer of a store's pixels calls it or MemImg_MarkRectChanged before
// anything else reads the pixels (the drawing functions here do, for their
// destination); an answer kept about the pixels holds only while the
// version it was taken at does, and a watch of where a view changed
// (change_watch.h) sees only what is marked. Takes any record.
void MemImg_MarkChanged(MEMIMG* image);
// The same for a writer that tells where it writes: only the pixels of
// `rect` (view coordinates, left <= right and top <= bottom; what lies
// outside the view does not count) change.
void MemImg_MarkRectChanged(MEMIMG* image, const IntRect& rect);
// The same for a box of 64-bit edges (a shape's bounds, which may lie far
// outside any image), cut to `within` (the writer's draw area, left <=
// right and top <= bottom) first.
void MemImg_MarkBoxChanged(MEMIMG* image, int64_t left, int64_t top, int64_t right, int64_t bottom,
                           const IntRect& within);
// A new content version without a change of the pixels: for one who hands
// the image to writers that mark their own changes, so that no answer kept
// about the pixels outlives the handing out.
void MemImg_NewContentVersion(MEMIMG* image);
// The column and row of the view's top-left pixel in its store's buffer;
// false when its pixels lie outside that buffer (a software screen drawing
// straight into the window's bitmap) or between two pixels.
bool MemImg_PlaceInStore(const MEMIMG* view, int* x, int* y);
// The stamp of a valid view.
MemImgViewStamp MemImg_ViewStamp(const MEMIMG* view);
// Shared descriptor of a colour type with or without alpha and palette; null
// for a colour type outside 0..3.
const ColorFormat* MemImg_GetColorFormat(int colorType, int alphaFlag, int paletteFlag);
// Raw fill without blending or draw area; the rectangle (null = whole image)
// is clamped into the image.
void MemImg_FillRect(MEMIMG* image, const IntRect* rect, uint32_t value);
// Format-converting copy of the source rectangle (null = whole source) to
// (x, y); the part outside either image is left out. Returns the
// converter's result, -1 when nothing is left to copy or an image is empty.
int MemImg_CopyRect(MEMIMG* dest, const MEMIMG* source, const IntRect* rect, int x, int y);
// Fills the image from a base image (and its palette into a paletted
// image); the rectangle is clipped to both images. Negative on failure.
int MemImg_BltFromBaseImage(const BaseImage* base, const BaseImage* alpha, MEMIMG* image, int srcX,
                            int srcY, int width, int height, int destX, int destY, int colorKeyFlag);

} // namespace DuZiz
