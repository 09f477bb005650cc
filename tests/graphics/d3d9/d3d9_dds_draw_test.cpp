// Block-compressed and mipmapped DDS files loaded into graphs and drawn on
// the Direct3D 9 device under Wine: the screen matches the software
// path's decode of the same files (the compressed blocks go into the
// compressed texture as they are, the premultiplied kinds are decoded to
// straight alpha first, the mip levels of a file in another byte order
// than the texture's are converted on the way up).
#include "graphics/dds_draw_cases.h"
#include "core/scratch_log.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/graph/graph_blank.h"

namespace {

// The log lines of a transfer refused by a compressed texture and of a
// block image that could not be expanded for its upload.
const char* const kRefusedLine = "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません";
const char* const kExpansionFailedLine = "標準イメージ用のメモリ確保に失敗しました";

// How often `line` stands in the log so far.
int LogLines(const ScratchLog& log, const char* line) {
    const std::string text = test_support::ReadWholeFile(log.path());
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST(D3D9DdsDraw, CompressedAndMipmappedFilesMatchTheSoftwareDecode) {
    dds_draw_cases::ExpectDeviceDrawsLikeTheSoftwarePath("Direct3D 9 DDS draw test", 1);
}

// A 16 x 16 DXT1 file with five levels shows its top level at 1:1 and the
// level of the scale at a quarter, an eighth and a sixteenth of its size
// (levels 2 to 4), on the Ex device and on the older interface's (whose
// levels below 4 x 4 go up as well). The device has no format for BC7
// blocks and the library no decoder for them: such a file still loads as
// a 16 x 16 picture, its transfer fails with the line of a block image
// that could not be expanded (as on the software path), and its texture
// does not show the bytes that the pooled upload texture held from the
// picture before.
TEST(D3D9DdsDraw, MipmappedBlockFilesDrawTheLevelOfTheirScale) {
    using namespace DuZiz;
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "Direct3D 9" : "Direct3D 9Ex");
        ScratchLog log;
        dds_draw_cases::SceneSet set;
        // A picture of the same size and levels loaded first leaves its
        // pixels in the pooled upload texture the next load takes. Each
        // scene ends with whether the device is the Ex one and the number
        // of failed expansions its load logged.
        set.Add(2, [&log](int bc7) {
            kivo_tools::DdsOptions o;
            o.width = o.height = 16;
            o.flags = 0x1007 | 0x20000;
            o.mipCount = dds_draw_cases::kMipLevels;
            o.caps = 0x1000 | 0x8 | 0x400000;
            o.pixelFlags = 0x41;
            o.bitCount = 32;
            o.masks[0] = 0x00FF0000u;
            o.masks[1] = 0x0000FF00u;
            o.masks[2] = 0x000000FFu;
            o.masks[3] = 0xFF000000u;
            kivo_tools::Bytes data;
            for (int i = 0; i < 256 + 64 + 16 + 4 + 1; ++i) dds_draw_cases::Put32(data, 0xFF30A0D0u);
            const kivo_tools::Bytes file = kivo_tools::WriteDds(o, data);
            const int picture = MakeGraphFromMemoryImage(file.data(), int(file.size()));
            DrawGraphAt(0, 0, picture, 0);
            DeleteGraph(picture);
            const int before = LogLines(log, kExpansionFailedLine);
            std::vector<uint32_t> scene = dds_draw_cases::DrawMipmappedScene(bc7 != 0);
            scene.push_back(uint32_t(IsDirect3D9ExCreated()));
            scene.push_back(uint32_t(LogLines(log, kExpansionFailedLine) - before));
            return scene;
        });
        ASSERT_NO_FATAL_FAILURE(set.Draw("Direct3D 9 DDS draw test", 1, plain));
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device ? "device" : "software");
            const std::vector<uint32_t>& dxt1 = set.Scene(device, 0);
            ASSERT_EQ(dxt1.size(), size_t(24 * 16 + 2));
            EXPECT_EQ(dds_draw_cases::CountMipmappedSceneDifferences(dxt1, device != 0), 0);
            EXPECT_EQ(dxt1[24 * 16], device && !plain ? 1u : 0u);
            EXPECT_EQ(dxt1.back(), 0u);
            // The BC7 file loads and draws whatever its transfer did, and
            // the texture must not show the earlier picture.
            const std::vector<uint32_t>& bc7 = set.Scene(device, 1);
            ASSERT_EQ(bc7.size(), size_t(24 * 16 + 2));
            EXPECT_EQ(bc7.back(), 1u);
            if (!device) continue;
            int stale = 0;
            for (size_t i = 0; i < 24 * 16; ++i) stale += dds_draw_cases::CountDifferences({bc7[i]}, {0x30A0D0}) == 0;
            EXPECT_EQ(stale, 0);
        }
    }
}

// A 16 x 16 DXT1 or DXT5 file of one colour with `levels` levels.
kivo_tools::Bytes SolidBlockFile(const char* kind, uint16_t colour565, int levels) {
    kivo_tools::DdsOptions o;
    o.width = o.height = 16;
    o.fourCc = kivo_tools::FourCc(kind);
    if (levels > 1) {
        o.flags = 0x1007 | 0x20000;
        o.mipCount = uint32_t(levels);
        o.caps = 0x1000 | 0x8 | 0x400000;
    }
    kivo_tools::Bytes data;
    for (int level = 0, size = 16; level < levels; ++level, size = size > 1 ? size / 2 : 1)
        for (int i = 0; i < ((size + 3) / 4) * ((size + 3) / 4); ++i) {
            if (kind[3] == '5') {
                data.push_back(255);   // both alpha ends opaque, every index 0
                data.push_back(255);
                data.insert(data.end(), 6, 0);
            }
            dds_draw_cases::Put16(data, colour565);
            dds_draw_cases::Put16(data, colour565);
            dds_draw_cases::Put32(data, 0);
        }
    return kivo_tools::WriteDds(o, data);
}

// A refill that a compressed texture cannot take (a plain picture, or
// blocks of another kind, which reach it decoded) is refused with its log
// line, and the graph keeps its picture. A texture that cannot be locked
// (every one on the Ex device) is filled through a pooled upload texture,
// which still holds what the last load of a graph of the same description
// put there: graph A is red, graph B (loaded next, then deleted) blue, the
// refill of A green. The software path takes the refill.
TEST(D3D9DdsDraw, ARefusedRefillKeepsTheGraphsPicture) {
    using namespace DuZiz;
    std::vector<uint8_t> greenRow;
    for (int x = 0; x < 16; ++x) greenRow.insert(greenRow.end(), {0, 255, 0});
    kivo_tools::PngRawOptions png;
    png.width = png.height = 16;
    png.colorType = 2;
    const kivo_tools::Bytes greenPng = kivo_tools::WritePngRaw(png, std::vector<kivo_tools::Bytes>(16, greenRow));
    const struct Case {
        const char* name;
        int levels;
        kivo_tools::Bytes refill;
    } cases[] = {
        {"plain PNG refill", 1, greenPng},
        {"DXT5 refill of a DXT1 graph", 1, SolidBlockFile("DXT5", 0x07E0, 1)},
        {"mipmapped DXT1 refill", 5, greenPng},
    };
    constexpr int kCases = int(sizeof cases / sizeof cases[0]);
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "Direct3D 9" : "Direct3D 9Ex");
        ScratchLog log;
        dds_draw_cases::SceneSet set;
        // Per case: the 16 x 16 picture of A after the refill, then the
        // refill's result and the refusals it logged.
        set.Add(kCases, [&](int i) -> std::vector<uint32_t> {
            const Case& c = cases[i];
            const kivo_tools::Bytes red = SolidBlockFile("DXT1", 0xF800, c.levels);
            const kivo_tools::Bytes blue = SolidBlockFile("DXT1", 0x001F, c.levels);
            const int a = MakeGraphFromMemoryImage(red.data(), int(red.size()));
            const int b = MakeGraphFromMemoryImage(blue.data(), int(blue.size()));
            if (a < 0 || b < 0) return {};
            DeleteGraph(b);
            const int before = LogLines(log, kRefusedLine);
            const int reloaded = ReloadGraphFromMemoryImage(c.refill.data(), int(c.refill.size()), a);
            const int logged = LogLines(log, kRefusedLine) - before;
            DrawFilledBox(0, 0, 16, 16, 0x808080);
            DrawGraphAt(0, 0, a, 0);
            DeleteGraph(a);
            std::vector<uint32_t> scene = dds_draw_cases::ReadTarget(16, 16);
            scene.push_back(uint32_t(reloaded));
            scene.push_back(uint32_t(logged));
            return scene;
        });
        ASSERT_NO_FATAL_FAILURE(set.Draw("Direct3D 9 DDS draw test", 1, plain));
        for (int i = 0; i < kCases; ++i) {
            SCOPED_TRACE(cases[i].name);
            if (!set.OfSize(i, 16 * 16 + 2)) continue;
            for (int device = 0; device < 2; ++device) {
                SCOPED_TRACE(device ? "device" : "software");
                std::vector<uint32_t> scene = set.Scene(device, i);
                const uint32_t logged = scene.back();
                scene.pop_back();
                EXPECT_EQ(scene.back(), 0u) << "the refill's result";
                scene.pop_back();
                EXPECT_EQ(logged, device ? 1u : 0u);
                const uint32_t shown = device ? 0xFF0000u : 0x00FF00u;
                EXPECT_EQ(dds_draw_cases::CountDifferences(scene, std::vector<uint32_t>(scene.size(), shown)), 0)
                    << std::hex << scene[0] << " at (0, 0)";
            }
        }
    }
}

// Block data that reaches the transfer into a plain texture (the texture's
// format holds no blocks, and the conversion refuses them) fails the
// transfer with its log line, into an image graph and into a render target.
TEST(D3D9DdsDraw, BlockDataIntoAPlainTextureFailsTheTransfer) {
    using namespace DuZiz;
    dds_draw_cases::SceneSet set;
    set.Add(1, [](int) -> std::vector<uint32_t> {
        if (GraphicsApiType != 1) return {};
        std::vector<uint8_t> blocks(256, 0x40);
        BaseImage block;
        std::memset(&block, 0, sizeof block);
        block.format.kind = kColorKindBc7;
        block.width = block.height = 16;
        block.pitch = 64;
        block.pixels = blocks.data();
        BaseImage image;
        std::memset(&image, 0, sizeof image);
        if (AllocBaseImageARGB8(16, 16, &image) < 0) return {};
        const int picture = MakeGraphFromBaseImage(&image);
        FreeBaseImageCore(&image);
        const int target = CreateRenderTargetGraph(16, 16, 1);
        const IntRect rect = {0, 0, 16, 16};
        std::vector<uint32_t> results;
        for (int graph : {picture, target}) {
            results.push_back(uint32_t(Graphics_D3D9_TransferImageToGraph(&rect, 0, 0, graph, &block, nullptr, 0, 0, 0)));
            DeleteGraph(graph);
        }
        return results;
    });
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(set.Draw("Direct3D 9 DDS draw test", 1));
    const std::vector<uint32_t> failed = {uint32_t(-1), uint32_t(-1)};
    EXPECT_EQ(set.Scene(1, 0), failed);
    const std::string text = test_support::ReadWholeFile(log.path());
    EXPECT_NE(text.find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"), std::string::npos) << text;
    EXPECT_NE(text.find("描画可能テクスチャへの画像の転送に失敗しました"), std::string::npos) << text;
}

} // namespace
