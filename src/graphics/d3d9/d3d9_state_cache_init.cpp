// The whole-state steps of the device-state cache: the set-up after every
// device creation, the forced re-issue of the basic states, and the
// refresh from the front end's state after a restore.
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

namespace {
// Brings a Direct3D 9 device and the cache S, which mirrors its states, into agreement in three
// passes. Initialize writes starting values to the device, the cache, the draw words and the
// vertex batch, then hands over to ReapplyBasic and opens the scene. ReapplyBasic sends the cached
// values back through the cache's own setters, with S.forceApply raised so that equal values still
// go out. RefreshAll does the same over a wider set of states, taking some values from g_DrawState
// and the rest from the cache, and ends in ReapplyBasic too. The cache has to hold the wanted
// values before ReapplyBasic runs.
D3D9StateCache& S = g_D3D9StateCache;

// Direct3D numbers its address modes from 1, so 0 in the draw state can only mean that none was
// chosen, and it becomes clamping.
int AddressOr(int mode) { return mode == 0 ? D3DTADDRESS_CLAMP : mode; }

// Any mode but 1 and 2 gives point sampling, so 0 and 3 do as well. Mode 2 keeps the mip filter
// linear because Direct3D 9 has anisotropic filtering only for magnification and minification.
void Filters(int mode, DWORD* mag, DWORD* min, DWORD* mip) {
    if (mode == 1) *mag = *min = *mip = D3DTEXF_LINEAR;
    else if (mode == 2) *mag = *min = D3DTEXF_ANISOTROPIC, *mip = D3DTEXF_LINEAR;
    else *mag = *min = *mip = D3DTEXF_POINT;
}

// The states the cache keeps no copy of: the vertex-texture samplers and
// the fixed lighting switches. A new device starts without them, so every
// device creation, a restore's too, sets them.
void SetUncachedDefaults() {
    for (DWORD v = D3DVERTEXTEXTURESAMPLER0; v <= D3DVERTEXTEXTURESAMPLER3; ++v) {
        SetD3D9SamplerState(v, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        SetD3D9SamplerState(v, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        SetD3D9SamplerState(v, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        SetD3D9SamplerState(v, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        SetD3D9SamplerState(v, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        SetD3D9SamplerState(v, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    SetD3D9RenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    SetD3D9RenderState(D3DRS_NORMALIZENORMALS, TRUE);
}

// Both blending variants: without and with the base pixel shader.
void ApplyBothBlendVariants() {
    // Raised before each of the two calls, so that the second variant does not depend on what the
    // first call leaves in the flag.
    g_D3D9DrawWords.blendStatesDirty = 1;
    Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 0);
    g_D3D9DrawWords.blendStatesDirty = 1;
    Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
}
} // namespace

// Returns -1 with nothing touched when there is no device. Sampler and render states go straight
// to the device here, with the cache fields filled in beside them; the fields that are only cached
// reach the device through ReapplyBasic further down.
int Graphics_D3D9_DeviceState_Initialize() {
    if (!IsD3D9DeviceCreated()) return -1;
    const DrawState& d = g_DrawState;
    ResetFilterShaderTable();
    Graphics_D3D9_PresetBatchBuffers();

    DWORD mag, min, mip;
    // Uses the mode cached before this call; the field is set to 3 only later on.
    Filters(S.textureFilterMode, &mag, &min, &mip);
    for (int i = 0; i < kD3D9Samplers; ++i) {
        D3D9SamplerCache& s = S.sampler[i];
        s.addressU = AddressOr(d.textureAddressU[i]);
        s.addressV = AddressOr(d.textureAddressV[i]);
        s.addressW = AddressOr(d.textureAddressW[i]);
        SetD3D9SamplerState(i, D3DSAMP_ADDRESSU, s.addressU);
        SetD3D9SamplerState(i, D3DSAMP_ADDRESSV, s.addressV);
        SetD3D9SamplerState(i, D3DSAMP_ADDRESSW, s.addressW);
        SetD3D9SamplerState(i, D3DSAMP_MAGFILTER, s.magFilter = mag);
        SetD3D9SamplerState(i, D3DSAMP_MINFILTER, s.minFilter = min);
        SetD3D9SamplerState(i, D3DSAMP_MIPFILTER, s.mipFilter = mip);
        // No device call is needed: 1 is Direct3D's own default for a new device.
        s.maxAnisotropy = 1;
    }
    SetUncachedDefaults();
    const float fogEnd = 1.0f, fogStart = 0.0f;
    DWORD endBits, startBits;
    // Render states are passed as DWORDs, so the fog distances must go in as their float bit
    // patterns: 1.0f is 0x3F800000. A plain conversion would pass the integer 1, which the device
    // would read as a float of almost zero.
    std::memcpy(&endBits, &fogEnd, 4);
    std::memcpy(&startBits, &fogStart, 4);
    SetD3D9RenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetD3D9RenderState(D3DRS_LIGHTING, TRUE);
    SetD3D9RenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    SetD3D9RenderState(D3DRS_DITHERENABLE, FALSE);
    SetD3D9RenderState(D3DRS_SPECULARENABLE, TRUE);
    SetD3D9RenderState(D3DRS_FOGENABLE, FALSE);
    SetD3D9RenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    SetD3D9RenderState(D3DRS_FOGCOLOR, 0);
    SetD3D9RenderState(D3DRS_FOGSTART, startBits);
    SetD3D9RenderState(D3DRS_FOGEND, endBits);
    // Fills the cache from the device, so that ReapplyBasic has a valid material to send back.
    GetD3D9Material(&S.material);
    // A new device has every light off. Enables cached for an earlier
    // device (a restart of the graphics in the same process) would make the
    // next enable of that light look done and leave it dark.
    for (int& on : S.lightEnabled) on = 0;
    S.highestEnabledLight = -1;

    Graphics_D3D9_ResetBlendCache();
    S.blendStageCount = 0;

    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    // Only cached here; ReapplyBasic sends it. A size that is not positive falls back to its own
    // default, so a width of 0 with a height of 600 gives 640 by 600.
    S.viewport = D3DVIEWPORT9{0, 0, DWORD(screen.widthOrDefault > 0 ? screen.widthOrDefault : 640),
                              DWORD(screen.heightOrDefault > 0 ? screen.heightOrDefault : 480), 0.0f, 1.0f};
    // Pointers kept from an earlier device must not survive. Slot 0 needs no device call, since a
    // new device already draws into its back buffer.
    for (auto*& target : S.renderTarget) target = nullptr;
    S.renderTarget[0] = g_D3D9Caps.backBuffer;
    S.zEnable = 1, S.zWriteEnable = 0, S.zFunc = D3DCMP_LESSEQUAL, S.depthBias = 0;
    S.fillMode = D3DFILL_SOLID, S.cullMode = 0, S.shadeMode = D3DSHADE_FLAT, S.lighting = 1;
    S.globalAnisotropy = 1;
    // The density is the device's own default: nothing here sets it, and
    // the front end has no setter for it, so exponential fog takes this
    // value from the first device, the shaders and every restored device.
    S.fogEnable = 0, S.fogMode = 0, S.fogColor = 0, S.fogStart = 0.0f, S.fogEnd = 1.0f, S.fogDensity = 1.0f;
    S.specularEnable = 1;
    // 3 lies outside the range 0 to 2 that ReapplyBasic passes on, so it makes no filter-mode call
    // for it.
    S.textureFilterMode = 3;

    D3D9DrawStateWords& w = g_D3D9DrawWords;
    // Has to come before the assignments below, which it would overwrite. It also resets
    // drawTexture, which ReapplyBasic binds, so no texture from an earlier device is bound again.
    w = D3D9DrawStateWords{};
    w.alphaTestFunc = -1;
    w.blendStatesDirty = 1;
    S.statesChanged = 1;

    D3D9VertexBatch& b = g_D3D9Batch;
    b.diffuse = 0xFFFFFFFF;
    b.skipDraw = 0;
    b.sceneOpen = 0;
    b.pendingCount = 0;
    b.vertexType = 1;
    b.dimension = 0;
    // The same choice as in RefreshAll, vertexType + 3 * dimension: 1 + 3 * 0 = 1.
    b.writePointer = b.buffer[1];

    Graphics_D3D9_DeviceState_ReapplyBasic();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_PrepareDraw(0);
    // One point at (0, 0) waits in the textured batch; the next flush draws
    // it. The next preparation chooses the vertex kind again.
    Graphics_D3D9_SetBatchVertexType(1);
    uint8_t* at = Graphics_D3D9_ReserveVertices(1, D3DPT_POINTLIST);
    // Eight zero bytes are two floats of 0.0, the x and y of the point.
    std::memset(at, 0, 8);
    w.blendStatesDirty = 1;
    Graphics_D3D9_CommitVertices(1);
    return 0;
}

int Graphics_D3D9_DeviceState_ReapplyBasic() {
    // The old value is put back at the end instead of 0, because RefreshAll calls this with the
    // flag already raised and relies on it until its own end.
    const int saved = S.forceApply;
    S.forceApply = 1;
    S.statesChanged = 1;
    Graphics_D3D9_StateCache_SetFogEnable(S.fogEnable);
    // A copy, so that the setter is not given a pointer into the cache it updates. The scissor,
    // material, light and matrix copies serve the same end.
    const D3DVIEWPORT9 viewport = S.viewport;
    Graphics_D3D9_StateCache_SetViewport(&viewport);
    const RECT scissor = S.scissor;
    // Initialize sets no scissor, so the cached one may still be empty; applying an empty
    // rectangle would clip away every pixel.
    if (scissor.right > scissor.left && scissor.bottom > scissor.top) Graphics_D3D9_StateCache_SetScissorRect(&scissor);
    Graphics_D3D9_DrawState_SetTexture(g_D3D9DrawWords.drawTexture);
    // Runs ahead of the filter, blend and depth calls, so that the cached values have the last
    // word on any state they share.
    Graphics_D3D9_DeviceState_ResetStandard();
    if (S.textureFilterMode >= 0 && S.textureFilterMode <= 2) Graphics_D3D9_StateCache_SetTextureFilterMode(S.textureFilterMode);
    ApplyBothBlendVariants();
    Graphics_D3D9_StateCache_SetZEnable(S.zEnable);
    Graphics_D3D9_StateCache_SetZWriteEnable(S.zWriteEnable);
    Graphics_D3D9_StateCache_SetZFunc(S.zFunc);
    Graphics_D3D9_StateCache_SetDepthBias(S.depthBias);
    Graphics_D3D9_StateCache_SetFillMode(S.fillMode);
    Graphics_D3D9_StateCache_SetCullMode(S.cullMode);
    Graphics_D3D9_StateCache_SetShadeMode(S.shadeMode);
    const D3DMATERIAL9 material = S.material;
    float extra[4];
    std::memcpy(extra, S.materialExtra, sizeof extra);
    Graphics_D3D9_StateCache_SetMaterial(&material, extra);
    Graphics_D3D9_StateCache_SetSpecularEnable(S.specularEnable);
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(S.useVertexDiffuse);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(S.useVertexSpecular);
    if (IsD3D9DeviceCreated()) Graphics_D3D9_ShaderConstant_ReapplyMirrors(&g_D3D9ShaderConstants);
    S.forceApply = saved;
    return 0;
}

// Needs the forced flag throughout: the cache still describes the lost device, so an unforced
// setter could take a value for already set.
int Graphics_D3D9_DeviceState_RefreshAll() {
    const DrawState& d = g_DrawState;
    const int saved = S.forceApply;
    S.forceApply = 1;
    SetD3D9RenderState(D3DRS_DITHERENABLE, FALSE);
    SetUncachedDefaults();
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    // Waiting vertices are dropped, not drawn, and writing starts again at the head of the current
    // kind's buffer: type 1 with dimension 1 gives buffer 4.
    g_D3D9Batch.pendingCount = 0;
    g_D3D9Batch.writePointer = g_D3D9Batch.buffer[g_D3D9Batch.vertexType + 3 * g_D3D9Batch.dimension];
    // Copied by value because the setters below may change the live words, while the later calls
    // still need the earlier settings.
    const D3D9DrawStateWords w = g_D3D9DrawWords;
    Graphics_D3D9_DrawState_SetBlendMode(w.blendMode, w.blendParam, w.customFactors, w.textureAlpha, w.alphaTest);
    Graphics_D3D9_DrawState_SetIgnoreTextureColor(w.ignoreTextureColor);
    Graphics_D3D9_DrawState_SetKeepDestAlpha(w.keepDestAlpha);
    Graphics_D3D9_StateCache_SetCullMode(d.cullMode);
    if (d.textureFilterMode >= 0 && d.textureFilterMode <= 2) Graphics_D3D9_StateCache_SetTextureFilterMode(d.textureFilterMode);
    Graphics_D3D9_StateCache_SetShadeMode(S.shadeMode);
    Graphics_D3D9_StateCache_SetMaxAnisotropy(d.maxAnisotropy, -1);
    Graphics_D3D9_StateCache_SetCullMode(d.cullMode);
    // Every sampler: the new device has all of them at its own default,
    // while the cache still holds what the last device had.
    for (int i = 0; i < kD3D9Samplers; ++i)
        Graphics_D3D9_StateCache_SetTextureAddressUVW(AddressOr(d.textureAddressU[i]), AddressOr(d.textureAddressV[i]),
                                                      AddressOr(d.textureAddressW[i]), i);
    for (int i = 0; i < 8; ++i) {
        const D3DMATRIX m = S.textureTransform[i];
        Graphics_D3D9_StateCache_SetTextureTransform(S.textureTransformOn[i], &m, i);
    }
    Graphics_D3D9_StateCache_SetFogEnable(d.fogEnable);
    Graphics_D3D9_StateCache_SetFogMode(S.fogMode);
    Graphics_D3D9_StateCache_SetFogColor(static_cast<DWORD>(d.fogColor));
    Graphics_D3D9_StateCache_SetFogStartEnd(d.fogStart, d.fogEnd);
    Graphics_D3D9_StateCache_SetFogDensity(S.fogDensity);
    Graphics_D3D9_StateCache_SetZEnable(S.zEnable);
    Graphics_D3D9_StateCache_SetZWriteEnable(S.zWriteEnable);
    Graphics_D3D9_StateCache_SetZFunc(S.zFunc);
    Graphics_D3D9_StateCache_SetDepthBias(S.depthBias);
    Graphics_D3D9_StateCache_SetFillMode(d.fillMode);
    const D3DMATERIAL9 material = S.material;
    float extra[4];
    std::memcpy(extra, S.materialExtra, sizeof extra);
    Graphics_D3D9_StateCache_SetMaterial(&material, extra);
    Graphics_D3D9_StateCache_SetSpecularEnable(S.specularEnable);
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(S.useVertexDiffuse);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(S.useVertexSpecular);
    // The cache holds red, green, blue, alpha as floats, while the device wants ARGB bytes. {0.5,
    // 0, 1, 1} gives 0xFF7F00FF, as 127.5 is cut to 127. The values must stay within 0 to 1, or a
    // channel spills into its neighbour.
    const DWORD ambient = DWORD(S.ambient[3] * 255) << 24 | DWORD(S.ambient[0] * 255) << 16 |
                          DWORD(S.ambient[1] * 255) << 8 | DWORD(S.ambient[2] * 255);
    Graphics_D3D9_StateCache_SetAmbientColor(ambient);
    Graphics_D3D9_StateCache_SetLighting(S.lighting);
    for (int i = 0; i < kD3D9Lights; ++i)
        if (S.light[i].Type != 0) {
            // Type 0 is no Direct3D light type, so a slot never filled is skipped. The light is
            // set before it is enabled, because enabling an undefined light makes Direct3D supply
            // a default directional one.
            const D3DLIGHT9 light = S.light[i];
            Graphics_D3D9_StateCache_SetLight(i, &light);
            Graphics_D3D9_StateCache_EnableLight(i, S.lightEnabled[i]);
        }
    const IntRect& area = d.drawArea;
    if (area.right > area.left && area.bottom > area.top) {
        const int x = S.pixelOriginX, y = S.pixelOriginY;   // a sub-graph's place
        // Viewport and scissor move together: an area of (0, 0, 100, 50) at origin (200, 30)
        // becomes (200, 30, 300, 80). With an empty area neither is set here.
        Graphics_D3D9_SetViewportRect(area.left + x, area.top + y, area.right + x, area.bottom + y);
        const RECT scissor = {area.left + x, area.top + y, area.right + x, area.bottom + y};
        Graphics_D3D9_StateCache_SetScissorRect(&scissor);
    }
    Graphics_D3D9_StateCache_ResetTexCoordIndex();
    ApplyBothBlendVariants();
    // Comes last because it sends what the cache holds; before the calls above, that would still
    // be the last device's values.
    Graphics_D3D9_DeviceState_ReapplyBasic();
    S.forceApply = saved;
    return 0;
}

} // namespace DuZiz
