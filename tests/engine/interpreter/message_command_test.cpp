/*
 * Runs the message, choice and close commands through the interpreter and plays the windows' part
 * by hand. The interpreter posts its texts and itself as waiter in g_EngineState and stops with
 * waitingForWindow set; the two close helpers clear those fields and release it, and the next
 * Frame goes on in the chosen case. The later tests cover the text input box: its font, place and
 * colours, and the edge colour of its text. They change globals of the engine and the font
 * library, so they save these first and put them back before checking.
 */
#include "engine/interpreter/commands_message.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/message_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "font_input/font/font_internal.h"
#include "font_input/input/text_input.h"
#include "font_input/input/text_input_state.h"
#include "graphics/base_image.h"
#include "interpreter_fixture.h"
#include <memory>

namespace interpreter_test {
namespace {

// The windows' side of the protocol: the message window resets, the
// choice window writes its selected index + 2 into the waiter's slot.
void CloseMessageWindow() {
    Game_EngineState& e = g_EngineState;
    // The waiter has to be released before its pointer is cleared below. It may be null already,
    // when the interpreter was destroyed while its message was up.
    if (e.messageRequest == 1 && e.messageWaiter) e.messageWaiter->waitingForWindow = false;
    e.messageText.clear();
    e.messageCloseRequest = false;
    e.choicesFollow = 0;
    e.messageRequest = -1;
    e.messageWaiter = nullptr;
}

void CloseChoiceWindow(int index) {
    Game_EngineState& e = g_EngineState;
    if (e.choiceIndent != -1 && e.choiceWaiter) {
        // The choice's indent is the index of the slot. It is -1 while no choice is shown, so the
        // check above also keeps this write inside the array. Case 1 stores 3, which the command
        // 401 with argument 3 answers to.
        e.choiceWaiter->branchSlots[e.choiceIndent] = index + 2;
        e.choiceWaiter->waitingForWindow = false;
    }
    e.choiceText.clear();
    e.choiceIndent = -1;
    e.choiceWaiter = nullptr;
    e.choiceCloseRequest = e.messageCloseRequest = false;
}

// Two choices, cancel case 1 (word bits 4-7 hold 3), options 5; each case
// writes its number into V(1), then V(2) := 1 after the choice.
constexpr int32_t kTwoChoices = 2 | 3 << 4 | 5 << 8;
// The cancel field uses the numbering of the 401 commands, so its 3 means case 1. Counted from 0,
// the message is command 0, the choices are 1, the two cases start at 2 and 4, and V(2) is set by
// command 7, after the 499 that ends the choice.
std::vector<EventCommand> MessageAndChoices() {
    return Commands({Cmd(101, {}, 0, {"Which?"}), Cmd(102, {kTwoChoices}, 0, {"yes", "no"}), Cmd(401, {2}),
                     Set(1, 1, 1), Cmd(401, {3}), Set(1, 2, 1), Cmd(499), Set(2, 1)});
}

TEST_F(InterpreterTest, MessageWithChoicesWaitsForTheWindowsAndRunsTheChosenCase) {
    struct Case {
        const char* name;
        int selected;   // -1 cancels
        int32_t branch;
    } cases[] = {{"first choice", 0, 1}, {"second choice", 1, 2}, {"cancel takes case 1", -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStore();
        g_EngineState = Game_EngineState();
        // The fixture's value was wiped by the assignment above and has to be set again.
        g_EngineState.SceneState = 1;
        std::vector<EventCommand> list = MessageAndChoices();
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        Frame(in);
        // A reference, not a copy: the cancel case is read through it again further down, after
        // more frames have run.
        const Game_EngineState& e = g_EngineState;
        EXPECT_TRUE(in.waitingForWindow);
        EXPECT_EQ(in.commandIndex, 2);   // the choices were taken with the message
        EXPECT_EQ(e.messageText, "Which?");
        EXPECT_EQ(e.lastMessage, "Which?");
        EXPECT_EQ(e.messageRequest, 1);
        EXPECT_EQ(e.messageWaiter, &in);
        EXPECT_EQ(e.choicesFollow, 1);
        // Blank lines pad the text after the two choices, so their number has to come from
        // choiceCount and not from the line breaks.
        EXPECT_EQ(e.choiceText, "yes\nno\n\n\n\n\n\n\n\n\n");
        EXPECT_EQ(e.choiceTexts[1], "no");
        EXPECT_EQ(e.choiceCount, 2);
        EXPECT_EQ(e.choiceCancelCase, 1);
        EXPECT_EQ(e.choiceOptions, 5);
        EXPECT_EQ(e.choiceIndent, 0);
        EXPECT_EQ(e.choiceWaiter, &in);
        // With both windows still open, another frame must not move the list on.
        Frame(in);
        EXPECT_EQ(Var(2), 0);
        CloseMessageWindow();
        // Both windows are closed before the next frame. Closing the message alone already clears
        // waitingForWindow, but the branch slot is written only here. A cancel passes
        // choiceCancelCase, 1, so the slot gets 3 and V(1) becomes 2.
        CloseChoiceWindow(c.selected == -1 ? e.choiceCancelCase : c.selected);
        Frame(in);
        EXPECT_EQ(Var(1), c.branch);
        EXPECT_EQ(Var(2), 1);
    }
}

TEST_F(InterpreterTest, ChoicesThatAreAllEmptyTakeTheCancelCaseAtOnce) {
    std::vector<EventCommand> list = Commands({Cmd(102, {kTwoChoices}, 0, {"", ""}), Cmd(401, {3}), Set(1, 5, 1),
                                               Cmd(499), Set(2, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    // No window opens that could release the interpreter, so it must not wait: a single frame runs
    // from the choices through case 1 to the command after them.
    EXPECT_FALSE(in.waitingForWindow);
    EXPECT_EQ(Var(1), 5);
    EXPECT_EQ(Var(2), 1);
    EXPECT_TRUE(g_EngineState.choiceCloseRequest);
    EXPECT_EQ(g_EngineState.choiceText, "");
}

// The message before them is still shown: the event waits for it to close
// and then goes on in the cancel case.
TEST_F(InterpreterTest, AMessageWithChoicesThatAreAllEmptyStillWaitsForTheMessage) {
    std::vector<EventCommand> list = Commands({Cmd(101, {}, 0, {"Nothing to sell"}),
                                               Cmd(102, {kTwoChoices}, 0, {"", ""}), Cmd(401, {3}), Set(1, 5, 1),
                                               Cmd(499), Set(2, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_TRUE(in.waitingForWindow);
    EXPECT_EQ(g_EngineState.messageText, "Nothing to sell");
    // A choice command does follow, but it has nothing to show, so the message window must not
    // expect one.
    EXPECT_EQ(g_EngineState.choicesFollow, 0);
    EXPECT_EQ(g_EngineState.choiceText, "");
    Frame(in);
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), 0);
    // Only the message is closed. The choice helper is not called, so the cancel branch taken next
    // was selected by the interpreter itself.
    CloseMessageWindow();
    Frame(in);
    EXPECT_EQ(Var(1), 5);
    EXPECT_EQ(Var(2), 1);
}

TEST_F(InterpreterTest, AnEmptyMessageShowsOneSpace) {
    std::vector<EventCommand> list = Commands({Cmd(101, {}, 0, {""})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    // A leftover text shows that an empty message still overwrites lastMessage; only the window's
    // text gets the space.
    g_EngineState.lastMessage = "old";
    Frame(in);
    EXPECT_EQ(g_EngineState.messageText, " ");
    EXPECT_EQ(g_EngineState.lastMessage, "");
    EXPECT_EQ(g_EngineState.choicesFollow, 0);   // the end command is no choice
}

// Without a link of their own, commands expand the value codes of their
// texts in the running event's context.
TEST_F(InterpreterTest, MessageAndChoiceTextsShowTheCurrentValues) {
    // The fixture's links return texts unchanged, so the real expansion is put back for this test.
    // TearDown restores the whole set of links.
    g_InterpreterLinks.expandText = DefaultInterpreterLinks().expandText;
    g_InterpreterLinks.expandMessageText = DefaultInterpreterLinks().expandMessageText;
    SetVar(1, 7);
    SetVar(2, -30);
    std::vector<EventCommand> list =
        Commands({Cmd(101, {}, 0, {"V1=\\v[1], V2=\\v[2]"}), Cmd(102, {2 | 3 << 4}, 0, {"take \\v[1]", "leave"}),
                  Cmd(401, {2}), Cmd(401, {3}), Cmd(499)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(g_EngineState.messageText, "V1=7, V2=-30");
    EXPECT_EQ(g_EngineState.choiceTexts[0], "take 7");
}

TEST_F(InterpreterTest, AMessageWaitsWhileAnotherWindowIsInUse) {
    std::vector<EventCommand> first = Commands({Cmd(101, {}, 0, {"one"})});
    std::vector<EventCommand> second = Commands({Cmd(101, {}, 0, {"two"}), Set(0, 1)});
    Game_EventInterpreter a, b;
    a.Setup(&first, -1, -1);
    b.Setup(&second, -1, -1);
    Frame(a);
    Frame(b);
    // The second interpreter stays on its message command and tries again each frame, so its text
    // is delayed and the first message is not overwritten.
    EXPECT_EQ(b.commandIndex, 0);
    EXPECT_EQ(g_EngineState.messageText, "one");
    CloseMessageWindow();
    Frame(b);
    EXPECT_EQ(g_EngineState.messageText, "two");
    EXPECT_EQ(g_EngineState.messageWaiter, &b);
}

// The message window reports an inline image that cannot be loaded with
// the place of the message command that gave it its text.
TEST_F(InterpreterTest, AMessageTellsTheWindowWhereItStands) {
    struct Case {
        const char* name;
        int32_t event, common;
    } cases[] = {{"a map event", 3, -1}, {"a common event", -1, 7}};
    MessageWindow window;
    MessageWindow* const saved = g_MessageWindow;
    g_MessageWindow = &window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        std::vector<EventCommand> list =
            Commands({Set(1, 1), Set(2, 2), Cmd(101, {}, 0, {"x"}), Cmd(102, {2}, 0, {"a", "b"}), Cmd(401, {2}),
                      Cmd(401, {3}), Cmd(499)});
        Game_EventInterpreter in;
        in.Setup(&list, c.event, c.common);
        Frame(in);
        EXPECT_EQ(window.OriginMapEvent, c.event);
        EXPECT_EQ(window.OriginCommonEvent, c.common);
        EXPECT_EQ(window.OriginLine, 2);   // the message's line, not its choices'
        CloseMessageWindow();
        CloseChoiceWindow(0);
    }
    // The window is a local object, so the global pointer must not outlive this function. The loop
    // uses only EXPECT checks, which never return early and skip this line.
    g_MessageWindow = saved;
}

// An interpreter that goes while its message or choices are shown (a
// parallel event whose page changed) is no longer the windows' waiter.
TEST_F(InterpreterTest, AWaiterThatGoesIsForgotten) {
    std::vector<EventCommand> list =
        Commands({Cmd(101, {}, 0, {"one"}), Cmd(102, {2}, 0, {"a", "b"}), Cmd(401, {2}), Cmd(401, {3}), Cmd(499)});
    auto in = std::make_unique<Game_EventInterpreter>();
    in->Setup(&list, -1, -1);
    Frame(*in);
    ASSERT_EQ(g_EngineState.messageWaiter, in.get());
    // Set by hand, so the check below covers this pointer whatever the choice command did with it.
    g_EngineState.choiceWaiter = in.get();
    // Destroying the interpreter has to clear both pointers, or the next window to close would
    // write through a dangling one.
    in.reset();
    EXPECT_EQ(g_EngineState.messageWaiter, nullptr);
    EXPECT_EQ(g_EngineState.choiceWaiter, nullptr);
    CloseMessageWindow();
}

TEST_F(InterpreterTest, ATextInputOpensWithTheMessageFont) {
    const DuZiz::DefaultFontSettings saved = DuZiz::g_DefaultFontSettings;
    const std::string savedFace = Slot4FontName;
    const int savedScale = ScreenScale, savedType = g_EngineFontTable.normalFontType;
    const int32_t savedSize = g_SystemState.messageFontSize, savedThickness = g_SystemState.textRenderLevel;
    Slot4FontName = "Input Face";
    ScreenScale = 2;
    g_SystemState.messageFontSize = 20;
    g_SystemState.textRenderLevel = 3;
    g_EngineFontTable.normalFontType = 0;   // the game asks for no smoothing
    SelectTextInputFont();
    // The result is copied out before the old settings return, and the checks come last, on the
    // copy.
    const DuZiz::DefaultFontSettings got = DuZiz::g_DefaultFontSettings;
    DuZiz::g_DefaultFontSettings = saved;
    Slot4FontName = savedFace;
    ScreenScale = savedScale;
    g_EngineFontTable.normalFontType = savedType;
    g_SystemState.messageFontSize = savedSize;
    g_SystemState.textRenderLevel = savedThickness;
    EXPECT_EQ(std::wstring(got.faceName), L"Input Face");
    // Message size 20 times pixel scale 2.
    EXPECT_EQ(got.size, 40);
    EXPECT_EQ(got.thickness, 3);
    EXPECT_EQ(got.fontType, 0);
}

// Where the library puts the cursor box of a text input (the box is drawn
// before the text, at the pen's start).
std::vector<std::pair<int, int>> g_inputBoxes;

TEST_F(InterpreterTest, TheTextInputBoxStandsAtItsPlaceTimesThePixelScale) {
    using namespace DuZiz;
    ASSERT_EQ(InitTextInput(), 0);
    const TextInputDrawOps savedOps = g_TextInputDrawOps;
    TextInputDrawOps ops = DefaultTextInputDrawOps();
    // Fixed answers replace the real font: 16 pixels high and 10 per character unit, so the layout
    // does not depend on installed fonts.
    ops.defaultFont = [] { return 7; };
    ops.fontSize = [](int) { return 16; };
    ops.wideWidth = [](const wchar_t*, int units, int) { return units * 10; };
    ops.drawWide = [](int, int, const wchar_t*, int, unsigned, int, unsigned) { return 0; };
    // Only the top left corner is kept, as the test is about the place of the box and not its
    // size.
    ops.fillBox = [](int x1, int y1, int, int, unsigned) {
        g_inputBoxes.push_back({x1, y1});
        return 0;
    };
    ops.getClipRect = [](int* l, int* t, int* r, int* b) {
        *l = *t = 0;
        *r = 1280;
        *b = 960;
        return 0;
    };
    g_TextInputDrawOps = ops;
    const StateLinks savedLinks = g_StateLinks;
    const int savedScale = ScreenScale;
    const int16_t savedX = g_SystemState.textInputX, savedY = g_SystemState.textInputY;

    const int handle = CreateTextInputHandle(20, 0);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(ActivateTextInput(handle), 0);
    Game_EventInterpreter& in = g_SystemState.mainInterpreter;
    in.textInputHandle = handle;
    g_SystemState.textInputX = 150;
    g_SystemState.textInputY = 400;
    // A 320 x 240 game drawn at twice its size, shown in a window enlarged
    // by half: the box is drawn on the game screen, which the window only
    // stretches, so the window's scale must not move it.
    ScreenScale = 2;
    g_StateLinks.windowScaleX = [] { return 1.5; };
    g_inputBoxes.clear();
    DrawTextInputBox(in);

    // The main interpreter is global and would otherwise keep the number of a deleted handle.
    in.textInputHandle = 0;
    DeleteTextInputHandle(handle);
    g_TextInputDrawOps = savedOps;
    g_StateLinks = savedLinks;
    ScreenScale = savedScale;
    g_SystemState.textInputX = savedX;
    g_SystemState.textInputY = savedY;
    TermTextInput();
    // This check can leave the function, so it stands after everything has been put back.
    ASSERT_EQ(g_inputBoxes.size(), 1u);
    // 150 and 400 times the pixel scale 2. Multiplying by the window's 1.5 as well would give an x
    // of 450.
    EXPECT_EQ(g_inputBoxes[0], std::make_pair(300, 800));
}

TEST_F(InterpreterTest, TextInputColoursOutsideTheChannelRangeAreHeldToIt) {
    // The system database's colour fields hold any number a game author
    // types; a channel past 255 would spill into its neighbour when packed.
    const Game_DataBase saved = g_SystemDataBase;
    // Thirteen types make type 12 exist. It gets three number fields, one per colour channel, and
    // 13 rows so that rows 10 and 11 can be written.
    g_SystemDataBase.SetTypeCount(13);
    const uint8_t kinds[3] = {1, 1, 1};
    const int32_t zeros[3] = {0, 0, 0};
    g_SystemDataBase.UpgradeTypeFields(12, kinds, 3, zeros, 3);
    g_SystemDataBase.ResizeType(12, 13);
    // Below 0 becomes 0 and above 255 becomes 255: row 10 turns into (255, 0, 0) and row 11 into
    // (0, 255, 255). They end up in colour slots 0 and 8 although nothing is drawn.
    const int32_t text[3] = {300, -5, 0}, second[3] = {0, 256, 1000};
    for (int f = 0; f < 3; ++f) {
        g_SystemDataBase.SetDatabaseInt(12, 10, f, text[f]);
        g_SystemDataBase.SetDatabaseInt(12, 11, f, second[f]);
    }
    Game_EventInterpreter in;
    in.textInputHandle = 0x24000000;   // no such handle: nothing is drawn
    DrawTextInputBox(in);
    in.textInputHandle = 0;
    g_SystemDataBase = saved;
    EXPECT_EQ(DuZiz::g_TextInput.colors[0], DuZiz::PackScreenColor(255, 0, 0));
    EXPECT_EQ(DuZiz::g_TextInput.colors[8], DuZiz::PackScreenColor(0, 255, 255));
}

TEST_F(InterpreterTest, CloseRequestsAndTheMessageThatClearsThem) {
    struct Case {
        const char* name;
        std::vector<EventCommand> commands;
        bool messageClose, choiceClose;
    } cases[] = {
        {"105 asks the message to close", {Cmd(105)}, true, false},
        {"104 asks the choices to close", {Cmd(104)}, false, true},
        {"a message after 105 clears it", {Cmd(105), Cmd(101, {}, 0, {"x"})}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        std::vector<EventCommand> list = Commands(c.commands);
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        // One frame runs the whole list, so in the last case the message clears a request raised
        // just before it in the same frame.
        Frame(in);
        EXPECT_EQ(g_EngineState.messageCloseRequest, c.messageClose);
        EXPECT_EQ(g_EngineState.choiceCloseRequest, c.choiceClose);
    }
}

TEST(TextInputBox, DarkTextGetsALighterEdgeAndLightTextABlackOne) {
    struct Case {
        // Luminance is 0.299 r + 0.587 g + 0.114 b. Dark text gets an edge 70 higher in each
        // channel, stopped at 255: {200, 0, 0} has 59.8 and gives {255, 70, 70}, where 270 was
        // cut. The cases place the change to a black edge somewhere above 59.8 and no higher than
        // 117.4.
        TextInputRgb text, edge;
    } cases[] = {
        {{10, 10, 10}, {80, 80, 80}},      // luminance 10
        {{100, 50, 0}, {170, 120, 70}},    // 29.9 + 29.35 = 59.25
        {{200, 200, 200}, {0, 0, 0}},
        {{0, 200, 0}, {0, 0, 0}},          // 117.4
        {{0, 0, 255}, {70, 70, 255}},      // 29.07: a channel stops at 255
        {{200, 0, 0}, {255, 70, 70}},      // 59.8
    };
    for (const Case& c : cases) {
        TextInputRgb e = TextInputEdgeColour(c.text);
        EXPECT_EQ(e.r, c.edge.r) << c.text.r << "," << c.text.g << "," << c.text.b;
        EXPECT_EQ(e.g, c.edge.g);
        EXPECT_EQ(e.b, c.edge.b);
    }
}

} // namespace
} // namespace interpreter_test
