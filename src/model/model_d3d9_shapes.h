// The Direct3D 9 model side's shape buffers: every list of a mesh deformed
// by shapes gets, per model, a dynamic vertex buffer of its own in the
// layout of the base block, refilled whole when the model's shape rates
// changed. A list without such a buffer (no shaders for its kind, a
// free-bone list, a failed creation) gets its deformed positions in the
// model's ShapedPositions copy instead, read by the software paths.
//
// Game data is checked: shape vertices aimed past their mesh, shape meshes
// of another base and list vertex indices outside the mesh are passed over.
// Rigid lists of an instancing base are written in the four-bone layout
// their block holds (one copy), so the buffer matches the block's stride.
// Main thread only (the creation may run for a loader with the async flag;
// its Direct3D call is then handed to the main thread).
#pragma once
#include "model/model_records.h"

namespace DuZiz {

// What ModelTriangleList::DeviceVertexData points at on this side.
struct D3D9DeviceVertexData {
    void* DeviceVertexBuffer;   // IDirect3DVertexBuffer9, null: none
};

// 0, also when nothing could be created; -1 for an invalid handle or a
// failed wait.
int MDL_D3D9_CreateModelShapeBuffers(int modelHandle, int async);
// 0, or -1 for an invalid handle.
int MDL_D3D9_ReleaseModelShapeBuffers(int modelHandle);
// Recomputes and rewrites the dirty frames' shaped meshes when the model's
// shape rates changed; 0, or -1 for an invalid handle or a failed wait.
int MDL_D3D9_UpdateModelShapeVertices(int modelHandle);

} // namespace DuZiz
