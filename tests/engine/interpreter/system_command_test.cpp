/*
 * Runs file, restart, chip-image and debug-text commands through an interpreter and checks what
 * they leave on disk, in the engine's globals and among the reports. The fixture gives each test
 * an empty scratch folder under the program folder, swaps recording functions in for the restart
 * links, and puts the saved globals back afterwards. Its helpers wrap a single command in a list
 * and run it for one frame. Reports gather in world_.reports, so a test has to take or clear an
 * expected one before it can check that later commands said nothing.
 */
#include "data/data_globals.h"
#include "data/path_utils.h"
#include "data/report_watch.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/interpreter/commands_system.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/database_files.h"
#include "engine/state/save_manager.h"
#include "interpreter_fixture.h"
#include <fstream>
#include <sstream>
#include <windows.h>

namespace interpreter_test {
namespace {

const std::string kFolder = "system_command_test";
// The one report a refused path may cause. Tests compare the whole list of reports with it, so a
// second message for the same path fails them too.
const char* const kOutside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

std::string Full(const std::string& relative) { return GetProgramFolder() + relative; }
// True for a folder as well as a file, because both have attributes; the tests use it for either.
bool Exists(const std::string& relative) {
    return GetFileAttributesW(Utf8ToWide(Full(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
}
// Binary mode keeps line ends as given. The stream creates the file but no folder on the way, so
// the folder has to exist first. The temporary stream closes at the end of the statement, so the
// content is on hand for the next command.
void Write(const std::string& relative, const std::string& text) {
    std::ofstream(Utf8ToWide(Full(relative)).c_str(), std::ios::binary) << text;
}
// A missing file and an empty one both read as "", so use Exists where the difference matters.
std::string Read(const std::string& relative) {
    std::ifstream in(Utf8ToWide(Full(relative)).c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Works from the inside out, because RemoveDirectoryW takes only an empty folder. For a folder
// that does not exist the search finds nothing and the final removal just fails, so callers need
// no check of their own.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Without this skip the recursion would enter the same folder again through "." and
            // climb into the parent through "..".
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(folder + L"\\" + name);
            else DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(h, &found));
        // Closed before the folder is removed: an open search handle can keep the folder in use.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

// What the replaced restart links recorded: how often each of the two plain steps ran, and the
// option text of every launch in order.
struct Restart {
    int shutDowns = 0, exits = 0;
    std::vector<std::string> launches;
};
// The links are lambdas without captures, so they reach the running test's record through this
// pointer. It is set only between SetUp and TearDown.
Restart* g_restart = nullptr;

class SystemCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // A run that was broken off may have left files behind; tests that expect a name to be
        // missing need the folder empty.
        RemoveTree(Utf8ToWide(Full(kFolder)));
        CreateDirectoryW(Utf8ToWide(Full(kFolder)).c_str(), nullptr);
        // The saved copies have to be taken before anything is replaced, since TearDown restores
        // from them.
        savedRestart_ = g_RestartLinks;
        g_restart = &restart_;
        g_RestartLinks = {[] { ++g_restart->shutDowns; },
                          [](const std::string& options) { g_restart->launches.push_back(options); },
                          [] { ++g_restart->exits; }};
        savedCommandLine_ = CommandLineText;
        savedDebugOption_ = DebugWindowRequested;
        savedBox_ = g_DebugMessageBox;
        DebugLogText.clear();
        PictureWatchSet.clear();
    }
    void TearDown() override {
        RemoveTree(Utf8ToWide(Full(kFolder)));
        // The links go back before the pointer is cleared, so no recording lambda is installed
        // while g_restart is null.
        g_RestartLinks = savedRestart_;
        g_restart = nullptr;
        CommandLineText = savedCommandLine_;
        DebugWindowRequested = savedDebugOption_;
        g_DebugMessageBox = savedBox_;
        DebugLogText.clear();
        DebugWindowOpen = 0;
        PictureWatchSet.clear();
        InterpreterTest::TearDown();
    }
    // Runs one command to its end in an interpreter of map event `event`
    // and common event `common`.
    void Run(const EventCommand& command, int32_t event = -1, int32_t common = -1) {
        // The interpreter gets the list's address, so the list is declared first and thereby
        // outlives it.
        std::vector<EventCommand> list = Commands({command});
        Game_EventInterpreter in;
        in.Setup(&list, event, common);
        Frame(in);
        // One frame must be enough: a command that kept the interpreter waiting would fail here,
        // whichever test called it.
        EXPECT_TRUE(in.IsIdle());
    }
    void FileOp(int sub, std::vector<std::string> strings, int32_t a2 = 0) { Run(Cmd(1000, {sub, a2}, 0, strings)); }
    // There is only one string to pass, so the extended copy takes both names in it, as
    // "from>>to".
    void Extended(int sub, const std::string& text) { Run(Cmd(10001, {sub}, 0, {text})); }
    // The debug window as the log sees it (no dialog is made).
    void SetDebugWindow(bool open) {
        // Two flags stand for the open window, the engine's global and the test world's own. They
        // are set together so that code asking either one gets the same answer.
        DebugWindowOpen = open ? 1 : 0;
        world_.debugWindow = open;
    }

    Restart restart_;

private:
    RestartLinks savedRestart_{};
    std::string savedCommandLine_;
    int savedDebugOption_ = 0;
    DebugMessageBox savedBox_ = nullptr;
};

TEST_F(SystemCommandTest, FileOperationsWorkInsideTheGameFolder) {
    const std::string f = kFolder + "/";
    // Neither level exists yet, so this one call has to make the whole chain. The extended folder
    // command, by contrast, makes a single level.
    FileOp(1, {f + "made/deeper"});
    EXPECT_TRUE(Exists(f + "made/deeper"));

    Write(f + "source.txt", "first");
    FileOp(2, {f + "source.txt", f + "copies/copy.txt"});   // the destination's folder is created
    EXPECT_EQ(Read(f + "copies/copy.txt"), "first");
    Write(f + "source.txt", "second");
    FileOp(2, {f + "source.txt", f + "copies\\copy.txt"});  // an existing file is replaced
    EXPECT_EQ(Read(f + "copies/copy.txt"), "second");
    // Windows file names ignore letter case, so both names mean one file. A copy that emptied its
    // destination before reading the source would lose "second" here.
    FileOp(2, {f + "source.txt", f + "SOURCE.txt"});        // onto itself: the source stays whole
    EXPECT_EQ(Read(f + "source.txt"), "second");
    EXPECT_TRUE(world_.reports.empty());

    FileOp(2, {f + "missing.txt", f + "x.txt"});
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "ファイルのコピーに失敗しました。");
    // The location carries both names as the command got them and the system's error number; 2 is
    // Windows' "file not found".
    EXPECT_EQ(world_.reports[0].location, f + "missing.txt => " + f + "x.txt   / Error 2");
    EXPECT_FALSE(Exists(f + "x.txt"));
    world_.reports.clear();

    FileOp(3, {f + "copies/copy.txt"});
    EXPECT_FALSE(Exists(f + "copies/copy.txt"));
    FileOp(3, {f + "never-there.txt"});                     // nothing to delete, nothing said
    EXPECT_TRUE(world_.reports.empty());

    // Screen images need the graphics library: without it the save fails
    // and is reported, but the folders on the way are made first.
    FileOp(4, {f + "Shots/a.png"});
    EXPECT_TRUE(Exists(f + "Shots"));
    // TakeReports hands over the messages and also empties the list, which the last check of this
    // test relies on.
    ASSERT_EQ(TakeReports(), std::vector<std::string>{"スクリーンショットの保存に失敗しました."});

    FileOp(7, {f + "source.txt"});                          // unknown sub-operations do nothing
    EXPECT_TRUE(Exists(f + "source.txt"));
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(SystemCommandTest, DeletingNeverReachesTheDataFolderOrTheProgram) {
    // The names below are spelled for this default folder; with another one they would prove
    // nothing, so the test stops here.
    ASSERT_EQ(DataFolder, "Data/");
    // Remembered so that the clean-up removes the folder only if this test made it.
    const bool hadData = Exists("Data");
    CreateDirectoryW(Utf8ToWide(Full("Data")).c_str(), nullptr);
    Write("Data/system_command_test.png", "keep");
    // One file under several spellings: Windows treats the letter case and both separators alike,
    // so a plain comparison with "Data/" would let some of them through.
    for (const char* name : {"Data/system_command_test.png", "data/system_command_test.png",
                             "DATA/system_command_test.png", "Data\\system_command_test.png",
}) {
        SCOPED_TRACE(name);
        FileOp(3, {name});
        EXPECT_EQ(TakeReports(), std::vector<std::string>{"Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"});
        EXPECT_TRUE(Exists("Data/system_command_test.png"));
    }
    DeleteFileW(Utf8ToWide(Full("Data/system_command_test.png")).c_str());
    if (!hadData) RemoveDirectoryW(Utf8ToWide(Full("Data")).c_str());

    // A data folder chosen at start-up is reached by its short name too.
    const std::string longFolder = kFolder + "/LongDataFolderName/";
    CreateDirectoryW(Utf8ToWide(Full(longFolder)).c_str(), nullptr);
    Write(longFolder + "keep.png", "keep");
    wchar_t shortName[1024] = {};
    // The path is passed without a closing slash, so that the text after its last separator is the
    // folder's short name and not empty.
    GetShortPathNameW(Utf8ToWide(Full(kFolder + "/LongDataFolderName")).c_str(), shortName, 1024);
    const std::wstring shortPath = shortName;
    const std::string shortFolder = WideToUtf8(shortPath.substr(shortPath.find_last_of(L"\\/") + 1));
    // On a volume without short names the call returns the long name again, and the rest would
    // then test nothing new.
    ASSERT_NE(shortFolder, "LongDataFolderName");
    const std::string saved = DataFolder;
    DataFolder = longFolder;
    FileOp(3, {kFolder + "/" + shortFolder + "/keep.png"});
    // Put back before the checks, so that a failing one cannot leave the other tests with the
    // wrong data folder.
    DataFolder = saved;
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"});
    EXPECT_TRUE(Exists(longFolder + "keep.png"));

    wchar_t program[520] = {};
    GetModuleFileNameW(nullptr, program, 520);
    const std::wstring path = program;
    // Only the file name is kept, because an absolute path would be refused for being absolute
    // before the program itself came into question.
    const std::string own = WideToUtf8(path.substr(path.find_last_of(L"\\/") + 1));
    FileOp(3, {own});
    EXPECT_NE(GetFileAttributesW(program), INVALID_FILE_ATTRIBUTES);
}

// A name far past any path the system opens (a string variable grown by
// events, say) deletes nothing, and the data-folder check ends quietly.
TEST_F(SystemCommandTest, DeletingAVeryLongNameEndsQuietly) {
    FileOp(3, {kFolder + "/" + std::string(2000, 'a') + ".txt"});
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(SystemCommandTest, HostilePathsAreRefusedAndNothingOutsideIsTouched) {
    // A file beside the game folder that every hostile path aims at.
    const std::string parent = GetProgramFolder() + "../";
    // Lies outside the scratch folder, so TearDown does not remove it; the test deletes it itself
    // at the end.
    const std::wstring sentinel = Utf8ToWide(parent + "system_command_sentinel.txt");
    std::ofstream(sentinel.c_str(), std::ios::binary) << "sentinel";
    const std::string absolute = WideToUtf8(sentinel);
    const std::vector<std::string> hostile = {
        "../system_command_sentinel.txt", "..\\system_command_sentinel.txt", kFolder + "/../../system_command_sentinel.txt",
        absolute, "C:system_command_sentinel.txt", "\\\\server\\share\\x.txt", "//server/x.txt", "/x.txt",
        "./x.txt", ".\\x.txt", "%TEMP%\\x.txt", "NUL", kFolder + "/CON.txt",
    };
    // A source that really exists: "copy to" can then fail only because of its destination, not
    // because there was nothing to copy.
    const std::string good = kFolder + "/good.txt";
    Write(good, "good");
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path);
        struct Op {
            const char* what;
            // The table is built anew for each path, since its lambdas refer to the loop's
            // variable. Both copy commands are tried with the path on either side, because source
            // and destination each need the check.
            std::function<void()> run;
        } ops[] = {
            {"jpeg", [&] { FileOp(0, {path}); }},
            {"folder", [&] { FileOp(1, {path}); }},
            {"copy from", [&] { FileOp(2, {path, kFolder + "/got.txt"}); }},
            {"copy to", [&] { FileOp(2, {good, path}); }},
            {"delete", [&] { FileOp(3, {path}); }},
            {"png", [&] { FileOp(4, {path}); }},
            {"extended folder", [&] { Extended(16, path); }},
            {"extended jpeg", [&] { Extended(17, path); }},
            {"extended copy from", [&] { Extended(18, path + ">>" + kFolder + "/got.txt"); }},
            {"extended copy to", [&] { Extended(18, good + ">>" + path); }},
        };
        for (const Op& op : ops) {
            SCOPED_TRACE(op.what);
            op.run();
            // Exactly one report for each operation. An empty list would mean the path was let
            // through unsaid, and a different text that it got as far as the file system.
            EXPECT_EQ(TakeReports(), std::vector<std::string>{kOutside});
        }
        std::ifstream in(sentinel.c_str(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "sentinel");
        EXPECT_FALSE(Exists(kFolder + "/got.txt"));
    }
    DeleteFileW(sentinel.c_str());
}

// Behind the placeholder a device name still names the device, not a file
// of the documents folder: no copy or screen image may go there unsaid.
TEST_F(SystemCommandTest, DeviceNamesInTheDocumentsFolderAreRefused) {
    const std::string good = kFolder + "/good.txt";
    Write(good, "good");
    // The second name has an extension and small letters: neither turns a device name into an
    // ordinary file name on Windows.
    for (const char* path : {"<<MYGAMES>>NUL", "<<MYGAMES>>com1.txt"}) {
        SCOPED_TRACE(path);
        // The operations that take a single destination; the copy follows separately because it
        // has two names to check.
        for (int sub : {0, 1, 4}) {
            FileOp(sub, {path});
            EXPECT_EQ(TakeReports(), std::vector<std::string>{kOutside}) << sub;
        }
        FileOp(2, {good, path});
        EXPECT_EQ(TakeReports(), std::vector<std::string>{kOutside});
        FileOp(2, {path, kFolder + "/got.txt"});
        EXPECT_EQ(TakeReports(), std::vector<std::string>{kOutside});
    }
}

TEST_F(SystemCommandTest, PauseAddsToTheFrameLoopsPendingWait) {
    // The sum is held between 0 and INT32_MAX: 0 - 100 gives 0, and INT32_MAX - 5 + 100 stays at
    // INT32_MAX instead of wrapping to a negative wait. A negative argument shortens a pending
    // wait (300 - 100 = 200), and the argument may name a variable (300 + 250 = 550).
    struct Case {
        int32_t pending, argument, expected;
    } cases[] = {{0, 500, 500}, {0, -100, 0}, {300, -100, 200}, {300, V(1), 550}, {INT32_MAX - 5, 100, INT32_MAX}};
    SetVar(1, 250);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        g_EngineState.waitDebt = c.pending;
        FileOp(5, {}, c.argument);
        EXPECT_EQ(g_EngineState.waitDebt, c.expected);
    }
}

TEST_F(SystemCommandTest, SavedScreenImagesAreOfferedToThePicturesShowingThem) {
    // Three rules show in the rows. A name that starts with the data folder, spelled exactly,
    // stays as it is apart from backslashes becoming slashes. Other names get "../" in front and
    // keep their separators. A name with the documents placeholder comes back whole, even when the
    // part behind it starts with "Data/".
    struct Case {
        const char* text;
        const char* relative;
        const char* name;
    } cases[] = {
        {"Shots/a.png", "Shots/a.png", "../Shots/a.png"},
        {"Shots\\a.png", "Shots\\a.png", "../Shots\\a.png"},
        {"Data/Picture/a.png", "Data/Picture/a.png", "Data/Picture/a.png"},
        {"Data\\Picture\\a.png", "Data\\Picture\\a.png", "Data/Picture/a.png"},
        {"data/Picture/a.png", "data/Picture/a.png", "../data/Picture/a.png"},   // the data folder's own spelling only
        // The documents folder's file by the name pictures show it by.
        {"<<MYGAMES>>Shots/a.png", "Shots/a.png", "<<MYGAMES>>Shots/a.png"},
        {"<<MYGAMES>>Data/a.png", "Data/a.png", "<<MYGAMES>>Data/a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(SavedImageReloadName(c.text, c.relative), c.name) << c.text;
}

TEST_F(SystemCommandTest, ChipImageSettingsFillTheTables) {
    // A reference, so it goes on showing the current tables after each case assigns a new state to
    // the global.
    const Game_SystemState& s = g_SystemState;
    // A setting reads name=>chip,x,y/frames,step and lands one place behind its chip number: chip
    // 1 fills index 2. Missing or unreadable offsets become 0, while frames and step are at least
    // 1. In "water=> 2 , +5,x7/ -3" the x is 5, "x7" gives 0, -3 is raised to 1 and the missing
    // step is 1.
    struct Case {
        const char* text;
        size_t index;   // 0: nothing is set
        const char* name;
        int32_t x, y, frames, step;
        const char* report;
    } cases[] = {
        {"grass=>1,0,-8/4,10", 2, "grass", 0, -8, 4, 10, nullptr},
        {"grass=>1,0,-8/0,0", 2, "grass", 0, -8, 1, 1, nullptr},
        {"grass=>3", 4, "grass", 0, 0, 1, 1, nullptr},
        {"water=> 2 , +5,x7/ -3", 3, "water", 5, 0, 1, 1, nullptr},
        {"grass=>0,1,1/1,1", 0, "", 0, 0, 0, 0, nullptr},
        {"grass=>-4,1,1/1,1", 0, "", 0, 0, 0, 0, nullptr},
        {"grass=>99999999,1,1/1,1", 0, "", 0, 0, 0, 0, nullptr},   // would only exhaust memory
        {"reset", 0, "", 0, 0, 0, 0, "[MapSetting Error] Not found \"=>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Empty tables for every case, so the size checked below comes from this one setting
        // alone.
        g_SystemState = Game_SystemState();
        g_EngineState.tilesetChanged = false;
        Extended(20, c.text);
        if (c.report) {
            ASSERT_EQ(TakeReports(), std::vector<std::string>{c.report});
        } else {
            EXPECT_TRUE(world_.reports.empty());
        }
        // The flag must follow the tables: a refused setting that raised it would announce a
        // change that never took place.
        EXPECT_EQ(g_EngineState.tilesetChanged, c.index != 0);
        if (c.index == 0) {
            EXPECT_TRUE(s.chipImageNames.empty());
            continue;
        }
        // The five tables are read by the same index, so each has to grow to the same length: chip
        // 1 at index 2 needs three entries.
        ASSERT_EQ(s.chipImageNames.size(), c.index + 1);
        for (auto* table : {&s.chipOffsetsX, &s.chipOffsetsY, &s.chipFrameCounts, &s.chipFrameSteps})
            EXPECT_EQ(table->size(), c.index + 1);
        EXPECT_EQ(s.chipImageNames[c.index], c.name);
        EXPECT_EQ(s.chipOffsetsX[c.index], c.x);
        EXPECT_EQ(s.chipOffsetsY[c.index], c.y);
        EXPECT_EQ(s.chipFrameCounts[c.index], c.frames);
        EXPECT_EQ(s.chipFrameSteps[c.index], c.step);
    }

    // Tables of three entries grow to seven for chip 5; RESET empties them
    // and leaves the tileset alone.
    g_SystemState.chipImageNames = {"a", "b", "c"};
    g_SystemState.chipOffsetsX = g_SystemState.chipOffsetsY = {1, 2, 3};
    g_SystemState.chipFrameCounts = g_SystemState.chipFrameSteps = {1, 1, 1};
    // Chip 5 goes to index 6, so the length is 7. The gap from 3 to 5 is filled with empty names
    // and zero offsets, and the first three entries stay.
    Extended(20, "x=>5");
    EXPECT_EQ(s.chipImageNames, (std::vector<std::string>{"a", "b", "c", "", "", "", "x"}));
    EXPECT_EQ(s.chipOffsetsX, (std::vector<int32_t>{1, 2, 3, 0, 0, 0, 0}));
    g_EngineState.tilesetChanged = false;
    Extended(20, "RESET");
    EXPECT_TRUE(s.chipImageNames.empty() && s.chipOffsetsX.empty() && s.chipFrameSteps.empty());
    EXPECT_FALSE(g_EngineState.tilesetChanged);
}

TEST_F(SystemCommandTest, ExtendedFolderAndCopy) {
    const std::string f = kFolder + "/";
    Extended(16, f + "plain");
    EXPECT_TRUE(Exists(f + "plain"));
    Extended(16, f + "no/parent");   // one level only, failures unsaid
    EXPECT_FALSE(Exists(f + "no"));
    Write(f + "a.txt", "abc");
    Extended(18, f + "a.txt>>" + f + "b.txt");
    EXPECT_EQ(Read(f + "b.txt"), "abc");
    Extended(18, ">>" + f + "c.txt");   // empty source: fails silently
    EXPECT_FALSE(Exists(f + "c.txt"));
    EXPECT_TRUE(world_.reports.empty());
    Extended(18, f + "a.txt=>" + f + "d.txt");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"[Copy Error] Not found \">>\""});
    EXPECT_FALSE(Exists(f + "d.txt"));
    // Numbers next to the ones in use. They get the text that empties the chip tables under 20,
    // and must ignore it without a report.
    for (int sub : {13, 15, 19, 21}) Extended(sub, "RESET");
    EXPECT_TRUE(world_.reports.empty());
}

// A save that a copy replaces keeps what was copied: a variable of it
// written earlier in the frame is not written back over it at the frame's
// end, nor read from the old content within the same second; and a save
// copied after one of its variables was written carries that variable.
TEST_F(SystemCommandTest, CopiesMeetTheSaveCacheAsTheyFindIt) {
    BoxWatch boxes;   // the database section's box about the missing CDataBase.project
    // An empty routine takes the place of the fatal one while the test runs; the previous one is
    // kept and set again at the end.
    const DatabaseFatalRoutine fatal = SetDatabaseFatalRoutine([] {});
    const SaveManagerLinks saved = SetSaveManagerLinks(
        {[] { return GetProgramFolder(); }, [] { return std::string("Game"); }, [] { return int32_t(100); }});
    g_SaveManager = Game_SaveManager();
    const std::string f = kFolder + "/";
    constexpr VariableId kText = 3000000;
    // Both copy commands, the plain one (2) and the extended one (18), have to treat the save
    // cache alike.
    for (int sub : {2, 18}) {
        WriteSaveSlotString(0, kText, "copied", f + "b.sav");
        // Puts b.sav on disk, so the copy below has a finished file to read.
        FlushPendingSaveWrites();
        WriteSaveSlotString(0, kText, "old", f + "a.sav");
        WriteSaveSlotString(0, kText, "old, changed", f + "a.sav");   // marked for the frame end
        if (sub == 2) FileOp(2, {f + "b.sav", f + "a.sav"});
        else Extended(18, f + "b.sav>>" + f + "a.sav");
        // Read while the cache is still in use: the answer must come from the copied file, not
        // from the a.sav values cached before the copy.
        EXPECT_EQ("copied", ReadSaveSlotString(0, kText, f + "a.sav")) << sub;
        WriteSaveSlotString(0, kText, "copied, changed", f + "b.sav");
        if (sub == 2) FileOp(2, {f + "b.sav", f + "c.sav"});
        else Extended(18, f + "b.sav>>" + f + "c.sav");
        // Does what the frame's end would do. If the old change to a.sav were still pending, it
        // would now overwrite the copy; clearing the cache next forces the reads to go to the
        // files.
        FlushPendingSaveWrites();
        g_SaveManager.ClearCache();
        EXPECT_EQ("copied", ReadSaveSlotString(0, kText, f + "a.sav")) << sub;
        EXPECT_EQ("copied, changed", ReadSaveSlotString(0, kText, f + "c.sav")) << sub;
        g_SaveManager = Game_SaveManager();
    }
    EXPECT_TRUE(world_.reports.empty());
    g_SaveManager = Game_SaveManager();
    SetSaveManagerLinks(saved);
    SetDatabaseFatalRoutine(fatal);
}

TEST_F(SystemCommandTest, RestartCommandLines) {
    // Given options replace the start line; otherwise the start line is used. Test play then adds
    // Test_Of_Main and the window option adds Use_Debug_Window, each only if that exact word is
    // not there yet: "-x" in test play becomes "-x Test_Of_Main". The extended restart passes the
    // start line on with nothing added.
    struct Case {
        const char* what;
        EventCommand command;
        const char* startLine;
        bool testPlay, debugOption;
        const char* expected;
    } cases[] = {
        {"start options, test play with the window", Cmd(1001), "Use_Debug_Window", true, true,
         "Use_Debug_Window Test_Of_Main"},
        {"start options already complete", Cmd(1001), "Test_Of_Main Use_Debug_Window", true, true,
         "Test_Of_Main Use_Debug_Window"},
        {"given options keep their one copy", Cmd(1001, {}, 0, {"-x Test_Of_Main"}), "", true, false,
         "-x Test_Of_Main"},
        {"given options in test play", Cmd(1001, {}, 0, {"-x"}), "", true, false, "-x Test_Of_Main"},
        {"the window option asked for", Cmd(1001, {}, 0, {"-x"}), "", false, true, "-x Use_Debug_Window"},
        {"letter case counts", Cmd(1001, {}, 0, {"test_of_main"}), "", true, false, "test_of_main Test_Of_Main"},
        {"a normal game, given options", Cmd(1001, {}, 0, {"-x"}), "-y", false, false, "-x"},
        {"a normal game, start options", Cmd(1001), "-y", false, false, "-y"},
        {"the file command's restart", Cmd(1000, {6}, 0, {"ignored"}), "-y", true, false, "-y Test_Of_Main"},
        {"the extended restart keeps the start line", Cmd(10001, {14}), "-y", true, true, "-y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the content is replaced; the object stays in place, so the pointer the links use
        // remains valid.
        restart_ = Restart();
        CommandLineText = c.startLine;
        world_.testPlay = c.testPlay;
        DebugWindowRequested = c.debugOption ? 1 : 0;
        Run(c.command);
        EXPECT_EQ(restart_.shutDowns, 1);
        EXPECT_EQ(restart_.launches, std::vector<std::string>{c.expected});
        EXPECT_EQ(restart_.exits, 1);
    }
}

// ---- Debug texts ------------------------------------------------------------

EventCommand Debug(const std::string& text) { return Cmd(106, {}, 0, {text}); }

TEST_F(SystemCommandTest, DebugTextsAreLoggedWithWhereTheyRan) {
    SetDebugWindow(true);
    // Each "\n" becomes "\r\n" and an existing "\r" is kept, which is why "\r\n" turns into
    // "\r\r\n". A directive with a small first letter or a leading space is plain text and must
    // not switch a watch. "%s" comes out as it went in, so the text is never used as a format.
    struct Case {
        const char* text;
        const wchar_t* logged;
    } cases[] = {
        {"hello", L"hello -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
        {"a\nb", L"a\r\nb -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
        {"a\r\nb", L"a\r\r\nb -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
        {"pictureWatch:ON=3", L"pictureWatch:ON=3 -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
        {" ValWatch:ON=3", L" ValWatch:ON=3 -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
        {"日本語 100% %s", L"日本語 100% %s -->[MapEv5/ｺﾓﾝ3/7行]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DebugLogText.clear();
        // Seven commands in front put the debug text at index 7, which is the line number in the
        // log; counting starts at 0.
        std::vector<EventCommand> commands(7, Cmd(0));
        commands.push_back(Debug(c.text));
        std::vector<EventCommand> list = Commands(commands);
        Game_EventInterpreter in;
        in.Setup(&list, 5, 3);
        Frame(in);
        EXPECT_EQ(DebugLogText, c.logged);
    }
    EXPECT_TRUE(PictureWatchSet.empty());
    EXPECT_TRUE(ValWatchSet.empty());

    // With the window closed, neither the debug text nor the clear command (107) may touch the
    // log.
    SetDebugWindow(false);
    DebugLogText = L"kept";
    Run(Debug("hello"));
    Run(Cmd(107));
    EXPECT_EQ(DebugLogText, L"kept");
    SetDebugWindow(true);
    Run(Cmd(107));
    EXPECT_EQ(DebugLogText, L"");
}

TEST_F(SystemCommandTest, WatchDirectives) {
    // Directives are read after expansion: "\v[1]" has to become 12 before the number is taken.
    g_InterpreterLinks.expandText = [](const std::string& t, Game_EventInterpreter*) {
        return ReplaceAll(t, "\\v[1]", "12");
    };
    // The rows build on each other, as the two watch sets are not emptied between them; a new row
    // changes what the later ones expect. Self-variable numbers are turned into full ones through
    // the caller: 1600005 in common event 3 gives 15000000 + 3 * 100 + 5 = 15000305, and 1100003
    // in map event 4 gives 1000000 + 4 * 10 + 3 = 1000043. Stopping a watch removes its entry.
    struct Case {
        const char* text;
        int32_t event, common;
        std::set<int32_t> pictures;
        std::map<VariableId, bool> variables;
        const wchar_t* logged;
    } cases[] = {
        {"PictureWatch:ON=\\v[1]", -1, -1, {12}, {}, L"# 開始 ﾋﾟｸﾁｬ番号監視 12\r\n"},
        {"PictureWatch:ON=7", -1, -1, {7, 12}, {}, L"# 開始 ﾋﾟｸﾁｬ番号監視 7\r\n"},
        {"PictureWatch:12", -1, -1, {7}, {}, L"# 終了 ﾋﾟｸﾁｬ番号監視 12\r\n"},
        {"PictureWatch:OFF=7", -1, -1, {}, {}, L"# 終了 ﾋﾟｸﾁｬ番号監視 7\r\n"},
        {"PictureWatch:ON=", -1, -1, {0}, {}, L"# 開始 ﾋﾟｸﾁｬ番号監視 0\r\n"},
        {"ValWatch:ON=1600005", -1, 3, {0}, {{15000305, true}}, L"# 開始 変数監視=> 15000305\r\n"},
        {"ValWatch:ON=1100003", 4, -1, {0}, {{1000043, true}, {15000305, true}}, L"# 開始 変数監視=> 1000043\r\n"},
        {"ValWatch:ON=9190002", 4, -1, {0}, {{1000043, true}, {9100042, true}, {15000305, true}},
         L"# 開始 変数監視=> 9100042\r\n"},
        {"ValWatch:ON=2000001", 4, -1, {0}, {{1000043, true}, {2000001, true}, {9100042, true}, {15000305, true}},
         L"# 開始 変数監視=> 2000001\r\n"},
        {"ValWatch:OFF=1100003", 4, -1, {0}, {{2000001, true}, {9100042, true}, {15000305, true}},
         L"# 停止 変数監視=> 1000043\r\n"},
        {"ValWatch:word", -1, -1, {0}, {{2000001, true}, {9100042, true}, {15000305, true}}, L"# 停止 変数監視=> 0\r\n"},
    };
    SetDebugWindow(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DebugLogText.clear();
        Run(Debug(c.text), c.event, c.common);
        EXPECT_EQ(PictureWatchSet, c.pictures);
        EXPECT_EQ(ValWatchSet, c.variables);
        EXPECT_EQ(DebugLogText, c.logged);
    }
    // A map event's self variable without a calling map event is
    // reported and changes nothing; with the window closed the watch
    // still switches but nothing is logged.
    DebugLogText.clear();
    Run(Debug("ValWatch:ON=1100003"));
    EXPECT_EQ(TakeReports(),
              std::vector<std::string>{"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003"});
    EXPECT_EQ(ValWatchSet.count(1000043), 0u);
    SetDebugWindow(false);
    Run(Debug("PictureWatch:ON=\\v[1]"));
    // The 0 is left over from the row with an empty number; this directive adds only 12.
    EXPECT_EQ(PictureWatchSet, (std::set<int32_t>{0, 12}));
    EXPECT_EQ(DebugLogText, L"");
}

TEST_F(SystemCommandTest, MessageBoxShowsItsRestAndIsLoggedWhole) {
    // Static, so that the lambda can use it without a capture. It therefore outlives the test and
    // is cleared before use.
    static std::vector<std::wstring> shown;
    shown.clear();
    g_DebugMessageBox = [](const std::wstring& text) { shown.push_back(text); };
    Run(Debug("MessageBox:日本語"));
    SetDebugWindow(true);
    // What follows "MessageBox:" is only shown: a directive inside it must not start a picture
    // watch. The log receives the whole text, and only from this second call, since the window was
    // closed during the first.
    Run(Debug("MessageBox:PictureWatch:ON=1"));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"日本語", L"PictureWatch:ON=1"}));
    EXPECT_TRUE(PictureWatchSet.empty());
    EXPECT_EQ(DebugLogText, L"MessageBox:PictureWatch:ON=1 -->[0行]\r\n");
}

TEST_F(SystemCommandTest, MessageBoxShowsAnEscapedBackslashAsABackslash) {
    // Expansion turns an escaped backslash into its internal code.
    g_InterpreterLinks.expandText = [](const std::string& t, Game_EventInterpreter*) {
        return ReplaceAll(t, "\\\\", std::string("\x01\x02\x01", 3));
    };
    static std::vector<std::wstring> shown;
    shown.clear();
    g_DebugMessageBox = [](const std::wstring& text) { shown.push_back(text); };
    SetDebugWindow(true);
    // The command's text is C:\\dir with two backslashes. Expansion makes them one code, and box
    // and log must both turn that code back into a single backslash.
    Run(Debug("MessageBox:C:\\\\dir"));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"C:\\dir"}));
    EXPECT_EQ(DebugLogText, L"MessageBox:C:\\dir -->[0行]\r\n");
}

} // namespace
} // namespace interpreter_test
