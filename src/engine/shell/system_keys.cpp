/*
 * Acts on the function keys and the screenshot keys once per call of HandleSystemKeys, and holds
 * the reload routines those keys lead to. Each key is gated by test play, a Game.ini setting or a
 * byte of the basic game data. Quick actions are done on the spot, while the edited-data reload
 * and the return to the title only leave flags in the shared engine state for a later step.
 * Screenshots instead block in their own loop until the player answers. Window, key and clock
 * access goes through a table of function pointers, so those calls can be swapped.
 */
#include "engine/shell/system_keys.h"
#include "engine/shell/key_replay.h"
#include "core/log.h"
#include "core/window.h"
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "data/tileset_data.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/map/game_map_state.h"
#include "engine/messages/localize.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/message_window.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/http_download.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/system_variables.h"
#include "font_input/font/font.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/screen_capture.h"
#include <windows.h>

int ScreenClearRequest = 0;
// Raised by the Windows key and cleared by HandleSystemKeys once the window is active again with
// WindowModeFlag 0. Under any other flag value the request stays raised.
int PendingScreenRestore = 0;

namespace {

// Indexes into the bytes of the basic game data; the key works only where the byte is not 0.
constexpr int kWindowSizeByte = 22, kFrameSkipByte = 23, kInfoByte = 24;
constexpr int kScreenModeByte = 25, kResetByte = 26, kScreenShotByte = 27;
constexpr int kPrintScreenKey = 0xB7;   // DirectInput's code of Print Screen
constexpr int kNormalStyle = 7, kMaximisedStyle = 2;
constexpr int kQuitBudget = 5000000;

// An index outside the table reads as 0, so a game with a shorter table has the later keys
// switched off instead of reading past the end.
int BasicByte(int i) {
    const auto& b = g_BasicGameData.bytes;
    return i >= 0 && size_t(i) < b.size() ? b[size_t(i)] : 0;
}
bool Allowed(int byte) { return BasicByte(byte) != 0; }

// Exactly 1 counts as a window; 0 and -1 are both treated as full screen here and in
// SwitchScreenMode.
bool WindowMode() { return g_GameIni.WindowModeFlag == 1; }

// Acts only when the top edge lies above the screen, which a larger scale can cause and which
// would put the title bar out of reach. The horizontal position is kept.
void MoveWindowDownToTopEdge() {
    int left = 0, top = 0;
    DuZiz::QueryMainWindowPosition(&left, &top);
    if (top < 0) DuZiz::MoveMainWindowTo(left);
}

// Sets an intermediate scale and at once the exact one, with the window
// style set before and after the first.
void SetNormalWindowScale(double scale) {
    DuZiz::SetWindowStyleIndex(kNormalStyle);
    DuZiz::SetWindowScale(scale + 0.001, -1.0);
    DuZiz::SetWindowStyleIndex(kNormalStyle);
    DuZiz::SetWindowScale(scale, -1.0);
}

void ApplyCursorSetting() { DuZiz::SetMouseCursorVisible(g_SystemState.mouseCursorVisible); }

// Steps through whole scales, then maximised, then back to 1. With a 640x480 screen on a 1920x1080
// display, scale 1 needs 1286.4x964.8 and goes to 2; scale 2 would need a width of 1926.4, so the
// window is maximised; the next press restores scale 1.
void StepWindowSize() {
    const SystemKeyPlatform& p = g_SystemKeyPlatform;
    if (!WindowMode()) {
        DuZiz::SetWindowScale(1.0, -1.0);
        MoveWindowDownToTopEdge();
    } else {
        int sw = 0, sh = 0;
        p.displaySize(&sw, &sh);
        double kx = 1.0, ky = 1.0;
        DuZiz::GetWindowScale(&kx, &ky);
        // The small addition keeps a scale read back as 1.9999 from being cut down to 1. A scale
        // of 0.5 gives 0.
        const int n = int(kx + 0.01);
        if (WindowMaximized == 1) {
            p.restoreWindow();
            DuZiz::SetWindowStyleIndex(kNormalStyle);
            DuZiz::SetWindowScale(1.001, -1.0);
            DuZiz::SetWindowStyleIndex(kNormalStyle);
            // Half size is used when the display is no larger than the game screen in both
            // directions, as a window at scale 1 would not fit with its frame.
            DuZiz::SetWindowScale(sw <= ScreenWidth && sh <= ScreenHeight ? 0.5 : 1.0, -1.0);
            DuZiz::ApplyWindowIcon();
            MoveWindowDownToTopEdge();
        } else if (sw >= ScreenWidth * (n + 1.01) && sh >= ScreenHeight * (n + 1.01)) {
            p.restoreWindow();
            SetNormalWindowScale(n + 1);
            DuZiz::ApplyWindowIcon();
            MoveWindowDownToTopEdge();
        } else {
            DuZiz::SetWindowStyleIndex(kMaximisedStyle);
            p.maximiseWindow();
        }
        ApplyCursorSetting();
    }
    // Runs on every path, after the window has its new size and place.
    g_EngineState.ClipMouseCursor(-1);
}

// WindowModeFlag is 1 after every path. The first press from full screen therefore gives a window
// at scale 1, and later presses switch between maximised and scale 1 without going back to the
// full-screen modes.
void SwitchScreenMode() {
    const SystemKeyPlatform& p = g_SystemKeyPlatform;
    if (g_GameIni.WindowModeFlag <= 0 || WindowMaximized == 1) {
        if (g_GameIni.WindowModeFlag <= 0) {
            // The mode changes first; the draw target and all graphics are then set up under the
            // new mode. Reloading before the change would prepare them for the old one.
            DuZiz::ChangeWindowMode(1);
            DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
            ReloadAllGraphics();
            ApplyCursorSetting();
        } else {
            p.restoreWindow();
        }
        SetNormalWindowScale(1.0);
        g_GameIni.WindowModeFlag = 1;
        DuZiz::ApplyWindowIcon();
    } else {
        DuZiz::SetWindowStyleIndex(kMaximisedStyle);
        p.maximiseWindow();
        g_GameIni.WindowModeFlag = 1;
    }
}

// Rounds down to a multiple of the scale, so 641 at scale 2 gives 640. A scale of 0 or less counts
// as 1, which avoids a division by zero.
int ScaledScreenWidth() {
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    return ScreenWidth / scale * scale;
}
int ScaledScreenHeight() {
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    return ScreenHeight / scale * scale;
}

} // namespace

// Must not be called from inside an interpreter command, because it resets the main interpreter
// and clears the common event runs. The files are read before the structures built from them:
// databases before their name index, tile sets before the map's copy, and all of it before the map
// is loaded again.
void ReloadEventData() {
    Game_MapState& map = g_MapState;
    // LoadMap may move the view, so the position is kept here and written back at the end; the
    // player sees the same part of the map.
    const int32_t viewX = map.displayX, viewY = map.displayY;
    ReadCommonEventsAgain();
    g_SystemState.panoramaNumber = -1;
    LoadAllDatabases(true);
    RebuildDatabaseNameIndex();
    PrecompileCommonEvents();
    LoadTileSetData(BasicDataFolder + "TileSetData.dat");
    map.tileSets = TileSetList;
    g_SoundManager.TakeSpareRows();
    g_SoundManager.Reset();
    map.commonEventRuns.entries.clear();
    g_SystemState.mainInterpreter.Reset(true);
    // A negative map number means there is no map to load again or play music for.
    if (map.mapId >= 0) {
        map.LoadMap(map.mapId);
        map.PlayMapBgmAndBgs();
    }
    map.displayX = viewX;
    map.displayY = viewY;
}

namespace {

// The test-play reload of the edited data, with its notice.
void ReloadEditedData() {
    // Blend 180 of 255 darkens the picture by about 71 percent, leaving it visible behind the
    // notice. The notice is presented before any data is read, so it is on screen during the
    // reload.
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 180);
    DuZiz::SetDefaultFontSize(10);
    DuZiz::DrawBoxFront(0, 0, ScaledScreenWidth(), ScaledScreenHeight(), DuZiz::PackScreenColor(0, 0, 0), 1);
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
    static const struct {
        int y;
        const char* text;
    } kLines[] = {
        {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    const uint32_t colour = DuZiz::PackScreenColor(200, 200, 255);
    for (const auto& line : kLines) DuZiz::DrawStringDefaultFont(50, line.y, LocalizeText(line.text), colour, 0);
    g_EngineHooks.present();
    // Read by the next step, before it rebuilds the scene: the key may
    // come from the error box, inside a command of an interpreter that
    // the reload replaces.
    EventDataReloadRequested = 1;
    // The notice used size 10; the default font goes back to the message size for whatever is
    // drawn next.
    DuZiz::SetDefaultFontSize(g_SystemState.messageFontSize);
    g_EngineState.halted = true;
    ScreenClearRequest = 1;
}

// A black picture is presented first, so nothing half released is shown. Icons are loaded after
// the cached graphics are released, and the scene state changes last, once the clean-up is done.
void ResetToTitle() {
    TitleReturnWord = 1;   // system variable 120: the reset key sent the game back
    DuZiz::DrawBoxFront(0, 0, ScreenWidth, ScreenHeight, DuZiz::PackScreenColor(0, 0, 0), 1);
    g_EngineHooks.present();
    AbortDownload();
    g_SceneModules.releaseCachedGraphics();
    g_StateLinks.resetFontHandleCache();
    g_PictureList.Clear(true);
    LoadIconImages();
    g_EngineState.SceneState = 0;
    g_EngineState.halted = true;
}

// Tests held keys, not fresh presses, so it stays true for as long as they are down. KeyEnabled
// can block Print Screen but not the system key.
bool ScreenShotRequested() {
    if (!g_EngineHooks.windowActive() || g_GameIni.ScreenShotFlag == 0 || !Allowed(kScreenShotByte)) return false;
    const Game_InputState& in = g_InputState;
    return in.SystemKeyHeld || (g_SystemKeyPlatform.printScreenDown() && in.KeyEnabled[kPrintScreenKey]);
}

// Returns false if no graph could be created or the file was not saved; the save call reports
// success as 0. The temporary graph is deleted in both outcomes of the save.
bool SaveScreenShot(const std::string& name) {
    const int graph = DuZiz::CreateRenderTargetGraph(ScreenWidth, ScreenHeight, 0);
    if (graph == -1) return false;
    DuZiz::CopyDrawScreenToGraph(ScreenWidth, ScreenHeight, graph);
    const int saved = DuZiz::SaveGraphToPngFile(graph, name.c_str());
    DuZiz::DeleteGraph(graph);
    return saved == 0;
}

// Called after the picture is saved, so the notice is not in it. Positions are worked out in
// unscaled rows and then multiplied: height 480 at scale 2 gives 240 rows, a band from 192 to 288,
// and text at 228 and 252 before the shift d, which is -20 for tile size 16.
void DrawScreenShotNotice(const std::string& name) {
    const int font = DuZiz::CreateFontToHandle(nullptr, 12, -1, DuZiz::ZO_ZAZEVERU_NORMAL, -1, -1);
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    const int h = ScreenHeight / scale;
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 180);
    DuZiz::DrawBoxFront(0, int(h * 0.4 * scale), ScaledScreenWidth(), int(h * 0.6 * scale),
                        DuZiz::PackScreenColor(0, 90, 0), 1);
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    int d = 0;
    if (TileSize == 16 && scale == 1) d = -10;
    if (TileSize == 16 && scale == 2) d = -20;
    const uint32_t white = DuZiz::PackScreenColor(255, 255, 255), edge = DuZiz::PackScreenColor(0, 0, 0);
    const int centre = ScreenWidth / scale / 2 * scale;
    const char* taken = LocalizeText("スクリーンショットを撮影しました");
    DuZiz::DrawStringWithFont(centre - DuZiz::GetStringWidthWithFont(taken, -1, font) / 2, d + int(h / 2.1) * scale,
                              taken, white, font, edge);
    DuZiz::DrawStringWithFont(centre - DuZiz::GetStringWidthWithFont(name.c_str(), -1, font) / 2,
                              d + int(h / 1.9) * scale, name.c_str(), white, font, edge);
    DuZiz::DeleteFontHandle(font);
    g_EngineHooks.present();
}

// True only during the HandleSystemKeys call made from the notice, which limits the nesting to one
// level.
bool g_InScreenShotNotice = false;

// Waits for the player as the error box does.
void WaitAfterScreenShot() {
    const EngineHooks& h = g_EngineHooks;
    KeyReplayWaitOutsideFrames outsideFrames;
    for (;;) {
        h.messageStep();
        if (h.messageStep() != 0) {
            // A non-zero step result means the program is to end: scene state -1 and the raised
            // command count are left for the callers to see.
            g_EngineState.commandsThisFrame = kQuitBudget;
            g_EngineState.SceneState = -1;
            return;
        }
        g_InputState.Update();
        const Game_InputState& in = g_InputState;
        // The wait ends here even if the key turns out to be switched off and does nothing.
        if (in.F12Held || in.F11Held) {
            // The keys run once from here; a system key still held must not
            // take the next screenshot inside this one's notice, which would
            // nest a notice a frame for as long as the keys stay down.
            g_InScreenShotNotice = true;
            HandleSystemKeys();
            g_InScreenShotNotice = false;
            // The notice's window title goes as after a confirmation;
            // nothing else would put the plain title back.
            g_EngineState.infoLineMode = TestPlay ? -11 : -10;
            return;
        }
        if (in.ConfirmPressed || in.EscapePressed || in.MouseLeftPressed || in.MouseRightPressed) {
            g_EngineState.infoLineMode = TestPlay ? -11 : -10;
            return;
        }
        // About 60 passes a second, so the wait does not take a whole processor core.
        h.waitMs(16);
    }
}

// The busy title is set before the slow save. On failure the log gets the file name and
// infoLineMode is reset at once, as there is no notice whose end would do it.
void TakeScreenShot() {
    DuZiz::SetWindowTitleText(LocalizeText("スクリーンショット撮影中です、しばらくお待ち下さい"));
    int t[6] = {};
    // The array order, year to second, must match the parameters of ScreenShotFileName. Two
    // pictures within one second get the same name.
    g_SystemKeyPlatform.localTime(t);
    const std::string name = ScreenShotFileName(t[0], t[1], t[2], t[3], t[4], t[5]);
    if (!SaveScreenShot(name)) {
        DuZiz::AddLogTextChar((std::string(LocalizeText("スクリーンショットの保存に失敗しました.")) + " " + name + "\n").c_str());
        g_EngineState.infoLineMode = TestPlay ? -11 : -10;
        return;
    }
    DrawScreenShotNotice(name);
    WaitAfterScreenShot();
}

// Gives the size of the primary display in pixels, whichever display the window is on.
void DefaultDisplaySize(int* w, int* h) {
    *w = GetSystemMetrics(SM_CXSCREEN);
    *h = GetSystemMetrics(SM_CYSCREEN);
}
// SendMessage returns only after the window has handled the command, so the scale calls that
// follow it work on the restored window.
void DefaultRestore() { SendMessageW(static_cast<HWND>(MainWindowHandle), WM_SYSCOMMAND, SC_RESTORE, 0); }
void DefaultMaximise() { SendMessageW(static_cast<HWND>(MainWindowHandle), WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
// The high bit tells whether the key is down now; the low bit, a press since an earlier query, is
// ignored.
bool DefaultPrintScreenDown() { return (GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != 0; }
void DefaultLocalTime(int out[6]) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    out[0] = t.wYear;
    out[1] = t.wMonth;
    out[2] = t.wDay;
    out[3] = t.wHour;
    out[4] = t.wMinute;
    out[5] = t.wSecond;
}

const SystemKeyPlatform kDefaultPlatform = {DefaultDisplaySize, DefaultRestore, DefaultMaximise,
                                            DefaultPrintScreenDown, DefaultLocalTime};

// The steps both reloads share; `recreate` 1 deletes and creates the
// cached graphics anew, 0 loads the images into the graphics that exist.
void ReloadGraphics(int recreate) {
    // Relative image paths are resolved from the current directory, so it is put back to the
    // program folder before anything is loaded.
    SetCurrentDirectoryW(Utf8ToWide(ProgramFolderPath).c_str());
    // Either window may not exist yet when a reload comes early.
    if (g_ChoiceWindow) g_ChoiceWindow->LoadCursorImage();
    if (g_MessageWindow) g_MessageWindow->LoadCursorImage();
    ReLoadGraphic(recreate);
    LoadIconImages();
    ReloadPictureImages(recreate);
    g_EngineState.RestoreScreenBuffers();
    g_EngineState.LoadTransitionImage(-2, 0, false);
    g_EngineState.tilesetChanged = true;
}

} // namespace

// A changeable copy; the constant table stays intact, so a replaced entry can be put back from
// DefaultSystemKeyPlatform.
SystemKeyPlatform g_SystemKeyPlatform = kDefaultPlatform;
const SystemKeyPlatform& DefaultSystemKeyPlatform() { return kDefaultPlatform; }

// Month, day and time are padded to two digits, so month 3 and day 5 give 0305 and the names sort
// by time within a year.
std::string ScreenShotFileName(int year, int month, int day, int hour, int minute, int second) {
    return FormatText("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", year, month, day, hour, minute, second);
}

// The tests are independent, so several keys can act in one call, in this order. In test play F9
// both switches the mouse clip, where allowed, and opens the variable list.
void HandleSystemKeys() {
    const Game_InputState& in = g_InputState;
    Game_EngineState& e = g_EngineState;
    if (in.F2Pressed && g_GameIni.SelectedText_to_ClipBoard_F2 == 1) CopySelectedTextToClipboard();
    if (TestPlay && in.F3Pressed) {
        if (DebugWindowOpen == 0) CreateDebugWindow(GetModuleHandleW(nullptr));
        else DestroyDebugWindow();
    }
    if (in.F4Pressed && Allowed(kWindowSizeByte)) StepWindowSize();
    // Cycles 0, 1, 2 and back to 0.
    if (in.F5Pressed && Allowed(kFrameSkipByte)) SetFrameSkipMode((g_SystemState.frameSkipMode + 1) % 3);
    if (in.F8Pressed && Allowed(kInfoByte)) e.infoLineMode = (e.infoLineMode + 1) % 2;
    if (TestPlay && in.F7Pressed) ShowPictureListScreen();
    if (in.F9Pressed && e.mouseClipAllowed != 0) {
        e.ClipMouseCursor(1 - e.mouseClip);
        e.infoLineMode = -10;
    }
    if (TestPlay && in.F9Pressed) ShowVariableListScreen();
    // In test play plain F11 is taken by the data reload, so the screen switch needs Shift there
    // and ignores the game's own byte.
    if ((!TestPlay && in.F11Pressed && Allowed(kScreenModeByte)) || (TestPlay && in.ShiftHeld && in.F11Pressed))
        SwitchScreenMode();
    if (TestPlay && in.F11Pressed && !in.ShiftHeld) ReloadEditedData();
    if (in.F12Pressed && g_GameIni.F12_Reset != 0 && Allowed(kResetByte)) ResetToTitle();
    // Checked before the Windows key is read, so a press is served by a later call at the
    // earliest, when the window is active again.
    if (PendingScreenRestore == 1 && DuZiz::IsWindowActive() && g_GameIni.WindowModeFlag == 0) {
        DuZiz::SetWindowScale(1.0, -1.0);
        ReloadAllGraphics();
        ApplyCursorSetting();
        PendingScreenRestore = 0;
    }
    if (in.WindowsKeyPressed) PendingScreenRestore = 1;
    // Comes last because it can block until the player answers; the other keys of this call have
    // been handled by then.
    if (!g_InScreenShotNotice && ScreenShotRequested()) TakeScreenShot();
}

// Takes the choice under the cursor if there is one, otherwise the string picture nearest the end
// of the list that passes the tests. If none does, the clipboard keeps its content.
void CopySelectedTextToClipboard() {
    if (g_GameIni.SelectedText_to_ClipBoard_F2 < 1 || g_GameIni.ClipBoard_Use < 1) return;
    const Game_EngineState& e = g_EngineState;
    std::string text;
    // The range check also guards the index into choiceTexts, with -1 or any other value outside
    // it leading to the pictures.
    if (e.choiceCursor >= 0 && e.choiceCursor <= 9) {
        text = e.choiceTexts[e.choiceCursor];
    } else {
        auto& pictures = g_PictureList.pictures;
        auto it = pictures.rbegin();
        for (; it != pictures.rend(); ++it)
            if (it->isString && GetPictureProperty(*it, 8) == 1 && it->drawnOpacity >= 1) break;
        if (it == pictures.rend()) return;
        text = it->textState.SourceText;   // a string picture keeps its text there
    }
    // The second pass works on the result of the first, so codes that only appear once others are
    // replaced are converted too.
    SetClipboardText(CodedTextToPlain(CodedTextToPlain(text)));
}

// For use after a change of screen mode, where the graphics have to be created anew.
void ReloadAllGraphics() { ReloadGraphics(1); }

// Keeps the existing graphics and fills them again, so handles held elsewhere stay the same. The
// result is 0 in every case.
int RestoreGraphicsAfterReset() {
    ReloadGraphics(0);
    return 0;
}
