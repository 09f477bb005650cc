// The deferred model draw. A model's draw waits in
// PendingDrawModel until the next graphics state change or
// draw: the 2D front end, the GPU layer and both back ends test the pointer
// before each and call MDL_FlushPendingDraw when it is set. The flush
// clears the pointer first (the draw's own state changes then find nothing
// pending), culls each frame's bounding box against the view, gathers the
// visible meshes into an opaque list and two translucent lists (the second
// for meshes drawn in the last pass) and hands each mesh to the active
// interface side (model_device.h) between a begin and an end step. After
// it no draw is pending, the shader colour is the one from before, and the
// model's queued copies are cleared.
//
// Order: ModelDrawPassMode 0 draws the opaque list, then the translucent,
// then the last-pass list; 1 only the two translucent lists; 2 only the
// opaque one. A base that sorts by material puts every visible mesh into
// the opaque list by material index (equal indices keep their order).
//
// Failure: -1 when the module is not started or the work buffer cannot
// grow (the buffer is then empty and the next draw tries again).
// Main thread only.
#pragma once
#include "core/math_helpers.h"
#include "model/model_records.h"

namespace DuZiz {

// The model whose draw is deferred; null when none.
extern ModelHandleRecord* PendingDrawModel;

int MDL_FlushPendingDraw();
int MDL_DrawPendingMesh(ModelHandleRecord* model);
// 1 translucent, 0 opaque, -1 for a bad handle or mesh index.
int MDL_ComputeMeshTranslucency(int modelHandle, int meshIndex);
int MDL_BeginPendingDraw(ModelHandleRecord* model);
int MDL_EndPendingDraw();

// The frustum test the culling uses (tests put their own in place).
extern int (*ModelBoxOutsideFrustum)(const Vector3F corners[8]);

} // namespace DuZiz
