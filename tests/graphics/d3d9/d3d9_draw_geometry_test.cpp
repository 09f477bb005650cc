// The Direct3D 9 drawing operations on a recording device: the vertex
// lists of each draw form with the -0.5 pixel-centre offset, the cut at the
// draw area, the rotated draw's snapping, the 8 x 8 grid of a four-point
// draw that is no parallelogram, line ends, oval rows, and the edge
// replication of partly covered textures.
#include "d3d9_test_support.h"
#include "graphics/d3d9/d3d9_quad.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/d3d9/d3d9_shapes.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/quad_grid.h"
#include "graphics/graphics_system_state.h"

#include "graphics/graph/graph_handle.h"
#include <algorithm>
#include <cmath>
#include <map>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Keeps the vertices of every draw call.
struct DrawRecord {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    UINT stride;
    std::vector<uint8_t> bytes;
    int indexed;
    UINT vertexCount;
};

class DrawRecorder : public RecordingDevice {
public:
    std::vector<DrawRecord> draws;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data,
                                              UINT stride) override {
        UINT n = 0;
        switch (type) {
        case D3DPT_POINTLIST: n = primitives; break;
        case D3DPT_LINELIST: n = primitives * 2; break;
        case D3DPT_TRIANGLELIST: n = primitives * 3; break;
        default: n = primitives + 2; break;
        }
        const uint8_t* p = static_cast<const uint8_t*>(data);
        draws.push_back({type, primitives, stride, std::vector<uint8_t>(p, p + size_t(n) * stride), 0, n});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT vertexCount, UINT primitives,
                                                     const void*, D3DFORMAT, const void* data, UINT stride) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        draws.push_back({type, primitives, stride, std::vector<uint8_t>(p, p + size_t(vertexCount) * stride), 1,
                         vertexCount});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginScene() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9*) override { return D3D_OK; }
};

// A one-tile graph of w x h in a texture of tw x th, texels one to one.
struct FakeGraph {
    GraphRecord record = {};
    GraphImage image = {};
    GraphTile tile = {};
    void* slots[kGraphBackEndSlots] = {};
    FakeGraph(int w, int h, int tw, int th, uintptr_t texture = 0x1000) {
        slots[kD3D9TileTexture] = reinterpret_cast<void*>(texture);
        tile = {slots, 0, 0, w, h, tw, th};
        image.hardware = 1;
        image.tileCount = 1;
        image.tiles = &tile;
        record.image = &image;
        record.width = w;
        record.height = h;
        record.widthf = float(w);
        record.heightf = float(h);
        record.drawInfoCount = 1;
        GraphDrawInfo& d = record.drawInfo[0];
        d.width = w;
        d.height = h;
        d.widthf = float(w);
        d.heightf = float(h);
        const float u = float(w) / tw, v = float(h) / th;
        d.corners[0] = {0, 0, 0, 0};
        d.corners[1] = {float(w), 0, u, 0};
        d.corners[2] = {0, float(h), 0, v};
        d.corners[3] = {float(w), float(h), u, v};
        for (auto& a : d.antiDiagonal) a = 1;
        d.antiDiagonal[3] = 0;
        d.tile = &tile;
    }
};

class D3D9DrawGeometryTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        savedDraw_ = g_DrawState;
        savedCache_ = g_D3D9StateCache;
        g_D3D9.device = &dev_;
        g_DrawState.drawArea = {0, 0, 640, 480};
        const float area[4] = {0, 0, 640, 480};
        std::copy(area, area + 4, g_DrawState.drawAreaF);
        g_DrawState.vertexDepth2D = 0.25f;
        g_DrawState.textureFilterMode = 0;
        g_DrawState.blendGraph = -1;
        g_DrawState.cullMode = 0;
        g_DrawState.blendMode = 0;
        g_DrawState.blendParam = 255;
        g_D3D9Batch.diffuse = 0x80FF8040u;
        g_D3D9Batch.pendingCount = 0;
        Graphics_D3D9_DrawState_SetTexture(nullptr);
        Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
        g_D3D9Batch.skipDraw = 0;
        g_D3D9DrawWords.blendGraphMode = 0;
        g_D3D9DrawWords.blendGraphParam[0] = g_D3D9DrawWords.blendGraphParam[1] = 0;
        g_D3D9DrawWords.blendStatesDirty = 1;
        g_D3D9Batch.dimension = 0;
        dev_.draws.clear();
    }
    void TearDown() override {
        Graphics_D3D9_FlushPendingVertices(nullptr);
        Graphics_D3D9_DrawState_SetTexture(nullptr);
        g_D3D9.device = nullptr;
        g_DrawState = savedDraw_;
        g_D3D9StateCache = savedCache_;
        D3D9Test::TearDown();
    }
    // The vertices of the pending batch after a flush.
    template <typename V>
    std::vector<V> Flushed() {
        Graphics_D3D9_FlushPendingVertices(nullptr);
        std::vector<V> out;
        for (auto& d : dev_.draws) {
            if (d.stride != sizeof(V)) continue;
            const V* v = reinterpret_cast<const V*>(d.bytes.data());
            out.insert(out.end(), v, v + d.bytes.size() / sizeof(V));
        }
        dev_.draws.clear();
        return out;
    }
    void SetArea(int l, int t, int r, int b) {
        g_DrawState.drawArea = {l, t, r, b};
        g_DrawState.drawAreaF[0] = float(l);
        g_DrawState.drawAreaF[1] = float(t);
        g_DrawState.drawAreaF[2] = float(r);
        g_DrawState.drawAreaF[3] = float(b);
    }
    DrawRecorder dev_;
    std::remove_reference_t<decltype(g_DrawState)> savedDraw_ = {};
    D3D9StateCache savedCache_ = {};
};

// x, y, u, v of one corner.
struct Expect {
    float x, y, u, v;
};

void ExpectQuad(const std::vector<D3D9TexturedVertex>& v, const Expect (&c)[4], const char* what) {
    ASSERT_EQ(v.size(), 6u) << what;
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) {
        const Expect& e = c[order[k]];
        EXPECT_NEAR(v[k].x, e.x, 1e-4) << what << " vertex " << k;
        EXPECT_NEAR(v[k].y, e.y, 1e-4) << what << " vertex " << k;
        EXPECT_NEAR(v[k].u, e.u, 1e-5) << what << " vertex " << k;
        EXPECT_NEAR(v[k].v, e.v, 1e-5) << what << " vertex " << k;
        EXPECT_FLOAT_EQ(v[k].z, 0.25f);
        EXPECT_FLOAT_EQ(v[k].rhw, 1.0f);
    }
    EXPECT_EQ(v[0].colour, 0x80FF8040u) << what;
    EXPECT_EQ(v[3].colour, 0x80FF8040u) << what;
}

TEST_F(D3D9DrawGeometryTest, AxisAlignedDrawsCarryTheHalfPixelOffsetAndCutAtTheArea) {
    // A 4 x 2 graph in an 8 x 4 texture: u runs 0..0.5, v 0..0.5.
    FakeGraph g(4, 2, 8, 4);
    struct Case {
        const char* what;
        int (*draw)(GraphRecord*);
        int area[4];
        Expect corners[4];
    } cases[] = {
        {"at (10, 20)", [](GraphRecord* r) { return Graphics_D3D9_DrawGraph(10, 20, r, nullptr, 0, 1, 10, 20); },
         {0, 0, 640, 480},
         {{9.5f, 19.5f, 0, 0}, {13.5f, 19.5f, 0.5f, 0}, {9.5f, 21.5f, 0, 0.5f}, {13.5f, 21.5f, 0.5f, 0.5f}}},
        {"stretched to (10, 20)-(18, 24)",
         [](GraphRecord* r) { return Graphics_D3D9_DrawStretchedGraph(10, 20, 18, 24, 10, 20, 18, 24, r, nullptr, 0, 0); },
         {0, 0, 640, 480},
         {{9.5f, 19.5f, 0, 0}, {17.5f, 19.5f, 0.5f, 0}, {9.5f, 23.5f, 0, 0.5f}, {17.5f, 23.5f, 0.5f, 0.5f}}},
        // Left bound 12 - 0.5: two pixels cut, u grows by 2 / 8.
        {"cut on the left", [](GraphRecord* r) { return Graphics_D3D9_DrawGraph(10, 20, r, nullptr, 0, 1, 10, 20); },
         {12, 0, 640, 480},
         {{11.5f, 19.5f, 0.25f, 0}, {13.5f, 19.5f, 0.5f, 0}, {11.5f, 21.5f, 0.25f, 0.5f}, {13.5f, 21.5f, 0.5f, 0.5f}}},
        // Stretched twice: the 4 pixels cut at the bottom are 2 texels.
        {"stretched, cut at the bottom",
         [](GraphRecord* r) { return Graphics_D3D9_DrawStretchedGraph(0, 0, 8, 8, 0, 0, 8, 8, r, nullptr, 0, 0); },
         {0, 0, 640, 4},
         {{-0.5f, -0.5f, 0, 0}, {7.5f, -0.5f, 0.5f, 0}, {-0.5f, 3.5f, 0, 0.25f}, {7.5f, 3.5f, 0.5f, 0.25f}}},
    };
    for (const Case& c : cases) {
        SetArea(c.area[0], c.area[1], c.area[2], c.area[3]);
        ASSERT_EQ(c.draw(&g.record), 0) << c.what;
        ExpectQuad(Flushed<D3D9TexturedVertex>(), c.corners, c.what);
    }
    // Wholly outside the area, or an empty stretch: nothing is added.
    SetArea(20, 0, 640, 480);
    EXPECT_EQ(Graphics_D3D9_DrawGraph(10, 20, &g.record, nullptr, 0, 1, 10, 20), 0);
    EXPECT_EQ(Graphics_D3D9_DrawStretchedGraph(30, 5, 30, 9, 30, 5, 30, 9, &g.record, nullptr, 0, 0), -1);
    EXPECT_TRUE(Flushed<D3D9TexturedVertex>().empty());
}

TEST_F(D3D9DrawGeometryTest, RotatedDrawSnapsToPixelsUnderNearestFiltering) {
    struct Case {
        const char* what;
        int w, h;
        float fx, fy;
        int filter;
        double angle;
        float left, top;     // vertex 0 (the top-left corner of the graph)
    } cases[] = {
        // Even size on a whole pixel: centre moves by -0.5, half size w / 2.
        {"even", 4, 4, 10, 10, 0, 0, 7.5f, 7.5f},
        {"odd", 3, 3, 10, 10, 0, 0, 8.5f, 8.5f},
        // Parities differ: each side is placed as when both sides had its
        // parity, so the graph covers the pixels the software path covers.
        {"even width, odd height", 4, 3, 10, 10, 0, 0, 7.5f, 8.5f},
        {"odd width, even height", 3, 4, 10, 10, 0, 0, 8.5f, 7.5f},
        {"bilinear", 4, 4, 10.6f, 20.3f, 1, 0, 8.1f, 17.8f},
        // Off the pixel grid under nearest filtering: the truncated centre.
        {"nearest, fractional centre", 4, 4, 10.6f, 20.3f, 0, 0, 8, 18},
        // Turned a quarter: the corner lands on whole numbers with its
        // neighbours lined up, so both axes move by -0.5.
        {"quarter turn", 4, 4, 10.6f, 20.3f, 0, 1.5707963267948966, 11.5f, 17.5f},
    };
    for (const Case& c : cases) {
        FakeGraph g(c.w, c.h, 8, 8);
        g_DrawState.textureFilterMode = c.filter;
        ASSERT_EQ(Graphics_D3D9_DrawRotatedGraph(int(c.fx), int(c.fy), c.fx, c.fy, &g.record, nullptr, 1.0, c.angle, 0),
                  0);
        const auto v = Flushed<D3D9TexturedVertex>();
        ASSERT_EQ(v.size(), 6u) << c.what;
        EXPECT_NEAR(v[0].x, c.left, 1e-3) << c.what;
        EXPECT_NEAR(v[0].y, c.top, 1e-3) << c.what;
    }
    FakeGraph g(4, 4, 8, 8);
    EXPECT_EQ(Graphics_D3D9_DrawRotatedGraph(1, 1, 1, 1, &g.record, nullptr, 0.0, 0.0, 0), -1);
}

TEST_F(D3D9DrawGeometryTest, RotatedGraphLeftOfTheScreenSnapsToThePixelItIsIn) {
    // Under nearest filtering a fractional centre is snapped into the pixel
    // it lies in: -3.4 lies in pixel -4 as 10.6 lies in pixel 10.
    GraphicsBackEnd table = {};
    FillD3D9DrawSlots(&table);
    FakeGraph g(4, 4, 8, 8);
    g_DrawState.textureFilterMode = 0;
    for (float x : {10.6f, -3.4f}) {
        ASSERT_EQ(table.DrawRotatedGraphOnDevice(x, -x, &g.record, nullptr, 1.0, 0.0, 0), 0);
        const auto v = Flushed<D3D9TexturedVertex>();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_FLOAT_EQ(v[0].x, x > 0 ? 8.0f : -6.0f) << x;
        EXPECT_FLOAT_EQ(v[0].y, x > 0 ? -13.0f : 1.0f) << x;
    }
}

TEST_F(D3D9DrawGeometryTest, FourPointDrawsBatchParallelogramsAndGridTheRest) {
    FakeGraph g(16, 16, 16, 16);
    // A parallelogram: two batched triangles, coordinates pulled in by 1/16
    // texel, corners half a pixel up and left onto the pixel centres.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuad(10, 10, 26, 10, 30, 26, 14, 26, &g.record, nullptr, 0), 0);
    auto v = Flushed<D3D9TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[0].y, 9.5f);
    EXPECT_FLOAT_EQ(v[3].x, 29.5f);
    EXPECT_NEAR(v[0].u, 0.0625f / 16, 1e-7);
    EXPECT_NEAR(v[3].u, 1 - 0.0625f / 16, 1e-7);
    // A trapezoid: one indexed strip draw over an 8 x 8 grid at once.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuad(0, 0, 100, 0, 80, 50, 20, 50, &g.record, nullptr, 0), 0);
    ASSERT_EQ(dev_.draws.size(), 1u);
    const DrawRecord& d = dev_.draws[0];
    EXPECT_EQ(d.indexed, 1);
    EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(d.vertexCount, 64u);
    // 7 strips of 16 indices joined by 2 repeated ones: 124 indices.
    EXPECT_EQ(d.primitives, 122u);
    const auto* grid = reinterpret_cast<const D3D9TexturedVertex*>(d.bytes.data());
    // Row 7 runs along the bottom edge (20, 50)-(80, 50); column 3 at 3/7.
    EXPECT_NEAR(grid[7 * 8 + 3].x, 20 + 60.0f * 3 / 7 - 0.5f, 1e-3);
    EXPECT_NEAR(grid[7 * 8 + 3].y, 49.5f, 1e-4);
    EXPECT_NEAR(grid[0].u, 0, 1e-7) << "the texture border is not pulled in";
    uint16_t indices[128];
    const int n = QuadGridStripIndices(8, 8, indices);
    EXPECT_EQ(n, 124);
    EXPECT_EQ(indices[0], 8);
    EXPECT_EQ(indices[1], 0);
    EXPECT_EQ(indices[16], indices[15]);
    EXPECT_EQ(indices[17], 16);
}

TEST_F(D3D9DrawGeometryTest, LinesEndShortOfTheirLastPixel) {
    struct Case {
        int x1, y1, x2, y2;
        float ex, ey;
    } cases[] = {
        {10, 5, 20, 5, 19.9f, 5},
        {20, 5, 10, 5, 10.1f, 5},
        {3, 1, 3, 9, 3, 8.9f},
        {3, 9, 3, 1, 3, 1.1f},
        {0, 0, 7, 3, 7, 3},      // slanted: unchanged
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Graphics_D3D9_DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFFu), 0);
        const auto v = Flushed<D3D9UntexturedVertex>();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_FLOAT_EQ(v[0].x, float(c.x1));
        EXPECT_FLOAT_EQ(v[0].y, float(c.y1));
        EXPECT_NEAR(v[1].x, c.ex, 1e-5);
        EXPECT_NEAR(v[1].y, c.ey, 1e-5);
    }
    EXPECT_EQ(Graphics_D3D9_DrawLine(4, 4, 4, 4, 0xFFFFFFu), 0);
    EXPECT_TRUE(Flushed<D3D9UntexturedVertex>().empty());
}

TEST_F(D3D9DrawGeometryTest, BoxesTrianglesAndTheShapeColour) {
    // Colour (255, 128, 0) under the batch colour 0x80FF8040.
    const uint32_t colour = PackScreenColor(255, 128, 0);
    const uint32_t expected = 0x80000000u | 255u << 16 | (0x80u * 128 / 255) << 8 | 0;
    ASSERT_EQ(Graphics_D3D9_DrawFilledBox(30, 40, 10, 20, colour), 0);
    auto v = Flushed<D3D9UntexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    // Edges half a pixel up and left of the whole numbers, clear of the
    // pixel centres.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[0].y, 19.5f);
    EXPECT_FLOAT_EQ(v[3].x, 29.5f);
    EXPECT_FLOAT_EQ(v[3].y, 39.5f);
    EXPECT_EQ(v[0].colour, expected);
    EXPECT_EQ(v[3].colour, expected);
    // Clamped to nothing.
    SetArea(100, 100, 200, 200);
    EXPECT_EQ(Graphics_D3D9_DrawFilledBox(10, 10, 50, 50, colour), 0);
    EXPECT_TRUE(Flushed<D3D9UntexturedVertex>().empty());
    // An outline with only x inverted runs through the columns 20 and 9, as
    // the software path's lines do, and keeps its rows 5 to 14: (9, 5)-(21, 15).
    ASSERT_EQ(Graphics_D3D9_DrawBoxOutline(20, 5, 10, 15, colour), 0);
    v = Flushed<D3D9UntexturedVertex>();
    ASSERT_EQ(v.size(), 24u);
    EXPECT_FLOAT_EQ(v[0].x, 8.5f);
    EXPECT_FLOAT_EQ(v[0].y, 4.5f);
    EXPECT_FLOAT_EQ(v[1].x, 20.5f);
    EXPECT_FLOAT_EQ(v[2].y, 5.5f);
    for (auto& p : v) EXPECT_EQ(p.colour, expected);
    // Filled triangles keep a winding the cull mode lets through.
    struct Tri {
        int cull;
        int x2, y2, x3, y3;
        float secondX;
    } tris[] = {
        {0, 10, 0, 0, 10, 10}, {1, 10, 0, 0, 10, 10}, {1, 0, 10, 10, 0, 10}, {2, 10, 0, 0, 10, 0},
    };
    for (const Tri& t : tris) {
        g_DrawState.cullMode = t.cull;
        ASSERT_EQ(Graphics_D3D9_DrawTriangle(0, 0, t.x2, t.y2, t.x3, t.y3, colour, 1), 0);
        v = Flushed<D3D9UntexturedVertex>();
        ASSERT_EQ(v.size(), 3u);
        EXPECT_FLOAT_EQ(v[1].x, t.secondX) << "cull " << t.cull;
    }
}

// Each line span of a filled oval as row -> (start, end).
std::map<int, std::pair<float, float>> Spans(const std::vector<DrawRecord>& draws, int* rowsSeen, int* calls) {
    std::map<int, std::pair<float, float>> spans;
    *rowsSeen = 0;
    *calls = 0;
    for (auto& d : draws) {
        if (d.type != D3DPT_LINELIST) continue;
        ++*calls;
        const auto* v = reinterpret_cast<const D3D9UntexturedVertex*>(d.bytes.data());
        for (size_t i = 0; i + 1 < d.bytes.size() / sizeof(D3D9UntexturedVertex); i += 2) {
            spans[int(v[i].y)] = {v[i].x, v[i + 1].x};
            ++*rowsSeen;
        }
    }
    return spans;
}

TEST_F(D3D9DrawGeometryTest, FilledOvalsDrawEachRowOnce) {
    struct Case {
        int rx, ry;
    } cases[] = {{10, 2}, {2, 10}, {7, 7}, {30, 3}};
    for (const Case& c : cases) {
        dev_.draws.clear();
        ASSERT_EQ(D3D9::G_D3D_DrawCircle(100, 100, c.rx, c.ry, 0xFFFFFFu, 1), 0);
        int rows = 0, calls = 0;
        const auto spans = Spans(dev_.draws, &rows, &calls);
        EXPECT_EQ(rows, int(spans.size())) << "a row drawn twice, " << c.rx << " x " << c.ry;
        EXPECT_EQ(int(spans.size()), 2 * c.ry + 1) << c.rx << " x " << c.ry;
        // The middle row spans the whole width with the -0.5 span offsets.
        ASSERT_TRUE(spans.count(100));
        EXPECT_FLOAT_EQ(spans.at(100).first, 100 - c.rx - 0.5f);
        EXPECT_FLOAT_EQ(spans.at(100).second, 100 + c.rx + 1 - 0.5f);
        for (int dy = 1; dy <= c.ry; ++dy) {
            ASSERT_TRUE(spans.count(100 - dy) && spans.count(100 + dy));
            EXPECT_EQ(spans.at(100 - dy), spans.at(100 + dy)) << "mirrored rows";
            EXPECT_GE(spans.at(100 - dy).first, spans.at(100 - dy + 1).first) << "narrower away from the middle";
        }
    }
    // More than 1000 rows go out in several draws of at most 2000 vertices.
    SetArea(0, 0, 640, 2600);
    dev_.draws.clear();
    ASSERT_EQ(D3D9::G_D3D_DrawCircle(300, 1300, 5, 1200, 0xFFFFFFu, 1), 0);
    int rows = 0, calls = 0;
    Spans(dev_.draws, &rows, &calls);
    EXPECT_EQ(rows, 2401);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(D3D9::G_D3D_DrawCircle(300, 300, 0, 5, 0xFFFFFFu, 1), -1);
}

TEST_F(D3D9DrawGeometryTest, HugeOvalsAreCutAsTheSoftwareOvalIs) {
    // A radius past 16,384 and the target's size is cut to 16,384: the
    // middle row of an oval about x = -16000 ends at pixel 384.
    g_DrawState.targetWidth = 640;
    g_DrawState.targetHeight = 480;
    ASSERT_EQ(D3D9::G_D3D_DrawCircle(-16000, 100, 40000, 50, 0xFFFFFFu, 1), 0);
    int rows = 0, calls = 0;
    const auto spans = Spans(dev_.draws, &rows, &calls);
    ASSERT_TRUE(spans.count(100));
    EXPECT_FLOAT_EQ(spans.at(100).first, -0.5f);
    EXPECT_FLOAT_EQ(spans.at(100).second, 385 - 0.5f);
}

TEST_F(D3D9DrawGeometryTest, OutlineOvalsPlotOnlyInsideTheArea) {
    SetArea(0, 0, 50, 480);
    ASSERT_EQ(D3D9::G_D3D_DrawCircle(50, 100, 20, 12, 0xFFFFFFu, 0), 0);
    size_t points = 0;
    for (auto& d : dev_.draws) {
        ASSERT_EQ(d.type, D3DPT_POINTLIST);
        const auto* v = reinterpret_cast<const D3D9UntexturedVertex*>(d.bytes.data());
        for (size_t i = 0; i < d.bytes.size() / sizeof(D3D9UntexturedVertex); ++i, ++points) {
            EXPECT_LT(v[i].x, 50.0f);
            EXPECT_EQ(v[i].x, std::floor(v[i].x)) << "whole-number points";
        }
    }
    EXPECT_GT(points, 20u);
}

TEST(D3D9EdgeReplication, PaddingTakesTheLastColumnAndRow) {
    // A 3 x 2 image in a 4 x 3 lock of 4-byte pixels.
    uint32_t bits[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {0, 0, 0, 0}};
    D3D9ReplicateEdges(reinterpret_cast<uint8_t*>(bits), 16, 4, 3, 2, 1, 1);
    const uint32_t expected[3][4] = {{1, 2, 3, 3}, {4, 5, 6, 6}, {4, 5, 6, 6}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(bits[y][x], expected[y][x]) << x << ", " << y;
    // 2-byte pixels, only the extra row.
    uint16_t small[2][3] = {{7, 8, 99}, {0, 0, 99}};
    D3D9ReplicateEdges(reinterpret_cast<uint8_t*>(small), 6, 2, 2, 1, 0, 1);
    EXPECT_EQ(small[1][0], 7);
    EXPECT_EQ(small[1][1], 8);
    EXPECT_EQ(small[1][2], 99);
}

} // namespace
