// The database files written by the project's writer in every header form
// and read back, the ".project" keystream, damaged and missing files, and
// the loading of all three databases.
#include "data/broken_data_file.h"
#include "data/data_read_stream.h"
#include "test_paths.h"
#include "data/report_watch.h"
#include "engine/picture/text_codes.h"
#include "engine/state/database_csv.h"
#include "engine/state/database_files.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "state_fixture.h"
#include "test_support.h"
#include "writers/database_writer.h"

using namespace state_test;
using kivo_tools::Bytes;
using kivo_tools::DatabaseWriteOptions;
using kivo_tools::ProtectedForm;

namespace {

int g_fatalCalls = 0;
int g_brokenEnds = 0;

class DatabaseFilesTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        savedFolder_ = DataFolderPath;
        DataFolderPath = test_support::Narrow(scratch_.path());
        savedFatal_ = SetDatabaseFatalRoutine([] { ++g_fatalCalls; });
        g_fatalCalls = 0;
        DatabaseProtectionVariant = 0;
    }
    void TearDown() override {
        DataFolderPath = savedFolder_;
        SetDatabaseFatalRoutine(savedFatal_);
        StateTest::TearDown();
    }
    // Two types: numbers and strings mixed, and one with a naming mode.
    static Game_DataBase Sample() {
        Game_DataBase db;
        db.kind = 0;
        AddType(db, {1000, 2000, 1001}, 2, {3, 0, 4});
        db.types[0].rows[1] = {{-5, 123456}, {"日本語"}};
        AddType(db, {2000}, 1);
        db.types[1].namingMode = 1;
        db.types[1].rows[0].strings[0] = "row name";
        DatabaseTypeDefinition& d = db.definitions[0];
        d.name = "Items";
        d.extraText = "memo";
        d.dataNames = {"potion", "ether"};
        d.fieldNames = {"price", "text", "weight"};
        d.fieldFlags[2] = 7;
        d.fieldTexts = {"a", "", "c"};
        d.fieldTextLists = {{"x", "y"}, {}, {}};
        d.fieldNumberLists = {{1, 2, 3}, {}, {-1}};
        d.fieldDefaults = {3, 0, 4};
        db.definitions[1].name = "Named";
        db.definitions[1].dataNames = {"n0"};
        db.definitions[1].fieldNames = {"label"};
        db.definitions[1].fieldTexts = {""};
        db.definitions[1].fieldTextLists = {{}};
        db.definitions[1].fieldNumberLists = {{}};
        db.definitions[1].fieldDefaults = {0};
        return db;
    }
    void Write(const std::string& name, const Game_DataBase& db, const DatabaseWriteOptions& o) {
        ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(DataFolderPath + name, db, o));
    }
    // Empty system and user databases beside `changeable`, all plain,
    // loaded as at start-up; the load's reports are cleared.
    void LoadWithChangeable(const Game_DataBase& changeable) {
        Write("BasicData/SysDataBase", Game_DataBase(), DatabaseWriteOptions());
        Write("BasicData/DataBase", Game_DataBase(), DatabaseWriteOptions());
        Write("BasicData/CDataBase", changeable, DatabaseWriteOptions());
        BoxWatch boxes;
        LoadAllDatabases(false);
        world_.reports.clear();
    }
    static void ExpectSame(const Game_DataBase& a, const Game_DataBase& b) {
        ASSERT_EQ(a.types.size(), b.types.size());
        for (size_t t = 0; t < a.types.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(a.types[t].fieldCodes, b.types[t].fieldCodes);
            EXPECT_EQ(a.types[t].namingMode, b.types[t].namingMode);
            ASSERT_EQ(a.types[t].rows.size(), b.types[t].rows.size());
            for (size_t r = 0; r < a.types[t].rows.size(); ++r) {
                EXPECT_EQ(a.types[t].rows[r].numbers, b.types[t].rows[r].numbers);
                EXPECT_EQ(a.types[t].rows[r].strings, b.types[t].rows[r].strings);
            }
        }
        ASSERT_EQ(a.definitions.size(), b.definitions.size());
        for (size_t t = 0; t < a.definitions.size(); ++t) {
            const auto &x = a.definitions[t], &y = b.definitions[t];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.extraText, y.extraText);
            EXPECT_EQ(x.dataNames, y.dataNames);
            EXPECT_EQ(x.fieldNames, y.fieldNames);
            EXPECT_EQ(x.fieldFlags, y.fieldFlags);
            EXPECT_EQ(x.fieldTexts, y.fieldTexts);
            EXPECT_EQ(x.fieldTextLists, y.fieldTextLists);
            EXPECT_EQ(x.fieldNumberLists, y.fieldNumberLists);
            EXPECT_EQ(x.fieldDefaults, y.fieldDefaults);
        }
    }
    test_support::ScratchFolder scratch_;

private:
    std::string savedFolder_;
    DatabaseFatalRoutine savedFatal_ = nullptr;
};

TEST_F(DatabaseFilesTest, ProjectKeystream) {
    uint8_t bytes[8] = {};
    ScrambleProjectBytes(bytes, 8, 1);
    const uint8_t want[8] = {0x29, 0x23, 0xBE, 0x84, 0xE1, 0x6C, 0xD6, 0xAE};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(want, want + 8));
}

TEST_F(DatabaseFilesTest, EveryHeaderFormReadsBack) {
    struct Case {
        const char* name;
        ProtectedForm form;
        uint8_t keys[3];
        int8_t seed;
        int variant;   // DatabaseProtectionVariant afterwards (0: left alone)
        uint8_t projectSeed;
    } cases[] = {
        {"plain", ProtectedForm::kPlain, {0, 0, 0}, 0, 0, 0},
        {"plain with a checksum", ProtectedForm::kPlain, {1, 2, 3}, 0, 0, 0},
        {"twister, seed 200", ProtectedForm::kTwister, {9, 8, 7}, int8_t(200), 2, 200},
        {"twister, no keys", ProtectedForm::kTwister, {0, 0, 0}, 5, 2, 5},
        {"stepped, seed -3", ProtectedForm::kStepped, {4, 5, 6}, -3, 1, 253},
        {"stepped, seed 0: project not scrambled", ProtectedForm::kStepped, {4, 5, 6}, 0, 1, 0},
        {"unmarked header", ProtectedForm::kUnmarked, {7, 7, 7}, 0, 0, 0},
    };
    const Game_DataBase original = Sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseWriteOptions o;
        o.protection.form = c.form;
        std::copy(c.keys, c.keys + 3, o.protection.keys);
        o.protection.twisterByte7 = 0x5A;
        o.protection.prelude[1] = 17, o.protection.prelude[2] = 99, o.protection.prelude[3] = 3, o.protection.prelude[4] = 250;
        o.seed = c.seed;
        Write("BasicData/DataBase", original, o);
        DatabaseProtectionVariant = 0;
        Game_DataBase db;
        BoxWatch boxes;
        int32_t seed = -1;
        ASSERT_TRUE(LoadDatabaseFiles(db, "BasicData/DataBase", &seed));
        EXPECT_TRUE(boxes.boxes.empty());
        ExpectSame(db, original);
        EXPECT_EQ(DatabaseProtectionVariant, c.variant);
        EXPECT_EQ(db.projectSeed, c.projectSeed);
        EXPECT_EQ(DatabaseFormatVersion, 0xC3);
    }
}

TEST_F(DatabaseFilesTest, OldestFormatHasShortDefinitions) {
    DatabaseWriteOptions o;
    o.format = o.closing = 0xC0;
    Write("BasicData/DataBase", Sample(), o);
    Game_DataBase db;
    ASSERT_TRUE(LoadDatabaseFiles(db, "BasicData/DataBase"));
    EXPECT_EQ(db.definitions[0].dataNames, (std::vector<std::string>{"potion", "ether"}));
    EXPECT_EQ(db.definitions[0].extraText, "memo");
    EXPECT_EQ(db.definitions[0].fieldDefaults, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(db.definitions[0].fieldFlags, std::vector<uint8_t>(100, 0));
}

TEST_F(DatabaseFilesTest, BadFormatAndClosingBytes) {
    DatabaseWriteOptions o;
    o.format = 0xC4;
    Write("BasicData/DataBase", Sample(), o);
    Game_DataBase db;
    {
        BoxWatch boxes;
        EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase"));
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(db.types.empty());
    }
    o.format = 0xC3;
    o.closing = 0x00;
    Write("BasicData/DataBase", Sample(), o);
    BoxWatch boxes;
    EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "MsgBox");
    EXPECT_EQ(boxes.boxes[0].text, "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。");
    EXPECT_EQ(db.types.size(), 2u);        // the types read stay
    EXPECT_TRUE(db.definitions.empty());   // the project was not read
    EXPECT_EQ(db.GetDataName(0, 0), "×NoData");
}

// No prefix of either file loads, or reads past its end.
TEST_F(DatabaseFilesTest, EveryTruncationFailsCleanly) {
    DatabaseWriteOptions o;
    const Bytes dat = kivo_tools::WriteDatabaseDatFile(Sample(), o);
    const Bytes project = kivo_tools::WriteDatabaseProjectFile(Sample(), o);
    const std::string base = DataFolderPath + "BasicData/DataBase";
    BoxWatch boxes;
    ASSERT_TRUE(kivo_tools::WriteFileBytes(base + ".project", project));
    for (size_t n = 0; n < dat.size(); ++n) {
        ASSERT_TRUE(kivo_tools::WriteFileBytes(base + ".dat", Bytes(dat.begin(), dat.begin() + std::ptrdiff_t(n))));
        Game_DataBase db;
        EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase")) << n;
    }
    ASSERT_TRUE(kivo_tools::WriteFileBytes(base + ".dat", dat));
    for (size_t n = 0; n < project.size(); ++n) {
        ASSERT_TRUE(kivo_tools::WriteFileBytes(base + ".project", Bytes(project.begin(), project.begin() + std::ptrdiff_t(n))));
        Game_DataBase db;
        EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase")) << n;
        EXPECT_EQ(db.types.size(), 2u);
    }
    EXPECT_EQ(g_fatalCalls, 0);
}

TEST_F(DatabaseFilesTest, HugeCountsAreRefusedBeforeAllocating) {
    DatabaseWriteOptions o;
    Bytes dat = kivo_tools::WriteDatabaseDatFile(Sample(), o);
    // After the 10-byte header and the format byte: the type count at 11;
    // type 0's marker -2 at 15, naming mode at 19, field count at 23, three
    // codes, its row count at 39.
    for (size_t at : {size_t(11), size_t(23), size_t(39)}) {
        Bytes bad = dat;
        bad[at] = 0xFF, bad[at + 1] = 0xFF, bad[at + 2] = 0xFF, bad[at + 3] = 0x7F;
        ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.dat", bad));
        ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.project",
                                               kivo_tools::WriteDatabaseProjectFile(Sample(), o)));
        BoxWatch boxes;
        Game_DataBase db;
        EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase")) << at;
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

// Rows of a type without fields take no file bytes; a file of many such
// types, each declaring as many rows as the file has bytes left, holds no
// more rows in all than the file has bytes.
TEST_F(DatabaseFilesTest, RowsWithoutCellsAreBoundedByTheWholeFile) {
    Game_DataBase db;
    db.types.assign(4096, DatabaseRowGroup());
    for (DatabaseRowGroup& g : db.types) g.fieldCodes.clear(), g.rows.clear();
    Bytes dat = kivo_tools::WriteDatabaseDatFile(db, DatabaseWriteOptions());
    // Each type: marker -2, naming mode, field count 0, row count 0; the
    // row counts at 27, 43, ... each set to the bytes after it.
    for (size_t at = 27; at + 4 < dat.size(); at += 16) {
        uint32_t rows = uint32_t(dat.size() - at - 4);
        for (int b = 0; b < 4; ++b) dat[at + size_t(b)] = uint8_t(rows >> (8 * b));
    }
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.dat", dat));
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.project",
                                           kivo_tools::WriteDatabaseProjectFile(db, DatabaseWriteOptions())));
    BoxWatch boxes;
    Game_DataBase loaded;
    EXPECT_FALSE(LoadDatabaseFiles(loaded, "BasicData/DataBase"));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    size_t rows = 0;
    for (const DatabaseRowGroup& g : loaded.types) rows += g.rows.size();
    EXPECT_LE(rows, dat.size());
}

TEST_F(DatabaseFilesTest, MissingFileShowsItsBoxAndEnds) {
    BoxWatch boxes;
    Game_DataBase db;
    EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/Nothing"));
    EXPECT_EQ(g_fatalCalls, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "読み込みエラー");
    EXPECT_NE(boxes.boxes[0].text.find("BasicData/Nothing.dat"), std::string::npos);
}

TEST_F(DatabaseFilesTest, TamperedProtectedFileIsBroken) {
    DatabaseWriteOptions o;
    o.protection.form = ProtectedForm::kStepped;
    o.protection.keys[0] = 3;
    Bytes dat = kivo_tools::WriteDatabaseDatFile(Sample(), o);
    dat[dat.size() - 5] ^= 0x10;
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.dat", dat));
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/DataBase.project",
                                           kivo_tools::WriteDatabaseProjectFile(Sample(), o)));
    BrokenDataFileServices watch = DefaultBrokenDataFileServices();
    watch.rename = [](const std::string&, const std::string&) { return RenameResult::kRenamed; };
    watch.report = [](const std::string&) {};
    watch.endProgram = [](int) { ++g_brokenEnds; };
    BrokenDataFileServices saved = SetBrokenDataFileServices(watch);
    g_brokenEnds = 0;
    BoxWatch boxes;
    Game_DataBase db;
    LoadDatabaseFiles(db, "BasicData/DataBase");
    SetBrokenDataFileServices(saved);
    EXPECT_EQ(g_brokenEnds, 1);
}

TEST_F(DatabaseFilesTest, LoadAllDatabasesAddsSoundRowsAndRecordsTheFirstShape) {
    Game_DataBase sys;
    for (int t = 0; t < 4; ++t) AddType(sys, {2000}, t == 2 ? 0 : 3);
    Game_DataBase changeable = Sample();
    DatabaseWriteOptions o;
    Write("BasicData/SysDataBase", sys, o);
    Write("BasicData/DataBase", Sample(), o);
    o.protection.form = ProtectedForm::kTwister;
    o.seed = 42;
    Write("BasicData/CDataBase", changeable, o);
    LoadAllDatabases(false);
    EXPECT_EQ(g_SystemDataBase.kind, 2);
    EXPECT_EQ(g_UserDataBase.kind, 0);
    EXPECT_EQ(g_ChangeableDataBase.kind, 1);
    EXPECT_EQ(g_SystemDataBase.GetDataCount(1), 13);
    EXPECT_EQ(g_SystemDataBase.GetDataCount(2), 10);
    EXPECT_EQ(g_SystemDataBase.GetDataCount(3), 13);
    EXPECT_EQ(g_SystemDataBase.GetDataCount(0), 3);
    EXPECT_EQ(ChangeableFilesInfo.seed, 42);
    EXPECT_EQ(InitialChangeableRowCounts, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(InitialChangeableFieldKinds[0], (std::vector<uint8_t>{1, 2, 1}));
    EXPECT_EQ(InitialChangeableFieldDefaults[0], (std::vector<int32_t>{3, 0, 4}));
    g_ChangeableDataBase.SetDatabaseInt(0, 0, 0, 99);
    LoadAllDatabases(true);   // keeps the changeable database as events changed it
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 0, 0), 99);
    EXPECT_EQ(g_SystemDataBase.GetDataCount(1), 13);
}

TEST_F(DatabaseFilesTest, SampleGameDatabases) {
    DataFolderPath = test_support::Narrow(test_support::HostPath(KIVO_SAMPLE_DIR)) + "\\Data\\";
    BoxWatch boxes;
    LoadAllDatabases(false);
    RebuildDatabaseNameIndex();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(g_SystemDataBase.types[7].rows[0].numbers, (std::vector<int32_t>{0, 15, 11}));
    EXPECT_EQ(g_SystemDataBase.GetDataCount(1), 11);
    EXPECT_EQ(g_DatabaseNameIndex[2].dataNames[0].at("Bob"), 1);
    EXPECT_EQ(g_UserDataBase.GetDatabaseInt(0, 2, 1), 50);
    g_VariableStore.Reset();
    EXPECT_EQ(g_VariableStore.variableBlocks[0].size(), 100u);
    EXPECT_EQ(g_VariableStore.variableBlocks[9].size(), 10u);
}

// Writes the section into a buffer as the save writer does: a sizing
// pass, then the bytes.
Bytes SectionBytes(Game_DataBase& db) {
    SaveDataStream& c = g_SaveDataStream;
    c.BeginSizing();
    WriteChangeableDatabaseSection(db, c);
    Bytes out(c.position);
    c.BeginWrite(out.data(), uint32_t(out.size()));
    WriteChangeableDatabaseSection(db, c);
    EXPECT_FALSE(c.writeFailed);
    EXPECT_EQ(c.position, out.size());
    return out;
}

// Reads, into the live changeable database, the section a save writes for
// a database of one type with one number field, as a save being loaded.
bool ReadSavedSectionOfOneType() {
    Game_DataBase saved;
    AddType(saved, {1000}, 1);
    const Bytes section = SectionBytes(saved);
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(section.data(), uint32_t(section.size()));
    return ReadChangeableDatabaseSection(g_ChangeableDataBase, c, true);
}

TEST_F(DatabaseFilesTest, SaveSectionOfAnOlderLayoutIsUpgraded) {
    // The game now defines five fields (number, number, number, string, number 9).
    Game_DataBase game;
    AddType(game, {1000, 1001, 1002, 2000, 1003}, 2, {0, 0, 0, 0, 9});
    game.definitions[0].name = "Party";
    DatabaseWriteOptions o;
    o.protection.form = ProtectedForm::kStepped;
    o.seed = 11;
    Write("BasicData/SysDataBase", Game_DataBase(), DatabaseWriteOptions());
    Write("BasicData/DataBase", Game_DataBase(), DatabaseWriteOptions());
    Write("BasicData/CDataBase", game, o);
    BoxWatch boxes;
    LoadAllDatabases(false);
    world_.reports.clear();   // the empty system database has no sound types
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(ChangeableFilesInfo.seed, 11);

    // A save of the older game: three number fields, rows padded as written.
    Game_DataBase saved;
    AddType(saved, {1000, 1001, 1002}, 2);
    saved.types[0].rows[1].numbers = {4, 5};   // short: written padded
    saved.types[0].namingMode = 1;
    Bytes section = SectionBytes(saved);
    EXPECT_EQ(saved.types[0].rows[1].numbers, (std::vector<int32_t>{4, 5, 0}));
    EXPECT_EQ(section[0], 111);

    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(ReadChangeableDatabaseSection(g_ChangeableDataBase, c, true));
    const DatabaseRowGroup& g = g_ChangeableDataBase.types[0];
    EXPECT_EQ(g.fieldCodes, (std::vector<int32_t>{1000, 1001, 1002, 2000, 1003}));
    EXPECT_EQ(g.rows[1].numbers, (std::vector<int32_t>{4, 5, 0, 9}));
    EXPECT_EQ(g.rows[1].strings, std::vector<std::string>{""});
    EXPECT_EQ(g.namingMode, 1);
    EXPECT_EQ(g_ChangeableDataBase.GetTypeName(0), "Party");   // the definitions of the game's file

    // No types while required: reported, nothing read; cut data: a failed read.
    Game_DataBase empty;
    section = SectionBytes(empty);
    c.BeginRead(section.data(), uint32_t(section.size()));
    EXPECT_FALSE(ReadChangeableDatabaseSection(g_ChangeableDataBase, c, true));
    EXPECT_EQ(TakeReports(), std::vector<std::string>{
        "セーブデータにDB情報が存在しません！\r\n ※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"});
    section = SectionBytes(saved);
    for (size_t n = 0; n < section.size(); ++n) {
        Game_DataBase db;
        c.BeginRead(section.data(), uint32_t(n));
        EXPECT_FALSE(ReadChangeableDatabaseSection(db, c, true)) << n;
        EXPECT_TRUE(c.readFailed) << n;
    }
    EXPECT_EQ(g_fatalCalls, 0);
}

// The save's naming modes replace those the name index was built for: a
// row of a mode-2 type is named through the nearest type before it that the
// save does not name by mode 2, not through the one the game's file had.
TEST_F(DatabaseFilesTest, SaveSectionNamesRowsByItsOwnNamingModes) {
    Game_DataBase game;
    for (int t = 0; t < 3; ++t) AddType(game, {1000}, 1);
    game.definitions[0].dataNames = {"first"};
    game.definitions[1].dataNames = {"second"};
    game.definitions[2].dataNames = {"third"};
    game.types[1].namingMode = game.types[2].namingMode = 2;
    LoadWithChangeable(game);
    RebuildDatabaseNameIndex();
    ASSERT_EQ(g_ChangeableDataBase.GetDataName(2, 0), "first");

    Game_DataBase saved = game;
    saved.types[1].namingMode = 0;
    const Bytes section = SectionBytes(saved);
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(ReadChangeableDatabaseSection(g_ChangeableDataBase, c, true));
    EXPECT_EQ(g_ChangeableDataBase.GetDataName(2, 0), "second");
}

// A game started with another basic-data folder (-basic) takes the
// definitions of a loaded save from that folder's CDataBase.project, not
// from the BasicData/ one beside it.
TEST_F(DatabaseFilesTest, SaveSectionReadsTheDefinitionsOfTheChosenBasicDataFolder) {
    struct KeepFolder {
        const std::string saved = BasicDataFolder;
        ~KeepFolder() { BasicDataFolder = saved; }
    } keep;
    Game_DataBase chosen, other;
    AddType(chosen, {1000}, 1);
    chosen.definitions[0].name = "Chosen";
    AddType(other, {1000}, 1);
    other.definitions[0].name = "BasicData's";
    Write("BasicData/CDataBase", other, DatabaseWriteOptions());
    BasicDataFolder = "Other/";
    Write("Other/SysDataBase", Game_DataBase(), DatabaseWriteOptions());
    Write("Other/DataBase", Game_DataBase(), DatabaseWriteOptions());
    Write("Other/CDataBase", chosen, DatabaseWriteOptions());
    BoxWatch boxes;
    LoadAllDatabases(false);
    world_.reports.clear();
    ASSERT_EQ(g_ChangeableDataBase.GetTypeName(0), "Chosen");
    g_ChangeableDataBase.definitions[0].name.clear();   // only the save's read may name it again
    ASSERT_TRUE(ReadSavedSectionOfOneType());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(g_ChangeableDataBase.GetTypeName(0), "Chosen");
}

// A save made before the game added changeable types: each added type
// gets one row with a cell for every field the game defines, numbers at
// their defaults, so events read and write it like any other type.
TEST_F(DatabaseFilesTest, TypesTheSaveLacksGetEveryFieldOfTheGame) {
    Game_DataBase game;
    AddType(game, {1000}, 1);
    AddType(game, {1000, 2000, 1001}, 2, {5, 0, 7});
    AddType(game, {1000}, 3, {3});
    LoadWithChangeable(game);

    ASSERT_TRUE(ReadSavedSectionOfOneType());
    Game_DataBase& db = g_ChangeableDataBase;
    ASSERT_EQ(db.types.size(), 3u);
    struct Case { int32_t type, field, number; const char* text; } cases[] = {
        {1, 0, 5, nullptr}, {1, 1, 0, ""}, {1, 2, 7, nullptr}, {2, 0, 3, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " field " << k.field);
        EXPECT_EQ(db.GetDataCount(k.type), 1);
        if (k.text) {
            EXPECT_EQ(db.GetFieldKind(k.type, k.field), 2);
            EXPECT_EQ(db.GetDatabaseString(k.type, 0, k.field), k.text);
            EXPECT_TRUE(db.SetDatabaseString(k.type, 0, k.field, "new"));
            EXPECT_EQ(db.GetDatabaseString(k.type, 0, k.field), "new");
        } else {
            EXPECT_EQ(db.GetFieldKind(k.type, k.field), 1);
            EXPECT_EQ(db.GetDatabaseInt(k.type, 0, k.field), k.number);
            EXPECT_TRUE(db.SetDatabaseInt(k.type, 0, k.field, 40 + k.field));
            EXPECT_EQ(db.GetDatabaseInt(k.type, 0, k.field), 40 + k.field);
        }
    }
    EXPECT_EQ(db.types[1].rows[0].numbers.size(), 2u);
    EXPECT_EQ(db.types[1].rows[0].strings.size(), 1u);
    EXPECT_TRUE(TakeReports().empty());
}

std::string MarkOldTags(const std::string& t) { return "<" + t + ">"; }

// Texts of the changeable database's section pass through the save
// readers' old-tag converter when the save's revision is below 125.
TEST_F(DatabaseFilesTest, SaveSectionTextsOfOlderRevisionsGetTheCurrentTags) {
    Game_DataBase game;
    AddType(game, {1000, 2000}, 1);
    LoadWithChangeable(game);

    Game_DataBase saved;
    AddType(saved, {1000, 2000}, 1);
    saved.types[0].rows[0] = {{7}, {"abc"}};
    const Bytes section = SectionBytes(saved);
    const OldTextTagConverter old = SetOldSaveTextTagConverter(MarkOldTags);
    struct Case { int16_t revision; const char* text; } cases[] = {{110, "<abc>"}, {124, "<abc>"}, {125, "abc"}, {146, "abc"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.revision);
        SaveDataStream& c = g_SaveDataStream;
        c.BeginRead(section.data(), uint32_t(section.size()));
        c.formatRevision = k.revision;
        Game_DataBase into;
        ASSERT_TRUE(ReadChangeableDatabaseSection(into, c, true));
        EXPECT_EQ(into.GetDatabaseString(0, 0, 1), k.text);
        EXPECT_EQ(into.GetDatabaseInt(0, 0, 0), 7);
    }
    SetOldSaveTextTagConverter(old);
}

std::string CurrentTagsOf(const std::string& t) { return ConvertOldTextTags(t); }

// In an old save of the game's code page a two-byte tag gets its length
// byte before the text is converted: the characters after it are not kept
// in the code page as tag bytes.
TEST_F(DatabaseFilesTest, SaveSectionOldTagsInCodePageTextKeepTheTextAfterThem) {
    Game_DataBase game;
    AddType(game, {1000, 2000}, 1);
    LoadWithChangeable(game);

    const int savedSet = GameCharacterSet;
    GameCharacterSet = 1;   // Japanese
    Game_DataBase saved;
    AddType(saved, {1000, 2000}, 1);
    saved.types[0].rows[0] = {{7}, {"\x01\x05\x82\xa0\x82\xa2\x82\xa4"}};   // a tag, then "あいう"
    const Bytes section = SectionBytes(saved);
    const OldTextTagConverter old = SetOldSaveTextTagConverter(CurrentTagsOf);
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(section.data(), uint32_t(section.size()));
    c.formatRevision = 110;
    c.isUtf8 = 0;
    Game_DataBase into;
    EXPECT_TRUE(ReadChangeableDatabaseSection(into, c, true));
    EXPECT_EQ(into.GetDatabaseString(0, 0, 1), "\x01\x02\x05\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86");
    SetOldSaveTextTagConverter(old);
    GameCharacterSet = savedSet;
}

// A save re-reads the changeable ".project" in the encoding its ".dat"
// declared, whatever a CSV import read in between left in the shared
// stream: a UTF-8 game after a code-page CSV, a code-page game after a
// CSV with a byte-order mark.
TEST_F(DatabaseFilesTest, SaveSectionReadsTheDefinitionsInTheGamesEncoding) {
    struct Case { bool utf8; const char* storedName; const char* csv; } cases[] = {
        {true, "日本語", "h\n\x93\xFA,\n"},
        {false, "\x93\xFA\x96\x7B", "\xEF\xBB\xBFh\n1,\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.utf8);
        Game_DataBase game;
        AddType(game, {1000}, 1);
        game.definitions[0].name = k.storedName;
        DatabaseWriteOptions o;
        o.protection.utf8 = k.utf8;
        Write("BasicData/SysDataBase", Game_DataBase(), o);
        Write("BasicData/DataBase", Game_DataBase(), o);
        Write("BasicData/CDataBase", game, o);
        BoxWatch boxes;
        LoadAllDatabases(false);
        world_.reports.clear();
        const std::string name = g_ChangeableDataBase.GetTypeName(0);
        ASSERT_EQ(name, k.utf8 ? "日本語" : "日本");

        Game_DataBase scratch;
        AddType(scratch, {1000}, 1);
        ParseDatabaseCsv(scratch, k.csv, 0, 0, 1, false);
        ASSERT_EQ(g_DataReadStream.utf8 != 0, !k.utf8);

        ASSERT_TRUE(ReadSavedSectionOfOneType());
        EXPECT_EQ(g_ChangeableDataBase.GetTypeName(0), name);
    }
}

// A plain CDataBase beside protected system and user databases: a save
// reads its ".project" as it is, not with the keystream of the others.
TEST_F(DatabaseFilesTest, SaveSectionReadsAPlainChangeableProjectBesideProtectedOnes) {
    Game_DataBase game;
    AddType(game, {1000}, 1);
    game.definitions[0].name = "Party";
    game.definitions[0].dataNames = {"leader"};
    DatabaseWriteOptions protectedFiles;
    protectedFiles.protection.form = ProtectedForm::kTwister;
    protectedFiles.seed = 77;
    Write("BasicData/SysDataBase", Game_DataBase(), protectedFiles);
    Write("BasicData/DataBase", Game_DataBase(), protectedFiles);
    Write("BasicData/CDataBase", game, DatabaseWriteOptions());
    BoxWatch boxes;
    LoadAllDatabases(false);
    world_.reports.clear();
    ASSERT_EQ(DatabaseProtectionVariant, 2);
    ASSERT_EQ(g_ChangeableDataBase.GetTypeName(0), "Party");

    ASSERT_TRUE(ReadSavedSectionOfOneType());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(g_ChangeableDataBase.GetTypeName(0), "Party");
    EXPECT_EQ(g_ChangeableDataBase.GetDataName(0, 0, 0), "leader");
}

// A save reads the changeable ".project" in the format its own ".dat"
// declared, also after the test-play reload read the system and user
// databases of another format: an old CDataBase beside newer ones, and a
// newer one beside old ones.
TEST_F(DatabaseFilesTest, SaveSectionReadsTheDefinitionsInTheChangeableFormat) {
    for (uint8_t changeable : {uint8_t(0xC0), uint8_t(0xC3)}) {
        SCOPED_TRACE(int(changeable));
        Game_DataBase game;
        AddType(game, {1000}, 1, {6});
        game.definitions[0].name = "Party";
        game.definitions[0].dataNames = {"leader"};
        DatabaseWriteOptions own, others;
        own.format = own.closing = changeable;
        others.format = others.closing = changeable == 0xC0 ? 0xC3 : 0xC0;
        Write("BasicData/SysDataBase", Game_DataBase(), others);
        Write("BasicData/DataBase", Game_DataBase(), others);
        Write("BasicData/CDataBase", game, own);
        BoxWatch boxes;
        LoadAllDatabases(false);
        LoadAllDatabases(true);
        world_.reports.clear();
        ASSERT_EQ(g_ChangeableDataBase.GetTypeName(0), "Party");

        ASSERT_TRUE(ReadSavedSectionOfOneType());
        EXPECT_TRUE(boxes.boxes.empty());
        ASSERT_EQ(g_ChangeableDataBase.definitions.size(), 1u);
        EXPECT_EQ(g_ChangeableDataBase.GetTypeName(0), "Party");
        EXPECT_EQ(g_ChangeableDataBase.GetDataName(0, 0, 0), "leader");
        EXPECT_EQ(g_ChangeableDataBase.definitions[0].fieldDefaults, std::vector<int32_t>{changeable == 0xC0 ? 0 : 6});
    }
}

} // namespace
