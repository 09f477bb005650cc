// The Direct3D 11 model side's buffers: the shared vertex and index
// buffers of a model base (blocks per vertex layout), the per-model vertex
// buffers of meshes that shapes deform, the work buffer that stages their
// uploads, and the vertex layouts both write.
//
// Vertex kinds: 0 rigid, 1 four bones, 2 eight bones; each with or without
// the bump extension (tangent and binormal). Vertex bytes:
//   kind 0: 64 / 88, kind 1: 84 / 108, kind 2: 104 / 128.
// A base's triangle lists are packed into blocks of one layout; a new
// block opens when the current one would reach 786,432 indices or 393,216
// vertices (never while the current block is still empty). Lists whose
// data cannot be stored faithfully (a mesh-vertex number out of range, a
// bone slot that does not fit its byte, 16-bit index copies that would
// wrap, missing arrays) are refused with a log line and get no block; the
// draw skips a list without a block.
//
// Callers: the model dispatch (model_device.h) while Direct3D 11 draws.
// Main thread only; the build's Direct3D calls go to the main thread when
// the async flag says the caller is a loading thread.
#pragma once
#include "model/model_records.h"

namespace DuZiz {

// Behind a ModelTriangleList's DeviceVertexData on this side.
struct D3D11DeviceVertexData {
    void* PositionArray;        // free-bone lists: 3 floats per vertex
    void* DeviceVertexBuffer;   // ID3D11Buffer of the model's own vertices
};

int MDL_D3D11_GetVertexSize(int bump, int vertexKind);
// The vertex kind of a list on this side, -1 for none.
int MDL_D3D11_ListVertexKind(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list);
int MDL_D3D11_ListHasBump(const ModelBaseTriangleList& list);

// Packs the base's lists into blocks (no buffers are made): lists whose
// `usable` entry is 0 are left out (null: all). 0, or -1 when a block
// cannot be allocated, in which case every list is emptied again.
int MDL_D3D11_AssignBufferBlocks(ModelBaseHandleRecord* base, const uint8_t* usable);
// Frees every block of the base (and its buffers) and unassigns the lists.
void MDL_D3D11_FreeBufferBlocks(ModelBaseHandleRecord* base, int async);

// 1 when the list can be written faithfully; else 0 and a log line.
int MDL_D3D11_CheckTriangleList(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list);

// Writes vertex i of the list in the layout of `kind` (with the bump
// extension when the list's material has it) for instanced copy `copy`.
// `position`: three floats in place of the list's own position, or null.
void MDL_D3D11_WriteVertex(uint8_t* out, const ModelBaseTriangleList& list, int i, int kind, int copy,
                           const float* position);

int MDL_D3D11_BuildBaseBuffers(int baseHandle, int copyCount, int async);
int MDL_D3D11_ReleaseBaseBuffers(int baseHandle);
int MDL_D3D11_FreeTriangleListSkinCache(ModelBaseTriangleList* list);

// Per-model shape buffers.
int MDL_D3D11_CreateModelShapeBuffers(int modelHandle, int async);
int MDL_D3D11_ReleaseModelShapeBuffers(int modelHandle);
int MDL_D3D11_UpdateModelShapeVertices(int modelHandle);
// The rate shape s of frame f is applied with (0 when it is skipped).
float MDL_D3D11_ShapeRate(const ModelHandleRecord* model, int f, int s);

// The work buffer: grows to at least `bytes` (plus 16,384, rounded up to
// 16); 0, or -1 with a log line and an empty buffer.
int MDL_D3D11_EnsureWorkBuffer(int bytes);
int MDL_D3D11_FreeWorkBuffer();
void* MDL_D3D11_WorkBuffer();
int MDL_D3D11_WorkBufferSize();
int MDL_D3D11_Terminate();

} // namespace DuZiz
