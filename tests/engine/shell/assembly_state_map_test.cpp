// The program's own assembly (AssembleProgram, as the start-up calls it)
// behind the game state's links and the map's and characters' hooks: the
// system variables and strings that read the interpreter, the mouse, the
// graphics interface and the layers; the save readers' text converter; the
// map update's counter, load stop and counter test; the route's sound; and
// the scene's glue for the player after a transfer and the draw order.
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "engine/interpreter/commands_download.h"
#include "engine/interpreter/commands_system.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene_view.h"
#include "engine/map/move_route.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/program_assembly.h"
#include "engine/shell/scene_modules.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_file.h"
#include "engine/state/state_links.h"
#include "engine/state/system_variables.h"
#include "graphics/graph/graphics_startup.h"
#include "sound_fixture.h"
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Starts the engine's link and hook tables from their defaults, as the
// program does, runs the program's assembly, and puts every table back as
// it was when the test ends, so later tests of this binary (and the
// fixture's fakes) meet what they left.
class AssembledProgram {
public:
    AssembledProgram()
        : state_(g_StateLinks), graphics_(g_StateGraphics), interpreter_(g_InterpreterLinks),
          mapHooks_(g_MapStateHooks), playerInput_(g_PlayerInput), routeSound_(g_RouteSoundEffect),
          scene_(g_SceneModules), engine_(g_EngineHooks), restart_(g_RestartLinks),
          download_(g_DownloadCommandLinks), library_(DuZiz::LibraryModules) {
        tags_ = SetOldSaveTextTagConverter(nullptr);
        SetOldSaveTextTagConverter(tags_);
        replayWriter_ = SetKeyReplayWriter(nullptr);
        SetKeyReplayWriter(replayWriter_);
        g_StateLinks = DefaultStateLinks();
        g_StateGraphics = DefaultStateGraphics();
        g_InterpreterLinks = DefaultInterpreterLinks();
        g_MapStateHooks = DefaultMapStateHooks();
        g_PlayerInput = DefaultPlayerInput();
        AssembleProgram();
    }
    ~AssembledProgram() {
        g_StateLinks = state_;
        g_StateGraphics = graphics_;
        g_InterpreterLinks = interpreter_;
        g_MapStateHooks = mapHooks_;
        g_PlayerInput = playerInput_;
        g_RouteSoundEffect = routeSound_;
        g_SceneModules = scene_;
        g_EngineHooks = engine_;
        g_RestartLinks = restart_;
        g_DownloadCommandLinks = download_;
        DuZiz::LibraryModules = library_;
        SetOldSaveTextTagConverter(tags_);
        SetKeyReplayWriter(replayWriter_);
    }

private:
    StateLinks state_;
    StateGraphics graphics_;
    InterpreterLinks interpreter_;
    MapStateHooks mapHooks_;
    PlayerInput playerInput_;
    void (*routeSound_)(int32_t);
    SceneModules scene_;
    EngineHooks engine_;
    RestartLinks restart_;
    DownloadCommandLinks download_;
    DuZiz::LibraryModuleTable library_;
    OldTextTagConverter tags_ = nullptr;
    KeyReplayWriter replayWriter_ = nullptr;
};

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// A fresh game state under the assembled program.
class AssembledStateTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        savedLanguage_ = MessageLanguage;
        MessageLanguage = 0;
        g_InputState.Reset();
        g_MapState = Game_MapState();
        g_Player = Game_Player();
        program_ = std::make_unique<AssembledProgram>();
    }
    void TearDown() override {
        program_.reset();
        g_InputState.Reset();
        g_MapState = Game_MapState();
        g_Player = Game_Player();
        LoadAbortFlag = 0;
        g_CharacterSettings = CharacterSettings{};
        MessageLanguage = savedLanguage_;
        StateTest::TearDown();
    }
    static int32_t Read(int32_t n) { return ReadSystemVariable(&g_SystemState, n); }
    static void Write(int32_t n, int32_t v) { WriteSystemVariable(&g_SystemState, n, v); }

    std::unique_ptr<AssembledProgram> program_;
    int savedLanguage_ = 0;
};

TEST_F(AssembledStateTest, EventRunningFollowsTheMainInterpreter) {
    g_SystemState.mainInterpreter.Reset(true);
    EXPECT_EQ(Read(13), 0);
    const std::vector<EventCommand> list = {EventCommand{{kEndOfCommandList}}};
    g_SystemState.mainInterpreter.Setup(&list, 3, -1);
    EXPECT_EQ(Read(13), 1);
    g_SystemState.mainInterpreter.Reset(true);
    EXPECT_EQ(Read(13), 0);
}

// Variable 85 and the "<SOFT>" of the window title follow the graphics
// interface: with the GPU 85 reads 0 and "<SOFT>" goes away.
TEST_F(AssembledStateTest, SoftwareDrawingAnswersTheGraphicsInterface) {
    const int before = DuZiz::IsHardwareAccelerated();
    struct Case { int hardware; int32_t variable; std::string title; } cases[] = {
        {1, 0, "[A]"},
        {0, 1, "[A" + std::string(LocalizeText("【ソフトウェアモード】")) + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware);
        if (DuZiz::RequestHardwareRendering(c.hardware) != 0 || DuZiz::IsHardwareAccelerated() != c.hardware)
            GTEST_SKIP() << "the graphics interface is already chosen";
        EXPECT_EQ(Read(85), c.variable);
        WriteSystemString(60, "[A<SOFT>]");
        EXPECT_EQ(g_SystemState.windowTitle, c.title);
    }
    DuZiz::RequestHardwareRendering(before);
}

TEST_F(AssembledStateTest, MouseWritesMoveTheInputStatesPosition) {
    g_InputState.MouseX = g_InputState.PrevMouseX = 10;
    g_InputState.MouseY = g_InputState.PrevMouseY = 20;
    Write(71, 40);
    EXPECT_EQ(g_InputState.MouseX, 40);
    EXPECT_EQ(g_InputState.PrevMouseX, 40);
    EXPECT_EQ(g_InputState.MouseY, 20);
    Write(72, 33);
    EXPECT_EQ(g_InputState.MouseX, 40);
    EXPECT_EQ(g_InputState.MouseY, 33);
    EXPECT_EQ(g_InputState.PrevMouseY, 33);
    EXPECT_EQ(Read(71), 40);
    EXPECT_EQ(Read(72), 33);
}

// A far-right or far-down position at pixel scale 2 moves the cursor to the
// right or bottom edge, never round to the other one.
TEST_F(AssembledStateTest, MouseWritesBeyondTheScaledRangeKeepTheirSide) {
    static std::vector<std::array<int, 2>> moves;
    moves.clear();
    const int savedActive = DuZiz::g_WindowState.active;
    DuZiz::g_WindowState.active = 1;   // the cursor moves for the game in front only
    Write(71, 0);   // loads the Windows API table before it is hooked
    auto realSetCursorPos = DuZiz::WinApi.SetCursorPos;
    DuZiz::WinApi.SetCursorPos = [](int x, int y) -> BOOL WINAPI {
        moves.push_back({x, y});
        return TRUE;
    };
    const int savedScale = ScreenScale;
    ScreenScale = 2;
    Write(72, 0);
    Write(71, 2'000'000);
    Write(71, 1'100'000'000);
    Write(71, 0);
    Write(72, 2'000'000);
    Write(72, 1'100'000'000);
    ScreenScale = savedScale;
    DuZiz::WinApi.SetCursorPos = realSetCursorPos;
    DuZiz::g_WindowState.active = savedActive;
    ASSERT_EQ(moves.size(), 6u);
    EXPECT_GE(moves[2][0], moves[1][0]);
    EXPECT_GE(moves[5][1], moves[4][1]);
    EXPECT_EQ(g_InputState.MouseY, 1'100'000'000);
}

// A game running in the background that places the mouse (every frame, as a
// game steering by the mouse's movement does) leaves the system's cursor to
// the program in front; the game's own words take the place all the same.
TEST_F(AssembledStateTest, MouseWritesMoveTheCursorOnlyWhileTheWindowIsActive) {
    static std::vector<std::array<int, 2>> moves;
    moves.clear();
    DuZiz::EnsureWindowsApi();
    auto realSetCursorPos = DuZiz::WinApi.SetCursorPos;
    DuZiz::WinApi.SetCursorPos = [](int x, int y) -> BOOL WINAPI {
        moves.push_back({x, y});
        return TRUE;
    };
    const int savedActive = DuZiz::g_WindowState.active;
    DuZiz::g_WindowState.active = 0;
    Write(71, 40);
    Write(72, 30);
    const size_t whileInactive = moves.size();
    const int x = g_InputState.MouseX, y = g_InputState.MouseY;
    DuZiz::g_WindowState.active = 1;
    Write(71, 50);
    DuZiz::WinApi.SetCursorPos = realSetCursorPos;
    DuZiz::g_WindowState.active = savedActive;
    EXPECT_EQ(whileInactive, 0u);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_EQ(g_InputState.MouseX, 50);
}

// Variable 74 hides the cursor only while it lies on the game's screen (the
// unclamped mouse y 0 or more) and the window is active.
TEST_F(AssembledStateTest, CursorSettingAppliesOnlyOverTheScreen) {
    static std::vector<int> shown;
    shown.clear();
    g_StateLinks.setMouseCursorVisible = [](int v) { shown.push_back(v); };
    g_StateLinks.windowActive = [] { return true; };
    struct Case { int32_t rawY; int want; } cases[] = {{5, 0}, {0, 0}, {-3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rawY);
        shown.clear();
        g_InputState.RawMouseY = c.rawY;
        Write(74, 0);
        EXPECT_EQ(shown, std::vector<int>{c.want});
        EXPECT_EQ(Read(74), 0);
    }
}

// Variable 138 into and out of full screen restarts the graphics, so the
// engine's graphics are loaded again (the reload asks the next step to
// refresh the tile view), and keeps the mode in Game.ini's window-mode flag.
// Between window modes nothing is reloaded. The library is not started
// here: the window mode is only stored.
TEST_F(AssembledStateTest, WindowModeVariableReloadsTheGraphicsAcrossFullScreen) {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);   // the reload enters the program folder
    struct Case {
        int32_t mode;
        bool reloaded;
        int flag;
    } cases[] = {{1, false, 1}, {2, true, 0}, {0, true, 1}, {2, true, 0}, {1, true, 1}, {0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_EngineState.tilesetChanged = false;
        g_GameIni.WindowModeFlag = -5;
        Write(138, c.mode);
        EXPECT_EQ(g_EngineState.tilesetChanged, c.reloaded);
        EXPECT_EQ(g_GameIni.WindowModeFlag, c.flag);
        EXPECT_EQ(DuZiz::IsWindowedMode(), c.mode == 2 ? 0 : 1);
    }
    DuZiz::ChangeWindowMode(1);
    SetCurrentDirectoryW(folder);
}

// The scene's reset points the engine state at its panorama and fog, and
// variables 66 and 61 change their images (-1: no image, the scroll starts
// over).
TEST_F(AssembledStateTest, PanoramaAndFogNumbersChangeTheScenesLayers) {
    g_EngineState.panoramaLayer = g_EngineState.fogLayer = nullptr;
    ResetMapSceneView();
    EXPECT_EQ(g_EngineState.panoramaLayer, &g_MapSceneView.panorama);
    EXPECT_EQ(g_EngineState.fogLayer, &g_MapSceneView.fog);
    g_MapSceneView.panorama.scrollX = 9;
    g_MapSceneView.fog.scrollX = 7;
    Write(66, -1);
    EXPECT_EQ(g_SystemState.panoramaNumber, -1);
    EXPECT_EQ(g_MapSceneView.panorama.scrollX, 0);
    EXPECT_EQ(g_MapSceneView.fog.scrollX, 7);
    Write(61, -1);
    EXPECT_EQ(g_MapSceneView.fog.scrollX, 0);
}

TEST_F(AssembledStateTest, SaveReadersConvertOldTextTags) {
    EXPECT_EQ(ConvertOldSaveTextTags(B({'a', 1, 0x1F, 'x'})), B({'a', 1, 2, 1, 'x'}));
    EXPECT_EQ(ConvertOldSaveTextTags("plain"), "plain");
}

// ---- Map and characters ----

constexpr int32_t Base(int32_t index) { return index - 32; }

TEST_F(AssembledStateTest, MapUpdateResetsTheCounterAndStopsAfterALoad) {
    g_EngineState.commandsThisFrame = 77;
    g_MapState.Update();
    EXPECT_EQ(g_EngineState.commandsThisFrame, 0);

    g_MapState.mapId = 1;
    g_MapState.mapData.info.width = g_MapState.mapData.info.height = 5;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.chipFlags.assign(40, 0);
    MapEvent e;
    e.id = 1;
    g_MapState.events.emplace_back(1, e);
    g_MapState.updateCounter = 5;
    LoadAbortFlag = 1;   // an event's update loaded a save
    g_MapState.Update();
    EXPECT_EQ(g_MapState.updateCounter, 5);
    LoadAbortFlag = 0;
    g_MapState.Update();
    EXPECT_EQ(g_MapState.updateCounter, 6);
}

// With whole-tile steps only the player's own point counts as a counter;
// with half-tile steps the six points around it.
TEST_F(AssembledStateTest, CounterTestFollowsTheMovementUnit) {
    g_MapState.mapId = 1;
    g_MapState.mapData.info.width = g_MapState.mapData.info.height = 3;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.chipFlags.assign(40, 0);
    g_MapState.mapData.layers[1][1][0] = Base(33);   // a counter at tile (1, 0)
    g_MapState.chipFlags[33] = 0x80;
    struct Case { int32_t unit, x; bool want; } cases[] = {{1, 1, false}, {1, 2, true}, {0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " x " << c.x);
        g_CharacterSettings.movementUnit = c.unit;
        EXPECT_EQ(g_MapState.IsCounterAt(c.x, 0), c.want);
    }
}

// After a transfer the player's animation starts afresh and the events are
// refreshed.
TEST_F(AssembledStateTest, TransferResetsThePlayersAnimation) {
    Game_Player& p = g_Player;
    p.walkingAnimation = 1;
    p.restPattern = 1, p.pattern = 0;
    p.animationCounter = 3;
    p.animationTime = 5.5;
    p.lastStepDirection = 4;
    g_MapState.refreshRequested = false;
    g_SceneModules.resetPlayerMoveState();
    EXPECT_EQ(p.pattern, 1);
    EXPECT_EQ(p.animationCounter, 0);
    EXPECT_EQ(p.animationTime, 0.0);
    EXPECT_EQ(p.lastStepDirection, -1);
    EXPECT_TRUE(g_MapState.refreshRequested);
    // Without animation the pattern stays.
    p.walkingAnimation = p.steppingAnimation = 0;
    p.pattern = 2;
    g_SceneModules.resetPlayerMoveState();
    EXPECT_EQ(p.pattern, 2);
}

// A shaking character is sorted by where its shake puts it.
TEST_F(AssembledStateTest, DrawOrderSeesTheCharactersShake) {
    MapEvent e;
    e.id = 0;
    g_MapState.events.emplace_back(1, e);
    g_MapState.events[0].shakeOffsetY = 6;
    g_Player.followers[2].shakeOffsetY = -4;
    SceneCharacters out;
    g_SceneModules.gatherDrawCharacters(out);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].drawOffsetY, 6);
    EXPECT_EQ(out.followers[2].drawOffsetY, -4);
    EXPECT_EQ(out.followers[1].drawOffsetY, 0);
}

// Move-route code 46 plays the effect through the sound manager with one
// frame of delay.
class AssembledRouteSoundTest : public sound_test::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("a.wav", "RIFFa");
        SetRows(kSoundSe, {{"a.wav"}, {"a.wav", 40}});
    }
    AssembledProgram program_;
};

TEST_F(AssembledRouteSoundTest, RouteCode46PlaysTheEffect) {
    g_RouteSoundEffect(1);
    EXPECT_NE(g_SoundManager.Slot(kSoundSe, 1), 0);   // loaded
    ASSERT_EQ(g_SoundManager.seHandles.size(), 1u);   // queued: a copy of its own (id -1)
    const std::string play = "play " + sound_test::N(g_SoundManager.seHandles[0]) + " 1 1";
    g_SoundManager.Update();
    EXPECT_FALSE(Called(play));   // one frame of delay
    g_SoundManager.Update();
    EXPECT_TRUE(Called(play)) << testing::PrintToString(fake_.calls);
}

} // namespace
