// The mask screen on a device under Wine (1 Direct3D 9, 2 Direct3D 11),
// with the library's graphics started the way the player program starts
// them: one suite per device shares a start of the graphics (under
// emulation a start and its end cost many seconds), the mask buffer is
// painted byte by byte, and the cases every device has are here: a scene
// drawn through a patterned mask matches the software path, a mask screen
// the device refuses to grow keeps its mask, and a polygon batch is drawn
// through the mask like every other primitive.
#pragma once
#include "core/library.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mask_screen_cases {

constexpr int kWidth = 160, kHeight = 120;

// The draw target's rectangle (0, 0, width, height) as 0xRRGGBB values.
inline std::vector<uint32_t> ReadTarget(int width, int height) { return dds_draw_cases::ReadTarget(width, height); }

// The mask buffer set byte by byte and handed to the device the way a
// mask written into the mask screen is.
template <typename F>
void PaintMask(F valueAt) {
    using namespace DuZiz;
    for (int y = 0; y < g_MaskScreen.height; ++y)
        for (int x = 0; x < g_MaskScreen.width; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = valueAt(x, y);
    const IntRect all = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
    if (IsGpuPath()) UploadMaskRectOnDevice(&all);
}

// While it lives, the device of `Api` refuses every texture creation after
// the first `allowed`: its interface gets a copy of its function table with
// the creation entry replaced (the table itself is the driver's, read-only),
// and the original table goes back at the end.
template <int Api> class TextureRefusal {
public:
    explicit TextureRefusal(int allowed) {
        allowed_ = allowed;
        object_ = Api == 1 ? static_cast<void*>(DuZiz::g_D3D9.device) : static_cast<void*>(DuZiz::g_D3D11.device);
        if (object_ == nullptr) return;
        original_ = *static_cast<void***>(object_);
        for (int i = 0; i < kEntries; ++i) table_[i] = original_[i];
        creation_ = original_[kCreation];
        table_[kCreation] = Api == 1 ? reinterpret_cast<void*>(&Refuse9) : reinterpret_cast<void*>(&Refuse11);
        *static_cast<void***>(object_) = table_;
    }
    ~TextureRefusal() {
        if (object_ != nullptr) *static_cast<void***>(object_) = original_;
    }
    TextureRefusal(const TextureRefusal&) = delete;
    TextureRefusal& operator=(const TextureRefusal&) = delete;

private:
    // CreateTexture of IDirect3DDevice9, CreateTexture2D of ID3D11Device;
    // the copy reaches past the last entry of the later interfaces too.
    static constexpr int kCreation = Api == 1 ? 23 : 5;
    static constexpr int kEntries = Api == 1 ? 160 : 80;
    using Create9 = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DTexture9**, HANDLE*);
    using Create11 = HRESULT(STDMETHODCALLTYPE*)(ID3D11Device*, const D3D11_TEXTURE2D_DESC*,
                                                 const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D**);
    static HRESULT STDMETHODCALLTYPE Refuse9(IDirect3DDevice9* device, UINT w, UINT h, UINT levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) {
        if (allowed_-- <= 0) return E_OUTOFMEMORY;
        return reinterpret_cast<Create9>(creation_)(device, w, h, levels, usage, format, pool, out, shared);
    }
    static HRESULT STDMETHODCALLTYPE Refuse11(ID3D11Device* device, const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** out) {
        if (allowed_-- <= 0) return E_OUTOFMEMORY;
        return reinterpret_cast<Create11>(creation_)(device, desc, initial, out);
    }

    void* object_ = nullptr;
    void** original_ = nullptr;
    void* table_[kEntries];
    static inline void* creation_ = nullptr;
    static inline int allowed_ = 0;
};

// The suite of a device: graphics started on it or on the software path
// are kept from test to test; a test leaves the mask screen taken down and
// the screen's draw target set, as a fresh start has them.
template <int Api> class MaskScreenSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_.Open(Api == 1 ? "Direct3D 9 mask screen test" : "Direct3D 11 mask screen test", kWidth, kHeight);
    }
    static void TearDownTestSuite() {
        Stop();
        suite_.Close();
    }
    void TearDown() override {
        using namespace DuZiz;
        if (!started_) return;
        EnableMaskScreen(0);
        g_MaskScreen.reverse = 0;
        TeardownMaskScreen();
        SetDrawTarget(kDrawTargetBackScreen);
        SetDrawBlend(0, 255);
    }

    // Graphics on the suite's device (device true) or on the software
    // renderer; started graphics of the kind asked are kept.
    static bool Start(bool device) {
        using namespace DuZiz;
        if (started_ && onDevice_ == device) return !device || GraphicsApiType == Api;
        Stop();
        onDevice_ = device;
        g_LibrarySystem.started = 0;
        RegisterDirect3D9BackEnd();   // other suites may have taken the back ends away
        RegisterDirect3D11BackEnd();
        if (device && Api == 1) {
            if (SelectDirect3D9WithoutEx() != 0) return false;
            SetDirect3D11Allowed(0);
        } else {
            RequestHardwareRendering(device ? 1 : 0);
            SetDirect3D11Allowed(1);
        }
        started_ = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        if (!started_) return false;
        SetBackgroundColor(0, 0, 0, 0);
        return device ? GraphicsApiType == Api : !IsGpuPath();
    }
    static void Stop() {
        using namespace DuZiz;
        if (!started_) return;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(1);
        started_ = false;
    }

    // A checker mask of 10-pixel cells and a scene of opaque and half
    // transparent boxes, a line and an oval, plain and reversed: the device
    // must match the software renderer. Tolerance: 2 per channel for the
    // blended pixels (the two paths round a half blend differently), and at
    // most 1% of pixels off by more, for the edges of the oval and the
    // line, which the two rasterisers may place one pixel apart.
    void ExpectPatternedMaskMatchesTheSoftwarePath() {
        using namespace DuZiz;
        ASSERT_TRUE(suite_.windowStarted);
        struct Case {
            const char* name;
            int reverse;
        } cases[] = {{"mask", 0}, {"reversed", 1}};
        // Each path draws every case in one start of its own; the mask
        // screen is taken down between the cases.
        std::vector<uint32_t> results[2][2];
        for (int device = 0; device < 2; ++device) {
            ASSERT_TRUE(Start(device == 1));
            ASSERT_EQ(IsGpuPath() ? 1 : 0, device);
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(cases[i].name);
                ClearDrawTarget();
                DrawFilledBox(0, 0, kWidth, kHeight, 0x204060);
                ASSERT_EQ(SetupMaskScreen(), 0);
                PaintMask([](int x, int y) { return uint8_t((x / 10 + y / 10) % 2 ? 255 : 0); });
                g_MaskScreen.reverse = cases[i].reverse;
                EnableMaskScreen(1);
                DrawFilledBox(10, 10, 150, 90, 0xE02010);
                SetDrawBlend(1, 128);
                DrawFilledBox(30, 30, 130, 110, 0x10F040);
                SetDrawBlend(0, 255);
                DrawLineFront(0, 115, 159, 60, 0xFFFFFF, 1);
                DrawOvalFront(80, 60, 25, 15, 0x4080FF, 1);
                EnableMaskScreen(0);
                g_MaskScreen.reverse = 0;
                DrawFilledBox(150, 0, 160, 10, 0xFFFF00);   // after masking: everywhere
                results[i][device] = ReadTarget(kWidth, kHeight);
                TeardownMaskScreen();
            }
        }
        for (int k = 0; k < 2; ++k) {
            const Case& c = cases[k];
            SCOPED_TRACE(c.name);
            const std::vector<uint32_t>* result = results[k];
            ASSERT_EQ(result[0].size(), size_t(kWidth * kHeight));
            ASSERT_EQ(result[1].size(), result[0].size());
            int beyond = 0, within = 0;
            for (size_t i = 0; i < result[0].size(); ++i) {
                int worst = 0;
                for (int shift : {0, 8, 16}) {
                    const int d =
                        std::abs(int((result[0][i] >> shift) & 0xFF) - int((result[1][i] >> shift) & 0xFF));
                    if (d > worst) worst = d;
                }
                if (worst > 2) ++beyond;
                else if (worst > 0) ++within;
            }
            EXPECT_LE(beyond, kWidth * kHeight / 100) << within << " pixels within the tolerance";
            // Spots away from every edge agree exactly: masked cells keep
            // the background, open cells show the box.
            const int drawnParity = c.reverse ? 1 : 0;   // of (x / 10 + y / 10) % 2
            for (int cell = 0; cell < 2; ++cell) {
                const int x = 15 + cell * 10, y = 15;   // inside the red box only
                const uint32_t want = ((x / 10 + y / 10) % 2) == drawnParity ? 0xE02010 : 0x204060;
                EXPECT_EQ(result[1][y * kWidth + x], want) << x;
                EXPECT_EQ(result[0][y * kWidth + x], want) << x;
            }
            EXPECT_EQ(result[1][5 * kWidth + 155], 0xFFFF00u);
        }
    }

    // The mask screen (left half masked) cannot grow when the device
    // refuses the larger mask image (no creation allowed) or the larger
    // mask screen (the image made first): the growth reports -1 and the
    // mask stays at its size with its bytes and keeps the left half.
    void ExpectARefusedGrowthKeepsTheMask() {
        using namespace DuZiz;
        ASSERT_TRUE(suite_.windowStarted);
        ASSERT_TRUE(Start(true));
        struct Case {
            const char* name;
            int allowed;
        } cases[] = {{"mask image refused", 0}, {"mask screen refused", 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(SetupMaskScreen(), 0);
            PaintMask([](int x, int) { return uint8_t(x < kWidth / 2 ? 255 : 0); });
            {
                TextureRefusal<Api> refusal(c.allowed);
                EXPECT_EQ(SetupMaskScreenBuffers(1, 300, 200), -1);
            }
            EXPECT_EQ(g_MaskScreen.width, kWidth);
            EXPECT_EQ(g_MaskScreen.height, kHeight);
            ASSERT_NE(g_MaskScreen.buffer, nullptr);
            EXPECT_EQ(g_MaskScreen.buffer[60 * g_MaskScreen.pitch + 10], 255);
            EXPECT_EQ(g_MaskScreen.buffer[60 * g_MaskScreen.pitch + 150], 0);
            EnableMaskScreen(0);
            ClearDrawTarget();
            EnableMaskScreen(1);
            DrawFilledBox(0, 0, kWidth, kHeight, 0x00FF00);
            EnableMaskScreen(0);
            const std::vector<uint32_t> p = ReadTarget(kWidth, kHeight);
            ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
            for (int y : {0, 60, kHeight - 1}) {
                EXPECT_EQ(p[y * kWidth + 10], 0u) << y;
                EXPECT_EQ(p[y * kWidth + 150], 0x00FF00u) << y;
            }
            TeardownMaskScreen();
        }
    }

    // A polygon batch drawn while masking (the left half masked) shows
    // only in the right half, untextured and textured.
    void ExpectAPolygonBatchDrawsThroughTheMask() {
        using namespace DuZiz;
        ASSERT_TRUE(suite_.windowStarted);
        ASSERT_TRUE(Start(true));
        const int graph = CreateRenderTargetGraph(16, 16, 0);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(SetDrawTarget(graph), 0);
        DrawFilledBox(0, 0, 16, 16, 0x0000FF);
        ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
        ASSERT_EQ(SetupMaskScreen(), 0);
        PaintMask([](int x, int) { return uint8_t(x < kWidth / 2 ? 255 : 0); });
        // x, y, z, rhw, colour (blue, green, red, alpha bytes), u, v.
        struct Vertex {
            float x, y, z, rhw;
            uint8_t colour[4];
            float u, v;
        };
        static_assert(sizeof(Vertex) == 28, "the batch's vertex");
        struct Case {
            const char* name;
            int graph;
            uint8_t green;    // of the vertex colour, whose blue and red are 255
            uint32_t drawn;
        } cases[] = {{"untextured", -5, 128, 0xFF80FF}, {"textured", graph, 255, 0x0000FF}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const float w = float(kWidth), h = float(kHeight);
            const Vertex strip[4] = {{0, 0, 0, 1, {255, c.green, 255, 255}, 0, 0},
                                     {w, 0, 0, 1, {255, c.green, 255, 255}, 1, 0},
                                     {0, h, 0, 1, {255, c.green, 255, 255}, 0, 1},
                                     {w, h, 0, 1, {255, c.green, 255, 255}, 1, 1}};
            EnableMaskScreen(0);
            ClearDrawTarget();
            DrawFilledBox(0, 0, kWidth, kHeight, 0x102030);
            EnableMaskScreen(1);
            EXPECT_EQ(DrawGraphPolygonBatch(strip, 0, c.graph), 0);
            EnableMaskScreen(0);
            const std::vector<uint32_t> p = ReadTarget(kWidth, kHeight);
            ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
            for (int y : {5, 60, kHeight - 5}) {
                EXPECT_EQ(p[y * kWidth + 10], 0x102030u) << y;
                EXPECT_EQ(p[y * kWidth + 150], c.drawn) << y;
            }
        }
        DeleteGraph(graph);
    }

    static inline test_support::DeviceSuiteWindow suite_;
    static inline bool started_ = false, onDevice_ = false;
};

} // namespace mask_screen_cases
