/*
 * Keeps the constants that shaders read in CPU-side copies and hands them to Direct3D 11 buffers.
 * A setter typically compares the new value with the cached fixed-function state, flushes geometry
 * still queued under the old value, stores the value, rewrites the affected bytes of a system copy
 * and marks that copy dirty. The upload step then sends the dirty copies whole, and the bind step
 * puts the seven buffers in their shader slots. Derived values such as view-space lights and
 * ambient products are computed here, so a change to the view matrix, a light or the material
 * rewrites more than its own bytes. The force flag of the state cache bypasses the comparisons,
 * which the default set-up relies on.
 */
#include "graphics/gpu/d3d11_constants.h"
#include "core/base_functions.h"
#include "core/log.h"
#include "core/tracked_lock.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace DuZiz {

D3D11BaseConstantBuffers g_D3D11ConstantBuffers = {};
D3D11FixedFunctionState g_D3D11FixedFunction = {};

namespace {

// Guards the record list below while records are linked and unlinked. It is initialised by the
// first ListGuard, so no separate start-up call is needed.
TrackedLock g_listLock;
bool g_listLockReady = false;
D3D11ConstantBuffer* g_listHead = nullptr;
int g_listCount = 0;

// Holds the list lock for a scope, so the early returns of create and delete release it as well.
struct ListGuard {
    ListGuard() {
        if (!g_listLockReady) g_listLockReady = InitTrackedLock(&g_listLock) >= 0;
        ENTER_TRACKED_LOCK(&g_listLock);
    }
    ~ListGuard() { LeaveTrackedLock(&g_listLock); }
};

D3D11FixedFunctionState& F() { return g_D3D11FixedFunction; }
int CheckDevice() { return g_D3D11.device ? 0 : -1; }
// Reads a float back from the system copy. The copy is raw bytes, hence memcpy and not a pointer
// cast.
float At(const D3D11ConstantBuffer* b, int offset) {
    float v;
    std::memcpy(&v, b->system + offset, 4);
    return v;
}
// With the force flag set, setters skip their "unchanged" shortcut and write even equal values.
bool Forced() { return g_D3D11StateCache.forceFlag != 0; }

// Vertices and a model draw may still be queued for drawing with the present constants. They have
// to go out before a constant changes, or they would be drawn with the new value. Setters
// therefore call this before touching the system copy.
void FlushBeforeChange() {
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// Writes the value's own bytes, so the argument type decides what the shader gets: an int stays an
// int and a float a float. A null buffer is skipped, which lets setters update the cached state
// while the buffers do not exist. The offset is not checked against the buffer's size.
template <class T> void Put(D3D11ConstantBuffer* b, int offset, T value) {
    if (b) std::memcpy(b->system + offset, &value, sizeof(T));
}
void PutFloats(D3D11ConstantBuffer* b, int offset, const float* values, int count) {
    if (b) std::memcpy(b->system + offset, values, sizeof(float) * size_t(count));
}
void MarkDirty(D3D11ConstantBuffer* b) {
    if (b) b->dirty = 1;
}

// Rows 0..rows-1 of the transposed matrix: row r = column r.
void PutTransposed(D3D11ConstantBuffer* b, int offset, const float m[16], int rows) {
    // Row 0 becomes m[0], m[4], m[8], m[12], so the translation of a row-vector matrix ends up in
    // the fourth component of each row. With rows = 3 the row m[3], m[7], m[11], m[15] is left
    // out; for an affine matrix that is the constant 0, 0, 0, 1.
    for (int r = 0; r < rows; ++r) {
        const float row[4] = {m[0 * 4 + r], m[1 * 4 + r], m[2 * 4 + r], m[3 * 4 + r]};
        PutFloats(b, offset + 16 * r, row, 4);
    }
}

// Writes one light record with position and direction moved into view space by the cached view
// matrix. It leaves the dirty flag alone: callers raise it, either directly or through
// WriteAmbientProducts. The ambient colour at +80 is not written here because it depends on the
// material.
void WriteLight(int i) {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.base;
    const D3D11LightDesc& l = F().lights[i];
    const float* v = F().view;
    // Light 5 starts at 560 and its record ends at 671, directly before the material at 672.
    const int o = 112 * i;
    Put(b, o + 0, l.type);
    float p[3], d[3];
    for (int j = 0; j < 3; ++j) {
        // The position takes the translation row v[12..14]; the direction in the next line leaves
        // it out, since moving the camera must not turn a light.
        p[j] = l.position[0] * v[0 * 4 + j] + l.position[1] * v[1 * 4 + j] + l.position[2] * v[2 * 4 + j] + v[3 * 4 + j];
        d[j] = l.direction[0] * v[0 * 4 + j] + l.direction[1] * v[1 * 4 + j] + l.direction[2] * v[2 * 4 + j];
    }
    PutFloats(b, o + 16, p, 3);
    // The range is stored squared: a range of 10 is written as 100.
    Put(b, o + 28, l.range * l.range);
    PutFloats(b, o + 32, d, 3);
    Put(b, o + 44, l.falloff);
    PutFloats(b, o + 48, l.diffuse, 3);
    float sinTheta, cosTheta, sinPhi, cosPhi;
    // theta and phi are full cone angles, and the cosines are taken of their halves.
    SinCosFloat(&sinTheta, &cosTheta, l.theta / 2.0f);
    SinCosFloat(&sinPhi, &cosPhi, l.phi / 2.0f);
    Put(b, o + 60, cosPhi);
    PutFloats(b, o + 64, l.specular, 3);
    const float spread = cosTheta - cosPhi;
    // Reciprocal of the cosine difference between inner and outer cone: cosines of 1.0 and 0.5
    // give 2. Equal cones would divide by zero, so a large constant takes the quotient's place and
    // the edge becomes practically hard.
    Put(b, o + 76, std::fabs(spread) < 1.0e-7f ? 100000.0f : 1.0f / spread);
    const float attenuation[3] = {l.attenuation0, l.attenuation1, l.attenuation2};
    PutFloats(b, o + 96, attenuation, 3);
}

// Recomputes the constants that mix ambient light with the material: the ambient colour of each
// light record and the global term at 704. It must run after a change to a light, a light switch,
// the material or the global ambient colour. It also marks the base buffer dirty, which SetLight
// and WriteMaterial depend on.
void WriteAmbientProducts() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.base;
    const D3D11Material& m = F().material;
    for (int i = 0; i < 6; ++i) {
        const D3D11LightDesc& l = F().lights[i];
        float a[4];
        // A light that is off, or lies above the highest enabled one, gets its plain ambient
        // colour without the material factor. Switching a light therefore has to recompute these
        // products.
        const bool lit = i <= F().highestEnabledLight && F().lightEnabled[i];
        for (int k = 0; k < 4; ++k) a[k] = lit ? l.ambient[k] * m.ambient[k] : l.ambient[k];
        PutFloats(b, 112 * i + 80, a, 4);
    }
    float g[4];
    // Emissive is added here once, to the global term, and not per light. With global ambient 0.5,
    // material ambient 0.4 and emissive 0.1 a channel becomes 0.3.
    for (int k = 0; k < 4; ++k) g[k] = F().ambient[k] * m.ambient[k] + m.emissive[k];
    PutFloats(b, 704, g, 4);
    MarkDirty(b);
}

void WriteFogBlock() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.base;
    float offset, slope;
    LinearFogTerms(F().fogStart, F().fogEnd, &offset, &slope);
    // A disabled fog is written as mode 0 while the chosen mode stays in the cached state, so
    // enabling the fog again restores it without a new SetFogMode call.
    Put(b, 736, F().fogEnable ? F().fogMode : 0);
    Put(b, 752, offset);
    Put(b, 756, slope);
    Put(b, 760, F().fogDensity);
    Put(b, 764, 0.0f);
    Put(b, 768, 2.7182817f);
    MarkDirty(b);
}

// Same scheme as the first fog block, 64 bytes further on. The two parameters are stored in
// reverse order: the second at 824, the first at 828.
void WriteSecondFogBlock() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.base;
    float offset, slope;
    LinearFogTerms(F().fog2Start, F().fog2End, &offset, &slope);
    Put(b, 800, F().fog2Enable ? F().fog2Mode : 0);
    Put(b, 816, offset);
    Put(b, 820, slope);
    Put(b, 824, F().fog2Param2);
    Put(b, 828, F().fog2Param1);
    Put(b, 832, 2.7182817f);
    MarkDirty(b);
}

// The pattern of the plain int setters: compare, flush, store, write.
int SetWord(int& field, int value, void (*write)(), bool raise = true) {
    if (!g_D3D11.device) return -1;
    if (!Forced() && field == value) return 0;
    FlushBeforeChange();
    // The field must be stored before the callback runs, because the callback takes no argument
    // and reads the value from the cached state.
    field = value;
    if (write) write();
    if (raise) g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

// The three switches are stored as floats 1.0 or 0.0, whatever non-zero int the front end passed,
// and share the last 16 bytes of the matrix buffer.
void WriteMatrixSwitches() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.matrix;
    Put(b, 240, F().useVertexDiffuse ? 1.0f : 0.0f);
    Put(b, 244, F().useVertexSpecular ? 1.0f : 0.0f);
    Put(b, 248, F().specular ? 1.0f : 0.0f);
    MarkDirty(b);
}

void WriteFogColor(int offset, int rgb) {
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives 1.0, 0.502, 0.0. The top byte is ignored
    // and the fourth component is fixed at 1.
    const float c[4] = {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                        float(rgb & 0xFF) / 255.0f, 1.0f};
    PutFloats(g_D3D11ConstantBuffers.base, offset, c, 4);
    MarkDirty(g_D3D11ConstantBuffers.base);
}

void WriteMaterial() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.base;
    const D3D11Material& m = F().material;
    PutFloats(b, 672, m.diffuse, 4);
    PutFloats(b, 688, m.specular, 4);
    // Keeps the specular exponent above zero; a power of 0 or below is written as the small floor
    // value. The cached material keeps the original number, so later comparisons still match what
    // the caller passed.
    Put(b, 720, m.power < 1.0e-11f ? 9.99999996e-12f : m.power);
    Put(b, 724, F().materialParams[0]);
    Put(b, 728, F().materialParams[1]);
    Put(b, 732, F().materialParams[2]);
    // The ambient products contain the material's ambient and emissive colours. This call also
    // raises the dirty flag for the words written above.
    WriteAmbientProducts();
}

} // namespace

int Graphics_D3D11_ConstantBufferCount() { return g_listCount; }

// Creates a device buffer together with its system copy and links the record into the list.
// Returns null after logging when the size is refused, memory runs out or the device fails. The
// caller owns the record and gives it back through ConstantBuffer_Delete.
D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int asyncFlag) {
    ListGuard guard;
    // Direct3D 11 requires constant buffer sizes in multiples of 16 bytes: 80 passes, 84 is
    // refused.
    if (size <= 0 || size % 16 != 0) {
        AddLogLine(L"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // Record and system copy share one allocation, with the copy directly behind the record, so a
    // single free releases both. Zeroed memory also leaves dirty, next and previous cleared.
    auto* record = static_cast<D3D11ConstantBuffer*>(
        TrackedAllocZeroed(sizeof(D3D11ConstantBuffer) + size_t(size), __FILE__, __LINE__));
    if (!record) {
        AddLogLine(L"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    record->size = size;
    record->system = reinterpret_cast<unsigned char*>(record + 1);
    // Default usage without CPU access, because the contents are sent with UpdateSubresource and
    // the buffer is never mapped here.
    D3D11_BUFFER_DESC desc = {UINT(size), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    if (FAILED(CreateD3D11Buffer(&desc, nullptr, &record->buffer, asyncFlag))) {
        AddLogLine(L"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        TrackedFree(record);
        return nullptr;
    }
    // New records go in at the head. Their previous pointer stays null, and that is how delete
    // recognises the head.
    record->next = g_listHead;
    if (g_listHead) g_listHead->previous = record;
    g_listHead = record;
    ++g_listCount;
    return record;
}

int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* record) {
    if (!record) return -1;
    ListGuard guard;
    D3D11StateCache& c = g_D3D11StateCache;
    // The state cache remembers which buffer is bound in each slot. Its entries are cleared before
    // the release so it keeps no pointer to a buffer that is gone.
    for (int i = 0; i < kD3D11ConstantSlots; ++i) {
        if (c.vertexConstantBuffer[i] == record->buffer) c.vertexConstantBuffer[i] = nullptr;
        if (c.pixelConstantBuffer[i] == record->buffer) c.pixelConstantBuffer[i] = nullptr;
    }
    if (record->buffer) ReleaseD3D11Buffer(record->buffer);
    // No previous record means this one is the list head, so the head moves on to the next record.
    if (record->previous) record->previous->next = record->next;
    else g_listHead = record->next;
    if (record->next) record->next->previous = record->previous;
    --g_listCount;
    TrackedFree(record);
    return 0;
}

// Sends the whole system copy when it is dirty and clears the flag. Several setters between two
// draws thus cost one upload. A null or unchanged record counts as success.
int Graphics_D3D11_ConstantBuffer_Update(D3D11ConstantBuffer* record) {
    if (!record || !record->dirty) return 0;
    UpdateD3D11Subresource(record->buffer, 0, nullptr, record->system, 0, 0);
    record->dirty = 0;
    return 0;
}

// A null record unbinds the slot. Slots outside the range are refused before they reach the cache
// arrays.
int Graphics_D3D11_ConstantBuffer_BindVertex(int slot, D3D11ConstantBuffer* record) {
    if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
    return Graphics_D3D11_StateCache_SetVertexConstantBuffer(slot, record ? record->buffer : nullptr);
}
int Graphics_D3D11_ConstantBuffer_BindPixel(int slot, D3D11ConstantBuffer* record) {
    if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
    return Graphics_D3D11_StateCache_SetPixelConstantBuffer(slot, record ? record->buffer : nullptr);
}

int Graphics_D3D11_CreateBaseConstantBuffers() {
    AddLogLine(L"各種シェーダー用定数バッファの作成.... ");
    D3D11BaseConstantBuffers& b = g_D3D11ConstantBuffers;
    struct Entry {
        D3D11ConstantBuffer** record;
        int size;
    };
    // Sizes in bytes, each a multiple of 16 as creation demands. They bound the fixed offsets used
    // by the setters: the last write into the base buffer, the second fog colour at 848, ends
    // exactly at 864.
    const Entry entries[7] = {{&b.base, 864},      {&b.matrix, 256},    {&b.vertexExtra, 288}, {&b.vertexModel, 2592},
                              {&b.pixelBase, 80}, {&b.pixelExtra, 96}, {&b.pixelFilter, 1280}};
    for (const Entry& e : entries) {
        *e.record = Graphics_D3D11_ConstantBuffer_Create(e.size, 0);
        if (!*e.record) {
            AddLogLine(L"失敗\n");
            // The buffers made before the failure are released again, so the caller finds either
            // seven buffers or none. Release skips the entries still null.
            Graphics_D3D11_ReleaseBaseConstantBuffers();
            return -1;
        }
    }
    AddLogLine(L"成功\n");
    return 0;
}

// The pointers are nulled after deletion, which makes a second call harmless and lets setters that
// run afterwards skip their writes.
int Graphics_D3D11_ReleaseBaseConstantBuffers() {
    D3D11BaseConstantBuffers& b = g_D3D11ConstantBuffers;
    for (D3D11ConstantBuffer** r : {&b.base, &b.matrix, &b.vertexExtra, &b.vertexModel, &b.pixelBase, &b.pixelExtra,
                                    &b.pixelFilter}) {
        if (*r) Graphics_D3D11_ConstantBuffer_Delete(*r);
        *r = nullptr;
    }
    return 0;
}

int Graphics_D3D11_UploadDirtyConstantBuffers() {
    D3D11BaseConstantBuffers& b = g_D3D11ConstantBuffers;
    for (D3D11ConstantBuffer* r : {b.base, b.matrix, b.vertexExtra, b.vertexModel, b.pixelBase, b.pixelExtra,
                                   b.pixelFilter}) {
        if (r && (r->dirty || Forced())) {
            // Update ignores records that are not dirty, so a forced upload has to raise the flag
            // first.
            r->dirty = 1;
            Graphics_D3D11_ConstantBuffer_Update(r);
        }
    }
    return 0;
}

int Graphics_D3D11_BindBaseConstantBuffers() {
    D3D11BaseConstantBuffers& b = g_D3D11ConstantBuffers;
    // The base buffer is the one bound to both stages: vertex slot 0 here and pixel slot 0 below.
    Graphics_D3D11_ConstantBuffer_BindVertex(0, b.base);
    Graphics_D3D11_ConstantBuffer_BindVertex(1, b.matrix);
    Graphics_D3D11_ConstantBuffer_BindVertex(2, b.vertexExtra);
    Graphics_D3D11_ConstantBuffer_BindVertex(3, b.vertexModel);
    Graphics_D3D11_ConstantBuffer_BindPixel(0, b.base);
    Graphics_D3D11_ConstantBuffer_BindPixel(1, b.pixelBase);
    Graphics_D3D11_ConstantBuffer_BindPixel(2, b.pixelExtra);
    Graphics_D3D11_ConstantBuffer_BindPixel(3, b.pixelFilter);
    return 0;
}

// The matrix setters write without comparing and without flushing. Geometry queued under the old
// matrix has to be flushed by the caller. Layout of the buffer: viewport 0, projection 64, view
// 128, world 176, with three rows (48 bytes) for view and world.
int Graphics_D3D11_StateCache_SetWorldMatrix(const float m[16]) {
    if (CheckDevice() < 0) return -1;
    PutTransposed(g_D3D11ConstantBuffers.matrix, 176, m, 3);
    MarkDirty(g_D3D11ConstantBuffers.matrix);
    return 0;
}
int Graphics_D3D11_StateCache_SetViewMatrix(const float m[16]) {
    if (CheckDevice() < 0) return -1;
    PutTransposed(g_D3D11ConstantBuffers.matrix, 128, m, 3);
    MarkDirty(g_D3D11ConstantBuffers.matrix);
    // WriteLight reads the cached view matrix, so the copy must precede the loop. Light positions
    // and directions are stored in view space, hence the six lights are rewritten with each new
    // view and the base buffer is marked dirty as well.
    std::memcpy(F().view, m, sizeof(F().view));
    for (int i = 0; i < 6; ++i) WriteLight(i);
    MarkDirty(g_D3D11ConstantBuffers.base);
    return 0;
}
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float m[16]) {
    if (CheckDevice() < 0) return -1;
    PutTransposed(g_D3D11ConstantBuffers.matrix, 64, m, 4);
    MarkDirty(g_D3D11ConstantBuffers.matrix);
    return 0;
}
int Graphics_D3D11_StateCache_SetViewportMatrix(const float m[16]) {
    if (CheckDevice() < 0) return -1;
    PutTransposed(g_D3D11ConstantBuffers.matrix, 0, m, 4);
    MarkDirty(g_D3D11ConstantBuffers.matrix);
    return 0;
}

int Graphics_D3D11_StateCache_SetLight(int index, const D3D11LightDesc* light) {
    if (CheckDevice() < 0) return -1;
    if (index < 0 || index > 5 || !light) return -1;
    // The description is 26 four-byte members without padding, so a byte comparison sees nothing
    // but real fields.
    if (!Forced() && std::memcmp(&F().lights[index], light, sizeof(*light)) == 0) return 0;
    FlushBeforeChange();
    F().lights[index] = *light;
    WriteLight(index);
    WriteAmbientProducts();
    return 0;
}

int Graphics_D3D11_StateCache_SetLightEnable(int index, int on) {
    if (CheckDevice() < 0) return -1;
    if (index < 0 || index > 5) return -1;
    // Normalised to 0 or 1 so that the comparison with the cached flag treats any two non-zero
    // values as equal.
    on = on ? 1 : 0;
    if (!Forced() && F().lightEnabled[index] == on) return 0;
    FlushBeforeChange();
    F().lightEnabled[index] = on;
    if (on && index > F().highestEnabledLight) F().highestEnabledLight = index;
    // Switching off the highest light searches downwards for the next one still on. With lights 0
    // and 3 enabled, turning off 3 steps over 2 and 1 and stops at 0. The search ends at 0 even if
    // light 0 is off, so lightEnabled[0] must be tested as well.
    if (!on && index == F().highestEnabledLight)
        while (F().highestEnabledLight >= 1 && !F().lightEnabled[F().highestEnabledLight]) --F().highestEnabledLight;
    WriteAmbientProducts();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetMaterial(const D3D11Material* material, const int params[4]) {
    if (CheckDevice() < 0) return -1;
    if (!material) return -1;
    // With null params the cached words are compared with themselves, so the material alone
    // decides whether anything changed.
    const int* words = params ? params : F().materialParams;
    if (!Forced() && std::memcmp(&F().material, material, sizeof(*material)) == 0 &&
        std::memcmp(F().materialParams, words, sizeof(F().materialParams)) == 0)
        return 0;
    FlushBeforeChange();
    F().material = *material;
    if (params) std::memcpy(F().materialParams, params, sizeof(F().materialParams));
    WriteMaterial();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetAmbientColor(const float color[4]) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && std::memcmp(F().ambient, color, sizeof(F().ambient)) == 0) return 0;
    FlushBeforeChange();
    std::memcpy(F().ambient, color, sizeof(F().ambient));
    WriteAmbientProducts();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetFogEnable(int enable) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && F().fogEnable == enable) return 0;
    FlushBeforeChange();
    F().fogEnable = enable;
    WriteFogBlock();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_SetFogMode(int mode) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && F().fogMode == mode) return 0;
    FlushBeforeChange();
    F().fogMode = mode;
    WriteFogBlock();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_SetFogColor(int rgb) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && F().fogColor == rgb) return 0;
    FlushBeforeChange();
    F().fogColor = rgb;
    WriteFogColor(784, rgb);
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    // Start and end are compared one by one but written as one block, since the offset and slope
    // in it are derived from both. The flush comes before the comparison and runs even when
    // nothing changes.
    bool changed = false;
    if (Forced() || F().fogStart != start) F().fogStart = start, changed = true;
    if (Forced() || F().fogEnd != end) F().fogEnd = end, changed = true;
    if (changed) {
        WriteFogBlock();
        g_D3D11StateCache.drawSettingsChanged = 1;
    }
    return 0;
}
int Graphics_D3D11_StateCache_SetFogDensity(float density) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && F().fogDensity == density) return 0;
    FlushBeforeChange();
    F().fogDensity = density;
    WriteFogBlock();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetSecondFogEnable(int enable) { return SetWord(F().fog2Enable, enable, WriteSecondFogBlock); }
int Graphics_D3D11_StateCache_SetSecondFogMode(int mode) { return SetWord(F().fog2Mode, mode, WriteSecondFogBlock); }
int Graphics_D3D11_StateCache_SetSecondFogColor(int rgb) {
    // No write callback is passed because the colour has its own offset and not a block writer.
    // The colour is then written again even when SetWord found it unchanged.
    if (SetWord(F().fog2Color, rgb, nullptr) < 0) return -1;
    WriteFogColor(848, F().fog2Color);
    return 0;
}
int Graphics_D3D11_StateCache_SetSecondFogStartEnd(float start, float end) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    bool changed = false;
    if (Forced() || F().fog2Start != start) F().fog2Start = start, changed = true;
    if (Forced() || F().fog2End != end) F().fog2End = end, changed = true;
    if (changed) {
        WriteSecondFogBlock();
        g_D3D11StateCache.drawSettingsChanged = 1;
    }
    return 0;
}
int Graphics_D3D11_StateCache_SetSecondFogParams(float first, float second) {
    if (CheckDevice() < 0) return -1;
    if (!Forced() && F().fog2Param1 == first && F().fog2Param2 == second) return 0;
    FlushBeforeChange();
    F().fog2Param1 = first;
    F().fog2Param2 = second;
    WriteSecondFogBlock();
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_SetLightingEnable(int enable) { return SetWord(F().lighting, enable, nullptr); }
int Graphics_D3D11_StateCache_SetSpecularEnable(int enable) { return SetWord(F().specular, enable, WriteMatrixSwitches); }
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int use) { return SetWord(F().useVertexDiffuse, use, WriteMatrixSwitches); }
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int use) {
    return SetWord(F().useVertexSpecular, use, WriteMatrixSwitches);
}
int Graphics_D3D11_StateCache_SetPixelSwitch(int value) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    // Stored as a float, unlike the two ints at 36 and 40 of the same buffer. No cached copy
    // exists to compare with.
    Put(g_D3D11ConstantBuffers.pixelBase, 16, float(value));
    MarkDirty(g_D3D11ConstantBuffers.pixelBase);
    return 0;
}
int Graphics_D3D11_StateCache_SetVertexScalar(float value) {
    if (CheckDevice() < 0) return -1;
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.matrix;
    // The system copy itself serves as the cache here. One component is enough to compare, because
    // the four are written with the same value.
    if (!Forced() && b && At(b, 224) == value) return 0;
    FlushBeforeChange();
    const float four[4] = {value, value, value, value};
    PutFloats(b, 224, four, 4);
    MarkDirty(b);
    return 0;
}
int Graphics_D3D11_StandardDraw_SetPixelIntA(int value) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    Put(g_D3D11ConstantBuffers.pixelBase, 36, value);
    MarkDirty(g_D3D11ConstantBuffers.pixelBase);
    // Besides the usual draw-settings flag, both int setters raise the standard shader flag in the
    // state cache.
    g_D3D11StateCache.standardShaderFlag = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StandardDraw_SetPixelIntB(int value) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    Put(g_D3D11ConstantBuffers.pixelBase, 40, value);
    MarkDirty(g_D3D11ConstantBuffers.pixelBase);
    g_D3D11StateCache.standardShaderFlag = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetTextureTransform(int use, const float matrix[16]) {
    if (CheckDevice() < 0) return -1;
    // Skips only when the transform was off and stays off. While it is in use the matrix may
    // differ from call to call, so it is written each time.
    if (!Forced() && !F().textureTransformUse && !use) return 0;
    FlushBeforeChange();
    F().textureTransformUse = use;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrix is taken for use == 1 alone; other values, or a missing matrix, write the
    // identity, which leaves texture coordinates as they are.
    const float* m = use == 1 && matrix ? matrix : kIdentity;
    // Two rows suffice, one for each of the two resulting coordinates.
    PutTransposed(g_D3D11ConstantBuffers.vertexExtra, 192, m, 2);
    MarkDirty(g_D3D11ConstantBuffers.vertexExtra);
    return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestFunc(int func) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    F().alphaTestFunc = func;
    Put(g_D3D11ConstantBuffers.pixelBase, 32, func);
    MarkDirty(g_D3D11ConstantBuffers.pixelBase);
    return 0;
}
int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference) {
    if (CheckDevice() < 0) return -1;
    FlushBeforeChange();
    F().alphaTestRef = reference;
    // Scales the reference from 0..255 to the 0..1 range: 128 becomes 0.502, and -1 becomes about
    // -0.004.
    Put(g_D3D11ConstantBuffers.pixelBase, 20, float(reference) / 255.0f);
    MarkDirty(g_D3D11ConstantBuffers.pixelBase);
    return 0;
}
int Graphics_D3D11_StateCache_SetFactorColor(const float color[4]) {
    if (CheckDevice() < 0) return -1;
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.pixelBase;
    // Compares with the first 16 bytes of the pixel base copy, not with the cached factorColor.
    if (!Forced() && b && std::memcmp(b->system, color, 16) == 0) return 0;
    FlushBeforeChange();
    std::memcpy(F().factorColor, color, sizeof(F().factorColor));
    PutFloats(b, 0, color, 4);
    MarkDirty(b);
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_SetDefaultConstants() {
    D3D11StateCache& c = g_D3D11StateCache;
    const int savedForce = c.forceFlag;
    // Several defaults equal the zeroed start state, fog colour 0 for instance. Without the force
    // flag their setters would return early and leave the constants and the draw-settings flag
    // untouched.
    c.forceFlag = 1;
    const D3D11Material material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    Graphics_D3D11_StateCache_SetMaterial(&material, nullptr);
    const float zero[4] = {0, 0, 0, 0};
    Graphics_D3D11_StateCache_SetAmbientColor(zero);
    // Assigned directly, since the fog enable call below writes the whole block from these fields.
    // The second fog does the same through its parameter setter.
    F().fogStart = 0.0f;
    F().fogEnd = 1.0f;
    F().fogDensity = 1.0f;
    Graphics_D3D11_StateCache_SetFogEnable(0);
    Graphics_D3D11_StateCache_SetFogMode(0);
    Graphics_D3D11_StateCache_SetFogColor(0);
    F().fog2Start = 0.0f;
    F().fog2End = 1.0f;
    Graphics_D3D11_StateCache_SetSecondFogParams(0.0f, 1.0f);
    Graphics_D3D11_StateCache_SetSecondFogEnable(0);
    Graphics_D3D11_StateCache_SetSecondFogMode(0);
    Graphics_D3D11_StateCache_SetSecondFogColor(0);
    Graphics_D3D11_StateCache_SetTextureTransform(0, nullptr);
    Graphics_D3D11_StateCache_SetLightingEnable(1);
    Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
    Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
    Graphics_D3D11_StateCache_SetSpecularEnable(1);
    Graphics_D3D11_StateCache_SetPixelSwitch(0);
    Graphics_D3D11_StandardDraw_SetPixelIntA(0);
    Graphics_D3D11_StandardDraw_SetPixelIntB(0);
    // A reference of -1 together with GREATER lets an alpha of 0 pass too, because 0 is greater
    // than -1/255.
    Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
    Graphics_D3D11_StateCache_SetAlphaTestFunc(D3D11_COMPARISON_GREATER);
    const float white[4] = {1, 1, 1, 1};
    Graphics_D3D11_StateCache_SetFactorColor(white);
    // Restores the earlier value instead of clearing it, so a caller that already runs with the
    // force flag keeps it.
    c.forceFlag = savedForce;
    return 0;
}

} // namespace DuZiz
