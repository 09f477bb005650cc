// Transfer (130), move route (201), movement during events (230, 231) and
// party (270) commands against the real map state, player and followers.
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

// The fixture builds a 10 by 10 map with events 3 and 8 and a fresh player in global state. Run
// leaves its interpreter in in_, so a test can look at the command index and waits after the
// frame, or step it further.
class TransferTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        InstallCharacterLinks();   // the interpreter waits on the real characters' routes
        g_CharacterSettings = CharacterSettings{};
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;   // the fake world's current map as well
        g_MapState.mapData.info.width = 10;
        g_MapState.mapData.info.height = 10;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.chipFlags.assign(40, 0);
        g_MapState.chipTags.assign(40, 0);
        g_Player = Game_Player();
        g_Player.MoveTo(0, 0, 1);
        AddEvent(3, 1, 1);
        AddEvent(8, 4, 4);
    }
    void TearDown() override {
        // The map state and the player are globals that outlive the test object, so they are
        // emptied here before the base fixture takes down the rest.
        g_MapState = Game_MapState();
        g_Player = Game_Player();
        InterpreterTest::TearDown();
    }
    static void AddEvent(int32_t id, int32_t tx, int32_t ty) {
        MapEvent e;
        e.id = id, e.x = tx, e.y = ty;
        g_MapState.events.emplace_back(1, e);
    }
    // An id the map does not have yields the first event, here event 3, instead of a failure. The
    // events must therefore not be empty, and a mistyped id in a test would quietly check the
    // wrong event.
    static Game_Event& Event(int32_t id) {
        for (Game_Event& e : g_MapState.events)
            if (e.id == id) return e;
        return g_MapState.events.front();
    }
    // Runs `commands` for one frame on an interpreter of map event `event`.
    void Run(std::vector<EventCommand> commands, int32_t event = -1) {
        // The list is kept in a member because Setup takes its address and the frames that follow
        // read from it.
        list_ = Commands(std::move(commands));
        // A fresh interpreter drops any wait left by an earlier Run. Variables and engine state
        // are not reset, so several calls in one test build on each other.
        in_ = Game_EventInterpreter();
        in_.Setup(&list_, event, -1);
        Frame(in_);
    }
    // Member numbers count from 1: 1 is the player and 2 to 6 are followers[0] to followers[4].
    static Game_Character& Member(int m) { return m == 1 ? g_Player : g_Player.followers[size_t(m - 2)]; }
    static std::vector<std::string> Graphics() {
        std::vector<std::string> names;
        for (int m = 1; m <= 6; ++m) names.push_back(Member(m).graphicName);
        return names;
    }
    std::vector<EventCommand> list_;
    Game_EventInterpreter in_;
};

TEST_F(TransferTest, PlayerTransfersQueueTheirTarget) {
    // Seven blank types come first so that the added one gets index 7, the type the place is read
    // from. Its data 2 holds map 4, x as a reference to V1 and y 2; with V1 = 7 that gives half
    // tiles 14 and 4.
    g_SystemDataBase.types.resize(7);
    g_SystemDataBase.definitions.resize(7);
    state_test::AddType(g_SystemDataBase, {1000, 1001, 1002}, 3);
    g_SystemDataBase.SetDatabaseInt(7, 2, 0, 4);
    g_SystemDataBase.SetDatabaseInt(7, 2, 1, V(1));   // a reference, resolved
    g_SystemDataBase.SetDatabaseInt(7, 2, 2, 2);
    struct Case {
        const char* name;
        EventCommand command;
        int map, x, y;
    } cases[] = {
        {"map -1 stays on the current map", Cmd(130, {-1, 3, 4, -1, 0}), 1, 6, 8},
        {"half tiles to map 5", Cmd(130, {-1, 3, 4, 5, 1}), 5, 3, 4},
        {"no option argument counts tiles", Cmd(130, {-1, 3, 4, 7}), 7, 6, 8},
        {"a variable holding -2 keeps the map", Cmd(130, {V(0), 3, 4, 9, 0}), 1, 6, 8},
        {"a place of the system database", Cmd(130, {-10001, 2}), 4, 14, 4},
        {"tiles past the int range in half tiles hold at the value limit", Cmd(130, {-1, V(2), V(2), -1, 0}), 1,
         2000000000, 2000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A transfer still pending from the previous case would hold back the next one, so each
        // case starts with fresh engine state.
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        SetVar(0, -2);
        SetVar(1, 7);
        // Doubling 1500000000 gives 3000000000, more than 32 bits signed can hold. The target must
        // stop at 2000000000 instead of wrapping to a negative place.
        SetVar(2, 1500000000);
        Run({c.command, Set(9, 1)}, 3);
        EXPECT_TRUE(g_EngineState.TransferPending);
        EXPECT_EQ(g_EngineState.TransferTarget.map, c.map);
        EXPECT_EQ(g_EngineState.TransferTarget.x, c.x);
        EXPECT_EQ(g_EngineState.TransferTarget.y, c.y);
        EXPECT_EQ(Var(9), 0);   // the interpreter resumes after the transfer
        EXPECT_EQ(g_EngineState.transferOrigin[1], 3);
        EXPECT_EQ(g_EngineState.transferOrigin[3], 0);
        EXPECT_EQ(g_Player.x, 0);       // the frame step moves the player
    }
}

TEST_F(TransferTest, ASecondPlayerTransferWaitsForTheFirst) {
    std::vector<EventCommand> list = Commands({Cmd(130, {-1, 1, 1, -1}), Cmd(130, {-1, 2, 2, -1}), Set(0, 1)});
    in_.Setup(&list, -1, -1);
    Frames(in_, 3);   // the first transfer; the second one is refused every frame
    // The index stays on the second transfer while the first is pending, and the target is still
    // the first one's: tile 1 is half tile 2. Once the flag is cleared the second goes through
    // with tile 2, half tile 4.
    EXPECT_EQ(in_.commandIndex, 1);
    EXPECT_EQ(g_EngineState.TransferTarget.x, 2);
    g_EngineState.TransferPending = false;   // carried out by the frame step
    Frame(in_);
    EXPECT_EQ(g_EngineState.TransferTarget.x, 4);
    g_EngineState.TransferPending = false;
    Frames(in_, 2);
    EXPECT_EQ(Var(0), 1);

    g_EngineState.transitionRunning = true;   // a running transition holds it back as well
    SetVar(0, 0);
    Run({Cmd(130, {-1, 1, 1, -1}), Set(0, 1)});
    EXPECT_FALSE(g_EngineState.TransferPending);
    EXPECT_EQ(in_.commandIndex, 0);
}

TEST_F(TransferTest, OtherCharactersArePlacedAtOnce) {
    // The target argument is resolved before it is interpreted, so V2 = -3 selects the first
    // follower just as a literal -3 would.
    SetVar(2, -3);
    SetVar(3, -1000);
    // All five commands finish in this one frame, since placing a character other than the player
    // queues nothing and makes nobody wait. Without the half-tile option the numbers double: tiles
    // 2, 3 put event 8 at 4, 6.
    Run({Cmd(130, {3, 2, 5, 0, 1}),     // event 3, half tiles
         Cmd(130, {-2, 2, 3, 0}),       // this event (8), tiles
         Cmd(130, {V(2), 4, 4, 0, 0}),  // follower 1
         Cmd(130, {V(3), 9, 9, 0, 0}),  // -1000 and below: nothing
         Cmd(130, {44, 1, 1, 0, 0})},   // no such event
        8);
    EXPECT_EQ(Event(3).x, 2);
    EXPECT_EQ(Event(3).y, 5);
    EXPECT_EQ(Event(8).x, 4);
    EXPECT_EQ(Event(8).y, 6);
    EXPECT_EQ(g_Player.followers[0].x, 8);
    EXPECT_FALSE(g_EngineState.TransferPending);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(TransferTest, TransitionOptionsStartTheTransitionUnlessAWindowIsOpen) {
    g_EngineState.transitionCapture = 77;
    Run({Cmd(130, {3, 1, 1, 0, 0x20})});
    EXPECT_TRUE(g_EngineState.transferTransition);
    EXPECT_TRUE(g_EngineState.transitionRunning);
    // The size check guards the index counted from the end. The screen is first copied to the
    // existing capture, and the last call captures again into the copy.
    ASSERT_GE(world_.draws.size(), 3u);
    EXPECT_EQ(world_.draws[world_.draws.size() - 3], (state_test::DrawCall{"copyScreen", {640, 480, 77}}));
    EXPECT_EQ(world_.draws.back(), (state_test::DrawCall{"capture", {g_EngineState.transitionCaptureCopy}}));

    // The first half leaves a transition running, which would hold back a player transfer, so the
    // state has to be renewed. An open window then suppresses only the transition; the transfer
    // itself is still queued.
    g_EngineState = Game_EngineState();
    g_EngineState.SceneState = 1;
    g_EngineState.windowOpen = true;
    Run({Cmd(130, {-1, 1, 1, -1, 0x10})});
    EXPECT_FALSE(g_EngineState.transitionRunning);
    EXPECT_FALSE(g_EngineState.transferTransition);
    EXPECT_TRUE(g_EngineState.TransferPending);
}

// Builds a move route command with a single route. Only the sixth flag byte can be set, because it
// carries the bit that makes the running event wait.
EventCommand Route(int32_t target, std::vector<MoveCommand> commands, uint8_t flags5 = 0) {
    EventCommand c = Cmd(201, {target});
    MoveRoute r;
    r.flags[5] = flags5;
    r.commands = std::move(commands);
    c.moveRoutes = {r};
    return c;
}

TEST_F(TransferTest, MoveRouteReferencesOfThisEventNameTheTarget) {
    // Event 8 runs the command and hands event 3 the route; "this event"
    // in the route means event 3.
    SetVar(5, 42);
    // The interpreter poses as event 3 on map 1 only so that the write lands in event 3's self
    // variable. Run replaces it afterwards, with event 8 as the running one.
    in_.eventId = 3;
    in_.mapId = 1;
    in_.SetVariable(1100002, 55);   // event 3's self variable 2
    MoveCommand wait{47, {2000005}, ""};
    MoveCommand set{28, {1100001, 1100002, 7}, ""};
    Run({Route(3, {wait, set}, 4)}, 8);
    ASSERT_EQ(Event(3).route.commands.size(), 2u);
    // Current data: the references stay live, "this event" becomes event 3.
    EXPECT_EQ(Event(3).route.commands[0].arguments, (std::vector<int32_t>{2000005}));
    // The second argument becomes 1000000 + 3 * 10 + 2 = 1000032, which names event 3 outright.
    // The first argument stays as written, here and with older data below.
    EXPECT_EQ(Event(3).route.commands[1].arguments, (std::vector<int32_t>{1100001, 1000032, 7}));
    EXPECT_EQ(Event(3).routeActive, 1);
    // The argument above is still the reference 2000005, yet the wait is 42: V5 is read when the
    // step is carried out, not when the route is handed over.
    EXPECT_EQ(Event(3).routeWait, 42);
    EXPECT_EQ(in_.routeWaitTarget, 3);   // flag 4 of the sixth byte: the event waits for the route
    EXPECT_EQ(in_.commandIndex, 1);

    SetDataVersion(300);   // older data resolve every reference once
    Run({Route(3, {wait, set})}, 8);
    EXPECT_EQ(Event(3).route.commands[0].arguments, (std::vector<int32_t>{42}));
    EXPECT_EQ(Event(3).route.commands[1].arguments, (std::vector<int32_t>{1100001, 55, 7}));
    EXPECT_EQ(in_.routeWaitTarget, kNoRouteWait);

    // Common-event self variables and event data are read once, in the
    // running event's context and the target's.
    SetDataVersion(330);
    g_VariableStore.commonSelfNumbers[2][4] = 66;
    // Run always passes -1 as the common event, so the setup is spelled out here to run the list
    // as common event 2. Reference 1600004 then reads that event's number 4, which is 66.
    list_ = Commands({Route(3, {MoveCommand{47, {1600004, 5}, ""}})});
    in_ = Game_EventInterpreter();
    in_.Setup(&list_, 8, 2);
    Frame(in_);
    EXPECT_EQ(Event(3).route.commands[0].arguments, (std::vector<int32_t>{66, 5}));

    Run({Route(44, {wait})}, 8);   // no such character: nothing
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(TransferTest, MovementDuringEventsFlag) {
    Run({Cmd(230)});
    EXPECT_EQ(g_SystemState.movementDuringEvents, 1);
    Run({Cmd(231)});
    EXPECT_EQ(g_SystemState.movementDuringEvents, 0);
}

EventCommand Party(int32_t mode, int32_t member = 0, std::string name = "") {
    // The last number stays 0 because the name travels as a string argument. With 0x100 added to
    // the mode, that number names a string variable instead.
    return Cmd(270, {mode, member, 0}, 0, {name});
}
constexpr int32_t kWide = 4;
// The low four bits hold the party-wide mode and the sub-operation sits above them: Wide(7) is 4 |
// 112 = 116.
int32_t Wide(int sub) { return kWide | sub << 4; }

TEST_F(TransferTest, PartyMembersGetAndLoseTheirLooks) {
    using Names = std::vector<std::string>;
    Run({Party(2, 2, "b"), Party(2, 4, "d")});
    EXPECT_EQ(Graphics(), (Names{"", "b", "", "d", "", ""}));
    Run({Party(Wide(0))});   // close the gaps: members 2 and 4 become 1 and 2
    EXPECT_EQ(Graphics(), (Names{"b", "d", "", "", "", ""}));
    // Inserting at 1 pushes b and d back by one place. Slot 6 has no place behind it, so nothing
    // moves there.
    Run({Party(1, 1, "a"), Party(1, 6, "z")});   // insert at 1, then at 6 only replaces 6
    EXPECT_EQ(Graphics(), (Names{"a", "b", "d", "", "", "z"}));
    // Mode 3 searches by name and ignores the member number, so the 0 passed here is not reported
    // as out of range.
    Run({Party(0, 2), Party(3, 0, "z")});   // empty member 2, remove every "z"
    EXPECT_EQ(Graphics(), (Names{"a", "", "d", "", "", ""}));
    Run({Party(Wide(1))});
    EXPECT_EQ(Graphics(), Names(6));
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(TransferTest, PartyRemembersAndRestoresOverlays) {
    using Names = std::vector<std::string>;
    Run({Party(Wide(8))});   // never remembered: all empty
    EXPECT_EQ(Graphics(), Names(6));
    Member(1).SetGraphic("hero");
    Member(1).SetOverlayGraphic("hat", 1);
    Member(1).SetOverlayGraphic("cape", 2);
    Member(3).SetGraphic("cat");
    Run({Party(Wide(7)), Party(1, 1, "new")});   // remember, then insert: the overlays move along
    EXPECT_EQ(Graphics(), (Names{"new", "hero", "", "cat", "", ""}));
    EXPECT_TRUE(Member(1).overlayNames.empty());
    EXPECT_EQ(Member(2).overlayNames, (Names{"hat", "cape"}));
    Run({Party(3, 0, "hat")});   // removing a name empties overlay slots too
    EXPECT_EQ(Member(2).overlayNames, (Names{"", "cape"}));
    // The remembered party is a copy taken before the insertion and the removal, so both are
    // undone: hero is member 1 again and the hat is back in its overlay slot.
    Run({Party(Wide(8))});
    EXPECT_EQ(Graphics(), (Names{"hero", "", "cat", "", "", ""}));
    EXPECT_EQ(Member(1).overlayNames, (Names{"hat", "cape"}));
    EXPECT_EQ(g_SystemState.partyGraphicNames.size(), 6u);
}

TEST_F(TransferTest, PartyNamesFromStringVariablesFoldBackslashes) {
    g_VariableStore.stringVariables.assign(10, std::string());
    // The text is an a, the bytes 1, 2 and 1, two backslashes and a b. The expected name has lost
    // the three control bytes and keeps one backslash of the pair.
    g_VariableStore.stringVariables[4] = std::string("a\x01\x02\x01\\\\b");
    Run({Cmd(270, {0x102, 3, 3000004}), Cmd(270, {0x102, 2, V(6)})});
    EXPECT_EQ(Member(3).graphicName, "a\\b");
    SetVar(6, 3000004);   // not a string variable: the one whose ID it holds
    Run({Cmd(270, {0x102, 2, V(6)})});
    EXPECT_EQ(Member(2).graphicName, "a\\b");
}

TEST_F(TransferTest, PartyMemberNumbersOutsideOneToSixAreReported) {
    Member(1).SetGraphic("hero");
    Run({Party(0, 0), Party(2, 7, "x")});
    auto reports = world_.reports;
    // Two reports from one frame show that a refused member number ends only its own command and
    // the list goes on.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "キャラ操作エラー：「0」人目以下の値が指定されました");
    EXPECT_EQ(reports[0].location, "この指定は「1」人目以上でなければなりません");
    EXPECT_EQ(reports[1].message, "キャラ操作エラー：「7」人目以上の値が指定されました");
    EXPECT_EQ(Member(1).graphicName, "hero");
}

TEST_F(TransferTest, PartyWideSettings) {
    g_SystemState.playerShadow = 3;
    // A stale value is planted so that the reload becomes visible: it has to turn into -1, and the
    // follower takes over the player's shadow 3.
    g_Player.followers[2].loadedShadow = 5;
    Run({Party(Wide(5)), Party(Wide(3)), Party(Wide(10))});
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(Member(m).opacity, 0);
    EXPECT_EQ(g_Player.singleDirectionMode, 1);
    EXPECT_EQ(g_SystemState.followersInFormation, 0);
    EXPECT_EQ(g_Player.followers[2].loadedShadow, -1);   // every party command reloads the followers
    EXPECT_EQ(g_Player.followers[2].options[0], 3);
    // A direction is left pending on purpose. The second list undoes the settings of the first and
    // must also drop this direction.
    g_Player.pendingDirection = 6;
    Run({Party(Wide(6)), Party(Wide(4)), Party(Wide(9))});
    EXPECT_EQ(Member(4).opacity, 255);
    EXPECT_EQ(g_Player.singleDirectionMode, 0);
    EXPECT_EQ(g_Player.pendingDirection, 0);
    EXPECT_EQ(g_SystemState.followersInFormation, 1);
    g_Player.MoveTo(6, 6, 1);
    // The followers are gathered at the player's place, which the last of them shows by standing
    // at x 6.
    Run({Party(Wide(2))});
    EXPECT_EQ(g_Player.followers[4].x, 6);
}

} // namespace
} // namespace interpreter_test
