// Graph handles: tiling under device limits, draw information, sub-graphs
// sharing their image, deletion and stale handles, the dump line, transfers,
// clears, blank and internal graphs, and loading from folders, archives
// and memory.
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graphics_system_state.h"
#include "graphics/screen_capture.h"
#include "data/archive_cache.h"
#include "data/stream_function_table.h"
#include "writers/archive_writer.h"
#include "writers/image_writer.h"
#include "core/scratch_log.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

using namespace DuZiz;

namespace {

// Graphics started on the software path with a 32-bit screen; the graph
// type registered; everything put back afterwards.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_GraphicsSystemState;
        savedOptions_ = g_GraphCreateOptions;
        g_GraphicsSystemState.initialised = 1;
        g_GraphicsSystemState.gpuInterfaceInUse = 0;
        g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
        g_GraphicsSystemState.screen.colorBitDepth = 32;
        g_GraphicsSystemState.screen.width = 320;
        g_GraphicsSystemState.screen.height = 200;
        ResetGraphCreateOptionsAtStart();
        ASSERT_EQ(InitializeGraphHandles(), 0);
    }
    void TearDown() override {
        TerminateGraphHandles();
        ResetGraphDeviceDispatch();
        g_GraphicsSystemState = saved_;
        g_GraphCreateOptions = savedOptions_;
    }
    // Hardware form through a fake device that accepts every texture.
    void FakeDevice(int maxSize, bool powerOfTwo, bool square = false) {
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        g_GraphicsSystemState.maxTextureSize = maxSize;
        g_GraphicsSystemState.powerOfTwoRequired = powerOfTwo ? 1 : 0;
        g_GraphicsSystemState.nonPowerOfTwoConditional = 0;
        g_GraphicsSystemState.squareTexturesRequired = square ? 1 : 0;
        GraphDeviceDispatch.CreateImageTextures = [](GraphImage*, int) { return 0; };
        GraphDeviceDispatch.ReleaseImageTextures = [](GraphImage*) { return 0; };
    }
    // A fake device whose textures take no block format, so every block
    // image is expanded before its transfer.
    void FakeDeviceThatExpandsBlockImages() {
        FakeDevice(256, true);
        GraphDeviceDispatch.QueryTransferConversion = [](const TextureFormatRequest*, int, int, int* image,
                                                         int* alpha) {
            *image = 1;
            *alpha = 0;
            return 0;
        };
    }
    int NewGraph(int width, int height, int drawTarget = 0) {
        GraphCreateSettings s;
        SnapshotGraphCreateSettings(&s);
        s.drawTarget = drawTarget;
        int h = AddGraphHandle(-1, 0);
        if (h < 0) return -1;
        if (SetupGraphRecord(&s, h, width, height, 0, 0, 0, 0, 0, -1, 0) < 0) {
            DeleteHandle(h, 0, 0);
            return -1;
        }
        return h;
    }

private:
    GraphicsSystemState saved_;
    GraphCreateOptions savedOptions_;
};

// Pixel of a software graph: 0x00RRGGBB at 32 bits, the raw 565 word at 16.
uint32_t Pixel(int graph, int x, int y) {
    GraphRecord* r = GetGraphRecord(graph, 0);
    if (r == nullptr) return 0xDEADBEEF;
    int bytes = r->view.store->format->bytesPerPixel;
    uint32_t v = 0;
    std::memcpy(&v, r->view.pixels + y * r->view.store->pitch + x * bytes, size_t(bytes));
    return bytes == 2 ? v : v & 0xFFFFFF;
}

struct OwnedBase {
    BaseImage image{};
    OwnedBase(int w, int h, uint32_t argb) {
        std::memset(&image, 0, sizeof image);
        AllocBaseImageARGB8(w, h, &image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, argb);
    }
    ~OwnedBase() { FreeBaseImage(&image); }
    void set(int x, int y, uint32_t argb) {
        std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4, &argb, 4);
    }
};

TEST_F(GraphTest, TilesUnderDeviceLimits) {
    struct Row {
        const char* name;
        int maxSize, powerOfTwo, square, width, height;
        std::vector<int> xs, textureWidths, usedWidths, ys, textureHeights;
    };
    const Row rows[] = {
        {"1000 wide, largest 256", 256, 1, 0, 1000, 100, {0, 256, 512, 768}, {256, 256, 256, 256},
         {256, 256, 256, 232}, {0, 0, 0, 0}, {128, 128, 128, 128}},
        {"300 wide on a 2048 device", 2048, 1, 0, 300, 1, {0}, {512}, {300}, {0}, {1}},
        {"5000 wide on a 2048 device", 2048, 1, 0, 5000, 2, {0, 2048, 4096}, {2048, 2048, 1024},
         {2048, 2048, 904}, {0, 0, 0}, {2, 2, 2}},
        {"no power-of-two rule", 2048, 0, 0, 300, 7, {0}, {300}, {300}, {0}, {7}},
        {"square-only 256 x 64", 2048, 1, 1, 256, 64, {0, 64, 128, 192}, {64, 64, 64, 64}, {64, 64, 64, 64},
         {0, 0, 0, 0}, {64, 64, 64, 64}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDevice(row.maxSize, row.powerOfTwo, row.square);
        int g = NewGraph(row.width, row.height);
        ASSERT_GT(g, 0);
        GraphImage* image = GetGraphRecord(g, 0)->image;
        ASSERT_EQ(image->hardware, 1);
        ASSERT_EQ(image->tileCount, int(row.xs.size()));
        for (int k = 0; k < image->tileCount; ++k) {
            const GraphTile& t = image->tiles[k];
            EXPECT_EQ(t.x, row.xs[k]) << k;
            EXPECT_EQ(t.y, row.ys[k]) << k;
            EXPECT_EQ(t.textureWidth, row.textureWidths[k]) << k;
            EXPECT_EQ(t.usedWidth, row.usedWidths[k]) << k;
            EXPECT_EQ(t.textureHeight, row.textureHeights[k]) << k;
            EXPECT_NE(t.objects, nullptr);
        }
        EXPECT_EQ(DeleteGraph(g), 0);
    }
}

TEST_F(GraphTest, DrawTargetNeedingTwoTilesIsRefused) {
    FakeDevice(256, true);
    int before = GetGraphHandleCount();
    EXPECT_EQ(NewGraph(300, 10, 1), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    int g = NewGraph(256, 10, 1);
    EXPECT_GT(g, 0);
}

TEST_F(GraphTest, SubGraphDrawInfoAcrossTiles) {
    FakeDevice(64, true);
    int g = NewGraph(1000, 10);
    ASSERT_GT(g, 0);
    // Across two 64-wide tiles: 24 pixels from tile 0, 26 from tile 1.
    int sub = CreateSubGraph(40, 2, 50, 5, g);
    ASSERT_GT(sub, 0);
    GraphRecord* r = GetGraphRecord(sub, 0);
    ASSERT_EQ(r->drawInfoCount, 2);
    const GraphDrawInfo* d = GetGraphDrawInfo(r);
    EXPECT_EQ(d[0].graphX, 0);
    EXPECT_EQ(d[0].tileX, 40);
    EXPECT_EQ(d[0].width, 24);
    EXPECT_EQ(d[0].tileY, 2);
    EXPECT_EQ(d[0].height, 5);
    EXPECT_EQ(d[1].graphX, 24);
    EXPECT_EQ(d[1].tileX, 0);
    EXPECT_EQ(d[1].width, 26);
    EXPECT_FLOAT_EQ(d[0].corners[0].u, 40.0f / 64);
    EXPECT_FLOAT_EQ(d[0].corners[1].u, 1.0f);
    EXPECT_FLOAT_EQ(d[1].corners[3].x, 50.0f);
    EXPECT_FLOAT_EQ(d[1].corners[3].v, 7.0f / 16);   // tile height 16 for 10 rows
    EXPECT_EQ(d[1].tile, &r->image->tiles[1]);
    // Flags: top-left (0,0): 5 - 0 >= 0 -> 1; bottom-right (50,5): 5 - 5 >= 5 -> 0.
    EXPECT_EQ(d[0].antiDiagonal[0], 1);
    EXPECT_EQ(d[1].antiDiagonal[3], 0);

    // Across five tiles the record grows and keeps every entry.
    int wide = CreateSubGraph(10, 0, 300, 10, g);
    ASSERT_GT(wide, 0);
    r = GetGraphRecord(wide, 0);
    ASSERT_EQ(r->drawInfoCount, 5);
    d = GetGraphDrawInfo(r);
    const int graphXs[] = {0, 54, 118, 182, 246};
    const int widths[] = {54, 64, 64, 64, 54};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(d[k].graphX, graphXs[k]) << k;
        EXPECT_EQ(d[k].width, widths[k]) << k;
        EXPECT_EQ(d[k].tile, &r->image->tiles[k]) << k;
    }
}

TEST_F(GraphTest, SubGraphRectangleChecks) {
    int g = NewGraph(16, 8);
    ASSERT_GT(g, 0);
    int cut = CreateSubGraph(10, 4, 20, 20, g);
    ASSERT_GT(cut, 0);
    int w = 0, h = 0;
    EXPECT_EQ(QueryGraphSize(cut, &w, &h), 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    // A size whose end lies past the largest int (a cut read from save
    // data) is cut at the source's edge like any other.
    int huge = CreateSubGraph(10, 4, INT_MAX, INT_MAX - 2, g);
    ASSERT_GT(huge, 0);
    EXPECT_EQ(QueryGraphSize(huge, &w, &h), 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    int before = GetGraphHandleCount();
    EXPECT_EQ(CreateSubGraph(16, 0, 1, 1, g), -1);
    EXPECT_EQ(CreateSubGraph(0, 8, 1, 1, g), -1);
    EXPECT_EQ(CreateSubGraph(-1, 0, 1, 1, g), -1);
    EXPECT_EQ(CreateSubGraph(0, 0, 1, 1, 12345), -1);
    EXPECT_EQ(GetGraphHandleCount(), before) << "refused sub-graphs leave no handle";
}

TEST_F(GraphTest, SubGraphsShareThePixelsAndOutliveTheirSource) {
    int g = NewGraph(8, 8);
    ASSERT_GT(g, 0);
    ASSERT_EQ(ClearGraphToColor(g, 0, 0, 255, 255), 0);
    int sub = CreateSubGraph(2, 3, 4, 4, g);
    ASSERT_GT(sub, 0);
    EXPECT_EQ(GetGraphRecord(sub, 0)->image, GetGraphRecord(g, 0)->image);
    EXPECT_EQ(GetGraphRecord(g, 0)->image->refCount, 2);

    // A clear of the sub-graph (smaller than its image) covers only its area.
    ASSERT_EQ(ClearGraphToColor(sub, 255, 0, 0, 255), 0);
    EXPECT_EQ(Pixel(g, 2, 3), 0xFF0000u);
    EXPECT_EQ(Pixel(g, 5, 6), 0xFF0000u);
    EXPECT_EQ(Pixel(g, 1, 3), 0x0000FFu);
    EXPECT_EQ(Pixel(g, 6, 6), 0x0000FFu);

    // A transfer into the sub-graph lands at its place in the shared image.
    OwnedBase green(2, 2, 0xFF00FF00);
    ASSERT_EQ(BltBaseImageToGraph(&green.image, nullptr, 0, 0, sub, 0, 0), 0);
    EXPECT_EQ(Pixel(g, 2, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(g, 4, 3), 0xFF0000u);

    int notified = 7;
    ASSERT_EQ(SetGraphDeleteNotifyFlag(g, &notified), 0);
    EXPECT_EQ(notified, 0);
    ASSERT_EQ(DeleteGraph(g), 0);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(IsGraphHandleValid(g), 0);
    EXPECT_EQ(DeleteGraph(g), -1) << "a second deletion is refused";
    EXPECT_EQ(GetGraphRecord(g, 0), nullptr);
    // The sub-graph still holds the image.
    EXPECT_EQ(IsGraphHandleValid(sub), 1);
    EXPECT_EQ(GetGraphRecord(sub, 0)->image->refCount, 1);
    EXPECT_EQ(Pixel(sub, 0, 0), 0x00FF00u);
    // A new graph in the freed slot does not revive the stale value.
    int again = NewGraph(4, 4);
    ASSERT_GT(again, 0);
    EXPECT_NE(again, g);
    EXPECT_EQ(QueryGraphSize(g, nullptr, nullptr), -1);
}

TEST_F(GraphTest, TransferPartlyOutsideASubGraphStaysInsideIt) {
    int g = NewGraph(8, 8);
    ASSERT_GT(g, 0);
    ASSERT_EQ(ClearGraphToColor(g, 0, 0, 255, 255), 0);
    int sub = CreateSubGraph(2, 3, 4, 4, g);
    ASSERT_GT(sub, 0);
    ASSERT_EQ(ClearGraphToColor(sub, 255, 0, 0, 255), 0);

    // A rectangle placed partly left of and above the sub-graph is cut at its
    // edges and leaves the rest of the shared image alone.
    OwnedBase white(4, 4, 0xFFFFFFFF);
    white.set(2, 1, 0xFF123456);
    ASSERT_EQ(BltBaseImageRectToGraph(&white.image, nullptr, 0, 0, 4, 4, -2, -1, sub, 0), 0);
    EXPECT_EQ(Pixel(g, 2, 3), 0x123456u);
    EXPECT_EQ(Pixel(g, 3, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(g, 4, 3), 0xFF0000u);
    EXPECT_EQ(Pixel(g, 1, 3), 0x0000FFu);
    EXPECT_EQ(Pixel(g, 0, 2), 0x0000FFu);
    EXPECT_EQ(Pixel(g, 3, 2), 0x0000FFu);
    EXPECT_EQ(BltBaseImageRectToGraph(&white.image, nullptr, 0, 0, 4, 4, -4, 0, sub, 0), -1) << "nothing left";
    EXPECT_EQ(Pixel(g, 1, 3), 0x0000FFu);
}

TEST_F(GraphTest, QueriesAndDeleteAll) {
    int w = 0, h = 0;
    EXPECT_EQ(QueryGraphSize(kGraphBackScreen, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(QueryGraphSize(kGraphFrontScreen, &w, nullptr), 0);
    EXPECT_EQ(GetGraphHandleCount(), 0);
    int plain = NewGraph(5, 3);
    SetNewGraphsDeletable(0);
    int kept = NewGraph(5, 3);
    SetNewGraphsDeletable(1);
    EXPECT_EQ(GetGraphHandleCount(), 2);
    EXPECT_EQ(QueryGraphTextureSize(plain, &w, &h), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(IsGraphMultiSampled(plain), 0);
    DeleteAllGraphs();
    EXPECT_EQ(IsGraphHandleValid(plain), 0);
    EXPECT_EQ(IsGraphHandleValid(kept), 1);
    g_GraphicsSystemState.terminating = 1;
    DeleteAllGraphs();
    EXPECT_EQ(IsGraphHandleValid(kept), 0);
}

TEST_F(GraphTest, TransferRectangles) {
    GraphTile tile = {nullptr, 64, 32, 64, 20, 64, 32};
    struct Row { int x, y, w, h, block, result; IntRect t, s; };
    const Row rows[] = {
        // Transfer area (50, 40, 30, 30): tile-local 0..16 x 8..20, source-local 14..30 x 0..12.
        {50, 40, 30, 30, 0, 0, {0, 8, 16, 20}, {14 + 1, 0 + 2, 30 + 1, 12 + 2}},
        // Inside the tile.
        {70, 35, 10, 5, 0, 0, {6, 3, 16, 8}, {1, 2, 11, 7}},
        // Left of the tile.
        {0, 32, 64, 5, 0, -1, {}, {}},
        // Block rounding.
        {50, 40, 30, 30, 1, 0, {0, 8, 16, 20}, {16, 4, 32, 16}},
    };
    for (const Row& row : rows) {
        IntRect t = {}, s = {};
        ASSERT_EQ(ComputeTileTransferRect(&tile, 1, 2, row.w, row.h, row.x, row.y, &t, &s, row.block), row.result);
        if (row.result < 0) continue;
        EXPECT_EQ(std::vector<int>({t.left, t.top, t.right, t.bottom}),
                  std::vector<int>({row.t.left, row.t.top, row.t.right, row.t.bottom}));
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}),
                  std::vector<int>({row.s.left, row.s.top, row.s.right, row.s.bottom}));
    }
}

TEST_F(GraphTest, BaseImageTransfers) {
    int g = NewGraph(4, 4);
    ASSERT_GT(g, 0);
    ASSERT_EQ(ClearGraphToColor(g, 0, 0, 255, 255), 0);
    OwnedBase big(6, 6, 0xFF112233);
    big.set(5, 5, 0xFF445566);
    // Empty rectangle: nothing happens, success.
    EXPECT_EQ(BltBaseImageRectToGraph(&big.image, nullptr, 2, 2, 2, 4, 0, 0, g, 0), 0);
    EXPECT_EQ(Pixel(g, 0, 0), 0x0000FFu);
    // A larger image fills only the graph; the source position is kept.
    ASSERT_EQ(BltBaseImageToGraph(&big.image, nullptr, 2, 2, g, 0, 0), 0);
    EXPECT_EQ(GetGraphRecord(g, 0)->sourceX, 2);
    EXPECT_EQ(GetGraphRecord(g, 0)->sourceY, 2);
    EXPECT_EQ(Pixel(g, 0, 0), 0x112233u);
    EXPECT_EQ(Pixel(g, 3, 3), 0x445566u);
    // A cube map into a plain graph is refused.
    BaseImage cube = big.image;
    cube.cubeFaceCount = 6;
    EXPECT_EQ(BltBaseImageToGraph(&cube, nullptr, 0, 0, g, 0, 0), -1);
    // Graphics not started.
    g_GraphicsSystemState.initialised = 0;
    EXPECT_EQ(WriteBaseImageToGraph(&big.image, 0, 0, g), -1);
    g_GraphicsSystemState.initialised = 1;
    // The written image becomes the kept source.
    ASSERT_EQ(WriteBaseImageToGraph(&big.image, 0, 0, g), 0);
    GraphRestoreSource* source = GetGraphRecord(g, 0)->restoreSource;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->baseImage, nullptr);
    EXPECT_EQ(source->baseImage->width, 6);
    EXPECT_NE(source->baseImage->pixels, big.image.pixels);
}

TEST_F(GraphTest, ClearsAndDrawTargetCopies) {
    int g = NewGraph(6, 4);
    ASSERT_GT(g, 0);
    struct Row { int r, g, b; uint32_t want; };
    const Row rows[] = {{-5, 300, 17, 0x00FF11u}, {255, 0, 0, 0xFF0000u}};
    for (const Row& row : rows) {
        ASSERT_EQ(ClearGraphToColor(g, row.r, row.g, row.b, 128), 0);
        EXPECT_EQ(Pixel(g, 5, 3), row.want);
    }
    EXPECT_EQ(ClearGraphRectToColor(g, 0, 7, 1, 0, 0, 0, 255), -1);
    EXPECT_EQ(ClearGraphRectToColor(g, 0, 1, 5, 0, 0, 0, 255), -1);
    ASSERT_EQ(ClearGraphRectToColor(g, 0, 2, 1, 0, 255, 0, 255), 0);
    EXPECT_EQ(Pixel(g, 1, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(g, 2, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(g, 0, 1), 0xFF0000u);

    int dest = NewGraph(3, 3);
    ASSERT_EQ(ClearGraphToColor(dest, 0, 0, 9, 255), 0);
    EXPECT_EQ(CopyDrawTargetRectToGraph(g, 0, 0, 1, 0, 1, 1, 0, 0, dest), -1) << "right equal to left";
    EXPECT_EQ(CopyDrawTargetRectToGraph(g, 0, 0, 0, 0, 3, 2, 1, 0, dest), -1) << "destination too small";
    EXPECT_EQ(CopyDrawTargetRectToGraph(g, 0, 0, 0, 0, 7, 2, 0, 0, dest), -1) << "outside the source";
    ASSERT_EQ(CopyDrawTargetRectToGraph(g, 0, 0, 1, 0, 3, 2, 1, 1, dest), 0);
    EXPECT_EQ(Pixel(dest, 1, 1), 0x00FF00u);
    EXPECT_EQ(Pixel(dest, 2, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(dest, 0, 0), 0x000009u);
}

// A blank graph starts black in the software form as the devices make
// their draw targets, whatever its memory held before: a graph drawn into
// it with its transparent parts skipped leaves black there, not old bytes.
TEST_F(GraphTest, BlankSoftwareGraphsStartBlack) {
    for (int drawTarget : {0, 1}) {
        SCOPED_TRACE(drawTarget);
        // Graphs painted and every other one deleted: the blank graph's
        // memory comes from what they held.
        int painted[8];
        for (int& g : painted) {
            g = NewGraph(24, 16);
            ASSERT_GT(g, 0);
            ASSERT_EQ(ClearGraphToColor(g, 0x12, 0x34, 0x56, 255), 0);
        }
        for (int k = 0; k < 8; k += 2) DeleteHandle(painted[k], 0, 0);
        int blank = drawTarget ? CreateRenderTargetGraph(24, 16, 0) : CreateEmptyGraph(24, 16);
        ASSERT_GT(blank, 0);
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) lit += Pixel(blank, x, y) != 0;
        EXPECT_EQ(lit, 0);
        DeleteHandle(blank, 0, 0);
        for (int k = 1; k < 8; k += 2) DeleteHandle(painted[k], 0, 0);
    }
}

// A picture whose pixels cannot go into its software image (a cube map,
// which software drawing keeps no faces for, or a block kind that cannot
// be decoded) still makes its graph, which shows black and clear, not
// what its memory held before.
TEST_F(GraphTest, APictureThatCannotBeWrittenInShowsBlack) {
    struct Row {
        const char* what;
        int kind, faces;
    };
    for (const Row& row : {Row{"cube map", kColorKindPlain, 6}, Row{"undecodable block kind", 6, 0}}) {
        SCOPED_TRACE(row.what);
        int painted[8];
        for (int& g : painted) {
            g = NewGraph(8, 8);
            ASSERT_GT(g, 0);
            ASSERT_EQ(ClearGraphToColor(g, 0x12, 0x34, 0x56, 255), 0);
        }
        for (int k = 0; k < 8; k += 2) DeleteHandle(painted[k], 0, 0);
        std::vector<uint8_t> data(8 * 8 * 4 * 6, 0x77);
        BaseImage image;
        std::memset(&image, 0, sizeof image);
        SetColorFormatX8R8G8B8(&image.format);
        image.format.kind = uint8_t(row.kind);
        image.width = image.height = 8;
        image.pitch = row.kind == kColorKindPlain ? 32 : 0;
        image.cubeFaceCount = row.faces;
        image.pixels = data.data();
        const int g = MakeGraphFromBaseImage(&image);
        ASSERT_GT(g, 0);
        int lit = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) lit += Pixel(g, x, y) != 0;
        EXPECT_EQ(lit, 0);
        DeleteHandle(g, 0, 0);
        for (int k = 1; k < 8; k += 2) DeleteHandle(painted[k], 0, 0);
    }
}

TEST_F(GraphTest, BlankAndInternalGraphs) {
    int before = GetGraphHandleCount();
    EXPECT_EQ(CreateRenderTargetGraph(16, 16, 1), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    int target = CreateRenderTargetGraph(16, 16, 0);
    EXPECT_GT(target, 0);
    EXPECT_GT(CreateEmptyGraph(3, 2), 0);
    EXPECT_EQ(CreateEmptyGraph(0, 2), -1);

    int white = GetWhiteGraph();
    ASSERT_GT(white, 0);
    EXPECT_EQ(GetWhiteGraph(), white);
    int w = 0, h = 0;
    QueryGraphSize(white, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(Pixel(white, 7, 7), 0xFFFFFFu) << "software images follow the 32-bit screen";
    EXPECT_EQ(DeleteInternalGraphs(), 0);
    EXPECT_EQ(IsGraphHandleValid(white), 0);
    EXPECT_EQ(IsGraphHandleValid(target), 1);
    int again = GetWhiteGraph();
    EXPECT_GT(again, 0);
    EXPECT_NE(again, white);
}

// Two BMP files, a folder holding them and an archive standing for the same folder.
class GraphLoadTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        kivo_tools::BmpOptions options;
        options.width = 3;
        options.height = 2;
        small_ = kivo_tools::WriteBmp(options, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x123456});
        options.width = 4;
        other_ = kivo_tools::WriteBmp(options, std::vector<uint32_t>(8, 0x445566));
        ASSERT_TRUE(test_support::WriteWholeFile(disk_ / L"plain.bmp", std::string(small_.begin(), small_.end())));
        kivo_tools::ArchiveWriter writer;
        writer.AddFile("inner.bmp", small_);
        kivo_tools::Bytes archive = writer.Finish();
        ASSERT_TRUE(test_support::WriteWholeFile(disk_ / L"Pack.nusk", std::string(archive.begin(), archive.end())));
        TermArchiveCache();
        InitArchiveCache();
        ResetArchiveSettings();
        SetArchiveExtension(L"nusk");
        InstallArchiveStreamFunctions();
    }
    void TearDown() override {
        SetArchiveStreamFunctions(nullptr);
        TermArchiveCache();
        ResetArchiveSettings();
        GraphTest::TearDown();
    }
    test_support::ScratchFolder disk_{L"kivo-graph"};
    kivo_tools::Bytes small_, other_;
};

TEST_F(GraphLoadTest, FolderArchiveAndMemoryGiveTheSameGraph) {
    int fromFolder = LoadImageAsGraphWide((disk_ / L"plain.bmp").c_str());
    int fromArchive = LoadImageAsGraphWide((disk_ / L"Pack\\inner.bmp").c_str());
    int fromMemory = MakeGraphFromMemoryImage(small_.data(), int(small_.size()));
    ASSERT_GT(fromFolder, 0);
    ASSERT_GT(fromArchive, 0);
    ASSERT_GT(fromMemory, 0);
    const uint32_t want[2][3] = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x123456}};
    for (int graph : {fromFolder, fromArchive, fromMemory}) {
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(graph, x, y), want[y][x]) << graph << " " << x << "," << y;
    }
    GraphRestoreSource* source = GetGraphRecord(fromArchive, 0)->restoreSource;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->fileName, nullptr);
    EXPECT_EQ(std::wstring(source->fileName), disk_ / L"Pack\\inner.bmp");
    EXPECT_NE(GetGraphRecord(fromMemory, 0)->restoreSource->memoryImage, nullptr);

    // Refills: another size is refused and leaves the graph; the same size refills.
    EXPECT_EQ(ReloadGraphFromMemoryImage(other_.data(), int(other_.size()), fromMemory), -1);
    EXPECT_EQ(Pixel(fromMemory, 0, 0), 0x102030u);
    kivo_tools::BmpOptions options;
    options.width = 3;
    options.height = 2;
    kivo_tools::Bytes same = kivo_tools::WriteBmp(options, std::vector<uint32_t>(6, 0x777777));
    EXPECT_EQ(ReloadGraphFromMemoryImage(same.data(), int(same.size()), fromMemory), 0);
    EXPECT_EQ(Pixel(fromMemory, 2, 1), 0x777777u);
    EXPECT_EQ(GetGraphRecord(fromMemory, 0)->restoreSource->memoryImageSize, int(same.size()));
}

TEST_F(GraphLoadTest, MissingFileAndDumpLine) {
    ScratchLog log;
    int before = GetGraphHandleCount();
    std::wstring missing = disk_ / L"nothing.png";
    EXPECT_EQ(LoadImageAsGraphWide(missing.c_str()), -1);
    EXPECT_EQ(GetGraphHandleCount(), before) << "the failed load leaves no graph";

    int g = LoadImageAsGraphWide((disk_ / L"plain.bmp").c_str());
    ASSERT_GT(g, 0);
    int sub = CreateSubGraph(2, 1, 1, 1, g);
    ASSERT_GT(sub, 0);
    DumpGraphHandle(reinterpret_cast<HandleHeader*>(GetGraphRecord(sub, 0)));
    int blank = CreateEmptyGraph(5, 6);
    DumpGraphHandle(reinterpret_cast<HandleHeader*>(GetGraphRecord(blank, 0)));
    EndLogFile();
    std::string text = test_support::ReadWholeFile(log.path());
    EXPECT_NE(text.find("画像ファイル " + test_support::Narrow(missing) + " がありません"), std::string::npos) << text;
    char line[512];
    std::snprintf(line, sizeof line, "Handle:0x%08x Size:1x1 UsePos:2,1 File:%s", unsigned(sub),
                  test_support::Narrow(disk_ / L"plain.bmp").c_str());
    EXPECT_NE(text.find(line), std::string::npos) << text;
    std::snprintf(line, sizeof line, "Handle:0x%08x Size:5x6 UsePos:0,0 File:None", unsigned(blank));
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(GraphLoadTest, UndecodableDataIsRefusedWithoutAGraph) {
    const char text[] = "not an image at all";
    ASSERT_TRUE(test_support::WriteWholeFile(disk_ / L"notes.png", text));
    int before = GetGraphHandleCount();
    EXPECT_EQ(LoadImageAsGraphWide((disk_ / L"notes.png").c_str()), -1);
    EXPECT_EQ(MakeGraphFromMemoryImage(text, int(sizeof text)), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
}

TEST_F(GraphLoadTest, ScreenCaptureReadsGraphs) {
    int g = LoadImageAsGraphWide((disk_ / L"plain.bmp").c_str());
    ASSERT_GT(g, 0);
    EXPECT_EQ(ScreenCaptureNeighbours.IsGraphLive(g), 1);
    std::wstring out = disk_ / L"shot.png";
    ASSERT_EQ(SaveGraphRectToPngFile(g, 3, 2, out.c_str()), 0);
    int back = LoadImageAsGraphWide(out.c_str());
    ASSERT_GT(back, 0);
    EXPECT_EQ(Pixel(back, 2, 1), 0x123456u);
    EXPECT_EQ(Pixel(back, 0, 0), 0x102030u);
}

} // namespace

namespace {

// A hardware graph that the fake device cannot clear (not a draw target)
// gets a painted base image through the device transfer, which also
// becomes its kept source.
struct TransferLog {
    static inline int calls = 0;
    static inline IntRect rect{};
    static inline uint32_t firstPixel = 0;
};

TEST_F(GraphTest, HardwareClearFallsBackToATransfer) {
    FakeDevice(256, true);
    TransferLog::calls = 0;
    GraphDeviceDispatch.ClearGraph = [](int, int, int, int, int) { return 2; };
    GraphDeviceDispatch.QueryTransferConversion = [](const TextureFormatRequest*, int, int, int* a, int* b) {
        *a = *b = 0;
        return 0;
    };
    GraphDeviceDispatch.TransferBaseImage = [](const IntRect* rect, int, int, int, const BaseImage* image,
                                               const BaseImage*, int, int, int, int) {
        ++TransferLog::calls;
        TransferLog::rect = *rect;
        std::memcpy(&TransferLog::firstPixel, image->pixels, 4);
        return 0;
    };
    int g = NewGraph(10, 6);
    ASSERT_GT(g, 0);
    ASSERT_EQ(ClearGraphToColor(g, 1, 2, 300, 4), 0);
    EXPECT_EQ(TransferLog::calls, 1);
    EXPECT_EQ(TransferLog::rect.right, 10);
    EXPECT_EQ(TransferLog::rect.bottom, 6);
    EXPECT_EQ(TransferLog::firstPixel, 0x040102FFu);
    GraphRestoreSource* source = GetGraphRecord(g, 0)->restoreSource;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->baseImage, nullptr);
    EXPECT_EQ(source->baseImage->width, 10);
    // A failing device clear fails the call.
    GraphDeviceDispatch.ClearGraph = [](int, int, int, int, int) { return -1; };
    EXPECT_EQ(ClearGraphToColor(g, 0, 0, 0, 0), -1);
}

// The devices read every pixel of the rectangle they are handed: a
// rectangle reaching past the base image (or its smaller alpha image), or
// starting left of or above it, reaches them cut at the image's edges, the
// destination moved with a cut left or top edge, as the software image
// cuts it; one that leaves nothing of the image is refused unsent.
struct DeviceRectLog {
    static inline int calls = 0, x = 0, y = 0;
    static inline IntRect rect{};
};

TEST_F(GraphTest, DeviceTransfersStayInsideTheBaseImage) {
    FakeDevice(256, true);
    GraphDeviceDispatch.QueryTransferConversion = [](const TextureFormatRequest*, int, int, int* a, int* b) {
        *a = *b = 0;
        return 0;
    };
    GraphDeviceDispatch.TransferBaseImage = [](const IntRect* rect, int x, int y, int, const BaseImage*,
                                               const BaseImage*, int, int, int, int) {
        ++DeviceRectLog::calls;
        DeviceRectLog::rect = *rect;
        DeviceRectLog::x = x;
        DeviceRectLog::y = y;
        return 0;
    };
    OwnedBase image(6, 4, 0xFF112233);
    OwnedBase narrowAlpha(5, 4, 0xFF000000);
    struct Row {
        const char* what;
        bool alpha;
        IntRect rect;
        int x, y, result;
        IntRect sent;
        int sentX, sentY;
    };
    const Row rows[] = {
        {"inside", false, {1, 1, 5, 3}, 2, 2, 0, {1, 1, 5, 3}, 2, 2},
        {"past the right and bottom edges", false, {3, 2, 9, 7}, 0, 0, 0, {3, 2, 6, 4}, 0, 0},
        {"left of and above the image", false, {-2, -1, 4, 3}, 1, 0, 0, {0, 0, 4, 3}, 3, 1},
        {"past the alpha image", true, {0, 0, 6, 4}, 0, 0, 0, {0, 0, 5, 4}, 0, 0},
        {"wholly right of the image", false, {6, 0, 9, 4}, 0, 0, -1, {}, 0, 0},
        {"wholly above the image", false, {0, -5, 6, -1}, 0, 0, -1, {}, 0, 0},
    };
    int g = NewGraph(8, 8);
    ASSERT_GT(g, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceRectLog::calls = 0;
        const IntRect& r = row.rect;
        EXPECT_EQ(BltBaseImageRectToGraph(&image.image, row.alpha ? &narrowAlpha.image : nullptr, r.left, r.top,
                                          r.right, r.bottom, row.x, row.y, g, 0),
                  row.result);
        ASSERT_EQ(DeviceRectLog::calls, row.result == 0 ? 1 : 0);
        if (row.result < 0) continue;
        const IntRect& s = DeviceRectLog::rect;
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom, DeviceRectLog::x, DeviceRectLog::y}),
                  std::vector<int>({row.sent.left, row.sent.top, row.sent.right, row.sent.bottom, row.sentX,
                                    row.sentY}));
    }
    // A graph's source position past the image (a restore from a file that
    // has since shrunk) sends only what the image holds.
    DeviceRectLog::calls = 0;
    ASSERT_EQ(BltBaseImageToGraph(&image.image, nullptr, 4, 1, g, 0, 0), 0);
    ASSERT_EQ(DeviceRectLog::calls, 1);
    EXPECT_EQ(DeviceRectLog::rect.right, 6);
    EXPECT_EQ(DeviceRectLog::rect.bottom, 4);
    DeleteHandle(g, 0, 0);
}

// Clearing a cell of a hardware image writes a painted image into it
// without keeping it: the cell's place in the source it keeps stays, so
// that a device restore refills the cell from its own area, not from the
// source's top-left corner.
struct RestoreRectLog {
    static inline int graph = -1;
    static inline IntRect rect{};
};

TEST_F(GraphTest, AClearedCellIsRestoredFromItsOwnArea) {
    FakeDevice(256, true);
    GraphDeviceDispatch.ClearGraph = [](int, int, int, int, int) { return 2; };
    GraphDeviceDispatch.QueryTransferConversion = [](const TextureFormatRequest*, int, int, int* a, int* b) {
        *a = *b = 0;
        return 0;
    };
    GraphDeviceDispatch.TransferBaseImage = [](const IntRect* rect, int, int, int graph, const BaseImage*,
                                               const BaseImage*, int, int, int, int) {
        if (graph == RestoreRectLog::graph) RestoreRectLog::rect = *rect;
        return 0;
    };
    int g = NewGraph(8, 4);
    ASSERT_GT(g, 0);
    OwnedBase image(8, 4, 0xFF102030);
    ASSERT_EQ(WriteBaseImageToGraph(&image.image, 0, 0, g), 0);
    int cell = CreateSubGraph(4, 0, 4, 4, g);
    ASSERT_GT(cell, 0);
    ASSERT_EQ(ClearGraphToColor(cell, 255, 0, 0, 255), 0);
    ASSERT_EQ(ClearGraphRectToColor(cell, 0, 2, 2, 0, 255, 0, 255), 0);
    GraphRecord* record = GetGraphRecord(cell, 0);
    EXPECT_EQ(std::vector<float>({float(record->sourceX), float(record->sourceY), record->sourceXf, record->sourceYf}),
              std::vector<float>({4, 0, 4, 0}));
    RestoreRectLog::graph = cell;
    RestoreRectLog::rect = {-1, -1, -1, -1};
    RestoreGraphsAfterDeviceLoss();
    EXPECT_EQ(RestoreRectLog::rect.left, 4);
    RestoreRectLog::graph = -1;
    DeleteHandle(cell, 0, 0);
    DeleteHandle(g, 0, 0);
}

TEST_F(GraphTest, BlockCompressedSourceIsExpandedForSoftwareGraphs) {
    // 30 x 30 DXT1, every block colour 0 = pure red, all indices 0.
    BaseImage block;
    std::memset(&block, 0, sizeof block);
    block.format.kind = kColorKindDxt1;
    block.format.colorBitDepth = 4;
    block.width = 30;
    block.height = 30;
    std::vector<uint8_t> data(8 * 8 * 8, 0);
    for (size_t b = 0; b < 64; ++b) {
        data[b * 8 + 0] = 0x00;
        data[b * 8 + 1] = 0xF8;
    }
    block.pixels = data.data();
    int g = NewGraph(32, 32);
    ASSERT_GT(g, 0);
    ASSERT_EQ(ClearGraphToColor(g, 0, 0, 255, 255), 0);
    ASSERT_EQ(BltBaseImageToGraph(&block, nullptr, 0, 0, g, 0, 0), 0);
    EXPECT_EQ(Pixel(g, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(g, 29, 29), 0xFF0000u);
    EXPECT_EQ(block.pixels, data.data()) << "the caller's image is left as it was";
    EXPECT_EQ(block.format.kind, kColorKindDxt1);
}

// A mipmapped block image expanded for a texture of another format (DXT2
// and DXT4 always are under Direct3D 11) keeps only its top level: the
// image handed to the device must not claim the levels that the expansion
// dropped, or the upload reads them from past the expanded pixels.
struct ExpandedTransferLog {
    static inline int kind = -1, levels = -1, claimed = -1, held = -1;
};

TEST_F(GraphTest, ExpandedMipmappedBlockSourceClaimsOnlyItsTopLevel) {
    FakeDeviceThatExpandsBlockImages();
    GraphDeviceDispatch.TransferBaseImage = [](const IntRect*, int, int, int, const BaseImage* image,
                                               const BaseImage*, int, int, int, int) {
        ExpandedTransferLog::kind = image->format.kind;
        ExpandedTransferLog::levels = image->mipLevelCount;
        ExpandedTransferLog::claimed = ComputeBaseImageByteSize(image);
        ExpandedTransferLog::held = image->pitch * ((image->height + 3) / 4 * 4);
        return 0;
    };
    for (int kind : {kColorKindDxt1, kColorKindDxt4}) {
        SCOPED_TRACE(kind);
        ExpandedTransferLog::kind = ExpandedTransferLog::levels = -1;
        // 16 x 16 with three levels: 16 + 4 + 1 blocks.
        const int blockBytes = kind == kColorKindDxt1 ? 8 : 16;
        std::vector<uint8_t> data(size_t(21 * blockBytes), 0x55);
        BaseImage block;
        std::memset(&block, 0, sizeof block);
        block.format.kind = uint8_t(kind);
        block.format.colorBitDepth = kind == kColorKindDxt1 ? 4 : 8;
        block.width = 16;
        block.height = 16;
        block.mipLevelCount = 3;
        block.pixels = data.data();
        int g = NewGraph(16, 16);
        ASSERT_GT(g, 0);
        ASSERT_EQ(BltBaseImageToGraph(&block, nullptr, 0, 0, g, 0, 0), 0);
        EXPECT_EQ(ExpandedTransferLog::kind, kColorKindPlain);
        EXPECT_LT(ExpandedTransferLog::levels, 2);
        EXPECT_LE(ExpandedTransferLog::claimed, ExpandedTransferLog::held);
        EXPECT_EQ(block.mipLevelCount, 3) << "the caller's image is left as it was";
        DeleteHandle(g, 0, 0);
    }
}

// A block cube map whose height is no multiple of 4, expanded for the
// device: the devices find face f at f x pitch x height bytes, so each face
// must lie there, not one block row's leftover further on.
struct ExpandedCubeLog {
    static inline uint32_t first[6] = {};
};

TEST_F(GraphTest, ExpandedBlockCubeMapFacesLieWhereTheDevicesReadThem) {
    FakeDeviceThatExpandsBlockImages();
    GraphDeviceDispatch.TransferBaseImage = [](const IntRect*, int, int, int, const BaseImage* image,
                                               const BaseImage*, int, int, int, int) {
        const size_t face = size_t(image->pitch) * size_t(image->height);
        for (int f = 0; f < 6; ++f)
            std::memcpy(&ExpandedCubeLog::first[f], static_cast<const uint8_t*>(image->pixels) + f * face, 4);
        return 0;
    };
    // 8 x 6 DXT1: two blocks across, two block rows, each face one solid
    // R5G6B5 colour (both end colours equal, every index 0).
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    std::vector<uint8_t> data;
    for (uint16_t c : colours)
        for (int b = 0; b < 4; ++b) {
            const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
            data.insert(data.end(), block, block + 8);
        }
    BaseImage cube;
    std::memset(&cube, 0, sizeof cube);
    cube.format.kind = kColorKindDxt1;
    cube.format.colorBitDepth = 4;
    cube.width = 8;
    cube.height = 6;
    cube.cubeFaceCount = 6;
    cube.pixels = data.data();
    int g = NewGraph(8, 6);
    ASSERT_GT(g, 0);
    GetGraphRecord(g, 0)->image->request.cubeMap = 1;
    ASSERT_EQ(BltBaseImageToGraph(&cube, nullptr, 0, 0, g, 0, 0), 0);
    for (int f = 0; f < 6; ++f) {
        const int c = colours[f];
        const int r = (c >> 11) * 255 / 31, gr = ((c >> 5) & 63) * 255 / 63, b = (c & 31) * 255 / 31;
        EXPECT_EQ(ExpandedCubeLog::first[f] & 0xFFFFFFu, uint32_t(r << 16 | gr << 8 | b)) << "face " << f;
    }
    DeleteHandle(g, 0, 0);
}

TEST_F(GraphLoadTest, DividedImageCellsShareOneImage) {
    kivo_tools::BmpOptions options;
    options.width = 128;
    options.height = 128;
    std::vector<uint32_t> values(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) values[y * 128 + x] = 0x010000u * uint32_t(x + 1) + uint32_t(y + 1);
    kivo_tools::Bytes sheet = kivo_tools::WriteBmp(options, values);
    int cells[128];
    ASSERT_EQ(MakeDivGraphFromMemoryImage(sheet.data(), int(sheet.size()), cells), 0);
    EXPECT_EQ(GetGraphHandleCount(), 128) << "the whole-image graph is gone";
    GraphImage* image = GetGraphRecord(cells[0], 0)->image;
    for (int k : {0, 17, 127}) {
        GraphRecord* cell = GetGraphRecord(cells[k], 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->image, image);
        int x = (k % 16) * 8, y = (k / 16) * 16;
        EXPECT_EQ(cell->imageX, x);
        EXPECT_EQ(cell->imageY, y);
        EXPECT_EQ(Pixel(cells[k], 0, 0), 0x010000u * uint32_t(x + 1) + uint32_t(y + 1)) << k;
        EXPECT_EQ(cell->restoreSource, GetGraphRecord(cells[0], 0)->restoreSource);
    }
    EXPECT_EQ(GetGraphRecord(cells[0], 0)->restoreSource->refCount, 128);

    // Refilling the cells through the divided transfer: one transfer covers all.
    std::vector<uint32_t> flat(128 * 128, 0x0A0B0C);
    kivo_tools::Bytes other = kivo_tools::WriteBmp(options, flat);
    BaseImage decoded;
    ASSERT_EQ(DecodeImageToBaseImage(nullptr, other.data(), int(other.size()), 1, 0, &decoded, nullptr, nullptr), 0);
    ASSERT_EQ(BltBaseImageToDivGraph(&decoded, nullptr, 128, 16, 8, 8, 8.0f, 16, 16.0f, cells, 1, 0, 0), 0);
    FreeBaseImage(&decoded);
    EXPECT_EQ(Pixel(cells[127], 7, 15), 0x0A0B0Cu);
    EXPECT_EQ(GetGraphRecord(cells[0], 0)->sourceX, 120) << "mirrored: cell 0 takes column 15";
    EXPECT_EQ(GetGraphRecord(cells[1], 0)->sourceX, 112);
    EXPECT_EQ(GetGraphRecord(cells[16], 0)->sourceY, 16);

    // A sheet smaller than 128 x 128 fails and leaves no cell.
    for (int& c : cells) c = 0;
    options.width = 64;
    kivo_tools::Bytes small = kivo_tools::WriteBmp(options, std::vector<uint32_t>(64 * 128, 0x111111));
    int before = GetGraphHandleCount();
    EXPECT_EQ(MakeDivGraphFromMemoryImage(small.data(), int(small.size()), cells), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    EXPECT_EQ(cells[0], -1);
    EXPECT_EQ(cells[127], -1);
}

} // namespace

namespace {

// The screen's image is the source, not whatever drawing goes to meanwhile
// (the mask's work image while masking is on).
TEST_F(GraphTest, CopyFromTheSoftwareDrawTarget) {
    MEMIMG* screen = GetMainSoftwareScreen();
    const MEMIMG kept = *screen;
    ASSERT_EQ(MemImg_CreatePlain(screen, 5, 4, 1), 0);
    MemImg_FillRect(screen, nullptr, 0x00336699);
    MEMIMG work{};
    ASSERT_EQ(MemImg_CreatePlain(&work, 5, 4, 1), 0);
    MemImg_FillRect(&work, nullptr, 0x00FF0000);
    const int target = g_DrawState.drawTarget;
    g_DrawState.drawTarget = kDrawTargetBackScreen;
    g_GraphicsSystemState.softwareScreens.currentTarget = &work;
    int dest = NewGraph(4, 4);
    ASSERT_GT(dest, 0);
    EXPECT_EQ(CopyDrawTargetRectToGraph(-1, 0, 0, 0, 0, 6, 1, 0, 0, dest), -1) << "wider than the screen";
    EXPECT_EQ(CopyDrawTargetRectToGraph(-1, 0, 0, 3, 2, 5, 4, 2, 2, dest), 0);
    EXPECT_EQ(Pixel(dest, 3, 3), 0x336699u);
    g_GraphicsSystemState.softwareScreens.currentTarget = nullptr;
    g_DrawState.drawTarget = target;
    MemImg_Release(&work);
    MemImg_Release(screen);
    *screen = kept;
}

TEST_F(GraphLoadTest, BlendGraphLoadsRestoreTheOption) {
    SetCreateBlendGraph(0);
    int blend = LoadImageAsBlendGraph((disk_ / L"plain.bmp").c_str());
    ASSERT_GT(blend, 0);
    EXPECT_EQ(GetGraphRecord(blend, 0)->image->request.blendGraph, 1);
    EXPECT_EQ(GetGraphRecord(blend, 0)->view.store->colorType, 2) << "one channel";
    EXPECT_EQ(GetCreateBlendGraph(), 0);
    EXPECT_EQ(LoadImageAsBlendGraph((disk_ / L"none.bmp").c_str()), -1);
    EXPECT_EQ(GetCreateBlendGraph(), 0);
}

} // namespace

namespace {

// An 8-bit paletted file becomes a paletted software image when the
// always-convert option is off; its colour key is the palette entry of the
// transparent colour, or 0 when the palette lacks it.
TEST_F(GraphLoadTest, PalettedImageKeysItsTransparentEntry) {
    SetKeyColor(255, 0, 255);
    struct Row { uint32_t entry3; uint32_t wantKey; };
    const Row rows[] = {{0xFF00FF, 3}, {0x00FF00, 0}};
    for (const Row& row : rows) {
        kivo_tools::BmpOptions options;
        options.width = 4;
        options.height = 1;
        options.bitCount = 8;
        options.palette.assign(256, 0x101010);
        options.palette[3] = row.entry3;
        options.palette[5] = 0xFF00FE;
        kivo_tools::Bytes file = kivo_tools::WriteBmp(options, {3, 5, 3, 5});
        int g = MakeGraphFromMemoryImage(file.data(), int(file.size()));
        ASSERT_GT(g, 0);
        MemImgStore* store = GetGraphRecord(g, 0)->view.store;
        ASSERT_EQ(store->paletteFlag, 1);
        EXPECT_EQ(store->colorKey, row.wantKey);
        DeleteGraph(g);
    }
    // The same file with the always-convert option is not paletted.
    SetAlwaysConvertImageOnCreate();
    kivo_tools::BmpOptions options;
    options.width = 2;
    options.bitCount = 8;
    options.palette.assign(256, 0x202020);
    kivo_tools::Bytes file = kivo_tools::WriteBmp(options, {1, 2});
    int g = MakeGraphFromMemoryImage(file.data(), int(file.size()));
    ASSERT_GT(g, 0);
    EXPECT_EQ(GetGraphRecord(g, 0)->view.store->paletteFlag, 0);
    SetKeyColor(0, 0, 0);
}

// The 32-bit word of a software graph's pixel, alpha included.
uint32_t Word(int graph, int x, int y) {
    GraphRecord* r = GetGraphRecord(graph, 0);
    if (r == nullptr || r->view.store->format->bytesPerPixel != 4) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, r->view.pixels + y * r->view.store->pitch + x * 4, 4);
    return v;
}

// Zeroes the whole shared image of a software graph (what a lost device
// leaves behind).
void Scribble(int graph) {
    GraphRecord* r = GetGraphRecord(graph, 0);
    ASSERT_NE(r, nullptr);
    MEMIMG& soft = r->image->soft;
    for (int y = 0; y < soft.height; ++y)
        std::memset(soft.pixels + y * soft.store->pitch, 0, size_t(soft.width) * soft.store->format->bytesPerPixel);
}

// A BMP file seen as the bitmap info block and pixel bits it carries.
struct BitmapInfoOf {
    kivo_tools::Bytes file;
    explicit BitmapInfoOf(kivo_tools::Bytes bytes) : file(std::move(bytes)) {}
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(file.data() + 14); }
    uint8_t* bits() {
        uint32_t offset = 0;
        std::memcpy(&offset, file.data() + 10, 4);
        return file.data() + offset;
    }
};

TEST_F(GraphTest, GraphsFromBitmapInfoBlocks) {
    const std::vector<uint32_t> colours = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x123456};
    struct Case {
        const char* name;
        int bitCount;
        bool topDown;
    } cases[] = {
        {"24-bit top-down, copied as it is", 24, true},
        {"24-bit bottom-up, converted by the system", 24, false},
        {"8-bit paletted, converted by the system", 8, false},
        {"32-bit bottom-up, converted by the system", 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivo_tools::BmpOptions options;
        options.width = 3;
        options.height = 2;
        options.bitCount = c.bitCount;
        options.topDown = c.topDown;
        std::vector<uint32_t> values = colours;
        if (c.bitCount == 8) {
            options.palette = colours;
            options.palette.resize(256, 0);
            values = {0, 1, 2, 3, 4, 5};
        }
        BitmapInfoOf bmp(kivo_tools::WriteBmp(options, values));
        int g = MakeGraphFromBitmapInfo(bmp.info(), bmp.bits());
        ASSERT_GT(g, 0);
        int w = 0, h = 0;
        QueryGraphSize(g, &w, &h);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(Pixel(g, k % 3, k / 3), colours[size_t(k)]) << k;
        // The graph keeps its own copy: the caller's bits may go, and a
        // lost device still gets the pixels back.
        std::memset(bmp.bits(), 0x55, bmp.file.size() - size_t(bmp.bits() - bmp.file.data()));
        Scribble(g);
        RestoreGraphsAfterDeviceLoss();
        for (int k = 0; k < 6; ++k) EXPECT_EQ(Pixel(g, k % 3, k / 3), colours[size_t(k)]) << "restored " << k;
        DeleteGraph(g);
    }

    // The alpha variant: the second block's grey levels become the alpha.
    kivo_tools::BmpOptions options;
    options.width = 3;
    options.height = 2;
    options.topDown = true;
    BitmapInfoOf image(kivo_tools::WriteBmp(options, colours));
    const uint32_t greys[6] = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x20};
    std::vector<uint32_t> grey;
    for (uint32_t v : greys) grey.push_back(v * 0x010101u);
    BitmapInfoOf alpha(kivo_tools::WriteBmp(options, grey));
    int g = MakeGraphFromBitmapInfoWithAlpha(image.info(), image.bits(), alpha.info(), alpha.bits());
    ASSERT_GT(g, 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Word(g, k % 3, k / 3), greys[k] << 24 | colours[size_t(k)]) << k;
    DeleteGraph(g);

    // Refused without leaving a graph: an alpha block of another size, a
    // missing pixel pointer, a top-down 32-bit block without masks.
    options.width = 2;
    BitmapInfoOf narrow(kivo_tools::WriteBmp(options, {0, 0, 0, 0}));
    options.width = 3;
    options.bitCount = 32;
    BitmapInfoOf plain32(kivo_tools::WriteBmp(options, colours));
    const int before = GetGraphHandleCount();
    EXPECT_EQ(MakeGraphFromBitmapInfoWithAlpha(image.info(), image.bits(), narrow.info(), narrow.bits()), -1);
    EXPECT_EQ(MakeGraphFromBitmapInfo(image.info(), nullptr), -1);
    EXPECT_EQ(MakeGraphFromBitmapInfo(plain32.info(), plain32.bits()), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
}

// A 12 x 6 sheet whose pixel (x, y) reads 0x010000 (x + 1) + (y + 1) + tint.
kivo_tools::Bytes Sheet(int width, uint32_t tint) {
    kivo_tools::BmpOptions options;
    options.width = width;
    options.height = 6;
    std::vector<uint32_t> values;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < width; ++x) values.push_back(0x010000u * uint32_t(x + 1) + uint32_t(y + 1) + tint);
    return kivo_tools::WriteBmp(options, values);
}
uint32_t SheetPixel(int x, int y, uint32_t tint) { return 0x010000u * uint32_t(x + 1) + uint32_t(y + 1) + tint; }

TEST_F(GraphLoadTest, DividedLoadsRefillsAndRestores) {
    // Six cells of 4 x 3, three across and two down. Mirrored, the cells
    // keep their order and each shows its own area flipped: cell pixel
    // (i, j) of cell (c, r) is sheet pixel (4c + 3 - i, 3r + j).
    const kivo_tools::Bytes sheet = Sheet(12, 0), refill = Sheet(12, 0x80), small = Sheet(8, 0x80);
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        GraphLoadRequest snapshot;
        SnapshotGraphLoadRequestSettings(&snapshot);
        int cells[6];
        ASSERT_EQ(CreateDivGraphCore(&snapshot, sheet.data(), int(sheet.size()), 6, 3, 2, 4, 4.0f, 3, 3.0f, cells,
                                     mirror, nullptr, 0),
                  0);
        EXPECT_EQ(GetGraphHandleCount(), 6) << "the whole-image graph is gone";
        auto expect = [&](uint32_t tint, const char* what) {
            for (int k = 0; k < 6; ++k) {
                const int c = k % 3, r = k / 3;
                for (int i : {0, 3})
                    for (int j : {0, 2}) {
                        const int x = mirror ? 4 * c + 3 - i : 4 * c + i;
                        EXPECT_EQ(Pixel(cells[k], i, j), SheetPixel(x, 3 * r + j, tint))
                            << what << " cell " << k << " at " << i << "," << j;
                    }
            }
        };
        expect(0, "loaded");
        Scribble(cells[0]);
        RestoreGraphsAfterDeviceLoss();
        expect(0, "restored");

        // Refilled in place from another sheet of the same size; the kept
        // source follows, so a restore brings the new pixels back.
        GraphLoadRequest request;
        SnapshotGraphLoadRequestSettings(&request);
        request.reuse = 1;
        request.memory = refill.data();
        request.memorySize = int(refill.size());
        request.cellCount = 6;
        request.cellsAcross = 3;
        request.cellsDown = 2;
        request.cellWidth = 4;
        request.cellWidthf = 4.0f;
        request.cellHeight = 3;
        request.cellHeightf = 3.0f;
        request.handles = cells;
        request.mirror = mirror;
        ASSERT_EQ(LoadDivGraphRequest(&request), 0);
        expect(0x80, "refilled");
        Scribble(cells[0]);
        RestoreGraphsAfterDeviceLoss();
        expect(0x80, "restored after the refill");

        // A sheet too narrow for the grid refills nothing.
        request.memory = small.data();
        request.memorySize = int(small.size());
        EXPECT_EQ(LoadDivGraphRequest(&request), -1);
        expect(0x80, "after the refused refill");
        EXPECT_EQ(GetGraphHandleCount(), 6);
        for (int h : cells) DeleteGraph(h);
    }

    // Grids that cannot be cut are refused before any handle is made.
    struct Bad {
        const char* name;
        int count, across, down, width, height, xStep;
    } bad[] = {
        {"more cells than the grid holds", 7, 3, 2, 4, 3, 0},
        {"no cells across", 1, 0, 2, 4, 3, 0},
        {"cells without width", 6, 3, 2, 0, 3, 0},
        {"a step backwards", 6, 3, 2, 4, 3, -4},
    };
    for (const Bad& b : bad) {
        GraphLoadRequest request;
        SnapshotGraphLoadRequestSettings(&request);
        request.memory = sheet.data();
        request.memorySize = int(sheet.size());
        int cells[8];
        request.cellCount = b.count;
        request.cellsAcross = b.across;
        request.cellsDown = b.down;
        request.cellWidth = b.width;
        request.cellHeight = b.height;
        request.xStep = b.xStep;
        request.handles = cells;
        EXPECT_EQ(LoadDivGraphRequest(&request), -1) << b.name;
        EXPECT_EQ(GetGraphHandleCount(), 0) << b.name;
    }
}

TEST_F(GraphTest, DeletedGraphLeavesTheRenderTargetSlotsAndTheDepthBuffer) {
    const auto saved = g_DrawState;
    const int target = NewGraph(4, 4, 1), other = NewGraph(4, 4, 1);
    ASSERT_GT(target, 0);
    ASSERT_GT(other, 0);
    g_DrawState.renderTargets[1] = target;     // render target 2
    g_DrawState.targetSurface[2] = 3;
    g_DrawState.renderTargets[6] = target;     // render target 7
    g_DrawState.renderTargets[4] = other;
    g_DrawState.depthBuffer = target;
    ASSERT_EQ(DeleteGraph(target), 0);
    EXPECT_EQ(g_DrawState.renderTargets[1], -1);
    EXPECT_EQ(g_DrawState.targetSurface[2], 0);
    EXPECT_EQ(g_DrawState.renderTargets[6], -1);
    EXPECT_EQ(g_DrawState.renderTargets[4], other) << "another graph's slot stays";
    EXPECT_EQ(g_DrawState.depthBuffer, -2) << "back to the default depth buffer";
    // Deleting a graph that holds no slot changes nothing.
    g_DrawState.depthBuffer = other;
    const int third = NewGraph(2, 2);
    ASSERT_EQ(DeleteGraph(third), 0);
    EXPECT_EQ(g_DrawState.renderTargets[4], other);
    EXPECT_EQ(g_DrawState.depthBuffer, other);
    g_DrawState = saved;
}

} // namespace
