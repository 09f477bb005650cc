// The dispatch slots of both back ends: every slot is filled except the
// few that do nothing on one back end by design, and the slots the 3D
// front end, the graph transfer, the depth-buffer reset, the constant
// buffers and the rotated draw about a point reach do their work on the
// real Direct3D 11 and Direct3D 9 devices.
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/sine_table.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <d3d9.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

struct Slot {
    const char* name;
    bool filled;
};

std::vector<Slot> SlotsOf(const GraphicsBackEnd& b) {
    std::vector<Slot> out;
#define DEVICE_SLOT(name, params, args) out.push_back({#name, b.name != nullptr});
#define DEVICE_OP(name, params, args) out.push_back({#name, b.name != nullptr});
#include "graphics/gpu/device_op_list.h"
#undef DEVICE_SLOT
#undef DEVICE_OP
    return out;
}

// Slots a back end leaves empty on purpose; the dispatch answers 0 for them.
const std::set<std::string> kEmptyOnDirect3D11 = {
    // Direct3D 9 only: the lost-device test, the idle upload pools and the
    // dialog-box mode of a full-screen device (the callers ask for type 1).
    "CheckDeviceLost", "ReleaseIdleUploads", "SetDialogBoxMode",
    // The front end keeps the alpha-target word that Direct3D 11 reads.
    "UpdateDeviceRenderTargetFlags",
    // Nothing to do on Direct3D 11, and 0 is their result there.
    "ResetDeviceDepthBuffer", "CopyGraphSurfaceToRenderTarget", "ReleaseDeviceUploadPools",
    "ApplyDeviceShadowMapState"};

TEST(DispatchSlots, EverySlotIsFilledOrNamedAsEmptyByDesign) {
    RegisterDirect3D11BackEnd();
    RegisterDirect3D9BackEnd();
    struct Row {
        const char* name;
        int apiType;
        std::set<std::string> empty;
    } rows[] = {{"Direct3D 11", 2, kEmptyOnDirect3D11}, {"Direct3D 9", 1, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GraphicsBackEnd* b = GetGraphicsBackEnd(row.apiType);
        ASSERT_NE(b, nullptr);
        for (const Slot& s : SlotsOf(*b)) EXPECT_EQ(s.filled, row.empty.count(s.name) == 0) << s.name;
    }
}

constexpr int kWidth = 96, kHeight = 64;
constexpr uint32_t kRed = 0xC02020, kBlue = 0x2040C0, kBackground = 0x000000;

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

// The screen's pixel as 0xRRGGBB.
uint32_t ReadPixel(int x, int y) {
    const IntRect rect = {x, y, x + 1, y + 1};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, image.pixels, 4);
    const ColorFormat& f = image.format;
    UnlockDrawTarget();
    return (v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 | (v >> f.blueShift & 255);
}

// A 16 x 8 image, its left half red and its right half blue.
struct HalvesImage {
    uint32_t pixels[16 * 8];
    BaseImage image;
    HalvesImage() {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = 0xFF000000u | (x < 8 ? kRed : kBlue);
        std::memset(&image, 0, sizeof image);
        SetColorFormatX8R8G8B8(&image.format);
        image.width = 16;
        image.height = 8;
        image.pitch = 16 * 4;
        image.pixels = pixels;
    }
};

class DispatchSlotsDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        InitializeBaseImageModule();
        BuildSineTable();   // the turned draws take their sines from it
        ChangeScreenMode(kWidth, kHeight, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Dispatch slot test");
    }
    static void TearDownTestSuite() {
        Stop();
        test_support::CloseTestWindow(windowStarted_);
        RequestHardwareRendering(1);
        TerminateBaseImageModule();
        delete modules_;
    }
    // Graphics on `apiType`: the session left open by the test before when
    // it runs there, else started now (a start costs seconds under
    // emulation). The session ends with the suite or for the other interface.
    static bool Start(int apiType) {
        if (running_ == apiType) return runningStarted_;
        Stop();
        g_LibrarySystem.started = 0;
        ChangeScreenMode(kWidth, kHeight, 32, 0);
        RegisterDirect3D9BackEnd();
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(apiType == 2 ? 1 : 0);
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        const bool ok = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        running_ = apiType;
        runningStarted_ = ok && GraphicsApiType == apiType;
        return runningStarted_;
    }
    static void Stop() {
        if (running_ == 0) return;
        running_ = 0;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
    // `rows` in turn, from the one on the interface whose session is open.
    template <class Row, size_t N>
    static std::vector<Row> InTurn(const Row (&rows)[N]) {
        std::vector<Row> out(rows, rows + N);
        for (size_t i = 0; i < N; ++i)
            if (rows[i].apiType == running_) std::rotate(out.begin(), out.begin() + i, out.end());
        return out;
    }
    static int running_;   // the interface of the open session; 0: none
    static bool runningStarted_;
    static LibraryModulesOverride* modules_;
    static bool windowStarted_;
};
int DispatchSlotsDevice::running_ = 0;
bool DispatchSlotsDevice::runningStarted_ = false;
LibraryModulesOverride* DispatchSlotsDevice::modules_ = nullptr;
bool DispatchSlotsDevice::windowStarted_ = false;

struct Interface {
    const char* name;
    int apiType;
};
const Interface kInterfaces[] = {{"Direct3D 11", 2}, {"Direct3D 9", 1}};

// The graph's centre lands on the point; scale and angle act about it,
// with no snapping (pixels away from the edges are checked).
TEST_F(DispatchSlotsDevice, RotatedDrawAboutAPointOnBothInterfaces) {
    ASSERT_TRUE(windowStarted_);
    const float pi = 3.14159265f;
    struct Case {
        const char* what;
        float scale, angle;
        int x, y;
        uint32_t colour;
    } cases[] = {
        {"left half left of the point", 1, 0, 44, 32, kRed},
        {"right half right of it", 1, 0, 52, 32, kBlue},
        {"half a turn swaps the halves", 1, pi, 44, 32, kBlue},
        {"half a turn, the other side", 1, pi, 52, 32, kRed},
        {"a quarter turn stands it up", 1, pi / 2, 48, 28, kRed},
        {"a quarter turn, below the point", 1, pi / 2, 48, 36, kBlue},
        {"outside at scale 1", 1, 0, 60, 32, kBackground},
        {"inside at scale 2", 2, 0, 60, 32, kBlue},
    };
    for (const Interface& api : InTurn(kInterfaces)) {
        SCOPED_TRACE(api.name);
        ASSERT_TRUE(Start(api.apiType));
        HalvesImage halves;
        const int graph = MakeGraphFromBaseImage(&halves.image);
        ASSERT_GE(graph, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ClearDrawTarget();
            Begin2DDrawing();
            ASSERT_EQ(DrawRotatedGraphAtPointOnDevice(48, 32, c.scale, c.angle, GetGraphRecord(graph, 0), nullptr), 0);
            EXPECT_EQ(ReadPixel(c.x, c.y), c.colour) << std::hex << ReadPixel(c.x, c.y);
        }
        DeleteGraph(graph);
    }
}

// An image transferred into an empty graph through the dispatch shows
// when the graph is drawn.
TEST_F(DispatchSlotsDevice, ImageTransferIntoAGraphOnBothInterfaces) {
    ASSERT_TRUE(windowStarted_);
    for (const Interface& api : InTurn(kInterfaces)) {
        SCOPED_TRACE(api.name);
        ASSERT_TRUE(Start(api.apiType));
        HalvesImage halves;
        const int graph = CreateEmptyGraph(16, 8);
        ASSERT_GE(graph, 0);
        const IntRect all = {0, 0, 16, 8};
        ASSERT_EQ(TransferImageToGraphOnDevice(&all, 0, 0, graph, &halves.image, nullptr, 0, 0), 0);
        ClearDrawTarget();
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
        EXPECT_EQ(ReadPixel(12, 24), kRed);
        EXPECT_EQ(ReadPixel(22, 24), kBlue);
        EXPECT_EQ(ReadPixel(30, 24), kBackground);
        DeleteGraph(graph);
    }
}

// A part of an image written at another place of the graph: the rectangle
// names the pixels of the image, the position where they go in the graph.
// The red half's top half goes over the blue half's bottom half, so every
// quarter of the graph tells where the pixels came from and went.
TEST_F(DispatchSlotsDevice, ImageRectangleTransferredToAnotherPlaceOnBothInterfaces) {
    ASSERT_TRUE(windowStarted_);
    for (const Interface& api : InTurn(kInterfaces)) {
        SCOPED_TRACE(api.name);
        ASSERT_TRUE(Start(api.apiType));
        HalvesImage halves;
        const int graph = CreateEmptyGraph(16, 8);
        ASSERT_GE(graph, 0);
        const IntRect all = {0, 0, 16, 8}, redTop = {0, 0, 8, 4};
        ASSERT_EQ(TransferImageToGraphOnDevice(&all, 0, 0, graph, &halves.image, nullptr, 0, 0), 0);
        ASSERT_EQ(TransferImageToGraphOnDevice(&redTop, 8, 4, graph, &halves.image, nullptr, 0, 0), 0);
        ClearDrawTarget();
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
        EXPECT_EQ(ReadPixel(12, 21), kRed) << "top left, untouched";
        EXPECT_EQ(ReadPixel(12, 26), kRed) << "bottom left, untouched";
        EXPECT_EQ(ReadPixel(22, 21), kBlue) << "top right, untouched";
        EXPECT_EQ(ReadPixel(22, 26), kRed) << "bottom right, written";
        DeleteGraph(graph);
    }
}

// The direct world matrix of the model draw and the lazy view matrix of
// the 3D front end reach the device: Direct3D 9 holds them as transforms,
// Direct3D 11 in its matrix constants (stored by columns).
TEST_F(DispatchSlotsDevice, DirectWorldAndLazyViewMatricesReachTheDevice) {
    ASSERT_TRUE(windowStarted_);
    const std::unique_ptr<Transform3DState> saved(new Transform3DState(g_Transform3D));
    for (const Interface& api : InTurn(kInterfaces)) {
        SCOPED_TRACE(api.name);
        ASSERT_TRUE(Start(api.apiType));
        Matrix4D view = {};
        view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1;
        view.m[3][0] = -2, view.m[3][1] = -3, view.m[3][2] = 9;
        g_Transform3D.view = view;
        g_Transform3D.viewSent = 0;
        g_Transform3D.begun3D = 0;
        Begin3DDrawing();
        // After the lazy application: the next one sends the stored world again.
        Matrix4F world = {};
        world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1;
        world.m[3][0] = 5, world.m[3][1] = 6, world.m[3][2] = 7;
        EXPECT_EQ(ApplyWorldMatrixDirect(&world), 0);
        float gotWorld[3], gotView[3];
        if (api.apiType == 1) {
            D3DMATRIX w = {}, v = {};
            ASSERT_EQ(g_D3D9.device->GetTransform(D3DTS_WORLD, &w), D3D_OK);
            ASSERT_EQ(g_D3D9.device->GetTransform(D3DTS_VIEW, &v), D3D_OK);
            gotWorld[0] = w._41, gotWorld[1] = w._42, gotWorld[2] = w._43;
            gotView[0] = v._41, gotView[1] = v._42, gotView[2] = v._43;
        } else {
            const unsigned char* m = g_D3D11ConstantBuffers.matrix->system;
            for (int i = 0; i < 3; ++i) {
                std::memcpy(&gotWorld[i], m + 176 + 16 * i + 12, 4);
                std::memcpy(&gotView[i], m + 128 + 16 * i + 12, 4);
            }
        }
        EXPECT_EQ(gotWorld[0], 5.0f);
        EXPECT_EQ(gotWorld[1], 6.0f);
        EXPECT_EQ(gotWorld[2], 7.0f);
        EXPECT_EQ(gotView[0], -2.0f);
        EXPECT_EQ(gotView[1], -3.0f);
        EXPECT_EQ(gotView[2], 9.0f);
    }
    g_Transform3D = *saved;
}

// The depth-buffer check of a graph and the device buffer of a constant
// buffer: Direct3D 9 refuses a graph that is no render target and has no
// constant-buffer objects; Direct3D 11 does nothing for the first and
// makes the second.
TEST_F(DispatchSlotsDevice, DepthBufferCheckAndConstantBuffersFollowTheInterface) {
    ASSERT_TRUE(windowStarted_);
    struct Row {
        const char* name;
        int apiType;
        int plainGraphDepth, constantBuffer;
    } rows[] = {{"Direct3D 11", 2, 0, 0}, {"Direct3D 9", 1, -1, -1}};
    for (const Row& row : InTurn(rows)) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Start(row.apiType));
        EXPECT_EQ(ResetDeviceDepthBuffer(nullptr), 0);
        EXPECT_EQ(ResetDrawZBuffer(), 0);
        const int graph = CreateEmptyGraph(16, 8);
        ASSERT_GE(graph, 0);
        EXPECT_EQ(ResetDeviceDepthBuffer(GetGraphRecord(graph, 0)), row.plainGraphDepth);
        const int cb = CreateHandle(kHandleTypeShaderConstantBuffer, 0, -1);
        ASSERT_GE(cb, 0);
        EXPECT_EQ(SetupConstantBufferRecord(cb, 64), row.constantBuffer);
        DeleteHandle(cb, 0, 0);
        DeleteGraph(graph);
    }
}

} // namespace
