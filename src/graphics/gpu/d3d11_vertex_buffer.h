// The Direct3D 11 side of the vertex batch: the eight standard vertex
// formats with their input layouts, the two layouts of the simple-transfer
// passes, the 64 KiB dynamic vertex buffer the 2D primitives write into
// while it stays mapped, the flush that draws the pending vertices with one
// Draw, and the general-purpose vertex and index buffers of the draws that
// cannot be batched.
// Every vertex colour is declared B8G8R8A8 when the device's BGRA-vertex-
// colour word is set, else R8G8B8A8. General buffers grow by the request
// plus 16 KiB (rounded up to 16 bytes) and never shrink.
// Main thread only; a flush asked from a loading thread is handed to the
// main thread.
#pragma once
#include <d3d11.h>
#include <cstdint>

namespace DuZiz {

constexpr int kD3D11VertexFormatCount = 8;
constexpr int kD3D11StandardBufferBytes = 65536;
constexpr int kD3D11LitVertexFormat = 5;   // drawn by the 3D programs (d3d11_shader_3d.h)

struct D3D11VertexFormat {
    int stride;
    int elementCount;
    D3D11_INPUT_ELEMENT_DESC elements[9];   // colour elements as R8G8B8A8
};
extern const D3D11VertexFormat kD3D11VertexFormats[kD3D11VertexFormatCount];
// 65,536 / stride, rounded down.
inline int Graphics_D3D11_VertexCapacity(int format) { return kD3D11StandardBufferBytes / kD3D11VertexFormats[format].stride; }
// The format of the pending vertices: 2D gives 0, 1, 2 by kind; 3D gives
// 3, 4 and, for kind 2, 0.
int Graphics_D3D11_PendingVertexFormat(int kind, int dimension);

struct D3D11VertexBatch {
    ID3D11Buffer* standardBuffer;
    uint8_t* mapped;             // start of the buffer while mapped
    uint8_t* write;              // where the next vertex goes
    int count;                   // pending vertices
    int dimension;               // 0 2D, 1 3D
    int kind;                    // 0 untextured, 1 textured, 2 blend-textured
    int topology;
    uint32_t diffuse;            // packed in vertex colour order
    int suppress;                // set: flushes draw nothing
    ID3D11Buffer* generalVertex;
    int generalVertexBytes;
    ID3D11Buffer* generalIndex16;
    int generalIndex16Bytes;
    ID3D11Buffer* generalIndex32;
    int generalIndex32Bytes;
    ID3D11InputLayout* layouts[kD3D11VertexFormatCount];
    ID3D11InputLayout* blitLayout;
    ID3D11InputLayout* blit8Layout;
    int drawCalls;               // Draw calls issued by the back end (also counted for the front end)
};
extern D3D11VertexBatch g_D3D11VertexBatch;

int Graphics_D3D11_FlushPendingVertices(int dimension, int postToMainThread);
// The room check of every appender: flushes (dimension 0) when the batch is
// 3D, of another topology, or would reach the capacity of its format with
// `count` more vertices; then takes the topology. Returns where to write;
// the appender then calls Graphics_D3D11_CommitVertices(count).
uint8_t* Graphics_D3D11_ReserveVertices(int count, int topology);
void Graphics_D3D11_CommitVertices(int count);
// Maps the standard buffer when it is not mapped and points the write
// pointer at it (the draw preparation and the device set-up).
int Graphics_D3D11_MapStandardVertexBuffer();

// Format 5 (lit 3D vertices) is drawn with the programs that
// Graphics_D3D11_Shader_Normal3DDraw_Setup chooses; nothing is drawn when
// they cannot be made.
int Graphics_D3D11_DrawVerticesNow(int format, int topology, const void* vertices, int count);
int Graphics_D3D11_DrawIndexedVerticesNow(const void* vertices, int vertexCount, const uint16_t* indices,
                                          int indexCount);
int Graphics_D3D11_CreateStandardVertexBuffer();
int Graphics_D3D11_ReleaseStandardVertexBuffer();
int Graphics_D3D11_ReserveGeneralVertexBuffer(int bytes);
int Graphics_D3D11_ReserveGeneralIndexBuffer(int bytes, int dxgiFormat);
int Graphics_D3D11_ReleaseGeneralVertexBuffer();
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int dxgiFormat);
int Graphics_D3D11_CreateInputLayouts();
int Graphics_D3D11_ReleaseInputLayouts();
// One element: input slot 0, per-vertex data, step rate 0.
D3D11_INPUT_ELEMENT_DESC Graphics_D3D11_MakeInputElement(const char* semantic, int semanticIndex, int format,
                                                         int byteOffset);
// ByteWidth of a general buffer created for `bytes`.
inline int Graphics_D3D11_GeneralBufferSize(int bytes) { return (bytes + 16399) / 16 * 16; }

} // namespace DuZiz
