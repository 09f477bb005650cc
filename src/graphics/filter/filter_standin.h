// Stand-in until the GPU filter layer and shadow-map handles land; the lead removes this file at merge.
//
// The GPU layer's pass planner and pass steps behave as they do without
// programmable shaders (one pass straight into the call's destination);
// every GPU filter entry reports failure (-1), which the filters never pass
// on. No shadow map is ever valid.
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/filter/filter_types.h"

namespace DuZiz {

int GpuFilterPlanPasses(GraphFilterOperation* op, const GraphFilterArguments* args);
// The pass's destination in *destination; may replace op->sourceHandle.
int GpuFilterBeginPass(GraphFilterOperation* op, int* destination);
int GpuFilterEndPasses(GraphFilterOperation* op);
int GpuFilterFinish(GraphFilterOperation* op, int lastDestination, int lastResult);

int GpuFilterMono(GraphFilterOperation* op, float cb, float cr);
int GpuFilterGauss(GraphFilterOperation* op, int pixelWidth, float strength, const float* weights);
int GpuFilterDownScale(GraphFilterOperation* op, int divisor);
int GpuFilterBrightClip(GraphFilterOperation* op, int compare, float threshold, int fillFlag,
                        const FloatColor* fillColor, int premultiplied);
int GpuFilterBrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int GpuFilterHsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                 int premultiplied);
int GpuFilterInvert(GraphFilterOperation* op, int premultiplied);
int GpuFilterLevel(GraphFilterOperation* op, int premultiplied, float minimum, float maximum, float outMinimum,
                   float outMaximum);
int GpuFilterTwoColor(GraphFilterOperation* op, const FloatColor* below, float threshold, const FloatColor* above,
                      int premultiplied);
int GpuFilterGradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int GpuFilterReplacement(GraphFilterOperation* op, int premultiplied, uint32_t target, uint32_t replacement);
int GpuFilterPremultipliedAlpha(GraphFilterOperation* op);
int GpuFilterInterpolatedAlpha(GraphFilterOperation* op);
int GpuFilterYuvToRgb(GraphFilterOperation* op, int uvGraph);
int GpuFilterBicubicScale(GraphFilterOperation* op, int width, int height);
int GpuFilterLanczos3Scale(GraphFilterOperation* op, int width, int height);
int GpuFilterSsao(GraphFilterOperation* op, int graph, const float* values, int color, float value, int graphAgain);
int GpuFilterFloatColorScale(GraphFilterOperation* op, const float* first, const float* second);

// Shadow maps: the size of a live shadow map (waiting for its load); -1
// for anything else.
int QueryShadowMapSize(int handle, int* width, int* height);

} // namespace DuZiz
