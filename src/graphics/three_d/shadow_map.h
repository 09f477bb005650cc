// The drawing helpers of shadow-map handles: the light direction with the
// rotation basis derived from it, the start and the end of a drawing pass
// into a shadow map (which restores the state the pass replaced and blurs the result),
// and the three use slots in which shadow maps are put to use.
//
// Callers: the shadow-map handle's create and delete steps, the draw-target
// change (it ends an active pass), the model module.
// A handle that is not a live shadow map gives -1 and changes nothing.
// Main thread only.
#pragma once

namespace DuZiz {

int StoreShadowMapLightDirection(float x, float y, float z, int handle);
// Starts a drawing pass into a set-up shadow map on the GPU path: the draw
// targets, mask and fog switches, camera and projection are kept in the
// record, the map becomes the draw target without mask and fog, and the
// view and projection are the light's. An active pass ends first. -1 for a
// handle that is not a set-up shadow map, without a GPU, or when the map
// cannot be the draw target (nothing changed then).
int BeginShadowMapDraw(int handle);
// Ends the active pass and puts back what it replaced; when the draw target
// before the pass has been deleted meanwhile, the front screen becomes the
// draw target instead. -1 without an active pass.
int EndShadowMapDraw();
int ClearShadowMapUseSlot(int slot);

} // namespace DuZiz
