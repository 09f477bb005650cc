// The input system's one global record and its pad records, shared by the
// keyboard/mouse/touch side and the pad side. Internal to the input
// module and its tests: engine code uses input.h.
// Everything is a fixed-size array: nothing is allocated after the start.
// Main thread only.
#pragma once
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>
#include <xinput.h>
#include "core/window_neighbours.h"
#include "font_input/input/input.h"

namespace DuZiz {

constexpr int kMaxJoypads = 16;
constexpr int kTouchRingSize = 120;
constexpr int kMouseLogSize = 64;

using TouchState = TouchFrame;

struct JoypadMotorState {
    int playing;                 // non-zero while vibrating
    int power;                   // 0-10000
    int duration;                // ms; negative = until stopped
    int elapsed;                 // ms
    int lastTick;                // ms
    int lastSendTime;            // ms
    int lastSentPlaying;
    int lastSentPower;
    IDirectInputEffect* effect;  // motor 0 constant force, motor 1 sine
};

struct JoypadRecord {
    int lastRefreshMs;
    JoypadMotorState motors[2];
    int deadZone;                // out of 65536
    double deadZoneFraction;
    int buttonCount;
    JoypadDirectInputState diState;
    JoypadXInputState xinputState;
    int xinputIndex;             // 0-3, -1 for other pads
    IDirectInputDevice8W* device;
    HANDLE event;
    int winmmCaps;
    wchar_t instanceName[260];
    wchar_t productName[260];
    GUID instanceGuid;
    GUID productGuid;
};

struct JoypadKeyEquivalent {
    int codes[2];                // DirectInput key codes, -1 none
    int reserved[2];
};

struct MouseClickEntry { int kind, button, x, y; };
struct MouseButtonEntry { int released, button, x, y, inserted; };

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using XInputSetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

struct InputState {
    int started;
    int lastKeyboardRefreshMs;
    uint8_t keyStates[256];                       // bit 7 = down

    int joypadKeyEquivalentsSet;
    JoypadKeyEquivalent joypadKeyEquivalents[kMaxJoypads][32];

    int mouseSnapshotValid;
    uint8_t mouseSnapshot[5];                     // left, right, middle, X1, X2
    int directInputWheel;

    int clickCount;
    MouseClickEntry clicks[kMouseLogSize];
    int buttonEventCount;
    MouseButtonEntry buttonEvents[kMouseLogSize];
    int lastButtonPresent[3];                     // left, right, middle
    MouseButtonEntry lastButton[3];

    int padCount;
    int xinputPadCount;
    JoypadRecord pads[kMaxJoypads];

    int defaultDeadZoneSet;
    int defaultDeadZone;                          // out of 65536
    double defaultDeadZoneFraction;

    int message1135;
    int message1136;

    int touchHistoryCount, touchHistoryOldest;
    TouchState touchHistory[kTouchRingSize];
    int touchBeganCount, touchBeganOldest;
    TouchPoint touchBegan[kTouchRingSize];
    int touchEndedCount, touchEndedOldest;
    TouchPoint touchEnded[kTouchRingSize];
    int primaryTouchDevice, primaryTouchId, primaryTouchIndex;
    TouchState currentTouch;

    HMODULE xinputModule;
    XInputGetStateFn xinputGetState;
    XInputSetStateFn xinputSetState;
    int directInputOff;
    int directInputAlways;
    IDirectInput8W* directInput;
    int noDirectInput;                            // started without DirectInput
    IDirectInputDevice8W* mouse;
    IDirectInputDevice8W* keyboard;
    HANDLE keyboardEvent;
};

extern InputState g_InputState;

// One row of the virtual-key to DirectInput table; ends with vk 0xFFFF.
struct KeyCodeRow { uint16_t virtualKey, directInputCode, extended; };
extern const KeyCodeRow KeyCodeTable[];

// Shared between the two halves of the module.
int InputQueryPrologue(bool* proceed);        // wait while inactive, start on demand
int StartInputOnDemand();
int IsDirectInputInUse();                     // a DirectInput object, not the marker
int RegisterWinmmJoysticks();
void EnsureDefaultDeadZone();
int ReleasePlatformJoypads();
int MillisecondsNow();                        // timeGetTime through the table

} // namespace DuZiz

namespace DuZiz {
// The system-key hook's rule: the Windows keys always, Esc with Ctrl but
// not with Ctrl+Shift.
bool ShouldSwallowSystemKey(unsigned virtualKey, bool controlDown, bool shiftDown);
LRESULT CALLBACK SystemKeyHookProc(int code, WPARAM wparam, LPARAM lparam);
} // namespace DuZiz

namespace DuZiz {
int IsXInputDeviceByWmi(const GUID& product);
int JoypadTypeFromProductGuid(const GUID& product);
// The axis rules, reachable by the tests without a device.
int ThumbAxisForTest(int value, int deadZone, bool reversed);
int WinmmAxisForTest(unsigned value, int deadZone);
} // namespace DuZiz
