// Graphs of the Direct3D 11 and Direct3D 9 devices saved as PNG files under
// Wine: a graph whose texture keeps compressed blocks has no pixels to hand
// out, so its save fails and writes nothing, and the next save still works.
#include "graphics/dds_draw_cases.h"
#include "graphics/base_image_ops.h"
#include "graphics/image_decode_chain.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/screen_capture.h"
#include "test_support.h"

using namespace DuZiz;

namespace {

// A single device window serves the suite, and the test runs two passes on it, each starting
// graphics for one interface and stopping it at the end. Within a pass the refused save comes
// first and the good one follows in the same session, so anything the refusal left behind would
// disturb the second save. The good file is decoded again, which checks its content and not only
// the return code.
constexpr int kWidth = 160, kHeight = 120;

class DeviceCaptureFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Capture file test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    static test_support::DeviceSuiteWindow suite_;
};
test_support::DeviceSuiteWindow DeviceCaptureFile::suite_;

// Only the presence of attributes is tested, so a folder of that name would count too.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST_F(DeviceCaptureFile, ABlockCompressedGraphIsRefusedAndTheNextSaveWorks) {
    ASSERT_TRUE(suite_.windowStarted);
    test_support::ScratchFolder folder(L"kivo-device-capture");
    // The case is picked by position; the name check below stops the test if the table is
    // reordered.
    const dds_draw_cases::Case dxt1 = dds_draw_cases::Cases()[0];
    ASSERT_STREQ(dxt1.name, "DXT1");
    for (int api : {2, 1}) {
        SCOPED_TRACE(api == 2 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(test_support::StartDeviceGraphics(api));
        const int blocks = MakeGraphFromMemoryImage(dxt1.file.data(), int(dxt1.file.size()));
        ASSERT_GE(blocks, 0);
        const std::wstring refused = folder / L"blocks.png";
        EXPECT_EQ(SaveGraphRectToPngFile(blocks, dxt1.width, dxt1.height, refused.c_str()), -1);
        EXPECT_FALSE(Exists(refused));
        DeleteGraph(blocks);

        const int screen = CreateRenderTargetGraph(8, 8, 0);
        ASSERT_GE(screen, 0);
        ASSERT_EQ(SetDrawTarget(screen), 0);
        DrawFilledBox(0, 0, 8, 8, 0x3366CC);
        SetDrawTarget(kDrawTargetBackScreen);
        const std::wstring saved = folder / L"screen.png";
        ASSERT_EQ(SaveGraphRectToPngFile(screen, 8, 8, saved.c_str()), 0);
        const std::string png = test_support::ReadWholeFile(saved);
        BaseImage back = {};
        ASSERT_EQ(DecodeImageToBaseImage(nullptr, png.data(), int(png.size()), 1, 0, &back, nullptr, nullptr), 0);
        int red = 0, green = 0, blue = 0;
        // The box's right and bottom edges are exclusive, so (0, 0)-(8, 8) ends at pixel (7, 7),
        // the last one of the graph.
        ReadBaseImagePixel(&back, 7, 7, &red, &green, &blue, nullptr);
        EXPECT_EQ(red << 16 | green << 8 | blue, 0x3366CC);
        FreeBaseImageCore(&back);
        DeleteGraph(screen);
        // Both passes share the folder and the file name, so the first interface's file must not
        // be there when the second one saves.
        DeleteFileW(saved.c_str());
        test_support::StopDeviceGraphics();
    }
}

} // namespace
