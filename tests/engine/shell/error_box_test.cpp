// The error box drawn into the software screen: a translucent dark-green band
// across the middle of the screen with the three texts in white in the
// default font. Expected text pixels come from drawing the same texts at
// the expected places with the font functions themselves, so no test
// depends on the face the system offers.
#include "core/char_code.h"
#include "core/library.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "font_input/font/draw_access.h"
#include "font_input/font/font_internal.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "engine/replay_test_support.h"
#include "test_support.h"
#include "test_window.h"
#include "graphics/dds_draw_cases.h"
#include "software_screen.h"
#include "core/window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <vector>

using namespace test_support;

namespace {

constexpr int kWidth = 640, kHeight = 480;

uint32_t Pixel(int x, int y) {
    DuZiz::MEMIMG* s = DuZiz::SoftwareDrawTarget();
    uint32_t v;
    std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
    return v & 0xFFFFFF;
}
std::vector<uint32_t> Snapshot() {
    std::vector<uint32_t> all;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) all.push_back(Pixel(x, y));
    return all;
}

int g_presents = 0;
std::vector<uint32_t> g_shown;   // the screen as last presented

const EngineHooks kHooks = {
    [] { return 0; },
    [] { return int64_t(0); },
    [](int) {},
    [] { return 0; },
    [] { ++g_presents; g_shown = Snapshot(); },
    [] { return 1; },
    [] { return 1; },
    [](Game_Scene*) {},
    [] {},
};

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpEngine();
        ASSERT_TRUE(screen_.Start(kWidth, kHeight, true));
    }
    void TearDown() override {
        screen_.Stop();
        TearDownEngine();
    }

    void SetUpEngine() {
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        // A library run of an earlier test may have left its window asked to close.
        DuZiz::g_WindowState.closeRequested = 0;
        SetCurrentDirectoryW(scratch_.path().c_str());
        savedHooks_ = g_EngineHooks;
        g_EngineHooks = kHooks;
        g_presents = 0;
        g_shown.clear();
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        g_InputState.Reset();
        savedLanguage_ = MessageLanguage;
        MessageLanguage = 0;
        savedWidth_ = ScreenWidth;
        savedScale_ = ScreenScale;
        savedHeight_ = ScreenHeight;
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        ScreenScale = 1;
        savedFontSize_ = g_SystemState.messageFontSize;
        g_SystemState.messageFontSize = 22;
    }
    void TearDownEngine() {
        SetCurrentDirectoryW(oldDir_);
        g_EngineHooks = savedHooks_;
        g_EngineState = Game_EngineState();
        g_InputState.Reset();
        MessageLanguage = savedLanguage_;
        ScreenWidth = savedWidth_;
        ScreenScale = savedScale_;
        ScreenHeight = savedHeight_;
        g_SystemState.messageFontSize = savedFontSize_;
    }

    static void Clear() { DuZiz::MemImg_FillRect(DuZiz::SoftwareDrawTarget(), nullptr, 0); }

    // Reports with confirm held from before, so the box closes by itself.
    void Report(const std::string& message, const std::string& location, const std::string& detail) {
        Clear();
        g_InputState.ForcedConfirm = 1;
        ReportError(true, message, location, detail);
    }

    // The screen the box should leave: the band, then each text in white at
    // its place, drawn with the default font at the box's size.
    static std::vector<uint32_t> Expected(const std::vector<std::pair<std::string, int>>& lines) {
        Clear();
        DuZiz::SetDefaultFontSize(11);
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 240);
        DuZiz::DrawBoxFront(0, 192, kWidth, 288, DuZiz::PackScreenColor(0, 50, 0), 1);
        DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
        for (const auto& line : lines)
            DuZiz::DrawStringDefaultFont(10, line.second, line.first.c_str(), DuZiz::PackScreenColor(255, 255, 255), 0);
        return Snapshot();
    }

    static void ExpectSame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
        int bad = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && ++bad <= 5)
                ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << "): got " << std::hex << got[i]
                              << ", want " << want[i];
        EXPECT_EQ(bad, 0) << "pixels differing";
    }

    ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
    EngineHooks savedHooks_{};
    int savedLanguage_ = 1, savedWidth_ = 0, savedHeight_ = 0, savedScale_ = 1, savedFontSize_ = 22;
    test_support::SoftwareScreen screen_;
};

TEST_F(ErrorBoxTest, DrawsTheBandAndTheThreeTextsInWhite) {
    Report("Bad picture", "Process mark:[MapEv 3 Line 7] ", "Data/a.png");
    std::vector<uint32_t> got = g_shown;
    EXPECT_EQ(g_presents, 1);

    // The band: rows 192 to 287 across the screen, green 50 at alpha 240
    // over black; everything above and below stays black.
    const uint32_t band = uint32_t(50 * 240 / 255) << 8;
    for (int x : {0, 320, 639}) {
        EXPECT_EQ(got[191 * kWidth + x], 0u) << x;
        EXPECT_EQ(got[288 * kWidth + x], 0u) << x;
    }
    uint32_t bandPixel = got[195 * kWidth + 639];
    EXPECT_EQ(bandPixel & 0xFF00FF, 0u);
    EXPECT_NEAR(int(bandPixel >> 8 & 255), int(band >> 8), 1);
    EXPECT_NEAR(int(got[287 * kWidth + 0] >> 8 & 255), int(band >> 8), 1);

    // Back to the system text size once confirmed.
    EXPECT_EQ(DuZiz::g_DefaultFontSettings.size, 22);
    struct Line { const char* text; int y; } lines[] = {
        {"Bad picture", 200}, {"Process mark:[MapEv 3 Line 7] ", 234}, {"Data/a.png", 260}};
    // White text lit only inside the band.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (y < 192 || y >= 288) { ASSERT_EQ(got[y * kWidth + x], 0u) << x << ", " << y; }
    ExpectSame(got, Expected({{lines[0].text, 200}, {lines[1].text, 234}, {lines[2].text, 260}}));
}

TEST_F(ErrorBoxTest, SplitsAWideMessageAndLocationButNeverTheDetail) {
    // 100 columns of "M" followed by a tail of 60 more; the whole is wider
    // than the screen for any face at 11 pixels (100 letters alone may not be).
    const std::string head(100, 'M');
    const std::string tail = "tail" + std::string(56, 'M'), end = "end" + std::string(57, 'M');
    const std::string detail(160, 'W');
    Report(head + tail, head + end, detail);
    std::vector<uint32_t> got = g_shown;
    ExpectSame(got, Expected({{head, 200}, {tail, 210}, {head, 234}, {end, 244}, {detail, 260}}));
}

// Several errors in one frame: each box is drawn over the game's screen, not
// over the box before it, and a confirmed box leaves the screen as it was.
TEST_F(ErrorBoxTest, AReportFollowingAnotherIsDrawnOverTheScreenNotOverTheEarlierBox) {
    Clear();
    g_InputState.ForcedConfirm = 1;
    ReportError(true, std::string(60, 'W'), std::string(60, 'M'), std::string(60, 'H'));
    ASSERT_EQ(g_presents, 1);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) lit += Pixel(x, y) != 0;
    EXPECT_EQ(lit, 0) << "pixels of the confirmed box left on the screen";

    g_InputState.ForcedConfirm = 1;
    ReportError(true, "Second", "loc", "");
    ASSERT_EQ(g_presents, 2);
    std::vector<uint32_t> got = g_shown;
    ExpectSame(got, Expected({{"Second", 200}, {"loc", 234}}));
}

TEST_F(ErrorBoxTest, NothingIsDrawnWhenNoGameRuns) {
    g_EngineState.SceneState = 0;
    Report("msg", "loc", "");
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7) ASSERT_EQ(Pixel(x, y), 0u);
    EXPECT_EQ(g_presents, 0);
}

// On a device the box keeps the screen under it too, pixel for pixel, and
// a device lost while the box waits (the player switched away from full
// screen) must not take that copy with it: the confirmed box puts back the
// screen the game had drawn, not a blank one.
class ErrorBoxOnDeviceTest : public ErrorBoxTest {
protected:
    void SetUp() override {
        SetUpEngine();
        savedDevices_ = g_InputDevices;
        g_InputDevices = replay_test::kNoDevices;   // only the forced confirm reaches the box
        window_.Open("Error box device test", kWidth, kHeight);
    }
    void TearDown() override {
        window_.Close();
        g_InputDevices = savedDevices_;
        TearDownEngine();
    }
    static bool loseDevice_;
    InputDevices savedDevices_{};
    test_support::DeviceSuiteWindow window_;
};
bool ErrorBoxOnDeviceTest::loseDevice_ = false;

TEST_F(ErrorBoxOnDeviceTest, PutsBackTheScreenAfterTheBoxOnBothBackEndsThroughADeviceLoss) {
    ASSERT_TRUE(window_.windowStarted);
    g_EngineHooks.messageStep = [] {
        if (loseDevice_) DuZiz::RestoreGraphicsDevice(0, -1, -1, -1, -1);
        loseDevice_ = false;
        return 0;
    };
    g_EngineHooks.present = [] { DuZiz::PresentFrame(); };
    // One device serves both boxes of a back end: the game's screen is
    // drawn anew before each, and the box without a loss comes first.
    for (const int apiType : {2, 1}) {
        SCOPED_TRACE(apiType == 2 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(test_support::StartDeviceGraphics(apiType));
        for (const bool lose : {false, true}) {
            SCOPED_TRACE(lose ? "lost" : "not lost");
            DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
            DuZiz::ClearDrawTarget();
            for (int i = 0; i < 8; ++i)
                DuZiz::DrawFilledBox(i * 80, i * 20, i * 80 + 80, kHeight, 0x102030 * (i + 1));
            const std::vector<uint32_t> game = dds_draw_cases::ReadTarget(kWidth, kHeight);
            ASSERT_EQ(game.size(), size_t(kWidth) * kHeight);
            loseDevice_ = lose;
            g_InputState.ForcedConfirm = 1;
            ReportError(true, "Bad picture", "Process mark:[MapEv 3 Line 7] ", "Data/a.png");
            EXPECT_EQ(DuZiz::GetActiveGraphicsInterface(), apiType);
            const std::vector<uint32_t> got = dds_draw_cases::ReadTarget(kWidth, kHeight);
            ExpectSame(got, game);
        }
        test_support::StopDeviceGraphics();
    }
}

} // namespace
