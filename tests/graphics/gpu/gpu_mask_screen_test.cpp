// The mask screen on the Direct3D 11 device under Wine, with the library's
// graphics started the way the player program starts them: the mask image
// (one byte per pixel) lets a draw through where its byte is 0 and keeps
// the target elsewhere, the reverse flag swaps the two, and a scene drawn
// through a patterned mask matches the software path pixel for pixel.
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

class D3D11MaskScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Direct3D 11 mask screen test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    void TearDown() override { Stop(); }

    // Graphics on Direct3D 11 (device true) or on the software renderer.
    bool Start(bool device) {
        g_LibrarySystem.started = 0;
        RegisterDirect3D9BackEnd();   // other suites may have taken the back ends away
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(device ? 1 : 0);
        SetDirect3D11Allowed(1);
        started_ = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        if (!started_) return false;
        SetBackgroundColor(0, 0, 0, 0);
        return device ? GraphicsApiType == 2 : !IsGpuPath();
    }
    void Stop() {
        if (!started_) return;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        RequestHardwareRendering(1);
        started_ = false;
    }

    static test_support::DeviceSuiteWindow suite_;
    bool started_ = false;
};
test_support::DeviceSuiteWindow D3D11MaskScreen::suite_;

// The whole draw target as 0xRRGGBB values, row by row.
std::vector<uint32_t> ReadTarget(int width, int height) {
    std::vector<uint32_t> pixels;
    const IntRect rect = {0, 0, width, height};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return pixels;
    if (image.format.bytesPerPixel == 4) {
        const ColorFormat& f = image.format;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
                pixels.push_back((v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 |
                                 (v >> f.blueShift & 255));
            }
    }
    UnlockDrawTarget();
    return pixels;
}

// The mask buffer set byte by byte and handed to the device the way a
// mask written into the mask screen is.
template <typename F>
void PaintMask(F valueAt) {
    for (int y = 0; y < g_MaskScreen.height; ++y)
        for (int x = 0; x < g_MaskScreen.width; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = valueAt(x, y);
    const IntRect all = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
    if (IsGpuPath()) UploadMaskRectOnDevice(&all);
}

// A mask whose left half is 255 and right half 0, on the screen and on a
// render-target graph: the draw shows only in the right half (reversed:
// only in the left), and a whole mask of 0 or 255 lets all or nothing
// through.
TEST_F(D3D11MaskScreen, TheMaskImageKeepsTheTargetWhereItsByteIsSet) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(true));
    const int graph = CreateRenderTargetGraph(64, 32, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    constexpr uint32_t kBack = 0x102030, kDrawn = 0xFF8000;
    enum Mask { kHalf, kAll0, kAll255 };
    struct Case {
        const char* name;
        bool onGraph;
        Mask mask;
        int reverse;
        bool leftDrawn, rightDrawn;
    } cases[] = {
        {"screen, half", false, kHalf, 0, false, true},  {"screen, half reversed", false, kHalf, 1, true, false},
        {"screen, all 0", false, kAll0, 0, true, true},  {"screen, all 255", false, kAll255, 0, false, false},
        {"screen, all 0 reversed", false, kAll0, 1, false, false},
        {"graph, half", true, kHalf, 0, false, true},    {"graph, half reversed", true, kHalf, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableMaskScreen(0);
        ASSERT_EQ(SetDrawTarget(c.onGraph ? graph : kDrawTargetBackScreen), 0);
        ClearDrawTarget();
        DrawFilledBox(0, 0, 64, 32, kBack);
        if (c.mask == kHalf) {
            PaintMask([](int x, int) { return uint8_t(x < 32 ? 255 : 0); });
        } else {
            ASSERT_EQ(FillWholeMaskScreen(c.mask == kAll255 ? 1 : 0), 0);
        }
        g_MaskScreen.reverse = c.reverse;
        EnableMaskScreen(1);
        DrawFilledBox(8, 4, 56, 28, kDrawn);
        EnableMaskScreen(0);
        g_MaskScreen.reverse = 0;
        const std::vector<uint32_t> p = ReadTarget(64, 32);
        ASSERT_EQ(p.size(), 64u * 32u);
        for (int y : {4, 15, 27}) {
            for (int x : {8, 20, 31}) EXPECT_EQ(p[y * 64 + x], c.leftDrawn ? kDrawn : kBack) << x << "," << y;
            for (int x : {32, 44, 55}) EXPECT_EQ(p[y * 64 + x], c.rightDrawn ? kDrawn : kBack) << x << "," << y;
        }
        for (int x : {7, 32, 56}) EXPECT_EQ(p[3 * 64 + x], kBack) << x;   // outside the box
    }
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(graph);
}

// A checker mask of 10-pixel cells and a scene of opaque and half
// transparent boxes, a line and an oval: the device must match the software
// renderer. Tolerance: 2 per channel for the blended pixels, and at most 1%
// of pixels off by more, for the edges of the oval and the line, which the
// two rasterisers may place one pixel apart.
TEST_F(D3D11MaskScreen, PatternedMaskMatchesTheSoftwarePath) {
    ASSERT_TRUE(suite_.windowStarted);
    for (int reverse = 0; reverse < 2; ++reverse) {
        SCOPED_TRACE(reverse ? "reversed" : "mask");
        std::vector<uint32_t> result[2];
        for (int device = 0; device < 2; ++device) {
            ASSERT_TRUE(Start(device == 1));
            ClearDrawTarget();
            DrawFilledBox(0, 0, kWidth, kHeight, 0x204060);
            ASSERT_EQ(SetupMaskScreen(), 0);
            PaintMask([](int x, int y) { return uint8_t((x / 10 + y / 10) % 2 ? 255 : 0); });
            g_MaskScreen.reverse = reverse;
            EnableMaskScreen(1);
            DrawFilledBox(10, 10, 150, 90, 0xE02010);
            SetDrawBlend(1, 128);
            DrawFilledBox(30, 30, 130, 110, 0x10F040);
            SetDrawBlend(0, 255);
            DrawLineFront(0, 115, 159, 60, 0xFFFFFF, 1);
            DrawOvalFront(80, 60, 25, 15, 0x4080FF, 1);
            EnableMaskScreen(0);
            g_MaskScreen.reverse = 0;
            DrawFilledBox(150, 0, 160, 10, 0xFFFF00);   // after masking: everywhere
            result[device] = ReadTarget(kWidth, kHeight);
            Stop();
        }
        ASSERT_EQ(result[0].size(), size_t(kWidth * kHeight));
        ASSERT_EQ(result[1].size(), result[0].size());
        int beyond = 0;
        for (size_t i = 0; i < result[0].size(); ++i) {
            int worst = 0;
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(int((result[0][i] >> shift) & 0xFF) - int((result[1][i] >> shift) & 0xFF));
                if (d > worst) worst = d;
            }
            if (worst > 2) ++beyond;
        }
        EXPECT_LE(beyond, kWidth * kHeight / 100);
        // Spots away from every edge agree exactly: masked cells keep the
        // background, open cells show the box.
        for (int cell = 0; cell < 2; ++cell) {
            const int x = 15 + cell * 10, y = 15;   // inside the red box only
            const bool open = ((x / 10 + y / 10) % 2) == reverse;
            const uint32_t want = open ? 0xE02010 : 0x204060;
            EXPECT_EQ(result[1][y * kWidth + x], want) << x;
            EXPECT_EQ(result[0][y * kWidth + x], want) << x;
        }
        EXPECT_EQ(result[1][5 * kWidth + 155], 0xFFFF00u);
    }
}

} // namespace
