// The records of one image-filter call: the filter type numbers, the
// decoded argument block, the operation record that the filter front end,
// the GPU filter layer and the software implementations share, and the
// table of filter shader handles that the GPU layer fills on first use.
// Field order is binding: the GPU layer reads these records as laid out
// here. Main thread only.
#pragma once
#include <cstdint>
#include "core/base_functions.h"
#include "graphics/base_image.h"

namespace DuZiz {

struct GraphRecord;

enum GraphFilterType : int {
    kGraphFilterMono = 0,
    kGraphFilterGauss = 1,
    kGraphFilterDownScale = 2,
    kGraphFilterBrightClip = 3,
    kGraphFilterBrightnessScale = 4,
    kGraphFilterHsb = 5,
    kGraphFilterInvert = 6,
    kGraphFilterLevel = 7,
    kGraphFilterTwoColor = 8,
    kGraphFilterGradientMap = 9,
    kGraphFilterReplacement = 10,
    kGraphFilterPremultipliedAlpha = 11,
    kGraphFilterInterpolatedAlpha = 12,
    kGraphFilterY2uv2ToRgb = 13,
    kGraphFilterY2uv1ToRgb = 14,
    kGraphFilterY2uv2ToRgbRra = 15,
    kGraphFilterY2uv1ToRgbRra = 16,
    kGraphFilterBicubicScale = 17,
    kGraphFilterLanczos3Scale = 18,
    kGraphFilterSsao = 19,
    kGraphFilterFloatColorScale = 20,
    kGraphFilterBrightClipPma = 21,
    kGraphFilterBrightnessScalePma = 22,
    kGraphFilterHsbPma = 23,
    kGraphFilterInvertPma = 24,
    kGraphFilterLevelPma = 25,
    kGraphFilterTwoColorPma = 26,
    kGraphFilterGradientMapPma = 27,
    kGraphFilterReplacementPma = 28,
    kGraphFilterTypeCount = 29,
};

// Brightness comparisons of BrightClip.
constexpr int kBrightClipLess = 2;      // clip pixels darker than the threshold
constexpr int kBrightClipGreater = 5;   // clip pixels brighter than the threshold

// The decoded arguments of one call; zeroed, then only the call's type's
// fields are filled.
struct GraphFilterArguments {
    int gaussPixelWidth;
    float gaussStrength;            // caller's value / 100
    int brightClipCompare;
    float brightClipThreshold;      // 0-255, unscaled
    int brightClipFill;
    FloatColor brightClipFillColor; // 0.0-1.0 each
    int brightnessScaleMin, brightnessScaleMax;
    int hsbMode;
    float hsbHue;                   // degrees
    float hsbSaturation, hsbBrightness;   // caller's value x 100 / 255
    float monoCb, monoCr;           // caller's value x 100 / 255
    float levelMin, levelMax, levelGamma, levelOutMin, levelOutMax;   // gamma: caller's / 100
    float twoColorThreshold;
    FloatColor twoColorBelow, twoColorAbove;
    int gradientGraph, gradientReverse;
    int uvGraph;                    // -1 for none
    int scaleWidth, scaleHeight;
    uint32_t replaceTarget, replaceWith;   // bytes blue, green, red, alpha from the lowest
    int ssaoGraph;
    float ssaoValues[4];
    int ssaoColor;
    float ssaoValue;
    int ssaoGraphAgain;
    float floatColorScale[8];
};

// One filter call as the front end hands it to the GPU layer and to the
// software implementations.
struct GraphFilterOperation {
    int gpuWorkWords[2];            // always 1 and 0
    int secondSourceFlag;           // always 0 for filters
    int type;
    int sourceHandle;               // the current pass's source
    int secondSourceHandle;         // always -1 for filters
    int destinationHandle;          // the current pass's destination
    int inPlaceClear;               // 1 for DownScale
    int reserved;
    int passIndex;
    IntRect sourceRect;             // after clipping
    int divisor;                    // DownScale's, else 1
    int secondRect[4];
    int secondPosition[2];
    int destX, destY;
    int passCount;                  // set by the planner
    int separateOutput;             // set by the planner
    int resultWidth, resultHeight;  // set by the CPU preparation
    BaseImage sourceImage;          // a null pixel pointer holds nothing
    BaseImage secondSourceImage;
    BaseImage destinationImage;
    GraphRecord* sourceRecord;
    GraphRecord* destinationRecord;
    void* unusedRecord;
    GraphRecord* multiSampledTarget;
};

constexpr int kFilterShaderSlots = 640;
constexpr int kFilterShaderLevelGammaGraph = 27;   // the 28th slot
constexpr int kFilterShaderLevelGammaValue = 28;   // the 29th slot, a float's bits

// One shader handle per filter shader variant, -1 until created.
extern int FilterShaderHandleTable[kFilterShaderSlots];

} // namespace DuZiz
