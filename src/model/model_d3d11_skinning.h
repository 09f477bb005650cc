// How the Direct3D 11 mesh draw positions a triangle list: a rigid list's
// world matrix, the bone matrices of a four- or eight-bone list in the
// skinning-matrix constants (54 matrices of three float rows), and the
// processor skinning of a free-bone list into its range of the shared
// vertex buffer. With double-precision matrices and the world-space flag
// clear, the view matrix is folded into the uploaded matrices in double
// and the device's view becomes the identity for the draw.
//
// Bone numbers come from game data: a number outside the frame's matrix
// table names the identity matrix (constants) or leaves the vertex
// unskinned (processor skinning), and a list never fills more than the
// 54 matrices the constants hold.
// Main thread only.
#pragma once
#include "model/model_records.h"
#include <vector>

namespace DuZiz {

constexpr int kD3D11SkinMatrixCount = 54;

void MDL_D3D11_SetWorldMatrixConstants(const ModelMatrix3x4* matrix, int worldSpace);
void MDL_D3D11_SetSkinMatrixConstants(ModelFrame* frame, const ModelBaseTriangleList* list, int worldSpace);
// 0, or -1 when the list has no block or its vertex copy cannot be made.
int MDL_D3D11_SkinTriangleListOnCpu(const ModelBaseFrame* baseFrame, ModelBaseTriangleList* list, ModelFrame* frame,
                                    ModelTriangleList* modelList);

// Copies one instanced draw call of the list covers: CopiesPerBatch, but
// never more than the 54 matrices hold (one per copy for a rigid list,
// BoneCount per copy otherwise); at least 1.
int MDL_D3D11_CopiesPerCall(const ModelBaseTriangleList& list);
// The copies of each call for `copyCount` queued copies.
std::vector<int> MDL_D3D11_InstancedCalls(int copyCount, const ModelBaseTriangleList& list);

} // namespace DuZiz
