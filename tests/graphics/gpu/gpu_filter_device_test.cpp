// Every filter kind run on the Direct3D 11 device against the software
// filter of the same kind: the same source graph is filtered once with the
// software path (the reference) and once on the device, whose result is read
// back through a staging copy; every channel of every pixel must agree
// within the tolerance written beside the case.
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_filter.h"
#include "graphics/draw_target_checks.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "sound_movie/movie_planes.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kW = 32, kH = 24;

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

// 0xAARRGGBB pixels; one image, many filters.
using Pixels = std::vector<uint32_t>;

// Colours that sweep every channel, alpha from 64 up (premultiplying a
// very small alpha would make both paths round on almost nothing).
uint32_t SourcePixel(int x, int y) {
    const uint32_t r = uint32_t(x * 8) & 255, g = uint32_t(y * 10) & 255, b = uint32_t(x * 5 + y * 7) & 255;
    const uint32_t a = 64 + uint32_t((x + y) * 191 / (kW + kH - 2));
    return a << 24 | r << 16 | g << 8 | b;
}

// Premultiplied filters are given colours no larger than their alpha.
uint32_t PremultipliedPixel(int x, int y) {
    const uint32_t p = SourcePixel(x, y), a = p >> 24;
    auto channel = [&](int shift) { return ((p >> shift & 255) * a + 127) / 255 << shift; };
    return a << 24 | channel(16) | channel(8) | channel(0);
}

// The replacement case's target colour is one source pixel.
constexpr int kReplaceX = 5, kReplaceY = 3;

int g_gradient = -1;   // 256 x 1, made in each session
int g_uv = -1;         // half the source's size each way
int g_premultiplied = -1;   // the source premultiplied by its alpha
// A movie's planes as the movie code makes them: Y of one 8-bit channel,
// interleaved UV of two at half the size each way.
int g_yPlane = -1, g_uvPlane = -1;

int MakeGraph(int width, int height, uint32_t (*pixel)(int, int)) {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (AllocBaseImageARGB8(width, height, &image) < 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &v, 4);
        }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImageCore(&image);
    return graph;
}

uint32_t UvPixel(int x, int y) { return 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(255 - y * 20) << 8; }

// Plane bytes over the studio range, U and V running across both ways.
uint8_t PlaneY(int x, int y) { return uint8_t(16 + (x * 7 + y * 5) % 220); }
uint8_t PlaneU(int x, int y) { return uint8_t(30 + x * 12 + y * 3); }
uint8_t PlaneV(int x, int y) { return uint8_t(220 - y * 14 - x * 2); }

// The plane graph's handle goes into *handle, which carries its delete marker.
bool MakePlane(int width, int height, int channels, int* handle) {
    std::vector<uint8_t> bytes(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(size_t(y) * width + x) * channels];
            if (channels == 1) {
                p[0] = PlaneY(x, y);
            } else {
                p[0] = PlaneU(x, y);
                p[1] = PlaneV(x, y);
            }
        }
    return CreateMoviePlaneGraph(width, height, channels, handle) == 0 &&
           TransferMoviePlane(*handle, bytes.data(), width, height, width * channels, channels) == 0;
}

uint32_t GradientPixel(int x, int) { return 0xFF000000u | uint32_t(255 - x) << 16 | uint32_t(x) << 8 | uint32_t(x / 2); }

struct Case {
    const char* name;
    int (*run)(int source, int destination);
    int width, height;   // of the result
    int tolerance;       // per channel
    const char* why;
    int toleranceD3D9 = -1;   // -1: the same on Direct3D 9
    // Pixels whose luminance (0.299, 0.587, 0.114) lies within 1 of this
    // threshold are not compared: the software path weighs the channels
    // in fixed point and may fall on the other side.
    float threshold = -1.0f;
};

// Colour arguments are screen colours (0x00RRGGBB on both paths at 32 bits).
const Case kCases[] = {
    {"mono", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterMono, 40, -30); }, kW, kH, 1,
     "float against integer luminance"},
    {"gauss 8", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGauss, 8, 100); }, kW, kH, 2,
     "bilinear pair sampling against integer taps"},
    {"gauss 16", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGauss, 16, 300); }, kW, kH, 2,
     "bilinear pair sampling against integer taps"},
    {"gauss 32", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGauss, 32, 200); }, kW, kH, 2,
     "bilinear pair sampling against integer taps"},
    {"down scale 2", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterDownScale, 2); }, kW / 2,
     kH / 2, 1, "bilinear average against integer average"},
    {"down scale 4", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterDownScale, 4); }, kW / 4,
     kH / 4, 1, "bilinear average against integer average"},
    {"down scale 8", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterDownScale, 8); }, kW / 8,
     kH / 8, 1, "bilinear average against integer average"},
    {"bright clip less",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterBrightClip, kBrightClipLess, 100, 0, 0, 0); },
     kW, kH, 0, "a pass or a clear", -1, 100.0f},
    {"bright clip greater, fill",
     [](int s, int d) {
         return FilterGraphImageInto(s, d, kGraphFilterBrightClip, kBrightClipGreater, 90, 1, 0x00FF8000, 200);
     },
     kW, kH, 1, "the fill colour through floats", -1, 90.0f},
    {"bright clip greater, fill, premultiplied",
     [](int, int d) {
         return FilterGraphImageInto(g_premultiplied, d, kGraphFilterBrightClipPma, kBrightClipGreater, 60, 1,
                                     0x00204080, 255);
     },
     kW, kH, 1, "the fill colour through floats", -1, 60.0f},
    {"brightness scale",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterBrightnessScale, 40, 200); }, kW, kH, 4,
     "the software path steps hue and lightness in integers"},
    // Direct3D 9 keeps hue, saturation and lightness in an 8-bit work
    // texture between its two passes: one more step of rounding.
    {"hsb", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterHsb, 0, 60, 40, -30); }, kW, kH, 6,
     "the software path steps hue, saturation and brightness in integers", 8},
    {"hsb hue lock", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterHsb, 1, 200, 20, 10); }, kW,
     kH, 6, "the software path steps hue, saturation and brightness in integers"},
    {"brightness scale, premultiplied",
     [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterBrightnessScalePma, 40, 200); }, kW,
     kH, 6, "integer hue and lightness steps, and colour over alpha and back in integers"},
    {"hsb, premultiplied",
     [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterHsbPma, 0, 60, 40, -30); }, kW, kH,
     8, "integer hue, saturation and brightness steps, and colour over alpha and back in integers"},
    {"invert", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterInvert); }, kW, kH, 0, "exact"},
    {"invert, premultiplied", [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterInvertPma); }, kW,
     kH, 1, "alpha minus colour in floats"},
    {"level",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterLevel, 20, 230, 150, 10, 240); }, kW, kH, 3,
     "the gamma table read bilinearly between integer entries"},
    // Red 128 at column 16: the level itself takes the upper entry.
    {"level, minimum and maximum equal",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterLevel, 128, 128, 100, 0, 255); }, kW, kH, 1,
     "a hard step; the top entry 255 against the software's 254"},
    {"level, premultiplied",
     [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterLevelPma, 20, 230, 150, 10, 240); },
     kW, kH, 5, "the gamma table read bilinearly, and colour over alpha and back in integers"},
    {"two colour",
     [](int s, int d) {
         return FilterGraphImageInto(s, d, kGraphFilterTwoColor, 110, 0x00102030, 255, 0x00F0E0D0, 128);
     },
     kW, kH, 1, "luminance at the threshold in floats", -1, 110.0f},
    {"gradient map",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGradientMap, g_gradient, 0); }, kW, kH, 1,
     "the luminance index rounded in floats"},
    {"gradient map, reversed",
     [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGradientMap, g_gradient, 1); }, kW, kH, 1,
     "the luminance index rounded in floats"},
    {"gradient map, premultiplied",
     [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterGradientMapPma, g_gradient, 0); },
     kW, kH, 1, "the luminance index rounded in floats"},
    {"replacement",
     [](int s, int d) {
         const uint32_t p = SourcePixel(kReplaceX, kReplaceY);
         return FilterGraphImageInto(s, d, kGraphFilterReplacement, int(p >> 16 & 255), int(p >> 8 & 255),
                                     int(p & 255), int(p >> 24), 1, 2, 3, 4);
     },
     kW, kH, 0, "exact"},
    {"premultiplied alpha", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterPremultipliedAlpha); },
     kW, kH, 2, "colour times alpha rounded in floats"},
    {"interpolated alpha",
     [](int, int d) { return FilterGraphImageInto(g_premultiplied, d, kGraphFilterInterpolatedAlpha); }, kW, kH, 1,
     "colour over alpha rounded in floats"},
    {"yuv with a uv graph", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterY2uv1ToRgb, g_uv); },
     kW, kH, 2, "float conversion matrix against integer"},
    {"yuv of movie planes",
     [](int, int d) { return FilterGraphImageInto(g_yPlane, d, kGraphFilterY2uv1ToRgb, g_uvPlane); }, kW, kH, 2,
     "float conversion matrix against integer"},
    {"yuv of movie planes, alpha in the right half",
     [](int, int d) {
         return FilterGraphImageRectInto(g_yPlane, d, 0, 0, kW / 2, kH, 0, 0, kGraphFilterY2uv1ToRgbRra, g_uvPlane);
     },
     kW / 2, kH, 2, "float conversion matrix against integer"},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

enum Path { kSoftware, kDirect3D11, kDirect3D9 };

// The library's graphics in the real window on one path. The session stays
// open from one test to the next while they run on its path, and ends when
// a test asks for another path or the suite ends: a device's start and end
// cost seconds under emulation.
Path g_sessionPath = kSoftware;
bool g_sessionOpen = false;
bool g_sessionStarted = false;

void EndSession() {
    if (!g_sessionOpen) return;
    g_gradient = -1;
    g_LibrarySystem.started = 0;
    TerminateGraphics();
    SetDirect3D11Allowed(1);
    g_sessionOpen = false;
}

// True when graphics run on `path`, started now or left open before.
bool UseSession(Path path) {
    if (g_sessionOpen && g_sessionPath == path) return g_sessionStarted;
    EndSession();
    g_LibrarySystem.started = 0;
    RequestHardwareRendering(path != kSoftware ? 1 : 0);
    SetDirect3D11Allowed(path == kDirect3D9 ? 0 : 1);
    g_sessionStarted = InitializeGraphics() == 0;
    g_LibrarySystem.started = 1;
    g_sessionOpen = true;
    g_sessionPath = path;
    return g_sessionStarted;
}

// `paths` in turn, from the one whose session is open: a test goes on
// where the one before it stopped.
std::vector<Path> InTurn(std::vector<Path> paths) {
    const auto open = std::find(paths.begin(), paths.end(), g_sessionPath);
    if (g_sessionOpen && open != paths.end()) std::rotate(paths.begin(), open, paths.end());
    return paths;
}

// The software result, through the filter layer's own source reading.
bool ReadSoftware(int graph, Pixels* out) {
    BaseImage image;
    if (PrepareFilterSourceImage(graph, &image, nullptr) < 0) return false;
    out->resize(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&(*out)[size_t(y) * image.width], static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch,
                    size_t(image.width) * 4);
    FreeBaseImageCore(&image);
    return true;
}

// The device result, copied to a staging texture and mapped.
bool ReadDevice(int graph, int width, int height, Pixels* out) {
    D3D11FilterSurface surface;
    if (Graphics_D3D11_GetFilterSurface(graph, 0, &surface) < 0) return false;
    D3D11_TEXTURE2D_DESC desc = {};
    surface.texture->GetDesc(&desc);
    const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (!bgra && desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return false;
    D3D11ReadBack back = {};
    ID3D11Texture2D* staging = nullptr;
    const RECT rect = {0, 0, width, height};
    if (Graphics_D3D11_ReadBackTexture(surface.texture, 0, 0, &rect, &back, &staging) < 0) return false;
    out->resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(back.pixels) + size_t(y) * back.pitch + 4 * x;
            const uint32_t r = bgra ? p[2] : p[0], g = p[1], b = bgra ? p[0] : p[2], a = p[3];
            (*out)[size_t(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    Graphics_D3D11_ReleaseReadBack(staging);
    return true;
}

// The Direct3D 9 result, copied from the graph's texture (what a draw of
// the graph reads; a multisampled graph's after its resolve) into system
// memory.
bool ReadDevice9(int graph, int width, int height, Pixels* out) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr || record->image->tileCount < 1) return false;
    IDirect3DSurface9* surface = D3D9TileFace(record->image->tiles[0], 0);
    D3DSURFACE_DESC desc = {};
    if (surface == nullptr || FAILED(surface->GetDesc(&desc)) || desc.Format != D3DFMT_A8R8G8B8) return false;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)))
        return false;
    bool ok = false;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(g_D3D9.device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        out->resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&(*out)[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(width) * 4);
        copy->UnlockRect();
        ok = true;
    }
    copy->Release();
    return ok;
}

// Runs every case in the current session; the results in case order.
void RunCases(Path path, std::vector<Pixels>* results) {
    const bool device = path != kSoftware;
    const int source = MakeGraph(kW, kH, SourcePixel);
    g_gradient = MakeGraph(256, 1, GradientPixel);
    g_uv = MakeGraph(kW / 2, kH / 2, UvPixel);
    g_premultiplied = MakeGraph(kW, kH, PremultipliedPixel);
    ASSERT_TRUE(MakePlane(kW, kH, 1, &g_yPlane));
    ASSERT_TRUE(MakePlane(kW / 2, kH / 2, 2, &g_uvPlane));
    if (path == kDirect3D11) {
        // The planes must be the one- and two-channel textures the movies get.
        D3D11FilterSurface y, uv;
        D3D11_TEXTURE2D_DESC yDesc = {}, uvDesc = {};
        ASSERT_EQ(Graphics_D3D11_GetFilterSurface(g_yPlane, 0, &y), 0);
        ASSERT_EQ(Graphics_D3D11_GetFilterSurface(g_uvPlane, 0, &uv), 0);
        y.texture->GetDesc(&yDesc);
        uv.texture->GetDesc(&uvDesc);
        EXPECT_EQ(yDesc.Format, DXGI_FORMAT_R8_UNORM);
        EXPECT_EQ(uvDesc.Format, DXGI_FORMAT_R8G8_UNORM);
    }
    ASSERT_GE(source, 0);
    ASSERT_GE(g_premultiplied, 0);
    ASSERT_GE(g_uv, 0);
    ASSERT_GE(g_gradient, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (device ? " on the device" : " in software"));
        // Software graphs with alpha are no render targets: a transparent image.
        const int destination = device ? CreateRenderTargetGraph(c.width, c.height, 1)
                                       : MakeGraph(c.width, c.height, [](int, int) { return 0u; });
        ASSERT_GE(destination, 0);
        ASSERT_EQ(c.run(source, destination), 0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11  ? ReadDevice(destination, c.width, c.height, &pixels)
                    : path == kDirect3D9 ? ReadDevice9(destination, c.width, c.height, &pixels)
                                         : ReadSoftware(destination, &pixels));
        results->push_back(pixels);
        DeleteGraph(destination);
    }
    DeleteGraph(g_uvPlane);
    DeleteGraph(g_yPlane);
    DeleteGraph(g_premultiplied);
    DeleteGraph(g_uv);
    DeleteGraph(g_gradient);
    DeleteGraph(source);
}

int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int(a >> shift & 255) - int(b >> shift & 255);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

class GpuFilterDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        tablesStarted_ = InitializeBaseImageModule() == 0;   // the alpha and YUV tables of the library start
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        ChangeScreenMode(160, 120, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Filter test");
    }
    static void TearDownTestSuite() {
        EndSession();
        test_support::CloseTestWindow(windowStarted_);
        RequestHardwareRendering(1);
        delete modules_;
        if (tablesStarted_) TerminateBaseImageModule();
    }
    static LibraryModulesOverride* modules_;
    static bool windowStarted_;
    static bool tablesStarted_;
};
LibraryModulesOverride* GpuFilterDevice::modules_ = nullptr;
bool GpuFilterDevice::windowStarted_ = false;
bool GpuFilterDevice::tablesStarted_ = false;

// Bicubic and Lanczos-3 scaling have no software filter: a graph of one
// colour scaled up must keep that colour everywhere (the kernel weights sum
// to 1 and every tap lands inside the graph or on its clamped edge).
void CheckScalingKeepsAUniformColour(Path path) {
    const uint32_t colour = 0xC0408020u;
    const int solid = MakeGraph(kW, kH, [](int, int) { return 0xC0408020u; });
    ASSERT_GE(solid, 0);
    for (int type : {int(kGraphFilterBicubicScale), int(kGraphFilterLanczos3Scale)}) {
        SCOPED_TRACE(type == kGraphFilterBicubicScale ? "bicubic" : "lanczos 3");
        const int target = CreateRenderTargetGraph(48, 36, 1);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(solid, target, type, 48, 36), 0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(target, 48, 36, &pixels) : ReadDevice9(target, 48, 36, &pixels));
        int worst = 0;
        for (uint32_t v : pixels) worst = std::max(worst, ChannelDifference(v, colour));
        EXPECT_LE(worst, 1);
        DeleteGraph(target);
    }
    DeleteGraph(solid);
}

// Both kernels follow a horizontal ramp (red 8 x) doubled in width: a
// destination pixel X lies at source position X / 2 - 0.25, where the ramp
// is 4 X - 2 (exact for bicubic, within 0.2 for Lanczos-3), wherever every
// tap lands inside the graph.
void CheckScalingFollowsARamp(Path path) {
    const int ramp = MakeGraph(kW, kH, [](int x, int) { return 0xFF004020u | uint32_t(x * 8) << 16; });
    ASSERT_GE(ramp, 0);
    for (int type : {int(kGraphFilterBicubicScale), int(kGraphFilterLanczos3Scale)}) {
        SCOPED_TRACE(type == kGraphFilterBicubicScale ? "bicubic" : "lanczos 3");
        const int target = CreateRenderTargetGraph(2 * kW, kH, 1);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(ramp, target, type, 2 * kW, kH), 0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(target, 2 * kW, kH, &pixels)
                                        : ReadDevice9(target, 2 * kW, kH, &pixels));
        int worst = 0;
        for (int y = 3; y < kH - 3; ++y)
            for (int x = 5; x <= 56; ++x) {
                const uint32_t expected = 0xFF004020u | uint32_t(4 * x - 2) << 16;
                worst = std::max(worst, ChannelDifference(pixels[size_t(y) * 2 * kW + x], expected));
            }
        EXPECT_LE(worst, 1);
        DeleteGraph(target);
    }
    DeleteGraph(ramp);
}

// A filter of a graph into itself (the engine's picture effects): the last
// pass writes a work texture and the finish copies it back.
void CheckInPlaceInvert(Path path) {
    const int graph = MakeGraph(kW, kH, SourcePixel);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FilterGraphImage(graph, kGraphFilterInvert), 0);
    Pixels pixels;
    ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(graph, kW, kH, &pixels) : ReadDevice9(graph, kW, kH, &pixels));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t expected = SourcePixel(x, y) ^ 0x00FFFFFFu;
            if (ChannelDifference(pixels[size_t(y) * kW + x], expected) > 0 && wrong++ < 3)
                ADD_FAILURE() << x << "," << y << std::hex << ": " << pixels[size_t(y) * kW + x] << " != " << expected;
        }
    EXPECT_EQ(wrong, 0);
    DeleteGraph(graph);
}

// A blur stops at the edges of what it blurs as the software filter does,
// so a block of one colour keeps that colour to its edges whatever lies
// beside it: a part of a graph (copied into a work texture wider than it)
// to its right edge, and a band written lower into its destination (over
// work-texture rows that earlier filters left) to its top row.
void CheckGaussStopsAtItsEdges(Path path) {
    constexpr uint32_t kInside = 0xFF2060A0u;
    const int whole = MakeGraph(40, 24, [](int, int y) { return y >= 3 && y < 15 ? kInside : 0xFFF0F010u; });
    ASSERT_GE(whole, 0);
    const int part = CreateSubGraph(4, 3, 30, 12, whole);
    ASSERT_GE(part, 0);
    struct Scenario {
        const char* what;
        int source, left, top, right, bottom, x, y;
    } scenarios[] = {
        {"a part of the graph", part, 0, 0, 30, 12, 0, 0},
        {"a band written lower", whole, 0, 3, 40, 15, 0, 9},
    };
    for (const Scenario& c : scenarios) {
        SCOPED_TRACE(c.what);
        const int target = CreateRenderTargetGraph(40, 24, 1);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageRectInto(c.source, target, c.left, c.top, c.right, c.bottom, c.x, c.y,
                                           kGraphFilterGauss, 16, 300),
                  0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(target, 40, 24, &pixels) : ReadDevice9(target, 40, 24, &pixels));
        const int w = c.right - c.left, h = c.bottom - c.top;
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = c.y; y < c.y + h; ++y)
            for (int x = c.x; x < c.x + w; ++x)
                if (ChannelDifference(pixels[size_t(y) * 40 + x], kInside) > worst) {
                    worst = ChannelDifference(pixels[size_t(y) * 40 + x], kInside);
                    worstX = x;
                    worstY = y;
                }
        EXPECT_LE(worst, 1) << "at " << worstX << "," << worstY << std::hex << ": "
                            << pixels[size_t(worstY) * 40 + worstX];
        DeleteGraph(target);
    }
    DeleteGraph(part);
    DeleteGraph(whole);
}

// Every pixel of `graph` (width x height, read as a draw of it would read
// it) against `expected`.
void ExpectPixels(int graph, int width, int height, uint32_t (*expected)(int, int)) {
    Pixels pixels;
    ASSERT_TRUE(GraphicsApiType == 2 ? ReadDevice(graph, width, height, &pixels)
                                     : ReadDevice9(graph, width, height, &pixels));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t got = pixels[size_t(y) * width + x], want = expected(x, y);
            if (got != want && wrong++ < 3) ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " != " << want;
        }
    EXPECT_EQ(wrong, 0);
}

int MakeMultisampledTarget(int width, int height) {
    const int graph = draw_target_checks::MakeMultisampledTargetGraph(width, height, 1);
    GraphRecord* r = graph < 0 ? nullptr : GetGraphRecord(graph, 0);
    EXPECT_TRUE(r != nullptr && r->image != nullptr && r->image->tileCount > 0 &&
                (GraphicsApiType == 2 ? D3D11Tile(r->image->tiles[0]).multisampleTexture != nullptr
                                      : D3D9TileMultisample(r->image->tiles[0]) != nullptr))
        << "no multisample surface";
    return graph;
}

// A multisampled destination (resolved after the pass) and a gradient
// that is the multisampled draw target being drawn into (resolved before
// the filter reads it), on either back end.
void CheckMultisampledSurfaces() {
    const int source = MakeGraph(kW, kH, SourcePixel);
    ASSERT_GE(source, 0);
    {
        SCOPED_TRACE("multisampled destination");
        const int target = MakeMultisampledTarget(kW, kH);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(source, target, kGraphFilterInvert), 0);
        ExpectPixels(target, kW, kH, [](int x, int y) { return SourcePixel(x, y) ^ 0x00FFFFFFu; });
        // In place: the finishing copy lands in the multisample texture too.
        ASSERT_EQ(FilterGraphImage(target, kGraphFilterInvert), 0);
        ExpectPixels(target, kW, kH, SourcePixel);
        DeleteGraph(target);
    }
    {
        SCOPED_TRACE("multisampled gradient being drawn");
        const int gradient = MakeMultisampledTarget(256, 1);
        const int target = CreateRenderTargetGraph(kW, kH, 1);
        ASSERT_GE(gradient, 0);
        ASSERT_GE(target, 0);
        ASSERT_EQ(SetDrawTarget(gradient), 0);
        // A clear reaches every sample of the surface.
        int* background = g_GraphicsSystemState.screen.backgroundColor;
        const int saved[4] = {background[0], background[1], background[2], background[3]};
        SetBackgroundColor(0xC0, 0x80, 0x40, 0xFF);
        ClearDrawTarget();
        SetBackgroundColor(saved[0], saved[1], saved[2], saved[3]);
        const int result = FilterGraphImageInto(source, target, kGraphFilterGradientMap, gradient, 0);
        SetDrawTarget(kGraphBackScreen);
        ASSERT_EQ(result, 0);
        ExpectPixels(target, kW, kH, [](int, int) { return 0xFFC08040u; });
        DeleteGraph(target);
        DeleteGraph(gradient);
    }
    DeleteGraph(source);
}

// Direct3D 9 cases the comparison does not reach: a source that is part of
// another graph's texture (copied into a work texture first).
void CheckDirect3D9Surfaces() {
    const int source = MakeGraph(kW, kH, SourcePixel);
    ASSERT_GE(source, 0);
    {
        SCOPED_TRACE("part of a graph as the source");
        const int part = CreateSubGraph(4, 3, 16, 12, source);
        const int target = CreateRenderTargetGraph(16, 12, 1);
        ASSERT_GE(part, 0);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(part, target, kGraphFilterInvert), 0);
        ExpectPixels(target, 16, 12, [](int x, int y) { return SourcePixel(x + 4, y + 3) ^ 0x00FFFFFFu; });
        DeleteGraph(target);
        DeleteGraph(part);
    }
    DeleteGraph(source);
}

// The software results, made once.
const std::vector<Pixels>& Reference() {
    static std::vector<Pixels> reference;
    if (reference.empty()) {
        const bool started = UseSession(kSoftware);
        EXPECT_TRUE(started);
        EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 0);
        if (started) RunCases(kSoftware, &reference);
    }
    return reference;
}

void Compare(const std::vector<Pixels>& device, bool d3d9) {
    const std::vector<Pixels>& reference = Reference();
    ASSERT_EQ(int(reference.size()), kCaseCount);
    ASSERT_EQ(int(device.size()), kCaseCount);
    for (int i = 0; i < kCaseCount; ++i) {
        const Case& c = kCases[i];
        int worst = 0, worstAt = 0;
        for (size_t p = 0; p < device[i].size(); ++p) {
            if (c.threshold >= 0.0f) {
                const uint32_t v = SourcePixel(int(p) % c.width, int(p) / c.width);
                const float y = 0.299f * float(v >> 16 & 255) + 0.587f * float(v >> 8 & 255) + 0.114f * float(v & 255);
                if (y > c.threshold - 1.0f && y < c.threshold + 1.0f) continue;
            }
            const int d = ChannelDifference(device[i][p], reference[i][p]);
            if (d > worst) {
                worst = d;
                worstAt = int(p);
            }
        }
        EXPECT_LE(worst, d3d9 && c.toleranceD3D9 >= 0 ? c.toleranceD3D9 : c.tolerance)
            << c.name << " (" << c.why << "): at " << worstAt % c.width << "," << worstAt / c.width << std::hex
            << " device " << device[i][size_t(worstAt)] << ", software " << reference[i][size_t(worstAt)];
    }
}

TEST_F(GpuFilterDevice, EveryKindOnDirect3D11MatchesTheSoftwareFilter) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_EQ(int(Reference().size()), kCaseCount);
    std::vector<Pixels> device;
    ASSERT_TRUE(UseSession(kDirect3D11));
    ASSERT_EQ(GraphicsApiType, 2);
    ASSERT_NE(g_GraphicsSystemState.programmableShaders, 0);
    RunCases(kDirect3D11, &device);
    CheckScalingKeepsAUniformColour(kDirect3D11);
    CheckScalingFollowsARamp(kDirect3D11);
    CheckInPlaceInvert(kDirect3D11);
    CheckGaussStopsAtItsEdges(kDirect3D11);
    CheckMultisampledSurfaces();
    Compare(device, false);
}

TEST_F(GpuFilterDevice, EveryKindOnDirect3D9MatchesTheSoftwareFilter) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_EQ(int(Reference().size()), kCaseCount);
    std::vector<Pixels> device;
    ASSERT_TRUE(UseSession(kDirect3D9));
    ASSERT_EQ(GraphicsApiType, 1);
    // The filters run on Direct3D 9 only where its shaders are in use.
    if (g_GraphicsSystemState.programmableShaders == 0) GTEST_SKIP() << "no programmable shaders on Direct3D 9";
    RunCases(kDirect3D9, &device);
    CheckScalingKeepsAUniformColour(kDirect3D9);
    CheckScalingFollowsARamp(kDirect3D9);
    CheckInPlaceInvert(kDirect3D9);
    CheckDirect3D9Surfaces();
    CheckMultisampledSurfaces();
    CheckGaussStopsAtItsEdges(kDirect3D9);
    Compare(device, true);
}

} // namespace

namespace {

// A filter written at another place than where its rectangle lies, or of
// a rectangle inside a larger graph, against the software filter of the
// same call: the device must read and write the same pixels.
struct PlacedCase {
    const char* name;
    int destinationWidth, destinationHeight;
    bool renderTarget;   // on the device; software graphs with alpha are none
    int (*run)(int source, int destination);
    int tolerance;
};

uint32_t PlacedPixel(int x, int y) {
    return 0xFF000000u | uint32_t(x * 37 % 256) << 16 | uint32_t(y * 23 % 256) << 8 | uint32_t((x * y * 7) % 256);
}

// Dark and bright blocks, far from the bright clip's threshold of 128 on
// either side (luminance about 26 and 210), and their premultiplied form.
uint32_t CheckerPixel(int x, int y) { return (x / 2 + y / 3) % 2 ? 0xC0E0D0C0u : 0x80102030u; }
uint32_t PremultipliedCheckerPixel(int x, int y) { return (x / 2 + y / 3) % 2 ? 0xC0A89C90u : 0x80081018u; }

// Inverts `from` into another 40 x 24 graph: the work texture of that
// size is left holding something else than a later destination.
int FilterSomethingElse(int from) {
    const int other = MakeGraph(40, 24, [](int, int) { return 0u; });
    const int result = other < 0 ? -1 : FilterGraphImageInto(from, other, kGraphFilterInvert);
    DeleteGraph(other);
    return result;
}

// A bright clip of blocks over a destination holding a picture (the
// source inverted, left there by a first filter).
int BrightClipOverAPicture(int source, int destination, int type, int compare, int left, int top, int right,
                           int bottom, int x, int y) {
    const int blocks = MakeGraph(40, 24, type == kGraphFilterBrightClipPma ? PremultipliedCheckerPixel : CheckerPixel);
    int result = blocks < 0 ? -1 : FilterGraphImageInto(source, destination, kGraphFilterInvert);
    if (result == 0) result = FilterSomethingElse(blocks);
    if (result == 0)
        result = FilterGraphImageRectInto(blocks, destination, left, top, right, bottom, x, y, type, compare, 128, 0);
    DeleteGraph(blocks);
    return result;
}

const PlacedCase kPlacedCases[] = {
    // Two passes: the second reads what the first wrote at the place.
    {"gauss written lower", 40, 24, true,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 0, 0, 40, 12, 0, 10, kGraphFilterGauss, 8, 100); }, 2},
    {"hsb written lower", 40, 24, true,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 0, 0, 40, 12, 0, 10, kGraphFilterHsb, 0, 60, 40, -30); },
     8},
    // The work texture holds the result at the place, beyond the source's size.
    {"invert into a larger loaded graph at a place", 128, 96, false,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 0, 0, 40, 24, 70, 50, kGraphFilterInvert); }, 0},
    {"down scale into a larger loaded graph at a place", 128, 96, false,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 0, 0, 40, 24, 100, 80, kGraphFilterDownScale, 2); },
     1},
    // A shrink reads whole blocks only, whatever is left beside them.
    {"down scale of a rectangle of no whole number of blocks", 40, 24, true,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 1, 0, 36, 23, 2, 1, kGraphFilterDownScale, 4); }, 1},
    {"down scale of a rectangle of no whole number of blocks, in place", 40, 24, false,
     [](int s, int d) {
         if (FilterGraphImageRectInto(s, d, 0, 0, 40, 24, 0, 0, kGraphFilterInvert) < 0) return -1;
         return FilterGraphImageRectInto(d, d, 0, 0, 39, 23, 0, 0, kGraphFilterDownScale, 2);
     },
     1},
    {"gauss into a larger graph at a place", 64, 48, true,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 0, 0, 40, 24, 20, 14, kGraphFilterGauss, 8, 100); }, 2},
    // A blur stops at the rectangle's left and right edges, not at the graph's.
    {"gauss of a rectangle inside the graph", 40, 24, true,
     [](int s, int d) { return FilterGraphImageRectInto(s, d, 8, 4, 24, 16, 8, 4, kGraphFilterGauss, 8, 100); }, 2},
    {"gauss of a rectangle inside the graph, in place", 40, 24, false,
     [](int s, int d) {
         if (FilterGraphImageRectInto(s, d, 0, 0, 40, 24, 0, 0, kGraphFilterInvert) < 0) return -1;
         return FilterGraphImageRectInto(d, d, 6, 2, 30, 20, 6, 2, kGraphFilterGauss, 16, 300);
     },
     2},
    // A bright clip without fill leaves the destination's pixels where it
    // clips, whether the pass writes the destination or a work texture.
    {"bright clip without fill into a draw-target graph", 40, 24, true,
     [](int s, int d) { return BrightClipOverAPicture(s, d, kGraphFilterBrightClip, kBrightClipLess, 0, 0, 40, 24, 0, 0); },
     0},
    {"bright clip without fill, premultiplied, at a place in a draw-target graph", 40, 24, true,
     [](int s, int d) {
         return BrightClipOverAPicture(s, d, kGraphFilterBrightClipPma, kBrightClipGreater, 2, 1, 30, 20, 7, 3);
     },
     0},
    {"bright clip without fill into a part of a draw-target graph", 40, 24, true,
     [](int s, int d) {
         const int part = CreateSubGraph(5, 4, 30, 18, d);
         const int result = part < 0 ? -1
                                     : BrightClipOverAPicture(s, part, kGraphFilterBrightClip, kBrightClipLess, 1, 2,
                                                              25, 16, 3, 1);
         DeleteGraph(part);
         return result;
     },
     0},
    {"bright clip without fill into a loaded graph", 40, 24, false,
     [](int s, int d) {
         return BrightClipOverAPicture(s, d, kGraphFilterBrightClip, kBrightClipGreater, 4, 2, 36, 22, 4, 2);
     },
     0},
    {"bright clip without fill, in place at another place", 40, 24, false,
     [](int s, int d) {
         const int blocks = MakeGraph(40, 24, CheckerPixel);
         int result = blocks < 0 ? -1 : FilterGraphImageInto(blocks, d, kGraphFilterInvert);
         DeleteGraph(blocks);
         if (result < 0 || FilterSomethingElse(s) < 0) return -1;
         return FilterGraphImageRectInto(d, d, 0, 0, 24, 14, 9, 7, kGraphFilterBrightClip, kBrightClipLess, 128, 0);
     },
     0},
};

void RunPlaced(Path path, std::vector<Pixels>* results) {
    const int source = MakeGraph(40, 24, PlacedPixel);
    ASSERT_GE(source, 0);
    for (const PlacedCase& c : kPlacedCases) {
        SCOPED_TRACE(c.name);
        const int destination = path != kSoftware && c.renderTarget
                                    ? CreateRenderTargetGraph(c.destinationWidth, c.destinationHeight, 1)
                                    : MakeGraph(c.destinationWidth, c.destinationHeight, [](int, int) { return 0u; });
        ASSERT_GE(destination, 0);
        ASSERT_EQ(c.run(source, destination), 0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(destination, c.destinationWidth, c.destinationHeight, &pixels)
                    : path == kDirect3D9 ? ReadDevice9(destination, c.destinationWidth, c.destinationHeight, &pixels)
                                         : ReadSoftware(destination, &pixels));
        results->push_back(pixels);
        DeleteGraph(destination);
    }
    DeleteGraph(source);
}

void ComparePlaced(const std::vector<Pixels>& reference, const std::vector<Pixels>& device) {
    ASSERT_EQ(reference.size(), device.size());
    for (size_t i = 0; i < device.size(); ++i) {
        const PlacedCase& c = kPlacedCases[i];
        ASSERT_EQ(reference[i].size(), device[i].size()) << c.name;
        int worst = 0, worstAt = 0;
        for (size_t p = 0; p < device[i].size(); ++p) {
            const int d = ChannelDifference(device[i][p], reference[i][p]);
            if (d > worst) {
                worst = d;
                worstAt = int(p);
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name << ": at " << worstAt % c.destinationWidth << ","
                                      << worstAt / c.destinationWidth << std::hex << " device "
                                      << device[i][size_t(worstAt)] << ", software " << reference[i][size_t(worstAt)];
    }
}

TEST_F(GpuFilterDevice, PlacedFiltersMatchTheSoftwareFilter) {
    ASSERT_TRUE(windowStarted_);
    std::vector<Pixels> results[3];
    bool direct3D9Filters = true;
    for (Path path : InTurn({kSoftware, kDirect3D11, kDirect3D9})) {
        ASSERT_TRUE(UseSession(path));
        if (path == kDirect3D11) {
            ASSERT_EQ(GraphicsApiType, 2);
        }
        if (path == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) {
            direct3D9Filters = false;
            continue;
        }
        RunPlaced(path, &results[path]);
    }
    {
        SCOPED_TRACE("Direct3D 11");
        ComparePlaced(results[kSoftware], results[kDirect3D11]);
    }
    if (!direct3D9Filters) return;
    SCOPED_TRACE("Direct3D 9");
    ComparePlaced(results[kSoftware], results[kDirect3D9]);
}

} // namespace

namespace {

// A device restore keeps every handle with its object: the filters go on
// with the shaders and the gamma graph they made before it, and make no
// second set.
TEST_F(GpuFilterDevice, FilterShadersOutliveADeviceRestoreOnDirect3D11) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(UseSession(kDirect3D11));
    ASSERT_EQ(GraphicsApiType, 2);
    const int source = MakeGraph(kW, kH, SourcePixel);
    const int target = CreateRenderTargetGraph(kW, kH, 1);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    // The level result, then the invert over it.
    auto filter = [&](Pixels* levelled) {
        return FilterGraphImageInto(source, target, kGraphFilterLevel, 20, 230, 150, 10, 240) == 0 &&
               ReadDevice(target, kW, kH, levelled) && FilterGraphImageInto(source, target, kGraphFilterInvert) == 0;
    };
    Pixels before, after;
    ASSERT_TRUE(filter(&before));
    const int invert = FilterShaderHandleTable[kFilterShaderSlotBase + kFilterEntryInvert];
    const int level = FilterShaderHandleTable[kFilterShaderSlotBase + kFilterEntryLevel];
    const int gamma = FilterShaderHandleTable[kFilterShaderLevelGammaGraph];
    const int graphs = GetGraphHandleCount();
    ASSERT_GE(invert, 0);
    ASSERT_GE(gamma, 0);

    ASSERT_EQ(RestoreGraphicsDevice(0, -1, -1, -1, -1), 0);
    ASSERT_TRUE(filter(&after));
    EXPECT_TRUE(before == after) << "the gamma table came back changed";
    EXPECT_EQ(FilterShaderHandleTable[kFilterShaderSlotBase + kFilterEntryInvert], invert);
    EXPECT_EQ(FilterShaderHandleTable[kFilterShaderSlotBase + kFilterEntryLevel], level);
    EXPECT_EQ(FilterShaderHandleTable[kFilterShaderLevelGammaGraph], gamma);
    EXPECT_EQ(GetGraphHandleCount(), graphs);
    ExpectPixels(target, kW, kH, [](int x, int y) { return SourcePixel(x, y) ^ 0x00FFFFFFu; });
    DeleteGraph(target);
    DeleteGraph(source);
}

} // namespace

namespace {

// Bicubic and Lanczos-3 scaling of a part of a graph (a cell of a divided
// image, say) scale that part alone: a part of one colour inside a graph
// of another keeps its colour everywhere.
void CheckScalingOfAPart(Path path) {
    const int whole = MakeGraph(40, 24, [](int x, int y) {
        return x >= 4 && x < 34 && y >= 3 && y < 23 ? 0xC0408020u : 0xFFFF00FFu;
    });
    ASSERT_GE(whole, 0);
    const int part = CreateSubGraph(4, 3, 30, 20, whole);
    ASSERT_GE(part, 0);
    for (int type : {int(kGraphFilterBicubicScale), int(kGraphFilterLanczos3Scale)}) {
        SCOPED_TRACE(type == kGraphFilterBicubicScale ? "bicubic" : "lanczos 3");
        const int target = CreateRenderTargetGraph(60, 40, 1);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(part, target, type, 60, 40), 0);
        Pixels pixels;
        ASSERT_TRUE(path == kDirect3D11 ? ReadDevice(target, 60, 40, &pixels) : ReadDevice9(target, 60, 40, &pixels));
        int worst = 0, worstAt = 0;
        for (size_t p = 0; p < pixels.size(); ++p)
            if (ChannelDifference(pixels[p], 0xC0408020u) > worst) {
                worst = ChannelDifference(pixels[p], 0xC0408020u);
                worstAt = int(p);
            }
        EXPECT_LE(worst, 1) << "at " << worstAt % 60 << "," << worstAt / 60 << std::hex << ": " << pixels[size_t(worstAt)];
        DeleteGraph(target);
    }
    DeleteGraph(part);
    DeleteGraph(whole);
}

// Scaling into a graph that is no render target (a loaded image) goes
// through a work texture: the whole scaled result reaches the graph.
void CheckScalingIntoALoadedGraph() {
    const int solid = MakeGraph(kW, kH, [](int, int) { return 0xC0408020u; });
    ASSERT_GE(solid, 0);
    for (int type : {int(kGraphFilterBicubicScale), int(kGraphFilterLanczos3Scale)}) {
        SCOPED_TRACE(type == kGraphFilterBicubicScale ? "bicubic" : "lanczos 3");
        const int target = MakeGraph(2 * kW, 2 * kH, [](int, int) { return 0u; });
        ASSERT_GE(target, 0);
        ASSERT_EQ(FilterGraphImageInto(solid, target, type, 2 * kW, 2 * kH), 0);
        Pixels pixels;
        ASSERT_TRUE(ReadSoftware(target, &pixels));
        int wrong = 0;
        for (size_t p = 0; p < pixels.size(); ++p)
            if (ChannelDifference(pixels[p], 0xC0408020u) > 1 && wrong++ < 3)
                ADD_FAILURE() << p % (2 * kW) << "," << p / (2 * kW) << std::hex << ": " << pixels[p];
        EXPECT_EQ(wrong, 0);
        // Sizes far past the graph, or below nothing, make no larger work texture.
        EXPECT_EQ(FilterGraphImageInto(solid, target, type, 100000000, 100000000), 0);
        EXPECT_EQ(FilterGraphImageInto(solid, target, type, -5, 0), 0);
        DeleteGraph(target);
    }
    DeleteGraph(solid);
}

TEST_F(GpuFilterDevice, ScalingOfAPartAndIntoALoadedGraph) {
    ASSERT_TRUE(windowStarted_);
    for (Path path : InTurn({kDirect3D11, kDirect3D9})) {
        SCOPED_TRACE(path == kDirect3D11 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(UseSession(path));
        if (path == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) continue;
        CheckScalingOfAPart(path);
        CheckScalingIntoALoadedGraph();
    }
}

} // namespace

namespace {

// A gradient map takes the first row of its gradient graph, whatever the
// graph's height and wherever it lies in its texture (a cell of a sheet):
// against the software filter with such gradients.
TEST_F(GpuFilterDevice, GradientMapReadsTheGradientsFirstRow) {
    ASSERT_TRUE(windowStarted_);
    // Rows apart in colour; the gradient runs across each.
    auto sheetPixel = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 255 / 299) << 16 | uint32_t(y * 36) << 8 | uint32_t(255 - x * 255 / 299);
    };
    struct Gradient {
        const char* name;
        int left, top, width, height;   // of the part of the sheet; width 0: the whole sheet
    } gradients[] = {
        {"a sheet of eight rows", 0, 0, 0, 0},
        {"a cell of the sheet", 20, 2, 256, 4},
        {"a narrow cell of the sheet", 7, 5, 100, 3},
    };
    std::vector<Pixels> results[3];
    for (Path path : InTurn({kSoftware, kDirect3D11, kDirect3D9})) {
        ASSERT_TRUE(UseSession(path));
        if (path == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) continue;
        const int source = MakeGraph(kW, kH, SourcePixel);
        const int sheet = MakeGraph(300, 8, +sheetPixel);
        ASSERT_GE(source, 0);
        ASSERT_GE(sheet, 0);
        for (const Gradient& g : gradients) {
            SCOPED_TRACE(g.name);
            const int gradient = g.width == 0 ? sheet : CreateSubGraph(g.left, g.top, g.width, g.height, sheet);
            const int target = path == 0 ? MakeGraph(kW, kH, [](int, int) { return 0u; })
                                         : CreateRenderTargetGraph(kW, kH, 1);
            ASSERT_GE(gradient, 0);
            ASSERT_GE(target, 0);
            ASSERT_EQ(FilterGraphImageInto(source, target, kGraphFilterGradientMap, gradient, 0), 0);
            Pixels pixels;
            ASSERT_TRUE(path == 0   ? ReadSoftware(target, &pixels)
                        : path == 1 ? ReadDevice(target, kW, kH, &pixels)
                                    : ReadDevice9(target, kW, kH, &pixels));
            results[path].push_back(pixels);
            DeleteGraph(target);
            if (gradient != sheet) DeleteGraph(gradient);
        }
        DeleteGraph(sheet);
        DeleteGraph(source);
    }
    for (int path = 1; path < 3 && !results[path].empty(); ++path) {
        SCOPED_TRACE(path == 1 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_EQ(results[0].size(), results[path].size());
        for (size_t i = 0; i < results[0].size(); ++i) {
            int worst = 0;
            for (size_t p = 0; p < results[0][i].size(); ++p)
                worst = std::max(worst, ChannelDifference(results[0][i][p], results[path][i][p]));
            EXPECT_LE(worst, 1) << gradients[i].name;
        }
    }
}

} // namespace

namespace {

// A filter whose pass on the device fails (a gradient map without a live
// gradient graph) or draws nothing (the kinds Direct3D 9 lacks) leaves a
// loaded destination as it was, though a filter before it left its result
// in the work texture that such a pass would have written.
TEST_F(GpuFilterDevice, APassThatDrewNothingLeavesTheDestination) {
    ASSERT_TRUE(windowStarted_);
    struct Row {
        const char* name;
        int (*run)(int source, int destination);
        bool direct3D9Only;
    } rows[] = {
        {"gradient map of a deleted graph",
         [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGradientMap, s + 100, 0); }, false},
        {"gradient map without a graph",
         [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterGradientMap, -1, 0); }, false},
        {"ssao", [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterSsao, s, 1.0, 1.0, 1.0, 1.0, 0, 0.5); },
         true},
        {"float colour scale",
         [](int s, int d) { return FilterGraphImageInto(s, d, kGraphFilterFloatColorScale, 2.0, 2.0, 2.0, 2.0, 0.0, 0.0, 0.0, 0.0); },
         true},
    };
    for (Path path : InTurn({kDirect3D11, kDirect3D9})) {
        SCOPED_TRACE(path == kDirect3D11 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(UseSession(path));
        if (path == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) continue;
        const int source = MakeGraph(kW, kH, SourcePixel);
        ASSERT_GE(source, 0);
        for (const Row& r : rows) {
            if (r.direct3D9Only && path != kDirect3D9) continue;
            SCOPED_TRACE(r.name);
            const int earlier = MakeGraph(kW, kH, [](int, int) { return 0u; });
            const int destination = MakeGraph(kW, kH, [](int, int) { return 0xFF336699u; });
            ASSERT_GE(earlier, 0);
            ASSERT_GE(destination, 0);
            ASSERT_EQ(FilterGraphImageInto(source, earlier, kGraphFilterInvert), 0);
            EXPECT_EQ(r.run(source, destination), 0);
            Pixels pixels;
            ASSERT_TRUE(ReadSoftware(destination, &pixels));
            int wrong = 0;
            for (size_t p = 0; p < pixels.size(); ++p)
                if (pixels[p] != 0xFF336699u && wrong++ < 3)
                    ADD_FAILURE() << p % kW << "," << p / kW << std::hex << ": " << pixels[p];
            EXPECT_EQ(wrong, 0);
            DeleteGraph(destination);
            DeleteGraph(earlier);
        }
        DeleteGraph(source);
    }
}

} // namespace

namespace {

// A filter into a part of a draw-target graph writes that part, at the
// position given inside it, and nothing else of the graph.
TEST_F(GpuFilterDevice, FilterIntoAPartOfADrawTargetGraph) {
    ASSERT_TRUE(windowStarted_);
    for (Path path : InTurn({kDirect3D11, kDirect3D9})) {
        SCOPED_TRACE(path == kDirect3D11 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(UseSession(path));
        if (path == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) continue;
        const int source = MakeGraph(kW, kH, SourcePixel);
        const int whole = CreateRenderTargetGraph(40, 24, 1);
        ASSERT_GE(source, 0);
        ASSERT_GE(whole, 0);
        const int part = CreateSubGraph(5, 4, 20, 15, whole);
        ASSERT_GE(part, 0);
        // Source columns 2-11 and rows 1-8 at (3, 2) of the part: (8, 6) of the graph.
        ASSERT_EQ(FilterGraphImageRectInto(source, part, 2, 1, 12, 9, 3, 2, kGraphFilterInvert), 0);
        ExpectPixels(whole, 40, 24, [](int x, int y) {
            return x >= 8 && x < 18 && y >= 6 && y < 14 ? SourcePixel(x - 6, y - 5) ^ 0x00FFFFFFu : 0u;
        });
        DeleteGraph(part);
        DeleteGraph(whole);
        DeleteGraph(source);
    }
}

} // namespace

namespace {

// Every grey, and premultiplied colours of many alphas, bright-clipped with
// fill and mapped to two colours at thresholds that greys meet exactly: a
// pixel at the threshold falls on the side the software filter puts it
// (its weights in 4096ths leave white just under 255, so a bright clip at
// 255 clips every pixel and white maps to the colour below 255).
uint32_t GreyPixel(int x, int) { return 0xFF000000u | uint32_t(x) * 0x010101u; }
uint32_t PremultipliedSpreadPixel(int x, int) {
    const uint32_t a = 40 + uint32_t(x * 7) % 216;
    const uint32_t r = uint32_t(x * 13) % (a + 1), g = uint32_t(x * 29 + 5) % (a + 1), b = uint32_t(x * 3) % (a + 1);
    return a << 24 | r << 16 | g << 8 | b;
}

TEST_F(GpuFilterDevice, BrightnessThresholdsDecideAsTheSoftwareFilter) {
    ASSERT_TRUE(windowStarted_);
    struct Row {
        int type, compare, threshold;
    };
    std::vector<Row> rows;
    for (int threshold : {0, 1, 100, 128, 254, 255}) {
        for (int type : {int(kGraphFilterBrightClip), int(kGraphFilterBrightClipPma)})
            for (int compare : {kBrightClipLess, kBrightClipGreater}) rows.push_back({type, compare, threshold});
        for (int type : {int(kGraphFilterTwoColor), int(kGraphFilterTwoColorPma)}) rows.push_back({type, 0, threshold});
    }
    std::vector<Pixels> results[3];
    for (Path p : InTurn({kSoftware, kDirect3D11, kDirect3D9})) {
        ASSERT_TRUE(UseSession(p));
        if (p == kDirect3D9 && g_GraphicsSystemState.programmableShaders == 0) continue;
        const int greys = MakeGraph(256, 1, GreyPixel), spread = MakeGraph(256, 1, PremultipliedSpreadPixel);
        ASSERT_GE(greys, 0);
        ASSERT_GE(spread, 0);
        for (const Row& r : rows) {
            const int target = p == kSoftware ? MakeGraph(256, 1, [](int, int) { return 0u; })
                                              : CreateRenderTargetGraph(256, 1, 1);
            ASSERT_GE(target, 0);
            const bool plain = r.type == kGraphFilterBrightClip || r.type == kGraphFilterTwoColor;
            const int source = plain ? greys : spread;
            ASSERT_EQ(r.type == kGraphFilterTwoColor || r.type == kGraphFilterTwoColorPma
                          ? FilterGraphImageInto(source, target, r.type, r.threshold, 0x00FF00FF, 255, 0x0000FF00, 255)
                          : FilterGraphImageInto(source, target, r.type, r.compare, r.threshold, 1, 0x00FF00FF, 255),
                      0);
            Pixels pixels;
            ASSERT_TRUE(p == kDirect3D11  ? ReadDevice(target, 256, 1, &pixels)
                        : p == kDirect3D9 ? ReadDevice9(target, 256, 1, &pixels)
                                          : ReadSoftware(target, &pixels));
            results[p].push_back(pixels);
            DeleteGraph(target);
        }
        DeleteGraph(spread);
        DeleteGraph(greys);
    }
    for (int p = 1; p < 3; ++p) {
        SCOPED_TRACE(p == 1 ? "Direct3D 11" : "Direct3D 9");
        if (results[p].empty()) continue;
        ASSERT_EQ(results[p].size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            int wrong = 0;
            for (int x = 0; x < 256; ++x)
                if (results[p][i][size_t(x)] != results[0][i][size_t(x)] && wrong++ < 2)
                    ADD_FAILURE() << "type " << rows[i].type << ", comparison " << rows[i].compare << ", threshold "
                                  << rows[i].threshold
                                  << ", pixel " << x << std::hex << ": device " << results[p][i][size_t(x)]
                                  << ", software " << results[0][i][size_t(x)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
