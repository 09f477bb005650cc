// The GPU filter framework without a device: pass plans, pass outputs,
// shader choice by file name, constant layouts, work-texture reuse and the
// two filter archives.
#include "../filter/graph_fixture.h"
#include "data/archive_reader.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/three_d/gpu_objects.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Feeds tables of inputs to the planning functions and compares pass counts, registers, shader
// names and texture handles with expected values, so no rendered pixel is looked at. Pass planning
// and the dispatch calls follow the global GraphicsApiType (0 none, 1 Direct3D 9, 2 Direct3D 11),
// which ApiType sets for one scope and restores in its destructor, even when an ASSERT leaves the
// test early. The layout functions take the interface number as an argument instead. Work textures
// stay cached between calls, so their fixture resets them around each test. The archive test walks
// the shader name table and looks each name up in both archives.
struct ApiType {
    // The old value is saved in the initializer list, before the body overwrites the global.
    explicit ApiType(int type) : saved_(GraphicsApiType) { GraphicsApiType = type; }
    ~ApiType() { GraphicsApiType = saved_; }
    int saved_;
};

// Builds an operation with a 30 x 20 source rectangle. The memset leaves the fields not set here
// at 0, so the plan cases differ only in type and position.
GraphFilterOperation Operation(int type, int left, int top, int x, int y) {
    GraphFilterOperation op;
    std::memset(&op, 0, sizeof op);
    op.type = type;
    op.sourceRect = {left, top, left + 30, top + 20};
    op.destX = x;
    op.destY = y;
    op.divisor = 1;
    return op;
}

// Turns a table index into its file name. An index outside the table or an empty entry gives
// "(none)", so a bad choice shows up as a readable mismatch and not as a read through a null
// pointer.
std::string Name(int entry) {
    return entry >= 0 && entry < kFilterShaderNameCount && FilterShaderNameTable[entry] ? FilterShaderNameTable[entry]
                                                                                          : "(none)";
}

} // namespace

// Each row gives an interface, a filter and the expected plan. The same filter can need different
// pass counts: HSB takes one pass on Direct3D 11 and two on Direct3D 9, unless the hue is locked,
// which brings Direct3D 9 back to one. In these rows the Direct3D 9 plans all ask for a separate
// output, while on the other interfaces a single-pass filter asks for one only when the
// destination is moved.
TEST(GpuFilterPlan, PassCountsAndWorkTextureFlagPerInterface) {
    struct Case {
        const char* what;
        int api, type, hueLock, offset, shaders;
        int passes, separate;
    } const cases[] = {
        {"D3D11 Gauss", 2, kGraphFilterGauss, 0, 0, 1, 2, 1},
        {"D3D11 SSAO", 2, kGraphFilterSsao, 0, 0, 1, 3, 1},
        {"D3D11 mono", 2, kGraphFilterMono, 0, 0, 1, 1, 0},
        {"D3D11 mono to another place", 2, kGraphFilterMono, 0, 1, 1, 1, 1},
        {"D3D11 HSB", 2, kGraphFilterHsb, 0, 0, 1, 1, 0},
        {"D3D9 Gauss", 1, kGraphFilterGauss, 0, 0, 1, 2, 1},
        {"D3D9 HSB", 1, kGraphFilterHsb, 0, 0, 1, 2, 1},
        {"D3D9 HSB premultiplied", 1, kGraphFilterHsbPma, 0, 0, 1, 2, 1},
        {"D3D9 HSB hue lock", 1, kGraphFilterHsb, 1, 0, 1, 1, 1},
        {"D3D9 mono", 1, kGraphFilterMono, 0, 0, 1, 1, 1},
        {"D3D9 Gauss without shaders", 1, kGraphFilterGauss, 0, 0, 0, 1, 1},
        {"no interface Gauss", 0, kGraphFilterGauss, 0, 0, 1, 2, 1},
        {"no interface invert", 0, kGraphFilterInvert, 0, 0, 1, 1, 0},
        {"no interface invert to another place", 0, kGraphFilterInvert, 0, 1, 1, 1, 1},
    };
    // The flag is a global like the interface number but has no guard object, so it is saved here
    // and put back after the loop.
    const int savedShaders = g_GraphicsSystemState.programmableShaders;
    for (const Case& c : cases) {
        ApiType api(c.api);
        g_GraphicsSystemState.programmableShaders = c.shaders;
        // The source corner is (4, 6). With offset 0 the destination is the same point, so the
        // filter works in place; with offset 1 it is (5, 6), one pixel to the right, and the
        // overlapping areas no longer coincide.
        GraphFilterOperation op = Operation(c.type, 4, 6, c.offset ? 5 : 4, 6);
        GraphFilterArguments args;
        std::memset(&args, 0, sizeof args);
        args.hsbMode = c.hueLock;
        ASSERT_EQ(PrepareFilterPassesOnDevice(&op, &args), 0) << c.what;
        EXPECT_EQ(op.passCount, c.passes) << c.what;
        EXPECT_EQ(op.separateOutput, c.separate) << c.what;
    }
    g_GraphicsSystemState.programmableShaders = savedShaders;
}

// The result is the work-texture slot a pass writes to, with -1 for no slot. The last pass goes to
// slot 1 when the destination needs a work texture, and the first Gauss pass goes to slot 0, so
// the second can read slot 0 while writing slot 1. SSAO differs: of its three passes only the
// middle one gets a slot.
TEST(GpuFilterPlan, WherePassesWrite) {
    struct Case {
        const char* what;
        int pass, passes, separate, destinationNeedsWork, slot;
    } const cases[] = {
        {"one pass into a render target", 0, 1, 0, 0, -1},
        {"one pass to another place", 0, 1, 1, 0, -1},
        {"one pass in place", 0, 1, 0, 1, 1},
        {"Gauss horizontal", 0, 2, 1, 0, 0},
        {"Gauss vertical into a render target", 1, 2, 1, 0, -1},
        {"Gauss vertical in place", 1, 2, 1, 1, 1},
        {"SSAO pass 0", 0, 3, 1, 0, -1},
        {"SSAO pass 1", 1, 3, 1, 0, 0},
        {"SSAO pass 2", 2, 3, 1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterPassOutputSlot(c.pass, c.passes, c.separate, c.destinationNeedsWork), c.slot) << c.what;
}

// The choosers return an index into the name table, compared here through Name. Sizes without a
// program of their own still get one: Gauss 12 falls back to the 8-pixel file and down-scale 1
// shares the file of down-scale 2.
TEST(GpuFilterPlan, ShaderFileChosenPerMode) {
    struct Case {
        const char* what;
        int entry;
        const char* name;
    } const cases[] = {
        {"bright clip greater, fill, premultiplied", FilterBrightClipShaderEntry(kBrightClipGreater, 1, 1),
         "BrightClipFillGreater_PMA.pso"},
        {"bright clip less, plain", FilterBrightClipShaderEntry(kBrightClipLess, 0, 0), "BrightClipLess.pso"},
        {"bright clip less, fill", FilterBrightClipShaderEntry(kBrightClipLess, 1, 0), "BrightClipFillLess.pso"},
        {"Gauss 8", FilterGaussShaderEntry(8), "Gauss_08Pixel_PS.pso"},
        {"Gauss 16", FilterGaussShaderEntry(16), "Gauss_16Pixel_PS.pso"},
        {"Gauss 32", FilterGaussShaderEntry(32), "Gauss_32Pixel_PS.pso"},
        {"Gauss 12 takes the first", FilterGaussShaderEntry(12), "Gauss_08Pixel_PS.pso"},
        {"down-scale 1", FilterDownScaleShaderEntry(1), "DownScaleX2.pso"},
        {"down-scale 2", FilterDownScaleShaderEntry(2), "DownScaleX2.pso"},
        {"down-scale 4", FilterDownScaleShaderEntry(4), "DownScaleX4.pso"},
        {"down-scale 8", FilterDownScaleShaderEntry(8), "DownScaleX8.pso"},
        {"D3D11 HSB", FilterHsbShaderEntry(2, 0, 0, 0), "Hsb_HSB_BASE.pso"},
        {"D3D11 HSB hue lock, premultiplied", FilterHsbShaderEntry(2, 1, 0, 1), "Hsb_HSB_HLOCK_PMA.pso"},
        {"D3D9 HSB pass 0", FilterHsbShaderEntry(1, 0, 0, 0), "Hsb_RGB_TO_HSB.pso"},
        {"D3D9 HSB pass 1, premultiplied", FilterHsbShaderEntry(1, 0, 1, 1), "Hsb_HSB_TO_RGB_PMA.pso"},
        {"D3D9 HSB hue lock", FilterHsbShaderEntry(1, 1, 0, 0), "Hsb_HSB_HLOCK.pso"},
        {"YUV 13 without UV", FilterYuvShaderEntry(kGraphFilterY2uv2ToRgb, 0), "Y2uv2ToRgb.pso"},
        {"YUV 14 with UV", FilterYuvShaderEntry(kGraphFilterY2uv1ToRgb, 1), "Y2uv1ToRgb.pso"},
        {"YUV 15 without UV", FilterYuvShaderEntry(kGraphFilterY2uv2ToRgbRra, 0), "Y2uv2ToRgb_RRA.pso"},
        {"YUV 16 with UV", FilterYuvShaderEntry(kGraphFilterY2uv1ToRgbRra, 1), "Y2uv1ToRgb_RRA.pso"},
    };
    for (const Case& c : cases) EXPECT_EQ(Name(c.entry), c.name) << c.what;
}

// Every layout function writes into the same register array c, and the checks after a call read
// what that call left there. Where a return value is checked, it is the number of registers in
// use, so the index of the last register is one less.
TEST(GpuFilterPlan, ConstantLayouts) {
    FilterRegisters c = {};
    const float weights[4] = {0.4f, 0.2f, 0.1f, 0.05f};
    // Direct3D 11 Gauss over a 16 x 8 texture: weights, then offsets 0,
    // 1.5, 3.5, ... texels two per register.
    EXPECT_EQ(FilterGaussConstants(2, 0, weights, 4, 16, 8, c), 12);
    EXPECT_FLOAT_EQ(c[0][1], 0.2f);
    EXPECT_FLOAT_EQ(c[1][0], 0.0f) << "weights past the count are 0";
    // Offset i is 2i - 0.5 texels, except that offset 0 is 0, and it sits in register 4 + i/2.
    // Offset 1 is 1.5 in c[4][2], offset 2 is 3.5 in c[5][0], and offset 15 is 29.5 in c[11][2],
    // the last of the 12 registers.
    EXPECT_FLOAT_EQ(c[4][2], 1.5f / 16);
    EXPECT_FLOAT_EQ(c[5][0], 3.5f / 16);
    EXPECT_FLOAT_EQ(c[11][2], 29.5f / 16);
    EXPECT_FLOAT_EQ(c[5][1], 0.0f);
    // Direction 1 moves the offsets from the x to the y component, so they are divided by the
    // height 8 and no longer by the width 16.
    FilterGaussConstants(2, 1, weights, 4, 16, 8, c);
    EXPECT_FLOAT_EQ(c[4][2], 0.0f);
    EXPECT_FLOAT_EQ(c[4][3], 1.5f / 8);
    // Direct3D 9: size, weights from c1, one offset per register from c5.
    EXPECT_EQ(FilterGaussConstants(1, 0, weights, 4, 16, 8, c), 21);
    EXPECT_FLOAT_EQ(c[0][0], 16.0f);
    EXPECT_FLOAT_EQ(c[0][1], 8.0f);
    EXPECT_FLOAT_EQ(c[1][0], 0.4f);
    // With one offset per register, offset i is in c[5 + i]: offset 1 in c[6] and offset 15 in
    // c[20], the last of the 21.
    EXPECT_FLOAT_EQ(c[6][0], 1.5f / 16);
    EXPECT_FLOAT_EQ(c[20][0], 29.5f / 16);

    // Eight registers with two x, y pairs each hold 16 sample points, running from -3 to 3 texels
    // on both axes. Factor 1 needs a single point with no shift.
    EXPECT_EQ(FilterDownScaleConstants(8, 64, 32, c), 8);
    EXPECT_FLOAT_EQ(c[0][0], -3.0f / 64);
    EXPECT_FLOAT_EQ(c[0][1], -3.0f / 32);
    EXPECT_FLOAT_EQ(c[0][2], -1.0f / 64);
    EXPECT_FLOAT_EQ(c[7][2], 3.0f / 64);
    EXPECT_FLOAT_EQ(c[7][3], 3.0f / 32);
    EXPECT_EQ(FilterDownScaleConstants(1, 64, 32, c), 1);
    EXPECT_FLOAT_EQ(c[0][0], 0.0f);

    FilterMonoConstants(0.1f, 0.2f, c);
    EXPECT_FLOAT_EQ(c[1][0], 0.2f * 1.402f);
    EXPECT_FLOAT_EQ(c[1][1], 0.1f * 0.34414f - 0.2f * 0.71414f);
    EXPECT_FLOAT_EQ(c[1][2], 0.1f * 1.772f);

    // The colour is packed as alpha, red, green, blue from the top byte down, while the register
    // order is red, green, blue, alpha: 0x80 ends up last as 128/255.
    FilterReplacementConstants(0x80FF4020u, 0x00000000u, c);
    EXPECT_FLOAT_EQ(c[0][0], 1.0f);
    EXPECT_FLOAT_EQ(c[0][1], 64.0f / 255);
    EXPECT_FLOAT_EQ(c[0][2], 32.0f / 255);
    EXPECT_FLOAT_EQ(c[0][3], 128.0f / 255);

    // Saturation is scaled only on the positive side: 0.2 becomes 1.0, while -0.2 is passed on
    // unchanged.
    FilterHsbConstants(1.5f, 0.2f, -0.3f, c);
    EXPECT_FLOAT_EQ(c[0][1], 1.0f) << "a positive saturation counts five times";
    FilterHsbConstants(1.5f, -0.2f, -0.3f, c);
    EXPECT_FLOAT_EQ(c[0][1], -0.2f);

    // YUV: Y 300 x 200 in 512 x 256, UV 150 x 100 in 256 x 128.
    EXPECT_EQ(FilterYuvConstants(kGraphFilterY2uv1ToRgb, 1, 300, 200, 512, 256, 150, 100, 256, 128, c), 1);
    EXPECT_FLOAT_EQ(c[0][0], 1.0f);
    EXPECT_FLOAT_EQ(c[0][1], 1.0f);
    // Half of the used part of the texture width: 300 of 512 texels are filled, so the value is
    // 300/512/2, about 0.293. The UV texture gives the same number from 150 of 256.
    EXPECT_FLOAT_EQ(c[0][2], 300.0f / 512 / 2);
    EXPECT_FLOAT_EQ(c[0][3], 150.0f / 256 / 2);
    // Without a UV graph the plain conversion needs no constants and returns 0, but the RRA
    // variant still needs its one register.
    EXPECT_EQ(FilterYuvConstants(kGraphFilterY2uv2ToRgb, 0, 300, 200, 512, 256, 0, 0, 1, 1, c), 0);
    EXPECT_EQ(FilterYuvConstants(kGraphFilterY2uv2ToRgbRra, 0, 300, 200, 512, 256, 0, 0, 1, 1, c), 1);
    EXPECT_FLOAT_EQ(c[0][0], 0.0f);
    EXPECT_FLOAT_EQ(c[0][2], 300.0f / 512 / 2);

    EXPECT_EQ(FilterScaleConstants(2, 1, 64, 32, c), 1);
    EXPECT_FLOAT_EQ(c[0][2], 2.0f / 64);
    EXPECT_EQ(FilterScaleConstants(1, 0, 64, 32, c), 2);
    EXPECT_FLOAT_EQ(c[0][2], 0.0f);
    EXPECT_FLOAT_EQ(c[1][0], 1.0f / 64);

    // Four corner vertices of 21 floats each. Position comes first, and floats 5 to 20 are eight
    // x, y pairs of texture coordinates.
    float v[4][21];
    FilterScaleVertices(2, 1, 100, 50, 64, 32, v);
    EXPECT_FLOAT_EQ(v[3][0], 100.0f);
    EXPECT_FLOAT_EQ(v[3][1], 50.0f);
    // The first four pairs are one column of four rows at -1.5 texels and the next four a column
    // at -0.5. The two-texel step in c[0][2] above is the distance from these to the columns at
    // 0.5 and 1.5.
    EXPECT_FLOAT_EQ(v[3][5], 1.0f - 1.5f / 64) << "first column";
    EXPECT_FLOAT_EQ(v[3][6], 1.0f - 1.5f / 32) << "first row";
    EXPECT_FLOAT_EQ(v[0][13], -0.5f / 64) << "second column";
    EXPECT_FLOAT_EQ(v[0][20], 1.5f / 32) << "fourth row";
    FilterScaleVertices(1, 0, 100, 50, 64, 32, v);
    // Direct3D 9 puts pixel centres on whole coordinates, so the corners move by half a pixel: 0
    // becomes -0.5 and 50 becomes 49.5.
    EXPECT_FLOAT_EQ(v[0][0], -0.5f);
    EXPECT_FLOAT_EQ(v[3][1], 49.5f);
    // This mode uses six pairs, from -2.5 to 2.5 texels, which leaves floats 17 to 20 unused and
    // set to 0.
    EXPECT_FLOAT_EQ(v[0][6], -2.5f / 32);
    EXPECT_FLOAT_EQ(v[0][16], 2.5f / 32);
    EXPECT_FLOAT_EQ(v[0][17], 0.0f) << "the last two pairs are 0";
    EXPECT_FLOAT_EQ(v[0][20], 0.0f);

    const float (*samples)[4] = SsaoSampleVectors();
    for (int i = 0; i < 64; ++i) {
        const float length = std::sqrt(samples[i][0] * samples[i][0] + samples[i][1] * samples[i][1] +
                                       samples[i][2] * samples[i][2]);
        // The length grows with the square of the index, which crowds the samples near the centre:
        // 0.1 for i = 0, 0.325 for i = 32 and about 0.972 for i = 63. The check on z keeps them in
        // one half of the sphere.
        EXPECT_NEAR(length, 0.1f + 0.9f * (i / 64.0f) * (i / 64.0f), 0.0005f) << i;
        EXPECT_GE(samples[i][2], 0.0f) << i;
    }
}

// With interface 0 each dispatch call here must return 0, so callers need no check of their own.
TEST(GpuFilterPlan, EveryDispatchDoesNothingWithoutAnInterface) {
    ApiType api(0);
    GraphFilterOperation op = Operation(kGraphFilterMono, 0, 0, 0, 0);
    op.destinationHandle = 12345;
    const FloatColor color = {1, 1, 1, 1};
    const float weights[16] = {}, values[8] = {};
    EXPECT_EQ(FilterMonoOnDevice(&op, 0.1f, 0.1f), 0);
    EXPECT_EQ(FilterGaussOnDevice(&op, 8, weights), 0);
    EXPECT_EQ(FilterDownScaleOnDevice(&op, 2), 0);
    EXPECT_EQ(FilterBrightClipOnDevice(&op, 2, 0.5f, 1, &color, 0), 0);
    EXPECT_EQ(FilterBrightnessScaleOnDevice(&op, 0, 255, 0), 0);
    EXPECT_EQ(FilterHsbOnDevice(&op, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(FilterInvertOnDevice(&op, 0), 0);
    EXPECT_EQ(FilterLevelOnDevice(&op, 0, 0, 1, 0, 1), 0);
    EXPECT_EQ(FilterTwoColorOnDevice(&op, &color, 128, &color, 0), 0);
    EXPECT_EQ(FilterGradientMapOnDevice(&op, 1, 0, 0), 0);
    EXPECT_EQ(FilterReplacementOnDevice(&op, 0, 0, 0), 0);
    EXPECT_EQ(FilterPremultipliedAlphaOnDevice(&op), 0);
    EXPECT_EQ(FilterInterpolatedAlphaOnDevice(&op), 0);
    EXPECT_EQ(FilterYuvToRgbOnDevice(&op, -1), 0);
    EXPECT_EQ(FilterBicubicScaleOnDevice(&op, 10, 10), 0);
    EXPECT_EQ(FilterLanczos3ScaleOnDevice(&op, 10, 10), 0);
    EXPECT_EQ(FilterSsaoOnDevice(&op, 1, values, 0, 0.5f, 1), 0);
    EXPECT_EQ(FilterFloatColorScaleOnDevice(&op, values, values + 4), 0);
    EXPECT_EQ(EndFilterOnDevice(&op), 0);
    EXPECT_EQ(FinishFilterOnDevice(&op, 7, 0), 0);
    // The start values 99 and -1 are markers. The destination comes back as the operation's own
    // handle, and the source keeps its marker, which shows that it is not written.
    int source = 99, destination = -1;
    EXPECT_EQ(GetFilterPassTargetsOnDevice(&op, &source, &destination), 0);
    EXPECT_EQ(destination, 12345);
    EXPECT_EQ(source, 99);
}

// The index is built from powers of two: 18 widths by 18 heights by 2 slots make 648 entries per
// block. 512 x 256 in slot 0 is 9 * 36 + 8 * 2, and slot 1 adds 1. On Direct3D 11 the colour type
// picks the block; on Direct3D 9 the blocks start at 1296 and the float flag picks one. A size
// that is not a power of two, or colour type 3, gives -1.
TEST(GpuFilterPlan, WorkTextureIndices) {
    struct Case {
        int colorType, floatFlag, width, height, slot, d3d9, index;
    } const cases[] = {
        {0, 0, 512, 256, 0, 0, 9 * 36 + 8 * 2},
        {0, 0, 512, 256, 1, 0, 9 * 36 + 8 * 2 + 1},
        {1, 0, 1, 1, 0, 0, 648},
        {2, 0, 131072, 131072, 1, 0, 2 * 648 + 17 * 36 + 17 * 2 + 1},
        {1, 1, 4, 8, 0, 1, 1296 + 648 + 2 * 36 + 3 * 2},
        {1, 0, 4, 8, 0, 1, 1296 + 2 * 36 + 3 * 2},
        {0, 0, 300, 256, 0, 0, -1},
        {3, 0, 4, 4, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterWorkTextureIndex(c.colorType, c.floatFlag, c.width, c.height, c.slot, c.d3d9), c.index)
            << c.colorType << " " << c.width << "x" << c.height;
}

class GpuFilterWorkTextures : public graph_fixture::SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        ResetFilterWorkTextures();
    }
    // Runs in the reverse order of SetUp, so the work textures are reset while the graphics system
    // they belong to is still up.
    void TearDown() override {
        ResetFilterWorkTextures();
        SoftwareGraphics::TearDown();
    }
};

// Requests are rounded up to powers of two before the lookup, so 300 x 200 and 400 x 250 share one
// 512 x 256 texture. Slot 1 gets its own texture of that size, and 513 x 256 needs a new one of
// 1024 x 256.
TEST_F(GpuFilterWorkTextures, PowerOfTwoSizesAreReusedPerSlot) {
    struct Step {
        int width, height, slot;
        int sameAs;   // index of an earlier step whose texture is reused, -1 new
        int textureWidth, textureHeight;
    } const steps[] = {
        {300, 200, 0, -1, 512, 256},
        {400, 250, 0, 0, 512, 256},
        {512, 256, 0, 0, 512, 256},
        {300, 200, 1, -1, 512, 256},
        {513, 256, 0, -1, 1024, 256},
        {1, 1, 0, -1, 1, 1},
    };
    std::vector<int> handles;
    for (const Step& s : steps) {
        int h = Graphics_D3D11_GetFilterWorkTexture(0, s.width, s.height, s.slot);
        ASSERT_GE(h, 0) << s.width << "x" << s.height;
        int w = 0, hh = 0;
        QueryGraphSize(h, &w, &hh);
        EXPECT_EQ(w, s.textureWidth);
        EXPECT_EQ(hh, s.textureHeight);
        if (s.sameAs >= 0) {
            EXPECT_EQ(h, handles[size_t(s.sameAs)]) << s.width << "x" << s.height;
        } else {
            // A new texture must differ from every earlier handle, or two passes could end up
            // sharing one surface.
            for (int earlier : handles) EXPECT_NE(h, earlier) << s.width << "x" << s.height;
        }
        handles.push_back(h);
    }
    // A deleted work texture is made again.
    DeleteGraph(handles[0]);
    // Only a live record is asked for, not a different handle number. The next request, with
    // another size that rounds the same way, must then find this texture.
    int again = Graphics_D3D11_GetFilterWorkTexture(0, 300, 200, 0);
    EXPECT_GE(again, 0);
    EXPECT_NE(GetGraphRecord(again, 0), nullptr);
    EXPECT_EQ(Graphics_D3D11_GetFilterWorkTexture(0, 400, 250, 0), again);
}

// A name in neither exception list must be in both archives; a listed one must be in its own
// archive and absent from the other.
TEST(GpuFilterArchives, EveryNamedProgramIsInItsBackEndsArchive) {
    ASSERT_EQ(Graphics_D3D11_LoadBaseShaderCode(), 1);
    ArchiveRecord* archives[2] = {Graphics_D3D11_FilterShaderArchive(), Graphics_D3D9_FilterShaderArchive()};
    ASSERT_NE(archives[0], nullptr);
    ASSERT_NE(archives[1], nullptr);
    const std::vector<std::string> d3d11Only = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso",
                                                "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso"};
    const std::vector<std::string> d3d9Only = {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                               "Hsb_HSB_TO_RGB_PMA.pso"};
    auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        for (const std::string& n : list)
            if (n == name) return true;
        return false;
    };
    int named = 0;
    for (int i = 0; i < kFilterShaderNameCount; ++i) {
        // Empty table entries are skipped and not counted, so the total at the end covers named
        // programs only.
        if (FilterShaderNameTable[i] == nullptr) continue;
        ++named;
        const std::string name = FilterShaderNameTable[i];
        std::wstring path(name.begin(), name.end());
        for (int back = 0; back < 2; ++back) {
            const bool expected = back == 0 ? !listed(d3d9Only, name) : !listed(d3d11Only, name);
            uint32_t position = 0, size = 0;
            const bool found = GetArchiveFileLocation(*archives[back], path.c_str(), &position, &size) >= 0;
            EXPECT_EQ(found, expected) << name << (back ? " (Direct3D 9)" : " (Direct3D 11)");
            // A missing or misplaced program has already been reported by the check above, and
            // without a position there is no code to read.
            if (!found || !expected) continue;
            const uint8_t* code = GetArchiveImage(*archives[back]) + position;
            // Stops before the four-byte reads below if the entry is shorter than that.
            ASSERT_GE(size, 4u) << name;
            uint32_t token;
            // Copied and not read through a cast pointer, since a position inside the archive need
            // not be aligned for a 32-bit value.
            std::memcpy(&token, code, 4);
            if (back == 0)
                EXPECT_EQ(std::memcmp(code, "DXBC", 4), 0) << name;
            else
                EXPECT_TRUE(token == 0xFFFF0200u || token == 0xFFFF0300u) << name << std::hex << " " << token;
        }
    }
    // Must change along with the table when a named shader is added or removed.
    EXPECT_EQ(named, 51);
}
