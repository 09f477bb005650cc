// Under the real window: keys sent to the main window arrive in the
// engine's input record through the library's keyboard.
#include "core/library.h"
#include "core/win_api.h"
#include "core/window.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_system_state.h"
#include "font_input/input/input.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The null window handle takes the messages of every window owned by the calling thread, so this
// must run on the thread that created the main window. It returns once the queue is empty and does
// not wait.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void SendKey(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // Key slots in the record follow scan codes rather than virtual keys: 'Z' maps to 44, the slot
    // checked in the test.
    in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

// Updates the record like the frame loop until `done` holds (at most ~2 s).
template <typename Done>
bool UpdateUntil(Done done) {
    for (int i = 0; i < 400; ++i) {
        // Messages first, then the library's keyboard, then the record, so that each pass sees the
        // newest key state. SendInput only queues the event, hence the retries.
        Pump();
        DuZiz::UpdateKeyboardState(1);
        g_InputState.Update();
        if (done(g_InputState)) return true;
        Sleep(5);
    }
    return false;
}

TEST(InputWindow, KeysSentToTheWindowReachTheRecord) {
    using namespace DuZiz;
    EnsureWindowsApi();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ChangeScreenMode(320, 240, 32, 60);
    g_WindowState.windowed = 1;
    SetWindowScale(1.0, -1.0);
    ASSERT_EQ(StartMainWindow(), 0);
    HWND window = static_cast<HWND>(QueryMainWindow());
    ASSERT_NE(window, nullptr);
    // Stops at the first nonzero step or once no message is left waiting.
    while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
    g_WindowState.runInBackground = 1;
    g_WindowState.active = 1;
    EnableDirectInputKeyboardAlways();
    ASSERT_EQ(InitInputDevices(), 0);
    SetForegroundWindow(window);
    Pump();

    const EngineHooks savedHooks = g_EngineHooks;
    // The record reads no keys while this hook reports an inactive window.
    g_EngineHooks.windowActive = [] { return 1; };
    g_SystemState = Game_SystemState();
    g_InputState = Game_InputState();
    // The history is kept outside the record, so assigning a new one does not clear it.
    Game_InputState::ForgetHistory();

    SendKey('Z', false);
    EXPECT_TRUE(UpdateUntil([](const Game_InputState& in) { return in.ConfirmHeld != 0; }));
    EXPECT_EQ(g_InputState.Keys[44], 1);
    // Injected keys change the system's key state, so each press needs its release.
    SendKey('Z', true);
    EXPECT_TRUE(UpdateUntil([](const Game_InputState& in) { return in.ConfirmHeld == 0; }));
    SendKey(VK_LEFT, false);
    EXPECT_TRUE(UpdateUntil([](const Game_InputState& in) { return in.EightWayCode == 4; }));
    SendKey(VK_LEFT, true);
    EXPECT_TRUE(UpdateUntil([](const Game_InputState& in) { return in.EightWayCode == 0; }));

    g_EngineHooks = savedHooks;
    g_InputState = Game_InputState();
    Game_InputState::ForgetHistory();
    TermInputDevices();
    EndMainWindow();
    Pump();
    // These globals outlive the test and are cleared for whatever runs next in the process.
    g_WindowState.quit = 0;
    g_LibrarySystem.endRequested = 0;
    g_WindowState.className[0] = 0;
}

} // namespace
