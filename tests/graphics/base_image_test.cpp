// Colour formats, base-image allocation and sizes, colour packing for a
// format and for the screen, and the module start with its tables.
#include <gtest/gtest.h>
#include <cstring>
#include "core/tracked_memory.h"
#include "format_fixtures.h"
#include "graphics/base_image.h"
#include "graphics/base_image_neighbours.h"
#include "graphics/graphics_system_state.h"

using namespace DuZiz;
using namespace gfx_test;

namespace {

struct SetterCase {
    const char* name;
    int (*set)(ColorFormat*);
    int bytes, depth;
    // These arrays run red, green, blue, alpha, the order in which the test gathers the format's
    // fields to compare them.
    uint8_t widths[4], shifts[4];
    uint32_t masks[4];
    uint32_t noUse;
    // Signed, so that -1 can stand apart from a real shift or width. It means the setter must
    // leave the field alone.
    int noUseShift, noUseWidth;   // -1: left as it was
    int highestPalette;
};

// Where a no-use mask is listed, it holds the bits the colours leave over: in X1R5G5B5 the
// channels cover 0x7FFF of 16 bits, leaving 0x8000.
const SetterCase kSetters[] = {
    {"P8", SetColorFormatP8, 1, 8, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, -1, -1, 255},
    {"X8R8G8B8", SetColorFormatX8R8G8B8, 4, 32, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000,
     24, 8, 0},
    {"A8R8G8B8", SetColorFormatA8R8G8B8, 4, 32, {8, 8, 8, 8}, {16, 8, 0, 24},
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 0, 0, 0},
    {"A8B8G8R8", SetColorFormatA8B8G8R8, 4, 32, {8, 8, 8, 8}, {0, 8, 16, 24},
     {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 0, 0, 0},
    {"B8G8R8", SetColorFormatB8G8R8, 3, 24, {8, 8, 8, 0}, {0, 8, 16, 0}, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 0, 0, 0},
    {"X1R5G5B5", SetColorFormatX1R5G5B5, 2, 16, {5, 5, 5, 0}, {10, 5, 0, 0}, {0x7C00, 0x3E0, 0x1F, 0}, 0x8000, -1,
     -1, 0},
    {"R5G6B5", SetColorFormatR5G6B5, 2, 16, {5, 6, 5, 0}, {11, 5, 0, 0}, {0xF800, 0x7E0, 0x1F, 0}, 0, -1, -1, 0},
    {"R8G8B8", SetColorFormatR8G8B8, 3, 24, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0, -1, -1, 0},
};

TEST(ColorFormat, FixedSettersWriteTheirFieldsOnly) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        ColorFormat f;
        // The pattern marks untouched memory. A field that still reads 0xAB after the setter was
        // not written, which is how the -1 rows and the palette are checked.
        std::memset(&f, 0xAB, sizeof f);
        EXPECT_EQ(c.set(&f), 0);
        EXPECT_EQ(f.kind, 0);
        EXPECT_EQ(f.channelCount, 0);
        EXPECT_EQ(f.bytesPerPixel, c.bytes);
        EXPECT_EQ(f.colorBitDepth, c.depth);
        const uint8_t widths[4] = {f.redWidth, f.greenWidth, f.blueWidth, f.alphaWidth};
        const uint8_t shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
        const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(widths[i], c.widths[i]) << i;
            EXPECT_EQ(shifts[i], c.shifts[i]) << i;
            EXPECT_EQ(masks[i], c.masks[i]) << i;
        }
        EXPECT_EQ(f.noUseMask, c.noUse);
        // For -1 the field must still hold the fill pattern; otherwise the row's own number is
        // expected, 0 included.
        EXPECT_EQ(f.noUseShift, c.noUseShift < 0 ? 0xAB : c.noUseShift);
        EXPECT_EQ(f.noUseWidth, c.noUseWidth < 0 ? 0xAB : c.noUseWidth);
        EXPECT_EQ(f.highestPaletteIndex, c.highestPalette);
        // Fields no row names stay as they were, the palette included.
        EXPECT_EQ(f.channelBits, 0xAB);
        EXPECT_EQ(f.floatFlag, 0xAB);
        EXPECT_EQ(f.palette[17][2], 0xAB);
    }
}

TEST(ColorFormat, PaletteSetters) {
    ColorFormat f;
    std::memset(&f, 0xAB, sizeof f);
    SetColorFormatP8Gray(&f);
    EXPECT_EQ(f.highestPaletteIndex, 255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(f.palette[i][0], i);
        EXPECT_EQ(f.palette[i][2], i);
        EXPECT_EQ(f.palette[i][3], 0);
    }

    // The 3-3-2 cube: red in bits 0-2, green in bits 3-5, blue in bits 6-7
    // (four blue steps of 85), so index 255 is white.
    const uint8_t steps[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    // Both passes use the same record, so the second call must clear the no-use mask the first one
    // set, as well as set the alpha fields.
    for (int alpha = 0; alpha < 2; ++alpha) {
        SCOPED_TRACE(alpha);
        SetColorFormatP8RGB332(&f, alpha);
        for (int i = 0; i < 256; ++i) {
            // Palette entries lie blue, green, red, alpha. Index 10 is binary 00 001 010, so its
            // red is step 2 or 72, its green step 1 or 36, and its blue 0.
            EXPECT_EQ(f.palette[i][2], steps[i & 7]) << i;
            EXPECT_EQ(f.palette[i][1], steps[(i >> 3) & 7]) << i;
            EXPECT_EQ(f.palette[i][0], (i >> 6) * 85) << i;
            EXPECT_EQ(f.palette[i][3], alpha ? 255 : 0) << i;
        }
        EXPECT_EQ(f.alphaWidth, alpha ? 8 : 0);
        EXPECT_EQ(f.alphaMask, alpha ? 0xFF000000u : 0u);
        EXPECT_EQ(f.noUseMask, alpha ? 0u : 0xFF000000u);
        EXPECT_EQ(PackColorForFormat(&f, 255, 255, 255, 0), 255u);
        // Full blue is blue step 3 with red and green at step 0, so the index is 3 << 6 = 0xC0.
        EXPECT_EQ(PackColorForFormat(&f, 0, 0, 255, 0), 0xC0u);
    }

    SetColorFormatFloatRGBA32(&f);
    EXPECT_EQ(f.channelCount, 4);
    EXPECT_EQ(f.channelBits, 32);
    EXPECT_EQ(f.floatFlag, 1);
    // Four channels of 32 bits make 16 bytes. The bit depth stays 0, as it does for the other
    // channel-based format made from masks below.
    EXPECT_EQ(f.bytesPerPixel, 16);
    EXPECT_EQ(f.colorBitDepth, 0);
    EXPECT_EQ(f.noUseShift, 0);
    // The RGB332 call had left 36 here, so a 0 shows that this setter clears the palette, unlike
    // the fixed ones checked above.
    EXPECT_EQ(f.palette[17][2], 0);
}

TEST(ColorFormat, FromMasks) {
    ColorFormat f;
    std::memset(&f, 0xAB, sizeof f);
    // After the bit depth come the red, green, blue and alpha masks, then the channel count,
    // channel bits and float flag. Shifts and widths are worked out from the masks: 0x7C00 starts
    // at bit 10 and runs 5 bits.
    SetColorFormatFromMasks(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    EXPECT_EQ(f.redWidth, 5);
    EXPECT_EQ(f.greenWidth, 5);
    EXPECT_EQ(f.blueWidth, 5);
    EXPECT_EQ(f.alphaWidth, 0);
    EXPECT_EQ(f.redShift, 10);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.alphaShift, 0);
    EXPECT_EQ(f.noUseMask, 0x8000u);
    EXPECT_EQ(f.noUseShift, 15);
    EXPECT_EQ(f.noUseWidth, 1);
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.palette[3][0], 0);   // the whole record was cleared

    SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(f.channelCount, 4);
    EXPECT_EQ(f.channelBits, 16);
    EXPECT_EQ(f.floatFlag, 1);
    // With channels given, the pixel size comes from them and not from the depth of 0: 4 x 16 bits
    // is 8 bytes.
    EXPECT_EQ(f.bytesPerPixel, 8);
    EXPECT_EQ(f.colorBitDepth, 0);
    EXPECT_EQ(f.redMask, 0u);

    // Only a mask's lowest run counts; a run reaching bit 31 ends there.
    SetColorFormatFromMasks(&f, 32, 0x0F0F, 0, 0, 0x80000000, 0, 0, 0);
    EXPECT_EQ(f.redShift, 0);
    EXPECT_EQ(f.redWidth, 4);
    EXPECT_EQ(f.alphaShift, 31);
    EXPECT_EQ(f.alphaWidth, 1);
    // Every bit of a mask counts as used here, also those outside its lowest run: the inverse of
    // 0x80000F0F is 0x7FFFF0F0. Its own lowest run is bits 4 to 7, hence shift 4 and width 4.
    EXPECT_EQ(f.noUseMask, 0x7FFFF0F0u);
    EXPECT_EQ(f.noUseShift, 4);
    EXPECT_EQ(f.noUseWidth, 4);

    // Recomputing the no-use mask after an edit.
    SetColorFormatFromMasks(&f, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    // Takes bit 5 away from green, so the masks cover 0xFFDF and the 16-bit pixel has 0x20 left
    // over. The function has to be called after such an edit, since the stored mask does not
    // follow by itself.
    f.greenMask = 0x7C0;
    f.greenWidth = 5;
    UpdateColorFormatNoUseMask(&f);
    EXPECT_EQ(f.noUseMask, 0x20u);
    // The widths now add up to 5 + 6 + 5 = 16, the full depth, and the result is 0 even though
    // greenMask still leaves bit 5 out. Widths and masks therefore have to be edited together.
    f.greenWidth = 6;
    UpdateColorFormatNoUseMask(&f);
    EXPECT_EQ(f.noUseMask, 0u);
}

TEST(ColorFormat, PackAndUnpackForFormat) {
    ColorFormat one = Channels(1, 8, 0), two = Channels(2, 8, 0), three = Channels(3, 8, 0), four = Channels(4, 8, 0);
    // Channel formats put red in the lowest byte and the others above it, the reverse of A8R8G8B8.
    // Components beyond the channel count are dropped.
    EXPECT_EQ(PackColorForFormat(&one, 0x12, 0x34, 0x56, 0x78), 0x12u);
    EXPECT_EQ(PackColorForFormat(&two, 0x12, 0x34, 0x56, 0x78), 0x3412u);
    EXPECT_EQ(PackColorForFormat(&three, 0x12, 0x34, 0x56, 0x78), 0x563412u);
    EXPECT_EQ(PackColorForFormat(&four, 0x12, 0x34, 0x56, 0x78), 0x78563412u);

    ColorFormat argb = A8R8G8B8(), x555 = X1R5G5B5(), r565 = R5G6B5(), a4 = A4R4G4B4();
    EXPECT_EQ(PackColorForFormat(&argb, 0x12, 0x34, 0x56, 0x78), 0x78123456u);
    // Red 255 >> 3 is 31, giving 0x7C00, and blue 15 >> 3 is 1; the no-use mask 0x8000 is added to
    // make 0xFC01.
    EXPECT_EQ(PackColorForFormat(&x555, 255, 0, 15, 0), 0xFC01u);   // no-use bit comes out set
    // Red 0x1FF is cut to 0xFF before it is narrowed, so it cannot spill out of its field. Green 7
    // >> 2 is 1, which adds 0x20.
    EXPECT_EQ(PackColorForFormat(&r565, 0x1FF, 7, 255, 0), 0xF83Fu);   // 8 bits only, low bits dropped
    EXPECT_EQ(PackColorForFormat(&a4, 0xF0, 0x80, 0x10, 0x7F), 0x7F81u);

    // Nearest palette entry; on a tie the lower index wins.
    ColorFormat pal = Palette();
    // All entries start black so that only 10, 11 and 12 compete. Red 115 is 5 away from both 110
    // and 120, and 105 is 5 away from both 100 and 110.
    for (int i = 0; i < 256; ++i) SetEntry(&pal, i, 0, 0, 0, 0);
    SetEntry(&pal, 10, 100, 100, 100, 0);
    SetEntry(&pal, 11, 110, 100, 100, 0);
    SetEntry(&pal, 12, 120, 100, 100, 0);
    EXPECT_EQ(PackColorForFormat(&pal, 115, 100, 100, 0), 11u);
    EXPECT_EQ(PackColorForFormat(&pal, 105, 100, 100, 0), 10u);

    int r = -1, g = -1, b = -1, a = 77;
    UnpackColorForFormat(&argb, 0x78123456, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(a, 0x78);
    ColorFormat xrgb = X8R8G8B8();
    // Set again so that an untouched alpha can be told from one written as 0. X8R8G8B8 leaves the
    // caller's value, while R5G6B5 below writes 0.
    a = 77;
    UnpackColorForFormat(&xrgb, 0xFF123456, &r, &g, &b, &a);
    EXPECT_EQ(a, 77);
    UnpackColorForFormat(&r565, 0x8410, &r, &g, &b, &a);
    EXPECT_EQ(r, 131);
    EXPECT_EQ(g, 129);
    EXPECT_EQ(b, 131);
    EXPECT_EQ(a, 0);
    // Null outputs are skipped. The 4-bit fields scale by 255 / 15 = 17, so green 3 becomes 51 and
    // alpha 8 becomes 136.
    UnpackColorForFormat(&a4, 0x8F31, nullptr, &g, nullptr, &a);
    EXPECT_EQ(g, 51);
    EXPECT_EQ(a, 136);
}

// Sets the GPU path flags and the screen depth; restores them at exit.
class ScreenState {
public:
    // The whole global state is copied before any field changes, so the destructor puts back these
    // three and whatever else the block altered. Keep one object per block, as the tests after it
    // see the same global.
    ScreenState(int gpu, int override, int depth) : saved_(g_GraphicsSystemState) {
        g_GraphicsSystemState.gpuInterfaceInUse = gpu;
        g_GraphicsSystemState.screen.softwareDrawingOverride = override;
        g_GraphicsSystemState.screen.colorBitDepth = depth;
    }
    ~ScreenState() { g_GraphicsSystemState = saved_; }
private:
    GraphicsSystemState saved_;
};

TEST(ScreenColor, PackAndUnpack) {
    {
        // The GPU path needs the interface in use and no software override. Colours are then
        // 32-bit with alpha 255, whatever the screen depth of 16 says.
        ScreenState gpu(1, 0, 16);
        EXPECT_TRUE(IsGpuPath());
        EXPECT_EQ(PackScreenColor(255, 0, 0), 0xFFFF0000u);
        // This path does not cut components to 8 bits: green 256 << 8 is 0x10000, which shows up
        // as red 1.
        EXPECT_EQ(PackScreenColor(0, 256, 0), 0xFF010000u);
        int r, g, b;
        UnpackScreenColor(0x12345678, &r, &g, &b);
        EXPECT_EQ(r, 0x34);
        EXPECT_EQ(g, 0x56);
        EXPECT_EQ(b, 0x78);
    }
    {
        // The override switches to software drawing although the GPU interface is in use, so the
        // depth of 16 now decides and colours pack as R5G6B5.
        ScreenState overridden(1, 1, 16);
        EXPECT_FALSE(IsGpuPath());
        EXPECT_EQ(PackScreenColor(255, 0, 0), 0xF800u);
        // Red 0x1FF is cut to 0xFF and gives 0xF800, green 0x104 is cut to 4 and gives 1 << 5, and
        // blue 8 >> 3 gives 1.
        EXPECT_EQ(PackScreenColor(0x1FF, 0x104, 8), 0xF821u);   // components masked to 8 bits
        int r, g, b;
        UnpackScreenColor(0x8410, &r, &g, &b);
        EXPECT_EQ(r, 131);
        EXPECT_EQ(g, 129);
        EXPECT_EQ(b, 131);
    }
    {
        ScreenState software32(0, 0, 32);
        EXPECT_EQ(PackScreenColor(0x12, 0x34, 0x56), 0xFF123456u);
        int r, g, b;
        UnpackScreenColor(0xFF123456, &r, &g, &b);
        EXPECT_EQ(r, 0x12);
        EXPECT_EQ(b, 0x56);
    }
}

TEST(BaseImage, ByteSizes) {
    struct Case {
        const char* name;
        int kind, width, height, pitch, mips, cube;
        int want;
    };
    // Plain levels sum to 4 x 87381 = 349524 bytes for 256 x 256 down to 1 x 1. Block levels round
    // each side up to whole blocks: 10 x 6 in DXT1 takes 3 x 2 blocks of 8 bytes, or 48. A cube
    // multiplies the sum by 6.
    const Case kCases[] = {
        {"plain level 0", 0, 10, 7, 40, 0, 0, 280},
        {"plain single level counted once", 0, 10, 7, 40, 1, 0, 280},
        {"A8R8G8B8 256 with 9 levels", 0, 256, 256, 1024, 9, 0, 349524},
        {"A8R8G8B8 cube", 0, 256, 256, 1024, 9, 6, 349524 * 6},
        {"DXT1 64 x 64", 1, 64, 64, 0, 0, 0, 2048},
        {"DXT1 8 x 8, 4 levels, 8-byte floor", 1, 8, 8, 0, 4, 0, 32 + 8 + 8 + 8},
        {"DXT5 256 with 9 levels", 5, 256, 256, 0, 9, 0, 87408},
        {"DXT5 cube", 5, 256, 256, 0, 9, 6, 87408 * 6},
        {"BC7 sRGB 16 x 8", 7, 16, 8, 0, 0, 0, 128},
        // Edge blocks and narrow levels are held whole, as the loaders and
        // the texture uploads lay them out.
        {"DXT1 10 x 6 counts its edge blocks", 1, 10, 6, 0, 0, 0, 48},
        {"DXT1 16 x 4 with 3 levels of 4, 2 and 1 blocks", 1, 16, 4, 0, 3, 0, 56},
        {"A8R8G8B8 1 x 64 with 7 levels halves only the height", 0, 1, 64, 4, 7, 0, 508},
        {"kind 8 has no rule", 8, 16, 16, 0, 0, 0, -1},
        {"too large for an int", 0, 65536, 65536, 262144, 0, 0, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BaseImage img = {};
        img.format.kind = uint8_t(c.kind);
        // Only plain images get a pixel size. Block kinds leave it and the pitch at 0, so their
        // size has to come from the kind, width and height alone.
        if (c.kind == 0) img.format.bytesPerPixel = 4;
        img.width = c.width;
        img.height = c.height;
        img.pitch = c.pitch;
        img.mipLevelCount = c.mips;
        img.cubeFaceCount = c.cube;
        EXPECT_EQ(ComputeBaseImageByteSize(&img), c.want);
    }
}

// Gives the allocator the signature the pitch table below needs, with the format fixed.
int AllocR5G6B5(int w, int h, BaseImage* img) {
    ColorFormat f = R5G6B5();
    return AllocBaseImageWithFormat(w, h, &f, img);
}
// The size is always 4 x 4, so both arguments are ignored and the table row passes zeros.
int AllocFloat4x4(int, int, BaseImage* img) { return AllocBaseImageFloatRGBA4x4(img); }

// A pitch is width times pixel size rounded up to a multiple of 4: five RGB24 pixels take 15 bytes
// and get 16, while four palette pixels fill 4 and get no padding.
TEST(BaseImage, PitchesPadRowsToFourBytes) {
    struct Case {
        const char* name;
        int (*alloc)(int, int, BaseImage*);
        int width, height;
        int pitch, bytes;
    };
    const Case kCases[] = {
        {"ARGB 5 wide", AllocBaseImageARGB8, 5, 3, 20, 60},
        {"XRGB 1 wide", AllocBaseImageXRGB8, 1, 2, 4, 8},
        {"RGB24 3 wide", AllocBaseImageRGB24, 3, 2, 12, 24},
        {"RGB24 1 wide", AllocBaseImageRGB24, 1, 1, 4, 4},
        {"RGB24 5 wide", AllocBaseImageRGB24, 5, 2, 16, 32},
        {"palette 5 wide", AllocBaseImagePalette8, 5, 3, 8, 24},
        {"palette 4 wide", AllocBaseImagePalette8, 4, 3, 4, 12},
        {"palette 1 wide", AllocBaseImagePalette8, 1, 1, 4, 4},
        {"R5G6B5 3 wide", AllocR5G6B5, 3, 2, 8, 16},
        {"R5G6B5 2 wide", AllocR5G6B5, 2, 2, 4, 8},
        {"float 4 x 4", AllocFloat4x4, 0, 0, 64, 256},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BaseImage img = {};
        ASSERT_EQ(c.alloc(c.width, c.height, &img), 0);
        EXPECT_EQ(img.pitch, c.pitch);
        EXPECT_EQ(ComputeBaseImageByteSize(&img), c.bytes);
        EXPECT_NE(img.pixels, nullptr);
        FreeBaseImage(&img);
    }
}

TEST(BaseImage, AllocateAndFree) {
    BaseImage img;
    // Junk in the record shows that allocation does not depend on old contents and writes the mip
    // and cube counts itself; both must read 0 below.
    std::memset(&img, 0x5C, sizeof img);
    int before = GetTrackedAllocBytes();
    ASSERT_EQ(AllocBaseImageRGB24(3, 2, &img), 0);
    EXPECT_EQ(img.pitch, 12);
    EXPECT_EQ(ComputeBaseImageByteSize(&img), 24);
    // The pixels are tracked; what the heap counts beyond the request
    // depends on the blocks earlier tests left free.
    EXPECT_GE(GetTrackedAllocBytes() - before, 24);
    EXPECT_EQ(img.format.bytesPerPixel, 3);
    EXPECT_EQ(img.mipLevelCount, 0);
    EXPECT_EQ(img.cubeFaceCount, 0);
    EXPECT_EQ(FreeBaseImageCore(&img), 0);
    EXPECT_EQ(GetTrackedAllocBytes(), before);
    const BaseImage zero = {};
    // Freeing clears the whole record, the format and palette included. That is what makes the
    // second free below harmless, as no pixel pointer is left.
    EXPECT_EQ(std::memcmp(&img, &zero, sizeof img), 0);
    EXPECT_EQ(FreeBaseImage(&img), 0);   // a released record frees nothing

    ASSERT_EQ(AllocBaseImageARGB8(5, 3, &img), 0);
    EXPECT_EQ(img.pitch, 20);
    FreeBaseImage(&img);
    ASSERT_EQ(AllocBaseImagePalette8(5, 3, &img), 0);
    EXPECT_EQ(img.pitch, 8);
    EXPECT_EQ(img.format.palette[255][0], 255);
    FreeBaseImage(&img);
    ASSERT_EQ(AllocBaseImageXRGB8(1, 1, &img), 0);
    EXPECT_EQ(img.format.noUseMask, 0xFF000000u);
    FreeBaseImage(&img);
    ASSERT_EQ(AllocBaseImageFloatRGBA4x4(&img), 0);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.pitch, 64);
    FreeBaseImage(&img);

    ColorFormat pal = Palette();
    // A changed entry makes the comparison below cover the palette too: the caller's format must
    // be copied whole, not rebuilt from its kind.
    SetEntry(&pal, 200, 1, 2, 3, 4);
    ASSERT_EQ(AllocBaseImageWithFormat(7, 2, &pal, &img), 0);
    EXPECT_EQ(img.pitch, 8);
    EXPECT_EQ(std::memcmp(&img.format, &pal, sizeof pal), 0);
    FreeBaseImage(&img);

    // A size no buffer can hold: format and size written, no pixels.
    ASSERT_EQ(AllocBaseImageARGB8(1 << 20, 1 << 12, &img), -1);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 1 << 20);
    EXPECT_EQ(img.format.bytesPerPixel, 4);
    EXPECT_EQ(FreeBaseImageCore(&img), 0);
    EXPECT_EQ(AllocBaseImageRGB24(-3, 2, &img), -1);
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(BaseImageModule, StartEndAndTables) {
    // Needs the module to be stopped, so any test that starts it has to end it again before this
    // one runs.
    ASSERT_EQ(IsBaseImageModuleStarted(), 0);
    {
        BaseImageNeighboursOverride fake;
        // A nonzero result from the factory call makes the start fail, and the module must not
        // count as started, or the real start below would be refused.
        BaseImageNeighbours.CreateWicFactory = [] { return 1; };
        EXPECT_EQ(InitializeBaseImageModule(), -1);
        EXPECT_EQ(IsBaseImageModuleStarted(), 0);
    }
    ASSERT_EQ(InitializeBaseImageModule(), 0);
    // Starts are not counted: a second one fails while the module runs, and a single end stops it.
    EXPECT_EQ(InitializeBaseImageModule(), -1);

    // The index may be negative. Values from -512 to 767 can be looked up directly, with those
    // below 0 giving 0 and those above 255 giving 255.
    EXPECT_EQ(ByteClampTable[-512], 0);
    EXPECT_EQ(ByteClampTable[-1], 0);
    EXPECT_EQ(ByteClampTable[100], 100);
    EXPECT_EQ(ByteClampTable[256], 255);
    EXPECT_EQ(ByteClampTable[767], 255);
    // The first four tables are centred on 128, so index 255 stands for 127 and index 0 for -128.
    // That makes entry 0 of table 1 positive, as its factor is -6406. Table 4 is offset by 16
    // instead, so 235 gives 219 steps.
    EXPECT_EQ(YuvToRgbTables[0][255], 26148 * 127);
    EXPECT_EQ(YuvToRgbTables[1][0], 6406 * 128);
    EXPECT_EQ(YuvToRgbTables[2][128], 0);
    EXPECT_EQ(YuvToRgbTables[3][0], -33062 * 128);
    EXPECT_EQ(YuvToRgbTables[4][16], 0);
    EXPECT_EQ(YuvToRgbTables[4][235], 19070 * 219);
    EXPECT_EQ(AlphaMultiplyTable[128][200], 100);
    EXPECT_EQ(AlphaMultiplyTable[255][77], 77);
    EXPECT_EQ(AlphaMultiplyTable[0][255], 0);
    // The first index is the colour and the second the alpha: 128 x 255 / 200 is 163. Results
    // above 255 are held there, as for 255 over 10, and alpha 0 gives 0 instead of a division.
    EXPECT_EQ(AlphaDivideTable[128][200], 163);
    EXPECT_EQ(AlphaDivideTable[255][10], 255);
    EXPECT_EQ(AlphaDivideTable[9][0], 0);

    {
        BaseImageNeighboursOverride fake;
        // A failed release leaves the module marked as started, so ending it can be tried again,
        // which succeeds below once the fake is gone.
        BaseImageNeighbours.ReleaseWicFactory = [] { return 1; };
        EXPECT_EQ(TerminateBaseImageModule(), -1);
        EXPECT_EQ(IsBaseImageModuleStarted(), 1);
    }
    EXPECT_EQ(TerminateBaseImageModule(), 0);
    EXPECT_EQ(TerminateBaseImageModule(), -1);
    EXPECT_EQ(AlphaMultiplyTable[128][200], 100);   // the tables stay
}

} // namespace
