// Pixel operations on base images.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <utility>
#include "core/tracked_memory.h"
#include "format_fixtures.h"
#include "graphics/base_image_neighbours.h"
#include "graphics/base_image_ops.h"

using namespace DuZiz;
using namespace gfx_test;

namespace {

// An owned base image of a given format, pixels filled with `fill`.
struct Image {
    BaseImage img = {};
    Image(const ColorFormat& f, int w, int h, uint8_t fill = 0) {
        EXPECT_EQ(AllocBaseImageWithFormat(w, h, &f, &img), 0);
        // The fill covers pitch x height bytes, so row padding gets the value too. The painting
        // checks need that to see a write past the last pixel of a row.
        std::memset(img.pixels, fill, size_t(img.pitch) * h);
    }
    // Frees whatever the record holds by then, so an operation may change its format and pixels in
    // place, as premultiplying an A1R5G5B5 image does.
    ~Image() { FreeBaseImageCore(&img); }
    // Works from the record's current pitch and pixel size. An x equal to the width is allowed
    // where the row is padded, and gives the first padding byte.
    uint8_t* At(int x, int y) { return static_cast<uint8_t*>(img.pixels) + y * img.pitch + x * img.format.bytesPerPixel; }
    // Copies bytesPerPixel bytes into a zeroed value, so narrow pixels read with their upper bytes
    // 0. The pixel must fit in four bytes; the 16-byte float format is read through At and memcpy
    // instead.
    uint32_t Px(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), img.format.bytesPerPixel);
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, img.format.bytesPerPixel); }
};

ColorFormat Grey8() {
    ColorFormat f;
    SetColorFormatP8Gray(&f);
    return f;
}

// Starts the base-image module for its tables when it is not running, and
// ends it again.
class ModuleTables {
public:
    // A second start returns -1, so started_ stays false when the module already runs, and the
    // destructor then leaves that run alone.
    ModuleTables() : started_(InitializeBaseImageModule() == 0) {}
    ~ModuleTables() { if (started_) TerminateBaseImageModule(); }
private:
    bool started_;
};

TEST(BaseImageOps, Premultiply) {
    ModuleTables tables;
    Image argb(A8R8G8B8(), 2, 1);
    // The bytes lie blue, green, red, alpha. With alpha 128, 200 x 128 / 255 gives 100, 100 gives
    // 50 and 255 gives 128; alpha itself is kept.
    argb.At(0, 0)[0] = 200;
    argb.At(0, 0)[1] = 100;
    argb.At(0, 0)[2] = 255;
    argb.At(0, 0)[3] = 128;
    argb.Set(1, 0, 0xFF336699);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&argb.img), 0);
    EXPECT_EQ(argb.At(0, 0)[0], 100);
    EXPECT_EQ(argb.At(0, 0)[1], 50);
    EXPECT_EQ(argb.At(0, 0)[2], 128);
    EXPECT_EQ(argb.At(0, 0)[3], 128);
    EXPECT_EQ(argb.Px(1, 0), 0xFF336699u);

    Image xrgb(X8R8G8B8(), 1, 1);
    // The top byte 0x10 is not an alpha here. Without an alpha channel the call succeeds and
    // leaves both the pixel and the buffer alone.
    xrgb.Set(0, 0, 0x10203040);
    void* before = xrgb.img.pixels;
    ASSERT_EQ(PremultiplyBaseImageAlpha(&xrgb.img), 0);
    EXPECT_EQ(xrgb.img.pixels, before);
    EXPECT_EQ(xrgb.Px(0, 0), 0x10203040u);

    // A1R5G5B5 becomes A8R8G8B8 (alpha 0 or 255) first.
    Image a1(A1R5G5B5(), 2, 1);
    // The top bit is the alpha: 0xFFFF is opaque white and stays white, while 0x7FFF is white with
    // alpha 0, so its colour is multiplied down to 0.
    a1.Set(0, 0, 0xFFFF);
    a1.Set(1, 0, 0x7FFF);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&a1.img), 0);
    EXPECT_EQ(a1.img.format.colorBitDepth, 32);
    EXPECT_EQ(a1.img.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(a1.img.width, 2);
    EXPECT_EQ(a1.Px(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(a1.Px(1, 0), 0x00000000u);
}

TEST(BaseImageOps, BlockImagesGoThroughTheDecoder) {
    BaseImageNeighboursOverride fake;
    // These are static because a lambda with no captures is needed to convert to a function
    // pointer. The count is reset below, as statics outlive one run of the test.
    static int calls, releaseFlag;
    calls = 0;
    BaseImageNeighbours.DecompressBaseImage = [](BaseImage*, int release) {
        ++calls;
        releaseFlag = release;
        return -1;
    };
    BaseImage blocks = {};
    SetColorFormatA8R8G8B8(&blocks.format);
    // The pixels pointer stays null, so each operation has to call the decoder and heed its
    // failure before it touches any pixel.
    blocks.format.kind = kColorKindDxt5;
    blocks.width = blocks.height = 4;
    int r = 0;
    EXPECT_EQ(PremultiplyBaseImageAlpha(&blocks), -1);
    EXPECT_EQ(WriteBaseImagePixel(&blocks, 0, 0, 1, 2, 3, 4), -1);
    EXPECT_EQ(ReadBaseImagePixel(&blocks, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    Image dst(A8R8G8B8(), 4, 4);
    EXPECT_EQ(CopyBaseImageConverted(&blocks, &dst.img), -1);
    // One call each from the premultiply, the write, the read and the converted copy. The release
    // flag checked next is the one from the last of them.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(releaseFlag, 1);
    EXPECT_EQ(blocks.format.kind, kColorKindDxt5);
    EXPECT_EQ(FlipBaseImageVertical(&blocks), -1);   // refuses without decoding
    EXPECT_EQ(calls, 4);
}

// An 8 x 6 DXT1 cube map with two levels, each face's top level one solid
// colour: once a pixel operation has decoded it in place, it claims only
// the levels it holds and its faces lie pitch x height bytes apart, as the
// graph upload and its restore copy read them.
TEST(BaseImageOps, DecodedMipmappedCubeMapHoldsWhatItClaims) {
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF81F, 0x07FF};
    const uint32_t argb[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFF00FF, 0xFF00FFFF};
    // A DXT1 block takes 8 bytes. The 8 x 6 level needs 2 x 2 blocks, 32 bytes, and the 4 x 3
    // level one block, so a face is 40 bytes and the cube 240.
    const int faceBytes = 4 * 8 + 8;   // 2 x 2 blocks, then one block
    BaseImage cube = {};
    SetColorFormatA8R8G8B8(&cube.format);
    cube.format.kind = kColorKindDxt1;
    cube.format.colorBitDepth = 4;
    cube.width = 8;
    cube.height = 6;
    cube.mipLevelCount = 2;
    cube.cubeFaceCount = 6;
    // Comes from the tracked allocator because FreeBaseImageCore releases the record's pixels at
    // the end. The zeroed bytes also serve as the blocks' index bits, which then select the first
    // colour throughout.
    auto* data = static_cast<uint8_t*>(TrackedAllocZeroed(6 * faceBytes, "test", __LINE__));
    cube.pixels = data;
    for (int f = 0; f < 6; ++f)
        for (int b = 0; b < 4; ++b) {
            uint8_t* block = data + f * faceBytes + 8 * b;
            // Both end colours are equal, so a block is one solid colour: 0xF800 decodes to opaque
            // red, 0xFFFF0000. The loop reaches only the four top-level blocks; the second level
            // stays zero.
            std::memcpy(block, &colours[f], 2);
            std::memcpy(block + 2, &colours[f], 2);
        }
    int r = 0;
    // The read is made for its side effect of decoding the cube in place; the checks below look at
    // the record it leaves.
    ASSERT_EQ(ReadBaseImagePixel(&cube, 0, 0, &r, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cube.format.kind, kColorKindPlain);
    EXPECT_LT(cube.mipLevelCount, 2);
    // Six rows round up to two rows of blocks, 8 pixel rows, which bounds what a decoded face can
    // hold. At a pitch of 32, six faces of 6 rows claim 1152 bytes, within 1536.
    EXPECT_LE(ComputeBaseImageByteSize(&cube), 6 * cube.pitch * 8);
    for (int f = 0; f < 6; ++f) {
        uint32_t v;
        // Steps by the real height of 6, not the 8 rows the blocks cover. Faces left 8 rows apart
        // would put face 1's offset inside face 0 and show the wrong colour.
        std::memcpy(&v, static_cast<uint8_t*>(cube.pixels) + size_t(f) * cube.pitch * cube.height, 4);
        EXPECT_EQ(v, argb[f]) << "face " << f;
    }
    FreeBaseImageCore(&cube);
}

TEST(BaseImageOps, Paint) {
    Image grey(Grey8(), 5, 2, 0xEE);
    // An 8-bit image takes the red argument as its pixel value: 7 is stored although green and
    // blue are 200, so no nearest grey is looked up.
    EXPECT_EQ(PaintBaseImage(&grey.img, 7, 200, 200, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(grey.Px(x, y), 7u);
    EXPECT_EQ(grey.At(5, 0)[0], 0xEE);   // row padding untouched

    Image r565(R5G6B5(), 3, 2, 0xEE);
    PaintBaseImage(&r565.img, 255, 0, 0, 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r565.Px(x, 1), 0xF800u);
    // Three 2-byte pixels end at byte 6 and the pitch is 8, so this is the first padding byte. A
    // fourth pixel of 0xF800 would have put 0x00 here.
    EXPECT_EQ(r565.At(3, 0)[0], 0xEE);

    Image rgb(R8G8B8(), 2, 1);
    PaintBaseImage(&rgb.img, 1, 2, 3, 4);
    // A 24-bit pixel has no room for the alpha of 4, which is dropped; the 32-bit image below
    // keeps it in the top byte.
    EXPECT_EQ(rgb.Px(1, 0), 0x010203u);
    Image argb(A8R8G8B8(), 2, 1);
    PaintBaseImage(&argb.img, 1, 2, 3, 4);
    EXPECT_EQ(argb.Px(1, 0), 0x04010203u);
}

TEST(BaseImageOps, RectangleFills) {
    Image grey(Grey8(), 10, 3);
    // The arguments are x, y, width and height. Columns -2 to 2 are asked for and clipped to 0 to
    // 2, so three pixels of row 1 become 255.
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, -2, 1, 5, 1), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(grey.Px(x, 1), x <= 2 ? 255u : 0u) << x;
    EXPECT_EQ(grey.Px(0, 0), 0u);
    // A start at or past the right or bottom edge is an error, and so is a width or height below
    // 1. A start left of the image is not, even when nothing remains after clipping.
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, 10, 0, 5, 1), -1);
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, 0, 3, 5, 1), -1);
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, 0, 0, 0, 1), -1);
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, 0, 0, 1, -1), -1);
    EXPECT_EQ(PaintBaseImageRectMax(&grey.img, -20, 0, 5, 1), 0);   // clipped away: nothing

    Image argb(A8R8G8B8(), 4, 4, 0x11);
    EXPECT_EQ(PaintBaseImageRectMax(&argb.img, 2, 2, 9, 9), 0);
    EXPECT_EQ(argb.Px(3, 3), 0x00FFFFFFu);   // white with alpha 0
    EXPECT_EQ(argb.Px(1, 3), 0x11111111u);
    Image r565(R5G6B5(), 2, 2);
    PaintBaseImageRectMax(&r565.img, 0, 0, 2, 2);
    EXPECT_EQ(r565.Px(1, 1), 0xFFFFu);

    // Covers columns 1 and 2 and rows -1 to 2, clipped to rows 0 to 2. Pixels (3, 2) and (1, 3)
    // lie just outside and keep their values.
    EXPECT_EQ(ZeroBaseImageRect(&argb.img, 1, -1, 2, 4), 0);
    EXPECT_EQ(argb.Px(1, 0), 0u);
    EXPECT_EQ(argb.Px(2, 2), 0u);
    EXPECT_EQ(argb.Px(3, 2), 0x00FFFFFFu);
    EXPECT_EQ(argb.Px(1, 3), 0x11111111u);
    EXPECT_EQ(ZeroBaseImageRect(&argb.img, 4, 0, 1, 1), -1);
}

TEST(BaseImageOps, SinglePixels) {
    Image argb(A8R8G8B8(), 3, 2);
    EXPECT_EQ(WriteBaseImagePixel(&argb.img, -1, 0, 1, 2, 3, 4), -1);
    EXPECT_EQ(WriteBaseImagePixel(&argb.img, 0, 2, 1, 2, 3, 4), -1);
    EXPECT_EQ(WriteBaseImagePixel(&argb.img, 3, 0, 1, 2, 3, 4), -1);
    ASSERT_EQ(WriteBaseImagePixel(&argb.img, 2, 1, 1, 2, 3, 4), 0);
    EXPECT_EQ(argb.Px(2, 1), 0x04010203u);
    int r = -1, g = -1, b = -1, a = -1;
    ASSERT_EQ(ReadBaseImagePixel(&argb.img, 2, 1, &r, &g, &b, &a), 0);
    // Folds the four components into one number, two decimal digits each after the first, so 1, 2,
    // 3, 4 reads as 1020304.
    EXPECT_EQ(r * 1000000 + g * 10000 + b * 100 + a, 1020304);
    EXPECT_EQ(ReadBaseImagePixel(&argb.img, 0, -1, &r, &g, &b, &a), -1);

    ColorFormat f32;
    SetColorFormatFloatRGBA32(&f32);
    Image fl(f32, 1, 1);
    // Float channels hold the component divided by 255, so 128 is stored as about 0.50196. Reading
    // truncates: 0.5 x 255 is 127.5 and comes back as 127.
    ASSERT_EQ(WriteBaseImagePixel(&fl.img, 0, 0, 255, 0, 128, 255), 0);
    float v[4];
    std::memcpy(v, fl.At(0, 0), 16);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[2], 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    v[0] = 0.5f;
    std::memcpy(fl.At(0, 0), v, 16);
    g = -7;
    ASSERT_EQ(ReadBaseImagePixel(&fl.img, 0, 0, &r, nullptr, &b, &a), 0);
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, -7);   // a null output is skipped
    EXPECT_EQ(a, 255);

    // Two half-float channels: 0.5 is 0x3800; absent channels untouched.
    Image half(Channels(2, 16, 1), 1, 1);
    // Red goes in the low half as 1.0, which is 0x3C00, and green in the high half as 0. The two
    // 9s have no channel to go to.
    ASSERT_EQ(WriteBaseImagePixel(&half.img, 0, 0, 255, 0, 9, 9), 0);
    EXPECT_EQ(half.Px(0, 0), 0x00003C00u);
    const uint16_t h[2] = {0x3800, 0x3C00};
    std::memcpy(half.At(0, 0), h, 4);
    r = g = b = a = -7;
    ASSERT_EQ(ReadBaseImagePixel(&half.img, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(a, -7);
    Image float8(Channels(1, 8, 1), 1, 1);
    // There is no 8-bit float channel to write, so the pixel is refused.
    EXPECT_EQ(WriteBaseImagePixel(&float8.img, 0, 0, 1, 2, 3, 4), -1);

    // A palette image reads its entry's four bytes.
    ColorFormat pal = Palette();
    SetEntry(&pal, 9, 10, 20, 30, 40);
    Image p(pal, 2, 1);
    p.Set(1, 0, 9);
    ASSERT_EQ(ReadBaseImagePixel(&p.img, 1, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(a, 40);
    // The colour matches entry 9 exactly, and the alpha of 0 against the entry's 40 does not turn
    // the search away from it.
    ASSERT_EQ(WriteBaseImagePixel(&p.img, 0, 0, 10, 20, 30, 0), 0);   // nearest entry
    EXPECT_EQ(p.Px(0, 0), 9u);

    Image r565(R5G6B5(), 1, 1);
    // Low bits are dropped: 0x84 >> 3 is 16 and 0x82 >> 2 is 32, giving 0x8410. Reading scales
    // back with truncation, 16 x 255 / 31 = 131 and 32 x 255 / 63 = 129, and reports alpha 0.
    WriteBaseImagePixel(&r565.img, 0, 0, 0x84, 0x82, 0x84, 0);
    EXPECT_EQ(r565.Px(0, 0), 0x8410u);
    ReadBaseImagePixel(&r565.img, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 131);
    EXPECT_EQ(g, 129);
    EXPECT_EQ(a, 0);
}

// Collects the coordinates of nonzero pixels. The image must start filled with 0, and white with
// alpha 0 still counts as lit.
std::set<std::pair<int, int>> Lit(Image& im) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < im.img.height; ++y)
        for (int x = 0; x < im.img.width; ++x)
            if (im.Px(x, y)) out.insert({x, y});
    return out;
}

TEST(BaseImageOps, Discs) {
    using P = std::set<std::pair<int, int>>;
    {
        Image im(Grey8(), 9, 9);
        ASSERT_EQ(DrawBaseImageCircle(&im.img, 4, 4, 0), 0);
        EXPECT_EQ(Lit(im), (P{{4, 4}}));
        EXPECT_EQ(im.Px(4, 4), 255u);
    }
    {
        Image im(Grey8(), 9, 9);
        DrawBaseImageCircle(&im.img, 4, 4, 1);
        EXPECT_EQ(Lit(im), (P{{4, 3}, {3, 4}, {4, 4}, {5, 4}, {4, 5}}));
    }
    {
        Image im(Grey8(), 9, 9);
        DrawBaseImageCircle(&im.img, 4, 4, 2);
        P want;
        // The top and bottom rows are three pixels wide and the three middle rows five, so a
        // radius of 2 lights 21 pixels and leaves out the corners of the 5 x 5 square.
        for (int x = 3; x <= 5; ++x) want.insert({x, 2}), want.insert({x, 6});
        for (int y = 3; y <= 5; ++y)
            for (int x = 2; x <= 6; ++x) want.insert({x, y});
        EXPECT_EQ(Lit(im), want);
    }
    {
        // Clipped at the corner, in a 32-bit image: white with alpha 0.
        Image im(A8R8G8B8(), 3, 3);
        int live = GetTrackedAllocCount();
        DrawBaseImageCircle(&im.img, 0, 0, 2);
        EXPECT_EQ(GetTrackedAllocCount(), live);   // row marks freed
        // Only the lower right quarter of the disc is inside: the 3 x 3 pixels less the corner (2,
        // 2), eight in all.
        EXPECT_EQ(Lit(im), (P{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}}));
        EXPECT_EQ(im.Px(1, 1), 0x00FFFFFFu);
    }
}

TEST(BaseImageOps, CopyArea) {
    Image src(X8R8G8B8(), 6, 2);
    for (int x = 0; x < 6; ++x) src.Set(x, 0, uint32_t(x + 1)), src.Set(x, 1, uint32_t(x + 11));
    Image dst(X8R8G8B8(), 4, 2);
    // The arguments are width, height, then the destination x and y. At x = -3 the first three
    // source columns are cut off, so column 3, holding 4, lands in column 0.
    ASSERT_EQ(CopyBaseImageArea(6, 1, -3, 0, &src.img, &dst.img), 0);
    EXPECT_EQ(dst.Px(0, 0), 4u);
    EXPECT_EQ(dst.Px(2, 0), 6u);
    EXPECT_EQ(dst.Px(3, 0), 0u);   // source ran out
    EXPECT_EQ(dst.Px(0, 1), 0u);

    // Converted copy, clipped at the destination's right edge.
    Image r565(R5G6B5(), 4, 2);
    ASSERT_EQ(CopyBaseImageArea(6, 2, 2, 1, &src.img, &r565.img), 0);
    EXPECT_EQ(r565.Px(2, 1), 0u);   // blue 1 truncates to 0
    src.Set(0, 0, 0x00FF00FF);
    // The source is 6 wide and the target 4, so the extra columns are left out. Full red and blue
    // pack to 0xF800 + 0x001F.
    ASSERT_EQ(CopyBaseImageConverted(&src.img, &r565.img), 0);
    EXPECT_EQ(r565.Px(0, 0), 0xF81Fu);
    // An empty area or a start past the right edge is a success that copies nothing, unlike the
    // rectangle fills, which return -1 for both.
    EXPECT_EQ(CopyBaseImageArea(0, 2, 0, 0, &src.img, &r565.img), 0);
    EXPECT_EQ(CopyBaseImageArea(2, 2, 9, 0, &src.img, &r565.img), 0);
}

TEST(BaseImageOps, FlipAndLargestValue) {
    Image im(Grey8(), 2, 3);
    // The columns hold 1, 2, 3 and 4, 5, 6 from the top. With three rows, the flip swaps the outer
    // two and the middle one stays.
    for (int y = 0; y < 3; ++y) im.Set(0, y, uint32_t(y + 1)), im.Set(1, y, uint32_t(y + 4));
    ASSERT_EQ(FlipBaseImageVertical(&im.img), 0);
    EXPECT_EQ(im.Px(0, 0), 3u);
    EXPECT_EQ(im.Px(1, 0), 6u);
    EXPECT_EQ(im.Px(0, 1), 2u);
    EXPECT_EQ(im.Px(0, 2), 1u);
    EXPECT_EQ(GetBaseImageMaxValue8(&im.img), 6);
    im.Set(1, 1, 255);
    EXPECT_EQ(GetBaseImageMaxValue8(&im.img), 255);
    Image argb(A8R8G8B8(), 1, 1);
    // The largest value is defined for 8-bit images only, hence -1 here. An 8-bit image without
    // pixels gives 0 instead.
    EXPECT_EQ(GetBaseImageMaxValue8(&argb.img), -1);
    Image empty(Grey8(), 0, 0);
    EXPECT_EQ(GetBaseImageMaxValue8(&empty.img), 0);
}

TEST(BaseImageOps, MipHalving) {
    ColorFormat xrgb = X8R8G8B8(), argb = A8R8G8B8(), r565 = R5G6B5(), rgb = R8G8B8();
    uint32_t src[8] = {}, dst[4] = {};
    // The pitches follow each buffer, and the source size comes last. A width of 3 cannot be
    // halved and is refused, while a side of 1 is accepted below.
    EXPECT_EQ(HalveImageForMipMap(&xrgb, dst, 8, src, 12, 3, 2), -1);
    // 1 x 4: rows averaged in pairs.
    uint32_t column[4] = {0x00FF0000, 0x00000000, 0x00000102, 0x00000304};
    ASSERT_EQ(HalveImageForMipMap(&xrgb, dst, 4, column, 4, 1, 4), 0);
    // Averages round down in each channel: red (255 + 0) / 2 is 127, or 0x7F. In the second pair
    // green (1 + 3) / 2 is 2 and blue (2 + 4) / 2 is 3.
    EXPECT_EQ(dst[0], 0x007F0000u);
    EXPECT_EQ(dst[1], 0x00000203u);
    // 4 x 2 box average with alpha; bits outside the masks come out 0.
    const uint32_t box[8] = {0xFF000004, 0x01000008, 0x10FFFFFF, 0x10FFFFFF,
                             0x0000000C, 0x00000010, 0x10FFFFFF, 0x10000000};
    ASSERT_EQ(HalveImageForMipMap(&argb, dst, 8, box, 16, 4, 2), 0);
    // Alpha is (255 + 1 + 0 + 0) / 4 = 64, or 0x40, and blue (4 + 8 + 12 + 16) / 4 = 10. In the
    // next box three of four pixels are white, so 765 / 4 gives 191, or 0xBF.
    EXPECT_EQ(dst[0], 0x4000000Au);
    EXPECT_EQ(dst[1], 0x10BFBFBFu);
    ASSERT_EQ(HalveImageForMipMap(&xrgb, dst, 8, box, 16, 4, 2), 0);
    EXPECT_EQ(dst[0], 0x0000000Au);
    // 16-bit, height 1.
    const uint16_t row[2] = {0xF800, 0x001F};
    uint16_t out[1] = {};
    ASSERT_EQ(HalveImageForMipMap(&r565, out, 2, row, 4, 2, 1), 0);
    // Channels are averaged apart at their own width: 31 / 2 is 15 for both red and blue, so 15 <<
    // 11 plus 15 gives 0x780F.
    EXPECT_EQ(out[0], 0x780Fu);
    // 1 x 1 copies; other depths are refused except at 1 x 1.
    uint32_t one = 0x12345678, got = 0;
    ASSERT_EQ(HalveImageForMipMap(&argb, &got, 4, &one, 4, 1, 1), 0);
    EXPECT_EQ(got, 0x12345678u);
    // Cleared so that the check can tell a copy from none: at 24 bits the 1 x 1 call returns 0 but
    // writes nothing.
    got = 0;
    EXPECT_EQ(HalveImageForMipMap(&rgb, &got, 4, &one, 4, 1, 1), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(HalveImageForMipMap(&rgb, dst, 8, src, 12, 2, 2), -1);
}

TEST(BaseImageOps, FloatColour) {
    FloatColor c;
    // The colour is both written through the pointer and returned. The components are exact in
    // binary, so they can be compared for equality.
    FloatColor r = MakeFloatColor(0.25f, 0.5f, 0.75f, 1.0f, &c);
    EXPECT_EQ(c.red, 0.25f);
    EXPECT_EQ(c.alpha, 1.0f);
    EXPECT_EQ(r.blue, 0.75f);
}

} // namespace
