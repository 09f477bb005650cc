// The message and choice windows driven over frames as the scene drives
// them (the choice window's step first): where the text stands, when it
// types, what closes a message, how the choice cursor moves and which case
// each answer writes into the waiting interpreter's branch slot.
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/picture/message_window.h"
#include "engine/shell/input_state.h"
#include "engine/picture/text_expansion.h"
#include "picture_fixture.h"
#include <memory>

using namespace picture_test;

namespace {

std::vector<int>* g_sounds = nullptr;

class WindowTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        savedInput_ = g_InputState;
        g_InputState.Reset();
        g_sounds = &sounds_;
        savedSound_ = ChoiceWindowSound;
        ChoiceWindowSound = [](int32_t n) { g_sounds->push_back(n); };
        Game_SystemState& g = g_SystemState;
        g.messageSpeed = 30000;            // a whole short text in one step
        g.messageWindowOption = 0;
        g.choiceOption = 1;                // the frame fades in
        g.choiceDecideSe = 17, g.choiceCursorSe = 18, g.choiceCancelSe = 19;
        message_ = std::make_unique<MessageWindow>();
        choice_ = std::make_unique<ChoiceWindow>();
    }
    void TearDown() override {
        ChoiceWindowSound = savedSound_;
        g_InputState = savedInput_;
        g_sounds = nullptr;
        PictureTest::TearDown();
    }
    // One frame; `key` (a field of the input state) is pressed in it.
    void Frame(uint8_t Game_InputState::*key = nullptr, int direction = 0) {
        if (key) g_InputState.*key = 1;
        g_InputState.FourWayRepeatCode = direction;
        choice_->Update();
        message_->Update();
        if (key) g_InputState.*key = 0;
        g_InputState.FourWayRepeatCode = 0;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void RequestMessage(const std::string& text) {
        Game_EngineState& e = g_EngineState;
        e.messageText = text;
        e.messageRequest = 1;
        e.messageWaiter = &interpreter_;
        interpreter_.waitingForWindow = true;
    }
    void RequestChoices(const std::string& text, int count, int cancelCase, int options) {
        Game_EngineState& e = g_EngineState;
        e.choiceText = text;
        e.choiceCount = count;
        e.choiceCancelCase = cancelCase;
        e.choiceOptions = options;
        e.choiceIndent = 3;
        e.choiceWaiter = &interpreter_;
        interpreter_.waitingForWindow = true;
    }
    // Choices alone, opened and typed out.
    void OpenChoices(const std::string& text, int count, int cancelCase = -1, int options = 0) {
        RequestChoices(text, count, cancelCase, options);
        Frames(8);
        ASSERT_TRUE(choice_->IsOpen);
    }
    Game_EventInterpreter interpreter_;
    std::unique_ptr<MessageWindow> message_;
    std::unique_ptr<ChoiceWindow> choice_;
    std::vector<int> sounds_;

private:
    Game_InputState savedInput_{};
    void (*savedSound_)(int32_t) = nullptr;
};

TEST_F(WindowTest, AMessageTypesWaitsForAKeyAndReleasesItsInterpreter) {
    RequestMessage("Hello");
    Frame();
    EXPECT_TRUE(message_->IsOpen);
    EXPECT_TRUE(g_EngineState.windowOpen);
    EXPECT_EQ(message_->OriginX, 16.0f);   // (640 / 2) / 20
    EXPECT_EQ(message_->OriginY, 304.0f);  // 480 x 9.5 / 15
    EXPECT_EQ(g_EngineState.messageDisplayState, 0);
    Frames(3);
    EXPECT_TRUE(g_EngineState.messageComplete);
    EXPECT_TRUE(message_->CursorVisible);
    EXPECT_EQ(g_EngineState.messageDisplayState, 1);
    EXPECT_TRUE(interpreter_.waitingForWindow);
    Frame(&Game_InputState::ConfirmPressed);
    EXPECT_FALSE(message_->IsOpen);
    EXPECT_FALSE(interpreter_.waitingForWindow);
    EXPECT_EQ(g_EngineState.messageText, "");
    EXPECT_EQ(g_EngineState.messageRequest, -1);
    EXPECT_EQ(g_EngineState.messageWaiter, nullptr);
    Frame();
    EXPECT_FALSE(g_EngineState.windowOpen);
}

TEST_F(WindowTest, ACompleteMessageClosesOnConfirmCancelOrACountedClick) {
    struct Case {
        uint8_t Game_InputState::*key;
        int mouseMode;
        bool closes;
    } cases[] = {
        {&Game_InputState::ConfirmPressed, 0, true},
        {&Game_InputState::CancelPressed, 0, true},
        {&Game_InputState::MouseLeftPressed, 1, true},
        {&Game_InputState::MouseLeftPressed, 0, false},
        {&Game_InputState::LeftPressed, 0, false},
    };
    for (const Case& c : cases) {
        g_SystemState.messageInputMode = c.mouseMode;
        RequestMessage(" ");
        Frames(3);
        Frame(c.key);
        EXPECT_EQ(!message_->IsOpen, c.closes) << int(c.mouseMode);
        message_->Reset();
    }
}

TEST_F(WindowTest, TheOpenDelayHoldsTypingAndDrawing) {
    g_SystemState.messageSpeed = 30;   // one byte a step
    g_EngineState.messageOptionCopy = 30;
    RequestMessage("abcdef");
    Frame();
    EXPECT_EQ(message_->OpenDelay, 30);
    Frames(29);
    EXPECT_EQ(message_->OpenDelay, 1);
    EXPECT_EQ(message_->TypingProgress, 0.0);
    Frame();
    EXPECT_EQ(message_->OpenDelay, 0);
    EXPECT_EQ(message_->TypingProgress, 0.0);
    Frame();
    EXPECT_GT(message_->TypingProgress, 0.0);
}

// A typing speed of 0 or below (set by an event) never typed the text, and
// a message that never completes cannot be closed: the game stood still.
TEST_F(WindowTest, ASpeedOfZeroOrBelowStillTypesTheText) {
    for (int speed : {0, -30}) {
        SCOPED_TRACE(speed);
        g_SystemState.messageSpeed = speed;
        RequestMessage("a");
        Frames(35);   // one unit per 30 steps
        EXPECT_TRUE(g_EngineState.messageComplete);
        Frame(&Game_InputState::ConfirmPressed);
        EXPECT_FALSE(message_->IsOpen);
        EXPECT_FALSE(interpreter_.waitingForWindow);
        message_->Reset();
    }
}

TEST_F(WindowTest, TextPositionsFollowTheSystemVariables) {
    struct Case {
        int x, y, scale, width, height;
        float ox, oy;
    } cases[] = {
        {-1, -1, 1, 640, 480, 16, 304},
        {-1, -1, 1, 800, 600, 20, 380},
        {10, 20, 2, 640, 480, 20, 40},
        {-1, 7, 2, 640, 480, 16, 14},
    };
    for (const Case& c : cases) {
        g_SystemState.messageWindowX = c.x, g_SystemState.messageWindowY = c.y;
        ScreenScale = c.scale, ScreenWidth = c.width, ScreenHeight = c.height;
        message_->PlaceText();
        EXPECT_EQ(message_->OriginX, c.ox) << c.x << " " << c.width;
        EXPECT_EQ(message_->OriginY, c.oy) << c.y << " " << c.height;
    }
}

TEST_F(WindowTest, TheCloseCommandEndsAMessageWhileItTypes) {
    g_SystemState.messageSpeed = 1;
    RequestMessage("a long message that types slowly");
    Frames(2);
    ASSERT_TRUE(message_->IsOpen);
    EXPECT_FALSE(g_EngineState.messageComplete);
    g_EngineState.messageCloseRequest = true;
    Frame();
    EXPECT_FALSE(message_->IsOpen);
    EXPECT_FALSE(interpreter_.waitingForWindow);
}

// Choices that open as soon as a message has closed (a parallel event's
// choice) keep the window-shown mark, which holds the player still, for as
// long as they are up, whether command 105 closed the message while it
// typed or the player did.
TEST_F(WindowTest, ChoicesOpenedRightAfterAMessageClosedKeepTheWindowShown) {
    struct Case {
        const char* how;
        bool byCommand;   // command 105 while it types, else the confirm key
    } cases[] = {{"closed by command 105", true}, {"closed by the confirm key", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        g_SystemState.messageSpeed = c.byCommand ? 1 : 30000;
        RequestMessage("a message that the player reads");
        Frames(3);
        ASSERT_TRUE(message_->IsOpen);
        if (c.byCommand) g_EngineState.messageCloseRequest = true;
        Frame(c.byCommand ? nullptr : &Game_InputState::ConfirmPressed);
        ASSERT_FALSE(message_->IsOpen);
        RequestChoices("A\nB\n", 2, -1, 0);
        for (int i = 0; i < 10; ++i) {
            Frame();
            EXPECT_EQ(g_EngineState.windowOpen, choice_->IsOpen) << "frame " << i;
        }
        EXPECT_TRUE(choice_->IsOpen);
        Frame(&Game_InputState::ConfirmPressed);
        EXPECT_FALSE(g_EngineState.windowOpen);
        Frame();
    }
}

TEST_F(WindowTest, TheChoiceFrameFadesInAfterTheOpenDelay) {
    RequestChoices("Yes\nNo\n", 2, -1, 0);
    std::vector<int> alpha;
    for (int i = 0; i < 9; ++i) {
        Frame();
        alpha.push_back(choice_->FrameAlpha);
    }
    EXPECT_EQ(alpha, (std::vector<int>{0, 0, 0, 0, 0, 64, 128, 192, 255}));
    EXPECT_EQ(g_EngineState.choiceCursor, 0);
    // Placed on 10 x T, centred on 170: the content box and the text origin.
    EXPECT_EQ(choice_->BoxX, 320 - choice_->ContentWidth / 2);
    EXPECT_EQ(choice_->BoxY, 170 - choice_->ContentHeight / 2);
    EXPECT_EQ(choice_->OriginY, float(choice_->BoxY + 14));
    int l, t, r, b;
    choice_->FrameRect(l, t, r, b);
    EXPECT_EQ(l, choice_->BoxX - 14);
    EXPECT_EQ(r, choice_->BoxX + choice_->ContentWidth + 14);
    EXPECT_EQ(b, choice_->BoxY + choice_->ContentHeight + 28);
}

TEST_F(WindowTest, TheCursorWrapsAndSkipsEmptyChoices) {
    OpenChoices("A\nB\nC\n", 3);
    Frame(nullptr, 8);
    EXPECT_EQ(g_EngineState.choiceCursor, 2);
    Frame(nullptr, 2);
    EXPECT_EQ(g_EngineState.choiceCursor, 0);
    EXPECT_EQ(sounds_, (std::vector<int>{18, 18}));
    choice_->Reset();

    OpenChoices("A\n\nC\n", 3);
    Frame(nullptr, 2);
    EXPECT_EQ(g_EngineState.choiceCursor, 2);
    Frame(nullptr, 8);
    EXPECT_EQ(g_EngineState.choiceCursor, 0);
    choice_->Reset();

    // The initial cursor from system variable 7, used once.
    g_SystemState.nextChoiceCursor = 5;
    OpenChoices("A\nB\nC\n", 3);
    EXPECT_EQ(g_EngineState.choiceCursor, 2);
    EXPECT_EQ(g_SystemState.nextChoiceCursor, 0);
}

TEST_F(WindowTest, AnswersGoIntoTheBranchSlot) {
    struct Case {
        const char* what;
        int cancelCase, options;
        uint8_t Game_InputState::*key;
        bool forced;
        int slot;       // -1: still waiting
        std::vector<int> sounds;
    } cases[] = {
        {"confirm", -1, 0, &Game_InputState::ConfirmPressed, false, 2, {17}},
        {"cancel to case 3", 3, 0, &Game_InputState::CancelPressed, false, 5, {19}},
        {"cancel to case -2", -2, 0, &Game_InputState::CancelPressed, false, 0, {19}},
        {"cancel refused", -1, 0, &Game_InputState::CancelPressed, false, -1, {}},
        {"left", -1, 1, &Game_InputState::LeftPressed, false, 100, {19}},
        {"left without its flag", -1, 2, &Game_InputState::LeftPressed, false, -1, {}},
        {"right", -1, 2, &Game_InputState::RightPressed, false, 101, {19}},
        {"forced close", -1, 4, nullptr, true, 102, {}},
        {"forced close, no flag", -1, 0, nullptr, true, 2, {}},
    };
    for (const Case& c : cases) {
        interpreter_.branchSlots[3] = -1;
        sounds_.clear();
        OpenChoices("A\nB\n", 2, c.cancelCase, c.options);
        if (c.forced) g_EngineState.choiceCloseRequest = true;
        Frame(c.key);
        EXPECT_EQ(interpreter_.branchSlots[3], c.slot) << c.what;
        EXPECT_EQ(interpreter_.waitingForWindow, c.slot == -1) << c.what;
        EXPECT_EQ(sounds_, c.sounds) << c.what;
        choice_->Reset();
    }
}

TEST_F(WindowTest, AChoiceAtAnIndentOutsideTheSlotsStillReleasesItsInterpreter) {
    // A choice command whose indent byte reads -1 (0xFF in the event data)
    // has no slot for its answer; its event must still go on.
    for (int indent : {-1, -5}) {
        OpenChoices("A\nB\n", 2);
        g_EngineState.choiceIndent = indent;
        Frame(nullptr, 2);
        Frame(&Game_InputState::ConfirmPressed);
        EXPECT_FALSE(interpreter_.waitingForWindow) << indent;
        EXPECT_EQ(g_EngineState.choiceWaiter, nullptr) << indent;
    }
}

TEST_F(WindowTest, ConfirmAndCancelInOneFrameAnswerTheChoiceAndPlayBoth) {
    OpenChoices("A\nB\n", 2, 0, 0);
    Frame(nullptr, 2);
    sounds_.clear();
    g_InputState.CancelPressed = 1;
    Frame(&Game_InputState::ConfirmPressed);
    EXPECT_EQ(interpreter_.branchSlots[3], 3);
    EXPECT_EQ(sounds_, (std::vector<int>{17, 19}));
    EXPECT_EQ(g_EngineState.choiceIndent, -1);
}

TEST_F(WindowTest, ChoicesThatComeWithAMessageCloseItWhenAnswered) {
    RequestMessage("Which?");
    RequestChoices("A\nB\n", 2, -1, 0);
    g_EngineState.choicesFollow = 1;
    Frame();
    EXPECT_FALSE(choice_->IsOpen);       // the message is not complete yet
    Frame(&Game_InputState::ConfirmPressed);
    EXPECT_TRUE(message_->IsOpen);       // keys do not close it
    Frames(6);
    ASSERT_TRUE(choice_->IsOpen);
    EXPECT_TRUE(message_->IsOpen);
    EXPECT_FALSE(message_->CursorVisible);
    Frame(nullptr, 2);
    Frame(&Game_InputState::ConfirmPressed);
    EXPECT_EQ(interpreter_.branchSlots[3], 3);
    EXPECT_FALSE(choice_->IsOpen);
    EXPECT_FALSE(message_->IsOpen);      // in the same frame
    EXPECT_FALSE(interpreter_.waitingForWindow);
    EXPECT_EQ(g_EngineState.messageText, "");
    EXPECT_EQ(g_EngineState.choicesFollow, 0);
}

TEST_F(WindowTest, TheMouseSelectsAndDecidesWhenAllowed) {
    g_SystemState.messageInputMode = 1;
    OpenChoices("A\nB\nC\n", 3, 0, 0);
    int l, t, r, b;
    ASSERT_TRUE(choice_->CursorRect(1, l, t, r, b));
    g_InputState.MouseX = l + 1, g_InputState.MouseY = t + 1;
    Frame();
    EXPECT_EQ(g_EngineState.choiceCursor, 1);
    g_InputState.MouseX = l, g_InputState.MouseY = t + 1;   // on the edge: not inside
    Frame(&Game_InputState::MouseLeftPressed);
    EXPECT_EQ(interpreter_.branchSlots[3], 3);
    EXPECT_EQ(sounds_, (std::vector<int>{17}));
}

// The choice command lays out all ten of its texts; a text past the number
// of choices (left from a longer list) that ends in ruby keeps a line of
// its own, but it is no choice: the mouse over it selects nothing, and a
// click answers the choice under the cursor.
TEST_F(WindowTest, TheMouseNeverSelectsALinePastTheChoices) {
    g_SystemState.messageInputMode = 1;
    const std::string text = ExpandSpecialCharacters("A\nB\n\\r[c,d]\n\n\n\n\n\n\n\n", -1, -1, -1, false, false,
                                                     nullptr, nullptr, false);
    OpenChoices(text, 2);
    int l, t, r, b;
    ASSERT_TRUE(choice_->CursorRect(2, l, t, r, b));
    g_InputState.MouseX = (l + r) / 2, g_InputState.MouseY = (t + b) / 2;
    Frame();
    EXPECT_EQ(g_EngineState.choiceCursor, 0);
    Frame(&Game_InputState::MouseLeftPressed);
    EXPECT_EQ(interpreter_.branchSlots[3], 2);
}

// The windows' images are loaded again after a data reload, a device
// restore or a return to the title; the choices then take the text colours
// of the system database as it is, as the message does.
TEST_F(WindowTest, ChoicesTakeTheTextColoursAgainWhenTheWindowsReload) {
    for (int i = 0; i < 13; ++i) state_test::AddType(g_SystemDataBase, {1000, 1001, 1002}, 0);
    g_SystemDataBase.ResizeType(12, 1);
    g_SystemDataBase.types[12].rows[0].numbers = {10, 20, 30};
    OpenChoices("A\nB\n", 2);
    Frame(&Game_InputState::ConfirmPressed);
    ASSERT_FALSE(choice_->IsOpen);
    const int before = choice_->GetColour(0);

    g_SystemDataBase.types[12].rows[0].numbers = {200, 100, 50};
    message_->LoadCursorImage();
    choice_->LoadCursorImage();
    OpenChoices("A\nB\n", 2);
    EXPECT_NE(choice_->GetColour(0), before);
    message_->SourceText = "x";
    DrawTaggedText(*message_, false, 0, 1, 1);
    EXPECT_EQ(choice_->ColourTable, message_->ColourTable);
}

} // namespace
