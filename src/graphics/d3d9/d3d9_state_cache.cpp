/*
 * Keeps a copy of the Direct3D 9 device state so that unchanged values are not sent again. A
 * typical setter returns -1 without a device and 0 if the copy already matches; otherwise it draws
 * what is waiting under the old state, sends the new value, updates the copy and sets
 * statesChanged. Fog, lights, material and matrices also go into shader constant registers, so
 * fixed-function and shader drawing work from the same values. A nonzero forceApply turns the
 * comparison off, for times when the copy may not match the device.
 */
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graphics_system_state.h"
#include "core/log.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

// Starts zeroed, which need not agree with the defaults of a new device; until each state has been
// sent once, only forceApply makes sure that a setter reaches the device.
D3D9StateCache g_D3D9StateCache = {};

namespace {

D3D9StateCache& S = g_D3D9StateCache;

bool Forcing() { return S.forceApply != 0; }

// Draws what waits before a state changes.
void FlushBeforeChange() {
    // Batched vertices take on whatever state the device has when they are drawn, so flushing
    // after the change would draw them with the wrong one.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// count is in registers of four floats, so data must hold 4 * count values. These helpers write to
// the library's own area of the shared constants.
void VertexF(int reg, const float* data, int count) {
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaLibrary, reg, data, count, 1);
}
void PixelF(int reg, const float* data, int count) {
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaLibrary, reg, data, count, 1);
}
void VertexB(int reg, BOOL value) {
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexBool, kD3D9AreaLibrary, reg, &value, 1, 1);
}

// Direct3D matrices multiply row vectors, while the registers hold one column each, so that a
// shader can get each result component with one dot product. The x translation in m[3][0] lands in
// out[3].
void Transposed(const D3DMATRIX* m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m->m[c][r];
}

void ColorValue(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Reorders to red, green, blue, alpha in the range 0 to 1: 0xFF800000 gives about (0.502, 0, 0,
// 1).
void ArgbFractions(DWORD argb, float out[4]) {
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// Position (with translation) and direction (without) of a light in view space.
void LightInView(const D3DLIGHT9& light, float position[4], float direction[4]) {
    // Uses the cached view matrix, so a view change leaves the positions in the registers out of
    // date until WriteLightPositions runs again.
    const D3DMATRIX& v = S.viewMatrix;
    const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
    const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
    for (int c = 0; c < 3; ++c) {
        position[c] = p[0] * v.m[0][c] + p[1] * v.m[1][c] + p[2] * v.m[2][c] + v.m[3][c];
        direction[c] = d[0] * v.m[0][c] + d[1] * v.m[1][c] + d[2] * v.m[2][c];
    }
    position[3] = 1.0f;
    direction[3] = 0.0f;
}

// Packs a light into seven registers: view-space position, view-space direction, diffuse,
// specular, ambient, then two with range, attenuation and cone terms. Setters write parts of this
// block by offset, so its order must stay in step with their register numbers.
void LightBlock(const D3DLIGHT9& light, float block[28]) {
    LightInView(light, block, block + 4);
    ColorValue(light.Diffuse, block + 8);
    ColorValue(light.Specular, block + 12);
    ColorValue(light.Ambient, block + 16);
    block[20] = light.Range * light.Range;
    block[21] = light.Falloff;
    block[22] = light.Attenuation0;
    block[23] = light.Attenuation1;
    // Theta and Phi are the full angles of the inner and outer cone, so each is halved before its
    // cosine is taken.
    const float cosHalfPhi = std::cos(light.Phi / 2.0f);
    const float difference = std::cos(light.Theta / 2.0f) - cosHalfPhi;
    block[24] = light.Attenuation2;
    block[25] = cosHalfPhi;
    // Stores the reciprocal so that fading between the cones needs no division. Theta of 60 and
    // Phi of 90 degrees give 0.866 - 0.707 = 0.159, stored as about 6.29. Equal angles would
    // divide by zero and get 100000, a nearly hard edge.
    block[26] = difference < 1e-7f ? 100000.0f : 1.0f / difference;
    block[27] = 0.0f;
}

// Rewrites only the first two registers of a light's block, the ones that depend on the view.
// Vertex constants have room for four lights from register 14 and pixel constants for more from
// 32, seven apart: light 2 goes to 28 and 46.
void WriteLightPositions(int index) {
    float block[8];
    LightInView(S.light[index], block, block + 4);
    if (index < 4) VertexF(14 + 7 * index, block, 2);
    PixelF(32 + 7 * index, block, 2);
}

// The per-pixel programs' flags of light `index` (0-5): on, point or spot,
// spot.
void WriteLightFlags(int index) {
    const D3DLIGHTTYPE type = S.light[index].Type;
    // A spot light sets both the second and the third flag; a directional light sets neither.
    const float flags[4] = {S.lightEnabled[index] ? 1.0f : 0.0f,
                            type == D3DLIGHT_POINT || type == D3DLIGHT_SPOT ? 1.0f : 0.0f,
                            type == D3DLIGHT_SPOT ? 1.0f : 0.0f, 0.0f};
    PixelF(kD3D9PixelLightFlagsRegister + index, flags, 1);
}

// Both switches share register 43, so a change of either one rewrites both.
void WriteColorSources() {
    const float c43[4] = {S.useVertexDiffuse ? 1.0f : 0.0f, S.useVertexSpecular ? 1.0f : 0.0f, 0, 0};
    VertexF(43, c43, 1);
}

// Linear and exponential fog share register 10, so a change of start, end or density rewrites the
// whole of it from the cache. The cache must hold the new value before this is called.
void WriteFogRange() {
    float offset, slope;
    LinearFogTerms(S.fogStart, S.fogEnd, &offset, &slope);
    const float c10[4] = {offset, slope, S.fogDensity, 2.7182817f};
    VertexF(10, c10, 1);
}

// The common path of the simple render states. value is what the caller asked for and what is
// compared; deviceValue is its translation for the device. Unchanged and newly set both return 0,
// so callers that add work on 0 do it in both cases.
int SetRenderStateCached(int& cached, int value, D3DRENDERSTATETYPE state, DWORD deviceValue) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && cached == value) return 0;
    FlushBeforeChange();
    SetD3D9RenderState(state, deviceValue);
    cached = value;
    S.statesChanged = 1;
    return 0;
}

// One address mode of one sampler or (index -1) of all 16.
int SetAddress(int D3D9SamplerCache::*field, D3DSAMPLERSTATETYPE type, int mode, int index) {
    // The member pointer selects U, V or W, so one routine serves all three. With index -1 the
    // call is skipped only if every sampler already has the mode; if one differs, all of them are
    // sent.
    if (!IsD3D9DeviceCreated()) return -1;
    if (index < -1 || index >= kD3D9Samplers) return -1;
    const int first = index < 0 ? 0 : index, last = index < 0 ? kD3D9Samplers - 1 : index;
    bool same = true;
    for (int i = first; i <= last; ++i) same = same && S.sampler[i].*field == mode;
    if (!Forcing() && same) return 0;
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
        SetD3D9SamplerState(i, type, mode);
        S.sampler[i].*field = mode;
    }
    S.statesChanged = 1;
    return 0;
}

} // namespace

// Only 1 switches the depth test on. Other values are cached as given but reach the device as 0.
int Graphics_D3D9_StateCache_SetZEnable(int value) {
    return SetRenderStateCached(S.zEnable, value, D3DRS_ZENABLE, value == 1 ? 1 : 0);
}
int Graphics_D3D9_StateCache_SetZWriteEnable(int value) {
    return SetRenderStateCached(S.zWriteEnable, value, D3DRS_ZWRITEENABLE, value);
}
int Graphics_D3D9_StateCache_SetZFunc(int value) { return SetRenderStateCached(S.zFunc, value, D3DRS_ZFUNC, value); }
int Graphics_D3D9_StateCache_SetDepthBias(int value) {
    return SetRenderStateCached(S.depthBias, value, D3DRS_DEPTHBIAS, static_cast<DWORD>(value));
}
int Graphics_D3D9_StateCache_SetFillMode(int value) { return SetRenderStateCached(S.fillMode, value, D3DRS_FILLMODE, value); }

// While forcing, the value goes out without a flush; otherwise what is waiting is drawn first.
int Graphics_D3D9_StateCache_SetShadeMode(int value) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.shadeMode == value) return 0;
    S.shadeMode = value;
    if (!Forcing()) FlushBeforeChange();
    SetD3D9RenderState(D3DRS_SHADEMODE, value);
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_SetCullMode(int value) {
    // 1 culls counter-clockwise faces, 2 clockwise ones, and any other value turns culling off.
    const DWORD cull = value == 2 ? D3DCULL_CW : value == 1 ? D3DCULL_CCW : D3DCULL_NONE;
    return SetRenderStateCached(S.cullMode, value, D3DRS_CULLMODE, cull);
}

int Graphics_D3D9_StateCache_SetSpecularEnable(int value) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.specularEnable == value) return 0;
    FlushBeforeChange();
    // The copy is updated only when the device accepts the value, so a refused one is tried again
    // on the next call.
    if (SetD3D9RenderState(D3DRS_SPECULARENABLE, value) != D3D_OK) return -1;
    S.specularEnable = value;
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_SetLighting(int value) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.lighting == value) return 0;
    SetD3D9RenderState(D3DRS_LIGHTING, value);
    S.lighting = value;
    S.statesChanged = 1;
    // Runs after the cache has the new value, since the light index is worked out anew for the
    // changed lighting state.
    Graphics_D3D9_Shader_UpdateLightIndex();
    return 0;
}

// Chooses whether diffuse colour comes from the vertex or the material, once as a render state for
// fixed-function drawing and once in register 43 for the shaders.
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int value) {
    int r = SetRenderStateCached(S.useVertexDiffuse, value, D3DRS_DIFFUSEMATERIALSOURCE,
                                 value ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    if (r == 0) WriteColorSources();
    return r;
}

int Graphics_D3D9_StateCache_SetUseVertexSpecular(int value) {
    int r = SetRenderStateCached(S.useVertexSpecular, value, D3DRS_SPECULARMATERIALSOURCE,
                                 value ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
    if (r == 0) WriteColorSources();
    return r;
}

// Makes no comparison, so each call flushes and sends. The colour is cached as fractions because
// Graphics_D3D9_UpdateLightColorConstants multiplies it by the material's ambient colour.
int Graphics_D3D9_StateCache_SetAmbientColor(DWORD argb) {
    if (!IsD3D9DeviceCreated()) return -1;
    FlushBeforeChange();
    SetD3D9RenderState(D3DRS_AMBIENT, argb);
    ArgbFractions(argb, S.ambient);
    S.statesChanged = 1;
    Graphics_D3D9_UpdateLightColorConstants();
    return 0;
}

int Graphics_D3D9_StateCache_SetFogEnable(int value) {
    int r = SetRenderStateCached(S.fogEnable, value, D3DRS_FOGENABLE, value);
    if (r == 0) {
        // The shaders have no render state to read, so boolean register 3 tells them whether fog
        // is on.
        VertexB(3, value ? TRUE : FALSE);
        Graphics_D3D9_Shader_UpdateLightIndex();
    }
    return r;
}

int Graphics_D3D9_StateCache_SetFogMode(int mode) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.fogMode == mode) return 0;
    FlushBeforeChange();
    SetD3D9RenderState(D3DRS_FOGVERTEXMODE, mode);
    S.fogMode = mode;
    if (g_GraphicsSystemState.programmableShaders) {
        // At most one of registers 0 to 2 is true; a mode that is none of the three clears them
        // all. Register 3 repeats the fog switch so that the four agree.
        VertexB(0, mode == D3DFOG_LINEAR);
        VertexB(1, mode == D3DFOG_EXP);
        VertexB(2, mode == D3DFOG_EXP2);
        VertexB(3, S.fogEnable ? TRUE : FALSE);
    }
    Graphics_D3D9_Shader_UpdateLightIndex();
    return 0;
}

int Graphics_D3D9_StateCache_SetFogColor(DWORD argb) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.fogColor == argb) return 0;
    FlushBeforeChange();
    SetD3D9RenderState(D3DRS_FOGCOLOR, argb);
    S.fogColor = argb;
    S.statesChanged = 1;
    float c8[4];
    ArgbFractions(argb, c8);
    // The shader's fog colour is given an alpha of 1 whatever the argument holds: 0x00FF0000
    // becomes (1, 0, 0, 1).
    c8[3] = 1.0f;
    PixelF(8, c8, 1);
    return 0;
}

// Start and end are compared one by one, so moving only the end sends one render state. Both feed
// the same register, which is written once after the two checks.
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end) {
    if (!IsD3D9DeviceCreated()) return -1;
    FlushBeforeChange();
    bool changed = false;
    if (Forcing() || S.fogStart != start) {
        DWORD bits;
        // SetRenderState takes a DWORD but reads the fog distances as floats, so the bit pattern
        // is copied; a cast would turn 100.0f into the integer 100.
        std::memcpy(&bits, &start, 4);
        SetD3D9RenderState(D3DRS_FOGSTART, bits);
        S.fogStart = start;
        changed = true;
    }
    if (Forcing() || S.fogEnd != end) {
        DWORD bits;
        std::memcpy(&bits, &end, 4);
        SetD3D9RenderState(D3DRS_FOGEND, bits);
        S.fogEnd = end;
        changed = true;
    }
    if (changed) {
        S.statesChanged = 1;
        WriteFogRange();
    }
    return 0;
}

int Graphics_D3D9_StateCache_SetFogDensity(float density) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.fogDensity == density) return 0;
    FlushBeforeChange();
    DWORD bits;
    std::memcpy(&bits, &density, 4);
    SetD3D9RenderState(D3DRS_FOGDENSITY, bits);
    S.fogDensity = density;
    S.statesChanged = 1;
    WriteFogRange();
    return 0;
}

// A null extra counts as four zeros. The call is skipped only if the material and the extra values
// both match byte for byte.
int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9* material, const float extra[4]) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!material) return -1;
    const float none[4] = {};
    if (!extra) extra = none;
    if (!Forcing() && std::memcmp(&S.material, material, sizeof *material) == 0 &&
        std::memcmp(S.materialExtra, extra, sizeof S.materialExtra) == 0)
        return 0;
    FlushBeforeChange();
    SetD3D9Material(material);
    S.material = *material;
    std::memcpy(S.materialExtra, extra, sizeof S.materialExtra);
    S.statesChanged = 1;
    float regs[12];
    ColorValue(material->Diffuse, regs);
    ColorValue(material->Specular, regs + 4);
    // Power shares its register with the first three extra values; the fourth is cached and
    // compared but does not go into these registers.
    regs[8] = material->Power, regs[9] = extra[0], regs[10] = extra[1], regs[11] = extra[2];
    VertexF(11, regs, 3);
    PixelF(2, regs, 3);
    // The material's ambient and emissive colours are not in the registers above. They reach the
    // shaders through these products, which must be formed anew for each material.
    Graphics_D3D9_UpdateLightColorConstants();
    return 0;
}

// Sends a light without comparing it with the cached one. Indices from kD3D9Lights up reach the
// device only, those below are cached too, and only the first kD3D9ShaderLights get shader
// constants.
int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9* light) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!light || index < 0) return -1;
    FlushBeforeChange();
    SetD3D9Light(index, light);
    if (index >= kD3D9Lights) return 0;      // sent to the device but not cached
    S.light[index] = *light;
    S.statesChanged = 1;
    if (index < kD3D9ShaderLights) {
        float block[28];
        LightBlock(*light, block);
        PixelF(32 + 7 * index, block, 7);
        WriteLightFlags(index);
        if (index < 4) {
            VertexF(14 + 7 * index, block, 7);
            // The colours go out a second time in a compact pixel block of three registers per
            // light, starting at register 9: diffuse, specular, ambient.
            PixelF(9 + 3 * index, block + 8, 3);
            // Each light has three boolean registers from 4 on: enabled, point or spot, and spot.
            // Light 1 uses 7, 8 and 9; the first of them is written by
            // Graphics_D3D9_StateCache_EnableLight.
            VertexB(5 + 3 * index, light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
            VertexB(6 + 3 * index, light->Type == D3DLIGHT_SPOT);
        }
    }
    // Must come after the blocks, which carry the light's plain ambient colour. For an enabled
    // light this replaces it with the product with the material's ambient.
    Graphics_D3D9_UpdateLightColorConstants();
    Graphics_D3D9_Shader_UpdateLightIndex();
    return 0;
}

int Graphics_D3D9_StateCache_EnableLight(int index, int on) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (index < 0 || index >= kD3D9Lights) return -1;
    // Normalised to 0 or 1, so that 2 and 1 do not count as a change.
    on = on ? 1 : 0;
    if (!Forcing() && S.lightEnabled[index] == on) return 0;
    FlushBeforeChange();
    EnableD3D9Light(index, on);
    S.lightEnabled[index] = on;
    // highestEnabledLight bounds the loop over the lights. Switching off the highest one searches
    // downwards for the next: with 0 and 3 on, turning 3 off passes 2 and 1 and stops at 0. With
    // no light left it becomes -1.
    if (on && index > S.highestEnabledLight) S.highestEnabledLight = index;
    if (!on && index == S.highestEnabledLight) {
        int i = index - 1;
        while (i >= 0 && !S.lightEnabled[i]) --i;
        S.highestEnabledLight = i;
    }
    if (index < 4 && g_GraphicsSystemState.programmableShaders) VertexB(4 + 3 * index, on);
    if (index < kD3D9ShaderLights) WriteLightFlags(index);
    S.statesChanged = 1;
    // The colour update skips disabled lights, so a light switched on now needs its ambient
    // product written here.
    Graphics_D3D9_UpdateLightColorConstants();
    Graphics_D3D9_Shader_UpdateLightIndex();
    return 0;
}

// Multiplies material and light ambient once here instead of in each shader run. The targets are
// the ambient registers inside the blocks of Graphics_D3D9_StateCache_SetLight: 18 + 7i in the
// vertex block, 11 + 3i and 36 + 7i in the pixel blocks. Call it after a change to a light, the
// material or the global ambient colour.
int Graphics_D3D9_UpdateLightColorConstants() {
    const D3DCOLORVALUE& ma = S.material.Ambient;
    for (int i = 0; i <= S.highestEnabledLight && i < kD3D9ShaderLights; ++i) {
        if (!S.lightEnabled[i]) continue;
        const D3DCOLORVALUE& la = S.light[i].Ambient;
        const float product[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
        if (i < 4) {
            VertexF(18 + 7 * i, product, 1);
            PixelF(11 + 3 * i, product, 1);
        }
        PixelF(36 + 7 * i, product, 1);
    }
    const D3DCOLORVALUE& me = S.material.Emissive;
    // The part that does not depend on any light: scene ambient times material ambient plus
    // emissive. Ambient 0.5, material 0.8 and emissive 0.1 give 0.5.
    const float global[4] = {S.ambient[0] * ma.r + me.r, S.ambient[1] * ma.g + me.g, S.ambient[2] * ma.b + me.b,
                             S.ambient[3] * ma.a + me.a};
    VertexF(1, global, 1);
    PixelF(1, global, 1);
    return 0;
}

// The world matrix is not kept in the cache, so each call sends it, to the device and transposed
// to vertex registers 94 to 97.
int Graphics_D3D9_StateCache_SetWorldMatrix(const D3DMATRIX* matrix) {
    if (!IsD3D9DeviceCreated()) return -1;
    SetD3D9Transform(D3DTS_WORLD, matrix);
    float t[16];
    Transposed(matrix, t);
    VertexF(94, t, 4);
    return 0;
}

int Graphics_D3D9_StateCache_SetViewMatrix(const D3DMATRIX* matrix) {
    if (!IsD3D9DeviceCreated()) return -1;
    FlushBeforeChange();
    SetD3D9Transform(D3DTS_VIEW, matrix);
    // Stored before the light loop below, because LightInView reads the view matrix from the
    // cache.
    S.viewMatrix = *matrix;
    S.statesChanged = 1;
    float t[16];
    Transposed(matrix, t);
    VertexF(6, t, 4);
    // Covers disabled lights too, so that one switched on later already has positions for the
    // current view.
    for (int i = 0; i < kD3D9ShaderLights; ++i) WriteLightPositions(i);
    return 0;
}

int Graphics_D3D9_StateCache_SetProjectionMatrix(const D3DMATRIX* matrix) {
    if (!IsD3D9DeviceCreated()) return -1;
    FlushBeforeChange();
    SetD3D9Transform(D3DTS_PROJECTION, matrix);
    S.statesChanged = 1;
    float t[16];
    Transposed(matrix, t);
    // Takes registers 2 to 5, directly below the view matrix at 6 to 9.
    VertexF(2, t, 4);
    return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int index) {
    return SetAddress(&D3D9SamplerCache::addressU, D3DSAMP_ADDRESSU, mode, index);
}
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int index) {
    return SetAddress(&D3D9SamplerCache::addressV, D3DSAMP_ADDRESSV, mode, index);
}
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int index) {
    return SetAddress(&D3D9SamplerCache::addressW, D3DSAMP_ADDRESSW, mode, index);
}
// Without a device or with a bad index it stops at U, before anything is sent.
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int index) {
    int r = Graphics_D3D9_StateCache_SetTextureAddressU(mode, index);
    if (r == 0) r = Graphics_D3D9_StateCache_SetTextureAddressV(mode, index);
    if (r == 0) r = Graphics_D3D9_StateCache_SetTextureAddressW(mode, index);
    return r;
}
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int index) {
    int r = Graphics_D3D9_StateCache_SetTextureAddressU(u, index);
    if (r == 0) r = Graphics_D3D9_StateCache_SetTextureAddressV(v, index);
    if (r == 0) r = Graphics_D3D9_StateCache_SetTextureAddressW(w, index);
    return r;
}

int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int type, int value) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (sampler < 0 || sampler >= kD3D9Samplers) return -1;
    int D3D9SamplerCache::*field;
    D3DSAMPLERSTATETYPE state;
    switch (type) {
    case 16: field = &D3D9SamplerCache::magFilter, state = D3DSAMP_MAGFILTER; break;
    case 17: field = &D3D9SamplerCache::minFilter, state = D3DSAMP_MINFILTER; break;
    case 18: field = &D3D9SamplerCache::mipFilter, state = D3DSAMP_MIPFILTER; break;
    default: return -1;
    }
    // 3 is none of the modes 0 to 2, so the next Graphics_D3D9_StateCache_SetTextureFilterMode
    // call is not skipped after one sampler has been set on its own.
    S.textureFilterMode = 3;
    if (!Forcing() && S.sampler[sampler].*field == value) return 0;
    SetD3D9SamplerState(sampler, state, value);
    S.sampler[sampler].*field = value;
    S.statesChanged = 1;
    return 0;
}

// Sets all samplers to one kind of filter. The whole call is skipped if the mode is unchanged;
// otherwise samplers that already have the right filters are left alone.
int Graphics_D3D9_StateCache_SetTextureFilterMode(int mode) {
    if (!IsD3D9DeviceCreated()) return -1;
    int mag, min, mip;
    switch (mode) {
    case 0: mag = min = mip = D3DTEXF_POINT; break;
    case 1: mag = min = mip = D3DTEXF_LINEAR; break;
    // Anisotropic filtering is used for shrinking only; enlarging and blending between mip levels
    // stay linear.
    case 2: mag = D3DTEXF_LINEAR, min = D3DTEXF_ANISOTROPIC, mip = D3DTEXF_LINEAR; break;
    default: return -1;
    }
    if (!Forcing() && S.textureFilterMode == mode) return 0;
    FlushBeforeChange();
    for (int i = 0; i < kD3D9Samplers; ++i) {
        D3D9SamplerCache& s = S.sampler[i];
        // The assignment inside the argument updates the copy together with the device.
        if (Forcing() || s.magFilter != mag) SetD3D9SamplerState(i, D3DSAMP_MAGFILTER, s.magFilter = mag);
        if (Forcing() || s.minFilter != min) SetD3D9SamplerState(i, D3DSAMP_MINFILTER, s.minFilter = min);
        if (Forcing() || s.mipFilter != mip) SetD3D9SamplerState(i, D3DSAMP_MIPFILTER, s.mipFilter = mip);
    }
    S.textureFilterMode = mode;
    S.statesChanged = 1;
    return 0;
}

// Clamps to at least 1 and, if the device's limit is known, to that limit: 32 on a device with 16
// becomes 16. The comparison uses the clamped value, so asking for 32 again changes nothing.
int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int index) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (index < -1 || index >= kD3D9Samplers) return -1;
    if (value <= 0) value = 1;
    if (S.deviceMaxAnisotropy > 0 && value > S.deviceMaxAnisotropy) value = S.deviceMaxAnisotropy;
    if (index < 0) {
        if (!Forcing() && S.globalAnisotropy == value) return 0;
        FlushBeforeChange();
        // The global form covers at least samplers 0 to 3, and more if the blend in use has more
        // stages, up to kD3D9Samplers.
        const int count = S.blendStageCount > 4 ? S.blendStageCount : 4;
        for (int i = 0; i < count && i < kD3D9Samplers; ++i) {
            SetD3D9SamplerState(i, D3DSAMP_MAXANISOTROPY, value);
            S.sampler[i].maxAnisotropy = value;
        }
        S.globalAnisotropy = value;
    } else {
        if (!Forcing() && S.sampler[index].maxAnisotropy == value) return 0;
        FlushBeforeChange();
        SetD3D9SamplerState(index, D3DSAMP_MAXANISOTROPY, value);
        S.sampler[index].maxAnisotropy = value;
        // -1 cannot equal a clamped value, so the next global call is sent even if it asks for the
        // same value as before.
        S.globalAnisotropy = -1;
    }
    S.statesChanged = 1;
    return 0;
}

namespace {
// The library's 2D vertex shader maps draw-target pixels to clip space
// through its own register; the viewport lies at the pixel origin plus the
// draw area.
void SendPixelToClip() {
    const D3DVIEWPORT9& v = S.viewport;
    // A viewport without width or height counts as 1 here, which avoids a division by zero.
    const float w = v.Width ? float(v.Width) : 1.0f, h = v.Height ? float(v.Height) : 1.0f;
    // The viewport fields are unsigned; they are converted to int first because the difference
    // from the origin can be negative.
    const float x = float(int(v.X) - S.pixelOriginX), y = float(int(v.Y) - S.pixelOriginY);
    // Scale in x and y, then offset. For 640x480 at the origin, pixel (0, 0) maps to (-1, 1) and
    // (640, 480) to (1, -1); y changes sign because pixels count downwards. A viewport 200 wide at
    // x = 100 has an x offset of -2, so pixel 100 maps to -1.
    const float toClip[4] = {2.0f / w, -2.0f / h, -1.0f - 2.0f * x / w, 1.0f + 2.0f * y / h};
    VertexF(kD3D9PixelToClipRegister, toClip, 1);
}
} // namespace

// Draws what is waiting and ends the scene before the change. The copy is updated only if the
// device accepts the viewport, so a refused one is not taken as set later.
int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9* viewport) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!viewport) return -1;
    if (!Forcing() && std::memcmp(&S.viewport, viewport, sizeof *viewport) == 0) return 0;
    FlushBeforeChange();
    Graphics_D3D9_EndScene();
    HRESULT hr = SetD3D9Viewport(viewport);
    if (hr != D3D_OK) {
        AddLogLineFormat(L"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
        return -1;
    }
    S.viewport = *viewport;
    S.statesChanged = 1;
    // The pixel mapping is derived from the cached viewport and must follow each change of it.
    SendPixelToClip();
    return 0;
}

// The origin is no device state. It only shifts the pixel mapping of the 2D vertex shader, so
// nothing but that register is sent.
int Graphics_D3D9_StateCache_SetPixelOrigin(int x, int y) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.pixelOriginX == x && S.pixelOriginY == y) return 0;
    FlushBeforeChange();
    S.pixelOriginX = x;
    S.pixelOriginY = y;
    SendPixelToClip();
    return 0;
}

// x2 and y2 lie just outside the area: (0, 0, 640, 480) gives a width of 640. The depth range is
// the full 0 to 1.
int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2) {
    D3DVIEWPORT9 v = {static_cast<DWORD>(x1), static_cast<DWORD>(y1), static_cast<DWORD>(x2 - x1),
                      static_cast<DWORD>(y2 - y1), 0.0f, 1.0f};
    return Graphics_D3D9_StateCache_SetViewport(&v);
}

// Ends the scene as the viewport setter does. The right and bottom edges of the RECT are
// exclusive.
int Graphics_D3D9_StateCache_SetScissorRect(const RECT* rect) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!rect) return -1;
    if (!Forcing() && std::memcmp(&S.scissor, rect, sizeof *rect) == 0) return 0;
    FlushBeforeChange();
    Graphics_D3D9_EndScene();
    SetD3D9ScissorRect(rect);
    S.scissor = *rect;
    S.statesChanged = 1;
    return 0;
}

// The surface pointer is cached without a reference of its own, so whoever releases a bound
// surface must also clear the entry, as Graphics_D3D9_Terminate does.
int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (index < 0 || index >= kD3D9RenderTargets) return -1;
    if (!Forcing() && S.renderTarget[index] == surface) return 0;
    FlushBeforeChange();
    SetD3D9RenderTarget(index, surface);
    S.renderTarget[index] = surface;
    S.statesChanged = 1;
    if (index == 0 && surface) {
        // The device resets its viewport to the new target; keep the copy in step.
        S.pixelOriginX = S.pixelOriginY = 0;
        D3DSURFACE_DESC desc = {};
        if (surface->GetDesc(&desc) == D3D_OK) {
            D3DVIEWPORT9 v = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
            // Forced, because the cached viewport may equal the full target while the device has
            // just changed its own. The origin is zeroed beforehand, so the pixel mapping sent
            // along fits the new target.
            const int saved = S.forceApply;
            S.forceApply = 1;
            Graphics_D3D9_StateCache_SetViewport(&v);
            S.forceApply = saved;
        }
    }
    return 0;
}

int Graphics_D3D9_StateCache_SetFVF(DWORD fvf) {
    if (!IsD3D9DeviceCreated()) return -1;
    // In Direct3D 9 an FVF code and a vertex declaration replace each other. A matching code is
    // therefore skipped only when no declaration has been set since.
    if (!Forcing() && S.fvf == fvf && !S.declaration) return 0;
    FlushBeforeChange();
    S.declaration = nullptr;
    SetD3D9FVF(fvf);
    S.fvf = fvf;
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.declaration == declaration) return 0;
    SetD3D9VertexDeclaration(declaration);
    S.declaration = declaration;
    // The declaration has displaced the FVF code on the device, so the cached code is forgotten
    // and the next Graphics_D3D9_StateCache_SetFVF does not take it as still set.
    S.fvf = 0;
    S.statesChanged = 1;
    return 0;
}

// Formats with XYZRHW are already in screen coordinates and bypass the matrices; those with XYZ
// are transformed. An id outside 0 to 9 gives 0.
DWORD D3D9VertexFormatFvf(int id) {
    switch (id) {
    case 0: case 2: return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    case 1: return D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    case 3: case 4: return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    case 5: return D3DFVF_XYZ | D3DFVF_DIFFUSE;
    case 6: return D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    case 7: case 8: return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
    case 9: return 0x844;
    default: return 0;
    }
}

// The 2D formats use the library's vertex shader with a declaration when programmable shaders are
// on and both objects exist. The 3D formats 5 to 8, and 2D ones without those objects, go through
// the FVF code.
int Graphics_D3D9_StateCache_SetVertexFormat(int id) {
    if (id < 0 || id > 9) return -1;
    const bool format2D = id <= 4 || id == 9;
    IDirect3DVertexDeclaration9* declaration = g_D3D9VertexDecls.batch[id];
    if (g_GraphicsSystemState.programmableShaders && format2D && g_D3D9BaseShaders.vertex2D && declaration) {
        Graphics_D3D9_StateCache_SetVertexShader(g_D3D9BaseShaders.vertex2D, 1);
        return Graphics_D3D9_StateCache_SetVertexDeclaration(declaration);
    }
    return Graphics_D3D9_StateCache_SetFVF(D3D9VertexFormatFvf(id));
}

int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int libraryShader) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.vertexShader == shader) return 0;
    SetD3D9VertexShader(shader);
    S.vertexShader = shader;
    // Remembered so that Graphics_D3D9_StateCache_ResetVertexShader can tell the library's shader
    // from one set by the user.
    S.vertexShaderIsLibrary = libraryShader;
    S.statesChanged = 1;
    return 0;
}

// Goes back to fixed-function vertices. With keepLibraryShader a library shader stays bound, which
// saves setting it again for the next draw; forcing removes it all the same.
int Graphics_D3D9_StateCache_ResetVertexShader(int keepLibraryShader) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (keepLibraryShader && S.vertexShaderIsLibrary && S.vertexShader && !Forcing()) return 0;
    if (!Forcing() && !S.vertexShader && !S.declaration) return 0;
    FlushBeforeChange();
    SetD3D9VertexShader(nullptr);
    SetD3D9VertexDeclaration(nullptr);
    S.vertexShader = nullptr;
    S.vertexShaderIsLibrary = 0;
    // The device has lost its declaration too, so declaration and FVF code are both cleared and
    // the next vertex format is sent afresh.
    S.declaration = nullptr;
    S.fvf = 0;
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int libraryShader) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.pixelShader == shader) return 0;
    FlushBeforeChange();
    SetD3D9PixelShader(shader);
    S.pixelShader = shader;
    S.pixelShaderIsLibrary = libraryShader;
    // Binding one of the library's own pixel shaders does not count as a state change; a user's
    // shader does.
    if (!libraryShader) S.statesChanged = 1;
    return 0;
}

// The pixel counterpart of Graphics_D3D9_StateCache_ResetVertexShader: a library shader stays if
// asked to, unless forcing.
int Graphics_D3D9_StateCache_ResetPixelShader(int keepLibraryShader) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (keepLibraryShader && S.pixelShaderIsLibrary && S.pixelShader && !Forcing()) return 0;
    if (!Forcing() && !S.pixelShader) return 0;
    FlushBeforeChange();
    SetD3D9PixelShader(nullptr);
    S.pixelShader = nullptr;
    S.pixelShaderIsLibrary = 0;
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.streamBuffer == buffer && S.streamStride == stride) return 0;
    // A null buffer is only recorded, and the device keeps the previous one. Because the copy no
    // longer matches that buffer, setting it again later does send it.
    if (buffer) SetD3D9StreamSource(buffer, stride);
    S.streamBuffer = buffer;
    S.streamStride = stride;
    return 0;
}

int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing() && S.indexBuffer == buffer) return 0;
    // As with the vertex buffer, null changes only the copy.
    if (buffer) SetD3D9Indices(buffer);
    S.indexBuffer = buffer;
    return 0;
}

int Graphics_D3D9_StateCache_SetTextureTransform(int on, const D3DMATRIX* matrix, int index) {
    if (!IsD3D9DeviceCreated()) return -1;
    // Index -1 means stages 0 to 3 together. A matrix is required when switching on and optional
    // when switching off.
    if (index < -1 || index >= 8 || (on && !matrix)) return -1;
    on = on ? 1 : 0;
    auto apply = [&](int stage) {
        // COUNT3 makes the stage pass on three transformed coordinates.
        SetD3D9TextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, on ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
        if (matrix) {
            SetD3D9Transform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), matrix);
            S.textureTransform[stage] = *matrix;
        }
        S.textureTransformOn[stage] = on;
    };
    if (index < 0) {
        FlushBeforeChange();
        for (int stage = 0; stage < 4; ++stage) apply(stage);
        S.statesChanged = 1;
        return 0;
    }
    // A stage the device does not have is ignored and still returns 0.
    if (index >= g_D3D9Caps.stageCount) return 0;
    // Only off to off is skipped. A stage that stays on is sent again, since its matrix may
    // differ.
    if (!Forcing() && !S.textureTransformOn[index] && !on) return 0;
    FlushBeforeChange();
    apply(index);
    S.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_StateCache_ResetTexCoordIndex() {
    if (!IsD3D9DeviceCreated()) return -1;
    FlushBeforeChange();
    // The blend cache learns the indices too: a later fixed-function
    // stage set skips an index it believes is set already.
    for (int stage = 0; stage < g_D3D9Caps.stageCount; ++stage) {
        SetD3D9TextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        if (stage < 16) g_D3D9BlendCache.applied.stages[stage].texCoordIndex = stage;
    }
    return 0;
}

// Puts the device into the state the library's drawing starts from. Some values are sent again
// from the cache, others are fixed here, and the shaders and buffers are unbound. Most calls go
// straight to the device, so the copies are updated by hand alongside.
int Graphics_D3D9_DeviceState_ResetStandard() {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!Forcing()) FlushBeforeChange();
    // Addressing is the user's choice, so it is sent again from the cache and not reset; only the
    // first four samplers are covered.
    for (int i = 0; i < 4; ++i) {
        SetD3D9SamplerState(i, D3DSAMP_ADDRESSU, S.sampler[i].addressU);
        SetD3D9SamplerState(i, D3DSAMP_ADDRESSV, S.sampler[i].addressV);
    }
    // The blend cache learns these stage states too (see
    // Graphics_D3D9_StateCache_ResetTexCoordIndex).
    BlendStageEntry* applied = g_D3D9BlendCache.applied.stages;
    // Stages 1 and 2 read the second set of texture coordinates, stages 0 and 3 the first.
    const DWORD texCoord[4] = {0, 1, 1, 0};
    for (int stage = 0; stage < 4; ++stage) {
        SetD3D9TextureStageState(stage, D3DTSS_TEXCOORDINDEX, texCoord[stage]);
        applied[stage].texCoordIndex = static_cast<int>(texCoord[stage]);
    }
    // D3DTSS_RESULTARG is sent only if the device can write to the temporary register; on others
    // the state has no use.
    if (g_D3D9Caps.tempRegisterUsable)
        for (int stage = 0; stage < 4; ++stage) {
            SetD3D9TextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
            applied[stage].result = 0;
        }
    SetD3D9RenderState(D3DRS_SHADEMODE, S.shadeMode);
    SetD3D9RenderState(D3DRS_LIGHTING, S.lighting);
    // The copy follows the device, or a later request for the old cull
    // mode would be taken as unchanged.
    SetD3D9RenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    S.cullMode = 0;
    SetD3D9RenderState(D3DRS_DITHERENABLE, FALSE);
    const float vc0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pc0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    VertexF(0, vc0, 1);
    PixelF(0, pc0, 1);
    // With 0 even the library's own shaders are removed.
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    // Sent directly, because Graphics_D3D9_StateCache_SetVertexBuffer and
    // Graphics_D3D9_StateCache_SetIndexBuffer do not pass null on to the device.
    SetD3D9StreamSource(nullptr, 0);
    SetD3D9Indices(nullptr);
    S.streamBuffer = nullptr;
    S.streamStride = 0;
    S.indexBuffer = nullptr;
    return 0;
}

// Clears only the copy and sends nothing to the device. Afterwards the next non-null buffer,
// shader or declaration counts as a change and is sent, even if it is the one used last.
void Graphics_D3D9_StateCache_ClearVertexInput() {
    S.streamBuffer = nullptr;
    S.streamStride = 0;
    S.indexBuffer = nullptr;
    S.vertexShader = nullptr;
    S.pixelShader = nullptr;
    S.declaration = nullptr;
    S.fvf = 0;
}

} // namespace DuZiz
