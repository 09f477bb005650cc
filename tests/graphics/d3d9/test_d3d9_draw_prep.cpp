// Draw preparation against a recording device, and the pixel-centre probe
// against a back end whose pixel reads are scripted.
#include "d3d9_recording_fixture.h"
#include "core/window.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_shader.h"
#include <deque>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Works against a device that only records calls, so each test reads either the recorder's last
// entry or the cached state. The preset states are ones the tested preparations have to move away
// from, which makes a change visible.
class D3D9DrawPrepTest : public RecordingBackEndTest {
protected:
    void SetUp() override {
        RecordingBackEndTest::SetUp();
        g_DrawState.fillMode = D3DFILL_SOLID;
        // Depth test and writes start on, so a preparation that turns them off has something to
        // change.
        g_D3D9StateCache.zEnable = 1, g_D3D9StateCache.zWriteEnable = 1;
        // Wrap in every sampler shows which stages a preparation touched: one left alone still
        // reads wrap.
        for (auto& s : g_D3D9StateCache.sampler) s.addressU = s.addressV = s.addressW = D3DTADDRESS_WRAP;
    }
    // Gives the last value recorded for a render state, or -1 when no such call was made since the
    // list was cleared.
    long RS(D3DRENDERSTATETYPE state) const { return recorder_.Last("SetRenderState", state); }
};

// Calls the unconditional preparation, so every row is worked out afresh, even where only the
// filter differs. For example, 0x28001 blends with filter 1, while 0x28003 with the same filter
// keeps the alpha test because of bit 0x2.
TEST_F(D3D9DrawPrepTest, TransparencyOfAnImageChoosesTestOrBlend) {
    struct Case {
        int flags, filter, textureAlpha, alphaTest;
    } cases[] = {
        {0x8001 | 0x10000, 0, 1, 0},             // alpha image, nearest: its alpha bit blends
        {0x8001 | 0x20000, 0, 0, 1},             // alpha-test image, nearest: tested
        {0x8001 | 0x30000, 0, 1, 1},
        {0x8001 | 0x20000, 1, 1, 0},             // bilinear without 0x2: blended
        {0x8003 | 0x20000, 1, 0, 1},             // bilinear with 0x2: tested
        {0x8000 | 0x30000, 0, 0, 0},             // not drawn with its transparency
    };
    for (const Case& c : cases) {
        g_DrawState.textureFilterMode = c.filter;
        Graphics_D3D9_PrepareDraw(c.flags);
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " filter " << c.filter);
        EXPECT_EQ(g_D3D9DrawWords.textureAlpha, c.textureAlpha);
        EXPECT_EQ(g_D3D9DrawWords.alphaTest, c.alphaTest);
    }
}

TEST_F(D3D9DrawPrepTest, ThePixelShaderAPreparationClearsIsSetAgain) {
    g_GraphicsSystemState.programmableShaders = 1;
    IDirect3DPixelShader9* const saved = g_D3D9BaseShaders.untextured[0];
    // A made-up address with no object behind it: it may be stored and compared, but never
    // dereferenced.
    IDirect3DPixelShader9* const shader = reinterpret_cast<IDirect3DPixelShader9*>(uintptr_t(0x5000));
    g_D3D9BaseShaders.untextured[0] = shader;
    g_D3D9DrawWords.blendStatesDirty = 1;
    Graphics_D3D9_PrepareDraw(0x20);
    EXPECT_EQ(g_D3D9StateCache.pixelShader, shader);
    // A change that leaves the blend description as it was (the filter).
    recorder_.calls.clear();
    g_DrawState.textureFilterMode = 1;
    Graphics_D3D9_PrepareDraw(0x20);
    EXPECT_EQ(g_D3D9StateCache.pixelShader, shader);
    // The cache check alone would also pass if the shader had simply stayed set. With the list
    // emptied beforehand, a recorded call shows that the second preparation set it itself.
    EXPECT_EQ(recorder_.Last("SetPixelShader", 0), 1);
    // The table is global, so the made-up address must not outlive this test. The checks above are
    // non-fatal, so this line is reached even when one fails.
    g_D3D9BaseShaders.untextured[0] = saved;
}

TEST_F(D3D9DrawPrepTest, DepthOffSwitchesWritesOffOnlyIn2D) {
    Graphics_D3D9_PrepareDraw(0x20);
    EXPECT_EQ(RS(D3DRS_ZENABLE), 0);
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), 0);

    // The 2D preparation left both states off. Without this reset, a missing write call below
    // could just mean that the cache already held 0.
    g_D3D9StateCache.zEnable = 1, g_D3D9StateCache.zWriteEnable = 1;
    recorder_.calls.clear();
    // Bit 0x800 selects the 3D depth settings: the test goes off, but no write state is sent,
    // hence the -1.
    Graphics_D3D9_PrepareDraw(0x820);
    EXPECT_EQ(RS(D3DRS_ZENABLE), 0);
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), -1);

    g_DrawState.depth3DEnable = 1, g_DrawState.depth3DWrite = 1, g_DrawState.depth3DCompare = D3DCMP_LESS;
    recorder_.calls.clear();
    Graphics_D3D9_PrepareDraw(0x820);
    EXPECT_EQ(RS(D3DRS_ZENABLE), 1);
    EXPECT_EQ(RS(D3DRS_ZFUNC), D3DCMP_LESS);
}

// The return value is 1 when a preparation ran and 0 when it was skipped. The calls build on each
// other, since each is compared with the flag word left by the one before.
TEST_F(D3D9DrawPrepTest, RepeatedSpritesPrepareOnce) {
    EXPECT_EQ(Graphics_D3D9_PrepareDrawIfNeeded(0x8001), 1);
    EXPECT_EQ(Graphics_D3D9_PrepareDrawIfNeeded(0x8001), 0);
    EXPECT_EQ(Graphics_D3D9_PrepareDrawIfNeeded(0x8000), 1);   // another flag word
    g_DrawStateChanged = 1;
    EXPECT_EQ(Graphics_D3D9_PrepareDrawIfNeeded(0x8000), 1);   // the front end changed a state
    g_D3D9StateCache.drawPrepWord = 0;                           // a scene opened
    EXPECT_EQ(Graphics_D3D9_PrepareDrawIfNeeded(0x8000), 1);
}

TEST_F(D3D9DrawPrepTest, AddressingClampsTheFirstFourStagesUnlessAsked) {
    Graphics_D3D9_PrepareDraw(0x8000);
    for (UINT s = 0; s < 4; ++s)
        for (uint32_t type : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            EXPECT_EQ(recorder_.Last("SetSamplerState", s, type), D3DTADDRESS_CLAMP) << s << " " << type;
    // Stage 4 lies outside the clamped range and keeps the wrap mode from SetUp.
    EXPECT_EQ(g_D3D9StateCache.sampler[4].addressU, D3DTADDRESS_WRAP);

    recorder_.calls.clear();
    for (int s = 0; s < 8; ++s) g_DrawState.textureAddressU[s] = g_DrawState.textureAddressV[s] = D3DTADDRESS_MIRROR;
    // 0x9000 is 0x8000 with bit 0x1000 added, which takes the addressing from the draw state for
    // all eight stages instead of clamping.
    Graphics_D3D9_PrepareDraw(0x9000);
    for (UINT s = 0; s < 8; ++s) EXPECT_EQ(g_D3D9StateCache.sampler[s].addressV, D3DTADDRESS_MIRROR) << s;
}

TEST_F(D3D9DrawPrepTest, UntexturedPrimitivesUseFlatShadingAndTheVertexColour) {
    Graphics_D3D9_PrepareDraw(0x20);
    EXPECT_EQ(RS(D3DRS_SHADEMODE), D3DSHADE_FLAT);
    EXPECT_EQ(g_D3D9DrawWords.colorModulate, 1);
    EXPECT_EQ(recorder_.Last("SetTextureStageState", 0, D3DTSS_COLOROP), D3DTOP_SELECTARG2);
    // Bit 0x8 is the only difference from the call above, and it turns flat shading into Gouraud.
    Graphics_D3D9_PrepareDraw(0x28);
    EXPECT_EQ(RS(D3DRS_SHADEMODE), D3DSHADE_GOURAUD);
}

// ---- the pixel-centre probe ----

std::deque<int> g_reads;
// Ignores the coordinates, so a script must list its values in the order the probe reads them.
// Reads past the end give 0.
int ScriptedPixel(int, int) {
    if (g_reads.empty()) return 0;
    const int v = g_reads.front();
    g_reads.pop_front();
    return v;
}

class D3D9ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedState_ = g_DrawState;
        savedGraphics_ = g_GraphicsSystemState;
        g_DrawState.targetWidth = 64, g_DrawState.targetHeight = 64;
        g_DrawState.begun2D = 1;
        g_DrawState.drawAreaEmpty = 0;
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
        g_GraphicsSystemState.screen.backgroundColorSet = 0;
        g_WindowState.activationInProgress = 1;
        // Static because the back end is registered by address and has to outlive SetUp; TearDown
        // unregisters it before the next test.
        static GraphicsBackEnd scripted = [] {
            GraphicsBackEnd b{};
            b.name = "scripted";
            b.GetDeviceDrawTargetPixel = ScriptedPixel;
            return b;
        }();
        RegisterGraphicsBackEnd(1, &scripted);
        GraphicsApiType = 1;
    }
    void TearDown() override {
        GraphicsApiType = 0;
        RegisterGraphicsBackEnd(1, nullptr);
        g_WindowState.activationInProgress = 0;
        g_DrawState = savedState_;
        g_GraphicsSystemState = savedGraphics_;
        // The probe's result is a global outside the two saved structures, so it is put back by
        // hand.
        g_D3D9PixelCentre = {-0.5f, -0.5f};
    }
    FrontDrawState savedState_ = {};
    GraphicsSystemState savedGraphics_ = {};
};

// A probe is in place when pixel 5 is dark and pixel 26 is lit. The span start is -0.5 if the
// first probe fits, -0.1 if the second does, and 0 if neither does. For example, white, white
// fails on pixel 5, then black, white fits, giving -0.1.
TEST_F(D3D9ProbeTest, SpanStartFollowsWhereTheCircleLands) {
    const int white = static_cast<int>(0xFFFFFFFF), black = static_cast<int>(0xFF000000);
    struct Case {
        std::vector<int> reads;   // pixel 5, pixel 26 of each probe
        float spanStart;
    } cases[] = {
        {{black, white}, -0.5f},                 // in place at once
        {{white, white, black, white}, -0.1f},   // pixel 5 lit, then in place
        {{black, black, black, white}, -0.1f},   // pixel 26 dark, then in place
        {{white, white, white, white}, 0.0f},    // still misplaced
        {{black, black, black, black}, 0.0f},
    };
    // The span start is not reset between rows, so each run has to set it itself. The empty queue
    // at the end shows that no further probe was skipped: two reads when the first fits, four
    // otherwise.
    for (const Case& c : cases) {
        g_reads.assign(c.reads.begin(), c.reads.end());
        Graphics_D3D9_RunPixelCentreProbe();
        EXPECT_FLOAT_EQ(g_D3D9PixelCentre.spanStart, c.spanStart);
        EXPECT_FLOAT_EQ(g_D3D9PixelCentre.spanEnd, -0.5f);
        EXPECT_TRUE(g_reads.empty());
    }
}

} // namespace
