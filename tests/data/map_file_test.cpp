/*
 * Writes sample maps to bytes, reads them back through ParseMapFile or LoadMapFile and compares
 * the results, then does the same with damaged, shortened and oversized files. Parse hands the
 * bytes over in the global g_DataReadStream, so each read replaces the data of the one before.
 * BoxWatch collects message boxes and BrokenFileWatch collects renames and exit codes; both have
 * to exist before the read they observe. The sample's values mostly differ by position, so a
 * misplaced field shows as an inequality.
 */
#include "address_space_squeeze.h"
#include "broken_file_watch.h"
#include "test_paths.h"
#include "data/data_read_stream.h"
#include "data/map_file.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "report_watch.h"
#include "test_support.h"
#include "writers/map_writer.h"
#include <gtest/gtest.h>
#include <lz4.h>

namespace {

using kivo_tools::Bytes;
using kivo_tools::MapFileOptions;
using kivo_tools::ProtectedForm;
using kivo_tools::WriteMapFile;

EventCommand Command(std::vector<int32_t> arguments, uint8_t indent = 0, std::vector<std::string> strings = {}) {
    EventCommand c;
    c.arguments = std::move(arguments);
    c.indent = indent;
    c.strings = std::move(strings);
    return c;
}

// Derives the coordinates from the id, for example id 4 gives x 8 and y 13, and numbers the pages
// through their graphic and first display byte. Swapped fields, events or pages therefore fail a
// comparison. The name outside ASCII makes the text encoding matter as well.
MapEvent Event(int32_t id, int pages) {
    MapEvent e;
    e.id = id;
    e.name = "ev" + std::to_string(id);
    e.x = id * 2;
    e.y = id * 3 + 1;
    e.bytes = {uint8_t(id), 2, 3, 4};
    e.pageCount = pages;
    e.pages.assign(size_t(pages), EventPage{});
    for (int p = 0; p < pages; ++p) {
        EventPage& page = e.pages[size_t(p)];
        page.graphicNumber = p;
        page.graphicName = "CharaChip/\xE4\xBA\xBA.png";   // "人"
        page.display[0] = uint8_t(10 + p);
        page.conditionFlags = 1;
        page.conditionKinds[2] = 0x11;
        page.conditionValues1[1] = 2000005;
        page.conditionValues2[3] = -7;
        page.route.commands = {{3, {1, 2}, ""}};
        // The list ends in -1, the end command, and commandCount below must equal its length of 3;
        // a page that broke either rule would not compare equal after a round trip.
        page.commands = {Command({101}, 0, {"hello"}), Command({111, 1, 2}, 1), Command({-1})};
        page.commands[1].moveRoutes = {MoveRoute{}};
        page.commandCount = 3;
        page.options = {1, 0, 0, 1};
    }
    return e;
}

MapData SampleMap() {
    MapData map;
    map.info.name = "\xE6\x9D\x91";   // "村"
    map.info.tileSetNumber = 2;
    map.info.width = 5;
    map.info.height = 3;
    // Needs width and height to be set already, and must run before the loop below, which writes
    // straight into the cells.
    SizeMapLayers(map);
    for (int l = 0; l < 3; ++l)
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 3; ++y) map.layers[l][size_t(x)][size_t(y)] = l * 1000 + x * 10 + y;
    // The ids are ascending because the reader sorts events by id; any other order here would make
    // a correct round trip compare unequal. The event count has to agree with the list for the
    // same reason.
    map.events = {Event(1, 1), Event(4, 2), Event(9, 1)};
    map.info.eventCount = 3;
    return map;
}

// Runs the parser on bytes in memory. The path is not opened; it is the name that turns up in
// error boxes and in the name given to a broken file.
bool Parse(const Bytes& file, MapData& map, const std::string& path = "Map.mps") {
    g_DataReadStream.Assign(file.data(), file.size());
    return ParseMapFile(g_DataReadStream, map, path);
}

MapFileOptions Options(ProtectedForm form, bool keyed, bool compressed, bool utf8) {
    MapFileOptions o;
    o.protection.form = form;
    if (keyed) {
        o.protection.keys[0] = 0x21;
        o.protection.keys[2] = 0x97;
    }
    o.protection.utf8 = utf8;
    o.compressed = compressed;
    return o;
}

TEST(MapFile, RoundTripInEveryForm) {
    const MapData want = SampleMap();
    struct Row { const char* name; ProtectedForm form; bool keyed, compressed, utf8; };
    const Row rows[] = {
        {"plain", ProtectedForm::kPlain, false, false, true},
        {"plain, code page", ProtectedForm::kPlain, false, false, false},
        {"plain with checksum", ProtectedForm::kPlain, true, false, true},
        {"scrambled", ProtectedForm::kStepped, true, false, true},
        {"compressed", ProtectedForm::kPlain, false, true, true},
        {"compressed with checksum", ProtectedForm::kPlain, true, true, false},
        {"compressed and scrambled", ProtectedForm::kStepped, true, true, true},
    };
    // Each form is read with all three accepted version letters, 21 combinations in total. The
    // letter 'd', just below them, is refused in the damaged-file test.
    const char kLetters[] = {'e', 'f', 'g'};
    BoxWatch boxes;
    BrokenFileWatch broken;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (char letter : kLetters) {
            SCOPED_TRACE(letter);
            MapFileOptions o = Options(row.form, row.keyed, row.compressed, row.utf8);
            o.versionLetter = letter;
            // A new map for each combination, so that a field the parser skipped cannot pass with
            // a value left by the previous round.
            MapData read;
            ASSERT_TRUE(Parse(WriteMapFile(want, o), read));
            EXPECT_EQ(read, want);
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(broken.failed());
}

TEST(MapFile, CompressedMapEqualsItsPlainTwin) {
    const MapData map = SampleMap();
    const Bytes plain = WriteMapFile(map, Options(ProtectedForm::kPlain, false, false, true));
    const Bytes packed = WriteMapFile(map, Options(ProtectedForm::kPlain, false, true, true));
    EXPECT_EQ(packed[20], 101);
    MapData a, b;
    ASSERT_TRUE(Parse(plain, a));
    ASSERT_TRUE(Parse(packed, b));
    EXPECT_EQ(a, b);
}

TEST(MapFile, LoadingRules) {
    // Events stored as 5, 2, 9, 2: ascending ids, equal ids in file order.
    MapData map = SampleMap();
    // The two events with id 2 have one and two pages, which tells them apart after sorting. The
    // expected order is 2 (one page), 2 (two pages), 5, 9.
    map.events = {Event(5, 1), Event(2, 1), Event(9, 1), Event(2, 2)};
    map.events[0].pages[0].commands.back().arguments = {0};   // a list ending in code 0
    MapFileOptions o = Options(ProtectedForm::kPlain, false, false, true);
    MapData read;
    read.events = {Event(77, 1)};   // nothing of an earlier load survives
    ASSERT_TRUE(Parse(WriteMapFile(map, o), read));
    ASSERT_EQ(read.events.size(), 4u);
    EXPECT_EQ(read.events[0].id, 2);
    EXPECT_EQ(read.events[0].pageCount, 1);
    EXPECT_EQ(read.events[1].id, 2);
    EXPECT_EQ(read.events[1].pageCount, 2);
    EXPECT_EQ(read.events[2].id, 5);
    EXPECT_EQ(read.events[3].id, 9);
    // Event 5 came first in the file and is third after sorting. Its closing command was written
    // with code 0 and must come back as the end command -1.
    EXPECT_EQ(read.events[2].pages[0].commands.back().arguments[0], -1);
    EXPECT_EQ(FindMapEventIndex(read, 9), 3);
    // With two events of id 2 the search returns the first, index 0; the id 3 that no event has
    // gives -1.
    EXPECT_EQ(FindMapEventIndex(read, 2), 0);
    EXPECT_EQ(FindMapEventIndex(read, 3), -1);

    MapData again;
    ASSERT_TRUE(Parse(WriteMapFile(map, o), again));
    EXPECT_EQ(again, read);

    // A layer section of -1 leaves every cell empty.
    o.layersOmitted = true;
    ASSERT_TRUE(Parse(WriteMapFile(map, o), read));
    // Layers are indexed by column first: 5 columns of 3 cells each. They keep the map's full size
    // even though the file holds no cell data.
    for (const MapLayer& layer : read.layers) {
        ASSERT_EQ(layer.size(), 5u);
        for (const auto& column : layer) EXPECT_EQ(column, std::vector<int32_t>(3, kEmptyTile));
    }
}

// Events come out by ascending id, equal ids in file order, whatever the
// order of the file; an event that the file cuts short stays behind the
// ones read whole.
TEST(MapFile, EventsInAnyFileOrderComeOutById) {
    // The cut is the number of bytes taken off the end of the file; 0 leaves it whole.
    struct Row { const char* name; std::vector<int32_t> ids; size_t cut; };
    const Row rows[] = {
        {"descending", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0},
        {"all equal", {4, 4, 4, 4}, 0},
        {"mixed with equal ids", {3, -1, 3, 7, -1, 0, 3}, 0},
        {"last event cut short", {6, 2, 9, 1}, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapData map = SampleMap();
        map.events.clear();
        std::vector<std::pair<int32_t, int32_t>> want;   // id, file position
        for (size_t i = 0; i < row.ids.size(); ++i) {
            map.events.push_back(Event(row.ids[i], 1));
            // Keeps the file position in x, so events with equal ids can still be told apart once
            // they are read.
            map.events.back().x = int32_t(i);
            want.emplace_back(row.ids[i], int32_t(i));
        }
        // Leaves the last entry out of the sort when the file is cut. For ids 6, 2, 9, 1 the
        // expected pairs are (2,1), (6,0), (9,2) and then (1,3): the incomplete event stays last
        // although its id is the lowest.
        std::stable_sort(want.begin(), want.end() - (row.cut ? 1 : 0),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Bytes file = WriteMapFile(map, Options(ProtectedForm::kPlain, false, false, true));
        // The 40 bytes come off the last event, behind its id and x, so both values can still be
        // checked although the read fails.
        file.resize(file.size() - row.cut);
        BoxWatch boxes;
        MapData read;
        EXPECT_EQ(Parse(file, read), row.cut == 0);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const MapEvent& e : read.events) got.emplace_back(e.id, e.x);
        EXPECT_EQ(got, want);
    }
}

TEST(MapFile, PageWithoutCommandsGetsAnEndCommand) {
    MapData map = SampleMap();
    map.events[0].pages[0].commands.clear();
    MapData read;
    ASSERT_TRUE(Parse(WriteMapFile(map, Options(ProtectedForm::kPlain, false, false, true)), read));
    // The stored count stays 0 while the list receives one end command, so commandCount and
    // commands.size() differ for such a page. Code that walks the list can rely on finding the -1.
    EXPECT_EQ(read.events[0].pages[0].commandCount, 0);
    ASSERT_EQ(read.events[0].pages[0].commands.size(), 1u);
    EXPECT_EQ(read.events[0].pages[0].commands[0].arguments, std::vector<int32_t>{-1});
}

// Works on its own copy, so the original serves many rows. It overwrites and does not grow the
// file: the offset plus the number of bytes must stay within its size.
Bytes Patched(Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
    return file;
}

TEST(MapFile, DamagedFilesShowTheMapErrorAndFail) {
    const MapData map = SampleMap();
    const Bytes plain = WriteMapFile(map, Options(ProtectedForm::kPlain, false, false, true));
    const Bytes packed = WriteMapFile(map, Options(ProtectedForm::kPlain, false, true, true));
    // Body offsets of a plain file: 25 name, then tileset, width, height, event count.
    const size_t name = 25, width = name + 4 + 4 + 4, height = width + 4, events = height + 4;
    struct Row { const char* name; Bytes file; };
    // Numbers are stored low byte first. Height {0, 0, 1, 0} is 65,536 rows, the huge map is 4096
    // by 4096 cells and the event count {0, 0, 0, 1} is 16,777,216. In the packed file the
    // unpacked size is at 25, the packed size at 29 and the data from 33, so each row hits one
    // field.
    const Row rows[] = {
        {"version letter d", Patched(plain, 24, {'d'}), },
        {"shorter than the header", Bytes(plain.begin(), plain.begin() + 19)},
        {"header only", Bytes(plain.begin(), plain.begin() + 20)},
        {"name longer than the file", Patched(plain, name, {0xFF, 0xFF, 0, 0})},
        {"negative width", Patched(plain, width, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"layers larger than the file", Patched(plain, height, {0, 0, 1, 0})},
        {"huge map without layer data", Patched(Patched(plain, width, {0, 0x10, 0, 0}), height, {0, 0x10, 0, 0})},
        {"event count beyond the file", Patched(plain, events, {0, 0, 0, 1})},
        {"negative event count", Patched(plain, events, {0xFE, 0xFF, 0xFF, 0xFF})},
        {"cut before the last byte", Bytes(plain.begin(), plain.end() - 1)},
        {"packed size beyond the file", Patched(packed, 29, {0xFF, 0xFF, 0, 0})},
        {"unpacked size far beyond the packed size", Patched(packed, 25, {0, 0, 0, 0x10})},
        {"damaged packed data", Patched(packed, 33, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"packed body cut short", Bytes(packed.begin(), packed.end() - 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoxWatch boxes;
        MapData read;
        EXPECT_FALSE(Parse(row.file, read, "Data/Map.mps"));
        // Exactly one box: the failure must not be reported again on the way out of nested reads.
        // ASSERT also protects the indexing that follows.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("Data/Map.mps"), std::string::npos);
        EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("マップ移動エラー"));
        EXPECT_EQ(g_DataReadStream.size(), 0u);   // the buffer is freed
    }
}

TEST(MapFile, ChecksumMismatchRenamesAndEnds) {
    Bytes file = WriteMapFile(SampleMap(), Options(ProtectedForm::kPlain, true, true, true));
    // Flips one bit near the start of a keyed file, which is enough to break the checksum. The
    // callback below reports the rename as done, and the test then expects exit code 1 and a new
    // name ending in .broken.
    file[2] ^= 1;
    BrokenFileWatch broken([](const std::string&, const std::string&) { return RenameResult::kRenamed; });
    MapData read;
    EXPECT_FALSE(Parse(file, read, "Data/Map.mps"));
    ASSERT_EQ(broken.exitCodes, std::vector<int>{1});
    EXPECT_EQ(broken.renames[0].second, "Data/Map.mps.broken");
}

TEST(MapFile, LoadsFromTheDataFolderAndReportsMissingFiles) {
    test_support::ScratchFolder folder;
    // The data folder is a global used by LoadMapFile, so the old value is kept here and put back
    // as the last step.
    const std::string saved = DataFolderPath;
    DataFolderPath = test_support::Narrow(folder.path());
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "MapData/Start.mps",
                                           WriteMapFile(SampleMap(), Options(ProtectedForm::kStepped, true, true, true))));
    BoxWatch boxes;
    MapData read;
    EXPECT_TRUE(LoadMapFile(read, "MapData/Start.mps"));
    EXPECT_EQ(read, SampleMap());

    struct Row { const char* name; const char* file; std::string want; };
    const Row rows[] = {
        {"no file name", "", LocalizeText("マップファイル名が設定されていないマップに移動しようとしました。")},
        {"error marker", "<<ERROR>>", LocalizeText("マップファイル名が設定されていないマップに移動しようとしました。\r\n* TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性があります。それはロードできません。")},
        {"missing file", "MapData/None.mps", "MapData/None.mps"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.boxes.clear();
        // These failures happen before any map data is parsed. They use the caption of a loading
        // error and a box with Cancel, whereas a damaged map below gets the map error caption and
        // OK alone.
        EXPECT_FALSE(LoadMapFile(read, row.file));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(row.want), std::string::npos);
        EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("読み込みエラー"));
        EXPECT_EQ(boxes.boxes[0].type, 1u);   // OK and Cancel
    }

    // A damaged map is named as the game names it, not by its full path.
    Bytes damaged = WriteMapFile(SampleMap(), Options(ProtectedForm::kPlain, false, false, true));
    // Byte 24 is the version letter. The file exists and opens, so the failure comes from the
    // parser and not from the missing-file path.
    damaged[24] = 'd';
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "MapData/Bad.mps", damaged));
    // Drops the boxes of the earlier rows; the count below is meant for this load alone.
    boxes.boxes.clear();
    EXPECT_FALSE(LoadMapFile(read, "MapData/Bad.mps"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              FormatText(LocalizeText("エラー：マップデータ %s が読み込めませんでした。以下の可能性が考えられます。\r\n- ファイルが破損している。\r\n- マップファイル形式ではない。\r\n- このTessik.exeが古くて読み込めない(最新のTessik.exeで読み込んでみてください)"),
                         "MapData/Bad.mps"));
    EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("マップ移動エラー"));
    EXPECT_EQ(boxes.boxes[0].type, 0u);   // OK
    DataFolderPath = saved;
}

} // namespace

namespace {

TEST(MapFile, SampleGameStartMapLoads) {
    const std::string saved = DataFolderPath;
    // Ends in a separator because map names are appended directly to the folder.
    DataFolderPath = test_support::Narrow(test_support::HostPath(KIVO_SAMPLE_DIR)) + "\\Data\\";
    BoxWatch boxes;
    MapData map;
    EXPECT_TRUE(LoadMapFile(map, "MapData/SampleMap.mps"));
    EXPECT_EQ(map.info.width, 30);
    EXPECT_EQ(map.info.height, 22);
    ASSERT_EQ(map.events.size(), 4u);   // the guide, the walker, the showcase and the signpost
    EXPECT_EQ(map.events[0].pages[0].commands.back().arguments[0], kEndOfCommandList);
    EXPECT_TRUE(boxes.boxes.empty());
    DataFolderPath = saved;
}

} // namespace

namespace {

TEST(MapFile, SizeLimitsWithoutLayerData) {
    struct Row { const char* name; int32_t width, height; bool ok; };
    // The second row has height 0 and therefore no cells, so only the width limit can refuse it.
    // The third has 2049 * 2048 = 4,196,352 cells, one column more than 2048 by 2048, and tests
    // the limit on the area.
    const Row rows[] = {
        {"widest map", kMaxMapWidth, 1, true},
        {"one column too many", kMaxMapWidth + 1, 0, false},
        {"one cell too many", 2049, 2048, false},
        {"empty map", 0, 0, true},
        {"negative height", 3, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapData map;
        map.info.width = row.width;
        map.info.height = row.height;
        kivo_tools::MapFileOptions o;
        // No cells are written, which lets the test reach the size limits without building or
        // storing millions of them.
        o.layersOmitted = true;
        BoxWatch boxes;
        MapData read;
        EXPECT_EQ(Parse(WriteMapFile(map, o), read), row.ok);
        EXPECT_EQ(boxes.boxes.size(), row.ok ? 0u : 1u);
        if (row.ok) {
            // An accepted map gets its columns even without layer data; looking at the last layer
            // shows that the sizing got that far.
            ASSERT_EQ(read.layers[2].size(), size_t(row.width));
        }
    }
}

// A map with no cells has no layer section: the file's last byte follows
// the event count (or the events) at once, and the look for the "no
// layers" marker must not take that byte for a damaged map.
TEST(MapFile, MapWithoutCellsEndsRightAfterItsCounts) {
    struct Row { const char* name; int32_t width, height; int events; bool compressed; };
    const Row rows[] = {
        {"no size, no events", 0, 0, 0, false},
        {"no rows, no events", 4, 0, 0, false},
        {"no columns, no events, compressed", 0, 3, 0, true},
        {"no size, one event", 0, 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MapData map;
        map.info.width = row.width;
        map.info.height = row.height;
        // With 4 columns and 0 rows this makes four empty columns per layer, and with 0 columns
        // none. The equality check below includes the layers, so the reader has to produce the
        // same shape.
        SizeMapLayers(map);
        for (int i = 0; i < row.events; ++i) map.events.push_back(Event(3 + i, 1));
        map.info.eventCount = row.events;
        BoxWatch boxes;
        MapData read;
        EXPECT_TRUE(Parse(WriteMapFile(map, Options(ProtectedForm::kPlain, false, row.compressed, true)), read));
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(read, map);
    }
}

} // namespace

namespace {

// Reads a map that needs more memory than the process can have: no
// exception gets out, the read fails with the damaged-map box, and the map
// holds no events.
void ExpectDamagedMapBox(const Bytes& file) {
    BoxWatch boxes;
    MapData read;
    // Starts as true: if Parse threw, the assignment would not happen and the check for false
    // would fail too.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = Parse(file, read));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // EXPECT does not stop the function, so an empty list must be ruled out before its first entry
    // is used.
    if (!boxes.boxes.empty()) {
        EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("マップ移動エラー"));
    }
    EXPECT_TRUE(read.events.empty());
}

TEST(MapFile, PackedBodyTooLargeForMemoryIsADamagedMap) {
    // A packed body of 4 MiB that claims to unpack to almost 1 GiB: within
    // what LZ4 can expand, beyond what the process can get in one block.
    const int32_t unpacked = 0x3FFF0000;
    // Gives 0x3FFF00 + 1 = 4,194,049 bytes, so the claimed size is just under 256 times the packed
    // size. A larger ratio could be refused as impossible, and the allocation would not be tried.
    const int32_t packed = unpacked / 256 + 1;
    Bytes file = WriteMapFile(SampleMap(), Options(ProtectedForm::kPlain, false, true, true));
    // Keeps the 25 bytes up to the version letter. The two sizes then land at offsets 25 and 29
    // and the body at 33, as in a real packed file.
    file.resize(25);
    kivo_tools::PutU32(file, uint32_t(unpacked));
    kivo_tools::PutU32(file, uint32_t(packed));
    file.resize(file.size() + size_t(packed), 0);

    // Created after the file is built, because building it needs memory as well, and in force
    // until the test ends.
    AddressSpaceSqueeze squeeze;
    ExpectDamagedMapBox(file);
}

// A compressed map whose body is the given head followed by zeros up to
// `size` bytes: a few hundred megabytes that pack into a megabyte or two.
Bytes PackedMapOfZeros(const Bytes& head, size_t size) {
    Bytes body = head;
    body.resize(size, 0);
    // The bound is the largest output LZ4 can need for this input, so compression cannot fail for
    // lack of room. LZ4 takes int sizes, so the body must stay below 2 GiB.
    Bytes packed(size_t(LZ4_compressBound(int(body.size()))));
    packed.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(body.data()),
                                              reinterpret_cast<char*>(packed.data()), int(body.size()),
                                              int(packed.size()))));
    // Only the first 25 bytes of this empty map are used; its sizes and body are replaced by the
    // ones made here.
    Bytes file = WriteMapFile(MapData{}, Options(ProtectedForm::kPlain, false, true, true));
    file.resize(25);
    kivo_tools::PutU32(file, uint32_t(body.size()));
    kivo_tools::PutU32(file, uint32_t(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

TEST(MapFile, CountsTooLargeForMemoryAreADamagedMap) {
    // Counts that a body of zeros can hold (an event in 30 bytes, a command
    // in 4) but whose records take several times that in memory, more than
    // this 32-bit process can hold.
    Bytes head;
    // The length 1 counts the closing zero, which is the whole of an empty name.
    kivo_tools::PutU32(head, 1);
    kivo_tools::PutU8(head, 0);   // name ""
    for (int i = 0; i < 3; ++i) kivo_tools::PutU32(head, 0);   // tileset, width, height
    struct Row { const char* name; uint32_t events, commands; };
    const Row rows[] = {
        {"twelve million events", 12000000, 0},
        {"eighty million commands in one page", 1, 80000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes first = head;
        kivo_tools::PutU32(first, row.events);
        kivo_tools::PutU32(first, 0xFFFFFFFF);   // no layer data
        // For twelve million events this is 25 + 360,000,000 + 1 bytes; the 1 is the file's last
        // byte. The body must really be this long, or the count would be refused for exceeding the
        // data before any records were made.
        size_t size = first.size() + size_t(row.events) * 30 + 1;
        if (row.commands) {
            first.resize(first.size() + 21, 0);    // the event up to its page count
            kivo_tools::PutU32(first, 1);          // one page
            first.resize(first.size() + 64, 0);    // byte count, the page up to its commands
            kivo_tools::PutU32(first, row.commands);
            // Replaces the size from above: 80,000,000 commands of 4 zero bytes each, then 7 bytes
            // for what follows the list. With 118 bytes before them the body is 320,000,125 bytes.
            size = first.size() + size_t(row.commands) * 4 + 4 + 3;
        }
        ExpectDamagedMapBox(PackedMapOfZeros(first, size));
    }
}

} // namespace
