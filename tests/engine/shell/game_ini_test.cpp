#include "data/path_utils.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/message_box.h"
#include "engine/state/save_file.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace test_support;

namespace {

// Each test starts from default settings and language 0, because the parser, the composer and the
// writer share global state that would otherwise leak from one test to the next.
class GameIniTest : public ::testing::Test {
protected:
    void SetUp() override { savedLanguage_ = MessageLanguage; MessageLanguage = 0; g_GameIni = GameIniSettings(); }
    // Deletes the real Game.ini in the program folder, so a test that needs one must write it
    // first. The deletion may fail harmlessly when a test made no file.
    void TearDown() override {
        MessageLanguage = savedLanguage_;
        g_GameIni = GameIniSettings();
        DeleteFileW((GetProgramFolderW() + L"Game.ini").c_str());
    }
    int savedLanguage_ = 1;
};

TEST_F(GameIniTest, EmptyTextGivesTheDefaults) {
    // The 9s are none of the expected defaults, so a value the parser failed to write would show
    // up.
    int start = 9, soft = 9, window = 9, sound = 9, skip = 9;
    ParseGameIniText("", &start, &soft, &window, &sound, &skip);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(soft, 0);
    EXPECT_EQ(window, 1);
    EXPECT_EQ(sound, 3);
    EXPECT_EQ(skip, 0);
    const GameIniSettings& g = g_GameIni;
    EXPECT_EQ(g.ScreenShotFlag, 1);
    EXPECT_EQ(g.F12_Reset, 1);
    EXPECT_EQ(g.ClipBoard_Use, 1);
    EXPECT_EQ(g.DebugWindow_Width, -1);
    EXPECT_EQ(g.DebugWindow_Height, -1);
    EXPECT_EQ(g.StartWindowScale, -1);
    EXPECT_EQ(g.Display_Number, 0);
    EXPECT_EQ(g.Proxy, "");
    EXPECT_EQ(g.NextBoot_BasicFolder, "");
}

TEST_F(GameIniTest, ValuesAreReadByTheirWidth) {
    struct Case { const char* name; const char* text; int start, soft, window, sound, skip; };
    // The width of a value depends on its key. SEandBGM and SoftModeFlag take one character, so 23
    // reads as 2 and 10 as 1; WindowModeFlag has room for a sign, so -1 survives; Start takes the
    // whole number 12. A key that is present but empty gives 0, which differs from a missing key:
    // WindowModeFlag is then 1. Keys are searched for as plain text, which is why xFrameSkip=1
    // also sets FrameSkip.
    const Case cases[] = {
        {"one character", "SEandBGM=23\nSoftModeFlag=10\n", 0, 1, 1, 2, 0},
        {"two characters with a sign", "WindowModeFlag=-1\n", 0, 0, -1, 3, 0},
        {"a number", "Start=12\n", 12, 0, 1, 3, 0},
        {"empty value reads 0", "WindowModeFlag=\r\nFrameSkip=\n", 0, 0, 0, 3, 0},
        {"first occurrence wins", "FrameSkip=2\nFrameSkip=1\n", 0, 0, 1, 3, 2},
        {"found inside another line", "# xFrameSkip=1\n", 0, 0, 1, 3, 1},
        {"unknown keys and sections ignored", "[OTHER]\nFoo=3\nStart=1\n", 1, 0, 1, 3, 0},
        {"out-of-range values stay as read", "FrameSkip=9\nSEandBGM=7\n", 0, 0, 1, 7, 9},
        {"key is case-sensitive", "start=5\n", 0, 0, 1, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int start, soft, window, sound, skip;
        // The five variables are uninitialised, so the parser has to write each of them even when
        // its key is absent.
        ParseGameIniText(c.text, &start, &soft, &window, &sound, &skip);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(soft, c.soft);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(skip, c.skip);
    }
}

TEST_F(GameIniTest, TextValuesEndAtTheLineEnd) {
    struct Case { const char* name; const char* text; const char* proxy; };
    const Case cases[] = {
        {"CR LF", "Proxy=host\r\nProxyPort=80\r\n", "host"},
        {"bare LF keeps the last letter", "Proxy=host\nProxyPort=80\n", "host"},
        {"no line end", "Proxy=host", "host"},
        {"empty", "Proxy=\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The five pointers may be null; the settings kept in g_GameIni are still filled in.
        // g_GameIni is not reset between cases, so the last one also shows that an empty value
        // replaces the "host" left by the case before.
        ParseGameIniText(c.text, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_GameIni.Proxy, c.proxy);
    }
    // The brackets and the dot belong to the key and are matched literally.
    ParseGameIniText("Start_Window_Scale[x0.1]=1500\r\nNextBoot_BasicFolder=Extra\r\n", nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    EXPECT_EQ(g_GameIni.StartWindowScale, 1500);
    EXPECT_EQ(g_GameIni.NextBoot_BasicFolder, "Extra");
}

TEST_F(GameIniTest, WrittenFileMatchesTheTemplate) {
    // Pointing the outputs into g_GameIni itself gives these fields their parsed defaults, such as
    // SEandBGM 3, before the file is composed from them.
    ParseGameIniText("", nullptr, &g_GameIni.SoftModeFlag, &g_GameIni.WindowModeFlag, &g_GameIni.SEandBGM,
                     &g_GameIni.FrameSkip);
    g_GameIni.Proxy = "proxy.local";
    // The arguments supply Start and FrameSkip: the file gets FrameSkip=2 although
    // g_GameIni.FrameSkip was just parsed as 0.
    ASSERT_TRUE(WriteGameIni(1, 2));
    std::string file = ReadWholeFile(GetProgramFolderW() + L"Game.ini");
    // The comparison is byte for byte, line ends included. The literal is split before "BGM"
    // because B is a hex digit and would be taken into the \xa5 escape.
    EXPECT_EQ(file,
              "[DEFAULT]\r\r\nStart=1\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"
              "SEandBGM=3  # 0:SE\xef\xbd\xa5" "BGM\xe3\x81\xaa\xe3\x81\x97 1:SE\xe3\x81\xae\xe3\x81\xbf "
              "2:BGM\xe3\x81\xae\xe3\x81\xbf 3:SE+BGM\xe3\x81\x82\xe3\x82\x8a\r\n"
              "FrameSkip=2\r\nProxy=proxy.local\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\n"
              "Display_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n"
              "SelectedText_to_ClipBoard_F2=0\r\nStart_Window_Scale[x0.1]=-1\r\nNextBoot_BasicFolder=\r\n");

    // The debug-window sizes appear only when both are stored.
    g_GameIni.DebugWindow_Width = 300;
    // The height is still -1 here, so the width of 300 alone must not produce a line.
    EXPECT_EQ(ComposeGameIniText(0, 0).find("DebugWindow_"), std::string::npos);
    g_GameIni.DebugWindow_Height = 200;
    EXPECT_NE(ComposeGameIniText(0, 0).find("DebugWindow_Width=300\r\nDebugWindow_Height=200\r\n"),
              std::string::npos);

    // The language changes the explanation after the SEandBGM value, not the value or the key.
    MessageLanguage = 1;
    EXPECT_NE(ComposeGameIniText(0, 0).find("SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\n"),
              std::string::npos);
}

TEST_F(GameIniTest, WhatIsWrittenReadsBack) {
    g_GameIni.SoftModeFlag = 1;
    g_GameIni.WindowModeFlag = 0;
    g_GameIni.SEandBGM = 2;
    g_GameIni.Proxy = "host";
    g_GameIni.ProxyPort = "8080";
    g_GameIni.ScreenShotFlag = 0;
    g_GameIni.DebugWindow_Width = 320;
    g_GameIni.DebugWindow_Height = 240;
    g_GameIni.StartWindowScale = 1500;
    g_GameIni.NextBoot_BasicFolder = "Extra";
    // A copy is needed because g_GameIni is cleared before the file is read, so that the values
    // checked below can come only from disk.
    const GameIniSettings written = g_GameIni;
    ASSERT_TRUE(WriteGameIni(0, 1));
    g_GameIni = GameIniSettings();
    int start = -5, soft, window, sound, skip;
    ReadGameIni(&start, &soft, &window, &sound, &skip);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(soft, 1);
    EXPECT_EQ(window, 0);
    // The line in the file carries an explanation after the 2; reading a single character keeps
    // that text out of the value.
    EXPECT_EQ(sound, 2);
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(g_GameIni.Proxy, written.Proxy);
    EXPECT_EQ(g_GameIni.ProxyPort, written.ProxyPort);
    EXPECT_EQ(g_GameIni.ScreenShotFlag, 0);
    EXPECT_EQ(g_GameIni.DebugWindow_Width, 320);
    EXPECT_EQ(g_GameIni.DebugWindow_Height, 240);
    EXPECT_EQ(g_GameIni.StartWindowScale, 1500);
    EXPECT_EQ(g_GameIni.NextBoot_BasicFolder, "Extra");
}

// A disk that fills up while the file is written: the player's settings
// stay as they were and the failure is reported, not a cut-off file.
TEST_F(GameIniTest, AFailedWriteKeepsTheOldFile) {
    const std::wstring path = GetProgramFolderW() + L"Game.ini";
    const std::string players = "[DEFAULT]\r\nStart=0\r\nSEandBGM=1\r\n";
    ASSERT_TRUE(WriteWholeFile(path, players));
    SaveFileIo io = DefaultSaveFileIo();
    io.freeBytes = [](const std::string&) { return int64_t(-1); };
    // Half of the bytes really reach the disk before the failure is reported, so a cut-off file
    // exists that must not replace the player's.
    io.writeBytes = [](void* file, const uint8_t* data, uint32_t count) {
        DefaultSaveFileIo().writeBytes(file, data, count / 2);
        return false;
    };
    const SaveFileIo saved = SetSaveFileIo(io);
    // The counter is static so that a lambda without captures, which converts to a plain function
    // pointer, can reach it. It is zeroed separately because a static keeps its count if the test
    // is repeated in one process.
    static int boxes;
    boxes = 0;
    const MessageBoxRoutine savedBox = SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) {
        ++boxes;
        return 1;
    });
    g_GameIni.SEandBGM = 3;
    const bool written = WriteGameIni(0, 0);
    // Both hooks go back before the checks, so a failing check cannot leave them in place for
    // later tests.
    SetMessageBoxRoutine(savedBox);
    SetSaveFileIo(saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(ReadWholeFile(path), players);
    // The partly written file beside Game.ini has to be removed after the failure.
    EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder that takes no new file (the game installed where only Game.ini
// was made writable), or a Game.ini held open by another program (a backup
// or sync tool), refuses the file beside it or the swap; the settings still
// reach Game.ini itself, as the player chose them.
TEST_F(GameIniTest, AFileThatCannotBeSwappedIsWrittenInPlace) {
    const std::wstring path = GetProgramFolderW() + L"Game.ini";
    SaveFileIo refusesNewFiles = DefaultSaveFileIo();
    // Refuses names ending in .tmp, so Game.ini.tmp fails while Game.ini still opens. The length
    // test comes first because on a shorter name size() - 4 would wrap around and compare would
    // throw.
    refusesNewFiles.createFile = [](const std::string& p) {
        return p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0 ? nullptr : DefaultSaveFileIo().createFile(p);
    };
    // Here the .tmp file is created and written in full, and only the last step fails, so the
    // fallback also has a leftover file to delete.
    SaveFileIo refusesTheSwap = DefaultSaveFileIo();
    refusesTheSwap.replaceFile = [](const std::string&, const std::string&) { return false; };
    static int boxes;
    const MessageBoxRoutine savedBox = SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) {
        ++boxes;
        return 1;
    });
    for (const SaveFileIo& io : {refusesNewFiles, refusesTheSwap}) {
        // The old file holds sound 3 and no FrameSkip, so reading back 1 and 2 proves that this
        // pass's write arrived.
        ASSERT_TRUE(WriteWholeFile(path, "[DEFAULT]\r\nStart=0\r\nSEandBGM=3\r\n"));
        boxes = 0;
        const SaveFileIo saved = SetSaveFileIo(io);
        g_GameIni.SEandBGM = 1;
        const bool written = WriteGameIni(0, 2);
        SetSaveFileIo(saved);
        EXPECT_TRUE(written);
        // A successful fallback is not reported to the player, unlike a write that fails
        // altogether.
        EXPECT_EQ(boxes, 0);
        int sound = 0, skip = 0;
        ReadGameIni(nullptr, nullptr, nullptr, &sound, &skip);
        EXPECT_EQ(sound, 1);
        EXPECT_EQ(skip, 2);
        EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    SetMessageBoxRoutine(savedBox);
}

TEST_F(GameIniTest, MissingFileGivesDefaults) {
    DeleteFileW((GetProgramFolderW() + L"Game.ini").c_str());
    // Both the stored setting and the local start at 0, so the 3 expected below must come from the
    // parser's default for a missing file.
    g_GameIni.SEandBGM = 0;
    int sound = 0;
    ReadGameIni(nullptr, nullptr, nullptr, &sound, nullptr);
    EXPECT_EQ(sound, 3);
}

TEST_F(GameIniTest, ExitWritesOnlyAfterStartUpReadTheFile) {
    const std::wstring path = GetProgramFolderW() + L"Game.ini";
    const std::string players = "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=1\r\nFrameSkip=2\r\n";
    ASSERT_TRUE(WriteWholeFile(path, players));
    // The refusal below depends on the mark being unset, so a mark left by an earlier test stops
    // this one here.
    ASSERT_FALSE(IsGameIniReadInFull());
    // A start that stopped before the second read leaves the file alone.
    EXPECT_FALSE(WriteGameIniAtExit(0));
    EXPECT_EQ(ReadWholeFile(path), players);
    // Once read in full, the exit writes Start=0 and the mode in use.
    ParseGameIniText(players, nullptr, &g_GameIni.SoftModeFlag, &g_GameIni.WindowModeFlag, &g_GameIni.SEandBGM,
                     &g_GameIni.FrameSkip);
    MarkGameIniReadInFull();
    // The argument becomes the written FrameSkip: 1 replaces the 2 read from the file, while
    // SoftModeFlag=1 is carried over from g_GameIni.
    EXPECT_TRUE(WriteGameIniAtExit(1));
    const std::string written = ReadWholeFile(path);
    EXPECT_NE(written.find("Start=0\r\nSoftModeFlag=1\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("FrameSkip=1\r\n"), std::string::npos) << written;
}

} // namespace
