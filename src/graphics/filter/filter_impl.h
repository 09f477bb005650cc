// The implementations of the filter types, one per implementation, called
// by the filter core once per pass with the call's operation record and
// its decoded arguments. Each tests the programmable-shader flag: with
// shaders it hands its converted arguments to the GPU filter layer and
// returns 0 whatever that returns; without, it computes the result in
// 32-bit ARGB base images with integer arithmetic (colour filters in
// filter_color.cpp, blur, shrink and YUV in filter_blur.cpp).
// Each returns 0, or -1 when an argument is refused or the software work
// fails; a failure writes nothing to the destination.
// Main thread only: Level and Gauss keep their tables between calls.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"
#include "graphics/filter/filter_types.h"

namespace DuZiz {

int FilterMono(GraphFilterOperation* op, float cb, float cr);
int FilterBrightClip(GraphFilterOperation* op, int compare, float threshold, int fillFlag,
                     const FloatColor* fillColor, int premultiplied);
int FilterBrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int FilterHsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness, int premultiplied);
int FilterInvert(GraphFilterOperation* op, int premultiplied);
int FilterLevel(GraphFilterOperation* op, float minimum, float maximum, float gamma, float outMinimum,
                float outMaximum, int premultiplied);
int FilterTwoColor(GraphFilterOperation* op, float threshold, const FloatColor* below, const FloatColor* above,
                   int premultiplied);
int FilterGradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int FilterReplacement(GraphFilterOperation* op, int premultiplied, uint32_t target, uint32_t replacement);
int FilterPremultipliedAlpha(GraphFilterOperation* op);
int FilterInterpolatedAlpha(GraphFilterOperation* op);

int FilterGauss(GraphFilterOperation* op, int pixelWidth, float strength);
int FilterDownScale(GraphFilterOperation* op, int divisor);
int FilterYuvToRgb(GraphFilterOperation* op, int uvGraph);
int FilterBicubicScale(GraphFilterOperation* op, int width, int height);
int FilterLanczos3Scale(GraphFilterOperation* op, int width, int height);
int FilterSsao(GraphFilterOperation* op, int graph, const float* values, int color, float value, int graphAgain);
int FilterFloatColorScale(GraphFilterOperation* op, const float* scales);

// The Gauss weights for a pixel width rounded to 8, 16 or 32 and a
// strength, from the cache shared by the CPU and the GPU path; n = width / 2
// weights are written. Exposed for the tests.
int ComputeGaussWeights(int pixelWidth, float strength, float* weights);
// Level's gamma curve entry i: min(255, trunc(255 x (i / 255) ^ (1 / gamma))).
int LevelGammaEntry(int i, float gamma);

} // namespace DuZiz
