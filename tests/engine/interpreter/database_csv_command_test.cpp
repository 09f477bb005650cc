// The database CSV command (251): rows of any database written to a file
// below the game folder and read back, types and rows by name, the errors
// it reports, and script values that must not size the tables; beside it,
// the text and screen-image commands, whose files are replaced whole too.
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/save_file.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "interpreter_fixture.h"
#include "software_screen.h"
#include <windows.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace interpreter_test {
namespace {

const std::string kFolder = "csv_command_test";
constexpr int32_t kImport = 0x0000, kExport = 0x1000;
constexpr int32_t kSystem = 0x100, kUser = 0x200;
constexpr int32_t kTypeName = 0x10000, kDataName = 0x20000;

std::string Full(const std::string& relative) { return GetProgramFolder() + relative; }
std::string ReadFile(const std::string& relative) {
    std::ifstream in(Utf8ToWide(Full(relative)).c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteFile(const std::string& relative, const std::string& text) {
    std::ofstream(Utf8ToWide(Full(relative)).c_str(), std::ios::binary) << text;
}
void RemoveFolder() {
    const std::wstring folder = Utf8ToWide(Full(kFolder));
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

class DatabaseCsvCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The game folder is the current folder, as in the program.
        GetCurrentDirectoryW(MAX_PATH, savedFolder_);
        SetCurrentDirectoryW(Utf8ToWide(GetProgramFolder()).c_str());
        RemoveFolder();
        // Type 0 of every database: a number and a text field, 8 rows;
        // the changeable type is named "Items", its rows "r0" to "r7".
        for (Game_DataBase* db : {&g_ChangeableDataBase, &g_UserDataBase, &g_SystemDataBase}) {
            state_test::AddType(*db, {1000, 2000}, 8);
            db->definitions[0].fieldNames = {"n", "s"};
            for (int r = 0; r < 8; ++r) db->SetDatabaseInt(0, r, 0, r * 10);
        }
        Game_DataBase& c = g_ChangeableDataBase;
        c.definitions[0].name = "Items";
        c.definitions[0].dataNames = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
        c.SetDatabaseInt(0, 5, 0, 5);
        c.SetDatabaseString(0, 5, 1, "a");
        RebuildDatabaseNameIndex();
    }
    void TearDown() override {
        for (auto& index : g_DatabaseNameIndex) index = DatabaseNameIndex();
        RemoveFolder();
        SetCurrentDirectoryW(savedFolder_);
        InterpreterTest::TearDown();
    }
    // Command 251 with its four strings: file, type name, data name.
    static EventCommand Csv(int32_t type, int32_t data, int32_t flags, int32_t count, const std::string& file,
                            const std::string& typeName = "", const std::string& dataName = "") {
        return Cmd(251, {type, data, 0, flags, count}, 0, {file, typeName, dataName, ""});
    }
    void Run(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        ASSERT_GT(RunToEnd(list), 0);
    }

private:
    wchar_t savedFolder_[MAX_PATH] = {};
};

TEST_F(DatabaseCsvCommandTest, ExportWritesTheRowsThatExist) {
    Run({Csv(0, 5, kExport, 100, kFolder + "/rows.csv")});
    EXPECT_EQ(ReadFile(kFolder + "/rows.csv"),
              "\xEF\xBB\xBF\"n\",\"s\",\r\n"
              "\x35\x2C\x22\x61\x22\x2C\x0D\x0A"
              "60,\"\",\r\n70,\"\",\r\n");
    // Type and row by name, from a variable's count, into a new folder.
    SetVar(3, 1);
    Run({Csv(9, 9, kExport | kTypeName | kDataName, V(3), kFolder + "/named.csv", "Items", "r5")});
    EXPECT_EQ(ReadFile(kFolder + "/named.csv"), "\xEF\xBB\xBF\"n\",\"s\",\r\n5,\"a\",\r\n");
    // A backslash that reached the name as a tag names the folder again.
    Run({Csv(0, 5, kExport, 1, kFolder + std::string("\x01\x02\x01", 3) + "tagged.csv")});
    EXPECT_EQ(ReadFile(kFolder + "/tagged.csv"), "\xEF\xBB\xBF\"n\",\"s\",\r\n5,\"a\",\r\n");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DatabaseCsvCommandTest, ImportGrowsTheTypeToTheRowsRead) {
    WriteFile(kFolder + ".csv", "h\n1,\"a\"\n2,\"b\"\n3,\"c\"\n4,\"d\"\n");
    Run({Csv(0, 6, kImport | kUser, 5, kFolder + ".csv")});
    DeleteFileW(Utf8ToWide(Full(kFolder + ".csv")).c_str());
    Game_DataBase& u = g_UserDataBase;
    ASSERT_EQ(u.GetDataCount(0), 10);
    for (int r = 6; r < 10; ++r) EXPECT_EQ(u.GetDatabaseInt(0, r, 0), r - 5);
    EXPECT_EQ(u.GetDatabaseString(0, 9, 1), "d");
    EXPECT_EQ(g_ChangeableDataBase.GetDataCount(0), 8);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DatabaseCsvCommandTest, RefusalsAndReports) {
    struct Case {
        const char* name;
        EventCommand command;
        std::vector<std::string> reports;
    } cases[] = {
        {"database selector 3", Csv(0, 0, kExport | 0x300, 1, kFolder + "/x.csv"),
         {"DB操作：CSV読み書き　データベース指定がおかしいです"}},
        {"type name missing", Csv(0, 0, kExport | kTypeName, 1, kFolder + "/x.csv", "Nothing", ""),
         {"【DB操作】 以下のタイプ名は存在しません"}},
        {"data name missing", Csv(0, 0, kExport | kDataName, 1, kFolder + "/x.csv", "", "r9"),
         {"【DB操作】 タイプ0  には以下のデータ名は存在しません"}},
        {"data name of a type the index lacks", Csv(7, 0, kExport | kDataName | kSystem, 1, kFolder + "/x.csv", "", "r5"),
         {"【DB操作】 タイプ7  には以下のデータ名は存在しません"}},
        {"parent folder", Csv(0, 0, kExport, 1, "../x.csv"),
         {"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"}},
        {"drive letter", Csv(0, 0, kImport, 1, "C:\\x.csv"),
         {"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"}},
        {"no rows asked for", Csv(0, 0, kExport, 0, kFolder + "/x.csv"), {}},
        {"import or export only", Csv(0, 0, 0x2000, 1, kFolder + "/x.csv"), {}},
        {"missing file, reported once", Csv(0, 7, kImport, 5, kFolder + "/none.csv"), {"読み込みエラー"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run({c.command});
        EXPECT_EQ(TakeReports(), c.reports);
        EXPECT_EQ(ReadFile(kFolder + "/x.csv"), "");
        EXPECT_EQ(g_ChangeableDataBase.GetDataCount(0), 8);
    }
}

// A negative type or first row is reported and the command goes on.
TEST_F(DatabaseCsvCommandTest, NegativeNumbersAreReportedAndTheCommandGoesOn) {
    Run({Csv(0, -1, kExport, 2, kFolder + "/neg.csv")});
    std::vector<std::string> reports = TakeReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], "DB操作：データ番号がマイナスです！ => データ -1");
    const std::string text = ReadFile(kFolder + "/neg.csv");
    EXPECT_NE(text.find("\r\n0,\"\",\r\n"), std::string::npos) << text;   // row 0 after the missing row -1
}

// Script values at their extremes neither size the tables nor run long.
TEST_F(DatabaseCsvCommandTest, ExtremeRowNumbersStayBounded) {
    WriteFile(kFolder + ".csv", "h\n1,\"a\"\n2,\"b\"\n");
    const auto start = std::chrono::steady_clock::now();
    SetVar(1, -2000000000);
    SetVar(2, 2000000000);
    SetVar(3, 1000000000);
    SetVar(4, 2147483640);
    SetVar(5, 2147483647);
    Run({Csv(0, V(1), kExport, V(2), kFolder + "/far.csv"), Csv(0, V(3), kImport, 5, kFolder + ".csv"),
         Csv(0, V(4), kImport, V(5), kFolder + ".csv")});
    DeleteFileW(Utf8ToWide(Full(kFolder + ".csv")).c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(g_ChangeableDataBase.GetDataCount(0), kMaxDatabaseRows);
    // At most as many missing rows as the type has (8).
    const std::string written = ReadFile(kFolder + "/far.csv");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 9) << written;
    TakeReports();
}

// Files that commands write over an earlier one: a write that fails
// halfway (a full disk) leaves the earlier file's bytes and no temporary
// file, and is reported where the command reports its failures.
TEST_F(DatabaseCsvCommandTest, AWriteThatFailsHalfwayKeepsTheEarlierFile) {
    constexpr int kWidth = 32, kHeight = 24;
    struct GameScreen {
        test_support::SoftwareScreen screen;
        const int savedWidth = ScreenWidth, savedHeight = ScreenHeight;
        const bool started = screen.Start(kWidth, kHeight, false);
        ~GameScreen() {
            ScreenWidth = savedWidth;
            ScreenHeight = savedHeight;
            screen.Stop();
        }
    } game;
    ASSERT_TRUE(game.started);
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    // New content for every file: rows, the saved text, the screen.
    auto change = [&](int n) {
        g_ChangeableDataBase.SetDatabaseInt(0, 5, 0, n);
        ::SetStringVariable(3000001, nullptr, "text\n" + std::to_string(n));
        DuZiz::DrawBoxFront(0, 0, kWidth, kHeight, DuZiz::PackScreenColor(40 * n, 255 - 40 * n, 0), 1);
    };
    struct Row {
        const char* name;
        EventCommand command;
        std::string file;
        std::vector<std::string> reports;
    } rows[] = {
        {"database CSV export", Csv(0, 5, kExport, 1, kFolder + "/rows.csv"), kFolder + "/rows.csv", {}},
        {"text file", Cmd(122, {3000001, 0x600, 0, 0}, 0, {kFolder + "/text.txt"}), kFolder + "/text.txt",
         {"【テキスト出力】 ファイルを出力できませんでした。"}},
        {"JPEG screen image", Cmd(1000, {0, 0}, 0, {kFolder + "/shot.jpg"}), kFolder + "/shot.jpg",
         {"スクリーンショットの保存に失敗しました."}},
        {"PNG screen image", Cmd(1000, {4, 0}, 0, {kFolder + "/shot.png"}), kFolder + "/shot.png",
         {"スクリーンショットの保存に失敗しました."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        change(1);
        Run({row.command});
        const std::string first = ReadFile(row.file);
        ASSERT_FALSE(first.empty());
        change(2);
        SaveFileIo halfWrites = DefaultSaveFileIo();
        halfWrites.writeBytes = [](void* file, const uint8_t* data, uint32_t count) {
            DefaultSaveFileIo().writeBytes(file, data, count / 2);
            return false;
        };
        const SaveFileIo saved = SetSaveFileIo(halfWrites);
        Run({row.command});
        SetSaveFileIo(saved);
        EXPECT_EQ(ReadFile(row.file), first);
        EXPECT_EQ(GetFileAttributesW(Utf8ToWide(Full(row.file + ".tmp")).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(TakeReports(), row.reports);
        // The same content without the failure replaces the file.
        Run({row.command});
        EXPECT_NE(ReadFile(row.file), first);
    }
}

} // namespace
} // namespace interpreter_test
