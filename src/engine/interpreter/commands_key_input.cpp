// Commands 123 (key input into a variable, optionally waiting for a
// press), 125 (simulated input for the next input update) and 126 (key
// locks). Every raw value comes from the engine's input state, which is
// updated once per frame before the events run.
#include "engine/interpreter/commands_key_input.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/state/game_system_state.h"
#include "font_input/input/input.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kWaitFlag = 0x80;
constexpr int32_t kOneCodeFlag = 0x1000;

// The mode sits in bits 8 to 11, so neither the wait flag nor the one-code flag disturbs it:
// 0x1180 gives 1.
int Mode(int32_t flags) { return (flags >> 8) & 15; }

// Index of a keypad-numbered key group in the input state's group tables
// (confirm, cancel, sub, up, down, left, right) by selection bit.
struct GroupBit {
    int32_t bit;
    int group;
};
// Bits 16, 32, 64 and 128 stand for down, left, right and up, while the group tables put up first;
// hence 128 maps to group 3. Bit 8 selects no group.
constexpr GroupBit kGroupBits[] = {{1, 0}, {2, 1}, {4, 2}, {16, 4}, {32, 5}, {64, 6}, {128, 3}};

// Keeps the code minus 100 inside the 256-entry key tables: 20 becomes 100 and lands on index 0,
// 400 becomes 355 and lands on index 255.
int32_t ClampKeyCode(int32_t code) { return std::clamp(code, 100, 355); }

// Mode 5: the hat in hundredths of a degree, 0 up, clockwise.
int32_t HatValue(const Game_InputState& in, int sub) {
    const int32_t pov = in.Pov;
    // A negative hat is centred and reads as 0, as no direction does.
    if (pov < 0) return 0;
    auto within = [pov](int32_t from, int32_t to) { return pov >= from && pov <= to; };
    // Both ends of a sector count, so a diagonal belongs to two: at 4500 up and right are both
    // true. Up spans the wrap at 0 and therefore needs two tests.
    const bool up = pov <= 4500 || pov >= 31500, down = within(13500, 22500);
    const bool left = within(22500, 31500), right = within(4500, 13500);
    switch (sub) {
    case 1:
        switch (in.FourWayPov) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
        }
    case 2: {
        // The nearest of the eight directions.
        static const int32_t kEightWay[8] = {8, 9, 6, 3, 2, 1, 4, 7};
        // Half a sector is added before dividing, so 3000 gives 5250 / 4500 = 1, up-right (9). The
        // remainder brings the last half sector back to up: 35000 gives 8, then 0.
        return kEightWay[((pov + 2250) / 4500) % 8];
    }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
    }
}

int32_t AnalogValue(const Game_InputState& in, int sub) {
    switch (sub) {
    case 1: return in.StickY;
    case 2: return in.StickX;
    case 3: return StickAngle(in.StickX, in.StickY);
    case 4: return StickMagnitude(in.StickX, in.StickY);
    case 5: return in.RightStickY;
    case 6: return in.RightStickX;
    case 7: return StickAngle(in.RightStickX, in.RightStickY);
    case 8: return StickMagnitude(in.RightStickX, in.RightStickY);
    case 9: return in.LeftTrigger;
    case 10: return in.RightTrigger;
    case 11: return in.ZAxis;
    case 12: return in.RawRx;
    case 13: return in.RawRy;
    case 14: return in.RawRz;
    default: return 0;
    }
}

int32_t TouchValue(int32_t point, int sub) {
    const int count = DuZiz::GetTouchPointCount();
    // -1 means there is no such touch point, which keeps it apart from a touch at coordinate 0.
    if (point < 0 || point >= count) return -1;
    int x = 0, y = 0, id = 0;
    if (DuZiz::GetTouchPoint(point, &x, &y, &id) == -1) return -1;
    // Touch positions are divided down by the screen scale; a scale below 1 counts as 1, which
    // also rules out a division by zero.
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    switch (sub) {
    case 1: return std::clamp(x / scale, 0, ScreenWidth / scale);
    case 2: return std::clamp(y / scale, 0, ScreenHeight / scale);
    case 3: return std::abs(id);
    default: return -1;
    }
}

} // namespace

// Tenths of a degree, with 0 to the right and growing towards positive vertical: (100, 0) gives 0,
// (0, 100) gives 900, (-100, 0) gives 1800 and (0, -100) gives 2700.
int32_t StickAngle(int32_t horizontal, int32_t vertical) {
    // Without this a centred stick would read 900, since atan2 of 0 and negative zero is pi.
    if (horizontal == 0 && vertical == 0) return 0;
    const double turn = std::atan2(double(horizontal), -double(vertical)) / -3.1415926535 * 1800.0;
    // The turn lies within -1800..1800, so the difference stays positive and the remainder is
    // never negative.
    return (2700 - int32_t(std::trunc(turn))) % 3600;
}

int32_t StickMagnitude(int32_t horizontal, int32_t vertical) {
    // Squared as doubles, since large int32 values would overflow; the root is cut, not rounded.
    const double h = horizontal, v = vertical;
    return int32_t(std::trunc(std::sqrt(h * h + v * v)));
}

bool Game_EventInterpreter::CommandKeyInput() {
    const int32_t flags = Arg(2);
    // Reset first, so that a device chosen by an earlier command does not carry over.
    keyInputDevice = 0;
    if ((flags & kOneCodeFlag) && currentCommand->arguments.size() >= 4) keyInputDevice = GetVariable(Arg(3));
    if (flags & kWaitFlag) {
        waitingForKey = true;
        // The result is dropped here; the key state passed in is the one ReadKeyInput hands over
        // again during the wait.
        if (Mode(flags) == 1) GetPressedKeyboardCode(true, true, keyboardKeyState, -1);
        else if (Mode(flags) == 2) GetPressedPadCode(true, true, padKeyState, -1);
        return true;   // the first evaluation is next frame's
    }
    ReadKeyInput();
    return true;
}

void Game_EventInterpreter::ReadKeyInput() {
    // Leaves waitingForKey as it is, so a wait resumes once the text input is over.
    if (LoadAbortFlag || g_SystemState.textInputState == 1) return;
    const bool waiting = waitingForKey;
    // While waiting, the run loop has already moved past the command.
    const EventCommand* c = CommandAt(*this, waiting ? commandIndex - 1 : commandIndex);
    // With no command to read the flags from, the wait could never be answered, so it ends.
    if (!c) {
        waitingForKey = false;
        return;
    }
    const Game_InputState& in = g_InputState;
    const Game_SystemState& s = g_SystemState;
    const int32_t flags = CommandArg(*c, 2);
    const int sub = flags & 15;
    int32_t r = 0;
    switch (Mode(flags)) {
    case 0: {
        // These matter only while waiting: a held confirm whose setting is nonzero clears "a",
        // which silences cancel's repeat and, through "e", the directions. A held cancel clears
        // "e" alone.
        bool a = true, e = true;
        if (flags & 0x10) {
            // A wait needs a fresh press, or a repeat tick if the setting is exactly 1; a plain
            // read takes the held state.
            const bool pressed = waiting ? in.ConfirmPressed || (s.keyInputSetting1 == 1 && in.ConfirmRepeatTick)
                                         : in.ConfirmHeld;
            a = !(s.keyInputSetting1 != 0 && in.ConfirmHeld);
            r = pressed ? 10 : 0;
        }
        e = a;
        if (r == 0 && (flags & 0x20)) {
            const bool pressed = waiting ? in.CancelPressed || (s.keyInputSetting2 == 1 && a && in.CancelRepeatTick)
                                         : in.CancelHeld;
            r = pressed ? 11 : 0;
            e = (s.keyInputSetting2 != 0 && in.CancelHeld) ? false : a;
        }
        if (r == 0 && (flags & 0x40) && (waiting ? in.SubPressed : in.SubHeld)) r = 12;
        // One result only: confirm (10) goes before cancel (11), cancel before sub (12), and a
        // direction is looked at only if none of them counted.
        if (r != 0) break;
        const uint8_t held[4] = {in.UpHeld, in.DownHeld, in.LeftHeld, in.RightHeld};
        const uint8_t fresh[4] = {in.UpPressed, in.DownPressed, in.LeftPressed, in.RightPressed};
        static const int32_t kKeyDirection[4] = {8, 2, 4, 6};
        if (sub >= 3 && sub <= 6) {
            const int k = sub - 3;
            // While waiting, a direction already held also counts in a frame that brings a new
            // direction code, unless "e" forbids it.
            const bool counts = waiting ? fresh[k] || (held[k] && in.NewDirectionCode != 0 && e) : held[k];
            r = counts ? kKeyDirection[k] : 0;
            break;
        }
        switch (sub) {
        case 1: r = waiting ? (e ? in.NewDirectionCode : 0) : in.FourWayCode; break;
        case 2: r = waiting ? (e ? in.EightWayChangeCode : 0) : in.EightWayCode; break;
        case 7: r = waiting ? (e ? in.VerticalPressedCode : 0) : in.VerticalCode; break;
        case 8: r = waiting ? (e ? in.HorizontalPressedCode : 0) : in.HorizontalCode; break;
        default: break;
        }
        break;
    }
    case 1: r = GetPressedKeyboardCode(false, waiting, keyboardKeyState, keyInputDevice); break;
    case 2: r = GetPressedPadCode(false, waiting, padKeyState, keyInputDevice); break;
    case 3:
        switch (sub) {
        case 0:
            if ((flags & 0x10) && (waiting ? in.MouseLeftPressed : in.MouseLeftHeld)) r = 20;
            else if ((flags & 0x20) && (waiting ? in.MouseRightPressed : in.MouseRightHeld)) r = 21;
            else if ((flags & 0x40) && (waiting ? in.MouseMiddlePressed : in.MouseMiddleHeld)) r = 22;
            break;
        case 1: r = in.MouseX; break;
        case 2: r = in.MouseY; break;
        case 3: r = in.Wheel; break;
        default: break;
        }
        break;
    case 4: r = AnalogValue(in, sub); break;
    case 5: r = HatValue(in, sub); break;
    case 6: r = TouchValue(c->arguments.size() >= 4 ? GetVariable(CommandArg(*c, 3)) : 0, sub); break;
    default: break;
    }
    // A plain read stores 0 too; a wait leaves the variable untouched until a nonzero value
    // arrives, so a reading of 0 cannot end it.
    if (!waiting) {
        SetVariable(CommandArg(*c, 1), r);
    } else if (r != 0) {
        SetVariable(CommandArg(*c, 1), r);
        waitingForKey = false;
    }
}

bool Game_EventInterpreter::CommandKeyInputSetup() {
    Game_InputState& in = g_InputState;
    const int32_t word = Arg(1);
    // Shifted as unsigned, because a word with its top bit set would otherwise give a negative
    // kind.
    switch (uint32_t(word) >> 28) {
    case 0: {
        // The order must match the group numbers in kGroupBits.
        uint8_t* keys[7] = {&in.ForcedConfirm, &in.ForcedCancel, &in.ForcedSub, &in.ForcedUp,
                            &in.ForcedDown,    &in.ForcedLeft,   &in.ForcedRight};
        for (const GroupBit& g : kGroupBits)
            if (word & g.bit) *keys[g.group] = 1;
        break;
    }
    case 1: in.ForcedKeys[ClampKeyCode(GetVariable(Arg(2))) - 100] = 1; break;
    case 2:
        // The forced buttons are kept as left, middle, right.
        if (word & 1) in.ForcedMouse[0] = 1;
        if (word & 2) in.ForcedMouse[2] = 1;
        if (word & 4) in.ForcedMouse[1] = 1;
        if (word & 8) {
            in.ForcedMouseX = GetVariable(Arg(2));
            in.ForcedMouseY = GetVariable(Arg(3));
        }
        // The wheel reads argument 2, the same one that holds the X position for bit 8.
        if (word & 16) {
            in.ForcedWheelSet = 1;
            in.ForcedWheel = GetVariable(Arg(2));
        }
        break;
    default: break;
    }
    in.ForcedInput = 1;
    return true;
}

bool Game_EventInterpreter::CommandKeyLock() {
    Game_InputState& in = g_InputState;
    const int32_t word = Arg(1);
    switch (uint32_t(word) >> 28) {
    case 0:
        for (const GroupBit& g : kGroupBits) {
            if (!(word & g.bit)) continue;
            // 0x200 locks the group in both tables, 0x100 only in the player's, and neither bit
            // unlocks both. Groups not selected keep their state.
            in.GroupEnabled[g.group] = (word & 0x200) ? 0 : 1;
            in.PlayerGroupEnabled[g.group] = (word & 0x300) ? 0 : 1;
        }
        break;
    case 1: {
        const uint8_t on = (word & 0x100) ? 0 : 1;
        switch (word & 15) {
        case 0:
            // The raw argument is tested, not the value it refers to: a variable that holds -1 is
            // clamped to code 100 and switches that one key.
            if (Arg(2) == -1) std::memset(in.KeyEnabled, on, sizeof in.KeyEnabled);
            else in.KeyEnabled[ClampKeyCode(GetVariable(Arg(2))) - 100] = on;
            break;
        case 1: in.MouseEnabled = on; break;
        case 2: in.PadEnabled = on; break;
        case 3:
            std::memset(in.KeyEnabled, on, sizeof in.KeyEnabled);
            in.MouseEnabled = in.PadEnabled = on;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return true;
}
