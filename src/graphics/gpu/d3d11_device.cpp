/*
 * Brings up the Direct3D 11 device and records what it can do. Creation runs in a fixed order:
 * factory, adapter list, device, swap chain of the draw window, capability words for the feature
 * level, and last the format probe, which needs the live device. The probe fills a table that maps
 * the library's texture format indices to DXGI formats, and some entries fall back to earlier
 * ones, so rows must stay in their order. Other functions read that table to decide whether
 * compressed images need conversion, or translate a DXGI format into the library's colour
 * description. The adapter list is kept until it is explicitly forgotten.
 */
#include "graphics/gpu/d3d11_device.h"
#include "core/log.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_swap_chain.h"

namespace DuZiz {

// Indexed by the library's texture format index and filled by Graphics_D3D11_ProbeFormats. An
// entry of 0 means that no usable format was found.
int D3D11TextureFormatTable[kD3D11TextureFormatCount] = {};
// One set each for 16, 24 and 32 bit depth, in that order. A set holds the formats for the
// texture, its shader view and its depth view.
D3D11DepthFormatSet g_D3D11DepthFormats[3] = {};
int g_D3D11ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
int g_D3D11DeviceLostCount = 0;

namespace {

bool g_adaptersListed = false;

struct FormatName {
    int format;
    const wchar_t* name;
};
// The numbers are DXGI_FORMAT values. The table serves log output; a format not listed is reported
// as unknown.
const FormatName kFormatNames[] = {
    {2, L"DXGI_FORMAT_R32G32B32A32_FLOAT"}, {10, L"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {11, L"DXGI_FORMAT_R16G16B16A16_UNORM"}, {16, L"DXGI_FORMAT_R32G32_FLOAT"},
    {28, L"DXGI_FORMAT_R8G8B8A8_UNORM"}, {34, L"DXGI_FORMAT_R16G16_FLOAT"}, {35, L"DXGI_FORMAT_R16G16_UNORM"},
    {39, L"DXGI_FORMAT_R32_TYPELESS"}, {40, L"DXGI_FORMAT_D32_FLOAT"}, {41, L"DXGI_FORMAT_R32_FLOAT"},
    {44, L"DXGI_FORMAT_R24G8_TYPELESS"}, {45, L"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {46, L"DXGI_FORMAT_R24_UNORM_X8_TYPELESS"}, {49, L"DXGI_FORMAT_R8G8_UNORM"}, {54, L"DXGI_FORMAT_R16_FLOAT"},
    {55, L"DXGI_FORMAT_D16_UNORM"}, {56, L"DXGI_FORMAT_R16_UNORM"}, {61, L"DXGI_FORMAT_R8_UNORM"},
    {71, L"DXGI_FORMAT_BC1_UNORM"}, {74, L"DXGI_FORMAT_BC2_UNORM"}, {77, L"DXGI_FORMAT_BC3_UNORM"},
    {85, L"DXGI_FORMAT_B5G6R5_UNORM"}, {86, L"DXGI_FORMAT_B5G5R5A1_UNORM"}, {87, L"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {88, L"DXGI_FORMAT_B8G8R8X8_UNORM"}, {98, L"DXGI_FORMAT_BC7_UNORM"}, {99, L"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {115, L"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

constexpr UINT kTexture2D = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr UINT kDepthStencil = D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
// A render target must also be usable as a texture, so both bits are required.
constexpr UINT kRenderTarget = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

bool Supports(D3D11FormatSupportQuery query, int format, UINT needed) {
    UINT support = 0;
    if (FAILED(query(DXGI_FORMAT(format), &support))) return false;
    // Each requested bit has to be present; one of two is not enough. A failed query counts as
    // unsupported.
    return (support & needed) == needed;
}

// One row of the probe: candidates tried in order (-1 ends the list); the
// last one taken unprobed when `lastUnprobed`; `fallbackIndex` the table
// index whose choice stands in when none fits (-1: 0).
struct ProbeRow {
    int index;
    bool renderTarget;
    // Room for four formats and the closing -1.
    int candidates[5];
    bool lastUnprobed;
    int fallbackIndex;
    const wchar_t* found;   // "%s" takes the format's name
    const wchar_t* none;    // null: the found line is written with the fallback's name
};

// Rows with one plain line whatever the outcome.
const ProbeRow kColourRows[] = {
    {6, false, {85, 86, 28, -1}, true, -1, L"16bit カラーフォーマットは %s です", nullptr},
    {7, false, {88, -1}, false, 6, L"32bit カラーフォーマットは %s です", nullptr},
    {8, false, {115, 28, -1}, true, -1, L"アルファ付き 16bit カラーフォーマットは %s です", nullptr},
    {9, false, {28, -1}, true, -1, L"アルファ付き 32bit カラーフォーマットは %s です", nullptr},
    {10, false, {86, 28, -1}, true, -1, L"アルファテスト用 16bit カラーフォーマットは %s です", nullptr},
    {11, false, {28, -1}, true, -1, L"アルファテスト用 32bit カラーフォーマットは %s です", nullptr},
};

// Block-compressed rows: the format, or the fallback index's choice.
struct BlockRow {
    int index;
    int format;          // 0: never usable
    int fallbackIndex;
    const wchar_t* line; // "%s" takes " <name> です" or "使えません"
};
// Indices 9 and 10 are filled by the colour rows, so those must be probed first. Format 0 marks
// kinds that are never queried and take the fallback directly.
const BlockRow kBlockRows[] = {
    {12, 71, 10, L"ＤＸＴ１テクスチャフォーマットは%s"},
    {13, 0, 9, L"ＤＸＴ２テクスチャフォーマットは使えません"},
    {14, 74, 9, L"ＤＸＴ３テクスチャフォーマットは%s"},
    {15, 0, 9, L"ＤＸＴ４テクスチャフォーマットは使えません"},
    {16, 77, 9, L"ＤＸＴ５テクスチャフォーマットは%s"},
    {17, 98, 9, L"BC7_UNORM テクスチャフォーマットは%s"},
    {18, 99, 9, L"BC7_UNORM_SRGB テクスチャフォーマットは%s"},
};

// Candidates generally run from the closest match to wider formats. Index 27 wants one 8-bit
// channel and tries R8, then R8G8, then R8G8B8A8. Indices 35 to 48 are the drawable counterparts
// and need render-target support too. These rows have no fallback index: without a match the entry
// stays 0 and the second text is logged.
const ProbeRow kChannelRows[] = {
    {24, false, {11, -1}, false, -1, L"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {25, false, {10, -1}, false, -1, L"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {26, false, {2, 10, -1}, false, -1, L"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {27, false, {61, 49, 28, -1}, false, -1, L"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {28, false, {56, 35, 11, -1}, false, -1, L"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {29, false, {54, 34, 10, 2, -1}, false, -1, L"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {30, false, {41, 16, 2, 10, -1}, false, -1, L"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {31, false, {49, 28, -1}, false, -1, L"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {32, false, {35, 11, -1}, false, -1, L"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {33, false, {34, 10, 2, -1}, false, -1, L"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {34, false, {16, 2, 10, -1}, false, -1, L"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {35, true, {85, 88, 28, -1}, false, -1, L"描画用 16bit カラーフォーマットは %s です",
     L"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, true, {88, 28, -1}, false, -1, L"描画用 32bit カラーフォーマットは %s です",
     L"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, true, {28, -1}, false, -1, L"描画用アルファ付き 32bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, true, {11, -1}, false, -1, L"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, true, {10, -1}, false, -1, L"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, true, {2, 10, -1}, false, -1, L"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, true, {61, 49, 28, -1}, false, -1, L"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, true, {56, 35, 11, -1}, false, -1, L"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43, true, {54, 34, 10, 2, -1}, false, -1,
     L"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44, true, {41, 16, 2, 10, -1}, false, -1,
     L"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, true, {49, 28, -1}, false, -1, L"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, true, {35, 11, -1}, false, -1, L"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, true, {34, 10, 2, -1}, false, -1,
     L"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, true, {16, 2, 10, -1}, false, -1,
     L"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The first supported candidate (the last one unprobed when asked); 0
// when none fits.
int ProbeCandidates(D3D11FormatSupportQuery query, const ProbeRow& row) {
    const UINT needed = row.renderTarget ? kRenderTarget : kTexture2D;
    int last = 0;
    while (last < 5 && row.candidates[last] >= 0) ++last;
    // For index 6 with candidates 85, 86 and 28, the first two are queried and 28 is returned
    // without asking the device, so such a row never ends up with 0.
    for (int i = 0; i < last; ++i) {
        const int format = row.candidates[i];
        if (row.lastUnprobed && i == last - 1) return format;
        if (Supports(query, format, needed)) return format;
    }
    return 0;
}

void ProbeRowAndLog(D3D11FormatSupportQuery query, const ProbeRow& row) {
    int format = ProbeCandidates(query, row);
    // Reads a table entry written earlier in the same probe. Index 7 takes what index 6 found when
    // B8G8R8X8 is not supported.
    if (format == 0 && row.fallbackIndex >= 0) format = D3D11TextureFormatTable[row.fallbackIndex];
    D3D11TextureFormatTable[row.index] = format;
    if (format == 0 && row.none)
        AddLogLine(row.none);
    else
        AddLogLineFormat(row.found, GetDxgiFormatName(format));
}

// Describes a format in one of two ways: packed formats by total bits and colour masks, the others
// by channel count, bits per channel and a float flag, with the masks left at 0.
struct DxgiColorFormatRow {
    int format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, floatFlag;
};
// Masks refer to the pixel read as a little-endian word. R8G8B8A8 has red in the lowest byte and
// therefore mask 0x000000FF, while the B8G8R8 formats have red at 0x00FF0000.
const DxgiColorFormatRow kDxgiColorFormats[] = {
    {85, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {86, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {115, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {28, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
    {88, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {87, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
    {11, 0, 0, 0, 0, 0, 4, 16, 0},
    {10, 0, 0, 0, 0, 0, 4, 16, 1},
    {2, 0, 0, 0, 0, 0, 4, 32, 1},
    {61, 0, 0, 0, 0, 0, 1, 8, 0},
    {56, 0, 0, 0, 0, 0, 1, 16, 0},
    {54, 0, 0, 0, 0, 0, 1, 16, 1},
    {41, 0, 0, 0, 0, 0, 1, 32, 1},
    {49, 0, 0, 0, 0, 0, 2, 8, 0},
    {35, 0, 0, 0, 0, 0, 2, 16, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 1},
    {16, 0, 0, 0, 0, 0, 2, 32, 1},
};
constexpr int kDxgiColorFormatCount = sizeof kDxgiColorFormats / sizeof kDxgiColorFormats[0];
// Parallel to kDxgiColorFormats: entry i is built from row i, and the lookup relies on equal
// indices.
ColorFormat g_dxgiColorFormats[kDxgiColorFormatCount];
bool g_dxgiColorFormatsBuilt = false;

// Runs once on first use; later calls return at the flag. Pointers handed out to entries therefore
// stay valid and their contents do not change.
void BuildDxgiColorFormats() {
    if (g_dxgiColorFormatsBuilt) return;
    for (int i = 0; i < kDxgiColorFormatCount; ++i) {
        const DxgiColorFormatRow& r = kDxgiColorFormats[i];
        SetColorFormatFromMasks(&g_dxgiColorFormats[i], r.bits, r.red, r.green, r.blue, r.alpha, r.channels,
                                r.channelBits, r.floatFlag);
    }
    g_dxgiColorFormatsBuilt = true;
}

// Gives the device check the signature the probe expects. The probe takes the query as a parameter
// and does not touch the device itself.
HRESULT DeviceFormatSupport(DXGI_FORMAT format, UINT* support) { return CheckD3D11FormatSupport(format, support); }

} // namespace

const wchar_t* GetDxgiFormatName(int format) {
    for (const FormatName& f : kFormatNames)
        if (f.format == format) return f.name;
    return L"DXGI_FORMAT_UNKNOWN";
}

// The name is meant for the log; an unknown level yields an empty string, not null, so it can be
// passed on to a format call.
const wchar_t* GetD3DFeatureLevelName(int level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return L"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return L"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return L"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return L"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return L"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return L"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return L"D3D_FEATURE_LEVEL_11_1";
    default: return L"";
    }
}

// Derives the limits the rest of the graphics code reads from the feature level alone, without
// asking the device. The words above the switch are the same for each level.
void Graphics_D3D11_WriteCapabilityWords(int level) {
    GraphicsSystemState& g = g_GraphicsSystemState;
    g.blendOperationCapability = 1;
    g.separateAlphaBlend = 1;
    g.squareTexturesRequired = 0;
    g.maxVertexIndex = 65535;
    g.nativePixelCenter = 1;
    g.nonPowerOfTwoConditional = 1;

    int targets, textureSide, primitives;
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1: targets = 1, textureSide = 2048, primitives = 65535; break;
    case D3D_FEATURE_LEVEL_9_2: targets = 1, textureSide = 2048, primitives = 0xFFFFF; break;
    case D3D_FEATURE_LEVEL_9_3: targets = 4, textureSide = 4096, primitives = 0xFFFFF; break;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: targets = 8, textureSide = 8192, primitives = 2147483647; break;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: targets = 8, textureSide = 16384, primitives = 2147483647; break;
    // An unknown level keeps the earlier limits; only the common words above have been written by
    // then.
    default: return;
    }
    // Feature level values grow with the level, so a plain comparison separates the 9.x levels
    // from 10.0 and up.
    const bool level10 = level >= D3D_FEATURE_LEVEL_10_0;
    // Cleared from level 10 on; below that the previous value is left as it was. The model shader
    // variant two lines down works the other way round and is reset only below level 10.
    if (level10) g.powerOfTwoRequired = 0;
    g.bgraVertexColor = level10 ? 1 : 0;
    if (!level10) g.modelShaderVariant = 0;
    g.maxPrimitiveCount = primitives;
    g.simultaneousRenderTargets = targets;
    g.maxTextureWidth = textureSide;
    g.maxTextureHeight = textureSide;
    g.maxTextureSize = textureSide;
}

// Fills the depth sets and the texture format table and logs each choice. The order of the steps
// matters, because later entries copy earlier ones.
void Graphics_D3D11_ProbeFormats(D3D11FormatSupportQuery query, int screenColorBits) {
    g_D3D11ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    AddLogLineFormat(L"画面のフォーマットは %s です", GetDxgiFormatName(g_D3D11ScreenFormat));

    D3D11DepthFormatSet* d = g_D3D11DepthFormats;
    // D16 is taken without a query and forms the end of the fallback chain below.
    d[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    AddLogLineFormat(L"16bit Zバッファフォーマットは %s です", GetDxgiFormatName(d[0].depthView));
    // A missing depth format takes the next smaller set. Without D24 the 24-bit set becomes D16,
    // and without D32 the 32-bit set becomes whatever the 24-bit one turned out to be, possibly
    // D16 as well.
    if (Supports(query, DXGI_FORMAT_D24_UNORM_S8_UINT, kDepthStencil))
        d[1] = {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT};
    else
        d[1] = d[0];
    AddLogLineFormat(L"24bit Zバッファフォーマットは %s です", GetDxgiFormatName(d[1].depthView));
    if (Supports(query, DXGI_FORMAT_D32_FLOAT, kDepthStencil))
        d[2] = {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
    else
        d[2] = d[1];
    AddLogLineFormat(L"32bit Zバッファフォーマットは %s です", GetDxgiFormatName(d[2].depthView));

    for (int i = 0; i <= 5; ++i) D3D11TextureFormatTable[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (const ProbeRow& row : kColourRows) ProbeRowAndLog(query, row);
    for (const BlockRow& row : kBlockRows) {
        const bool usable = row.format != 0 && Supports(query, row.format, kTexture2D);
        // Without block compression the entry holds an uncompressed format: index 12 takes the
        // choice of 10, the others that of 9. Readers must therefore look at the stored format
        // before handing over compressed data.
        D3D11TextureFormatTable[row.index] = usable ? row.format : D3D11TextureFormatTable[row.fallbackIndex];
        if (row.format == 0) {
            AddLogLineFormat(row.line);
        } else {
            // The longest name in kBlockRows has 26 characters, so the text with its spaces and
            // ending fits the 64.
            wchar_t what[64];
            if (usable)
                wsprintfW(what, L" %s です", GetDxgiFormatName(row.format));
            else
                lstrcpyW(what, L"使えません");
            AddLogLineFormat(row.line, what);
        }
    }
    // No format is offered for these indices. They are written explicitly so that a repeated probe
    // leaves nothing behind.
    for (int i = 19; i <= 23; ++i) D3D11TextureFormatTable[i] = 0;
    for (const ProbeRow& row : kChannelRows) ProbeRowAndLog(query, row);
    // Copies the drawable 32-bit or 16-bit choice depending on the screen's colour depth, so it
    // has to follow the channel rows that fill 35 and 36.
    D3D11TextureFormatTable[49] = D3D11TextureFormatTable[screenColorBits == 32 ? 36 : 35];
    D3D11TextureFormatTable[50] = DXGI_FORMAT_R8_UNORM;
}

// Returns a pointer into a static table that the caller must not free, or null for a format
// without a row, such as the block-compressed ones.
const ColorFormat* Graphics_D3D11_GetColorFormatOfDxgiFormat(int dxgiFormat) {
    BuildDxgiColorFormats();
    for (int i = 0; i < kDxgiColorFormatCount; ++i)
        if (kDxgiColorFormats[i].format == dxgiFormat) return &g_dxgiColorFormats[i];
    return nullptr;
}

// Tells whether image data of a compressed kind (1 to 7) must be converted before it can fill a
// texture of the requested format. The answer is 1 or 0 for the colour image and, separately, for
// an alpha image. Both output pointers may be null.
int Graphics_D3D11_CheckCompressedImageConversion(const TextureFormatRequest* request, int kind, int* convert,
                                                  int alphaKind, int* alphaConvert) {
    const bool compressedRequest = request && request->blockKind >= 1 && request->blockKind <= 7;
    const int tableFormat = request ? D3D11TextureFormatTable[GetTextureFormatIndex(request)] : 0;
    auto needs = [&](int k) -> int {
        // Kinds outside 1 to 7 are not compressed and need no conversion here. Compressed data for
        // an uncompressed request always needs it.
        if (k < 1 || k > 7) return 0;
        if (!compressedRequest) return 1;
        static const int kNative[8] = {0, 71, 0, 74, 0, 77, 98, 99};
        if (kNative[k] == 0) return 1;   // DXT2 and DXT4
        // Compares with the format the probe chose. Kind 3 needs none while the table holds 74 for
        // the request, but needs conversion once that entry has fallen back to 28.
        return tableFormat == kNative[k] ? 0 : 1;
    };
    if (convert) *convert = needs(kind);
    // A negative alphaKind means there is no alpha image; *alphaConvert is then left unchanged.
    if (alphaKind >= 0 && alphaConvert) *alphaConvert = needs(alphaKind);
    return 0;
}

// Makes the next enumeration walk the adapters again instead of returning at the flag.
void Graphics_D3D11_ForgetAdapters() {
    g_adaptersListed = false;
    g_D3D11AdapterCount = 0;
}

// Lists adapters and their outputs into g_D3D11Adapters, once until forgotten. It works with or
// without a device set-up in progress: a missing factory or dxgi.dll is loaded for the duration of
// the call and given back at the end.
int Graphics_D3D11_EnumerateAdapters() {
    if (g_adaptersListed) return 0;
    // Records what this call brings in itself. Objects that existed before belong to the device
    // set-up and must survive the call.
    const bool ownFactory = !g_D3D11.factory;
    const bool ownDll = ownFactory && !g_D3D11.dxgiModule;
    if (ownDll) {
        g_D3D11.dxgiModule = D3D11Platform.LoadLibraryW(L"dxgi.dll");
        if (!g_D3D11.dxgiModule) return -1;
    }
    if (ownFactory && CreateDxgiFactory() < 0) {
        if (ownDll) FreeDxgiLibrary();
        return -1;
    }

    AddLogLine(L"IDXGIAdapter を列挙\n");
    g_D3D11AdapterCount = 0;
    for (int a = 0; a < kD3D11MaxAdapters; ++a) {
        IDXGIAdapter* adapter = nullptr;
        const HRESULT hr = g_D3D11.factory6 ? DxgiFactory6_EnumAdapterByGpuPreference(a, &adapter)
                                            : DxgiFactory_EnumAdapters(a, &adapter);
        // The first failure ends the list; it is the normal end and not an error. Adapters found
        // so far stay valid.
        if (FAILED(hr) || !adapter) break;
        D3D11AdapterInfo& info = g_D3D11Adapters[a];
        // Resets outputCount too, since the output loop sets it only when an output is found. An
        // adapter without a display keeps 0.
        info = {};
        DxgiAdapter_GetDesc(adapter, &info.desc);
        // The shift by 20 turns bytes into megabytes: 8 GB is logged as 8192.
        AddLogLineFormat(L"\tAdapter No.%d Desc:%s  VRAM:%dMB", a, info.desc.Description,
                         int(info.desc.DedicatedVideoMemory >> 20));
        for (int o = 0; o < kD3D11MaxOutputs; ++o) {
            IDXGIOutput* output = nullptr;
            if (FAILED(DxgiAdapter_EnumOutputs(adapter, o, &output)) || !output) break;
            DXGI_OUTPUT_DESC& desc = info.outputs[o];
            DxgiOutput_GetDesc(output, &desc);
            info.outputCount = o + 1;
            AddLogLineFormat(L"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", o, desc.DeviceName,
                             int(desc.DesktopCoordinates.left), int(desc.DesktopCoordinates.top),
                             int(desc.DesktopCoordinates.right), int(desc.DesktopCoordinates.bottom));
            // Only the description is kept, so the interface can go at once; the adapter is
            // released the same way below.
            output->Release();
        }
        adapter->Release();
        g_D3D11AdapterCount = a + 1;
    }
    g_adaptersListed = true;

    // The factory must go before the library, because its code lives in dxgi.dll.
    if (ownFactory) ReleaseDxgiFactory();
    if (ownDll) FreeDxgiLibrary();
    return 0;
}

// Builds the device from scratch and returns -1 at the first step that fails. It begins by
// releasing the previous device, so it can be called again to replace one.
int Graphics_D3D11_Device_Create() {
    ReleaseD3D11Device();
    g_D3D11DeviceLostCount = 0;

    // Created before the enumeration, which then uses this factory and leaves it in place for the
    // device creation that follows.
    if (CreateDxgiFactory() < 0) return -1;
    if (Graphics_D3D11_EnumerateAdapters() < 0) return -1;
    if (CreateD3D11DeviceObject() < 0) return -1;

    if (Graphics_D3D11_GetSwapChainForWindow(static_cast<HWND>(GetDrawTargetWindow())) < 0) return -1;

    // The display the full screen is shown on, in every full-screen mode:
    // the mouse mapping of full screen also reads it at the desktop's own
    // mode (0), where the screen is letterboxed into that display.
    StoreWindowDisplayRect();

    Graphics_D3D11_WriteCapabilityWords(g_D3D11.featureLevel);

    DXGI_ADAPTER_DESC desc = {};
    // Uses the description already listed when the chosen index lies inside the list, and
    // otherwise asks the adapter directly.
    if (g_D3D11.adapterIndex >= 0 && g_D3D11.adapterIndex < g_D3D11AdapterCount)
        desc = g_D3D11Adapters[g_D3D11.adapterIndex].desc;
    else
        DxgiAdapter_GetDesc(g_D3D11.adapter, &desc);
    AddLogLineFormat(L"Graphics Device:%s", desc.Description);

    // The query goes to the device, so this cannot move ahead of the device creation above.
    Graphics_D3D11_ProbeFormats(&DeviceFormatSupport, GetScreenColorBits());
    AddLogLineFormat(L"使用する機能レベル:%s", GetD3DFeatureLevelName(g_D3D11.featureLevel));
    AddLogLineFormat(L"同時にレンダリングできるバッファの数:%d", g_GraphicsSystemState.simultaneousRenderTargets);
    AddLogLineFormat(L"最大テクスチャサイズ　幅:%d 高さ:%d", g_GraphicsSystemState.maxTextureWidth,
                     g_GraphicsSystemState.maxTextureHeight);

    // The result is not needed; the call builds the colour format table now instead of at the
    // first lookup.
    Graphics_D3D11_GetColorFormatOfDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
    return 0;
}

} // namespace DuZiz
