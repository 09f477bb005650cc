// Shared by the filter, mask-screen and soft-image tests: graphics started
// on the software path with a 32-bit 320 x 200 screen (a main software
// screen included), the graph type registered, the base-image tables
// built, and everything put back afterwards; software graphs with pixel
// access as 0xAARRGGBB values.
#pragma once
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>

namespace graph_fixture {

// SetUp copies the global state it is about to change, and TearDown frees what was made before
// writing those copies back. Tests make graphs with NewGraph and reach their pixels directly
// through the record's view, so what they check does not depend on the drawing functions.
class SoftwareGraphics : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_state();
        savedOptions_ = DuZiz::g_GraphCreateOptions;
        // True only when this call started the tables. TearDown ends the module only in that case,
        // so a module that refused to start here is left alone.
        tablesStarted_ = DuZiz::InitializeBaseImageModule() == 0;
        auto& s = g_state();
        s.initialised = 1;
        s.gpuInterfaceInUse = 0;
        s.programmableShaders = 0;
        s.screen.softwareDrawingOverride = 0;
        s.screen.colorBitDepth = 32;
        s.screen.width = 320;
        s.screen.height = 200;
        savedStarted_ = DuZiz::g_LibrarySystem.started;
        DuZiz::g_LibrarySystem.started = 0;   // screen settings only store before start-up
        DuZiz::ChangeScreenMode(320, 200, 32, 60);
        DuZiz::g_LibrarySystem.started = 1;   // drawing needs a started library
        DuZiz::MemImg_BuildTables();
        DuZiz::MemImg_SetDefaultColorType(1);
        DuZiz::ResetGraphCreateOptionsAtStart();
        ASSERT_EQ(DuZiz::InitializeGraphHandles(), 0);
        std::memset(s.softwareScreens.words, 0, sizeof s.softwareScreens.words);
        ASSERT_EQ(DuZiz::MemImg_CreatePlain(screen(), 320, 200, 1), 0);
        s.softwareScreens.currentTarget = screen();
        DuZiz::ResetDrawState();
        DuZiz::SetDrawTarget(DuZiz::kGraphBackScreen);
        DuZiz::SetClipRect(0, 0, 320, 200);
        DuZiz::IntRect whole = {0, 0, 320, 200};
        DuZiz::MemImg_SetDrawArea(&whole);
        DuZiz::MemImg_SetBlendMode(0, 255);
        DuZiz::MemImg_SetDrawBright(0xFFFFFF);
        DuZiz::SetDrawBlend(0, 0);
    }
    void TearDown() override {
        // The screen and the graphs go before g_state() is overwritten, since the copy in saved_
        // was taken before they existed. GoogleTest runs TearDown even after a failed ASSERT in
        // SetUp.
        DuZiz::MemImg_Release(screen());
        DuZiz::TerminateGraphHandles();
        DuZiz::SetDrawTarget(DuZiz::kGraphBackScreen);
        if (tablesStarted_) DuZiz::TerminateBaseImageModule();
        g_state() = saved_;
        DuZiz::g_LibrarySystem.started = savedStarted_;
        DuZiz::g_GraphCreateOptions = savedOptions_;
    }
    int savedStarted_ = 0;
    static DuZiz::GraphicsSystemState& g_state() { return DuZiz::g_GraphicsSystemState; }
    static DuZiz::MEMIMG* screen() { return DuZiz::GetMainSoftwareScreen(); }

    // A software graph, with an alpha channel unless asked otherwise.
    int NewGraph(int width, int height, int alpha = 1, int drawTarget = 0) {
        DuZiz::GraphCreateSettings s;
        DuZiz::SnapshotGraphCreateSettings(&s);
        s.drawTarget = drawTarget;
        int h = DuZiz::AddGraphHandle(-1, 0);
        if (h < 0) return -1;
        // If the record cannot be set up, its handle is given back, so a failure leaves no
        // half-made graph behind and returns -1 like a failed add.
        if (DuZiz::SetupGraphRecord(&s, h, width, height, 0, alpha, 0, 0, 0, -1, 0) < 0) {
            DuZiz::DeleteHandle(h, 0, 0);
            return -1;
        }
        return h;
    }
    // The pitch counts bytes, not pixels: with 4 bytes per pixel, (2, 1) lies pitch + 8 bytes
    // after the view's first pixel. Coordinates are not checked, so callers must stay inside the
    // image.
    static uint8_t* PixelAddress(const DuZiz::MEMIMG& m, int x, int y) {
        return m.pixels + y * m.store->pitch + x * m.store->format->bytesPerPixel;
    }
    // Writes four raw bytes, so the graph needs a 32-bit format. On a dead handle ASSERT leaves
    // only this helper; the test body goes on.
    static void Put(int graph, int x, int y, uint32_t argb) {
        DuZiz::GraphRecord* r = DuZiz::GetGraphRecord(graph, 0);
        ASSERT_NE(r, nullptr);
        std::memcpy(PixelAddress(r->view, x, y), &argb, 4);
    }
    // ASSERT works only in void functions, so a dead handle yields the marker 0xDEADBEEF and the
    // caller's comparison fails.
    static uint32_t Get(int graph, int x, int y) {
        DuZiz::GraphRecord* r = DuZiz::GetGraphRecord(graph, 0);
        if (r == nullptr) return 0xDEADBEEF;
        uint32_t v;
        std::memcpy(&v, PixelAddress(r->view, x, y), 4);
        return v;
    }
    static void Fill(int graph, uint32_t argb) {
        DuZiz::GraphRecord* r = DuZiz::GetGraphRecord(graph, 0);
        ASSERT_NE(r, nullptr);
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x) std::memcpy(PixelAddress(r->view, x, y), &argb, 4);
    }
    // The top byte is masked off, so expected values are written as 0xRRGGBB whatever that byte
    // holds.
    static uint32_t ScreenPixel(int x, int y) {
        uint32_t v;
        std::memcpy(&v, PixelAddress(*screen(), x, y), 4);
        return v & 0xFFFFFF;
    }

private:
    DuZiz::GraphicsSystemState saved_;
    DuZiz::GraphCreateOptions savedOptions_;
    bool tablesStarted_ = false;
};

} // namespace graph_fixture
