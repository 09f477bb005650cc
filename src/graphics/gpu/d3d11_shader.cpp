/*
 * Turns the embedded shader texts into Direct3D shader objects in two stages. Each text is decoded
 * into a tracked-memory image, and the image is cut into entries that point into it, so an entry
 * is good only while its image lives. The base, second and filter images load and free as a unit,
 * and the base objects are then created in one go. The 3D image is decoded on demand under the
 * graph lock, and its objects, kept as untyped pointers, are only released here. Old objects have
 * to be released before new ones are created, because creation overwrites the slots.
 */
#include "graphics/gpu/d3d11_shader.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/archive_reader.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "model/model_d3d11_shaders.h"
#include <cstring>
#include <initializer_list>
#include <cwchar>

namespace DuZiz {

namespace {
#include "graphics/gpu/d3d11_shader_images.inc"
#include "graphics/gpu/d3d11_shader_images_3d.inc"

// Each text image is unpacked in place once; the flag remembers it.
struct TextImage {
    // Must be writable: after the first decode the packed bytes lie over the start of the text.
    char* text;
    size_t textLength;
    int unpacked;
    // Length of the packed bytes at the start of `text`; meaningful only once `unpacked` is 1.
    int64_t packedSize;
};
// The - 1 leaves the closing zero of the string out of the text to decode.
TextImage g_baseText = {D3D11BaseShaderImage, sizeof(D3D11BaseShaderImage) - 1, 0, 0};
TextImage g_secondText = {D3D11SecondShaderImage, sizeof(D3D11SecondShaderImage) - 1, 0, 0};
TextImage g_filterText = {D3D11FilterShaderImage, sizeof(D3D11FilterShaderImage) - 1, 0, 0};
TextImage g_threeDText = {D3D11ThreeDShaderImage, sizeof(D3D11ThreeDShaderImage) - 1, 0, 0};
// One table for all eight 3D sets. The set pointers in g_D3D11ThreeDShaders point into it, so it
// is zeroed on release, not freed.
D3D11ShaderCode g_threeDCodes[kD3D11ThreeDImageEntries];

ArchiveRecord g_filterArchive;
// Set only after a successful open, so that the free routine does not close or terminate a record
// that was not opened.
int g_filterArchiveOpen = 0;

// The decoded image in tracked memory, or null.
uint8_t* DecodeImage(TextImage& image, size_t* size, bool zeroFill = false) {
    // Four text characters give three bytes, so the result fits over its own source. The text is
    // gone afterwards: a second pass would read packed bytes as characters, and a reload has to
    // start from the packed bytes kept here.
    if (!image.unpacked) {
        image.packedSize = DecodeBase64Text(image.text, image.textLength, reinterpret_cast<uint8_t*>(image.text),
                                            image.textLength);
        if (image.packedSize < 0) return nullptr;
        image.unpacked = 1;
    }
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(image.text);
    // Without an output buffer the call only reports the unpacked size, which sizes the allocation
    // below.
    int64_t unpacked = DecodeLz(packed, size_t(image.packedSize), nullptr, 0);
    if (unpacked <= 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(zeroFill ? TrackedAllocZeroed(size_t(unpacked), __FILE__, __LINE__)
                                                  : TrackedAlloc(size_t(unpacked), __FILE__, __LINE__));
    if (!out) return nullptr;
    // The real pass must produce exactly the size announced by the first; otherwise the buffer is
    // freed and `*size` stays untouched.
    if (DecodeLz(packed, size_t(image.packedSize), out, size_t(unpacked)) != unpacked) {
        TrackedFree(out);
        return nullptr;
    }
    *size = size_t(unpacked);
    return out;
}

// Splits `image` of `size` bytes, whose table has `total` entries, into the
// consecutive sets (entries, count). -1 when the table or a code runs past
// the image.
struct SetSlice {
    D3D11ShaderCode* entries;
    int count;
};
int SplitImage(const uint8_t* image, size_t size, int total, const SetSlice* sets, int setCount) {
    // Two bytes per entry: with 293 entries the first code starts at byte 586. Later checks bound
    // only the code, so the counts of the sets must not add up to more than `total`, or lengths
    // would be read out of the code area.
    if (size < size_t(total) * 2) return -1;
    const uint8_t* lengths = image;
    const uint8_t* code = image + total * 2;
    // Both cursors run on from one set to the next, so the sets must be listed in image order.
    for (int i = 0; i < setCount; ++i)
        if (Graphics_D3D11_AssignShaderCodes(&lengths, &code, sets[i].entries, sets[i].count, image + size) < 0)
            return -1;
    return 0;
}

// Left without a body on purpose of type checking: a shader type with no specialization below
// fails to link.
template <class Shader>
void ReleaseShader(Shader*& shader);
// Empty slots are accepted and the slot is cleared, so releasing twice does no harm.
template <> void ReleaseShader(ID3D11VertexShader*& shader) {
    if (shader) ReleaseD3D11VertexShader(shader);
    shader = nullptr;
}
template <> void ReleaseShader(ID3D11PixelShader*& shader) {
    if (shader) ReleaseD3D11PixelShader(shader);
    shader = nullptr;
}
template <class Shader, int N> void ReleaseShaders(Shader* (&shaders)[N]) {
    for (Shader*& s : shaders) ReleaseShader(s);
}

// The type of `out` selects the overload, which lets CreateSet serve vertex and pixel programs
// with one body.
HRESULT CreateShader(const D3D11ShaderCode& code, ID3D11VertexShader** out) {
    if (!code.code) return E_FAIL;
    return CreateD3D11VertexShader(code.code, SIZE_T(code.length), nullptr, out);
}
HRESULT CreateShader(const D3D11ShaderCode& code, ID3D11PixelShader** out) {
    if (!code.code) return E_FAIL;
    return CreateD3D11PixelShader(code.code, SIZE_T(code.length), nullptr, out);
}

// An entry of length 0 has no code and no program: its slot stays empty.
template <class Shader>
int CreateSet(const D3D11ShaderCode* codes, Shader** shaders, int count, const wchar_t* failure) {
    // Slots are overwritten without a release, so they must be empty on entry. On failure the
    // objects made so far stay in their slots and the later slots are not touched.
    for (int i = 0; i < count; ++i) {
        if (codes[i].code == nullptr) {
            shaders[i] = nullptr;
            continue;
        }
        if (FAILED(CreateShader(codes[i], &shaders[i]))) {
            shaders[i] = nullptr;
            wchar_t line[256];
            // `failure` must hold exactly one %d; it receives the index within the set, not the
            // entry number in the image.
            swprintf(line, 256, failure, i);
            AddLogLine(line);
            return -1;
        }
    }
    return 0;
}

} // namespace

const char* const kD3D11StandardVertexShaderNames[kD3D11StandardVertexShaders] = {
    "Base_VERTEX_NOTEX_2D.vso", "Base_VERTEX2D.vso", "Base_VERTEX_BLENDTEX_2D.vso", "Base_VERTEX_NOTEX_3D.vso",
    "Base_VERTEX_3D.vso",       "Base_VERTEX3D.vso", "Base_VERTEX3DSHADER.vso",     "Base_VERTEX2DSHADER.vso",
};

D3D11ShaderState g_D3D11Shaders = {};
D3D11LightIndexTables g_D3D11LightIndexTables;

ArchiveRecord* Graphics_D3D11_FilterShaderArchive() { return g_filterArchiveOpen ? &g_filterArchive : nullptr; }

void Graphics_D3D11_BuildLightIndexTables() {
    D3D11LightIndexTables& t = g_D3D11LightIndexTables;
    // Filling with 0xFF bytes makes each 16-bit index -1, the mark for a combination that is not
    // in falling order.
    std::memset(t.six, 0xFF, sizeof(t.six));
    std::memset(t.three, 0xFF, sizeof(t.three));
    std::memset(t.threeNoSpot, 0xFF, sizeof(t.threeNoSpot));
    int n = 0;
    // Each inner loop stops at the outer value, so only falling combinations get a number. Types
    // 1,0,0,0,0,0 sit at index 1024 and get number 1; types 2,0,0,0,0,0 sit at 2048 and get 7,
    // after the six combinations made of ones and zeros.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c)
                for (int d = 0; d <= c; ++d)
                    for (int e = 0; e <= d; ++e)
                        for (int f = 0; f <= e; ++f) {
                            t.six[a * 1024 + b * 256 + c * 64 + d * 16 + e * 4 + f] = int16_t(n);
                            const uint8_t types[6] = {uint8_t(a), uint8_t(b), uint8_t(c),
                                                      uint8_t(d), uint8_t(e), uint8_t(f)};
                            std::memcpy(t.sixTypes[n++], types, 6);
                        }
    n = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                // Types 1,1,0 give index 16 + 4 = 20 and number 2; index 4 (types 0,1,0) is not
                // visited and keeps -1.
                t.three[a * 16 + b * 4 + c] = int16_t(n);
                t.threeTypes[n][0] = uint8_t(a), t.threeTypes[n][1] = uint8_t(b), t.threeTypes[n][2] = uint8_t(c);
                ++n;
            }
    // Type 2 is left out, so position 2 stands for type 3. Positions 2,0,0 give index 18 and
    // number 4, whose stored types are 3,0,0.
    static const uint8_t kTypeAt[3] = {0, 1, 3};
    n = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t.threeNoSpot[a * 9 + b * 3 + c] = int16_t(n);
                t.threeNoSpotTypes[n][0] = kTypeAt[a], t.threeNoSpotTypes[n][1] = kTypeAt[b];
                t.threeNoSpotTypes[n][2] = kTypeAt[c];
                ++n;
            }
}

int Graphics_D3D11_AssignShaderCodes(const uint8_t** lengths, const uint8_t** code, D3D11ShaderCode* entries,
                                     int count, const uint8_t* codeEnd) {
    for (int i = 0; i < count; ++i) {
        // Low byte first: the bytes 0x34 0x12 mean a length of 0x1234, or 4660.
        int length = (*lengths)[0] | (*lengths)[1] << 8;
        *lengths += 2;
        if (length == 0) {
            entries[i] = {nullptr, 0};
            continue;
        }
        // Comparing with the room left avoids forming a pointer past the image. The failing entry
        // and the rest of this set are emptied, while entries before it keep their code.
        if (length > codeEnd - *code) {
            for (int j = i; j < count; ++j) entries[j] = {nullptr, 0};
            return -1;
        }
        entries[i] = {*code, length};
        *code += length;
    }
    return 0;
}

// The archive is closed first, while the image it was opened from still exists. The code entries
// are cleared along with the images because they point into them. Shader objects are not touched,
// and a call on a partly loaded state is fine, which the loader relies on.
void Graphics_D3D11_FreeBaseShaderCode() {
    D3D11ShaderState& s = g_D3D11Shaders;
    if (g_filterArchiveOpen) {
        CloseArchive(g_filterArchive);
        TermArchiveRecord(g_filterArchive);
        g_filterArchiveOpen = 0;
    }
    for (uint8_t** p : {&s.baseImage, &s.secondImage, &s.filterImage}) {
        if (*p) TrackedFree(*p);
        *p = nullptr;
    }
    s.filterImageSize = 0;
    s.codes = {};
    std::memset(s.secondCodes, 0, sizeof(s.secondCodes));
    s.baseCodeLoaded = 0;
}

int Graphics_D3D11_LoadBaseShaderCode() {
    D3D11ShaderState& s = g_D3D11Shaders;
    if (s.baseCodeLoaded) return 1;
    // Built ahead of the images, so the tables are valid even when the load fails further down.
    Graphics_D3D11_BuildLightIndexTables();
    size_t size = 0;
    s.baseImage = DecodeImage(g_baseText, &size);
    D3D11BaseShaderCodes& c = s.codes;
    // The counts add up to the 293 entries of the image: 8 + 14 + 224 + 1 + 1 + 4 + 4 + 1 + 1 + 1
    // + 2 + 32. A new set needs its place here in image order and a higher set count in the
    // SplitImage call.
    const SetSlice baseSets[] = {
        {c.standardVertex, kD3D11StandardVertexShaders}, {c.untexturedPixel, kD3D11UntexturedPixelShaders},
        {c.texturedPixel, kD3D11TexturedPixelShaders},   {&c.maskPixel, 1},
        {&c.reversedMaskPixel, 1},                        {c.maskPixelByChannel, 4},
        {c.reversedMaskPixelByChannel, 4},                {&c.blitVertex, 1},
        {&c.blit8Vertex, 1},                              {&c.blitPixel, 1},
        {c.multiplyUntexturedPixel, kD3D11MultiplyUntexturedPixelShaders},
        {c.multiplyTexturedPixel, kD3D11MultiplyTexturedPixelShaders},
    };
    bool ok = s.baseImage && SplitImage(s.baseImage, size, kD3D11BaseImageEntries, baseSets, 12) == 0;
    if (ok) {
        s.secondImage = DecodeImage(g_secondText, &size);
        const SetSlice secondSet[] = {{s.secondCodes, kD3D11SecondImageEntries}};
        ok = s.secondImage && SplitImage(s.secondImage, size, kD3D11SecondImageEntries, secondSet, 1) == 0;
    }
    if (ok) {
        s.filterImage = DecodeImage(g_filterText, &s.filterImageSize);
        if (s.filterImage) {
            InitArchiveRecord(g_filterArchive);
            g_filterArchiveOpen = OpenArchiveFromMemory(g_filterArchive, s.filterImage, s.filterImageSize, false,
                                                        false, nullptr, nullptr) >= 0;
            // The free routine skips an archive that is not open, so a record whose open failed
            // must be terminated here.
            if (!g_filterArchiveOpen) TermArchiveRecord(g_filterArchive);
        }
        ok = g_filterArchiveOpen != 0;
    }
    if (!ok) {
        // Undoes whichever of the three images were decoded, so a later call starts afresh.
        Graphics_D3D11_FreeBaseShaderCode();
        return 0;
    }
    s.baseCodeLoaded = 1;
    return 1;
}

int Graphics_D3D11_ReleaseAllShaders() {
    if (!g_D3D11.device) return -1;
    // The state cache lets go of its shaders before the objects behind them are released; the
    // other order would leave it holding dead pointers.
    Graphics_D3D11_StateCache_ResetVertexShader();
    Graphics_D3D11_StateCache_ResetPixelShader();
    D3D11BaseShaders& b = g_D3D11Shaders.shaders;
    ReleaseShaders(b.standardVertex);
    ReleaseShaders(b.untexturedPixel);
    ReleaseShaders(b.texturedPixel);
    ReleaseShader(b.maskPixel);
    ReleaseShader(b.reversedMaskPixel);
    ReleaseShaders(b.maskPixelByChannel);
    ReleaseShaders(b.reversedMaskPixelByChannel);
    ReleaseShader(b.blitVertex);
    ReleaseShader(b.blit8Vertex);
    ReleaseShader(b.blitPixel);
    ReleaseShaders(b.multiplyUntexturedPixel);
    ReleaseShaders(b.multiplyTexturedPixel);
    Graphics_D3D11_Release3DShaders();
    Graphics_D3D11_ReleaseModelShaders();
    return 0;
}

// `shadersUsable` is raised before the work and dropped again on either failure path. The result
// of the release is ignored, since it only reports a missing device.
int Graphics_D3D11_CreateBaseShaders() {
    Graphics_D3D11_ReleaseAllShaders();
    AddLogLine(L"シェーダーコード関係の初期化.... ");
    D3D11ShaderState& s = g_D3D11Shaders;
    s.shadersUsable = 1;
    if (!Graphics_D3D11_LoadBaseShaderCode()) {
        AddLogLine(L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        s.shadersUsable = 0;
        return -1;
    }
    const D3D11BaseShaderCodes& c = s.codes;
    D3D11BaseShaders& b = s.shaders;
    const wchar_t* untextured =
        L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n";
    const wchar_t* textured =
        L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n";
    const wchar_t* mask = L"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
    const wchar_t* reversed = L"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
    // The && chain stops at the first failing set, so the log names just that one. Objects from
    // earlier sets stay in their slots until the next release.
    bool ok =
        CreateSet(c.standardVertex, b.standardVertex, kD3D11StandardVertexShaders,
                  L"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") == 0 &&
        CreateSet(c.untexturedPixel, b.untexturedPixel, kD3D11UntexturedPixelShaders, untextured) == 0 &&
        CreateSet(c.texturedPixel, b.texturedPixel, kD3D11TexturedPixelShaders, textured) == 0 &&
        CreateSet(&c.maskPixel, &b.maskPixel, 1, mask) == 0 &&
        CreateSet(&c.reversedMaskPixel, &b.reversedMaskPixel, 1, reversed) == 0 &&
        CreateSet(c.maskPixelByChannel, b.maskPixelByChannel, 4, mask) == 0 &&
        CreateSet(c.reversedMaskPixelByChannel, b.reversedMaskPixelByChannel, 4, reversed) == 0 &&
        CreateSet(&c.blitVertex, &b.blitVertex, 1, L"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") == 0 &&
        CreateSet(&c.blit8Vertex, &b.blit8Vertex, 1,
                  L"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") == 0 &&
        CreateSet(&c.blitPixel, &b.blitPixel, 1, L"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n") == 0 &&
        CreateSet(c.multiplyUntexturedPixel, b.multiplyUntexturedPixel, kD3D11MultiplyUntexturedPixelShaders,
                  untextured) == 0 &&
        CreateSet(c.multiplyTexturedPixel, b.multiplyTexturedPixel, kD3D11MultiplyTexturedPixelShaders, textured) == 0;
    if (!ok) {
        s.shadersUsable = 0;
        return -1;
    }
    AddLogLine(L"成功\n");
    return 0;
}

D3D11ThreeDShaderState g_D3D11ThreeDShaders = {};

// Returns 1 when the 3D codes are ready, else 0, in which case a later call tries again. `loaded`
// is tested once without the lock for the common case and once more inside it, so that the image
// is not decoded twice.
int Graphics_D3D11_Load3DShaderCode() {
    D3D11ThreeDShaderState& t = g_D3D11ThreeDShaders;
    if (t.loaded) return 1;
    EnterHandleTypeLock(kHandleTypeGraph, __FILE__, __LINE__);
    if (!t.loaded) {
        size_t size = 0;
        t.image = DecodeImage(g_threeDText, &size, true);
        D3D11ShaderCode* c = g_threeDCodes;
        // The offsets are running sums of the set sizes. The set at 8 spans 2352 entries, which is
        // 84 light combinations x 7 groups x 2 targets x 2 fog states. The same numbers appear in
        // Is3DVertexEntry and in d3d11_shader_3d.cpp and must change together.
        const SetSlice sets[] = {
            {c, kD3D11ThreeDBasicVertex},        {c + 8, kD3D11ThreeDPixelLitPixel},
            {c + 2360, kD3D11ThreeDShadowVertex}, {c + 2362, kD3D11ThreeDUnlitVertex},
            {c + 2366, kD3D11ThreeDVertexLitVertex}, {c + 2526, kD3D11ThreeDShadowPixel},
            {c + 2528, kD3D11ThreeDUnlitPixel},   {c + 2542, kD3D11ThreeDVertexLitPixel},
        };
        if (t.image && SplitImage(t.image, size, kD3D11ThreeDImageEntries, sets, 8) == 0) {
            t.basicVertex = c;
            t.pixelLitPixel = c + 8;
            t.shadowVertex = c + 2360;
            t.unlitVertex = c + 2362;
            t.vertexLitVertex = c + 2366;
            t.shadowPixel = c + 2526;
            t.unlitPixel = c + 2528;
            t.vertexLitPixel = c + 2542;
            t.loaded = 1;
        } else if (t.image) {
            TrackedFree(t.image);
            t.image = nullptr;
            // A failed split may have filled some entries already; they would point into the image
            // just freed.
            std::memset(g_threeDCodes, 0, sizeof(g_threeDCodes));
        }
    }
    LeaveHandleTypeLock(kHandleTypeGraph);
    return t.loaded;
}

// Drops the code only: shader objects already created remain until
// Graphics_D3D11_Release3DShaders.
int Graphics_D3D11_Free3DShaderCode() {
    D3D11ThreeDShaderState& t = g_D3D11ThreeDShaders;
    if (t.image) TrackedFree(t.image);
    t.image = nullptr;
    t.loaded = 0;
    std::memset(g_threeDCodes, 0, sizeof(g_threeDCodes));
    return 1;
}

// The entry numbers of the vertex sets: the rest are pixel programs.
static bool Is3DVertexEntry(int entry) {
    // Entries 0-7 are the basic set; 2360-2525 hold the shadow, unlit and vertex-lit vertex sets.
    // `objects` stores untyped pointers, so this test alone decides which type a slot is cast back
    // to.
    return entry < 8 || (entry >= 2360 && entry < 2526);
}

void Graphics_D3D11_Release3DShaders() {
    D3D11ThreeDShaderState& t = g_D3D11ThreeDShaders;
    for (int i = 0; i < kD3D11ThreeDImageEntries; ++i) {
        if (!t.objects[i]) continue;
        if (Is3DVertexEntry(i)) ReleaseD3D11VertexShader(static_cast<ID3D11VertexShader*>(t.objects[i]));
        else ReleaseD3D11PixelShader(static_cast<ID3D11PixelShader*>(t.objects[i]));
        t.objects[i] = nullptr;
    }
}

} // namespace DuZiz
