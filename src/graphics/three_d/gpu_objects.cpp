/*
 * Connects the handle system to device objects for shaders, constant buffers, vertex and index
 * buffers and shadow maps. Registration gives each type a record size with init and delete steps.
 * A new record holds no device object until a create or setup function asks the device layer for
 * one, and that function undoes its own work on failure. Later calls find the record through its
 * handle, which checks the type bits and waits for a pending load. Selections live as plain handle
 * numbers in g_Transform3D and g_DrawState, so the shader and shadow map delete steps clear their
 * own first. Three growable work buffers are kept apart from the handles.
 */
#include "graphics/three_d/gpu_objects.h"
#include "core/async_load.h"
#include "core/async_load_args.h"
#include "core/tracked_memory.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/shadow_map.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

namespace {

// The capacity is in bytes. A null block goes with capacity 0, a pair that GrowTempBuffer and
// FreeTempBuffers restore together.
struct TempBuffer {
    void* block;
    int capacity;
};
TempBuffer g_tempBuffers[3];

int InitBuffer(HandleHeader* header) {
    BufferRecord* r = reinterpret_cast<BufferRecord*>(header);
    // The device pointer is aimed at the record's own deviceArea, so a bytewise copy of a record
    // would still refer to the original's area.
    r->device = r->deviceArea;
    return 0;
}
int DeleteBuffer(HandleHeader* header) {
    BufferRecord* r = reinterpret_cast<BufferRecord*>(header);
    // The device side goes first, while the record is still complete. A record that was never set
    // up has no system copy, hence the test before the free.
    ReleaseBufferOnDevice(r);
    if (r->systemCopy) TrackedFree(r->systemCopy);
    r->systemCopy = nullptr;
    return 0;
}
int InitConstantBuffer(HandleHeader* header) {
    ConstantBufferRecord* r = reinterpret_cast<ConstantBufferRecord*>(header);
    r->device = r->deviceArea;
    return 0;
}
int DeleteConstantBuffer(HandleHeader* header) {
    ReleaseShaderConstantBufferOnDevice(reinterpret_cast<ConstantBufferRecord*>(header));
    return 0;
}
int InitShader(HandleHeader* header) {
    ShaderRecord* r = reinterpret_cast<ShaderRecord*>(header);
    r->device = r->deviceArea;
    return 0;
}
// Takes the shader out of the user shader selections before its code and device object go, so that
// g_Transform3D keeps no handle to a deleted shader. Passing -1 to the select functions stores 0
// without looking up a record, which matters here because a lookup would wait on the very handle
// being deleted.
int DeleteShaderStep(HandleHeader* header) {
    ShaderRecord* r = reinterpret_cast<ShaderRecord*>(header);
    const int handle = header->handle;
    if (g_Transform3D.userVertexShader == handle) SelectUserVertexShader(-1);
    if (g_Transform3D.userGeometryShader == handle) ResetUserGeometryShader();
    if (g_Transform3D.userPixelShader == handle) SelectUserPixelShader(-1);
    if (r->code) TrackedFree(r->code);
    r->code = nullptr;
    r->codeSize = 0;
    ReleaseShaderOnDevice(r);
    return 0;
}
int InitShadowMap(HandleHeader* header) {
    ShadowMapRecord* r = reinterpret_cast<ShadowMapRecord*>(header);
    // A size of -1 marks a shadow map without textures; SetupShadowMapRecord returns to the same
    // value when device creation fails.
    r->width = r->height = -1;
    r->device = r->deviceArea;
    r->depthBias = 0.002f;
    r->blur = 0;
    r->secondDepth = 0.0007f;
    r->lightMatrix.m[3][3] = 1.0f;
    r->projection.m[3][3] = 1.0f;
    MultiplyMatrix4F(&r->viewProjection, &r->view, &r->projection);
    // The default light shines straight down the y axis.
    StoreShadowMapLightDirection(0.0f, -1.0f, 0.0f, header->handle);
    return 0;
}

int DeleteShadowMap(HandleHeader* header) {
    ShadowMapRecord* r = reinterpret_cast<ShadowMapRecord*>(header);
    // One shadow map may sit in several use slots at once, so all three are checked rather than
    // stopping at the first match.
    for (int slot = 0; slot < 3; ++slot)
        if (g_Transform3D.shadow.useSlots[slot] == header->handle) ClearShadowMapUseSlot(slot);
    // Drawing into this map has to end before its textures are released on the next line.
    if (r->drawingActive) EndShadowMapDraw();
    ReleaseShadowMapTextures(r);
    if (header->deleteMarker) *header->deleteMarker = 1;
    return 0;
}

// Visits the live records of one type in list order. The next link is read after the visit
// returns, so a visitor must not delete the handle it is given.
template <typename Record>
int ForEachRecord(int type, void (*visit)(Record* record)) {
    HandleListNode* node = GetHandleTypeListHead(type);
    if (node == nullptr || visit == nullptr) return 0;
    // The list head is only an anchor without a record, so the walk begins at its successor. It
    // ends at a null link or at a node whose handle is -1.
    for (node = node->next; node != nullptr && node->handle != -1; node = node->next) {
        // A handle still loading has an unfinished record; waiting here means that the visitor
        // sees the result of the load.
        WaitHandleLoadDone(node->handle);
        visit(static_cast<Record*>(node->object));
    }
    return 0;
}

template <typename Record>
Record* LiveRecord(int handle, int type) {
    // Five bits of the handle hold its type. Checking them first keeps a handle of another type
    // from being read as the wrong record, and rejects it without waiting for its load.
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != type) return nullptr;
    WaitHandleLoadDone(handle);
    // Looked up after the wait, not before, because a load that fails may delete the handle while
    // this call is waiting.
    return reinterpret_cast<Record*>(GetHandleObject(handle));
}

// Replaces the first count elements in both the system copy and the device buffer; elements after
// them keep their contents. With an element size of 32, a count of 10 copies 320 bytes. A count of
// 0 is accepted even with a null source.
int UploadBuffer(int handle, int type, const void* source, int count) {
    BufferRecord* r = LiveRecord<BufferRecord>(handle, type);
    if (r == nullptr || count < 0 || count > r->elementCount || (count > 0 && source == nullptr)) return -1;
    // A device re-creation refills the device buffer from the system copy itself.
    if (count > 0 && source != r->systemCopy)
        std::memcpy(r->systemCopy, source, size_t(count) * size_t(r->elementSize));
    const int result = type == kHandleTypeVertexBuffer ? UploadVertexBufferOnDevice(r, 0, source, count)
                                                       : UploadIndexBufferOnDevice(r, 0, source, count);
    return result < 0 ? -1 : 0;
}

// A render target can be an image or a shadow map. The image lookup is tried first, and the result
// is negative when the handle is neither.
int TargetSize(int handle, int* width, int* height) {
    if (QueryGraphSize(handle, width, height) == 0) return 0;
    return QueryShadowMapSize(handle, width, height);
}

// Runs on a loading thread: the image pointer travels as a 64-bit value.
void CreateShaderAsyncProc(AsyncLoadRequest* request) {
    // Each unpack moves this offset on, so the reads must keep the order and widths that
    // PackShaderRequest writes.
    int at = 0;
    const unsigned char* area = request->arguments();
    const int handle = UnpackAsyncArgInt(area, &at);
    const int kind = UnpackAsyncArgInt(area, &at);
    const void* image = reinterpret_cast<const void*>(intptr_t(UnpackAsyncArgInt64(area, &at)));
    const int size = UnpackAsyncArgInt(area, &at);
    const int freeImage = UnpackAsyncArgInt(area, &at);
    const int result = CreateShaderCore(handle, kind, image, size, freeImage, 1);
    // Ends the load counted by CreateShaderFromMemoryImage. A failed creation also deletes the
    // handle, which the caller has already received by then.
    EndHandleAsyncLoadOrDelete(handle, result < 0);
}

// Serves both to measure and to write: with a null area it only returns the bytes needed. Only the
// image's address is packed, not its contents, so the caller's image must stay valid until the
// loading thread has used it.
int PackShaderRequest(unsigned char* area, int handle, int kind, const void* image, int size) {
    int at = 0;
    PackAsyncArgInt(area, &at, handle);
    PackAsyncArgInt(area, &at, kind);
    PackAsyncArgInt64(area, &at, int64_t(intptr_t(image)));
    PackAsyncArgInt(area, &at, size);
    // The freeImage argument is 0: the image stays the caller's property.
    PackAsyncArgInt(area, &at, 0);
    return at;
}

bool IsShaderOfKind(int handle, int kind) {
    const ShaderRecord* r = GetShaderRecord(handle);
    return r != nullptr && r->kind == kind;
}

} // namespace

int RegisterGpuObjectHandleTypes() {
    RegisterHandleType(kHandleTypeShader, sizeof(ShaderRecord), 4096, InitShader, DeleteShaderStep, nullptr,
                       L"Shader");
    RegisterHandleType(kHandleTypeShaderConstantBuffer, sizeof(ConstantBufferRecord), 32768, InitConstantBuffer,
                       DeleteConstantBuffer, nullptr, L"ShaderConstantBuffer");
    // Vertex and index buffers share one record type and the same init and delete steps; only the
    // type bits in the handle tell them apart.
    RegisterHandleType(kHandleTypeVertexBuffer, sizeof(BufferRecord), 16384, InitBuffer, DeleteBuffer, nullptr,
                       L"VertexBuffer");
    RegisterHandleType(kHandleTypeIndexBuffer, sizeof(BufferRecord), 16384, InitBuffer, DeleteBuffer, nullptr,
                       L"IndexBuffer");
    RegisterHandleType(kHandleTypeShadowMap, sizeof(ShadowMapRecord), 8192, InitShadowMap, DeleteShadowMap, nullptr,
                       L"ShadowMap");
    return 0;
}

int UnregisterGpuObjectHandleTypes() {
    UnregisterHandleType(kHandleTypeShadowMap);
    UnregisterHandleType(kHandleTypeVertexBuffer);
    UnregisterHandleType(kHandleTypeIndexBuffer);
    UnregisterHandleType(kHandleTypeShader);
    UnregisterHandleType(kHandleTypeShaderConstantBuffer);
    return 0;
}

int GetGraphicsApiVersionCode() { return GetDeviceShaderModelVersion(); }

// ---- Shader handles ----

int AddShaderHandle(int async) {
    if (!g_GraphicsSystemState.initialised || !g_GraphicsSystemState.programmableShaders) return -1;
    return CreateHandle(kHandleTypeShader, async, -1);
}

int CreateShaderCore(int handle, int kind, const void* image, int size, int freeImage, int fromLoad) {
    return CreateShaderOnDevice(handle, kind, image, size, freeImage, fromLoad);
}

// With async set, the handle is returned before the shader exists, and a later failure deletes it.
// Otherwise the handle comes back only once creation has succeeded. The unnamed fifth argument has
// no effect.
int CreateShaderFromMemoryImage(int kind, const void* image, int size, int, int async) {
    if (!IsGraphicsDeviceCreated() || !g_GraphicsSystemState.programmableShaders) return -1;
    const int handle = AddShaderHandle(0);
    if (handle < 0) return -1;
    if (async) {
        // The first packing pass has no area and yields the size to allocate; the second, below,
        // must be given the same values.
        AsyncLoadRequest* request = AllocAsyncLoadRequest(PackShaderRequest(nullptr, handle, kind, image, size));
        if (request == nullptr) {
            DeleteHandle(handle, 0, 0);
            return -1;
        }
        request->procedure = CreateShaderAsyncProc;
        PackShaderRequest(request->arguments(), handle, kind, image, size);
        // Counted before submission so that the loader's end always finds it.
        if (BeginHandleAsyncLoad(handle, -1) != 0) {
            FreeAsyncLoadRequest(request);
            DeleteHandle(handle, 0, 0);
            return -1;
        }
        const int slot = SubmitAsyncLoadRequest(request);
        if (slot < 0) {
            FreeAsyncLoadRequest(request);
            // The load count was already raised, so it has to be lowered again before the handle
            // is deleted. The branch above has no such step because there the count was never
            // begun.
            EndHandleAsyncLoad(handle);
            DeleteHandle(handle, 0, 0);
            return -1;
        }
        return handle;
    }
    if (CreateShaderCore(handle, kind, image, size, 0, 0) < 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

ShaderRecord* GetShaderRecord(int handle) { return LiveRecord<ShaderRecord>(handle, kHandleTypeShader); }

int DeleteAllShaders() {
    if (!g_GraphicsSystemState.initialised) return 0;
    return DeleteAllHandlesOfType(kHandleTypeShader, nullptr);
}

int ForEachShaderRecord(void (*visit)(ShaderRecord* record)) {
    return ForEachRecord<ShaderRecord>(kHandleTypeShader, visit);
}

// ---- User shaders ----

int SelectUserVertexShader(int handle) {
    // Kind 0 is a vertex shader and kind 1 a pixel shader. The check waits for a shader still
    // loading, and a wrong handle leaves the current selection as it was. Zero or a negative
    // handle clears the selection.
    if (handle > 0 && !IsShaderOfKind(handle, 0)) return -1;
    g_Transform3D.userVertexShader = handle > 0 ? handle : 0;
    return 0;
}

int SelectUserPixelShader(int handle) {
    if (handle > 0 && !IsShaderOfKind(handle, 1)) return -1;
    g_Transform3D.userPixelShader = handle > 0 ? handle : 0;
    return 0;
}

int ResetUserGeometryShader() {
    g_Transform3D.userGeometryShader = 0;
    return 0;
}

int SetShaderTextureGraph(int slot, int handle) {
    // The unsigned cast covers both ends in one test: slot -1 becomes 4294967295 and is refused
    // along with 16 and above.
    if (unsigned(slot) > 15u) return -1;
    if (handle == -1) {
        g_Transform3D.shaderTextures[slot] = 0;
        return 0;
    }
    if (GetGraphRecord(handle, 0) == nullptr && GetShadowMapRecord(handle) == nullptr) return -1;
    g_Transform3D.shaderTextures[slot] = handle;
    return 0;
}

// ---- Render targets ----

int SetRenderTargetGraph(int index, int handle, int surface, int mipLevel) {
    if (index < 0 || index >= g_GraphicsSystemState.simultaneousRenderTargets) return -1;
    // The plain case of the first target goes entirely through SetDrawTarget; the code below
    // handles further targets and chosen surfaces or mip levels.
    if (index == 0 && surface == 0 && mipLevel == 0) return SetDrawTarget(handle);
    if (!IsGpuPath()) return -1;
    if (index == 0)
        g_DrawState.drawTarget = handle;
    else
        g_DrawState.renderTargets[index - 1] = handle;
    g_DrawState.targetSurface[index] = surface;
    g_DrawState.targetMipLevel[index] = mipLevel;
    if (index == 0) {
        // Only target 0 determines the stored drawing size, so only it refreshes the size here and
        // the default camera further down.
        int w = 0, h = 0;
        TargetSize(handle, &w, &h);
        if (mipLevel > 0) GetMipLevelSize(w, h, mipLevel, &w, &h);
        g_DrawState.targetWidth = w;
        g_DrawState.targetHeight = h;
    }
    UpdateRenderTargetFlags();
    if (SetDeviceRenderTarget(index, handle, surface, mipLevel) < 0) return -1;
    if (index == 0) SetupDefaultCamera();
    return 0;
}

// ---- Buffers ----

int SetupBufferRecord(int handle, int elementType, int elementSize, int elementCount) {
    BufferRecord* r = GetBufferRecord(handle);
    // A record can be set up only once: an existing system copy refuses a second call.
    if (r == nullptr || elementSize <= 0 || elementCount < 0 || r->systemCopy != nullptr) return -1;
    // Multiplied in 64 bits so that the product cannot wrap before the test. For example, 65536
    // bytes times 32768 elements is 2147483648, one above the limit, and is refused.
    if (int64_t(elementSize) * elementCount > 0x7FFFFFFF) return -1;
    // The extra byte keeps the request above zero for a buffer with no elements, so a null result
    // means only that allocation failed.
    void* copy = TrackedAllocZeroed(size_t(elementSize) * size_t(elementCount) + 1, "ZiDavaridi", __LINE__);
    if (copy == nullptr) return -1;
    // The fields are filled before the device call, which receives nothing but the record to work
    // from.
    r->elementType = elementType;
    r->elementSize = elementSize;
    r->elementCount = elementCount;
    r->systemCopy = copy;
    const int created = ((handle >> kHandleTypeShift) & 31) == kHandleTypeVertexBuffer
                            ? CreateVertexBufferOnDevice(r, 0)
                            : CreateIndexBufferOnDevice(r, 0);
    if (created < 0) {
        TrackedFree(copy);
        // With the system copy null again, the same handle can be set up in a later attempt.
        r->systemCopy = nullptr;
        r->elementSize = r->elementCount = 0;
        return -1;
    }
    return 0;
}

int ForEachBufferRecord(int type, void (*visit)(BufferRecord* record)) {
    // Other types hold different records, which must not reach a visitor expecting a BufferRecord.
    if (type != kHandleTypeVertexBuffer && type != kHandleTypeIndexBuffer) return 0;
    return ForEachRecord<BufferRecord>(type, visit);
}

int SetupConstantBufferRecord(int handle, int size) {
    ConstantBufferRecord* r = GetConstantBufferRecord(handle);
    // Sizes must be whole 16-byte units: 32 passes, 20 does not. A non-zero size also marks the
    // record as set up, which is why it is put back to 0 when the device refuses.
    if (r == nullptr || size <= 0 || size % 16 != 0 || r->size != 0) return -1;
    r->size = size;
    if (CreateShaderConstantBufferOnDevice(r) < 0) {
        r->size = 0;
        return -1;
    }
    return 0;
}

int ForEachConstantBufferRecord(void (*visit)(ConstantBufferRecord* record)) {
    return ForEachRecord<ConstantBufferRecord>(kHandleTypeShaderConstantBuffer, visit);
}

BufferRecord* GetBufferRecord(int handle) {
    BufferRecord* r = LiveRecord<BufferRecord>(handle, kHandleTypeVertexBuffer);
    // A handle of the wrong type fails the first lookup on its type bits alone, so trying both
    // types costs no extra wait.
    return r != nullptr ? r : LiveRecord<BufferRecord>(handle, kHandleTypeIndexBuffer);
}

int UploadVertexBufferData(int handle, const void* source, int count) {
    return UploadBuffer(handle, kHandleTypeVertexBuffer, source, count);
}

int UploadIndexBufferData(int handle, const void* source, int count) {
    return UploadBuffer(handle, kHandleTypeIndexBuffer, source, count);
}

int DeleteAllVertexBuffers() { return DeleteAllHandlesOfType(kHandleTypeVertexBuffer, nullptr); }
int DeleteAllIndexBuffers() { return DeleteAllHandlesOfType(kHandleTypeIndexBuffer, nullptr); }

ConstantBufferRecord* GetConstantBufferRecord(int handle) {
    return LiveRecord<ConstantBufferRecord>(handle, kHandleTypeShaderConstantBuffer);
}

int DeleteAllShaderConstantBuffers() {
    if (!g_GraphicsSystemState.initialised) return 0;
    return DeleteAllHandlesOfType(kHandleTypeShaderConstantBuffer, nullptr);
}

// ---- Shadow maps ----

ShadowMapRecord* GetShadowMapRecord(int handle) { return LiveRecord<ShadowMapRecord>(handle, kHandleTypeShadowMap); }

// Either output may be null. A shadow map not yet set up still reports success, with both sizes
// -1.
int QueryShadowMapSize(int handle, int* width, int* height) {
    const ShadowMapRecord* r = GetShadowMapRecord(handle);
    if (r == nullptr) return -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    return 0;
}

int SetupShadowMapRecord(int handle, int width, int height, int depthBits, int floatFormat) {
    ShadowMapRecord* r = GetShadowMapRecord(handle);
    if (r == nullptr || width < 1 || height < 1 || width > 16384 || height > 16384) return -1;
    // Unlike a buffer, a shadow map may be set up again with a new size, so what it already holds
    // on the device is released first.
    ReleaseShadowMapOnDevice(r);
    r->width = width;
    r->height = height;
    // Any depth other than 16 becomes 32, so a request for 24 bits gives 32.
    r->depthBits = depthBits == 16 ? 16 : 32;
    r->floatFormat = floatFormat ? 1 : 0;
    if (CreateShadowMapOnDevice(r) < 0) {
        ReleaseShadowMapOnDevice(r);
        r->width = r->height = -1;
        return -1;
    }
    return 0;
}

int ForEachShadowMapRecord(void (*visit)(ShadowMapRecord* record)) {
    return ForEachRecord<ShadowMapRecord>(kHandleTypeShadowMap, visit);
}

int ReleaseShadowMapTextures(ShadowMapRecord* record) {
    if (record == nullptr) return 0;
    return ReleaseShadowMapOnDevice(record);
}

ShadowMapRecord* GetShadowMapInUseSlot(int slot) {
    if (slot < 0 || slot > 2) return nullptr;
    const int handle = g_Transform3D.shadow.useSlots[slot];
    return handle > 0 ? GetShadowMapRecord(handle) : nullptr;
}

// Fills one factor for each of the first three enabled lights: 0 when that light is flagged for
// this shadow map slot, otherwise 1. The position counts enabled lights, not light indices: with
// slotList holding 0 and 4 and only light 4 flagged, the result is 1, 0, 1. A slot out of range
// gives three ones.
int GetShadowMapLightSwitches(int slot, float out[3]) {
    const Transform3DState& t = g_Transform3D;
    const int lights = t.enabledLightCount < 3 ? t.enabledLightCount : 3;
    for (int k = 0; k < 3; ++k) {
        out[k] = 1.0f;
        if (k >= lights || slot < 0 || slot > 2) continue;
        const int index = t.slotList[k];
        const LightRecord* light = index >= 0 && index < kMaxLights ? t.lights[index] : nullptr;
        if (light != nullptr && light->shadowMapFlags[slot] != 0) out[k] = 0.0f;
    }
    return 0;
}

// Fits the light's view and projection around the eight corners of the area. If x runs from -10 to
// 30 in light space, the view shifts it by -10 and the scale is 2 / 40 = 0.05, giving -1 to 1.
// Depth from 5 to 105 is shifted by -5 and scaled by 1 / 100, giving 0 to 1. Only the view's
// translation is written here, so its rotation must already match lightMatrix.
int SetupShadowMapMatrices(ShadowMapRecord* record) {
    const Vector3F* set = record->areaChosen ? record->chosenCorners : record->corners;
    // The bounds start inverted so that the first corner replaces both; this relies on light-space
    // coordinates staying within 1e8 of zero.
    float lo[3] = {1e8f, 1e8f, 1e8f}, hi[3] = {-1e8f, -1e8f, -1e8f};
    for (int i = 0; i < 8; ++i) {
        Vector3F v;
        TransformDirection3F(&v, &set[i], &record->lightMatrix);
        const float c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    record->view.m[3][0] = -(hi[0] + lo[0]) * 0.5f;
    record->view.m[3][1] = -(hi[1] + lo[1]) * 0.5f;
    record->view.m[3][2] = -lo[2];
    // An area without extent on an axis (a single point, a floor lit from
    // straight above) lies wholly on the box's centre there, whatever the
    // scale: that scale keeps what it held rather than becoming infinite.
    const float span[3] = {2.0f, 2.0f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        const float extent = hi[k] - lo[k];
        const float scale = extent > 0.0f ? span[k] / extent : 0.0f;
        // The finite test also catches a tiny extent above zero: 2 / 1e-39 exceeds the largest
        // float and would be infinite.
        if (extent > 0.0f && std::isfinite(scale)) record->projection.m[k][k] = scale;
    }
    // The product is renewed only after both matrices are final, and then both become the current
    // view and projection.
    MultiplyMatrix4F(&record->viewProjection, &record->view, &record->projection);
    SetViewMatrixFloat(&record->view);
    SetProjectionMatrixFloat(&record->projection);
    return 0;
}

int ApplyShadowMapMatrices() { return SetDeviceShadowMapMatrices(); }

int ApplyShadowMapParameters() {
    ApplyLightsToDevice();
    return SetDeviceShadowMapParams();
}

// ---- Work buffers ----

int GrowTempBuffer(int slot, int bytes) {
    if (slot < 0 || slot > 2) return -1;
    TempBuffer& b = g_tempBuffers[slot];
    if (b.capacity >= bytes) return 0;
    void* grown = TrackedRealloc(b.block, size_t(bytes), "ZiDavaridi", __LINE__);
    if (grown == nullptr) {
        // A failed growth gives up the old block as well, leaving the slot empty, so its former
        // contents are gone and GetTempBuffer returns null.
        if (b.block) TrackedFree(b.block);
        b = {};
        return -1;
    }
    b.block = grown;
    b.capacity = bytes;
    return 0;
}

void* GetTempBuffer(int slot) { return slot >= 0 && slot <= 2 ? g_tempBuffers[slot].block : nullptr; }

int FreeTempBuffers() {
    for (TempBuffer& b : g_tempBuffers) {
        if (b.block) TrackedFree(b.block);
        // Clearing the entry leaves the slot ready to grow again and makes a second call harmless.
        b = {};
    }
    return 0;
}

} // namespace DuZiz
