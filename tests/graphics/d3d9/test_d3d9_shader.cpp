// The base shaders against a recording device that makes stand-in shader
// objects: when programmable shaders are used, what a missing file or a
// refused creation does, and the registers every start writes.
#include "d3d9_recording_fixture.h"
#include "graphics/d3d9/d3d9_shader.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// A shader object that only counts its references.
template <class Interface> class FakeShader : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFunction(void*, UINT*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

class ShaderMakingDevice : public RecordingDevice {
public:
    int pixelMade = 0, refuseAt = -1;
    std::vector<std::unique_ptr<FakeShader<IDirect3DPixelShader9>>> pixel;
    FakeShader<IDirect3DVertexShader9> vertex;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) override {
        if (pixelMade++ == refuseAt) return E_OUTOFMEMORY;
        pixel.push_back(std::make_unique<FakeShader<IDirect3DPixelShader9>>());
        *out = pixel.back().get();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) override {
        *out = &vertex;
        return D3D_OK;
    }
};

// Keeps the code of every shader made, up to its end token.
class CodeKeepingDevice : public RecordingDevice {
public:
    template <class Interface> struct Kept : FakeShader<Interface> {
        std::vector<DWORD> code;
    };
    std::vector<std::unique_ptr<Kept<IDirect3DVertexShader9>>> vertex;
    std::vector<std::unique_ptr<Kept<IDirect3DPixelShader9>>> pixel;
    template <class Interface, class List> static void Keep(List& list, const DWORD* code, Interface** out) {
        list.push_back(std::make_unique<Kept<Interface>>());
        for (const DWORD* w = code; list.back()->code.size() < 16384; ++w) {
            list.back()->code.push_back(*w);
            if (*w == 0x0000FFFF) break;
        }
        *out = list.back().get();
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) override {
        Keep(pixel, code, out);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) override {
        Keep(vertex, code, out);
        return D3D_OK;
    }
};

const DWORD kCode[2] = {0xFFFF0200, 0x0000FFFF};
std::string g_missing;
const DWORD* FakeArchive(const char* name) { return g_missing == name ? nullptr : kCode; }

class D3D9ShaderTest : public RecordingBackEndTest {
protected:
    void SetUp() override {
        RecordingBackEndTest::SetUp();
        g_D3D9.device = &maker_;
        g_missing.clear();
        savedLookup_ = g_D3D9ShaderFileLookup;
        g_D3D9ShaderFileLookup = FakeArchive;
        Graphics_D3D9_ShaderCode_Terminate();
        g_D3D9BaseShaders = {};
    }
    void TearDown() override {
        Graphics_D3D9_Shader_ReleaseAll();
        Graphics_D3D9_ShaderCode_Terminate();
        g_D3D9ShaderFileLookup = savedLookup_;
        g_D3D9.device = nullptr;
        RecordingBackEndTest::TearDown();
    }
    void Caps(int vs20, int ps20, int vs30, int ps30) {
        g_D3D9Caps.vertexShader20 = vs20, g_D3D9Caps.pixelShader20 = ps20;
        g_D3D9Caps.vertexShader30 = vs30, g_D3D9Caps.pixelShader30 = ps30;
    }
    ShaderMakingDevice maker_;
    D3D9ShaderFileLookup savedLookup_ = nullptr;
};

TEST_F(D3D9ShaderTest, VertexThreePixelTwoStillUsesShaders) {
    Caps(1, 1, 1, 0);
    EXPECT_EQ(Graphics_D3D9_Shader_CreateBase(), 1);
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 1);
    EXPECT_EQ(g_D3D9BaseShaders.vertex2D, &maker_.vertex);
    // 14 untextured, 224 textured, the mask and its 8 channel forms.
    EXPECT_EQ(maker_.pixelMade, 14 + 224 + 9);
    EXPECT_NE(g_D3D9BaseShaders.textured[D3D9BasePixelShaderIndex(3, 6, 1, 1, 1)], nullptr);
    EXPECT_TRUE(Logged("プログラマブルシェーダーを使用します"));
}

TEST_F(D3D9ShaderTest, AMissingVertexShaderFileIsPassedOver) {
    Caps(1, 1, 0, 0);
    g_missing = "Base2DVertexShader.vso";
    Graphics_D3D9_Shader_CreateBase();
    EXPECT_EQ(g_D3D9BaseShaders.vertex2D, nullptr);
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 1);
}

TEST_F(D3D9ShaderTest, ARefusedShaderSwitchesToTheFixedPath) {
    Caps(1, 1, 1, 1);
    maker_.refuseAt = 14 + 5;   // the sixth textured shader
    EXPECT_EQ(Graphics_D3D9_Shader_CreateBase(), 1);
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 0);
    EXPECT_NE(g_D3D9BaseShaders.textured[4], nullptr);   // made before it: kept until the next release
    EXPECT_EQ(g_D3D9BaseShaders.textured[5], nullptr);
    EXPECT_TRUE(Logged("基本シェーダーオブジェクトの作成に失敗しました"));
    EXPECT_TRUE(Logged("プログラマブルシェーダーを使用しません"));
    Graphics_D3D9_Shader_ReleaseAll();
    EXPECT_EQ(g_D3D9BaseShaders.textured[4], nullptr);
    for (auto& s : maker_.pixel) EXPECT_EQ(s->refs, 0u);
}

TEST_F(D3D9ShaderTest, NoArchiveOrOldCapabilitiesDrawWithoutShaders) {
    Caps(1, 0, 0, 0);
    Graphics_D3D9_Shader_CreateBase();
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 0);
    EXPECT_EQ(maker_.pixelMade, 0);

    Caps(1, 1, 0, 0);
    const D3D9ShaderSourceOpen savedOpen = g_D3D9ShaderSourceOpen;
    g_D3D9ShaderSourceOpen = [] { return 0; };
    Graphics_D3D9_Shader_CreateBase();
    g_D3D9ShaderSourceOpen = savedOpen;
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 0);
    EXPECT_TRUE(Logged("シェーダーコードを展開するメモリ領域の確保に失敗しました"));
    // The library's constant registers are written either way.
    float vc0[4], pc0[4];
    std::memcpy(vc0, g_D3D9ShaderConstants.kind[kD3D9VertexFloat].values[kD3D9AreaLibrary], sizeof vc0);
    std::memcpy(pc0, g_D3D9ShaderConstants.kind[kD3D9PixelFloat].values[kD3D9AreaLibrary], sizeof pc0);
    EXPECT_FLOAT_EQ(vc0[1], 1.0f);
    EXPECT_FLOAT_EQ(pc0[1], 0.5f);
    EXPECT_FLOAT_EQ(pc0[3], 2.0f);
}

} // namespace

namespace {

// The programs built into the program: every name the base shaders look
// up is there, as shader model 2 code; the model code table has its 512
// (empty) entries.
TEST(D3D9ShaderSources, EveryBaseProgramIsBuiltIn) {
    ScratchLog log;
    ASSERT_EQ(Graphics_D3D9_ShaderCode_Setup(), 1);
    std::vector<std::string> pixel;
    char name[64];
    for (int type = 0; type < 7; ++type)
        for (int ach = 0; ach < 2; ++ach) {
            std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
            pixel.push_back(name);
        }
    for (int slot = 0; slot < 224; ++slot) {
        std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", slot / 56, slot / 8 % 7,
                      slot / 4 % 2, slot / 2 % 2, slot % 2);
        pixel.push_back(name);
    }
    pixel.push_back("ps_mask_blend.pso");
    for (const char* channel : {"a", "r", "g", "b"}) {
        pixel.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + ".pso");
        pixel.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + "_reverse.pso");
    }
    for (const std::string& n : pixel) {
        const DWORD* code = g_D3D9ShaderFileLookup(n.c_str());
        ASSERT_NE(code, nullptr) << n;
        EXPECT_EQ(code[0], 0xFFFF0200u) << n;
    }
    const DWORD* vertex = g_D3D9ShaderFileLookup("Base2DVertexShader.vso");
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex[0], 0xFFFE0200u);
    EXPECT_EQ(g_D3D9ShaderFileLookup("ps_blend4_type0_igcolor0_igtalpha0_ach0.pso"), nullptr);
    // The model programs: vertex blocks 0-14, 16-18, 20-22, (shader model
    // 3) 24-26, the per-pixel pair's 32-34 (model 3) and toon 200-211;
    // pixel blocks 256-275 but those of a specular map without specular,
    // 280-284, (model 3) 288-307 and the per-pixel pair's 320-339 but the
    // same ones, and toon 400-459 but the multiplying toon 2 ones (toon 2
    // always multiplies); nothing else.
    for (int i = 0; i < kD3D9ModelCodeBlocks; ++i) {
        const int toon = i - 400;
        const bool vertex3 = (i >= 24 && i <= 26) || (i >= 32 && i <= 34);
        const bool pixel3 = (i >= 288 && i <= 307 && (i - 288) % 4 != 2) || (i >= 320 && i <= 339 && (i - 320) % 4 != 2);
        const bool vertexBlock =
            i < 15 || (i >= 16 && i <= 18) || (i >= 20 && i <= 22) || vertex3 || (i >= 200 && i < 212);
        const bool pixelBlock = (i >= 256 && i <= 275 && (i - 256) % 4 != 2) || (i >= 280 && i <= 284) || pixel3 ||
                                (toon >= 0 && toon < 60 && !(toon % 12 >= 6 && toon % 2));
        if (!vertexBlock && !pixelBlock) {
            EXPECT_EQ(g_D3D9ModelCode.size[i], 0) << i;
            continue;
        }
        ASSERT_GE(g_D3D9ModelCode.size[i], 4) << i;
        uint32_t version;
        std::memcpy(&version, g_D3D9ModelCode.code[i], 4);
        EXPECT_EQ(version, (vertexBlock ? 0xFFFE0000u : 0xFFFF0000u) | (vertex3 || pixel3 ? 0x300u : 0x200u)) << i;
    }
    Graphics_D3D9_ShaderCode_Terminate();
    EXPECT_EQ(g_D3D9ShaderFileLookup("Base2DVertexShader.vso"), nullptr) << "closed sources find nothing";
    // A second opening decodes the kept images again.
    ASSERT_EQ(Graphics_D3D9_ShaderCode_Setup(), 1);
    EXPECT_NE(g_D3D9ShaderFileLookup("ps_mask_blend.pso"), nullptr);
    Graphics_D3D9_ShaderCode_Terminate();
}

} // namespace

namespace {

// The code-table block a shader was made from; -1 when none matches.
int BlockOf(const std::vector<DWORD>& code) {
    for (int block = 0; block < kD3D9ModelCodeBlocks; ++block)
        if (g_D3D9ModelCode.code[block] && size_t(g_D3D9ModelCode.size[block]) == code.size() * 4 &&
            std::memcmp(g_D3D9ModelCode.code[block], code.data(), code.size() * 4) == 0)
            return block;
    return -1;
}

// A rigid plain model lit by one directional light takes the per-vertex
// pair on a shader model 3 device too; the per-pixel pair draws only when
// the per-vertex one cannot, as for a light in slot 4. A material that the
// per-pixel pair does not take (normal-mapped) goes to the fixed-function
// stages with such a light, which light every slot.
TEST_F(D3D9ShaderTest, ModelProgramsTakeThePerPixelPairOnlyWhereThePerVertexOneCannotLight) {
    CodeKeepingDevice keeper;
    g_D3D9.device = &keeper;
    Caps(1, 1, 1, 1);
    g_GraphicsSystemState.programmableShaders = 1;
    g_D3D9StateCache.lighting = 1;
    const D3D9ModelLightIndex savedLights = g_D3D9ModelLightIndex;
    enum Pair { kPerVertex, kPerPixel, kFixedFunction };
    // The words of the base key (no material digits but the normal map's)
    // for each light set-up.
    const struct Row {
        const char* name;
        int extraLights, vertexWord, perPixelVertexWord, pixelWord, perPixelPixelWord;
        Pair pair;
    } rows[] = {
        {"one directional light", 0, 20, 0, 8, 56, kPerVertex},
        {"a light in slot 4", 2, 0, 0, 0, 2, kPerPixel},
        {"a light in slot 4, normal-mapped", 2, 160, 4, 20, 2 + 168, kFixedFunction},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_D3D9ModelLightIndex.extraLights = r.extraLights;
        g_D3D9StateCache.vertexShader = nullptr;
        g_D3D9StateCache.pixelShader = nullptr;
        const int selected = Graphics_D3D9_Shader_SelectModelShaders(r.vertexWord, r.perPixelVertexWord, r.pixelWord,
                                                                     r.perPixelPixelWord);
        auto* vertex = static_cast<CodeKeepingDevice::Kept<IDirect3DVertexShader9>*>(g_D3D9StateCache.vertexShader);
        auto* pixel = static_cast<CodeKeepingDevice::Kept<IDirect3DPixelShader9>*>(g_D3D9StateCache.pixelShader);
        if (r.pair == kFixedFunction) {
            EXPECT_EQ(selected, 0);
            EXPECT_FALSE(vertex || pixel);
            continue;
        }
        const int lighting = D3D9ModelProgramLighting();
        const bool perPixel = r.pair == kPerPixel;
        const int vertexBlock = perPixel ? D3D9ModelPerPixelVertexProgram(r.perPixelVertexWord)
                                         : D3D9ModelVertexProgram(r.vertexWord, lighting);
        const int pixelBlock = perPixel ? D3D9ModelPerPixelPixelProgram(r.perPixelPixelWord)
                                        : D3D9ModelPixelProgram(r.pixelWord, lighting);
        ASSERT_GE(vertexBlock, 0);
        ASSERT_GE(pixelBlock, 0);
        ASSERT_EQ(selected, 1);
        ASSERT_TRUE(vertex && pixel);
        EXPECT_EQ(BlockOf(vertex->code), vertexBlock);
        EXPECT_EQ(BlockOf(pixel->code), pixelBlock);
    }
    g_D3D9ModelLightIndex = savedLights;
    Graphics_D3D9_Shader_ReleaseAll();
    g_D3D9StateCache = {};
    g_D3D9.device = &maker_;
}

} // namespace
