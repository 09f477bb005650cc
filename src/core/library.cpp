// Library life cycle. This first version starts only the main window and
// the clocks; the remaining modules join the sequence as they are written.
#include "core/library.h"
#include "core/char_code.h"
#include "core/sine_table.h"
#include "core/window.h"
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <mutex>

namespace DuZiz {
namespace {
struct LibrarySystemState {
    int started = 0;
    int endRequested = 0;
};
LibrarySystemState g_lib;
std::recursive_mutex g_apiLock;
int64_t g_counterFrequency = 0;
} // namespace

int InitializeLibrary() {
    if (g_lib.started) return 0;
    g_lib.endRequested = 0;
    InitCharCodeLayer();
    BuildSineTable();
    SetupCharCodeFromSystem();
    LARGE_INTEGER f;
    g_counterFrequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (StartMainWindow() != 0) {
        g_lib.endRequested = 1;
        CoUninitialize();
        return -1;
    }
    g_lib.started = 1;
    return 0;
}

int RunMessageStep() {
    HWND window = static_cast<HWND>(GetMainWindowHandle());
    MSG msg;
    int quit = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) quit = 1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (quit || !window || !IsWindow(window)) {
        g_lib.endRequested = 1;
        return -1;
    }
    return 0;
}

int TerminateLibrary() {
    if (!g_lib.started) return 0;
    EndMainWindow();
    CoUninitialize();
    g_lib.started = 0;
    return 0;
}

int LockedInitializeLibrary() {
    if (g_lib.started) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_apiLock);
    return InitializeLibrary();
}

int LockedRunMessageStep() {
    std::lock_guard<std::recursive_mutex> lock(g_apiLock);
    return RunMessageStep();
}

int LockedTerminateLibrary() {
    if (!g_lib.started) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_apiLock);
    return TerminateLibrary();
}

int IsLibraryStarted() { return g_lib.started; }
int IsEndRequested() { return g_lib.endRequested; }

int GetMillisecondCount() { return static_cast<int>(timeGetTime() & 0x7FFFFFFF); }

int64_t GetMicrosecondCount() {
    if (g_counterFrequency == 0) {
        LARGE_INTEGER f;
        g_counterFrequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }
    if (g_counterFrequency == 0) return int64_t(timeGetTime()) * 1000;
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Split so count * 1,000,000 cannot overflow 64 bits.
    uint64_t count = uint64_t(c.QuadPart), f = uint64_t(g_counterFrequency);
    return int64_t(count / f * 1000000u + count % f * 1000000u / f);
}

} // namespace DuZiz
