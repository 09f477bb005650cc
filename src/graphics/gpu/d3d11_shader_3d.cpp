/*
 * Chooses, creates and binds the vertex and pixel program for a 3D draw. The set-up function
 * gathers render state into a plain input record, the chooser turns that into two entry numbers of
 * the 3D image, and the objects are created at first use and kept in g_D3D11ThreeDShaders until
 * released. The light index tables must have been built beforehand, since the chooser relies on
 * their -1 marks.
 */
#include "graphics/gpu/d3d11_shader_3d.h"
#include "graphics/graphics_system_state.h"
#include "core/log.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/three_d/transform3d.h"
#include <cstring>

namespace DuZiz {

namespace {

// First entry of each set in the image.
constexpr int kBasicVertexAt = 0;
// These starts must match the set offsets used when the image is split.
constexpr int kPixelLitAt = 8;
constexpr int kShadowVertexAt = 2360;
constexpr int kUnlitVertexAt = 2362;
constexpr int kVertexLitVertexAt = 2366;
constexpr int kShadowPixelAt = 2526;
constexpr int kUnlitPixelAt = 2528;
constexpr int kVertexLitPixelAt = 2542;

// Formats not listed count as non-float and select the ordinary pixel variant.
bool IsFloatFormat(DXGI_FORMAT f) {
    switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R16_FLOAT:
        return true;
    default:
        return false;
    }
}

const D3D11ShaderCode& CodeOf(int entry);

// The 3D pixel programs always sample slot 0: without a texture its colour
// and alpha are ignored (pixel base floats 48-56 and 60), with one the
// standard draw's switches hold.
void WriteTextureSwitches() {
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.pixelBase;
    if (!b) return;
    const D3D11StandardDrawSettings& s = g_D3D11StandardDraw;
    const bool textured = s.texture != nullptr;
    // 1 means ignore. No texture gives 1,1,1,1; a texture with only its alpha ignored gives
    // 0,0,0,1.
    const float colour = !textured || s.ignoreTextureColor ? 1.0f : 0.0f;
    const float alpha = !textured || s.ignoreTextureAlpha ? 1.0f : 0.0f;
    const float values[4] = {colour, colour, colour, alpha};
    // Unchanged values leave `dirty` alone, so the buffer is not marked for nothing.
    if (std::memcmp(b->system + 48, values, sizeof values) == 0) return;
    std::memcpy(b->system + 48, values, sizeof values);
    b->dirty = 1;
}

} // namespace

// Tries the cases in order: shadow pass, unlit, lit per pixel, lit per vertex. The shadow pass
// wins over lighting, and unlit is also the fallback when the light slots fit no table entry.
D3D11ThreeDChoice Graphics_D3D11_Choose3DShaders(const D3D11ThreeDChoiceInputs& in) {
    const int rt = in.floatTarget ? 1 : 0;
    const int specular = in.specular ? 1 : 0;
    const int fog = in.fog ? 1 : 0;
    const int group = in.group >= 0 && in.group < 7 ? in.group : 0;
    const D3D11ThreeDChoice unlit = {kUnlitVertexAt + D3D11ThreeDUnlitVertexIndex(0, specular),
                                     kUnlitPixelAt + D3D11ThreeDUnlitPixelIndex(group, rt)};
    if (in.shadowPass) return {kShadowVertexAt, kShadowPixelAt + rt};
    if (!in.lighting) return unlit;
    const D3D11LightIndexTables& tables = g_D3D11LightIndexTables;
    int t[6];
    int inUse = 0;
    for (int i = 0; i < 6; ++i) {
        // An unknown type counts as an empty slot, which also keeps the table indices in range.
        t[i] = in.lightTypes[i] >= 0 && in.lightTypes[i] <= 3 ? in.lightTypes[i] : 0;
        if (t[i]) ++inUse;
    }
    const int six = tables.six[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]];
    // More than three lights, or the model variant, ask for per-pixel lighting. If its entry is
    // empty, the draw falls through to the per-vertex sets, which look at the first three slots
    // only.
    if ((inUse > 3 || in.modelVariant) && six >= 0) {
        const int pixel = kPixelLitAt + D3D11ThreeDPixelLitIndex(six, group, rt, fog);
        // Entry lengths can be read only once the code is loaded; before that the choice is taken
        // as it stands.
        if (!g_D3D11ThreeDShaders.loaded || CodeOf(pixel).length > 0)
            return {kBasicVertexAt + D3D11ThreeDBasicVertexIndex(0, specular, fog), pixel};
    }
    const int three = tables.three[t[0] * 16 + t[1] * 4 + t[2]];
    // The pixel half takes the three slots' types without the spots.
    static const int kPosition[4] = {0, 1, -1, 2};
    // Empty slots and type 2 are dropped and the rest moved up, which keeps falling order. Types
    // 3,2,1 give vertex index 48 + 8 + 1 = 57, number 14; the pixel half gets positions 2,1,0,
    // index 21, number 5.
    int p[3] = {0, 0, 0}, n = 0;
    for (int i = 0; i < 3; ++i)
        if (kPosition[t[i]] > 0) p[n++] = kPosition[t[i]];
    const int noSpot = tables.threeNoSpot[p[0] * 9 + p[1] * 3 + p[2]];
    // Slots out of the front end's order (types not falling) have no
    // program: such a draw goes unlit.
    if (three < 0 || noSpot < 0) return unlit;
    return {kVertexLitVertexAt + D3D11ThreeDVertexLitVertexIndex(three, 0, specular, fog),
            kVertexLitPixelAt + D3D11ThreeDVertexLitPixelIndex(noSpot, group, rt, fog)};
}

namespace {

// Needs the code loaded, because `basicVertex` is set by the loader; `entry` counts across all the
// sets.
const D3D11ShaderCode& CodeOf(int entry) {
    const D3D11ThreeDShaderState& t = g_D3D11ThreeDShaders;
    return t.basicVertex[entry];   // the sets lie back to back from the first
}

} // namespace

// Returns 1 with both programs bound, or 0 without a device, without code or when a program cannot
// be created.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (!g_D3D11.device) return 0;
    if (!Graphics_D3D11_Load3DShaderCode()) return 0;
    const D3D11StateCache& c = g_D3D11StateCache;
    const D3D11FixedFunctionState& f = g_D3D11FixedFunction;
    D3D11ThreeDChoiceInputs in = {};
    in.shadowPass = g_Transform3D.shadow.passActive;
    in.lighting = f.lighting;
    // Lights keep their slot numbers and disabled ones read as type 0. A disabled slot ahead of an
    // enabled one therefore breaks the falling order: 0,1,0 gives index 4, which holds -1, and the
    // draw goes unlit.
    for (int i = 0; i < 6; ++i)
        in.lightTypes[i] = i <= f.highestEnabledLight && f.lightEnabled[i] ? f.lights[i].type : 0;
    in.specular = f.specular;
    in.fog = f.fogEnable && f.fogMode != 0;
    // A blend row outside the table falls back to group 0.
    in.group = c.blendRow >= 0 && c.blendRow < kD3D11BlendRows ? kD3D11BlendTable[c.blendRow].group : 0;
    // Only the first render target decides, and its description is read only when a texture is
    // bound there.
    in.floatTarget = c.renderTargetTexture[0] && IsFloatFormat(c.renderTargetDesc[0].Format);
    in.modelVariant = g_GraphicsSystemState.modelShaderVariant;
    const D3D11ThreeDChoice choice = Graphics_D3D11_Choose3DShaders(in);
    WriteTextureSwitches();

    void** objects = g_D3D11ThreeDShaders.objects;
    // Created on the first draw that needs it; an entry without code fails here instead of binding
    // nothing.
    if (!objects[choice.vertexEntry]) {
        const D3D11ShaderCode& code = CodeOf(choice.vertexEntry);
        ID3D11VertexShader* shader = nullptr;
        if (!code.code || FAILED(CreateD3D11VertexShader(code.code, SIZE_T(code.length), nullptr, &shader))) {
            AddLogLine(L"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
            return 0;
        }
        objects[choice.vertexEntry] = shader;
    }
    Graphics_D3D11_StateCache_SetVertexShader(static_cast<ID3D11VertexShader*>(objects[choice.vertexEntry]), 1);
    // A geometry shader left bound would still run between the two programs set here.
    if (c.geometryShader) Graphics_D3D11_StateCache_ResetGeometryShader();
    if (!objects[choice.pixelEntry]) {
        const D3D11ShaderCode& code = CodeOf(choice.pixelEntry);
        ID3D11PixelShader* shader = nullptr;
        if (!code.code || FAILED(CreateD3D11PixelShader(code.code, SIZE_T(code.length), nullptr, &shader))) {
            AddLogLine(L"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
            return 0;
        }
        objects[choice.pixelEntry] = shader;
    }
    // Bound as a program from outside the standard set-up, so that the next
    // 2D draw puts its standard pixel program back.
    Graphics_D3D11_StateCache_SetPixelShader(static_cast<ID3D11PixelShader*>(objects[choice.pixelEntry]), 0);
    return 1;
}

} // namespace DuZiz
