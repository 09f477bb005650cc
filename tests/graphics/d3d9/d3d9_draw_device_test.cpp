// The Direct3D 9 drawing operations on the real device under Wine: shapes
// drawn into the back buffer and read back through the pixel read (the
// screen lock), and an image sent through the upload pool into a texture
// whose padding repeats the image's last column and row.
#include "d3d9_test_support.h"
#include "core/window.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_quad.h"
#include "graphics/d3d9/d3d9_shapes.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9draw_standin.h"
#include "graphics/draw/draw_state.h"
#include "graphics/d3d9/d3d9_standin.h"


using namespace DuZiz;
using namespace d3d9_test;

namespace {

class D3D9DrawDeviceTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        savedScreen_ = g_GraphicsSystemState.screen;
        savedDraw_ = g_DrawState;
        g_D3D9FrontEnd = {};
        g_D3D9Caps = {};
        g_D3D9StateCache = {};
        g_WindowState.window = Window(160, 120);
        g_WindowState.windowed = 1;
        g_GraphicsSystemState.screen.width = 160;
        g_GraphicsSystemState.screen.height = 120;
        g_GraphicsSystemState.screen.backgroundColor[0] = 0;
        g_GraphicsSystemState.screen.backgroundColor[1] = 0;
        g_GraphicsSystemState.screen.backgroundColor[2] = 0;
        g_GraphicsSystemState.screen.backgroundColor[3] = 0;
        g_DrawState.drawArea = {0, 0, 160, 120};
        g_DrawState.drawAreaF[0] = g_DrawState.drawAreaF[1] = 0;
        g_DrawState.drawAreaF[2] = 160;
        g_DrawState.drawAreaF[3] = 120;
        g_DrawState.drawTarget = kDrawTargetBackScreen;
        g_DrawState.targetWidth = 160;
        g_DrawState.targetHeight = 120;
        g_DrawState.blendMode = 0;
        g_DrawState.blendGraph = -1;
        g_DrawState.textureFilterMode = 0;
        g_DrawState.vertexDepth2D = 0;
        g_D3D9Batch.diffuse = 0xFFFFFFFFu;
        g_D3D9Batch.skipDraw = 0;
        g_D3D9DrawWords.blendGraphMode = 0;
        g_D3D9DrawWords.blendGraphParam[0] = g_D3D9DrawWords.blendGraphParam[1] = 0;
        g_D3D9DrawWords.blendStatesDirty = 1;
        started_ = LoadD3D9Library() == 0 && CreateDirect3D9Object() == 0 && Graphics_D3D9_Device_Create() == 0;
        if (started_) {
            Graphics_D3D9_ReapplyDeviceStates();
            Graphics_D3D9_ClearDrawTarget(nullptr);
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
        g_GraphicsSystemState.screen = savedScreen_;
        g_DrawState = savedDraw_;
        D3D9Test::TearDown();
    }
    bool Lit(int x, int y) { return (uint32_t(Graphics_D3D9_GetDrawTargetPixel(x, y)) & 0xFFFFFF) != 0; }

    bool started_ = false;
    ScreenSettings savedScreen_ = {};
    std::remove_reference_t<decltype(g_DrawState)> savedDraw_ = {};
};

TEST_F(D3D9DrawDeviceTest, ShapesLightTheirPixelsAndNoMore) {
    ASSERT_TRUE(started_) << Log();
    const uint32_t white = PackScreenColor(255, 255, 255);
    ASSERT_EQ(Graphics_D3D9_DrawFilledBox(10, 10, 20, 15, white), 0);
    ASSERT_EQ(Graphics_D3D9_DrawLine(10, 30, 20, 30, white), 0);
    ASSERT_EQ(D3D9::G_D3D_DrawCircle(60, 60, 5, 5, white, 1), 0);
    struct Probe {
        int x, y;
        bool lit;
    } probes[] = {
        {10, 10, true}, {19, 14, true}, {20, 14, false}, {19, 15, false}, {9, 10, false},   // box, right/bottom open
        {10, 30, true}, {19, 30, true}, {20, 30, false}, {15, 29, false},                   // line, last pixel left out
        {55, 60, true}, {65, 60, true}, {54, 60, false}, {66, 60, false}, {60, 55, true}, {60, 66, false},
    };
    for (const Probe& p : probes) EXPECT_EQ(Lit(p.x, p.y), p.lit) << p.x << ", " << p.y;
    // The pixel read gives the colour with alpha 0xFF.
    EXPECT_EQ(uint32_t(Graphics_D3D9_GetDrawTargetPixel(12, 12)), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(Graphics_D3D9_GetDrawTargetPixel(100, 100)), 0xFF000000u);
}

TEST_F(D3D9DrawDeviceTest, PooledTransferFillsTheTexturePadding) {
    ASSERT_TRUE(started_) << Log();
    // A 3 x 2 image in a 4 x 4 render-free texture of the 32-bit alpha slot.
    void* slots[kGraphBackEndSlots] = {};
    GraphTile tile = {slots, 0, 0, 3, 2, 4, 4};
    GraphImage image = {};
    image.formatIndex = 9;
    image.hardware = 1;
    image.mipLevels = 1;
    image.tileCount = 1;
    image.tiles = &tile;
    image.request.managed = IsDirect3D9ExCreated() ? 1 : 0;   // cleared on the Ex device
    ASSERT_EQ(Graphics_D3D9_CreateImageTextures(&image, 0), 0) << Log();
    ASSERT_NE(D3D9TileTexture(tile), nullptr);
    if (IsDirect3D9ExCreated()) EXPECT_EQ(image.request.managed, 0);

    uint32_t pixels[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, {0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu}};
    BaseImage source = {};
    SetColorFormatA8R8G8B8(&source.format);
    source.width = 3;
    source.height = 2;
    source.pitch = 12;
    source.pixels = pixels;
    IDirect3DSurface9* faces[6];
    for (int f = 0; f < 6; ++f) faces[f] = D3D9TileFace(tile, f);
    D3D9TextureTransfer t = {&image, D3D9TileTexture(tile), faces, 4, 4, 3, 2, {0, 0, 3, 2}, {0, 0, 3, 2},
                             &source, nullptr, -1, 0};
    ASSERT_EQ(Graphics_D3D9_TransferSingleLevel(&t), 0) << Log();

    // Draw the whole texture 1:1 at (40, 40) and read it back.
    GraphRecord record = {};
    record.image = &image;
    record.width = record.height = 4;
    record.widthf = record.heightf = 4;
    record.drawInfoCount = 1;
    GraphDrawInfo& d = record.drawInfo[0];
    d.width = d.height = 4;
    d.widthf = d.heightf = 4;
    d.corners[0] = {0, 0, 0, 0};
    d.corners[1] = {4, 0, 1, 0};
    d.corners[2] = {0, 4, 0, 1};
    d.corners[3] = {4, 4, 1, 1};
    d.tile = &tile;
    ASSERT_EQ(Graphics_D3D9_DrawGraph(40, 40, &record, nullptr, 0, 1, 40, 40), 0);
    auto at = [&](int x, int y) { return uint32_t(Graphics_D3D9_GetDrawTargetPixel(40 + x, 40 + y)) & 0xFFFFFF; };
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(2, 1), 0xFF00FFu);
    EXPECT_EQ(at(3, 0), at(2, 0)) << "column 3 repeats column 2";
    EXPECT_EQ(at(3, 1), at(2, 1));
    EXPECT_EQ(at(0, 2), at(0, 1)) << "row 2 repeats row 1";
    EXPECT_EQ(at(3, 2), at(2, 1)) << "the corner takes its upper-left neighbour";
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    Graphics_D3D9_ReleaseImageTextures(&image);
    EXPECT_EQ(D3D9TileTexture(tile), nullptr);
}

} // namespace
