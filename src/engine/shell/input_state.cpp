#include "engine/shell/input_state.h"
#include "core/window.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/key_replay.h"
#include "engine/map/game_player.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <algorithm>
#include <cmath>
#include <cstring>

Game_InputState g_InputState;

namespace {

enum Group { kConfirm, kCancel, kSub, kUp, kDown, kLeft, kRight };

// The dead zone of the first pad, as a fraction of the stick's travel.
constexpr double kPadDeadZone = 0.15;

// What one update remembers for the next, outside the record.
struct UpdateMemory {
    bool firstUpdateDone = false;
    uint8_t dirHeld[4] = {};                 // up, down, left, right
    uint8_t liveHeld[4] = {};
    uint8_t ctrl = 0, shift = 0, systemKey = 0, enter = 0, escape = 0, windowsKey = 0;
    uint8_t functionKeys[11] = {};           // F2 ... F12 in key order
    int32_t eightWay = 0;
    int32_t holdCounter = 0;
    bool activeBefore = false, activeBeforeThat = false;
    bool cursorHidden = false;
    // Directions and buttons that went down during a wait outside the
    // game's frames and have not been let go since (up, down, left, right,
    // confirm, cancel, sub, button 11): the game's frames read them as up.
    uint8_t answeredWait[8] = {};
};
UpdateMemory memory;

bool DefaultInputRunning() { return DuZiz::IsInputStarted() != 0; }

const InputDevices kDefaultDevices = {
    [](uint8_t* keys) {
        if (!DefaultInputRunning()) {
            std::memset(keys, 0, 256);
            return 0;
        }
        return DuZiz::GetAllKeyStates(keys);
    },
    [] { return DefaultInputRunning() ? DuZiz::GetJoypad1InputBits() : 0; },
    [](DuZiz::JoypadDirectInputState* s) {
        if (DefaultInputRunning()) return DuZiz::GetJoypad1DirectInputState(s);
        std::memset(s, 0, sizeof *s);
        std::memset(s->pov, 0xFF, sizeof s->pov);
        return -1;
    },
    [](DuZiz::JoypadXInputState* s) {
        if (DefaultInputRunning()) return DuZiz::GetJoypad1XInputState(s);
        std::memset(s, 0, sizeof *s);
        return -1;
    },
    [] { return DefaultInputRunning() ? DuZiz::GetJoypad1Type() : -1; },
    [](double fraction) {
        if (DefaultInputRunning()) DuZiz::SetJoypad1DeadZone(fraction);
    },
    [](int* x, int* y) {
        if (DefaultInputRunning()) DuZiz::GetMousePosition(x, y);
    },
    [] { return DefaultInputRunning() ? DuZiz::GetMouseButtons() : 0; },
    [] { return DefaultInputRunning() ? DuZiz::GetMouseWheelRotation() : 0; },
    [](int visible) { DuZiz::SetMouseCursorVisible(visible); },
};

int32_t FirstPov(const DuZiz::JoypadDirectInputState& s) { return int32_t(s.pov[0]); }

void ClearDirectInputState(DuZiz::JoypadDirectInputState& s) {
    std::memset(&s, 0, sizeof s);
    s.pov[0] = 0xFFFFFFFFu;
}

bool PadButton(const DuZiz::JoypadDirectInputState& s, int button) {   // button 1-32
    return (s.buttons[button - 1] & 0x80) != 0;
}

bool InRange(int v, int low, int high) { return v >= low && v <= high; }

// Pad bit of code 301 + n is 16 << n, n = 0..19.
uint32_t PadBitOfCode(int code) { return 16u << (code - 301); }
int PadCodeOfBit(uint32_t bit) {
    for (int n = 0; n < 20; ++n)
        if (bit == (16u << n)) return 301 + n;
    return 0;
}

bool KeyHeld(const uint8_t* keys, int32_t engineCode) {
    int k = engineCode - 100;
    return k >= 0 && k < 256 && keys[k] != 0;
}

bool RepeatTick(int32_t counter, int delay, int interval) {
    return counter == delay || (counter > delay && (counter - delay) % interval == 0);
}

void StepPads(Game_InputState& in, bool active, const InputDevices& d, const Game_SystemState& sys) {
    in.PadBits = 0;
    if (active && in.PadEnabled) {
        // The library registers a pad with its own, wider dead zone whenever
        // one is plugged in and whenever input restarts after a lost device:
        // the game's goes back on before the pad is read (nothing is sent to
        // the pad while it holds).
        d.setPadDeadZone(kPadDeadZone);
        in.PadBits = uint32_t(d.padInputBits());
        d.padDirectInput(&in.PadDirectInput);
        if (d.padXInput(&in.PadXInput) == 0) {
            if (in.PadXInput.leftTrigger >= 10) in.PadBits |= 0x4000;
            if (in.PadXInput.rightTrigger >= 10) in.PadBits |= 0x8000;
        }
        d.padDirectInput(&in.PadDirectInput);
        if (FirstPov(in.PadDirectInput) == -1) in.PovUsable = 1;
    } else {
        ClearDirectInputState(in.PadDirectInput);
    }
    (void)sys;
}

void StepSticks(Game_InputState& in, bool active, const InputDevices& d, const Game_SystemState& sys) {
    if (!(active && in.PadEnabled)) {
        in.StickX = in.StickY = in.RightStickX = in.RightStickY = in.ZAxis = 0;
        in.LeftTrigger = in.RightTrigger = -1;
        return;
    }
    DuZiz::JoypadDirectInputState& s = in.PadDirectInput;
    d.padDirectInput(&s);
    in.StickX = s.lX;
    in.StickY = s.lY;
    in.RightStickX = s.lRx;
    in.RightStickY = s.lRy;
    in.ZAxis = s.lZ;
    in.RawX = s.lX;
    in.RawY = s.lY;
    in.RawRx = s.lRx;
    in.RawRy = s.lRy;
    in.RawRz = s.lRz;
    DuZiz::JoypadXInputState x{};
    if (d.padXInput(&x) == 0) {
        in.LeftTrigger = x.leftTrigger * 1000 / 255;
        in.RightTrigger = x.rightTrigger * 1000 / 255;
        return;
    }
    in.LeftTrigger = in.RightTrigger = -1;
    if (sys.padTypeMapping < 1) return;
    const int type = d.padType();
    const bool left = PadButton(s, 7), right = PadButton(s, 8);
    if (type >= 6 && type <= 9) {
        in.RightStickX = s.lRx;
        in.RightStickY = s.lRy;
        in.LeftTrigger = left ? 1000 : 0;
        in.RightTrigger = right ? 1000 : 0;
    } else if (type >= 3 && type <= 5) {
        in.RightStickX = s.lZ;
        in.RightStickY = s.lRz;
        in.LeftTrigger = left ? (s.lRx + 1000) / 2 : 0;
        in.RightTrigger = right ? (s.lRy + 1000) / 2 : 0;
    } else {
        in.RightStickX = s.lZ;
        in.RightStickY = s.lRz;
        in.LeftTrigger = !left ? 0 : (s.lRx == 0 ? 1000 : s.lRx);
        in.RightTrigger = !right ? 0 : (s.lRy == 0 ? 1000 : s.lRy);
    }
}

void StepPov(Game_InputState& in, bool active) {
    if (!(active && in.PadEnabled)) {
        in.Pov = in.LastCardinalPov = in.FourWayPov = -1;
        in.PadDirectInput.pov[0] = 0xFFFFFFFFu;
        return;
    }
    in.Pov = FirstPov(in.PadDirectInput);
    const int last = in.LastCardinalPov;
    switch (in.Pov) {
    case 0: case 9000: case 18000: case 27000:
        in.LastCardinalPov = in.FourWayPov = in.Pov;
        break;
    case 4500: in.FourWayPov = last == 0 ? 9000 : 0; break;
    case 13500: in.FourWayPov = last == 9000 ? 18000 : last == 18000 ? 9000 : 18000; break;
    case 22500: in.FourWayPov = last == 18000 ? 27000 : 18000; break;
    case 31500: in.FourWayPov = last == 27000 ? 0 : last == 0 ? 27000 : 0; break;
    default: break;
    }
}

void StepDirections(Game_InputState& in, bool active, const Game_SystemState& sys) {
    const int x = in.StickX, y = in.StickY;
    const int angle = (2700 - int(std::atan2(double(x), double(-y)) / -3.1415926535 * 1800.0)) % 3600;
    const int length = int(std::sqrt(double(x) * x + double(y) * y));
    const bool stick = sys.inputSwitch2 != 0 && length >= 50;
    const int pov = FirstPov(in.PadDirectInput);
    const bool hat = in.PovUsable && sys.inputSwitch1 != 0;
    struct Direction {
        uint8_t forced;
        int group;
        bool angleIn;
        int key1, key2;
        bool povIn;
    };
    const Direction dirs[4] = {
        {in.ForcedUp, kUp, InRange(angle, 2025, 3375), 200, 72, InRange(pov, 0, 4500) || InRange(pov, 31500, 36000)},
        {in.ForcedDown, kDown, InRange(angle, 225, 1575), 208, 80, InRange(pov, 13500, 22500)},
        {in.ForcedLeft, kLeft, InRange(angle, 1125, 2475), 203, 75, InRange(pov, 22500, 31500)},
        {in.ForcedRight, kRight, InRange(angle, 0, 675) || InRange(angle, 2925, 3599), 205, 77, InRange(pov, 4500, 13500)},
    };
    uint8_t* held[4] = {&in.UpHeld, &in.DownHeld, &in.LeftHeld, &in.RightHeld};
    for (int i = 0; i < 4; ++i) {
        const Direction& d = dirs[i];
        bool devices = active && in.GroupEnabled[d.group] &&
                       ((stick && d.angleIn) || in.Keys[d.key1] || in.Keys[d.key2]);
        *held[i] = (d.forced || devices || (hat && d.povIn)) ? 1 : 0;
    }
}

void StepMouse(Game_InputState& in, bool active, const InputDevices& d, const Game_SystemState& sys) {
    std::memset(in.MouseThisFrame, 0, sizeof in.MouseThisFrame);
    uint8_t* pressed[3] = {&in.MouseLeftPressed, &in.MouseRightPressed, &in.MouseMiddlePressed};
    for (uint8_t* p : pressed) *p = 0;
    const bool read = active && in.MouseEnabled;
    // Each axis on its own: one forced while the mouse is locked (or the
    // window inactive) leaves the other at its game-pixel value, which is
    // not to be clamped and scaled a second time.
    bool freshX = false, freshY = false;
    int x = in.MouseX, y = in.MouseY;
    if (read) {
        d.mousePosition(&x, &y);
        freshX = freshY = true;
    }
    if (in.ForcedMouseX != -1000) { x = in.ForcedMouseX; freshX = true; }
    if (in.ForcedMouseY != -1000) { y = in.ForcedMouseY; freshY = true; }
    const bool inside = x >= 0 && x <= ScreenWidth && y >= 0 && y <= ScreenHeight;
    const int buttons = read ? d.mouseButtons() : 0;
    uint8_t* held[3] = {&in.MouseLeftHeld, &in.MouseRightHeld, &in.MouseMiddleHeld};
    const uint8_t forced[3] = {in.ForcedMouse[0], in.ForcedMouse[2], in.ForcedMouse[1]};
    for (int i = 0; i < 3; ++i) {
        bool down = forced[i] || (read && (buttons & (1 << i)) && (inside || *held[i]));
        in.MouseThisFrame[i] = down ? 1 : 0;
        *pressed[i] = (down && !*held[i]) ? 1 : 0;
        *held[i] = in.MouseThisFrame[i];
    }

    // Wheel.
    if (in.ForcedWheelSet) {
        in.Wheel = in.ForcedWheel;
    } else if (read) {
        int turns = d.mouseWheel();
        in.Wheel = (memory.activeBefore && memory.activeBeforeThat) ? turns : 0;
    } else {
        // The wheel is the turn of this frame: while the mouse is not read
        // (window inactive, mouse locked) nothing turns. Kept, the last turn
        // (or a simulated one) would repeat every frame until the mouse is
        // read again.
        in.Wheel = 0;
    }

    in.RawMouseX = x;
    in.RawMouseY = y;
    if (!sys.mouseCursorVisible) {
        if (!active) {
            d.setCursorVisible(1);
            memory.cursorHidden = false;
        } else if (y < -1 && memory.cursorHidden) {
            d.setCursorVisible(1);
            memory.cursorHidden = false;
        } else if (y >= 0 && !memory.cursorHidden) {
            d.setCursorVisible(0);
            memory.cursorHidden = true;
        }
    }

    if (freshX) {
        x = std::clamp(x, 0, std::max(0, ScreenWidth));
        if (ScreenScale >= 2) x /= ScreenScale;
        in.MouseX = x;
    }
    if (freshY) {
        y = std::clamp(y, 0, std::max(0, ScreenHeight));
        if (ScreenScale >= 2) y /= ScreenScale;
        in.MouseY = y;
    }
    in.MouseMoveX = in.MouseX - in.PrevMouseX;
    in.MouseMoveY = in.MouseY - in.PrevMouseY;
    in.PrevMouseX = in.MouseX;
    in.PrevMouseY = in.MouseY;
}

// The screenshot keys: Print Screen (183), Scroll Lock (70), Pause (197).
// Read during a playback too, as the function keys are: they steer the
// engine, not the game, and the screenshot they start runs outside the
// game's frames. (The other way to a screenshot, Print Screen read through
// the system's asynchronous key state, does not see the key everywhere.)
void StepSystemKey(Game_InputState& in, bool active) {
    const uint8_t* k = in.Keys;
    in.SystemKeyHeld = active && (k[183] || k[70] || k[197]);
    in.SystemKeyPressed = in.SystemKeyHeld && !memory.systemKey;
    memory.systemKey = in.SystemKeyHeld;
}

void StepModifiers(Game_InputState& in, bool active) {
    const uint8_t* k = in.Keys;
    in.CtrlHeld = active && (k[29] || k[157]);
    in.ShiftHeld = active && (k[42] || k[54]);
    StepSystemKey(in, active);
    in.CtrlPressed = in.CtrlHeld && !memory.ctrl;
    in.ShiftPressed = in.ShiftHeld && !memory.shift;
    memory.ctrl = in.CtrlHeld;
    memory.shift = in.ShiftHeld;
    in.AltHeld = active && (k[56] || k[184]);
    in.EnterHeld = k[28] ? 1 : 0;
    in.EnterPressed = in.EnterHeld && !memory.enter;
    memory.enter = in.EnterHeld;
    in.WindowsKeyHeld = (in.RawKeys[219] || in.RawKeys[220]) ? 1 : 0;
    in.WindowsKeyPressed = in.WindowsKeyHeld && !memory.windowsKey;
    memory.windowsKey = in.WindowsKeyHeld;
}

void SetLivePressed(Game_InputState& in) {
    uint8_t* held[4] = {&in.LiveConfirmHeld, &in.LiveCancelHeld, &in.LiveSubHeld, &in.LiveButton11Held};
    uint8_t* pressed[4] = {&in.LiveConfirmPressed, &in.LiveCancelPressed, &in.LiveSubPressed, &in.LiveButton11Pressed};
    for (int i = 0; i < 4; ++i) {
        *pressed[i] = (*held[i] && !memory.liveHeld[i]) ? 1 : 0;
        memory.liveHeld[i] = *held[i];
    }
}

void StepLiveButtons(Game_InputState& in, bool active, const Game_SystemState& sys) {
    const uint8_t* k = in.Keys;
    const uint32_t pad = in.PadBits;
    const int32_t* cfg = sys.keyConfig;   // keyboard codes 0-2, pad bits 3-5
    in.LiveConfirmHeld = in.ForcedConfirm ||
        (in.GroupEnabled[kConfirm] && ((pad & uint32_t(cfg[3])) || KeyHeld(k, cfg[0]) || k[28] || k[57] || k[156]));
    in.LiveCancelHeld = in.ForcedCancel ||
        (in.GroupEnabled[kCancel] && ((pad & uint32_t(cfg[4])) || KeyHeld(k, cfg[1]) || k[82] || k[210] || k[1] || k[14]));
    in.LiveSubHeld = in.ForcedSub ||
        (in.GroupEnabled[kSub] && ((pad & uint32_t(cfg[5])) || k[42] || k[54] || KeyHeld(k, cfg[2])));
    in.LiveButton11Held = active && (pad & 0x4000);
    SetLivePressed(in);
    in.EscapeHeld = k[1] ? 1 : 0;
    in.EscapePressed = in.EscapeHeld && !memory.escape;
    memory.escape = in.EscapeHeld;
}

// During playback the live buttons come from the devices alone: forced input
// and key locks do not apply.
void StepPlaybackLiveButtons(Game_InputState& in, const Game_SystemState& sys) {
    const uint8_t* k = in.Keys;
    const uint32_t pad = in.PadBits;
    const int32_t* cfg = sys.keyConfig;
    in.LiveConfirmHeld = (pad & uint32_t(cfg[3])) || KeyHeld(k, cfg[0]) || k[28] || k[57];
    in.LiveCancelHeld = (pad & uint32_t(cfg[4])) || KeyHeld(k, cfg[1]) || k[82] || k[210] || k[148] || k[1] || k[14];
    in.LiveSubHeld = (pad & uint32_t(cfg[5])) || k[42] || k[54] || KeyHeld(k, cfg[2]);
    in.LiveButton11Held = 0;
    SetLivePressed(in);
}

void StepDirectionCodes(Game_InputState& in, const Game_SystemState& sys) {
    const uint8_t held[4] = {in.UpHeld, in.DownHeld, in.LeftHeld, in.RightHeld};
    uint8_t pressed[4];
    for (int i = 0; i < 4; ++i) pressed[i] = held[i] && !memory.dirHeld[i];

    ++memory.holdCounter;

    // Axis latches: the newest key of each axis wins.
    uint8_t* latch = in.AxisLatch;
    for (int i = 0; i < 4; ++i) {
        const int partner = i ^ 1;
        if (pressed[i]) {
            latch[i] = 1;
            latch[partner] = 0;
        } else if (!held[i]) {
            latch[i] = 0;
            if (held[partner]) latch[partner] = 1;
        }
    }
    int eight = 0;
    if (latch[0]) eight = latch[2] ? 7 : latch[3] ? 9 : 8;
    else if (latch[1]) eight = latch[2] ? 1 : latch[3] ? 3 : 2;
    else if (latch[2]) eight = 4;
    else if (latch[3]) eight = 6;
    if (eight == 0) memory.holdCounter = 0;
    if (eight != memory.eightWay) memory.holdCounter = 0;
    in.EightWayCode = eight;

    // Four-way latches: one direction at a time, with a fallback on release.
    static const int fallback[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    uint8_t* four = in.FourWayLatch;
    for (int i = 0; i < 4; ++i) {
        if (pressed[i]) {
            std::memset(four, 0, 4);
            four[i] = 1;
        } else if (!held[i]) {
            four[i] = 0;
            if (!four[0] && !four[1] && !four[2] && !four[3]) {
                for (int f : fallback[i])
                    if (held[f]) {
                        four[f] = 1;
                        break;
                    }
            }
        }
    }
    static const int codeOf[4] = {8, 2, 4, 6};
    in.FourWayCode = 0;
    for (int i = 0; i < 4; ++i)
        if (four[i]) in.FourWayCode = codeOf[i];

    in.VerticalCode = latch[0] ? 8 : latch[1] ? 2 : 0;
    in.HorizontalCode = latch[2] ? 4 : latch[3] ? 6 : 0;

    in.UpPressed = pressed[0];
    in.DownPressed = pressed[1];
    in.LeftPressed = pressed[2];
    in.RightPressed = pressed[3];
    in.NewDirectionCode = 0;
    for (int i = 0; i < 4; ++i)
        if (pressed[i]) in.NewDirectionCode = codeOf[i];

    in.EightWayChangeCode = eight != memory.eightWay ? eight : 0;
    in.FourWayRepeatCode = in.NewDirectionCode;
    in.EightWayRepeatCode = in.EightWayChangeCode;
    in.VerticalPressedCode = ((in.VerticalCode == 2 && pressed[1]) || (in.VerticalCode == 8 && pressed[0])) ? in.VerticalCode : 0;
    in.VerticalRepeatCode = in.VerticalPressedCode;
    in.HorizontalPressedCode = ((in.HorizontalCode == 4 && pressed[2]) || (in.HorizontalCode == 6 && pressed[3])) ? in.HorizontalCode : 0;
    in.HorizontalRepeatCode = in.HorizontalPressedCode;

    // Key repeat, in 60-per-second frames turned into this game's frames.
    const int frame = std::max(1, FrameInterval);
    const int delay = std::max(1, sys.keyRepeatDelay / frame);
    const int interval = std::max(1, sys.keyRepeatInterval / frame);
    in.ConfirmRepeatTick = RepeatTick(in.ConfirmHeldFrames, delay, interval) ? 1 : 0;
    in.CancelRepeatTick = RepeatTick(in.CancelHeldFrames, delay, interval) ? 1 : 0;
    if (RepeatTick(memory.holdCounter, delay, interval)) {
        in.FourWayRepeatCode = in.FourWayCode;
        in.EightWayRepeatCode = in.EightWayCode;
        in.VerticalRepeatCode = in.VerticalCode;
        in.HorizontalRepeatCode = in.HorizontalCode;
    }

    memory.eightWay = eight;
    for (int i = 0; i < 4; ++i) memory.dirHeld[i] = held[i];
}

void StepFunctionKeys(Game_InputState& in) {
    static const int keys[11] = {60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};   // F2 ... F12
    uint8_t* held[11] = {&in.F2Held, &in.F3Held, &in.F4Held, &in.F5Held, &in.F6Held, &in.F7Held,
                         &in.F8Held, &in.F9Held, &in.F10Held, &in.F11Held, &in.F12Held};
    uint8_t* pressed[11] = {&in.F2Pressed, &in.F3Pressed, &in.F4Pressed, &in.F5Pressed, &in.F6Pressed, &in.F7Pressed,
                            &in.F8Pressed, &in.F9Pressed, &in.F10Pressed, &in.F11Pressed, &in.F12Pressed};
    for (int i = 0; i < 11; ++i) {
        const uint8_t now = in.Keys[keys[i]] ? 1 : 0;
        *held[i] = now;
        *pressed[i] = now && !memory.functionKeys[i];
        if (i == 8) in.F10Released = !now && memory.functionKeys[i];
        memory.functionKeys[i] = now;
    }
}

} // namespace

InputDevices g_InputDevices = kDefaultDevices;
const InputDevices& DefaultInputDevices() { return kDefaultDevices; }

Game_InputState::Game_InputState() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    Reset();
}

void Game_InputState::Reset() {
    // The fields not named here (held flags, mouse position, pad states)
    // keep their values: the next update rewrites them.
    Wheel = 0;
    MouseMoveX = MouseMoveY = 0;
    PrevMouseX = PrevMouseY = 0;
    ConfirmRepeatTick = CancelRepeatTick = 0;
    ConfirmHeldFrames = CancelHeldFrames = 0;
    // Nothing counts as held after a reset, so a reset record never
    // swallows the next press.
    ConfirmHeld = CancelHeld = SubHeld = Button11Held = 0;
    ConfirmPressed = CancelPressed = SubPressed = Button11Pressed = 0;
    // The same for the directions: with the latches cleared, a direction
    // still remembered as held would never latch again (a key held across a
    // title return gave no eight-way code), and a replay's first frames
    // would depend on what was held before its title.
    std::memset(AxisLatch, 0, sizeof AxisLatch);
    std::memset(FourWayLatch, 0, sizeof FourWayLatch);
    std::memset(memory.dirHeld, 0, sizeof memory.dirHeld);
    memory.eightWay = memory.holdCounter = 0;
    std::memset(Keys, 0, sizeof Keys);
    std::memset(PrevKeys, 0, sizeof PrevKeys);
    SystemKeyHeld = SystemKeyPressed = 0;
    PadBits = 0;
    EscapeHeld = EscapePressed = 0;
    StickX = StickY = RightStickX = RightStickY = 0;
    LeftTrigger = RightTrigger = 0;
    ZAxis = RawX = RawY = RawRx = RawRy = RawRz = 0;
    ClearForcedInput();
    std::memset(KeyEnabled, 1, sizeof KeyEnabled);
    std::memset(GroupEnabled, 1, sizeof GroupEnabled);
    std::memset(PlayerGroupEnabled, 1, sizeof PlayerGroupEnabled);
    MouseEnabled = PadEnabled = 1;
    PovUsable = 1;
    Pov = LastCardinalPov = FourWayPov = -1;
}

void Game_InputState::ClearForcedInput() {
    ForcedConfirm = ForcedCancel = ForcedSub = 0;
    ForcedUp = ForcedDown = ForcedLeft = ForcedRight = 0;
    std::memset(ForcedKeys, 0, sizeof ForcedKeys);
    std::memset(ForcedMouse, 0, sizeof ForcedMouse);
    ForcedWheelSet = 0;
    ForcedMouseX = ForcedMouseY = ForcedWheel = -1000;
    ForcedInput = 0;
}

void Game_InputState::ForgetHistory() { memory = UpdateMemory(); }

namespace {

struct ReplayedInput {
    Game_InputState record;
    uint8_t dirHeld[4];
    int32_t eightWay, holdCounter;
};
ReplayedInput keptInput;

// Copies the replayed fields of `from` into `to`.
void CopyReplayedFields(const Game_InputState& from, Game_InputState& to) {
    to.UpHeld = from.UpHeld;
    to.DownHeld = from.DownHeld;
    to.LeftHeld = from.LeftHeld;
    to.RightHeld = from.RightHeld;
    to.UpPressed = from.UpPressed;
    to.DownPressed = from.DownPressed;
    to.LeftPressed = from.LeftPressed;
    to.RightPressed = from.RightPressed;
    std::memcpy(to.AxisLatch, from.AxisLatch, sizeof to.AxisLatch);
    std::memcpy(to.FourWayLatch, from.FourWayLatch, sizeof to.FourWayLatch);
    to.EightWayCode = from.EightWayCode;
    to.FourWayCode = from.FourWayCode;
    to.NewDirectionCode = from.NewDirectionCode;
    to.FourWayRepeatCode = from.FourWayRepeatCode;
    to.EightWayChangeCode = from.EightWayChangeCode;
    to.EightWayRepeatCode = from.EightWayRepeatCode;
    to.VerticalCode = from.VerticalCode;
    to.VerticalPressedCode = from.VerticalPressedCode;
    to.VerticalRepeatCode = from.VerticalRepeatCode;
    to.HorizontalCode = from.HorizontalCode;
    to.HorizontalPressedCode = from.HorizontalPressedCode;
    to.HorizontalRepeatCode = from.HorizontalRepeatCode;
    to.ConfirmHeld = from.ConfirmHeld;
    to.CancelHeld = from.CancelHeld;
    to.SubHeld = from.SubHeld;
    to.Button11Held = from.Button11Held;
    to.ConfirmPressed = from.ConfirmPressed;
    to.CancelPressed = from.CancelPressed;
    to.SubPressed = from.SubPressed;
    to.Button11Pressed = from.Button11Pressed;
    to.ConfirmRepeatTick = from.ConfirmRepeatTick;
    to.CancelRepeatTick = from.CancelRepeatTick;
    to.ConfirmHeldFrames = from.ConfirmHeldFrames;
    to.CancelHeldFrames = from.CancelHeldFrames;
}

} // namespace

void Game_InputState::KeepReplayedInput() {
    CopyReplayedFields(g_InputState, keptInput.record);
    std::memcpy(keptInput.dirHeld, memory.dirHeld, sizeof keptInput.dirHeld);
    keptInput.eightWay = memory.eightWay;
    keptInput.holdCounter = memory.holdCounter;
}

void Game_InputState::RestoreReplayedInput(bool holdBackNewKeys) {
    Game_InputState& in = g_InputState;
    const uint8_t waitEnd[8] = {in.UpHeld, in.DownHeld, in.LeftHeld, in.RightHeld,
                                in.ConfirmHeld, in.CancelHeld, in.SubHeld, in.Button11Held};
    const Game_InputState& kept = keptInput.record;
    const uint8_t before[8] = {kept.UpHeld, kept.DownHeld, kept.LeftHeld, kept.RightHeld,
                               kept.ConfirmHeld, kept.CancelHeld, kept.SubHeld, kept.Button11Held};
    if (holdBackNewKeys)
        for (int i = 0; i < 8; ++i)
            if (waitEnd[i] && !before[i]) memory.answeredWait[i] = 1;
    CopyReplayedFields(keptInput.record, g_InputState);
    std::memcpy(memory.dirHeld, keptInput.dirHeld, sizeof memory.dirHeld);
    memory.eightWay = keptInput.eightWay;
    memory.holdCounter = keptInput.holdCounter;
}

void Game_InputState::ProbePad() {
    PovUsable = 1;
    g_EngineHooks.messageStep();
    g_InputDevices.padDirectInput(&PadDirectInput);
    if (FirstPov(PadDirectInput) != -1) PovUsable = 0;
}

void Game_InputState::Update() {
    const EngineHooks& h = g_EngineHooks;
    const InputDevices& d = g_InputDevices;
    const Game_SystemState& sys = g_SystemState;
    Game_EngineState& engine = g_EngineState;
    KeyReplayState& replay = g_KeyReplayState;

    // 1. A replay that ran out: keep last frame's values; the frame loop
    // ends the playback.
    const bool insideReplayReport = KeyReplayReportRunning();
    const bool playing = replay.playing && !insideReplayReport;
    if (playing && replay.endRequested) return;

    const uint8_t previousButtons[4] = {ConfirmHeld, CancelHeld, SubHeld, Button11Held};

    // 2.
    UpHeld = DownHeld = LeftHeld = RightHeld = 0;
    CtrlHeld = ShiftHeld = EscapeHeld = 0;
    const bool active = h.windowActive() != 0;

    // 3.
    if (!memory.firstUpdateDone) {
        d.setPadDeadZone(kPadDeadZone);
        memory.firstUpdateDone = true;
    }

    // 4.
    StepPads(*this, active, d, sys);

    // 5-7.
    std::memcpy(PrevKeys, Keys, sizeof Keys);
    if (!h.isForeground()) {
        engine.paused = 1;
        engine.pauseStart = h.nowMs();
    }
    d.getAllKeyStates(RawKeys);
    if (active) std::memcpy(Keys, RawKeys, sizeof Keys);
    else std::memset(Keys, 0, sizeof Keys);

    // 8. The mark of an inactive spell stays until the window is active
    // again (the frame loop's own check does the same).
    if (active) {
        if (engine.paused) {
            d.mouseWheel();
            engine.pausedTime += MillisecondsBetween(h.nowMs(), engine.pauseStart);
        }
        engine.paused = 0;
    }

    // 9-10.
    StepSticks(*this, active, d, sys);
    StepPov(*this, active);

    // 11-12.
    for (int k = 0; k < 256; ++k) Keys[k] = ((Keys[k] && KeyEnabled[k]) || ForcedKeys[k]) ? 1 : 0;
    ForcedUp = ForcedUp || ForcedKeys[200];
    ForcedDown = ForcedDown || ForcedKeys[208];
    ForcedLeft = ForcedLeft || ForcedKeys[203];
    ForcedRight = ForcedRight || ForcedKeys[205];
    ForcedEnterCopy = ForcedKeys[28];

    // 13.
    EightWayCode = FourWayCode = 0;

    if (!playing) {
        // 15-22.
        StepDirections(*this, active, sys);
        StepMouse(*this, active, d, sys);
        StepModifiers(*this, active);
        StepLiveButtons(*this, active, sys);
        ConfirmHeld = LiveConfirmHeld;
        CancelHeld = LiveCancelHeld;
        SubHeld = LiveSubHeld;
        Button11Held = LiveButton11Held;
        // A key that answered a wait counts as up for the game until it is
        // let go: held on, it would reach the game as held with no press,
        // which a playback (without the wait) could only give as a press.
        if (!insideReplayReport) {
            uint8_t* flags[8] = {&UpHeld, &DownHeld, &LeftHeld, &RightHeld,
                                 &ConfirmHeld, &CancelHeld, &SubHeld, &Button11Held};
            const uint8_t forced[8] = {ForcedUp, ForcedDown, ForcedLeft, ForcedRight,
                                       ForcedConfirm, ForcedCancel, ForcedSub, 0};
            for (int i = 0; i < 8; ++i) {
                if (!memory.answeredWait[i]) continue;
                if (!*flags[i]) memory.answeredWait[i] = 0;
                else if (!forced[i]) *flags[i] = 0;
            }
        }
        // 23.
        if (!replay.playing && !insideReplayReport) g_KeyReplay.RecordFrame(uint8_t(UpHeld | DownHeld << 1 | LeftHeld << 2 | RightHeld << 3 |
                                        ConfirmHeld << 4 | CancelHeld << 5 | SubHeld << 6 | Button11Held << 7));
    } else {
        // 24-25.
        StepPlaybackLiveButtons(*this, sys);
        StepSystemKey(*this, active);
        // The mouse is not part of a recording: during playback its buttons
        // read as up. Left as they were, the click that loaded the replay
        // (the title step's reset leaves the buttons to the next update)
        // stayed held and newly pressed for the whole playback, and every
        // message and choice that takes a click went by on its own.
        std::memset(MouseThisFrame, 0, sizeof MouseThisFrame);
        MouseLeftHeld = MouseRightHeld = MouseMiddleHeld = 0;
        MouseLeftPressed = MouseRightPressed = MouseMiddlePressed = 0;
        // Likewise the wheel turn and the movement are this frame's, and a
        // played frame has none: kept, a turn or move that answered a wait
        // of the playback (a screenshot notice) repeated every frame.
        Wheel = 0;
        MouseMoveX = MouseMoveY = 0;
        uint8_t flags[8];
        g_KeyReplay.PlayFrame(flags);
        UpHeld = flags[0];
        DownHeld = flags[1];
        LeftHeld = flags[2];
        RightHeld = flags[3];
        ConfirmHeld = flags[4];
        CancelHeld = flags[5];
        SubHeld = flags[6];
        Button11Held = flags[7];
    }

    // 26. The previous update's buttons are the record's own (a caller
    // that marks a button as held beforehand gets no new press).
    uint8_t* held[4] = {&ConfirmHeld, &CancelHeld, &SubHeld, &Button11Held};
    uint8_t* pressed[4] = {&ConfirmPressed, &CancelPressed, &SubPressed, &Button11Pressed};
    for (int i = 0; i < 4; ++i) {
        *held[i] = *held[i] ? 1 : 0;
        *pressed[i] = (*held[i] && !previousButtons[i]) ? 1 : 0;
    }
    ConfirmHeldFrames = ConfirmHeld ? ConfirmHeldFrames + 1 : 0;
    CancelHeldFrames = CancelHeld ? CancelHeldFrames + 1 : 0;

    // 27-35.
    StepDirectionCodes(*this, sys);

    // 36-37.
    StepFunctionKeys(*this);
    ClearForcedInput();

    memory.activeBeforeThat = memory.activeBefore;
    memory.activeBefore = active;
}

void SetKeyConfig(int code, int slot, bool keyboard, Game_SystemState* state) {
    Game_SystemState& s = state ? *state : g_SystemState;
    if (slot < 0 || slot > 2) return;
    int32_t value;
    if (keyboard) {
        if (code < 100 || code > 355) {
            if (TestPlay == 1)
                ReportError(true, LocalizeText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "", "");
            return;
        }
        value = code;
    } else {
        if (code < 301 || code > 320) {
            if (TestPlay == 1)
                ReportError(true, LocalizeText("ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"), "", "");
            return;
        }
        value = int32_t(PadBitOfCode(code));
    }
    int32_t* slots = s.keyConfig + (keyboard ? 0 : 3);
    const int32_t previous = slots[slot];
    for (int i = 0; i < 3; ++i)
        if (i != slot && slots[i] == value) slots[i] = previous;
    slots[slot] = value;
}

int GetPadButtonCode(int slot, bool keyboard, const Game_SystemState* state) {
    const Game_SystemState& s = state ? *state : g_SystemState;
    if (slot < 0 || slot > 2) return 0;
    if (keyboard) return s.keyConfig[slot];
    return PadCodeOfBit(uint32_t(s.keyConfig[3 + slot]));
}

std::string GetKeyConfigName(int slot, bool keyboard) {
    if (slot < 0 || slot > 2) return {};
    if (keyboard) return GetKeyName(g_SystemState.keyConfig[slot] - 100);
    const int code = PadCodeOfBit(uint32_t(g_SystemState.keyConfig[3 + slot]));
    if (code == 0) return {};
    return LocalizeText(("ボタン" + std::to_string(code - 300)).c_str());
}

void InstallPlayerInput() {
    g_PlayerInput.heldDirection8 = [] { return g_InputState.EightWayCode; };
    g_PlayerInput.heldDirection4 = [] { return g_InputState.FourWayCode; };
    g_PlayerInput.confirmPressed = [] { return g_InputState.ConfirmPressed != 0; };
    // The player's locks: confirm, cancel, sub, up, down, left, right.
    g_PlayerInput.directionUsable = [](int32_t d) {
        switch (d) {
        case 8: return g_InputState.PlayerGroupEnabled[3] != 0;
        case 2: return g_InputState.PlayerGroupEnabled[4] != 0;
        case 4: return g_InputState.PlayerGroupEnabled[5] != 0;
        case 6: return g_InputState.PlayerGroupEnabled[6] != 0;
        default: return true;
        }
    };
    g_PlayerInput.confirmUsable = [] { return g_InputState.PlayerGroupEnabled[0] != 0; };
}
