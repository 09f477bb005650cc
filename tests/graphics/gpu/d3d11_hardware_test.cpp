// The Direct3D 11 back end on the real device: start and stop, image
// textures with their upload and read-back, clearing a render target.
#include "test_d3d11_support.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/three_d/transform3d.h"
#include "graphics/graphics_system_state.h"
#include "core/library.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/screen_capture.h"
#include "graphics/draw/mask_screen.h"
#include <string>
#include <vector>

using namespace DuZiz;
using namespace d3d11_test;

namespace {

// One image of one tile, its objects in local slots.
struct TestImage {
    void* slots[kGraphBackEndSlots] = {};
    GraphTile tile = {};
    GraphImage image = {};
    TestImage(int w, int h, int tw, int th, bool target = false, bool cube = false, int mips = 1) {
        tile.objects = slots;
        tile.textureWidth = tw;
        tile.textureHeight = th;
        tile.usedWidth = w;
        tile.usedHeight = h;
        image.hardware = 1;
        image.formatIndex = 0;   // R8G8B8A8_UNORM
        image.width = w;
        image.height = h;
        image.mipLevels = mips;
        image.request.drawTarget = target ? 1 : 0;
        image.request.cubeMap = cube ? 1 : 0;
        image.tileCount = 1;
        image.tiles = &tile;
    }
    D3D11TileObjects& objects() { return D3D11Tile(tile); }
};

// Reads one R8G8B8A8 texel of a texture as its four bytes in one word.
uint32_t Texel(const D3D11ReadBack& image, int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, 4);
    return v;
}

// A 320 x 240 screen with a sub back buffer of its size; the graphics and
// window state are put back afterwards.
class D3D11Layout : public ::testing::Test {
protected:
    void SetUp() override {
        SetScreenSize(320, 240);
        g_D3D11SubBackBuffer.width = 320;
        g_D3D11SubBackBuffer.height = 240;
    }
    void TearDown() override {
        g_D3D11SubBackBuffer = savedSub_;
        g_WindowState = savedWindow_;
        g_GraphicsSystemState = savedGraphics_;
    }
    const GraphicsSystemState savedGraphics_ = g_GraphicsSystemState;
    const WindowState savedWindow_ = g_WindowState;
    const D3D11SubBackBuffer savedSub_ = g_D3D11SubBackBuffer;
};

// Where the screen lands in the window's buffer: window scale, the centring
// of a maximised window at the largest scale that fits its client area less
// a pixel (whatever scale the normal window had), the toolbar, fitted sizes,
// a user window's slot with its own scale, full screen, and the clip to the
// buffer.
TEST_F(D3D11Layout, RectanglesFollowTheWindowState) {
    struct Row {
        const char* what;
        int windowed, fullScreenMode, slot;
        double scaleX, scaleY, userScaleX, userScaleY;
        int maximized, fitted, toolbar;
        int bufferWidth, bufferHeight;
        RECT source, destination;
        bool clear;
    };
    const Row rows[] = {
        {"one to one", 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 320, 240, {0, 0, 320, 240}, {0, 0, 320, 240}, false},
        {"scaled", 1, 0, 0, 2, 1.5, 1, 1, 0, 0, 0, 640, 360, {0, 0, 320, 240}, {0, 0, 640, 360}, true},
        // 699 / 240 = 2.9125 fits (999 / 320 would not): 932 x 699.
        {"maximised: fitted and centred", 1, 0, 0, 2, 2, 1, 1, 1, 0, 0, 1000, 700, {0, 0, 320, 240}, {34, 0, 966, 699},
         true},
        {"maximised from scale 1", 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1000, 700, {0, 0, 320, 240}, {34, 0, 966, 699},
         true},
        {"maximised and fitted", 1, 0, 0, 2, 2, 1, 1, 1, 1, 0, 1000, 700, {0, 0, 320, 240}, {0, 0, 932, 699}, true},
        {"toolbar: bottom-aligned", 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 320, 300, {0, 0, 320, 240}, {0, 60, 320, 300}, true},
        {"toolbar and fitted: below it", 1, 0, 0, 1, 1, 1, 1, 0, 2, 1, 320, 300, {0, 0, 320, 240}, {0, 30, 320, 270},
         true},
        {"toolbar while maximised", 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1000, 700, {0, 0, 320, 240}, {34, 1, 966, 700},
         true},
        {"user window's slot", 1, 0, 3, 2, 1, 0.75, 1.1, 1, 0, 1, 480, 264, {0, 0, 320, 240}, {0, 0, 480, 264}, true},
        {"user window's slot, truncated", 1, 0, 1, 1, 1, 1.005, 0, 0, 0, 0, 321, 240, {0, 0, 320, 240},
         {0, 0, 321, 240}, true},
        {"clipped to the buffer", 1, 0, 0, 2, 2, 1, 1, 0, 0, 0, 500, 400, {0, 0, 250, 200}, {0, 0, 500, 400}, true},
        {"full screen at screen size", 0, 2, 0, 2, 2, 1, 1, 1, 0, 1, 320, 240, {0, 0, 320, 240}, {0, 0, 320, 240},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_WindowState.windowed = r.windowed;
        g_GraphicsSystemState.screen.effectiveFullScreenMode = r.fullScreenMode;
        g_WindowState.scaleX = r.scaleX;
        g_WindowState.scaleY = r.scaleY;
        g_WindowState.userScaleX = r.userScaleX;
        g_WindowState.userScaleY = r.userScaleY;
        g_WindowState.maximized = r.maximized;
        const int maxClient[4] = {0, 0, 1000, 700};
        std::memcpy(g_WindowState.maxClientRect, maxClient, sizeof maxClient);
        g_WindowState.fitClientSize = r.fitted == 1;
        g_WindowState.fitWindowSize = r.fitted == 2;
        g_WindowState.toolbar = r.toolbar;
        g_WindowState.toolbarHeight = 30;
        // 300 high; a maximised window's client area is the maximised one.
        const int client[4] = {100, 50, 420, 350};
        std::memcpy(g_WindowState.clientRect, r.maximized ? maxClient : client, sizeof client);
        const D3D11PresentLayout layout = ComputeD3D11PresentLayout(r.slot, r.bufferWidth, r.bufferHeight);
        const RECT& s = layout.source;
        const RECT& d = layout.destination;
        EXPECT_EQ((std::vector<LONG>{s.left, s.top, s.right, s.bottom}),
                  (std::vector<LONG>{r.source.left, r.source.top, r.source.right, r.source.bottom}));
        EXPECT_EQ((std::vector<LONG>{d.left, d.top, d.right, d.bottom}),
                  (std::vector<LONG>{r.destination.left, r.destination.top, r.destination.right,
                                     r.destination.bottom}));
        EXPECT_EQ(layout.clearBuffer, r.clear);
    }
}

// A maximised window, whatever the scale of the normal window before: the
// picture's corner pixels are where the mouse positions of the window code
// find the screen's corner pixels, so a click lands on what it shows.
TEST_F(D3D11Layout, AMaximisedPictureLiesWhereTheMouseFindsTheScreen) {
    WindowState& w = g_WindowState;
    w.windowed = 1;
    w.maximized = 1;
    w.fitClientSize = w.fitWindowSize = 0;
    w.toolbar = 0;
    w.userWindow = nullptr;
    const int client[4] = {8, 30, 1288, 1000};   // 1280 x 970 on the desktop
    std::memcpy(w.clientRect, client, sizeof client);
    const int maxClient[4] = {0, 0, 1280, 970};
    std::memcpy(w.maxClientRect, maxClient, sizeof maxClient);
    for (double stored : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(stored);
        w.scaleX = w.scaleY = stored;
        const RECT d = ComputeD3D11PresentLayout(0, 1280, 970).destination;
        EXPECT_GT(d.right - d.left, 320 * 3);   // the picture fills the window, not the normal window's scale
        const struct {
            LONG x, y;
            int screenX, screenY;
        } corners[] = {{d.left, d.top, 0, 0}, {d.right - 1, d.bottom - 1, 319, 239}};
        for (const auto& c : corners) {
            int x = -1, y = -1;
            DesktopToScreenPosition(client[0] + c.x, client[1] + c.y, &x, &y);
            EXPECT_EQ(x, c.screenX) << c.x;
            EXPECT_EQ(y, c.screenY) << c.y;
        }
    }
}

// One main window for the suite.
class D3D11Hardware : public D3D11Test {
protected:
    static void TearDownTestSuite() { EndKeptWindow(); }
    void SetUp() override {
        D3D11Test::SetUp();
        g_WindowState.windowed = 1;
        UseMainWindow(320, 240, true);
        saved_ = g_GraphicsSystemState;
    }
    void TearDown() override {
        Graphics_D3D11_Terminate();
        g_GraphicsSystemState = saved_;
        D3D11Test::TearDown();
    }
    GraphicsSystemState saved_;
};

TEST_F(D3D11Hardware, AFailedStepShutsTheBackEndDown) {
    // A screen larger than any texture: the depth buffer, made after the
    // device, batch, shaders, constants and layouts, cannot be.
    ASSERT_EQ(SetScreenSize(20000, 16), 0);
    EXPECT_EQ(Graphics_D3D11_Initialize(), -1);
    EXPECT_EQ(g_D3D11.device, nullptr);
    EXPECT_EQ(g_D3D11.d3d11Module, nullptr);
    EXPECT_EQ(g_D3D11.dxgiModule, nullptr);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 0);
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0) << i;
}

// A start that fails once the shader code is decoded (here the device
// refuses a damaged shader of the last set) leaves nothing of it behind:
// the game goes on with another interface, and the decoded images and the
// filter archive would stay allocated to the end.
TEST_F(D3D11Hardware, AStartFailingAfterTheShaderCodeFreesTheCode) {
    Graphics_D3D11_FreeBaseShaderCode();
    const int blocks = GetTrackedAllocCount();
    ASSERT_EQ(Graphics_D3D11_LoadBaseShaderCode(), 1);
    static const uint8_t damaged[32] = {'D', 'X', 'B', 'X', 1, 2, 3, 4};
    g_D3D11Shaders.codes.blitPixel = {damaged, int(sizeof damaged)};
    EXPECT_EQ(Graphics_D3D11_Initialize(), -1);
    EXPECT_TRUE(Logged("単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"));
    EXPECT_EQ(g_D3D11.device, nullptr);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 0);
    EXPECT_EQ(g_D3D11Shaders.baseCodeLoaded, 0);
    EXPECT_EQ(Graphics_D3D11_FilterShaderArchive(), nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), blocks) << "the decoded shader code was freed";
    ASSERT_EQ(Graphics_D3D11_Initialize(), 0) << "the next start decodes it again";
    EXPECT_EQ(g_D3D11Shaders.shadersUsable, 1);
}

// One start of the device for everything below (a start costs seconds
// under emulation).
// A screen scaled into the window keeps hard pixels when the game asks for
// the nearest-pixel stretch (filter 1) and is smoothed for any other: a
// screen of black and white columns, copied at scale 2.
TEST_F(D3D11Hardware, TheScaledScreenFollowsTheGameStretchFilter) {
    ASSERT_EQ(Graphics_D3D11_Initialize(), 0);
    ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
    const int sw = g_D3D11SubBackBuffer.width, sh = g_D3D11SubBackBuffer.height;
    std::vector<uint32_t> columns(size_t(sw) * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) columns[size_t(y) * sw + x] = (x & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    g_D3D11.context->UpdateSubresource(g_D3D11SubBackBuffer.texture, 0, nullptr, columns.data(), UINT(sw * 4), 0);
    g_WindowState.scaleX = g_WindowState.scaleY = 2.0;
    g_WindowState.maximized = 0;
    const struct {
        int filter;
        bool smoothed;
    } cases[] = {{1, false}, {0, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        g_GraphicsSystemState.screen.stretchFilter = c.filter;
        ASSERT_EQ(Graphics_D3D11_CopyScreenToSwapChainBuffer(0), 0);
        const RECT row = {0, 10, 16, 11};
        D3D11ReadBack image = {};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBackTexture(g_D3D11SwapChains[0].buffer, 0, 0, &row, &image, &staging), 0);
        int grey = 0;
        for (int x = 0; x < 16; ++x) {
            const uint32_t red = Texel(image, x, 0) & 0xFF;
            if (red != 0 && red != 0xFF) ++grey;
            // Nearest: each screen column twice, black then white.
            if (!c.smoothed) {
                EXPECT_EQ(red, (x / 2) & 1 ? 0xFFu : 0u) << x;
            }
        }
        Graphics_D3D11_ReleaseReadBack(staging);
        if (c.smoothed) {
            EXPECT_GT(grey, 8);
        }
    }
}

TEST_F(D3D11Hardware, StartsServesImagesRestoresAndStops) {
    ASSERT_EQ(Graphics_D3D11_Initialize(), 0);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 1);
    EXPECT_EQ(std::wstring(g_LibrarySystem.graphicsInterfaceName), L"DirectX 11");
    EXPECT_NE(g_D3D11BrightnessVolume.view, nullptr);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Texture3D], 1);
    EXPECT_NE(g_D3D11DepthBuffer.view, nullptr);
    EXPECT_EQ(g_D3D11SubBackBuffer.texture, nullptr);   // window mode: made by the first present
    ASSERT_NE(GraphDeviceDispatch.CreateImageTextures, nullptr);

    {
        SCOPED_TRACE("upload into a partly used texture");
        TestImage t(300, 200, 512, 256);
        ASSERT_EQ(GraphDeviceDispatch.CreateImageTextures(&t.image, 0), 0);
        BaseImage source = {};
        SetColorFormatA8R8G8B8(&source.format);
        source.width = 300;
        source.height = 200;
        source.pitch = 300 * 4;
        std::vector<uint8_t> pixels(size_t(source.pitch) * 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                uint8_t* p = &pixels[size_t(y) * source.pitch + 4 * x];
                p[0] = uint8_t(x ^ y);   // blue
                p[1] = uint8_t(y);       // green
                p[2] = uint8_t(x);       // red
                p[3] = 0xFF;
            }
        source.pixels = pixels.data();
        const ColorFormat* format = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_NE(format, nullptr);
        IntRect rect = {0, 0, 300, 200};
        ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&t.image, &rect, &rect, t.objects().texture,
                                                                        512, 256, 300, 200, &source, nullptr, format,
                                                                        0, 0, 0),
                  0);
        D3D11ReadBack back = {};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBackTexture(t.objects().texture, 0, 0, nullptr, &back, &staging), 0);
        // R8G8B8A8 bytes: red, green, blue, alpha.
        auto expected = [](int x, int y) {
            return uint32_t(x & 0xFF) | uint32_t(y) << 8 | uint32_t((x ^ y) & 0xFF) << 16 | 0xFF000000u;
        };
        EXPECT_EQ(Texel(back, 0, 0), expected(0, 0));
        EXPECT_EQ(Texel(back, 299, 17), expected(299, 17));
        EXPECT_EQ(Texel(back, 123, 199), expected(123, 199));
        for (int y : {0, 57, 199}) EXPECT_EQ(Texel(back, 300, y), expected(299, y)) << y;
        for (int x : {0, 150, 299}) EXPECT_EQ(Texel(back, x, 200), expected(x, 199)) << x;
        EXPECT_EQ(Texel(back, 300, 200), expected(299, 199));
        EXPECT_EQ(Texel(back, 301, 0), 0u);   // only one column is repeated
        Graphics_D3D11_ReleaseReadBack(staging);

        // The screenshot lock of a graph in this texture: the same pixels a
        // software graph's view gives, for the graph and for a sub-graph
        // inside it, a rectangle outside either refused.
        ASSERT_EQ(InitializeGraphHandles(), 0);
        RegisterDirect3D11BackEnd();
        GraphicsApiType = 2;
        const int whole = AddGraphHandle(-1, 0), part = AddGraphHandle(-1, 0);
        GraphRecord* graphs[2] = {GetGraphRecord(whole, 0), GetGraphRecord(part, 0)};
        ASSERT_NE(graphs[0], nullptr);
        ASSERT_NE(graphs[1], nullptr);
        graphs[0]->image = graphs[1]->image = &t.image;
        graphs[0]->width = 300;
        graphs[0]->height = 200;
        graphs[1]->imageX = 100;
        graphs[1]->imageY = 50;
        graphs[1]->width = 50;
        graphs[1]->height = 40;
        struct Lock {
            int graph, left, top, right, bottom;
            int imageX, imageY;   // where the rectangle starts in the image; -1: refused
        } locks[] = {
            {whole, 17, 5, 300, 200, 17, 5},
            {part, 0, 0, 50, 40, 100, 50},
            {part, 10, 20, 11, 21, 110, 70},
            {part, 0, 0, 51, 40, -1, -1},
            {whole, 0, 0, 300, 201, -1, -1},
            {whole, 5, 5, 5, 6, -1, -1},
        };
        for (const Lock& l : locks) {
            SCOPED_TRACE(l.left * 1000 + l.right);
            BaseImage locked = {};
            const int r = ScreenCaptureNeighbours.LockGraphToBaseImage(l.graph, l.left, l.top, l.right, l.bottom, 0,
                                                                       0, &locked);
            if (l.imageX < 0) {
                EXPECT_EQ(r, -1);
                continue;
            }
            ASSERT_EQ(r, 0);
            EXPECT_EQ(locked.width, l.right - l.left);
            EXPECT_EQ(locked.height, l.bottom - l.top);
            // One lock at a time.
            BaseImage second = {};
            EXPECT_EQ(ScreenCaptureNeighbours.LockGraphToBaseImage(whole, 0, 0, 1, 1, 0, 0, &second), -1);
            for (int y : {0, locked.height - 1})
                for (int x : {0, locked.width / 2, locked.width - 1}) {
                    int red = 0, green = 0, blue = 0, alpha = 0;
                    uint32_t v = 0;
                    std::memcpy(&v, static_cast<const uint8_t*>(locked.pixels) + size_t(y) * locked.pitch +
                                        size_t(x) * locked.format.bytesPerPixel,
                                locked.format.bytesPerPixel);
                    UnpackColorForFormat(&locked.format, v, &red, &green, &blue, &alpha);
                    const int ix = l.imageX + x, iy = l.imageY + y;
                    EXPECT_EQ(red, ix & 0xFF) << x << ", " << y;
                    EXPECT_EQ(green, iy) << x << ", " << y;
                    EXPECT_EQ(blue, (ix ^ iy) & 0xFF) << x << ", " << y;
                    EXPECT_EQ(alpha, 0xFF);
                }
            ScreenCaptureNeighbours.UnlockGraph(l.graph);
        }
        graphs[0]->image = graphs[1]->image = nullptr;
        TerminateGraphHandles();
        GraphicsApiType = 0;
        RegisterGraphicsBackEnd(2, nullptr);
        Graphics_D3D11_ReleaseImageTextures(&t.image);
    }
    {
        // A 24-bit image has no texture format of its own: its mip levels
        // are converted into the 32-bit texture, never read as they lie
        // (the device would read four bytes a texel, past the image).
        SCOPED_TRACE("mipmapped 24-bit image");
        TestImage t(4, 4, 4, 4, false, false, 3);
        ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&t.image, 0), 0);
        BaseImage source = {};
        SetColorFormatFromMasks(&source.format, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
        source.width = 4;
        source.height = 4;
        source.pitch = 12;
        source.mipLevelCount = 3;
        std::vector<uint8_t> pixels(48 + 12 + 3);   // the three levels, packed
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 5 + 1);
        source.pixels = pixels.data();
        const ColorFormat* format = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_NE(format, nullptr);
        IntRect rect = {0, 0, 4, 4};
        ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&t.image, &rect, &rect, t.objects().texture, 4,
                                                                      4, &source, nullptr, format, 0, 0, 0),
                  0);
        D3D11ReadBack back = {};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBackTexture(t.objects().texture, 0, 0, nullptr, &back, &staging), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = &pixels[size_t(y) * 12 + size_t(x) * 3];   // blue, green, red
                EXPECT_EQ(Texel(back, x, y), uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | 0xFF000000u)
                    << x << "," << y;
            }
        Graphics_D3D11_ReleaseReadBack(staging);
        Graphics_D3D11_ReleaseImageTextures(&t.image);
    }
    {
        SCOPED_TRACE("render targets");
        const int before = g_D3D11ObjectCounts.count[kD3D11RenderTargetView];
        TestImage cube(16, 16, 16, 16, true, true, 2);
        ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&cube.image, 0), 0);
        EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11RenderTargetView] - before, 12);   // 6 faces x 2 levels
        Graphics_D3D11_ReleaseImageTextures(&cube.image);
        EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11RenderTargetView], before);

        TestImage target(4, 4, 4, 4, true);
        ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&target.image, 0), 0);
        EXPECT_EQ(ReadFirstPixel(target.objects().texture), 0u);   // made cleared
        GraphRecord record = {};
        record.image = &target.image;
        ASSERT_EQ(Graphics_D3D11_ClearGraph(&record, 10, 20, 30, 255), 0);
        EXPECT_EQ(ReadFirstPixel(target.objects().texture, 3), 0xFF1E140Au);
        TestImage plain(4, 4, 4, 4);
        record.image = &plain.image;
        EXPECT_EQ(Graphics_D3D11_ClearGraph(&record, 10, 20, 30, 255), 2);
        Graphics_D3D11_ReleaseImageTextures(&target.image);
    }
    {
        SCOPED_TRACE("mask image");
        const MaskScreenState saved = g_MaskScreen;
        uint8_t mask[8 * 4];
        for (int i = 0; i < 32; ++i) mask[i] = uint8_t(i * 7);
        g_MaskScreen.buffer = mask;
        g_MaskScreen.width = 8;
        g_MaskScreen.height = 4;
        g_MaskScreen.pitch = 8;
        GraphicsApiType = 2;
        ASSERT_EQ(CreateMaskScreenOnDevice(8, 4), 0);
        ASSERT_NE(g_D3D11Mask.screenTarget, nullptr);
        EXPECT_EQ(ReadFirstPixel(g_D3D11Mask.imageTexture), 0x150E0700u);   // bytes 0, 7, 14, 21
        mask[1] = 0xAB;
        mask[2] = 0xCD;   // outside the rectangle: stays 14 on the device
        const IntRect one = {1, 0, 2, 1};
        EXPECT_EQ(UploadMaskRectOnDevice(&one), 0);
        EXPECT_EQ(ReadFirstPixel(g_D3D11Mask.imageTexture), 0x150EAB00u);
        EXPECT_EQ(UploadWholeMaskOnDevice(1), 0);
        EXPECT_EQ(ReadFirstPixel(g_D3D11Mask.imageTexture), 0x15CDAB00u);
        EXPECT_EQ(ReleaseMaskScreenOnDevice(), 0);
        EXPECT_EQ(g_D3D11Mask.imageTexture, nullptr);
        GraphicsApiType = 0;
        g_MaskScreen = saved;
    }
    {
        SCOPED_TRACE("restore");
        ASSERT_EQ(InitializeGraphHandles(), 0);
        TestImage t(8, 8, 8, 8);
        ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&t.image, 0), 0);
        const int handle = AddGraphHandle(-1, 0);
        GraphRecord* record = GetGraphRecord(handle, 0);
        ASSERT_NE(record, nullptr);
        record->image = &t.image;
        // The state objects of the default state, as a full start makes them.
        Graphics_D3D11_SetDefaultDeviceState();
        int before[kD3D11ObjectKindCount];
        for (int i = 0; i < kD3D11ObjectKindCount; ++i) before[i] = g_D3D11ObjectCounts.count[i];
        RegisterDirect3D11BackEnd();
        GraphicsApiType = 2;
        // Lighting given to the state cache: the restore sends it into the
        // new constant buffers as it was.
        ResendTransformsToDevice(0);
        D3D11LightDesc light = {};
        light.type = 3;
        const float diffuse[4] = {0.5f, 0.25f, 1, 1}, ambient[4] = {0.125f, 0.25f, 0.5f, 1};
        std::memcpy(light.diffuse, diffuse, sizeof diffuse);
        std::memcpy(light.ambient, ambient, sizeof ambient);
        light.direction[2] = 1;
        light.range = 100;
        ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(2, &light), 0);
        ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(2, 1), 0);
        const D3D11Material material = {{0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.7f, 0.8f, 0.9f, 0},
                                        {0.05f, 0, 0, 0}, 7};
        const int params[4] = {1, 2, 3, 0};
        ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(&material, params), 0);
        const float sceneAmbient[4] = {0.2f, 0.1f, 0.05f, 0};
        ASSERT_EQ(Graphics_D3D11_StateCache_SetAmbientColor(sceneAmbient), 0);
        const D3D11ConstantBuffer* base = g_D3D11ConstantBuffers.base;
        const std::vector<uint8_t> constants(base->system, base->system + base->size);
        EXPECT_EQ(Graphics_D3D11_RestoreDevice(1, 320, 240, 32, 60), 0);
        base = g_D3D11ConstantBuffers.base;
        ASSERT_NE(base->system, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(base->system, base->system + base->size), constants);
        EXPECT_EQ(std::memcmp(&g_D3D11FixedFunction.material, &material, sizeof material), 0);
        EXPECT_EQ(g_D3D11FixedFunction.lightEnabled[2], 1);
        EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 1);
        EXPECT_NE(t.objects().texture, nullptr);
        EXPECT_NE(t.objects().view, nullptr);
        // Everything released and made again, nothing twice.
        for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], before[i]) << i;
        record->image = nullptr;
        DeleteGraph(handle);
        TerminateGraphHandles();
        Graphics_D3D11_ReleaseImageTextures(&t.image);
        GraphicsApiType = 0;
        RegisterGraphicsBackEnd(2, nullptr);
    }

    {
        SCOPED_TRACE("present into the main window, then a user window");
        EXPECT_EQ(Graphics_D3D11_PresentScreen(), 0);
        EXPECT_EQ(g_D3D11SwapChainCount, 1);
        // The main window has a frame: its buffer is its client area, not
        // the whole window rectangle the window code keeps.
        RECT mainClient = {};
        GetClientRect(static_cast<HWND>(g_WindowState.window), &mainClient);
        ASSERT_LT(mainClient.right, g_WindowState.windowRect[2] - g_WindowState.windowRect[0]);
        EXPECT_EQ(int(g_D3D11SwapChains[0].bufferDesc.Width), mainClient.right);
        EXPECT_EQ(int(g_D3D11SwapChains[0].bufferDesc.Height), mainClient.bottom);
        HWND user = ExtraWindow(200, 150);
        g_WindowState.userWindow = user;
        EXPECT_EQ(Graphics_D3D11_PresentScreen(), 0);
        int slot = -1;
        for (int i = 1; i < kD3D11SwapChainSlots; ++i)
            if (g_D3D11SwapChains[i].used && g_D3D11SwapChains[i].window == user) slot = i;
        ASSERT_GT(slot, 0);
        RECT client = {};
        GetClientRect(user, &client);
        const D3D11_TEXTURE2D_DESC& buffer = g_D3D11SwapChains[slot].bufferDesc;
        EXPECT_EQ(int(buffer.Width), client.right);
        EXPECT_EQ(int(buffer.Height), client.bottom);
        // The same slot again, its buffer now of the right size.
        ID3D11Texture2D* const resized = g_D3D11SwapChains[slot].buffer;
        EXPECT_EQ(Graphics_D3D11_PresentScreen(), 0);
        EXPECT_EQ(g_D3D11SwapChainCount, 2);
        EXPECT_EQ(g_D3D11SwapChains[slot].buffer, resized);
        DestroyWindow(user);
        EXPECT_EQ(Graphics_D3D11_PresentScreen(), 0);   // a closed target: nothing presented
        g_WindowState.userWindow = nullptr;
        Graphics_D3D11_ReleaseSwapChain(slot);
    }

    EXPECT_EQ(Graphics_D3D11_Terminate(), 0);
    EXPECT_EQ(g_D3D11.device, nullptr);
    EXPECT_EQ(g_D3D11.d3d11Module, nullptr);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 0);
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0) << i;
    TestImage t(8, 8, 8, 8);
    EXPECT_EQ(GraphDeviceDispatch.CreateImageTextures(&t.image, 0), -1);   // no device again
}

} // namespace
