// Runs the frame loop of a 60 fps game with the real clock: the idle
// sample (a 640 x 480 screen, nothing moving; target sample_idle_game
// writes it) in software mode, waits and presents included. Prints the
// frame interval (mean, spread, shortest, longest), the count of frames
// that started closer than the loop's 16,650 us, the process CPU time per
// frame against the frame length, and the cost of one message step.
// Reference: Sleep(16) measured the same way in the same run.
//   cmake --build build --target frame_loop_bench sample_idle_game
//   cd build/bench && ../../tools/wine_run.sh frame_loop_bench.exe
#include "bench_game_ini.h"
#include "core/library.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/state/game_engine_state.h"
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
std::vector<int64_t> g_starts;
int g_frames = 0;
constexpr int kWarmUp = 120, kMeasured = 300;

int64_t MicrosecondsNow() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return int64_t(double(now.QuadPart) * 1e6 / double(frequency.QuadPart));
}

double CpuSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto v = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

void Report(const char* name, const std::vector<int64_t>& starts, double cpu) {
    std::vector<double> gaps;
    for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(double(starts[i] - starts[i - 1]));
    double mean = 0, var = 0, lo = 1e18;
    for (double g : gaps) { mean += g; lo = std::min(lo, g); }
    mean /= double(gaps.size());
    for (double g : gaps) var += (g - mean) * (g - mean);
    double hi = 0;
    for (double g : gaps) hi = std::max(hi, g);
    int close = 0;
    for (double g : gaps) close += g < 16650 ? 1 : 0;
    std::printf("%-22s frames %3zu  mean %8.1f us  stddev %7.1f us  shortest %8.1f us  longest %8.1f us  "
                "below 16650 us: %d  cpu/frame %6.3f ms (%.1f %% of the frame)\n",
                name, gaps.size(), mean, std::sqrt(var / double(gaps.size())), lo, hi, close,
                cpu * 1000 / double(gaps.size()), cpu * 1e6 / double(gaps.size()) / mean * 100);
    std::fflush(stdout);
}

double g_cpuStart = 0;

// The game's own step, timed from the loop's frame starts; the first frame
// also times the message step the waits run.
void Step(Game_Scene* scene) {
    DefaultEngineHooks().stepFrame(scene);
    ++g_frames;
    if (g_frames == 1) {
        constexpr int kSteps = 200;
        const int64_t t0 = MicrosecondsNow();
        const double c0 = CpuSeconds();
        for (int i = 0; i < kSteps; ++i) DuZiz::LockedRunMessageStep();
        std::printf("message step: %.1f us (cpu %.1f us)\n", double(MicrosecondsNow() - t0) / kSteps,
                    (CpuSeconds() - c0) * 1e6 / kSteps);
    }
    if (g_frames == kWarmUp) g_cpuStart = CpuSeconds();
    if (g_frames >= kWarmUp) g_starts.push_back(scene->FrameStartUs);
    if (g_frames >= kWarmUp + kMeasured) {
        Report("frame loop (60 fps)", g_starts, CpuSeconds() - g_cpuStart);
        g_EngineState.SceneState = -1;   // leave the main loop: the program shuts down
    }
}
} // namespace

int main() {
    // Reference: a plain Sleep(16) loop, before the game starts.
    std::vector<int64_t> ref;
    const double cpu0 = CpuSeconds();
    for (int i = 0; i <= 100; ++i) {
        ref.push_back(MicrosecondsNow());
        Sleep(16);
    }
    Report("Sleep(16) reference", ref, CpuSeconds() - cpu0);

    g_EngineHooks.stepFrame = Step;
    PlayGameFromBench("[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n",
                      "../sample_idle/Data/");
}
