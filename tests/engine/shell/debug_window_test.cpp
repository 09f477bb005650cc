// The debug log and the debug window: what reaches the log while the
// window is open or closed, the bytes of "DebugLog.txt", the opener that
// the save calls, and the real dialog showing the log's last 2,000 units.
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/save_manager.h"
#include "test_support.h"
#include "core/window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace test_support;

extern int RunningEventId, RunningCommonEventId, RunningLine;

namespace {

std::vector<std::wstring> g_opened;

const EngineHooks kHooks = {
    [] { return 0; },
    [] { return int64_t(0); },
    [](int) {},
    [] { return 0; },
    [] {},
    [] { return 1; },
    [] { return 1; },
    [](Game_Scene*) {},
    [] {},
};

std::string ReadFileBytes(const wchar_t* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DebugWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        // A library run of an earlier test may have left its window asked to close.
        DuZiz::g_WindowState.closeRequested = 0;
        SetCurrentDirectoryW(scratch_.path().c_str());
        savedHooks_ = g_EngineHooks;
        g_EngineHooks = kHooks;
        savedOpener_ = g_DebugLogOpener;
        g_DebugLogOpener = [](const std::wstring& path) { g_opened.push_back(path); };
        g_opened.clear();
        savedIni_ = g_GameIni;
        savedLanguage_ = MessageLanguage;
        MessageLanguage = 0;
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        g_InputState = Game_InputState();
        RunningEventId = RunningCommonEventId = -1;
        RunningLine = 0;
        DebugLogText.clear();
    }
    void TearDown() override {
        DestroyDebugWindow();
        DebugLogText.clear();
        g_DebugLogOpener = savedOpener_;
        g_EngineHooks = savedHooks_;
        g_GameIni = savedIni_;
        MessageLanguage = savedLanguage_;
        g_EngineState = Game_EngineState();
        g_InputState = Game_InputState();
        SetCurrentDirectoryW(oldDir_);
    }
    // The next input update confirms, as a fresh press.
    static void Confirm() {
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        g_InputState.ForcedConfirm = 1;
    }
    // An error report confirmed at once.
    static void Report(const std::string& message, const std::string& location, const std::string& detail) {
        Confirm();
        ReportError(true, message, location, detail);
    }
    static std::wstring FieldText() {
        HWND field = GetDlgItem(static_cast<HWND>(DebugWindowHandle), 1001);
        std::wstring text(size_t(GetWindowTextLengthW(field)) + 1, L'\0');
        text.resize(size_t(GetWindowTextW(field, &text[0], int(text.size()))));
        return text;
    }
    ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
    EngineHooks savedHooks_{};
    DebugLogOpener savedOpener_ = nullptr;
    GameIniSettings savedIni_;
    int savedLanguage_ = 0;
};

TEST_F(DebugWindowTest, SavedLogHoldsDebugTextsWhileOpenAndErrorsAlways) {
    AppendDebugText("before the window");   // dropped: the window is closed
    Report("Early", "", "");                 // kept, then emptied by the opening
    CreateDebugWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(DebugWindowHandle, nullptr);
    EXPECT_EQ(DebugWindowOpen, 1);
    EXPECT_TRUE(DebugLogText.empty());

    AppendDebugText("Hello");
    AppendDebugText("two\nlines");
    AppendDebugText("100% %s %n");           // no format is applied to game texts
    EXPECT_EQ(DebugWindowRefreshPending, 1);
    Report("Msg", "Loc", "Det");
    DestroyDebugWindow();
    EXPECT_EQ(DebugWindowOpen, 0);
    AppendDebugText("dropped");
    Report("Closed", "", "");

    Confirm();   // the notice
    SaveDebugLog();
    const std::string want =
        "Hello\r\n"
        "two\r\nlines\r\n"
        "100% %s %n\r\n"
        "Msg\r\nLoc\r\nDet -->[0行]\r\n"
        "Closed\r\n\r\n -->[0行]\r\n";
    EXPECT_EQ(ReadFileBytes(L"DebugLog.txt"), want);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], L"DebugLog.txt");
    // The confirmation goes through the error report, into the log too.
    const std::wstring notice = L"デバッグウィンドウの内容をDebugLog.txtにセーブしました\r\n";
    EXPECT_NE(DebugLogText.find(notice), std::wstring::npos);
}

// The notice waits for the player like any report: a save made just before
// is on disk by then, so killing the game at the box loses nothing.
TEST_F(DebugWindowTest, SavingTheLogWritesPendingSavesBeforeTheNotice) {
    const wchar_t* saved = L"Pending.sav";
    g_SaveManager.MarkPendingWrite("Pending.sav");
    Confirm();   // the notice
    SaveDebugLog();
    EXPECT_TRUE(g_SaveManager.pendingWrites.empty());
    EXPECT_NE(GetFileAttributesW(saved), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(saved);
    g_SaveManager.pendingWrites.clear();
    g_SaveManager.ClearCache();
}

TEST_F(DebugWindowTest, LongLinesAndLongLogs) {
    CreateDebugWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(DebugWindowHandle, nullptr);
    const std::string line(5000, 'x');
    AppendDebugText(line);
    Confirm();   // the notice
    SaveDebugLog();
    const std::string saved = ReadFileBytes(L"DebugLog.txt");
    EXPECT_EQ(saved, line + "\r\n");
}

TEST_F(DebugWindowTest, WindowShowsTheLastTwoThousandUnits) {
    CreateDebugWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(DebugWindowHandle, nullptr);
    struct Case {
        size_t units;
    } cases[] = {{10}, {1998}, {2500}};
    for (const Case& c : cases) {
        DebugLogText.clear();
        // Numbered lines, so a wrong cut shows.
        std::string text;
        for (int i = 0; text.size() + 2 < c.units; ++i) text += std::to_string(i % 10);
        AppendDebugText(text.substr(0, c.units - 2));
        ASSERT_EQ(DebugLogText.size(), c.units);
        RefreshDebugWindow();
        EXPECT_EQ(DebugWindowRefreshPending, 0);
        const size_t shown = c.units < 2000 ? c.units : 2000;
        const std::wstring want = DebugLogText.substr(DebugLogText.size() - shown);
        EXPECT_EQ(FieldText(), want) << c.units;
    }
}

// A character outside the basic plane takes two units; a cut between them
// would start the field with half a character.
TEST_F(DebugWindowTest, ShownTextStartsWithAWholeCharacter) {
    DebugLogText = std::wstring(600, L'a');
    for (int i = 0; i < 1000; ++i) DebugLogText += L"\xD83D\xDE00";   // an emoji
    std::wstring shown = DebugWindowShownText();
    EXPECT_TRUE(shown == DebugLogText.substr(DebugLogText.size() - 2000));
    DebugLogText += L"b";   // the cut now falls inside a pair
    shown = DebugWindowShownText();
    EXPECT_EQ(shown.size(), 1999u);
    EXPECT_TRUE(shown == DebugLogText.substr(DebugLogText.size() - 1999));
    DebugLogText.clear();
}

// The window's outer size, and the size Game.ini will store, are w x h.
void ExpectOuterSizeStored(HWND dialog, int w, int h) {
    RECT outer;
    GetWindowRect(dialog, &outer);
    EXPECT_EQ(outer.right - outer.left, w);
    EXPECT_EQ(outer.bottom - outer.top, h);
    EXPECT_EQ(g_GameIni.DebugWindow_Width, w);
    EXPECT_EQ(g_GameIni.DebugWindow_Height, h);
}

TEST_F(DebugWindowTest, ResizingFollowsTheStoredSize) {
    g_GameIni.DebugWindow_Width = -1;
    g_GameIni.DebugWindow_Height = -1;
    CreateDebugWindow(GetModuleHandleW(nullptr));
    HWND dialog = static_cast<HWND>(DebugWindowHandle);
    ASSERT_NE(dialog, nullptr);
    RECT client;
    GetClientRect(dialog, &client);
    // Without a stored size the stored size becomes the client size.
    EXPECT_EQ(g_GameIni.DebugWindow_Width, client.right);
    EXPECT_EQ(g_GameIni.DebugWindow_Height, client.bottom);
    // The controls follow the client area.
    SetWindowPos(dialog, nullptr, 0, 0, 400, 500, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(dialog, &client);
    RECT field, button;
    GetWindowRect(GetDlgItem(dialog, 1001), &field);
    GetWindowRect(GetDlgItem(dialog, 1005), &button);
    EXPECT_EQ(field.right - field.left, client.right);
    EXPECT_EQ(field.bottom - field.top, client.bottom - 45);
    EXPECT_EQ(button.right - button.left, 55);
    EXPECT_EQ(button.bottom - button.top, 32);
    // A stored outer size is what the window opens at next time.
    DestroyDebugWindow();
    g_GameIni.DebugWindow_Width = 300;
    g_GameIni.DebugWindow_Height = 400;
    CreateDebugWindow(GetModuleHandleW(nullptr));
    dialog = static_cast<HWND>(DebugWindowHandle);
    ASSERT_NE(dialog, nullptr);
    ExpectOuterSizeStored(dialog, 300, 400);
    // Closing the window by the user clears the open flag.
    DestroyWindow(dialog);
    EXPECT_EQ(DebugWindowOpen, 0);
}

// The window opens beside the game window and inside its monitor, also
// when start-up chose the display from Game.ini and never looked up the
// monitor under the mouse cursor.
TEST_F(DebugWindowTest, OpensBesideTheGameWindowOnItsMonitor) {
    HWND game = CreateWindowExW(0, L"STATIC", L"game", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(game, nullptr);
    void* const savedWindow = DuZiz::g_WindowState.window;
    int savedRect[4];
    std::copy(MonitorRect, MonitorRect + 4, savedRect);
    DuZiz::g_WindowState.window = game;
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    struct Case {
        int monitor[4];
        int x;
    } cases[] = {
        {{0, 0, 0, 0}, 402},                                        // no monitor looked up
        {{0, 0, int(screen.right), int(screen.bottom)}, 402},       // room beside the game window
        {{0, 0, 500, int(screen.bottom)}, 300},                     // kept 200 pixels inside the right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        std::copy(c.monitor, c.monitor + 4, MonitorRect);
        CreateDebugWindow(GetModuleHandleW(nullptr));
        RECT placed;
        GetWindowRect(static_cast<HWND>(DebugWindowHandle), &placed);
        EXPECT_EQ(placed.left, c.x);
        EXPECT_EQ(placed.top, 50);
        DestroyDebugWindow();
    }
    std::copy(savedRect, savedRect + 4, MonitorRect);
    DuZiz::g_WindowState.window = savedWindow;
    DestroyWindow(game);
}

// Minimising the window is no resize: the size it had is the one stored,
// and the one it comes back at.
TEST_F(DebugWindowTest, MinimisingKeepsTheStoredSize) {
    g_GameIni.DebugWindow_Width = 300;
    g_GameIni.DebugWindow_Height = 400;
    CreateDebugWindow(GetModuleHandleW(nullptr));
    HWND dialog = static_cast<HWND>(DebugWindowHandle);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_MINIMIZE);
    EXPECT_EQ(g_GameIni.DebugWindow_Width, 300);
    EXPECT_EQ(g_GameIni.DebugWindow_Height, 400);
    ShowWindow(dialog, SW_RESTORE);
    ExpectOuterSizeStored(dialog, 300, 400);
}

// The close button of the title bar closes the window as F3 does, and F3
// then opens it again; either way the library's message step stops
// handing messages to the dialog.
TEST_F(DebugWindowTest, CloseButtonClosesTheWindow) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CreateDebugWindow(GetModuleHandleW(nullptr));
        HWND dialog = static_cast<HWND>(DebugWindowHandle);
        ASSERT_NE(dialog, nullptr);
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(DuZiz::g_WindowState.dialogWindow, nullptr);
        EXPECT_EQ(DebugWindowOpen, 0);
        EXPECT_EQ(DebugWindowHandle, nullptr);
        AppendDebugText("after closing");   // dropped while the window is closed
        RefreshDebugWindow();               // finds no window to write to
        EXPECT_TRUE(DebugLogText.empty());
    }
    CreateDebugWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(DebugWindowHandle, nullptr);
    EXPECT_EQ(DuZiz::g_WindowState.dialogWindow, DebugWindowHandle);
    DestroyDebugWindow();   // F3
    EXPECT_EQ(DuZiz::g_WindowState.dialogWindow, nullptr);
}

} // namespace
