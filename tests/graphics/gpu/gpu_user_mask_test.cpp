// A user mask graph on the Direct3D 11 and Direct3D 9 devices under Wine:
// with a gradient in one channel (the other channels run the other way, so
// a wrong channel shows), a masked draw blends the drawn colour onto the
// target by that channel: colour x (1 - value) + target x value, reversed
// colour x value + target x (1 - value). A graph deleted while it is the
// mask is forgotten and the mask image (left half set, right half clear)
// serves again.
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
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
constexpr int kMaskW = 128, kMaskH = 8;
constexpr uint32_t kTarget = 0x204060, kDrawn = 0xE0C010;

class GpuUserMask : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("User mask graph test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    static test_support::DeviceSuiteWindow suite_;
};
test_support::DeviceSuiteWindow GpuUserMask::suite_;

// The mask value of column x: 0 at the left, 254 at the right.
int MaskValue(int x) { return x * 2; }

// A graph whose `channel` (0 alpha, 1 red, 2 green, 3 blue) holds the
// gradient and whose other channels hold 255 minus it.
int MakeMaskGraph(int channel) {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (AllocBaseImageARGB8(kMaskW, kMaskH, &image) < 0) return -1;
    static const int shifts[4] = {24, 16, 8, 0};
    for (int y = 0; y < kMaskH; ++y)
        for (int x = 0; x < kMaskW; ++x) {
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                v |= uint32_t(c == channel ? MaskValue(x) : 255 - MaskValue(x)) << shifts[c];
            std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &v, 4);
        }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImageCore(&image);
    return graph;
}

// The back screen's first row up to kMaskW as 0xRRGGBB values.
std::vector<uint32_t> ReadRow() {
    std::vector<uint32_t> pixels;
    const IntRect rect = {0, 0, kMaskW, 1};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return pixels;
    if (image.format.bytesPerPixel == 4)
        for (int x = 0; x < kMaskW; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + x * 4, 4);
            const ColorFormat& f = image.format;
            pixels.push_back((v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 | (v >> f.blueShift & 255));
        }
    UnlockDrawTarget();
    return pixels;
}

// The drawn box masked (by the user mask graph while one serves, else by
// the mask image); the target's row as it was before the masked draw in
// `before`.
void DrawMaskedBox(std::vector<uint32_t>* before) {
    EnableMaskScreen(0);
    ClearDrawTarget();
    DrawFilledBox(0, 0, kWidth, kHeight, kTarget);
    *before = ReadRow();
    EnableMaskScreen(1);
    DrawFilledBox(0, 0, kMaskW, kMaskH, kDrawn);
    EnableMaskScreen(0);
}

// Tolerance: 3 per channel, for the 8-bit blend's rounding on the device.
TEST_F(GpuUserMask, AMaskedDrawBlendsByTheChosenChannel) {
    ASSERT_TRUE(suite_.windowStarted);
    struct Device {
        const char* name;
        int d3d11Allowed, apiType;
    } devices[] = {{"Direct3D 11", 1, 2}, {"Direct3D 9", 0, 1}};
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(d.d3d11Allowed);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        ASSERT_TRUE(started);
        ASSERT_EQ(GraphicsApiType, d.apiType);
        ASSERT_EQ(SetupMaskScreen(), 0);
        ASSERT_EQ(FillWholeMaskScreen(0), 0);
        for (int y = 0; y < g_MaskScreen.height; ++y) std::memset(g_MaskScreen.buffer + y * g_MaskScreen.pitch, 255, kMaskW / 2);
        const IntRect whole = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
        ASSERT_EQ(UploadMaskRectOnDevice(&whole), 0);
        for (int channel = 0; channel < 4; ++channel) {
            const int graph = MakeMaskGraph(channel);
            ASSERT_GE(graph, 0);
            for (int reverse = 0; reverse < 2; ++reverse) {
                SCOPED_TRACE(testing::Message() << "channel " << channel << (reverse ? ", reversed" : ""));
                ASSERT_EQ(SetMaskScreenUserGraph(graph, channel, reverse), 0);
                std::vector<uint32_t> before;
                DrawMaskedBox(&before);
                const std::vector<uint32_t> row = ReadRow();
                ASSERT_EQ(row.size(), size_t(kMaskW));
                ASSERT_EQ(before.size(), size_t(kMaskW));
                for (int x = 8; x < kMaskW; x += 24) {
                    const int m = reverse ? 255 - MaskValue(x) : MaskValue(x);
                    for (int shift : {0, 8, 16}) {
                        const int drawn = int(kDrawn >> shift & 255), target = int(before[x] >> shift & 255);
                        const int want = (drawn * (255 - m) + target * m + 127) / 255;
                        EXPECT_NEAR(int(row[x] >> shift & 255), want, 3) << "x " << x << ", shift " << shift;
                    }
                }
            }
            // Deleted while it is the mask: forgotten, the mask image keeps
            // the target in its left half and lets the draw through in the right.
            DeleteGraph(graph);
            std::vector<uint32_t> before;
            DrawMaskedBox(&before);
            EXPECT_EQ(g_MaskScreen.userGraph, 0);
            const std::vector<uint32_t> row = ReadRow();
            ASSERT_EQ(row.size(), size_t(kMaskW));
            ASSERT_EQ(before.size(), size_t(kMaskW));
            for (int x = 4; x < kMaskW; x += 24) EXPECT_EQ(row[x], x < kMaskW / 2 ? before[x] : kDrawn) << x;
        }
        EXPECT_EQ(SetMaskScreenUserGraph(0, 4, 0), -1);
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
}

} // namespace
