// The Direct3D 9 model side's software skinning for the fixed-function
// path: four-bone, eight-bone and free-bone lists are blended into
// world-space positions and normals in the list's CPU vertex array (the
// colours and coordinate sets stay as they are). A weight of exactly 1.0
// takes its matrix alone; zero weights are skipped without reading their
// matrix; weights are not normalised. Bone matrices are 3 x 4 row-major
// (translation in column 3), doubles when doubleMatrices is set (computed
// in double, stored as float).
//
// Game data is checked first: a list whose bone count passes the 54
// matrices of the palette, whose bone list or bone slots name matrices the
// frame does not have, or whose free-bone elements are too short for their
// entries is refused whole (-1, nothing written), so no matrix outside the
// frame's references is ever read.
// Main thread only.
#pragma once
#include "model/model_records.h"

namespace DuZiz {

// Skins list into its D3D9CpuVertices from `source` (its PositionData, or
// the model's ShapedPositions for a shaped mesh). 0, or -1 when refused or
// the CPU vertex array is missing.
int MDL_D3D9_SkinList(ModelBaseTriangleList* list, void* source, void* const* boneMatrixRefs, int boneMatrixRefCount,
                      int doubleMatrices);
// For toon materials: whether a matrix the list uses has a 3 x 3 row whose
// squared length lies outside 0.999-1.001 (the normals then need
// normalising). Reads the same matrices the skinning reads.
bool MDL_D3D9_SkinNeedsNormalising(const ModelBaseTriangleList* list, void* const* boneMatrixRefs,
                                   int boneMatrixRefCount, int doubleMatrices);

} // namespace DuZiz
