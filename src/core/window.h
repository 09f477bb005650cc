// The library's main window: its class, style, size and position in window
// mode and full screen, the switch between the two, and the settings the
// engine makes before and after start-up (title, icon, style, scale,
// resizing, position, run-in-background, mouse cursor, message hook).
// Called by library start-up and shut-down (StartMainWindow,
// EndMainWindow), by the message step, and by the engine's start-up.
// Before the window exists every setter only stores its value; the window
// is then created with the stored settings. Out-of-range settings are
// refused with -1 and change nothing. The window procedure and the
// activation handling live in window_procedure.cpp.
// Main thread only.
#pragma once
#include "core/window_neighbours.h"
#include <cstdint>

namespace DuZiz {

// Called for every message of the main window before the library's own
// handling; its result is not used, so the library's handling always
// follows.
using MessageHook = int (*)(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// Settings (store before start-up, apply at once after it).
int SetWindowTitleText(const char* title);         // narrow (UTF-8) text; -1 without memory
int ApplyWindowIcon();                               // icon resource 100
int SetWindowStyleIndex(int index);                  // 0 ... 11, else -1
int EnableWindowResize();
int SetWindowSizeChangeEnable(int enable);           // the engine's name: 1 enables resizing
int SetWindowScale(double x, double y);              // y <= 0 means y = x; values <= 0 become 1
int GetWindowScale(double* x, double* y);
int MoveMainWindowTo(int x);
int SetRunInBackground(int enable);
int ChangeWindowMode(int windowed);                  // 1 window mode, 0 full screen
int SetMouseCursorVisible(int value);                // 1 shown, 0 hidden, -1 re-apply
int SetDesktopComposition(int enable);
int InstallEngineWindowHook();                       // installs the hook the engine registered
int SetMessageHook(MessageHook hook);                // registers and installs a hook (null removes)
int ClearWindowHookHandled();
int RegisterDialogWindow(void* dialog);
int ApplyFileDropSetting();

// Queries.
int IsWindowActive();
void* QueryMainWindow();
void* GetMainWindowHandle();                         // the engine's name for QueryMainWindow
int IsWindowedMode();
int GetRunInBackgroundFlag();
int IsWindowCloseRequested();
// Logs the total and free physical memory without ending the line; the
// extended query only above operating-system version code 261.
int LogMemoryLine(int osVersion);
int GetCursorShownSetting();
int QueryMainWindowPosition(int* left, int* top);
void* GetDrawTargetWindow();
int QueryToolbarHeight();
int GetWindowBaseSize(int* width, int* height);
int QueryDisplayDpi(int* dpiX, int* dpiY);
int GetCursorScreenPosition(int* x, int* y);
int SetCursorScreenPosition(int x, int y);
// Client coordinates in screen pixels to draw-screen coordinates and back.
int DesktopToScreenPosition(int desktopX, int desktopY, int* x, int* y);
int ScreenToDesktopPosition(int x, int y, int* desktopX, int* desktopY);

// Life.
// The window start also opens asynchronous loading and starts the file
// layer; the window end ends both.
int StartMainWindow();   // 0 or -1 (second instance, no window, no loading threads)
int EndMainWindow();     // 0
int ApplyWindowStyle(int centre);
int FitMainWindow();
int BringWindowToFront(void* window);

// The window procedure's side (window_procedure.cpp).
intptr_t MainWindowProc(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);
int QueueActivationEvent(uintptr_t wparam, intptr_t lparam, int fromActivateApp, int forced);
int HandleActivation(uintptr_t wparam, int fromActivateApp, int forced);
// Handles every queued activation event in order (the message step's end).
int DrainActivationEvents();
int ShouldPauseWhileInactive();
int WaitWhileInactive();
int FullScreenCursorUpkeep();

// The aspect-keeping resize of a dragged window border. `edge` is the
// WM_SIZING edge (WMSZ_LEFT 1 ... WMSZ_BOTTOMRIGHT 8); `rect` (left, top,
// right, bottom) is the proposed window rectangle, changed in place.
// `frameWidth`/`frameHeight` are the window size less the client size,
// `maxClient*` the display size less the frame. Returns the new scale.
double ApplyAspectResize(int edge, int rect[4], int frameWidth, int frameHeight, int screenWidth,
                         int screenHeight, int maxClientWidth, int maxClientHeight);
// The window's left and top when centred on the display, leaving room for
// the taskbar (null when there is none). `current` is the left and top
// kept when the taskbar lies nowhere expected. Rectangles are left, top,
// right, bottom; the display rectangle is in screen coordinates.
void CentreWindowPosition(const int display[4], const int* taskbar, int windowWidth, int windowHeight,
                          const int current[2], int* left, int* top);

constexpr int kActivationRingSize = 512;
constexpr int kWindowStyleCount = 12;

// The window-side state that start-up, the message step and the window
// procedure share. Main thread only. StartMainWindow clears it except the
// fields marked kept.
struct WindowState {
    void* instance = nullptr;
    void* window = nullptr;              // the main window (HWND)
    unsigned mainThreadId = 0;
    int processorCount = 1;              // kept
    int osVersion = 0;                   // kept; the system-information version code
    int windowed = 1;                    // kept; 1 window mode, 0 full screen
    int modeChanging = 0;
    int visibleStyle = 0;                // the window-mode style carries WS_VISIBLE
    int styleIndex = 0;                  // kept
    int resizable = 0;                   // kept
    double scaleX = 0, scaleY = 0;       // kept; a value not above 0 reads as 1
    int scaleSet = 0;                    // kept
    int scaleChanging = 0;
    int userX = 0, userY = 0, userPositionSet = 0;
    // Where the frame hand-over puts the screen besides the main window's
    // own client area. Nothing in the program supplies a window of its own,
    // a toolbar or a fitted size, so these keep their start values.
    void* userWindow = nullptr;          // drawn into in place of the main window
    double userScaleX = 0, userScaleY = 0;   // its further scale; a value not above 0 reads as 1
    int toolbar = 0;
    int toolbarHeight = 0;
    int fitClientSize = 0, fitWindowSize = 0;   // the two fitted-size modes
    int maximized = 0;
    int maxClientRect[4] = {};           // remembered at maximise
    int maxWindowRect[4] = {};
    int fitPosition[2] = {};             // the window position the last fit used while maximised
    int frame[4] = {};                   // left, top, right, bottom frame widths
    int clientRect[4] = {};              // client area in screen coordinates
    int windowRect[4] = {};              // the last GetWindowRect
    wchar_t className[256] = {};         // kept
    wchar_t windowText[256] = {};        // kept
    int windowTextSet = 0;               // kept
    int iconId = 0;                      // kept; 0 the system application icon
    int runInBackground = 0;             // kept
    int active = 0;
    int minimized = 0;
    int quit = 0;                        // WM_QUIT seen or the window start failed
    int closeRequested = 0;              // the library asked the window to close
    int windowDestroyed = 0;
    int ending = 0;                      // library shut-down running; 4 when the user closed the window
    int creating = 0;
    int inMessageStep = 0;
    int painting = 0;
    int painted = 0;
    unsigned paintCount = 0;            // WM_PAINT messages seen; the software present reads it
    int textInputGuard = 0;              // a message step from inside text input
    int refreshPending = 0;
    int lastRefreshMs = 0;
    int joypadRefreshPending = 0;
    int cursorSetting = 1;               // 1 shown, 0 hidden in full screen
    int cursorApplied = -1;              // the state last applied
    MessageHook registeredHook = nullptr;   // kept; the hook the engine asked for
    MessageHook hook = nullptr;          // kept; the hook the procedure calls
    int hookHandled = 0;
    void* dialogWindow = nullptr;        // fed through IsDialogMessage by the message step
    int menuLoop = 0;
    int activationInProgress = 0;
    int wheelVertical = 0, wheelHorizontal = 0;
    int lastCharMs = 0, lastChar = -1;
    int timerPeriod = 0;                 // the multimedia timer's minimum period in ms
    int fileDrop = 0;                    // never switched on
    int compositionSetting = -1;
    // Activation events, each (wParam, lParam, came from WM_ACTIVATEAPP,
    // forced), queued while a message step runs.
    int ringWparam[kActivationRingSize] = {};
    int ringLparam[kActivationRingSize] = {};
    int ringFromActivateApp[kActivationRingSize] = {};
    int ringForced[kActivationRingSize] = {};
    int activationCount = 0;
    int activationRead = 0;
    int activationWrite = 0;
};
extern WindowState g_WindowState;

// The window class name (for the checks of shut-down).
const wchar_t* GetMainWindowClassName();

} // namespace DuZiz
