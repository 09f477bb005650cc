// Game pads: enumeration (XInput controllers first, then DirectInput game
// controllers, or winmm joysticks without DirectInput), pad 1's state in
// DirectInput and XInput form, dead zones, type codes, names and the
// vibration upkeep that keeps the motors in step with their devices.
#include "font_input/input/input_state.h"
#include <wbemidl.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include "core/char_code.h"
#include "core/clocks.h"
#include "core/library.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"

namespace DuZiz {

namespace {

// Lists the connected game pads, reads pad 1 and keeps the vibration motors in step with their
// devices. Enumeration fills g_InputState.pads from the front, XInput pads before DirectInput
// ones, and a slot counts only once padCount has moved past it. Each query runs InputQueryPrologue
// first, then a reader chosen by pad kind turns the device's report into one shared form: axes
// from -1000 to 1000, buttons with bit 0x80, hats in hundredths of a degree. Vibration calls
// change only the motor records; ApplyPlatformVibration compares these with the last values sent
// and talks to the device. Enumeration must release the old pads before it resets the count.
InputState& G() { return g_InputState; }
HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }

constexpr int kWindows10 = 0x10C;
// Motor levels are sent again once more than this many milliseconds have passed since the last
// send, even when nothing changed.
constexpr int kResendMs = 1000;
constexpr DWORD kAxisOffsets[6] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
constexpr const wchar_t* kAxisNames[6] = {L"X軸", L"Y軸", L"Z軸", L"Rx軸", L"Ry軸", L"Rz軸"};

void LogResult(HRESULT hr) {
    if (SUCCEEDED(hr)) AddLogLine(L"成功\n");
    else AddLogLineFormat(L"失敗 Error Code :0x%08x", unsigned(hr));
}

// Clearing a state to zeros leaves pov 0, which GetJoypad1InputBits reads as up. This puts in the
// centred value, which matches none of its cases.
void SetAllPovCentred(JoypadDirectInputState& state) {
    for (uint32_t& pov : state.pov) pov = 0xFFFFFFFFu;
}

// Rescales a dead zone from 0-65536 to DirectInput's 0-10000, rounding down: 32768 gives 5000 and
// 22937 gives 3499.
int DeadZoneProperty(int deadZone) { return int(int64_t(deadZone) * 10000 / 65536); }

// Hands the dead zone to DirectInput, axis by axis, so UpdateDirectInputPad can copy the axes
// without any scaling of its own. A failed axis is only logged, and the loop goes on with the
// others. SetJoypad1DeadZone passes log as false to keep run-time changes out of the log.
void SetAxisDeadZones(IDirectInputDevice8W* device, int deadZone, bool log) {
    for (int axis = 0; axis < 6; ++axis) {
        if (log) AddLogLineFormat(L"DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[axis]);
        DIPROPDWORD property = {};
        property.diph.dwSize = sizeof property;
        property.diph.dwHeaderSize = sizeof property.diph;
        property.diph.dwObj = kAxisOffsets[axis];
        property.diph.dwHow = DIPH_BYOFFSET;
        property.dwData = DWORD(DeadZoneProperty(deadZone));
        HRESULT hr = device->SetProperty(DIPROP_DEADZONE, &property.diph);
        if (log) LogResult(hr);
    }
}

void LogGuid(const wchar_t* label, const GUID& g) {
    AddLogLineFormatNative(L"%s: %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", label,
                           unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                           g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Only a-z are raised to capitals, so the needle must already be in capitals to match. Names are
// cut at 259 characters to leave room for the terminator.
bool ContainsUpper(const wchar_t* name, const wchar_t* needle) {
    wchar_t upper[260];
    size_t n = 0;
    for (; name[n] && n < 259; ++n) upper[n] = (name[n] >= L'a' && name[n] <= L'z') ? wchar_t(name[n] - 32) : name[n];
    upper[n] = 0;
    return std::wcsstr(upper, needle) != nullptr;
}

void CopyName(wchar_t* out, const wchar_t* in) {
    size_t n = 0;
    for (; in[n] && n < 259; ++n) out[n] = in[n];
    out[n] = 0;
}

// Relies on the caller having cleared the record, since duration, elapsed and lastTick are not set
// here. Effects already created are left alone, so this can run after CreateEffects.
void InitMotors(JoypadRecord& pad) {
    for (JoypadMotorState& m : pad.motors) {
        m.playing = 0;
        m.power = 10000;
        m.lastSendTime = 0;
        m.lastSentPlaying = 0;
        m.lastSentPower = 0;
    }
}

// Stops a device being set up: outdent, note it, release what was made.
BOOL AbortDevice(IDirectInputDevice8W*& device, JoypadRecord& pad) {
    DecreaseLogIndent();
    AddLogLineFormat(L"検出した DirectInput 対応入力装置の初期化を中断します");
    for (JoypadMotorState& m : pad.motors) {
        if (m.effect) m.effect->Release();
        m.effect = nullptr;
    }
    if (device) device->Release();
    device = nullptr;
    return DIENUM_CONTINUE;
}

// Creates both effects at full strength with endless duration but does not start them;
// ApplyPlatformVibration does that. The log numbers follow the order of creation, not the motor
// index: the sine logged as No.0 goes to motors[1], the constant force to motors[0]. A failure is
// only logged, and the null effect then makes JoypadHasMotor return false for that motor.
void CreateEffects(IDirectInputDevice8W* device, JoypadRecord& pad) {
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};

    AddLogLine(L"DirectInputDevice の DirectInputEffect No.0 を作成... ");
    // DirectInput times are in microseconds: the sine rises from nothing over 0.5 s, would fade
    // over 1 s, and repeats every 1.5 s.
    DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic = {10000, 0, 0, 1500000};
    DIEFFECT sine = {};
    sine.dwSize = sizeof sine;
    sine.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
    sine.dwDuration = INFINITE;
    sine.dwSamplePeriod = 0;
    sine.dwGain = 10000;
    sine.dwTriggerButton = DIEB_NOTRIGGER;
    sine.cAxes = 2;
    sine.rgdwAxes = axes;
    sine.rglDirection = direction;
    sine.lpEnvelope = &envelope;
    sine.cbTypeSpecificParams = sizeof periodic;
    sine.lpvTypeSpecificParams = &periodic;
    sine.dwStartDelay = 0;
    LogResult(device->CreateEffect(GUID_Sine, &sine, &pad.motors[1].effect, nullptr));

    AddLogLine(L"DirectInputDevice の DirectInputEffect No.1 を作成... ");
    DICONSTANTFORCE constant = {10000};
    DIEFFECT force = {};
    force.dwSize = sizeof force;
    force.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    force.dwDuration = INFINITE;
    force.dwGain = 10000;
    force.dwTriggerButton = DIEB_NOTRIGGER;
    force.cAxes = 2;
    force.rgdwAxes = axes;
    force.rglDirection = direction;
    force.cbTypeSpecificParams = sizeof constant;
    force.lpvTypeSpecificParams = &constant;
    LogResult(device->CreateEffect(GUID_ConstantForce, &force, &pad.motors[0].effect, nullptr));
}

// Sets up one device in the next free slot. The record is filled in place, but padCount moves only
// after every required step has worked, so a device that fails halfway is never seen by the other
// functions. The log indent is one level deeper from here on, and each way out has to take it back
// once, either itself or through AbortDevice.
BOOL CALLBACK EnumDirectInputJoypadCallback(const DIDEVICEINSTANCEW* instance, void*) {
    InputState& g = G();
    if (g.padCount >= kMaxJoypads) return DIENUM_STOP;
    JoypadRecord& pad = g.pads[g.padCount];
    std::memset(&pad, 0, sizeof pad);

    AddLogLineFormat(L"DirectInput 対応入力装置を検出しました");
    IncreaseLogIndent();
    IncreaseLogIndent();
    LogGuid(L"Device Product GUID  ", instance->guidProduct);
    LogGuid(L"Device Instance GUID ", instance->guidInstance);
    DecreaseLogIndent();
    // The cleared record holds 0 here, which would name XInput pad 0; -1 marks a pad of another
    // kind.
    pad.xinputIndex = -1;

    IDirectInputDevice8W* device = nullptr;
    AddLogLine(L"DirectInputDevice8 の作成... ");
    HRESULT hr = g.directInput->CreateDevice(instance->guidInstance, &device, nullptr);
    LogResult(hr);
    if (FAILED(hr) || !device) return AbortDevice(device, pad);
    pad.instanceGuid = instance->guidInstance;
    pad.productGuid = instance->guidProduct;

    AddLogLine(L"DirectInputDevice の情報を取得します... ");
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    hr = device->GetDeviceInfo(&info);
    if (FAILED(hr)) {
        AddLogLineFormat(L"失敗 ErrorCode :%08x", unsigned(hr));
        return AbortDevice(device, pad);
    }
    AddLogLine(L"成功\n");
    CopyName(pad.instanceName, info.tszInstanceName);
    CopyName(pad.productName, info.tszProductName);
    IncreaseLogIndent();
    AddLogLineFormatNative(L"Device Product Name  : %s", pad.productName);
    AddLogLineFormatNative(L"Device Instance Name : %s", pad.instanceName);
    DecreaseLogIndent();

    // XInput pads also show up here; they are counted once, as XInput pads.
    AddLogLine(L"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
    // The checks run from cheap to costly: two name comparisons first, then the WMI query, which
    // goes through the system's device list and is made only if both names fail and the Windows
    // version is high enough.
    bool match = ContainsUpper(pad.instanceName, L"XBOX 360 FOR WINDOWS");
    if (!match) {
        AddLogLine(L"不一致\n");
        AddLogLine(L"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
        match = ContainsUpper(pad.instanceName, L"XBOX ONE FOR WINDOWS");
        if (!match) {
            AddLogLine(L"不一致\n");
            if (g_WindowState.osVersion >= kWindows10) {
                AddLogLine(L"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
                match = IsXInputDeviceByWmi(pad.productGuid) != 0;
                if (!match) AddLogLine(L"不一致\n");
            }
        }
    }
    if (match) {
        AddLogLine(L"一致\n");
        // The device is dropped only if enumeration has already registered an XInput pad. With
        // none registered, for example because the XInput functions could not be loaded, it goes
        // on as an ordinary DirectInput pad rather than being lost.
        for (int i = 0; i < g.padCount; ++i) {
            if (g.pads[i].xinputIndex >= 0) {
                DecreaseLogIndent();
                device->Release();
                std::memset(&pad, 0, sizeof pad);
                return DIENUM_CONTINUE;
            }
        }
    }

    AddLogLine(L"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
    // This format makes the device report DIJOYSTATE, the structure UpdateDirectInputPad reads
    // into, so the two must change together. Format and cooperative level have to be set before
    // Acquire, as DirectInput refuses them on an acquired device.
    hr = device->SetDataFormat(&c_dfDIJoystick);
    LogResult(hr);
    if (FAILED(hr)) return AbortDevice(device, pad);

    AddLogLine(L"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
    // DirectInput plays force feedback only with exclusive access, so that is asked for first. The
    // shared background level is the fallback, which still allows reading.
    hr = device->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE);
    LogResult(hr);
    if (FAILED(hr)) {
        AddLogLine(L"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
        LogResult(device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
    }

    for (int axis = 0; axis < 6; ++axis) {
        AddLogLineFormat(L"DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[axis]);
        DIPROPRANGE range = {};
        range.diph.dwSize = sizeof range;
        range.diph.dwHeaderSize = sizeof range.diph;
        range.diph.dwObj = kAxisOffsets[axis];
        range.diph.dwHow = DIPH_BYOFFSET;
        // Gives DirectInput axes the same range that ThumbToAxis and WinmmAxis produce, so callers
        // see one scale whatever the pad kind.
        range.lMin = -1000;
        range.lMax = 1000;
        LogResult(device->SetProperty(DIPROP_RANGE, &range.diph));
    }

    EnsureDefaultDeadZone();
    pad.deadZone = g.defaultDeadZone;
    pad.deadZoneFraction = g.defaultDeadZoneFraction;

    AddLogLine(L"DirectInputDevice のボタンの数を取得... ");
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof caps;
    hr = device->GetCapabilities(&caps);
    if (FAILED(hr)) {
        LogResult(hr);
        return AbortDevice(device, pad);
    }
    pad.buttonCount = int(caps.dwButtons);
    AddLogLineFormat(L"成功　ボタンの数は %d 個です", pad.buttonCount);

    SetAxisDeadZones(device, pad.deadZone, true);
    CreateEffects(device, pad);
    InitMotors(pad);

    AddLogLine(L"DirectInputDevice の通知処理用の Event を作成... ");
    // A manual-reset event, so it stays signalled until UpdateDirectInputPad resets it after a
    // read.
    HANDLE event = WinApi.CreateEventA ? WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!event) {
        // No HRESULT exists for this step; the thread's last error stands in.
        AddLogLineFormat(L"失敗 Error Code :0x%08x", unsigned(HRESULT_FROM_WIN32(GetLastError())));
        return AbortDevice(device, pad);
    }
    AddLogLine(L"成功\n");

    AddLogLine(L"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
    hr = device->SetEventNotification(event);
    LogResult(hr);
    // DI_POLLEDDEVICE is also a success: it says the device signals nothing until polled, which
    // UpdateDirectInputPad does before each read.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        WinApi.CloseHandle(event);
        return AbortDevice(device, pad);
    }

    AddLogLine(L"DirectInputDevice のアクセス権を取得... ");
    hr = device->Acquire();
    LogResult(hr);
    // Acquire can fail at the exclusive foreground level, for instance while the window is not in
    // front. One more try is made at the shared background level before the device is given up.
    if (FAILED(hr)) {
        AddLogLine(L"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
        hr = device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        if (SUCCEEDED(hr)) {
            AddLogLine(L"成功\n");
            AddLogLine(L"DirectInputDevice のアクセス権を取得... ");
            hr = device->Acquire();
        }
        LogResult(hr);
        if (FAILED(hr)) {
            // The device must forget the event before the handle is closed, and AbortDevice
            // releases the device only afterwards.
            device->SetEventNotification(nullptr);
            WinApi.CloseHandle(event);
            return AbortDevice(device, pad);
        }
    }

    // Stored only now that nothing can fail any more. From here the record owns both handles, and
    // ReleasePlatformJoypads frees them.
    pad.event = event;
    pad.device = device;
    // Until its first read the pad reports nothing: a zero hat would be
    // one held up. (The input start centres every hat itself; a pad found
    // by a device change has only this.)
    std::memset(&pad.diState, 0, sizeof pad.diState);
    SetAllPovCentred(pad.diState);
    AddLogLineFormat(L"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", g.padCount);
    ++g.padCount;
    DecreaseLogIndent();
    AddLogLine(L"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
    return g.padCount < kMaxJoypads ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Rebuilds the whole pad list. XInput pads must come first, because the DirectInput callback looks
// for them in the list to avoid counting the same pad twice. Returns -1 before touching the old
// list when DirectInput is wanted but there is no object to enumerate with.
int EnumeratePlatformJoypads() {
    InputState& g = G();
    if (!g.directInputOff && !IsDirectInputInUse()) return -1;
    // Has to run before padCount is cleared: the release walks the first padCount records, and
    // with a count of 0 their devices, effects and events would leak.
    ReleaseJoypads();
    AddLogLine(L"ジョイパッドの初期化... \n");
    IncreaseLogIndent();
    g.padCount = 0;
    g.xinputPadCount = 0;

    AddLogLineFormat(L"XInput 対応コントローラーのチェックを開始します");
    IncreaseLogIndent();
    if (g.xinputGetState) {
        // XInput has four user slots. An empty one is skipped with continue, so slot 2 alone still
        // becomes pad 1, with xinputIndex 2.
        for (int i = 0; i < 4 && g.padCount < kMaxJoypads; ++i) {
            AddLogLineFormat(L"XInput 対応コントローラー No.%d をチェック", i);
            XINPUT_STATE state = {};
            if (g.xinputGetState(DWORD(i), &state) != 0) {
                AddLogLineFormat(L"XInput 対応コントローラー No.%d の接続は確認できませんでした", i);
                continue;
            }
            AddLogLineFormat(L"XInput 対応コントローラー No.%d の接続を確認しました", i);
            JoypadRecord& pad = g.pads[g.padCount];
            std::memset(&pad, 0, sizeof pad);
            pad.xinputIndex = i;
            EnsureDefaultDeadZone();
            pad.deadZone = g.defaultDeadZone;
            pad.deadZoneFraction = g.defaultDeadZoneFraction;
            // One for each bit of the XInput button word. The names below are fixed text, since
            // XINPUT_STATE carries none; GetJoypadDeviceNames hands them out for these pads.
            pad.buttonCount = 16;
            CopyName(pad.instanceName, L"Controller (XBOX 360 For Windows)");
            CopyName(pad.productName, L"Controller (XBOX 360 For Windows)");
            AddLogLineFormat(L"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", i, g.padCount);
            ++g.padCount;
        }
    }
    g.xinputPadCount = g.padCount;
    DecreaseLogIndent();
    AddLogLineFormat(L"XInput 対応コントローラーのチェック完了");

    // With DirectInput switched off, only XInput pads are listed here; RegisterWinmmJoysticks
    // appends winmm ones after them.
    if (g.directInputOff) {
        DecreaseLogIndent();
        return 0;
    }
    AddLogLineFormat(L"DirectInput 対応ジョイパッドの列挙を開始します");
    IncreaseLogIndent();
    g.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, &EnumDirectInputJoypadCallback, nullptr, DIEDFL_ATTACHEDONLY);
    DecreaseLogIndent();
    AddLogLineFormat(L"DirectInput 対応ジョイパッドの列挙終了");
    DecreaseLogIndent();
    return 0;
}

// winmm: 0 → -1000, 0x7FFF → 0, 0xFFFF → 1000, a centre band of the dead
// zone's width reads 0.
int WinmmAxis(DWORD value, int deadZone) {
    uint32_t v = value;
    uint32_t half = uint32_t(deadZone / 2) & 0xFFFF;
    uint32_t low = 0x8000 - half, high = 0x8000 + half;
    if (v == 0) return -1000;
    if (v == 0x7FFF) return 0;
    if (v == 0xFFFF) return 1000;
    if (low == 0) return 0;
    if (v < low) return -int((low - v) * 1000 / low);
    if (v > high) return int((v - high) * 1000 / low);
    return 0;
}

// Stretches the part of the thumb range outside the dead zone to -1000..1000. With deadZone 32768,
// h is 16383 and span 16384, so 24575 gives 8192 * 1000 / 16384 = 500. The two ends are answered
// first for two reasons: -32768 lies one step beyond -32767 and could come out past -1000, and
// with a full dead zone span is 0, where only these ends lie outside the band or at its edge and
// so no division is reached.
int ThumbToAxis(int v, int deadZone, bool reversed) {
    int h = int16_t((int64_t(deadZone) * 32767) >> 16);
    int span = 32767 - h;
    if (!reversed) {
        if (v == -32768) return -1000;
        if (v == 32767) return 1000;
        if (v < -h) return (v + h) * 1000 / span;
        if (v > h) return (v - h) * 1000 / span;
        return 0;
    }
    if (v == -32768) return 1000;
    if (v == 32767) return -1000;
    if (v < -h) return (v + h) * -1000 / span;
    if (v > h) return (h - v) * 1000 / span;
    return 0;
}

// Turns the four direction bits into a hat angle, clockwise from up. The order of the tests
// settles impossible pairs: up with down gives 0, left with right gives 9000, and all four give
// 4500.
uint32_t CrossToPov(WORD buttons) {
    bool up = buttons & XINPUT_GAMEPAD_DPAD_UP, down = buttons & XINPUT_GAMEPAD_DPAD_DOWN;
    bool left = buttons & XINPUT_GAMEPAD_DPAD_LEFT, right = buttons & XINPUT_GAMEPAD_DPAD_RIGHT;
    if (up && !left && !right) return 0;
    if (up && right) return 4500;
    if (right && !up && !down) return 9000;
    if (down && right) return 13500;
    if (down && !left && !right) return 18000;
    if (down && left) return 22500;
    if (left && !up && !down) return 27000;
    if (up && left) return 31500;
    return 0xFFFFFFFFu;
}

bool JoypadHasMotor(const JoypadRecord& pad, int motor) {
    if (pad.xinputIndex >= 0) return true;
    return pad.device && pad.motors[motor].effect;
}

// Brings each device to the level its motor record asks for, sending only on a change or when the
// last send is over kResendMs old. While the window is inactive the motors are silenced and 0 is
// noted as the last level sent, but playing and power stay as they were. On return the difference
// shows up as a change and the vibration resumes.
int ApplyPlatformVibration() {
    InputState& g = G();
    if (!g.directInputOff && !IsDirectInputInUse()) return 0;
    int now = GetMillisecondCount();
    bool active = g_WindowState.active != 0;
    bool background = g_WindowState.runInBackground != 0;
    for (int i = 0; i < g.padCount; ++i) {
        JoypadRecord& pad = g.pads[i];
        // XInput sets both motors in one call, so motor 0's send time stands for the pair.
        // DirectInput motors are sent one by one and keep their own times.
        bool stale = now - pad.motors[0].lastSendTime > kResendMs;
        if (pad.xinputIndex >= 0) {
            bool changed = false;
            int speeds[2] = {0, 0};
            // XInput pads go on vibrating in an inactive window if the program runs in the
            // background; in that mode the level is sent on every call. DirectInput pads below
            // look at active alone.
            if (active || background) {
                for (int m = 0; m < 2; ++m) {
                    JoypadMotorState& motor = pad.motors[m];
                    int p = motor.playing ? motor.power : 0;
                    if (p != motor.lastSentPower || stale) changed = true;
                    motor.lastSentPower = p;
                    motor.lastSentPlaying = motor.playing;
                    // Scales 0-10000 to XInput's 0-65535, so 5000 becomes 32767. Index 0 is the
                    // left motor and index 1 the right one.
                    speeds[m] = int(int64_t(p) * 65535 / 10000);
                }
                if (g.xinputSetState && (changed || background)) {
                    XINPUT_VIBRATION v = {WORD(speeds[0]), WORD(speeds[1])};
                    g.xinputSetState(DWORD(pad.xinputIndex), &v);
                    pad.motors[0].lastSendTime = now;
                }
            } else {
                for (int m = 0; m < 2; ++m) {
                    JoypadMotorState& motor = pad.motors[m];
                    if (motor.lastSentPower != 0 || stale) changed = true;
                    motor.lastSentPower = 0;
                    motor.lastSentPlaying = 0;
                }
                if (changed && g.xinputSetState) {
                    XINPUT_VIBRATION v = {0, 0};
                    g.xinputSetState(DWORD(pad.xinputIndex), &v);
                    pad.motors[0].lastSendTime = now;
                }
            }
            continue;
        }
        if (!pad.device) continue;
        for (int m = 0; m < 2; ++m) {
            JoypadMotorState& motor = pad.motors[m];
            if (!motor.effect) continue;
            bool motorStale = now - motor.lastSendTime > kResendMs;
            DWORD param = 0;
            DIEFFECT effect = {};
            effect.dwSize = sizeof effect;
            effect.cbTypeSpecificParams = sizeof param;
            effect.lpvTypeSpecificParams = &param;
            if (active) {
                int p = motor.playing ? motor.power : 0;
                if (motor.lastSentPower == p && motor.lastSentPlaying == (p > 0) && !motorStale) continue;
                param = DWORD(p);
                bool powerChanged = p != motor.lastSentPower || motorStale;
                // Three cases: still playing, where new parameters are sent with DIEP_START so
                // that they take effect at once; starting, where the level is set before Start;
                // and stopping, where Stop comes before the level goes to 0.
                if (p > 0 && motor.lastSentPlaying) {
                    if (powerChanged) motor.effect->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS | DIEP_START);
                } else if (p > 0) {
                    if (powerChanged) motor.effect->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS);
                    motor.effect->Start(INFINITE, 0);
                } else {
                    if (motor.lastSentPlaying || motorStale) motor.effect->Stop();
                    if (powerChanged) motor.effect->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS);
                }
                motor.lastSentPower = p;
                motor.lastSentPlaying = motor.playing;
                motor.lastSendTime = now;
            } else {
                if (motor.lastSentPower == 0 && motor.lastSentPlaying == 0 && !motorStale) continue;
                if (motor.lastSentPlaying || motorStale) motor.effect->Stop();
                if (motor.lastSentPower != 0 || motorStale) motor.effect->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS);
                motor.lastSentPower = 0;
                motor.lastSentPlaying = 0;
                motor.lastSendTime = now;
            }
        }
    }
    return 0;
}

// Reads at most once per millisecond tick unless the device has signalled new data. Returns -1
// only if the pad went away during the read; a read that fails otherwise returns 0 and leaves the
// previous diState in place.
int UpdateDirectInputPad(JoypadRecord& pad) {
    InputState& g = G();
    int t = MillisecondsNow();
    bool signalled = pad.event && WinApi.WaitForSingleObject && WinApi.WaitForSingleObject(pad.event, 0) == WAIT_OBJECT_0;
    if (t == pad.lastRefreshMs && !signalled) return 0;
    pad.lastRefreshMs = t;
    DIJOYSTATE state = {};
    // Kept only to be compared later. The pads array is fixed, so the reference pad stays usable
    // after a new enumeration, but its device pointer may then be another one or null.
    IDirectInputDevice8W* const device = pad.device;
    pad.device->Poll();
    HRESULT hr = pad.device->GetDeviceState(sizeof state, &state);
    if (FAILED(hr)) {
        // The message step may handle the device change that comes with an
        // unplugged pad: the pads are then enumerated afresh (or input
        // restarts) and the record no longer holds the device being read.
        auto gone = [&] {
            if (RunMessageStep() != 0 && (!IsDirectInputInUse() || g.padCount == 0)) return true;
            return g.padCount == 0 || pad.device != device;
        };
        if (gone()) return -1;
        bool acquired = SUCCEEDED(pad.device->Acquire());
        // A lost device has to be acquired again before it can be read. If the present level does
        // not allow it, the pad is moved to shared background access and tried once more.
        if (!acquired) {
            pad.device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
            acquired = SUCCEEDED(pad.device->Acquire());
        }
        if (acquired) {
            if (gone()) return -1;
            hr = pad.device->GetDeviceState(sizeof state, &state);
        }
    }
    if (SUCCEEDED(hr)) {
        // A raw copy, so JoypadDirectInputState must keep DIJOYSTATE's field order and sizes.
        std::memcpy(&pad.diState, &state, sizeof pad.diState);
        // Some drivers report a centred hat as 0xFFFF rather than -1: the
        // low word alone says centred.
        for (uint32_t& pov : pad.diState.pov)
            if ((pov & 0xFFFF) == 0xFFFF) pov = 0xFFFFFFFFu;
    }
    // The event does not reset itself. Left signalled, it would defeat the once-per-tick check at
    // the top on every later call.
    if (pad.event && WinApi.WaitForSingleObject(pad.event, 0) == WAIT_OBJECT_0) WinApi.ResetEvent(pad.event);
    return 0;
}

int UpdateWinmmPad(JoypadRecord& pad) {
    InputState& g = G();
    int t = MillisecondsNow();
    if (t == pad.lastRefreshMs) return 0;
    pad.lastRefreshMs = t;
    JOYINFOEX info = {};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    // The winmm id is the pad's index, 0 here, less the XInput pads listed before it. As pad 1 is
    // itself a winmm pad, enumeration found no XInput pads and the id is 0.
    if (!WinApi.joyGetPosEx || WinApi.joyGetPosEx(UINT(0 - g.xinputPadCount), &info) != JOYERR_NOERROR) {
        std::memset(&pad.diState, 0, sizeof pad.diState);
        SetAllPovCentred(pad.diState);
        return 0;
    }
    int d = pad.deadZone;
    JoypadDirectInputState& s = pad.diState;
    s.lX = WinmmAxis(info.dwXpos, d);
    s.lY = WinmmAxis(info.dwYpos, d);
    // Axes the device lacks are forced to 0. Passing their unused position through WinmmAxis could
    // turn a raw 0 into -1000, a stick held fully over.
    s.lZ = (pad.winmmCaps & JOYCAPS_HASZ) ? WinmmAxis(info.dwZpos, d) : 0;
    s.lRz = (pad.winmmCaps & JOYCAPS_HASR) ? WinmmAxis(info.dwRpos, d) : 0;
    s.lRx = (pad.winmmCaps & JOYCAPS_HASU) ? WinmmAxis(info.dwUpos, d) : 0;
    s.lRy = (pad.winmmCaps & JOYCAPS_HASV) ? WinmmAxis(info.dwVpos, d) : 0;
    for (int i = 0; i < 24; ++i) s.buttons[i] = (info.dwButtons >> i & 1) ? 0x80 : 0;
    s.pov[0] = (pad.winmmCaps & JOYCAPS_HASPOV) ? (info.dwPOV == 0xFFFF ? 0xFFFFFFFFu : info.dwPOV) : 0xFFFFFFFFu;
    s.pov[1] = s.pov[2] = s.pov[3] = 0xFFFFFFFFu;
    return 0;
}

// Fills both forms in one read: xinputState gets the raw values, diState the scaled ones with the
// dead zone applied. If the pad does not answer, both are cleared, the hats are centred and the
// result is still 0, so callers see a pad at rest.
int UpdateXInputPad(JoypadRecord& pad) {
    InputState& g = G();
    int t = MillisecondsNow();
    if (t == pad.lastRefreshMs) return 0;
    pad.lastRefreshMs = t;
    XINPUT_STATE state = {};
    if (!g.xinputGetState || g.xinputGetState(DWORD(pad.xinputIndex), &state) != 0) {
        std::memset(&pad.xinputState, 0, sizeof pad.xinputState);
        std::memset(&pad.diState, 0, sizeof pad.diState);
        SetAllPovCentred(pad.diState);
        return 0;
    }
    const XINPUT_GAMEPAD& p = state.Gamepad;
    JoypadXInputState& x = pad.xinputState;
    for (int i = 0; i < 16; ++i) x.buttons[i] = (p.wButtons >> i) & 1;
    x.leftTrigger = p.bLeftTrigger;
    x.rightTrigger = p.bRightTrigger;
    x.thumbLX = p.sThumbLX;
    x.thumbLY = p.sThumbLY;
    x.thumbRX = p.sThumbRX;
    x.thumbRY = p.sThumbRY;

    int d = pad.deadZone;
    JoypadDirectInputState& s = pad.diState;
    s.lX = ThumbToAxis(p.sThumbLX, d, false);
    s.lRx = ThumbToAxis(p.sThumbRX, d, false);
    // XInput counts up as positive while DirectInput counts down as positive, so both Y axes are
    // reversed.
    s.lY = ThumbToAxis(p.sThumbLY, d, true);
    s.lRy = ThumbToAxis(p.sThumbRY, d, true);
    static const WORD kButtons[10] = {XINPUT_GAMEPAD_A, XINPUT_GAMEPAD_B, XINPUT_GAMEPAD_X, XINPUT_GAMEPAD_Y,
                                      XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                      XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,
                                      XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB};
    for (int i = 0; i < 10; ++i) s.buttons[i] = (p.wButtons & kButtons[i]) ? 0x80 : 0;
    s.pov[0] = CrossToPov(p.wButtons);
    s.pov[1] = s.pov[2] = s.pov[3] = 0xFFFFFFFFu;
    // Both triggers share the Z axis, left positive and right negative, so pressing them equally
    // cancels out. With d 32768 the threshold is 127: a left trigger at 191 gives 64 * 1000 / 128
    // = 500, and at 255 it gives 1000. A full dead zone makes the threshold 255; the check then
    // leaves z at 0 and avoids dividing by zero.
    int threshold = int((int64_t(d) * 255) >> 16);
    int z = 0;
    if (threshold < 255) {
        if (p.bLeftTrigger > threshold) z = (p.bLeftTrigger - threshold) * 1000 / (255 - threshold);
        if (p.bRightTrigger > threshold) z += (threshold - p.bRightTrigger) * 1000 / (255 - threshold);
    }
    s.lZ = z;
    return 0;
}

// Picks the reader by pad kind. The winmm reader is used only when there is no DirectInput object;
// with one present, a pad without a device is left unread and 0 is returned.
int UpdatePlatformJoypad1State() {
    InputState& g = G();
    if (g.padCount <= 0) return -1;
    JoypadRecord& pad = g.pads[0];
    if (pad.xinputIndex >= 0) return UpdateXInputPad(pad);
    if (IsDirectInputInUse() && pad.device) return UpdateDirectInputPad(pad);
    if (!IsDirectInputInUse()) return UpdateWinmmPad(pad);
    return 0;
}

struct ProductType { uint16_t vendor, product; int type; };
constexpr ProductType kProductTypes[] = {
    {0x045E, 0x028E, 1}, {0x045E, 0x02FF, 2}, {0x054C, 0x0268, 3}, {0x054C, 0x05C4, 4}, {0x054C, 0x09CC, 4},
    {0x054C, 0x0CE6, 5}, {0x057E, 0x2006, 6}, {0x057E, 0x2007, 7}, {0x057E, 0x2009, 8}, {0x0F0D, 0x00C1, 9},
};

} // namespace

// DirectInput builds product GUIDs for such devices from the ids: product in the high half of
// Data1, vendor in the low half, then zeros and the letters PIDVID. Vendor 0x045E with product
// 0x028E is thus 0x028E045E and gives type 1. Any other GUID shape or an unlisted pair gives 0.
int JoypadTypeFromProductGuid(const GUID& product) {
    static const BYTE kTail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    if (product.Data2 != 0 || product.Data3 != 0 || std::memcmp(product.Data4, kTail, 8) != 0) return 0;
    for (const ProductType& row : kProductTypes)
        if (product.Data1 == ((unsigned long)row.product << 16 | row.vendor)) return row.type;
    return 0;
}

int ThumbAxisForTest(int value, int deadZone, bool reversed) { return ThumbToAxis(value, deadZone, reversed); }
int WinmmAxisForTest(unsigned value, int deadZone) { return WinmmAxis(value, deadZone); }

// Looks through the system's device list for an entry whose DeviceID contains IG_, the mark of an
// XInput device, and whose ids match the product GUID. Any COM failure gives 0, the same as no
// match. Each step runs only if the one before it worked, and the clean-up at the end copes with
// whatever was reached.
int IsXInputDeviceByWmi(const GUID& product) {
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // CoInitializeEx fails if the thread already uses another threading model. COM is then still
    // usable, so the search goes on, but CoUninitialize must be called only for an initialisation
    // that succeeded here.
    bool initialised = SUCCEEDED(init);
    int result = 0;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* objects = nullptr;
    BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR deviceId = SysAllocString(L"DeviceID");
    void* object = nullptr;
    bool ok = space && className && deviceId && WinApi.CoCreateInstance &&
              SUCCEEDED(WinApi.CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                                &object));
    locator = static_cast<IWbemLocator*>(object);
    ok = ok && locator && SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services));
    ok = ok && SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                           RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
    ok = ok && SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &objects));
    while (ok && !result) {
        IWbemClassObject* batch[20] = {};
        ULONG returned = 0;
        if (FAILED(objects->Next(10000, 20, batch, &returned)) || returned == 0) break;
        // The loop runs to the end of the batch even after a match, because each returned object
        // has to be released.
        for (ULONG i = 0; i < returned; ++i) {
            VARIANT value;
            VariantInit(&value);
            if (!result && SUCCEEDED(batch[i]->Get(deviceId, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
                value.bstrVal && std::wcsstr(value.bstrVal, L"IG_")) {
                unsigned vid = 0, pid = 0;
                const wchar_t* v = std::wcsstr(value.bstrVal, L"VID_");
                const wchar_t* p = std::wcsstr(value.bstrVal, L"PID_");
                if (!v || std::swscanf(v, L"VID_%4X", &vid) != 1) vid = 0;
                if (!p || std::swscanf(p, L"PID_%4X", &pid) != 1) pid = 0;
                if ((unsigned long)(pid << 16 | vid) == product.Data1) result = 1;
            }
            VariantClear(&value);
            batch[i]->Release();
        }
    }
    if (objects) objects->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    SysFreeString(space);
    SysFreeString(className);
    SysFreeString(deviceId);
    if (initialised) CoUninitialize();
    return result;
}

int RegisterWinmmJoysticks() {
    InputState& g = G();
    if (!WinApi.joyGetDevCapsW) return 0;
    // Stops at the first id that fails, so winmm ids and pad slots run in step. UpdateWinmmPad
    // relies on this when it works out the id from the slot.
    for (UINT id = 0; id < 16 && g.padCount < kMaxJoypads; ++id) {
        JOYCAPSW caps = {};
        if (WinApi.joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
        JoypadRecord& pad = g.pads[g.padCount];
        std::memset(&pad, 0, sizeof pad);
        pad.xinputIndex = -1;
        pad.winmmCaps = int(caps.wCaps);
        EnsureDefaultDeadZone();
        pad.deadZone = g.defaultDeadZone;
        pad.deadZoneFraction = g.defaultDeadZoneFraction;
        pad.buttonCount = int(caps.wNumButtons);
        ++g.padCount;
    }
    return 0;
}

int EnumerateJoypads() {
    if (!G().started) return -1;
    if (EnumeratePlatformJoypads() == -1) return -1;
    AddLogLine(L"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int RefreshJoypads() { return EnumerateJoypads(); }

int ReleasePlatformJoypads() {
    InputState& g = G();
    for (int i = 0; i < g.padCount; ++i) {
        JoypadRecord& pad = g.pads[i];
        if (pad.device) {
            // Unacquire comes first because DirectInput does not let the notification be changed
            // on an acquired device. The effects go before the device that made them, and the
            // event is closed last, when nothing can signal it.
            pad.device->Unacquire();
            pad.device->SetEventNotification(nullptr);
            for (JoypadMotorState& m : pad.motors) {
                if (!m.effect) continue;
                m.effect->Stop();
                m.effect->Unload();
                m.effect->Release();
            }
            pad.device->Release();
            if (pad.event) WinApi.CloseHandle(pad.event);
        }
        std::memset(&pad, 0, sizeof pad);
    }
    g.padCount = 0;
    return 0;
}

int ReleaseJoypads() {
    if (!G().started) return -1;
    return ReleasePlatformJoypads();
}

int GetJoypadCount() {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    return proceed ? G().padCount : result;
}

int UpdateJoypad1State() { return UpdatePlatformJoypad1State(); }

// Packs pad 1 into one number: 1 down, 2 left, 4 right, 8 up, then button 0 at bit 4 up to button
// 23 at bit 27. Stick and hat are merged, so a hat at 4500 adds 12, and opposite directions can
// both be set if stick and hat disagree. Any axis value other than 0 counts, which leaves the dead
// zone to decide what is a tilt.
int GetJoypad1InputBits() {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    InputState& g = G();
    if (g.padCount <= 0) return 0;
    UpdateJoypad1State();
    if (g.padCount <= 0) return 0;   // the pad went away during the read
    const JoypadDirectInputState& s = g.pads[0].diState;
    int bits = 0;
    if (s.lX < 0) bits |= 2;
    if (s.lX > 0) bits |= 4;
    if (s.lY < 0) bits |= 8;
    if (s.lY > 0) bits |= 1;
    switch (s.pov[0]) {
    case 0: bits |= 8; break;
    case 4500: bits |= 8 | 4; break;
    case 9000: bits |= 4; break;
    case 13500: bits |= 1 | 4; break;
    case 18000: bits |= 1; break;
    case 22500: bits |= 1 | 2; break;
    case 27000: bits |= 2; break;
    case 31500: bits |= 2 | 8; break;
    default: break;
    }
    for (int i = 0; i < 24; ++i)
        if (s.buttons[i] & 0x80) bits |= 1 << (4 + i);
    return bits;
}

int GetJoypad1DirectInputState(JoypadDirectInputState* state) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    InputState& g = G();
    if (g.padCount > 0) UpdateJoypad1State();
    // Checked after the read too: the pad may go away during it.
    if (g.padCount <= 0) {
        if (state) {
            std::memset(state, 0, sizeof *state);
            SetAllPovCentred(*state);
        }
        return -1;
    }
    if (state) *state = g.pads[0].diState;
    return 0;
}

// A null state is allowed and just asks whether pad 1 is an XInput pad. If that pad has stopped
// answering, the result is still 0, with a cleared state. When the prologue says not to proceed,
// state is left untouched.
int GetJoypad1XInputState(JoypadXInputState* state) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    InputState& g = G();
    if (g.padCount > 0 && IsJoypadXInput(1) > 0) {
        UpdateJoypad1State();
        if (state) *state = g.pads[0].xinputState;
        return 0;
    }
    if (state) std::memset(state, 0, sizeof *state);
    return -1;
}

int IsJoypadXInput(int pad) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    const InputState& g = G();
    // Pad numbers start at 1 and may carry the flag 0x1000, which is removed: both 1 and 0x1001
    // give index 0. Number 0 gives -1 and is rejected below.
    int index = (pad & ~0x1000) - 1;
    if (index < 0 || index >= g.padCount) return -1;
    return g.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int GetJoypad1Type() {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    const InputState& g = G();
    if (g.padCount <= 0) return -1;
    const JoypadRecord& pad = g.pads[0];
    // XInput records hold no product GUID to look up, so they all report 2.
    if (pad.xinputIndex >= 0) return 2;
    if (!pad.device) return -1;
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    if (FAILED(pad.device->GetDeviceInfo(&info))) return 0;
    return JoypadTypeFromProductGuid(info.guidProduct);
}

int SetJoypad1DeadZone(double fraction) {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    InputState& g = G();
    if (g.padCount <= 0) return 0;
    JoypadRecord& pad = g.pads[0];
    pad.deadZoneFraction = fraction;
    // 0.35 becomes 22937 and 1.0 becomes 65536. A DirectInput device has to be told of the new
    // value, while the XInput and winmm readers take it from the record at their next new read.
    int value = int(fraction * 65536);
    if (value != pad.deadZone) {
        pad.deadZone = value;
        if (pad.device) SetAxisDeadZones(pad.device, value, false);
    }
    return 0;
}

// Either pointer may be null. A buffer that is given must have room for kBytes, 1040 bytes. A
// winmm pad has no names here and returns -1.
int GetJoypadDeviceNames(char* instanceName, char* productName) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    const InputState& g = G();
    if (g.padCount <= 0) return -1;
    const JoypadRecord& pad = g.pads[0];
    if (!pad.device && pad.xinputIndex < 0) return -1;
    // 259 UTF-16 units convert into at most 259 × 4 bytes and a terminator.
    constexpr int kBytes = 259 * 4 + 4;
    TextEncodingId narrow = GetCharEncoding();
    if (instanceName) ConvertCharCodeString(kEncodingUtf16Le, instanceName, kBytes, narrow, pad.instanceName, -1);
    if (productName) ConvertCharCodeString(kEncodingUtf16Le, productName, kBytes, narrow, pad.productName, -1);
    return 0;
}

// A negative motor stops both, by calling itself once for each; an unknown pad or motor is
// ignored. The power goes back to 10000, but as playing is 0 the level sent is 0. The device is
// told at once, and a motor that is already still causes no traffic.
int StopJoypadVibration(int pad, int motor) {
    bool proceed;
    int result = InputQueryPrologue(&proceed);
    if (!proceed) return result;
    InputState& g = G();
    int index = (pad & ~0x1000) - 1;
    if (index < 0 || index >= g.padCount || motor >= 2) return 0;
    if (motor < 0) {
        StopJoypadVibration(pad, 0);
        StopJoypadVibration(pad, 1);
        return 0;
    }
    JoypadRecord& record = g.pads[index];
    JoypadMotorState& m = record.motors[motor];
    if (JoypadHasMotor(record, motor) && m.playing) {
        m.playing = 0;
        m.power = 10000;
        ApplyJoypadVibration();
    }
    return 0;
}

// Counts the running time of each timed vibration and stops it once the duration is reached; a
// negative duration runs until it is stopped. It needs calling regularly, since the closing
// ApplyJoypadVibration also does the periodic resend and reacts to the window gaining or losing
// focus.
int UpdateJoypadVibrationTimers() {
    InputState& g = G();
    if (!g.started) return 0;
    int now = GetMillisecondCount();
    for (int i = 0; i < g.padCount; ++i) {
        for (int m = 0; m < 2; ++m) {
            JoypadMotorState& motor = g.pads[i].motors[m];
            if (!JoypadHasMotor(g.pads[i], m) || !motor.playing || motor.duration < 0) continue;
            if (motor.lastTick != now) {
                // From 1000 to 1016 this adds 16. If the clock has gone backwards, min makes the
                // step 0, so elapsed never shrinks.
                motor.elapsed += now - std::min(motor.lastTick, now);
                motor.lastTick = now;
                if (motor.elapsed >= motor.duration) StopJoypadVibration(i + 1, m);
            }
        }
    }
    ApplyJoypadVibration();
    return 0;
}

int ApplyJoypadVibration() {
    if (!G().started) return 0;
    return ApplyPlatformVibration();
}

} // namespace DuZiz
