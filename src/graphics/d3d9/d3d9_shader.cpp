/*
 * Supplies the Direct3D 9 shader programs and picks the ones a model draw uses. Two text images
 * are decoded into an archive of base shaders, looked up by name, and a table of model code
 * blocks. CreateBase builds the 2D and mask shaders up front, while model programs are built from
 * their block on first use and kept until ReleaseAll. UpdateLightIndex condenses the cached
 * lights, fog and shadow maps into table indices, so it must run after those change and before
 * SelectModelShaders. When programmableShaders is 0, the selection functions return 0 and bind
 * nothing.
 */
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/archive_reader.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>

namespace DuZiz {

D3D9BaseShaders g_D3D9BaseShaders = {};
D3D9LightCombinationTables g_D3D9LightTables = {};

namespace {
#include "graphics/d3d9/d3d9_shader_images.inc"

// Each text image is unpacked in place once per process; the flag
// remembers it, also across shutdowns.
struct TextImage {
    char* text;
    // Length of the encoded text; it also serves as the capacity for decoding in place, since
    // base64 yields three bytes from four characters.
    size_t textLength;
    int unpacked;
    // Byte count of the compressed data now lying over the text; meaningful once `unpacked` is
    // set.
    int64_t packedSize;
};
TextImage g_baseText = {D3D9BaseShaderImage, sizeof(D3D9BaseShaderImage) - 1, 0, 0};
TextImage g_codeText = {D3D9ModelCodeImage, sizeof(D3D9ModelCodeImage) - 1, 0, 0};

// Set once both images are open and split. ArchiveFile answers null while it is 0, and Setup
// returns at once while it is 1.
int g_sourcesOpen = 0;
ArchiveRecord g_baseArchive;
uint8_t* g_baseImage = nullptr;
size_t g_baseSize = 0;
uint8_t* g_codeImage = nullptr;
size_t g_codeSize = 0;

// The decoded image in tracked memory, or null.
uint8_t* DecodeImage(TextImage& image, size_t* size) {
    // Decoding overwrites the text, so a second pass would read binary data as base64. After a
    // shutdown and a new setup only the LZ step below is repeated.
    if (!image.unpacked) {
        image.packedSize = DecodeBase64Text(image.text, image.textLength, reinterpret_cast<uint8_t*>(image.text),
                                            image.textLength);
        if (image.packedSize < 0) return nullptr;
        image.unpacked = 1;
    }
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(image.text);
    // With no output buffer the decoder just reports the unpacked size; the second call must
    // produce exactly that many bytes, or the buffer is freed and null returned.
    const int64_t unpacked = DecodeLz(packed, size_t(image.packedSize), nullptr, 0);
    if (unpacked <= 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(TrackedAlloc(size_t(unpacked), __FILE__, __LINE__));
    if (!out) return nullptr;
    if (DecodeLz(packed, size_t(image.packedSize), out, size_t(unpacked)) != unpacked) {
        TrackedFree(out);
        return nullptr;
    }
    *size = size_t(unpacked);
    // The caller owns the buffer; FreeSources returns it with TrackedFree.
    return out;
}

// Also clears up after an opening that failed halfway, so each image is tested for null. Shader
// objects already created are left alone, as they belong to ReleaseAll.
void FreeSources() {
    // The archive was opened over g_baseImage, so its record is ended before that memory goes.
    TermArchiveRecord(g_baseArchive);
    if (g_baseImage) TrackedFree(g_baseImage);
    if (g_codeImage) TrackedFree(g_codeImage);
    g_baseImage = g_codeImage = nullptr;
    g_baseSize = g_codeSize = 0;
    // The code table points into g_codeImage, so its entries must not outlive the image.
    std::memset(&g_D3D9ModelCode, 0, sizeof g_D3D9ModelCode);
    g_sourcesOpen = 0;
}

// Points the code table's entries at their blocks; -1 when a block runs
// past the image.
int SplitCodeTable(const uint8_t* image, size_t size) {
    // The image starts with one 16-bit length per block, followed by the blocks back to back in
    // the same order.
    if (size < size_t(kD3D9ModelCodeBlocks) * 2) return -1;
    size_t at = size_t(kD3D9ModelCodeBlocks) * 2;
    for (int i = 0; i < kD3D9ModelCodeBlocks; ++i) {
        // Lengths are stored low byte first: the bytes 0x34 0x12 give 0x1234, or 4660 bytes.
        const size_t length = size_t(image[i * 2]) | size_t(image[i * 2 + 1]) << 8;
        // `at` stays at or below `size`, so the subtraction cannot wrap and a long block is caught
        // before its pointer is stored.
        if (length > size - at) return -1;
        // An empty block gets a null pointer, which ModelProgram treats as no program.
        g_D3D9ModelCode.code[i] = length ? image + at : nullptr;
        g_D3D9ModelCode.size[i] = static_cast<int>(length);
        at += length;
    }
    return 0;
}

// Returns 0 at the first failure and leaves what it has opened so far;
// Graphics_D3D9_ShaderCode_Setup then calls FreeSources.
int OpenBuiltInSources() {
    g_baseImage = DecodeImage(g_baseText, &g_baseSize);
    if (!g_baseImage) return 0;
    InitArchiveRecord(g_baseArchive);
    if (OpenArchiveFromMemory(g_baseArchive, g_baseImage, g_baseSize, false, false, nullptr, nullptr) < 0) return 0;
    g_codeImage = DecodeImage(g_codeText, &g_codeSize);
    if (!g_codeImage || SplitCodeTable(g_codeImage, g_codeSize) < 0) return 0;
    return 1;
}

// A file of the base archive (names as single-byte text).
const DWORD* ArchiveFile(const char* name) {
    if (!g_sourcesOpen || !g_baseImage) return nullptr;
    wchar_t path[64];
    const size_t n = std::strlen(name);
    // A name may have 63 characters at most, since the loop below copies the terminator too.
    if (n >= 64) return nullptr;
    for (size_t i = 0; i <= n; ++i) path[i] = wchar_t(static_cast<unsigned char>(name[i]));
    uint32_t position = 0, size = 0;
    if (GetArchiveFileLocation(g_baseArchive, path, &position, &size) < 0 || size < 4) return nullptr;
    uint8_t* image = GetArchiveImage(g_baseArchive);
    // The bounds are tested by subtraction, because position + size could overflow 32 bits. The
    // pointer returned lies inside the archive image and is valid until FreeSources.
    if (!image || position > g_baseSize || size > g_baseSize - position) return nullptr;
    return reinterpret_cast<const DWORD*>(image + position);
}

// Model programs by code block, made on first use.
IUnknown* g_modelPrograms[kD3D9ModelCodeBlocks] = {};

// Returns null for a block outside the table, which lets callers pass on a -1 from the program
// choosers. The cache does not record the shader kind, so a given block must be requested with the
// same `pixel` value each time; the callers cast the result by it.
IUnknown* ModelProgram(int block, int pixel) {
    if (block < 0 || block >= kD3D9ModelCodeBlocks) return nullptr;
    if (g_modelPrograms[block]) return g_modelPrograms[block];
    // Reopens the sources if they have been freed since, so a model program can still be made
    // after ShaderCode_Terminate.
    if (!g_sourcesOpen && !Graphics_D3D9_ShaderCode_Setup()) return nullptr;
    const uint8_t* code = g_D3D9ModelCode.code[block];
    // The code must be whole 32-bit words, and at least two of them.
    if (!code || g_D3D9ModelCode.size[block] < 8 || g_D3D9ModelCode.size[block] % 4) return nullptr;
    // The table's blocks lie at any byte offset; the device reads whole words.
    static DWORD words[16384];
    // The buffer holds 65536 bytes. It is static and shared by all blocks, so two calls must not
    // overlap.
    if (size_t(g_D3D9ModelCode.size[block]) > sizeof words) return nullptr;
    std::memcpy(words, code, size_t(g_D3D9ModelCode.size[block]));
    if (pixel) {
        IDirect3DPixelShader9* s = nullptr;
        if (FAILED(CreateD3D9PixelShader(words, &s))) return nullptr;
        g_modelPrograms[block] = s;
    } else {
        IDirect3DVertexShader9* s = nullptr;
        if (FAILED(CreateD3D9VertexShader(words, &s))) return nullptr;
        g_modelPrograms[block] = s;
    }
    return g_modelPrograms[block];
}

template <class T> void ReleaseArray(T** objects, int count) {
    for (int i = 0; i < count; ++i)
        if (objects[i]) {
            ReleaseD3D9Object(objects[i]);
            objects[i] = nullptr;
        }
}

// A name missing from the lookup is no error: the slot stays as it was and `failed` is untouched.
// `failed` is set when the device refuses code that was found.
bool CreatePixel(const char* name, IDirect3DPixelShader9** out, bool* failed) {
    const DWORD* code = g_D3D9ShaderFileLookup(name);
    if (!code) return true;
    if (FAILED(CreateD3D9PixelShader(code, out))) {
        *out = nullptr;
        *failed = true;
        return false;
    }
    return true;
}
} // namespace

// Setup and the base shader creation go through these two pointers. ArchiveFile needs the
// g_baseImage that OpenBuiltInSources fills, so an opener that does not fill it needs a lookup of
// its own, and must fill g_D3D9ModelCode itself if model programs are wanted.
D3D9ShaderFileLookup g_D3D9ShaderFileLookup = ArchiveFile;
D3D9ShaderSourceOpen g_D3D9ShaderSourceOpen = OpenBuiltInSources;
D3D9ModelCodeTable g_D3D9ModelCode = {};

// Numbers each combination of light types regardless of slot order, by visiting just the
// descending ones. Types run from 0 (off) to 3, which gives 20 entries for three slots, 84 for
// six, and 10 for the reduced table without type 2.
void BuildD3D9LightCombinationTables(D3D9LightCombinationTables* t) {
    // Filling with 0xFF makes each short -1, so a combination looked up unsorted reads -1. The
    // counters are overwritten as well and have to be zeroed afterwards.
    std::memset(t, 0xFF, sizeof *t);
    t->sixSlotCount = t->threeSlotCount = t->reducedCount = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t->threeSlot[a][b][c] = static_cast<short>(t->threeSlotCount++);
                // Type 2 is D3DLIGHT_SPOT. For example (3,0,0) becomes entry 10 of threeSlot but
                // entry 4 here, since the six combinations before it that contain a 2 are skipped.
                if (a != 2 && b != 2 && c != 2) t->reduced[a][b][c] = static_cast<short>(t->reducedCount++);
                for (int d = 0; d <= c; ++d)
                    for (int e = 0; e <= d; ++e)
                        for (int f = 0; f <= e; ++f) t->sixSlot[a][b][c][d][e][f] = static_cast<short>(t->sixSlotCount++);
            }
}

// Packs the five choices into a slot from 0 to 223. Blend 1, type 2, igcolor 1, igtalpha 0, ach 1
// gives ((7 + 2) * 2 + 1) * 4 + 0 + 1 = 77. CreateBase undoes this packing to form file names, so
// both must change together.
int D3D9BasePixelShaderIndex(int blend, int type, int igcolor, int igtalpha, int ach) {
    return ((blend * 7 + type) * 2 + (igcolor ? 1 : 0)) * 4 + (igtalpha ? 2 : 0) + (ach ? 1 : 0);
}
int D3D9UntexturedPixelShaderIndex(int type, int ach) { return type * 2 + (ach ? 1 : 0); }

// A slot out of range yields null, as does one whose shader was not created. The limits are 7
// types x 2 for untextured and 4 x 7 x 2 x 2 x 2 for textured.
IDirect3DPixelShader9* D3D9BasePixelShader(int slot, int untextured) {
    if (untextured) return slot >= 0 && slot < 14 ? g_D3D9BaseShaders.untextured[slot] : nullptr;
    return slot >= 0 && slot < 224 ? g_D3D9BaseShaders.textured[slot] : nullptr;
}

// Can be called repeatedly; later calls return 1 without work. The light tables are built before
// the sources are opened, so they are filled even when this returns 0.
int Graphics_D3D9_ShaderCode_Setup() {
    if (g_sourcesOpen) return 1;
    BuildD3D9LightCombinationTables(&g_D3D9LightTables);
    if (!g_D3D9ShaderSourceOpen()) {
        FreeSources();
        return 0;
    }
    g_sourcesOpen = 1;
    return 1;
}

int Graphics_D3D9_ShaderCode_Terminate() {
    FreeSources();
    Graphics_D3D9_ReleaseFilterShaderArchive();
    return 1;
}
int Graphics_D3D9_ShaderCode_ReleaseExtraA() { return 1; }
int Graphics_D3D9_ShaderCode_ReleaseExtraB() { return 1; }

int Graphics_D3D9_Shader_ReleaseAll() {
    if (!IsD3D9DeviceCreated()) return 0;
    // The shaders are unbound through the state cache first, so that it does not go on naming an
    // object released below.
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    D3D9BaseShaders& s = g_D3D9BaseShaders;
    if (s.vertex2D) ReleaseD3D9Object(s.vertex2D), s.vertex2D = nullptr;
    ReleaseArray(s.untextured, 14);
    ReleaseArray(s.textured, 224);
    ReleaseArray(&s.mask, 1);
    ReleaseArray(s.channelMask, 4);
    ReleaseArray(s.channelMaskReverse, 4);
    ReleaseArray(g_modelPrograms, kD3D9ModelCodeBlocks);
    return 0;
}

// Returns 1 even when no shader could be made; callers learn the outcome from programmableShaders.
// After a failure the objects already created stay in their slots until the next ReleaseAll.
int Graphics_D3D9_Shader_CreateBase() {
    Graphics_D3D9_Shader_ReleaseAll();
    GraphicsSystemState& gs = g_GraphicsSystemState;
    gs.programmableShaders = 0;
    const D3D9DeviceCapsRecord& c = g_D3D9Caps;
    // Vertex and pixel support must match: a device with model 3 vertex shaders but pixel shaders
    // of model 2 alone passes only if it also reports vertex model 2.
    const bool usable = (c.vertexShader30 && c.pixelShader30) || (c.vertexShader20 && c.pixelShader20);
    bool failed = false, vertexFailed = false;
    if (usable) {
        gs.programmableShaders = 1;
        D3D9BaseShaders& s = g_D3D9BaseShaders;
        char name[64];
        if (Graphics_D3D9_ShaderCode_Setup() == 0) {
            AddLogLine(L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
            failed = true;
        }
        if (!failed) {
            if (const DWORD* code = g_D3D9ShaderFileLookup("Base2DVertexShader.vso"))
                if (FAILED(CreateD3D9VertexShader(code, &s.vertex2D))) {
                    s.vertex2D = nullptr;
                    AddLogLine(L"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
                    failed = vertexFailed = true;
                }
        }
        for (int type = 0; !failed && type < 7; ++type)
            for (int ach = 0; !failed && ach < 2; ++ach) {
                std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
                CreatePixel(name, &s.untextured[D3D9UntexturedPixelShaderIndex(type, ach)], &failed);
            }
        for (int slot = 0; !failed && slot < 224; ++slot) {
            // The divisions reverse D3D9BasePixelShaderIndex: slot 77 gives blend 77 / 56 = 1,
            // type 9 % 7 = 2, igcolor 19 % 2 = 1, igtalpha 38 % 2 = 0 and ach 1.
            std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", slot / 56,
                          slot / 8 % 7, slot / 4 % 2, slot / 2 % 2, slot % 2);
            CreatePixel(name, &s.textured[slot], &failed);
        }
        if (failed) {
            // A failed setup and a failed vertex shader have logged their own message, so this one
            // is left to the pixel shaders.
            if (g_sourcesOpen && !vertexFailed) AddLogLine(L"基本シェーダーオブジェクトの作成に失敗しました\n");
        } else {
            static const char channels[4] = {'a', 'r', 'g', 'b'};
            bool maskFailed = false;
            CreatePixel("ps_mask_blend.pso", &s.mask, &maskFailed);
            for (int i = 0; i < 4 && !maskFailed; ++i) {
                std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", channels[i]);
                CreatePixel(name, &s.channelMask[i], &maskFailed);
                std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", channels[i]);
                CreatePixel(name, &s.channelMaskReverse[i], &maskFailed);
            }
            if (maskFailed) {
                AddLogLine(L"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
                failed = true;
            }
        }
        if (failed) gs.programmableShaders = 0;
    }
    AddLogLine(gs.programmableShaders ? L"プログラマブルシェーダーを使用します\n" : L"プログラマブルシェーダーを使用しません\n");
    // The light index was not kept while shaders were off.
    Graphics_D3D9_Shader_UpdateLightIndex();
    const float vc0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pc0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaLibrary, 0, vc0, 1, 1);
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaLibrary, 0, pc0, 1, 1);
    return 1;
}

D3D9ModelLightIndex g_D3D9ModelLightIndex = {};

// Does nothing while shaders are off, which leaves the previous indices in place.
int Graphics_D3D9_Shader_UpdateLightIndex() {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    const D3D9StateCache& s = g_D3D9StateCache;
    // A type of 0 stands for a slot that is disabled, has an unknown type, or is unlit because
    // lighting is off as a whole.
    int types[6] = {};
    if (s.lighting)
        for (int i = 0; i < 6; ++i)
            if (s.lightEnabled[i] && s.light[i].Type >= D3DLIGHT_POINT && s.light[i].Type <= D3DLIGHT_DIRECTIONAL)
                types[i] = s.light[i].Type;
    const int* maps = g_Transform3D.shadow.useSlots;
    const int shadow = maps[0] || maps[1] || maps[2] ? 1 : 0;
    const int fog = s.fogEnable && s.fogMode >= 0 && s.fogMode <= 3 ? s.fogMode : 0;
    D3D9LightCombinationTables& t = g_D3D9LightTables;
    // A count of 0 shows that the tables have not been built, which happens when no setup has run
    // yet.
    if (t.threeSlotCount == 0) BuildD3D9LightCombinationTables(&t);
    int three[3] = {types[0], types[1], types[2]};
    // The tables hold descending combinations only, so the types are sorted before the lookup.
    std::sort(three, three + 3, std::greater<int>());
    int local[3];
    // The reduced table has no spot entries, so spots count as point lights. Turning 2 into 1
    // keeps the descending order, so no second sort is needed.
    for (int i = 0; i < 3; ++i) local[i] = three[i] == D3DLIGHT_SPOT ? D3DLIGHT_POINT : three[i];
    int six[6];
    std::copy(types, types + 6, six);
    std::sort(six, six + 6, std::greater<int>());
    D3D9ModelLightIndex& x = g_D3D9ModelLightIndex;
    // The 20 is the number of threeSlot entries. One directional light with fog mode 3 and no
    // shadow map gives 2 * (10 + 20 * 3) = 140.
    x.vertex = 2 * (t.threeSlot[three[0]][three[1]][three[2]] + 20 * (fog + 24 * shadow));
    x.pixel = 2 * (t.reduced[local[0]][local[1]][local[2]] + 9600 * shadow);
    x.perPixelVertex = fog + 24 * shadow;
    x.perPixelPixel = 2 * t.sixSlot[six[0]][six[1]][six[2]][six[3]][six[4]][six[5]] + 80640 * shadow;
    // Bits 1, 2 and 4 stand for lights 3, 4 and 5, in slot order and not sorted; lights 3 and 5
    // together give 5.
    x.extraLights = (types[3] ? 1 : 0) | (types[4] ? 2 : 0) | (types[5] ? 4 : 0);
    return 0;
}

// Gives 0 for unlit, 1 when light 3 is off and 2 when it is on. The lighting switch is read live,
// but light 3 comes from the last UpdateLightIndex.
int D3D9ModelProgramLighting() {
    if (!g_D3D9StateCache.lighting) return 0;
    return g_D3D9ModelLightIndex.extraLights & 1 ? 2 : 1;
}

// Returns 1 when the shaders are bound, and 0 when the caller has to draw without them. A word of
// -1 means that stage gets no program here and its current shader is left as it is.
int Graphics_D3D9_Shader_SelectModelShaders(int vertexWord, int perPixelVertexWord, int pixelWord,
                                            int perPixelPixelWord) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    const bool toon = D3D9ModelToonWord(pixelWord);
    // The per-pixel lighting pair, where the words, the material and the
    // device allow it.
    const int perPixelVertexBlock = D3D9ModelPerPixelVertexProgram(perPixelVertexWord);
    const int perPixelPixelBlock = D3D9ModelPerPixelPixelProgram(perPixelPixelWord);
    // Unlike the per-vertex pair, this one needs both words, as its two programs are used only
    // together.
    const bool perPixel = !toon && vertexWord != -1 && pixelWord != -1 && g_D3D9Caps.vertexShader30 &&
                          g_D3D9Caps.pixelShader30 && perPixelVertexBlock >= 0 && perPixelPixelBlock >= 0;
    // Called after every program asked for has been obtained, so a failure does not leave half a
    // pair bound.
    auto set = [](IUnknown* vertex, IUnknown* pixel) {
        if (vertex) Graphics_D3D9_StateCache_SetVertexShader(static_cast<IDirect3DVertexShader9*>(vertex), 0);
        if (pixel) Graphics_D3D9_StateCache_SetPixelShader(static_cast<IDirect3DPixelShader9*>(pixel), 0);
        return 1;
    };
    // The per-vertex pair first; it lights with lights 0-3 only, so with a
    // light beyond them the per-pixel pair must draw instead, or, where
    // the material has none, the fixed-function stages, which light every
    // slot. Toon materials draw unlit and take their own programs.
    auto perVertexPair = [&]() -> int {
        // Mask 6 covers lights 4 and 5. Light 3 alone passes, because D3D9ModelProgramLighting
        // then returns 2 and selects programs for it.
        if (!toon && vertexWord != -1 && (g_D3D9ModelLightIndex.extraLights & 6) && g_D3D9StateCache.lighting)
            return 0;
        IUnknown* vertex = nullptr;
        IUnknown* pixel = nullptr;
        int pixelBlock = -1;
        if (toon) {
            pixelBlock = D3D9ModelToonPixelProgram(pixelWord);
            if (vertexWord != -1 && !(vertex = ModelProgram(D3D9ModelToonVertexProgram(vertexWord, pixelWord), 0)))
                return 0;
        } else {
            const int lighting = D3D9ModelProgramLighting();
            const int vertexBlock = vertexWord != -1 ? D3D9ModelVertexProgram(vertexWord, lighting) : -1;
            // A model 3 vertex program needs the device's model 3 and a
            // model 3 pixel program of ours beside it.
            const bool model3 = D3D9ModelProgramIsModel3(vertexBlock);
            if (model3 && (!g_D3D9Caps.vertexShader30 || !g_D3D9Caps.pixelShader30 || pixelWord == -1)) return 0;
            if (vertexWord != -1 && !(vertex = ModelProgram(vertexBlock, 0))) return 0;
            pixelBlock = model3 ? D3D9ModelPixelProgram3(pixelWord) : D3D9ModelPixelProgram(pixelWord, lighting);
        }
        // A chooser's -1 or a failed creation arrives here as null and gives up the whole pair,
        // including a vertex program already found.
        if (pixelWord != -1 && !(pixel = ModelProgram(pixelBlock, 1))) return 0;
        return set(vertex, pixel);
    };
    if (perVertexPair()) return 1;
    if (!perPixel) return 0;
    // Reached when the per-vertex pair was refused or could not be made. The pixel program is not
    // created if its vertex program is unavailable.
    IUnknown* vertex = ModelProgram(perPixelVertexBlock, 0);
    IUnknown* pixel = vertex ? ModelProgram(perPixelPixelBlock, 1) : nullptr;
    return vertex && pixel ? set(vertex, pixel) : 0;
}

} // namespace DuZiz
