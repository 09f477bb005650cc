// Input start and end, the keyboard (DirectInput or the Windows key
// states), the mouse, touch frames, the mouse logs and the system-key hook.
#include "font_input/input/input_state.h"
#include <cstring>
#include "core/library.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"

namespace DuZiz {

// The one record behind this code: the queries read it, while the refreshes, touch frames and
// mouse logs write it. StartPlatformInput clears it with memset, so its members must stay plain
// data for which zero bytes are a valid value.
InputState g_InputState;

namespace {

InputState& G() { return g_InputState; }

// Outside InputState: a start clears the record, these must survive it.
int g_keyboardRefreshGuard = 0;
// Keeps a second StartPlatformInput out while the first runs its message step. Inside the record
// it would be wiped by the clear.
int g_startInProgress = 0;
HHOOK g_systemKeyHook = nullptr;

// The dividing line for reading keys and the mouse. From this version on the Windows key states
// are used, unless directInputAlways is set.
constexpr int kWindowsVista = 0x108;
constexpr int kXButtonsFromVersion = kWindowsVista;

int OsVersion() { return g_WindowState.osVersion; }
HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }

// Takes the pointer by reference so the caller's own variable becomes null. A second call on the
// same variable then does nothing.
template <class T> void ReleaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Also false when the main thread id is still 0, so no Windows key refresh happens before that id
// is recorded.
bool OnMainThread() {
    return WinApi.GetCurrentThreadId && g_WindowState.mainThreadId != 0 &&
           WinApi.GetCurrentThreadId() == g_WindowState.mainThreadId;
}

// A timeout of 0 makes this a poll that returns at once. The keyboard event is manual-reset, so
// asking does not clear it.
bool EventSignalled(HANDLE event) {
    return event && WinApi.WaitForSingleObject && WinApi.WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void LoadXInput() {
    InputState& g = G();
    AddLogLine(L"XInput DLL の読み込み中... ");
    // Loaded once for the life of the process: the library runs a thread of
    // its own, and unloading it under that thread (at every input restart)
    // would leave the thread in freed code.
    static HMODULE s_xinput = nullptr;
    // Tried in this order; the first library that loads is kept, and later starts reuse it through
    // the static handle.
    static const wchar_t* const kNames[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};
    for (const wchar_t* name : kNames) {
        if (s_xinput) break;
        s_xinput = LoadLibraryW(name);
    }
    g.xinputModule = s_xinput;
    if (!g.xinputModule) {
        AddLogLine(L"失敗、XInputは使用しません\n");
        return;
    }
    AddLogLine(L"成功\n");
    // Either pointer is null if the library lacks that export, so a caller has to test the pointer
    // itself and not just the module.
    g.xinputGetState = reinterpret_cast<XInputGetStateFn>(
        reinterpret_cast<void*>(GetProcAddress(g.xinputModule, "XInputGetState")));
    g.xinputSetState = reinterpret_cast<XInputSetStateFn>(
        reinterpret_cast<void*>(GetProcAddress(g.xinputModule, "XInputSetState")));
}

// Forgets the library's entry points; the library itself stays loaded (see
// LoadXInput).
void FreeXInput() {
    InputState& g = G();
    g.xinputModule = nullptr;
    g.xinputGetState = nullptr;
    g.xinputSetState = nullptr;
}

// Leaves the device unacquired: the first read in GetMouseButtons fails and acquires it there. On
// failure g.mouse stays null and IsDirectInputMouseInUse sends reads to the Windows states.
void OpenMouse() {
    InputState& g = G();
    ReleaseCom(g.mouse);
    AddLogLine(L"マウスデバイスの初期化... ");
    IDirectInputDevice8W* device = nullptr;
    bool ok = SUCCEEDED(g.directInput->CreateDevice(GUID_SysMouse, &device, nullptr)) && device &&
              SUCCEEDED(device->SetDataFormat(&c_dfDIMouse2)) &&
              SUCCEEDED(device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
    if (!ok) {
        ReleaseCom(device);
        AddLogLine(L"マウスデバイスの取得に失敗しました\n");
        return;
    }
    g.mouse = device;
    AddLogLine(L"初期化成功\n");
}

// Stores the device and its event together or not at all. Without them UpdatePlatformKeyboardState
// falls back to the Windows key states, so a failure here does not stop the start.
void OpenKeyboard() {
    InputState& g = G();
    g.lastKeyboardRefreshMs = MillisecondsNow();
    ReleaseCom(g.keyboard);
    AddLogLine(L"キーボードデバイスの初期化... ");
    IDirectInputDevice8W* device = nullptr;
    HANDLE event = nullptr;
    bool ok = SUCCEEDED(g.directInput->CreateDevice(GUID_SysKeyboard, &device, nullptr)) && device &&
              SUCCEEDED(device->SetDataFormat(&c_dfDIKeyboard)) &&
              SUCCEEDED(device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
    if (ok) {
        // Buffer size and event notification can be changed only while the device is unacquired,
        // so both come before Acquire. A refused buffer size is logged and tolerated, since the
        // refresh reads immediate state.
        DIPROPDWORD buffer = {};
        buffer.diph.dwSize = sizeof buffer;
        buffer.diph.dwHeaderSize = sizeof buffer.diph;
        buffer.diph.dwHow = DIPH_DEVICE;
        buffer.dwData = 100;
        if (FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
            AddLogLine(L"キーボードのプロパティ設定に失敗しました\n");
        // Manual-reset and initially unsignalled: the event stays signalled until
        // RefreshFromDirectInputKeyboard has read the keys and resets it.
        event = WinApi.CreateEventA ? WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
        HRESULT hr = event ? device->SetEventNotification(event) : E_FAIL;
        // DI_POLLEDDEVICE is a success code too. A missing event gives E_FAIL and so rejects the
        // keyboard.
        if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
            AddLogLine(L"キーボードイベントのセットアップが失敗しました\n");
            ok = false;
        }
    }
    // One failed Acquire is forgiven; the keyboard is given up only when the second attempt fails
    // as well.
    if (ok && FAILED(device->Acquire()) && FAILED(device->Acquire())) ok = false;
    if (!ok) {
        // Detach the event and release the device before closing the handle, so the device never
        // holds a closed event.
        if (device) device->SetEventNotification(nullptr);
        ReleaseCom(device);
        if (event) WinApi.CloseHandle(event);
        AddLogLine(L"キーボードデバイスの取得に失敗しました\n");
    } else {
        g.keyboard = device;
        g.keyboardEvent = event;
        AddLogLine(L"初期化成功\n");
    }
    g.lastKeyboardRefreshMs = MillisecondsNow();
}

// Runs once: the flag and the table are both carried across a restart, so a later start does not
// overwrite the table with defaults.
void FillJoypadKeyEquivalents() {
    InputState& g = G();
    if (g.joypadKeyEquivalentsSet) return;
    g.joypadKeyEquivalentsSet = 1;
    for (auto& pad : g.joypadKeyEquivalents)
        for (auto& entry : pad) entry = JoypadKeyEquivalent{{-1, -1}, {0, 0}};
    // Up to two key codes per entry of pad 0, with -1 for none. Entry 0 stands for numpad 2 or the
    // down arrow, entry 4 for Z alone. The other pads keep -1 throughout.
    static const int kDefaults[14][2] = {
        {DIK_NUMPAD2, DIK_DOWN}, {DIK_NUMPAD4, DIK_LEFT}, {DIK_NUMPAD6, DIK_RIGHT}, {DIK_NUMPAD8, DIK_UP},
        {DIK_Z, -1}, {DIK_X, -1}, {DIK_C, -1}, {DIK_A, -1}, {DIK_S, -1},
        {DIK_D, -1}, {DIK_Q, -1}, {DIK_W, -1}, {DIK_ESCAPE, -1}, {DIK_SPACE, -1},
    };
    for (int i = 0; i < 14; ++i) {
        g.joypadKeyEquivalents[0][i].codes[0] = kDefaults[i][0];
        g.joypadKeyEquivalents[0][i].codes[1] = kDefaults[i][1];
    }
}

// Brings up DirectInput with pads, mouse and keyboard, or else the Windows key states with the
// pads and winmm joysticks. Exactly one of g.directInput and g.noDirectInput is set afterwards,
// and EndPlatformInput uses that to choose its clean-up.
int StartPlatformInput() {
    InputState& g = G();
    if (g.directInput || g.noDirectInput || g_startInProgress) return 0;
    g_startInProgress = 1;

    // Settings that survive a restart.
    const int started = g.started;
    const int deadZoneSet = g.defaultDeadZoneSet, deadZone = g.defaultDeadZone;
    const double deadZoneFraction = g.defaultDeadZoneFraction;
    const int off = g.directInputOff, always = g.directInputAlways;
    const int equivalentsSet = g.joypadKeyEquivalentsSet;
    // A static copy can serve here because g_startInProgress keeps a nested start from overwriting
    // it before it is restored.
    static JoypadKeyEquivalent s_equivalents[kMaxJoypads][32];
    std::memcpy(s_equivalents, g.joypadKeyEquivalents, sizeof s_equivalents);
    // Also drops touch history, mouse logs and old key states. A new setting that must outlive a
    // restart has to be saved above and put back below.
    std::memset(&g, 0, sizeof g);
    g.started = started;
    g.defaultDeadZoneSet = deadZoneSet;
    g.defaultDeadZone = deadZone;
    g.defaultDeadZoneFraction = deadZoneFraction;
    g.directInputOff = off;
    g.directInputAlways = always;
    g.joypadKeyEquivalentsSet = equivalentsSet;
    std::memcpy(g.joypadKeyEquivalents, s_equivalents, sizeof s_equivalents);
    // Zero would be a valid index and could match a real touch, so "no primary touch" is -1.
    g.primaryTouchDevice = g.primaryTouchId = g.primaryTouchIndex = -1;

    EnsureWindowsApi();
    LoadXInput();

    bool directInputUp = false;
    if (!g.directInputOff) {
        AddLogLine(L"DirectInput関係初期化処理\n");
        IncreaseLogIndent();
        AddLogLine(L"DirectInput8 の取得を試みます...");
        // The library stays loaded for the life of the process: its own
        // threads outlive the object, and COM unloading it at the object's
        // last release (an input restart) would leave them in freed code.
        static HMODULE s_directInputLibrary = LoadLibraryW(L"dinput8.dll");
        (void)s_directInputLibrary;
        void* object = nullptr;
        HRESULT hr = WinApi.CoCreateInstance
                         ? WinApi.CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IDirectInput8W, &object)
                         : E_FAIL;
        if (FAILED(hr) || !object) {
            AddLogLine(L"取得に失敗。");
        } else {
            g.directInput = static_cast<IDirectInput8W*>(object);
            AddLogLine(L"成功\n");
            IncreaseLogIndent();
            AddLogLine(L"引き続き初期化処理... ");
            HINSTANCE instance = static_cast<HINSTANCE>(g_WindowState.instance);
            if (!instance) instance = GetModuleHandleW(nullptr);
            // An object made through CoCreateInstance must be initialized before it can create
            // devices.
            if (FAILED(g.directInput->Initialize(instance, DIRECTINPUT_VERSION))) {
                AddLogLine(L"初期化に失敗。");
                ReleaseCom(g.directInput);
                DecreaseLogIndent();
            } else {
                AddLogLine(L"初期化成功\n");
                DecreaseLogIndent();
                directInputUp = true;
            }
        }
        if (!directInputUp) {
            AddLogLine(L"DirectInput を使用しません。\n");
            DecreaseLogIndent();
            ReleaseCom(g.directInput);
            // This setting survives a restart, so later starts skip DirectInput as well until
            // EnableDirectInputKeyboardAlways clears it.
            g.directInputOff = 1;
        } else {
            RunMessageStep();
            EnumerateJoypads();
            OpenMouse();
            OpenKeyboard();
            DecreaseLogIndent();
            AddLogLine(L"DirectInput 関連の初期化は正常に終了しました\n");
        }
    }
    if (!directInputUp) {
        IncreaseLogIndent();
        RunMessageStep();
        EnumerateJoypads();
        RegisterWinmmJoysticks();
        AddLogLineFormat(L"パッドの数は %d 個です\n", g.padCount);
        DecreaseLogIndent();
        // Records that this start finished without DirectInput. The guard at the top then refuses
        // a second start, although g.directInput is null.
        g.noDirectInput = 1;
        AddLogLine(L"入力関連の初期化をしました\n");
    }
    FillJoypadKeyEquivalents();
    g_startInProgress = 0;
    return 0;
}

// Does nothing when neither mode is up. Devices go before the DirectInput object that created
// them, and XInput's entry points are forgotten last.
void EndPlatformInput() {
    InputState& g = G();
    if (g.noDirectInput) {
        AddLogLine(L"入力関連の終了処理... 完了\n");
        FreeXInput();
        g.noDirectInput = 0;
        return;
    }
    if (!g.directInput) return;
    AddLogLine(L"DirectInput 関連の終了処理... 完了\n");
    ReleaseJoypads();
    if (g.keyboard) {
        g.keyboard->SetEventNotification(nullptr);
        g.keyboard->Unacquire();
        ReleaseCom(g.keyboard);
    }
    // Closed only after the keyboard has been released, because the device was told to signal this
    // event.
    if (g.keyboardEvent) WinApi.CloseHandle(g.keyboardEvent);
    g.keyboardEvent = nullptr;
    if (g.mouse) {
        g.mouse->Unacquire();
        ReleaseCom(g.mouse);
    }
    ReleaseCom(g.directInput);
    FreeXInput();
}

// Fills the key states and the mouse button snapshot from one GetKeyboardState call. Windows keeps
// that state per thread, following the messages the thread has taken, hence the main thread check
// and the optional message step first.
int RefreshFromWindowsKeyStates(int pump) {
    InputState& g = G();
    if (!OnMainThread()) return 0;
    int t = MillisecondsNow();
    // At most one refresh per millisecond; callers then use the stored states. The stamp is set
    // before the read, so a failed read is not retried within the same millisecond.
    if (t == g.lastKeyboardRefreshMs) return 0;
    g.lastKeyboardRefreshMs = t;
    if (pump && RunMessageStep() != 0) return 0;
    BYTE states[256] = {};
    if (!WinApi.GetKeyboardState || !WinApi.GetKeyboardState(states)) return 0;
    // Key codes without a row in the table must read as up. Whole bytes are copied, including the
    // toggle bit in bit 0, so readers test bit 7 (0x80).
    std::memset(g.keyStates, 0, sizeof g.keyStates);
    for (const KeyCodeRow* row = KeyCodeTable; row->virtualKey != 0xFFFF; ++row)
        g.keyStates[row->directInputCode] = states[row->virtualKey];
    g.mouseSnapshot[0] = states[VK_LBUTTON] >> 7;
    g.mouseSnapshot[1] = states[VK_RBUTTON] >> 7;
    g.mouseSnapshot[2] = states[VK_MBUTTON] >> 7;
    // On older versions elements 3 and 4 are not written here; GetMouseButtons zeroes its copy of
    // them.
    if (OsVersion() >= kXButtonsFromVersion) {
        g.mouseSnapshot[3] = states[VK_XBUTTON1] >> 7;
        g.mouseSnapshot[4] = states[VK_XBUTTON2] >> 7;
    }
    g.mouseSnapshotValid = 1;
    return 1;
}

int RefreshFromDirectInputKeyboard(int pump) {
    InputState& g = G();
    int t = MillisecondsNow();
    // A signalled event means new key input, so a second read within the same millisecond is
    // allowed.
    if (t == g.lastKeyboardRefreshMs && !EventSignalled(g.keyboardEvent)) return 0;
    if (pump && RunMessageStep() != 0) return 0;
    // Checked after the message step, not before it, so the device read below is known to exist at
    // that point.
    if (!IsDirectInputInUse() || !g.keyboard) return 0;
    // A failed read leaves the key states as they were.
    uint8_t states[256];
    // The first read fails when the device has lost its acquisition. Acquire once and retry; if
    // that fails too, give up.
    if (FAILED(g.keyboard->GetDeviceState(sizeof states, states))) {
        if (FAILED(g.keyboard->Acquire())) return 0;
        if (FAILED(g.keyboard->GetDeviceState(sizeof states, states))) return 0;
    }
    std::memcpy(g.keyStates, states, sizeof states);
    g.lastKeyboardRefreshMs = t;
    if (EventSignalled(g.keyboardEvent)) WinApi.ResetEvent(g.keyboardEvent);
    // Right Shift is taken from Windows instead, overriding what DirectInput reported for it.
    BYTE windowsStates[256] = {};
    if (WinApi.GetKeyboardState && WinApi.GetKeyboardState(windowsStates))
        g.keyStates[DIK_RSHIFT] = windowsStates[VK_RSHIFT];
    return 1;
}

// DirectInput is read only if it is not off, the keyboard opened, and either directInputAlways is
// set or the system is older than kWindowsVista.
int UpdatePlatformKeyboardState(int pump) {
    const InputState& g = G();
    bool windowsStates = g.directInputOff || !g.keyboard ||
                         (!g.directInputAlways && OsVersion() >= kWindowsVista);
    return windowsStates ? RefreshFromWindowsKeyStates(pump) : RefreshFromDirectInputKeyboard(pump);
}

bool IsDirectInputMouseInUse() {
    const InputState& g = G();
    return IsDirectInputInUse() && g.mouse && (g.directInputAlways || OsVersion() < kWindowsVista);
}

// Ring of whole frames. Until it is full, new frames go behind the newest; afterwards each one
// replaces the oldest and the start moves on, wrapping from the last slot to 0.
void AppendTouchHistory(const TouchState& frame) {
    InputState& g = G();
    if (g.touchHistoryCount < kTouchRingSize) {
        g.touchHistory[(g.touchHistoryOldest + g.touchHistoryCount) % kTouchRingSize] = frame;
        ++g.touchHistoryCount;
    } else {
        g.touchHistory[g.touchHistoryOldest] = frame;
        g.touchHistoryOldest = (g.touchHistoryOldest + 1) % kTouchRingSize;
    }
}

// Same ring rule as AppendTouchHistory, with the caller's count and oldest index updated in place.
// All three must belong to the same ring.
void AppendTouchPoint(TouchPoint* ring, int& count, int& oldest, const TouchPoint& point) {
    if (count < kTouchRingSize) {
        ring[(oldest + count) % kTouchRingSize] = point;
        ++count;
    } else {
        ring[oldest] = point;
        oldest = (oldest + 1) % kTouchRingSize;
    }
}

void LogTouchBegan(const TouchPoint& p) {
    InputState& g = G();
    AppendTouchPoint(g.touchBegan, g.touchBeganCount, g.touchBeganOldest, p);
}

void LogTouchEnded(const TouchPoint& p) {
    InputState& g = G();
    AppendTouchPoint(g.touchEnded, g.touchEndedCount, g.touchEndedOldest, p);
}

bool FrameHasId(const TouchState& frame, int id) {
    for (int i = 0; i < frame.count; ++i)
        if (frame.points[i].id == id) return true;
    return false;
}

} // namespace

// The millisecond counter as an int turns negative after about 24.8 days and later wraps. The
// refreshes here compare it only for equality, which is unaffected.
int MillisecondsNow() {
    EnsureWindowsApi();
    return WinApi.timeGetTime ? int(WinApi.timeGetTime()) : int(GetTickCount());
}

int IsDirectInputInUse() { return G().directInput != nullptr; }

int IsInputStarted() { return G().started; }

// Returns 0 either way, which the query that asked passes on as its result.
int StartInputOnDemand() {
    if (g_WindowState.closeRequested) return 0;
    return InitInputDevices();
}

// Call first in a query. When proceed comes back false, the query must return this function's
// result at once: input was stopped and has just been started, or the window is closing.
int InputQueryPrologue(bool* proceed) {
    if (!g_WindowState.active && !g_WindowState.activationInProgress) WaitWhileInactive();
    if (!G().started) {
        *proceed = false;
        return StartInputOnDemand();
    }
    *proceed = true;
    return 0;
}

// The flag outlives a restart, so values already in place are not reset to these defaults.
void EnsureDefaultDeadZone() {
    InputState& g = G();
    if (g.defaultDeadZoneSet) return;
    g.defaultDeadZoneSet = 1;
    g.defaultDeadZone = 22937;
    g.defaultDeadZoneFraction = 0.35;
}

int InitInputDevices() {
    InputState& g = G();
    if (g.started) return 0;
    // Set before the start, whose message step may lead to a query. That query would otherwise see
    // input as stopped and ask for a start again.
    g.started = 1;
    EnsureDefaultDeadZone();
    StartPlatformInput();
    // The clear left the hat angles at 0, which means pushed up; 0xFFFFFFFF means centred.
    for (JoypadRecord& pad : g.pads)
        for (uint32_t& pov : pad.diState.pov) pov = 0xFFFFFFFFu;
    return 0;
}

int TermInputDevices() {
    InputState& g = G();
    if (!g.started) return 0;
    EndPlatformInput();
    g.started = 0;
    return 0;
}

// Creates no device itself. If input is already running without DirectInput, keys still come from
// Windows until input is ended and started again.
int EnableDirectInputKeyboardAlways() {
    G().directInputOff = 0;
    G().directInputAlways = 1;
    return 0;
}

int UpdateKeyboardState(int pump) {
    // A refresh with pump runs the message step, which refreshes the keyboard itself. The guard
    // makes that nested call return 0 instead of recursing.
    if (g_keyboardRefreshGuard) return 0;
    g_keyboardRefreshGuard = 1;
    int result = UpdatePlatformKeyboardState(pump);
    g_keyboardRefreshGuard = 0;
    return result;
}

int IsKeyDown(int code) {
    if (code < 0 || code > 255) return 0;
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    // The result is ignored: 0 may just mean the states were already read this millisecond, and
    // after a failure the last known state is the answer.
    UpdateKeyboardState(1);
    return (G().keyStates[code] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(uint8_t* states256) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    UpdateKeyboardState(1);
    for (int i = 0; i < 256; ++i) states256[i] = (G().keyStates[i] & 0x80) ? 1 : 0;
    return 0;
}

int GetMousePosition(int* x, int* y) {
    GetCursorScreenPosition(x, y);
    return 0;
}

int SetMousePosition(int x, int y) {
    SetCursorScreenPosition(x, y);
    return 0;
}

// Reads the DirectInput mouse if it is in use and the window is active, giving up to eight
// buttons; otherwise the Windows states give up to five. Left and middle held together return 1 +
// 4 = 5.
int GetMouseButtons() {
    InputState& g = G();
    if (IsDirectInputMouseInUse() && g_WindowState.active) {
        DIMOUSESTATE2 state = {};
        if (FAILED(g.mouse->GetDeviceState(sizeof state, &state))) {
            if (FAILED(g.mouse->Acquire())) return 0;
            if (FAILED(g.mouse->GetDeviceState(sizeof state, &state))) return 0;
        }
        // The wheel axis is relative and each read consumes its movement, so every read must add
        // it here or GetMouseWheelRotation would miss it.
        g.directInputWheel += state.lZ;
        int bits = 0;
        for (int i = 0; i < 8; ++i)
            if (state.rgbButtons[i] & 0x80) bits |= 1 << i;
        return bits;
    }
    UpdateKeyboardState(1);
    uint8_t buttons[5];
    if (g.mouseSnapshotValid) {
        std::memcpy(buttons, g.mouseSnapshot, sizeof buttons);
        if (OsVersion() < kXButtonsFromVersion) buttons[3] = buttons[4] = 0;
    } else {
        // No keyboard refresh has filled the snapshot since the start, so the buttons are fetched
        // directly.
        BYTE states[256] = {};
        if (WinApi.GetKeyboardState) WinApi.GetKeyboardState(states);
        const int keys[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
        for (int i = 0; i < 5; ++i) buttons[i] = states[keys[i]] >> 7;
    }
    int bits = 0;
    for (int i = 0; i < 5; ++i)
        if (buttons[i]) bits |= 1 << i;
    return bits;
}

int GetMouseWheelRotation() {
    int* accumulator = &g_WindowState.wheelVertical;
    if (IsDirectInputMouseInUse()) {
        // Called for its side effect of adding new movement to directInputWheel; the button bits
        // are dropped.
        GetMouseButtons();
        accumulator = &G().directInputWheel;
    }
    // One notch is 120 units and the remainder is kept for the next call. A total of 300 returns 2
    // and leaves 60; -150 returns -1 and leaves -30.
    int notches = *accumulator / 120;
    *accumulator -= notches * 120;
    return notches;
}

// Compares the new frame with the current one by id. With ids 1 and 2 down and a frame holding 2
// and 3, 3 is logged as begun and 1 as ended at its last position. Both comparisons need the old
// currentTouch, so it is replaced afterwards.
int ApplyTouchFrame(const TouchFrame& frame) {
    InputState& g = G();
    TouchState next = frame;
    if (next.count < 0) next.count = 0;
    if (next.count > kTouchFramePoints) next.count = kTouchFramePoints;
    // With no history yet, every point counts as begun and nothing can have ended.
    bool first = g.touchHistoryCount == 0;
    for (int i = 0; i < next.count; ++i)
        if (first || !FrameHasId(g.currentTouch, next.points[i].id)) LogTouchBegan(next.points[i]);
    if (!first) {
        for (int i = 0; i < g.currentTouch.count; ++i)
            if (!FrameHasId(next, g.currentTouch.points[i].id)) LogTouchEnded(g.currentTouch.points[i]);
    }
    AppendTouchHistory(next);
    g.currentTouch = next;
    if (next.count == 0) {
        g.primaryTouchDevice = g.primaryTouchId = g.primaryTouchIndex = -1;
        return 0;
    }
    // The primary touch keeps its device and id as long as it is present; only its index follows
    // its place in the frame. Once it is gone, the frame's first point takes over.
    for (int i = 0; i < next.count; ++i) {
        if (next.points[i].device == g.primaryTouchDevice && next.points[i].id == g.primaryTouchId) {
            g.primaryTouchIndex = i;
            return 0;
        }
    }
    g.primaryTouchDevice = next.points[0].device;
    g.primaryTouchId = next.points[0].id;
    g.primaryTouchIndex = 0;
    return 0;
}

int GetTouchPointCount() { return G().currentTouch.count; }

// Output pointers may be null. An index is a place in the current frame and may belong to another
// finger after the next one; the id identifies the touch.
int GetTouchPoint(int index, int* x, int* y, int* id) {
    const TouchState& frame = G().currentTouch;
    if (index < 0 || index >= frame.count) return -1;
    if (x) *x = frame.points[index].x;
    if (y) *y = frame.points[index].y;
    if (id) *id = frame.points[index].id;
    return 0;
}

void LogMouseClick(int button, int x, int y) {
    InputState& g = G();
    // A full log drops new clicks and keeps the earliest ones.
    if (g.clickCount >= kMouseLogSize) return;
    g.clicks[g.clickCount++] = MouseClickEntry{0, button, x, y};
}

void LogMouseButtonEvent(int button, int x, int y, int released) {
    InputState& g = G();
    if (g.buttonEventCount >= kMouseLogSize) return;
    // Buttons 2 and 4 have slots 1 and 2; any other value shares slot 0.
    int slot = button == 2 ? 1 : button == 4 ? 2 : 0;
    for (int i = g.buttonEventCount - 1; i >= 0; --i) {
        const MouseButtonEntry& e = g.buttonEvents[i];
        if (e.button != button || e.released != released) continue;
        if (e.inserted) {
            g.lastButton[slot] = MouseButtonEntry{released, button, x, y, 0};
            g.lastButtonPresent[slot] = 1;
            return;
        }
        break;
    }
    // A button's messages should alternate. After a press (released 0), another press first adds a
    // release at -100, -100 marked inserted, then the press itself.
    if (g.lastButtonPresent[slot] && g.lastButton[slot].released == released) {
        // The opposite message was lost: stand it in before this one, off the screen.
        MouseButtonEntry inserted{1 - released, button, -100, -100, 1};
        g.buttonEvents[g.buttonEventCount++] = inserted;
        g.lastButton[slot] = inserted;
        if (g.buttonEventCount >= kMouseLogSize) return;
    }
    MouseButtonEntry entry{released, button, x, y, 0};
    g.buttonEvents[g.buttonEventCount++] = entry;
    g.lastButton[slot] = entry;
    g.lastButtonPresent[slot] = 1;
}

int SetMessage1135Flag() { G().message1135 = 1; return 0; }
int ClearMessage1135Flag() { G().message1135 = 0; return 0; }
int SetMessage1136Flag() { G().message1136 = 1; return 0; }
int ClearMessage1136Flag() { G().message1136 = 0; return 0; }

// Pads get exclusive foreground access while the window is active, which force feedback requires,
// and shared background access otherwise. The level can be changed only while a device is
// unacquired, so Unacquire comes first.
int ReacquireInputDevices() {
    InputState& g = G();
    if (!IsDirectInputInUse()) return 0;
    HWND window = MainWindow();
    for (int i = 0; i < g.padCount; ++i) {
        IDirectInputDevice8W* device = g.pads[i].device;
        if (!device) continue;
        device->Unacquire();
        bool exclusive = g_WindowState.active &&
                         SUCCEEDED(device->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE));
        if (!exclusive) device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        // Exclusive foreground access can still be refused here, for instance if the window lost
        // the foreground. The pad then falls back to shared access and stays readable.
        if (FAILED(device->Acquire())) {
            device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
            device->Acquire();
        }
    }
    if (g.keyboard) {
        g.keyboard->Unacquire();
        g.keyboard->Acquire();
    }
    return 0;
}

// The low-level hook runs on the installing thread while it pumps messages.
LRESULT CALLBACK SystemKeyHookProc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const KBDLLHOOKSTRUCT* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        if (ShouldSwallowSystemKey(key->vkCode, (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0,
                                   (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0))
            return 1;
    }
    // Everything not swallowed must be passed on, or other hooks in the chain would miss it.
    return CallNextHookEx(g_systemKeyHook, code, wparam, lparam);
}

// Decides from its arguments alone. Ctrl+Esc is swallowed, but with Shift held as well it passes,
// so Ctrl+Shift+Esc still opens the Task Manager.
bool ShouldSwallowSystemKey(unsigned virtualKey, bool controlDown, bool shiftDown) {
    if (virtualKey == VK_LWIN || virtualKey == VK_RWIN) return true;
    return virtualKey == VK_ESCAPE && controlDown && !shiftDown;
}

} // namespace DuZiz

// On enable the handle is written to *hook and the result is 1, or 0 if Windows refused the hook.
// The caller must keep that handle and pass it back to disable, which returns 1 even when there is
// nothing to remove.
extern "C" __declspec(dllexport) int SetMSGHookDll(void* window, void** hook, int enable) {
    using namespace DuZiz;
    if (enable) {
        HHOOK handle = SetWindowsHookExA(WH_KEYBOARD_LL, &SystemKeyHookProc, nullptr, 0);
        g_systemKeyHook = handle;
        if (hook) *hook = handle;
        return handle ? 1 : 0;
    }
    if (hook && *hook) UnhookWindowsHookEx(static_cast<HHOOK>(*hook));
    return 1;
}
