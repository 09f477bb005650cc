// The GPU filter kinds: each takes its pixel shader by name-table entry,
// writes its constants, names its extra textures and runs the back end's
// common pass once for the operation's current pass.
#include "core/math_helpers.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/gpu/d3d11_user_shader.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/three_d/transform3d.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

namespace {

// Turns a filter request into shader registers and a draw, once for Direct3D 11 and once for
// Direct3D 9. A kind function fills a zeroed register block on its own stack, for the most part
// through constant functions that need no device and return how many registers to upload. Block,
// count and shader entry then go to RunD3D11 or RunD3D9, which give -1 when the device or the
// shader is not there. Gauss, HSB and SSAO pick constants or shader by op->passIndex, so the
// caller has to set it before each call. The one table kept between calls is the SSAO sample set,
// filled on first use.
constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};

// The array parameter is really a pointer to the caller's registers, so the write lands in the
// caller's block. r is not checked and must stay below 80.
void Set(FilterRegisters c, int r, float x, float y, float z, float w) {
    c[r][0] = x;
    c[r][1] = y;
    c[r][2] = z;
    c[r][3] = w;
}
void SetColor(FilterRegisters c, int r, const FloatColor& color) {
    Set(c, r, color.red, color.green, color.blue, color.alpha);
}
// Alpha sits in the top byte but goes to the last component, matching SetColor's order. 0x80FF0000
// gives (1, 0, 0, 0.502).
void SetPacked(FilterRegisters c, int r, uint32_t argb) {
    Set(c, r, float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f, float(argb & 255) / 255.0f,
        float(argb >> 24) / 255.0f);
}

// The size of the texture a pass samples; a Direct3D 9 shadow map's is the
// square of its larger side.
int TextureSize(int handle, int* width, int* height) {
    *width = *height = 0;
    // A live graph record wins; the shadow-map path is taken on Direct3D 9 when the handle is no
    // graph. The surface call's result is not looked at: the sizes zeroed above make a failure
    // that leaves them alone end in -1 below.
    if (GraphicsApiType == 1 && GetGraphRecord(handle, 0) == nullptr && GetShadowMapRecord(handle) != nullptr) {
        IDirect3DTexture9* texture = nullptr;
        Graphics_D3D9_GetGraphSurface(handle, &texture, width, height);
    } else if (QueryGraphTextureSize(handle, width, height) < 0) {
        return -1;
    }
    // Callers divide by these sizes to get texel steps, so an empty texture has to fail here.
    return *width <= 0 || *height <= 0 ? -1 : 0;
}

// ---- Direct3D 11 ----

int RunD3D11(GraphFilterOperation* op, int entry, const FilterRegisters c, int count, int bilinear, int divisor,
             int extraGraph = -1, int extraAlternate = 0, const float* vertices = nullptr, int thirdGraph = -1,
             int wrap = 0, int blend = kD3D11BlitCopy) {
    // Tested before GetFilterShader, which would otherwise try to make a shader on first use
    // without a device.
    if (g_D3D11.device == nullptr) return -1;
    int shader = GetFilterShader(entry);
    if (shader < 0) return -1;
    // The constants must be in the buffer before the pass draws. A count of 0, as for invert,
    // still goes through this call.
    if (Graphics_D3D11_WriteFilterConstants(c, count) < 0) return -1;
    return Graphics_D3D11_RunFilterPass(shader, op, bilinear, divisor, extraGraph, extraAlternate, vertices,
                                        thirdGraph, wrap, blend);
}

// ---- Direct3D 9 ----

// Sets the constants in the filter area of the shader-constant cache, runs
// the pass and clears them again.
// The filter's shader and its extra graphs (-1: none) are selected for the
// pass, and the earlier selection put back after it.
// `edgeRows`: Gauss's horizontal pass, followed by its edge rows.
int RunD3D9(GraphFilterOperation* op, int entry, const FilterRegisters c, int count, int divisor,
            const float* vertices = nullptr, int bilinear = 0, int extraGraph = -1, bool edgeRows = false) {
    if (g_D3D9.device == nullptr) return -1;
    int shader = GetFilterShader(entry);
    ShaderRecord* record = shader < 0 ? nullptr : GetShaderRecord(shader);
    // The object is cast to a pixel shader below, so a record of another kind is turned away here.
    D3D9ShaderObject* device = record && record->kind == 1 ? Graphics_D3D9_ShaderObject(record) : nullptr;
    if (device == nullptr || device->object == nullptr) return -1;
    IDirect3DPixelShader9* pixelShader = static_cast<IDirect3DPixelShader9*>(device->object);
    IDirect3DTexture9* extra = nullptr;
    if (extraGraph >= 0) {
        int w = 0, h = 0;
        // The extra texture is resolved before any state is saved or selected, so this return has
        // nothing to put back.
        if (Graphics_D3D9_GetGraphSurface(extraGraph, &extra, &w, &h) == nullptr || extra == nullptr) return -1;
    }
    D3D9FilterShaderState saved;
    Graphics_D3D9_SaveFilterShaderState(&saved, 2);
    // The last argument is the reverse of the bilinear flag: bilinear passes 0, otherwise 1.
    Graphics_D3D9_SelectFilterShader(pixelShader, extra, nullptr, bilinear ? 0 : 1);
    if (count > 0)
        Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaFilter, 0, c, count, 1);
    // From here on the result is kept rather than returned at once, so that a failed pass still
    // clears its constants and restores the earlier selection.
    int result = Graphics_D3D9_RunFilterPass(op, divisor, vertices);
    // Has to come before the clear and the restore, because the edge rows are drawn with the
    // pass's shader, constants and textures still selected.
    if (result == 0 && edgeRows) result = Graphics_D3D9_DrawFilterEdgeRows(op);
    if (count > 0) Graphics_D3D9_ShaderConstant_Clear(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaFilter, 0, count);
    Graphics_D3D9_RestoreFilterShaderState(&saved);
    return result;
}

// Builds sample vectors whose length grows with the square of the row number, so that they crowd
// near the origin: about 0.1 for row 1, 0.325 for row 32 and 0.945 for row 62. The generator
// starts from the same state on every call, so the table is the same in every run.
void FillSsaoSamples(float out[64][4]) {
    // Rows 0 and 63 are fixed; the others point in directions from a fixed
    // generator, turned into the upper half space.
    uint32_t state = 0x2545F491u;
    auto next = [&state]() {
        // The unsigned product wraps modulo 2^32 by design. The lowest bits of such a generator
        // are its weakest, so the eight lowest are dropped; the 24 left fit a float exactly and
        // give a value from -1 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    for (int i = 0; i < 64; ++i) {
        // The three calls run in the order x, y, z, and changing that order changes the table. The
        // absolute value folds the lower half space onto the upper one.
        float x = next(), y = next(), z = std::fabs(next());
        float n = std::sqrt(x * x + y * y + z * z);
        // A vector this short has no reliable direction and could divide by zero, so it becomes
        // the straight-up unit vector.
        if (n < 0.001f) x = 0, y = 0, z = 1, n = 1;
        float scale = (0.1f + 0.9f * float(i * i) / 4096.0f) / n;
        out[i][0] = x * scale;
        out[i][1] = y * scale;
        out[i][2] = z * scale;
        out[i][3] = 1.0f;
    }
    const float first[4] = {-0.079099f, 0.057714f, 0.020306f, 1.0f};
    const float last[4] = {-0.230385f, 0.924516f, 0.192770f, 1.0f};
    // Overwriting after the loop keeps the generator's sequence intact: skipping row 0 inside the
    // loop would shift all the rows after it. The fixed rows follow the same length rule, about
    // 0.1 for row 0 and 0.972 for row 63.
    std::memcpy(out[0], first, sizeof first);
    std::memcpy(out[63], last, sizeof last);
}

} // namespace

// Returns a pointer to the first of 64 rows of a static table, valid until the program ends; the
// caller must not free it. The plain flag is enough because filters run on the main thread.
const float (*SsaoSampleVectors())[4] {
    static float table[64][4];
    static bool filled = false;
    if (!filled) {
        FillSsaoSamples(table);
        filled = true;
    }
    return table;
}

// ---- Constants ----

int FilterMonoConstants(float cb, float cr, FilterRegisters c) {
    // The three weights add up to 1, so a grey pixel's weighted sum is its own level.
    Set(c, 0, kLuma[0], kLuma[1], kLuma[2], 0.0f);
    Set(c, 1, cr * 1.402f, cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f);
    return 2;
}

// Pass 0 gives horizontal offsets and any other pass vertical ones, while the weights are the same
// in both.
int FilterGaussConstants(int apiType, int pass, const float* weights, int count, int textureWidth, int textureHeight,
                         FilterRegisters c) {
    float w[16] = {};
    // Weights from `count` up stay zero, so their offsets add nothing; the caller's array must
    // hold `count` floats. More than 16 are cut off.
    for (int k = 0; k < count && k < 16; ++k) w[k] = weights[k];
    float offsets[16][2];
    for (int k = 0; k < 16; ++k) {
        // The texel offsets run 0, 1.5, 3.5, 5.5 up to 29.5. Measured from a texel centre, 1.5
        // lies midway between the first and second neighbours, so one bilinear fetch averages both
        // and a weight serves two texels. In a texture 256 wide that step is 1.5 / 256 = 0.00586.
        float texels = k == 0 ? 0.0f : float(2 * k) - 0.5f;
        offsets[k][0] = pass == 0 ? texels / float(textureWidth) : 0.0f;
        offsets[k][1] = pass == 0 ? 0.0f : texels / float(textureHeight);
    }
    if (apiType == 1) {
        Set(c, 0, float(textureWidth), float(textureHeight), 0.0f, 0.0f);
        for (int r = 0; r < 4; ++r) Set(c, 1 + r, w[4 * r], w[4 * r + 1], w[4 * r + 2], w[4 * r + 3]);
        for (int k = 0; k < 16; ++k) Set(c, 5 + k, offsets[k][0], offsets[k][1], 0.0f, 0.0f);
        return 21;
    }
    for (int r = 0; r < 4; ++r) Set(c, r, w[4 * r], w[4 * r + 1], w[4 * r + 2], w[4 * r + 3]);
    // Two offsets share a register here: k = 2 fills register 5 with offsets 2 and 3. Four weight
    // and eight offset registers make the 12 returned.
    for (int k = 0; k < 16; k += 2) Set(c, 4 + k / 2, offsets[k][0], offsets[k][1], offsets[k + 1][0], offsets[k + 1][1]);
    return 12;
}

// The offsets count from the centre of a shrunken pixel, which falls on a corner between texels,
// so each bilinear fetch averages a 2 x 2 block. Factor 4 takes four fetches one texel out on the
// diagonals (16 texels), factor 8 takes sixteen (64 texels), and any other factor a single fetch
// at the centre.
int FilterDownScaleConstants(int factor, int textureWidth, int textureHeight, FilterRegisters c) {
    const float dx = 1.0f / float(textureWidth), dy = 1.0f / float(textureHeight);
    if (factor == 4) {
        Set(c, 0, -dx, -dy, dx, -dy);
        Set(c, 1, -dx, dy, dx, dy);
        return 2;
    }
    if (factor == 8) {
        const float steps[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
        // Each register holds two neighbouring fetches of one row: y = 1, x = 2 writes register 3
        // with (dx, -dy) and (3dx, -dy).
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; x += 2)
                Set(c, y * 2 + x / 2, steps[x] * dx, steps[y] * dy, steps[x + 1] * dx, steps[y] * dy);
        return 8;
    }
    Set(c, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    return 1;
}

// The threshold is stored as given, without the division by 255 that FilterTwoColorConstants does.
int FilterBrightClipConstants(float threshold, int fill, const FloatColor* fillColor, FilterRegisters c) {
    Set(c, 0, threshold, threshold, threshold, threshold);
    Set(c, 1, kLuma[0], kLuma[1], kLuma[2], 0.0f);
    // A fill without a colour also returns 2, leaving register 2 as the caller zeroed it.
    if (!fill || fillColor == nullptr) return 2;
    SetColor(c, 2, *fillColor);
    return 3;
}

int FilterBrightnessScaleConstants(int minimum, int maximum, FilterRegisters c) {
    // An offset and a scale that stretch the range to 0..1. For 64 and 192 they are 0.251 and
    // 1.992: (v - 0.251) x 1.992 is 0 at level 64 and 1 at level 192.
    Set(c, 0, float(minimum) / 255.0f, 255.0f / float(maximum - minimum), 0.0f, 0.0f);
    return 1;
}

int FilterHsbConstants(float hue, float saturation, float brightness, FilterRegisters c) {
    // Raising saturation is five times as strong as lowering it: 0.2 becomes 1.0, while -0.2 stays
    // -0.2.
    Set(c, 0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
    Set(c, 1, 0.5f, 0.5f, 0.5f, 0.5f);
    Set(c, 2, 1.0f, 1.0f, 1.0f, 1.0f);
    return 3;
}

int FilterLevelConstants(float minimum, float maximum, float outMinimum, float outMaximum, FilterRegisters c) {
    // Minimum and maximum meet: a hard step at that level, the level itself
    // taking the upper entry as in the software filter. A slope of 1 over
    // nothing would make the level's own pixels 0 x infinity; half a step
    // below it and a slope that reaches 1 within that half step stand for it.
    if (maximum <= minimum) {
        // Levels are in 0..1 units here. For a step at 128/255 the offset is 0.5: level 128 lies
        // 0.00196 above it and reaches 128.5 after the slope, far past 1, while level 127 comes
        // out negative.
        Set(c, 0, minimum - 0.5f / 255.0f, 65536.0f, outMinimum, outMaximum);
        return 1;
    }
    // From 0.25 to 0.75 the slope is 2, so the input range fills exactly 0..1 before the output
    // range is applied.
    Set(c, 0, minimum, 1.0f / (maximum - minimum), outMinimum, outMaximum);
    return 1;
}

int FilterTwoColorConstants(const FloatColor* first, float threshold, const FloatColor* second, FilterRegisters c) {
    // The threshold comes in 0..255 units, so 128 is stored as 0.502. Both colour pointers are
    // read unchecked below; the kind functions refuse null first.
    Set(c, 0, kLuma[0], kLuma[1], kLuma[2], threshold / 255.0f);
    SetColor(c, 1, *first);
    SetColor(c, 2, *second);
    return 3;
}

int FilterGradientMapConstants(FilterRegisters c) {
    Set(c, 0, kLuma[0], kLuma[1], kLuma[2], 0.0f);
    return 1;
}

int FilterReplacementConstants(uint32_t target, uint32_t replacement, FilterRegisters c) {
    SetPacked(c, 0, target);
    SetPacked(c, 1, replacement);
    return 2;
}

int FilterYuvConstants(int type, int hasUvGraph, int yWidth, int yHeight, int yTextureWidth, int yTextureHeight,
                       int uvWidth, int uvHeight, int uvTextureWidth, int uvTextureHeight, FilterRegisters c) {
    // The share of the texture's width that the Y graph fills, less than 1 when the graph is
    // smaller than its texture: 640 in 1024 gives 0.625.
    const float f = float(yWidth) / float(yTextureWidth);
    if (hasUvGraph) {
        const float g = float(uvWidth) / float(uvTextureWidth);
        const float vy = (float(uvHeight) / float(uvTextureHeight)) / (float(yHeight) / float(yTextureHeight));
        // The first two values scale a Y texture coordinate to the matching UV one. With Y 640 in
        // 1024 and UV 320 in 320 the horizontal scale is 1.6: column 320 is at 0.3125, times 1.6
        // is 0.5, which is UV column 160. The last two are the middles of the used widths.
        Set(c, 0, g / f, vy, f * 0.5f, g * 0.5f);
        return 1;
    }
    if (type == kGraphFilterY2uv2ToRgbRra || type == kGraphFilterY2uv1ToRgbRra) {
        // With no UV graph the one value needed is the middle of the used width of the source
        // itself.
        Set(c, 0, 0.0f, 0.0f, f * 0.5f, 0.0f);
        return 1;
    }
    return 0;
}

int FilterYuvChannelConstants(int yChannels, int uvChannels, FilterRegisters c) {
    auto inRed = [](int channels) { return channels == 1 || channels == 2 ? 1.0f : 0.0f; };
    Set(c, 1, inRed(yChannels), inRed(uvChannels), uvChannels == 1 ? 1.0f : 0.0f, 0.0f);
    // Register 1 is the one written here, but the count runs from c0, so register 0 from
    // FilterYuvConstants goes up with it. Both must therefore write the same block.
    return 2;
}

int FilterScaleConstants(int apiType, int bicubic, int textureWidth, int textureHeight, FilterRegisters c) {
    // The step matches the columns FilterScaleVertices lays out. Bicubic coordinates cover the
    // columns at -1.5 and -0.5 texels, and two texels further are 0.5 and 1.5. Lanczos has the
    // -0.5 column alone, so its step is one texel.
    const float step = (bicubic ? 2.0f : 1.0f) / float(textureWidth);
    if (apiType == 1) {
        Set(c, 0, float(textureWidth), float(textureHeight), 0.0f, 0.0f);
        Set(c, 1, step, 0.0f, 0.0f, 0.0f);
        return 2;
    }
    Set(c, 0, float(textureWidth), float(textureHeight), step, 0.0f);
    return 1;
}

void FilterScaleVertices(int apiType, int bicubic, int destinationWidth, int destinationHeight, int textureWidth,
                         int textureHeight, float vertices[4][21], const IntRect* rect) {
    // Direct3D 9 has pixel centres at whole coordinates, so without the half-pixel shift the
    // texels would be sampled half a pixel off.
    const float offset = apiType == 1 ? -0.5f : 0.0f;
    const float W = float(textureWidth), H = float(textureHeight);
    const float us[2] = {rect ? float(rect->left) / W : 0.0f, rect ? float(rect->right) / W : 1.0f};
    const float vs[2] = {rect ? float(rect->top) / H : 0.0f, rect ? float(rect->bottom) / H : 1.0f};
    // Bit 0 of i picks right over left and bit 1 bottom over top, giving top-left, top-right,
    // bottom-left, bottom-right, the order of a triangle strip. For a 320 x 240 destination corner
    // 3 is (320, 240), or (319.5, 239.5) on Direct3D 9.
    for (int i = 0; i < 4; ++i) {
        float* v = vertices[i];
        // Clears the unused float at index 4 and, for Lanczos, the last two coordinate pairs,
        // since that filter fills six of the eight.
        std::memset(v, 0, sizeof(float) * 21);
        const float U = us[i & 1], V = vs[i >> 1];
        v[0] = float(i & 1) * float(destinationWidth) + offset;
        v[1] = float(i >> 1) * float(destinationHeight) + offset;
        v[2] = 0.0f;
        v[3] = 1.0f;
        float* uv = v + 5;
        if (bicubic) {
            const float rows[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
            // Four rows in two columns use all eight pairs: pairs 0 to 3 for the column 1.5 texels
            // left, pairs 4 to 7 for the one 0.5 left.
            for (int k = 0; k < 4; ++k) {
                uv[2 * k] = U - 1.5f / W;
                uv[2 * k + 1] = V + rows[k] / H;
                uv[8 + 2 * k] = U - 0.5f / W;
                uv[8 + 2 * k + 1] = V + rows[k] / H;
            }
        } else {
            const float rows[6] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
            for (int k = 0; k < 6; ++k) {
                uv[2 * k] = U - 0.5f / W;
                uv[2 * k + 1] = V + rows[k] / H;
            }
        }
    }
}

int FilterFloatColorScaleConstants(const float* first, const float* second, FilterRegisters c) {
    Set(c, 0, first[0], first[1], first[2], first[3]);
    Set(c, 1, second[0], second[1], second[2], second[3]);
    return 2;
}

// ---- Direct3D 11 kinds ----

int Graphics_D3D11_Filter_Mono(GraphFilterOperation* op, float cb, float cr) {
    FilterRegisters c = {};
    int n = FilterMonoConstants(cb, cr, c);
    return RunD3D11(op, kFilterEntryMono, c, n, 0, 1);
}

// Runs the blur pass and, after the horizontal one, adds the edge rows that the vertical pass
// reads beyond the rectangle.
int Graphics_D3D11_Filter_Gauss(GraphFilterOperation* op, int pixelWidth, const float* weights) {
    int w, h;
    if (g_D3D11.device == nullptr) return -1;
    if (TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    const int entry = FilterGaussShaderEntry(pixelWidth);
    // The number of weights read from the caller's array: 8 for width 16, 16 for width 32 and 4
    // for any other width.
    const int count = pixelWidth == 16 ? 8 : pixelWidth == 32 ? 16 : 4;
    FilterRegisters c = {};
    int n = FilterGaussConstants(2, op->passIndex, weights, count, w, h, c);
    int result = RunD3D11(op, entry, c, n, 1, 1);
    if (result < 0 || op->passIndex != 0) return result;
    D3D11FilterSurface source, destination;
    // RunD3D11 hands back no shader, so the same handle is looked up again; it was already made
    // for the pass above.
    ShaderRecord* record = GetShaderRecord(GetFilterShader(entry));
    if (record == nullptr || Graphics_D3D11_GetFilterSurface(op->sourceHandle, 0, &source) < 0 ||
        Graphics_D3D11_GetFilterSurface(op->destinationHandle, 0, &destination) < 0)
        return -1;
    // This call takes no constants of its own, so it depends on the horizontal ones the pass has
    // just uploaded.
    return Graphics_D3D11_DrawFilterEdgeRows(Graphics_D3D11_UserShaderPixelObject(record), op, source, destination);
}

int Graphics_D3D11_Filter_DownScale(GraphFilterOperation* op, int factor) {
    int w, h;
    if (g_D3D11.device == nullptr) return -1;
    if (TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    FilterRegisters c = {};
    int n = FilterDownScaleConstants(factor, w, h, c);
    // The factor is also the divisor of the output size: a 256 x 128 rectangle with factor 4 is
    // drawn as 64 x 32. Bilinear sampling is on because the offsets aim at texel corners.
    return RunD3D11(op, FilterDownScaleShaderEntry(factor), c, n, 1, factor);
}

int Graphics_D3D11_Filter_BrightClip(GraphFilterOperation* op, int compare, float threshold, int fill,
                                     const FloatColor* fillColor, int premultiplied) {
    FilterRegisters c = {};
    if (fill) {
        const int n = FilterBrightClipConstants(threshold, fill, fillColor, c);
        return RunD3D11(op, FilterBrightClipShaderEntry(compare, fill, premultiplied), c, n, 0, 1);
    }
    // Without a fill the clipped pixels keep the target's: the program
    // without fill writes the mask of the kept pixels, which takes them out
    // of the target, and the one with a clear fill colour adds them (the
    // source's pixel where kept, nothing where clipped).
    const FloatColor clear = {0.0f, 0.0f, 0.0f, 0.0f};
    // Fill is passed as 1 even though there is none, so that the clear colour in register 2 is
    // written and uploaded; the same block serves both draws.
    const int n = FilterBrightClipConstants(threshold, 1, &clear, c);
    // The mask has to come first: run after the add, it would take out the pixels just added. If
    // it fails, the add is not drawn.
    if (RunD3D11(op, FilterBrightClipShaderEntry(compare, 0, premultiplied), c, n, 0, 1, -1, 0, nullptr, -1, 0,
                 kD3D11BlitMaskOut) < 0)
        return -1;
    return RunD3D11(op, FilterBrightClipShaderEntry(compare, 1, premultiplied), c, n, 0, 1, -1, 0, nullptr, -1, 0,
                    kD3D11BlitAdd);
}

int Graphics_D3D11_Filter_BrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    FilterRegisters c = {};
    int n = FilterBrightnessScaleConstants(minimum, maximum, c);
    // The premultiplied version of a shader stands right after the plain one in the name table, so
    // 1 is added to the entry; other kinds here do the same.
    return RunD3D11(op, kFilterEntryBrightnessScale + (premultiplied ? 1 : 0), c, n, 0, 1);
}

int Graphics_D3D11_Filter_Hsb(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                              int premultiplied) {
    FilterRegisters c = {};
    int n = FilterHsbConstants(hue, saturation, brightness, c);
    return RunD3D11(op, FilterHsbShaderEntry(2, hueLock, op->passIndex, premultiplied), c, n, 0, 1);
}

int Graphics_D3D11_Filter_Invert(GraphFilterOperation* op, int premultiplied) {
    FilterRegisters c = {};
    return RunD3D11(op, kFilterEntryInvert + (premultiplied ? 1 : 0), c, 0, 0, 1);
}

int Graphics_D3D11_Filter_Level(GraphFilterOperation* op, int premultiplied, float minimum, float maximum,
                                float outMinimum, float outMaximum) {
    FilterRegisters c = {};
    int n = FilterLevelConstants(minimum, maximum, outMinimum, outMaximum, c);
    // The gamma graph is the extra texture and is read from its table slot at each call. It has to
    // be there beforehand, as nothing in this function makes it.
    return RunD3D11(op, kFilterEntryLevel + (premultiplied ? 1 : 0), c, n, 1, 1,
                    FilterShaderHandleTable[kFilterShaderLevelGammaGraph]);
}

int Graphics_D3D11_Filter_TwoColor(GraphFilterOperation* op, const FloatColor* first, float threshold,
                                   const FloatColor* second, int premultiplied) {
    // Checked here because FilterTwoColorConstants reads through both pointers.
    if (first == nullptr || second == nullptr) return -1;
    FilterRegisters c = {};
    int n = FilterTwoColorConstants(first, threshold, second, c);
    return RunD3D11(op, kFilterEntryTwoColor + (premultiplied ? 1 : 0), c, n, 0, 1);
}

int Graphics_D3D11_Filter_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    // Without its gradient the program would read an unbound texture.
    if (g_D3D11.device == nullptr || GetGraphRecord(gradientGraph, 0) == nullptr) return -1;
    FilterRegisters c = {};
    int n = FilterGradientMapConstants(c);
    // The four versions lie in a row: 2 is added for reverse and 1 for premultiplied, so a
    // reversed premultiplied map uses entry 11 + 3 = 14.
    return RunD3D11(op, kFilterEntryGradientMap + (reverse ? 2 : 0) + (premultiplied ? 1 : 0), c, n, 0, 1,
                    Graphics_D3D11_GradientRowOf(gradientGraph));
}

int Graphics_D3D11_Filter_Replacement(GraphFilterOperation* op, int premultiplied, uint32_t target,
                                      uint32_t replacement) {
    FilterRegisters c = {};
    int n = FilterReplacementConstants(target, replacement, c);
    return RunD3D11(op, kFilterEntryReplacement + (premultiplied ? 1 : 0), c, n, 0, 1);
}

int Graphics_D3D11_Filter_PremultipliedAlpha(GraphFilterOperation* op) {
    FilterRegisters c = {};
    return RunD3D11(op, kFilterEntryPremultipliedAlpha, c, 0, 0, 1);
}

int Graphics_D3D11_Filter_InterpolatedAlpha(GraphFilterOperation* op) {
    FilterRegisters c = {};
    return RunD3D11(op, kFilterEntryInterpolatedAlpha, c, 0, 0, 1);
}

namespace {

// Constants of a YUV conversion from the graphs' sizes; -1 for a dead graph.
int YuvConstantsOf(const GraphFilterOperation* op, int uvGraph, FilterRegisters c, int* count) {
    // The UV defaults are placeholders for a call without a UV graph; FilterYuvConstants does not
    // read them then.
    int yw, yh, ytw, yth, uw = 0, uh = 0, utw = 1, uth = 1;
    if (QueryGraphSize(op->sourceHandle, &yw, &yh) < 0 || TextureSize(op->sourceHandle, &ytw, &yth) < 0) return -1;
    if (uvGraph >= 0 && (QueryGraphSize(uvGraph, &uw, &uh) < 0 || TextureSize(uvGraph, &utw, &uth) < 0)) return -1;
    *count = FilterYuvConstants(op->type, uvGraph >= 0, yw, yh, ytw, yth, uw, uh, utw, uth, c);
    return 0;
}

// The channel count of a graph's texture request: 1 or 2 for a channel
// graph, 0 for a colour graph (or none).
int GraphChannelCount(int graph) {
    // A dead graph or one without a hardware image also counts as 0, which
    // FilterYuvChannelConstants treats as a colour texture.
    const GraphRecord* r = GetGraphRecord(graph, 0);
    return r != nullptr && r->image != nullptr && r->image->hardware ? r->image->request.channelCount : 0;
}

} // namespace

int Graphics_D3D11_Filter_YuvToRgb(GraphFilterOperation* op, int uvGraph) {
    FilterRegisters c = {};
    int n = 0;
    if (g_D3D11.device == nullptr) return -1;
    // Fills register 0. With a UV graph the channel flags follow in register 1 and n becomes 2,
    // covering both.
    if (YuvConstantsOf(op, uvGraph, c, &n) < 0) return -1;
    // One- and two-channel textures hold their bytes in red and green.
    if (uvGraph >= 0)
        n = FilterYuvChannelConstants(GraphChannelCount(op->sourceHandle), GraphChannelCount(uvGraph), c);
    return RunD3D11(op, FilterYuvShaderEntry(op->type, uvGraph >= 0), c, n, 0, 1, uvGraph);
}

namespace {

// Shared by both scale filters. The output size is carried by the corner vertices, so the divisor
// stays 1, and the texture coordinates are limited to the operation's source rectangle.
int ScaleD3D11(GraphFilterOperation* op, int bicubic, int width, int height) {
    int w, h;
    if (g_D3D11.device == nullptr) return -1;
    if (TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    FilterRegisters c = {};
    int n = FilterScaleConstants(2, bicubic, w, h, c);
    float vertices[4][21];
    FilterScaleVertices(2, bicubic, width, height, w, h, vertices, &op->sourceRect);
    // The four corners lie one after another in memory, so the pass gets them as one run of 84
    // floats. They are on this function's stack and end with it.
    return RunD3D11(op, bicubic ? kFilterEntryBicubic : kFilterEntryLanczos3, c, n, 0, 1, -1, 0, &vertices[0][0]);
}

} // namespace

int Graphics_D3D11_Filter_BicubicScale(GraphFilterOperation* op, int width, int height) {
    return ScaleD3D11(op, 1, width, height);
}

int Graphics_D3D11_Filter_Lanczos3Scale(GraphFilterOperation* op, int width, int height) {
    return ScaleD3D11(op, 0, width, height);
}

// Each pass has its own shader, at entry kFilterEntrySsao plus 0, 1 or 2. The first works out the
// occlusion from depth, the second reads depth again along with the texture size, and the last
// brings in the colour and the mix graph.
int Graphics_D3D11_Filter_Ssao(GraphFilterOperation* op, int graph, const float* values, int color, float mix,
                               int mixGraph) {
    int w, h;
    if (g_D3D11.device == nullptr) return -1;
    if (TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    FilterRegisters c = {};
    switch (op->passIndex) {
    case 0: {
        double nearZ = 0.0, farZ = 0.0;
        Matrix4F projection, inverse;
        GetCameraProjectionForFilters(&nearZ, &farZ, &projection);
        // A projection that cannot be inverted gives an all-zero inverse, so no uninitialised
        // values reach the shader.
        if (InvertMatrixF(&inverse, &projection) < 0) std::memset(&inverse, 0, sizeof inverse);
        Set(c, 0, values[0], values[1], values[2], values[3]);
        Set(c, 1, float(nearZ), float(farZ), float(w), float(h));
        // Each register takes one column of the matrix, so the matrices are stored transposed: a
        // dot product of a row vector with register 2 + r gives component r of the projected
        // vector. The inverse follows in registers 6 to 9.
        for (int r = 0; r < 4; ++r) {
            Set(c, 2 + r, projection.m[0][r], projection.m[1][r], projection.m[2][r], projection.m[3][r]);
            Set(c, 6 + r, inverse.m[0][r], inverse.m[1][r], inverse.m[2][r], inverse.m[3][r]);
        }
        std::memcpy(c[10], SsaoSampleVectors(), sizeof(float) * 64 * 4);
        // The 74 registers are 10 for settings and matrices plus 64 samples, within the block's
        // 80. The 1 after the graph selects its depth texture, and the final 1 turns on wrapping
        // for this pass with the random graph.
        return RunD3D11(op, kFilterEntrySsao, c, 74, 0, 1, graph, 1, nullptr, GetSsaoRandomGraph(), 1);
    }
    case 1:
        Set(c, 0, 0.1f, 0.0f, 0.0f, 0.0f);
        Set(c, 1, float(w), float(h), 0.0f, 0.0f);
        return RunD3D11(op, kFilterEntrySsao + 1, c, 2, 0, 1, graph, 1);
    // Any pass index from 2 up lands here. The colour is unpacked to 0..1 channels, and the mix
    // graph is read through its ordinary texture, not its depth.
    default: {
        int red = 0, green = 0, blue = 0;
        UnpackScreenColor(uint32_t(color), &red, &green, &blue);
        Set(c, 0, float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 0.0f);
        Set(c, 1, mix, 0.0f, 0.0f, 0.0f);
        return RunD3D11(op, kFilterEntrySsao + 2, c, 2, 0, 1, mixGraph);
    }
    }
}

int Graphics_D3D11_Filter_FloatColorScale(GraphFilterOperation* op, const float* first, const float* second) {
    FilterRegisters c = {};
    int n = FilterFloatColorScaleConstants(first, second, c);
    return RunD3D11(op, kFilterEntryFloatColorScale, c, n, 0, 1);
}

// ---- Direct3D 9 kinds ----

int Graphics_D3D9_Filter_Mono(GraphFilterOperation* op, float cb, float cr) {
    FilterRegisters c = {};
    // The block is filled while the arguments are being evaluated. That is complete before RunD3D9
    // starts, and c is passed as a pointer, so the pass sees the finished registers.
    return RunD3D9(op, kFilterEntryMono, c, FilterMonoConstants(cb, cr, c), 1);
}

int Graphics_D3D9_Filter_Gauss(GraphFilterOperation* op, int pixelWidth, const float* weights) {
    int w, h;
    if (g_D3D9.device == nullptr || TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    const int count = pixelWidth == 16 ? 8 : pixelWidth == 32 ? 16 : 4;
    FilterRegisters c = {};
    int n = FilterGaussConstants(1, op->passIndex, weights, count, w, h, c);
    // The last argument asks for edge rows after the horizontal pass alone. RunD3D9 draws them
    // itself, while the shader is still selected, where the Direct3D 11 side makes a separate
    // call.
    return RunD3D9(op, FilterGaussShaderEntry(pixelWidth), c, n, 1, nullptr, 1, -1, op->passIndex == 0);
}

int Graphics_D3D9_Filter_DownScale(GraphFilterOperation* op, int factor) {
    int w, h;
    if (g_D3D9.device == nullptr || TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    FilterRegisters c = {};
    int n = FilterDownScaleConstants(factor, w, h, c);
    // Divisor and bilinear flag come in a different order from RunD3D11: here the factor stands
    // before the vertices and the flag after them.
    return RunD3D9(op, FilterDownScaleShaderEntry(factor), c, n, factor, nullptr, 1);
}

int Graphics_D3D9_Filter_BrightClip(GraphFilterOperation* op, int compare, float threshold, int fill,
                                    const FloatColor* fillColor, int premultiplied) {
    FilterRegisters c = {};
    int n = FilterBrightClipConstants(threshold, fill, fillColor, c);
    // One draw serves both cases on this side; with or without a fill, the choice lies in the
    // shader entry and the register count.
    return RunD3D9(op, FilterBrightClipShaderEntry(compare, fill, premultiplied), c, n, 1);
}

int Graphics_D3D9_Filter_BrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    FilterRegisters c = {};
    int n = FilterBrightnessScaleConstants(minimum, maximum, c);
    return RunD3D9(op, kFilterEntryBrightnessScale + (premultiplied ? 1 : 0), c, n, 1);
}

int Graphics_D3D9_Filter_Hsb(GraphFilterOperation* op, int hueLock, float hue, float saturation, float brightness,
                             int premultiplied) {
    FilterRegisters c = {};
    int n = FilterHsbConstants(hue, saturation, brightness, c);
    // The leading 1 selects the Direct3D 9 entries, where the pass index decides between the
    // conversion to HSB and the way back unless the hue is locked.
    return RunD3D9(op, FilterHsbShaderEntry(1, hueLock, op->passIndex, premultiplied), c, n, 1);
}

int Graphics_D3D9_Filter_Invert(GraphFilterOperation* op, int premultiplied) {
    FilterRegisters c = {};
    // With a count of 0, RunD3D9 neither sets nor clears any constants.
    return RunD3D9(op, kFilterEntryInvert + (premultiplied ? 1 : 0), c, 0, 1);
}

int Graphics_D3D9_Filter_Level(GraphFilterOperation* op, int premultiplied, float minimum, float maximum,
                               float outMinimum, float outMaximum) {
    FilterRegisters c = {};
    int n = FilterLevelConstants(minimum, maximum, outMinimum, outMaximum, c);
    return RunD3D9(op, kFilterEntryLevel + (premultiplied ? 1 : 0), c, n, 1, nullptr, 1,
                   FilterShaderHandleTable[kFilterShaderLevelGammaGraph]);
}

int Graphics_D3D9_Filter_TwoColor(GraphFilterOperation* op, const FloatColor* first, float threshold,
                                  const FloatColor* second, int premultiplied) {
    if (first == nullptr || second == nullptr) return -1;
    FilterRegisters c = {};
    int n = FilterTwoColorConstants(first, threshold, second, c);
    return RunD3D9(op, kFilterEntryTwoColor + (premultiplied ? 1 : 0), c, n, 1);
}

int Graphics_D3D9_Filter_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    // A dead gradient is refused here, since a negative extra graph would mean to RunD3D9 that
    // there is none and the pass would go ahead.
    if (GetGraphRecord(gradientGraph, 0) == nullptr) return -1;
    FilterRegisters c = {};
    int n = FilterGradientMapConstants(c);
    return RunD3D9(op, kFilterEntryGradientMap + (reverse ? 2 : 0) + (premultiplied ? 1 : 0), c, n, 1, nullptr, 0,
                   Graphics_D3D9_GradientRowOf(gradientGraph));
}

int Graphics_D3D9_Filter_Replacement(GraphFilterOperation* op, int premultiplied, uint32_t target,
                                     uint32_t replacement) {
    FilterRegisters c = {};
    int n = FilterReplacementConstants(target, replacement, c);
    return RunD3D9(op, kFilterEntryReplacement + (premultiplied ? 1 : 0), c, n, 1);
}

int Graphics_D3D9_Filter_PremultipliedAlpha(GraphFilterOperation* op) {
    FilterRegisters c = {};
    return RunD3D9(op, kFilterEntryPremultipliedAlpha, c, 0, 1);
}

int Graphics_D3D9_Filter_InterpolatedAlpha(GraphFilterOperation* op) {
    FilterRegisters c = {};
    return RunD3D9(op, kFilterEntryInterpolatedAlpha, c, 0, 1);
}

int Graphics_D3D9_Filter_YuvToRgb(GraphFilterOperation* op, int uvGraph) {
    FilterRegisters c = {};
    int n = 0;
    if (g_D3D9.device == nullptr || YuvConstantsOf(op, uvGraph, c, &n) < 0) return -1;
    // Without a UV graph uvGraph is negative, which RunD3D9 takes as no extra texture, so it can
    // be passed on as it is.
    return RunD3D9(op, FilterYuvShaderEntry(op->type, uvGraph >= 0), c, n, 1, nullptr, 0, uvGraph);
}

namespace {

int ScaleD3D9(GraphFilterOperation* op, int bicubic, int width, int height) {
    int w, h;
    if (g_D3D9.device == nullptr || TextureSize(op->sourceHandle, &w, &h) < 0) return -1;
    FilterRegisters c = {};
    int n = FilterScaleConstants(1, bicubic, w, h, c);
    float vertices[4][21];
    // API type 1 brings the half-pixel shift of the corner positions and, above, the two-register
    // layout of the constants.
    FilterScaleVertices(1, bicubic, width, height, w, h, vertices, &op->sourceRect);
    return RunD3D9(op, bicubic ? kFilterEntryBicubic : kFilterEntryLanczos3, c, n, 1, &vertices[0][0]);
}

} // namespace

int Graphics_D3D9_Filter_BicubicScale(GraphFilterOperation* op, int width, int height) {
    return ScaleD3D9(op, 1, width, height);
}

int Graphics_D3D9_Filter_Lanczos3Scale(GraphFilterOperation* op, int width, int height) {
    return ScaleD3D9(op, 0, width, height);
}

} // namespace DuZiz
