// The running sample game in software mode: the time of one game step (the
// updates and the drawing of a frame; the frame wait and the flip excluded)
// over 600 frames after 120 frames of warm-up, mean and slowest, printed
// against the frame length of a 60 fps game. The process CPU time over the
// same frames (the sound and library threads included) stands beside it.
// The map view scrolls one pixel a frame, right to the map's edge and back,
// by the map's own scroll steps, while the walker walks its route: the
// tiles and characters are drawn anew at a new place every frame.
// Run from the build folder: the game is the written sample beside it.
//   tools/wine_run.sh build/bench/sample_game_frame_bench.exe
#include "bench_game_ini.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/state/game_engine_state.h"
#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 120, kMeasured = 600;
constexpr double kFrameUs = 1e6 / 60;
std::vector<double> g_stepUs;
int g_frames = 0;
double g_cpuStart = 0;
LARGE_INTEGER g_frequency;
int g_scrollStep = 4;   // quarter pixels: one pixel a frame
int32_t g_leftmost = INT32_MAX, g_rightmost = INT32_MIN;

// One pixel further; at the map's edge the view turns back.
void ScrollTheView() {
    const int32_t before = g_MapState.displayX;
    if (g_scrollStep > 0) g_MapState.ScrollRight(g_scrollStep);
    else g_MapState.ScrollLeft(-g_scrollStep);
    if (g_MapState.displayX == before) {
        g_scrollStep = -g_scrollStep;
        if (g_scrollStep > 0) g_MapState.ScrollRight(g_scrollStep);
        else g_MapState.ScrollLeft(-g_scrollStep);
    }
}

double ProcessCpuSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto v = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

void TimedStep(Game_Scene* scene) {
    if (g_frames == kWarmUp) g_cpuStart = ProcessCpuSeconds();
    ScrollTheView();
    if (g_frames >= kWarmUp) {
        g_leftmost = std::min(g_leftmost, g_MapState.displayX / 4);
        g_rightmost = std::max(g_rightmost, g_MapState.displayX / 4);
    }
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    scene->StepFrame();
    QueryPerformanceCounter(&t1);
    if (g_frames >= kWarmUp) g_stepUs.push_back(double(t1.QuadPart - t0.QuadPart) * 1e6 / double(g_frequency.QuadPart));
    if (++g_frames < kWarmUp + kMeasured) return;
    const double cpu = ProcessCpuSeconds() - g_cpuStart;
    double mean = 0, slowest = 0;
    for (double us : g_stepUs) mean += us, slowest = std::max(slowest, us);
    mean /= double(g_stepUs.size());
    std::printf("sample game, software mode, %d frames after %d of warm-up, the view scrolled over x %d to %d\n",
                kMeasured, kWarmUp, g_leftmost, g_rightmost);
    std::printf("frame length (reference)  %8.1f us\n", kFrameUs);
    std::printf("game step, mean           %8.1f us  (%5.1f %% of the frame)\n", mean, mean / kFrameUs * 100);
    std::printf("game step, slowest        %8.1f us  (%5.1f %% of the frame)\n", slowest, slowest / kFrameUs * 100);
    std::printf("process CPU per frame     %8.1f us  (%5.1f %% of the frame)\n", cpu * 1e6 / kMeasured,
                cpu * 1e6 / kMeasured / kFrameUs * 100);
    std::fflush(stdout);
    g_EngineState.SceneState = -1;   // leave the main loop: the program shuts down
}

} // namespace

int main() {
    QueryPerformanceFrequency(&g_frequency);
    g_EngineHooks.stepFrame = TimedStep;
    // Software mode in a window.
    PlayGameFromBench("[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n",
                      "../sample/Data/");
}
