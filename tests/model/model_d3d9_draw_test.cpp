// The Direct3D 9 model side's material set-up, texture stages and mesh
// draw on a recording device: blend states, opacity factor and shader-key
// digits as tables worked out by hand, the fixed-function stage sets, the
// draw calls of both pipelines (the fixed one forced by turning shaders
// off, the shader one by a selection that always succeeds) and the outline.
#include "graphics/d3d9/d3d9_recording_fixture.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_draw.h"
#include "model/model_d3d9_material.h"
#include "model/model_d3d9_stages.h"
#include "model/model_d3d9_toon.h"
#include "model/model_module.h"
#include "graphics/three_d/transform3d.h"
#include "model_d3d9_draw_support.h"
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

using namespace DuZiz;

namespace {

// Stands in for the device and turns the draw, stream and texture calls into records the tests
// read back. These overrides use no object behind a pointer, so the tests can hand in made-up
// addresses such as 0x10 for buffers. The fixture points g_D3D9.device at one of these, a test
// runs a model function, and then Calls() or Last() shows what reached the device and in what
// order.
class DrawRecorder : public d3d9_test::RecordingDevice {
public:
    // A record keeps the first index in `start`, the vertex count in `count`, and type, base
    // vertex and primitive count in `data`. The lowest vertex index is dropped, so no test can
    // check it.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT vertices,
                                                   UINT startIndex, UINT primitives) override {
        calls.push_back({"DrawIndexedPrimitive", startIndex, vertices,
                         {uint32_t(type), uint32_t(baseVertex), primitives}});
        return D3D_OK;
    }
    // Only the stride is kept, in `count`. The stream number and the buffer are left out, and
    // `start` is 0 whatever stream was set.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT stride) override {
        calls.push_back({"SetStreamSource", 0, stride, {}});
        return D3D_OK;
    }
    // The texture itself in the data.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override {
        // The pointer is cut to 32 bits for the record, so a fake texture address has to fit in 32
        // bits to be found again. An unbind is recorded as count 0 and data 0.
        calls.push_back({"SetTexture", sampler, texture ? 1u : 0u, {uint32_t(reinterpret_cast<uintptr_t>(texture))}});
        return D3D_OK;
    }
};

// Written by SelectAlways and read after a draw. It holds the key of the last selection only, so a
// mesh with several lists shows just its final key; g_selections tells whether a selection
// happened at all.
D3D9ModelShaderKey g_selected;
int g_selections = 0;
// Installed with SetModelD3D9ShaderSelect. Answering 1 for whatever key it is given keeps a draw
// on the shader path without a real program, and the copied key lets a test check the digits the
// draw arrived at.
int SelectAlways(const D3D9ModelShaderKey& k) {
    g_selected = k;
    ++g_selections;
    return 1;
}

// Four different handles, so an expected stage shows which default texture was chosen and not
// merely that some texture was bound.
constexpr int kWhite = 0x7001, kBlack = 0x7002, kRamp = 0x7003, kGradient = 0x7004;

// Swaps in the draw recorder and known module state for each test, and puts the module and 3D
// state back afterwards. The shader selection and the shader switch are not saved but reset to
// none and 0, so a test may set either without cleaning up. Other globals a test changes, such as
// UseDoubleMatrices or the brightness volume, it has to restore itself.
class ModelD3D9Record : public d3d9_test::RecordingBackEndTest {
protected:
    void SetUp() override {
        RecordingBackEndTest::SetUp();
        // Has to follow the base SetUp, and TearDown points the device back at recorder_ before
        // the base TearDown runs. The base class therefore never finishes with this class's device
        // still installed.
        g_D3D9.device = &device_;
        savedModule_ = g_ModelModule;
        saved3D_.reset(new Transform3DState(g_Transform3D));
        g_ModelModule.DefaultWhiteTexture = kWhite;
        g_ModelModule.DefaultBlackTexture = kBlack;
        g_ModelModule.DefaultToonRampTexture = kRamp;
        g_ModelModule.DefaultGradientTexture = kGradient;
        g_ModelModule.ModelUseUserShaders = 0;
        // The light digits of the base key start unlit, whatever lighting
        // a device session earlier in the run left behind.
        g_D3D9ModelLightIndex = {};
        // Static because its address is handed to RegisterGraphicsBackEnd and has to stay valid
        // after SetUp returns. The table is built once and registered again for each test. It has
        // no SetDeviceLighting; a test that needs lighting changes to reach the state cache
        // registers its own table.
        static GraphicsBackEnd backEnd = [] {
            GraphicsBackEnd b{};
            b.name = "recording model";
            b.IsDeviceCreated = [] { return 1; };
            b.FlushPendingVertices = [](int) { return Graphics_D3D9_FlushPendingVertices(nullptr); };
            return b;
        }();
        RegisterGraphicsBackEnd(1, &backEnd);
        g_selections = 0;
    }
    void TearDown() override {
        SetModelD3D9ShaderSelect(nullptr);
        g_ModelModule = savedModule_;
        g_Transform3D = *saved3D_;
        g_GraphicsSystemState.programmableShaders = 0;
        g_D3D9.device = &recorder_;
        RecordingBackEndTest::TearDown();
    }
    // The stages start with no texture and -1 in every number, values that none of the expected
    // stages use throughout, so a field the stage set-up forgets shows up as a mismatch. The rest
    // of the description is zero, including the texture factor, which is why the stage tests set
    // it themselves.
    static BlendStageDescription EmptyDesc() {
        BlendStageDescription d{};
        for (BlendStageEntry& s : d.stages) s = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
        return d;
    }
    // Returns copies in call order, so the result stays usable after device_.calls is cleared for
    // the next draw.
    std::vector<d3d9_test::RecordedCall> Calls(const std::string& method) const {
        std::vector<d3d9_test::RecordedCall> out;
        for (const auto& c : device_.calls)
            if (c.method == method) out.push_back(c);
        return out;
    }

    DrawRecorder device_;
    ModelModuleState savedModule_{};
    std::unique_ptr<Transform3DState> saved3D_;
};

TEST_F(ModelD3D9Record, MaterialBlendStatesAndOpacityFactor) {
    // Each row gives the material's blend mode, the premultiplied flag and the four blend fields
    // expected. The flag turns the source factor of modes 1 and 3 into ONE, while mode 10 keeps
    // SRCALPHA even with the flag set.
    struct Row {
        int mode, pma, enable, src, dest, op;
    } rows[] = {
        {1, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {1, 1, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {2, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {3, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {4, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        {11, 1, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        {10, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {14, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {0, 0, 0, -1, -1, -1},
        {7, 0, 9, 9, 9, 9},   // left as the description held it
    };
    for (const Row& r : rows) {
        model_test::SquareModel m;
        m.material.BlendMode = r.mode;
        m.model.UsePremultipliedAlpha = uint8_t(r.pma);
        BlendStageDescription d = EmptyDesc();
        // The 9 marks fields that were not written: mode 7 must leave all four as 9. Mode 0 must
        // switch blending off and end with -1 in the other three, the value put into the applied
        // cache on the next statement, not the 9 from here.
        d.alphaBlendEnable = d.srcBlend = d.destBlend = d.blendOp = 9;
        g_D3D9BlendCache.applied.srcBlend = g_D3D9BlendCache.applied.destBlend = g_D3D9BlendCache.applied.blendOp = -1;
        D3D9ModelShaderKey k{};
        int s = -1;
        ASSERT_TRUE(MDL_D3D9_SetupMaterial(&k.VertexKey, &k.PixelKey, &k.PerPixelVertexKey, &k.PerPixelPixelKey, &d,
                                           &m.mesh, &s));
        EXPECT_EQ(d.alphaBlendEnable, r.enable) << r.mode;
        EXPECT_EQ(d.srcBlend, r.src) << r.mode;
        EXPECT_EQ(d.destBlend, r.dest) << r.mode;
        EXPECT_EQ(d.blendOp, r.op) << r.mode;
        // Material blend parameter 255, mesh opacity 1 and no override on the mesh (-1) give full
        // opacity: alpha 0xFF over white.
        EXPECT_EQ(d.textureFactor, 0xFFFFFFFFu);
        EXPECT_EQ(d.separateAlphaEnable, 0);
    }
    const struct {
        int param;
        float opacity;
        uint32_t factor;
    } factors[] = {{255, 0.5f, 0x7FFFFFFFu}, {128, 1.0f, 0x80FFFFFFu}, {0, 1.0f, 0x00FFFFFFu}, {1000, 2.0f, 0xFFFFFFFFu}};
    for (const auto& f : factors) EXPECT_EQ(MDL_D3D9_OpacityFactor(f.param, f.opacity), f.factor) << f.param;
}

TEST_F(ModelD3D9Record, NearlyTransparentMeshesAreSkippedBeforeAnyState) {
    const struct {
        int scaled;
        float alpha;
        bool drawn;
    } rows[] = {{1, 2e-7f, false}, {1, 3e-7f, true}, {0, 1e-7f, false}, {0, 2e-7f, true}};
    for (const auto& r : rows) {
        model_test::SquareModel m;
        m.mesh.EffHasColorScale = uint8_t(r.scaled);
        for (float& f : m.mesh.EffColorScale) f = 1;
        m.mesh.EffColorScale[3] = 0.5f;
        m.material.Diffuse[3] = r.alpha;
        BlendStageDescription d = EmptyDesc();
        D3D9ModelShaderKey k{};
        int s = 0;
        device_.calls.clear();
        EXPECT_EQ(MDL_D3D9_SetupMaterial(&k.VertexKey, &k.PixelKey, &k.PerPixelVertexKey, &k.PerPixelPixelKey, &d,
                                         &m.mesh, &s),
                  r.drawn)
            << r.alpha;
        if (!r.drawn) {
            // A skipped mesh must return before touching the device; otherwise it would leave
            // render state behind for a mesh that is never drawn.
            EXPECT_TRUE(device_.calls.empty());
        }
    }
}

TEST_F(ModelD3D9Record, MaterialDigitsOfTheShaderKey) {
    g_GraphicsSystemState.programmableShaders = 1;
    struct Row {
        const char* name;
        std::function<void(model_test::SquareModel&)> setup;
        // The words are sums of digits with fixed weights, and the set-up adds the material's
        // digits to what the base key already holds. `base` is that starting key and `want` the
        // key after the material.
        D3D9ModelShaderKey base, want;   // VK, PVK, PK, PPK
    } rows[] = {
        {"plain, black specular", [](model_test::SquareModel&) {}, {}, {0, 0, 0, 0}},
        {"plain, specular", [](model_test::SquareModel& m) { m.material.Specular[1] = 0.5f; }, {}, {1, 0, 1, 1}},
        {"toon, multiplying diffuse ramp, additive specular ramp",
         [](model_test::SquareModel& m) {
             m.baseMaterial.Type = 1;
             m.material.DiffuseGradBlendType = 2;
             m.material.SpecularGradBlendType = 1;
             m.material.Specular[0] = 1;
         },
         {}, {1, 0, 2161, 163297}},
        {"special type 5 clears the light digits",
         [](model_test::SquareModel& m) { m.baseMaterial.Type = 5; }, {4087, 0, 9, 15}, {0, 0, 1152001, 1}},
        {"toon 2, additive sphere, second layer, normal map, specular map",
         [](model_test::SquareModel& m) {
             m.baseMaterial.Type = 2;
             m.baseMaterial.NormalMapCount = 1;
             m.material.SphereTexture = 0;
             m.material.SphereBlendType = 1;
             m.material.DiffuseLayerCount = 2;
             m.material.DiffuseLayers[1].BlendType = 2;
             m.material.SpecularLayerCount = 1;
         },
         {}, {160, 4, 15100, 223608}},
        {"a second layer's unknown blend type stays inside its digit",
         [](model_test::SquareModel& m) {
             m.material.DiffuseLayerCount = 2;
             m.material.DiffuseLayers[1].BlendType = 9;
         },
         {}, {0, 0, 3840, 16128}},
    };
    for (Row& r : rows) {
        model_test::SquareModel m;
        r.setup(m);
        BlendStageDescription d = EmptyDesc();
        D3D9ModelShaderKey k = r.base;
        int s = 0;
        ASSERT_TRUE(MDL_D3D9_SetupMaterial(&k.VertexKey, &k.PixelKey, &k.PerPixelVertexKey, &k.PerPixelPixelKey, &d,
                                           &m.mesh, &s));
        EXPECT_EQ(k.VertexKey, r.want.VertexKey) << r.name;
        EXPECT_EQ(k.PerPixelVertexKey, r.want.PerPixelVertexKey) << r.name;
        EXPECT_EQ(k.PixelKey, r.want.PixelKey) << r.name;
        EXPECT_EQ(k.PerPixelPixelKey, r.want.PerPixelPixelKey) << r.name;
    }
    // Without shaders a toon material has no specular, and its lit vertex
    // colours are the material sources.
    g_GraphicsSystemState.programmableShaders = 0;
    model_test::SquareModel m(0.5f, 1);
    m.material.Specular[0] = 1;
    BlendStageDescription d = EmptyDesc();
    D3D9ModelShaderKey k{};
    // Starts at 1 so the check below proves that the set-up writes 0 here, although the material's
    // specular red is 1.
    int s = 1;
    ASSERT_TRUE(MDL_D3D9_SetupMaterial(&k.VertexKey, &k.PixelKey, &k.PerPixelVertexKey, &k.PerPixelPixelKey, &d, &m.mesh, &s));
    EXPECT_EQ(s, 0);
    EXPECT_EQ(device_.Last("SetRenderState", D3DRS_DIFFUSEMATERIALSOURCE), D3DMCS_COLOR1);
    EXPECT_EQ(device_.Last("SetRenderState", D3DRS_SPECULARMATERIALSOURCE), D3DMCS_COLOR2);
}

// One expected stage, in the order the tables write it: texture handle, coordinate set, result
// register (1 is the temporary one), then operation and two arguments for colour and for alpha.
struct StageWant {
    int texture, coord, result;
    int colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
};
void ExpectStages(const BlendStageDescription& d, const std::vector<StageWant>& want, const char* name) {
    // The count comes first because the loop indexes the description by the expected list. ASSERT
    // returns from this helper only; the test that called it carries on.
    ASSERT_EQ(d.stageCount, int(want.size())) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const BlendStageEntry& s = d.stages[i];
        const StageWant& w = want[i];
        SCOPED_TRACE(std::string(name) + " stage " + std::to_string(i));
        EXPECT_EQ(MDL_D3D9_TextureHandle(s.texture), w.texture);
        EXPECT_EQ(s.texCoordIndex, w.coord);
        EXPECT_EQ(s.result, w.result);
        EXPECT_EQ(s.colorOp, w.colorOp);
        EXPECT_EQ(s.colorArg1, w.colorArg1);
        EXPECT_EQ(s.colorArg2, w.colorArg2);
        EXPECT_EQ(s.alphaOp, w.alphaOp);
        EXPECT_EQ(s.alphaArg1, w.alphaArg1);
        EXPECT_EQ(s.alphaArg2, w.alphaArg2);
    }
}

TEST_F(ModelD3D9Record, FixedFunctionStageSets) {
    const int TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, SPE = D3DTA_SPECULAR, TMP = D3DTA_TEMP,
              TF = D3DTA_TFACTOR;
    const int MOD = D3DTOP_MODULATE, SEL = D3DTOP_SELECTARG1, ADD = D3DTOP_ADD, BTA = D3DTOP_BLENDTEXTUREALPHA,
              DIS = D3DTOP_DISABLE, BFA = D3DTOP_BLENDFACTORALPHA;
    // The toon models here have no diffuse layer, so stage 0 is expected to take the default white
    // texture, multiplied by the lit vertex colour.
    const StageWant first = {kWhite, 0, 0, MOD, TEX, DIF, MOD, TEX, DIF};
    // The disabled stage that ends each set. It is counted in stageCount, so a toon set with four
    // working stages reports five.
    const StageWant close = {0, 0, 0, DIS, TEX, DIF, DIS, TEX, DIF};
    {
        // Toon with the temporary register and an additive specular ramp.
        g_D3D9Caps.tempRegisterUsable = 1;
        model_test::SquareModel m(0.5f, 1);
        m.material.SpecularGradBlendType = 1;
        BlendStageDescription d = EmptyDesc();
        d.textureFactor = 0xFFFFFFFFu;
        MDL_D3D9_SetupTextureStages(&d, &m.mesh, false, 1);
        // Stage 1 blends the diffuse ramp over stage 0 and parks the result in the temporary
        // register, which frees the current register for ramp times specular in stage 2. Stage 3
        // adds the two and takes alpha from the parked value, since the specular product must not
        // change opacity.
        ExpectStages(d,
                     {first,
                      {kRamp, 1, 1, BTA, TEX, CUR, SEL, CUR, CUR},
                      {kRamp, 2, 0, MOD, TEX, SPE, SEL, CUR, CUR},
                      {0, 0, 0, ADD, TMP, CUR, SEL, TMP, CUR},
                      close},
                     "toon");
        EXPECT_EQ(device_.Last("SetTextureStageState", 3, D3DTSS_COLOROP), ADD);
        EXPECT_EQ(device_.Last("SetTextureStageState", 1, D3DTSS_RESULTARG), D3DTA_TEMP);
    }
    {
        // Toon with the temporary register and a blending specular ramp:
        // the ramp's alpha (not the lit colour's) blends it in.
        g_D3D9Caps.tempRegisterUsable = 1;
        model_test::SquareModel m(0.5f, 1);
        m.material.SpecularGradBlendType = 0;
        BlendStageDescription d = EmptyDesc();
        d.textureFactor = 0xFFFFFFFFu;
        MDL_D3D9_SetupTextureStages(&d, &m.mesh, false, 1);
        // Stage 3 blends by the current alpha, so stage 2 has to put the ramp's alpha there
        // (SELECTARG1 on TEXTURE). That loses the mesh's own alpha from the current register, and
        // stage 3 takes it back from the temporary one.
        ExpectStages(d,
                     {first,
                      {kRamp, 1, 1, BTA, TEX, CUR, SEL, CUR, CUR},
                      {kRamp, 2, 0, MOD, TEX, SPE, SEL, TEX, CUR},
                      {0, 0, 0, D3DTOP_BLENDCURRENTALPHA, CUR, TMP, SEL, TMP, CUR},
                      close},
                     "toon, blending specular ramp");
    }
    {
        // Plain, second layer of an unknown blend type, half opacity in blend mode 11.
        model_test::SquareModel m;
        m.material.DiffuseLayerCount = 2;
        m.material.DiffuseLayers[1].BlendType = 5;
        m.mesh.BlendMode = 11;
        BlendStageDescription d = EmptyDesc();
        d.textureFactor = 0x7FFFFFFFu;
        MDL_D3D9_SetupTextureStages(&d, &m.mesh, false, 0);
        // Mode 11 blends as ZERO, SRCCOLOR, where source alpha has no effect, so opacity has to go
        // into the colour. Stage 2 fades towards the factor's white: with 0x7F / 255 = 0.498 a
        // black texel becomes 0.502 and darkens the target by about half. The unknown layer type 5
        // is blended by its texture alpha.
        ExpectStages(d,
                     {{m.baseTexture.GraphHandle, 0, 0, MOD, TEX, DIF, MOD, TEX, DIF},
                      {0, 1, 0, BTA, TEX, CUR, SEL, CUR, CUR},
                      {0, 0, 0, BFA, CUR, TF, SEL, CUR, DIF},
                      close},
                     "two layers");
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_TEXTUREFACTOR), 0x7FFFFFFF);
    }
    {
        // The outline's plain stages, full opacity: the closing stage follows at once.
        model_test::SquareModel m(0.5f, 1);
        BlendStageDescription d = EmptyDesc();
        d.textureFactor = 0xFFFFFFFFu;
        MDL_D3D9_SetupPlainTextureStages(&d, &m.mesh, false);
        ExpectStages(d, {first, close}, "outline");
    }
}

TEST_F(ModelD3D9Record, ShaderStagesBindTexturesAndKeepTheOutlineRegisterFinite) {
    g_GraphicsSystemState.programmableShaders = 1;
    // The stage set-up is called directly here, without MDL_D3D9_BeginModelDraw, so the area mask
    // is set by hand. It is the 5 that the render-state test further down expects from a draw
    // without user shaders.
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    model_test::SquareModel m(0.5f, 1);
    m.material.DiffuseGradTexture = -2;
    m.material.OutlineWidth = 0;
    g_ModelModule.ModelUseUserShaders = 1;
    g_Transform3D.shaderTextures[13] = 0x4001;
    BlendStageDescription d = EmptyDesc();
    // Leftover textures in all sixteen stages: the set-up has to overwrite each of the fourteen it
    // counts, with null where the material has nothing, or an old texture would stay bound.
    for (int i = 0; i < 16; ++i) d.stages[i].texture = MDL_D3D9_HandleTexture(0x6000 + i);
    MDL_D3D9_SetupTextureStages(&d, &m.mesh, true, 0);
    EXPECT_EQ(d.stageCount, 14);
    // A ramp texture of -2 selects the default gradient (slot 3) and -1 the default toon ramp
    // (slot 4). User texture 13 lands in its own slot, which is what brings the stage count to 14.
    const int textures[14] = {kWhite, 0, kWhite, kGradient, kRamp, 0, 0, 0, 0, 0, 0, 0, 0, 0x4001};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(MDL_D3D9_TextureHandle(d.stages[i].texture), textures[i]) << i;
    EXPECT_EQ(d.stages[12].texCoordIndex, 0);
    const uint32_t zero = 0;
    // Register 7 holds 1 / width. The bits are compared with 0, so infinity, NaN and even negative
    // zero would fail. The second pass checks the ordinary case: 1 / 0.25 = 4.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(device_.constants[3][7][c], zero) << "1 / width at width 0";
    m.material.OutlineWidth = 0.25f;
    MDL_D3D9_SetupTextureStages(&d, &m.mesh, true, 0);
    float r7;
    std::memcpy(&r7, device_.constants[3][7], 4);
    EXPECT_FLOAT_EQ(r7, 4.0f);
}

TEST_F(ModelD3D9Record, TablesOfTheVertexFormatOutlineColourAndWidth) {
    const struct {
        int sets;
        uint32_t fvf;
    } formats[] = {{0, 0xD2u}, {2, 0xA02D2u}, {3, 0x2A03D2u}, {8, 0xAAAA08D2u}, {10, 0xAAAA08D2u}};
    for (const auto& f : formats) EXPECT_EQ(MDL_D3D9_CpuVertexFvf(f.sets), f.fvf) << f.sets;
    const struct {
        float c[4];
        uint32_t packed;
    } colours[] = {{{1, 0.5f, 0, 1}, 0xFFFF7F00u}, {{2, -1, 0.5f, 0}, 0xFFFF007Fu}};
    for (const auto& c : colours) EXPECT_EQ(MDL_D3D9_OutlineColor(c.c), c.packed);
    const struct {
        float w;
        double dot, projected;
        float want;
    } widths[] = {{0.5f, 0, 0.75, 0.75f}, {0.5f, 2, 1e-9, 5e6f}, {0.5f, 1, 3, 0.5f}, {0.5f, 2, 1, 1.0f}};
    for (const auto& w : widths)
        EXPECT_FLOAT_EQ(MDL_D3D9_OutlineWidthForScreen(w.w, w.dot, w.projected), w.want) << w.projected;
}

TEST_F(ModelD3D9Record, FixedFunctionDrawsTheMeshAndTheOutlineFromSystemMemory) {
    g_GraphicsSystemState.programmableShaders = 0;
    g_Transform3D.lightingOff = 0;
    model_test::SquareModel m(0.5f, 1);
    m.baseMesh.UvSetCount = 0;
    m.material.OutlineWidth = 0.1f;
    m.material.OutlineDotWidth = 0;
    m.material.OutlineColor[0] = 1, m.material.OutlineColor[1] = 0.5f;
    // Buffers present, but no shaders: the list still goes the fixed way.
    m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    // The list number -1 draws all lists of the mesh; zero or more picks a single one.
    EXPECT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    const auto draws = Calls("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 4u);
    // The last value is the vertex stride. The mesh vertex has position and normal (24 bytes), two
    // colours (8) and three sets of four floats (48), 80 in all. The outline vertex has a position
    // and one colour, 16 bytes, which is also what the format 0x42 below declares.
    EXPECT_EQ(draws[0].data, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 2, 80}));
    EXPECT_EQ(draws[1].data, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 2, 16}));
    const auto fvfs = Calls("SetFVF");
    ASSERT_EQ(fvfs.size(), 2u);
    // No set of its own: the vertices hold set 0 and the lighting's sets 1
    // and 2, all three declared.
    EXPECT_EQ(fvfs[0].count, 0x2A03D2u);
    EXPECT_EQ(fvfs[1].count, 0x42u);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    // Outline vertices: pushed along the normal (0, 0, -1), coloured K.
    const auto* o = reinterpret_cast<const float*>(MDL_D3D9_Align16(m.list.DeviceArray.D3D9OutlinePositions));
    // The normal has no x part, so x stays at the corner's -0.5 and only z moves, towards the
    // viewer.
    EXPECT_FLOAT_EQ(o[0], -0.5f);
    EXPECT_LT(o[2], 0.0f);
    uint32_t k;
    // The fourth float slot of an outline vertex holds packed colour bits, so they are copied out
    // rather than converted as a number.
    std::memcpy(&k, o + 3, 4);
    EXPECT_EQ(k, 0xFFFF7F00u);
    EXPECT_EQ(device_.Last("SetRenderState", D3DRS_CULLMODE), D3DCULL_CW);
    EXPECT_EQ(device_.Last("SetRenderState", D3DRS_LIGHTING), 1);   // back on after the outline

    // A list whose indices leave it is not drawn; nor is a skipped mesh pass.
    m.indices[5] = 4;
    m.model.SkipOutline = 1;
    device_.calls.clear();
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    EXPECT_TRUE(Calls("DrawIndexedPrimitiveUP").empty());
}

TEST_F(ModelD3D9Record, InstancedCopiesDrawInBatchesWithinThePalette) {
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    SetModelD3D9ShaderSelect(&SelectAlways);
    const struct {
        int copies, perBatch;
        std::vector<uint32_t> batches;
    } rows[] = {{7, 3, {3, 3, 1}}, {0, 3, {}}, {60, 60, {54, 6}}};
    for (const auto& r : rows) {
        model_test::SquareModel m;
        m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
        m.Instance(r.copies, r.perBatch);
        device_.calls.clear();
        MDL_D3D9_DrawMesh(&m.mesh, -1);
        const auto draws = Calls("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), r.batches.size()) << r.copies;
        std::vector<d3d9_test::RecordedCall> uploads;
        // Register 94 marks the start of the matrix palette; float constants uploaded elsewhere
        // are not counted as batches.
        for (const auto& c : Calls("VF"))
            if (c.start == 94) uploads.push_back(c);
        ASSERT_EQ(uploads.size(), r.batches.size());
        uint32_t copy = 0;
        for (size_t b = 0; b < draws.size(); ++b) {
            const uint32_t n = r.batches[b];
            EXPECT_EQ(draws[b].count, 4 * n);   // vertices
            EXPECT_EQ(draws[b].start, 12u);     // first index of the list
            // Each batch starts at the same place in the buffers, base vertex 8 and index 12 as
            // set by UseBlock. Only the matrices and the amount drawn differ: a batch of three has
            // 12 vertices, 6 triangles and 9 registers.
            EXPECT_EQ(draws[b].data, (std::vector<uint32_t>{D3DPT_TRIANGLELIST, 8, 2 * n}));
            EXPECT_EQ(uploads[b].count, 3 * n);
            float x;   // the batch's first matrix is copy `copy`, translated by its number
            std::memcpy(&x, &uploads[b].data[3], 4);
            EXPECT_EQ(x, float(copy));
            copy += n;
        }
        EXPECT_TRUE(Calls("DrawIndexedPrimitiveUP").empty());
        // With no copies nothing is drawn, so g_selected would still hold the key of an earlier
        // row.
        if (r.copies) {
            // An instanced rigid list takes the four-bone shaders.
            EXPECT_EQ(g_selected.VertexKey, 320);
            EXPECT_EQ(g_selected.PerPixelVertexKey, 8);
        }
    }
}

// Instancing data from a damaged model: a frame offset or a matrix count
// that points outside the queued copies' matrices (the queue holds
// CopyCount x MatricesPerCopy of them). Every copy is still
// drawn; a matrix outside the queue reads as the identity (translation 0),
// one inside as its copy.
TEST_F(ModelD3D9Record, InstancedMatricesOutsideTheQueueReadAsIdentity) {
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    SetModelD3D9ShaderSelect(&SelectAlways);
    const struct {
        const char* name;
        int frameOffset, perCopy;
        std::vector<float> translations;   // of copies 0, 1, 2
    } rows[] = {
        {"sound", 0, 1, {0, 1, 2}},
        {"offset past the queue", 1000000, 1, {0, 0, 0}},
        {"negative offset", -5, 1, {0, 0, 0}},
        {"offset into the last copy", 2, 1, {2, 0, 0}},
        {"two matrices a copy", 0, 2, {0, 2, 4}},
        {"negative matrix count", 0, -3, {0, 0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        model_test::SquareModel m;
        m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
        m.Instance(3, 3);
        // Only the row with two matrices a copy needs a longer queue. For the others the memory
        // ends with the third matrix, so the offsets in the table really do point outside it.
        m.copyMatrices.resize(size_t(3) * 12 * (r.perCopy == 2 ? 2 : 1));
        for (int c = 0; c < int(m.copyMatrices.size() / 12); ++c) {
            float* x = &m.copyMatrices[size_t(c) * 12];
            std::fill(x, x + 12, 0.0f);
            // Each matrix moves by its own number in the queue, so the x read back from the upload
            // names the matrix that was used.
            x[0] = x[5] = x[10] = 1, x[3] = float(c);
        }
        // The resize may have moved the storage, which would leave the pointer set by Instance
        // dangling.
        m.model.CopyMatrices = m.copyMatrices.data();
        m.base.CopyFrameOffset = r.frameOffset;
        m.base.MatricesPerCopy = r.perCopy;
        device_.calls.clear();
        MDL_D3D9_DrawMesh(&m.mesh, -1);
        ASSERT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);
        std::vector<d3d9_test::RecordedCall> uploads;
        for (const auto& c : Calls("VF"))
            if (c.start == 94) uploads.push_back(c);
        ASSERT_EQ(uploads.size(), 1u);
        ASSERT_EQ(uploads[0].count, 9u);
        for (int copy = 0; copy < 3; ++copy) {
            float x;
            // The upload holds twelve floats a copy, three rows of four, and the fourth float of
            // the first row is the x translation.
            std::memcpy(&x, &uploads[0].data[size_t(copy) * 12 + 3], 4);
            EXPECT_EQ(x, r.translations[size_t(copy)]) << copy;
        }
    }
}

// Toon type 1 in shader mode reads the brightness volume on sampler 6;
// toon 2 does not, nor does a type-1 mesh whose user textures fill slot 6.
TEST_F(ModelD3D9Record, ToonType1BindsTheBrightnessVolumeOnSampler6) {
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    // The test swaps a global that the fixture does not save, so it is put back at the end. The
    // fake address is only compared and never followed, and it fits the 32 bits the recorder
    // keeps.
    IDirect3DVolumeTexture9* const savedVolume = g_D3D9Objects.brightnessVolume;
    const uintptr_t fake = 0x5A50;
    g_D3D9Objects.brightnessVolume = reinterpret_cast<IDirect3DVolumeTexture9*>(fake);
    const struct {
        const char* name;
        int type, userSlot6;
        bool bound;
    } rows[] = {{"toon", 1, 0, true}, {"toon 2", 2, 0, false}, {"toon, user texture in slot 6", 1, 0x4002, false}};
    for (const auto& r : rows) {
        model_test::SquareModel m(0.5f, r.type);
        g_ModelModule.ModelUseUserShaders = r.userSlot6 ? 1 : 0;
        g_Transform3D.shaderTextures[6] = r.userSlot6;
        // The cache drops a bind of a texture it believes is already set. Without this reset an
        // earlier row could hide the call, or make the cache check below pass on old contents.
        g_D3D9BlendCache.applied.stages[6].texture = nullptr;
        device_.calls.clear();
        BlendStageDescription d = EmptyDesc();
        MDL_D3D9_SetupTextureStages(&d, &m.mesh, true, 0);
        size_t volumeSets = 0;
        for (const auto& c : Calls("SetTexture"))
            if (c.data.size() == 1 && c.data[0] == fake) volumeSets += c.start == 6 ? 1 : 100;
        EXPECT_EQ(volumeSets, r.bound ? 1u : 0u) << r.name;
        EXPECT_EQ(g_D3D9BlendCache.applied.stages[6].texture == reinterpret_cast<void*>(fake), r.bound) << r.name;
    }
    // A later plain mesh's stages unbind it through the cache.
    model_test::SquareModel plain;
    // The last row left user shaders on and a texture in slot 6. Both have to go, or that texture
    // would take the sampler in place of the volume.
    g_ModelModule.ModelUseUserShaders = 0;
    g_Transform3D.shaderTextures[6] = 0;
    BlendStageDescription d = EmptyDesc();
    MDL_D3D9_SetupTextureStages(&d, &plain.mesh, true, 0);
    g_D3D9BlendCache.applied.stages[6].texture = nullptr;
    d = EmptyDesc();
    model_test::SquareModel toon(0.5f, 1);
    MDL_D3D9_SetupTextureStages(&d, &toon.mesh, true, 0);
    device_.calls.clear();
    d = EmptyDesc();
    MDL_D3D9_SetupTextureStages(&d, &plain.mesh, true, 0);
    EXPECT_EQ(device_.Last("SetTexture", 6), 0);
    EXPECT_EQ(g_D3D9BlendCache.applied.stages[6].texture, nullptr);
    g_D3D9Objects.brightnessVolume = savedVolume;
}

// The material set-up of a plain mesh turns lighting back on after a toon
// mesh turned it off; the key it draws with has the lit light digits.
TEST_F(ModelD3D9Record, PlainMeshAfterAToonMeshKeysTheLightsItDrawsWith) {
    // Like the fixture's table but with SetDeviceLighting, so that switching lighting during
    // material set-up reaches the state cache, from which the light digits of the key are worked
    // out.
    static GraphicsBackEnd lighting = [] {
        GraphicsBackEnd b{};
        b.name = "recording model with lighting";
        b.IsDeviceCreated = [] { return 1; };
        b.FlushPendingVertices = [](int) { return Graphics_D3D9_FlushPendingVertices(nullptr); };
        b.SetDeviceLighting = [](int flag) { return Graphics_D3D9_StateCache_SetLighting(flag); };
        return b;
    }();
    RegisterGraphicsBackEnd(1, &lighting);
    // Has to come before the light calls below: with shaders off the light setters leave the key's
    // light digits as they were, as the base key test shows.
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    SetModelD3D9ShaderSelect(&SelectAlways);
    g_Transform3D.lightingOff = 0;
    g_Transform3D.enabledLightCount = 1;
    D3DLIGHT9 directional = {};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Direction = {0, 0, 1};
    Graphics_D3D9_StateCache_SetLighting(1);
    Graphics_D3D9_StateCache_SetLight(0, &directional);
    Graphics_D3D9_StateCache_EnableLight(0, 1);
    // The outline pass turns lighting on again; a toon mesh without one
    // leaves it off for the next mesh.
    model_test::SquareModel toon(0.5f, 1), bare(0.5f, 1), plain;
    bare.model.SkipOutline = 1;
    // The buffers are what lets these lists take the shader path; a draw that went the fixed way
    // would never call SelectAlways.
    for (model_test::SquareModel* m : {&toon, &bare, &plain})
        m->UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    // VK, PVK, PK, PPK: one directional light gives 20, 0, 8, 56 (toon:
    // the unlit digits and its own, 1920 and 161280).
    const struct {
        const char* name;
        model_test::SquareModel* model;
        // The order matters. A plain mesh is drawn first, then after a toon mesh, then after a
        // toon mesh without outline. The last case has no outline pass to switch lighting back on,
        // so the plain mesh's own set-up must do it before the key is taken.
        D3D9ModelShaderKey want;
    } draws[] = {{"plain", &plain, {20, 0, 8, 56}},
                 {"toon", &toon, {0, 0, 1920, 161280}},
                 {"plain after toon", &plain, {20, 0, 8, 56}},
                 {"toon without outline", &bare, {0, 0, 1920, 161280}},
                 {"plain after toon without outline", &plain, {20, 0, 8, 56}}};
    for (const auto& r : draws) {
        g_selections = 0;
        MDL_D3D9_DrawMesh(&r.model->mesh, -1);
        // Proves that this draw made a selection; without it the checks below could pass on the
        // key of the previous one.
        ASSERT_GE(g_selections, 1) << r.name;
        EXPECT_EQ(g_selected.VertexKey, r.want.VertexKey) << r.name;
        EXPECT_EQ(g_selected.PerPixelVertexKey, r.want.PerPixelVertexKey) << r.name;
        EXPECT_EQ(g_selected.PixelKey, r.want.PixelKey) << r.name;
        EXPECT_EQ(g_selected.PerPixelPixelKey, r.want.PerPixelPixelKey) << r.name;
    }
    Graphics_D3D9_StateCache_EnableLight(0, 0);
}

TEST_F(ModelD3D9Record, PathsSwitchPerListAndTheStagesFollow) {
    // A rigid list with buffers, a free-bone list and another rigid list:
    // the shaders draw the two rigid lists, the free-bone one goes the fixed way.
    g_GraphicsSystemState.programmableShaders = 1;
    SetModelD3D9ShaderSelect(&SelectAlways);
    model_test::SquareModel m;
    m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    // Copied after UseBlock, so that each copy carries the buffers, and before any draw, so that
    // none shares system-memory arrays built by another.
    ModelBaseTriangleList lists[3] = {m.list, m.list, m.list};
    lists[1].VertexType = 3;
    lists[1].BufferBlock = nullptr;
    ModelTriangleList instances[3] = {m.instanceList, m.instanceList, m.instanceList};
    // The lists are reachable through both the mesh and the model, so both sets of pointers and
    // counts move to the new arrays together.
    m.baseMesh.FirstTriangleList = lists;
    m.baseMesh.TriangleListCount = 3;
    m.base.TriangleLists = lists;
    m.base.TriangleListCount = 3;
    m.mesh.FirstTriangleList = instances;
    m.model.TriangleLists = instances;
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 2u);
    // One selection for each rigid list and none for the free-bone list, which goes the fixed way
    // without asking.
    EXPECT_EQ(g_selections, 2);
    // The single-list form draws only the list asked for; past the end, nothing.
    device_.calls.clear();
    MDL_D3D9_DrawMesh(&m.mesh, 2);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);
    device_.calls.clear();
    MDL_D3D9_DrawMesh(&m.mesh, 3);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    // Each copy owns the arrays its own drawing built. The model's destructor frees only m.list,
    // so these are released here.
    for (ModelBaseTriangleList& l : lists) MDL_D3D9_FreeTriangleListArrays(&l);
}

} // namespace

namespace {

TEST_F(ModelD3D9Record, BaseKeyFollowsLightsFogAndShadowAndPicksAProgram) {
    // Light types of slots 0-5 (0 off), fog mode (0 off), shadow map set.
    struct Row {
        const char* name;
        int lighting, types[6], fogMode, shadow;
        D3D9ModelShaderKey want;   // VK, PVK, PK, PPK
        int extraLights, vertexBlock, pixelBlock;
    } rows[] = {
        {"lighting off", 0, {3}, 0, 0, {0, 0, 0, 0}, 0, 0, 256},
        {"one directional light", 1, {3}, 0, 0, {20, 0, 8, 56}, 0, 2, 256},
        {"a spot light counts as a point light for the pixel word", 1, {0, 2}, 0, 0, {8, 0, 2, 14}, 0, 2, 256},
        {"three types sorted", 1, {3, 2, 1}, 0, 0, {28, 0, 12, 70}, 0, 2, 256},
        {"a light in slot 4", 1, {0, 0, 0, 0, 1}, 0, 0, {0, 0, 0, 2}, 2, 2, 256},
        {"a light in slot 3: the lit program with light 3", 1, {0, 0, 0, 3}, 0, 0, {0, 0, 0, 56}, 1, 16, 256},
        {"lighting on without a light: the lit program", 1, {}, 0, 0, {0, 0, 0, 0}, 0, 2, 256},
        {"linear fog", 0, {}, D3DFOG_LINEAR, 0, {120, 3, 0, 0}, 0, 0, 256},
        {"shadow map and exponential fog", 1, {3}, D3DFOG_EXP, 1, {1020, 25, 19208, 80696}, 0, -1, -1},
    };
    g_GraphicsSystemState.programmableShaders = 1;
    for (const Row& r : rows) {
        g_D3D9StateCache.lighting = r.lighting;
        for (int i = 0; i < 6; ++i) {
            g_D3D9StateCache.lightEnabled[i] = r.types[i] != 0;
            // A switched-off slot still needs a valid type, so it is given a point light. The
            // expected zeros show that such a slot must not count.
            g_D3D9StateCache.light[i].Type = D3DLIGHTTYPE(r.types[i] ? r.types[i] : D3DLIGHT_POINT);
        }
        g_D3D9StateCache.fogEnable = r.fogMode != 0;
        g_D3D9StateCache.fogMode = r.fogMode;
        g_Transform3D.shadow.useSlots[1] = r.shadow ? 5 : 0;
        // The cache fields above are written directly, past the setters that would refresh the
        // light words, so the refresh is called by hand.
        Graphics_D3D9_Shader_UpdateLightIndex();
        const D3D9ModelShaderKey k = MDL_D3D9_BaseShaderKey();
        EXPECT_EQ(k.VertexKey, r.want.VertexKey) << r.name;
        EXPECT_EQ(k.PerPixelVertexKey, r.want.PerPixelVertexKey) << r.name;
        EXPECT_EQ(k.PixelKey, r.want.PixelKey) << r.name;
        EXPECT_EQ(k.PerPixelPixelKey, r.want.PerPixelPixelKey) << r.name;
        EXPECT_EQ(g_D3D9ModelLightIndex.extraLights, r.extraLights) << r.name;
        EXPECT_EQ(D3D9ModelVertexProgram(k.VertexKey, D3D9ModelProgramLighting()), r.vertexBlock) << r.name;
        EXPECT_EQ(D3D9ModelPixelProgram(k.PixelKey, D3D9ModelProgramLighting()), r.pixelBlock) << r.name;
    }
    g_Transform3D.shadow.useSlots[1] = 0;
    // The light setters keep the words up to date; with shaders off nothing changes.
    D3DLIGHT9 point = {};
    point.Type = D3DLIGHT_POINT;
    for (int i = 0; i < 6; ++i) g_D3D9StateCache.lightEnabled[i] = 0;
    g_D3D9StateCache.lighting = 1;
    g_D3D9StateCache.fogEnable = 0;
    Graphics_D3D9_StateCache_SetLight(0, &point);
    Graphics_D3D9_StateCache_EnableLight(0, 1);
    EXPECT_EQ(MDL_D3D9_BaseShaderKey().VertexKey, 2);
    g_GraphicsSystemState.programmableShaders = 0;
    // The light goes off while shaders are off, and the word deliberately keeps its old 2.
    // Switching the light on again with shaders back on brings state and word together for the
    // draws below.
    Graphics_D3D9_StateCache_EnableLight(0, 0);
    EXPECT_EQ(MDL_D3D9_BaseShaderKey().VertexKey, 2);
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_StateCache_EnableLight(0, 1);
    // Material, skinning and family digits.
    const struct {
        int word, lighting, block;
    } vertex[] = {{1, 0, 1},          {21, 1, 3},          {320 + 21, 1, 7},   {640 + 21 + 40 * 3, 1, 11},
                  {1, 1, 3},          {640, 1, 10},        {160, 0, 0},        {7680, 0, 12},
                  {7680 + 640, 0, 14}, {7680 + 41, 0, -1}, {3840, 0, -1},      {1920, 1, -1},
                  {-1, 0, -1},        {0, 2, 16},          {1, 2, 24},         {640 + 40, 2, 18},
                  {640 + 1, 2, 26},
                  {160 + 20, 1, 20},  {160 + 640 + 20, 1, 22}, {160 + 21, 1, -1}, {160, 2, -1},
                  {7680 + 160, 0, -1}};
    const struct {
        int word, lighting, block;
    } pixel[] = {{1, 0, 257},        {8 + 1, 1, 257},     {18, 1, 256},       {20, 0, 256},
                 {1920, 0, -1},      {230400 * 5, 0, -1}, {19200, 0, -1},     {40 + 1, 0, 259},
                 {40, 0, 256},       {3840, 0, 260},      {3840 * 4 + 40 + 1, 0, 275}, {3840 + 80, 0, -1},
                 {20, 1, 280},       {20 + 3840 * 2, 1, 282}, {21, 1, -1},    {20, 2, -1}};
    for (const auto& v : vertex) EXPECT_EQ(D3D9ModelVertexProgram(v.word, v.lighting), v.block) << v.word;
    for (const auto& p : pixel) EXPECT_EQ(D3D9ModelPixelProgram(p.word, p.lighting), p.block) << p.word;
    // The shader model 3 twins beside the model 3 vertex programs (light 3 with specular).
    const struct {
        int word, block;
    } pixel3[] = {{1, 289}, {40 + 1, 291}, {40, 288}, {3840 * 4 + 40 + 1, 307}, {20, -1}, {80, -1}, {19200, -1}};
    for (const auto& p : pixel3) EXPECT_EQ(D3D9ModelPixelProgram3(p.word), p.block) << p.word;
    EXPECT_TRUE(D3D9ModelProgramIsModel3(D3D9ModelVertexProgram(1, 2)));
    EXPECT_FALSE(D3D9ModelProgramIsModel3(D3D9ModelVertexProgram(0, 2)));
    // The per-pixel pair: plain materials lit by a light, without normal
    // map, shadow or toon digits; any fog mode.
    const struct {
        int word, block;
    } perPixelVertex[] = {{0, 32}, {3, 32}, {8, 33}, {16 + 2, 34}, {4, -1}, {24, -1}, {-1, -1}};
    for (const auto& v : perPixelVertex) EXPECT_EQ(D3D9ModelPerPixelVertexProgram(v.word), v.block) << v.word;
    const struct {
        int word, block;
    } perPixelPixel[] = {{2, 320},          {56 + 1, 321},       {56 + 1 + 336, 323},   {56 + 336, 320},
                         {56 + 16128 * 4 + 1 + 336, 339},        {0, -1},               {1, -1},
                         {56 + 168, -1},    {56 + 672, -1},      {56 + 1344, -1},       {56 + 2688, -1},
                         {56 + 8064, -1},   {56 + 80640, -1},    {56 + 161280, -1},     {-1, -1}};
    for (const auto& p : perPixelPixel) EXPECT_EQ(D3D9ModelPerPixelPixelProgram(p.word), p.block) << p.word;
    // A light beyond the three the programs see: the fixed-function path draws.
    SetModelD3D9ShaderSelect(nullptr);
    model_test::SquareModel m;
    m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    device_.calls.clear();
    Graphics_D3D9_StateCache_SetLight(4, &point);
    Graphics_D3D9_StateCache_EnableLight(4, 1);
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP").size(), 1u);
    Graphics_D3D9_StateCache_EnableLight(4, 0);
    // Light 3 with specular on a device without shader model 3: the same.
    device_.calls.clear();
    // Light 3 with specular picks a vertex program that needs shader model 3 (the word 1 with
    // lighting 2 above), while light 3 alone does not. Both the cleared caps and the specular
    // colour set below are needed to force the fixed path.
    g_D3D9Caps.vertexShader30 = g_D3D9Caps.pixelShader30 = 0;
    Graphics_D3D9_StateCache_SetLight(3, &point);
    Graphics_D3D9_StateCache_EnableLight(3, 1);
    m.material.Specular[0] = 1;
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP").size(), 1u);
    Graphics_D3D9_StateCache_EnableLight(3, 0);
}

// Toon materials pick their programs by the pixel word's toon digits; a
// fourth light, which the programs do not see, sends them to the
// fixed-function path although lighting is off for them.
TEST_F(ModelD3D9Record, ToonWordsPickToonPrograms) {
    const struct {
        int vertexWord, pixelWord, vertexBlock, pixelBlock;
    } rows[] = {
        {0, 1920, 200, 400},                                    // toon, no specular
        {1, 1920 + 1, 201, 404},                                // specular ramp blending by its alpha
        {1, 1920 + 80 + 1, 201, 402},                           // additive specular ramp
        {320 + 1 + 40 * 2 + 2 * 5, 1920 + 160 + 80 + 1 + 2 * 3, 203, 403},   // four bones, fog, lights
        {640, 2880, 210, 406},                                  // toon 2, eight bones
        {640 + 1, 2880 + 320 + 3840 * 2, 211, 432},             // multiplying sphere, second layer
        {0, 2880 + 640 + 40, 206, 410},                         // adding sphere, specular map
        {160, 1920 + 20, -1, -1},                               // normal map
        {960, 1920 + 19200, -1, -1},                            // shadow
        {0, 2880 + 80, 206, -1},                                // toon 2 has no additive ramp
        {0, 2880 + 160, 206, -1},                               // nor a multiplying digit
        {3840 * 2, 1920, -1, 400},                              // outline family
        {0, 0, -1, -1},                                         // plain
        {0, 230400 * 5 + 1920, -1, -1},                         // special type
    };
    for (const auto& r : rows) {
        // The vertex choice needs the pixel word too, because only that word says which toon kind
        // it is: vertex word 0 gives 200 beside 1920 but 206 beside 2880.
        EXPECT_EQ(D3D9ModelToonVertexProgram(r.vertexWord, r.pixelWord), r.vertexBlock) << r.vertexWord << " " << r.pixelWord;
        EXPECT_EQ(D3D9ModelToonPixelProgram(r.pixelWord), r.pixelBlock) << r.pixelWord;
    }
    g_GraphicsSystemState.programmableShaders = 1;
    SetModelD3D9ShaderSelect(nullptr);
    model_test::SquareModel m(0.5f, 1);
    m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    g_Transform3D.enabledLightCount = 4;
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP").size(), 1u);
    g_Transform3D.enabledLightCount = 0;
}

} // namespace

namespace {

TEST_F(ModelD3D9Record, ModelRenderStateOfADrawsBeginning) {
    g_GraphicsSystemState.programmableShaders = 1;
    const struct {
        int userShaders, mask;
    } masks[] = {{0, 5}, {1, 13}};
    for (const auto& r : masks) {
        model_test::SquareModel m;
        m.model.UseZBuffer = 1;
        m.model.WriteZBuffer = 1;
        m.model.ZCompareFunc = D3DCMP_GREATER;
        // The model keeps the depth bias as the bits of a float in an integer field. The render
        // state takes the same bits, so converting the number on the way would ruin it.
        m.model.ZBias = int32_t(0xBF800000u);   // -1.0f: the bits pass unchanged
        m.model.WireFrame = 1;
        m.model.MaxAnisotropy = 4;
        m.model.UsePremultipliedAlpha = 1;
        g_ModelModule.ModelUseUserShaders = r.userShaders;
        g_ModelModule.ModelWorldIsIdentity = 1;
        g_DrawState.shaderColorF[0] = 1, g_DrawState.shaderColorF[1] = 0, g_DrawState.shaderColorF[2] = 0.2f;
        g_DrawState.shaderColor[0] = 255, g_DrawState.shaderColor[1] = 0, g_DrawState.shaderColor[2] = 51;
        // The cache passes on only states that differ from what it holds, so without the reset a
        // state left by the first row would not be sent again and Last would find nothing.
        g_D3D9StateCache = {};   // every state differs from the cached one
        device_.calls.clear();
        ASSERT_EQ(MDL_D3D9_BeginModelDraw(&m.model), 0);
        EXPECT_EQ(g_D3D9ShaderConstants.activeMask, r.mask);
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_ZENABLE), D3DZB_TRUE);
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_ZWRITEENABLE), 1);
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_ZFUNC), D3DCMP_GREATER);
        EXPECT_EQ(uint32_t(device_.Last("SetRenderState", D3DRS_DEPTHBIAS)), 0xBF800000u);
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_FILLMODE), D3DFILL_WIREFRAME);
        EXPECT_EQ(device_.Last("SetRenderState", D3DRS_SHADEMODE), D3DSHADE_GOURAUD);
        EXPECT_EQ(g_D3D9StateCache.textureFilterMode, 3);
        EXPECT_EQ(g_ModelModule.ModelWorldIsIdentity, 0);
        float r22[4];
        std::memcpy(r22, device_.constants[3][22], sizeof r22);
        // Register 22 holds the premultiplied flag first and then the shader colour's red, green
        // and blue, here 1, 0 and 0.2.
        EXPECT_EQ(r22[0], 1.0f);
        EXPECT_EQ(r22[1], 1.0f);
        EXPECT_EQ(r22[2], 0.0f);
        EXPECT_EQ(r22[3], 0.2f);
        // The material's shader colour keeps the premultiplied flag in place.
        BlendStageDescription d = EmptyDesc();
        D3D9ModelShaderKey k{};
        int s = 0;
        // 51 / 255 = 0.2 has to arrive in the second component, with the flag in the first still 1
        // after the material rewrites the register.
        m.material.ShaderColor[0] = 51;
        ASSERT_TRUE(MDL_D3D9_SetupMaterial(&k.VertexKey, &k.PixelKey, &k.PerPixelVertexKey, &k.PerPixelPixelKey, &d,
                                           &m.mesh, &s));
        std::memcpy(r22, device_.constants[3][22], sizeof r22);
        EXPECT_EQ(r22[0], 1.0f);
        EXPECT_FLOAT_EQ(r22[1], 0.2f);
    }
}

} // namespace

namespace {

TEST_F(ModelD3D9Record, DoubleMatricesFoldTheViewInUnlessAShadowMapIsUsed) {
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
    SetModelD3D9ShaderSelect(&SelectAlways);
    // A global that the fixture does not save; the test puts it back at its end.
    const int savedDouble = UseDoubleMatrices;
    UseDoubleMatrices = 1;
    // View: a move by 10 in x (row-vector form); frame: a move by (1, 2, 3).
    std::memset(&g_Transform3D.view, 0, sizeof g_Transform3D.view);
    std::memset(&g_Transform3D.viewF, 0, sizeof g_Transform3D.viewF);
    // The view is set in both its double and its single form, so the two agree whichever one the
    // draw reads.
    for (int i = 0; i < 4; ++i) g_Transform3D.view.m[i][i] = 1, g_Transform3D.viewF.m[i][i] = 1;
    g_Transform3D.view.m[3][0] = 10, g_Transform3D.viewF.m[3][0] = 10;
    const struct {
        int shadowSlot;
        float x;
        // Without a shadow map the uploaded matrix contains the view: 10 + 1 = 11 in x, and the
        // device's view transform is set twice, to identity and back. With one, the frame's own 1
        // is uploaded and the view transform is left alone.
        size_t viewSets;
    } rows[] = {{0, 11.0f, 2}, {5, 1.0f, 0}};
    for (const auto& r : rows) {
        model_test::SquareModel m;
        // The constructor filled the single-precision form of the same storage, so those bits are
        // cleared before the doubles are written. The frame keeps its translation in the fourth
        // column, while the view above keeps it in the fourth row.
        std::memset(&m.frame.LocalToWorld, 0, sizeof m.frame.LocalToWorld);
        const double t[3] = {1, 2, 3};
        for (int i = 0; i < 3; ++i) m.frame.LocalToWorld.d[i][i] = 1, m.frame.LocalToWorld.d[i][3] = t[i];
        m.UseBlock(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
        g_Transform3D.shadow.useSlots[0] = r.shadowSlot;
        device_.calls.clear();
        MDL_D3D9_DrawMesh(&m.mesh, -1);
        std::vector<d3d9_test::RecordedCall> uploads;
        for (const auto& c : Calls("VF"))
            if (c.start == 94) uploads.push_back(c);
        ASSERT_EQ(uploads.size(), 1u) << r.shadowSlot;
        ASSERT_EQ(uploads[0].count, 3u);
        float row0[4], row1[4];
        std::memcpy(row0, uploads[0].data.data(), 16);
        std::memcpy(row1, uploads[0].data.data() + 4, 16);
        EXPECT_EQ(row0[0], 1.0f);
        EXPECT_EQ(row0[3], r.x) << r.shadowSlot;
        EXPECT_EQ(row1[3], 2.0f);
        size_t viewSets = 0;
        for (const auto& c : Calls("SetTransform")) viewSets += c.start == D3DTS_VIEW;
        EXPECT_EQ(viewSets, r.viewSets) << "identity for the draw, then the view again";
    }
    g_Transform3D.shadow.useSlots[0] = 0;
    UseDoubleMatrices = savedDouble;
}

} // namespace

namespace {

TEST_F(ModelD3D9Record, FixedOutlineExtrudesThisDrawsShapedPositions) {
    // The mesh pass is skipped, so only the outline can bring the list's
    // system-memory vertices to the shape-deformed positions.
    g_GraphicsSystemState.programmableShaders = 0;
    model_test::SquareModel m(0.5f, 1);
    m.material.OutlineWidth = 0.1f;
    m.model.SkipMeshPass = 1;
    m.baseMesh.HasShapes = 1;
    std::vector<uint8_t> shaped(m.positions.size(), 0);
    float* e = reinterpret_cast<float*>(MDL_D3D9_Align16(shaped.data()));
    // Both buffers are aligned separately, because each may need a different offset to reach a
    // 16-byte boundary. A vertex is eight floats, so adding 2 at e[v * 8] moves only x.
    std::memcpy(e, MDL_D3D9_Align16(m.positions.data()), 4 * 32);
    for (int v = 0; v < 4; ++v) e[v * 8] += 2.0f;
    m.instanceList.ShapedPositions = shaped.data();
    MDL_D3D9_DrawMesh(&m.mesh, -1);
    ASSERT_EQ(Calls("DrawIndexedPrimitiveUP").size(), 1u);
    const auto* o = reinterpret_cast<const float*>(MDL_D3D9_Align16(m.list.DeviceArray.D3D9OutlinePositions));
    // The corners' x of -0.5 and 0.5 plus the shape's 2. Since the normals point along z, the
    // outline's push does not change x, and the unshaped positions would give -0.5 and 0.5 here.
    const float xs[4] = {1.5f, 1.5f, 2.5f, 2.5f};
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(o[v * 4], xs[v]) << v;
}

} // namespace
