// Runs the frame loop of a 60 fps game with the real clock and prints the
// frame interval (mean, spread, shortest), the count of frames that
// started closer than the loop's 16,650 us, and the CPU time per idle
// frame against the frame length. Reference: Sleep(16) measured the same
// way in the same run.
#include "core/library.h"
#include "core/window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/program_assembly.h"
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
    std::printf("  (longest %.1f us)\n", hi);
    int close = 0;
    for (double g : gaps) close += g < 16650 ? 1 : 0;
    std::printf("%-22s frames %3zu  mean %8.1f us  stddev %7.1f us  shortest %8.1f us  below 16650 us: %d  "
                "cpu/frame %6.3f ms (%.1f %% of the frame)\n",
                name, gaps.size(), mean, std::sqrt(var / double(gaps.size())), lo, close,
                cpu * 1000 / double(gaps.size()), cpu * 1e6 / double(gaps.size()) / mean * 100);
}
} // namespace

int main() {
    AssembleLibraryModules();
    DuZiz::ChangeScreenMode(640, 480, 32, 60);
    if (DuZiz::LockedInitializeLibrary() != 0) {
        std::printf("library start failed\n");
        return 1;
    }
    MainWindowHandle = DuZiz::GetMainWindowHandle();
    FrameInterval = 1;

    HANDLE fine = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* high resolution */, TIMER_ALL_ACCESS);
    std::printf("high-resolution waitable timer: %s\n", fine ? "yes" : "no (ordinary timer)");
    if (fine) CloseHandle(fine);
    // The cost of one message step, which the waits run between sleeps.
    {
        const int64_t t0 = DuZiz::GetMicrosecondCount();
        const double c0 = CpuSeconds();
        for (int i = 0; i < 1000; ++i) DuZiz::LockedRunMessageStep();
        std::printf("message step: %.1f us (cpu %.1f us)\n", double(DuZiz::GetMicrosecondCount() - t0) / 1000.0,
                    (CpuSeconds() - c0) * 1e3);
    }
    // Reference: a plain Sleep(16) loop.
    std::vector<int64_t> ref;
    double cpu0 = CpuSeconds();
    for (int i = 0; i <= 100; ++i) {
        ref.push_back(DuZiz::GetMicrosecondCount());
        Sleep(16);
    }
    Report("Sleep(16) reference", ref, CpuSeconds() - cpu0);

    static double cpuStart = 0;
    g_EngineHooks.stepFrame = [](Game_Scene* scene) {
        scene->StepFrame();
        ++g_frames;
        if (g_frames == kWarmUp) cpuStart = CpuSeconds();
        if (g_frames >= kWarmUp) g_starts.push_back(scene->FrameStartUs);
        if (g_frames >= kWarmUp + kMeasured) g_EngineState.SceneState = -1;
    };
    g_EngineState.SceneState = 1;
    Game_Scene scene;
    scene.Construct();
    scene.RunFrameLoop();
    Report("frame loop (60 fps)", g_starts, CpuSeconds() - cpuStart);
    DuZiz::LockedTerminateLibrary();
    return 0;
}
