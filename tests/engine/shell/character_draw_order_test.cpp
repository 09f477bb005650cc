// The draw order of characters and middle-layer tile rows on a fixture
// map: 32-pixel chips (bands of 4 pixels, 8 per tile row), a 640 x 480
// screen, a map 20 tiles high, no scroll. A character's band is
// (screen y + 32) / 4 with screen y = fine y / 4.
#include "engine/shell/character_draw_order.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

DrawOrderCharacter At(int screenY, bool below = false, bool above = false) {
    DrawOrderCharacter c;
    c.fineY = screenY * 4;
    c.graphicHeight = 32;
    c.below = below;
    c.above = above;
    c.screenBaseY = screenY + 32;
    return c;
}

std::vector<int> Walk(CharacterDrawOrder& order, int scroll) {
    std::vector<int> codes;
    for (int guard = 0; guard < 1000; ++guard) {
        codes.push_back(order.Next(scroll));
        if (codes.back() == kDrawCodeEnd) break;
    }
    return codes;
}

std::vector<int> Rows(int first, int last) {
    std::vector<int> codes;
    for (int r = first; r <= last; ++r) codes.push_back(kDrawCodeTileRowBase - r);
    return codes;
}

struct Fixture {
    DrawOrderView view;
    SceneCharacters chars;
    Fixture() {
        view.mapHeight = 20;
        chars.events = {
            At(64),                // 0: band 24
            At(64),                // 1: band 24, after event 0
            At(160, true),         // 2: below the characters
            At(32, false, true),   // 3: above the characters
            At(68),                // 4: band 25, one band below row 2's boundary
        };
        for (DrawOrderCharacter& f : chars.followers) f = At(64);
        chars.player = At(64);
    }
};

TEST(CharacterDrawOrder, LevelsBandsAndTileRowsInOrder) {
    Fixture f;
    CharacterDrawOrder order;
    order.SetChipSize(32);
    order.Build(f.view, f.chars);
    std::vector<int> expected = {2, -998};                 // level 0; then the row above the map
    for (int c : Rows(0, 1)) expected.push_back(c);
    for (int c : {0, 1, -15, -14, -13, -12, -11, -10}) expected.push_back(c);   // band 24 in insertion order
    expected.push_back(kDrawCodeTileRowBase - 2);
    expected.push_back(4);                                 // band 25 follows row 2's tiles
    for (int c : Rows(3, 20)) expected.push_back(c);   // i = 168: 168 / 8 - 1
    expected.push_back(3);                                 // level 2 after every tile row
    expected.push_back(kDrawCodeEnd);
    EXPECT_EQ(Walk(order, 0), expected);
}

TEST(CharacterDrawOrder, PlayerLevelFollowsItsFlagsAndTheBandsAreRebuilt) {
    struct Case {
        bool below, above;
        size_t playerIndex;   // where -10 lands in the walk
    };
    // Below: level 0 walks the followers and the player (band 24) before
    // event 2 (band 48). Above: level 2 walks event 3 (band 16) first, then
    // the followers and the player, after the 26 codes of levels 0 and 1.
    const Case cases[] = {{true, false, 5}, {false, true, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.above);
        Fixture f;
        f.chars.player = At(64, c.below, c.above);
        CharacterDrawOrder order;
        order.SetChipSize(32);
        order.Build(f.view, f.chars);
        order.Build(f.view, f.chars);   // a second frame starts from empty bands
        const std::vector<int> codes = Walk(order, 0);
        ASSERT_GT(codes.size(), c.playerIndex);
        EXPECT_EQ(codes[c.playerIndex], kDrawCodePlayer);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kDrawCodePlayer), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
    }
}

TEST(CharacterDrawOrder, BandHeightByChipSize) {
    const int table[][2] = {{16, 2}, {32, 4}, {40, 5}, {48, 8}, {24, 8}};   // other sizes keep the last height
    CharacterDrawOrder order;
    order.bandHeight = 5;
    for (const auto& row : table) {
        order.SetChipSize(row[0]);
        EXPECT_EQ(order.bandHeight, row[1]) << row[0];
    }
}

TEST(CharacterDrawOrder, ScrollIsBroughtIntoTheMap) {
    DrawOrderView v;
    v.mapHeight = 20;   // 640 pixels
    const int table[][2] = {{0, 0}, {400, 100}, {4 * 700, 60}, {-4 * 100, 540}};
    for (const auto& row : table) {
        v.displayY = row[0];
        EXPECT_EQ(NormalizedDrawScroll(v), row[1]) << row[0];
    }
}

TEST(CharacterDrawOrder, OnALoopingMapLowerThanTheScreenCharactersSortOnTheCopyTheyStandOn) {
    // A 9-row map (288 pixels) that loops on the 480-pixel screen shows
    // its rows more than once; a character stands on the copy within half
    // a lap of the screen's middle, feet at 97 .. 384. Feet at 64 are
    // drawn a lap lower, at 352 in screen row 10 (band 88), and sorted
    // there: after the tiles of screen row 9, before those of row 10.
    // Feet at 192 stay in row 5 (band 48). The tile rows go on down the
    // whole screen.
    DrawOrderView view;
    view.mapHeight = 9;
    view.loopsVertically = true;
    SceneCharacters chars;
    chars.events = {At(32), At(160)};
    for (DrawOrderCharacter& f : chars.followers) f = At(160);
    chars.player = At(160);
    CharacterDrawOrder order;
    order.SetChipSize(32);
    order.Build(view, chars);
    const std::vector<int> codes = Walk(order, 0);
    auto at = [&](int code) { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
    auto row = [](int r) { return kDrawCodeTileRowBase - r; };
    EXPECT_GT(at(0), at(row(9)));
    EXPECT_LT(at(0), at(row(10)));
    EXPECT_GT(at(1), at(row(4)));
    EXPECT_LT(at(1), at(row(5)));
    EXPECT_LT(at(row(14)), at(kDrawCodeEnd));
}

TEST(CharacterDrawOrder, OnATallLoopingMapACharacterAcrossTheSeamSortsWhereThePlayerDoes) {
    // A 20-row map (640 pixels) that loops, viewed from its top. A
    // character whose feet lie 0 .. 32 pixels past the map's last row (an
    // event stepping down across the seam, or standing on the lower half of
    // the last row) is drawn on the copy at the screen's top, feet at
    // 0 .. 32 (Game_Character::GetScreenY); the player there has its screen
    // base y in that row. Both sort into the same band, the event first.
    const int feet[] = {656, 664, 672};   // screen y of the unwrapped copy, 16 .. 32 on the screen
    for (int y : feet) {
        SCOPED_TRACE(y);
        DrawOrderView view;
        view.mapHeight = 20;
        view.loopsVertically = true;
        SceneCharacters chars;
        chars.events = {At(y - 32)};
        for (DrawOrderCharacter& f : chars.followers) f = At(160);
        chars.player = At(y - 32);
        chars.player.screenBaseY = y - 640;
        CharacterDrawOrder order;
        order.SetChipSize(32);
        order.Build(view, chars);
        const std::vector<int> codes = Walk(order, 0);
        auto at = [&](int code) { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
        ASSERT_LT(at(0), std::ptrdiff_t(codes.size())) << "the event is drawn";
        EXPECT_EQ(at(0) + 1, at(kDrawCodePlayer));
    }
}

// A map may be millions of rows high (one column of the most cells a map
// file holds): the order is that of any map taller than the rows the walk
// reaches, without bands for the rows it never reaches.
TEST(CharacterDrawOrder, AMapOfMillionsOfRowsOrdersAsATallOne) {
    Fixture tall, huge;
    tall.view.mapHeight = 100;
    huge.view.mapHeight = 4194304;
    CharacterDrawOrder a, b;
    a.SetChipSize(32);
    b.SetChipSize(32);
    a.Build(tall.view, tall.chars);
    b.Build(huge.view, huge.chars);
    EXPECT_EQ(Walk(b, 0), Walk(a, 0));
}

// A scroll of a great distance leaves the view of a looping map far round
// (up to the end of the int range): characters a little above the map's
// first row then lie more than the int range above it, and sort as they do
// in the view the same number of laps back.
TEST(CharacterDrawOrder, AViewScrolledToTheEndOfTheRangeOrdersAsTheSameViewALapOn) {
    Fixture farOff, inside;
    for (Fixture* f : {&farOff, &inside}) {
        f->view.loopsVertically = true;
        f->chars.events.push_back(At(-8));   // stepping up across the seam
        f->chars.events.push_back(At(-1));
    }
    farOff.view.displayY = INT32_MAX;
    inside.view.displayY = INT32_MAX % (4 * 32 * 20);
    CharacterDrawOrder a, b;
    a.SetChipSize(32);
    b.SetChipSize(32);
    a.Build(farOff.view, farOff.chars);
    b.Build(inside.view, inside.chars);
    const int scroll = inside.view.displayY / 4;
    EXPECT_EQ(Walk(a, scroll), Walk(b, scroll));
}

} // namespace
