// Rules of the Direct3D 11 back end seen on the device under Wine, with the
// whole graphics start behind them: the graph draw and the other
// primitives prepare the device only when something changed, the graph
// draw keying the preparation by its integer position; a graph on four
// corners lands where its corners are (on both interfaces); a wipe through
// a blend graph, and a graph tinted by the bright colour in each blend mode
// pictures use, draw as the software path does (on both interfaces); the draw
// state's stage words reach the standard draw; a plain draw into a render
// target with alpha copies the graph as it is (on both interfaces); a
// polygon batch scales its colours by the bright colour and the blend
// parameter (on both interfaces); an invalid graph as render
// target 0 clears and unbinds it, and a surface or mip level that the
// graph lacks is refused; a multisampled render target 1 keeps what was
// drawn into it when the slot is taken, and a cleared multisampled graph
// its colour under later drawing (on both interfaces); the second
// fog block follows
// the draw state; an external texture serves a graph without being made or
// released by the back end; movie graphs tell their decoder when their
// textures go (on both interfaces), and a movie frame shows the colours the
// software path shows; a new graph's transparent-colour pass
// gives the key pixels alpha 0 and their neighbours' colour.
#include "core/clocks.h"
#include "core/library.h"
#include "core/sine_table.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/theora_decoder.h"
#include "test_window.h"
#include "writers/movie_writer.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

class GpuBackEndRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Back end rules test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    void SetUp() override { ASSERT_TRUE(suite_.windowStarted); }
    void TearDown() override { Stop(); }
    bool Start(int apiType) {
        started_ = true;
        return test_support::StartDeviceGraphics(apiType);
    }
    // The software renderer in the same window, for comparisons.
    bool StartSoftware() {
        started_ = true;
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(0);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        return started && GraphicsApiType == 0;
    }
    // The screens one path read, in the order it read them.
    using Screens = std::vector<std::vector<uint32_t>>;
    // `draw` (adding the screens it reads) on the software path, Direct3D 9
    // and Direct3D 11 in turn, each started afresh.
    template <class Draw>
    void DrawOnEveryPath(Screens (&paths)[3], Draw draw) {
        for (int api = 0; api < 3; ++api) {
            SCOPED_TRACE(api);
            ASSERT_TRUE(api == 0 ? StartSoftware() : Start(api));
            draw(paths[api]);
            Stop();
            if (HasFatalFailure()) return;
        }
    }
    // Every screen of both interfaces against the software path's, each
    // channel within 8; `label`(i) names screen i.
    template <class Label>
    static void ExpectInterfacesDrawAsSoftware(const Screens (&paths)[3], Label label) {
        for (int api = 1; api < 3; ++api)
            for (size_t i = 0; i < paths[0].size() && i < paths[api].size(); ++i) {
                SCOPED_TRACE(std::string(api == 1 ? "Direct3D 9" : "Direct3D 11") + ", " + label(i));
                EXPECT_EQ(dds_draw_cases::CountDifferences(paths[0][i], paths[api][i]), 0);
            }
    }
    void Stop() {
        if (!started_) return;
        test_support::StopDeviceGraphics();
        started_ = false;
    }
    // A graph made from a 32-bit image whose pixel (x, y) is paint(x, y)
    // (0xAARRGGBB).
    template <class Paint>
    static int PaintedGraph(int width, int height, Paint paint) {
        BaseImage image;
        std::memset(&image, 0, sizeof image);
        if (AllocBaseImageARGB8(width, height, &image) < 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t argb = paint(x, y);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &argb, 4);
            }
        const int graph = MakeGraphFromBaseImage(&image);
        FreeBaseImageCore(&image);
        return graph;
    }
    // A graph of one colour.
    static int SolidGraph(int width, int height, uint32_t argb) {
        return PaintedGraph(width, height, [argb](int, int) { return argb; });
    }
    static std::vector<uint32_t> Screen() { return dds_draw_cases::ReadTarget(kWidth, kHeight); }

    static test_support::DeviceSuiteWindow suite_;
    bool started_ = false;
};
test_support::DeviceSuiteWindow GpuBackEndRules::suite_;

// The first tile's texture as 0xAARRGGBB values, `width` x `height` from
// its top-left corner.
std::vector<uint32_t> TileTexels(int graph, int width, int height) {
    std::vector<uint32_t> texels;
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (!record || !record->image || record->image->tileCount < 1) return texels;
    ID3D11Texture2D* texture = D3D11Tile(record->image->tiles[0]).texture;
    const RECT rect = {0, 0, width, height};
    D3D11ReadBack r = {};
    ID3D11Texture2D* staging = nullptr;
    if (!texture || Graphics_D3D11_ReadBackTexture(texture, 0, 0, &rect, &r, &staging) < 0) return texels;
    const ColorFormat& f = *r.format;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(r.pixels) + size_t(y) * r.pitch + 4 * size_t(x), 4);
            texels.push_back((v >> f.alphaShift & 255) << 24 | (v >> f.redShift & 255) << 16 |
                             (v >> f.greenShift & 255) << 8 | (v >> f.blueShift & 255));
        }
    Graphics_D3D11_ReleaseReadBack(staging);
    return texels;
}

TEST(D3D11BlendTable, RowsCarryGroupBlendAndDefaultAlphaTest) {
    struct Case {
        int row, group;
        D3D11_BLEND_OP op;
        D3D11_BLEND source, destination;
        int defaultAlphaTest;
    };
    const Case cases[] = {
        {0, 0, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, 1},
        {10, 2, D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, 1},
        {16, 0, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, 1},
        {22, 6, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ONE, 1},
        {37, 0, D3D11_BLEND_OP_ADD, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_ALPHA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const BlendTableRow& row = kD3D11BlendTable[c.row];
        EXPECT_EQ(row.group, c.group);
        EXPECT_EQ(row.blend.BlendOp, c.op);
        EXPECT_EQ(row.blend.SrcBlend, c.source);
        EXPECT_EQ(row.blend.DestBlend, c.destination);
        EXPECT_EQ(row.blend.RenderTargetWriteMask, 15);
        EXPECT_EQ(row.defaultAlphaTest, c.defaultAlphaTest);
    }
}

// A run of like graph draws only appends vertices: a draw-state value
// changed without the changed flag is not taken up; with the flag, or with
// a draw of the other position kind, the device is prepared again.
TEST_F(GpuBackEndRules, GraphDrawPreparesOnlyOnChangeAndKeysTheIntegerPosition) {
    ASSERT_TRUE(Start(2));
    const int graph = SolidGraph(8, 8, 0xFF4080C0u);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    EXPECT_EQ(g_D3D11StandardDraw.lastFlags & 0xFFFF, 0x8003) << "textured, integer position, transparency";
    ASSERT_EQ(DrawGraphAt(10, 0, graph, 1), 0);   // settles the set-up the first draw ran
    const int anisotropy = g_D3D11StateCache.maxAnisotropy;
    g_DrawState.maxAnisotropy = anisotropy == 8 ? 4 : 8;
    ASSERT_EQ(DrawGraphAt(20, 0, graph, 1), 0);
    EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, anisotropy) << "nothing changed that the draw knows of";
    ASSERT_EQ(DrawGraphAtFloat(30.0f, 0.0f, graph, 1), 0);
    EXPECT_EQ(g_D3D11StandardDraw.lastFlags & 0xFFFF, 0x8001) << "a float position clears bit 1";
    EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, g_DrawState.maxAnisotropy) << "another key prepares";
    g_DrawState.maxAnisotropy = anisotropy;
    g_DrawStateChanged = 1;
    ASSERT_EQ(DrawGraphAtFloat(40.0f, 0.0f, graph, 1), 0);
    EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, anisotropy) << "the changed flag prepares";
    const std::vector<uint32_t> p = Screen();
    ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
    for (int x : {0, 17, 20, 33, 47}) EXPECT_EQ(p[4 * kWidth + x], 0x4080C0u) << x;
    DeleteGraph(graph);
}

// The other primitives follow the same rule: a second like draw leaves the
// device as it is, a changed draw state prepares it again, and every draw
// still lands on the screen.
TEST_F(GpuBackEndRules, OtherPrimitivesPrepareOnlyOnChange) {
    ASSERT_TRUE(Start(2));
    const int graph = SolidGraph(8, 8, 0xFF4080C0u);
    ASSERT_GE(graph, 0);
    struct Case {
        const char* name;
        int (*draw)(int graph, float x, float y);
    } cases[] = {
        {"stretched",
         [](int g, float x, float y) { return DrawGraphStretched(int(x), int(y), int(x) + 8, int(y) + 8, g, 1); }},
        {"rotated", [](int g, float x, float y) { return DrawGraphRotated(x + 4, y + 4, g, 1, 0, 0, 1.0, 0.0); }},
        {"rotated float",
         [](int g, float x, float y) { return DrawGraphRotatedFloat(x + 4, y + 4, 1.0f, 0.0f, g, 1, 0, 0); }},
        {"quad", [](int g, float x, float y) { return DrawGraphQuad(x, y, x + 8, y, x + 8, y + 8, x, y + 8, g); }},
        {"filled box",
         [](int, float x, float y) { return DrawFilledBox(int(x), int(y), int(x) + 8, int(y) + 8, 0x4080C0); }},
        {"triangle", [](int, float x, float y) {
             return DrawTriangleFront(int(x), int(y), int(x) + 8, int(y), int(x), int(y) + 8, 0x4080C0, 1);
         }},
    };
    const int anisotropy = g_D3D11StateCache.maxAnisotropy;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const float y = float(10 * i);
        ASSERT_EQ(c.draw(graph, 0, y), 0);
        ASSERT_EQ(c.draw(graph, 10, y), 0);   // settles the set-up the first draw ran
        g_DrawState.maxAnisotropy = anisotropy == 8 ? 4 : 8;
        ASSERT_EQ(c.draw(graph, 20, y), 0);
        EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, anisotropy) << "nothing changed that the draw knows of";
        g_DrawStateChanged = 1;
        ASSERT_EQ(c.draw(graph, 30, y), 0);
        EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, g_DrawState.maxAnisotropy) << "the changed flag prepares";
        g_DrawState.maxAnisotropy = anisotropy;
        g_DrawStateChanged = 1;
        ASSERT_EQ(c.draw(graph, 40, y), 0);
        EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, anisotropy);
    }
    const std::vector<uint32_t> p = Screen();
    ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        for (int x : {1, 11, 21, 31, 41})
            EXPECT_EQ(p[(10 * i + 1) * kWidth + x], 0x4080C0u) << cases[i].name << " " << x;
    DeleteGraph(graph);
}

// A graph on four corners keeps its corners on both interfaces: the front
// end hands them over top-left, top-right, bottom-right, bottom-left, as
// the four-corner draw, the scaled and turned draw and the tiled draw give
// them. Each quarter of a 16 x 16 graph of four colours lands where its
// corner went, and at the graph's own size its last column and row have
// their pixels (the corners sit on the device's pixel centres).
TEST_F(GpuBackEndRules, AGraphOnFourCornersKeepsItsCornersOnBothInterfaces) {
    const uint32_t kQuarter[4] = {0xC02020u, 0x20C020u, 0x2020C0u, 0xC0C020u};   // TL, TR, BL, BR
    const uint32_t kEdge = 0xF0F0F0u;   // the graph's last column and row
    struct Device {
        const char* name;
        int apiType;
    } const devices[] = {{"Direct3D 11", 2}, {"Direct3D 9", 1}};
    BuildSineTable();   // the library start fills it
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Start(d.apiType));
        const int graph = PaintedGraph(16, 16, [&](int x, int y) {
            return 0xFF000000u | (x == 15 || y == 15 ? kEdge : kQuarter[(y / 8) * 2 + x / 8]);
        });
        ASSERT_GE(graph, 0);
        ASSERT_EQ(DrawFilledBox(0, 0, kWidth, kHeight, 0), 0);
        // (10, 10)-(42, 42), twice the size.
        ASSERT_EQ(DrawGraphQuad(10, 10, 42, 10, 42, 42, 10, 42, graph), 0);
        // At its own size from (10, 60): every column and row of the graph
        // has its pixel, the last ones too.
        ASSERT_EQ(DrawGraphQuad(10, 60, 26, 60, 26, 76, 10, 76, graph), 0);
        // Half a turn and one and a half times the size about the centre at
        // (80, 26): the quarters change places across the centre.
        ASSERT_EQ(DrawGraphTransformedFloat(80, 26, 8, 8, 1.5f, 1.5f, 3.14159265f, graph), 0);
        // Copies over (110, 10)-(142, 26), centred on the box: one from x
        // 118 to 134, its neighbours cut at the box's edges.
        ASSERT_EQ(DrawGraphTiled(110, 10, 142, 26, 0, 0, graph, 1, 1.0, 0.0), 0);
        const std::vector<uint32_t> p = Screen();
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        struct Probe {
            const char* what;
            int x, y;
            int quarter;   // 4: the last column or row
        } const probes[] = {
            {"quad", 18, 18, 0}, {"quad", 34, 18, 1}, {"quad", 18, 34, 2}, {"quad", 34, 34, 3},
            {"own size", 10, 60, 0}, {"own size", 17, 67, 0}, {"own size", 18, 67, 1}, {"own size", 24, 74, 3},
            {"own size", 25, 66, 4}, {"own size", 12, 75, 4},
            {"turned", 86, 32, 0}, {"turned", 74, 32, 1}, {"turned", 86, 20, 2}, {"turned", 74, 20, 3},
            {"tiled", 113, 13, 1}, {"tiled", 122, 13, 0}, {"tiled", 113, 22, 3}, {"tiled", 138, 22, 2},
        };
        for (const Probe& q : probes)
            EXPECT_EQ(p[size_t(q.y * kWidth + q.x)] & 0xFFFFFFu, q.quarter == 4 ? kEdge : kQuarter[q.quarter])
                << q.what << " " << q.x << ", " << q.y;
        DeleteGraph(graph);
        Stop();
    }
}

// A screen transition's wipe: the graph drawn through a blend graph whose
// value grows from the top-left corner to the bottom-right one. Each
// interface leaves the same pixels as the software path at the start, in
// the middle and near the end of the wipe (each channel within 8: the soft
// border is rounded differently).
TEST_F(GpuBackEndRules, AWipeThroughABlendGraphDrawsAsTheSoftwarePathDoes) {
    const int borders[3] = {0, 100, 200};
    Screens screens[3];   // [software, Direct3D 9, Direct3D 11][border]
    ASSERT_NO_FATAL_FAILURE(DrawOnEveryPath(screens, [&](Screens& out) {
        const int graph = PaintedGraph(kWidth, kHeight, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | 0x40u;
        });
        SetCreateBlendGraph(1);
        const int blend = PaintedGraph(kWidth, kHeight, [](int x, int y) {
            return 0xFF000000u | 0x010101u * uint32_t((x + y) * 255 / (kWidth + kHeight));
        });
        SetCreateBlendGraph(0);
        ASSERT_GE(graph, 0);
        ASSERT_GE(blend, 0);
        for (int b = 0; b < 3; ++b) {
            ASSERT_EQ(DrawFilledBox(0, 0, kWidth, kHeight, PackScreenColor(0, 0, 200)), 0);
            SetDrawBlend(kBlendAlpha, 255);
            DrawGraphWithWipeBlend(graph, 0, blend, borders[b]);
            SetDrawBlend(kBlendNone, 255);
            out.push_back(Screen());
            ASSERT_EQ(out.back().size(), size_t(kWidth * kHeight));
        }
        DeleteGraph(blend);
        DeleteGraph(graph);
    }));
    // The software wipe itself, told by the blue channel (the graph's 0x40
    // against the box's 0xC8): the graph whole at the start; in the middle
    // gone from the top-left corner and still there at the bottom-right one.
    auto blue = [&](int border, int x, int y) { return int(screens[0][border][size_t(y * kWidth + x)] & 255); };
    EXPECT_NEAR(blue(0, 0, 0), 0x40, 2);
    EXPECT_NEAR(blue(0, kWidth - 1, kHeight - 1), 0x40, 2);
    EXPECT_EQ(blue(1, 0, 0), 0xC8);
    EXPECT_NEAR(blue(1, kWidth - 1, kHeight - 1), 0x40, 2);
    ExpectInterfacesDrawAsSoftware(screens, [&](size_t b) { return "border " + std::to_string(borders[b]); });
}

// The blend modes pictures and characters use, each with a bright colour
// that tints the graph, over a patterned screen: each interface leaves the
// same pixels as the software path (each channel within 8).
TEST_F(GpuBackEndRules, TintedBlendModesDrawAsTheSoftwarePathDoes) {
    const int modes[] = {kBlendAlpha, kBlendAdd, kBlendSub, kBlendMul, 10, kBlendMulWeighted};
    constexpr int kModes = int(sizeof modes / sizeof modes[0]);
    Screens screens[3];   // [software, Direct3D 9, Direct3D 11][mode]
    ASSERT_NO_FATAL_FAILURE(DrawOnEveryPath(screens, [&](Screens& out) {
        const int back = PaintedGraph(kWidth, kHeight, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 |
                   uint32_t(((x / 10 + y / 10) & 1) * 160);
        });
        const int graph = PaintedGraph(48, 48, [](int x, int y) {
            return 0xFF000000u | uint32_t(255 - y * 4) << 16 | uint32_t(x * 5) << 8 | 0x40u;
        });
        ASSERT_GE(back, 0);
        ASSERT_GE(graph, 0);
        for (int m = 0; m < kModes; ++m) {
            SetDrawBlend(kBlendNone, 255);
            SetDrawColorScale(255, 255, 255);
            ASSERT_EQ(DrawGraphAt(0, 0, back, 0), 0);
            SetDrawColorScale(128, 255, 64);
            SetDrawBlend(modes[m], 200);
            ASSERT_EQ(DrawGraphAt(40, 30, graph, 1), 0);
            SetDrawBlend(kBlendNone, 255);
            SetDrawColorScale(255, 255, 255);
            out.push_back(Screen());
            ASSERT_EQ(out.back().size(), size_t(kWidth * kHeight));
        }
        DeleteGraph(graph);
        DeleteGraph(back);
    }));
    ExpectInterfacesDrawAsSoftware(screens, [&](size_t m) { return "mode " + std::to_string(modes[m]); });
}

// A Theora movie's frame, whose two halves were encoded from two colours:
// the software path shows the colours it was made from, and each
// interface, which turns the frame's planes into colour itself, the same.
TEST_F(GpuBackEndRules, AMovieFrameShowsItsColoursOnEveryPath) {
    kivo_tools::TheoraMovieContent content;
    content.frames.push_back({{200, 30, 30}, {30, 180, 220}});
    const kivo_tools::Bytes movie = kivo_tools::EncodeTheoraMovie(content);
    ASSERT_FALSE(movie.empty());
    // Per path the screen, then the frame's part of it (the coded frame
    // beyond the picture is not compared).
    Screens screens[3];
    ASSERT_NO_FATAL_FAILURE(DrawOnEveryPath(screens, [&](Screens& out) {
        ASSERT_EQ(InitMovieSystem(), 0);
        const int graph = MakeGraphFromMemoryImage(movie.data(), int(movie.size()));
        ASSERT_GE(graph, 0);
        ASSERT_EQ(DrawFilledBox(0, 0, kWidth, kHeight, 0), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        out.push_back(Screen());
        ASSERT_EQ(out.back().size(), size_t(kWidth * kHeight));
        out.emplace_back();
        for (int y = 0; y < content.height; ++y)
            for (int x = 0; x < content.width; ++x) out.back().push_back(out[0][size_t(y * kWidth + x)]);
        DeleteGraph(graph);
        TermMovieSystem();
    }));
    auto sameColour = [](uint32_t pixel, uint32_t rgb) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(pixel >> shift & 255) - int(rgb >> shift & 255)) > 4) return false;
        return true;
    };
    EXPECT_PRED2(sameColour, screens[0][0][size_t(24 * kWidth + 10)], 0xC81E1Eu);
    EXPECT_PRED2(sameColour, screens[0][0][size_t(24 * kWidth + 54)], 0x1EB4DCu);
    for (int api = 1; api < 3; ++api) {
        SCOPED_TRACE(api == 1 ? "Direct3D 9" : "Direct3D 11");
        EXPECT_EQ(dds_draw_cases::CountDifferences(screens[0][1], screens[api][1]), 0);
    }
}

// A polygon batch takes the bright colour and the blend parameter into its
// vertex colours: a white untextured strip with bright (128, 255, 255) in
// the alpha blend at 128 over black leaves (64, 128, 128), each channel
// within 2, on both interfaces; the screen around it stays black.
TEST_F(GpuBackEndRules, APolygonBatchScalesItsColoursByTheBrightColourAndTheBlendParameter) {
    struct Vertex {
        float x, y, z, rhw;
        uint8_t colour[4];   // blue, green, red, alpha
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28, "the batch's vertex");
    const Vertex strip[4] = {{20, 10, 0, 1, {255, 255, 255, 255}, 0, 0},
                             {100, 10, 0, 1, {255, 255, 255, 255}, 0, 0},
                             {20, 70, 0, 1, {255, 255, 255, 255}, 0, 0},
                             {100, 70, 0, 1, {255, 255, 255, 255}, 0, 0}};
    for (int api : {1, 2}) {
        SCOPED_TRACE(api == 1 ? "Direct3D 9" : "Direct3D 11");
        ASSERT_TRUE(Start(api));
        ASSERT_EQ(DrawFilledBox(0, 0, kWidth, kHeight, 0), 0);
        SetDrawColorScale(128, 255, 255);
        SetDrawBlend(kBlendAlpha, 128);
        EXPECT_EQ(DrawGraphPolygonBatch(strip, 0, -5), 0);
        SetDrawBlend(kBlendNone, 255);
        SetDrawColorScale(255, 255, 255);
        const std::vector<uint32_t> p = Screen();
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        auto within2 = [](uint32_t got, uint32_t want) {
            for (int shift : {0, 8, 16})
                if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > 2) return false;
            return true;
        };
        const struct {
            int x, y;
            uint32_t want;
        } probes[] = {{21, 11, 0x408080}, {60, 40, 0x408080}, {98, 68, 0x408080}, {10, 40, 0}, {110, 40, 0},
                      {60, 80, 0}};
        for (const auto& q : probes) {
            const uint32_t got = p[size_t(q.y * kWidth + q.x)];
            EXPECT_TRUE(within2(got, q.want)) << q.x << ", " << q.y << ": " << std::hex << got;
        }
        Stop();
    }
}

// A plain draw into a render target with alpha copies the graph's colour
// and alpha as they are (a picture's filter works on such a copy): the
// copy then draws over the screen exactly as the graph itself, its
// half-transparent pixels too, on both interfaces.
TEST_F(GpuBackEndRules, APlainDrawIntoATargetWithAlphaCopiesTheGraphAsItIs) {
    for (int api : {1, 2}) {
        SCOPED_TRACE(api == 1 ? "Direct3D 9" : "Direct3D 11");
        ASSERT_TRUE(Start(api));
        const int graph = PaintedGraph(32, 32, [](int x, int y) {
            return uint32_t(x * 8) << 24 | uint32_t(200 - y * 4) << 16 | 0x8000u | uint32_t(x * 6);
        });
        const int copy = CreateRenderTargetGraph(32, 32, 1);
        ASSERT_GE(graph, 0);
        ASSERT_GE(copy, 0);
        ASSERT_EQ(SetDrawTarget(copy), 0);
        ASSERT_EQ(ClearDrawTarget(), 0);
        SetDrawBlend(kBlendNone, 255);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
        ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
        ASSERT_EQ(DrawFilledBox(0, 0, kWidth, kHeight, PackScreenColor(40, 90, 160)), 0);
        ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
        ASSERT_EQ(DrawGraphAt(60, 10, copy, 1), 0);
        const std::vector<uint32_t> p = Screen();
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        int off = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int shift : {0, 8, 16}) {
                    const int a = int(p[size_t((10 + y) * kWidth + 10 + x)] >> shift & 255);
                    const int b = int(p[size_t((10 + y) * kWidth + 60 + x)] >> shift & 255);
                    off += std::abs(a - b) > 2;
                }
        EXPECT_EQ(off, 0);
        DeleteGraph(copy);
        DeleteGraph(graph);
        Stop();
    }
}

// Stage word 0 takes the colour from the vertex (the bright colour) and
// only the alpha from the texture; stage word 1 keeps the target's alpha.
TEST_F(GpuBackEndRules, StageWordsReachTheStandardDraw) {
    ASSERT_TRUE(Start(2));
    SetBackgroundColor(0, 0, 0, 0);
    ClearDrawTarget();
    const int graph = SolidGraph(8, 8, 0xFFFF0000u);
    ASSERT_GE(graph, 0);
    SetDrawColorScale(0, 255, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);                 // red times green: black
    g_DrawState.backEndStageWords[kStageWordIgnoreTextureColor] = 1;
    g_DrawState.backEndStageWords[kStageWordKeepDestAlpha] = 1;
    g_DrawStateChanged = 1;
    ASSERT_EQ(DrawGraphAt(20, 0, graph, 0), 0);
    FlushPendingVertices(0);
    EXPECT_EQ(g_D3D11StandardDraw.ignoreTextureColor, 1);
    EXPECT_EQ(g_D3D11StandardDraw.keepDestAlpha, 1);
    EXPECT_EQ(g_D3D11StateCache.keepDestAlpha, 1);
    const std::vector<uint32_t> p = Screen();
    ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(p[4 * kWidth + 4], 0x000000u);
    EXPECT_EQ(p[4 * kWidth + 24], 0x00FF00u) << "the vertex colour with the texture's alpha";
    g_DrawState.backEndStageWords[kStageWordIgnoreTextureColor] = 0;
    g_DrawState.backEndStageWords[kStageWordKeepDestAlpha] = 0;
    g_DrawStateChanged = 1;
    ASSERT_EQ(DrawGraphAt(40, 0, graph, 0), 0);
    FlushPendingVertices(0);
    EXPECT_EQ(g_D3D11StandardDraw.ignoreTextureColor, 0);
    EXPECT_EQ(g_D3D11StateCache.keepDestAlpha, 0);
    SetDrawColorScale(255, 255, 255);
    DeleteGraph(graph);
}

TEST_F(GpuBackEndRules, AnInvalidGraphAsTargetZeroClearsAndUnbindsIt) {
    ASSERT_TRUE(Start(2));
    ASSERT_GE(g_GraphicsSystemState.simultaneousRenderTargets, 1);
    const int gone = CreateRenderTargetGraph(16, 16, 0);
    ASSERT_GE(gone, 0);
    DeleteGraph(gone);
    ASSERT_NE(g_D3D11StateCache.renderTargetView[0], nullptr);
    EXPECT_EQ(SetRenderTargetGraph(0, gone, 0, 1), 0);
    EXPECT_EQ(g_DrawState.drawTarget, 0);
    EXPECT_EQ(g_DrawState.targetMipLevel[0], 0);
    EXPECT_EQ(g_D3D11StateCache.renderTargetView[0], nullptr);
    EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    EXPECT_NE(g_D3D11StateCache.renderTargetView[0], nullptr) << "the screen can be chosen again";
}

// The first `width` texels of the top row of the Direct3D 9 graph's first
// face (what a draw of the graph reads), as 0xAARRGGBB values (the alpha
// byte as stored for an X8R8G8B8 face).
std::vector<uint32_t> FaceTexels9(int graph, int width) {
    std::vector<uint32_t> texels;
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (!record || !record->image || record->image->tileCount < 1) return texels;
    IDirect3DSurface9* face = D3D9TileFace(record->image->tiles[0], 0);
    D3DSURFACE_DESC desc = {};
    if (!face || FAILED(face->GetDesc(&desc)) || (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
        return texels;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)))
        return texels;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(g_D3D9.device->GetRenderTargetData(face, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        texels.assign(static_cast<const uint32_t*>(locked.pBits), static_cast<const uint32_t*>(locked.pBits) + width);
        copy->UnlockRect();
    }
    copy->Release();
    return texels;
}

// A surface or mip level that the graph does not have names no view of it:
// the target is refused and the screen stays bound, and the clear that
// follows (the refused values stay in the draw state) reaches no view.
TEST_F(GpuBackEndRules, ATargetSurfaceOrMipLevelTheGraphLacksIsRefused) {
    ASSERT_TRUE(Start(2));
    const int graph = CreateRenderTargetGraph(16, 16, 0);
    ASSERT_GE(graph, 0);
    ID3D11RenderTargetView* const screen = g_D3D11StateCache.renderTargetView[0];
    ASSERT_NE(screen, nullptr);
    struct Row {
        int surface, mip;
    };
    for (const Row& r : {Row{1, 0}, Row{6, 0}, Row{-1, 0}, Row{0, 1}, Row{0, -1}}) {
        SCOPED_TRACE(std::to_string(r.surface) + ", " + std::to_string(r.mip));
        EXPECT_EQ(SetRenderTargetGraph(0, graph, r.surface, r.mip), -1);
        EXPECT_EQ(g_D3D11StateCache.renderTargetView[0], screen);
        EXPECT_EQ(ClearDrawTarget(), 0);
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        ID3D11RenderTargetView* target = nullptr;
        EXPECT_EQ(Graphics_D3D11_GetRealDrawTarget(&texture, &view, &target), -1);
        EXPECT_EQ(target, nullptr);
        EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    }
    EXPECT_EQ(SetRenderTargetGraph(0, graph, 0, 0), 0);
    EXPECT_NE(g_D3D11StateCache.renderTargetView[0], screen) << "the graph's own view is still taken";
    EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    DeleteGraph(graph);
}

// The current creation settings for a draw target with alpha and four
// samples a pixel.
GraphCreateSettings MultisampledTargetSettings() {
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    settings.drawTarget = 1;
    settings.drawTargetAlpha = 1;
    settings.multisampleCount = 4;
    settings.multisampleQuality = 0;
    return settings;
}

// What was drawn into a multisampled graph bound as render target 1 reaches
// its texture once another target takes the slot (on both interfaces):
// the samples of the graph being replaced are resolved, though the draw
// state already names the new target when the back end is asked.
TEST_F(GpuBackEndRules, AMultisampledTargetKeepsItsDrawingWhenItsSlotIsTaken) {
    for (int api = 1; api < 3; ++api) {
        SCOPED_TRACE(api == 1 ? "Direct3D 9" : "Direct3D 11");
        ASSERT_TRUE(Start(api));
        ASSERT_GE(g_GraphicsSystemState.simultaneousRenderTargets, 2);
        const GraphCreateSettings settings = MultisampledTargetSettings();
        const int graph = CreateEmptyGraphRequest(&settings, kWidth, kHeight, nullptr, 0, 0, 0, 0);
        ASSERT_GE(graph, 0);
        // Targets bound together share their sample count.
        const int drawTarget = CreateEmptyGraphRequest(&settings, kWidth, kHeight, nullptr, 0, 0, 0, 0);
        ASSERT_GE(drawTarget, 0);
        ASSERT_EQ(SetDrawTarget(drawTarget), 0);
        const GraphTile& tile = GetGraphRecord(graph, 0)->image->tiles[0];
        ASSERT_TRUE(api == 1 ? D3D9TileMultisample(tile) != nullptr : D3D11Tile(tile).multisampleTexture != nullptr);
        const int other = CreateEmptyGraphRequest(&settings, kWidth, kHeight, nullptr, 0, 0, 0, 0);
        ASSERT_GE(other, 0);
        ASSERT_EQ(SetRenderTargetGraph(1, graph, 0, 0), 0);
        // The clear reaches every target bound.
        int* background = g_GraphicsSystemState.screen.backgroundColor;
        const int saved[4] = {background[0], background[1], background[2], background[3]};
        SetBackgroundColor(0xC0, 0x80, 0x40, 0xFF);
        ClearDrawTarget();
        SetBackgroundColor(saved[0], saved[1], saved[2], saved[3]);
        ASSERT_EQ(SetRenderTargetGraph(1, other, 0, 0), 0);
        ASSERT_EQ(SetRenderTargetGraph(1, -1, 0, 0), 0);
        std::vector<uint32_t> texels;
        texels = api == 1 ? FaceTexels9(graph, 2) : TileTexels(graph, 2, 1);
        ASSERT_EQ(texels.size(), 2u);
        EXPECT_EQ(texels[0], 0xFFC08040u);
        EXPECT_EQ(texels[1], 0xFFC08040u);
        SetDrawTarget(kDrawTargetBackScreen);
        DeleteGraph(other);
        DeleteGraph(drawTarget);
        DeleteGraph(graph);
        Stop();
    }
}

// A multisampled draw-target graph cleared to a colour keeps it once
// something is drawn into it (on both interfaces): the clear reaches the
// samples that drawing goes to and that are copied into the texture when
// the graph stops being the target, not only the texture.
TEST_F(GpuBackEndRules, AClearedMultisampledTargetKeepsItsColourUnderLaterDrawing) {
    for (int api = 1; api < 3; ++api) {
        SCOPED_TRACE(api == 1 ? "Direct3D 9" : "Direct3D 11");
        ASSERT_TRUE(Start(api));
        const GraphCreateSettings settings = MultisampledTargetSettings();
        const int graph = CreateEmptyGraphRequest(&settings, 8, 4, nullptr, 0, 0, 0, 0);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(IsGraphMultiSampled(graph), 1);
        ASSERT_EQ(ClearGraphToColor(graph, 0xC0, 0x80, 0x40, 0xFF), 0);
        ASSERT_EQ(SetDrawTarget(graph), 0);
        ASSERT_EQ(DrawFilledBox(5, 2, 7, 4, 0xFFFFFF), 0);
        ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
        const std::vector<uint32_t> texels = api == 1 ? FaceTexels9(graph, 2) : TileTexels(graph, 2, 1);
        ASSERT_EQ(texels.size(), 2u);
        EXPECT_EQ(texels[0], 0xFFC08040u);
        EXPECT_EQ(texels[1], 0xFFC08040u);
        DeleteGraph(graph);
        Stop();
    }
}

TEST_F(GpuBackEndRules, DrawStateFogReachesBothFogBlocks) {
    ASSERT_TRUE(Start(2));
    struct Row {
        int fog, pixelFog;
    };
    for (const Row& r : {Row{1, 1}, Row{0, 1}, Row{1, 0}, Row{0, 0}}) {
        SCOPED_TRACE(r.fog * 10 + r.pixelFog);
        g_DrawState.fogEnable = r.fog;
        g_DrawState.pixelFogSwitch = r.pixelFog;
        EXPECT_EQ(Graphics_D3D11_ApplyDrawStateFog(), 0);
        EXPECT_EQ(g_D3D11FixedFunction.fogEnable, r.fog);
        EXPECT_EQ(g_D3D11FixedFunction.fog2Enable, r.pixelFog);
    }
}

// A texture of the caller's becomes the graph's: it is drawn, and the
// graph's release leaves it alive.
TEST_F(GpuBackEndRules, AnExternalTextureServesTheGraphAndStaysTheCallers) {
    ASSERT_TRUE(Start(2));
    SetBackgroundColor(0, 0, 0, 0);
    ClearDrawTarget();
    const int graph = SolidGraph(16, 16, 0xFFFF0000u);
    ASSERT_GE(graph, 0);
    GraphImage* image = GetGraphRecord(graph, 0)->image;
    ASSERT_EQ(image->tileCount, 1);
    const int textureWidth = image->tiles[0].textureWidth, textureHeight = image->tiles[0].textureHeight;
    std::vector<uint32_t> blue(size_t(textureWidth) * textureHeight, 0xFFFF0000u);   // R8G8B8A8: blue
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(textureWidth);
    d.Height = UINT(textureHeight);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data = {blue.data(), UINT(textureWidth * 4), 0};
    ID3D11Texture2D* external = nullptr;
    ASSERT_EQ(g_D3D11.device->CreateTexture2D(&d, &data, &external), S_OK);

    ASSERT_EQ(Graphics_D3D11_ReleaseImageTextures(image), 0);
    image->externalTexture = external;
    ASSERT_EQ(Graphics_D3D11_CreateImageTextures(image, 0), 0);
    EXPECT_EQ(D3D11Tile(image->tiles[0]).texture, external);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    const std::vector<uint32_t> p = Screen();
    ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(p[15 * kWidth + 15], 0x0000FFu);

    external->AddRef();
    const ULONG before = external->Release();
    ASSERT_EQ(Graphics_D3D11_ReleaseImageTextures(image), 0);
    EXPECT_EQ(D3D11Tile(image->tiles[0]).texture, nullptr);
    external->AddRef();
    EXPECT_EQ(external->Release(), before) << "the release leaves the caller's reference";
    image->externalTexture = nullptr;
    ASSERT_EQ(Graphics_D3D11_CreateImageTextures(image, 0), 0);
    DeleteGraph(graph);
    EXPECT_EQ(external->Release(), 0u);
}

// Each interface with the release and the restore of all its device
// objects, as a lost device or a screen-mode change runs them.
struct ObjectsOfDevice {
    const char* name;
    int apiType;
    int (*release)();
    int (*restore)();
};
const ObjectsOfDevice kObjectsOfDevices[] = {
    {"Direct3D 11", 2, Graphics_D3D11_ReleaseAllObjects, Graphics_D3D11_RestoreAllObjects},
    {"Direct3D 9", 1, Graphics_D3D9_ReleaseAllObjects, Graphics_D3D9_RestoreAllObjects}};

// Releasing the device objects tells the decoder of every movie graph that
// its surface is gone, on either interface.
TEST_F(GpuBackEndRules, MovieGraphsAreMarkedLostWhenTheirTexturesGo) {
    kivo_tools::TheoraMovieContent content;
    content.frames.push_back({{200, 30, 30}, {30, 30, 200}});
    content.frames.push_back({{30, 200, 30}, {30, 30, 200}});
    const kivo_tools::Bytes movie = kivo_tools::EncodeTheoraMovie(content);
    ASSERT_FALSE(movie.empty());
    for (const ObjectsOfDevice& d : kObjectsOfDevices) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Start(d.apiType));
        ASSERT_EQ(InitMovieSystem(), 0);
        const int graph = MakeGraphFromMemoryImage(movie.data(), int(movie.size()));
        ASSERT_GE(graph, 0);
        MovieHandle* m = GetMovieRecord(GetGraphRecord(graph, 0)->image->movie);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->theora);
        EXPECT_EQ(IsTheoraSurfaceLost(m->decoder), 0);
        d.release();
        EXPECT_EQ(IsTheoraSurfaceLost(m->decoder), 1);
        d.restore();
        DeleteGraph(graph);
        TermMovieSystem();
        Stop();
    }
}

// A movie graph that stands still (paused, or ended on its last frame)
// shows its frame again once the device objects are made anew: its frame
// does not change, so only the release can tell the movie to put it back.
TEST_F(GpuBackEndRules, StillMovieGraphShowsItsFrameAgainAfterARestore) {
    kivo_tools::TheoraMovieContent content;
    for (uint8_t g : {30, 200, 110}) content.frames.push_back({{200, g, 30}, {200, g, 30}});
    const kivo_tools::Bytes movie = kivo_tools::EncodeTheoraMovie(content);
    ASSERT_FALSE(movie.empty());
    struct Still {
        const char* name;
        int64_t elapsedUs;
        bool pause;
    } const stills[] = {{"paused on frame 1", 150000, true}, {"ended on frame 2", 900000, false}};
    for (const ObjectsOfDevice& d : kObjectsOfDevices) {
        for (const Still& still : stills) {
            SCOPED_TRACE(testing::Message() << d.name << ", " << still.name);
            ASSERT_TRUE(Start(d.apiType));
            ASSERT_EQ(InitMovieSystem(), 0);
            const int graph = MakeGraphFromMemoryImage(movie.data(), int(movie.size()));
            ASSERT_GE(graph, 0);
            const int handle = GetGraphRecord(graph, 0)->image->movie;
            MovieHandle* m = GetMovieRecord(handle);
            ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
            m->elapsed = still.elapsedUs;
            m->lastClock = GetMicrosecondCount();
            if (still.pause) {
                ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
            }
            AdvanceMovieFrame(handle);   // the last frame is reached, then the end found
            AdvanceMovieFrame(handle);
            ASSERT_EQ(m->playing, 0);
            auto texel = [&] {
                const std::vector<uint32_t> t = d.apiType == 2 ? TileTexels(graph, 1, 1) : FaceTexels9(graph, 1);
                return t.empty() ? 0u : t[0] & 0xFFFFFF;
            };
            const uint32_t shown = texel();
            const int frame = GetTheoraCurrentFrame(m->decoder);
            ASSERT_EQ(frame, still.pause ? 1 : 2);
            EXPECT_NEAR(int(shown >> 8 & 0xFF), content.frames[size_t(frame)].left.g, 24) << std::hex << shown;
            d.release();
            d.restore();
            AdvanceMovieFrame(handle);
            EXPECT_EQ(texel(), shown) << std::hex << texel();
            DeleteGraph(graph);
            TermMovieSystem();
            Stop();
        }
    }
}

// The pass of a new graph: key pixels get alpha 0 and the colour of their
// last non-key neighbour in row order (below before right before left
// before above); the others are opaque, the source having no alpha. With
// the first-pixel option the key is the first pixel as loaded, whatever
// colour is configured.
TEST_F(GpuBackEndRules, TransparentColourPassBleedsNeighbourColoursUnderAlphaZero) {
    ASSERT_TRUE(Start(2));
    const uint32_t K = 0x00FF00, R = 0xC02010, B = 0x1030C0, W = 0xF0F0F0;
    const uint32_t source[3][4] = {{K, R, K, K}, {B, K, W, K}, {K, K, K, K}};
    const uint32_t O = 0xFF000000u;   // opaque
    const uint32_t want[12] = {B,     R | O, W, K,      // row 0
                               B | O, W,     W | O, W,  // row 1
                               B,     K,     W, K};     // row 2
    struct Case {
        const char* name;
        uint32_t configuredKey;
        int firstPixel;
    } const cases[] = {{"configured key", K, 0}, {"first pixel's key", 0xFF00FF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseImage image;
        std::memset(&image, 0, sizeof image);
        ASSERT_EQ(AllocBaseImageXRGB8(4, 3, &image), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &source[y][x], 4);
        const GraphCreateOptions saved = g_GraphCreateOptions;
        g_GraphCreateOptions.transparentColor = int(c.configuredKey);
        g_GraphCreateOptions.firstPixelColor = c.firstPixel;
        g_GraphCreateOptions.transparentPass = 1;
        const int graph = MakeGraphFromBaseImage(&image);
        g_GraphCreateOptions = saved;
        FreeBaseImageCore(&image);
        ASSERT_GE(graph, 0);
        const std::vector<uint32_t> texels = TileTexels(graph, 4, 3);
        ASSERT_EQ(texels.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(texels[size_t(i)], want[i]) << "texel " << i % 4 << "," << i / 4;
        DeleteGraph(graph);
    }
}

} // namespace
