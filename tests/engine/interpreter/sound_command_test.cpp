#include "engine/shell/sound_fixture.h"
#include "interpreter_fixture.h"
#include <tuple>

namespace interpreter_test {
namespace {

using sound_test::FakeLibrary;
using sound_test::FakeSoundLibrary;

// Mode word of command 140: operation, kind, number, number source.
constexpr int32_t Mode(int op, int kind, int number = 0, int source = 0) {
    return op | kind << 4 | (number & 0xFFFF) << 8 | source << 24;
}

// The sound manager behind a fake library: BGM, BGS and SE types of 12
// rows, the first 10 the game's own (names empty), then the file rows.
class SoundCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        sound_test::g_fake = &fake_;
        saved_ = g_SoundLibrary;
        g_SoundLibrary = FakeSoundLibrary();
        ResetSoundDeviceProbe();
        g_GameIni.SEandBGM = 3;
        state_test::AddType(g_SystemDataBase, {2000, 1000}, 1);
        for (int k = 0; k < 3; ++k) {
            state_test::AddType(g_SystemDataBase, {2000, 1000, 1001, 1002}, 12);
            g_EngineState.databaseSoundCounts[k] = 10;
        }
        g_SoundManager.Construct();
        g_SoundManager.SizeSlotTables();
        // Loaded sounds: BGM 5, BGS 4, SE 3 and 4.
        for (auto [kind, number, handle] : {std::tuple{0, 5, 55}, {1, 4, 66}, {2, 3, 77}, {2, 4, 88}}) {
            g_SoundManager.slots[kind][number] = handle;
            fake_.sounds[handle] = {};
        }
    }
    void TearDown() override {
        g_SoundManager.Construct();
        g_SoundLibrary = saved_;
        ResetSoundDeviceProbe();
        sound_test::g_fake = nullptr;
        InterpreterTest::TearDown();
    }
    void Run(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        ASSERT_GT(RunToEnd(list), 0);
    }
    bool Called(const std::string& line) const {
        return std::find(fake_.calls.begin(), fake_.calls.end(), line) != fake_.calls.end();
    }
    FakeLibrary fake_;
    SoundLibraryCalls saved_{};
};

TEST_F(SoundCommandTest, PlayStartsStopsAndTakesItsStartPosition) {
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        int32_t bgm;
        const char* call;
    } cases[] = {
        {"number in the mode, start from argument 4", {Mode(0, 0, 5), 0, 0, 1500}, 5, "position 55 1500"},
        {"four arguments start at 0", {Mode(0, 0, 5), 0, 0}, 5, "play 55 3 1"},
        {"65535 stops", {Mode(0, 0, 65535), 20, 0}, -1, nullptr},
        {"number from a variable", {Mode(0, 0, 0, 1), 0, V(3)}, 5, "play 55 3 1"},
        {"-2 plays nothing", {Mode(0, 0, 0, 1), 0, V(4)}, 99, nullptr},
    };
    SetVar(3, 5);
    SetVar(4, -2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
        g_SoundManager.Update();
        g_SoundManager.Update();
        g_SoundManager.slots[kSoundBgm][5] = 55;
        fake_.sounds[55] = {};
        g_SystemState.bgmNumber = c.bgm == 99 ? 99 : -1;
        fake_.calls.clear();
        Run({Cmd(140, c.args)});
        EXPECT_EQ(g_SystemState.bgmNumber, c.bgm);
        if (c.call) {
            EXPECT_TRUE(Called(c.call));
        }
    }
    // The stop of the table fades over argument 2's frames.
    g_SoundManager.Play(kSoundBgm, 5, 0, 0, -1);
    Run({Cmd(140, {Mode(0, 0, 65535), 20, 0})});
    EXPECT_EQ(g_SoundManager.bgmFadeCounter, 21);
    EXPECT_EQ(g_SoundManager.previousBgm, 55);
}

TEST_F(SoundCommandTest, BgsAndEffectOptions) {
    Run({Cmd(140, {Mode(0, 1, 4), 0, 0})});
    EXPECT_EQ(g_SystemState.bgsNumber, 4);
    EXPECT_EQ(g_SoundManager.currentBgs, 66);
    // An SE's option (argument 7) counts only with eight arguments: id 9
    // plays a copy; seven arguments play the loaded sound.
    Run({Cmd(140, {Mode(0, 2, 3), 0, 0, 0, 0, 0, 9})});
    Run({Cmd(140, {Mode(0, 2, 3), 0, 0, 0, 0, 0})});
    EXPECT_EQ(g_SoundManager.seIds, (std::vector<int32_t>{9, 0}));
    EXPECT_NE(g_SoundManager.seHandles.at(0), 77);
    EXPECT_EQ(g_SoundManager.seHandles.at(1), 77);
    // Argument 2 is the SE's delay.
    Run({Cmd(140, {Mode(0, 2, 4), 6, 0})});
    EXPECT_EQ(g_SoundManager.seDelays.back(), 6);
}

TEST_F(SoundCommandTest, PreloadAndRelease) {
    // Preloading row 7, whose name is empty, tries and reports.
    Run({Cmd(140, {Mode(1, 2, 7), 0, 0})});
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location,
              "ｼｽﾃﾑDBﾀｲﾌﾟ3-7 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。");
    // A preload of -2 from a variable does nothing; -1 with number source 1
    // ends a release at once.
    SetVar(5, -2);
    SetVar(6, -1);
    Run({Cmd(140, {Mode(1, 2, 0, 1), 0, V(5)}), Cmd(140, {Mode(2, 2, 0, 1), 0, V(6)})});
    EXPECT_EQ(world_.reports.size(), 1u);
    EXPECT_FALSE(Called("delete 77"));
    // Release one sound, then every idle one.
    Run({Cmd(140, {Mode(2, 2, 3), 0, 0})});
    EXPECT_TRUE(Called("delete 77"));
    EXPECT_EQ(g_SoundManager.Slot(kSoundSe, 3), 0);
    EXPECT_FALSE(Called("delete 88"));
    fake_.calls.clear();
    Run({Cmd(140, {Mode(3, 0), 0, 0})});
    EXPECT_TRUE(Called("delete 88"));
    EXPECT_TRUE(Called("delete 55"));
    EXPECT_TRUE(Called("delete 66"));
}

TEST_F(SoundCommandTest, FilesAreRegisteredInTheRingRows) {
    // A BGM file: volume and tempo 0 mean 100, argument 7 is field 3.
    Run({Cmd(140, {Mode(0, 0, 0, 2), 0, 0, 0, 0, 0, 3}, 0, {"bgm.ogg"})});
    const Game_DataBase& db = g_SystemDataBase;
    EXPECT_EQ(db.GetDatabaseString(1, 10, 0), "bgm.ogg");
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 1), 100);
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 2), 100);
    EXPECT_EQ(db.GetDatabaseInt(1, 10, 3), 3);
    // The file is missing: reported, and the BGM stops without a word more.
    EXPECT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(g_SystemState.bgmNumber, -1);
    // An SE file: volume and tempo as given; field 3 is not written.
    Run({Cmd(140, {Mode(1, 2, 0, 2), 0, 0, 0, 70, 130, 3}, 0, {"se.wav"})});
    EXPECT_EQ(db.GetDatabaseString(3, 10, 0), "se.wav");
    EXPECT_EQ(db.GetDatabaseInt(3, 10, 1), 70);
    EXPECT_EQ(db.GetDatabaseInt(3, 10, 2), 130);
    EXPECT_EQ(db.GetDatabaseInt(3, 10, 3), 0);
    // "INITIALIZE" stops BGM and BGS, resets the manager and plays nothing.
    g_SoundManager.Play(kSoundBgm, 5, 0, 0, -1);
    Run({Cmd(140, {Mode(0, 0, 0, 2), 0, 0}, 0, {"INITIALIZE"})});
    EXPECT_EQ(g_SystemState.bgmNumber, -1);
    EXPECT_EQ(g_SoundManager.currentBgm, 0);
    EXPECT_EQ(db.GetDatabaseString(1, 11, 0), "");
    EXPECT_TRUE(Called("deleteAll"));
}

// A file name leaves the tag world: a backslash that reached it as a tag
// (a string variable set from "SE\\Jump.wav") names the file with a
// backslash again.
TEST_F(SoundCommandTest, AFileNameTurnsItsTagsBackIntoCodes) {
    const std::string backslashTag("\x01\x02\x01", 3);
    Run({Cmd(140, {Mode(1, 2, 0, 2), 0, 0}, 0, {"SE" + backslashTag + "Jump.wav"})});
    EXPECT_EQ(g_SystemDataBase.GetDatabaseString(3, 10, 0), "SE\\Jump.wav");
}

// Bits 4-7 of the mode name the kind; the values above 2 name none: play,
// preload and release on them, by number or by file, do nothing (the
// release of every idle sound still runs) and the event goes on.
TEST_F(SoundCommandTest, KindsBeyondSeDoNothing) {
    // Five file rows of each kind in use.
    for (int k = 0; k < 3; ++k) g_EngineState.fileSoundCounts[k] = 5;
    for (int kind : {3, 4, 5, 15}) {
        SCOPED_TRACE(kind);
        for (int op : {0, 1, 2, 3}) {
            SCOPED_TRACE(op);
            fake_.calls.clear();
            Run({Cmd(140, {Mode(op, kind, 0), 0, 0}), Cmd(140, {Mode(op, kind, 3), 0, 0}),
                 Cmd(140, {Mode(op, kind, 0, 2), 0, 0}, 0, {"se.wav"}), Set(1, 7)});
            EXPECT_EQ(Var(1), 7);
            SetVar(1, 0);
            EXPECT_TRUE(world_.reports.empty());
            for (const std::string& call : fake_.calls) {
                EXPECT_TRUE(op == 3 && call.rfind("delete", 0) == 0) << call;
            }
        }
    }
}

TEST_F(SoundCommandTest, VoiceReportsAndTheEventGoesOn) {
    Run({Cmd(141, {0, 0}), Set(1, 7)});
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message.rfind("【合成音声】＜エラー＞", 0), 0u) << world_.reports[0].message;
    EXPECT_EQ(world_.reports[0].location, "この処理は実行されません。");
    EXPECT_EQ(Var(1), 7);
}

} // namespace
} // namespace interpreter_test
