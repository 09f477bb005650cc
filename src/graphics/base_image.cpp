// Base images, colour formats, colour packing and the module tables.
#include "graphics/base_image.h"
#include <cstring>
#include "core/tracked_memory.h"
#include "graphics/base_image_neighbours.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"

namespace DuZiz {

namespace {
// Describes how pixels are laid out, allocates and frees pixel blocks in those layouts, and
// converts colours to and from them. The format setters fill a ColorFormat with masks, shifts and
// widths, a palette or a channel layout; the allocators set the format first and then size the
// block from its bytes per pixel. Packing and unpacking read the same fields, either from a given
// format or, for the screen, from the GPU layout or the software renderer's descriptor. The clamp,
// YUV and alpha tables are shared state that holds zeros until InitializeBaseImageModule fills
// them.
constexpr const char* kSourceFile = "VeDadeVuzer";

// Holds the clamped bytes for inputs -512 to 767; ByteClampTable points 512 entries in, so a
// signed value can index it directly.
uint8_t g_byteClamp[1280];
int g_moduleStarted = 0;

// Lowest set bit and the run of set bits from there (a run reaching bit 31
// ends there); both 0 for a zero mask.
void MaskShiftWidth(uint32_t mask, uint8_t* shift, uint8_t* width) {
    // A zero mask must leave here, since the search below would find no set bit and shift past bit
    // 31.
    if (mask == 0) {
        *shift = 0;
        *width = 0;
        return;
    }
    int s = 0;
    while (!(mask >> s & 1)) ++s;
    // The bound is tested before the shift because shifting a 32-bit value by 32 is undefined.
    // Mask 0x7E0 gives shift 5 and width 6; a mask with a gap, such as 0xF0F, reports just its
    // lowest run, shift 0 and width 4.
    int w = 0;
    while (s + w < 32 && (mask >> (s + w) & 1)) ++w;
    *shift = uint8_t(s);
    *width = uint8_t(w);
}

// Depth 32 is a case of its own because a 32-bit shift by 32 is undefined; depth 16 gives 0xFFFF.
uint32_t DepthMask(int depth) { return depth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << depth) - 1; }

// Writes the fields every mask-layout setter names.
void SetMaskLayout(ColorFormat* f, int bytes, int depth, const uint8_t widths[4], const uint8_t shifts[4],
                   const uint32_t masks[4], uint32_t noUse, int32_t highestPalette) {
    // The arrays are in the order red, green, blue, alpha. The palette, channelBits, floatFlag and
    // the unused-bit shift and width are not written here, so a setter that needs them writes them
    // itself.
    f->kind = kColorKindPlain;
    f->channelCount = 0;
    f->bytesPerPixel = uint8_t(bytes);
    f->colorBitDepth = uint8_t(depth);
    f->redWidth = widths[0];
    f->greenWidth = widths[1];
    f->blueWidth = widths[2];
    f->alphaWidth = widths[3];
    f->redShift = shifts[0];
    f->greenShift = shifts[1];
    f->blueShift = shifts[2];
    f->alphaShift = shifts[3];
    f->redMask = masks[0];
    f->greenMask = masks[1];
    f->blueMask = masks[2];
    f->alphaMask = masks[3];
    f->noUseMask = noUse;
    f->highestPaletteIndex = highestPalette;
}

// Records where the unused bits lie, which SetMaskLayout does not do; it takes their mask alone.
void SetNoUseRun(ColorFormat* f, int shift, int width) {
    f->noUseShift = uint8_t(shift);
    f->noUseWidth = uint8_t(width);
}

// The software screen's format: the software renderer's 16-bit 565
// descriptor for a 16-bit screen, its 32-bit one otherwise.
const ColorFormat& SoftwareScreenFormat() {
    return *MemImg_GetColorFormat(g_GraphicsSystemState.screen.colorBitDepth == 16 ? 0 : 1, 0, 0);
}

// Maps the full range of a channel onto 0 to 255, rounding down: 16 in 5 bits gives 16 * 255 / 31
// = 131. Width 0 returns early because its divisor would be 0, and the product is 64-bit so that
// wide channels do not overflow.
uint32_t ScaleTo255(uint32_t value, int width) {
    if (width <= 0) return 0;
    return uint32_t(uint64_t(value) * 255 / ((uint64_t(1) << width) - 1));
}

// An 8-bit component placed into a channel of `width` bits at `shift`.
uint32_t PlaceComponent(int value, int width, int shift) {
    // Values wrap rather than clamp: 256 becomes 0.
    uint32_t v = uint32_t(value) & 255;
    // Narrow channels keep the top bits: 200 in 5 bits is 200 >> 3 = 25, which at shift 11 gives
    // 0xC800. A channel of width 0 yields 0, so absent channels add nothing to a packed colour.
    v = width <= 8 ? v >> (8 - width) : v << (width - 8);
    return v << shift;
}

// Expects image->format to be set already. The old pixels pointer is overwritten without being
// freed, so an image that still owns pixels must be freed first. On failure the result is -1 and
// pixels stays null, while format and dimensions remain filled in.
int AllocWithCurrentFormat(int width, int height, BaseImage* image) {
    image->width = width;
    image->height = height;
    image->pixels = nullptr;
    image->mipLevelCount = 0;
    image->cubeFaceCount = 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, so the pitch is 16.
    // The sum is 64-bit so that a large width shows up in the range check instead of wrapping.
    int64_t pitch = (int64_t(width) * image->format.bytesPerPixel + 3) & ~int64_t(3);
    image->pitch = pitch <= 0x7FFFFFFF ? int32_t(pitch) : 0;
    // Sizes come from image files: a size that cannot be held is refused
    // like an allocation failure.
    int64_t bytes = pitch * height;
    if (width < 0 || height < 0 || pitch > 0x7FFFFFFF || bytes > 0x7FFFFFFF) return -1;
    image->pixels = TrackedAlloc(size_t(bytes), kSourceFile, __LINE__);
    return image->pixels ? 0 : -1;
}
} // namespace

// Valid indices run from -512 to 767: entry -3 is 0 and entry 300 is 255.
const uint8_t* const ByteClampTable = g_byteClamp + 512;
int32_t YuvToRgbTables[5][256];
uint8_t AlphaMultiplyTable[256][256];
uint8_t AlphaDivideTable[256][256];

// Returns -1 when already started or when the factory cannot be created. The factory comes first,
// so its failure leaves the module unstarted and the tables unfilled, and the call can be
// repeated.
int InitializeBaseImageModule() {
    if (g_moduleStarted) return -1;
    if (BaseImageNeighbours.CreateWicFactory() != 0) return -1;
    for (int i = -512; i < 768; ++i) g_byteClamp[i + 512] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    // The first four tables are centred on 128 and the last on 16, so entries below the centre
    // have the opposite sign to those above; entry 0 of table 0 is 26148 * -128 = -3346944.
    for (int i = 0; i < 256; ++i) {
        YuvToRgbTables[0][i] = 26148 * (i - 128);
        YuvToRgbTables[1][i] = -6406 * (i - 128);
        YuvToRgbTables[2][i] = -13320 * (i - 128);
        YuvToRgbTables[3][i] = 33062 * (i - 128);
        YuvToRgbTables[4][i] = 19070 * (i - 16);
    }
    // Both tables round down, so a round trip can lose a step: AlphaMultiplyTable[128][200] is
    // 100, and AlphaDivideTable[100][128] is 199. In the divide table the first index is the
    // dividend and the second the divisor.
    for (int a = 0; a < 256; ++a) {
        for (int i = 0; i < 256; ++i) {
            AlphaMultiplyTable[a][i] = uint8_t(i * a / 255);
            // Divisor 0 gives 0 instead of dividing by zero; quotients above 255, where the
            // dividend exceeds the divisor, are capped on the next line.
            int d = i == 0 ? 0 : a * 255 / i;
            AlphaDivideTable[a][i] = uint8_t(d > 255 ? 255 : d);
        }
    }
    g_moduleStarted = 1;
    return 0;
}

// If releasing the factory fails, the module still counts as started, so termination can be tried
// again. The tables keep their contents.
int TerminateBaseImageModule() {
    if (!g_moduleStarted) return -1;
    if (BaseImageNeighbours.ReleaseWicFactory() != 0) return -1;
    g_moduleStarted = 0;
    return 0;
}

int IsBaseImageModuleStarted() { return g_moduleStarted; }

// As in the other allocators, the format must be set before the call below, which reads
// bytesPerPixel from it.
int AllocBaseImageARGB8(int width, int height, BaseImage* image) {
    SetColorFormatA8R8G8B8(&image->format);
    return AllocWithCurrentFormat(width, height, image);
}

int AllocBaseImageXRGB8(int width, int height, BaseImage* image) {
    SetColorFormatX8R8G8B8(&image->format);
    return AllocWithCurrentFormat(width, height, image);
}

int AllocBaseImageRGB24(int width, int height, BaseImage* image) {
    SetColorFormatR8G8B8(&image->format);
    return AllocWithCurrentFormat(width, height, image);
}

// The palette is the 3-3-2 cube with its fourth byte 0, as no alpha is requested.
int AllocBaseImagePalette8(int width, int height, BaseImage* image) {
    SetColorFormatP8RGB332(&image->format, 0);
    return AllocWithCurrentFormat(width, height, image);
}

int AllocBaseImageWithFormat(int width, int height, const ColorFormat* format, BaseImage* image) {
    // The caller may pass the image's own format; the copy is then skipped because memcpy must not
    // be given overlapping blocks. Otherwise the whole structure is copied, palette included.
    if (&image->format != format) std::memcpy(&image->format, format, sizeof(ColorFormat));
    return AllocWithCurrentFormat(width, height, image);
}

// Sixteen pixels of 16 bytes: the pitch is 64 and the block 256 bytes.
int AllocBaseImageFloatRGBA4x4(BaseImage* image) {
    SetColorFormatFloatRGBA32(&image->format);
    return AllocWithCurrentFormat(4, 4, image);
}

// Returns -1 for a kind beyond the last known one or a total above 0x7FFFFFFF. A 10 by 6 image
// with 16-byte blocks and two levels takes 3 * 2 * 16 = 96 plus 2 * 1 * 16 = 32, so 128 bytes.
int ComputeBaseImageByteSize(const BaseImage* image) {
    int kind = image->format.kind;
    if (kind > kColorKindBc7Srgb) return -1;
    // Level after level as the loaders store them and the texture uploads
    // read them: each level half the width and height of the one before (at
    // least 1), a block level in whole blocks, edge blocks included, a lower
    // plain level in packed rows.
    int64_t w = image->width, h = image->height;
    // Zero marks the plain kind, and the loop below uses it to choose between row and block sizes.
    const int64_t blockBytes = kind == kColorKindPlain ? 0 : kind == kColorKindDxt1 ? 8 : 16;
    int64_t total = 0;
    // Mip counts 0 and 1 both mean a single level.
    int levels = image->mipLevelCount >= 2 ? image->mipLevelCount : 1;
    for (int i = 0; i < levels; ++i) {
        int64_t level;
        if (blockBytes == 0)
            level = i == 0 ? int64_t(image->pitch) * h : int64_t(image->format.bytesPerPixel) * w * h;
        else
            level = (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
        // A block level counts as at least one block, even when a dimension is 0.
        total += level < blockBytes ? blockBytes : level;
        if (total > 0x7FFFFFFF) return -1;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Any nonzero face count means six faces, whatever the number. The total is at most 0x7FFFFFFF
    // here, so the product fits in 64 bits and is range-checked below.
    if (image->cubeFaceCount != 0) total *= 6;
    return total > 0x7FFFFFFF || total < 0 ? -1 : int(total);
}

// Clears the whole structure, format included, so a second call finds a null pointer and frees
// nothing. Copy the format out beforehand if it is still needed.
int FreeBaseImageCore(BaseImage* image) {
    if (image->pixels) TrackedFree(image->pixels);
    std::memset(image, 0, sizeof *image);
    return 0;
}

int FreeBaseImage(BaseImage* image) { return FreeBaseImageCore(image); }

// Pixels are one-byte indices, so the masks describe a palette entry read as a 32-bit value with
// blue in the lowest byte. The palette itself is left as it was.
int SetColorFormatP8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {16, 8, 0, 0};
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    SetMaskLayout(f, 1, 8, widths, shifts, masks, 0xFF000000, 255);
    return 0;
}

int SetColorFormatP8Gray(ColorFormat* f) {
    SetColorFormatP8(f);
    for (int i = 0; i < 256; ++i) {
        f->palette[i][0] = f->palette[i][1] = f->palette[i][2] = uint8_t(i);
        f->palette[i][3] = 0;
    }
    return 0;
}

// Any nonzero alpha adds an 8-bit alpha channel and makes every entry opaque; otherwise the top
// byte counts as unused.
int SetColorFormatP8RGB332(ColorFormat* f, int alpha) {
    const uint8_t widths[4] = {8, 8, 8, uint8_t(alpha ? 8 : 0)};
    const uint8_t shifts[4] = {16, 8, 0, uint8_t(alpha ? 24 : 0)};
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0u};
    SetMaskLayout(f, 1, 8, widths, shifts, masks, alpha ? 0u : 0xFF000000u, 255);
    // The 3-3-2 cube: red in bits 0-2, green in bits 3-5, blue in bits 6-7.
    for (int i = 0; i < 256; ++i) {
        // Index 213 is 11 010 101 in binary: red 5 * 255 / 7 = 182, green 2 * 255 / 7 = 72 and
        // blue 3 * 85 = 255. Entries are stored as blue, green, red, alpha.
        f->palette[i][2] = uint8_t((i & 7) * 255 / 7);
        f->palette[i][1] = uint8_t(((i >> 3) & 7) * 255 / 7);
        f->palette[i][0] = uint8_t((i >> 6) * 85);
        f->palette[i][3] = alpha ? 255 : 0;
    }
    return 0;
}

// Described by channels, not masks: the clearing leaves all masks and widths 0, and 4 channels of
// 32 bits make 16 bytes.
int SetColorFormatFloatRGBA32(ColorFormat* f) {
    std::memset(f, 0, sizeof *f);
    f->channelCount = 4;
    f->channelBits = 32;
    f->floatFlag = 1;
    f->bytesPerPixel = 16;
    return 0;
}

// The top byte is declared unused, and the packing functions set unused bits to 1, so packed
// colours carry 0xFF there.
int SetColorFormatX8R8G8B8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {16, 8, 0, 0};
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    SetMaskLayout(f, 4, 32, widths, shifts, masks, 0xFF000000, 0);
    SetNoUseRun(f, 24, 8);
    return 0;
}

int SetColorFormatA8R8G8B8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 8}, shifts[4] = {16, 8, 0, 24};
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    SetMaskLayout(f, 4, 32, widths, shifts, masks, 0, 0);
    SetNoUseRun(f, 0, 0);
    return 0;
}

// Red is in the lowest byte and blue in the third, the reverse of SetColorFormatA8R8G8B8.
int SetColorFormatA8B8G8R8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 8}, shifts[4] = {0, 8, 16, 24};
    const uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    SetMaskLayout(f, 4, 32, widths, shifts, masks, 0, 0);
    SetNoUseRun(f, 0, 0);
    return 0;
}

int SetColorFormatB8G8R8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {0, 8, 16, 0};
    const uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0};
    SetMaskLayout(f, 3, 24, widths, shifts, masks, 0, 0);
    SetNoUseRun(f, 0, 0);
    return 0;
}

// Bit 15 is unused and packs as 1: pure red becomes 0x7C00 + 0x8000 = 0xFC00.
int SetColorFormatX1R5G5B5(ColorFormat* f) {
    const uint8_t widths[4] = {5, 5, 5, 0}, shifts[4] = {10, 5, 0, 0};
    const uint32_t masks[4] = {0x7C00, 0x3E0, 0x1F, 0};
    SetMaskLayout(f, 2, 16, widths, shifts, masks, 0x8000, 0);
    return 0;
}

int SetColorFormatR5G6B5(ColorFormat* f) {
    const uint8_t widths[4] = {5, 6, 5, 0}, shifts[4] = {11, 5, 0, 0};
    const uint32_t masks[4] = {0xF800, 0x7E0, 0x1F, 0};
    SetMaskLayout(f, 2, 16, widths, shifts, masks, 0, 0);
    return 0;
}

int SetColorFormatR8G8B8(ColorFormat* f) {
    const uint8_t widths[4] = {8, 8, 8, 0}, shifts[4] = {16, 8, 0, 0};
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    SetMaskLayout(f, 3, 24, widths, shifts, masks, 0, 0);
    return 0;
}

int SetColorFormatFromMasks(ColorFormat* f, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                            int floatFlag) {
    std::memset(f, 0, sizeof *f);
    f->kind = kColorKindPlain;
    // A channel layout takes precedence: the masks and bitDepth are then ignored and stay 0 in the
    // format. Four channels of 16 bits give 8 bytes per pixel.
    if (channelCount != 0 && channelBits != 0) {
        f->channelCount = uint8_t(channelCount);
        f->channelBits = uint8_t(channelBits);
        f->floatFlag = uint8_t(floatFlag);
        f->bytesPerPixel = uint8_t(channelCount * channelBits / 8);
        return 0;
    }
    f->bytesPerPixel = uint8_t(bitDepth / 8);
    f->colorBitDepth = uint8_t(bitDepth);
    f->redMask = redMask;
    f->greenMask = greenMask;
    f->blueMask = blueMask;
    f->alphaMask = alphaMask;
    // Whatever the channels leave over within the depth is unused: 16 bits with masks 0x7C00,
    // 0x3E0 and 0x1F leave 0x8000, recorded below as shift 15 and width 1.
    f->noUseMask = DepthMask(bitDepth) & ~(redMask | greenMask | blueMask | alphaMask);
    MaskShiftWidth(redMask, &f->redShift, &f->redWidth);
    MaskShiftWidth(greenMask, &f->greenShift, &f->greenWidth);
    MaskShiftWidth(blueMask, &f->blueShift, &f->blueWidth);
    MaskShiftWidth(alphaMask, &f->alphaShift, &f->alphaWidth);
    MaskShiftWidth(f->noUseMask, &f->noUseShift, &f->noUseWidth);
    return 0;
}

// Call after changing masks, widths or depth by hand. Widths that add up to the depth leave
// nothing unused; 24 bits of colour in a depth of 32 leave 0xFF000000. The unused shift and width
// are not refreshed.
int UpdateColorFormatNoUseMask(ColorFormat* f) {
    int widths = f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth;
    if (widths == f->colorBitDepth)
        f->noUseMask = 0;
    else
        f->noUseMask = DepthMask(f->colorBitDepth) & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
    return 0;
}

// On the GPU path the components are not masked, so each must lie in 0 to 255 or it spills into
// its neighbour. The software path can add the parts because the channels occupy separate bits.
uint32_t PackScreenColor(int red, int green, int blue) {
    if (IsGpuPath())
        return 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    const ColorFormat& f = SoftwareScreenFormat();
    return PlaceComponent(red, f.redWidth, f.redShift) + PlaceComponent(green, f.greenWidth, f.greenShift) +
           PlaceComponent(blue, f.blueWidth, f.blueShift) + f.noUseMask;
}

// All three pointers are written unconditionally and must not be null. On a 16-bit software screen
// the round trip is lossy: red 200 is stored as 25 and returns as 25 * 255 / 31 = 205.
int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue) {
    if (IsGpuPath()) {
        *red = int(color >> 16 & 255);
        *green = int(color >> 8 & 255);
        *blue = int(color & 255);
        return 0;
    }
    const ColorFormat& f = SoftwareScreenFormat();
    *red = int(ScaleTo255((color & f.redMask) >> f.redShift, f.redWidth));
    *green = int(ScaleTo255((color & f.greenMask) >> f.greenShift, f.greenWidth));
    *blue = int(ScaleTo255((color & f.blueMask) >> f.blueShift, f.blueWidth));
    return 0;
}

uint32_t PackColorForFormat(const ColorFormat* f, int red, int green, int blue, int alpha) {
    uint32_t r = uint32_t(red), g = uint32_t(green), b = uint32_t(blue), a = uint32_t(alpha);
    // Tested before the one-byte case, so that a single 8-bit channel is not mistaken for a
    // palette index. Red goes in the lowest byte, and components must already lie in 0 to 255.
    if (f->channelCount != 0 && f->channelBits == 8) {
        switch (f->channelCount) {
        case 1: return r;
        case 2: return (g << 8) | r;
        case 3: return (b << 16) | (g << 8) | r;
        default: return (a << 24) | (b << 16) | (g << 8) | r;
        }
    }
    // Finds the palette entry with the smallest squared distance in red, green and blue; alpha
    // plays no part. The strict comparison keeps the lowest index among equal entries.
    if (f->bytesPerPixel == 1) {
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (int i = 0; i < 256; ++i) {
            int db = f->palette[i][0] - blue, dg = f->palette[i][1] - green, dr = f->palette[i][2] - red;
            int distance = db * db + dg * dg + dr * dr;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return uint32_t(best);
    }
    uint32_t v = PlaceComponent(red, f->redWidth, f->redShift) + PlaceComponent(green, f->greenWidth, f->greenShift) +
                 PlaceComponent(blue, f->blueWidth, f->blueShift) + f->noUseMask;
    if (f->alphaWidth != 0) v += PlaceComponent(alpha, f->alphaWidth, f->alphaShift);
    return v;
}

// Null pointers skip a component. A palette format is not looked up: the value is split by the
// masks as a colour, not used as an index. Formats described by channels have zero widths and
// yield 0 for each component.
int UnpackColorForFormat(const ColorFormat* f, uint32_t value, int* red, int* green, int* blue, int* alpha) {
    if (f->redWidth == 8 && f->greenWidth == 8 && f->blueWidth == 8) {
        if (red) *red = int((value & f->redMask) >> f->redShift);
        if (green) *green = int((value & f->greenMask) >> f->greenShift);
        if (blue) *blue = int((value & f->blueMask) >> f->blueShift);
        // Without an alpha channel this branch leaves *alpha untouched, so the caller should
        // preset it; the general path below writes 0 instead.
        if (alpha && f->alphaWidth != 0) {
            uint32_t a = (value & f->alphaMask) >> f->alphaShift;
            *alpha = int(f->alphaWidth == 8 ? a : ScaleTo255(a, f->alphaWidth));
        }
        return 0;
    }
    // With 5-6-5 masks, 0xFC00 gives red 31 * 255 / 31 = 255, green 32 * 255 / 63 = 129 and blue
    // 0.
    if (red) *red = int(ScaleTo255((value & f->redMask) >> f->redShift, f->redWidth));
    if (green) *green = int(ScaleTo255((value & f->greenMask) >> f->greenShift, f->greenWidth));
    if (blue) *blue = int(ScaleTo255((value & f->blueMask) >> f->blueShift, f->blueWidth));
    if (alpha) *alpha = int(ScaleTo255((value & f->alphaMask) >> f->alphaShift, f->alphaWidth));
    return 0;
}

} // namespace DuZiz
