/*
 * Turns graphs into textured quads: placed, stretched, rotated, fitted to four free corners, or
 * given as a vertex list. StartGraph opens the scene, binds the first tile and prepares the draw
 * state; then the corners of each tile are loaded, moved to their target place, cut if needed and
 * handed to EmitQuad, which appends six vertices to the shared batch. Strongly distorted quads and
 * caller-supplied vertices skip the batch, so they flush it first to keep the drawing order.
 * g_targetCopy redirects texture lookups while a graph that shares the draw target's image is
 * drawn.
 */
#include "graphics/d3d9/d3d9_quad.h"
#include "core/base_functions.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/draw_target_share.h"
#include "graphics/draw/quad_grid.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include <cmath>

namespace DuZiz {

namespace {

// Position and texture coordinates change as a quad is placed and clipped; gx and gy feed both the
// placement and the graph-relative blend coordinates.
struct Corner {
    float x, y, u, v;      // position and texture coordinates
    float gx, gy;          // the tile corner in graph pixels
};

// Quad order of the six vertices over the corners top-left, top-right,
// bottom-left, bottom-right.
const int kQuadOrder[6] = {0, 1, 2, 3, 2, 1};

// The tile count is part of the test because StartGraph reads tile 0 without asking.
bool Ready(const GraphRecord* graph) { return g_D3D9.device && graph && graph->drawInfoCount > 0; }

const GraphDrawInfo* Tile(GraphRecord* graph, int i) { return &GetGraphDrawInfo(graph)[i]; }

// Adds the bits that depend on how the image was requested, leaving the caller's bits as they are.
// A graph without an image adds none.
int ImageFlags(const GraphRecord* graph, int flags) {
    if (graph->image && graph->image->request.alpha) flags |= 0x10000;
    if (graph->image && graph->image->request.alphaTest) flags |= 0x20000;
    return flags;
}

// While a graph that shares its image with the draw target is drawn: the
// tile it reads and the copy of that tile's texture read in its place.
struct TargetCopy {
    const GraphTile* tile;
    IDirect3DTexture9* texture;
};
// Empty except during Graphics_D3D9_DrawReadingTheGraphAsItWas. There is a single slot, so such
// draws cannot be nested.
TargetCopy g_targetCopy = {};

// The texture lookups here go through this function, so the copy replaces the shared tile for any
// draw started inside the redirecting call. The match is by tile address.
IDirect3DBaseTexture9* TextureOf(const GraphDrawInfo* info) {
    if (info->tile && info->tile == g_targetCopy.tile) return g_targetCopy.texture;
    return info->tile ? D3D9TileTexture(*info->tile) : nullptr;
}
// Falls back to 1 without a tile or a size, so the divisions by it stay defined.
float TexWidth(const GraphDrawInfo* info) { return info->tile && info->tile->textureWidth > 0 ? float(info->tile->textureWidth) : 1.0f; }
float TexHeight(const GraphDrawInfo* info) { return info->tile && info->tile->textureHeight > 0 ? float(info->tile->textureHeight) : 1.0f; }

// Binds a tile's texture; after the first tile a change re-applies the
// blend stages.
void BindTile(const GraphDrawInfo* info, bool first) {
    IDirect3DBaseTexture9* t = TextureOf(info);
    // StartGraph has normally bound tile 0 already, so this returns for it. Tiles with the same
    // texture share one binding, which lets their quads stay together in the batch.
    if (g_D3D9DrawWords.drawTexture == t) return;
    Graphics_D3D9_DrawState_SetTexture(t);
    if (!first) Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
}

// The blend graph's tile paired with tile i: one to one when both graphs
// have as many tiles, otherwise the first.
const GraphDrawInfo* BlendTile(GraphRecord* graph, GraphRecord* blend, int i) {
    // With four tiles on each side, tile 2 pairs with blend tile 2; with four against one, the
    // four tiles all use blend tile 0.
    if (!blend || blend->drawInfoCount < 1) return nullptr;
    return Tile(blend, blend->drawInfoCount == graph->drawInfoCount ? i : 0);
}

void BindBlendTile(const GraphDrawInfo* info) {
    // A missing blend tile leaves the earlier binding in place rather than removing it.
    if (!info || !info->tile) return;
    Graphics_D3D9_DrawState_SetBlendTexture(TextureOf(info), info->tile->textureWidth, info->tile->textureHeight);
}

// Appends one quad of four corners (top-left, top-right, bottom-left,
// bottom-right). The batch colour goes into vertices 0 and 3 (flat
// shading) or, with `allColoured`, into all six.
void EmitQuad(const Corner c[4], const GraphDrawInfo* blendTile, bool allColoured) {
    // Depth and colour are read once for the whole quad. Exactly six vertices are reserved, filled
    // and committed, and the batch's vertex type decides which layout is written, so the draw must
    // have been prepared before.
    const float z = g_DrawState.vertexDepth2D;
    const uint32_t colour = g_D3D9Batch.diffuse;
    void* room = Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
    if (g_D3D9Batch.vertexType == 2) {
        auto* v = static_cast<D3D9BlendVertex*>(room);
        float bw = 1, bh = 1, bx = 0, by = 0;
        if (blendTile) {
            bw = TexWidth(blendTile);
            bh = TexHeight(blendTile);
            bx = blendTile->corners[0].x;
            by = blendTile->corners[0].y;
        }
        const float ox = float(g_DrawState.blendGraphOffsetX), oy = float(g_DrawState.blendGraphOffsetY);
        const bool screen = g_DrawState.blendGraphPlacement == 1;
        for (int k = 0; k < 6; ++k) {
            const Corner& p = c[kQuadOrder[k]];
            D3D9BlendVertex& o = v[k];
            o.x = p.x;
            o.y = p.y;
            o.z = z;
            o.rhw = 1.0f;
            // Flat shading takes a triangle's colour from its first vertex. The triangles are
            // 0,1,2 and 3,4,5, so vertices 0 and 3 are enough; the other colour fields are then
            // left unwritten.
            if (allColoured || k == 0 || k == 3) o.colour = colour;
            // Placement 1 fixes the blend graph to the screen at its offset: with offset 100 and a
            // 256 wide texture, a vertex at x 164 reads (164 - 100) / 256 = 0.25. Otherwise it is
            // fixed to the graph and the offset moves the reading point: graph pixel 0 reads 100 /
            // 256.
            o.blendU = screen ? (p.x - bx - ox) / bw : (p.gx - bx + ox) / bw;
            o.blendV = screen ? (p.y - by - oy) / bh : (p.gy - by + oy) / bh;
            o.u = p.u;
            o.v = p.v;
        }
    } else {
        auto* v = static_cast<D3D9TexturedVertex*>(room);
        for (int k = 0; k < 6; ++k) {
            const Corner& p = c[kQuadOrder[k]];
            D3D9TexturedVertex& o = v[k];
            o.x = p.x;
            o.y = p.y;
            o.z = z;
            o.rhw = 1.0f;
            if (allColoured || k == 0 || k == 3) o.colour = colour;
            o.u = p.u;
            o.v = p.v;
        }
    }
    Graphics_D3D9_CommitVertices(6);
}

// The tile's rectangle corners with their texture coordinates.
void LoadCorners(const GraphDrawInfo* info, Corner c[4]) {
    // Just corners 0 and 3 are read, and the other two are built from them, so a tile is taken to
    // be an upright rectangle. Graph pixels start out equal to the position.
    const GraphDrawInfoCorner& a = info->corners[0];
    const GraphDrawInfoCorner& b = info->corners[3];
    c[0] = {a.x, a.y, a.u, a.v, a.x, a.y};
    c[1] = {b.x, a.y, b.u, a.v, b.x, a.y};
    c[2] = {a.x, b.y, a.u, b.v, a.x, b.y};
    c[3] = {b.x, b.y, b.u, b.v, b.x, b.y};
}

// Cuts the corners at the draw area moved by -0.5, moving the texture
// coordinates by the distance over the texture size times the scale.
void ClipCorners(Corner c[4], const GraphDrawInfo* info, const GraphDrawInfo* blendTile, float sx, float sy) {
    // The area moves by the same -0.5 that the callers put into the corner positions, so both are
    // compared on one grid.
    const float l = g_DrawState.drawAreaF[0] - 0.5f, t = g_DrawState.drawAreaF[1] - 0.5f;
    const float r = g_DrawState.drawAreaF[2] - 0.5f, b = g_DrawState.drawAreaF[3] - 0.5f;
    // Size times scale is the width of the full texture on the target. With a 256 wide texture at
    // scale 2, a corner at -20.5 cut to -0.5 moves u by 20 / 512. A mirrored graph has a negative
    // scale, which turns the direction of the correction as needed.
    const float tw = TexWidth(info) * sx, th = TexHeight(info) * sy;
    // The graph-relative blend coordinates move by the same distance.
    const float gw = 1.0f, gh = 1.0f;
    (void)blendTile;
    for (int k = 0; k < 4; ++k) {
        Corner& p = c[k];
        // A tile wholly beyond one edge has both its corners moved onto that edge, so it ends with
        // no area and draws nothing.
        if (p.x < l) {
            p.u += (l - p.x) / tw;
            p.gx += (l - p.x) / gw;
            p.x = l;
        } else if (p.x > r) {
            p.u -= (p.x - r) / tw;
            p.gx -= (p.x - r) / gw;
            p.x = r;
        }
        if (p.y < t) {
            p.v += (t - p.y) / th;
            p.gy += (t - p.y) / gh;
            p.y = t;
        } else if (p.y > b) {
            p.v -= (p.y - b) / th;
            p.gy -= (p.y - b) / gh;
            p.y = b;
        }
    }
}

// 0 inside, 1 clipped, -1 outside of the int draw area.
int Classify(int x1, int y1, int x2, int y2) {
    // Mirrored rectangles come with swapped edges; they are put in order for the test, while the
    // caller keeps its own order.
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const IntRect& a = g_DrawState.drawArea;
    if (x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom) return 0;
    // Touching edges count as outside. For an area from 0 to 640, a graph from 640 to 700 is
    // dropped and one from 600 to 700 is clipped.
    if (x1 >= a.right || y1 >= a.bottom || x2 <= a.left || y2 <= a.top) return -1;
    return 1;
}

// Tiles of a graph placed by scale and offset (graph pixel p lands at
// offset + p * scale), clipped when asked.
void EmitPlaced(GraphRecord* graph, GraphRecord* blend, float ox, float oy, float sx, float sy, bool clip) {
    // Textures are bound before the quad is emitted, since a change of texture must not reach
    // vertices meant for another tile.
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = Tile(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        if (blend) BindBlendTile(bt);
        BindTile(info, i == 0);
        Corner c[4];
        LoadCorners(info, c);
        for (Corner& p : c) {
            // With offset 99.5 and scale 2, graph pixel 256 lands at 611.5. Clipping comes after
            // this step because the draw area is in target coordinates.
            p.x = ox + p.gx * sx;
            p.y = oy + p.gy * sy;
        }
        if (clip) ClipCorners(c, info, bt, sx, sy);
        EmitQuad(c, bt, false);
    }
}

// The textures go in before the preparation, which then works with the state of the first tile.
// Callers must have checked Ready. Without a blend graph, the blend texture of an earlier draw is
// taken off here.
void StartGraph(GraphRecord* graph, GraphRecord* blend, int flags) {
    Graphics_D3D9_BeginScene();
    const GraphDrawInfo* first = Tile(graph, 0);
    Graphics_D3D9_DrawState_SetTexture(TextureOf(first));
    if (blend) BindBlendTile(BlendTile(graph, blend, 0));
    else Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
    Graphics_D3D9_PrepareDrawIfNeeded(flags);
}

} // namespace

// Direct3D 9 gives no defined result when a texture is read while it is the render target, so the
// graph is copied first and the callback draws from the copy. A graph that does not share the
// target, has more than one tile or is a cube map goes straight to the callback. If the copy
// cannot be made the result is -1 and the callback is not run.
int Graphics_D3D9_DrawReadingTheGraphAsItWas(GraphRecord* graph, int (*draw)(void*), void* context) {
    if (!g_D3D9.device || !SharesDrawTargetImage(graph) || graph->image->tileCount != 1 ||
        graph->image->request.cubeMap)
        return draw(context);
    const GraphTile& tile = graph->image->tiles[0];
    // A multisampled surface is the preferred source; StretchRect resolves its samples into the
    // plain texture.
    IDirect3DSurface9* from = D3D9TileMultisample(tile) ? D3D9TileMultisample(tile) : D3D9TileFace(tile, 0);
    if (!from || !D3D9TileTexture(tile)) return draw(context);
    IDirect3DTexture9* copy = nullptr;
    IDirect3DSurface9* level = nullptr;
    // StretchRect can write into a texture's surface when the texture is a default-pool render
    // target, hence this usage and pool.
    if (FAILED(CreateD3D9Texture(UINT(tile.textureWidth), UINT(tile.textureHeight), 1, D3DUSAGE_RENDERTARGET,
                                 D3D9ImageFormat(graph->image), D3DPOOL_DEFAULT, &copy, nullptr)) ||
        FAILED(GetD3D9TextureSurfaceLevel(copy, 0, &level))) {
        ReleaseD3D9Object(copy);
        return -1;
    }
    // What waits in the batch is drawn before the copy is taken, outside
    // the scene as the device wants for a copy between surfaces.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_EndScene();
    const HRESULT copied = StretchD3D9Rect(from, nullptr, level, nullptr, D3DTEXF_NONE);
    ReleaseD3D9Object(level);
    if (FAILED(copied)) {
        ReleaseD3D9Object(copy);
        return -1;
    }
    // From here until the slot is emptied, TextureOf returns the copy for this tile.
    g_targetCopy = {&tile, copy};
    const int result = draw(context);
    // The draw is made before the copy goes, so the next draw of the graph
    // reads what this one left.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    // The slot and the draw texture are emptied before the release, so neither still names the
    // copy once this function lets go of it.
    g_targetCopy = {};
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    ReleaseD3D9Object(copy);
    return result;
}

// The whole-number position selects inside, clipped or outside; the float position places the
// quad. Half a pixel is taken off so that texels meet pixels at scale 1.
int Graphics_D3D9_DrawGraph(int x, int y, GraphRecord* graph, GraphRecord* blend, int transparent, int drawKind,
                            float xf, float yf) {
    if (!Ready(graph)) return -1;
    const int flags = ImageFlags(graph, 0x8000 | (transparent ? 0x1 : 0) | (drawKind ? 0x2 : 0));
    StartGraph(graph, blend, flags);
    const int path = Classify(x, y, x + graph->width, y + graph->height);
    // The draw state is prepared by now although no vertices follow; a graph wholly outside counts
    // as success.
    if (path < 0) return 0;
    EmitPlaced(graph, blend, xf - 0.5f, yf - 0.5f, 1.0f, 1.0f, path == 1);
    return 0;
}

// The corners may be given in either order: a 100 wide graph drawn from 100 to 300 has scale 2,
// and from 300 to 100 has scale -2, which mirrors it. Equal whole-number edges give -1 before any
// state changes.
int Graphics_D3D9_DrawStretchedGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GraphRecord* graph, GraphRecord* blend, int transparent, int alphaTestRequest) {
    if (!Ready(graph)) return -1;
    if (x1 == x2 || y1 == y2) return -1;
    int flags = 0x8000 | (transparent ? 0x1 : 0);
    // The caller's request has no effect while the texture filter mode is 1.
    if (alphaTestRequest && g_DrawState.textureFilterMode != 1) flags |= 0x2;
    StartGraph(graph, blend, ImageFlags(graph, flags));
    const int path = Classify(x1, y1, x2, y2);
    if (path < 0) return 0;
    const float sx = (x2f - x1f) / graph->widthf, sy = (y2f - y1f) / graph->heightf;
    EmitPlaced(graph, blend, x1f - 0.5f, y1f - 0.5f, sx, sy, path == 1);
    return 0;
}

// Rotates about the middle of the graph. The branches below choose where that middle lies, so that
// an unrotated graph at scale 1 and a whole position covers exact pixels. The corners are not cut
// at the draw area here.
int Graphics_D3D9_DrawRotatedGraph(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blend,
                                   double scale, double angle, int) {
    if (!Ready(graph) || scale == 0) return -1;
    StartGraph(graph, blend, ImageFlags(graph, 0x8001));
    const int W = graph->width, H = graph->height;
    float halfW = float(W) / 2, halfH = float(H) / 2;
    float cx, cy;
    bool exact = false, check = false;
    if (g_DrawState.textureFilterMode != 0) {
        cx = xf - 0.5f;
        cy = yf - 0.5f;
        // Position given in whole pixels, within a small tolerance.
        exact = true;
    } else if (std::fabs(xf - float(x)) < 0.00001f && std::fabs(yf - float(y)) < 0.00001f) {
        const bool oddW = W % 2 != 0, oddH = H % 2 != 0;
        if (scale != 1.0) {
            cx = float(x) - 0.5f;
            cy = float(y) - 0.5f;
            exact = true;
        } else if (oddW && oddH) {
            // An odd size has a middle pixel, so the centre sits on it: width 5 at x 10 runs from
            // 7.5 to 12.5 and covers pixels 8 to 12.
            cx = float(x);
            cy = float(y);
            exact = true;
        } else if (!oddW && !oddH) {
            // An even size has its middle between two pixels: width 4 at x 10 has its centre at
            // 9.5, runs from 7.5 to 11.5 and covers pixels 8 to 11.
            cx = float(x) - 0.5f;
            cy = float(y) - 0.5f;
            halfW = float(W >> 1);
            halfH = float(H >> 1);
        } else {
            // Each side is placed as when both sides had its parity: an
            // even side as in the even case above, an odd one on the pixel.
            cx = oddW ? float(x) : float(x) - 0.5f;
            cy = oddH ? float(y) : float(y) - 0.5f;
            if (!oddW) halfW = float(W >> 1);
            if (!oddH) halfH = float(H >> 1);
        }
    } else {
        cx = float(x);
        cy = float(y);
        // Fractional position with filter mode 0: the centre is taken as it is, and the edges are
        // looked at after the rotation.
        check = true;
    }
    const bool rotate = angle != 0.0;
    float s = 0, c = 1;
    if (rotate) SinCosFloat(&s, &c, float(angle));
    const float sc = float(scale);
    // Scales about the centre, then rotates. As y grows downwards, a positive angle turns
    // clockwise: the offset (1, 0) turned by a quarter becomes (0, 1), which is below the centre.
    auto place = [&](Corner& p) {
        const float dx = (p.gx - halfW) * sc, dy = (p.gy - halfH) * sc;
        if (rotate) {
            p.x = dx * c - dy * s + cx;
            p.y = dx * s + dy * c + cy;
        } else {
            p.x = dx + cx;
            p.y = dy + cy;
        }
    };
    // True within 0.001 of a whole number on either side, since rounding in the rotation can leave
    // 9.9999 for 10.
    auto whole = [](float v) {
        const float f = v - std::floor(v);
        return f < 0.001f || f > 0.999f;
    };
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = Tile(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        if (blend) BindBlendTile(bt);
        BindTile(info, i == 0);
        Corner q[4];
        LoadCorners(info, q);
        for (Corner& p : q) place(p);
        // After a turn by a multiple of a quarter the edges are upright again and may run exactly
        // through pixel centres. Such an edge, say at 10.0, moves to 9.5, between two pixels. The
        // two axes are tested apart, as one may lie on whole numbers and the other not.
        if (rotate && check && !exact) {
            const bool sameX = q[0].x == q[1].x || q[0].x == q[2].x || std::fabs(q[0].x - q[1].x) <= 0.01f ||
                               std::fabs(q[0].x - q[2].x) <= 0.01f;
            if (sameX && whole(q[0].x))
                for (Corner& p : q) p.x -= 0.5f;
            const bool sameY = q[0].y == q[1].y || q[0].y == q[2].y || std::fabs(q[0].y - q[1].y) <= 0.01f ||
                               std::fabs(q[0].y - q[2].y) <= 0.01f;
            if (sameY && whole(q[0].y))
                for (Corner& p : q) p.y -= 0.5f;
        }
        EmitQuad(q, bt, false);
    }
    return 0;
}

// The shorter road: sine and cosine come from TableSinCos, and the centre is moved by half a pixel
// whatever the parity of the size. Angle 0 keeps the starting values 0 and 1 and skips the lookup.
// A scale of 0 is refused.
int Graphics_D3D9_DrawRotatedGraphFast(float x, float y, float scale, float angle, GraphRecord* graph,
                                       GraphRecord* blend) {
    if (!Ready(graph) || scale == 0) return -1;
    StartGraph(graph, blend, ImageFlags(graph, 0x8001));
    float s = 0, c = 1;
    if (angle != 0) TableSinCos(angle, &s, &c);
    const float cx = x - 0.5f, cy = y - 0.5f;
    const float halfW = graph->widthf / 2, halfH = graph->heightf / 2;
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = Tile(graph, i);
        const GraphDrawInfo* bt = BlendTile(graph, blend, i);
        if (blend) BindBlendTile(bt);
        BindTile(info, i == 0);
        Corner q[4];
        LoadCorners(info, q);
        for (Corner& p : q) {
            const float dx = (p.gx - halfW) * scale, dy = (p.gy - halfH) * scale;
            p.x = dx * c - dy * s + cx;
            p.y = dx * s + dy * c + cy;
        }
        EmitQuad(q, bt, false);
    }
    return 0;
}

namespace {

// Twice the signed area of the triangle a, b, c. With y downwards it is positive for clockwise
// corners: (0,0), (1,0), (0,1) gives 1. Zero means the points lie on a line.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// One tile quad of the subdivided path; p = top-left, top-right,
// bottom-left, bottom-right (x, y pairs).
void DrawTileQuad(const GraphDrawInfo* info, const float p[8]) {
    const float u0 = info->corners[0].u, v0 = info->corners[0].v;
    const float u1 = info->corners[3].u, v1 = info->corners[3].v;
    // Two triangles map a texture correctly on a parallelogram, so this shape can go into the
    // batch. Other shapes would show a bend along the shared diagonal and go through the grid
    // below.
    if (IsQuadNearParallelogram(p)) {
        // The coordinates move a sixteenth of a texel inwards, about 0.00024 for a 256 wide
        // texture, so rounding at the edges does not reach beyond the tile.
        const float iu = 0.0625f / TexWidth(info), iv = 0.0625f / TexHeight(info);
        Corner q[4] = {{p[0], p[1], u0 + iu, v0 + iv, 0, 0},
                       {p[2], p[3], u1 - iu, v0 + iv, 0, 0},
                       {p[4], p[5], u0 + iu, v1 - iv, 0, 0},
                       {p[6], p[7], u1 - iu, v1 - iv, 0, 0}};
        const float a1 = Cross(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
        const float a2 = Cross(q[3].x, q[3].y, q[2].x, q[2].y, q[1].x, q[1].y);
        // Exchanging corners 1 and 2 keeps the same two triangles but reverses their winding.
        // Corners 0 and 3 stay in place, so the two coloured vertices remain the first of their
        // triangles.
        if (!(a1 > 0) && !(a2 > 0)) std::swap(q[1], q[2]);
        EmitQuad(q, nullptr, false);
        return;
    }
    constexpr int kGrid = kQuadGridSize;
    QuadGridPoint points[kGrid * kGrid];
    // Fills the grid with positions and texture coordinates between the four corners; the loop
    // below gives its points one common depth and colour.
    BuildQuadGrid(p, u0, v0, u1, v1, info->widthf, info->heightf, points);
    D3D9TexturedVertex grid[kGrid * kGrid];
    const float z = g_DrawState.vertexDepth2D;
    for (int k = 0; k < kGrid * kGrid; ++k)
        grid[k] = {points[k].x, points[k].y, z, 1.0f, g_D3D9Batch.diffuse, points[k].u, points[k].v};
    uint16_t indices[2 * kGrid * kGrid];
    const int count = QuadGridStripIndices(kGrid, kGrid, indices);
    // The grid is drawn at once from local memory, so anything queued earlier has to reach the
    // target first. The flush also comes before the vertex format changes, because the queued
    // vertices use the batch's own layout.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_StateCache_SetVertexFormat(2);
    for (int start = 0; start < count;) {
        int n = count - start;
        if (n > 1000) n = 1000;
        Graphics_D3D9_DrawIndexedPrimitive2D(D3DPT_TRIANGLESTRIP, kGrid * kGrid, UINT(n - 2), indices + start,
                                             D3DFMT_INDEX16, grid, sizeof(D3D9TexturedVertex));
        ++g_GraphicsSystemState.drawCallCounter;
        start += n;
    }
}

} // namespace

// The corners run round the quad, so 3 lies opposite 1. With a blend graph the tile corners are
// placed here and batched; without one, DrawTileQuad decides tile by tile between two triangles
// and the grid.
int Graphics_D3D9_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  GraphRecord* graph, GraphRecord* blend, int flags) {
    if (!Ready(graph)) return -1;
    // TL = 1, TR = 2, BR = 3, BL = 4.
    if (g_DrawState.blendGraph >= 1) {
        // An upright rectangle needs no corner mapping and takes the stretched road, where it can
        // also be clipped.
        if (y1 == y2 && y4 == y3 && x1 == x4 && x2 == x3)
            return Graphics_D3D9_DrawStretchedGraph(int(x1), int(y1), int(x3), int(y3), x1, y1, x3, y3, graph, blend,
                                                    flags & 0x1, 0);
        StartGraph(graph, blend, ImageFlags(graph, flags | 0x8002));
        const float w = graph->widthf, h = graph->heightf;
        for (int i = 0; i < graph->drawInfoCount; ++i) {
            const GraphDrawInfo* info = Tile(graph, i);
            const GraphDrawInfo* bt = BlendTile(graph, blend, i);
            if (blend) BindBlendTile(bt);
            BindTile(info, i == 0);
            Corner q[4];
            LoadCorners(info, q);
            for (int k = 0; k < 4; ++k) {
                Corner& p = q[k];
                const float tx = p.gx, ty = p.gy;
                // Each half of the quad is mapped from its own corner: from corner 1 along the
                // edges to 2 and 4, or from corner 3 along the edges to 4 and 2. Both forms agree
                // on the line between 2 and 4: the middle of the graph gives (x2 + x4) / 2 either
                // way, so the halves meet without a gap.
                if (info->antiDiagonal[k]) {
                    p.x = x1 + tx / w * (x2 - x1) + ty / h * (x4 - x1);
                    p.y = y1 + tx / w * (y2 - y1) + ty / h * (y4 - y1);
                } else {
                    p.x = x3 + (w - tx) / w * (x4 - x3) + (h - ty) / h * (x2 - x3);
                    p.y = y3 + (w - tx) / w * (y4 - y3) + (h - ty) / h * (y2 - y3);
                }
                p.x -= 0.5f;
                p.y -= 0.5f;
            }
            // Makes the winding clockwise for mirrored quads, judged by the first triangle.
            if (!(Cross(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y) > 0)) std::swap(q[1], q[2]);
            EmitQuad(q, bt, true);
        }
        return 0;
    }
    StartGraph(graph, nullptr, ImageFlags(graph, flags | 0x8000));
    // Pixel centres lie on whole coordinates here: the corners move half a
    // pixel up and left, as on the blend-graph road above, so that the
    // graph's texels meet the pixels they cover.
    x1 -= 0.5f, y1 -= 0.5f, x2 -= 0.5f, y2 -= 0.5f, x3 -= 0.5f, y3 -= 0.5f, x4 -= 0.5f, y4 -= 0.5f;
    if (graph->drawInfoCount == 1) {
        // DrawTileQuad wants rows, not a walk round the quad, so corner 4 comes before corner 3.
        const float p[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
        DrawTileQuad(Tile(graph, 0), p);
        return 0;
    }
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo* info = Tile(graph, i);
        BindTile(info, i == 0);
        float p[8];
        for (int k = 0; k < 4; ++k) {
            // The tile corner as a fraction of the graph, a across and b down. The left and right
            // edges are followed by b, then a goes between them; a = b = 0.5 gives the mean of the
            // four corners. Neighbouring tiles with a common corner compute the same point, so no
            // seam opens.
            const double a = info->corners[k].x / double(graph->widthf);
            const double b = info->corners[k].y / double(graph->heightf);
            p[2 * k] = float(lerp(lerp(x1, x4, b), lerp(x2, x3, b), a));
            p[2 * k + 1] = float(lerp(lerp(y1, y4, b), lerp(y2, y3, b), a));
        }
        DrawTileQuad(info, p);
    }
    return 0;
}

int Graphics_D3D9_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend) {
    if (!Ready(graph) || !list) return -1;
    // The texture coordinates in the list refer to one texture, so a graph cut into several tiles
    // is refused.
    if (graph->drawInfoCount != 1) return -1;
    if (list->count < 0 || (list->count > 0 && !list->vertices)) return -1;
    StartGraph(graph, blend, ImageFlags(graph, 0x8000 | list->transparency));
    const GraphDrawInfo* bt = BlendTile(graph, blend, 0);
    for (int i = 0; i < list->count; ++i) {
        // Sixteen floats a quad: x, y, u, v for top-left, top-right, bottom-left and bottom-right.
        // The index is widened before the multiplication so that a long list does not overflow an
        // int. Positions are used as given, without the half-pixel move, and also stand in for the
        // graph pixels of the blend coordinates.
        const float* v = list->vertices + size_t(i) * 16;
        Corner q[4];
        for (int k = 0; k < 4; ++k) q[k] = {v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3], v[4 * k], v[4 * k + 1]};
        EmitQuad(q, bt, true);
    }
    return 0;
}

namespace {

// Flushes, binds the tile's texture (or none), prepares and selects the
// textured 2D layout for a draw made at once.
void PrepareImmediate(GraphRecord* graph, int tile, int flags, int formatId) {
    // Comes before the state changes below, because the queued vertices were meant for the state
    // that is still set.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
    IDirect3DBaseTexture9* texture = nullptr;
    if (graph && graph->drawInfoCount > 0) {
        // A tile number out of range falls back to the first tile.
        const int t = tile >= 0 && tile < graph->drawInfoCount ? tile : 0;
        texture = TextureOf(Tile(graph, t));
    }
    Graphics_D3D9_DrawState_SetTexture(texture);
    Graphics_D3D9_PrepareDrawIfNeeded(flags);
    Graphics_D3D9_StateCache_SetVertexFormat(formatId);
}

// Seven vertices make 2 triangles as a list, 5 as a strip or fan, 3 separate lines or 6 joined
// ones. Too few vertices give 0 or less, which the caller must test before the unsigned
// conversion.
int PrimitiveCount(int type, int n) {
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n - 1;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n - 2;
    default: return 0;
    }
}

} // namespace

// Expects four vertices in strip order, already in target coordinates. The graph is optional;
// without a tile the quad is drawn with no texture. Null vertices count as nothing to draw.
int Graphics_D3D9_DrawFilterQuad(const D3D9TexturedVertex* vertices, GraphRecord* graph, int tile) {
    if (!g_D3D9.device) return -1;
    if (!vertices) return 0;
    const bool textured = graph && graph->drawInfoCount > 0;
    PrepareImmediate(graph, tile, textured ? ImageFlags(graph, 0xD079) : 0x5079, 2);
    Graphics_D3D9_DrawPrimitive2D(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(D3D9TexturedVertex));
    ++g_GraphicsSystemState.drawCallCounter;
    return 0;
}

int Graphics_D3D9_DrawUserVertices(const D3D9TexturedVertex* vertices, int count, int primitiveType,
                                   GraphRecord* graph, int flags, int depthAndFog, int tile) {
    if (!g_D3D9.device) return -1;
    if (!vertices || count <= 0) return 0;
    int word = flags | (depthAndFog ? 0x58F8 : 0x5078);
    // The image bits are added when there is a tile to read, which is the same test
    // PrepareImmediate uses to bind a texture.
    if (graph && graph->drawInfoCount > 0) word = ImageFlags(graph, word | 0x8000);
    PrepareImmediate(graph, tile, word, 0);
    const int primitives = PrimitiveCount(primitiveType, count);
    // Skips the device call when the vertices do not make up a single primitive, or when the type
    // is unknown.
    if (primitives > 0) Graphics_D3D9_DrawPrimitive2D(D3DPRIMITIVETYPE(primitiveType), UINT(primitives), vertices,
                                                      sizeof(D3D9TexturedVertex));
    ++g_GraphicsSystemState.drawCallCounter;
    return 0;
}

} // namespace DuZiz
