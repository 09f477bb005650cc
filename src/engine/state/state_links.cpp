/*
 * Fills two tables of function pointers with working defaults, so that state code can reach input,
 * window, clipboard and drawing without calling them directly. A call goes through g_StateLinks or
 * g_StateGraphics to an entry that either passes it on to the engine and its library or gives a
 * fixed answer. Both globals are writable copies of constant tables, so an entry can be replaced
 * at run time and the original put back from DefaultStateLinks or DefaultStateGraphics. Below the
 * tables stand two small helpers that give usable values even when the game data or the frame
 * interval is not set.
 */
#include "engine/state/state_links.h"
#include "core/clipboard.h"
#include "core/clocks.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include "engine/picture/engine_fonts.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_system_state.h"
#include "font_input/input/input.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/image_decode_chain.h"
#include "engine/shell/message_box.h"
#include "engine/shell/system_keys.h"
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>
#include <windows.h>

namespace {

constexpr int kBackScreen = -2;

// The transition image as the wipe's blend graph. The GPU samples a blend
// image past its right and bottom edges as its last column and row, while
// the software renderer draws nothing through one that does not cover the
// drawn screen; an image smaller than the screen is therefore brought to
// the screen's size here by repeating its last column and row (the wipe
// reads nothing beyond the screen), so that it looks the same in every
// drawing mode. Should that fail the image stays as loaded.
int LoadTransitionGraphDefault(const std::string& path) {
    const int graph = DuZiz::LoadImageAsBlendGraphChar(path.c_str());
    int width = 0, height = 0;
    // A failed load, or a graph whose size cannot be read, goes back to the caller as it came.
    // Everything after this line may therefore rely on a valid graph and its size.
    if (graph <= 0 || DuZiz::QueryGraphSize(graph, &width, &height) < 0) return graph;
    if (width >= ScreenWidth && height >= ScreenHeight) return graph;
    DuZiz::BaseImage image{}, wide{};
    // The file is decoded a second time, into memory, because the widening needs the pixels
    // themselves and the loaded graph is only a handle.
    if (DuZiz::DecodeImageToBaseImage(Utf8ToWide(path).c_str(), nullptr, 0, 0, 0, &image, nullptr, nullptr) < 0)
        return graph;
    int result = graph;
    const int bytes = image.format.bytesPerPixel;
    // The copy works on whole pixels of a fixed byte size, so only a plain format will do. The
    // decoded size must also match the graph's, or the row and column limits below would not fit
    // the pixel buffer.
    if (image.format.kind == DuZiz::kColorKindPlain && image.pixels != nullptr && bytes > 0 &&
        image.width == width && image.height == height && width > 0 && height > 0 &&
        DuZiz::AllocBaseImageWithFormat(ScreenWidth, ScreenHeight, &image.format, &wide) == 0 &&
        wide.pixels != nullptr) {
        const auto* from = static_cast<const uint8_t*>(image.pixels);
        auto* to = static_cast<uint8_t*>(wide.pixels);
        // An image may be too small in one direction only. With a 640x480 screen and an 800x240
        // image, kept is 640 and the fill loop does not run, while rows 240 to 479 all copy row
        // 239.
        const int kept = std::min(width, ScreenWidth);
        for (int y = 0; y < wide.height; ++y) {
            const uint8_t* row = from + size_t(std::min(y, height - 1)) * size_t(image.pitch);
            // Source and target each step by their own pitch, since the rows of the two images
            // differ in length.
            uint8_t* out = to + size_t(y) * size_t(wide.pitch);
            std::memcpy(out, row, size_t(kept) * size_t(bytes));
            for (int x = kept; x < wide.width; ++x)
                std::memcpy(out + size_t(x) * size_t(bytes), row + size_t(width - 1) * size_t(bytes), size_t(bytes));
        }
        // The blend flag is a library-wide setting that affects graphs made later, so it is put
        // back right after this one creation, whether or not it succeeded.
        const int saved = DuZiz::GetCreateBlendGraph();
        DuZiz::SetCreateBlendGraph(1);
        const int widened = DuZiz::MakeGraphFromBaseImage(&wide);
        DuZiz::SetCreateBlendGraph(saved);
        // The first graph is deleted only once its replacement exists, so the caller ends up
        // owning exactly one graph, and a failed creation leaves the first one usable.
        if (widened > 0) {
            DuZiz::DeleteGraph(graph);
            result = widened;
        }
    }
    // Every path after a successful decode comes through here. The pixel buffers are no longer
    // needed, because the graph was built from them above.
    DuZiz::FreeBaseImage(&wide);
    DuZiz::FreeBaseImage(&image);
    return result;
}

// Window mode by system variable 138: 0 a normal window, 1 a maximized
// window, 2 full screen. A switch into or out of full screen restarts the
// graphics, which takes every graph with it: the engine's graphics are
// loaded again, as after the screen-mode key. The mode is kept in Game.ini's
// window-mode flag, which the keys and the next start read.
void SetWindowModeDefault(int mode, int cursor) {
    void* window = DuZiz::QueryMainWindow();
    // This must be read before ChangeWindowMode, as afterwards the answer would describe the new
    // mode and the graphics reload could be missed.
    bool wasFullScreen = !DuZiz::IsWindowedMode();
    if (mode == 0) {
        // The flag is 1 for both windowed modes and 0 for full screen, so a maximized window is
        // not told apart from a normal one in it.
        g_GameIni.WindowModeFlag = 1;
        double sx = 1.0, sy = 1.0;
        DuZiz::GetWindowScale(&sx, &sy);
        // The present scale is carried over only from a normal window. Coming from full screen or
        // a maximized window, or with a scale near zero, the window starts again at 1.0.
        double scale = (sx <= 0.01 || wasFullScreen || WindowMaximized) ? 1.0 : sx;
        DuZiz::ChangeWindowMode(1);
        DuZiz::LibraryModules.SetDrawTarget(kBackScreen);
        // The window leaves the maximized state before it is scaled.
        if (window) SendMessageW(HWND(window), WM_SYSCOMMAND, SC_RESTORE, 0);
        DuZiz::SetMouseCursorVisible(cursor);
        if (wasFullScreen) ReloadAllGraphics();
        DuZiz::SetWindowStyleIndex(7);
        // The scale is first set 0.01 too high and then exactly, for example 1.01 and then 1.0.
        // The second call thus differs from the value just set, even when the wanted scale was
        // already in force.
        DuZiz::SetWindowScale(scale + 0.01, -1.0);
        DuZiz::SetWindowStyleIndex(7);
        DuZiz::SetWindowScale(scale, -1.0);
        int left = 0, top = 0;
        // A window whose top edge lies above the desktop's origin is moved, keeping its left
        // position.
        if (DuZiz::QueryMainWindowPosition(&left, &top) == 0 && top < 0) DuZiz::MoveMainWindowTo(left);
    } else if (mode == 1) {
        g_GameIni.WindowModeFlag = 1;
        DuZiz::ChangeWindowMode(1);
        DuZiz::LibraryModules.SetDrawTarget(kBackScreen);
        DuZiz::SetWindowStyleIndex(2);
        if (window) SendMessageW(HWND(window), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        DuZiz::SetMouseCursorVisible(cursor);
        if (wasFullScreen) ReloadAllGraphics();
    } else if (mode == 2) {
        g_GameIni.WindowModeFlag = 0;
        DuZiz::ChangeWindowMode(0);
        DuZiz::LibraryModules.SetDrawTarget(kBackScreen);
        // Unlike the two windowed modes, this branch reloads without looking at wasFullScreen, so
        // asking for full screen while already in it loads the graphics again too.
        ReloadAllGraphics();
        DuZiz::SetMouseCursorVisible(cursor);
    }
}

// Window scale by system variables 136 (per mille) and 137 (percent).
void SetWindowScaleDefault(int value, bool percent) {
    // The unit turns the value into a factor: 1500 per mille and 150 percent both give 1.5. The
    // lowest accepted values are 0.1 for per mille and 0.25 for percent.
    int unit = percent ? 100 : 1000;
    int low = percent ? 25 : 100;
    int64_t s = value < low ? low : value;
    int w = ScreenWidth > 0 ? ScreenWidth : 1, h = ScreenHeight > 0 ? ScreenHeight : 1;
    // The desktop limit is applied after the minimum, so it wins if the two conflict. With 1920
    // usable pixels and a 640 pixel screen the cap is 1920 * 1000 / 640 = 3000 per mille. The
    // products are 64-bit, and w and h are at least 1, so the division cannot fail.
    s = std::min<int64_t>(s, int64_t(GetSystemMetrics(SM_CXFULLSCREEN)) * unit / w);
    s = std::min<int64_t>(s, int64_t(GetSystemMetrics(SM_CYFULLSCREEN)) * unit / h);
    void* window = DuZiz::QueryMainWindow();
    if (window) SendMessageW(HWND(window), WM_SYSCOMMAND, SC_RESTORE, 0);
    // Only the percent form takes the extra step of 0.01: 150 sets 1.51 and then 1.5. The per
    // mille form sets the scale once.
    if (percent) {
        DuZiz::SetWindowStyleIndex(7);
        DuZiz::SetWindowScale(double(s) / unit + 0.01, -1.0);
    }
    DuZiz::SetWindowStyleIndex(7);
    DuZiz::SetWindowScale(double(s) / unit, -1.0);
}

// Works in two calls, the first with no buffer to learn the size in bytes, the second to fetch the
// text. No text and a failed fetch both give an empty string.
std::string ClipboardDefault() {
    int bytes = DuZiz::GetClipboardTextWide(nullptr, 0);
    if (bytes <= 0) return {};
    // The size is in bytes, the buffer in wide characters. One zeroed element is added so that the
    // text ends even if no terminator is written: 10 bytes give 5 + 1 = 6 elements.
    std::vector<wchar_t> buffer(size_t(bytes) / sizeof(wchar_t) + 1, L'\0');
    if (DuZiz::GetClipboardTextWide(buffer.data(), bytes) != 0) return {};
    return WideToUtf8(buffer.data());
}

// Only a clear yes gives 1; every other result of the box counts as no.
int AskYesNoDefault(const wchar_t* text, const wchar_t* caption) {
    return ShowMessageBox(WideToUtf8(text).c_str(), WideToUtf8(caption).c_str(),
                          DuZiz::QueryMainWindow(), MB_YESNO) == IDYES ? 1 : 0;
}

void ClipCursorDefault(bool confine, int left, int top, int right, int bottom) {
    // Every call goes through, a release right after a release too: the
    // confinement is the whole system's, and one set by anyone else
    // stays until it is released.
    DuZiz::EnsureWindowsApi();
    // The function is reached through a pointer that EnsureWindowsApi has to set up first. Where
    // it is absent the call does nothing.
    if (!DuZiz::WinApi.ClipCursor) return;
    RECT r{left, top, right, bottom};
    // A null rectangle is how Windows is told to release the cursor, so the four edges do not
    // matter when confine is false.
    DuZiz::WinApi.ClipCursor(confine ? &r : nullptr);
}

// Where the game's screen starts on the desktop, as the mouse reading
// places it: the client area's corner, or in a maximised window the corner
// of the screen centred in the client area.
bool ClientOriginDefault(int* x, int* y) {
    // Without a window x and y are left untouched, so the caller must check the result before
    // using them.
    if (!DuZiz::QueryMainWindow()) return false;
    DuZiz::ScreenToDesktopPosition(0, 0, x, y);
    return true;
}

// The entries are matched to the members of StateLinks by position alone. A member added or moved
// there needs the same change here, and two neighbours with the same signature, such as mouseX and
// mouseY, could be swapped without a compile error.
constexpr StateLinks kDefaultLinks = {
    [] { return -1; },
    [](int) -> VariableCharacter* { return nullptr; },
    [](int) {},
    [](int) -> VariableCharacter* { return nullptr; },
    [] { return false; },
    [] { return false; },
    [](MapScrollView*) { return false; },
    [](int, int) {},
    [](void*) {},
    [](void*) {},

    [](int, int) {},
    [](int, int) {},
    [] { return 100; },
    [](int) {},
    [] { return 100; },
    [](int) {},

    [] { return int(g_InputState.MouseX); },
    [] { return int(g_InputState.MouseY); },
    [] { return -1; },
    [](int, int) {},
    [](int slot, bool pad) { return GetPadButtonCode(slot, !pad, nullptr); },
    [](int code, int slot, bool pad, void* state) {
        // The engine's key functions take the opposite flag, so pad is negated here as in the
        // entries for the button code and the key name. The untyped state pointer must really
        // point to a Game_SystemState.
        SetKeyConfig(code, slot, !pad, static_cast<Game_SystemState*>(state));
    },
    [](int slot, bool pad) { return GetKeyConfigName(slot, !pad); },
    [] { return DuZiz::IsInputStarted() ? DuZiz::GetJoypadCount() : 0; },
    [] { return DuZiz::IsInputStarted() ? DuZiz::GetJoypad1Type() : -1; },
    [] {
        // The buffer starts zeroed and input must be running before the pad is asked. A failure
        // gives an empty name.
        char name[259 * 4 + 4] = {};
        if (!DuZiz::IsInputStarted() || DuZiz::GetJoypadDeviceNames(name, nullptr) != 0) return std::string();
        return std::string(name);
    },

    [](int index) { return 0; },
    [] {},

    [](int slot, const std::string& name) { SetEngineFontName(slot, name); },
    [] { ResetFontHandleCache(); },

    [] { return TestPlay == 1; },
    [] { return DebugWindowOpen == 1; },
    [] { return DuZiz::IsWindowActive() == 1; },
    [] { return DuZiz::IsWindowedMode() == 0; },
    [] { return WindowMaximized != 0; },
    &SetWindowModeDefault,
    &SetWindowScaleDefault,
    [] {
        // Only the horizontal scale is handed out; the vertical one is fetched because the call
        // delivers both.
        double x = 1.0, y = 1.0;
        DuZiz::GetWindowScale(&x, &y);
        return x;
    },
    [](int value) { DuZiz::SetMouseCursorVisible(value); },
    &ClipCursorDefault,
    &ClientOriginDefault,
    &ClipboardDefault,
    [](const std::string& text) { return DuZiz::SetClipboardTextWide(Utf8ToWide(text).c_str()) == 0; },
    &AskYesNoDefault,
    [] { return DuZiz::GetMillisecondCount(); },
    [] { return int64_t(std::time(nullptr)); },
    [](int mode, int value) { return int(GetRandom(mode, uint32_t(value))); },
    [] { return false; },
};

// This table too is matched by position, here to the members of StateGraphics, so both lists must
// keep the same order.
constexpr StateGraphics kDefaultGraphics = {
    [](int mode, int parameter) { DuZiz::SetDrawBlend(mode, parameter); },
    [](int r, int g, int b) { DuZiz::SetDrawColorScale(r, g, b); },
    [](int x1, int y1, int x2, int y2, int r, int g, int b) {
        DuZiz::DrawFilledBox(x1, y1, x2, y2, DuZiz::PackScreenColor(r, g, b));
    },
    [](int target) { DuZiz::LibraryModules.SetDrawTarget(target); },
    [](int width, int height) { return DuZiz::CreateRenderTargetGraph(width, height, 0); },
    [](int width, int height) { return DuZiz::CreateEmptyGraph(width, height); },
    LoadTransitionGraphDefault,
    [](int graph) { DuZiz::DeleteGraph(graph); },
    [](int graph, int mode, int h, int s, int b) {
        DuZiz::FilterGraphImage(graph, DuZiz::kGraphFilterHsb, mode, h, s, b);
    },
    [](int graph, int width, int strength) {
        DuZiz::FilterGraphImage(graph, DuZiz::kGraphFilterGauss, width, strength);
    },
    [](int x, int y, int graph) { DuZiz::DrawGraphAt(x, y, graph, 0); },
    [](int graph, int blendGraph, int border) { DuZiz::DrawGraphWithWipeBlend(graph, 0, blendGraph, border); },
    [](int width, int height, int graph) { DuZiz::CopyDrawScreenToGraph(width, height, graph); },
    [](int width, int height) { return DuZiz::CreateSoftImageBlank(width, height); },
    [](int softImage) {
        // The soft image's own size decides how much of the screen is captured, counted from the
        // top left corner. A handle without a record captures nothing.
        DuZiz::SoftImageRecord* record = DuZiz::GetSoftImageRecord(softImage);
        if (record != nullptr)
            DuZiz::CaptureDrawScreenToSoftImage(0, 0, record->image.width, record->image.height, softImage);
    },
    [](int softImage) { return DuZiz::MakeGraphFromSoftImage(softImage); },
    [](int softImage) { DuZiz::RemoveSoftImage(softImage); },
    [](int softImage, int graph) {
        const DuZiz::SoftImageRecord* record = DuZiz::GetSoftImageRecord(softImage);
        if (record != nullptr) DuZiz::BltBaseImageToGraph(&record->image, nullptr, 0, 0, graph, 0, 0);
    },
};

} // namespace

// Both tables are constant-initialised, so static constructors in other source files can already
// call through them.
StateLinks g_StateLinks = kDefaultLinks;
StateGraphics g_StateGraphics = kDefaultGraphics;
const StateLinks& DefaultStateLinks() { return kDefaultLinks; }
const StateGraphics& DefaultStateGraphics() { return kDefaultGraphics; }

int GameDataVersion() {
    const BasicGameData& g = g_BasicGameData;
    // Index 15 needs at least 16 entries. The fallback of 10000 lies above the version limits used
    // for the system variables (230 and 334), so without game data the newer behaviour applies.
    return g.shorts.size() > 15 ? g.shorts[15] : 10000;
}

// The result is at least 1, so callers can divide by it even while FrameInterval is zero or
// negative.
int FrameFactor() { return FrameInterval > 0 ? FrameInterval : 1; }
