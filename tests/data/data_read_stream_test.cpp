/*
 * Feeds DataReadStream hand-made byte vectors and one scratch file and checks values, position and
 * error state. Fixture writes a header and the records behind it, and ReadAll reads them back in
 * the same order, so a cut at a given offset shows which reads must fail. An error sticks until
 * ClearError, and a read that does not fit gives zero or an empty string and leaves the position
 * alone. CheckPathLength is tested at its limit as well.
 */
#include "data/data_read_stream.h"
#include "data/data_report.h"
#include "engine/shell/error_report.h"
#include "report_watch.h"
#include "test_support.h"
#include "writers/file_writer.h"
#include <gtest/gtest.h>
#include <cstring>

using kivo_tools::Bytes;
using kivo_tools::PutU16;
using kivo_tools::PutU32;
using kivo_tools::PutU8;

namespace {

// The length in front counts the closing zero: six bytes of text are stored as length 7 and take
// 11 bytes in all.
void PutString(Bytes& out, const std::string& text) {
    PutU32(out, uint32_t(text.size() + 1));
    for (char c : text) PutU8(out, uint8_t(c));
    PutU8(out, 0);
}

// A plain CommonEvent.dat-style file with one of every primitive.
Bytes Fixture() {
    // Record ends: header 10, byte 11, 16-bit number 13, 32-bit number 17, string 28, run of two
    // 36. EveryTruncationFailsCleanly relies on these offsets, so a changed record moves its
    // limits.
    Bytes b = {0x11, 'N', 0x22, 0x33, 'U', 'S', 'U', 'K', 'C', 0x44};
    PutU8(b, 0xFE);
    PutU16(b, 0x8001);
    PutU32(b, 0xFFFFFFFE);
    PutString(b, "\xE5\x9C\xB0\xE5\x9B\xB3");   // "地図"
    PutU32(b, 7);
    PutU32(b, 0x80000000);
    return b;
}

struct Values {
    bool header = false;
    uint8_t byte = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    std::string text;
    int32_t run[2] = {};
    bool runRead = false;
};

// Reads the fixture's records in order, as a loader would.
Values ReadAll(DataReadStream& s) {
    Values v;
    DataFileHeader h;
    // The header comes first because it also sets the stream's utf8, which decides how ReadString
    // decodes. No result stops the sequence, so after a failure the later reads run too and must
    // give zero.
    v.header = s.ReadHeader(DataFileKind::kCommonEvent, h);
    v.byte = s.ReadByte();
    v.i16 = s.ReadInt16();
    v.i32 = s.ReadInt32();
    v.text = s.ReadString();
    v.runRead = s.ReadInt32Run(v.run, 2);
    return v;
}

TEST(DataReadStream, ReadsEveryPrimitive) {
    Bytes b = Fixture();
    DataReadStream s;
    ASSERT_TRUE(s.Assign(b.data(), b.size()));
    Values v = ReadAll(s);
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(v.header);
    EXPECT_EQ(s.utf8, 1);
    EXPECT_EQ(v.byte, 0xFE);
    EXPECT_EQ(v.i16, -32767);
    EXPECT_EQ(v.i32, -2);
    EXPECT_EQ(v.text, "\xE5\x9C\xB0\xE5\x9B\xB3");
    EXPECT_TRUE(v.runRead);
    EXPECT_EQ(v.run[0], 7);
    EXPECT_EQ(v.run[1], INT32_MIN);
    EXPECT_EQ(s.remaining(), 0u);
}

TEST(DataReadStream, EveryTruncationFailsCleanly) {
    const Bytes full = Fixture();
    for (size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        DataReadStream s;
        ASSERT_TRUE(s.Assign(full.data(), n));
        Values v = ReadAll(s);
        EXPECT_FALSE(s.ok());
        EXPECT_LE(s.position(), n);
        // What stood before the cut was read right; what did not fit gives zero.
        EXPECT_EQ(v.byte, n >= 11 ? 0xFE : 0);
        EXPECT_EQ(v.i16, n >= 13 ? -32767 : 0);
        EXPECT_EQ(v.i32, n >= 17 ? -2 : 0);
        EXPECT_EQ(v.text, n >= 28 ? "\xE5\x9C\xB0\xE5\x9B\xB3" : "");
        EXPECT_FALSE(v.runRead);
        // With 32 to 35 bytes the run's first number is complete, yet run[0] stays 0: a run is
        // read whole or not at all.
        EXPECT_EQ(v.run[0], 0);
    }
}

TEST(DataReadStream, EachPrimitiveStopsAtTheEnd) {
    const uint8_t three[] = {1, 2, 3};
    DataReadStream s;
    ASSERT_TRUE(s.Assign(three, 3));
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_FALSE(s.ok());
    // The three bytes that were too few for 32 bits are not used up, so the smaller reads below
    // still find them.
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.ReadByte(), 0);            // sticky: nothing more is read
    s.ClearError();
    EXPECT_EQ(s.ReadInt16(), 0x0201);
    EXPECT_EQ(s.ReadInt16(), 0);
    EXPECT_FALSE(s.ok());
    s.ClearError();
    EXPECT_EQ(s.ReadByte(), 3);
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_FALSE(s.ok());
    s.ClearError();
    int32_t run[1] = {99};
    EXPECT_FALSE(s.Seek(4));
    s.ClearError();
    ASSERT_TRUE(s.Seek(0));
    EXPECT_FALSE(s.ReadInt32Run(run, 1));
    EXPECT_EQ(run[0], 99);
    s.ClearError();
    EXPECT_TRUE(s.ReadInt32Run(run, 0));
    EXPECT_FALSE(s.ReadInt32Run(run, SIZE_MAX / 2));   // a count whose byte size overflows
    EXPECT_EQ(run[0], 99);

    s.ClearError();
    // At position 1 of 3 two bytes are left: two of 1 byte or one of 2 fit, three of 1 or one of 4
    // do not. The last pair's product is beyond 64 bits and still has to be refused.
    ASSERT_TRUE(s.Seek(1));
    EXPECT_TRUE(s.HasRoomFor(2, 1));
    EXPECT_FALSE(s.HasRoomFor(3, 1));
    EXPECT_TRUE(s.HasRoomFor(1, 2));
    EXPECT_FALSE(s.HasRoomFor(1, 4));
    EXPECT_FALSE(s.HasRoomFor(UINT64_MAX, 8));
}

TEST(DataReadStream, Strings) {
    struct Row { const char* name; Bytes bytes; int utf8; bool ok; std::string want; size_t position; };
    auto raw = [](std::initializer_list<uint8_t> l) { return Bytes(l); };
    // The position column shows how much is used up. A good string takes its stored length even
    // when the text stops at an earlier zero: 4 + 5 = 9 for "ab". A bad length leaves the position
    // at 0, before the length field and not behind it.
    const Row rows[] = {
        {"terminator only", raw({1, 0, 0, 0, 0}), 1, true, "", 5},
        {"zero before the end", raw({5, 0, 0, 0, 'a', 'b', 0, 'c', 0}), 1, true, "ab", 9},
        {"no terminator in the bytes", raw({2, 0, 0, 0, 'a', 'b'}), 1, true, "ab", 6},
        {"zero length", raw({0, 0, 0, 0}), 1, true, "", 4},
        {"code page 932", raw({7, 0, 0, 0, 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0}), 0, true,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 11},
        {"length past the end", raw({6, 0, 0, 0, 'a', 'b'}), 1, false, "", 0},
        {"negative length", raw({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), 1, false, "", 0},
        {"length cut off", raw({1, 0}), 1, false, "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DataReadStream s;
        ASSERT_TRUE(s.Assign(r.bytes.data(), r.bytes.size()));
        s.utf8 = r.utf8;
        EXPECT_EQ(s.ReadString(), r.want);
        EXPECT_EQ(s.ok(), r.ok);
        EXPECT_EQ(s.position(), r.position);
    }
    Bytes big;
    PutString(big, std::string(600, 'x'));
    DataReadStream s;
    ASSERT_TRUE(s.Assign(big.data(), big.size()));
    s.utf8 = 1;
    EXPECT_EQ(s.ReadString(512), "");     // longer than this reader takes
    EXPECT_FALSE(s.ok());
    s.ClearError();
    // The stored length is 601 with its closing zero. The refused read above left the position at
    // 0, so this one gets the whole string.
    EXPECT_EQ(s.ReadString(601).size(), 600u);
}

TEST(DataReadStream, HeaderForms) {
    struct Row { const char* name; DataFileKind kind; Bytes header; DataFileForm form; bool utf8; uint8_t keys[3]; int checksum; };
    // Keys come from offsets 0, 3 and 9 and the checksum from 2, but Game.dat takes its keys from
    // 0, 8 and 6 and has no checksum, given as -1. Offset 8 also holds the kind letter, so 'M' or
    // 'C' turns up as its second key. Map headers are 20 bytes long, the others 10.
    const Row rows[] = {
        {"plain Game.dat", DataFileKind::kGameDat, {1, 'N', 0, 0, 'U', 'S', 3, 'K', 'M', 'U'}, DataFileForm::Plain, true, {1, 'M', 3}, -1},
        {"Game.dat kind letter C is not plain", DataFileKind::kGameDat, {1, 'N', 0, 0, 'U', 'S', 3, 'K', 'C', 'U'}, DataFileForm::ByteKeyedNoPrelude, true, {1, 'C', 3}, -1},
        {"plain CommonEvent.dat", DataFileKind::kCommonEvent, {1, 'N', 9, 2, 'U', 'S', 'U', 'K', 'C', 3}, DataFileForm::Plain, true, {1, 2, 3}, 9},
        {"plain TileSetData.dat, code page", DataFileKind::kTileSetData, {1, 'N', 9, 2, 'U', 'S', 0, 'K', 'M', 3}, DataFileForm::Plain, false, {1, 2, 3}, 9},
        {"twister", DataFileKind::kTileSetData, {1, 'P', 9, 2, 0, 'U', 'U', 7, 0, 3}, DataFileForm::Twister, true, {1, 2, 3}, 9},
        {"byte-keyed", DataFileKind::kCommonEvent, {1, 'P', 9, 2, 0, 'T', 0, 'K', 0, 3}, DataFileForm::ByteKeyed, false, {1, 2, 3}, 9},
        {"anything else", DataFileKind::kCommonEvent, {1, 'X', 9, 2, 0, 'T', 0, 'K', 0, 3}, DataFileForm::ByteKeyedNoPrelude, false, {1, 2, 3}, 9},
        {"plain map", DataFileKind::kMapFile, {1, 0, 9, 2, 0, 0, 0, 0, 0, 3, 'N', 'U', 'S', 'K', 'M', 0, 'U', 0, 0, 0}, DataFileForm::Plain, true, {1, 2, 3}, 9},
        {"map without letters", DataFileKind::kMapFile, {1, 0, 9, 2, 0, 0, 0, 0, 0, 3, 'N', 'U', 'S', 'K', 'X', 0, 0, 0, 0, 0}, DataFileForm::ByteKeyed, false, {1, 2, 3}, 9},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes file = r.header;
        file.push_back(0x5A);
        DataReadStream s;
        ASSERT_TRUE(s.Assign(file.data(), file.size()));
        DataFileHeader h;
        ASSERT_TRUE(s.ReadHeader(r.kind, h));
        EXPECT_EQ(h.form, r.form);
        EXPECT_EQ(h.utf8, r.utf8);
        EXPECT_EQ(s.utf8, int(r.utf8));
        EXPECT_EQ(0, std::memcmp(h.keyBytes, r.keys, 3));
        EXPECT_EQ(h.checksumByte, r.checksum);
        EXPECT_EQ(s.ReadByte(), 0x5A);   // the position is behind the header
        // One byte short of the header is no header.
        DataReadStream cut;
        ASSERT_TRUE(cut.Assign(file.data(), r.header.size() - 1));
        EXPECT_FALSE(cut.ReadHeader(r.kind, h));
    }
}

TEST(DataReadStream, LoadsAWholeFile) {
    test_support::ScratchFolder folder;
    Bytes b = Fixture();
    std::string path = test_support::Narrow(folder / L"\u30B3\u30E2\u30F3.dat");
    ASSERT_TRUE(kivo_tools::WriteFileBytes(path, b));
    DataReadStream s;
    ASSERT_TRUE(s.LoadFile(path));
    EXPECT_EQ(s.size(), b.size());
    EXPECT_EQ(ReadAll(s).run[0], 7);
    EXPECT_TRUE(s.ok());
    s.Free();
    EXPECT_EQ(s.size(), 0u);

    // A failed load leaves an empty stream, on which the next read fails and gives zero.
    EXPECT_FALSE(s.LoadFile(test_support::Narrow(folder / L"missing.dat")));
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_FALSE(s.ok());
}

// Lengths count in UTF-16 units and not in bytes, so 762 bytes of kana pass where 255 letters are
// reported.
TEST(CheckPathLength, ReportsFrom255Units) {
    struct Row { const char* name; std::string path; int want; };
    const std::string kana = "\xE3\x81\x82";   // one UTF-16 unit, three bytes
    std::string kanaPath;
    for (int i = 0; i < 254; ++i) kanaPath += kana;
    const Row rows[] = {
        {"254 units", std::string(254, 'a'), 0},
        {"255 units", std::string(255, 'a'), 1},
        {"254 kana (762 bytes)", kanaPath, 0},
        {"255 kana", kanaPath + kana, 1},
        {"short", "Data/BasicData/Game.dat", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CheckPathLength(r.path), r.want);
    }
}

TEST(CheckPathLength, ReportsWithPendingSavesWrittenFirst) {
    // The watch has to stand before the call, or the flush would go unseen; one report asks for
    // one flush.
    FlushWatch watch;
    CheckPathLength(std::string(255, 'a'));
    EXPECT_EQ(watch.calls(), 1);
    EXPECT_TRUE(watch.flushed());
}

} // namespace
