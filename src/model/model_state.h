// Draw-state propagation through a model's frame tree, and the matrix
// helpers both interface sides use.
//
// A model, each frame and each mesh carry their own visibility, colour
// scales and opacity; a mesh is drawn with the product along its path from
// the model. Setters mark the changed node and its subtree in the model's
// change bits (MDL_MarkChanged, or bit 0 for the whole model); the deferred
// draw and the translucency decision call MDL_RefreshDrawState on a node
// whose bit is set, which recomputes from the highest changed ancestor down
// and clears the bits it covered. Recomputing a mesh also forgets its
// cached translucency.
//
// Limit: the refresh walk keeps at most kModelRefreshStackDepth frames, one
// per level of the tree. A deeper subtree is not walked: it stays marked
// changed (so the next refresh that reaches it continues from there), the
// refresh logs this once and returns -1. A tree of that many levels
// refreshes whole.
//
// Matrices: 3 x 4 affine rows (translation in column 3) for frames; the
// devices take 4 x 4 in row-vector form, the transpose, with the
// translation in the fourth row and (0, 0, 0, 1) as the last column.
// Main thread only; no heap memory.
#pragma once
#include "model/model_records.h"

namespace DuZiz {

constexpr int kModelRefreshStackDepth = 1024;

// Frame or mesh (at least one); a null frame means the mesh's frame.
// 0, or -1 when a subtree was too deep to walk at once.
int MDL_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh);
// The meshes of the frame that the model holds: its base frame's count,
// cut where the model's meshes end (0 when the frame's first mesh lies
// outside them).
int MDL_FrameMeshCount(const ModelFrame* frame);
// The triangle lists of the mesh that its base holds, counted the same way.
int MDL_MeshTriangleListCount(const ModelBaseHandleRecord* base, const ModelBaseMesh* mesh);
// The meshes of a base frame that its base holds, counted the same way.
int MDL_BaseFrameMeshCount(const ModelBaseHandleRecord* base, const ModelBaseFrame* frame);
// The model's state of the mesh a shape mesh names; null when the base
// holds no such mesh.
ModelMesh* MDL_ShapeMeshTarget(ModelHandleRecord* model, const ModelBaseShapeMesh& shapeMesh);
int MDL_MarkChanged(const ModelChangeLink* link);
int MDL_ClearChangedSubtree(const ModelChangeLink* link);
bool MDL_IsChanged(const ModelChangeLink* link);

// result = second after first; result shares storage with neither.
void MDL_MultiplyMatrix3x4D(double result[3][4], const double first[3][4], const double second[3][4]);
void MDL_Matrix4x4DTo3x4D(double result[3][4], const double source[4][4]);
void MDL_Matrix3x4FTo4x4F(float result[4][4], const float source[3][4]);
void MDL_Matrix3x4DTo4x4F(float result[4][4], const double source[3][4]);
void MDL_Matrix3x4DTo3x4F(float result[3][4], const double source[3][4]);
// By UseDoubleMatrices: the doubles or the floats of the frame matrix.
void MDL_FrameMatrixTo4x4F(float result[4][4], const ModelMatrix3x4* frameMatrix);

} // namespace DuZiz
