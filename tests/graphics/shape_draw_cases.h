// Untextured shapes drawn in white on black by the software path and by a
// device, cell by cell, and compared pixel for pixel: the software path's
// pixels are the reference (outlines with corners given either way round,
// as a mirrored picture passes them, triangle outlines, lines in each
// direction, ovals).
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/draw_target_checks.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_load.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace shape_draw_cases {

constexpr int kCell = 40, kColumns = 4;
constexpr int kSceneWidth = kCell * kColumns, kSceneHeight = 120;
constexpr uint32_t kWhite = 0xFFFFFF;

// One shape drawn with its cell's top-left corner at (x, y). A line's
// first pixel (a triangle side's too, at a corner) lies on a pixel centre,
// where Wine's devices round either way depending on the position and the
// direction of the line; such pixels are the case's `ties`, left out of
// the comparison.
struct Case {
    const char* name;
    void (*draw)(int x, int y);
    std::vector<std::pair<int, int>> ties;
};

inline const std::vector<Case>& Cases() {
    using namespace DuZiz;
    static const std::vector<Case> cases = {
        {"box outline", [](int x, int y) { DrawBoxFront(x + 5, y + 5, x + 35, y + 30, kWhite, 0); }, {}},
        {"box outline, x corners swapped",
         [](int x, int y) { DrawBoxFront(x + 35, y + 5, x + 5, y + 30, kWhite, 0); }, {}},
        {"box outline, y corners swapped",
         [](int x, int y) { DrawBoxFront(x + 5, y + 30, x + 35, y + 5, kWhite, 0); }, {}},
        {"box outline, both corners swapped",
         [](int x, int y) { DrawBoxFront(x + 35, y + 30, x + 5, y + 5, kWhite, 0); }, {}},
        {"triangle outline pointing down",
         [](int x, int y) { DrawTriangleFront(x + 5, y + 5, x + 35, y + 5, x + 20, y + 35, kWhite, 0); },
         {{5, 5}, {35, 5}, {20, 35}}},
        {"triangle outline pointing up",
         [](int x, int y) { DrawTriangleFront(x + 5, y + 35, x + 35, y + 35, x + 20, y + 5, kWhite, 0); },
         {{5, 35}, {35, 35}, {20, 5}}},
        {"triangle outline pointing left",
         [](int x, int y) { DrawTriangleFront(x + 35, y + 5, x + 35, y + 33, x + 5, y + 19, kWhite, 0); },
         {{35, 5}, {35, 33}, {5, 19}}},
        {"lines",
         [](int x, int y) {
             DrawLineFront(x + 3, y + 3, x + 36, y + 3, kWhite, 1);
             DrawLineFront(x + 36, y + 6, x + 3, y + 6, kWhite, 1);
             DrawLineFront(x + 3, y + 10, x + 3, y + 36, kWhite, 1);
             DrawLineFront(x + 10, y + 10, x + 30, y + 30, kWhite, 1);
             DrawLineFront(x + 36, y + 10, x + 16, y + 30, kWhite, 1);
             DrawLineFront(x + 10, y + 33, x + 37, y + 36, kWhite, 1);
         },
         {{3, 3}, {36, 6}, {3, 10}, {10, 10}, {36, 10}, {10, 33}}},
        {"oval outline", [](int x, int y) { DrawOvalFront(x + 20, y + 20, 15, 9, kWhite, 0); }, {}},
        {"filled oval", [](int x, int y) { DrawOvalFront(x + 20, y + 20, 9, 15, kWhite, 1); }, {}},
        {"filled box, corners swapped",
         [](int x, int y) { DrawBoxFront(x + 35, y + 5, x + 5, y + 30, kWhite, 1); }, {}},
    };
    return cases;
}

inline std::vector<uint32_t> DrawScene() {
    using namespace DuZiz;
    DrawFilledBox(0, 0, kSceneWidth, kSceneHeight, 0);
    int i = 0;
    for (const Case& c : Cases()) {
        c.draw(i % kColumns * kCell, i / kColumns * kCell);
        ++i;
    }
    return dds_draw_cases::ReadTarget(kSceneWidth, kSceneHeight);
}

// Adds the scene to `set`, to be drawn on the software path and on a device;
// its index.
inline int AddShapes(dds_draw_cases::SceneSet& set) {
    return set.Add(1, [](int) { return DrawScene(); });
}

// The scene `at` of `set` on the software path and on the device; a failing
// case shows its cell, '#' where both drew, 's' where only software drew,
// 'd' where only the device did.
inline void ExpectShapesDrawLikeTheSoftwarePath(const dds_draw_cases::SceneSet& set, int at) {
    ASSERT_TRUE(set.OfSize(at, size_t(kSceneWidth * kSceneHeight)));
    const std::vector<uint32_t> scene[2] = {set.Scene(0, at), set.Scene(1, at)};
    int i = 0;
    for (const Case& c : Cases()) {
        const int left = i % kColumns * kCell, top = i / kColumns * kCell;
        ++i;
        int apart = 0, drawn = 0;
        std::string picture;
        for (int y = top; y < top + kCell; ++y) {
            for (int x = left; x < left + kCell; ++x) {
                const bool soft = scene[0][size_t(y * kSceneWidth + x)] != 0;
                const bool device = scene[1][size_t(y * kSceneWidth + x)] != 0;
                bool tie = false;
                for (const auto& t : c.ties) tie = tie || (t.first == x - left && t.second == y - top);
                apart += soft != device && !tie;
                drawn += soft;
                picture += soft ? (device ? '#' : 's') : (device ? 'd' : '.');
            }
            picture += '\n';
        }
        EXPECT_GT(drawn, 0) << c.name;
        EXPECT_EQ(apart, 0) << c.name << "\n" << picture;
    }
}

constexpr int kGraphSide = 24;

// A multisampled graph (a plain one on the software path) with a filled box,
// a box outline, a filled oval and an oval outline drawn into it, shown on
// the screen.
inline std::vector<uint32_t> ShapesInAMultisampledGraphScene() {
    using namespace DuZiz;
    const int graph = draw_target_checks::MakeMultisampledTargetGraph(kGraphSide, kGraphSide);
    if (graph < 0) return {};
    SetDrawTarget(graph);
    DrawFilledBox(0, 0, kGraphSide, kGraphSide, 0x000000);
    DrawFilledBox(3, 3, 9, 8, kWhite);
    DrawBoxFront(2, 10, 14, 15, kWhite, 0);
    DrawOvalFront(18, 6, 4, 3, kWhite, 1);
    DrawOvalFront(12, 19, 7, 3, kWhite, 0);
    SetDrawTarget(kDrawTargetBackScreen);
    DrawFilledBox(0, 0, kGraphSide, kGraphSide, 0x000000);
    DrawGraphAt(0, 0, graph, 0);
    DeleteGraph(graph);
    return dds_draw_cases::ReadTarget(kGraphSide, kGraphSide);
}

// Adds the scene to `set`, to be drawn on the software path and on a device;
// its index.
inline int AddShapesInAMultisampledGraph(dds_draw_cases::SceneSet& set) {
    return set.Add(1, [](int) { return ShapesInAMultisampledGraphScene(); });
}

// Shapes drawn into a multisampled graph keep sharp edges: every pixel of
// the scene `at` of `set` as on the software path ('x' marks a pixel apart).
inline void ExpectShapesInAMultisampledGraphSharp(const dds_draw_cases::SceneSet& set, int at) {
    ASSERT_TRUE(set.OfSize(at, size_t(kGraphSide * kGraphSide)));
    const std::vector<uint32_t> scene[2] = {set.Scene(0, at), set.Scene(1, at)};
    EXPECT_EQ(scene[0][size_t(3 * kGraphSide + 3)], 0xFFFFFFu);
    int apart = 0;
    std::string picture;
    for (int y = 0; y < kGraphSide; ++y) {
        for (int x = 0; x < kGraphSide; ++x) {
            const uint32_t soft = scene[0][size_t(y * kGraphSide + x)];
            const bool same = soft == scene[1][size_t(y * kGraphSide + x)];
            apart += !same;
            picture += same ? (soft ? '#' : '.') : 'x';
        }
        picture += '\n';
    }
    EXPECT_EQ(apart, 0) << picture;
}

// The suite of a device (1 Direct3D 9, 2 Direct3D 11): both tests' scenes
// are drawn once for the suite, in one session of the software path and
// one of the device.
template <int Api> class ShapeDrawSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_ = new dds_draw_cases::SceneSet;
        shapes_ = AddShapes(*set_);
        multisampled_ = AddShapesInAMultisampledGraph(*set_);
        set_->Draw(Api == 1 ? "Direct3D 9 shape draw test" : "Direct3D 11 shape draw test", Api);
    }
    static void TearDownTestSuite() {
        delete set_;
        set_ = nullptr;
    }
    void ExpectShapesDrawLikeTheSoftwarePath() const {
        shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath(*set_, shapes_);
    }
    void ExpectShapesInAMultisampledGraphSharp() const {
        shape_draw_cases::ExpectShapesInAMultisampledGraphSharp(*set_, multisampled_);
    }

    static inline dds_draw_cases::SceneSet* set_ = nullptr;
    static inline int shapes_ = 0, multisampled_ = 0;
};

} // namespace shape_draw_cases
