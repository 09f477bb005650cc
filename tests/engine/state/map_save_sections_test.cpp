// The map state's, the characters' and the player's save sections: every
// saved field back after a round trip, the older revisions' layouts read
// field by field, sections without tile layers, and cut sections that
// fail cleanly.
#include "data/report_watch.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/save_data_stream.h"
#include "state_fixture.h"
#include "writers/file_writer.h"

using namespace state_test;
using kivo_tools::Bytes;
using kivo_tools::PutU16;
using kivo_tools::PutU32;
using kivo_tools::PutU8;

namespace {

// Runs `write` twice: a sizing pass whose final stream position gives the byte count, then a real
// pass into a buffer of exactly that size. `write` must therefore produce the same bytes both
// times and must not change what it saves.
template <class Write>
Bytes Section(Write write) {
    g_SaveDataStream.BeginSizing();
    write();
    Bytes out(g_SaveDataStream.position);
    g_SaveDataStream.BeginWrite(out.data(), uint32_t(out.size()));
    write();
    // Points the shared stream away from `out` before the buffer is handed to the caller, so the
    // global keeps no pointer into it.
    g_SaveDataStream.BeginWrite(nullptr, 0);
    return out;
}

// Reads `bytes` as revision `revision` with `read`; true when it read all
// of them and nothing failed.
template <class Read>
bool ReadAll(const Bytes& bytes, int revision, Read read) {
    // The revision and the text encoding are set after BeginRead and before `read` runs, since the
    // readers choose their layout by formatRevision.
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(bytes.data(), uint32_t(bytes.size()));
    c.formatRevision = int16_t(revision);
    c.isUtf8 = 1;
    const bool ok = read();
    // The position must equal the size, so a reader that leaves bytes over fails just as one that
    // reports an error does. The result is taken here because the next call points the stream
    // elsewhere.
    const bool whole = ok && !c.readFailed && c.position == bytes.size();
    c.BeginRead(nullptr, 0);
    return whole;
}

// The stored length counts the closing zero: "Chara/old.png" has 13 characters, so 14 is written,
// then the characters and one zero byte. An empty text is length 1 and a lone zero.
void PutText16(Bytes& b, const std::string& text) {
    PutU16(b, uint16_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    PutU8(b, 0);
}
// The same text form with a 32-bit length. The old map section uses it for its tile image names,
// while the character section uses the 16-bit one.
void PutText32(Bytes& b, const std::string& text) {
    PutU32(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    PutU8(b, 0);
}
// Ten zero bytes: six single ones, then a 32-bit count of 0, so no command data follows.
void PutEmptyRoute(Bytes& b) {
    for (int i = 0; i < 6; ++i) PutU8(b, 0);
    PutU32(b, 0);
}

// A character with a distinct value in every saved field.
void Fill(Game_Character& c, int seed) {
    // The seed goes into the id, the x position and the graphic name; the other values are fixed.
    // Seed 4 gives x 7 and "Chara/hero4.png". `erased` is not set here; the erased event test
    // covers it.
    c.id = seed, c.x = 3 + seed, c.y = 5, c.heightOffset = -4, c.tileGraphic = 12;
    c.SetGraphic("Chara/hero" + std::to_string(seed) + ".png");
    c.opacity = 200, c.blendMode = 1, c.direction = 6, c.pattern = 2;
    c.routeActive = 1, c.passThrough = 1;
    c.route.flags[0] = 1;
    // One command with a code and two arguments makes the route's nested lists part of the trip.
    // The saved route gets a command left at its starting values, so the two routes differ and a
    // mix-up between them shows.
    c.route.commands.push_back(MoveCommand{});
    c.route.commands.back().code = 7;
    c.route.commands.back().arguments = {1, 2};
    c.savedRoute.commands.push_back(MoveCommand{});
    c.moveType = 2, c.moveSpeed = 5, c.moveFrequency = 4, c.animationSpeed = 1;
    // Index 1 is the end of a one-command route, the highest value a read gives back unchanged.
    c.routeIndex = 1, c.savedRouteIndex = 0;
    c.directionFixed = 1, c.alwaysOnTop = 1, c.turnedForEvent = 1;
    // A positive, a negative and the largest 32-bit value, so a narrowed or unsigned read of the
    // list would show.
    c.numbers = {9, -9, 2147483647};
    // Walking animation is 0 because a character read without this field has 1, as the revision
    // 100 case below shows. Left at 1, a field lost on the way would go unnoticed. stepLength 2
    // against 1 works the same way.
    c.walkingAnimation = 0, c.steppingAnimation = 1;
    c.blinkColor = 0x646464, c.blinkPeriod = 30, c.blinkPhase = 7, c.blinkMode = 2;
    c.stepLength = 2;
    c.opacityChangeTarget = 40, c.opacityChangeLength = 60, c.opacityChangeFrames = 25;
    c.SetOverlayGraphic("Over/a.png", 1);
    c.SetOverlayGraphic("Over/b.png", 2);
    c.forcedPattern = 3, c.maskMode = 1, c.pixelOffsetX = 5, c.pixelOffsetY = -6;
    c.animateAsMoving = 1, c.restPattern = 0, c.pageDirection = 8;
}

// Compares field by field with checks that do not stop the test, so one run names each field that
// differs instead of just the first.
void ExpectSameCharacter(const Game_Character& a, const Game_Character& b) {
    // A captureless lambda converts to this pointer only when its return type is exactly int32_t,
    // so narrower fields need the cast in their getter. A new saved field needs a row here as well
    // as a value in Fill.
    struct Field { const char* name; int32_t (*get)(const Game_Character&); };
    static const Field fields[] = {
        {"id", [](const Game_Character& c) -> int32_t { return c.id; }},
        {"x", [](const Game_Character& c) -> int32_t { return c.x; }},
        {"y", [](const Game_Character& c) { return c.y; }},
        {"heightOffset", [](const Game_Character& c) { return c.heightOffset; }},
        {"erased", [](const Game_Character& c) { return int32_t(c.erased); }},
        {"tileGraphic", [](const Game_Character& c) { return c.tileGraphic; }},
        {"opacity", [](const Game_Character& c) { return int32_t(c.opacity); }},
        {"blendMode", [](const Game_Character& c) { return int32_t(c.blendMode); }},
        {"direction", [](const Game_Character& c) { return int32_t(c.direction); }},
        {"pattern", [](const Game_Character& c) { return int32_t(c.pattern); }},
        {"routeActive", [](const Game_Character& c) { return int32_t(c.routeActive); }},
        {"passThrough", [](const Game_Character& c) { return int32_t(c.passThrough); }},
        {"moveType", [](const Game_Character& c) { return int32_t(c.moveType); }},
        {"moveSpeed", [](const Game_Character& c) { return int32_t(c.moveSpeed); }},
        {"moveFrequency", [](const Game_Character& c) { return int32_t(c.moveFrequency); }},
        {"animationSpeed", [](const Game_Character& c) { return int32_t(c.animationSpeed); }},
        {"routeIndex", [](const Game_Character& c) { return int32_t(c.routeIndex); }},
        {"savedRouteIndex", [](const Game_Character& c) { return int32_t(c.savedRouteIndex); }},
        {"directionFixed", [](const Game_Character& c) { return int32_t(c.directionFixed); }},
        {"alwaysOnTop", [](const Game_Character& c) { return int32_t(c.alwaysOnTop); }},
        {"turnedForEvent", [](const Game_Character& c) { return int32_t(c.turnedForEvent); }},
        {"walkingAnimation", [](const Game_Character& c) { return int32_t(c.walkingAnimation); }},
        {"steppingAnimation", [](const Game_Character& c) { return int32_t(c.steppingAnimation); }},
        {"blinkColor", [](const Game_Character& c) { return c.blinkColor; }},
        {"blinkPeriod", [](const Game_Character& c) { return c.blinkPeriod; }},
        {"blinkPhase", [](const Game_Character& c) { return c.blinkPhase; }},
        {"blinkMode", [](const Game_Character& c) { return c.blinkMode; }},
        {"stepLength", [](const Game_Character& c) { return c.stepLength; }},
        {"opacityChangeTarget", [](const Game_Character& c) { return c.opacityChangeTarget; }},
        {"opacityChangeLength", [](const Game_Character& c) { return c.opacityChangeLength; }},
        {"opacityChangeFrames", [](const Game_Character& c) { return c.opacityChangeFrames; }},
        {"forcedPattern", [](const Game_Character& c) { return c.forcedPattern; }},
        {"maskMode", [](const Game_Character& c) { return int32_t(c.maskMode); }},
        {"pixelOffsetX", [](const Game_Character& c) { return c.pixelOffsetX; }},
        {"pixelOffsetY", [](const Game_Character& c) { return c.pixelOffsetY; }},
        {"animateAsMoving", [](const Game_Character& c) { return c.animateAsMoving; }},
        {"restPattern", [](const Game_Character& c) { return int32_t(c.restPattern); }},
        {"pageDirection", [](const Game_Character& c) { return int32_t(c.pageDirection); }},
    };
    for (const Field& f : fields) EXPECT_EQ(f.get(a), f.get(b)) << f.name;
    EXPECT_EQ(a.graphicName, b.graphicName);
    EXPECT_EQ(a.graphicKind, b.graphicKind);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.overlayNames, b.overlayNames);
    EXPECT_TRUE(a.route == b.route);
    EXPECT_TRUE(a.savedRoute == b.savedRoute);
}

class MapSaveSectionsTest : public StateTest {};

TEST_F(MapSaveSectionsTest, CharacterRoundTripsEveryField) {
    Game_Character saved;
    Fill(saved, 4);
    const Bytes bytes = Section([&] { saved.WriteToSaveData(); });
    Game_Character back;
    // Revision 146 is the one the round trips read as. ReadAll also requires the reader to use up
    // exactly the bytes the writer made, so a field added to one side alone fails here.
    ASSERT_TRUE(ReadAll(bytes, 146, [&] { return back.ReadFromSaveData(); }));
    ExpectSameCharacter(saved, back);
    // The drawn position stands on the half tile, moved by the pixel offsets
    // (quarter pixels: half tile = 2 x 32, pixel = 4).
    EXPECT_EQ(back.fineX, 7 * 64 + 4 * 5);
    // Fill with seed 4 put the character at x 7, y 5 with offsets 5 and -6, so fineX is 448 + 20 =
    // 468 and fineY is 320 - 24 = 296.
    EXPECT_EQ(back.fineY, 5 * 64 - 4 * 6);
}

// Route indexes are saved in 16 bits: one past 32,767 comes back as it was,
// and one past its route's end (a damaged save) as the route's end, so the
// route ends at its next run in place of holding its character for good.
TEST_F(MapSaveSectionsTest, RouteIndexesComeBackWithinTheirRoutes) {
    // Read as signed 16-bit numbers, 40000 would become -25536 and 33000 would become -32536. In
    // the second row both indexes lie past their routes, so they come back as the route lengths,
    // 50000 and 34000.
    const struct Case { int32_t index, saved, wantIndex, wantSaved; } cases[] = {
        {40000, 33000, 40000, 33000},
        {50001, 65535, 50000, 34000},
    };
    for (const Case& k : cases) {
        Game_Character saved;
        saved.routeActive = 1;
        // The two lengths differ and lie above the first row's indexes, so that row stays
        // untouched and the second shows each index held to its own route.
        saved.route.commands.resize(50000);
        saved.savedRoute.commands.resize(34000);
        saved.routeIndex = k.index, saved.savedRouteIndex = k.saved;
        const Bytes bytes = Section([&] { saved.WriteToSaveData(); });
        Game_Character back;
        ASSERT_TRUE(ReadAll(bytes, 146, [&] { return back.ReadFromSaveData(); }));
        EXPECT_EQ(back.routeIndex, k.wantIndex) << k.index;
        EXPECT_EQ(back.savedRouteIndex, k.wantSaved) << k.saved;
    }
}

TEST_F(MapSaveSectionsTest, AnErasedEventComesBackWithoutThePageGraphicOfTheLoadedMap) {
    // Saved after the erase: no graphic. The load builds the event anew
    // from the map file first, showing its page's graphic.
    Game_Character saved;
    saved.erased = 1;
    saved.tileGraphic = -1;
    const Bytes bytes = Section([&] { saved.WriteToSaveData(); });
    Game_Character back;
    // Set before the read, while `back` is not yet erased; an erased character would refuse it and
    // the test would start without a graphic to clear.
    back.SetGraphic("Chara/treasure$.png");
    // The read has to empty the graphic although the character it restores is erased and turns
    // down SetGraphic.
    ASSERT_TRUE(ReadAll(bytes, 146, [&] { return back.ReadFromSaveData(); }));
    EXPECT_EQ(back.erased, 1);
    EXPECT_EQ(back.graphicName, "");
    EXPECT_EQ(back.graphicKind, 0);
    // The erased event itself still refuses a new graphic.
    EXPECT_EQ(back.SetGraphic("Chara/other.png"), 0);
    EXPECT_EQ(back.graphicName, "");
}

TEST_F(MapSaveSectionsTest, OlderCharacterSectionsKeepTheLaterFields) {
    // The fields every revision has, then those added by 112, 115, 120 and
    // 133; a reader of each revision reads exactly its own fields.
    auto section = [](int revision) {
        // Built by hand, because the writer produces the current layout alone. The order of these
        // puts is the file layout and must match the reader's order.
        Bytes b;
        PutU32(b, 7);                    // id
        PutU32(b, 10), PutU32(b, 12);    // x, y
        PutU32(b, 0);                    // height offset
        PutU8(b, 0);                     // erased
        PutU32(b, uint32_t(-1));         // tile graphic
        PutText16(b, "Chara/old.png");
        // The third value is the direction, checked below as 4.
        for (uint16_t v : {128, 0, 4, 0}) PutU16(b, v);
        PutU8(b, 0), PutU8(b, 1);
        PutEmptyRoute(b), PutEmptyRoute(b);
        // The second value is the move speed, checked below as 2.
        for (uint16_t v : {1, 2, 3, 4}) PutU16(b, v);
        PutU16(b, 0), PutU16(b, 0);
        PutU8(b, 0), PutU8(b, 0), PutU8(b, 0);
        // A count of 1, then the single number 77.
        PutU32(b, 1), PutU32(b, 77);     // numbers
        // The first byte is the walking animation. Its 0 replaces the starting 1, which tells a
        // field that was read from one that was skipped.
        if (revision >= 112) PutU8(b, 0), PutU8(b, 1);
        // The second value is the blink period, hence the 6 expected from revision 115 on.
        if (revision >= 115) for (uint32_t v : {5u, 6u, 7u, 8u}) PutU32(b, v);
        if (revision >= 120) PutU32(b, 2);
        if (revision >= 133) for (uint32_t v : {9u, 10u, 11u}) PutU32(b, v);
        return b;
    };
    // Each row lists what a reader of that revision must end with; a field its layout lacks keeps
    // the starting value. Revision 115 has the blink period 6 but not yet the step length, which
    // stays 1, nor the opacity target, which stays 0.
    struct Case { int revision; int walking, blinkPeriod, stepLength, opacityTarget; } cases[] = {
        {100, 1, 0, 1, 0}, {112, 0, 0, 1, 0}, {115, 0, 6, 1, 0}, {120, 0, 6, 2, 0}, {133, 0, 6, 2, 9}};
    for (const Case& k : cases) {
        Game_Character c;
        // A reader that took a later revision's field would run past the end, and one that missed
        // its own would leave bytes over; ReadAll returns false for both.
        ASSERT_TRUE(ReadAll(section(k.revision), k.revision, [&] { return c.ReadFromSaveData(); })) << k.revision;
        EXPECT_EQ(c.graphicName, "Chara/old.png");
        EXPECT_EQ(c.direction, 4);
        EXPECT_EQ(c.moveSpeed, 2);
        EXPECT_EQ(c.numbers, std::vector<int32_t>{77});
        EXPECT_EQ(c.walkingAnimation, k.walking) << k.revision;
        EXPECT_EQ(c.blinkPeriod, k.blinkPeriod) << k.revision;
        EXPECT_EQ(c.stepLength, k.stepLength) << k.revision;
        EXPECT_EQ(c.opacityChangeTarget, k.opacityTarget) << k.revision;
        // These layouts carry no pixel offsets, so the drawn position is the plain 10 x 64 = 640.
        EXPECT_EQ(c.fineX, 10 * 64);
    }
}

TEST_F(MapSaveSectionsTest, PlayerRoundTripsFollowersHistoryAndTrail) {
    Game_Player saved;
    Fill(saved, -2);
    // The followers get x 20 to 24, so one restored in the wrong place shows.
    for (size_t i = 0; i < saved.followers.size(); ++i) saved.followers[i].x = int32_t(20 + i);
    saved.singleDirectionMode = 1;
    saved.stepRecorded = 1;
    saved.stepHistory = {2, 4, 6, 8};
    saved.trailX = {1, -1};
    saved.trailY = {3, 0};
    const Bytes bytes = Section([&] { saved.WriteToSaveData(); });
    Game_Player back;
    // Emptied so that the five followers expected below must come from the saved count and not
    // from the new player's own list.
    back.followers.clear();
    ASSERT_TRUE(ReadAll(bytes, 146, [&] { return back.ReadFromSaveData(); }));
    ExpectSameCharacter(saved, back);
    // Stops the test on a wrong count, since the next line reads index 4.
    ASSERT_EQ(back.followers.size(), 5u);
    EXPECT_EQ(back.followers[4].x, 24);
    EXPECT_EQ(back.singleDirectionMode, 1);
    EXPECT_EQ(back.stepRecorded, 1);
    EXPECT_EQ(back.stepHistory, saved.stepHistory);
    EXPECT_EQ(back.trailX, saved.trailX);
    EXPECT_EQ(back.trailY, saved.trailY);
}

// A map state of 3 x 2 tiles with something in every saved part.
void FillMap(Game_MapState& m) {
    m.mapId = 4;
    m.displayX = 128, m.displayY = -64;
    m.mapData.info.width = 3, m.mapData.info.height = 2;
    for (int l = 0; l < 3; ++l) {
        // Layers are indexed by x first, then y: three columns of two tiles. The value 100 x layer
        // + 10 x x + y differs for each tile, so swapped axes or layers show; layer 2 at x 1, y 0
        // holds 210.
        m.mapData.layers[l].assign(3, std::vector<int32_t>(2, 0));
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y) m.mapData.layers[l][size_t(x)][size_t(y)] = 100 * l + 10 * x + y;
    }
    m.baseTileImage = "MapChip/base.png";
    // Names in the first and last of the 31 slots, with empty ones between, show a shift or a lost
    // end of the list.
    m.autotileImages.assign(31, std::string());
    m.autotileImages[0] = "first.png";
    m.autotileImages[30] = "last.png";
    // -1 has all 32 bits set, so a flag saved in fewer bits without its sign would come back
    // different.
    m.chipFlags = {0, 0x20, 0x80, -1};
    MapEvent source;
    InitMapEvent(source);
    m.events.assign(2, Game_Event(4, source));
    m.events[0].x = 6, m.events[1].x = 8, m.events[1].erased = 1;
    // The zoom fields all hold different values, so two that trade places in the section would not
    // pass as equal where they are checked.
    m.zoom.targetX = 1, m.zoom.startX = 2, m.zoom.targetY = 3, m.zoom.startY = 4, m.zoom.targetPercent = 150;
    m.zoom.startPercent = 100, m.zoom.totalFrames = 30, m.zoom.framesLeft = 12;
    m.zoom.currentX = 5, m.zoom.currentY = 6, m.zoom.currentPercent = 120;
}

TEST_F(MapSaveSectionsTest, MapStateRoundTripsWithAndWithoutTileLayers) {
    Game_MapState saved;
    FillMap(saved);
    // The same state is written in both forms. The size is saved either way, so without the layers
    // the read still gives 3 x 2 layers, filled with 0.
    for (bool withoutLayers : {false, true}) {
        const Bytes bytes = Section([&] { saved.WriteToSaveData(withoutLayers); });
        Game_MapState back;
        ASSERT_TRUE(ReadAll(bytes, 146, [&] { return back.ReadFromSaveData(false); })) << withoutLayers;
        EXPECT_EQ(back.mapId, 4);
        EXPECT_EQ(back.displayX, 128);
        EXPECT_EQ(back.displayY, -64);
        EXPECT_EQ(back.GetWidth(), 3);
        EXPECT_EQ(back.GetHeight(), 2);
        // The flag lives in the global engine state, not in the map state read, and must match the
        // form of the section.
        EXPECT_EQ(g_EngineState.layersNotSaved, withoutLayers);
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(back.mapData.layers[l], withoutLayers ? MapLayer(3, std::vector<int32_t>(2, 0))
                                                            : saved.mapData.layers[l]) << l;
        EXPECT_EQ(back.baseTileImage, saved.baseTileImage);
        EXPECT_EQ(back.autotileImages, saved.autotileImages);
        EXPECT_EQ(back.chipFlags, saved.chipFlags);
        ASSERT_EQ(back.events.size(), 2u);   // missing events are added empty and take the saved state
        EXPECT_EQ(back.events[0].x, 6);
        EXPECT_EQ(back.events[1].x, 8);
        EXPECT_EQ(back.events[1].erased, 1);
        EXPECT_EQ(back.zoom.targetPercent, 150);
        EXPECT_EQ(back.zoom.framesLeft, 12);
        EXPECT_EQ(back.zoom.currentPercent, 120);
        EXPECT_TRUE(back.reservedList.empty());
    }
    EXPECT_TRUE(world_.reports.empty());   // the missing-events warning belongs to a live load
}

TEST_F(MapSaveSectionsTest, OldMapSectionsWidenTheirChipFlags) {
    // Revision 99: no size and layers, 7 tile images, chip flags as bytes,
    // no zoom; 20 flags grow to 36 with the autotile slots 16-31 empty.
    Bytes b;
    // Map number and the two display positions, 12 bytes. Newer sections go on with width and
    // height here; this one goes straight to the base tile image.
    PutU32(b, 2), PutU32(b, 8), PutU32(b, 12);
    PutText32(b, "base.png");
    for (int i = 0; i < 7; ++i) PutText32(b, "auto" + std::to_string(i));
    PutU32(b, 20);
    // Each flag is its old index plus 1, so a value tells where it came from after the list has
    // grown.
    for (int i = 0; i < 20; ++i) PutU8(b, uint8_t(i + 1));
    PutU32(b, 0);   // events
    PutU32(b, 0);   // reserved list
    Game_MapState m;
    // The old section fills slots 0 to 6, so a name already in slot 10 must survive the read.
    m.autotileImages[10] = "kept";
    m.tileSets.assign(1, TileSet());
    // Two flags, unlike the 20 in the section, make it plain which list won. Tileset number 0
    // below selects this entry.
    m.tileSets[0].chipFlags = {5, 5};
    m.mapData.info.tileSetNumber = 0;
    ASSERT_TRUE(ReadAll(b, 99, [&] { return m.ReadFromSaveData(false); }));
    EXPECT_EQ(m.autotileImages[6], "auto6");
    EXPECT_EQ(m.autotileImages[10], "kept");
    // Below revision 115 the tileset's own flags are taken afterwards.
    EXPECT_EQ(m.chipFlags, (std::vector<int32_t>{5, 5}));

    m.tileSets.assign(0, TileSet());   // without a tileset the read flags stay
    ASSERT_TRUE(ReadAll(b, 99, [&] { return m.ReadFromSaveData(false); }));
    ASSERT_EQ(m.chipFlags.size(), 36u);
    // The 16 new slots go in after old index 15: flag 15 keeps its place with value 16, and old
    // flag 16, value 17, moves to index 32. Indexes 16 and 31 are the two ends of the empty
    // stretch.
    EXPECT_EQ(m.chipFlags[15], 16);
    EXPECT_EQ(m.chipFlags[16], 0);
    EXPECT_EQ(m.chipFlags[31], 0);
    EXPECT_EQ(m.chipFlags[32], 17);
}

TEST_F(MapSaveSectionsTest, CutOrOverstatedSectionsFailCleanly) {
    Game_MapState saved;
    FillMap(saved);
    const Bytes map = Section([&] { saved.WriteToSaveData(false); });
    // Tries each length from 0 to one byte short of the whole, so the cut falls inside each count,
    // text and list in turn. Each try reads into a new state, free of what the last one left.
    for (size_t cut = 0; cut < map.size(); ++cut) {
        Game_MapState back;
        EXPECT_FALSE(ReadAll(Bytes(map.begin(), map.begin() + cut), 146, [&] { return back.ReadFromSaveData(false); }))
            << cut;
    }
    Game_Player player;
    const Bytes party = Section([&] { player.WriteToSaveData(); });
    for (size_t cut = 0; cut < party.size(); ++cut) {
        Game_Player back;
        EXPECT_FALSE(ReadAll(Bytes(party.begin(), party.begin() + cut), 146, [&] { return back.ReadFromSaveData(); }))
            << cut;
    }
    // Counts and sizes beyond the data: refused before anything is sized.
    struct Case { size_t offset; uint32_t value; } cases[] = {
        {12, 0x10000000},   // width
        {16, 0x7FFFFFFF},   // height
    };
    for (const Case& k : cases) {
        // A new copy for each case, so just one size is overstated at a time. Offsets 12 and 16
        // follow the three 32-bit values at the start of the section.
        Bytes bad = map;
        // Writes the value lowest byte first, as the stream stores it: 0x10000000 becomes 00 00 00
        // 10.
        for (int i = 0; i < 4; ++i) bad[k.offset + size_t(i)] = uint8_t(k.value >> (8 * i));
        Game_MapState back;
        EXPECT_FALSE(ReadAll(bad, 146, [&] { return back.ReadFromSaveData(false); })) << k.offset;
        // The width must still be that of a new map state, which shows that the refused size was
        // not taken over.
        EXPECT_EQ(back.GetWidth(), Game_MapState().GetWidth()) << k.offset;
    }
    Bytes manyFollowers = party;
    // The follower count comes right after the character part, so the length of that part alone is
    // its offset. This needs the call to go by the reference's type; were WriteToSaveData virtual,
    // it would measure the whole player section and `at` would point past its end.
    const size_t at = Section([&] { static_cast<const Game_Character&>(player).WriteToSaveData(); }).size();
    for (int i = 0; i < 4; ++i) manyFollowers[at + size_t(i)] = uint8_t(0x7FFFFFFF >> (8 * i));
    Game_Player back;
    EXPECT_FALSE(ReadAll(manyFollowers, 146, [&] { return back.ReadFromSaveData(); }));
    // Five is what a new player starts with, so the refused count has left the list as it was.
    EXPECT_EQ(back.followers.size(), 5u);
}

} // namespace
