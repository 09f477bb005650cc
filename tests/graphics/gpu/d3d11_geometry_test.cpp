// The vertices of the Direct3D 11 quads, shapes and ovals, read from a
// recording sink in place of the batch, and the packed colours. Expected
// positions are worked out from the draw rules by hand.
#include "graphics/gpu/brightness_texel.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_quad.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/d3d11_shapes.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace DuZiz;

namespace {

// One call recorded by the sink functions below. The bytes are the vertices exactly as submitted,
// and count is the number of vertices, also for an indexed draw. The tests cast the bytes back to
// a vertex struct, so the format decides which cast is valid.
struct Draw {
    int format, topology, count;
    bool immediate;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> indices;
};
std::vector<Draw> g_draws;
// Bytes per vertex, indexed by format: 1 is the textured vertex and 2 the one with blend
// coordinates. The values must equal the sizes of the structs the tests cast to, or each vertex
// after the first is read from the wrong place.
const int kStride[3] = {20, 28, 40};

int Ready() { return 1; }
// The caller fills the vertices in after this returns, so the pointer must outlive the call. It
// does: when g_draws grows, its records are moved and their byte buffers stay where they are. Only
// clearing g_draws ends them.
void* Reserve(int format, int topology, int count) {
    g_draws.push_back({format, topology, count, false, std::vector<uint8_t>(size_t(kStride[format] * count)), {}});
    return g_draws.back().bytes.data();
}
// The vertices are copied, so the record stays readable after the caller's array is gone.
int DrawNow(int format, int topology, const void* v, int count) {
    const uint8_t* b = static_cast<const uint8_t*>(v);
    g_draws.push_back({format, topology, count, true, std::vector<uint8_t>(b, b + kStride[format] * count), {}});
    return 0;
}
// Records the vertices through DrawNow and then adds the indices to the record just pushed, so one
// indexed draw is still one entry in g_draws.
int DrawIndexedNow(const void* v, int vertexCount, const uint16_t* indices, int indexCount) {
    DrawNow(1, kD3D11TriangleStrip, v, vertexCount);
    g_draws.back().indices.assign(indices, indices + indexCount);
    return 0;
}

// One graph of one tile whose texture is `tw` x `th`.
struct OneTileGraph {
    // The record, the image and the draw infos point at members of this same object, so a
    // OneTileGraph must stay where it was built; a copy would still point into the original.
    void* slots[kGraphBackEndSlots] = {};
    GraphTile tile = {};
    GraphImage image = {};
    GraphRecord record = {};
    // A larger `tiles` repeats the same tile in more draw infos, all at the same place, while the
    // image keeps its tile count of 1. This is enough to see one draw per draw info.
    OneTileGraph(int w, int h, int tw, int th, int tiles = 1) {
        tile.objects = slots;
        tile.textureWidth = tw;
        tile.textureHeight = th;
        tile.usedWidth = w;
        tile.usedHeight = h;
        image.hardware = 1;
        image.tileCount = 1;
        image.tiles = &tile;
        record.image = &image;
        record.width = w;
        record.height = h;
        record.widthf = float(w);
        record.heightf = float(h);
        record.drawInfoCount = tiles;
        for (int i = 0; i < tiles; ++i) {
            GraphDrawInfo& d = record.drawInfo[i];
            d.tile = &tile;
            d.widthf = float(w);
            d.heightf = float(h);
            // The texture may be larger than the used part: 16 x 8 in a 32 x 16 texture ends at u
            // = 0.5 and v = 0.5. Corners run top left, top right, bottom left, bottom right.
            const float u = float(w) / tw, v = float(h) / th;
            d.corners[0] = {0, 0, 0, 0};
            d.corners[1] = {float(w), 0, u, 0};
            d.corners[2] = {0, float(h), 0, v};
            d.corners[3] = {float(w), float(h), u, v};
        }
    }
};

// Puts the recording sink in place of the batch and gives the draw state known values, so that the
// expected numbers in the tests hold. The sink and both state structs are saved whole and
// restored, so a test may change any of their fields freely.
class D3D11Geometry : public ::testing::Test {
protected:
    void SetUp() override {
        g_draws.clear();
        saved_ = g_D3D11DrawSink;
        // The order must follow the sink's fields: readiness, reserving batch space, the immediate
        // draw, the indexed immediate draw.
        g_D3D11DrawSink = {Ready, Reserve, DrawNow, DrawIndexedNow};
        state_ = g_DrawState;
        system_ = g_GraphicsSystemState;
        // Screen colours are 0x00RRGGBB on the GPU path.
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
        SetArea(0, 0, 640, 480);
        // Filter mode 0 is nearest filtering, on which the pixel snapping in the rotated graph
        // tests depends.
        g_DrawState.textureFilterMode = 0;
        // An unusual depth, so that the z checks show the value was really taken from the draw
        // state.
        g_DrawState.vertexDepth2D = 0.5f;
        g_DrawState.blendGraph = -1;
        // Opaque white leaves shape colours as passed and makes graph vertices 0xFFFFFFFF.
        g_D3D11DiffuseColor = 0xFFFFFFFF;
        g_GraphicsSystemState.bgraVertexColor = 1;
    }
    void TearDown() override {
        g_D3D11DrawSink = saved_;
        g_DrawState = state_;
        g_GraphicsSystemState = system_;
    }
    // The area is held once as integers and once as floats. Both are set together, because a draw
    // that clips by one while the test changed only the other would give misleading positions.
    static void SetArea(int l, int t, int r, int b) {
        g_DrawState.drawArea = {l, t, r, b};
        g_DrawState.drawAreaF[0] = float(l);
        g_DrawState.drawAreaF[1] = float(t);
        g_DrawState.drawAreaF[2] = float(r);
        g_DrawState.drawAreaF[3] = float(b);
    }
    // Valid only for a record of format 1, and only until g_draws is cleared, since it points into
    // the record's own bytes.
    static const DrawGraphVertexFormat* Textured(const Draw& d) {
        return reinterpret_cast<const DrawGraphVertexFormat*>(d.bytes.data());
    }
    static const UntexturedVertex* Plain(const Draw& d) { return reinterpret_cast<const UntexturedVertex*>(d.bytes.data()); }

    D3D11DrawSink saved_;
    DuZiz::DrawState state_;
    GraphicsSystemState system_;
};

// Pure red shows the channel order: with bgraVertexColor it sits in bits 16 to 23, without it in
// the lowest byte. Alpha is 0xFF in blend mode 0 and the parameter in mode 1, here 128 = 0x80.
TEST_F(D3D11Geometry, DiffuseColourPacksByFeatureLevel) {
    g_DrawState.bright = 0xFF0000;
    g_DrawState.blendMode = 0;
    g_GraphicsSystemState.bgraVertexColor = 1;
    EXPECT_EQ(PackD3D11DiffuseColor(), 0xFFFF0000u);
    g_GraphicsSystemState.bgraVertexColor = 0;
    EXPECT_EQ(PackD3D11DiffuseColor(), 0xFF0000FFu);
    // A blend mode puts its parameter into alpha.
    g_DrawState.blendMode = 1;
    g_DrawState.blendParam = 128;
    EXPECT_EQ(PackD3D11DiffuseColor(), 0x800000FFu);
}

// A texel coordinate stands for half a colour value, so (25, 10, 5) is the colour (50, 20, 10).
// The output bytes run blue, green, red, alpha: the largest channel gets 255 and the smallest 255
// - k, here 255 - 204 = 51.
TEST_F(D3D11Geometry, BrightnessTexelsRaiseTheColourToFullBrightness) {
    struct Case {
        int x, y, z;
        uint8_t bytes[4];
    } cases[] = {
        // (50, 20, 10): M 50, m 10, k = 40 * 255 / 50 = 204; the middle
        // channel 20 gets 255 - (255 - 10 * 255 / 40) * 204 / 255 = 102.
        {25, 10, 5, {51, 102, 255, 255}},
        {0, 0, 0, {255, 255, 255, 255}},       // black
        {7, 7, 7, {255, 255, 255, 255}},       // grey
        {7, 0, 0, {255, 255, 255, 255}},       // all below 16
        // (0, 0, 254): pure blue in byte 0, the others 255 - 255.
        {0, 0, 127, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        ComputeBrightnessTexel(c.x, c.y, c.z, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.x << "," << c.y << "," << c.z << " byte " << i;
    }
}

// The whole volume as the back ends fill it, into rows and slices with
// padding (as a locked Direct3D 9 box may have), texel for texel as
// ComputeBrightnessTexel defines it; the padding stays untouched.
TEST(BrightnessVolume, FillWritesEveryTexelAsDefinedAndNothingBetweenRows) {
    constexpr int side = kBrightnessVolumeSide;
    // Both pitches are wider than the data, so a fill that assumed packed rows would put row 1
    // twelve bytes too early and fail the comparison.
    const size_t rowPitch = side * 4 + 12, slicePitch = rowPitch * side + 40;
    std::vector<uint8_t> volume(slicePitch * side, 0xA5);
    FillBrightnessVolume(volume.data(), rowPitch, slicePitch);
    // Counts the reports and stops the checks at five, so a wrong formula does not flood the log
    // with one message per texel.
    int wrong = 0;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y) {
            const uint8_t* row = volume.data() + size_t(z) * slicePitch + size_t(y) * rowPitch;
            for (int x = 0; x < side && wrong < 5; ++x) {
                uint8_t expected[4];
                ComputeBrightnessTexel(x, y, z, expected);
                if (std::memcmp(row + 4 * x, expected, 4) == 0) continue;
                ++wrong;
                ADD_FAILURE() << "texel " << x << "," << y << "," << z;
            }
            for (size_t i = side * 4; i < rowPitch && wrong < 5; ++i)
                if (row[i] != 0xA5) ++wrong, ADD_FAILURE() << "row padding written at " << y << "," << z;
        }
    EXPECT_EQ(wrong, 0);
}

// A 32 x 32 graph drawn at twice its size, so one texel covers two pixels. The destination is
// passed twice, and the two must agree.
TEST_F(D3D11Geometry, StretchedGraphIsCutAtTheDrawArea) {
    OneTileGraph g(32, 32, 32, 32);
    ASSERT_EQ(Graphics_D3D11_DrawStretchedGraph(0, 0, 64, 64, 0, 0, 64, 64, &g.record, nullptr, 0, 0), 0);
    ASSERT_EQ(g_draws.size(), 1u);
    const DrawGraphVertexFormat* v = Textured(g_draws[0]);
    // Corners 0, 1, 2, 3, 2, 1.
    const float x[6] = {0, 64, 0, 64, 0, 64}, y[6] = {0, 0, 64, 64, 64, 0}, u[6] = {0, 1, 0, 1, 0, 1};
    // Six vertices make two triangles, (0, 1, 2) and (3, 2, 1), which share the diagonal between
    // corners 1 and 2.
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, x[k]);
        EXPECT_FLOAT_EQ(v[k].y, y[k]);
        EXPECT_FLOAT_EQ(v[k].u, u[k]);
        EXPECT_FLOAT_EQ(v[k].z, 0.5f);
        EXPECT_FLOAT_EQ(v[k].rhw, 1.0f);
    }
    g_draws.clear();
    SetArea(16, 0, 640, 480);
    ASSERT_EQ(Graphics_D3D11_DrawStretchedGraph(0, 0, 64, 64, 0, 0, 64, 64, &g.record, nullptr, 0, 0), 0);
    v = Textured(g_draws.at(0));
    // 16 pixels of a texture drawn twice as wide: u moves by 16 / (32 x 2).
    EXPECT_FLOAT_EQ(v[0].x, 16);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[1].x, 64);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    // Laid over the graph, a blend image moves with the cut by the same
    // distance, as under Direct3D 9: 16 pixels of a 32-texel blend texture.
    OneTileGraph blend(32, 32, 32, 32);
    g_DrawState.blendGraphPlacement = 0;
    g_draws.clear();
    ASSERT_EQ(Graphics_D3D11_DrawStretchedGraph(0, 0, 64, 64, 0, 0, 64, 64, &g.record, &blend.record, 0, 0), 0);
    ASSERT_EQ(g_draws.at(0).format, 2);
    const auto* b = reinterpret_cast<const DrawGraphBlendVertexFormat*>(g_draws[0].bytes.data());
    EXPECT_FLOAT_EQ(b[0].x, 16);
    EXPECT_FLOAT_EQ(b[0].u, 0.25f);
    // The blend image is not stretched with the graph: the same 16 pixels are 16 / 32 = 0.5 here
    // but only 0.25 in the graph's u.
    EXPECT_FLOAT_EQ(b[0].blendU, 0.5f);
    EXPECT_FLOAT_EQ(b[0].blendV, 0.0f);
    // The right edge is not cut, so its corner keeps the full blend coordinate.
    EXPECT_FLOAT_EQ(b[1].blendU, 1.0f);
    g_draws.clear();
    // A destination wholly right of the area (700 against 640) succeeds without a draw, while one
    // of zero width is refused with -1 below.
    EXPECT_EQ(Graphics_D3D11_DrawStretchedGraph(700, 0, 764, 64, 700, 0, 764, 64, &g.record, nullptr, 0, 0), 0);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(Graphics_D3D11_DrawStretchedGraph(5, 0, 5, 64, 5, 0, 5, 64, &g.record, nullptr, 0, 0), -1);
}

// The graph draw at a position: six vertices per tile at the float
// position, cut at the draw area with texels kept on pixels, nothing for a
// graph outside; a blend graph's coordinates follow the cut corners.
TEST_F(D3D11Geometry, GraphAtAPositionIsCutPerTileAndSkippedOutside) {
    // Two draw infos over one tile, so each call on this graph is expected to make two records.
    OneTileGraph g(16, 8, 32, 16, 2);
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(5, 7, 5.25f, 7.0f, &g.record, nullptr, 1, 0), 0);
    ASSERT_EQ(g_draws.size(), 2u) << "six vertices per tile";
    const DrawGraphVertexFormat* v = Textured(g_draws[0]);
    const float x[6] = {5.25f, 21.25f, 5.25f, 21.25f, 5.25f, 21.25f}, y[6] = {7, 7, 15, 15, 15, 7};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, x[k]);
        EXPECT_FLOAT_EQ(v[k].y, y[k]);
        EXPECT_FLOAT_EQ(v[k].z, 0.5f);
        EXPECT_EQ(v[k].colour, 0xFFFFFFFFu);
    }
    EXPECT_FLOAT_EQ(v[3].u, 0.5f);
    EXPECT_FLOAT_EQ(v[3].v, 0.5f);

    g_draws.clear();
    // The graph at (-4, 2) covers x from -4 to 12 and y from 2 to 10, so this area cuts its left
    // and bottom edges and leaves the top and right ones alone.
    SetArea(0, 0, 100, 6);
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(-4, 2, -4.0f, 2.0f, &g.record, nullptr, 0, 1), 0);
    ASSERT_EQ(g_draws.size(), 2u);
    v = Textured(g_draws[0]);
    // 4 pixels cut on the left (u + 4/32), 4 at the bottom (v - 4/16).
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.125f);
    EXPECT_FLOAT_EQ(v[1].x, 12.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].y, 6.0f);
    EXPECT_FLOAT_EQ(v[2].v, 0.25f);

    g_draws.clear();
    // Both positions only touch the area: at -16 the graph's right edge is 0, and at 100 its left
    // edge is the area's right. Right and bottom edges are exclusive, so touching counts as
    // outside.
    for (int gx : {-16, 100})
        EXPECT_EQ(Graphics_D3D11_DrawGraphAt(gx, 0, float(gx), 0.0f, &g.record, nullptr, 0, 1), 0);
    EXPECT_EQ(Graphics_D3D11_DrawGraphAt(0, 6, 0.0f, 6.0f, &g.record, nullptr, 0, 1), 0);
    EXPECT_TRUE(g_draws.empty()) << "graphs wholly outside the area add nothing";

    OneTileGraph blend(16, 8, 32, 16);
    // With a single draw info the blended draw makes exactly one record, which the size check
    // below relies on.
    OneTileGraph single(16, 8, 32, 16);
    for (int placement : {0, 1}) {
        SCOPED_TRACE(placement);
        g_draws.clear();
        g_DrawState.blendGraphPlacement = placement;
        ASSERT_EQ(Graphics_D3D11_DrawGraphAt(-4, 2, -4.0f, 2.0f, &single.record, &blend.record, 0, 1), 0);
        ASSERT_EQ(g_draws.size(), 1u);
        ASSERT_EQ(g_draws[0].format, 2);
        const auto* b = reinterpret_cast<const DrawGraphBlendVertexFormat*>(g_draws[0].bytes.data());
        EXPECT_FLOAT_EQ(b[0].x, 0.0f);
        EXPECT_FLOAT_EQ(b[0].u, 0.125f);
        // Laid over the graph the blend image moves with the cut; placed
        // on the screen it starts at the screen's left edge.
        EXPECT_FLOAT_EQ(b[0].blendU, placement == 0 ? 0.125f : 0.0f);
        // The bottom is cut at screen row 6. Laid over the graph, which starts at row 2, that is
        // (6 - 2) / 16 = 0.25; placed on the screen it is 6 / 16 = 0.375.
        EXPECT_FLOAT_EQ(b[2].blendV, placement == 0 ? 0.25f : 0.375f);
    }
}

// Each case gives the position as integers and as floats. Whether the two agree decides the path:
// equal values count as an integer position, and 100.25 against 100 as a fractional one, which
// snaps to the pixel centre 100.5.
TEST_F(D3D11Geometry, RotatedGraphWithNearestFilteringLandsOnPixelCentres) {
    struct Case {
        int size;
        double angle;
        int x, y;
        float xf, yf;
        float x0, y0;   // corner 0
    } cases[] = {
        // 31 x 31 at integer (100, 100): position (99.5, 99.5), centre 15.5.
        {31, 0, 100, 100, 100, 100, 84, 84},
        // 32 x 32 at integer (100, 100): centre 16.
        {32, 0, 100, 100, 100, 100, 84, 84},
        // Fractional position, 90 degrees: position (100.5, 100.5); corner 0
        // goes to (100.5 + 15.5, 100.5 - 15.5) = (116, 85), whole numbers,
        // so the quad moves by -0.5.
        {31, 3.14159265358979 / 2, 100, 100, 100.25f, 100.25f, 115.5f, 84.5f},
        // 32 x 32 the same way: (100.5 + 16, 100.5 - 16) is not whole.
        {32, 3.14159265358979 / 2, 100, 100, 100.25f, 100.25f, 116.5f, 84.5f},
    };
    for (const Case& c : cases) {
        g_draws.clear();
        OneTileGraph g(c.size, c.size, 32, 32);
        ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(&g.record, nullptr, 1.0, c.angle, c.x, c.y, c.xf, c.yf), 0);
        const DrawGraphVertexFormat* v = Textured(g_draws.at(0));
        // The quarter turn goes through a rounded pi and float arithmetic, so the corner is
        // compared with a tolerance, not exactly.
        EXPECT_NEAR(v[0].x, c.x0, 1e-3) << c.size << " " << c.angle;
        EXPECT_NEAR(v[0].y, c.y0, 1e-3) << c.size << " " << c.angle;
    }
    OneTileGraph g(31, 31, 32, 32);
    // A scale of zero leaves nothing to draw and is refused, unlike a graph that is merely off the
    // screen.
    EXPECT_EQ(Graphics_D3D11_DrawRotatedGraph(&g.record, nullptr, 0.0, 0, 0, 0, 0, 0), -1);
}

TEST_F(D3D11Geometry, RotatedGraphLeftOfTheScreenSnapsToThePixelItIsIn) {
    // Under nearest filtering a fractional centre is snapped into the pixel
    // it lies in: -3.4 lies in pixel -4 as 10.6 lies in pixel 10.
    GraphicsBackEnd table = {};
    // The draw functions are put into a local table, so the test calls through the same slot as
    // the dispatch does without needing a device.
    FillD3D11DrawSlots(&table);
    OneTileGraph g(4, 4, 8, 8);
    // A 4 x 4 graph has its centre at 2. 10.6 snaps to 10.5, so corner 0 is at 8.5; -3.4 snaps to
    // -3.5, giving -5.5. Truncating toward zero would pick pixel -3 and give -4.5, so the snap
    // must round down.
    ASSERT_EQ(table.DrawRotatedGraphOnDevice(10.6f, -3.4f, &g.record, nullptr, 1.0, 0.0, 0), 0);
    ASSERT_EQ(table.DrawRotatedGraphOnDevice(-3.4f, 10.6f, &g.record, nullptr, 1.0, 0.0, 0), 0);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_FLOAT_EQ(Textured(g_draws[0])[0].x, 8.5f);
    EXPECT_FLOAT_EQ(Textured(g_draws[0])[0].y, -5.5f);
    EXPECT_FLOAT_EQ(Textured(g_draws[1])[0].x, -5.5f);
    EXPECT_FLOAT_EQ(Textured(g_draws[1])[0].y, 8.5f);
}

TEST_F(D3D11Geometry, FourCornersDrawParallelogramsInTheBatchAndTrapezoidsAsAGrid) {
    OneTileGraph g(32, 32, 32, 32);
    // Both side pairs are parallel: the top and the bottom edge each run by (32, 0.5). Two
    // triangles then map the texture without a bend, so the ordinary batch is enough.
    ASSERT_EQ(Graphics_D3D11_DrawGraphToQuad(10, 10, 42, 10.5f, 10, 42, 42, 42.5f, &g.record, nullptr, 0, 0), 0);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_FALSE(g_draws[0].immediate);
    EXPECT_EQ(g_draws[0].count, 6);
    // Texture coordinates inset by 1/16 texel.
    EXPECT_FLOAT_EQ(Textured(g_draws[0])[0].u, 0.0625f / 32);

    g_draws.clear();
    // The top edge is 32 wide and the bottom 52. Two triangles would show a kink along their
    // diagonal, so the quad is split into a grid of 8 x 8 = 64 vertices.
    ASSERT_EQ(Graphics_D3D11_DrawGraphToQuad(10, 10, 42, 10, 0, 42, 52, 42, &g.record, nullptr, 0, 0), 0);
    ASSERT_EQ(g_draws.size(), 1u);
    const Draw& grid = g_draws[0];
    EXPECT_TRUE(grid.immediate);
    EXPECT_EQ(grid.count, 64);
    // Seven row pairs of 16 indices joined by two repeated ones each.
    ASSERT_EQ(grid.indices.size(), size_t(7 * 16 + 6 * 2));
    EXPECT_EQ(grid.indices[0], 8);
    EXPECT_EQ(grid.indices[1], 0);
    EXPECT_EQ(grid.indices[15], 7);
    EXPECT_EQ(grid.indices[16], 7);    // repeat of the last
    EXPECT_EQ(grid.indices[17], 16);   // first of the next pair
    EXPECT_EQ(grid.indices[18], 16);
    const DrawGraphVertexFormat* v = Textured(grid);
    // Row 7 runs from (0, 42) to (52, 42); column 7 of row 0 is (42, 10).
    EXPECT_FLOAT_EQ(v[56].x, 0);
    EXPECT_FLOAT_EQ(v[63].x, 52);
    EXPECT_FLOAT_EQ(v[7].x, 42);
    EXPECT_FLOAT_EQ(v[7].y, 10);
}

// A quad list carries its own texture coordinates, which can address only one texture, so a graph
// with two draw infos is refused.
TEST_F(D3D11Geometry, QuadListNeedsAOneTileGraph) {
    OneTileGraph one(16, 16, 16, 16), two(16, 16, 16, 16, 2);
    // Four corners of x, y, u, v each, in the order top left, top right, bottom left, bottom
    // right.
    const float quad[16] = {0, 0, 0, 0, 16, 0, 1, 0, 0, 16, 0, 1, 16, 16, 1, 1};
    GraphQuadList list = {1, quad, 0, 0};
    EXPECT_EQ(Graphics_D3D11_DrawGraphQuadList(&list, &two.record, nullptr), -1);
    ASSERT_EQ(Graphics_D3D11_DrawGraphQuadList(&list, &one.record, nullptr), 0);
    const DrawGraphVertexFormat* v = Textured(g_draws.at(0));
    EXPECT_FLOAT_EQ(v[3].x, 16);
    EXPECT_FLOAT_EQ(v[3].v, 1);
    EXPECT_FLOAT_EQ(v[5].x, 16);   // corner 1 again
    EXPECT_FLOAT_EQ(v[5].y, 0);
}

// Across a horizontal or vertical line the shift is 0.5. Along it the shift depends on the
// direction, 0.4 for a rising coordinate and 0.6 for a falling one, so (0, 5) to (10, 5) starts at
// 0.4 and its reverse at 10.6. A slanted line moves by 0.5 both ways.
TEST_F(D3D11Geometry, LinesAreMovedOntoPixelCentres) {
    struct Case {
        int x1, y1, x2, y2;
        float ax, ay, bx, by;
    } cases[] = {
        {0, 5, 10, 5, 0.4f, 5.5f, 10.4f, 5.5f},
        {10, 5, 0, 5, 10.6f, 5.5f, 0.6f, 5.5f},
        {3, 0, 3, 9, 3.5f, 0.4f, 3.5f, 9.4f},
        {0, 0, 4, 3, 0.5f, 0.5f, 4.5f, 3.5f},
    };
    for (const Case& c : cases) {
        g_draws.clear();
        ASSERT_EQ(Graphics_D3D11_DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
        const Draw& d = g_draws.at(0);
        EXPECT_EQ(d.topology, kD3D11LineList);
        const UntexturedVertex* v = Plain(d);
        EXPECT_FLOAT_EQ(v[0].x, c.ax);
        EXPECT_FLOAT_EQ(v[0].y, c.ay);
        EXPECT_FLOAT_EQ(v[1].x, c.bx);
        EXPECT_FLOAT_EQ(v[1].y, c.by);
    }
    g_draws.clear();
    // A line without length succeeds and draws nothing.
    EXPECT_EQ(Graphics_D3D11_DrawLine(4, 4, 4, 4, 0xFFFFFF), 0);
    EXPECT_TRUE(g_draws.empty());
}

// The first call passes the corners in reverse, and the result still runs from 10 to 20: the sides
// are put in order before they are clamped.
TEST_F(D3D11Geometry, FilledRectangleIsClampedIntoTheDrawArea) {
    ASSERT_EQ(Graphics_D3D11_DrawFilledRect(20, 20, 10, 10, 0xFFFFFF), 0);
    const UntexturedVertex* v = Plain(g_draws.at(0));
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[3].x, 20);
    EXPECT_FLOAT_EQ(v[3].y, 20);
    g_draws.clear();
    SetArea(15, 0, 640, 480);
    ASSERT_EQ(Graphics_D3D11_DrawFilledRect(10, 10, 20, 20, 0xFFFFFF), 0);
    EXPECT_FLOAT_EQ(Plain(g_draws.at(0))[0].x, 15);
    g_draws.clear();
    // The rectangle ends at 10, left of the area's start at 15, so nothing remains after clamping;
    // the call still returns 0.
    ASSERT_EQ(Graphics_D3D11_DrawFilledRect(0, 0, 10, 10, 0xFFFFFF), 0);
    EXPECT_TRUE(g_draws.empty());
}

// The outline is four filled quads of six vertices. A corner pixel shared by two of them would be
// counted twice here, and on screen it would be blended twice when drawn translucent.
TEST_F(D3D11Geometry, OutlineCoversEachBorderPixelOnce) {
    ASSERT_EQ(Graphics_D3D11_DrawRectOutline(0, 0, 4, 4, 0xFFFFFF), 0);
    const Draw& d = g_draws.at(0);
    ASSERT_EQ(d.count, 24);
    int cover[4][4] = {};
    const UntexturedVertex* v = Plain(d);
    for (int q = 0; q < 4; ++q) {
        // The limits start far outside the range, so the first vertex replaces them and the loop
        // ends with the quad's bounding box.
        float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
        for (int k = 0; k < 6; ++k) {
            l = std::fmin(l, v[q * 6 + k].x);
            r = std::fmax(r, v[q * 6 + k].x);
            t = std::fmin(t, v[q * 6 + k].y);
            b = std::fmax(b, v[q * 6 + k].y);
        }
        // Right and bottom are exclusive, so a quad from 0 to 4 covers pixels 0 to 3.
        for (int y = int(t); y < int(b); ++y)
            for (int x = int(l); x < int(r); ++x) ++cover[y][x];
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool border = x == 0 || y == 0 || x == 3 || y == 3;
            EXPECT_EQ(cover[y][x], border ? 1 : 0) << x << "," << y;
        }
}

TEST_F(D3D11Geometry, ShapeColourIsModulatedByTheDiffuseColour) {
    // Diffuse 0x80FF8040 in blue-green-red-alpha bytes (40, 80, FF, 80);
    // colour (red 0x10, green 0x20, blue 0xFF): blue 0x40 * 255 / 255,
    // green 0x80 * 0x20 / 255 = 16, red 0xFF * 0x10 / 255 = 16.
    g_D3D11DiffuseColor = 0x80FF8040;
    // Alpha 0x80 comes from the diffuse colour unchanged, because the shape colour carries none.
    // The division drops the remainder: 128 x 32 / 255 = 16.06 becomes 16.
    EXPECT_EQ(D3D11ShapeColor(0x1020FF), 0x80101040u);
}

// The rows are gathered over all recorded draws, since an oval may be spread over several batches.
// A row drawn twice would be blended twice, so each may appear only once.
TEST_F(D3D11Geometry, FilledOvalsDrawEveryRowOnceInsideTheDrawArea) {
    // The test circle: radius 10 about (16, 16); the middle row spans 6 to 26.
    ASSERT_EQ(Graphics_D3D11_DrawTestCircle(0xFFFFFF), 0);
    // Each row is one quad on the pixel edges: (left, row) first, (right,
    // row + 1) fourth.
    std::map<float, std::pair<float, float>> rows;
    for (const Draw& d : g_draws) {
        EXPECT_EQ(d.topology, kD3D11TriangleList);
        EXPECT_EQ(d.count % 6, 0);
        const UntexturedVertex* v = Plain(d);
        for (int i = 0; i + 5 < d.count; i += 6) {
            EXPECT_EQ(rows.count(v[i].y), 0u) << "row drawn twice: " << v[i].y;
            EXPECT_FLOAT_EQ(v[i + 3].y, v[i].y + 1);
            rows[v[i].y] = {v[i].x, v[i + 3].x};
        }
    }
    ASSERT_EQ(rows.count(16.0f), 1u);
    EXPECT_FLOAT_EQ(rows[16.0f].first, 6.0f);
    // The last pixel is 26, and the quad's right edge lies one past it.
    EXPECT_FLOAT_EQ(rows[16.0f].second, 27.0f);
    EXPECT_EQ(rows.size(), 21u);   // rows 6 to 26

    g_draws.clear();
    // The oval covers rows 88 to 112 and the area starts at its middle row, so only the lower 13
    // rows may appear.
    SetArea(0, 100, 640, 480);
    ASSERT_EQ(G_D3D_DrawCircle(200, 100, 30, 12, 0xFFFFFF, 1), 0);
    std::map<float, int> seen;
    for (const Draw& d : g_draws)
        for (int i = 0; i < d.count; i += 6) ++seen[Plain(d)[i].y];
    EXPECT_EQ(seen.size(), 13u);   // rows 100 to 112
    for (auto& [row, count] : seen) {
        EXPECT_GE(row, 100.0f);
        EXPECT_EQ(count, 1);
    }
    // A radius of zero is an error here, not an empty draw.
    EXPECT_EQ(G_D3D_DrawCircle(200, 100, 0, 12, 0xFFFFFF, 1), -1);
}

TEST_F(D3D11Geometry, HugeOvalsAreCutAsTheSoftwareOvalIs) {
    // A radius past 16,384 and the target's size is cut to 16,384: the
    // middle row of an oval about x = -16000 ends at pixel 384.
    g_DrawState.targetWidth = 640;
    g_DrawState.targetHeight = 480;
    ASSERT_EQ(G_D3D_DrawCircle(-16000, 100, 40000, 50, 0xFFFFFF, 1), 0);
    std::map<float, std::pair<float, float>> rows;
    for (const Draw& d : g_draws)
        for (int i = 0; i + 5 < d.count; i += 6) rows[Plain(d)[i].y] = {Plain(d)[i].x, Plain(d)[i + 3].x};
    ASSERT_EQ(rows.count(100.0f), 1u);
    EXPECT_FLOAT_EQ(rows[100.0f].first, 0.0f);
    // -16000 + 16384 = 384 is the last pixel, and the quad ends one past it. With the full radius
    // of 40000 the row would reach the area's right edge at 640.
    EXPECT_FLOAT_EQ(rows[100.0f].second, 385.0f);
}

// The circle reaches x = 105, past the area's right edge at 100, so some of its points have to be
// dropped. Each remaining point is a quad one pixel wide.
TEST_F(D3D11Geometry, OutlineOvalPointsStayInsideTheArea) {
    SetArea(0, 0, 100, 100);
    ASSERT_EQ(G_D3D_DrawCircle(95, 50, 10, 10, 0xFFFFFF, 0), 0);
    int points = 0;
    for (const Draw& d : g_draws) {
        EXPECT_EQ(d.topology, kD3D11TriangleList);
        EXPECT_EQ(d.count % 6, 0);
        for (int i = 0; i + 5 < d.count; i += 6) {
            const float x = Plain(d)[i].x, y = Plain(d)[i].y;
            EXPECT_FLOAT_EQ(Plain(d)[i + 3].x, x + 1);
            EXPECT_LT(x, 100.0f);
            // Points lie on whole pixels, so their distance from the centre may differ from the
            // radius by up to one pixel.
            EXPECT_NEAR(std::hypot(x - 95, y - 50), 10.0, 1.0);
            ++points;
        }
    }
    // Without any point the checks in the loop would never run and the test would pass for an
    // empty drawing.
    EXPECT_GT(points, 0);
}

// With p1 at the origin the cross product is x2 * y3 - y2 * x3. Cull word 1 wants it positive and
// 2 wants it negative; otherwise the second and third corners are exchanged, so the triangle is
// drawn in either case. The x of the second vertex shows whether that happened.
TEST_F(D3D11Geometry, TriangleWindingFollowsTheCullWord) {
    struct Case {
        int cull;
        int x2, y2, x3, y3;   // p1 is (0, 0)
        float secondX;        // x of the second vertex drawn
    } cases[] = {
        {0, 10, 0, 0, 10, 10},   // kept
        {1, 10, 0, 0, 10, 10},   // cross 100 > 0: kept
        {1, 0, 10, 10, 0, 10},   // cross -100: exchanged
        {2, 10, 0, 0, 10, 0},    // cross 100: exchanged
        {2, 0, 10, 10, 0, 0},    // cross -100: kept
    };
    for (const Case& c : cases) {
        g_draws.clear();
        g_DrawState.cullMode = c.cull;
        ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, c.x2, c.y2, c.x3, c.y3, 0xFFFFFF, 1), 0);
        EXPECT_FLOAT_EQ(Plain(g_draws.at(0))[1].x, c.secondX) << c.cull;
    }
    g_draws.clear();
    // Unfilled, the triangle becomes three separate lines of two vertices each.
    ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0), 0);
    EXPECT_EQ(g_draws.at(0).count, 6);
    EXPECT_EQ(g_draws.at(0).topology, kD3D11LineList);
}

// Without bgraVertexColor the red and blue bytes change places: 0x11223344 becomes 0x11443322,
// with alpha and green kept.
TEST_F(D3D11Geometry, UserVerticesGetTheDeviceColourOrderWithoutTouchingTheCaller) {
    DrawGraphVertexFormat v[3] = {};
    for (auto& p : v) p.colour = 0x11223344;   // bytes 44 33 22 11
    g_GraphicsSystemState.bgraVertexColor = 0;
    ASSERT_EQ(Graphics_D3D11_DrawUserVertices(v, 3, kD3D11TriangleList, nullptr, 0, 0), 0);
    // The exchange has to work on a copy. If it changed the caller's array, submitting the same
    // vertices again, as done below, would start from the wrong colours.
    for (auto& p : v) EXPECT_EQ(p.colour, 0x11223344u);
    EXPECT_EQ(Textured(g_draws.at(0))[2].colour, 0x11443322u);
    g_draws.clear();
    g_GraphicsSystemState.bgraVertexColor = 1;
    ASSERT_EQ(Graphics_D3D11_DrawUserVertices(v, 3, kD3D11TriangleList, nullptr, 0, 0), 0);
    EXPECT_EQ(Textured(g_draws.at(0))[0].colour, 0x11223344u);
}

} // namespace
