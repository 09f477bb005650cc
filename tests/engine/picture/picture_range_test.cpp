// The range shows, the range effect, copying and moving onto a span, and
// the start of each effect on one picture.
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/picture/picture_range.h"
#include "picture_fixture.h"
#include <random>
#include <set>

using namespace picture_test;

namespace {

class PictureRangeTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        // These are globals that outlive a test, so the old values are kept in the order event,
        // common event, line; TearDown reads them back by the same positions.
        saved_ = {RunningEventId, RunningCommonEventId, RunningLine};
        RunningEventId = 4, RunningCommonEventId = -1, RunningLine = 12;
        world_.mapId = 9;
    }
    void TearDown() override {
        RunningEventId = saved_[0], RunningCommonEventId = saved_[1], RunningLine = saved_[2];
        PictureTest::TearDown();
    }
    // Shows a string picture on the numbers first to last with everything but the span and the
    // text fixed. A span with first above last shows nothing.
    static void ShowRange(int first, int last, const std::string& text = "t") {
        ShowStringPictureRange(first, last, text, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0);
    }
    std::vector<int> saved_;
};

TEST_F(PictureRangeTest, RangeShowInsertsMissingNumbersInPlace) {
    Insert(3);
    Insert(6).textState.SourceText = "old";
    // Cleared after the inserts, so the 1 checked below has to come from the range show itself.
    pictureListChanged = 0;
    ShowRange(5, 7, "new");
    // 6 existed and only has its text replaced, while 5 and 7 are inserted on either side of it.
    // The list has to stay sorted by number because lookups depend on that order.
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 5, 6, 7}));
    for (int n : {5, 6, 7}) {
        const Game_ScreenPicture* p = Find(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->textState.SourceText, "new") << n;
        EXPECT_EQ(std::vector<int>(p->showOrigin, p->showOrigin + 4), (std::vector<int>{9, 4, -1, 12})) << n;
    }
    // 3 lies outside the span, so its origin is still the default.
    EXPECT_EQ(Find(3)->showOrigin[0], -1);
    EXPECT_EQ(pictureListChanged, 1);
    // The index counts all four pictures, so it was rebuilt after the insertions.
    EXPECT_EQ(g_PictureList.indexedCount, 4);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureRangeTest, ImageAndDividedShowsReachEveryNumber) {
    ShowPictureRange(1, 2, "a.png", 2, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 1);
    ShowDividedPictureRange(4, 4, "b.png", 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0,
                            0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 4}));
    for (int n : {1, 2, 4}) EXPECT_EQ(Find(n)->showOrigin[3], 12) << n;
    TakeReports();   // the files do not exist
}

// The warning depends on the distance between the two ends, whatever their order: 10000 - 0 and 1
// - 10001 both differ by 10000 and are reported, while 1 - 10000 differs by 9999 and is not. A
// warning does not stop the show, so all 10001 pictures are made.
TEST_F(PictureRangeTest, LargeSpansAreWarnedAboutAndCarriedOut) {
    ShowRange(10000, 0);   // reversed: nothing shown, still warned
    EXPECT_TRUE(g_PictureList.pictures.empty());
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location, "10000 - 0");
    world_.reports.clear();
    ShowRange(1, 10001);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location, "1 - 10001");
    EXPECT_EQ(g_PictureList.pictures.size(), 10001u);
    EXPECT_EQ(g_PictureList.pictures.back().number, 10001);
    ShowRange(1, 10000);   // a difference of 9999
    EXPECT_EQ(world_.reports.size(), 1u);
}

TEST_F(PictureRangeTest, MaskSwitchCoversTheSpanOnly) {
    for (int n : {5, 10, 15, 20, 25}) Insert(n);
    // Effect 1001 turns the mask on and 1002 turns it off. Both ends of the span are included, so
    // 10 and 20 change while 5 and 25 do not.
    ApplyPictureRangeEffect(10, 20, 1001, 0, 0, 0, 0);
    std::vector<int> masks;
    for (auto& p : g_PictureList.pictures) masks.push_back(p.maskMode);
    EXPECT_EQ(masks, (std::vector<int>{0, 1, 1, 1, 0}));
    // The ends differ by 4294967293, more than 32 bits can hold as a signed number, so the span's
    // width cannot be taken in plain int arithmetic here.
    ApplyPictureRangeEffect(-2147483647, 2147483646, 1002, 0, 0, 0, 0);
    for (auto& p : g_PictureList.pictures) EXPECT_EQ(p.maskMode, 0);
}

TEST_F(PictureRangeTest, EffectWalkStopsAboveTheSpan) {
    for (int n : {1, 2, 3, 4}) Insert(n);
    ApplyPictureRangeEffect(2, 3, 2, 7, 8, 0, 0);
    EXPECT_EQ(Find(1)->shiftX, 0);
    EXPECT_EQ(Find(2)->shiftX, 7);
    EXPECT_EQ(Find(3)->shiftY, 8);
    EXPECT_EQ(Find(4)->shiftX, 0);
    // The cursor rests at index 1, where number 2 stands, the first picture of the span; going on
    // to number 3 does not carry it along.
    EXPECT_EQ(g_PictureList.cursor, 1);
}

TEST_F(PictureRangeTest, CopyReplacesAndInsertsWithinTheSpan) {
    for (int n : {1, 5, 6, 8}) Insert(n).sourceName = "p" + std::to_string(n);
    Find(1)->delayedInts = {{1, 2}};
    Find(1)->delayedStrings = {{"x"}};
    // Effect 15 copies the picture whose number is the first argument onto the span. 5 and 6 are
    // replaced and 7 is inserted. The copies carry the source's delayed values but take the origin
    // of the running command, and the source keeps its own.
    ApplyPictureRangeEffect(5, 7, 15, 1, 0, 0, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 5, 6, 7, 8}));
    for (int n : {5, 6, 7}) {
        EXPECT_EQ(Find(n)->sourceName, "p1") << n;
        EXPECT_EQ(Find(n)->delayedInts.size(), 1u) << n;
        EXPECT_EQ(Find(n)->showOrigin[3], 12) << n;
    }
    EXPECT_EQ(Find(8)->sourceName, "p8");
    EXPECT_EQ(Find(1)->showOrigin[0], -1);
}

TEST_F(PictureRangeTest, ACopyOverAPictureReleasesTheImageItShowed) {
    AddFile("a.png", 8, 8);
    AddFile("b.png", 8, 8);
    auto show = [](int n, const char* name) {
        Insert(n).Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, name);
    };
    show(1, "a.png");
    show(2, "b.png");
    show(3, "b.png");
    g_PictureList.Update();
    const int b = Find(2)->graphHandle;
    // The arguments are first, last, source and a move flag; with 1 the source is removed.
    CopyPictureToRange(2, 2, 1, 0);
    g_PictureList.Update();
    EXPECT_TRUE(front_.graphs.count(b));   // 3 still shows it
    CopyPictureToRange(3, 3, 1, 0);
    g_PictureList.Update();
    // All three pictures now show a.png and share one cache entry. The entry of b.png goes in the
    // update after its last user was overwritten, not before.
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "a.png");
    EXPECT_FALSE(front_.graphs.count(b));
}

TEST_F(PictureRangeTest, MoveFromInsideTheSpanRemovesTheSourceFirst) {
    for (int n : {5, 6, 7}) Insert(n).sourceName = "p" + std::to_string(n);
    // The source 6 is inside its own target span. It is taken out first and then put back as one
    // of the targets, so no number appears twice and every picture carries p6.
    CopyPictureToRange(5, 7, 6, 1);
    EXPECT_EQ(Numbers(), (std::vector<int>{5, 6, 7}));
    for (int n : {5, 6, 7}) EXPECT_EQ(Find(n)->sourceName, "p6") << n;
    CopyPictureToRange(20, 20, 6, 1);   // moved away
    EXPECT_EQ(Numbers(), (std::vector<int>{5, 7, 20}));
}

TEST_F(PictureRangeTest, ReversedCopySpanCountsUpwardFromFirst) {
    for (int n : {7, 12}) Insert(n).sourceName = "p" + std::to_string(n);
    // Unlike a reversed show, a reversed copy still acts: the distance of 5 is counted upward from
    // 10, giving 10 to 15. The existing 12 is replaced and the source 7 stays.
    CopyPictureToRange(10, 5, 7, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{7, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Find(12)->sourceName, "p7");
}

TEST_F(PictureRangeTest, CopyOfAMissingSourceDoesNothing) {
    CopyPictureToRange(1, 3, 2, 0);   // empty list
    EXPECT_TRUE(g_PictureList.pictures.empty());
    Insert(1);
    CopyPictureToRange(5, 6, 2, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1}));
    // Copying a picture onto just its own number leaves the list as it is.
    CopyPictureToRange(1, 1, 1, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1}));
}

// Random shows, copies, moves and removals against a set of numbers.
TEST_F(PictureRangeTest, ListStaysSortedAndUniqueUnderRandomCommands) {
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A set is sorted and free of duplicates, so comparing it with the list's numbers checks order
    // and uniqueness together.
    std::set<int> model;
    for (int step = 0; step < 400; ++step) {
        const int a = pick(-20, 60), b = pick(-20, 60);
        switch (pick(0, 3)) {
        case 0:
            ShowRange(a, b);
            for (int n = a; n <= b; ++n) model.insert(n);
            break;
        case 1:
        case 2: {
            // One time in five the source is any number in the range and may be missing; otherwise
            // it is one that exists. The test for an empty model comes first because pick needs an
            // upper bound not below its lower one.
            const int source = model.empty() || pick(0, 4) == 0 ? pick(-20, 60)
                                                                : *std::next(model.begin(), pick(0, int(model.size()) - 1));
            const int move = pick(0, 1);
            ApplyPictureRangeEffect(a, b, move ? 16 : 15, source, 0, 0, 0);
            // Mirrors the copy rules: a missing source or a span of just the source changes
            // nothing. The erase precedes the inserts, so a moved source inside the span comes
            // back. Reversed spans count upward, so numbers can reach 60 + 80 = 140.
            if (model.count(source) && !(a == source && b == source)) {
                if (move) model.erase(source);
                for (int k = 0; k <= std::abs(b - a); ++k) model.insert(a + k);
            }
            break;
        }
        default: {
            // What the frame update does with erased pictures.
            auto& v = g_PictureList.pictures;
            v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.number >= a && p.number <= b; }),
                    v.end());
            // Removing pictures directly leaves the index out of date, and the lookups below must
            // be exact.
            g_PictureList.RebuildIndex();
            for (int n = a; n <= b; ++n) model.erase(n);
            break;
        }
        }
        ASSERT_EQ(Numbers(), std::vector<int>(model.begin(), model.end())) << "step " << step;
        // The expected index is the count of numbers below the probe. The probes run from -25 to
        // 59, so some fall below every number and others into gaps.
        for (int probe = -25; probe <= 65; probe += 7) {
            const auto it = model.lower_bound(probe);
            ASSERT_EQ(g_PictureList.FindIndex(probe), int(std::distance(model.begin(), it))) << step;
        }
    }
}

TEST_F(PictureRangeTest, EffectStartsSetTheirMembers) {
    Game_ScreenPicture p;
    p.ApplyEffect(3, 1, 2, 3, 0);
    EXPECT_EQ(p.shakeHalfPeriod, 1);
    EXPECT_EQ(p.shakePhase, 2);
    p.ApplyEffect(1, 200, 0, -200, 10);
    // Per channel, 200 gives 200, 0 gives the neutral 100 and -200 gives 0.
    EXPECT_EQ(p.tint, 200 * 65536 + 100 * 256 + 0);
    EXPECT_EQ(p.tintFrom, 0x646464);
    // Halfway (5 of 10 left) a new tint continues from the middle.
    p.tintFramesLeft = 5;
    p.ApplyEffect(1, 0, 0, 0, 4);
    // Half-way from 100 to 200, 100 and 0 the channels stand at 150, 100 and 50, and the new tint
    // starts there without a jump.
    EXPECT_EQ(p.tintFrom, 150 * 65536 + 100 * 256 + 50);
    EXPECT_EQ(p.tint, 0x646464);
    p.ApplyEffect(0, 1, 3, 401, 6);
    // Each argument is halved, dropping the fraction, and added to 100: 1 gives 100, 3 gives 101,
    // and 401 gives 300, which is kept to 200.
    EXPECT_EQ(p.flashColor, 100 * 65536 + 101 * 256 + 200);
    p.ApplyEffect(8 + 2, 2, 5, 0, 7);
    EXPECT_EQ(p.animMode, 2);
    EXPECT_EQ(p.animCurrent, 2);
    EXPECT_EQ(p.animTimer, 7);
}

TEST_F(PictureRangeTest, ContinuingEffectsStartFromTheCurrentValue) {
    Game_ScreenPicture p;
    p.ApplyEffect(2, 100, -40, 0, 10);
    p.shiftFramesLeft = 4;   // 60 % of the way: (60, -24)
    p.ApplyEffect(2, 0, 0, 0, 10);
    EXPECT_EQ(p.shiftXFrom, 60);
    EXPECT_EQ(p.shiftYFrom, -24);
    // Scaling from rest takes the new centre as its start.
    p.ApplyEffect(4, 30, 40, 200, 10);
    EXPECT_EQ(p.scaleCenterXFrom, 30);
    EXPECT_EQ(p.scalePercentFrom, 100);
    p.scaleFramesLeft = 5;   // percent now 150, centre (30, 40)
    // The centre's start and target are both (30, 40), so it has not moved half-way through, while
    // the percent has gone from 100 to 150. Both become the start of the new scaling.
    p.ApplyEffect(4, 0, 0, 100, 10);
    EXPECT_EQ(p.scalePercentFrom, 150);
    EXPECT_EQ(p.scaleCenterXFrom, 30);
    EXPECT_EQ(p.scaleCenterX, 0);
}

// Effect values come from variables: a change from -2e9 to 2e9 stopped
// half-way stands at 0, though the two differ by more than 31 bits.
TEST_F(PictureRangeTest, ContinuingEffectsOfFarApartValuesStartWhereTheyStand) {
    Game_ScreenPicture p;
    // With 0 frames the shift stands at its target at once, so the next one starts from these
    // values.
    p.ApplyEffect(2, -2000000000, 2000000000, 0, 0);
    p.ApplyEffect(2, 2000000000, -2000000000, 0, 10);
    // -2000000000 + 4000000000 x 5 / 10 = 0; the difference of 4000000000 needs more than 32 bits.
    p.shiftFramesLeft = 5;
    p.ApplyEffect(2, 0, 0, 0, 10);
    EXPECT_EQ(p.shiftXFrom, 0);
    EXPECT_EQ(p.shiftYFrom, 0);
}

TEST_F(PictureRangeTest, FrameCountsFollowTheFrameFactor) {
    FrameInterval = 2;
    // Positive counts are divided by the factor and rounded down, but never below 1, so a short
    // effect still takes a frame. Zero and negative counts pass unchanged.
    struct Case { int f, want; } cases[] = {{1, 1}, {3, 1}, {10, 5}, {0, 0}, {-4, -4}};
    for (auto c : cases) {
        Game_ScreenPicture p;
        p.ApplyEffect(13, 90, 0, 0, c.f);
        EXPECT_EQ(p.extraAngleFrames, c.want) << c.f;
    }
}

TEST_F(PictureRangeTest, ResetKeepsFiltersMoviesMaskAndKey) {
    Game_ScreenPicture p;
    p.ApplyEffect(12, 50, 60, 0, 5);
    p.ApplyEffect(1, 10, 10, 10, 5);
    p.extraZoomActive = 1;
    p.filterOps = {{3, 0, 0, 0, 0}};
    // Values other than the defaults, so that keeping them can be told from resetting them.
    p.maskMode = 1, p.drawOrderKey = 4, p.movieSpeed = 50;
    p.ApplyEffect(25, 0, 0, 0, 0);
    EXPECT_EQ(p.extraZoomX, 100);
    EXPECT_EQ(p.extraZoomYFrom, 100);
    EXPECT_EQ(p.tint, 0x646464);
    EXPECT_EQ(p.extraZoomActive, 0);
    EXPECT_EQ(p.filterOps.size(), 1u);
    EXPECT_EQ(p.maskMode, 1);
    EXPECT_EQ(p.drawOrderKey, 4);
    EXPECT_EQ(p.movieSpeed, 50);
}

TEST_F(PictureRangeTest, DrawOrderKeyAndMovieControls) {
    Game_ScreenPicture p;
    p.graphHandle = front_.NewGraph({4, 4});
    drawOrderKeyed = 0;
    // A key of 0 marks the list as changed without switching keyed drawing on; the -3 below
    // switches it on.
    p.ApplyEffect(28, 0, 0, 0, 0);
    EXPECT_EQ(drawOrderKeyed, 0);
    EXPECT_EQ(pictureListChanged, 1);
    p.ApplyEffect(28, -3, 0, 0, 0);
    EXPECT_EQ(drawOrderKeyed, 1);
    EXPECT_EQ(p.drawOrderKey, -3);

    const std::string g = std::to_string(p.graphHandle);
    p.ApplyEffect(18, 150, 0, 0, 0);
    p.ApplyEffect(18, 0, 0, 0, 0);
    p.ApplyEffect(19, 2500, 0, 0, 0);
    g_SystemState.bgmMasterVolume = 50;
    p.ApplyEffect(20, 80, 0, 0, 0);   // v = 100 - 40 = 60: 10000 - 216000 / 100
    // The whole log is compared, so the order counts and an extra call would fail. A speed of 150
    // is sent as 1500, and a speed of 0 pauses instead of playing.
    EXPECT_EQ(front_.calls, (std::vector<std::string>{"speed " + g + " 1500", "play " + g, "pause " + g,
                                                      "seek " + g + " 2500", "volume 7840 " + g}));
    EXPECT_EQ(p.moviePlaying, 0);
    EXPECT_EQ(p.movieSpeed, 0);
    EXPECT_EQ(p.movieSeek, 2500);
    EXPECT_EQ(p.movieVolume, 80);
}

// Effect 20 with script values at the extremes: the base 100 - a1 x M / 100
// is kept to -100 .. 100, so the volume stays between silence (10000 -
// 1000000 / 100 = 0) and twice the full volume (20000).
TEST_F(PictureRangeTest, MovieVolumeOfExtremeValuesStaysInItsRange) {
    // The product of volume and master can exceed 32 bits, as in INT32_MAX x 100. Without the
    // limits, v = -200 would send 10000 + 8000000 / 100 = 90000; kept to -100 it sends 20000.
    struct Case {
        int32_t volume, master;
        int sent;
    } cases[] = {
        {100, 100, 10000},          // v = 0
        {0, 100, 0},                // v = 100: silence
        {INT32_MAX, 100, 20000},    // v far below -100
        {INT32_MIN, 100, 0},        // v far above 100
        {300, 100, 20000},          // v = -200
        {80, INT32_MAX, 20000},
        {50, 100, 8750},            // v = 50: 10000 - 125000 / 100
    };
    Game_ScreenPicture p;
    p.graphHandle = front_.NewGraph({4, 4});
    const std::string g = std::to_string(p.graphHandle);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " at master " << c.master);
        g_SystemState.bgmMasterVolume = c.master;
        // The log grows over the cases, and each must send exactly one call.
        front_.calls.clear();
        p.ApplyEffect(20, c.volume, 0, 0, 0);
        EXPECT_EQ(front_.calls, (std::vector<std::string>{"volume " + std::to_string(c.sent) + " " + g}));
    }
}

TEST_F(PictureRangeTest, EffectOriginIsRecordedInTestPlayOnly) {
    Game_ScreenPicture p;
    p.ApplyEffect(99, 0, 0, 0, 0);
    EXPECT_EQ(p.effectOrigin[0], -1);
    // The same effect is applied twice, so only the test play switch can account for the origin
    // being recorded the second time.
    world_.testPlay = true;
    p.ApplyEffect(99, 0, 0, 0, 0);
    EXPECT_EQ(std::vector<int>(p.effectOrigin, p.effectOrigin + 4), (std::vector<int>{9, 4, -1, 12}));
}

} // namespace
