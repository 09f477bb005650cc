// Stand-in until the GPU filter layer and shadow-map handles land; the lead removes this file at merge.
#include "graphics/filter/filter_standin.h"

namespace DuZiz {

int GpuFilterPlanPasses(GraphFilterOperation* op, const GraphFilterArguments*) {
    op->passCount = 1;
    op->separateOutput = 0;
    return 0;
}
int GpuFilterBeginPass(GraphFilterOperation* op, int* destination) {
    *destination = op->destinationHandle;
    return 0;
}
int GpuFilterEndPasses(GraphFilterOperation*) { return 0; }
int GpuFilterFinish(GraphFilterOperation*, int, int) { return 0; }

int GpuFilterMono(GraphFilterOperation*, float, float) { return -1; }
int GpuFilterGauss(GraphFilterOperation*, int, float, const float*) { return -1; }
int GpuFilterDownScale(GraphFilterOperation*, int) { return -1; }
int GpuFilterBrightClip(GraphFilterOperation*, int, float, int, const FloatColor*, int) { return -1; }
int GpuFilterBrightnessScale(GraphFilterOperation*, int, int, int) { return -1; }
int GpuFilterHsb(GraphFilterOperation*, int, float, float, float, int) { return -1; }
int GpuFilterInvert(GraphFilterOperation*, int) { return -1; }
int GpuFilterLevel(GraphFilterOperation*, int, float, float, float, float) { return -1; }
int GpuFilterTwoColor(GraphFilterOperation*, const FloatColor*, float, const FloatColor*, int) { return -1; }
int GpuFilterGradientMap(GraphFilterOperation*, int, int, int) { return -1; }
int GpuFilterReplacement(GraphFilterOperation*, int, uint32_t, uint32_t) { return -1; }
int GpuFilterPremultipliedAlpha(GraphFilterOperation*) { return -1; }
int GpuFilterInterpolatedAlpha(GraphFilterOperation*) { return -1; }
int GpuFilterYuvToRgb(GraphFilterOperation*, int) { return -1; }
int GpuFilterBicubicScale(GraphFilterOperation*, int, int) { return -1; }
int GpuFilterLanczos3Scale(GraphFilterOperation*, int, int) { return -1; }
int GpuFilterSsao(GraphFilterOperation*, int, const float*, int, float, int) { return -1; }
int GpuFilterFloatColorScale(GraphFilterOperation*, const float*, const float*) { return -1; }

int QueryShadowMapSize(int, int*, int*) { return -1; }

} // namespace DuZiz
