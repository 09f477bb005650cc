#include "engine/interpreter/common_event_prepass.h"
#include "interpreter_fixture.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "test_support.h"
#include "data/address_space_squeeze.h"
#include "engine/messages/localize.h"
#include <windows.h>
#include <cstring>
#include <new>

namespace interpreter_test {
namespace {

constexpr int32_t S(int n) { return 3000000 + n; }   // string variable n
const std::string kTag("\x01\x02\x01", 3);             // the backslash tag

class StringCommandTest : public InterpreterTest {
protected:
    // Command 122: target, flags, source argument, file mode; strings.
    void Run(int32_t target, int32_t flags, int32_t source = 0, std::vector<std::string> strings = {}, int32_t mode = 0) {
        std::vector<EventCommand> list = Commands({Cmd(122, {target, flags, source, mode}, 0, std::move(strings))});
        ASSERT_GT(RunToEnd(list), 0);
    }
    static std::string Str(int n) { return ::GetStringVariable(S(n)); }
    static void SetStr(int n, const std::string& text) { ::SetStringVariable(S(n), nullptr, text); }
    // Each query asked through the string command; its answer replaces
    // what the target held.
    struct Query {
        std::string query, answer;
    };
    void ExpectAnswers(const std::vector<Query>& cases) {
        for (const Query& c : cases) {
            SCOPED_TRACE(c.query);
            SetStr(1, "old");
            SetStr(2, c.query);
            Run(S(1), 0x500 | 1, S(2));
            EXPECT_EQ(Str(1), c.answer);
        }
    }
};

TEST_F(StringCommandTest, TextOperations) {
    struct Case {
        const char* name;
        int32_t sub;
        std::string target, source, replacement, result, sourceAfter;
    } cases[] = {
        {"assign", 0x000, "old", "new", "", "new", "new"},
        {"append", 0x100, "AB", "C", "", "ABC", "C"},
        {"append F", 0xF00, "AB", "C", "", "ABC", "C"},
        {"first line", 0x200, "", "a\r\nb\nc", "", "a", "a\r\nb\nc"},
        {"cut first line", 0x300, "", "a\r\nb\nc", "", "a", "b\nc"},
        {"cut the only line", 0x300, "", "abc", "", "abc", ""},
        {"cut first character", 0x400, "", "日本語", "", "日", "本語"},
        {"cut a tag as one character", 0x400, "", kTag + "xy", "", kTag, "xy"},
        {"cut last character", 0x40100, "", "ab日", "", "日", "ab"},
        {"cut last tag", 0x40100, "", "a" + kTag, "", kTag, "a"},
        {"remove", 0x800, "a-b-c", "-", "", "abc", "-"},
        {"replace behind the insert", 0x900, "a-b-c", "-", "--", "a--b--c", "-"},
        {"replace Japanese", 0x900, "猫と猫", "猫", "犬", "犬と犬", "猫"},
        {"before", 0xA00, "xyz", "y", "", "x", "y"},
        {"after", 0xB00, "xyz", "y", "", "z", "y"},
        {"before, not found", 0xA00, "xyz", "q", "", "<<NotFound>>", "q"},
        {"after, empty search", 0xB00, "xyz", "", "", "<<NotFound>>", ""},
        {"plain text", 0x40000, "", "a" + kTag + "b", "", "a\\b", "a" + kTag + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStr(1, c.target);
        SetStr(2, c.source);
        Run(S(1), c.sub | 1, S(2), {"", c.replacement});
        EXPECT_EQ(Str(1), c.result);
        EXPECT_EQ(Str(2), c.sourceAfter);
    }
    // Source 2: the number variable holds the source's ID, which gets the rest.
    SetVar(3, S(4));
    SetStr(4, "x\ny");
    Run(S(1), 0x300 | 2, V(3));
    EXPECT_EQ(Str(1), "x");
    EXPECT_EQ(Str(4), "y");
    // A number target stores the leading number of the text.
    SetVar(0, 12);
    Run(V(0), 0x100, 0, {"3"});
    EXPECT_EQ(Var(0), 123);
    // Indirect target.
    SetVar(5, S(6));
    Run(V(5), 0x10, 0, {"via"});
    EXPECT_EQ(Str(6), "via");
    EXPECT_TRUE(world_.reports.empty());
}

// A text the size of a loaded file, with a match on every line and a
// backslash tag before each: every match goes, the tags stay whole.
TEST_F(StringCommandTest, RemoveAndReplaceEveryMatchOfALongText) {
    std::string text, removed, replaced;
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        text += n + "\\,\n";
        removed += n + kTag + "\n";
        replaced += n + kTag + ";,\n";
    }
    SetStr(1, text);
    SetStr(2, ",");
    Run(S(1), 0x800 | 1, S(2));
    EXPECT_EQ(Str(1), removed);
    SetStr(1, text);
    Run(S(1), 0x900 | 1, S(2), {"", ";,"});
    EXPECT_EQ(Str(1), replaced);
    EXPECT_TRUE(world_.reports.empty());
}

// A replacement whose result this 32-bit process cannot hold (4,000
// matches, each replaced by 64 KiB): the command fails with its report,
// the target keeps its text and the list goes on.
TEST_F(StringCommandTest, ResultLargerThanMemoryFailsTheCommandWithItsReport) {
    const std::string text(4000, 'a');
    SetStr(1, text);
    SetStr(2, "a");
    std::vector<EventCommand> list =
        Commands({Cmd(122, {S(1), 0x900 | 1, S(2), 0}, 0, {"", std::string(65536, 'b')}), Set(0, 1)});
    {
        AddressSpaceSqueeze squeeze;
        EXPECT_GT(RunToEnd(list), 0);
    }
    EXPECT_EQ(Var(0), 1);
    EXPECT_EQ(Str(1), text);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, LocalizeText("メモリが確保できなかったため、このコマンドを実行できませんでした"));
}

// A cut whose part cannot be made ready for the target (its expansion runs
// out of memory): the source keeps the whole text, the target its own, and
// the command ends with its one report.
TEST_F(StringCommandTest, CutThatFailsBeforeTheStoreTakesNothingFromTheSource) {
    g_InterpreterLinks.expandText = [](const std::string&, Game_EventInterpreter*) -> std::string {
        throw std::bad_alloc();
    };
    for (int32_t sub : {0x300, 0x400, 0x40100}) {
        SCOPED_TRACE(sub);
        world_.reports.clear();
        SetStr(1, "old");
        SetStr(2, "ab\ncd");
        Run(S(1), sub | 1, S(2));
        EXPECT_EQ(Str(2), "ab\ncd");
        EXPECT_EQ(Str(1), "old");
        ASSERT_EQ(world_.reports.size(), 1u);
        EXPECT_EQ(world_.reports[0].message, LocalizeText("メモリが確保できなかったため、このコマンドを実行できませんでした"));
    }
}

TEST_F(StringCommandTest, Queries) {
    CommonEventNameIndex["walk"] = 7;
    ExpectAnswers({
        {"<<GET_STRING_WIDTH_COUNT>>a日", "3"},
        {"<<GET_STRING_WIDTH_COUNT>>ab\r\nｱ\\", "4"},
        {"<<CUT_STRING_WIDTH_COUNT=3>>ab日本", "ab"},
        {"<<CUT_STRING_WIDTH_COUNT=9>>a\\b", "a\\b"},
        {"<<CUT_STRING_WIDTH_COUNT=4 ab", "<<CUT_STRING_WIDTH_COUNT=4 ab"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>walk", "7"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>run", "-1"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>door", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>3", "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>1", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_FILE_EXIST>>no_such_file.txt", "0"},
        {"<<GET_DIRECTORY_EXIST>>no_such_folder/", "0"},
        {"<<NO_SUCH_KEY>>x", "<NoFile>"},
    });
    CommonEventNameIndex.clear();
}

// Map events by name and by id, where two events share a name: both
// queries answer with the later event in the map's order.
TEST_F(StringCommandTest, MapEventQueriesTakeTheLaterOfTwoNamesakes) {
    static const char* const names[] = {"chest", "door", "chest"};
    for (int id : {4, 7, 2}) {
        map_.events.emplace_back();
        map_.events.back().id = id;
    }
    g_InterpreterLinks.mapEventName = [](int index) {
        return index >= 0 && index < 3 ? std::string(names[index]) : std::string();
    };
    ExpectAnswers({
        {"<<GET_MAPEVENT_ID_FROM_NAME>>chest", "2"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>door", "7"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>gate", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>7", "door"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>5", "<<NotFound>>"},
    });
}

// The graphic of a map event: an event without a graphic answers with the
// empty name; only an event that does not exist is not found. A party
// member without a graphic counts as absent.
TEST_F(StringCommandTest, GraphicQueryTellsAMissingEventFromOneWithoutGraphic) {
    for (int id : {4, 6}) {
        map_.events.emplace_back();
        map_.events.back().id = id;
    }
    g_InterpreterLinks.characterGraphicText = [](int id) {
        return id == 6 ? std::string("CharaChip/Guide.png") : id == -2 ? std::string("CharaChip/Hero.png\nHat.png")
                                                                       : std::string();
    };
    ExpectAnswers({
        {"<<GET_MAPEV_FILENAME>>6", "CharaChip/Guide.png"},
        {"<<GET_MAPEV_FILENAME>>4", ""},
        {"<<GET_MAPEV_FILENAME>>5", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-2", "CharaChip/Hero.png\nHat.png"},
        {"<<GET_MAPEV_FILENAME>>-4", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-8", "<<NotFound>>"},
    });
}

TEST_F(StringCommandTest, HostileFileNamesAreRefused) {
    world_.testPlay = true;
    const char* names[] = {"C:\\Windows\\win.ini", "c:x.txt", "..\\x.txt", "../x.txt", "a/../../x.txt",
                           "\\\\server\\share\\x.txt", "//server/x.txt", "./x.txt", ".\\x.txt", "%TEMP%\\x.txt"};
    for (const char* name : names) {
        for (int32_t sub : {0x500, 0x600, 0xE00, 0x700}) {
            SCOPED_TRACE(testing::Message() << name << " " << std::hex << sub);
            SetStr(1, "keep");
            SetStr(2, name);
            Run(S(1), sub | 1, S(2));
            EXPECT_EQ(Str(1), sub == 0x700 ? "<<ERROR>>" : "keep");
            EXPECT_FALSE(TakeReports().empty());
        }
    }
}

// The existence queries look where the command saves: a file saved under
// the documents-folder placeholder is found by the same name, and a name
// that leaves the game folder is found nowhere, though the file exists.
TEST_F(StringCommandTest, ExistenceQueriesLookWhereTheCommandSaves) {
    test_support::ScratchFolder scratch;
    test_support::DocumentsFolderOverride documents(scratch.path());
    SetStr(1, "kept");
    SetStr(2, "<<MYGAMES>>Notes/a.txt");
    Run(S(1), 0x600 | 1, S(2));
    Run(S(3), 0x500 | 1, S(2));
    ASSERT_EQ(Str(3), "kept");
    std::string outside = WideToUtf8(scratch.path()) + "My Games";
    ASSERT_NE(GetFileAttributesA(outside.c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectAnswers({
        {"<<GET_FILE_EXIST>><<MYGAMES>>Notes/a.txt", "1"},
        {"<<GET_FILE_EXIST>><<MYGAMES>>Notes/b.txt", "0"},
        {"<<GET_DIRECTORY_EXIST>><<MYGAMES>>Notes/", "1"},
        {"<<GET_DIRECTORY_EXIST>><<MYGAMES>>Notes/a.txt", "0"},
        {"<<GET_DIRECTORY_EXIST>>" + outside, "0"},
        {"<<GET_FILE_EXIST>>" + outside, "0"},
        {"<<GET_FILE_EXIST>>../CMakeLists.txt", "0"},
        {"<<GET_DIRECTORY_EXIST>>..", "0"},
    });
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(StringCommandTest, SavedTextLoadsBackAndDataFilesAreProtected) {
    const std::string folder = "string_command_test_folder";
    SetStr(1, "一行目\n2");
    SetStr(2, folder + "/sub/text.txt");
    Run(S(1), 0x600 | 1, S(2));
    EXPECT_EQ(Str(1), "一行目\n2");   // a save keeps the target
    Run(S(3), 0x500 | 1, S(2));
    EXPECT_EQ(Str(3), "一行目\r\n2");
    Run(S(3), 0xE00 | 1, S(2));
    EXPECT_EQ(Str(3), "5LiA6KGM55uuDQoy");
    SetStr(2, folder + "/sub");
    Run(S(3), 0x700 | 1, S(2));
    EXPECT_EQ(Str(3), "text.txt");
    // A byte-order mark is written on request and dropped when read.
    SetStr(2, folder + "/bom.txt");
    Run(S(1), 0x600 | 1, S(2), {}, 1);
    Run(S(3), 0x500 | 1, S(2));
    EXPECT_EQ(Str(3), "一行目\r\n2");
    SetStr(2, folder + "/missing.txt");
    Run(S(3), 0x500 | 1, S(2));
    EXPECT_EQ(Str(3), "<NoFile>");
    EXPECT_TRUE(TakeReports().empty());
    // Data files of a BasicData folder and the databases are off limits.
    SetStr(2, folder + "/BasicData/x.dat");
    Run(S(1), 0x600 | 1, S(2));
    EXPECT_EQ(GetFileAttributesA((folder + "/BasicData/x.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    SetStr(2, "Data/BasicData/DataBase.project");
    Run(S(3), 0xE00 | 1, S(2));
    EXPECT_EQ(Str(3), "<NoFile>");   // unchanged
    EXPECT_EQ(TakeReports().size(), 2u);
    DeleteFileA((folder + "/sub/text.txt").c_str());
    DeleteFileA((folder + "/bom.txt").c_str());
    RemoveDirectoryA((folder + "/sub").c_str());
    RemoveDirectoryA((folder + "/BasicData").c_str());
    RemoveDirectoryA(folder.c_str());
}

// Runs a Unix program on a file (Wine starts Unix programs), to stand in
// for a disk that refuses writes; false when it could not be started.
bool RunOnUnixFile(const char* program, const std::wstring& file) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    FARPROC entry = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    UnixName unixName;
    std::memcpy(&unixName, &entry, sizeof unixName);
    char* path = unixName ? unixName(file.c_str()) : nullptr;
    if (!path) return false;
    std::string command = std::string(program) + " " + path;
    HeapFree(GetProcessHeap(), 0, path);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
    CloseHandle(process.hProcess);   // no waitable process: the caller waits for the effect
    CloseHandle(process.hThread);
    return true;
}

bool Listed(const std::wstring& file) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(file.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// A text that does not reach the disk (here the file it is written to
// first, beside the saved one, is a link to the device that refuses every
// write as a full disk does) is reported.
TEST_F(StringCommandTest, SaveThatIsNotWrittenIsReported) {
    const std::string name = "string_command_full.txt";
    const std::wstring file = GetProgramFolderW() + Utf8ToWide(name) + L".tmp";   // where the command writes first
    ASSERT_TRUE(RunOnUnixFile("/bin/ln -s /dev/full", file));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Listed(file); }));
    SetStr(1, "text");
    SetStr(2, name);
    Run(S(1), 0x600 | 1, S(2));
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_FALSE(Listed(GetProgramFolderW() + Utf8ToWide(name)));
    RunOnUnixFile("/bin/rm -f", file);
    test_support::WaitUntil([&] { return !Listed(file); });
}

// Text written to a file and the file's name leave the tag world: a tag
// becomes the code it came from, so a backslash kept as a tag is written
// (and looked for) as a backslash.
TEST_F(StringCommandTest, SavedTextAndFileNamesTurnTagsBackIntoCodes) {
    const std::string folder = "string_command_tags";
    const std::string colour2("\x01\x06\x02\x0E\x0E\x10\x01", 7);
    SetStr(1, "a" + kTag + "b" + colour2 + "x");
    SetStr(2, folder + kTag + "Note.txt");
    Run(S(1), 0x600 | 1, S(2));
    std::string bytes;
    if (FILE* f = std::fopen((folder + "/Note.txt").c_str(), "rb")) {
        char buffer[64];
        bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    EXPECT_EQ(bytes, "a\\b\\c[2]x");
    struct Case {
        int32_t sub;
        std::string name, result;
    } cases[] = {
        {0x500, folder + kTag + "Note.txt", "a\\b\\c[2]x"},
        {0xE00, folder + kTag + "Note.txt", "YVxiXGNbMl14"},
        {0x700, folder + kTag, "Note.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        SetStr(2, c.name);
        Run(S(3), c.sub | 1, S(2));
        EXPECT_EQ(Str(3), c.result);
    }
    EXPECT_TRUE(TakeReports().empty());
    DeleteFileA((folder + "/Note.txt").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(StringCommandTest, TextInputWaitsForTheOpenOneAndStartsEmpty) {
    static int opened = 0;
    static std::string initial;
    g_InterpreterLinks.openTextInput = [](int length, bool, const std::string& text) {
        ++opened;
        initial = text;
        return length;   // the handle tells the test the length
    };
    SetStr(1, "a" + kTag + "b");
    SetVar(0, 2);
    g_EngineState.textInputOpen = 1;
    std::vector<EventCommand> list = Commands({Cmd(122, {S(1), 0x2000 | 0x1000 | 3, V(0)})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(opened, 0);   // waits for the other input
    g_EngineState.textInputOpen = 0;
    Frame(in);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(initial, "a\\b");
    EXPECT_EQ(in.textInputHandle, 4);   // length raised to 4
    EXPECT_EQ(in.textInputNoCancel, 0);
    EXPECT_EQ(in.textInputTarget, S(1));
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(g_EngineState.textInputOpen, 1);
}

// The text input that an interpreter opens is its own to close, also when
// the interpreter was copied from another first (as the main interpreter
// is whenever the system state is replaced): a reset, as the reset key or
// a data reload brings, deletes it, and so does the interpreter's end.
TEST_F(StringCommandTest, AnInterpreterCopiedFromAnotherClosesTheTextInputItOpened) {
    static std::vector<int> deleted;
    deleted.clear();
    g_InterpreterLinks.openTextInput = [](int length, bool, const std::string&) { return length; };
    g_InterpreterLinks.deleteTextInput = [](int handle) { deleted.push_back(handle); };
    std::vector<EventCommand> list = Commands({Cmd(122, {S(1), 0x1000 | 3, 10})});
    const Game_EventInterpreter fresh;
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "end");
        {
            Game_EventInterpreter in;
            in = fresh;
            in.Setup(&list, -1, -1);
            Frame(in);
            ASSERT_EQ(in.textInputHandle, 10);
            if (reset) in.Reset(true);
        }
        EXPECT_EQ(deleted, std::vector<int>{10});
        EXPECT_EQ(g_EngineState.textInputOpen, 0);
        deleted.clear();
    }
}

// A game of the older format (new-format flag 0) exchanges texts in its
// code page and takes text-input lengths x 1.5, whatever its data version.
TEST_F(StringCommandTest, OlderFormatGamesUseTheirCodePageAndLongerInputs) {
    SetDataVersion(300);
    g_BasicGameData.utf8 = 0;
    const std::string folder = "string_command_old_format";
    // Saved: tags become their codes again, then the code page (Shift-JIS
    // here); a plain backslash stays one.
    SetStr(1, "あ\\");
    SetStr(2, folder + "/old.txt");
    Run(S(1), 0x600 | 1, S(2));
    std::string bytes;
    if (FILE* f = std::fopen((folder + "/old.txt").c_str(), "rb")) {
        char buffer[64];
        bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    EXPECT_EQ(bytes, "\x82\xA0\\");
    // Loaded back: from the code page even though the bytes are valid UTF-8.
    {
        FILE* f = std::fopen((folder + "/old.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("\xC3\xA9", f);   // UTF-8 for e acute, two half-width katakana in the code page
        std::fclose(f);
    }
    Run(S(3), 0x500 | 1, S(2));
    EXPECT_EQ(Str(3), "\xEF\xBE\x83\xEF\xBD\xA9");
    DeleteFileA((folder + "/old.txt").c_str());
    RemoveDirectoryA(folder.c_str());
    // The text input's length.
    static int length = 0;
    g_InterpreterLinks.openTextInput = [](int n, bool, const std::string&) { return length = n, 1; };
    SetVar(0, 10);
    std::vector<EventCommand> list = Commands({Cmd(122, {S(1), 3, V(0)})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(length, 15);
    in.textInputHandle = 0;
    g_EngineState.textInputOpen = 0;
}

} // namespace
} // namespace interpreter_test
