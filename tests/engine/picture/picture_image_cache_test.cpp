// Picture image sources and the shared image cache; the release of unused
// images, the purge and reload of one name, the reload of everything and
// the filtered copies.
#include "data/path_utils.h"
#include "engine/picture/picture_range.h"
#include "engine/picture/text_expansion.h"
#include "engine/state/game_variable_store.h"
#include "picture_fixture.h"

using namespace picture_test;

namespace {

class PictureImageTest : public PictureTest {
protected:
    // A live picture n showing `name` with dx x dy cells.
    Game_ScreenPicture& Shown(int n, const std::string& name, int dx = 1, int dy = 1) {
        Game_ScreenPicture& p = Insert(n);
        EXPECT_TRUE(p.LoadImage(dx, dy, name)) << name;
        p.sourceName = name;
        p.hidden = 0;
        return p;
    }
    bool Live(int graph) const { return front_.graphs.count(graph) > 0; }
};

TEST_F(PictureImageTest, PicturesOfOneNameAndCountsShareAnEntry) {
    AddFile("a.png", 64, 32);
    Shown(1, "a.png", 2, 1);
    Shown(2, "a.png", 2, 1);
    Game_ScreenPicture& p1 = *Find(1);
    Game_ScreenPicture& p2 = *Find(2);
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(p1.graphHandle, p2.graphHandle);
    EXPECT_EQ(p1.cellHandles[0], p2.cellHandles[0]);
    ASSERT_EQ(p1.cellHandles[0].size(), 2u);
    const FakeGraph& second = front_.graphs[p1.cellHandles[0][1]];
    EXPECT_EQ(second.x, 32);
    EXPECT_EQ(second.width, 32);
    EXPECT_EQ(second.source, p1.graphHandle);
    EXPECT_EQ(p1.cellWidth, 32);
    EXPECT_EQ(p1.imageWidth, 64);
    Shown(3, "a.png", 1, 1);
    EXPECT_EQ(PictureImageCache.size(), 2u);
    EXPECT_EQ(front_.openFiles, 0);   // every file closed again
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, MyGamesNamesAreStoredWithoutThePlaceholder) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p1 = Shown(1, "a.png");
    Game_ScreenPicture& p2 = Insert(2);
    ASSERT_TRUE(p2.LoadImage(1, 1, "<<MYGAMES>>a.png"));
    EXPECT_EQ(p2.graphHandle, Find(1)->graphHandle);
    EXPECT_EQ(PictureImageCache.size(), 1u);
    (void)p1;
}

TEST_F(PictureImageTest, NamesWithValueCodesAreFoundAfterExpansion) {
    g_VariableStore.variableBlocks.assign(10, std::vector<int32_t>(100));
    SetVariable(2000001, 7);
    std::string probe = "p\\v[1].png";
    const std::string expanded = ExpandSpecialCharacters(probe, -1, -1, -1, true, false, nullptr, nullptr, false);
    ASSERT_EQ(expanded, "p7.png");
    AddFile("p7.png", 8, 8);
    Shown(1, "p\\v[1].png");
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "p7.png");
    Shown(2, "p\\v[1].png");   // the unexpanded name misses the cache
    EXPECT_EQ(PictureImageCache.size(), 2u);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, TooManyDivisionsGiveOneCellAndKeepTheKey) {
    AddFile("w.png", 100, 50);
    Game_ScreenPicture& p = Shown(1, "w.png", 200, 1);
    auto reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("200"), std::string::npos);
    EXPECT_EQ(p.divisionsX, 1);
    EXPECT_EQ(p.cellWidth, 100);
    EXPECT_EQ(p.cellHandles[0].size(), 1u);
    EXPECT_EQ(PictureImageCache[0].divisionsX, 200);
    Game_ScreenPicture& q = Shown(2, "w.png", 200, 1);
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(q.divisionsX, 200);
    EXPECT_EQ(q.cellHandles[0].size(), 1u);
    Game_ScreenPicture& z = Shown(3, "w.png", 0, 3);   // no error, no cells
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(z.cellWidth, 100);
    EXPECT_TRUE(z.cellHandles[0].empty());
}

TEST_F(PictureImageTest, NewEntriesStartTheirMovieAtTheBgmVolume) {
    struct Case { int bgm, volume; } cases[] = {{100, 10000}, {50, 8750}, {80, 9920}, {0, 0}, {120, 10080}};
    int n = 0;
    for (auto c : cases) {
        SCOPED_TRACE(c.bgm);
        g_SystemState.bgmMasterVolume = c.bgm;
        const std::string name = "m" + std::to_string(n) + ".ogv";
        AddFile(name, 16, 16);
        front_.calls.clear();
        Game_ScreenPicture& p = Shown(++n, name);
        const std::string g = std::to_string(p.graphHandle);
        EXPECT_EQ(front_.calls, (std::vector<std::string>{"play " + g, "volume " + std::to_string(c.volume) + " " + g}));
        EXPECT_EQ(p.isMovie, 1);
        EXPECT_EQ(p.moviePlaying, 1);
        EXPECT_EQ(p.movieSpeed, 100);
    }
    AddFile("movie_loop.ogv", 4, 4);
    AddFile("movie_Loop.ogv", 4, 4);
    EXPECT_EQ(Shown(20, "movie_loop.ogv").movieLoop, 1);
    EXPECT_EQ(Shown(21, "movie_Loop.ogv").movieLoop, 0);
    EXPECT_EQ(PictureImageCache.back().flags, 1);
    front_.calls.clear();
    Shown(22, "movie_loop.ogv");   // a hit starts nothing
    EXPECT_TRUE(front_.calls.empty());
}

TEST_F(PictureImageTest, MissingFilesAreReportedAndChangeNothing) {
    Game_ScreenPicture& p = Insert(1);
    p.graphHandle = 55;
    EXPECT_FALSE(p.LoadImage(1, 1, "none.png"));
    auto r = world_.reports;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message, "【ピクチャ表示】ファイル読み込みエラー");
    EXPECT_EQ(r[0].location, "D:/game/Data/none.png が見つかりません");
    EXPECT_EQ(p.graphHandle, 55);
    EXPECT_TRUE(PictureImageCache.empty());
    world_.reports.clear();
    EXPECT_FALSE(p.LoadImage(1, 1, ""));
    EXPECT_FALSE(p.LoadImage(1, 1, "<<ERROR>>"));
    EXPECT_TRUE(world_.reports.empty());
    // A file that opens but is no image.
    AddFile("bad.png", 1, 1);
    front_.unreadable.insert(DataFolderPath + "bad.png");
    EXPECT_FALSE(p.LoadImage(1, 1, "bad.png"));
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(front_.openFiles, 0);
}

TEST_F(PictureImageTest, NamesLeavingTheGameFolderAreNotOpened) {
    front_.files["D:/game/secret.png"] = {4, 4};
    front_.files["D:/game/Data/../secret.png"] = {4, 4};
    Game_ScreenPicture& p = Insert(1);
    for (const char* name : {"../secret.png", "C:/secret.png", "sub/../../secret.png"}) {
        SCOPED_TRACE(name);
        front_.opened.clear();
        EXPECT_FALSE(p.LoadImage(1, 1, name));
        EXPECT_TRUE(front_.opened.empty());
        EXPECT_EQ(TakeReports().size(), 1u);
        std::string n = name;
        EXPECT_FALSE(ResolvePictureFileName(n));
        TakeReports();
    }
    EXPECT_TRUE(PictureImageCache.empty());
}

TEST_F(PictureImageTest, CaptureNamesTakeTheCaptureGraphs) {
    Game_ScreenPicture& p = Insert(1);
    EXPECT_FALSE(p.LoadImage(1, 1, "<SCREENSHOT>"));   // not captured yet
    EXPECT_FALSE(p.LoadImage(1, 1, "<STAR>"));
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_TRUE(world_.reports.empty());
    g_SystemState.captureGraph2 = front_.NewGraph({640, 480});
    ASSERT_TRUE(p.LoadImage(1, 1, "<SCREENSHOT>"));
    EXPECT_EQ(p.graphHandle, g_SystemState.captureGraph2);
    EXPECT_EQ(p.imageWidth, 640);
    // Releasing the entry keeps the capture graph, which the system state owns.
    MarkPictureImageUse(0, 1, "<SCREENSHOT>");
    g_PictureList.pictures.clear();
    ReleaseUnusedPictureImages();
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_TRUE(Live(g_SystemState.captureGraph2));
    g_SystemState.captureGraph2 = -1;
}

TEST_F(PictureImageTest, TestPlayReadsImagesIntoMemory) {
    TestPlay = 1;
    AddFile("a.png", 8, 4);
    AddFile("v.mp4", 8, 4);
    Game_ScreenPicture& p = Shown(1, "a.png");
    EXPECT_EQ(front_.graphs[p.graphHandle].path, DataFolderPath + "a.png");
    EXPECT_EQ(Shown(2, "v.mp4").isMovie, 1);
    EXPECT_EQ(front_.openFiles, 0);
}

TEST_F(PictureImageTest, ResolveChecksFilesOnce) {
    std::string special = "<MAP_SCREENSHOT>";
    EXPECT_TRUE(ResolvePictureFileName(special));
    EXPECT_TRUE(KnownPictureFiles.empty());
    AddFile("a.png", 1, 1);
    std::string a = "a.png";
    EXPECT_TRUE(ResolvePictureFileName(a));
    EXPECT_TRUE(KnownPictureFiles.count("a.png"));
    front_.files.clear();
    EXPECT_TRUE(ResolvePictureFileName(a));   // known: not opened again
    std::string missing = "b.png";
    EXPECT_FALSE(ResolvePictureFileName(missing));
    auto r = world_.reports;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].location, "D:/game/Data/b.png が見つかりません");
}

// ---- Release and reload --------------------------------------------------

TEST_F(PictureImageTest, SwitchedFileIsReleasedAtFrameEnd) {
    AddFile("a.png", 4, 4);
    AddFile("b.png", 4, 4);
    Game_ScreenPicture& p = Shown(1, "a.png");
    const int a = p.graphHandle;
    // What a show of another file does.
    MarkPictureImageUse(0, 1, "a.png");
    p.LoadImage(1, 1, "b.png");
    p.sourceName = "b.png";
    MarkPictureImageUse(-1, 1, "b.png");
    ReleaseUnusedPictureImages();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "b.png");
    EXPECT_FALSE(Live(a));
    EXPECT_TRUE(UnusedImageNames.empty());
    EXPECT_TRUE(UnusedImageOwners.empty());
}

TEST_F(PictureImageTest, ImagesStillShownSurviveTheRelease) {
    AddFile("a.png", 4, 4);
    Shown(1, "a.png");
    Shown(2, "a.png", 2, 2);
    Shown(3, "a.png");
    // Picture 1 fades out while 2 and 3 still show the name.
    MarkPictureImageUse(0, 1, "a.png");
    ReleaseUnusedPictureImages();
    EXPECT_EQ(PictureImageCache.size(), 2u);
    // Erased at once by its owner, 3 waits for a delayed command: it does
    // not keep the image; 2 does until it too lets go.
    Find(3)->erased = 1;
    MarkPictureImageUse(0, 3, "a.png");
    ReleaseUnusedPictureImages();
    EXPECT_EQ(PictureImageCache.size(), 2u);   // 1 and 2 still show it
    g_PictureList.pictures.erase(g_PictureList.pictures.begin(), g_PictureList.pictures.begin() + 2);
    MarkPictureImageUse(0, 3, "a.png");
    ReleaseUnusedPictureImages();
    EXPECT_TRUE(PictureImageCache.empty());   // both division entries go
    // Released by another picture, the erased 3 keeps its image alive.
    Shown(4, "a.png");
    g_PictureList.pictures.erase(g_PictureList.pictures.begin() + 1);
    MarkPictureImageUse(0, 4, "a.png");
    ReleaseUnusedPictureImages();
    EXPECT_EQ(PictureImageCache.size(), 1u);
}

TEST_F(PictureImageTest, PickedUpAgainInTheSameFrameIsKept) {
    AddFile("a.png", 4, 4);
    Shown(1, "a.png");
    MarkPictureImageUse(0, 1, "a.png");
    g_PictureList.pictures.clear();
    MarkPictureImageUse(-1, 2, "a.png");
    ReleaseUnusedPictureImages();
    EXPECT_EQ(PictureImageCache.size(), 1u);
}

TEST_F(PictureImageTest, ShowsOfANameWithValueCodesKeepOneImageAndReleaseIt) {
    // Shown at once, as a delayed show is: by the name the image is kept
    // under, so that showing it again finds it and dropping it releases it.
    g_VariableStore.variableBlocks.assign(10, std::vector<int32_t>(100));
    SetVariable(2000001, 7);
    AddFile("p7.png", 8, 8);
    AddFile("p8.png", 8, 8);
    auto show = [](int n) {
        Game_ScreenPicture& p = Insert(n);
        p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "p\\v[1].png");
    };
    for (int frame = 0; frame < 3; ++frame) {
        show(1);
        show(2);
        g_PictureList.Update();
    }
    ASSERT_EQ(PictureImageCache.size(), 1u);
    const int seven = Find(1)->graphHandle;
    EXPECT_EQ(Find(2)->graphHandle, seven);
    EXPECT_EQ(Find(1)->sourceName, "p7.png");
    SetVariable(2000001, 8);
    show(1);
    show(2);
    g_PictureList.Update();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "p8.png");
    EXPECT_FALSE(Live(seven));
    Find(1)->EraseNow();
    Find(2)->EraseNow();
    g_PictureList.Update();
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, APictureWhoseShowFailsLetsGoOfItsImage) {
    AddFile("a.png", 8, 8);
    using Fail = void (*)(Game_ScreenPicture&);
    const Fail fails[] = {
        [](Game_ScreenPicture& p) { p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "none.png"); },
        [](Game_ScreenPicture& p) { p.Show(100, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "a.png"); },
        [](Game_ScreenPicture& p) { p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 4, "<STAR>"); },
        [](Game_ScreenPicture& p) {
            p.ShowDivided(1, 1, 0, 0, 8, 0, 0, 8, 8, 8, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "none.png");
        },
    };
    for (size_t i = 0; i < std::size(fails); ++i) {
        Game_ScreenPicture& p = Insert(1);
        p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "a.png");
        g_PictureList.Update();
        const int graph = Find(1)->graphHandle;
        fails[i](*Find(1));
        EXPECT_FALSE(TakeReports().empty()) << i;
        g_PictureList.Update();
        EXPECT_EQ(Find(1), nullptr) << i;
        EXPECT_TRUE(PictureImageCache.empty()) << i;
        EXPECT_FALSE(Live(graph)) << i;
    }
}

TEST_F(PictureImageTest, AFilteredPictureLeavingTheListDeletesItsCopy) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Insert(1);
    p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "a.png");
    p.ApplyEffect(24, 0, 0, 0, 0);
    const int copy = p.filterGraph;
    ASSERT_NE(copy, -1);
    // A divided show of too many cells fails before it drops the filter.
    p.ShowDivided(100, 100, 0, 0, 8, 0, 0, 8, 8, 8, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "a.png");
    EXPECT_EQ(TakeReports().size(), 1u);
    g_PictureList.Update();
    EXPECT_EQ(Find(1), nullptr);
    EXPECT_FALSE(Live(copy));
    EXPECT_TRUE(front_.graphs.empty());
}

TEST_F(PictureImageTest, MyGamesImagesAreReleasedByTheNameTheyAreKeptUnder) {
    AddFile("a.png", 8, 8);
    std::string name = "<<MYGAMES>>b.png";
    front_.files[FormPictureImagePath(name)] = {8, 8};
    ASSERT_EQ(name, "b.png");
    auto show = [](int n, const char* file) {
        Insert(n).Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, file);
    };
    show(1, "<<MYGAMES>>b.png");
    g_PictureList.Update();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "b.png");
    Find(1)->EraseNow();
    g_PictureList.Update();
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_TRUE(front_.graphs.empty());
    // One entry serves both names: while a picture shows it by either, it stays.
    show(2, "a.png");
    show(3, "<<MYGAMES>>a.png");
    g_PictureList.Update();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    Find(2)->EraseNow();
    g_PictureList.Update();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_TRUE(Live(Find(3)->graphHandle));
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, ReloadOfOneNamePurgesAndReloads) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png", 2, 2);
    const int old = p.graphHandle;
    EXPECT_TRUE(ReloadImagesOfFile("A.PNG"));
    EXPECT_FALSE(Live(old));
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_NE(p.graphHandle, old);
    EXPECT_TRUE(Live(p.graphHandle));
    EXPECT_EQ(p.cellHandles[0].size(), 4u);
}

// The file command offers a screen image it saved into the data folder by
// its path in the game folder; the pictures that show that file from the
// data folder load it again, so they show the new image.
TEST_F(PictureImageTest, AFileSavedIntoTheDataFolderReloadsItsPictures) {
    struct Folder {
        std::string saved = DataFolder;
        ~Folder() { DataFolder = saved; }
    } folder;
    DataFolder = "Data/";
    AddFile("Picture/a.png", 8, 8);
    const struct {
        const char* offered;
        bool reloads;
    } cases[] = {
        {"Data/Picture/a.png", true},
        {"data/picture/A.PNG", true},
        {"Picture/a.png", true},
        {"Data/a.png", false},
        {"Data/", false},
    };
    for (const auto& c : cases) {
        Game_ScreenPicture& p = Shown(1, "Picture/a.png");
        const int old = p.graphHandle;
        EXPECT_TRUE(ReloadImagesOfFile(c.offered));
        EXPECT_EQ(Live(old), !c.reloads) << c.offered;
        EXPECT_EQ(p.graphHandle != old, c.reloads) << c.offered;
        EXPECT_TRUE(Live(p.graphHandle)) << c.offered;
        ResetPictures();
    }
}

// The file command offers a screen image it saved into the documents
// folder by the name pictures show it by; the cache keeps that image
// without the placeholder, in an entry that a data-folder picture of the
// same name may share.
TEST_F(PictureImageTest, AFileSavedIntoTheDocumentsFolderReloadsItsPictures) {
    std::string shot = "<<MYGAMES>>shot.png";
    const std::string shotPath = FormPictureImagePath(shot);
    ASSERT_EQ(shot, "shot.png");
    front_.files[shotPath] = {8, 8};
    Game_ScreenPicture& p = Shown(1, "<<MYGAMES>>shot.png");
    int old = p.graphHandle;
    front_.files[shotPath] = {16, 16};   // saved anew
    ReloadImagesOfFile("<<MYGAMES>>shot.png");
    EXPECT_FALSE(Live(old));
    EXPECT_TRUE(Live(p.graphHandle));
    EXPECT_EQ(p.imageWidth, 16);
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "shot.png");
    ResetPictures();

    // One entry for both names: a reload by either loads both pictures again.
    AddFile("a.png", 8, 8);
    std::string mine = "<<MYGAMES>>a.png";
    front_.files[FormPictureImagePath(mine)] = {8, 8};
    for (const char* offered : {"a.png", "<<MYGAMES>>a.png"}) {
        SCOPED_TRACE(offered);
        old = Shown(2, "a.png").graphHandle;
        ASSERT_EQ(Shown(3, "<<MYGAMES>>a.png").graphHandle, old);
        ReloadImagesOfFile(offered);
        EXPECT_FALSE(Live(old));
        EXPECT_TRUE(Live(Find(2)->graphHandle));
        EXPECT_TRUE(Live(Find(3)->graphHandle));
        ResetPictures();
    }

    // A documents-folder path that begins like the data folder names no
    // data-folder file.
    struct Folder {
        std::string saved = DataFolder;
        ~Folder() { DataFolder = saved; }
    } folder;
    DataFolder = "Data/";
    old = Shown(4, "a.png").graphHandle;
    ReloadImagesOfFile("<<MYGAMES>>Data/a.png");
    EXPECT_TRUE(Live(old));
    EXPECT_EQ(Find(4)->graphHandle, old);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, FilteredPictureIsFilteredAgainAfterAReload) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png");
    p.ApplyEffect(24, 0, 0, 0, 0);   // invert
    const int firstCopy = p.filterGraph;
    ASSERT_NE(firstCopy, -1);
    front_.filters.clear();
    ReloadImagesOfFile("a.png");
    EXPECT_FALSE(Live(firstCopy));
    EXPECT_NE(p.filterGraph, -1);
    EXPECT_EQ(p.graphHandle, p.filterGraph);
    EXPECT_EQ(p.savedGraphHandle, PictureImageCache[0].graph);
    ASSERT_EQ(front_.filters.size(), 1u);
    EXPECT_EQ(front_.filters[0][0], p.filterGraph);
    EXPECT_EQ(front_.filters[0][1], 6);
    EXPECT_EQ(p.filterOps.size(), 1u);
}

// A picture keeps a bounded number of filters, as save data may: an effect
// past the bound still filters the picture in play (a hue turned every
// frame goes on turning) but is not kept, so a reload (or a load of the
// game's save) applies no more filter passes than that.
TEST_F(PictureImageTest, APictureKeepsABoundedNumberOfFilters) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png");
    for (size_t i = 0; i <= kMaxPictureFilters; ++i) p.ApplyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(p.filterOps.size(), kMaxPictureFilters);
    EXPECT_EQ(front_.filters.size(), kMaxPictureFilters + 1);
    front_.filters.clear();
    ReloadImagesOfFile("a.png");
    EXPECT_EQ(front_.filters.size(), kMaxPictureFilters);
}

TEST_F(PictureImageTest, ReloadEverything) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png", 2, 1);
    p.movieSeek = 0;
    const int old = p.graphHandle;
    ReloadPictureImages(0);
    EXPECT_EQ(front_.calls.back(), "reload D:/game/Data/a.png " + std::to_string(old));
    EXPECT_EQ(p.movieApplyPending, 1);
    EXPECT_TRUE(Live(old));
    ReloadPictureImages(1);
    EXPECT_FALSE(Live(old));
    EXPECT_NE(PictureImageCache[0].graph, old);
    EXPECT_EQ(p.graphHandle, PictureImageCache[0].graph);
    EXPECT_EQ(PictureImageCache[0].cells.size(), 2u);
}

// An image shown with more divisions than pixels is one cell of the whole
// image, and a picture sharing that entry still shows it after the screen
// mode is switched.
TEST_F(PictureImageTest, TooManyDivisionsKeepOneCellAfterAModeSwitch) {
    AddFile("w.png", 100, 50);
    Shown(1, "w.png", 200, 1);
    Game_ScreenPicture& q = Shown(2, "w.png", 200, 1);   // shares the entry's one cell
    TakeReports();
    ReloadPictureImages(1);
    ASSERT_EQ(q.cellHandles[0].size(), 1u);
    const FakeGraph& cell = front_.graphs[q.cellHandles[0][0]];
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.width, 100);
    EXPECT_EQ(cell.height, 50);
}

// An image of the player's documents folder ("<<MYGAMES>>b.png", kept in
// the cache as "b.png") is loaded again from that folder after the
// graphics device was restored or the screen mode switched, and its
// pictures take the renewed graph, even when the data folder holds another
// file of that name.
TEST_F(PictureImageTest, DocumentsFolderImagesAreReloadedFromTheirOwnFile) {
    std::string name = "<<MYGAMES>>b.png";
    const std::string path = FormPictureImagePath(name);
    front_.files[path] = {16, 8};
    AddFile("b.png", 4, 4);
    Game_ScreenPicture& p = Shown(1, "<<MYGAMES>>b.png", 2, 1);
    const int old = p.graphHandle;
    ReloadPictureImages(0);
    EXPECT_EQ(front_.calls.back(), "reload " + path + " " + std::to_string(old));
    ReloadPictureImages(1);
    EXPECT_FALSE(Live(old));
    const PictureImageEntry& e = PictureImageCache[0];
    ASSERT_TRUE(Live(e.graph));
    EXPECT_EQ(front_.graphs[e.graph].width, 16);
    EXPECT_EQ(p.graphHandle, e.graph);
    ASSERT_EQ(p.cellHandles[0].size(), 2u);
    for (int cell : p.cellHandles[0]) EXPECT_TRUE(Live(cell));
    EXPECT_TRUE(TakeReports().empty());
}

// A picture of a screen capture shows the renewed capture after the
// graphics device was restored (mode 0) or the screen mode switched (mode
// 1): the capture's entry takes the new capture graph, and so does the
// picture, rather than keeping cells that went with the old one.
TEST_F(PictureImageTest, CapturePicturesFollowTheRenewedCaptureOnEveryReload) {
    for (int mode : {0, 1}) {
        g_SystemState.captureImage2 = 5;   // the capture's soft image
        g_SystemState.captureGraph2 = front_.NewGraph({640, 480});
        Game_ScreenPicture& p = Shown(1, "<SCREENSHOT>", 2, 1);
        p.captureSource = 2;
        ReloadPictureImages(mode);
        EXPECT_EQ(p.graphHandle, g_SystemState.captureGraph2) << "mode " << mode;
        ASSERT_EQ(p.cellHandles[0].size(), 2u) << "mode " << mode;
        for (int cell : p.cellHandles[0]) {
            EXPECT_TRUE(Live(cell)) << "mode " << mode;
            EXPECT_EQ(front_.graphs[cell].source, g_SystemState.captureGraph2) << "mode " << mode;
        }
        ResetPictures();
    }
    g_SystemState.captureImage2 = g_SystemState.captureGraph2 = -1;
}

// A capture shown with more divisions than pixels is one cell of the
// whole screen, and stays so when the capture is renewed by a reload.
TEST_F(PictureImageTest, CaptureWithTooManyDivisionsKeepsOneCellOnReload) {
    for (int mode : {0, 1}) {
        g_SystemState.captureImage2 = 5;
        g_SystemState.captureGraph2 = front_.NewGraph({640, 480});
        Shown(1, "<SCREENSHOT>", 2000, 1);
        Game_ScreenPicture& q = Shown(2, "<SCREENSHOT>", 2000, 1);   // shares the entry's one cell
        TakeReports();
        ReloadPictureImages(mode);
        for (int n : {1, 2}) {
            const Game_ScreenPicture& p = *Find(n);
            EXPECT_EQ(p.graphHandle, g_SystemState.captureGraph2) << "mode " << mode;
            ASSERT_EQ(p.cellHandles[0].size(), 1u) << "mode " << mode << " picture " << n;
            const FakeGraph& cell = front_.graphs[p.cellHandles[0][0]];
            EXPECT_EQ(cell.x, 0) << "mode " << mode;
            EXPECT_EQ(cell.width, 640) << "mode " << mode;
        }
        (void)q;
        ResetPictures();
    }
    g_SystemState.captureImage2 = g_SystemState.captureGraph2 = -1;
}

// Coming back to full screen again and again (each time the device is
// restored and the images reloaded) keeps the graphs in use level: each
// capture's previous graph is deleted when it gets its new one, and the
// capture picture draws the new one.
TEST_F(PictureImageTest, RepeatedReloadsKeepOneGraphPerCapture) {
    for (int mode : {0, 1}) {
        g_SystemState.captureImage1 = 4;
        g_SystemState.captureGraph1 = front_.NewGraph({640, 480});
        g_SystemState.captureImage2 = 5;
        g_SystemState.captureGraph2 = front_.NewGraph({640, 480});
        Game_ScreenPicture& p = Shown(1, "<SCREENSHOT>", 2, 1);
        p.captureSource = 2;
        const int before = g_PictureGraphics.graphHandleCount();
        for (int i = 0; i < 3; ++i) {
            const int old1 = g_SystemState.captureGraph1, old2 = g_SystemState.captureGraph2;
            ReloadPictureImages(mode);
            EXPECT_FALSE(Live(old1)) << "mode " << mode;
            EXPECT_FALSE(Live(old2)) << "mode " << mode;
            EXPECT_EQ(g_PictureGraphics.graphHandleCount(), before) << "mode " << mode;
            EXPECT_EQ(p.graphHandle, g_SystemState.captureGraph2) << "mode " << mode;
            for (int cell : p.cellHandles[0]) EXPECT_EQ(front_.graphs[cell].source, p.graphHandle) << "mode " << mode;
        }
        ResetPictures();
    }
    g_SystemState.captureImage1 = g_SystemState.captureGraph1 = -1;
    g_SystemState.captureImage2 = g_SystemState.captureGraph2 = -1;
}

// A cut picture keeps the size of its cut when its image is loaded again:
// after a new capture of the screen, a rewritten file or a switch of the
// screen mode it is still drawn as large as its cut, not as a whole cell.
TEST_F(PictureImageTest, CutPicturesKeepTheirCutWhenReloaded) {
    AddFile("a.png", 100, 80);
    Game_ScreenPicture& p = Insert(1);
    p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "<CUT/X10-50/Y70-95>a.png");
    struct Reload {
        const char* what;
        void (*run)();
    } reloads[] = {
        {"show", [] {}},
        {"one file", [] { ReloadImagesOfFile("a.png"); }},
        {"everything", [] { ReloadPictureImages(1); }},
        {"filter", [] { Find(1)->ApplyEffect(24, 0, 0, 0, 0); }},
        {"filter reloaded", [] { ReloadImagesOfFile("a.png"); }},
        {"filter removed", [] { Find(1)->ApplyEffect(27, 0, 0, 0, 0); }},
        {"software filter", [] {
             g_GameIni.SoftModeFlag = 1;
             Find(1)->ApplyEffect(24, 0, 0, 0, 0);
         }},
        {"software filter reloaded", [] { ReloadImagesOfFile("a.png"); }},
        {"software filter removed", [] { Find(1)->ApplyEffect(27, 0, 0, 0, 0); }},
    };
    for (const Reload& r : reloads) {
        r.run();
        EXPECT_TRUE(Live(p.graphHandle)) << r.what;
        EXPECT_EQ(p.cutEnabled, 1) << r.what;
        EXPECT_EQ(std::vector<int>({p.cutX, p.cutWidth, p.cutY, p.cutHeight}), std::vector<int>({10, 40, 70, 10}))
            << r.what;
        EXPECT_EQ(p.cellWidth, 40) << r.what;
        EXPECT_EQ(p.cellHeight, 10) << r.what;
    }
}

// ---- Filters --------------------------------------------------------------

TEST_F(PictureImageTest, FilterKindsCallTheFrontEndOnThePrivateCopy) {
    AddFile("a.png", 8, 8);
    struct Case {
        const char* name;
        std::vector<int32_t> op;
        std::vector<int> call;   // type, a1..a5; empty: no call
    } cases[] = {
        {"relative hue wraps", {0, 200, 10, 20, 0}, {5, 0, -160, 10, 20, 0}},
        {"relative hue keeps sign", {0, -190, 0, 0, 0}, {5, 0, -190, 0, 0, 0}},
        {"absolute hue", {1, 400, 1, 2, 0}, {5, 1, 400, 1, 2, 0}},
        {"blur 5", {2, 5, 0, 0, 0}, {1, 8, 300, 0, 0, 0}},
        {"blur 20", {2, 20, 0, 0, 0}, {1, 32, 3360, 0, 0, 0}},
        {"blur -3", {2, -3, 0, 0, 0}, {1, 8, 0, 0, 0, 0}},
        {"blur 9", {2, 9, 0, 0, 0}, {1, 16, 900, 0, 0, 0}},
        {"invert", {3, 0, 0, 0, 0}, {6, 0, 0, 0, 0, 0}},
        {"level clamps", {5, -4, 300, 128, 9}, {7, 0, 255, 100, 128, 9}},
        {"none", {4, 1, 1, 1, 1}, {}},
        {"unknown", {9, 1, 1, 1, 1}, {}},
        {"short entry", {3}, {6, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_PictureList.pictures.clear();
        Game_ScreenPicture& p = Shown(1, "a.png");
        const int shared = p.graphHandle;
        front_.filters.clear();
        p.ApplyFilter(c.op);
        ASSERT_NE(p.filterGraph, -1);
        EXPECT_EQ(p.graphHandle, p.filterGraph);
        EXPECT_EQ(p.savedGraphHandle, shared);
        if (c.call.empty()) {
            EXPECT_TRUE(front_.filters.empty());
        } else {
            ASSERT_EQ(front_.filters.size(), 1u);
            EXPECT_EQ(front_.filters[0][0], p.filterGraph);
            EXPECT_EQ(std::vector<int>(front_.filters[0].begin() + 1, front_.filters[0].end()), c.call);
        }
        p.RemoveFilters();
    }
}

// The level effect's fourth value, the output maximum, stands where other
// effects have their frame count; at 30 frames per second it is not halved.
TEST_F(PictureImageTest, LevelOutputMaximumIsTheSameAtEveryFrameRate) {
    AddFile("a.png", 8, 8);
    for (int interval : {1, 2}) {
        SCOPED_TRACE(interval);
        FrameInterval = interval;
        g_PictureList.pictures.clear();
        Game_ScreenPicture& p = Shown(1, "a.png");
        front_.filters.clear();
        p.ApplyEffect(26, 10, 240, 20, 200);
        EXPECT_EQ(p.filterOps, (std::vector<std::vector<int32_t>>{{5, 10, 240, 20, 200}}));
        ASSERT_EQ(front_.filters.size(), 1u);
        EXPECT_EQ(front_.filters[0], (std::vector<int>{p.filterGraph, 7, 10, 240, 100, 20, 200}));
        // The blur's frame count, which no filter reads, is kept as before.
        p.ApplyEffect(23, 3, 0, 0, 10);
        EXPECT_EQ(p.filterOps.back(), (std::vector<int32_t>{2, 3, 0, 0, 10 / interval}));
        p.RemoveFilters();
    }
}

TEST_F(PictureImageTest, FilteredCopyIsDrawnAndRemovedAgain) {
    AddFile("a.png", 8, 6);
    Game_ScreenPicture& p = Shown(1, "a.png", 2, 1);
    const int shared = p.graphHandle;
    const std::vector<int32_t> sharedCells = p.cellHandles[0];
    front_.calls.clear();
    p.ApplyEffect(24, 0, 0, 0, 0);
    const int copy = p.filterGraph;
    EXPECT_EQ(front_.calls, (std::vector<std::string>{"renderTarget 8x6 1", "target " + std::to_string(copy),
                                                      "blend 0 255", "scale 255 255 255",
                                                      "draw " + std::to_string(shared) + " at 0,0 1", "target -2"}));
    ASSERT_EQ(p.cellHandles[0].size(), 2u);
    EXPECT_EQ(front_.graphs[p.cellHandles[0][1]].source, copy);
    const std::vector<int32_t> privateCells = p.cellHandles[0];
    // A second filter works on the same copy.
    p.ApplyEffect(21, 30, 0, 0, 0);
    EXPECT_EQ(p.filterGraph, copy);
    EXPECT_EQ(p.filterOps.size(), 2u);
    p.ApplyEffect(25, 0, 0, 0, 0);   // the effect reset keeps filters
    EXPECT_EQ(p.filterOps.size(), 2u);
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.filterGraph, -1);
    EXPECT_EQ(p.graphHandle, shared);
    EXPECT_EQ(p.cellHandles[0], sharedCells);
    EXPECT_TRUE(p.filterOps.empty());
    EXPECT_FALSE(Live(copy));
    for (int c : privateCells) EXPECT_FALSE(Live(c));
    EXPECT_TRUE(Live(shared));
    for (int c : sharedCells) EXPECT_TRUE(Live(c));
    // Without a filtered image the removal leaves the operations alone.
    p.filterOps = {{3, 0, 0, 0, 0}};
    p.RemoveFilters();
    EXPECT_EQ(p.filterOps.size(), 1u);
}

// A picture that took a cached image with more divisions than pixels
// shows one cell of the whole image; its filtered copy shows the same.
TEST_F(PictureImageTest, FilteredCopyOfAnImageWithTooManyDivisionsKeepsItsOneCell) {
    AddFile("w.png", 100, 50);
    Shown(1, "w.png", 200, 1);
    Game_ScreenPicture& q = Shown(2, "w.png", 200, 1);   // hits the entry: one cell, counts 200 x 1
    TakeReports();
    ASSERT_EQ(q.cellHandles[0].size(), 1u);
    q.ApplyEffect(24, 0, 0, 0, 0);
    ASSERT_NE(q.filterGraph, -1);
    ASSERT_EQ(q.cellHandles[0].size(), 1u);
    const FakeGraph& cell = front_.graphs[q.cellHandles[0][0]];
    EXPECT_EQ(cell.source, q.filterGraph);
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.width, 100);
    EXPECT_EQ(cell.height, 50);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureImageTest, FiltersAreRefusedForStringsShapesAndMovies) {
    AddFile("m.ogv", 4, 4);
    Game_ScreenPicture& movie = Shown(1, "m.ogv");
    movie.ApplyEffect(24, 0, 0, 0, 0);
    Game_ScreenPicture& text = Insert(2);
    text.isString = 1;
    text.ApplyEffect(22, 0, 0, 0, 0);
    Game_ScreenPicture& shape = Insert(3);
    shape.shapeKind = 0;
    shape.ApplyEffect(23, 0, 0, 0, 0);
    for (int n : {1, 2, 3}) {
        EXPECT_TRUE(Find(n)->filterOps.empty()) << n;
        EXPECT_EQ(Find(n)->filterGraph, -1) << n;
    }
    EXPECT_TRUE(front_.filters.empty());
}

TEST_F(PictureImageTest, SoftwareModeFiltersAPrivateLoad) {
    g_GameIni.SoftModeFlag = 1;
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png", 2, 2);
    const int shared = p.graphHandle;
    p.ApplyEffect(24, 0, 0, 0, 0);
    EXPECT_NE(p.filterGraph, -1);
    EXPECT_NE(p.filterGraph, shared);
    EXPECT_EQ(front_.graphs[p.filterGraph].path, DataFolderPath + "a.png");
    EXPECT_EQ(p.cellHandles[0].size(), 4u);
    EXPECT_EQ(PictureImageCache.size(), 1u);   // the private load makes no entry
    // When the private load fails, the shared image is neither filtered nor deleted.
    Game_ScreenPicture& q = Shown(2, "a.png", 2, 2);
    front_.files.clear();
    front_.filters.clear();
    q.ApplyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(q.filterGraph, -1);
    EXPECT_EQ(q.graphHandle, shared);
    EXPECT_TRUE(front_.filters.empty());
    q.RemoveFilters();
    EXPECT_TRUE(Live(shared));
    TakeReports();
}

// A filtered window-frame picture whose image could not be loaded again
// after a switch of the screen mode (its file gone) has no cells to go
// back to when its filters are removed. The cells cut anew from the image
// that is not there stop at the first refused cut, rather than trying
// every pixel of its frame size (the frame's divisions) and keeping
// millions of failed cells.
TEST_F(PictureImageTest, FilterRemovalCutsNoCellsFromAMissingImage) {
    AddFile("frame.png", 30, 30);
    Game_ScreenPicture& p = Insert(1);
    p.Show(2000, 2000, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 4, "frame.png");
    ASSERT_EQ(p.cellHandles[0].size(), 9u);
    p.ApplyEffect(24, 0, 0, 0, 0);
    front_.files.clear();
    ReloadPictureImages(1);
    ASSERT_NE(p.filterGraph, -1);
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.filterGraph, -1);
    EXPECT_TRUE(p.cellHandles[0].empty());
}

TEST_F(PictureImageTest, CopiesOfAFilteredPictureGetTheirOwnCopy) {
    AddFile("a.png", 8, 8);
    Game_ScreenPicture& p = Shown(1, "a.png");
    p.ApplyEffect(24, 0, 0, 0, 0);
    const int original = p.filterGraph;
    CopyPictureToRange(2, 2, 1, 0);
    const Game_ScreenPicture* copy = Find(2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->filterGraph, -1);
    EXPECT_NE(copy->filterGraph, original);
    EXPECT_EQ(copy->savedGraphHandle, PictureImageCache[0].graph);
    EXPECT_EQ(Find(1)->filterGraph, original);
}

} // namespace
