// The picture record's defaults and the sorted picture list with its
// sampled index.
#include "picture_fixture.h"

using namespace picture_test;

namespace {

Game_PictureList ListOf(std::initializer_list<int> numbers) {
    Game_PictureList l;
    for (int n : numbers) {
        Game_ScreenPicture p;
        p.number = n;
        l.pictures.push_back(p);
    }
    l.RebuildIndex();
    return l;
}

class PictureListTest : public PictureTest {};

TEST_F(PictureListTest, NewPictureHasTheDocumentedDefaults) {
    Game_ScreenPicture p;
    EXPECT_EQ(p.number, -1);
    EXPECT_EQ(p.hidden, 1);
    EXPECT_EQ(p.pattern, 1);
    EXPECT_EQ(p.tint, 0x646464);
    EXPECT_EQ(p.scalePercent, 100);
    EXPECT_EQ(p.extraZoomYFrom, 100);
    EXPECT_EQ(p.filterGraph, -1);
    EXPECT_EQ(p.savedGraphHandle, -1);
    EXPECT_EQ(p.shapeKind, -1);
    EXPECT_EQ(p.shapeFilled, 1);
    EXPECT_EQ(p.drawnOpacity, -1);
    EXPECT_EQ(p.lineWidth, 1);
    EXPECT_DOUBLE_EQ(p.zoomY, 100.0);
    EXPECT_DOUBLE_EQ(p.screenRect[3], -100.0);
    EXPECT_EQ(p.showOrigin[0], -1);
    // Members the commands set before use are zero, never stray bytes.
    EXPECT_EQ(p.movieVolume, 0);
    EXPECT_EQ(p.movieSpeed, 0);
    EXPECT_DOUBLE_EQ(p.cornerXFrom[2], 0.0);
}

TEST_F(PictureListTest, LookupFindsTheFirstNumberNotBelow) {
    Game_PictureList l;
    for (int n = 1; n <= 100; ++n) {
        Game_ScreenPicture p;
        p.number = n;
        l.pictures.push_back(p);
    }
    l.RebuildIndex();
    struct Case { int n, want; } cases[] = {{50, 49}, {0, 0}, {1, 0}, {100, 99}, {101, 100}, {-5, 0}};
    for (auto c : cases) {
        int out = -7;
        EXPECT_EQ(l.FindIndex(c.n, &out), c.want) << c.n;
        EXPECT_EQ(out, c.want) << c.n;
    }
}

TEST_F(PictureListTest, EmptyListFindsZeroAndRebuildKeepsSamples) {
    Game_PictureList l = ListOf({4, 8});
    l.pictures.clear();
    l.RebuildIndex();
    EXPECT_EQ(l.indexedCount, 0);
    EXPECT_EQ(l.sampleNumbers[30], 8);   // left as they were
    EXPECT_EQ(l.FindIndex(1000), 0);
}

TEST_F(PictureListTest, SamplesOfTenPictures) {
    Game_PictureList l = ListOf({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    EXPECT_EQ(l.indexedCount, 10);
    // Sample j - 1 names the picture at floor(10 j / 32).
    for (int j = 1; j <= 31; ++j) EXPECT_EQ(l.sampleNumbers[j - 1], 10 * (10 * j / 32 + 1)) << j;
    EXPECT_EQ(l.sampleNumbers[0], 10);
    EXPECT_EQ(l.sampleNumbers[2], 10);
    EXPECT_EQ(l.sampleNumbers[30], 100);
}

TEST_F(PictureListTest, LookupStaysExactAfterInsertionsWithoutRebuild) {
    Game_PictureList l;
    for (int n = 0; n < 64; ++n) {
        Game_ScreenPicture p;
        p.number = 10 * n;
        l.pictures.push_back(p);
    }
    l.RebuildIndex();
    Game_ScreenPicture p;
    p.number = 5;
    l.pictures.insert(l.pictures.begin() + 1, p);
    p.number = 3;
    l.pictures.insert(l.pictures.begin() + 1, p);
    EXPECT_EQ(l.FindIndex(5), 2);
    EXPECT_EQ(l.FindIndex(320), 34);   // 320 was at 32, two inserted before it
    EXPECT_EQ(l.FindIndex(635), 66);
    // One removal: still exact.
    l.pictures.erase(l.pictures.begin() + 10);   // number 80
    EXPECT_EQ(l.FindIndex(320), 33);
    // Many removals without a rebuild never answer beyond the end.
    l.pictures.resize(3);
    EXPECT_LE(l.FindIndex(10000), 3);
}

TEST_F(PictureListTest, CopyAndMoveCarryPicturesAndIndex) {
    Game_PictureList a = ListOf({1, 2, 3});
    a.cursor = 2;
    a.pictures[1].graphHandle = 1234;
    a.pictures[1].cellHandles[0] = {5, 6};
    Game_PictureList b;
    b = a;
    EXPECT_EQ(Numbers(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b.cursor, 2);
    EXPECT_EQ(b.pictures[1].cellHandles[0], (std::vector<int32_t>{5, 6}));
    Game_PictureList c;
    c = std::move(b);
    EXPECT_EQ(Numbers(c), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(b.pictures.empty());
    EXPECT_EQ(b.indexedCount, 3);   // the source keeps its index copies
    EXPECT_EQ(c.sampleNumbers[30], 3);
}

TEST_F(PictureListTest, ClearReleasesTheCacheOnlyWhenAsked) {
    const int graph = front_.NewGraph({4, 4});
    PictureImageEntry e;
    e.name = "a.png";
    e.graph = graph;
    e.cells = {front_.NewGraph({2, 4, graph}), front_.NewGraph({2, 4, graph, 2})};
    PictureImageCache.push_back(e);
    Insert(1).graphHandle = graph;
    Game_PictureList snapshot = g_PictureList;
    snapshot.Clear(false);
    EXPECT_EQ(PictureImageCache.size(), 1u);
    EXPECT_TRUE(front_.graphs.count(graph));
    {
        Game_ScreenPicture copy = g_PictureList.pictures[0];
    }
    EXPECT_TRUE(front_.graphs.count(graph));   // a copy's end deletes nothing
    g_PictureList.cursor = 1;
    g_PictureList.Clear(true);
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_FALSE(front_.graphs.count(graph));
    EXPECT_TRUE(front_.graphs.empty());
    EXPECT_EQ(g_PictureList.cursor, 1);
    EXPECT_EQ(g_PictureList.indexedCount, 0);
}

TEST_F(PictureListTest, ClearingTheLiveListDeletesFilteredCopies) {
    // The title and the reset key clear the live list: the filtered copies
    // are the pictures' own and go with them. A snapshot shares them with
    // the live pictures it was copied from and deletes nothing.
    AddFile("a.png", 8, 8);
    Insert(1).Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "a.png");
    Find(1)->ApplyEffect(24, 0, 0, 0, 0);
    const int copy = Find(1)->filterGraph;
    ASSERT_NE(copy, -1);
    Game_PictureList snapshot = g_PictureList;
    snapshot.Clear(false);
    EXPECT_TRUE(front_.graphs.count(copy));
    g_PictureList.Clear(true);
    EXPECT_TRUE(front_.graphs.empty());
}

TEST_F(PictureListTest, PictureCodeTextReadsTheLiveList) {
    Insert(3).sourceName = "a.png";
    Game_ScreenPicture& s = Insert(5);
    s.isString = 1;
    // The prepared text the picture was given, not the text it shows
    // until its next drawing restarts it.
    s.textState.SourceText = "hello";
    s.textState.Text = "earlier";
    std::string t;
    ASSERT_TRUE(LookUpPictureCodeText(3, &t));
    EXPECT_EQ(t, "a.png");
    ASSERT_TRUE(LookUpPictureCodeText(5, &t));
    EXPECT_EQ(t, "hello");
    EXPECT_FALSE(LookUpPictureCodeText(4, &t));
}

TEST_F(PictureListTest, DrawOrderComparesKeyThenNumber) {
    Game_ScreenPicture a, b;
    a.number = 5, b.number = 2;
    EXPECT_TRUE(ComparePictureDrawOrder(b, a));
    a.drawOrderKey = -1;
    EXPECT_TRUE(ComparePictureDrawOrder(a, b));
    EXPECT_FALSE(ComparePictureDrawOrder(a, a));
}

} // namespace
