// The mask screen on the software path: mask handles loaded from image
// files (blue channel), AND / OR / copy into the mask screen clipped to the
// draw area, fills, growth with the draw target, and primitives bracketed by
// BeginMaskedDraw / EndMaskedDraw reaching the target only where the mask
// byte is 0.
#include "core/sine_table.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/filter/graph_fixture.h"
#include "graphics/soft/memimg_draw.h"
#include "writers/image_writer.h"
#include "test_support.h"
#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

class MaskScreen : public graph_fixture::SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        saved_ = g_MaskScreen;
        std::memset(&g_MaskScreen, 0, sizeof g_MaskScreen);
        ASSERT_EQ(InitializeMask(), 0);
    }
    void TearDown() override {
        TerminateMask();
        g_MaskScreen = saved_;
        SoftwareGraphics::TearDown();
    }
    // A 24-bit BMP of 0x00RRGGBB values written to the scratch folder, loaded as a mask.
    int LoadMask(int width, int height, const std::vector<uint32_t>& rgb, const std::wstring& name = L"m.bmp") {
        kivo_tools::BmpOptions options;
        options.width = width;
        options.height = height;
        kivo_tools::Bytes bytes = kivo_tools::WriteBmp(options, rgb);
        if (!test_support::WriteWholeFile(disk_ / name, std::string(bytes.begin(), bytes.end()))) return -1;
        return LoadMaskImage((disk_ / name).c_str());
    }
    uint8_t MaskByte(int x, int y) { return g_MaskScreen.buffer[y * g_MaskScreen.pitch + x]; }
    // With the mask screen set up and open everywhere: `draw` puts the same
    // pixels on the top-left 50 x 50 of the screen with the mask on as off,
    // and some of them.
    void ExpectOpenMaskKeepsTheDraw(const std::function<int()>& draw) {
        ASSERT_EQ(EnableMaskScreen(0), 0);
        MemImg_FillRect(screen(), nullptr, 0);
        ASSERT_EQ(draw(), 0);
        std::vector<uint32_t> unmasked;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) unmasked.push_back(ScreenPixel(x, y));
        ASSERT_EQ(EnableMaskScreen(1), 0);
        MemImg_FillRect(screen(), nullptr, 0);
        ASSERT_EQ(draw(), 0);
        int drawn = 0, lost = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const uint32_t want = unmasked[size_t(y * 50 + x)];
                drawn += want != 0;
                if (ScreenPixel(x, y) != want && ++lost <= 3) ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << ScreenPixel(x, y) << " want " << want;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(lost, 0);
    }
    // One software primitive as the drawing functions make it.
    void DrawBox(int left, int top, int right, int bottom, uint32_t colour) {
        BeginMaskedDraw(left, top, right, bottom);
        IntRect r = {left, top, right, bottom};
        MemImg_FillBox(static_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.currentTarget), &r, colour);
        EndMaskedDraw(left, top, right, bottom);
    }
    test_support::ScratchFolder disk_{L"kivo-mask"};

private:
    MaskScreenState saved_;
};

TEST_F(MaskScreen, StartsOnceAndEndsOnce) {
    EXPECT_EQ(InitializeMask(), -1);
    EXPECT_EQ(TerminateMask(), 0);
    EXPECT_EQ(TerminateMask(), -1);
    EXPECT_EQ(DeleteAllMasks(), -1);
    EXPECT_EQ(LoadMaskImage(L"x.bmp"), -1);
    EXPECT_EQ(InitializeMask(), 0);
}

TEST_F(MaskScreen, LoadedMasksTakeTheBlueChannel) {
    // A pure-red image gives a mask drawable everywhere.
    int red = LoadMask(3, 2, std::vector<uint32_t>(6, 0xFF0000));
    ASSERT_GE(red, 0);
    int w = 0, h = 0;
    ASSERT_EQ(QueryMaskSize(&w, &h, red), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    MaskRecord* r = GetMaskRecord(red);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r->data[y * r->pitch + x], 0) << x << "," << y;
    EXPECT_EQ(r->pitch, 4);
    int mixed = LoadMask(2, 1, {0x000080, 0x12FF34});
    ASSERT_GE(mixed, 0);
    r = GetMaskRecord(mixed);
    EXPECT_EQ(r->data[0], 0x80);
    EXPECT_EQ(r->data[1], 0x34);
    // A 256-colour image: the blue channel of its palette colours.
    kivo_tools::BmpOptions options;
    options.width = 2;
    options.bitCount = 8;
    options.palette = std::vector<uint32_t>(256, 0);
    options.palette[1] = 0x0000C8;
    options.palette[2] = 0xFF0011;
    kivo_tools::Bytes bytes = kivo_tools::WriteBmp(options, {1, 2});
    ASSERT_TRUE(test_support::WriteWholeFile(disk_ / L"p.bmp", std::string(bytes.begin(), bytes.end())));
    int paletted = LoadMaskImage((disk_ / L"p.bmp").c_str());
    ASSERT_GE(paletted, 0);
    r = GetMaskRecord(paletted);
    EXPECT_EQ(r->data[0], 0xC8);
    EXPECT_EQ(r->data[1], 0x11);
    // Failures leave no handle behind; bad handles are refused.
    std::string junk = "not an image";
    ASSERT_TRUE(test_support::WriteWholeFile(disk_ / L"junk.bmp", junk));
    EXPECT_EQ(LoadMaskImage((disk_ / L"junk.bmp").c_str()), -1);
    EXPECT_EQ(LoadMaskImage((disk_ / L"missing.bmp").c_str()), -1);
    EXPECT_EQ(QueryMaskSize(&w, &h, red + 1), -1);
    EXPECT_EQ(QueryMaskSize(&w, &h, -1), -1);
}

TEST_F(MaskScreen, TransferModesAndClipping) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    EXPECT_EQ(g_MaskScreen.width, 320);
    EXPECT_EQ(g_MaskScreen.height, 200);
    // Mask bytes 0x0F and 0xF0 on a screen of 0x3C.
    int m = LoadMask(6, 1, {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0});
    ASSERT_GE(m, 0);
    struct Row { const char* name; int mode; uint8_t want0, want1; };
    const Row rows[] = {
        {"and", 0, 0x0C, 0x30}, {"or", 1, 0x3F, 0xFC}, {"copy", 2, 0x0F, 0xF0}, {"mode 3 changes nothing", 3, 0x3C, 0x3C},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(g_MaskScreen.buffer, 0x3C, size_t(g_MaskScreen.pitch) * 200);
        ASSERT_EQ(DrawMaskToMaskScreen(10, 5, m, row.mode), 0);
        for (int x = 10; x < 16; x += 2) {
            EXPECT_EQ(MaskByte(x, 5), row.want0) << x;
            EXPECT_EQ(MaskByte(x + 1, 5), row.want1) << x;
        }
        EXPECT_EQ(MaskByte(9, 5), 0x3C);
        EXPECT_EQ(MaskByte(16, 5), 0x3C);
        EXPECT_EQ(MaskByte(10, 4), 0x3C);
    }
    // Partly outside the draw area: only the part inside changes.
    std::memset(g_MaskScreen.buffer, 0, size_t(g_MaskScreen.pitch) * 200);
    SetClipRect(0, 0, 100, 100);
    ASSERT_EQ(DrawMaskToMaskScreen(97, 50, m, 1), 0);
    EXPECT_EQ(MaskByte(97, 50), 0x0F);
    EXPECT_EQ(MaskByte(98, 50), 0xF0);
    EXPECT_EQ(MaskByte(99, 50), 0x0F);
    EXPECT_EQ(MaskByte(100, 50), 0);
    ASSERT_EQ(DrawMaskToMaskScreen(-4, 0, m, 2), 0);
    EXPECT_EQ(MaskByte(0, 0), 0x0F);   // column 4 of the mask
    EXPECT_EQ(MaskByte(1, 0), 0xF0);
    EXPECT_EQ(MaskByte(2, 0), 0);
    EXPECT_EQ(DrawMaskToMaskScreen(0, 0, m + 1, 2), -1);
}

TEST_F(MaskScreen, MaskedDrawingReachesOnlyUnmaskedPixels) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(g_GraphicsSystemState.softwareScreens.currentTarget, &g_MaskScreen.workImage);
    MemImg_FillRect(screen(), nullptr, 0x000000);
    // Everything masked: nothing arrives.
    ASSERT_EQ(FillWholeMaskScreen(1), 0);
    DrawBox(0, 0, 8, 8, 0xFF0000);
    EXPECT_EQ(ScreenPixel(3, 3), 0u);
    // Nothing masked: everything arrives.
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    DrawBox(0, 0, 8, 8, 0x00FF00);
    EXPECT_EQ(ScreenPixel(3, 3), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(8, 3), 0u);
    // A checkerboard column pattern: odd columns masked.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = (x & 1) ? 0xFF : 0;
    DrawBox(0, 0, 6, 2, 0x0000FF);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(ScreenPixel(x, 1), (x & 1) ? 0x00FF00u : 0x0000FFu) << x;
    // Nesting: the inner bracket copies nothing back; the outer one does once.
    BeginMaskedDraw(10, 0, 14, 1);
    DrawBox(10, 0, 14, 1, 0x123456);
    EXPECT_EQ(ScreenPixel(10, 0), 0u);
    EndMaskedDraw(10, 0, 14, 1);
    EXPECT_EQ(ScreenPixel(10, 0), 0x123456u);
    EXPECT_EQ(ScreenPixel(11, 0), 0u);
    // Switched off, drawing goes straight to the screen.
    ASSERT_EQ(EnableMaskScreen(0), 0);
    EXPECT_EQ(IsMaskScreenEnabled(), 0);
    EXPECT_EQ(g_GraphicsSystemState.softwareScreens.currentTarget, screen());
    ASSERT_EQ(TeardownMaskScreen(), 0);
    EXPECT_EQ(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(EnableMaskScreen(1), -1);
    EXPECT_EQ(FillWholeMaskScreen(1), -1);
}

TEST_F(MaskScreen, GrowsWithTheDrawTargetAndKeepsItsContents) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    g_MaskScreen.buffer[5 * g_MaskScreen.pitch + 7] = 0xAB;
    ASSERT_EQ(SetupMaskScreenBuffers(1, 400, 150), 0);
    EXPECT_EQ(g_MaskScreen.width, 400);
    EXPECT_EQ(g_MaskScreen.height, 200);
    EXPECT_EQ(g_MaskScreen.pitch, 400);
    EXPECT_EQ(MaskByte(7, 5), 0xAB);
    EXPECT_EQ(g_MaskScreen.workImage.width, 400);
    ASSERT_EQ(SetupMaskScreenBuffers(1, 100, 100), 0);   // never shrinks
    EXPECT_EQ(g_MaskScreen.width, 400);
    EXPECT_EQ(g_MaskScreen.height, 200);
    EXPECT_EQ(SetupMaskScreenBuffers(0, 1000, 1000), 0);
    EXPECT_EQ(g_MaskScreen.width, 400);
}

// A work image that cannot be made at the grown size (its pixels would pass
// 2 GB, though the mask bytes fit) leaves the mask screen as it was.
TEST_F(MaskScreen, AFailedGrowthKeepsTheMaskScreen) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    const int width = g_MaskScreen.width, height = g_MaskScreen.height;
    g_MaskScreen.buffer[5 * g_MaskScreen.pitch + 7] = 0xAB;
    EXPECT_EQ(SetupMaskScreenBuffers(1, 23172, 23172), -1);
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.width, width);
    EXPECT_EQ(g_MaskScreen.height, height);
    EXPECT_EQ(MaskByte(7, 5), 0xAB);
    EXPECT_EQ(g_MaskScreen.workImage.width, width);
    EXPECT_EQ(EnableMaskScreen(1), 0);
}

TEST_F(MaskScreen, ADrawTargetChangeGrowsTheMaskScreenAndKeepsItOn) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    g_MaskScreen.buffer[5 * g_MaskScreen.pitch + 7] = 0xAB;
    const int wide = NewGraph(400, 50, 0, 1);
    ASSERT_GE(wide, 0);
    ASSERT_EQ(SetDrawTarget(wide), 0);
    EXPECT_EQ(g_MaskScreen.width, 400);
    EXPECT_EQ(g_MaskScreen.height, 200);
    EXPECT_EQ(MaskByte(7, 5), 0xAB);
    EXPECT_EQ(g_MaskScreen.useRequest, 1);
    EXPECT_EQ(g_MaskScreen.active, 1);
    EXPECT_EQ(g_GraphicsSystemState.softwareScreens.currentTarget, &g_MaskScreen.workImage);
    // Drawing into the wide target right of the old mask width is masked too.
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    DrawBox(330, 10, 390, 40, 0xFF0000);
    EXPECT_EQ(Get(wide, 360, 20) & 0xFFFFFF, 0xFF0000u);
    ASSERT_EQ(FillWholeMaskScreen(1), 0);
    DrawBox(330, 10, 390, 40, 0x0000FF);
    EXPECT_EQ(Get(wide, 360, 20) & 0xFFFFFF, 0xFF0000u);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    EXPECT_EQ(g_MaskScreen.width, 400);   // never shrinks
    EXPECT_EQ(g_MaskScreen.active, 1);
}

// A masked draw that the model module left open (deferred end) is finished
// over the draw area before the clip area changes and before a clear: what
// was drawn reaches the screen where the mask lets it through.
TEST_F(MaskScreen, APendingMaskedDrawEndsBeforeTheClipAreaOrAClear) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    struct Case {
        const char* name;
        void (*step)();
    } cases[] = {
        {"clip area", [] { SetClipRect(0, 0, 100, 100); }},
        {"clear", [] { ClearDrawTarget(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClipRect(0, 0, 320, 200);
        MemImg_FillRect(screen(), nullptr, 0x000000);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = x < 4 ? 0xFF : 0;
        BeginMaskedDraw(0, 0, 320, 200);
        g_MaskScreen.deferredEnd = 1;
        IntRect r = {0, 0, 8, 8};
        MemImg_FillBox(static_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.currentTarget), &r, 0x00FF00);
        EXPECT_EQ(ScreenPixel(5, 5), 0u);   // still in the work image
        c.step();
        EXPECT_EQ(g_MaskScreen.deferredEnd, 0);
        EXPECT_EQ(g_MaskScreen.nesting, 0);
        if (c.step == cases[0].step) {
            EXPECT_EQ(ScreenPixel(5, 5), 0x00FF00u);
            EXPECT_EQ(ScreenPixel(2, 5), 0u);
        }
    }
}

// A capture of the screen while masking is on reads the screen, not the
// mask's work image that drawing goes to meanwhile.
TEST_F(MaskScreen, ACaptureWhileMaskingReadsTheScreen) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(g_GraphicsSystemState.softwareScreens.currentTarget, &g_MaskScreen.workImage);
    MemImg_FillRect(screen(), nullptr, 0x3366CC);
    MemImg_FillRect(&g_MaskScreen.workImage, nullptr, 0xFF0000);
    const int graph = NewGraph(16, 8, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(CopyDrawScreenToGraph(16, 8, graph), 0);
    EXPECT_EQ(Get(graph, 3, 3) & 0xFFFFFF, 0x3366CCu);
    EXPECT_EQ(Get(graph, 15, 7) & 0xFFFFFF, 0x3366CCu);
}

TEST_F(MaskScreen, FillStaysInsideTheBufferForATallerTarget) {
    int tall = NewGraph(8, 400, 0, 1);
    ASSERT_GE(tall, 0);
    ASSERT_EQ(SetDrawTarget(tall), 0);   // chosen before the mask screen, which takes the screen's size
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(g_MaskScreen.height, 200);
    ASSERT_EQ(FillWholeMaskScreen(1), 0);
    EXPECT_EQ(MaskByte(319, 199), 0xFF);
}

} // namespace

// With the mask screen on and open everywhere, every shape reaches the
// screen exactly as it does with the mask off: the area copied back covers
// all the pixels the shape draws, whichever way round its corners are given.
TEST_F(MaskScreen, AnOpenMaskLetsEveryShapeThroughWhole) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    constexpr uint32_t kC = 0x00C08040;
    struct Row {
        const char* name;
        int (*draw)();
    };
    const Row rows[] = {
        {"filled box, corners swapped", [] { return DrawBoxFront(40, 30, 10, 10, kC, 1); }},
        {"outlined box, corners swapped", [] { return DrawBoxFront(40, 30, 10, 10, kC, 0); }},
        {"outlined triangle", [] { return DrawTriangleFront(10, 10, 40, 10, 25, 40, kC, 0); }},
        {"filled triangle", [] { return DrawTriangleFront(10, 40, 40, 40, 25, 10, kC, 1); }},
        {"line", [] { return DrawLineFront(40, 30, 10, 10, kC, 1); }},
        {"thick line", [] { return DrawLineFront(40, 10, 10, 30, kC, 4); }},
        {"oval", [] { return DrawOvalFront(25, 25, 12, 8, kC, 0); }},
        // Shapes that reach to the end of the int range cover the draw area.
        {"line to the end of the int range", [] { return DrawLineFront(10, 20, INT_MAX, 20, kC, 1); }},
        {"outlined box from the end of the int range", [] { return DrawBoxFront(INT_MAX, 30, 10, 10, kC, 0); }},
        {"thick line to the end of the int range", [] { return DrawLineFront(10, 20, INT_MAX, 20, kC, 4); }},
        {"oval with a radius to the end of the int range", [] { return DrawOvalFront(25, 25, INT_MAX - 20, 8, kC, 1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectOpenMaskKeepsTheDraw(row.draw);
    }
}

// Graph draws bracket themselves on the software path as shapes do: with
// the mask on they reach the screen only where the mask byte is 0.
TEST_F(MaskScreen, GraphDrawsAreMaskedOnTheSoftwarePath) {
    ASSERT_EQ(SetupMaskScreen(), 0);
    MemImg_FillRect(screen(), nullptr, 0x000000);
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = (x & 1) ? 0xFF : 0;
    const int graph = NewGraph(8, 4, 0);
    ASSERT_GE(graph, 0);
    Fill(graph, 0xFF00FF00);
    // At its place, stretched and turned: odd columns keep the black screen.
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    ASSERT_EQ(DrawGraphStretched(0, 10, 16, 18, graph, 0), 0);
    ASSERT_EQ(DrawGraphRotated(40.0f, 40.0f, graph, 0, 0, 0, 1.0, 0.0), 0);
    const int rows[] = {1, 12, 40};
    for (int y : rows)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(ScreenPixel(x + (y == 40 ? 36 : 0), y), (x & 1) ? 0u : 0x00FF00u) << x << ", " << y;
}

// With the mask screen on and open everywhere, a graph draw reaches the
// screen exactly as it does with the mask off, also when it is zoomed so far
// that its corners lie beyond the int range.
TEST_F(MaskScreen, AnOpenMaskLetsEveryGraphDrawThroughWhole) {
    ASSERT_EQ(BuildSineTable(), 0);   // the turned box's corners, as the library's start builds it
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    const int graph = NewGraph(8, 4, 0);
    ASSERT_GE(graph, 0);
    Fill(graph, 0xFF00FF00);
    struct Row {
        const char* name;
        std::function<int()> draw;
    };
    const Row rows[] = {
        {"turned", [&] { return DrawGraphRotated(25.0f, 25.0f, graph, 0, 0, 0, 2.0, 0.5); }},
        {"turned and zoomed past the int range", [&] { return DrawGraphRotated(25.0f, 25.0f, graph, 0, 0, 0, 1e9, 0.5); }},
        {"turned with a float zoom past the int range",
         [&] { return DrawGraphRotatedFloat(25.0f, 25.0f, 1e9f, 0.0f, graph, 0, 0, 0); }},
        {"stretched past the int range", [&] { return DrawGraphStretchedFloat(10.0f, 10.0f, 3e9f, 3e9f, graph, 0); }},
        {"quad past the int range", [&] { return DrawGraphQuad(10.0f, 10.0f, 3e9f, 10.0f, 3e9f, 3e9f, 10.0f, 3e9f, graph); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectOpenMaskKeepsTheDraw(row.draw);
    }
}

TEST_F(MaskScreen, AMaskedDrawIsPutBackWithTheKeptPixels) {
    MemImg_FillRect(screen(), nullptr, 0x101010);
    DrawAreaPixels kept;
    ASSERT_EQ(KeepDrawAreaPixels(&kept), 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    const int graph = NewGraph(8, 4, 0);
    ASSERT_GE(graph, 0);
    Fill(graph, 0xFF00FF00);
    ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
    ASSERT_EQ(TeardownMaskScreen(), 0);
    ASSERT_EQ(ScreenPixel(100, 50), 0x00FF00u);   // through the mask into the screen
    ASSERT_EQ(PutBackDrawAreaPixels(kept), 0);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) wrong += ScreenPixel(x, y) != 0x101010u;
    EXPECT_EQ(wrong, 0);
}
