/*
 * Draws 2D graphs on Direct3D 11 by turning the tiles of a graph into textured quads of two
 * triangles, or into a finer grid where a quad is too distorted for that. FillD3D11DrawSlots puts
 * the Slot functions into the back end's table, and they run their draw through
 * DrawReadingTheGraphAsItWas, which swaps in a copy of a texture that is also the draw target. A
 * draw binds the first tile, prepares the state under a flag key, then binds, places and appends
 * tile by tile through g_D3D11DrawSink. Pending model draws are flushed before 2D vertices are
 * added, so the drawing order holds. Results are 0 for success, which includes a graph found
 * outside the draw area, and -1 for failure.
 */
#include "graphics/gpu/d3d11_quad.h"
#include "core/base_functions.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/draw_target_share.h"
#include "graphics/draw/quad_grid.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_hardware.h"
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
#include "graphics/graph/graphics_startup.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

namespace {
int DeviceReady() { return g_D3D11.device ? 1 : 0; }

// Room for `count` vertices of 2D format `format` (0 untextured, 1
// textured, 2 blend-textured) in the batch, already counted. The batch
// takes its layout from its kind: vertices of another kind draw what is
// pending first. Null without a device or a mapped buffer.
void* ReserveBatchVertices(int format, int topology, int count) {
    if (!g_D3D11.device || format < 0 || format > 2 || count <= 0) return nullptr;
    // A request that equals the capacity is refused too, so count must stay strictly below it.
    if (count >= Graphics_D3D11_VertexCapacity(format)) return nullptr;
    D3D11VertexBatch& b = g_D3D11VertexBatch;
    if (b.kind != format) {
        // Pending vertices have the old kind's layout, so they must be drawn before the kind
        // changes.
        if (b.count) Graphics_D3D11_FlushPendingVertices(0, 0);
        b.kind = format;
    }
    uint8_t* at = Graphics_D3D11_ReserveVertices(count, topology);
    if (!at) return nullptr;
    // The vertices count as committed before the caller has written them. The caller must
    // therefore fill all of them before anything can flush the batch, or stale memory is drawn.
    Graphics_D3D11_CommitVertices(count);
    return at;
}
} // namespace

D3D11DrawSink D3D11BatchSink() {
    return {DeviceReady, ReserveBatchVertices, Graphics_D3D11_DrawVerticesNow, Graphics_D3D11_DrawIndexedVerticesNow};
}
// The quad code reaches the batch through these pointers, so whatever this table holds decides
// readiness and where the vertices go.
D3D11DrawSink g_D3D11DrawSink = D3D11BatchSink();

namespace {

// Four of these make a tile, in the order top left, top right, bottom left, bottom right. gx and
// gy are kept beside the screen position because the stretch and rotation formulas start from them
// and graph-relative blend coordinates are taken from them.
struct Corner {
    float x, y, u, v;      // screen position and texture coordinates
    float gx, gy;          // the tile corner in graph pixels
};

// The triangles 0,1,2 and 3,2,1 share the diagonal from corner 1 to corner 2 and wind the same
// way.
const int kQuadOrder[6] = {0, 1, 2, 3, 2, 1};

// The low bits come from the caller and the image adds its own above them: base 0x8001 with an
// alpha image gives 0x18001.
int Flags(const GraphRecord* graph, int base) {
    int flags = base;
    if (graph->image && graph->image->request.alpha) flags |= 0x10000;
    if (graph->image && graph->image->request.alphaTest) flags |= 0x20000;
    return flags;
}

const GraphDrawInfo* TileOf(const GraphRecord* graph, int i) { return &graph->drawInfo[i]; }

// While a graph that shares its image with the draw target is drawn: the
// tile it reads and the copy of that tile's texture read in its place.
struct TargetCopy {
    // Null while no copy is in force, so TileSource then returns each tile's own objects.
    const GraphTile* tile;
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
};
TargetCopy g_targetCopy = {};

// The texture and view a draw of `tile` reads.
D3D11TileObjects TileSource(const GraphTile& tile) {
    // A local copy, so putting in the substitute texture leaves the tile's own record untouched.
    D3D11TileObjects t = D3D11Tile(tile);
    if (&tile == g_targetCopy.tile) {
        t.texture = g_targetCopy.texture;
        t.view = g_targetCopy.view;
    }
    return t;
}

// Runs `draw` of `graph`. A graph that shares its image with the draw
// target is read from a copy of its texture taken before the draw (from
// the samples of a multisampled one), since the device does not read the
// texture it draws into; what the draw appends is drawn before the copy
// goes, so the next draw of it reads what this one left.
template <class Draw>
int DrawReadingTheGraphAsItWas(GraphRecord* graph, Draw draw) {
    // Only a single-tile image that is not a cube map is copied; other graphs are drawn straight
    // away.
    if (!g_D3D11.device || !SharesDrawTargetImage(graph) || graph->image->tileCount != 1 ||
        graph->image->request.cubeMap)
        return draw();
    const GraphTile& tile = graph->image->tiles[0];
    const D3D11TileObjects& own = D3D11Tile(tile);
    if (!own.texture) return draw();
    D3D11_TEXTURE2D_DESC desc;
    D3D11Texture2D_GetDesc(own.texture, &desc);
    // Size, format and mip count stay those of the source, as a whole-resource copy requires. Only
    // the usage and binding change, because the copy is just read by shaders.
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = 0;
    desc.MiscFlags = 0;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = desc.Format;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MipLevels = desc.MipLevels;
    // When the texture was made but its view was not, the texture is released here. The draw is
    // then given up with -1 before any pending work has been flushed.
    if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &texture)) ||
        FAILED(CreateD3D11ShaderResourceView(texture, &srv, &view))) {
        if (texture) ReleaseD3D11Texture2D(texture);
        return -1;
    }
    // Vertices and models still waiting may draw into this same image, so they must land before
    // the copy is taken or the copy would lack them.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (own.multisampleTexture)
        D3D11Context_ResolveSubresource(texture, 0, own.multisampleTexture, 0, desc.Format);
    else
        D3D11Context_CopyResource(texture, own.texture);
    g_targetCopy = {&tile, texture, view};
    const int result = draw();
    // The draw may only have appended vertices. They must reach the device while the copy is still
    // bound and alive.
    FlushPendingVertices(0);
    g_targetCopy = {};
    // Lets go of the copy before it is released. SetTileTexture compares view pointers, and a
    // stale one could match a later view created at the same address.
    Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    ReleaseD3D11ShaderResourceView(view);
    ReleaseD3D11Texture2D(texture);
    return result;
}

// Rebinds and runs the standard set-up only when the view differs, so a run of draws from one
// texture keeps its state. An entry without a tile leaves the binding as it is.
void SetTileTexture(const GraphDrawInfo* info) {
    if (!info->tile) return;
    const D3D11TileObjects t = TileSource(*info->tile);
    if (g_D3D11StandardDraw.textureView != t.view) {
        Graphics_D3D11_StandardDraw_SetTexture(t.texture, t.view);
        Graphics_D3D11_SetupStandardDraw();
    }
}

// The fallback of 1 keeps the divisions by texture size defined for an entry without a tile.
float TileTextureWidth(const GraphDrawInfo* info) { return info->tile ? float(info->tile->textureWidth) : 1.0f; }
float TileTextureHeight(const GraphDrawInfo* info) { return info->tile ? float(info->tile->textureHeight) : 1.0f; }

// The blend tile paired with tile i and its texture size.
const GraphDrawInfo* BlendTile(const GraphRecord* graph, const GraphRecord* blend, int i) {
    // Equal tile counts pair the tiles by index; otherwise every graph tile uses blend tile 0. A
    // four-tile graph with a one-tile blend graph thus reads tile 0 four times. An empty blend
    // graph gives null, and the draw goes on unblended.
    if (!blend || blend->drawInfoCount < 1) return nullptr;
    return blend->drawInfoCount == graph->drawInfoCount ? TileOf(blend, i) : TileOf(blend, 0);
}

// Binds tile `info` and the blend tile paired with it (null without a
// blend graph). The shader views are chosen by the standard set-up, so it
// runs again whenever either texture changed: a blend tile set without it
// would leave the previous tile's blend image in the view slot, and every
// tile of a blend draw past the first would blend against the wrong part
// of the blend graph.
void SetTileTextures(const GraphDrawInfo* info, const GraphDrawInfo* blendTile) {
    if (info->tile) {
        const D3D11TileObjects t = TileSource(*info->tile);
        Graphics_D3D11_StandardDraw_SetTexture(t.texture, t.view);
    }
    if (blendTile && blendTile->tile) {
        const D3D11TileObjects& t = D3D11Tile(*blendTile->tile);
        Graphics_D3D11_StandardDraw_SetBlendTexture(t.texture, t.view, blendTile->tile->textureWidth,
                                                    blendTile->tile->textureHeight);
    }
    if (g_D3D11StateCache.textureChangedFlag || g_D3D11StateCache.standardShaderFlag)
        Graphics_D3D11_SetupStandardDraw();
}

// Appends one quad (six vertices) of four corners.
int EmitQuad(const Corner c[4], const GraphDrawInfo* blendTile) {
    // A waiting model draw was issued earlier, so it goes first to stay beneath this quad.
    if (PendingDrawModel) MDL_FlushPendingDraw();
    const float z = g_DrawState.vertexDepth2D;
    if (!blendTile) {
        // The first argument must match the vertex type written below: 1 for the plain textured
        // format, 2 for the blend format. A mismatch would have the device read the vertices with
        // the wrong layout.
        auto* v = static_cast<DrawGraphVertexFormat*>(g_D3D11DrawSink.reserve(1, kD3D11TriangleList, 6));
        if (!v) return -1;
        for (int k = 0; k < 6; ++k) {
            const Corner& p = c[kQuadOrder[k]];
            v[k] = {p.x, p.y, z, 1.0f, g_D3D11DiffuseColor, p.u, p.v};
        }
        return 0;
    }
    auto* v = static_cast<DrawGraphBlendVertexFormat*>(g_D3D11DrawSink.reserve(2, kD3D11TriangleList, 6));
    if (!v) return -1;
    const float bw = TileTextureWidth(blendTile), bh = TileTextureHeight(blendTile);
    const float bx = blendTile->corners[0].x, by = blendTile->corners[0].y;
    const float ox = float(g_DrawState.blendGraphOffsetX), oy = float(g_DrawState.blendGraphOffsetY);
    // Placement 1 fixes the blend image to the screen; otherwise it follows the graph. The offset
    // has opposite signs in the two cases. With a blend texture 256 wide, bx 0 and ox 10, a screen
    // x of 138 gives (138 - 10) / 256 = 0.5, and a graph x of 118 gives (118 + 10) / 256 = 0.5.
    const bool screen = g_DrawState.blendGraphPlacement == 1;
    for (int k = 0; k < 6; ++k) {
        const Corner& p = c[kQuadOrder[k]];
        DrawGraphBlendVertexFormat& o = v[k];
        o.x = p.x;
        o.y = p.y;
        o.z = z;
        o.rhw = 1.0f;
        o.colour = g_D3D11DiffuseColor;
        o.blendU = screen ? (p.x - bx - ox) / bw : (p.gx - bx + ox) / bw;
        o.blendV = screen ? (p.y - by - oy) / bh : (p.gy - by + oy) / bh;
        o.u = p.u;
        o.v = p.v;
    }
    return 0;
}

// The position starts out equal to the graph pixel. Callers then overwrite x and y with a
// transform of gx and gy, which stay as the untouched source.
void LoadCorners(const GraphDrawInfo* info, Corner c[4]) {
    for (int k = 0; k < 4; ++k) {
        const GraphDrawInfoCorner& s = info->corners[k];
        c[k] = {s.x, s.y, s.u, s.v, s.x, s.y};
    }
}

// Clamps the corners into the draw area, moving u and v by the distance
// over the tile texture's size times the scale. The graph-relative blend
// coordinates move by the same distance.
void ClampCorners(Corner c[4], const GraphDrawInfo* info, float sx, float sy) {
    // The area is held as left, top, right, bottom. This works only for upright rectangles, where
    // u depends on x alone and v on y alone. At scale 2 with a texture 64 wide, tw is 128, so a
    // corner at x -32 against a left edge of 0 moves u by 32 / 128 = 0.25. A mirrored draw has a
    // negative scale, which turns the shift round. A tile wholly beyond an edge collapses to a
    // quad without area.
    const float* a = g_DrawState.drawAreaF;
    const float tw = TileTextureWidth(info) * sx, th = TileTextureHeight(info) * sy;
    for (int k = 0; k < 4; ++k) {
        Corner& p = c[k];
        if (p.x < a[0]) {
            p.u += (a[0] - p.x) / tw;
            p.gx += a[0] - p.x;
            p.x = a[0];
        } else if (p.x > a[2]) {
            p.u -= (p.x - a[2]) / tw;
            p.gx -= p.x - a[2];
            p.x = a[2];
        }
        if (p.y < a[1]) {
            p.v += (a[1] - p.y) / th;
            p.gy += a[1] - p.y;
            p.y = a[1];
        } else if (p.y > a[3]) {
            p.v -= (p.y - a[3]) / th;
            p.gy -= p.y - a[3];
            p.y = a[3];
        }
    }
}

// Checked first by the draws that take a graph, since they then read tile 0 without a further
// test.
bool Ready(const GraphRecord* graph) { return graph && g_D3D11DrawSink.ready() && graph->drawInfoCount > 0; }

} // namespace

int Graphics_D3D11_DrawGraphAt(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blend,
                               int transparent, int integerPosition) {
    if (!Ready(graph)) return -1;
    // The preparation key: the integer-position flag rides in bit 1 beside
    // the textured bit, so a change between integer and float draws
    // prepares again while a run of like draws only appends vertices.
    const int key = Flags(graph, ((integerPosition | 0x4000) << 1) | (transparent ? 1 : 0));
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(key);
    // The whole-number position decides visibility, while the float position places the vertices.
    const int where = ClassifyGraphInDrawArea(x, y, graph->width, graph->height, g_DrawState.drawArea);
    if (where == kGraphOutside) return 0;
    // The clip rectangle is passed on only when the graph crosses an edge of the draw area; null
    // stands for a graph that lies fully inside.
    const float* clip = where == kGraphClipped ? g_DrawState.drawAreaF : nullptr;
    const float ox = float(g_DrawState.blendGraphOffsetX), oy = float(g_DrawState.blendGraphOffsetY);
    const bool screenPlaced = g_DrawState.blendGraphPlacement == 1;
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        SetTileTextures(info, bt);
        if (PendingDrawModel) MDL_FlushPendingDraw();
        // Built locally first because the two vertex formats share the geometry: the plain one is
        // copied as it is, the blend one is filled field by field.
        DrawGraphVertexFormat quad[6];
        BuildGraphTileVertices(*info, xf, yf, g_DrawState.vertexDepth2D, g_D3D11DiffuseColor, clip, quad);
        if (!bt) {
            auto* v = static_cast<DrawGraphVertexFormat*>(g_D3D11DrawSink.reserve(1, kD3D11TriangleList, 6));
            if (!v) return -1;
            std::memcpy(v, quad, sizeof quad);
            continue;
        }
        auto* v = static_cast<DrawGraphBlendVertexFormat*>(g_D3D11DrawSink.reserve(2, kD3D11TriangleList, 6));
        if (!v) return -1;
        // Clamped corners carry their blend coordinates along, since both
        // follow from the final position.
        const float bw = TileTextureWidth(bt), bh = TileTextureHeight(bt);
        const float bx = bt->corners[0].x, by = bt->corners[0].y;
        for (int k = 0; k < 6; ++k) {
            const DrawGraphVertexFormat& q = quad[k];
            DrawGraphBlendVertexFormat& o = v[k];
            o.x = q.x;
            o.y = q.y;
            o.z = q.z;
            o.rhw = q.rhw;
            o.colour = q.colour;
            // Subtracting xf turns the screen position back into a graph pixel. With xf 100, a
            // vertex at 130, bx 0, ox 2 and a blend texture 64 wide, blendU is (130 - 100 + 2) /
            // 64 = 0.5.
            o.blendU = screenPlaced ? (q.x - bx - ox) / bw : (q.x - xf - bx + ox) / bw;
            o.blendV = screenPlaced ? (q.y - by - oy) / bh : (q.y - yf - by + oy) / bh;
            o.u = q.u;
            o.v = q.v;
        }
    }
    return 0;
}

int Graphics_D3D11_DrawStretchedGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                      GraphRecord* graph, GraphRecord* blend, int transparent, int noBilinearAlpha) {
    if (!Ready(graph)) return -1;
    // A rectangle without width or height counts as a failure, unlike one outside the draw area,
    // which returns 0.
    if (x1 == x2 || y1 == y2) return -1;
    // The options are added rather than combined with OR, so transparent must be 0 or 1; a 2 would
    // read as the flag added on the next line.
    int flags = Flags(graph, 0x8000) + transparent;
    if (noBilinearAlpha && g_DrawState.textureFilterMode != 1) flags += 0x2;
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(flags);
    // Swapped ends give a negative scale, which mirrors the image. For x from 100 to 300 and a
    // graph 100 wide, sx is 2, and a tile corner at graph x 50 lands on 200.
    const float sx = (x2f - x1f) / graph->widthf, sy = (y2f - y1f) / graph->heightf;
    const IntRect& a = g_DrawState.drawArea;
    // A mirrored rectangle has its ends reversed, so they are put in order before being compared
    // with the draw area.
    const int minX = x1 < x2 ? x1 : x2, maxX = x1 < x2 ? x2 : x1;
    const int minY = y1 < y2 ? y1 : y2, maxY = y1 < y2 ? y2 : y1;
    bool clip = false;
    if (!(a.left <= minX && a.top <= minY && maxX <= a.right && maxY <= a.bottom)) {
        // Right and bottom are exclusive: with a right edge of 640, a rectangle starting at 640 is
        // already outside.
        if (minX >= a.right || minY >= a.bottom || maxX <= a.left || maxY <= a.top) return 0;
        clip = true;
    }
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        SetTileTextures(info, bt);
        Corner c[4];
        LoadCorners(info, c);
        for (Corner& p : c) {
            p.x = x1f + sx * p.gx;
            p.y = y1f + sy * p.gy;
        }
        if (clip) ClampCorners(c, info, sx, sy);
        if (EmitQuad(c, bt) < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_DrawRotatedGraph(GraphRecord* graph, GraphRecord* blend, double scale, double angle, int x, int y,
                                    float xf, float yf) {
    if (!Ready(graph) || scale == 0) return -1;
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(Flags(graph, 0x8001));
    float s = 0, c = 1;
    // An angle of 0 keeps the exact values 0 and 1, so an unrotated draw gains no rounding error.
    if (angle != 0) SinCosFloat(&s, &c, float(angle));
    float cx, cy, px, py;
    bool snap = false;
    const int W = graph->width, H = graph->height;
    // With filter mode 0 the centre is tied to the pixel grid through the whole position; the
    // other modes use the float position as given.
    if (g_DrawState.textureFilterMode != 0) {
        cx = graph->widthf / 2;
        cy = graph->heightf / 2;
        px = xf;
        py = yf;
    } else {
        cx = float(W) / 2;
        cy = float(H) / 2;
        px = float(x);
        py = float(y);
        // A fractional position is replaced by the centre of its pixel, and the tiles are checked
        // for the half-pixel shift further down.
        if (std::fabs(xf - float(x)) >= 1e-5f || std::fabs(yf - float(y)) >= 1e-5f) {
            px = float(x) + 0.5f;
            py = float(y) + 0.5f;
            snap = true;
        } else if (scale == 1.0) {
            // An odd size has its centre on a half pixel, which would put the edges between
            // pixels. With both sides 33, the left edge becomes x - 0.5 - 16.5 = x - 17. With only
            // the width 33, cx becomes 16 and the left edge x - 16.
            const bool oddW = W % 2 != 0, oddH = H % 2 != 0;
            if (oddW && oddH) {
                px = float(x) - 0.5f;
                py = float(y) - 0.5f;
            } else {
                if (oddW) cx -= 0.5f;
                if (oddH) cy -= 0.5f;
            }
        }
    }
    if (blend) snap = false;
    const float sc = float(scale);
    const float tolerance = graph->drawInfoCount == 1 ? 1e-4f : 0.001f;
    // Tells whether v lies on a whole pixel within rounding. Graphs of several tiles also accept
    // values just below one: 4.9995 counts as whole for them but not for a single tile.
    auto whole = [&](float v) {
        const float f = v - std::floor(v);
        return graph->drawInfoCount == 1 ? f < tolerance : (f < tolerance || f > 0.999f);
    };
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        SetTileTextures(info, bt);
        Corner q[4];
        LoadCorners(info, q);
        for (Corner& p : q) {
            // Scales about the graph's centre and then rotates. Screen y grows downwards, so
            // positive angles turn clockwise: at a quarter turn, a point 10 to the right of the
            // centre lands 10 below it.
            const float dx = (p.gx - cx) * sc, dy = (p.gy - cy) * sc;
            p.x = px + dx * c - dy * s;
            p.y = py + dx * s + dy * c;
        }
        if (snap) {
            // Only a tile with an upright side is shifted: side 0-2 is upright near 0 or 180
            // degrees, side 0-1 near 90 or 270. A 33-wide graph at scale 1 without rotation has
            // its left edge at x + 0.5 - 16.5 = x - 16, which is whole, so it moves to x - 16.5.
            // Blended draws have snap cleared and skip this.
            if ((std::fabs(q[0].x - q[2].x) < 0.01f || std::fabs(q[0].x - q[1].x) < 0.01f) && whole(q[0].x))
                for (Corner& p : q) p.x -= 0.5f;
            if ((std::fabs(q[0].y - q[2].y) < 0.01f || std::fabs(q[0].y - q[1].y) < 0.01f) && whole(q[0].y))
                for (Corner& p : q) p.y -= 0.5f;
        }
        if (EmitQuad(q, bt) < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_DrawRotatedGraphAtPoint(float x, float y, float scale, float angle, GraphRecord* graph,
                                           GraphRecord* blend) {
    if (!Ready(graph) || scale == 0) return -1;
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(Flags(graph, 0x8001));
    float s = 0, c = 1;
    if (angle != 0) TableSinCos(angle, &s, &c);
    // The given point is used as it stands, with none of the pixel adjustment that
    // Graphics_D3D11_DrawRotatedGraph makes in filter mode 0.
    const float cx = graph->widthf / 2, cy = graph->heightf / 2;
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        SetTileTextures(info, bt);
        Corner q[4];
        LoadCorners(info, q);
        for (Corner& p : q) {
            const float dx = (p.gx - cx) * scale, dy = (p.gy - cy) * scale;
            p.x = x + dx * c - dy * s;
            p.y = y + dx * s + dy * c;
        }
        if (EmitQuad(q, bt) < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_DrawGraphToIntQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                      GraphRecord* graph, GraphRecord* blend, int flags, int transparent) {
    if (!Ready(graph)) return -1;
    // An upright rectangle goes to the stretch draw, which can clip it to the draw area.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_D3D11_DrawStretchedGraph(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), graph,
                                                 blend, transparent, 1);
    // The test is the exact opposite of the one in Graphics_D3D11_DrawGraphToQuad, so the two
    // functions cannot hand a draw back and forth without end. Keep them in step.
    if (g_DrawState.blendGraph <= 0 || !blend)
        return Graphics_D3D11_DrawGraphToQuad(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3),
                                              float(x4), float(y4), graph, nullptr, flags, transparent);
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(Flags(graph, 0x8002) + flags + transparent);
    const float W = graph->widthf, H = graph->heightf;
    const float p1x = float(x1), p1y = float(y1), p2x = float(x2), p2y = float(y2);
    const float p3x = float(x3), p3y = float(y3), p4x = float(x4), p4y = float(y4);
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        SetTileTextures(info, bt);
        Corner q[4];
        LoadCorners(info, q);
        for (int k = 0; k < 4; ++k) {
            Corner& p = q[k];
            // The target quad is treated as two triangles split along the line from point 2 to
            // point 3. One half is measured from point 1, the other back from point 4, and both
            // give the same place on that line, so the halves meet. With points 1, 2 and 3 at
            // (0,0), (100,0) and (0,100), a corner a quarter of the way across and down lands on
            // (25,25).
            if (info->antiDiagonal[k]) {
                p.x = p1x + p.gx / W * (p2x - p1x) + p.gy / H * (p3x - p1x);
                p.y = p1y + p.gx / W * (p2y - p1y) + p.gy / H * (p3y - p1y);
            } else {
                p.x = p4x + (p.gx - W) / W * (p4x - p3x) + (p.gy - H) / H * (p4x - p2x);
                p.y = p4y + (p.gx - W) / W * (p4y - p3y) + (p.gy - H) / H * (p4y - p2y);
            }
        }
        // Positive when corners 0, 1, 2 run clockwise on screen. Otherwise corners 1 and 2 trade
        // places whole, with their texture and graph coordinates, so the winding changes but the
        // picture does not.
        const float cross = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
        if (!(cross > 0)) {
            Corner t = q[1];
            q[1] = q[2];
            q[2] = t;
        }
        if (EmitQuad(q, bt) < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   GraphRecord* graph, GraphRecord* blend, int flags, int transparent) {
    if (!Ready(graph)) return -1;
    // Blended draws continue with whole coordinates, and the casts cut towards zero: 10.7 becomes
    // 10 and -0.5 becomes 0.
    if (g_DrawState.blendGraph > 0 && blend)
        return Graphics_D3D11_DrawGraphToIntQuad(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4),
                                                 int(y4), graph, blend, flags, transparent);
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(Flags(graph, 0x8000) + flags + transparent);
    if (graph->drawInfoCount == 1)
        return Graphics_D3D11_DrawTileToQuad(TileOf(graph, 0), x1, y1, x2, y2, x3, y3, x4, y4);
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = TileOf(graph, i);
        float out[8];
        for (int k = 0; k < 4; ++k) {
            // The tile corner as a fraction of the graph. Tiles that share a corner get the same
            // fractions and so the same target point, which leaves no gap between them.
            const double a = info->corners[k].x / double(graph->widthf);
            const double b = info->corners[k].y / double(graph->heightf);
            // Goes down the left and right sides by b, then across by a. With x1 0, x2 100, x3 20,
            // x4 80 and both fractions 0.5, the sides give 10 and 90, and the result is 50.
            out[2 * k] = float(lerp(lerp(x1, x3, b), lerp(x2, x4, b), a));
            out[2 * k + 1] = float(lerp(lerp(y1, y3, b), lerp(y2, y4, b), a));
        }
        if (Graphics_D3D11_DrawTileToQuad(info, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]) < 0)
            return -1;
    }
    return 0;
}

int Graphics_D3D11_DrawTileToQuad(const GraphDrawInfo* tile, float x1, float y1, float x2, float y2, float x3,
                                  float y3, float x4, float y4) {
    // The caller must already have run Graphics_D3D11_PrepareDrawOnChange; only the texture is set
    // here.
    SetTileTexture(tile);
    const float tw = TileTextureWidth(tile), th = TileTextureHeight(tile);
    const float u0 = tile->corners[0].u, v0 = tile->corners[0].v, u1 = tile->corners[3].u, v1 = tile->corners[3].v;
    const float p[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // Two triangles map the texture evenly only onto a parallelogram. On another shape the image
    // would show a kink along the shared diagonal, so those go through the grid below.
    if (IsQuadNearParallelogram(p)) {
        // Pulls the texture coordinates in by a sixteenth of a texel, 0.0625 / 256 for a texture
        // 256 wide, so sampling stays just inside the tile's edge.
        const float iu = 0.0625f / tw, iv = 0.0625f / th;
        // The graph coordinates can stay 0 because they matter only to a blend tile, and this path
        // passes none.
        Corner q[4] = {{x1, y1, u0 + iu, v0 + iv, 0, 0},
                       {x2, y2, u1 - iu, v0 + iv, 0, 0},
                       {x3, y3, u0 + iu, v1 - iv, 0, 0},
                       {x4, y4, u1 - iu, v1 - iv, 0, 0}};
        const float c1 = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
        const float c2 = (x3 - x4) * (y2 - y4) - (y3 - y4) * (x2 - x4);
        if (c1 > 0 || c2 > 0) {
            Corner t = q[1];
            q[1] = q[2];
            q[2] = t;
        }
        return EmitQuad(q, nullptr);
    }
    constexpr int kGrid = kQuadGridSize;
    QuadGridPoint points[kGrid * kGrid];
    BuildQuadGrid(p, u0, v0, u1, v1, tile->widthf, tile->heightf, points);
    DrawGraphVertexFormat grid[kGrid * kGrid];
    const float z = g_DrawState.vertexDepth2D;
    for (int k = 0; k < kGrid * kGrid; ++k)
        grid[k] = {points[k].x, points[k].y, z, 1.0f, g_D3D11DiffuseColor, points[k].u, points[k].v};
    // Holds 128 entries, so a larger kQuadGridSize may need a larger array here.
    uint16_t indices[128];
    const int count = QuadGridStripIndices(kGrid, kGrid, indices);
    // The grid bypasses the batch and is drawn at once, so everything waiting must be drawn before
    // it to keep the order.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    for (int start = 0; start < count; start += 1000) {
        const int n = count - start < 1000 ? count - start : 1000;
        g_D3D11DrawSink.drawIndexedNow(grid, kGrid * kGrid, indices + start, n);
    }
    return 0;
}

int Graphics_D3D11_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend) {
    if (!Ready(graph) || !list) return -1;
    // The list's texture coordinates refer to a single texture, so a graph split into several
    // tiles is refused.
    if (graph->drawInfoCount != 1) return -1;
    // An empty list may have a null vertex pointer; it draws nothing and returns 0.
    if (list->count < 0 || (list->count > 0 && !list->vertices)) return -1;
    SetTileTexture(TileOf(graph, 0));
    Graphics_D3D11_PrepareDrawOnChange(Flags(graph, 0x8000) + list->transparency);
    const GraphDrawInfo* bt = BlendTile(graph, blend, 0);
    SetTileTextures(TileOf(graph, 0), bt);
    for (int i = 0; i < list->count; ++i) {
        // Each quad takes 16 floats, x, y, u and v for four corners, so quad 2 starts at float 32.
        // The index is widened before the multiplication so a long list does not overflow int.
        const float* v = list->vertices + size_t(i) * 16;
        Corner q[4];
        // There is no separate graph position in the list, so the screen position also serves for
        // blend coordinates that follow the graph.
        for (int k = 0; k < 4; ++k) q[k] = {v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3], v[4 * k], v[4 * k + 1]};
        if (EmitQuad(q, bt) < 0) return -1;
    }
    return 0;
}

namespace {
int SlotDrawGraph(int x, int y, GraphRecord* graph, GraphRecord* blend, int transparent, int integerPosition, float xf,
                  float yf) {
    return DrawReadingTheGraphAsItWas(graph, [&] {
        return Graphics_D3D11_DrawGraphAt(x, y, xf, yf, graph, blend, transparent, integerPosition);
    });
}
int SlotStretched(int x1, int y1, int x2, int y2, GraphRecord* graph, GraphRecord* blend, int transparent,
                  int integerFlag, float x1f, float y1f, float x2f, float y2f) {
    (void)integerFlag;
    return DrawReadingTheGraphAsItWas(graph, [&] {
        return Graphics_D3D11_DrawStretchedGraph(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend, transparent, 0);
    });
}
// The whole position is the pixel the centre lies in, left of and above
// the screen too.
int SlotRotated(float x, float y, GraphRecord* graph, GraphRecord* blend, double scale, double angle, int) {
    return DrawReadingTheGraphAsItWas(graph, [&] {
        // floor, unlike a plain cast, keeps negative positions in their own pixel: -0.5 gives -1,
        // where a cast would give 0.
        return Graphics_D3D11_DrawRotatedGraph(graph, blend, scale, angle, int(std::floor(x)), int(std::floor(y)), x,
                                               y);
    });
}
int SlotRotatedAtPoint(float x, float y, float scale, float angle, GraphRecord* graph, GraphRecord* blend) {
    return DrawReadingTheGraphAsItWas(
        graph, [&] { return Graphics_D3D11_DrawRotatedGraphAtPoint(x, y, scale, angle, graph, blend); });
}
// The front end gives the corners top-left, top-right, bottom-right,
// bottom-left; the quad draws here take the two bottom ones the other way
// round.
int SlotQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphRecord* graph,
             GraphRecord* blend, int transparent) {
    return DrawReadingTheGraphAsItWas(graph, [&] {
        // Points 4 and 3 are swapped here on purpose; passing them straight through would cross
        // the quad's sides.
        return Graphics_D3D11_DrawGraphToQuad(x1, y1, x2, y2, x4, y4, x3, y3, graph, blend, 0, transparent);
    });
}
int SlotQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend) {
    return DrawReadingTheGraphAsItWas(graph, [&] { return Graphics_D3D11_DrawGraphQuadList(list, graph, blend); });
}
} // namespace

// Sets these six entries and leaves the rest of the table alone. b must not be null.
void FillD3D11DrawSlots(GraphicsBackEnd* b) {
    b->DrawGraphOnDevice = SlotDrawGraph;
    b->DrawStretchedGraphOnDevice = SlotStretched;
    b->DrawRotatedGraphOnDevice = SlotRotated;
    b->DrawRotatedGraphAtPointOnDevice = SlotRotatedAtPoint;
    b->DrawGraphToQuadOnDevice = SlotQuad;
    b->DrawGraphQuadListOnDevice = SlotQuadList;
}

} // namespace DuZiz
