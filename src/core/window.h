// The library's main window and the settings the engine makes before and
// after start-up. Before start-up the setters only store their values.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

// Called for every message of the main window before the library's own
// handling; a non-zero result marks the message handled.
using MessageHook = int (*)(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

int SetWindowTitleText(const char* title);
int SetMessageHook(MessageHook hook);
int ChangeWindowMode(int windowed);
int SetWindowStyleIndex(int index);
int SetWindowSizeChangeEnable(int enable);
int SetWindowScale(double x, double y);
int SetRunInBackground(int enable);
void* GetMainWindowHandle();

int StartMainWindow();
int EndMainWindow();

// One activation change, queued by the window procedure while a message
// step runs and handled when the step drains the ring.
struct ActivationEvent {
    int active;       // 1 activated, 0 deactivated
    int minimized;
};
constexpr int kActivationRingSize = 512;

// The window-side state that the message step and the window procedure
// share. Main thread only.
struct WindowState {
    void* window = nullptr;            // the main window (HWND)
    unsigned mainThreadId = 0;
    int processorCount = 1;
    int windowed = 1;
    int active = 0;
    int minimized = 0;
    int runInBackground = 0;
    int quit = 0;                      // WM_QUIT seen or the window start failed
    int closeRequested = 0;            // the library asked the window to close
    int windowDestroyed = 0;
    int ending = 0;                    // library shut-down is running
    int inMessageStep = 0;
    int textInputGuard = 0;            // a message step from inside text input
    int refreshPending = 0;
    int lastRefreshMs = 0;
    int joypadRefreshPending = 0;
    void* dialogWindow = nullptr;      // a modeless dialog fed through IsDialogMessage
    ActivationEvent activationRing[kActivationRingSize] = {};
    int activationRead = 0;
    int activationWrite = 0;
};
extern WindowState g_WindowState;

// Queues an activation change; false when the ring is full.
bool QueueActivationEvent(const ActivationEvent& event);
// Applies one activation change to the window state.
void HandleActivationEvent(const ActivationEvent& event);
// The window class name (for the checks of shut-down).
const wchar_t* GetMainWindowClassName();

// Screen settings (owned by the graphics front end once it exists).
int ChangeScreenMode(int width, int height, int colorBits, int refreshRate);
int GetScreenSizeOrDefault(int* width, int* height);
int GetScreenColorBits();        // the configured depth, 16 when unset

} // namespace DuZiz
