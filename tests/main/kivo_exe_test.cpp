// Runs Kivo.exe as a player would: in its own folder, with and without game
// data. Message boxes are written to a file instead of shown.
#include "engine/map/game_map_state.h"
#include "test_paths.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/message_box.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_file.h"
#include "test_support.h"
#include "writers/archive_writer.h"
#include "writers/common_event_writer.h"
#include "writers/game_dat_writer.h"
#include "writers/image_writer.h"
#include "writers/map_writer.h"
#include "writers/save_file_writer.h"
#include "data/data_protection.h"
#include <lz4.h>
#include "writers/database_writer.h"
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>
#include <psapi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace test_support;

namespace {

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    bool finished = false;
    std::string boxes;     // "caption\ttext\n" per box
    bool sawWindow = false;
    RECT client = {};     // the window's client area while it ran
    SIZE_T peakMemory = 0;   // the process's peak working set, read before the close
};

// The peak working set of a running process (0 when the system does not say).
SIZE_T PeakMemoryOf(HANDLE process) {
    using Query = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    static const Query query =
        reinterpret_cast<Query>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetProcessMemoryInfo"));
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return query && query(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM param) {
    auto* p = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == p->first && IsWindowVisible(hwnd)) {
        p->second = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Starts `folder`\Kivo.exe with `args`. With closeWindow, waits for its
// window and posts WM_CLOSE to it: a few frames after the window shows,
// or once `ready` holds (at most 90 s).
RunResult RunKivo(const std::wstring& folder, const std::wstring& args, bool closeWindow,
                  const std::function<bool()>& ready = nullptr) {
    RunResult r;
    std::wstring boxFile = folder + L"boxes.txt";
    DeleteFileW(boxFile.c_str());
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", boxFile.c_str());
    std::wstring exe = folder + L"Kivo.exe";
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return r;
    }
    if (closeWindow) {
        std::pair<DWORD, HWND> found{pi.dwProcessId, nullptr};
        for (int i = 0; i < 900 && !found.second; ++i) {   // up to 90 s on a loaded machine
            if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
            EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
        }
        r.sawWindow = found.second != nullptr;
        if (found.second) {
            Sleep(500);    // let a few frames run
            for (int i = 0; ready && !ready() && i < 900; ++i)
                if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
            GetClientRect(found.second, &r.client);
            r.peakMemory = PeakMemoryOf(pi.hProcess);
            PostMessageW(found.second, WM_CLOSE, 0, 0);
        }
    }
    r.finished = WaitForSingleObject(pi.hProcess, 90000) == WAIT_OBJECT_0;
    if (!r.finished) TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", nullptr);
    r.boxes = ReadWholeFile(boxFile);
    return r;
}

// A message as Kivo.exe shows it: in Japanese only on a Japanese system.
std::string Shown(const char* japanese, const std::string& a = {}, const std::string& b = {}) {
    char name[128] = {};
    GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name);
    MessageLanguage = std::string(name) == "Japanese" ? 0 : 1;
    char text[1024];
    std::snprintf(text, sizeof text, LocalizeText(japanese), a.c_str(), b.c_str());
    return text;
}

const char kNoDataFolder[] = "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s";

std::wstring InstallKivo(const std::wstring& folder, bool withSample) {
    CreateDirectoryW(folder.c_str(), nullptr);
    if (withSample) {
        EXPECT_TRUE(CopyTree(HostPath(KIVO_SAMPLE_DIR), folder));
    }
    EXPECT_TRUE(CopyFileW(HostPath(KIVO_EXE_PATH).c_str(), (folder + L"\\Kivo.exe").c_str(), FALSE));
    return folder + L"\\";
}

TEST(KivoExe, WithoutGameDataShowsTheFolderErrorAndEnds) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", false);
    // The player's settings survive a start that stopped early.
    const std::string players = "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nFrameSkip=2\r\n";
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", players));
    RunResult r = RunKivo(folder, L"", false);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(ReadWholeFile(folder + L"Game.ini"), players);
    // The program folder keeps its first four characters; later separators become "/".
    std::string path = Narrow(folder);
    for (size_t i = 4; i < path.size(); ++i) if (path[i] == '\\') path[i] = '/';
    std::string expected = "Error!\t" + Shown(kNoDataFolder, path + "Data/") + "\n";
    EXPECT_EQ(r.boxes, expected);
}

TEST(KivoExe, SampleGameRunsUntilTheWindowIsClosed) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"sample game", true);
    // The player's frame-skip mode is used and written back at exit.
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nFrameSkip=2\r\n"));
    RunResult r = RunKivo(folder, L"", true);
    EXPECT_TRUE(r.sawWindow);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.boxes, "");
    // The sample game's Game.dat asks for an 800 x 600 screen.
    EXPECT_EQ(r.client.right - r.client.left, 800);
    EXPECT_EQ(r.client.bottom - r.client.top, 600);
    // Game.ini was written at exit with the library start finished.
    std::string ini = ReadWholeFile(folder + L"Game.ini");
    EXPECT_EQ(ini.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << ini;
    // Shut-down released everything before its allocation dump: the dump
    // lists no block.
    std::string log = ReadWholeFile(folder + L"Log.txt");
    size_t dump = log.find("Alloc memory dump\r\n");
    ASSERT_NE(dump, std::string::npos) << log;
    std::string listed = log.substr(dump);
    EXPECT_EQ(listed.find("\tsize:"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Alloc num:0\r\n"), std::string::npos) << listed;
    EXPECT_NE(ini.find("\r\nFrameSkip=2\r\n"), std::string::npos) << ini;
    // The start-up milestones stand in the library log, in order.
    size_t start1 = log.find("Start1");
    ASSERT_NE(start1, std::string::npos) << log;
    EXPECT_NE(log.find("Start2", start1), std::string::npos) << log;
}

// The sample folder holds the Kivo.exe a player gets: without its debug
// information, which stays in a file beside the build that the exe names,
// and it plays the game as the build's own exe does.
TEST(KivoExe, ThePlayersExeIsStrippedAndPlaysTheSampleGame) {
    auto size = [](const std::wstring& path) {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return uint64_t(0);
        return uint64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
    };
    const std::wstring sampleExe = HostPath(KIVO_SAMPLE_DIR) + L"\\Kivo.exe";
    const uint64_t built = size(HostPath(KIVO_EXE_PATH)), stripped = size(sampleExe);
    const uint64_t symbols = size(HostPath(KIVO_SYMBOLS_PATH));
    ASSERT_GT(stripped, 0u);
    EXPECT_LT(stripped * 4, built) << stripped << " of " << built << " bytes";
    EXPECT_GT(symbols, stripped);
    EXPECT_NE(ReadWholeFile(sampleExe).find("Kivo.exe.debug"), std::string::npos) << "no debug link";

    ScratchFolder scratch;
    const std::wstring folder = scratch / L"game";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyTree(HostPath(KIVO_SAMPLE_DIR), folder));   // the sample's own Kivo.exe with it
    ASSERT_TRUE(WriteWholeFile(folder + L"\\Game.ini", "[DEFAULT]\r\nStart=0\r\n"));
    RunResult r = RunKivo(folder + L"\\", L"", true);
    EXPECT_TRUE(r.sawWindow);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.boxes, "");
    EXPECT_NE(ReadWholeFile(folder + L"\\Log.txt").find("Start2"), std::string::npos);
}

TEST(KivoExe, SampleGameRunsFromItsPackedDataArchive) {
    // The newest generation: the table cipher and an encrypted data image,
    // with the built-in pass text; the plain Data folder is moved away.
    struct Row { const char* name; int generation; } rows[] = {{"key mode", 0}, {"encrypted image", 1010}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        std::wstring folder = InstallKivo(scratch / L"packed game", true);
        kivo_tools::ArchiveWriterOptions options;
        options.flagsGeneration = uint16_t(row.generation);
        options.engineCipherVersion = row.generation;
        for (int i = 0; i < 15; ++i) options.cipherParameters[i] = uint8_t(i * 23 + 9);
        kivo_tools::Bytes image;
        ASSERT_TRUE(kivo_tools::PackFolderToArchive(folder + L"Data", options, image));
        if (row.generation) kivo_tools::EncryptArchiveImage(image, row.generation, "");
        ASSERT_TRUE(WriteWholeFile(folder + L"Data.nusk", std::string(image.begin(), image.end())));
        ASSERT_TRUE(MoveFileW((folder + L"Data").c_str(), (folder + L"Unpacked").c_str()));
        RunResult r = RunKivo(folder, L"", true);
        EXPECT_TRUE(r.sawWindow);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.boxes, "");
        EXPECT_EQ(r.client.right - r.client.left, 800) << "Game.dat was read from the archive";
        EXPECT_EQ(r.client.bottom - r.client.top, 600);
    }
}

// ---- Playing the sample game with the keyboard. ----

// Keys go to the game as the X server's own events, the way a player's
// keyboard reaches Wine (a Windows program's own SendInput bypasses
// DirectInput there): the test writes xdotool commands into the request
// file of its runner (tests/main/with_key_feeder.sh), which carries them
// out and removes the file. Without the runner no keys can be sent.
bool KeysCanBeSent() { return GetEnvironmentVariableW(L"KIVO_KEY_REQUESTS", nullptr, 0) > 0; }
bool RunXdotool(const std::string& arguments) {
    wchar_t unixPath[1024] = {};
    if (!GetEnvironmentVariableW(L"KIVO_KEY_REQUESTS", unixPath, 1024)) return false;
    const std::wstring file = HostPath(Narrow(unixPath).c_str());
    if (!WriteWholeFile(file + L".new", arguments + "\n") || !MoveFileW((file + L".new").c_str(), file.c_str()))
        return false;
    for (int i = 0; i < 2000; ++i) {   // up to 20 s on a loaded machine
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        Sleep(10);
    }
    return false;
}
void TapKey(const char* key, DWORD holdMs) {
    RunXdotool(std::string("keydown ") + key);
    Sleep(holdMs);
    RunXdotool(std::string("keyup ") + key);
}
// The game reads its keys once a frame, as they stand: a key pressed and let
// go between two frames is never seen. Under emulation on two cores a
// Direct3D frame can take over a second, and a screenshot's notice reads
// the keys only once it is drawn, well after its image is written. So the
// keys the game must see (Print Screen, the confirm that talks to an event,
// the keys that answer a notice) are held longer than that. The notices,
// the messages and the screen-mode key only look for a new press, so a
// longer hold takes nothing twice.
constexpr DWORD kHeldOverAFrameMs = 1500;

// The variables of a save file, read as the engine reads them.
struct SavedGame {
    bool parsed = false;
    std::vector<int32_t> numbers;       // the normal variables
    std::vector<std::string> strings;   // the string variables
    int32_t mapId = -99, mapWidth = 0, events = 0;
    int32_t playerX = -99;              // half tiles
};
SavedGame ReadSavedGame(const std::wstring& file) {
    SavedGame out;
    std::string bytes = ReadWholeFile(file);
    if (bytes.empty()) return out;
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    Game_DataBase database;
    Game_MapState map;
    Game_Player player;
    SaveWorld world{&map, &player};
    SaveReadInfo info;
    // The changeable database's section wants the game's definition files,
    // which the test does not load: its box is answered, its fatal end skipped.
    DatabaseFatalRoutine savedFatal = SetDatabaseFatalRoutine([] {});
    MessageBoxRoutine savedBox = SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) { return 1; });
    out.parsed = ParseSaveFileImage(std::vector<uint8_t>(bytes.begin(), bytes.end()), "Kivo Sample",
                                    {&system, &variables, &database, nullptr, &world}, false, false,
                                    info) == SaveReadResult::kLoaded;
    SetDatabaseFatalRoutine(savedFatal);
    SetMessageBoxRoutine(savedBox);
    if (!variables.variableBlocks.empty()) out.numbers = variables.variableBlocks[0];
    out.strings = variables.stringVariables;
    out.mapId = map.mapId;
    out.mapWidth = map.GetWidth();
    out.events = int32_t(map.events.size());
    out.playerX = player.x;
    return out;
}
int32_t Number(const SavedGame& g, size_t n) { return n < g.numbers.size() ? g.numbers[n] : -99999; }

// ---- Screenshots against the reference images the suite keeps. ----

// An image as 8-bit RGB rows.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
bool ReadPngImage(const std::wstring& path, RgbImage& out) {
    const std::string bytes = ReadWholeFile(path);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// The folder of the reference images: tests/main/reference in the source tree.
// A reference is a Print Screen shot of a software-mode run whose pixels
// were checked by hand at the points the test lists; a run that differs
// leaves its shot as sample_guide_message.actual.png beside the test
// binary: look at it, and only when the change is meant copy it over the
// reference.
std::wstring ReferenceImage(const char* name) {
    const std::string here = std::string(KIVO_TESTS_DIR) + "/main/reference/" + name;
    return HostPath(here.c_str());
}

// The part of the screen that depends on when the key came, not on the
// game: the walker's stretch of its route (it stops where the guide's
// event finds it).
struct Rect { int left, top, right, bottom; };
const Rect kTimingDependent[] = {{536, 150, 632, 200}};
bool TimingDependent(int x, int y) {
    for (const Rect& r : kTimingDependent)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// What a shot shows of the guide's first message: none (the walk fell short
// or is still under way), the message typing out, or typed out with its
// wait cursor standing. Read at the window's border and the cursor's top
// row, within the hardware blend's rounding. A shot that is black
// throughout counts as typed out: a back end that draws nothing is for the
// comparisons to report, not to retry.
enum class GuideMessage { kNone, kTyping, kTypedOut };
GuideMessage GuideMessageIn(const std::wstring& shot) {
    RgbImage image;
    if (shot.empty() || !ReadPngImage(shot, image) || image.width != 800 || image.height != 600)
        return GuideMessage::kTypedOut;
    bool black = true;
    for (size_t i = 0; i < image.pixels.size() && black; ++i) black = image.pixels[i] == 0;
    if (black) return GuideMessage::kTypedOut;
    const auto looksLike = [&](int x, int y, uint32_t rgb) {
        const uint32_t c = image.At(x, y);
        for (int shift : {16, 8, 0})
            if (std::abs(int(c >> shift & 255) - int(rgb >> shift & 255)) > 2) return false;
        return true;
    };
    if (!looksLike(8, 448, 0xE0E0F0) || !looksLike(791, 591, 0xE0E0F0)) return GuideMessage::kNone;
    return looksLike(319, 574, 0xFFFFFF) ? GuideMessage::kTypedOut : GuideMessage::kTyping;
}

// The screenshot at the guide's first message: the points checked by hand
// against the sample's images, then every pixel against the reference.
void ExpectGuideScreenShot(const std::wstring& shot) {
    ASSERT_FALSE(shot.empty()) << "no screenshot was written";
    RgbImage image, reference;
    ASSERT_TRUE(ReadPngImage(shot, image));
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    // The view: display (96, 0) pixels; the player stands at half tile
    // (30, 17), its cell at screen (384, 272), below the guide at (30, 16).
    // Tiles are copied exactly; sprites are blended at full opacity, which
    // the renderer's 1/256 steps may round down by up to 2 levels a channel.
    struct Point { int x, y; uint32_t rgb; int tolerance; const char* what; };
    const Point points[] = {
        {200, 200, 0x409A40, 0, "grass, light check of tile (9, 6)"},
        {204, 200, 0x3C8C3C, 0, "grass, dark check"},
        {16, 12, 0x1E5A1E, 0, "the crown of the tree at tile (3, 0)"},
        {400, 292, 0x3050C0, 2, "the player's body"},
        {400, 281, 0xF0C8A0, 2, "the player's head"},
        {400, 273, 0x30A0A0, 2, "the guide's body above the player's head"},
        {400, 320, 0xC03030, 2, "follower 1 (three steps behind) at half tile (30, 19)"},
        {400, 352, 0x8030B0, 2, "follower 2 (one step behind) at half tile (30, 21)"},
        {16, 24, 0x6B4A2A, 0, "the trunk of the tree at tile (3, 0)"},
        {40, 136, 0x2C64C8, 0, "water inside the pond at tile (4, 4)"},
        {1, 97, 0x7FB4E6, 0, "the water's light edge at tile (3, 3)"},
        // The message stands in the sample's window picture, (8, 448) to
        // (792, 592): a 2-pixel border of 0xE0E0F0, inside 0x203070 at alpha
        // 192 over the grass: (0x20 x 192 + 0x3C x 63) / 255 = 0x27 and so
        // on, 0x274763 over the dark check, 0x284A64 over the light one.
        {8, 448, 0xE0E0F0, 0, "the window's top-left border"},
        {791, 591, 0xE0E0F0, 0, "the window's bottom-right border"},
        {104, 500, 0x274763, 1, "the window over the dark grass check"},
        {100, 500, 0x284A64, 1, "the window over the light grass check"},
        {319, 574, 0xFFFFFF, 2, "the top row of the message's wait cursor (image row 4, drawn from y 570)"},
        {313, 574, 0x274763, 1, "the window beside the wait cursor"},
    };
    for (const Point& p : points) {
        const uint32_t got = image.At(p.x, p.y);
        for (int shift : {16, 8, 0})
            EXPECT_LE(std::abs(int(got >> shift & 255) - int(p.rgb >> shift & 255)), p.tolerance)
                << p.what << ": " << std::hex << got;
    }
    const std::wstring referencePath = ReferenceImage("sample_guide_message.png");
    if (!ReadPngImage(referencePath, reference)) {
        CopyFileW(shot.c_str(), L"sample_guide_message.actual.png", FALSE);
        FAIL() << "no reference image " << Narrow(referencePath);
    }
    ASSERT_EQ(reference.width, image.width);
    ASSERT_EQ(reference.height, image.height);
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!TimingDependent(x, y) && image.At(x, y) != reference.At(x, y) && differing++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << ")";
    // A shot that differs stays beside the test binary, to be looked at.
    if (differing) CopyFileW(shot.c_str(), L"sample_guide_message.actual.png", FALSE);
}

// Starts the game in `folder` and plays it as the sample's story goes: up
// to the guide, confirm (and confirm through the messages and the choice),
// then wait until the start after the title return has noted itself in
// slot 1, and close the window.
struct PlayResult {
    RunResult run;
    SavedGame save;
    std::wstring screenshot;   // the Print Screen image taken at the guide's first message
    std::string shotTries;     // what each try at that shot saw, for a failure's report
    std::wstring title;        // the window's title after the second return to the title
    std::wstring restoredShot; // the same message after the run's restore step, when it has one
    std::wstring replayShot;   // the same message in the playback of slot 1's recording, when asked for
    int replayTries = 0;       // the shots the playback took until one matched
    std::string replayDifference;   // how the last of them differed from the live one
    int replayClockPixels = 0;      // pixels of the matching shot's clock that differ from the live shot
};

// Print Screen: the game writes the image and shows its notice until
// confirm. Shots are named by the second they were taken in: a second shot
// waits for a name the folder does not hold yet.
std::wstring TakeScreenShot(const std::wstring& folder, HANDLE process, const std::wstring& earlier = L"") {
    TapKey("Print", kHeldOverAFrameMs);
    for (int i = 0; i < 300; ++i) {   // up to 30 s on a loaded machine
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"ScreenShot_*.png").c_str(), &found);
        std::wstring shot;
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (folder + found.cFileName != earlier) shot = folder + found.cFileName;
            } while (shot.empty() && FindNextFileW(h, &found));
            FindClose(h);
        }
        if (!shot.empty()) {
            // Written out (the image reads whole), and its notice drawn.
            RgbImage image;
            for (int j = 0; j < 100 && !ReadPngImage(shot, image); ++j) Sleep(100);
            Sleep(500);
            return shot;
        }
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
    }
    return L"";
}
// The clock a playback draws over the game: the only part of a replayed
// frame that differs from the recorded one.
const Rect kReplayClock = {530, 460, 640, 484};
// The pixels that differ outside the clock, and the first of them.
std::string DifferenceOutsideTheClock(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return "another size";
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(x >= kReplayClock.left && x < kReplayClock.right && y >= kReplayClock.top && y < kReplayClock.bottom) &&
                a.At(x, y) != b.At(x, y) && differing++ == 0)
                firstX = x, firstY = y;
    if (!differing) return "";
    return std::to_string(differing) + " pixels, first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) + ")";
}

// Print Screen during the playback of slot 1's recording until a shot
// equals the live one at the guide's first message. Each shot holds the
// game in the screenshot notice until the next key; a try that differs is
// answered with confirm (a playback takes its keys from the recording) and
// kept as replay_last_try.png for a look. Until the guide's window shows,
// the playback runs on for a while between two tries; from then on the
// next try follows at once, so the playback moves on only a few frames
// between two looks at the message. The matching shot's notice is left
// standing for the caller.
void ShootReplayedGuideMessage(const std::wstring& folder, HANDLE process, const std::wstring& liveShot,
                               PlayResult& p) {
    RgbImage live;
    if (!ReadPngImage(liveShot, live)) return;
    const std::wstring lastTry = folder + L"replay_last_try.png";
    int closeTries = 0;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 240000 && closeTries < 30;) {
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
        const std::wstring shot = TakeScreenShot(folder, process, liveShot);
        if (shot.empty()) continue;   // the key fell into the title step
        ++p.replayTries;
        RgbImage image;
        p.replayDifference = ReadPngImage(shot, image) ? DifferenceOutsideTheClock(image, live) : "unreadable";
        if (p.replayDifference.empty()) {
            p.replayShot = shot;
            for (int y = kReplayClock.top; y < kReplayClock.bottom; ++y)
                for (int x = kReplayClock.left; x < kReplayClock.right; ++x)
                    p.replayClockPixels += image.At(x, y) != live.At(x, y) ? 1 : 0;
            return;
        }
        const bool close = GuideMessageIn(shot) != GuideMessage::kNone;
        MoveFileExW(shot.c_str(), lastTry.c_str(), MOVEFILE_REPLACE_EXISTING);
        TapKey("z", 150);
        if (close) ++closeTries;
        else Sleep(1200);
    }
}

// Waits until the game plays: the window's title went from the library's
// start (the final title set early) through the start-up text and back to
// the final title, which the first frame after the title step restores.
// Keys sent before that are lost, and a slow graphics start (Direct3D under
// emulation) can take most of a minute.
void WaitUntilPlaying(HWND w, HANDLE process) {
    bool starting = false;
    for (int i = 0; i < 1200; ++i) {   // up to 120 s
        wchar_t title[256] = {};
        GetWindowTextW(w, title, 256);
        const bool final = std::wcsstr(title, L"F4:") != nullptr;
        if (!final && title[0]) starting = true;
        if (final && starting) return;
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return;
    }
}

// `restore`, when given, runs while the first message stands, between two
// screenshots of it (a screen-mode switch, a device restore). With
// `shootReplay` the playback that follows the load is shot at the same
// message (ShootReplayedGuideMessage).
PlayResult PlaySampleGame(const std::wstring& folder, const std::function<void(HWND)>& restore = nullptr,
                          bool shootReplay = false) {
    PlayResult p;
    RunResult& r = p.run;
    std::wstring boxFile = folder + L"boxes.txt";
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", boxFile.c_str());
    std::wstring exe = folder + L"Kivo.exe";
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return p;
    }
    std::pair<DWORD, HWND> found{pi.dwProcessId, nullptr};
    for (int i = 0; i < 900 && !found.second; ++i) {
        if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    }
    r.sawWindow = found.second != nullptr;
    const std::wstring saveFile = folder + L"Save\\SaveData01.sav";
    if (found.second) {
        HWND w = found.second;
        GetClientRect(w, &r.client);
        WaitUntilPlaying(w, pi.hProcess);
        // Up until the guide stands in the way (two steps), confirm, and a
        // Print Screen shot once the message has typed out. The game stands
        // still behind the shot's notice until confirm, which the notice
        // takes for itself. A back end that draws fewer frames a second
        // (Direct3D under emulation, a loaded machine) can leave the walk
        // short or still under way, or the message still typing, when the
        // shot is taken: such a shot is dropped, its notice confirmed away,
        // and the walk (while no message stands) or the shot tried again.
        // No walk follows a message, as the arrow keys would move the
        // choice after it.
        const auto running = [&] { return WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0; };
        bool messageStands = false;
        for (int attempt = 0; attempt < 16 && p.screenshot.empty() && running(); ++attempt) {
            if (!messageStands) {
                // The feeder splits the line at blanks: the title's blanks are
                // matched by "."; the mode's name between differs per back end.
                RunXdotool("search --onlyvisible --name ^Kivo.Sample.*F4:Change.Display./.F8:Change.Info$ windowfocus");
                TapKey("Up", 2500);
                Sleep(300);
                TapKey("z", kHeldOverAFrameMs);
            }
            Sleep(2500);   // the message types out
            p.screenshot = TakeScreenShot(folder, pi.hProcess);
            if (p.screenshot.empty()) {   // the key was lost: no shot, no notice
                p.shotTries += " no-shot";
                continue;
            }
            const GuideMessage shown = GuideMessageIn(p.screenshot);
            p.shotTries += shown == GuideMessage::kNone ? " none" : shown == GuideMessage::kTyping ? " typing" : " typed-out";
            if (shown == GuideMessage::kTypedOut) break;
            messageStands = shown == GuideMessage::kTyping;
            DeleteFileW(p.screenshot.c_str());
            p.screenshot.clear();
            TapKey("z", kHeldOverAFrameMs);
            Sleep(1000);
        }
        if (restore && !p.screenshot.empty()) {
            restore(w);
            // Print Screen reads the screen as the last frame left it: until
            // the game has drawn a frame after the restore, that is the first
            // shot's notice (a band across the middle), and the shot is
            // dropped, its notice confirmed away and tried again. A key the
            // restore's long frame let go by unseen is pressed again. A shot
            // that still differs from the one before (a frame drawn while
            // the reloaded graphs came back) is tried again too; the last
            // try is the one the comparison judges.
            RgbImage before, after;
            ReadPngImage(p.screenshot, before);
            for (int attempt = 0; attempt < 8 && p.restoredShot.empty() && running(); ++attempt) {
                Sleep(3000);   // the restored screen is drawn again
                p.restoredShot = TakeScreenShot(folder, pi.hProcess, p.screenshot);
                if (p.restoredShot.empty()) continue;
                if (!ReadPngImage(p.restoredShot, after) || before.width != after.width ||
                    before.height != after.height || attempt == 7)
                    break;
                if (before.At(8, 300) == after.At(8, 300) && before.pixels == after.pixels) break;
                DeleteFileW(p.restoredShot.c_str());
                p.restoredShot.clear();
                TapKey("z", kHeldOverAFrameMs);
            }
        }
        // Confirm the shot's notice away, then through the guide's messages
        // and choice (confirm picks its first case) until the guide has saved.
        for (int i = 0; i < 60 && running() && GetFileAttributesW(saveFile.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
            TapKey("z", 300);
            Sleep(600);
        }
        // The start after the title return writes 3 into slot 1's V[11]
        // and plays back the recording slot 1 keeps. The message after the
        // load waits for confirm: press it now and then (back at the start
        // nothing else answers the key).
        for (int i = 0; i < 600; ++i) {
            if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
            SavedGame g = ReadSavedGame(saveFile);
            if (Number(g, 11) == 3) break;
            if (i % 15 == 14) TapKey("z", 150);
        }
        // The reset key ends the playback before its recording (which
        // stops at the save) runs out.
        Sleep(2000);
        if (shootReplay && !p.screenshot.empty()) ShootReplayedGuideMessage(folder, pi.hProcess, p.screenshot, p);
        // A second return to the title, by the reset key, before closing.
        // Without a shot of the playback standing, the key is held long
        // enough to outlast the playback's title step on a slow back end
        // (held on, it does not reset twice).
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
            TapKey("F12", p.replayShot.empty() ? 3000 : 300);
            Sleep(4000);
            wchar_t title[256] = {};
            GetWindowTextW(w, title, 256);
            p.title = title;
        }
        PostMessageW(w, WM_CLOSE, 0, 0);
    }
    r.finished = WaitForSingleObject(pi.hProcess, 90000) == WAIT_OBJECT_0;
    if (!r.finished) TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", nullptr);
    r.boxes = ReadWholeFile(boxFile);
    p.save = ReadSavedGame(saveFile);
    return p;
}

// What a play-through must leave behind: a clean exit, no box, no error in
// the logs, and slot 1 holding what the guide computed.
void ExpectPlayedThrough(const std::wstring& folder, const PlayResult& p) {
    EXPECT_TRUE(p.run.sawWindow);
    ASSERT_TRUE(p.run.finished);
    EXPECT_EQ(p.run.exitCode, 0u);
    EXPECT_EQ(p.run.boxes, "");
    EXPECT_EQ(GetFileAttributesW((folder + L"Game_ErrorLog.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << ReadWholeFile(folder + L"Game_ErrorLog.txt");
    std::string log = ReadWholeFile(folder + L"Log.txt");
    for (const char* bad : {"Error", "error", "エラー", "失敗"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    // Two returns to the title left nothing of the library behind.
    const size_t dump = log.find("Alloc memory dump\r\n");
    ASSERT_NE(dump, std::string::npos) << log;
    EXPECT_EQ(log.find("\tsize:", dump), std::string::npos) << log.substr(dump);
    EXPECT_NE(log.find("Alloc num:0\r\n", dump), std::string::npos) << log.substr(dump);
    ASSERT_TRUE(p.save.parsed);
    const SavedGame& g = p.save;
    EXPECT_EQ(Number(g, 0), 1);        // the start common event ran
    EXPECT_EQ(Number(g, 1), 7);
    EXPECT_EQ(Number(g, 2), 7 * 6);
    EXPECT_EQ(Number(g, 3), 40);       // Bob's HP, 30 + 10 x 1, from the user database
    EXPECT_EQ(Number(g, 5), 3);        // saved as 1, written as 3 after the load
    EXPECT_EQ(Number(g, 6), 1);        // the reply: confirm picks the first choice, "Yes"
    EXPECT_EQ(Number(g, 11), 3);       // noted by the start after the title return
    EXPECT_EQ(Number(g, 6), 1);        // confirm picks the choice's first case, "Yes"
    // The map and the player as the guide saved them: map 0 (30 tiles
    // wide), its events, the player in column 15 below the guide.
    EXPECT_EQ(g.mapId, 0);
    EXPECT_EQ(g.mapWidth, 30);
    EXPECT_GT(g.events, 0);
    EXPECT_EQ(g.playerX, 2 * 15);
    ASSERT_FALSE(g.strings.empty());
    EXPECT_EQ(g.strings[0], "Kivo sample");
}

TEST(KivoExe, SampleGamePlaysThroughSaveLoadAndTitleReturn) {
    if (!KeysCanBeSent()) GTEST_SKIP() << "run through tests/main/with_key_feeder.sh (ctest does) to send keys";
    // Plain data, then the same game packed into an archive.
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        ScratchFolder scratch;
        std::wstring folder = InstallKivo(scratch / L"played game", true);
        ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nFrameSkip=0\r\n"));
        if (packed) {
            kivo_tools::ArchiveWriterOptions options;
            kivo_tools::Bytes image;
            ASSERT_TRUE(kivo_tools::PackFolderToArchive(folder + L"Data", options, image));
            ASSERT_TRUE(WriteWholeFile(folder + L"Data.nusk", std::string(image.begin(), image.end())));
            ASSERT_TRUE(MoveFileW((folder + L"Data").c_str(), (folder + L"Unpacked").c_str()));
        }
        PlayResult p = PlaySampleGame(folder, nullptr, true);
        ExpectPlayedThrough(folder, p);
        // The playback of slot 1's recording repeats the game up to the
        // guide's message, pixel for pixel.
        EXPECT_FALSE(p.replayShot.empty()) << "no shot of the playback equals the live one after " << p.replayTries
                                           << " tries; the last differs in " << p.replayDifference;
        EXPECT_GT(p.replayClockPixels, 0) << "the replay clock stands in the shot of the playback";
        if (p.replayShot.empty()) CopyFileW((folder + L"replay_last_try.png").c_str(), L"sample_replay_last_try.png", FALSE);
        // Outside test play the first frame after the title step restores
        // the final title: the game title, string 8 (empty), the software
        // notice between two runs of three blanks, and the key help.
        EXPECT_EQ(p.title, L"Kivo Sample" L"" L"   " L"[Software Mode]" L"   " L"F4:Change Display / F8:Change Info");
        ExpectGuideScreenShot(p.screenshot);
    }
}

// The guide's message line. Each way of drawing shades glyphs from its own
// glyph cache: 16 coverage levels drawn at alpha 240 at most in software,
// 64 levels up to alpha 252 in the device's texture (seen: up to 22 levels a
// channel apart at the edges). There the glyphs are held to their places (a
// glyph a pixel off differs by far more), not to their shades.
const Rect kMessageText = {16, 456, 400, 496};
constexpr int kGlyphCoverageRounding = 32;

// Pixels of two shots that differ by more than `tolerance` in a channel
// (`textTolerance` in the message line, when given), the timing-dependent
// stretch left out.
struct ShotDifference {
    int pixels = 0, largest = 0, firstX = -1, firstY = -1;
};
ShotDifference CompareShots(const RgbImage& shot, const RgbImage& reference, int tolerance, int textTolerance = -1) {
    ShotDifference d;
    const Rect& text = kMessageText;
    for (int y = 0; y < shot.height && y < reference.height; ++y)
        for (int x = 0; x < shot.width && x < reference.width; ++x) {
            if (TimingDependent(x, y)) continue;
            const bool inText = x >= text.left && x < text.right && y >= text.top && y < text.bottom;
            const int allowed = textTolerance >= 0 && inText ? textTolerance : tolerance;
            const uint32_t a = shot.At(x, y), b = reference.At(x, y);
            int worst = 0;
            for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
            d.largest = std::max(d.largest, worst);
            if (worst > allowed && d.pixels++ == 0) d.firstX = x, d.firstY = y;
        }
    return d;
}

// Direct3D 11 starts full screen, so that F11 changes the screen mode: the
// device is made again and every graph reloaded, a restore in all but name.
void SwitchScreenMode(HWND) { TapKey("F11", kHeldOverAFrameMs); }

// Direct3D 9 loses its device: once the shot's notice is confirmed away
// (F11 leaves it by itself), the program's drill (KIVO_DEVICE_LOSS_DRILL)
// marks the device lost, a frame presents on it, and the window is
// deactivated and activated again, as a player's machine does around a
// loss; the activation finds the loss and restores.
void LoseDevice(HWND w) {
    TapKey("z", kHeldOverAFrameMs);
    Sleep(1000);
    PostMessageW(w, RegisterWindowMessageW(L"KivoDeviceLossDrill"), 0, 0);
    Sleep(1000);
    PostMessageW(w, WM_ACTIVATE, WA_INACTIVE, 0);
    PostMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
}

// A hardware way of drawing as the player picks it in Game.ini, what the
// library log then says of the interface in use, the restore its run goes
// through, and what the log must say of that restore (null: nothing).
struct BackEndRow {
    const char* name;
    const char* settings;   // Game.ini lines beside Start and FrameSkip
    const char* logged;
    void (*restore)(HWND);
    const char* restoreLogged;
};
const BackEndRow kDirect3D11Row = {"Direct3D 11", "WindowModeFlag=0\r\n", "Direct3D 11 FeatureLevel",
                                   &SwitchScreenMode, nullptr};
// Every object made on the lost device was released with it.
const BackEndRow kDirect3D9Row = {"Direct3D 9", "Old_DirectX_Use=1\r\n", "IDirect3DDevice9", &LoseDevice,
                                  "Device loss drill: the lost device was released, 0 references left"};

// Plays the sample on one way of drawing (with the row's restore between two
// shots of the guide's first message) and checks what every run must
// leave: the play-through, the interface named in the log, no Direct3D 11
// object left, an 800 x 600 shot of the typed-out message, and
// after a restore a shot equal to the one before. A run that failed
// leaves its log and shots beside the test binary. Returns the first shot.
RgbImage PlayOnBackEnd(const BackEndRow& row) {
    RgbImage shot;
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"back end", true);
    EXPECT_TRUE(WriteWholeFile(folder + L"Game.ini",
                               std::string("[DEFAULT]\r\nStart=0\r\n") + row.settings + "FrameSkip=0\r\n"));
    SetEnvironmentVariableW(L"KIVO_DEVICE_LOSS_DRILL", row.restore == &LoseDevice ? L"1" : nullptr);
    PlayResult p = PlaySampleGame(folder, row.restore);
    SetEnvironmentVariableW(L"KIVO_DEVICE_LOSS_DRILL", nullptr);
    struct KeepOnFailure {
        const std::wstring& folder;
        std::wstring keep;
        const PlayResult& p;
        ~KeepOnFailure() {
            if (!::testing::Test::HasFailure()) return;
            CopyFileW((folder + L"Log.txt").c_str(), (keep + L".log.txt").c_str(), FALSE);
            if (!p.screenshot.empty()) CopyFileW(p.screenshot.c_str(), (keep + L".png").c_str(), FALSE);
            if (!p.restoredShot.empty()) CopyFileW(p.restoredShot.c_str(), (keep + L".restored.png").c_str(), FALSE);
        }
    } keepOnFailure{folder, std::wstring(L"back_end_") + Widen(row.name), p};
    ExpectPlayedThrough(folder, p);
    const std::string log = ReadWholeFile(folder + L"Log.txt");
    EXPECT_NE(log.find(row.logged), std::string::npos) << log;
    if (row.restoreLogged) { EXPECT_NE(log.find(row.restoreLogged), std::string::npos) << log; }
    if (row.logged == kDirect3D11Row.logged) {
        // The device's objects were all released at the end.
        const char kNone[] = "Direct3D11 のオブジェクト合計数 : 0\r\n";
        const size_t counts = log.rfind("Direct3D11 のオブジェクト合計数");
        EXPECT_TRUE(counts != std::string::npos && log.compare(counts, std::strlen(kNone), kNone) == 0)
            << (counts == std::string::npos ? log : log.substr(counts));
    }
    if (!ReadPngImage(p.screenshot, shot)) {
        ADD_FAILURE() << "no screenshot was written; the tries saw:" << p.shotTries;
        return shot;
    }
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    RgbImage restored;
    if (ReadPngImage(p.restoredShot, restored)) {
        const ShotDifference again = CompareShots(restored, shot, 0);
        EXPECT_EQ(again.pixels, 0) << "after the restore, first at (" << again.firstX << ", " << again.firstY << ")";
    } else {
        ADD_FAILURE() << "no shot after the restore";
    }
    return shot;
}

// The same play on each hardware way of drawing, Direct3D 11 (the default,
// its Print Screen shot read back from the device) and Direct3D 9: each run
// names its interface and ends with no object left; while the guide's first
// message stands, Direct3D 11 switches from full screen to a window (F11)
// and Direct3D 9 loses its device; the frame after the restore equals the
// frame before. The hardware shots equal the software
// path's, which the play-through above holds to the kept reference image
// pixel for pixel, within the rounding of a full-opacity sprite blend (the
// software renderer's 1/256 steps against the device's exact blend): 2
// levels a channel; the message's glyphs within their shading.
TEST(KivoExe, SampleGameLooksTheSameOnEveryBackEnd) {
    if (!KeysCanBeSent()) GTEST_SKIP() << "run through tests/main/with_key_feeder.sh (ctest does) to send keys";
    RgbImage software;
    ASSERT_TRUE(ReadPngImage(ReferenceImage("sample_guide_message.png"), software));
    constexpr int kBlendRounding = 2;
    for (const BackEndRow* row : {&kDirect3D11Row, &kDirect3D9Row}) {
        SCOPED_TRACE(row->name);
        const RgbImage shot = PlayOnBackEnd(*row);
        if (shot.width != 800) continue;
        const ShotDifference d = CompareShots(shot, software, kBlendRounding, kGlyphCoverageRounding);
        EXPECT_EQ(d.pixels, 0) << "first at (" << d.firstX << ", " << d.firstY << "), largest " << d.largest;
    }
}

// ---- The showcase: a second, short play of the sample game. ----

// Walking left from the start the player arrives on the sample's invisible
// showcase event (tools/sample_game tells its story): another event's
// variable turns a page and starts a parallel common event, which stops
// again when the variable changes; a scroll is waited for; two rows of a
// database type are exported as CSV; a picture without an alpha channel
// and the map capture are shown; slot 2 is saved. One play serves every
// case of the suite, each looking at what the play left.
struct ShowcasePlay {
    bool keys = false;         // keys could be sent: the play ran
    RunResult run;
    bool saved = false;        // slot 2 was written
    SavedGame save;            // slot 2
    std::string shotFile;      // the Print Screen image taken after the save, as written
    RgbImage shot;
    std::string csv;           // CSV/Notes.csv, when written
    std::string errorLog;      // Game_ErrorLog.txt, when written
};

ShowcasePlay PlayShowcase() {
    ShowcasePlay s;
    s.keys = KeysCanBeSent();
    if (!s.keys) return s;
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"showcase", true);
    EXPECT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nFrameSkip=0\r\n"));
    const std::wstring boxFile = folder + L"boxes.txt";
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", boxFile.c_str());
    const std::wstring exe = folder + L"Kivo.exe";
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", nullptr);
        return s;
    }
    std::pair<DWORD, HWND> found{pi.dwProcessId, nullptr};
    for (int i = 0; i < 900 && !found.second; ++i) {
        if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    }
    s.run.sawWindow = found.second != nullptr;
    const std::wstring saveFile = folder + L"Save\\SaveData02.sav";
    const auto running = [&] { return WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0; };
    const auto saved = [&] { return GetFileAttributesW(saveFile.c_str()) != INVALID_FILE_ATTRIBUTES; };
    if (found.second) {
        HWND w = found.second;
        GetClientRect(w, &s.run.client);
        WaitUntilPlaying(w, pi.hProcess);
        // Left until the player arrives on the showcase, two tiles away. A
        // lost key is pressed again; confirm answers an error report that
        // would hold the event (nothing else on the way answers it).
        for (int attempt = 0; attempt < 4 && !saved() && running(); ++attempt) {
            RunXdotool("search --onlyvisible --name ^Kivo.Sample.*F4:Change.Display./.F8:Change.Info$ windowfocus");
            TapKey("Left", 2000);
            for (int i = 0; i < 200 && !saved() && running(); ++i) {
                Sleep(100);
                if (i % 50 == 49) TapKey("z", 150);
            }
        }
        Sleep(1500);   // the save written out, the pictures drawn
        const std::wstring shot = TakeScreenShot(folder, pi.hProcess);
        if (!shot.empty()) {
            s.shotFile = ReadWholeFile(shot);
            ReadPngImage(shot, s.shot);
        }
        PostMessageW(w, WM_CLOSE, 0, 0);
    }
    s.run.finished = WaitForSingleObject(pi.hProcess, 90000) == WAIT_OBJECT_0;
    if (!s.run.finished) TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &s.run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", nullptr);
    s.run.boxes = ReadWholeFile(boxFile);
    s.saved = saved();
    s.save = ReadSavedGame(saveFile);
    s.csv = ReadWholeFile(folder + L"CSV\\Notes.csv");
    s.errorLog = ReadWholeFile(folder + L"Game_ErrorLog.txt");
    return s;
}

class KivoExeShowcase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { play_ = new ShowcasePlay(PlayShowcase()); }
    static void TearDownTestSuite() {
        delete play_;
        play_ = nullptr;
    }
    void SetUp() override {
        if (!play_->keys) GTEST_SKIP() << "run through tests/main/with_key_feeder.sh (ctest does) to send keys";
    }
    // A case that failed on the shot leaves it beside the test binary.
    void KeepShotOnFailure() const {
        if (HasFailure() && !play_->shotFile.empty()) WriteWholeFile(L"showcase_shot.png", play_->shotFile);
    }
    const ShowcasePlay& Play() const { return *play_; }
    int32_t Var(size_t n) const { return Number(play_->save, n); }
    static ShowcasePlay* play_;
};
ShowcasePlay* KivoExeShowcase::play_ = nullptr;

// Pixels of `rect` in the shot that are none of `colours` within
// `tolerance` a channel; the first of them in `first`.
int PixelsOutside(const RgbImage& shot, const Rect& rect, std::vector<uint32_t> colours, int tolerance,
                  std::string& first) {
    int outside = 0;
    for (int y = rect.top; y < rect.bottom && y < shot.height; ++y)
        for (int x = rect.left; x < rect.right && x < shot.width; ++x) {
            const uint32_t c = shot.At(x, y);
            const bool matches = std::any_of(colours.begin(), colours.end(), [&](uint32_t want) {
                for (int shift : {16, 8, 0})
                    if (std::abs(int(c >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
                return true;
            });
            if (!matches && outside++ == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "(%d, %d) is %06X", x, y, unsigned(c));
                first = text;
            }
        }
    return outside;
}

TEST_F(KivoExeShowcase, PlaysThroughAndSavesCleanly) {
    const ShowcasePlay& p = Play();
    EXPECT_TRUE(p.run.sawWindow);
    ASSERT_TRUE(p.run.finished);
    EXPECT_EQ(p.run.exitCode, 0u);
    EXPECT_EQ(p.run.boxes, "");
    EXPECT_EQ(p.errorLog, "");
    ASSERT_TRUE(p.saved) << "the showcase never reached its save";
    ASSERT_TRUE(p.save.parsed);
    EXPECT_EQ(Var(20), 2) << "the showcase ran to its end";
}

// V[20] := 1 by the showcase turns the signpost to its second page (while
// V[20] >= 1), a parallel page that sets V[21].
// Through the interpreter's links the program installs: the map's event refresh.
TEST_F(KivoExeShowcase, AnotherEventsVariableTurnsThePage) {
    ASSERT_TRUE(Play().save.parsed);
    EXPECT_EQ(Var(21), 1);
}

// The watcher runs while V[20] = 1: it counted the frames of the showcase's
// waits and scroll (5 + 24 at least), and V[20] := 2 stopped it, so its
// count ten frames later is the count it had then.
// Through the interpreter's links the program installs: the map's event refresh.
TEST_F(KivoExeShowcase, ParallelCommonEventStartsAndStopsWithItsCondition) {
    ASSERT_TRUE(Play().save.parsed);
    EXPECT_GE(Var(22), 29) << "started by its condition";
    EXPECT_EQ(Var(22), Var(23)) << "stopped when its condition failed";
}

// The scroll of three tiles (96 pixels) at 4 pixels a frame takes 24
// frames; the command after it reads the view where the scroll ended.
// Through the interpreter's links the program installs: the scroll link.
TEST_F(KivoExeShowcase, ScrollAndWaitWaitsUntilTheScrollEnds) {
    ASSERT_TRUE(Play().save.parsed);
    EXPECT_EQ(Var(25) - Var(24), 96) << "scroll x before " << Var(24) << ", after " << Var(25);
}

// Command 251 exports the "Notes" rows (5, "a") and (-7, "say "hi"").
// Through the interpreter's links the program installs: command 251.
TEST_F(KivoExeShowcase, DatabaseCsvExportWritesHeaderAndRows) {
    EXPECT_EQ(Play().csv, "\xEF\xBB\xBF"
                          "\"count\",\"text\",\r\n"
                          "\x35\x2C\x22\x61\x22\x2C\x0D\x0A"
                          "-7,\"say \"\"hi\"\"\",\r\n");
}

// "Picture/Dark.png" has no alpha channel: its pure-black squares are
// drawn black, not transparent, beside its red ones (a full-opacity blend
// may round a channel down by up to 2 levels).
// Through the start-up and frame steps: DisableTransColorToAlphaConversion.
TEST_F(KivoExeShowcase, PictureWithoutAlphaKeepsItsBlackPixels) {
    const RgbImage& shot = Play().shot;
    ASSERT_EQ(shot.width, 800) << "no screenshot";
    ASSERT_EQ(shot.height, 600);
    int black = 0;
    for (int y = 24; y < 88; ++y)
        for (int x = 704; x < 768; ++x) black += shot.At(x, y) == 0 ? 1 : 0;
    EXPECT_EQ(black, 64 * 64 / 2);
    std::string first;
    EXPECT_EQ(PixelsOutside(shot, {704, 24, 768, 88}, {0x000000, 0xC82828}, 2, first), 0) << "first " << first;
    EXPECT_EQ(shot.At(704, 24), 0u);
    EXPECT_EQ(shot.At(712, 24) & 0xF0F0F0, 0xC02020u);
    KeepShotOnFailure();
}

// "<MAP_SCREENSHOT>" shows the map capture at (0, 300): the capture's top
// rows hold the pond (tiles 3-7 across, 3-6 down; the view's top at map y
// 68), drawn at y 328 to 455, where the live map below shows grass. The
// part checked, x 64 to 159, is pond whether the capture was taken at the
// start (view x 96) or where the player now stands (view x 32).
// Through the start-up and frame steps: the map capture before picture band 0.
TEST_F(KivoExeShowcase, MapScreenshotPictureShowsTheMap) {
    const RgbImage& shot = Play().shot;
    ASSERT_EQ(shot.width, 800) << "no screenshot";
    ASSERT_EQ(shot.height, 600);
    std::string first;
    EXPECT_EQ(PixelsOutside(shot, {64, 328, 160, 456}, {0x2C64C8, 0x7FB4E6}, 2, first), 0) << "first " << first;
    KeepShotOnFailure();
}

TEST(KivoExe, BasicFolderWithDotsStopsStartUp) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", true);
    const std::string players = "[DEFAULT]\r\nStart=0\r\nFrameSkip=1\r\nNextBoot_BasicFolder=\r\n";
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", players));
    RunResult r = RunKivo(folder, L"-basic ..\\Other", false);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(ReadWholeFile(folder + L"Game.ini"), players);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.boxes, "Error!\t" +
                           Shown("引数 %s に「..」や「:」の文字は使用できません。\r\n起動を中断します。\r\n\r\n[ %s ]",
                                 "-basic / -basic2", "..\\Other") +
                           "\n");
}

// -basic names another basic-data folder: the game starts from its data,
// databases included. Its common event exports two rows of the changeable
// database read from there (BasicData's has other field names and rows).
TEST(KivoExe, BasicFolderOptionReadsTheDatabasesFromThatFolder) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", true);
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nFrameSkip=0\r\n"));
    const std::wstring other = folder + L"Data\\Other\\";
    ASSERT_TRUE(CopyTree(folder + L"Data\\BasicData", other));

    Game_DataBase changeable;
    changeable.kind = 1;
    changeable.types.emplace_back();
    changeable.types[0].fieldCodes = {1000, 2000};
    changeable.definitions.emplace_back();
    DatabaseTypeDefinition& d = changeable.definitions[0];
    d.name = "Ranks";
    d.fieldNames = {"level", "title"};
    d.fieldTexts.assign(2, "");
    d.fieldTextLists.assign(2, {});
    d.fieldNumberLists.assign(2, {});
    d.fieldDefaults.assign(2, 0);
    changeable.ResizeType(0, 2);
    changeable.types[0].rows[0].numbers[0] = 12;
    changeable.types[0].rows[0].strings[0] = "knight";
    changeable.types[0].rows[1].numbers[0] = -3;
    changeable.types[0].rows[1].strings[0] = "page";
    ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(Narrow(other) + "CDataBase", changeable, {}));

    // Automatic while V[0] = 0: changeable database type 0, rows 0-1, to
    // CSV/Ranks.csv; then V[0] := 1.
    CommonEvent start;
    start.name = "Export";
    start.trigger = 0x21;
    start.triggerValue1 = 2000000;
    start.triggerValue2 = 0;
    start.commands.resize(3);
    start.commands[0].arguments = {251, 0, 0, 0, 0x1000, 2};
    start.commands[0].strings = {"CSV/Ranks.csv"};
    start.commands[1].arguments = {121, 2000000, 1, 0, 0x4 | 0x8};
    start.commands[2].arguments = {kEndOfCommandList};
    const kivo_tools::Bytes events = kivo_tools::WriteCommonEventFile({start}, {});
    ASSERT_TRUE(WriteWholeFile(other + L"CommonEvent.dat", std::string(events.begin(), events.end())));

    const std::wstring csv = folder + L"CSV\\Ranks.csv";
    RunResult r = RunKivo(folder, L"-basic Other", true,
                          [&] { return GetFileAttributesW(csv.c_str()) != INVALID_FILE_ATTRIBUTES; });
    EXPECT_TRUE(r.sawWindow);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.boxes, "");
    EXPECT_EQ(ReadWholeFile(csv), "\xEF\xBB\xBF"
                                  "\"level\",\"title\",\r\n"
                                  "12,\"knight\",\r\n"
                                  "-3,\"page\",\r\n");
}

// The game freezes the map, reserves a common event while its own start
// event still runs, and goes to full screen and back by system variable
// 138, each a rebuild of the graphics. The reserved event runs once the
// start event has ended: it saves its mark into slot 3. The frozen map
// still shows: Print Screen (when keys can be sent) finds next to no black
// pixel on it (a blank capture is black throughout).
TEST(KivoExe, ACommonEventReservedBeforeAGraphicsRebuildStillRuns) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", true);
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nFrameSkip=0\r\n"));
    auto command = [](std::vector<int32_t> arguments) {
        EventCommand c;
        c.arguments = std::move(arguments);
        return c;
    };
    constexpr int32_t kV0 = 2000000, kWindowMode = 9000138, kConstants = 0x4 | 0x8;
    CommonEvent start;
    start.name = "Start";
    start.trigger = 0x21;   // automatic while V[0] = 0
    start.triggerValue1 = kV0;
    start.triggerValue2 = 0;
    start.commands = {command({180, 60}), command({177}), command({211, 500001}),
                      command({121, kWindowMode, 2, 0, kConstants}), command({121, kWindowMode, 0, 0, kConstants}),
                      command({121, kV0, 1, 0, kConstants}), command({kEndOfCommandList})};
    CommonEvent reserved;
    reserved.id = 1;
    reserved.name = "Reserved";
    reserved.trigger = 0x20;   // called only
    reserved.commands = {command({121, kV0 + 30, 1, 0, kConstants}), command({220, 0, 3}),
                         command({kEndOfCommandList})};
    const kivo_tools::Bytes events = kivo_tools::WriteCommonEventFile({start, reserved}, {});
    ASSERT_TRUE(WriteWholeFile(folder + L"Data\\BasicData\\CommonEvent.dat", std::string(events.begin(), events.end())));

    const std::wstring save = folder + L"Save\\SaveData03.sav";
    std::wstring shot;
    RunResult r = RunKivo(folder, L"", true, [&] {
        if (GetFileAttributesW(save.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        // The shot's wait paces itself on a process that does not end.
        if (KeysCanBeSent()) shot = TakeScreenShot(folder, GetCurrentProcess());
        return true;
    });
    EXPECT_TRUE(r.sawWindow);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.boxes, "");
    const SavedGame g = ReadSavedGame(save);
    ASSERT_TRUE(g.parsed) << "the reserved common event never ran";
    EXPECT_EQ(Number(g, 30), 1);
    EXPECT_EQ(Number(g, 0), 1);
    if (!KeysCanBeSent()) return;
    RgbImage image;
    ASSERT_TRUE(ReadPngImage(shot, image)) << "no screenshot";
    int black = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) black += image.At(x, y) == 0 ? 1 : 0;
    EXPECT_LT(black, image.width * image.height / 100) << "of " << image.width << " x " << image.height;
}

TEST(KivoExe, RefusedNextBootFolderServesOneStartOnly) {
    // A game stored a folder with ".." for its next start: that start
    // stops, and the next one starts the game from BasicData/ with the
    // player's other settings as they were.
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", true);
    ASSERT_TRUE(WriteWholeFile(folder + L"Game.ini", "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nSEandBGM=2\r\n"
                                                      "FrameSkip=1\r\nNextBoot_BasicFolder=../Other\r\n"));
    RunResult refused = RunKivo(folder, L"", false);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 0u);
    EXPECT_EQ(refused.boxes, "Error!\t" +
                                 Shown("引数 %s に「..」や「:」の文字は使用できません。\r\n起動を中断します。\r\n\r\n[ %s ]",
                                       "-basic / -basic2", "../Other") +
                                 "\n");
    const std::string ini = ReadWholeFile(folder + L"Game.ini");
    for (const char* line : {"\nStart=0\r", "\nSoftModeFlag=1\r", "\nSEandBGM=2 ", "\nFrameSkip=1\r",
                             "\nNextBoot_BasicFolder=\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;

    RunResult next = RunKivo(folder, L"", true);
    EXPECT_TRUE(next.sawWindow);
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.boxes, "");
}

TEST(KivoExe, ProgramFolderOf210CharactersIsRefused) {
    ScratchFolder scratch;
    // Pad the folder so the program folder (with its final "\") has n characters.
    for (size_t n : {209u, 210u}) {
        SCOPED_TRACE(n);
        std::wstring base = scratch.path();
        std::wstring name(n - base.size() - 1, L'k');
        std::wstring folder = InstallKivo(base + name, false);
        ASSERT_EQ(folder.size(), n);
        RunResult r = RunKivo(folder, L"", false);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0u);
        std::string tooLong = Shown("起動されたフォルダのパスが長すぎて起動できませんでした。\r\n起動を中断します。\r\n\r\n%s"
                                    "\r\n\r\n上のフォルダにゲームデータファイルを移動させて起動し直してみてください。");
        std::string noData = Shown(kNoDataFolder);
        if (n == 210)
            EXPECT_EQ(r.boxes.rfind(Shown("エラー") + "\t" + tooLong.substr(0, tooLong.find("\r\n\r\n")), 0), 0u)
                << r.boxes;
        else
            EXPECT_EQ(r.boxes.rfind("Error!\t" + noData.substr(0, noData.find("\r\n")), 0), 0u) << r.boxes;
    }
}

TEST(KivoExe, TamperedProtectedDataFileIsRenamedAndReported) {
    ScratchFolder scratch;
    std::wstring folder = InstallKivo(scratch / L"game", true);
    // A protected CommonEvent.dat whose common event name has one bit
    // flipped: it still parses, but its checksum no longer matches.
    CommonEvent common;
    common.name = "Sample";
    EventCommand end;
    end.arguments = {kEndOfCommandList};
    common.commands = {end};
    kivo_tools::CommonEventFileOptions options;
    options.protection.form = kivo_tools::ProtectedForm::kStepped;
    options.protection.keys[0] = 1;
    options.protection.keys[1] = 2;
    options.protection.keys[2] = 3;
    kivo_tools::Bytes bytes = kivo_tools::WriteCommonEventFile({common}, options);
    kivo_tools::CommonEventFileOptions plainOptions;
    plainOptions.protection.keys[0] = 1;
    kivo_tools::Bytes plain = kivo_tools::WriteCommonEventFile({common}, plainOptions);
    std::string plainText(plain.begin(), plain.end());
    size_t nameAt = plainText.find("Sample");
    ASSERT_NE(nameAt, std::string::npos);
    size_t at = 19 + options.protection.passedOver.size() + (nameAt - 10);   // the scramble is a byte-wise XOR
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x01;
    std::wstring data = folder + L"Data\\BasicData\\CommonEvent.dat";
    ASSERT_TRUE(WriteWholeFile(data, std::string(bytes.begin(), bytes.end())));

    // The title step reads it: renamed, reported in a box (no game runs
    // yet to show the report), and the program ends with exit code 1.
    RunResult r = RunKivo(folder, L"", false);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(GetFileAttributesW(data.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((data + L".broken").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(r.boxes.find("CommonEvent.dat"), std::string::npos) << r.boxes;
}

// ---- Games of the project's writers over the sample's files ----------------

EventCommand Command(std::vector<int32_t> arguments) {
    EventCommand c;
    c.arguments = std::move(arguments);
    return c;
}
constexpr int32_t kVariable0 = 2000000;
EventCommand SetVariable(int n, int32_t value) { return Command({121, kVariable0 + n, value, 0, 0x4 | 0x8}); }

// The sample game with one common event only: `start`, run automatically
// while V[0] = 0 (so it ends by setting V[0]).
void ReplaceCommonEvents(const std::wstring& folder, std::vector<EventCommand> start) {
    CommonEvent event;
    event.name = "Start";
    event.trigger = 0x21;
    event.triggerValue1 = kVariable0;
    event.triggerValue2 = 0;
    start.push_back(Command({kEndOfCommandList}));
    event.commands = std::move(start);
    const kivo_tools::Bytes bytes = kivo_tools::WriteCommonEventFile({event}, {});
    ASSERT_TRUE(WriteWholeFile(folder + L"Data\\BasicData\\CommonEvent.dat", std::string(bytes.begin(), bytes.end())));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The body of a sound save of the sample game (start marker to end marker).
kivo_tools::Bytes SampleSaveBody() {
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    Game_DataBase database;
    std::vector<uint8_t> packed;
    EXPECT_TRUE(BuildSaveFileImage({&system, &variables, &database, nullptr, nullptr}, "Kivo Sample", 1, packed));
    uint8_t keys[3] = {packed[0], packed[1], packed[5]};
    DecodeProtectedData(packed.data(), 20, packed.size(), 3, keys, 0, nullptr, kProtectionTwister, "");
    const uint32_t size = uint32_t(packed[20] | packed[21] << 8 | packed[22] << 16 | packed[23] << 24);
    kivo_tools::Bytes body(size);
    EXPECT_EQ(int(size), LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data() + 28),
                                             reinterpret_cast<char*>(body.data()), int(packed.size() - 28), int(size)));
    return body;
}

// A save whose packed body unpacks to 200 MiB of zeros behind a sound body
// is refused as damaged before it is unpacked: the program's peak memory
// stays where a small damaged save leaves it.
TEST(KivoExe, PackedSaveOfZerosIsDamagedWithoutTakingItsMemory) {
    SIZE_T peak[2] = {};
    for (int large = 0; large < 2; ++large) {
        SCOPED_TRACE(large ? "200 MiB of zeros" : "300 bytes of zeros");
        ScratchFolder scratch;
        const std::wstring folder = InstallKivo(scratch / L"game", true);
        ReplaceCommonEvents(folder, {Command({220, 1, 3}), SetVariable(0, 1)});
        CreateDirectoryW((folder + L"Save").c_str(), nullptr);
        {
            kivo_tools::Bytes body = SampleSaveBody();
            body.resize(body.size() + (large ? size_t(200) << 20 : 300), 0);
            const kivo_tools::Bytes file = kivo_tools::WriteSaveFileImage(body, {});
            ASSERT_TRUE(WriteWholeFile(folder + L"Save\\SaveData03.sav", std::string(file.begin(), file.end())));
        }
        // The report waits for the player; the window is closed then.
        const std::wstring errors = folder + L"Game_ErrorLog.txt";
        RunResult r = RunKivo(folder, L"", true,
                              [&] { return ReadWholeFile(errors).find("SaveData03.sav.broken") != std::string::npos; });
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_TRUE(Exists(folder + L"Save\\SaveData03.sav.broken"));
        EXPECT_NE(ReadWholeFile(errors).find("SaveData03.sav.broken"), std::string::npos) << ReadWholeFile(errors);
        peak[large] = r.peakMemory;
    }
    std::printf("peak working set: %u KiB with the small save, %u KiB with the large one\n", unsigned(peak[0] >> 10),
                unsigned(peak[1] >> 10));
    ASSERT_GT(peak[0], 0u) << "no memory counters for the program";
    EXPECT_LT(peak[1], peak[0] + (SIZE_T(64) << 20)) << peak[0] << " then " << peak[1];
}

// A save of a few KB showing one 640 x 480 picture with 200,000 blur
// entries, as the engine's writer writes it: its load ends at once as a
// damaged save (the report and the ".broken" rename), instead of running a
// blur pass for every entry before the next frame.
TEST(KivoExe, SaveOfAPictureWithEndlessFiltersIsDamaged) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    const std::vector<kivo_tools::Bytes> rows(480, kivo_tools::Bytes(640 * 3, 0x80));
    const kivo_tools::Bytes png = kivo_tools::WritePngLib(640, 480, 8, 2, rows, {}, {}, 0);
    ASSERT_TRUE(WriteWholeFile(folder + L"Data\\Picture\\Big.png", std::string(png.begin(), png.end())));
    {
        Game_SystemState system;
        Game_VariableStore variables;
        variables.systemState = &system;
        Game_DataBase database;
        Game_MapState map;   // a load reads the map's and the player's sections
        Game_Player player;
        SaveWorld world{&map, &player};
        Game_PictureList pictures;
        Game_ScreenPicture picture;
        picture.number = 1;
        picture.sourceName = "Picture/Big.png";
        picture.filterOps.assign(200000, {2, 16, 0, 0, 0});
        pictures.pictures.push_back(picture);
        pictures.RebuildIndex();
        std::vector<uint8_t> file;
        ASSERT_TRUE(BuildSaveFileImage({&system, &variables, &database, nullptr, &world, &pictures}, "Kivo Sample", 1,
                                       file));
        EXPECT_LT(file.size(), 64u << 10);
        CreateDirectoryW((folder + L"Save").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(folder + L"Save\\SaveData03.sav", std::string(file.begin(), file.end())));
    }
    ReplaceCommonEvents(folder, {Command({220, 1, 3}), SetVariable(0, 1)});
    // The report waits for the player; the window is closed then.
    const std::wstring errors = folder + L"Game_ErrorLog.txt";
    RunResult r = RunKivo(folder, L"", true,
                          [&] { return ReadWholeFile(errors).find("SaveData03.sav.broken") != std::string::npos; });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    const std::string log = ReadWholeFile(errors);
    EXPECT_NE(log.find(Shown("セーブデータが破損しています、.brokenファイルに置き換えました")), std::string::npos) << log;
    EXPECT_NE(log.find("SaveData03.sav.broken"), std::string::npos) << log;
    EXPECT_TRUE(Exists(folder + L"Save\\SaveData03.sav.broken"));
    EXPECT_FALSE(Exists(folder + L"Save\\SaveData03.sav"));
}

// A game saves slot 7 with a short string, then doubles it to 64 MiB,
// copies it into a second string and saves slot 7 again: a body above
// 128 MiB is one the reader refuses, so the writer refuses it too, with its
// report, and the slot keeps the first save's bytes.
TEST(KivoExe, SaveTooLargeToReadBackIsRefusedAndKeepsTheSlot) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    constexpr int32_t kString1 = 3000001, kString2 = 3000002;
    auto setString = [](int32_t target, const char* text) {
        EventCommand c = Command({122, target, 0, 0, 0});
        c.strings = {text};
        return c;
    };
    std::vector<EventCommand> start = {SetVariable(0, 1), setString(kString1, "a"), Command({220, 0, 7})};
    for (int i = 0; i < 26; ++i) start.push_back(Command({122, kString1, 0x100 | 1, kString1, 0}));   // S[1] += S[1]
    start.insert(start.end(), {Command({122, kString2, 1, kString1, 0}), Command({220, 0, 7}), setString(kString1, ""),
                               setString(kString2, ""), Command({220, 0, 8})});
    ReplaceCommonEvents(folder, start);
    const std::wstring slot = folder + L"Save\\SaveData07.sav";
    const std::wstring log = folder + L"Game_ErrorLog.txt";
    const std::string refusal = Shown("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    std::string first;   // the slot's bytes as first seen
    RunResult r = RunKivo(folder, L"", true, [&] {
        if (first.empty()) first = ReadWholeFile(slot);
        return Exists(folder + L"Save\\SaveData08.sav") || ReadWholeFile(log).find(refusal) != std::string::npos;
    });
    std::printf("peak working set: %u MiB\n", unsigned(r.peakMemory >> 20));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    const std::string errors = ReadWholeFile(log);
    EXPECT_NE(errors.find(refusal), std::string::npos) << errors;
    EXPECT_NE(errors.find("SaveData07.sav"), std::string::npos) << errors;
    EXPECT_TRUE(ReadWholeFile(slot) == first) << "the slot's file changed";
    EXPECT_FALSE(Exists(slot + L".broken"));
    const SavedGame save = ReadSavedGame(slot);
    ASSERT_TRUE(save.parsed);
    ASSERT_GT(save.strings.size(), 1u);
    EXPECT_EQ(save.strings[1], "a");
}

// In test play a save named with ".." is refused by the save itself: the
// report gives its message, that nothing is written outside the game
// folder, and the running event's place, in that order.
TEST(KivoExe, ASaveNameWithTwoDotsIsRefusedWithItsPlaceInTestPlay) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    constexpr int32_t kString1 = 3000001;
    EventCommand name = Command({122, kString1, 0, 0, 0});
    name.strings = {"..save"};
    ReplaceCommonEvents(folder, {SetVariable(0, 1), name, Command({220, 0, kString1})});
    const std::wstring log = folder + L"Game_ErrorLog.txt";
    const std::string message = Shown("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
    RunResult r = RunKivo(folder, L"Test_Of_Main", true,
                          [&] { return ReadWholeFile(log).find(message) != std::string::npos; });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    const std::string errors = ReadWholeFile(log);
    const size_t at = errors.find(message);
    ASSERT_NE(at, std::string::npos) << errors;
    const size_t outside = errors.find(Shown("ゲームフォルダ外部にはファイル出力できません。"), at);
    ASSERT_NE(outside, std::string::npos) << errors;
    char event[64], line[64];
    std::snprintf(event, sizeof event, LocalizeText("コモンEv %d "), 0);
    std::snprintf(line, sizeof line, LocalizeText("行 %d 】"), 2);
    EXPECT_NE(errors.find(Shown("処理地点:【") + event + line, outside), std::string::npos) << errors;
    EXPECT_FALSE(Exists(scratch / L"save")) << "a file was written outside the game folder";
}

// Game.dat asking for the size taken from the chip size (byte 21 = 0)
// with a chip size of 0 or a negative one: the window and the game take
// the smallest screen, not none.
TEST(KivoExe, ChipSizeDerivedScreenIsHeldToTheRanges) {
    for (uint8_t chip : {uint8_t(0), uint8_t(0x80)}) {
        SCOPED_TRACE(int(chip));
        ScratchFolder scratch;
        const std::wstring folder = InstallKivo(scratch / L"game", true);
        kivo_tools::GameDatContents game = kivo_tools::GameDatContents::Defaults("Kivo Sample");
        game.bytes[21] = 0;
        game.bytes[0] = chip;
        const kivo_tools::Bytes bytes = kivo_tools::WriteGameDat(game);
        ASSERT_TRUE(WriteWholeFile(folder + L"Data\\BasicData\\Game.dat", std::string(bytes.begin(), bytes.end())));
        ReplaceCommonEvents(folder, {SetVariable(0, 1), Command({220, 0, 4})});
        const std::wstring saved = folder + L"Save\\SaveData04.sav";
        RunResult r = RunKivo(folder, L"", true, [&] { return Exists(saved); });
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.boxes, "");
        EXPECT_EQ(r.client.right - r.client.left, 150);
        EXPECT_EQ(r.client.bottom - r.client.top, 100);
    }
}

// A map event's parallel page holding a code that only the common-event
// pre-pass makes (a skip over comments): an unknown command, so the page
// goes on past it, and the frame's budget is never reached.
TEST(KivoExe, FastCodeInAMapEventIsAnUnknownCommand) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    MapData map;
    map.info.name = "Start";
    map.info.width = 30;
    map.info.height = 22;
    MapEvent event;
    event.id = 0;
    event.name = "Loaded";
    event.x = 2;
    event.y = 2;
    event.pages[0].conditionFlags = 2;   // a parallel process
    event.pages[0].commands = {Command({103}), Command({103000}), SetVariable(1, 1), Command({kEndOfCommandList})};
    event.pages[0].commandCount = int32_t(event.pages[0].commands.size());
    map.events = {event};
    map.info.eventCount = 1;
    const kivo_tools::Bytes bytes = kivo_tools::WriteMapFile(map, {});
    ASSERT_TRUE(WriteWholeFile(folder + L"Data\\MapData\\SampleMap.mps", std::string(bytes.begin(), bytes.end())));
    ReplaceCommonEvents(folder, {Command({180, 10}), SetVariable(0, 1), Command({220, 0, 4})});
    const std::wstring saved = folder + L"Save\\SaveData04.sav";
    const std::wstring log = folder + L"Game_ErrorLog.txt";
    RunResult r = RunKivo(folder, L"", true, [&] { return Exists(saved) || !ReadWholeFile(log).empty(); });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(ReadWholeFile(log), "");
    const SavedGame save = ReadSavedGame(saved);
    ASSERT_TRUE(save.parsed);
    EXPECT_EQ(Number(save, 1), 1);
}

// A game's call of a ".common" file reads it from inside the game folder
// only: "..\\out.common" beside the game is refused with the game-folder
// report and its event never runs, while "Sub\\in.common" runs.
TEST(KivoExe, CommonFilesAreCalledFromInsideTheGameFolderOnly) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    auto writeExport = [](const std::wstring& path, std::vector<EventCommand> commands) {
        CommonEvent event;
        event.name = "FromFile";
        commands.push_back(Command({kEndOfCommandList}));
        event.commands = std::move(commands);
        const kivo_tools::Bytes bytes = kivo_tools::WriteCommonEventExport({event}, true);
        return WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    };
    ASSERT_TRUE(CreateDirectoryW((folder + L"Sub").c_str(), nullptr));
    ASSERT_TRUE(writeExport(folder + L"Sub\\in.common", {SetVariable(2, 1)}));
    ASSERT_TRUE(writeExport(scratch / L"out.common", {SetVariable(1, 1), Command({220, 0, 5})}));
    auto call = [](const char* name) {
        EventCommand c = Command({300, 0, 0});
        c.strings = {name};
        return c;
    };
    ReplaceCommonEvents(folder, {call("Sub\\in.common"), SetVariable(0, 1), Command({220, 0, 4}),
                                 call("..\\out.common"), Command({220, 0, 6})});
    const std::wstring inside = folder + L"Save\\SaveData04.sav";
    const std::wstring outside = folder + L"Save\\SaveData05.sav";
    const std::wstring log = folder + L"Game_ErrorLog.txt";
    const std::string refusal = Shown("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    RunResult r = RunKivo(folder, L"", true, [&] {
        return Exists(outside) || ReadWholeFile(log).find(refusal) != std::string::npos;
    });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    const SavedGame save = ReadSavedGame(inside);
    ASSERT_TRUE(save.parsed);
    EXPECT_EQ(Number(save, 2), 1) << "the file inside the game folder ran";
    EXPECT_FALSE(Exists(outside)) << "the file outside the game folder ran";
    const std::string errors = ReadWholeFile(log);
    EXPECT_NE(errors.find(refusal), std::string::npos) << errors;
    EXPECT_NE(errors.find("..\\out.common"), std::string::npos) << errors;
}

// An endless loop in the first frames: the budget report shows and waits
// for its confirmation, the window is closed meanwhile, and shut-down
// leaves no block of the library behind.
TEST(KivoExe, ClosingAtTheBudgetReportLeavesNoBlock) {
    ScratchFolder scratch;
    const std::wstring folder = InstallKivo(scratch / L"game", true);
    ReplaceCommonEvents(folder, {Command({170}), Command({498}), SetVariable(0, 1)});
    const std::wstring errors = folder + L"Game_ErrorLog.txt";
    RunResult r = RunKivo(folder, L"", true, [&] { return !ReadWholeFile(errors).empty(); });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_NE(ReadWholeFile(errors).find(Shown("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります")),
              std::string::npos);
    const std::string log = ReadWholeFile(folder + L"Log.txt");
    const size_t dump = log.find("Alloc memory dump\r\n");
    ASSERT_NE(dump, std::string::npos) << log;
    EXPECT_EQ(log.find("\tsize:", dump), std::string::npos) << log.substr(dump);
    EXPECT_NE(log.find("Alloc num:0\r\n", dump), std::string::npos) << log.substr(dump);
}

} // namespace
