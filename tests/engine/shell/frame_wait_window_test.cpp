// The frame loop's own wait under the real window and clock: how often it
// serves the window while it waits, and that it never returns early. The
// wait follows the loop's own message step, so a frame's wait is one sleep
// without a step; a longer one serves the window between its slices, and
// a message that comes while it waits is taken by a step at once.
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "engine/shell/game_scene.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <windows.h>

namespace {

int g_steps = 0;
int CountStep() {
    ++g_steps;
    return 0;
}

TEST(FrameWaitWindow, AFramesWaitStepsOnlyWhenAMessageComesAndALongWaitServesTheWindowAtIntervals) {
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

    // A long wait serves the window after each of its 17 ms sleeps but the
    // last; that it does so at least twice shows only if the wait holds
    // three sleeps. On a busy machine a step can take 30 ms or more, so the
    // long wait is made long enough for what a step takes here and now, and
    // its bounds follow its length.
    int64_t longestStepUs = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = GetMicrosecondCount();
        ASSERT_EQ(LockedRunMessageStep(), 0);
        longestStepUs = std::max(longestStepUs, GetMicrosecondCount() - before);
    }
    const int64_t longUs = std::max<int64_t>(60000, 4 * (17000 + 2 * longestStepUs));
    const int longMost = int(20 * longUs / 60000);

    // A message posted after the last step (a click that activates the
    // window, say) wakes the frame's sleep, and a step takes it before the
    // wait ends.
    struct Case {
        int64_t waitUs;
        bool message;
        int fewestSteps, mostSteps;
    };
    const Case cases[] = {{12000, false, 0, 0}, {12000, false, 0, 0}, {12000, true, 1, 1}, {longUs, false, 2, longMost}};
    HWND window = static_cast<HWND>(QueryMainWindow());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? "a message comes" : "nothing comes");
        g_steps = 0;
        if (c.message) ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
        const int64_t target = GetMicrosecondCount() + c.waitUs;
        sleepUntil(target);
        EXPECT_GE(GetMicrosecondCount(), target) << c.waitUs;
        EXPECT_GE(g_steps, c.fewestSteps) << c.waitUs;
        EXPECT_LE(g_steps, c.mostSteps) << c.waitUs;
        MSG left;
        EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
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
