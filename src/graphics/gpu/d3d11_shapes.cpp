/*
 * Turns each shape into untextured vertices, tinted by D3D11ShapeColor and placed at the current
 * 2D depth. Rectangles, lines and triangles clear the texture through Unbind, take space in the
 * batch sink through Room and write their vertices there. Ovals and caller-made vertex lists go to
 * the device through drawNow instead, so they first flush both the pending batch and the pending
 * model draw to keep the drawing order. FillD3D11ShapeSlots puts these functions into the back-end
 * table, some through small adapters that match the slots' signatures.
 */
#include "graphics/gpu/d3d11_shapes.h"
#include "graphics/graphics_system_state.h"
#include "core/base_functions.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/oval_trace.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_quad.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include <cstring>

namespace DuZiz {

namespace {

// Must run before Room: it sets the texture and draw state that the reserved vertices will be
// drawn with.
void Unbind() {
    if (g_D3D11StandardDraw.textureView) Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    Graphics_D3D11_PrepareDrawOnChange(0x20);
}

// A model draw still pending is flushed first, or it would land on top of a shape asked for after
// it. The result points at `count` vertices for the caller to fill; callers turn null into -1.
UntexturedVertex* Room(int topology, int count) {
    if (PendingDrawModel) MDL_FlushPendingDraw();
    return static_cast<UntexturedVertex*>(g_D3D11DrawSink.reserve(0, topology, count));
}

UntexturedVertex V(float x, float y, uint32_t colour) { return {x, y, g_DrawState.vertexDepth2D, 1.0f, colour}; }

// Two triangles of the quad (l, t)-(r, b) in the quad order.
void Quad(UntexturedVertex* v, float l, float t, float r, float b, uint32_t colour) {
    // Both triangles turn clockwise on screen, so culling treats the two halves alike.
    v[0] = V(l, t, colour);
    v[1] = V(r, t, colour);
    v[2] = V(l, b, colour);
    v[3] = V(r, b, colour);
    v[4] = V(l, b, colour);
    v[5] = V(r, t, colour);
}

// A line from (x1, y1) to (x2, y2) through the pixel centres, so that the
// device covers the pixels from the first end up to the second, as the
// software line does; a line along an axis is nudged a tenth back towards
// its start, off the centres, so that neither end is a tie.
void PutLine(UntexturedVertex* v, int x1, int y1, int x2, int y2, uint32_t colour) {
    float ax = x1 + 0.5f, ay = y1 + 0.5f, bx = x2 + 0.5f, by = y2 + 0.5f;
    if (x1 == x2) {
        // For (3, 2) to (3, 5) the ends become (3.5, 2.4) and (3.5, 5.4): rows 2, 3 and 4 are
        // covered and row 5 is not.
        const float d = y1 < y2 ? -0.1f : 0.1f;
        ay += d;
        by += d;
    } else if (y1 == y2) {
        const float d = x1 < x2 ? -0.1f : 0.1f;
        ax += d;
        bx += d;
    }
    v[0] = V(ax, ay, colour);
    v[1] = V(bx, by, colour);
}

} // namespace

uint32_t D3D11ShapeColor(uint32_t colour) {
    int red = 0, green = 0, blue = 0;
    UnpackScreenColor(colour, &red, &green, &blue);
    const int channel[3] = {g_GraphicsSystemState.bgraVertexColor ? blue : red, green,
                            g_GraphicsSystemState.bgraVertexColor ? red : blue};
    uint8_t bytes[4];
    std::memcpy(bytes, &g_D3D11DiffuseColor, 4);
    // Scales with 255 as one, rounding down: diffuse 128 with channel 100 gives 12800 / 255 = 50.
    // Byte 3 stays out of the loop, so alpha comes from the diffuse colour alone.
    for (int i = 0; i < 3; ++i) bytes[i] = uint8_t(bytes[i] * channel[i] / 255);
    uint32_t out;
    std::memcpy(&out, bytes, 4);
    return out;
}

int Graphics_D3D11_DrawFilledRect(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D11DrawSink.ready()) return -1;
    // The corners may come in any order. Right and bottom are exclusive, so (10, 10)-(5, 5) fills
    // pixels 5 to 9 each way. A rectangle that the clamp leaves empty returns 0, not an error.
    IntRect r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    ClampRectIntoRect(&r, &g_DrawState.drawArea);
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return 0;
    Unbind();
    UntexturedVertex* v = Room(kD3D11TriangleList, 6);
    if (!v) return -1;
    Quad(v, float(r.left), float(r.top), float(r.right), float(r.bottom), D3D11ShapeColor(colour));
    return 0;
}

int Graphics_D3D11_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D11DrawSink.ready()) return -1;
    const IntRect box = OutlineBoxRect(x1, y1, x2, y2);
    Unbind();
    UntexturedVertex* v = Room(kD3D11TriangleList, 24);
    if (!v) return -1;
    const uint32_t c = D3D11ShapeColor(colour);
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    // The sides are cut to meet without overlapping, since a translucent colour would be blended
    // twice where they crossed. For a box (0, 0)-(10, 5) the top takes all of row 0, the right and
    // left take columns 9 and 0 in rows 1 to 4, and the bottom takes row 4 from 1 to 8.
    Quad(v, l, t, r, t + 1, c);
    Quad(v + 6, r - 1, t + 1, r, b, c);
    Quad(v + 12, l, t + 1, l + 1, b, c);
    Quad(v + 18, l + 1, b - 1, r - 1, b, c);
    return 0;
}

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D11DrawSink.ready()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    Unbind();
    UntexturedVertex* v = Room(kD3D11LineList, 2);
    if (!v) return -1;
    PutLine(v, x1, y1, x2, y2, D3D11ShapeColor(colour));
    return 0;
}

int Graphics_D3D11_DrawThickLine(uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                 float y4) {
    if (!g_D3D11DrawSink.ready()) return -1;
    Unbind();
    UntexturedVertex* v = Room(kD3D11TriangleList, 6);
    if (!v) return -1;
    const uint32_t c = D3D11ShapeColor(colour);
    v[0] = V(x1, y1, c);
    v[1] = V(x2, y2, c);
    v[2] = V(x4, y4, c);
    v[3] = V(x3, y3, c);
    v[4] = V(x4, y4, c);
    v[5] = V(x2, y2, c);
    return 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (!g_D3D11DrawSink.ready()) return -1;
    Unbind();
    const uint32_t c = D3D11ShapeColor(colour);
    if (fill) {
        // Twice the signed area, multiplied in 64 bits. With y pointing down it is positive when
        // the corners turn clockwise on screen: (0, 0), (10, 0), (0, 10) gives 100.
        const long long cross = (long long)(x2 - x1) * (y3 - y1) - (long long)(x3 - x1) * (y2 - y1);
        bool swap = false;
        // Swapping the last two corners reverses the turn, so mode 1 gets clockwise and mode 2
        // anticlockwise triangles whatever order the caller used. Other modes keep the order
        // given.
        if (g_DrawState.cullMode == 1) swap = cross <= 0;
        if (g_DrawState.cullMode == 2) swap = cross >= 0;
        UntexturedVertex* v = Room(kD3D11TriangleList, 3);
        if (!v) return -1;
        v[0] = V(float(x1), float(y1), c);
        v[1] = swap ? V(float(x3), float(y3), c) : V(float(x2), float(y2), c);
        v[2] = swap ? V(float(x2), float(y2), c) : V(float(x3), float(y3), c);
        return 0;
    }
    // The three sides lie on the pixels as lines of their own do.
    UntexturedVertex* v = Room(kD3D11LineList, 6);
    if (!v) return -1;
    // Each side stops short of its end pixel and the next side starts there, so the loop closes
    // without drawing a corner twice.
    PutLine(v, x1, y1, x2, y2, c);
    PutLine(v + 2, x2, y2, x3, y3, c);
    PutLine(v + 4, x3, y3, x1, y1, c);
    return 0;
}

namespace {
// Vertices per device draw. A quad takes 6, so 333 quads (1,998 vertices) fill a chunk and the
// next quad sends it out first.
constexpr int kOvalChunk = 2000;

// The context passed through the tracers' void pointer. It borrows both buffers; DrawOval
// allocates and frees them.
struct OvalDraw {
    int cx, cy;
    uint32_t colour;
    IntRect area;
    UntexturedVertex* work;
    int count;
    // One byte per row, set once the row is filled; null for an outline, which does not read it.
    uint8_t* rowsDone;
    // The pixels x from `left` to `right` - 1 of one row as a quad on the
    // pixel edges: the same pixels as the software oval on a plain target,
    // and every sample of them on a multisampled one (a point or a line
    // near the pixel centres leaves some samples of its pixels uncovered
    // and touches samples of the neighbours).
    void PutRun(int left, int right, int row) {
        if (count + 6 > kOvalChunk) Out();
        Quad(work + count, float(left), float(row), float(right), float(row + 1), colour);
        count += 6;
    }
    void Out() {
        if (count > 0) g_D3D11DrawSink.drawNow(0, kD3D11TriangleList, work, count);
        count = 0;
    }
};

int DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill, const IntRect& area) {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (!g_D3D11DrawSink.ready() || rx == 0 || ry == 0) return -1;
    rx = LimitOvalRadius(rx, g_DrawState.targetWidth, g_DrawState.targetHeight);
    ry = LimitOvalRadius(ry, g_DrawState.targetWidth, g_DrawState.targetHeight);
    Unbind();
    auto* work = static_cast<UntexturedVertex*>(TrackedAlloc(sizeof(UntexturedVertex) * kOvalChunk, __FILE__, __LINE__));
    if (!work) return -1;
    uint8_t* rows = nullptr;
    if (fill) {
        // Rows up to area.bottom - 1 are used as indexes; the extra byte keeps the size above zero
        // when the bottom is 0 or less.
        const size_t n = size_t(area.bottom > 0 ? area.bottom : 0) + 1;
        rows = static_cast<uint8_t*>(TrackedAllocZeroed(n, __FILE__, __LINE__));
        if (!rows) {
            AddLogLine(L"メモリの確保に失敗しました in G_D3D_DrawCircle");
            TrackedFree(work);
            return -1;
        }
    }
    OvalDraw d = {cx, cy, D3D11ShapeColor(colour), area, work, 0, rows};
    if (fill) {
        TraceOvalRows(rx, ry, [](void* p, int dy, int w) {
            auto* o = static_cast<OvalDraw*>(p);
            const int row = o->cy + dy;
            if (row < o->area.top || row >= o->area.bottom) return;
            const int start = o->cx - w, end = o->cx + w;
            if (end < o->area.left || start >= o->area.right) return;
            // A second quad over a filled row would blend the colour in twice.
            if (o->rowsDone[size_t(row)]) return;
            o->rowsDone[size_t(row)] = 1;
            // Both ends are included here, so PutRun gets e + 1. With cx 16 and w 10 the row spans
            // 6 to 26; a right edge of 20 cuts e to 19 and the run becomes 6 up to, but not
            // including, 20.
            const int s = start > o->area.left ? start : o->area.left;
            const int e = end < o->area.right - 1 ? end : o->area.right - 1;
            o->PutRun(s, e + 1, row);
        }, &d);
    } else {
        TraceOvalPoints(rx, ry, [](void* p, int dx, int dy) {
            auto* o = static_cast<OvalDraw*>(p);
            const int x = o->cx + dx, y = o->cy + dy;
            if (x < o->area.left || x >= o->area.right || y < o->area.top || y >= o->area.bottom) return;
            o->PutRun(x, x + 1, y);
        }, &d);
    }
    // Sends the last, partly filled chunk, and so has to come before the vertex buffer is freed.
    d.Out();
    TrackedFree(rows);
    TrackedFree(work);
    return 0;
}
} // namespace

int G_D3D_DrawCircle(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    return DrawOval(x, y, radiusX, radiusY, colour, fill, g_DrawState.drawArea);
}

int Graphics_D3D11_DrawTestCircle(uint32_t colour) {
    return DrawOval(16, 16, 10, 10, colour, 1, g_DrawState.drawArea);
}

int Graphics_D3D11_DrawUserVertices(const void* vertices, int count, int topology, GraphRecord* graph, int states3D,
                                    int tile) {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (!g_D3D11DrawSink.ready()) return -1;
    if (count <= 0 || !vertices) return 0;
    int flags = states3D ? 0x5880 : 0x5000;
    // A null graph, or one without an image or draw info, means untextured drawing.
    if (graph && graph->image && graph->drawInfoCount > 0) {
        flags |= 0x8000;
        if (graph->image->request.alpha) flags |= 0x10000;
        if (graph->image->request.alphaTest) flags |= 0x20000;
        // A tile number out of range falls back to tile 0.
        const int t = tile >= 0 && tile < graph->drawInfoCount ? tile : 0;
        const GraphDrawInfo& info = graph->drawInfo[t];
        if (info.tile) {
            const D3D11TileObjects& o = D3D11Tile(*info.tile);
            Graphics_D3D11_StandardDraw_SetTexture(o.texture, o.view);
        }
    } else {
        Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    }
    Graphics_D3D11_PrepareDrawOnChange(flags);
    // With this byte order the caller's vertices go out as they are, without a copy.
    if (g_GraphicsSystemState.bgraVertexColor)
        return g_D3D11DrawSink.drawNow(1, topology, vertices, count);
    // The device wants blue, green, red, alpha: a swapped copy, so the
    // caller's array is never touched.
    const size_t bytes = size_t(count) * sizeof(DrawGraphVertexFormat);
    auto* copy = static_cast<uint8_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    if (!copy) return -1;
    std::memcpy(copy, vertices, bytes);
    for (int i = 0; i < count; ++i) {
        // The colour sits 16 bytes into each vertex. Bytes 0 and 2 trade places, so 10, 20, 30,
        // 255 becomes 30, 20, 10, 255.
        uint8_t* c = copy + size_t(i) * sizeof(DrawGraphVertexFormat) + 16;
        const uint8_t t = c[0];
        c[0] = c[2];
        c[2] = t;
    }
    g_D3D11DrawSink.drawNow(1, topology, copy, count);
    TrackedFree(copy);
    return 0;
}

namespace {
int SlotOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int, int) {
    return G_D3D_DrawCircle(x, y, rx, ry, colour, fill);
}
// Each pointer must lead to at least two floats, x then y.
int SlotThick(uint32_t colour, const float* p1, const float* p2, const float* p3, const float* p4) {
    return Graphics_D3D11_DrawThickLine(colour, p1[0], p1[1], p2[0], p2[1], p3[0], p3[1], p4[0], p4[1]);
}
// The slot has no argument for these two, so it draws with tile 0 and without the 3D states.
int SlotUser(const void* vertices, int count, int topology, GraphRecord* graph) {
    return Graphics_D3D11_DrawUserVertices(vertices, count, topology, graph, 0, 0);
}
} // namespace

void FillD3D11ShapeSlots(GraphicsBackEnd* b) {
    b->DrawFilledRectOnDevice = Graphics_D3D11_DrawFilledRect;
    b->DrawBoxOutlineOnDevice = Graphics_D3D11_DrawRectOutline;
    b->DrawLineOnDevice = Graphics_D3D11_DrawLine;
    b->DrawTestCircleOnDevice = Graphics_D3D11_DrawTestCircle;
    b->DrawOvalOnDevice = SlotOval;
    b->DrawTriangleOnDevice = Graphics_D3D11_DrawTriangle;
    b->DrawThickLineOnDevice = SlotThick;
    b->DrawUserVerticesOnDevice = SlotUser;
}

} // namespace DuZiz
