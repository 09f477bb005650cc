// The wait of the loads and creations: while the main window is inactive,
// every way a game makes a graph or a font first waits until the window is
// back, so nothing is made for a device that is about to go.
#include "core/win_api.h"
#include "core/window.h"
#include "graphics/base_image.h"
#include "graphics/graph/graph_blank.h"
#include "writers/image_writer.h"
#include "software_screen.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

using namespace DuZiz;

namespace {

// Turns of the wait: each pass of the message step that finds the program
// paused sleeps once. The window comes back during the first.
int g_turns = 0;
void WINAPI TurnOfTheWait(DWORD) {
    ++g_turns;
    g_WindowState.active = 1;
}

// The software screen and the font system, a window of the test's own as
// the main window, and the wait's sleep counted.
class CreationWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen_.Start(64, 64, true));
        savedWindow_ = g_WindowState;
        savedSleep_ = WinApi.Sleep;
        window_ = CreateWindowExW(0, L"STATIC", L"kivo-wait", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        g_WindowState.window = window_;
        g_WindowState.mainThreadId = GetCurrentThreadId();
        g_WindowState.runInBackground = 0;
        g_WindowState.painting = 0;
        g_WindowState.minimized = 0;
        g_WindowState.activationInProgress = 0;
        g_WindowState.textInputGuard = 0;
        g_WindowState.quit = 0;
        g_WindowState.active = 1;
        WinApi.Sleep = &TurnOfTheWait;
    }
    void TearDown() override {
        WinApi.Sleep = savedSleep_;
        g_WindowState = savedWindow_;
        if (window_ != nullptr) DestroyWindow(window_);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        screen_.Stop();
    }

private:
    test_support::SoftwareScreen screen_;
    WindowState savedWindow_;
    decltype(WinApi.Sleep) savedSleep_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(CreationWait, EveryLoadAndCreationWaitsOnceWhileTheWindowIsInactive) {
    kivo_tools::BmpOptions options;
    options.width = 4;
    options.height = 2;
    const kivo_tools::Bytes image = kivo_tools::WriteBmp(options, std::vector<uint32_t>(8, 0x336699));
    options.width = options.height = 128;
    const kivo_tools::Bytes sheet = kivo_tools::WriteBmp(options, std::vector<uint32_t>(128 * 128, 0x112233));
    BaseImage base{};
    ASSERT_EQ(AllocBaseImageARGB8(4, 4, &base), 0);
    std::string face;
    for (const char* f : {"DejaVu Sans", "Tahoma", "Arial", "Liberation Sans"})
        if (face.empty() && CheckFontFaceExists(f, 0) == 1) face = f;
    ASSERT_FALSE(face.empty()) << "no Latin face in this Wine prefix";
    static int cells[128];
    struct Row { const char* name; std::function<int()> make; };
    const Row rows[] = {
        {"image from memory", [&] { return MakeGraphFromMemoryImage(image.data(), int(image.size())); }},
        {"divided image", [&] { return MakeDivGraphFromMemoryImage(sheet.data(), int(sheet.size()), cells) == 0 ? cells[0] : -1; }},
        {"graph from a base image", [&] { return CreateGraphFromBaseImageNow(&base); }},
        {"blank graph", [] { return CreateEmptyGraph(8, 8); }},
        {"font of a face", [&] { return CreateFontToHandle(face.c_str(), 12, -1, 0, 0, 0); }},
        {"font from font data", [] { return CreateBuiltinFallbackFont(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_turns = 0;
        g_WindowState.active = 1;
        EXPECT_GE(r.make(), 0) << "made while active";
        EXPECT_EQ(g_turns, 0);
        g_WindowState.active = 0;
        EXPECT_GE(r.make(), 0) << "made once the window is back";
        EXPECT_EQ(g_turns, 1);
        EXPECT_EQ(g_WindowState.active, 1);
    }
    FreeBaseImage(&base);
}

} // namespace
