/*
 * Runs the swap-chain table of the Direct3D 11 layer on a real device and checks what it leaves
 * behind. A test starts with the main window bound to slot 0, calls the layer's functions, then
 * reads the shared state they write: the slot table, the state cache, the screen settings and the
 * counts of live objects. These globals outlive a test, so order matters: the base fixture zeroes
 * the counts before anything is made, and its end releases the layer and expects them back at 0.
 * Tests that need another kind of start release the kept device first, and the next set-up makes a
 * new one.
 */
#include "test_d3d11_support.h"
#include "graphics/display_fixtures.h"
#include "core/win_api.h"
#include "core/window_neighbours.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graphics_system_state.h"

using namespace DuZiz;
using namespace d3d11_test;

namespace {

// Held at file scope because the fake below is installed as a plain function pointer and can carry
// no state of its own.
int g_effectiveFullScreenMode = 0;
int FakeEffectiveFullScreenMode() { return g_effectiveFullScreenMode; }

// Each test starts with the main window's swap chain in slot 0, on one
// device and window that the suite keeps (the device made again after a
// test that starts over on a device of its own).
class D3D11SwapChains : public D3D11Test {
protected:
    // The end of each test leaves the device and window alive, so the suite has to end them here.
    static void TearDownTestSuite() { EndKeptDevice(); }
    void SetUp() override {
        // Must come before the swap chain is made: it zeroes the object counts, which is why tests
        // can expect exact numbers such as one texture.
        D3D11Test::SetUp();
        // Set ahead of the assertions below, since TearDown also runs after a failed set-up and
        // reads this flag.
        keepDevice_ = true;
        g_effectiveFullScreenMode = 0;
        // The size counts only when the kept window is first made; later tests get the same window
        // back, with its rectangle read again.
        main_ = UseMainWindow(640, 480, true);
        // With the device kept, only slot 0 has to be filled again, because the last TearDown
        // released it. Without a device, the whole creation runs and fills slot 0 itself.
        if (IsD3D11DeviceCreated()) {
            ASSERT_EQ(Graphics_D3D11_GetSwapChainForWindow(main_), 0);
        } else {
            ASSERT_EQ(CreateDevice(), 0);
        }
    }
    int Count(D3D11ObjectKind kind) const { return g_D3D11ObjectCounts.count[kind]; }
    HWND main_ = nullptr;
};

} // namespace

TEST_F(D3D11SwapChains, MainWindowGetsSlotZeroSizedToTheScreen) {
    const D3D11SwapChainSlot& s = g_D3D11SwapChains[0];
    ASSERT_TRUE(s.used);
    EXPECT_EQ(s.window, main_);
    EXPECT_EQ(s.mainTarget, 1);
    EXPECT_EQ(s.fullScreenState, 0);
    EXPECT_EQ(g_D3D11MainFullScreenState, 0);
    EXPECT_EQ(g_D3D11SwapChainCount, 1);
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_NE(s.bufferView, nullptr);
    EXPECT_NE(s.bufferTarget, nullptr);
    EXPECT_NE(s.output, nullptr);
    EXPECT_EQ(s.bufferDesc.Width, 640u) << "the default screen size";
    EXPECT_EQ(s.bufferDesc.Height, 480u);
    EXPECT_EQ(s.bufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(s.desc.BufferCount, 2u);
    EXPECT_EQ(s.desc.Flags, UINT(DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH));
    EXPECT_TRUE(s.desc.Windowed);
    EXPECT_EQ(Count(kD3D11Texture2D), 1) << "the swap chain's buffer counts as a texture";
    EXPECT_EQ(Count(kD3D11ShaderResourceView), 1);
    EXPECT_EQ(Count(kD3D11RenderTargetView), 1);

    // The first text ends at the open bracket, so the part of that log line after the size is not
    // checked.
    const std::string log = Log();
    EXPECT_NE(log.find("[ウインドウモード 640x480 ("), std::string::npos);
    EXPECT_NE(log.find("IDXGISwapChain2 を作成します.... 成功"), std::string::npos);
    EXPECT_NE(log.find("IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x00000000"), std::string::npos);
    EXPECT_NE(log.find("IDXGIOutput を取得します.... 成功"), std::string::npos);

    EXPECT_EQ(PresentD3D11SwapChain(s.swapChain, 0), S_OK);
}

TEST_F(D3D11SwapChains, WindowsKeepTheirSlotsAndVanishedWindowsAreFreed) {
    EXPECT_EQ(Graphics_D3D11_GetSwapChainForWindow(main_), 0) << "the bound slot comes back";
    HWND second = ExtraWindow();
    EXPECT_EQ(Graphics_D3D11_GetSwapChainForWindow(second), 1);
    EXPECT_EQ(g_D3D11SwapChainCount, 2);
    EXPECT_EQ(Count(kD3D11Texture2D), 2);

    // Destroying the window does not touch the table: slot 1 stays in use until a later request
    // for a new window finds its owner gone. One chain is freed and one made, so the count stays
    // at 2.
    DestroyWindow(second);
    HWND third = ExtraWindow();
    EXPECT_EQ(Graphics_D3D11_GetSwapChainForWindow(third), 1) << "the dead window's slot is reused";
    EXPECT_EQ(g_D3D11SwapChainCount, 2);
    EXPECT_EQ(Count(kD3D11Texture2D), 2) << "the dead window's buffer was released";

    EXPECT_EQ(Graphics_D3D11_ReleaseSwapChain(1), 0);
    EXPECT_EQ(Graphics_D3D11_ReleaseSwapChain(1), -1) << "a slot not in use";
    // The slots run from 0 to 255, so 256 is the first index past the table. Neither refused call
    // may lower the count, which goes from 2 to 1 once.
    EXPECT_EQ(Graphics_D3D11_ReleaseSwapChain(256), -1);
    EXPECT_EQ(g_D3D11SwapChainCount, 1);
}

TEST_F(D3D11SwapChains, AFullTableRefusesANewWindowUnlessADeadOneIsFreed) {
    // Slots 1-255 taken by a window that exists, without swap chains.
    HWND filler = ExtraWindow();
    // Slot 0 keeps the main window. The filler window stays alive, so none of its slots may be
    // reclaimed, and their null chain pointers must be accepted when TearDown releases them.
    for (int i = 1; i < kD3D11SwapChainSlots; ++i) {
        g_D3D11SwapChains[i] = {};
        g_D3D11SwapChains[i].used = 1;
        g_D3D11SwapChains[i].window = filler;
    }
    // The count is kept apart from the used flags, so filling the table by hand means setting it
    // too.
    g_D3D11SwapChainCount = kD3D11SwapChainSlots;
    HWND newcomer = ExtraWindow();
    EXPECT_EQ(Graphics_D3D11_GetSwapChainForWindow(newcomer), -1) << "the 257th window";

    HWND dead = ExtraWindow();
    // The window is made first and then destroyed, which gives slot 200 a handle that no longer
    // names a window. It is the one slot that can be freed, so the newcomer must land there and
    // the total stays at 256.
    g_D3D11SwapChains[200].window = dead;
    DestroyWindow(dead);
    EXPECT_EQ(Graphics_D3D11_GetSwapChainForWindow(newcomer), 200);
    EXPECT_EQ(g_D3D11SwapChainCount, kD3D11SwapChainSlots);
}

TEST_F(D3D11SwapChains, ResizeKeepsTheRenderTargetSlotOfTheBackBuffer) {
    D3D11SwapChainSlot& s = g_D3D11SwapChains[0];
    // Slot 3 rather than 0, so that a resize which simply bound the new buffer to the first slot
    // would fail the checks below.
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(s.buffer, s.bufferTarget, 3), 0);
    ASSERT_EQ(Graphics_D3D11_ResizeSwapChain(0, 320, 200), 0);
    EXPECT_EQ(s.bufferDesc.Width, 320u);
    EXPECT_EQ(s.bufferDesc.Height, 200u);
    // `s` refers to the table entry itself, so its buffer and view are the ones made by the
    // resize, not the ones bound above.
    EXPECT_EQ(g_D3D11StateCache.renderTargetTexture[3], s.buffer) << "the new buffer is bound in slot 3 again";
    EXPECT_EQ(g_D3D11StateCache.renderTargetView[3], s.bufferTarget);
    EXPECT_EQ(g_D3D11StateCache.renderTargetTexture[0], nullptr);
    EXPECT_EQ(Count(kD3D11Texture2D), 1);
    EXPECT_EQ(Count(kD3D11RenderTargetView), 1);

    EXPECT_EQ(Graphics_D3D11_ResizeSwapChain(0, 0, 200), -1);
    EXPECT_EQ(Graphics_D3D11_ResizeSwapChain(256, 320, 200), -1);
    // Clears only the cache's record; no Direct3D call is made, so the context's own bindings are
    // not changed by this line.
    g_D3D11StateCache = {};
}

TEST_F(D3D11SwapChains, RecreateBuildsANewSwapChainAndRebinds) {
    D3D11SwapChainSlot& s = g_D3D11SwapChains[0];
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(s.buffer, s.bufferTarget, 0), 0);
    ASSERT_EQ(Graphics_D3D11_RecreateSwapChain(0), 0);
    // The old and new pointers are not compared, as a freed address may be given out again. The
    // rebinding, the counts and a successful present serve as evidence instead.
    EXPECT_NE(s.swapChain, nullptr);
    EXPECT_EQ(g_D3D11StateCache.renderTargetTexture[0], s.buffer);
    EXPECT_EQ(Count(kD3D11Texture2D), 1);
    EXPECT_EQ(Count(kD3D11ShaderResourceView), 1);
    EXPECT_EQ(PresentD3D11SwapChain(s.swapChain, 0), S_OK);
    g_D3D11StateCache = {};
}

TEST_F(D3D11SwapChains, RefreshRateZeroBecomes60) {
    g_GraphicsSystemState.screen.refreshRate = 0;
    // A second window is needed because the chain in slot 0 was described during set-up, before
    // the rate became 0.
    HWND w = ExtraWindow();
    const int slot = Graphics_D3D11_GetSwapChainForWindow(w);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_D3D11SwapChains[slot].desc.BufferDesc.RefreshRate.Numerator, 60u);
    EXPECT_EQ(g_D3D11SwapChains[slot].desc.BufferDesc.RefreshRate.Denominator, 1u);
}

TEST_F(D3D11SwapChains, MainFullScreenStateSwitchesTheSwapChain) {
    // Kept across both switches, so the test relies on the switch working on the same chain
    // instead of replacing it.
    IDXGISwapChain* chain = g_D3D11SwapChains[0].swapChain;
    ASSERT_EQ(Graphics_D3D11_SetMainFullScreenState(1), 0);
    EXPECT_EQ(g_D3D11MainFullScreenState, 1);
    BOOL full = FALSE;
    // What DXGI reports is compared only when the query succeeds; the layer's own flag is checked
    // in either case.
    if (SUCCEEDED(chain->GetFullscreenState(&full, nullptr))) {
        EXPECT_TRUE(full);
    }
    EXPECT_EQ(Graphics_D3D11_SetMainFullScreenState(1), 0) << "no change, nothing done";
    // Back to windowed before the end, since DXGI does not allow a chain to be released while it
    // is full screen.
    ASSERT_EQ(Graphics_D3D11_SetMainFullScreenState(0), 0);
    EXPECT_EQ(g_D3D11MainFullScreenState, 0);
    if (SUCCEEDED(chain->GetFullscreenState(&full, nullptr))) {
        EXPECT_FALSE(full);
    }
}

TEST_F(D3D11SwapChains, ExclusiveFullScreenCreatesANonWindowedSwapChain) {
    // Start over in exclusive full screen.
    ReleaseEverything();
    g_D3D11ObjectCounts = {};
    LibraryModulesOverride modules;
    LibraryModules.GetEffectiveFullScreenMode = &FakeEffectiveFullScreenMode;
    g_effectiveFullScreenMode = 1;
    // Mode 1 with a 640 x 480 screen: the desktop holds the screen, so the
    // full-screen mode is the desktop of the (only, primary) display.
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    const int savedRequested = screen.requestedFullScreenMode, savedWidth = screen.width,
              savedHeight = screen.height, savedChosen = screen.displayChosen;
    screen.requestedFullScreenMode = 1;
    screen.width = 640;
    screen.height = 480;
    screen.displayChosen = 0;
    // Read from the system, as the expected buffer size is that of the real desktop and not the
    // 640 x 480 screen: a 1920 x 1080 desktop gives a 1920 x 1080 buffer.
    const int desktopWidth = GetSystemMetrics(SM_CXSCREEN), desktopHeight = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GE(desktopWidth, 640);
    ASSERT_GE(desktopHeight, 480);
    // Has to be cleared before the device creation, which makes the main swap chain and decides
    // there between window and full screen.
    g_WindowState.windowed = 0;
    ASSERT_EQ(CreateDevice(), 0);
    const D3D11SwapChainSlot& s = g_D3D11SwapChains[0];
    EXPECT_EQ(s.fullScreenState, 1);
    EXPECT_EQ(g_D3D11MainFullScreenState, 1);
    EXPECT_FALSE(s.desc.Windowed);
    EXPECT_EQ(s.bufferDesc.Width, UINT(desktopWidth));
    EXPECT_EQ(s.bufferDesc.Height, UINT(desktopHeight));
    EXPECT_EQ(screen.fullScreenDisplayMode[0], desktopWidth);
    EXPECT_EQ(screen.fullScreenDisplayMode[1], desktopHeight);
    EXPECT_TRUE(Logged("[フルスクリーンモード " + std::to_string(desktopWidth) + "x" + std::to_string(desktopHeight) + "]"));
    // The desktop of the display in use is copied into the screen settings.
    EXPECT_GT(g_GraphicsSystemState.screen.displayRect[2], 0);
    EXPECT_EQ(PresentD3D11SwapChain(s.swapChain, 0), S_OK);

    ASSERT_EQ(Graphics_D3D11_RecreateSwapChain(0), 0) << "re-creation leaves full screen first";
    EXPECT_EQ(s.fullScreenState, 1);
    ReleaseEverything();
    g_WindowState.windowed = 1;
    screen.requestedFullScreenMode = savedRequested, screen.width = savedWidth, screen.height = savedHeight;
    screen.displayChosen = savedChosen;
}

// Full screen at the desktop's own mode on the display right of the primary
// one: the device takes that display's rectangle, so the mouse, read on the
// whole desktop, lands where it points on the letterboxed screen.
TEST_F(D3D11SwapChains, DesktopFullScreenOnASecondDisplayTakesThatDisplaysRectangle) {
    ReleaseEverything();
    g_D3D11ObjectCounts = {};
    DisplayInfo displays[2];
    gfx_test::SetSideBySideDisplays(displays, 0);
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    // The whole structure is saved because `displayRecords` is about to point at an array on this
    // function's stack and must not keep that address afterwards.
    const ScreenSettings saved = screen;
    screen.displayRecords = displays;
    screen.displayCount = 2;
    screen.primaryDisplay = 0;
    screen.displayChosen = 1;
    screen.chosenDisplay = 1;
    screen.requestedFullScreenMode = screen.effectiveFullScreenMode = 0;
    SetScreenSize(640, 480);
    const WindowDisplayLink savedLink = g_WindowDisplay;
    g_WindowDisplay.QueryChosenDisplay = &QueryChosenDisplayInfo;
    g_WindowState.windowed = 0;

    // The result is stored, not asserted: a failed ASSERT returns at once and would skip the
    // restoring of the globals below. The point and rectangle are copied out for the same reason.
    const bool created = CreateDevice() == 0;
    int x = -1, y = -1;
    // The desktop point less the display's left edge gives 640. The 640 x 480 screen is shown at
    // twice its size with 32 empty rows above, so x = 640 / 2 = 320 and y = (512 - 32) / 2 = 240.
    WindowToScreenCoords(1280 + 640, 512, &x, &y);
    const int rect[4] = {screen.displayRect[0], screen.displayRect[1], screen.displayRect[2], screen.displayRect[3]};
    ReleaseEverything();
    g_WindowDisplay = savedLink;
    screen = saved;
    g_WindowState.windowed = 1;

    ASSERT_TRUE(created);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], gfx_test::kRightDisplayRect[k]) << k;
    EXPECT_EQ(x, 320) << "the second display's centre is the screen's centre";
    EXPECT_EQ(y, 240);
}

TEST_F(D3D11SwapChains, DepthBufferUsesTheSixteenBitSetAndIsBound) {
    ASSERT_EQ(Graphics_D3D11_CreateDepthBuffer(), 0);
    const D3D11DepthBuffer& d = g_D3D11DepthBuffer;
    ASSERT_NE(d.texture, nullptr);
    ASSERT_NE(d.view, nullptr);
    EXPECT_EQ(d.depthBits, 16);
    D3D11_TEXTURE2D_DESC desc = {};
    d.texture->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_DEPTH_STENCIL));
    EXPECT_EQ(g_D3D11StateCache.depthTexture, d.texture);
    EXPECT_EQ(g_D3D11StateCache.depthView, d.view);
    EXPECT_TRUE(Logged("深度バッファを作成します.... 成功"));
    EXPECT_EQ(Count(kD3D11DepthStencilView), 1);

    ASSERT_EQ(Graphics_D3D11_CreateDepthBuffer(), 0) << "a second call replaces the first";
    EXPECT_EQ(Count(kD3D11DepthStencilView), 1);
    // The swap chain's buffer and the one depth texture; a first depth texture left alive would
    // make it 3.
    EXPECT_EQ(Count(kD3D11Texture2D), 2);
}

TEST_F(D3D11SwapChains, SubBackBufferTakesOverRenderTargetZero) {
    // Something on the back buffer first: it is carried over.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    D3D11SwapChainSlot& main = g_D3D11SwapChains[0];
    ClearD3D11RenderTargetView(main.bufferTarget, green);
    // The picture is carried over by the simple blit.
    ASSERT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
    // Follows the shaders because Direct3D 11 checks an input layout against a vertex shader's
    // bytecode.
    ASSERT_EQ(Graphics_D3D11_CreateInputLayouts(), 0);
    ASSERT_EQ(Graphics_D3D11_SetupSimpleBlit(), 0);

    ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
    const D3D11SubBackBuffer& b = g_D3D11SubBackBuffer;
    ASSERT_NE(b.texture, nullptr);
    EXPECT_EQ(b.multisampleTexture, nullptr);
    EXPECT_EQ(b.width, 640);
    EXPECT_EQ(b.height, 480);
    EXPECT_EQ(g_D3D11StateCache.renderTargetTexture[0], b.texture);
    EXPECT_EQ(g_D3D11StateCache.renderTargetView[0], b.target);
    // Opaque green read as 0xAABBGGRR: alpha FF, blue 00, green FF, red 00.
    EXPECT_EQ(ReadFirstPixel(b.texture), 0xFF00FF00u) << "the back buffer's picture was copied";
    // Alpha is cleared as well; opaque black would read 0xFF000000.
    EXPECT_EQ(ReadFirstPixel(main.buffer), 0x00000000u) << "the back buffer was cleared to 0";
    EXPECT_EQ(Count(kD3D11Texture2D), 2);

    // Unlike the depth buffer, which a second call replaces.
    EXPECT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0) << "an existing one is kept";
    EXPECT_EQ(Count(kD3D11Texture2D), 2);
    // The cache still names the sub back buffer as target 0, so the record is dropped before the
    // object goes.
    g_D3D11StateCache = {};
    Graphics_D3D11_ReleaseSubBackBuffer();
    EXPECT_EQ(g_D3D11SubBackBuffer.texture, nullptr);
    EXPECT_EQ(Count(kD3D11Texture2D), 1);
}

TEST_F(D3D11SwapChains, MultisampledScreenGetsAMultisampleSubBackBuffer) {
    // Set after the main swap chain exists, so only the sub back buffer made next takes the four
    // samples.
    g_GraphicsSystemState.screen.multisampleCount = 4, g_GraphicsSystemState.screen.multisampleQuality = 0;
    ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
    const D3D11SubBackBuffer& b = g_D3D11SubBackBuffer;
    UINT levels = 0;
    CheckD3D11MultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels);
    // The multisample checks depend on the device: with no quality level for four samples they are
    // passed over. The test then asks for more than one sample, not for exactly four.
    if (levels > 0) {
        ASSERT_NE(b.multisampleTexture, nullptr);
        D3D11_TEXTURE2D_DESC desc = {};
        b.multisampleTexture->GetDesc(&desc);
        EXPECT_GT(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(g_D3D11StateCache.renderTargetTexture[0], b.multisampleTexture);
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        b.target->GetDesc(&view);
        // Direct3D has a separate view dimension for multisampled textures, so the view must be of
        // that kind to fit.
        EXPECT_EQ(view.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
    }
    g_D3D11StateCache = {};
    Graphics_D3D11_ReleaseSubBackBuffer();
    g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
}

// One sample is written back as 0: Direct3D 9 would take 1 for
// non-maskable multisampling.
TEST_F(D3D11SwapChains, MultisampleBelowLevel10IsWrittenBackAsNone) {
    // The device stands at 11_0; pretend it is 9_3 for the next swap chain.
    const int level = g_D3D11.featureLevel;
    // Changes only the level the layer has noted; the device itself stays as it was.
    g_D3D11.featureLevel = D3D_FEATURE_LEVEL_9_3;
    g_GraphicsSystemState.screen.multisampleCount = 4, g_GraphicsSystemState.screen.multisampleQuality = 2;
    const int slot = Graphics_D3D11_GetSwapChainForWindow(ExtraWindow());
    // Put back before the assertion, so a failure cannot leave the wrong level on a device that
    // later tests share.
    g_D3D11.featureLevel = level;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.multisampleCount, 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.multisampleQuality, 0);
    EXPECT_EQ(g_D3D11SwapChains[slot].desc.SampleDesc.Count, 1u);
    g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
}

TEST_F(D3D11SwapChains, CountersReturnToZeroAfterTheWholeRelease) {
    ASSERT_EQ(Graphics_D3D11_CreateDepthBuffer(), 0);
    ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
    ASSERT_GE(Graphics_D3D11_GetSwapChainForWindow(ExtraWindow()), 0);
    int live = 0;
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) live += g_D3D11ObjectCounts.count[i];
    // Each swap chain has a buffer and two views, so 2 x 3 = 6; the depth buffer adds 2 and the
    // sub back buffer 3, in all 11.
    EXPECT_EQ(live, 3 + 3 + 2 + 3) << "two swap-chain buffers with views, depth texture and view, sub back buffer";
    // This also ends the kept device, so TearDown runs over an empty layer and the next set-up
    // takes the path of full creation.
    ReleaseEverything();
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0) << i;
}
