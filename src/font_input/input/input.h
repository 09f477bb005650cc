// Keyboard, mouse, touch and pad input: the library's front end over
// DirectInput 8, XInput, the Windows key states and winmm joysticks.
// Library start-up calls InitInputDevices once the main window exists and
// shut-down TermInputDevices; the message step refreshes the keyboard and
// the pad vibration every round; the engine polls the states below.
// Keys are DirectInput key codes (0-255); mouse positions are in
// draw-screen coordinates. A key or pad query made while input is stopped
// starts it (unless the window is closing) and reads nothing.
// A device that cannot be opened is logged and left out; nothing here
// fails the start. Main thread only; no locks.
#pragma once
#include <cstdint>

namespace DuZiz {

struct TouchFrame;

// Start and end.
int InitInputDevices();
int TermInputDevices();
int EnableDirectInputKeyboardAlways();
int ReacquireInputDevices();
int IsInputStarted();

// Keyboard.
int IsKeyDown(int code);                    // 1 down, 0 up (0 outside 0-255)
int GetAllKeyStates(uint8_t* states256);    // each byte 1 or 0
int UpdateKeyboardState(int pump);          // 1 when refreshed

// Mouse.
int GetMousePosition(int* x, int* y);
int SetMousePosition(int x, int y);
int GetMouseButtons();                      // bit 0 left, 1 right, 2 middle, 3.. more
int GetMouseWheelRotation();                // notches since the last call

// Touch.
int ApplyTouchFrame(const TouchFrame& frame);
int GetTouchPointCount();
int GetTouchPoint(int index, int* x, int* y, int* id);   // -1 out of range

// Mouse logs fed by the window procedure.
void LogMouseClick(int button, int x, int y);
void LogMouseButtonEvent(int button, int x, int y, int released);

// The flags of window messages WM_USER + 111 and WM_USER + 112.
int SetMessage1135Flag();
int ClearMessage1135Flag();
int SetMessage1136Flag();
int ClearMessage1136Flag();

// Pads. Only pad 1's state is read.
struct JoypadXInputState {
    uint8_t buttons[16];        // byte i = bit i of the XInput buttons
    uint8_t leftTrigger, rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(JoypadXInputState) == 26);

// The DirectInput joystick state layout (DIJOYSTATE), 80 bytes.
struct JoypadDirectInputState {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t sliders[2];
    uint32_t pov[4];            // hundredths of a degree; 0xFFFFFFFF centred
    uint8_t buttons[32];        // bit 7 = pressed
};
static_assert(sizeof(JoypadDirectInputState) == 80);

int EnumerateJoypads();
int RefreshJoypads();
int ReleaseJoypads();
int GetJoypadCount();
int GetJoypad1InputBits();
int GetJoypad1DirectInputState(JoypadDirectInputState* state);
int GetJoypad1XInputState(JoypadXInputState* state);
int IsJoypadXInput(int pad);
int GetJoypad1Type();
int SetJoypad1DeadZone(double fraction);
int GetJoypadDeviceNames(char* instanceName, char* productName);
int StopJoypadVibration(int pad, int motor);
int UpdateJoypadVibrationTimers();
int ApplyJoypadVibration();
int UpdateJoypad1State();

} // namespace DuZiz

// Installs (enable 1) or removes (enable 0) the low-level keyboard hook
// that swallows the Windows keys and Ctrl+Esc. Exported by name.
extern "C" __declspec(dllexport) int SetMSGHookDll(void* window, void** hook, int enable);
