/*
 * Feeds hand-set input states to commands 123, 125 and 126 and checks what a real interpreter does
 * with them. Command 123 carries input from g_InputState into a game variable, 125 writes forced
 * input into that state, and 126 switches its enable flags. Every case starts from a fresh
 * g_InputState, because the state is global and would carry over. Lists that end by themselves go
 * through RunToEnd, while waiting commands are driven frame by frame so that the input can change
 * in between.
 */
#include "engine/shell/input_state.h"
#include "engine/state/game_system_state.h"
#include "interpreter_fixture.h"
#include <cstring>
#include <functional>

namespace interpreter_test {
namespace {

// Flags word of command 123: mode, sub-kind and the flag bits.
constexpr int32_t Flags(int mode, int sub, int32_t bits = 0) { return mode << 8 | sub | bits; }
// These bits lie outside the sub-kind (bits 0-3) and the mode (from bit 8), so all three can be
// or-ed: Flags(1, 0, kOneCode) is 0x1100. In mode 3 the first three bits accept the left, right
// and middle mouse button instead.
constexpr int32_t kConfirm = 0x10, kCancel = 0x20, kSub = 0x40, kWait = 0x80, kOneCode = 0x1000;

class KeyInputTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_InputState = Game_InputState();
    }
    void TearDown() override {
        g_InputState = Game_InputState();
        InterpreterTest::TearDown();
    }
};

TEST_F(KeyInputTest, ReadsTheInputStateIntoTheVariable) {
    using Set = std::function<void(Game_InputState&)>;
    // Expected values follow a few scales. Directions are numbered as on a number pad, so 8 is up
    // and 6 is right. Keyboard codes are the index in Keys plus 100, so Keys[30] gives 130. Pad
    // buttons start at bit 4 of PadBits: 16u << 2 is button 3, stored as 303. Stick angles are
    // tenths of a degree clockwise from right, so down is 900. Pov counts hundredths of a degree
    // clockwise from up: 13500 points right and down, which is 3.
    struct Case {
        const char* name;
        std::vector<int32_t> args;   // after the target V(0)
        Set input;
        int32_t want;
    } cases[] = {
        {"nothing pressed stores 0", {Flags(0, 1, kConfirm | kCancel)}, [](Game_InputState&) {}, 0},
        {"confirm wins over cancel", {Flags(0, 0, kConfirm | kCancel)},
         [](Game_InputState& s) { s.ConfirmHeld = s.CancelHeld = 1; }, 10},
        {"cancel", {Flags(0, 0, kConfirm | kCancel)}, [](Game_InputState& s) { s.CancelHeld = 1; }, 11},
        {"sub", {Flags(0, 0, kSub)}, [](Game_InputState& s) { s.SubHeld = 1; }, 12},
        {"confirm not accepted", {Flags(0, 0, kCancel)}, [](Game_InputState& s) { s.ConfirmHeld = 1; }, 0},
        {"four-way held", {Flags(0, 1)}, [](Game_InputState& s) { s.FourWayCode = 4; }, 4},
        {"eight-way held", {Flags(0, 2)}, [](Game_InputState& s) { s.EightWayCode = 9; }, 9},
        {"up only: up held", {Flags(0, 3)}, [](Game_InputState& s) { s.UpHeld = 1; }, 8},
        {"down only: up held", {Flags(0, 4)}, [](Game_InputState& s) { s.UpHeld = 1; }, 0},
        {"right only", {Flags(0, 6)}, [](Game_InputState& s) { s.RightHeld = 1; }, 6},
        {"horizontal", {Flags(0, 8)}, [](Game_InputState& s) { s.HorizontalCode = 4; }, 4},
        {"sub-kind 9 gives no direction", {Flags(0, 9)}, [](Game_InputState& s) { s.FourWayCode = 4; }, 0},
        {"any keyboard key", {Flags(1, 0)}, [](Game_InputState& s) { s.Keys[30] = 1; }, 130},
        {"one keyboard key, another held", {Flags(1, 0, kOneCode), 131},
         [](Game_InputState& s) { s.Keys[30] = 1; }, 0},
        {"one keyboard key from a variable", {Flags(1, 0, kOneCode), V(5)},
         [](Game_InputState& s) { s.Keys[30] = 1; }, 130},
        {"pad button 3", {Flags(2, 0)}, [](Game_InputState& s) { s.PadBits = 16u << 2; }, 303},
        {"right mouse button", {Flags(3, 0, kConfirm | kCancel)},
         [](Game_InputState& s) { s.MouseRightHeld = 1; }, 21},
        {"left before middle", {Flags(3, 0, kConfirm | kSub)},
         [](Game_InputState& s) { s.MouseLeftHeld = s.MouseMiddleHeld = 1; }, 20},
        {"mouse y", {Flags(3, 2)}, [](Game_InputState& s) { s.MouseY = 77; }, 77},
        {"wheel", {Flags(3, 3)}, [](Game_InputState& s) { s.Wheel = -2; }, -2},
        {"stick at rest", {Flags(4, 3)}, [](Game_InputState&) {}, 0},
        {"stick right", {Flags(4, 3)}, [](Game_InputState& s) { s.StickX = 1000; }, 0},
        {"stick down", {Flags(4, 3)}, [](Game_InputState& s) { s.StickY = 1000; }, 900},
        {"stick left", {Flags(4, 3)}, [](Game_InputState& s) { s.StickX = -1000; }, 1800},
        {"stick up", {Flags(4, 3)}, [](Game_InputState& s) { s.StickY = -1000; }, 2700},
        {"stick right and down", {Flags(4, 3)}, [](Game_InputState& s) { s.StickX = s.StickY = 1000; }, 450},
        {"stick magnitude 3-4-5", {Flags(4, 4)}, [](Game_InputState& s) { s.StickX = 300, s.StickY = 400; }, 500},
        {"second stick angle", {Flags(4, 7)}, [](Game_InputState& s) { s.RightStickY = 1000; }, 900},
        {"first trigger", {Flags(4, 9)}, [](Game_InputState& s) { s.LeftTrigger = 750; }, 750},
        {"raw Rz", {Flags(4, 14)}, [](Game_InputState& s) { s.RawRz = -300; }, -300},
        {"hat centred", {Flags(5, 2)}, [](Game_InputState& s) { s.Pov = -1; }, 0},
        {"hat four-way left", {Flags(5, 1)}, [](Game_InputState& s) { s.Pov = 27000, s.FourWayPov = 27000; }, 4},
        {"hat eight-way 135", {Flags(5, 2)}, [](Game_InputState& s) { s.Pov = 13500; }, 3},
        {"hat up at 315", {Flags(5, 3)}, [](Game_InputState& s) { s.Pov = 31500; }, 8},
        {"hat vertical at 180", {Flags(5, 7)}, [](Game_InputState& s) { s.Pov = 18000; }, 2},
        {"hat horizontal at 90", {Flags(5, 8)}, [](Game_InputState& s) { s.Pov = 9000; }, 6},
        {"hat horizontal at 0", {Flags(5, 8)}, [](Game_InputState& s) { s.Pov = 0; }, 0},
        {"touch point 0 without a finger", {Flags(6, 1), 0}, [](Game_InputState&) {}, -1},
        {"mode 7", {Flags(7, 1)}, [](Game_InputState& s) { s.FourWayCode = 4; }, 0},
    };
    // Only the case that names V(5) reads this; there the key code comes out of the variable
    // instead of the argument.
    SetVar(5, 130);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputState = Game_InputState();
        c.input(g_InputState);
        // No case expects 99, so a command that stores nothing cannot pass for one that stores 0.
        SetVar(0, 99);
        std::vector<int32_t> args = {V(0)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<EventCommand> list = Commands({Cmd(123, args)});
        // RunToEnd gives -1 when the list is still running after 50 frames, which is how a command
        // that waits by mistake shows up.
        ASSERT_GT(RunToEnd(list), 0);
        EXPECT_EQ(Var(0), c.want);
    }
}

TEST_F(KeyInputTest, AWaitingInputStoresOnlyANewPress) {
    struct Case {
        const char* name;
        int32_t flags;
        // The second function is applied on top of the first without a reset, so the key is still
        // held when the press arrives. In the four-way case the held code 2 must be ignored and
        // the new code 6 stored.
        std::function<void(Game_InputState&)> held, pressed;
        int32_t want;
    } cases[] = {
        {"confirm", Flags(0, 0, kConfirm | kWait), [](Game_InputState& s) { s.ConfirmHeld = 1; },
         [](Game_InputState& s) { s.ConfirmHeld = s.ConfirmPressed = 1; }, 10},
        {"four-way", Flags(0, 1, kWait), [](Game_InputState& s) { s.FourWayCode = 2; },
         [](Game_InputState& s) { s.NewDirectionCode = 6; }, 6},
        {"left button", Flags(3, 0, kConfirm | kWait), [](Game_InputState& s) { s.MouseLeftHeld = 1; },
         [](Game_InputState& s) { s.MouseLeftPressed = 1; }, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves V(1) at 1, which would spoil the check that the list has not
        // moved on yet.
        ResetStore();
        SetVar(0, 99);
        std::vector<EventCommand> list = Commands({Cmd(123, {V(0), c.flags}), Set(1, 1)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        g_InputState = Game_InputState();
        Frame(in);   // the command only starts waiting
        EXPECT_TRUE(in.waitingForKey);
        c.held(g_InputState);
        Frame(in);
        EXPECT_EQ(Var(0), 99);   // held, not newly pressed: nothing stored
        EXPECT_TRUE(in.waitingForKey);
        c.pressed(g_InputState);
        Frame(in);
        EXPECT_EQ(Var(0), c.want);
        EXPECT_FALSE(in.waitingForKey);
        // The frame that takes the key ends with it; the following command runs one frame later.
        EXPECT_EQ(Var(1), 0);
        Frame(in);
        EXPECT_EQ(Var(1), 1);
    }
}

TEST_F(KeyInputTest, AWaitPausesWhileATextInputIsTyped) {
    std::vector<EventCommand> list = Commands({Cmd(123, {V(0), Flags(0, 0, kConfirm | kWait)})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    // Nothing here refreshes the input, so the press stays set over both frames. The first frame
    // must not take it while the text input state is 1, and the second takes the same press once
    // that state is 0.
    g_InputState.ConfirmPressed = g_InputState.ConfirmHeld = 1;
    g_SystemState.textInputState = 1;
    Frame(in);
    EXPECT_TRUE(in.waitingForKey);
    g_SystemState.textInputState = 0;
    Frame(in);
    EXPECT_EQ(Var(0), 10);
}

TEST_F(KeyInputTest, SimulatedInputIsSetForTheNextUpdate) {
    using Check = std::function<bool(const Game_InputState&)>;
    struct Case {
        const char* name;
        // Bits 28 and up choose the kind: 0 game keys, 1 keyboard, 2 mouse. Key codes are held to
        // 100..355 before 100 is taken off, so 50 lands on index 0 and 400 on index 255. The mouse
        // bits do not follow the index order: bit value 2 sets ForcedMouse[2] and 4 sets
        // ForcedMouse[1]. The wheel amount is the first further argument when no position is
        // given.
        std::vector<int32_t> args;
        Check check;
    } cases[] = {
        {"confirm and up", {0 << 28 | 1 | 128},
         [](const Game_InputState& s) { return s.ForcedConfirm && s.ForcedUp && !s.ForcedDown && !s.ForcedCancel; }},
        {"sub and left", {4 | 32}, [](const Game_InputState& s) { return s.ForcedSub && s.ForcedLeft; }},
        {"key 130", {1 << 28, 130}, [](const Game_InputState& s) { return s.ForcedKeys[30] == 1; }},
        {"key 50 counts as 100", {1 << 28, 50}, [](const Game_InputState& s) { return s.ForcedKeys[0] == 1; }},
        {"key 400 counts as 355", {1 << 28, 400}, [](const Game_InputState& s) { return s.ForcedKeys[255] == 1; }},
        {"Enter from a variable", {1 << 28, V(5)}, [](const Game_InputState& s) { return s.ForcedKeys[28] == 1; }},
        {"right button", {2 << 28 | 2},
         [](const Game_InputState& s) { return s.ForcedMouse[2] && !s.ForcedMouse[0] && !s.ForcedMouse[1]; }},
        {"middle button", {2 << 28 | 4}, [](const Game_InputState& s) { return s.ForcedMouse[1] == 1; }},
        {"mouse position", {2 << 28 | 8, 30, 40},
         [](const Game_InputState& s) { return s.ForcedMouseX == 30 && s.ForcedMouseY == 40; }},
        {"wheel", {2 << 28 | 16, -3},
         [](const Game_InputState& s) { return s.ForcedWheelSet && s.ForcedWheel == -3 && s.ForcedMouseX == -1000; }},
        {"kind 3 only raises the flag", {3 << 28 | 0xFF}, [](const Game_InputState& s) { return !s.ForcedConfirm; }},
    };
    // Key code 128 is index 28, the scan code of Enter.
    SetVar(5, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputState = Game_InputState();
        std::vector<EventCommand> list = Commands({Cmd(125, c.args)});
        ASSERT_GT(RunToEnd(list), 0);
        EXPECT_TRUE(c.check(g_InputState));
        // The flag is raised whatever the kind, even for kind 3, which leaves ForcedConfirm alone.
        EXPECT_EQ(g_InputState.ForcedInput, 1);
    }
}

TEST_F(KeyInputTest, KeyLocksSwitchGroupsKeysMouseAndPads) {
    using Check = std::function<bool(const Game_InputState&)>;
    struct Case {
        const char* name;
        // 0x100 means switch off. For game keys, 0x200 extends the change from PlayerGroupEnabled
        // to GroupEnabled as well. For kind 1 the low bits choose the target: 0 keys, 1 mouse, 2
        // pads, 3 all of them.
        std::vector<int32_t> args;
        Check check;
    } cases[] = {
        {"confirm off for the player only", {1 | 0x100},
         [](const Game_InputState& s) { return s.GroupEnabled[0] == 1 && s.PlayerGroupEnabled[0] == 0; }},
        {"up and down off everywhere", {128 | 16 | 0x200},
         [](const Game_InputState& s) {
             // The table index is not the bit number: 128 | 16 are bits 7 and 4, yet they clear
             // entries 3 and 4.
             return !s.GroupEnabled[3] && !s.PlayerGroupEnabled[3] && !s.GroupEnabled[4] && s.GroupEnabled[5];
         }},
        {"all keys off by -1", {1 << 28 | 0x100, -1},
         [](const Game_InputState& s) { return !s.KeyEnabled[0] && !s.KeyEnabled[255] && s.MouseEnabled; }},
        {"a variable holding -1 locks key 100 only", {1 << 28 | 0x100, V(5)},
         [](const Game_InputState& s) { return !s.KeyEnabled[0] && s.KeyEnabled[1]; }},
        {"the mouse", {1 << 28 | 1 | 0x100}, [](const Game_InputState& s) { return !s.MouseEnabled && s.PadEnabled; }},
        {"the pads", {1 << 28 | 2 | 0x100}, [](const Game_InputState& s) { return !s.PadEnabled && s.MouseEnabled; }},
        {"everything", {1 << 28 | 3 | 0x100},
         [](const Game_InputState& s) { return !s.PadEnabled && !s.MouseEnabled && !s.KeyEnabled[40]; }},
        {"kind 2 nothing", {2 << 28 | 3 | 0x100}, [](const Game_InputState& s) { return s.PadEnabled && s.KeyEnabled[0]; }},
    };
    // Only a literal -1 stands for all keys. Read from a variable it is an ordinary code, held to
    // the lowest one, 100, and so locks index 0 alone.
    SetVar(5, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputState = Game_InputState();
        std::vector<EventCommand> list = Commands({Cmd(126, c.args)});
        ASSERT_GT(RunToEnd(list), 0);
        EXPECT_TRUE(c.check(g_InputState));
    }
    // Bit 8 clear switches back on.
    std::vector<EventCommand> list = Commands({Cmd(126, {1 << 28 | 3 | 0x100}), Cmd(126, {1 << 28 | 3}),
                                               Cmd(126, {1 | 0x200}), Cmd(126, {1})});
    ASSERT_GT(RunToEnd(list), 0);
    // The first command of the list switched all three off, so finding them on shows that the
    // second one undid it.
    EXPECT_TRUE(g_InputState.PadEnabled && g_InputState.MouseEnabled && g_InputState.KeyEnabled[77]);
    EXPECT_TRUE(g_InputState.GroupEnabled[0] && g_InputState.PlayerGroupEnabled[0]);
}

} // namespace
} // namespace interpreter_test
