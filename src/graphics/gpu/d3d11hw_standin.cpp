// Stand-in until the Direct3D 11 batch flush, draw preparation, render-state cache, constant buffers, shader sets, simple blit and read-back land (and the model module's device buffers); the lead removes this file at merge.
#include "graphics/gpu/d3d11hw_standin.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include <cstring>

namespace DuZiz {

namespace {
// Filled from offset 0 upwards, with g_batchBytes as the next free byte. The alignment holds for
// the start of the array only: after one 20-byte vertex the next reservation begins at offset 20.
alignas(16) uint8_t g_batch[65536];
int g_batchBytes = 0;
ID3D11ShaderResourceView* g_standardView = nullptr;
// Bytes per vertex, indexed by format 0 to 2, so a format has to be range-checked before it is
// used here.
const int kStrides[3] = {20, 28, 40};
} // namespace

ID3D11ShaderResourceView* g_D3D11BoundShaderViews[128] = {};
float g_D3D11BackgroundColorConstant[4] = {};
D3D11ShadowMapConstants g_D3D11ShadowMapConstants = {};
D3D11MaskShaders g_D3D11MaskShaders = {};
int g_D3D11ShadersUsable = 0;
D3D11CommonBuffer g_D3D11CommonBuffer = {};

// Emptying the batch only rewinds the offset. The bytes stay until the next reservation writes
// over them, so pointers handed out before a flush must not be written through afterwards.
int Graphics_D3D11_FlushPendingVertices(int, int) {
    if (!g_D3D11.device) return -1;
    g_batchBytes = 0;
    return 0;
}

// The room is counted as taken when it is handed out, so there is no commit step and the caller
// has to fill all `count` vertices.
void* Graphics_D3D11_ReserveBatchVertices(int format, int, int count) {
    if (!g_D3D11.device || format < 0 || format > 2) return nullptr;
    int bytes = kStrides[format] * count;
    // A request that does not fit the rest starts again at offset 0, over the earlier vertices.
    // With format 1, 2340 vertices take 65,520 bytes; 4 more need 112, which would reach 65,632,
    // so they go to the start and g_batchBytes becomes 112.
    if (g_batchBytes + bytes > int(sizeof g_batch)) g_batchBytes = 0;
    void* at = g_batch + g_batchBytes;
    g_batchBytes += bytes;
    return at;
}

int Graphics_D3D11_DrawVerticesNow(int, int, const void*, int) { return 0; }
int Graphics_D3D11_DrawIndexedVerticesNow(const void*, int, const uint16_t*, int) { return 0; }
int Graphics_D3D11_CreateStandardVertexBuffer() { return 0; }
int Graphics_D3D11_ReleaseStandardVertexBuffer() { return 0; }
int Graphics_D3D11_ReleaseGeneralVertexBuffer() { return 0; }
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int) { return 0; }
int Graphics_D3D11_CreateInputLayouts() { return 0; }
int Graphics_D3D11_ReleaseInputLayouts() { return 0; }
int Graphics_D3D11_ReleaseModelInputLayouts() { return 0; }

int Graphics_D3D11_PrepareDraw(int flags) { return flags; }
int Graphics_D3D11_SetupStandardDraw() { return g_D3D11.device ? 0 : -1; }
// Keeps just the view, which GetTextureView hands back. No reference is added, so the view's owner
// must keep it alive while it is set. Without a device the former view stays.
int Graphics_D3D11_StandardDraw_SetTexture(ID3D11Texture2D*, ID3D11ShaderResourceView* view) {
    if (!g_D3D11.device) return -1;
    g_standardView = view;
    return 0;
}
int Graphics_D3D11_StandardDraw_SetBlendTexture(ID3D11Texture2D*, ID3D11ShaderResourceView*, int, int) {
    return g_D3D11.device ? 0 : -1;
}
int Graphics_D3D11_StandardDraw_SetBlendGraphType(int, const int*) { return g_D3D11.device ? 0 : -1; }
int Graphics_D3D11_StandardDraw_SetBlend(int, int, int, int, int, int, int, int, int, int) {
    return g_D3D11.device ? 0 : -1;
}
ID3D11ShaderResourceView* Graphics_D3D11_StandardDraw_GetTextureView() { return g_standardView; }

int Graphics_D3D11_StateCache_RefreshAll() { return 0; }
int Graphics_D3D11_StateCache_ApplyDirty() { return 0; }
// Tests the context and not the device, because the viewport goes straight to the context and is
// not stored.
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT* viewport) {
    if (!g_D3D11.context) return -1;
    D3D11Context_RSSetViewports(viewport);
    return 0;
}
int Graphics_D3D11_StateCache_SetViewportMatrix(const float*) { return 0; }
int Graphics_D3D11_StateCache_SetWorldMatrix(const float*) { return 0; }
int Graphics_D3D11_StateCache_SetViewMatrix(const float*) { return 0; }
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float*) { return 0; }
int Graphics_D3D11_StateCache_SetTextureAddressU(int, int) { return 0; }
int Graphics_D3D11_StateCache_SetTextureAddressV(int, int) { return 0; }
int Graphics_D3D11_StateCache_SetTextureTransform(int, const float*) { return 0; }
int Graphics_D3D11_StateCache_SetTextureFilterMode(int) { return 0; }
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int, int) { return 0; }
int Graphics_D3D11_StateCache_SetFogEnable(int) { return 0; }
int Graphics_D3D11_StateCache_SetFogMode(int) { return 0; }
int Graphics_D3D11_StateCache_SetFogColor(uint32_t) { return 0; }
int Graphics_D3D11_StateCache_SetFogStartEnd(float, float) { return 0; }
int Graphics_D3D11_StateCache_SetLightingEnable(int) { return 0; }
int Graphics_D3D11_StateCache_SetLight(int, const void*) { return 0; }
int Graphics_D3D11_StateCache_SetLightEnable(int, int) { return 0; }
int Graphics_D3D11_StateCache_SetShaderResourceViews(int first, int count, ID3D11ShaderResourceView* const* views) {
    // Slots outside 0 to 127 are skipped one at a time and the call still returns 0. With first
    // 126 and count 4, views[0] and views[1] are stored and the other two dropped; with first -2,
    // views[2] lands in slot 0. A null array clears the range.
    for (int i = 0; i < count && first + i < 128; ++i)
        if (first + i >= 0) g_D3D11BoundShaderViews[first + i] = views ? views[i] : nullptr;
    return 0;
}
int Graphics_D3D11_StateCache_SetDefaults() { return 0; }
int Graphics_D3D11_StateCache_ReleaseSamplers() { return 0; }
int Graphics_D3D11_StateCache_ReleaseRasterizerStates() { return 0; }
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates() { return 0; }
int Graphics_D3D11_StateCache_ReleaseBlendStates() { return 0; }
int Graphics_D3D11_CreateBaseConstantBuffers() { return 0; }
int Graphics_D3D11_ReleaseBaseConstantBuffers() { return 0; }
int Graphics_D3D11_ConstantBuffer_Delete(void*) { return 0; }

int g_D3D11StandinShadersAvailable = 0;
int Graphics_D3D11_CreateBaseShaders() {
    // Copied on every call, so the flag and the result agree: lowering the switch and calling
    // again clears the flag and returns -1.
    g_D3D11ShadersUsable = g_D3D11StandinShadersAvailable;
    return g_D3D11StandinShadersAvailable ? 0 : -1;
}
int Graphics_D3D11_ReleaseAllShaders() { return 0; }
int Graphics_D3D11_FreeBaseShaderCode() { return 1; }
int Graphics_D3D11_Free3DShaderCode() { return 0; }
int Graphics_D3D11_FreeModelShaderCode() { return 0; }

int Graphics_D3D11_SetupSimpleBlit() { return 0; }
int Graphics_D3D11_ReleaseSimpleBlit() { return 0; }
int Graphics_D3D11_ResolveTarget(ID3D11Texture2D* multisample, ID3D11Texture2D* texture, UINT subresource,
                                 DXGI_FORMAT format) {
    // Either texture may be null, which counts as nothing to resolve and still returns 0. The same
    // subresource index serves source and destination, so both need the same level and slice
    // layout.
    if (multisample && texture) D3D11Context_ResolveSubresource(texture, subresource, multisample, subresource, format);
    return 0;
}

// On success the staging texture stays mapped and passes to the caller, who ends the mapping with
// ReleaseReadBack. On every failure *staging is null and `out` is left as it was.
int Graphics_D3D11_ReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const RECT* rect,
                                   BaseImage* out, ID3D11Texture2D** staging) {
    *staging = nullptr;
    if (!g_D3D11.device || !texture) return -1;
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    const ColorFormat* format = Graphics_D3D11_GetColorFormatOfDxgiFormat(desc.Format);
    if (!format) return -1;
    // Each level halves the size, but never below one texel: a 256 x 4 texture at level 3 gives 32
    // x 0, which becomes 32 x 1.
    int levelWidth = desc.Width >> mipLevel, levelHeight = desc.Height >> mipLevel;
    if (levelWidth < 1) levelWidth = 1;
    if (levelHeight < 1) levelHeight = 1;
    RECT r = rect ? *rect : RECT{0, 0, levelWidth, levelHeight};
    // Right and bottom are exclusive, so a rectangle ending exactly at the level's size passes.
    // Empty or reversed rectangles are refused, as a texture cannot have a zero size.
    if (r.left < 0 || r.top < 0 || r.right > levelWidth || r.bottom > levelHeight || r.left >= r.right ||
        r.top >= r.bottom)
        return -1;
    // Starting from the source's description keeps the format the same, which the region copy
    // relies on. The size, level and usage fields are then replaced, since a staging texture takes
    // no bind flags and needs CPU read access.
    D3D11_TEXTURE2D_DESC s = desc;
    s.Width = UINT(r.right - r.left);
    s.Height = UINT(r.bottom - r.top);
    s.MipLevels = 1;
    s.ArraySize = 1;
    s.SampleDesc = {1, 0};
    s.Usage = D3D11_USAGE_STAGING;
    s.BindFlags = 0;
    s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    s.MiscFlags = 0;
    ID3D11Texture2D* copy = nullptr;
    if (FAILED(CreateD3D11Texture2D(&s, nullptr, &copy))) return -1;
    D3D11_BOX box = {UINT(r.left), UINT(r.top), 0, UINT(r.right), UINT(r.bottom), 1};
    // Subresources are numbered level by level within each slice: with 5 levels, level 1 of slice
    // 2 is 1 + 2 * 5 = 11. The count must come from `desc`, as `s` has been cut to one level.
    UINT sub = UINT(mipLevel) + UINT(arraySlice) * desc.MipLevels;
    g_D3D11.context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, sub, &box);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Mapping for reading without the do-not-wait flag blocks until the GPU has finished the copy
    // queued above.
    if (FAILED(MapD3D11Resource(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
        ReleaseD3D11Texture2D(copy);
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    out->format = *format;
    out->width = s.Width;
    out->height = s.Height;
    // The driver may pad rows, so readers must step by this pitch and not by width times pixel
    // size.
    out->pitch = int(mapped.RowPitch);
    out->pixels = mapped.pData;
    *staging = copy;
    return 0;
}

int Graphics_D3D11_ReleaseReadBack(ID3D11Texture2D* staging) {
    if (!staging) return 0;
    // Unmapping ends the life of the pixels pointer given out by ReadBackTexture, so the image
    // must be finished with first.
    UnmapD3D11Resource(staging, 0);
    ReleaseD3D11Texture2D(staging);
    return 0;
}

// Grows only: with 4096 bytes held, a request for 1000 returns at once, while 8192 replaces the
// block. The old block is freed before the new one is allocated, so its contents are lost, earlier
// pointers into it die, and a failed allocation leaves the buffer empty.
int Graphics_D3D11_Texture_SetupCommonBuffer(int size) {
    if (g_D3D11CommonBuffer.data && g_D3D11CommonBuffer.size >= size) return 0;
    Graphics_D3D11_ReleaseCommonBuffer();
    g_D3D11CommonBuffer.data = TrackedAlloc(size_t(size), __FILE__, __LINE__);
    if (!g_D3D11CommonBuffer.data) return -1;
    g_D3D11CommonBuffer.size = size;
    return 0;
}

int Graphics_D3D11_ReleaseCommonBuffer() {
    if (g_D3D11CommonBuffer.data) TrackedFree(g_D3D11CommonBuffer.data);
    // Clearing both pointer and size makes a second release do nothing and forces the next set-up
    // to allocate.
    g_D3D11CommonBuffer = {};
    return 0;
}

int MDL_ReleaseAllDeviceBuffers() { return 0; }
int MDL_RecreateAllModelBaseBuffers() { return 0; }

} // namespace DuZiz
