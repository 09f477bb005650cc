// Soft images: creation in X8R8G8B8, removal, and capturing the draw
// screen with its size checks.
#include "graphics/draw/soft_image.h"
#include "graphics/filter/graph_fixture.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/graph/graph_handle.h"

using namespace DuZiz;

namespace {

// Runs the soft image calls on the software graphics fixture and reads pixels straight from memory
// to check what was stored. Each test starts with soft images initialised on top of the base
// fixture, and teardown ends them before the graphics underneath go. Tests paint the screen,
// capture it into a soft image, then compare pixels or draw a graph made from it.
class SoftImage : public graph_fixture::SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        ASSERT_EQ(InitializeSoftImage(), 0);
    }
    void TearDown() override {
        TerminateSoftImage();
        SoftwareGraphics::TearDown();
    }
    // Steps by pitch, since a row may be longer than width x 4 bytes, and masks off the unused X
    // byte so that only RGB is compared. The handle must be live and the point inside the image.
    static uint32_t Pixel(int handle, int x, int y) {
        SoftImageRecord* r = GetSoftImageRecord(handle);
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(r->image.pixels) + y * r->image.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
};

// A second start or end returns -1, and so does creation while ended. The last start leaves the
// library running again for TearDown.
TEST_F(SoftImage, StartsOnceAndEndsOnce) {
    EXPECT_EQ(InitializeSoftImage(), -1);
    EXPECT_EQ(TerminateSoftImage(), 0);
    EXPECT_EQ(TerminateSoftImage(), -1);
    EXPECT_EQ(CreateSoftImageBlank(4, 4), -1);
    EXPECT_EQ(InitializeSoftImage(), 0);
}

TEST_F(SoftImage, CreateAndRemove) {
    int h = CreateSoftImageBlank(320, 200);
    ASSERT_GE(h, 0);
    SoftImageRecord* r = GetSoftImageRecord(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->image.width, 320);
    EXPECT_EQ(r->image.height, 200);
    EXPECT_EQ(r->image.format.bytesPerPixel, 4);
    EXPECT_EQ(r->image.format.redMask, 0xFF0000u);
    EXPECT_EQ(r->image.format.alphaMask, 0u);
    EXPECT_EQ(RemoveSoftImage(h), 0);
    EXPECT_EQ(RemoveSoftImage(h), -1);
    EXPECT_EQ(CreateSoftImageBlank(-1, 10), -1);
    int a = CreateSoftImageBlank(2, 2), b = CreateSoftImageBlank(2, 2);
    ASSERT_EQ(DeleteAllSoftImages(), 0);
    EXPECT_EQ(GetSoftImageRecord(a), nullptr);
    EXPECT_EQ(GetSoftImageRecord(b), nullptr);
}

// The right and bottom edges are exclusive, so the corner rectangle is the single pixel (319,
// 199). Finding its colour shows that the capture reaches the last row and column.
TEST_F(SoftImage, CapturesTheDrawScreen) {
    MemImg_FillRect(screen(), nullptr, 0x102030);
    IntRect corner = {319, 199, 320, 200};
    MemImg_FillRect(screen(), &corner, 0xA0B0C0);
    int h = CreateSoftImageBlank(320, 200);
    ASSERT_EQ(CaptureDrawScreenToSoftImage(0, 0, 320, 200, h), 0);
    EXPECT_EQ(Pixel(h, 0, 0), 0x102030u);
    EXPECT_EQ(Pixel(h, 319, 199), 0xA0B0C0u);
    // Too small a soft image, or an empty rectangle: -1 and nothing copied.
    int small = CreateSoftImageBlank(160, 100);
    // The 0x55 pattern differs from the screen colour, so a refused capture that still wrote to
    // pixel (0, 0) would show.
    std::memset(GetSoftImageRecord(small)->image.pixels, 0x55, size_t(GetSoftImageRecord(small)->image.pitch) * 100);
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 320, 200, small), -1);
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 0, 100, small), -1);
    EXPECT_EQ(Pixel(small, 0, 0), 0x555555u);
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 160, 100, small), 0);
    EXPECT_EQ(Pixel(small, 0, 0), 0x102030u);
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 10, 10, small + 1), -1);
}

// The box covers columns 0-1 and rows 0-2. Drawn at (100, 50), it fills (100, 50) to (101, 52), so
// (102, 50) and (103 - 3, 53) stay black.
TEST_F(SoftImage, AGraphMadeFromASoftImageDrawsItsPixels) {
    MemImg_FillRect(screen(), nullptr, 0x000000);
    IntRect box = {0, 0, 2, 3};
    MemImg_FillRect(screen(), &box, 0x40C080);
    int soft = CreateSoftImageBlank(4, 4);
    ASSERT_EQ(CaptureDrawScreenToSoftImage(0, 0, 4, 4, soft), 0);
    int graph = MakeGraphFromSoftImage(soft);
    ASSERT_GT(graph, 0);
    // The soft image may go; the graph keeps its own copy.
    ASSERT_EQ(RemoveSoftImage(soft), 0);
    ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, screen()->pixels + y * screen()->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(at(100, 50), 0x40C080u);
    EXPECT_EQ(at(101, 52), 0x40C080u);
    EXPECT_EQ(at(102, 50), 0u);
    EXPECT_EQ(at(100, 53), 0u);
    DeleteGraph(graph);
    EXPECT_EQ(MakeGraphFromSoftImage(soft), -1);
    EXPECT_EQ(MakeGraphFromSoftImage(-1), -1);
}

} // namespace
