// Robustness of every image loader against damaged files: thousands of
// mutated fixtures per loader (fixed seed), each of which must be refused
// or give an image whose pixel buffer holds every row it claims, within
// the size cap, with nothing left allocated after the image is freed.
// The draw headers come before <windows.h>, whose DrawState macro would
// rename the draw state type.
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_test_support.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include <gtest/gtest.h>
#include <io.h>
#include <cstdio>
#include <fcntl.h>
#include <windows.h>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include "core/tracked_memory.h"
#include "graphics/block_decode.h"
#include "graphics/image_codecs.h"
#include "graphics/image_readers.h"
#include "graphics/png_decoder.h"
#include "image_test_util.h"
#include "writers/image_writer.h"
#include <tiffio.h>

using namespace DuZiz;
using namespace gfx_test;
using namespace kivo_tools;

namespace {

// The outside libraries print their complaints to stderr; thousands of
// them say nothing here.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = _dup(2);
        int null = _open("NUL", _O_WRONLY);
        _dup2(null, 2);
        _close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
    }

private:
    int saved_;
};

std::vector<uint32_t> Values(int n, uint32_t mask) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(uint32_t(i % 5 < 2 ? 7 : i * 2654435761u >> 8) & mask);
    return v;
}

std::vector<Bytes> RowsOf(int h, int rowBytes) {
    std::vector<Bytes> rows(size_t(h), Bytes(size_t(rowBytes), 0));
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < rowBytes; ++i) rows[y][i] = uint8_t(i % 3 ? y * 9 + i : i * 77);
    return rows;
}

// One of each layout and codec libtiff decodes in this build: every one is
// reached by any game image that starts as a TIFF does.
std::vector<TiffLayout> TiffLayouts() {
    std::vector<TiffLayout> all;
    auto add = [&](int bits, int samples, int photometric, int compression) -> TiffLayout& {
        TiffLayout l;
        l.bitsPerSample = bits;
        l.samplesPerPixel = samples;
        l.photometric = photometric;
        l.compression = compression;
        all.push_back(l);
        return all.back();
    };
    add(8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    add(8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW).predictor = 2;
    add(8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE).extraSamples = EXTRASAMPLE_UNASSALPHA;
    add(16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE).predictor = 2;
    add(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW).planar = 2;
    add(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS).mode = "wb";
    add(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS).mode = "w8";
    add(4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE).orientation = ORIENTATION_BOTRIGHT;
    add(2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW).fillOrder = FILLORDER_LSB2MSB;
    add(16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE).orientation = ORIENTATION_LEFTTOP;
    add(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3);
    add(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    add(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE).raw = true;
    add(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLEW).raw = true;
    add(2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NEXT).raw = true;
    add(4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_THUNDERSCAN).raw = true;
    add(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    add(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS);
    add(8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE);
    add(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE).subsampling = 2;
    add(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE).subsampling = 1;
    add(8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_NONE);
    add(32, 3, PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG);
    add(32, 1, PHOTOMETRIC_LOGL, COMPRESSION_SGILOG);
    add(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PIXARLOG);
    return all;
}

struct LoaderFixtures {
    const char* name;
    ImageLoaderFn loader;
    std::vector<Bytes> files;
    int mutations;
};

std::vector<LoaderFixtures> AllFixtures() {
    std::vector<LoaderFixtures> all;
    {
        std::vector<Bytes> f;
        BmpOptions o;
        o.width = 6;
        o.height = 5;
        f.push_back(WriteBmp(o, Values(30, 0xFFFFFF)));
        o.bitCount = 8;
        o.palette = Values(256, 0xFFFFFF);
        f.push_back(WriteBmp(o, Values(30, 0xFF)));
        o.compression = 1;
        f.push_back(WriteBmp(o, Values(30, 3)));
        o.bitCount = 4;
        o.compression = 2;
        f.push_back(WriteBmp(o, Values(30, 3)));
        o.bitCount = 1;
        o.compression = 0;
        o.topDown = true;
        f.push_back(WriteBmp(o, Values(30, 1)));
        BmpOptions v5;
        v5.width = 3;
        v5.height = 3;
        v5.bitCount = 16;
        v5.compression = 3;
        v5.headerSize = 124;
        v5.masks[0] = 0xF800;
        v5.masks[1] = 0x7E0;
        v5.masks[2] = 0x1F;
        f.push_back(WriteBmp(v5, Values(9, 0xFFFF)));
        all.push_back({"BMP", &LoadBmpImage, f, 3000});
    }
    {
        std::vector<Bytes> f;
        TgaOptions o;
        o.width = 6;
        o.height = 4;
        o.type = 10;
        o.footer = true;
        f.push_back(WriteTga(o, Values(24, 0xFFFFFFFF)));
        o.type = 9;
        o.depth = 24;
        o.colorMap = Values(16, 0xFFFFFF);
        o.topDown = false;
        f.push_back(WriteTga(o, Values(24, 15)));
        TgaOptions plain;
        plain.width = 5;
        plain.height = 3;
        plain.depth = 16;
        plain.rightToLeft = true;
        f.push_back(WriteTga(plain, Values(15, 0x7FFF)));
        all.push_back({"TGA", &LoadTgaImage, f, 3000});
    }
    {
        std::vector<Bytes> f;
        DdsOptions cube;
        cube.width = 8;
        cube.height = 8;
        cube.flags |= 0x20000;
        cube.mipCount = 2;
        cube.fourCc = FourCc("DXT1");
        cube.caps |= 0x8 | 0x400000;
        cube.caps2 = 0x200 | 0xFC00;
        f.push_back(WriteDds(cube, Bytes(6 * (32 + 8), 0x5A)));
        DdsOptions dxt5;
        dxt5.width = 5;
        dxt5.height = 7;
        dxt5.fourCc = FourCc("DXT5");
        f.push_back(WriteDds(dxt5, Bytes(4 * 16, 0xA5)));
        DdsOptions plain;
        plain.width = 4;
        plain.height = 4;
        plain.flags |= 0x20000 | 0x8;
        plain.pitch = 16;
        plain.mipCount = 3;
        plain.caps |= 0x8 | 0x400000;
        plain.pixelFlags = 0x41;
        plain.bitCount = 32;
        plain.masks[0] = 0xFF0000;
        plain.masks[1] = 0xFF00;
        plain.masks[2] = 0xFF;
        plain.masks[3] = 0xFF000000;
        f.push_back(WriteDds(plain, Bytes(64 + 16 + 4, 0x33)));
        all.push_back({"DDS", &LoadDdsImage, f, 3000});
    }
    {
        std::vector<Bytes> f;
        OwnedImage argb, pal, block;
        AllocBaseImageARGB8(3, 3, argb.get());
        std::memset(argb->pixels, 0x42, 36);
        f.push_back(WriteDbim(argb.image));
        AllocBaseImagePalette8(5, 2, pal.get());
        std::memset(pal->pixels, 3, 16);
        f.push_back(WriteDbim(pal.image));
        SetColorFormatA8R8G8B8(&block->format);
        block->format.kind = kColorKindDxt3;
        block->width = 8;
        block->height = 4;
        block->pixels = TrackedAllocZeroed(32, "test", __LINE__);
        f.push_back(WriteDbim(block.image, 32));
        all.push_back({"DBIM", &LoadDBIMImage, f, 3000});
    }
    {
        std::vector<Bytes> f = {WriteRawBgra(4, 3, Values(12, 0xFFFFFFFF)),
                                WriteRawBgra(3, 2, Values(6, 0xFFFFFFFF), true, 9)};
        all.push_back({"BGRA", &LoadRawBGRAImage, f, 3000});
    }
    std::vector<Bytes> png;
    {
        PngRawOptions o;
        o.width = 5;
        o.height = 4;
        o.colorType = 6;
        o.filters = {0, 1, 2, 3, 4};
        o.idatParts = 2;
        png.push_back(WritePngRaw(o, RowsOf(4, 20)));
        PngRawOptions p;
        p.width = 7;
        p.height = 3;
        p.depth = 4;
        p.colorType = 3;
        p.palette = Bytes(12 * 3, 0x40);
        p.trns = {1, 2, 3};
        p.filters = {4, 3};
        png.push_back(WritePngRaw(p, RowsOf(3, 4)));
        PngRawOptions g;
        g.width = 3;
        g.height = 3;
        g.depth = 16;
        g.colorType = 0;
        g.trns = {0, 9};
        g.filters = {2};
        png.push_back(WritePngRaw(g, RowsOf(3, 6)));
        all.push_back({"PNG (own decoder)", &LoadPngImageFast, png, 3000});
    }
    {
        std::vector<Bytes> f = png;
        f.push_back(WritePngLib(5, 5, 8, 2, RowsOf(5, 15), {}, {0, 1, 0, 2, 0, 3}, 1));
        all.push_back({"PNG (libpng)", &LoadPngImageLib, f, 2000});
    }
    {
        Bytes rgb;
        for (int i = 0; i < 16 * 16 * 3; ++i) rgb.push_back(uint8_t(i * 37));
        std::vector<Bytes> f = {WriteJpeg(16, 16, 3, rgb, 80), WriteJpeg(8, 8, 1, Bytes(64, 100), 80)};
        // Progressive and arithmetic scans, restart markers, odd sizes and
        // every sampling the decoder has its own path for.
        Bytes odd(17 * 13 * 4);
        for (size_t i = 0; i < odd.size(); ++i) odd[i] = uint8_t(i * 29 + 5);
        const JpegCoding codings[] = {
            {true, false, 0, 2}, {true, true, 1, 1}, {false, false, 1, 1}, {false, true, 0, 2}};
        for (const JpegCoding& c : codings) f.push_back(WriteJpeg(17, 13, 3, odd, 70, c));
        f.push_back(WriteJpeg(17, 13, 4, odd, 70, codings[3]));
        f.push_back(WriteJpeg(17, 13, 1, odd, 70, codings[1]));
        all.push_back({"JPEG", &LoadJpegImage, f, 2000});
    }
    {
        Bytes rgba(6 * 5 * 4, 0);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? 255 : i * 3);
        std::vector<Bytes> f = {WriteTiff(6, 5, rgba, 2)};
        for (const TiffLayout& layout : TiffLayouts()) f.push_back(WriteTiffLayout(layout));
        all.push_back({"TIFF", &LoadTiffImage, f, 2000});
    }
    return all;
}

// Damage: a few bytes replaced (mostly in the header), a 32-bit field set
// to an extreme value, or the file cut short.
Bytes Mutate(const Bytes& in, std::mt19937& rng) {
    Bytes out = in;
    auto pick = [&](size_t n) { return size_t(rng() % (n ? n : 1)); };
    switch (rng() % 4) {
    case 0:
    case 1: {
        int count = 1 + int(rng() % 4);
        for (int i = 0; i < count; ++i) {
            size_t at = rng() % 2 ? pick(std::min<size_t>(out.size(), 80)) : pick(out.size());
            out[at] = uint8_t(rng());
        }
        break;
    }
    case 2: {
        static const uint32_t kExtremes[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x10000, 0xFFFF, 0x8000};
        size_t at = pick(std::min<size_t>(out.size(), 140) - 3);
        uint32_t v = kExtremes[rng() % 8];
        bool bigEndian = rng() % 2;
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i));
        break;
    }
    default: out.resize(pick(out.size())); break;
    }
    return out;
}

// The bytes an accepted image's pixel buffer must hold for its claims.
int64_t ClaimedBytes(const BaseImage& im) {
    int faces = im.cubeFaceCount ? 6 : 1;
    if (im.format.kind != kColorKindPlain)
        return BlockImageFaceBytes(im.format.kind, im.width, im.height, im.mipLevelCount) * faces;
    int64_t face = int64_t(im.pitch) * (im.height - 1) + int64_t(im.width) * im.format.bytesPerPixel;
    return faces == 1 ? face : int64_t(im.pitch) * im.height * faces;
}

TEST(ImageMutation, EveryLoaderRefusesOrDecodesDamagedFilesSafely) {
    QuietStderr quiet;
    std::mt19937 rng(20240611);
    for (const LoaderFixtures& fx : AllFixtures()) {
        SCOPED_TRACE(fx.name);
        int accepted = 0;
        for (const Bytes& f : fx.files) {
            OwnedImage im;
            ASSERT_EQ(RunLoader(fx.loader, f, im.get()), 0) << "the unchanged fixture";
        }
        for (int n = 0; n < fx.mutations; ++n) {
            const Bytes& base = fx.files[size_t(n) % fx.files.size()];
            Bytes file = Mutate(base, rng);
            const int bytesBefore = GetTrackedAllocBytes(), blocksBefore = GetTrackedAllocCount();
            BaseImage im;
            int headerOnly = n % 10 == 9;
            int r = RunLoader(fx.loader, file, &im, headerOnly);
            if (r == 0 && !headerOnly) {
                ++accepted;
                ASSERT_NE(im.pixels, nullptr) << n;
                ASSERT_GT(im.width, 0) << n;
                ASSERT_GT(im.height, 0) << n;
                int64_t held = int64_t(GetTrackedAllocBytes()) - bytesBefore;
                ASSERT_LE(held, kMaxImageBytes) << n;
                int64_t claimed = ClaimedBytes(im);
                ASSERT_GE(claimed, 0) << n;
                ASSERT_LE(claimed, held) << n << ": the rows claimed pass the buffer";
                if (im.format.kind >= kColorKindDxt1 && im.format.kind <= kColorKindDxt5) {
                    ASSERT_EQ(DecompressBaseImage(&im, 1), 0) << n;
                }
            } else {
                ASSERT_EQ(im.pixels, nullptr) << n;
            }
            FreeBaseImageCore(&im);
            ASSERT_EQ(GetTrackedAllocBytes(), bytesBefore) << n << ": memory left behind";
            ASSERT_EQ(GetTrackedAllocCount(), blocksBefore) << n;
        }
        // The mutations must leave enough files loadable to test that path.
        EXPECT_GT(accepted, fx.mutations / 100);
    }
}

// The whole chain over damaged files of every format: every loader in
// turn sees data another format's damage produced, and nothing is left
// allocated whatever the outcome.
TEST(ImageMutation, TheChainLeavesNothingBehind) {
    QuietStderr quiet;
    std::mt19937 rng(7);
    std::vector<Bytes> files;
    for (const LoaderFixtures& fx : AllFixtures()) files.insert(files.end(), fx.files.begin(), fx.files.end());
    for (int n = 0; n < 1500; ++n) {
        Bytes file = Mutate(files[size_t(n) % files.size()], rng);
        const int bytesBefore = GetTrackedAllocBytes(), blocksBefore = GetTrackedAllocCount();
        BaseImage im = {};
        if (DecodeBytes(file, &im) == 0) {
            ASSERT_NE(im.pixels, nullptr) << n;
            ASSERT_LE(ClaimedBytes(im), int64_t(GetTrackedAllocBytes()) - bytesBefore) << n;
        }
        FreeBaseImageCore(&im);
        ASSERT_EQ(GetTrackedAllocBytes(), bytesBefore) << n;
        ASSERT_EQ(GetTrackedAllocCount(), blocksBefore) << n;
    }
}

// Pictures as the game shows them: damaged PNG, BMP, JPEG and DDS files
// made into graphs through the graph loader on the software screen and
// drawn placed, stretched, turned and deformed to extreme corners, inside a
// clip rectangle. Each file ends as a graph or a refusal within a few
// seconds, holds at most 64 MiB, and nothing outside the clip rectangle
// changes. KIVO_LONG_MUTATION runs ten times as many.
constexpr uint32_t kCanary = 0x00123456;

class PicturesFromDamagedFiles : public draw_test::DrawTest {
protected:
    // The clip rectangle is (8, 4) to (56, 44); one more column and row
    // are left to it either way.
    static void ExpectCanaryOutsideClip(const char* what, int n) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (x < 8 || x > 56 || y < 4 || y > 44) {
                    ASSERT_EQ(ScreenPixel(x, y), kCanary) << what << " " << n << " at " << x << "," << y;
                }
    }
};

TEST_F(PicturesFromDamagedFiles, ShowOrRefuseAndDrawInsideTheClip) {
    QuietStderr quiet;
    const char* longRun = std::getenv("KIVO_LONG_MUTATION");
    const int perFormat = longRun && *longRun ? 1500 : 150;
    std::mt19937 rng(20261213);
    for (const LoaderFixtures& fx : AllFixtures()) {
        const std::string name = fx.name;
        if (name != "BMP" && name != "DDS" && name != "PNG (libpng)" && name != "JPEG") continue;
        SCOPED_TRACE(fx.name);
        int shown = 0;
        for (int n = 0; n < perFormat; ++n) {
            const Bytes file = Mutate(fx.files[size_t(n) % fx.files.size()], rng);
            FillScreen(kCanary);
            ASSERT_EQ(SetClipRect(8, 4, 56, 44), 0);
            const int before = GetTrackedAllocBytes();
            const DWORD start = GetTickCount();
            const int g = MakeGraphFromMemoryImage(file.data(), int(file.size()));
            // Run-length data can fill a large declared image from a few
            // bytes; what one picture holds is bounded by the decode cap.
            ASSERT_LE(int64_t(GetTrackedAllocBytes()) - before, kMaxImageBytes) << n;
            if (g >= 0) {
                ++shown;
                DrawGraphAt(-3, 40, g, 1);
                DrawGraphStretched(-100000, -7, 100000, 47, g, 1);
                DrawGraphStretched(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, g, 0);
                DrawGraphRotated(32, 24, g, 1, 0, 0, 1e6, 1.0);
                DrawGraphRotated(32, 24, g, 0, 0, 0, -3.5, 1e12);
                DrawGraphQuad(-1e9f, -1e9f, 1e9f, -5, 60, 1e9f, 3e9f, 3e9f, g);
                DrawGraphQuad(0, 0, 16384, 0, 0, 16384, 16384, 16384, g);
                DeleteGraph(g);
            }
            ASSERT_LT(GetTickCount() - start, 3000u) << n;
            ExpectCanaryOutsideClip("picture", n);
        }
        std::printf("%s: %d damaged files, %d shown\n", fx.name, perFormat, shown);
    }
}

// Shapes with the numbers a script can pass at the extremes: lines of every
// thickness, triangles, ovals and boxes whose corners lie far outside the
// screen or 16384 apart (the fixed-point wrap), filled and outlined. Each
// returns at once and draws inside the clip rectangle only.
TEST_F(PicturesFromDamagedFiles, ShapesWithExtremeScriptValuesStayInsideTheClip) {
    const int values[] = {INT32_MIN, -100000, -16384, -8192, -1, 0, 1, 30, 8191, 8192, 16384, 100000, INT32_MAX};
    const int count = int(std::size(values));
    std::mt19937 rng(16384);
    auto v = [&] { return values[rng() % count]; };
    const DWORD start = GetTickCount();
    for (int n = 0; n < 400; ++n) {
        FillScreen(kCanary);
        ASSERT_EQ(SetClipRect(8, 4, 56, 44), 0);
        const DWORD one = GetTickCount();
        const int thickness = int(rng() % 4) == 0 ? v() : 1 + int(rng() % 5);
        DrawLineFront(v(), v(), v(), v(), 0xFFFFFF, thickness);
        DrawLineFront(100, 0, 100, 16384, 0xFFFFFF, 2);
        DrawTriangleFront(v(), v(), v(), v(), v(), v(), 0xFF00FF, int(rng() % 2));
        DrawTriangleFront(0, 0, 5, 16384, 10, 0, 0xFF00FF, 1);
        DrawOvalFront(v(), v(), v(), v(), 0x00FF00, int(rng() % 2));
        DrawOvalFront(32, 24, 100000, 1, 0x00FF00, 1);
        DrawBoxFront(v(), v(), v(), v(), 0x0000FF, int(rng() % 2));
        ASSERT_LT(GetTickCount() - one, 1000u) << n;
        ExpectCanaryOutsideClip("shapes", n);
    }
    EXPECT_LT(GetTickCount() - start, 60000u);
}

} // namespace
