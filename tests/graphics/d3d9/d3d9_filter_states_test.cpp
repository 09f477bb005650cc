// The states a Direct3D 9 filter call changes are set for the filter and
// put back afterwards, on the recording device.
#include "d3d9_recording_fixture.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/graphics_system_state.h"

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Seeds the global draw state and the state cache with known values, runs the begin and end calls
// of a filter around them, and compares the globals after each call. One D3D9FilterStates object
// carries the saved values from begin to end, so both calls must get the same one. A separate test
// passes incomplete arguments to the quad call and searches the recorded device calls for a draw.
class D3D9FilterStatesTest : public RecordingBackEndTest {};

// Gives distinct non-null addresses for pointer comparison only; there is no COM object behind
// them, so nothing may call through them. Keep n within 0 to 7, the size of the storage.
IDirect3DSurface9* FakeSurface(int n) {
    static char storage[8];
    return reinterpret_cast<IDirect3DSurface9*>(storage + n);
}

TEST_F(D3D9FilterStatesTest, FilterStatesAreSetForTheFilterAndPutBack) {
    const GraphicsSystemState saved = g_GraphicsSystemState;
    g_GraphicsSystemState.simultaneousRenderTargets = 3;
    g_D3D9StateCache.renderTarget[0] = FakeSurface(0);
    g_D3D9StateCache.renderTarget[2] = FakeSurface(2);
    // Each starting value differs from the one expected during the filter (3 against 14 here), so
    // a state left untouched shows up.
    g_DrawState.blendMode = 3;
    g_DrawState.blendParam = 128;
    g_DrawState.textureFilterMode = 0;
    g_DrawState.alphaTestMode = 5;
    g_DrawState.alphaTestRef = 40;
    g_DrawState.fogEnable = 1;
    g_DrawState.depth3DEnable = 1;
    g_D3D9StateCache.lighting = 1;

    D3D9FilterStates states;
    ASSERT_EQ(Graphics_D3D9_BeginFilterStates(&states, 0), 0);
    struct Setting {
        const char* name;
        int during, after;
        // Copied when the table is built, which is why a second table is needed after the end
        // call.
        int value;
    };
    const Setting during[] = {
        {"blend mode", 14, 0, g_DrawState.blendMode},
        {"blend parameter", 255, 0, g_DrawState.blendParam},
        {"texture filter", 1, 0, g_DrawState.textureFilterMode},
        {"alpha test", 8, 0, g_DrawState.alphaTestMode},
        {"alpha reference", 0, 0, g_DrawState.alphaTestRef},
        {"fog", 0, 0, g_DrawState.fogEnable},
        {"3D depth test", 0, 0, g_DrawState.depth3DEnable},
        {"lighting", 0, 0, g_D3D9StateCache.lighting},
    };
    for (const Setting& s : during) EXPECT_EQ(s.value, s.during) << s.name;
    EXPECT_EQ(g_D3D9StateCache.renderTarget[0], FakeSurface(0));   // the filter binds its own later
    EXPECT_EQ(g_D3D9StateCache.renderTarget[2], nullptr);

    ASSERT_EQ(Graphics_D3D9_EndFilterStates(&states), 0);
    const Setting after[] = {
        {"blend mode", 0, 3, g_DrawState.blendMode},
        {"blend parameter", 0, 128, g_DrawState.blendParam},
        {"texture filter", 0, 0, g_DrawState.textureFilterMode},
        {"alpha test", 0, 5, g_DrawState.alphaTestMode},
        {"alpha reference", 0, 40, g_DrawState.alphaTestRef},
        {"fog", 0, 1, g_DrawState.fogEnable},
        {"3D depth test", 0, 1, g_DrawState.depth3DEnable},
        {"lighting", 0, 1, g_D3D9StateCache.lighting},
    };
    for (const Setting& s : after) EXPECT_EQ(s.value, s.after) << s.name;
    EXPECT_EQ(g_D3D9StateCache.renderTarget[2], FakeSurface(2));
    // A second end puts back nothing twice.
    g_DrawState.blendMode = 7;
    // The 7 differs from the saved 3, so a repeated restore would be visible.
    EXPECT_EQ(Graphics_D3D9_EndFilterStates(&states), 0);
    EXPECT_EQ(g_DrawState.blendMode, 7);
    // The fake pointers must not stay in the global cache for later code to use as surfaces.
    g_D3D9StateCache.renderTarget[0] = g_D3D9StateCache.renderTarget[2] = nullptr;
    g_GraphicsSystemState = saved;
}

TEST_F(D3D9FilterStatesTest, AQuadWithoutTargetOrVerticesDrawsNothing) {
    const float v[40] = {};
    // Each call lacks just one argument, first the target, then the vertices, so each check is
    // tested alone.
    EXPECT_EQ(Graphics_D3D9_DrawUserShaderQuad(nullptr, nullptr, nullptr, v, 40, 0x2C4), -1);
    EXPECT_EQ(Graphics_D3D9_DrawUserShaderQuad(FakeSurface(1), nullptr, nullptr, nullptr, 40, 0x2C4), -1);
    for (const auto& call : recorder_.calls) EXPECT_NE(call.method, "DrawPrimitiveUP");
}

} // namespace
