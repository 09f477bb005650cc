// Shader handles on the real Direct3D 11 and Direct3D 9 devices: creation
// from compiled images of each kind the back end takes, the record's copy,
// user-shader selection, refused images and kinds (no handle left behind),
// deletion and stale handles, and the release and re-creation of the
// device shaders around a device restore.
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_user_shader.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <d3dcommon.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

int LiveShaderCount() {
    HandleListNode* node = GetHandleTypeListHead(kHandleTypeShader);
    int n = 0;
    for (node = node ? node->next : nullptr; node != nullptr && node->handle != -1; node = node->next) ++n;
    return n;
}

// Shader model 2 token streams: "ps_2_0; mov oC0, c0" and
// "vs_2_0; dcl_position v0; mov oPos, v0".
const uint32_t kPixel9[] = {0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
const uint32_t kVertex9[] = {0xFFFE0200u, 0x0200001Fu, 0x80000000u, 0x900F0000u,
                             0x02000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu};
// The pixel shader above with a constant-table comment after the version
// token that announces 2 constants (two empty 20-byte entries follow).
const uint32_t kPixel9Table[] = {0xFFFF0200u, 0x0013FFFEu, 0x42415443u, 28u, 0u, 0xFFFF0200u, 2u, 28u, 0u, 0u, 0u,
                                 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
                                 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
const uint32_t kGarbage[] = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xF0F0F0F0u};
// Direct3D 9 code whose only end token lies inside a comment: the device
// would read on past the bytes given.
const uint32_t kPixel9EndInComment[] = {0xFFFF0200u, 0x0001FFFEu, 0x0000FFFFu,
                                        0x02000001u, 0x800F0800u, 0xA0E40000u};
const uint32_t kPixel9LongComment[] = {0xFFFF0200u, 0x7FFFFFFEu, 0x0000FFFFu};
// Constants whose bits are the end token or a comment token, which only
// the instruction lengths tell from tokens: "ps_2_0; def c0, ...; mov oC0,
// c0" and "vs_1_1; def c0, ...; mov oPos, c0".
const uint32_t kPixel9EndConstant[] = {0xFFFF0200u, 0x05000051u, 0xA00F0000u, 0x0000FFFFu, 0u, 0u, 0x3F800000u,
                                       0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
const uint32_t kPixel9CommentConstant[] = {0xFFFF0200u, 0x05000051u, 0xA00F0000u, 0x4000FFFEu, 0u, 0u, 0x3F800000u,
                                           0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
const uint32_t kVertex9v1EndConstant[] = {0xFFFE0101u, 0x00000051u, 0xA00F0000u, 0x0000FFFFu, 0u, 0u, 0x3F800000u,
                                          0x00000001u, 0xC00F0000u, 0xA0E40000u, 0x0000FFFFu};

using CompileFunction = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const void*, void*, const char*,
                                         const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

// A geometry shader compiled here (the program carries none); empty when
// the compiler is missing.
std::vector<uint8_t> CompileGeometryShader() {
    static const char source[] =
        "struct V { float4 p : SV_POSITION; };\n"
        "[maxvertexcount(3)] void main(triangle V i[3], inout TriangleStream<V> o) {\n"
        "  for (int k = 0; k < 3; ++k) o.Append(i[k]); }\n";
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (!compiler) return {};
    auto compile = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
    ID3DBlob* blob = nullptr;
    std::vector<uint8_t> out;
    if (compile && SUCCEEDED(compile(source, sizeof source - 1, "gs", nullptr, nullptr, "main", "gs_4_0", 0, 0, &blob,
                                     nullptr)) && blob) {
        const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
        out.assign(p, p + blob->GetBufferSize());
        blob->Release();
    }
    return out;
}

class ShaderHandleDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        ChangeScreenMode(160, 120, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Shader test");
    }
    static void TearDownTestSuite() {
        test_support::CloseTestWindow(windowStarted_);
        RequestHardwareRendering(1);
        delete modules_;
    }
    // Starts graphics on Direct3D 11 (d3d11) or Direct3D 9.
    bool Start(bool d3d11) {
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(d3d11 ? 1 : 0);
        const bool ok = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        return ok && GraphicsApiType == (d3d11 ? 2 : 1) && g_GraphicsSystemState.programmableShaders != 0;
    }
    void TearDown() override {
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
    static LibraryModulesOverride* modules_;
    static bool windowStarted_;
};
LibraryModulesOverride* ShaderHandleDevice::modules_ = nullptr;
bool ShaderHandleDevice::windowStarted_ = false;

struct Image {
    const char* name;
    int kind;
    const void* code;
    int size;
};

// What both back ends share once their images are created: the record's
// copy, the selections, refusals, deletion and stale handles.
void CheckHandleLife(const std::vector<Image>& images, const std::vector<Image>& refused,
                     void* (*deviceObject)(ShaderRecord*)) {
    const int before = LiveShaderCount();
    std::vector<int> handles;
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        const int h = CreateShaderFromMemoryImage(image.kind, image.code, image.size, 0, 0);
        ASSERT_GE(h, 0);
        ShaderRecord* r = GetShaderRecord(h);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, image.kind);
        EXPECT_EQ(r->codeSize, image.size);
        ASSERT_NE(r->code, nullptr);
        EXPECT_NE(r->code, image.code);   // a copy of its own
        EXPECT_EQ(std::memcmp(r->code, image.code, size_t(image.size)), 0);
        EXPECT_EQ(r->device, static_cast<void*>(r->deviceArea));
        EXPECT_NE(deviceObject(r), nullptr);
        handles.push_back(h);
    }
    EXPECT_EQ(LiveShaderCount(), before + int(images.size()));

    for (const Image& image : refused) {
        SCOPED_TRACE(image.name);
        EXPECT_EQ(CreateShaderFromMemoryImage(image.kind, image.code, image.size, 0, 0), -1);
    }
    EXPECT_EQ(LiveShaderCount(), before + int(images.size()));   // nothing left behind

    // Selections take only their own kind and fall back to none on deletion.
    const int vertex = handles[0], pixel = handles[1];
    EXPECT_EQ(SelectUserPixelShader(vertex), -1);
    EXPECT_EQ(SelectUserVertexShader(pixel), -1);
    ASSERT_EQ(SelectUserVertexShader(vertex), 0);
    ASSERT_EQ(SelectUserPixelShader(pixel), 0);
    EXPECT_EQ(g_Transform3D.userPixelShader, pixel);
    ASSERT_EQ(DeleteHandle(pixel, 0, 0), 0);
    EXPECT_EQ(g_Transform3D.userPixelShader, 0);
    EXPECT_EQ(g_Transform3D.userVertexShader, vertex);
    EXPECT_EQ(GetShaderRecord(pixel), nullptr);
    EXPECT_EQ(SelectUserPixelShader(pixel), -1);   // stale
    EXPECT_EQ(g_Transform3D.userPixelShader, 0);
    EXPECT_EQ(DeleteHandle(pixel, 0, 0), -1);
    // A new handle in the freed slot does not revive the stale one.
    const int next = CreateShaderFromMemoryImage(1, images[1].code, images[1].size, 0, 0);
    ASSERT_GE(next, 0);
    EXPECT_NE(next, pixel);
    EXPECT_EQ(GetShaderRecord(pixel), nullptr);

    // Without programmable shaders nothing is made.
    const int count = LiveShaderCount();
    g_GraphicsSystemState.programmableShaders = 0;
    EXPECT_EQ(CreateShaderFromMemoryImage(1, images[1].code, images[1].size, 0, 0), -1);
    g_GraphicsSystemState.programmableShaders = 1;
    EXPECT_EQ(LiveShaderCount(), count);

    EXPECT_EQ(DeleteAllShaders(), 0);
    EXPECT_EQ(LiveShaderCount(), 0);
    EXPECT_EQ(GetShaderRecord(vertex), nullptr);
    EXPECT_EQ(g_Transform3D.userVertexShader, 0);
}

void* D3D11Object(ShaderRecord* r) { return r->device ? *static_cast<void**>(r->device) : nullptr; }
void* D3D9Object(ShaderRecord* r) {
    D3D9ShaderObject* o = Graphics_D3D9_ShaderObject(r);
    return o ? o->object : nullptr;
}

TEST_F(ShaderHandleDevice, Direct3D11ShaderHandlesLiveAndDie) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(true));
    const D3D11ShaderCode& vs = g_D3D11Shaders.codes.blitVertex;
    const D3D11ShaderCode& ps = g_D3D11Shaders.codes.blitPixel;
    ASSERT_NE(vs.code, nullptr);
    ASSERT_NE(ps.code, nullptr);
    std::vector<Image> images = {{"vertex", 0, vs.code, vs.length}, {"pixel", 1, ps.code, ps.length}};
    const std::vector<uint8_t> gs = CompileGeometryShader();
    if (!gs.empty()) images.push_back({"geometry", 2, gs.data(), int(gs.size())});
    else std::printf("d3dcompiler_47 makes no geometry shader here: kind 2 left out\n");
    const std::vector<Image> refused = {
        {"garbage as a pixel shader", 1, kGarbage, int(sizeof kGarbage)},
        {"a pixel shader as a vertex shader", 0, ps.code, ps.length},
        {"kind 3", 3, ps.code, ps.length},
    };
    // Device restore: the objects go with the device and come back from the copies.
    const int h = CreateShaderFromMemoryImage(1, ps.code, ps.length, 0, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Graphics_D3D11_ReleaseAllUserShaders(), 0);
    EXPECT_EQ(Graphics_D3D11_UserShaderPixelObject(GetShaderRecord(h)), nullptr);
    ASSERT_EQ(Graphics_D3D11_RestoreAllUserShaders(), 0);
    EXPECT_NE(Graphics_D3D11_UserShaderPixelObject(GetShaderRecord(h)), nullptr);
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);

    CheckHandleLife(images, refused, D3D11Object);
}

TEST_F(ShaderHandleDevice, Direct3D9ShaderHandlesLiveAndDie) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(false));
    const std::vector<Image> images = {
        {"vertex", 0, kVertex9, int(sizeof kVertex9)},
        {"pixel", 1, kPixel9, int(sizeof kPixel9)},
        {"pixel shader with a constant of the end token's bits", 1, kPixel9EndConstant, int(sizeof kPixel9EndConstant)},
        {"pixel shader with a constant of a comment token's bits", 1, kPixel9CommentConstant,
         int(sizeof kPixel9CommentConstant)},
        {"vertex shader 1.1 with a constant of the end token's bits", 0, kVertex9v1EndConstant,
         int(sizeof kVertex9v1EndConstant)},
    };
    const std::vector<Image> refused = {
        {"garbage as a pixel shader", 1, kGarbage, int(sizeof kGarbage)},
        {"a pixel shader as a vertex shader", 0, kPixel9, int(sizeof kPixel9)},
        {"geometry", 2, kPixel9, int(sizeof kPixel9)},
        {"pixel shader cut before its end token", 1, kPixel9, int(sizeof kPixel9) - 4},
        {"vertex shader cut before its end token", 0, kVertex9, int(sizeof kVertex9) - 4},
        {"end token only inside a comment", 1, kPixel9EndInComment, int(sizeof kPixel9EndInComment)},
        {"comment running past the code", 1, kPixel9LongComment, int(sizeof kPixel9LongComment)},
        {"pixel shader cut before its end token after a constant of its bits", 1, kPixel9EndConstant,
         int(sizeof kPixel9EndConstant) - 4},
        {"vertex shader 1.1 cut before its end token after a constant of its bits", 0, kVertex9v1EndConstant,
         int(sizeof kVertex9v1EndConstant) - 4},
    };
    // The constant table after the version token is found; a plain blob has none.
    const int plain = CreateShaderFromMemoryImage(1, kPixel9, int(sizeof kPixel9), 0, 0);
    const int table = CreateShaderFromMemoryImage(1, kPixel9Table, int(sizeof kPixel9Table), 0, 0);
    ASSERT_GE(plain, 0);
    ASSERT_GE(table, 0);
    D3D9ShaderObject* p = Graphics_D3D9_ShaderObject(GetShaderRecord(plain));
    D3D9ShaderObject* t = Graphics_D3D9_ShaderObject(GetShaderRecord(table));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(p->constants, nullptr);
    EXPECT_EQ(p->constantCount, 0);
    EXPECT_EQ(t->constants, static_cast<const uint8_t*>(GetShaderRecord(table)->code) + 40);
    EXPECT_EQ(t->constantCount, 2);

    // The user-shader draw finds the selected pixel shader's device object.
    EXPECT_EQ(Graphics_D3D9_UserPixelShader(), nullptr);
    ASSERT_EQ(SelectUserPixelShader(table), 0);
    EXPECT_EQ(static_cast<IUnknown*>(Graphics_D3D9_UserPixelShader()), t->object);
    EXPECT_EQ(Graphics_D3D9_UserVertexShader(), nullptr);
    ASSERT_EQ(SelectUserPixelShader(0), 0);

    // Device reset: released with the device, re-created from the copies.
    ASSERT_EQ(Graphics_D3D9_ReleaseAllShaderObjects(), 0);
    EXPECT_EQ(p->object, nullptr);
    EXPECT_EQ(t->object, nullptr);
    ASSERT_EQ(Graphics_D3D9_RestoreAllShaderObjects(), 0);
    EXPECT_NE(p->object, nullptr);
    EXPECT_NE(t->object, nullptr);
    ASSERT_EQ(DeleteHandle(plain, 0, 0), 0);
    ASSERT_EQ(DeleteHandle(table, 0, 0), 0);

    CheckHandleLife(images, refused, D3D9Object);

}

// Every filter program the Direct3D 9 filters can choose must be in its
// archive and be a pixel shader the device takes; the Direct3D 11-only
// programs (SSAO, the float colour scale, the one-pass HSB) are not there.
TEST_F(ShaderHandleDevice, Direct3D9FilterProgramsAreAllTakenByTheDevice) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(false));
    int made = 0, named = 0;
    for (int entry = 0; entry < kFilterShaderNameCount; ++entry) {
        if (FilterShaderNameTable[entry] == nullptr) continue;
        const bool direct3D11Only = (entry >= kFilterEntrySsao && entry < kFilterEntrySsao + 3) ||
                                    entry == kFilterEntryFloatColorScale || entry == kFilterEntryHsbD3D11 ||
                                    entry == kFilterEntryHsbD3D11 + 1;
        const int h = Graphics_D3D9_LoadFilterShader(FilterShaderNameTable[entry]);
        if (direct3D11Only) {
            EXPECT_LT(h, 0) << FilterShaderNameTable[entry];
            continue;
        }
        ++named;
        EXPECT_GE(h, 0) << FilterShaderNameTable[entry];
        if (h >= 0) ++made;
    }
    EXPECT_GT(named, 0);
    EXPECT_EQ(made, named);
    EXPECT_EQ(DeleteAllShaders(), 0);
}

} // namespace
