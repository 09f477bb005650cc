// The engine state's screen transition, transition images, screen buffers
// and mouse clip.
#include "core/win_api.h"
#include "core/window.h"
#include "state_fixture.h"
#include <windows.h>
#include <cstring>

using namespace state_test;

namespace {

using EngineStateTest = StateTest;

// Runs a transition the way the frame step does: an update per logical
// step, then the drawing. Returns the draw calls of each frame.
std::vector<std::vector<DrawCall>> RunTransition(World& w, int frames) {
    std::vector<std::vector<DrawCall>> got;
    for (int i = 0; i < frames; ++i) {
        g_EngineState.UpdateTransition();
        w.draws.clear();
        g_EngineState.DrawScreenTransition();
        got.push_back(w.draws);
    }
    return got;
}

TEST_F(EngineStateTest, FadeDrawsTheCaptureFadingOut) {
    Game_EngineState& e = g_EngineState;
    e.transitionCapture = 50;
    e.LoadTransitionImage(-1, 20, false);
    e.StartTransition();
    EXPECT_EQ(e.transitionCounter, 20);
    EXPECT_EQ(e.runningCounter, 20);
    auto frames = RunTransition(world_, 22);
    // After the first step: transitionCounter 19, runningCounter 18, alpha 18 x 255 / 20.
    EXPECT_EQ(frames[0], (std::vector<DrawCall>{{"scale", {255, 255, 255}}, {"blend", {1, 229}}, {"draw", {0, 0, 50}}}));
    EXPECT_EQ(frames[17], (std::vector<DrawCall>{{"scale", {255, 255, 255}}, {"blend", {1, 12}}, {"draw", {0, 0, 50}}}));
    EXPECT_EQ(frames[18], (std::vector<DrawCall>{{"scale", {255, 255, 255}}, {"blend", {1, 0}}, {"draw", {0, 0, 50}}}));
    EXPECT_EQ(frames[19], (std::vector<DrawCall>{{"scale", {255, 255, 255}}}));   // below 0: ends
    EXPECT_FALSE(e.transitionRunning);
    EXPECT_EQ(e.runningKind, -1);
    EXPECT_TRUE(frames[20].empty());
}

TEST_F(EngineStateTest, CountersFallByFrameFactorAndStopAtMinusTen) {
    FrameInterval = 2;
    Game_EngineState& e = g_EngineState;
    e.transitionDuration = 5;
    e.StartTransition();
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < 9; ++i) {
        e.UpdateTransition();
        got.push_back({e.transitionCounter, e.runningCounter});
    }
    std::vector<std::pair<int, int>> want = {{3, 1}, {1, -1}, {-1, -3}, {-3, -5}, {-5, -7},
                                             {-7, -9}, {-9, -10}, {-10, -10}, {-10, -10}};
    EXPECT_EQ(got, want);
}

TEST_F(EngineStateTest, ImageTransitionWipesThroughTheImage) {
    AddType(g_SystemDataBase, {2000}, 1);
    for (int t = 1; t <= 11; ++t) AddType(g_SystemDataBase, {2000}, 3);
    g_SystemDataBase.SetDatabaseString(11, 2, 0, "Data/Fade.png");
    Game_EngineState& e = g_EngineState;
    e.transitionCapture = 50;
    world_.nextHandle = 70;
    e.LoadTransitionImage(2, 10, true);
    EXPECT_EQ(e.transitionFile, ProgramFolderPath + "Data/Fade.png");
    EXPECT_EQ(e.transitionImage, 70);
    EXPECT_FALSE(e.transitionKind);
    EXPECT_TRUE(e.transitionHold);
    e.StartTransition();
    auto frames = RunTransition(world_, 1);   // running counter 8 of 10: border 255 - 204
    EXPECT_EQ(frames[0], (std::vector<DrawCall>{{"scale", {255, 255, 255}}, {"blend", {1, 255}}, {"wipe", {50, 70, 51}}}));
    // A new image while it runs: the running one is kept, not deleted.
    world_.draws.clear();
    e.LoadTransitionImage(-1, 20, false);
    EXPECT_TRUE(world_.draws.empty());
    RunTransition(world_, 12);
    EXPECT_FALSE(e.transitionRunning);
    EXPECT_EQ(e.runningImage, -1);
}

TEST_F(EngineStateTest, TransferTransitionRunsASecondTime) {
    Game_EngineState& e = g_EngineState;
    e.transitionCapture = 50;
    e.transitionDuration = 2;
    e.StartTransition();
    e.transferTransition = true;
    const int copy = world_.nextHandle;
    auto frames = RunTransition(world_, 2);
    EXPECT_EQ(frames[1], (std::vector<DrawCall>{{"scale", {255, 255, 255}},
                                                {"copyScreen", {640, 480, 50}},
                                                {"softImage", {640, 480}},
                                                {"capture", {copy}}}));
    EXPECT_EQ(e.transitionCaptureCopy, copy);
    EXPECT_TRUE(e.transitionRunning);
    EXPECT_FALSE(e.transferTransition);
    EXPECT_EQ(e.runningCounter, 2);
}

TEST_F(EngineStateTest, TransitionImageReloadAndPlainFade) {
    Game_EngineState& e = g_EngineState;
    e.LoadTransitionImage(-2, 5, true);   // nothing to reload
    EXPECT_EQ(e.transitionImage, 0);
    EXPECT_EQ(e.transitionDuration, 20);
    EXPECT_TRUE(world_.draws.empty());
    e.transitionFile = "a.png";
    e.LoadTransitionImage(-1, 30, true);
    EXPECT_EQ(e.transitionFile, "");
    EXPECT_TRUE(e.transitionKind);
    EXPECT_EQ(e.transitionDuration, 30);
    EXPECT_TRUE(e.transitionHold);
}

TEST_F(EngineStateTest, ScreenBuffersDropAReservedCommonEvent) {
    ScreenWidth = 641, ScreenHeight = 481, ScreenScale = 2;
    g_EngineState.reservedCommonEvent = 4;
    g_EngineState.CreateScreenBuffers();
    EXPECT_EQ(g_EngineState.reservedCommonEvent, -1);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"emptyGraph", {640, 480}}, {"emptyGraph", {640, 480}}}));
    int capture = g_EngineState.transitionCapture, frozen = g_EngineState.frozenScreen;
    world_.draws.clear();
    g_EngineState.CreateScreenBuffers();
    EXPECT_EQ(world_.draws[0], (DrawCall{"delete", {capture}}));
    EXPECT_EQ(world_.draws[1], (DrawCall{"delete", {frozen}}));
}

// A rebuild of the graphics makes the buffers again for the new device and
// writes back the captured pixels still to be seen: the frozen map display
// always, the transition capture while a transition runs from it or
// command 161 holds it for the next one. A reserved common event stays. A
// title step or a load (CreateScreenBuffers) drops the copies as it drops
// the reservation.
TEST_F(EngineStateTest, ARebuildKeepsTheCapturesInUseAndTheReservedCommonEvent) {
    const struct {
        const char* name;
        bool running, captured, transitionBack;
    } cases[] = {
        {"transition running", true, false, true},
        {"captured for the next transition", false, true, true},
        {"transition done", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_EngineState = Game_EngineState();
        Game_EngineState& e = g_EngineState;
        e.CreateScreenBuffers();
        e.CaptureScreenInto(true);
        e.CaptureScreenInto(false);
        const int frozenCopy = e.frozenScreenCopy, transitionCopy = e.transitionCaptureCopy;
        ASSERT_NE(frozenCopy, -1);
        ASSERT_NE(transitionCopy, -1);
        e.transitionRunning = c.running;
        e.screenCaptured = c.captured;
        e.reservedCommonEvent = 4;

        world_.draws.clear();
        e.RestoreScreenBuffers();
        EXPECT_EQ(e.reservedCommonEvent, 4);
        std::vector<DrawCall> back;
        for (const DrawCall& d : world_.draws)
            if (d.what == "softToGraph" || d.what == "removeSoft") back.push_back(d);
        std::vector<DrawCall> want = {{"softToGraph", {frozenCopy, e.frozenScreen}}};
        if (c.transitionBack) want.push_back({"softToGraph", {transitionCopy, e.transitionCapture}});
        EXPECT_EQ(back, want);

        // A second rebuild still has them.
        world_.draws.clear();
        e.RestoreScreenBuffers();
        EXPECT_EQ(world_.draws.size(), 4u + want.size());

        world_.draws.clear();
        e.CreateScreenBuffers();
        EXPECT_EQ(e.reservedCommonEvent, -1);
        EXPECT_EQ(e.frozenScreenCopy, -1);
        EXPECT_EQ(e.transitionCaptureCopy, -1);
        EXPECT_EQ(world_.draws[0], (DrawCall{"removeSoft", {transitionCopy}}));
        EXPECT_EQ(world_.draws[1], (DrawCall{"removeSoft", {frozenCopy}}));
    }
}

TEST_F(EngineStateTest, MouseClip) {
    Game_EngineState& e = g_EngineState;
    world_.scaleX = 1.5;
    struct Case { int mode, allowed; bool full; int stored; std::string clip; } cases[] = {
        {5, 1, false, 1, "clip 100,50-1060,770"},
        {-3, 1, false, 0, "free"},
        {1, 0, false, 1, "free"},
        {1, 1, true, 1, "free"},
        {-1, 1, false, 1, "clip 100,50-1060,770"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        e.mouseClipAllowed = c.allowed;
        world_.fullScreen = c.full;
        world_.clips.clear();
        e.ClipMouseCursor(c.mode);
        EXPECT_EQ(e.mouseClip, c.stored);
        EXPECT_EQ(world_.clips, std::vector<std::string>{c.clip});
    }
}

// Through the program's own window links: the clip holds the cursor on the
// game's screen as the mouse reading finds it. In a maximised window the
// screen stands centred in the client area at the largest scale that fits;
// here 640 x 480 at scale 2 in a client area of 1601 x 961 from (100, 50),
// so the screen starts 160 pixels right of the client area's corner.
TEST_F(EngineStateTest, MouseClipHoldsTheCursorOnTheScreenOfAMaximisedWindow) {
    DuZiz::WindowState& w = DuZiz::g_WindowState;
    const DuZiz::WindowState saved = w;
    HWND window = CreateWindowExW(0, L"STATIC", L"clip", WS_POPUP, 100, 50, 1601, 961, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    g_StateLinks.clientOrigin = DefaultStateLinks().clientOrigin;
    g_StateLinks.windowScaleX = DefaultStateLinks().windowScaleX;
    w.window = window;
    w.windowed = 1;
    w.scaleX = w.scaleY = 1.5;
    const int client[4] = {100, 50, 1701, 1011};
    std::memcpy(w.clientRect, client, sizeof client);
    std::memcpy(w.maxClientRect, client, sizeof client);
    Game_EngineState& e = g_EngineState;
    e.mouseClipAllowed = 1;
    struct Case { int maximized; std::string clip; } cases[] = {
        {0, "clip 100,50-1060,770"},
        {1, "clip 260,50-1540,1010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximized);
        w.maximized = c.maximized;
        world_.clips.clear();
        e.ClipMouseCursor(1);
        EXPECT_EQ(world_.clips, std::vector<std::string>{c.clip});
    }
    DestroyWindow(window);
    w = saved;
}

std::vector<std::string> g_systemClips;
BOOL WINAPI RecordClipCursor(const RECT* r) {
    g_systemClips.push_back(r ? "clip " + std::to_string(r->left) + "," + std::to_string(r->top) + "-" +
                                    std::to_string(r->right) + "," + std::to_string(r->bottom)
                              : "free");
    return TRUE;
}

// Through the program's own clip link: each frame of an active window
// applies the clip to the system, a release as well as a confinement, so
// a confinement someone else set does not stay; an inactive window's
// frames leave the cursor alone.
TEST_F(EngineStateTest, EveryActiveFrameAppliesTheClipToTheSystem) {
    DuZiz::EnsureWindowsApi();
    const auto clipCursor = DuZiz::WinApi.ClipCursor;
    DuZiz::WinApi.ClipCursor = &RecordClipCursor;
    g_StateLinks.clipCursor = DefaultStateLinks().clipCursor;
    Game_EngineState& e = g_EngineState;
    e.mouseClipAllowed = 1;
    world_.scaleX = 1.0;
    struct Case { const char* name; int clip; bool active; std::vector<std::string> clips; };
    const Case cases[] = {
        {"clip off", 0, true, {"free", "free", "free"}},
        {"clip on", 1, true, std::vector<std::string>(3, "clip 100,50-740,530")},
        {"inactive", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.mouseClip = c.clip;
        world_.active = c.active;
        g_systemClips.clear();
        for (int frame = 0; frame < 3; ++frame) e.UpdateTransition();
        EXPECT_EQ(g_systemClips, c.clips);
    }
    DuZiz::WinApi.ClipCursor = clipCursor;
}

TEST_F(EngineStateTest, MoveTakesTheStrings) {
    Game_EngineState a;
    a.lastErrorText = "boom";
    a.SceneState = 1;
    Game_EngineState b;
    b = std::move(a);
    EXPECT_EQ(b.lastErrorText, "boom");
    EXPECT_EQ(b.SceneState, 1);
    EXPECT_TRUE(a.lastErrorText.empty());
}

} // namespace
