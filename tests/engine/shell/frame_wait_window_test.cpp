// The frame loop's own wait under the real window and clock: how often it
// serves the window while it waits, and that it never returns early.
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "engine/shell/game_scene.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

int g_steps = 0;
int CountStep() {
    ++g_steps;
    return 0;
}

TEST(FrameWaitWindow, AFramesWaitServesTheWindowOnceAndALongWaitAtIntervals) {
    using namespace DuZiz;
    EnsureWindowsApi();
    ChangeScreenMode(320, 240, 32, 60);
    g_WindowState.windowed = 1;
    SetWindowScale(1.0, -1.0);
    ASSERT_EQ(StartMainWindow(), 0);
    while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
    g_WindowState.runInBackground = 1;
    const auto saved = LibraryModules.UpdateTrackedHeapTime;
    LibraryModules.UpdateTrackedHeapTime = &CountStep;   // runs once in every message step
    const auto sleepUntil = DefaultEngineHooks().sleepUntilUs;

    struct Case {
        int64_t waitUs;
        int fewestSteps, mostSteps;
    };
    // The first wait also learns what a message step costs.
    const Case cases[] = {{12000, 1, 1}, {12000, 1, 1}, {60000, 3, 20}};
    for (const Case& c : cases) {
        g_steps = 0;
        const int64_t target = GetMicrosecondCount() + c.waitUs;
        sleepUntil(target);
        EXPECT_GE(GetMicrosecondCount(), target) << c.waitUs;
        EXPECT_GE(g_steps, c.fewestSteps) << c.waitUs;
        EXPECT_LE(g_steps, c.mostSteps) << c.waitUs;
    }

    LibraryModules.UpdateTrackedHeapTime = saved;
    EndMainWindow();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    g_WindowState.quit = 0;
    g_WindowState.runInBackground = 0;
    g_LibrarySystem.endRequested = 0;
    g_WindowState.className[0] = 0;
}

} // namespace
