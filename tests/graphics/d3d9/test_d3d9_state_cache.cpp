// The device-state cache against a recording device: unchanged states make
// no device call and draw nothing, changed ones draw the batch first, and
// the library's shader registers follow the states.
#include "d3d9_test_support.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/graphics_system_state.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include <cmath>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Calls the state-cache setters and compares the device calls, the uploaded shader registers and
// the number of batch flushes with what each change should cost. SetUp resets the global caches
// and activates area 0 of the constant cache, without which register writes would not reach the
// recorder. It then selects a counting back end and clears the counters last, so that its own
// calls are not counted. Many tests write cache fields directly to fix a starting point, because a
// setter acts on the difference between the request and the cached copy. TearDown undoes the
// selection before the base class cleans up.
class D3D9StateCacheTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        g_D3D9StateCache = {};
        // Zeroing alone would name light 0 as the highest enabled light; -1 means that none is on.
        g_D3D9StateCache.highestEnabledLight = -1;
        Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
        UseRecorder();
        Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 1);
        // A back end selected as the Direct3D 9 one whose batch flush only
        // counts, so the tests see that a change draws the batch first.
        static GraphicsBackEnd counting = [] {
            GraphicsBackEnd b{};
            b.name = "counting";
            b.FlushPendingVertices = [](int) {
                ++flushCount_;
                return 0;
            };
            return b;
        }();
        RegisterGraphicsBackEnd(1, &counting);
        GraphicsApiType = 1;
        flushCount_ = 0;
        recorder_.calls.clear();
    }
    void TearDown() override {
        // The selection goes back first, so that type 1 is no longer current when its back end is
        // removed.
        GraphicsApiType = 0;
        RegisterGraphicsBackEnd(1, nullptr);
        D3D9Test::TearDown();
    }
    // Static because the flush lambda has no fixture object to count in; SetUp sets it back to 0
    // for each test.
    static int flushCount_;
    float Reg(int kind, int reg, int component) const {
        float f;
        std::memcpy(&f, &recorder_.constants[kind][reg][component], 4);
        return f;
    }
};
int D3D9StateCacheTest::flushCount_ = 0;

TEST_F(D3D9StateCacheTest, RepeatedStateCallsTheDeviceOnce) {
    // The zeroed cache holds cull mode 0, so the first call is a change and costs one flush and
    // one device call. The second finds 1 already cached and costs nothing.
    EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(1), 0);
    EXPECT_EQ(Graphics_D3D9_StateCache_SetCullMode(1), 0);
    EXPECT_EQ(recorder_.Count("SetRenderState"), 1u);
    EXPECT_EQ(flushCount_, 1);
    EXPECT_EQ(g_D3D9StateCache.statesChanged, 1);
    // Forcing re-issues the same value.
    g_D3D9StateCache.forceApply = 1;
    Graphics_D3D9_StateCache_SetCullMode(1);
    g_D3D9StateCache.forceApply = 0;
    EXPECT_EQ(recorder_.Count("SetRenderState"), 2u);
}

TEST_F(D3D9StateCacheTest, CullModesMapToDirect3D) {
    const struct { int library; DWORD device; } cases[] = {
        {2, D3DCULL_CW}, {1, D3DCULL_CCW}, {0, D3DCULL_NONE}, {7, D3DCULL_NONE}};
    // Matches none of the cases, so the first one is a change too. The last case, 7, still makes a
    // call after 0 although both give D3DCULL_NONE: the library value is compared, not the device
    // value.
    g_D3D9StateCache.cullMode = -1;
    for (auto& c : cases) {
        recorder_.calls.clear();
        Graphics_D3D9_StateCache_SetCullMode(c.library);
        ASSERT_EQ(recorder_.calls.size(), 1u);
        // For a render state the recorder keeps the state in start and its value in count.
        EXPECT_EQ(recorder_.calls[0].start, static_cast<UINT>(D3DRS_CULLMODE));
        EXPECT_EQ(recorder_.calls[0].count, c.device) << "library cull " << c.library;
    }
}

TEST_F(D3D9StateCacheTest, AddressForAllSamplersComparesAsAWhole) {
    for (auto& s : g_D3D9StateCache.sampler) s.addressU = D3DTADDRESS_CLAMP;
    EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, -1), 0);
    EXPECT_TRUE(recorder_.calls.empty());
    // One differing sampler is enough to send the state to all 16, not just to sampler 9. Index -1
    // means all samplers; 16 is the first index refused.
    g_D3D9StateCache.sampler[9].addressU = D3DTADDRESS_WRAP;
    EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, -1), 0);
    EXPECT_EQ(recorder_.Count("SetSamplerState"), 16u);
    EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, 16), -1);
}

TEST_F(D3D9StateCacheTest, AnisotropyIsClampedToWhatTheDeviceTakes) {
    g_D3D9StateCache.deviceMaxAnisotropy = 8;
    const struct { int request, expected; } cases[] = {{0, 1}, {-3, 1}, {4, 4}, {16, 8}};
    for (auto& c : cases) {
        recorder_.calls.clear();
        // None of the expected results is 0, so each request differs from the cached value and
        // must produce a call that can be inspected.
        g_D3D9StateCache.sampler[2].maxAnisotropy = 0;
        Graphics_D3D9_StateCache_SetMaxAnisotropy(c.request, 2);
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls[0].count, static_cast<UINT>(c.expected)) << "request " << c.request;
    }
    // All samplers: at least four stages.
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetMaxAnisotropy(2, -1);
    EXPECT_EQ(recorder_.Count("SetSamplerState"), 4u);
}

TEST_F(D3D9StateCacheTest, FilterModesSetOnlyDifferingSamplerStates) {
    EXPECT_EQ(Graphics_D3D9_StateCache_SetTextureFilterMode(4), -1);
    g_D3D9StateCache.textureFilterMode = 3;
    // Mode 2 differs from this starting point in the minification filter only, which makes 16
    // calls, one per sampler, instead of 48 for all three filters.
    for (auto& s : g_D3D9StateCache.sampler) s.magFilter = s.minFilter = s.mipFilter = D3DTEXF_LINEAR;
    Graphics_D3D9_StateCache_SetTextureFilterMode(2);
    EXPECT_EQ(recorder_.Count("SetSamplerState"), 16u) << "only minification changes";
    for (auto& c : recorder_.calls) EXPECT_EQ(c.count, static_cast<UINT>(D3DTEXF_ANISOTROPIC));
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetTextureFilterMode(2);
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(D3D9StateCacheTest, HighLightsReachTheDeviceButNotTheShaders) {
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    EXPECT_EQ(Graphics_D3D9_StateCache_SetLight(300, &light), 0);
    EXPECT_EQ(recorder_.Count("SetLight"), 1u);
    size_t constantsBefore = recorder_.calls.size();
    // Light 7 is kept in the cache but has no registers of its own. Besides SetLight, only uploads
    // starting at c0 or c1 are accepted here, so a write into a light block would fail the loop.
    Graphics_D3D9_StateCache_SetLight(7, &light);
    for (size_t i = constantsBefore; i < recorder_.calls.size(); ++i)
        EXPECT_TRUE(recorder_.calls[i].method == "SetLight" || recorder_.calls[i].start <= 1)
            << recorder_.calls[i].method << " c" << recorder_.calls[i].start;
    EXPECT_EQ(g_D3D9StateCache.light[7].Diffuse.r, 0.5f);

    // Light 1: block at v c21 and p c39, diffuse at p c12, point flag v b8.
    Graphics_D3D9_StateCache_SetLight(1, &light);
    // Diffuse is the third register of a light's block, so light 1 has it at v c23 and p c41. The
    // three colour components differ, so a swapped one would show.
    EXPECT_EQ(Reg(kD3D9VertexFloat, 21 + 2, 1), 0.25f);
    EXPECT_EQ(Reg(kD3D9PixelFloat, 39 + 2, 0), 0.5f);
    EXPECT_EQ(Reg(kD3D9PixelFloat, 12, 2), 1.0f);
    EXPECT_EQ(recorder_.constants[kD3D9VertexBool][8][0], 1u);
    EXPECT_EQ(recorder_.constants[kD3D9VertexBool][9][0], 0u);
}

TEST_F(D3D9StateCacheTest, SpotLightConeTermsAndTheirDegenerateCase) {
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_SPOT;
    light.Range = 3.0f;
    light.Theta = 1.0f;
    light.Phi = 2.0f;
    Graphics_D3D9_StateCache_SetLight(0, &light);
    // The cone terms use half angles: cos(0.5) is about 0.878 and cos(1.0) about 0.540, which
    // gives a reciprocal of about 2.965.
    const float expectedReciprocal = 1.0f / (std::cos(0.5f) - std::cos(1.0f));
    EXPECT_EQ(Reg(kD3D9VertexFloat, 19, 0), 9.0f) << "range squared";
    EXPECT_FLOAT_EQ(Reg(kD3D9VertexFloat, 20, 1), std::cos(1.0f));
    EXPECT_FLOAT_EQ(Reg(kD3D9VertexFloat, 20, 2), expectedReciprocal);
    // Equal angles make the difference of the cosines 0. The register then takes 100000 instead of
    // a division by zero, which gives a very steep cone edge.
    light.Theta = light.Phi = 1.0f;
    Graphics_D3D9_StateCache_SetLight(0, &light);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 20, 2), 100000.0f);
}

TEST_F(D3D9StateCacheTest, LightColoursFollowMaterialAndAmbient) {
    D3DMATERIAL9 material = {};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Emissive = {0.1f, 0.0f, 0.0f, 0.0f};
    material.Power = 8.0f;
    const float extra[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    Graphics_D3D9_StateCache_SetMaterial(&material, extra);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 13, 0), 8.0f);
    // The third extra value goes into w of p c4.
    EXPECT_EQ(Reg(kD3D9PixelFloat, 4, 3), 3.0f);
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetMaterial(&material, extra);
    EXPECT_TRUE(recorder_.calls.empty());

    Graphics_D3D9_StateCache_SetAmbientColor(0xFF8000FF);   // r 128/255, b 1
    // Ambient light times material ambient plus emissive: red is 0.502 x 0.5 + 0.1, about 0.351,
    // and blue is 1 x 0.5 + 0 = 0.5.
    EXPECT_FLOAT_EQ(Reg(kD3D9VertexFloat, 1, 0), 128.0f / 255.0f * 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(Reg(kD3D9PixelFloat, 1, 2), 0.5f);

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Ambient = {0.4f, 0.2f, 0.0f, 1.0f};
    Graphics_D3D9_StateCache_SetLight(2, &light);
    Graphics_D3D9_StateCache_EnableLight(2, 1);
    EXPECT_EQ(g_D3D9StateCache.highestEnabledLight, 2);
    // The light's ambient is multiplied by the material's: 0.4 x 0.5 = 0.2 for red and 0.2 x 0.5 =
    // 0.1 for green. The added 14 and 6 are the offsets of light 2, at 7 registers per light in
    // the large blocks and 3 in the small pixel block.
    EXPECT_FLOAT_EQ(Reg(kD3D9VertexFloat, 18 + 14, 0), 0.2f);
    EXPECT_FLOAT_EQ(Reg(kD3D9PixelFloat, 11 + 6, 1), 0.1f);
    EXPECT_FLOAT_EQ(Reg(kD3D9PixelFloat, 36 + 14, 0), 0.2f);
    EXPECT_EQ(recorder_.constants[kD3D9VertexBool][10][0], 1u);
    // With light 0 also on, switching off light 2 must search downwards past light 1, which is
    // off, and stop at 0.
    Graphics_D3D9_StateCache_EnableLight(0, 1);
    Graphics_D3D9_StateCache_EnableLight(2, 0);
    EXPECT_EQ(g_D3D9StateCache.highestEnabledLight, 0);
}

TEST_F(D3D9StateCacheTest, FogRangeRegister) {
    g_D3D9StateCache.fogEnd = 1.0f;
    Graphics_D3D9_StateCache_SetFogDensity(0.5f);
    Graphics_D3D9_StateCache_SetFogStartEnd(2.0f, 6.0f);
    // One render state for the density and two for start and end.
    EXPECT_EQ(recorder_.Count("SetRenderState"), 3u);
    // The factor is offset + slope x depth, with offset end / (end - start) = 6 / 4 = 1.5 and
    // slope -1 / 4. It is 1 at depth 2 and 0 at depth 6.
    EXPECT_EQ(Reg(kD3D9VertexFloat, 10, 0), 1.5f);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 10, 1), -0.25f);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 10, 2), 0.5f);
    EXPECT_FLOAT_EQ(Reg(kD3D9VertexFloat, 10, 3), 2.7182817f);
    Graphics_D3D9_StateCache_SetFogMode(D3DFOG_EXP2);
    EXPECT_EQ(recorder_.constants[kD3D9VertexBool][2][0], 1u);
    EXPECT_EQ(recorder_.constants[kD3D9VertexBool][0][0], 0u);
}

// A fog range whose start is its end fogs from that distance on, as a hard
// edge: the factor (offset + slope x depth) stays finite, clear just before
// the edge and fogged just past it.
TEST_F(D3D9StateCacheTest, AFogRangeWithoutLengthIsAHardEdge) {
    // At 3.0e7 neighbouring floats are 2 apart, so a small fixed length added to the distance
    // would be rounded away. Zero and a negative distance are covered as well.
    for (float at : {1500.0f, 0.0f, -20.0f, 3.0e7f}) {
        SCOPED_TRACE(at);
        Graphics_D3D9_StateCache_SetFogStartEnd(at, at);
        const float offset = Reg(kD3D9VertexFloat, 10, 0), slope = Reg(kD3D9VertexFloat, 10, 1);
        ASSERT_TRUE(std::isfinite(offset) && std::isfinite(slope));
        // The tolerance grows with the distance: 1.5 at 1500 and 30000 at 3.0e7, but never below
        // 0.001, so that it still has a size at 0.
        const float step = std::fmax(std::fabs(at), 1.0f) * 0.001f;
        EXPECT_GE(offset + slope * (at - step), 1.0f) << "clear before the edge";
        EXPECT_LE(offset + slope * (at + step), 0.0f) << "fogged past it";
    }
}

TEST_F(D3D9StateCacheTest, MatricesGoTransposedIntoTheirRegisters) {
    D3DMATRIX m = {};
    m.m[3][0] = 5.0f;      // translation x
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    Graphics_D3D9_StateCache_SetWorldMatrix(&m);
    // The translation sits in the fourth row of the matrix; after transposing, its x is the w
    // component of the first register, v c94.
    EXPECT_EQ(Reg(kD3D9VertexFloat, 94, 3), 5.0f);
    EXPECT_EQ(flushCount_, 0) << "the world matrix draws nothing";
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Position = {1.0f, 0.0f, 0.0f};
    light.Direction = {1.0f, 0.0f, 0.0f};
    Graphics_D3D9_StateCache_SetLight(0, &light);
    // The light was set before the view matrix, so this call has to work out the light's registers
    // again. The position becomes 1 + 5 = 6, and the pixel copy at p c32 must follow it.
    Graphics_D3D9_StateCache_SetViewMatrix(&m);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 6, 3), 5.0f);
    EXPECT_EQ(Reg(kD3D9VertexFloat, 14, 0), 6.0f) << "position with translation";
    EXPECT_EQ(Reg(kD3D9VertexFloat, 15, 0), 1.0f) << "direction without";
    EXPECT_EQ(Reg(kD3D9PixelFloat, 32, 0), 6.0f);
}

TEST_F(D3D9StateCacheTest, VertexInputAndShaders) {
    EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(nullptr, 8), -1);
    Graphics_D3D9_StateCache_SetVertexFormat(1);
    Graphics_D3D9_StateCache_SetVertexFormat(1);
    ASSERT_EQ(recorder_.Count("SetFVF"), 1u);
    EXPECT_EQ(recorder_.calls.back().count, static_cast<UINT>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    Graphics_D3D9_StateCache_SetVertexFormat(9);
    EXPECT_EQ(recorder_.calls.back().count, 0x844u);
    // Nothing set: resetting the shaders makes no call.
    recorder_.calls.clear();
    // The argument of 0 asks for no forcing, so the comparison with the empty cache decides.
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    EXPECT_TRUE(recorder_.calls.empty());
    Graphics_D3D9_StateCache_SetViewport(nullptr);
    D3DVIEWPORT9 v = {0, 0, 320, 240, 0.0f, 1.0f};
    Graphics_D3D9_StateCache_SetViewport(&v);
    Graphics_D3D9_SetViewportRect(0, 0, 320, 240);
    // Three requests, one device call: the null viewport makes none, and the rectangle with the
    // same numbers matches the cached viewport.
    EXPECT_EQ(recorder_.Count("SetViewport"), 1u);
}

TEST_F(D3D9StateCacheTest, NothingWithoutADevice) {
    g_D3D9.device = nullptr;
    EXPECT_EQ(Graphics_D3D9_StateCache_SetZEnable(1), -1);
    EXPECT_EQ(Graphics_D3D9_StateCache_SetAmbientColor(0), -1);
    // The device is checked before the flush, so a refused change leaves the pending batch alone.
    EXPECT_EQ(flushCount_, 0);
}

} // namespace

namespace {

TEST_F(D3D9StateCacheTest, StandardResetSetsTheLibraryBaseline) {
    g_D3D9Caps.tempRegisterUsable = 0;
    // Equal to the mode requested at the end of the test. If the reset changed the device but not
    // this copy, that request would look unchanged and make no call.
    g_D3D9StateCache.cullMode = 1;
    Graphics_D3D9_DeviceState_ResetStandard();
    EXPECT_EQ(recorder_.Count("SetSamplerState"), 8u);
    size_t resultArg = 0;
    std::vector<UINT> texCoord;
    for (auto& c : recorder_.calls)
        if (c.method == "SetTextureStageState") {
            // For a texture stage state data[0] is the state and count its value, so texCoord
            // collects the indices in the order of the calls.
            if (c.data[0] == D3DTSS_RESULTARG) ++resultArg;
            if (c.data[0] == D3DTSS_TEXCOORDINDEX) texCoord.push_back(c.count);
        }
    EXPECT_EQ(resultArg, 0u) << "no temp register on this device";
    EXPECT_EQ(texCoord, (std::vector<UINT>{0, 1, 1, 0}));
    EXPECT_EQ(Reg(kD3D9VertexFloat, 0, 1), 1.0f);
    EXPECT_EQ(Reg(kD3D9PixelFloat, 0, 1), 0.5f);
    EXPECT_EQ(Reg(kD3D9PixelFloat, 0, 3), 2.0f);
    // The cull copy follows the device, so asking for CCW again reaches it.
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetCullMode(1);
    EXPECT_EQ(recorder_.Count("SetRenderState"), 1u);
}

TEST_F(D3D9StateCacheTest, TextureTransformOfAnOffStageStaysOff) {
    g_D3D9Caps.stageCount = 4;
    D3DMATRIX m = {};
    // Stage 0 is already off in the zeroed cache, so a null matrix changes nothing.
    Graphics_D3D9_StateCache_SetTextureTransform(0, nullptr, 1);
    EXPECT_TRUE(recorder_.calls.empty());
    Graphics_D3D9_StateCache_SetTextureTransform(1, &m, 1);
    // Switching a stage on takes two calls, one for its transform flag and one for the matrix.
    EXPECT_EQ(recorder_.Count("SetTextureStageState"), 1u);
    EXPECT_EQ(recorder_.Count("SetTransform"), 1u);
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetTextureTransform(1, &m, 6);    // above the stage count
    EXPECT_TRUE(recorder_.calls.empty());
    // Index -1 means all stages. Only stage 1 was on, yet all 4 receive the off state, as the
    // group is sent as a whole.
    Graphics_D3D9_StateCache_SetTextureTransform(0, nullptr, -1);
    EXPECT_EQ(recorder_.Count("SetTextureStageState"), 4u);
}

TEST_F(D3D9StateCacheTest, MirrorsArePushedWhole) {
    const float v[4] = {7.0f, 0, 0, 0};
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, 0, 100, v, 1, 1);
    recorder_.calls.clear();
    // Wipes what the Set above uploaded, so the 7 read back at the end can only come from the
    // mirror.
    recorder_.constants[kD3D9PixelFloat][100][0] = 0;
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_ReapplyMirrors(&g_D3D9ShaderConstants), 0);
    ASSERT_EQ(recorder_.calls.size(), 6u);
    // One call per kind with its full register count, although only one register was written: the
    // vertex float, int and bool kinds first, then the pixel ones.
    const UINT counts[6] = {256, 16, 16, 224, 16, 16};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(recorder_.calls[k].count, counts[k]);
    EXPECT_EQ(Reg(kD3D9PixelFloat, 100, 0), 7.0f);
}

} // namespace
