/*
 * Keeps the Direct3D 9 objects behind vertex buffer, index buffer and shadow map handles in step
 * with the device. Each record's device pointer leads to its slot or object block: creation fills
 * it, uploads lock and copy into it, and release empties it while the record itself stays. Around
 * a device reset, the release pass over all handles comes first and the restore pass afterwards,
 * rebuilding from what the records still hold.
 */
#include "graphics/d3d9/d3d9_buffers.h"
#include "core/log.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/three_d/gpu_objects.h"
#include <cstring>

namespace DuZiz {

namespace {

// Dereferences the device pointer unchecked, so callers test it for null first.
IDirect3DResource9*& BufferSlot(BufferRecord* r) { return *reinterpret_cast<IDirect3DResource9**>(r->device); }

// 0 and no buffer when the device can run neither vertex processing mode
// the buffers are meant for.
bool BuffersUsable() { return g_D3D9Caps.mixedVertexProcessing || g_D3D9Caps.vertexShader20; }

// Multiplies in 64 bits and returns 0 for a size that cannot be created: 32 bytes times
// 100,000,000 elements is 3,200,000,000, above 0x7FFFFFFF, so 0. The separate element size test
// stops two negative values from passing as a positive product.
UINT BufferBytes(const BufferRecord* r) {
    const int64_t bytes = int64_t(r->elementSize) * r->elementCount;
    return r->elementSize > 0 && bytes > 0 && bytes <= 0x7FFFFFFF ? UINT(bytes) : 0;
}

// A record without a buffer counts as success, matching creation, which also returns 0 when the
// device cannot use such buffers.
int UploadBuffer(void* record, int first, const void* data, int count, const wchar_t* failure) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    IDirect3DResource9* buffer = Graphics_D3D9_BufferObject(r);
    if (!buffer) return 0;
    // Subtracting instead of adding first and count avoids integer overflow. With 100 elements and
    // first 90, a count of 11 exceeds the remaining 10 and gives -1.
    if (first < 0 || count < 0 || first > r->elementCount || count > r->elementCount - first) return -1;
    if (count == 0 || !data) return 0;
    void* bits = nullptr;
    const UINT size = UINT(count) * UINT(r->elementSize);
    if (FAILED(LockD3D9Buffer(buffer, UINT(first) * UINT(r->elementSize), size, &bits, 0)) || !bits) {
        AddLogLine(failure);
        return -1;
    }
    std::memcpy(bits, data, size);
    UnlockD3D9Buffer(buffer);
    return 0;
}

void ReleaseBuffer(BufferRecord* r) { Graphics_D3D9_Buffer_ReleaseObject(r); }
void RestoreVertexBuffer(BufferRecord* r) {
    // Without a system copy there is nothing to refill from, so such a buffer stays without a
    // device object after a restore.
    if (r->systemCopy) Graphics_D3D9_VertexBuffer_CreateObject(r, 1);
}
void RestoreIndexBuffer(BufferRecord* r) {
    if (r->systemCopy) Graphics_D3D9_IndexBuffer_CreateObject(r, 1);
}
void ReleaseShadowMap(ShadowMapRecord* r) { Graphics_D3D9_ReleaseShadowMap(r); }
void RestoreShadowMap(ShadowMapRecord* r) {
    if (r->width > 0 && r->height > 0) Graphics_D3D9_CreateShadowMap(r);
}

} // namespace

IDirect3DResource9* Graphics_D3D9_BufferObject(const BufferRecord* record) {
    return record && record->device ? *static_cast<IDirect3DResource9* const*>(record->device) : nullptr;
}

int Graphics_D3D9_VertexBuffer_CreateObject(void* record, int reupload) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    if (!r || !r->device) return -1;
    if (!BuffersUsable()) return 0;
    DWORD fvf;
    // This layout is 48 bytes: position 12, normal 12, two colours 8, two coordinate pairs 16.
    // Type 1 passes 0, which makes a buffer without a fixed vertex format.
    if (r->elementType == 0) fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    else if (r->elementType == 1) fvf = 0;
    else return -1;
    // An existing buffer is kept as it is and not filled again, so a resize needs a release first.
    if (BufferSlot(r)) return 0;
    IDirect3DVertexBuffer9* buffer = nullptr;
    const UINT bytes = BufferBytes(r);
    // Default-pool memory does not survive a device reset, hence the release and restore passes.
    if (bytes == 0 || CreateD3D9VertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &buffer) != 0 || !buffer) {
        AddLogLine(L"頂点バッファの作成に失敗しました\n");
        return -1;
    }
    BufferSlot(r) = buffer;
    if (reupload && r->systemCopy) UploadVertexBufferData(r->header.handle, r->systemCopy, r->elementCount);
    return 0;
}

int Graphics_D3D9_IndexBuffer_CreateObject(void* record, int reupload) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    if (!r || !r->device) return -1;
    if (!BuffersUsable()) return 0;
    if (BufferSlot(r)) return 0;
    // Any element type other than 1 means 16-bit indices; unlike vertex types, none is rejected.
    const D3DFORMAT format = r->elementType == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    IDirect3DIndexBuffer9* buffer = nullptr;
    const UINT bytes = BufferBytes(r);
    if (bytes == 0 || CreateD3D9IndexBuffer(bytes, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &buffer) != 0 ||
        !buffer) {
        AddLogLine(L"インデックスバッファの作成に失敗しました\n");
        return -1;
    }
    BufferSlot(r) = buffer;
    if (reupload && r->systemCopy) UploadIndexBufferData(r->header.handle, r->systemCopy, r->elementCount);
    return 0;
}

int Graphics_D3D9_Buffer_ReleaseObject(void* record) {
    BufferRecord* r = static_cast<BufferRecord*>(record);
    if (!r || !r->device) return 0;
    if (BufferSlot(r)) ReleaseD3D9Object(BufferSlot(r));
    // Clearing the slot makes a second release harmless and lets creation run again, since it
    // returns early on a filled slot.
    BufferSlot(r) = nullptr;
    return 0;
}

int Graphics_D3D9_UploadVertexBuffer(void* record, int first, const void* data, int count) {
    return UploadBuffer(record, first, data, count, L"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_UploadIndexBuffer(void* record, int first, const void* data, int count) {
    return UploadBuffer(record, first, data, count, L"インデックスバッファのロックに失敗しました\n");
}

D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjects(ShadowMapRecord* record) {
    static_assert(sizeof(D3D9ShadowMapObjects) <= sizeof(record->deviceArea), "device area too small");
    return record && record->device ? static_cast<D3D9ShadowMapObjects*>(record->device) : nullptr;
}

int Graphics_D3D9_CreateShadowMap(void* record) {
    ShadowMapRecord* r = static_cast<ShadowMapRecord*>(record);
    D3D9ShadowMapObjects* m = Graphics_D3D9_ShadowMapObjects(r);
    if (!m || r->width < 1 || r->height < 1) return -1;
    // The map is square, using the longer side: 1024 by 512 becomes 1024.
    m->size = r->width > r->height ? r->width : r->height;
    m->floatFormat = r->floatFormat;
    m->depthBits = r->depthBits;
    const int result = Graphics_D3D9_CreateShadowMapTextures(m);
    // The format indices are copied back whatever the result, so the record mirrors the object
    // block even after a failure.
    r->formatIndex = m->formatIndex;
    r->depthFormatIndex = m->depthFormatIndex;
    return result;
}

int Graphics_D3D9_ReleaseShadowMap(void* record) {
    return Graphics_D3D9_ReleaseShadowMapTextures(Graphics_D3D9_ShadowMapObjects(static_cast<ShadowMapRecord*>(record)));
}

// Must run before the device is reset, because Direct3D 9 refuses a reset while default-pool
// resources exist.
int Graphics_D3D9_ReleaseHandleBuffers() {
    ForEachShadowMapRecord(ReleaseShadowMap);
    ForEachBufferRecord(kHandleTypeVertexBuffer, ReleaseBuffer);
    ForEachBufferRecord(kHandleTypeIndexBuffer, ReleaseBuffer);
    return 0;
}

int Graphics_D3D9_RestoreHandleBuffers() {
    ForEachShadowMapRecord(RestoreShadowMap);
    ForEachBufferRecord(kHandleTypeVertexBuffer, RestoreVertexBuffer);
    ForEachBufferRecord(kHandleTypeIndexBuffer, RestoreIndexBuffer);
    return 0;
}

// Adds no reference, so the caller must not release the result; an index outside the table gives
// null.
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int index) {
    return index >= 0 && index < kD3D9BatchDeclarations ? g_D3D9VertexDecls.batch[index] : nullptr;
}

} // namespace DuZiz
