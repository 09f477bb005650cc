// The interpreter in the program as the start-up assembles it: the links
// reach the live map state, input state, window, pictures, characters and
// sound files. Each test starts from the links' defaults, runs the
// program's assembly and restores every table it changes.
#include "core/scratch_log.h"
#include "core/window.h"
#include "data/map_file.h"
#include "data/text_encoding.h"
#include "engine/interpreter/commands_download.h"
#include "engine/map/game_character.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/shell/program_assembly.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_file.h"
#include "interpreter_fixture.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"
#include "writers/sound_writer.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace interpreter_test {
namespace {

constexpr int32_t S(int n) { return 3000000 + n; }   // string variable n

// The library's sound system on its memory output, for the length query.
struct SoundSystem {
    DuZiz::SoundOutputOverride output{&DuZiz::kMemorySoundOutput};
    bool started = false;
    SoundSystem() {
        DuZiz::g_SoundSystem.requestedRate = 44100;
        started = DuZiz::InitSoundSystem() == 0;
    }
    ~SoundSystem() {
        if (started) DuZiz::TermSoundSystem();
        DuZiz::g_SoundSystem.requestedRate = 0;
    }
};

class AssembledProgramTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        savedHooks_ = g_MapStateHooks;
        savedPlayerInput_ = g_PlayerInput;
        savedReplayWriter_ = SetKeyReplayWriter(nullptr);
        SetKeyReplayWriter(savedReplayWriter_);
        std::memcpy(savedTitle_, DuZiz::g_WindowState.windowText, sizeof savedTitle_);
        savedTitleSet_ = DuZiz::g_WindowState.windowTextSet;
        g_InterpreterLinks = DefaultInterpreterLinks();
        AssembleProgram();

        SetDataVersion(330);
        TileSize = 32;
        g_CharacterSettings = CharacterSettings{};
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = 10;
        g_MapState.mapData.info.height = 10;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.chipFlags.assign(40, 0);
        g_MapState.chipTags.assign(40, 0);
        g_Player = Game_Player();
        g_Player.MoveTo(0, 18, 1);
        g_SystemState.mainInterpreter.Reset(true);
        g_VariableStore.stringVariables.assign(10, std::string());
    }
    void TearDown() override {
        g_MapState = Game_MapState();
        g_Player = Game_Player();
        g_SystemState.mainInterpreter.Reset(true);
        g_PictureList.Clear(false);
        g_InputState.EscapePressed = 0;
        g_InputState.ForcedEnterCopy = 0;
        g_EngineState.messageText.clear();
        g_EngineState.messageWaiter = nullptr;
        g_EngineState.messageRequest = 0;
        std::memcpy(DuZiz::g_WindowState.windowText, savedTitle_, sizeof savedTitle_);
        DuZiz::g_WindowState.windowTextSet = savedTitleSet_;
        g_MapStateHooks = savedHooks_;
        g_PlayerInput = savedPlayerInput_;
        SetKeyReplayWriter(savedReplayWriter_);
        InterpreterTest::TearDown();
    }

    static Game_Event& AddEvent(int32_t id, std::vector<EventPage> pages) {
        MapEvent e;
        e.id = id, e.x = id, e.y = 1;
        e.pages = std::move(pages);
        e.pageCount = int32_t(e.pages.size());
        g_MapState.events.emplace_back(1, e);
        return g_MapState.events.back();
    }
    // A page of that trigger (0 confirm, 2 parallel), active while
    // V(variable) >= atLeast when a variable is given.
    static EventPage Page(uint8_t trigger, std::vector<EventCommand> commands, int variable = -1, int32_t atLeast = 0) {
        EventPage p;
        p.conditionFlags = trigger;
        p.commands = Commands(std::move(commands));
        if (variable >= 0) {
            p.conditionKinds[0] = 1 | 1 << 4;
            p.conditionValues1[0] = V(variable);
            p.conditionValues2[0] = atLeast;
        }
        return p;
    }
    // A parallel common event whose condition is V(variable) op value.
    static void ParallelCommonEvent(int index, int variable, int op, int32_t value, std::vector<EventCommand> commands) {
        CommonEvent& c = CommonEventList[size_t(index)];
        c.trigger = uint8_t(2 | op << 4);
        c.triggerValue1 = V(variable);
        c.triggerValue2 = value;
        c.commands = Commands(std::move(commands));
        CommonEventRunEntry entry;
        entry.commonEvent = index;
        CommonEventRunList::ApplyStartRule(entry);
        g_MapState.commonEventRuns.entries.push_back(std::move(entry));
    }
    // One frame as the frame step orders it: the map (its events and their
    // parallel interpreters), the main interpreter, the parallel common
    // events.
    static void Step() {
        g_EngineState.commandsThisFrame = 0;
        g_MapState.Update();
        g_SystemState.mainInterpreter.Run();
        RunParallelCommonEvents(g_MapState.commonEventRuns);
    }
    static std::string Str(int n) { return g_VariableStore.stringVariables[size_t(n)]; }

private:
    MapStateHooks savedHooks_{};
    PlayerInput savedPlayerInput_{};
    KeyReplayWriter savedReplayWriter_ = nullptr;
    wchar_t savedTitle_[256] = {};
    int savedTitleSet_ = 0;
};

// V1 := 1 in one event's page re-selects another event's page and starts
// and stops the parallel common events by their conditions.
TEST_F(AssembledProgramTest, AVariableChangeRefreshesPagesAndParallelCommonEvents) {
    AddEvent(1, {Page(2, {Set(1, 1)})});
    Game_Event& other = AddEvent(2, {Page(0, {}), Page(0, {}, 1, 1)});
    ParallelCommonEvent(0, 1, 1, 1, {Add(2, 1)});   // V1 >= 1
    ParallelCommonEvent(1, 1, 2, 0, {Add(3, 1)});   // V1 == 0
    ASSERT_TRUE(g_MapState.commonEventRuns.entries[0].interpreters.empty());
    ASSERT_FALSE(g_MapState.commonEventRuns.entries[1].interpreters.empty());
    ASSERT_EQ(other.activePage, 0);

    Step();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(g_MapState.events[1].activePage, 1);
    EXPECT_FALSE(g_MapState.commonEventRuns.entries[0].interpreters.empty());
    EXPECT_TRUE(g_MapState.commonEventRuns.entries[1].interpreters.empty());
    Step();
    EXPECT_EQ(Var(2), 2);   // ran in both frames
    EXPECT_EQ(Var(3), 0);   // stopped before its first run
}

// A parallel page that calls its own event with the current page changes
// the page under itself: the refresh drops the running interpreter, which
// finishes its call and its list all the same; the new page runs from the
// next frame.
TEST_F(AssembledProgramTest, AParallelEventCallingItsOwnCurrentPageSurvivesTheRefresh) {
    AddEvent(1, {Page(2, {Set(1, 1), Cmd(210, {-1, -1}), Set(2, 5)}), Page(2, {Add(3, 1)}, 1, 1)});
    Step();
    const Game_Event& e = g_MapState.events[0];
    EXPECT_EQ(e.activePage, 1);
    EXPECT_EQ(Var(3), 1);   // the called page ran as the child
    EXPECT_EQ(Var(2), 5);   // and the caller went on with its own list
    ASSERT_EQ(e.interpreters.size(), 1u);
    EXPECT_TRUE(e.interpreters[0].IsIdle());
    Step();
    EXPECT_EQ(Var(3), 2);
}

TEST_F(AssembledProgramTest, ScrollAndWaitWaitsForTheMapScroll) {
    std::vector<EventCommand> list = Commands({Cmd(281, {0x100 | 2 << 4, 1, 0}), Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    int frames = 0;
    while (Var(0) == 0 && frames < 200) {
        ++frames;
        g_EngineState.commandsThisFrame = 0;
        g_MapState.Update();
        in.Run();
        if (Var(0) == 0) {
            EXPECT_GT(g_MapState.scrollRemainX, 0) << frames;
        }
    }
    EXPECT_EQ(g_MapState.scrollRemainX, 0);
    EXPECT_GT(frames, 2);
}

TEST_F(AssembledProgramTest, EscapeAndASimulatedEnterEndATextInput) {
    // The handle itself is not what is tested: a fake that keeps typing.
    g_InterpreterLinks.textInputState = [](int) { return 0; };
    g_InterpreterLinks.textInputText = [](int) { return std::string("typed"); };
    g_InterpreterLinks.deleteTextInput = [](int) {};
    struct Case {
        const char* name;
        uint8_t Game_InputState::*flag;
        int32_t state;
        std::string stored;
    } cases[] = {
        {"simulated Enter accepts", &Game_InputState::ForcedEnterCopy, 0, "typed"},
        {"Escape cancels", &Game_InputState::EscapePressed, -1, "old"},
    };
    std::vector<EventCommand> list = Commands({Set(0, 1)});
    g_InputState.EscapePressed = g_InputState.ForcedEnterCopy = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        in.textInputHandle = 7;
        in.textInputTarget = S(1);
        in.textInputOriginal = "old";
        Frame(in);
        EXPECT_EQ(in.textInputHandle, 7);   // still typing
        g_InputState.*c.flag = 1;
        Frame(in);
        g_InputState.*c.flag = 0;
        EXPECT_EQ(in.textInputHandle, 0);
        EXPECT_EQ(g_SystemState.textInputState, c.state);
        EXPECT_EQ(Str(1), c.stored);
        in.textInputHandle = 0;
    }
}

TEST_F(AssembledProgramTest, AMessageReadsItsNumberLineAndTakesTheWrapStrings) {
    SetStringVariable(9900026, nullptr, "[");
    SetStringVariable(9900027, nullptr, "]");
    std::vector<EventCommand> list = Commands({Cmd(101, {}, 0, {"@12\nHello"})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(g_EngineState.messageText, "[Hello]");
    EXPECT_EQ(GetVariable(9000000), 12);
}

// Texts that name a file or a URL get their value codes only: a backslash
// and a display code stay as written, so "Chip\Tree.png" keeps its
// backslash and the download lands in the named folder.
TEST_F(AssembledProgramTest, FileNamesKeepTheirBackslashesAndDisplayCodes) {
    SetVariable(V(1), 7);
    std::vector<EventCommand> list = Commands({Cmd(10001, {20}, 0, {"Chip\\Tree\\v[1].png\\c[2]=>3,0,0/1,1"})});
    RunToEnd(list);
    ASSERT_EQ(g_SystemState.chipImageNames.size(), 5u);
    EXPECT_EQ(g_SystemState.chipImageNames[4], "Chip\\Tree7.png\\c[2]");
    g_SystemState.chipImageNames.clear();

    static std::string url, target;
    const DownloadCommandLinks saved = g_DownloadCommandLinks;
    g_DownloadCommandLinks.startDownload = [](const std::string& u, const std::string& t, bool, int, int32_t*, bool,
                                              const std::string&, bool) {
        url = u, target = t;
        return true;
    };
    g_DownloadCommandLinks.setOrigin = [](int, int, int) {};
    list = Commands({Cmd(260, {0, 1, 0}, 0, {"http://h/\\Get?n=\\v[1]", "Down\\Load\\v[1].txt"})});
    RunToEnd(list);
    g_DownloadCommandLinks = saved;
    EXPECT_EQ(url, "http://h/\\Get?n=7");
    EXPECT_EQ(target, "Down\\Load7.txt");
}

TEST_F(AssembledProgramTest, TheWindowTitleOfThePrepass) {
    g_InterpreterLinks.setWindowTitle("* title");
    EXPECT_EQ(std::wstring(DuZiz::g_WindowState.windowText), L"* title");
}

TEST_F(AssembledProgramTest, QueriesOfPicturesCharactersAndSounds) {
    Game_ScreenPicture picture;
    picture.number = 3;
    picture.sourceName = "Picture/a.png";
    g_PictureList.pictures.push_back(picture);
    g_PictureList.RebuildIndex();
    g_Player.SetGraphic("hero.png");
    g_Player.SetOverlayGraphic("hat.png", 1);
    EventPage tile = Page(0, {});
    tile.graphicNumber = 5;
    AddEvent(4, {tile});

    // One second of 16-bit stereo sound at 44.1 kHz in the current folder.
    ScratchLog folder;
    SoundSystem sound;
    ASSERT_TRUE(sound.started);
    {
        kivo_tools::Bytes wave = kivo_tools::MakeWaveFile(
            {{"fmt ", kivo_tools::WaveFmtBody(1, 2, 44100, 16, 4, 44100 * 4, true)},
             {"data", kivo_tools::Bytes(44100 * 4, 0)}});
        std::ofstream("one.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                          std::streamsize(wave.size()));
    }
    struct Case {
        std::string query, answer;
    } cases[] = {
        {"<<GET_FILENAME_FROM_PICTURE>>3", "Picture/a.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>2", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-2", "hero.png\nhat.png"},
        {"<<GET_MAPEV_FILENAME>>4", "<TILE>37"},
        {"<<GET_MAPEV_FILENAME>>-3", "<<NotFound>>"},   // no follower
        {"<<GET_MAPEV_FILENAME>>9", "<<NotFound>>"},
        {"<<GET_SOUNDTIME>>one.wav", "1000"},
        {"<<GET_SOUNDTIME>>none.wav", "-1"},
        {"<<GET_SOUNDTIME>>../one.wav", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<EventCommand> list = Commands({Cmd(122, {S(1), 0x500, 0}, 0, {c.query})});
        RunToEnd(list);
        EXPECT_EQ(Str(1), c.answer);
    }
    std::remove("one.wav");
}

// A picture erased by the picture command is no longer shown, though its
// record stays in the list until the next picture update (or as long as
// it has delayed commands queued): the file-name query answers as for a
// number that was never shown.
TEST_F(AssembledProgramTest, AnErasedPictureHasNoFileName) {
    for (int32_t number : {5, 6}) {
        Game_ScreenPicture picture;
        picture.number = number;
        picture.sourceName = "Picture/b.png";
        g_PictureList.pictures.push_back(picture);
    }
    g_PictureList.RebuildIndex();
    std::vector<EventCommand> list = Commands({
        Cmd(150, {2, 5, 0}),
        Cmd(122, {S(1), 0x500, 0}, 0, {"<<GET_FILENAME_FROM_PICTURE>>5"}),
        Cmd(122, {S(2), 0x500, 0}, 0, {"<<GET_FILENAME_FROM_PICTURE>>6"}),
    });
    RunToEnd(list);
    EXPECT_EQ(Str(1), "<<NotFound>>");
    EXPECT_EQ(Str(2), "Picture/b.png");
}

} // namespace
} // namespace interpreter_test
