// Stand-in until the Direct3D 9 vertex batch, scene opening, draw preparation, blend-stage draw state, upload pool, screen surfaces, pixel-centre offsets and format descriptors land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9draw_standin.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_standin.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "core/base_functions.h"
#include "core/library.h"
#include <cstring>

namespace DuZiz {

D3D9VertexBatchStandin g_D3D9Batch = {0, 1, 0, 4, 0xFFFFFFFFu, 0, nullptr};
D3D9ScreenSurfacesStandin g_D3D9Screen = {};
float g_D3D9SpanStartOffset = -0.5f;
float g_D3D9SpanEndOffset = -0.5f;
int g_D3D9TargetAlphaSwitch = 0;

namespace {

alignas(16) uint8_t g_Untextured[64512];
alignas(16) uint8_t g_Textured[65536];
alignas(16) uint8_t g_Blend[65536];
uint8_t* const kBuffers[3] = {g_Untextured, g_Textured, g_Blend};
const int kStride[3] = {20, 28, 40};
const int kCapacity[3] = {3225, 2340, 1638};
const int kFormatId[3] = {1, 2, 3};

int g_RememberedFlags = -1;
IDirect3DBaseTexture9* g_DrawTexture = nullptr;
IDirect3DBaseTexture9* g_BlendTexture = nullptr;
int g_BlendWidth = 1, g_BlendHeight = 1;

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

void DrawPending() {
    const int t = g_D3D9Batch.vertexType;
    Graphics_D3D9_StateCache_SetVertexFormat(kFormatId[t]);
    DrawD3D9PrimitiveUP(D3DPRIMITIVETYPE(g_D3D9Batch.primitiveType),
                        UINT(PrimitiveCount(g_D3D9Batch.primitiveType, g_D3D9Batch.pendingCount)), kBuffers[t],
                        UINT(kStride[t]));
    ++g_GraphicsSystemState.drawCallCounter;
}

void SetVertexType(int type) {
    if (g_D3D9Batch.vertexType == type) return;
    if (g_D3D9Batch.pendingCount) Graphics_D3D9_FlushPendingVertices(nullptr);
    g_D3D9Batch.vertexType = type;
    g_D3D9Batch.pendingCount = 0;
    g_D3D9Batch.writePointer = kBuffers[type];
}

} // namespace

void* Graphics_D3D9_ReserveBatchVertices(int count, int primitiveType) {
    if (PendingModelDraw) MDL_FlushPendingDraw();
    const int t = g_D3D9Batch.vertexType;
    if (!g_D3D9Batch.writePointer) g_D3D9Batch.writePointer = kBuffers[t];
    if (g_D3D9Batch.dimension == 0 && g_D3D9Batch.primitiveType == primitiveType &&
        g_D3D9Batch.pendingCount + count < kCapacity[t])
        return g_D3D9Batch.writePointer;
    if (g_D3D9Batch.pendingCount) DrawPending();
    g_D3D9Batch.pendingCount = 0;
    g_D3D9Batch.writePointer = kBuffers[t];
    g_D3D9Batch.dimension = 0;
    g_D3D9Batch.primitiveType = primitiveType;
    return g_D3D9Batch.writePointer;
}

void Graphics_D3D9_CommitBatchVertices(int count) {
    g_D3D9Batch.writePointer += count * kStride[g_D3D9Batch.vertexType];
    g_D3D9Batch.pendingCount += count;
}

int Graphics_D3D9_FlushPendingVertices(void*) {
    if (!g_D3D9.device) return -1;
    if (g_D3D9Batch.pendingCount && !IsEndRequested()) {
        Graphics_D3D9_BeginScene();
        if (!g_D3D9Batch.skip) DrawPending();
    }
    g_D3D9Batch.pendingCount = 0;
    g_D3D9Batch.writePointer = kBuffers[g_D3D9Batch.vertexType];
    return 0;
}

int Graphics_D3D9_BeginScene() {
    if (!g_D3D9.device || g_D3D9SceneOpen == 1) return 0;
    const HRESULT hr = BeginD3D9Scene();
    g_D3D9SceneOpen = 1;
    g_RememberedFlags = -1;
    return int(hr);
}

int Graphics_D3D9_PrepareDraw(int flags) {
    g_DrawStateChanged = 0;
    g_D3D9StateCache.statesChanged = 0;
    Graphics_D3D9_StateCache_SetLighting(0);
    Graphics_D3D9_StateCache_SetZEnable(0);
    Graphics_D3D9_StateCache_SetZWriteEnable(0);
    Graphics_D3D9_StateCache_SetCullMode(0);
    Graphics_D3D9_StateCache_SetShadeMode((flags & 0x8) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    Graphics_D3D9_StateCache_SetTextureFilterMode(g_DrawState.textureFilterMode);
    for (int i = 0; i < 4; ++i) Graphics_D3D9_StateCache_SetTextureAddressUVW(3, 3, 3, i);
    if (!(flags & 0x100)) Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    g_RememberedFlags = flags;
    return 0;
}

int Graphics_D3D9_PrepareDrawIfNeeded(int flags) {
    if (g_DrawStateChanged || g_D3D9StateCache.statesChanged || flags != g_RememberedFlags)
        return Graphics_D3D9_PrepareDraw(flags);
    return 0;
}

int Graphics_D3D9_ApplyBlendStages(const void*, int, int, int) {
    if (!g_D3D9.device) return -1;
    const bool textured = g_DrawTexture != nullptr;
    SetVertexType(!textured ? 0 : g_BlendTexture ? 2 : 1);
    const bool blend = g_DrawState.blendMode == 1;
    SetD3D9RenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
    SetD3D9RenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetD3D9RenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetD3D9RenderState(D3DRS_ALPHATESTENABLE, FALSE);
    SetD3D9Texture(0, g_DrawTexture);
    SetD3D9Texture(1, nullptr);
    SetD3D9TextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    SetD3D9TextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetD3D9TextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    SetD3D9TextureStageState(0, D3DTSS_ALPHAOP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    SetD3D9TextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetD3D9TextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    SetD3D9TextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    SetD3D9TextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetD3D9TextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetD3D9PixelShader(nullptr);
    SetD3D9VertexShader(nullptr);
    return 0;
}

int Graphics_D3D9_ReapplyDeviceStates() {
    if (!g_D3D9.device) return -1;
    g_D3D9StateCache.forceApply = 1;
    Graphics_D3D9_PrepareDraw(0);
    g_D3D9StateCache.forceApply = 0;
    return 0;
}

int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture) {
    if (texture == g_DrawTexture) return 0;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    g_DrawTexture = texture;
    g_D3D9StateCache.statesChanged = 1;
    if (g_D3D9.device) SetD3D9Texture(0, texture);
    return 0;
}

IDirect3DBaseTexture9* Graphics_D3D9_DrawState_GetTexture() { return g_DrawTexture; }

int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
    if (texture == g_BlendTexture && width == g_BlendWidth && height == g_BlendHeight) return 0;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    g_BlendTexture = texture;
    g_BlendWidth = width > 0 ? width : 1;
    g_BlendHeight = height > 0 ? height : 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawState_SetBlendGraphMode(int, const int*) {
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

void Graphics_D3D9_MarkBlendStatesChanged() { g_D3D9StateCache.statesChanged = 1; }

// Upload pool: one object per acquire, released on give-back.
namespace {
constexpr int kPoolEntries = 64;
IDirect3DBaseTexture9* g_PoolTextures[kPoolEntries];
IDirect3DSurface9* g_PoolSurfaces[kPoolEntries];
} // namespace

int Graphics_D3D9_UploadPool_AcquireTexture(int cube, int width, int height, int mipLevels, D3DFORMAT format, void*) {
    for (int i = 0; i < kPoolEntries; ++i) {
        if (g_PoolTextures[i]) continue;
        HRESULT hr;
        if (cube) {
            IDirect3DCubeTexture9* t = nullptr;
            hr = CreateD3D9CubeTextureRaw(UINT(width), UINT(mipLevels), D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM, &t,
                                          nullptr);
            g_PoolTextures[i] = t;
        } else {
            IDirect3DTexture9* t = nullptr;
            hr = CreateD3D9TextureRaw(UINT(width), UINT(height), UINT(mipLevels), D3DUSAGE_DYNAMIC, format,
                                      D3DPOOL_SYSTEMMEM, &t, nullptr);
            g_PoolTextures[i] = t;
        }
        if (FAILED(hr) || !g_PoolTextures[i]) {
            g_PoolTextures[i] = nullptr;
            return -1;
        }
        return i;
    }
    return -1;
}

int Graphics_D3D9_UploadPool_AcquireSurface(int width, int height, D3DFORMAT format, void*) {
    for (int i = 0; i < kPoolEntries; ++i) {
        if (g_PoolSurfaces[i]) continue;
        IDirect3DSurface9* s = nullptr;
        if (FAILED(CreateD3D9OffscreenPlainSurfaceRaw(UINT(width), UINT(height), format, D3DPOOL_SYSTEMMEM, &s,
                                                      nullptr)) || !s)
            return -1;
        g_PoolSurfaces[i] = s;
        return i;
    }
    return -1;
}

int Graphics_D3D9_UploadPool_ReleaseTexture(int index, void*) {
    if (index < 0 || index >= kPoolEntries || !g_PoolTextures[index]) return 0;
    g_PoolTextures[index]->Release();
    g_PoolTextures[index] = nullptr;
    return 0;
}

int Graphics_D3D9_UploadPool_ReleaseSurface(int index, void*) {
    if (index < 0 || index >= kPoolEntries || !g_PoolSurfaces[index]) return 0;
    g_PoolSurfaces[index]->Release();
    g_PoolSurfaces[index] = nullptr;
    return 0;
}

IDirect3DBaseTexture9* Graphics_D3D9_UploadPool_Texture(int index) {
    return index >= 0 && index < kPoolEntries ? g_PoolTextures[index] : nullptr;
}
IDirect3DSurface9* Graphics_D3D9_UploadPool_Surface(int index) {
    return index >= 0 && index < kPoolEntries ? g_PoolSurfaces[index] : nullptr;
}

int Graphics_D3D9_UploadPool_FreeAll() {
    for (int i = 0; i < kPoolEntries; ++i) {
        Graphics_D3D9_UploadPool_ReleaseTexture(i, nullptr);
        Graphics_D3D9_UploadPool_ReleaseSurface(i, nullptr);
    }
    return 0;
}

const ColorFormat* Graphics_D3D9_GetColorFormatFromD3DFormat(D3DFORMAT format) {
    static ColorFormat formats[7];
    static bool built = false;
    if (!built) {
        SetColorFormatFromMasks(&formats[0], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
        SetColorFormatFromMasks(&formats[1], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[2], 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[3], 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[4], 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
        SetColorFormatFromMasks(&formats[5], 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0);
        SetColorFormatFromMasks(&formats[6], 0, 0, 0, 0, 0, 1, 32, 1);
        built = true;
    }
    switch (format) {
    case D3DFMT_A8R8G8B8: return &formats[0];
    case D3DFMT_X8R8G8B8: return &formats[1];
    case D3DFMT_R5G6B5: return &formats[2];
    case D3DFMT_X1R5G5B5: return &formats[3];
    case D3DFMT_A1R5G5B5: return &formats[4];
    case D3DFMT_A4R4G4B4: return &formats[5];
    case D3DFMT_R32F: return &formats[6];
    default: return nullptr;
    }
}

int Graphics_D3D9_ResolveRenderTargetSurface(GraphImage* image, int index) {
    if (!image || index < 0 || index > 5) return 0;
    for (int t = 0; t < image->tileCount; ++t) {
        IDirect3DSurface9* ms = D3D9TileMultisample(image->tiles[t]);
        IDirect3DSurface9* face = D3D9TileFace(image->tiles[t], index);
        if (ms && face) StretchD3D9Rect(ms, nullptr, face, nullptr, D3DTEXF_NONE);
    }
    return 0;
}

int Graphics_D3D9_Buffer_ReleaseObject(void*) { return 0; }

IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface() { return nullptr; }

namespace {
D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
} // namespace
D3D9FrontEndMatricesStandin g_D3D9FrontEndMatrices = {Identity(), Identity(), Identity(), Identity(), 1};

int g_D3D9ShadowSwitch = 0;

int Graphics_D3D9_StateCache_SetBlendStages(const D3D9BlendStageDescriptionStandin* d, int, int, int) {
    if (!g_D3D9.device || !d) return -1;
    Graphics_D3D9_FlushPendingVertices(nullptr);
    SetD3D9RenderState(D3DRS_ALPHATESTENABLE, DWORD(d->alphaTestEnable));
    SetD3D9RenderState(D3DRS_ALPHAREF, DWORD(d->alphaRef));
    SetD3D9RenderState(D3DRS_ALPHAFUNC, DWORD(d->alphaFunc));
    SetD3D9RenderState(D3DRS_ALPHABLENDENABLE, DWORD(d->alphaBlendEnable));
    if (d->srcBlend >= 0) SetD3D9RenderState(D3DRS_SRCBLEND, DWORD(d->srcBlend));
    if (d->destBlend >= 0) SetD3D9RenderState(D3DRS_DESTBLEND, DWORD(d->destBlend));
    if (d->blendOp >= 0) SetD3D9RenderState(D3DRS_BLENDOP, DWORD(d->blendOp));
    for (int i = 0; i < d->stageCount && i < 16; ++i)
        SetD3D9Texture(DWORD(i), static_cast<IDirect3DBaseTexture9*>(d->stages[i].texture));
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

void Graphics_D3D9_BlendModeFactors(int mode, int out[6]) {
    static const int kRows[4][6] = {{-1, -1, 1, -1, -1, 1}, {5, 6, 1, 5, 6, 1}, {5, 2, 1, 5, 2, 1}, {10, 1, 1, 8, 1, 1}};
    const int* row = kRows[mode >= 0 && mode < 4 ? mode : 0];
    for (int i = 0; i < 6; ++i) out[i] = row[i];
}

D3D9ShadowMapRecordStandin* Graphics_D3D9_ShadowMapRecord(int) { return nullptr; }
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int) { return nullptr; }
IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader() { return nullptr; }
IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader() { return nullptr; }
IDirect3DBaseTexture9* Graphics_D3D9_UserShaderTexture(int) { return nullptr; }

} // namespace DuZiz
