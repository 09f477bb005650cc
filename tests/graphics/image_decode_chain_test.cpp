// The decoding chain: loader order, files and companion alpha files, the
// load options, mirroring, the first-pixel colour and the bitmap
// conversions.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include "core/tracked_memory.h"
#include "graphics/block_decode.h"
#include "graphics/image_codecs.h"
#include "graphics/wic_loader.h"
#include "image_test_util.h"
#include "test_support.h"
#include "writers/image_writer.h"

using namespace DuZiz;
using namespace gfx_test;
using namespace kivo_tools;

namespace {

// Restores the global load options whatever a test changed.
struct LoadOptionsGuard {
    ImageLoadOptions saved = g_ImageLoadOptions;
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so changed
    // options cannot leak into the next test. The guard has to be declared before the first
    // change, because `saved` is copied when it is constructed.
    ~LoadOptionsGuard() { g_ImageLoadOptions = saved; }
};

TEST(AlphaImageName, InsertsBeforeTheLastDot) {
    struct Case {
        const wchar_t* name;
        const wchar_t* want;
    };
    // The last dot of the whole string counts, not that of the file part: "maps.old/pic" gets its
    // suffix inside the folder name, and "a.b.c" before ".c" only. Without a dot the suffix goes
    // at the end.
    const Case cases[] = {
        {L"chara.png", L"chara_a.png"},
        {L"graphics/pic.bmp", L"graphics/pic_a.bmp"},
        {L"img", L"img_a"},
        {L"maps.old/pic", L"maps_a.old/pic"},
        {L"a.b.c", L"a.b_a.c"},
    };
    for (const Case& c : cases) {
        wchar_t out[kAlphaFileNameBytes / 2];
        EXPECT_EQ(MakeAlphaImageFileName(c.name, out), 0);
        EXPECT_STREQ(out, c.want);
    }
    // A name filling the buffer stays terminated inside it.
    std::wstring longName(kAlphaFileNameBytes / 2 + 50, L'x');
    longName += L".png";
    wchar_t out[kAlphaFileNameBytes / 2 + 8];
    // The array is 8 characters longer than the limit and filled with '#', so a write past the
    // limit would show. The name is over 50 characters too long, yet the terminator must sit in
    // the last allowed place and the '#' behind it must survive.
    wmemset(out, L'#', kAlphaFileNameBytes / 2 + 8);
    MakeAlphaImageFileName(longName.c_str(), out);
    EXPECT_EQ(out[kAlphaFileNameBytes / 2 - 1], 0);
    EXPECT_EQ(out[kAlphaFileNameBytes / 2], L'#');
}

TEST(MirrorBaseImage, SwapsWholePixels) {
    OwnedImage rgb;
    AllocBaseImageRGB24(3, 1, rgb.get());
    // Three pixels of three bytes: the outer two change places and the middle one stays, while the
    // byte order inside a pixel is kept. Reversing single bytes would give 9, 8, 7 first instead
    // of 7, 8, 9.
    const uint8_t pqr[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(rgb->pixels, pqr, 9);
    EXPECT_EQ(MirrorBaseImageHorizontal(rgb.get()), 0);
    const uint8_t rqp[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(rgb->pixels, rqp, 9), 0);

    OwnedImage wide;
    SetColorFormatR5G6B5(&wide->format);
    AllocBaseImageWithFormat(2, 2, &wide->format, wide.get());
    uint16_t* p = static_cast<uint16_t*>(wide->pixels);
    p[0] = 0x1234;
    p[1] = 0xABCD;
    MirrorBaseImageHorizontal(wide.get());
    EXPECT_EQ(p[0], 0xABCD);
    EXPECT_EQ(p[1], 0x1234);

    // An image without pixels is reported as -1 rather than treated as an empty success.
    OwnedImage empty;
    EXPECT_EQ(MirrorBaseImageHorizontal(empty.get()), -1);
}

TEST(FirstPixelColor, ChannelsPlacedWithoutScaling) {
    OwnedImage im;
    SetColorFormatX1R5G5B5(&im->format);
    AllocBaseImageWithFormat(1, 1, &im->format, im.get());
    *static_cast<uint16_t*>(im->pixels) = 0x7FFF;
    // Each 5-bit channel is only shifted to the top of its byte: 31 << 3 is 0xF8, not 0xFF. The
    // format has no alpha, so the top byte stays 0, whereas the A8R8G8B8 pixel below comes back
    // unchanged, alpha included.
    EXPECT_EQ(GetBaseImageFirstPixelColor(im.get()), 0xF8F8F8u);
    OwnedImage argb;
    AllocBaseImageARGB8(1, 1, argb.get());
    *static_cast<uint32_t*>(argb->pixels) = 0x80123456;
    EXPECT_EQ(GetBaseImageFirstPixelColor(argb.get()), 0x80123456u);
    OwnedImage none;
    EXPECT_EQ(GetBaseImageFirstPixelColor(none.get()), 0u);
}

TEST(BitmapInfo, BaseImageToBitmapHandsOverOrCopiesRows) {
    struct Block {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } block;
    // BITMAPINFO itself declares a single colour entry; the block behind the pointer gives room
    // for a full 256-entry table.
    auto* info = reinterpret_cast<BITMAPINFO*>(&block);
    OwnedImage im;
    SetColorFormatR8G8B8(&im->format);
    im->width = 3;
    im->height = 2;
    // Rows of a device-independent bitmap are padded to multiples of 4 bytes, so 3 pixels of 3
    // bytes need a stride of 12. At pitch 9 the rows must be copied: the result is 1, `bits` is a
    // new buffer the caller frees, and source byte 9, the start of row two, lands at offset 12.
    im->pitch = 9;
    im->pixels = TrackedAlloc(18, "test", __LINE__);
    for (int i = 0; i < 18; ++i) static_cast<uint8_t*>(im->pixels)[i] = uint8_t(i);
    void* bits = nullptr;
    ASSERT_EQ(ConvertBaseImageToBitmapInfo(im.get(), info, &bits), 1);
    EXPECT_EQ(block.header.biBitCount, 24);
    // A negative height marks the rows as running from top to bottom, the order the base image
    // holds them in.
    EXPECT_EQ(block.header.biHeight, -2);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[12], 9);   // second row at stride 12
    TrackedFree(bits);
    // Now the pitch equals the bitmap stride, so the image's own buffer is handed over and the
    // result is 0. `bits` still belongs to the image, which is why no TrackedFree follows; the
    // return value tells a caller whether to free.
    im->pitch = 12;
    ASSERT_EQ(ConvertBaseImageToBitmapInfo(im.get(), info, &bits), 0);
    EXPECT_EQ(bits, im->pixels);

    // Any other format is converted to 24 bits.
    OwnedImage argb;
    AllocBaseImageARGB8(1, 1, argb.get());
    *static_cast<uint32_t*>(argb->pixels) = 0xFF102030;
    ASSERT_EQ(ConvertBaseImageToBitmapInfo(argb.get(), info, &bits), 1);
    // The source pixel lies in memory as 30 20 10 FF, so blue comes first and red third in the
    // 24-bit result; the alpha byte is dropped.
    EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 0x30);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[2], 0x10);
    TrackedFree(bits);
}

TEST(BitmapInfo, BitmapToBaseImageCopiesMaskFormsAndConvertsTheRest) {
    struct Block {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } block = {};
    auto* info = reinterpret_cast<BITMAPINFO*>(&block);
    block.header.biSize = 40;
    block.header.biWidth = 2;
    block.header.biHeight = -1;
    block.header.biPlanes = 1;
    block.header.biBitCount = 32;
    const uint32_t pixels[2] = {0x00112233, 0x00445566};
    OwnedImage im;
    EXPECT_EQ(ConvertBitmapInfoToBaseImage(info, pixels, im.get()), -1);
    // Only the sign of the height differs from the refused call above. Uncompressed 32-bit data is
    // accepted bottom-up and converted to 3 bytes per pixel, losing the unused top byte.
    block.header.biHeight = 1;
    ASSERT_EQ(ConvertBitmapInfoToBaseImage(info, pixels, im.get()), 1);
    EXPECT_EQ(im->format.bytesPerPixel, 3);
    EXPECT_EQ(StoredPixel(im.image, 1, 0), 0x445566u);
    OwnedImage fields;
    block.header.biHeight = -1;
    block.header.biCompression = BI_BITFIELDS;
    // With BI_BITFIELDS the three channel masks stand where the colour table would begin, right
    // behind the 40-byte header. This form keeps its 32-bit layout and is accepted with a negative
    // height too. Red mask 0xFF0000 gives shift 16, and the bits no mask covers, 0xFF000000,
    // become noUseMask.
    const uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    std::memcpy(block.colors, masks, 12);
    ASSERT_EQ(ConvertBitmapInfoToBaseImage(info, pixels, fields.get()), 1);
    EXPECT_EQ(fields->format.redShift, 16);
    EXPECT_EQ(fields->format.noUseMask, 0xFF000000u);
    EXPECT_EQ(StoredPixel(fields.image, 0, 0), 0x00112233u);
}

// One row of indices 0, 1, 1, 0 over a palette of two colours. The highest palette index in the
// decoded image tells which PNG decoder took the file, since the pixels are the same either way.
Bytes TwoEntryPalettePng(int interlace) {
    return WritePngLib(4, 1, 8, 3, {{0, 1, 1, 0}}, {9, 9, 9, 8, 8, 8}, {}, interlace);
}

TEST(DecodingChain, OrderOfTheLoaders) {
    // The own decoder takes a plain PNG (the palette ends at its last
    // entry) ...
    OwnedImage fast;
    ASSERT_EQ(DecodeBytes(TwoEntryPalettePng(0), fast.get()), 0);
    EXPECT_EQ(fast->format.highestPaletteIndex, 1);
    EXPECT_EQ(StoredPixel(fast.image, 1, 0), 1u);
    // ... and an interlaced one goes on to libpng (the whole 8-bit palette).
    OwnedImage lib;
    ASSERT_EQ(DecodeBytes(TwoEntryPalettePng(1), lib.get()), 0);
    EXPECT_EQ(lib->format.highestPaletteIndex, 255);
    EXPECT_EQ(StoredPixel(lib.image, 1, 0), 1u);
    // A TGA whose first two bytes read "BM" is refused by the BMP reader and
    // taken by the TGA reader further on.
    TgaOptions o;
    o.width = 2;
    // Byte 0 of a TGA is the length of its id field, so 'B' also means 66 bytes ahead of the
    // pixels. It is set through the options because it moves the pixel data; byte 1 is simply
    // overwritten afterwards.
    o.idLength = 'B';
    Bytes tga = WriteTga(o, {0x11223344, 0x55667788});
    tga[1] = 'M';
    OwnedImage t;
    ASSERT_EQ(DecodeBytes(tga, t.get()), 0);
    EXPECT_EQ(StoredPixel(t.image, 1, 0), 0x55667788u);
    // Nothing takes noise.
    OwnedImage none;
    EXPECT_EQ(DecodeBytes(Bytes(100, 0x37), none.get()), -1);
    EXPECT_EQ(none->pixels, nullptr);
    // With neither a file name nor data the call fails, although the size argument says 10.
    EXPECT_EQ(DecodeImageToBaseImage(nullptr, nullptr, 10, 1, 0, none.get(), nullptr, nullptr), -1);
}

TEST(DecodingChain, UserLoadersComeFirst) {
    LoadOptionsGuard guard;
    g_ImageLoadOptions.userLoaderCount = 1;
    // This loader ignores the stream and returns 0, meaning the image is taken. The PNG passed in
    // would decode without it, so finding 0x12345678 proves the built-in loaders were not asked
    // first.
    g_ImageLoadOptions.userLoaders[0] = [](LoaderStream*, BaseImage* image) {
        AllocBaseImageARGB8(1, 1, image);
        *static_cast<uint32_t*>(image->pixels) = 0x12345678;
        return 0;
    };
    OwnedImage im;
    ASSERT_EQ(DecodeBytes(TwoEntryPalettePng(0), im.get()), 0);
    EXPECT_EQ(StoredPixel(im.image, 0, 0), 0x12345678u);
}

TEST(DecodingChain, MirrorTransparentColourAndPremultiply) {
    LoadOptionsGuard guard;
    ImageLoadSettings s;
    BmpOptions o;
    o.width = 3;
    o.height = 1;
    Bytes bmp = WriteBmp(o, {0x0000FF, 0x123456, 0xFF0000});
    SnapshotImageLoadSettings(&s);
    OwnedImage mirrored;
    // The seventh argument asks for mirroring and the eighth for keeping the transparent colour;
    // the calls below vary them in turn.
    ASSERT_EQ(DecodeImageToBaseImageCore(&s, nullptr, bmp.data(), int(bmp.size()), 1, 0, 1, 0, mirrored.get(),
                                         nullptr, nullptr),
              0);
    EXPECT_EQ(StoredPixel(mirrored.image, 0, 0), 0xFF0000u);
    EXPECT_EQ(StoredPixel(mirrored.image, 2, 0), 0x0000FFu);

    // Premultiplied loading of an image without alpha and a transparent
    // colour: A8R8G8B8 with the key colour cleared to 0.
    g_ImageLoadOptions.premultiplyAlpha = 1;
    g_ImageLoadOptions.transparentColorEnabled = 1;
    g_ImageLoadOptions.transparentColor = 0x123456;
    // The core function works from the settings it is given, so a new snapshot is needed after the
    // global options change.
    SnapshotImageLoadSettings(&s);
    OwnedImage keyed;
    ASSERT_EQ(DecodeImageToBaseImageCore(&s, nullptr, bmp.data(), int(bmp.size()), 1, 0, 0, 0, keyed.get(), nullptr,
                                         nullptr),
              0);
    EXPECT_EQ(keyed->format.alphaMask, 0xFF000000u);
    // The BMP has no alpha, so ordinary pixels become opaque: 0x0000FF turns into 0xFF0000FF. The
    // key colour loses its colour as well as its alpha.
    EXPECT_EQ(StoredPixel(keyed.image, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(StoredPixel(keyed.image, 1, 0), 0u);
    // Keeping the transparent colour premultiplies instead.
    OwnedImage kept;
    ASSERT_EQ(DecodeImageToBaseImageCore(&s, nullptr, bmp.data(), int(bmp.size()), 1, 0, 0, 1, kept.get(), nullptr,
                                         nullptr),
              0);
    EXPECT_EQ(StoredPixel(kept.image, 1, 0) & 0xFFFFFF, 0x123456u);

    // Header only: size and format, no pixels.
    SnapshotImageLoadSettings(&s);
    // Set on the snapshot itself, so the global options stay as they are.
    s.headerOnly = 1;
    OwnedImage head;
    ASSERT_EQ(DecodeImageToBaseImageCore(&s, nullptr, bmp.data(), int(bmp.size()), 1, 0, 0, 0, head.get(), nullptr,
                                         nullptr),
              0);
    EXPECT_EQ(head->width, 3);
    EXPECT_EQ(head->pixels, nullptr);
}

TEST(DecodingChain, BlockImagesDecodeOnRequest) {
    LoadOptionsGuard guard;
    DdsOptions o;
    o.fourCc = FourCc("DXT1");
    // The endpoints are 5-6-5 colours stored low byte first, 0xF800 and 0x001F. Index 0 picks the
    // first for all 16 pixels, so even the far corner (3, 3) must be opaque red.
    Bytes block = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};   // red over blue, index 0
    Bytes dds = WriteDds(o, block);
    OwnedImage kept;
    ASSERT_EQ(DecodeBytes(dds, kept.get()), 0);
    EXPECT_EQ(kept->format.kind, kColorKindDxt1);
    g_ImageLoadOptions.decompressBlockKinds = 1;
    OwnedImage decoded;
    ASSERT_EQ(DecodeBytes(dds, decoded.get()), 0);
    EXPECT_EQ(decoded->format.kind, 0);
    EXPECT_EQ(StoredPixel(decoded.image, 3, 3), 0xFFFF0000u);
}

// Only the top level of a block image is decoded: a mipmapped one decoded
// on the way (on request, mirrored, premultiplied) must not claim the levels
// it no longer holds, or a texture upload reads them from past its pixels.
TEST(DecodingChain, DecodedBlockImagesClaimOnlyTheirTopLevel) {
    DdsOptions o;
    o.width = 8;
    o.height = 8;
    o.flags |= 0x20000;
    o.caps |= 0x400008;
    o.mipCount = 3;
    o.fourCc = FourCc("DXT5");
    // Blocks of 16 bytes cover 4x4 pixels: 8x8 needs four, and 4x4 and 2x2 need one each, 96 bytes
    // in all.
    Bytes dds = WriteDds(o, Bytes(6 * 16, 0x5A));   // 4 + 1 + 1 blocks
    struct Way {
        const char* name;
        int decompress, premultiply, mirror;
    } ways[] = {{"on request", 1, 0, 0}, {"premultiplied", 0, 1, 0}, {"mirrored", 0, 0, 1}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        // Declared inside the loop so that each way starts from the original options and is tested
        // alone.
        LoadOptionsGuard guard;
        g_ImageLoadOptions.decompressBlockKinds = w.decompress;
        g_ImageLoadOptions.premultiplyAlpha = w.premultiply;
        ImageLoadSettings s;
        SnapshotImageLoadSettings(&s);
        OwnedImage im;
        ASSERT_EQ(DecodeImageToBaseImageCore(&s, nullptr, dds.data(), int(dds.size()), 1, 0, w.mirror, 0, im.get(),
                                             nullptr, nullptr),
                  0);
        EXPECT_EQ(im->format.kind, kColorKindPlain);
        EXPECT_LT(im->mipLevelCount, 2);
        // Eight rows are the whole top level; a mip count left over from the file would push the
        // computed size beyond them.
        EXPECT_LE(ComputeBaseImageByteSize(im.get()), im->pitch * 8);
    }
}

// A decoded block cube map whose height is no multiple of 4 keeps its faces
// pitch x height bytes apart, as every uncompressed cube map does.
TEST(DecodingChain, DecodedBlockCubeMapFacesFollowOneAnother) {
    LoadOptionsGuard guard;
    g_ImageLoadOptions.decompressBlockKinds = 1;
    DdsOptions o;
    o.width = 4;
    o.height = 2;
    o.caps2 = 0xFE00;
    o.fourCc = FourCc("DXT1");
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    Bytes data;
    // One block per face, with both endpoints the same colour and all indices 0, gives a face of
    // one solid colour.
    for (uint16_t c : colours)
        data.insert(data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0});
    OwnedImage im;
    ASSERT_EQ(DecodeBytes(WriteDds(o, data), im.get()), 0);
    ASSERT_EQ(im->cubeFaceCount, 6);
    const uint32_t expected[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    // Row y of face f is read at row f * 2 + y of one tall image. Were the faces left 4 rows
    // apart, as the blocks decode, row 2 would still be the red of face 0 instead of the green of
    // face 1.
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(StoredPixel(im.image, 3, f * 2 + y), expected[f]) << f << ", " << y;
}

TEST(DecodingChain, FilesCompanionAlphaImagesAndBitmaps) {
    test_support::ScratchFolder folder(L"kivo-chain");
    BmpOptions o;
    o.width = 2;
    o.height = 2;
    Bytes main = WriteBmp(o, {1, 2, 3, 4});
    Bytes alpha = WriteBmp(o, {0xFF, 0x80, 0x40, 0});
    ASSERT_TRUE(WriteFileBytes(test_support::Narrow(folder / L"chara.bmp"), main));
    ASSERT_TRUE(WriteFileBytes(test_support::Narrow(folder / L"solo.bmp"), main));
    ASSERT_TRUE(WriteFileBytes(test_support::Narrow(folder / L"chara_a.bmp"), alpha));
    ImageLoadSettings s;
    SnapshotImageLoadSettings(&s);
    std::wstring chara = folder / L"chara.bmp", solo = folder / L"solo.bmp";
    OwnedImage im, a;
    // The companion is found by name, chara_a.bmp beside chara.bmp. The result is 0 with both
    // images loaded, 1 when only the main one exists, and -1 when the main one cannot be loaded.
    EXPECT_EQ(LoadImageWithAlphaImage(&s, chara.c_str(), nullptr, 0, 0, nullptr, 0, 0, im.get(), a.get(), 0, 0), 0);
    EXPECT_EQ(StoredPixel(im.image, 1, 1), 4u);
    EXPECT_EQ(StoredPixel(a.image, 1, 0), 0x80u);
    OwnedImage im2, a2;
    // Filled with rubbish first, so the checks below prove that the call clears the alpha image
    // when there is no companion. Otherwise a caller would take the stale pixel pointer for a real
    // one.
    std::memset(a2.get(), 0x5A, sizeof(BaseImage));
    EXPECT_EQ(LoadImageWithAlphaImage(&s, solo.c_str(), nullptr, 0, 0, nullptr, 0, 0, im2.get(), a2.get(), 0, 0), 1);
    EXPECT_EQ(a2->pixels, nullptr);
    EXPECT_EQ(a2->width, 0);
    OwnedImage im3, a3;
    // Without a file name there is nothing to derive a companion from, so the alpha image comes as
    // a second memory buffer.
    EXPECT_EQ(LoadImageWithAlphaImage(&s, nullptr, main.data(), int(main.size()), 1, alpha.data(), int(alpha.size()),
                                      1, im3.get(), a3.get(), 0, 0),
              0);
    EXPECT_EQ(StoredPixel(a3.image, 0, 1), 0x40u);
    std::wstring missing = folder / L"missing.bmp";
    OwnedImage none;
    EXPECT_EQ(LoadImageWithAlphaImage(&s, missing.c_str(), nullptr, 0, 0, nullptr, 0, 0, none.get(), nullptr, 0, 0),
              -1);

    HBITMAP bitmap = CreateDIBFromImageFile(chara.c_str());
    ASSERT_NE(bitmap, nullptr);
    BITMAP desc = {};
    GetObjectW(bitmap, sizeof desc, &desc);
    EXPECT_EQ(desc.bmWidth, 2);
    EXPECT_EQ(desc.bmBitsPixel, 24);
    DeleteObject(bitmap);
    EXPECT_EQ(CreateDIBFromImageFile(missing.c_str()), nullptr);
}

// A GIF has no loader of its own: only the imaging component reads it.
TEST(DecodingChain, ImagingComponentReadsWhatNothingElseDoes) {
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,
                       0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    // COM has to be initialised on this thread before the imaging factory can be created.
    // Releasing first makes the test start from a new factory whatever ran earlier.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReleaseWicFactory();
    CreateWicFactory();
    OwnedImage im;
    ASSERT_EQ(DecodeBytes(gif, im.get()), 0);
    EXPECT_EQ(im->width, 1);
    int r = 0, g = 0, b = 0, a = 0;
    EXPECT_EQ(im->format.bytesPerPixel, 4);
    uint32_t px = StoredPixel(im.image, 0, 0);
    r = int(px >> 16 & 255);
    g = int(px >> 8 & 255);
    b = int(px & 255);
    a = int(px >> 24);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 255);
    // The same bytes must now fail, which shows that the factory, and not one of the other
    // loaders, read them above.
    ReleaseWicFactory();
    OwnedImage without;
    EXPECT_EQ(DecodeBytes(gif, without.get()), -1);
}

} // namespace
