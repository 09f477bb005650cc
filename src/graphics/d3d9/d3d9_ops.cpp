/*
 * Carries draw settings, matrices, shadow-map values and user shaders over to the Direct3D 9
 * device, for the most part through the state cache and the shader-constant store, which the
 * functions here share. Shader code is checked before the device reads it, and the shader's record
 * keeps its own copy, so that the device object can be released and later rebuilt from it.
 * Preparing a user-shader draw joins the parts: general draw states first, then blending with the
 * user textures, then the vertex input and the selected shaders.
 */
#include "graphics/d3d9/d3d9_ops.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include <cstring>

namespace DuZiz {

namespace {

// Row by column, a times b. With Direct3D's row vectors a acts first and b second, so the order of
// the arguments matters.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            out.m[i][j] = s;
        }
    return out;
}

// A plain byte copy: it relies on Matrix4F holding its 16 floats in the same row order as
// D3DMATRIX.
D3DMATRIX D3D9MatrixFromFloats(const Matrix4F& f) {
    D3DMATRIX out;
    std::memcpy(&out, &f, sizeof out);
    return out;
}

} // namespace

// Reads 16 doubles row by row, so m[7] lands in row 1, column 3. Null gives a matrix of zeros, not
// the identity.
D3DMATRIX D3D9MatrixFromDoubles(const double* m) {
    D3DMATRIX out = {};
    if (!m) return out;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = float(m[i]);
    return out;
}

int Graphics_D3D9_SetTextureFilter(int mode) { return Graphics_D3D9_StateCache_SetTextureFilterMode(mode); }

int Graphics_D3D9_SetBackgroundColor(int red, int green, int blue) {
    // Vertices and model draws still waiting belong to the old colour, so they are drawn before
    // the constant changes. While forceApply is set this step is skipped.
    if (!g_D3D9StateCache.forceApply) {
        Graphics_D3D9_FlushPendingVertices(nullptr);
        if (PendingDrawModel) MDL_FlushPendingDraw();
    }
    // The first component stays 0 and the colour follows, scaled to 0..1: 255, 128, 0 becomes 0,
    // 1, about 0.502, 0.
    const float c[4] = {0.0f, float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f};
    return Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, 3, 0, 22, c, 1, 1);
}

// Null clears the blend texture and the selection. A graph without a hardware image or without
// tiles returns 0 and leaves the earlier blend texture as it was. Only the first tile is used, and
// null params count as two zeros.
int Graphics_D3D9_SetBlendGraph(GraphRecord* blend, int type, const int* params) {
    if (!g_D3D9.device) return -1;
    if (!blend) {
        g_DrawState.blendGraph = -1;
        return Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
    }
    if (!blend->image || !blend->image->hardware || blend->image->tileCount < 1) return 0;
    const GraphTile& t = blend->image->tiles[0];
    Graphics_D3D9_DrawState_SetBlendTexture(D3D9TileTexture(t), t.textureWidth, t.textureHeight);
    return Graphics_D3D9_DrawState_SetBlendGraphMode(type, params ? params[0] : 0, params ? params[1] : 0);
}

int Graphics_D3D9_SetMaxAnisotropy(int maximum) { return Graphics_D3D9_StateCache_SetMaxAnisotropy(maximum, -1); }

int Graphics_D3D9_SetWorldMatrix(const double* matrix) {
    const D3DMATRIX m = D3D9MatrixFromDoubles(matrix);
    return Graphics_D3D9_StateCache_SetWorldMatrix(&m);
}

int Graphics_D3D9_SetViewMatrix(const double* matrix) {
    const D3DMATRIX m = D3D9MatrixFromDoubles(matrix);
    return Graphics_D3D9_StateCache_SetViewMatrix(&m);
}

int Graphics_D3D9_SetProjectionMatrix() { return Graphics_D3D9_SetProjectionFromDrawState(1, 0); }

// The flags say what changed, but either one leads to the same full rebuild, because the camera
// and the draw area end up in one matrix. With both 0 nothing is done.
int Graphics_D3D9_SetProjectionFromDrawState(int camera, int drawArea) {
    if (!camera && !drawArea) return 0;
    // While 2D drawing is begun: the 2D projection, else the camera's
    // projection with its adjustment; either followed by the inverse of
    // the draw area's viewport.
    const Transform3DState& t = g_Transform3D;
    const D3DMATRIX inverseViewport = D3D9MatrixFromFloats(g_DrawState.viewportInverseF);
    const D3DMATRIX m = g_DrawState.begun2D
                            ? Multiply(D3D9MatrixFromFloats(t.projection2DF), inverseViewport)
                            : Multiply(Multiply(D3D9MatrixFromFloats(t.projectionF), D3D9MatrixFromFloats(t.adjustF)),
                                       inverseViewport);
    return Graphics_D3D9_StateCache_SetProjectionMatrix(&m);
}

// Both directions are set, but the result returned is that of V alone.
int Graphics_D3D9_SetTextureAddressMode(int modeU, int modeV, int stage) {
    Graphics_D3D9_StateCache_SetTextureAddressU(modeU, stage);
    return Graphics_D3D9_StateCache_SetTextureAddressV(modeV, stage);
}

// A null matrix reaches the cache as zeros, whatever `use` says.
int Graphics_D3D9_SetTextureTransform(int use, const double* matrix, int stage) {
    const D3DMATRIX m = D3D9MatrixFromDoubles(matrix);
    return Graphics_D3D9_StateCache_SetTextureTransform(use, &m, stage);
}

int Graphics_D3D9_SetFogEnable(int flag) { return Graphics_D3D9_StateCache_SetFogEnable(flag); }
int Graphics_D3D9_SetFogMode() { return Graphics_D3D9_StateCache_SetFogMode(g_DrawState.fogMode); }
int Graphics_D3D9_SetFogColor() { return Graphics_D3D9_StateCache_SetFogColor(D3DCOLOR(uint32_t(g_DrawState.fogColor))); }
int Graphics_D3D9_SetFogStartEnd(float start, float end) { return Graphics_D3D9_StateCache_SetFogStartEnd(start, end); }

// Fog is the one state compared here; when the cache already agrees, no call is made.
int Graphics_D3D9_Apply3DStates() {
    if (g_DrawState.fogEnable != g_D3D9StateCache.fogEnable) return Graphics_D3D9_StateCache_SetFogEnable(g_DrawState.fogEnable);
    return 0;
}

int Graphics_D3D9_RestoreDrawStates() { return Graphics_D3D9_ReapplyDeviceStates(); }

// The first tile's texture for shader slots 0 to 15. An empty slot (handle 0), a slot out of
// range, a dead handle and a graph without a hardware image all give null, which callers take as
// no texture.
IDirect3DBaseTexture9* Graphics_D3D9_UserShaderTexture(int slot) {
    if (slot < 0 || slot > 15 || g_Transform3D.shaderTextures[slot] == 0) return nullptr;
    GraphRecord* graph = GetGraphRecord(g_Transform3D.shaderTextures[slot], 0);
    if (graph == nullptr || graph->image == nullptr || !graph->image->hardware || graph->image->tileCount < 1)
        return nullptr;
    return D3D9TileTexture(graph->image->tiles[0]);
}

int Graphics_D3D9_SetLighting(int flag) { return Graphics_D3D9_StateCache_SetLighting(flag); }
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9* light) { return Graphics_D3D9_StateCache_SetLight(index, light); }
int Graphics_D3D9_EnableLight(int index, int flag) { return Graphics_D3D9_StateCache_EnableLight(index, flag); }

// Each of the three slots fills four constant vectors, at 44, 48 and 52. The matrix is stored
// transposed, so that each vector holds one column. An empty slot gets (0, 0, 0, -1) four times,
// which turns any position with w = 1 into -1 in every component.
int Graphics_D3D9_SetShadowMapMatrices() {
    for (int slot = 0; slot < 3; ++slot) {
        float rows[16];
        const ShadowMapRecord* map = GetShadowMapInUseSlot(slot);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                rows[i * 4 + j] = map ? map->viewProjection.m[j][i] : (j == 3 ? -1.0f : 0.0f);
        Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, 0, 0, 44 + 4 * slot, rows, 4, 1);
    }
    return 0;
}

// Five floats per slot, starting at 0, 5 and 10: depth bias, second depth, then the light
// switches, which have room for three values before the next slot begins. An empty slot has bias 1
// and second depth 0. Element 15 is the switch shared by all slots.
void D3D9ShadowMapParamBlock(float out[16]) {
    for (int slot = 0; slot < 3; ++slot) {
        const ShadowMapRecord* map = GetShadowMapInUseSlot(slot);
        out[5 * slot] = map ? map->depthBias : 1.0f;
        out[5 * slot + 1] = map ? map->secondDepth : 0.0f;
        GetShadowMapLightSwitches(slot, out + 5 * slot + 2);
    }
    out[15] = g_D3D9StateCache.shadowSwitch ? 1.0f : 0.0f;
}

// The 16 floats go out as four vectors, so the groups of five cross vector borders: slot 1 starts
// at the second component of the second vector.
int Graphics_D3D9_SetShadowMapParams() {
    float block[16];
    D3D9ShadowMapParamBlock(block);
    return Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, 3, 0, 18, block, 4, 1);
}

int Graphics_D3D9_ApplyShadowMapState() { return Graphics_D3D9_Shader_UpdateLightIndex(); }

int Graphics_D3D9_MarkShadowMapDirty() {
    Graphics_D3D9_Shader_UpdateLightIndex();
    g_D3D9DrawWords.blendStatesDirty = 1;
    g_D3D9StateCache.statesChanged = 1;
    return 0;
}

// The assertion stops the build if D3D9ShaderObject outgrows the area that the record reserves for
// it. Null when the record or its device pointer is null.
D3D9ShaderObject* Graphics_D3D9_ShaderObject(ShaderRecord* record) {
    static_assert(sizeof(D3D9ShaderObject) <= sizeof(record->deviceArea), "device area too small");
    return record && record->device ? static_cast<D3D9ShaderObject*>(record->device) : nullptr;
}

namespace {
// The device reads shader code instruction by instruction until the end
// token, with no length: code from game data must hold its end token inside
// its bytes. Only a token where an instruction starts can end it; the words
// of comments, operands and constants (a constant may hold the end token's
// bits) are stepped over. From shader model 2 on an instruction token gives
// its length in bits 24-27; before, operands have bit 31 set and a constant
// definition is followed by its register and four raw words.
bool EndsInsideItsBytes(const void* code, int size) {
    // Whole words only: of 10 bytes, the last 2 are not looked at.
    const size_t words = size_t(size) / 4;
    const uint8_t* bytes = static_cast<const uint8_t*>(code);
    // Copied out byte by byte, because the code need not lie on a 4-byte boundary.
    auto word = [bytes](size_t i) {
        uint32_t token;
        std::memcpy(&token, bytes + i * 4, 4);
        return token;
    };
    if (words < 1) return false;
    // For example, 0xFFFE0300 has major version 3 and carries lengths; 0xFFFF0104 has major
    // version 1 and does not.
    const bool lengthInToken = (word(0) >> 8 & 0xFF) >= 2;   // the version token's major version
    constexpr uint32_t kEnd = 0x0000FFFF, kComment = 0xFFFE, kDefine = 0x51;
    // Every branch moves forward by at least one word, so the loop ends. A length that points past
    // the bytes ends it too, and the code is refused.
    for (size_t i = 1; i < words;) {
        const uint32_t token = word(i);
        if (token == kEnd) return true;
        if ((token & 0xFFFF) == kComment) {
            // Bits 16-30 give the comment's length in words: 0x0016FFFE skips 22 words and the
            // token itself, 23 in all.
            i += 1 + size_t(token >> 16 & 0x7FFF);
        } else if (lengthInToken) {
            // A token of 0x02000001 has length 2, so the next instruction starts 3 words on.
            i += 1 + size_t(token >> 24 & 0xF);
        } else if ((token & 0xFFFF) == kDefine) {
            // The token, one register and four raw words.
            i += 6;
        } else {
            for (++i; i < words && (word(i) & 0x80000000u); ++i) {
            }
        }
    }
    return false;
}

// Returned as IUnknown so that one field can hold either type; whoever casts it back must know the
// kind. Null on failure, with a line in the log for each cause.
IUnknown* CreateShaderObject(int kind, const void* code, int post) {
    if (kind == 0) {
        IDirect3DVertexShader9* s = nullptr;
        if (SUCCEEDED(CreateD3D9VertexShader(static_cast<const DWORD*>(code), &s, post)) && s) return s;
        AddLogLine(L"頂点シェーダーの作成に失敗しました\n");
    } else if (kind == 1) {
        IDirect3DPixelShader9* s = nullptr;
        if (SUCCEEDED(CreateD3D9PixelShader(static_cast<const DWORD*>(code), &s, post)) && s) return s;
        AddLogLine(L"ピクセルシェーダーの作成に失敗しました\n");
    } else {
        AddLogLine(L"対応していないタイプのシェーダーを作成しようとしました\n");
    }
    return nullptr;
}
} // namespace

int Graphics_D3D9_CreateShader(int handle, int kind, const void* code, int size, int freeCode, int post) {
    // Every return goes through here: with freeCode set, this function owns the caller's code and
    // must free it on failure as well as on success.
    auto done = [&](int result) {
        if (freeCode && code) TrackedFree(const_cast<void*>(code));
        return result;
    };
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != kHandleTypeShader) return done(-1);
    if (!post && WaitHandleLoadDone(handle) < 0) return done(-1);
    ShaderRecord* record = reinterpret_cast<ShaderRecord*>(GetHandleObject(handle));
    D3D9ShaderObject* device = Graphics_D3D9_ShaderObject(record);
    if (!device || !code || size < 4) return done(-1);
    // Other kinds are not checked, as CreateShaderObject refuses them without handing the code to
    // the device.
    if ((kind == 0 || kind == 1) && !EndsInsideItsBytes(code, size)) {
        AddLogLine(kind == 1 ? L"ピクセルシェーダーの作成に失敗しました\n" : L"頂点シェーダーの作成に失敗しました\n");
        return done(-1);
    }
    IUnknown* object = CreateShaderObject(kind, code, post);
    if (!object) return done(-1);
    // The record needs a copy of its own: the caller's code may be freed on return, while a device
    // restore rebuilds the object from these bytes.
    void* copy = TrackedAllocZeroed(size_t(size), __FILE__, __LINE__);
    if (!copy) {
        AddLogLine(L"メモリの確保に失敗しました\n");
        ReleaseD3D9Object(object, post);
        return done(-1);
    }
    std::memcpy(copy, code, size_t(size));
    // Whatever can fail lies above this line, so a failed call leaves the record's earlier shader
    // and code untouched. From here on the old ones are replaced.
    if (device->object) ReleaseD3D9Object(device->object, post);
    if (record->code) TrackedFree(record->code);
    record->kind = kind;
    record->code = copy;
    record->codeSize = size;
    device->object = object;
    // Cleared before the new table is looked for, since the old pointer led into the code just
    // freed.
    device->constants = nullptr;
    device->constantCount = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(copy);
    // A comment token right after the version token holds the constant table.
    // A count that the code cannot hold (20 bytes per entry) is no table.
    if (size >= 44 && bytes[4] == 0xFE && bytes[5] == 0xFF) {
        int32_t count;
        std::memcpy(&count, bytes + 24, 4);
        // Entries start at byte 40, so 100 bytes of code can hold 3 of them and a count of 4 is
        // refused. The product is taken in 64 bits because a huge count would overflow 32.
        if (count >= 0 && int64_t(count) * 20 <= int64_t(size) - 40) {
            // Points into the record's copy, so it is valid only as long as record->code is.
            device->constants = bytes + 40;
            device->constantCount = count;
        }
    }
    return done(0);
}

// Releases the device object alone. The code and the constant table stay in the record, ready for
// a restore, and the null pointer marks the object as missing, so a second call does nothing.
int Graphics_D3D9_ReleaseShader(void* shader) {
    D3D9ShaderObject* device = Graphics_D3D9_ShaderObject(static_cast<ShaderRecord*>(shader));
    if (!device) return 0;
    if (device->object) ReleaseD3D9Object(device->object);
    device->object = nullptr;
    return 0;
}

namespace {
// The kind has to match: a pixel shader's handle chosen as vertex shader gives null. The casts in
// the two functions below rely on this.
IUnknown* SelectedObject(int handle, int kind) {
    if (handle <= 0) return nullptr;
    ShaderRecord* record = GetShaderRecord(handle);
    D3D9ShaderObject* device = record && record->kind == kind ? Graphics_D3D9_ShaderObject(record) : nullptr;
    return device ? device->object : nullptr;
}
} // namespace

IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader() {
    return static_cast<IDirect3DVertexShader9*>(SelectedObject(g_Transform3D.userVertexShader, 0));
}

IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader() {
    return static_cast<IDirect3DPixelShader9*>(SelectedObject(g_Transform3D.userPixelShader, 1));
}

int Graphics_D3D9_ReleaseAllShaderObjects() {
    return ForEachShaderRecord([](ShaderRecord* record) { Graphics_D3D9_ReleaseShader(record); });
}

// Rebuilds objects from the kept code. Records that still have an object are skipped, so nothing
// is created twice; one that fails is logged and stays null.
int Graphics_D3D9_RestoreAllShaderObjects() {
    return ForEachShaderRecord([](ShaderRecord* record) {
        D3D9ShaderObject* device = Graphics_D3D9_ShaderObject(record);
        if (!device || device->object || !record->code || record->codeSize < 4) return;
        device->object = CreateShaderObject(record->kind == 1 ? 1 : 0, record->code, 0);
    });
}

// Direct3D 9 has no constant buffers, so creating and releasing one both report failure.
int Graphics_D3D9_CreateShaderConstantBuffer(void*) { return -1; }
int Graphics_D3D9_ReleaseShaderConstantBuffer(void*) { return -1; }

// A negative declarationIndex means built-in vertex formats without a vertex shader; otherwise the
// user's declaration and vertex shader are used. The general preparation runs first, because the
// settings after it replace part of what it set.
int Graphics_D3D9_PrepareUserShaderDraw(int flags, int declarationIndex, int shaderVertex, int filter) {
    if (!g_D3D9.device) return -1;
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    Graphics_D3D9_PrepareDraw(flags | 0x7500);
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, filter ? 3 : 9);
    Graphics_D3D9_StateCache_SetVertexDeclaration(nullptr);
    BlendStageDescription d = {};
    d.alphaTestEnable = 1;
    // With no alpha test chosen (-1), the test is greater than 0, which drops fully transparent
    // pixels.
    if (g_DrawState.alphaTestMode == -1) {
        d.alphaFunc = D3DCMP_GREATER;
        d.alphaRef = 0;
    } else {
        d.alphaFunc = g_DrawState.alphaTestMode;
        d.alphaRef = g_DrawState.alphaTestRef;
    }
    // Modes outside 0 to 37 use row 0, which keeps the index inside the table.
    const D3D9BlendModeRow& f = kD3D9BlendRows[g_DrawState.blendMode >= 0 && g_DrawState.blendMode < 38
                                                   ? g_DrawState.blendMode : 0];
    // A negative source factor marks a row that draws without blending.
    d.alphaBlendEnable = f.src >= 0 ? 1 : 0;
    d.srcBlend = f.src;
    d.destBlend = f.dest;
    d.blendOp = f.op;
    d.srcBlendAlpha = f.srcAlpha;
    d.destBlendAlpha = f.destAlpha;
    d.blendOpAlpha = f.opAlpha;
    // Reverse subtraction takes the source from the target: target 200 and source 100 at half
    // alpha give about 150. Without the capability the row's own factors stay, and the alpha
    // factors come from the row in both cases.
    if (g_DrawState.blendMode == kBlendSub && g_GraphicsSystemState.blendOperationCapability) {
        d.srcBlend = D3DBLEND_SRCALPHA;
        d.destBlend = D3DBLEND_ONE;
        d.blendOp = D3DBLENDOP_REVSUBTRACT;
    }
    d.textureFactor = 0;
    for (int i = 0; i < 16; ++i) {
        d.stages[i] = {Graphics_D3D9_UserShaderTexture(i), -1, -1, -1, -1, -1, -1, -1, -1};
        // Ends as the highest used slot plus one: textures in slots 0 and 3 give 4 stages, and the
        // empty slots 1 and 2 between them count too.
        if (d.stages[i].texture) d.stageCount = i + 1;
    }
    Graphics_D3D9_StateCache_SetBlendStages(&d, 1, 0, 0);
    Graphics_D3D9_StateCache_ResetTexCoordIndex();
    if (declarationIndex < 0) {
        Graphics_D3D9_StateCache_ResetVertexShader(0);
        Graphics_D3D9_StateCache_SetVertexFormat(shaderVertex ? 4 : 8);
    } else {
        Graphics_D3D9_StateCache_SetVertexDeclaration(Graphics_D3D9_UserVertexDeclaration(declarationIndex));
        // When no vertex shader of the right kind is selected, null is passed on here, and
        // likewise for the pixel shader below.
        Graphics_D3D9_StateCache_SetVertexShader(Graphics_D3D9_UserVertexShader(), 0);
    }
    return Graphics_D3D9_StateCache_SetPixelShader(Graphics_D3D9_UserPixelShader(), 0);
}

} // namespace DuZiz
