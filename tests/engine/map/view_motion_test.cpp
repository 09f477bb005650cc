#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/game_system_state.h"
#include "engine/shell/engine_globals.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// 32-pixel tiles on a 640 x 480 screen; each test runs at 60 (N = 1) and
// 30 (N = 2) frames per second.
class MapViewTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        saved_[0] = TileSize, saved_[1] = ScreenScale, saved_[2] = ScreenWidth, saved_[3] = ScreenHeight;
        saved_[4] = FrameInterval;
        TileSize = 32, ScreenScale = 1, ScreenWidth = 640, ScreenHeight = 480;
        FrameInterval = GetParam();
    }
    void TearDown() override {
        TileSize = saved_[0], ScreenScale = saved_[1], ScreenWidth = saved_[2], ScreenHeight = saved_[3];
        FrameInterval = saved_[4];
    }
    static Game_MapState Map(int32_t w, int32_t h, bool loopX = false, bool loopY = false) {
        Game_MapState map;
        map.mapId = 1;
        map.mapData.info.width = w;
        map.mapData.info.height = h;
        SizeMapLayers(map.mapData);
        map.loopX = loopX, map.loopY = loopY;
        return map;
    }

private:
    int saved_[5];
};

INSTANTIATE_TEST_SUITE_P(FrameFactor, MapViewTest, ::testing::Values(1, 2));

TEST_P(MapViewTest, ScrollStepsStayInsideANonLoopingMap) {
    // 30 x 20 tiles: the largest display position is (960 - 640) x 4 = 1280
    // across and (640 - 480) x 4 = 640 down.
    Game_MapState map = Map(30, 20);
    map.ScrollRight(1000);
    EXPECT_EQ(map.displayX, 1000);
    map.ScrollRight(1000);
    EXPECT_EQ(map.displayX, 1280);
    map.ScrollLeft(300);
    EXPECT_EQ(map.displayX, 980);
    map.ScrollLeft(5000);
    EXPECT_EQ(map.displayX, 0);
    map.ScrollDown(5000);
    EXPECT_EQ(map.displayY, 640);
    map.ScrollUp(40);
    EXPECT_EQ(map.displayY, 600);

    Game_MapState narrow = Map(10, 10);   // narrower and lower than the screen
    narrow.ScrollRight(100);
    narrow.ScrollDown(100);
    EXPECT_EQ(narrow.displayX, 0);
    EXPECT_EQ(narrow.displayY, 0);
}

TEST_P(MapViewTest, ScrollOnALoopingMapWrapsWhenGoingBack) {
    Game_MapState map = Map(10, 10, true, true);   // 4 x 10 x 32 = 1280 around
    for (int i = 0; i < 5; ++i) map.ScrollRight(400);
    EXPECT_EQ(map.displayX, 2000);
    map.ScrollLeft(0);
    EXPECT_EQ(map.displayX, 720);
    map.ScrollLeft(900);
    EXPECT_EQ(map.displayX, 1100);   // (1280 - 900 + 720) mod 1280
    map.ScrollUp(100);
    EXPECT_EQ(map.displayY, 1180);
    map.ScrollDown(200);
    EXPECT_EQ(map.displayY, 1380);

    Game_MapState empty = Map(0, 0, true, true);
    empty.displayX = 7;
    empty.ScrollLeft(3);   // no width to wrap by: left alone, never divided by
    EXPECT_EQ(empty.displayX, 7);
}

TEST_P(MapViewTest, ScrollCommandOverFrames) {
    struct Row {
        const char* name;
        int32_t dx, dy, speed, startY;
        int32_t stepX, stepY, frames, endX, endY;
    };
    const Row rows[] = {
        // Speed 0: half a pixel (2 quarter pixels) a frame, one tile in 2T frames.
        {"one tile at speed 0", 128, 0, 0, 0, 2, 1, 64, 128, 0},
        // Speed 3: 16 a frame along the line, 9.6 and 12.8 per axis, truncated.
        {"diagonal up-right at speed 3", 300, -400, 3, 1000, 9, 12, 34, 300, 600},
        // Speed 8: the whole distance in one frame.
        {"speed 8", 2048, 1024, 8, 0, 117234, 29308, 1, 2048, 1024},
        {"speed 9", -256, 0, 9, 0, 512, 1, 1, 0, 0},
        {"nothing", 0, 0, 3, 0, 1, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Game_MapState map = Map(100, 100);
        map.displayX = r.dx < 0 ? 256 : 0;
        map.displayY = r.startY;
        map.StartScroll(r.dx, r.dy, r.speed);
        EXPECT_EQ(map.scrollStepX, r.stepX);
        EXPECT_EQ(map.scrollStepY, r.stepY);
        int frames = 0;
        while ((map.scrollRemainX > 0 || map.scrollRemainY > 0) && frames < 1000) {
            map.Update();
            ++frames;
        }
        EXPECT_EQ(frames, r.frames);
        EXPECT_EQ(map.displayX, r.endX);
        EXPECT_EQ(map.displayY, r.endY);
    }
}

TEST_P(MapViewTest, SpeedZeroScrollPositionsFrameByFrame) {
    Game_MapState map = Map(100, 100);
    map.StartScroll(0, 7, 0);   // down, 2 a frame, the last frame 1
    std::vector<int32_t> seen;
    for (int i = 0; i < 5; ++i) {
        map.Update();
        seen.push_back(map.displayY);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 4, 6, 7, 7}));
    EXPECT_EQ(map.scrollDirY, 2);
    EXPECT_EQ(map.scrollRemainY, 0);
}

TEST_P(MapViewTest, ShakeOffsetsOverFrames) {
    // Strength 2^2, speed 2^3: a step of (8 x 4 x 64 / N) / 10 per frame in
    // 1/2048 tile, turning beyond 4 x 128; pixels = 32 x offset / 2048.
    Game_MapState map = Map(20, 15);
    StartScreenShake(map, 2, 3, 1, 3);
    std::vector<int32_t> pixels;
    for (int i = 0; i < 20 && (i == 0 || map.shakeX.offset != 0); ++i) {
        map.Update();
        pixels.push_back(map.shakeOffsetX);
        EXPECT_EQ(map.shakeOffsetY, 0);
    }
    const std::vector<int32_t> want60 = {3, 6, 9, 6, 3, 0};
    const std::vector<int32_t> want30 = {1, 3, 4, 6, 7, 9, 7, 6, 4, 3, 1, 0};
    EXPECT_EQ(pixels, GetParam() == 1 ? want60 : want30);
    EXPECT_EQ(map.shakeX.framesLeft, 0);
}

TEST_P(MapViewTest, ShakeStartsEndsAndRunsOn) {
    Game_MapState map = Map(20, 15);
    StartScreenShake(map, 2, 3, 0, 0);   // vertical, no frames: never moves
    map.Update();
    EXPECT_EQ(map.shakeY.offset, 0);
    EXPECT_EQ(map.shakeY.framesLeft, 0);

    StartScreenShake(map, 0, 0, 0, 1);   // step (64 / N) / 10: 6 or 3
    int32_t step = 64 / GetParam() / 10;
    map.Update();
    map.Update();
    EXPECT_EQ(map.shakeY.offset, 2 * step);
    EXPECT_EQ(map.shakeY.framesLeft, 0);
    for (int i = 0; i < 200; ++i) map.Update();   // runs on until it crosses the rest position
    EXPECT_EQ(map.shakeY.offset, 0);

    StartScreenShake(map, 1, 1, 1, 99999);   // counts from 100000: never down
    for (int i = 0; i < 50; ++i) map.Update();
    EXPECT_EQ(map.shakeX.framesLeft, 100000);
    EXPECT_NE(map.shakeX.offset, 0);
    int32_t offset = map.shakeX.offset;
    StartScreenShake(map, 1, 1, 7, 5);   // no such axis
    EXPECT_EQ(map.shakeX.framesLeft, 100000);
    EXPECT_EQ(map.shakeX.offset, offset);
}

TEST_P(MapViewTest, ZoomOverFramesAndRestartedHalfWay) {
    Game_MapState map = Map(20, 15);
    map.StartZoom(100, 50, 200, 4);
    EXPECT_EQ(map.zoom.startX, 100);   // from the unzoomed view: no pan
    struct Frame { int32_t x, y, percent; };
    std::vector<Frame> seen;
    auto step = [&] {
        map.Update();
        seen.push_back({map.zoom.currentX, map.zoom.currentY, map.zoom.currentPercent});
    };
    step();
    step();
    // Half-way (150 %), a zoom back to 100 % at (0, 0) over 2 frames starts
    // from what is shown now.
    map.StartZoom(0, 0, 100, 2);
    EXPECT_EQ(map.zoom.startPercent, 150);
    EXPECT_EQ(map.zoom.startX, 100);
    EXPECT_EQ(map.zoom.startY, 50);
    step();
    step();
    step();
    const int32_t want[][3] = {{100, 50, 125}, {100, 50, 150}, {50, 25, 125}, {0, 0, 100}, {0, 0, 100}};
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].x, want[i][0]);
        EXPECT_EQ(seen[i].y, want[i][1]);
        EXPECT_EQ(seen[i].percent, want[i][2]);
    }
    EXPECT_EQ(map.zoom.startPercent, 100);

    map.StartZoom(10, 20, 300, 0);   // no frames: at the next update
    map.Update();
    EXPECT_EQ(map.zoom.currentPercent, 300);
    EXPECT_EQ(map.zoom.currentX, 10);
    // Extreme values neither overflow nor lose the target.
    map.zoom = ZoomState();
    map.StartZoom(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX);
    map.zoom.startX = INT32_MIN;
    map.Update();
    // One frame of 2^31 - 1 from the far end: max - (2^32 - 1)(2^31 - 2) / (2^31 - 1).
    EXPECT_EQ(map.zoom.currentX, INT32_MIN + 3);
    StartScreenShake(map, 40, 40, 1, 2);
    map.Update();
    EXPECT_GT(map.shakeX.offset, 0);

    // A zoom given no frames shows its target when the next one starts.
    map.StartZoom(10, 20, 300, -5);
    map.Update();
    map.StartZoom(0, 0, 100, 4);
    EXPECT_EQ(map.zoom.startPercent, 300);
    EXPECT_EQ(map.zoom.startX, 10);
    EXPECT_EQ(map.zoom.startY, 20);

    // A zoom whose length reads 0 (as save data may hold) never divides.
    map.zoom.targetPercent = 200, map.zoom.startPercent = 100, map.zoom.framesLeft = 3, map.zoom.totalFrames = 0;
    map.Update();
    EXPECT_EQ(map.zoom.currentPercent, 0);   // 200 - 100 x 2 / 1
}

} // namespace

namespace {

// The view placed on a half-tile position: the centre of the square in the
// middle of the 640 x 480 screen, shifted by the camera offsets, kept
// inside a map that does not loop. Quarter pixels: (2x + 2) x 32 - 2 x 640
// - 4 ox across and (2y + 2) x 32 - 2 x 480 - 4 oy down, limited to
// 4 x (30 x 32 - 640) = 1280 and 4 x (20 x 32 - 480) = 640.
TEST(CenterMapDisplayOn, CentresOnTheSquareAndStaysInsideTheMap) {
    const int saved[4] = {TileSize, ScreenScale, ScreenWidth, ScreenHeight};
    TileSize = 32, ScreenScale = 1, ScreenWidth = 640, ScreenHeight = 480;
    struct Case {
        int32_t x, y, offsetX, offsetY;
        bool loop;
        int32_t displayX, displayY;
    } cases[] = {
        {30, 20, 0, 0, false, 2 * 31 * 32 - 1280, 2 * 21 * 32 - 960},   // (704, 384): the map's middle
        {0, 0, 0, 0, false, 0, 0},                                      // the upper-left corner stops at 0
        {58, 38, 0, 0, false, 1280, 640},                               // the lower-right corner stops at the edge
        {30, 20, 10, -5, false, 704 - 40, 384 + 20},                    // the camera offsets shift the view
        {0, 0, 0, 0, true, 64 - 1280, 64 - 960},                        // a looping map is not limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " loop " << c.loop);
        g_MapState.mapData.info.width = 30;
        g_MapState.mapData.info.height = 20;
        g_MapState.loopX = g_MapState.loopY = c.loop;
        g_SystemState.cameraOffsetX = c.offsetX;
        g_SystemState.cameraOffsetY = c.offsetY;
        CenterMapDisplayOn(c.x, c.y);
        EXPECT_EQ(g_MapState.displayX, c.displayX);
        EXPECT_EQ(g_MapState.displayY, c.displayY);
    }
    g_MapState = Game_MapState();
    g_SystemState.cameraOffsetX = g_SystemState.cameraOffsetY = 0;
    TileSize = saved[0], ScreenScale = saved[1], ScreenWidth = saved[2], ScreenHeight = saved[3];
}

} // namespace
