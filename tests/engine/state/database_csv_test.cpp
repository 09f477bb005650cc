// Database rows as CSV text: the exported bytes, and the import's parser
// over quoting, line breaks, escapes, encodings and row counting.
#include "engine/state/database_csv.h"
#include "engine/state/save_file.h"
#include "state_fixture.h"
#include "test_support.h"
#include <windows.h>

using namespace state_test;

namespace {

class DatabaseCsvTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        AddType(g_ChangeableDataBase, {1000, 2000}, 10);
        g_ChangeableDataBase.definitions[0].fieldNames = {"n", "s"};
    }
    static DatabaseRowRecord& Row(int r) { return g_ChangeableDataBase.types[0].rows[r]; }
};

TEST_F(DatabaseCsvTest, ExportBytes) {
    Row(0) = {{5}, {"a"}};
    Row(1) = {{-12}, {"say \"hi\""}};
    EXPECT_EQ(BuildDatabaseCsvText(g_ChangeableDataBase, 0, 0, 2),
              "\xEF\xBB\xBF\"n\",\"s\",\r\n"
              "\x35\x2C\x22\x61\x22\x2C\x0D\x0A"
              "-12,\"say \"\"hi\"\"\",\r\n");
    EXPECT_EQ(BuildDatabaseCsvText(g_ChangeableDataBase, 7, 0, 2), "\xEF\xBB\xBF\r\n\r\n\r\n");   // no such type
}

TEST_F(DatabaseCsvTest, ExportedRowsReadBack) {
    Row(0) = {{5}, {"a,b"}};
    Row(1) = {{-12}, {"say \"hi\""}};
    std::string text = BuildDatabaseCsvText(g_ChangeableDataBase, 0, 0, 2);
    EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, text, 0, 6, 2, true), 2);
    EXPECT_EQ(Row(6).numbers[0], 5);
    EXPECT_EQ(Row(6).strings[0], "a,b");
    EXPECT_EQ(Row(7).strings[0], "say \"hi\"");
    EXPECT_EQ(Row(7).numbers[0], -12);
}

// Text that events wrote holds text tags, whose number bytes can be a
// double quote (the size code of 20, the colour 20): a tag goes out whole,
// as the reader takes it, and the row reads back unchanged.
TEST_F(DatabaseCsvTest, TextTagsReadBackWhole) {
    const std::string size20("\x01\x05\x03\x0E\"\x01", 6), colour20("\x01\x06\x02\x0E\x0E\"\x01", 7);
    Row(0) = {{5}, {size20 + "Big " + colour20 + "\"red\""}};
    Row(1) = {{6}, {colour20}};
    const std::string text = BuildDatabaseCsvText(g_ChangeableDataBase, 0, 0, 2);
    EXPECT_NE(text.find("\"" + size20 + "Big " + colour20 + "\"\"red\"\"\","), std::string::npos);
    EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, text, 0, 6, 2, true), 2);
    EXPECT_EQ(Row(6).strings[0], Row(0).strings[0]);
    EXPECT_EQ(Row(7).numbers[0], 6);
    EXPECT_EQ(Row(7).strings[0], colour20);
}

// A tag cut short by the end of its cell (a stray 0x01 in a loaded text)
// is left out of the export; written as it stood, the reader would take
// the closing quote and the rows behind it into the tag.
TEST_F(DatabaseCsvTest, TagCutShortAtTheCellEndKeepsTheRowsAfterIt) {
    struct Case {
        const char* name;
        std::string cell, readBack;
    } cases[] = {
        {"length runs past the cell", std::string("ab\x01\x05", 4), "ab"},
        {"marker last", std::string("ab\x01", 3), "ab"},
        {"length byte a quote", std::string("\x01\"c", 3), ""},
        {"whole tag kept", std::string("a\x01\x02\x01", 4), std::string("a\x01\x02\x01", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row(0) = {{5}, {c.cell}};
        Row(1) = {{6}, {"next"}};
        Row(6) = Row(7) = {{0}, {""}};
        const std::string text = BuildDatabaseCsvText(g_ChangeableDataBase, 0, 0, 2);
        EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, text, 0, 6, 2, true), 2);
        EXPECT_EQ(Row(6).numbers[0], 5);
        EXPECT_EQ(Row(6).strings[0], c.readBack);
        EXPECT_EQ(Row(7).numbers[0], 6);
        EXPECT_EQ(Row(7).strings[0], "next");
    }
}

TEST_F(DatabaseCsvTest, ImportGrowsTheTypeByTheCountedRows) {
    const std::string text = "h\n1,\"a\"\n2,\"b\"\n3,\"c\"\n4,\"d\"\n";
    int32_t rows = ParseDatabaseCsv(g_ChangeableDataBase, text, 0, 8, 5, false);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(Row(8).numbers[0], 0);   // counting writes nothing
    g_ChangeableDataBase.ResizeType(0, 8 + rows);
    EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, text, 0, 8, 5, true), 4);
    ASSERT_EQ(g_ChangeableDataBase.GetDataCount(0), 12);
    for (int r = 8; r < 12; ++r) EXPECT_EQ(Row(r).numbers[0], r - 7);
    EXPECT_EQ(Row(11).strings[0], "d");
}

TEST_F(DatabaseCsvTest, ParserCases) {
    struct Case {
        const char* name;
        std::string text;
        int32_t rows;            // the result
        int32_t number;          // row 0 afterwards
        std::string string;
    } cases[] = {
        {"last line without LF", "h\n7,\"end\"", 1, 7, "end"},
        {"plain last field without LF", "h\n7,tail", 1, 7, "tail"},
        {"quoted line break, stray CR dropped", "h\r\n1,\"two\nli\rnes\"\r\n", 1, 1, "two\r\nlines"},
        {"header only, no LF", "\"n\",\"s\",", 1, 0, ""},
        {"empty fields", "h\n,,\n", 1, 0, ""},
        {"no digits", "h\nabc,\"x\"\n", 1, 0, "x"},
        {"sign and spaces", "h\n  -42,\"y\"\n", 1, -42, "y"},
        {"columns beyond the fields ignored", "h\n1,\"a\",9,\"z\"\n", 1, 1, "a"},
        {"text after a closing quote ignored", "h\n1,\"a\"junk\n", 1, 1, "a"},
        {"escape kept whole", std::string("h\n1,\"\x01\x03,\"x\"\n", 12), 1, 1, std::string("\x01\x03,\"x", 5)},
        {"escape with a negative length", std::string("\xEF\xBB\xBF" "h\n1,\x01\xF0", 10), 1, 1, std::string("\x01\xF0", 2)},
        {"escape running past the end", std::string("h\n1,\x01\x7F", 7), 1, 1, std::string("\x01\x7F", 2)},
        {"code page text", "h\n1,\"\x82\xA0\"\n", 1, 1, "\xE3\x81\x82"},
        {"text stops at a zero byte", std::string("h\n3,\"a\"\0\n9,\"b\"\n", 16), 1, 3, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row(0) = {{0}, {""}};
        EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, c.text, 0, 0, 100, true), c.rows);
        EXPECT_EQ(Row(0).numbers[0], c.number);
        EXPECT_EQ(Row(0).strings[0], c.string);
    }
}

TEST_F(DatabaseCsvTest, MaxRowsStopsTheImport) {
    EXPECT_EQ(ParseDatabaseCsv(g_ChangeableDataBase, "h\n1,\n2,\n3,\n", 0, 0, 2, true), 2);
    EXPECT_EQ(Row(1).numbers[0], 2);
    EXPECT_EQ(Row(2).numbers[0], 0);
}

TEST_F(DatabaseCsvTest, FilesAndTheMissingFile) {
    test_support::ScratchFolder scratch;
    const std::string path = test_support::Narrow(scratch.path()) + "rows.csv";
    Row(3) = {{44}, {"file"}};
    ASSERT_TRUE(ExportDatabaseCsv(g_ChangeableDataBase, path, 0, 3, 1));
    EXPECT_EQ(ImportDatabaseCsv(g_ChangeableDataBase, path, 0, 5, 1, true), 1);
    EXPECT_EQ(Row(5).numbers[0], 44);
    EXPECT_EQ(Row(5).strings[0], "file");
    EXPECT_EQ(ImportDatabaseCsv(g_ChangeableDataBase, path + ".none", 0, 5, 1, true), 0);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "読み込みエラー");
}

// A disk that fills up while the rows are written: no cut-off file is
// left for an import to take for the whole export.
TEST_F(DatabaseCsvTest, ExportThatIsNotWrittenLeavesNoFile) {
    test_support::ScratchFolder scratch;
    const std::wstring file = scratch / L"full.csv";
    SaveFileIo io = DefaultSaveFileIo();
    io.writeBytes = [](void* f, const uint8_t* data, uint32_t count) {
        DefaultSaveFileIo().writeBytes(f, data, count / 2);
        return false;
    };
    const SaveFileIo saved = SetSaveFileIo(io);
    const bool written = ExportDatabaseCsv(g_ChangeableDataBase, test_support::Narrow(file), 0, 0, 10);
    SetSaveFileIo(saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
