/*
 * Gathers 2D vertices in static arrays so that many small shapes reach the device in few
 * user-memory draws. A caller reserves room, writes at the returned pointer and commits; the
 * vertices then wait in g_D3D9Batch until a flush, or a reserve that cannot extend the batch,
 * hands them to DrawPending. That selects the vertex format and draws through
 * Graphics_D3D9_DrawPrimitive2D, which moves pre-transformed vertices to the pixel origin. Vertex
 * type and dimension together pick buffer, stride and format, so pending vertices have to be out
 * before either changes.
 */
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "model/model_draw.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graphics_system_state.h"
#include "core/async_load.h"
#include "core/library.h"
#include <cstring>
#include <vector>

namespace DuZiz {

namespace {
constexpr int kStride[kD3D9BatchFormats] = {20, 28, 40, 16, 24};
// Capacity times stride must fit the buffer behind it: 3225 x 20 = 64500 of 64512 bytes, 2340 x 28
// = 65520 and 4096 x 16 = 65536 of 65536. A new stride or buffer size needs a new capacity here.
constexpr int kCapacity[kD3D9BatchFormats] = {3225, 2340, 1638, 4096, 2730};
constexpr int kFormatId[kD3D9BatchFormats] = {1, 2, 3, 5, 6};

alignas(16) uint8_t g_untextured2D[64512];
alignas(16) uint8_t g_textured2D[65536];
alignas(16) uint8_t g_blend2D[65536];
alignas(16) uint8_t g_buffer3D[65536];

// Textured 3D gives 1 + 3 x 1 = 4. The tables end at 4, so vertex type 2 goes with dimension 0
// alone.
int BatchIndex() { return g_D3D9Batch.vertexType + 3 * g_D3D9Batch.dimension; }

// The vertex-format selection may itself ask for a flush before it changes
// the format; the batch counts as empty meanwhile so that flush draws nothing.
void DrawPending(int index) {
    D3D9VertexBatch& b = g_D3D9Batch;
    const int count = b.pendingCount;
    b.pendingCount = 0;
    Graphics_D3D9_StateCache_SetVertexFormat(kFormatId[index]);
    Graphics_D3D9_DrawPrimitive2D(static_cast<D3DPRIMITIVETYPE>(b.primitiveType),
                                  D3D9PrimitiveCount(b.primitiveType, count), b.buffer[index], kStride[index]);
    ++g_GraphicsSystemState.drawCallCounter;
}

int RunFlushPosted(MainThreadCall*) { return Graphics_D3D9_FlushPendingVertices(nullptr); }

// Reverses D3D9PrimitiveCount: two strip triangles need 2 + 2 = 4 vertices, two list triangles 6.
// An unknown type gives 0, which makes AtPixelOrigin hand back its input uncopied.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// The vertices moved by the pixel origin when the device takes them in
// surface pixels, else the vertices themselves. The copy lives until the
// next call.
const void* AtPixelOrigin(const void* vertices, UINT count, UINT stride) {
    const D3D9StateCache& c = g_D3D9StateCache;
    // The stride test ensures that each vertex holds at least the two floats x and y that the loop
    // below rewrites.
    if ((c.pixelOriginX == 0 && c.pixelOriginY == 0) || c.vertexShader || c.declaration ||
        (c.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || !vertices || count == 0 || stride < 8)
        return vertices;
    static std::vector<uint8_t> moved;
    moved.assign(static_cast<const uint8_t*>(vertices), static_cast<const uint8_t*>(vertices) + size_t(count) * stride);
    const float dx = float(c.pixelOriginX), dy = float(c.pixelOriginY);
    for (size_t at = 0; at < moved.size(); at += stride) {
        float xy[2];
        std::memcpy(xy, &moved[at], sizeof xy);
        xy[0] += dx;
        xy[1] += dy;
        std::memcpy(&moved[at], xy, sizeof xy);
    }
    return moved.data();
}
} // namespace

HRESULT Graphics_D3D9_DrawPrimitive2D(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    return DrawD3D9PrimitiveUP(type, primitiveCount, AtPixelOrigin(vertices, VertexCountOf(type, primitiveCount), stride),
                               stride);
}

HRESULT Graphics_D3D9_DrawIndexedPrimitive2D(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount,
                                             const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                             UINT stride) {
    return DrawD3D9IndexedPrimitiveUP(type, vertexCount, primitiveCount, indices, indexFormat,
                                      AtPixelOrigin(vertices, vertexCount, stride), stride);
}

// Starts as an empty textured triangle list, with the write pointer on buffer 1 to match. Both 3D
// indices share one array, so only one of them can have vertices pending.
D3D9VertexBatch g_D3D9Batch = {0, 1, 0, 4, 0xFFFFFFFF, 0, g_textured2D,
                               {g_untextured2D, g_textured2D, g_blend2D, g_buffer3D, g_buffer3D, nullptr}, 0};

int D3D9BatchStride(int index) { return index >= 0 && index < kD3D9BatchFormats ? kStride[index] : 0; }
int D3D9BatchCapacity(int index) { return index >= 0 && index < kD3D9BatchFormats ? kCapacity[index] : 0; }
int D3D9BatchFormatId(int index) { return index >= 0 && index < kD3D9BatchFormats ? kFormatId[index] : 0; }

int D3D9PrimitiveCount(int primitiveType, int n) {
    switch (primitiveType) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST: return n / 3;
    // Too few vertices must give 0 rather than a negative count: a strip of 1 vertex gives 0, one
    // of 5 gives 3.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n > 1 ? n - 2 : 0;
    default: return 0;
    }
}

int Graphics_D3D9_FlushPendingVertices(void* postToMainThread) {
    if (postToMainThread) {
        MainThreadCall call{};
        // The posted function calls the flush with null, so on the main thread it draws directly
        // instead of posting itself again.
        call.function = RunFlushPosted;
        return RequestMainThreadCall(&call);
    }
    if (!IsD3D9DeviceCreated()) return -1;
    D3D9VertexBatch& b = g_D3D9Batch;
    const int index = BatchIndex();
    // Pending vertices are dropped undrawn when an end is requested or skipDraw is set; the batch
    // is emptied in either case.
    if (b.pendingCount != 0 && !IsEndRequested()) {
        if (!b.sceneOpen) Graphics_D3D9_BeginScene();
        if (!b.skipDraw) DrawPending(index);
    }
    b.pendingCount = 0;
    b.writePointer = b.buffer[index];
    return 0;
}

uint8_t* Graphics_D3D9_ReserveVertices(int count, int primitiveType) {
    if (PendingDrawModel) MDL_FlushPendingDraw();
    D3D9VertexBatch& b = g_D3D9Batch;
    if (b.vertexType < 0 || b.vertexType > 2) b.vertexType = 1;
    // The comparison is strict: with 2337 textured vertices pending, 3 more make 2340, which is
    // not below the capacity, so the batch is drawn first. After that the whole buffer is handed
    // out, so count must not exceed the capacity.
    if (b.dimension == 0 && b.primitiveType == primitiveType && b.pendingCount + count < kCapacity[b.vertexType])
        return b.writePointer;
    // Must come before the dimension and primitive type change, because DrawPending and BatchIndex
    // still read the old ones.
    if (b.pendingCount != 0 && IsD3D9DeviceCreated()) DrawPending(BatchIndex());
    b.pendingCount = 0;
    b.dimension = 0;
    b.writePointer = b.buffer[b.vertexType];
    b.primitiveType = primitiveType;
    return b.writePointer;
}

void Graphics_D3D9_CommitVertices(int count) {
    // The vertex type must not change between reserve and commit: that would move the write
    // pointer to another buffer and count the vertices under another stride.
    g_D3D9Batch.writePointer += count * kStride[BatchIndex()];
    g_D3D9Batch.pendingCount += count;
}

void Graphics_D3D9_SetBatchVertexType(int vertexType) {
    D3D9VertexBatch& b = g_D3D9Batch;
    if (vertexType < 0 || vertexType > 2 || b.vertexType == vertexType) return;
    // The old type still selects buffer and stride for this flush. It rewinds the pointer to the
    // old buffer, hence the second assignment below.
    Graphics_D3D9_FlushPendingVertices(nullptr);
    b.vertexType = vertexType;
    b.writePointer = b.buffer[BatchIndex()];
}

int Graphics_D3D9_BeginScene() {
    // An open scene gives 0 without a device call, so a caller may ask for a scene without
    // tracking whether one is open.
    if (!g_D3D9.direct3D || g_D3D9Batch.sceneOpen == 1) return 0;
    const HRESULT hr = BeginD3D9Scene();
    g_D3D9Batch.sceneOpen = 1;
    g_D3D9StateCache.drawPrepWord = 0;
    return hr;
}

int Graphics_D3D9_EndScene() {
    if (!g_D3D9.direct3D || !g_D3D9Batch.sceneOpen) return 0;
    g_D3D9Batch.sceneOpen = 0;
    return EndD3D9Scene();
}

int Graphics_D3D9_UpdateDrawDiffuseColor() {
    const DrawState& d = g_DrawState;
    // The parameter counts as alpha only with a blend mode or parameterAsAlpha; otherwise alpha is
    // 255. Parameter 128 with bright 0xFFFFFF gives 0x80FFFFFF.
    const uint32_t alpha = d.blendMode != 0 || d.parameterAsAlpha ? uint32_t(d.blendParam) & 0xFF : 255u;
    g_D3D9Batch.diffuse = alpha << 24 | (uint32_t(d.bright) & 0xFFFFFF);
    return 0;
}

void Graphics_D3D9_PresetBatchBuffers() {
    const float one = 1.0f, zero = 0.0f;
    // Only the three 2D layouts have z at byte 8 and rhw at byte 12. Byte 20 of the blend layout
    // is the specular colour, which a wipe stage multiplies into alpha, so white leaves that alpha
    // unchanged.
    for (int index = 0; index < 3; ++index) {
        uint8_t* at = g_D3D9Batch.buffer[index];
        for (int i = 0; i < kCapacity[index]; ++i, at += kStride[index]) {
            std::memcpy(at + 8, &zero, 4);
            std::memcpy(at + 12, &one, 4);
            if (index == 2) std::memset(at + 20, 0xFF, 4);
        }
    }
}

} // namespace DuZiz
