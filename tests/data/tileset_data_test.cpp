/*
 * Builds tileset files in memory in four format versions, parses them through the global stream
 * and compares the global TileSetList with the expected sets. FileSet makes what a file of a
 * version holds; Converted makes what the reader must turn it into, the layout with 32 autotile
 * slots before the chips. Damaged files are judged by the result and by the message boxes that
 * BoxWatch collects. The list, the stream and the data folder path are shared by the tests.
 */
#include "address_space_squeeze.h"
#include "broken_file_watch.h"
#include "test_paths.h"
#include "data/data_read_stream.h"
#include "data/tileset_data.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "report_watch.h"
#include "test_support.h"
#include "writers/tileset_writer.h"
#include <gtest/gtest.h>

namespace {

using kivo_tools::Bytes;
using kivo_tools::ProtectedForm;
using kivo_tools::TileSetFileOptions;
using kivo_tools::WriteTileSetFile;

// A tileset as a file of `version` stores it: 8, 16 or 32 autotile slots,
// each with its table entry, then 4 chips.
TileSet FileSet(int version, int n) {
    const int slots = version >= 4 ? 32 : version == 3 ? 16 : 8;
    TileSet s;
    s.name = "\xE8\x8D\x89\xE5\x8E\x9F" + std::to_string(n);   // "草原"
    for (int i = 0; i < slots; ++i) s.imageNames[size_t(i)] = "MapChip/t" + std::to_string(i) + ".png";
    s.chipTags.clear();
    s.chipFlags.clear();
    for (int i = 0; i < slots + 4; ++i) {
        s.chipTags.push_back(uint8_t(i + 1));
        // 0x10, 0x100 and 0x50 must gain a bit when versions 1 and 2 are converted, and 0x01 must
        // not. Version 1 stores a flag in one byte, so 0x100 is left out there.
        s.chipFlags.push_back(i == 1 ? 0x10 : i == 2 ? 0x01 : i == slots + 1 && version > 1 ? 0x100 : i == slots + 2 ? 0x50 : 0);
    }
    if (version > 1) s.chipFlags[size_t(slots)] = 0x12345;
    return s;
}

// The same set as the reader must bring it to the version-4 layout.
TileSet Converted(int version, int n) {
    TileSet s = FileSet(version, n);
    if (version <= 2) {
        // The entries before index 8 stay and the chips after them move up. The chip at index 8
        // moves to 16 here and to 32 in the next step.
        s.chipTags.insert(s.chipTags.begin() + 8, 8, 0);
        s.chipFlags.insert(s.chipFlags.begin() + 8, 8, 0);
        for (int32_t& f : s.chipFlags)
            if (f & 0x110) f |= 0x200;
    }
    // Versions 1 and 2 take both steps, and this one must come second: their 12 entries have no
    // index 16 until eight more have been inserted.
    if (version <= 3) {
        s.chipTags.insert(s.chipTags.begin() + 16, 16, 0);
        s.chipFlags.insert(s.chipFlags.begin() + 16, 16, 0);
    }
    return s;
}

int Parse(const Bytes& file) {
    g_DataReadStream.Assign(file.data(), file.size());
    return ParseTileSetData(g_DataReadStream, "Data/BasicData/TileSetData.dat");
}

TEST(TileSetData, EveryVersionInEveryForm) {
    struct Form { const char* name; ProtectedForm form; bool keyed, utf8; };
    const Form forms[] = {
        {"plain", ProtectedForm::kPlain, false, true},
        {"plain, code page, checksum", ProtectedForm::kPlain, true, false},
        {"twister", ProtectedForm::kTwister, true, true},
        {"stepped", ProtectedForm::kStepped, true, false},
    };
    BoxWatch boxes;
    BrokenFileWatch broken;
    for (int version = 1; version <= 4; ++version) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string("version ") + std::to_string(version) + ", " + form.name);
            TileSetFileOptions o;
            o.version = version;
            o.protection.form = form.form;
            o.protection.keys[0] = form.keyed ? 0x31 : 0;
            o.protection.keys[2] = form.keyed ? 0x07 : 0;
            // The same expected list serves all forms, so names must come back in UTF-8 even from
            // a file that stores them in the code page.
            o.protection.utf8 = form.utf8;
            // Five default sets take the place of the last result, so leftovers cannot pass and
            // the list must shrink to three.
            TileSetList.assign(5, TileSet{});
            ASSERT_EQ(Parse(WriteTileSetFile({FileSet(version, 0), FileSet(version, 1), FileSet(version, 2)}, o)), 1);
            EXPECT_EQ(TileSetFormatVersion, version);
            EXPECT_EQ(TileSetList, (std::vector<TileSet>{Converted(version, 0), Converted(version, 1), Converted(version, 2)}));
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(broken.failed());
}

TEST(TileSetData, ConversionByHand) {
    // Version 1: flag bytes 0x10 and 0x01; 8 autotile entries grow to 32.
    TileSet v1;
    v1.chipTags = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Index 8 is the first chip after the eight autotile slots; it must end up at index 32, which
    // makes 33 entries.
    v1.chipFlags = {0x10, 0x01, 0, 0, 0, 0, 0, 0, 0x10};
    TileSetFileOptions o;
    o.version = 1;
    ASSERT_EQ(Parse(WriteTileSetFile({v1}, o)), 1);
    const TileSet& s = TileSetList[0];
    ASSERT_EQ(s.chipFlags.size(), 33u);
    EXPECT_EQ(s.chipFlags[0], 0x210);
    EXPECT_EQ(s.chipFlags[1], 0x01);
    EXPECT_EQ(s.chipFlags[32], 0x210);
    EXPECT_EQ(s.chipTags[7], 8);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(s.chipTags[size_t(i)], 0) << i;
    EXPECT_EQ(s.chipTags[32], 9);
    EXPECT_EQ(s.imageNames[8], "");

    // Version byte 0xD3 is version 4, taken as it stands.
    o.version = 4;
    o.versionByte = 0xD3;
    ASSERT_EQ(Parse(WriteTileSetFile({v1}, o)), 1);
    EXPECT_EQ(TileSetFormatVersion, 4);
    EXPECT_EQ(TileSetList[0].chipFlags, v1.chipFlags);
}

TEST(TileSetData, BadVersionTrailerMarkerAndDamage) {
    const Bytes good = WriteTileSetFile({FileSet(4, 0)}, TileSetFileOptions{});
    TileSetFileOptions o;
    o.versionByte = 0xD4;
    const Bytes badVersion = WriteTileSetFile({FileSet(4, 0)}, o);
    o.versionByte = 0;
    o.trailer = 0xD2;
    const Bytes badTrailer = WriteTileSetFile({FileSet(4, 0)}, o);
    Bytes hugeCount = good;
    // Ten header bytes and the version byte come first, so the count is at 11 to 14, and with its
    // low byte first it becomes 0x10000001.
    hugeCount[14] = 0x10;
    Bytes badMarker = good;
    Bytes record;
    kivo_tools::PutTileSet(record, FileSet(4, 0), 4, true);
    // A text takes a four-byte length, its bytes and one more. The sum relies on FileSet(4)
    // leaving none of the 32 image names empty, as an empty text can be just a zero length.
    const size_t marker = 15 + 4 + FileSet(4, 0).name.size() + 1;
    size_t at = marker;
    for (int i = 0; i < 32; ++i) at += 4 + FileSet(4, 0).imageNames[size_t(i)].size() + 1;
    ASSERT_EQ(badMarker[at], 0xFF);
    badMarker[at] = 0xFE;

    struct Row { const char* name; Bytes file; int result; size_t boxes; const char* caption; };
    const Row rows[] = {
        {"version byte 0xD4 is silent", badVersion, 0, 0, ""},
        {"wrong trailer", badTrailer, 0, 1, "ファイル読み込みエラー"},
        {"wrong marker: box, reading goes on", badMarker, 1, 1, ""},
        {"count beyond the file", hugeCount, 0, 1, "ファイル読み込みエラー"},
        {"cut short", Bytes(good.begin(), good.end() - 5), 0, 1, "ファイル読み込みエラー"},
        {"header only", Bytes(good.begin(), good.begin() + 10), 0, 1, "ファイル読み込みエラー"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoxWatch boxes;
        EXPECT_EQ(Parse(row.file), row.result);
        ASSERT_EQ(boxes.boxes.size(), row.boxes);
        if (row.boxes) {
            EXPECT_EQ(boxes.boxes[0].caption, *row.caption ? LocalizeText(row.caption) : "");
        }
    }
}

TEST(TileSetData, ChipFlagsTooManyForMemoryAreADamagedFile) {
    // Version 1 keeps a chip flag in one byte of the file and in four of
    // memory: 64 Mi flags fit the file but not a squeezed address space.
    constexpr uint32_t kFlags = 0x4000000;
    {
        // After the version byte come the count, nine empty texts (the name and eight image names)
        // and two lists, each behind a 0xFF marker.
        Bytes file = {0, 'N', 0, 0, 'U', 'S', 'U', 'K', 'M', 0};
        kivo_tools::PutU8(file, 0xCF);   // version 1
        kivo_tools::PutU32(file, 1);     // one tileset
        for (int i = 0; i < 9; ++i) kivo_tools::PutU32(file, 0);   // empty name and image names
        kivo_tools::PutU8(file, 0xFF);
        kivo_tools::PutU32(file, 0);     // no tags
        kivo_tools::PutU8(file, 0xFF);
        kivo_tools::PutU32(file, kFlags);
        file.resize(file.size() + kFlags, 0);
        kivo_tools::PutU8(file, 0xCF);
        // The block frees the 64 MiB vector before the address space is squeezed, so the parse
        // relies on the stream holding its own copy.
        g_DataReadStream.Assign(file.data(), file.size());
    }
    BoxWatch boxes;
    int result = 1;
    {
        AddressSpaceSqueeze squeeze;
        // The flags would need 256 MiB in memory, and the failed allocation has to end as result 0
        // and a box. If the call throws instead, `result` keeps its 1 and fails the check below as
        // well.
        EXPECT_NO_THROW(result = ParseTileSetData(g_DataReadStream, "TileSetData.dat"));
    }
    TileSetList.assign(1, TileSet{});
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("ファイル読み込みエラー"));
}

TEST(TileSetData, ListIsCutToTheFileAndMissingFileIsSilent) {
    test_support::ScratchFolder folder;
    const std::string saved = DataFolderPath;
    DataFolderPath = test_support::Narrow(folder.path());
    BoxWatch boxes;
    EXPECT_EQ(LoadTileSetData("BasicData/TileSetData.dat"), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + "BasicData/TileSetData.dat",
                                           WriteTileSetFile({FileSet(4, 0), FileSet(4, 1), FileSet(4, 2)}, {})));
    TileSetList.assign(5, TileSet{});
    EXPECT_EQ(LoadTileSetData("BasicData/TileSetData.dat"), 1);
    EXPECT_EQ(TileSetList.size(), 3u);
    DataFolderPath = saved;

    std::vector<TileSet> list(4);
    InitTileSetList(list);
    EXPECT_EQ(list, std::vector<TileSet>(1));
    // The comparison above only says that the entry is a default set; this pins a value of that
    // default.
    EXPECT_EQ(list[0].chipTags[31], 31);
}

} // namespace

namespace {

TEST(TileSetData, SampleGameTileSetLoads) {
    const std::string saved = DataFolderPath;
    // The closing backslash is needed because file names are appended to the path directly.
    DataFolderPath = test_support::Narrow(test_support::HostPath(KIVO_SAMPLE_DIR)) + "\\Data\\";
    BoxWatch boxes;
    EXPECT_EQ(LoadTileSetData("BasicData/TileSetData.dat"), 1);
    ASSERT_EQ(TileSetList.size(), 1u);
    EXPECT_EQ(TileSetList[0].chipFlags.size(), 48u);   // 32 autotile slots and 16 base chips
    EXPECT_TRUE(boxes.boxes.empty());
    DataFolderPath = saved;
}

} // namespace
