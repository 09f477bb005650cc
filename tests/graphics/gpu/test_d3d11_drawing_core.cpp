/*
 * Checks a Direct3D 11 drawing layer in two stages: first the lookup tables and choosing
 * functions, which need no device, then drawing on a real device made once for the whole suite. A
 * drawing test binds a small render target, prepares the draw, reserves and commits vertices,
 * flushes the batch and reads pixels back through a staging texture; other tests read the constant
 * buffers' system copies or ask the context what is bound. Vertices wait in a batch until a flush,
 * a state change or a full buffer draws them, so a flush has to come before the read back. The
 * device tests share global state (state cache, vertex batch, constants, shader objects), and the
 * fixture puts defaults back before each one. Tests that drive the front end also save its globals
 * and restore them at the end.
 */
#include "test_d3d11_support.h"
#include "graphics/graphics_system_state.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/three_d/transform3d.h"
#include <memory>
#include <cmath>
#include <deque>

using namespace DuZiz;
using namespace d3d11_test;

// ---- Tables and arithmetic (no device) ----

TEST(D3D11LightTables, NumbersFollowTheLexicalOrderOfSortedTypes) {
    // The lookups below read global tables, so the build has to come first. The 3D choice test
    // further down builds them again for itself, which lets either test run alone.
    Graphics_D3D11_BuildLightIndexTables();
    const D3D11LightIndexTables& t = g_D3D11LightIndexTables;
    struct SixCase {
        int types[6];
        int number;
    };
    // Sequences with t1 <= k - 1 come first: C(k + 5, 5) of them.
    const SixCase six[] = {{{0, 0, 0, 0, 0, 0}, 0},  {{1, 0, 0, 0, 0, 0}, 1},  {{1, 1, 1, 1, 1, 1}, 6},
                           {{2, 0, 0, 0, 0, 0}, 7},  {{3, 0, 0, 0, 0, 0}, 28}, {{3, 3, 3, 3, 3, 3}, 83}};
    // Among six types in falling order, 1 sequence starts with 0, 6 start with 1, 21 with 2 and 56
    // with 3. The first numbers of these groups are therefore 0, 1, 7 and 28, and the last of the
    // 84 sequences is number 83.
    for (const SixCase& c : six) {
        const int* y = c.types;
        // Six types of two bits each form the key, with the first type in the highest place.
        // (3,0,0,0,0,0) gives 3 * 1024 = 3072, and that slot holds number 28.
        const int index = y[0] * 1024 + y[1] * 256 + y[2] * 64 + y[3] * 16 + y[4] * 4 + y[5];
        EXPECT_EQ(t.six[index], c.number) << "index " << index;
        // The reverse table has to lead from the number back to the same six types, so an error in
        // either direction shows up here.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.sixTypes[c.number][i], y[i]);
    }
    // Key 256 spells the types 0, 1, 0, 0, 0, 0. They rise from the first to the second place, so
    // the slot keeps -1, which callers can use to tell that the lights were not sorted.
    EXPECT_EQ(t.six[0 * 1024 + 1 * 256], -1) << "an unsorted sequence has no number";
    struct ThreeCase {
        int a, b, c, number;
    };
    // With three types the groups hold 1, 3, 6 and 10 sequences and start at 0, 1, 4 and 10, so
    // (3,3,3) is number 19, the last of 20. The key has the same two-bit places: (3,3,3) is 48 +
    // 12 + 3 = 63.
    for (const ThreeCase& c : {ThreeCase{0, 0, 0, 0}, ThreeCase{1, 0, 0, 1}, ThreeCase{2, 0, 0, 4},
                               ThreeCase{3, 0, 0, 10}, ThreeCase{3, 3, 3, 19}})
        EXPECT_EQ(t.three[c.a * 16 + c.b * 4 + c.c], c.number);
    // Without type 2: positions 0, 1, 2 stand for types 0, 1, 3.
    EXPECT_EQ(t.threeNoSpot[1 * 9], 1);
    // With three possible types the key is in base 3: positions (2,2,2) give 18 + 6 + 2 = 26, and
    // that slot holds number 9, the last of ten.
    EXPECT_EQ(t.threeNoSpot[2 * 9 + 2 * 3 + 2], 9);
    // The reverse table gives real types and not positions, so position 2 comes back as type 3. A
    // reader that took the entries for positions would pick the wrong light type.
    EXPECT_EQ(t.threeNoSpotTypes[9][0], 3);
    EXPECT_EQ(t.threeNoSpotTypes[9][2], 3);
    EXPECT_EQ(t.threeNoSpotTypes[1][0], 1);
}

// Checks how a packed image is split: 16-bit lengths, low byte first, are consumed from one
// pointer and code bytes from another. Both pointers are passed by address and move forward, so a
// following set can continue where this one stopped.
TEST(D3D11ShaderCodes, ZeroLengthsTakeNoCodeAndOverrunsFail) {
    // Lengths 3, 0, 2 then five code bytes.
    const uint8_t image[] = {3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'};
    const uint8_t* lengths = image;
    const uint8_t* code = image + 6;
    D3D11ShaderCode entries[3];
    // The first entry takes the bytes at 6 to 8, the second takes none, and the third takes 9 and
    // 10, which ends exactly at the image end of 11. Ending on the limit is still accepted.
    ASSERT_EQ(Graphics_D3D11_AssignShaderCodes(&lengths, &code, entries, 3, image + sizeof(image)), 0);
    EXPECT_EQ(entries[0].code, image + 6);
    EXPECT_EQ(entries[0].length, 3);
    // A zero length leaves a null code pointer and moves the code position by nothing, so the
    // third entry starts right behind the first.
    EXPECT_EQ(entries[1].code, nullptr);
    EXPECT_EQ(entries[2].code, image + 9);
    EXPECT_EQ(lengths, image + 6);
    EXPECT_EQ(code, image + 11);

    // The call above moved both pointers to the end of their parts, so they are set back before
    // the second try.
    lengths = image;
    code = image + 6;
    // With the end given as 10, the third entry would need bytes 9 and 10 and finish at 11, so the
    // call reports -1.
    EXPECT_EQ(Graphics_D3D11_AssignShaderCodes(&lengths, &code, entries, 3, image + 10), -1)
        << "the last code would run one byte past the image";
    // This entry still held image + 9 from the first call, so a null here shows that the failing
    // call overwrote it and left no stale pointer behind.
    EXPECT_EQ(entries[2].code, nullptr);
}

// Checks which state descriptions map to a shared object and at which index, and which ones get -1
// because the index has no room for one of their values. The index is a mixed-radix number built
// from the description's fields, so one wrong weight would make two descriptions share an object.
TEST(D3D11StateTables, SharedObjectIndices) {
    D3D11_SAMPLER_DESC s = {};
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    // The widest finite LOD range, which leaves the mip selection unclamped. It stays the same
    // through all the sampler cases here.
    s.MinLOD = -3.402823466e38f;
    s.MaxLOD = 3.402823466e38f;
    struct SamplerCase {
        D3D11_FILTER filter;
        UINT anisotropy;
        int index;
    };
    // aniso class + 3 * (W + 6 * (V + 6 * (U + 6 * filter index))), clamp = 3.
    for (const SamplerCase& c : {SamplerCase{D3D11_FILTER_MIN_MAG_MIP_LINEAR, 16, 4925},
                                 SamplerCase{D3D11_FILTER_MIN_MAG_MIP_POINT, 16, 389},
                                 SamplerCase{D3D11_FILTER_MIN_MAG_MIP_POINT, 1, 387},
                                 SamplerCase{D3D11_FILTER_MIN_MAG_MIP_POINT, 2, 388},
                                 SamplerCase{D3D11_FILTER_MIN_MAG_MIP_POINT, 4, -1}}) {
        // With three clamp addresses the address part is 3 * (3 + 18 + 108) = 387. Anisotropy 1, 2
        // and 16 add 0, 1 and 2, and 4 has no class, hence -1. The linear filter adds 7 * 648 =
        // 4536, which gives 4925 at anisotropy 16.
        s.Filter = c.filter;
        s.MaxAnisotropy = c.anisotropy;
        EXPECT_EQ(Graphics_D3D11_SharedSamplerIndex(s), c.index) << c.filter << " / " << c.anisotropy;
    }
    // Anisotropy goes back to 16, which gave 389 with this point filter, so the border colour is
    // the one thing left that can turn the answer into -1.
    s.MaxAnisotropy = 16;
    s.BorderColor[3] = 1.0f;
    EXPECT_EQ(Graphics_D3D11_SharedSamplerIndex(s), -1) << "a border colour makes it an own object";

    D3D11_RASTERIZER_DESC r = {};
    r.FillMode = D3D11_FILL_SOLID;
    r.CullMode = D3D11_CULL_NONE;
    r.DepthClipEnable = TRUE;
    r.MultisampleEnable = TRUE;
    // Solid fill has the value 3 and weighs 4, no culling has the value 1 and weighs 16, depth
    // clip adds 2 and multisampling adds 1, so the index is 31.
    EXPECT_EQ(Graphics_D3D11_SharedRasterizerIndex(r), 3 * 4 + 1 * 16 + 2 + 1);
    r.CullMode = D3D11_CULL_BACK;
    r.FillMode = D3D11_FILL_WIREFRAME;
    r.MultisampleEnable = FALSE;
    // Wireframe is 2 and back culling is 3, so the index is 8 + 48 + 2 = 58. With multisampling
    // off the lowest bit is clear, which tells the two flags apart.
    EXPECT_EQ(Graphics_D3D11_SharedRasterizerIndex(r), 2 * 4 + 3 * 16 + 2);
    // The index has no place for a depth bias, so any description with one has to get an object of
    // its own.
    r.DepthBias = 5;
    EXPECT_EQ(Graphics_D3D11_SharedRasterizerIndex(r), -1);

    D3D11_DEPTH_STENCIL_DESC d = {};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    d.StencilReadMask = d.StencilWriteMask = 0xFF;
    d.FrontFace = d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                D3D11_COMPARISON_ALWAYS};
    // The comparison function adds its own value, 4 for less-or-equal. Depth testing and full
    // depth writes together add the other 27, which makes 31.
    EXPECT_EQ(Graphics_D3D11_SharedDepthStencilIndex(d), 18 + 9 + 4);
    d.DepthEnable = FALSE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_ALWAYS;
    // With testing and writing both off, the comparison value of 8 is all that is left.
    EXPECT_EQ(Graphics_D3D11_SharedDepthStencilIndex(d), 8);
    // The stencil fields are not part of the index, so switching stencil on rules out a shared
    // object even though the rest is unchanged.
    d.StencilEnable = TRUE;
    EXPECT_EQ(Graphics_D3D11_SharedDepthStencilIndex(d), -1);

    // The library's cull numbers differ from the D3D11 values: 1 gives back culling, whose D3D11
    // value is 3, and 2 gives front culling. A number such as 5 falls back to no culling.
    EXPECT_EQ(Graphics_D3D11_CullModeOfLibraryMode(1), D3D11_CULL_BACK);
    EXPECT_EQ(Graphics_D3D11_CullModeOfLibraryMode(2), D3D11_CULL_FRONT);
    EXPECT_EQ(Graphics_D3D11_CullModeOfLibraryMode(5), D3D11_CULL_NONE);
}

// Checks the three inputs of a blend description: a table row, seven custom codes and a flag that
// keeps the target's alpha. The checks look at different render target slots (0, 7, 3 and 5), so a
// description that filled the first slot alone would fail.
TEST(D3D11StateTables, BlendDescriptionsOfRowsCustomCodesAndKeptAlpha) {
    const int none[7] = {};
    D3D11_BLEND_DESC d;
    Graphics_D3D11_BuildBlendDesc(16, none, 0, &d);
    EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_REV_SUBTRACT) << "blend mode 3 draws with row 16";
    EXPECT_EQ(d.RenderTarget[7].SrcBlend, D3D11_BLEND_SRC_ALPHA);
    // Row 1 with the keep-alpha flag set. The colour factors stay those of the row, while alpha
    // uses source factor zero and destination factor one, so the drawn alpha has no part in the
    // result.
    Graphics_D3D11_BuildBlendDesc(1, none, 1, &d);
    EXPECT_EQ(d.RenderTarget[3].SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(d.RenderTarget[3].SrcBlendAlpha, D3D11_BLEND_ZERO) << "the target's alpha is kept";
    EXPECT_EQ(d.RenderTarget[3].DestBlendAlpha, D3D11_BLEND_ONE);
    // Custom: enable, source 4 (SRC_ALPHA), destination 7 (INV_DEST_COLOR), op 2 (REV_SUBTRACT),
    // alpha 8 (DEST_ALPHA), 9 (INV_DEST_ALPHA), op 4 (MAX).
    const int custom[7] = {1, 4, 7, 2, 8, 9, 4};
    // Row 32 takes its factors from the seven codes. These codes are not D3D11 values: code 4
    // becomes SRC_ALPHA, whose D3D11 value is 5, and operation 2 becomes REV_SUBTRACT, whose value
    // is 3. Passing them on without translation would select other factors.
    Graphics_D3D11_BuildBlendDesc(32, custom, 0, &d);
    const D3D11_RENDER_TARGET_BLEND_DESC& e = d.RenderTarget[5];
    EXPECT_TRUE(e.BlendEnable);
    EXPECT_EQ(e.SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(e.DestBlend, D3D11_BLEND_INV_DEST_COLOR);
    EXPECT_EQ(e.BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(e.SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);
    EXPECT_EQ(e.DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(e.BlendOpAlpha, D3D11_BLEND_OP_MAX);
    // 15 is the sum of the four channel bits, so red, green, blue and alpha are all written.
    EXPECT_EQ(e.RenderTargetWriteMask, 15);
}

TEST(D3D11VertexFormats, CapacitiesAndPendingFormats) {
    // The division rounds down, as a vertex cannot be split. A 28-byte vertex fits 2,340 times
    // (65,520 bytes) and leaves 16 bytes unused; the batch test below relies on this number.
    const int capacity[8] = {3276, 2340, 1638, 4096, 2730, 1365, 744, 1638};   // 65,536 / stride
    for (int f = 0; f < 8; ++f) EXPECT_EQ(Graphics_D3D11_VertexCapacity(f), capacity[f]) << "format " << f;
    struct Case {
        int kind, dimension, format;
    };
    // The kind counts 0 to 2 in 2D and gives the formats 0 to 2; in 3D, kinds 0 and 1 give 3 and
    // 4. Kind 2 has no 3D format of its own and ends up at format 0.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 0, 2}, Case{0, 1, 3}, Case{1, 1, 4}, Case{2, 1, 0}})
        EXPECT_EQ(Graphics_D3D11_PendingVertexFormat(c.kind, c.dimension), c.format);
    // The size is rounded with (bytes + 16399) / 16 * 16. For 100 bytes that is 16499 / 16 = 1031
    // whole units of 16, or 16,496 bytes, so there is ample spare room for later, larger requests.
    EXPECT_EQ(Graphics_D3D11_GeneralBufferSize(100), 16496);
}

// Checks the factor pair of a wipe for a progress p from 0 to 255 and three widths of the soft
// border. The width selects the band, with factors 4, 2 and 1 for the ranges 64, 100 and 200.
TEST(D3D11DrawChoice, WipeFactors) {
    struct Case {
        int p, range;
        float s, x;   // x in 1/255
    };
    // u = k - p * k / 255, per band (k 1280 / 768 / 512).
    const Case cases[] = {
        {0, 64, 4.0f, 64},       // u 1280 >= 1024: (256 * 64) / 256
        {128, 64, 4.0f, -97},    // u 638: -(255 - 638 * 255 / 1024)
        {255, 64, 4.0f, -255},   // u 0
        {0, 100, 2.0f, 128},     // u 768 >= 512: (256 * 128) / 256
        {0, 200, 1.0f, 255},     // u 512: (512 * 255 - 65280) / 256
        {128, 200, 1.0f, -1},    // u 512 - 257 = 255: -(255 - 255 * 255 / 256)
    };
    // The divisions are on integers and cut off, which the expected values depend on. For p 128
    // and range 64: 128 * 1280 / 255 is 642, u is 638, 638 * 255 / 1024 is 158, and the offset is
    // -(255 - 158) = -97, stored as -97 / 255.
    for (const Case& c : cases) {
        float f[4];
        Graphics_D3D11_WipeFactor(c.p, c.range, f);
        EXPECT_EQ(f[0], 0.0f);
        EXPECT_EQ(f[1], 0.0f);
        EXPECT_EQ(f[2], c.s) << c.p << "/" << c.range;
        EXPECT_FLOAT_EQ(f[3], c.x / 255.0f) << c.p << "/" << c.range;
    }
}

// Entry numbers of the 3D image: sets start at 0 (basic vertex), 8 (per-
// pixel lit), 2360 (shadow vertex), 2362 (unlit vertex), 2366 (vertex-lit
// vertex), 2526 (shadow pixel), 2528 (unlit pixel), 2542 (vertex-lit pixel).
// Light numbers: three lights (3,0,0) 10, (1,0,0) 1, (3,2,1) 14; without
// spots (3,0,0) 4, (1,0,0) 1, (3,1,0) 5; six lights (3,0,0,0,0,0) 28,
// (3,3,1,1,0,0) 28 + 21 + 2 = 51.
TEST(D3D11ThreeDChoice, EntryNumbersOfTheLightsAndSettings) {
    // The chooser turns sorted light types into numbers through these tables, so they have to
    // exist before the first call.
    Graphics_D3D11_BuildLightIndexTables();
    struct Case {
        const char* what;
        D3D11ThreeDChoiceInputs in;
        int vertex, pixel;
    };
    //                    shadow lit  types             specular fog group float model
    const Case cases[] = {
        {"shadow pass", {1, 1, {3, 0, 0, 0, 0, 0}, 1, 1, 3, 0, 0}, 2360, 2526},
        {"shadow pass, float target", {1, 0, {}, 0, 0, 0, 1, 0}, 2360, 2527},
        {"unlit, specular", {0, 0, {3, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0}, 2363, 2528},
        {"unlit, group 4, float target", {0, 0, {}, 0, 1, 4, 1, 0}, 2362, 2528 + 9},
        {"one directional light", {0, 1, {3, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0}, 2366 + 80, 2542 + 112},
        {"point light, specular, fog, group 1, float",
         {0, 1, {1, 0, 0, 0, 0, 0}, 1, 1, 1, 1, 0}, 2366 + 11, 2542 + 35},
        {"directional, spot, point", {0, 1, {3, 2, 1, 0, 0, 0}, 0, 0, 0, 0, 0}, 2366 + 112, 2542 + 140},
        {"four lights go per pixel", {0, 1, {3, 3, 1, 1, 0, 0}, 0, 0, 0, 0, 0}, 0, 8 + 51 * 28},
        {"four lights, specular and fog", {0, 1, {3, 3, 1, 1, 0, 0}, 1, 1, 2, 1, 0}, 3, 8 + 51 * 28 + 2 * 4 + 3},
        {"model variant with one light", {0, 1, {3, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 1}, 0, 8 + 28 * 28},
        {"unsorted slots go unlit", {0, 1, {0, 3, 0, 0, 0, 0}, 0, 0, 0, 0, 0}, 2362, 2528},
    };
    // Each light number owns 28 pixel entries, four for each group. Lights (3,3,1,1,0,0) with
    // group 2, specular, fog and a float target give 8 + 51 * 28 + 2 * 4 + 3. Vertex-lit vertex
    // programs have eight entries for each number: 10 * 8 = 80 for one directional light.
    for (const Case& c : cases) {
        const D3D11ThreeDChoice out = Graphics_D3D11_Choose3DShaders(c.in);
        // The vertex side is numbered with spot lights and the pixel side without them. Lights
        // (3,2,1) give vertex number 14, thus 2366 + 112, while the pixel entry drops the spot,
        // reads (3,1,0) as number 5 and lands at 2542 + 140.
        EXPECT_EQ(out.vertexEntry, c.vertex) << c.what;
        EXPECT_EQ(out.pixelEntry, c.pixel) << c.what;
    }
}

// Checks how a standard 2D draw picks its blend row, alpha test, extra pixel block and suppression
// from the draw settings, and then how those choices are packed into a pixel shader index.
TEST(D3D11DrawChoice, RowsAlphaTestsAndSuppression) {
    struct Case {
        const char* what;
        D3D11StandardDrawInputs in;
        // An alphaMode of -1 stands for no alpha test. Block 0 is a plain draw, 1 the cross-fade
        // and 2 the wipe; suppress 1 tells the batch to drop the vertices, as in the fully covered
        // wipe.
        int row, alphaMode, alphaRef, suppress, block;
    };
    // Short names for the table below. A hard wipe has range 1 and is done by the alpha test: at
    // 128, pixels whose value is at least 128 pass. At 0 on an alpha image the reference is 1, so
    // fully clear pixels still drop out.
    const int G = D3D11_COMPARISON_GREATER, GE = D3D11_COMPARISON_GREATER_EQUAL;
    //                 mode rt tex img type prm brd rng blend test amode aref
    const Case cases[] = {
        {"opaque image, mode 0", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 0, -1, 0, 0, 0},
        {"alpha image, bilinear", {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 0}, 1, G, 0, 0, 0},
        {"alpha-test image, nearest", {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, -1, 0}, 0, G, 16, 0, 0},
        {"mode 3", {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 16, G, 0, 0, 0},
        {"multiply, clear texels dropped", {4, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 0}, 4, G, 0, 0, 0},
        {"mode 0 on an alpha target", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 14, -1, 0, 0, 0},
        {"set alpha test wins", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 99}, 1, 7, 99, 0, 0},
        {"untextured, no test", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 2, -1, 0, 0, 0},
        {"wipe fully covered", {0, 0, 1, 1, 1, 0, 255, 64, 0, 0, -1, 0}, 1, -1, 0, 1, 2},
        {"hard wipe at 128", {0, 0, 1, 1, 1, 0, 128, 1, 0, 0, -1, 0}, 0, GE, 128, 0, 2},
        {"hard wipe at 0 with alpha", {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, -1, 0}, 0, GE, 1, 0, 2},
        {"cross-fade", {0, 0, 1, 1, 0, 51, 0, 0, 0, 0, -1, 0}, 0, -1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const D3D11StandardDrawChoice out = Graphics_D3D11_ChooseStandardDraw(c.in);
        EXPECT_EQ(out.row, c.row) << c.what;
        EXPECT_EQ(out.alphaTestMode, c.alphaMode) << c.what;
        // Without an alpha test the reference value has no effect, so it is compared just where a
        // test was chosen.
        if (c.alphaMode >= 0) {
            EXPECT_EQ(out.alphaTestRef, c.alphaRef) << c.what;
        }
        EXPECT_EQ(out.suppress, c.suppress) << c.what;
        EXPECT_EQ(out.block, c.block) << c.what;
    }
    // The cross-fade is picked by its place in the table, as is the hard wipe two lines down, so a
    // case added above either of them means changing these indices. Parameter 51 becomes 51 / 255
    // = 0.2.
    const D3D11StandardDrawChoice fade = Graphics_D3D11_ChooseStandardDraw(cases[11].in);
    EXPECT_FLOAT_EQ(fade.factor[3], 51.0f / 255.0f);
    const D3D11StandardDrawChoice hard = Graphics_D3D11_ChooseStandardDraw(cases[9].in);
    // A hard wipe passes the mask value through unchanged, with factor 1 and offset 0, because the
    // alpha test makes the edge.
    EXPECT_EQ(hard.factor[2], 1.0f);
    EXPECT_EQ(hard.factor[3], 0.0f);

    // Untextured programs are numbered as third argument * 2 plus a test bit: 3 * 2 = 6 with no
    // test, and 7 with LESS, a comparison that needs a program variant of its own.
    EXPECT_EQ(Graphics_D3D11_StandardPixelShaderIndex(0, 0, 3, 0, 0, -1), 6);
    EXPECT_EQ(Graphics_D3D11_StandardPixelShaderIndex(0, 0, 3, 0, 0, D3D11_COMPARISON_LESS), 7);
    // Textured programs weigh the block with 56, the third argument with 8 and the two flags with
    // 4 and 2. Block 2 gives 112. GREATER leaves the last bit clear, unlike LESS and
    // GREATER_EQUAL.
    EXPECT_EQ(Graphics_D3D11_StandardPixelShaderIndex(1, 2, 1, 1, 0, D3D11_COMPARISON_GREATER), 112 + 8 + 4);
    // The largest of each argument tried here gives 223, the last of the 224 textured programs
    // that the device test counts.
    EXPECT_EQ(Graphics_D3D11_StandardPixelShaderIndex(1, 3, 6, 1, 1, GE), 168 + 48 + 4 + 2 + 1);
}

// ---- On the real device ----

namespace {

// Holds the references to a texture and its views. It has no destructor and a copy shares the same
// pointers, so Release must be called on a single copy; the fixture keeps that copy in its list.
struct TestTexture {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    // The views go before the texture they were made from. Clearing the pointers afterwards makes
    // a second call do nothing.
    void Release() {
        if (target) ReleaseD3D11RenderTargetView(target);
        if (view) ReleaseD3D11ShaderResourceView(view);
        if (texture) ReleaseD3D11Texture2D(texture);
        *this = {};
    }
};

// An R8G8B8A8 texture; `pixels` (0xAABBGGRR, width * height) fills level 0.
TestTexture MakeTexture(int width, int height, int mips, bool renderTarget, const uint32_t* pixels) {
    // Creates the texture empty and fills it afterwards. Initial data given at creation would have
    // to cover every mip level, while an upload can write level 0 alone; the other levels are left
    // without defined content.
    TestTexture t;
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(width);
    d.Height = UINT(height);
    d.MipLevels = UINT(mips);
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | (renderTarget ? D3D11_BIND_RENDER_TARGET : 0);
    // On failure the caller gets a TestTexture full of null pointers, which the tests notice
    // through their checks on the target or the texture, and which Release can still take.
    if (FAILED(CreateD3D11Texture2D(&d, nullptr, &t.texture))) return {};
    // The rows of the source are packed without gaps, so the row pitch is width * 4 bytes.
    if (pixels) UpdateD3D11Subresource(t.texture, 0, nullptr, pixels, UINT(width * 4), 0);
    CreateD3D11ShaderResourceView(t.texture, nullptr, &t.view);
    if (renderTarget) {
        // The zeroed description also selects mip slice 0, so drawing goes to the full-size level.
        D3D11_RENDER_TARGET_VIEW_DESC rd = {};
        rd.Format = d.Format;
        rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        CreateD3D11RenderTargetView(t.texture, &rd, &t.target);
    }
    return t;
}

// Rows of a mapped texture can be longer than width * 4, so the row offset uses the pitch the
// device reported. The position counts from the corner of the rectangle that was read, not from
// that of the texture.
uint32_t PixelAt(const D3D11ReadBack& r, int x, int y) {
    uint32_t p;
    std::memcpy(&p, static_cast<const uint8_t*>(r.pixels) + size_t(r.pitch) * size_t(y) + 4 * size_t(x), 4);
    return p;
}

// Reads a value from the system copy of a constant buffer, so a test sees what a setter wrote
// without an upload or a device read. The offset is in bytes and is not checked; T has to match
// what is stored there.
template <class T> T At(const D3D11ConstantBuffer* b, int offset) {
    T v;
    std::memcpy(&v, b->system + offset, sizeof(T));
    return v;
}

// One device with everything the drawing core needs serves the whole
// suite (making the base shaders takes seconds under emulation); every test
// starts from the default states.
class D3D11DrawingCore : public ::testing::Test {
protected:
    // The order matters: multisampling is off and the counters are zero before the first object is
    // made, the log exists before the first message, and the window exists before the device is
    // created for it.
    static void SetUpTestSuite() {
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        g_D3D11ObjectCounts = {};
        log_ = new ScratchLog;
        window_ = MakeWindow();
        g_WindowState.window = window_;
        RECT r = {};
        GetWindowRect(window_, &r);
        g_WindowState.windowRect[0] = r.left, g_WindowState.windowRect[1] = r.top;
        g_WindowState.windowRect[2] = r.right, g_WindowState.windowRect[3] = r.bottom;
        // The chain stops at the first step that fails, since the later steps need the device made
        // before them. SetUp then fails each test through ready_, so no test runs on half a
        // device.
        ready_ = LoadD3D11Library() == 0 && LoadDxgiLibrary() == 0 && Graphics_D3D11_Device_Create() == 0 &&
                 Graphics_D3D11_CreateStandardVertexBuffer() == 0 && Graphics_D3D11_CreateBaseShaders() == 0 &&
                 Graphics_D3D11_CreateInputLayouts() == 0 && Graphics_D3D11_CreateBaseConstantBuffers() == 0 &&
                 Graphics_D3D11_SetupSimpleBlit() == 0;
        // TearDown unbinds every render target slot, so the main target is remembered here and
        // bound again by SetUp. No extra reference is taken.
        mainTexture_ = g_D3D11StateCache.renderTargetTexture[0];
        mainView_ = g_D3D11StateCache.renderTargetView[0];
    }
    static void TearDownTestSuite() {
        ReleaseEverything();
        // With everything released each counter has to be back at zero. A test that forgets to
        // release a texture or a staging copy therefore shows up here, at the end of the suite,
        // and not in the test itself.
        for (int i = 0; i < kD3D11ObjectKindCount; ++i)
            if (g_D3D11ObjectCounts.count[i] != 0) ADD_FAILURE() << "live objects of kind " << i;
        // The shared window handle is cleared before the window goes away, so the global does not
        // keep a dead handle.
        g_WindowState.window = nullptr;
        DestroyWindow(window_);
        delete log_;
        log_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ready_);
        // The slots 1 to 7 are emptied before the main target goes to slot 0. Targets of different
        // sizes are not bound together, so a small target left in another slot would keep the main
        // one off the context.
        for (int slot = 1; slot < 8; ++slot) Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
        Graphics_D3D11_StateCache_SetRenderTarget(mainTexture_, mainView_, 0);
        Graphics_D3D11_BindBaseConstantBuffers();
        ASSERT_EQ(Graphics_D3D11_StateCache_SetDefaults(640, 480), 0);
        Graphics_D3D11_ResetStandardDraw();
        Graphics_D3D11_SetDefaultConstants();
        // Kind 1 in 2D is vertex format 1 with 28 bytes a vertex, the layout that AppendQuad and
        // the drawing tests write.
        g_D3D11VertexBatch.kind = 1;
        g_D3D11VertexBatch.dimension = 0;
        g_D3D11VertexBatch.suppress = 0;
        g_D3D11VertexBatch.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        // Starts the test with an empty, mapped buffer. The draw counter is cleared after it, so a
        // draw caused by this flush is not counted against the test.
        Graphics_D3D11_FlushPendingVertices(0, 0);
        g_D3D11VertexBatch.drawCalls = 0;
    }
    void TearDown() override {
        // Pending vertices may still need the textures of the test, so they are drawn first; then
        // the textures are unbound, and just after that released.
        Graphics_D3D11_FlushPendingVertices(-1, 0);
        Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
        for (int slot = 0; slot < 8; ++slot) Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
        ID3D11ShaderResourceView* none[3] = {};
        Graphics_D3D11_StateCache_SetShaderResourceViews(0, 3, none);
        // The list holds plain pointers, so its destructor would release nothing. The references
        // have to be given back here.
        for (TestTexture& t : textures_) t.Release();
    }
    // Looks through the whole log file. One log serves the suite, so text written during the
    // device setup or by an earlier test is found as well; a check that something was not logged
    // covers all of that time too.
    bool Logged(const std::string& text) const {
        return test_support::ReadWholeFile(log_->path()).find(text) != std::string::npos;
    }
    // Makes a texture that lives until TearDown releases it. The returned reference stays good
    // while more textures are added, so a test can hold several.
    TestTexture& Texture(int width, int height, int mips, bool renderTarget, const uint32_t* pixels = nullptr) {
        textures_.push_back(MakeTexture(width, height, mips, renderTarget, pixels));
        return textures_.back();
    }
    // Appends one textured quad (six zeroed vertices are enough to count).
    void AppendQuad(int topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, int vertices = 6) {
        // Reserving can itself draw the vertices already waiting, when the topology or dimension
        // changes or the buffer is full. The flush tests count on exactly this.
        uint8_t* write = Graphics_D3D11_ReserveVertices(vertices, topology);
        ASSERT_NE(write, nullptr);
        // 28 is the stride of vertex format 1. All corners fall on the same point, so the quad
        // raises the counts but covers no pixels.
        std::memset(write, 0, size_t(vertices) * 28);
        Graphics_D3D11_CommitVertices(vertices);
    }
    int Draws() const { return g_D3D11VertexBatch.drawCalls; }
    // Adds up the live state objects of the four kinds, so a test can tell whether a state change
    // made a new object or reused one.
    int StateObjects() const {
        return g_D3D11ObjectCounts.count[kD3D11SamplerState] + g_D3D11ObjectCounts.count[kD3D11RasterizerState] +
               g_D3D11ObjectCounts.count[kD3D11DepthStencilState] + g_D3D11ObjectCounts.count[kD3D11BlendState];
    }
    std::deque<TestTexture> textures_;   // references stay valid as it grows
    static inline ScratchLog* log_ = nullptr;
    static inline HWND window_ = nullptr;
    static inline bool ready_ = false;
    static inline ID3D11Texture2D* mainTexture_ = nullptr;
    static inline ID3D11RenderTargetView* mainView_ = nullptr;
};

} // namespace

// An entry of length 0 in a code image has no program: creation passes it
// by, leaving its slot empty, and makes the rest of its set and the sets
// after it.
TEST_F(D3D11DrawingCore, AnEntryWithoutCodeIsSkippedWhenTheSetsAreMade) {
    D3D11ShaderState& s = g_D3D11Shaders;
    const D3D11ShaderCode saved = s.codes.texturedPixel[5];
    // Makes a hole in the middle of the textured set. Entry 6 comes after it in the same set and
    // the blit program in a later one, so both show whether creation carried on.
    s.codes.texturedPixel[5] = {nullptr, 0};
    const int made = Graphics_D3D11_CreateBaseShaders();
    // The code entry is put back at once, before the checks, because the code table is shared by
    // the whole suite.
    s.codes.texturedPixel[5] = saved;
    EXPECT_EQ(made, 0);
    EXPECT_EQ(s.shadersUsable, 1);
    EXPECT_FALSE(Logged("No.5 の作成に失敗しました"));
    // The slot had a program from the suite setup, so null shows that making the sets again also
    // clears the old pointer.
    EXPECT_EQ(s.shaders.texturedPixel[5], nullptr);
    EXPECT_NE(s.shaders.texturedPixel[6], nullptr);
    EXPECT_NE(s.shaders.blitPixel, nullptr);
    // Makes the sets once more with the full code table, as later tests draw with these programs.
    ASSERT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
    EXPECT_NE(s.shaders.texturedPixel[5], nullptr);
}

TEST_F(D3D11DrawingCore, EveryBaseProgramUnpacksAndCreates) {
    const D3D11ShaderState& s = g_D3D11Shaders;
    // The three messages come from the suite setup and not from this test, which works because the
    // log is kept for the whole suite.
    EXPECT_EQ(s.shadersUsable, 1);
    EXPECT_TRUE(Logged("シェーダーコード関係の初期化.... 成功"));
    EXPECT_TRUE(Logged("各種 ID3D11InputLayout の作成.... 成功"));
    EXPECT_TRUE(Logged("画像の単純転送処理の初期化... 成功"));
    const D3D11BaseShaders& b = s.shaders;
    for (auto* v : b.standardVertex) EXPECT_NE(v, nullptr);
    for (auto* p : b.untexturedPixel) EXPECT_NE(p, nullptr);
    for (auto* p : b.texturedPixel) EXPECT_NE(p, nullptr);
    for (auto* p : b.maskPixelByChannel) EXPECT_NE(p, nullptr);
    for (auto* p : b.reversedMaskPixelByChannel) EXPECT_NE(p, nullptr);
    EXPECT_NE(b.maskPixel, nullptr);
    EXPECT_NE(b.reversedMaskPixel, nullptr);
    EXPECT_NE(b.blitVertex, nullptr);
    EXPECT_NE(b.blit8Vertex, nullptr);
    EXPECT_NE(b.blitPixel, nullptr);
    for (auto* p : b.multiplyUntexturedPixel) EXPECT_NE(p, nullptr);
    for (auto* p : b.multiplyTexturedPixel) EXPECT_NE(p, nullptr);
    // These counts are exact and cover every live shader, so they hold just while no other program
    // is alive, such as a 3D program kept after a lit draw. This test therefore belongs ahead of
    // the 3D drawing tests.
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11VertexShader], 8 + 2);
    // 14 untextured and 224 textured programs match the ranges of the standard pixel shader index
    // checked above.
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11PixelShader], 14 + 224 + 10 + 1 + 2 + 32);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11InputLayout], 8 + 2);
    for (const D3D11ShaderCode& c : s.secondCodes) EXPECT_EQ(c.code, nullptr);
    EXPECT_NE(Graphics_D3D11_FilterShaderArchive(), nullptr);
    // The pointer is remembered so that the second load can be shown to return success without
    // decoding again. Code entries point into that image, and a new one would leave them dangling.
    const uint8_t* image = s.baseImage;
    EXPECT_EQ(Graphics_D3D11_LoadBaseShaderCode(), 1);
    EXPECT_EQ(s.baseImage, image) << "a second load keeps the decoded image";
    EXPECT_EQ(Graphics_D3D11_ConstantBufferCount(), 7);
}

TEST_F(D3D11DrawingCore, BlitsAndReadBacksArePixelExact) {
    uint32_t source[16];
    // Gives each source pixel its own colour, for example 0xFF005005 for pixel 5, so a swapped,
    // shifted or blended pixel cannot pass for the right one.
    for (int i = 0; i < 16; ++i) source[i] = 0xFF000000u | uint32_t(i * 0x10) << 8 | uint32_t(i);
    TestTexture& from = Texture(4, 4, 1, false, source);
    TestTexture& to = Texture(8, 8, 1, true);
    ASSERT_NE(to.target, nullptr);
    // The blit sets its own viewport on the context. This copy of the cached one is compared with
    // the context at the end.
    const D3D11_VIEWPORT cachedViewport = g_D3D11StateCache.viewport;

    // Whole onto whole with point sampling: every source pixel becomes 2 x 2.
    ASSERT_EQ(Graphics_D3D11_SimpleBlit(from.texture, from.view, nullptr, to.texture, to.target, nullptr, 0, 0,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    D3D11ReadBack r = {};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(to.texture, 0, 0, nullptr, &r, &staging), 0);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(r, x, y), source[(y / 2) * 4 + x / 2]) << x << "," << y;
    // The staging texture belongs to the caller after a successful read back and has to be
    // released before the pointer is used for the next one.
    Graphics_D3D11_ReleaseReadBack(staging);

    // Rectangles: source (1, 1)-(3, 3) one to one at (5, 0).
    const RECT sourceRect = {1, 1, 3, 3}, destinationRect = {5, 0, 7, 2};
    // Source and destination are both 2 x 2, so pixels are copied without scaling: source (1,1),
    // index 5, goes to (5,0) and source (2,2), index 10, to (6,1).
    Graphics_D3D11_SimpleBlit(from.texture, from.view, &sourceRect, to.texture, to.target, &destinationRect, 0, 0,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const RECT readRect = {4, 0, 8, 2};
    // Reads two columns more than were written, one on each side, to show that the blit stays
    // inside its rectangle. Coordinates in the result count from (4,0), so target pixel (5,0) is
    // read as (1,0).
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(to.texture, 0, 0, &readRect, &r, &staging), 0);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(PixelAt(r, 0, 0), source[2]) << "(4, 0) is untouched: the first blit's (2, 0) pixel";
    EXPECT_EQ(PixelAt(r, 1, 0), source[5]);
    EXPECT_EQ(PixelAt(r, 2, 0), source[6]);
    EXPECT_EQ(PixelAt(r, 1, 1), source[9]);
    EXPECT_EQ(PixelAt(r, 2, 1), source[10]);
    EXPECT_EQ(PixelAt(r, 3, 1), source[3]) << "(7, 1) is untouched";
    Graphics_D3D11_ReleaseReadBack(staging);

    // The context holds the cached state again.
    D3D11_VIEWPORT viewport = {};
    // Holds the size of the array on the way in and the number of viewports on the way out.
    UINT count = 1;
    g_D3D11.context->RSGetViewports(&count, &viewport);
    EXPECT_EQ(viewport.Width, cachedViewport.Width);
    EXPECT_EQ(viewport.Height, cachedViewport.Height);
    ID3D11RenderTargetView* bound = nullptr;
    g_D3D11.context->OMGetRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(bound, g_D3D11StateCache.renderTargetView[0]);
    // The context's getters add a reference to what they return, so the test has to give it back.
    // The shader below is handled the same way.
    if (bound) bound->Release();
    ID3D11PixelShader* shader = nullptr;
    g_D3D11.context->PSGetShader(&shader, nullptr, nullptr);
    EXPECT_EQ(shader, g_D3D11StateCache.pixelShader);
    if (shader) shader->Release();
}

TEST_F(D3D11DrawingCore, ReadBackOfMipLevelTwoIsAQuarterSize) {
    TestTexture& t = Texture(256, 256, 3, true);
    ASSERT_NE(t.texture, nullptr);
    // Taken before the read back, so the count afterwards shows how many textures it left alive.
    const int textures = g_D3D11ObjectCounts.count[kD3D11Texture2D];
    D3D11ReadBack r = {};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(t.texture, 0, 2, nullptr, &r, &staging), 0);
    // Level 2 is halved twice: 256 to 128 to 64.
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 64);
    // The driver may pad the rows, so the pitch is checked as a lower limit and not as an exact
    // value.
    EXPECT_GE(r.pitch, 64 * 4);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Texture2D], textures + 1) << "the resolve copy is gone, the staging stays";
    Graphics_D3D11_ReleaseReadBack(staging);
    // One column wider than the 64 pixels of level 2. The rectangle is measured against the level
    // being read, not against the 256 pixels of level 0.
    const RECT outside = {0, 0, 65, 64};
    EXPECT_EQ(Graphics_D3D11_ReadBackTexture(t.texture, 0, 2, &outside, &r, &staging), -1);
    // The texture has three levels, 0 to 2, so 3 is the first number past the end.
    EXPECT_EQ(Graphics_D3D11_ReadBackTexture(t.texture, 0, 3, nullptr, &r, &staging), -1) << "no such level";
}

TEST_F(D3D11DrawingCore, BatchFlushPoints) {
    // 389 quads of 6 vertices make 2,334, still below the 2,340 vertices the buffer holds, so
    // nothing is drawn yet.
    for (int i = 0; i < 389; ++i) AppendQuad();
    EXPECT_EQ(Draws(), 0);
    EXPECT_EQ(g_D3D11VertexBatch.count, 2334);
    // The batch is drawn when the new vertices would reach the capacity and not just when they
    // pass it, so the last six places stay unused. The new quad then starts the next batch.
    AppendQuad();   // 2,334 + 6 reaches 2,340
    EXPECT_EQ(Draws(), 1) << "389 quads per draw";
    EXPECT_EQ(g_D3D11VertexBatch.count, 6);

    AppendQuad(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2);
    EXPECT_EQ(Draws(), 2) << "another topology draws the quads first";
    // Marks the waiting lines as 3D by hand. Reserving 2D vertices then has to draw them first and
    // set the dimension back to 0, as the two use different vertex formats.
    g_D3D11VertexBatch.dimension = 1;
    AppendQuad();
    EXPECT_EQ(Draws(), 3) << "a 3D batch is drawn before 2D quads";
    EXPECT_EQ(g_D3D11VertexBatch.dimension, 0);

    // With the suppress flag set, a flush returns success and empties the batch without a draw
    // call. The count has to drop as well, or the vertices would appear in a later draw.
    g_D3D11VertexBatch.suppress = 1;
    EXPECT_EQ(Graphics_D3D11_FlushPendingVertices(-1, 0), 0);
    EXPECT_EQ(Draws(), 3) << "suppressed vertices are dropped";
    EXPECT_EQ(g_D3D11VertexBatch.count, 0);
    g_D3D11VertexBatch.suppress = 0;
    EXPECT_EQ(Graphics_D3D11_FlushPendingVertices(-1, 0), 0);
    EXPECT_EQ(Draws(), 3);
    // The next reserve writes straight through this pointer, so even a flush with nothing to draw
    // has to leave the buffer mapped, with the write position at its start.
    EXPECT_NE(g_D3D11VertexBatch.mapped, nullptr) << "an empty flush still maps the buffer";
    EXPECT_EQ(g_D3D11VertexBatch.write, g_D3D11VertexBatch.mapped);

    // Released first so that the size below comes from this request and not from a larger buffer
    // left by an earlier one.
    Graphics_D3D11_ReleaseGeneralVertexBuffer();
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(100), 0);
    EXPECT_EQ(g_D3D11VertexBatch.generalVertexBytes, 16496);
    ID3D11Buffer* general = g_D3D11VertexBatch.generalVertex;
    // 16,000 bytes still fit into the 16,496 made for the first request, so the same buffer object
    // has to stay.
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(16000), 0);
    EXPECT_EQ(g_D3D11VertexBatch.generalVertex, general);
    // One byte more than the buffer holds forces a new one: (16497 + 16399) / 16 * 16 = 32,896
    // bytes.
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(16497), 0);
    EXPECT_EQ(g_D3D11VertexBatch.generalVertexBytes, (16497 + 16399) / 16 * 16);
}

TEST_F(D3D11DrawingCore, StateCacheFlushesOnChangesAndReusesObjects) {
    // Makes the samplers of the default state first, so that the count taken next is a steady
    // base.
    Graphics_D3D11_StateCache_ApplyDirty();
    const int samplers = g_D3D11ObjectCounts.count[kD3D11SamplerState];
    for (int round = 0; round < 3; ++round) {
        for (int mode : {1, 0}) {
            AppendQuad();
            const int before = Draws();
            // The quad was added under the old filter, so it has to be drawn before the new one
            // takes effect. The sampler object itself is made later, by the apply step.
            ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureFilterMode(mode), 0);
            EXPECT_EQ(Draws(), before + 1) << "the pending quad is drawn first";
            ASSERT_EQ(Graphics_D3D11_StateCache_ApplyDirty(), 0);
        }
    }
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11SamplerState], samplers + 1)
        << "point and linear: two shared sampler objects in all";
    // A mode out of range is refused and changes nothing: the filter stays on point, set by mode 0
    // at the end of the loop.
    EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureFilterMode(3), -1);
    EXPECT_EQ(g_D3D11StateCache.samplerDesc[0].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);

    // Anisotropy 4 has no place in the shared index, so slot 2 gets a sampler that it owns and has
    // to release itself. At 16 it goes back to a shared one and the owned object is freed.
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(4, 2), 0);
    Graphics_D3D11_StateCache_ApplyDirty();
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11SamplerState], samplers + 2) << "anisotropy 4: an own object";
    EXPECT_EQ(g_D3D11StateCache.samplerOwned[2], 1);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(16, 2), 0);
    Graphics_D3D11_StateCache_ApplyDirty();
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11SamplerState], samplers + 1) << "released when the slot changes";

    AppendQuad();
    int before = Draws();
    Graphics_D3D11_StateCache_SetCullMode(1);
    EXPECT_EQ(Draws(), before + 1);
    AppendQuad();
    // Setting the current mode again must not break the batch, or each repeated call would cost a
    // draw.
    Graphics_D3D11_StateCache_SetCullMode(1);
    EXPECT_EQ(Draws(), before + 1) << "the same cull mode again changes nothing";
    Graphics_D3D11_StateCache_SetCullMode(5);
    EXPECT_EQ(g_D3D11StateCache.rasterizerDesc.CullMode, D3D11_CULL_NONE);

    // A typical frame of 2D state changes creates objects the first time only.
    auto frame = [&] {
        // Five blend rows with two values each. The inner value serves as filter mode, depth
        // switch and cull mode at once, so several kinds of state change before each quad.
        for (int row : {0, 1, 2, 16, 4}) {
            Graphics_D3D11_StateCache_SetBlendMode(row, 0, 0, 0, 0, 0, 0, 0, 0);
            for (int filter : {0, 1}) {
                Graphics_D3D11_StateCache_SetTextureFilterMode(filter);
                Graphics_D3D11_StateCache_SetDepthEnable(filter);
                Graphics_D3D11_StateCache_SetCullMode(filter);
                AppendQuad();
                Graphics_D3D11_FlushPendingVertices(-1, 0);
            }
        }
    };
    frame();
    // Counted after one full pass, when every combination has been seen once. The two passes after
    // it must find all their objects already made.
    const int objects = StateObjects();
    frame();
    frame();
    EXPECT_EQ(StateObjects(), objects) << "no new state object after the first frame";
}

// An address mode of 0 (model data can hold one) makes a sampler the device
// refuses; the slots around it still get theirs, now and at the next apply.
TEST_F(D3D11DrawingCore, RefusedSamplerLeavesTheOtherSlotsBound) {
    // Clears the samplers still marked dirty, so the next apply deals with the changes made here.
    Graphics_D3D11_StateCache_ApplyDirty();
    ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, 1), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddress(0, 2), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_MIRROR, 3), 0);
    // The setter accepts address 0 and the error appears here, when the object is made: D3D11
    // address modes start at 1. The call reports -1 but still works through the remaining slots.
    EXPECT_EQ(Graphics_D3D11_StateCache_ApplyDirty(), -1);
    EXPECT_TRUE(Logged("ID3D11SamplerState の作成に失敗しました"));
    ID3D11SamplerState* bound[3] = {};
    // Asks for the slots 1 to 3, so slot n is found at index n - 1.
    g_D3D11.context->PSGetSamplers(1, 3, bound);
    struct Want { int slot; D3D11_TEXTURE_ADDRESS_MODE address; };
    for (const Want& w : {Want{1, D3D11_TEXTURE_ADDRESS_WRAP}, Want{3, D3D11_TEXTURE_ADDRESS_MIRROR}}) {
        SCOPED_TRACE(w.slot);
        ID3D11SamplerState* s = bound[w.slot - 1];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s, g_D3D11StateCache.sampler[w.slot]);
        D3D11_SAMPLER_DESC d = {};
        s->GetDesc(&d);
        EXPECT_EQ(d.AddressU, w.address);
    }
    // Gives back the references that the getter added; the refused slot may hold null.
    for (ID3D11SamplerState* s : bound)
        if (s) s->Release();
    // The refused slot loses its dirty mark as well, so the mark does not show that a slot lacks a
    // sampler.
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(g_D3D11StateCache.samplerDirty[slot], 0) << slot;
    // Slot -1 reaches slot 2 too, which replaces the refused mode with a valid one, and the next
    // apply succeeds.
    ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, -1), 0);
    EXPECT_EQ(Graphics_D3D11_StateCache_ApplyDirty(), 0) << "a valid mode again creates the slot's sampler";
}

TEST_F(D3D11DrawingCore, RenderTargetsOfDifferentSizesAreNotBound) {
    TestTexture& large = Texture(32, 32, 1, true);
    TestTexture& small = Texture(16, 16, 1, true);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(large.texture, large.target, 0), 0);
    // D3D11 wants the bound render targets to have the same size. The call still returns 0 and
    // does not bind the pair, so a caller cannot learn from the result that the second target is
    // missing.
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(small.texture, small.target, 1), 0);
    ID3D11RenderTargetView* bound[2] = {};
    g_D3D11.context->OMGetRenderTargets(2, bound, nullptr);
    EXPECT_EQ(bound[0], large.target);
    EXPECT_EQ(bound[1], nullptr) << "the previous binding stays";
    for (auto* v : bound)
        if (v) v->Release();
    // There are eight slots, 0 to 7, so 8 is refused.
    EXPECT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(small.texture, small.target, 8), -1);
    // Takes the small target out again, so the cache no longer holds two sizes at once.
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 1);
}

// A fog range whose start is its end, in either fog block, fogs from that
// distance on as a hard edge: the factor (offset + slope x depth) stays
// finite, clear just before the edge and fogged just past it.
TEST_F(D3D11DrawingCore, AFogRangeWithoutLengthIsAHardEdge) {
    const D3D11BaseConstantBuffers& cb = g_D3D11ConstantBuffers;
    // An ordinary position, zero, a negative one and one so large that neighbouring float values
    // are 2 apart. Each could upset a fixed-width edge in its own way.
    for (float at : {1500.0f, 0.0f, -20.0f, 3.0e7f}) {
        SCOPED_TRACE(at);
        Graphics_D3D11_StateCache_SetFogStartEnd(at, at);
        Graphics_D3D11_StateCache_SetSecondFogStartEnd(at, at);
        // 752 is the offset of the first fog block and 816 that of the second; the slope follows
        // four bytes later in both.
        for (int block : {752, 816}) {
            SCOPED_TRACE(block);
            const float offset = At<float>(cb.base, block), slope = At<float>(cb.base, block + 4);
            // The usual slope is -1 / (end - start), which has no finite value when both are
            // equal, so this is checked before the factors are computed.
            ASSERT_TRUE(std::isfinite(offset) && std::isfinite(slope));
            // A thousandth of the distance, and at least 0.001. At 1500 the two probes lie 1.5
            // either side of the edge; at 3.0e7 they lie 30,000 away, far more than the spacing of
            // floats there.
            const float step = std::fmax(std::fabs(at), 1.0f) * 0.001f;
            EXPECT_GE(offset + slope * (at - step), 1.0f) << "clear before the edge";
            EXPECT_LE(offset + slope * (at + step), 0.0f) << "fogged past it";
        }
    }
}

TEST_F(D3D11DrawingCore, FixedFunctionConstantBytes) {
    const D3D11BaseConstantBuffers& cb = g_D3D11ConstantBuffers;
    // The second colour is the ambient one and the fourth the emissive one, with the power last.
    // The ambient check further down uses the 0.5 and the 0.1.
    D3D11Material m = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 0.1f}, 0.0f};
    const int params[4] = {7, 8, 9, 10};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(&m, params), 0);
    uint32_t bits = At<uint32_t>(cb.base, 720);
    EXPECT_EQ(bits, 0x2D2FEBFFu) << "power 0 is stored as 9.99999996e-12, the float nearest to it";
    // The parameter words follow the power at 720. The row ends at 736, where the fog mode is
    // kept, so it has room for three of the four words.
    EXPECT_EQ(At<int>(cb.base, 724), 7);
    EXPECT_EQ(At<int>(cb.base, 732), 9);
    // Uploading clears the dirty mark, which gives a base for the next two calls: one repeats the
    // same values, the other changes a single word.
    Graphics_D3D11_UploadDirtyConstantBuffers();
    EXPECT_EQ(cb.base->dirty, 0);
    Graphics_D3D11_StateCache_SetMaterial(&m, params);
    EXPECT_EQ(cb.base->dirty, 0) << "the same material writes nothing";
    const int otherParams[4] = {7, 8, 1, 10};
    Graphics_D3D11_StateCache_SetMaterial(&m, otherParams);
    EXPECT_EQ(cb.base->dirty, 1) << "changed parameter words count as a change";
    EXPECT_EQ(At<int>(cb.base, 732), 1);

    // Global ambient 0.2 x material ambient 0.5 + emissive 0.1.
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    // Takes effect without another material call, so a change of the global ambient colour has to
    // recompute the combined value at 704, here 0.2.
    Graphics_D3D11_StateCache_SetAmbientColor(ambient);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 704), 0.2f * 0.5f + 0.1f);

    // A cone with equal angles, seen through a view that moves by (10, 20, 30).
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    Graphics_D3D11_StateCache_SetViewMatrix(view);
    D3D11LightDesc light = {};
    // Slot 1 starts at byte 112. Six slots of that size fill the buffer up to 672, where the
    // material begins.
    light.type = 2;
    light.ambient[0] = 0.6f;
    light.position[0] = 1, light.position[1] = 2, light.position[2] = 3;
    light.direction[2] = 1;
    light.range = 3;
    light.theta = light.phi = 0.5f;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(1, &light), 0);
    const int o = 112;
    EXPECT_EQ(At<int>(cb.base, o), 2);
    // Positions are stored in view space: (1, 2, 3) moved by (10, 20, 30) gives (11, 22, 33).
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 16), 11.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 20), 22.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 24), 33.0f);
    // The range is stored squared, 3 * 3 = 9, which lets a distance be compared without a square
    // root.
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 28), 9.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 40), 1.0f) << "directions ignore the translation";
    // Equal inner and outer angles leave no width to divide by. The falloff factor is then a large
    // finite 100000 and not infinity.
    EXPECT_EQ(At<float>(cb.base, o + 76), 100000.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 80), 0.6f) << "a disabled light keeps its own ambient";
    // Switching the light on multiplies its ambient with the material's, so the stored value falls
    // from 0.6 to 0.3.
    Graphics_D3D11_StateCache_SetLightEnable(1, 1);
    EXPECT_FLOAT_EQ(At<float>(cb.base, o + 80), 0.6f * 0.5f);
    // Light slots run from 0 to 5 and 6 is refused.
    EXPECT_EQ(Graphics_D3D11_StateCache_SetLight(6, &light), -1);

    for (int i = 0; i < 4; ++i) Graphics_D3D11_StateCache_SetLightEnable(i, 1);
    // Switching off the highest light has to search downwards for the next one that is on, which
    // is light 2 here.
    Graphics_D3D11_StateCache_SetLightEnable(3, 0);
    EXPECT_EQ(g_D3D11FixedFunction.highestEnabledLight, 2);
    for (int i = 1; i < 3; ++i) Graphics_D3D11_StateCache_SetLightEnable(i, 0);
    Graphics_D3D11_StateCache_SetLightEnable(0, 0);
    // The value is 0 with no light on as well as with light 0 alone, so it cannot be used to tell
    // whether there is any light.
    EXPECT_EQ(g_D3D11FixedFunction.highestEnabledLight, 0);

    // Fog range 10 to 20, then fog on with mode 3.
    Graphics_D3D11_StateCache_SetFogStartEnd(10.0f, 20.0f);
    // The mode is remembered while fog is off and written once fog is switched on, so a caller may
    // set the two in either order.
    Graphics_D3D11_StateCache_SetFogMode(3);
    EXPECT_EQ(At<int>(cb.base, 736), 0) << "fog is still off";
    Graphics_D3D11_StateCache_SetFogEnable(1);
    EXPECT_EQ(At<int>(cb.base, 736), 3);
    // The offset is end / (end - start) = 20 / 10 and the slope -1 / 10. At distance 15 the factor
    // is 2 - 1.5 = 0.5, halfway into the fog.
    EXPECT_FLOAT_EQ(At<float>(cb.base, 752), 2.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 756), -0.1f);
    EXPECT_EQ(At<uint32_t>(cb.base, 768), 0x402DF854u);
    // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. The top byte is 0
    // here, yet the stored alpha is 1.
    Graphics_D3D11_StateCache_SetFogColor(0x00FF8000);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 784), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 788), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 796), 1.0f);

    // Matrices are stored by columns: the world translation x lands in row 0, column 3.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    Graphics_D3D11_StateCache_SetWorldMatrix(world);
    // The matrix starts at 176 with 16 bytes a row, so + 12 is the fourth column. The front end
    // keeps the translation in its last row, which the change to columns moves there.
    EXPECT_EQ(At<float>(cb.matrix, 176 + 12), 5.0f);
    EXPECT_EQ(At<float>(cb.matrix, 176 + 16 + 12), 6.0f);
    float texture[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0.25f, 0.5f, 1, 0, 0, 0, 0, 1};
    Graphics_D3D11_StateCache_SetTextureTransform(1, texture);
    EXPECT_EQ(At<float>(cb.vertexExtra, 192), 2.0f);
    EXPECT_EQ(At<float>(cb.vertexExtra, 192 + 8), 0.25f) << "row 0 is (m11, m21, m31, m41)";
    EXPECT_EQ(At<float>(cb.vertexExtra, 208 + 8), 0.5f);

    // The second fog block: parameters at 828 (first) and 824 (second).
    Graphics_D3D11_StateCache_SetSecondFogStartEnd(0.0f, 4.0f);
    // The two parameters are stored in swapped order, 0.75 at 824 and 0.5 at 828. Writing them in
    // call order would exchange them for the shader.
    Graphics_D3D11_StateCache_SetSecondFogParams(0.5f, 0.75f);
    Graphics_D3D11_StateCache_SetSecondFogMode(1);
    Graphics_D3D11_StateCache_SetSecondFogEnable(1);
    EXPECT_EQ(At<int>(cb.base, 800), 1);
    // The range 0 to 4 gives the offset 4 / 4 = 1 and the slope -1 / 4, by the same rule as the
    // first fog block.
    EXPECT_FLOAT_EQ(At<float>(cb.base, 816), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 820), -0.25f);
    EXPECT_EQ(At<float>(cb.base, 824), 0.75f);
    EXPECT_EQ(At<float>(cb.base, 828), 0.5f);
    // Specular and vertex diffuse are separate factors in the matrix buffer, so switching one off
    // must leave the other alone.
    Graphics_D3D11_StateCache_SetSpecularEnable(0);
    EXPECT_EQ(At<float>(cb.matrix, 248), 0.0f);
    EXPECT_EQ(At<float>(cb.matrix, 240), 1.0f) << "vertex diffuse stays on";

    Graphics_D3D11_StateCache_SetAlphaTestRef(51);
    // The reference is scaled from 0..255 to 0..1, so 51 becomes 0.2, the scale of the alpha a
    // pixel shader works with.
    EXPECT_FLOAT_EQ(At<float>(cb.pixelBase, 20), 0.2f);
    Graphics_D3D11_StateCache_SetAlphaTestFunc(D3D11_COMPARISON_LESS);
    EXPECT_EQ(At<int>(cb.pixelBase, 32), int(D3D11_COMPARISON_LESS));
    // D3D11 takes constant buffers just in steps of 16 bytes. A size of 100 is refused with null
    // and a log message.
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(100, 0), nullptr) << "sizes are multiples of 16";
    EXPECT_TRUE(Logged("定数バッファのサイズは１６の倍数である必要があります"));
}

TEST_F(D3D11DrawingCore, StandardDrawOfATexturedQuadIsPixelExact) {
    // 2 x 2 image; its first pixel is transparent (alpha 0), the others opaque.
    const uint32_t image[4] = {0x00112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
    TestTexture& source = Texture(2, 2, 1, false, image);
    TestTexture& target = Texture(8, 8, 1, true);
    const float clear[4] = {1.0f, 0.0f, 0.0f, 1.0f};   // 0xFF0000FF
    ClearD3D11RenderTargetView(target.target, clear);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(target.texture, target.target, 0), 0);
    Graphics_D3D11_StateCache_SetViewportRect(0, 0, 8, 8);
    // Pixels to clip space for an 8 x 8 target: x' = x / 4 - 1, y' = 1 - y / 4.
    const float viewport[16] = {0.25f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    Graphics_D3D11_StateCache_SetViewportMatrix(viewport);

    // Sets the front end's draw state by hand, since preparing the draw reads it. Alpha test mode
    // -1 leaves the choice to the draw, and fill mode 3 equals the value of D3D11_FILL_SOLID.
    g_DrawState.blendMode = 0;
    g_DrawState.alphaTestMode = -1;
    g_DrawState.textureFilterMode = 0;
    g_DrawState.maxAnisotropy = 16;
    g_DrawState.fillMode = 3;
    g_DrawState.depth2DEnable = 0;
    // Puts the image into the standard draw's settings; the draw preparation below needs it there
    // to pick a textured program.
    Graphics_D3D11_StandardDraw_SetTexture(source.texture, source.view);

    auto drawQuad = [&](float x, float y, int flags) {
        // Preparing comes before reserving. When the flags need another blend state or program,
        // the quad already waiting is drawn with its own state before the new vertices are added.
        Graphics_D3D11_PrepareDraw(flags);
        uint8_t* write = Graphics_D3D11_ReserveVertices(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ASSERT_NE(write, nullptr);
        // Two triangles that share a diagonal cover 2 x 2 pixels. The texture runs from 0 to 1
        // over those two pixels, so pixel centres read 0.25 and 0.75, the middles of the two
        // texels.
        const float corner[6][4] = {{x, y, 0, 0},         {x + 2, y, 1, 0}, {x, y + 2, 0, 1},
                                    {x + 2, y + 2, 1, 1}, {x, y + 2, 0, 1}, {x + 2, y, 1, 0}};
        for (const auto& c : corner) {
            const float head[4] = {c[0], c[1], 0.0f, 1.0f};
            const uint32_t colour = 0xFFFFFFFFu;
            // A vertex is 16 bytes of position, 4 of colour and 8 of texture coordinates. White
            // leaves the texel's colour unchanged.
            std::memcpy(write, head, 16);
            std::memcpy(write + 16, &colour, 4);
            std::memcpy(write + 20, &c[2], 8);
            write += 28;
        }
        Graphics_D3D11_CommitVertices(6);
    };
    drawQuad(0, 0, 0x8000);                       // opaque: every texel lands, its alpha unused
    drawQuad(4, 0, 0x8000 | 0x20000 | 0x1);       // alpha-tested: the transparent texel keeps the target
    // The second quad is still waiting in the batch and would be missing from the read back
    // without this.
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    EXPECT_EQ(g_D3D11StateCache.blendRow, 1) << "alpha-tested pixels blend away";

    D3D11ReadBack r = {};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(target.texture, 0, 0, nullptr, &r, &staging), 0);
    // The first texel has alpha 0 but arrives with alpha 255, as the opaque quad ignores the
    // image's alpha.
    EXPECT_EQ(PixelAt(r, 0, 0), image[0] | 0xFF000000u) << "an image without alpha is drawn opaque";
    EXPECT_EQ(PixelAt(r, 1, 0), image[1]);
    EXPECT_EQ(PixelAt(r, 0, 1), image[2]);
    EXPECT_EQ(PixelAt(r, 1, 1), image[3]);
    EXPECT_EQ(PixelAt(r, 2, 0), 0xFF0000FFu) << "outside the quad";
    // The same texel in the second quad fails the alpha test, so the clear colour is still there.
    EXPECT_EQ(PixelAt(r, 4, 0), 0xFF0000FFu) << "the transparent texel is dropped";
    EXPECT_EQ(PixelAt(r, 5, 0), image[1]);
    EXPECT_EQ(PixelAt(r, 5, 1), image[3]);
    Graphics_D3D11_ReleaseReadBack(staging);
}

TEST_F(D3D11DrawingCore, FullRefreshPutsTheCachedStateBackOnTheContext) {
    Graphics_D3D11_StandardDraw_SetBlend(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The settings made by the call above are put into effect here, which is when the cache takes
    // over row 2.
    Graphics_D3D11_SetupStandardDraw();
    EXPECT_EQ(g_D3D11StateCache.blendRow, 2);
    Graphics_D3D11_StateCache_SetViewportRect(10, 20, 110, 220);
    // Makes the objects for the state set so far, so that the count and the pointer below describe
    // a complete state.
    Graphics_D3D11_StateCache_ApplyDirty();
    const int objects = StateObjects();
    ID3D11BlendState* cached = g_D3D11StateCache.blend;
    // Wipes the context behind the cache's back. The cache still believes its state is bound, so
    // ordinary setters would skip the values as unchanged and nothing would come back.
    g_D3D11.context->ClearState();
    // The refresh binds each cached value even though none has changed, and then has to clear the
    // force flag. If it stayed set, later setters could not skip repeated values.
    ASSERT_EQ(Graphics_D3D11_StateCache_RefreshAll(), 0);
    EXPECT_EQ(g_D3D11StateCache.forceFlag, 0);
    EXPECT_EQ(StateObjects(), objects) << "the shared objects are bound again, not made again";
    ID3D11BlendState* bound = nullptr;
    float factors[4];
    UINT mask = 0;
    g_D3D11.context->OMGetBlendState(&bound, factors, &mask);
    EXPECT_EQ(bound, cached);
    EXPECT_EQ(g_D3D11StateCache.blendRow, 2);
    if (bound) bound->Release();
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    g_D3D11.context->RSGetViewports(&count, &viewport);
    // The rectangle (10, 20) to (110, 220) is stored as a corner and a size, so the height is 200.
    EXPECT_EQ(viewport.TopLeftX, 10.0f);
    EXPECT_EQ(viewport.Height, 200.0f);
    ID3D11Buffer* constants = nullptr;
    // Slot 1 of the pixel stage belongs to the pixel base buffer. ClearState emptied it, so
    // finding it here shows that constant buffers are part of the refresh.
    g_D3D11.context->PSGetConstantBuffers(1, 1, &constants);
    EXPECT_EQ(constants, g_D3D11ConstantBuffers.pixelBase->buffer);
    if (constants) constants->Release();
    EXPECT_EQ(g_D3D11ConstantBuffers.base->dirty, 0);
}

// A clip rectangle set through the front end gives the device the matrix
// that takes the already transformed pixel positions of 2D drawing to clip
// space: a quad lands on the pixels it names, whatever part of the screen
// the clip rectangle keeps, and nothing of it shows outside that part.
TEST_F(D3D11DrawingCore, ClipRectFromTheFrontEndPutsTwoDDrawsOnTheirPixels) {
    const auto savedDraw = g_DrawState;
    std::unique_ptr<Transform3DState> saved3D(new Transform3DState(g_Transform3D));
    const GraphicsSystemState savedSystem = g_GraphicsSystemState;
    const int savedApi = GraphicsApiType;
    // Starts from an empty 3D state, so values left by other tests cannot enter the matrices. The
    // copies above are put back at the end.
    std::memset(&g_Transform3D, 0, sizeof g_Transform3D);
    // Registers the D3D11 functions, selects API number 2 and marks the GPU as in use with no
    // software override. Together these lead the front-end calls below to the functions under
    // test.
    RegisterDirect3D11BackEnd();
    GraphicsApiType = 2;
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
    // The screen size is set to the size of the targets, 16 x 8, so screen pixels and target
    // pixels are the same.
    g_GraphicsSystemState.screen.widthOrDefault = 16;
    g_GraphicsSystemState.screen.heightOrDefault = 8;
    g_DrawState.drawTarget = kDrawTargetBackScreen;
    g_DrawState.blendMode = 0;
    g_DrawState.alphaTestMode = -1;
    g_DrawState.textureFilterMode = 0;
    g_DrawState.maxAnisotropy = 16;
    g_DrawState.fillMode = 3;
    g_DrawState.depth2DEnable = 0;

    const uint32_t image[4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
    TestTexture& source = Texture(2, 2, 1, false, image);
    // The same red as the floats used for clearing, in the 0xAABBGGRR order that PixelAt returns.
    // No texel has this colour, so a changed pixel can be told apart.
    const uint32_t kClear = 0xFF0000FFu;
    struct Case {
        int clip[4];
        int quadX, quadY;
        bool lands;
    };
    const Case cases[] = {
        {{0, 0, 16, 8}, 10, 4, true},    // the whole screen
        {{8, 0, 16, 8}, 10, 4, true},    // the right half: the same pixels
        {{8, 0, 16, 8}, 2, 2, false},    // outside the kept half
        {{0, 2, 16, 8}, 3, 5, true},     // a band lower down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clip " << c.clip[0] << "," << c.clip[1] << " quad " << c.quadX << ","
                                          << c.quadY);
        // Each case gets a fresh, cleared target, so pixels of the case before cannot be counted.
        TestTexture& target = Texture(16, 8, 1, true);
        const float clear[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        ClearD3D11RenderTargetView(target.target, clear);
        ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(target.texture, target.target, 0), 0);
        // The front end works out the viewport and its matrix from this rectangle, and they have
        // to be in place before the draw.
        ASSERT_EQ(SetClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]), 0);
        Graphics_D3D11_StandardDraw_SetTexture(source.texture, source.view);
        Graphics_D3D11_PrepareDraw(0x8000);
        uint8_t* write = Graphics_D3D11_ReserveVertices(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ASSERT_NE(write, nullptr);
        // Quad positions are screen pixels and do not start at the clip corner. With the clip
        // starting at x 8, a quad at x 10 has to land on column 10, not on 18 or 2.
        const float x = float(c.quadX), y = float(c.quadY);
        const float corner[6][4] = {{x, y, 0, 0},         {x + 2, y, 1, 0}, {x, y + 2, 0, 1},
                                    {x + 2, y + 2, 1, 1}, {x, y + 2, 0, 1}, {x + 2, y, 1, 0}};
        for (const auto& k : corner) {
            const float head[4] = {k[0], k[1], 0.0f, 1.0f};
            const uint32_t colour = 0xFFFFFFFFu;
            std::memcpy(write, head, 16);
            std::memcpy(write + 16, &colour, 4);
            std::memcpy(write + 20, &k[2], 8);
            write += 28;
        }
        Graphics_D3D11_CommitVertices(6);
        Graphics_D3D11_FlushPendingVertices(-1, 0);

        D3D11ReadBack r = {};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBackTexture(target.texture, 0, 0, nullptr, &r, &staging), 0);
        // Counting every changed pixel catches a quad that lands correctly but also spills over,
        // which the four colour checks would miss.
        int drawn = 0;
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 16; ++px)
                if (PixelAt(r, px, py) != kClear) ++drawn;
        if (c.lands) {
            EXPECT_EQ(PixelAt(r, c.quadX, c.quadY), image[0]);
            EXPECT_EQ(PixelAt(r, c.quadX + 1, c.quadY), image[1]);
            EXPECT_EQ(PixelAt(r, c.quadX, c.quadY + 1), image[2]);
            EXPECT_EQ(PixelAt(r, c.quadX + 1, c.quadY + 1), image[3]);
            EXPECT_EQ(drawn, 4) << "only the quad's four pixels change";
        } else {
            EXPECT_EQ(drawn, 0) << "nothing is drawn outside the clip rectangle";
        }
        Graphics_D3D11_ReleaseReadBack(staging);
    }

    // The globals go back to their saved values, as the fixture's SetUp does not reset the front
    // end's state.
    g_GraphicsSystemState = savedSystem;
    GraphicsApiType = savedApi;
    g_DrawState = savedDraw;
    g_Transform3D = *saved3D;
}

// The front end's 3D state through the back-end table: the projection is
// built from the stored matrices, fog mode and colour are read from the
// draw state, and lights arrive as they stand.
TEST_F(D3D11DrawingCore, FrontEndThreeDStateReachesTheConstants) {
    const D3D11BaseConstantBuffers& cb = g_D3D11ConstantBuffers;
    const auto savedDraw = g_DrawState;
    std::unique_ptr<Transform3DState> saved3D(new Transform3DState(g_Transform3D));
    const GraphicsSystemState savedSystem = g_GraphicsSystemState;
    const int savedApi = GraphicsApiType;
    std::memset(&g_Transform3D, 0, sizeof g_Transform3D);
    RegisterDirect3D11BackEnd();
    GraphicsApiType = 2;
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    g_GraphicsSystemState.screen.softwareDrawingOverride = 0;

    // Builds a matrix with the three given scales, 1 in the last place and zeros elsewhere. Moves
    // are added by hand in row 3, since vectors are multiplied from the left.
    auto diagonal = [](float a, float b, float c) {
        Matrix4F m = {};
        m.m[0][0] = a, m.m[1][1] = b, m.m[2][2] = c, m.m[3][3] = 1;
        return m;
    };
    // Projection diag(2, 3, 4, 1), adjustment moving by (1, 2), inverse
    // viewport halving x and y: rows (1 0 0 0), (0 1.5 0 0), (0 0 4 0),
    // (0.5 1 0 1), stored by columns.
    g_Transform3D.projectionF = diagonal(2, 3, 4);
    // The product is projection, then adjustment, then inverse viewport. The x scale is 2 * 0.5 =
    // 1, the y scale 3 * 0.5 = 1.5, and the move (1, 2) is halved to (0.5, 1).
    g_Transform3D.adjustF = diagonal(1, 1, 1);
    g_Transform3D.adjustF.m[3][0] = 1, g_Transform3D.adjustF.m[3][1] = 2;
    g_Transform3D.projection2DF = diagonal(1, 1, 1);
    g_DrawState.viewportInverseF = diagonal(0.5f, 0.5f, 1);
    g_DrawState.begun2D = 0;
    ASSERT_EQ(SetDeviceProjectionMatrix(), 0);
    EXPECT_EQ(At<float>(cb.matrix, 64), 1.0f);
    EXPECT_EQ(At<float>(cb.matrix, 64 + 16 + 4), 1.5f);
    EXPECT_EQ(At<float>(cb.matrix, 64 + 12), 0.5f);
    EXPECT_EQ(At<float>(cb.matrix, 64 + 16 + 12), 1.0f);
    // In 2D drawing the 2D projection takes the place of the 3D one, and the adjustment's move is
    // gone: the scale is 1 * 0.5 and the fourth column 0.
    g_DrawState.begun2D = 1;
    ASSERT_EQ(SetDeviceProjectionMatrix(), 0);
    EXPECT_EQ(At<float>(cb.matrix, 64), 0.5f);
    EXPECT_EQ(At<float>(cb.matrix, 64 + 12), 0.0f);

    g_DrawState.fogMode = 3;
    // Differs from the colour set next, so that call has a real change to pass on.
    g_DrawState.fogColor = -1;
    ASSERT_EQ(SetFogColor(0x7F00FF80), 0);
    // 0x7F00FF80 splits into red 0, green 255 and blue 128, each divided by 255.
    EXPECT_FLOAT_EQ(At<float>(cb.base, 784), 0.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 788), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(cb.base, 792), 128.0f / 255.0f);
    ASSERT_EQ(SetFogMode(1), 0);
    EXPECT_EQ(g_D3D11FixedFunction.fogMode, 1);

    // The direction is given with length 2 and has to reach the device with length 1, because the
    // lighting uses it directly in a dot product.
    const int light = CreateDirectionalLight({0.0f, 2.0f, 0.0f});
    ASSERT_GE(light, 0);
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(g_D3D11FixedFunction.lights[0].type, 3);
    EXPECT_EQ(g_D3D11FixedFunction.lights[0].direction[1], 1.0f);
    EXPECT_EQ(g_D3D11FixedFunction.lightEnabled[0], 1);
    // The light is deleted while this test's 3D state is still in place, before the saved state
    // overwrites it.
    DeleteLight(light);

    g_GraphicsSystemState = savedSystem;
    GraphicsApiType = savedApi;
    g_DrawState = savedDraw;
    g_Transform3D = *saved3D;
}

TEST_F(D3D11DrawingCore, EveryThreeDProgramUnpacksAndCreates) {
    ASSERT_EQ(Graphics_D3D11_Load3DShaderCode(), 1);
    const D3D11ThreeDShaderState& t = g_D3D11ThreeDShaders;
    // Remembered to show that a second load keeps the image; the code entries point into it.
    const uint8_t* image = t.image;
    EXPECT_EQ(Graphics_D3D11_Load3DShaderCode(), 1);
    EXPECT_EQ(t.image, image) << "a second load keeps the decoded image";
    const int before = g_D3D11ObjectCounts.count[kD3D11VertexShader] + g_D3D11ObjectCounts.count[kD3D11PixelShader];
    int made = 0;
    for (int i = 0; i < kD3D11ThreeDImageEntries; ++i) {
        // Entries are numbered from the start of the basic vertex set straight through the sets
        // that follow it, which needs the sets to lie one behind the other in memory.
        const D3D11ShaderCode& code = t.basicVertex[i];
        ASSERT_NE(code.code, nullptr) << "entry " << i;
        // Vertex programs are 0 to 7 and, without a gap, 2360 to 2525: shadow, unlit and
        // vertex-lit. The other numbers are pixel programs, and the wrong create call would refuse
        // the code.
        const bool vertex = i < 8 || (i >= 2360 && i < 2526);
        if (vertex) {
            ID3D11VertexShader* shader = nullptr;
            EXPECT_TRUE(SUCCEEDED(CreateD3D11VertexShader(code.code, SIZE_T(code.length), nullptr, &shader)))
                << "entry " << i;
            // Each program is released as soon as it is made, so the thousands of them are not
            // alive at once and the counters end where they began.
            if (shader) ReleaseD3D11VertexShader(shader), ++made;
        } else {
            ID3D11PixelShader* shader = nullptr;
            EXPECT_TRUE(SUCCEEDED(CreateD3D11PixelShader(code.code, SIZE_T(code.length), nullptr, &shader)))
                << "entry " << i;
            if (shader) ReleaseD3D11PixelShader(shader), ++made;
        }
    }
    EXPECT_EQ(made, kD3D11ThreeDImageEntries);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11VertexShader] + g_D3D11ObjectCounts.count[kD3D11PixelShader], before);
}

// A triangle facing the viewer, lit by one directional light whose
// direction (0, -0.6, 0.8) meets the normal (0, 0, -1) at N.L = 0.8.
// Vertex colour (200, 100, 50), light diffuse (1, 0.5, 0.25), global and
// light ambient 0.2 each times material ambient 0.5:
//   red   0.1 + 0.1 + 200/255 * 1.00 * 0.8 = 0.8275 -> 211
//   green 0.1 + 0.1 + 100/255 * 0.50 * 0.8 = 0.3569 -> 91
//   blue  0.1 + 0.1 +  50/255 * 0.25 * 0.8 = 0.2392 -> 61
// The same through the vertex-lit and the per-pixel programs.
TEST_F(D3D11DrawingCore, LitTriangleReadsBackTheLightedColour) {
    TestTexture& target = Texture(8, 8, 1, true);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(target.texture, target.target, 0), 0);
    Graphics_D3D11_StateCache_SetViewportRect(0, 0, 8, 8);
    // Culling and depth testing are off, so neither the winding of the triangle nor the depth
    // buffer decides whether it appears.
    Graphics_D3D11_StateCache_SetCullMode(0);
    Graphics_D3D11_StateCache_SetDepthEnable(0);
    // With three identity matrices the vertex positions are already in clip space, and view space
    // equals world space, which keeps the light positions easy to work out.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics_D3D11_StateCache_SetWorldMatrix(identity);
    Graphics_D3D11_StateCache_SetViewMatrix(identity);
    Graphics_D3D11_StateCache_SetProjectionMatrix(identity);
    // The specular and emissive colours are zero, so ambient and diffuse light alone make up the
    // expected colours. The power has no influence here.
    const D3D11Material material = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 20.0f};
    Graphics_D3D11_StateCache_SetMaterial(&material, nullptr);
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    Graphics_D3D11_StateCache_SetAmbientColor(ambient);
    D3D11LightDesc light = {};
    light.type = 3;
    light.diffuse[0] = 1.0f, light.diffuse[1] = 0.5f, light.diffuse[2] = 0.25f, light.diffuse[3] = 1.0f;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.2f;
    light.direction[1] = -0.6f, light.direction[2] = 0.8f;
    light.range = 1000.0f;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(0, &light), 0);
    Graphics_D3D11_StateCache_SetLightEnable(0, 1);
    Graphics_D3D11_StateCache_SetLightingEnable(1);
    Graphics_D3D11_StateCache_SetSpecularEnable(0);

    // Two vectors of 12 bytes, two colours of 4 and two texture coordinates of 8 make 48 bytes,
    // the stride behind the capacity 1,365 of vertex format 5, which the draws below name.
    struct Vertex {
        float position[3], normal[3];
        uint8_t diffuse[4], specular[4];
        float uv[2], uv1[2];
    };
    static_assert(sizeof(Vertex) == 48, "the lit vertex");
    // The corners (-1, -1), (-1, 3) and (3, -1) make one triangle that covers the whole target, so
    // no edge runs near the pixel that is read.
    Vertex triangle[3] = {{{-1, -1, 0.5f}, {0, 0, -1}, {200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0}, {0, 0}},
                          {{-1, 3, 0.5f}, {0, 0, -1}, {200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0}, {0, 0}},
                          {{3, -1, 0.5f}, {0, 0, -1}, {200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0}, {0, 0}}};
    if (g_GraphicsSystemState.bgraVertexColor)   // the layout reads blue, green, red, alpha
        for (Vertex& v : triangle) std::swap(v.diffuse[0], v.diffuse[2]);
    const int savedVariant = g_GraphicsSystemState.modelShaderVariant;
    for (int perPixel = 0; perPixel < 2; ++perPixel) {
        SCOPED_TRACE(perPixel ? "per-pixel lighting" : "vertex lighting");
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        ClearD3D11RenderTargetView(target.target, clear);
        // The variant flag sends even a single light to the per-pixel programs. Without it, up to
        // three lights go through the vertex-lit ones.
        g_GraphicsSystemState.modelShaderVariant = perPixel;
        ASSERT_EQ(Graphics_D3D11_DrawVerticesNow(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, triangle, 3), 0);
        // One directional light has number 28 among the six-light sequences, hence 8 + 28 * 28,
        // and number 4 among those of three without spots, hence 2542 + 112.
        const int expectedPixel = perPixel ? 8 + 28 * 28 : 2542 + 112;
        EXPECT_EQ(g_D3D11StateCache.pixelShader, g_D3D11ThreeDShaders.objects[expectedPixel]);
        D3D11ReadBack r = {};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBackTexture(target.texture, 0, 0, nullptr, &r, &staging), 0);
        const uint32_t p = PixelAt(r, 4, 4);
        // Two steps of tolerance leave room for rounding in the shader and in the conversion to 8
        // bits.
        EXPECT_NEAR(int(p & 0xFF), 211, 2);
        EXPECT_NEAR(int((p >> 8) & 0xFF), 91, 2);
        EXPECT_NEAR(int((p >> 16) & 0xFF), 61, 2);
        EXPECT_EQ(p >> 24, 255u);
        Graphics_D3D11_ReleaseReadBack(staging);
    }

    // Per pixel (the variant flag is still set): a point light 1 in front
    // of the centre of pixel (4, 4), whose view
    // position is (0.125, -0.125, 0.5), fading by 1 / (2 d): diffuse and
    // light ambient both count half.
    //   red 0.1 + 0.05 + 200/255 * 0.5 = 0.5422 -> 138, green 0.15 + 100/255 *
    //   0.25 = 0.2480 -> 63, blue 0.15 + 50/255 * 0.125 = 0.1745 -> 44.5
    light.type = 1;
    // The centre of pixel (4, 4) is 4.5 / 8 * 2 - 1 = 0.125 in x and the negative of that in y.
    // The light sits 1 in front of it, so N.L is 1 there.
    light.position[0] = 0.125f, light.position[1] = -0.125f, light.position[2] = -0.5f;
    // The constant and squared terms stay zero, so the light fades by 1 / (2 * 1) = 0.5 at this
    // pixel.
    light.attenuation1 = 2.0f;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(0, &light), 0);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ClearD3D11RenderTargetView(target.target, clear);
    ASSERT_EQ(Graphics_D3D11_DrawVerticesNow(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, triangle, 3), 0);
    D3D11ReadBack r = {};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(target.texture, 0, 0, nullptr, &r, &staging), 0);
    const uint32_t p = PixelAt(r, 4, 4);
    EXPECT_NEAR(int(p & 0xFF), 138, 2);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 63, 2);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 44.5, 2);
    Graphics_D3D11_ReleaseReadBack(staging);

    // Vertex lighting with linear fog from 0 to 1 at depth 0.5: half the
    // directional light's colour, half white: 0.5 + 0.5 x (0.8275, 0.3569,
    // 0.2392) -> 233, 173, 158.
    g_GraphicsSystemState.modelShaderVariant = 0;
    // Turns the light back into a directional one. It still carries the position and attenuation
    // of the point light, which must not change the result.
    light.type = 3;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(0, &light), 0);
    // The range 0 to 1 gives offset 1 and slope -1, so the triangle's depth of 0.5 leaves a factor
    // of 0.5.
    Graphics_D3D11_StateCache_SetFogStartEnd(0.0f, 1.0f);
    Graphics_D3D11_StateCache_SetFogMode(3);
    Graphics_D3D11_StateCache_SetFogColor(0xFFFFFF);
    Graphics_D3D11_StateCache_SetFogEnable(1);
    ClearD3D11RenderTargetView(target.target, clear);
    ASSERT_EQ(Graphics_D3D11_DrawVerticesNow(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, triangle, 3), 0);
    // Fog moves the choice on by one entry within the same light number.
    EXPECT_EQ(g_D3D11StateCache.pixelShader, g_D3D11ThreeDShaders.objects[2542 + 112 + 1]) << "the fog entry";
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(target.texture, 0, 0, nullptr, &r, &staging), 0);
    const uint32_t fogged = PixelAt(r, 4, 4);
    EXPECT_NEAR(int(fogged & 0xFF), 233, 2);
    EXPECT_NEAR(int((fogged >> 8) & 0xFF), 173, 2);
    EXPECT_NEAR(int((fogged >> 16) & 0xFF), 158, 2);
    Graphics_D3D11_ReleaseReadBack(staging);
    // Fog, the variant flag and the light are put back, so the 3D settings do not outlast the
    // test.
    Graphics_D3D11_StateCache_SetFogEnable(0);

    g_GraphicsSystemState.modelShaderVariant = savedVariant;
    // Owner 0 tells the 2D side that the bound program is not its own, so it has to bind its
    // standard one again even if its settings are unchanged.
    EXPECT_EQ(g_D3D11StateCache.pixelShaderOwner, 0) << "the next 2D draw puts its standard program back";
    Graphics_D3D11_StateCache_SetLightEnable(0, 0);
}

// The 3D steps of the draw preparation, read from the constants' system
// copies: lighting follows 0x200 unless the front end switched it off,
// specular follows 0x400 unless the draw state's specular-off word is set,
// a changed material and a transform not yet applied are written once.
TEST_F(D3D11DrawingCore, PrepareDrawCarriesLightingMaterialSpecularAndTextureTransform) {
    const D3D11BaseConstantBuffers& cb = g_D3D11ConstantBuffers;
    const auto savedDraw = g_DrawState;
    std::unique_ptr<Transform3DState> saved3D(new Transform3DState(g_Transform3D));
    std::memset(&g_Transform3D, 0, sizeof g_Transform3D);
    Transform3DState& t = g_Transform3D;
    // Marks the texture transform as already applied, so the lighting cases below do not touch it.
    // It is cleared again for the last part.
    t.textureTransformSent = 1;
    // No alpha test is set and the fill mode is solid, so the zeroed 3D state is the main thing
    // that steers the preparation.
    g_DrawState.alphaTestMode = -1;
    g_DrawState.fillMode = 3;

    struct Case {
        int flags, lightingOff, specularOff;
        int lighting;
        float specular;
    };
    const Case cases[] = {
        {0x5880 | 0x200 | 0x400, 0, 0, 1, 1.0f},
        {0x5880 | 0x200, 0, 0, 1, 0.0f},
        {0x5880 | 0x400, 0, 0, 0, 1.0f},
        {0x5880 | 0x200 | 0x400, 1, 1, 0, 0.0f},
    };
    // The same base flags stay in each case while 0x200 and 0x400 change. The last case has both
    // bits set and both front-end switches off, which shows that the switches win over the flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags);
        t.lightingOff = c.lightingOff;
        g_DrawState.specularOff = c.specularOff;
        Graphics_D3D11_PrepareDraw(c.flags);
        EXPECT_EQ(g_D3D11FixedFunction.lighting, c.lighting);
        EXPECT_EQ(At<float>(cb.matrix, 248), c.specular);
        EXPECT_EQ(At<float>(cb.matrix, 240), 1.0f) << "diffuse from the vertices";
    }

    // The preparation writes the material when this flag is set and clears it afterwards, so later
    // draws with the same material do not write it again.
    t.materialChanged = 1;
    t.material = {{0.25f, 0.5f, 0.75f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 0.1f}, 0.0f};
    const float noAmbient[4] = {0, 0, 0, 0};
    // With no global ambient light the combined colour at 704 is the emissive part alone, 0.1.
    Graphics_D3D11_StateCache_SetAmbientColor(noAmbient);
    // Reports the transform as pending. The preparation has to write it to the constants and set
    // this back to 1.
    t.textureTransformSent = 0;
    t.textureTransformUse = 1;
    t.textureTransform = {};
    t.textureTransform.m[0][0] = 2, t.textureTransform.m[1][1] = 3, t.textureTransform.m[2][2] = 1;
    t.textureTransform.m[2][0] = 0.25, t.textureTransform.m[3][3] = 1;
    // A shadow-map count with empty and unknown handles binds nothing.
    t.shadow.useSlots[0] = 0, t.shadow.useSlots[1] = 0x7FFF0001;
    // Two slots are counted as filled, but one holds 0 and the other a handle that belongs to
    // nothing. The preparation has to cope with both, and the views 8 to 10 stay empty.
    t.shadow.useSlots[2] = 0, t.shadow.filledSlots = 2;
    Graphics_D3D11_StandardDraw_SetBlend(1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Graphics_D3D11_PrepareDraw(0x5880 | 0x200);
    EXPECT_EQ(t.materialChanged, 0);
    EXPECT_EQ(At<float>(cb.base, 672), 0.25f);
    EXPECT_EQ(At<float>(cb.base, 680), 0.75f);
    EXPECT_EQ(At<uint32_t>(cb.base, 720), 0x2D2FEBFFu) << "power 0";
    EXPECT_FLOAT_EQ(At<float>(cb.base, 704), 0.1f) << "no global ambient, emissive 0.1";
    EXPECT_EQ(t.textureTransformSent, 1);
    // The matrix is stored by columns here too: m[2][0] = 0.25 lands third in row 0, and m[1][1] =
    // 3 second in the row at 208.
    EXPECT_EQ(At<float>(cb.vertexExtra, 192), 2.0f);
    EXPECT_EQ(At<float>(cb.vertexExtra, 192 + 8), 0.25f);
    EXPECT_EQ(At<float>(cb.vertexExtra, 208 + 4), 3.0f);
    for (int slot = 8; slot < 11; ++slot) EXPECT_EQ(g_D3D11StateCache.views[slot], nullptr) << "slot " << slot;

    // The front end's globals go back, as the fixture does not reset them for the next test.
    g_DrawState = savedDraw;
    g_Transform3D = *saved3D;
}
