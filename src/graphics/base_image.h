// Images in memory and their pixel formats, shared by every media part of
// the library: `ColorFormat` describes a pixel layout (channel masks,
// widths and shifts, channel formats, block-compressed kinds, a 256-entry
// palette) and `BaseImage` is an image with such a format, its size, row
// pitch, pixel buffer, mip levels and cube faces.
//
// The image loaders fill base images; the graph code turns them into
// textures or software images; the conversion blit, the pixel operations,
// the filters, the fonts, the back ends and the software renderer build on
// the two records as laid out here. The `ColorFormat` head is stored byte
// for byte in the library's own image dump, so its order and widths are
// binding.
//
// Ownership: a base image owns its pixel buffer. Copying the record moves
// the buffer to the copy; exactly one copy is released. FreeBaseImageCore
// frees the buffer and clears the whole record.
//
// Also here: the module start and end (the lookup tables read by the pixel
// operations, the software filters and the movie decoder), and the packing
// and unpacking of colour values for a format and for the current screen.
// Nothing here logs. Main thread only; the tables are written once at
// start-up and read without locks afterwards.
#pragma once
#include <cstdint>

namespace DuZiz {

enum ColorFormatKind : uint8_t {
    kColorKindPlain = 0,
    kColorKindDxt1 = 1,     // 4x4 blocks of 8 bytes
    kColorKindDxt2 = 2,     // kinds 2 to 7: 4x4 blocks of 16 bytes
    kColorKindDxt3 = 3,
    kColorKindDxt4 = 4,
    kColorKindDxt5 = 5,
    kColorKindBc7 = 6,
    kColorKindBc7Srgb = 7,
};

struct ColorFormat {
    uint8_t kind;              // ColorFormatKind; 8 to 11 are further block kinds
    uint8_t channelCount;      // channel format: equal channels (1, 2 or 4); 0 for a mask format
    uint8_t channelBits;       // channel format: bits of one channel (8, 16 or 32)
    uint8_t floatFlag;         // channel format: half or single floats
    uint8_t bytesPerPixel;
    uint8_t colorBitDepth;     // mask and palette formats; 4 for DXT1, 8 for other blocks
    uint8_t noUseShift;
    uint8_t noUseWidth;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t noUseMask;        // bits of a pixel value that belong to no channel
    int32_t highestPaletteIndex;
    uint8_t palette[256][4];   // each entry blue, green, red, alpha
};
static_assert(sizeof(ColorFormat) == 40 + 1024, "the ColorFormat head is stored byte for byte");

struct BaseImage {
    ColorFormat format;
    int32_t width, height;
    int32_t pitch;             // bytes between rows of level 0; 0 for block kinds
    void* pixels;              // TrackedAlloc; null when only the header was read
    int32_t mipLevelCount;     // 0 or 1: the single top level
    int32_t cubeFaceCount;     // 0, or 6 for a cube map
};

// Four 32-bit floats red, green, blue, alpha.
struct FloatColor {
    float red, green, blue, alpha;
};

// Module tables, filled by InitializeBaseImageModule.
extern const uint8_t* const ByteClampTable;              // indexed -512 .. 767
extern int32_t YuvToRgbTables[5][256];                   // 1/16384 units: V->R, U->G, V->G, U->B, Y
extern uint8_t AlphaMultiplyTable[256][256];             // [a][i] = i * a / 255
extern uint8_t AlphaDivideTable[256][256];               // [a][i] = min(a * 255 / i, 255), 0 for i = 0

// 0, or -1 when already started or when the imaging factory fails.
int InitializeBaseImageModule();
// 0, or -1 when not started or when releasing the imaging factory fails.
int TerminateBaseImageModule();
int IsBaseImageModuleStarted();

// Allocation: format, width, height and pitch (width x bytes per pixel
// rounded up to 4) are written first; 0, or -1 with a null pixel pointer
// when the buffer cannot be had. Mip and cube counts become 0.
int AllocBaseImageARGB8(int width, int height, BaseImage* image);
int AllocBaseImageXRGB8(int width, int height, BaseImage* image);
int AllocBaseImageRGB24(int width, int height, BaseImage* image);
int AllocBaseImagePalette8(int width, int height, BaseImage* image);
int AllocBaseImageWithFormat(int width, int height, const ColorFormat* format, BaseImage* image);
int AllocBaseImageFloatRGBA4x4(BaseImage* image);
// Bytes of the pixel buffer with all mip levels and faces; -1 for a kind
// above 7 (or a size an int cannot hold).
int ComputeBaseImageByteSize(const BaseImage* image);
int FreeBaseImageCore(BaseImage* image);
int FreeBaseImage(BaseImage* image);

// The standard formats. Each writes only the head fields of its layout and
// leaves the palette and the other fields as they were; all return 0.
int SetColorFormatP8(ColorFormat* format);
int SetColorFormatP8Gray(ColorFormat* format);
int SetColorFormatP8RGB332(ColorFormat* format, int alpha);
int SetColorFormatFloatRGBA32(ColorFormat* format);     // clears the whole record first
int SetColorFormatX8R8G8B8(ColorFormat* format);
int SetColorFormatA8R8G8B8(ColorFormat* format);
int SetColorFormatA8B8G8R8(ColorFormat* format);
int SetColorFormatB8G8R8(ColorFormat* format);          // red in the lowest byte
int SetColorFormatX1R5G5B5(ColorFormat* format);
int SetColorFormatR5G6B5(ColorFormat* format);
int SetColorFormatR8G8B8(ColorFormat* format);          // red in the highest byte
// Clears the whole record, then builds a channel format (both channelCount
// and channelBits non-zero) or a mask format of bitDepth bits.
int SetColorFormatFromMasks(ColorFormat* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                            int floatFlag);
int UpdateColorFormatNoUseMask(ColorFormat* format);

// The colour value of the current screen that every drawing function takes.
uint32_t PackScreenColor(int red, int green, int blue);
int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue);
// A pixel value in `format` from 0-255 channels; for a palette format the
// index of the nearest entry (a linear scan: not for per-pixel use).
uint32_t PackColorForFormat(const ColorFormat* format, int red, int green, int blue, int alpha);
// Outputs may be null. Alpha is left alone for 8-bit colour formats
// without alpha.
int UnpackColorForFormat(const ColorFormat* format, uint32_t value, int* red, int* green, int* blue,
                         int* alpha);

} // namespace DuZiz
