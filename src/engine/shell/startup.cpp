// Program start-up: data mode, command line, message language, data
// folders and archive probe, Game.dat, screen and window settings, the
// library start, private fonts; then the title step and the main loop.
#include "engine/picture/screen_mask.h"
#include "engine/picture/text_renderer.h"
#include "font_input/input/input.h"
#include "core/char_code.h"
#include "core/library.h"
#include "core/log.h"
#include "core/window.h"
#include "data/archive_cache.h"
#include "data/archive_cipher.h"
#include "data/archive_probe.h"
#include "data/file_layer.h"
#include "data/stream_function_table.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "sound_movie/sound_playback.h"
#include "engine/messages/localize.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/archive_mount.h"
#include "engine/shell/command_line.h"
#include "core/frame_wait.h"
#include "engine/shell/debug_window.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/graph_load.h"
#include "graphics/gpu/graphics_device.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/info_display.h"
#include "engine/shell/system_keys.h"
#include "engine/shell/error_report.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/http_download.h"
#include "engine/shell/message_box.h"
#include "engine/shell/program_assembly.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound_manager.h"
#include "engine/shell/startup_steps.h"
#include "engine/picture/message_window.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "graphics/graph/display_modes.h"
#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kMaxProgramFolderLength = 210;   // characters; longer paths break the file layer
constexpr int kMaxMonitors = 32;
constexpr size_t kScreenFilterByte = 18;

// A view of an array that the caller owns; count is the number of rectangles filled so far and
// never passes capacity.
struct MonitorRectList {
    RECT* rects;
    int count;
    int capacity;
};

// The monitor enumeration callback: appends each monitor's rectangle while
// the list has room, and always goes on.
BOOL CALLBACK CollectMonitorRect(HMONITOR, HDC, LPRECT monitorRect, LPARAM listParam) {
    auto* list = reinterpret_cast<MonitorRectList*>(listParam);
    if (list->count < list->capacity) list->rects[list->count++] = *monitorRect;
    return TRUE;
}

// The text and the caption are looked up in the message table first and formatted afterwards,
// because the table is searched with the pattern that still holds its %s. Both arguments are UTF-8
// and fill the %s in order; a text with a single %s leaves arg2 unused.
void ErrorBox(const char* text, const std::string& arg, const char* caption, void* owner = nullptr,
              const std::string& arg2 = {}) {
    // "Error!" reads the same in every language and is no message of the table.
    const char* shownCaption = std::string(caption) == "Error!" ? caption : LocalizeText(caption);
    ShowMessageBox(FormatText(LocalizeText(text), arg.c_str(), arg2.c_str()).c_str(), shownCaption, owner, MB_OK);
}

// Packs the executable's file version into one number: major x 100 plus minor / 10, so major 3 and
// minor 310 give 331. The integer division drops the last digit of minor, and 315 gives 331 as
// well. Returns 0 when the version resource is missing or unreadable.
int ReadProgramVersion() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, 261);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return 0;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return 0;
    // VerQueryValueW points info into block, so the fields must be read while block is alive.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info) return 0;
    int major = HIWORD(info->dwFileVersionMS), minor = LOWORD(info->dwFileVersionMS);
    return major * 100 + minor / 10;
}

// The English name of the system locale's language, such as "Japanese", which RunEngine compares
// to choose the message language. A failed query gives an empty text, which counts as not
// Japanese.
std::string SystemLanguage() {
    char name[128] = {};
    if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name) <= 0) return {};
    return name;
}

// The archive key material of this run: the pass text the reader's cipher
// was given and the key block built from it (both built at run time).
std::string g_archivePass;
// Points into the buffer of g_archivePass, or is null when that is empty. The archive reader is
// given the address of this variable, so it must live as long as the program, and it must be set
// again after every change of g_archivePass.
const char* g_archivePassPointer = nullptr;
int g_archiveCipherVersion = 0;

const char* ArchivePassPointer() { return g_archivePassPointer; }

// The cipher version and data mode of a probe result: the generations of
// the table cipher are held as encrypted images in memory (data mode 2);
// every other generation is read in key mode.
void SetUpArchiveKeys(int probe, const std::wstring& programFolder) {
    int version = probe;
    // Probe result 13 is handled as version 331, so it ends in data mode 2 too; versions other
    // than 331 and 1010 leave DataMode as it was.
    if (probe == 13) version = 331;
    if (version == 331 || version == 1010) DataMode = 2;
    g_archivePass = DuZiz::GetArchivePassString(programFolder, version);
    // Taken only after the assignment above, which may move the text to another buffer.
    g_archivePassPointer = g_archivePass.empty() ? nullptr : g_archivePass.c_str();
    g_archiveCipherVersion = version;
    DuZiz::SetArchiveCipherVersion(version, &g_archivePassPointer);
}

// The folder for the next start serves one start, also when it is
// refused: it goes from Game.ini, and every other setting stays as the
// player left it. Kept there, it would stop every later start as well.
void ConsumeRefusedNextBootFolder() {
    int start = 0;
    // The read at the start of RunEngine asked for none of these five values, so they are fetched
    // here before the file is written back. The start mark also goes back as it was read.
    ReadGameIni(&start, &g_GameIni.SoftModeFlag, &g_GameIni.WindowModeFlag, &g_GameIni.SEandBGM,
                &g_GameIni.FrameSkip);
    g_GameIni.NextBoot_BasicFolder.clear();
    WriteGameIni(start, g_GameIni.FrameSkip);
}

// Hands on the pass, version and key block that SetUpArchiveKeys prepared, so that must have run
// first. RunEngine calls this with -1 and 0 before it looks for Game.dat and with 1 after the
// private fonts are registered.
void MountDataArchives(int mode) {
    MountArchives(mode, ArchivePassPointer(), g_archiveCipherVersion, DuZiz::GetArchiveKeyBlock(),
                  Utf8ToWide(ArchiveExtension));
}

// Asks Windows directly, so a file inside an archive does not count, and neither does a folder.
bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ReplaceAll(std::wstring s, const std::wstring& from, const std::wstring& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: an empty text is found at every position and the
    // loop would not end.
    for (size_t at = 0; (at = s.find(from, at)) != std::wstring::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// Files matching `pattern` in the current folder, in the order listed.
template <class Fn>
void ForEachFile(const wchar_t* pattern, Fn fn) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    // No match is no error: fn is simply not called.
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // The name comes without a folder, so fn can open it only while the searched folder is
        // still the current one.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) fn(std::wstring(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Probes the archives of the data folder (called when the folder exists
// but no archive of its name does). Returns the probe result, or a value
// below -9 after a message that stops start-up.
int ProbeDataFolderArchives() {
    // ForEachFile lists the current folder and hands out bare names, so the folder must stay
    // current until the last probe is done.
    SetCurrentDirectoryW(Utf8ToWide(DataFolderPath).c_str());
    int result = 0, remembered = 0;
    std::wstring rememberedName;
    bool stop = false;
    ForEachFile((L"*" + Utf8ToWide(ArchiveExtension)).c_str(), [&](const std::wstring& name) {
        // The listing cannot be broken off from inside, so after a refusal the remaining files are
        // passed over here and the player sees one message only.
        if (stop) return;
        int v = ProbeArchiveVersion(name);
        std::string n8 = WideToUtf8(name);
        // A file that probes as -2 does not decide the result; it falls back to the version
        // remembered so far. After an archive of version 331 the result stays 331; with none
        // before it, it is 0.
        if (v == -2) { result = remembered; return; }
        // All archives with a version from 10 to 1999 must agree. The first one sets the version
        // to compare with, and its name is kept for the message: 331 followed by 1010 names both
        // files and stops.
        if (v >= 10 && v <= 1999) {
            if (remembered == 0) { remembered = v; rememberedName = name; }
            else if (v != remembered) {
                ErrorBox("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                         WideToUtf8(rememberedName), "Error!", DuZiz::GetMainWindowHandle(), n8);
                stop = true;
                return;
            }
        } else if (v == -3) {
            ErrorBox("以下の暗号化データは、現在の Kivo.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                     n8, "Error!", DuZiz::GetMainWindowHandle());
            stop = true;
            return;
        } else if (v == 9) {
            ErrorBox("以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                     n8, "Error!", DuZiz::GetMainWindowHandle());
            stop = true;
            return;
        }
        result = v;
    });
    // Put back on the refused path too, since the early returns above leave only the lambda.
    SetCurrentDirectoryW(Utf8ToWide(ProgramFolderPath).c_str());
    // -100 lies below the -9 limit that RunEngine tests, so it cannot be mistaken for a probe
    // value.
    return stop ? -100 : result;
}

// Loads the font files of the program folder and then of the data folder for this process only
// (FR_PRIVATE), and lists their names in PrivateFontList. The list is emptied first, so a second
// call does not double its entries.
void RegisterPrivateFonts() {
    PrivateFontList.clear();
    std::wstring programFolder = Utf8ToWide(ProgramFolderPath);
    SetCurrentDirectoryW(programFolder.c_str());
    for (const wchar_t* pattern : {L"*.ttf", L"*.ttc", L"*.otf", L"*.fnt"})
        ForEachFile(pattern, [](const std::wstring& name) {
            PrivateFontList.push_back(name);
            AddFontResourceExW(name.c_str(), FR_PRIVATE, nullptr);
        });
    // Fails when there is no data folder on the disk, for example when the data is one archive;
    // its fonts are then left out.
    if (SetCurrentDirectoryW(Utf8ToWide(DataFolderPath).c_str())) {
        std::wstring prefix = Utf8ToWide(DataFolder);
        for (const wchar_t* pattern : {L"*.ttf", L"*.ttc"})
            ForEachFile(pattern, [&](const std::wstring& name) {
                // The font is loaded by its bare name because the data folder is current here, but
                // it is listed with the data folder in front, which fits once the program folder
                // is current again.
                AddFontResourceExW(name.c_str(), FR_PRIVATE, nullptr);
                PrivateFontList.push_back(prefix + name);
            });
    }
    SetCurrentDirectoryW(programFolder.c_str());
}

// The rectangle of the monitor under the mouse cursor (the debug window
// keeps inside it).
void FindMonitorUnderCursor() {
    POINT cursor = {};
    GetCursorPos(&cursor);
    // With the nearest-monitor flag a monitor is found even when the cursor lies outside all of
    // them.
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    RECT rects[kMaxMonitors] = {};
    MonitorRectList list = {rects, 0, kMaxMonitors};
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<LPARAM>(&list));
    MONITORINFO info = {};
    // GetMonitorInfoA checks this size and fails when it is not set.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) return;
    // Only a listed rectangle equal to the cursor's monitor is taken over; without a match
    // MonitorRect keeps its former values.
    for (int i = 0; i < list.count; ++i) {
        if (EqualRect(&rects[i], &info.rcMonitor)) {
            MonitorRect[0] = rects[i].left;
            MonitorRect[1] = rects[i].top;
            MonitorRect[2] = rects[i].right;
            MonitorRect[3] = rects[i].bottom;
            return;
        }
    }
}

} // namespace

// Turns true when LoadStartupDatabases has both loaded the databases and rebuilt the name index.
bool DatabasesLoadedAtStartup = false;

// Turns the values of Game.dat into tile size, screen size and frame step, so LoadGameDat must
// have run. ApplyStartWindowScale later divides by the ScreenWidth and ScreenHeight set here.
void ApplyScreenSettings(int desktopDepth) {
    const BasicGameData& g = g_BasicGameData;
    int colorBits = desktopDepth == 16 ? 16 : 32;
    int tile = g.bytes[0];
    // A size other than these four leaves TileSize unchanged.
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) TileSize = tile;
    int w = g.shorts[16], h = g.shorts[17];
    ScreenScale = g.bytes[32];
    // Overrides the scale of byte 32 for this one size: 320 x 240 becomes a screen of 640 x 480.
    if (g.bytes[21] == 1 && w == 320 && h == 240) ScreenScale = 2;
    if (ScreenScale < 1) ScreenScale = 1;   // the authoring tool never writes 0; keep the screen visible
    ScreenWidth = w * ScreenScale;
    ScreenHeight = h * ScreenScale;
    DuZiz::ChangeScreenMode(ScreenWidth, ScreenHeight, colorBits, 60);
    DuZiz::SetWindowSizeChangeEnable(1);
    // Byte 18 set to 1 asks for a smoothed (bilinear) screen when the
    // window or the full-screen letterbox stretches it; any other value
    // keeps hard pixels.
    DuZiz::SetScreenStretchFilter(g.bytes[kScreenFilterByte] == 1 ? 0 : 1);
    int fps = g.bytes[4];
    // The step in 60-per-second frames: 30 fps gives 2, 60 gives 1. A rate below 1 counts as 1,
    // which avoids a division by zero and gives 60; a rate above 60 divides to 0 and is raised to
    // 1 below.
    FrameInterval = 60 / (fps < 1 ? 1 : fps);
    if (FrameInterval < 1) FrameInterval = 1;
    g_SystemState.Reset();
}

void ApplyLibrarySwitches() {
    BasicGameData& g = g_BasicGameData;
    // Pictures take their alpha from their own file only.
    DuZiz::DisableAlphaImageFileSearch();
    // Games of data version 210 or less keep the older volume curve.
    if (g.shorts.size() > 15 && g.shorts[15] <= 210) DuZiz::SetSoundVolumeCurveFlag(1);
    SystemLanguageName = SystemLanguage();
    DuZiz::SetRunInBackground(1);
    MidiAvailable = 1;
    // Both bytes are raised to at least 4. They are compared as signed values, so 128 to 255 count
    // as negative and become 4 as well: 200 reads as -56.
    for (int i : {15, 16})
        if (int8_t(g.bytes[i]) < 4) g.bytes[i] = 4;
}

void SelectStartupDisplay() {
    DuZiz::GetDisplayCount();
    // The setting counts displays from 1 and the library from 0, so 2 selects display 1. With 0 or
    // less no display is fixed, and MonitorRect is taken from the monitor under the cursor.
    if (g_GameIni.Display_Number > 0) {
        DuZiz::SelectDisplay(g_GameIni.Display_Number - 1);
        return;
    }
    DuZiz::SelectDisplay(-1);
    FindMonitorUnderCursor();
}

// Only a WindowModeFlag of 1 ends in window mode. 0 and -1 both go full screen, -1 after choosing
// the exact mode and 0 after maximising the window if it exists already.
void ApplyWindowModeSetting() {
    if (g_GameIni.WindowModeFlag == -1) DuZiz::SelectExactFullScreenMode();
    if (g_GameIni.WindowModeFlag == 0) {
        DuZiz::SetWindowStyleIndex(2);
        if (void* window = DuZiz::GetMainWindowHandle())
            SendMessageW(static_cast<HWND>(window), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    }
    DuZiz::ChangeWindowMode(g_GameIni.WindowModeFlag == 1);
    if (g_GameIni.Old_DirectX_Use == 1) DuZiz::SelectDirect3D9WithoutEx();
}

void ConnectEngineToWindow() {
    MainWindowHandle = DuZiz::GetMainWindowHandle();
    DuZiz::SetMessageHook(EngineWindowHook);
    // A pure black pixel of an image is black, not the transparent colour.
    DuZiz::DisableTransColorToAlphaConversion();
    DeleteErrorLog();
    DuZiz::AddLogTextChar("Start1");
    DuZiz::ClearWindowHookHandled();
    UpdateWindowTitle(1);
}

// The name index is rebuilt from what was just loaded, so the order matters. RunEngine mounts the
// last group of archives before this.
void LoadStartupDatabases() {
    LoadAllDatabases(false);
    RebuildDatabaseNameIndex();
    DatabasesLoadedAtStartup = true;
}

namespace {

void ApplyStartWindowScale() {
    // The scale is in thousandths. A value above 0 in Game.ini wins over the game's own, and 0 in
    // both means 1000, the plain size.
    int s = g_GameIni.StartWindowScale > 0 ? g_GameIni.StartWindowScale : g_BasicGameData.shorts[22];
    if (s == 0) s = 1000;
    float requested = float(s) * 0.001f;
    // The largest scale at which the window still fits the primary monitor. A 1280 x 720 game with
    // 1920 x 1017 usable pixels gives min(1.5, 1.4125), so a requested 1.5 is cut to 1.4125.
    float fit = std::min(float(GetSystemMetrics(SM_CXFULLSCREEN)) / float(ScreenWidth),
                         float(GetSystemMetrics(SM_CYFULLSCREEN)) / float(ScreenHeight));
    float scale = requested < fit ? requested : fit;
    DuZiz::SetWindowScale(scale, -1.0);
}

} // namespace

// Sets 1 when an archive lies in the program folder or the data folder, else -1. The third value,
// 2, comes from SetUpArchiveKeys.
void DetectDataMode() {
    std::wstring folder = GetProgramFolderW();
    bool found = FolderHasDataArchive(folder) || FolderHasDataArchive(folder + Utf8ToWide(DataFolder));
    DataMode = found ? 1 : -1;
}

// Runs the whole program: start-up in a fixed order, then title and main loop until the game ends.
// Each return gives -1, so the value does not tell a refused start from a normal end.
int RunEngine(void* instance, const char* commandLine) {
    std::string raw = commandLine ? commandLine : "";
    AssembleProgram();
    ResetDownloadState();
    CommandLineText = SystemCodePageToUtf8(raw);
    TestPlay = 0;
    ProgramVersion = ReadProgramVersion();

    // The line is split while still in the system code page; the tokens become UTF-8 one by one
    // afterwards.
    std::vector<std::string> tokens = SplitCommandLine(raw);
    for (auto& t : tokens) t = SystemCodePageToUtf8(t);
    CommandLineOptions options = ParseCommandLineTokens(tokens);
    TestPlay = options.testPlay;
    DebugWindowRequested = options.debugWindow;
    // Must come before DataFolderPath and the archive path are built from it. The name has to end
    // in a slash, because the archive path drops its last character.
    if (!options.dataFolder.empty()) DataFolder = options.dataFolder;

    // The engine's text is UTF-8: make it the library's narrow format
    // before anything passes text to the library.
    DuZiz::UpdateLogEnabledFromSetting(LogSetting);
    DuZiz::UseUtf8AsCharEncoding();
    // Chosen before the first message box, since the texts go through LocalizeText: 0 for a
    // Japanese system, 1 for all others.
    MessageLanguage = 1;
    if (SystemLanguage() == "Japanese") MessageLanguage = 0;

    std::wstring programFolder = GetProgramFolderW();
    // The limit itself is refused, so 209 characters is the longest folder path accepted.
    if (programFolder.size() >= kMaxProgramFolderLength) {
        ErrorBox("起動されたフォルダのパスが長すぎて起動できませんでした。\r\n起動を中断します。\r\n\r\n%s\r\n\r\n上のフォルダにゲームデータファイルを移動させて起動し直してみてください。",
                 WideToUtf8(programFolder), "エラー");
        ExitProcess(0);
    }
    HDC screen = GetDC(nullptr);
    // Bits per pixel of the desktop, such as 1 plane x 32 bits = 32. It decides the colour depth
    // of the screen and whether window mode is possible.
    int desktopDepth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);

    if (TestPlay) DuZiz::AddLogTextChar(LocalizeText("Main 初期化開始\n"));
    // The keyboard and the mouse read DirectInput on every Windows version.
    DuZiz::EnableDirectInputKeyboardAlways();
    DuZiz::ApplyWindowIcon();
    DuZiz::RequestHardwareRendering(1);

    ProgramFolderPath = WideToUtf8(programFolder);
    for (size_t i = 4; i < ProgramFolderPath.size(); ++i)
        if (ProgramFolderPath[i] == '\\') ProgramFolderPath[i] = '/';
    DataFolderPath = ProgramFolderPath + DataFolder;
    if (TestPlay && FileExists(programFolder + L"Game_PosErrorStop.txt")) TestPlayFlags |= 1;

    // Archives: the one named after the data folder, else those inside it.
    DuZiz::InstallArchiveStreamFunctions();
    DuZiz::FileEnableArchive();
    MergeDownloadFolder();
    DuZiz::SetArchiveCipherVersion(0, nullptr);
    DuZiz::GetArchivePassString(programFolder, -1);
    // The last character of DataFolder, its slash, is cut off: with "Data/" the archive sought is
    // "Data" plus the extension, next to the folder.
    std::string archivePath = ProgramFolderPath + DataFolder.substr(0, DataFolder.size() - 1) + ArchiveExtension;
    int probe = ProbeArchiveVersion(Utf8ToWide(archivePath));
    if (probe == -1) {
        ErrorBox("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                 ProgramFolderPath + DataFolder, "Error!");
        return -1;
    }
    if (probe == -3) {
        ErrorBox("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", archivePath, "Error!");
        return -1;
    }
    // The folder is there but no archive carries its name, so the archives inside it decide. That
    // call turns -2 into a remembered version and stops at 9, so the test after it concerns the
    // archive named after the folder.
    if (probe == 0) {
        DuZiz::GetArchivePassString(programFolder, 0);
        probe = ProbeDataFolderArchives();
        if (probe < -9) return -1;
    }
    if (probe == -2 || probe == 9) {
        ErrorBox("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                 archivePath, "Error!");
        return -1;
    }
    SetUpArchiveKeys(probe, programFolder);
    std::wstring extension = Utf8ToWide(ArchiveExtension);
    // The dot is removed for the library, so ".abc" is passed as "abc".
    if (!extension.empty() && extension[0] == L'.') extension.erase(0, 1);
    DuZiz::FileSetArchiveExtension(extension.c_str());
    DuZiz::FileSetArchiveKeyString(nullptr);
    DuZiz::FilePreferArchive();

    // Basic-data folders: -basic, -basic2, NextBoot_BasicFolder, "BasicData/".
    BasicFolderList.clear();
    ReadGameIni(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The order of this list is the order of preference: the search below stops at the first
    // folder that holds a Game.dat.
    if (!options.basicFolder1.empty()) BasicFolderList.push_back(Utf8ToWide(options.basicFolder1));
    if (!options.basicFolder2.empty()) BasicFolderList.push_back(Utf8ToWide(options.basicFolder2));
    // SIZE_MAX matches no index, so without a next-start folder the test in the loop below never
    // holds.
    size_t nextBootEntry = SIZE_MAX;
    if (!g_GameIni.NextBoot_BasicFolder.empty()) {
        nextBootEntry = BasicFolderList.size();
        BasicFolderList.push_back(Utf8ToWide(g_GameIni.NextBoot_BasicFolder + "/"));
    }
    // The fallback, kept last. Both loops below stop one entry short of it, so it is neither
    // checked for forbidden characters nor searched, and BasicDataFolder keeps its former value
    // when no other folder fits.
    BasicFolderList.push_back(L"BasicData/");
    for (size_t i = 0; i + 1 < BasicFolderList.size(); ++i) {
        if (IsAllowedBasicFolder(BasicFolderList[i])) continue;
        std::string entry = WideToUtf8(BasicFolderList[i]);
        entry.pop_back();
        ErrorBox("引数 %s に「..」や「:」の文字は使用できません。\r\n起動を中断します。\r\n\r\n[ %s ]",
                 "-basic / -basic2", "Error!", nullptr, entry);
        if (i == nextBootEntry) ConsumeRefusedNextBootFolder();
        ShutDownGame();
    }
    // Mounted before the search for Game.dat, which may lie inside one of these archives.
    MountDataArchives(-1);
    MountDataArchives(0);
    for (size_t i = 0; i + 1 < BasicFolderList.size(); ++i) {
        std::wstring path = ReplaceAll(Utf8ToWide(DataFolderPath) + BasicFolderList[i] + L"Game.dat", L"\\", L"/");
        // Through the file layer, so a Game.dat inside a mounted archive counts.
        DuZiz::FindFileData found;
        DuZiz::FindHandle find = DuZiz::FileFindFirst(WideToUtf8(path).c_str(), &found);
        if (find != -1) DuZiz::FileFindClose(find);
        if (find != -1) {
            BasicDataFolderW = BasicFolderList[i];
            BasicDataFolder = WideToUtf8(BasicDataFolderW);
            break;
        }
    }
    IconFolder = BasicDataFolder;

    LoadGameDat(DataFolder + BasicDataFolder + "Game.dat", 1, "");
    const BasicGameData& g = g_BasicGameData;
    if (g.strings.size() >= 14 && !g.strings[13].empty()) IconFolder = g.strings[13] + "/";
    ApplyLibrarySwitches();
    if (TestPlay) DuZiz::AddLogTextChar(LocalizeText("ゲーム基本情報ファイル読み込み完了\n"));

    ApplyScreenSettings(desktopDepth);

    int start = 0;
    ReadGameIni(&start, &g_GameIni.SoftModeFlag, &g_GameIni.WindowModeFlag, &g_GameIni.SEandBGM,
                &g_GameIni.FrameSkip);
    MarkGameIniReadInFull();
    // Has to come before ApplyWindowModeSetting, which acts on the flag changed here.
    if (desktopDepth == 24 && g_GameIni.WindowModeFlag == 1) {
        g_GameIni.WindowModeFlag = 0;
        ShowMessageBox(LocalizeText("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                       LocalizeText("画面モード調整"), nullptr, MB_OK);
    }
    // Its entry is already in BasicFolderList. It is cleared before Game.ini is written below, so
    // that it serves this start only.
    g_GameIni.NextBoot_BasicFolder.clear();
    SelectStartupDisplay();
    ApplyWindowModeSetting();
    // A start mark of 1 was left by a run that never got past the library start. Window mode is
    // forced for this run, overriding the mode applied just above.
    if (start == 1) {
        g_GameIni.WindowModeFlag = 1;
        DuZiz::ChangeWindowMode(1);
        ShowMessageBox(LocalizeText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                       LocalizeText("起動中です、初期化処理を行っています"), nullptr, MB_OK);
    }

    // Software mode: no device at all, and images converted as they are made.
    if (g_GameIni.SoftModeFlag == 1) {
        DuZiz::RequestHardwareRendering(0);
        DuZiz::SetDirect3D11Allowed(0);
        DuZiz::SetAlwaysConvertImageOnCreate();
    }

    // Sets the start mark before the risky part, the library start, and the write of 0 after it
    // takes it back. If the program dies in between, the 1 stays in Game.ini and the next start
    // reports it.
    WriteGameIni(1, 0);
    DuZiz::SetWindowStyleIndex(7);
    UpdateWindowTitle(-1);
    DuZiz::SetWindowScale(1.0, -1.0);
    ApplyStartWindowScale();

    if (DuZiz::LockedInitializeLibrary() != 0) {
        ShowMessageBox(LocalizeText("起動に失敗しました。\r\nすでにKivo.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもKivoを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からKivoプロセスを切ってください。"),
                       LocalizeText("エラー"), nullptr, MB_OK);
        // This failure has been reported already, so the mark is taken back and the next start
        // does not announce it again.
        WriteGameIni(0, 0);
        ShutDownGame();
    }
    WriteGameIni(0, 0);
    UpdateWindowTitle(0);
    ShowLoadingScreen(-1000);
    // Eleven steps from -100 to 0 with a wait of 16 ms each, so this lasts at least 176 ms.
    for (int p = -100; p <= 0; p += 10) {
        ShowLoadingScreen(p);
        DuZiz::WaitMilliseconds(16);
    }
    SetTextRenderer(LibraryTextRenderer());
    // No mask screen or mask is left from before.
    g_ScreenMaskCalls.teardown();
    g_ScreenMaskCalls.deleteAll();

    RegisterPrivateFonts();
    MountDataArchives(1);
    ArchivesMounted = 1;
    ShowLoadingScreen(7);
    ConnectEngineToWindow();
    // Both 1 and -1 allow the debug window; only mode 0 suppresses it.
    if (DebugWindowRequested == 1 && g_GameIni.WindowModeFlag != 0) CreateDebugWindow(instance);
    StartMidiPlayer();
    StartupClipboardText = GetClipboardText();
    DuZiz::AddLogTextChar("Start2");
    ShowLoadingScreen(12);
    LoadStartupDatabases();

    // One scene object serves the whole run; a return to the title goes on with the same one.
    Game_Scene scene;
    scene.Construct();
    CreateTextWindows();
    // Indexed by SceneState: 0 does nothing and 1 runs the scene. The main loop checks for these
    // two values before indexing, since other states such as -1 have no entry.
    const SceneRoutine sceneTable[2] = {[](Game_Scene*) {}, &Game_Scene::Run};
    (void)instance;
    DuZiz::SetGraphicsRestoreCallback(RestoreGraphicsAfterReset);
    ShowLoadingScreen(17);
    if (TestPlay) DuZiz::AddLogTextChar(LocalizeText("タイトル処理開始\n"));

    // Title step, then the main loop; a return to the title re-enters both.
    bool firstTitle = true;
    for (;;) {
        // Told whether this is the first title of the run; each later pass comes from a return to
        // the title.
        RunTitleStep(firstTitle);
        firstTitle = false;
        bool toTitle = false;
        // A nonzero result from the message step ends the loop with toTitle still false, which
        // ends the program too.
        while (DuZiz::LockedRunMessageStep() == 0) {
            int state = g_EngineState.SceneState;
            if (state == 0 || state == 1) sceneTable[state](&scene);
            // Read again because the scene routine may have changed it. 0 asks for the title, -1
            // ends the game, and other values go on with the next frame. The title step must
            // therefore leave a state other than 0, or the loop returns to it at once.
            if (g_EngineState.SceneState == 0) {
                g_EngineState.halted = 1;
                toTitle = true;
                break;
            }
            if (g_EngineState.SceneState == -1) break;
        }
        if (!toTitle) break;
    }
    return -1;
}
