#include "data/game_dat.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_modules.h"
#include "engine/state/game_engine_state.h"
#include "test_support.h"
#include <windows.h>
#include "engine/state/state_links.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_manager.h"
#include <gtest/gtest.h>
#include <climits>
#include <iterator>
#include <vector>

namespace {

constexpr int32_t kVariable = 2000005;   // normal variable 5

// The 10 x 10 tile map's width and height in half tiles.
constexpr int32_t kScanSize = 20;

int32_t WrapSquare(int32_t v, int32_t size) {
    v %= size;
    return v < 0 ? v + size : v;
}

// The probe of one step on the 10 x 10 map, in its simplest form: the
// map's edges and tiles (all open), then every event scanned with every
// square wrapped.
bool ScanProbeAllows(const Game_Character& c, int32_t sx, int32_t sy, int32_t d) {
    auto wrap = WrapSquare;
    const int32_t s = c.stepLength, w2 = kScanSize, h2 = kScanSize;
    const int32_t gx = sx + DirectionDx(d) * s;
    const int32_t gy = sy + ((d >= 1 && d <= 3) ? s : d >= 7 ? -s : 0);
    if (!g_MapState.loopX && (gx < 0 || gx >= w2 - 1)) return false;
    if (!g_MapState.loopY && (gy < (c.tallFootprint ? -1 : 0) || gy >= h2 - 1)) return false;
    if (c.passThrough) return true;
    // The tiles (all open) still end the map's last half tiles.
    const int32_t tx = g_MapState.loopX ? wrap(gx, w2) : gx, ty = g_MapState.loopY ? wrap(gy, h2) : gy;
    if (!g_MapState.IsPassable(sx, sy, d, s, c.tallFootprint) || !g_MapState.IsPassable(tx, ty, 10 - d, s, c.tallFootprint))
        return false;
    const bool party = c.isPlayer || c.isFollower;
    for (const Game_Event& e : g_MapState.events) {
        if ((!party && e.id == c.id) || (party && !e.ShowsGraphic()) || e.passThrough) continue;
        const int32_t ex = wrap(e.x, w2), ey = wrap(e.y, h2);
        if (ex != wrap(gx - 1, w2) && ex != wrap(gx, w2) && ex != wrap(gx + 1, w2)) continue;
        if (e.tallFootprint ? ey == wrap(gy, h2) || ey == wrap(gy + 1, h2) ||
                                  (s == 2 && c.tallFootprint && ey == wrap(gy - 1, h2))
                            : ey == wrap(gy, h2))
            return false;
    }
    return true;
}

// A 10 x 10 tile map where every chip is open, an idle main interpreter and
// a fresh player in the bottom-left corner showing a graphic.
class CharacterTest : public testing::Test {
protected:
    void SetUp() override {
        TileSize = 32;
        FrameInterval = 1;
        g_CharacterSettings = CharacterSettings{};
        g_MapState = Game_MapState();
        g_MapState.mapId = 1;
        g_MapState.mapData.info.width = 10;
        g_MapState.mapData.info.height = 10;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.chipFlags.assign(40, 0);
        g_MapState.chipTags.assign(40, 0);
        g_SystemState.mainInterpreter.Reset(true);
        g_SystemState.followerSpacing = 2;
        g_SystemState.followersInFormation = 1;
        if (g_VariableStore.variableBlocks.empty()) g_VariableStore.variableBlocks.resize(1);
        if (g_VariableStore.variableBlocks[0].size() < 10) g_VariableStore.variableBlocks[0].resize(10);
        g_Player = Game_Player();
        g_Player.MoveTo(0, 18, 1);
        g_Player.SetGraphic("hero.png");
        g_PlayerInput = DefaultPlayerInput();
    }
    void TearDown() override {
        g_MapState = Game_MapState();
        FrameInterval = 1;
        g_PlayerInput = DefaultPlayerInput();
    }

    // Adds a map event at tile (tx, ty) with the given pages.
    Game_Event& AddEvent(int32_t id, int32_t tx, int32_t ty, std::vector<EventPage> pages) {
        MapEvent e;
        e.id = id, e.x = tx, e.y = ty;
        e.pages = std::move(pages);
        e.pageCount = int32_t(e.pages.size());
        g_MapState.events.emplace_back(1, e);
        return g_MapState.events.back();
    }
    static EventPage Page(const char* graphic, uint8_t trigger, uint8_t bits = 0x02) {
        EventPage p;
        p.graphicName = graphic;
        p.conditionFlags = trigger;
        p.route.flags[4] = bits;
        EventCommand c;
        c.arguments = {101};
        p.commands = {c, EventCommand{{kEndOfCommandList}}};
        return p;
    }
};

TEST_F(CharacterTest, JumpInPlaceLastsTwelveFramesAndPeaksAtMinus21) {
    Game_Character c;
    c.MoveTo(2, 2, 0);
    ASSERT_TRUE(c.Jump(0, 0));
    struct Row { int frame, jumpFrames, height; };
    // height = (|f - 6|^2 - 36) * 3 / (160 / 32), f the frames left.
    const Row rows[] = {{0, 12, 0}, {1, 11, -6}, {3, 9, -16}, {6, 6, -21}, {9, 3, -16}, {11, 1, -6}, {12, 0, 0}};
    int frame = 0;
    for (const Row& r : rows) {
        while (frame < r.frame) c.Update(), ++frame;
        SCOPED_TRACE(r.frame);
        EXPECT_EQ(c.jumpFrames, r.jumpFrames);
        EXPECT_EQ(c.JumpHeight(), r.height);
    }
    EXPECT_EQ(c.fineX, 4 * 64);   // a jump in place keeps the square

    FrameInterval = 2;   // 30 frames per second: the same jump takes 6 frames
    ASSERT_TRUE(c.Jump(0, 0));
    for (int i = 0; i < 3; ++i) c.Update();
    EXPECT_EQ(c.JumpHeight(), -21);
    for (int i = 0; i < 3; ++i) c.Update();
    EXPECT_EQ(c.jumpFrames, 0);
}

// A jump of tens of thousands of squares (a looping map takes any distance)
// rises as high as its arc says, not wrapped round below the ground.
TEST_F(CharacterTest, AVeryLongJumpRisesByItsArc) {
    Game_Character c;
    c.MoveTo(2, 2, 0);
    const struct Row { int32_t half, left, height; } rows[] = {
        {30000, 30000, -540000000},       // the peak: 30,000² · 3 / 5
        {40000, 10000, -420000000},       // (30,000² - 40,000²) · 3 / 5
        {60000, 60000, INT32_MIN / 2},    // beyond the int range: held there
    };
    for (const Row& r : rows) {
        c.jumpHalf = r.half, c.jumpFrames = r.left;
        EXPECT_EQ(c.JumpHeight(), r.height) << r.half << " " << r.left;
    }
}

// A route's jump in place goes on to the next command once it is made, also
// when it lasts no frame (move speed 14 and above, which code 29 can set)
// and when it starts again while a jump runs (routes that run while the
// character moves): such a jump was retried every frame, and the route
// never ended.
TEST_F(CharacterTest, RouteGoesOnAfterEveryJumpInPlace) {
    const struct Case {
        const char* what;
        int16_t speed;
        int32_t whileMoving;
        int jumps;
    } cases[] = {
        {"speed 3, one jump", 3, 0, 1},
        {"speed 14: a jump of no frames", 14, 0, 1},
        {"speed 20: a jump of less than none", 20, 0, 1},
        {"speed 3, two jumps while routes run during moves", 3, 1, 2},
    };
    const int32_t savedWhileMoving = g_SystemState.routesWhileMoving;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SystemState.routesWhileMoving = c.whileMoving;
        SetVariable(kVariable, 0);
        MoveCommand speed, jump, mark;
        speed.code = 29;
        speed.arguments = {c.speed};
        jump.code = 21;
        jump.arguments = {0, 0};
        mark.code = 28;
        mark.arguments = {kVariable, 1};
        MoveRoute route;
        route.flags[5] = 0;   // no skipping: a movement that fails is retried
        route.commands = {speed};
        for (int i = 0; i < c.jumps; ++i) route.commands.push_back(jump);
        route.commands.push_back(mark);
        Game_Character ch;
        ch.MoveTo(2, 2, 0);
        ch.ForceMoveRoute(route);
        for (int frame = 0; frame < 100 && ch.routeActive; ++frame) ch.Update();
        EXPECT_EQ(ch.routeActive, 0);
        EXPECT_EQ(GetVariable(kVariable), 1);
    }
    g_SystemState.routesWhileMoving = savedWhileMoving;
    SetVariable(kVariable, 0);
}

// At 30 frames a second (N = 2) a jump passes the points that it passes at
// 60 at the same times, give or take the rounding of each update (up to 8
// quarter pixels on a long jump): the glide took one frame's share of the way left per update,
// so it lagged behind and leapt a third of the way onto its square in the
// last frame.
TEST_F(CharacterTest, AJumpGlidesAlikeAtBothFrameRates) {
    const struct Case { int32_t dx, dy; int16_t speed; } cases[] = {{4, 0, 3}, {3, -2, 3}, {-7, 5, 0}, {0, -9, 5}};
    for (const Case& j : cases) {
        SCOPED_TRACE(testing::Message() << "jump " << j.dx << ", " << j.dy);
        std::vector<int32_t> at60[2], at30[2];
        for (int n : {1, 2}) {
            FrameInterval = n;
            Game_Character c;
            c.moveSpeed = j.speed;
            c.MoveTo(9, 9, 1);
            ASSERT_TRUE(c.Jump(j.dx, j.dy));
            for (int frame = 1; c.jumpFrames > 0 && frame < 100; ++frame) {
                c.Update();
                if (n == 2 || frame % 2 == 0) {
                    (n == 1 ? at60 : at30)[0].push_back(c.fineX);
                    (n == 1 ? at60 : at30)[1].push_back(c.fineY);
                }
            }
        }
        for (int axis = 0; axis < 2; ++axis) {
            ASSERT_EQ(at30[axis].size(), at60[axis].size());
            for (size_t i = 0; i < at30[axis].size(); ++i)
                EXPECT_NEAR(at30[axis][i], at60[axis][i], 8) << "axis " << axis << ", 60 fps frame " << 2 * (i + 1);
        }
    }
}

TEST_F(CharacterTest, JumpToASquareGlidesAndTurns) {
    Game_Character c;
    c.MoveTo(2, 2, 0);
    ASSERT_TRUE(c.Jump(-2, 1));
    EXPECT_EQ(c.direction, 4);
    EXPECT_EQ(c.x, 2);   // half tiles: 4 - 2
    EXPECT_EQ(c.y, 5);
    EXPECT_EQ(c.jumpFrames, 2 * ((2 - 3 + 15) / 2));   // trunc(sqrt(5)) = 2
    while (c.jumpFrames > 0) c.Update();
    EXPECT_EQ(c.fineX, 2 * 64);
    EXPECT_EQ(c.fineY, 5 * 64);
    EXPECT_FALSE(c.Jump(-10, 0));   // off the map: no jump, the turn stays
    EXPECT_EQ(c.x, 2);
}

TEST_F(CharacterTest, WalkingFramesAndBlockedSteps) {
    // Speed 3 moves 16 quarter pixels a frame; a half tile is 64.
    Game_Character c;
    c.id = 7;
    c.MoveTo(2, 2, 0);
    c.direction = 2;
    ASSERT_TRUE(c.StepRight(true));
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.direction, 6);
    const int32_t fine[] = {272, 288, 304, 320, 320};
    for (int32_t want : fine) {
        c.Update();
        EXPECT_EQ(c.fineX, want);
    }
    EXPECT_FALSE(c.IsMoving());

    struct Row { const char* name; int32_t eventX, eventY; bool passThrough, graphic, party; bool want; };
    const Row rows[] = {
        {"solid event two half tiles right", 7, 4, false, true, false, false},
        {"solid event half a tile lower", 7, 5, false, true, false, true},
        {"pass-through event", 7, 4, true, true, false, true},
        {"event without a graphic blocks an event", 7, 4, false, false, false, false},
        {"event without a graphic lets the party through", 7, 4, false, false, true, true},
        {"event three half tiles right", 8, 4, false, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_MapState.events.clear();
        EventPage p = Page(r.graphic ? "e.png" : "", 0, r.passThrough ? 0x08 : 0);
        Game_Event& e = AddEvent(3, 0, 0, {p});
        e.x = r.eventX, e.y = r.eventY;
        Game_Character m;
        m.id = 9;
        m.isFollower = r.party;
        m.MoveTo(5, 4, 1);
        EXPECT_EQ(m.StepRight(true), r.want);
        EXPECT_EQ(m.direction, 6);
        EXPECT_EQ(m.x, r.want ? 6 : 5);
    }
    // The map's right edge: half tile 2W - 2 cannot step right.
    g_MapState.events.clear();
    Game_Character edge;
    edge.MoveTo(18, 0, 1);
    EXPECT_FALSE(edge.StepRight(true));
    g_MapState.loopX = true;
    EXPECT_TRUE(edge.StepRight(true));
    EXPECT_EQ(edge.x, 19);
}

// Whether a step is blocked by a map event: the probe checks the target
// against every event as a plain scan would, round the seams of a looping
// map, for events placed off the map by a variable, tall events, events
// without a graphic (which only the party walks through), the mover
// itself, and the tall player's whole-tile steps. (The scan compares
// wrapped squares; this holds the result to the scan of the simplest form.)
TEST_F(CharacterTest, StepsAreBlockedByTheEventsAPlainScanFinds) {
    auto scanAllows = ScanProbeAllows;
    g_Player.passThrough = 1;   // out of the way of the events' steps
    const struct Placed {
        int32_t x, y;
        const char* graphic;
        uint8_t bits;   // route option bits: 0x08 pass-through, 0x20 tall
    } placed[] = {{4, 4, "a.png", 0},  {6, 5, "a.png", 0x20}, {19, 0, "a.png", 0},  {0, 19, "a.png", 0x20},
                  {-1, 7, "a.png", 0}, {23, -3, "a.png", 0},  {9, 9, "", 0},        {10, 11, "a.png", 0x08},
                  {7, 3, "", 0x20},    {-20, 40, "a.png", 0}, {12, 13, "a.png", 0}, {2, 8, "a.png", 0x20}};
    for (const bool loop : {false, true}) {
        g_MapState.loopX = g_MapState.loopY = loop;
        g_MapState.events.clear();
        for (size_t i = 0; i < std::size(placed); ++i) {
            Game_Event& e = AddEvent(int32_t(i), 0, 0, {Page(placed[i].graphic, 0, placed[i].bits)});
            e.x = placed[i].x, e.y = placed[i].y;
        }
        Game_Character follower;
        follower.isFollower = 1;
        follower.SetGraphic("f.png");
        std::vector<Game_Character*> movers = {&g_MapState.events[0], &g_MapState.events[1], &follower};
        for (Game_Character* mover : movers)
            for (const int32_t stepLength : {1, 2})
                for (const uint8_t tall : {0, 1}) {
                    mover->stepLength = stepLength;
                    mover->tallFootprint = tall;
                    for (int32_t sx = 0; sx < 20; ++sx)
                        for (int32_t sy = 0; sy < 20; ++sy)
                            for (const int32_t d : {1, 2, 3, 4, 6, 7, 8, 9}) {
                                const bool expected = scanAllows(*mover, sx, sy, d) &&
                                                      (stepLength != 1 || !tall || scanAllows(*mover, sx, sy - 1, d));
                                ASSERT_EQ(mover->CanMove(sx, sy, d), expected)
                                    << "loop " << loop << " mover " << mover->id << " step " << stepLength << " tall "
                                    << int(tall) << " from " << sx << "," << sy << " direction " << d;
                            }
                }
    }
}

// The map's event index against plain scans of the event list, over
// generated games on the 10 x 10 map: events with ids that repeat, without
// graphics, pass-through, tall, placed off the map, moved by their own
// steps and jumps, by pixels, by a variable (a plain write to the
// position), by a route on the map's update, erased or turned to another
// event, and the list grown and cut, on plain and looping maps.
// After every change the index must answer as the scans do: whether a
// step is blocked (for events, a follower and a player), whether a square
// is free of events, and which event an id finds.
TEST_F(CharacterTest, TheEventIndexAnswersAsScansOfTheEventListDo) {
    auto wrap = WrapSquare;
    const int32_t w2 = kScanSize, h2 = kScanSize;
    // The whole probe, with the tall player's whole-tile step.
    auto scanAllows = [](const Game_Character& c, int32_t sx, int32_t sy, int32_t d) {
        return ScanProbeAllows(c, sx, sy, d) &&
               (c.stepLength != 1 || !c.tallFootprint || ScanProbeAllows(c, sx, sy - 1, d));
    };
    auto scanFree = [&](int32_t px, int32_t py) {
        for (const Game_Event& e : g_MapState.events) {
            if (e.passThrough || !e.ShowsGraphic()) continue;
            const bool inX = wrap(px, w2) == wrap(e.x, w2) || wrap(px, w2) == wrap(e.x + 1, w2);
            const bool inY = wrap(py, h2) == wrap(e.y, h2) || (e.tallFootprint && wrap(py, h2) == wrap(e.y + 1, h2));
            if (inX && inY) return false;
        }
        return true;
    };
    auto scanFind = [](int32_t id) {
        for (size_t i = 0; i < g_MapState.events.size(); ++i)
            if (g_MapState.events[i].id == id) return int32_t(i);
        return -1;
    };

    uint32_t seed = 20261217;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto randomEvent = [&](int32_t id) {
        static const char* const kGraphics[] = {"a.png", "b.png", ""};
        static const uint8_t kBits[] = {0x02, 0x02, 0x0a, 0x22, 0x2a};
        MapEvent e;
        e.id = id;
        e.x = int32_t(next(10)), e.y = int32_t(next(10));
        EventPage p = Page(kGraphics[next(3)], 0, kBits[next(5)]);
        p.route.flags[0] = uint8_t(next(2) ? 2 : 0);   // random movement or none
        p.route.flags[2] = 5;
        p.route.flags[3] = 0;
        e.pages = {p};
        e.pageCount = 1;
        return Game_Event(1, e);
    };
    InstallCharacterLinks();
    g_Player.passThrough = 1;   // out of the way of the events' steps
    Game_Character follower, walker;
    follower.isFollower = 1;
    follower.SetGraphic("f.png");
    walker.isPlayer = 1;
    walker.SetGraphic("w.png");

    int checks = 0;
    for (int game = 0; game < 24; ++game) {
        g_MapState.loopX = g_MapState.loopY = game % 2 == 1;
        g_MapState.events.clear();
        const int32_t count = 5 + int32_t(next(40));
        for (int32_t i = 0; i < count; ++i) g_MapState.events.push_back(randomEvent(int32_t(next(count + 4))));
        for (int change = 0; change < 60; ++change) {
            auto& events = g_MapState.events;
            Game_Event* e = events.empty() ? nullptr : &events[next(uint32_t(events.size()))];
            const int32_t dx = int32_t(next(5)) - 2, dy = int32_t(next(5)) - 2;
            switch (next(14)) {
            case 0: case 1: case 2:
                if (e) e->Step(int32_t(1 + next(9)), true);
                break;
            case 3:
                if (e) e->Jump(dx, dy);
                break;
            case 4:   // a variable moves it, on or off the map
                if (!e) break;
                if (next(2)) {
                    e->x = int32_t(next(60)) - 20, e->y = int32_t(next(60)) - 20;
                } else if (VariableCharacter* v = g_StateLinks.mapEvent(e->id)) {
                    v->SetHalfX(int32_t(next(60)) - 20);
                    v->SetHalfY(int32_t(next(60)) - 20);
                }
                break;
            case 5:
                if (e) e->ShiftByPixels(dx * 13, dy * 13);
                break;
            case 6:
                g_MapState.Update();
                break;
            case 7:   // erased: no graphic, pass-through
                if (e) e->fadeFrames = e->fadeLength = 0, e->Update();
                break;
            case 8:
                if (e) e->tallFootprint = !e->tallFootprint, e->passThrough = uint8_t(next(2));
                break;
            case 9:   // turned into another event in its place
                if (e) *e = randomEvent(int32_t(next(50)));
                break;
            case 10:
                events.push_back(randomEvent(int32_t(next(50))));
                break;
            case 11:
                if (e) events.erase(events.begin() + (e - events.data()));
                break;
            case 12:
                follower.MoveTo(int32_t(next(20)), int32_t(next(20)), 1);
                follower.Step(int32_t(1 + next(9)), true);
                walker.Step(int32_t(1 + next(9)), true);
                break;
            case 13:
                if (e) e->id = int32_t(next(50));
                break;
            }
            std::vector<Game_Character*> movers = {&follower, &walker};
            for (int k = 0; k < 3 && !events.empty(); ++k) movers.push_back(&events[next(uint32_t(events.size()))]);
            for (Game_Character* mover : movers) {
                mover->stepLength = int32_t(1 + next(2));
                mover->tallFootprint = uint8_t(next(2));
                for (int probe = 0; probe < 40; ++probe) {
                    const int32_t sx = int32_t(next(24)) - 2, sy = int32_t(next(24)) - 2, d = int32_t(1 + next(9));
                    ASSERT_EQ(mover->CanMove(sx, sy, d), scanAllows(*mover, sx, sy, d))
                        << "game " << game << " change " << change << " mover " << mover->id << " from " << sx
                        << "," << sy << " direction " << d;
                    ++checks;
                }
            }
            for (int32_t px = -3; px < 23; ++px)
                for (int32_t py = -1; py < 21; py += 3)
                    ASSERT_EQ(IsEventFreeAt(px, py), scanFree(px, py))
                        << "game " << game << " change " << change << " square " << px << "," << py;
            for (int32_t id = -3; id < 52; ++id)
                ASSERT_EQ(g_MapState.FindEventIndex(id), scanFind(id)) << "game " << game << " id " << id;
        }
    }
    EXPECT_GT(checks, 10000);
    g_InterpreterLinks = DefaultInterpreterLinks();
    g_StateLinks = DefaultStateLinks();
}

// A speed of 0 in the basic data's table (one that a negative value also
// gives) still brings a step to its end, a quarter pixel a frame: the
// character stood between its squares for good, and a route waiting for
// its step never went on.
TEST_F(CharacterTest, AStepAtASpeedOfNothingStillArrives) {
    for (bool party : {false, true}) {
        SCOPED_TRACE(party ? "follower" : "event");
        g_CharacterSettings.speeds[3][party ? 0 : 1] = 0;
        Game_Character c;
        c.isFollower = party;
        c.MoveTo(2, 2, 0);
        MoveCommand right;
        right.code = 2;
        MoveRoute route;
        route.commands = {right, right};
        c.ForceMoveRoute(route);
        int frames = 0;
        while (c.routeActive && frames < 1000) c.Update(), ++frames;
        EXPECT_EQ(c.routeActive, 0);
        EXPECT_EQ(c.x, 6);
        EXPECT_EQ(frames, 2 * 64);   // 64 quarter pixels a half tile
    }
}

TEST_F(CharacterTest, PlacementOutsideTheMapIsClamped) {
    Game_Character c;
    c.MoveTo(10, 0, 0);
    EXPECT_EQ(c.x, 18);   // tile 9
    c.MoveTo(-1, 0, 0);
    EXPECT_EQ(c.x, -2);
}

TEST_F(CharacterTest, PatternCycles) {
    struct Row { int32_t cyclic; std::vector<int> patterns; };
    const Row rows[] = {{0, {2, 1, 0, 1, 2}}, {1, {2, 0, 1, 2, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cyclic);
        g_CharacterSettings.cyclicAnimation = r.cyclic;
        Game_Character c;
        c.steppingAnimation = 1;
        c.animationSpeed = 1;   // 6 frames; standing adds 0.75 a frame: a change every 9 frames
        std::vector<int> seen;
        for (int frame = 1; frame <= 45; ++frame) {
            c.Update();
            if (frame % 9 == 0) seen.push_back(c.pattern);
            else if (frame % 9 == 8) { EXPECT_EQ(c.pattern, seen.empty() ? 1 : seen.back()); }
        }
        EXPECT_EQ(seen, r.patterns);
    }
}

TEST_F(CharacterTest, EventPageFollowsTheVariable) {
    SetVariable(kVariable, 3);
    ASSERT_EQ(GetVariable(kVariable), 3);
    SetVariable(kVariable, 0);
    EventPage first = Page("a.png", 0), second = Page("b.png", 1);
    second.conditionKinds[0] = 0x21;   // enabled, left = right
    second.conditionValues1[0] = kVariable;
    second.conditionValues2[0] = 1;
    Game_Event& e = AddEvent(1, 3, 3, {first, second});
    EXPECT_EQ(e.activePage, 0);
    EXPECT_EQ(e.graphicName, "a.png");
    EXPECT_FALSE(e.startRequested);

    SetVariable(kVariable, 1);
    e.RefreshPage(0);
    EXPECT_EQ(e.activePage, 1);
    EXPECT_EQ(e.graphicName, "b.png");
    EXPECT_TRUE(e.startRequested);   // auto start

    struct Row { uint8_t op; int32_t left, right; bool want; };
    const Row rows[] = {{0, 2, 1, true},  {0, 1, 1, false}, {1, 1, 1, true}, {3, 1, 2, true}, {4, 2, 2, false},
                        {5, 1, 2, true},  {6, 7, 5, true},  {6, 2, 5, false}, {7, 1, 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.op));
        SetVariable(kVariable, r.left);
        EventPage p;
        p.conditionKinds[0] = uint8_t(r.op << 4 | 1);
        p.conditionValues1[0] = kVariable;
        p.conditionValues2[0] = r.right;
        EXPECT_EQ(TestEventPageConditions(p, 1), r.want);
    }
    EventPage none;   // condition 0 disabled: later conditions are not read
    none.conditionKinds[1] = 0x71;
    EXPECT_TRUE(TestEventPageConditions(none, 1));

    SetVariable(kVariable, 5);   // no page holds: the event has no page
    EventPage only = second;
    Game_Event& lone = AddEvent(2, 5, 5, {only});
    EXPECT_EQ(lone.activePage, -1);
    EXPECT_TRUE(lone.graphicName.empty());
    EXPECT_TRUE(lone.passThrough);
}

TEST_F(CharacterTest, TouchAndConfirmStarts) {
    // Player at half (4, 4) facing right; a solid confirm event one half tile ahead.
    g_Player.MoveTo(4, 4, 1);
    g_Player.direction = 6;
    Game_Event& solidConfirm = AddEvent(1, 3, 2, {Page("a.png", 0, 0)});
    solidConfirm.x = 5, solidConfirm.y = 4;
    g_PlayerInput.confirmPressed = [] { return true; };
    g_Player.Update(true, false);
    EXPECT_TRUE(g_MapState.events[0].startRequested);

    // A trigger-3 event without a graphic starts when the player arrives on it.
    g_MapState.events.clear();
    g_PlayerInput = DefaultPlayerInput();
    Game_Event& floor = AddEvent(1, 3, 2, {Page("", 3)});
    ASSERT_EQ(floor.x, 6);
    g_PlayerInput.heldDirection4 = [] { return 6; };
    std::vector<bool> started;
    for (int frame = 0; frame < 12; ++frame) {
        g_Player.Update(true, true);
        started.push_back(g_MapState.events[0].startRequested);
        if (g_Player.x == 6) g_PlayerInput.heldDirection4 = [] { return 0; };
    }
    EXPECT_EQ(g_Player.x, 6);
    EXPECT_TRUE(started.back());
    EXPECT_FALSE(started.front());

    // A solid trigger-3 event starts when the player walks into it.
    g_MapState.events.clear();
    g_Player.MoveTo(4, 4, 1);
    AddEvent(1, 3, 2, {Page("a.png", 3, 0)});
    g_PlayerInput.heldDirection4 = [] { return 6; };
    g_Player.Update(true, true);
    EXPECT_TRUE(g_MapState.events[0].startRequested);
    EXPECT_EQ(g_Player.x, 4);   // blocked
}

// On a looping map the square a blocked step probes may lie past the map's
// edge, on the other side of the seam: a solid touch event there starts
// when the player walks into it, and an event-touch event starts when it
// walks into the player, as they do inside the map.
TEST_F(CharacterTest, WalkingIntoATouchAcrossTheSeamOfALoopingMapStartsIt) {
    g_MapState.loopX = g_MapState.loopY = true;
    // Half tiles of the event and the player, and the direction from the
    // player toward the event.
    const struct Case {
        const char* what;
        int32_t ex, ey, px, py, toEvent;
    } cases[] = {
        {"inside the map", 10, 10, 9, 10, 6},
        {"right edge", 0, 10, 18, 10, 6},
        {"left edge", 18, 10, 0, 10, 4},
        {"bottom edge", 10, 0, 10, 19, 2},
        {"top edge", 10, 19, 10, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static int32_t held;
        held = c.toEvent;
        g_PlayerInput.heldDirection4 = [] { return held; };
        g_MapState.events.clear();
        Game_Event& touch = AddEvent(1, 0, 0, {Page("a.png", 3, 0)});
        touch.x = c.ex, touch.y = c.ey;
        g_Player.MoveTo(c.px, c.py, 1);
        g_Player.Update(true, false);
        EXPECT_EQ(g_Player.x, c.px);   // blocked
        EXPECT_EQ(g_Player.y, c.py);
        EXPECT_TRUE(g_MapState.events[0].startRequested);

        g_MapState.events.clear();
        Game_Event& walker = AddEvent(1, 0, 0, {Page("a.png", 4, 0)});
        walker.x = c.ex, walker.y = c.ey;
        EXPECT_FALSE(walker.TryStep(10 - c.toEvent, true));
        EXPECT_TRUE(walker.startRequested);
    }
}

// An event whose touch area is two half tiles wider reaches across the seam
// of a looping map as it reaches inside the map: arriving next to it, a
// player that it stands by, and the confirm key toward it start it.
TEST_F(CharacterTest, EnlargedTouchAreasReachAcrossTheSeamOfALoopingMap) {
    g_MapState.loopX = g_MapState.loopY = true;
    enum Check { kArrival, kStandOn, kConfirm };
    const struct Case {
        const char* what;
        Check check;
        int32_t eventX, playerX;
    } cases[] = {
        {"arrival inside the map", kArrival, 10, 8},  {"arrival across the seam", kArrival, 0, 18},
        {"stand-by inside the map", kStandOn, 10, 7}, {"stand-by across the seam", kStandOn, 0, 17},
        {"confirm inside the map", kConfirm, 10, 14}, {"confirm across the seam", kConfirm, 18, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t trigger = c.check == kArrival ? 3 : c.check == kStandOn ? 4 : 0;
        EventPage page = Page(c.check == kConfirm ? "a.png" : "", trigger, 0);
        page.options = {0, 2};   // touch area two half tiles wider on each side
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 0, 0, {page});
        e.x = c.eventX, e.y = 10;
        g_Player.MoveTo(c.playerX, 10, 1);
        g_Player.direction = 4;
        if (c.check == kArrival) g_Player.CheckTriggersHere({false, false, false, true, true});
        if (c.check == kStandOn) e.CheckStandOn();
        if (c.check == kConfirm) g_Player.CheckTriggersAhead({true, false, false, false, false});
        EXPECT_TRUE(e.startRequested);
    }
}

// The confirm key reaches the solid event that blocks the player's step up,
// also for a tall player that steps whole tiles: it looked a half tile past
// that event and started nothing.
TEST_F(CharacterTest, ConfirmUpReachesTheEventThatBlocksTheStep) {
    // The event stands at half tiles (10, 8); the player below it as far as
    // its step up is blocked by it.
    const struct Case {
        int32_t stepLength;
        uint8_t tall;
        int32_t playerY;
    } cases[] = {{1, 0, 9}, {2, 0, 10}, {1, 1, 10}, {2, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.stepLength << " tall " << int(c.tall));
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 5, 4, {Page("a.png", 0, 0)});
        g_Player.MoveTo(10, c.playerY, 1);
        g_Player.tallFootprint = c.tall;
        g_Player.stepLength = c.stepLength;
        g_Player.direction = 8;
        ASSERT_FALSE(g_Player.CanMove(g_Player.x, g_Player.y, 8));
        EXPECT_TRUE(g_Player.CheckTriggersAhead({true, false, false, false, false}));
        EXPECT_TRUE(e.startRequested);
    }
}

// On a map looping both ways the confirm key reaches the same events across
// the seam as inside the map: facing right or down from the last half tiles
// it looked one half tile too far on (to tile 1 past an empty tile 0, and
// past the event right below the seam).
TEST_F(CharacterTest, ConfirmAcrossTheSeamReachesWhatItReachesInsideTheMap) {
    g_MapState.loopX = g_MapState.loopY = true;
    auto starts = [this](int32_t stepLength, int32_t d, int32_t along, int32_t eventAlong) {
        const bool across = d == 4 || d == 6;
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 0, 0, {Page("a.png", 0, 0)});
        e.x = across ? eventAlong : 10, e.y = across ? 10 : eventAlong;
        g_Player.MoveTo(across ? along : 10, across ? 10 : along, 1);
        g_Player.stepLength = stepLength;
        g_Player.direction = d;
        g_Player.CheckTriggersAhead({true, false, false, false, false});
        return bool(g_MapState.events[0].startRequested);
    };
    for (int32_t stepLength : {1, 2})
        for (int32_t d : {2, 4, 6, 8})
            for (int32_t seam : {0, 1, 18, 19})
                for (int32_t k = -4; k <= 4; ++k) {
                    SCOPED_TRACE(testing::Message() << "step " << stepLength << " facing " << d << " from " << seam
                                                    << ", event " << k << " half tiles on");
                    const bool inside = starts(stepLength, d, 8, 8 + k);
                    EXPECT_EQ(starts(stepLength, d, seam, (seam + k + 20) % 20), inside);
                }
}

TEST_F(CharacterTest, FollowerThreeRepeatsTheStepSixStepsEarlier) {
    g_Player.MoveTo(4, 4, 1);
    g_Player.GatherFollowers();
    const int32_t steps[] = {2, 6, 2, 6, 6, 2, 8, 4, 6};
    std::vector<std::pair<int32_t, int32_t>> f3;
    for (int32_t d : steps) {
        ASSERT_TRUE(g_Player.Step(d, true));
        g_Player.UpdateFollowers();
        f3.emplace_back(g_Player.followers[2].x, g_Player.followers[2].y);
    }
    // Steps 1-6 leave follower 3 in place; step 7 repeats step 1 (down),
    // step 8 step 2 (right), step 9 step 3 (down).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f3[size_t(i)], std::make_pair(4, 4)) << i;
    EXPECT_EQ(f3[6], std::make_pair(4, 5));
    EXPECT_EQ(f3[7], std::make_pair(5, 5));
    EXPECT_EQ(f3[8], std::make_pair(5, 6));
    EXPECT_EQ(g_Player.stepHistory.size(), 100u);
    // Follower 1 repeats the step two steps earlier.
    EXPECT_EQ(g_Player.followers[0].lastStepDirection, 8);
}

TEST_F(CharacterTest, GatheredFollowersStayOnThePlayerAfterAStepTakenBeforeTheGathering) {
    // A route step in the frame of a transfer (the step starts, then the
    // transfer gathers the party): the next frame must not replay that
    // step, in formation nor in step-copy mode.
    for (uint8_t stepCopy : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(stepCopy));
        g_Player = Game_Player();
        g_Player.SetGraphic("hero.png");
        g_Player.MoveTo(4, 4, 1);
        g_Player.GatherFollowers();
        g_Player.singleDirectionMode = stepCopy;
        ASSERT_TRUE(g_Player.Step(8, true));
        g_Player.MoveTo(10, 10, 1);   // the transfer's placement
        g_Player.GatherFollowers();
        g_Player.Update(false, true);
        for (const Game_Character& f : g_Player.followers) {
            EXPECT_EQ(f.x, 10);
            EXPECT_EQ(f.y, 10);
        }
        EXPECT_EQ(g_Player.stepHistory.size(), 100u);
        // The next step of the player is followed as usual.
        ASSERT_TRUE(g_Player.Step(2, true));
        g_Player.UpdateFollowers();
        EXPECT_EQ(g_Player.followers[0].y, stepCopy ? 11 : 10);
    }
}

TEST_F(CharacterTest, FaceAngleCutsEightSectorsCentredOnTheDirections) {
    // s = ((trunc(deg·10 + 3600)) mod 3600 + 225) div 450 with the angle
    // clockwise from up; (5, -12) lies at 22.6 degrees, just past the
    // boundary of up-right, (12, -4) at 71.6 degrees, inside right.
    struct Row { int32_t dx, dy, eight, fourAt331; };
    const Row rows[] = {
        {0, -1, 8, 8}, {1, -1, 9, 8}, {1, 0, 6, 6},  {1, 1, 3, 2},   {0, 1, 2, 2},  {-1, 1, 1, 2},
        {-1, 0, 4, 4}, {-1, -1, 7, 8}, {5, -12, 9, 8}, {12, -4, 6, 6}, {1, -10, 8, 8}, {-10, -1, 4, 4},
    };
    g_BasicGameData.SetDefaults();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << ", " << r.dy);
        Game_Character c;
        c.eightDirectionGraphic = 1;
        c.direction = 5;
        c.FaceAngle(r.dx, r.dy);
        EXPECT_EQ(c.direction, r.eight);
        c.eightDirectionGraphic = 0;
        c.direction = 5;
        g_BasicGameData.shorts[15] = 331;
        c.FaceAngle(r.dx, r.dy);
        EXPECT_EQ(c.direction, r.fourAt331);
        c.direction = 5;
        g_BasicGameData.shorts[15] = 330;   // older data: four-direction graphics keep their direction
        c.FaceAngle(r.dx, r.dy);
        EXPECT_EQ(c.direction, 5);
    }
    Game_Character still;   // a zero vector has no angle
    still.eightDirectionGraphic = 1;
    still.direction = 4;
    still.FaceAngle(0, 0);
    EXPECT_EQ(still.direction, 4);
    g_BasicGameData.SetDefaults();
}

TEST_F(CharacterTest, ShiftByPixelsKeepsTheHalfTileAndTheOffsetTogether) {
    // 32-pixel tiles: 16 pixels a half tile, 64 quarter pixels.
    struct Row { int32_t x, offset, dx, wantX, wantOffset, crossed; };
    const Row rows[] = {
        {8, 0, 5, 8, 5, 0},      // inside the half tile
        {8, 0, 16, 9, 0, 1},     // exactly one half tile
        {8, 0, 20, 9, 4, 1},
        {8, 10, 8, 9, 2, 1},     // 10 + 8 crosses into the next half tile
        {8, 0, -5, 7, 11, 1},    // leftwards the offset stays positive
        {8, 6, -4, 8, 2, 0},
        {17, 0, 20, 18, 0, 1},   // the right edge (half tile 18 of 20) stops the rest
        {0, 6, -10, 0, 0, 0},    // the left edge: only the offset goes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << " + " << r.offset << " px by " << r.dx);
        Game_Character c;
        c.id = 3;
        c.MoveTo(r.x, 8, 1);
        c.pixelOffsetX = r.offset;
        c.fineX += 4 * r.offset;
        const int32_t before = c.fineX;
        c.ShiftByPixels(r.dx, 0);
        EXPECT_EQ(c.x, r.wantX);
        EXPECT_EQ(c.pixelOffsetX, r.wantOffset);
        EXPECT_EQ(c.fineX, 64 * r.wantX + 4 * r.wantOffset);
        EXPECT_EQ(c.crossedHalfTile, r.crossed);
        EXPECT_EQ(c.pixelDeltaX, (c.fineX - before) / 4);
        EXPECT_EQ(c.pixelMoveTotalX, r.dx);
        EXPECT_EQ(c.stepLength, 1);
        EXPECT_FALSE(c.IsMoving());   // the drawn position moves with it
    }
    Game_Character down;
    down.MoveTo(4, 4, 1);
    down.ShiftByPixels(0, 40);
    EXPECT_EQ(down.y, 6);
    EXPECT_EQ(down.pixelOffsetY, 8);
    EXPECT_EQ(down.fineY, 6 * 64 + 32);

    // A looping map passes any request in at most one lap.
    g_MapState.loopX = true;
    Game_Character lap;
    lap.MoveTo(4, 4, 1);
    lap.ShiftByPixels(INT32_MAX, 0);
    EXPECT_LE(lap.x, 4 + 21);
    EXPECT_EQ(lap.pixelMoveTotalX, INT32_MAX);
}

TEST_F(CharacterTest, ShakeSwingsRiseAndFallThenStop) {
    // Amplitude 10, two half swings of 2 frames (the effect command starts
    // the counter at 2 × half period): even swings go left, odd ones right.
    Game_Character c;
    c.MoveTo(4, 4, 1);
    const int32_t restX = c.GetScreenX(false);
    c.shakeAmplitudeX = 10, c.shakeSwings = 2, c.shakeHalfPeriod = 2, c.shakeFrames = 4;
    const int32_t offsets[] = {0, -5, -10, -5, 0, 5, 10, 5, 0, 0};
    for (size_t f = 0; f < std::size(offsets); ++f) {
        c.Update();
        EXPECT_EQ(c.shakeOffsetX, offsets[f]) << "frame " << f + 1;
        EXPECT_EQ(c.GetScreenX(false), restX + offsets[f]);
    }
    EXPECT_EQ(c.shakeSwings, 0);

    c.shakeSwings = 100000, c.shakeFrames = 1;   // 100,000 and above never runs out
    for (int f = 0; f < 40; ++f) c.Update();
    EXPECT_GE(c.shakeSwings, 100000);

    // The flash, blink and opacity change count down by one a frame.
    c.flashFrames = 3, c.opacityChangeFrames = 2, c.blinkPeriod = 3, c.blinkPhase = 0, c.blinkMode = 1;
    for (int f = 0; f < 4; ++f) c.Update();
    EXPECT_EQ(c.flashFrames, 0);
    EXPECT_EQ(c.opacityChangeFrames, 0);
    EXPECT_EQ(c.blinkPhase, 1);   // (0 + 4) mod 3
    // A blink whose two periods pass the int range counts on all the same.
    c.blinkPeriod = 1500000000, c.blinkPhase = 1600000000, c.blinkMode = 0;
    c.Update();
    EXPECT_EQ(c.blinkPhase, 1600000001);
}

TEST_F(CharacterTest, ThePlayersPixelMovesScrollTheMapPastTheCentre) {
    // A 40 x 30 map on a 640 x 480 screen; the player centred at half tile
    // (40, 30): display x = 82·32 - 2·640 = 1344 quarter pixels.
    ScreenWidth = 640, ScreenHeight = 480, ScreenScale = 1;
    g_MapState.mapData.info.width = 40;
    g_MapState.mapData.info.height = 30;
    SizeMapLayers(g_MapState.mapData);
    struct Row { int32_t dx, dy; bool lock; int32_t wantX, wantY; };
    const Row rows[] = {
        {8, 0, false, 1344 + 32, 1024}, {-8, 0, false, 1344 - 32, 1024}, {0, 6, false, 1344, 1024 + 24},
        {8, 0, true, 1344, 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << ", " << r.dy << (r.lock ? " locked" : ""));
        g_Player.MoveTo(40, 30, 1);
        CenterMapDisplayOn(40, 30);
        ASSERT_EQ(g_MapState.displayX, 1344);
        ASSERT_EQ(g_MapState.displayY, 62 * 32 - 2 * 480);
        g_SystemState.scrollLock = r.lock;
        g_Player.ShiftByPixels(r.dx, r.dy);
        EXPECT_EQ(g_MapState.displayX, r.wantX);
        EXPECT_EQ(g_MapState.displayY, r.wantY);
    }
    g_SystemState.scrollLock = 0;

    // Near the left edge the view stays while the player walks left of the centre.
    g_Player.MoveTo(4, 30, 1);
    CenterMapDisplayOn(4, 30);
    ASSERT_EQ(g_MapState.displayX, 0);
    g_Player.ShiftByPixels(8, 0);
    EXPECT_EQ(g_MapState.displayX, 0);
}

TEST_F(CharacterTest, TheViewFollowsThePlayerAcrossTheSeamsOfEveryLoopingMap) {
    // 32-pixel chips on an 800 x 600 screen: the view centres the player
    // with its square 2·(800 - 32) quarter pixels right of the view's left
    // edge and 2·(600 - 32) below its top. Starting on the map's first tile,
    // the player walks left and up across the seams, then right and down
    // across them and back. On a looping axis the view keeps the player
    // centred after every step (counted in any lap), also when the map is
    // smaller than the screen; on an axis that does not loop the view
    // follows in the middle of a large map and stays put near its edges.
    struct Case {
        const char* name;
        int32_t width, height;
        bool loopX, loopY;
        int32_t startX, startY;   // half tiles
        bool follows;
    } cases[] = {
        {"12 x 9, looping both ways", 12, 9, true, true, 0, 0, true},
        {"12 x 9, looping across", 12, 9, true, false, 0, 8, false},
        {"12 x 9, looping down", 12, 9, false, true, 12, 0, false},
        {"25 x 19, about a screen, looping both ways", 25, 19, true, true, 0, 0, true},
        {"40 x 30, looping both ways", 40, 30, true, true, 0, 0, true},
        {"40 x 30, not looping, in the middle", 40, 30, false, false, 40, 30, true},
        {"40 x 30, not looping, in the corner", 40, 30, false, false, 2, 2, false},
        {"12 x 9, not looping", 12, 9, false, false, 2, 2, false},
    };
    const int saved[3] = {ScreenWidth, ScreenHeight, ScreenScale};
    ScreenWidth = 800, ScreenHeight = 600, ScreenScale = 1;
    const int32_t centreX = 2 * (800 - 32), centreY = 2 * (600 - 32);
    const int32_t walk[] = {4, 4, 4, 8, 8, 8, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2, 2, 4, 8};
    for (const Case& m : cases) {
        g_MapState.mapData.info.width = m.width;
        g_MapState.mapData.info.height = m.height;
        SizeMapLayers(g_MapState.mapData);
        g_MapState.loopX = m.loopX, g_MapState.loopY = m.loopY;
        const int32_t lapX = 4 * 32 * m.width, lapY = 4 * 32 * m.height;
        g_Player = Game_Player();
        g_Player.SetGraphic("hero.png");
        g_Player.MoveTo(m.startX, m.startY, 1);
        CenterMapDisplayOn(m.startX, m.startY);
        const int32_t fixedX = g_MapState.displayX, fixedY = g_MapState.displayY;
        for (size_t i = 0; i < std::size(walk); ++i) {
            const int32_t d = walk[i];
            SCOPED_TRACE(testing::Message() << m.name << ", step " << i + 1 << " toward " << d);
            static int32_t held;
            held = d;
            g_PlayerInput.heldDirection4 = [] { return held; };
            g_Player.Update(true, true);
            g_PlayerInput.heldDirection4 = [] { return 0; };
            for (int f = 0; f < 64 && g_Player.IsMoving(); ++f) g_Player.Update(false, true);
            ASSERT_FALSE(g_Player.IsMoving());
            const int32_t px = g_Player.fineX - g_MapState.displayX, py = g_Player.fineY - g_MapState.displayY;
            auto check = [&](bool loops, int32_t p, int32_t centre, int32_t lap, int32_t display, int32_t fixed) {
                if (loops) EXPECT_EQ(((p - centre) % lap + lap) % lap, 0) << "player " << p;
                else if (m.follows) EXPECT_EQ(p, centre);
                else EXPECT_EQ(display, fixed);
            };
            check(m.loopX, px, centreX, lapX, g_MapState.displayX, fixedX);
            check(m.loopY, py, centreY, lapY, g_MapState.displayY, fixedY);
        }
    }
    ScreenWidth = saved[0], ScreenHeight = saved[1], ScreenScale = saved[2];
}

TEST_F(CharacterTest, ConfirmReachesAnEventAcrossACounter) {
    // Facing up from half (4, 8): the square ahead is (4, 7); across a
    // counter the check moves two half tiles on, to (4, 5), where the
    // event stands.
    for (bool counter : {false, true}) {
        SCOPED_TRACE(counter ? "counter" : "no counter");
        g_MapState.events.clear();
        g_MapState.chipFlags.assign(40, counter ? kChipFlagCounter : 0);
        Game_Event& clerk = AddEvent(1, 2, 2, {Page("clerk.png", 0, 0)});
        clerk.y = 5;
        g_Player.MoveTo(4, 8, 1);
        g_Player.direction = 8;
        g_PlayerInput.confirmPressed = [] { return true; };
        g_Player.Update(true, false);
        EXPECT_EQ(g_MapState.events[0].startRequested, counter);
    }
}

TEST_F(CharacterTest, FollowersRetraceThePlayersPixelTrail) {
    // Spacing 2: follower 1 takes the trail entry 6 frames old, so it
    // starts once the trail holds 7 entries and faces the way it moves.
    g_BasicGameData.SetDefaults();
    g_Player.MoveTo(4, 4, 1);
    g_Player.GatherFollowers();
    std::vector<int32_t> followerX;
    for (int frame = 1; frame <= 10; ++frame) {
        g_Player.ShiftByPixels(4, 0);
        g_Player.Update(false, true);
        followerX.push_back(g_Player.followers[0].fineX);
    }
    for (int f = 0; f < 6; ++f) EXPECT_EQ(followerX[size_t(f)], 4 * 64) << f + 1;
    for (int f = 6; f < 10; ++f) EXPECT_EQ(followerX[size_t(f)], 4 * 64 + 16 * (f - 5)) << f + 1;
    EXPECT_EQ(g_Player.followers[0].direction, 6);
    EXPECT_EQ(g_Player.followers[0].pixelDeltaX, 0);   // cleared after its update
    EXPECT_EQ(g_Player.trailX.size(), 10u);
    EXPECT_EQ(g_Player.fineX, 4 * 64 + 4 * 40);
}

TEST_F(CharacterTest, StepCopyModeMovesEveryFollowerWithThePlayerAndKeepsTheTrailShort) {
    // Step-copy mode: from the trail's second entry on, every follower
    // repeats the player's pixel move of the frame. Only the newest entry
    // is read, so a long walk leaves the trail as short as in formation.
    g_BasicGameData.SetDefaults();
    g_Player.MoveTo(4, 4, 1);
    g_Player.GatherFollowers();
    g_Player.singleDirectionMode = 1;
    for (int frame = 1; frame <= 400; ++frame) {
        g_Player.ShiftByPixels(frame % 2 ? 1 : -1, 0);
        g_Player.Update(false, true);
        if (frame == 1 || frame == 2) {
            const int32_t want = frame == 1 ? 4 * 64 : 4 * 64 - 4;   // still; then the second frame's move
            for (const Game_Character& f : g_Player.followers) EXPECT_EQ(f.fineX, want) << frame;
        }
    }
    EXPECT_EQ(g_Player.followers[4].fineX, g_Player.fineX - 4);
    EXPECT_LE(g_Player.trailX.size(), size_t(18 * g_SystemState.followerSpacing) + 1);
    EXPECT_EQ(g_Player.trailX.size(), g_Player.trailY.size());

    // Back in formation the followers read the entries they read before.
    g_Player.singleDirectionMode = 0;
    g_Player.ShiftByPixels(1, 0);
    g_Player.Update(false, true);
    EXPECT_LE(g_Player.trailX.size(), size_t(18 * g_SystemState.followerSpacing) + 1);
}

TEST_F(CharacterTest, CharacterSettingsComeFromTheBasicData) {
    BasicGameData data;
    data.SetDefaults();   // eight directions both ways, shadows, 3 patterns, speeds 1, 2, 4, ... 64
    LoadCharacterSettings(data);
    const CharacterSettings& s = g_CharacterSettings;
    EXPECT_EQ(s.characterDirections, 8);
    EXPECT_EQ(s.movementDirections, 8);
    EXPECT_EQ(s.shadows, 1);
    EXPECT_EQ(s.patternCount, 3);
    EXPECT_EQ(s.movementUnit, 0);
    EXPECT_EQ(s.tallFootprint, 0);
    EXPECT_EQ(s.cyclicAnimation, 0);
    for (int speed = 0; speed < 7; ++speed) {
        EXPECT_EQ(s.speeds[speed][0], 1 << speed) << speed;
        EXPECT_EQ(s.speeds[speed][1], 1 << speed) << speed;
    }
    data.bytes[7] = 5, data.bytes[8] = 1, data.bytes[9] = 1, data.bytes[34] = 1;
    data.shorts[7] = 24, data.shorts[8] = -3;   // speed 3; a negative speed counts as 0
    LoadCharacterSettings(data);
    EXPECT_EQ(s.patternCount, 5);
    EXPECT_EQ(s.movementUnit, 1);
    EXPECT_EQ(s.tallFootprint, 1);
    EXPECT_EQ(s.cyclicAnimation, 1);
    EXPECT_EQ(s.speeds[3][0], 24);
    EXPECT_EQ(s.speeds[3][1], 0);
    Game_Character c;   // a character built now steps whole tiles from pattern 2
    EXPECT_EQ(c.stepLength, 2);
    EXPECT_EQ(c.restPattern, 2);
    EXPECT_EQ(c.tallFootprint, 1);

    BasicGameData shortData;   // lists that end early keep the defaults
    shortData.bytes = {32, 8};
    LoadCharacterSettings(shortData);
    EXPECT_EQ(s.characterDirections, 8);
    EXPECT_EQ(s.movementDirections, CharacterSettings{}.movementDirections);
    EXPECT_EQ(s.speeds[3][0], CharacterSettings{}.speeds[3][0]);
    g_CharacterSettings = CharacterSettings{};
}

MoveCommand Cmd(uint8_t code, std::vector<int32_t> args = {}) {
    MoveCommand c;
    c.code = code;
    c.arguments = std::move(args);
    return c;
}

TEST_F(CharacterTest, RouteWaitsAtBothFrameRates) {
    struct Row { int n; int framesBeforeStep; };
    const Row rows[] = {{1, 30}, {2, 15}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        FrameInterval = r.n;
        Game_Character c;
        c.id = 4;
        c.MoveTo(2, 2, 0);
        MoveRoute route;
        route.flags[5] = 0;
        route.commands = {Cmd(47, {30}), Cmd(0)};
        c.ForceMoveRoute(route);
        EXPECT_EQ(c.routeWait, 30);
        int frames = 0;
        while (c.y == 4 && frames < 100) c.Update(), ++frames;
        EXPECT_EQ(frames, r.framesBeforeStep + 1);
    }
}

TEST_F(CharacterTest, RouteRetriesSkipsAndRestoresTheSavedRoute) {
    // A step into the map's top edge: retried without skip, dropped with it.
    for (uint8_t flags : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(flags));
        Game_Character c;
        c.id = 4;
        c.MoveTo(2, 0, 0);
        MoveRoute route;
        route.flags[5] = flags;
        route.commands = {Cmd(3)};
        c.ForceMoveRoute(route);
        EXPECT_EQ(c.direction, 8);
        for (int i = 0; i < 3; ++i) c.Update();
        EXPECT_EQ(c.routeActive, flags ? 0 : 1);
        EXPECT_EQ(c.routeIndex, flags ? 0 : 0);
    }

    // A forced route over a custom one: the custom route resumes at its index.
    Game_Character c;
    c.id = 4;
    c.MoveTo(2, 2, 0);
    MoveRoute custom;
    custom.commands = {Cmd(8), Cmd(9), Cmd(10)};
    c.route = custom;
    c.routeIndex = 2;
    MoveRoute forced;
    forced.flags[5] = 0;
    forced.commands = {Cmd(11), Cmd(36)};
    c.ForceMoveRoute(forced);   // a turn ends the frame
    EXPECT_EQ(c.direction, 8);
    EXPECT_EQ(c.routeIndex, 1);
    MoveRoute second;
    second.flags[5] = 0;
    second.commands = {Cmd(37)};
    c.ForceMoveRoute(second);   // does not overwrite the saved custom route
    c.Update();
    EXPECT_EQ(c.routeActive, 0);
    EXPECT_EQ(c.route, custom);
    EXPECT_EQ(c.routeIndex, 2);
    EXPECT_FALSE(c.directionFixed);

    // An index beyond the route's end reads nothing.
    c.routeIndex = 9;
    c.RunMoveRoute();
    EXPECT_EQ(c.routeIndex, 9);
}

// A route may hold 65,536 commands: one past command 32,767 runs to its
// end and hands the character back like a short one.
TEST_F(CharacterTest, AForcedRouteOfMoreThan32767CommandsEnds) {
    Game_Character c;
    c.id = 4;
    c.MoveTo(2, 2, 0);
    MoveRoute route;
    route.flags[5] = 0;
    route.commands.assign(40000, Cmd(36));   // direction fixed: no frame spent
    route.commands.push_back(Cmd(37));
    c.ForceMoveRoute(route);
    EXPECT_EQ(c.routeActive, 0);
    EXPECT_FALSE(c.directionFixed);
    EXPECT_TRUE(c.route.commands.empty());
}

// A custom route that writes a field of its own event refreshes the page at
// once; a page that comes in with its own route runs that route from its
// first command.
TEST_F(CharacterTest, ARouteReplacedByItsOwnCommandStartsAtItsFirstCommand) {
    SetVariable(kVariable, 0);
    EventPage first = Page("a.png", 0), second = Page("b.png", 0);
    first.route.flags[0] = second.route.flags[0] = 1;   // custom route
    first.route.flags[5] = second.route.flags[5] = 0;
    first.route.commands = {Cmd(28, {kVariable, 1}), Cmd(28, {9100015, 0})};   // then event 1's field 5
    second.route.commands = {Cmd(36)};
    second.conditionKinds[0] = 0x21;   // enabled, left = right
    second.conditionValues1[0] = kVariable;
    second.conditionValues2[0] = 1;
    Game_Event& e = AddEvent(1, 3, 3, {first, second});
    InstallCharacterLinks();
    ASSERT_EQ(e.route.commands.size(), 2u);
    e.RunCustomRoute();
    EXPECT_EQ(e.graphicName, "b.png");
    EXPECT_TRUE(e.directionFixed);
    EXPECT_EQ(e.routeIndex, 1);
}

// Two pages whose routes switch to each other: the step ends, and each
// run goes on in the route the last switch put in place.
TEST_F(CharacterTest, RoutesOfTwoPagesThatSwitchToEachOtherEndTheirStep) {
    SetVariable(kVariable, 0);
    EventPage first = Page("a.png", 0), second = Page("b.png", 0);
    first.route.flags[0] = second.route.flags[0] = 1;   // custom route
    first.route.flags[5] = second.route.flags[5] = 1;   // repeated
    first.route.commands = {Cmd(28, {kVariable, 1}), Cmd(28, {9100015, 0})};
    second.route.commands = {Cmd(28, {kVariable, 0}), Cmd(28, {9100015, 0})};
    second.conditionKinds[0] = 0x21;   // enabled, left = right
    second.conditionValues1[0] = kVariable;
    second.conditionValues2[0] = 1;
    Game_Event& e = AddEvent(1, 3, 3, {first, second});
    InstallCharacterLinks();
    e.RunCustomRoute();
    EXPECT_EQ(e.graphicName, "a.png");
    EXPECT_EQ(e.routeIndex, 0);
    e.RunCustomRoute();
    EXPECT_EQ(e.graphicName, "a.png");
}

// A save holds its own follower count; a follower it left out is a
// missing target, and the command ends at once without a step.
TEST_F(CharacterTest, StepTowardAFollowerMissingFromTheSaveEndsAtOnce) {
    g_Player.followers.clear();
    g_Player.followers.shrink_to_fit();
    Game_Character c;
    c.id = 4;
    c.MoveTo(2, 2, 0);
    MoveRoute route;
    route.flags[5] = 0;
    route.commands = {Cmd(53, {-7}), Cmd(53, {-3})};
    c.ForceMoveRoute(route);
    EXPECT_EQ(c.routeIndex, 1);
    c.Update();
    EXPECT_EQ(c.routeIndex, 2);
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.y, 4);
}

TEST_F(CharacterTest, InstantCommandsCostNoTimeAndTargetsEndAtOnce) {
    Game_Character c;
    c.id = 4;
    c.MoveTo(2, 2, 0);
    MoveRoute route;
    route.flags[5] = 0;
    route.commands = {Cmd(29, {5}), Cmd(45, {300}), Cmd(58, {7}), Cmd(53, {-1}), Cmd(54, {2, 2}), Cmd(2)};
    c.ForceMoveRoute(route);
    EXPECT_EQ(c.moveSpeed, 5);
    EXPECT_EQ(c.opacity, 255);
    EXPECT_EQ(c.heightOffset, 7);
    EXPECT_EQ(c.routeIndex, 4);   // code 53 without a target advanced and ended the frame
    c.Update();
    EXPECT_EQ(c.routeIndex, 5);   // already at tile (2, 2)
    c.Update();
    EXPECT_EQ(c.x, 5);
}

// A custom route's "face down" makes the event stand for its whole move
// frequency before the next command, also when it already faces down.
TEST_F(CharacterTest, FacingCommandsRestartTheWaitOfACustomRoute) {
    EventPage page = Page("a.png", 0);
    page.route.flags[0] = 1;   // the custom route
    page.route.flags[3] = 1;   // frequency 1: more than 20 standing frames
    page.route.flags[5] = 1;   // repeat
    page.route.commands = {Cmd(8), Cmd(9)};
    Game_Event& e = AddEvent(3, 4, 4, {page});
    ASSERT_EQ(e.direction, 2);
    int frames = 0;
    while (e.routeIndex == 0 && frames < 100) e.Update(), ++frames;
    EXPECT_EQ(frames, 21);   // "face down": no turn, the wait starts again
    while (e.direction == 2 && frames < 100) e.Update(), ++frames;
    EXPECT_EQ(frames, 42);

    // A fixed direction keeps the standing frames.
    e.directionFixed = 1;
    e.route.commands = {Cmd(10)};
    e.routeIndex = 0;
    e.standingFrames = 30;
    e.RunCustomRoute();
    EXPECT_EQ(e.routeIndex, 1);
    EXPECT_EQ(e.standingFrames, 30);
}

// A route may set any 16-bit move frequency: 20 x 20000² frames is never
// reached, so the event's next custom-route command does not run.
TEST_F(CharacterTest, AHugeMoveFrequencyKeepsTheEventStanding) {
    EventPage page = Page("a.png", 0);
    page.route.flags[0] = 1;   // the custom route
    page.route.flags[3] = 1;   // frequency 1 until the route sets its own
    page.route.flags[5] = 0;
    page.route.commands = {Cmd(30, {20000}), Cmd(8), Cmd(45, {100})};
    Game_Event& e = AddEvent(3, 4, 4, {page});
    for (int frame = 0; frame < 200; ++frame) e.Update();
    EXPECT_EQ(e.moveFrequency, 20000);
    EXPECT_EQ(e.routeIndex, 2);
    EXPECT_EQ(e.opacity, 255);
}

TEST_F(CharacterTest, ApproachTieGoesByTheRandomNumbersParity) {
    // Four-direction movement, the player two half tiles left and up: the
    // tie is broken horizontally by an even number, vertically by an odd one.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        GetRandom(2, seed);
        const bool even = (GetRandom(0) & 1) == 0;
        GetRandom(2, seed);
        g_Player.MoveTo(2, 2, 1);
        Game_Character c;
        c.id = 1;
        c.MoveTo(4, 4, 1);
        c.MoveTowardPlayer();
        SCOPED_TRACE(seed);
        EXPECT_EQ(c.direction, even ? 4 : 8);
        EXPECT_EQ(c.x, even ? 3 : 4);
        EXPECT_EQ(c.y, even ? 4 : 3);
    }
}

TEST_F(CharacterTest, LinksReachEventsAndThePartyAndEraseFades) {
    InstallCharacterLinks();
    Game_Event& e = AddEvent(8, 2, 2, {Page("a.png", 0, 0)});
    ASSERT_EQ(g_InterpreterLinks.eventCount(), 1);
    InterpreterEvent* link = g_InterpreterLinks.eventAt(0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Id(), 8);
    EXPECT_EQ(g_InterpreterLinks.eventAt(1), nullptr);
    EXPECT_EQ(g_InterpreterLinks.findEventIndex(8), 0);
    EXPECT_NE(g_InterpreterLinks.partyMember(5), nullptr);
    EXPECT_EQ(g_InterpreterLinks.partyMember(6), nullptr);
    ASSERT_NE(g_StateLinks.mapEvent(8), nullptr);
    EXPECT_EQ(g_StateLinks.mapEvent(8)->HalfX(), 4);
    EXPECT_EQ(g_StateLinks.mapEvent(9), nullptr);

    link->Erase(4);
    std::vector<int> opacity;
    for (int i = 0; i < 6; ++i) {
        g_MapState.events[0].Update();
        opacity.push_back(g_MapState.events[0].opacity);
    }
    // 255 x frames left / 4, then erased: no page, no graphic, no commands.
    EXPECT_EQ(opacity, (std::vector<int>{191, 127, 63, 0, 0, 0}));
    EXPECT_TRUE(e.erased);
    EXPECT_EQ(e.activePage, -1);
    EXPECT_TRUE(e.graphicName.empty());
    EXPECT_TRUE(e.commands.empty());
    // Without a fade the event leaves the screen at once, in the frame of
    // the erase, before its next update takes its page away.
    Game_Event& gone = AddEvent(9, 3, 3, {Page("b.png", 0, 0)});
    gone.opacity = 200;
    g_InterpreterLinks.eventAt(1)->Erase(0);
    EXPECT_EQ(gone.opacity, 0);
    EXPECT_EQ(g_InterpreterLinks.eventAt(1)->EraseCountdown(), 0);
    g_MapState.events.clear();
    EXPECT_EQ(link->Id(), -1);   // a link whose event is gone answers "none"
    g_InterpreterLinks = DefaultInterpreterLinks();
    g_StateLinks = DefaultStateLinks();
    g_MapStateHooks = DefaultMapStateHooks();
}

// An auto-start event that erases itself with a fade runs once and is
// gone, at 60 and at 30 frames per second: at 30 the countdown steps by
// two, and an odd fade must not pass through -1, which tells the main
// interpreter that the event is not being erased.
TEST_F(CharacterTest, AnAutoStartEventThatErasesItselfRunsOnce) {
    InstallCharacterLinks();
    const int32_t scene = g_EngineState.SceneState;
    g_EngineState.SceneState = 1;
    for (int interval : {1, 2}) {
        for (int32_t fade : {0, 1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "N=" << interval << " fade " << fade);
            FrameInterval = interval;
            g_MapState.events.clear();
            g_VariableStore.variableBlocks[0][5] = 0;
            EventPage page = Page("a.png", 1);
            EventCommand add, erase;
            add.arguments = {121, kVariable, 1, 0, 0x100};   // V5 += 1
            erase.arguments = {173, -1, fade};                // erase this event
            page.commands = {add, erase, EventCommand{{kEndOfCommandList}}};
            AddEvent(1, 3, 3, {page});
            g_SystemState.mainInterpreter.Reset(true);
            for (int frame = 0; frame < 12; ++frame) {
                g_EngineState.commandsThisFrame = 0;
                g_MapState.events[0].Update();
                g_SystemState.mainInterpreter.Run();
            }
            EXPECT_EQ(g_VariableStore.variableBlocks[0][5], 1);
            EXPECT_TRUE(g_MapState.events[0].erased);
            EXPECT_TRUE(g_SystemState.mainInterpreter.IsIdle());
        }
    }
    g_SystemState.mainInterpreter.Reset(true);
    g_EngineState.SceneState = scene;
    g_InterpreterLinks = DefaultInterpreterLinks();
    g_StateLinks = DefaultStateLinks();
    g_MapStateHooks = DefaultMapStateHooks();
}

// Error reports of the character code as the player sees them: the
// report's texts kept as the last error text, the confirmation given at
// once, the error log written into a scratch folder.
class ReportCapture {
public:
    ReportCapture() : hooks_(g_EngineHooks), language_(MessageLanguage) {
        g_EngineHooks = {
            [] { return 0; },
            [] { return int64_t(0); },
            [](int) { g_InputState.ForcedConfirm = 1; },   // the player confirms the report
            [] { return 0; },
            [] {},
            [] { return 1; },
            [] { return 1; },
            [](Game_Scene*) {},
            [] {},
            [](int64_t) {},
        };
        MessageLanguage = 0;
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        SetCurrentDirectoryW(scratch_.path().c_str());
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;   // a game runs
        g_InputState.Reset();
        g_InputState.ForcedConfirm = 1;
    }
    ~ReportCapture() {
        g_EngineState = Game_EngineState();
        g_InputState.Reset();
        SetCurrentDirectoryW(oldDir_);
        MessageLanguage = language_;
        g_EngineHooks = hooks_;
        RunningInterpreter = nullptr;
        RunningEventId = RunningCommonEventId = -1, RunningLine = 0;
    }
    // The texts of the last report, and forgets them.
    std::string Take() {
        std::string text = std::move(g_EngineState.lastErrorText);
        g_EngineState.lastErrorText.clear();
        return text;
    }

private:
    EngineHooks hooks_;
    int language_;
    test_support::ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
};

// A transfer to a place far outside the map (a variable holding a large
// number) puts the player on the map's last square and reports it; the
// view must show the player where it stands, on a plain and a looping map.
TEST_F(CharacterTest, ATransferFarOutsideTheMapCentresTheViewOnThePlacedPlayer) {
    ReportCapture reports;
    const int saved[3] = {ScreenWidth, ScreenHeight, ScreenScale};
    ScreenWidth = 640, ScreenHeight = 480, ScreenScale = 1;
    g_MapState.mapData.info.width = 50;
    g_MapState.mapData.info.height = 40;
    SizeMapLayers(g_MapState.mapData);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "plain");
        g_MapState.loopX = g_MapState.loopY = loop;
        DefaultSceneModules().placePlayer(2000000000, 2000000000);
        EXPECT_NE(reports.Take(), "");
        EXPECT_EQ(g_Player.x, 98);
        EXPECT_EQ(g_Player.y, 78);
        // The plain map's view stops at its lower-right limits, 4 x (50 x 32
        // - 640) and 4 x (40 x 32 - 480); the looping one centres the square.
        EXPECT_EQ(g_MapState.displayX, loop ? 99 * 64 - 1280 : 3840);
        EXPECT_EQ(g_MapState.displayY, loop ? 79 * 64 - 960 : 3200);
    }
    ScreenWidth = saved[0], ScreenHeight = saved[1], ScreenScale = saved[2];
}

// An event left beyond the map's edge (a map made smaller after it was
// placed) is brought to the edge with a report; an event placed half a tile
// up or left is shifted from where it then stands, not from the square the
// file names, so it stays at the edge as well.
TEST_F(CharacterTest, AnEventBeyondTheEdgeIsShiftedHalfATileFromWhereItIsPlaced) {
    ReportCapture reports;
    struct Case { const char* what; int32_t tx, ty; uint8_t bits; int32_t x, y; bool reported; };
    const Case cases[] = {
        {"inside, half a tile up", 3, 4, 0x40, 6, 7, false},
        {"inside, half a tile left", 3, 4, 0x80, 5, 8, false},
        {"below the map, half a tile up", 3, 25, 0x40, 6, 17, true},
        {"right of the map, half a tile left", 40, 4, 0x80, 17, 8, true},
        {"far outside, both", 1500000000, 1500000000, 0xC0, 17, 17, true},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Game_Event& e = AddEvent(id++, c.tx, c.ty, {Page("", 0, c.bits)});
        EXPECT_EQ(reports.Take() != "", c.reported);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.fineX, c.x * 64);
        EXPECT_EQ(e.fineY, c.y * 64);
    }
}

// A page's route is checked when the page is taken, with the error placed
// at the event whose page it is; the running event's location comes back.
TEST_F(CharacterTest, PageRouteIsCheckedAtTheEventWhenThePageIsTaken) {
    ReportCapture reports;
    EventPage page = Page("", 0);
    MoveCommand step;
    step.code = 0;
    step.arguments = {1600003};   // a common event's self variable: not in routes
    page.route.commands = {step};
    RunningInterpreter = nullptr;
    RunningEventId = 12, RunningCommonEventId = 4, RunningLine = 30;
    AddEvent(7, 2, 2, {page});
    const std::string text = reports.Take();
    EXPECT_NE(text.find("[動作指定]ではコモンセルフ変数を利用できません。"), std::string::npos) << text;
    EXPECT_NE(text.find("マップEv 7 "), std::string::npos) << text;
    EXPECT_EQ(text.find("コモンEv"), std::string::npos) << text;
    EXPECT_NE(text.find("行 -1 】"), std::string::npos) << text;
    EXPECT_EQ(RunningEventId, 12);
    EXPECT_EQ(RunningCommonEventId, 4);
    EXPECT_EQ(RunningLine, 30);

    // A route without such arguments is taken without a report.
    AddEvent(8, 3, 3, {Page("", 0)});
    EXPECT_EQ(reports.Take(), "");
}

// In test play a follower's route that sets the move speed while the
// followers walk in formation is pointed out, once in a run.
TEST_F(CharacterTest, FollowerSpeedInFormationIsPointedOutOnceInTestPlay) {
    ReportCapture reports;
    const int savedTestPlay = TestPlay;
    MoveCommand speed;
    speed.code = 29;
    speed.arguments = {5};
    MoveRoute route;
    route.commands = {speed};
    Game_Character& follower = g_Player.followers[0];
    TestPlay = 0;
    follower.ForceMoveRoute(route);
    EXPECT_EQ(reports.Take(), "");
    g_SystemState.followersInFormation = 0;
    TestPlay = 1;
    follower.ForceMoveRoute(route);
    EXPECT_EQ(reports.Take(), "");
    g_SystemState.followersInFormation = 1;
    g_Player.ForceMoveRoute(route);   // the player's own speed may change
    EXPECT_EQ(reports.Take(), "");
    follower.ForceMoveRoute(route);
    EXPECT_NE(reports.Take().find("隊列ON時に仲間に対して「移動速度の設定」はできません"), std::string::npos);
    follower.ForceMoveRoute(route);
    EXPECT_EQ(reports.Take(), "");   // once only
    TestPlay = savedTestPlay;
}

// Route and placement errors write the saves still waiting to be written
// before their box, as every report of the events does: a save variable
// written just before in the same frame is on disk while the box waits.
TEST_F(CharacterTest, RouteAndPlacementReportsWritePendingSavesFirst) {
    ReportCapture reports;
    MoveCommand commonSelf;
    commonSelf.code = 28;
    commonSelf.arguments = {kVariable, 1600003};   // a common event's self variable: not in routes
    MoveRoute route;
    route.commands = {commonSelf};
    Game_Event& e = AddEvent(3, 4, 4, {Page("", 0)});
    const struct Case {
        const char* what;
        void (*cause)(Game_Event&, const MoveRoute&);
    } cases[] = {
        {"placement outside the map", [](Game_Event& ev, const MoveRoute&) { ev.MoveTo(50, 2, 0); }},
        {"forced route", [](Game_Event& ev, const MoveRoute& r) { ev.ForceMoveRoute(r); }},
        {"custom route", [](Game_Event& ev, const MoveRoute& r) {
             ev.route = r;
             ev.routeIndex = 0;
             ev.RunCustomRoute();
         }},
    };
    const std::wstring saved = L"Pending.sav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(saved.c_str());
        g_SaveManager.MarkPendingWrite("Pending.sav");
        c.cause(e, route);
        EXPECT_NE(reports.Take(), "");
        EXPECT_TRUE(g_SaveManager.pendingWrites.empty());
        EXPECT_NE(GetFileAttributesW(saved.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    DeleteFileW(saved.c_str());
    g_SaveManager.pendingWrites.clear();
    g_SaveManager.ClearCache();
}

// A custom route's step into the player tests the event's touch trigger
// first; a forced route steps as every character does.
TEST_F(CharacterTest, OnlyCustomRouteStepsTestTheEventsTouchTrigger) {
    g_Player.MoveTo(6, 4, 1);
    MoveCommand right;
    right.code = 2;
    MoveRoute route;
    route.commands = {right};
    struct Case { const char* name; bool forced; uint8_t started; } cases[] = {
        {"forced", true, 0}, {"custom", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 2, 2, {Page("ev.png", 4)});   // touched by the event
        ASSERT_EQ(e.startRequested, 0);
        if (c.forced) {
            e.ForceMoveRoute(route);
        } else {
            e.route = route;
            e.routeIndex = 0;
            e.RunCustomRoute();
        }
        EXPECT_EQ(e.x, 4);   // the player blocks the step
        EXPECT_EQ(e.startRequested, c.started);
    }
}

// The refresh right after a loaded save takes pages without their graphics:
// the event keeps the graphic the save gave it.
TEST_F(CharacterTest, AfterLoadRefreshKeepsTheSavedGraphic) {
    struct Case { bool afterLoad; const char* graphic; } cases[] = {{true, "saved.png"}, {false, "page.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterLoad);
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 2, 2, {Page("page.png", 0)});
        e.SetGraphic("saved.png");
        e.shownPage = -1;   // the page is shown anew
        AfterLoadRefreshRunning = c.afterLoad;
        e.RefreshPage(0);
        AfterLoadRefreshRunning = false;
        EXPECT_EQ(e.graphicName, c.graphic);
        EXPECT_EQ(e.shownPage, 0);
    }
}

TEST_F(CharacterTest, ACharacterStoppedByPixelsPastTheSeamOfALoopingMapComesBackIntoIt) {
    // A 10 x 10 map looping both ways (20 half tiles, 64 quarter pixels a
    // half tile). Pixel moves across an edge leave a character on a half
    // tile past it with an offset; once it stands, it is on the half tile
    // inside the map with the same offset, and without the scroll lock the
    // view has moved a lap with it, so nothing jumps.
    g_MapState.loopX = g_MapState.loopY = true;
    struct Case {
        bool vertical;
        int32_t start, shift;        // half tile, pixels
        int32_t wantPos, wantOffset;
    } cases[] = {
        {false, 0, -3, 19, 13}, {false, 19, 19, 0, 3},
        {true, 0, -3, 19, 13},  {true, 19, 19, 0, 3},
    };
    auto check = [](const Game_Character& c, const Case& k) {
        const int32_t pos = k.vertical ? c.y : int32_t(c.x), offset = k.vertical ? c.pixelOffsetY : c.pixelOffsetX;
        const int32_t fine = k.vertical ? c.fineY : c.fineX;
        EXPECT_EQ(pos, k.wantPos);
        EXPECT_EQ(offset, k.wantOffset);
        EXPECT_EQ(fine, 64 * k.wantPos + 4 * k.wantOffset);
    };
    for (const Case& k : cases)
        for (int lock : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (k.vertical ? "down " : "across ") << k.start << " by " << k.shift
                                            << (lock ? ", scroll lock" : ""));
            g_SystemState.scrollLock = lock;
            g_Player = Game_Player();
            g_Player.SetGraphic("hero.png");
            g_Player.MoveTo(k.vertical ? 6 : k.start, k.vertical ? k.start : 6, 1);
            g_Player.GatherFollowers();
            g_MapState.displayX = g_MapState.displayY = 0;
            const int32_t dx = k.vertical ? 0 : k.shift, dy = k.vertical ? k.shift : 0;
            g_Player.ShiftByPixels(dx, dy);
            g_Player.followers[0].ShiftByPixels(dx, dy);
            const int32_t onScreen = k.vertical ? g_Player.fineY - g_MapState.displayY : g_Player.fineX - g_MapState.displayX;
            g_Player.Update(false, true);
            {
                SCOPED_TRACE("player");
                check(g_Player, k);
            }
            {
                SCOPED_TRACE("follower");
                check(g_Player.followers[0], k);
            }
            const int32_t nowOnScreen =
                k.vertical ? g_Player.fineY - g_MapState.displayY : g_Player.fineX - g_MapState.displayX;
            if (!lock) {
                EXPECT_EQ(nowOnScreen, onScreen);
            }
            if (k.vertical) {
                SCOPED_TRACE("event");
                g_MapState.events.clear();
                Game_Event& e = AddEvent(1, 6, k.start / 2, {Page("", 0)});
                e.MoveTo(12, k.start, 1);   // beside the player
                e.ShiftByPixels(0, k.shift);
                e.Update();
                check(e, k);
            }
        }
    g_SystemState.scrollLock = 0;
}

TEST_F(CharacterTest, OnALoopingMapCharactersStandWhereTheViewCentresThePlayer) {
    // 32-pixel chips on an 800 x 600 screen. The view centres the player
    // (its feet at 400, 316); a character one tile right of and below it,
    // also across the map's seams, stands at 432, 348, and the draw order
    // sorts it by the same feet. The view's position may be counted whole
    // laps away (a scroll left or up wraps it into the map): the picture
    // is the same, and so are the characters on it, whether the map is
    // larger than the screen or smaller, so that its rows or columns show
    // more than once.
    struct Case {
        const char* name;
        int32_t width, height;
        bool loopX, loopY;
    } cases[] = {
        {"12 x 9, looping both ways", 12, 9, true, true},
        {"12 x 9, looping down", 12, 9, false, true},
        {"12 x 9, looping across", 12, 9, true, false},
        {"40 x 30, looping both ways", 40, 30, true, true},
        {"12 x 30, narrower and taller than the screen", 12, 30, true, true},
        {"40 x 9, wider and lower than the screen", 40, 9, true, true},
    };
    const int saved[3] = {ScreenWidth, ScreenHeight, ScreenScale};
    ScreenWidth = 800, ScreenHeight = 600, ScreenScale = 1;
    auto place = [](Game_Character& c, int32_t x, int32_t y) {
        c.x = x, c.y = y, c.fineX = x * 64, c.fineY = y * 64;
    };
    for (const Case& m : cases) {
        g_MapState.mapData.info.width = m.width;
        g_MapState.mapData.info.height = m.height;
        g_MapState.loopX = m.loopX, g_MapState.loopY = m.loopY;
        const int32_t lapX = 4 * 32 * m.width, lapY = 4 * 32 * m.height;
        // The player in the middle of the map and on its last half tiles;
        // the other character one tile on, across the seams for the latter.
        const int32_t spots[][4] = {{m.width, m.height, m.width + 2, m.height + 2},
                                    {2 * m.width - 2, 2 * m.height - 2, 0, 0}};
        for (const auto& s : spots)
            for (int32_t laps : {-1, 0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << m.name << ", player at " << s[0] << "," << s[1] << ", view "
                                                << laps << " laps on");
                Game_Character player, other;
                place(player, s[0], s[1]);
                place(other, s[2], s[3]);
                CenterMapDisplayOn(s[0], s[1]);
                if (m.loopX) g_MapState.displayX += laps * lapX;
                if (m.loopY) g_MapState.displayY += laps * lapY;
                if (m.loopX) {
                    EXPECT_EQ(player.GetScreenX(true), 400);
                    EXPECT_EQ(other.GetScreenX(true), 432);
                }
                if (m.loopY) {
                    EXPECT_EQ(player.GetScreenY(true), 316);
                    EXPECT_EQ(player.GetScreenBaseY(), 316);
                    EXPECT_EQ(other.GetScreenY(true), 348);
                    EXPECT_EQ(other.GetScreenBaseY(), 348);
                    other.jumpFrames = 10, other.jumpHalf = 10;   // the top of a jump: 60 pixels up
                    EXPECT_EQ(other.GetScreenY(true), 348 - 60);
                    other.jumpFrames = other.jumpHalf = 0;
                }
            }
    }
    ScreenWidth = saved[0], ScreenHeight = saved[1], ScreenScale = saved[2];
}

// A variable that sets an event's square past where its fine position can
// count (beyond 2^31 quarter pixels) sends it toward that square, not the
// other way round.
TEST_F(CharacterTest, AnEventSentFarOffGlidesTowardItsSquare) {
    const int32_t squares[] = {INT32_MAX, 40000000, 33554432, -33554433, -40000000, INT32_MIN + 1};
    for (int32_t s : squares) {
        SCOPED_TRACE(testing::Message() << "square " << s);
        g_MapState.events.clear();
        Game_Event& e = AddEvent(1, 5, 5, {Page("a.png", 0, 0)});
        const int32_t fine = e.fineX;
        e.x = s, e.y = s;
        e.Update();
        EXPECT_EQ(e.fineX > fine, s > 0) << e.fineX;
        EXPECT_EQ(e.fineY > fine, s > 0) << e.fineY;
        EXPECT_NE(e.fineX, fine);
    }
}

// Laps on a looping axis are counted by division; the result is the one a
// lap at a time gives, for values on either side of the bound, at it, and
// for laps of a single pixel or half tile.
TEST(LoopLaps, DivisionGivesWhatStepsOfOneLapGive) {
    auto raiseByOne = [](int64_t v, int64_t lap, int64_t low) {
        while (v < low) v += lap;
        return v;
    };
    auto lowerByOne = [](int64_t v, int64_t lap, int64_t high) {
        while (v > high) v -= lap;
        return v;
    };
    const int64_t laps[] = {1, 2, 3, 32, 960};
    const int64_t bounds[] = {-96, -1, 0, 1, 959, 960};
    const int64_t values[] = {-5000, -961, -960, -959, -97, -96, -95, -2, -1, 0, 1, 2, 959, 960, 961, 1921, 5000};
    for (int64_t lap : laps)
        for (int64_t bound : bounds)
            for (int64_t v : values) {
                SCOPED_TRACE(testing::Message() << "v " << v << ", lap " << lap << ", bound " << bound);
                EXPECT_EQ(RaiseByLaps(v, lap, bound), raiseByOne(v, lap, bound));
                EXPECT_EQ(LowerByLaps(v, lap, bound), lowerByOne(v, lap, bound));
            }
    // Far out it is the lap that brings the value inside.
    EXPECT_EQ(RaiseByLaps(INT32_MIN, 2, 0), 0);
    EXPECT_EQ(RaiseByLaps(INT32_MIN, 6, 0), 4);
    EXPECT_EQ(LowerByLaps(INT32_MAX, 6, 5), 1);
    EXPECT_EQ(RaiseByLaps(-(int64_t(1) << 40), 32, -64), -64);
}

// A variable that puts an event billions of half tiles off a narrow looping
// map: the wrap brings it back at once, to the square the loop would, and
// the fine position by whole laps, so it is drawn where an event placed a
// lap off stands and glides on as that one does.
TEST_F(CharacterTest, AnEventPutFarOffANarrowLoopingMapWrapsByWholeLaps) {
    g_MapState.mapData.info.width = 3;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.loopX = true;
    const int32_t lap = 4 * 32 * 3;
    const struct Case {
        int32_t x, closeX;   // the distant square and one with the same place on the map
    } cases[] = {{INT32_MIN, -2}, {INT32_MIN + 1, -1}, {INT32_MAX, 7}, {INT32_MAX - 3, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        g_MapState.events.clear();
        AddEvent(1, 1, 1, {Page("a.png", 0, 0)});
        AddEvent(2, 1, 1, {Page("a.png", 0, 0)});
        Game_Event& distant = g_MapState.events[0];
        Game_Event& close = g_MapState.events[1];
        distant.x = c.x, close.x = c.closeX;
        distant.Update();
        close.Update();
        EXPECT_EQ(distant.x, close.x);
        EXPECT_GE(distant.x, 0);
        EXPECT_LT(distant.x, 6);
        const int64_t apart = int64_t(distant.fineX) - close.fineX;
        EXPECT_EQ(apart % lap, 0) << distant.fineX << " " << close.fineX;
        EXPECT_EQ(distant.GetScreenX(true), close.GetScreenX(true));
    }
}

}  // namespace
