// A PNG with an opaque half and a clear half (alpha 0, black, as image
// editors store a transparent background) drawn in the multiply blend with
// transparency over a coloured target, by the software path and by a
// device: the clear half leaves the target as it was, the opaque half
// multiplies it, and the device's pixels are the software path's. The image
// is written by the project's image writer.
#pragma once
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "core/library.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graphics_system_state.h"
#include "graphics/dds_draw_cases.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include "writers/image_writer.h"
#include <cstdint>
#include <vector>

namespace multiply_draw_cases {

constexpr int kImageWidth = 16, kImageHeight = 8;
constexpr uint32_t kBackground = 0xC0A080;      // the target, 0xRRGGBB
constexpr uint32_t kOpaque = 0x80C040;          // the opaque half's colour

// Left half opaque, right half clear.
inline kivo_tools::Bytes HalfClearPng() {
    kivo_tools::PngRawOptions o;
    o.width = kImageWidth, o.height = kImageHeight, o.depth = 8, o.colorType = 6;
    std::vector<kivo_tools::Bytes> rows;
    for (int y = 0; y < kImageHeight; ++y) {
        kivo_tools::Bytes row;
        for (int x = 0; x < kImageWidth; ++x) {
            const bool opaque = x < kImageWidth / 2;
            row.push_back(opaque ? uint8_t(kOpaque >> 16) : 0);
            row.push_back(opaque ? uint8_t(kOpaque >> 8) : 0);
            row.push_back(opaque ? uint8_t(kOpaque) : 0);
            row.push_back(opaque ? 255 : 0);
        }
        rows.push_back(row);
    }
    return kivo_tools::WritePngRaw(o, rows);
}

// The draws a picture may take; each covers the image's columns
// [x, x + width * scale) and rows [0, height * scale).
struct Case {
    const char* name;
    int x, scale;
    int (*draw)(int x, int graph);
};

inline const std::vector<Case>& Cases() {
    using namespace DuZiz;
    static const std::vector<Case> cases = {
        {"at a position", 0, 1, [](int x, int g) { return DrawGraphAt(x, 0, g, 1); }},
        {"stretched to its own size", 20, 1,
         [](int x, int g) { return DrawGraphStretched(x, 0, x + kImageWidth, kImageHeight, g, 1); }},
        {"stretched to twice its size", 40, 2,
         [](int x, int g) { return DrawGraphStretched(x, 0, x + 2 * kImageWidth, 2 * kImageHeight, g, 1); }},
        {"turned by 0 about its centre", 80, 1,
         [](int x, int g) {
             return DrawGraphRotated(float(x + kImageWidth / 2), float(kImageHeight / 2), g, 1, 0, 0, 1.0, 0.0);
         }},
    };
    return cases;
}

constexpr int kSceneWidth = 100, kSceneHeight = 16;

// Every case drawn in the multiply blend; the scene read back (empty when a
// load or a draw fails).
inline std::vector<uint32_t> DrawScene() {
    using namespace DuZiz;
    DrawFilledBox(0, 0, kSceneWidth, kSceneHeight, kBackground);
    const kivo_tools::Bytes png = HalfClearPng();
    const int graph = MakeGraphFromMemoryImage(png.data(), int(png.size()));
    if (graph < 0) return {};
    SetDrawBlend(kBlendMul, 255);
    for (const Case& c : Cases())
        if (c.draw(c.x, graph) < 0) return {};
    SetDrawBlend(kBlendNone, 255);
    DeleteGraph(graph);
    return dds_draw_cases::ReadTarget(kSceneWidth, kSceneHeight);
}

inline int Channel(uint32_t v, int shift) { return int(v >> shift & 255); }

// The scene on the software path and on the device of `apiType` (1
// Direct3D 9, 2 Direct3D 11), checked case by case.
inline void ExpectClearTexelsKeepTheTarget(const char* windowTitle, int apiType) {
    std::vector<uint32_t> scene[2];
    const size_t size = size_t(kSceneWidth * kSceneHeight);
    ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(windowTitle, apiType, &DrawScene, size, scene));
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const int w = kImageWidth * c.scale, h = kImageHeight * c.scale;
        int clearChanged[2] = {}, opaqueWrong[2] = {}, apart = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool opaque = x < w / 2;
                for (int device = 0; device < 2; ++device) {
                    const uint32_t v = scene[device][size_t(y * kSceneWidth + c.x + x)];
                    for (int shift : {0, 8, 16}) {
                        const int product = Channel(kBackground, shift) * Channel(kOpaque, shift) / 255;
                        const int d = Channel(v, shift) - (opaque ? product : Channel(kBackground, shift));
                        if (!opaque && d != 0) ++clearChanged[device];
                        if (opaque && (d > 2 || d < -2)) ++opaqueWrong[device];
                    }
                }
                for (int shift : {0, 8, 16}) {
                    const int d = Channel(scene[0][size_t(y * kSceneWidth + c.x + x)], shift) -
                                  Channel(scene[1][size_t(y * kSceneWidth + c.x + x)], shift);
                    if (d > 2 || d < -2) ++apart;
                }
            }
        EXPECT_EQ(clearChanged[0], 0) << "software: the clear half keeps the target";
        EXPECT_EQ(opaqueWrong[0], 0) << "software: the opaque half multiplies";
        EXPECT_EQ(clearChanged[1], 0) << "device: the clear half keeps the target";
        EXPECT_EQ(opaqueWrong[1], 0) << "device: the opaque half multiplies";
        EXPECT_EQ(apart, 0) << "device and software channels further apart than 2";
    }
}

} // namespace multiply_draw_cases
