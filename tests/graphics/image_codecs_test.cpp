// The libjpeg, libpng and libtiff loaders and the PNG and JPEG writers,
// over fixtures written by the same libraries.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <windows.h>
#include "core/win_api.h"
#include "graphics/image_codecs.h"
#include "image_test_util.h"
#include "test_support.h"
#include "writers/image_writer.h"

using namespace DuZiz;
using namespace gfx_test;
using namespace kivo_tools;

namespace {

// JPEG is lossy: flat areas come back within a small step.
constexpr int kJpegTolerance = 3;

void ExpectNear(uint32_t got, int want, const char* what) {
    EXPECT_LE(std::abs(int(got) - want), kJpegTolerance) << what << " got " << got << " want " << want;
}

TEST(JpegLoader, GreyColourAndCmyk) {
    const int w = 16, h = 8;
    // Grey: one flat level.
    OwnedImage grey;
    ASSERT_EQ(RunLoader(&LoadJpegImage, WriteJpeg(w, h, 1, Bytes(w * h, 77), 100), grey.get()), 0);
    EXPECT_EQ(grey->format.bytesPerPixel, 1);
    EXPECT_EQ(grey->pitch, w);
    ExpectNear(StoredPixel(grey.image, 5, 5), 77, "grey");

    // RGB: stored blue, green, red.
    Bytes rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {200, 100, 40});
    OwnedImage color;
    ASSERT_EQ(RunLoader(&LoadJpegImage, WriteJpeg(w, h, 3, rgb, 100), color.get()), 0);
    EXPECT_EQ(color->format.bytesPerPixel, 3);
    EXPECT_EQ(color->format.redMask, 0xFF0000u);
    uint32_t px = StoredPixel(color.image, 3, 3);
    ExpectNear(px >> 16, 200, "red");
    ExpectNear(px >> 8 & 255, 100, "green");
    ExpectNear(px & 255, 40, "blue");

    // CMYK: each channel times the key / 255, down to three bytes.
    Bytes cmyk;
    for (int i = 0; i < w * h; ++i) cmyk.insert(cmyk.end(), {250, 100, 50, 200});
    OwnedImage four;
    ASSERT_EQ(RunLoader(&LoadJpegImage, WriteJpeg(w, h, 4, cmyk, 100), four.get()), 0);
    EXPECT_EQ(four->format.bytesPerPixel, 3);
    px = StoredPixel(four.image, 8, 4);
    ExpectNear(px & 255, 200 * 50 / 255, "blue = key x yellow");
    ExpectNear(px >> 8 & 255, 200 * 100 / 255, "green = key x magenta");
    ExpectNear(px >> 16, 200 * 250 / 255, "red = key x cyan");
}

TEST(JpegLoader, TruncatedEmptyAndForeignData) {
    const int w = 64, h = 64;
    Bytes rgb;
    for (int i = 0; i < w * h * 3; ++i) rgb.push_back(uint8_t(i * 2654435761u >> 24));
    Bytes file = WriteJpeg(w, h, 3, rgb, 90);
    // Cut inside the image data: an end marker is inserted and the rows come.
    OwnedImage cut;
    ASSERT_EQ(RunLoader(&LoadJpegImage, Bytes(file.begin(), file.end() - file.size() / 4), cut.get()), 0);
    EXPECT_EQ(cut->height, h);
    OwnedImage empty;
    EXPECT_NE(RunLoader(&LoadJpegImage, Bytes{0xFF}, empty.get()), 0);
    OwnedImage foreign;
    Bytes notJpeg = file;
    notJpeg[0] = 0xFE;
    EXPECT_NE(RunLoader(&LoadJpegImage, notJpeg, foreign.get()), 0);
    OwnedImage head;
    ASSERT_EQ(RunLoader(&LoadJpegImage, file, head.get(), 1), 0);
    EXPECT_EQ(head->width, w);
    EXPECT_EQ(head->pixels, nullptr);
    EXPECT_EQ(head->format.bytesPerPixel, 3);
}

TEST(PngLibLoader, ResultsOfEachColourType) {
    // 16-bit RGBA comes out as 8-bit A8R8G8B8.
    OwnedImage rgba;
    ASSERT_EQ(RunLoader(&LoadPngImageLib, WritePngLib(1, 1, 16, 6, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}, {}, 0), rgba.get()),
              0);
    EXPECT_EQ(rgba->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(StoredPixel(rgba.image, 0, 0), 0x07010305u);

    // 8 palette entries and a 3-entry tRNS: alphas from tRNS, then 255.
    Bytes palette;
    for (int i = 0; i < 24; ++i) palette.push_back(uint8_t(i * 10));
    OwnedImage pal;
    ASSERT_EQ(RunLoader(&LoadPngImageLib, WritePngLib(2, 1, 8, 3, {{0, 7}}, palette, {9, 8, 7}, 0), pal.get()), 0);
    EXPECT_EQ(pal->format.alphaMask, 0xFF000000u);
    const int alphas[8] = {9, 8, 7, 255, 255, 255, 255, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pal->format.palette[i][3], alphas[i]) << i;
    EXPECT_EQ(pal->format.palette[1][2], 30);   // red of entry 1
    EXPECT_EQ(StoredPixel(pal.image, 1, 0), 7u);

    // Grey with a key and grey with alpha widen to four bytes.
    OwnedImage keyed;
    ASSERT_EQ(RunLoader(&LoadPngImageLib, WritePngLib(2, 1, 8, 0, {{40, 41}}, {}, {0, 40}, 0), keyed.get()), 0);
    EXPECT_EQ(keyed->pitch, 8);
    EXPECT_EQ(StoredPixel(keyed.image, 0, 0), 0x00282828u);
    EXPECT_EQ(StoredPixel(keyed.image, 1, 0), 0xFF292929u);
    OwnedImage ga;
    ASSERT_EQ(RunLoader(&LoadPngImageLib, WritePngLib(1, 1, 8, 4, {{50, 60}}, {}, {}, 0), ga.get()), 0);
    EXPECT_EQ(StoredPixel(ga.image, 0, 0), 0x3C323232u);

    // A file cut short is an error, not a crash.
    Bytes file = WritePngLib(8, 8, 8, 2, std::vector<Bytes>(8, Bytes(24, 3)), {}, {}, 0);
    OwnedImage cut;
    EXPECT_NE(RunLoader(&LoadPngImageLib, Bytes(file.begin(), file.begin() + 60), cut.get()), 0);
    EXPECT_EQ(cut->pixels, nullptr);
}

// Interlaced files reach libpng: grey of 1, 2 and 4 bits must come out as
// levels 0-255 (white stays white), with a transparent grey compared by its
// sample value.
TEST(PngLibLoader, LowBitGreyIsScaledToFullLevels) {
    struct Case {
        int depth;
        int level;   // the grey level of sample value 1
    };
    const Case cases[] = {{1, 255}, {2, 85}, {4, 17}};
    const int w = 9, h = 5;
    for (const Case& c : cases) {
        const int top = (1 << c.depth) - 1;
        auto sample = [&](int x, int y) { return (x + 2 * y) % (top + 1); };
        std::vector<Bytes> rows;
        for (int y = 0; y < h; ++y) {
            Bytes row((size_t(w) * c.depth + 7) / 8, 0);
            for (int x = 0; x < w; ++x)
                row[x * c.depth / 8] |= uint8_t(sample(x, y) << (8 - c.depth * (x % (8 / c.depth) + 1)));
            rows.push_back(row);
        }
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(std::to_string(c.depth) + (keyed ? "-bit grey with a key" : "-bit grey"));
            const int key = top;   // the brightest sample is the transparent one
            Bytes trns = keyed ? Bytes{0, uint8_t(key)} : Bytes{};
            OwnedImage im;
            ASSERT_EQ(RunLoader(&LoadPngImageLib, WritePngLib(w, h, c.depth, 0, rows, {}, trns, 1), im.get()), 0);
            ASSERT_EQ(im->format.bytesPerPixel, keyed ? 4 : 1);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint32_t level = uint32_t(sample(x, y) * c.level);
                    uint32_t want = level;
                    if (keyed) want = (sample(x, y) == key ? 0u : 0xFF000000u) | level * 0x010101u;
                    ASSERT_EQ(StoredPixel(im.image, x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(TiffLoader, StripsFlippedIntoPlaceIncludingAPartialLastStrip) {
    const int w = 3, h = 7;
    Bytes rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(200 + i)});
    OwnedImage im;
    ASSERT_EQ(RunLoader(&LoadTiffImage, WriteTiff(w, h, rgba, 3), im.get()), 0);
    EXPECT_EQ(im->pitch, w * 4);
    EXPECT_EQ(im->format.alphaMask, 0xFF000000u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t i = uint32_t(y * w + x);
            ASSERT_EQ(StoredPixel(im.image, x, y), (200 + i) << 24 | i << 16 | (2 * i) << 8 | (3 * i)) << x << "," << y;
        }
    OwnedImage notTiff;
    EXPECT_NE(RunLoader(&LoadTiffImage, Bytes{'I', 'X', 0, 0}, notTiff.get()), 0);
}

TEST(ImageWriters, PngHasAlphaOnlyWhenTheImageHasAndJpegRoundTrips) {
    test_support::ScratchFolder folder(L"kivo-writers");
    OwnedImage rgb;
    AllocBaseImageRGB24(4, 3, rgb.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = static_cast<uint8_t*>(rgb->pixels) + y * rgb->pitch + 3 * x;
            p[0] = uint8_t(10 * x);
            p[1] = uint8_t(20 * y);
            p[2] = 99;
        }
    OwnedImage argb;
    AllocBaseImageARGB8(2, 1, argb.get());
    static_cast<uint32_t*>(argb->pixels)[0] = 0x80102030;
    static_cast<uint32_t*>(argb->pixels)[1] = 0x00FFFFFF;
    std::wstring rgbName = folder / L"rgb.png", argbName = folder / L"argb.png", jpgName = folder / L"shot.jpg";
    ASSERT_EQ(WriteBaseImagePngFile(rgbName.c_str(), rgb.get(), 6), 0);
    ASSERT_EQ(WriteBaseImagePngFile(argbName.c_str(), argb.get(), 6), 0);
    std::string rgbFile = test_support::ReadWholeFile(rgbName), argbFile = test_support::ReadWholeFile(argbName);
    ASSERT_GT(rgbFile.size(), 26u);
    EXPECT_EQ(rgbFile[25], 2);    // colour type RGB
    EXPECT_EQ(argbFile[25], 6);   // RGBA
    OwnedImage back;
    ASSERT_EQ(DecodeBytes(Bytes(rgbFile.begin(), rgbFile.end()), back.get()), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(StoredPixel(back.image, x, y), StoredPixel(rgb.image, x, y)) << x << "," << y;
    OwnedImage backArgb;
    ASSERT_EQ(DecodeBytes(Bytes(argbFile.begin(), argbFile.end()), backArgb.get()), 0);
    EXPECT_EQ(StoredPixel(backArgb.image, 0, 0), 0x80102030u);

    ASSERT_EQ(WriteBaseImageJpegFile(jpgName.c_str(), rgb.get(), 95), 0);
    std::string jpg = test_support::ReadWholeFile(jpgName);
    OwnedImage jpgBack;
    ASSERT_EQ(DecodeBytes(Bytes(jpg.begin(), jpg.end()), jpgBack.get()), 0);
    EXPECT_EQ(jpgBack->width, 4);
    EXPECT_LE(std::abs(int(StoredPixel(jpgBack.image, 1, 1) >> 16) - 99), 12);

    std::wstring badName = folder / L"no-such-folder\\x.png";
    EXPECT_EQ(WritePngFile(badName.c_str(), rgb.get(), 6), -1);
    EXPECT_EQ(WriteJpegFile(badName.c_str(), rgb.get(), 85), -1);
}


// A disk that fills up under the writer: the file was opened, but a block of
// it does not reach the disk, and the write reports the failure and takes
// the cut-off file away. So does a failure before the first block.
TEST(ImageWriters, ABlockThatIsNotWrittenFailsTheFile) {
    test_support::ScratchFolder folder(L"kivo-writers-full");
    OwnedImage rgb;
    ASSERT_EQ(AllocBaseImageRGB24(64, 64, rgb.get()), 0);
    std::memset(rgb->pixels, 0x5A, size_t(rgb->pitch) * 64);
    struct FullDisk {
        static BOOL WINAPI Write(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
            if (written) *written = 0;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
    };
    const auto realWrite = WinApi.WriteFile;
    WinApi.WriteFile = &FullDisk::Write;
    const int png = WritePngFile((folder / L"full.png").c_str(), rgb.get(), 6);
    const int jpeg = WriteJpegFile((folder / L"full.jpg").c_str(), rgb.get(), 85);
    WinApi.WriteFile = realWrite;
    EXPECT_EQ(png, -1);
    EXPECT_EQ(jpeg, -1);
    OwnedImage huge;   // no pixels: the size is refused before any is read
    huge->width = 70000;
    huge->height = 70000;
    huge->format = rgb->format;
    EXPECT_EQ(WritePngFile((folder / L"huge.png").c_str(), huge.get(), 6), -1);
    EXPECT_EQ(WriteJpegFile((folder / L"huge.jpg").c_str(), huge.get(), 85), -1);
    for (const wchar_t* name : {L"full.png", L"full.jpg", L"huge.png", L"huge.jpg"})
        EXPECT_EQ(GetFileAttributesW((folder / name).c_str()), INVALID_FILE_ATTRIBUTES) << static_cast<const void*>(name);
}
} // namespace
