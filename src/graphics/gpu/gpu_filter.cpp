// The GPU filter framework: shader names and slots, the dispatch to the
// active back end, pass planning, work textures, pass targets, the common
// pass and the finishing copy.
#include "graphics/gpu/gpu_filter.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "data/archive_reader.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_buffers.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/gpu/d3d11_user_shader.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

const char* const FilterShaderNameTable[kFilterShaderNameCount] = {
    "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Bicubic.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "Invert.pso", "Invert_PMA.pso", "GradientMap.pso",
    "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso",
    "Replacement_PMA.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
    "TwoColor.pso", "TwoColor_PMA.pso", "FloatColorScale.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",
    "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso",
    "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso", "PremultipliedAlpha.pso", "Lanczos3.pso",
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "InterpolatedAlpha.pso", "Mono.pso",
    "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", nullptr, nullptr,
    "Level.pso", "Level_PMA.pso", "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
    "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
};
static_assert(kFilterShaderSlotBase + kFilterShaderNameCount <= kFilterShaderSlots, "the slots fit the table");
static_assert(kFilterShaderSlotBase > kFilterShaderLevelGammaValue, "clear of the front end's slots");

int g_D3D11FilterWorkTextures[kD3D11FilterWorkTextures];
int g_D3D9FilterWorkTextures[kD3D9FilterWorkTextures];

namespace {

bool g_workTablesReady = false;
D3D9FilterStates g_d3d9FilterStates = {};

void EnsureWorkTables() {
    if (g_workTablesReady) return;
    for (int& h : g_D3D11FilterWorkTextures) h = -1;
    for (int& h : g_D3D9FilterWorkTextures) h = -1;
    g_workTablesReady = true;
}

int Log2Exact(int v) {
    int n = 0;
    while ((1 << n) < v) ++n;
    return (1 << n) == v ? n : -1;
}

int RoundUpToPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

// Colour type and bits per channel of a graph's image: 1 for float
// channels, else 0; the screen counts as 0, a shadow map (depth values)
// as 16-bit float.
void ColorTypeOf(int handle, int* colorType, int* bits) {
    *colorType = 0;
    *bits = 8;
    GraphRecord* r = handle == kGraphBackScreen ? nullptr : GetGraphRecord(handle, 0);
    if (r == nullptr && handle != kGraphBackScreen && GetShadowMapRecord(handle) != nullptr) {
        *colorType = 1;
        *bits = 16;
        return;
    }
    if (r == nullptr || r->image == nullptr) return;
    if (r->image->request.floatChannels) {
        *colorType = 1;
        *bits = r->image->request.channelBits >= 32 ? 32 : 16;
    } else if (r->image->request.channelBits) {
        *bits = r->image->request.channelBits;
    }
}

// One texture holding the whole graph from its top-left corner.
bool IsSingleTextureAtOrigin(const GraphRecord* r) {
    if (r->image == nullptr || !r->image->hardware || r->image->tileCount != 1) return false;
    const GraphTile& t = r->image->tiles[0];
    return t.x == 0 && t.y == 0 && r->imageX == 0 && r->imageY == 0;
}

// The shared work-texture step (colour type, bits, size rounded up).
int GetWorkTexture(int d3d9, int colorType, int bits, int width, int height, int slot) {
    EnsureWorkTables();
    int w = RoundUpToPowerOfTwo(width), h = RoundUpToPowerOfTwo(height);
    int floatFlag = d3d9 && colorType != 0 && bits == 32 ? 1 : 0;
    int index = FilterWorkTextureIndex(colorType, floatFlag, w, h, slot, d3d9);
    if (index < 0) return -1;
    int& entry = d3d9 ? g_D3D9FilterWorkTextures[index] : g_D3D11FilterWorkTextures[index];
    if (entry >= 0 && GetGraphRecord(entry, 0) != nullptr) return entry;
    GraphCreateSettings settings;
    std::memset(&settings, 0, sizeof settings);
    InitWorkTextureCreateSettings(&settings);
    if (colorType != 0) {
        settings.floatChannels = 1;
        settings.channelBits = d3d9 ? bits : 16;
        settings.channelCount = 4;
    }
    int graph = CreateEmptyGraphRequest(&settings, w, h, nullptr, 0, 0, 0, 0);
    if (graph < 0) {
        entry = -1;
        AddLogLineFormat(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", w, h);
        return -1;
    }
    entry = graph;
    SetHandleDeleteMarker(graph, &entry);
    return graph;
}

// The filter quad's vertex: x, y, z, rhw, diffuse, specular, u0, v0, u1, v1
// (FVF 0x2C4).
struct D3D9FilterVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(D3D9FilterVertex) == 40, "the filter quad's vertex");

// Draws the pixel rectangle [x0, x1) x [y0, y1) of `target` from the texture
// coordinates (ua, va)-(ub, vb) of `source`; positions offset by -0.5,
// white diffuse colour. `shader` null: the filter's selected shader.
int DrawD3D9FilterQuad(IDirect3DSurface9* target, IDirect3DTexture9* source, int x0, int y0, int x1, int y1,
                       float ua, float va, float ub, float vb, IDirect3DPixelShader9* shader = nullptr) {
    const float l = float(x0) - 0.5f, t = float(y0) - 0.5f, r = float(x1) - 0.5f, b = float(y1) - 0.5f;
    const D3D9FilterVertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, ua, va, 0, 0},
                                      {r, t, 0, 1, 0xFFFFFFFFu, 0, ub, va, 0, 0},
                                      {l, b, 0, 1, 0xFFFFFFFFu, 0, ua, vb, 0, 0},
                                      {r, b, 0, 1, 0xFFFFFFFFu, 0, ub, vb, 0, 0}};
    return Graphics_D3D9_DrawUserShaderQuad(target, source, shader, quad, int(sizeof(D3D9FilterVertex)), 0x2C4);
}

// A graph drawn through its multisample surface gets it resolved into its
// texture, so that what reads the texture next sees the drawing.
void ResolveD3D9Graph(int handle) {
    GraphRecord* r = handle == kGraphBackScreen ? nullptr : GetGraphRecord(handle, 0);
    if (r == nullptr || r->image == nullptr || !r->image->hardware || r->image->tileCount < 1) return;
    IDirect3DSurface9* multisample = D3D9TileMultisample(r->image->tiles[0]);
    IDirect3DSurface9* face = D3D9TileFace(r->image->tiles[0], 0);
    if (multisample == nullptr || face == nullptr) return;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    Graphics_D3D9_EndScene();
    Graphics_D3D9_ResolveRenderTargetSurface(multisample, face);
}

// The finish of a filter into a Direct3D 9 shadow map, which is no graph:
// the rectangle of the last work texture copied into the map's surface.
int CopyD3D9WorkTextureToShadowMap(int work, int shadowMap, const IntRect& r) {
    IDirect3DTexture9* ignored = nullptr;
    int fw = 0, fh = 0, tw = 0, th = 0;
    IDirect3DSurface9* from = Graphics_D3D9_GetGraphSurface(work, &ignored, &fw, &fh);
    IDirect3DSurface9* into = Graphics_D3D9_GetGraphSurface(shadowMap, &ignored, &tw, &th);
    if (from == nullptr || into == nullptr) return -1;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    Graphics_D3D9_EndScene();
    const RECT rect = {r.left, r.top, r.right, r.bottom};
    return SUCCEEDED(StretchD3D9Rect(from, &rect, into, &rect, D3DTEXF_NONE)) ? 0 : -1;
}

// One piece of a copy's edge fill: the texels `sourceLeft` to
// `sourceRight` and `sourceTop` to `sourceBottom` of a tile, one column or
// one row (or one texel) stretched over the copy's rectangle `left` to
// `right` and `top` to `bottom`.
struct EdgePiece {
    const GraphDrawInfo* info;
    int sourceLeft, sourceTop, sourceRight, sourceBottom;
    int left, top, right, bottom;
};

// Visits the pieces that make a copy of `source` (a copyWidth x copyHeight
// work texture holding the graph at its top-left corner) read past the
// graph's bottom edge as that edge: the rows below it repeat its last row,
// the corner beyond its last texel. With `beside`, the copy's columns left
// of that rectangle repeat its first column and those right of it its last,
// over the rectangle's rows, so that a blur reading past the rectangle's
// sides meets its edge pixels as the software filter does. `visit` returns
// false to stop.
template <typename Visit>
void ForEachEdgePiece(const GraphRecord* source, const IntRect* beside, int copyWidth, int copyHeight,
                      Visit visit) {
    const GraphDrawInfo* infos = GetGraphDrawInfo(const_cast<GraphRecord*>(source));
    for (int i = 0; i < source->drawInfoCount; ++i) {
        const GraphDrawInfo& info = infos[i];
        if (info.tile == nullptr) continue;
        const int x0 = info.graphX, y0 = info.graphY, x1 = x0 + info.width, y1 = y0 + info.height;
        const int u0 = info.tileX, v0 = info.tileY, u1 = u0 + info.width, v1 = v0 + info.height;
        if (y1 == source->height && copyHeight > y1) {
            if (!visit(EdgePiece{&info, u0, v1 - 1, u1, v1, x0, y1, x1, copyHeight})) return;
            if (x1 == source->width && copyWidth > x1 &&
                !visit(EdgePiece{&info, u1 - 1, v1 - 1, u1, v1, x1, y1, copyWidth, copyHeight}))
                return;
        }
        if (beside == nullptr) continue;
        const int top = y0 > beside->top ? y0 : beside->top;
        const int bottom = y1 < beside->bottom ? y1 : beside->bottom;
        if (bottom <= top) continue;
        // Edge column, then the copy's columns it fills.
        const int edges[2][3] = {{beside->left, 0, beside->left}, {beside->right - 1, beside->right, copyWidth}};
        for (const auto& e : edges) {
            if (e[2] <= e[1] || e[0] < x0 || e[0] >= x1) continue;
            const int column = u0 + e[0] - x0;
            if (!visit(EdgePiece{&info, column, v0 + top - y0, column + 1, v0 + bottom - y0, e[1], top, e[2], bottom}))
                return;
        }
    }
}

// A multisampled render-target graph is drawn into through its multisample
// texture; this brings that drawing into the texture that a filter or a
// draw of the graph reads.
void ResolveD3D11Graph(const GraphRecord* r) {
    if (r == nullptr || r->image == nullptr || !r->image->hardware || r->image->tileCount < 1) return;
    const D3D11TileObjects& t = D3D11Tile(r->image->tiles[0]);
    if (t.multisampleTexture == nullptr || t.texture == nullptr) return;
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    Graphics_D3D11_ResolveTarget(t.multisampleTexture, t.texture, 0,
                                 DXGI_FORMAT(D3D11TextureFormatTable[r->image->formatIndex]));
}

// Draws every texture tile of `source` to its place in `copy` with the
// plain textured program (texel times white), then its edge fill (with
// the sides of `beside` when given).
int CopyD3D9TilesToWorkTexture(const GraphRecord* source, int copy, const IntRect* beside) {
    IDirect3DTexture9* ignored = nullptr;
    int cw = 0, ch = 0;
    IDirect3DSurface9* into = Graphics_D3D9_GetGraphSurface(copy, &ignored, &cw, &ch);
    IDirect3DPixelShader9* plain = D3D9BasePixelShader(D3D9BasePixelShaderIndex(0, 0, 0, 0, 0), 0);
    if (into == nullptr || plain == nullptr || source->image == nullptr || !source->image->hardware) return -1;
    const GraphDrawInfo* infos = GetGraphDrawInfo(const_cast<GraphRecord*>(source));
    for (int i = 0; i < source->drawInfoCount; ++i) {
        const GraphDrawInfo& info = infos[i];
        if (info.tile == nullptr || info.tile->textureWidth <= 0 || info.tile->textureHeight <= 0) continue;
        IDirect3DBaseTexture9* base = D3D9TileTexture(*info.tile);
        if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE) return -1;
        const float tw = float(info.tile->textureWidth), th = float(info.tile->textureHeight);
        if (DrawD3D9FilterQuad(into, static_cast<IDirect3DTexture9*>(base), info.graphX, info.graphY,
                               info.graphX + info.width, info.graphY + info.height, float(info.tileX) / tw,
                               float(info.tileY) / th, float(info.tileX + info.width) / tw,
                               float(info.tileY + info.height) / th, plain) < 0)
            return -1;
        // Beyond the copy's right edge the work texture holds what an
        // earlier filter left there: those columns repeat the last one, so
        // that a blur reading past the edge meets it as the software filter
        // does.
        const int right = info.graphX + info.width;
        if (right == source->width && cw > right) {
            const float u = (float(info.tileX + info.width) - 0.5f) / tw;
            if (DrawD3D9FilterQuad(into, static_cast<IDirect3DTexture9*>(base), right, info.graphY, cw,
                                   info.graphY + info.height, u, float(info.tileY) / th, u,
                                   float(info.tileY + info.height) / th, plain) < 0)
                return -1;
        }
    }
    bool drawn = true;
    ForEachEdgePiece(source, beside, cw, ch, [&](const EdgePiece& p) {
        IDirect3DBaseTexture9* base = D3D9TileTexture(*p.info->tile);
        const float tw = float(p.info->tile->textureWidth), th = float(p.info->tile->textureHeight);
        // A single texel stretched is read at its centre.
        auto range = [](int from, int to, float size, float* a, float* b) {
            *a = to - from == 1 ? (float(from) + 0.5f) / size : float(from) / size;
            *b = to - from == 1 ? *a : float(to) / size;
        };
        float ua, ub, va, vb;
        range(p.sourceLeft, p.sourceRight, tw, &ua, &ub);
        range(p.sourceTop, p.sourceBottom, th, &va, &vb);
        drawn = base != nullptr && base->GetType() == D3DRTYPE_TEXTURE && tw > 0.0f && th > 0.0f &&
                DrawD3D9FilterQuad(into, static_cast<IDirect3DTexture9*>(base), p.left, p.top, p.right, p.bottom, ua,
                                   va, ub, vb, plain) >= 0;
        return drawn;
    });
    if (!drawn) return -1;
    ResolveD3D9Graph(copy);
    return 0;
}

// Puts the pixels of `graph` over `rect` (in the graph's pixels) into the
// work texture `work` at the same place, tile by tile.
int CopyGraphRectToWorkTexture(int d3d9, const GraphRecord* graph, int work, const IntRect& rect) {
    if (graph->image == nullptr || !graph->image->hardware) return -1;
    IDirect3DSurface9* into9 = nullptr;
    IDirect3DPixelShader9* plain = nullptr;
    D3D11FilterSurface into11;
    if (d3d9) {
        IDirect3DTexture9* ignored = nullptr;
        int cw = 0, ch = 0;
        into9 = Graphics_D3D9_GetGraphSurface(work, &ignored, &cw, &ch);
        plain = D3D9BasePixelShader(D3D9BasePixelShaderIndex(0, 0, 0, 0, 0), 0);
        if (into9 == nullptr || plain == nullptr) return -1;
    } else if (Graphics_D3D11_GetFilterSurface(work, 0, &into11) < 0) {
        return -1;
    }
    const GraphDrawInfo* infos = GetGraphDrawInfo(const_cast<GraphRecord*>(graph));
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo& info = infos[i];
        if (info.tile == nullptr || info.tile->textureWidth <= 0 || info.tile->textureHeight <= 0) continue;
        const int left = info.graphX > rect.left ? info.graphX : rect.left;
        const int top = info.graphY > rect.top ? info.graphY : rect.top;
        const int right = info.graphX + info.width < rect.right ? info.graphX + info.width : rect.right;
        const int bottom = info.graphY + info.height < rect.bottom ? info.graphY + info.height : rect.bottom;
        if (right <= left || bottom <= top) continue;
        const int u0 = info.tileX + left - info.graphX, v0 = info.tileY + top - info.graphY;
        const int u1 = u0 + right - left, v1 = v0 + bottom - top;
        if (d3d9) {
            IDirect3DBaseTexture9* base = D3D9TileTexture(*info.tile);
            if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE) return -1;
            const float tw = float(info.tile->textureWidth), th = float(info.tile->textureHeight);
            if (DrawD3D9FilterQuad(into9, static_cast<IDirect3DTexture9*>(base), left, top, right, bottom,
                                   float(u0) / tw, float(v0) / th, float(u1) / tw, float(v1) / th, plain) < 0)
                return -1;
        } else {
            D3D11TileObjects& t = D3D11Tile(*info.tile);
            const RECT from = {u0, v0, u1, v1}, to = {left, top, right, bottom};
            if (Graphics_D3D11_SimpleBlit(t.texture, t.view, &from, into11.texture, into11.target, &to, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0)
                return -1;
        }
    }
    if (d3d9) ResolveD3D9Graph(work);
    return 0;
}

// Where a gradient's first row lies in the texture of its first tile: the
// texture coordinates that spread it over 256 texels, texel i's centre
// reading column tileX + (i x width + 0.25) / 256 in the middle of the row.
struct GradientRowSource {
    const GraphTile* tile;
    float u0, u1, v;
};

// False when the gradient is one row of 256 texels already, or has no such
// first tile.
bool FindGradientRowSource(int gradient, GradientRowSource* out) {
    GraphRecord* r = GetGraphRecord(gradient, 0);
    if (r == nullptr || r->image == nullptr || !r->image->hardware || r->width <= 0) return false;
    const GraphDrawInfo* infos = GetGraphDrawInfo(r);
    const GraphDrawInfo* first = nullptr;
    for (int i = 0; i < r->drawInfoCount && first == nullptr; ++i)
        if (infos[i].tile != nullptr && infos[i].graphX == 0 && infos[i].graphY == 0 && infos[i].width == r->width)
            first = &infos[i];
    if (first == nullptr || first->tile->textureWidth <= 0 || first->tile->textureHeight <= 0) return false;
    const GraphTile& tile = *first->tile;
    if (r->width == 256 && first->tileX == 0 && first->tileY == 0 && tile.textureWidth == 256 &&
        tile.textureHeight == 1)
        return false;
    const float w = float(r->width), tw = float(tile.textureWidth);
    const float shift = -0.5f * w / 256.0f + 0.25f / 256.0f;
    out->tile = &tile;
    out->u0 = (float(first->tileX) + shift) / tw;
    out->u1 = (float(first->tileX) + w + shift) / tw;
    out->v = (float(first->tileY) + 0.5f) / float(tile.textureHeight);
    return true;
}

// The 256 x 1 render target of each back end that a gradient's row is
// spread over, made on first use.
int g_d3d11GradientRow = -1;
int g_d3d9GradientRow = -1;

int GradientRowGraph(int* handle) {
    if (*handle >= 0 && GetGraphRecord(*handle, 0) != nullptr) return *handle;
    *handle = CreateRenderTargetGraph(256, 1, 1);
    if (*handle >= 0) SetHandleDeleteMarker(*handle, handle);
    return *handle;
}

bool IsScaleFilter(int type) { return type == kGraphFilterBicubicScale || type == kGraphFilterLanczos3Scale; }

// The size a pass writes at the destination position: the rectangle's
// size over the divisor; for the scaling filters the scaled size (drawn
// at the destination's top-left corner, the position being 0 then),
// no larger than `limitWidth` x `limitHeight`, where the rest is cut.
void PassResultSize(const GraphFilterOperation* op, int limitWidth, int limitHeight, int* width, int* height) {
    if (IsScaleFilter(op->type)) {
        *width = op->resultWidth < 0 ? 0 : op->resultWidth < limitWidth ? op->resultWidth : limitWidth;
        *height = op->resultHeight < 0 ? 0 : op->resultHeight < limitHeight ? op->resultHeight : limitHeight;
        return;
    }
    const IntRect& r = op->sourceRect;
    const int divisor = op->divisor > 1 ? op->divisor : 1;
    *width = (r.right - r.left) / divisor;
    *height = (r.bottom - r.top) / divisor;
}

// The pass-target rules of both back ends.
int GetPassTargets(int d3d9, GraphFilterOperation* op, int* source, int* destination) {
    const int S = *source, D = op->destinationHandle;
    // A later pass reads what the pass before it wrote, which lies at the
    // destination position, not where the rectangle lay in the source.
    // (Only one-pass filters scale, so the size stays.)
    if (op->passIndex > 0) {
        IntRect& r = op->sourceRect;
        r = {op->destX, op->destY, op->destX + (r.right - r.left), op->destY + (r.bottom - r.top)};
    }
    GraphRecord* sourceRecord = GetGraphRecord(S, 0);
    GraphRecord* destinationRecord = D == kGraphBackScreen ? nullptr : GetGraphRecord(D, 0);
    // Shadow maps (one render-target texture each) serve as graphs do.
    const bool sourceShadow = sourceRecord == nullptr && GetShadowMapRecord(S) != nullptr;
    const bool destinationShadow = D != kGraphBackScreen && destinationRecord == nullptr && GetShadowMapRecord(D) != nullptr;
    if ((sourceRecord == nullptr && !sourceShadow) ||
        (D != kGraphBackScreen && destinationRecord == nullptr && !destinationShadow))
        return -1;
    int sourceType, sourceBits, destinationType, destinationBits;
    ColorTypeOf(S, &sourceType, &sourceBits);
    ColorTypeOf(D, &destinationType, &destinationBits);
    // A part of a draw-target graph (or one of several textures) is written
    // through a work texture too: the pass draws at the destination
    // position of a texture, and the finishing copy puts it in its place.
    const bool destinationIsTarget =
        destinationShadow ||
        (destinationRecord != nullptr && destinationRecord->image != nullptr &&
         destinationRecord->image->request.drawTarget && IsSingleTextureAtOrigin(destinationRecord));
    // A pass never draws into the image it reads: a graph filtered into
    // itself, into a sub-graph of it or out of one goes through a work
    // texture too, and the finishing copy puts the result in its place.
    const bool sameImage = D == S || (sourceRecord != nullptr && destinationRecord != nullptr &&
                                      sourceRecord->image != nullptr && sourceRecord->image == destinationRecord->image);
    const bool destinationNeedsWork = D != kGraphBackScreen && (sameImage || !destinationIsTarget);
    // A blur of a rectangle that does not span its source's texture from
    // side to side reads a copy whose columns beyond the rectangle repeat
    // its edge columns.
    int textureWidth = 0, textureHeight = 0;
    const bool blurInside =
        op->passIndex == 0 && op->type == kGraphFilterGauss && !sourceShadow &&
        (op->sourceRect.left > 0 ||
         (QueryGraphTextureSize(S, &textureWidth, &textureHeight) == 0 && op->sourceRect.right < textureWidth));
    const bool copySource =
        op->passIndex == 0 && !sourceShadow && (blurInside || !IsSingleTextureAtOrigin(sourceRecord));
    const int outputSlot =
        FilterPassOutputSlot(op->passIndex, op->passCount, op->separateOutput, destinationNeedsWork ? 1 : 0);
    if (outputSlot < 0) {
        *destination = D;
    } else {
        int w = 0, h = 0;
        if (copySource) {
            w = sourceRecord->width;
            h = sourceRecord->height;
        } else if (QueryGraphTextureSize(S, &w, &h) < 0) {
            return -1;
        }
        // The pass writes at the destination position: the work texture
        // reaches past its result there too (a scaled result no further
        // than the destination reaches).
        int dw = 0, dh = 0, rw = 0, rh = 0;
        if (D != kGraphBackScreen && QueryGraphSize(D, &dw, &dh) < 0 && QueryShadowMapSize(D, &dw, &dh) < 0) return -1;
        PassResultSize(op, dw, dh, &rw, &rh);
        const int right = IsScaleFilter(op->type) ? rw : op->destX + rw;
        const int bottom = IsScaleFilter(op->type) ? rh : op->destY + rh;
        if (w < right) w = right;
        if (h < bottom) h = bottom;
        int work = GetWorkTexture(d3d9, destinationType, destinationBits, w, h, outputSlot);
        if (work < 0) return -1;
        // A bright clip leaves the pixels it clips as the destination has
        // them, so the work texture that the finish copies from starts
        // with them.
        const bool keepsDestination = op->type == kGraphFilterBrightClip || op->type == kGraphFilterBrightClipPma;
        if (keepsDestination && destinationRecord != nullptr && op->passIndex == op->passCount - 1) {
            const IntRect r = {op->destX, op->destY, op->destX + rw, op->destY + rh};
            if (CopyGraphRectToWorkTexture(d3d9, destinationRecord, work, r) < 0) return -1;
        }
        *destination = work;
    }
    if (copySource) {
        int copy = GetWorkTexture(d3d9, sourceType, sourceBits, sourceRecord->width, sourceRecord->height,
                                  outputSlot == 1 ? 0 : 1);
        if (copy < 0) return -1;
        if (d3d9) {
            if (CopyD3D9TilesToWorkTexture(sourceRecord, copy, blurInside ? &op->sourceRect : nullptr) < 0) return -1;
        } else {
            D3D11FilterSurface to;
            if (Graphics_D3D11_GetFilterSurface(copy, 0, &to) < 0 || sourceRecord->image == nullptr ||
                !sourceRecord->image->hardware)
                return -1;
            GraphDrawInfo* infos = GetGraphDrawInfo(sourceRecord);
            for (int i = 0; i < sourceRecord->drawInfoCount; ++i) {
                const GraphDrawInfo& info = infos[i];
                if (info.tile == nullptr) continue;
                D3D11TileObjects& t = D3D11Tile(*info.tile);
                const RECT from = {info.tileX, info.tileY, info.tileX + info.width, info.tileY + info.height};
                const RECT into = {info.graphX, info.graphY, info.graphX + info.width, info.graphY + info.height};
                Graphics_D3D11_SimpleBlit(t.texture, t.view, &from, to.texture, to.target, &into, 0, 0, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
                // The work texture is wider than the copy and holds what an
                // earlier filter left there: its columns beyond the copy
                // repeat the last one, so that a blur reading past the right
                // edge meets that edge as the software filter does.
                const int right = info.graphX + info.width;
                if (right == sourceRecord->width && to.width > right) {
                    const RECT last = {info.tileX + info.width - 1, info.tileY, info.tileX + info.width,
                                       info.tileY + info.height};
                    const RECT beyond = {right, info.graphY, to.width, info.graphY + info.height};
                    Graphics_D3D11_SimpleBlit(t.texture, t.view, &last, to.texture, to.target, &beyond, 0, 0,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
                }
            }
            ForEachEdgePiece(sourceRecord, blurInside ? &op->sourceRect : nullptr, to.width, to.height,
                             [&](const EdgePiece& p) {
                                 D3D11TileObjects& t = D3D11Tile(*p.info->tile);
                                 const RECT from = {p.sourceLeft, p.sourceTop, p.sourceRight, p.sourceBottom};
                                 const RECT into = {p.left, p.top, p.right, p.bottom};
                                 Graphics_D3D11_SimpleBlit(t.texture, t.view, &from, to.texture, to.target, &into, 0,
                                                           0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, 0);
                                 return true;
                             });
        }
        *source = copy;
    }
    return 0;
}

} // namespace

int Graphics_D3D11_GradientRowOf(int gradient) {
    GradientRowSource from;
    D3D11FilterSurface to;
    if (!FindGradientRowSource(gradient, &from) || GradientRowGraph(&g_d3d11GradientRow) < 0 ||
        Graphics_D3D11_GetFilterSurface(g_d3d11GradientRow, 0, &to) < 0)
        return gradient;
    const D3D11TileObjects& t = D3D11Tile(*from.tile);
    float vertices[4][21] = {};
    for (int i = 0; i < 4; ++i) {
        vertices[i][0] = i & 1 ? 256.0f : 0.0f;
        vertices[i][1] = i & 2 ? 1.0f : 0.0f;
        vertices[i][5] = i & 1 ? from.u1 : from.u0;
        vertices[i][6] = from.v;
    }
    Graphics_D3D11_SimpleBlit(t.texture, t.view, nullptr, to.texture, to.target, nullptr, 0, 0, nullptr, nullptr,
                              nullptr, nullptr, vertices, nullptr, nullptr, 0);
    return g_d3d11GradientRow;
}

int Graphics_D3D9_GradientRowOf(int gradient) {
    GradientRowSource from;
    if (!FindGradientRowSource(gradient, &from) || GradientRowGraph(&g_d3d9GradientRow) < 0) return gradient;
    IDirect3DTexture9* ignored = nullptr;
    int cw = 0, ch = 0;
    IDirect3DSurface9* into = Graphics_D3D9_GetGraphSurface(g_d3d9GradientRow, &ignored, &cw, &ch);
    IDirect3DBaseTexture9* base = D3D9TileTexture(*from.tile);
    IDirect3DPixelShader9* plain = D3D9BasePixelShader(D3D9BasePixelShaderIndex(0, 0, 0, 0, 0), 0);
    if (into == nullptr || base == nullptr || base->GetType() != D3DRTYPE_TEXTURE || plain == nullptr) return gradient;
    // Point sampling: each texel takes one column.
    D3D9FilterShaderState saved;
    Graphics_D3D9_SaveFilterShaderState(&saved, 2);
    Graphics_D3D9_SelectFilterShader(nullptr, nullptr, nullptr, 1);
    const int drawn = DrawD3D9FilterQuad(into, static_cast<IDirect3DTexture9*>(base), 0, 0, 256, 1, from.u0, from.v,
                                         from.u1, from.v, plain);
    Graphics_D3D9_RestoreFilterShaderState(&saved);
    if (drawn < 0) return gradient;
    ResolveD3D9Graph(g_d3d9GradientRow);
    return g_d3d9GradientRow;
}

int FilterPassOutputSlot(int passIndex, int passCount, int separateOutput, int destinationNeedsWork) {
    const bool workPass = separateOutput && (passIndex + passCount) % 2 == 0;
    if (!destinationNeedsWork && !workPass) return -1;
    return destinationNeedsWork && !workPass ? 1 : 0;
}

// ---- Entries and shaders ----

int FilterGaussShaderEntry(int pixelWidth) {
    return kFilterEntryGauss + (pixelWidth == 16 ? 1 : pixelWidth == 32 ? 2 : 0);
}

int FilterDownScaleShaderEntry(int factor) {
    return kFilterEntryDownScale + (factor == 4 ? 1 : factor == 8 ? 2 : 0);
}

int FilterBrightClipShaderEntry(int compare, int fill, int premultiplied) {
    return kFilterEntryBrightClip + (compare == kBrightClipGreater ? 4 : 0) + (fill ? 2 : 0) + (premultiplied ? 1 : 0);
}

int FilterHsbShaderEntry(int apiType, int hueLock, int passIndex, int premultiplied) {
    if (apiType == 1) return kFilterEntryHsbD3D9 + (hueLock ? 2 : passIndex) * 2 + (premultiplied ? 1 : 0);
    return kFilterEntryHsbD3D11 + (hueLock ? 2 : 0) + (premultiplied ? 1 : 0);
}

int FilterYuvShaderEntry(int type, int hasUvGraph) {
    bool rightAlpha = type == kGraphFilterY2uv2ToRgbRra || type == kGraphFilterY2uv1ToRgbRra;
    return kFilterEntryYuv + (hasUvGraph ? 1 : 0) + (rightAlpha ? 2 : 0);
}

namespace {

int LoadFromArchive(ArchiveRecord* archive, const char* name) {
    if (archive == nullptr || name == nullptr) return -1;
    wchar_t path[64];
    size_t n = std::strlen(name);
    if (n >= 64) return -1;
    for (size_t i = 0; i <= n; ++i) path[i] = wchar_t(static_cast<unsigned char>(name[i]));
    uint32_t position = 0, size = 0;
    if (GetArchiveFileLocation(*archive, path, &position, &size) < 0 || size == 0) return -1;
    uint8_t* image = GetArchiveImage(*archive);
    if (image == nullptr) return -1;
    return CreateShaderFromMemoryImage(1, image + position, int(size), 0, 0);
}

} // namespace

int Graphics_D3D11_LoadFilterShader(const char* name) {
    return LoadFromArchive(Graphics_D3D11_FilterShaderArchive(), name);
}

int Graphics_D3D9_LoadFilterShader(const char* name) {
    return LoadFromArchive(Graphics_D3D9_FilterShaderArchive(), name);
}

int GetFilterShader(int entry) {
    if (entry < 0 || entry >= kFilterShaderNameCount || FilterShaderNameTable[entry] == nullptr) return -1;
    int& slot = FilterShaderHandleTable[kFilterShaderSlotBase + entry];
    if (slot >= 0 && GetShaderRecord(slot) != nullptr) return slot;
    const char* name = FilterShaderNameTable[entry];
    int shader = GraphicsApiType == 1 ? Graphics_D3D9_LoadFilterShader(name)
                 : GraphicsApiType == 2 ? Graphics_D3D11_LoadFilterShader(name)
                                        : -1;
    if (shader < 0) {
        wchar_t wide[64] = {};
        for (size_t i = 0; name[i] != '\0' && i < 63; ++i) wide[i] = wchar_t(static_cast<unsigned char>(name[i]));
        AddLogLineFormat(L"フィルター用シェーダーの作成に失敗しました %s", wide);
        slot = -1;
        return -1;
    }
    slot = shader;
    SetHandleDeleteMarker(shader, &slot);
    return shader;
}

// ---- Dispatch ----

namespace {

// How the last filter pass on the device went: -1 when it failed, or drew
// nothing (the kinds Direct3D 9 lacks), else 0. The front end reports
// success whatever the device does, so the finish learns it here: after
// such a pass it leaves the destination as it was instead of copying in a
// work texture that holds what an earlier filter left there.
int g_lastDevicePass = 0;

int NoteDevicePass(int result) {
    g_lastDevicePass = result < 0 ? -1 : 0;
    return result;
}

// A kind the back end does not have: success, and nothing drawn.
int NoteNothingDrawn() {
    g_lastDevicePass = -1;
    return 0;
}

} // namespace

#define FILTER_DISPATCH(d3d9Call, d3d11Call)                   \
    switch (GraphicsApiType) {                                 \
    case 1: return NoteDevicePass(d3d9Call);                   \
    case 2: return NoteDevicePass(d3d11Call);                  \
    default: return 0;                                         \
    }

int FilterMonoOnDevice(GraphFilterOperation* op, float cb, float cr) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Mono(op, cb, cr), Graphics_D3D11_Filter_Mono(op, cb, cr))
}
int FilterGaussOnDevice(GraphFilterOperation* op, int pixelWidth, const float* weights) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Gauss(op, pixelWidth, weights),
                    Graphics_D3D11_Filter_Gauss(op, pixelWidth, weights))
}
int FilterDownScaleOnDevice(GraphFilterOperation* op, int factor) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_DownScale(op, factor), Graphics_D3D11_Filter_DownScale(op, factor))
}
int FilterBrightClipOnDevice(GraphFilterOperation* op, int compare, float threshold, int fill,
                             const FloatColor* fillColor, int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_BrightClip(op, compare, threshold, fill, fillColor, premultiplied),
                    Graphics_D3D11_Filter_BrightClip(op, compare, threshold, fill, fillColor, premultiplied))
}
int FilterBrightnessScaleOnDevice(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_BrightnessScale(op, minimum, maximum, premultiplied),
                    Graphics_D3D11_Filter_BrightnessScale(op, minimum, maximum, premultiplied))
}
int FilterHsbOnDevice(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                      int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Hsb(op, hueLock, hue, saturation, brightness, premultiplied),
                    Graphics_D3D11_Filter_Hsb(op, hueLock, hue, saturation, brightness, premultiplied))
}
int FilterInvertOnDevice(GraphFilterOperation* op, int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Invert(op, premultiplied), Graphics_D3D11_Filter_Invert(op, premultiplied))
}
int FilterLevelOnDevice(GraphFilterOperation* op, int premultiplied, float minimum, float maximum, float outMinimum,
                        float outMaximum) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Level(op, premultiplied, minimum, maximum, outMinimum, outMaximum),
                    Graphics_D3D11_Filter_Level(op, premultiplied, minimum, maximum, outMinimum, outMaximum))
}
int FilterTwoColorOnDevice(GraphFilterOperation* op, const FloatColor* first, float threshold,
                           const FloatColor* second, int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_TwoColor(op, first, threshold, second, premultiplied),
                    Graphics_D3D11_Filter_TwoColor(op, first, threshold, second, premultiplied))
}
int FilterGradientMapOnDevice(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_GradientMap(op, gradientGraph, reverse, premultiplied),
                    Graphics_D3D11_Filter_GradientMap(op, gradientGraph, reverse, premultiplied))
}
int FilterReplacementOnDevice(GraphFilterOperation* op, int premultiplied, uint32_t target, uint32_t replacement) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Replacement(op, premultiplied, target, replacement),
                    Graphics_D3D11_Filter_Replacement(op, premultiplied, target, replacement))
}
int FilterPremultipliedAlphaOnDevice(GraphFilterOperation* op) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_PremultipliedAlpha(op), Graphics_D3D11_Filter_PremultipliedAlpha(op))
}
int FilterInterpolatedAlphaOnDevice(GraphFilterOperation* op) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_InterpolatedAlpha(op), Graphics_D3D11_Filter_InterpolatedAlpha(op))
}
int FilterYuvToRgbOnDevice(GraphFilterOperation* op, int uvGraph) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_YuvToRgb(op, uvGraph), Graphics_D3D11_Filter_YuvToRgb(op, uvGraph))
}
int FilterBicubicScaleOnDevice(GraphFilterOperation* op, int width, int height) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_BicubicScale(op, width, height),
                    Graphics_D3D11_Filter_BicubicScale(op, width, height))
}
int FilterLanczos3ScaleOnDevice(GraphFilterOperation* op, int width, int height) {
    FILTER_DISPATCH(Graphics_D3D9_Filter_Lanczos3Scale(op, width, height),
                    Graphics_D3D11_Filter_Lanczos3Scale(op, width, height))
}
int FilterSsaoOnDevice(GraphFilterOperation* op, int graph, const float* values, int color, float mix,
                       int mixGraph) {
    if (GraphicsApiType == 1) return NoteNothingDrawn();
    FILTER_DISPATCH(0, Graphics_D3D11_Filter_Ssao(op, graph, values, color, mix, mixGraph))
}
int FilterFloatColorScaleOnDevice(GraphFilterOperation* op, const float* first, const float* second) {
    if (GraphicsApiType == 1) return NoteNothingDrawn();
    FILTER_DISPATCH(0, Graphics_D3D11_Filter_FloatColorScale(op, first, second))
}

int PrepareFilterPassesOnDevice(GraphFilterOperation* op, const GraphFilterArguments* args) {
    g_lastDevicePass = 0;
    switch (GraphicsApiType) {
    case 1: return Graphics_D3D9_PrepareFilterPasses(op, args);
    case 2: return Graphics_D3D11_PrepareFilterPasses(op, args);
    default: break;
    }
    // No graphics interface: the software path's plan.
    op->passCount = op->type == kGraphFilterGauss ? 2 : 1;
    op->separateOutput = op->type == kGraphFilterGauss ? 1 : 0;
    if (op->sourceRect.left != op->destX || op->sourceRect.top != op->destY) op->separateOutput = 1;
    return 0;
}

int GetFilterPassTargetsOnDevice(GraphFilterOperation* op, int* source, int* destination) {
    switch (GraphicsApiType) {
    case 1: return Graphics_D3D9_GetFilterPassTargets(op, source, destination);
    case 2: return Graphics_D3D11_GetFilterPassTargets(op, source, destination);
    default: *destination = op->destinationHandle; return 0;
    }
}

int EndFilterOnDevice(GraphFilterOperation* op) {
    return GraphicsApiType == 1 ? Graphics_D3D9_EndFilter(op) : 0;
}

int FinishFilterOnDevice(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (g_lastDevicePass < 0) lastResult = -1;
    switch (GraphicsApiType) {
    case 1: return Graphics_D3D9_FinishFilter(op, lastDestination, lastResult);
    case 2: return Graphics_D3D11_FinishFilter(op, lastDestination, lastResult);
    default: return 0;
    }
}

#undef FILTER_DISPATCH

// ---- Planning ----

namespace {
// The scaling filters' result size, for the pass targets and the finish.
void KeepScaledSize(GraphFilterOperation* op, const GraphFilterArguments* args) {
    if (!IsScaleFilter(op->type) || args == nullptr) return;
    op->resultWidth = args->scaleWidth;
    op->resultHeight = args->scaleHeight;
}
} // namespace

int Graphics_D3D11_PrepareFilterPasses(GraphFilterOperation* op, const GraphFilterArguments* args) {
    if (op->type == kGraphFilterGauss) {
        op->passCount = 2;
        op->separateOutput = 1;
    } else if (op->type == kGraphFilterSsao) {
        op->passCount = 3;
        op->separateOutput = 1;
    } else {
        op->passCount = 1;
        op->separateOutput = 0;
    }
    if (op->sourceRect.left != op->destX || op->sourceRect.top != op->destY) op->separateOutput = 1;
    KeepScaledSize(op, args);
    // The draw target's drawing so far reaches its texture before a pass
    // reads it (as the source or as an extra graph).
    ResolveD3D11Graph(op->multiSampledTarget);
    return 0;
}

int Graphics_D3D9_PrepareFilterPasses(GraphFilterOperation* op, const GraphFilterArguments* args) {
    const int type = op->type;
    const bool hsb = type == kGraphFilterHsb || type == kGraphFilterHsbPma;
    op->passCount = type == kGraphFilterGauss || hsb ? 2 : 1;
    if (hsb && args != nullptr && args->hsbMode != 0) op->passCount = 1;
    // The first pass of a two-pass filter always writes a work texture.
    op->separateOutput = 1;
    KeepScaledSize(op, args);
    if (!g_GraphicsSystemState.programmableShaders) op->passCount = 1;
    if (g_D3D9.device == nullptr) return 0;
    // A gradient that is the current draw target has its drawing resolved
    // into its texture before the filter samples it.
    if ((type == kGraphFilterGradientMap || type == kGraphFilterGradientMapPma) && args != nullptr &&
        args->gradientGraph == g_DrawState.drawTarget)
        ResolveD3D9Graph(args->gradientGraph);
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_BeginFilterStates(&g_d3d9FilterStates, 0);
    return 0;
}

int FilterWorkTextureIndex(int colorType, int floatFlag, int width, int height, int slot, int d3d9) {
    int lw = Log2Exact(width), lh = Log2Exact(height);
    if (colorType < 0 || colorType > 2 || lw < 0 || lw > 17 || lh < 0 || lh > 17 || slot < 0 || slot > 1) return -1;
    if (d3d9) return colorType * 1296 + (floatFlag ? 648 : 0) + lw * 36 + lh * 2 + slot;
    return colorType * 648 + lw * 36 + lh * 2 + slot;
}

int Graphics_D3D11_GetFilterWorkTexture(int colorType, int width, int height, int slot) {
    return GetWorkTexture(0, colorType, 16, width, height, slot);
}

int Graphics_D3D9_GetFilterWorkTexture(int colorType, int bitsPerChannel, int width, int height, int slot) {
    return GetWorkTexture(1, colorType, bitsPerChannel, width, height, slot);
}

void ResetFilterWorkTextures() {
    g_workTablesReady = false;
    EnsureWorkTables();
}

int Graphics_D3D11_GetFilterPassTargets(GraphFilterOperation* op, int* source, int* destination) {
    return GetPassTargets(0, op, source, destination);
}

int Graphics_D3D9_GetFilterPassTargets(GraphFilterOperation* op, int* source, int* destination) {
    if (!g_GraphicsSystemState.programmableShaders) {
        *destination = op->destinationHandle;
        return 0;
    }
    return GetPassTargets(1, op, source, destination);
}

// ---- The Direct3D 11 pass ----

int Graphics_D3D11_WriteFilterConstants(const FilterRegisters c, int count) {
    D3D11ConstantBuffer* buffer = g_D3D11ConstantBuffers.pixelFilter;
    if (buffer == nullptr || buffer->system == nullptr) return -1;
    if (count > 0) std::memcpy(buffer->system, c, size_t(count) * 16);
    buffer->dirty = 1;
    return Graphics_D3D11_ConstantBuffer_Update(buffer);
}

int Graphics_D3D11_GetFilterSurface(int handle, int alternate, D3D11FilterSurface* out) {
    std::memset(out, 0, sizeof *out);
    if (handle == kGraphBackScreen) {
        if (g_D3D11SubBackBuffer.texture) {
            out->texture = g_D3D11SubBackBuffer.texture;
            out->view = g_D3D11SubBackBuffer.view;
            out->target = g_D3D11SubBackBuffer.target;
        } else {
            out->texture = g_D3D11SwapChains[0].buffer;
            out->view = g_D3D11SwapChains[0].bufferView;
            out->target = g_D3D11SwapChains[0].bufferTarget;
        }
    } else if (ShadowMapRecord* map = GetGraphRecord(handle, 0) ? nullptr : GetShadowMapRecord(handle)) {
        const D3D11ShadowMapObjects* m = Graphics_D3D11_ShadowMapObjects(map);
        if (m == nullptr || alternate) return -1;
        out->texture = m->texture;
        out->view = m->view;
        out->target = m->target;
    } else {
        GraphRecord* r = GetGraphRecord(handle, 0);
        if (r == nullptr || r->image == nullptr || !r->image->hardware || r->image->tileCount < 1) return -1;
        D3D11TileObjects& t = D3D11Tile(r->image->tiles[0]);
        if (alternate) {
            out->texture = t.depthTexture;
            out->view = t.depthView;
        } else {
            out->texture = t.texture;
            out->view = t.view;
            out->target = t.targetViews ? t.targetViews[0] : nullptr;
        }
    }
    if (out->texture == nullptr) return -1;
    D3D11_TEXTURE2D_DESC d = {};
    D3D11Texture2D_GetDesc(out->texture, &d);
    out->width = int(d.Width);
    out->height = int(d.Height);
    return 0;
}

int Graphics_D3D11_RunFilterPassOnSurfaces(ID3D11PixelShader* shader, const GraphFilterOperation* op,
                                           const D3D11FilterSurface& source, const D3D11FilterSurface& destination,
                                           const D3D11FilterSurface* extra, const D3D11FilterSurface* third,
                                           int bilinear, int divisor, const float* vertices, int wrap,
                                           int blend) {
    if (shader == nullptr || source.texture == nullptr || destination.target == nullptr) return -1;
    const IntRect& s = op->sourceRect;
    int w = s.right - s.left, h = s.bottom - s.top;
    if (divisor > 1) {
        w /= divisor;
        h /= divisor;
    }
    // A shrink reads whole blocks only: columns and rows past the last
    // whole block are left out, as the software shrink leaves them.
    const RECT from = {s.left, s.top, divisor > 1 ? s.left + w * divisor : s.right,
                       divisor > 1 ? s.top + h * divisor : s.bottom};
    const RECT into = {op->destX, op->destY, op->destX + w, op->destY + h};
    Graphics_D3D11_ConstantBuffer_BindPixel(3, g_D3D11ConstantBuffers.pixelFilter);
    return Graphics_D3D11_SimpleBlit(source.texture, source.view, &from, destination.texture, destination.target,
                                     &into, bilinear, blend, shader, extra ? extra->texture : nullptr,
                                     extra ? extra->view : nullptr, nullptr, vertices,
                                     third ? third->texture : nullptr, third ? third->view : nullptr, wrap);
}

int Graphics_D3D11_RunFilterPass(int shader, const GraphFilterOperation* op, int bilinear, int divisor,
                                 int extraGraph, int extraAlternate, const float* vertices, int thirdGraph,
                                 int wrap, int blend) {
    D3D11FilterSurface source, destination, extra, third;
    if (Graphics_D3D11_GetFilterSurface(op->sourceHandle, 0, &source) < 0) return -1;
    if (Graphics_D3D11_GetFilterSurface(op->destinationHandle, 0, &destination) < 0) return -1;
    if (extraGraph >= 0 && Graphics_D3D11_GetFilterSurface(extraGraph, extraAlternate, &extra) < 0) return -1;
    if (thirdGraph >= 0 && Graphics_D3D11_GetFilterSurface(thirdGraph, 0, &third) < 0) return -1;
    ShaderRecord* record = GetShaderRecord(shader);
    ID3D11PixelShader* pixelShader = Graphics_D3D11_UserShaderPixelObject(record);
    if (pixelShader == nullptr) return -1;
    const int result = Graphics_D3D11_RunFilterPassOnSurfaces(pixelShader, op, source, destination,
                                                              extraGraph >= 0 ? &extra : nullptr,
                                                              thirdGraph >= 0 ? &third : nullptr, bilinear, divisor,
                                                              vertices, wrap, blend);
    ResolveD3D11Graph(GetGraphRecord(op->destinationHandle, 0));
    return result;
}

int Graphics_D3D11_DrawFilterEdgeRows(ID3D11PixelShader* shader, const GraphFilterOperation* op,
                                      const D3D11FilterSurface& source, const D3D11FilterSurface& destination) {
    const IntRect& s = op->sourceRect;
    const int w = s.right - s.left, h = s.bottom - s.top;
    if (source.width <= 0 || source.height <= 0) return 0;
    const float u0 = float(s.left) / float(source.width), u1 = float(s.right) / float(source.width);
    Graphics_D3D11_ConstantBuffer_BindPixel(3, g_D3D11ConstantBuffers.pixelFilter);
    // Rows y0 to y1 of the destination, every one reading the middle of
    // the source row at v.
    auto band = [&](int y0, int y1, float v) {
        if (y1 <= y0) return 0;
        float vertices[4][21] = {};
        const float xs[4] = {float(op->destX), float(op->destX + w), float(op->destX), float(op->destX + w)};
        const float ys[4] = {float(y0), float(y0), float(y1), float(y1)};
        for (int i = 0; i < 4; ++i) {
            vertices[i][0] = xs[i];
            vertices[i][1] = ys[i];
            vertices[i][5] = i & 1 ? u1 : u0;
            vertices[i][6] = v;
        }
        return Graphics_D3D11_SimpleBlit(source.texture, source.view, nullptr, destination.texture,
                                         destination.target, nullptr, 1, 0, shader, nullptr, nullptr, nullptr,
                                         vertices, nullptr, nullptr, 0);
    };
    // Below the rectangle its last row; above it, where the rectangle
    // lies lower in the destination, its first row.
    if (band(op->destY + h, destination.height, (float(s.bottom) - 0.5f) / float(source.height)) < 0) return -1;
    return band(0, op->destY, (float(s.top) + 0.5f) / float(source.height));
}

int Graphics_D3D11_FinishFilter(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (lastResult < 0 || (lastDestination < 0 && lastDestination != kGraphBackScreen)) return 0;
    if (lastDestination == op->destinationHandle) return 0;
    int dw = 0, dh = 0, w = 0, h = 0;
    if (QueryGraphSize(op->destinationHandle, &dw, &dh) < 0 && QueryShadowMapSize(op->destinationHandle, &dw, &dh) < 0)
        return -1;
    PassResultSize(op, dw, dh, &w, &h);
    // A scaled result lies at the top-left corner.
    const int x = IsScaleFilter(op->type) ? 0 : op->destX, y = IsScaleFilter(op->type) ? 0 : op->destY;
    if (w <= 0 || h <= 0) return 0;
    if (GetGraphRecord(op->destinationHandle, 0) == nullptr && GetShadowMapRecord(op->destinationHandle) != nullptr) {
        // A shadow map is no graph: the result goes into its texture directly.
        if (GraphicsApiType == 1)
            return CopyD3D9WorkTextureToShadowMap(lastDestination, op->destinationHandle, IntRect{x, y, x + w, y + h});
        D3D11FilterSurface from, to;
        if (Graphics_D3D11_GetFilterSurface(lastDestination, 0, &from) < 0 ||
            Graphics_D3D11_GetFilterSurface(op->destinationHandle, 0, &to) < 0)
            return -1;
        const RECT r = {x, y, x + w, y + h};
        return Graphics_D3D11_SimpleBlit(from.texture, from.view, &r, to.texture, to.target, &r, 0, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    const int result =
        CopyDrawTargetRectToGraph(lastDestination, 0, 0, x, y, x + w, y + h, x, y, op->destinationHandle);
    if (GraphicsApiType == 2) ResolveD3D11Graph(GetGraphRecord(op->destinationHandle, 0));
    return result;
}

// ---- The Direct3D 9 pass ----

int Graphics_D3D9_RunFilterPass(const GraphFilterOperation* op, int divisor, const float* vertices) {
    if (g_D3D9.device == nullptr) return -1;
    IDirect3DTexture9* sourceTexture = nullptr;
    int sw = 0, sh = 0, dw = 0, dh = 0;
    IDirect3DSurface9* sourceSurface = Graphics_D3D9_GetGraphSurface(op->sourceHandle, &sourceTexture, &sw, &sh);
    IDirect3DTexture9* ignored = nullptr;
    IDirect3DSurface9* target = Graphics_D3D9_GetGraphSurface(op->destinationHandle, &ignored, &dw, &dh);
    if (sourceSurface == nullptr || sourceTexture == nullptr || target == nullptr || sw <= 0 || sh <= 0) return -1;
    int result;
    if (vertices != nullptr) {
        result = Graphics_D3D9_DrawUserShaderQuad(target, sourceTexture, nullptr, vertices, 84, 0x844);
    } else {
        const IntRect& s = op->sourceRect;
        int w = s.right - s.left, h = s.bottom - s.top;
        int right = s.right, bottom = s.bottom;
        if (divisor > 1) {
            // Whole blocks only, as in the Direct3D 11 pass.
            w /= divisor;
            h /= divisor;
            right = s.left + w * divisor;
            bottom = s.top + h * divisor;
        }
        result = DrawD3D9FilterQuad(target, sourceTexture, op->destX, op->destY, op->destX + w, op->destY + h,
                                    float(s.left) / float(sw), float(s.top) / float(sh), float(right) / float(sw),
                                    float(bottom) / float(sh));
    }
    ResolveD3D9Graph(op->destinationHandle);
    return result;
}

int Graphics_D3D9_DrawFilterEdgeRows(const GraphFilterOperation* op) {
    if (g_D3D9.device == nullptr) return -1;
    IDirect3DTexture9* sourceTexture = nullptr;
    IDirect3DTexture9* ignored = nullptr;
    int sw = 0, sh = 0, dw = 0, dh = 0;
    IDirect3DSurface9* sourceSurface = Graphics_D3D9_GetGraphSurface(op->sourceHandle, &sourceTexture, &sw, &sh);
    IDirect3DSurface9* target = Graphics_D3D9_GetGraphSurface(op->destinationHandle, &ignored, &dw, &dh);
    if (sourceSurface == nullptr || sourceTexture == nullptr || target == nullptr || sw <= 0 || sh <= 0) return -1;
    const IntRect& s = op->sourceRect;
    const int w = s.right - s.left, h = s.bottom - s.top;
    const float u0 = float(s.left) / float(sw), u1 = float(s.right) / float(sw);
    // Every row below reads the middle of the rectangle's last source row
    // through the filter again, which gives the last filtered row without
    // sampling the texture being drawn; every row above, where the
    // rectangle lies lower in the destination, its first row.
    int result = 0;
    const int below = op->destY + h;
    if (dh > below) {
        const float v = (float(s.bottom) - 0.5f) / float(sh);
        result = DrawD3D9FilterQuad(target, sourceTexture, op->destX, below, op->destX + w, dh, u0, v, u1, v);
    }
    if (result >= 0 && op->destY > 0) {
        const float v = (float(s.top) + 0.5f) / float(sh);
        result = DrawD3D9FilterQuad(target, sourceTexture, op->destX, 0, op->destX + w, op->destY, u0, v, u1, v);
    }
    ResolveD3D9Graph(op->destinationHandle);
    return result;
}

int Graphics_D3D9_EndFilter(GraphFilterOperation*) { return Graphics_D3D9_EndFilterStates(&g_d3d9FilterStates); }

int Graphics_D3D9_FinishFilter(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    return Graphics_D3D11_FinishFilter(op, lastDestination, lastResult);
}

} // namespace DuZiz
