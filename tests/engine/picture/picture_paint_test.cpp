// Pictures painted by the software renderer onto a screen of a known
// colour: placement, culling, bands, blend modes, colour offsets, tone and
// tint, and gradients. Expected pixels come from the blend formulas
// (alpha: bg + (src - bg) x a / 255; additive: bg + src x a / 255, at most
// 255; subtractive: bg - src x a / 255, at least 0; multiply: bg x src /
// 255; colour scale: c x k / 255), within 2 for the renderer's rounding.
#include "../../graphics/filter/graph_fixture.h"
#include "data/game_dat.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_system_state.h"
#include "graphics/gpu/device_dispatch.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

class PicturePaintTest : public graph_fixture::SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        saved_[0] = ScreenWidth, saved_[1] = ScreenHeight, saved_[2] = ScreenScale;
        ScreenWidth = 320, ScreenHeight = 200, ScreenScale = 1;
        savedGame_ = g_BasicGameData;
        SetVersion(330);
        g_SystemState = Game_SystemState();
        g_PictureList = Game_PictureList();
        drawOrderKeyed = 0;
        drawOrderList.clear();
    }
    void TearDown() override {
        g_PictureList = Game_PictureList();
        g_SystemState = Game_SystemState();
        g_BasicGameData = savedGame_;
        ScreenWidth = saved_[0], ScreenHeight = saved_[1], ScreenScale = saved_[2];
        SoftwareGraphics::TearDown();
    }
    static void SetVersion(int v) {
        if (g_BasicGameData.shorts.size() < 23) g_BasicGameData.shorts.resize(23);
        g_BasicGameData.shorts[15] = int16_t(v);
    }
    static void Background(Rgb c) {
        const uint32_t v = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) std::memcpy(PixelAddress(*screen(), x, y), &v, 4);
    }
    int Solid(int w, int h, Rgb c) {
        const int g = NewGraph(w, h);
        Fill(g, 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
        return g;
    }
    // A picture at rest showing `graph` (w x h) at (x, y).
    static Game_ScreenPicture Picture(int graph, int w, int h, int x, int y, int opacity = 255) {
        Game_ScreenPicture p;
        p.number = 1;
        p.hidden = 0;
        p.cellHandles[0] = {graph};
        p.cellWidth = p.cellWidthFrom = w;
        p.cellHeight = p.cellHeightFrom = h;
        p.x = p.xFrom = x;
        p.y = p.yFrom = y;
        p.opacity = p.opacityFrom = opacity;
        p.moveFramesLeft = -1;
        p.moveFrames = 1;
        return p;
    }
    static void ExpectPixel(int x, int y, Rgb want, const std::string& what) {
        const uint32_t v = ScreenPixel(x, y);
        const int r = int(v >> 16 & 255), g = int(v >> 8 & 255), b = int(v & 255);
        EXPECT_NEAR(r, want.r, 2) << what << " red at " << x << "," << y;
        EXPECT_NEAR(g, want.g, 2) << what << " green at " << x << "," << y;
        EXPECT_NEAR(b, want.b, 2) << what << " blue at " << x << "," << y;
    }
    int saved_[3] = {};
    BasicGameData savedGame_;
};

constexpr Rgb kBg = {40, 80, 160};
constexpr Rgb kSrc = {200, 100, 50};

int Alpha(int bg, int src, int a) { return bg + (src - bg) * a / 255; }
int Add(int bg, int src, int a) { return std::min(255, bg + src * a / 255); }
int Sub(int bg, int src, int a) { return std::max(0, bg - src * a / 255); }
int Mul(int bg, int src) { return bg * src / 255; }

TEST_F(PicturePaintTest, BlendModes) {
    const int graph = Solid(8, 8, kSrc);
    struct Case {
        int blendMode, opacity;
        Rgb want;
    } cases[] = {
        {0, 255, kSrc},
        {0, 128, {Alpha(40, 200, 128), Alpha(80, 100, 128), Alpha(160, 50, 128)}},
        {1, 255, {Add(40, 200, 255), Add(80, 100, 255), Add(160, 50, 255)}},
        {1, 128, {Add(40, 200, 128), Add(80, 100, 128), Add(160, 50, 128)}},
        {10, 255, {Add(40, 200, 255), Add(80, 100, 255), Add(160, 50, 255)}},
        {2, 255, {Sub(40, 200, 255), Sub(80, 100, 255), Sub(160, 50, 255)}},
        {11, 128, {Sub(40, 200, 128), Sub(80, 100, 128), Sub(160, 50, 128)}},
        {9, 77, {Mul(40, 200), Mul(80, 100), Mul(160, 50)}},
        {12, 128, kSrc},
    };
    for (const Case& c : cases) {
        Background(kBg);
        Game_ScreenPicture p = Picture(graph, 8, 8, 10, 10, c.opacity);
        p.blendMode = c.blendMode;
        DrawPicture(p, 1);
        ExpectPixel(13, 13, c.want, "blend " + std::to_string(c.blendMode) + "/" + std::to_string(c.opacity));
        ExpectPixel(9, 13, kBg, "outside");
        EXPECT_EQ(p.drawnOpacity, c.opacity);
    }
}

TEST_F(PicturePaintTest, ColourOffsetsToneAndTint) {
    const Rgb grey = {100, 100, 100};
    const int graph = Solid(8, 8, grey);
    struct Case {
        const char* what;
        int offset[3];
        int number, version, toneR, tint;
        Rgb want;
    } cases[] = {
        {"neutral", {0, 0, 0}, 1, 330, 0, 0x646464, grey},
        {"brighter red", {100, 0, 0}, 1, 330, 0, 0x646464, {100 + 100 * 100 / 255, 100, 100}},
        {"darker red", {-100, 0, 0}, 1, 330, 0, 0x646464, {100 * 155 / 255, 100, 100}},
        {"under the map, toned", {0, 0, 0}, -5, 306, -100, 0x646464, {100 * 155 / 255, 100, 100}},
        {"under the map, older data", {0, 0, 0}, -5, 305, -100, 0x646464, grey},
        {"above the map", {0, 0, 0}, 5, 306, -100, 0x646464, grey},
        {"tint without red", {0, 0, 0}, 1, 330, 0, 0x326464, {0, 100, 100}},
        {"tint with more green", {0, 0, 0}, 1, 330, 0, 0x647864, {100, 100 + 100 * 102 / 255, 100}},
    };
    for (const Case& c : cases) {
        Background({0, 0, 0});
        SetVersion(c.version);
        g_SystemState.toneCurrent[0] = int16_t(c.toneR);
        Game_ScreenPicture p = Picture(graph, 8, 8, 10, 10);
        p.number = c.number;
        p.tint = p.tintFrom = c.tint;
        for (int i = 0; i < 3; ++i) p.colorOffset[i] = p.colorOffsetFrom[i] = c.offset[i];
        DrawPicture(p, 1);
        ExpectPixel(12, 12, c.want, c.what);
    }
}

TEST_F(PicturePaintTest, FlashInAndOutOfOneFrame) {
    // h = 1 / 2 is 0: taken as 1, so w = (1 - |1 - 1|) / 1 = 1 and the red
    // offset is trunc(2.55 x 100) = 254, added in the second pass.
    const Rgb grey = {100, 100, 100};
    const int graph = Solid(8, 8, grey);
    Background({0, 0, 0});
    Game_ScreenPicture p = Picture(graph, 8, 8, 10, 10);
    p.flashInOutColor = 0xC86464;
    p.flashInOutFrames = p.flashInOutFramesLeft = 1;
    DrawPicture(p, 1);
    ExpectPixel(12, 12, {std::min(255, 100 + 100 * 254 / 255), 100, 100}, "flash in and out");
}

TEST_F(PicturePaintTest, PlacementByAnchorAndZoom) {
    const int graph = Solid(32, 32, kSrc);
    Background(kBg);
    Game_ScreenPicture p = Picture(graph, 32, 32, 100, 100);
    p.anchor = p.anchorFrom = 1;
    p.zoomX = p.zoomXFrom = p.zoomY = p.zoomYFrom = 200;
    DrawPicture(p, 1);
    // Centre anchor at 200 %: the box is 68 .. 132 on both axes.
    EXPECT_EQ(p.screenRect[0], 68);
    EXPECT_EQ(p.screenRect[1], 132);
    ExpectPixel(68, 68, kSrc, "top-left");
    ExpectPixel(131, 131, kSrc, "bottom-right");
    ExpectPixel(67, 100, kBg, "left of the box");
    ExpectPixel(132, 132, kBg, "beyond the box");

    // A move from x 0 to x 100 over 60 frames, 59 left: the left edge is at 2.
    Background(kBg);
    Game_ScreenPicture m = Picture(graph, 32, 32, 100, 0);
    m.xFrom = 0;
    m.moveFrames = 60;
    m.moveFramesLeft = 59;
    DrawPicture(m, 1);
    EXPECT_EQ(m.screenRect[0], 2);
    ExpectPixel(2, 5, kSrc, "moving");
    ExpectPixel(1, 5, kBg, "moving");
}

TEST_F(PicturePaintTest, CullingPatternsAndOpacity) {
    const int graph = Solid(8, 8, kSrc);
    struct Case {
        int x, y, pattern, cells, opacity;
        bool drawn;
    } cases[] = {
        {0, -13, 1, 1, 255, true},   // larger y -5
        {0, -19, 1, 1, 255, false},  // larger y -11
        {-9, 0, 1, 1, 255, false},   // larger x -1
        {320, 0, 1, 1, 255, true},   // smaller x at the width
        {321, 0, 1, 1, 255, false},
        {0, 0, -1, 4, 255, true},    // a negative pattern shows the last cell
        {0, 0, 0, 4, 255, false},
        {0, 0, 1, 0, 255, false},    // no cells
        {0, 0, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        Game_ScreenPicture p = Picture(graph, 8, 8, c.x, c.y, c.opacity);
        p.cellHandles[0].assign(size_t(c.cells), graph);
        p.pattern = c.pattern;
        p.drawnOpacity = -1;
        DrawPicture(p, 1);
        EXPECT_EQ(p.drawnOpacity != -1, c.drawn) << c.x << "," << c.y << " pattern " << c.pattern;
    }
    // A fading erasure paints with the faded opacity.
    Game_ScreenPicture e = Picture(graph, 8, 8, 0, 0, 200);
    e.erasing = 1;
    e.moveFrames = 30;
    e.moveFramesLeft = 15;
    DrawPicture(e, 1);
    EXPECT_EQ(e.drawnOpacity, 200 * 15 / 30);
}

TEST_F(PicturePaintTest, BandsSelectByNumber) {
    const int graph = Solid(8, 8, kSrc);
    const int numbers[] = {-100000, -99999, 99999, 100000};
    for (int n : numbers) {
        Game_ScreenPicture p = Picture(graph, 8, 8, 0, 0);
        p.number = n;
        g_PictureList.pictures.push_back(p);
    }
    g_PictureList.RebuildIndex();
    const int expected[][2] = {{-2, 0}, {-1, 1}, {0, 2}, {1, 3}, {2, -1}};
    for (const auto& e : expected) {
        for (auto& p : g_PictureList.pictures) p.drawnOpacity = -1;
        DrawPictureBand(e[0]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_PictureList.pictures[size_t(i)].drawnOpacity != -1, i == e[1]) << "band " << e[0] << " " << i;
    }
    // A draw order made before the list changed is made again, not followed.
    g_PictureList.pictures[2].drawOrderKey = 1;
    drawOrderKeyed = 1;
    drawOrderList.assign(1, nullptr);
    for (auto& p : g_PictureList.pictures) p.drawnOpacity = -1;
    DrawPictureBand(0);
    EXPECT_EQ(drawOrderList.size(), 4u);
    EXPECT_NE(g_PictureList.pictures[2].drawnOpacity, -1);
}

TEST_F(PicturePaintTest, GradientStrips) {
    Background(kBg);
    Game_ScreenPicture p = Picture(-1, 0, 0, 20, 150);
    p.cellHandles[0].clear();
    p.isShape = 1;
    p.shapeKind = 4;
    p.shapeParam = 999000;
    p.divisionsX = 40;
    p.divisionsY = 10;
    DrawPicture(p, 1);
    for (int i : {0, 1, 20, 39}) {
        const int v = 255 - i * 255 / 40;
        ExpectPixel(20 + i, 155, {v, v, v}, "strip " + std::to_string(i));
    }
    ExpectPixel(60, 155, kBg, "after the last strip");

    // A vertical gradient from red to blue.
    Background(kBg);
    Game_ScreenPicture q = p;
    q.shapeKind = 5;
    q.shapeParam = 900009;
    q.y = q.yFrom = 100;
    q.divisionsX = 10;
    q.divisionsY = 20;
    DrawPicture(q, 1);
    ExpectPixel(25, 100, {255, 0, 0}, "first row");
    ExpectPixel(25, 110, {255 - 10 * 255 / 20, 0, 10 * 255 / 20}, "middle row");
}

// A GPU back end that only records the filled boxes it is handed.
struct RecordedBox {
    int x1, y1, x2, y2;
    uint32_t colour;
};
std::vector<RecordedBox> recordedBoxes;
size_t boxesHandedOn = 0;

class RecordingDevice {
public:
    RecordingDevice() {
        static DuZiz::GraphicsBackEnd fake = [] {
            DuZiz::GraphicsBackEnd b{};
            b.name = "recording";
            b.IsDeviceCreated = [] { return 1; };
            b.DrawFilledRectOnDevice = [](int x1, int y1, int x2, int y2, uint32_t colour) {
                if (++boxesHandedOn <= 1000) recordedBoxes.push_back({x1, y1, x2, y2, colour});
                return 0;
            };
            return b;
        }();
        recordedBoxes.clear();
        boxesHandedOn = 0;
        DuZiz::RegisterGraphicsBackEnd(2, &fake);
        DuZiz::GraphicsApiType = 2;
        DuZiz::g_GraphicsSystemState.gpuInterfaceInUse = 1;
    }
    ~RecordingDevice() {
        DuZiz::g_GraphicsSystemState.gpuInterfaceInUse = 0;
        DuZiz::GraphicsApiType = 0;
        DuZiz::RegisterGraphicsBackEnd(2, nullptr);
    }
};

TEST_F(PicturePaintTest, GradientFarLargerThanTheScreenPaintsOnlyWhatShows) {
    // Figures of 10^8 pixels and more, placed so that the screen (320 x 200)
    // sees a part from their middle, reversed ones included. Every pixel of
    // the screen must take the colour of the strip that covers it, or the
    // second colour past the last strip; and no more boxes are handed on
    // than the screen has rows or columns, plus the closing box.
    struct Case {
        const char* what;
        int kind, size, place, scale;
    } cases[] = {
        {"across, 10^8 wide, starting left of the screen", 4, 100000000, -99999900, 1},
        {"across, 10^8 wide at the screen's left edge", 4, 100000000, 0, 1},
        {"down, 10^8 tall, doubled", 5, 100000000, -12345678, 2},
        {"across, reversed by a negative size", 4, -100000000, 200, 1},
        {"across, reversed, its strips ending past the int range", 4, -2000000000, 2000000000, 1},
    };
    for (const Case& c : cases) {
        ScreenScale = c.scale;
        Game_ScreenPicture p = Picture(-1, 0, 0, 0, 0);
        p.cellHandles[0].clear();
        p.isShape = 1;
        p.shapeKind = c.kind;
        p.shapeParam = 999018;
        const bool across = c.kind == 4;
        (across ? p.x : p.y) = (across ? p.xFrom : p.yFrom) = c.place;
        p.divisionsX = across ? c.size : 10;
        p.divisionsY = across ? 10 : c.size;
        {
            RecordingDevice device;
            DrawPicture(p, 1);
        }
        ASSERT_FALSE(recordedBoxes.empty()) << c.what;
        ASSERT_LE(boxesHandedOn, size_t(320 + 1)) << c.what;
        const int m = c.scale;
        const int64_t from = int64_t(c.place) * m;
        const int64_t n = std::abs(int64_t(c.size)) * m / m;
        const int limit = across ? 320 : 200;
        for (int at = 0; at < limit; ++at) {
            // The box painted last over this row or column wins.
            const RecordedBox* hit = nullptr;
            for (const RecordedBox& b : recordedBoxes) {
                const int lo = across ? std::min(b.x1, b.x2) : std::min(b.y1, b.y2);
                const int hi = across ? std::max(b.x1, b.x2) : std::max(b.y1, b.y2);
                if (lo <= at && at < hi) hit = &b;
            }
            // Strips first, then the closing box from the end of the last
            // strip to the far edge, in the second colour.
            const int64_t strip = at >= from ? (at - from) / m : -1;
            const int64_t end = from + n * m, to = (int64_t(c.place) + c.size) * m;
            const bool inStrip = strip >= 0 && strip < n;
            const bool inLast = std::min(end, to) <= at && at < std::max(end, to);
            if (!inStrip && !inLast) {
                EXPECT_EQ(hit, nullptr) << c.what << " at " << at;
                continue;
            }
            ASSERT_NE(hit, nullptr) << c.what << " at " << at;
            uint32_t want = DuZiz::PackScreenColor(0, 29, 232);
            if (!inLast) {
                const int first[3] = {255, 255, 255}, second[3] = {0, 29, 232};
                int col[3];
                for (int k = 0; k < 3; ++k) col[k] = int(first[k] - strip * (first[k] - second[k]) / n);
                want = DuZiz::PackScreenColor(col[0], col[1], col[2]);
            }
            EXPECT_EQ(hit->colour, want) << c.what << " at " << at;
        }
    }
}

TEST_F(PicturePaintTest, SquareTakesItsColourFromTheScale) {
    Background(kBg);
    Game_ScreenPicture p = Picture(-1, 0, 0, 50, 50);
    p.cellHandles[0].clear();
    p.isShape = 1;
    p.shapeKind = 0;
    p.divisionsX = 20;
    p.divisionsY = 10;
    ColourWordToOffsets(0x643264, p.colorOffset);   // green 50 %
    std::copy(p.colorOffset, p.colorOffset + 3, p.colorOffsetFrom);
    DrawPicture(p, 1);
    ExpectPixel(55, 55, {255, 255 - 127, 255}, "inside");
    ExpectPixel(70, 55, kBg, "right of the square");
}

} // namespace

namespace {

TEST_F(PicturePaintTest, ShapeNearTheEndOfTheIntRangeStaysOffTheScreen) {
    // Shapes placed from a variable near the int range's end, whose far edge
    // lies past it: they lie off the screen and leave it as it is.
    struct Case {
        const char* what;
        int x, scale, kind;
    } cases[] = {
        {"square right of the screen", 2147483000, 1, 0},
        {"triangle right of the screen", 2147483000, 1, 3},
        {"square in a double-size game", 1073741000, 2, 0},
        {"frame of 3 x 3 cells right of the screen", 2147483000, 1, -1},
        {"frame in a double-size game", 1073741000, 2, -1},
    };
    const int cell = Solid(4, 4, kSrc);
    for (const Case& c : cases) {
        ScreenScale = c.scale;
        Background(kBg);
        Game_ScreenPicture p = Picture(-1, 0, 0, c.x, 20);
        p.cellHandles[0].assign(c.kind == -1 ? 9 : 0, cell);
        p.cellWidth = p.cellHeight = 4;
        p.isShape = 1;
        p.shapeKind = c.kind;
        p.shapeFilled = 1;
        p.shapeParam = 1;   // a triangle pointing down
        p.divisionsX = 1000;
        p.divisionsY = 40;
        DrawPicture(p, 1);
        for (int x : {0, 100, 300}) ExpectPixel(x, 50, kBg, c.what);
    }
}

TEST_F(PicturePaintTest, ImageZoomedPastTheIntRangeCoversTheScreen) {
    // A 200-pixel image at the screen's top-left zoomed 1,100,000,000 %: its
    // far edges lie past the int range, and the screen sees its first texels.
    for (int scale : {1, 2}) {
        ScreenScale = scale;
        Background(kBg);
        Game_ScreenPicture p = Picture(Solid(200, 200, kSrc), 200, 200, 0, 0);
        p.zoomX = p.zoomXFrom = p.zoomY = p.zoomYFrom = 1100000000;
        DrawPicture(p, 1);
        for (int x : {0, 100, 300}) ExpectPixel(x, 50, kSrc, "scale " + std::to_string(scale));
    }
}

TEST_F(PicturePaintTest, TurnedAndFreeTransformImages) {
    const int graph = Solid(8, 16, kSrc);
    // 8 x 16 at (10, 10) turned by 90 degrees about its centre (14, 18):
    // it now covers 6 .. 22 across and 14 .. 22 down.
    Background(kBg);
    Game_ScreenPicture p = Picture(graph, 8, 16, 10, 10);
    p.angle = p.angleFrom = 900;
    DrawPicture(p, 1);
    ExpectPixel(7, 18, kSrc, "turned, left end");
    ExpectPixel(20, 18, kSrc, "turned, right end");
    ExpectPixel(14, 11, kBg, "turned, above");

    // Corners top-left, top-right, bottom-left, bottom-right of 20 .. 40 x 20 .. 30.
    Background(kBg);
    Game_ScreenPicture q = Picture(graph, 8, 16, 0, 0);
    q.freeTransform = 1;
    const double xs[4] = {20, 40, 20, 40}, ys[4] = {20, 20, 30, 30};
    for (int i = 0; i < 4; ++i) {
        q.cornerX[i] = q.cornerXFrom[i] = xs[i];
        q.cornerY[i] = q.cornerYFrom[i] = ys[i];
    }
    DrawPicture(q, 1);
    ExpectPixel(30, 25, kSrc, "quad inside");
    ExpectPixel(45, 25, kBg, "quad right of it");
    EXPECT_EQ(q.screenCorners[1], 40);
    EXPECT_EQ(q.screenCorners[6], 30);
}

} // namespace
