// The Direct3D 9 model side's base buffers: the six vertex layouts (rigid,
// four-bone, eight-bone, each with or without the tangent and binormal of
// normal maps) and the buffer blocks of a model base. Triangle lists of the
// same layout are packed one after another into shared vertex and index
// buffers (default pool, write-only, 16-bit indices relative to the list's
// first vertex); a block stays below 0x60000 vertices and 0xC0000 indices.
// With instancing every list is stored CopiesPerBatch times, each copy's
// blend index bytes naming the next BoneCount matrices of the palette.
//
// Game data is checked before anything is written: a list whose vertex
// indices fall outside its mesh, whose mesh claims more than 8 coordinate
// sets, whose copies would wrap the 16-bit indices or run past the 54
// matrices of the palette, or that alone would fill a block gets no block
// (it is then drawn from system memory) instead of failing the build.
//
// The Direct3D calls go through ModelD3D9BufferOps so that tests can put
// system-memory buffers in their place.
// Main thread only (with the async flag the Direct3D calls are handed to
// the main thread by the back end's wrappers).
#pragma once
#include "model/model_records.h"
#include <d3d9.h>

namespace DuZiz {

constexpr int kModelD3D9BlockVertexLimit = 0x60000;
constexpr int kModelD3D9BlockIndexLimit = 0xC0000;
constexpr int kModelD3D9PaletteMatrices = 54;

// Byte offsets of one vertex's fields; -1 where the layout has none.
struct ModelD3D9VertexLayout {
    int blendIndices0, blendIndices1, blendWeights;
    int tangent, binormal, normal, diffuse, specular, texCoord0;
    int size;          // VertexSize, the stream stride
    uint32_t fvf;      // 0: drawn with the matching vertex declaration
};

// kind 0 rigid, 1 four-bone, 2 eight-bone; normalMap 0/1; setCount 0-8
// (a count of 1 is stored as 2 by the build, not here). False outside
// those ranges. Every layout holds at least the two coordinate sets the
// programs' declarations read: without sets of its own, a layout other
// than the rigid one (whose unwritten tail gives the room) is as long as
// with two, and the build writes them as zero.
bool MDL_D3D9_GetVertexLayout(int kind, int normalMap, int setCount, ModelD3D9VertexLayout* out);
// FVF of the rigid layout without normal map: position, normal, both
// colours and setCount four-float coordinate sets; 0 for a count outside 0-8.
uint32_t MDL_D3D9_RigidFvf(int setCount);

struct ModelD3D9BufferOps {
    int (*CreateVertexBuffer)(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                              int async);
    int (*CreateIndexBuffer)(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                             int async);
    HRESULT (*Lock)(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags, int async);
    HRESULT (*Unlock)(IDirect3DResource9* buffer, int async);
    int (*Release)(IUnknown* object, int async);
};
// Null puts the back end's wrappers back; returns the table in place.
const ModelD3D9BufferOps* SetModelD3D9BufferOps(const ModelD3D9BufferOps* ops);
const ModelD3D9BufferOps& ModelD3D9Buffers();

// Vertex buffers usable: a hardware interface is in use, software drawing
// is not requested, and the device processes vertices in hardware or runs
// vertex shaders 2.0.
bool MDL_D3D9_VertexBuffersUsable();

// 0 when built, already built or vertex buffers are unusable; -1 for an
// invalid handle, a failed wait or a failed creation or lock (nothing is
// left behind then). Afterwards the base's models get their shape buffers.
int MDL_D3D9_BuildBaseBuffers(int baseHandle, int async);
// Dispatch form; the copy count is the base's own.
int MDL_D3D9_SetupBaseBuffers(int baseHandle, int copyCount, int async);
// 0 when released or none exist; -1 for an invalid handle or failed wait.
int MDL_D3D9_ReleaseBaseBuffers(int baseHandle);
// Shared with the per-model shape buffers:
// The vertex kind a list is stored in (0 rigid, 1 four-bone, 2 eight-bone),
// -1 for lists that never get a block.
int MDL_D3D9_VertexKind(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list);
// A PositionData (or shaped copy) element 0: the pointer rounded up to 16.
uint8_t* MDL_D3D9_Align16(void* p);
// Writes the list's VertexCount vertices (one copy) in the layout of kind
// and normalMap; with shapedVertices (6 floats per mesh vertex) the
// positions come from there. The list must have passed the build's checks.
void MDL_D3D9_WriteListVertices(const ModelBaseTriangleList& list, int kind, int normalMap, uint8_t* dst, int stride,
                                const float* shapedVertices);
// The copies of the list's vertices a block holds (1 unless the base is
// instanced), and all of them written in the layout of the list's block:
// copy k after copy k - 1, its blend indices naming its own matrices.
int MDL_D3D9_ListCopies(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list);
void MDL_D3D9_WriteListCopies(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list, uint8_t* dst,
                              int stride, const float* shapedVertices);

// Frees the list's system-memory vertex and outline arrays; always 0.
int MDL_D3D9_FreeTriangleListArrays(ModelBaseTriangleList* list);

} // namespace DuZiz
