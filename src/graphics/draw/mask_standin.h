// Stand-in until the draw state (drawing, draw target, draw area, blend mode) and graphics start-up (draw-target lock, screen copies, DrawBaseImageAt) land; the lead removes this file at merge.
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

namespace DuZiz {

// Draw state: target 0 (-2 back screen, -4 front screen, or a graph) and
// the draw area (right and bottom exclusive).
int GetDrawTargetHandle();
int GetDrawTargetSize(int* width, int* height);
const IntRect* GetDrawArea();
// Test and set-up helpers of the stand-in: select a target and area.
int StandinSetDrawTarget(int handle);
int StandinSetDrawArea(int left, int top, int right, int bottom);

// The main software screen (every screen target draws into it) and the
// real target's MEMIMG: the target graph's view, or the main screen.
MEMIMG* GetMainSoftwareScreen();
MEMIMG* GetDrawTargetMemImg();

int SetDrawBlend(int mode, int parameter);
int GetDrawBlend(int* mode, int* parameter);

// Rectangle (right and bottom exclusive) of a target (-1: the current
// draw target) as a view base image valid until UnlockDrawTarget.
int LockDrawTargetToBaseImage(const IntRect* rect, BaseImage* out, int handle, int surface, int mipLevel,
                              int unused, int tile);
int UnlockDrawTarget();
int CopyDrawScreenRectToBaseImage(int width, int height, BaseImage* destination);
int DrawBaseImageAt(int x, int y, const BaseImage* image);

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
