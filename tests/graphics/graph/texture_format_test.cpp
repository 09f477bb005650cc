// Texture-format requests and indexes, the standard formats, texture-size
// division under device limits and mip sizes.
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <vector>

using namespace DuZiz;

namespace {

// Device limits and the GPU flag set for one test, put back afterwards.
class DeviceLimits {
public:
    // The member initializer copies the whole graphics state before the body changes a field, so
    // the copy holds what was there before the test. The guard must be a named local: an unnamed
    // temporary would put the state back at the end of its own statement.
    DeviceLimits(bool gpu, int maxSize, bool powerOfTwo, bool conditional = false, int screenBits = 32)
        : saved_(g_GraphicsSystemState) {
        g_GraphicsSystemState.gpuInterfaceInUse = gpu ? 1 : 0;
        g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
        g_GraphicsSystemState.maxTextureSize = maxSize;
        g_GraphicsSystemState.powerOfTwoRequired = powerOfTwo ? 1 : 0;
        g_GraphicsSystemState.nonPowerOfTwoConditional = conditional ? 1 : 0;
        g_GraphicsSystemState.screen.colorBitDepth = screenBits;
    }
    // Puts back the entire state, not just the six fields set above, and also runs when a failed
    // ASSERT returns early from the test.
    ~DeviceLimits() { g_GraphicsSystemState = saved_; }
private:
    GraphicsSystemState saved_;
};

// Fields start at zero, then the initializer applies depth and alpha choices. Tests set further
// fields on the returned copy, after the initializer, so that it cannot overwrite them.
GraphCreateSettings Settings(int colorBits, int alpha, int alphaTest) {
    GraphCreateSettings s = {};
    InitGraphCreateSettings(&s, colorBits, alpha, alphaTest);
    return s;
}

TEST(TextureFormat, IndexesOfHardwareRequests) {
    DeviceLimits device(true, 2048, false);
    // alphaArg goes to the request builder, while alphaTest goes through the settings. The rows
    // fix the precedence: alpha beats alpha test (8, not 10, at 16 bits), a draw target with alpha
    // gives 37 at either depth, and a blend graph gives 9 although 16 bits with alpha test were
    // asked for.
    struct Row { const char* name; int colorBits, alphaArg, alphaTest, drawTarget, drawTargetAlpha, blend, want; };
    const Row rows[] = {
        {"16-bit alpha test", 16, 0, 1, 0, 0, 0, 10},
        {"16-bit alpha", 16, 1, 1, 0, 0, 0, 8},
        {"32-bit alpha test", 32, 0, 1, 0, 0, 0, 11},
        {"32-bit alpha", 32, 1, 0, 0, 0, 0, 9},
        {"16-bit plain", 16, 0, 0, 0, 0, 0, 6},
        {"32-bit plain", 32, 0, 0, 0, 0, 0, 7},
        {"draw target with alpha, 16-bit", 16, 0, 0, 1, 1, 0, 37},
        {"draw target with alpha, 32-bit", 32, 0, 0, 1, 1, 0, 37},
        {"draw target 16-bit", 16, 0, 0, 1, 0, 0, 35},
        {"draw target 32-bit", 32, 0, 0, 1, 0, 0, 36},
        {"blend graph becomes 32-bit alpha", 16, 0, 1, 0, 0, 1, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GraphCreateSettings s = Settings(r.colorBits, 0, r.alphaTest);
        s.drawTarget = r.drawTarget;
        s.drawTargetAlpha = r.drawTargetAlpha;
        s.blendGraph = r.blend;
        TextureFormatRequest req;
        BuildTextureFormatRequest(&req, &s, 64, 64, r.alphaArg, 0, 0, 0, -1);
        EXPECT_EQ(req.hardware, 1);
        EXPECT_EQ(GetTextureFormatIndex(&req), r.want);
    }
}

TEST(TextureFormat, SoftwareRequestsAndChannelFormats) {
    {
        // The inner block ends this guard's life before the hardware guard below takes its copy. A
        // colour depth of 0 in the settings leaves the choice to the screen, set to 16 bits here.
        DeviceLimits device(false, 0, false, false, 16);
        GraphCreateSettings s = Settings(0, 0, 1);
        s.blendGraph = 1;
        TextureFormatRequest req;
        // The next-to-last argument is 3 where the other tests pass 0, and blockKind is still
        // expected to be 0.
        BuildTextureFormatRequest(&req, &s, 8, 8, 0, 0, 0, 3, -1);
        EXPECT_EQ(req.software, 1);
        EXPECT_EQ(req.blendGraph, 1);
        EXPECT_EQ(req.drawTarget, 0);   // a blend image is never a draw target
        EXPECT_EQ(req.blockKind, 0);
        EXPECT_EQ(req.colorBits, 16);   // the screen's
        EXPECT_EQ(req.mipLevels, 0);
    }
    DeviceLimits device(true, 2048, false);
    // With colorBits at 0 the channel description alone picks the format. The same single 8-bit
    // channel gives 27 as a plain texture and 41 as a draw target.
    struct Row { const char* name; int channels, bits, isFloat, colorBits, drawTarget, want; };
    const Row rows[] = {
        {"4 x 32-bit float", 4, 32, 1, 0, 0, 26},
        {"4 x 16-bit float", 4, 16, 1, 0, 0, 25},
        {"1 x 8-bit", 1, 8, 0, 0, 0, 27},
        {"1 x 16-bit", 1, 16, 0, 0, 0, 28},
        {"1 x 32-bit float", 1, 32, 1, 0, 0, 30},
        {"2 x 16-bit float", 2, 16, 1, 0, 0, 33},
        {"1 x 8-bit draw target", 1, 8, 0, 0, 1, 41},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GraphCreateSettings s = Settings(r.colorBits, 0, 0);
        s.channelCount = r.channels;
        s.channelBits = r.bits;
        s.floatChannels = r.isFloat;
        s.drawTarget = r.drawTarget;
        // Set for plain textures too, so those rows also show that the draw-target fields do not
        // sway the index while drawTarget is 0.
        s.drawTargetChannels = r.channels;
        s.drawTargetFloat = r.isFloat;
        TextureFormatRequest req;
        BuildTextureFormatRequest(&req, &s, 4, 4, 0, 0, 0, 0, -1);
        EXPECT_EQ(GetTextureFormatIndex(&req), r.want);
    }
}

TEST(TextureFormat, FullMipChainAndMipSizes) {
    DeviceLimits device(true, 2048, false);
    GraphCreateSettings s = Settings(32, 0, 0);
    // -1 asks for the full chain, counted on the longer side: 640, 320, 160, 80, 40, 20, 10, 5, 2,
    // 1 makes 10 levels, where 480 alone would give 9.
    s.mipLevels = -1;
    TextureFormatRequest req;
    BuildTextureFormatRequest(&req, &s, 640, 480, 0, 0, 0, 0, -1);
    EXPECT_EQ(req.mipLevels, 10);
    // On hardware 0 becomes one level, the base image; the software request above keeps 0.
    s.mipLevels = 0;
    BuildTextureFormatRequest(&req, &s, 640, 480, 0, 0, 0, 0, -1);
    EXPECT_EQ(req.mipLevels, 1);
    int w, h;
    // 5 and 3 halved three times reach 0, and each side is held at 1.
    GetMipLevelSize(5, 3, 3, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // Halving rounds down: 480 / 128 is 3.75 and gives 3.
    GetMipLevelSize(640, 480, 7, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
}

TEST(TextureFormat, StandardFormats) {
    const ColorFormat* f = GetStandardTextureColorFormat(1, 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->redMask, 0xFF0000u);
    EXPECT_EQ(f->greenMask, 0xFF00u);
    EXPECT_EQ(f->blueMask, 0xFFu);
    EXPECT_EQ(f->alphaMask, 0xFF000000u);
    // Indexes 10 and 6 are those the 16-bit alpha-test and plain requests yield: one alpha bit at
    // the top, and six bits of green.
    EXPECT_EQ(GetStandardTextureFormat(10)->alphaMask, 0x8000u);
    EXPECT_EQ(GetStandardTextureFormat(6)->greenMask, 0x07E0u);
    EXPECT_EQ(GetStandardTextureFormat(12)->kind, 1);
    EXPECT_EQ(GetStandardTextureFormat(12)->colorBitDepth, 4);
    EXPECT_EQ(GetStandardTextureFormat(22)->kind, 11);
    EXPECT_EQ(GetStandardTextureFormat(22)->colorBitDepth, 8);
    EXPECT_EQ(GetStandardTextureFormat(26)->channelCount, 4);
    EXPECT_EQ(GetStandardTextureFormat(26)->channelBits, 32);
    EXPECT_EQ(GetStandardTextureFormat(26)->floatFlag, 1);
    EXPECT_EQ(GetStandardTextureFormat(44)->channelCount, 1);   // draw-target twin of 30
    EXPECT_EQ(GetStandardTextureFormat(23)->bytesPerPixel, 0);
    // An index without a format gives null, unlike 23, which has an entry with 0 bytes per pixel.
    EXPECT_EQ(GetStandardTextureFormat(49), nullptr);
}

// A length within the largest size stays one piece, rounded up if need be: 300 gives 512. A longer
// one is cut into largest pieces first. For 700 on 512 the rest is 188, not above three quarters
// of 256 (192), so 128 is taken; the last 60 is above three quarters of 64 (48) and gets a full
// 64. The pieces may therefore cover more than the length, here 704.
TEST(TextureFormat, SidesAreCutIntoTextureSizes) {
    struct Row { const char* name; int length, largest; bool powerOfTwo, block; std::vector<int> want; };
    const Row rows[] = {
        {"1000 on 256", 1000, 256, true, false, {256, 256, 256, 256}},
        {"300 on 2048", 300, 2048, true, false, {512}},
        {"5000 on 2048", 5000, 2048, true, false, {2048, 2048, 1024}},
        {"1 wide", 1, 2048, true, false, {1}},
        {"1 wide, blocks", 1, 2048, true, true, {4}},
        {"exactly the maximum", 256, 256, true, false, {256}},
        {"any size fits", 300, 2048, false, false, {300}},
        {"any size, blocks rounded", 30, 2048, false, true, {32}},
        // Longer than the largest size: power-of-two pieces even where any
        // size is allowed; the rest is halved down piece by piece.
        {"any size, too long", 600, 256, false, false, {256, 256, 64, 16, 8}},
        {"rest above three quarters doubles", 700, 512, true, false, {512, 128, 64}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The size limit and the power-of-two rule reach the division through the global state,
        // not as arguments. Made inside the loop, the guard is undone before the next row sets its
        // own limits.
        DeviceLimits device(true, r.largest, r.powerOfTwo);
        int pieces[16] = {};
        int n = DivideIntoTextureSizes(r.length, pieces, 16, 0, r.block ? 1 : 0);
        // Only the first n entries are compared, so a wrong piece count fails as well as a wrong
        // size.
        EXPECT_EQ(std::vector<int>(pieces, pieces + n), r.want);
    }
}

} // namespace
