// The Direct3D 9 vertex batch and the scene bracket. Every 2D primitive is
// written into static system-memory arrays and drawn with one
// DrawPrimitiveUP when something forces the batch out: a state change, a
// present, a read of the draw target, a change of vertex type, dimension
// or primitive type, or a full buffer.
// Buffers by index (vertex type + 3 x dimension): 0 untextured 2D (3225
// vertices of 20 bytes), 1 textured 2D (2340 of 28), 2 blend-textured 2D
// (1638 of 40), 3 untextured 3D and 4 textured 3D (sharing one buffer).
// Use: Graphics_D3D9_ReserveVertices(n, type) gives the write pointer; the
// caller writes n vertices and calls Graphics_D3D9_CommitVertices(n).
// Main thread only; the flush may be posted from a loading thread.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

constexpr int kD3D9BatchFormats = 5;

struct D3D9VertexBatch {
    int dimension;           // 0 2D, 1 3D
    int vertexType;          // 0 untextured, 1 textured, 2 textured with a blend texture
    int pendingCount;
    int primitiveType;       // D3DPRIMITIVETYPE
    uint32_t diffuse;        // 0xAARRGGBB written into vertices
    int skipDraw;            // a flush discards the pending vertices
    uint8_t* writePointer;
    uint8_t* buffer[6];      // by vertex type + 3 x dimension; entry 5 none
    int sceneOpen;
};
extern D3D9VertexBatch g_D3D9Batch;

// Stride, capacity and vertex-format id of a batch index 0-4.
int D3D9BatchStride(int index);
int D3D9BatchCapacity(int index);
int D3D9BatchFormatId(int index);
// Primitives drawn from n vertices of a primitive type (0 for unknown types).
int D3D9PrimitiveCount(int primitiveType, int vertexCount);

// Draws and empties the batch. postToMainThread non-null: runs on the main
// thread through the main-thread call queue. 0; -1 without a device.
int Graphics_D3D9_FlushPendingVertices(void* postToMainThread);
// Room for n 2D vertices of the primitive type in the current vertex type;
// draws the pending vertices in place when they do not fit or differ.
uint8_t* Graphics_D3D9_ReserveVertices(int count, int primitiveType);
void Graphics_D3D9_CommitVertices(int count);
// Selects the vertex type of the next vertices (flushing when it changes).
void Graphics_D3D9_SetBatchVertexType(int vertexType);

// DrawPrimitiveUP and DrawIndexedPrimitiveUP for 2D vertices. Pre-transformed
// vertices drawn without a vertex shader are taken by the device in pixels
// of the bound surface: while a sub-graph is the draw target they are drawn
// from a copy moved to its place there (the library's 2D vertex shader does
// that itself).
HRESULT Graphics_D3D9_DrawPrimitive2D(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
HRESULT Graphics_D3D9_DrawIndexedPrimitive2D(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount,
                                             const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                             UINT stride);

int Graphics_D3D9_BeginScene();
int Graphics_D3D9_EndScene();
int Graphics_D3D9_UpdateDrawDiffuseColor();

// Presets z 0 and rhw 1 in the 2D buffers and specular white in the blend
// buffer (device-state initialisation).
void Graphics_D3D9_PresetBatchBuffers();

} // namespace DuZiz
