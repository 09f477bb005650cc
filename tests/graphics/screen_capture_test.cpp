// Screen and graph capture files, with the draw-target and graph locks
// faked: size checks before any file is made, and the files' contents.
#include <gtest/gtest.h>
#include <windows.h>
#include "graphics/graphics_system_state.h"
#include "graphics/screen_capture.h"
#include "image_test_util.h"
#include "test_support.h"

using namespace DuZiz;
using namespace gfx_test;

namespace {

// The locked picture, made and freed by each test's fakes: 4 x 3
// A8R8G8B8 with pixel (x, y) = 0xFF000000 | x << 16 | y << 8 | 7.
BaseImage g_picture;
// The lock fakes copy this description and then change the copy's size, so `g_picture` itself
// keeps its 4 x 3.
BaseImage* Picture() { return &g_picture; }

// Set back to 0 by each `Fakes`, so a test counts only its own locks and unlocks.
int g_locks = 0, g_unlocks = 0;

// Puts the fakes in place for the life of one test. Create it before replacing a single neighbour,
// since the constructor would overwrite that replacement.
struct Fakes {
    // As the first member it is constructed before the constructor body replaces the functions,
    // and destroyed after the destructor body has run.
    ScreenCaptureNeighboursOverride keep;
    // Member initialisers run before the constructor body, so this takes the settings as they were
    // before the 4 x 3 below.
    ScreenSettings savedScreen = g_GraphicsSystemState.screen;
    Fakes() {
        g_locks = g_unlocks = 0;
        AllocBaseImageARGB8(4, 3, &g_picture);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<uint32_t*>(g_picture.pixels)[y * 4 + x] =
                    0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 7;
        // Screen, graph and picture all measure 4 x 3, so one table of bad sizes serves both the
        // screen and the graph functions.
        g_GraphicsSystemState.screen.widthOrDefault = 4;
        g_GraphicsSystemState.screen.heightOrDefault = 3;
        auto lock = [](int left, int top, int right, int bottom, BaseImage* out) {
            ++g_locks;
            *out = *Picture();
            // Only the size follows the rectangle; the pixel pointer is not moved to (left, top),
            // so the fake suits only rectangles that start at the corner (0, 0).
            out->width = right - left;
            out->height = bottom - top;
            return 0;
        };
        ScreenCaptureNeighbours.LockDrawTargetToBaseImage = lock;
        // The comma operator counts the call and then returns 0, which stands for success.
        ScreenCaptureNeighbours.UnlockDrawTarget = [] { return ++g_unlocks, 0; };
        // 5 is the one live graph; any other handle, such as 6 in the first test, counts as dead.
        ScreenCaptureNeighbours.IsGraphLive = [](int graph) { return graph == 5 ? 1 : 0; };
        ScreenCaptureNeighbours.WaitGraphLoad = [](int) { return 0; };
        ScreenCaptureNeighbours.GetGraphSize = [](int, int* w, int* h) { return *w = 4, *h = 3, 0; };
        // The handle and the two numbers before `out` are ignored.
        ScreenCaptureNeighbours.LockGraphToBaseImage = [](int, int l, int t, int r, int b, int, int, BaseImage* out) {
            ++g_locks;
            *out = *Picture();
            out->width = r - l;
            out->height = b - t;
            return 0;
        };
        ScreenCaptureNeighbours.UnlockGraph = [](int) { return ++g_unlocks, 0; };
        ScreenCaptureNeighbours.GetGameScreenSize = [](int* w, int* h) { return *w = 4, *h = 3, 0; };
    }
    ~Fakes() {
        g_GraphicsSystemState.screen = savedScreen;
        FreeBaseImageCore(&g_picture);
    }
};

// Any failure of the query counts as "does not exist", not only a missing file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(ScreenCapture, SizesOutsideTheScreenOrGraphWriteNothing) {
    Fakes fakes;
    test_support::ScratchFolder folder(L"kivo-capture");
    std::wstring jpg = folder / L"screen.jpg", png = folder / L"graph.png";
    struct Case {
        const char* name;
        int width, height;
    };
    // Each case breaks a single limit, while the other dimension stays within 4 x 3.
    const Case cases[] = {{"one wider", 5, 3}, {"one taller", 4, 4}, {"zero", 0, 3}, {"negative", 4, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveScreenRectToJpegFile(c.width, c.height, jpg.c_str(), 85), -1);
        EXPECT_EQ(SaveGraphRectToPngFile(5, c.width, c.height, png.c_str()), -1);
    }
    EXPECT_EQ(SaveGraphRectToPngFile(6, 2, 2, png.c_str()), -1);   // not a live graph
    // The graph is live and 2 x 2 fits, so only the failed wait can cause the -1 that follows.
    ScreenCaptureNeighbours.WaitGraphLoad = [](int) { return -1; };
    EXPECT_EQ(SaveGraphRectToPngFile(5, 2, 2, png.c_str()), -1);
    EXPECT_FALSE(Exists(jpg));
    EXPECT_FALSE(Exists(png));
    // Every refusal has to come before the lock, so neither counter needs balancing on these
    // paths.
    EXPECT_EQ(g_locks, 0);
}

TEST(ScreenCapture, WritesTheLockedRectangleAndUnlocks) {
    Fakes fakes;
    test_support::ScratchFolder folder(L"kivo-capture");
    // The whole-picture functions take narrow file names, the rectangle ones wide names.
    std::string pngName = test_support::Narrow(folder / L"shot.png");
    ASSERT_EQ(SaveGraphToPngFile(5, pngName.c_str()), 0);
    std::string png = test_support::ReadWholeFile(folder / L"shot.png");
    OwnedImage back;
    ASSERT_EQ(DecodeBytes(Bytes(png.begin(), png.end()), back.get()), 0);
    EXPECT_EQ(back->width, 4);
    EXPECT_EQ(back->height, 3);
    // PNG is lossless, so pixel (3, 2) comes back exactly: 3 << 16 | 2 << 8 | 7 with alpha 255.
    EXPECT_EQ(StoredPixel(back.image, 3, 2), 0xFF030207u);

    std::wstring part = folder / L"part.png";
    ASSERT_EQ(SaveGraphRectToPngFile(5, 2, 1, part.c_str()), 0);
    std::string small = test_support::ReadWholeFile(part);
    OwnedImage smallBack;
    ASSERT_EQ(DecodeBytes(Bytes(small.begin(), small.end()), smallBack.get()), 0);
    EXPECT_EQ(smallBack->width, 2);
    EXPECT_EQ(smallBack->height, 1);

    std::string jpgName = test_support::Narrow(folder / L"screen.jpg");
    ASSERT_EQ(SaveScreenToJpegFile(jpgName.c_str(), 95), 0);
    std::string jpg = test_support::ReadWholeFile(folder / L"screen.jpg");
    OwnedImage jpgBack;
    ASSERT_EQ(DecodeBytes(Bytes(jpg.begin(), jpg.end()), jpgBack.get()), 0);
    // JPEG is lossy, so no pixel value is compared.
    EXPECT_EQ(jpgBack->width, 4);
    // Three saves so far, the whole graph, its 2 x 1 part and the screen, with one lock and one
    // unlock each.
    EXPECT_EQ(g_locks, 3);
    EXPECT_EQ(g_unlocks, 3);

    // A failed lock is a failure, without an unlock.
    ScreenCaptureNeighbours.LockDrawTargetToBaseImage = [](int, int, int, int, BaseImage*) { return -1; };
    EXPECT_EQ(SaveScreenRectToJpegFile(2, 2, (folder / L"x.jpg").c_str(), 85), -1);
    EXPECT_EQ(g_unlocks, 3);
}

} // namespace
