// The GPU image filters: the dispatch functions the filter front end calls
// (sent to the Direct3D 9 or Direct3D 11 side by GraphicsApiType, 0 and
// nothing done for anything else), the pass planning, the work textures
// (render-target graphs kept between calls, keyed by colour type and
// power-of-two size), the filter pixel shaders taken by file name from the
// active back end's filter archive on first use, and the common pass that
// draws one filtered rectangle. The filter kinds themselves (shader
// choice, constants, extra textures) are in gpu_filter_kinds.cpp; their
// constant layouts are exposed as pure functions so they can be checked
// without a device.
//
// Bad input: a dead source, destination or extra graph gives -1 without a
// log line; a shader that cannot be had logs
// "フィルター用シェーダーの作成に失敗しました <name>" and gives -1; a work
// texture that cannot be made logs its size and gives -1. Shadow maps are
// not filter sources or targets here yet (they are refused like a dead
// handle).
// Main thread only.
#pragma once
#include <d3d11.h>
#include <cstdint>
#include "core/base_functions.h"
#include "graphics/filter/filter_types.h"

namespace DuZiz {

// ---- Shader names and slots ----

constexpr int kFilterShaderNameCount = 53;
extern const char* const FilterShaderNameTable[kFilterShaderNameCount];
// Entry i of the name table keeps its shader in FilterShaderHandleTable
// slot kFilterShaderSlotBase + i (the slots below serve the front end).
constexpr int kFilterShaderSlotBase = 32;

enum FilterShaderEntry : int {
    kFilterEntryBrightnessScale = 0,
    kFilterEntryBicubic = 2,
    kFilterEntrySsao = 3,
    kFilterEntryDownScale = 6,
    kFilterEntryInvert = 9,
    kFilterEntryGradientMap = 11,
    kFilterEntryReplacement = 15,
    kFilterEntryYuv = 17,
    kFilterEntryTwoColor = 21,
    kFilterEntryFloatColorScale = 23,
    kFilterEntryBrightClip = 24,
    kFilterEntryPremultipliedAlpha = 32,
    kFilterEntryLanczos3 = 33,
    kFilterEntryGauss = 34,
    kFilterEntryInterpolatedAlpha = 37,
    kFilterEntryMono = 38,
    kFilterEntryHsbD3D11 = 39,
    kFilterEntryLevel = 45,
    kFilterEntryHsbD3D9 = 47,
};

int FilterGaussShaderEntry(int pixelWidth);
int FilterDownScaleShaderEntry(int factor);
int FilterBrightClipShaderEntry(int compare, int fill, int premultiplied);
// apiType 1 (Direct3D 9: pass 0 to HSB, pass 1 back, or the hue-locked
// single pass) or 2 (Direct3D 11: one pass).
int FilterHsbShaderEntry(int apiType, int hueLock, int passIndex, int premultiplied);
int FilterYuvShaderEntry(int type, int hasUvGraph);

// The shader handle of name-table entry `entry` for the active back end,
// made on first use; -1 after the log line.
int GetFilterShader(int entry);

// ---- Constants: float4 registers from c0; each returns the count ----

using FilterRegisters = float[80][4];
int FilterMonoConstants(float cb, float cr, FilterRegisters c);
// Direct3D 11: c0-c3 weights, c4-c11 offsets two per register; Direct3D 9:
// c0 texture size, c1-c4 weights, c5-c20 one offset each. `count` weights.
int FilterGaussConstants(int apiType, int pass, const float* weights, int count, int textureWidth, int textureHeight,
                         FilterRegisters c);
int FilterDownScaleConstants(int factor, int textureWidth, int textureHeight, FilterRegisters c);
int FilterBrightClipConstants(float threshold, int fill, const FloatColor* fillColor, FilterRegisters c);
int FilterBrightnessScaleConstants(int minimum, int maximum, FilterRegisters c);
int FilterHsbConstants(float hue, float saturation, float brightness, FilterRegisters c);
int FilterLevelConstants(float minimum, float maximum, float outMinimum, float outMaximum, FilterRegisters c);
int FilterTwoColorConstants(const FloatColor* first, float threshold, const FloatColor* second, FilterRegisters c);
int FilterGradientMapConstants(FilterRegisters c);
// Colours as 0xAARRGGBB.
int FilterReplacementConstants(uint32_t target, uint32_t replacement, FilterRegisters c);
// Sizes: the Y graph's and its texture's, the UV graph's and its
// texture's (ignored without one). 0 registers for types 13 and 14 without
// a UV graph.
int FilterYuvConstants(int type, int hasUvGraph, int yWidth, int yHeight, int yTextureWidth, int yTextureHeight,
                       int uvWidth, int uvHeight, int uvTextureWidth, int uvTextureHeight, FilterRegisters c);
// Direct3D 11, with a UV graph: c1 says where the Y and UV graphs' textures
// hold their bytes (channel counts 1 or 2: first byte in red, second in
// green; 0 or 4: a colour texture). The count of registers from c0 (2).
int FilterYuvChannelConstants(int yChannels, int uvChannels, FilterRegisters c);
// Bicubic (1) or Lanczos-3 (0) over a source texture of W x H.
int FilterScaleConstants(int apiType, int bicubic, int textureWidth, int textureHeight, FilterRegisters c);
// The four corner vertices of a scale filter: 21 floats each (x, y, z,
// rhw, unused, eight u, v pairs); Direct3D 9 positions are offset by -0.5.
// The corners take the texels of `rect` (null: the whole texture).
void FilterScaleVertices(int apiType, int bicubic, int destinationWidth, int destinationHeight, int textureWidth,
                         int textureHeight, float vertices[4][21], const IntRect* rect = nullptr);
int FilterFloatColorScaleConstants(const float* first, const float* second, FilterRegisters c);
// The gradient map's programs read their gradient as one row of 256
// texels. A gradient graph that is no such texture (taller, narrower or
// wider, or a part of a larger texture) has its first row spread over the
// 256 texels of a graph of the filter's own, texel i taking column
// (i x width) >> 8 as the software filter does. The graph to read: that
// one, or the gradient itself when it is one row of 256 texels already (or
// cannot be read so).
int Graphics_D3D11_GradientRowOf(int gradient);
int Graphics_D3D9_GradientRowOf(int gradient);
// The 64 fixed SSAO sample vectors (x, y, z, 1).
const float (*SsaoSampleVectors())[4];

// ---- Dispatch (the front end's side) ----

int FilterMonoOnDevice(GraphFilterOperation* op, float cb, float cr);
int FilterGaussOnDevice(GraphFilterOperation* op, int pixelWidth, const float* weights);
int FilterDownScaleOnDevice(GraphFilterOperation* op, int factor);
int FilterBrightClipOnDevice(GraphFilterOperation* op, int compare, float threshold, int fill,
                             const FloatColor* fillColor, int premultiplied);
int FilterBrightnessScaleOnDevice(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int FilterHsbOnDevice(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                      int premultiplied);
int FilterInvertOnDevice(GraphFilterOperation* op, int premultiplied);
int FilterLevelOnDevice(GraphFilterOperation* op, int premultiplied, float minimum, float maximum, float outMinimum,
                        float outMaximum);
int FilterTwoColorOnDevice(GraphFilterOperation* op, const FloatColor* first, float threshold,
                           const FloatColor* second, int premultiplied);
int FilterGradientMapOnDevice(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int FilterReplacementOnDevice(GraphFilterOperation* op, int premultiplied, uint32_t target, uint32_t replacement);
int FilterPremultipliedAlphaOnDevice(GraphFilterOperation* op);
int FilterInterpolatedAlphaOnDevice(GraphFilterOperation* op);
int FilterYuvToRgbOnDevice(GraphFilterOperation* op, int uvGraph);
int FilterBicubicScaleOnDevice(GraphFilterOperation* op, int width, int height);
int FilterLanczos3ScaleOnDevice(GraphFilterOperation* op, int width, int height);
int FilterSsaoOnDevice(GraphFilterOperation* op, int graph, const float* values, int color, float mix,
                       int mixGraph);
int FilterFloatColorScaleOnDevice(GraphFilterOperation* op, const float* first, const float* second);
// Plans passCount and the work-texture flag (separateOutput).
int PrepareFilterPassesOnDevice(GraphFilterOperation* op, const GraphFilterArguments* args);
// The pass's source (may be replaced by a copy) and destination.
int GetFilterPassTargetsOnDevice(GraphFilterOperation* op, int* source, int* destination);
int EndFilterOnDevice(GraphFilterOperation* op);
int FinishFilterOnDevice(GraphFilterOperation* op, int lastDestination, int lastResult);

// ---- Pass planning and work textures ----

int Graphics_D3D11_PrepareFilterPasses(GraphFilterOperation* op, const GraphFilterArguments* args);
int Graphics_D3D9_PrepareFilterPasses(GraphFilterOperation* op, const GraphFilterArguments* args);

constexpr int kD3D11FilterWorkTextures = 3 * 648;
constexpr int kD3D9FilterWorkTextures = 3 * 1296;
extern int g_D3D11FilterWorkTextures[kD3D11FilterWorkTextures];
extern int g_D3D9FilterWorkTextures[kD3D9FilterWorkTextures];
// Table indices for a size already rounded to powers of two; -1 outside
// the table.
int FilterWorkTextureIndex(int colorType, int floatFlag, int width, int height, int slot, int d3d9);
int Graphics_D3D11_GetFilterWorkTexture(int colorType, int width, int height, int slot);
int Graphics_D3D9_GetFilterWorkTexture(int colorType, int bitsPerChannel, int width, int height, int slot);
// Forgets every work texture (their graphs go with the graph handles).
void ResetFilterWorkTextures();

// Where a pass writes: -1 the final destination, else the work-texture
// slot. `destinationNeedsWork`: the destination is the source itself or no
// render target (and not the screen).
int FilterPassOutputSlot(int passIndex, int passCount, int separateOutput, int destinationNeedsWork);
int Graphics_D3D11_GetFilterPassTargets(GraphFilterOperation* op, int* source, int* destination);
int Graphics_D3D9_GetFilterPassTargets(GraphFilterOperation* op, int* source, int* destination);

// ---- Shaders and passes ----

int Graphics_D3D11_LoadFilterShader(const char* name);
int Graphics_D3D9_LoadFilterShader(const char* name);

// The filter constant buffer's system copy from c0, marked and uploaded.
int Graphics_D3D11_WriteFilterConstants(const FilterRegisters c, int count);

struct D3D11FilterSurface {
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    ID3D11RenderTargetView* target;
    int width, height;   // the texture's
};
// A graph's first texture (alternate: its depth texture) or, for
// kGraphBackScreen, the sub back buffer or else the main back buffer.
// -1 for anything else.
int Graphics_D3D11_GetFilterSurface(int handle, int alternate, D3D11FilterSurface* out);
// `blend`: how the pass meets the target (D3D11BlitBlend; a copy unless
// said otherwise).
int Graphics_D3D11_RunFilterPass(int shader, const GraphFilterOperation* op, int bilinear, int divisor,
                                 int extraGraph, int extraAlternate, const float* vertices, int thirdGraph,
                                 int wrap, int blend = 0);
// The pass on resolved textures: the operation's source rectangle into
// its destination position (size divided by `divisor`).
int Graphics_D3D11_RunFilterPassOnSurfaces(ID3D11PixelShader* shader, const GraphFilterOperation* op,
                                           const D3D11FilterSurface& source, const D3D11FilterSurface& destination,
                                           const D3D11FilterSurface* extra, const D3D11FilterSurface* third,
                                           int bilinear, int divisor, const float* vertices, int wrap,
                                           int blend = 0);
// Gauss after its horizontal pass: the last row of the source rectangle,
// filtered, stretched over the destination from below the rectangle to
// the texture's bottom, and its first row over the rows above it, so that
// the vertical pass reads clamped edges.
int Graphics_D3D11_DrawFilterEdgeRows(ID3D11PixelShader* shader, const GraphFilterOperation* op,
                                      const D3D11FilterSurface& source, const D3D11FilterSurface& destination);
int Graphics_D3D11_FinishFilter(GraphFilterOperation* op, int lastDestination, int lastResult);

int Graphics_D3D9_RunFilterPass(const GraphFilterOperation* op, int divisor, const float* vertices);
// Gauss after its horizontal pass, with the pass's shader, constants and
// textures still selected: the rectangle's last row, filtered, stretched
// over the destination from below the rectangle to the texture's bottom.
int Graphics_D3D9_DrawFilterEdgeRows(const GraphFilterOperation* op);
int Graphics_D3D9_FinishFilter(GraphFilterOperation* op, int lastDestination, int lastResult);
int Graphics_D3D9_EndFilter(GraphFilterOperation* op);

// ---- Filter kinds ----

int Graphics_D3D11_Filter_Mono(GraphFilterOperation* op, float cb, float cr);
int Graphics_D3D11_Filter_Gauss(GraphFilterOperation* op, int pixelWidth, const float* weights);
int Graphics_D3D11_Filter_DownScale(GraphFilterOperation* op, int factor);
int Graphics_D3D11_Filter_BrightClip(GraphFilterOperation* op, int compare, float threshold, int fill,
                                     const FloatColor* fillColor, int premultiplied);
int Graphics_D3D11_Filter_BrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int Graphics_D3D11_Filter_Hsb(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                              int premultiplied);
int Graphics_D3D11_Filter_Invert(GraphFilterOperation* op, int premultiplied);
int Graphics_D3D11_Filter_Level(GraphFilterOperation* op, int premultiplied, float minimum, float maximum,
                                float outMinimum, float outMaximum);
int Graphics_D3D11_Filter_TwoColor(GraphFilterOperation* op, const FloatColor* first, float threshold,
                                   const FloatColor* second, int premultiplied);
int Graphics_D3D11_Filter_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int Graphics_D3D11_Filter_Replacement(GraphFilterOperation* op, int premultiplied, uint32_t target,
                                      uint32_t replacement);
int Graphics_D3D11_Filter_PremultipliedAlpha(GraphFilterOperation* op);
int Graphics_D3D11_Filter_InterpolatedAlpha(GraphFilterOperation* op);
int Graphics_D3D11_Filter_YuvToRgb(GraphFilterOperation* op, int uvGraph);
int Graphics_D3D11_Filter_BicubicScale(GraphFilterOperation* op, int width, int height);
int Graphics_D3D11_Filter_Lanczos3Scale(GraphFilterOperation* op, int width, int height);
int Graphics_D3D11_Filter_Ssao(GraphFilterOperation* op, int graph, const float* values, int color, float mix,
                               int mixGraph);
int Graphics_D3D11_Filter_FloatColorScale(GraphFilterOperation* op, const float* first, const float* second);

int Graphics_D3D9_Filter_Mono(GraphFilterOperation* op, float cb, float cr);
int Graphics_D3D9_Filter_Gauss(GraphFilterOperation* op, int pixelWidth, const float* weights);
int Graphics_D3D9_Filter_DownScale(GraphFilterOperation* op, int factor);
int Graphics_D3D9_Filter_BrightClip(GraphFilterOperation* op, int compare, float threshold, int fill,
                                    const FloatColor* fillColor, int premultiplied);
int Graphics_D3D9_Filter_BrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int Graphics_D3D9_Filter_Hsb(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                             int premultiplied);
int Graphics_D3D9_Filter_Invert(GraphFilterOperation* op, int premultiplied);
int Graphics_D3D9_Filter_Level(GraphFilterOperation* op, int premultiplied, float minimum, float maximum,
                               float outMinimum, float outMaximum);
int Graphics_D3D9_Filter_TwoColor(GraphFilterOperation* op, const FloatColor* first, float threshold,
                                  const FloatColor* second, int premultiplied);
int Graphics_D3D9_Filter_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int Graphics_D3D9_Filter_Replacement(GraphFilterOperation* op, int premultiplied, uint32_t target,
                                     uint32_t replacement);
int Graphics_D3D9_Filter_PremultipliedAlpha(GraphFilterOperation* op);
int Graphics_D3D9_Filter_InterpolatedAlpha(GraphFilterOperation* op);
int Graphics_D3D9_Filter_YuvToRgb(GraphFilterOperation* op, int uvGraph);
int Graphics_D3D9_Filter_BicubicScale(GraphFilterOperation* op, int width, int height);
int Graphics_D3D9_Filter_Lanczos3Scale(GraphFilterOperation* op, int width, int height);

} // namespace DuZiz
