// The mask screen's record: what each operation draws and records, the
// bound on the operation list, and the replay that rebuilds the mask
// screen after a device restore.
#include "engine/picture/screen_mask.h"
#include "picture_fixture.h"
#include <iterator>
#include <utility>

using namespace picture_test;

namespace {

// The fake calls capture nothing, so they reach the running fixture's members through these two
// pointers. SetUp must set them before the first call.
std::vector<std::string>* g_maskCalls = nullptr;
std::map<std::string, std::pair<int, int>>* g_maskFiles = nullptr;

void Note(const std::string& s) { g_maskCalls->push_back(s); }

ScreenMaskCalls FakeMaskCalls() {
    ScreenMaskCalls c;
    c.setup = [] { Note("setup"); };
    c.teardown = [] { Note("teardown"); };
    c.deleteAll = [] { Note("deleteAll"); };
    // A handle is 50 plus the file's place in the sorted map, and -1 means not found. The size
    // call below turns the handle back into that place, so the map must not change while handles
    // are in use.
    c.load = [](const std::string& path) {
        Note("load " + path);
        auto it = g_maskFiles->find(path);
        return it == g_maskFiles->end() ? -1 : int(std::distance(g_maskFiles->begin(), it)) + 50;
    };
    c.size = [](int mask, int* w, int* h) {
        auto it = std::next(g_maskFiles->begin(), mask - 50);
        *w = it->second.first, *h = it->second.second;
    };
    c.draw = [](int x, int y, int mask, int mode) {
        Note("draw " + std::to_string(mask) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
             std::to_string(mode));
    };
    c.fill = [](int v) { Note("fill " + std::to_string(v)); };
    c.enable = [](int f) { Note("enable " + std::to_string(f)); };
    c.remove = [](int mask) { Note("remove " + std::to_string(mask)); };
    return c;
}

class ScreenMaskTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        g_maskCalls = &calls_;
        g_maskFiles = &files_;
        // The call table is global, so the real one is kept here and put back in TearDown.
        saved_ = g_ScreenMaskCalls;
        g_ScreenMaskCalls = FakeMaskCalls();
        files_[DataFolderPath + "m.png"] = {64, 32};
    }
    void TearDown() override {
        g_ScreenMaskCalls = saved_;
        PictureTest::TearDown();
    }
    // Hands over the calls noted so far and empties the list, so each check sees only what
    // happened since the last one.
    std::vector<std::string> Take() { return std::exchange(calls_, {}); }
    using Op = ScreenMask::Operation;
    ScreenMask mask_;
    std::vector<std::string> calls_;
    std::map<std::string, std::pair<int, int>> files_;

private:
    ScreenMaskCalls saved_{};
};

TEST_F(ScreenMaskTest, TheFirstDrawMakesTheMaskScreenAndRecordsAFillFirst) {
    mask_.SetEnabled(1);   // no mask screen yet: nothing
    EXPECT_TRUE(Take().empty());
    // The fourth argument centres the 64 x 32 mask on the point: 100 - 32 = 68 and 100 - 16 = 84.
    // The fill recorded ahead of it gives a replay the blank screen this draw started from.
    mask_.DrawMaskImage(100, 100, 0, 1, "m.png");
    EXPECT_EQ(Take(), (std::vector<std::string>{"setup", "load D:/game/Data/m.png", "draw 50 68,84 0"}));
    EXPECT_EQ(mask_.MaskState, 1);
    EXPECT_EQ(mask_.MaskOperations, (std::vector<Op>{{-9999, -1, 0}, {68, 84, 0}}));
    EXPECT_EQ(mask_.MaskOperationNames, (std::vector<std::string>{"", "m.png"}));

    // An x of -9999 marks a fill in the record, so positions further left are held at -9998. The y
    // of 5 passes unchanged.
    mask_.DrawMaskImage(-20000, 5, 1, 0, "m.png");   // loaded once; never taken for a fill
    mask_.DrawMaskImage(0, 0, 2, 0, "m.png");        // another mode draws and records nothing
    EXPECT_EQ(Take(), (std::vector<std::string>{"draw 50 -9998,5 1"}));
    EXPECT_EQ(mask_.MaskOperations.back(), (Op{-9998, 5, 1}));
    mask_.SetEnabled(1);
    mask_.SetEnabled(-1);
    mask_.SetEnabled(7);
    EXPECT_EQ(Take(), (std::vector<std::string>{"enable 1", "enable 0"}));
}

TEST_F(ScreenMaskTest, FillsAndClearsKeepTheListShort) {
    ScreenScale = 2;
    mask_.Fill(1);
    for (int i = 0; i < 3; ++i) mask_.DrawMaskImage(i, i, 0, 0, "m.png");
    EXPECT_EQ(mask_.MaskOperations.size(), 4u);
    EXPECT_EQ(mask_.MaskOperations[3], (Op{4, 4, 0}));   // game pixels x 2
    // A fill covers the whole screen, so nothing drawn before it can still show. Dropping those
    // entries is what bounds the list.
    mask_.Fill(1);
    EXPECT_EQ(mask_.MaskOperations, (std::vector<Op>{{-9999, -1, 1}}));
    mask_.DrawMaskImage(1, 1, 0, 0, "m.png");
    Take();
    // Clearing also gives back the loaded masks, so the next draw of m.png has to load it again.
    mask_.Clear();
    EXPECT_EQ(Take(), (std::vector<std::string>{"remove 50", "fill 0"}));
    EXPECT_EQ(mask_.MaskOperations, (std::vector<Op>{{-9999, -1, 0}}));
    EXPECT_TRUE(mask_.MaskImages.empty());
}

TEST_F(ScreenMaskTest, ARebuildReplaysTheRecordWithoutRecording) {
    ScreenScale = 2;
    mask_.Fill(1);
    // Recorded as drawn, already scaled and centred: 10 x 2 - 32 = -12 and 20 x 2 - 16 = 24. A
    // replay that worked this out again from -12 would land at -56, so it must use the recorded
    // position as it is.
    mask_.DrawMaskImage(10, 20, 0, 1, "m.png");
    // The failed draw is recorded too, and its name keeps the name list in step with the
    // operations. That is why the rebuild tries the file once more.
    mask_.DrawMaskImage(3, 4, 1, 0, "gone.png");
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "■LoadGraphic error:以下のファイルが見つかりません");
    EXPECT_EQ(world_.reports[0].location, "gone.png");
    // Copies, not references, since the rebuild works on the lists themselves.
    const auto ops = mask_.MaskOperations;
    const auto names = mask_.MaskOperationNames;
    Take();
    mask_.Rebuild();
    EXPECT_EQ(Take(), (std::vector<std::string>{"teardown", "deleteAll", "setup", "fill 1",
                                                "load D:/game/Data/m.png", "draw 50 -12,24 0",
                                                "load D:/game/Data/gone.png"}));
    EXPECT_EQ(mask_.MaskOperations, ops);   // the positions stand where they stood
    EXPECT_EQ(mask_.MaskOperationNames, names);
    // Recording is off during the replay, or each replayed entry would be added again. It must be
    // back on afterwards so that later draws are kept.
    EXPECT_EQ(mask_.MaskRecording, 1);
    EXPECT_EQ(world_.reports.size(), 2u);   // the missing mask once more
}

TEST_F(ScreenMaskTest, MaskNamesOutsideTheirFolderAreRefused) {
    for (const char* name : {"C:\\m.png", "../m.png"}) mask_.DrawMaskImage(0, 0, 0, 0, name);
    // The screen is set up, but no load follows: both names are turned away before the file is
    // looked for.
    EXPECT_EQ(Take(), (std::vector<std::string>{"setup"}));
    EXPECT_EQ(world_.reports.size(), 2u);
    // The fill that comes first, plus one entry for each refused name.
    EXPECT_EQ(mask_.MaskOperations.size(), 3u);   // recorded all the same
}

} // namespace
