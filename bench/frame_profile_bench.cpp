// Where a frame of a running game goes: the real frame loop with every
// frame-loop hook and every scene module entry timed by the
// high-resolution counter, printed as microseconds per frame over 300
// frames after 120 of warm-up, against the frame length, and the CPU time
// of each thread of the process per frame. Software mode.
// The argument picks the game: "idle" (default, target sample_idle_game)
// or "sample" (the sample game).
//   tools/wine_run.sh build/bench/frame_profile_bench.exe [idle|sample]
#include "bench_game_ini.h"
#include "core/library_modules.h"
#include "engine/map/map_view_graphics.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_modules.h"
#include "engine/state/game_engine_state.h"
#include <windows.h>
#include <tlhelp32.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 120, kMeasured = 300;
constexpr double kFrameUs = 1e6 / 60;

struct Slot {
    const char* name;
    int64_t ticks = 0;
    int64_t calls = 0;
    int64_t frameTicks = 0;   // in the frame running now
};
// One measured frame: the time of its step and of every slot in it.
struct Frame {
    int64_t stepTicks;
    std::vector<int64_t> slotTicks;
};
std::vector<Frame> g_frameLog;
size_t g_firstModuleSlot = 0;   // the scene modules' slots start here
size_t g_endModuleSlot = 0;     // and end here
std::vector<Slot> g_slots;
bool g_measuring = false;
LARGE_INTEGER g_frequency;
int g_frames = 0;
int64_t g_wallStart = 0;
double g_cpuStart = 0;

int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double ProcessCpuSeconds() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto v = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

// The module a thread started in ("dsound.dll": a thread of the system's
// sound mixing; the program's own name: one of its threads).
std::string ThreadStartModule(HANDLE thread) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    constexpr int kStartAddress = 9;   // ThreadQuerySetWin32StartAddress
    void* start = nullptr;
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    if (query && query(thread, kStartAddress, &start, sizeof start, nullptr) == 0 &&
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<const char*>(start), &module))
        GetModuleFileNameA(module, path, MAX_PATH);
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}
std::vector<std::pair<DWORD, std::string>> g_threadModules;

// CPU seconds of every thread of the process, by thread id.
std::vector<std::pair<DWORD, double>> ThreadCpuSeconds() {
    std::vector<std::pair<DWORD, double>> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 t;
    t.dwSize = sizeof t;
    for (BOOL more = Thread32First(snapshot, &t); more; more = Thread32Next(snapshot, &t)) {
        if (t.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, t.th32ThreadID);
        if (!h) continue;
        bool known = false;
        for (const auto& [id, name] : g_threadModules) known = known || id == t.th32ThreadID;
        if (!known) g_threadModules.emplace_back(t.th32ThreadID, ThreadStartModule(h));
        FILETIME c, e, k, u;
        if (GetThreadTimes(h, &c, &e, &k, &u)) {
            auto v = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
            out.emplace_back(t.th32ThreadID, v(k) + v(u));
        }
        CloseHandle(h);
    }
    CloseHandle(snapshot);
    return out;
}
std::vector<std::pair<DWORD, double>> g_threadCpuStart;

int AddSlot(const char* name) {
    g_slots.push_back(Slot{name});
    return int(g_slots.size() - 1);
}

struct Section {
    int slot;
    int64_t start;
    explicit Section(int s) : slot(s), start(Now()) {}
    ~Section() {
        if (!g_measuring) return;
        const int64_t t = Now() - start;
        g_slots[size_t(slot)].ticks += t;
        g_slots[size_t(slot)].frameTicks += t;
        ++g_slots[size_t(slot)].calls;
    }
};

// Replaces a function-pointer entry by a timed call of the original.
#define TIME_ENTRY(table, field)                                                   \
    do {                                                                           \
        static decltype(table.field) original = table.field;                       \
        static const int slot = AddSlot(#field);                                   \
        if (original) table.field = [](auto... a) {                                \
            Section s(slot);                                                       \
            return original(a...);                                                 \
        };                                                                         \
    } while (0)

void Report() {
    const double wallUs = double(Now() - g_wallStart) * 1e6 / double(g_frequency.QuadPart);
    const double cpu = ProcessCpuSeconds() - g_cpuStart;
    std::printf("%d frames, %.1f us of wall time per frame; frame length (reference) %.1f us\n", kMeasured,
                wallUs / kMeasured, kFrameUs);
    std::printf("process CPU per frame %.1f us (%.1f %% of the frame length)\n", cpu * 1e6 / kMeasured,
                cpu * 1e6 / kMeasured / kFrameUs * 100);
    // Each thread's share of the process CPU: the main thread runs the
    // step and the present, the others sound, input and the library.
    for (const auto& [id, seconds] : ThreadCpuSeconds()) {
        double start = 0;
        for (const auto& [id0, s0] : g_threadCpuStart)
            if (id0 == id) start = s0;
        const double us = (seconds - start) * 1e6 / kMeasured;
        std::string module;
        for (const auto& [id1, name] : g_threadModules)
            if (id1 == id) module = name;
        if (us >= 1.0)
            std::printf("  thread %5lu%s CPU %9.1f us per frame  (started in %s)\n", static_cast<unsigned long>(id),
                        id == GetCurrentThreadId() ? " (main)" : "       ", us, module.c_str());
    }
    // The step as a whole, and what of it no scene module entry covers
    // (the step's own work: the draw order, the scroll, the scene calls).
    int64_t stepTicks = 0, moduleTicks = 0;
    for (const Frame& f : g_frameLog) {
        stepTicks += f.stepTicks;
        for (size_t k = g_firstModuleSlot; k < g_endModuleSlot; ++k) moduleTicks += f.slotTicks[k];
    }
    std::printf("game step %.1f us per frame, of which %.1f us outside the scene module entries\n",
                double(stepTicks) * 1e6 / double(g_frequency.QuadPart) / kMeasured,
                double(stepTicks - moduleTicks) * 1e6 / double(g_frequency.QuadPart) / kMeasured);
    // The slowest steps, with the entries that took a millisecond or more
    // of their frame (the present, input and waits before the step count).
    auto us = [](int64_t ticks) { return double(ticks) * 1e6 / double(g_frequency.QuadPart); };
    std::vector<Frame> slowest = g_frameLog;
    std::sort(slowest.begin(), slowest.end(), [](const Frame& a, const Frame& b) { return a.stepTicks > b.stepTicks; });
    for (size_t i = 0; i < slowest.size() && i < 3; ++i) {
        std::printf("  slow step %.1f us:", us(slowest[i].stepTicks));
        for (size_t k = 0; k < g_slots.size(); ++k)
            if (us(slowest[i].slotTicks[k]) >= 1000) std::printf(" %s %.1f", g_slots[k].name, us(slowest[i].slotTicks[k]));
        std::printf("\n");
    }
    std::vector<Slot> sorted = g_slots;
    std::sort(sorted.begin(), sorted.end(), [](const Slot& a, const Slot& b) { return a.ticks > b.ticks; });
    for (const Slot& s : sorted) {
        if (s.calls == 0) continue;
        const double us = double(s.ticks) * 1e6 / double(g_frequency.QuadPart) / kMeasured;
        std::printf("  %-26s %9.1f us per frame  %6.1f calls per frame  (%5.1f %% of the frame length)\n", s.name, us,
                    double(s.calls) / kMeasured, us / kFrameUs * 100);
    }
    std::fflush(stdout);
}

void (*g_step)(Game_Scene*) = nullptr;

void Step(Game_Scene* scene) {
    if (g_frames == 0) {
        // The program is assembled by now: time its scene modules.
        SceneModules& m = g_SceneModules;
        g_firstModuleSlot = g_slots.size();
        TIME_ENTRY(m, updateMap);
        TIME_ENTRY(m, runMainInterpreter);
        TIME_ENTRY(m, runParallelCommonEvents);
        TIME_ENTRY(m, updatePlayer);
        TIME_ENTRY(m, gatherDrawCharacters);
        TIME_ENTRY(m, drawCharacterSprite);
        TIME_ENTRY(m, updatePanoramaAndFog);
        TIME_ENTRY(m, drawPanorama);
        TIME_ENTRY(m, firstTilePassHides);
        TIME_ENTRY(m, drawFog);
        TIME_ENTRY(m, drawTileLayers);
        {
            // The tile layers once more, by pass.
            static decltype(m.drawTileLayers) original = m.drawTileLayers;
            static const int slots[3] = {AddSlot("  tile pass 0"), AddSlot("  tile pass 1"), AddSlot("  tile pass 2")};
            m.drawTileLayers = [](int pass, int32_t row) {
                Section s(slots[std::clamp(pass, 0, 2)]);
                original(pass, row);
            };
        }
        TIME_ENTRY(m, updateChoiceWindow);
        TIME_ENTRY(m, updateMessageWindow);
        TIME_ENTRY(m, updatePictures);
        TIME_ENTRY(m, drawPictureBand);
        TIME_ENTRY(m, drawMessageWindow);
        TIME_ENTRY(m, drawChoiceWindow);
        TIME_ENTRY(m, drawTextInputBoxes);
        TIME_ENTRY(m, updateSound);
        TIME_ENTRY(m, updateTransition);
        TIME_ENTRY(m, updateScreenTone);
        TIME_ENTRY(m, drawScreenTone);
        TIME_ENTRY(m, drawScreenTransition);
        TIME_ENTRY(m, drawScreenEffect);
        TIME_ENTRY(m, captureMapScreen);
        TIME_ENTRY(m, disableMaskScreen);
        TIME_ENTRY(m, pollDownload);
        TIME_ENTRY(m, flushSaveWrites);
        TIME_ENTRY(m, drawInfoLine);
        TIME_ENTRY(m, clearDrawTarget);
        TIME_ENTRY(m, setDrawColorScale);
        TIME_ENTRY(m, setTextureFilter);
        TIME_ENTRY(m, setDrawBlend);
        TIME_ENTRY(m, drawBox);
        TIME_ENTRY(m, drawCapturedScreen);
        g_endModuleSlot = g_slots.size();
        // The map view's calls of the library (inside the tile and sprite
        // entries above).
        MapViewGraphics& v = g_MapViewGraphics;
        TIME_ENTRY(v, drawAt);
        TIME_ENTRY(v, querySize);
        TIME_ENTRY(v, drawCoverage);
        TIME_ENTRY(v, putBackDrawArea);
        TIME_ENTRY(v, keepDrawArea);
        TIME_ENTRY(v, drawArea);
        // The upkeep of the library's message step.
        DuZiz::LibraryModuleTable& l = DuZiz::LibraryModules;
        TIME_ENTRY(l, FullScreenCursorUpkeep);
        TIME_ENTRY(l, DrainActivationEvents);
        TIME_ENTRY(l, DeleteStoppedTemporarySounds);
        TIME_ENTRY(l, ReleaseIdleUploadBuffers);
        TIME_ENTRY(l, ProcessDeferredHandleDeletes);
        TIME_ENTRY(l, ProcessMainThreadCalls);
        TIME_ENTRY(l, UpdateMusicHandles);
        TIME_ENTRY(l, UpdateKeyboardState);
        TIME_ENTRY(l, UpdateJoypadVibrationTimers);
        TIME_ENTRY(l, PumpNetworkMessages);
        TIME_ENTRY(l, UpdateTrackedHeapTime);
        TIME_ENTRY(l, CheckSoundDeviceChange);
        TIME_ENTRY(l, ProcessTextInput);
    }
    if (g_frames == kWarmUp) {
        g_measuring = true;
        g_wallStart = Now();
        g_cpuStart = ProcessCpuSeconds();
        g_threadCpuStart = ThreadCpuSeconds();
    }
    const int64_t stepStart = Now();
    g_step(scene);
    if (g_measuring) {
        Frame f{Now() - stepStart, {}};
        for (Slot& slot : g_slots) {
            f.slotTicks.push_back(slot.frameTicks);
            slot.frameTicks = 0;
        }
        g_frameLog.push_back(std::move(f));
    }
    if (++g_frames < kWarmUp + kMeasured) return;
    g_measuring = false;
    Report();
    g_EngineState.SceneState = -1;
}

} // namespace

int main(int argc, char** argv) {
    QueryPerformanceFrequency(&g_frequency);
    const bool sample = argc > 1 && std::strcmp(argv[1], "sample") == 0;
    EngineHooks& h = g_EngineHooks;
    g_step = h.stepFrame;
    h.stepFrame = Step;
    TIME_ENTRY(h, present);
    TIME_ENTRY(h, messageStep);
    TIME_ENTRY(h, waitMs);
    TIME_ENTRY(h, sleepUntilUs);
    TIME_ENTRY(h, systemKeys);
    TIME_ENTRY(h, windowActive);
    TIME_ENTRY(h, isForeground);
    InputDevices& d = g_InputDevices;
    TIME_ENTRY(d, getAllKeyStates);
    TIME_ENTRY(d, padInputBits);
    TIME_ENTRY(d, padDirectInput);
    TIME_ENTRY(d, padXInput);
    TIME_ENTRY(d, padType);
    TIME_ENTRY(d, mousePosition);
    TIME_ENTRY(d, mouseButtons);
    TIME_ENTRY(d, mouseWheel);
    TIME_ENTRY(d, setCursorVisible);
    PlayGameFromBench("[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n",
                      sample ? "../sample/Data/" : "../sample_idle/Data/");
}
