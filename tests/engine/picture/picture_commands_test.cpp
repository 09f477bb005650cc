// The show, move and erase commands and the per-frame update: targets,
// from-values and countdowns, read back per frame through the properties
// (which compute the current values as the drawing does). Expected values
// come from target + (from - target) x left / total by hand.
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_draw.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/error_report.h"
#include "picture_fixture.h"
#include <gtest/gtest.h>

namespace picture_test {
namespace {

constexpr int K = kPictureKeep;
constexpr int kNeutral = 0x646464;

class PictureCommandTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        AddFile("a.png", 100, 50);
        AddFile("b.png", 64, 64);
        AddFile("four.png", 400, 100);
    }
    // A show acting at once of one image cell.
    static void ShowAt(Game_ScreenPicture& p, const std::string& name, int x, int y, int frames = 0,
                       int anchor = 0, int zoom = 100, int opacity = 255, int divX = 1) {
        p.Show(divX, 1, x, y, 1, opacity, 0, frames, zoom, zoom, 0, anchor, kNeutral, 0, 0, 0, name);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) g_PictureList.Update();
    }
    static int X(int n) { return GetPictureProperty(*Find(n), 0); }
};

TEST(PictureColourTest, PercentsBecomeOffsets) {
    const int cases[][2] = {{0, -254}, {200, 254}, {50, -127}, {150, 127}, {101, 2}, {100, 0}};
    for (const auto& c : cases) EXPECT_EQ(ColourPercentToOffset(c[0]), c[1]) << c[0];
    int32_t o[3];
    ColourWordToOffsets(0x00C800, o);
    EXPECT_EQ(o[0], -254);
    EXPECT_EQ(o[1], 254);
    EXPECT_EQ(o[2], -254);
}

TEST_F(PictureCommandTest, FirstShowFadesInAtItsTargets) {
    Game_ScreenPicture& p = Insert(1);
    p.Show(1, 1, 10, 20, 1, 255, 0, 30, 150, 150, 900, 0, 0x966464, 0, 0, 0, "a.png");
    EXPECT_EQ(p.hidden, 0);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.xFrom, 10);
    EXPECT_EQ(p.zoomXFrom, 150);
    EXPECT_EQ(p.angleFrom, 900);
    EXPECT_EQ(p.opacityFrom, 0);
    EXPECT_EQ(p.colorOffset[0], 127);
    EXPECT_EQ(p.colorOffsetFrom[0], 127);
    EXPECT_EQ(p.moveFramesLeft, 30);
    EXPECT_EQ(p.cellWidth, 100);
    EXPECT_EQ(p.sourceName, "a.png");
    // Opacity per frame: 255 + (0 - 255) x left / 30.
    const int table[][2] = {{1, 255 - 255 * 29 / 30}, {15, 255 - 255 * 15 / 30}, {30, 255}, {31, 255}};
    int done = 0;
    for (const auto& row : table) {
        Frames(row[0] - done);
        done = row[0];
        EXPECT_EQ(GetPictureProperty(*Find(1), 5), row[1]) << "frame " << row[0];
        EXPECT_EQ(X(1), 10);
    }
}

TEST_F(PictureCommandTest, MoveStepsFromTheFirstFrame) {
    ShowAt(Insert(1), "a.png", 0, 0);
    Frames(1);
    Find(1)->Move(100, 40, K, 55, 15, 60, 200, 200, 600, kNeutral, 0, 0);
    // x = 100 + (0 - 100) x left / 60, truncating; opacity 55 + 200 x left / 60.
    const int table[][5] = {
        // frame, x, y, opacity, angle
        {1, 2, 40 - 40 * 59 / 60, 55 + 200 * 59 / 60, 600 - 600 * 59 / 60},
        {30, 50, 20, 155, 300},
        {59, 99, 40, 58, 590},
        {60, 100, 40, 55, 600},
        {70, 100, 40, 55, 600},
    };
    int done = 0;
    for (const auto& row : table) {
        Frames(row[0] - done);
        done = row[0];
        Game_ScreenPicture& p = *Find(1);
        EXPECT_EQ(GetPictureProperty(p, 0), row[1]) << row[0];
        EXPECT_EQ(GetPictureProperty(p, 1), row[2]) << row[0];
        EXPECT_EQ(GetPictureProperty(p, 5), row[3]) << row[0];
        EXPECT_EQ(GetPictureProperty(p, 6), row[4]) << row[0];
    }
    EXPECT_EQ(GetPictureProperty(*Find(1), 11), 200);
}

TEST_F(PictureCommandTest, MovesChainFromTheValuesOfTheMoment) {
    ShowAt(Insert(1), "a.png", 0, 0);
    Frames(1);
    Find(1)->Move(100, 0, K, 55, 15, 60, K, K, K, kNeutral, 0, 0);
    Frames(30);
    // Half way: x 50, opacity 155. The same move again continues from there.
    Find(1)->Move(100, 0, K, 55, 15, 60, K, K, K, kNeutral, 0, 0);
    Game_ScreenPicture& p = *Find(1);
    EXPECT_EQ(p.xFrom, 100 + (0 - 100) * 29 / 60);
    EXPECT_EQ(p.opacityFrom, 55 + 200 * 29 / 60);
    Frames(58);
    EXPECT_EQ(X(1), 100 - 48 * 2 / 60);
    Frames(2);
    EXPECT_EQ(X(1), 100);

    // A relative move while a 20-frame move from 0 to 100 is half done.
    ShowAt(Insert(2), "a.png", 0, 0);
    Frames(1);
    Find(2)->Move(100, 0, K, K, 15, 20, K, K, K, kNeutral, 0, 0);
    Frames(10);
    EXPECT_EQ(X(2), 50);
    Find(2)->Move(10, 0, K, K, 15, 20, K, K, K, kNeutral, 0, 1);
    EXPECT_EQ(Find(2)->xFrom, 100 + (0 - 100) * 9 / 20);
    EXPECT_EQ(Find(2)->x, Find(2)->xFrom + 10);
}

TEST_F(PictureCommandTest, TheLowestFrameCountEndsAtOnce) {
    // A length of -2^31 (from a variable) is a length below 1: the picture
    // stands at its target from the next frame and stays there.
    using Start = void (*)(Game_ScreenPicture&, int);
    const Start starts[] = {
        [](Game_ScreenPicture& p, int f) { p.Move(100, 0, K, K, 15, f, K, K, K, kNeutral, 0, 0); },
        [](Game_ScreenPicture& p, int f) { ShowAt(p, "a.png", 100, 0, f); },
        [](Game_ScreenPicture& p, int f) {
            p.MoveExtended(100, 0, 200, 0, 100, 50, 200, 50, K, K, 15, f, K, K, K, kNeutral, 0, 0);
        },
    };
    for (size_t i = 0; i < std::size(starts); ++i) {
        ResetPictures();
        ShowAt(Insert(1), "a.png", 0, 0);
        Frames(1);
        starts[i](*Find(1), INT32_MIN);
        for (int frame = 1; frame <= 3; ++frame) {
            Frames(1);
            EXPECT_EQ(Find(1)->moveFramesLeft, -1) << i << " frame " << frame;
            EXPECT_EQ(X(1), i == 2 ? 150 : 100) << i << " frame " << frame;
        }
    }
}

TEST_F(PictureCommandTest, MoveChangesTheZoomOnlyWhenBothAreGiven) {
    ShowAt(Insert(1), "a.png", 0, 0);
    Find(1)->Move(0, 0, K, K, 15, 0, 150, K, K, kNeutral, 0, 0);
    EXPECT_EQ(Find(1)->zoomX, 100);
    EXPECT_EQ(Find(1)->zoomY, 100);
    Find(1)->Move(0, 0, K, K, 15, 0, 150, 100, K, 0x1000000, 0, 0);
    EXPECT_EQ(Find(1)->zoomX, 150);
    EXPECT_EQ(Find(1)->zoomY, 100);
    Frames(1);
    EXPECT_EQ(GetPictureProperty(*Find(1), 7), 150);
    Find(1)->Move(0, 0, K, K, 15, 0, 100, 150, K, kNeutral, 0, 0);
    Frames(1);
    const int expected[][2] = {{7, 150}, {11, 100}, {12, 150}};
    for (const auto& e : expected) EXPECT_EQ(GetPictureProperty(*Find(1), e[0]), e[1]) << e[0];
}

TEST_F(PictureCommandTest, AnAnchorChangeStartsWhereThePictureWas) {
    ShowAt(Insert(1), "a.png", 200, 200, 0, 0, 200);
    Frames(1);
    // Cells of 100 x 50 at 200 %: the centre anchor lies (100, 50) from the corner.
    ShowAt(*Find(1), "a.png", 400, 300, 60, 1, 200);
    Game_ScreenPicture& p = *Find(1);
    EXPECT_EQ(p.xFrom, 300);
    EXPECT_EQ(p.yFrom, 250);
    EXPECT_EQ(p.anchorFrom, 1);
    EXPECT_EQ(p.opacityFrom, 255);   // no fade-in on a second show
}

TEST_F(PictureCommandTest, DivisionChecks) {
    world_.testPlay = true;
    ShowAt(Insert(1), "a.png", 0, 0);
    Find(1)->Show(0, 3, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "b.png");
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(Find(1)->divisionsX, 1);
    EXPECT_EQ(Find(1)->divisionsY, 3);
    EXPECT_EQ(Find(1)->erased, 0);

    world_.testPlay = false;
    Find(1)->Show(3, 0, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "b.png");
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(Find(1)->divisionsY, 1);

    Find(1)->Show(100, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "b.png");
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(Find(1)->erased, 1);

    // 9999 cells pass the first limit but not the sprite limit.
    front_.otherGraphs = 32000 - 9999;
    ShowAt(Insert(2), "a.png", 0, 0);
    Find(2)->Show(99, 101, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "b.png");
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(Find(2)->erased, 1);

    // A figure takes its size unchecked.
    Insert(3).Show(640, 480, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 4, "<SQUARE>");
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(Find(3)->divisionsX, 640);
    EXPECT_EQ(Find(3)->divisionsY, 480);
}

TEST_F(PictureCommandTest, EnglishDivisionReportKeepsTheBlankBeforeTheNumber) {
    MessageLanguage = 1;
    ShowAt(Insert(7), "a.png", 0, 0);
    Find(7)->Show(100, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "b.png");
    const std::vector<std::string> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "[ERROR] Number of divisions of the pictures 7 is greater than or equal to 10,000!  > W100 H100 ");
}

TEST_F(PictureCommandTest, PatternBeyondTheCellsIsReported) {
    ShowAt(Insert(1), "four.png", 0, 0, 0, 0, 100, 255, 4);
    Find(1)->Show(4, 1, 0, 0, 5, 255, 0, 40, 100, 100, 0, 0, kNeutral, 0, 0, 0, "four.png");
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(Find(1)->pattern, 5);
    EXPECT_NE(Find(1)->moveFrames, 40);   // the transition length is not set

    Find(1)->Move(0, 0, 4, K, 15, 20, K, K, K, kNeutral, 0, 0);
    EXPECT_TRUE(TakeReports().empty());
    Insert(2).Show(50, 50, 0, 0, 5, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 4, "<CIRCLE>");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureCommandTest, FigureNames) {
    struct Case {
        const char* name;
        int kind, param, filled, line, reports, erased;
    } cases[] = {
        {"<TRI-UP>FRAME", 3, 4, 0, 1, 0, 0},     {"<TRI-up>", 3, -1, 1, 1, 1, 0},
        {"<LINE-0>", 1, -1, 1, 1, 0, 0},         {"<LINE-4>FRAME", 1, -1, 1, 4, 0, 0},
        {"<GRADX-911-119>", 4, 911119, 1, 1, 0, 0}, {"<GRADY-999-000>", 5, 999000, 1, 1, 0, 0},
        {"<SQUARE>FRAME", 0, -1, 0, 1, 0, 0},    {"<CIRCLE>", 2, -1, 1, 1, 0, 0},
        {"<GRADX-911-1190>", -1, -1, 1, 1, 1, 1}, {"<STAR>", -1, -1, 1, 1, 1, 1},
    };
    int n = 10;
    for (const Case& c : cases) {
        Game_ScreenPicture& p = Insert(n++);
        p.Show(40, 30, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 4, c.name);
        EXPECT_EQ(p.shapeKind, c.kind) << c.name;
        EXPECT_EQ(p.shapeParam, c.param) << c.name;
        EXPECT_EQ(p.shapeFilled, c.filled) << c.name;
        EXPECT_EQ(p.lineWidth, c.line) << c.name;
        EXPECT_EQ(p.isShape, 1) << c.name;
        EXPECT_EQ(int(TakeReports().size()), c.reports) << c.name;
        EXPECT_EQ(p.erased, c.erased) << c.name;
    }
    // A frame image is divided 3 x 3 whatever the figure's size.
    AddFile("frame.png", 48, 48);
    Game_ScreenPicture& f = Insert(1);
    f.Show(100, 60, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, 4, "frame.png");
    EXPECT_EQ(f.cellHandles[0].size(), 9u);
    EXPECT_EQ(f.shapeKind, -1);
    EXPECT_EQ(f.divisionsX, 100);
}

TEST_F(PictureCommandTest, CutPrefix) {
    AddFile("small.png", 30, 30);
    const struct {
        const char* file;
        int width, cellWidth;
    } cases[] = {{"a.png", 40, 40}, {"small.png", 20, 20}};
    int n = 1;
    for (const auto& c : cases) {
        Game_ScreenPicture& p = Insert(n++);
        ShowAt(p, std::string("<CUT/X10-50/Y0-20>") + c.file, 0, 0);
        EXPECT_EQ(p.cutEnabled, 1);
        EXPECT_EQ(p.cutX, 10);
        EXPECT_EQ(p.cutWidth, c.width) << c.file;
        EXPECT_EQ(p.cutY, 0);
        EXPECT_EQ(p.cutHeight, 20);
        EXPECT_EQ(p.cellWidth, c.cellWidth) << c.file;
        EXPECT_EQ(p.cellHeight, 20);
        EXPECT_EQ(p.sourceName, c.file);
    }
}

TEST_F(PictureCommandTest, DelayedCommandsQueueAndRunInOrder) {
    ShowAt(Insert(1), "a.png", 5, 5);
    Game_ScreenPicture& p = *Find(1);
    p.Show(1, 1, 50, 60, 1, 200, 0, 0, 100, 100, 0, 0, kNeutral, 3, 0, 0, "b.png");
    p.Move(70, 80, K, K, 15, 0, K, K, K, kNeutral, 3, 0);
    p.Erase(0, 5, 0x1000000);
    p.ShowString(0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 2, 0, "");
    p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 3, 0, 0, "missing.png");
    EXPECT_EQ(TakeReports().size(), 1u);   // the missing file; nothing queued for it
    ASSERT_EQ(p.delayedInts.size(), 4u);
    const std::vector<int32_t> show = {3, 0, 1, 1, 50, 60, 1, 200, 0, 0, 100, 100, 0, 0, kNeutral, 0};
    EXPECT_EQ(p.delayedInts[0], show);
    EXPECT_EQ(p.delayedStrings[0][0], "b.png");
    EXPECT_EQ(p.delayedInts[2], (std::vector<int32_t>{5, 3, 0, 0x1000000}));
    EXPECT_EQ(p.delayedInts[3][1], 1);
    EXPECT_EQ(p.x, 5);   // the picture on screen is untouched

    // At N = 1 a countdown of d runs in the (d + 1)-th step: the string
    // show (2) in the third, show and move (3) in queue order in the fourth;
    // the erase behind them keeps its place.
    Frames(1);
    EXPECT_EQ(Find(1)->delayedInts.size(), 4u);
    Frames(2);
    EXPECT_EQ(Find(1)->delayedInts.size(), 3u);
    EXPECT_EQ(Find(1)->isString, 1);
    Frames(1);
    ASSERT_EQ(Find(1)->delayedInts.size(), 1u);
    EXPECT_EQ(Find(1)->delayedInts[0][1], 3);
    EXPECT_EQ(Find(1)->isString, 0);
    EXPECT_EQ(Find(1)->sourceName, "b.png");
    EXPECT_EQ(Find(1)->x, 70);
    Frames(2);
    EXPECT_EQ(Find(1), nullptr);   // erased, queue empty, removed

    // N = 2: 3 -> 1 -> -1, then the entry runs.
    FrameInterval = 2;
    ShowAt(Insert(2), "a.png", 5, 5);
    Find(2)->Move(70, 80, K, K, 15, 0, K, K, K, kNeutral, 3, 0);
    Frames(2);
    EXPECT_EQ(Find(2)->delayedInts.size(), 1u);
    Frames(1);
    EXPECT_TRUE(Find(2)->delayedInts.empty());
    EXPECT_EQ(Find(2)->x, 70);
}

TEST_F(PictureCommandTest, DelayedEntriesTooShortForTheirKindAreDropped) {
    ShowAt(Insert(1), "a.png", 5, 5);
    Game_ScreenPicture& p = *Find(1);
    p.delayedInts = {{0, 2, 1, 2}, {0, 9}, {0}};
    p.delayedStrings = {{""}, {""}};
    Frames(1);
    EXPECT_TRUE(Find(1)->delayedInts.empty());
    EXPECT_TRUE(Find(1)->delayedStrings.empty());
    EXPECT_EQ(Find(1)->x, 5);
}

TEST_F(PictureCommandTest, ExtendedMoveStartsOnTheCurrentBox) {
    ShowAt(Insert(1), "a.png", 320, 240, 0, 1);
    Frames(1);
    Find(1)->MoveExtended(270, 215, 370, 215, 270, 265, 370, 265, K, K, 15, 10, K, K, K, kNeutral, 0, 0);
    Game_ScreenPicture& p = *Find(1);
    const double from[8] = {270, 370, 270, 370, 215, 215, 265, 265};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.cornerXFrom[i], from[i]) << i;
        EXPECT_EQ(p.cornerYFrom[i], from[4 + i]) << i;
    }
    EXPECT_EQ(p.freeTransform, 1);
    EXPECT_EQ(GetPictureProperty(p, 15), 370);

    // A move of a free-transform picture keeps the shape and centres it.
    Frames(10);
    Find(1)->Move(400, 300, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
    const double x[4] = {350, 450, 350, 450}, y[4] = {275, 275, 325, 325};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Find(1)->cornerX[i], x[i]) << i;
        EXPECT_EQ(Find(1)->cornerY[i], y[i]) << i;
    }
    EXPECT_EQ(GetPictureProperty(*Find(1), 0), 400);

    // A string picture is only moved.
    Game_ScreenPicture& s = Insert(2);
    s.ShowString(0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0, "abc");
    s.MoveExtended(30, 40, 0, 0, 0, 0, 0, 0, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
    EXPECT_EQ(s.freeTransform, 0);
    EXPECT_EQ(s.x, 30);
    EXPECT_EQ(s.y, 40);
}

TEST_F(PictureCommandTest, ExtendedMoveStartsOnAFarBox) {
    // A picture far right or zoomed far (values from variables) has its
    // right edge past the int range; its corners start there all the same.
    const struct { int number, x, zoom; double right; } cases[] = {
        {1, 2147483600, 100, 2147483700.0},
        {2, 1000000000, 2000000000, 3000000000.0},
    };
    for (const auto& c : cases) {
        Game_ScreenPicture& p = Insert(c.number);
        ShowAt(p, "a.png", c.x, 0, 0, 0, c.zoom);
        p.MoveExtended(0, 0, 0, 0, 0, 0, 0, 0, K, K, 15, 0, K, K, K, kNeutral, 0, 1);
        const double x[4] = {double(c.x), c.right, double(c.x), c.right};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.cornerX[i], x[i]) << c.x << " " << i;
        EXPECT_EQ(p.screenRect[1], c.right) << c.x;
        // The game reads the far corners held to the int range, not wrapped
        // round to the other end of it.
        EXPECT_EQ(GetPictureProperty(p, 15), INT32_MAX) << c.x;
        EXPECT_EQ(GetPictureProperty(p, 13), c.x) << c.x;
        EXPECT_EQ(GetPictureProperty(p, 0), int((2 * int64_t(c.x) + 2 * int64_t(INT32_MAX)) / 4)) << c.x;
    }
    // A move of the far picture to the left edge: its centre is taken from
    // the corners held to the int range, so it keeps its width rather than
    // landing far off the screen.
    Game_ScreenPicture& p = Insert(1);
    p.Move(0, 0, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
    EXPECT_EQ(p.cornerX[0], -23);
    EXPECT_EQ(p.cornerX[1], 77);
}

TEST_F(PictureCommandTest, FreeTransformMoveCentresFarCorners) {
    // Corners from variables far out: their sum, or the way from their
    // centre to the target, passes the int range.
    const struct { int left, top, x, y; } cases[] = {
        {1000000000, 1000000000, 0, 0},
        {-1500000000, -1500000000, 1500000000, 1500000000},
    };
    for (const auto& c : cases) {
        Game_ScreenPicture& p = Insert(1);
        ShowAt(p, "a.png", 0, 0);
        p.MoveExtended(c.left, c.top, c.left + 100, c.top, c.left, c.top + 50, c.left + 100, c.top + 50, K, K, 15, 0,
                       K, K, K, kNeutral, 0, 0);
        p.Move(c.x, c.y, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
        const double x[4] = {-50, 50, -50, 50}, y[4] = {-25, -25, 25, 25};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.cornerX[i], c.x + x[i]) << c.left << " " << i;
            EXPECT_EQ(p.cornerY[i], c.y + y[i]) << c.top << " " << i;
        }
    }
}

TEST_F(PictureCommandTest, ShowOfTheSameImageCentresFarCorners) {
    // A show of the image a free-transform picture has keeps the shape and
    // centres it; from some -1,500,000,000 to 1,500,000,000 the way there
    // passes the int range.
    Game_ScreenPicture& p = Insert(1);
    ShowAt(p, "a.png", 0, 0);
    const int l = -1500000000, t = -1500000000;
    p.MoveExtended(l, t, l + 100, t, l, t + 50, l + 100, t + 50, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
    ShowAt(p, "a.png", 1500000000, 1500000000);
    ASSERT_EQ(p.freeTransform, 1);
    const double x[4] = {-50, 50, -50, 50}, y[4] = {-25, -25, 25, 25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.cornerX[i], 1500000000 + x[i]) << i;
        EXPECT_EQ(p.cornerY[i], 1500000000 + y[i]) << i;
    }
}

TEST_F(PictureCommandTest, FarOutFreeTransformKeepsItsCentre) {
    // Four corners a thousand million pixels out add up past the int range.
    const int f = 1000000000;
    Game_ScreenPicture& p = Insert(1);
    p.ShowDivided(1, 1, f, f, f + 100, f, f, f + 50, f + 100, f + 50, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 0, 0,
                  5, "a.png");
    EXPECT_EQ(GetPictureProperty(p, 0), f + 50);
    EXPECT_EQ(GetPictureProperty(p, 1), f + 25);

    // Zoomed about its centre, the drawn corners spread from it.
    p.zoomX = p.zoomXFrom = p.zoomY = p.zoomYFrom = 200;
    DrawPicture(p, 0);
    const double drawn[8] = {f - 50, f + 150, f - 50, f + 150, f - 25, f - 25, f + 75, f + 75};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.screenCorners[i], drawn[i]) << i;

    // A move centres the shape on the new point.
    Frames(1);
    Find(1)->Move(400, 300, K, K, 15, 0, K, K, K, kNeutral, 0, 0);
    const double x[4] = {350, 450, 350, 450}, y[4] = {275, 275, 325, 325};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Find(1)->cornerX[i], x[i]) << i;
        EXPECT_EQ(Find(1)->cornerY[i], y[i]) << i;
    }
}

TEST_F(PictureCommandTest, ShowOfAnotherImageLeavesFreeTransform) {
    Game_ScreenPicture& p = Insert(1);
    p.ShowDivided(1, 1, 0, 0, 100, 0, 0, 50, 100, 50, 1, 255, 0, 0, 150, 150, 300, 0, kNeutral, 0, 0, 5, "a.png");
    EXPECT_EQ(p.freeTransform, 1);
    EXPECT_EQ(p.zoomX, 100);   // data version 312 or later
    EXPECT_EQ(p.angle, 0);
    Frames(1);
    ShowAt(*Find(1), "b.png", 10, 10, 20);
    EXPECT_EQ(Find(1)->freeTransform, 0);
    EXPECT_EQ(Find(1)->xFrom, 50);
    EXPECT_EQ(Find(1)->yFrom, 25);
}

TEST_F(PictureCommandTest, Erasures) {
    ShowAt(Insert(1), "a.png", 0, 0);
    Find(1)->Erase(30, 0, 0x1000000);
    Frames(2);
    Find(1)->Erase(0, 0, 0x1000000);   // ignored while fading
    EXPECT_EQ(Find(1)->erased, 0);
    EXPECT_EQ(GetPictureProperty(*Find(1), 9), 1);
    Frames(27);
    EXPECT_EQ(GetPictureProperty(*Find(1), 9), 1);
    Frames(1);
    EXPECT_EQ(Find(1), nullptr);

    for (int version : {330, 329}) {
        SetDataVersion(version);
        Game_ScreenPicture& p = Insert(2);
        ShowAt(p, "a.png", 0, 0);
        p.shakeCount = 5;
        p.drawOrderKey = 3;
        p.Erase(0, 0, 0x1000000);
        EXPECT_EQ(p.erased, 1);
        EXPECT_EQ(p.hidden, 0);
        EXPECT_EQ(p.shakeCount, version >= 330 ? 0 : 5) << version;
        EXPECT_EQ(p.drawOrderKey, version >= 330 ? 0 : 3) << version;
        Frames(1);
    }
}

// A blink or pulse meant to last for good (the largest frame count, from a
// variable) runs forward from its start like a short one.
TEST_F(PictureCommandTest, BlinkAndPulseOfTheLargestLengthRunForward) {
    Game_ScreenPicture& p = Insert(1);
    ShowAt(p, "four.png", 0, 0, 0, 0, 100, 255, 4);
    Find(1)->ApplyEffect(5, 100, 0, 0, INT32_MAX);
    Find(1)->ApplyEffect(7, 50, 50, 0, INT32_MAX);
    EXPECT_GT(Find(1)->pulseTimer, 0);
    const int32_t timer = Find(1)->pulseTimer;
    for (int i = 0; i < 3; ++i) Frames(1);
    EXPECT_EQ(Find(1)->blinkCounter, 3);
    EXPECT_EQ(Find(1)->pulseTimer, timer - 3);
    EXPECT_GT(Find(1)->pulseFrames, 0);
    EXPECT_EQ(timer, 2 * Find(1)->pulseFrames);
}

TEST_F(PictureCommandTest, PatternAnimationAndShake) {
    Game_ScreenPicture& p = Insert(1);
    ShowAt(p, "four.png", 0, 0, 0, 0, 100, 255, 4);
    p.animFirst = 1, p.animLast = 4, p.animStepFrames = 2, p.animTimer = 2, p.animMode = 2, p.animCurrent = 1;
    p.shakeCount = 3, p.shakeHalfPeriod = 1, p.shakePhase = 2;
    const int cells[] = {1, 2, 2, 3, 3, 4, 4, 3, 3, 2, 2, 1, 1, 2};
    const int shakes[] = {3, 2, 2, 1, 1, 0, 0, 0};
    for (int i = 0; i < 14; ++i) {
        Frames(1);
        EXPECT_EQ(Find(1)->animCurrent, cells[i]) << i;
        if (i < 8) {
            EXPECT_EQ(Find(1)->shakeCount, shakes[i]) << i;
        }
    }
    Find(1)->shakeCount = 100000, Find(1)->shakePhase = 1;
    for (int i = 0; i < 9; ++i) Frames(1);
    EXPECT_GE(Find(1)->shakeCount, 100000);
}

// A shake given a period of 2^30 frames or more (from a variable, as a
// shake that should never end) swings so slowly that the picture stays
// where it stands, rather than jumping a shake's width each frame.
TEST_F(PictureCommandTest, ShakesOfHugePeriodsBarelyMove) {
    ShowAt(Insert(1), "a.png", 100, 50);
    for (int f : {1 << 30, 1500000000, INT32_MAX}) {
        Find(1)->ApplyEffect(3, 40, 40, 100000, f);
        for (int i = 0; i < 3; ++i) {
            Frames(1);
            DrawPicture(*Find(1), 0);
            EXPECT_NEAR(Find(1)->screenRect[0], 100, 1) << f << ", frame " << i;
            EXPECT_NEAR(Find(1)->screenRect[2], 50, 1) << f << ", frame " << i;
        }
        EXPECT_EQ(Find(1)->shakeCount, 100000) << f;
    }
}

// An effect given a negative frame count (a variable gone below 0) never
// counts down: it stands at its target as one of 0 frames does, and the
// next effect turns from there, rather than overshooting by the count.
TEST_F(PictureCommandTest, EffectsOfNegativeFramesStandAtTheirTargets) {
    ShowAt(Insert(1), "a.png", 100, 50);
    for (int f : {0, -1, -5}) {
        Game_ScreenPicture& p = *Find(1);
        p.ApplyEffect(25, 0, 0, 0, 0);
        p.ApplyEffect(2, 40, 0, 0, f);
        p.ApplyEffect(12, 200, 200, 0, f);
        Frames(1);
        DrawPicture(p, 0);
        EXPECT_NEAR(p.screenRect[0], 140, 1) << f;
        EXPECT_NEAR(p.screenRect[1] - p.screenRect[0], 200, 1) << f;
        p.ApplyEffect(2, 0, 0, 0, 10);
        EXPECT_EQ(p.shiftXFrom, 40) << f;
        p.ApplyEffect(4, 0, 0, 200, f);
        p.ApplyEffect(4, 0, 0, 100, 10);
        EXPECT_EQ(p.scalePercentFrom, 200) << f;
    }
}

TEST_F(PictureCommandTest, FinishedErasuresLeaveInRuns) {
    for (int n : {5, 6, 7, 8}) ShowAt(Insert(n), "a.png", 0, 0);
    for (int n : {5, 6, 8}) Find(n)->erased = 1;
    // An erased picture with a queued show stays until the show has run.
    ShowAt(Insert(9), "a.png", 0, 0);
    Find(9)->Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 2, 0, 0, "b.png");
    Find(9)->erased = 1;
    pictureListChanged = 0;
    Frames(1);
    EXPECT_EQ(Numbers(), (std::vector<int>{7, 9}));
    EXPECT_EQ(pictureListChanged, 1);
    Frames(2);
    EXPECT_EQ(Numbers(), (std::vector<int>{7, 9}));
    EXPECT_EQ(Find(9)->sourceName, "b.png");
}

TEST_F(PictureCommandTest, DrawOrderFollowsKeysThenNumbers) {
    for (int n : {1, 2, 3}) ShowAt(Insert(n), "a.png", 0, 0);
    Find(1)->drawOrderKey = 5;
    Find(3)->drawOrderKey = -1;
    drawOrderKeyed = pictureListChanged = 1;
    Frames(1);
    ASSERT_EQ(drawOrderList.size(), 3u);
    EXPECT_EQ(drawOrderList[0]->number, 3);
    EXPECT_EQ(drawOrderList[1]->number, 2);
    EXPECT_EQ(drawOrderList[2]->number, 1);
    Find(1)->drawOrderKey = Find(3)->drawOrderKey = 0;
    pictureListChanged = 1;
    Frames(1);
    EXPECT_EQ(drawOrderKeyed, 0);
    EXPECT_EQ(pictureListChanged, 0);
}

TEST_F(PictureCommandTest, AnEraseThatClearsTheDrawOrderKeyReordersTheDrawing) {
    for (int n : {1, 2}) ShowAt(Insert(n), "a.png", 0, 0);
    Find(2)->ApplyEffect(28, -5, 0, 0, 0);
    Frames(1);
    ASSERT_EQ(drawOrderList.size(), 2u);
    EXPECT_EQ(drawOrderList[0]->number, 2);
    // Erased at once with a show waiting: back on the screen, it is drawn
    // in its number's place, as its key is 0 again.
    Find(2)->Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutral, 2, 0, 0, "a.png");
    Find(2)->Erase(0, 0, 0x1000000);
    EXPECT_EQ(Find(2)->drawOrderKey, 0);
    Frames(3);
    ASSERT_NE(Find(2), nullptr);
    EXPECT_EQ(Find(2)->erased, 0);
    std::vector<int> drawn;   // as the band walks them
    if (drawOrderKeyed)
        for (const Game_ScreenPicture* p : drawOrderList) drawn.push_back(p->number);
    else
        drawn = Numbers();
    EXPECT_EQ(drawn, (std::vector<int>{1, 2}));
}

TEST_F(PictureCommandTest, Properties) {
    ShowAt(Insert(1), "a.png", 0, 0);
    const int anchors[][2] = {{0, 0}, {1, 11}, {2, 2}, {3, 20}, {4, 22}, {5, 10}, {6, 12}, {9, 0}};
    for (const auto& a : anchors) {
        Find(1)->anchor = int16_t(a[0]);
        EXPECT_EQ(GetPictureProperty(*Find(1), 24), a[1]) << a[0];
    }
    for (int bad : {-1, 25, 10, 13}) EXPECT_EQ(GetPictureProperty(*Find(1), bad), -1) << bad;

    // The map scrolled by 40 pixels: a show that follows the map takes its
    // position on the map; a map-linked picture at x 50 reports 10.
    world_.hasMap = true;
    world_.scroll.scrollX = 160;
    Find(1)->Show(1, 1, 50, 0, 1, 255, 0x100, 0, 100, 100, 0, 0, kNeutral, 0, 0, 0, "a.png");
    EXPECT_EQ(Find(1)->x, 90);
    EXPECT_EQ(GetPictureProperty(*Find(1), 0), 50);
    Find(1)->x = Find(1)->xFrom = 50;
    EXPECT_EQ(GetPictureProperty(*Find(1), 0), 10);

    // Movie position near the end of a paused movie of 25 frames of 40 ms.
    front_.movieFrames = 25;
    front_.movieFrameTime = 40000;
    Find(1)->moviePlaying = 0;
    const int positions[][2] = {{980, 1000}, {970, 970}, {0, 0}};
    for (const auto& m : positions) {
        front_.moviePosition = m[0];
        EXPECT_EQ(GetPictureProperty(*Find(1), 21), m[1]) << m[0];
    }
    EXPECT_EQ(GetPictureProperty(*Find(1), 22), 1000);
}

TEST_F(PictureCommandTest, MouseOverTheBox) {
    ShowAt(Insert(1), "a.png", 100, 100);
    Frames(1);
    const int cases[][3] = {{100, 100, 1}, {200, 150, 1}, {99, 120, 0}, {150, 151, 0}};
    for (const auto& c : cases) {
        world_.mouseX = c[0], world_.mouseY = c[1];
        EXPECT_EQ(GetPictureProperty(*Find(1), 8), c[2]) << c[0] << "," << c[1];
    }
    // Turned by 90 degrees about its centre (150, 125): 50 wide, 100 tall.
    Find(1)->angle = Find(1)->angleFrom = 900;
    const int turned[][3] = {{150, 80, 1}, {110, 125, 0}, {130, 170, 1}};
    for (const auto& c : turned) {
        world_.mouseX = c[0], world_.mouseY = c[1];
        EXPECT_EQ(GetPictureProperty(*Find(1), 8), c[2]) << c[0] << "," << c[1];
    }
}

TEST_F(PictureCommandTest, StringPictureOriginIsItsBoxCorner) {
    Game_ScreenPicture& p = Insert(1);
    p.ShowString(100, 50, 1, 255, 0, 0, 100, 100, 0, 1, kNeutral, 0, 0, "abcd");
    ASSERT_GT(p.cellWidth, 0);
    const int w = p.cellWidth, h = p.cellHeight;
    Frames(1);
    DrawPicture(*Find(1), 0);
    // Centre anchor: the text starts half a box up and left of (100, 50).
    EXPECT_FLOAT_EQ(Find(1)->textState.OriginX, 100 - w / 2.0f);
    EXPECT_FLOAT_EQ(Find(1)->textState.OriginY, 50 - h / 2.0f);
    // Following the map scrolled by 40 pixels moves it 40 to the left.
    world_.hasMap = true;
    world_.scroll.scrollX = 160;
    Find(1)->followsMapScroll = 1;
    DrawPicture(*Find(1), 0);
    EXPECT_FLOAT_EQ(Find(1)->textState.OriginX, 60 - w / 2.0f);
}

TEST_F(PictureCommandTest, SavedMovieSettingsAreAppliedOnce) {
    ShowAt(Insert(1), "a.png", 0, 0);
    const int g = Find(1)->graphHandle;
    const std::string h = " " + std::to_string(g);
    // Volume: v = 100 - volume x master / 100, 10000 - v^3 / 100; v kept to -100 .. 100.
    const struct {
        int volume, master;
        int expected;
    } cases[] = {{50, 100, 10000 - 50 * 50 * 50 / 100}, {100, 80, 10000 - 20 * 20 * 20 / 100},
                 {INT32_MIN, 100, 0}, {INT32_MAX, 100, 20000}};
    for (const auto& c : cases) {
        Game_ScreenPicture& p = *Find(1);
        p.movieApplyPending = 1, p.movieSeek = 500, p.movieSpeed = 150, p.moviePlaying = 1;
        p.movieVolume = c.volume;
        g_SystemState.bgmMasterVolume = c.master;
        front_.calls.clear();
        Frames(1);
        const std::vector<std::string> want = {"seek" + h + " 500", "speed" + h + " 1500",
                                               "volume " + std::to_string(c.expected) + h, "play" + h};
        EXPECT_EQ(front_.calls, want) << c.volume;
        EXPECT_EQ(Find(1)->movieApplyPending, 0);
    }
    // A looping movie that stopped starts again from its beginning.
    Game_ScreenPicture& p = *Find(1);
    p.isMovie = 1, p.movieLoop = 1, p.moviePlaying = 1;
    front_.movieState = 0;
    front_.moviePosition = 900;
    front_.calls.clear();
    Frames(1);
    EXPECT_EQ(front_.calls, (std::vector<std::string>{"seek" + h + " 0", "play" + h}));
    EXPECT_EQ(Find(1)->moviePlaying, 1);
    EXPECT_EQ(Find(1)->movieSeek, 0);
}

// A saved speed of 0 or below is a paused movie, as the speed command
// leaves it: no such rate reaches the movie, whose clock would stand still
// or run back past its start under its playing sound, and it is not played.
TEST_F(PictureCommandTest, SavedMovieSpeedOfZeroOrBelowLeavesTheMoviePaused) {
    ShowAt(Insert(1), "a.png", 0, 0);
    const std::string h = " " + std::to_string(Find(1)->graphHandle);
    g_SystemState.bgmMasterVolume = 100;
    for (int speed : {0, -50, INT32_MIN}) {
        for (int playing : {0, 1}) {
            SCOPED_TRACE(std::to_string(speed) + " playing " + std::to_string(playing));
            Game_ScreenPicture& p = *Find(1);
            p.movieApplyPending = 1, p.movieSeek = 500, p.movieSpeed = speed, p.moviePlaying = playing;
            p.movieVolume = 100;
            front_.calls.clear();
            Frames(1);
            EXPECT_EQ(front_.calls, (std::vector<std::string>{"seek" + h + " 500", "volume 10000" + h, "pause" + h}));
        }
    }
}

TEST_F(PictureCommandTest, WatchLine) {
    world_.testPlay = world_.debugWindow = true;
    PictureWatchSet = {5};
    RunningEventId = 3, RunningCommonEventId = -1, RunningLine = 12;
    ShowAt(Insert(5), "a.png", 0, 0);
    Find(5)->Move(1, 1, K, K, 15, 0, K, K, K, kNeutral, 4, 0);
    ASSERT_EQ(Find(5)->delayedStrings[0].size(), 2u);
    EXPECT_EQ(Find(5)->delayedStrings[0][1], "# PictureWatch=> 5 <Move/D>\r\n     -->[MapEv3/12行]");
    DebugWindowRefreshPending = 0;
    Frames(5);
    EXPECT_NE(DebugLogText.find(L"PictureWatch=> 5"), std::wstring::npos);
    EXPECT_EQ(DebugWindowRefreshPending, 1);   // the window shows the line at the end of the step
    DebugWindowRefreshPending = 0;
    ShowAt(Insert(6), "a.png", 0, 0);
    EXPECT_EQ(LogPictureWatch(*Find(6), 1), "");
    PictureWatchSet.clear();
    RunningEventId = RunningCommonEventId = RunningLine = -1;
}

} // namespace
} // namespace picture_test
