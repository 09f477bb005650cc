// Drawing a 40-character Japanese line every frame for 1,000 frames with a
// warm glyph cache, on the software path into a 640 x 480 32-bit screen,
// against GDI's TextOutW of the same line with the same font into a memory
// DC in the same run. Prints the time per line of each.
#include "font_input/font/draw_access.h"
#include "font_input/font/font_internal.h"
#include "core/char_code.h"
#include "core/win_api.h"
#include "core/window_neighbours.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include <chrono>
#include <cstdio>

using namespace DuZiz;

namespace {

const wchar_t kLine[] = L"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";

// Times whole batches of calls rather than single ones, so the clock's own cost and resolution
// spread over all the frames. The result is seconds per call, from the fastest batch, which keeps
// a batch slowed by other work on the machine out of the figure. frames must be above zero because
// it is the divisor.
double Best(int repeats, int frames, void (*draw)(void*), void* arg) {
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) draw(arg);
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / frames);
    }
    return best;
}

} // namespace

int main() {
    UseUtf8AsCharEncoding();
    g_GraphicsSystemState.initialised = 1;
    g_GraphicsSystemState.screen.colorBitDepth = 32;
    g_GraphicsSystemState.screen.width = 640;
    g_GraphicsSystemState.screen.height = 480;
    ChangeScreenMode(640, 480, 32, 0);
    ResetGraphCreateOptionsAtStart();
    InitializeGraphHandles();
    CreateSoftwareScreens();
    InitFontSystem();
    char face[64 * 2] = {};
    const bool japanese = EnumFontFaces(face, 1, 1, 0, 0, nullptr, 0) > 0;
    // Static, because the draw callback below must be a lambda without captures to convert to the
    // plain function pointer that Best takes.
    static int font;
    font = CreateFontToHandle(japanese ? face : "", 16, 6, 0, 1, 0);
    FontHandle* f = GetFontRecord(font);
    if (!f) {
        std::printf("font creation failed\n");
        return 1;
    }
    // The array length counts the terminating null, so one is taken off: 41 elements give 40
    // characters.
    std::printf("face: %s (%s Japanese face in this prefix), %d characters\n", f->faceNameChar,
                japanese ? "a" : "no", int(sizeof kLine / sizeof kLine[0]) - 1);
    DrawWideStringWithFont(0, 0, kLine, -1, 0xFFFFFF, font, 0);   // warm the cache

    const double ours = Best(3, 1000, [](void*) { DrawWideStringWithFont(0, 100, kLine, -1, 0xFFFFFF, font, 0); },
                             nullptr);

    EnsureWindowsApi();
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 640;
    // A negative height makes the bitmap top-down, with its first row at the top.
    info.bmiHeader.biHeight = -480;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = WinApi.CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = WinApi.SelectObject(dc, dib);
    // This is the font record's own font object, so both sides draw with the same one. It is only
    // borrowed here and is not deleted with the bitmap.
    HGDIOBJ oldFont = WinApi.SelectObject(dc, static_cast<HFONT>(f->cfont.font));
    WinApi.SetTextColor(dc, 0xFFFFFF);
    // Without this, GDI would also fill the background behind each character, adding work to its
    // time.
    WinApi.SetBkMode(dc, TRANSPARENT);
    static HDC s_dc;
    s_dc = dc;
    const double gdi = Best(3, 1000, [](void*) {
        WinApi.TextOutW(s_dc, 0, 100, kLine, int(sizeof kLine / sizeof kLine[0]) - 1);
    }, nullptr);
    // The old objects go back first, since a bitmap should not be deleted while it is still
    // selected into a device context.
    WinApi.SelectObject(dc, oldFont);
    WinApi.SelectObject(dc, oldBitmap);
    WinApi.DeleteObject(dib);
    WinApi.DeleteDC(dc);

    std::printf("DrawWideStringWithFont (software, warm cache): %8.2f us per line\n", ours * 1e6);
    std::printf("GDI TextOutW into a memory DC:                 %8.2f us per line\n", gdi * 1e6);
    // Above 1 means the library took longer than GDI: 30 us against 20 us prints 1.50.
    std::printf("ratio: %.2f\n", ours / gdi);
    // Teardown runs in the reverse order of the setup calls above.
    TermFontSystem();
    ReleaseSoftwareScreens();
    TerminateGraphHandles();
    return 0;
}
