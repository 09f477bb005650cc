/*
 * Chooses, creates and binds the shaders of a model draw, along with the matching input layout and
 * the texture that carries skinning matrices. The shader code comes from an embedded compressed
 * image, unpacked on first use into a table with one entry per variant; shader objects are made
 * from it when a draw first needs them. For each list the draw state is reduced to a few small
 * numbers, which are turned into table entries by plain index arithmetic, so the group sizes and
 * the formulas must agree exactly. The table depends on the unpacked image, and both are dropped
 * together.
 */
#include "model/model_d3d11_shaders.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_module.h"
#include "graphics/three_d/transform3d.h"
#include <cstring>

namespace DuZiz {
namespace {
#include "model/model_d3d11_shader_image.inc"

constexpr const char* kSourceName = "ZaVeviduzeR3I11";
constexpr int kGraphHandleType = 1;

int g_imageDecoded = 0;          // the text was turned into packed bytes
int64_t g_packedSize = 0;
uint8_t* g_image = nullptr;      // the unpacked image (tracked)

ID3D11Texture2D* g_skinTexture = nullptr;
ID3D11ShaderResourceView* g_skinView = nullptr;

// Each count must equal the distance between neighbouring starts in kModelShaderGroupFirst: group
// 2 starts at 50 and holds 192, so group 3 starts at 242. The counts are products of the choices
// in ChooseShaders; group 10 has 20 light combinations * 4 fog modes * 2 bump * 3 kinds * 2 shadow
// = 960.
const int kGroupCounts[kModelShaderGroups] = {2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 24, 2, 8, 10, 320, 120, 400};

// Entry index of group g [i].
int At(int g, int i) { return kModelShaderGroupFirst[g] + i; }

bool HasCode(int entry) { return entry >= 0 && ModelShaderTable[entry].code != nullptr; }

template <class Shader> Shader* Object(int entry) { return static_cast<Shader*>(ModelShaderObjects[entry]); }

// Creates the shader of `entry` when it does not exist yet; false on failure.
bool EnsureShader(int entry, bool vertex) {
    if (ModelShaderObjects[entry]) return true;
    const D3D11ShaderCode& c = ModelShaderTable[entry];
    if (!c.code || !g_D3D11.device) return false;
    HRESULT hr;
    if (vertex) {
        ID3D11VertexShader* s = nullptr;
        hr = CreateD3D11VertexShader(c.code, SIZE_T(c.length), nullptr, &s);
        ModelShaderObjects[entry] = SUCCEEDED(hr) ? s : nullptr;
    } else {
        ID3D11PixelShader* s = nullptr;
        hr = CreateD3D11PixelShader(c.code, SIZE_T(c.length), nullptr, &s);
        ModelShaderObjects[entry] = SUCCEEDED(hr) ? s : nullptr;
    }
    return ModelShaderObjects[entry] != nullptr;
}

int Sorted(int t0, int t1, int t2) { return t0 >= t1 && t1 >= t2; }
// Light types 1 and 2 fall together here. The mapping keeps the order of the types, so a sorted
// triple of types is also a sorted triple of kinds.
int Kind(int t) { return t == 0 ? 0 : t == 3 ? 2 : 1; }

// The user shader of `handle` for stage (0 vertex, 1 pixel, 2 geometry)
// bound through the state cache; false when the handle holds none.
bool BindUserShader(int handle, int stage) {
    ShaderRecord* r = GetShaderRecord(handle);
    if (!r || r->kind != stage || !r->device) return false;
    // The shader object is the first pointer in the record's device data. The record's kind is
    // compared with the stage beforehand, which is what makes the casts below valid.
    IUnknown* object = *reinterpret_cast<IUnknown* const*>(r->device);
    if (!object) return false;
    if (stage == 0) return Graphics_D3D11_StateCache_SetVertexShader(static_cast<ID3D11VertexShader*>(object), 0) == 0;
    if (stage == 1) return Graphics_D3D11_StateCache_SetPixelShader(static_cast<ID3D11PixelShader*>(object), 0) == 0;
    return Graphics_D3D11_StateCache_SetGeometryShader(static_cast<ID3D11GeometryShader*>(object)) == 0;
}

} // namespace

const int kModelShaderGroupFirst[kModelShaderGroups + 1] = {0,    2,    50,   242,  314,  554,  572,
                                                             578,  602,  608,  632,  1592, 1616, 1618,
                                                             1626, 1636, 1956, 2076, 2476};
const uint8_t kModelShaderGroupIsVertex[kModelShaderGroups] = {0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

D3D11ShaderCode ModelShaderTable[kModelShaderEntries];
IUnknown* ModelShaderObjects[kModelShaderEntries];
ID3D11InputLayout* ModelInputLayouts[2][3];
int ModelShaderArchiveReady = 0;
int PreferLightCountShaders = 0;

int MDL_D3D11_FillShaderTable(const uint8_t* image, size_t size, D3D11ShaderCode* table) {
    std::memset(table, 0, sizeof(D3D11ShaderCode) * kModelShaderEntries);
    if (!image || size < size_t(kModelShaderHeaderBytes)) {
        AddLogLine(L"モデル用シェーダーアーカイブのヘッダーが不完全です\n");
        return -1;
    }
    const uint8_t* sizes = image;
    const uint8_t* code = image + kModelShaderHeaderBytes;
    for (int g = 0; g < kModelShaderGroups; ++g) {
        // Both cursors run on from one group to the next, so the groups must be filled in the
        // order the image stores them. A failure part way through wipes the whole table, leaving
        // no entry that points to code from a half-read image.
        if (Graphics_D3D11_AssignShaderCodes(&sizes, &code, table + kModelShaderGroupFirst[g], kGroupCounts[g],
                                             image + size) < 0) {
            std::memset(table, 0, sizeof(D3D11ShaderCode) * kModelShaderEntries);
            AddLogLine(L"モデル用シェーダーアーカイブのコードがデータの範囲を超えています\n");
            return -1;
        }
    }
    return 0;
}

// Returns 1 when the table is ready, also if it already was, and 0 on failure. The handle type
// lock is held throughout, so each way out has to release it.
int Graphics_D3D11_ShaderArchive_Model_Setup() {
    EnterHandleTypeLock(kGraphHandleType, kSourceName, __LINE__);
    if (ModelShaderArchiveReady == 1) {
        LeaveHandleTypeLock(kGraphHandleType);
        return 1;
    }
    g_image = nullptr;
    if (!g_imageDecoded) {
        // The text is decoded over itself, which works because Base64 yields three bytes for four
        // characters. It can be done just once per run: after a terminate and a new setup the
        // array already holds packed bytes, and the flag and the kept size prevent a second
        // decoding.
        g_imageDecoded = 1;
        g_packedSize = DecodeBase64Text(D3D11ModelShaderImage, sizeof(D3D11ModelShaderImage) - 1,
                                        reinterpret_cast<uint8_t*>(D3D11ModelShaderImage),
                                        sizeof(D3D11ModelShaderImage) - 1);
    }
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(D3D11ModelShaderImage);
    // Decoding without an output buffer gives the unpacked size, which is needed for the
    // allocation. The real decoding below must return the same size, otherwise the image is given
    // up.
    const int64_t unpacked = g_packedSize > 0 ? DecodeLz(packed, size_t(g_packedSize), nullptr, 0) : -1;
    if (unpacked <= 0) {
        AddLogLine(L"モデル用シェーダーアーカイブを展開できません\n");
        LeaveHandleTypeLock(kGraphHandleType);
        return 0;
    }
    g_image = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(unpacked), kSourceName, __LINE__));
    if (!g_image) {
        LeaveHandleTypeLock(kGraphHandleType);
        return 0;
    }
    if (DecodeLz(packed, size_t(g_packedSize), g_image, size_t(unpacked)) != unpacked ||
        MDL_D3D11_FillShaderTable(g_image, size_t(unpacked), ModelShaderTable) < 0) {
        TrackedFree(g_image);
        g_image = nullptr;
        LeaveHandleTypeLock(kGraphHandleType);
        return 0;
    }
    ModelShaderArchiveReady = 1;
    LeaveHandleTypeLock(kGraphHandleType);
    return 1;
}

int Graphics_D3D11_ShaderArchive_Model_Terminate() {
    if (ModelShaderArchiveReady) {
        if (g_image) TrackedFree(g_image);
        g_image = nullptr;
        // The table's code pointers must not outlive the image they came from. Shader objects
        // already created are independent of it and stay until Graphics_D3D11_ReleaseModelShaders.
        std::memset(ModelShaderTable, 0, sizeof(ModelShaderTable));
        ModelShaderArchiveReady = 0;
    }
    return 1;
}

void Graphics_D3D11_ReleaseModelShaders() {
    for (int g = 0; g < kModelShaderGroups; ++g)
        for (int n = kModelShaderGroupFirst[g]; n < kModelShaderGroupFirst[g + 1]; ++n) {
            if (!ModelShaderObjects[n]) continue;
            if (kModelShaderGroupIsVertex[g]) ReleaseD3D11VertexShader(Object<ID3D11VertexShader>(n));
            else ReleaseD3D11PixelShader(Object<ID3D11PixelShader>(n));
            ModelShaderObjects[n] = nullptr;
        }
}

// The skinning texture and its view are released here together with the layouts. All pointers go
// back to null, so later draws make them again on demand.
int Graphics_D3D11_InputLayout_Model_ReleaseAll() {
    for (auto& row : ModelInputLayouts)
        for (ID3D11InputLayout*& layout : row) {
            if (layout) ReleaseD3D11InputLayout(layout);
            layout = nullptr;
        }
    if (g_skinView) ReleaseD3D11ShaderResourceView(g_skinView);
    if (g_skinTexture) ReleaseD3D11Texture2D(g_skinTexture);
    g_skinView = nullptr;
    g_skinTexture = nullptr;
    return 0;
}

// Returns 0 when the layout exists or was made, -1 on failure. The byte offsets must match what
// MDL_D3D11_WriteVertex stores.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int kind) {
    if (!g_D3D11.device || bump < 0 || bump > 1 || kind < 0 || kind > 2) return -1;
    if (ModelInputLayouts[bump][kind]) return 0;
    if (!ModelShaderArchiveReady && !Graphics_D3D11_ShaderArchive_Model_Setup()) return -1;
    D3D11_INPUT_ELEMENT_DESC e[14];
    int n = 0;
    e[n++] = Graphics_D3D11_MakeInputElement("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
    e[n++] = Graphics_D3D11_MakeInputElement("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
    e[n++] = Graphics_D3D11_MakeInputElement("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
    e[n++] = Graphics_D3D11_MakeInputElement("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
    e[n++] = Graphics_D3D11_MakeInputElement("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
    e[n++] = Graphics_D3D11_MakeInputElement("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
    if (bump) {
        e[n++] = Graphics_D3D11_MakeInputElement("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
        e[n++] = Graphics_D3D11_MakeInputElement("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
    }
    // The bone data follows the bump extension if there is one. Four bones take 20 bytes, four
    // index bytes and four float weights, so the second set starts at b + 20. With bump and eight
    // bones it ends at 88 + 40 = 128, the full vertex size.
    const int b = bump ? 88 : 64;
    if (kind >= 1) {
        e[n++] = Graphics_D3D11_MakeInputElement("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, b);
        e[n++] = Graphics_D3D11_MakeInputElement("BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, b + 4);
    }
    if (kind == 2) {
        e[n++] = Graphics_D3D11_MakeInputElement("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, b + 20);
        e[n++] = Graphics_D3D11_MakeInputElement("BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, b + 24);
    }
    // A layout is checked against the input signature of one vertex shader and then used for every
    // variant of the same bump and kind. This picks the one without lights, fog or shadow maps:
    // the index formula of group 10 reduces to 80 * bump + 160 * kind. Bump 1 and kind 2 give 400,
    // which is entry 1032.
    const int signature = At(10, 80 * bump + 160 * kind);
    if (!EnsureShader(signature, true)) {
        AddLogLine(L"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    const D3D11ShaderCode& c = ModelShaderTable[signature];
    if (FAILED(CreateD3D11InputLayout(e, UINT(n), c.code, SIZE_T(c.length), &ModelInputLayouts[bump][kind]))) {
        ModelInputLayouts[bump][kind] = nullptr;
        return -1;
    }
    return 0;
}

// Numbers the triples t0 >= t1 >= t2 of light types 0 to 3 without gaps, from 0 to 19. The triple
// (3, 1, 0) gives 10 + 1 + 0 = 11 and (3, 3, 3) gives 10 + 6 + 3 = 19. An unsorted triple gives 0,
// the number of (0, 0, 0).
int MDL_D3D11_LightTypeCombination(int t0, int t1, int t2) {
    if (!Sorted(t0, t1, t2)) return 0;
    return t0 * (t0 + 1) * (t0 + 2) / 6 + t1 * (t1 + 1) / 2 + t2;
}

// The same numbering over the three kinds, which gives 0 to 9. Types (3, 1, 0) become kinds (2, 1,
// 0) and the result 4 + 1 + 0 = 5.
int MDL_D3D11_LightKindCombination(int t0, int t1, int t2) {
    if (!Sorted(t0, t1, t2)) return 0;
    const int k0 = Kind(t0), k1 = Kind(t1), k2 = Kind(t2);
    return k0 * (k0 + 1) * (k0 + 2) / 6 + k1 * (k1 + 1) / 2 + k2;
}

// Fills up to two pairs of entries: B for the light types of the first three slots, A for the
// number of lights. Entries stay -1 where a case has no such pair. The tests run in order of
// priority, so an outline in a shadow pass is an outline first. Inputs must already lie in their
// ranges, since an excess value would run into a neighbouring group.
ModelShaderChoice MDL_D3D11_ChooseShaders(const ModelShaderInputs& in) {
    ModelShaderChoice c = {-1, -1, -1, -1, 0};
    const int bk = in.bump + 2 * in.kind;
    const bool toon1 = in.type == 1, toon2 = in.type == 2;
    if (in.outline) {
        if (in.shadowDraw) c.vertexB = At(6, bk), c.pixelB = At(12, in.alpha);
        else c.vertexB = At(7, in.fog + 4 * bk), c.pixelB = At(14, in.alpha);
    } else if (in.altMode) {
        c.vertexA = At(1, 4 * bk);
        c.pixelA = At(0, in.bump);
        c.useA = 1;
    } else if (in.shadowDraw) {
        c.vertexB = At(8, bk);
        c.pixelB = toon1 ? At(11, in.alpha + 2 * in.gradMul)
                 : toon2 ? At(11, 12 + in.alpha + 4 * in.sphere)
                         : At(12, in.alpha);
    } else if (in.type >= 3 && in.type <= 8) {
        c.vertexB = At(9, 4 * bk);
        c.pixelB = At(5, in.alpha + 2 * in.type);
    } else if (!in.lighting) {
        c.vertexB = At(9, in.fog + 4 * bk);
        c.pixelB = toon1 ? At(13, in.alpha + 2 * in.gradMul) : toon2 ? At(13, 4 + in.alpha) : At(14, in.alpha + 2 * in.layer);
    } else {
        const int p = MDL_D3D11_LightTypeCombination(in.t[0], in.t[1], in.t[2]);
        const int q = MDL_D3D11_LightKindCombination(in.t[0], in.t[1], in.t[2]);
        // The vertex variant apart from the lights, 0 to 47. With fog 1, bump 1, kind 1 and no
        // shadow map x is 1 + 4 * 3 = 13. Lights (3, 1, 0) then give 11 + 20 * 13 = 271 in group
        // 10, which is entry 903.
        const int x = in.fog + 4 * (in.bump + 2 * in.kind + 6 * in.shadow);
        c.vertexB = At(10, p + 20 * x);
        c.pixelB = toon1 ? At(15, in.alpha + 2 * q + 20 * (in.bump + 2 * in.specAdd + 4 * in.gradMul + 8 * in.shadow))
                 : toon2 ? At(16, in.alpha + 2 * q + 20 * (3 * in.shadow + in.sphere))
                         : At(17, in.alpha + 2 * q + 20 * (in.bump + 2 * in.layer + 10 * in.shadow));
        if (in.lights >= 1) {
            // Two entries per light count, for alpha test off and on. One to six lights give l
            // from 0 to 10, hence the step of 12 between the other choices.
            const int l = 2 * (in.lights - 1);
            c.vertexA = At(1, x);
            c.pixelA = toon1 ? At(2, in.alpha + l + 12 * (in.bump + 2 * in.specAdd + 4 * in.gradMul + 8 * in.shadow))
                     : toon2 ? At(3, in.alpha + l + 12 * (3 * in.shadow + in.sphere))
                             : At(4, in.alpha + l + 12 * (in.bump + 2 * in.layer + 10 * in.shadow));
        }
    }
    return c;
}

// Returns 1 when the list can be drawn and 0 when it has to be skipped. It runs per triangle list,
// since the vertex kind can change within a mesh.
int MDL_D3D11_ShaderSetup(ModelMesh* mesh, int vertexType, int outline) {
    if (!ModelShaderArchiveReady && !Graphics_D3D11_ShaderArchive_Model_Setup()) return 0;
    const ModelMaterial& m = *mesh->Material;
    const int alpha = Graphics_D3D11_IsActiveSetting(m.AlphaTestEnable, m.AlphaFunc);
    Graphics_D3D11_StateCache_SetAlphaTestRef(m.AlphaTestEnable ? m.AlphaRef : -1);
    // The general alpha-test variant compares by the function in the pixel
    // constants, which otherwise holds what the last 2D draw left there.
    if (alpha) Graphics_D3D11_StateCache_SetAlphaTestFunc(m.AlphaFunc);

    const D3D11FixedFunctionState& f = g_D3D11FixedFunction;
    ModelShaderInputs in = {};
    in.outline = outline;
    in.shadowDraw = g_Transform3D.shadow.passActive != 0;
    in.altMode = g_ModelModule.ModelAltRenderMode == 1;
    in.lighting = f.lighting != 0;
    in.type = MDL_D3D11_MaterialType(m);
    // Lists of type 3 are skinned on the CPU, so their vertices reach the shader in the rigid
    // layout.
    in.kind = vertexType == 3 ? 0 : vertexType;
    in.bump = m.BaseMaterial && m.BaseMaterial->NormalMapCount > 0;
    in.alpha = alpha;
    const ShadowMapUseState& sm = g_Transform3D.shadow;
    in.shadow = sm.useSlots[0] > 0 || sm.useSlots[1] > 0 || sm.useSlots[2] > 0;
    in.fog = f.fogEnable ? f.fogMode : 0;
    in.layer = m.DiffuseLayerCount < 2 ? 0 : m.DiffuseLayers[1].BlendType + 1;
    in.gradMul = m.DiffuseGradBlendType == 2;
    in.specAdd = m.SpecularGradBlendType == 1;
    in.sphere = m.SphereTexture < 0 ? 0 : m.SphereBlendType == 1 ? 2 : m.SphereBlendType == 2 ? 1 : 0;
    // The count covers six light slots but the types just the first three. This is why more than
    // three active lights need the light-count pair below.
    for (int i = 0; i < 6; ++i) in.lights += f.lightEnabled[i] ? 1 : 0;
    for (int i = 0; i < 3; ++i) in.t[i] = f.lightEnabled[i] ? f.lights[i].type : 0;
    // Values outside the table's ranges (game data) fall back to the plain
    // variant instead of reading past a group.
    if (in.layer < 0 || in.layer > 4) in.layer = 0;
    if (in.fog < 0 || in.fog > 3) in.fog = 0;
    if (in.kind < 0 || in.kind > 2) return 0;
    for (int& t : in.t)
        if (t < 0 || t > 3) t = 0;

    const ModelShaderChoice c = MDL_D3D11_ChooseShaders(in);
    const int activeLights = in.lights;
    // The light-count pair is used with more than three lights or when it is preferred, provided
    // that both of its entries have code. Otherwise the light-type pair draws, with the first
    // three light slots. The alternate mode has no B pair and sets useA itself.
    const bool useA = c.useA || ((activeLights > 3 || PreferLightCountShaders) &&
                                 HasCode(c.vertexA) && HasCode(c.pixelA));
    const int vertex = useA ? c.vertexA : c.vertexB;
    const int pixel = useA ? c.pixelA : c.pixelB;

    bool builtIn = true;
    if (g_ModelModule.ModelUseUserShaders) {
        bool ok = true;
        // Each selected user shader is bound even if an earlier one failed, but a single failure
        // makes the built-in pair take over below.
        if (g_Transform3D.userVertexShader > 0) ok = BindUserShader(g_Transform3D.userVertexShader, 0) && ok;
        if (g_Transform3D.userGeometryShader > 0) ok = BindUserShader(g_Transform3D.userGeometryShader, 2) && ok;
        if (g_Transform3D.userPixelShader > 0) ok = BindUserShader(g_Transform3D.userPixelShader, 1) && ok;
        const bool selected = g_Transform3D.userVertexShader > 0 || g_Transform3D.userGeometryShader > 0 ||
                              g_Transform3D.userPixelShader > 0;
        // With nothing selected the built-in shaders draw, as on Direct3D 9.
        builtIn = !ok || !selected;
    }
    if (builtIn) {
        if (!EnsureShader(vertex, true)) {
            AddLogLine(useA ? L"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                            : L"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
            return 0;
        }
        Graphics_D3D11_StateCache_SetVertexShader(Object<ID3D11VertexShader>(vertex), 0);
        // A user geometry shader may still be bound, from an earlier draw or from a selection that
        // failed just above. The built-in shaders draw without one.
        if (g_D3D11StateCache.geometryShader) Graphics_D3D11_StateCache_ResetGeometryShader();
        if (!EnsureShader(pixel, false)) {
            AddLogLine(useA ? L"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                            : L"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
            return 0;
        }
        Graphics_D3D11_StateCache_SetPixelShader(Object<ID3D11PixelShader>(pixel), 0);
    }
    // The layout depends on the vertex format and not on who supplied the shaders, so user shaders
    // get it as well.
    if (!ModelInputLayouts[in.bump][in.kind]) Graphics_D3D11_InputLayout_Model_Create(in.bump, in.kind);
    Graphics_D3D11_StateCache_SetInputLayout(ModelInputLayouts[in.bump][in.kind]);
    return 1;
}

// Copies the matrices from the system copy of the vertexModel constants into a one-row texture and
// binds it. Callers must have written their matrices before this, and must call it again after
// changing them.
int MDL_D3D11_BindSkinRows() {
    const D3D11ConstantBuffer* rows = g_D3D11ConstantBuffers.vertexModel;
    if (!g_D3D11.device || !rows) return -1;
    if (!g_skinTexture) {
        D3D11_TEXTURE2D_DESC desc = {};
        // A texel holds four floats, one matrix row, so matrix slot 5 occupies texels 15 to 17 and
        // 162 texels have room for 54 matrices.
        desc.Width = 162;
        desc.Height = 1;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &g_skinTexture))) g_skinTexture = nullptr;
        if (g_skinTexture && FAILED(CreateD3D11ShaderResourceView(g_skinTexture, nullptr, &g_skinView))) g_skinView = nullptr;
        // The texture is given up if its view could not be made, so a later call starts over with
        // both instead of finding a texture without a view.
        if (!g_skinView) {
            AddLogLine(L"モデルのスキニング行列テクスチャの作成に失敗しました\n");
            if (g_skinTexture) ReleaseD3D11Texture2D(g_skinTexture);
            g_skinTexture = nullptr;
            return -1;
        }
    }
    // The null box replaces the whole row, so the system copy must hold at least 162 * 16 = 2,592
    // bytes.
    UpdateD3D11Subresource(g_skinTexture, 0, nullptr, rows->system, UINT(rows->size), 0);
    ID3D11ShaderResourceView* view = g_skinView;
    Graphics_D3D11_StateCache_SetShaderResourceViews(kModelSkinRowsSlot, 1, &view);
    return 0;
}

} // namespace DuZiz
