#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

constexpr int32_t Percent(int r, int g, int b) { return r | g << 8 | b << 16; }
constexpr int32_t kFlash = 1 << 24;

void RunList(std::vector<EventCommand> commands) {
    std::vector<EventCommand> list = Commands(std::move(commands));
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    for (int f = 0; f < 10 && !in.IsIdle(); ++f) {
        g_EngineState.commandsThisFrame = 0;
        in.Run();
    }
    ASSERT_TRUE(in.IsIdle());
}

TEST_F(InterpreterTest, ToneAndFlashTakeTheirPercentages) {
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        bool flash;
        int16_t colour[3];
        int16_t counters;
    } cases[] = {
        {"no change over 0 frames", {Percent(100, 100, 100), 0}, false, {0, 0, 0}, 1},
        {"33, 0 and 200 percent", {Percent(33, 0, 200), 10}, false, {-170, -255, 255}, 11},
        {"percentages from arguments 3 to 5", {Percent(1, 1, 1), 4, V(3), 150, 101}, false, {-255, 127, 2}, 5},
        {"red flash over 30 frames", {kFlash | Percent(100, 0, 0), 30}, true, {255, 0, 0}, 31},
        {"33 percent flash", {kFlash | Percent(33, 33, 33), V(4)}, true, {85, 85, 85}, 7},
        {"a flash over -5 frames still counts one", {kFlash | Percent(100, 0, 0), -5}, true, {255, 0, 0}, 1},
        // Percentages from variables far out of range hold at the ends of
        // the 16-bit values instead of wrapping to the other side.
        {"tone percentages past the 16-bit offsets", {0, 0, V(5), V(6), V(7)}, false, {32767, -32768, 32767}, 1},
        {"flash percentages past the int range", {kFlash, 0, V(7), V(6), V(5)}, true, {32767, -32768, 32767}, 1},
    };
    SetVar(3, 0);
    SetVar(4, 6);
    SetVar(5, 20000);
    SetVar(6, -20000);
    SetVar(7, 1000000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SystemState = Game_SystemState();
        RunList({Cmd(151, c.args)});
        const Game_SystemState& s = g_SystemState;
        const int16_t* got = c.flash ? s.flashColor : s.toneTarget;
        EXPECT_EQ(std::vector<int16_t>(got, got + 3), std::vector<int16_t>(c.colour, c.colour + 3));
        EXPECT_EQ(c.flash ? s.flashFramesLeft : s.toneFramesLeft, c.counters);
        EXPECT_EQ(c.flash ? s.flashFramesTotal : s.toneFramesTotal, c.counters);
    }
}

TEST_F(InterpreterTest, AToneChangeRunsThroughTheSystemStateFrameByFrame) {
    // 33 % red over 4 frames from no tone: counters 5; each update shows
    // target + left x (start - target) / total = -170 + left x 34.
    RunList({Cmd(151, {Percent(33, 100, 100), 4})});
    const int16_t want[] = {0, -34, -68, -102, -136, -170, -170};
    for (int16_t w : want) {
        g_SystemState.UpdateScreenTone();
        EXPECT_EQ(g_SystemState.toneCurrent[0], w);
        EXPECT_EQ(g_SystemState.toneCurrent[1], 0);
    }
}

TEST_F(InterpreterTest, TransitionSettingCaptureAndStart) {
    // Setting: a plain fade of 30 frames held, or the duration from argument 3.
    RunList({Cmd(160, {-1, 30 | 0x10000})});
    EXPECT_EQ(g_SystemState.transitionSettingNumber, -1);
    EXPECT_EQ(g_SystemState.transitionSettingDuration, 30);
    EXPECT_EQ(g_SystemState.transitionSettingHold, 1);
    EXPECT_EQ(g_EngineState.transitionDuration, 30);
    EXPECT_TRUE(g_EngineState.transitionHold);
    EXPECT_TRUE(g_EngineState.transitionKind);
    SetVar(2, 45);
    RunList({Cmd(160, {-1, 30, V(2)})});
    EXPECT_EQ(g_SystemState.transitionSettingDuration, 45);
    EXPECT_FALSE(g_EngineState.transitionHold);

    // The capture waits for an open message, then copies the screen.
    g_EngineState.transitionCapture = 7;
    g_EngineState.messageText = "shown";
    std::vector<EventCommand> list = Commands({Cmd(161), Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(Var(0), 0);
    EXPECT_FALSE(g_EngineState.screenCaptured);
    g_EngineState.messageText.clear();
    world_.draws.clear();
    const int copy = world_.nextHandle;   // the capture's pixels kept in memory
    Frame(in);
    EXPECT_EQ(Var(0), 1);
    EXPECT_TRUE(g_EngineState.screenCaptured);
    EXPECT_EQ(world_.draws, (std::vector<state_test::DrawCall>{
                                {"copyScreen", {640, 480, 7}}, {"softImage", {640, 480}}, {"capture", {copy}}}));

    // The start takes the capture; without one it captures first.
    for (bool captured : {true, false}) {
        SCOPED_TRACE(captured ? "after 161" : "without 161");
        g_EngineState.transitionRunning = false;
        g_EngineState.screenCaptured = captured;
        world_.draws.clear();
        RunList({Cmd(162)});
        EXPECT_TRUE(g_EngineState.transitionRunning);
        EXPECT_FALSE(g_EngineState.screenCaptured);
        EXPECT_EQ(g_EngineState.transitionCounter, 45);
        const std::vector<state_test::DrawCall> capture = {{"copyScreen", {640, 480, 7}}, {"capture", {copy}}};
        EXPECT_EQ(world_.draws, captured ? std::vector<state_test::DrawCall>() : capture);
    }
    // A running transition makes 162 wait.
    std::vector<EventCommand> again = Commands({Cmd(162), Set(0, 2)});
    Game_EventInterpreter waiting;
    waiting.Setup(&again, -1, -1);
    Frame(waiting);
    EXPECT_EQ(Var(0), 1);
    g_EngineState.transitionRunning = false;
    Frame(waiting);
    EXPECT_EQ(Var(0), 2);
}

TEST_F(InterpreterTest, MapDisplayFreezesIntoItsCapture) {
    g_EngineState.frozenScreen = 9;
    const int copy = world_.nextHandle;   // the capture's pixels kept in memory
    RunList({Cmd(177)});
    EXPECT_EQ(g_SystemState.mapDisplayShown, 0);
    EXPECT_EQ(world_.draws, (std::vector<state_test::DrawCall>{
                                {"copyScreen", {640, 480, 9}}, {"softImage", {640, 480}}, {"capture", {copy}}}));
    RunList({Cmd(178)});
    EXPECT_EQ(g_SystemState.mapDisplayShown, 1);
}

class MapScreenTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_MapState = Game_MapState();
        savedX_ = g_Player.x, savedY_ = g_Player.y;
    }
    void TearDown() override {
        g_MapState = Game_MapState();
        g_Player.x = savedX_, g_Player.y = savedY_;
        InterpreterTest::TearDown();
    }
    int32_t savedX_ = 0, savedY_ = 0;
};

TEST_F(MapScreenTest, ShakeStartsAndStopsPerAxis) {
    // Strength exponent 2, speed exponent 3, 10 frames.
    RunList({Cmd(280, {2 | 3 << 4 | 0 << 8, 10}), Cmd(280, {1 | 1 << 4 | 1 << 8, V(1)})});
    EXPECT_EQ(g_MapState.shakeY.strength, 4);
    EXPECT_EQ(g_MapState.shakeY.speed, 8);
    EXPECT_EQ(g_MapState.shakeY.framesLeft, 11);
    EXPECT_EQ(g_MapState.shakeX.strength, 2);
    EXPECT_EQ(g_MapState.shakeX.framesLeft, 1);   // V(1) holds 0
    RunList({Cmd(280, {3 << 8, 50})});             // action 3: nothing
    EXPECT_EQ(g_MapState.shakeY.framesLeft, 11);
    RunList({Cmd(280, {2 << 8})});
    EXPECT_EQ(g_MapState.shakeY.framesLeft, 0);
    EXPECT_EQ(g_MapState.shakeX.framesLeft, 0);
}

TEST_F(MapScreenTest, ScrollsByTilesOrPixelsAndBackToThePlayer) {
    struct Case {
        const char* name;
        int tile;
        std::vector<int32_t> args;
        int32_t remainX, dirX, remainY, dirY;
        bool wait;
        int scale = 1;
    } cases[] = {
        {"one tile right at T = 16", 16, {0, 1, 0}, 64, 6, 0, 8, false},
        {"one pixel with bit 9", 16, {0x200, 1, -3}, 4, 6, 12, 8, false},
        {"two tiles down, waiting", 32, {0x100 | 5 << 4, 0, 2}, 0, 4, 256, 2, true},
        // Player at half tiles (30, 4) of a 50 x 40 map, display at (0, 100):
        // x target ((30 + 1) x 32 - 640) x 2 = 704; y target below 0 is 0.
        {"back to the player", 32, {1}, 704, 6, 100, 8, false},
        // A 320 x 240 game in a 640 x 480 window centres on its own screen:
        // x target ((30 + 1) x 16 - 320) x 2 = 352 (not the 640-pixel window's
        // 0); y again 0.
        {"back to the player at scale 2", 16, {1}, 352, 6, 100, 8, false, 2},
    };
    g_Player.x = 30, g_Player.y = 4;
    const int savedScale = ScreenScale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileSize = c.tile;
        ScreenScale = c.scale;
        g_MapState = Game_MapState();
        g_MapState.mapData.info.width = 50;
        g_MapState.mapData.info.height = 40;
        g_MapState.displayY = 100;
        std::vector<EventCommand> list = Commands({Cmd(281, c.args)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        map_.scrolling = true;   // keeps a waiting interpreter at its wait
        Frame(in);
        EXPECT_EQ(g_MapState.scrollRemainX, c.remainX);
        EXPECT_EQ(g_MapState.scrollDirX, c.dirX);
        EXPECT_EQ(g_MapState.scrollRemainY, c.remainY);
        EXPECT_EQ(g_MapState.scrollDirY, c.dirY);
        EXPECT_EQ(in.waitingForScroll, c.wait);
    }
    ScreenScale = savedScale;
    RunList({Cmd(281, {2})});
    EXPECT_EQ(g_SystemState.scrollLock, 1);
    RunList({Cmd(281, {3})});
    EXPECT_EQ(g_SystemState.scrollLock, 0);
}

TEST_F(MapScreenTest, ScrollBackToThePlayerStopsAtTheMapEdgeOfTheGameScreen) {
    // The player stands on the bottom-right tile of a 30 x 20 map; the view
    // goes as far right and down as the map lets a screen of this size go.
    struct Case {
        const char* name;
        int tile, width, height;
        int32_t remainX, remainY;
    } cases[] = {
        // 960 x 540 with 48-pixel chips: 11.25 rows on screen; the bottom
        // edge is (20 x 48 - 540) x 4 = 1680, the right (30 x 48 - 960) x 4.
        {"a screen of fewer than 15 rows", 48, 960, 540, 1920, 1680},
        // 800 x 600 with 32-pixel chips: 25 columns and 18.75 rows.
        {"a screen of more than 20 columns", 32, 800, 600, 640, 160},
        {"640 x 480 with 32-pixel chips", 32, 640, 480, 1280, 640},
    };
    const int savedTile = TileSize, savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    g_Player.x = 58, g_Player.y = 38;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileSize = c.tile, ScreenWidth = c.width, ScreenHeight = c.height;
        g_MapState = Game_MapState();
        g_MapState.mapData.info.width = 30;
        g_MapState.mapData.info.height = 20;
        RunList({Cmd(281, {1 | 3 << 4})});
        EXPECT_EQ(g_MapState.scrollRemainX, c.remainX);
        EXPECT_EQ(g_MapState.scrollRemainY, c.remainY);
        for (int f = 0; f < 1000 && (g_MapState.scrollRemainX > 0 || g_MapState.scrollRemainY > 0); ++f)
            g_MapState.Update();
        // The player's tile lies wholly on the screen.
        const int32_t screenX = 29 * c.tile - g_MapState.displayX / 4, screenY = 19 * c.tile - g_MapState.displayY / 4;
        EXPECT_LE(screenX + c.tile, c.width);
        EXPECT_LE(screenY + c.tile, c.height);
    }
    TileSize = savedTile, ScreenWidth = savedWidth, ScreenHeight = savedHeight;
}

TEST_F(MapScreenTest, ScrollBackToThePlayerTakesTheShortWayAroundALoopingMap) {
    // A 12 x 9 map looping both ways, 32-pixel chips on an 800 x 600 screen:
    // a lap is 4 x 12 x 32 = 1536 quarter pixels across and 1152 down. The
    // player stands on half tiles (23, 17), just left of and above the seams;
    // the view that centres it is at (-64, -48). The view's position may lie
    // whole laps away from that after the player crossed a seam (a scroll
    // left or up wraps it), and the scroll goes the short way to the player.
    struct Case {
        const char* name;
        int32_t displayX, displayY;
        int32_t remainX, dirX, remainY, dirY;
    } cases[] = {
        {"centred a lap on", -64 + 1536, -48 + 1152, 0, 4, 0, 8},
        {"a tile right of and below the player, a lap on", -64 + 1536 + 128, -48 + 1152 + 128, 128, 4, 128, 8},
        {"a tile left of and above the player, laps back", -64 - 2 * 1536 - 128, -48 - 3 * 1152 - 128, 128, 6,
         128, 2},
        {"a tile right of and below the player", -64 + 128, -48 + 128, 128, 4, 128, 8},
    };
    const int savedTile = TileSize, savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    TileSize = 32, ScreenWidth = 800, ScreenHeight = 600;
    g_Player.x = 23, g_Player.y = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MapState = Game_MapState();
        g_MapState.mapData.info.width = 12;
        g_MapState.mapData.info.height = 9;
        g_MapState.loopX = g_MapState.loopY = true;
        g_MapState.displayX = c.displayX, g_MapState.displayY = c.displayY;
        RunList({Cmd(281, {1 | 3 << 4})});
        EXPECT_EQ(g_MapState.scrollRemainX, c.remainX);
        EXPECT_EQ(g_MapState.scrollDirX, c.dirX);
        EXPECT_EQ(g_MapState.scrollRemainY, c.remainY);
        EXPECT_EQ(g_MapState.scrollDirY, c.dirY);
    }
    TileSize = savedTile, ScreenWidth = savedWidth, ScreenHeight = savedHeight;
}

} // namespace
} // namespace interpreter_test
