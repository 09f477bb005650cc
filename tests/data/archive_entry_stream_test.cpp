#include "data/archive_entry_stream.h"
#include "archive_test_support.h"
#include "core/scratch_log.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;
using archive_test::Bytes;
using archive_test::MemoryArchiveFiles;
using kivo_tools::PackChoice;

namespace {

struct OpenArchive {
    explicit OpenArchive(Bytes bytes, bool streaming = false) : image(std::move(bytes)) {
        InitArchiveRecord(record);
        if (streaming) {
            files.Put(L"A.nusk", image);
            ok = OpenArchiveFileStreaming(record, L"A.nusk", nullptr) == 0;
        } else {
            ok = OpenArchiveFromMemory(record, image.data(), image.size(), true, false, nullptr, nullptr) == 0;
        }
    }
    ~OpenArchive() { CloseArchive(record); }
    MemoryArchiveFiles files;
    Bytes image;
    ArchiveRecord record;
    bool ok = false;
};

Bytes Sample(PackChoice pack) {
    kivo_tools::ArchiveWriterOptions o;
    o.lz = o.huffman = pack;
    kivo_tools::ArchiveWriter w(o);
    w.AddFile("ten.bin", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    w.AddFile("empty", Bytes{});
    w.AddFile("long.bin", codec_test::MakeData(5000, codec_test::Shape::Text, 1));
    return w.Finish();
}

} // namespace

TEST(ArchiveEntryStream, EndOfEntryAndSeeks) {
    for (bool streaming : {false, true}) {
        for (PackChoice pack : {PackChoice::Never, PackChoice::Always}) {
            SCOPED_TRACE(std::string(streaming ? "streamed" : "in memory") +
                         (pack == PackChoice::Always ? ", packed" : ", stored"));
            OpenArchive a(Sample(pack), streaming);
            ASSERT_TRUE(a.ok);
            ArchiveEntryStream s;
            ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "ten.bin", false), 0);
            EXPECT_EQ(GetArchiveEntrySize(s), 10u);
            char buffer[16] = {};
            EXPECT_EQ(SeekArchiveEntryStream(s, -4, 2), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 10), 4u);
            EXPECT_EQ(std::string(buffer, 4), "6789");
            EXPECT_EQ(EofArchiveEntryStream(s), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 10), 0u);
            EXPECT_EQ(EofArchiveEntryStream(s), -1);
            EXPECT_EQ(SeekArchiveEntryStream(s, -5, 0), 0);
            EXPECT_EQ(EofArchiveEntryStream(s), 0) << "a seek clears the end";
            EXPECT_EQ(TellArchiveEntryStream(s), 0);
            EXPECT_EQ(SeekArchiveEntryStream(s, 5, 2), 0);
            EXPECT_EQ(TellArchiveEntryStream(s), 10);
            EXPECT_EQ(SeekArchiveEntryStream(s, -3, 1), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 2), 2u);
            EXPECT_EQ(std::string(buffer, 2), "78");
            EXPECT_EQ(IdleCheckArchiveEntryStream(s), 1);
            EXPECT_EQ(CloseArchiveEntryStream(s), 0);

            ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "EMPTY", false), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 1), 0u);
            EXPECT_EQ(EofArchiveEntryStream(s), -1);
            CloseArchiveEntryStream(s);
        }
    }
}

TEST(ArchiveEntryStream, TwoStreamsOnOneStreamedArchiveReadIndependently) {
    OpenArchive a(Sample(PackChoice::Never), true);
    ASSERT_TRUE(a.ok);
    const Bytes want = codec_test::MakeData(5000, codec_test::Shape::Text, 1);
    ArchiveEntryStream s1, s2;
    ASSERT_EQ(OpenArchiveEntryStream(s1, a.record, "long.bin", false), 0);
    ASSERT_EQ(OpenArchiveEntryStream(s2, a.record, "long.bin", false), 0);
    EXPECT_NE(s1.fileHandle, nullptr);
    Bytes got1(5000), got2(5000);
    SeekArchiveEntryStream(s2, 2500, 0);
    for (size_t i = 0; i < 2500; i += 100) {
        ReadArchiveEntryStream(s1, got1.data() + i, 100);
        ReadArchiveEntryStream(s2, got2.data() + 2500 + i, 100);
    }
    ReadArchiveEntryStream(s1, got1.data() + 2500, 2500);
    SeekArchiveEntryStream(s2, 0, 0);
    ReadArchiveEntryStream(s2, got2.data(), 2500);
    EXPECT_EQ(got1, want);
    EXPECT_EQ(got2, want);
    CloseArchiveEntryStream(s1);
    CloseArchiveEntryStream(s2);
    EXPECT_EQ(a.files.openCount, 3);
    EXPECT_EQ(a.files.closeCount, 2) << "each stream closes its own handle";
}

TEST(ArchiveEntryStream, CorruptPackedEntryFailsToOpen) {
    ScratchLog log;   // the failed unpacking is logged
    kivo_tools::ArchiveWriterOptions o;
    o.noKey = true;
    o.lz = PackChoice::Always;
    o.huffman = PackChoice::Never;
    kivo_tools::ArchiveWriter w(o);
    w.AddFile("a.bin", codec_test::MakeData(1000, codec_test::Shape::Runs, 2));
    Bytes image = w.Finish();
    image[64] ^= 0x01;   // the LZ stream's unpacked size no longer matches the entry
    OpenArchive a(image);
    ASSERT_TRUE(a.ok);
    ArchiveEntryStream s;
    EXPECT_EQ(OpenArchiveEntryStream(s, a.record, "a.bin", false), -1);
    EXPECT_EQ(s.decoded, nullptr);
}
