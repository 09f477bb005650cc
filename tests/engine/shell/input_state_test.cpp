// The input record driven by scripted devices: keys, pad, mouse and the
// window's active state come from a fake device table, one update per
// frame as the frame loop runs it.
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/key_replay.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/system_variables.h"
#include "font_input/input/input_state.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeDevices {
    uint8_t keys[256] = {};
    int padBits = 0;
    DuZiz::JoypadDirectInputState di{};
    bool xinput = false;
    DuZiz::JoypadXInputState xi{};
    int padType = 1;
    int mouseX = 0, mouseY = 0, mouseButtons = 0, wheel = 0;
    bool active = true;
    int nowMs = 1000;
    FakeDevices() { std::memset(di.pov, 0xFF, sizeof di.pov); }
};
FakeDevices* dev = nullptr;

const InputDevices kFakeDevices = {
    [](uint8_t* out) { std::memcpy(out, dev->keys, 256); return 0; },
    [] { return dev->padBits; },
    [](DuZiz::JoypadDirectInputState* s) { *s = dev->di; return 0; },
    [](DuZiz::JoypadXInputState* s) {
        *s = dev->xinput ? dev->xi : DuZiz::JoypadXInputState{};
        return dev->xinput ? 0 : -1;
    },
    [] { return dev->padType; },
    [](double) {},
    [](int* x, int* y) { *x = dev->mouseX; *y = dev->mouseY; },
    [] { return dev->mouseButtons; },
    [] { int w = dev->wheel; dev->wheel = 0; return w; },
    [](int) {},
};

const EngineHooks kFakeHooks = {
    [] { return dev->nowMs; },
    [] { return int64_t(dev->nowMs) * 1000; },
    [](int) {},
    [] { return 0; },
    [] {},
    [] { return int(dev->active); },
    [] { return int(dev->active); },
    [](Game_Scene*) {},
    [] {},
    [](int64_t) {},
};

class InputStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev = &dev_;
        savedDevices_ = g_InputDevices;
        savedHooks_ = g_EngineHooks;
        g_InputDevices = kFakeDevices;
        g_EngineHooks = kFakeHooks;
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_KeyReplayState = KeyReplayState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        g_KeyReplay.Construct();
        savedInterval_ = FrameInterval;
        savedW_ = ScreenWidth;
        savedH_ = ScreenHeight;
        savedScale_ = ScreenScale;
        savedLanguage_ = MessageLanguage;
        FrameInterval = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
    }
    void TearDown() override {
        g_InputDevices = savedDevices_;
        g_EngineHooks = savedHooks_;
        FrameInterval = savedInterval_;
        ScreenWidth = savedW_;
        ScreenHeight = savedH_;
        ScreenScale = savedScale_;
        MessageLanguage = savedLanguage_;
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_KeyReplayState = KeyReplayState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        dev = nullptr;
    }
    const Game_InputState& Frame() {
        g_InputState.Update();
        return g_InputState;
    }
    FakeDevices dev_;
    InputDevices savedDevices_{};
    EngineHooks savedHooks_{};
    int savedInterval_ = 1, savedW_ = 640, savedH_ = 480, savedScale_ = 1, savedLanguage_ = 0;
};

// DirectInput key codes used below.
constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kZ = 44, kX = 45, kC = 46, kEnter = 28;

TEST_F(InputStateTest, KeyConfigurationDefaultsSwapsAndRanges) {
    struct Read { int slot; bool keyboard; int code; };
    const Read defaults[] = {{0, true, 144}, {1, true, 145}, {2, true, 146},
                             {0, false, 301}, {1, false, 302}, {2, false, 303}, {3, true, 0}, {-1, false, 0}};
    for (const Read& r : defaults) EXPECT_EQ(GetPadButtonCode(r.slot, r.keyboard, nullptr), r.code) << r.slot;

    // Giving confirm the cancel key swaps the two.
    SetKeyConfig(145, 0, true, nullptr);
    EXPECT_EQ(GetPadButtonCode(0, true, nullptr), 145);
    EXPECT_EQ(GetPadButtonCode(1, true, nullptr), 144);
    // Pad codes are stored as bits: 320 is bit 0x800000; sub gets it, and
    // giving cancel the same button swaps cancel's button 2 to sub.
    SetKeyConfig(320, 2, false, nullptr);
    EXPECT_EQ(g_SystemState.keyConfig[5], 0x800000);
    SetKeyConfig(320, 1, false, nullptr);
    EXPECT_EQ(GetPadButtonCode(1, false, nullptr), 320);
    EXPECT_EQ(GetPadButtonCode(2, false, nullptr), 302);
    // Out of range: nothing changes (outside test play, nothing is shown).
    const int32_t before[6] = {145, 144, 146, 16, 0x800000, 32};
    for (int code : {0, 99, 356, 300, 321}) {
        SetKeyConfig(code, 0, code < 300 || code > 355, nullptr);
        SetKeyConfig(code, 0, false, nullptr);
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_SystemState.keyConfig[i], before[i]) << i;
    // A pad bit that is none of the twenty reads as 0 and names nothing.
    g_SystemState.keyConfig[3] = 0x30;
    EXPECT_EQ(GetPadButtonCode(0, false, nullptr), 0);
    EXPECT_EQ(GetKeyConfigName(0, false), "");

    // A snapshot's own configuration, untouched by the global one.
    Game_SystemState other;
    SetKeyConfig(146, 0, true, &other);
    EXPECT_EQ(other.keyConfig[0], 146);
    EXPECT_EQ(other.keyConfig[2], 144);
    EXPECT_EQ(g_SystemState.keyConfig[2], 146);
}

TEST_F(InputStateTest, KeyConfigurationThroughSystemVariables) {
    // 55-57 keyboard keys, 52-54 pad buttons, read back the same way.
    WriteSystemVariable(&g_SystemState, 56, 144);
    EXPECT_EQ(ReadSystemVariable(&g_SystemState, 55), 145);
    EXPECT_EQ(ReadSystemVariable(&g_SystemState, 56), 144);
    WriteSystemVariable(&g_SystemState, 54, 305);
    EXPECT_EQ(ReadSystemVariable(&g_SystemState, 54), 305);
    EXPECT_EQ(g_SystemState.keyConfig[5], 0x100);
    // The system strings 1-3 name the pad buttons, 4-6 the keys.
    MessageLanguage = 1;
    EXPECT_EQ(ReadSystemString(3), "Button5");
    EXPECT_EQ(ReadSystemString(5), "Z");
    MessageLanguage = 0;
    EXPECT_EQ(ReadSystemString(1), "ボタン1");
    EXPECT_EQ(ReadSystemString(4), "X");
}

TEST_F(InputStateTest, ConfiguredKeysAndPadButtonsDriveTheButtons) {
    SetKeyConfig(146, 0, true, nullptr);   // C confirms, Z is sub now
    struct Case { const char* name; int key; uint32_t pad; int confirm, cancel, sub; };
    const Case cases[] = {
        {"configured C", kC, 0, 1, 0, 0},
        {"Z moved to sub", kZ, 0, 0, 0, 1},
        {"Enter", kEnter, 0, 1, 0, 0},
        {"Space", 57, 0, 1, 0, 0},
        {"keypad Enter", 156, 0, 1, 0, 0},
        {"X", kX, 0, 0, 1, 0},
        {"Escape", 1, 0, 0, 1, 0},
        {"Backspace", 14, 0, 0, 1, 0},
        {"Insert", 210, 0, 0, 1, 0},
        {"left Shift", 42, 0, 0, 0, 1},
        {"pad button 1", -1, 0x10, 1, 0, 0},
        {"pad button 2", -1, 0x20, 0, 1, 0},
        {"pad button 3", -1, 0x40, 0, 0, 1},
    };
    for (const Case& c : cases) {
        dev_ = FakeDevices();
        Frame();
        if (c.key >= 0) dev_.keys[c.key] = 1;
        dev_.padBits = int(c.pad);
        const Game_InputState& in = Frame();
        EXPECT_EQ(in.ConfirmHeld, c.confirm) << c.name;
        EXPECT_EQ(in.ConfirmPressed, c.confirm) << c.name;
        EXPECT_EQ(in.CancelHeld, c.cancel) << c.name;
        EXPECT_EQ(in.SubHeld, c.sub) << c.name;
    }
    // A locked group reads nothing; a locked key neither.
    dev_ = FakeDevices();
    dev_.keys[kC] = 1;
    g_InputState.GroupEnabled[0] = 0;
    EXPECT_EQ(Frame().ConfirmHeld, 0);
    g_InputState.GroupEnabled[0] = 1;
    g_InputState.KeyEnabled[kC] = 0;
    EXPECT_EQ(Frame().ConfirmHeld, 0);
    EXPECT_EQ(g_InputState.RawKeys[kC], 1);
    // An inactive window reads no keys at all.
    g_InputState.KeyEnabled[kC] = 1;
    dev_.active = false;
    EXPECT_EQ(Frame().ConfirmHeld, 0);
    EXPECT_EQ(g_InputState.Keys[kC], 0);
    EXPECT_EQ(g_InputState.RawKeys[kC], 1);
}

TEST_F(InputStateTest, XInputTriggersAddButtonsElevenAndTwelve) {
    dev_.xinput = true;
    dev_.xi.leftTrigger = 9;
    dev_.xi.rightTrigger = 10;
    const Game_InputState& a = Frame();
    EXPECT_EQ(a.PadBits, 0x8000u);
    EXPECT_EQ(a.Button11Held, 0);
    EXPECT_EQ(a.RightTrigger, 10 * 1000 / 255);
    dev_.xi.leftTrigger = 255;
    const Game_InputState& b = Frame();
    EXPECT_EQ(b.PadBits, 0xC000u);
    EXPECT_EQ(b.Button11Held, 1);
    EXPECT_EQ(b.Button11Pressed, 1);
    EXPECT_EQ(b.LeftTrigger, 1000);
}

TEST_F(InputStateTest, RepeatTicksFollowDelayAndIntervalInGameFrames) {
    struct Case { int interval; std::vector<int> ticks; };
    const Case cases[] = {{1, {16, 21, 26, 31}}, {2, {8, 10, 12, 14, 16}}};
    for (const Case& c : cases) {
        FrameInterval = c.interval;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        dev_ = FakeDevices();
        dev_.keys[kZ] = 1;
        dev_.keys[kRight] = 1;
        std::vector<int> confirmTicks, directionRepeats;
        for (int frame = 1; frame <= 32; ++frame) {
            const Game_InputState& in = Frame();
            EXPECT_EQ(in.ConfirmHeldFrames, frame);
            if (in.ConfirmRepeatTick) confirmTicks.push_back(frame);
            if (in.FourWayRepeatCode == 6) directionRepeats.push_back(frame);
        }
        confirmTicks.resize(std::min(confirmTicks.size(), c.ticks.size()));
        EXPECT_EQ(confirmTicks, c.ticks) << "interval " << c.interval;
        // The direction repeats on its first frame, then counts from the
        // frame after the change: one frame later than confirm.
        ASSERT_GE(directionRepeats.size(), 2u);
        EXPECT_EQ(directionRepeats[0], 1);
        EXPECT_EQ(directionRepeats[1], c.ticks[0] + 1);
        EXPECT_EQ(directionRepeats[2], c.ticks[1] + 1);
    }
}

TEST_F(InputStateTest, DirectionCodesFollowTheNewestKey) {
    struct Step { std::vector<int> keys; int eightWay, fourWay, vertical, horizontal; };
    const Step steps[] = {
        {{kLeft}, 4, 4, 0, 4},
        {{kLeft, kRight}, 6, 6, 0, 6},          // the newest wins
        {{kLeft}, 4, 4, 0, 4},                  // releasing Right returns to Left
        {{kLeft, kUp}, 7, 8, 8, 4},
        {{kUp}, 8, 8, 8, 0},
        {{kUp, kLeft}, 7, 4, 8, 4},             // four-way takes the new key
        {{kUp}, 8, 8, 8, 0},                    // and falls back to Up
        {{kUp, kDown}, 2, 2, 2, 0},
        {{kUp}, 8, 8, 8, 0},
        {{80, 77}, 3, 6, 2, 6},                 // keypad 2 and 6 at once: right comes last
        {{}, 0, 0, 0, 0},
    };
    int index = 0;
    for (const Step& s : steps) {
        std::memset(dev_.keys, 0, sizeof dev_.keys);
        for (int k : s.keys) dev_.keys[k] = 1;
        const Game_InputState& in = Frame();
        EXPECT_EQ(in.EightWayCode, s.eightWay) << "step " << index;
        EXPECT_EQ(in.FourWayCode, s.fourWay) << "step " << index;
        EXPECT_EQ(in.VerticalCode, s.vertical) << "step " << index;
        EXPECT_EQ(in.HorizontalCode, s.horizontal) << "step " << index;
        ++index;
    }
}

TEST_F(InputStateTest, TheFirstUpdateAfterAResetIgnoresTheDirectionsHeldBefore) {
    // A title return with a key held, and a replay's first frames, start
    // alike whatever was held before the reset.
    auto firstFrameAfterReset = [&](std::vector<int> before) {
        std::memset(dev_.keys, 0, sizeof dev_.keys);
        for (int k : before) dev_.keys[k] = 1;
        for (int i = 0; i < 30; ++i) Frame();
        g_InputState.Reset();
        std::memset(dev_.keys, 0, sizeof dev_.keys);
        dev_.keys[kUp] = 1;
        const Game_InputState& in = Frame();
        return std::vector<int>{in.EightWayCode, in.FourWayCode, in.VerticalCode,
                                in.NewDirectionCode, in.UpPressed, in.FourWayRepeatCode};
    };
    const std::vector<int> newlyPressedUp = {8, 8, 8, 8, 1, 8};
    EXPECT_EQ(firstFrameAfterReset({}), newlyPressedUp);
    EXPECT_EQ(firstFrameAfterReset({kUp}), newlyPressedUp) << "Up held across the reset";
    EXPECT_EQ(firstFrameAfterReset({kLeft, kUp}), newlyPressedUp) << "Up and Left held, Left let go";
}

TEST_F(InputStateTest, StickAndHatAsDirections) {
    struct Case { const char* name; int x, y; bool up, down, left, right; };
    const Case cases[] = {
        {"up", 0, -1000, true, false, false, false},
        {"45 degrees up-right", 500, -500, true, false, false, true},
        {"down-left", -600, 600, false, true, true, false},
        {"shorter than 50", 30, -30, false, false, false, false},
    };
    for (const Case& c : cases) {
        dev_.di.lX = c.x;
        dev_.di.lY = c.y;
        const Game_InputState& in = Frame();
        EXPECT_EQ(in.UpHeld, c.up) << c.name;
        EXPECT_EQ(in.DownHeld, c.down) << c.name;
        EXPECT_EQ(in.LeftHeld, c.left) << c.name;
        EXPECT_EQ(in.RightHeld, c.right) << c.name;
    }
    dev_.di.lX = dev_.di.lY = 0;
    // A hat that reads pressed at the start probe is ignored until it has
    // read centred once.
    dev_.di.pov[0] = 9000;
    g_InputState.ProbePad();
    EXPECT_EQ(Frame().RightHeld, 0);
    dev_.di.pov[0] = 0xFFFFFFFFu;
    Frame();
    dev_.di.pov[0] = 9000;
    EXPECT_EQ(Frame().RightHeld, 1);
    // The hat is not gated by the group lock; the keys are.
    g_InputState.GroupEnabled[6] = 0;
    EXPECT_EQ(Frame().RightHeld, 1);
    dev_.di.pov[0] = 0xFFFFFFFFu;
    dev_.keys[kRight] = 1;
    EXPECT_EQ(Frame().RightHeld, 0);
}

// A pad stands in for the library's: it reads its stick through the dead
// zone it holds, takes a new one only while it is there, and a pad
// registered anew (plugged in, or input restarted after a lost device)
// starts with the library's default of 0.35.
struct ThumbPad {
    bool present = false;
    int deadZone = 22937;
    int thumbX = 0;
} thumbPad;

TEST_F(InputStateTest, APadRegisteredAfterTheStartReadsThroughTheGamesDeadZone) {
    thumbPad = ThumbPad();
    g_InputDevices.setPadDeadZone = [](double fraction) {
        if (thumbPad.present) thumbPad.deadZone = int(fraction * 65536);
    };
    g_InputDevices.padDirectInput = [](DuZiz::JoypadDirectInputState* s) {
        *s = dev->di;
        s->lX = thumbPad.present ? DuZiz::ThumbAxisForTest(thumbPad.thumbX, thumbPad.deadZone, false) : 0;
        return thumbPad.present ? 0 : -1;
    };
    // A quarter of the stick's travel: outside a dead zone of 0.15, inside
    // one of 0.35.
    thumbPad.thumbX = 8192;
    const char* const ways[] = {"plugged in after the first frame", "registered anew during play"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        Frame();
        thumbPad.present = true;
        thumbPad.deadZone = 22937;
        const Game_InputState& in = Frame();
        EXPECT_GT(in.StickX, 0);
        EXPECT_EQ(in.RightHeld, 1);
    }
}

TEST_F(InputStateTest, ForcedInputLastsOneUpdate) {
    g_InputState.ForcedKeys[kUp] = 1;
    g_InputState.ForcedCancel = 1;
    g_InputState.ForcedMouseX = 100;
    g_InputState.ForcedMouse[2] = 1;   // right: forced buttons are left, middle, right
    dev_.mouseX = 5;
    const Game_InputState& a = Frame();
    EXPECT_EQ(a.UpHeld, 1);
    EXPECT_EQ(a.Keys[kUp], 1);
    EXPECT_EQ(a.CancelHeld, 1);
    EXPECT_EQ(a.MouseX, 100);
    EXPECT_EQ(a.MouseRightHeld, 1);
    EXPECT_EQ(a.MouseMiddleHeld, 0);
    EXPECT_EQ(a.ForcedMouseX, -1000);
    const Game_InputState& b = Frame();
    EXPECT_EQ(b.UpHeld, 0);
    EXPECT_EQ(b.CancelHeld, 0);
    EXPECT_EQ(b.MouseX, 5);   // -1000: the real position
    EXPECT_EQ(b.MouseRightHeld, 0);
}

// A forced axis is a window position like a read one; the other axis,
// kept while the mouse is locked or the window inactive, is already in game
// pixels and stays where it is.
TEST_F(InputStateTest, ForcingOneMouseAxisKeepsTheOtherInGamePixels) {
    ScreenScale = 2;
    ScreenWidth = 1280;
    ScreenHeight = 960;
    dev_.mouseX = 600;
    dev_.mouseY = 400;
    Frame();
    ASSERT_EQ(g_InputState.MouseX, 300);
    ASSERT_EQ(g_InputState.MouseY, 200);
    struct Case { const char* name; bool locked; bool active; bool forceX; };
    const Case cases[] = {{"locked, x forced", true, true, true},
                          {"locked, y forced", true, true, false},
                          {"inactive, x forced", false, false, true}};
    for (const Case& c : cases) {
        g_InputState.MouseEnabled = c.locked ? 0 : 1;
        dev_.active = c.active;
        for (int frame = 0; frame < 3; ++frame) {
            (c.forceX ? g_InputState.ForcedMouseX : g_InputState.ForcedMouseY) = 100;
            const Game_InputState& s = Frame();
            EXPECT_EQ(s.MouseX, c.forceX ? 50 : 300) << c.name << ", frame " << frame;
            EXPECT_EQ(s.MouseY, c.forceX ? 200 : 50) << c.name << ", frame " << frame;
        }
        // Back to the real position for the next case.
        g_InputState.MouseEnabled = 1;
        dev_.active = true;
        Frame();
        ASSERT_EQ(g_InputState.MouseX, 300) << c.name;
        ASSERT_EQ(g_InputState.MouseY, 200) << c.name;
    }
}

TEST_F(InputStateTest, MouseClicksStartInsideAndDragsContinue) {
    ScreenScale = 2;
    ScreenWidth = 1280;
    ScreenHeight = 960;
    dev_.mouseX = -20;
    dev_.mouseY = 100;
    dev_.mouseButtons = 1;
    const Game_InputState& a = Frame();
    EXPECT_EQ(a.MouseLeftHeld, 0);   // pressed outside: no click
    EXPECT_EQ(a.MouseX, 0);
    EXPECT_EQ(a.MouseY, 50);
    dev_.mouseButtons = 0;
    Frame();
    dev_.mouseX = 600;
    dev_.mouseButtons = 1;
    const Game_InputState& b = Frame();
    EXPECT_EQ(b.MouseLeftHeld, 1);
    EXPECT_EQ(b.MouseLeftPressed, 1);
    EXPECT_EQ(b.MouseX, 300);
    EXPECT_EQ(b.MouseMoveX, 300);
    dev_.mouseX = 2000;   // dragged off the screen: still held
    const Game_InputState& c = Frame();
    EXPECT_EQ(c.MouseLeftHeld, 1);
    EXPECT_EQ(c.MouseLeftPressed, 0);
    EXPECT_EQ(c.MouseX, 640);
    EXPECT_EQ(c.RawMouseX, 2000);
}

TEST_F(InputStateTest, WheelTurnsCountOnlyAfterTwoActiveUpdates) {
    dev_.wheel = 3;
    EXPECT_EQ(Frame().Wheel, 0);   // the first update has no active history
    dev_.wheel = 2;
    EXPECT_EQ(Frame().Wheel, 0);
    dev_.wheel = 1;
    EXPECT_EQ(Frame().Wheel, 1);
    g_InputState.ForcedWheelSet = 1;
    g_InputState.ForcedWheel = -4;
    EXPECT_EQ(Frame().Wheel, -4);
}

// The wheel is this frame's turn: a frame that does not read the mouse
// turns nothing, whatever turned before.
TEST_F(InputStateTest, TheWheelDoesNotRepeatWhileTheMouseIsNotRead) {
    struct Case { const char* name; bool forced; bool locked; bool active; };
    const Case cases[] = {{"turned, then the window inactive", false, false, false},
                          {"turned, then the mouse locked", false, true, true},
                          {"simulated, then the mouse locked", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev_.active = true;
        g_InputState.MouseEnabled = 1;
        Frame();
        Frame();
        if (c.forced) {
            g_InputState.ForcedWheelSet = 1;
            g_InputState.ForcedWheel = 2;
        } else {
            dev_.wheel = 2;
        }
        ASSERT_EQ(Frame().Wheel, 2);
        g_InputState.MouseEnabled = c.locked ? 0 : 1;
        dev_.active = c.active;
        EXPECT_EQ(Frame().Wheel, 0);
        EXPECT_EQ(Frame().Wheel, 0);
    }
}

TEST_F(InputStateTest, FunctionAndModifierKeys) {
    dev_.keys[68] = 1;   // F10
    dev_.keys[157] = 1;  // right Ctrl
    const Game_InputState& a = Frame();
    EXPECT_EQ(a.F10Held, 1);
    EXPECT_EQ(a.F10Pressed, 1);
    EXPECT_EQ(a.CtrlHeld, 1);
    EXPECT_EQ(a.CtrlPressed, 1);
    const Game_InputState& b = Frame();
    EXPECT_EQ(b.F10Pressed, 0);
    EXPECT_EQ(b.CtrlPressed, 0);
    dev_.keys[68] = 0;
    EXPECT_EQ(Frame().F10Released, 1);
    EXPECT_EQ(Frame().F10Released, 0);
}

TEST_F(InputStateTest, InactiveTimeIsCountedWhenTheWindowComesBack) {
    dev_.active = false;
    dev_.nowMs = 1000;
    Frame();
    // Marked, and the mark stays while the window is inactive.
    EXPECT_EQ(g_EngineState.paused, 1);
    EXPECT_EQ(g_EngineState.pauseStart, 1000);
    EXPECT_EQ(g_EngineState.pausedTime, 0);
    dev_.active = true;
    g_EngineState.paused = 1;
    g_EngineState.pauseStart = 1000;
    dev_.nowMs = 1750;
    Frame();
    EXPECT_EQ(g_EngineState.pausedTime, 750);
    EXPECT_EQ(g_EngineState.paused, 0);
}

} // namespace
