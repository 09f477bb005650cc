// Movie graphs on the software path: a Theora movie loaded like an image,
// played into its graph and drawn; each draw advances the movie, so the
// screen shows the frame due at the movie's clock.
#include "graphics/graph/movie_graph.h"
#include "core/clocks.h"
#include "core/handle_manager.h"
#include "core/scratch_log.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "software_screen.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/theora_decoder.h"
#include "writers/movie_writer.h"
#include <gtest/gtest.h>
#include <cstdlib>

using namespace DuZiz;
using kivo_tools::Bytes;
using kivo_tools::MovieRgb;

namespace {

const MovieRgb kColours[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {120, 40, 160}};
const MovieRgb kGrey = {128, 128, 128};

// Frame f: left half kColours[f], right half grey (the alpha of a
// right-half-alpha movie).
Bytes Movie(int width, int height) {
    kivo_tools::TheoraMovieContent s;
    s.width = width;
    s.height = height;
    for (const MovieRgb& c : kColours) s.frames.push_back({c, kGrey});
    return kivo_tools::EncodeTheoraMovie(s);
}

bool Near(uint32_t pixel, MovieRgb c) {
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    return std::abs(r - c.r) <= 16 && std::abs(g - c.g) <= 16 && std::abs(b - c.b) <= 16;
}

class MovieGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen_.Start(160, 120, false));
        InitializeBaseImageModule();
        ASSERT_EQ(InitMovieSystem(), 0);
    }
    void TearDown() override {
        g_MovieOpenSettings = {0, 0, 0};
        screen_.Stop();
        TermMovieSystem();
    }
    int MovieOf(int graph) { return GetGraphRecord(graph, 0)->image->movie; }

    ScratchLog log_;
    test_support::SoftwareScreen screen_;
};

TEST_F(MovieGraphTest, PlaysIntoItsGraphAndDrawsTheFrameDue) {
    const Bytes bytes = Movie(64, 48);
    const int graph = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    ASSERT_GE(graph, 0);
    int w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetMovieGraphTotalFrames(graph), 5);
    EXPECT_EQ(GetMovieGraphFrameTime(graph), 100000);
    EXPECT_EQ(GetMovieGraphState(graph), 0);
    EXPECT_EQ(PlayMovieGraph(graph), 0);
    EXPECT_EQ(GetMovieGraphState(graph), 1);

    MovieHandle* m = GetMovieRecord(MovieOf(graph));
    ASSERT_NE(m, nullptr);
    // The draw advances the movie by the clock: with the movie's clock put
    // half a frame into `frame`, the draw shows that frame.
    for (int frame : {0, 2, 4}) {
        SCOPED_TRACE(frame);
        m->elapsed = int64_t(frame) * 100000 + 50000;
        m->lastClock = GetMicrosecondCount();
        DrawGraphAt(10, 20, graph, 0);
        EXPECT_TRUE(Near(test_support::SoftwareScreen::Pixel(20, 40), kColours[frame]))
            << std::hex << test_support::SoftwareScreen::Pixel(20, 40);
        EXPECT_TRUE(Near(test_support::SoftwareScreen::Pixel(10 + 60, 40), kGrey));
    }
    // The end of a movie played once.
    AdvanceTheoraMovieAt(m, m->lastClock);
    EXPECT_EQ(GetMovieGraphState(graph), 0);
    EXPECT_EQ(SeekMovieGraph(graph, 100), 0);
    EXPECT_EQ(GetMovieGraphPosition(graph), 100);

    const int movie = MovieOf(graph);
    EXPECT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(GetMovieRecord(movie), nullptr);   // the image took its movie along
}

TEST_F(MovieGraphTest, RightHalfAlphaHalvesTheGraph) {
    g_MovieOpenSettings.rightHalfAlpha = 1;
    const Bytes bytes = Movie(640, 240);
    const int graph = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    ASSERT_GE(graph, 0);
    int w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    MovieHandle* m = GetMovieRecord(MovieOf(graph));
    PlayMovieGraph(graph);
    AdvanceTheoraMovieAt(m, m->lastClock + 100000);
    // The graph's own pixels: frame 1's colour with the grey half as alpha.
    const MEMIMG& view = GetGraphRecord(graph, 0)->view;
    const uint8_t* p = view.pixels + 100 * view.store->pitch + 100 * 4;
    EXPECT_TRUE(Near(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], kColours[1]));
    EXPECT_NEAR(p[3], 128, 16);
    DeleteGraph(graph);
}

TEST_F(MovieGraphTest, ControlsOfGraphsWithoutAMovie) {
    const int plain = CreateEmptyGraph(8, 8);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(GetMovieGraphState(plain), 0);
    EXPECT_EQ(PlayMovieGraph(plain), 0);
    EXPECT_EQ(SetMovieGraphVolume(5000, plain), 0);
    EXPECT_EQ(GetMovieGraphTotalFrames(plain), 0);
    DeleteGraph(plain);
    EXPECT_EQ(GetMovieGraphState(plain), -1);
    EXPECT_EQ(PauseMovieGraph(plain), -1);
    EXPECT_EQ(SetMovieGraphVolume(5000, plain), -1);

    const Bytes bytes = Movie(32, 32);
    const int graph = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    ASSERT_GE(graph, 0);
    EXPECT_EQ(SetMovieGraphVolume(7000, graph), 0);
    EXPECT_EQ(GetMovieRecord(MovieOf(graph))->volume, 7000);
    DeleteGraph(graph);
}

TEST_F(MovieGraphTest, ShaderTextureSlotsAdvanceTheirMoviesOnly) {
    const Bytes bytes = Movie(32, 32);
    const int bound = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    const int unbound = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    const int gone = CreateEmptyGraph(8, 8);
    ASSERT_GE(bound, 0);
    ASSERT_GE(unbound, 0);
    ASSERT_EQ(SetShaderTextureGraph(3, bound), 0);
    ASSERT_EQ(SetShaderTextureGraph(0, gone), 0);
    DeleteGraph(gone);                       // a slot left holding a dead graph
    for (int graph : {bound, unbound}) {
        PlayMovieGraph(graph);
        GetMovieRecord(MovieOf(graph))->lastClock -= 250000;   // 250 ms have passed
    }
    const int64_t unboundClock = GetMovieRecord(MovieOf(unbound))->lastClock;
    EXPECT_EQ(UpdateAllMovieGraphs(), 0);
    // The advanced movie filled its graph with the frame due: frame 2, or
    // 3 on a machine slow enough to lose 50 ms in between.
    DrawGraphAt(0, 0, bound, 0);
    const uint32_t shown = test_support::SoftwareScreen::Pixel(8, 8);
    EXPECT_TRUE(Near(shown, kColours[2]) || Near(shown, kColours[3])) << std::hex << shown;
    EXPECT_GT(GetMovieRecord(MovieOf(bound))->lastClock, unboundClock);
    EXPECT_EQ(GetMovieRecord(MovieOf(unbound))->lastClock, unboundClock);   // never advanced
    for (int slot : {0, 3}) SetShaderTextureGraph(slot, -1);
    DeleteGraph(bound);
    DeleteGraph(unbound);
}

// A polygon batch of a movie graph moves the movie on as every draw of the
// graph does: the graph holds the frame due, also on the software path,
// where the batch itself draws nothing.
TEST_F(MovieGraphTest, APolygonBatchShowsTheFrameDue) {
    const Bytes bytes = Movie(32, 32);
    const int graph = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
    ASSERT_GE(graph, 0);
    ASSERT_EQ(PlayMovieGraph(graph), 0);
    MovieHandle* m = GetMovieRecord(MovieOf(graph));
    ASSERT_NE(m, nullptr);
    m->elapsed = 2 * 100000 + 50000;   // half a frame into frame 2
    m->lastClock = GetMicrosecondCount();
    const float batch[28] = {};
    EXPECT_EQ(DrawGraphPolygonBatch(batch, 0, graph), 0);
    const MEMIMG& view = GetGraphRecord(graph, 0)->view;
    const uint8_t* p = view.pixels + 8 * view.store->pitch + 8 * 4;
    EXPECT_TRUE(Near(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], kColours[2]))
        << std::hex << (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    DeleteGraph(graph);
}

} // namespace
