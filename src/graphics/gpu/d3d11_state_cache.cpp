/*
 * Keeps a record of the Direct3D 11 pipeline state so that a request matching what is already
 * recorded costs no device call. Setters for samplers, rasterizer, depth-stencil and blend first
 * draw whatever is pending, then change a description and mark it dirty;
 * Graphics_D3D11_StateCache_ApplyDirty later turns dirty descriptions into state objects and binds
 * them. Viewport, targets, shaders, buffers and views go to the context at once. Common
 * descriptions map to a slot in a table of shared objects, and the rest get an object owned by the
 * binding. The force flag switches the comparisons off, which is how
 * Graphics_D3D11_StateCache_RefreshAll and Graphics_D3D11_StateCache_SetDefaults push the whole
 * record out again.
 */
#include "graphics/gpu/d3d11_state_cache.h"
#include "core/log.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/graph/texture_format.h"
#include <cstring>

namespace DuZiz {

// All zeroes is not a usable state: a fill mode or cull mode of 0, for example, is no Direct3D
// value. Graphics_D3D11_StateCache_SetDefaults has to fill the descriptions before the first
// apply.
D3D11StateCache g_D3D11StateCache = {};

// Indexed by the factor codes callers pass in the custom blend, so the order is part of the
// interface. Codes 4 and 5 together, for example, give source alpha and one minus source alpha,
// the usual transparency.
const D3D11_BLEND kD3D11BlendFactorOfCode[11] = {
    D3D11_BLEND_ZERO,      D3D11_BLEND_ONE,        D3D11_BLEND_SRC_COLOR,      D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR,  D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT,
};
// Indexed by the custom blend's operation code, so entries must keep their places.
const D3D11_BLEND_OP kD3D11BlendOpOfCode[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT,
                                               D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN,
                                               D3D11_BLEND_OP_MAX};

namespace {

D3D11StateCache& C() { return g_D3D11StateCache; }

// Draws what is pending before a drawing state changes.
void FlushBeforeChange() {
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// Packs the sparse D3D11_FILTER values into 0 to 17 so they can serve as a digit of the shared
// sampler index. Linear filtering is 21 and gives 7, anisotropic is 85 and gives 8. A filter
// outside the list gives -1, and its sampler is then created for the one slot instead of being
// shared.
int FilterIndex(D3D11_FILTER filter) {
    static const int kFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};
    for (int i = 0; i < 18; ++i)
        if (kFilters[i] == int(filter)) return i;
    return -1;
}

// The limits are plus and minus the largest float, meaning no clamp on the mip level. The
// comparison is exact, so they must stay the same literals as in
// Graphics_D3D11_StateCache_SetDefaults, or no default sampler would be shared.
bool IsStandardLodRange(float minLod, float maxLod) { return minLod == -3.402823466e38f && maxLod == 3.402823466e38f; }

// Declared without a body on purpose of use: only the four state types specialised below can be
// released through it, and another type fails to build. Each version accepts null and leaves null
// behind, so releasing twice does nothing the second time.
template <class Object> void ReleaseObject(Object*& object);
template <> void ReleaseObject(ID3D11SamplerState*& o) {
    if (o) ReleaseD3D11SamplerState(o);
    o = nullptr;
}
template <> void ReleaseObject(ID3D11RasterizerState*& o) {
    if (o) ReleaseD3D11RasterizerState(o);
    o = nullptr;
}
template <> void ReleaseObject(ID3D11DepthStencilState*& o) {
    if (o) ReleaseD3D11DepthStencilState(o);
    o = nullptr;
}
template <> void ReleaseObject(ID3D11BlendState*& o) {
    if (o) ReleaseD3D11BlendState(o);
    o = nullptr;
}

// Forgets the bound object; releases it when it belongs to the binding.
template <class Object> void DropBound(Object*& bound, int& owned) {
    // `owned` is set only for an object created for this one binding. A shared object stays alive
    // in its table and only the pointer to it is cleared, since other slots may use the same one.
    if (owned) ReleaseObject(bound);
    bound = nullptr;
    owned = 0;
}

// Rebuilds the sampler of every changed slot and binds neighbouring changed slots with one call.
// With slots 2, 3 and 5 dirty, slot 2 opens a run, slot 4 closes it and binds 2 and 3, slot 5
// opens another and slot 6 binds it. Returns -1 if any sampler could not be created, after the
// other slots were still handled.
int ApplySamplers() {
    D3D11StateCache& c = C();
    c.anySamplerDirty = 0;
    int runStart = -1;
    int result = 0;
    auto bindRun = [&](int end) {
        // `end` is exclusive, and with no open run this does nothing, so it can be called at each
        // unchanged slot.
        if (runStart >= 0) D3D11Context_PSSetSamplers(UINT(runStart), UINT(end - runStart), &c.sampler[runStart]);
        runStart = -1;
    };
    // A slot whose sampler the device refuses (an address mode of 0 from model
    // data, say) is left out and the walk goes on: the slots around it were
    // changed too and their dirty marks are already spent.
    for (int slot = 0; slot <= kD3D11SamplerSlots; ++slot) {
        // The loop goes one step past the last slot, where `changed` is false by definition; that
        // extra step binds a run reaching the last slot. The bound test must come first because
        // samplerDirty has no such entry.
        bool changed = slot < kD3D11SamplerSlots && (c.samplerDirty[slot] || c.forceFlag);
        if (!changed) {
            bindRun(slot);
            continue;
        }
        c.samplerDirty[slot] = 0;
        DropBound(c.sampler[slot], c.samplerOwned[slot]);
        int index = Graphics_D3D11_SharedSamplerIndex(c.samplerDesc[slot]);
        if (index >= 0) {
            // Shared objects are created on first use. After a failure the entry is put back to
            // null, so a later request for the same description tries again instead of binding a
            // bad pointer.
            if (!c.sharedSamplers[index] && FAILED(CreateD3D11SamplerState(&c.samplerDesc[slot], &c.sharedSamplers[index]))) {
                c.sharedSamplers[index] = nullptr;
                AddLogLine(L"ID3D11SamplerState の作成に失敗しました　箇所２\n");
                result = -1;
                // Binds the run collected so far and ends it before this slot, because a run is
                // passed to the context as one unbroken stretch of the array.
                bindRun(slot);
                continue;
            }
            c.sampler[slot] = c.sharedSamplers[index];
        } else {
            if (FAILED(CreateD3D11SamplerState(&c.samplerDesc[slot], &c.sampler[slot]))) {
                c.sampler[slot] = nullptr;
                AddLogLine(L"ID3D11SamplerState の作成に失敗しました　箇所１\n");
                result = -1;
                bindRun(slot);
                continue;
            }
            c.samplerOwned[slot] = 1;
        }
        if (runStart < 0) runStart = slot;
    }
    return result;
}

// Finds or creates the object for the current description and binds it. The dirty mark is cleared
// before the creation, so a description the device refuses is tried and logged once, not again at
// each draw, until a setter changes it or the force flag is on. On failure nothing is bound and
// the context keeps its former state.
int ApplyRasterizer() {
    D3D11StateCache& c = C();
    c.rasterizerDirty = 0;
    DropBound(c.rasterizer, c.rasterizerOwned);
    int index = Graphics_D3D11_SharedRasterizerIndex(c.rasterizerDesc);
    if (index >= 0) {
        if (!c.sharedRasterizers[index] &&
            FAILED(CreateD3D11RasterizerState(&c.rasterizerDesc, &c.sharedRasterizers[index]))) {
            c.sharedRasterizers[index] = nullptr;
            AddLogLine(L"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
            return -1;
        }
        c.rasterizer = c.sharedRasterizers[index];
    } else {
        if (FAILED(CreateD3D11RasterizerState(&c.rasterizerDesc, &c.rasterizer))) {
            c.rasterizer = nullptr;
            AddLogLine(L"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
            return -1;
        }
        c.rasterizerOwned = 1;
    }
    D3D11Context_RSSetState(c.rasterizer);
    return 0;
}

// Works like ApplyRasterizer: a shared object where the description has an index, an owned one
// otherwise, and no bind after a failed creation.
int ApplyDepthStencil() {
    D3D11StateCache& c = C();
    c.depthStencilDirty = 0;
    DropBound(c.depthStencil, c.depthStencilOwned);
    int index = Graphics_D3D11_SharedDepthStencilIndex(c.depthStencilDesc);
    if (index >= 0) {
        if (!c.sharedDepthStencils[index] &&
            FAILED(CreateD3D11DepthStencilState(&c.depthStencilDesc, &c.sharedDepthStencils[index]))) {
            c.sharedDepthStencils[index] = nullptr;
            AddLogLine(L"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
            return -1;
        }
        c.depthStencil = c.sharedDepthStencils[index];
    } else {
        if (FAILED(CreateD3D11DepthStencilState(&c.depthStencilDesc, &c.depthStencil))) {
            c.depthStencil = nullptr;
            AddLogLine(L"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
            return -1;
        }
        c.depthStencilOwned = 1;
    }
    D3D11Context_OMSetDepthStencilState(c.depthStencil);
    return 0;
}

int ApplyBlend() {
    D3D11StateCache& c = C();
    c.blendDirty = 0;
    DropBound(c.blend, c.blendOwned);
    // Row 32 is built from the caller's codes and a row outside the table from explicitBlendDesc.
    // Neither is determined by its row number alone, so these objects cannot sit in the shared
    // table; each gets its own object, released at the next change.
    if (c.blendRow < 0 || c.blendRow == 32 || c.blendRow >= kD3D11BlendRows) {
        D3D11_BLEND_DESC desc;
        Graphics_D3D11_BuildBlendDesc(c.blendRow == 32 ? 32 : -1, c.customBlend, c.keepDestAlpha, &desc);
        if (FAILED(CreateD3D11BlendState(&desc, &c.blend))) {
            c.blend = nullptr;
            AddLogLine(c.blendRow == 32 ? L"ID3D11BlendState の作成に失敗しました　箇所３\n"
                                        : L"ID3D11BlendState の作成に失敗しました　箇所１\n");
            return -1;
        }
        c.blendOwned = 1;
    } else {
        // Each table row has two shared entries, the second for the variant that keeps the
        // target's alpha. Row 3 uses entry 6 normally and entry 7 with keepDestAlpha.
        int index = c.blendRow * 2 + (c.keepDestAlpha ? 1 : 0);
        if (!c.sharedBlends[index]) {
            D3D11_BLEND_DESC desc;
            Graphics_D3D11_BuildBlendDesc(c.blendRow, c.customBlend, c.keepDestAlpha, &desc);
            if (FAILED(CreateD3D11BlendState(&desc, &c.sharedBlends[index]))) {
                c.sharedBlends[index] = nullptr;
                AddLogLine(L"ID3D11BlendState の作成に失敗しました　箇所２\n");
                return -1;
            }
        }
        c.blend = c.sharedBlends[index];
    }
    // The constant blend factor. None of the eleven factor codes refers to it, so its value has no
    // effect on a custom blend.
    const float factors[4] = {0, 0, 0, 0};
    D3D11Context_OMSetBlendState(c.blend, factors);
    return 0;
}

// The flushing-setter pattern over one int field of a description.
template <class T> int SetField(T& field, T value, int& dirty) {
    // Without a device nothing is recorded either, so a setting made too early is lost and the
    // caller sees -1.
    if (!g_D3D11.device) return -1;
    if (!C().forceFlag && field == value) return 0;
    // The flush has to come before the write: pending vertices were queued under the old value and
    // must be drawn with it.
    FlushBeforeChange();
    field = value;
    dirty = 1;
    C().drawSettingsChanged = 1;
    return 0;
}

enum AddressAxis { kAxisU, kAxisV, kAxisW };
// Returns a reference into the description, so SetAddress can both compare and write the chosen
// axis.
D3D11_TEXTURE_ADDRESS_MODE& AddressOf(D3D11_SAMPLER_DESC& d, AddressAxis axis) {
    return axis == kAxisU ? d.AddressU : axis == kAxisV ? d.AddressV : d.AddressW;
}

// Sets one axis for one slot, or for all 16 when `slot` is negative. The first pass only looks for
// a difference, so that a request that changes nothing does not break up the pending batch; the
// second marks just the slots that really change.
int SetAddress(AddressAxis axis, int mode, int slot) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    if (slot > 15) return -1;
    const auto value = D3D11_TEXTURE_ADDRESS_MODE(mode);
    int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool differs = false;
    for (int i = first; i <= last; ++i) differs = differs || AddressOf(c.samplerDesc[i], axis) != value;
    if (!differs && !c.forceFlag) return 0;
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
        if (!c.forceFlag && AddressOf(c.samplerDesc[i], axis) == value) continue;
        AddressOf(c.samplerDesc[i], axis) = value;
        c.samplerDirty[i] = 1;
        c.anySamplerDirty = 1;
    }
    c.drawSettingsChanged = 1;
    return 0;
}

// Only width and height count; format, mip count and sample count are not looked at.
bool SameSize(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
    return a.Width == b.Width && a.Height == b.Height;
}

} // namespace

// Library modes are 1 for back and 2 for front; any other number turns culling off.
D3D11_CULL_MODE Graphics_D3D11_CullModeOfLibraryMode(int mode) {
    return mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
}
// The inverse of the function above, which lets Graphics_D3D11_StateCache_RefreshAll feed the
// recorded cull mode back through its setter unchanged.
int Graphics_D3D11_LibraryModeOfCullMode(D3D11_CULL_MODE mode) {
    return mode == D3D11_CULL_FRONT ? 2 : mode == D3D11_CULL_BACK ? 1 : 0;
}
D3D11_FILTER Graphics_D3D11_FilterOfTextureFilterMode(int mode) {
    switch (mode) {
    case 0: return D3D11_FILTER_MIN_MAG_MIP_POINT;
    case 1: return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    case 2: return D3D11_FILTER_ANISOTROPIC;
    // Not a Direct3D filter; Graphics_D3D11_StateCache_SetTextureFilterMode tests for the negative
    // value and refuses the mode.
    default: return D3D11_FILTER(-1);
    }
}

// Gives each common sampler description its own number, or -1 when a field lies outside what the
// number can express. Every field that is not part of the number must therefore be checked against
// one fixed value, or two different samplers would share an object.
int Graphics_D3D11_SharedSamplerIndex(const D3D11_SAMPLER_DESC& d) {
    int aniso = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
    int filter = FilterIndex(d.Filter);
    if (aniso < 0 || filter < 0 || d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS ||
        d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f || d.BorderColor[2] != 0.0f ||
        d.BorderColor[3] != 0.0f || !IsStandardLodRange(d.MinLOD, d.MaxLOD))
        return -1;
    auto inRange = [](int a) { return a >= 0 && a < 6; };
    if (!inRange(d.AddressU) || !inRange(d.AddressV) || !inRange(d.AddressW)) return -1;
    // A mixed-radix number: filter, U, V, W in base 6, then three anisotropy steps. Point
    // filtering (0), clamp on all axes (3) and anisotropy 16 (step 2) give 3, then 21, then 129,
    // and finally 3 * 129 + 2 = 389. The largest result is 11663, so the shared table needs 11664
    // entries.
    return aniso + 3 * (int(d.AddressW) + 6 * (int(d.AddressV) + 6 * (int(d.AddressU) + 6 * filter)));
}

// Same contract as the sampler index: -1 for a description with a bias, scissor, line smoothing or
// counter-clockwise front, which gets an object of its own.
int Graphics_D3D11_SharedRasterizerIndex(const D3D11_RASTERIZER_DESC& d) {
    if (d.FrontCounterClockwise || d.DepthBias || d.DepthBiasClamp != 0.0f || d.SlopeScaledDepthBias != 0.0f ||
        d.ScissorEnable || d.AntialiasedLineEnable)
        return -1;
    if (d.FillMode < 2 || d.FillMode > 3 || d.CullMode < 1 || d.CullMode > 3) return -1;
    // The parts occupy separate bits: two flags in bits 0 and 1, fill mode (2 or 3) in bits 2 and
    // 3, cull mode (1 to 3) in bits 4 and 5. Solid, no culling, depth clip and multisample give 12
    // + 16 + 2 + 1 = 31; the highest value is 63.
    return int(d.FillMode) * 4 + int(d.CullMode) * 16 + (d.DepthClipEnable ? 2 : 0) + (d.MultisampleEnable ? 1 : 0);
}

// Only descriptions with stencil off and all its fields at their neutral values are shared, since
// the number holds nothing about the stencil.
int Graphics_D3D11_SharedDepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC& d) {
    auto keepAlways = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
        return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
               f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    if (d.StencilEnable || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF || !keepAlways(d.FrontFace) ||
        !keepAlways(d.BackFace))
        return -1;
    if (d.DepthFunc < 1 || d.DepthFunc > 8) return -1;
    // The comparison runs from 1 to 8, so steps of 9 keep the groups apart. Depth test on, writes
    // on and less-equal (4) give 18 + 9 + 4 = 31; the highest value is 35.
    return (d.DepthEnable ? 18 : 0) + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + int(d.DepthFunc);
}

// Fills a blend description from a table row, from the caller's seven codes (row 32), or from
// explicitBlendDesc for a row outside the table. customBlend holds enable, source, target and
// operation for colour, then source, target and operation for alpha. keepDestAlpha acts on
// ordinary table rows only.
void Graphics_D3D11_BuildBlendDesc(int row, const int customBlend[7], int keepDestAlpha, D3D11_BLEND_DESC* desc) {
    if (row < 0 || row >= kD3D11BlendRows) {
        *desc = g_D3D11StateCache.explicitBlendDesc;
        return;
    }
    std::memset(desc, 0, sizeof(*desc));
    D3D11_RENDER_TARGET_BLEND_DESC entry = kD3D11BlendTable[row].blend;
    if (row == 32) {
        // Codes outside the tables fall back to factor one and operation add instead of reading
        // past the array.
        auto factor = [](int code) { return code >= 0 && code < 11 ? kD3D11BlendFactorOfCode[code] : D3D11_BLEND_ONE; };
        auto op = [](int code) { return code >= 0 && code < 5 ? kD3D11BlendOpOfCode[code] : D3D11_BLEND_OP_ADD; };
        entry.BlendEnable = customBlend[0] ? TRUE : FALSE;
        entry.SrcBlend = factor(customBlend[1]);
        entry.DestBlend = factor(customBlend[2]);
        entry.BlendOp = op(customBlend[3]);
        // Direct3D does not accept colour factors in the alpha equation, so codes 2, 3, 6 and 7
        // must not be given for the two alpha factors; the creation in ApplyBlend would fail.
        entry.SrcBlendAlpha = factor(customBlend[4]);
        entry.DestBlendAlpha = factor(customBlend[5]);
        entry.BlendOpAlpha = op(customBlend[6]);
        entry.RenderTargetWriteMask = 15;
    } else if (keepDestAlpha) {
        // Alpha becomes 0 times the source plus 1 times the target, so the target's alpha survives
        // while colour still blends by the row.
        entry.SrcBlendAlpha = D3D11_BLEND_ZERO;
        entry.DestBlendAlpha = D3D11_BLEND_ONE;
        entry.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
    // Independent blending stays off from the memset, so Direct3D reads only the first entry; the
    // others are filled alike.
    for (auto& target : desc->RenderTarget) target = entry;
}

// Sets the filter of one slot, or of all when `slot` is negative. A slot above 15 is ignored with
// 0, unlike in the address setters, which return -1.
int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int slot) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    if (slot > 15) return 0;
    if (slot < 0) {
        bool all = true;
        for (const auto& d : c.samplerDesc) all = all && d.Filter == filter;
        if (all && !c.forceFlag) return 0;
        if (filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
            filter == D3D11_FILTER_ANISOTROPIC)
            c.textureFilterMode = -1;
    } else {
        // One slot may now differ from the rest, so no single mode describes them all. With -1
        // here the next Graphics_D3D11_StateCache_SetTextureFilterMode cannot return early and
        // looks at each slot.
        c.textureFilterMode = -1;
    }
    int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    for (int i = first; i <= last; ++i) {
        if (!c.forceFlag && c.samplerDesc[i].Filter == filter) continue;
        FlushBeforeChange();
        c.samplerDesc[i].Filter = filter;
        c.samplerDirty[i] = 1;
        c.anySamplerDirty = 1;
        c.drawSettingsChanged = 1;
    }
    return 0;
}

// Sets all three axes together, so a change costs one flush where three separate axis calls could
// cost three.
int Graphics_D3D11_StateCache_SetTextureAddress(int mode, int slot) {
    if (!g_D3D11.device) return -1;
    if (slot > 15) return -1;
    D3D11StateCache& c = C();
    const auto value = D3D11_TEXTURE_ADDRESS_MODE(mode);
    int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool differs = false;
    for (int i = first; i <= last; ++i) {
        const auto& d = c.samplerDesc[i];
        differs = differs || d.AddressU != value || d.AddressV != value || d.AddressW != value;
    }
    if (!differs && !c.forceFlag) return 0;
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
        auto& d = c.samplerDesc[i];
        if (!c.forceFlag && d.AddressU == value && d.AddressV == value && d.AddressW == value) continue;
        d.AddressU = d.AddressV = d.AddressW = value;
        c.samplerDirty[i] = 1;
        c.anySamplerDirty = 1;
    }
    c.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int slot) { return SetAddress(kAxisU, mode, slot); }
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int slot) { return SetAddress(kAxisV, mode, slot); }
int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int slot) { return SetAddress(kAxisW, mode, slot); }
// All three axes are tried even when one fails, and one failure is enough for -1.
int Graphics_D3D11_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot) {
    int a = Graphics_D3D11_StateCache_SetTextureAddressU(u, slot);
    int b = Graphics_D3D11_StateCache_SetTextureAddressV(v, slot);
    int d = Graphics_D3D11_StateCache_SetTextureAddressW(w, slot);
    return a < 0 || b < 0 || d < 0 ? -1 : 0;
}

int Graphics_D3D11_StateCache_SetMaxAnisotropy(int anisotropy, int slot) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    if (slot > 15) return 0;
    // Held to the 1 to 16 range Direct3D allows: 0 becomes 1 and 40 becomes 16.
    const UINT value = UINT(anisotropy <= 0 ? 1 : anisotropy > 16 ? 16 : anisotropy);
    if (slot < 0) {
        if (c.maxAnisotropy == int(value) && !c.forceFlag) return 0;
        c.maxAnisotropy = int(value);
    } else {
        // -1 means the slots no longer share one known value, so the next call for all slots
        // compares them one by one.
        c.maxAnisotropy = -1;
    }
    int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool differs = false;
    for (int i = first; i <= last; ++i) differs = differs || c.samplerDesc[i].MaxAnisotropy != value;
    if (!differs && !c.forceFlag) return 0;
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
        if (!c.forceFlag && c.samplerDesc[i].MaxAnisotropy == value) continue;
        c.samplerDesc[i].MaxAnisotropy = value;
        c.samplerDirty[i] = 1;
        c.anySamplerDirty = 1;
    }
    c.drawSettingsChanged = 1;
    return 0;
}

// Sets one filter for all slots and remembers the mode, which makes a repeated request a single
// comparison. The remembered mode is also what Graphics_D3D11_StateCache_RefreshAll applies again.
int Graphics_D3D11_StateCache_SetTextureFilterMode(int mode) {
    if (!g_D3D11.device) return -1;
    D3D11_FILTER filter = Graphics_D3D11_FilterOfTextureFilterMode(mode);
    if (int(filter) < 0) return -1;
    D3D11StateCache& c = C();
    if (c.textureFilterMode == mode && !c.forceFlag) return 0;
    FlushBeforeChange();
    for (int i = 0; i < kD3D11SamplerSlots; ++i) {
        if (!c.forceFlag && c.samplerDesc[i].Filter == filter) continue;
        c.samplerDesc[i].Filter = filter;
        c.samplerDirty[i] = 1;
        c.anySamplerDirty = 1;
    }
    c.textureFilterMode = mode;
    c.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StateCache_SetDepthEnable(int enable) {
    return SetField(C().depthStencilDesc.DepthEnable, BOOL(enable ? TRUE : FALSE), C().depthStencilDirty);
}
int Graphics_D3D11_StateCache_SetDepthWriteEnable(int enable) {
    return SetField(C().depthStencilDesc.DepthWriteMask,
                    enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO, C().depthStencilDirty);
}
int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC func) {
    return SetField(C().depthStencilDesc.DepthFunc, func, C().depthStencilDirty);
}
int Graphics_D3D11_StateCache_SetDepthBias(int bias) {
    return SetField(C().rasterizerDesc.DepthBias, INT(bias), C().rasterizerDirty);
}
int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode) {
    return SetField(C().rasterizerDesc.FillMode, mode, C().rasterizerDirty);
}
int Graphics_D3D11_StateCache_SetCullMode(int libraryCullMode) {
    return SetField(C().rasterizerDesc.CullMode, Graphics_D3D11_CullModeOfLibraryMode(libraryCullMode),
                    C().rasterizerDirty);
}

// Only records the request; ApplyBlend builds the object later. The seven custom values are
// compared for every row, so a change in them marks the blend dirty even when the row takes its
// values from the table.
int Graphics_D3D11_StateCache_SetBlendMode(int row, int customEnable, int srcFactor, int dstFactor, int op,
                                           int srcAlphaFactor, int dstAlphaFactor, int alphaOp, int keepDestAlpha) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    const int custom[7] = {customEnable, srcFactor, dstFactor, op, srcAlphaFactor, dstAlphaFactor, alphaOp};
    if (!c.forceFlag && c.blendRow == row && c.keepDestAlpha == keepDestAlpha &&
        std::memcmp(c.customBlend, custom, sizeof(custom)) == 0)
        return 0;
    FlushBeforeChange();
    c.blendRow = row;
    std::memcpy(c.customBlend, custom, sizeof(custom));
    c.keepDestAlpha = keepDestAlpha;
    c.blendDirty = 1;
    c.drawSettingsChanged = 1;
    return 0;
}

// Sends the viewport at once instead of marking it dirty, so pending vertices must be drawn first.
// That flush is left out while the force flag is on.
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT* viewport) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    const D3D11_VIEWPORT& v = c.viewport;
    if (!c.forceFlag && v.TopLeftX == viewport->TopLeftX && v.TopLeftY == viewport->TopLeftY &&
        v.Width == viewport->Width && v.Height == viewport->Height)
        return 0;
    if (!c.forceFlag) FlushBeforeChange();
    D3D11Context_RSSetViewports(viewport);
    c.viewport = *viewport;
    return 0;
}

// Takes two corners, not a size: (10, 20, 110, 70) becomes a 100 by 50 viewport at (10, 20). The
// depth range is the full 0 to 1.
int Graphics_D3D11_StateCache_SetViewportRect(float x1, float y1, float x2, float y2) {
    const D3D11_VIEWPORT v = {x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f};
    return Graphics_D3D11_StateCache_SetViewport(&v);
}

// Binds all eight colour targets and the depth buffer together, but only when every bound texture
// has the same width and height. On a mismatch it returns -1 and the context keeps its former
// targets. Empty slots are skipped, and without a colour target the depth buffer is bound alone.
int Graphics_D3D11_StateCache_ApplyRenderTargets() {
    D3D11StateCache& c = C();
    const D3D11_TEXTURE2D_DESC* first = nullptr;
    for (int i = 0; i < 8; ++i) {
        if (!c.renderTargetTexture[i]) continue;
        if (!first) first = &c.renderTargetDesc[i];
        else if (!SameSize(*first, c.renderTargetDesc[i])) return -1;
    }
    if (first && c.depthTexture && !SameSize(*first, c.depthDesc)) return -1;
    D3D11Context_OMSetRenderTargets(8, c.renderTargetView, c.depthView);
    return 0;
}

// Records a colour target, its view and its texture's size, then tries to bind the whole set. The
// cache stores plain pointers and takes no reference, so the caller must keep both objects alive
// while they are set here.
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
    if (!g_D3D11.device) return -1;
    if (slot < 0 || slot > 7) return -1;
    D3D11StateCache& c = C();
    if (!c.forceFlag && c.renderTargetTexture[slot] == texture && c.renderTargetView[slot] == view) return 0;
    FlushBeforeChange();
    c.renderTargetTexture[slot] = texture;
    c.renderTargetView[slot] = view;
    if (texture) D3D11Texture2D_GetDesc(texture, &c.renderTargetDesc[slot]);
    else std::memset(&c.renderTargetDesc[slot], 0, sizeof(c.renderTargetDesc[slot]));
    // The result is ignored because colour and depth are changed one after the other. Going from
    // 1280 by 720 to 512 by 512, the first of the two calls leaves a mismatch and binds nothing;
    // the second completes the pair and binds both. A return of 0 therefore does not prove that
    // the target is bound.
    Graphics_D3D11_StateCache_ApplyRenderTargets();
    if (slot == 0 && texture && view) {
        D3D11_RENDER_TARGET_VIEW_DESC vd = {};
        view->GetDesc(&vd);
        int mip = vd.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D        ? int(vd.Texture2D.MipSlice)
                  : vd.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY ? int(vd.Texture2DArray.MipSlice)
                                                                           : 0;
        int w = 0, h = 0;
        const D3D11_TEXTURE2D_DESC& d = c.renderTargetDesc[0];
        GetMipLevelSize(int(d.Width), int(d.Height), mip, &w, &h);
        // A view of a smaller mip level needs a smaller viewport: mip 2 of a 256 by 128 texture
        // gives 64 by 32. For the top level the viewport is left as it is, so the caller has to
        // set it.
        if (w != int(d.Width) || h != int(d.Height)) Graphics_D3D11_StateCache_SetViewportRect(0, 0, float(w), float(h));
    }
    return 0;
}

// The depth counterpart of Graphics_D3D11_StateCache_SetRenderTarget: the bind is tried here too,
// and it happens only once the sizes agree. It never touches the viewport.
int Graphics_D3D11_StateCache_SetDepthStencilTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    if (!c.forceFlag && c.depthTexture == texture && c.depthView == view) return 0;
    FlushBeforeChange();
    c.depthTexture = texture;
    c.depthView = view;
    if (texture) D3D11Texture2D_GetDesc(texture, &c.depthDesc);
    else std::memset(&c.depthDesc, 0, sizeof(c.depthDesc));
    Graphics_D3D11_StateCache_ApplyRenderTargets();
    return 0;
}

// This and the setters for layout, buffers, shaders and views below send their change at once and
// do not flush pending vertices.
int Graphics_D3D11_StateCache_SetPrimitiveTopology(int topology) {
    if (!g_D3D11.device) return -1;
    if (!C().forceFlag && C().topology == topology) return 0;
    C().topology = topology;
    D3D11Context_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(topology));
    return 0;
}
int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout) {
    if (!g_D3D11.device) return -1;
    if (!C().forceFlag && C().inputLayout == layout) return 0;
    C().inputLayout = layout;
    // A null layout is recorded but not sent, so the context keeps the old one until another is
    // set; Graphics_D3D11_StateCache_ResetVertexShader is what really unbinds it. Null vertex and
    // index buffers are treated the same way.
    if (layout) D3D11Context_IASetInputLayout(layout);
    return 0;
}
int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, int stride) {
    if (!g_D3D11.device) return -1;
    // The stride belongs to the comparison: the same buffer read with another vertex size has to
    // be bound again.
    if (!C().forceFlag && C().vertexBuffer == buffer && C().vertexStride == stride) return 0;
    C().vertexBuffer = buffer;
    C().vertexStride = stride;
    if (buffer) {
        const UINT strides[1] = {UINT(stride)}, offsets[1] = {0};
        D3D11Context_IASetVertexBuffers(&buffer, strides, offsets);
    }
    return 0;
}
int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, int format) {
    if (!g_D3D11.device) return -1;
    if (!C().forceFlag && C().indexBuffer == buffer && C().indexFormat == format) return 0;
    C().indexBuffer = buffer;
    C().indexFormat = format;
    if (buffer) D3D11Context_IASetIndexBuffer(buffer, DXGI_FORMAT(format));
    return 0;
}
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int owner) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    // The owner counts as part of the state, so the same shader under another owner is sent again.
    // Owner 0 also reports changed draw settings.
    if (!c.forceFlag && c.vertexShader == shader && c.vertexShaderOwner == owner) return 0;
    c.vertexShader = shader;
    c.vertexShaderOwner = owner;
    if (owner == 0) c.drawSettingsChanged = 1;
    D3D11Context_VSSetShader(shader);
    return 0;
}
int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int owner) {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    if (!c.forceFlag && c.pixelShader == shader && c.pixelShaderOwner == owner) return 0;
    c.pixelShader = shader;
    c.pixelShaderOwner = owner;
    if (owner == 0) c.drawSettingsChanged = 1;
    D3D11Context_PSSetShader(shader);
    return 0;
}
int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader) {
    if (!g_D3D11.device) return -1;
    if (!C().forceFlag && C().geometryShader == shader) return 0;
    C().geometryShader = shader;
    D3D11Context_GSSetShader(shader);
    return 0;
}
// Unbinds without comparing, so it also works when the record and the context disagree. The input
// layout goes too, because Direct3D matches a layout to the inputs of the vertex shader.
int Graphics_D3D11_StateCache_ResetVertexShader() {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    c.vertexShader = nullptr;
    c.vertexShaderOwner = 0;
    c.inputLayout = nullptr;
    D3D11Context_VSSetShader(nullptr);
    D3D11Context_IASetInputLayout(nullptr);
    c.drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_ResetGeometryShader() {
    if (!g_D3D11.device) return -1;
    C().geometryShader = nullptr;
    D3D11Context_GSSetShader(nullptr);
    C().drawSettingsChanged = 1;
    return 0;
}
int Graphics_D3D11_StateCache_ResetPixelShader() {
    if (!g_D3D11.device) return -1;
    C().pixelShader = nullptr;
    C().pixelShaderOwner = 0;
    D3D11Context_PSSetShader(nullptr);
    C().drawSettingsChanged = 1;
    return 0;
}

// Binds one buffer per call. Only the pointer is compared: new contents in the same buffer need no
// call here.
int Graphics_D3D11_StateCache_SetVertexConstantBuffer(int slot, ID3D11Buffer* buffer) {
    if (!g_D3D11.device) return -1;
    if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
    if (!C().forceFlag && C().vertexConstantBuffer[slot] == buffer) return 0;
    C().vertexConstantBuffer[slot] = buffer;
    D3D11Context_VSSetConstantBuffers(UINT(slot), buffer);
    return 0;
}
int Graphics_D3D11_StateCache_SetPixelConstantBuffer(int slot, ID3D11Buffer* buffer) {
    if (!g_D3D11.device) return -1;
    if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
    if (!C().forceFlag && C().pixelConstantBuffer[slot] == buffer) return 0;
    C().pixelConstantBuffer[slot] = buffer;
    D3D11Context_PSSetConstantBuffers(UINT(slot), buffer);
    return 0;
}

// Updates a stretch of view slots and sends the smallest range that covers all changes. For four
// views from slot 2 where only entries 1 and 3 differ, low is 1 and high is 3, so slots 3 to 5 are
// sent, the unchanged one in the middle included. `views` must hold `count` pointers; null entries
// unbind.
int Graphics_D3D11_StateCache_SetShaderResourceViews(int firstSlot, int count, ID3D11ShaderResourceView* const* views) {
    if (!g_D3D11.device) return -1;
    if (count <= 0) return 0;
    if (firstSlot < 0 || firstSlot + count > kD3D11ViewSlots) return -1;
    D3D11StateCache& c = C();
    int low = -1, high = -1;
    for (int i = 0; i < count; ++i) {
        if (!c.forceFlag && c.views[firstSlot + i] == views[i]) continue;
        c.views[firstSlot + i] = views[i];
        if (low < 0) low = i;
        high = i;
    }
    if (low < 0) return 0;
    const UINT n = UINT(high - low + 1);
    // The pixel, vertex and geometry stages get the same views, so one record serves all three.
    D3D11Context_PSSetShaderResources(UINT(firstSlot + low), n, views + low);
    D3D11Context_VSSetShaderResources(UINT(firstSlot + low), n, views + low);
    D3D11Context_GSSetShaderResources(UINT(firstSlot + low), n, views + low);
    return 0;
}

// Turns the recorded changes into bound objects; it belongs before a draw that relies on the
// setters. A failing group does not stop the others, and constant buffers are uploaded in either
// case; one failure makes the result -1.
int Graphics_D3D11_StateCache_ApplyDirty() {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    int result = 0;
    if (c.anySamplerDirty || c.forceFlag) result |= ApplySamplers();
    if (c.rasterizerDirty || c.forceFlag) result |= ApplyRasterizer();
    if (c.depthStencilDirty || c.forceFlag) result |= ApplyDepthStencil();
    if (c.blendDirty || c.forceFlag) result |= ApplyBlend();
    Graphics_D3D11_UploadDirtyConstantBuffers();
    return result ? -1 : 0;
}

// Binds rasterizer, depth-stencil and blend whether dirty or not. Samplers still go by their dirty
// marks unless the force flag is on, as it is in both callers here.
int Graphics_D3D11_StateCache_ApplyStateObjects() {
    if (!g_D3D11.device) return -1;
    FlushBeforeChange();
    D3D11Context_UnbindUnusedStages();
    int result = ApplySamplers();
    result |= ApplyRasterizer();
    result |= ApplyDepthStencil();
    result |= ApplyBlend();
    return result ? -1 : 0;
}

// Sends the whole record to the device again, for when the context no longer matches it. Each
// setter is handed the value already recorded, and the force flag makes it go through regardless.
// The flag must stay on until the end, because a setter called without it would see no change and
// return. The result covers only the creation of the state objects.
int Graphics_D3D11_StateCache_RefreshAll() {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = C();
    const D3D11FixedFunctionState& f = g_D3D11FixedFunction;
    const D3D11StandardDrawSettings& s = g_D3D11StandardDraw;
    c.forceFlag = 1;
    c.drawSettingsChanged = 1;
    Graphics_D3D11_StateCache_SetFogEnable(f.fogEnable);
    const D3D11_VIEWPORT viewport = c.viewport;
    Graphics_D3D11_StateCache_SetViewport(&viewport);
    Graphics_D3D11_StandardDraw_SetTexture(s.texture, s.textureView);
    int result = Graphics_D3D11_StateCache_ApplyStateObjects();
    // A mode of -1 means the slots have filters of their own, which must not be overwritten with a
    // common one.
    if (c.textureFilterMode >= 0) Graphics_D3D11_StateCache_SetTextureFilterMode(c.textureFilterMode);
    Graphics_D3D11_SetupStandardDraw();
    // These setters run after the state objects were bound and mark depth-stencil and rasterizer
    // dirty again, so the next Graphics_D3D11_StateCache_ApplyDirty binds them once more.
    const D3D11_DEPTH_STENCIL_DESC depth = c.depthStencilDesc;
    Graphics_D3D11_StateCache_SetDepthEnable(depth.DepthEnable);
    Graphics_D3D11_StateCache_SetDepthWriteEnable(depth.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
    Graphics_D3D11_StateCache_SetDepthFunc(depth.DepthFunc);
    const D3D11_RASTERIZER_DESC raster = c.rasterizerDesc;
    Graphics_D3D11_StateCache_SetDepthBias(raster.DepthBias);
    Graphics_D3D11_StateCache_SetFillMode(raster.FillMode);
    Graphics_D3D11_StateCache_SetCullMode(Graphics_D3D11_LibraryModeOfCullMode(raster.CullMode));
    const D3D11Material material = f.material;
    int params[4];
    std::memcpy(params, f.materialParams, sizeof(params));
    Graphics_D3D11_StateCache_SetMaterial(&material, params);
    Graphics_D3D11_StateCache_SetSpecularEnable(f.specular);
    Graphics_D3D11_StateCache_SetUseVertexDiffuse(f.useVertexDiffuse);
    Graphics_D3D11_StateCache_SetUseVertexSpecular(f.useVertexSpecular);
    Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology);
    Graphics_D3D11_StateCache_SetInputLayout(c.inputLayout);
    Graphics_D3D11_StateCache_SetVertexShader(c.vertexShader, c.vertexShaderOwner);
    Graphics_D3D11_StateCache_SetIndexBuffer(c.indexBuffer, c.indexFormat);
    Graphics_D3D11_StateCache_SetGeometryShader(c.geometryShader);
    Graphics_D3D11_StateCache_SetPixelShader(c.pixelShader, c.pixelShaderOwner);
    Graphics_D3D11_StateCache_SetVertexBuffer(c.vertexBuffer, c.vertexStride);
    Graphics_D3D11_StateCache_ApplyRenderTargets();
    D3D11Context_RSSetViewports(&c.viewport);
    Graphics_D3D11_UploadDirtyConstantBuffers();   // the force flag uploads all seven
    Graphics_D3D11_BindBaseConstantBuffers();
    c.forceFlag = 0;
    return result;
}

// Clears the slots first, so none still points at a shared sampler when the table is released. The
// descriptions stay but their dirty marks are gone: samplers come back only after a setter changes
// a slot or under the force flag.
int Graphics_D3D11_StateCache_ReleaseSamplers() {
    D3D11StateCache& c = C();
    c.anySamplerDirty = 0;
    for (int i = 0; i < kD3D11SamplerSlots; ++i) {
        c.samplerDirty[i] = 0;
        DropBound(c.sampler[i], c.samplerOwned[i]);
    }
    for (auto*& s : c.sharedSamplers) ReleaseObject(s);
    return 0;
}
int Graphics_D3D11_StateCache_ReleaseRasterizerStates() {
    D3D11StateCache& c = C();
    c.rasterizerDirty = 0;
    DropBound(c.rasterizer, c.rasterizerOwned);
    for (auto*& s : c.sharedRasterizers) ReleaseObject(s);
    return 0;
}
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates() {
    D3D11StateCache& c = C();
    c.depthStencilDirty = 0;
    DropBound(c.depthStencil, c.depthStencilOwned);
    for (auto*& s : c.sharedDepthStencils) ReleaseObject(s);
    return 0;
}
int Graphics_D3D11_StateCache_ReleaseBlendStates() {
    D3D11StateCache& c = C();
    c.blendDirty = 0;
    DropBound(c.blend, c.blendOwned);
    for (auto*& s : c.sharedBlends) ReleaseObject(s);
    return 0;
}

// Releases the state objects and forgets every pointer to targets, shaders, buffers and views
// without releasing them, as they belong to others. Descriptions, blend row, viewport and topology
// remain, so those settings can be applied again later.
int Graphics_D3D11_StateCache_ReleaseAll() {
    Graphics_D3D11_StateCache_ReleaseSamplers();
    Graphics_D3D11_StateCache_ReleaseRasterizerStates();
    Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
    Graphics_D3D11_StateCache_ReleaseBlendStates();
    D3D11StateCache& c = C();
    std::memset(c.renderTargetTexture, 0, sizeof(c.renderTargetTexture));
    std::memset(c.renderTargetView, 0, sizeof(c.renderTargetView));
    std::memset(c.renderTargetDesc, 0, sizeof(c.renderTargetDesc));
    c.depthTexture = nullptr;
    c.depthView = nullptr;
    c.inputLayout = nullptr;
    c.vertexShader = nullptr;
    c.geometryShader = nullptr;
    c.pixelShader = nullptr;
    c.vertexBuffer = nullptr;
    c.indexBuffer = nullptr;
    std::memset(c.vertexConstantBuffer, 0, sizeof(c.vertexConstantBuffer));
    std::memset(c.pixelConstantBuffer, 0, sizeof(c.pixelConstantBuffer));
    std::memset(c.views, 0, sizeof(c.views));
    return 0;
}

// Writes the starting state straight into the descriptions, which works without a device too; the
// dirty marks then wait for the first apply. With a device it also sets filter, anisotropy,
// viewport and topology and binds everything.
int Graphics_D3D11_StateCache_SetDefaults(int width, int height) {
    D3D11StateCache& c = C();
    c.forceFlag = 1;
    D3D11_DEPTH_STENCIL_DESC& ds = c.depthStencilDesc;
    ds = {};
    // Depth test and depth writes both start off, so a caller that needs depth must turn on each
    // of them. This description has shared index 4.
    ds.DepthEnable = FALSE;
    ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    ds.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    ds.StencilReadMask = ds.StencilWriteMask = 0xFF;
    ds.FrontFace = ds.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                  D3D11_COMPARISON_ALWAYS};
    D3D11_RASTERIZER_DESC& rs = c.rasterizerDesc;
    rs = {};
    rs.FillMode = D3D11_FILL_SOLID;
    rs.CullMode = D3D11_CULL_NONE;
    rs.DepthClipEnable = TRUE;
    rs.MultisampleEnable = TRUE;
    c.explicitBlendDesc = {};
    for (auto& t : c.explicitBlendDesc.RenderTarget)
        t = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
             D3D11_BLEND_OP_ADD, 15};
    c.blendRow = 0;
    std::memset(c.customBlend, 0, sizeof(c.customBlend));
    c.keepDestAlpha = 0;
    for (auto& s : c.samplerDesc) {
        s = {};
        s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        s.MaxAnisotropy = 16;
        s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        s.MinLOD = -3.402823466e38f;
        s.MaxLOD = 3.402823466e38f;
    }
    for (int i = 0; i < kD3D11SamplerSlots; ++i) c.samplerDirty[i] = 1;
    c.anySamplerDirty = c.rasterizerDirty = c.depthStencilDirty = c.blendDirty = 1;
    c.textureFilterMode = -1;
    c.maxAnisotropy = -1;
    int result = 0;
    if (g_D3D11.device) {
        // These come before Graphics_D3D11_StateCache_ApplyStateObjects so that the samplers it
        // creates already have the final filter and anisotropy.
        Graphics_D3D11_StateCache_SetTextureFilterMode(0);
        Graphics_D3D11_StateCache_SetMaxAnisotropy(16, -1);
        Graphics_D3D11_StateCache_SetViewportRect(0, 0, float(width), float(height));
        Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        result = Graphics_D3D11_StateCache_ApplyStateObjects();
    }
    c.forceFlag = 0;
    return result;
}

} // namespace DuZiz
