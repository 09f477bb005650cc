#include "graphics/draw/draw_graph.h"
#include "core/library.h"
#include "core/tracked_memory.h"
#include "graphics/draw/inactive_wait.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/change_watch.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_blend.h"
#include "sound_movie/movie_handle.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace DuZiz {

namespace {

// A coordinate worked out in 64 bits, held to the int range: the far side
// of a graph near the ends of that range keeps its side of the screen
// instead of wrapping round to the other.
int HeldToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

constexpr const char* kSourceFile = "ViDodu";

// What the common road found for one draw.
struct Road {
    GraphRecord* graph;
    GraphRecord* blend;        // the live blend graph, or null
    bool gpu;                  // the graph's image lives on the GPU
    bool twoPass;              // blend mode 3 emulated around the GPU draw
};

// Towards zero, held to the int range: an edge far beyond it (a picture
// zoomed past the largest int) stays on its own side instead of coming out
// as the smallest int, which would turn a stretched draw round and spread
// it across the screen the other way.
int Trunc(float v) { return TruncateDoubleIntoIntRange(double(v)); }
int Trunc(double v) { return TruncateDoubleIntoIntRange(v); }

// The blend image must be a live graph laid over the drawn one and at
// least as large; the GPU samples any size.
bool BlendGraphCovers(const GraphRecord* blend, const GraphRecord* graph) {
    if (IsGpuPath()) return true;
    return blend != nullptr && g_DrawState.blendGraphPlacement == 0 && blend->width >= graph->width &&
           blend->height >= graph->height;
}

// Steps shared by every graph draw after the draw-area test: the wait
// while the window is inactive, the handle check, the blend image, the
// movie's advance, the 2D projection, and the choice of path. -1 when the draw is refused.
int OpenRoad(int graph, Road* road, bool checkBlend = true) {
    WaitIfWindowInactive();
    road->graph = GetGraphRecord(graph, 0);
    if (road->graph == nullptr || road->graph->image == nullptr) return -1;
    road->blend = nullptr;
    if (checkBlend && g_DrawState.blendGraph > 0) {
        road->blend = GetGraphRecord(g_DrawState.blendGraph, 0);
        if (!BlendGraphCovers(road->blend, road->graph)) return -1;
    }
    // A movie graph shows the frame due now: drawing it is what moves its
    // movie on (the platform players hand over their frames only here).
    const int movie = road->graph->image->movie;
    if (movie != -1 && movie != 0) AdvanceMovieFrame(movie);
    if (IsGpuPath() && !g_DrawState.begun2D) Begin2DDrawing();
    road->gpu = road->graph->image->hardware != 0;
    road->twoPass = road->gpu && g_DrawState.blendMode == kBlendSub && !g_GraphicsSystemState.blendOperationCapability;
    return 0;
}

// The software form of the draw's images; null target: nothing to draw into.
MEMIMG* SoftTarget() {
    MEMIMG* t = GetSoftwareDrawTarget();
    return t != nullptr && MemImg_IsValid(t) ? t : nullptr;
}
const MEMIMG* SoftBlend(const Road& road) {
    return road.blend != nullptr && road.blend->image != nullptr && !road.blend->image->hardware ? &road.blend->view
                                                                                              : nullptr;
}

IntRect ClampedIntoArea(IntRect r) {
    const IntRect& a = g_DrawState.drawArea;
    if (r.left < a.left || r.top < a.top || r.right > a.right || r.bottom > a.bottom) ClampRectIntoRect(&r, &a);
    return r;
}

// The draw, bracketed by the mask screen while it is active (on either
// path) and wrapped in the two passes of the blend mode 3 emulation when
// the device cannot subtract, both over the covered rectangle.
template <class Draw, class Covered>
int DrawBracketed(const Road& road, Draw draw, Covered covered) {
    const bool mask = g_MaskScreen.active != 0;
    if (!road.twoPass && !mask) return draw();
    const IntRect r = covered();
    const int rect[4] = {r.left, r.top, r.right, r.bottom};
    if (mask) BeginMaskedDraw(r.left, r.top, r.right, r.bottom);
    if (road.twoPass) BeginBlendMode3Pass(rect);
    int result = draw();
    if (road.twoPass) EndBlendMode3Pass(rect);
    if (mask) EndMaskedDraw(r.left, r.top, r.right, r.bottom);
    return result;
}

// The image a software draw of the graph reads. A graph that shares its
// store with the target (the target itself, a sub-graph of it, or the
// graph the target was cut from) is read from a copy taken before the
// draw, as on the devices: the blits run through the rows in place and
// would read again what they had just written.
class SoftSource {
public:
    SoftSource(const Road& road, const MEMIMG* target) : image_(&road.graph->view) {
        if (target != nullptr && road.graph->view.store == target->store && Copy(road.graph->view)) image_ = &copy_;
    }
    ~SoftSource() {
        if (image_ == &copy_) MemImg_Release(&copy_);
    }
    SoftSource(const SoftSource&) = delete;
    SoftSource& operator=(const SoftSource&) = delete;
    const MEMIMG* get() const { return image_; }

private:
    // A new image holding what `view` shows, in its format, with its key,
    // alpha and palette.
    bool Copy(const MEMIMG& view) {
        const MemImgStore& from = *view.store;
        if (MemImg_Create(&copy_, view.width, view.height, 0, from.colorKey, from.colorType, from.paletteFlag,
                          from.alphaFlag) < 0)
            return false;
        MemImgStore& to = *copy_.store;
        to.colorKeyEnable = from.colorKeyEnable;
        constexpr size_t kPaletteBytes = 2048;   // 256 entries of the widest palette form
        if (from.palette && to.palette) std::memcpy(to.palette, from.palette, kPaletteBytes);
        const size_t row = size_t(view.width) * size_t(from.format->bytesPerPixel);
        for (int y = 0; y < view.height; ++y)
            std::memcpy(copy_.pixels + ptrdiff_t(y) * to.pitch, view.pixels + ptrdiff_t(y) * from.pitch, row);
        return true;
    }
    MEMIMG copy_ = {};
    const MEMIMG* image_;
};

// Software draws into the software target.
int SoftwareDrawGraph(int x, int y, const Road& road, int transparency) {
    if (MEMIMG* t = SoftTarget()) MemImg_Blit(t, SoftSource(road, t).get(), x, y, transparency, SoftBlend(road));
    return 0;
}

int SoftwareDrawGraphStretched(int x1, int y1, int x2, int y2, const Road& road, int transparency) {
    const IntRect rect = {x1, y1, x2, y2};
    if (MEMIMG* t = SoftTarget())
        MemImg_StretchBlit(t, SoftSource(road, t).get(), &rect, transparency, SoftBlend(road));
    return 0;
}

// The transparency flag is not passed on: a turned graph always keys.
int SoftwareDrawGraphRotated(float x, float y, const Road& road, float scale, float angle) {
    if (MEMIMG* t = SoftTarget())
        MemImg_RotateBlit(t, SoftSource(road, t).get(), Trunc(x), Trunc(y), angle, scale, scale, 1, 0, 0,
                          SoftBlend(road));
    return 0;
}

// Corners top-left, top-right, bottom-left, bottom-right, u and v in texels.
int SoftwareDrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, const Road& road,
                          int transparency) {
    MEMIMG* t = SoftTarget();
    if (t == nullptr) return 0;
    const int w = road.graph->width, h = road.graph->height;
    const MemImgVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
    const MemImgVertex second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    const SoftSource source(road, t);
    MemImg_DrawTriangle(t, source.get(), first, transparency, SoftBlend(road), 0);
    MemImg_DrawTriangle(t, source.get(), second, transparency, SoftBlend(road), 0);
    return 0;
}

int SoftwareDrawGraphQuadFloat(const float* c, const Road& road, int transparency) {
    return SoftwareDrawGraphQuad(Trunc(c[0]), Trunc(c[1]), Trunc(c[2]), Trunc(c[3]), Trunc(c[4]), Trunc(c[5]),
                                 Trunc(c[6]), Trunc(c[7]), road, transparency);
}

IntRect BoundingBox(const float* xy, int count) {
    float l = xy[0], t = xy[1], r = xy[0], b = xy[1];
    for (int i = 1; i < count; ++i) {
        l = std::fmin(l, xy[2 * i]);
        r = std::fmax(r, xy[2 * i]);
        t = std::fmin(t, xy[2 * i + 1]);
        b = std::fmax(b, xy[2 * i + 1]);
    }
    return IntRect{Trunc(l), Trunc(t), Trunc(r), Trunc(b)};
}

IntRect Ordered(int x1, int y1, int x2, int y2) {
    return IntRect{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// The graph's corners turned by angle and scaled about its centre at (x, y).
IntRect RotatedBox(float x, float y, const GraphRecord* g, double scale, double angle) {
    float s, c;
    TableSinCos(float(angle), &s, &c);
    const float hw = g->widthf * 0.5f * float(scale), hh = g->heightf * 0.5f * float(scale);
    float xy[8];
    const float cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i) {
        xy[2 * i] = x + cx[i] * c - cy[i] * s;
        xy[2 * i + 1] = y + cx[i] * s + cy[i] * c;
    }
    // Widened in 64 bits and held to the int range: a graph zoomed past the
    // ends of that range would otherwise wrap its box round to an empty one.
    const IntRect b = BoundingBox(xy, 4);
    return ClampedIntoArea(
        {HeldToInt(int64_t(b.left) - 5), HeldToInt(int64_t(b.top) - 5), HeldToInt(int64_t(b.right) + 5),
         HeldToInt(int64_t(b.bottom) + 5)});
}

// Saves, narrows and restores the draw area of the rectangle forms. The
// back ends clip each quad against the area as they append it, so no
// flush is needed around the change.
class NarrowedArea {
public:
    explicit NarrowedArea(IntRect area) : saved_(g_DrawState.drawArea) {
        std::memcpy(savedF_, g_DrawState.drawAreaF, sizeof savedF_);
        ClampRectIntoRect(&area, &saved_);
        Set(area);
    }
    ~NarrowedArea() {
        Set(saved_);
        std::memcpy(g_DrawState.drawAreaF, savedF_, sizeof savedF_);
    }

private:
    static void Set(const IntRect& area) {
        g_DrawState.drawArea = area;
        if (!IsGpuPath()) MemImg_SetDrawArea(&area);
        g_DrawState.drawAreaF[0] = float(area.left);
        g_DrawState.drawAreaF[1] = float(area.top);
        g_DrawState.drawAreaF[2] = float(area.right);
        g_DrawState.drawAreaF[3] = float(area.bottom);
    }
    IntRect saved_;
    float savedF_[4];
};

// The polygon batch's work copy of the vertices, kept between calls.
void* g_BatchBuffer = nullptr;
int g_BatchBufferSize = 0;

} // namespace

int DrawGraphAt(int x, int y, int graph, int transparency) {
    if (!IsLibraryStarted()) return -1;
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    return DrawBracketed(
        road,
        [&] {
            return road.gpu ? DrawGraphOnDevice(x, y, road.graph, road.blend, transparency, 1, float(x), float(y))
                            : SoftwareDrawGraph(x, y, road, transparency);
        },
        [&] {
            // The far sides in 64 bits, held to the int range: near the end
            // of that range they would wrap round and turn the box over.
            return ClampedIntoArea(
                {x, y, HeldToInt(int64_t(x) + road.graph->width), HeldToInt(int64_t(y) + road.graph->height)});
        });
}

int GraphDrawCoverage(int graph, int transparency, int examinePixels) {
    if (!IsLibraryStarted() || IsGpuPath()) return -1;
    GraphRecord* record = GetGraphRecord(graph, 1);
    if (record == nullptr || record->image == nullptr) return 0;   // refused: nothing written
    const int movie = record->image->movie;
    if (record->header.pendingLoads > 0 || (movie != -1 && movie != 0) || record->image->hardware) return -1;
    if (!examinePixels || g_DrawState.drawAreaEmpty || g_DrawState.blendGraph > 0 || g_MaskScreen.active != 0)
        return 0;
    const MEMIMG* target = SoftTarget();
    if (target == nullptr || target->store == record->view.store) return 0;
    return MemImg_BlitReplaces(target, &record->view, transparency, &record->scanMemo);
}

int GetGraphPixelStamp(int graph, GraphPixelStamp* out) {
    if (!IsLibraryStarted() || IsGpuPath()) return -1;
    const GraphRecord* record = GetGraphRecord(graph, 1);
    if (record == nullptr || record->image == nullptr || record->image->hardware) return -1;
    const int movie = record->image->movie;
    if (record->header.pendingLoads > 0 || (movie != -1 && movie != 0)) return -1;
    if (!MemImg_IsValid(&record->view) || record->view.store->paletteFlag == 1) return -1;
    *out = MemImg_ViewStamp(&record->view);
    return 0;
}

namespace {

// The software target and the part of its draw area inside it, where a
// blit writes; null when there is none or drawing goes elsewhere.
MEMIMG* AreaOfSoftTarget(IntRect* area) {
    if (!IsLibraryStarted() || IsGpuPath() || g_MaskScreen.active != 0 || g_DrawState.drawAreaEmpty) return nullptr;
    MEMIMG* t = SoftTarget();
    if (t == nullptr || t->store->format == nullptr) return nullptr;
    return soft::ClipDrawArea(t, MemImgDrawState, area) ? t : nullptr;
}

} // namespace

namespace {

// One row of the area in the target, and its length in bytes.
size_t AreaRowBytes(const MEMIMG* t, const IntRect& a) {
    return size_t(a.right - a.left) * size_t(t->store->format->bytesPerPixel);
}
uint8_t* AreaRow(const MEMIMG* t, const IntRect& a, int y) {
    return t->pixels + std::ptrdiff_t(y) * t->store->pitch + std::ptrdiff_t(a.left) * t->store->format->bytesPerPixel;
}

// Calls copy(row in the target, its offset in a block of the area's rows
// laid end to end, bytes) for the area's rows; rows that lie end to end in
// the target too (an area as wide as the pitch) go as one.
template <class Copy>
void ForAreaRows(const MEMIMG* t, const IntRect& a, Copy copy) {
    const size_t row = AreaRowBytes(t, a), rows = size_t(a.bottom - a.top);
    if (row == size_t(t->store->pitch)) {
        copy(AreaRow(t, a, a.top), size_t(0), row * rows);
        return;
    }
    for (int y = a.top; y < a.bottom; ++y) copy(AreaRow(t, a, y), row * size_t(y - a.top), row);
}

} // namespace

int KeepDrawAreaPixels(DrawAreaPixels* out) {
    out->held = false;
    IntRect area;
    const MEMIMG* t = AreaOfSoftTarget(&area);
    if (t == nullptr) return -1;
    out->bytes.resize(AreaRowBytes(t, area) * size_t(area.bottom - area.top));
    ForAreaRows(t, area, [out](const uint8_t* line, size_t at, size_t n) { std::memcpy(out->bytes.data() + at, line, n); });
    out->area = area;
    out->format = t->store->format;
    out->held = true;
    // The draws that follow mark what they write over the target; a put
    // back copies only that.
    static uint64_t keeps = 0;
    out->keptAt = ++keeps;
    soft::WatchViewChanges(soft::WatchSlot::KeptArea, t, out->keptAt);
    return 0;
}

int PutBackDrawAreaPixels(const DrawAreaPixels& kept) {
    if (!kept.held) return -1;
    WaitIfWindowInactive();   // as each of the draws it stands for would
    IntRect area;
    MEMIMG* t = AreaOfSoftTarget(&area);
    if (t == nullptr || t->store->format != kept.format || area.left != kept.area.left ||
        area.top != kept.area.top || area.right != kept.area.right || area.bottom != kept.area.bottom)
        return -1;
    const size_t row = AreaRowBytes(t, area);
    if (kept.bytes.size() != row * size_t(area.bottom - area.top)) return -1;
    // Only what was drawn over since the pixels were kept or last put back,
    // where that is known; otherwise the whole area. The copy is a change
    // like any other to those who watch the target.
    const size_t bytes = t->store->format->bytesPerPixel;
    const bool known = soft::ForChangedRects(soft::WatchSlot::KeptArea, t, kept.keptAt, [&](const IntRect& changed) {
        IntRect r = changed;
        ClampRectIntoRect(&r, &area);
        if (r.left >= r.right || r.top >= r.bottom) return;
        const size_t from = size_t(r.left - area.left) * bytes, n = size_t(r.right - r.left) * bytes;
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(AreaRow(t, area, y) + from, kept.bytes.data() + row * size_t(y - area.top) + from, n);
        MemImg_MarkRectChanged(t, r);
    });
    if (!known) {
        ForAreaRows(t, area, [&kept](uint8_t* line, size_t at, size_t n) { std::memcpy(line, kept.bytes.data() + at, n); });
        MemImg_MarkRectChanged(t, area);
    }
    soft::WatchViewChanges(soft::WatchSlot::KeptArea, t, kept.keptAt);
    return 0;
}

int DrawGraphAtFloat(float x, float y, int graph, int transparency) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    const int ix = Trunc(x), iy = Trunc(y);
    return DrawBracketed(
        road,
        [&] {
            return road.gpu ? DrawGraphOnDevice(ix, iy, road.graph, road.blend, transparency, 0, x, y)
                            : SoftwareDrawGraph(ix, iy, road, transparency);
        },
        [&] { return ClampedIntoArea({ix, iy, ix + road.graph->width, iy + road.graph->height}); });
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparency) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    return DrawBracketed(
        road,
        [&] {
            if (!road.gpu) return SoftwareDrawGraphStretched(x1, y1, x2, y2, road, transparency);
            return DrawStretchedGraphOnDevice(x1, y1, x2, y2, road.graph, road.blend, transparency, 1, float(x1),
                                              float(y1), float(x2), float(y2));
        },
        [&] { return ClampedIntoArea(Ordered(x1, y1, x2, y2)); });
}

int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph, int transparency) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    const int ix1 = Trunc(x1), iy1 = Trunc(y1), ix2 = Trunc(x2), iy2 = Trunc(y2);
    return DrawBracketed(
        road,
        [&] {
            if (!road.gpu) return SoftwareDrawGraphStretched(ix1, iy1, ix2, iy2, road, transparency);
            return DrawStretchedGraphOnDevice(ix1, iy1, ix2, iy2, road.graph, road.blend, transparency, 0, x1, y1,
                                              x2, y2);
        },
        [&] { return ClampedIntoArea(Ordered(ix1, iy1, ix2, iy2)); });
}

int DrawGraphRotated(float x, float y, int graph, int transparency, int, int, double scale, double angle) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    return DrawBracketed(
        road,
        [&] {
            return road.gpu ? DrawRotatedGraphOnDevice(x, y, road.graph, road.blend, scale, angle, transparency)
                            : SoftwareDrawGraphRotated(x, y, road, float(scale), float(angle));
        },
        [&] { return RotatedBox(x, y, road.graph, scale, angle); });
}

int DrawGraphRotatedFloat(float x, float y, float scale, float angle, int graph, int transparency, int, int) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    return DrawBracketed(
        road,
        [&] {
            return road.gpu ? DrawRotatedGraphOnDevice(x, y, road.graph, road.blend, scale, angle, transparency)
                            : SoftwareDrawGraphRotated(x, y, road, scale, angle);
        },
        [&] { return RotatedBox(x, y, road.graph, scale, angle); });
}

int DrawGraphFlipped(int x, int y, int graph, int transparency, int flipX, int flipY) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    if (!flipX && !flipY) return DrawGraphAt(x, y, graph, transparency);
    // The far sides in 64 bits, held to the int range: a graph placed near
    // the end of that range would otherwise wrap its far side round to the
    // other end and be stretched across the whole screen.
    const int right = HeldToInt(int64_t(x) + record->width), bottom = HeldToInt(int64_t(y) + record->height);
    if (flipX && !flipY) return DrawGraphStretched(right, y, x, bottom, graph, transparency);
    if (!flipX) return DrawGraphStretched(x, bottom, right, y, graph, transparency);
    return DrawGraphStretched(right, bottom, x, y, graph, transparency);
}

int DrawGraphFlippedFloat(float x, float y, int graph, int transparency, int flipX, int flipY) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    const float w = record->widthf, h = record->heightf;
    if (!flipX && !flipY) return DrawGraphAtFloat(x, y, graph, transparency);
    if (flipX && !flipY) return DrawGraphStretchedFloat(x + w, y, x, y + h, graph, transparency);
    if (!flipX) return DrawGraphStretchedFloat(x, y + h, x + w, y, graph, transparency);
    return DrawGraphStretchedFloat(x + w, y + h, x, y, graph, transparency);
}

int DrawGraphTransformed(int x, int y, int, int, int graph, int, int, int, double scaleX, double scaleY,
                         double angle) {
    if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) return DrawGraphFlipped(x, y, graph, 1, 0, 0);
    return DrawGraphTransformedCore(float(x), float(y), 0.0f, 0.0f, graph, 0, 0, 0, scaleX, scaleY, angle);
}

int DrawGraphTransformedFloat(int x, int y, int centreX, int centreY, float scaleX, float scaleY, float angle,
                              int graph) {
    if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f)
        return DrawGraphFlipped(x - centreX, y - centreY, graph, 1, 0, 0);
    return DrawGraphTransformedFloatCore(float(x), float(y), float(centreX), float(centreY), graph, scaleX, scaleY,
                                         angle);
}

namespace {

// The four cases of the transformed draws, shared by the double and float
// forms: unchanged, only scaled, only turned, both.
template <class Real, class Rotated>
int TransformedDraw(float x, float y, float cx, float cy, int graph, Real sx, Real sy, Real angle, Rotated rotated) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    const float w = record->widthf, h = record->heightf;
    if (angle == Real(0) && sx == Real(1) && sy == Real(1)) return DrawGraphFlippedFloat(x - cx, y - cy, graph, 1, 0, 0);
    if (angle == Real(0)) {
        const float left = x - float(sx) * cx, top = y - float(sy) * cy;
        return DrawGraphStretchedFloat(left, top, left + w * float(sx), top + h * float(sy), graph, 1);
    }
    float s, c;
    TableSinCos(float(angle), &s, &c);
    if (sx == Real(1) && sy == Real(1)) {
        const float vx = w * 0.5f - cx, vy = h * 0.5f - cy;
        return rotated(x + vx * c - vy * s, y + vx * s + vy * c);
    }
    const float px[4] = {-cx, w - cx, w - cx, -cx}, py[4] = {-cy, -cy, h - cy, h - cy};
    float q[8];
    for (int i = 0; i < 4; ++i) {
        const float ux = px[i] * float(sx), uy = py[i] * float(sy);
        q[2 * i] = x + ux * c - uy * s;
        q[2 * i + 1] = y + ux * s + uy * c;
    }
    return DrawGraphQuadCore(graph, 1, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
}

} // namespace

int DrawGraphTransformedCore(float x, float y, float centreX, float centreY, int graph, int, int, int,
                             double scaleX, double scaleY, double angle) {
    return TransformedDraw<double>(x, y, centreX, centreY, graph, scaleX, scaleY, angle, [&](float px, float py) {
        return DrawGraphRotated(px, py, graph, 1, 0, 0, 1.0, angle);
    });
}

int DrawGraphTransformedFloatCore(float x, float y, float centreX, float centreY, int graph, float scaleX,
                                  float scaleY, float angle) {
    return TransformedDraw<float>(x, y, centreX, centreY, graph, scaleX, scaleY, angle, [&](float px, float py) {
        return DrawGraphRotatedFloat(px, py, 1.0f, angle, graph, 1, 0, 0);
    });
}

int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph) {
    return DrawGraphQuadCore(graph, 1, x1, y1, x2, y2, x3, y3, x4, y4);
}

int DrawGraphQuadCore(int graph, int transparency, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4) {
    if (g_DrawState.drawAreaEmpty) return 0;
    Road road;
    if (OpenRoad(graph, &road) < 0) return -1;
    const float xy[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    return DrawBracketed(
        road,
        [&] {
            if (!road.gpu) {
                // The software quad takes top-left, top-right, bottom-left,
                // bottom-right: the caller's bottom-right and bottom-left swap.
                const float corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
                return SoftwareDrawGraphQuadFloat(corners, road, transparency);
            }
            return DrawGraphToQuadOnDevice(x1, y1, x2, y2, x3, y3, x4, y4, road.graph, road.blend, transparency);
        },
        [&] { return BoundingBox(xy, 4); });
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, int graph, int, double scale,
                   double angle) {
    WaitIfWindowInactive();
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    Road road = {record, nullptr, record->image->hardware != 0, false};
    road.twoPass = road.gpu && g_DrawState.blendMode == kBlendSub && !g_GraphicsSystemState.blendOperationCapability;
    const IntRect rect = Ordered(x1, y1, x2, y2);
    if (scale <= 0.0) scale = 0.0001;
    const int w = record->width, h = record->height;
    const int ox = offsetX % w, oy = offsetY % h;   // remainder with the offset's sign
    float s, c;
    TableSinCos(float(angle), &s, &c);
    const double sc = scale * c, ss = scale * s;
    const double stepXx = w * sc, stepXy = w * ss;     // along the graph's x axis
    const double stepYx = -h * ss, stepYy = h * sc;    // along its y axis
    const double width = double(rect.right) - rect.left, height = double(rect.bottom) - rect.top;
    const double diagonal = std::sqrt(width * width + height * height);
    const double count = diagonal / ((w < h ? w : h) * scale);
    // The count is held to what quarter-pixel tiles would need: a scale
    // near 0 (0.0001 for any scale not above 0) would otherwise ask for
    // billions of tiles and hold the frame for hours.
    const double most = 4.0 * diagonal + 3.0;
    int64_t n = int64_t(count < most ? count : most) + 2;
    if (n % 2 == 0) ++n;

    const int savedArea[4] = {g_DrawState.drawArea.left, g_DrawState.drawArea.top, g_DrawState.drawArea.right,
                              g_DrawState.drawArea.bottom};
    SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
    const double vx = double(-(n * w / 2) - ox), vy = double(-(n * h / 2) - oy);
    const double startX = rect.left + width * 0.5 + vx * sc - vy * ss;
    const double startY = rect.top + height * 0.5 + vx * ss + vy * sc;

    // Of the n x n tiles only those that reach the draw area are drawn: a
    // rectangle far larger than the target (a framed picture shown at a
    // huge zoom) would otherwise cost a tile for every graph-sized piece of
    // it, billions of them. The area's corners are taken into tile units
    // (column i, row j) and the ranges widened by one tile for rounding.
    int64_t firstI = 0, lastI = n - 1, firstJ = 0, lastJ = n - 1;
    const IntRect& area = g_DrawState.drawArea;
    const double det = stepXx * stepYy - stepXy * stepYx;
    if (det != 0.0) {
        double minI = 1e300, maxI = -1e300, minJ = 1e300, maxJ = -1e300;
        const double cornerX[2] = {double(area.left), double(area.right)};
        const double cornerY[2] = {double(area.top), double(area.bottom)};
        for (double qx : cornerX)
            for (double qy : cornerY) {
                const double dx = qx - startX, dy = qy - startY;
                const double ti = (dx * stepYy - dy * stepYx) / det, tj = (dy * stepXx - dx * stepXy) / det;
                minI = std::min(minI, ti);
                maxI = std::max(maxI, ti);
                minJ = std::min(minJ, tj);
                maxJ = std::max(maxJ, tj);
            }
        auto within = [n](double v) { return int64_t(v < -1.0 ? -1.0 : v > double(n) ? double(n) : v); };
        firstI = std::max<int64_t>(firstI, within(std::floor(minI)) - 1);
        lastI = std::min<int64_t>(lastI, within(std::ceil(maxI)) + 1);
        firstJ = std::max<int64_t>(firstJ, within(std::floor(minJ)) - 1);
        lastJ = std::min<int64_t>(lastJ, within(std::ceil(maxJ)) + 1);
    }

    auto tiles = [&] {
        if (road.gpu) Begin2DDrawing();
        for (int64_t j = firstJ; j <= lastJ; ++j) {
            const double rowX = startX + double(j) * stepYx, rowY = startY + double(j) * stepYy;
            for (int64_t i = firstI; i <= lastI; ++i) {
                const double px = rowX + double(i) * stepXx, py = rowY + double(i) * stepXy;
                if (road.gpu) {
                    DrawGraphToQuadOnDevice(float(px), float(py), float(px + stepXx), float(py + stepXy),
                                            float(px + stepXx + stepYx), float(py + stepXy + stepYy),
                                            float(px + stepYx), float(py + stepYy), record, nullptr, 1);
                } else if (angle == 0.0) {
                    SoftwareDrawGraphStretched(Trunc(px), Trunc(py), Trunc(px + w * scale), Trunc(py + h * scale),
                                               road, 1);
                } else {
                    SoftwareDrawGraphQuad(Trunc(px), Trunc(py), Trunc(px + stepXx), Trunc(py + stepXy),
                                          Trunc(px + stepYx), Trunc(py + stepYy), Trunc(px + stepXx + stepYx),
                                          Trunc(py + stepXy + stepYy), road, 1);
                }
            }
        }
        if (road.gpu) Begin2DDrawing();
        return 0;
    };
    DrawBracketed(road, tiles, [&] { return ClampedIntoArea(rect); });
    SetClipRect(savedArea[0], savedArea[1], savedArea[2], savedArea[3]);
    return 0;
}

int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparency) {
    if (width <= 0 || height <= 0) return -1;
    if (g_DrawState.rectBySubGraph) {
        const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
        if (sub < 0) return -1;
        const int result = DrawGraphAt(x, y, sub, transparency);
        DeleteGraph(sub);
        return result;
    }
    // The part's far sides are summed in 64 bits: a part reaching past the
    // int range still ends at the draw area's edge.
    auto end = [](int from, int size) { return int(std::min<int64_t>(int64_t(from) + size, INT32_MAX)); };
    NarrowedArea area({x, y, end(x, width), end(y, height)});
    return DrawGraphAt(x - srcX, y - srcY, graph, transparency);
}

int DrawGraphRectStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int width, int height, int graph,
                           int transparency) {
    if (width <= 0 || height <= 0) return -1;
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    if (g_DrawState.rectBySubGraph) {
        const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
        if (sub < 0) return -1;
        const int result = DrawGraphStretched(x1, y1, x2, y2, sub, transparency);
        DeleteGraph(sub);
        return result;
    }
    const IntRect dest = Ordered(x1, y1, x2, y2);
    // The spans in 64 bits: a destination from one end of the int range to
    // the other would wrap in 32 and turn the part round.
    const float fx = float(int64_t(dest.right) - dest.left) / float(width);
    const float fy = float(int64_t(dest.bottom) - dest.top) / float(height);
    const float gw = record->widthf, gh = record->heightf;
    float left, right, top, bottom;
    if (x2 < x1) {
        left = float(dest.right) + float(srcX) * fx;
        right = left - gw * fx;
    } else {
        left = float(dest.left) - float(srcX) * fx;
        right = left + gw * fx;
    }
    if (y2 < y1) {
        top = float(dest.bottom) + float(srcY) * fy;
        bottom = top - gh * fy;
    } else {
        top = float(dest.top) - float(srcY) * fy;
        bottom = top + gh * fy;
    }
    NarrowedArea area(dest);
    return DrawGraphStretched(Trunc(left), Trunc(top), Trunc(right), Trunc(bottom), graph, 1);
}

int DrawGraphRectFloat(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparency) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    if (record->image->hardware && record->drawInfoCount == 1) {
        const GraphDrawInfo& info = GetGraphDrawInfo(record)[0];
        const float tw = float(info.tile->textureWidth), th = float(info.tile->textureHeight);
        const float u0 = float(srcX + info.tileX) / tw, v0 = float(srcY + info.tileY) / th;
        const float u1 = float(srcX + info.tileX + width) / tw, v1 = float(srcY + info.tileY + height) / th;
        const float xr = x + float(width), yb = y + float(height);
        const float vertices[16] = {x, y, u0, v0, xr, y, u1, v0, x, yb, u0, v1, xr, yb, u1, v1};
        const GraphQuadList list = {1, vertices, graph, 1};
        return DrawGraphQuadList(&list);
    }
    const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
    if (sub < 0) return -1;
    const int result = DrawGraphAtFloat(x, y, sub, transparency);
    DeleteGraph(sub);
    return result;
}

int DrawGraphRectStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                                int graph, int transparency) {
    if (width <= 0 || height <= 0) return -1;
    const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
    if (sub < 0) return -1;
    const int result = DrawGraphStretchedFloat(x1, y1, x2, y2, sub, transparency);
    DeleteGraph(sub);
    return result;
}

int DrawGraphWithWipeBlend(int graph, int, int transition, int border) {
    const int blend = g_DrawState.blendGraph, param = g_DrawState.blendBorderParam,
              range = g_DrawState.blendBorderRange;
    SetBlendImageGraph(transition, border, 64);
    DrawGraphAt(0, 0, graph, 0);
    SetBlendImageGraph(blend, param, range);
    return 0;
}

int DrawGraphQuadList(const GraphQuadList* list) {
    if (!IsLibraryStarted()) return -1;
    if (g_DrawState.drawAreaEmpty || list == nullptr) return 0;
    Road road;
    if (OpenRoad(list->graph, &road) < 0) return -1;
    if (!road.gpu) return 0;
    return DrawBracketed(
        road, [&] { return DrawGraphQuadListOnDevice(list, road.graph, road.blend); },
        [&] {
            IntRect r = list->count > 0 ? BoundingBox(list->vertices, 1) : IntRect{0, 0, 0, 0};
            for (int i = 0; i < list->count * 4; ++i) {
                const IntRect p = BoundingBox(list->vertices + i * 4, 1);
                r = {std::min(r.left, p.left), std::min(r.top, p.top), std::max(r.right, p.right),
                     std::max(r.bottom, p.bottom)};
            }
            return IntRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        });
}

int DrawGraphPolygonBatch(const void* vertices, int, int graph) {
    WaitIfWindowInactive();
    GraphRecord* record = nullptr;
    bool gpu;
    if (graph == -5) {
        gpu = IsGpuPath();
    } else {
        record = GetGraphRecord(graph, 0);
        if (record == nullptr || record->image == nullptr) return -1;
        const int movie = record->image->movie;
        if (movie != -1 && movie != 0) AdvanceMovieFrame(movie);
        gpu = record->image->hardware != 0;
    }
    if (!gpu) return 0;
    const void* drawn = vertices;
    const int bright = g_DrawState.bright & 0xFFFFFF;
    if (bright != 0xFFFFFF || (g_DrawState.blendMode != kBlendNone && g_DrawState.blendParam != 255)) {
        constexpr int kBytes = 4 * 28;
        if (g_BatchBufferSize < kBytes) {
            void* grown = TrackedAlloc(kBytes, kSourceFile, __LINE__);
            if (grown == nullptr) return -1;
            TrackedFree(g_BatchBuffer);
            g_BatchBuffer = grown;
            g_BatchBufferSize = kBytes;
        }
        std::memcpy(g_BatchBuffer, vertices, kBytes);
        uint8_t* v = static_cast<uint8_t*>(g_BatchBuffer);
        const int red = (bright >> 16) & 255, green = (bright >> 8) & 255, blue = bright & 255;
        for (int i = 0; i < 4; ++i) {
            uint8_t* colour = v + i * 28 + 16;   // blue, green, red, alpha
            colour[0] = uint8_t(MemImgMulTable[colour[0]][blue]);
            colour[1] = uint8_t(MemImgMulTable[colour[1]][green]);
            colour[2] = uint8_t(MemImgMulTable[colour[2]][red]);
            if (g_DrawState.blendMode != kBlendNone) colour[3] = uint8_t(MemImgMulTable[colour[3]][g_DrawState.blendParam]);
        }
        drawn = g_BatchBuffer;
    }
    Begin2DDrawing();
    constexpr int kTriangleStrip = 5;
    // The mask bracket spans the whole draw area, wherever in it the strip
    // lies.
    const bool mask = g_MaskScreen.active != 0;
    const IntRect area = g_DrawState.drawArea;
    if (mask) BeginMaskedDraw(area.left, area.top, area.right, area.bottom);
    if (g_DrawState.blendMode == kBlendSub && !g_GraphicsSystemState.blendOperationCapability) {
        const float* f = static_cast<const float*>(drawn);
        float xy[8];
        for (int i = 0; i < 4; ++i) {
            xy[2 * i] = f[i * 7];
            xy[2 * i + 1] = f[i * 7 + 1];
        }
        const IntRect r = ClampedIntoArea(BoundingBox(xy, 4));
        const int rect[4] = {r.left, r.top, r.right, r.bottom};
        BeginBlendMode3Pass(rect);
        DrawUserVerticesOnDevice(drawn, 4, kTriangleStrip, record);
        EndBlendMode3Pass(rect);
    } else {
        DrawUserVerticesOnDevice(drawn, 4, kTriangleStrip, record);
    }
    if (mask) EndMaskedDraw(area.left, area.top, area.right, area.bottom);
    return 0;
}

int ReleasePolygonBatchBuffer() {
    TrackedFree(g_BatchBuffer);
    g_BatchBuffer = nullptr;
    g_BatchBufferSize = 0;
    return 0;
}

} // namespace DuZiz
