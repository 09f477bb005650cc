// DDS files for the device tests that load a file into a graph, draw it and
// compare the screen with the software path's decode: a DXT1 and a DXT5
// image of 16 x 16 pixels whose 4 x 4 blocks differ in colour, index
// pattern and (DXT5) alpha, a DXT2 and a DXT4 image of part-transparent
// premultiplied grey, and a mipmapped 8 x 8 32-bit image in each of
// the two byte orders (so one of them is not the texture's own order).
// Written by the project's image writer; the block data is made here.
#pragma once
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "core/library.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include "writers/image_writer.h"
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace dds_draw_cases {

struct Case {
    const char* name;
    kivo_tools::Bytes file;
    int width, height;
};

inline void Put16(kivo_tools::Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(kivo_tools::Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The colour half of a block: two 5:6:5 end colours (colour 0 above colour
// 1, so four-colour mode) and two bits per pixel.
inline void PutColourBlock(kivo_tools::Bytes& b, int block) {
    static const uint16_t kEnds[4][2] = {{0xF800, 0x001F}, {0x07E0, 0x0010}, {0xFFE0, 0x8010}, {0xFFFF, 0x0000}};
    static const uint32_t kIndices[4] = {0x00000000u, 0x55555555u, 0x1B1B1B1Bu, 0xE4E4E4E4u};
    Put16(b, kEnds[block % 4][0]);
    Put16(b, kEnds[block % 4][1]);
    Put32(b, kIndices[(block / 4 + block) % 4]);
}

inline std::vector<Case> Cases() {
    using kivo_tools::Bytes;
    using kivo_tools::DdsOptions;
    using kivo_tools::FourCc;
    std::vector<Case> cases;
    {
        DdsOptions o;
        o.width = o.height = 16;
        o.fourCc = FourCc("DXT1");
        Bytes data;
        for (int block = 0; block < 16; ++block) PutColourBlock(data, block);
        cases.push_back({"DXT1", kivo_tools::WriteDds(o, data), 16, 16});
    }
    {
        DdsOptions o;
        o.width = o.height = 16;
        o.fourCc = FourCc("DXT5");
        Bytes data;
        for (int block = 0; block < 16; ++block) {
            // Alpha 255 and 0 as end values, index 0 or 1 per pixel: every
            // pixel is opaque or clear; the pattern differs per block.
            data.push_back(255);
            data.push_back(0);
            uint64_t bits = 0;
            for (int p = 0; p < 16; ++p)
                if ((p + block) % 3 == 0) bits |= uint64_t(1) << (3 * p);
            for (int i = 0; i < 6; ++i) data.push_back(uint8_t(bits >> (8 * i)));
            PutColourBlock(data, block + 1);
        }
        cases.push_back({"DXT5", kivo_tools::WriteDds(o, data), 16, 16});
    }
    // The premultiplied kinds with part-transparent pixels: a dark grey
    // stored multiplied by alpha comes out straight, brighter where alpha
    // is low, and is then blended by that alpha once.
    for (const char* kind : {"DXT2", "DXT4"}) {
        DdsOptions o;
        o.width = o.height = 16;
        o.fourCc = FourCc(kind);
        Bytes data;
        for (int block = 0; block < 16; ++block) {
            if (kind[3] == '2') {
                // One explicit alpha per block, 68 to 255.
                const uint32_t nibble = 4 + uint32_t(block % 12), row = nibble * 0x1111u;
                for (int r = 0; r < 4; ++r) Put16(data, uint16_t(row));
            } else {
                // Alpha 200 and 80 as end values, index 0 or 1 per pixel.
                data.push_back(200);
                data.push_back(80);
                uint64_t bits = 0;
                for (int p = 0; p < 16; ++p)
                    if ((p + block) % 2 == 0) bits |= uint64_t(1) << (3 * p);
                for (int i = 0; i < 6; ++i) data.push_back(uint8_t(bits >> (8 * i)));
            }
            Put16(data, 0x4208);
            Put16(data, 0x4208);
            Put32(data, 0);
        }
        cases.push_back({kind, kivo_tools::WriteDds(o, data), 16, 16});
    }
    // 8 x 8 with 4 levels; level 0 holds a colour pattern, the smaller
    // levels grey (they are not drawn at this size).
    for (int order = 0; order < 2; ++order) {
        DdsOptions o;
        o.width = o.height = 8;
        o.flags = 0x1007 | 0x20000;
        o.mipCount = 4;
        o.caps = 0x1000 | 0x8 | 0x400000;
        o.pixelFlags = 0x41;
        o.bitCount = 32;
        const uint32_t red = order ? 0x000000FFu : 0x00FF0000u, blue = order ? 0x00FF0000u : 0x000000FFu;
        o.masks[0] = red;
        o.masks[1] = 0x0000FF00u;
        o.masks[2] = blue;
        o.masks[3] = 0xFF000000u;
        Bytes data;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t r = uint32_t(x * 32 + 16), g = uint32_t(y * 32 + 8), b = uint32_t(255 - x * 24);
                Put32(data, 0xFF000000u | (order ? (b << 16 | g << 8 | r) : (r << 16 | g << 8 | b)));
            }
        for (int level = 1, size = 4; level < 4; ++level, size /= 2)
            for (int i = 0; i < size * size; ++i) Put32(data, 0xFF808080u);
        cases.push_back({order ? "mipmapped, red in the low byte" : "mipmapped, blue in the low byte",
                         kivo_tools::WriteDds(o, data), 8, 8});
    }
    return cases;
}

// The draw target's rectangle (0, 0, width, height) as 0xRRGGBB values.
inline std::vector<uint32_t> ReadTarget(int width, int height) {
    using namespace DuZiz;
    std::vector<uint32_t> pixels;
    const IntRect rect = {0, 0, width, height};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return pixels;
    if (image.format.bytesPerPixel == 4) {
        const ColorFormat& f = image.format;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
                pixels.push_back((v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 |
                                 (v >> f.blueShift & 255));
            }
    }
    UnlockDrawTarget();
    return pixels;
}

constexpr int kCaseCount = 6, kSceneWidth = 20 * kCaseCount, kSceneHeight = 20;

// Every case loaded from its file and drawn side by side, 20 pixels apart,
// with transparency over a coloured background; the scene read back. An
// empty result when a load or a draw fails.
inline std::vector<uint32_t> DrawScene() {
    using namespace DuZiz;
    DrawFilledBox(0, 0, kSceneWidth, kSceneHeight, 0x204060);
    int x = 0;
    for (const Case& c : Cases()) {
        const int graph = MakeGraphFromMemoryImage(c.file.data(), int(c.file.size()));
        if (graph < 0) return {};
        int w = 0, h = 0;
        if (QueryGraphSize(graph, &w, &h) < 0 || w != c.width || h != c.height) return {};
        if (DrawGraphAt(x, 0, graph, 1) < 0) return {};
        DeleteGraph(graph);
        x += 20;
    }
    return ReadTarget(kSceneWidth, kSceneHeight);
}

// The device's scene against the software path's: each channel within 8
// (the block decoders interpolate the two middle colours with their own
// rounding; the texture units of some devices use 5:6:5 ends unexpanded).
inline int CountDifferences(const std::vector<uint32_t>& soft, const std::vector<uint32_t>& device) {
    int off = 0;
    for (size_t i = 0; i < soft.size() && i < device.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int d = int(soft[i] >> shift & 255) - int(device[i] >> shift & 255);
            if (d > 8 || d < -8) {
                ++off;
                break;
            }
        }
    return off;
}

// 16 x 16 files with five levels, each level one solid colour of its own:
// a DXT1 file and a BC7 file (mode 6 blocks with both ends the colour and
// every index 0). Channels are 0 or 255, so every decode gives them exactly.
constexpr int kMipLevels = 5;
constexpr uint32_t kLevelColours[kMipLevels] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF};

inline kivo_tools::Bytes MipmappedBlockFile(bool bc7) {
    using kivo_tools::Bytes;
    kivo_tools::DdsOptions o;
    o.width = o.height = 16;
    o.flags = 0x1007 | 0x20000;
    o.mipCount = kMipLevels;
    o.caps = 0x1000 | 0x8 | 0x400000;
    if (bc7)
        o.dxgiFormat = 98;
    else
        o.fourCc = kivo_tools::FourCc("DXT1");
    Bytes data;
    for (int level = 0, size = 16; level < kMipLevels; ++level, size = size > 1 ? size / 2 : 1) {
        const uint32_t c = kLevelColours[level];
        const uint32_t r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        const int blocks = ((size + 3) / 4) * ((size + 3) / 4);
        for (int i = 0; i < blocks; ++i) {
            if (!bc7) {
                const uint16_t c565 = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                Put16(data, c565);
                Put16(data, c565);
                Put32(data, 0);
                continue;
            }
            // Mode 6: bit 6 set, then 7-bit R0 R1 G0 G1 B0 B1 A0 A1, the
            // two p-bits and 63 index bits, lowest bit first.
            uint8_t block[16] = {};
            int at = 0;
            auto put = [&](uint32_t v, int bits) {
                for (int i = 0; i < bits; ++i, ++at)
                    if (v >> i & 1) block[at / 8] |= uint8_t(1 << (at % 8));
            };
            put(1u << 6, 7);
            for (uint32_t v : {r, g, b, 255u}) {
                put(v >> 1, 7);
                put(v >> 1, 7);
            }
            put(r & 1, 1);   // 0 or 255: every channel's low bit is the same
            put(r & 1, 1);
            data.insert(data.end(), block, block + 16);
        }
    }
    return kivo_tools::WriteDds(o, data);
}

// A mipmapped file drawn with bilinear filtering, which takes the mip level
// of the scale, over a grey background: at 1:1 at (0, 0), and at a quarter,
// an eighth and a sixteenth of its size (4 x 4, 2 x 2 and 1 x 1, levels 2
// to 4) from (20, 0) down; read back as the 24 x 16 area. Empty when the
// file does not load as a 16 x 16 picture or a draw fails.
struct MipmappedDraw {
    int x, y, size, level;
};
constexpr MipmappedDraw kMipmappedDraws[] = {{0, 0, 16, 0}, {20, 0, 4, 2}, {20, 6, 2, 3}, {20, 10, 1, 4}};

inline std::vector<uint32_t> DrawMipmappedScene(bool bc7) {
    using namespace DuZiz;
    DrawFilledBox(0, 0, 24, 16, 0x808080);
    const kivo_tools::Bytes file = MipmappedBlockFile(bc7);
    const int graph = MakeGraphFromMemoryImage(file.data(), int(file.size()));
    if (graph < 0) return {};
    int width = 0, height = 0;
    bool drawn = QueryGraphSize(graph, &width, &height) == 0 && width == 16 && height == 16;
    SetTextureFilterMode(1);
    for (const MipmappedDraw& d : kMipmappedDraws)
        drawn = drawn && (d.level == 0 ? DrawGraphAt(d.x, d.y, graph, 0)
                                       : DrawGraphStretched(d.x, d.y, d.x + d.size, d.y + d.size, graph, 0)) == 0;
    SetTextureFilterMode(0);
    DeleteGraph(graph);
    return drawn ? ReadTarget(24, 16) : std::vector<uint32_t>{};
}

// The level colours the scene shows: each draw the level of its scale (the
// software path, which keeps only the top level, shows it at every size).
// Counts the pixels of the draws off by more than 8.
inline int CountMipmappedSceneDifferences(const std::vector<uint32_t>& scene, bool device) {
    int off = 0;
    auto differs = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16}) {
            const int d = int(a >> shift & 255) - int(b >> shift & 255);
            if (d > 8 || d < -8) return true;
        }
        return false;
    };
    for (const MipmappedDraw& d : kMipmappedDraws)
        for (int y = d.y; y < d.y + d.size; ++y)
            for (int x = d.x; x < d.x + d.size; ++x)
                off += differs(scene[size_t(y * 24 + x)], kLevelColours[device ? d.level : 0]);
    return off;
}

// Draws `count` scenes in a window of its own, every one of them in one
// session of the software path and then every one in one session of the
// device of `apiType` (1 Direct3D 9, 2 Direct3D 11): scenes[0][i] and
// scenes[1][i] are what draw(i) returned. Each scene after the first starts
// with the screen made the draw target again, so that one left half-way
// does not spoil the next. With `plainDirect3D9` the Direct3D 9 device is
// made through the older interface, not the Ex one. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
inline void DrawScenesOnSoftwareAndDevice(const char* windowTitle, int apiType, int count,
                                          const std::function<std::vector<uint32_t>(int)>& draw,
                                          std::vector<std::vector<uint32_t>> scenes[2],
                                          bool plainDirect3D9 = false) {
    using namespace DuZiz;
    test_support::DeviceSuiteWindow window;
    window.Open(windowTitle, 160, 120);
    ASSERT_TRUE(window.windowStarted);
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device ? "device" : "software");
        g_LibrarySystem.started = 0;
        RegisterDirect3D9BackEnd();   // other suites may have taken the back ends away
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(device);
        SetDirect3D11Allowed(device && apiType == 1 ? 0 : 1);
        const int exForbidden = g_D3D9.exForbidden;
        if (device && plainDirect3D9) SelectDirect3D9WithoutEx();
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        ASSERT_TRUE(started);
        EXPECT_EQ(GraphicsApiType, device ? apiType : 0);
        scenes[device].clear();
        for (int i = 0; i < count; ++i) {
            if (i > 0) SetDrawTarget(kDrawTargetBackScreen);
            scenes[device].push_back(draw(i));
        }
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        g_D3D9.exForbidden = exForbidden;   // the older interface's start forbids Ex for good
    }
    window.Close();
}

// Scenes drawn together, in one session of the software path and one of the
// device, by the tests of a suite or the cases of a table: each adds its
// scenes, the set draws them all, and each reads its own back by index.
struct SceneSet {
    std::vector<std::function<std::vector<uint32_t>()>> draws;
    std::vector<std::vector<uint32_t>> scenes[2];

    // Adds `count` scenes, draw(0) to draw(count - 1); the index of the first.
    int Add(int count, const std::function<std::vector<uint32_t>(int)>& draw) {
        const int first = int(draws.size());
        for (int i = 0; i < count; ++i) draws.push_back([draw, i] { return draw(i); });
        return first;
    }
    // Draws every scene added (callers wrap it in ASSERT_NO_FATAL_FAILURE).
    void Draw(const char* windowTitle, int apiType, bool plainDirect3D9 = false) {
        DrawScenesOnSoftwareAndDevice(windowTitle, apiType, int(draws.size()),
                                      [this](int i) { return draws[size_t(i)](); }, scenes, plainDirect3D9);
    }
    // Scene `index` of the software path (device 0) or the device (1).
    const std::vector<uint32_t>& Scene(int device, int index) const { return scenes[device][size_t(index)]; }
    // True when scene `index` of both paths holds `pixels` values; a
    // failure otherwise.
    bool OfSize(int index, size_t pixels) const {
        bool whole = true;
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device ? "device" : "software");
            const size_t size = size_t(index) < scenes[device].size() ? Scene(device, index).size() : 0;
            EXPECT_EQ(size, pixels);
            whole = whole && size == pixels;
        }
        return whole;
    }
};

// Draws a scene of `pixels` pixels in a window of its own, first by the
// software path and then by the device of `apiType` (1 Direct3D 9, 2
// Direct3D 11): scenes[0] and scenes[1]. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
inline void DrawOnSoftwareAndDevice(const char* windowTitle, int apiType, std::vector<uint32_t> (*draw)(),
                                    size_t pixels, std::vector<uint32_t> scenes[2]) {
    SceneSet set;
    set.Add(1, [draw](int) { return draw(); });
    ASSERT_NO_FATAL_FAILURE(set.Draw(windowTitle, apiType));
    for (int device = 0; device < 2; ++device) scenes[device] = set.Scene(device, 0);
    ASSERT_EQ(scenes[0].size(), pixels);
    ASSERT_EQ(scenes[1].size(), pixels);
}

// The scene drawn by the software path and by the device of `apiType`
// (1 Direct3D 9, 2 Direct3D 11), compared column block by column block.
inline void ExpectDeviceDrawsLikeTheSoftwarePath(const char* windowTitle, int apiType) {
    std::vector<uint32_t> scene[2];
    const size_t size = size_t(kSceneWidth * kSceneHeight);
    ASSERT_NO_FATAL_FAILURE(DrawOnSoftwareAndDevice(windowTitle, apiType, &DrawScene, size, scene));
    for (int c = 0; c < kCaseCount; ++c) {
        SCOPED_TRACE(c);
        std::vector<uint32_t> soft, hard;
        for (int y = 0; y < kSceneHeight; ++y)
            for (int x = c * 20; x < c * 20 + 20; ++x) {
                soft.push_back(scene[0][y * kSceneWidth + x]);
                hard.push_back(scene[1][y * kSceneWidth + x]);
            }
        EXPECT_EQ(CountDifferences(soft, hard), 0);
        int shown = 0;   // the image shows at all
        for (uint32_t v : soft) shown += v != 0x204060u;
        EXPECT_GT(shown, 32);
    }
}

} // namespace dds_draw_cases
