/*
 * Draws boxes, lines, triangles, thick lines and ovals in one colour, as untextured vertices
 * placed in target pixels. Each shape calls Start, writes positions through Put at the shared 2D
 * depth and tints them with D3D9ShapeColour. Boxes, thin lines and triangles reserve room in the
 * vertex batch and commit the number they reserved. Thick lines and ovals bypass the batch: they
 * flush what is pending first, so that the drawing order holds, and then draw from their own
 * vertices.
 */
#include "graphics/d3d9/d3d9_shapes.h"
#include "core/base_functions.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_quad.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/oval_trace.h"
#include "graphics/graphics_system_state.h"
#include <utility>

namespace DuZiz {

// Multiplies the colour by the batch's diffuse colour channel by channel, rounding down: 128 times
// 128 gives 16384 / 255 = 64, and 255 leaves the other factor unchanged. Alpha comes from the
// batch alone.
uint32_t D3D9ShapeColour(uint32_t colour) {
    int red = 0, green = 0, blue = 0;
    UnpackScreenColor(colour, &red, &green, &blue);
    const uint32_t batch = g_D3D9Batch.diffuse;
    const uint32_t r = ((batch >> 16) & 0xFF) * uint32_t(red) / 255;
    const uint32_t g = ((batch >> 8) & 0xFF) * uint32_t(green) / 255;
    const uint32_t b = (batch & 0xFF) * uint32_t(blue) / 255;
    return (batch & 0xFF000000u) | r << 16 | g << 8 | b;
}

namespace {

// Unbinds the texture, opens the scene and prepares for an untextured shape.
void Start() {
    Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_PrepareDrawIfNeeded(0x20);
}

D3D9UntexturedVertex* Room(int count, int primitiveType) {
    return reinterpret_cast<D3D9UntexturedVertex*>(Graphics_D3D9_ReserveVertices(count, primitiveType));
}

// Leaves the colour untouched, so the caller must set it on the vertices where it counts.
void Put(D3D9UntexturedVertex& v, float x, float y) {
    v.x = x;
    v.y = y;
    v.z = g_DrawState.vertexDepth2D;
    v.rhw = 1.0f;
}

// Six vertices of the rectangle (l, t)-(r, b) in the quad order. Pixel
// centres lie on whole numbers here, so the edges move half a pixel up and
// left: on whole numbers they would cut through the centres, which a
// multisampled target would take as half-covered pixels all round.
void Quad(D3D9UntexturedVertex* v, float l, float t, float r, float b) {
    l -= 0.5f, t -= 0.5f, r -= 0.5f, b -= 0.5f;
    // Both triangles turn clockwise on the screen, so culling treats them alike; v[0] and v[3] are
    // their first vertices.
    Put(v[0], l, t);
    Put(v[1], r, t);
    Put(v[2], l, b);
    Put(v[3], r, b);
    Put(v[4], l, b);
    Put(v[5], r, t);
}

} // namespace

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D9.device) return -1;
    // Corners may come in either order, and right and bottom are exclusive: (10, 10)-(5, 8)
    // becomes 5-10 by 8-10, five by two pixels. Clipping comes before Start, so an empty box
    // returns without touching the drawing state.
    IntRect r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    ClampRectIntoRect(&r, &g_DrawState.drawArea);
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return 0;
    Start();
    D3D9UntexturedVertex* v = Room(6, D3DPT_TRIANGLELIST);
    Quad(v, float(r.left), float(r.top), float(r.right), float(r.bottom));
    // Colouring only the first vertex of each triangle relies on flat shading, where Direct3D 9
    // takes the whole triangle's colour from that vertex.
    v[0].colour = v[3].colour = D3D9ShapeColour(colour);
    Graphics_D3D9_CommitVertices(6);
    return 0;
}

int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D9.device) return -1;
    const IntRect box = OutlineBoxRect(x1, y1, x2, y2);
    Start();
    D3D9UntexturedVertex* v = Room(24, D3DPT_TRIANGLELIST);
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    // In a box at least two pixels wide and high the four sides share no pixel, so a translucent
    // colour is not blended twice at the corners. A ten by ten box gets 10 + 9 + 9 + 8 = 36
    // pixels.
    Quad(v, l, t, r, t + 1);
    Quad(v + 6, r - 1, t + 1, r, b);
    Quad(v + 12, l, t + 1, l + 1, b);
    Quad(v + 18, l + 1, b - 1, r - 1, b);
    const uint32_t c = D3D9ShapeColour(colour);
    for (int i = 0; i < 24; ++i) v[i].colour = c;
    Graphics_D3D9_CommitVertices(24);
    return 0;
}

int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!g_D3D9.device) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    Start();
    D3D9UntexturedVertex* v = Room(2, D3DPT_LINELIST);
    float ex = float(x2), ey = float(y2);
    // A vertical or horizontal line has its end pulled a tenth of a pixel towards its start, off
    // the pixel centre: 2 to 8 ends at 7.9, 8 to 2 at 2.1. Slanted lines keep their exact end.
    if (x1 == x2) ey += y1 < y2 ? -0.1f : 0.1f;
    else if (y1 == y2) ex += x1 < x2 ? -0.1f : 0.1f;
    Put(v[0], float(x1), float(y1));
    Put(v[1], ex, ey);
    v[0].colour = v[1].colour = D3D9ShapeColour(colour);
    Graphics_D3D9_CommitVertices(2);
    return 0;
}

int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (!g_D3D9.device) return -1;
    Start();
    const uint32_t c = D3D9ShapeColour(colour);
    if (fill) {
        // Positive when the corners run clockwise on the screen, where y grows downwards. Cull
        // mode 1 needs it positive, mode 2 negative, and swapping two corners flips the sign: (0,
        // 0), (0, 10), (10, 0) gives -100 and is swapped in mode 1. The products are 64-bit
        // because they can pass the int range.
        const long long cross = (long long)(x2 - x1) * (y3 - y1) - (long long)(x3 - x1) * (y2 - y1);
        const bool swap = (g_DrawState.cullMode == 1 && cross <= 0) || (g_DrawState.cullMode == 2 && cross >= 0);
        if (swap) {
            std::swap(x2, x3);
            std::swap(y2, y3);
        }
        D3D9UntexturedVertex* v = Room(3, D3DPT_TRIANGLELIST);
        Put(v[0], float(x1), float(y1));
        Put(v[1], float(x2), float(y2));
        Put(v[2], float(x3), float(y3));
        v[0].colour = c;
        Graphics_D3D9_CommitVertices(3);
        return 0;
    }
    D3D9UntexturedVertex* v = Room(6, D3DPT_LINELIST);
    const int p[6][2] = {{x1, y1}, {x2, y2}, {x2, y2}, {x3, y3}, {x3, y3}, {x1, y1}};
    for (int i = 0; i < 6; ++i) {
        Put(v[i], float(p[i][0]), float(p[i][1]));
        v[i].colour = c;
    }
    Graphics_D3D9_CommitVertices(6);
    return 0;
}

// The points are the corners in order round the quad, so p0 lies opposite p2. A null point draws
// nothing and returns 0.
int Graphics_D3D9_DrawThickLine(uint32_t colour, const float* p0, const float* p1, const float* p2, const float* p3) {
    if (!g_D3D9.device) return -1;
    if (!p0 || !p1 || !p2 || !p3) return 0;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Start();
    auto cross = [](float ax, float ay, float bx, float by) { return ax * by - ay * bx; };
    // The turns at p0 and p2, positive for clockwise; c2 decides when the first triangle has no
    // area. The strip needs p1 and p3 in the middle, and swapping them reverses its facing. (0,
    // 0), (10, 0), (10, 2), (0, 2) gives c1 = 20 and keeps the order.
    const float c1 = cross(p1[0] - p0[0], p1[1] - p0[1], p3[0] - p0[0], p3[1] - p0[1]);
    const float c2 = cross(p3[0] - p2[0], p3[1] - p2[1], p1[0] - p2[0], p1[1] - p2[1]);
    const float* order[4] = {p0, p1, p3, p2};
    if (c1 < 0 || (c1 == 0 && c2 <= 0)) std::swap(order[1], order[2]);
    D3D9UntexturedVertex v[4];
    const uint32_t c = D3D9ShapeColour(colour);
    for (int i = 0; i < 4; ++i) {
        Put(v[i], order[i][0], order[i][1]);
        v[i].colour = c;
    }
    Graphics_D3D9_StateCache_SetVertexFormat(1);
    Graphics_D3D9_DrawPrimitive2D(D3DPT_TRIANGLESTRIP, 2, v, sizeof(D3D9UntexturedVertex));
    ++g_GraphicsSystemState.drawCallCounter;
    return 0;
}

namespace {

// Must stay even: a filled oval adds two vertices per row, and an odd limit would split a line
// between two draws.
constexpr int kOvalChunk = 2000;   // vertices per draw

// Collects vertices in `work` and draws them whenever a chunk is full. A partial chunk stays until
// Out is called, so every oval must end with that call.
struct OvalDraw {
    int cx, cy;
    uint32_t colour;
    IntRect area;
    D3D9UntexturedVertex* work;
    int count;
    D3DPRIMITIVETYPE type;
    uint8_t* rowsDone;
    void Add(float x, float y) {
        Put(work[count], x, y);
        work[count].colour = colour;
        if (++count >= kOvalChunk) Out();
    }
    void Out() {
        if (count > 0) {
            const UINT primitives = UINT(type == D3DPT_LINELIST ? count / 2 : count);
            Graphics_D3D9_DrawPrimitive2D(type, primitives, work, sizeof(D3D9UntexturedVertex));
            ++g_GraphicsSystemState.drawCallCounter;
        }
        count = 0;
    }
};

int DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill) {
    if (!g_D3D9.device) return -1;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (rx == 0 || ry == 0) return -1;
    rx = LimitOvalRadius(rx, g_DrawState.targetWidth, g_DrawState.targetHeight);
    ry = LimitOvalRadius(ry, g_DrawState.targetWidth, g_DrawState.targetHeight);
    auto* work = static_cast<D3D9UntexturedVertex*>(
        TrackedAlloc(sizeof(D3D9UntexturedVertex) * kOvalChunk, __FILE__, __LINE__));
    if (!work) return -1;
    Start();
    Graphics_D3D9_StateCache_SetVertexFormat(1);
    const IntRect area = g_DrawState.drawArea;
    uint8_t* rows = nullptr;
    if (fill) {
        // One flag per row above the area's bottom edge; a negative bottom counts as 0, and the
        // extra byte keeps the size above zero.
        rows = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(area.bottom > 0 ? area.bottom : 0) + 1, __FILE__, __LINE__));
        if (!rows) {
            AddLogLine(L"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
            TrackedFree(work);
            return -1;
        }
    }
    OvalDraw d = {cx, cy, D3D9ShapeColour(colour), area, work, 0, fill ? D3DPT_LINELIST : D3DPT_POINTLIST, rows};
    if (fill) {
        TraceOvalRows(rx, ry, [](void* p, int dy, int w) {
            auto* o = static_cast<OvalDraw*>(p);
            const int row = o->cy + dy;
            if (row < o->area.top || row >= o->area.bottom || row < 0) return;
            const int start = o->cx - w, end = o->cx + w;
            if (end < o->area.left || start >= o->area.right) return;
            // A row reported again is skipped, since a second span would blend a translucent
            // colour twice; the first span that meets the area is kept.
            if (o->rowsDone[row]) return;
            o->rowsDone[row] = 1;
            const int s = start > o->area.left ? start : o->area.left;
            // `end` is the last pixel of the span, hence right - 1 here and the + 1 below. Centre
            // 16 with half width 10 covers pixels 6 to 26, and the line ends at 27 before spanEnd
            // is added.
            const int e = end < o->area.right - 1 ? end : o->area.right - 1;
            o->Add(float(s) + g_D3D9PixelCentre.spanStart, float(row));
            o->Add(float(e) + 1 + g_D3D9PixelCentre.spanEnd, float(row));
        }, &d);
    } else {
        TraceOvalPoints(rx, ry, [](void* p, int dx, int dy) {
            auto* o = static_cast<OvalDraw*>(p);
            const int x = o->cx + dx, y = o->cy + dy;
            if (x < o->area.left || x >= o->area.right || y < o->area.top || y >= o->area.bottom) return;
            o->Add(float(x), float(y));
        }, &d);
    }
    // Draws the last partial chunk, and must come before `work` is freed because it reads from it.
    d.Out();
    TrackedFree(rows);
    TrackedFree(work);
    return 0;
}

} // namespace

namespace D3D9 {
int G_D3D_DrawCircle(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    return DrawOval(x, y, radiusX, radiusY, colour, fill);
}
} // namespace D3D9

int Graphics_D3D9_DrawTestCircle(uint32_t colour) { return DrawOval(16, 16, 10, 10, colour, 1); }

} // namespace DuZiz
