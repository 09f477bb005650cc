// The main window's procedure: the engine's hook first, then activation
// (queued in a ring while a message step runs), close and destroy, paint,
// aspect-keeping resizing, mouse, wheel, characters and touch.
// Runs on the main thread inside the message step's dispatch or inside
// Windows calls that send messages.
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include <algorithm>
#include <vector>

namespace DuZiz {

namespace {

WindowState& W() { return g_WindowState; }
HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }
LibraryModuleTable& M() { return LibraryModules; }

bool ExclusiveFullScreen() { return W().windowed == 0 && M().GetEffectiveFullScreenMode() != 0; }
bool DesktopFullScreen() { return W().windowed == 0 && M().GetEffectiveFullScreenMode() == 0; }

constexpr int kWindows10 = 268;   // version code of Windows 10
constexpr int kBackScreen = -2;   // draw targets that are not graphs
constexpr int kFrontScreen = -4;
constexpr int kRepeatMs = 40;     // a character repeated this soon is the same key press

// The control characters that arrow and editing keys put into text input.
int KeyToCharacter(WPARAM key) {
    switch (key) {
    case VK_DELETE: return 0x10;
    case VK_LEFT: return 0x1D;
    case VK_RIGHT: return 0x1C;
    case VK_UP: return 0x1E;
    case VK_DOWN: return 0x1F;
    case VK_HOME: return 0x1A;
    case VK_END: return 0x19;
    case VK_PRIOR: return 0x17;
    case VK_NEXT: return 0x15;
    }
    return -1;
}

void ReadWindowRect() {
    RECT r;
    if (MainWindow() && WinApi.GetWindowRect(MainWindow(), &r)) {
        W().windowRect[0] = r.left;
        W().windowRect[1] = r.top;
        W().windowRect[2] = r.right;
        W().windowRect[3] = r.bottom;
    }
}

void RequestClose() {
    if (W().closeRequested) return;
    W().closeRequested = 1;
    if (MainWindow()) WinPostMessage(MainWindow(), WM_CLOSE, 0, 0);
}

void UpdateClientRectFromMove(LPARAM lparam) {
    RECT client = {};
    if (MainWindow()) WinApi.GetClientRect(MainWindow(), &client);
    int* c = W().clientRect;
    c[0] = short(LOWORD(lparam));
    c[1] = short(HIWORD(lparam));
    c[2] = c[0] + client.right;
    c[3] = c[1] + client.bottom;
    // Drawing straight onto the window: the mask screen is switched off and
    // back so that the software draw target follows the window.
    if (M().GetDrawTargetEntry() == kFrontScreen) {
        const int setting = M().IsMaskScreenEnabled();
        M().EnableMaskScreen(0);
        M().EnableMaskScreen(setting);
    }
}

void PaintMainWindow(HDC dc, const RECT& paint) {
    WindowState& w = W();
    w.painted = 1;
    if (!g_LibrarySystem.started) {
        WinApi.FillRect(dc, &paint, static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH)));
        return;
    }
    // Only a frame kept in the back screen can be shown again; drawing onto
    // the window or into a graph has nothing to show yet.
    if (M().GetDrawTargetEntry() != kBackScreen) return;
    // A repaint shows the frame at once, without waiting for the vertical
    // blank.
    const int waitForVBlank = M().GetPresentWaitsForVBlank();
    M().SwitchPresentVBlankWait(0);
    RECT client = {};
    WinApi.GetClientRect(MainWindow(), &client);
    int now = GetMillisecondCount();
    if (EqualRect(&paint, &client)) {
        M().PresentFrameRefreshBackBufferEntry();
    } else if (!w.refreshPending) {
        w.refreshPending = 1;
        w.lastRefreshMs = now;
    } else if (now - w.lastRefreshMs > 64) {
        M().PresentFrameRefreshBackBufferEntry();
        w.lastRefreshMs = now;
    }
    M().SwitchPresentVBlankWait(waitForVBlank);
}

bool MouseInsideClient() {
    POINT p;
    if (!WinApi.GetCursorPos || !WinApi.GetCursorPos(&p)) return false;
    const int* c = W().clientRect;
    return p.x >= c[0] && p.x < c[2] && p.y >= c[1] && p.y < c[3];
}

void MouseCursorUpkeep() {
    if (!WinApi.ShowCursor) return;
    if (W().cursorApplied == 0 && (!W().windowed || MouseInsideClient())) {
        WinApi.SetCursor(nullptr);
        for (int i = 0; i < 64 && WinApi.ShowCursor(FALSE) >= 0; ++i) {}
    } else {
        for (int i = 0; i < 64 && WinApi.ShowCursor(TRUE) < 0; ++i) {}
    }
}

void OnSize(WPARAM kind) {
    WindowState& w = W();
    ReadWindowRect();
    if (kind != SIZE_MAXIMIZED) {
        w.maximized = 0;
        w.minimized = kind == SIZE_MINIMIZED;
        FitMainWindow();
        return;
    }
    int wasMinimized = w.minimized;
    w.minimized = 0;
    if (w.maximized) {
        FitMainWindow();
        return;
    }
    // Back from the minimised state the maximised rectangles of before
    // hold, unless the window was never maximised: then they are taken now
    // as for any maximise.
    const bool remembered = w.maxWindowRect[2] > w.maxWindowRect[0] && w.maxWindowRect[3] > w.maxWindowRect[1];
    if (!wasMinimized || !remembered) {
        RECT client, window;
        WinApi.GetClientRect(MainWindow(), &client);
        WinApi.GetWindowRect(MainWindow(), &window);
        int dx = w.maxWindowRect[0] - w.fitPosition[0], dy = w.maxWindowRect[1] - w.fitPosition[1];
        int moved[4] = {window.left + dx, window.top + dy, window.right + dx, window.bottom + dy};
        int same = 0;
        for (int i = 0; i < 4; ++i) same += moved[i] == w.maxWindowRect[i];
        // Three equal sides: the same maximised window seen again.
        if (same < 3) {
            w.maxClientRect[0] = client.left;
            w.maxClientRect[1] = client.top;
            w.maxClientRect[2] = client.right;
            w.maxClientRect[3] = client.bottom;
            std::copy(moved, moved + 4, w.maxWindowRect);
        }
    }
    w.maximized = 1;
    FitMainWindow();
}

void OnSizing(WPARAM edge, RECT* proposed) {
    HWND window = MainWindow();
    RECT windowRect, client;
    WinApi.GetWindowRect(window, &windowRect);
    WinApi.GetClientRect(window, &client);
    int frameWidth = (windowRect.right - windowRect.left) - client.right;
    int frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
    int screenWidth, screenHeight;
    GetScreenSizeOrDefault(&screenWidth, &screenHeight);
    DesktopDisplayInfo display;
    QueryDisplayInfo(&display);
    int r[4] = {proposed->left, proposed->top, proposed->right, proposed->bottom};
    double scale = ApplyAspectResize(int(edge), r, frameWidth, frameHeight, screenWidth, screenHeight,
                                     display.width - frameWidth, display.height - frameHeight);
    proposed->left = r[0];
    proposed->top = r[1];
    proposed->right = r[2];
    proposed->bottom = r[3];
    W().scaleX = W().scaleY = scale;
}

// A button message's point, taken as client coordinates, in draw-screen
// coordinates (unchanged in exclusive full screen).
void LogMouseMessage(unsigned message, LPARAM lparam) {
    int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    if (!ExclusiveFullScreen()) DesktopToScreenPosition(x + W().clientRect[0], y + W().clientRect[1], &x, &y);
    int button = 1, released = 0;
    switch (message) {
    case WM_LBUTTONUP: released = 1; break;
    case WM_RBUTTONDOWN: button = 2; break;
    case WM_RBUTTONUP: button = 2; released = 1; break;
    case WM_MBUTTONDOWN: button = 4; break;
    case WM_MBUTTONUP: button = 4; released = 1; break;
    default: break;
    }
    if (!released) M().LogMouseClick(button, x, y);
    M().LogMouseButtonEvent(button, x, y, released);
}

void OnTouch(WPARAM wparam, LPARAM lparam) {
    HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lparam);
    int count = LOWORD(wparam);
    TOUCHINPUT stackInputs[kTouchFramePoints];
    std::vector<TOUCHINPUT> heapInputs;
    TOUCHINPUT* inputs = stackInputs;
    if (count > kTouchFramePoints) {
        heapInputs.resize(size_t(count));
        inputs = heapInputs.data();
    }
    if (count > 0 && WinApi.GetTouchInputInfo(handle, UINT(count), inputs, sizeof(TOUCHINPUT))) {
        TouchFrame frame = {};
        frame.timeMicroseconds = int64_t(inputs[0].dwTime) * 1000;
        // The first 16 inputs that are down fill the frame; later ones are
        // dropped.
        for (int i = 0; i < count && frame.count < kTouchFramePoints; ++i) {
            if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
            TouchPoint& p = frame.points[frame.count++];
            p.device = 0;
            p.id = int(inputs[i].dwID);
            DesktopToScreenPosition(inputs[i].x / 100, inputs[i].y / 100, &p.x, &p.y);
        }
        M().ApplyTouchFrame(&frame);
    }
    if (WinApi.CloseTouchInputHandle) WinApi.CloseTouchInputHandle(handle);
}

// Characters for text input. False: dropped.
bool AcceptCharacter(int character, bool strictlyWithin) {
    WindowState& w = W();
    int now = GetMillisecondCount();
    if (w.osVersion >= kWindows10 && character == w.lastChar) {
        int since = now - w.lastCharMs;
        if (strictlyWithin ? since < kRepeatMs : since <= kRepeatMs) return false;
    }
    w.lastCharMs = now;
    w.lastChar = character;
    return true;
}

void OnChar(WPARAM wparam) {
    int c = int(wparam);
    if (W().osVersion >= kWindows10) {
        // With the input method open its characters come as its result.
        int ime = M().GetImeInputFlags();
        if ((ime & 1) && c > 32) return;
        if (ime & 2) return;
    }
    if (!AcceptCharacter(c, true)) return;
    if (c == '\n') c = '\r';
    switch (c) {
    case 0x08: case 0x09: case 0x0D: case 0x10: case 0x1B: case 0x03: case 0x16: case 0x18: case 0x01:
        M().PushInputChar(c);
        return;
    }
    if (c >= 32) M().PushInputChar(c);
}

void EnterMenuLoop() {
    if (ExclusiveFullScreen() || W().menuLoop) return;
    W().menuLoop = 1;
    HandleActivation(0, 0, 1);
}

void LeaveMenuLoop() {
    if (!W().menuLoop) return;
    W().menuLoop = 0;
    QueueActivationEvent(1, 0, 0, 1);
}

} // namespace

double ApplyAspectResize(int edge, int rect[4], int frameWidth, int frameHeight, int screenWidth, int screenHeight,
                         int maxClientWidth, int maxClientHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return 1.0;
    int64_t width = std::min(rect[2] - rect[0] - frameWidth, maxClientWidth);
    int64_t height = std::min(rect[3] - rect[1] - frameHeight, maxClientHeight);
    bool widthDriven;
    if (edge == WMSZ_LEFT || edge == WMSZ_RIGHT) widthDriven = true;
    else if (edge == WMSZ_TOP || edge == WMSZ_BOTTOM) widthDriven = false;
    else widthDriven = double(width) / screenWidth > double(height) / screenHeight;
    double scale;
    if (widthDriven) {
        scale = double(width) / screenWidth;
        height = width * screenHeight / screenWidth;
    } else {
        scale = double(height) / screenHeight;
        width = height * screenWidth / screenHeight;
    }
    if (width < 16 || height < 16) {
        if (screenWidth <= screenHeight) {
            width = 16;
            height = 16 * int64_t(screenHeight) / screenWidth;
        } else {
            height = 16;
            width = 16 * int64_t(screenWidth) / screenHeight;
        }
        scale = double(width) / screenWidth;
    }
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
        rect[0] = rect[2] - int(width) - frameWidth;
    else
        rect[2] = rect[0] + int(width) + frameWidth;
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
        rect[1] = rect[3] - int(height) - frameHeight;
    else
        rect[3] = rect[1] + int(height) + frameHeight;
    return scale;
}

int QueueActivationEvent(uintptr_t wparam, intptr_t lparam, int fromActivateApp, int forced) {
    WindowState& w = W();
    if (!w.inMessageStep || w.creating || w.activationCount >= kActivationRingSize) {
        HandleActivation(wparam, fromActivateApp, forced);
        return 0;
    }
    int i = w.activationWrite;
    w.ringWparam[i] = int(wparam);
    w.ringLparam[i] = int(lparam);
    w.ringFromActivateApp[i] = fromActivateApp;
    w.ringForced[i] = forced;
    w.activationWrite = (i + 1) % kActivationRingSize;
    ++w.activationCount;
    return 0;
}

int DrainActivationEvents() {
    WindowState& w = W();
    while (w.activationCount > 0) {
        int i = w.activationRead;
        w.activationRead = (i + 1) % kActivationRingSize;
        --w.activationCount;
        HandleActivation(uintptr_t(unsigned(w.ringWparam[i])), w.ringFromActivateApp[i], 0);
    }
    return 0;
}

int HandleActivation(uintptr_t wparam, int, int) {
    EnsureWindowsApi();
    WindowState& w = W();
    struct InProgress {
        InProgress() { g_WindowState.activationInProgress = 1; }
        ~InProgress() { g_WindowState.activationInProgress = 0; }
    } inProgress;
    if (w.creating) {
        w.active = LOWORD(wparam) != 0;
        return 0;
    }
    int now = LOWORD(wparam) != 0 && HIWORD(wparam) == 0;
    if (now == w.active) return 0;
    w.active = now;
    HWND window = MainWindow();
    if (now) {
        M().RequestImeRestore();
        // A Direct3D 9 device lost while the window was in the background
        // comes back here (in exclusive full screen the device is made anew).
        if (!ExclusiveFullScreen()) M().CheckD3D9DeviceLost();
        if (ExclusiveFullScreen() && IsLibraryStarted()) {
            // Back from Alt+Tab in exclusive full screen: the Direct3D 11
            // swap chain takes the display again; any other device, let go
            // on leaving, is made anew.
            if (M().GetActiveGraphicsInterface() == 2)
                M().Graphics_D3D11_SetMainFullScreenState(1);
            else
                M().RecreateGraphicsDevice();
            ResumeSystemSounds();
        } else {
            if (!w.runInBackground) ResumeSystemSounds();
            if (DesktopFullScreen() && window)
                WinApi.SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
        }
        M().ReacquireInputDevices();
    } else {
        // Read before the device goes: a released device reads as none.
        const int gpu = M().GetActiveGraphicsInterface();
        if (ExclusiveFullScreen()) {
            // Leaving exclusive full screen gives the display back to the
            // desktop: the swap chain leaves full screen (Direct3D 11) or
            // the device goes. From Vista on, and on the path without a
            // GPU device, the desktop's mode comes back and the window
            // steps aside so the desktop can be seen.
            if (gpu == 2)
                M().Graphics_D3D11_SetMainFullScreenState(0);
            else
                M().ReleaseGraphicsDevice();
            if (w.osVersion > 263 || gpu == 0) {
                if (WinApi.ChangeDisplaySettingsA) WinApi.ChangeDisplaySettingsA(nullptr, 0);
                if (window) WinApi.ShowWindow(window, SW_MINIMIZE);
            }
        }
        // Still in a scaled full screen without a GPU device (the window
        // mode was not switched meanwhile): the desktop gets its
        // composition back, and sound and movies pause whatever the
        // run-in-background setting, for the display is gone until the
        // window comes back. Without a routine to restore the graphics
        // afterwards the program cannot go on.
        if (ExclusiveFullScreen() && gpu == 0) {
            SetDesktopComposition(1);
            if (!M().HasGraphicsRestoreCallback()) {
                M().AddLogLine(L"復元関数が登録されていないため終了します\n");
                RequestClose();
                return -1;
            }
            PauseSystemSounds();
        } else if (!w.runInBackground) {
            PauseSystemSounds();
            M().ReacquireInputDevices();
        }
        if (DesktopFullScreen() && window)
            WinApi.SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    M().ApplyJoypadVibration();
    return 0;
}

// The main window is always the library's own in this program, so its
// owner needs no test here.
int ShouldPauseWhileInactive() {
    const WindowState& w = W();
    if (!(!w.active || w.minimized) || w.painting || w.runInBackground) return 0;
    return M().IsGraphicsStartingOrPresenting() ? 0 : 1;
}

int WaitWhileInactive() {
    const WindowState& w = W();
    int pause = ShouldPauseWhileInactive();
    if (!pause || w.quit || !w.window) return pause;
    int result = 0;
    do {
        result = RunMessageStep();
    } while (result == 0 && (!w.active || w.minimized) && !w.runInBackground && w.window);
    return result;
}

int FullScreenCursorUpkeep() {
    if (!ExclusiveFullScreen()) return 0;
    SetMouseCursorVisible(-1);
    return 0;
}

intptr_t MainWindowProc(void* windowHandle, unsigned message, uintptr_t wparam, intptr_t lparam) {
    EnsureWindowsApi();
    WindowState& w = W();
    HWND hwnd = static_cast<HWND>(windowHandle);
    if (w.hook) {
        w.hookHandled = 0;
        w.hook(windowHandle, message, wparam, lparam);
    }
    switch (message) {
    case WM_DESTROY:
        M().AddLogLine(L"ウインドウが破棄されようとしています\n");
        if (hwnd == MainWindow()) {
            w.windowDestroyed = 1;
            w.window = nullptr;
            // Library shut-down closes its own window without a quit
            // message, so the library can start again in this process.
            if (w.ending != 1) {
                WinApi.PostQuitMessage(0);
                w.quit = 1;
                g_LibrarySystem.endRequested = 1;
            }
        }
        M().AddLogLine(L"ソフトを終了する準備が整いました\n");
        return 0;
    case WM_MOVE:
        ReadWindowRect();
        if (w.windowed && !w.modeChanging) UpdateClientRectFromMove(lparam);
        break;
    case WM_SIZE:
        OnSize(wparam);
        break;
    case WM_ACTIVATE:
        QueueActivationEvent(wparam, lparam, 0, 0);
        break;
    case WM_ACTIVATEAPP:
        if (wparam == 0) QueueActivationEvent(0, lparam, 1, 0);
        break;
    case WM_PAINT: {
        ++w.paintCount;
        PAINTSTRUCT ps;
        HDC dc = WinApi.BeginPaint(hwnd, &ps);
        if (w.windowed) {
            w.painting = 1;
            PaintMainWindow(dc, ps.rcPaint);
            w.painting = 0;
        }
        WinApi.EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE:
        M().AddLogLine(L"ウインドウを閉じようとしています\n");
        if (MainWindow()) WinApi.DestroyWindow(MainWindow());
        else WinApi.DestroyWindow(hwnd);
        if (!w.ending) w.ending = 4;
        return 0;
    case WM_SETCURSOR:
        if (w.menuLoop) {
            w.menuLoop = 0;
            QueueActivationEvent(1, 0, 0, 1);
        }
        MouseCursorUpkeep();
        break;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
        if (message != WM_MOUSEMOVE) LogMouseMessage(message, lparam);
        MouseCursorUpkeep();
        break;
    case WM_DISPLAYCHANGE:
        if (w.windowed && !w.modeChanging && int(wparam) != GetScreenColorBits()) {
            // Start-up registers the default restore routine; without a
            // started library there is none.
            if (!g_LibrarySystem.started || wparam == 24 || wparam == 8) {
                M().AddLogLine(L"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
                RequestClose();
            } else {
                M().ResumeAllMovies();   // the movies the system paused for the change
            }
        }
        break;
    case WM_NCRBUTTONDOWN:
        if (w.windowed && !w.menuLoop) {
            w.menuLoop = 1;
            HandleActivation(0, 0, 1);
        }
        break;
    case WM_KEYDOWN:
        if (!M().IsInputCharRingFull() && !(w.osVersion >= kWindows10 && (M().GetImeInputFlags() & 2))) {
            int c = KeyToCharacter(wparam);
            if (c >= 0 && AcceptCharacter(c, false)) M().PushInputChar(c);
        }
        break;
    case WM_IME_STARTCOMPOSITION: case WM_IME_ENDCOMPOSITION: case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT: case WM_IME_NOTIFY: case WM_IME_REQUEST:
        return M().HandleImeMessage(hwnd, message, wparam, lparam);
    case WM_CHAR:
        OnChar(wparam);
        break;
    case WM_SYSCHAR:
        return 0;
    case WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case SC_MOVE: EnterMenuLoop(); break;
        case SC_SCREENSAVE: case SC_MONITORPOWER: return 1;
        }
        break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        int delta = short(HIWORD(wparam));
        int& sum = message == WM_MOUSEWHEEL ? w.wheelVertical : w.wheelHorizontal;
        if ((delta < 0) != (sum < 0)) sum = delta;
        else sum += delta;
        break;
    }
    case WM_ENTERMENULOOP: case WM_ENTERSIZEMOVE:
        EnterMenuLoop();
        break;
    case WM_EXITMENULOOP: case WM_EXITSIZEMOVE:
        LeaveMenuLoop();
        break;
    case WM_SIZING:
        ReadWindowRect();
        if (w.windowed && lparam) OnSizing(wparam, reinterpret_cast<RECT*>(lparam));
        break;
    case WM_MOVING:
        if (ExclusiveFullScreen() && lparam) {
            RECT* r = reinterpret_cast<RECT*>(lparam);
            WinApi.GetWindowRect(hwnd, r);
        }
        break;
    case WM_DEVICECHANGE:
        if (wparam == 7) w.joypadRefreshPending = 1;   // DBT_DEVNODES_CHANGED
        break;
    case WM_TOUCH:
        if (WinApi.GetTouchInputInfo) {
            OnTouch(wparam, lparam);
            return 0;
        }
        break;
    case WM_USER + 111:
    case WM_USER + 112:
        M().SetInputMessageFlag(message - (WM_USER + 111), wparam == 1);
        return 0;
    case WM_USER + 261:
        // A socket event; while the network module is stopped it is no one's
        // and goes to default processing as it came.
        if (int handled = M().HandleSocketEvent(uintptr_t(wparam), unsigned(lparam)); handled >= 0) return handled;
        break;
    case MM_MCINOTIFY:
        M().HandleMidiNotify();   // MCI music: loop again or stop
        break;
    }
    return WinDefWindowProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK MainWindowProcEntry(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return LRESULT(MainWindowProc(window, message, wparam, lparam));
}

} // namespace DuZiz
