// The Direct3D 9 model draw on the real device under Wine: a square drawn
// in clip space (identity world, view and projection) into a 160 x 120
// back buffer and read back. The square covers x 40-119 and y 30-89; a
// toon outline 0.1 wide along outward normals adds a ring of about 5
// pixels around it.
#include "graphics/d3d9/d3d9_test_support.h"
#include "core/window.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/graphics_system_state.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "model/model_d3d9_buffers.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_draw.h"
#include "model/model_d3d9_material.h"
#include "model/model_module.h"
#include "model_d3d9_draw_support.h"
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

class ModelD3D9Device : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        savedScreen_ = g_GraphicsSystemState.screen;
        savedDraw_.reset(new FrontState(g_DrawState));
        saved3D_.reset(new Transform3DState(g_Transform3D));
        savedModule_ = g_ModelModule;
        savedApi_ = GraphicsApiType;
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        g_D3D9Caps = {};
        g_D3D9StateCache = {};
        g_WindowState.window = Window(160, 120);
        g_WindowState.windowed = 1;
        g_GraphicsSystemState.screen.width = 160;
        g_GraphicsSystemState.screen.height = 120;
        // The pixel read's lock checks its rectangle against this size.
        g_GraphicsSystemState.screen.widthOrDefault = 160;
        g_GraphicsSystemState.screen.heightOrDefault = 120;
        for (int& c : g_GraphicsSystemState.screen.backgroundColor) c = 0;
        g_DrawState.drawArea = {0, 0, 160, 120};
        g_DrawState.drawAreaF[0] = g_DrawState.drawAreaF[1] = 0;
        g_DrawState.drawAreaF[2] = 160;
        g_DrawState.drawAreaF[3] = 120;
        g_DrawState.drawTarget = kDrawTargetBackScreen;
        g_DrawState.targetWidth = 160;
        g_DrawState.targetHeight = 120;
        g_DrawState.blendMode = 0;
        g_DrawState.blendGraph = -1;
        g_D3D9Batch.diffuse = 0xFFFFFFFFu;
        g_D3D9DrawWords.blendStatesDirty = 1;
        // No default textures are made here: stage 0 samples no texture.
        g_ModelModule.DefaultWhiteTexture = 0x7001;
        g_ModelModule.DefaultBlackTexture = 0x7002;
        g_ModelModule.DefaultToonRampTexture = 0x7003;
        g_ModelModule.DefaultGradientTexture = 0x7004;
        g_ModelModule.ModelUseUserShaders = 0;
        g_Transform3D.lightingOff = 1;
        g_Transform3D.shaderTextures[0] = 0;
        // Screen projection of the outline width: clip x -> 80 + 80 x.
        std::memset(&g_Transform3D.combined, 0, sizeof g_Transform3D.combined);
        g_Transform3D.combined.m[0][0] = 80, g_Transform3D.combined.m[1][1] = -60;
        g_Transform3D.combined.m[2][2] = g_Transform3D.combined.m[3][3] = 1;
        g_Transform3D.combined.m[3][0] = 80, g_Transform3D.combined.m[3][1] = 60;
        g_Transform3D.derivedValid = 1;
        std::memset(&g_Transform3D.view, 0, sizeof g_Transform3D.view);
        for (int i = 0; i < 4; ++i) g_Transform3D.view.m[i][i] = 1;
        RegisterDirect3D9BackEnd();
        GraphicsApiType = 1;
        Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
        started_ = LoadD3D9Library() == 0 && CreateDirect3D9Object() == 0 && Graphics_D3D9_Device_Create() == 0;
        if (started_) {
            Graphics_D3D9_ReapplyDeviceStates();
            Graphics_D3D9_ClearDrawTarget(nullptr);
            D3DMATRIX identity = {};
            identity._11 = identity._22 = identity._33 = identity._44 = 1;
            Graphics_D3D9_StateCache_SetViewMatrix(&identity);
            Graphics_D3D9_StateCache_SetProjectionMatrix(&identity);
            Graphics_D3D9_StateCache_SetZEnable(0);
            Graphics_D3D9_StateCache_SetLighting(0);
            // The device starts with the vertex colours as material sources,
            // which the emptied cache does not know.
            g_D3D9StateCache.useVertexDiffuse = g_D3D9StateCache.useVertexSpecular = -1;
        }
    }
    void TearDown() override {
        Graphics_D3D9_FlushPendingVertices(nullptr);
        Graphics_D3D9_DrawState_SetTexture(nullptr);
        Graphics_D3D9_EndScene();
        Graphics_D3D9_UploadPool_FreeAll();
        if (g_D3D9Caps.backBuffer) g_D3D9Caps.backBuffer->Release();
        g_D3D9Caps = {};
        g_WindowState.window = nullptr;
        GraphicsApiType = savedApi_;
        g_GraphicsSystemState.screen = savedScreen_;
        g_DrawState = *savedDraw_;
        g_Transform3D = *saved3D_;
        g_ModelModule = savedModule_;
        D3D9Test::TearDown();
    }
    uint32_t Pixel(int x, int y) { return uint32_t(ReadDevicePixel(x, y)); }
    // Starts the programs and gives the square device buffers of the rigid
    // layout (or the skinned one of `kind`, 1 four bones, 2 eight) and, on sampler 0, a white texture that the stages do not
    // know of (they bind no texture there, none being bound before, so it
    // stays). False when the device has no programs (the test is skipped).
    bool UseProgramSquare(model_test::SquareModel& m, int kind = 0, int normalMap = 0) {
        Graphics_D3D9_Shader_CreateBase();
        if (!g_GraphicsSystemState.programmableShaders) return false;
        Graphics_D3D9_VertexDecl_CreateAll();
        // The matrices went only into the constant mirror while shaders were off.
        Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 5);
        Graphics_D3D9_ShaderConstant_ReapplyMirrors(&g_D3D9ShaderConstants);
        ModelD3D9VertexLayout layout;
        EXPECT_TRUE(MDL_D3D9_GetVertexLayout(kind, normalMap, 2, &layout));
        kind_ = kind;
        normalMap_ = normalMap;
        EXPECT_EQ(CreateD3D9VertexBuffer(UINT(4 * layout.size), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb_, 0), 0);
        EXPECT_EQ(CreateD3D9IndexBuffer(24, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib_, 0), 0);
        void* data = nullptr;
        if (!vb_ || !ib_ || LockD3D9Buffer(ib_, 0, 0, &data, 0, 0) != D3D_OK) return false;
        std::memcpy(data, m.indices, 12);
        std::memcpy(static_cast<uint8_t*>(data) + 12, m.outlineIndices, 12);
        UnlockD3D9Buffer(ib_, 0);
        layoutSize_ = layout.size;
        m.UseBlock(vb_, ib_, layout.size);
        m.list.BlockFirstVertex = m.list.BlockFirstIndex = 0;
        m.list.BlockOutlineFirstIndex = 6;
        WriteSquare(m);
        EXPECT_EQ(g_D3D9.device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                               &white_, nullptr), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        if (!white_ || white_->GetSurfaceLevel(0, &level) != D3D_OK) return false;
        g_D3D9.device->ColorFill(level, nullptr, 0xFFFFFFFFu);
        level->Release();
        EXPECT_EQ(g_D3D9BlendCache.applied.stages[0].texture, nullptr);
        g_D3D9.device->SetTexture(0, white_);
        return true;
    }
    // Writes the square's vertices (after a change of their colours) into its buffer.
    void WriteSquare(model_test::SquareModel& m) {
        void* data = nullptr;
        ASSERT_EQ(LockD3D9Buffer(vb_, 0, 0, &data, 0, 0), D3D_OK);
        MDL_D3D9_WriteListVertices(m.list, kind_, normalMap_, static_cast<uint8_t*>(data), layoutSize_, nullptr);
        UnlockD3D9Buffer(vb_, 0);
    }
    void ReleaseProgramSquare() {
        g_GraphicsSystemState.programmableShaders = 1;
        Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
        Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
        Graphics_D3D9_StateCache_ResetVertexShader(1);
        Graphics_D3D9_StateCache_ResetPixelShader(1);
        g_D3D9.device->SetTexture(0, nullptr);
        if (white_) white_->Release();
        if (vb_) vb_->Release();
        if (ib_) ib_->Release();
        white_ = nullptr, vb_ = nullptr, ib_ = nullptr;
        Graphics_D3D9_Shader_ReleaseAll();
        Graphics_D3D9_VertexDecl_ReleaseAll();
    }
    // Each channel within `tolerance` of the expected one.
    static bool Near(uint32_t got, uint32_t want, int tolerance = 2) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }

    using FrontState = std::remove_reference_t<decltype(g_DrawState)>;
    bool started_ = false;
    ScreenSettings savedScreen_ = {};
    std::unique_ptr<FrontState> savedDraw_;
    std::unique_ptr<Transform3DState> saved3D_;
    ModelModuleState savedModule_{};
    int savedApi_ = 0;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    IDirect3DTexture9* white_ = nullptr;
    int layoutSize_ = 0;
    int kind_ = 0;
    int normalMap_ = 0;
    void NormalMappedSquare(int kind);
};

TEST_F(ModelD3D9Device, FixedFunctionSquareLightsItsPixelsOnly) {
    ASSERT_TRUE(started_) << Log();
    g_GraphicsSystemState.programmableShaders = 0;
    model_test::SquareModel m;
    // Vertex colour red 0xC0, green 0x80, blue 0x40 (stored blue first); unlit.
    for (int v = 0; v < 4; ++v) {
        auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
        const uint8_t bgra[4] = {0x40, 0x80, 0xC0, 0xFF};
        std::memcpy(mv->DiffuseColor, bgra, 4);
    }
    m.baseMesh.UsesVertexColor = 1;
    ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{80, 60, true}, {41, 31, true}, {118, 88, true}, {37, 60, false}, {80, 27, false},
                  {122, 60, false}, {80, 92, false}, {5, 5, false}};
    for (const auto& p : probes) {
        const uint32_t got = Pixel(p.x, p.y);
        EXPECT_TRUE(Near(got, p.inside ? 0xC08040u : 0)) << p.x << ", " << p.y << ": " << std::hex << got;
    }
}

// A rigid mesh on the fixed pipeline is placed by its frame's world
// matrix: moved by 0.25 in x (20 pixels), the square covers x 60-139.
TEST_F(ModelD3D9Device, FixedFunctionRigidSquareTakesItsFrameWorldMatrix) {
    ASSERT_TRUE(started_) << Log();
    g_GraphicsSystemState.programmableShaders = 0;
    model_test::SquareModel m;
    m.frame.LocalToWorld.f[0][3] = 0.25f;
    ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{62, 60, true}, {137, 60, true}, {100, 31, true}, {45, 60, false}, {57, 60, false},
                  {142, 60, false}};
    for (const auto& p : probes) {
        const uint32_t got = Pixel(p.x, p.y) & 0xFFFFFFu;
        EXPECT_EQ(got != 0, p.inside) << p.x << ", " << p.y << ": " << std::hex << got;
    }
}

TEST_F(ModelD3D9Device, ToonOutlineDrawsARingInItsColour) {
    ASSERT_TRUE(started_) << Log();
    g_GraphicsSystemState.programmableShaders = 0;
    model_test::SquareModel m(0.5f, 1);
    // Outward normals in the plane of the square.
    float* e = reinterpret_cast<float*>(MDL_D3D9_Align16(m.positions.data()));
    for (int v = 0; v < 4; ++v) {
        e[v * 8 + 4] = e[v * 8 + 0] > 0 ? 0.70710678f : -0.70710678f;
        e[v * 8 + 5] = e[v * 8 + 1] > 0 ? 0.70710678f : -0.70710678f;
        e[v * 8 + 6] = 0;
    }
    m.material.OutlineWidth = 0.1f;
    m.material.OutlineDotWidth = 0;
    const float blue[4] = {0, 0.5f, 1, 1};
    std::memcpy(m.material.OutlineColor, blue, 16);
    ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    // Corners pushed out by 0.0707: x 34.3-125.7, y 25.8-94.2.
    const struct {
        int x, y;
        bool ring;
    } probes[] = {{36, 60, true}, {123, 60, true}, {80, 27, true}, {80, 92, true},
                  {32, 60, false}, {128, 60, false}, {80, 23, false}, {80, 97, false}};
    for (const auto& p : probes) {
        const uint32_t got = Pixel(p.x, p.y);
        EXPECT_TRUE(Near(got, p.ring ? 0x007FFFu : 0)) << p.x << ", " << p.y << ": " << std::hex << got;
    }
}

// The same square through the model programs: its vertices in a device
// buffer of the rigid layout, drawn unlit with the vertex colour over a
// white texture; the pixels match the fixed-function square's.
TEST_F(ModelD3D9Device, ProgramsDrawWhatTheFixedPipelineDraws) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    for (int v = 0; v < 4; ++v) {
        auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
        const uint8_t bgra[4] = {0x40, 0x80, 0xC0, 0xFF};
        std::memcpy(mv->DiffuseColor, bgra, 4);
    }
    WriteSquare(m);
    const int drawsBefore = g_GraphicsSystemState.drawCallCounter;
    ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    EXPECT_EQ(g_GraphicsSystemState.drawCallCounter, drawsBefore + 1);
    EXPECT_NE(g_D3D9StateCache.vertexShader, nullptr) << "drawn by the programs";
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{80, 60, true}, {41, 31, true}, {118, 88, true}, {37, 60, false}, {80, 27, false},
                  {122, 60, false}, {80, 92, false}};
    for (const auto& p : probes) {
        const uint32_t got = Pixel(p.x, p.y);
        EXPECT_TRUE(Near(got, p.inside ? 0xC08040u : 0)) << p.x << ", " << p.y << ": " << std::hex << got;
    }

    // Lit by one directional light shining along +z onto the normal
    // (0, 0, -1), no ambient: the material diffuse (0.5, 0.25, 1) exactly,
    // 0x8040FF give or take rounding, from the programs and from the
    // fixed-function pipeline alike.
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    Graphics_D3D9_StateCache_SetLight(0, &light);
    Graphics_D3D9_StateCache_EnableLight(0, 1);
    Graphics_D3D9_StateCache_SetLighting(1);
    g_Transform3D.lightingOff = 0;
    const float diffuse[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(m.material.Diffuse, diffuse, 16);
    m.baseMesh.UsesVertexColor = 0;
    uint32_t lit[2];
    for (int programs = 1; programs >= 0; --programs) {
        g_GraphicsSystemState.programmableShaders = programs;
        Graphics_D3D9_ClearDrawTarget(nullptr);
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1);
        lit[programs] = Pixel(80, 60);
        EXPECT_TRUE(Near(lit[programs], 0x8040FFu)) << programs << ": " << std::hex << lit[programs];
        EXPECT_TRUE(Near(Pixel(30, 60), 0)) << programs;
    }
    EXPECT_TRUE(Near(lit[0], lit[1], 1)) << std::hex << lit[0] << " " << lit[1];
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_StateCache_EnableLight(0, 0);
    ReleaseProgramSquare();
}

// Withholds the per-pixel lighting pair (which a shader model 3 device
// takes first) while it lives, so that the per-vertex programs draw.
class PerPixelPairWithheld {
public:
    PerPixelPairWithheld() {
        for (int b = 32; b <= 34; ++b) {
            code_[b - 32] = g_D3D9ModelCode.code[b], size_[b - 32] = g_D3D9ModelCode.size[b];
            g_D3D9ModelCode.code[b] = nullptr, g_D3D9ModelCode.size[b] = 0;
        }
    }
    ~PerPixelPairWithheld() {
        for (int b = 32; b <= 34; ++b) g_D3D9ModelCode.code[b] = code_[b - 32], g_D3D9ModelCode.size[b] = size_[b - 32];
    }

private:
    const uint8_t* code_[3];
    int size_[3];
};

// Lights of every type in any of the first four slots, several at once,
// specular and fog, through the per-vertex programs and through the
// fixed-function pipeline: both lit per vertex, so they agree within
// rounding, and where
// a case is simple enough, with the colour worked out by hand (+-3). A
// specular list with a light in slot 3 has programs of shader model 3
// only, and is drawn by the fixed-function pipeline on a device without
// it. Material
// diffuse (0.5, 0.25, 1); every light white; no ambient. The square's
// corners are 1.2247 from the point (0, 0, -1) in front of its centre, at
// a cosine of 0.8165 to its axis.
TEST_F(ModelD3D9Device, ProgramsLightAndFogLikeTheFixedPipeline) {
    ASSERT_TRUE(started_) << Log();
    const PerPixelPairWithheld perVertexOnly;
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    auto light = [](D3DLIGHTTYPE type, float att0, float att1, float range = 10) {
        D3DLIGHT9 l = {};
        l.Type = type;
        l.Diffuse = l.Specular = {1, 1, 1, 1};
        l.Position = {0, 0, -1};
        l.Direction = {0, 0, 1};
        l.Range = range;
        l.Attenuation0 = att0, l.Attenuation1 = att1;
        l.Falloff = 1;
        l.Theta = 1.0471976f;   // cos(theta / 2) 0.8660
        l.Phi = 1.5707963f;     // cos(phi / 2) 0.7071
        return l;
    };
    const D3DLIGHT9 none = {};
    const struct Case {
        const char* name;
        D3DLIGHT9 lights[4];
        float specular;       // material specular grey (power 4)
        int fog;              // linear fog from -1 to 1: half the fog colour at depth 0
        int64_t want;         // worked out by hand, -1 none
        bool fixedUndefined;  // the fixed pipeline divides by zero: not compared
        bool model3;          // programs of shader model 3
    } cases[] = {
        // 1 / d x cosine = 0.6667 everywhere: (85, 42, 170).
        {"point light, 1 / d", {light(D3DLIGHT_POINT, 0, 1)}, 0, 0, 0x552AAA},
        // No attenuation terms at all: full light (white once saturated)
        // within the range, as the Direct3D 11 programs give it, none
        // beyond it (the corners are 1.2247 away).
        {"point light without attenuation terms", {light(D3DLIGHT_POINT, 0, 0)}, 0, 0, 0xFFFFFF, true},
        {"spot light without attenuation terms, beyond its range", {light(D3DLIGHT_SPOT, 0, 0, 1.1f)}, 0.3f, 0, 0},
        // Cone (0.8165 - 0.7071) / (0.8660 - 0.7071) = 0.6884, x 0.8165 = 0.5621: (72, 36, 143).
        {"spot light in slot 2", {none, none, light(D3DLIGHT_SPOT, 1, 0)}, 0, 0, 0x48248F},
        {"spot, point and directional light with specular",
         {light(D3DLIGHT_SPOT, 1, 0), light(D3DLIGHT_DIRECTIONAL, 1, 0), light(D3DLIGHT_POINT, 2, 1)}, 0.3f, 0, -1},
        // Directional: (0.5, 0.25, 1) half into green fog: (64, 160, 128).
        {"directional light in slot 1 with fog", {none, light(D3DLIGHT_DIRECTIONAL, 1, 0)}, 0, 1, 0x40A07F},
        {"directional light in slot 3", {none, none, none, light(D3DLIGHT_DIRECTIONAL, 1, 0)}, 0, 0, 0x8040FF},
        {"point light in slot 0 and spot light in slot 3",
         {light(D3DLIGHT_POINT, 0, 1), none, none, light(D3DLIGHT_SPOT, 1, 0)}, 0, 0, -1},
        {"spot light in slot 3 with fog", {none, none, none, light(D3DLIGHT_SPOT, 1, 0)}, 0, 1, -1},
        {"directional light in slot 3 with specular",
         {none, none, none, light(D3DLIGHT_DIRECTIONAL, 1, 0)}, 0.3f, 0, -1, false, true},
        {"spot light in slot 3 and point light in slot 1 with specular and fog",
         {none, light(D3DLIGHT_POINT, 2, 1), none, light(D3DLIGHT_SPOT, 1, 0)}, 0.3f, 1, -1, false, true},
    };
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    Graphics_D3D9_StateCache_SetLighting(1);
    Graphics_D3D9_StateCache_SetFogColor(0xFF00FF00u);
    Graphics_D3D9_StateCache_SetFogMode(D3DFOG_LINEAR);
    Graphics_D3D9_StateCache_SetFogStartEnd(-1, 1);
    g_Transform3D.lightingOff = 0;
    const float diffuse[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(m.material.Diffuse, diffuse, 16);
    m.material.Power = 4;
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            g_GraphicsSystemState.programmableShaders = 1;
            Graphics_D3D9_StateCache_SetLight(i, &c.lights[i]);
            Graphics_D3D9_StateCache_EnableLight(i, c.lights[i].Type != 0);
        }
        Graphics_D3D9_StateCache_SetFogEnable(c.fog);
        for (int k = 0; k < 3; ++k) m.material.Specular[k] = c.specular;
        uint32_t got[2][3];
        for (int programs = 1; programs >= 0; --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            Graphics_D3D9_ClearDrawTarget(nullptr);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr,
                      programs == 1 && (!c.model3 || g_D3D9Caps.vertexShader30)) << c.name;
            got[programs][0] = Pixel(80, 60), got[programs][1] = Pixel(42, 32), got[programs][2] = Pixel(117, 60);
        }
        for (int p = 0; p < 3; ++p) {
            if (!c.fixedUndefined) {
                EXPECT_TRUE(Near(got[1][p], got[0][p], 3)) << c.name << " " << p << ": " << std::hex << got[1][p]
                                                           << " fixed " << got[0][p];
            }
            if (c.want >= 0) {
                EXPECT_TRUE(Near(got[1][p], uint32_t(c.want), 3)) << c.name << " " << p << ": " << std::hex
                                                                  << got[1][p];
            }
        }
    }
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_StateCache_SetFogEnable(0);
    for (int i = 0; i < 4; ++i) Graphics_D3D9_StateCache_EnableLight(i, 0);
    ReleaseProgramSquare();
}

// On a shader model 3 device the per-pixel pair lights a light beyond the
// four the per-vertex pair sees (slots 4 and 5): with such a light in
// front of the square's centre, the centre gets the light's full
// strength, which lighting per vertex (from the corners) never gives, and
// the colour falls off towards the edges. Material diffuse (0.5, 0.25, 1),
// white lights, no ambient; at the centre the distance is 1 and the
// cosine 1.
TEST_F(ModelD3D9Device, PerPixelPairLightsEveryPixel) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    if (!g_D3D9Caps.vertexShader30 || !g_D3D9Caps.pixelShader30) GTEST_SKIP() << "no shader model 3";
    auto light = [](D3DLIGHTTYPE type, float att1, float range = 10) {
        D3DLIGHT9 l = {};
        l.Type = type;
        l.Diffuse = l.Specular = {1, 1, 1, 1};
        l.Position = {0, 0, -1};
        l.Direction = {0, 0, 1};
        l.Range = range;
        l.Attenuation1 = att1;
        l.Falloff = 1;
        l.Theta = 1.0471976f;
        l.Phi = 1.5707963f;
        return l;
    };
    const struct {
        const char* name;
        int slot;
        D3DLIGHT9 light;
        uint32_t centre;   // worked out by hand
    } cases[] = {
        {"point light in slot 4, 1 / d", 4, light(D3DLIGHT_POINT, 1), 0x8040FF},
        {"spot light in slot 5", 5, light(D3DLIGHT_SPOT, 1), 0x8040FF},
        // No attenuation terms: full light within the range, which only
        // the centre is in (the fixed pipeline lights nothing).
        {"point light without attenuation, range 1.1", 4, light(D3DLIGHT_POINT, 0, 1.1f), 0xFFFFFF},
    };
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    Graphics_D3D9_StateCache_SetLighting(1);
    Graphics_D3D9_StateCache_SetFogEnable(0);
    g_Transform3D.lightingOff = 0;
    const float diffuse[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(m.material.Diffuse, diffuse, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_GraphicsSystemState.programmableShaders = 1;
        Graphics_D3D9_StateCache_SetLight(c.slot, &c.light);
        Graphics_D3D9_StateCache_EnableLight(c.slot, 1);
        Graphics_D3D9_ClearDrawTarget(nullptr);
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_NE(g_D3D9StateCache.vertexShader, nullptr);
        const uint32_t centre = Pixel(80, 60), edge = Pixel(42, 32);
        EXPECT_TRUE(Near(centre, c.centre)) << std::hex << centre;
        EXPECT_FALSE(Near(edge, centre, 8)) << std::hex << edge << " " << centre;
        // The fixed pipeline lights per vertex: its centre is far darker.
        g_GraphicsSystemState.programmableShaders = 0;
        Graphics_D3D9_ClearDrawTarget(nullptr);
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_FALSE(Near(Pixel(80, 60), centre, 16)) << std::hex << Pixel(80, 60);
        g_GraphicsSystemState.programmableShaders = 1;
        Graphics_D3D9_StateCache_EnableLight(c.slot, 0);
    }
    ReleaseProgramSquare();
}

// Lighting on with no light enabled: global ambient x material ambient +
// emissive and no specular, from the programs and from the fixed-function
// pipeline. Ambient 0x40 grey (0.251), material ambient (1, 0.5, 0.25),
// emissive (0.25, 0, 0.5), specular grey 0.5: (128, 32, 143) +-3.
TEST_F(ModelD3D9Device, ProgramsLightWithoutALightLikeTheFixedPipeline) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    Graphics_D3D9_StateCache_SetAmbientColor(0xFF404040u);
    Graphics_D3D9_StateCache_SetLighting(1);
    g_Transform3D.lightingOff = 0;
    const float ambient[4] = {1, 0.5f, 0.25f, 1}, emissive[4] = {0.25f, 0, 0.5f, 0}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
    std::memcpy(m.material.Ambient, ambient, 16);
    std::memcpy(m.material.Emissive, emissive, 16);
    std::memcpy(m.material.Specular, specular, 16);
    m.material.Power = 4;
    uint32_t got[2];
    for (int programs = 1; programs >= 0; --programs) {
        g_GraphicsSystemState.programmableShaders = programs;
        Graphics_D3D9_ClearDrawTarget(nullptr);
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1);
        got[programs] = Pixel(80, 60);
        EXPECT_TRUE(Near(got[programs], 0x80208Fu, 3)) << programs << ": " << std::hex << got[programs];
        EXPECT_TRUE(Near(Pixel(30, 60), 0)) << programs;
    }
    EXPECT_TRUE(Near(got[0], got[1], 2)) << std::hex << got[0] << " " << got[1];
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    ReleaseProgramSquare();
}

// The second diffuse layer by each blend type, through the programs
// (sampler 7) and the fixed-function stages (stage 1), and the specular
// map (sampler 2, programs only), with hand values (+-3). Unlit: white
// texture x vertex colour (0.502, 0.251, 0.753); layer texel (0.251, 0.502,
// 0.502) with alpha 0.251; vertex specular grey 0.4; specular map texel
// (0.502, 1, 0.251).
TEST_F(ModelD3D9Device, ProgramsCombineTheSecondLayerAndTheSpecularMap) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    for (int v = 0; v < 4; ++v) {
        auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
        const uint8_t bgra[4] = {0xC0, 0x40, 0x80, 0xFF}, grey[4] = {0x66, 0x66, 0x66, 0xFF};
        std::memcpy(mv->DiffuseColor, bgra, 4);
        std::memcpy(mv->SpecularColor, grey, 4);
    }
    m.baseMesh.UsesVertexColor = 1;
    WriteSquare(m);
    // Textures the stages do not know of (their handles resolve to none).
    auto texel = [](uint32_t argb) {
        IDirect3DTexture9* t = nullptr;
        IDirect3DSurface9* level = nullptr;
        if (g_D3D9.device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                         nullptr) == D3D_OK &&
            t->GetSurfaceLevel(0, &level) == D3D_OK) {
            g_D3D9.device->ColorFill(level, nullptr, argb);
            level->Release();
        }
        return t;
    };
    IDirect3DTexture9* layer = texel(0x40408080u);
    IDirect3DTexture9* specularMap = texel(0xFF80FF40u);
    ASSERT_TRUE(layer && specularMap);
    g_D3D9.device->SetTexture(1, layer);
    g_D3D9.device->SetTexture(7, layer);
    g_D3D9.device->SetTexture(2, specularMap);
    m.material.DiffuseLayerCount = 2;
    const struct {
        int blendType;
        uint32_t want;
    } layers[] = {{0, 0x7050B0}, {1, 0xC0C0FF}, {2, 0x202060}, {3, 0x4040C1}, {5, 0x7050B0}};
    for (const auto& c : layers) {
        m.material.DiffuseLayers[1].BlendType = c.blendType;
        uint32_t got[2];
        for (int programs = 1; programs >= 0; --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            Graphics_D3D9_ClearDrawTarget(nullptr);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1) << c.blendType;
            got[programs] = Pixel(80, 60);
            EXPECT_TRUE(Near(got[programs], c.want, 3)) << c.blendType << " " << programs << ": " << std::hex
                                                        << got[programs];
        }
    }
    // Specular added, then multiplied by the map first.
    m.material.DiffuseLayerCount = 1;
    m.baseMesh.UsesVertexSpecular = 1;
    const struct {
        int maps;
        uint32_t want;
    } speculars[] = {{0, 0xE6A6FF}, {1, 0xB3A6DA}};
    for (const auto& c : speculars) {
        m.material.SpecularLayerCount = c.maps;
        for (int programs = 1; programs >= 1 - (c.maps ? 0 : 1); --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            Graphics_D3D9_ClearDrawTarget(nullptr);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1) << c.maps;
            const uint32_t got = Pixel(80, 60);
            EXPECT_TRUE(Near(got, c.want, 3)) << c.maps << " " << programs << ": " << std::hex << got;
        }
    }
    for (DWORD sampler : {1, 2, 7}) g_D3D9.device->SetTexture(sampler, nullptr);
    layer->Release();
    specularMap->Release();
    ReleaseProgramSquare();
}

// A normal-mapped square (tangent x, binormal y) lit by a directional
// light, no ambient, material diffuse (0.5, 0.25, 1). A flat map texel
// (0.5, 0.5, 1) lights as the fixed-function pipeline, which has no normal
// map, does; a texel (0.8, 0.5, 0.9), the normal tilted to (0.6, 0, 0.8)
// towards the tangent, takes 0.8 of a light along +z and all of a light
// from the tangent's side at the same angle: (102, 51, 204) or (128, 64,
// 255), +-3. Unlit, the map plays no part; specular goes fixed-function.
// Rigid, and four and eight bones with one identity bone at full weight.
TEST_F(ModelD3D9Device, NormalMappedProgramsLightByTheMappedNormal) {
    ASSERT_TRUE(started_) << Log();
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        NormalMappedSquare(kind);
    }
}

void ModelD3D9Device::NormalMappedSquare(int kind) {
    model_test::SquareModel m;
    m.baseMaterial.NormalMapCount = 1;
    for (int v = 0; v < 4; ++v) m.normals[v][3] = 1, m.normals[v][7] = 1;
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, weights[8] = {1};
    const uint8_t slots[8] = {};
    void* refs[1] = {const_cast<float*>(identity)};
    if (kind) {
        m.Skin(kind, weights, slots);
        m.list.BoneCount = 1;
        m.list.BoneList[0] = 0;
        m.baseFrame.BoneMatrixRefCount = 1;
        m.frame.BoneMatrixRefs = refs;
    }
    if (!UseProgramSquare(m, kind, 1)) GTEST_SKIP() << "no programmable shaders on this device";
    const float diffuse[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(m.material.Diffuse, diffuse, 16);
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    Graphics_D3D9_StateCache_SetLighting(1);
    g_Transform3D.lightingOff = 0;
    const struct {
        const char* name;
        D3DVECTOR direction;
        uint32_t texel, want;
        int lit, specular;
        bool fixedAgrees;
    } cases[] = {
        {"flat, light along z", {0, 0, 1}, 0xFF8080FFu, 0x8040FF, 1, 0, true},
        {"flat, light from the side", {-0.6f, 0, 0.8f}, 0xFF8080FFu, 0x6633CC, 1, 0, true},
        {"tilted, light along z", {0, 0, 1}, 0xFFCC80E6u, 0x6633CC, 1, 0, false},
        {"tilted, light from the side", {-0.6f, 0, 0.8f}, 0xFFCC80E6u, 0x8040FF, 1, 0, false},
        {"tilted, unlit", {0, 0, 1}, 0xFFCC80E6u, 0xFFFFFF, 0, 0, true},
        {"tilted, specular", {0, 0, 1}, 0xFFCC80E6u, 0x8040FF, 1, 1, true},
    };
    for (const auto& c : cases) {
        IDirect3DTexture9* map = nullptr;
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(g_D3D9.device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &map,
                                               nullptr), D3D_OK);
        ASSERT_EQ(map->GetSurfaceLevel(0, &level), D3D_OK);
        g_D3D9.device->ColorFill(level, nullptr, c.texel);
        level->Release();
        g_D3D9.device->SetTexture(1, map);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = c.direction;
        g_GraphicsSystemState.programmableShaders = 1;
        Graphics_D3D9_StateCache_SetLight(0, &light);
        Graphics_D3D9_StateCache_EnableLight(0, 1);
        g_Transform3D.lightingOff = !c.lit;
        // Specular white, power 1 on a light along the view: it adds nothing
        // but the choice of the fixed-function path.
        for (int k = 0; k < 3; ++k) m.material.Specular[k] = c.specular ? 1e-3f : 0;
        uint32_t got[2];
        for (int programs = 1; programs >= 0; --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            Graphics_D3D9_ClearDrawTarget(nullptr);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1 && !c.specular) << c.name;
            got[programs] = Pixel(80, 60);
        }
        EXPECT_TRUE(Near(got[1], c.want, 3)) << c.name << ": " << std::hex << got[1];
        if (c.fixedAgrees) {
            EXPECT_TRUE(Near(got[1], got[0], 3)) << c.name << ": " << std::hex << got[1] << " " << got[0];
        }
        g_D3D9.device->SetTexture(1, nullptr);
        map->Release();
    }
    g_GraphicsSystemState.programmableShaders = 1;
    Graphics_D3D9_StateCache_EnableLight(0, 0);
    ReleaseProgramSquare();
}

// A light in slot 4 or 5 on a material that the per-pixel pair does not
// take (normal-mapped), on a shader model 3 device: the per-vertex programs
// do not see those slots, so the fixed-function stages, which light every
// slot, draw it. A point light at (0, 0, -1) with 1 / d, material diffuse
// (0.5, 0.25, 1), no ambient: 1 / d x cosine = 0.6667 at every corner,
// (85, 42, 170) +-3.
TEST_F(ModelD3D9Device, ALightInSlot4LightsAMaterialWithoutThePerPixelPair) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    m.baseMaterial.NormalMapCount = 1;
    for (int v = 0; v < 4; ++v) m.normals[v][3] = 1, m.normals[v][7] = 1;
    if (!UseProgramSquare(m, 0, 1)) GTEST_SKIP() << "no programmable shaders on this device";
    if (!g_D3D9Caps.vertexShader30 || !g_D3D9Caps.pixelShader30) GTEST_SKIP() << "no shader model 3";
    const float diffuse[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(m.material.Diffuse, diffuse, 16);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, -1};
    light.Range = 10;
    light.Attenuation1 = 1;
    Graphics_D3D9_StateCache_SetAmbientColor(0);
    Graphics_D3D9_StateCache_SetLighting(1);
    Graphics_D3D9_StateCache_SetLight(4, &light);
    Graphics_D3D9_StateCache_EnableLight(4, 1);
    g_Transform3D.lightingOff = 0;
    ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
    EXPECT_EQ(g_D3D9StateCache.vertexShader, nullptr) << "drawn by the fixed-function stages";
    const int probes[][2] = {{80, 60}, {42, 32}, {117, 87}};
    for (const auto& p : probes) {
        const uint32_t got = Pixel(p[0], p[1]);
        EXPECT_TRUE(Near(got, 0x552AAAu, 3)) << p[0] << ", " << p[1] << ": " << std::hex << got;
    }
    Graphics_D3D9_StateCache_EnableLight(4, 0);
    ReleaseProgramSquare();
}

// The opacity over a white target, through the pixel program and the
// fixed-function stages alike: the multiplying mode fades the colour
// towards white (dest x (0.5 + 0.5 x colour)); a premultiplied model's
// colour is multiplied by its alpha (by a stage of its own without the
// programs), so that it blends with source factor one as a plain model
// does with the source alpha. Unlit vertex colour (0.5, 0.25, 1), opacity
// 128 / 255: (191, 159, 255) in every case.
TEST_F(ModelD3D9Device, ProgramOpacityForMultiplyingAndPremultipliedModels) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m;
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    for (int& c : g_GraphicsSystemState.screen.backgroundColor) c = 255;
    for (int v = 0; v < 4; ++v) {
        auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
        const uint8_t bgra[4] = {0xFF, 0x40, 0x80, 0xFF};
        std::memcpy(mv->DiffuseColor, bgra, 4);
    }
    m.baseMesh.UsesVertexColor = 1;
    WriteSquare(m);
    m.mesh.BlendParam = 128;
    const struct {
        int blendMode, premultiplied;
    } cases[] = {{11, 0}, {1, 1}, {1, 0}};
    for (const auto& c : cases) {
        m.mesh.BlendMode = c.blendMode;
        m.model.UsePremultipliedAlpha = uint8_t(c.premultiplied);
        for (int programs = 1; programs >= 0; --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            Graphics_D3D9_ClearDrawTarget(nullptr);
            MDL_D3D9_WriteShaderColorRegister(&m.model);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            const uint32_t got = Pixel(80, 60);
            EXPECT_TRUE(Near(got, 0xBF9FFFu, 3)) << c.blendMode << " " << c.premultiplied << " " << programs << ": "
                                                 << std::hex << got;
            EXPECT_TRUE(Near(Pixel(20, 60), 0xFFFFFFu)) << c.blendMode;
        }
    }
    ReleaseProgramSquare();
}

// Skinned squares through the four- and eight-bone programs and through
// software skinning on the fixed-function path. The list's slots 0, 1, 2
// name the frame's bones 2, 0, 1: bone 2 moves by (0.4, 0, 0), bone 0 by
// (0, 0.2, 0), bone 1 by (-0.4, -0.4, 0) and only ever with weight 0.
// Four bones: slot 0 and slot 1 at 0.5 each; eight bones: slot 0 at 0.25
// in the first and the second four and slot 1 at 0.5 in the last place.
// Either way the square (half 0.25) moves by (0.2, 0.1): x 76-116 and y
// 39-69 in pixels, off the unmoved square's left part (x 60-75). Unlit,
// and lit by a directional light in slot 3 straight onto the moved normals
// (the vertex colour again, through the programs with light 3, with and
// without specular).
TEST_F(ModelD3D9Device, SkinnedProgramsMoveVerticesLikeSoftwareSkinning) {
    ASSERT_TRUE(started_) << Log();
    const float bones[3][12] = {{1, 0, 0, 0, 0, 1, 0, 0.2f, 0, 0, 1, 0},
                                {1, 0, 0, -0.4f, 0, 1, 0, -0.4f, 0, 0, 1, 0},
                                {1, 0, 0, 0.4f, 0, 1, 0, 0, 0, 0, 1, 0}};
    void* refs[3] = {const_cast<float*>(bones[0]), const_cast<float*>(bones[1]), const_cast<float*>(bones[2])};
    const struct {
        int kind;
        float weights[8];
        uint8_t slots[8];
    } cases[] = {
        {1, {0.5f, 0.5f, 0, 0}, {0, 1, 2, 2}},
        {2, {0.25f, 0, 0, 0, 0, 0.25f, 0, 0.5f}, {0, 2, 2, 2, 2, 0, 2, 1}},
    };
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{96, 54, true}, {78, 41, true}, {114, 67, true}, {66, 60, false},
                  {73, 54, false}, {119, 54, false}, {96, 36, false}, {96, 72, false}};
    for (const auto& c : cases) {
        model_test::SquareModel m(0.25f);
        m.Skin(c.kind, c.weights, c.slots);
        m.list.BoneCount = 3;
        m.list.BoneList[0] = 2, m.list.BoneList[1] = 0, m.list.BoneList[2] = 1;
        m.baseFrame.BoneMatrixRefCount = 3;
        m.frame.BoneMatrixRefs = refs;
        for (int v = 0; v < 4; ++v) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
            const uint8_t bgra[4] = {0x40, 0x80, 0xC0, 0xFF};
            std::memcpy(mv->DiffuseColor, bgra, 4);
        }
        m.baseMesh.UsesVertexColor = 1;
        if (!UseProgramSquare(m, c.kind)) GTEST_SKIP() << "no programmable shaders on this device";
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};
        Graphics_D3D9_StateCache_SetAmbientColor(0);
        Graphics_D3D9_StateCache_SetLight(3, &light);
        for (int lit = 0; lit < 3; ++lit) {
            g_GraphicsSystemState.programmableShaders = 1;
            Graphics_D3D9_StateCache_EnableLight(3, lit != 0);
            g_Transform3D.lightingOff = !lit;
            // 2: specular on (the light has none to give): the model 3 programs.
            for (int k = 0; k < 3; ++k) m.material.Specular[k] = lit == 2 ? 1e-3f : 0;
            for (int programs = 1; programs >= 0; --programs) {
                g_GraphicsSystemState.programmableShaders = programs;
                Graphics_D3D9_ClearDrawTarget(nullptr);
                ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
                EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr,
                          programs == 1 && (lit < 2 || g_D3D9Caps.vertexShader30)) << c.kind << " " << lit;
                for (const auto& p : probes) {
                    const uint32_t got = Pixel(p.x, p.y);
                    EXPECT_TRUE(Near(got, p.inside ? 0xC08040u : 0)) << c.kind << " " << lit << " " << programs
                                                                     << " at " << p.x << ", " << p.y << ": "
                                                                     << std::hex << got;
                }
            }
        }
        g_GraphicsSystemState.programmableShaders = 1;
        Graphics_D3D9_StateCache_EnableLight(3, 0);
        g_Transform3D.lightingOff = 1;
        ReleaseProgramSquare();
    }
}

// A texture of w x 1 texels (ARGB) for the toon tests.
IDirect3DTexture9* RowTexture(std::initializer_list<uint32_t> texels) {
    IDirect3DTexture9* t = nullptr;
    const UINT w = UINT(texels.size());
    if (g_D3D9.device->CreateTexture(w, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT r;
    if (t->LockRect(0, &r, nullptr, D3DLOCK_DISCARD) != D3D_OK) {
        t->Release();
        return nullptr;
    }
    std::memcpy(r.pBits, texels.begin(), w * 4);
    t->UnlockRect(0);
    return t;
}

// Toon materials through the toon programs and through the fixed-function
// stages with the software toon lighting: the same pixels within 3 per
// channel. The material's textures 1-3 are a diffuse gradation (colours
// and alphas that differ texel by texel, bilinear), a grey specular
// gradation and a one-texel sphere map; the test binds them on the
// samplers each mode reads (the stages know them only by handles that
// name no graph): programs s3, s4 and s5; fixed-function stages in the
// order sphere, diffuse gradation, specular gradation from stage 1.
// Lights of every type with coloured diffuse, some specular, vary the
// brightness over the square, rigid and skinned (one bone at rest).
TEST_F(ModelD3D9Device, ToonProgramsDrawWhatTheSoftwareToonLightingDraws) {
    ASSERT_TRUE(started_) << Log();
    auto light = [](D3DLIGHTTYPE type, D3DCOLORVALUE diffuse, float specular, float att1) {
        D3DLIGHT9 l = {};
        l.Type = type;
        l.Diffuse = diffuse;
        l.Specular = {specular, specular, specular, 1};
        l.Ambient = {0.1f, 0.1f, 0.1f, 1};
        l.Position = {0.2f, -0.1f, -1};
        l.Direction = {0.3f, 0, 0.9539392f};
        l.Range = 10;
        l.Attenuation0 = 1, l.Attenuation1 = att1;
        l.Falloff = 1;
        l.Theta = 1.0471976f;
        l.Phi = 1.5707963f;
        return l;
    };
    const D3DLIGHT9 none = {};
    const struct Case {
        const char* name;
        int type, kind;
        int gradBlend, specGradBlend, sphereBlend;
        float specular;   // material specular grey (power 4)
        int vertexColour, opacity;
        D3DLIGHT9 lights[3];
    } cases[] = {
        {"toon, gradation by its alpha, additive specular gradation", 1, 0, 0, 1, 0, 0.6f, 0, 255,
         {light(D3DLIGHT_POINT, {0.9f, 0.6f, 0.3f, 1}, 1, 0.5f)}},
        {"toon, multiplying gradation, directional and spot light", 1, 0, 2, 0, 0, 0, 0, 255,
         {light(D3DLIGHT_DIRECTIONAL, {0.2f, 0.5f, 0.7f, 1}, 0, 0), none, light(D3DLIGHT_SPOT, {0.5f, 0.1f, 0.1f, 1}, 0, 0)}},
        {"toon, specular gradation by its alpha", 1, 0, 0, 0, 0, 0.8f, 0, 255,
         {light(D3DLIGHT_POINT, {0.5f, 0.6f, 0.3f, 1}, 1, 0.5f), light(D3DLIGHT_DIRECTIONAL, {0.2f, 0.2f, 0.2f, 1}, 1, 0)}},
        {"toon, vertex colour, half opacity", 1, 0, 0, 1, 0, 0.3f, 1, 128,
         {light(D3DLIGHT_DIRECTIONAL, {0.6f, 0.6f, 0.2f, 1}, 1, 0), light(D3DLIGHT_POINT, {0.2f, 0.2f, 0.5f, 1}, 1, 1)}},
        {"toon 2, additive sphere", 2, 0, 2, 0, 1, 0.5f, 0, 255,
         {light(D3DLIGHT_POINT, {0.7f, 0.5f, 0.4f, 1}, 1, 0.5f)}},
        {"toon 2, multiplying sphere, directional and spot light", 2, 0, 2, 0, 2, 0.2f, 0, 255,
         {light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.6f, 0.3f, 1}, 1, 0), light(D3DLIGHT_SPOT, {0.3f, 0.3f, 0.3f, 1}, 1, 0)}},
        {"toon, four bones", 1, 1, 0, 1, 0, 0.6f, 0, 255, {light(D3DLIGHT_POINT, {0.9f, 0.6f, 0.3f, 1}, 1, 0.5f)}},
        {"toon, eight bones", 1, 2, 2, 1, 0, 0.6f, 0, 255, {light(D3DLIGHT_POINT, {0.9f, 0.6f, 0.3f, 1}, 1, 0.5f)}},
        {"toon 2, four bones", 2, 1, 2, 0, 1, 0.5f, 0, 255, {light(D3DLIGHT_POINT, {0.7f, 0.5f, 0.4f, 1}, 1, 0.5f)}},
        {"toon 2, eight bones", 2, 2, 2, 0, 2, 0.5f, 0, 255, {light(D3DLIGHT_POINT, {0.7f, 0.5f, 0.4f, 1}, 1, 0.5f)}},
    };
    IDirect3DTexture9* gradation = RowTexture({0x80302060u, 0xFF605090u, 0x40C0A050u, 0xFFFFF0E0u});
    IDirect3DTexture9* specularGradation = RowTexture({0x00000000u, 0x60505050u, 0xC0A0A0A0u, 0xFFFFFFFFu});
    IDirect3DTexture9* sphere = RowTexture({0xFF306020u});
    ASSERT_TRUE(gradation && specularGradation && sphere);
    const float identityBone[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    void* refs[1] = {const_cast<float*>(identityBone)};
    const float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t slots[8] = {};
    std::memset(&g_Transform3D.viewF, 0, sizeof g_Transform3D.viewF);
    for (int i = 0; i < 4; ++i) g_Transform3D.viewF.m[i][i] = 1;
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_test::SquareModel m(0.5f, c.type);
        if (c.kind) {
            m.Skin(c.kind, weights, slots);
            m.list.BoneCount = 1;
            m.baseFrame.BoneMatrixRefCount = 1;
            m.frame.BoneMatrixRefs = refs;
        }
        ModelTexture textures[4];
        for (ModelTexture& t : textures) {
            t = m.texture;
            t.AddressU = t.AddressV = D3DTADDRESS_CLAMP;
            t.FilterMode = 1;
        }
        m.model.Textures = textures;
        m.base.TextureCount = 4;
        m.material.DiffuseGradTexture = 1, m.material.SpecularGradTexture = 2;
        m.material.SphereTexture = m.baseMaterial.SphereTexture = c.type == 2 ? 3 : -1;
        m.material.DiffuseGradBlendType = c.gradBlend;
        m.material.SpecularGradBlendType = c.specGradBlend;
        m.material.SphereBlendType = c.sphereBlend;
        const float diffuse[4] = {0.9f, 0.8f, 1, 1}, ambient[4] = {1, 1, 1, 1};
        std::memcpy(m.material.Diffuse, diffuse, 16);
        std::memcpy(m.material.Ambient, ambient, 16);
        for (int k = 0; k < 3; ++k) m.material.Specular[k] = c.specular;
        m.material.Power = 4;
        m.mesh.BlendMode = c.opacity < 255 ? 1 : -1;
        m.mesh.BlendParam = c.opacity;
        m.baseMesh.UsesVertexColor = c.vertexColour;
        for (int v = 0; v < 4; ++v) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(m.vertices.data() + v * m.baseMesh.VertexStride);
            const uint8_t bgra[4] = {uint8_t(0x40 + 0x30 * v), 0xC0, uint8_t(0xF0 - 0x20 * v), 0xFF};
            std::memcpy(mv->DiffuseColor, bgra, 4);
        }
        if (!UseProgramSquare(m, c.kind)) {
            skipped = true;
            break;
        }
        Graphics_D3D9_StateCache_SetAmbientColor(0);
        g_Transform3D.enabledLightCount = 0;
        for (int i = 0; i < 3; ++i) {
            Graphics_D3D9_StateCache_SetLight(i, &c.lights[i]);
            Graphics_D3D9_StateCache_EnableLight(i, c.lights[i].Type != 0);
            if (c.lights[i].Type) g_Transform3D.enabledLightCount = i + 1;
        }
        uint32_t got[2][5];
        for (int programs = 1; programs >= 0; --programs) {
            g_GraphicsSystemState.programmableShaders = programs;
            for (int k = 1; k < 8; ++k) g_D3D9.device->SetTexture(DWORD(k), nullptr);
            if (programs) {
                g_D3D9.device->SetTexture(3, gradation);
                g_D3D9.device->SetTexture(4, specularGradation);
                g_D3D9.device->SetTexture(5, sphere);
            } else {
                DWORD n = 1;
                if (c.type == 2) g_D3D9.device->SetTexture(n++, sphere);
                g_D3D9.device->SetTexture(n++, gradation);
                if (c.type == 1) g_D3D9.device->SetTexture(n, specularGradation);
            }
            Graphics_D3D9_ClearDrawTarget(nullptr);
            MDL_D3D9_WriteShaderColorRegister(&m.model);
            ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
            EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1);
            got[programs][0] = Pixel(80, 60), got[programs][1] = Pixel(42, 32), got[programs][2] = Pixel(117, 87);
            got[programs][3] = Pixel(117, 32), got[programs][4] = Pixel(30, 60);
        }
        for (int p = 0; p < 5; ++p)
            EXPECT_TRUE(Near(got[1][p], got[0][p], 3)) << p << ": " << std::hex << got[1][p] << " fixed " << got[0][p];
        EXPECT_NE(got[1][0], 0u);
        EXPECT_TRUE(Near(got[1][4], 0)) << "outside the square";
        g_GraphicsSystemState.programmableShaders = 1;
        for (int k = 1; k < 8; ++k) g_D3D9.device->SetTexture(DWORD(k), nullptr);
        for (int i = 0; i < 3; ++i) Graphics_D3D9_StateCache_EnableLight(i, 0);
        ReleaseProgramSquare();
    }
    gradation->Release();
    specularGradation->Release();
    sphere->Release();
    if (skipped) GTEST_SKIP() << "no programmable shaders on this device";
}

// The outline of a toon material in shader mode: the mesh through the toon
// programs, the ring through the outline programs, in the outline colour
// as the fixed-function outline draws it.
TEST_F(ModelD3D9Device, ToonOutlineThroughTheProgramsDrawsTheSameRing) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m(0.5f, 2);
    // Outward normals in the plane of the square, for both paths.
    float* e = reinterpret_cast<float*>(MDL_D3D9_Align16(m.positions.data()));
    for (int v = 0; v < 4; ++v) {
        e[v * 8 + 4] = m.normals[v][0] = e[v * 8 + 0] > 0 ? 0.70710678f : -0.70710678f;
        e[v * 8 + 5] = m.normals[v][1] = e[v * 8 + 1] > 0 ? 0.70710678f : -0.70710678f;
        e[v * 8 + 6] = m.normals[v][2] = 0;
    }
    m.material.OutlineWidth = 0.1f;
    const float blue[4] = {0, 0.5f, 1, 1};
    std::memcpy(m.material.OutlineColor, blue, 16);
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    const struct {
        int x, y;
    } ring[] = {{36, 60}, {123, 60}, {80, 27}, {80, 92}};
    for (int programs = 1; programs >= 0; --programs) {
        g_GraphicsSystemState.programmableShaders = programs;
        Graphics_D3D9_ClearDrawTarget(nullptr);
        const int drawsBefore = g_GraphicsSystemState.drawCallCounter;
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_EQ(g_GraphicsSystemState.drawCallCounter, drawsBefore + 2);
        EXPECT_EQ(g_D3D9StateCache.vertexShader != nullptr, programs == 1) << "the outline's path";
        for (const auto& p : ring)
            EXPECT_TRUE(Near(Pixel(p.x, p.y), 0x007FFFu)) << programs << " at " << p.x << ", " << p.y << ": "
                                                          << std::hex << Pixel(p.x, p.y);
        EXPECT_TRUE(Near(Pixel(32, 60), 0)) << programs;
    }
    ReleaseProgramSquare();
}

// A toon mesh drawn by the programs has the back end's brightness volume
// on sampler 6 (no texture of its own there); toon 2 leaves it empty.
TEST_F(ModelD3D9Device, ToonProgramsGetTheBrightnessVolumeOnSampler6) {
    ASSERT_TRUE(started_) << Log();
    model_test::SquareModel m(0.5f, 1);
    m.model.SkipOutline = 1;   // the outline's stages would unbind it again
    if (!UseProgramSquare(m)) GTEST_SKIP() << "no programmable shaders on this device";
    ASSERT_EQ(Graphics_D3D9_CreateBrightnessLookupTexture(), 0) << Log();
    IDirect3DBaseTexture9* volume = g_D3D9Objects.brightnessVolume;
    for (int type : {1, 2}) {
        m.baseMaterial.Type = type;
        g_D3D9.device->SetTexture(6, nullptr);
        ASSERT_EQ(MDL_D3D9_DrawMesh(&m.mesh, -1), 0);
        EXPECT_NE(g_D3D9StateCache.vertexShader, nullptr) << type;
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(g_D3D9.device->GetTexture(6, &bound), D3D_OK);
        EXPECT_EQ(bound, type == 1 ? volume : nullptr) << type;
        if (bound) bound->Release();
    }
    g_D3D9.device->SetTexture(6, nullptr);
    g_D3D9BlendCache.applied.stages[6].texture = nullptr;
    g_D3D9Objects.brightnessVolume->Release();
    g_D3D9Objects.brightnessVolume = nullptr;
    ReleaseProgramSquare();
}

} // namespace
