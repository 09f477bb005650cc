/*
 * Brings up the Direct3D 9 device and records what it can do. Graphics_D3D9_Device_Create releases
 * any earlier device, has CreateD3D9DeviceObject build a new one from the window and screen
 * settings, and retries with other settings when that fails. It then takes the back buffer, reads
 * its format, and only after that picks depth and texture formats, because each format check is
 * asked against the back buffer's format. The capabilities, the chosen format tables and the lock
 * timings collect in g_D3D9Caps, with some limits copied to the shared graphics state. A last step
 * times two ways of reading the back buffer and decides whether direct locking is used.
 */
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/display_modes.h"
#include "graphics/soft/draw_state.h"
#include "graphics/graphics_system_state.h"
#include "core/clocks.h"
#include "core/library.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace DuZiz {

// Shared by the steps of device creation, which fill it in a fixed order: the back buffer surface,
// the device capabilities, the back buffer format, the depth table, the texture table and last the
// lock timings. The format checks and the lock probe read entries written earlier, so moving a
// step ahead of its inputs makes it work on stale or zero values.
D3D9DeviceCapsRecord g_D3D9Caps = {};

namespace {

ScreenSettings& Screen() { return g_GraphicsSystemState.screen; }
// True only when the device itself takes over the display. A full-screen window whose effective
// mode is 0 counts as not exclusive: it gets a windowed device the size of the desktop.
bool ExclusiveFullScreen() { return !g_WindowState.windowed && GetEffectiveFullScreenMode() != 0; }
// The chosen display number doubles as the Direct3D adapter index; without a choice the default
// adapter 0 is used.
UINT Adapter() { return Screen().displayChosen ? static_cast<UINT>(Screen().chosenDisplay) : 0; }
// A zero in the settings means not set, so the size falls back to 640 x 480 and the depth to 16
// bits. Code here that needs usable numbers goes through these helpers rather than reading the
// fields directly.
int ScreenWidth() { return Screen().width ? Screen().width : 640; }
int ScreenHeight() { return Screen().height ? Screen().height : 480; }
int ScreenBits() { return Screen().colorBitDepth ? Screen().colorBitDepth : 16; }

// The exact opposite of ExclusiveFullScreen, in the form the multisample check takes. The two must
// stay in step, since support is asked for the same windowed state the device is then created
// with.
BOOL ChecksWindowed() { return g_WindowState.windowed || GetEffectiveFullScreenMode() == 0 ? TRUE : FALSE; }

// Lowers *type until the check accepts it; false in strict mode when the
// first check fails.
bool LowerUntilAccepted(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* levels, int strict) {
    // Steps down one sample type at a time, so a request for 4 tries 4, 3, 2 and 1. Reaching
    // D3DMULTISAMPLE_NONE also returns true, without a check and with *levels left as it was;
    // callers must therefore look at *type before using the levels.
    while (*type > D3DMULTISAMPLE_NONE) {
        if (CheckD3D9DeviceMultiSampleType(format, ChecksWindowed(), *type, levels) == D3D_OK) return true;
        if (strict) return false;
        *type = static_cast<D3DMULTISAMPLE_TYPE>(*type - 1);
    }
    return true;
}

} // namespace

// Finds a multisample type that both the colour format and a D16 depth buffer accept, since a
// render target and its depth surface must share the same type. Both type and quality are in-out
// values. In strict mode a refused request gives -1 with quality 0; otherwise the result is 0, and
// a type of none means no multisampling is available.
int SelectD3D9MultiSampleTypeRaw(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict) {
    DWORD colourLevels = 0, depthLevels = 0;
    if (!LowerUntilAccepted(format, type, &colourLevels, strict)) {
        *quality = 0;
        return -1;
    }
    if (*type == D3DMULTISAMPLE_NONE) {
        *quality = 0;
        return 0;
    }
    // The depth check starts from the type the colour check settled on, so it can only lower it
    // further.
    if (!LowerUntilAccepted(D3DFMT_D16, type, &depthLevels, strict)) {
        *quality = 0;
        return -1;
    }
    if (*type > D3DMULTISAMPLE_NONE) {
        // Quality values run from 0 to the number of levels minus one, and the smaller of the two
        // level counts decides. With 4 colour levels and 2 depth levels the limit is 1, so a
        // requested quality of 3 becomes 1 while a request of 0 stays 0.
        DWORD limit = (colourLevels < depthLevels ? colourLevels : depthLevels) - 1;
        if (*quality > limit) *quality = limit;
    } else {
        *quality = 0;
    }
    return 0;
}

namespace {

// A line from a UTF-8 format (the source's own text) with a line feed.
void LogUtf8Line(const char* format, ...) {
    // Longer text is cut to 511 bytes plus the terminator. The line feed is added separately, so
    // it survives the cut and formats passed in must not carry their own.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AddLogTextChar(text);
    AddLogTextChar("\n");
}

struct FormatName { D3DFORMAT format; const char* name; };
#define NAME(f) {f, #f}
// Names for log output only. A format missing here still works, but D3D9FormatName prints it as
// "?", so a new candidate in FormatSlots or ChooseDepthFormats should get an entry too.
const FormatName kFormatNames[] = {
    NAME(D3DFMT_X8R8G8B8), NAME(D3DFMT_A8R8G8B8), NAME(D3DFMT_R5G6B5), NAME(D3DFMT_X1R5G5B5),
    NAME(D3DFMT_A1R5G5B5), NAME(D3DFMT_A4R4G4B4), NAME(D3DFMT_DXT1), NAME(D3DFMT_DXT2), NAME(D3DFMT_DXT3),
    NAME(D3DFMT_DXT4), NAME(D3DFMT_DXT5), NAME(D3DFMT_A16B16G16R16), NAME(D3DFMT_A16B16G16R16F),
    NAME(D3DFMT_A32B32G32R32F), NAME(D3DFMT_G16R16), NAME(D3DFMT_R16F), NAME(D3DFMT_G16R16F), NAME(D3DFMT_R32F),
    NAME(D3DFMT_G32R32F), NAME(D3DFMT_L8), NAME(D3DFMT_A8L8), NAME(D3DFMT_L16), NAME(D3DFMT_D16),
    NAME(D3DFMT_D24X8), NAME(D3DFMT_D32),
};
#undef NAME

// A candidate is a format, or (negative) -(slot + 1): that slot's choice.
constexpr int Slot(int slot) { return -(slot + 1); }

// One entry of the texture format table together with its preferences. Candidates are tried from
// first to last, so the order ranks them. The "none" texts end in a line feed because they go to
// the log directly, while the "chosen" texts get theirs from LogUtf8Line. A fatal slot without a
// usable format makes device creation fail.
struct FormatSlot {
    int index;
    int renderTarget;
    std::vector<int> candidates;
    const char* chosen;    // narrow format with %s, or null
    const char* none;      // line when nothing fits, or null
    int fatal;
};

// Slots 12-16 name their line differently; they are handled apart.
const std::vector<FormatSlot>& FormatSlots() {
    // Built once on first use and sorted by rising index. The order matters twice:
    // ChooseTextureFormats stops its first pass at the first index above 11, and a slot that
    // refers to another one, as 7 does to 6, must come after it. The fatal slots all lie in that
    // first pass.
    static const std::vector<FormatSlot> slots = {
        {6, 0, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "16bit カラーフォーマットは %s です", "使用できる 16bit カラーフォーマットが見つかりませんでした\n", 1},
        {7, 0, {D3DFMT_X8R8G8B8, Slot(6)}, "32bit カラーフォーマットは %s です", nullptr, 0},
        {8, 0, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, "アルファ付き 16bit カラーフォーマットは %s です", "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", 1},
        {9, 0, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, "アルファ付き 32bit カラーフォーマットは %s です", "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", 1},
        {10, 0, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, "アルファテスト用 16bit カラーフォーマットは %s です", "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", 1},
        {11, 0, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, "アルファテスト用 32bit カラーフォーマットは %s です", "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", 1},
        {24, 0, {D3DFMT_A16B16G16R16}, "ABGR 整数 16 ビット型カラーフォーマットは %s です", "使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {25, 0, {D3DFMT_A16B16G16R16F}, "ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {26, 0, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
        {27, 0, {D3DFMT_A8R8G8B8}, "１チャンネル整数 8 ビット型カラーフォーマットは %s です", "使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
        {28, 0, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, "１チャンネル整数 16 ビット型カラーフォーマットは %s です", "使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {29, 0, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, "１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {30, 0, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
        {31, 0, {D3DFMT_A8R8G8B8}, "２チャンネル整数 8 ビット型カラーフォーマットは %s です", "使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
        {32, 0, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, "２チャンネル整数 16 ビット型カラーフォーマットは %s です", "使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {33, 0, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, "２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {34, 0, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
        {36, 1, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "描画用 32bit カラーフォーマットは %s です", "使用できる描画用 32bit カラーフォーマットがありませんでした\n", 0},
        {37, 1, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, "描画用アルファ付き 32bit カラーフォーマットは %s です", "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", 0},
        {38, 1, {D3DFMT_A16B16G16R16}, "描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", "使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {39, 1, {D3DFMT_A16B16G16R16F}, "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {40, 1, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
        {41, 1, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, "描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です", "使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
        {42, 1, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, "描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です", "使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {43, 1, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {44, 1, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
        {45, 1, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, "描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です", "使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", 0},
        {46, 1, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, "描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です", "使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", 0},
        {47, 1, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", "使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", 0},
        {48, 1, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", "使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", 0},
    };
    return slots;
}

// Asks whether textures of the format can be created, or rendered to when renderTarget is set.
// g_D3D9Caps.backBufferFormat stands in as the display format, so it must be filled before the
// first call.
bool Usable(D3DFORMAT format, int renderTarget) {
    return CheckD3D9DeviceFormat(Adapter(), g_D3D9Caps.backBufferFormat, renderTarget ? D3DUSAGE_RENDERTARGET : 0,
                                 D3DRTYPE_TEXTURE, format) == D3D_OK;
}

// Picks the first usable candidate of a slot; false when a fatal slot finds none.
bool ChooseSlot(const FormatSlot& slot) {
    int* table = g_D3D9Caps.TextureFormatTable;
    for (int c : slot.candidates) {
        // A negative candidate is turned back into its slot number: Slot(6) is -7, and -(-7) - 1
        // gives 6. That slot's earlier choice is taken over without a new check. Zero stands for
        // no format, both in the table and as the result of a failed check, so the loop moves on
        // to the next candidate.
        int chosen = c < 0 ? table[-c - 1] : (Usable(static_cast<D3DFORMAT>(c), slot.renderTarget) ? c : 0);
        if (!chosen) continue;
        table[slot.index] = chosen;
        LogUtf8Line(slot.chosen, D3D9FormatName(static_cast<D3DFORMAT>(chosen)));
        return true;
    }
    table[slot.index] = 0;
    if (slot.none) AddLogTextChar(slot.none);
    return !slot.fatal;
}

// Fills the whole texture format table in dependent steps. The basic colour slots 6 to 11 come
// first because the DXT fallbacks and the screen-depth entries copy from them; entries 0 to 5, 49
// and 50 come last. Returns -1 as soon as a fatal slot finds no format.
int ChooseTextureFormats() {
    int* table = g_D3D9Caps.TextureFormatTable;
    // Clears choices left by an earlier device. Entries 19 to 23 are not assigned below and stay
    // zero.
    std::memset(table, 0, sizeof g_D3D9Caps.TextureFormatTable);
    const auto& slots = FormatSlots();
    for (const auto& slot : slots) {
        if (slot.index > 11) break;
        if (!ChooseSlot(slot)) return -1;
    }
    // DXT1 falls back to the 16-bit alpha-test colour, DXT2-5 to the 32-bit alpha colour.
    // DXT2 and DXT4 hold colour multiplied by alpha, which such a texture hands
    // to the straight alpha blend as it is: the picture would come out darker
    // where it is part transparent. They always take the 32-bit alpha colour,
    // into which they are decoded to straight alpha, as under Direct3D 11.
    static const char* kDxtLines[5] = {"ＤＸＴ１テクスチャフォーマットは%s", "ＤＸＴ２テクスチャフォーマットは%s",
                                       "ＤＸＴ３テクスチャフォーマットは%s", "ＤＸＴ４テクスチャフォーマットは%s",
                                       "ＤＸＴ５テクスチャフォーマットは%s"};
    static const char* kDxtNames[5] = {"D3DFMT_DXT1 です", "D3DFMT_DXT2 です", "D3DFMT_DXT3 です", "D3DFMT_DXT4 です",
                                       "D3DFMT_DXT5 です"};
    const D3DFORMAT dxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int i = 0; i < 5; ++i) {
        const bool premultiplied = dxt[i] == D3DFMT_DXT2 || dxt[i] == D3DFMT_DXT4;
        const bool ok = !premultiplied && Usable(dxt[i], 0);
        // Slots 12 to 16 hold DXT1 to DXT5. With i = 0 an unusable DXT1 takes slot 10's format,
        // while the other four take slot 9's. Both slots are fatal in the first pass, so the
        // fallback here is never zero.
        table[12 + i] = ok ? static_cast<int>(dxt[i]) : table[i == 0 ? 10 : 9];
        LogUtf8Line(kDxtLines[i], ok ? kDxtNames[i] : "使えません");
    }
    table[17] = table[18] = table[9];
    // The results of ChooseSlot can be ignored from here on, since none of the remaining slots is
    // fatal; one without a usable format simply stays zero.
    for (const auto& slot : slots)
        if (slot.index > 11 && slot.index < 36) ChooseSlot(slot);
    // Render target 16-bit: the back buffer's own 16-bit format first.
    const bool r565 = g_D3D9Caps.backBufferFormat == D3DFMT_R5G6B5;
    // This order depends on the back buffer found at run time, which is why slot 35 is built here
    // and not in the static list. On an R5G6B5 back buffer the candidates are R5G6B5, X1R5G5B5,
    // X8R8G8B8; on any other the first two swap places.
    const int first16 = r565 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5, second16 = r565 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
    FormatSlot rt16 = {35, 1, {first16, second16, D3DFMT_X8R8G8B8},
                       "描画用 16bit カラーフォーマットは %s です", "使用できる描画用 16bit カラーフォーマットがありませんでした\n", 0};
    ChooseSlot(rt16);
    for (const auto& slot : slots)
        if (slot.index >= 36) ChooseSlot(slot);
    // The entries below follow the screen's colour depth and copy choices made above. At 32 bits
    // entry 0 takes slot 7, entry 2 slot 9 and entry 4 slot 11; at any other depth they take slots
    // 6, 8 and 10.
    const bool bits32 = ScreenBits() == 32;
    table[0] = table[1] = table[bits32 ? 7 : 6];
    table[2] = table[3] = table[bits32 ? 9 : 8];
    table[4] = table[5] = table[bits32 ? 11 : 10];
    table[49] = table[bits32 ? 36 : 35];
    table[50] = table[bits32 ? 11 : 10];
    return 0;
}

// Fills the three depth formats for 16, 24 and 32 bits. The back buffer format is passed both as
// display format and as render target format, so a depth format counts only if it can be paired
// with the back buffer.
void ChooseDepthFormats() {
    const UINT adapter = Adapter();
    const D3DFORMAT bb = g_D3D9Caps.backBufferFormat;
    auto ok = [&](D3DFORMAT f) { return CheckD3D9DepthFormat(adapter, bb, bb, f) == 0; };
    int* t = g_D3D9Caps.D3D9DepthFormatTable;
    t[0] = D3DFMT_D16;
    // D16 is taken without a check, as the first entry is. The 24-bit entry prefers D24X8 over
    // D32, and the 32-bit entry the other way round, so on a device that offers just one of them
    // both entries end up the same.
    t[1] = ok(D3DFMT_D24X8) ? D3DFMT_D24X8 : ok(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
    if (ok(D3DFMT_D32)) t[2] = D3DFMT_D32;
    else if (ok(D3DFMT_D24X8)) t[2] = D3DFMT_D24X8;
    else if (ok(D3DFMT_D16)) t[2] = D3DFMT_D16;
    LogUtf8Line("16bit Zバッファフォーマットは %s です", D3D9FormatName(static_cast<D3DFORMAT>(t[0])));
    LogUtf8Line("24bit Zバッファフォーマットは %s です", D3D9FormatName(static_cast<D3DFORMAT>(t[1])));
    LogUtf8Line("32bit Zバッファフォーマットは %s です", D3D9FormatName(static_cast<D3DFORMAT>(t[2])));
}

// Copies n rows of n pixels out of a locked rectangle.
void CopyRows(const D3DLOCKED_RECT& from, std::vector<uint8_t>& to, int n, int pixelBytes) {
    // Source rows are Pitch bytes apart, which may be more than the pixels need, so each row is
    // copied on its own and packed tightly in the target. With n = 256 and 4 bytes per pixel, row
    // 2 lands at byte 2048 whatever the pitch is. The target must hold n * n * pixelBytes bytes.
    for (int y = 0; y < n; ++y)
        std::memcpy(to.data() + static_cast<size_t>(y) * n * pixelBytes, static_cast<const uint8_t*>(from.pBits) + y * from.Pitch,
                    static_cast<size_t>(n) * pixelBytes);
}

// Times reading a square of the back buffer in two ways: locking it directly, and stretching it to
// a temporary render target that is then fetched into system memory. Direct locking is enabled
// only if both ways work and locking is strictly faster; on a tie it stays off. Needs the back
// buffer surface and its format in g_D3D9Caps.
void ProbeBackBufferLock() {
    g_D3D9Caps.backBufferLockUsable = 0;
    g_D3D9Caps.lockTimeNs = g_D3D9Caps.copyTimeNs = -1;
    // CreateD3D9DeviceObject leaves out the lockable flag for a multisampled back buffer, so there
    // is nothing to time. It has also written the granted sample count back to the settings, so
    // this tests what the device really got.
    if (Screen().multisampleCount > 0) {
        AddLogLine(L"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    const int n = D3D9LockProbeEdge(ScreenWidth(), ScreenHeight());
    const D3DFORMAT format = g_D3D9Caps.backBufferFormat;
    const int pixelBytes = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 ? 4 : 2;
    // Four bytes per pixel is the larger of the two pixel sizes, so the buffer fits either format.
    std::vector<uint8_t> copy(static_cast<size_t>(n) * n * 4);
    const RECT rect = {0, 0, n, n};
    int64_t lockTime = -1, copyTime = -1;
    for (int pass = 0; pass < 3; ++pass) {
        // Both times start each pass at -1, so only the last of the three passes counts, and a
        // step failing in that pass leaves -1 even if earlier passes succeeded.
        lockTime = copyTime = -1;
        IDirect3DSurface9* held = nullptr;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* system = nullptr;
        D3DLOCKED_RECT lr = {}, heldRect = {};
        if (CreateD3D9OffscreenPlainSurfaceRaw(n, n, format, D3DPOOL_SYSTEMMEM, &held, nullptr) == D3D_OK &&
            LockD3D9SurfaceRectRaw(held, &heldRect, nullptr, 0) == D3D_OK) {
            // The clock starts once the system-memory surface is already locked, so creating and
            // locking that surface is not part of the lock time.
            int64_t start = GetRawTimerCount();
            if (LockD3D9SurfaceRectRaw(g_D3D9Caps.backBuffer, &lr, &rect, D3DLOCK_READONLY) == D3D_OK) {
                CopyRows(lr, copy, n, pixelBytes);
                UnlockD3D9SurfaceRectRaw(g_D3D9Caps.backBuffer);
                lockTime = TimerCountToNanoseconds(GetRawTimerCount() - start);
            }
            UnlockD3D9SurfaceRectRaw(held);
        }
        // Unlike the lock time, this one includes creating both temporary surfaces, because that
        // is part of the cost of reading through a temporary target. The chained conditions stop
        // at the first failing step, leaving copyTime at -1.
        int64_t start = GetRawTimerCount();
        if (CreateD3D9RenderTargetRaw(n, n, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) == D3D_OK &&
            CreateD3D9OffscreenPlainSurfaceRaw(n, n, format, D3DPOOL_SYSTEMMEM, &system, nullptr) == D3D_OK &&
            StretchD3D9Rect(g_D3D9Caps.backBuffer, &rect, target, &rect, D3DTEXF_NONE) == D3D_OK &&
            GetD3D9RenderTargetData(target, system) == D3D_OK &&
            LockD3D9SurfaceRectRaw(system, &lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            CopyRows(lr, copy, n, pixelBytes);
            UnlockD3D9SurfaceRectRaw(system);
            copyTime = TimerCountToNanoseconds(GetRawTimerCount() - start);
        }
        ReleaseD3D9Object(system);
        ReleaseD3D9Object(target);
        ReleaseD3D9Object(held);
    }
    g_D3D9Caps.lockTimeNs = static_cast<int>(lockTime);
    g_D3D9Caps.copyTimeNs = static_cast<int>(copyTime);
    if (lockTime < 0 || copyTime < 0) {
        AddLogLine(L"バックバッファはロックできません\n");
        return;
    }
    AddLogLineFormat(L"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                     static_cast<int>(lockTime), static_cast<int>(copyTime));
    if (lockTime < copyTime) {
        g_D3D9Caps.backBufferLockUsable = 1;
        AddLogLine(L"バックバッファロックを使用します\n");
    } else {
        AddLogLine(L"バックバッファロックを使用しません\n");
    }
}

// Reads the capabilities of the created device, not of the adapter, so it must run after creation.
// Under software vertex processing the vertex shader version read here is the emulated one; the
// adapter's own was stored before in vertexShaderVersion.
void ReadCaps() {
    D3D9DeviceCapsRecord& r = g_D3D9Caps;
    GetD3D9DeviceCaps(&r.caps);
    const D3DCAPS9& c = r.caps;
    r.stageCount = static_cast<int>(c.MaxTextureBlendStages);
    // Capped at 8, whatever the driver reports.
    r.renderTargetCount = c.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(c.NumSimultaneousRTs);
    r.tempRegisterUsable = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
    // The low word holds the version as major and minor bytes, so 0xFFFE0300 becomes 0x300, shader
    // model 3.0. Masking is needed because the high word tells vertex from pixel shaders and would
    // upset the comparison.
    const DWORD vs = c.VertexShaderVersion & 0xFFFF, ps = c.PixelShaderVersion & 0xFFFF;
    r.vertexShader20 = vs >= 0x200, r.pixelShader20 = ps >= 0x200;
    // Model 3.0 is offered only as a pair, since Direct3D 9 does not allow a 3.0 shader of one
    // kind to be combined with an older one of the other.
    r.vertexShader30 = r.pixelShader30 = vs >= 0x300 && ps >= 0x300;
    r.nativeSubtractiveBlend = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) ? 1 : 0;
    GraphicsSystemState& g = g_GraphicsSystemState;
    g.blendOperationCapability = r.nativeSubtractiveBlend;
    g.separateAlphaBlend = (c.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) ? 1 : 0;
    g.powerOfTwoRequired = (c.TextureCaps & D3DPTEXTURECAPS_POW2) ? 1 : 0;
    g.nonPowerOfTwoConditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    g.squareTexturesRequired = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
    const int w = c.MaxTextureWidth ? static_cast<int>(c.MaxTextureWidth) : 256;
    const int h = c.MaxTextureHeight ? static_cast<int>(c.MaxTextureHeight) : 256;
    g.maxTextureWidth = w, g.maxTextureHeight = h;
    // The smaller side is the limit for callers that want one number: 4096 by 2048 gives 2048. A
    // driver reporting zero for a side counts as 256.
    g.maxTextureSize = w < h ? w : h;
    g.maxPrimitiveCount = static_cast<int>(c.MaxPrimitiveCount);
    g.maxVertexIndex = static_cast<int>(c.MaxVertexIndex);
    g.simultaneousRenderTargets = r.renderTargetCount;
    g.furtherCapabilityWords[0] = 1, g.furtherCapabilityWords[1] = 0, g.furtherCapabilityWords[2] = 1;
    // Pixel centres lie at half pixels here, whatever a Direct3D 11 device
    // made before this one (by a start that then failed) left.
    g.nativePixelCenter = 0;
    g_D3D9StateCache.deviceMaxAnisotropy = static_cast<int>(c.MaxAnisotropy);
}

void LogLimits() {
    const D3D9DeviceCapsRecord& r = g_D3D9Caps;
    const D3DCAPS9& c = r.caps;
    AddLogLineFormat(L"一度に描画できるプリミティブの最大数:%d", static_cast<int>(c.MaxPrimitiveCount));
    AddLogLineFormat(L"対応している最大頂点インデックス:%d", static_cast<int>(c.MaxVertexIndex));
    AddLogLineFormat(L"同時にレンダリングできるバッファの数:%d", r.renderTargetCount);
    AddLogLineFormat(L"最大テクスチャサイズ　幅:%d 高さ:%d", g_GraphicsSystemState.maxTextureWidth, g_GraphicsSystemState.maxTextureHeight);
    AddLogLineFormat(L"テクスチャステージテンポラリレジスタ：%s", r.tempRegisterUsable ? L"使用可" : L"使用不可");
    AddLogLineFormat(L"減算合成のハードウェア対応：%s", r.nativeSubtractiveBlend ? L"ネイティブ" : L"エミュレート");
    // With mixed processing the device reports the hardware's vertex shader version. With software
    // processing it reports the emulated one, so the hardware line must come from the value saved
    // off the adapter.
    if (r.mixedVertexProcessing) {
        AddLogLineFormat(L"ハードウェア頂点シェーダーバージョンコード：%x", static_cast<unsigned>(c.VertexShaderVersion & 0xFFFF));
        AddLogLine(L"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
    } else {
        AddLogLineFormat(L"ハードウェア頂点シェーダーバージョンコード：%x", static_cast<unsigned>(r.vertexShaderVersion & 0xFFFF));
        AddLogLineFormat(L"エミュレーション頂点シェーダーバージョンコード：%x", static_cast<unsigned>(c.VertexShaderVersion & 0xFFFF));
    }
    AddLogLineFormat(L"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(c.PixelShaderVersion & 0xFFFF));
}

} // namespace

const char* D3D9FormatName(D3DFORMAT format) {
    for (const auto& f : kFormatNames)
        if (f.format == format) return f.name;
    return "?";
}

// Halves 256 until the square fits the screen in both directions, so the probe's rectangle stays
// inside a back buffer of that size. A 640 x 480 screen keeps 256, and 200 x 150 gives 128. The
// result never drops below 1.
int D3D9LockProbeEdge(int screenWidth, int screenHeight) {
    int n = 256;
    while (n > 1 && (n > screenWidth || n > screenHeight)) n /= 2;
    return n;
}

// Two conditions must hold: the format exists as a depth surface on this adapter, and it can be
// used together with the given render target format. Gives 0 when both do and -1 otherwise.
int CheckD3D9DepthFormat(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    if (CheckD3D9DeviceFormat(adapter, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) != D3D_OK)
        return -1;
    return CheckD3D9DepthStencilMatch(adapter, adapterFormat, renderTargetFormat, depthFormat) == D3D_OK ? 0 : -1;
}

// Makes one attempt at a device with the current settings. Gives 0 on success, -1 when other
// settings may help, and -2 when the Ex interface refused the device; in that case exForbidden is
// set for the caller. It may change the colour depth, the default image type and the multisample
// settings along the way, so the caller saves what it wants to restore.
int CreateD3D9DeviceObject() {
    ScreenSettings& s = Screen();
    D3DPRESENT_PARAMETERS pp = {};
    D3DDISPLAYMODEEX mode = {};
    const bool exclusive = ExclusiveFullScreen();
    if (exclusive) {
        // Must run before the fullScreenDisplayMode values are read. They hold, in order, width,
        // height, bits per pixel and refresh rate.
        SetupFullScreenResolution();
        const int bits = s.fullScreenDisplayMode[2];
        if (bits != 16 && bits != 32) {
            AddLogLine(L"非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        pp.BackBufferWidth = s.fullScreenDisplayMode[0];
        pp.BackBufferHeight = s.fullScreenDisplayMode[1];
        pp.BackBufferFormat = bits == 32 ? D3DFMT_X8R8G8B8
                              : GetD3D9AdapterModeCount(Adapter()) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        pp.FullScreen_RefreshRateInHz = s.fullScreenDisplayMode[3];
        pp.Windowed = FALSE;
        AddLogLineFormat(L"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", pp.BackBufferWidth,
                         pp.BackBufferHeight, static_cast<int>(pp.FullScreen_RefreshRateInHz));
        if (g_WindowState.compositionSetting != 1) {
            SetDesktopComposition(0);
            if (WinApi.DwmEnableComposition) AddLogLine(L"Desktop Window Manager を無効にしました\n");
        }
        mode.Size = sizeof mode;
        mode.Width = pp.BackBufferWidth, mode.Height = pp.BackBufferHeight;
        mode.RefreshRate = pp.FullScreen_RefreshRateInHz, mode.Format = pp.BackBufferFormat;
        mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    } else {
        D3DDISPLAYMODE desktop = {};
        GetD3D9AdapterDisplayMode(&desktop);
        // Full screen at the desktop's own mode takes the desktop's size for the back buffer,
        // while a normal window takes the size from the settings.
        if (GetEffectiveFullScreenMode() == 0 && !g_WindowState.windowed) {
            pp.BackBufferWidth = desktop.Width, pp.BackBufferHeight = desktop.Height;
        } else {
            pp.BackBufferWidth = ScreenWidth(), pp.BackBufferHeight = ScreenHeight();
        }
        pp.BackBufferFormat = desktop.Format;
        pp.Windowed = TRUE;
        // A windowed device uses the desktop's format, so the colour depth setting and the default
        // image type are pulled along to match it. A desktop format outside these four leaves both
        // as they were.
        if (desktop.Format == D3DFMT_X8R8G8B8) {
            s.colorBitDepth = 32;
            MemImg_SetDefaultColorType(1);
        } else if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 ||
                   desktop.Format == D3DFMT_A1R5G5B5) {
            s.colorBitDepth = 16;
            MemImg_SetDefaultColorType(0);
        }
        if (g_WindowState.compositionSetting != 2) SetDesktopComposition(1);
    }
    pp.BackBufferCount = 1;
    D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(Screen().multisampleCount);
    DWORD quality = static_cast<DWORD>(Screen().multisampleQuality);
    if (type > D3DMULTISAMPLE_NONE) {
        // Not strict, so the type is lowered as far as needed and the call cannot fail. The
        // granted values go back into the screen settings, where ProbeBackBufferLock later reads
        // them.
        SelectD3D9MultiSampleTypeRaw(pp.BackBufferFormat, &type, &quality, 0);
        Screen().multisampleCount = type;
        Screen().multisampleQuality = static_cast<int>(quality);
    } else {
        quality = 0;
        Screen().multisampleQuality = 0;
    }
    pp.MultiSampleType = type;
    pp.MultiSampleQuality = quality;
    // Multisampling works only with the DISCARD swap effect. COPY, which requires a single back
    // buffer, keeps the back buffer's contents after presenting.
    pp.SwapEffect = exclusive || type > D3DMULTISAMPLE_NONE ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = static_cast<HWND>(GetDrawTargetWindow());
    pp.EnableAutoDepthStencil = FALSE;
    // Direct3D 9 refuses a lockable back buffer together with multisampling, so the flag is set
    // only without it.
    pp.Flags = type > D3DMULTISAMPLE_NONE ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = s.vblankWaitOff ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    D3DCAPS9 adapterCaps = {};
    GetD3D9AdapterCaps(Adapter(), &adapterCaps);
    // Hardware vertex processing is tried only if the adapter has both vertex and pixel shaders of
    // version 2.0 or higher.
    bool mixed = (adapterCaps.VertexShaderVersion & 0xFFFF) >= 0x200 && (adapterCaps.PixelShaderVersion & 0xFFFF) >= 0x200;
    g_D3D9Caps.vertexShaderVersion = adapterCaps.VertexShaderVersion;
    DWORD common = (g_LibrarySystem.multithread ? D3DCREATE_MULTITHREADED : 0) |
                   (g_LibrarySystem.fpuPreserve ? D3DCREATE_FPU_PRESERVE : 0);
    HWND focus = static_cast<HWND>(QueryMainWindow());
    // Captures mixed by reference, so after mixed is cleared the second attempt asks for software
    // vertex processing without further changes.
    auto flags = [&] { return common | (mixed ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING); };
    if (g_D3D9.direct3DEx) {
        AddLogLine(L"IDirect3DDevice9Ex オブジェクトを取得します.... ");
        // A display mode may be given only for exclusive full screen; for a windowed device
        // CreateDeviceEx requires null here.
        D3DDISPLAYMODEEX* m = exclusive ? &mode : nullptr;
        HRESULT hr = CreateD3D9DeviceEx(Adapter(), focus, flags(), &pp, m, &g_D3D9.deviceEx);
        if (hr != D3D_OK && mixed) {
            mixed = false;
            hr = CreateD3D9DeviceEx(Adapter(), focus, flags(), &pp, m, &g_D3D9.deviceEx);
        }
        if (hr != D3D_OK) {
            g_D3D9.deviceEx = nullptr;
            g_D3D9.exForbidden = 1;
            AddLogLine(L"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        }
        // The Ex device is also used through the plain device pointer, so later code need not know
        // which interface created it.
        g_D3D9.device = g_D3D9.deviceEx;
        // Lets at most one frame queue up for the GPU, which keeps the delay between drawing and
        // display short.
        g_D3D9.deviceEx->SetMaximumFrameLatency(1);
    } else {
        AddLogLine(L"IDirect3DDevice9 オブジェクトを取得します.... ");
        HRESULT hr = CreateD3D9Device(Adapter(), focus, flags(), &pp, &g_D3D9.device);
        if (hr != D3D_OK && mixed) {
            mixed = false;
            hr = CreateD3D9Device(Adapter(), focus, flags(), &pp, &g_D3D9.device);
        }
        if (hr != D3D_OK) {
            g_D3D9.device = nullptr;
            AddLogLine(L"Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
    }
    g_D3D9Caps.mixedVertexProcessing = mixed ? 1 : 0;
    AddLogLine(mixed ? L"ハードウエア頂点演算を使用します\n" : L"ソフトウエア頂点演算を使用します\n");

    D3DCOLOR clear = 0;
    // Windows and requested mode 2 show the user's background colour; otherwise the screen starts
    // as zero, which is black. The array holds red, green, blue and alpha, while the macro wants
    // alpha first.
    if (g_WindowState.windowed || s.requestedFullScreenMode == 2)
        clear = D3DCOLOR_ARGB(s.backgroundColor[3], s.backgroundColor[0], s.backgroundColor[1], s.backgroundColor[2]);
    SetD3D9RenderState(D3DRS_ZENABLE, 1);
    for (int i = 0; i < 3; ++i) {
        ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f);
        g_D3D9.device->Present(nullptr, nullptr, pp.hDeviceWindow, nullptr);
    }
    // Presenting with DISCARD leaves the back buffer undefined, so it is cleared once more before
    // drawing starts.
    ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f);
    g_D3D9.device->GetSwapChain(0, &g_D3D9.swapChain);
    g_LibrarySystem.graphicsInterfaceName = L"DirectX 9";
    return 0;
}

// Gives 0 when the device is ready, -1 on failure and -2 when the caller should start again with
// the plain interface. The Direct3D object must exist already. Any earlier device is released
// first, so calling this again replaces it.
int Graphics_D3D9_Device_Create() {
    if (!IsDirect3D9Created()) return -1;
    ReleaseD3D9Device();
    // A new device has no scene begun, so the batch must not carry over an open one from before.
    g_D3D9Batch.sceneOpen = 0;
    if (g_D3D9Caps.backBuffer) {
        ReleaseD3D9Object(g_D3D9Caps.backBuffer);
        g_D3D9Caps.backBuffer = nullptr;
    }
    if (GetGraphicsApiVersionCode() < 200) {
        Screen().multisampleCount = 0;
        Screen().multisampleQuality = 0;
    }
    ScreenSettings& s = Screen();
    // The fallbacks change the screen settings only for an attempt that
    // succeeds; after a total failure the caller finds its own settings.
    const int savedBits = s.colorBitDepth, savedWidth = s.width, savedHeight = s.height;
    const int savedImageType = MemImgDrawState.defaultColorType;
    auto restore = [&] {
        s.colorBitDepth = savedBits, s.width = savedWidth, s.height = savedHeight;
        MemImg_SetDefaultColorType(savedImageType);
    };
    int r = CreateD3D9DeviceObject();
    const int fallbacks[3][3] = {{32, 0, 0}, {32, 800, 600}, {32, 1024, 768}};
    // Tries 32-bit colour at the configured size, then at 800 x 600, then at 1024 x 768, stopping
    // at the first success. The zeros in the first row mean the size stays as it is. Only -1 keeps
    // the loop going; a -2 leaves it at once.
    for (int i = 0; r == -1 && i < 3; ++i) {
        s.colorBitDepth = fallbacks[i][0];
        MemImg_SetDefaultColorType(1);
        if (fallbacks[i][1]) s.width = fallbacks[i][1], s.height = fallbacks[i][2];
        r = CreateD3D9DeviceObject();
    }
    // A refused Ex device sends the caller round again with the plain
    // interface, which must start from the game's own settings too.
    if (r != 0) {
        restore();
        return r == -2 ? -2 : -1;
    }
    MeasureVSyncInterval();
    Graphics_D3D9_StateCache_ClearVertexInput();
    GetD3D9BackBuffer(&g_D3D9Caps.backBuffer);
    AddLogLine(L"成功\n");

    // The display the full screen is shown on, in every full-screen mode:
    // the mouse mapping of full screen also reads it at the desktop's own
    // mode (0), where the window covers the display in use and the screen
    // is letterboxed into it.
    if (ExclusiveFullScreen()) {
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        if (WinGetMonitorInfo(GetD3D9AdapterMonitor(Adapter()), &info)) {
            Screen().displayRect[0] = info.rcMonitor.left, Screen().displayRect[1] = info.rcMonitor.top;
            Screen().displayRect[2] = info.rcMonitor.right, Screen().displayRect[3] = info.rcMonitor.bottom;
        }
    } else {
        StoreWindowDisplayRect();
    }
    ReadCaps();
    D3DADAPTER_IDENTIFIER9 id = {};
    GetD3D9AdapterIdentifier(&id);
    AddLogLineFormatCp932("Driver:%s  Description:%s", id.Driver, id.Description);

    D3DSURFACE_DESC desc = {};
    if (g_D3D9Caps.backBuffer) g_D3D9Caps.backBuffer->GetDesc(&desc);
    // Taken from the surface itself and not from the requested parameters. Every format check
    // below depends on it, so it must come before ChooseDepthFormats. Without a back buffer the
    // cleared description gives format 0, which is logged as unsupported.
    g_D3D9Caps.backBufferFormat = desc.Format;
    if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5)
        LogUtf8Line("画面のフォーマットは %s です", D3D9FormatName(desc.Format));
    else
        AddLogLineFormat(L"バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));

    ChooseDepthFormats();
    if (ChooseTextureFormats() < 0) return -1;
    const D3DFORMAT vertexTexture[5] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    const char* vertexTextureName[5] = {"A8R8G8B8", "X8R8G8B8", "R5G6B5", "A1R5G5B5", "X1R5G5B5"};
    for (int i = 0; i < 5; ++i) {
        // The answers are only logged; nothing is stored from this loop.
        const bool ok = CheckD3D9DeviceFormat(Adapter(), g_D3D9Caps.backBufferFormat, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                              D3DRTYPE_TEXTURE, vertexTexture[i]) == D3D_OK;
        LogUtf8Line(ok ? "%s カラーフォーマットは頂点テクスチャフェッチに使用できます"
                                 : "%s カラーフォーマットは頂点テクスチャフェッチに使用できません",
                              vertexTextureName[i]);
    }
    LogLimits();
    // Runs last because it needs the back buffer, its format and the granted multisample count. A
    // failed probe does not fail creation; it just leaves locking switched off.
    ProbeBackBufferLock();
    return 0;
}

} // namespace DuZiz
