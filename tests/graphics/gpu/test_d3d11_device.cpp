/*
 * Checks how the layer picks its texture, screen and depth formats, fills in the capability words,
 * describes colour formats and decides when block-compressed images must be expanded. The probe
 * takes its format query as a function pointer, so fakes stand in for the device and the resulting
 * global tables are compared index by index. The capability and conversion tests change globals
 * that other code shares, and put them back afterwards. The last two tests create a real device,
 * hold its table to the same rules, and then make creation fail at two different stages.
 */
#include "test_d3d11_support.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"

using namespace DuZiz;
using namespace d3d11_test;

namespace {

// Fakes of the device's CheckFormatSupport.
UINT g_withheld[8];
// How many entries of g_withheld are in use. The array has room for eight, so a case may list at
// most eight formats. These are globals because the query's signature leaves no room for extra
// data.
int g_withheldCount = 0;
UINT g_support = 0;
// Sets every flag bit, so whatever capability a row asks for is present and the first candidate is
// taken.
HRESULT SupportsEverything(DXGI_FORMAT, UINT* support) {
    *support = 0xFFFFFFFF;
    return S_OK;
}
// Reports failure and also clears the flags, so no candidate passes on either ground.
HRESULT SupportsNothing(DXGI_FORMAT, UINT* support) {
    *support = 0;
    return E_FAIL;
}
// Every format with the flags in g_support, except the withheld formats.
HRESULT SupportsSome(DXGI_FORMAT format, UINT* support) {
    // A withheld format still returns S_OK, with no flags set. The probe must therefore look at
    // the flags and not just at the result code.
    for (int i = 0; i < g_withheldCount; ++i)
        if (g_withheld[i] == UINT(format)) {
            *support = 0;
            return S_OK;
        }
    *support = g_support;
    return S_OK;
}
// Replaces the whole setup on each call, so nothing carries over from the previous case. Leaving
// out support gives the remaining formats every flag.
void Withhold(std::initializer_list<UINT> formats, UINT support = 0xFFFFFFFF) {
    g_withheldCount = 0;
    for (UINT f : formats) g_withheld[g_withheldCount++] = f;
    g_support = support;
}

class D3D11Probe : public D3D11Test {};

} // namespace

TEST_F(D3D11Probe, EverythingSupportedTakesEachRowsFirstCandidate) {
    // The second argument is the screen's colour depth. It decides index 49, which copies index 36
    // at 32 bits and index 35 otherwise.
    Graphics_D3D11_ProbeFormats(&SupportsEverything, 32);
    // Index by index, from the candidate lists.
    const int expected[kD3D11TextureFormatCount] = {
        28, 28, 28, 28, 28, 28,            // 0-5
        85, 88, 115, 28, 86, 28,           // 6-11
        71, 28, 74, 28, 77, 98, 99,        // 12-18: DXT2 and DXT4 take index 9
        0, 0, 0, 0, 0,                     // 19-23
        11, 10, 2, 61, 56, 54, 41, 49, 35, 34, 16,          // 24-34
        85, 88, 28, 11, 10, 2, 61, 56, 54, 41, 49, 35, 34, 16,   // 35-48
        88, 61,                            // 49 = index 36 at 32 bits, 50 the mask
    };
    // The entries are DXGI_FORMAT numbers: 28 is R8G8B8A8_UNORM and 85 is B5G6R5_UNORM. The index
    // is printed on failure, since many rows share a value.
    for (int i = 0; i < kD3D11TextureFormatCount; ++i) EXPECT_EQ(D3D11TextureFormatTable[i], expected[i]) << i;
    EXPECT_EQ(g_D3D11ScreenFormat, int(DXGI_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(g_D3D11DepthFormats[0].texture, DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(g_D3D11DepthFormats[0].shaderView, DXGI_FORMAT_R16_UNORM);
    EXPECT_EQ(g_D3D11DepthFormats[0].depthView, DXGI_FORMAT_D16_UNORM);
    // The texture of sets 1 and 2 is typeless, which lets one resource be read through the shader
    // view and written as depth through the depth view.
    EXPECT_EQ(g_D3D11DepthFormats[1].texture, DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(g_D3D11DepthFormats[1].shaderView, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
    EXPECT_EQ(g_D3D11DepthFormats[1].depthView, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(g_D3D11DepthFormats[2].texture, DXGI_FORMAT_R32_TYPELESS);
    EXPECT_EQ(g_D3D11DepthFormats[2].shaderView, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(g_D3D11DepthFormats[2].depthView, DXGI_FORMAT_D32_FLOAT);

    const std::string log = Log();
    // The DXT2 line reports the format as unusable even with everything supported: that row has no
    // block format of its own and takes index 9, so the table holds 28 while the log says no.
    for (const char* line : {"画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
                             "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です",
                             "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
                             "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です",
                             "ＤＸＴ２テクスチャフォーマットは使えません",
                             "描画用 32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(D3D11Probe, NothingSupportedFallsBackAndLogsTheNoneLines) {
    Graphics_D3D11_ProbeFormats(&SupportsNothing, 16);
    // Rows 6, 8 and 10 end in an unprobed 28; row 7 takes row 6's choice;
    // the block rows take rows 10 and 9; the channel rows have nothing.
    for (int i = 0; i <= 18; ++i) EXPECT_EQ(D3D11TextureFormatTable[i], 28) << i;
    // 0 marks a row without a usable format, so code that reads the table has to test for it.
    // Index 49 is 0 here too, because at 16 bits it copies index 35, which found nothing.
    for (int i = 19; i <= 49; ++i) EXPECT_EQ(D3D11TextureFormatTable[i], 0) << i;
    // The mask format is fixed at 61 and keeps that value although the query refused it.
    EXPECT_EQ(D3D11TextureFormatTable[50], 61);
    // Both larger sets end at the 16-bit one, which serves as the last resort even when the query
    // refuses it as well.
    for (int set = 1; set < 3; ++set) {
        EXPECT_EQ(g_D3D11DepthFormats[set].texture, DXGI_FORMAT_D16_UNORM) << set;
        EXPECT_EQ(g_D3D11DepthFormats[set].depthView, DXGI_FORMAT_D16_UNORM) << set;
    }
    const std::string log = Log();
    for (const char* line : {"32bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
                             "32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
                             "ＤＸＴ５テクスチャフォーマットは使えません",
                             "使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした",
                             "使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした",
                             "使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Each case probes the complete table again and looks at one index. For index 29 the candidates
// are 54, 34 and 10, so withholding the first two leaves 10. Some rows borrow from others: with 88
// and 85 gone, index 6 settles on 86 and index 7 takes that over. The last three cases vary the
// flags instead: indices 36 and 37 need both the texture and the render-target flag, index 27 just
// the texture flag.
TEST_F(D3D11Probe, MissingFormatsTakeTheNextCandidate) {
    struct Case {
        std::initializer_list<UINT> withheld;
        UINT support;
        int index;
        int expected;
        const char* what;
    } cases[] = {
        {{85}, 0xFFFFFFFF, 6, 86, "16-bit colour without B5G6R5"},
        {{88, 85}, 0xFFFFFFFF, 7, 86, "32-bit colour without B8G8R8X8 takes index 6's (16-bit) choice"},
        {{115}, 0xFFFFFFFF, 8, 28, "16-bit alpha colour without B4G4R4A4"},
        {{71}, 0xFFFFFFFF, 12, 86, "DXT1 without BC1 takes index 10"},
        {{98}, 0xFFFFFFFF, 17, 28, "BC7 without its format takes index 9"},
        {{2}, 0xFFFFFFFF, 26, 10, "4 x 32-bit float without R32G32B32A32"},
        {{54, 34}, 0xFFFFFFFF, 29, 10, "1 x 16-bit float takes the third candidate"},
        {{61, 49}, 0xFFFFFFFF, 41, 28, "render-target 1 x 8-bit"},
        {{}, D3D11_FORMAT_SUPPORT_TEXTURE2D, 36, 0, "textures that cannot be rendered to"},
        {{}, D3D11_FORMAT_SUPPORT_TEXTURE2D, 27, 61, "a texture row needs no render-target support"},
        {{}, D3D11_FORMAT_SUPPORT_RENDER_TARGET, 37, 0, "a render target must also be a 2D texture"},
    };
    for (const Case& c : cases) {
        Withhold(c.withheld, c.support);
        Graphics_D3D11_ProbeFormats(&SupportsSome, 32);
        EXPECT_EQ(D3D11TextureFormatTable[c.index], c.expected) << c.what;
    }
}

TEST_F(D3D11Probe, DepthSetsStepDownToTheSmallerSet) {
    // The format withheld is the depth view's, not the typeless one of the texture, so it is the
    // depth view that decides whether a set is usable. Set 2 has its own format and is unaffected.
    Withhold({DXGI_FORMAT_D24_UNORM_S8_UINT});
    Graphics_D3D11_ProbeFormats(&SupportsSome, 32);
    EXPECT_EQ(g_D3D11DepthFormats[1].texture, DXGI_FORMAT_D16_UNORM) << "no D24S8: the 16-bit set";
    EXPECT_EQ(g_D3D11DepthFormats[2].texture, DXGI_FORMAT_R32_TYPELESS);

    Withhold({DXGI_FORMAT_D32_FLOAT});
    Graphics_D3D11_ProbeFormats(&SupportsSome, 32);
    EXPECT_EQ(g_D3D11DepthFormats[2].texture, DXGI_FORMAT_R24G8_TYPELESS) << "no D32: the 24-bit set";
    EXPECT_EQ(g_D3D11DepthFormats[2].shaderView, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
    EXPECT_EQ(g_D3D11DepthFormats[2].depthView, DXGI_FORMAT_D24_UNORM_S8_UINT);

    // A depth format must carry the depth-stencil flag, not only exist.
    Withhold({}, D3D11_FORMAT_SUPPORT_TEXTURE2D);
    // Every format exists as a texture but none can serve as depth. Set 2 fails on D32, falls to
    // the 24-bit set, and that one fails on D24 in turn, ending at D16.
    Graphics_D3D11_ProbeFormats(&SupportsSome, 32);
    EXPECT_EQ(g_D3D11DepthFormats[2].texture, DXGI_FORMAT_D16_UNORM);
}

// Three probes in a row on the same table: index 49 goes from 88 to 85 and stays there, so it is
// rewritten by each probe and not merely filled when empty.
TEST_F(D3D11Probe, ScreenCompatibleIndexFollowsTheColourDepth) {
    Graphics_D3D11_ProbeFormats(&SupportsEverything, 32);
    EXPECT_EQ(D3D11TextureFormatTable[49], 88);
    Graphics_D3D11_ProbeFormats(&SupportsEverything, 16);
    EXPECT_EQ(D3D11TextureFormatTable[49], 85);
    Graphics_D3D11_ProbeFormats(&SupportsEverything, 24);
    EXPECT_EQ(D3D11TextureFormatTable[49], 85) << "any depth but 32 takes index 35";
}

// The bgra column doubles as the mark for level 10_0 and above, and so also picks the expected
// values of the two words that are written on one side of that border only.
TEST(D3D11Capabilities, WordsFollowTheFeatureLevel) {
    struct Case {
        int level, targets, side, primitives, bgra;
    } cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 1, 2048, 65535, 0},
        {D3D_FEATURE_LEVEL_9_2, 1, 2048, 0xFFFFF, 0},
        {D3D_FEATURE_LEVEL_9_3, 4, 4096, 0xFFFFF, 0},
        {D3D_FEATURE_LEVEL_10_0, 8, 8192, 2147483647, 1},
        {D3D_FEATURE_LEVEL_10_1, 8, 8192, 2147483647, 1},
        {D3D_FEATURE_LEVEL_11_0, 8, 16384, 2147483647, 1},
        {D3D_FEATURE_LEVEL_11_1, 8, 16384, 2147483647, 1},
    };
    // The state is global to the program, so it is copied here and put back at the end. The checks
    // are EXPECTs, which do not leave the test early, so the restore is reached after a failed
    // check too.
    const GraphicsSystemState saved = g_GraphicsSystemState;
    for (const Case& c : cases) {
        // 7 and 5 are values the function does not write, which makes an untouched word
        // recognisable. Level 9_x must leave the 7 and set the variant to 0; from 10_0 on the 7
        // becomes 0 and the 5 stays.
        g_GraphicsSystemState.powerOfTwoRequired = 7;
        g_GraphicsSystemState.modelShaderVariant = 5;
        Graphics_D3D11_WriteCapabilityWords(c.level);
        EXPECT_EQ(g_GraphicsSystemState.simultaneousRenderTargets, c.targets) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.maxTextureWidth, c.side) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.maxTextureHeight, c.side) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.maxTextureSize, c.side) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.maxPrimitiveCount, c.primitives) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.bgraVertexColor, c.bgra) << std::hex << c.level;
        EXPECT_EQ(g_GraphicsSystemState.powerOfTwoRequired, c.bgra ? 0 : 7) << "left alone at 9_x";
        EXPECT_EQ(g_GraphicsSystemState.modelShaderVariant, c.bgra ? 5 : 0) << "left alone from 10_0";
        EXPECT_EQ(g_GraphicsSystemState.nativePixelCenter, 1);
        EXPECT_EQ(g_GraphicsSystemState.blendOperationCapability, 1);
        EXPECT_EQ(g_GraphicsSystemState.maxVertexIndex, 65535);
    }
    // No level writes 3 render targets (the table has 1, 4 and 8), so finding 3 afterwards shows
    // that level 0x8000 changed nothing in this word.
    g_GraphicsSystemState.simultaneousRenderTargets = 3;
    Graphics_D3D11_WriteCapabilityWords(0x8000);
    EXPECT_EQ(g_GraphicsSystemState.simultaneousRenderTargets, 3) << "an unknown level keeps the words";
    g_GraphicsSystemState = saved;
}

TEST(D3D11ColorFormats, DescribeTheBackEndsDxgiFormats) {
    // The masks apply to the pixel read as one little-endian number. In this format red takes the
    // top five bits (0xF800), green the middle six (0x07E0) and blue the low five (0x001F),
    // leaving none for alpha.
    const ColorFormat* f = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_B5G6R5_UNORM);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytesPerPixel, 2);
    EXPECT_EQ(f->redMask, 0xF800u);
    EXPECT_EQ(f->greenMask, 0x07E0u);
    EXPECT_EQ(f->blueMask, 0x001Fu);
    EXPECT_EQ(f->alphaMask, 0u);

    // Red is the first byte in memory and so the lowest byte of the number, which puts alpha at
    // the top.
    f = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytesPerPixel, 4);
    EXPECT_EQ(f->redMask, 0x000000FFu);
    EXPECT_EQ(f->alphaMask, 0xFF000000u);

    // Four channels of 16 bits make 64 bits, hence 8 bytes per pixel.
    f = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R16G16B16A16_FLOAT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->channelCount, 4);
    EXPECT_EQ(f->channelBits, 16);
    EXPECT_EQ(f->floatFlag, 1);
    EXPECT_EQ(f->bytesPerPixel, 8);

    f = Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R8G8_UNORM);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->channelCount, 2);
    EXPECT_EQ(f->floatFlag, 0);
    EXPECT_EQ(f->bytesPerPixel, 2);

    // The uncompressed formats that the probe test above expects in the table, plus 87. Each needs
    // a description, since a chosen format without one would come back as null.
    const int described[] = {85, 86, 115, 28, 88, 87, 11, 10, 2, 61, 56, 54, 41, 49, 35, 34, 16};
    for (int format : described) EXPECT_NE(Graphics_D3D11_GetColorFormatOfDxgiFormat(format), nullptr) << format;
    // Block formats have no single-pixel layout to describe and 0 is no format at all; both give
    // null, so callers have to check the result.
    EXPECT_EQ(Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
    EXPECT_EQ(Graphics_D3D11_GetColorFormatOfDxgiFormat(0), nullptr);
}

// An image must be expanded when its block kind differs from the format its table row holds. Kind
// 1 with 71 in the row is kept, while with 86 it is expanded because the row fell back to plain
// colour. Being some block format is not enough: 98 suits kind 6 but not kind 7.
TEST(D3D11CompressedConversion, BlockKindsThatTheTableCannotHoldAreExpanded) {
    TextureFormatRequest request = {};
    // Not asking for block textures: every block kind is expanded.
    int convert = -1, alphaConvert = -1;
    Graphics_D3D11_CheckCompressedImageConversion(&request, 1, &convert, 5, &alphaConvert);
    EXPECT_EQ(convert, 1);
    EXPECT_EQ(alphaConvert, 1);
    Graphics_D3D11_CheckCompressedImageConversion(&request, 0, &convert, -1, &alphaConvert);
    EXPECT_EQ(convert, 0) << "an uncompressed image never needs it";

    struct Case {
        int kind, tableFormat, expected;
    } cases[] = {
        {1, 71, 0}, {1, 86, 1}, {2, 28, 1}, {3, 74, 0}, {3, 28, 1}, {4, 28, 1},
        {5, 77, 0}, {6, 98, 0}, {6, 28, 1}, {7, 99, 0}, {7, 98, 1},
    };
    for (const Case& c : cases) {
        // The request is rebuilt for each case, and its block kind leads GetTextureFormatIndex to
        // the row that the check will consult.
        request = {};
        request.blockKind = uint8_t(c.kind);
        const int index = GetTextureFormatIndex(&request);
        // The table is shared with the rest of the program, so the row is saved, overwritten for
        // one call and restored before the next case.
        const int before = D3D11TextureFormatTable[index];
        D3D11TextureFormatTable[index] = c.tableFormat;
        // Neither valid answer is -1, so a result that was not written would fail the comparison.
        // The call below passes no alpha output, and a kind of -1 to go with it.
        convert = -1;
        Graphics_D3D11_CheckCompressedImageConversion(&request, c.kind, &convert, -1, nullptr);
        EXPECT_EQ(convert, c.expected) << "kind " << c.kind << " table " << c.tableFormat;
        D3D11TextureFormatTable[index] = before;
    }
}

// ---------------------------------------------------------------- the real device

// One window for both tests.
class D3D11DeviceCreation : public D3D11Test {
protected:
    static void TearDownTestSuite() { EndKeptWindow(); }
};

// One call to CreateDevice has to do the complete chain: load the DLLs, list the adapters, create
// the device, put the main swap chain in slot 0 and fill the format table.
TEST_F(D3D11DeviceCreation, CreatesDeviceSwapChainAndTableOnTheRealDevice) {
    UseMainWindow(640, 480, true);
    Graphics_D3D11_ForgetAdapters();   // list them again into this test's log
    ASSERT_EQ(CreateDevice(), 0);
    EXPECT_EQ(IsD3D11DeviceCreated(), 1);
    EXPECT_TRUE(g_D3D11SwapChains[0].used);
    EXPECT_NE(g_D3D11SwapChains[0].swapChain, nullptr);

    const std::string log = Log();
    EXPECT_NE(log.find("d3d11.dll の読み込み.... 成功"), std::string::npos);
    EXPECT_NE(log.find("IDXGIAdapter を列挙"), std::string::npos);
    EXPECT_NE(log.find("Graphics Device:"), std::string::npos);
    // Either level may be granted, so the expected line is built from the level actually stored;
    // the log and the state must agree.
    EXPECT_NE(log.find(std::string("使用する機能レベル:") + (g_D3D11.featureLevel == D3D_FEATURE_LEVEL_11_1
                                                                 ? "D3D_FEATURE_LEVEL_11_1"
                                                                 : "D3D_FEATURE_LEVEL_11_0")),
              std::string::npos);
    // 8 targets and a side of 16384 are what the capability test lists for both 11_0 and 11_1, so
    // the lines hold whichever level was granted.
    EXPECT_NE(log.find("同時にレンダリングできるバッファの数:8"), std::string::npos);
    EXPECT_NE(log.find("最大テクスチャサイズ　幅:16384 高さ:16384"), std::string::npos);

    // Every chosen format is supported the way its row needs.
    for (int i = 24; i <= 48; ++i) {
        const int format = D3D11TextureFormatTable[i];
        if (format == 0) continue;
        UINT support = 0;
        ASSERT_EQ(CheckD3D11FormatSupport(DXGI_FORMAT(format), &support), S_OK) << i;
        const UINT needed = i >= 35 ? (D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET)
                                    : D3D11_FORMAT_SUPPORT_TEXTURE2D;
        EXPECT_EQ(support & needed, needed) << "index " << i << " format " << format;
    }
    EXPECT_EQ(D3D11TextureFormatTable[9], 28);
    EXPECT_EQ(D3D11TextureFormatTable[37], 28) << "R8G8B8A8 is a render target on every level-11 device";
}

// Creation is stopped at two stages: with no factory at all, and later when the device entry point
// cannot be found. Both must return -1 without a device or a swap chain.
TEST_F(D3D11DeviceCreation, RefusalsLeaveNothingBehind) {
    UseMainWindow(640, 480, true);
    WinApiSlotOverride entries(D3D11Platform.GetProcAddress, &FakeGetProcAddress);
    struct Case {
        std::set<std::string> refused;
        const char* line;
    } cases[] = {
        {{"CreateDXGIFactory2", "CreateDXGIFactory1", "CreateDXGIFactory"},
         "API CreateDXGIFactory のアドレスを取得します.... 失敗"},
        {{"D3D11CreateDevice"}, "API D3D11CreateDevice のアドレスを取得します.... 失敗"},
    };
    for (const Case& c : cases) {
        Fakes().refused = c.refused;
        EXPECT_EQ(CreateDevice(), -1) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        EXPECT_EQ(g_D3D11.device, nullptr);
        EXPECT_EQ(g_D3D11SwapChainCount, 0);
        // The second refusal comes after the factory was made, and a refused device leaves the
        // factory in place, so the cleanup is needed before the pointer can be expected null. It
        // also gives the next case a fresh start.
        ReleaseEverything();
        EXPECT_EQ(g_D3D11.factory, nullptr);
        for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0) << c.line;
    }
}
