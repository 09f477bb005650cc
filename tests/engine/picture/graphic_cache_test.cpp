// The engine's image loading: what is cached for a name, how images are cut
// into pieces, the reports of missing and unreadable files, the reload of
// every cached image and the divided load into a caller's list.
#include "engine/picture/graphic_cache.h"
#include "picture_fixture.h"

using namespace picture_test;

namespace {

// Message of LoadGraphic's report for a missing file. It contains no name; the report's location
// carries that.
const char kNotFound[] = "■LoadGraphic error:以下のファイルが見つかりません";
// Detail text of the missing-file report; the reports for files that exist but cannot be read have
// other details.
const char kFatalRisk[] = "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります";

// Keeps the tests apart although the cache is one global object: it is emptied before and after
// each test, so entry counts and handles belong to the running test alone.
class GraphicCacheTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        ReleaseCachedGraphics();
    }
    // The cache is released before the base class cleans up, because releasing deletes images
    // through the graphics calls.
    void TearDown() override {
        ReleaseCachedGraphics();
        PictureTest::TearDown();
    }
    // The handles cached for a name: the whole image at index 0, then its pieces row by row.
    // nameIndex gives the position shared by `entries`, `xCounts` and `yCounts`. The result refers
    // into the global cache, so a test that needs the old handles after a reload must copy them;
    // an uncached name throws.
    static const std::vector<int>& Entry(const std::string& name) {
        return g_GraphicCache.entries.at(size_t(g_GraphicCache.nameIndex.at(name)));
    }
};

TEST_F(GraphicCacheTest, PiecesAreCutByCountsOrByPieceSize) {
    // With `pixels` 1 the two numbers are a piece size, otherwise they are counts. For 100 x 64
    // and size 32 the columns are 100 / 32 = 3, and each is 100 / 3 = 33 wide, so pieces may be
    // larger than requested. A size of 0, or one above the image's, gives no pieces but still a
    // successful load.
    struct Case {
        int w, h, first, second, pixels;
        int X, Y, pw, ph;
    } cases[] = {
        {100, 64, 32, 32, 1, 3, 2, 33, 32},   // 100 / (100 / 32) = 33
        {64, 32, 4, 2, 0, 4, 2, 16, 16},
        {30, 30, 3, 1, 0, 3, 1, 10, 30},
        {20, 20, 32, 32, 1, 0, 0, 0, 0},      // pieces larger than the image
        {20, 20, 0, 0, 1, 0, 0, 0, 0},        // a piece size of 0
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "img" + std::to_string(n++) + ".png";
        AddFile(name, c.w, c.h);
        ASSERT_TRUE(LoadGraphic(c.first, c.second, c.pixels, name)) << name;
        const int index = g_GraphicCache.nameIndex.at(name);
        EXPECT_EQ(g_GraphicCache.xCounts[size_t(index)], c.X) << name;
        EXPECT_EQ(g_GraphicCache.yCounts[size_t(index)], c.Y) << name;
        const std::vector<int>& e = Entry(name);
        // One handle for the whole image plus the pieces: 1 + 3 * 2 = 7 in the first case, and 1
        // where no pieces are cut.
        ASSERT_EQ(e.size(), size_t(1 + c.X * c.Y)) << name;
        EXPECT_EQ(front_.graphs.at(e[0]).width, c.w);
        // Does not run when the counts are 0, which also keeps the % and / by c.X from dividing by
        // zero.
        for (int k = 0; k < c.X * c.Y; ++k) {
            const FakeGraph& g = front_.graphs.at(e[size_t(1 + k)]);
            EXPECT_EQ(g.source, e[0]);
            // Column times piece width. In the first case piece 4 lies in column 4 % 3 = 1 and row
            // 4 / 3 = 1, so it starts at x 33, y 32.
            EXPECT_EQ(g.x, k % c.X * c.pw) << name << " piece " << k;
            EXPECT_EQ(g.y, k / c.X * c.ph) << name << " piece " << k;
            EXPECT_EQ(g.width, c.pw);
            EXPECT_EQ(g.height, c.ph);
        }
    }
    EXPECT_EQ(int(g_GraphicCache.entries.size()), n);
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(GraphicCacheTest, ACachedNameKeepsItsFirstDivisions) {
    AddFile("a.png", 64, 64);
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
    const std::vector<int> first = Entry("a.png");
    const size_t opened = front_.opened.size();
    // Succeeds but ignores the new 4 x 4 division: the entry keeps its 5 handles from the 2 x 2
    // load.
    EXPECT_TRUE(LoadGraphic(4, 4, 0, "a.png"));
    EXPECT_EQ(Entry("a.png"), first);
    EXPECT_EQ(front_.opened.size(), opened);   // not read again
    EXPECT_EQ(CachedGraphic("a.png"), first[0]);
    EXPECT_EQ(CachedGraphic("b.png"), 0);
}

TEST_F(GraphicCacheTest, FailedLoadsAreReportedAndNothingIsCached) {
    AddFile("clip.Mp4", 10, 10);
    AddFile("abc", 10, 10);
    // These files exist but cannot be loaded as images, which leads to other reports than a
    // missing file. "clip.Mp4" must be recognised as a video despite its mixed case, and "abc" has
    // no extension to look at.
    front_.unreadable = {DataFolderPath + "clip.Mp4", DataFolderPath + "abc"};

    // An empty name fails without a report, so the list below starts with the missing file.
    EXPECT_FALSE(LoadGraphic(1, 1, 0, ""));
    EXPECT_TRUE(world_.reports.empty());

    EXPECT_FALSE(LoadGraphic(1, 1, 0, "pic/missing.png"));
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "clip.Mp4"));
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "abc"));
    ASSERT_EQ(world_.reports.size(), 3u);
    EXPECT_EQ(world_.reports[0].message, kNotFound);
    EXPECT_EQ(world_.reports[0].location, "■エラー:「pic/missing.png」が見つかりません\n");
    EXPECT_EQ(world_.reports[0].detail, kFatalRisk);
    EXPECT_EQ(world_.reports[1].message, "■LoadGraphic error:動画ファイルは読み込めません");
    EXPECT_EQ(world_.reports[1].location, "clip.Mp4");
    EXPECT_EQ(world_.reports[1].detail, "");
    EXPECT_EQ(world_.reports[2].message, "【アクセスエラー】ファイルにアクセスできませんでした。 ");
    EXPECT_EQ(world_.reports[2].location,
              "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。");
    EXPECT_EQ(world_.reports[2].detail, "abc");
    EXPECT_TRUE(g_GraphicCache.entries.empty());
    // A failed load must close the file it opened.
    EXPECT_EQ(front_.openFiles, 0);
}

TEST_F(GraphicCacheTest, NamesOutsideTheDataFolderAreNotOpened) {
    // Entered directly because AddFile puts the data folder in front of the name. The file exists
    // at its absolute path, so only the name can be the reason for refusing it.
    front_.files["C:\\pic.png"] = {8, 8};
    AddFile("../pic.png", 8, 8);
    // The last name climbs out only after entering a folder, so looking at the start of a name is
    // not enough.
    for (const char* name : {"C:\\pic.png", "../pic.png", "a/../../pic.png"}) {
        EXPECT_FALSE(LoadGraphic(1, 1, 0, name)) << name;
        EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, name), -1) << name;
    }
    EXPECT_TRUE(front_.opened.empty());
    // Six calls give three reports, because the fourth argument `true` keeps LoadDividedGraphic
    // silent.
    ASSERT_EQ(world_.reports.size(), 3u);   // the cache reports them as missing
    EXPECT_EQ(world_.reports[0].location, "■エラー:「C:\\pic.png」が見つかりません\n");
}

TEST_F(GraphicCacheTest, ReloadRemakesEntriesUntilTheFirstMissingFile) {
    for (const char* name : {"a.png", "b.png", "c.png"}) AddFile(name, 32, 32);
    for (const char* name : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(LoadGraphic(2, 2, 0, name));
    // Copies, since the reload below replaces the handles in the cache.
    const std::vector<int> a = Entry("a.png"), c = Entry("c.png");

    // Mode 0 loads into the whole images, which keep their handles.
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(front_.calls, (std::vector<std::string>{"reload D:/game/Data/a.png " + std::to_string(a[0]),
                                                      "reload D:/game/Data/b.png " + std::to_string(Entry("b.png")[0]),
                                                      "reload D:/game/Data/c.png " + std::to_string(c[0])}));
    EXPECT_EQ(Entry("a.png"), a);

    front_.files.erase(DataFolderPath + "b.png");
    front_.deleted.clear();
    EXPECT_FALSE(ReLoadGraphic(1));
    // Only the handles of a.png are deleted: b.png is found missing before its images are touched,
    // and c.png is never reached.
    EXPECT_EQ(front_.deleted, a);                 // whole image first, then the pieces
    const std::vector<int>& remade = Entry("a.png");
    ASSERT_EQ(remade.size(), 5u);
    EXPECT_GT(remade[0], c.back());
    // Index 4 is the fourth piece, in column 1 of a 2 x 2 division of 32 pixels, so it starts at
    // 16.
    EXPECT_EQ(front_.graphs.at(remade[4]).x, 16);   // pieces cut with the stored counts
    EXPECT_EQ(Entry("c.png"), c);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "■ReLoadGraphic error:ファイル D:/game/Data/b.png が見つかりません\nb.png");
    EXPECT_EQ(world_.reports[0].location, "ファイル読み込みエラー");
    EXPECT_EQ(world_.reports[0].detail, "");

    front_.deleted.clear();
    EXPECT_TRUE(ReleaseCachedGraphics());
    // Three entries of 1 + 4 handles each, so b.png still held its old images after the failed
    // reload.
    EXPECT_EQ(front_.deleted.size(), 15u);
    EXPECT_TRUE(g_GraphicCache.entries.empty() && g_GraphicCache.nameIndex.empty());
    EXPECT_TRUE(g_GraphicCache.xCounts.empty() && g_GraphicCache.yCounts.empty());
}

TEST_F(GraphicCacheTest, DividedLoadsFillTheCallersList) {
    AddFile("win.png", 48, 96);
    AddFile("bad.png", 48, 96);
    front_.unreadable.insert(DataFolderPath + "bad.png");

    std::vector<int> list{5, 6};
    const int whole = LoadDividedGraphic(1, 1, &list, false, "win.png");
    EXPECT_NE(whole, -1);
    EXPECT_EQ(list, (std::vector<int>{5, 6}));    // one piece: the list stays

    // The new handle shows that the same file is loaded again and not taken from a cache. The
    // list's old contents are replaced by 1 + 3 * 6 = 19 handles.
    EXPECT_EQ(LoadDividedGraphic(3, 6, &list, false, "win.png"), whole + 1);
    ASSERT_EQ(list.size(), 19u);
    // Index 18 is piece 17: column 17 % 3 = 2 and row 17 / 3 = 5, with pieces of 16 x 16, give x
    // 32 and y 80.
    EXPECT_EQ(front_.graphs.at(list[18]).x, 32);
    EXPECT_EQ(front_.graphs.at(list[18]).y, 80);
    EXPECT_EQ(front_.graphs.at(list[18]).height, 16);

    EXPECT_EQ(LoadDividedGraphic(3, 3, &list, true, "none.png"), -1);
    EXPECT_TRUE(world_.reports.empty());
    EXPECT_EQ(LoadDividedGraphic(3, 3, &list, false, "none.png"), -1);
    EXPECT_EQ(LoadDividedGraphic(3, 3, &list, false, "bad.png"), -1);
    // A failed divided load still sizes the list for 3 x 3 pieces plus the whole image and fills
    // it with -1, so no handles of the earlier load remain in it.
    EXPECT_EQ(list, std::vector<int>(10, -1));
    ASSERT_EQ(world_.reports.size(), 2u);
    EXPECT_EQ(world_.reports[0].message, "■ファイル D:/game/Data/none.png (分割 3,3)が見つかりません\n");
    EXPECT_EQ(world_.reports[0].location, "ファイル読み込みエラー");
    EXPECT_EQ(world_.reports[1].message, "【ERROR】 ファイル[ bad.png ]が正常に読み込めませんでした。");
    EXPECT_EQ(world_.reports[1].location, "");
    EXPECT_EQ(front_.openFiles, 0);
}

} // namespace
