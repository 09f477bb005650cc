// The 3D side of the Direct3D 9 draw preparation on the real device: a lit
// primitive brings the front end's changed lights and material onto the
// device and takes its lit colours from the vertices; the front end's
// lighting switch turns lighting off however the primitive asks.
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <d3d9.h>

using namespace DuZiz;

namespace {

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0xDEADBEEF;
    g_D3D9.device->GetRenderState(state, &value);
    return value;
}

TEST(D3D9DrawPrepDevice, LitPrimitivesTakeTheFrontEndsLightsAndMaterial) {
    EnsureWindowsApi();
    LibraryModulesOverride modules;
    LibraryModules.AddLogLine = &NoLog;
    LibraryModules.AddErrorLogLine = &NoError;
    LibraryModules.IncreaseLogIndent = &NoIndent;
    LibraryModules.DecreaseLogIndent = &NoIndent;
    InitializeBaseImageModule();
    ChangeScreenMode(96, 64, 32, 0);
    const bool window = test_support::OpenTestWindow("Direct3D 9 preparation test");
    ASSERT_TRUE(window);
    g_LibrarySystem.started = 0;
    RegisterDirect3D9BackEnd();
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(0);
    g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
    const bool started = InitializeGraphics() == 0;
    g_LibrarySystem.started = 1;
    ASSERT_TRUE(started);
    ASSERT_EQ(GraphicsApiType, 1);
    Transform3DState& t = g_Transform3D;

    // A changed material and a turned default light, with the device's
    // lighting off: the lit primitive brings all three.
    LightRecord* light = GetLightRecord(t.defaultLight);
    ASSERT_NE(light, nullptr);
    light->block.direction[0] = 0.0f, light->block.direction[1] = -0.6f, light->block.direction[2] = 0.8f;
    light->changed = 1;
    t.lightsChanged = 1;
    t.material.diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    t.material.emissive = {0.125f, 0.0f, 0.0f, 0.0f};
    t.materialChanged = 1;
    Graphics_D3D9_StateCache_SetLighting(0);
    Graphics_D3D9_PrepareDraw(0x200 | 0x20 | 0x8);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), DWORD(TRUE));
    BOOL enabled = FALSE;
    EXPECT_EQ(g_D3D9.device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 onDevice = {};
    ASSERT_EQ(g_D3D9.device->GetLight(0, &onDevice), D3D_OK);
    EXPECT_EQ(onDevice.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(onDevice.Direction.y, -0.6f);
    EXPECT_FLOAT_EQ(onDevice.Direction.z, 0.8f);
    D3DMATERIAL9 material = {};
    ASSERT_EQ(g_D3D9.device->GetMaterial(&material), D3D_OK);
    EXPECT_EQ(material.Diffuse.g, 0.5f);
    EXPECT_EQ(material.Diffuse.b, 0.75f);
    EXPECT_EQ(material.Emissive.r, 0.125f);
    EXPECT_EQ(t.materialChanged, 0);
    EXPECT_EQ(t.lightsChanged, 0);
    EXPECT_EQ(RenderState(D3DRS_DIFFUSEMATERIALSOURCE), DWORD(D3DMCS_COLOR1));
    EXPECT_EQ(RenderState(D3DRS_SPECULARMATERIALSOURCE), DWORD(D3DMCS_COLOR2));

    // Lighting switched off in the front end wins over the primitive's ask.
    EnableLighting(0);
    Graphics_D3D9_PrepareDraw(0x200 | 0x20);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), DWORD(FALSE));
    EnableLighting(1);
    Graphics_D3D9_PrepareDraw(0x200 | 0x20);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), DWORD(TRUE));
    // An unlit primitive switches it off.
    Graphics_D3D9_PrepareDraw(0x20);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), DWORD(FALSE));

    g_LibrarySystem.started = 0;
    TerminateGraphics();
    SetDirect3D11Allowed(1);
    test_support::CloseTestWindow(window);
    TerminateBaseImageModule();
}

} // namespace
