// The decoding chain, alpha companion files and bitmap conversions.
#include "graphics/image_decode_chain.h"
#include <cstring>
#include <cwchar>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "data/memory_stream.h"
#include "graphics/base_image_ops.h"
#include "graphics/block_decode.h"
#include "graphics/convert_blit.h"
#include "graphics/image_codecs.h"
#include "graphics/image_readers.h"
#include "graphics/png_decoder.h"
#include "graphics/wic_loader.h"

namespace DuZiz {

namespace {
// Passed with __LINE__ to the tracked allocations below, so that they carry their place.
constexpr const char* kSourceFile = "VeDadeVuzer";

// Order decides: the first loader that returns 0 wins. LoadPngImageLib therefore sees only what
// LoadPngImageFast and the loaders before it refused. The closing nullptr ends the walk in
// TryTable, which gets no count, so it must stay last.
const ImageLoaderFn kBuiltInLoaders[] = {
    &LoadBmpImage, &LoadJpegImage, &LoadPngImageFast, &LoadPngImageLib, &LoadTgaImage,
    &LoadDdsImage, &LoadTiffImage, &LoadRawBGRAImage, &LoadDBIMImage, nullptr,
};
// A table of its own, because its place before or after the built-in loaders is chosen at run
// time.
const ImageLoaderFn kWicLoaders[] = {&LoadImageWithWic, nullptr};

// Returns true at the first loader that accepts, with its result in image. After false, image may
// hold leftovers of the last loader, which is why the chain clears it once more before it reports
// failure.
bool TryTable(const ImageLoaderFn* table, int headerOnly, LoaderStream* stream, BaseImage* image) {
    for (; *table; ++table) {
        // The loader before may have read any distance into the stream while it looked for its
        // format, so each one starts again from byte 0.
        stream->ops->seek(stream->handle, 0, 0);
        std::memset(image, 0, sizeof *image);
        if ((*table)(stream, image, headerOnly) == 0) return true;
        // A refusing loader may have left a record behind, never pixels.
    }
    return false;
}

// ApplyTransparentColor compares whole 32-bit words with 0xAARRGGBB, so depth, size and all four
// masks must match exactly; any other layout is converted first.
bool IsPlainArgb8(const ColorFormat& f) {
    return f.kind == kColorKindPlain && f.colorBitDepth == 32 && f.bytesPerPixel == 4 && f.floatFlag == 0 &&
           f.channelCount == 0 && f.noUseMask == 0 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF && f.alphaMask == 0xFF000000;
}

// The transparent colour of an image without alpha becomes alpha 0 (and
// black) in an A8R8G8B8 copy; the rest turns opaque.
int ApplyTransparentColor(BaseImage* image, uint32_t color) {
    // The key is compared pixel by pixel, which needs plain pixels instead of blocks.
    if (DecompressBaseImage(image, 1) < 0) return -1;
    if (!IsPlainArgb8(image->format)) {
        // old is a shallow copy that shares the pixel pointer. *image stays as it was until the
        // conversion has succeeded, so on -1 the caller still owns a whole image to free.
        BaseImage old = *image;
        BaseImage converted = {};
        if (AllocBaseImageARGB8(old.width, old.height, &converted) < 0) return -1;
        if (CopyBaseImageConverted(&old, &converted) < 0) {
            FreeBaseImageCore(&converted);
            return -1;
        }
        // Only now is the source buffer no longer needed; *image then takes over the buffer of
        // converted.
        TrackedFree(old.pixels);
        *image = converted;
    }
    // The comparison includes the alpha byte: colour 0x00FF00 becomes the key 0xFF00FF00, which
    // matches opaque pixels only.
    uint32_t key = color | 0xFF000000u;
    for (int y = 0; y < image->height; ++y) {
        // pitch counts bytes, so the row is found on a byte pointer; the 64-bit product keeps y *
        // pitch from overflowing an int.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + int64_t(y) * image->pitch);
        for (int x = 0; x < image->width; ++x)
            if (row[x] == key) row[x] = 0;
    }
    return 0;
}

// Gives the row size of a DIB, whose rows start on 4-byte bounds: 15 becomes 18 & ~3 = 16, and 16
// stays 16.
int64_t RoundUp4(int64_t v) { return (v + 3) & ~int64_t(3); }

// Finds the lowest set bit and the length of the unbroken run of ones from there: 0x07E0 gives
// shift 5 and width 6. Bits above a gap are not counted. An empty mask runs s up to 32 and yields
// 0 and 0.
int MaskRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
    int s = 0;
    while (s < 32 && !(mask >> s & 1)) ++s;
    // The bound on s + w also keeps the shift count below 32, as a shift by 32 is undefined for a
    // 32-bit value.
    int w = 0;
    while (s + w < 32 && (mask >> (s + w) & 1)) ++w;
    *shift = uint8_t(s < 32 ? s : 0);
    *width = uint8_t(w);
    return 0;
}
} // namespace

// Read only when a snapshot is taken; a decode already running on its own settings does not see
// later changes.
ImageLoadOptions g_ImageLoadOptions = {};
// Sets the place of the WIC table in the chain: 0 tries it before the built-in loaders, any other
// value after them.
int g_WicLoaderReady = 0;

// Copies options and stream tables by value, so one decode works with the same settings from start
// to end.
int SnapshotImageLoadSettings(ImageLoadSettings* s) {
    std::memcpy(s->userLoaders, g_ImageLoadOptions.userLoaders, sizeof s->userLoaders);
    s->userLoaderCount = g_ImageLoadOptions.userLoaderCount;
    // A full decode is the default; a caller that wants the header alone sets this after the
    // snapshot.
    s->headerOnly = 0;
    s->streamFunctions = *GetStreamFunctionTable();
    s->fileStreamOps = *GetFileStreamOps();
    s->memoryStreamOps = *GetMemoryStreamOps();
    s->premultiplyAlpha = g_ImageLoadOptions.premultiplyAlpha;
    s->decompressBlockKinds = g_ImageLoadOptions.decompressBlockKinds;
    s->transparentColorEnabled = g_ImageLoadOptions.transparentColorEnabled;
    s->transparentColor = g_ImageLoadOptions.transparentColor;
    return 0;
}

// User loaders come first and can so take over any format. Returns 0 with the image of the first
// loader that accepts, or -1 with a zeroed image, which leaves the caller no stale pointer to
// free.
int DecodeImageWithLoaderChain(const ImageLoadSettings* settings, LoaderStream* stream, BaseImage* image) {
    std::memset(image, 0, sizeof *image);
    int users = settings->userLoaderCount;
    // Keeps the loop inside the fixed array, whatever count was set.
    if (users > kMaxUserImageLoaders) users = kMaxUserImageLoaders;
    for (int i = 0; i < users; ++i) {
        // Empty slots are allowed between loaders.
        if (!settings->userLoaders[i]) continue;
        stream->ops->seek(stream->handle, 0, 0);
        std::memset(image, 0, sizeof *image);
        // User loaders are not told about headerOnly and may deliver pixels even then.
        if (settings->userLoaders[i](stream, image) == 0) return 0;
    }
    if (!g_WicLoaderReady && TryTable(kWicLoaders, settings->headerOnly, stream, image)) return 0;
    if (TryTable(kBuiltInLoaders, settings->headerOnly, stream, image)) return 0;
    if (g_WicLoaderReady && TryTable(kWicLoaders, settings->headerOnly, stream, image)) return 0;
    std::memset(image, 0, sizeof *image);
    return -1;
}

// Brings the whole source into memory, decodes it through a memory stream, then applies mirroring,
// decompression and alpha in that order. On -1 the outputs are untouched and everything made here
// is freed. With makeBitmap the result goes to bitmapInfo and bitmapBits, both for the caller to
// release with TrackedFree, and out is not written.
int DecodeImageToBaseImageCore(const ImageLoadSettings* settings, const wchar_t* fileName, const void* memory,
                               int memorySize, int fromMemory, int makeBitmap, int mirror,
                               int keepTransparentColor, BaseImage* out, tagBITMAPINFO** bitmapInfo,
                               void** bitmapBits) {
    uint8_t* fileBytes = nullptr;
    const void* data = memory;
    int64_t size = memorySize;
    if (!fromMemory) {
        const StreamFunctionTable& fs = settings->streamFunctions;
        void* file = fileName ? fs.open(fileName, 0, 1, 0) : nullptr;
        if (!file) return -1;
        // The size is the position after a seek to the end; the second seek goes back to the start
        // for the read.
        fs.seek(file, 0, 2);
        size = fs.tell(file);
        fs.seek(file, 0, 0);
        // Checked before the allocation, so a failed tell or an oversized file never reaches
        // TrackedAlloc.
        if (size < 0 || size > kMaxImageBytes) {
            fs.close(file);
            return -1;
        }
        fileBytes = static_cast<uint8_t*>(TrackedAlloc(size_t(size), kSourceFile, __LINE__));
        if (!fileBytes) {
            fs.close(file);
            return -1;
        }
        // The read asks for one item of size bytes, so 1 means that the whole file arrived and a
        // short read counts as failure. An empty file skips the read, since a request for zero
        // bytes could not return 1.
        int64_t got = size ? int64_t(fs.read(fileBytes, size_t(size), 1, file)) : 1;
        fs.close(file);
        if (got != 1) {
            TrackedFree(fileBytes);
            return -1;
        }
        data = fileBytes;
    } else if (!memory || memorySize < 0) {
        return -1;
    }

    MemoryStream* ms = CreateMemoryStream(data, uint32_t(size));
    if (!ms) {
        TrackedFree(fileBytes);
        return -1;
    }
    LoaderStream stream = {&settings->memoryStreamOps, ms};
    BaseImage image;
    int result = DecodeImageWithLoaderChain(settings, &stream, &image);
    // Released before the result is looked at, so no later exit has to care for the stream.
    FreeMemoryStream(ms);
    // The shared exit for failures after the chain has run. It relies on image being either zeroed
    // or the owner of its pixels.
    auto fail = [&] {
        FreeBaseImageCore(&image);
        TrackedFree(fileBytes);
        return -1;
    };
    if (result != 0) return fail();

    // Noted now because decompression changes the format, and the packing step further down must
    // still know that the source was in blocks.
    const bool block = image.format.kind != kColorKindPlain;
    // Returns the record as the loader left it: no mirroring, alpha work or bitmap.
    if (settings->headerOnly) {
        *out = image;
        TrackedFree(fileBytes);
        return 0;
    }
    // The mirror function leaves block images unchanged and still returns 0, so without
    // decompression the request would be lost silently.
    if (mirror == 1) {
        if (DecompressBaseImage(&image, 1) < 0) return fail();
        MirrorBaseImageHorizontal(&image);
    }
    if (settings->decompressBlockKinds && DecompressBaseImage(&image, 1) < 0) return fail();
    if (settings->premultiplyAlpha) {
        // An image without alpha can take its alpha from the transparent colour instead. The
        // result needs no multiplication: keyed pixels are already 0 in every channel and the
        // others are opaque.
        if (image.format.alphaWidth == 0 && settings->transparentColorEnabled == 1 && keepTransparentColor == 0) {
            if (ApplyTransparentColor(&image, settings->transparentColor) < 0) return fail();
        } else if (PremultiplyBaseImageAlpha(&image) < 0) {
            return fail();
        }
    }
    // A block image decoded on the way holds only its top levels.
    if (block) PackDecodedBaseImage(&image);
    if (makeBitmap) {
        if (DecompressBaseImage(&image, 1) < 0) return fail();
        // Room for a full 256-entry palette even if the bitmap turns out 24-bit, because the
        // conversion clears that whole size.
        auto* info = static_cast<BITMAPINFO*>(
            TrackedAlloc(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), kSourceFile, __LINE__));
        if (!info) return fail();
        void* bits = nullptr;
        // 0 means bits is the pixel buffer of the image itself, 1 means a new buffer.
        int r = ConvertBaseImageToBitmapInfo(&image, info, &bits);
        if (r < 0) {
            TrackedFree(info);
            return fail();
        }
        // With 1 the old pixels have no further use. With 0 they now belong to the caller as
        // bitmapBits, so freeing them here would leave it a dangling pointer.
        if (r == 1) TrackedFree(image.pixels);
        image.pixels = nullptr;
        *bitmapInfo = info;
        *bitmapBits = bits;
    } else {
        *out = image;
    }
    TrackedFree(fileBytes);
    return 0;
}

int DecodeImageToBaseImage(const wchar_t* fileName, const void* memory, int memorySize, int fromMemory,
                           int makeBitmap, BaseImage* image, tagBITMAPINFO** bitmapInfo, void** bitmapBits) {
    ImageLoadSettings settings;
    // Callers of this form get the global options as they are at this moment, without mirroring.
    SnapshotImageLoadSettings(&settings);
    return DecodeImageToBaseImageCore(&settings, fileName, memory, memorySize, fromMemory, makeBitmap, 0, 0, image,
                                      bitmapInfo, bitmapBits);
}

// Returns -1 when the colour image fails, 0 when both images are loaded and 1 when only the colour
// image is. A missing or unreadable alpha image is thus no error.
int LoadImageWithAlphaImage(const ImageLoadSettings* settings, const wchar_t* fileName, const void* memory,
                            int memorySize, int fromMemory, const void* alphaMemory, int alphaMemorySize,
                            int alphaMode, BaseImage* image, BaseImage* alphaImage, int mirror,
                            int keepTransparentColor) {
    if (DecodeImageToBaseImageCore(settings, fileName, memory, memorySize, fromMemory, 0, mirror,
                                   keepTransparentColor, image, nullptr, nullptr) < 0)
        return -1;
    if (!alphaImage) return 1;
    int r;
    // Mode 0 derives the alpha file from fileName, mode 1 decodes alphaMemory. Both pass on
    // mirror, so that alpha and colour pixels stay aligned.
    if (alphaMode == 0) {
        if (!fileName) return 1;
        wchar_t name[kAlphaFileNameBytes / sizeof(wchar_t)];
        MakeAlphaImageFileName(fileName, name);
        r = DecodeImageToBaseImageCore(settings, name, nullptr, 0, 0, 0, mirror, 0, alphaImage, nullptr, nullptr);
    } else if (alphaMode == 1) {
        r = DecodeImageToBaseImageCore(settings, nullptr, alphaMemory, alphaMemorySize, 1, 0, mirror, 0, alphaImage,
                                       nullptr, nullptr);
    } else {
        return 1;
    }
    if (r < 0) {
        // The core leaves its output alone on failure; clearing it shows the caller an empty image
        // instead of old contents.
        std::memset(alphaImage, 0, sizeof *alphaImage);
        return 1;
    }
    return 0;
}

// Inserts "_a" before the last dot: "tree.png" becomes "tree_a.png", and "tree" without a dot
// becomes "tree_a".
int MakeAlphaImageFileName(const wchar_t* fileName, wchar_t* out) {
    // Counts characters, not bytes, and keeps one back for the closing zero. out must hold
    // kAlphaFileNameBytes bytes; a longer name is cut without an error.
    const size_t cap = kAlphaFileNameBytes / sizeof(wchar_t) - 1;
    size_t length = std::wcslen(fileName);
    const wchar_t* dot = std::wcsrchr(fileName, L'.');
    size_t stem = dot ? size_t(dot - fileName) : length;
    size_t n = 0;
    auto put = [&](wchar_t c) {
        if (n < cap) out[n++] = c;
    };
    for (size_t i = 0; i < stem; ++i) put(fileName[i]);
    put(L'_');
    put(L'a');
    for (size_t i = stem; i < length; ++i) put(fileName[i]);
    out[n] = 0;
    return 0;
}

// Returns -1 only for an empty size. Formats it cannot swap, such as blocks or more than 4 bytes
// per pixel, stay unchanged and return 0.
int MirrorBaseImageHorizontal(BaseImage* image) {
    if (image->width == 0 || image->height == 0) return -1;
    int bpp = image->format.bytesPerPixel;
    if (bpp < 1 || bpp > 4 || image->format.kind != kColorKindPlain || !image->pixels) return 0;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(image->pixels) + int64_t(y) * image->pitch;
        // Stops at the middle: with width 5 columns 0 and 4, then 1 and 3 change places and column
        // 2 stays.
        for (int x = 0; x < image->width / 2; ++x) {
            uint8_t t[4];
            uint8_t* a = row + x * bpp;
            uint8_t* b = row + (image->width - 1 - x) * bpp;
            // Swaps whole pixels, so the channel order inside a pixel is kept. t is large enough
            // because bpp was checked to be at most 4.
            std::memcpy(t, a, bpp);
            std::memcpy(a, b, bpp);
            std::memcpy(b, t, bpp);
        }
    }
    return 0;
}

// Gives the colour as 0xAARRGGBB, with alpha 0 when the format has none. Without pixels, or with a
// pixel size other than 2 to 4 bytes, the result is 0.
uint32_t GetBaseImageFirstPixelColor(const BaseImage* image) {
    if (!image->pixels) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(image->pixels);
    const ColorFormat& f = image->format;
    uint32_t v;
    switch (f.bytesPerPixel) {
    case 2: v = uint32_t(p[0]) | uint32_t(p[1]) << 8; break;
    case 3: v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; break;
    case 4: v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; break;
    default: v = 0;
    }
    // Moves a channel so that its highest bit lands just below bit top. Narrow channels are not
    // stretched: a full 5-bit red of 31 becomes 31 << 19 = 0xF80000, not 0xFF0000. A width above
    // top would make the shift negative and gives 0.
    auto place = [&](uint32_t mask, int shift, int width, int top) -> uint32_t {
        if (width == 0 || width > top) return 0;
        return ((v & mask) >> shift) << (top - width);
    };
    uint32_t c = place(f.blueMask, f.blueShift, f.blueWidth, 8) | place(f.greenMask, f.greenShift, f.greenWidth, 16) |
                 place(f.redMask, f.redShift, f.redWidth, 24);
    if (f.alphaWidth != 0) c |= place(f.alphaMask, f.alphaShift, f.alphaWidth, 32);
    return c;
}

// Returns 0 when bits points into the image, 1 when it is a new tracked buffer and -1 when there
// is no memory. The caller must tell 0 from 1 to free the right buffer. Paletted images stay
// 8-bit, all others become 24-bit.
int ConvertBaseImageToBitmapInfo(const BaseImage* image, tagBITMAPINFO* info, void** bits) {
    std::memset(info, 0, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = 40;
    h.biWidth = image->width;
    // A negative height marks a top-down DIB, the row order of BaseImage, so no rows have to be
    // flipped.
    h.biHeight = -image->height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    const ColorFormat& f = image->format;
    const int64_t width = image->width, height = image->height;
    if (f.colorBitDepth == 8 && f.bytesPerPixel == 1) {
        h.biBitCount = 8;
        std::memcpy(info->bmiColors, f.palette, 256 * 4);
        int64_t stride = RoundUp4(width);
        // Rows that already have the DIB size can be handed out without a copy.
        if (stride == image->pitch) {
            *bits = image->pixels;
            return 0;
        }
        // Only the padding differs, so the pixels move row by row: width 5 with a pitch of 5 goes
        // into rows of 8 bytes.
        auto* out = static_cast<uint8_t*>(TrackedAlloc(size_t(stride * height), kSourceFile, __LINE__));
        if (!out) return -1;
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch,
                        size_t(width));
        *bits = out;
        return 1;
    }
    h.biBitCount = 24;
    int64_t stride = RoundUp4(width * 3);
    // These masks are the blue, green, red byte order of a 24-bit BI_RGB bitmap, so such pixels
    // need at most new row padding.
    bool rgb24 = f.channelCount == 0 && f.colorBitDepth == 24 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
                 f.blueMask == 0xFF;
    if (rgb24 && stride == image->pitch) {
        *bits = image->pixels;
        return 0;
    }
    auto* out = static_cast<uint8_t*>(TrackedAlloc(size_t(stride * height), kSourceFile, __LINE__));
    if (!out) return -1;
    if (rgb24) {
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch,
                        size_t(width * 3));
    } else {
        // Every other layout is converted over the full image rectangle.
        ColorFormat dst;
        SetColorFormatR8G8B8(&dst);
        int rect[4] = {0, 0, image->width, image->height};
        ConvertImageFormatBlit(out, int(stride), &dst, image->pixels, image->pitch, &f, nullptr, 0, nullptr, rect, 0,
                               0, 0, 0, 0, 0, 0, 0);
    }
    *bits = out;
    return 1;
}

// Top-down 16, 24 and 32-bit bitmaps are copied as they are; bottom-up and other depths are drawn
// by GDI into a 24-bit section. Returns 1 on success and -1 on failure.
int ConvertBitmapInfoToBaseImage(const tagBITMAPINFO* info, const void* bits, BaseImage* image) {
    std::memset(image, 0, sizeof *image);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN has no positive counterpart, so the negation below would overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return -1;
    image->width = h.biWidth;
    image->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int64_t width = image->width, height = image->height;
    int bitCount = h.biBitCount;
    if (h.biHeight < 0 && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        ColorFormat& f = image->format;
        if (h.biCompression == BI_BITFIELDS) {
            // The three colour masks follow the first 40 header bytes in the order red, green,
            // blue.
            const uint32_t* masks = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(info) + 40);
            f.bytesPerPixel = uint8_t(bitCount / 8);
            f.colorBitDepth = uint8_t(bitCount);
            f.redMask = masks[0];
            f.greenMask = masks[1];
            f.blueMask = masks[2];
            MaskRun(f.redMask, &f.redShift, &f.redWidth);
            MaskRun(f.greenMask, &f.greenShift, &f.greenWidth);
            MaskRun(f.blueMask, &f.blueShift, &f.blueWidth);
        } else if (h.biCompression == BI_RGB && bitCount == 16) {
            SetColorFormatX1R5G5B5(&f);
            f.noUseMask = 0;
        } else if (h.biCompression == BI_RGB && bitCount == 24) {
            SetColorFormatR8G8B8(&f);
        } else {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        // Bits outside the colour masks are not taken as alpha. The update comes last, so it works
        // on the final masks.
        f.alphaWidth = 0;
        f.alphaMask = 0;
        UpdateColorFormatNoUseMask(&f);
        // Source and copy share this row size, which lets one memcpy move the whole block: 3
        // pixels of 16 bits take 6 bytes, padded to 8.
        int64_t pitch = RoundUp4(width * (bitCount / 8));
        if (pitch * height > kMaxImageBytes) return -1;
        image->pitch = int32_t(pitch);
        image->pixels = TrackedAlloc(size_t(pitch * height), kSourceFile, __LINE__);
        if (!image->pixels) return -1;
        std::memcpy(image->pixels, bits, size_t(pitch * height));
        return 1;
    }

    // The WinApi entries are used only after this call.
    EnsureWindowsApi();
    int64_t stride = RoundUp4(width * 3);
    if (stride * height > kMaxImageBytes) return -1;
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    BITMAPINFO dst = {};
    dst.bmiHeader.biSize = 40;
    dst.bmiHeader.biWidth = image->width;
    // A top-down section makes GDI flip bottom-up sources while it draws.
    dst.bmiHeader.biHeight = -image->height;
    dst.bmiHeader.biPlanes = 1;
    dst.bmiHeader.biBitCount = 24;
    void* sectionBits = nullptr;
    HBITMAP section = WinApi.CreateDIBSection(dc, &dst, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    if (!section || !sectionBits) {
        if (section) WinApi.DeleteObject(section);
        AddLogLine(L"ＤＩＢの作成に失敗しました3\n");
        WinApi.DeleteDC(dc);
        return -1;
    }
    // SetDIBitsToDevice draws into the bitmap selected in the DC. The old object goes back
    // afterwards, because GDI does not delete a bitmap that is still selected.
    HGDIOBJ old = WinApi.SelectObject(dc, section);
    WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, info,
                             DIB_RGB_COLORS);
    WinApi.SelectObject(dc, old);
    WinApi.DeleteDC(dc);
    // The section memory disappears with the bitmap, so the pixels move to a tracked buffer that
    // the image can own. Section rows are padded to 4 bytes too, hence the single copy with the
    // same stride.
    image->pixels = TrackedAlloc(size_t(stride * height), kSourceFile, __LINE__);
    if (!image->pixels) {
        AddLogLine(L"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        WinApi.DeleteObject(section);
        return -1;
    }
    std::memcpy(image->pixels, sectionBits, size_t(stride * height));
    WinApi.DeleteObject(section);
    SetColorFormatR8G8B8(&image->format);
    image->pitch = int32_t(stride);
    return 1;
}

// Returns a new top-down DIB section that the caller must delete, or null. An 8-bit source keeps
// its depth and palette, any other becomes 24-bit; info and bits stay with the caller.
HBITMAP__* CreateDIBGraph(const tagBITMAPINFO* info, const void* bits) {
    EnsureWindowsApi();
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    const BITMAPINFOHEADER& src = info->bmiHeader;
    // Palette entries of the source depth: 8 bits give 256, so 40 + 1024 bytes; above 8 bits the
    // header alone is enough.
    size_t colors = src.biBitCount <= 8 ? (size_t(1) << src.biBitCount) : 0;
    auto* header = static_cast<BITMAPINFO*>(TrackedAllocZeroed(40 + 4 * colors, kSourceFile, __LINE__));
    if (!header) {
        AddLogLine(L"メモリの確保に失敗しました in CreateDIBGraph \n");
        WinApi.DeleteDC(dc);
        return nullptr;
    }
    LONG height = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    header->bmiHeader.biSize = 40;
    header->bmiHeader.biWidth = src.biWidth;
    header->bmiHeader.biHeight = -height;
    header->bmiHeader.biPlanes = 1;
    if (src.biBitCount == 8) {
        header->bmiHeader.biBitCount = 8;
        header->bmiHeader.biCompression = src.biCompression;
        std::memcpy(header->bmiColors, info->bmiColors, 256 * sizeof(RGBQUAD));
    } else {
        header->bmiHeader.biBitCount = 24;
        header->bmiHeader.biCompression = BI_RGB;
    }
    void* sectionBits = nullptr;
    HBITMAP section = WinApi.CreateDIBSection(dc, header, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    // CreateDIBSection has read the header by now, so it is freed ahead of the checks and no exit
    // below has to do it.
    TrackedFree(header);
    if (!section) {
        AddLogLine(L"ＤＩＢの作成に失敗しました3\n");
        WinApi.DeleteDC(dc);
        return nullptr;
    }
    if (!sectionBits) {
        AddLogLine(L"ＤＩＢの作成に失敗しました2\n");
        WinApi.DeleteObject(section);
        WinApi.DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = WinApi.SelectObject(dc, section);
    WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(src.biWidth), DWORD(height), 0, 0, 0, UINT(height), bits, info,
                             DIB_RGB_COLORS);
    // Detaches the section before the DC goes, so the caller gets a bitmap that is not selected
    // anywhere.
    WinApi.SelectObject(dc, old);
    WinApi.DeleteDC(dc);
    return section;
}

HBITMAP__* CreateDIBFromImageFileCore(const wchar_t* fileName) {
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    BaseImage unused;
    // makeBitmap is 1, so the result arrives in info and bits, and unused is never filled.
    if (DecodeImageToBaseImage(fileName, nullptr, 0, 0, 1, &unused, &info, &bits) < 0) return nullptr;
    HBITMAP section = CreateDIBGraph(info, bits);
    // The section holds its own copy of the pixels, so both buffers are released whether or not it
    // could be made.
    TrackedFree(info);
    TrackedFree(bits);
    return section;
}

HBITMAP__* CreateDIBFromImageFile(const wchar_t* fileName) { return CreateDIBFromImageFileCore(fileName); }

int WriteBaseImageJpegFile(const wchar_t* fileName, BaseImage* image, int quality) {
    return WriteJpegFile(fileName, image, quality);
}

int WriteBaseImagePngFile(const wchar_t* fileName, BaseImage* image, int compressionLevel) {
    return WritePngFile(fileName, image, compressionLevel);
}

} // namespace DuZiz
