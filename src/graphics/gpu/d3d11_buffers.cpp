/*
 * Creates, fills and releases the Direct3D 11 objects behind vertex buffer, index buffer, constant
 * buffer and shadow map records, and prepares the shadow map shader constants. Each record's
 * `device` pointer leads to the memory that holds its GPU objects; a null there means not created,
 * so creating twice or releasing twice does no harm. Before the device goes away the release pass
 * empties these places while the records stay, and the restore pass fills them again on the new
 * device. The d3d11_api.h wrappers are called without their loading-thread flag, so all of this
 * belongs on the main thread.
 */
#include "graphics/gpu/d3d11_buffers.h"
#include "core/log.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/three_d/gpu_objects.h"
#include <cstring>
#include <cwchar>

namespace DuZiz {

// Starts as zeros with both dirty flags clear; the values for slots without a shadow map (-1 and
// 1.0 entries) appear only once the two setters below have run.
D3D11ShadowMapConstants g_D3D11ShadowMapConstants = {};

namespace {

// The format must consume exactly three ints, in the order format, width, height.
void LogSizedFailure(const wchar_t* format, int dxgiFormat, int width, int height) {
    wchar_t line[256];
    std::swprintf(line, 256, format, dxgiFormat, width, height);
    AddLogLine(line);
}

// Returns a reference into the record's device memory, so assigning to it changes the record.
// `r->device` must not be null; callers check that first.
ID3D11Buffer*& BufferSlot(BufferRecord* r) { return *reinterpret_cast<ID3D11Buffer**>(r->device); }

// Shared by vertex and index buffers. Returns 0 when a buffer exists afterwards, -1 without a
// device or on a refused size or creation; `failure` is logged only in the latter two cases.
int CreateBufferObject(BufferRecord* r, int upload, UINT bind, const wchar_t* failure) {
    if (!g_D3D11.device || r == nullptr || r->device == nullptr) return -1;
    // An existing buffer counts as success and is not filled again, even with `upload` set.
    if (BufferSlot(r)) return 0;
    // Multiplied in 64 bits so that large products are caught instead of wrapping: 32 bytes times
    // 100,000,000 elements gives 3,200,000,000, above 0x7FFFFFFF, and is refused. The separate
    // test of elementSize catches two negative factors, whose product would look valid.
    const int64_t bytes = int64_t(r->elementSize) * r->elementCount;
    if (r->elementSize <= 0 || bytes <= 0 || bytes > 0x7FFFFFFF) {
        AddLogLine(failure);
        return -1;
    }
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = UINT(bytes);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(CreateD3D11Buffer(&desc, nullptr, &buffer)) || !buffer) {
        AddLogLine(failure);
        return -1;
    }
    // Stored before the upload, which gets only the handle: with an empty slot
    // Graphics_D3D11_UploadBufferRange returns 0 without copying anything.
    BufferSlot(r) = buffer;
    if (upload && r->systemCopy) {
        const int handle = r->header.handle;
        if (bind == D3D11_BIND_VERTEX_BUFFER)
            UploadVertexBufferData(handle, r->systemCopy, r->elementCount);
        else
            UploadIndexBufferData(handle, r->systemCopy, r->elementCount);
    }
    return 0;
}

void ReleaseShadowMapObjects(ShadowMapRecord* r) { Graphics_D3D11_ReleaseShadowMapTextures(r); }
void RestoreShadowMapObjects(ShadowMapRecord* r) {
    if (r->width > 0 && r->height > 0) Graphics_D3D11_CreateShadowMapTextures(r);
}
void ReleaseBuffer(BufferRecord* r) { Graphics_D3D11_ReleaseBufferObject(r); }
void RestoreVertexBuffer(BufferRecord* r) {
    // Without a system copy there is nothing to refill the buffer from, so its slot stays null and
    // Graphics_D3D11_BufferObject returns null for it.
    if (r->systemCopy) Graphics_D3D11_CreateVertexBufferObject(r, 1);
}
void RestoreIndexBuffer(BufferRecord* r) {
    if (r->systemCopy) Graphics_D3D11_CreateIndexBufferObject(r, 1);
}
void ReleaseConstantBuffer(ConstantBufferRecord* r) { Graphics_D3D11_ReleaseShaderConstantBuffer(r); }
void RestoreConstantBuffer(ConstantBufferRecord* r) {
    if (r->size > 0) Graphics_D3D11_CreateShaderConstantBuffer(r);
}

} // namespace

D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjects(ShadowMapRecord* record) {
    // Here `device` points at the struct itself, while the two accessors below read a pointer
    // stored there. Growing the struct beyond deviceArea stops the build.
    static_assert(sizeof(D3D11ShadowMapObjects) <= sizeof(record->deviceArea), "device area too small");
    return record && record->device ? static_cast<D3D11ShadowMapObjects*>(record->device) : nullptr;
}

ID3D11Buffer* Graphics_D3D11_BufferObject(const BufferRecord* record) {
    return record && record->device ? *static_cast<ID3D11Buffer* const*>(record->device) : nullptr;
}

D3D11ConstantBuffer* Graphics_D3D11_ShaderConstantBufferNode(const ConstantBufferRecord* record) {
    return record && record->device ? *static_cast<D3D11ConstantBuffer* const*>(record->device) : nullptr;
}

int Graphics_D3D11_CreateVertexBufferObject(void* record, int upload) {
    return CreateBufferObject(static_cast<BufferRecord*>(record), upload, D3D11_BIND_VERTEX_BUFFER,
                              L"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
}

int Graphics_D3D11_CreateIndexBufferObject(void* record, int upload) {
    return CreateBufferObject(static_cast<BufferRecord*>(record), upload, D3D11_BIND_INDEX_BUFFER,
                              L"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
}

int Graphics_D3D11_ReleaseBufferObject(void* record) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    if (r == nullptr || r->device == nullptr) return 0;
    if (ID3D11Buffer* buffer = BufferSlot(r)) {
        // A buffer the state cache still holds is forgotten there first.
        if (g_D3D11StateCache.vertexBuffer == buffer) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
        if (g_D3D11StateCache.indexBuffer == buffer) Graphics_D3D11_StateCache_SetIndexBuffer(nullptr, 0);
        ReleaseD3D11Buffer(buffer);
    }
    // Cleared so that a second release finds nothing and a later create makes a new buffer.
    BufferSlot(r) = nullptr;
    return 0;
}

// `first` and `count` are in elements. A missing buffer or context is tested first and gives 0,
// even for a bad range; with a buffer, a range outside it gives -1.
int Graphics_D3D11_UploadBufferRange(void* record, int first, const void* data, int count) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    ID3D11Buffer* buffer = Graphics_D3D11_BufferObject(r);
    if (!buffer || !g_D3D11.context) return 0;
    // Compares by subtraction because first + count could overflow. With 100 elements, first 90
    // and count 20 fail, as 20 > 10.
    if (first < 0 || count < 0 || first > r->elementCount || count > r->elementCount - first) return -1;
    if (count == 0 || data == nullptr) return 0;
    D3D11_BOX box = {};
    // For a buffer the box is measured in bytes along x: elements of 32 bytes, first 10 and count
    // 5 give left 320 and right 480. Bottom and back must be 1, since an empty box copies nothing.
    box.left = UINT(first) * UINT(r->elementSize);
    box.right = UINT(first + count) * UINT(r->elementSize);
    box.bottom = 1;
    box.back = 1;
    UpdateD3D11Subresource(buffer, 0, &box, data, 0, 0);
    return 0;
}

int Graphics_D3D11_CreateShaderConstantBuffer(void* record) {
    ConstantBufferRecord* r = static_cast<ConstantBufferRecord*>(record);
    if (!g_D3D11.device || r == nullptr || r->device == nullptr || r->size <= 0) return -1;
    // A reference into the record, so the assignment below stores the node there; a failed
    // creation leaves null and a later call tries again.
    D3D11ConstantBuffer*& node = *static_cast<D3D11ConstantBuffer**>(r->device);
    if (node) return 0;
    node = Graphics_D3D11_ConstantBuffer_Create(r->size, 0);
    return node ? 0 : -1;
}

int Graphics_D3D11_ReleaseShaderConstantBuffer(void* record) {
    ConstantBufferRecord* r = static_cast<ConstantBufferRecord*>(record);
    if (r == nullptr || r->device == nullptr) return 0;
    D3D11ConstantBuffer*& node = *static_cast<D3D11ConstantBuffer**>(r->device);
    if (node) Graphics_D3D11_ConstantBuffer_Delete(node);
    node = nullptr;
    return 0;
}

int Graphics_D3D11_CreateShadowMapTextures(void* record) {
    ShadowMapRecord* r = static_cast<ShadowMapRecord*>(record);
    D3D11ShadowMapObjects* m = Graphics_D3D11_ShadowMapObjects(r);
    if (!g_D3D11.device || m == nullptr || r->width < 1 || r->height < 1) return -1;
    // The two indices select table rows for the colour texture and its depth buffer. 16 bits gives
    // 43 or 42 with depth row 0; any other depth gives 44 with row 2, and floatFormat is then
    // ignored.
    r->formatIndex = r->depthBits == 16 ? (r->floatFormat ? 43 : 42) : 44;
    r->depthFormatIndex = r->depthBits == 16 ? 0 : 2;
    const DXGI_FORMAT format = DXGI_FORMAT(D3D11TextureFormatTable[r->formatIndex]);
    if (format == DXGI_FORMAT_UNKNOWN) {
        AddLogLine(L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const D3D11DepthFormatSet& depth = g_D3D11DepthFormats[r->depthFormatIndex];
    // One description serves both textures, with only format and bind flags changed between them,
    // so depth buffer and colour target agree in size and sample count, as binding them together
    // requires.
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(r->width);
    desc.Height = UINT(r->height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    if (!m->depthTexture) {
        desc.Format = depth.texture;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &m->depthTexture)) || !m->depthTexture) {
            m->depthTexture = nullptr;
            AddLogLine(L"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = depth.depthView;
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (FAILED(CreateD3D11DepthStencilView(m->depthTexture, &view, &m->depthView)) || !m->depthView) {
            m->depthView = nullptr;
            AddLogLine(L"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    if (!m->texture) {
        desc.Format = format;
        // Shaders sample this texture; the depth texture is bound for depth-stencil use only.
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &m->texture)) || !m->texture) {
            m->texture = nullptr;
            AddLogLine(L"シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_RENDER_TARGET_VIEW_DESC target = {};
        target.Format = format;
        target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (FAILED(CreateD3D11RenderTargetView(m->texture, &target, &m->target)) || !m->target) {
            m->target = nullptr;
            LogSizedFailure(L"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            int(format), r->width, r->height);
            return -1;
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        if (FAILED(CreateD3D11ShaderResourceView(m->texture, &view, &m->view)) || !m->view) {
            m->view = nullptr;
            LogSizedFailure(L"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            int(format), r->width, r->height);
            return -1;
        }
    }
    return 0;
}

int Graphics_D3D11_ReleaseShadowMapTextures(void* record) {
    D3D11ShadowMapObjects* m = Graphics_D3D11_ShadowMapObjects(static_cast<ShadowMapRecord*>(record));
    if (m == nullptr) return 0;
    // The texture may go before its views, because each view holds its own reference to the
    // resource.
    if (m->texture) ReleaseD3D11Texture2D(m->texture);
    if (m->view) ReleaseD3D11ShaderResourceView(m->view);
    if (m->target) ReleaseD3D11RenderTargetView(m->target);
    if (m->depthTexture) ReleaseD3D11Texture2D(m->depthTexture);
    if (m->depthView) ReleaseD3D11DepthStencilView(m->depthView);
    *m = {};
    return 0;
}

int Graphics_D3D11_SetShadowMapMatrices() {
    if (!g_D3D11.device) return 0;
    // Refills all three slots, so a slot whose map was removed gets its fallback values too.
    for (int slot = 0; slot < 3; ++slot) {
        float* out = g_D3D11ShadowMapConstants.matrices[slot];
        const ShadowMapRecord* map = GetShadowMapInUseSlot(slot);
        // Writes the matrix transposed: m[3][0] lands in out[3]. Without a map each row becomes
        // (0, 0, 0, -1), so its product with any (x, y, z, 1) is -1.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[i * 4 + j] = map ? map->viewProjection.m[j][i] : (j == 3 ? -1.0f : 0.0f);
    }
    g_D3D11ShadowMapConstants.matricesDirty = 1;
    return 0;
}

int Graphics_D3D11_SetShadowMapParams() {
    for (int slot = 0; slot < 3; ++slot) {
        float* out = g_D3D11ShadowMapConstants.params[slot];
        const ShadowMapRecord* map = GetShadowMapInUseSlot(slot);
        // Cleared first so that entries GetShadowMapLightSwitches does not write are 0. Two of the
        // eight floats are set here, which leaves six for the switches.
        std::memset(out, 0, 8 * sizeof(float));
        out[0] = map ? map->depthBias : 1.0f;
        out[1] = map ? map->secondDepth : 0.0f;
        GetShadowMapLightSwitches(slot, out + 2);
    }
    g_D3D11ShadowMapConstants.paramsDirty = 1;
    return 0;
}

// Raises the flags without recomputing; the stored matrices and parameters stay as the setters
// last left them.
int Graphics_D3D11_MarkShadowMapConstantsDirty() {
    g_D3D11ShadowMapConstants.matricesDirty = 1;
    g_D3D11ShadowMapConstants.paramsDirty = 1;
    return 0;
}

// Must run while the device still exists, as it releases objects through it and may clear bindings
// in the state cache.
int Graphics_D3D11_ReleaseHandleBuffers() {
    ForEachShadowMapRecord(ReleaseShadowMapObjects);
    ForEachBufferRecord(kHandleTypeVertexBuffer, ReleaseBuffer);
    ForEachBufferRecord(kHandleTypeIndexBuffer, ReleaseBuffer);
    ForEachConstantBufferRecord(ReleaseConstantBuffer);
    return 0;
}

// Needs the new device in g_D3D11.device: without it every create returns -1, and the callbacks
// drop that result. Shadow maps come back without their former contents and have to be drawn
// again.
int Graphics_D3D11_RestoreHandleBuffers() {
    ForEachShadowMapRecord(RestoreShadowMapObjects);
    ForEachBufferRecord(kHandleTypeVertexBuffer, RestoreVertexBuffer);
    ForEachBufferRecord(kHandleTypeIndexBuffer, RestoreIndexBuffer);
    ForEachConstantBufferRecord(RestoreConstantBuffer);
    return 0;
}

} // namespace DuZiz
