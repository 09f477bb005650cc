// Keyboard, mouse, touch and pads: the rules as tables, the keyboard and
// the start-up for real under Wine, pads through a fake XInput source.
#include "font_input/input/input_state.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Drains the calling thread's message queue and returns once it is empty, without waiting for
// more. The null window takes messages for each window of the thread, so it still works after the
// main window has ended.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The main window for the input devices; input itself is started and
// stopped by each test.
class Input : public ::testing::Test {
protected:
    // Runs once, and the tests of the suite share the window it opens. The screen mode and the
    // windowed flag are set before StartMainWindow. If the start fails, the assertion returns
    // before window_ is set, so SetUp then fails each test before its body runs.
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ChangeScreenMode(320, 240, 32, 60);
        g_WindowState.windowed = 1;
        SetWindowScale(1.0, -1.0);
        ASSERT_EQ(StartMainWindow(), 0);
        window_ = static_cast<HWND>(QueryMainWindow());
        // Takes at least one message step, then goes on until a step returns nonzero or the queue
        // is empty. PM_NOREMOVE only looks, so a waiting message is left for the next step to
        // handle.
        while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
    }
    // Input stops before the window it was started on ends. The pump then delivers what the
    // closing left in the queue, and the flags are cleared last, so that a quit or end request set
    // on the way does not reach later tests in the same process.
    static void TearDownTestSuite() {
        TermInputDevices();
        EndMainWindow();
        Pump();
        g_WindowState.quit = 0;
        g_LibrarySystem.endRequested = 0;
        g_WindowState.className[0] = 0;
    }
    // Sets both flags anew for each test, because a test may change them: the vibration test turns
    // runInBackground off and does not put it back.
    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        g_WindowState.runInBackground = 1;
        g_WindowState.active = 1;
    }
    // Runs after a failed assertion or a skip too, so the next test finds input stopped. The
    // switches outlive TermInputDevices: a start whose DirectInput creation failed leaves
    // directInputOff at 1, and without this reset the tests after it would go without DirectInput.
    void TearDown() override {
        TermInputDevices();
        g_InputState.directInputOff = 0;
        g_InputState.directInputAlways = 0;
    }
    // Null until the suite start has succeeded, which is what SetUp checks.
    static inline HWND window_ = nullptr;
};

// A notch is 120 units, and the division truncates toward zero with the remainder keeping its
// sign: 250 gives 2 and leaves 10, -130 gives -1 and leaves -10. At 119 nothing is reported and
// nothing is lost, so small turns add up to a notch.
TEST(InputRules, WheelNotchesKeepTheRemainder) {
    struct Row { int accumulated, notches, kept; };
    const Row rows[] = {{250, 2, 10}, {-130, -1, -10}, {119, 0, 119}, {240, 2, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.accumulated);
        g_WindowState.wheelVertical = r.accumulated;
        EXPECT_EQ(GetMouseWheelRotation(), r.notches);
        EXPECT_EQ(g_WindowState.wheelVertical, r.kept);
    }
    g_WindowState.wheelVertical = 0;
}

// Builds a frame with the points in the order of the ids. The position is derived from the id (id
// 6 lies at 60, 120), so a check of the coordinates also shows which contact was returned. The
// list must fit into the points array, since the count is not checked here.
TouchFrame Frame(std::vector<int> ids) {
    TouchFrame f = {};
    for (int id : ids) f.points[f.count++] = TouchPoint{0, id, id * 10, id * 20};
    return f;
}

// Contacts are matched between frames by id, not by index. The test works on a zeroed state and
// puts the saved one back at the end, as g_InputState is shared with the other tests.
TEST(InputRules, TouchFramesLogBeganAndEndedPointsAndFollowThePrimaryContact) {
    InputState saved = g_InputState;
    std::memset(&g_InputState, 0, sizeof g_InputState);
    ApplyTouchFrame(Frame({5, 6}));
    EXPECT_EQ(g_InputState.touchBeganCount, 2);   // the first frame: all began, none ended
    EXPECT_EQ(g_InputState.touchEndedCount, 0);
    EXPECT_EQ(g_InputState.primaryTouchId, 5);
    EXPECT_EQ(g_InputState.primaryTouchIndex, 0);

    // Contacts 5 and 6 were already down, so only 7 begins. The began count runs on across frames:
    // 2 + 1 = 3.
    ApplyTouchFrame(Frame({6, 5, 7}));
    EXPECT_EQ(g_InputState.touchBeganCount, 3);
    EXPECT_EQ(g_InputState.primaryTouchIndex, 1);   // contact 5 moved to index 1

    ApplyTouchFrame(Frame({7, 6}));                 // the primary contact lifts
    EXPECT_EQ(g_InputState.touchEndedCount, 1);
    EXPECT_EQ(g_InputState.touchEnded[0].id, 5);
    // With contact 5 gone, the first point of the new frame takes over as the primary one.
    EXPECT_EQ(g_InputState.primaryTouchId, 7);
    EXPECT_EQ(g_InputState.primaryTouchIndex, 0);

    // No contact in this frame has -7 as its id or position, so a value still at -7 shows that the
    // call did not write it.
    int x = -7, y = -7, id = -7;
    ASSERT_EQ(GetTouchPointCount(), 2);
    EXPECT_EQ(GetTouchPoint(1, &x, &y, &id), 0);
    const std::array<int, 3> got = {x, y, id}, want = {60, 120, 6};
    EXPECT_EQ(got, want);
    // Set back so that the two failing calls can be shown to leave the outputs alone.
    x = y = id = -7;
    EXPECT_EQ(GetTouchPoint(2, &x, &y, &id), -1);    // index equal to the count
    EXPECT_EQ(GetTouchPoint(-1, &x, &y, &id), -1);
    const std::array<int, 3> untouched = {x, y, id}, sentinel = {-7, -7, -7};
    EXPECT_EQ(untouched, sentinel);

    // With no contact left there is no primary one. It is marked by -1, since 0 is a valid id and
    // index.
    ApplyTouchFrame(Frame({}));
    EXPECT_EQ(g_InputState.primaryTouchDevice, -1);
    EXPECT_EQ(g_InputState.primaryTouchId, -1);
    EXPECT_EQ(g_InputState.primaryTouchIndex, -1);

    // The history ring keeps the last 120 frames.
    for (int i = 0; i < 200; ++i) ApplyTouchFrame(Frame({i}));
    EXPECT_EQ(g_InputState.touchHistoryCount, kTouchRingSize);
    // In a full ring the slot before the oldest is the newest. Adding the size minus 1 instead of
    // subtracting 1 keeps the index from going negative when the oldest is at 0.
    int newest = (g_InputState.touchHistoryOldest + kTouchRingSize - 1) % kTouchRingSize;
    EXPECT_EQ(g_InputState.touchHistory[newest].points[0].id, 199);
    // Ids 0 to 199 were pushed and 120 frames are kept, so the oldest is 199 - 119 = 80. The
    // frames from the checks above have been overwritten as well.
    EXPECT_EQ(g_InputState.touchHistory[g_InputState.touchHistoryOldest].points[0].id, 80);
    g_InputState = saved;
}

// The button log must alternate press and release for each button. Two presses of button 1 in a
// row therefore give three entries: the press, an inserted release at (-100, -100) and the second
// press.
TEST(InputRules, MouseLogsStandInALostReleaseAndStopWhenFull) {
    InputState saved = g_InputState;
    std::memset(&g_InputState, 0, sizeof g_InputState);
    LogMouseButtonEvent(1, 30, 40, 0);
    LogMouseButtonEvent(1, 250, 170, 0);   // the release between was lost: stood in off the screen
    ASSERT_EQ(g_InputState.buttonEventCount, 3);
    // The inserted flag is what tells the made-up release from a real one. The press after it is
    // an ordinary entry with the flag at 0.
    const MouseButtonEntry& inserted = g_InputState.buttonEvents[1];
    EXPECT_EQ(inserted.released, 1);
    EXPECT_EQ(inserted.inserted, 1);
    EXPECT_EQ(inserted.x, -100);
    EXPECT_EQ(inserted.y, -100);
    EXPECT_EQ(g_InputState.buttonEvents[2].released, 0);
    EXPECT_EQ(g_InputState.buttonEvents[2].inserted, 0);

    // Right and middle have slots of their own: no stand-in across buttons.
    LogMouseButtonEvent(2, 5, 5, 0);
    LogMouseButtonEvent(4, 5, 5, 0);
    // Button 1 is still down here, yet the presses of 2 and 4 add one entry each: 3 + 2 = 5.
    EXPECT_EQ(g_InputState.buttonEventCount, 5);

    // Each click carries its own number as its position. Entry 63 holding 63 shows that a full log
    // keeps the first 64 clicks and does not overwrite them with later ones.
    for (int i = 0; i < 70; ++i) LogMouseClick(1, i, i);
    EXPECT_EQ(g_InputState.clickCount, kMouseLogSize);
    EXPECT_EQ(g_InputState.clicks[63].x, 63);   // the 65th click is dropped
    g_InputState = saved;
}

// The Windows keys are swallowed whatever the modifiers are. Esc is swallowed with Ctrl and
// without Shift, so Ctrl+Shift+Esc, which opens the Task Manager, still gets through.
TEST(InputRules, TheHookSwallowsWindowsKeysAndCtrlEscOnly) {
    struct Row { const char* name; unsigned vk; bool ctrl, shift, swallowed; };
    const Row rows[] = {
        {"left Windows key", VK_LWIN, false, false, true},
        {"right Windows key", VK_RWIN, false, true, true},
        {"Ctrl+Esc", VK_ESCAPE, true, false, true},
        {"Ctrl+Shift+Esc", VK_ESCAPE, true, true, false},
        {"Esc alone", VK_ESCAPE, false, false, false},
        {"Ctrl+A", 'A', true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ShouldSwallowSystemKey(r.vk, r.ctrl, r.shift), r.swallowed);
    }
}

// Both rules turn a raw axis into -1000 to 1000, with 0 inside a band around the centre. The
// scaling starts at the edge of the band, so the value grows from 0 there instead of jumping.
TEST(InputRules, AxisRulesOfTheDeadZone) {
    // The dead zone is given out of 65536 and spans both sides of the centre: 22937 is about 35
    // percent, and half of it, truncated, is the 11468 used in the rows.
    constexpr int kDefault = 22937;
    struct Row { const char* name; int value; bool reversed; int want; };
    // The half way row works out as 10649 * 1000 / 21299 = 499, truncated toward zero, and as -499
    // when reversed. The reversed rows are for the vertical axis, where XInput counts up as
    // positive and the result counts up as negative.
    const Row thumbs[] = {
        {"inside the band", 11468, false, 0},
        {"inside the band, negative", -11468, false, 0},
        {"just outside", 11469, false, 0},   // (11469 - 11468) * 1000 / 21299 truncates to 0
        {"full right", 32767, false, 1000},
        {"full left", -32768, false, -1000},
        {"full up reads negative", 32767, true, -1000},
        {"full down reads positive", -32768, true, 1000},
        {"half way", 22117, false, (22117 - 11468) * 1000 / (32767 - 11468)},
        {"half way reversed", 22117, true, (11468 - 22117) * 1000 / (32767 - 11468)},
    };
    for (const Row& r : thumbs) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ThumbAxisForTest(r.value, kDefault, r.reversed), r.want);
    }
    // winmm: centre band 21300-44236 with the default dead zone.
    struct WinmmRow { unsigned value; int want; };
    // This axis runs from 0 to 65535 with its centre at 32768, so the band is 32768 - 11468 to
    // 32768 + 11468, both ends included. 21299 is one step outside and still truncates to 0, while
    // 10650 gives -500 and 54886 gives 500.
    const WinmmRow winmm[] = {{0, -1000}, {0x7FFF, 0}, {0xFFFF, 1000}, {21300, 0}, {44236, 0},
                              {21299, -(1 * 1000 / 21300)}, {10650, -(10650 * 1000 / 21300)},
                              {54886, (54886 - 44236) * 1000 / 21300}};
    for (const WinmmRow& r : winmm) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(WinmmAxisForTest(r.value, kDefault), r.want);
    }
    // A dead zone of the whole range never divides by zero.
    EXPECT_EQ(ThumbAxisForTest(30000, 65536, false), 0);
    // 0x9000 is 36864, well off the centre, but the band now covers the whole range and the result
    // is 0.
    EXPECT_EQ(WinmmAxisForTest(0x9000, 65536), 0);
}

TEST(InputRules, ProductGuidsGiveTypeCodes) {
    // Builds a product GUID in the form DirectInput uses for such devices: the product in the high
    // half of Data1, the vendor in the low half, and PIDVID at the end. Vendor 0x045E with product
    // 0x028E gives 0x028E045E.
    auto guid = [](uint16_t vendor, uint16_t product) {
        GUID g = {};
        g.Data1 = uint32_t(product) << 16 | vendor;
        const BYTE tail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
        std::memcpy(g.Data4, tail, 8);
        return g;
    };
    struct Row { uint16_t vendor, product; int type; };
    // Several products may share one type code, as 0x05C4 and 0x09CC both give 4. A pair that is
    // not known gives 0.
    const Row rows[] = {{0x045E, 0x028E, 1}, {0x045E, 0x02FF, 2}, {0x054C, 0x0268, 3}, {0x054C, 0x05C4, 4},
                        {0x054C, 0x09CC, 4}, {0x054C, 0x0CE6, 5}, {0x057E, 0x2006, 6}, {0x057E, 0x2007, 7},
                        {0x057E, 0x2009, 8}, {0x0F0D, 0x00C1, 9}, {0x1234, 0x5678, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.product);
        EXPECT_EQ(JoypadTypeFromProductGuid(guid(r.vendor, r.product)), r.type);
    }
}

// A fake XInput source: the pads listed as connected, each reporting the
// state set here; vibration sends are recorded.
XINPUT_STATE g_fakePad = {};
// XInput indexes in use; empty means that no pad is plugged in. The list keeps its contents from
// test to test, so a test that uses the fake source sets it first.
std::vector<int> g_connected;
std::vector<std::array<int, 3>> g_vibrations;   // index, left, right
// Connected pads all report the same state, and an index not listed gets the code XInput returns
// for an empty slot. The packet number stays at 0 even when the state changes, so a reader that
// relied on it to spot new data would miss the changes.
DWORD WINAPI FakeXInputGetState(DWORD index, XINPUT_STATE* state) {
    for (int c : g_connected) {
        if (DWORD(c) == index) {
            *state = g_fakePad;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_DEVICE_NOT_CONNECTED;
}
// Records the send and succeeds for any index, listed in g_connected or not.
DWORD WINAPI FakeXInputSetState(DWORD index, XINPUT_VIBRATION* v) {
    g_vibrations.push_back({int(index), v->wLeftMotorSpeed, v->wRightMotorSpeed});
    return ERROR_SUCCESS;
}

// A steppable millisecond clock for the refresh and resend rules.
DWORD g_now = 1000;
// Time passes only where a test adds to g_now. The value is not set back between tests, so it does
// not run backwards from one to the next.
DWORD WINAPI FakeTime() { return g_now; }

// The fakes replace the real functions after the start and before RefreshJoypads, which builds the
// pad list from what they answer. The later parts change the stick and the clock separately to
// show when the pad is really read.
TEST_F(Input, XInputPadsComeFirstAndReadThroughTheDeadZone) {
    ASSERT_EQ(InitInputDevices(), 0);
    g_InputState.xinputGetState = &FakeXInputGetState;
    g_InputState.xinputSetState = &FakeXInputSetState;
    g_connected = {0, 2};
    ASSERT_EQ(RefreshJoypads(), 0);
    // At least two, not exactly two: DirectInput pads of the machine may follow the XInput ones in
    // the list.
    ASSERT_GE(GetJoypadCount(), 2);
    EXPECT_EQ(g_InputState.xinputPadCount, 2);
    EXPECT_EQ(g_InputState.pads[0].xinputIndex, 0);
    // XInput index 1 is empty, so the second pad has index 2. A position in the pad list is not an
    // XInput index.
    EXPECT_EQ(g_InputState.pads[1].xinputIndex, 2);
    EXPECT_EQ(IsJoypadXInput(1), 1);
    // Pads are numbered from 1, and 0x1000 added to the number still means the same pad. Numbers
    // outside the range, such as 0 and 17, give -1.
    EXPECT_EQ(IsJoypadXInput(0x1001), 1);
    EXPECT_EQ(IsJoypadXInput(0), -1);
    EXPECT_EQ(IsJoypadXInput(17), -1);
    EXPECT_EQ(GetJoypad1Type(), 2);
    char instance[1100] = {}, product[1100] = {};
    EXPECT_EQ(GetJoypadDeviceNames(instance, product), 0);
    EXPECT_STREQ(instance, "Controller (XBOX 360 For Windows)");

    WinApiSlotOverride clock(WinApi.timeGetTime, &FakeTime);
    // The low four bits of the expected bits are down 1, left 2, right 4 and up 8; buttons follow
    // from bit 4. The hat is in hundredths of a degree clockwise from up, so down and right is
    // 13500 and up and left is 31500, while 0xFFFFFFFF means centred.
    struct Row { const char* name; WORD buttons; SHORT lx, ly; BYTE lt, rt; int bits; int lX, lY, lZ; uint32_t pov; };
    // Both triggers share the one axis lZ, the left one counting up, so pressing both fully gives
    // 0. A, the first button, lands on bit 4 and START on bit 11.
    const Row rows[] = {
        {"at rest", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
        {"small tilt stays in the band", 0, 11468, -11468, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
        {"full right and up", 0, 32767, 32767, 0, 0, 4 | 8, 1000, -1000, 0, 0xFFFFFFFFu},
        {"cross down and right", XINPUT_GAMEPAD_DPAD_DOWN | XINPUT_GAMEPAD_DPAD_RIGHT, 0, 0, 0, 0, 1 | 4, 0, 0, 0, 13500},
        {"cross up and left", XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_LEFT, 0, 0, 0, 0, 2 | 8, 0, 0, 0, 31500},
        {"A and START", XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_START, 0, 0, 0, 0, (1 << 4) | (1 << 11), 0, 0, 0, 0xFFFFFFFFu},
        {"both triggers cancel", 0, 0, 0, 255, 255, 0, 0, 0, 0, 0xFFFFFFFFu},
        {"left trigger", 0, 0, 0, 255, 0, 0, 0, 0, 1000, 0xFFFFFFFFu},
        {"right trigger under the threshold", 0, 0, 0, 0, 89, 0, 0, 0, 0, 0xFFFFFFFFu},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++g_now;   // one refresh per millisecond
        g_fakePad = {};
        g_fakePad.Gamepad.wButtons = r.buttons;
        g_fakePad.Gamepad.sThumbLX = r.lx;
        g_fakePad.Gamepad.sThumbLY = r.ly;
        g_fakePad.Gamepad.bLeftTrigger = r.lt;
        g_fakePad.Gamepad.bRightTrigger = r.rt;
        // The first query after the clock step reads the pad, and the two state queries below
        // answer from that same read.
        EXPECT_EQ(GetJoypad1InputBits(), r.bits);
        JoypadDirectInputState di;
        ASSERT_EQ(GetJoypad1DirectInputState(&di), 0);
        EXPECT_EQ(di.lX, r.lX);
        EXPECT_EQ(di.lY, r.lY);
        EXPECT_EQ(di.lZ, r.lZ);
        EXPECT_EQ(di.pov[0], r.pov);
        EXPECT_EQ(di.pov[1], 0xFFFFFFFFu);
        JoypadXInputState x;
        ASSERT_EQ(GetJoypad1XInputState(&x), 0);
        // The XInput state keeps the raw stick value: in the small tilt row it is 11468 here,
        // while lX above is 0.
        EXPECT_EQ(x.thumbLX, r.lx);
        EXPECT_EQ(x.leftTrigger, r.lt);
        EXPECT_EQ(x.buttons[0], (r.buttons & 1) ? 1 : 0);
    }

    // Within one millisecond the pad is not read again.
    ++g_now;
    g_fakePad = {};
    EXPECT_EQ(GetJoypad1InputBits(), 0);
    // The stick moves without a clock step, so the next query still gives the centred answer.
    // After the step it reads right.
    g_fakePad.Gamepad.sThumbLX = 32767;
    EXPECT_EQ(GetJoypad1InputBits(), 0);
    ++g_now;
    EXPECT_EQ(GetJoypad1InputBits(), 4);

    // The dead zone: clamped, stored as a fraction and out of 65536.
    EXPECT_EQ(SetJoypad1DeadZone(1.5), 0);
    EXPECT_EQ(g_InputState.pads[0].deadZoneFraction, 1.0);
    EXPECT_EQ(g_InputState.pads[0].deadZone, 65536);
    ++g_now;
    g_fakePad.Gamepad.sThumbLX = 32000;
    EXPECT_EQ(GetJoypad1InputBits(), 0);   // the whole range is dead now
    SetJoypad1DeadZone(-2.0);
    EXPECT_EQ(g_InputState.pads[0].deadZone, 0);

    // A pad that stops answering reads centred.
    ++g_now;
    // The stick was last set to 32000 and the dead zone is now 0, so a kept old reading would lie
    // far to the right. The 0 shows that a failed read clears it.
    g_connected = {};
    JoypadDirectInputState di;
    GetJoypad1DirectInputState(&di);
    EXPECT_EQ(di.lX, 0);
    EXPECT_EQ(di.pov[0], 0xFFFFFFFFu);
}

// This test runs on the real clock, so it moves the stored times into the past instead of stepping
// the time.
TEST_F(Input, IdleXInputMotorsAreToldToRestOncePerSecond) {
    ASSERT_EQ(InitInputDevices(), 0);
    g_InputState.xinputGetState = &FakeXInputGetState;
    g_InputState.xinputSetState = &FakeXInputSetState;
    g_connected = {0};
    ASSERT_EQ(RefreshJoypads(), 0);
    ASSERT_GE(GetJoypadCount(), 1);
    g_WindowState.runInBackground = 0;   // in the background every pass would send
    g_vibrations.clear();
    // A send is due when the power differs from the last one sent or the last send is too old.
    // Equal powers and a time of now rule out both.
    g_InputState.pads[0].motors[0].lastSendTime = GetMillisecondCount();
    g_InputState.pads[0].motors[0].lastSentPower = 0;
    g_InputState.pads[0].motors[1].lastSentPower = 0;
    ApplyJoypadVibration();
    EXPECT_TRUE(g_vibrations.empty());   // nothing changed, sent just now
    // Just over a second back, so the rest command is due again although the power is unchanged.
    g_InputState.pads[0].motors[0].lastSendTime = GetMillisecondCount() - 1001;
    UpdateJoypadVibrationTimers();
    // One call carries the left and right motor together, so the pad gives one entry, not two.
    ASSERT_EQ(g_vibrations.size(), 1u);
    EXPECT_EQ(g_vibrations[0], (std::array<int, 3>{0, 0, 0}));

    // A playing motor with a duration stops once the time has run out.
    JoypadMotorState& m = g_InputState.pads[0].motors[1];
    m.playing = 1;
    m.power = 5000;
    // With no time left and the last tick 5 ms back, the next timer pass ends the motor.
    m.duration = 0;
    m.lastTick = GetMillisecondCount() - 5;
    g_vibrations.clear();
    UpdateJoypadVibrationTimers();
    EXPECT_EQ(m.playing, 0);
    // Stopping sets the power to 10000, so playing, not the power, tells whether the motor runs.
    EXPECT_EQ(m.power, 10000);
    g_connected = {};
}

// The Windows key states, with the clock and the key-state read faked.
int g_keyboardReads = 0;
// Indexed by virtual key, as GetKeyboardState fills it: 0x80 means held and 0x01 means toggled on.
BYTE g_keys[256] = {};
BOOL WINAPI FakeKeyboardState(PBYTE out) {
    ++g_keyboardReads;
    std::memcpy(out, g_keys, 256);
    return TRUE;
}

// The queries take DIK codes while the faked array is indexed by virtual keys, so each answer
// passes through the mapping between the two.
TEST_F(Input, WindowsKeyStatesMapThroughTheTableOncePerMillisecond) {
    g_InputState.directInputOff = 1;   // no DirectInput: the Windows key states
    ASSERT_EQ(InitInputDevices(), 0);
    EXPECT_EQ(g_InputState.noDirectInput, 1);
    WinApiSlotOverride clock(WinApi.timeGetTime, &FakeTime);
    WinApiSlotOverride keys(WinApi.GetKeyboardState, &FakeKeyboardState);
    std::memset(g_keys, 0, sizeof g_keys);
    g_keys[VK_RETURN] = 0x80;
    g_keys[VK_CAPITAL] = 0x01;   // toggled, not held
    g_keys['Z'] = 0x80;
    g_keys[VK_LBUTTON] = 0x80;
    // Steps the clock so that a read made earlier in the same millisecond is not reused.
    ++g_now;
    g_keyboardReads = 0;
    uint8_t states[256];
    ASSERT_EQ(GetAllKeyStates(states), 0);
    EXPECT_EQ(states[DIK_RETURN], 1);
    // Windows has one virtual key for both Enter keys, so holding it reports both codes as down.
    EXPECT_EQ(states[DIK_NUMPADENTER], 1);
    EXPECT_EQ(states[DIK_CAPITAL], 0);
    EXPECT_EQ(states[DIK_Z], 1);
    EXPECT_EQ(states[DIK_X], 0);
    // The count is noted here rather than expected to be 1; what matters is that the next query
    // does not raise it.
    int reads = g_keyboardReads;
    g_keys['Z'] = 0;
    EXPECT_EQ(IsKeyDown(DIK_Z), 1);   // same millisecond: not read again
    EXPECT_EQ(g_keyboardReads, reads);
    ++g_now;
    EXPECT_EQ(IsKeyDown(DIK_Z), 0);
    // Codes outside 0 to 255 read as not held.
    EXPECT_EQ(IsKeyDown(256), 0);
    EXPECT_EQ(IsKeyDown(-1), 0);
    // Without DirectInput the left mouse button comes from the same array, where VK_LBUTTON was
    // set above.
    EXPECT_EQ(GetMouseButtons() & 1, 1);
}

// A DirectInput pad that can be unplugged: its reads then fail, as a real
// pad's do. Counts the calls that matter; lives for the whole program.
struct FakePadDevice : IDirectInputDevice8W {
    bool unplugged = false;
    int acquires = 0, releases = 0;
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    // Counts the call but destroys nothing, since the object is static. The count shows whether
    // the pad list let go of the device.
    STDMETHOD_(ULONG, Release)() override { ++releases; return 0; }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS) override { return E_NOTIMPL; }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetProperty)(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
    // Counted even when it fails, so that an attempt on a released device shows up as well.
    STDMETHOD(Acquire)() override { ++acquires; return unplugged ? DIERR_UNPLUGGED : DI_OK; }
    STDMETHOD(Unacquire)() override { return DI_OK; }
    // Clears as many bytes as the caller asks for, then fills the fields that DIJOYSTATE and
    // DIJOYSTATE2 have at the same place. The hats must be set to -1 after the clearing, because 0
    // means a hat pushed up.
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override {
        if (unplugged) return DIERR_UNPLUGGED;
        std::memset(data, 0, size);
        auto* state = static_cast<DIJOYSTATE*>(data);
        std::memset(state->rgdwPOV, 0xFF, sizeof state->rgdwPOV);
        state->rgbButtons[0] = 0x80;
        return DI_OK;
    }
    STDMETHOD(GetDeviceData)(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    // Setting the format fails here, so this device is not meant to go through an enumeration: the
    // tests put it into the pad list by hand. FakeControllerDevice overrides this for the other
    // case.
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT) override { return E_NOTIMPL; }
    STDMETHOD(SetEventNotification)(HANDLE) override { return DI_OK; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return DI_OK; }
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEW) override { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    STDMETHOD(Poll)() override { return DI_NOEFFECT; }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(WriteEffectToFile)(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }
};
FakePadDevice g_fakePadDevice;

// The danger is that the pad list is rebuilt in the middle of a read: the code that was reading
// must not go on with the old device or with the cleared record.
TEST_F(Input, APadUnpluggedWhileItIsReadIsGoneWithoutACrash) {
    ASSERT_EQ(InitInputDevices(), 0);
    if (!IsDirectInputInUse()) GTEST_SKIP() << "no DirectInput here";
    LibraryModulesOverride modules;
    // Points the refresh slot at the real function, so that the pending device change really
    // rebuilds the list.
    LibraryModules.RefreshJoypads = [] { return RefreshJoypads(); };
    g_InputState.xinputGetState = &FakeXInputGetState;
    g_connected = {};
    WinApiSlotOverride clock(WinApi.timeGetTime, &FakeTime);
    // Pad 1 is the fake DirectInput pad, its first button held.
    ReleaseJoypads();
    JoypadRecord& pad = g_InputState.pads[0];
    // -1 marks a pad that is not an XInput one; 0 would be a valid XInput index.
    pad.xinputIndex = -1;
    pad.device = &g_fakePadDevice;
    g_InputState.padCount = 1;
    ++g_now;
    EXPECT_EQ(GetJoypad1InputBits(), 1 << 4);

    // Unplugged: the read fails, and the device change that Windows
    // reports with it is handled by the message step inside the read,
    // which enumerates the pads afresh and finds none.
    g_fakePadDevice.unplugged = true;
    g_WindowState.joypadRefreshPending = 1;
    ++g_now;
    EXPECT_EQ(GetJoypad1InputBits(), 0);
    EXPECT_EQ(g_fakePadDevice.releases, 1);
    EXPECT_EQ(g_fakePadDevice.acquires, 0);   // the released device is not touched again
    // The refresh asks the real DirectInput object here, so this also expects a machine with no
    // controller plugged in.
    EXPECT_EQ(GetJoypadCount(), 0);
    JoypadDirectInputState di;
    // The pad is gone, so the call fails, but it still fills in the hat as centred.
    EXPECT_EQ(GetJoypad1DirectInputState(&di), -1);
    EXPECT_EQ(di.pov[0], 0xFFFFFFFFu);

    // The same through the state read: the zeroed record is not reported
    // as a hat held up.
    g_fakePadDevice.unplugged = false;
    ReleaseJoypads();
    // The refresh has cleared the record, so the fake pad is put in again. The reference still
    // points at the first entry.
    pad.xinputIndex = -1;
    pad.device = &g_fakePadDevice;
    g_InputState.padCount = 1;
    g_fakePadDevice.unplugged = true;
    g_WindowState.joypadRefreshPending = 1;
    ++g_now;
    // Zeroed first: 0 is a hat held up, so the centred value below must have been written by the
    // call.
    std::memset(&di, 0, sizeof di);
    EXPECT_EQ(GetJoypad1DirectInputState(&di), -1);
    EXPECT_EQ(di.pov[0], 0xFFFFFFFFu);
    EXPECT_EQ(g_fakePadDevice.releases, 2);
}

// A pad whose driver reports a centred hat as 0xFFFF instead of -1, as
// some drivers do; its first hat reads `hat`.
struct FakeHatDevice : FakePadDevice {
    DWORD hat = 0xFFFF;
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override {
        std::memset(data, 0, size);
        auto* state = static_cast<DIJOYSTATE*>(data);
        // Only the first hat varies, and the buttons stay at 0, so input bits can come from that
        // hat alone.
        for (DWORD& pov : state->rgdwPOV) pov = 0xFFFF;
        state->rgdwPOV[0] = hat;
        return DI_OK;
    }
};
FakeHatDevice g_fakeHatDevice;

TEST_F(Input, AHatCentredAs0xFFFFReadsCentred) {
    ASSERT_EQ(InitInputDevices(), 0);
    if (!IsDirectInputInUse()) GTEST_SKIP() << "no DirectInput here";
    WinApiSlotOverride clock(WinApi.timeGetTime, &FakeTime);
    ReleaseJoypads();
    g_InputState.pads[0].xinputIndex = -1;
    g_InputState.pads[0].device = &g_fakeHatDevice;
    g_InputState.padCount = 1;
    struct Row { DWORD hat; uint32_t pov; int bits; };
    // Both forms of centred come out as 0xFFFFFFFF. An angle of 0 must stay 0 and read as up (8),
    // not be taken for centred, and 9000 is right (4).
    const Row rows[] = {{0xFFFF, 0xFFFFFFFFu, 0}, {9000, 9000, 4}, {0xFFFFFFFF, 0xFFFFFFFFu, 0}, {0, 0, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hat);
        g_fakeHatDevice.hat = r.hat;
        ++g_now;
        JoypadDirectInputState di;
        ASSERT_EQ(GetJoypad1DirectInputState(&di), 0);
        EXPECT_EQ(di.pov[0], r.pov);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(di.pov[i], 0xFFFFFFFFu) << i;
        // A second step makes the bits come from a read of their own instead of the one made for
        // the state above.
        ++g_now;
        EXPECT_EQ(GetJoypad1InputBits(), r.bits);
    }
}

// A game controller that sets up like a real one (and so is registered by
// an enumeration) but whose state cannot be read once it is in use.
struct FakeControllerDevice : FakePadDevice {
    STDMETHOD(SetProperty)(REFGUID, LPCDIPROPHEADER) override { return DI_OK; }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT) override { return DI_OK; }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS caps) override {
        caps->dwButtons = 8;
        return DI_OK;
    }
    // The name holds nothing that marks an XInput pad, so the enumeration's name test keeps the
    // device as a DirectInput pad.
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEW info) override {
        std::wcscpy(info->tszInstanceName, L"Game Pad");
        std::wcscpy(info->tszProductName, L"Game Pad");
        return DI_OK;
    }
};
FakeControllerDevice g_fakeController;

// A DirectInput object that finds the one fake controller.
struct FakeDirectInput : IDirectInput8W {
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 0; }
    // Hands out the same static device whatever GUID is asked for.
    STDMETHOD(CreateDevice)(REFGUID, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN) override {
        *device = &g_fakeController;
        return DI_OK;
    }
    // Ignores the class and flags and reports one device. The callback's answer on whether to go
    // on does not matter, as there is no second one.
    STDMETHOD(EnumDevices)(DWORD, LPDIENUMDEVICESCALLBACKW callback, LPVOID ref, DWORD) override {
        DIDEVICEINSTANCEW instance = {};
        instance.dwSize = sizeof instance;
        callback(&instance, ref);
        return DI_OK;
    }
    STDMETHOD(GetDeviceStatus)(REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(FindDevice)(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
    STDMETHOD(EnumDevicesBySemantics)(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHOD(ConfigureDevices)(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD, LPVOID) override {
        return E_NOTIMPL;
    }
};
FakeDirectInput g_fakeDirectInput;

TEST_F(Input, AControllerFoundByADeviceChangeReadsCentredUntilItIsRead) {
    ASSERT_EQ(InitInputDevices(), 0);
    if (!IsDirectInputInUse()) GTEST_SKIP() << "no DirectInput here";
    WinApiSlotOverride clock(WinApi.timeGetTime, &FakeTime);
    g_InputState.xinputGetState = &FakeXInputGetState;
    g_connected = {};
    // A device change finds the controller (the name test, not the system
    // query, settles that it is no XInput pad).
    IDirectInput8W* const real = g_InputState.directInput;
    // The version is changed for the refresh alone and put back right after it.
    const int version = g_WindowState.osVersion;
    g_WindowState.osVersion = 0x10B;
    g_InputState.directInput = &g_fakeDirectInput;
    g_fakeController.unplugged = false;
    ASSERT_EQ(RefreshJoypads(), 0);
    // The real object goes back before input ends, so that the shutdown releases it and not the
    // fake, whose Release does nothing.
    g_InputState.directInput = real;
    g_WindowState.osVersion = version;
    ASSERT_EQ(GetJoypadCount(), 1);
    ASSERT_EQ(g_InputState.pads[0].device, &g_fakeController);

    // Its state cannot be read (and acquiring it fails too): no direction
    // and no button that the controller never reported.
    g_fakeController.unplugged = true;
    ++g_now;
    EXPECT_EQ(GetJoypad1InputBits(), 0);
    JoypadDirectInputState di;
    ASSERT_EQ(GetJoypad1DirectInputState(&di), 0);
    // A record left zeroed since the enumeration would show all the hats held up.
    for (uint32_t pov : di.pov) EXPECT_EQ(pov, 0xFFFFFFFFu);

    // Once it reads, its own state counts.
    g_fakeController.unplugged = false;
    ++g_now;
    EXPECT_EQ(GetJoypad1InputBits(), 1 << 4);
}

// Relies on TearDown having stopped input after the test before. The first query starts it on its
// own, unless the window is closing; then the query gives 0 and input stays stopped.
TEST_F(Input, AQueryBeforeTheStartStartsInputAndReadsNothing) {
    ASSERT_EQ(IsInputStarted(), 0);
    EXPECT_EQ(IsKeyDown(DIK_A), 0);
    EXPECT_EQ(IsInputStarted(), 1);
    TermInputDevices();
    g_WindowState.closeRequested = 1;   // the window is closing: no start
    EXPECT_EQ(GetJoypadCount(), 0);
    EXPECT_EQ(IsInputStarted(), 0);
    // Cleared so that the tests after this one can start input.
    g_WindowState.closeRequested = 0;
}

// Fails the way COM does for a class that is not registered, with the output pointer set to null.
HRESULT WINAPI RefuseCreate(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// A failed DirectInput start is not an error: the start still returns 0 and sets directInputOff,
// which outlives TermInputDevices and makes the next start skip DirectInput. The log is then read
// to confirm it.
TEST_F(Input, AfterDirectInputFailedARestartGoesWithoutIt) {
    ScratchLog log;
    {
        // Holds for this block only, so the second start below has the real function again.
        WinApiSlotOverride refuse(WinApi.CoCreateInstance, &RefuseCreate);
        ASSERT_EQ(InitInputDevices(), 0);
    }
    EXPECT_EQ(g_InputState.directInputOff, 1);
    EXPECT_EQ(g_InputState.noDirectInput, 1);
    TermInputDevices();
    ASSERT_EQ(InitInputDevices(), 0);   // CoCreateInstance works again but is not tried
    EXPECT_EQ(g_InputState.directInput, nullptr);
    // The log is closed before it is read back, so that the text is complete.
    EndLogFile();
    std::string text = test_support::ReadWholeFile(log.path());
    size_t first = text.find("DirectInput を使用しません。");
    ASSERT_NE(first, std::string::npos) << text;
    // After the line saying that DirectInput is not used, no further attempt to get it may be
    // logged.
    EXPECT_EQ(text.find("DirectInput8 の取得を試みます", first), std::string::npos);
    size_t started = text.find("入力関連の初期化をしました", first);
    ASSERT_NE(started, std::string::npos);
    // The line for a finished start must come twice after the failure, once for each start.
    EXPECT_NE(text.find("入力関連の初期化をしました", started + 1), std::string::npos);
}

// Sends real key events through the system, so it needs the foreground window and a DirectInput
// keyboard, and is skipped where there is none.
TEST_F(Input, DirectInputKeyboardReadsRealKeys) {
    // Comes before the start, which is where the keyboard device is set up.
    EnableDirectInputKeyboardAlways();
    ASSERT_EQ(InitInputDevices(), 0);
    if (!g_InputState.keyboard) GTEST_SKIP() << "no DirectInput keyboard here";
    SetForegroundWindow(window_);
    Pump();
    // Fills in the scan code next to the virtual key, because DIK codes follow scan codes.
    auto key = [](WORD vk, bool up) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &in, sizeof in);
    };
    // An injected key arrives some time after SendInput returns, so the state is polled for up to
    // 200 rounds of 5 ms, about a second. The pause also lets the millisecond change, so the keys
    // are read anew.
    auto waitFor = [](int code, int want) {
        for (int i = 0; i < 200; ++i) {
            Pump();
            if (IsKeyDown(code) == want) return true;
            Sleep(5);
        }
        return false;
    };
    key('Z', false);
    EXPECT_TRUE(waitFor(DIK_Z, 1));
    // Sent even if the press was not seen, since the check above does not end the test; otherwise
    // Z would stay held in the system.
    key('Z', true);
    EXPECT_TRUE(waitFor(DIK_Z, 0));
}

} // namespace
