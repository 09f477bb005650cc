// An opaque image drawn through a wipe image (a grey ramp from black to
// white, the border half-way along it) with a translucent blend, by the
// software path and by a device: the blend parameter weighs the wipe's
// coverage on both, so the device's pixels are the software path's. The
// images are written by the project's image writer.
#pragma once
#include "graphics/dds_draw_cases.h"
#include <cstdio>
#include <string>

namespace wipe_draw_cases {

constexpr int kWidth = 64, kHeight = 8;
constexpr uint32_t kBackground = 0x2060A0;    // the target, 0xRRGGBB
constexpr uint32_t kImage = 0xE0C040;         // the drawn image's colour

// The wipe image: grey rising by 4 a column, the same in every row.
inline kivo_tools::Bytes RampPng() {
    kivo_tools::PngRawOptions o;
    o.width = kWidth, o.height = kHeight, o.depth = 8, o.colorType = 0;
    std::vector<kivo_tools::Bytes> rows(kHeight);
    for (kivo_tools::Bytes& row : rows)
        for (int x = 0; x < kWidth; ++x) row.push_back(uint8_t(x * 4));
    return kivo_tools::WritePngRaw(o, rows);
}

inline kivo_tools::Bytes OpaquePng() {
    kivo_tools::PngRawOptions o;
    o.width = kWidth, o.height = kHeight, o.depth = 8, o.colorType = 2;
    std::vector<kivo_tools::Bytes> rows(kHeight);
    for (kivo_tools::Bytes& row : rows)
        for (int x = 0; x < kWidth; ++x)
            row.insert(row.end(), {uint8_t(kImage >> 16), uint8_t(kImage >> 8), uint8_t(kImage)});
    return kivo_tools::WritePngRaw(o, rows);
}

// The blends a wipe may be drawn with, one scene row band each.
struct Case {
    const char* name;
    int mode, param;
};
inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"alpha blend at half", 1, 128}, {"alpha blend at a quarter", 1, 64}, {"additive at half", 2, 128}};
    return cases;
}

// Every case drawn through the wipe, one below the other; the scene read
// back (empty when a load or a draw fails). The wipe image is loaded from a
// file, as the engine loads a transition's.
inline std::vector<uint32_t> DrawScene() {
    using namespace DuZiz;
    const int rows = int(Cases().size()) * kHeight;
    DrawFilledBox(0, 0, kWidth, rows, kBackground);
    const kivo_tools::Bytes ramp = RampPng(), image = OpaquePng();
    const char* rampFile = "wipe_draw_ramp.png";
    FILE* f = std::fopen(rampFile, "wb");
    if (f == nullptr) return {};
    const bool written = std::fwrite(ramp.data(), 1, ramp.size(), f) == ramp.size();
    std::fclose(f);
    const int wipe = written ? LoadImageAsBlendGraphChar(rampFile) : -1;
    std::remove(rampFile);
    const int graph = MakeGraphFromMemoryImage(image.data(), int(image.size()));
    if (wipe < 0 || graph < 0) return {};
    int y = 0;
    for (const Case& c : Cases()) {
        SetDrawBlend(c.mode, c.param);
        SetBlendImageGraph(wipe, 128, 64);
        const int drawn = DrawGraphAt(0, y, graph, 0);
        SetBlendImageGraph(-1, 0, 0);
        if (drawn < 0) return {};
        y += kHeight;
    }
    SetDrawBlend(kBlendNone, 255);
    DeleteGraph(graph);
    DeleteGraph(wipe);
    return dds_draw_cases::ReadTarget(kWidth, rows);
}

inline int Channel(uint32_t v, int shift) { return int(v >> shift & 255); }

// The scene on the software path and on the device of `apiType` (1
// Direct3D 9, 2 Direct3D 11), compared case by case; the wipe's hard and
// soft parts show the image at the blend's strength, not at full strength.
inline void ExpectWipeWeighedByTheBlendParameter(const char* windowTitle, int apiType) {
    std::vector<uint32_t> scene[2];
    const size_t size = size_t(kWidth * kHeight) * Cases().size();
    ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(windowTitle, apiType, &DrawScene, size, scene));
    for (size_t i = 0; i < Cases().size(); ++i) {
        SCOPED_TRACE(Cases()[i].name);
        int apart = 0, largest = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t at = (i * kHeight + size_t(y)) * kWidth + size_t(x);
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(Channel(scene[0][at], shift) - Channel(scene[1][at], shift));
                    largest = std::max(largest, d);
                    if (d > 4) ++apart;
                }
            }
        EXPECT_EQ(apart, 0) << "device and software channels further apart than 4, largest " << largest;
    }
}

} // namespace wipe_draw_cases
