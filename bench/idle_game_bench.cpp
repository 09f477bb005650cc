// An idle game: the idle sample (a 640 x 480 screen, one 20 x 15 map,
// nothing moving; target sample_idle_game writes it) run by the real frame
// loop, waits and presents included. Prints the time from the process's
// start to its first presented game frame, and the process CPU time per
// second of play over ten seconds after two seconds of warm-up, against one
// core. Software mode by default; "d3d9" as the argument starts on
// Direct3D 9 instead, "d3d11" on Direct3D 11 (the line "graphics interface
// in use" tells what the start got). Beside the start-up it prints the two
// parts of it that the program does not control, measured in the same run: the
// process's own start (creation to main) and the time the platform takes
// to make the DirectDraw object the graphics start must make (timed
// around CoCreateInstance) and, on Direct3D 9, its Direct3D object and
// device.
//   cmake --build build --target idle_game_bench sample_idle_game
//   tools/wine_run.sh build/bench/idle_game_bench.exe [d3d9|d3d11]
#include "bench_game_ini.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/state/game_engine_state.h"
#include "core/win_api.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/gpu/device_dispatch.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWarmUpFrames = 120;
constexpr double kMeasuredSeconds = 10.0;

int g_steps = 0;
bool g_firstShown = false;
double g_startUpSeconds = 0;
double g_cpuStart = 0, g_wallStart = 0;
uint64_t g_processStart = 0;   // 100 ns since 1601
double g_processToMainSeconds = 0;
double g_directDrawSeconds = 0;
decltype(DuZiz::WinApi.CoCreateInstance) g_coCreateInstance = nullptr;
double g_d3d9ObjectSeconds = 0, g_d3d9DeviceSeconds = 0;
using Create9 = IDirect3D9*(WINAPI*)(UINT);
using Create9Ex = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
Create9 g_create9 = nullptr;
Create9Ex g_create9Ex = nullptr;
decltype(DuZiz::D3D9Platform.GetProcAddress) g_getProcAddress = nullptr;
decltype(DuZiz::D3D9Platform.CreateDevice) g_createDevice = nullptr;
decltype(DuZiz::D3D9Platform.CreateDeviceEx) g_createDeviceEx = nullptr;

uint64_t Ticks(FILETIME f) { return uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime; }

uint64_t NowTicks() {
    FILETIME f;
    GetSystemTimeAsFileTime(&f);
    return Ticks(f);
}

double ProcessCpuSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    return double(Ticks(k) + Ticks(u)) / 1e7;
}

double WallSeconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Adds the time `call` takes to `seconds` and passes its result on.
template <class Call> auto Timed(double& seconds, Call call) {
    const double start = WallSeconds();
    auto result = call();
    seconds += WallSeconds() - start;
    return result;
}

IDirect3D9* WINAPI TimedCreate9(UINT version) {
    return Timed(g_d3d9ObjectSeconds, [&] { return g_create9(version); });
}
HRESULT WINAPI TimedCreate9Ex(UINT version, IDirect3D9Ex** object) {
    return Timed(g_d3d9ObjectSeconds, [&] { return g_create9Ex(version, object); });
}
FARPROC WINAPI TimedGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC f = g_getProcAddress(module, name);
    if (!f || reinterpret_cast<uintptr_t>(name) <= 0xFFFF) return f;
    if (std::strcmp(name, "Direct3DCreate9") == 0) {
        g_create9 = reinterpret_cast<Create9>(reinterpret_cast<void*>(f));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TimedCreate9));
    }
    if (std::strcmp(name, "Direct3DCreate9Ex") == 0) {
        g_create9Ex = reinterpret_cast<Create9Ex>(reinterpret_cast<void*>(f));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TimedCreate9Ex));
    }
    return f;
}
HRESULT TimedCreateDevice(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                          D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    return Timed(g_d3d9DeviceSeconds, [&] { return g_createDevice(object, adapter, type, focus, flags, params, out); });
}
HRESULT TimedCreateDeviceEx(IDirect3D9Ex* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                            D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out) {
    return Timed(g_d3d9DeviceSeconds,
                 [&] { return g_createDeviceEx(object, adapter, type, focus, flags, params, mode, out); });
}

const GUID kIidDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

HRESULT WINAPI TimedCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                                     LPVOID* object) {
    double ignored = 0;
    double& seconds = IsEqualGUID(interfaceId, kIidDirectDraw7) ? g_directDrawSeconds : ignored;
    return Timed(seconds, [&] { return g_coCreateInstance(classId, outer, context, interfaceId, object); });
}

void Present() {
    DefaultEngineHooks().present();
    if (g_steps > 0 && !g_firstShown) {
        g_firstShown = true;
        g_startUpSeconds = double(NowTicks() - g_processStart) / 1e7;
    }
}

void Step(Game_Scene* scene) {
    DefaultEngineHooks().stepFrame(scene);
    if (++g_steps == kWarmUpFrames) {
        g_cpuStart = ProcessCpuSeconds();
        g_wallStart = WallSeconds();
        return;
    }
    if (g_steps < kWarmUpFrames) return;
    const double wall = WallSeconds() - g_wallStart;
    if (wall < kMeasuredSeconds) return;
    const double cpu = ProcessCpuSeconds() - g_cpuStart;
    std::printf("start-up to the first presented game frame   %7.2f s\n", g_startUpSeconds);
    std::printf("  process creation to main (reference)        %7.2f s\n", g_processToMainSeconds);
    std::printf("  the platform making the DirectDraw object   %7.2f s (%.0f %% of the start-up)\n",
                g_directDrawSeconds, 100.0 * g_directDrawSeconds / g_startUpSeconds);
    double rest = g_startUpSeconds - g_processToMainSeconds - g_directDrawSeconds;
    if (g_d3d9ObjectSeconds > 0 || g_d3d9DeviceSeconds > 0) {
        std::printf("  the platform making the Direct3D 9 object   %7.2f s\n", g_d3d9ObjectSeconds);
        std::printf("  the platform making the Direct3D 9 device   %7.2f s\n", g_d3d9DeviceSeconds);
        rest -= g_d3d9ObjectSeconds + g_d3d9DeviceSeconds;
    }
    std::printf("  the rest                                    %7.2f s\n", rest);
    const int api = DuZiz::GraphicsApiType;
    std::printf("graphics interface in use: %s\n",
                api == 2 ? "Direct3D 11" : api == 1 ? "Direct3D 9" : "none (software drawing)");
    std::printf("idle game, %d frames in %.1f s (%.1f per second)\n", g_steps - kWarmUpFrames, wall,
                (g_steps - kWarmUpFrames) / wall);
    std::printf("one core (reference)                          %7.3f s per second\n", 1.0);
    std::printf("process CPU per second of play                %7.3f s per second (%.2f of a core)\n", cpu / wall,
                cpu / wall);
    std::fflush(stdout);
    g_EngineState.SceneState = -1;   // leave the main loop: the program shuts down
}

} // namespace

int main(int argc, char** argv) {
    FILETIME created, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &created, &e, &k, &u);
    g_processStart = Ticks(created);
    g_processToMainSeconds = double(NowTicks() - g_processStart) / 1e7;
    DuZiz::EnsureWindowsApi();
    g_coCreateInstance = DuZiz::WinApi.CoCreateInstance;
    if (g_coCreateInstance) DuZiz::WinApi.CoCreateInstance = TimedCoCreateInstance;
    g_getProcAddress = DuZiz::D3D9Platform.GetProcAddress;
    g_createDevice = DuZiz::D3D9Platform.CreateDevice;
    g_createDeviceEx = DuZiz::D3D9Platform.CreateDeviceEx;
    DuZiz::D3D9Platform.GetProcAddress = TimedGetProcAddress;
    DuZiz::D3D9Platform.CreateDevice = TimedCreateDevice;
    DuZiz::D3D9Platform.CreateDeviceEx = TimedCreateDeviceEx;
    const bool d3d9 = argc > 1 && std::strcmp(argv[1], "d3d9") == 0;
    const bool d3d11 = argc > 1 && std::strcmp(argv[1], "d3d11") == 0;
    g_EngineHooks.present = Present;
    g_EngineHooks.stepFrame = Step;
    std::printf("%s mode\n", d3d9 ? "Direct3D 9" : d3d11 ? "Direct3D 11" : "software");
    PlayGameFromBench(std::string("[DEFAULT]\r\nStart=0\r\nSoftModeFlag=") + (d3d9 || d3d11 ? "0" : "1") +
                          "\r\nWindowModeFlag=1\r\nFrameSkip=0\r\nOld_DirectX_Use=" + (d3d9 ? "1" : "0") + "\r\n",
                      "../sample_idle/Data/");
}
