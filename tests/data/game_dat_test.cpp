/*
 * Checks the reader of Game.dat by building a settings file in memory, writing it to a scratch
 * folder and loading it into the global g_BasicGameData. WriteGameDat encodes a GameDatContents,
 * optionally with protection settings. LoadGameDat returns 1 for a good file and 0 for a refused
 * one, and its second argument decides whether a missing file is shown in a message box; the
 * fixture collects the boxes in g_boxes. The record, language, character set and program version
 * are globals that outlive a load, so the fixture resets them around each test.
 */
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_engine_state.h"
#include "engine/shell/message_box.h"
#include "test_support.h"
#include "writers/game_dat_writer.h"
#include <gtest/gtest.h>
#include <functional>

using namespace kivo_tools;
using namespace test_support;

namespace {

std::vector<std::string> g_boxes;
// Stands in for the real message box, which would wait for a click. Caption and text are joined
// with "|", and 1 is what Windows returns for the OK button.
int CaptureBox(const char* text, const char* caption, void*, unsigned) {
    g_boxes.push_back(std::string(caption) + "|" + text);
    return 1;
}

// Writes fixtures into a scratch folder, captures message boxes and
// restores the globals the reader sets.
class GameDatTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        savedBox_ = SetMessageBoxRoutine(CaptureBox);
        savedLanguage_ = MessageLanguage;
        savedVersion_ = ProgramVersion;
        ProgramVersion = 100;
        g_BasicGameData = BasicGameData();
        g_BasicGameData.SetDefaults();
    }
    void TearDown() override {
        SetMessageBoxRoutine(savedBox_);
        MessageLanguage = savedLanguage_;
        ProgramVersion = savedVersion_;
        GameCharacterSet = 1;
        g_BasicGameData = BasicGameData();
        g_BasicGameData.SetDefaults();
    }
    std::string Write(const Bytes& bytes) {
        std::wstring path = scratch_ / L"Game.dat";
        // EXPECT is used because a googletest ASSERT cannot stand in a function that returns a
        // value. The file name is the same each time, so a later call replaces the earlier file.
        EXPECT_TRUE(WriteWholeFile(path, std::string(bytes.begin(), bytes.end())));
        return Narrow(path);
    }
    ScratchFolder scratch_;
    MessageBoxRoutine savedBox_ = nullptr;
    int savedLanguage_ = 1, savedVersion_ = 0;
};

TEST_F(GameDatTest, RoundTripsEveryProtectedForm) {
    struct Case { const char* name; ProtectedForm form; int kind; };
    const Case cases[] = {{"plain", ProtectedForm::kPlain, 0},
                          {"twister", ProtectedForm::kTwister, 2},
                          {"stepped", ProtectedForm::kStepped, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameDatContents contents = GameDatContents::Defaults("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 Game");
        contents.strings[2] = "SERIAL-KEY-1";
        contents.strings[7] = "Actor";
        contents.shorts[21] = -7;
        ProtectionSettings p;
        p.form = c.form;
        p.keys[0] = 0x5A; p.keys[1] = 0x13; p.keys[2] = 0xC4;
        p.prelude[0] = 3; p.prelude[1] = 9; p.prelude[2] = 27; p.prelude[3] = 81; p.prelude[4] = 7;
        p.twisterByte7 = 0x42;
        p.passedOver = Bytes(6, 0x11);
        ASSERT_EQ(LoadGameDat(Write(WriteGameDat(contents, p)), 1, ""), 1);
        const BasicGameData& g = g_BasicGameData;
        EXPECT_EQ(g.protectionKind, c.kind);
        EXPECT_EQ(g.utf8, 1);
        EXPECT_EQ(g.strings[0], contents.strings[0]);
        EXPECT_EQ(g.strings[2], "SERIAL-KEY-1");
        EXPECT_EQ(g.strings[7], "Actor");
        EXPECT_EQ(g.shorts[21], -7);
        EXPECT_EQ(g.shorts[16], 640);
        EXPECT_EQ(g.customTitle, -1) << "no form of the file sets the custom-title setting";
        EXPECT_EQ(g.bytes[4], 60);
        EXPECT_TRUE(g_boxes.empty());
    }
}

struct SettingsCase {
    const char* name;
    std::function<void(GameDatContents&)> change;
    std::function<void(const BasicGameData&)> check;
};

TEST_F(GameDatTest, SettingsAndCorrections) {
    // When byte 21 is 0, width is 20 and height 15 times the chip size, then held to 150..1920 and
    // 100..1440. Chip size 48 gives 960 x 720; 100 gives 2000 x 1500, cut to 1920 x 1440; 0x80 is
    // read as -128 and ends at 150 x 100. For data version 10000 the tool versions 250 and 99 both
    // lie under 330, so 330 results.
    const SettingsCase cases[] = {
        {"byte 21 = 0 takes the size from the chip size",
         [](GameDatContents& c) { c.bytes[21] = 0; c.bytes[0] = 48; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[16], 960); EXPECT_EQ(g.shorts[17], 720); }},
        {"a size taken from chip size 0 is held to the ranges",
         [](GameDatContents& c) { c.bytes[21] = 0; c.bytes[0] = 0; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[16], 150); EXPECT_EQ(g.shorts[17], 100); }},
        {"a size taken from a negative chip size is held to the ranges",
         [](GameDatContents& c) { c.bytes[21] = 0; c.bytes[0] = 0x80; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[16], 150); EXPECT_EQ(g.shorts[17], 100); }},
        {"a size taken from a large chip size is held to the ranges",
         [](GameDatContents& c) { c.bytes[21] = 0; c.bytes[0] = 100; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[16], 1920); EXPECT_EQ(g.shorts[17], 1440); }},
        {"sizes are clamped",
         [](GameDatContents& c) { c.shorts[16] = 100; c.shorts[17] = 2000; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[16], 150); EXPECT_EQ(g.shorts[17], 1440); }},
        {"character set 2 forces English",
         [](GameDatContents& c) { c.bytes[17] = 2; c.bytes[20] = 0; },
         [](const BasicGameData&) { EXPECT_EQ(MessageLanguage, 1); EXPECT_EQ(GameCharacterSet, 2); }},
        {"character set 0 is 1 with the language of byte 20",
         [](GameDatContents& c) { c.bytes[17] = 0; c.bytes[20] = 0; },
         [](const BasicGameData&) { EXPECT_EQ(MessageLanguage, 0); EXPECT_EQ(GameCharacterSet, 1); }},
        {"character set 1 takes byte 20",
         [](GameDatContents& c) { c.bytes[17] = 1; c.bytes[20] = 1; },
         [](const BasicGameData&) { EXPECT_EQ(MessageLanguage, 1); EXPECT_EQ(GameCharacterSet, 1); }},
        {"the language byte is signed",
         [](GameDatContents& c) { c.bytes[17] = 1; c.bytes[20] = 0xFF; },
         [](const BasicGameData&) { EXPECT_EQ(MessageLanguage, -1); }},
        {"data version 10000 of UTF-8 data becomes the tool version, at least 330",
         [](GameDatContents& c) { c.shorts[15] = 10000; c.shorts[18] = 250; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[15], 330); }},
        {"data version 10000 with a newer tool",
         [](GameDatContents& c) { c.shorts[15] = 10000; c.shorts[18] = 99; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[15], 330); }},
        {"pairs 1 to 14 are at least 1",
         [](GameDatContents& c) { c.shorts[3] = 0; c.shorts[14] = -5; },
         [](const BasicGameData& g) { EXPECT_EQ(g.shorts[3], 1); EXPECT_EQ(g.shorts[14], 1); }},
        {"fewer byte settings keep the other defaults",
         [](GameDatContents& c) { c.bytes.resize(10); c.bytes[4] = 30; },
         [](const BasicGameData& g) {
             // Only the ten bytes in the file are replaced; entries 10 to 34 keep their defaults
             // and the list is not shortened.
             EXPECT_EQ(g.bytes[4], 30);
             EXPECT_EQ(g.bytes[19], 1);
             EXPECT_EQ(g.bytes[32], 1);
             EXPECT_EQ(g.bytes.size(), 35u);
         }},
        {"more settings than the defaults grow the lists",
         [](GameDatContents& c) { c.bytes.resize(40, 9); c.shorts.resize(30, 5); c.strings.resize(16, "x"); },
         [](const BasicGameData& g) {
             EXPECT_EQ(g.bytes.size(), 40u);
             EXPECT_EQ(g.shorts[29], 5);
             EXPECT_EQ(g.strings[15], "x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load writes into the same record, so without this the changed settings of one case
        // would reach the next.
        g_BasicGameData.SetDefaults();
        GameDatContents contents = GameDatContents::Defaults("T");
        c.change(contents);
        ASSERT_EQ(LoadGameDat(Write(WriteGameDat(contents)), 0, ""), 1);
        c.check(g_BasicGameData);
    }
}

TEST_F(GameDatTest, CodePageDataIsConvertedAndGetsVersion229) {
    GameDatContents contents = GameDatContents::Defaults("\x83\x65\x83\x58\x83\x67");   // "テスト" in code page 932
    // For data that is not UTF-8 the value 10000 becomes 229, below the floor of 330 used for
    // UTF-8 data. The title's six bytes in code page 932 become nine in UTF-8.
    contents.shorts[15] = 10000;
    ProtectionSettings p;
    p.utf8 = false;
    ASSERT_EQ(LoadGameDat(Write(WriteGameDat(contents, p)), 0, ""), 1);
    EXPECT_EQ(g_BasicGameData.utf8, 0);
    EXPECT_EQ(g_BasicGameData.strings[0], "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");
    EXPECT_EQ(g_BasicGameData.shorts[15], 229);
}

TEST_F(GameDatTest, BadTrailerIsReportedAndFails) {
    // These are the values on either side of the accepted ones: 0xC2 to 0xC4 load, as the end of
    // this test shows.
    for (uint8_t trailer : {0xC1, 0xC5}) {
        SCOPED_TRACE(int(trailer));
        g_boxes.clear();
        GameDatContents contents = GameDatContents::Defaults("T");
        contents.trailer = trailer;
        // Differs from the default of 60, so finding 30 after the failed load proves that the
        // settings were stored although the trailer was refused.
        contents.bytes[4] = 30;
        EXPECT_EQ(LoadGameDat(Write(WriteGameDat(contents)), 1, ""), 0);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find("Game.dat"), std::string::npos) << g_boxes[0];
        EXPECT_EQ(g_BasicGameData.bytes[4], 30);   // what was read stays
    }
    // What stays is held to the ranges a good file is held to: the game
    // goes on with it.
    GameDatContents damaged = GameDatContents::Defaults("T");
    damaged.trailer = 0;
    // The ranges are applied even though the load fails: 30000 becomes 1920, -5 becomes 100, and
    // the zeros in entries 1 to 14 become 1.
    damaged.shorts[16] = 30000;
    damaged.shorts[17] = -5;
    for (int i = 1; i <= 14; ++i) damaged.shorts[i] = 0;
    EXPECT_EQ(LoadGameDat(Write(WriteGameDat(damaged)), 0, ""), 0);
    EXPECT_EQ(g_BasicGameData.shorts[16], 1920);
    EXPECT_EQ(g_BasicGameData.shorts[17], 100);
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(g_BasicGameData.shorts[i], 1) << i;
    for (uint8_t trailer : {0xC2, 0xC3, 0xC4}) {
        GameDatContents contents = GameDatContents::Defaults("T");
        contents.trailer = trailer;
        EXPECT_EQ(LoadGameDat(Write(WriteGameDat(contents)), 1, ""), 1);
    }
}

TEST_F(GameDatTest, MissingFileAndNewerToolAreShown) {
    // The percent sign shows that the name goes into the message as plain text; if it were used as
    // a format pattern, "%s" would not come out unchanged.
    std::string missing = Narrow(scratch_ / L"100%s.dat");
    EXPECT_EQ(LoadGameDat(missing, 1, ""), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find(missing), std::string::npos) << g_boxes[0];
    EXPECT_EQ(LoadGameDat(missing, 0, ""), 0);
    EXPECT_EQ(g_boxes.size(), 1u);

    GameDatContents contents = GameDatContents::Defaults("T");
    contents.shorts[18] = 345;   // saved by a newer tool than ProgramVersion 100
    EXPECT_EQ(LoadGameDat(Write(WriteGameDat(contents)), 1, ""), 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_NE(g_boxes[1].find("3.45"), std::string::npos) << g_boxes[1];
    EXPECT_NE(g_boxes[1].find("1.00"), std::string::npos) << g_boxes[1];
}

TEST_F(GameDatTest, DamagedFilesFailCleanly) {
    GameDatContents contents = GameDatContents::Defaults("Title");
    contents.strings[2] = "KEYKEYKEYKEY";
    const Bytes good = WriteGameDat(contents);
    // Every prefix is refused.
    for (size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7)) {
        SCOPED_TRACE(n);
        ASSERT_EQ(LoadGameDat(Write(Bytes(good.begin(), good.begin() + n)), 0, ""), 0);
    }
    // Huge and negative counts and offsets are refused, never allocated.
    const size_t countAt = 10, stringsAt = 10 + 4 + contents.bytes.size();
    // The first count stands at offset 10. Its four bytes and the byte settings it counts come
    // before the count of strings, so with 35 byte settings the second would stand at 49.
    for (size_t at : {countAt, stringsAt}) {
        for (uint32_t v : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x00100000u}) {
            Bytes bad = good;
            // Stored low byte first, so 0x00100000 becomes 00 00 10 00: a count of 1,048,576,
            // positive yet far beyond what the file holds.
            for (int i = 0; i < 4; ++i) bad[at + i] = uint8_t(v >> (8 * i));
            EXPECT_EQ(LoadGameDat(Write(bad), 0, ""), 0) << at << " " << v;
        }
    }
    // A string longer than 512 bytes is refused.
    GameDatContents longString = contents;
    longString.strings[5] = std::string(600, 'a');
    EXPECT_EQ(LoadGameDat(Write(WriteGameDat(longString)), 0, ""), 0);
}

TEST_F(GameDatTest, GrowingListsKeepString2AtTwelveCharacters) {
    // Whenever a list grows past the record's size the fields are bound
    // again, which cuts or pads string 2 to 12 characters; the 16-bit list
    // is read after string 2 got its length from the file.
    struct Case { const char* name; const char* gathered; size_t shorts; std::string want; };
    // "ABCDE" is filled up with seven zero bytes and the 16-character string loses its last four,
    // both when the list of 30 is read. With 23 entries nothing is bound again and the five
    // characters stay.
    const Case cases[] = {
        {"short string, 16-bit list grows", "ABCDE", 30, std::string("ABCDE") + std::string(7, '\0')},
        {"long string, 16-bit list grows", "0123456789ABCDEF", 30, "0123456789AB"},
        {"nothing grows: the file's length stands", "ABCDE", 23, "ABCDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record is needed, as a list that grew to 30 in one case would have no need to
        // grow in the next.
        g_BasicGameData = BasicGameData();
        g_BasicGameData.SetDefaults();
        GameDatContents contents = GameDatContents::Defaults("Title");
        contents.strings[2] = c.gathered;
        contents.shorts.resize(c.shorts, 5);
        ASSERT_EQ(LoadGameDat(Write(WriteGameDat(contents)), 0, ""), 1);
        EXPECT_EQ(g_BasicGameData.strings[2], c.want);
    }
    g_BasicGameData = BasicGameData();
    g_BasicGameData.SetDefaults();
    EXPECT_EQ(g_BasicGameData.strings[2], std::string(12, '\0'));
}

TEST_F(GameDatTest, TooLongPathIsReportedOnce) {
    // A running game, whose error report is confirmed at once.
    const EngineHooks savedHooks = g_EngineHooks;
    // Confirms as soon as the report asks for a step, so the test does not wait for a key that
    // nobody presses.
    g_EngineHooks.messageStep = [] {
        g_InputState.ForcedConfirm = 1;
        return 0;
    };
    g_EngineHooks.waitMs = [](int) {};
    g_EngineState = Game_EngineState();
    g_EngineState.SceneState = 1;
    DebugLogText.clear();
    // The 260 letters alone reach the Windows MAX_PATH of 260, so the path is too long wherever
    // the scratch folder lies.
    const std::string path = Narrow(scratch_.path()) + std::string(260, 'a') + "\\Game.dat";
    EXPECT_EQ(LoadGameDat(path, 0, ""), 0);
    size_t reports = 0;
    // Counts reports, not matches: jumping 300 characters passes the rest of the run of 260
    // letters, in which the ten-letter pattern would otherwise be found many times.
    for (size_t at = DebugLogText.find(L"aaaaaaaaaa"); at != std::wstring::npos;
         at = DebugLogText.find(L"aaaaaaaaaa", at + 300))
        ++reports;
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(g_EngineState.SceneState, 1);
    // Put back by hand, because the fixture does not restore the hooks, the engine state or the
    // log. The checks above are EXPECT, which go on after a failure, so these lines are still
    // reached.
    g_EngineHooks = savedHooks;
    g_EngineState = Game_EngineState();
    DebugLogText.clear();
}

} // namespace
