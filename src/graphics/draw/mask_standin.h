// Stand-in until the GPU mask functions land; the lead removes this file at merge.
//
// The least of those modules that the mask screen, the soft images and the
// image filters need: the current draw target and its size, the draw area,
// the software screen and the software target, the blend mode, locking the
// draw target (or a software graph) as a base image, copying the draw
// screen into a base image, drawing a base image, and the GPU mask
// functions of the GPU layer (which report no device).
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"

namespace DuZiz {

// GPU mask functions of the GPU layer: no device here.
int ReleaseMaskTexturesOnDevice();
int CreateMaskScreenOnDevice(int width, int height);
int UploadMaskScreenOnDevice(int width, int height);
int ReleaseMaskScreenOnDevice();
int ApplyMaskScreenOnDevice();
int BeginMaskedDrawOnDevice(const IntRect* rect, const IntRect* drawArea);
int EndMaskedDrawOnDevice(const IntRect* rect);
int FillMaskScreenOnDevice(int flag);
int UpdateMaskRectOnDevice(const IntRect* rect);

} // namespace DuZiz
