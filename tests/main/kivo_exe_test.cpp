// Runs Kivo.exe as a player would: in its own folder, with and without game
// data. Message boxes are written to a file instead of shown.
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "test_support.h"
#include "writers/archive_writer.h"
#include "writers/common_event_writer.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>

using namespace test_support;

namespace {

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    bool finished = false;
    std::string boxes;     // "caption\ttext\n" per box
    bool sawWindow = false;
    RECT client = {};     // the window's client area while it ran
};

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
// window and posts WM_CLOSE to it.
RunResult RunKivo(const std::wstring& folder, const std::wstring& args, bool closeWindow) {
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
            GetClientRect(found.second, &r.client);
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

} // namespace
