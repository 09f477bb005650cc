// The pictures' section of save data: the version-146 record, older
// layouts, what the reader rebuilds and drops, and damaged data.
#include "data/game_dat.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/text_codes.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "picture_fixture.h"

using namespace picture_test;

namespace {

// Builds save bytes by hand, low byte first, so a test can spell out layouts that the writer no
// longer makes. Each call returns the object, which lets a record be chained in field order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(int v) { b.push_back(uint8_t(v)); return *this; }
    // Masking each half keeps negative values intact: -3 goes out as FD FF, which the reader takes
    // back as -3.
    Bytes& i16(int v) { u8(v & 0xFF); return u8(v >> 8 & 0xFF); }
    Bytes& i32(int32_t v) {
        for (int s = 0; s < 32; s += 8) u8(int(uint32_t(v) >> s & 0xFF));
        return *this;
    }
    Bytes& ints(std::initializer_list<int32_t> vs) {
        for (int32_t v : vs) i32(v);
        return *this;
    }
    // The 16-bit length counts the closing zero, so "ab" becomes 03 00 61 62 00. An empty text
    // still takes three bytes.
    Bytes& text(const std::string& t) {
        i16(int(t.size()) + 1);
        for (char c : t) u8(uint8_t(c));
        return u8(0);
    }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
};

// A record head and the fields every version holds: number, flags, text,
// x 10, y 20, 1 x 1 divisions, pattern 1, opacity 255, blend 0, no move,
// zoom 100, angle 0, no colour offsets.
Bytes Head(int number, const std::string& text, int isString = 0, int erased = 0) {
    Bytes r;
    r.i32(number).u8(0).u8(erased).i16(0).u8(isString).u8(0).text(text);
    r.ints({10, 20, 1, 1, 1, 255, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    return r;
}

class PictureSaveTest : public PictureTest {
protected:
    // The stream is global and was last pointed at a vector local to the test body, which is gone
    // by now. Pointing it at nothing keeps it from holding on to freed bytes.
    void TearDown() override {
        g_SaveDataStream.BeginRead(nullptr, 0);
        PictureTest::TearDown();
    }
    // The bytes of the list's section as the writer makes them.
    static std::vector<uint8_t> Write(const Game_PictureList& list) {
        SaveDataStream& c = g_SaveDataStream;
        c.BeginSizing();
        EXPECT_TRUE(list.WriteToSaveData());
        // The filler is not zero, so a byte the writer skipped does not pass for a written 0.
        std::vector<uint8_t> out(c.position, 0xCD);
        c.BeginWrite(out.data(), uint32_t(out.size()));
        list.WriteToSaveData();
        EXPECT_EQ(c.position, out.size());
        EXPECT_FALSE(c.writeFailed);
        return out;
    }
    // Reads a section; `data` must outlive the read.
    static bool Read(const std::vector<uint8_t>& data, Game_PictureList& into, bool images, int revision = 146,
                     bool utf8 = true) {
        SaveDataStream& c = g_SaveDataStream;
        c.BeginRead(data.data(), uint32_t(data.size()));
        c.formatRevision = int16_t(revision);
        c.isUtf8 = utf8 ? 1 : 0;
        return into.ReadFromSaveData(images);
    }
    // Records follow the 16-bit count with no length or separator between them. A reader that
    // takes one byte too many or too few in one record misreads the next.
    static std::vector<uint8_t> Section(std::initializer_list<Bytes> records) {
        Bytes s;
        s.i16(int(records.size()));
        for (const Bytes& r : records) s.append(r);
        return s.b;
    }
};

// The fixed part is 12 bytes before the text and 419 after it, 431 together. Each filter adds its
// own 4-byte length and 4 bytes per value: five values make 24 bytes and one value makes 8.
TEST_F(PictureSaveTest, RecordWithoutFiltersHasItsDocumentedSize) {
    Game_ScreenPicture p;
    p.number = 3;
    p.sourceName = "pic/a.png";   // L = 10
    SaveDataStream& c = g_SaveDataStream;
    c.BeginSizing();
    p.WriteToSaveData();
    EXPECT_EQ(c.position, 431u + 10u);
    p.filterOps = {{1, 2, 3, 4, 5}, {0}};
    c.BeginSizing();
    p.WriteToSaveData();
    EXPECT_EQ(c.position, 431u + 10u + 24u + 8u);
}

// Pins the layout by absolute offset, which a round trip cannot do: if writer and reader both
// moved a field, a round trip would still pass while existing saves became unreadable.
TEST_F(PictureSaveTest, WrittenFieldsSitAtTheirOffsets) {
    Game_PictureList list;
    list.pictures.emplace_back();
    Game_ScreenPicture& p = list.pictures[0];
    p.number = -7;
    p.sourceName = "ab";
    // The fraction tells truncation from rounding down: -3.9 must be saved as -3, where a floor
    // would give -4.
    p.x = -3.9;
    p.zoomY = 150.7;
    p.followsMapScroll = 1;
    p.cornerY[3] = 12.5;
    p.showOrigin[0] = 99, p.showOrigin[1] = 5;
    p.lineWidth = 6;
    const std::vector<uint8_t> b = Write(list);
    // The top byte is shifted as unsigned, because a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    auto at32 = [&](size_t o) { return int32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24); };
    // T is the first byte after the text, here 17. The offsets below are counted from it, so they
    // hold for a name of another length too.
    const size_t T = 2 + 12 + 3;   // count, head, "ab" and its zero
    EXPECT_EQ(b[0] | b[1] << 8, 1);
    EXPECT_EQ(at32(2), -7);
    EXPECT_EQ(b[12] | b[13] << 8, 3);
    EXPECT_EQ(at32(T + 0), -3);          // truncated toward zero
    EXPECT_EQ(at32(T + 40), 150);
    EXPECT_EQ(b[T + 144], 1);
    EXPECT_EQ(at32(T + 175), 12);        // cornerY[3]
    EXPECT_EQ(at32(T + 239), 5);         // the map number of the origin is not saved
    EXPECT_EQ(at32(T + 379), 0);         // no filters
    EXPECT_EQ(at32(T + 383 + 32), 6);    // lineWidth
    EXPECT_EQ(b.size(), T + 419);
}

// A game saved while a picture moves: the file holds the move's targets
// and countdown but not where it started, so the loaded picture stands at
// its targets; it does not slide in from the top-left corner at opacity 0.
TEST_F(PictureSaveTest, APictureSavedWhileMovingStandsAtItsTargets) {
    AddFile("a.png", 40, 20);
    Game_PictureList list;
    for (int n : {1, 2}) {
        list.pictures.emplace_back();
        Game_ScreenPicture& p = list.pictures.back();
        p.number = n;
        p.sourceName = "a.png";
        // Each start differs from its target, so a reader that rebuilt the wrong one shows up.
        // Half the move is left, and a straight line from 100 to 300 would read 200 there, but the
        // loaded picture must read 300.
        p.x = 300, p.xFrom = 100, p.y = 200, p.yFrom = 40;
        p.opacity = 200, p.opacityFrom = 50, p.zoomX = p.zoomY = 150, p.angle = 900, p.angleFrom = 100;
        p.anchor = 1;
        p.moveFramesLeft = 30, p.moveFrames = 60;
    }
    list.pictures[1].erasing = 1;
    const std::vector<uint8_t> data = Write(list);
    ASSERT_TRUE(Read(data, g_PictureList, true));
    ASSERT_EQ(Numbers(), (std::vector<int>{1, 2}));
    Game_ScreenPicture& moving = g_PictureList.pictures[0];
    EXPECT_EQ(moving.moveFramesLeft, 30);
    // Pairs of property number and expected value. They are read through GetPictureProperty, not
    // from the fields, because the fields hold the targets whether or not the starting values were
    // rebuilt.
    const int properties[][2] = {{0, 300}, {1, 200}, {5, 200}, {6, 900}, {11, 150}, {12, 150}};
    for (const auto& pr : properties) EXPECT_EQ(GetPictureProperty(moving, pr[0]), pr[1]) << "property " << pr[0];
    EXPECT_EQ(moving.anchorFrom, 1);
    // The erasure goes on over its saved countdown.
    Game_ScreenPicture& fading = g_PictureList.pictures[1];
    EXPECT_EQ(fading.erasing, 1);
    EXPECT_EQ(fading.moveFramesLeft, 30);
    EXPECT_EQ(GetPictureProperty(fading, 9), 1);
}

// One section is read twice, first as a snapshot without images and then as the live list. This
// separates what comes from the bytes from what has to be rebuilt with graphs, and shows that
// reading leaves the data reusable.
TEST_F(PictureSaveTest, RoundTripIntoSnapshotAndLiveList) {
    AddFile("a.png", 40, 20);
    Game_PictureList list;
    for (int n : {2, 5, 9}) {
        list.pictures.emplace_back();
        list.pictures.back().number = n;
    }
    Game_ScreenPicture& img = list.pictures[0];
    img.sourceName = "a.png";
    // Two columns over a 40-pixel image give the cell width of 20 expected after the live load.
    // They also set this cache entry apart from that of picture 9, which uses the same file
    // undivided.
    img.divisionsX = 2;
    img.x = 33, img.y = -4, img.opacity = 128, img.moveFramesLeft = 3, img.moveFrames = 9;
    img.tint = 0x102030, img.extraOpacity = 77, img.movieSeek = 4, img.maskMode = 1, img.drawOrderKey = 2;
    img.filterOps = {{3, 0, 0, 0, 0}};
    img.anchor = 4;
    Game_ScreenPicture& text = list.pictures[1];
    text.isString = 1;
    text.textState.SourceText = "hello";
    Game_ScreenPicture& gone = list.pictures[2];
    gone.sourceName = "a.png";
    gone.erased = 1;   // erased and waiting: dropped on load
    const std::vector<uint8_t> data = Write(list);

    Game_PictureList snapshot;
    // Cleared before each of the two reads, so that a 1 afterwards can only come from that read.
    pictureListChanged = 0;
    ASSERT_TRUE(Read(data, snapshot, false));
    EXPECT_FALSE(g_SaveDataStream.readFailed);
    EXPECT_EQ(Numbers(snapshot), (std::vector<int>{2, 5}));
    const Game_ScreenPicture& a = snapshot.pictures[0];
    EXPECT_EQ(a.sourceName, "a.png");
    EXPECT_DOUBLE_EQ(a.x, 33.0);
    EXPECT_DOUBLE_EQ(a.y, -4.0);
    EXPECT_EQ(a.opacity, 128);
    EXPECT_EQ(a.moveFrames, 9);
    EXPECT_EQ(a.tint, 0x102030);
    EXPECT_EQ(a.extraOpacity, 77);
    // Not a copied field: the reader raises it so that the saved movie settings are applied later.
    // A record of revision 110 leaves it at 0.
    EXPECT_EQ(a.movieApplyPending, 1);
    EXPECT_EQ(a.filterOps, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}}));
    EXPECT_EQ(a.anchorFrom, 4);
    EXPECT_EQ(a.hidden, 1);                 // no images: still hidden
    EXPECT_EQ(a.graphHandle, 0);
    EXPECT_TRUE(front_.graphs.empty());
    EXPECT_EQ(snapshot.pictures[1].textState.SourceText, "hello");
    EXPECT_EQ(drawOrderKeyed, 1);
    EXPECT_EQ(pictureListChanged, 1);       // set by the draw-order key
    // Matches the two pictures kept, not the three records read, so the index must be counted
    // after the erased one is dropped.
    EXPECT_EQ(snapshot.indexedCount, 2);

    pictureListChanged = 0;
    ASSERT_TRUE(Read(data, g_PictureList, true));
    EXPECT_EQ(pictureListChanged, 1);
    const Game_ScreenPicture& live = g_PictureList.pictures[0];
    EXPECT_EQ(live.hidden, 0);
    EXPECT_EQ(live.imageWidth, 40);
    EXPECT_EQ(live.cellWidth, 20);
    EXPECT_EQ(live.cellWidthFrom, 20);
    // The erased picture loaded its own 1 x 1 entry before it was dropped;
    // its name is a release candidate.
    ASSERT_EQ(PictureImageCache.size(), 2u);
    EXPECT_EQ(PictureImageCache[0].divisionsX, 2);
    EXPECT_TRUE(UnusedImageNames.count("a.png"));
    EXPECT_NE(live.filterGraph, -1);        // the saved filter applied again
    // The picture keeps the handle of the unfiltered cached image beside its own filtered copy.
    EXPECT_EQ(live.savedGraphHandle, PictureImageCache[0].graph);
    ASSERT_EQ(front_.filters.size(), 1u);
    EXPECT_EQ(front_.filters[0][1], 6);
    const Game_ScreenPicture& liveText = g_PictureList.pictures[1];
    EXPECT_EQ(liveText.hidden, 0);
    // Only the source text was checked in the snapshot. The live load also turns it into the text
    // to draw and measures it, hence the cell width above zero.
    EXPECT_EQ(liveText.textState.Text, "hello");
    EXPECT_GT(liveText.cellWidth, 0);
}

// A filtered picture of a cut rectangle of a divided image comes back from
// a save as it was: its filtered copy is one cell of the whole image, from
// which the cut is taken, not a cell of the division.
TEST_F(PictureSaveTest, AFilteredCutPictureLoadsAsItWasSaved) {
    AddFile("a.png", 100, 40);
    // Handles are new after a load and cannot be compared, so each cell is described by whether it
    // was cut from the filtered copy and by its rectangle there.
    auto cells = [this](const Game_ScreenPicture& p) {
        std::vector<std::vector<int>> out;
        for (int cell : p.cellHandles[0]) {
            const FakeGraph& g = front_.graphs.at(cell);
            out.push_back({g.source == p.filterGraph ? 1 : 0, g.x, g.y, g.width, g.height});
        }
        return out;
    };
    Game_ScreenPicture& shown = Insert(1);
    // Two columns over 100 pixels would give cells 50 wide. The cut in the name takes precedence,
    // and the filtered copy has a single cell of 100 x 40. The ranges 10-30 and 5-25 become
    // offsets 10 and 5 with a size of 20 each.
    shown.Show(2, 1, 0, 0, 2, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "<CUT/X10-30/Y5-25>a.png");
    shown.ApplyEffect(24, 0, 0, 0, 0);
    ASSERT_NE(shown.filterGraph, -1);
    const std::vector<std::vector<int>> before = cells(shown);
    EXPECT_EQ(before, (std::vector<std::vector<int>>{{1, 0, 0, 100, 40}}));
    const int cellWidth = shown.cellWidth, cellHeight = shown.cellHeight;
    const std::vector<uint8_t> data = Write(g_PictureList);

    // With the list emptied first, whatever is compared below was built by the read and is not
    // left over from the shown picture.
    g_PictureList.Clear(true);
    ASSERT_TRUE(Read(data, g_PictureList, true));
    ASSERT_EQ(g_PictureList.pictures.size(), 1u);
    const Game_ScreenPicture& loaded = g_PictureList.pictures[0];
    ASSERT_NE(loaded.filterGraph, -1);
    EXPECT_EQ(cells(loaded), before);
    EXPECT_EQ(loaded.cellWidth, cellWidth);
    EXPECT_EQ(loaded.cellHeight, cellHeight);
    EXPECT_EQ(std::vector<int>({loaded.cutX, loaded.cutWidth, loaded.cutY, loaded.cutHeight}),
              std::vector<int>({10, 20, 5, 20}));
}

TEST_F(PictureSaveTest, ALoadedPictureLetsGoOfItsImageWhenShownAnother) {
    AddFile("a.png", 40, 20);
    AddFile("b.png", 40, 20);
    Game_PictureList list;
    list.pictures.emplace_back();
    list.pictures.back().number = 1;
    list.pictures.back().sourceName = "a.png";
    const std::vector<uint8_t> data = Write(list);
    ASSERT_TRUE(Read(data, g_PictureList, true));
    ASSERT_EQ(PictureImageCache.size(), 1u);
    // The handle is kept aside because the cache entry is expected to be gone by the time it is
    // checked.
    const int a = PictureImageCache[0].graph;
    g_PictureList.Update();
    g_PictureList.pictures[0].Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 0, "b.png");
    // The old image is looked for only after this update. By then the cache must hold b.png alone
    // and the graph of a.png must be deleted, so a loaded picture has to hand back its image just
    // as a shown one does.
    g_PictureList.Update();
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "b.png");
    EXPECT_EQ(front_.graphs.count(a), 0u);
}

TEST_F(PictureSaveTest, AnErasedPictureDroppedOnLoadDeletesItsFilteredCopy) {
    AddFile("a.png", 40, 20);
    Game_PictureList list;
    list.pictures.emplace_back();
    Game_ScreenPicture& p = list.pictures.back();
    p.number = 1;
    p.sourceName = "a.png";
    p.erased = 1;
    p.filterOps = {{3, 0, 0, 0, 0}};
    const std::vector<uint8_t> data = Write(list);
    ASSERT_TRUE(Read(data, g_PictureList, true));
    EXPECT_TRUE(g_PictureList.pictures.empty());
    // The filter did run, so a copy was made before the picture was dropped. That copy belongs to
    // the picture and is not in the image cache, so dropping the picture has to delete it.
    ASSERT_EQ(front_.filters.size(), 1u);
    EXPECT_EQ(front_.graphs.count(front_.filters[0][0]), 0u);
    // The cached image outlives the drop and goes with the next update, once no picture uses it.
    g_PictureList.Update();
    EXPECT_TRUE(front_.graphs.empty());
}

TEST_F(PictureSaveTest, OldVersionKeepsDefaultsOfLaterGroups) {
    Bytes r = Head(4, "b.png");
    // Values differ by position so that a shifted read shows: the first is the tint, and the
    // fifth, 1, must arrive in shiftX.
    r.ints({0x0A0B0C, 0x646464, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100});   // version 105 group
    r.u8(1);                                                                      // followsMapScroll (107)
    Bytes tail = r;
    tail.u8(0xEE);   // bytes of the next record must not be taken
    const std::vector<uint8_t> data = Section({r});
    Game_PictureList list;
    ASSERT_TRUE(Read(data, list, false, 110));
    EXPECT_FALSE(g_SaveDataStream.readFailed);
    // The reader must stop exactly at the end of the groups that revision 110 holds. Asking for a
    // later group would run past the data and set readFailed.
    EXPECT_EQ(g_SaveDataStream.position, data.size());
    ASSERT_EQ(list.pictures.size(), 1u);
    const Game_ScreenPicture& p = list.pictures[0];
    EXPECT_EQ(p.followsMapScroll, 1);
    EXPECT_EQ(p.tint, 0x0A0B0C);
    EXPECT_EQ(p.shiftX, 1);
    EXPECT_EQ(p.tileFrameEdges, 0);
    EXPECT_EQ(p.blinkColor, 0);
    // Defaults of absent groups are not all zero: -1 stands for no origin and no shape, the extra
    // zoom is 100 and the line width 1. Clearing missing fields to 0 would, for one, scale the
    // picture to nothing.
    EXPECT_EQ(p.showOrigin[1], -1);
    EXPECT_EQ(p.shapeKind, -1);
    EXPECT_EQ(p.extraZoomX, 100);
    EXPECT_EQ(p.lineWidth, 1);
    EXPECT_EQ(p.captureSource, 0);
    EXPECT_EQ(p.movieApplyPending, 0);
}

TEST_F(PictureSaveTest, OldestLayoutIsTheHeadAlone) {
    const std::vector<uint8_t> data = Section({Head(1, "x.png"), Head(2, "y.png")});
    Game_PictureList list;
    ASSERT_TRUE(Read(data, list, false, 104));
    EXPECT_FALSE(g_SaveDataStream.readFailed);
    EXPECT_EQ(Numbers(list), (std::vector<int>{1, 2}));
    // The second name is right only if the first record was consumed to its exact end.
    EXPECT_EQ(list.pictures[1].sourceName, "y.png");
    EXPECT_EQ(list.pictures[1].tint, 0x646464);
}

TEST_F(PictureSaveTest, TextsOfFilesWithoutTheUtf8MarkAreConverted) {
    // The character set is a global that other tests share, so it is put back at the end.
    const int savedSet = GameCharacterSet;
    GameCharacterSet = 1;   // Japanese
    const std::string sjis = "\x82\xa0.png";   // "あ.png"
    // The string flag decides where the text goes: without it the text is an image name, with it
    // the source of a drawn text. Both must be converted from the code page.
    const std::vector<uint8_t> data = Section({Head(1, sjis), Head(2, "\x82\xa0", 1)});
    Game_PictureList list;
    ASSERT_TRUE(Read(data, list, false, 104, false));
    ASSERT_EQ(list.pictures.size(), 2u);
    EXPECT_EQ(list.pictures[0].sourceName, "\xe3\x81\x82.png");
    EXPECT_EQ(list.pictures[1].textState.SourceText, ConvertOldTextTags("\xe3\x81\x82"));

    // An old two-byte tag gets its length byte first: the characters after
    // it are converted, not kept in the code page as tag bytes.
    const std::vector<uint8_t> tagged = Section({Head(3, "\x01\x05\x82\xa0\x82\xa2\x82\xa4", 1)});
    Game_PictureList read;
    ASSERT_TRUE(Read(tagged, read, false, 104, false));
    ASSERT_EQ(read.pictures.size(), 1u);
    // The tag 01 05 becomes 01 02 05, and the six code-page bytes after it become nine UTF-8
    // bytes, three per character. Left in the old form, 05 would be read as the length and would
    // swallow characters.
    EXPECT_EQ(read.pictures[0].textState.SourceText, "\x01\x02\x05\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86");
    GameCharacterSet = savedSet;
}

TEST_F(PictureSaveTest, CapturesAndNamelessPicturesAreDropped) {
    Game_PictureList list;
    for (int n : {1, 2, 3}) {
        list.pictures.emplace_back();
        list.pictures.back().number = n;
        list.pictures.back().sourceName = "k.png";
    }
    list.pictures[0].sourceName = "<SCREENSHOT>";
    list.pictures[0].captureSource = 2;
    // Neither a capture nor a picture without a name can be loaded again from a file, so of the
    // three only picture 2 comes back.
    list.pictures[2].sourceName.clear();
    const std::vector<uint8_t> data = Write(list);
    Game_PictureList read;
    ASSERT_TRUE(Read(data, read, false));
    EXPECT_EQ(Numbers(read), (std::vector<int>{2}));
    EXPECT_TRUE(UnusedImageNames.count("<SCREENSHOT>"));
    EXPECT_EQ(UnusedImageOwners["<SCREENSHOT>"], 1);
}

TEST_F(PictureSaveTest, DataEndingInsideARecordKeepsTheCompleteOnes) {
    Game_PictureList list;
    for (int n = 1; n <= 5; ++n) {
        list.pictures.emplace_back();
        list.pictures.back().number = n;
        list.pictures.back().sourceName = "r.png";
    }
    std::vector<uint8_t> data = Write(list);
    // All five names have the same length, so the records do too, and the data can be cut in the
    // middle of the fourth.
    const size_t record = (data.size() - 2) / 5;
    data.resize(2 + 3 * record + record / 2);
    Game_PictureList read;
    // The read returns true although the data ran out, so a caller who needs to know that the list
    // is short must look at readFailed as well.
    EXPECT_TRUE(Read(data, read, false));
    EXPECT_TRUE(g_SaveDataStream.readFailed);
    EXPECT_EQ(Numbers(read), (std::vector<int>{1, 2, 3}));
    // Every shorter prefix is refused without a crash.
    for (size_t n = 0; n < 2 + record; ++n) {
        // Each prefix is a vector of exactly n bytes, so a read beyond n leaves the buffer. The
        // first two lengths, 0 and 1, do not even hold the record count.
        std::vector<uint8_t> cut(data.begin(), data.begin() + int(n));
        Game_PictureList l;
        Read(cut, l, false);
        EXPECT_TRUE(g_SaveDataStream.readFailed) << n;
    }
}

TEST_F(PictureSaveTest, DamagedSectionsAreRefused) {
    // Fills in the groups up to the filter count with neutral values, so that the count and the
    // first entry's length are the only things wrong with the record.
    auto filterTail = [](int32_t count, int32_t length) {
        Bytes r = Head(1, "a.png");
        r.ints({0x646464, 0x646464, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100});
        r.u8(0).u8(0).u8(0);
        for (int i = 0; i < 8 + 4 + 5 + 6 + 3 + 3 + 3 + 6 + 6 + 4 + 1 + 4 + 5; ++i) r.i32(0);
        r.i32(count);
        if (count > 0) r.i32(length);
        return r;
    };
    auto divided = [](int32_t columns, int32_t rows) {
        Bytes r;
        r.i32(1).u8(0).u8(0).i16(0).u8(0).u8(0).text("a.png");
        r.ints({10, 20, columns, rows, 1, 255, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
        return r;
    };
    // Frames left without a total length give a move no defined progress, since that is a share of
    // the length.
    auto countdown = [] {
        Bytes r;
        r.i32(1).u8(0).u8(0).i16(0).u8(0).u8(0).text("a.png");
        r.ints({0, 0, 1, 1, 1, 255, 0, 5, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});   // 5 frames left of 0
        return r;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int revision;
        bool withImages = false;   // also read as a live load
    } cases[] = {
        {"negative count", Bytes().i16(-1).b, 146},
        {"one byte", Bytes().u8(0).b, 146},
        {"numbers out of order", Section({Head(5, "a.png"), Head(4, "b.png")}), 104},
        {"number twice", Section({Head(5, "a.png"), Head(5, "b.png")}), 104},
        {"negative text length", Bytes().i16(1).i32(1).u8(0).u8(0).i16(0).u8(0).u8(0).i16(-3).b, 104},
        {"text past the end", Bytes().i16(1).i32(1).u8(0).u8(0).i16(0).u8(0).u8(0).i16(500).b, 104},
        {"filter count beyond the data", Section({filterTail(1000000, 0)}), 137},
        {"negative filter count", Section({filterTail(-2, 0)}), 137},
        {"filter entry beyond the data", Section({filterTail(1, 0x7FFFFFFF)}), 137},
        {"countdown without length", Section({countdown()}), 104},
        // Divisions a show refuses: each cell would be a graph of its own.
        {"10,000 cells", Section({divided(100, 100)}), 104, true},
        {"65,536 x 65,536 cells", Section({divided(65536, 65536)}), 104, true},
        {"no columns", Section({divided(0, 5)}), 104, true},
        {"negative rows", Section({divided(3, -2)}), 104, true},
        {"cells past 32 bits", Section({divided(0x7FFFFFFF, 0x7FFFFFFF)}), 104, true},
    };
    for (const Case& c : cases) {
        // Cases not marked for images run twice without them.
        for (bool images : {false, c.withImages}) {
            SCOPED_TRACE(testing::Message() << c.name << (images ? ", loading images" : ""));
            Game_PictureList l;
            Read(c.data, l, images, c.revision);
            EXPECT_TRUE(g_SaveDataStream.readFailed);
            EXPECT_LE(l.pictures.size(), 2u);
        }
    }
    // The most cells a show allows, and a figure whose divisions are its size.
    for (const Bytes& ok : {divided(99, 101), divided(1, 9999)}) {
        Game_PictureList l;
        Read(Section({ok}), l, false, 104);
        EXPECT_FALSE(g_SaveDataStream.readFailed);
        EXPECT_EQ(l.pictures.size(), 1u);
    }
    Bytes figure;
    figure.i32(1).u8(0).u8(0).i16(0).u8(0).u8(1).text("<SQUARE>");
    // As cells, 640 x 480 would be 307,200. This record sets the last byte before the text, which
    // the others leave at 0.
    figure.ints({10, 20, 640, 480, 1, 255, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    Game_PictureList shapes;
    Read(Section({figure}), shapes, false, 104);
    EXPECT_FALSE(g_SaveDataStream.readFailed);
}

TEST_F(PictureSaveTest, WriterRefusesWhatItsFieldsCannotHold) {
    Game_PictureList list;
    list.pictures.emplace_back();
    // With its closing zero the text needs a length of 32,768, one more than a signed 16-bit field
    // holds. One character less gives 32,767 and passes.
    list.pictures[0].sourceName.assign(32767, 'a');
    g_SaveDataStream.BeginSizing();
    EXPECT_FALSE(list.WriteToSaveData());
    // The refusal comes before anything is put out, even the count, so no partial section is left
    // in the stream.
    EXPECT_EQ(g_SaveDataStream.position, 0u);
    list.pictures[0].sourceName.resize(32766);
    g_SaveDataStream.BeginSizing();
    EXPECT_TRUE(list.WriteToSaveData());
    // The picture count is a signed 16-bit field as well, so 32,767 is the most it can hold.
    list.pictures.resize(32768);
    g_SaveDataStream.BeginSizing();
    EXPECT_FALSE(list.WriteToSaveData());
}

} // namespace
