/*
 * Turns the draw-state words (blend mode, textures, blend graph, alpha test) into Direct3D 9
 * render states, texture stages and the pixel constant c5. The setters draw what is pending, store
 * the new word and mark it dirty; Graphics_D3D9_ApplyBlendStages later re-binds textures alone or
 * has BuildD3D9BlendDescription make a full description, and sends what differs from
 * g_D3D9BlendCache. A description serves either fixed-function stages or a library pixel shader.
 * The cache has to mirror the device; forceApply bypasses its comparisons.
 */
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "core/handle_manager.h"
#include "graphics/gpu/device_dispatch.h"
#include <cstring>

namespace DuZiz {

// Indexed by blend mode. Factors and operations are Direct3D enum values: row 1 starts 5, 6, 1,
// which is source alpha, inverse source alpha, add. A factor of -1 leaves the device's value
// alone, which row 0 can afford because it does not blend. Row 32 is zero because the custom
// factors take its place.
const D3D9BlendModeRow kD3D9BlendRows[38] = {
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {5, 6, 1, 5, 6, 1, 0, 1, 0, 1},   {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 1},    {1, 3, 1, 1, 5, 1, 0, 1, 0, 1},   {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {1, 2, 1, 1, 2, 1, 0, 1, 0, 0},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0},    {5, 6, 1, 5, 6, 1, 2, 1, 0, 1},   {1, 3, 1, 1, 5, 1, 1, 1, 0, 1},
    {5, 6, 1, 5, 6, 1, 3, 1, 0, 1},     {5, 2, 1, 5, 2, 1, 3, 1, 0, 1},   {2, 1, 1, 2, 1, 1, 0, 1, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},     {5, 2, 3, 5, 2, 3, 0, 1, 0, 1},   {2, 6, 1, 2, 6, 1, 4, 1, 0, 1},
    {2, 2, 1, 2, 2, 1, 4, 1, 0, 1},     {2, 2, 3, 2, 2, 3, 4, 1, 0, 1},   {2, 6, 1, 2, 6, 1, 5, 1, 0, 1},
    {2, 6, 1, 2, 6, 1, 6, 1, 0, 1},     {2, 2, 1, 2, 2, 1, 6, 1, 0, 1},   {1, 1, 1, 1, 1, 1, 0, 1, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},     {2, 2, 1, 1, 2, 1, 0, 1, 0, 0},   {9, 6, 1, 1, 2, 1, 0, 1, 1, 0},
    {1, 4, 1, 1, 6, 1, 0, 1, 1, 0},     {5, 6, 1, 2, 6, 1, 0, 1, 1, 0},   {5, 2, 1, 2, 2, 1, 0, 1, 1, 0},
    {9, 6, 1, 6, 6, 1, 0, 1, 1, 0},     {2, 4, 1, 4, 4, 1, 0, 1, 1, 0},   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 1, 2, 1, 1, 0, 1, 1, 0},     {1, 2, 1, 8, 1, 1, 0, 1, 1, 0},   {1, 2, 1, 1, 5, 1, 0, 1, 1, 0},
    {1, 5, 1, 8, 1, 1, 0, 1, 1, 0},     {1, 5, 1, 1, 5, 1, 0, 1, 1, 0},
};

// The words hold what the next draw should use, the cache what the device was last given. Setters
// write only the first, the apply step brings the second into line.
D3D9DrawStateWords g_D3D9DrawWords = {};
D3D9BlendCache g_D3D9BlendCache = {};

namespace {

// NA marks an argument its operation does not read; the apply step skips -1 and leaves the
// device's argument as it is.
constexpr int16_t TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TFA = D3DTA_TFACTOR,
                  SPE = D3DTA_SPECULAR, INV = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE, NA = -1;

struct Op {
    int16_t op, a1, a2;
};
Op Sel1(int16_t a) { return {D3DTOP_SELECTARG1, a, NA}; }
Op Sel2(int16_t a) { return {D3DTOP_SELECTARG2, NA, a}; }
Op Mod(int16_t a, int16_t b) { return {D3DTOP_MODULATE, a, b}; }
// The result saturates: a texture value of 0.25 with full diffuse already gives 1.0.
Op Mod4(int16_t a, int16_t b) { return {D3DTOP_MODULATE4X, a, b}; }
Op Add(int16_t a, int16_t b) { return {D3DTOP_ADD, a, b}; }
Op Sub(int16_t a, int16_t b) { return {D3DTOP_SUBTRACT, a, b}; }

// Builds one set: stages are appended, then the closing disabled stage.
struct SetBuilder {
    BlendStageEntry* e;
    int count = 0;
    // The set argument is the texture coordinate set the stage samples with, not the stage number;
    // the stage number is the order of the calls.
    void Stage(int set, Op colour, Op alpha) {
        BlendStageEntry& s = e[count++];
        s.texture = nullptr;
        s.texCoordIndex = set;
        s.result = 0;
        s.colorOp = colour.op, s.colorArg1 = colour.a1, s.colorArg2 = colour.a2;
        s.alphaOp = alpha.op, s.alphaArg1 = alpha.a1, s.alphaArg2 = alpha.a2;
    }
    // The closing stage is written at index count but not counted. Direct3D ends the
    // fixed-function cascade at the first disabled stage, so without it stages of an earlier set
    // would run on.
    void Close(int16_t args) {
        BlendStageEntry& s = e[count];
        s.texture = nullptr;
        s.texCoordIndex = -1;
        s.result = -1;
        s.colorOp = s.alphaOp = D3DTOP_DISABLE;
        s.colorArg1 = s.colorArg2 = s.alphaArg1 = s.alphaArg2 = args;
        // The stage count travels to the caller as an integer in stage 0's texture field. The
        // caller must take it out and put a real texture or null there before the set is applied.
        e[0].texture = reinterpret_cast<void*>(static_cast<intptr_t>(count));
    }
};

Op DrawColourTerm(int mode, int cm, int am) {
    // Modes 2 and 5 invert the texture, modes 3 and 6 multiply it by diffuse and by four. In modes
    // 4 and 5 alpha modulation without colour modulation multiplies by the diffuse alpha, copied
    // to all channels by REP.
    const int16_t x = (mode == 2 || mode == 5) ? int16_t(TEX | INV) : TEX;
    if (mode == 3 || mode == 6) return Mod4(TEX, DIF);
    if (mode <= 2) return cm ? Mod(x, DIF) : Sel1(x);
    return cm ? Mod(x, DIF) : am ? Mod(x, DIF | REP) : Sel1(x);
}

// Tells whether an extra stage must multiply the colour by diffuse alpha. Modes 4 and 5 need it
// only when the colour stage is already taken by the diffuse colour; with alpha modulation alone
// DrawColourTerm has done the multiplication itself.
bool Premultiplies(int mode, int cm, int am) { return ((mode == 4 || mode == 5) && cm && am) || (mode == 6 && am); }

// Multiplies just the colour by diffuse alpha; the alpha passes through, since the stages before
// have already settled it.
void PremultiplyStage(SetBuilder& b) { b.Stage(0, Mod(CUR, DIF | REP), Sel1(CUR)); }

void Group0(SetBuilder& b, int mode, int cm, int am, int m) {
    // With m 0 the texture's alpha does not count and the vertex alpha stands alone. Otherwise the
    // texture's alpha is used, times the vertex alpha when alpha modulation is on.
    const Op alpha = m == 0 ? Sel2(DIF) : am ? Mod(TEX, DIF) : Sel1(TEX);
    b.Stage(0, DrawColourTerm(mode, cm, am), alpha);
    // Fades the colour towards the texture factor as alpha falls. The factor is white here, so at
    // alpha 0 a multiplying row such as 11 multiplies the target by 1 and leaves it unchanged.
    if (mode == 1) b.Stage(1, {D3DTOP_BLENDCURRENTALPHA, CUR, TFA}, Sel1(CUR));
    if (Premultiplies(mode, cm, am)) PremultiplyStage(b);
}

void Group1(SetBuilder& b, int mode, int cm, int am) {
    const bool p = Premultiplies(mode, cm, am);
    if (mode == 3 || mode == 6) {
        b.Stage(1, Sel1(TEX), Sel1(TEX));
        b.Stage(0, Sub(CUR, TEX), Sub(CUR, TEX));
        b.Stage(0, Mod(CUR, TFA), Mod(CUR, TFA));
        b.Stage(0, Add(CUR, TEX), Add(CUR, TEX));
        b.Stage(0, Mod4(CUR, DIF), Mod(CUR, DIF));
        if (p) PremultiplyStage(b);
        return;
    }
    // Mixes the blend texture on stage 0 (CUR) with the draw texture on stage 1 (TEX) by the
    // factor's alpha. Parameter 64 gives 64/255, about a quarter blend texture and three quarters
    // draw texture; 255 gives the blend texture alone.
    const Op factor = {D3DTOP_BLENDFACTORALPHA, CUR, TEX};
    b.Stage(0, Sel1(TEX), Sel1(TEX));
    b.Stage(1, factor, factor);
    if (mode == 0) {
        if (cm || am) b.Stage(0, Mod(CUR, DIF), Mod(CUR, DIF));
    } else if (mode == 2) {
        b.Stage(0, Mod(CUR | INV, DIF), Mod(CUR, DIF));
    } else if (mode == 4) {
        // Colour modulation takes precedence: its stage uses the diffuse colour, and the
        // multiplication by alpha then follows in a stage of its own if alpha modulation is on
        // too.
        if (cm) b.Stage(0, Mod(CUR, DIF), Mod(CUR, DIF));
        else if (am) b.Stage(0, Mod(CUR, DIF | REP), Mod(CUR, DIF));
        if (p) PremultiplyStage(b);
    } else {   // 5
        b.Stage(0, am && !cm ? Mod(CUR | INV, DIF | REP) : Mod(CUR | INV, DIF), Mod(CUR, DIF));
        if (p) PremultiplyStage(b);
    }
}

// Stage 0's alpha is ADD(TEXTURE, TFACTOR) in every set of the group: the
// wipe replaces it by ADD or SUBTRACT for ranges above 1 and leaves it for
// the hard edge, where the factor alpha 0 then keeps the texture's alpha.
void Group2(SetBuilder& b, int mode, int cm, int am, int m) {
    const bool p = Premultiplies(mode, cm, am);
    const Op c = DrawColourTerm(mode, cm, am);
    b.Stage(0, Sel2(DIF), Add(TEX, TFA));
    // Final stage for alpha modulation: multiplies the vertex alpha in, and the colour by it as
    // well in the modes that premultiply.
    auto last = [&] { b.Stage(1, p ? Mod(CUR, DIF | REP) : Sel1(CUR), Mod(DIF, CUR)); };
    if (m == 0) {
        b.Stage(1, c, Mod(CUR, DIF));
        if (p) PremultiplyStage(b);
    } else if (m == 1) {
        // The specular alpha is preset to white, so this stage only carries the wipe's scale,
        // which the description later puts on stage 1. The scaled value thus saturates at 1 before
        // the texture's alpha multiplies it on the next stage.
        b.Stage(1, Sel1(CUR), Mod(SPE, CUR));
        b.Stage(1, c, Mod(TEX, CUR));
        if (am) last();
    } else {
        b.Stage(1, c, Mod(TEX, CUR));
        if (am) last();
    }
}

void Group3(SetBuilder& b, int mode, int cm, int am) {
    // Stage 0 reads the draw texture and stage 1 the blend texture. Colour comes from the first,
    // alpha is the product of both: two alphas of 128 give about 64.
    if (mode == 0 || mode == 4) {
        b.Stage(1, mode == 4 && am ? Mod(TEX, DIF | REP) : Sel1(TEX), Sel1(TEX));
        b.Stage(0, Sel1(CUR), Mod(CUR, TEX));
        if (cm || am) b.Stage(0, Mod(CUR, DIF), Mod(CUR, DIF));
        return;
    }
    b.Stage(0, Sel1(TEX), Sel1(TEX));
    // Without modulation the times-four colour and the alpha product fit into one stage, so the
    // separate diffuse stage is left out.
    if ((mode == 3 || mode == 6) && !cm && !am) {
        b.Stage(1, Mod4(CUR, DIF), Mod(CUR, TEX));
        return;
    }
    b.Stage(1, Sel1(CUR), Mod(CUR, TEX));
    if (mode == 2 || mode == 5) b.Stage(0, Mod(CUR | INV, DIF), Mod(CUR, DIF));
    else b.Stage(0, Mod4(CUR, DIF), Mod(CUR, DIF));
    if ((mode == 5 || mode == 6) && am) PremultiplyStage(b);
}

// Stage set of the untextured fixed path (row 3 has its own).
int UntexturedSet(int row, int mode, BlendStageEntry out[16]) {
    // The modes mirror those of the textured sets with diffuse in the texture's place. Modes 3 and
    // 6 still read a texture, because MODULATE4X needs a second factor; the caller binds a white
    // one, which gives four times diffuse.
    std::memset(out, 0, sizeof(BlendStageEntry) * 16);
    SetBuilder b{out};
    if (row == 3) {
        b.Stage(0, Sel1(DIF), Sel2(DIF));
        b.Close(NA);
        return b.count;
    }
    Op colour;
    switch (mode) {
    case 1: colour = {D3DTOP_BLENDDIFFUSEALPHA, DIF, TFA}; break;
    case 2: colour = Sel1(DIF | INV); break;
    case 3:
    case 6: colour = Mod4(DIF, TEX); break;
    case 4: colour = Mod(DIF, DIF | REP); break;
    case 5: colour = Mod(DIF | INV, DIF | REP); break;
    default: colour = Sel2(DIF); break;
    }
    // Gives the colour stage a real first argument even where its operation reads only the second,
    // so the device and the cache both hold a known value.
    if (colour.a1 == NA) colour.a1 = DIF;
    b.Stage(0, colour, {D3DTOP_SELECTARG2, DIF, DIF});
    if (mode == 6) b.Stage(0, Mod(CUR, DIF | REP), Sel1(CUR));
    b.Close(DIF);
    return b.count;
}

// While this is set, setters neither compare nor flush, and the apply step sends values even if
// the cache already has them.
bool Forcing() { return g_D3D9StateCache.forceApply != 0; }

// Whatever is still waiting was submitted under the old state, so it must be drawn before a word
// changes; otherwise it would come out with the new blending.
void FlushBeforeChange() {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// Marks what a draw-state setter changed.
int StoreWord(int* word, int value) {
    // An equal value returns without a flush, which is what lets consecutive draws with the same
    // state stay in one batch.
    if (*word == value && !Forcing()) return 0;
    if (!Forcing()) FlushBeforeChange();
    *word = value;
    g_D3D9DrawWords.blendStatesDirty = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

DWORD CustomFactor(int index) {
    // The index order differs from Direct3D's numbering, hence the table: index 4 is source alpha,
    // index 6 destination colour. An index outside 0 to 10 gives ONE.
    static const DWORD map[11] = {D3DBLEND_ZERO,      D3DBLEND_ONE,        D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR,
                                  D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR,
                                  D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};
    return index >= 0 && index < 11 ? map[index] : DWORD(D3DBLEND_ONE);
}
DWORD CustomOp(int index) {
    static const DWORD map[5] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                 D3DBLENDOP_MAX};
    return index >= 0 && index < 5 ? map[index] : DWORD(D3DBLENDOP_ADD);
}

// The texture of the front end's white graph (made on first use; the graph
// code re-creates it after a device restore). Null when it cannot be made.
IDirect3DBaseTexture9* WhiteGraphTexture() {
    // Each step may fail, so the record, its draw info and the tile are checked in turn before the
    // texture is taken.
    GraphRecord* white = GetGraphRecord(GetWhiteGraph(), 1);
    const GraphDrawInfo* info = white && white->drawInfoCount > 0 ? GetGraphDrawInfo(white) : nullptr;
    return info && info->tile ? D3D9TileTexture(*info->tile) : nullptr;
}

void BindTexture(int stage, IDirect3DBaseTexture9* texture) {
    // The first four stages are bound to the vertex texture samplers as well, so a vertex shader
    // can sample the same textures. Direct3D 9 has just four of those.
    SetD3D9Texture(stage, texture);
    if (stage < 4) SetD3D9Texture(D3DVERTEXTEXTURESAMPLER0 + stage, texture);
}

// The first shadow-map sampler; use slots 0-2 go to samplers 8-10.
constexpr int kShadowMapStage = 8;

// Stage entries that leave every state of their stage alone.
void LeaveStage(BlendStageEntry* s) {
    // The apply step reads -1 as no change, so only the texture binding of such a stage is acted
    // on.
    s->texture = nullptr;
    s->texCoordIndex = s->result = -1;
    s->alphaArg1 = s->alphaArg2 = s->alphaOp = s->colorArg1 = s->colorArg2 = s->colorOp = -1;
}

// Step 10 of the build: the valid shadow maps of the front end's use slots
// on stages 8-10; the stages between the set and them leave the device
// alone, so the fixed-function stages end where the set ends. Returns the
// bit mask of the bound stages (bit i: stage 8 + i).
int AddShadowMapStages(BlendStageDescription* d) {
    // An unset or unusable slot gives null and takes no bit. With one stage in the set and only
    // slot 1 valid, the mask is 2, the last stage is 9 and the stage count becomes 10.
    IDirect3DBaseTexture9* maps[3] = {};
    int bound = 0;
    for (int i = 0; i < 3; ++i) {
        maps[i] = Graphics_D3D9_TextureOfHandle(g_Transform3D.shadow.useSlots[i]);
        if (maps[i]) bound |= 1 << i;
    }
    if (!bound) return 0;
    const int last = kShadowMapStage + (bound & 4 ? 2 : bound & 2 ? 1 : 0);
    // Starts one past the stage count, because the entry at the count is the set's closing
    // disabled stage and must survive. It runs to the entry after the last map, since the apply
    // step visits that one too.
    for (int stage = d->stageCount + 1; stage <= last + 1 && stage < 16; ++stage) LeaveStage(&d->stages[stage]);
    for (int i = 0; i < 3; ++i) d->stages[kShadowMapStage + i].texture = maps[i];
    if (d->stageCount < last + 1) d->stageCount = last + 1;
    return bound;
}

// Clamped, linearly filtered sampling of a shadow map. The filters go past
// the cache's filter-mode setter, which would take the draw state's mode
// for custom.
void ShadowMapSampler(int sampler) {
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
    D3D9SamplerCache& c = g_D3D9StateCache.sampler[sampler];
    const struct { int D3D9SamplerCache::*field; D3DSAMPLERSTATETYPE state; } filters[] = {
        {&D3D9SamplerCache::magFilter, D3DSAMP_MAGFILTER},
        {&D3D9SamplerCache::minFilter, D3DSAMP_MINFILTER},
        {&D3D9SamplerCache::mipFilter, D3DSAMP_MIPFILTER}};
    for (const auto& f : filters)
        if (c.*f.field != D3DTEXF_LINEAR || Forcing()) {
            // Device and cache are written together, so the cached filter stays the one the
            // sampler really has.
            SetD3D9SamplerState(sampler, f.state, D3DTEXF_LINEAR);
            c.*f.field = D3DTEXF_LINEAR;
        }
}

} // namespace

IDirect3DBaseTexture9* Graphics_D3D9_TextureOfHandle(int handle) {
    // The handle's type bits choose the lookup. Zero, negative handles and types other than shadow
    // map and graph give null, as do records that have no texture to offer.
    if (handle <= 0) return nullptr;
    const int type = (handle >> kHandleTypeShift) & 31;
    if (type == kHandleTypeShadowMap) {
        ShadowMapRecord* record = GetShadowMapRecord(handle);
        const D3D9ShadowMapObjects* map = record ? Graphics_D3D9_ShadowMapObjects(record) : nullptr;
        return map ? map->texture : nullptr;
    }
    if (type != kHandleTypeGraph) return nullptr;
    GraphRecord* graph = GetGraphRecord(handle, 0);
    if (!graph || !graph->image || !graph->image->hardware || graph->image->tileCount < 1 || !graph->image->tiles)
        return nullptr;
    // Only the first tile is returned, so a graph split over several tiles is represented by its
    // top entry alone.
    return D3D9TileTexture(graph->image->tiles[0]);
}

// Fills out with one fixed-function set and leaves the stage count in out[0].texture. Arguments
// out of range return false with out untouched. Mode 1 with a blend group gives a count of 0: only
// the closing stage is written.
bool BuildD3D9StageSet(int mode, int group, int cm, int am, int m, BlendStageEntry out[16]) {
    if (mode < 0 || mode > 6 || group < 0 || group > 3 || m < 0 || m > 2) return false;
    std::memset(out, 0, sizeof(BlendStageEntry) * 16);
    SetBuilder b{out};
    cm = cm ? 1 : 0, am = am ? 1 : 0;
    if (group == 0) Group0(b, mode, cm, am, m);
    else if (mode == 1) {
    } else if (group == 1) Group1(b, mode, cm, am);
    else if (group == 2) Group2(b, mode, cm, am, m);
    else Group3(b, mode, cm, am);
    b.Close(NA);
    return true;
}

// Finds an offset and scale so that (mask alpha +/- factorAlpha) x scale gives a soft edge about
// 256 / scale alpha steps wide. For r 128 and g 64, k is 1280 - 642 = 638, below 1024, so the
// factor is 255 - 158 = 97 with subtract: mask alpha 97 gives 0 and 161 is opaque. At r 0 the
// result is (alpha + 64) x 4, opaque everywhere; at r 255 it is alpha - 255, clear everywhere.
D3D9WipeFactor ComputeD3D9WipeFactor(int r, int g) {
    D3D9WipeFactor w{};
    int k;
    if (g <= 64) {
        k = 1280 - r * 1280 / 255;
        w.scale = 4;
        w.subtract = k < 1024;
        w.factorAlpha = w.subtract ? 255 - k * 255 / 1024 : (k - 1024) / 4;
    } else if (g <= 128) {
        k = 768 - r * 768 / 255;
        w.scale = 2;
        w.subtract = k < 512;
        w.factorAlpha = w.subtract ? 255 - k * 255 / 512 : (k - 512) / 2;
    } else {
        k = 512 - r * 512 / 255;
        w.scale = 1;
        w.subtract = k < 256;
        // 65280 is 256 x 255, so k 256 gives 0 and k 512 gives 255, the full range of the factor's
        // alpha byte.
        w.factorAlpha = w.subtract ? 255 - k * 255 / 256 : (k * 255 - 65280) / 256;
    }
    return w;
}

// Computes the complete description from the words without touching the device. Besides d it fills
// c5 and the pixel shader slot (-1 on the fixed path), and it sets or clears the batch's skipDraw.
// Later steps override earlier ones: row, textures, blend graph, then the explicit alpha test and
// the kept target alpha.
void BuildD3D9BlendDescription(BlendStageDescription* d, int shaderPath, float c5[4], int* pixelShaderSlot) {
    const D3D9DrawStateWords& w = g_D3D9DrawWords;
    const BlendStageDescription& cached = g_D3D9BlendCache.applied;
    std::memset(d, 0, sizeof(*d));
    *pixelShaderSlot = -1;
    // Cleared on each build, so a wipe that hid its draw does not keep hiding the draws built
    // after it.
    g_D3D9Batch.skipDraw = 0;

    // Row.
    int row = w.blendMode < 0 || w.blendMode > 37 ? 0 : w.blendMode;
    if (row == 0) {
        // Into a target with alpha the plain draw copies colour and alpha
        // as they are; elsewhere an image with alpha is blended.
        const bool textureAlpha =
            w.drawTexture && (w.blendTexture ? (w.blendGraphMode == 1 || w.textureAlpha || w.alphaTest) : w.textureAlpha);
        // Row 14 has the factors ONE and ZERO, so the source replaces the target, alpha included.
        // This test comes first and wins over an image with alpha.
        if (g_D3D9StateCache.targetAlphaSwitch) row = 14;
        else if (textureAlpha) row = 1;
    }
    // Row 16 uses reverse subtract: the target minus the source times its alpha, clamped at zero.
    if (row == 3 && g_D3D9Caps.nativeSubtractiveBlend) row = 16;
    const D3D9BlendModeRow& r = kD3D9BlendRows[row];
    // The six custom words are read in the order source, destination and operation for colour,
    // then the same for alpha. The blend parameter acts only as the switch for blending.
    if (row == 32) {
        d->srcBlend = CustomFactor(w.customFactors[0]), d->destBlend = CustomFactor(w.customFactors[1]);
        d->blendOp = CustomOp(w.customFactors[2]);
        d->srcBlendAlpha = CustomFactor(w.customFactors[3]), d->destBlendAlpha = CustomFactor(w.customFactors[4]);
        d->blendOpAlpha = CustomOp(w.customFactors[5]);
        d->alphaBlendEnable = w.blendParam ? 1 : 0;
    } else {
        d->srcBlend = r.src, d->destBlend = r.dest, d->blendOp = r.op;
        d->srcBlendAlpha = r.srcAlpha, d->destBlendAlpha = r.destAlpha, d->blendOpAlpha = r.opAlpha;
        d->alphaBlendEnable = r.blend;
    }
    d->separateAlphaEnable = r.separate;
    const int mode = r.stage;
    // 0 means that the texture's alpha is ignored, 1 that the texture has alpha, 2 that alpha is
    // read for another reason: an alpha test, or depth on without a blend texture. Group2 lays out
    // a different set for each value.
    const int m = (!w.textureAlpha && !w.alphaTest && (g_D3D9StateCache.zEnable == 0 || w.blendTexture)) ? 0
                  : w.textureAlpha                                                                   ? 1
                                                                                                     : 2;
    // Alpha test off keeps the cached reference and function.
    d->alphaTestEnable = 0;
    // Reference and function have no effect with the test off; repeating the cached ones avoids
    // device calls. A cache that is still -1 falls back to 0 and GREATER.
    d->alphaRef = cached.alphaRef >= 0 ? cached.alphaRef : 0;
    d->alphaFunc = cached.alphaFunc > 0 ? cached.alphaFunc : D3DCMP_GREATER;
    auto testOn = [&](int ref, int func) { d->alphaTestEnable = 1, d->alphaRef = ref, d->alphaFunc = func; };
    d->textureFactor = 0xFFFFFFFF;
    c5[0] = c5[1] = c5[2] = c5[3] = 1.0f;

    if (w.drawTexture && w.blendTexture) {
        // Blend graph modes 0 to 2 become groups 1 to 3; group 0 is drawing without a blend
        // texture.
        const int group = w.blendGraphMode + 1;
        if (shaderPath) {
            *pixelShaderSlot = D3D9BasePixelShaderIndex(group, mode, w.ignoreTextureColor, m == 0, 0);
            // The shader path always has the draw texture on stage 0 and the blend texture on
            // stage 1, whereas the fixed sets order them by group.
            d->stageCount = 2;
            d->stages[0].texture = w.drawTexture;
            d->stages[1].texture = w.blendTexture;
            d->stages[0].texCoordIndex = 0, d->stages[1].texCoordIndex = 1;
            d->stages[2].colorOp = d->stages[2].alphaOp = D3DTOP_DISABLE;
        } else {
            BuildD3D9StageSet(mode, group, w.colorModulate, w.alphaModulate, m, d->stages);
            // Takes the count out of the texture field before a real pointer goes there; left in
            // place, it would be bound as a texture.
            d->stageCount = static_cast<int>(reinterpret_cast<intptr_t>(d->stages[0].texture));
            d->stages[0].texture = nullptr;
            if (w.blendGraphMode == 2) {
                d->stages[0].texture = w.drawTexture, d->stages[1].texture = w.blendTexture;
            } else {
                d->stages[0].texture = w.blendTexture;
                // With texture alpha, Group2 spends stage 1 on scaling the mask alone, so the draw
                // texture is read one stage later.
                const int drawStage = w.blendGraphMode == 1 && w.textureAlpha ? 2 : 1;
                d->stages[drawStage].texture = w.drawTexture;
                // The stage sets of stage modes 3 and 6 read the draw texture
                // on stage 3 too, where the texture-only re-bind puts it.
                if (w.blendGraphMode == 0) d->stages[3].texture = w.drawTexture;
            }
            if (w.ignoreTextureColor) {
                BlendStageEntry* s = d->stages;
                if (w.blendGraphMode == 0) {
                    // Colour now comes from diffuse on stage 0 and is passed along; only the alpha
                    // operations still read the textures.
                    s[0].colorOp = D3DTOP_SELECTARG1, s[0].colorArg1 = DIF, s[0].colorArg2 = NA;
                    s[1].colorOp = D3DTOP_SELECTARG1, s[1].colorArg1 = CUR, s[1].colorArg2 = NA;
                    // In a set of three stages the last would multiply by diffuse a second time,
                    // so it passes the colour through instead.
                    if (d->stageCount == 3) s[2].colorOp = D3DTOP_SELECTARG1, s[2].colorArg1 = CUR, s[2].colorArg2 = NA;
                } else if (w.blendGraphMode == 1) {
                    // Stage 0 of the wipe already outputs diffuse, so the stage that reads the
                    // draw texture takes CUR for TEX. A multiplication of texture and second
                    // argument becomes the second argument alone: TEX x DIF turns into DIF.
                    BlendStageEntry& e = s[w.textureAlpha ? 2 : 1];
                    if (e.colorOp == D3DTOP_SELECTARG1 && e.colorArg1 == TEX) e.colorArg1 = CUR;
                    else if ((e.colorOp == D3DTOP_MODULATE || e.colorOp == D3DTOP_MODULATE2X ||
                              e.colorOp == D3DTOP_MODULATE4X) && e.colorArg1 == TEX)
                        e.colorOp = D3DTOP_SELECTARG2;
                    else if (e.colorOp == D3DTOP_SELECTARG1 && e.colorArg1 == (TEX | INV)) e.colorArg1 = CUR | INV;
                } else {
                    s[0].colorArg1 = DIF;
                }
            }
        }
        if (w.blendGraphMode == 0) {
            if (w.alphaTest || w.textureAlpha || d->alphaBlendEnable) testOn(0, D3DCMP_GREATER);
            // The mix rate sits in the factor's alpha, where BLENDFACTORALPHA reads it: parameter
            // 128 gives 0x80FFFFFF.
            d->textureFactor = uint32_t(w.blendGraphParam[0] & 0xFF) << 24 | 0xFFFFFF;
            c5[3] = (w.blendGraphParam[0] & 0xFF) / 255.0f;
        } else if (w.blendGraphMode == 1) {
            const int rate = w.blendGraphParam[0], range = w.blendGraphParam[1];
            // At rate 255 the wipe hides the whole image, so the flush drops the vertices instead
            // of drawing clear pixels.
            if (rate >= 255) g_D3D9Batch.skipDraw = 1;
            if (range <= 1) {
                // A range of 1 or less makes a hard edge by alpha test alone: with rate 100, mask
                // alpha 99 is dropped and 100 kept. Rate 0 would let everything pass, so for
                // images with alpha the reference is 1, which still drops clear texels.
                testOn(rate == 0 && (w.textureAlpha || w.alphaTest) ? 1 : rate, D3DCMP_GREATEREQUAL);
                d->alphaBlendEnable = 0;
                d->textureFactor = 0xFFFFFF;
                c5[2] = 1.0f, c5[3] = 0.0f;
            } else {
                // For the soft edge, rate 128 and range 64 give scale 4 and a subtracted 97: the
                // factor is 0x61FFFFFF, c5[2] is 4 and c5[3] is -97/255, about -0.38.
                const D3D9WipeFactor f = ComputeD3D9WipeFactor(rate, range);
                d->alphaBlendEnable = 1;
                d->textureFactor = uint32_t(f.factorAlpha) << 24 | 0xFFFFFF;
                c5[2] = static_cast<float>(f.scale);
                c5[3] = (f.subtract ? -f.factorAlpha : f.factorAlpha) / 255.0f;
                if (!shaderPath) {
                    // The factor's alpha byte has no sign, so on the fixed path the direction is
                    // chosen by the operation; the shader gets it as the sign of c5[3].
                    d->stages[0].alphaOp = f.subtract ? D3DTOP_SUBTRACT : D3DTOP_ADD;
                    const int16_t scaleOp = f.scale == 4 ? D3DTOP_MODULATE4X : f.scale == 2 ? D3DTOP_MODULATE2X
                                                                                             : D3DTOP_MODULATE;
                    // Stage 1 multiplies the shifted mask alpha in all Group2 sets, so swapping
                    // its operation applies the scale without a further stage.
                    d->stages[1].alphaOp = scaleOp;
                }
            }
        } else if (d->alphaBlendEnable) {
            testOn(0, D3DCMP_GREATER);
        }
    } else if (w.drawTexture) {
        if (shaderPath) {
            *pixelShaderSlot = D3D9BasePixelShaderIndex(0, mode, w.ignoreTextureColor, m == 0, 0);
            d->stageCount = 1;
            d->stages[0].texture = w.drawTexture;
            d->stages[0].texCoordIndex = 0;
            d->stages[1].colorOp = d->stages[1].alphaOp = D3DTOP_DISABLE;
        } else {
            BuildD3D9StageSet(mode, 0, w.colorModulate, w.alphaModulate, m, d->stages);
            d->stageCount = static_cast<int>(reinterpret_cast<intptr_t>(d->stages[0].texture));
            d->stages[0].texture = w.drawTexture;
            if (w.ignoreTextureColor) {
                // The factor is white here, so the texture colour is replaced by white and the
                // diffuse multiplication still works; inverted white gives black.
                if (d->stages[0].colorArg1 == TEX) d->stages[0].colorArg1 = TFA;
                else if (d->stages[0].colorArg1 == (TEX | INV)) d->stages[0].colorArg1 = TFA | INV;
            }
        }
        // An explicit alpha test drops alpha 16 and below. Without it, blending rows marked for a
        // test drop only alpha 0, which would usually contribute nothing.
        if (w.alphaTest) testOn(16, D3DCMP_GREATER);
        else if (r.blend == 1 && r.test == 1) testOn(0, D3DCMP_GREATER);
    } else {
        if (shaderPath) {
            *pixelShaderSlot = D3D9UntexturedPixelShaderIndex(mode, 0);
            d->stageCount = 0;
            d->stages[0].colorOp = d->stages[0].alphaOp = D3DTOP_DISABLE;
        } else {
            d->stageCount = UntexturedSet(row, mode, d->stages);
            // Replaces the count left in the texture field: with the white texture that modes 3
            // and 6 multiply by, otherwise with null.
            d->stages[0].texture = mode == 3 || mode == 6 ? WhiteGraphTexture() : nullptr;
        }
        // The multiply's test drops clear texels; a shape has none, and its
        // alpha is the blend parameter, which the multiply does not use.
        if (r.blend == 1 && r.test == 1 && row != 0 && row != 4) testOn(0, D3DCMP_GREATER);
    }
    // Has to follow the branches above, because a test chosen by SetAlphaTest replaces whatever
    // they decided. Function -1 means that none was chosen.
    if (w.alphaTestFunc != -1) testOn(w.alphaTestRef, w.alphaTestFunc);
    if (w.keepDestAlpha) {
        d->separateAlphaEnable = 1;
        // Zero times the source plus one times the target leaves the target's alpha as it was.
        d->srcBlendAlpha = D3DBLEND_ZERO, d->destBlendAlpha = D3DBLEND_ONE, d->blendOpAlpha = D3DBLENDOP_ADD;
    }
    // A wipe is left out because it keeps scale and signed offset in c5[2] and c5[3], which the
    // factor's bytes cannot express.
    if (!w.drawTexture || !w.blendTexture || w.blendGraphMode != 1) {
        // c5 carries the texture factor as fractions blue, green, red, alpha.
        const uint32_t f = d->textureFactor;
        c5[0] = (f & 0xFF) / 255.0f, c5[1] = ((f >> 8) & 0xFF) / 255.0f, c5[2] = ((f >> 16) & 0xFF) / 255.0f;
        c5[3] = (f >> 24) / 255.0f;
    }
}

int Graphics_D3D9_DrawState_SetBlendMode(int mode, int param, const int* custom, int textureAlpha, int alphaTest) {
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    int c[6] = {0, 0, 0, 0, 0, 0};
    // custom must point to six ints. Null counts as six zeros, so calls without custom factors
    // compare equal to each other.
    if (custom) std::memcpy(c, custom, sizeof c);
    if (!Forcing() && w.blendMode == mode && w.blendParam == param && !std::memcmp(w.customFactors, c, sizeof c) &&
        w.textureAlpha == textureAlpha && w.alphaTest == alphaTest)
        return 0;
    if (!Forcing()) FlushBeforeChange();
    w.blendMode = mode, w.blendParam = param;
    std::memcpy(w.customFactors, c, sizeof c);
    w.textureAlpha = textureAlpha, w.alphaTest = alphaTest;
    w.blendStatesDirty = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawState_SetAlphaTest(int function, int reference) {
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    if (!Forcing() && w.alphaTestFunc == function && w.alphaTestRef == reference) return 0;
    // A new reference alone is a change as well: the batch is drawn with
    // the old test and the blend states are built again.
    if (!Forcing()) FlushBeforeChange();
    // Function -1 withdraws the override, and the next build chooses the test from blend mode and
    // textures again.
    w.alphaTestFunc = function;
    w.alphaTestRef = reference;
    w.blendStatesDirty = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}
// These four flags share StoreWord, so a change to any of them draws the batch and asks for a full
// build.
int Graphics_D3D9_DrawState_SetKeepDestAlpha(int flag) { return StoreWord(&g_D3D9DrawWords.keepDestAlpha, flag); }
int Graphics_D3D9_DrawState_SetIgnoreTextureColor(int flag) {
    return StoreWord(&g_D3D9DrawWords.ignoreTextureColor, flag);
}
int Graphics_D3D9_DrawState_SetColorModulate(int flag) { return StoreWord(&g_D3D9DrawWords.colorModulate, flag); }
int Graphics_D3D9_DrawState_SetAlphaModulate(int flag) { return StoreWord(&g_D3D9DrawWords.alphaModulate, flag); }

int Graphics_D3D9_DrawState_SetBlendGraphMode(int mode, int param0, int param1) {
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    if (!Forcing() && w.blendGraphMode == mode && w.blendGraphParam[0] == param0 && w.blendGraphParam[1] == param1)
        return 0;
    if (!Forcing()) FlushBeforeChange();
    w.blendGraphMode = mode, w.blendGraphParam[0] = param0, w.blendGraphParam[1] = param1;
    // Mode and parameters both feed the texture factor, c5 and the alpha test, so a texture
    // re-bind would not be enough.
    w.blendStatesDirty = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture) {
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    if (w.drawTexture == texture && !Forcing()) return 0;
    if (!Forcing()) FlushBeforeChange();
    // Only gaining or losing a texture changes the stage set. Swapping one texture for another
    // leaves the blend states clean, and the apply step takes its short path.
    if ((w.drawTexture == nullptr) != (texture == nullptr)) w.blendStatesDirty = 1;
    w.drawTexture = texture;
    w.textureChanged = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    if (w.blendTexture == texture && w.blendWidth == width && w.blendHeight == height && !Forcing()) return 0;
    if (!Forcing()) FlushBeforeChange();
    if ((w.blendTexture == nullptr) != (texture == nullptr)) w.blendStatesDirty = 1;
    w.blendTexture = texture;
    w.blendWidth = width, w.blendHeight = height;
    // A size of zero or less gives an inverse of 0 rather than a division by zero; a width of 256
    // gives 0.00390625.
    w.blendInvWidth = width > 0 ? 1.0f / width : 0.0f;
    w.blendInvHeight = height > 0 ? 1.0f / height : 0.0f;
    w.textureChanged = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

void Graphics_D3D9_ResetBlendCache() {
    BlendStageDescription& a = g_D3D9BlendCache.applied;
    std::memset(&a, 0, sizeof a);
    for (BlendStageEntry& s : a.stages) {
        s.texture = nullptr;
        s.result = 0;
        s.alphaArg1 = s.colorArg1 = TEX;
        s.alphaArg2 = s.colorArg2 = DIF;
        s.alphaOp = s.colorOp = D3DTOP_DISABLE;
    }
    // Nothing is known of the device yet: the first application sends all.
    a.alphaTestEnable = a.alphaRef = a.alphaFunc = a.alphaBlendEnable = a.separateAlphaEnable = -1;
    a.srcBlend = a.destBlend = a.srcBlendAlpha = a.destBlendAlpha = -1;
    a.blendOp = a.blendOpAlpha = -1;
    // The first component of c5 is between 0 and 1 in all builds, so -1 cannot compare equal and
    // the constant is sent the first time.
    for (float& f : g_D3D9BlendCache.pixelC5) f = -1.0f;
    g_D3D9BlendCache.shaderPath = 0;
}

// Brings the device to the given description or, with null, to the one the draw-state words ask
// for. Returns -1 without a device or when nothing was dirty, else 0. With noShaderHandling the
// render states and textures are still sent, but pixel shader and stage operations stay as they
// are.
int Graphics_D3D9_ApplyBlendStages(const BlendStageDescription* given, int noShaderHandling, int texturesAreHandles,
                                   int shaderFlag) {
    if (!IsD3D9DeviceCreated()) return -1;
    D3D9DrawStateWords& w = g_D3D9DrawWords;
    BlendStageDescription& c = g_D3D9BlendCache.applied;
    const bool force = Forcing();
    // The library's shaders step aside when a pixel shader that is not the library's own is set.
    const bool shaderPath = g_GraphicsSystemState.programmableShaders && shaderFlag &&
                            !(g_D3D9StateCache.pixelShader && !g_D3D9StateCache.pixelShaderIsLibrary);
    BlendStageDescription built;
    float c5[4] = {1, 1, 1, 1};
    int pixelSlot = -1;
    int shadowStages = 0;
    const BlendStageDescription* d = given;
    if (given && texturesAreHandles) {
        // A caller's stages name graphs and shadow maps by handle.
        built = *given;
        // The texture fields hold integer handles here, so they are converted in a copy; the
        // caller's description is const. Handle 0 becomes null.
        for (BlendStageEntry& s : built.stages)
            s.texture = Graphics_D3D9_TextureOfHandle(static_cast<int>(reinterpret_cast<intptr_t>(s.texture)));
        d = &built;
    }
    if (!given) {
        if (!force && !w.blendStatesDirty) {
            if (!w.textureChanged) return -1;
            // Only the textures changed: re-bind them where the last set reads them.
            IDirect3DBaseTexture9* stages[4] = {nullptr, nullptr, nullptr, nullptr};
            if (!w.blendTexture) stages[0] = w.drawTexture;
            else if (shaderPath || w.blendGraphMode == 2) stages[0] = w.drawTexture, stages[1] = w.blendTexture;
            else if (w.blendGraphMode == 1) stages[0] = w.blendTexture, stages[w.textureAlpha ? 2 : 1] = w.drawTexture;
            else stages[0] = w.blendTexture, stages[1] = stages[3] = w.drawTexture;
            // A stage that now wants no texture is still bound to null when the cache shows one
            // there, so nothing stays bound from the set before.
            for (int i = 0; i < 4; ++i)
                if (stages[i] || c.stages[i].texture) {
                    BindTexture(i, stages[i]);
                    c.stages[i].texture = stages[i];
                }
            w.textureChanged = 0;
            g_D3D9StateCache.statesChanged = 1;
            return 0;
        }
        w.textureChanged = 0;
        w.blendStatesDirty = 0;
        g_D3D9StateCache.statesChanged = 1;
        // The batch's vertex kind follows the textures: blend vertices with
        // a draw and a blend texture, textured ones with a draw texture,
        // untextured ones without.
        Graphics_D3D9_SetBatchVertexType(w.drawTexture ? (w.blendTexture ? 2 : 1) : 0);
        BuildD3D9BlendDescription(&built, shaderPath, c5, &pixelSlot);
        // Only descriptions built here get shadow maps; a caller's own description is taken as it
        // stands.
        shadowStages = AddShadowMapStages(&built);
        g_D3D9BlendCache.shadowMapsBound = shadowStages != 0;
        d = &built;
    } else {
        const uint32_t f = given->textureFactor;
        c5[0] = (f & 0xFF) / 255.0f, c5[1] = ((f >> 8) & 0xFF) / 255.0f, c5[2] = ((f >> 16) & 0xFF) / 255.0f;
        c5[3] = (f >> 24) / 255.0f;
    }

    // A new stage count first re-applies the filters and anisotropy of all samplers.
    int count = d->stageCount;
    // The filter and anisotropy setters get the values they already have, so forceApply is raised
    // to make them send anyway and is then put back. Filter modes outside 0 to 2 are not
    // re-applied.
    if (count != g_D3D9StateCache.blendStageCount) {
        g_D3D9StateCache.blendStageCount = count;
        const int saved = g_D3D9StateCache.forceApply;
        g_D3D9StateCache.forceApply = 1;
        if (g_D3D9StateCache.textureFilterMode >= 0 && g_D3D9StateCache.textureFilterMode <= 2)
            Graphics_D3D9_StateCache_SetTextureFilterMode(g_D3D9StateCache.textureFilterMode);
        Graphics_D3D9_StateCache_SetMaxAnisotropy(g_D3D9StateCache.globalAnisotropy > 0 ? g_D3D9StateCache.globalAnisotropy : 1, -1);
        g_D3D9StateCache.forceApply = saved;
    }
    // Runs after the filters were re-applied to all samplers, which would otherwise replace the
    // linear filtering of the shadow maps.
    for (int i = 0; i < 3; ++i)
        if (shadowStages & (1 << i)) ShadowMapSampler(kShadowMapStage + i);
    // Includes the closing disabled stage: a set of one stage visits stages 0 and 1. Sixteen is
    // the size of the stage array.
    if (count < 16) ++count;

    auto rs = [&](D3DRENDERSTATETYPE state, int value, int* cached) {
        // -1 asks for no change, as in row 0. A forced run then sends the cached value again if it
        // is above 1.
        if (value == -1) {
            if (force && *cached > 1) SetD3D9RenderState(state, *cached);
            return;
        }
        if (force || *cached != value) {
            SetD3D9RenderState(state, value);
            *cached = value;
        }
    };
    // Differs from rs in having no exception for -1: these states get a definite value from each
    // built description.
    auto rsAlways = [&](D3DRENDERSTATETYPE state, int value, int* cached) {
        if (force || *cached != value) {
            SetD3D9RenderState(state, value);
            *cached = value;
        }
    };
    rsAlways(D3DRS_ALPHAFUNC, d->alphaFunc, &c.alphaFunc);
    rsAlways(D3DRS_ALPHAREF, d->alphaRef, &c.alphaRef);
    rsAlways(D3DRS_ALPHATESTENABLE, d->alphaTestEnable, &c.alphaTestEnable);
    rsAlways(D3DRS_ALPHABLENDENABLE, d->alphaBlendEnable, &c.alphaBlendEnable);
    if (shaderPath) {
        c.textureFactor = d->textureFactor;
    } else if (force || c.textureFactor != d->textureFactor) {
        SetD3D9RenderState(D3DRS_TEXTUREFACTOR, d->textureFactor);
        c.textureFactor = d->textureFactor;
    }
    // Kept current on both paths, so switching to the library shader finds c5 already set.
    if (force || std::memcmp(g_D3D9BlendCache.pixelC5, c5, sizeof c5) != 0) {
        std::memcpy(g_D3D9BlendCache.pixelC5, c5, sizeof c5);
        Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaLibrary, 5, c5, 1, 1);
    }
    rs(D3DRS_SRCBLEND, d->srcBlend, &c.srcBlend);
    rs(D3DRS_DESTBLEND, d->destBlend, &c.destBlend);
    rs(D3DRS_BLENDOP, d->blendOp, &c.blendOp);
    rsAlways(D3DRS_SEPARATEALPHABLENDENABLE, d->separateAlphaEnable, &c.separateAlphaEnable);
    rs(D3DRS_SRCBLENDALPHA, d->srcBlendAlpha, &c.srcBlendAlpha);
    rs(D3DRS_DESTBLENDALPHA, d->destBlendAlpha, &c.destBlendAlpha);
    rs(D3DRS_BLENDOPALPHA, d->blendOpAlpha, &c.blendOpAlpha);

    // Falls back to 8 stages, the Direct3D 9 maximum for fixed function, when the caps give no
    // count.
    const int deviceStages = g_D3D9Caps.stageCount > 0 ? g_D3D9Caps.stageCount : 8;
    auto tss = [&](int stage, D3DTEXTURESTAGESTATETYPE type, int value, int16_t* cached) {
        if (value == -1) return;
        if (force || *cached != value) {
            SetD3D9TextureStageState(stage, type, value);
            *cached = static_cast<int16_t>(value);
        }
    };
    int stage = 0;
    for (; stage < count; ++stage) {
        // Once the stage before is disabled the cascade has ended and the rest needs no sending.
        // The loop must go on when forced, when only textures are handled, and when shadow maps
        // wait on stages 8 to 10.
        if (!force && stage >= 2 && !noShaderHandling && !shadowStages &&
            (shaderPath || d->stages[stage - 1].alphaOp == D3DTOP_DISABLE))
            break;
        const BlendStageEntry& s = d->stages[stage];
        BlendStageEntry& k = c.stages[stage];
        if (force || k.texture != s.texture) {
            BindTexture(stage, static_cast<IDirect3DBaseTexture9*>(s.texture));
            k.texture = s.texture;
        }
        if (noShaderHandling) continue;
        if (shaderPath) {
            // One shader covers all stages, so it is chosen once, at stage 0. The slot comes from
            // the build.
            if (stage == 0) Graphics_D3D9_StateCache_SetPixelShader(D3D9BasePixelShader(pixelSlot, !w.drawTexture), 1);
        } else {
            // With a pixel shader set the device ignores the stage operations, so it has to be
            // removed before they can take effect.
            if (stage == 0) Graphics_D3D9_StateCache_ResetPixelShader(0);
            if (s.texCoordIndex != -1 && (force || k.texCoordIndex != s.texCoordIndex)) {
                SetD3D9TextureStageState(stage, D3DTSS_TEXCOORDINDEX, s.texCoordIndex);
                k.texCoordIndex = s.texCoordIndex;
            }
            // Samplers go beyond the fixed-function stages: a shadow map on stage 8 gets its
            // texture but no operations on a device with 8 stages.
            if (stage >= deviceStages && !force) continue;
            if (g_D3D9Caps.tempRegisterUsable && s.result != -1 && (force || k.result != s.result)) {
                SetD3D9TextureStageState(stage, D3DTSS_RESULTARG, s.result ? D3DTA_TEMP : D3DTA_CURRENT);
                k.result = s.result;
            }
            tss(stage, D3DTSS_ALPHAOP, s.alphaOp, &k.alphaOp);
            tss(stage, D3DTSS_ALPHAARG1, s.alphaArg1, &k.alphaArg1);
            tss(stage, D3DTSS_ALPHAARG2, s.alphaArg2, &k.alphaArg2);
            tss(stage, D3DTSS_COLOROP, s.colorOp, &k.colorOp);
            tss(stage, D3DTSS_COLORARG1, s.colorArg1, &k.colorArg1);
            tss(stage, D3DTSS_COLORARG2, s.colorArg2, &k.colorArg2);
        }
    }
    // Stages behind the set lose their textures, so a longer set from before leaves none bound.
    // Their operations can stay, being behind the disabled stage; only a forced run resets them to
    // known values along with the cache.
    for (int i = stage; i < 16; ++i) {
        BlendStageEntry& k = c.stages[i];
        if (force || k.texture) {
            BindTexture(i, nullptr);
            k.texture = nullptr;
        }
        if (!force || noShaderHandling || shaderPath) continue;
        if (i < deviceStages) {
            SetD3D9TextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
            k.texCoordIndex = 0;
        }
        if (g_D3D9Caps.tempRegisterUsable) {
            SetD3D9TextureStageState(i, D3DTSS_RESULTARG, D3DTA_CURRENT);
            k.result = 0;
        }
        SetD3D9TextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        SetD3D9TextureStageState(i, D3DTSS_COLOROP, D3DTOP_DISABLE);
        SetD3D9TextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        SetD3D9TextureStageState(i, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        SetD3D9TextureStageState(i, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        SetD3D9TextureStageState(i, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        k.alphaOp = k.colorOp = D3DTOP_DISABLE;
        k.alphaArg1 = k.alphaArg2 = k.colorArg1 = k.colorArg2 = D3DTA_DIFFUSE;
    }
    // Stores the count without the closing stage, as the description gave it.
    c.stageCount = d->stageCount;
    g_D3D9BlendCache.shaderPath = shaderPath ? 1 : 0;
    return 0;
}

int Graphics_D3D9_StateCache_SetBlendStages(const BlendStageDescription* description, int noShaderHandling,
                                            int texturesAreHandles, int shaderFlag) {
    // Comes before the apply, so pending vertices are drawn with the stages they were submitted
    // under.
    FlushBeforeChange();
    const int result = Graphics_D3D9_ApplyBlendStages(description, noShaderHandling, texturesAreHandles, shaderFlag);
    // The device now holds the caller's stages rather than those of the draw-state words. Marking
    // both dirty makes the next apply without a description build from the words again instead of
    // finding nothing to do.
    g_D3D9DrawWords.blendStatesDirty = 1;
    g_D3D9DrawWords.textureChanged = 1;
    g_D3D9StateCache.statesChanged = 1;
    return result;
}

} // namespace DuZiz
