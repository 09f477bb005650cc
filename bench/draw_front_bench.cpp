// The graphics front end's cost per draw on the software path: 100,000
// draws of a 16 x 16 graph with DrawGraphAt and of a 16 x 16 box with
// DrawBoxFront onto a 640 x 480 32-bit software screen, printed as draws a
// second against the software renderer's own MemImg_Blit and
// MemImg_FillBox of the same pixels in the same run (the front end adds
// the draw-area test, the handle check and the path choice).
#include "core/library.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg_draw.h"
#include <windows.h>
#include <cstdio>

using namespace DuZiz;

namespace {

constexpr int kDraws = 100000, kSize = 16;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Draws a second over kDraws calls of draw(i), after one warm-up.
template <class Draw>
double DrawsPerSecond(Draw&& draw) {
    draw(0);
    const double start = Seconds();
    for (int i = 0; i < kDraws; ++i) draw(i);
    return kDraws / (Seconds() - start);
}

} // namespace

int main() {
    g_LibrarySystem.started = 1;
    g_GraphicsSystemState.initialised = 1;
    g_GraphicsSystemState.screen.width = 640;
    g_GraphicsSystemState.screen.height = 480;
    g_GraphicsSystemState.screen.colorBitDepth = 32;
    MemImg_BuildTables();
    ResetGraphCreateOptionsAtStart();
    if (InitializeGraphHandles() < 0 || CreateSoftwareScreens() < 0) {
        std::printf("could not start the software screens\n");
        return 1;
    }
    ResetDrawState();
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    const int graph = AddGraphHandle(-1, 0);
    if (graph < 0 || SetupGraphRecord(&settings, graph, kSize, kSize, 0, 0, 0, 0, 0, -1, 0) < 0) {
        std::printf("could not create the graph\n");
        return 1;
    }
    MEMIMG* screen = GetMainSoftwareScreen();
    const MEMIMG* sprite = &GetGraphRecord(graph, 0)->view;
    auto x = [](int i) { return (i * 37) % (640 - kSize); };
    auto y = [](int i) { return (i * 53) % (480 - kSize); };

    std::printf("%d draws of %dx%d pixels onto a 640x480 32-bit software screen; thousand draws a second\n", kDraws,
                kSize, kSize);
    const double blit = DrawsPerSecond([&](int i) { MemImg_Blit(screen, sprite, x(i), y(i), 0, nullptr); });
    const double front = DrawsPerSecond([&](int i) { DrawGraphAt(x(i), y(i), graph, 0); });
    std::printf("graph  MemImg_Blit %8.1f   DrawGraphAt  %8.1f (%.0f%% of the renderer's rate)\n", blit / 1e3,
                front / 1e3, 100 * front / blit);
    const double fill = DrawsPerSecond([&](int i) {
        const IntRect r = {x(i), y(i), x(i) + kSize, y(i) + kSize};
        MemImg_FillBox(screen, &r, 0x123456);
    });
    const double box = DrawsPerSecond([&](int i) { DrawBoxFront(x(i), y(i), x(i) + kSize, y(i) + kSize, 0x123456, 1); });
    std::printf("box    MemImg_FillBox %5.1f   DrawBoxFront %8.1f (%.0f%% of the renderer's rate)\n", fill / 1e3,
                box / 1e3, 100 * box / fill);
    DeleteGraph(graph);
    ReleaseSoftwareScreens();
    TerminateGraphHandles();
    return 0;
}
