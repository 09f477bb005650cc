/*
 * Supplies the Direct3D 9 parts that image filters are built from: the packed shader archive, the
 * surface and texture behind a graph handle, a quad drawn with a pixel shader, and the saving and
 * restoring of draw states around the work. A filter begins its states, selects a shader with up
 * to two extra textures, draws its quads and ends the states. The selection is one shared record
 * that the quad draw reads, and it can be saved and restored around another selection.
 */
#include "graphics/d3d9/d3d9_filter.h"
#include "core/tracked_memory.h"
#include "data/archive_reader.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include <cstring>

namespace DuZiz {

namespace {
#include "graphics/gpu/gpu_filter_d3d9_image.inc"

// Holds an open archive only while the state below is 1. It is opened on the unpacked image, so
// that memory has to stay allocated as long as the archive is open.
ArchiveRecord g_archive;
int g_archiveState = 0;   // 0 not tried, 1 open, -1 failed
uint8_t* g_archiveImage = nullptr;
// The text is unpacked in place once per process; its packed size stays
// for the next opening after a shutdown (-1 until unpacked, -2 unusable).
int64_t g_packedSize = -1;

// Plain pointers with no reference taken here: the selected shader and textures must stay alive
// until the last quad that uses them.
D3D9FilterShaderState g_selection = {};
} // namespace

// Opens the archive on the first call and returns the same record afterwards. A failed attempt
// also counts as tried, so later calls return null at once until the release function resets the
// state.
ArchiveRecord* Graphics_D3D9_FilterShaderArchive() {
    if (g_archiveState != 0) return g_archiveState == 1 ? &g_archive : nullptr;
    // Marked as failed first, so that each early return below leaves the right state behind.
    g_archiveState = -1;
    // The image is base-64 text of an LZ-packed archive.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(D3D9FilterShaderImage);
    // Decoding in place works because base-64 turns four characters into three bytes, so writing
    // never overtakes reading. It also destroys the text, which is why a second decode must not
    // happen.
    if (g_packedSize == -1) {
        const size_t length = sizeof(D3D9FilterShaderImage) - 1;
        const int64_t packed = DecodeBase64Text(D3D9FilterShaderImage, length, bytes, length);
        g_packedSize = packed > 0 ? packed : -2;
    }
    const int64_t packed = g_packedSize;
    // With no output buffer the call only yields the unpacked size; the second call below does the
    // unpacking and must arrive at the same size.
    const int64_t size = packed > 0 ? DecodeLz(bytes, size_t(packed), nullptr, 0) : -1;
    if (size <= 0) return nullptr;
    g_archiveImage = static_cast<uint8_t*>(TrackedAlloc(size_t(size), __FILE__, __LINE__));
    if (g_archiveImage == nullptr) return nullptr;
    if (DecodeLz(bytes, size_t(packed), g_archiveImage, size_t(size)) == size) {
        InitArchiveRecord(g_archive);
        if (OpenArchiveFromMemory(g_archive, g_archiveImage, size_t(size), false, false, nullptr, nullptr) >= 0) {
            g_archiveState = 1;
            return &g_archive;
        }
        TermArchiveRecord(g_archive);
    }
    TrackedFree(g_archiveImage);
    g_archiveImage = nullptr;
    return nullptr;
}

// The archive is closed before the memory it was opened on is freed. State 0 allows a fresh
// attempt, also after a failure.
void Graphics_D3D9_ReleaseFilterShaderArchive() {
    if (g_archiveState == 1) TermArchiveRecord(g_archive);
    if (g_archiveImage) TrackedFree(g_archiveImage);
    g_archiveImage = nullptr;
    g_archiveState = 0;
}

IDirect3DSurface9* Graphics_D3D9_GetGraphSurface(int handle, IDirect3DTexture9** texture, int* textureWidth,
                                                 int* textureHeight) {
    *texture = nullptr;
    *textureWidth = *textureHeight = 0;
    if (g_D3D9.device == nullptr) return nullptr;
    // The back screen yields a surface and a size but no texture, so it can be drawn into but not
    // sampled through this result.
    if (handle == kGraphBackScreen) {
        IDirect3DSurface9* screen = D3D9ScreenTargetSurface();
        D3DSURFACE_DESC d = {};
        if (screen == nullptr || FAILED(screen->GetDesc(&d))) return nullptr;
        *textureWidth = int(d.Width);
        *textureHeight = int(d.Height);
        return screen;
    }
    GraphRecord* r = GetGraphRecord(handle, 0);
    if (r == nullptr) {
        // A shadow map: its one square render-target texture.
        ShadowMapRecord* map = GetShadowMapRecord(handle);
        const D3D9ShadowMapObjects* m = map != nullptr ? Graphics_D3D9_ShadowMapObjects(map) : nullptr;
        if (m == nullptr || m->texture == nullptr || m->surface == nullptr) return nullptr;
        *texture = m->texture;
        *textureWidth = *textureHeight = m->size;
        return m->surface;
    }
    // Only the first tile is used; for an image split over several tiles the result describes that
    // tile and not the whole graph.
    if (r->image == nullptr || !r->image->hardware || r->image->tileCount < 1) return nullptr;
    const GraphTile& tile = r->image->tiles[0];
    IDirect3DBaseTexture9* base = D3D9TileTexture(tile);
    // Other texture types, such as cube maps, are refused, because the cast below is valid only
    // for a 2D texture.
    if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE) return nullptr;
    *texture = static_cast<IDirect3DTexture9*>(base);
    *textureWidth = tile.textureWidth;
    *textureHeight = tile.textureHeight;
    // A tile with a multisampled surface is drawn through that surface; otherwise face 0 of its
    // texture serves.
    IDirect3DSurface9* surface = D3D9TileMultisample(tile);
    return surface ? surface : D3D9TileFace(tile, 0);
}

void Graphics_D3D9_SelectFilterShader(IDirect3DPixelShader9* shader, IDirect3DBaseTexture9* texture1,
                                      IDirect3DBaseTexture9* texture2, int point) {
    g_selection.shader = shader;
    g_selection.textures[0] = texture1;
    g_selection.textures[1] = texture2;
    g_selection.point = point;
}

void Graphics_D3D9_SaveFilterShaderState(D3D9FilterShaderState* record, int textureCount) {
    *record = g_selection;
    for (int i = textureCount < 0 ? 0 : textureCount; i < 2; ++i) record->textures[i] = g_selection.textures[i];
    // The mask in force is kept with the shader constants and not in the selection, so it is
    // fetched separately, and the restore function hands it back through its setter.
    record->useAreaMask = g_D3D9ShaderConstants.activeMask;
}

void Graphics_D3D9_RestoreFilterShaderState(const D3D9FilterShaderState* record) {
    g_selection = *record;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, record->useAreaMask);
}

// Draws one strip of two triangles, so the vertex data must hold four vertices: with a vertex size
// of 24 that is 96 bytes. The target stays bound afterwards; putting the earlier one back is left
// to the caller or to the end of the filter states.
int Graphics_D3D9_DrawUserShaderQuad(IDirect3DSurface9* target, IDirect3DTexture9* source,
                                     IDirect3DPixelShader9* shader, const void* vertices, int vertexSize,
                                     unsigned fvf) {
    if (g_D3D9.device == nullptr || target == nullptr || vertices == nullptr || vertexSize <= 0) return -1;
    // Vertices still waiting belong to the old target and have to be drawn before it is replaced.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    Graphics_D3D9_StateCache_SetRenderTarget(target, 0);
    // The viewport follows the new target: the whole surface.
    D3DSURFACE_DESC d = {};
    if (SUCCEEDED(target->GetDesc(&d))) {
        D3DVIEWPORT9 viewport = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
        Graphics_D3D9_StateCache_SetViewport(&viewport);
    }
    Graphics_D3D9_BeginScene();
    // General preparation comes first, so that the stages, filters and shader set below are the
    // ones in force at the draw.
    Graphics_D3D9_PrepareUserShaderDraw(0, -1, 0, 1);
    // Texture 0 the source, 1 and 2 the filter's own.
    BlendStageDescription stages = g_D3D9BlendCache.applied;
    // Entries are emptied so that no texture or operation of the last applied description leaks
    // into this draw.
    for (BlendStageEntry& e : stages.stages) e = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
    stages.stages[0].texture = source;
    stages.stages[1].texture = g_selection.textures[0];
    stages.stages[2].texture = g_selection.textures[1];
    // The count reaches up to the last texture in use: a second filter texture gives 3 even when
    // the first is null, the first alone gives 2, none gives 1.
    stages.stageCount = g_selection.textures[1] ? 3 : g_selection.textures[0] ? 2 : 1;
    Graphics_D3D9_StateCache_SetBlendStages(&stages, 1, 0, 0);
    for (int s = 0; s < 3; ++s) {
        const int filter = g_selection.point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        Graphics_D3D9_StateCache_SetSamplerFilter(s, 16, filter);   // magnification
        Graphics_D3D9_StateCache_SetSamplerFilter(s, 17, filter);   // minification
        Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, s);
    }
    // A shader passed in wins over the selected one.
    IDirect3DPixelShader9* pixel = shader ? shader : g_selection.shader;
    if (pixel) Graphics_D3D9_StateCache_SetPixelShader(pixel, 0);
    Graphics_D3D9_StateCache_SetFVF(DWORD(fvf));
    const HRESULT hr = DrawD3D9PrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, UINT(vertexSize));
    ++g_GraphicsSystemState.drawCallCounter;
    // The next draw chooses its own shader and stages again.
    if (pixel) Graphics_D3D9_StateCache_ResetPixelShader(0);
    g_D3D9DrawWords.blendStatesDirty = 1;
    g_D3D9DrawWords.textureChanged = 1;
    // Forgetting the last flag word makes a following draw with a non-zero word prepare its states
    // again.
    g_D3D9StateCache.drawPrepWord = 0;
    return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_BeginFilterStates(D3D9FilterStates* record, int blendMode) {
    // Clearing the record first leaves its saved mark at 0 when there is no device, so ending the
    // states then does nothing.
    std::memset(record, 0, sizeof *record);
    if (g_D3D9.device == nullptr) return -1;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    int count = g_GraphicsSystemState.simultaneousRenderTargets;
    if (count < 1) count = 1;
    if (count > kD3D9RenderTargets) count = kD3D9RenderTargets;
    record->targetCount = count;
    for (int i = 0; i < count; ++i) record->targets[i] = g_D3D9StateCache.renderTarget[i];
    // Only target 0 stays bound, so the filter's output does not reach the additional targets.
    for (int i = 1; i < count; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
    record->depthTest3D = g_DrawState.depth3DEnable;
    record->blendMode = g_DrawState.blendMode;
    record->blendParam = g_DrawState.blendParam;
    record->textureFilter = g_DrawState.textureFilterMode;
    record->alphaTestMode = g_DrawState.alphaTestMode;
    record->alphaTestRef = g_DrawState.alphaTestRef;
    record->fog = g_DrawState.fogEnable;
    record->lighting = g_D3D9StateCache.lighting;
    SetDepthTestFor3D(0);
    // A blend mode of 0 selects mode 14, so a caller cannot ask for mode 0 itself.
    SetDrawBlend(blendMode != 0 ? blendMode : 14, 255);
    SetTextureFilterMode(1);
    SetAlphaTestState(D3DCMP_ALWAYS, 0);
    // Fog is turned off in the front end's state as well as on the device; otherwise the next draw
    // preparation could switch it on again.
    g_DrawState.fogEnable = 0;
    Graphics_D3D9_StateCache_SetFogEnable(0);
    Graphics_D3D9_StateCache_SetLighting(0);
    // Direct3D adds a reference to the surface it returns, which the record owns until the states
    // are ended. The call fails when no depth surface is bound, and null then stands for that.
    if (FAILED(g_D3D9.device->GetDepthStencilSurface(&record->depthStencil))) record->depthStencil = nullptr;
    // Direct3D 9 needs a depth surface at least as large as the render target, so it is unbound
    // while filters draw to targets of other sizes.
    g_D3D9.device->SetDepthStencilSurface(nullptr);
    record->saved = 1;
    return 0;
}

int Graphics_D3D9_EndFilterStates(D3D9FilterStates* record) {
    // Ending twice is harmless: the mark is cleared on the first call, and the second returns 0
    // without touching anything.
    if (!record->saved) return 0;
    record->saved = 0;
    // Without a device nothing can be put back, but the reference taken at the start still has to
    // be released.
    if (g_D3D9.device == nullptr) {
        if (record->depthStencil) record->depthStencil->Release();
        record->depthStencil = nullptr;
        return -1;
    }
    Graphics_D3D9_FlushPendingVertices(nullptr);
    g_D3D9.device->SetDepthStencilSurface(record->depthStencil);
    // The device holds its own reference once the surface is bound, so the record's can go.
    if (record->depthStencil) record->depthStencil->Release();
    record->depthStencil = nullptr;
    for (int i = 0; i < record->targetCount; ++i) Graphics_D3D9_StateCache_SetRenderTarget(record->targets[i], i);
    // Direct3D 9 resets the viewport when target 0 changes, so the draw area is set again after
    // the targets.
    Graphics_D3D9_SetDrawArea();
    Graphics_D3D9_StateCache_SetLighting(record->lighting);
    g_DrawState.fogEnable = record->fog;
    Graphics_D3D9_StateCache_SetFogEnable(record->fog);
    SetAlphaTestState(record->alphaTestMode, record->alphaTestRef);
    SetTextureFilterMode(record->textureFilter);
    SetDrawBlend(record->blendMode, record->blendParam);
    SetDepthTestFor3D(record->depthTest3D);
    return 0;
}

} // namespace DuZiz
