// The engine's input as one record, read once per frame. Every part of the
// engine (event commands, the player, message and choice windows, the
// function keys, the error box, the debug screens) reads its input from
// here, never from the library.
//
// Update turns the library's raw keyboard, mouse and first-pad states into
// the engine's vocabulary: held and newly pressed directions, eight-way and
// four-way direction codes in numeric-keypad notation (8 up, 2 down, 4 left,
// 6 right, 7/9/1/3 diagonals, 0 none) with key repeat, the configurable
// buttons confirm, cancel and sub (plus pad button 11), mouse, wheel,
// function and modifier keys. On the way it applies the game's key locks
// (the enable flags) and the one-frame virtual presses of event commands
// (the forced input), records the frame for the key replay, or, while a
// replay plays back, takes directions and buttons from the replay.
//
// Keys are DirectInput key codes (0-255). The key configuration (which key
// and which pad button act as confirm, cancel and sub) lives in the system
// state; SetKeyConfig, GetPadButtonCode and GetKeyConfigName set and read
// it in the engine's key numbering: 100-355 keyboard (100 + key code),
// 301-320 pad buttons 1-20 (pad bit 16 << (code - 301)).
//
// Devices are reached through g_InputDevices and the window state through
// g_EngineHooks, so tests script both. Main thread only.
#pragma once
#include "font_input/input/input.h"
#include <cstdint>
#include <string>

struct Game_SystemState;

struct Game_InputState {
    uint8_t MouseLeftHeld, MouseRightHeld, MouseMiddleHeld;
    uint8_t UpHeld, DownHeld, LeftHeld, RightHeld;
    uint8_t CtrlHeld, ShiftHeld;
    uint8_t CtrlPressed, ShiftPressed;
    uint8_t AltHeld;
    uint8_t UpPressed, DownPressed, LeftPressed, RightPressed;
    uint8_t AxisLatch[4];          // vertical up, vertical down, horizontal left, horizontal right
    uint8_t FourWayLatch[4];       // up, down, left, right; at most one set
    uint8_t MouseThisFrame[3];     // left, right, middle
    uint8_t MouseLeftPressed, MouseRightPressed, MouseMiddlePressed;
    int32_t MouseX, MouseY;        // game pixels, clamped to the screen
    int32_t EightWayCode;
    int32_t FourWayCode;
    int32_t NewDirectionCode;
    int32_t FourWayRepeatCode;
    int32_t EightWayChangeCode;
    int32_t EightWayRepeatCode;
    int32_t Wheel;
    int32_t MouseMoveX, MouseMoveY;
    int32_t VerticalCode, VerticalPressedCode, VerticalRepeatCode;
    int32_t HorizontalCode, HorizontalPressedCode, HorizontalRepeatCode;
    // From the devices, even while a replay plays back (they steer it).
    uint8_t LiveConfirmHeld, LiveCancelHeld, LiveSubHeld, LiveButton11Held;
    uint8_t LiveConfirmPressed, LiveCancelPressed, LiveSubPressed, LiveButton11Pressed;
    // The live ones, or the replay's during playback.
    uint8_t ConfirmHeld, CancelHeld, SubHeld, Button11Held;
    uint8_t ConfirmPressed, CancelPressed, SubPressed, Button11Pressed;
    uint8_t F2Held, F2Pressed, F3Held, F3Pressed, F4Held, F4Pressed, F5Held, F5Pressed;
    uint8_t F6Held, F6Pressed, F7Held, F7Pressed, F9Held, F9Pressed, F8Held, F8Pressed;
    uint8_t F10Held, F10Pressed, F10Released, F11Held, F11Pressed, F12Held, F12Pressed;
    uint8_t SystemKeyHeld, SystemKeyPressed;   // Print Screen, Scroll Lock or Pause
    int32_t PrevMouseX, PrevMouseY;
    int32_t RawMouseX, RawMouseY;              // before clamping and scaling
    uint8_t Keys[256];                         // after the enable and forced filters; 0 while inactive
    uint8_t RawKeys[256];                      // unfiltered, read even while inactive
    uint8_t PrevKeys[256];
    int32_t ConfirmRepeatTick, CancelRepeatTick;
    int32_t ConfirmHeldFrames, CancelHeldFrames;
    uint8_t EnterHeld, EnterPressed;
    uint32_t PadBits;
    // One-frame virtual input, cleared at the end of every update.
    uint8_t ForcedConfirm, ForcedCancel, ForcedSub;
    uint8_t ForcedUp, ForcedDown, ForcedLeft, ForcedRight;
    uint8_t ForcedKeys[256];
    uint8_t ForcedMouse[3];                    // left, middle, right (note the order)
    uint8_t ForcedWheelSet;
    int32_t ForcedMouseX, ForcedMouseY;        // -1000: not forced
    int32_t ForcedWheel;
    uint8_t ForcedInput;
    // Key locks: 1 = read.
    uint8_t KeyEnabled[256];
    uint8_t GroupEnabled[7];                   // confirm, cancel, sub, up, down, left, right
    uint8_t PlayerGroupEnabled[7];
    uint8_t MouseEnabled, PadEnabled;
    uint8_t EscapeHeld, EscapePressed;
    uint8_t PovUsable;                         // 0 while the hat is distrusted
    uint8_t WindowsKeyHeld, WindowsKeyPressed;
    DuZiz::JoypadDirectInputState PadDirectInput;
    DuZiz::JoypadXInputState PadXInput;
    uint8_t ForcedEnterCopy;
    int32_t Pov, LastCardinalPov, FourWayPov;  // hundredths of a degree, -1 none
    int32_t StickX, StickY;
    int32_t RightStickX, RightStickY;
    int32_t LeftTrigger, RightTrigger;         // 0-1000, -1 not available
    int32_t ZAxis;
    int32_t RawX, RawY, RawRx, RawRy, RawRz;

    Game_InputState();   // all zero, then Reset

    void Reset();
    void ClearForcedInput();
    void ProbePad();
    void Update();
    // Forgets what the update remembers from one update to the next (the
    // previous held flags, the window's earlier active states). A fresh
    // process starts so; tests call it between cases.
    static void ForgetHistory();
    // A wait outside the game's frames updates the input from the devices.
    // These put the replayed part (directions and buttons held and pressed,
    // their codes, latches and hold counts, and what the next update derives
    // its presses from) aside and back, so the game's frames, recorded or
    // played, never see the wait. With `holdBackNewKeys` (not during a
    // playback) a direction or button held at the end of the wait that was
    // up before it reads as up in the game's frames until it is let go. One
    // copy: the outermost wait uses it.
    static void KeepReplayedInput();
    static void RestoreReplayedInput(bool holdBackNewKeys);
};

extern Game_InputState g_InputState;

// The library's devices as the update reads them. The defaults call the
// library; they read nothing while the library's input is not running.
struct InputDevices {
    int (*getAllKeyStates)(uint8_t* keys256);
    int (*padInputBits)();
    int (*padDirectInput)(DuZiz::JoypadDirectInputState* state);   // 0, or -1 without a pad
    int (*padXInput)(DuZiz::JoypadXInputState* state);             // 0 for an XInput pad
    int (*padType)();
    void (*setPadDeadZone)(double fraction);
    void (*mousePosition)(int* x, int* y);
    int (*mouseButtons)();
    int (*mouseWheel)();
    void (*setCursorVisible)(int visible);
};
extern InputDevices g_InputDevices;
const InputDevices& DefaultInputDevices();

// Key configuration of a system state (null = the global one). Slot 0
// confirm, 1 cancel, 2 sub.
void SetKeyConfig(int code, int slot, bool keyboard, Game_SystemState* state);
int GetPadButtonCode(int slot, bool keyboard, const Game_SystemState* state);
// The display text of the global configuration's slot (UTF-8).
std::string GetKeyConfigName(int slot, bool keyboard);

// Makes the player read its directions, confirm key and key locks from the
// input state (start-up calls it).
void InstallPlayerInput();
