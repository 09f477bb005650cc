// Textured quads on the Direct3D 11 device under Wine, read back from the
// screen: a graph of several texture tiles drawn through a blend graph of
// as many tiles blends each tile against its own part of the blend graph,
// in every form of the draw and in a second draw after the first. The
// tiles come from a maximum texture size lowered while the graphs are
// made; the images are written by the project's image writer.
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include "writers/image_writer.h"
#include <gtest/gtest.h>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr int kImageWidth = 24, kImageHeight = 16, kTileSide = 16;   // tiles 16 and 8 pixels wide
constexpr uint32_t kBackground = 0x406080, kLeftBlend = 0xFF0000, kRightBlend = 0x0000FF;

class D3D11Quad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Direct3D 11 quad test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    void TearDown() override {
        if (started_) test_support::StopDeviceGraphics();
    }
    bool Start() { return started_ = test_support::StartDeviceGraphics(2); }
    static test_support::DeviceSuiteWindow suite_;
    bool started_ = false;
};
test_support::DeviceSuiteWindow D3D11Quad::suite_;

// An opaque PNG of the image size painted by `paint(x)` (0xRRGGBB).
kivo_tools::Bytes OpaquePng(uint32_t (*paint)(int x)) {
    kivo_tools::PngRawOptions o;
    o.width = kImageWidth, o.height = kImageHeight, o.depth = 8, o.colorType = 2;
    std::vector<kivo_tools::Bytes> rows;
    for (int y = 0; y < kImageHeight; ++y) {
        kivo_tools::Bytes row;
        for (int x = 0; x < kImageWidth; ++x) {
            const uint32_t c = paint(x);
            row.insert(row.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
        rows.push_back(row);
    }
    return kivo_tools::WritePngRaw(o, rows);
}

// A graph of the image cut into tiles of at most kTileSide pixels.
int TiledGraph(const kivo_tools::Bytes& png) {
    const int saved = g_GraphicsSystemState.maxTextureSize;
    g_GraphicsSystemState.maxTextureSize = kTileSide;
    const int graph = MakeGraphFromMemoryImage(png.data(), int(png.size()));
    g_GraphicsSystemState.maxTextureSize = saved;
    return graph;
}

// The forms of the draw; each covers [x, x + 24) x [0, 16), the image's
// column c at x + c, or at x + 23 - c when mirrored.
struct Form {
    const char* name;
    int x;
    bool mirrored;
    int (*draw)(int x, int graph);
};
const Form kForms[] = {
    {"at a position", 0, false, [](int x, int g) { return DrawGraphAt(x, 0, g, 1); }},
    {"at a position again", 30, false, [](int x, int g) { return DrawGraphAt(x, 0, g, 1); }},
    {"stretched", 60, false,
     [](int x, int g) { return DrawGraphStretched(x, 0, x + kImageWidth, kImageHeight, g, 1); }},
    {"turned by 0 about its centre", 90, false,
     [](int x, int g) {
         return DrawGraphRotated(float(x + kImageWidth / 2), float(kImageHeight / 2), g, 1, 0, 0, 1.0, 0.0);
     }},
    {"stretched and mirrored", 120, true,
     [](int x, int g) { return DrawGraphStretched(x + kImageWidth, 0, x, kImageHeight, g, 1); }},
};

TEST_F(D3D11Quad, EveryTileBlendsAgainstItsOwnTileOfTheBlendGraph) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start());
    DrawFilledBox(0, 0, kWidth, kHeight, kBackground);
    const int graph = TiledGraph(OpaquePng([](int x) { return uint32_t(x * 10) << 16 | 0x8040u; }));
    const int blend = TiledGraph(OpaquePng([](int x) { return x < kTileSide ? kLeftBlend : kRightBlend; }));
    ASSERT_GE(graph, 0);
    ASSERT_GE(blend, 0);
    ASSERT_EQ(GetGraphRecord(graph, 0)->drawInfoCount, 2);
    ASSERT_EQ(GetGraphRecord(blend, 0)->drawInfoCount, 2);
    // Cross-faded all the way: every pixel shows the blend graph.
    ASSERT_EQ(SetBlendImageGraphTyped(blend, 0, 255), 0);
    for (const Form& f : kForms) ASSERT_EQ(f.draw(f.x, graph), 0) << f.name;
    SetBlendImageGraphTyped(-1, 0);
    const std::vector<uint32_t> screen = dds_draw_cases::ReadTarget(kWidth, kHeight);
    ASSERT_EQ(screen.size(), size_t(kWidth * kHeight));
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        int wrong = 0;
        for (int y = 0; y < kImageHeight; ++y)
            for (int c = 0; c < kImageWidth; ++c) {
                const int x = f.x + (f.mirrored ? kImageWidth - 1 - c : c);
                wrong += screen[size_t(y * kWidth + x)] != (c < kTileSide ? kLeftBlend : kRightBlend);
            }
        EXPECT_EQ(wrong, 0);
    }
    DeleteGraph(graph);
    DeleteGraph(blend);
}

} // namespace
