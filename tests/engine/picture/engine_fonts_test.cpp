// The engine's fonts and icons: the main font chosen from the character-set
// setting and the installed faces, the handle table and its reset, a font
// that cannot be made, the slot names that events set, and the icon images
// from the list file or the folder search.
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "picture_fixture.h"
#include <set>

using namespace picture_test;

namespace {

// The state behind the fake font calls. A test fills `installed`, `failing`, `found` and
// `listText` to decide what the fakes answer, and reads `created`, `reinitialised` and
// `defaultFace` to see what the engine asked for. The fakes reach it through g_fonts, which points
// to the fixture's own copy, so each test starts with an empty world.
struct FontWorld {
    std::set<std::string> installed;
    std::set<std::string> failing;             // faces that make no font
    std::vector<std::string> created;          // face/size/type/edge of each creation
    int reinitialised = 0;
    std::string defaultFace;
    // The next handle to give out. It starts at 1 because FontHandleOf answers 0 for a font that
    // is not there, and it keeps counting when the engine empties its tables, so a remade font can
    // be told from the old one.
    int nextFont = 1;
    std::map<std::string, std::vector<std::string>> found;   // pattern -> names
    std::string listText;                      // content of every file read
};
// Set only between SetUp and TearDown. The fakes use it without a null check.
FontWorld* g_fonts = nullptr;

// Starts from the default calls and replaces those that these tests observe or must keep away from
// the real library; a call not assigned here keeps its default.
EngineFontCalls FakeFontCalls() {
    EngineFontCalls c = DefaultEngineFontCalls();
    c.faceExists = [](const std::string& face, int) { return g_fonts->installed.count(face) ? 1 : 0; };
    // Records the request before deciding its outcome, so failed attempts appear in `created` too.
    // A failing face returns -1 and uses up no handle number.
    c.createFont = [](const std::string& face, int size, int, int type, int, int edge) {
        g_fonts->created.push_back(face + "/" + std::to_string(size) + "/" + std::to_string(type) + "/" +
                                   std::to_string(edge));
        return g_fonts->failing.count(face) ? -1 : g_fonts->nextFont++;
    };
    c.reinitialize = [] { ++g_fonts->reinitialised; };
    c.setDefaultFace = [](const std::string& face, int) { g_fonts->defaultFace = face; };
    c.setDefaultSize = [](int) {};
    c.setDefaultThickness = [](int) {};
    c.setDefaultType = [](int) {};
    c.setCacheCount170 = [] {};
    // Looks the pattern up as a plain string and expands no wildcards, so a test must register the
    // exact path and pattern that the engine will ask for.
    c.findFiles = [](const std::string& pattern) {
        auto it = g_fonts->found.find(pattern);
        return it == g_fonts->found.end() ? std::vector<std::string>() : it->second;
    };
    return c;
}

class EngineFontsTest : public PictureTest {
protected:
    // Replaces the global font calls, font table and basic folder after saving them, and gives
    // each test fresh game data. g_fonts is set before the fakes are installed because they depend
    // on it.
    void SetUp() override {
        PictureTest::SetUp();
        g_fonts = &fonts_;
        saved_ = g_EngineFontCalls;
        g_EngineFontCalls = FakeFontCalls();
        savedTable_ = g_EngineFontTable;
        g_EngineFontTable = EngineFontTable();
        savedBasic_ = BasicDataFolder;
        BasicDataFolder = "BasicData/";
        // The tests use byte 14 as the smoothing setting and byte 17 as the character-set setting.
        // Strings 3, 4 and 5 name the fonts of slots 0, 1 and 2, so a slot's string sits at slot +
        // 3.
        g_BasicGameData.bytes.assign(32, 0);
        // With no face installed, setting 1 gives "MS Gothic", the main font that the later tests
        // expect.
        g_BasicGameData.bytes[17] = 1;
        g_BasicGameData.strings.assign(8, "");
        // Ignores the file handle and keeps no read position: each read starts at the beginning of
        // `listText` and copies at most `size` bytes.
        g_PictureGraphics.readFile = [](void* buffer, size_t size, int) -> int64_t {
            const size_t n = std::min(size, g_fonts->listText.size());
            std::copy_n(g_fonts->listText.data(), n, static_cast<char*>(buffer));
            return int64_t(n);
        };
        // A registered file reports the length of `listText` whatever its name, matching what
        // readFile delivers; an unregistered path gives -1.
        g_PictureGraphics.fileSize = [](const std::string& path) -> int64_t {
            return g_front->files.count(path) ? int64_t(g_fonts->listText.size()) : -1;
        };
    }
    // The real calls return before g_fonts becomes null, so g_EngineFontCalls never holds fakes
    // without a world behind them.
    void TearDown() override {
        g_EngineFontCalls = saved_;
        g_EngineFontTable = savedTable_;
        BasicDataFolder = savedBasic_;
        g_fonts = nullptr;
        PictureTest::TearDown();
    }
    FontWorld fonts_;

private:
    EngineFontCalls saved_{};
    EngineFontTable savedTable_;
    std::string savedBasic_;
};

// Each case sets byte 17 and expects the chosen name in three places: the font table, the
// library's default face and Slot4FontName. With both "Batang" and "Gulim" installed, setting 102
// must give "Batang", so the order of the candidates counts and not just their presence.
TEST_F(EngineFontsTest, TheMainFontComesFromTheCharacterSetList) {
    struct Case {
        int setting;
        std::set<std::string> installed;
        std::string main;
    } cases[] = {
        {1, {}, "MS Gothic"},                        // the last name is taken unchecked
        {0, {"Meiryo"}, "Meiryo"},
        {200, {"Meiryo", "Yu Gothic UI"}, "Yu Gothic UI"},   // -56 as a signed byte
        {102, {"Batang", "Gulim"}, "Batang"},        // 102 mod 100 = 2
        {3, {"PMingLiu"}, "PMingLiu"},
        {4, {}, "Microsoft YaHei"},
        {5, {"System"}, "System"},
        {7, {"Arial"}, "Arial"},
        {50, {"Meiryo"}, ""},                        // left as it was
    };
    for (const Case& c : cases) {
        // Setting 50 leaves the name untouched, so without this the "Arial" of the case before it
        // would remain and the expected empty name would fail.
        g_EngineFontTable.mainFontName.clear();
        fonts_.installed = c.installed;
        g_BasicGameData.bytes[17] = uint8_t(c.setting);
        SelectDefaultFonts();
        EXPECT_EQ(g_EngineFontTable.mainFontName, c.main) << c.setting;
        EXPECT_EQ(fonts_.defaultFace, c.main) << c.setting;
        EXPECT_EQ(Slot4FontName, c.main) << c.setting;
    }
}

// Smoothing 0 selects types 34 and 35 with kind 1, the others types 0 and 1 with kind 0. Only 2
// doubles the text scale, and the unknown value 9 acts like 1.
TEST_F(EngineFontsTest, SlotsAndSmoothingFollowTheGameData) {
    g_BasicGameData.strings[4] = "Own Face";
    struct Case {
        int smoothing, normal, edged, kind, scale;
    } cases[] = {{0, 34, 35, 1, 100}, {1, 0, 1, 0, 100}, {2, 0, 1, 0, 200}, {9, 0, 1, 0, 100}};
    for (const Case& c : cases) {
        g_BasicGameData.bytes[14] = uint8_t(c.smoothing);
        SelectDefaultFonts();
        const EngineFontTable& t = g_EngineFontTable;
        EXPECT_EQ(t.normalFontType, c.normal) << c.smoothing;
        EXPECT_EQ(t.edgedFontType, c.edged) << c.smoothing;
        EXPECT_EQ(t.smoothingKind, c.kind) << c.smoothing;
        EXPECT_EQ(t.textScale, c.scale) << c.smoothing;
        // Slot 1 takes "Own Face" although no face is installed, so names from the game data are
        // not checked at this point. Slots with an empty string get the main font.
        EXPECT_EQ(t.slotFontNames, (std::vector<std::string>{"MS Gothic", "Own Face", "MS Gothic", "MS Gothic"}));
        // The indexes are slot, edge size and smoothing kind, here each at its highest value; the
        // innermost list is indexed by font size and starts with 200 entries.
        EXPECT_EQ(t.fontHandles[4][9][1].size(), 200u);
    }
}

TEST_F(EngineFontsTest, FontsAreMadeOnceAndTheTableIsEmptiedAfterAHundred) {
    SelectDefaultFonts();   // smoothing 0: types 34 and 35
    fonts_.created.clear();
    // Counts are compared with this value because SelectDefaultFonts may have reinitialised the
    // library already.
    const int resets = fonts_.reinitialised;
    EnsureFontHandle(0, 24, 5, 0, -1);
    EnsureFontHandle(0, 24, 5, 0, -1);
    EnsureFontHandle(0, 24, 5, 2, 0);
    EnsureFontHandle(1, 300, 5, 3, 1);   // beyond the first 200 entries
    // Four requests give three creations, since the second repeats the first. Kind -1 means the
    // game's own kind, here 1, hence type 34; kind 0 with an edge gives type 1, and kind 1 with an
    // edge gives type 35.
    EXPECT_EQ(fonts_.created, (std::vector<std::string>{"MS Gothic/24/34/0", "MS Gothic/24/1/2", "MS Gothic/300/35/3"}));
    EXPECT_EQ(FontHandleOf(0, 24, 0, -1), 1);
    EXPECT_EQ(FontHandleOf(0, 24, 0, 1), 1);    // the game's kind is the anti-aliased one
    EXPECT_EQ(FontHandleOf(0, 24, 2, 0), 2);
    EXPECT_EQ(FontHandleOf(1, 300, 3, 1), 3);

    // Refused: no slot, no edge size, no size.
    for (auto args : {std::vector<int>{5, 10, 0}, {0, 10, 10}, {-1, 10, 0}, {0, kMaxFontSize + 1, 0}})
        EnsureFontHandle(args[0], args[1], 5, args[2], 0);
    EXPECT_EQ(fonts_.created.size(), 3u);

    // Adds 98 fonts to the 3 made above. The request that raises the count from 100 to 101 does
    // not yet empty the tables.
    for (int size = 1; size <= 98; ++size) EnsureFontHandle(2, size, 5, 0, 0);
    EXPECT_EQ(g_EngineFontTable.createdFontCount, 101);
    EXPECT_EQ(fonts_.reinitialised, resets);
    EnsureFontHandle(0, 24, 5, 0, -1);   // 101 made: the tables are emptied first
    EXPECT_EQ(fonts_.reinitialised, resets + 1);
    EXPECT_EQ(g_EngineFontTable.createdFontCount, 1);
    EXPECT_EQ(FontHandleOf(2, 50, 0, 0), 0);
    // Size 24 of slot 0 already had handle 1, yet it was made again: the count is checked before
    // the table is searched. The fake had given out 101 handles, so the new one is 102.
    EXPECT_EQ(FontHandleOf(0, 24, 0, -1), 102);
}

TEST_F(EngineFontsTest, AFontThatCannotBeMadeFallsBackToTheMainFont) {
    g_BasicGameData.strings[3] = "Broken";
    fonts_.failing = {"Broken"};
    SelectDefaultFonts();
    fonts_.created.clear();
    EnsureFontHandle(0, 20, 5, 1, 1);
    // The broken face is tried twice before the main font is used, with size, type and edge
    // unchanged.
    EXPECT_EQ(fonts_.created,
              (std::vector<std::string>{"Broken/20/35/1", "Broken/20/35/1", "MS Gothic/20/35/1"}));
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "Broken");
    EXPECT_EQ(world_.reports[0].location, "This font was not generable.");
    EXPECT_EQ(world_.reports[0].detail, "");
    // The slot itself is renamed, so later requests for slot 0 go to the main font without trying
    // the broken face again.
    EXPECT_EQ(g_EngineFontTable.slotFontNames[0], "MS Gothic");
    EXPECT_EQ(FontHandleOf(0, 20, 1, 1), 1);
}

// The cases run in order on the same state. Slot 1 first takes "Nice" and then falls back to "MS
// Gothic" when "Gone" is requested, so a failed request does not keep the previous face. The
// status is 1 for an installed face, -1 for a missing one and 0 for an empty name.
TEST_F(EngineFontsTest, EventsSetSlotFontsByWhetherTheFaceIsInstalled) {
    g_BasicGameData.strings[5] = "Data Face";
    fonts_.installed = {"Nice"};
    SelectDefaultFonts();
    struct Case {
        int slot;
        std::string name;
        int status;
        std::string slotName;
    } cases[] = {
        {1, "Nice", 1, "Nice"},
        {2, "Gone", -1, "Data Face"},     // the game data's name of the slot
        {1, "Gone", -1, "MS Gothic"},     // no name in the game data
        {2, "", 0, "Data Face"},
        {4, "Nice", 1, "Nice"},
        {4, "Gone", -1, "MS Gothic"},
    };
    for (const Case& c : cases) {
        const int resets = fonts_.reinitialised;
        EXPECT_TRUE(SetEngineFontName(c.slot, c.name));
        // The requested name is stored even when the face is missing; only the slot's effective
        // name falls back.
        EXPECT_EQ(g_SystemState.fontNames[size_t(c.slot)], c.name);
        EXPECT_EQ(g_SystemState.fontSlots[size_t(c.slot)], c.status) << c.slot << " " << c.name;
        // Slots 0 to 3 live in the font table, while slot 4 has its own global and falls back to
        // the main font.
        EXPECT_EQ(c.slot < 4 ? g_EngineFontTable.slotFontNames[size_t(c.slot)] : Slot4FontName, c.slotName)
            << c.slot << " " << c.name;
        EXPECT_EQ(fonts_.reinitialised, resets + 1);
    }
    // The system string of a slot whose face was not found.
    EXPECT_EQ(GetStringVariable(9900067), "<<NotFound>>");
}

TEST_F(EngineFontsTest, IconsComeFromTheListFile) {
    const std::string folder = "BasicData\\";
    AddFile(folder + "EncodedIconList.xxxxx", 0, 0);
    for (const char* name : {"icon0012.png", "icon0003.png", "icon0012b.png", "icon9999.png"})
        AddFile(folder + name, 24, 16);
    // The file exists, so icon 0 staying empty below shows that the name was refused and not
    // merely missing.
    AddFile(folder + "..\\x.png", 24, 16);
    // The last line needs no line feed; the text ends at its first zero byte.
    fonts_.listText = "icon0012.png\r\nicon0003.png\nabc\nicon0007.png\n..\\x.png\nicon0012b.png\nicon9999.png";
    // The zero byte is added as a counted string, because a plain literal would end at it.
    // icon0001.png comes after it and is registered as a file, so only the cut text can keep it
    // from loading.
    fonts_.listText += std::string(1, '\0') + "\nicon0001.png";
    AddFile(folder + "icon0001.png", 24, 16);
    LoadIconImages();
    const EngineFontTable& t = g_EngineFontTable;
    // The table reaches the highest icon number, 9999, plus one for index 0.
    ASSERT_EQ(t.iconHandles.size(), 10000u);
    int w = 0, h = 0;
    const int twelve = IconOf(12, &w, &h);
    EXPECT_GT(twelve, 0);
    EXPECT_EQ(front_.graphs.at(twelve).path, DataFolderPath + folder + "icon0012b.png");   // the later one
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(front_.deleted.size(), 1u);                    // the earlier icon 12
    EXPECT_GT(IconOf(3, &w, &h), 0);
    EXPECT_GT(IconOf(9999, &w, &h), 0);
    EXPECT_EQ(IconOf(7, &w, &h), 0);                         // missing: skipped silently
    EXPECT_EQ(IconOf(0, &w, &h), 0);                         // "..\x.png" is never opened
    EXPECT_EQ(IconOf(10000, &w, &h), 0);
    EXPECT_EQ(IconOf(1, &w, &h), 0);                         // after the zero byte
    EXPECT_TRUE(world_.reports.empty());

    // A reload deletes the icons it replaces.
    front_.deleted.clear();
    LoadIconImages();
    EXPECT_EQ(front_.deleted.size(), 4u);   // icons 3, 12 and 9999, and again the earlier 12
}

// A list saved by a text editor that puts a byte-order mark first.
TEST_F(EngineFontsTest, AByteOrderMarkBeforeTheListIsNoPartOfTheFirstName) {
    const std::string folder = "BasicData\\";
    AddFile(folder + "EncodedIconList.xxxxx", 0, 0);
    AddFile(folder + "icon0001.png", 24, 16);
    AddFile(folder + "icon0002.png", 24, 16);
    // The escape \xBF ends at the "i" because that is no hexadecimal digit; a name starting with a
    // digit or a to f would be read as part of it.
    fonts_.listText = "\xEF\xBB\xBFicon0001.png\r\nicon0002.png\r\n";
    LoadIconImages();
    int w = 0, h = 0;
    const int first = IconOf(1, &w, &h);
    ASSERT_GT(first, 0);
    EXPECT_EQ(front_.graphs.at(first).path, DataFolderPath + folder + "icon0001.png");
    EXPECT_GT(IconOf(2, &w, &h), 0);
}

TEST_F(EngineFontsTest, WithoutAListTheFolderIsSearched) {
    // The search pattern uses a forward slash, while the files found are opened with a backslash,
    // so the two fakes need different spellings of the folder.
    const std::string search = DataFolderPath + "BasicData/";
    fonts_.found[search + "icon???.png"] = {"icon012.png", "icon0012.png"};
    fonts_.found[search + "icon????.png"] = {"icon0012.png", "icon1234.png", "icon0999.png"};
    for (const char* name : {"icon012.png", "icon0012.png", "icon1234.png", "icon0999.png"})
        AddFile(std::string("BasicData\\") + name, 8, 8);
    LoadIconImages();
    const EngineFontTable& t = g_EngineFontTable;
    // Sized by the highest number loaded: 1234 + 1.
    ASSERT_EQ(t.iconHandles.size(), 1235u);
    int w = 0, h = 0;
    EXPECT_EQ(front_.graphs.at(IconOf(12, &w, &h)).path, DataFolderPath + "BasicData\\icon012.png");
    EXPECT_GT(IconOf(1234, &w, &h), 0);
    // icon0999.png is found and exists but is not loaded, and neither is icon0012.png, which
    // leaves two images: icon012.png and icon1234.png.
    EXPECT_EQ(IconOf(999, &w, &h), 0);
    EXPECT_EQ(front_.graphs.size(), 2u);
}

} // namespace
