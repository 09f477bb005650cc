/*
 * Draws vertices in two ways: collected in a mapped standard buffer until a flush, or at once from
 * a caller's array through general buffers that grow on demand. For the batch, callers reserve
 * room, write the vertices and commit them; a flush unmaps the buffer, draws and maps it again.
 * Both ways share one format table, whose index also selects the input layout and the vertex
 * shader, and both bind through the state cache. The input layouts are built from the base shader
 * codes, so those must be present first.
 */
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "core/async_load.h"
#include "core/library.h"
#include "core/log.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include <cstring>
#include <initializer_list>
#include <cwchar>

namespace DuZiz {

namespace {
constexpr int kColor = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr int kFloat2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr int kFloat3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr int kFloat4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
#define ELEMENT(semantic, index, format, offset) \
    { semantic, index, DXGI_FORMAT(format), 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0 }
// Shared by table entries 2 and 7: same bytes, but separate indices and so separate layouts and
// vertex shaders. The last element ends at 32 + 8 = 40, the stride.
#define BLEND_ELEMENTS                                                                                         \
    {ELEMENT("POSITION", 0, kFloat4, 0), ELEMENT("COLOR", 0, kColor, 16), ELEMENT("COLOR", 1, kColor, 20),    \
     ELEMENT("TEXCOORD", 0, kFloat2, 24), ELEMENT("TEXCOORD", 1, kFloat2, 32)}
} // namespace

// Each entry is stride, element count and elements. The stride must equal the end of the last
// element: in entry 5, 12 + 12 + 4 + 4 + 8 + 8 = 48. The order is fixed, since
// Graphics_D3D11_PendingVertexFormat returns these indices and layouts and standardVertex are
// indexed the same way.
const D3D11VertexFormat kD3D11VertexFormats[kD3D11VertexFormatCount] = {
    {20, 2, {ELEMENT("POSITION", 0, kFloat4, 0), ELEMENT("COLOR", 0, kColor, 16)}},
    {28, 3, {ELEMENT("POSITION", 0, kFloat4, 0), ELEMENT("COLOR", 0, kColor, 16), ELEMENT("TEXCOORD", 0, kFloat2, 20)}},
    {40, 5, BLEND_ELEMENTS},
    {16, 2, {ELEMENT("POSITION", 0, kFloat3, 0), ELEMENT("COLOR", 0, kColor, 12)}},
    {24, 3, {ELEMENT("POSITION", 0, kFloat3, 0), ELEMENT("COLOR", 0, kColor, 12), ELEMENT("TEXCOORD", 0, kFloat2, 16)}},
    {48,
     6,
     {ELEMENT("POSITION", 0, kFloat3, 0), ELEMENT("NORMAL", 0, kFloat3, 12), ELEMENT("COLOR", 0, kColor, 24),
      ELEMENT("COLOR", 1, kColor, 28), ELEMENT("TEXCOORD", 0, kFloat2, 32), ELEMENT("TEXCOORD", 1, kFloat2, 40)}},
    {88,
     9,
     {ELEMENT("POSITION", 0, kFloat3, 0), ELEMENT("POSITION", 1, kFloat4, 12), ELEMENT("NORMAL", 0, kFloat3, 28),
      ELEMENT("TANGENT", 0, kFloat3, 40), ELEMENT("BINORMAL", 0, kFloat3, 52), ELEMENT("COLOR", 0, kColor, 64),
      ELEMENT("COLOR", 1, kColor, 68), ELEMENT("TEXCOORD", 0, kFloat2, 72), ELEMENT("TEXCOORD", 1, kFloat2, 80)}},
    {40, 5, BLEND_ELEMENTS},
};

D3D11VertexBatch g_D3D11VertexBatch = {};

namespace {

D3D11VertexBatch& B() { return g_D3D11VertexBatch; }

// Unpacks the dimension from the pointer-sized argument and flushes with posting off, so the call
// is not queued a second time.
int FlushOnMainThread(MainThreadCall* call) {
    return Graphics_D3D11_FlushPendingVertices(int(reinterpret_cast<intptr_t>(call->arguments[0])), 0);
}

void CountDraw() {
    ++B().drawCalls;
    ++g_GraphicsSystemState.drawCallCounter;
}

// Binds what a draw of `format` from `buffer` needs and applies the dirty
// states.
void BindForDraw(int format, int topology, ID3D11Buffer* buffer) {
    Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
    Graphics_D3D11_StateCache_SetInputLayout(B().layouts[format]);
    Graphics_D3D11_StateCache_SetVertexShader(g_D3D11Shaders.shaders.standardVertex[format], 1);
    if (g_D3D11StateCache.geometryShader) Graphics_D3D11_StateCache_ResetGeometryShader();
    Graphics_D3D11_StateCache_SetVertexBuffer(buffer, kD3D11VertexFormats[format].stride);
    // Comes last, so that the settings made above are in effect when the caller issues its draw.
    Graphics_D3D11_StateCache_ApplyDirty();
}

// Grows only: a buffer that is large enough is kept, otherwise it is replaced and its contents are
// lost, so callers upload after reserving. The failure text must take one %d, the size tried.
int ReserveBuffer(ID3D11Buffer*& buffer, int& size, int bytes, UINT bind, const wchar_t* failure) {
    if (!g_D3D11.device) return -1;
    if (bytes <= size && buffer) return 0;
    if (buffer) {
        // The state cache is made to let go of the buffer before its release, so it does not keep
        // a dangling pointer.
        if (bind == D3D11_BIND_VERTEX_BUFFER && g_D3D11StateCache.vertexBuffer == buffer)
            Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
        if (bind == D3D11_BIND_INDEX_BUFFER && g_D3D11StateCache.indexBuffer == buffer)
            Graphics_D3D11_StateCache_SetIndexBuffer(nullptr, 0);
        ReleaseD3D11Buffer(buffer);
        buffer = nullptr;
        // With size 0 and a null pointer, a failed creation below leaves a clean empty state and
        // the next call tries again.
        size = 0;
    }
    const int width = Graphics_D3D11_GeneralBufferSize(bytes);
    D3D11_BUFFER_DESC desc = {UINT(width), D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (FAILED(CreateD3D11Buffer(&desc, nullptr, &buffer))) {
        buffer = nullptr;
        wchar_t line[160];
        swprintf(line, 160, failure, width);
        AddLogLine(line);
        return -1;
    }
    // Records the width really allocated, not the bytes asked for, so later requests up to that
    // width need no new buffer.
    size = width;
    return 0;
}

// Replaces the whole content from offset 0. The discard map hands out fresh storage, so earlier
// draws that the GPU has not finished keep their data.
int Upload(ID3D11Buffer* buffer, const void* data, size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(MapD3D11Resource(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
    std::memcpy(mapped.pData, data, bytes);
    UnmapD3D11Resource(buffer, 0);
    return 0;
}

} // namespace

// Dimension 0 gives formats 0 to 2 by kind. Otherwise kind 1 gives 4, kind 0 gives 3 * 1 = 3, and
// any other kind gives 3 * 0 = 0.
int Graphics_D3D11_PendingVertexFormat(int kind, int dimension) {
    if (dimension == 0) return kind == 2 ? 2 : kind == 1 ? 1 : 0;
    return kind == 1 ? 4 : 3 * (kind == 0);
}

D3D11_INPUT_ELEMENT_DESC Graphics_D3D11_MakeInputElement(const char* semantic, int semanticIndex, int format,
                                                         int byteOffset) {
    // Slot 0, per-vertex data. Only the semantic's pointer is stored, so the string must outlive
    // the element; the callers here pass literals.
    return {semantic, UINT(semanticIndex), DXGI_FORMAT(format), 0, UINT(byteOffset), D3D11_INPUT_PER_VERTEX_DATA, 0};
}

int Graphics_D3D11_MapStandardVertexBuffer() {
    D3D11VertexBatch& b = B();
    if (!b.standardBuffer) return -1;
    // An existing mapping is kept, because mapping again with discard would lose vertices already
    // written.
    if (!b.mapped) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(MapD3D11Resource(b.standardBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
        b.mapped = static_cast<uint8_t*>(mapped.pData);
    }
    if (b.count == 0) b.write = b.mapped;
    return 0;
}

// Draws what is pending with the kind, dimension and topology stored at this moment, so none of
// these may change while vertices wait. Returns 0 even if mapping the buffer again fails; the
// write pointer is then null.
int Graphics_D3D11_FlushPendingVertices(int dimension, int postToMainThread) {
    if (postToMainThread) {
        MainThreadCall call = {};
        call.function = FlushOnMainThread;
        call.arguments[0] = reinterpret_cast<void*>(intptr_t(dimension));
        return RequestMainThreadCall(&call);
    }
    if (!g_D3D11.device) return -1;
    D3D11VertexBatch& b = B();
    // While the library is ending or drawing is suppressed, the draw is skipped, yet the count is
    // still cleared below, so the pending vertices are dropped.
    if (b.count != 0 && !IsEndRequested() && !b.suppress) {
        const int format = Graphics_D3D11_PendingVertexFormat(b.kind, b.dimension);
        // Direct3D 11 does not allow a draw from a buffer that is still mapped.
        if (b.mapped) {
            UnmapD3D11Resource(b.standardBuffer, 0);
            b.mapped = nullptr;
        }
        BindForDraw(format, b.topology, b.standardBuffer);
        D3D11Context_Draw(UINT(b.count), 0);
        CountDraw();
    }
    // Only after the draw, which needed the old dimension for its format. Values other than 0 and
    // 1 leave the dimension as it is.
    if (dimension == 0 || dimension == 1) b.dimension = dimension;
    b.count = 0;
    if (b.standardBuffer && !b.mapped) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (SUCCEEDED(MapD3D11Resource(b.standardBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
            b.mapped = static_cast<uint8_t*>(mapped.pData);
    }
    // After a skipped draw the buffer is still mapped, and writing simply starts over at its
    // beginning.
    b.write = b.mapped;
    return 0;
}

// Returns where the caller may write count vertices, to be followed by
// Graphics_D3D11_CommitVertices. The pointer can be null when the buffer is not mapped. A request
// is not split, so count must stay below the format's capacity.
uint8_t* Graphics_D3D11_ReserveVertices(int count, int topology) {
    // A waiting model draw was issued earlier, so it goes out first to keep the drawing order.
    if (PendingDrawModel) MDL_FlushPendingDraw();
    D3D11VertexBatch& b = B();
    const int format = Graphics_D3D11_PendingVertexFormat(b.kind, b.dimension);
    // The comparison also flushes on an exact fit: with a capacity of 100 and 60 pending, 40 more
    // give 100 >= 100. A changed kind is not noticed here, so whoever changes it has to flush.
    if (b.dimension != 0 || b.topology != topology || b.count + count >= Graphics_D3D11_VertexCapacity(format))
        Graphics_D3D11_FlushPendingVertices(0, 0);
    // Set after the flush, which still draws the old vertices with the old topology.
    b.topology = topology;
    return b.write;
}

// Advances by whole strides: 6 vertices of format 1 move the write pointer 6 * 28 = 168 bytes.
// Kind and dimension must be those in force when the room was reserved.
void Graphics_D3D11_CommitVertices(int count) {
    D3D11VertexBatch& b = B();
    b.write += count * kD3D11VertexFormats[Graphics_D3D11_PendingVertexFormat(b.kind, b.dimension)].stride;
    b.count += count;
}

// Returns 0 whether or not anything was drawn. The batch is not flushed here, so vertices still
// pending would be drawn after these; callers that need the order flush first.
int Graphics_D3D11_DrawVerticesNow(int format, int topology, const void* vertices, int count) {
    if (!g_D3D11.device || format < 0 || format >= kD3D11VertexFormatCount || count <= 0) return 0;
    const size_t bytes = size_t(count) * size_t(kD3D11VertexFormats[format].stride);
    // Keeps the cast to int below in range: at stride 88 up to 24403223 vertices pass.
    if (bytes > 0x7FFFFFF0u) return 0;
    D3D11VertexBatch& b = B();
    if (Graphics_D3D11_ReserveGeneralVertexBuffer(int(bytes)) < 0) return 0;
    if (Upload(b.generalVertex, vertices, bytes) < 0) return 0;
    BindForDraw(format, topology, b.generalVertex);
    // Lit 3D vertices are drawn by the 3D programs the lights choose.
    if (format == kD3D11LitVertexFormat) {
        // The setup runs after the standard binding so that its choices replace it, which is why
        // the dirty states are applied a second time. If it returns 0, nothing is drawn.
        if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) return 0;
        Graphics_D3D11_StateCache_ApplyDirty();
    }
    D3D11Context_Draw(UINT(count), 0);
    CountDraw();
    return 0;
}

// Fixed to format 1, triangle strips and 16-bit indices, so an index can reach vertex 65535 at
// most. Like the unindexed draw, it returns 0 in every case.
int Graphics_D3D11_DrawIndexedVerticesNow(const void* vertices, int vertexCount, const uint16_t* indices,
                                          int indexCount) {
    if (!g_D3D11.device || vertexCount <= 0 || indexCount <= 0) return 0;
    const size_t bytes = size_t(vertexCount) * size_t(kD3D11VertexFormats[1].stride);
    // The index limit is half the byte limit, since indexCount * 2 must still fit in an int.
    if (bytes > 0x7FFFFFF0u || size_t(indexCount) > 0x3FFFFFF0u) return 0;
    D3D11VertexBatch& b = B();
    if (Graphics_D3D11_ReserveGeneralVertexBuffer(int(bytes)) < 0 ||
        Graphics_D3D11_ReserveGeneralIndexBuffer(indexCount * 2, DXGI_FORMAT_R16_UINT) < 0)
        return 0;
    if (Upload(b.generalVertex, vertices, bytes) < 0 || Upload(b.generalIndex16, indices, size_t(indexCount) * 2) < 0)
        return 0;
    BindForDraw(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, b.generalVertex);
    Graphics_D3D11_StateCache_SetIndexBuffer(b.generalIndex16, DXGI_FORMAT_R16_UINT);
    D3D11Context_DrawIndexed(UINT(indexCount), 0, 0);
    CountDraw();
    return 0;
}

// Leaves the buffer unmapped; Graphics_D3D11_MapStandardVertexBuffer or the next flush maps it. An
// existing buffer must be released beforehand, as the pointer is simply overwritten.
int Graphics_D3D11_CreateStandardVertexBuffer() {
    AddLogLine(L"標準描画用の頂点バッファの作成.... ");
    D3D11_BUFFER_DESC desc = {kD3D11StandardBufferBytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                              D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (!g_D3D11.device || FAILED(CreateD3D11Buffer(&desc, nullptr, &B().standardBuffer))) {
        B().standardBuffer = nullptr;
        AddLogLine(L"失敗\n");
        return -1;
    }
    AddLogLine(L"成功\n");
    return 0;
}

// Pending vertices are discarded, not drawn. Pointers and count are reset even without a buffer,
// so calling it twice does no harm.
int Graphics_D3D11_ReleaseStandardVertexBuffer() {
    D3D11VertexBatch& b = B();
    if (b.standardBuffer) {
        if (b.mapped) UnmapD3D11Resource(b.standardBuffer, 0);
        if (g_D3D11StateCache.vertexBuffer == b.standardBuffer) g_D3D11StateCache.vertexBuffer = nullptr;
        ReleaseD3D11Buffer(b.standardBuffer);
    }
    b.standardBuffer = nullptr;
    b.mapped = nullptr;
    b.write = nullptr;
    b.count = 0;
    return 0;
}

int Graphics_D3D11_ReserveGeneralVertexBuffer(int bytes) {
    return ReserveBuffer(B().generalVertex, B().generalVertexBytes, bytes, D3D11_BIND_VERTEX_BUFFER,
                         L"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

// DXGI_FORMAT_R16_UINT selects the 16-bit buffer and any other format the 32-bit one; each keeps
// its own size.
int Graphics_D3D11_ReserveGeneralIndexBuffer(int bytes, int dxgiFormat) {
    const bool small = dxgiFormat == DXGI_FORMAT_R16_UINT;
    return ReserveBuffer(small ? B().generalIndex16 : B().generalIndex32,
                         small ? B().generalIndex16Bytes : B().generalIndex32Bytes, bytes, D3D11_BIND_INDEX_BUFFER,
                         L"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_ReleaseGeneralVertexBuffer() {
    D3D11VertexBatch& b = B();
    if (b.generalVertex) {
        if (g_D3D11StateCache.vertexBuffer == b.generalVertex) g_D3D11StateCache.vertexBuffer = nullptr;
        ReleaseD3D11Buffer(b.generalVertex);
    }
    b.generalVertex = nullptr;
    b.generalVertexBytes = 0;
    return 0;
}

// The format must select the same buffer as it did when reserving. The references let the pointer
// and its size be reset together.
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int dxgiFormat) {
    D3D11VertexBatch& b = B();
    ID3D11Buffer*& buffer = dxgiFormat == DXGI_FORMAT_R16_UINT ? b.generalIndex16 : b.generalIndex32;
    int& size = dxgiFormat == DXGI_FORMAT_R16_UINT ? b.generalIndex16Bytes : b.generalIndex32Bytes;
    if (buffer) {
        if (g_D3D11StateCache.indexBuffer == buffer) g_D3D11StateCache.indexBuffer = nullptr;
        ReleaseD3D11Buffer(buffer);
    }
    buffer = nullptr;
    size = 0;
    return 0;
}

int Graphics_D3D11_ReleaseInputLayouts() {
    D3D11VertexBatch& b = B();
    for (auto*& layout : b.layouts) {
        if (layout) {
            if (g_D3D11StateCache.inputLayout == layout) g_D3D11StateCache.inputLayout = nullptr;
            ReleaseD3D11InputLayout(layout);
        }
        layout = nullptr;
    }
    for (ID3D11InputLayout** p : {&b.blitLayout, &b.blit8Layout}) {
        if (*p) ReleaseD3D11InputLayout(*p);
        *p = nullptr;
    }
    return 0;
}

// Existing layouts are released first, so this can be called again. It stops at the first failure
// with -1; layouts made until then stay until the next release.
int Graphics_D3D11_CreateInputLayouts() {
    Graphics_D3D11_ReleaseInputLayouts();
    AddLogLine(L"各種 ID3D11InputLayout の作成.... ");
    D3D11VertexBatch& b = B();
    const D3D11BaseShaderCodes& codes = g_D3D11Shaders.codes;
    const bool bgra = g_GraphicsSystemState.bgraVertexColor != 0;
    for (int f = 0; f < kD3D11VertexFormatCount; ++f) {
        // Nine is the largest element count in the format table, that of entry 6; a longer entry
        // needs a larger array here and in blit8 only if that layout grows too.
        D3D11_INPUT_ELEMENT_DESC elements[9];
        const D3D11VertexFormat& format = kD3D11VertexFormats[f];
        for (int i = 0; i < format.elementCount; ++i) {
            elements[i] = format.elements[i];
            // Both colour formats take four bytes, so only the channel order changes and offsets
            // and strides remain valid.
            if (bgra && elements[i].Format == DXGI_FORMAT_R8G8B8A8_UNORM) elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        }
        const D3D11ShaderCode& code = codes.standardVertex[f];
        // Direct3D checks the elements against the input signature in the vertex shader's
        // bytecode, so each layout needs the code of the shader with the same index.
        if (!code.code || FAILED(CreateD3D11InputLayout(elements, UINT(format.elementCount), code.code,
                                                        SIZE_T(code.length), &b.layouts[f]))) {
            b.layouts[f] = nullptr;
            AddLogLine(L"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    const D3D11_INPUT_ELEMENT_DESC blit[3] = {
        ELEMENT("POSITION", 0, kFloat2, 0), ELEMENT("TEXCOORD", 0, kFloat2, 8), ELEMENT("TEXCOORD", 1, kFloat2, 16)};
    if (!codes.blitVertex.code ||
        FAILED(CreateD3D11InputLayout(blit, 3, codes.blitVertex.code, SIZE_T(codes.blitVertex.length), &b.blitLayout))) {
        b.blitLayout = nullptr;
        AddLogLine(L"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    D3D11_INPUT_ELEMENT_DESC blit8[9];
    blit8[0] = Graphics_D3D11_MakeInputElement("POSITION", 0, kFloat2, 0);
    // Eight coordinate pairs follow the position: i = 0 lies at byte 8 and i = 7 at 8 + 56 = 64,
    // making a vertex of 72 bytes.
    for (int i = 0; i < 8; ++i) blit8[i + 1] = Graphics_D3D11_MakeInputElement("TEXCOORD", i, kFloat2, 8 + 8 * i);
    if (!codes.blit8Vertex.code || FAILED(CreateD3D11InputLayout(blit8, 9, codes.blit8Vertex.code,
                                                                 SIZE_T(codes.blit8Vertex.length), &b.blit8Layout))) {
        b.blit8Layout = nullptr;
        AddLogLine(L"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    AddLogLine(L"成功\n");
    return 0;
}

} // namespace DuZiz
