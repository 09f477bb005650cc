// The running sample game on each way of drawing, side by side: Direct3D
// 11 (the default), Direct3D 9 (the player's setting for the old
// interface) and the software path. Each runs in a process of its own (one
// library per process), started by this program with the back end's name:
// 600 frames after 120 of warm-up, the mean game step (updates and drawing
// of a frame, the wait and the flip excluded) and the process CPU time per
// frame (presentation, sound and library threads included), printed
// against the frame length of a 60 fps game.
// Run from the build folder: the game is the written sample beside it.
//   tools/wine_run.sh build/bench/back_end_frame_bench.exe
#include "bench_game_ini.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/state/game_engine_state.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWarmUp = 120, kMeasured = 600;
constexpr double kFrameUs = 1e6 / 60;

struct BackEnd {
    const char* name;
    const char* settings;   // Game.ini lines beside the window and frame-skip ones
};
const BackEnd kBackEnds[] = {
    {"Direct3D 11", ""},
    {"Direct3D 9", "Old_DirectX_Use=1\r\n"},
    {"software", "SoftModeFlag=1\r\n"},
};

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

double ProcessCpuSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto v = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

// ---- One back end, in the child process. ----

LARGE_INTEGER g_frequency;
double g_stepUsTotal = 0, g_cpuStart = 0;
int g_frames = 0;
std::wstring g_resultFile;

void TimedStep(Game_Scene* scene) {
    if (g_frames == kWarmUp) g_cpuStart = ProcessCpuSeconds();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    scene->StepFrame();
    QueryPerformanceCounter(&t1);
    if (g_frames >= kWarmUp) g_stepUsTotal += double(t1.QuadPart - t0.QuadPart) * 1e6 / double(g_frequency.QuadPart);
    if (++g_frames < kWarmUp + kMeasured) return;
    const double cpuUs = (ProcessCpuSeconds() - g_cpuStart) * 1e6 / kMeasured;
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.1f %.1f\n", g_stepUsTotal / kMeasured, cpuUs);
    HANDLE out = CreateFileW(g_resultFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, line, DWORD(n), &written, nullptr);
        CloseHandle(out);
    }
    g_EngineState.SceneState = -1;   // leave the main loop: the program shuts down
}

void RunOne(const BackEnd& backEnd) {
    QueryPerformanceFrequency(&g_frequency);
    g_EngineHooks.stepFrame = TimedStep;
    PlayGameFromBench(std::string("[DEFAULT]\r\nStart=0\r\n") + backEnd.settings + "WindowModeFlag=1\r\nFrameSkip=0\r\n",
                      "../sample/Data/");
}

// ---- The table, in the parent. ----

bool RunChild(int index, double* stepUs, double* cpuUs) {
    const std::wstring result = ProgramFolder() + L"back_end_result.txt";
    DeleteFileW(result.c_str());
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" " + std::to_wstring(index) + L" \"" + result + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // A back end that does not reach the end of its frames in ten minutes
    // is ended, so that the next one can start (one library at a time).
    if (WaitForSingleObject(pi.hProcess, 600000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE* f = _wfopen(result.c_str(), L"rb");
    if (!f) return false;
    const bool read = std::fscanf(f, "%lf %lf", stepUs, cpuUs) == 2;
    std::fclose(f);
    DeleteFileW(result.c_str());
    return read;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3) {
        const int index = std::atoi(argv[1]);
        if (index < 0 || index >= int(sizeof kBackEnds / sizeof kBackEnds[0])) return 1;
        const std::string file = argv[2];
        g_resultFile.assign(file.begin(), file.end());
        RunOne(kBackEnds[index]);
        return 0;
    }
    std::printf("sample game, %d frames after %d of warm-up, each back end in its own process\n", kMeasured, kWarmUp);
    std::printf("%-12s %14s %14s %16s\n", "back end", "game step us", "CPU/frame us", "frame length us");
    for (int i = 0; i < int(sizeof kBackEnds / sizeof kBackEnds[0]); ++i) {
        double step = 0, cpu = 0;
        if (RunChild(i, &step, &cpu))
            std::printf("%-12s %14.1f %14.1f %16.1f  (CPU %5.1f %% of the frame)\n", kBackEnds[i].name, step, cpu,
                        kFrameUs, cpu / kFrameUs * 100);
        else
            std::printf("%-12s %14s %14s %16.1f\n", kBackEnds[i].name, "did not run", "-", kFrameUs);
        std::fflush(stdout);
    }
    return 0;
}
