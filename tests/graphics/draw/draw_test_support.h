// Shared by the draw tests: graphics started on the software path with a
// 32-bit screen, software graphs made and painted in the test, and pixel
// access to the main software screen. Every global the fixture touches is
// put back afterwards.
#pragma once
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/sine_table.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <functional>

namespace draw_test {

using namespace DuZiz;

class DrawTest : public ::testing::Test {
protected:
    void StartGraphics(int width, int height, int bits) {
        g_GraphicsSystemState.initialised = 1;
        g_GraphicsSystemState.gpuInterfaceInUse = 0;
        g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
        g_GraphicsSystemState.screen.colorBitDepth = bits;
        g_GraphicsSystemState.screen.width = width;
        g_GraphicsSystemState.screen.height = height;
        ASSERT_EQ(CreateSoftwareScreens(), 0);
        ASSERT_EQ(ResetDrawState(), 0);
    }
    void SetUp() override {
        savedSystem_ = g_GraphicsSystemState;
        savedDraw_ = g_DrawState;
        savedSoft_ = MemImgDrawState;
        savedOptions_ = g_GraphCreateOptions;
        savedStarted_ = g_LibrarySystem.started;
        g_GraphicsSystemState = {};
        g_LibrarySystem.started = 1;
        BuildSineTable();
        MemImg_BuildTables();
        ResetGraphCreateOptionsAtStart();
        ASSERT_EQ(InitializeGraphHandles(), 0);
        StartGraphics(64, 48, 32);
    }
    void TearDown() override {
        ReleaseSoftwareScreens();
        TerminateGraphHandles();
        ResetGraphDeviceDispatch();
        g_GraphicsSystemState = savedSystem_;
        g_DrawState = savedDraw_;
        MemImgDrawState = savedSoft_;
        g_GraphCreateOptions = savedOptions_;
        g_LibrarySystem.started = savedStarted_;
    }

    // A software graph; `alpha` gives it an alpha channel, `blend` makes it
    // an 8-bit blend image.
    int NewGraph(int width, int height, int alpha = 0, int blend = 0) {
        GraphCreateSettings s;
        SnapshotGraphCreateSettings(&s);
        s.alpha = alpha;
        s.blendGraph = blend;
        int h = AddGraphHandle(-1, 0);
        if (h < 0) return -1;
        if (SetupGraphRecord(&s, h, width, height, 0, alpha, 0, 0, 0, -1, 0) < 0) {
            DeleteHandle(h, 0, 0);
            return -1;
        }
        return h;
    }
    // A graph whose pixel (x, y) is paint(x, y), 0x00RRGGBB.
    int PaintedGraph(int width, int height, const std::function<uint32_t(int, int)>& paint) {
        int g = NewGraph(width, height);
        if (g < 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) SetGraphPixel(g, x, y, paint(x, y));
        return g;
    }
    static void SetGraphPixel(int graph, int x, int y, uint32_t v) {
        MEMIMG& view = GetGraphRecord(graph, 0)->view;
        MemImg_MarkChanged(&view);   // as every writer of a store's pixels does
        std::memcpy(view.pixels + y * view.store->pitch + x * 4, &v, 4);
    }
    static uint32_t GraphPixel(int graph, int x, int y) {
        MEMIMG& view = GetGraphRecord(graph, 0)->view;
        uint32_t v;
        std::memcpy(&v, view.pixels + y * view.store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // Main screen pixel, 0x00RRGGBB (32-bit) or the raw 565 word (16-bit).
    static uint32_t ScreenPixel(int x, int y) {
        const MEMIMG* s = GetMainSoftwareScreen();
        const int bytes = s->store->format->bytesPerPixel;
        uint32_t v = 0;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * bytes, size_t(bytes));
        return bytes == 2 ? v : v & 0xFFFFFF;
    }
    static void FillScreen(uint32_t v) { MemImg_FillRect(GetMainSoftwareScreen(), nullptr, v); }

    // Compares the whole screen with expect(x, y); reports the first few
    // differing pixels.
    static void ExpectScreen(const std::function<uint32_t(int, int)>& expect) {
        const MEMIMG* s = GetMainSoftwareScreen();
        int bad = 0;
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                uint32_t want = expect(x, y), got = ScreenPixel(x, y);
                if (want != got && ++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
            }
        EXPECT_EQ(bad, 0) << "pixels differing";
    }

private:
    GraphicsSystemState savedSystem_;
    DrawState savedDraw_;
    MemImgDrawSettings savedSoft_;
    GraphCreateOptions savedOptions_;
    int savedStarted_ = 0;
};

} // namespace draw_test
