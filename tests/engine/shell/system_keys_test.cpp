// The system function keys: permissions from the game data and Game.ini,
// the F4 window scales on a given display, F5, F8, F12, the test-play F11
// reload of a small game edited between two reads, and the Print Screen
// screenshot written from the software screen and decoded again.
#include "core/char_code.h"
#include "core/library.h"
#include "core/window.h"
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/map_file.h"
#include "data/path_utils.h"
#include "data/tileset_data.h"
#include "engine/map/game_map_state.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/message_box.h"
#include "engine/shell/shell.h"
#include "engine/shell/system_keys.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/system_variables.h"
#include "font_input/font/draw_access.h"
#include "font_input/font/font.h"
#include "font_input/font/font_internal.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/dds_draw_cases.h"
#include "test_window.h"
#include "engine/replay_test_support.h"
#include "test_support.h"
#include "writers/common_event_writer.h"
#include "writers/database_writer.h"
#include "writers/file_writer.h"
#include "writers/map_writer.h"
#include "writers/tileset_writer.h"
#include "software_screen.h"
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace test_support;

namespace {

int g_presents = 0;
int g_maximised = 0, g_restored = 0;
int g_displayW = 1920, g_displayH = 1080;
bool g_printScreen = false;
int g_time[6] = {2025, 3, 7, 9, 5, 4};

const EngineHooks kHooks = {
    [] { return 0; },
    [] { return int64_t(0); },
    [](int) {},
    [] { return 0; },
    [] { ++g_presents; },
    [] { return 1; },
    [] { return 1; },
    [](Game_Scene*) {},
    [] {},
};

const SystemKeyPlatform kPlatform = {
    [](int* w, int* h) { *w = g_displayW, *h = g_displayH; },
    [] { ++g_restored, WindowMaximized = 0; },
    [] { ++g_maximised, WindowMaximized = 1; },
    [] { return g_printScreen; },
    [](int out[6]) { std::memcpy(out, g_time, sizeof g_time); },
};

class SystemKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHooks_ = g_EngineHooks;
        savedPlatform_ = g_SystemKeyPlatform;
        savedData_ = g_BasicGameData;
        savedIni_ = g_GameIni;
        g_EngineHooks = kHooks;
        g_SystemKeyPlatform = kPlatform;
        Fresh();
    }
    // Every value the keys read or write back to its start.
    void Fresh() {
        g_BasicGameData.bytes.assign(40, 1);
        g_GameIni = GameIniSettings();
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        g_SystemState = Game_SystemState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        TestPlay = 0;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        WindowMaximized = 0;
        TitleReturnWord = 0;
        g_presents = g_maximised = g_restored = 0;
        g_printScreen = false;
        DuZiz::SetWindowScale(1.0, -1.0);
    }
    void TearDown() override {
        g_EngineHooks = savedHooks_;
        g_SystemKeyPlatform = savedPlatform_;
        g_BasicGameData = savedData_;
        g_GameIni = savedIni_;
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        TestPlay = 0;
        WindowMaximized = 0;
        DuZiz::SetWindowScale(1.0, -1.0);
    }
    static double Scale() {
        double x = 0, y = 0;
        DuZiz::GetWindowScale(&x, &y);
        return x;
    }
    EngineHooks savedHooks_{};
    SystemKeyPlatform savedPlatform_{};
    BasicGameData savedData_;
    GameIniSettings savedIni_;
};

TEST_F(SystemKeysTest, KeysActOnlyWhereTheGameAndGameIniAllowThem) {
    enum Key { F5, F8, F12 };
    struct Case {
        Key key;
        int byte;        // the game's permission byte
        int byteValue;
        int f12Reset;    // Game.ini
        bool acts;
    } cases[] = {
        {F5, 23, 1, 0, true},  {F5, 23, 0, 0, false},
        {F8, 24, 1, 0, true},  {F8, 24, 0, 0, false},
        {F12, 26, 1, 1, true}, {F12, 26, 0, 1, false}, {F12, 26, 1, 0, false},
    };
    for (const Case& c : cases) {
        Fresh();
        g_BasicGameData.bytes[size_t(c.byte)] = uint8_t(c.byteValue);
        g_GameIni.F12_Reset = c.f12Reset;
        g_SystemState.frameSkipMode = 0;
        g_EngineState.infoLineMode = 0;
        (c.key == F5 ? g_InputState.F5Pressed : c.key == F8 ? g_InputState.F8Pressed : g_InputState.F12Pressed) = 1;
        HandleSystemKeys();
        const bool acted = c.key == F5   ? g_SystemState.frameSkipMode == 1
                           : c.key == F8 ? g_EngineState.infoLineMode == 1
                                         : g_EngineState.SceneState == 0;
        EXPECT_EQ(acted, c.acts) << "key " << c.key << " byte " << c.byteValue << " ini " << c.f12Reset;
        if (c.key == F12) {
            // The game reads the reason of its return in system variable 120.
            EXPECT_EQ(ReadSystemVariable(&g_SystemState, 120), c.acts ? 1 : 0);
            EXPECT_EQ(g_EngineState.halted, c.acts);
        }
    }
}

TEST_F(SystemKeysTest, F5CyclesTheFrameSkipModeAndF8TheInformation) {
    const int skips[] = {1, 2, 0, 1};
    for (int want : skips) {
        g_InputState.F5Pressed = 1;
        HandleSystemKeys();
        EXPECT_EQ(g_SystemState.frameSkipMode, want);
    }
    g_InputState.F5Pressed = 0;
    struct { int from, to; } modes[] = {{1, 0}, {0, 1}, {-10, -1}, {-11, 0}};
    g_InputState.F8Pressed = 1;
    for (auto m : modes) {
        g_EngineState.infoLineMode = m.from;
        HandleSystemKeys();
        EXPECT_EQ(g_EngineState.infoLineMode, m.to) << m.from;
    }
}

TEST_F(SystemKeysTest, TestPlayKeysDoNothingOutsideTestPlay) {
    g_InputState.F3Pressed = g_InputState.F7Pressed = g_InputState.F9Pressed = 1;
    HandleSystemKeys();
    EXPECT_EQ(g_presents, 0);
    EXPECT_EQ(g_EngineState.infoLineMode, 0);
    // F9 still switches the mouse clip where the game offers it.
    g_EngineState.mouseClipAllowed = 1;
    g_EngineState.mouseClip = 1;
    HandleSystemKeys();
    EXPECT_EQ(g_EngineState.mouseClip, 0);
    EXPECT_EQ(g_EngineState.infoLineMode, -10);
}

TEST_F(SystemKeysTest, F4StepsThroughTheScalesThatFitTheDisplay) {
    // 1920 x 1080: 640 x 480 at scale 2 fits (1280 x 960, with 1 %), 3 does
    // not (1440 > 1080), so 1 -> 2 -> maximised -> 1.
    g_InputState.F4Pressed = 1;
    HandleSystemKeys();
    EXPECT_DOUBLE_EQ(Scale(), 2.0);
    EXPECT_EQ(g_maximised, 0);
    HandleSystemKeys();
    EXPECT_EQ(g_maximised, 1);
    HandleSystemKeys();
    EXPECT_EQ(g_restored, 2);   // before scale 2, and out of the maximised window
    EXPECT_DOUBLE_EQ(Scale(), 1.0);

    // A display no larger than the game screen returns to half size.
    g_displayW = 640, g_displayH = 480;
    HandleSystemKeys();
    EXPECT_EQ(g_maximised, 2);
    HandleSystemKeys();
    EXPECT_DOUBLE_EQ(Scale(), 0.5);
    g_displayW = 1920, g_displayH = 1080;

    // Forbidden by the game: nothing.
    DuZiz::SetWindowScale(1.0, -1.0);
    g_BasicGameData.bytes[22] = 0;
    HandleSystemKeys();
    EXPECT_DOUBLE_EQ(Scale(), 1.0);
}

// The window hook keeps the maximised state that F4 and F11 step from. A
// "restore" brings a minimised window back as it was before: a window
// minimised from the maximised state comes back maximised (the taskbar
// click on it is that command), so it stays maximised for the keys.
TEST_F(SystemKeysTest, RestoringAMinimisedWindowKeepsItsMaximisedState) {
    struct Case {
        const char* name;
        int showBefore;    // the window's state before it is restored
        bool minimise;
        int want;
    } cases[] = {
        {"maximised, then minimised", SW_MAXIMIZE, true, 1},
        {"maximised", SW_MAXIMIZE, false, 0},
        {"normal, then minimised", SW_SHOWNORMAL, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowExW(0, L"STATIC", L"maximise", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, c.showBefore);
        WindowMaximized = c.showBefore == SW_MAXIMIZE ? 1 : 0;
        if (c.minimise) ShowWindow(window, SW_MINIMIZE);
        // The hook sees the command before the window carries it out (a
        // double click on the caption sends it with low bits set).
        EngineWindowHook(window, WM_SYSCOMMAND, SC_RESTORE | 2, 0);
        EXPECT_EQ(WindowMaximized, c.want);
        DefWindowProcW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_EQ(IsZoomed(window) ? 1 : 0, c.want);
        DestroyWindow(window);
    }
}

// The engine's hook first, as the library's window procedure calls it.
LRESULT CALLBACK HookedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    EngineWindowHook(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

// A window maximised or restored by the window manager rather than by a
// system command (snapped to the top of the display, dragged off it,
// Win+Up and Win+Down) tells only through its new size; F4 and F11 must
// step from the state it is in. Each show command below is carried out by
// the system, which sends the window its messages.
TEST_F(SystemKeysTest, MaximisingOrRestoringWithoutASystemCommandKeepsTheMaximisedState) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = HookedWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KivoMaximiseByWindowManager";
    RegisterClassW(&windowClass);
    struct Case {
        const char* name;
        std::vector<int> shows;   // in order
        int want;
    } cases[] = {
        {"maximised", {SW_SHOWNORMAL, SW_MAXIMIZE}, 1},
        {"maximised, then restored", {SW_SHOWNORMAL, SW_MAXIMIZE, SW_RESTORE}, 0},
        {"maximised, then minimised", {SW_SHOWNORMAL, SW_MAXIMIZE, SW_MINIMIZE}, 1},
        {"maximised, minimised and brought back", {SW_SHOWNORMAL, SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE}, 1},
        {"normal, minimised and brought back", {SW_SHOWNORMAL, SW_MINIMIZE, SW_RESTORE}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowMaximized = 0;
        HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"maximise", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        for (int show : c.shows) ShowWindow(window, show);
        EXPECT_EQ(WindowMaximized, c.want);
        if (!IsIconic(window)) {
            EXPECT_EQ(IsZoomed(window) ? 1 : 0, c.want);
        }
        DestroyWindow(window);
    }
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);

    // Snapped to the top: F11 restores the window to scale 1, as from any
    // maximised window, rather than asking to maximise it again.
    WindowMaximized = 0;
    EngineWindowHook(nullptr, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1040));
    g_InputState.F11Pressed = 1;
    HandleSystemKeys();
    EXPECT_EQ(g_restored, 1);
    EXPECT_EQ(g_maximised, 0);
}

TEST_F(SystemKeysTest, ScreenShotNames) {
    struct Case {
        int t[6];
        const char* want;
    } cases[] = {
        {{2025, 3, 7, 9, 5, 4}, "ScreenShot_2025_0307_09_05_04.png"},
        {{2031, 12, 31, 23, 59, 58}, "ScreenShot_2031_1231_23_59_58.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenShotFileName(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]), c.want);
}

// F2 copies the text of the string picture under the mouse, its codes
// taken out; without one under the mouse it copies nothing.
TEST_F(SystemKeysTest, F2CopiesTheStringPictureUnderTheMouse) {
    const std::vector<Game_ScreenPicture> saved = g_PictureList.pictures;
    g_GameIni.SelectedText_to_ClipBoard_F2 = 1;
    g_GameIni.ClipBoard_Use = 1;
    g_PictureList.pictures.assign(2, Game_ScreenPicture{});
    for (Game_ScreenPicture& p : g_PictureList.pictures) {
        p.cellWidth = p.cellWidthFrom = 100;
        p.cellHeight = p.cellHeightFrom = 20;
        p.opacity = p.opacityFrom = p.drawnOpacity = 255;
        p.hidden = 0;
    }
    Game_ScreenPicture& text = g_PictureList.pictures[0];
    text.number = 1;
    text.isString = 1;
    text.textState.SourceText = "Line " + ConvertTextCodesToTags("\\c[2]red");
    Game_ScreenPicture& image = g_PictureList.pictures[1];   // later, but no text
    image.number = 2;
    image.imageName = image.sourceName = "Picture/a.png";

    g_InputState.MouseX = 30, g_InputState.MouseY = 10;
    ASSERT_TRUE(SetClipboardText("before"));
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), "Line red");

    g_InputState.MouseX = 300;   // over neither
    ASSERT_TRUE(SetClipboardText("before"));
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), "before");
    g_PictureList.pictures = saved;
}

// ---- Screenshots from the software screen ----

constexpr int kWidth = 320, kHeight = 240;

class ScreenShotTest : public SystemKeysTest {
protected:
    void SetUp() override {
        SystemKeysTest::SetUp();
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        SetCurrentDirectoryW(scratch_.path().c_str());
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        g_GameIni.ScreenShotFlag = 1;
        ASSERT_TRUE(screen_.Start(kWidth, kHeight, true));
    }
    void TearDown() override {
        screen_.Stop();
        SetCurrentDirectoryW(oldDir_);
        SystemKeysTest::TearDown();
    }
    static uint32_t Pixel(int x, int y) {
        DuZiz::MEMIMG* s = DuZiz::SoftwareDrawTarget();
        uint32_t v;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // A pattern in every channel: each pixel differs from its neighbours.
    static void DrawPattern() {
        for (int y = 0; y < kHeight; y += 8)
            for (int x = 0; x < kWidth; x += 8)
                DuZiz::DrawBoxFront(x, y, x + 8, y + 8, DuZiz::PackScreenColor(x * 255 / kWidth, y * 255 / kHeight, (x ^ y) & 255), 1);
    }
    ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
    test_support::SoftwareScreen screen_;
};

TEST_F(ScreenShotTest, PrintScreenWritesTheScreenAsPng) {
    DrawPattern();
    std::vector<uint32_t> screen;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) screen.push_back(Pixel(x, y));

    g_printScreen = true;
    g_InputState.KeyEnabled[0xB7] = 1;
    g_InputState.ForcedConfirm = 1;   // confirms the notice at once
    HandleSystemKeys();
    EXPECT_EQ(g_presents, 1);   // the notice
    EXPECT_EQ(g_EngineState.infoLineMode, -10);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "ScreenShot_2025_0307_09_05_04.png"));
    EXPECT_EQ(int(image.width), kWidth);
    EXPECT_EQ(int(image.height), kHeight);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int bad = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const uint32_t got = uint32_t(rgb[size_t(i) * 3]) << 16 | uint32_t(rgb[size_t(i) * 3 + 1]) << 8 | rgb[size_t(i) * 3 + 2];
        if (got != screen[size_t(i)] && ++bad <= 3)
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << std::hex << " got " << got << " want " << screen[size_t(i)];
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(ScreenShotTest, PermissionsAndAFailedWrite) {
    struct Case {
        int iniFlag, gameByte, keyEnabled;
        bool systemKey, printScreen;
        bool taken;
    } cases[] = {
        {0, 1, 1, false, true, false},   // Game.ini forbids
        {1, 0, 1, false, true, false},   // the game forbids
        {1, 1, 0, false, true, false},   // Print Screen locked by the game
        {1, 1, 0, true, false, true},    // ... but Scroll Lock / Pause still take one
        {1, 1, 1, false, false, false},  // no key
    };
    int n = 0;
    for (const Case& c : cases) {
        g_time[5] = n++;
        g_GameIni.ScreenShotFlag = c.iniFlag;
        g_BasicGameData.bytes[27] = uint8_t(c.gameByte);
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        g_InputState.KeyEnabled[0xB7] = uint8_t(c.keyEnabled);
        g_InputState.SystemKeyHeld = c.systemKey;
        g_InputState.ForcedConfirm = 1;
        g_printScreen = c.printScreen;
        HandleSystemKeys();
        const std::wstring name = L"ScreenShot_2025_0307_09_05_0" + std::to_wstring(n - 1) + L".png";
        EXPECT_EQ(GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES, c.taken) << n;
    }

    // A name that cannot be written: logged, no notice, not counted as taken.
    g_time[5] = 9;
    CreateDirectoryW(L"ScreenShot_2025_0307_09_05_09.png", nullptr);
    g_GameIni.ScreenShotFlag = 1;
    g_BasicGameData.bytes[27] = 1;
    g_printScreen = true;
    g_InputState.KeyEnabled[0xB7] = 1;
    g_presents = 0;
    g_EngineState.infoLineMode = 0;
    HandleSystemKeys();
    EXPECT_EQ(g_presents, 0);
    EXPECT_EQ(g_EngineState.infoLineMode, -10);   // the title comes back
    g_time[5] = 4;
}

// F12 (or F11) held at the screenshot notice runs the keys once; Print Screen
// still held then takes no screenshot inside the notice, which would nest one
// notice in the other a frame deeper for as long as the keys stay down.
TEST_F(ScreenShotTest, KeysHeldAtTheNoticeTakeNoScreenShotInsideIt) {
    static int s_printScreenReads;
    s_printScreenReads = 0;
    SystemKeyPlatform platform = kPlatform;
    platform.printScreenDown = [] { return ++s_printScreenReads <= 6; };   // let go after six reads
    g_SystemKeyPlatform = platform;
    const InputDevices savedDevices = g_InputDevices;
    g_InputDevices.getAllKeyStates = [](uint8_t* keys) {
        std::memset(keys, 0, 256);
        keys[88] = 1;   // F12 held throughout
        return 0;
    };
    g_GameIni.F12_Reset = 0;
    g_InputState.KeyEnabled[0xB7] = 1;
    HandleSystemKeys();
    g_InputDevices = savedDevices;
    EXPECT_EQ(g_presents, 1);   // one notice, no nested ones
    EXPECT_EQ(g_EngineState.SceneState, 1);
}

// The notice's title ("taking a screenshot, please wait") goes however the
// notice is left: after F11 or F12 the next frame restores the plain title
// as after a confirmation (test play: its own title).
TEST_F(ScreenShotTest, LeavingTheNoticeWithF11OrF12RestoresTheTitle) {
    struct Case {
        int key;   // DirectInput code held throughout
        int testPlay;
        int title;
    } cases[] = {{87, 0, -10}, {88, 0, -10}, {88, 1, -11}};
    const InputDevices savedDevices = g_InputDevices;
    static int s_key;
    g_InputDevices.getAllKeyStates = [](uint8_t* keys) {
        std::memset(keys, 0, 256);
        keys[s_key] = 1;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Fresh();
        g_GameIni.ScreenShotFlag = 1;
        g_GameIni.F12_Reset = 0;              // the keys themselves change nothing
        g_BasicGameData.bytes[25] = 0;
        TestPlay = c.testPlay;
        s_key = c.key;
        g_InputState.SystemKeyHeld = true;    // Scroll Lock for one frame
        HandleSystemKeys();
        EXPECT_EQ(g_presents, 1);             // the notice was shown
        EXPECT_EQ(g_EngineState.infoLineMode, c.title);
    }
    g_InputDevices = savedDevices;
}

// ---- The test-play data reload ----

// A small game in the scratch folder that the editor "changes" between
// two reads: `parallels` parallel common events, the user database's one
// value, `events` map events and `tileSets` tilesets.
class DataReloadTest : public ScreenShotTest {
protected:
    void SetUp() override {
        ScreenShotTest::SetUp();
        saved_ = {DataFolder, BasicDataFolder, DataFolderPath};
        savedCommon_ = CommonEventList;
        savedTileSets_ = TileSetList;
        savedUser_ = g_UserDataBase, savedSystem_ = g_SystemDataBase, savedChangeable_ = g_ChangeableDataBase;
        savedBox_ = SetMessageBoxRoutine([](const char* text, const char*, void*, unsigned) {
            ADD_FAILURE() << text;
            return IDOK;
        });
        std::string root = Narrow(scratch_.path());
        std::replace(root.begin(), root.end(), '\\', '/');
        DataFolder = "Data/";
        BasicDataFolder = "BasicData/";
        DataFolderPath = root + "/Data/";
        for (const wchar_t* folder : {L"\\Data", L"\\Data\\BasicData", L"\\Data\\MapData"})
            CreateDirectoryW((scratch_.path() + folder).c_str(), nullptr);
        // An error box reported by a load ends at once instead of waiting.
        g_EngineHooks.messageStep = [] { return 1; };
    }
    void TearDown() override {
        DataFolder = saved_[0], BasicDataFolder = saved_[1], DataFolderPath = saved_[2];
        SetMessageBoxRoutine(savedBox_);
        CommonEventList = savedCommon_;
        TileSetList = savedTileSets_;
        g_UserDataBase = savedUser_, g_SystemDataBase = savedSystem_, g_ChangeableDataBase = savedChangeable_;
        RebuildDatabaseNameIndex();
        g_MapState = Game_MapState();
        ScreenShotTest::TearDown();
    }
    void WriteGame(int parallels, int32_t value, int events, int tileSets, int32_t bgmRows = 1) {
        const std::string basic = DataFolderPath + "BasicData/";
        std::vector<CommonEvent> common(static_cast<size_t>(parallels));
        for (CommonEvent& c : common) c.trigger = 2;
        ASSERT_TRUE(kivo_tools::WriteFileBytes(basic + "CommonEvent.dat", kivo_tools::WriteCommonEventFile(common, {})));
        ASSERT_TRUE(kivo_tools::WriteFileBytes(basic + "TileSetData.dat",
                                               kivo_tools::WriteTileSetFile(std::vector<TileSet>(size_t(tileSets)), {})));
        MapData map;
        map.info.width = 4;
        map.info.height = 3;
        SizeMapLayers(map);
        map.events.resize(size_t(events));
        for (int i = 0; i < events; ++i) map.events[size_t(i)].id = i;
        ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "MapData/Map0.mps", kivo_tools::WriteMapFile(map, {})));

        // The system database names the map and has the three sound types;
        // the user database holds the value.
        Game_DataBase sys = Database(2, {{2000, 1000, 1001}, {2000}, {2000}, {2000}});
        ASSERT_TRUE(sys.SetDatabaseString(0, 0, 0, "MapData/Map0.mps"));
        ASSERT_TRUE(sys.SetDatabaseInt(0, 0, 1, -2));   // no map music
        ASSERT_TRUE(sys.SetDatabaseInt(0, 0, 2, -2));
        sys.ResizeType(1, bgmRows);
        ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(basic + "SysDataBase", sys, {}));
        Game_DataBase user = Database(0, {{1000}});
        ASSERT_TRUE(user.SetDatabaseInt(0, 0, 0, value));
        ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(basic + "DataBase", user, {}));
    }
    // One row in each type, with the given field codes.
    static Game_DataBase Database(int kind, const std::vector<std::vector<int32_t>>& types) {
        Game_DataBase db;
        db.kind = kind;
        db.types.clear();
        db.definitions.clear();
        for (const std::vector<int32_t>& fieldCodes : types) {
            db.types.emplace_back();
            db.types.back().fieldCodes = fieldCodes;
            db.definitions.emplace_back();
            DatabaseTypeDefinition& d = db.definitions.back();
            const size_t n = fieldCodes.size();
            d.fieldNames.assign(n, std::string());
            d.fieldTexts.assign(n, std::string());
            d.fieldTextLists.assign(n, {});
            d.fieldNumberLists.assign(n, {});
            d.fieldDefaults.assign(n, 0);
            db.ResizeType(int32_t(db.types.size() - 1), 1);
        }
        return db;
    }

private:
    std::vector<std::string> saved_;
    std::vector<CommonEvent> savedCommon_;
    std::vector<TileSet> savedTileSets_;
    Game_DataBase savedUser_, savedSystem_, savedChangeable_;
    MessageBoxRoutine savedBox_ = nullptr;
};

// The key leaves the running interpreters alone (it may come from the
// error box, inside one of them); the step that follows reads the edited
// common events, databases, tilesets and map with its events, and starts
// the parallel common events of the new list.
TEST_F(DataReloadTest, F11InTestPlayReadsTheEditedDataAtTheNextStep) {
    WriteGame(1, 5, 1, 1);
    ASSERT_TRUE(LoadCommonEvents(BasicDataFolder + "CommonEvent.dat"));
    LoadAllDatabases(true);
    RebuildDatabaseNameIndex();
    ASSERT_TRUE(LoadTileSetData(BasicDataFolder + "TileSetData.dat"));
    g_MapState.tileSets = TileSetList;
    g_MapState.LoadMap(0);
    ASSERT_EQ(g_MapState.commonEventRuns.entries.size(), 1u);
    ASSERT_EQ(g_UserDataBase.GetDatabaseInt(0, 0, 0), 5);
    g_ChangeableDataBase.kind = 1;
    g_ChangeableDataBase.types.resize(7);   // what the game made of it stays
    g_MapState.displayX = 1280, g_MapState.displayY = 640;
    const std::vector<EventCommand>* running = &CommonEventList[0].commands;

    WriteGame(3, 7, 2, 2);
    TestPlay = 1;
    g_InputState.F11Pressed = 1;
    HandleSystemKeys();
    EXPECT_TRUE(g_EngineState.halted);
    EXPECT_EQ(EventDataReloadRequested, 1);
    EXPECT_EQ(&CommonEventList[0].commands, running);
    EXPECT_EQ(g_MapState.commonEventRuns.entries.size(), 1u);

    EventDataReloadRequested = 0;
    ReloadEventData();   // as the next step does
    EXPECT_EQ(CommonEventList.size(), 3u);
    EXPECT_EQ(g_MapState.commonEventRuns.entries.size(), 3u);
    EXPECT_EQ(g_UserDataBase.GetDatabaseInt(0, 0, 0), 7);
    EXPECT_EQ(g_ChangeableDataBase.types.size(), 7u);
    EXPECT_EQ(g_MapState.events.size(), 2u);
    EXPECT_EQ(g_MapState.tileSets.size(), 2u);
    EXPECT_EQ(g_MapState.displayX, 1280);
    EXPECT_EQ(g_MapState.displayY, 640);
    EXPECT_EQ(g_EngineState.SceneState, 1);
    EXPECT_EQ(g_EngineState.lastErrorText, "");
}

// The author gave the BGM list two more rows: after the reload they are
// the game's rows, and the ten spare rows that sounds played by file name
// borrow come after them.
TEST_F(DataReloadTest, F11MovesTheSpareSoundRowsBehindRowsTheAuthorAdded) {
    WriteGame(1, 5, 1, 1);
    LoadAllDatabases(true);
    RebuildDatabaseNameIndex();
    ASSERT_TRUE(LoadTileSetData(BasicDataFolder + "TileSetData.dat"));
    g_MapState.tileSets = TileSetList;
    g_MapState.LoadMap(0);
    for (int32_t& first : g_EngineState.databaseSoundCounts) first = 1;   // as the title step set them
    WriteGame(1, 5, 1, 1, 3);
    TestPlay = 1;
    ReloadEventData();
    EXPECT_EQ(g_SystemDataBase.GetDataCount(1), 3 + 10);
    EXPECT_EQ(g_EngineState.databaseSoundCounts[0], 3);
    EXPECT_EQ(g_EngineState.databaseSoundCounts[1], 1);
    EXPECT_EQ(g_EngineState.databaseSoundCounts[2], 1);
}

// ---- The picture list's pages (F7) ----

// Each message step of the screen's wait takes the next scripted input:
// 'c' confirm, 'd' down, 'u' up, 'x' cancel, '.' nothing. An exhausted
// script closes the window, so a screen that would not leave ends.
std::string g_script;
size_t g_scriptAt = 0;

int ScriptedStep() {
    if (g_scriptAt >= g_script.size()) return -1;
    switch (g_script[g_scriptAt++]) {
    case 'c': g_InputState.ForcedConfirm = 1; break;
    case 'd': g_InputState.ForcedDown = 1; break;
    case 'u': g_InputState.ForcedUp = 1; break;
    case 'x': g_InputState.ForcedCancel = 1; break;
    default: break;
    }
    return 0;
}

TEST_F(ScreenShotTest, PictureListPagesAndLeaves) {
    TestPlay = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    TileSize = 32;
    g_PictureList.pictures.resize(25);
    for (int i = 0; i < 25; ++i) g_PictureList.pictures[size_t(i)].number = i + 1;
    g_EngineHooks.messageStep = ScriptedStep;
    // 480 high: (480 - 20) / 50 = 9 pictures a page, pages 0 to 2.
    struct Case {
        int startPage;
        const char* script;
        int wantPage;
        int wantPages;   // pages drawn
    } cases[] = {
        {0, "c.c.c", 0, 3},    // confirm on the last page closes, back to the first
        {0, "d.d.x", 2, 3},    // cancel keeps the page
        {2, "d.d.c", 0, 1},    // down on the last page does nothing
        {5, "x", 2, 1},        // a kept page beyond the list shows the last one
        {1, "u.u.x", 0, 2},    // up stops at the first page
    };
    for (const Case& c : cases) {
        PictureListPage = c.startPage;
        g_script = c.script;
        g_scriptAt = 0;
        g_presents = 0;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        ShowPictureListScreen();
        EXPECT_EQ(g_EngineState.SceneState, 1) << c.script;
        EXPECT_EQ(g_scriptAt, g_script.size()) << c.script;
        EXPECT_EQ(PictureListPage, c.wantPage) << c.script;
        EXPECT_EQ(g_presents, c.wantPages) << c.script;
    }
    g_PictureList.pictures.clear();
}

// A save may hold more variable blocks than the ten the IDs address, and a
// system database more rows than a block has IDs: the list shows the ten
// blocks and their first 100,000 rows, never reading another range's IDs
// (string variables, the next block) for the rows beyond.
TEST_F(ScreenShotTest, VariableListShowsOnlyVariablesWithIds) {
    const Game_DataBase savedDb = g_SystemDataBase;
    const std::vector<std::vector<int32_t>> savedBlocks = g_VariableStore.variableBlocks;
    const std::wstring savedLog = DebugLogText;
    TestPlay = 1;
    g_EngineHooks.messageStep = ScriptedStep;
    g_SystemDataBase = Game_DataBase();
    g_SystemDataBase.types.resize(26);
    for (int t : {4, 5, 6}) g_SystemDataBase.types[size_t(t)].rows.resize(1);
    for (int t = 14; t < 26; ++t) g_SystemDataBase.types[size_t(t)].rows.resize(1);
    g_VariableStore.variableBlocks.assign(12, std::vector<int32_t>(1, 7));
    EXPECT_EQ(VariableListTotal(), 10 + 3);

    g_script = "c";
    g_scriptAt = 0;
    g_presents = 0;
    g_InputState = Game_InputState();
    Game_InputState::ForgetHistory();
    ShowVariableListScreen();
    EXPECT_EQ(g_EngineState.SceneState, 1);
    EXPECT_EQ(g_scriptAt, g_script.size());
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(DebugLogText, savedLog);   // no error for a row

    g_SystemDataBase.types[14].rows.resize(100001);
    g_SystemDataBase.types[6].rows.resize(100001);
    EXPECT_EQ(VariableListTotal(), 100000 + 9 + 1 + 1 + 100000);

    g_SystemDataBase = savedDb;
    g_VariableStore.variableBlocks = savedBlocks;
    DebugLogText = savedLog;
}

// The debug screens wait outside the game's frames, as the error box does:
// the passes a tester spends paging through them are no frames of the key
// recording, and during a playback they play none and are answered by the
// tester's own keys.
TEST_F(ScreenShotTest, DebugScreensNeitherRecordNorPlayKeyReplayFrames) {
    TestPlay = 1;
    g_PictureList.pictures.resize(25);
    for (int i = 0; i < 25; ++i) g_PictureList.pictures[size_t(i)].number = i + 1;
    g_EngineHooks.messageStep = ScriptedStep;
    auto show = [](bool pictures) {
        g_script = pictures ? "d.d.x" : "c";
        g_scriptAt = 0;
        g_EngineState.SceneState = 1;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        if (pictures) ShowPictureListScreen();
        else ShowVariableListScreen();
        EXPECT_EQ(g_EngineState.SceneState, 1);
        EXPECT_EQ(g_scriptAt, g_script.size());   // left by the tester's key
    };
    for (bool pictures : {true, false}) {
        SCOPED_TRACE(pictures ? "picture list" : "variable list");
        g_KeyReplayState = KeyReplayState();
        g_KeyReplay.Construct();
        show(pictures);
        EXPECT_EQ(g_KeyReplay.Codes.size(), 1u);
        EXPECT_EQ(g_KeyReplay.RunLength, 0);

        g_KeyReplay.Codes = {250, 200};
        g_KeyReplay.Values = {1, 0};
        g_KeyReplay.Position = g_KeyReplay.PlayedFrames = 0;
        g_KeyReplayState.playing = true;
        show(pictures);
        EXPECT_EQ(g_KeyReplay.PlayedFrames, 0);
        EXPECT_FALSE(g_KeyReplayState.endRequested);
    }
    g_KeyReplayState = KeyReplayState();
    g_KeyReplay.Construct();
    g_PictureList.pictures.clear();
}

// On a device the picture list keeps the game's screen under its pages, and
// a device lost while it waits (the tester switched away from full screen)
// must not take that copy with it: the next page is drawn over the game's
// screen as the pages before the loss were, not over a black one.
class DebugScreensOnDeviceTest : public SystemKeysTest {
protected:
    void SetUp() override {
        SystemKeysTest::SetUp();
        savedDevices_ = g_InputDevices;
        g_InputDevices = replay_test::kNoDevices;   // only the scripted keys reach the screens
        ScreenWidth = 640;
        ScreenHeight = 480;
        TileSize = 32;
        TestPlay = 1;
        window_.Open("Debug screen device test", 640, 480);
    }
    void TearDown() override {
        window_.Close();
        g_InputDevices = savedDevices_;
        g_PictureList.pictures.clear();
        SystemKeysTest::TearDown();
    }
    // The script's steps; "L" loses the device before its keys are read.
    static int StepLosingTheDevice() {
        if (g_scriptAt < g_script.size() && g_script[g_scriptAt] == 'L') {
            ++g_scriptAt;
            DuZiz::RestoreGraphicsDevice(0, -1, -1, -1, -1);
        }
        return ScriptedStep();
    }
    static std::vector<std::vector<uint32_t>> shown_;   // every page as presented
    InputDevices savedDevices_{};
    test_support::DeviceSuiteWindow window_;
};
std::vector<std::vector<uint32_t>> DebugScreensOnDeviceTest::shown_;

TEST_F(DebugScreensOnDeviceTest, PicturePagesAfterADeviceLossShowTheGameUnderThem) {
    ASSERT_TRUE(window_.windowStarted);
    g_PictureList.pictures.resize(25);   // three pages
    for (int i = 0; i < 25; ++i) g_PictureList.pictures[size_t(i)].number = i + 1;
    g_EngineHooks.messageStep = StepLosingTheDevice;
    g_EngineHooks.present = [] {
        shown_.push_back(dds_draw_cases::ReadTarget(640, 480));
        DuZiz::PresentFrame();
    };
    for (const int apiType : {2, 1}) {
        SCOPED_TRACE(apiType == 2 ? "Direct3D 11" : "Direct3D 9");
        std::vector<std::vector<uint32_t>> pages[2];
        // One device serves both shows: the game's screen is drawn anew
        // before each, and the show without a loss comes first.
        ASSERT_TRUE(test_support::StartDeviceGraphics(apiType));
        for (const bool lose : {false, true}) {
            SCOPED_TRACE(lose ? "device lost" : "no loss");
            DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
            DuZiz::ClearDrawTarget();
            for (int i = 0; i < 8; ++i)
                DuZiz::DrawFilledBox(i * 80, i * 20, i * 80 + 80, 480, 0x40C0F0 - 0x081018 * i);
            shown_.clear();
            PictureListPage = 0;
            g_script = lose ? "L.d.x" : ".d.x";
            g_scriptAt = 0;
            g_InputState = Game_InputState();
            Game_InputState::ForgetHistory();
            ShowPictureListScreen();
            EXPECT_EQ(g_scriptAt, g_script.size());
            EXPECT_EQ(DuZiz::GetActiveGraphicsInterface(), apiType);
            pages[lose] = shown_;
        }
        test_support::StopDeviceGraphics();
        ASSERT_EQ(pages[0].size(), 2u);
        ASSERT_EQ(pages[1].size(), 2u);
        // Where no text is drawn (right of the list, above its bar) the game
        // shows darkened through the page.
        const size_t quiet = 300 * 640 + 610;
        ASSERT_EQ(pages[1][1].size(), size_t(640 * 480));
        EXPECT_NE(pages[0][1][quiet], 0u);
        int differing = 0;
        for (size_t i = 0; i < pages[1][1].size(); ++i) differing += pages[1][1][i] != pages[0][1][i];
        EXPECT_EQ(differing, 0) << "pixels of the page after the loss differing from the page without it";
    }
}

// The prepared text's tags are listed as the codes they came from.
TEST(DebugScreensTest, PictureListShowsStringPicturesWithTheirCodes) {
    Game_ScreenPicture text;
    text.isString = 1;
    // A string picture's own source name is empty; its text is prepared.
    text.textState.SourceText =
        ExpandSpecialCharacters("\\c[2]a\\\\\nb", -1, -1, -1, false, false, nullptr, nullptr, false);
    const std::string label = LocalizeText("文字列:");
    EXPECT_EQ(PictureListSourceText(text, false), label + "\\c[2]a\\\\nb");
    Game_ScreenPicture file;
    file.imageName = "pic.png";
    EXPECT_EQ(PictureListSourceText(file, false), std::string(LocalizeText("ファイル:")) + "pic.png");
}

TEST(DebugScreensTest, PictureListHeadLineByKind) {
    const int savedLanguage = MessageLanguage;
    MessageLanguage = 0;
    Game_ScreenPicture image;
    image.number = 3;
    image.x = image.xFrom = 10, image.y = image.yFrom = 20;
    image.cellWidth = 40, image.cellHeight = 30;
    image.sourceName = image.imageName = "pic.png";
    // A window picture halfway through a zoom from 50 % to 100 % across.
    Game_ScreenPicture window;
    window.number = 4;
    window.isShape = 1;
    window.anchor = 1;
    window.sourceName = window.imageName = "frame.png";
    window.divisionsX = 120, window.divisionsY = 60;
    window.cellWidth = 40, window.cellHeight = 20;   // a cell of the 3 x 3 frame
    window.zoomX = 100, window.zoomXFrom = 50;
    window.zoomY = window.zoomYFrom = 200;
    window.moveFramesLeft = 5, window.moveFrames = 10;
    // A map-linked picture that the drawing carried once round a looping
    // map (a map scrolled by 400 and 80 quarter pixels).
    Game_ScreenPicture looped = image;
    looped.number = 6;
    looped.followsMapScroll = 1;
    looped.wrapShiftX = 640, looped.wrapShiftY = -480;
    const int32_t savedScrollX = g_MapState.displayX, savedScrollY = g_MapState.displayY;
    g_MapState.displayX = 400, g_MapState.displayY = 80;
    Game_ScreenPicture text;
    text.number = 5;
    text.isString = 1;
    text.textState.SourceText = "hi";
    text.cellWidth = 24, text.cellHeight = 24;
    const struct {
        const char* name;
        const Game_ScreenPicture& picture;
        const char* want;
    } cases[] = {
        {"image", image, "■ID: 3 / X:10 Y:20 [左上] サイズ=X:40 Y:30 / ファイル:pic.png"},
        {"window", window, "■ID: 4 / X:0 Y:0 [中心] サイズ=X:90 Y:120 / ウィンドウ:frame.png"},
        {"string", text, "■ID: 5 / X:0 Y:0 [左上] サイズ=X:24 Y:24 / 文字列:hi"},
        {"looped", looped, "■ID: 6 / X:550 Y:-480 [左上] サイズ=X:40 Y:30 / ファイル:pic.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureListHeadLine(c.picture, false), c.want);
    }
    g_MapState.displayX = savedScrollX, g_MapState.displayY = savedScrollY;
    MessageLanguage = savedLanguage;
}

// Mid-move values are those the game reads back: a long spin whose angle
// times the frames left passes the int range, and corners moved past it.
TEST(DebugScreensTest, PictureListValuesOfLongAndFarMoves) {
    const int savedLanguage = MessageLanguage;
    MessageLanguage = 0;
    Game_ScreenPicture spin;
    spin.angle = 40000, spin.angleFrom = 0;
    spin.opacity = spin.opacityFrom = 255;
    spin.zoomX = spin.zoomXFrom = spin.zoomY = spin.zoomYFrom = 100;
    spin.moveFramesLeft = 60000, spin.moveFrames = 100000;
    ASSERT_EQ(GetPictureProperty(spin, 6), 16000);
    EXPECT_EQ(PictureListStateLine(spin),
              "　不透明度:255 / 角度:16000 / 拡大率 横100％ 縦100％ /動作フレーム:残60000(ディレイ:0)");
    Game_ScreenPicture distant;
    distant.number = 7;
    distant.freeTransform = 1;
    distant.imageName = "pic.png";
    for (int i = 0; i < 4; ++i) {
        distant.cornerX[i] = distant.cornerXFrom[i] = 3e9;
        distant.cornerY[i] = distant.cornerYFrom[i] = -3e9;
    }
    EXPECT_EQ(PictureListHeadLine(distant, false),
              "■ID: 7 / 左上[2147483647,-2147483648] 右上[2147483647,-2147483648] 左下[2147483647,-2147483648] "
              "右下[2147483647,-2147483648] / 自由変形:ファイル:pic.png");
    MessageLanguage = savedLanguage;
}

// A string variable set from event text holds its display codes as tags;
// the variable list shows the codes, cut after the conversion.
TEST(DebugScreensTest, VariableListShowsStringsWithTheirCodes) {
    const std::vector<std::string> saved = g_VariableStore.stringVariables;
    g_VariableStore.stringVariables.assign(2, std::string());
    g_VariableStore.stringVariables[0] =
        ExpandSpecialCharacters("\\c[2]Hi\\\\", -1, -1, -1, false, false, nullptr, nullptr, false);
    g_VariableStore.stringVariables[1] =
        ExpandSpecialCharacters("\\c[2]" + std::string(40, 'a'), -1, -1, -1, false, false, nullptr, nullptr, false);
    EXPECT_EQ(VariableListStringText(3000000, "name"), "\\c[2]Hi\\(name)");
    EXPECT_EQ(VariableListStringText(3000001, "n"), "\\c[2]" + std::string(27, 'a') + "(n)");
    g_VariableStore.stringVariables = saved;
}

TEST(DebugScreensTest, PicturesUnderTheMouseAreThoseThePictureItselfFindsUnderIt) {
    const std::vector<Game_ScreenPicture> saved = g_PictureList.pictures;
    const int savedX = g_InputState.MouseX, savedY = g_InputState.MouseY;
    // Two erased pictures whose last drawn rectangle still covers the mouse.
    g_PictureList.pictures.assign(2, Game_ScreenPicture{});
    for (Game_ScreenPicture& p : g_PictureList.pictures) {
        p.erased = 1;
        const double rect[4] = {0, 100, 0, 100};
        std::copy(rect, rect + 4, p.screenRect);
    }
    g_InputState.MouseX = g_InputState.MouseY = 10;
    EXPECT_EQ(PicturesForList(false).size(), 2u);
    EXPECT_TRUE(PicturesForList(true).empty());
    EXPECT_EQ(g_InputState.MouseX, 10);
    g_PictureList.pictures = saved;
    g_InputState.MouseX = savedX, g_InputState.MouseY = savedY;
}

TEST(DebugScreensTest, PictureListFooterAndLayout) {
    struct Footer {
        int page, perPage, count;
        const char* want;
    } footers[] = {
        {0, 8, 25, "■■■■  8 / 25 ■■■■"},
        {3, 8, 25, "■■■■  25 / 25 ■■■■"},
        {0, 9, 0, "■■■■  0 / 0 ■■■■"},
    };
    const int savedLanguage = MessageLanguage;
    MessageLanguage = 0;
    for (const Footer& f : footers) EXPECT_EQ(PictureListFooter(f.page, f.perPage, f.count), f.want);
    MessageLanguage = savedLanguage;

    struct Layout {
        int height, tile, scale;
        double sx;
        int line, perPage;
    } layouts[] = {
        {480, 32, 1, 1.0, 10, 9},   // (480 - 20) / 50
        {480, 16, 1, 1.0, 9, 10},   // (480 - 18) / 45
        {480, 16, 2, 1.0, 10, 9},
        {1440, 32, 1, 2.0, 10, 14}, // (1440 - 40) / 100
        {100, 32, 1, 2.0, 10, 1},   // (100 - 40) / 100 is 0: one picture a page still
    };
    const int h = ScreenHeight, t = TileSize, s = ScreenScale;
    for (const Layout& l : layouts) {
        ScreenHeight = l.height, TileSize = l.tile, ScreenScale = l.scale;
        const PictureListLayout got = GetPictureListLayout(l.sx);
        EXPECT_EQ(got.lineHeight, l.line) << l.height << " " << l.tile;
        EXPECT_EQ(got.perPage, l.perPage) << l.height << " " << l.tile;
    }
    ScreenHeight = h, TileSize = t, ScreenScale = s;
}

} // namespace
