/*
 * Checks reading single entries of an archive as streams, from an image in memory and from an
 * archive file read as needed. OpenArchive and Sample supply small archives whose contents are
 * known, and the tests open an entry, seek and read, and compare bytes, positions and the end
 * state. With a reader thread, a read may return before its bytes have arrived, so those tests
 * also follow the idle check that completes it. The last test serves an archive of more than 1 GiB
 * through file functions of its own. A stream is closed before the archive it came from.
 */
#include "data/archive_entry_stream.h"
#include "archive_test_support.h"
#include "core/scratch_log.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;
using archive_test::Bytes;
using archive_test::MemoryArchiveFiles;
using kivo_tools::PackChoice;

namespace {

// Keeps an archive open together with what it is read from: the image in memory, or the in-memory
// files when streaming. Tests look at `ok` before using the record.
struct OpenArchive {
    explicit OpenArchive(Bytes bytes, bool streaming = false) : image(std::move(bytes)) {
        // Comes before either way of opening, so the destructor has a set-up record to close even
        // when the opening fails.
        InitArchiveRecord(record);
        if (streaming) {
            files.Put(L"A.nusk", image);
            ok = OpenArchiveFileStreaming(record, L"A.nusk", nullptr) == 0;
        } else {
            ok = OpenArchiveFromMemory(record, image.data(), image.size(), true, false, nullptr, nullptr) == 0;
        }
    }
    // The body of a destructor runs before the members are destroyed, so the record is closed
    // while `image` and `files` still exist.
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

// Runs the same steps for archives in memory and streamed, packed and stored, since the results
// may not depend on where the bytes come from. Origins are 0 for the start, 1 for the position and
// 2 for the end.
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
            // Four before the end of ten bytes is position 6, so the read of 10 is cut to the 4
            // bytes left.
            EXPECT_EQ(SeekArchiveEntryStream(s, -4, 2), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 10), 4u);
            EXPECT_EQ(std::string(buffer, 4), "6789");
            // A short read that reaches the end does not set the end state. Only the next read,
            // which finds nothing, does.
            EXPECT_EQ(EofArchiveEntryStream(s), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 10), 0u);
            EXPECT_EQ(EofArchiveEntryStream(s), -1);
            // Targets outside the entry are moved to its nearest end and still count as success:
            // -5 gives 0, and 5 past the end gives 10.
            EXPECT_EQ(SeekArchiveEntryStream(s, -5, 0), 0);
            EXPECT_EQ(EofArchiveEntryStream(s), 0) << "a seek clears the end";
            EXPECT_EQ(TellArchiveEntryStream(s), 0);
            EXPECT_EQ(SeekArchiveEntryStream(s, 5, 2), 0);
            EXPECT_EQ(TellArchiveEntryStream(s), 10);
            // Counts from position 10, where the last seek stopped, so the read starts at 7.
            EXPECT_EQ(SeekArchiveEntryStream(s, -3, 1), 0);
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 2), 2u);
            EXPECT_EQ(std::string(buffer, 2), "78");
            // Without a reader thread there is nothing to wait for, and the idle check reports
            // done at once.
            EXPECT_EQ(IdleCheckArchiveEntryStream(s), 1);
            EXPECT_EQ(CloseArchiveEntryStream(s), 0);

            ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "EMPTY", false), 0);
            // In an empty entry the very first read meets the end.
            EXPECT_EQ(ReadArchiveEntryStream(s, buffer, 1), 0u);
            EXPECT_EQ(EofArchiveEntryStream(s), -1);
            CloseArchiveEntryStream(s);
        }
    }
}

TEST(ArchiveEntryStream, SeeksOfAnyDistanceStayInsideTheEntry) {
    // A decoder may seek by a distance read from the file: the farthest
    // ones land on the entry's ends, never on the other end.
    OpenArchive a(Sample(PackChoice::Never));
    ASSERT_TRUE(a.ok);
    ArchiveEntryStream s;
    ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "ten.bin", false), 0);
    // Adding INT64_MAX to 5 or 10 does not fit in 64 signed bits, so the offset has to be limited
    // before it is added. A sum that wrapped would turn negative and land on 0 instead of 10.
    struct Row { const char* name; int64_t from, offset; int origin; int64_t want; } rows[] = {
        {"farthest forward from the position", 5, INT64_MAX, 1, 10},
        {"farthest forward from the end", 5, INT64_MAX, 2, 10},
        {"farthest back from the position", 5, INT64_MIN, 1, 0},
        {"farthest back from the end", 5, INT64_MIN, 2, 0},
        {"farthest back from the start", 5, INT64_MIN, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row starts at position 5, whatever the row before left.
        ASSERT_EQ(SeekArchiveEntryStream(s, r.from, 0), 0);
        EXPECT_EQ(SeekArchiveEntryStream(s, r.offset, r.origin), 0);
        EXPECT_EQ(TellArchiveEntryStream(s), r.want);
    }
    CloseArchiveEntryStream(s);
}

// Each stream must keep its own position, although both read the same entry of one archive file.
TEST(ArchiveEntryStream, TwoStreamsOnOneStreamedArchiveReadIndependently) {
    OpenArchive a(Sample(PackChoice::Never), true);
    ASSERT_TRUE(a.ok);
    const Bytes want = codec_test::MakeData(5000, codec_test::Shape::Text, 1);
    ArchiveEntryStream s1, s2;
    ASSERT_EQ(OpenArchiveEntryStream(s1, a.record, "long.bin", false), 0);
    ASSERT_EQ(OpenArchiveEntryStream(s2, a.record, "long.bin", false), 0);
    EXPECT_NE(s1.fileHandle, nullptr);
    Bytes got1(5000), got2(5000);
    // The streams read opposite halves in turns of 100 bytes and then swap halves. A shared file
    // position would mix up their bytes.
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
    // One open for the archive and one for each stream. The archive's own handle is still open
    // here, so only two are closed.
    EXPECT_EQ(a.files.openCount, 3);
    EXPECT_EQ(a.files.closeCount, 2) << "each stream closes its own handle";
}

// An archive of one LZ-packed entry "a.bin" whose unpacked size no longer
// matches the entry.
Bytes CorruptPackedArchive() {
    kivo_tools::ArchiveWriterOptions o;
    // Without a key the stored bytes are the packed data itself, so the bit flipped at 64, right
    // behind the header, goes straight into it.
    o.noKey = true;
    o.lz = PackChoice::Always;
    o.huffman = PackChoice::Never;
    kivo_tools::ArchiveWriter w(o);
    w.AddFile("a.bin", codec_test::MakeData(1000, codec_test::Shape::Runs, 2));
    Bytes image = w.Finish();
    image[64] ^= 0x01;
    return image;
}

// Without a reader thread the entry is unpacked during the open, so the damage is reported there
// and no decoded data is left behind.
TEST(ArchiveEntryStream, CorruptPackedEntryFailsToOpen) {
    ScratchLog log;   // the failed unpacking is logged
    Bytes image = CorruptPackedArchive();
    OpenArchive a(image);
    ASSERT_TRUE(a.ok);
    ArchiveEntryStream s;
    EXPECT_EQ(OpenArchiveEntryStream(s, a.record, "a.bin", false), -1);
    EXPECT_EQ(s.decoded, nullptr);
}

TEST(ArchiveEntryStream, ACorruptEntryFoundByTheReaderThreadReadsAsEmptyAndEnds) {
    // The decoding waits for the thread, so the open succeeds; the entry
    // then reads as empty, and a reader that reads until the end stops.
    ScratchLog log;
    Bytes image = CorruptPackedArchive();
    OpenArchive a(image, true);
    ASSERT_TRUE(a.ok);
    ArchiveEntryStream s;
    ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "a.bin", true), 0);
    char buffer[16];
    int reads = 0;
    // The limit of 3 makes a stream that never reports its end fail the test instead of hanging
    // it.
    while (EofArchiveEntryStream(s) == 0 && reads < 3) {
        EXPECT_EQ(ReadArchiveEntryStream(s, buffer, sizeof buffer), 0u);
        ++reads;
    }
    EXPECT_EQ(reads, 1) << "the first read finds the end";
    EXPECT_EQ(CloseArchiveEntryStream(s), 0);
}

// A stored entry hands each read to the thread, while a packed one first has all its stored bytes
// fetched. Both must give the same data in the end.
TEST(ArchiveEntryStream, ReaderThreadModeHandsReadsOverAndFinishesThemWhenIdle) {
    const Bytes longData = codec_test::MakeData(5000, codec_test::Shape::Text, 1);
    for (PackChoice pack : {PackChoice::Never, PackChoice::Always}) {
        SCOPED_TRACE(pack == PackChoice::Always ? "packed" : "stored");
        OpenArchive a(Sample(pack), true);
        ASSERT_TRUE(a.ok);
        ArchiveEntryStream s;
        ASSERT_EQ(OpenArchiveEntryStream(s, a.record, "long.bin", true), 0);
        EXPECT_EQ(a.files.threadedOpens, 1) << "the stream's own file has a reader thread";
        if (pack == PackChoice::Always) {
            // The stored bytes are still on their way: the idle test says
            // so, then deciphers and decodes them.
            EXPECT_EQ(IdleCheckArchiveEntryStream(s), 0);
            // Starts at 1 for the check above. The loop adds one for each further busy answer and
            // none for the final one that succeeds.
            int polls = 1;
            while (!IdleCheckArchiveEntryStream(s)) ++polls;
            EXPECT_EQ(polls, a.files.busyPolls);
        }
        Bytes got(5000, 0);
        // A plain read is handed over whole and completed by the idle test;
        // every other call waits for it.
        EXPECT_EQ(ReadArchiveEntryStream(s, got.data(), 3000), 3000u);
        if (pack == PackChoice::Never) {
            EXPECT_EQ(got[0], 0) << "not there before the thread is done";
            EXPECT_EQ(IdleCheckArchiveEntryStream(s), 0);
        }
        // Asking for the position waits for the pending read, which is why the idle check after it
        // reports done at once.
        EXPECT_EQ(TellArchiveEntryStream(s), 3000);
        EXPECT_EQ(IdleCheckArchiveEntryStream(s), 1);
        // Only 5,000 - 3,000 = 2,000 bytes are left, so the request is cut to that and stays
        // within `got`.
        EXPECT_EQ(ReadArchiveEntryStream(s, got.data() + 3000, 5000), 2000u);
        EXPECT_EQ(ReadArchiveEntryStream(s, got.data(), 1), 0u);   // waits for the last read, then the end
        EXPECT_EQ(EofArchiveEntryStream(s), -1);
        EXPECT_EQ(got, longData);
        EXPECT_EQ(CloseArchiveEntryStream(s), 0);
    }
}

TEST(ArchiveEntryStream, ReaderThreadModeOnRealFiles) {
    // The file layer's own reader threads, on an archive file on disk.
    test_support::ScratchFolder folder;
    const Bytes image = Sample(PackChoice::Auto);
    const std::wstring path = folder / L"A.nusk";
    ASSERT_TRUE(test_support::WriteWholeFile(path, std::string(image.begin(), image.end())));
    ArchiveRecord r;
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFileStreaming(r, path.c_str(), nullptr), 0);
    for (const char* name : {"long.bin", "ten.bin"}) {
        SCOPED_TRACE(name);
        ArchiveEntryStream s;
        ASSERT_EQ(OpenArchiveEntryStream(s, r, name, true), 0);
        Bytes got(size_t(GetArchiveEntrySize(s)));
        size_t done = 0;
        // long.bin takes six reads of 777 bytes and one of 338. The next request is for 0 bytes,
        // returns 0 and ends the loop.
        while (size_t n = ReadArchiveEntryStream(s, got.data() + done, std::min<size_t>(777, got.size() - done)))
            done += n;
        while (!IdleCheckArchiveEntryStream(s)) Sleep(1);
        EXPECT_EQ(done, got.size());
        const Bytes want = std::string(name) == "ten.bin" ? Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}
                                                          : codec_test::MakeData(5000, codec_test::Shape::Text, 1);
        EXPECT_EQ(got, want);
        CloseArchiveEntryStream(s);
    }
    CloseArchive(r);
}

namespace {

// One archive file of more than 1 GiB served without holding it: the
// archive as written, with `gap` bytes of a counting pattern put in just
// before the header block, where they lengthen the last file stored.
struct StretchedArchive {
    // Most of the file functions receive no usable context, so the archive being served is found
    // through this one pointer. It must be set before the archive is opened.
    static StretchedArchive*& Current() { static StretchedArchive* c = nullptr; return c; }
    // The first term alone repeats every 256 bytes. The second makes neighbouring mebibytes
    // differ: offset 0 gives 0 and offset 0x100000 gives 1.
    static uint8_t GapByte(uint64_t at) { return uint8_t(at * 7 + (at >> 20)); }
    static void* Open(const wchar_t*) { return Current(); }
    static void Close(void*) {}
    static int64_t Size(void*) { return int64_t(Current()->image.size() + Current()->gap); }
    // Positions before `cut` come from the image, the next `gap` bytes from the pattern, and later
    // ones from the image again, moved back by `gap`. Past the end it stops and returns the
    // shorter count.
    static size_t ReadAt(void*, uint64_t position, void* buffer, size_t length) {
        const StretchedArchive& a = *Current();
        uint8_t* out = static_cast<uint8_t*>(buffer);
        size_t n = 0;
        for (; n < length; ++n) {
            const uint64_t at = position + n;
            if (at < a.cut) out[n] = a.image[size_t(at)];
            else if (at < a.cut + a.gap) out[n] = GapByte(at - a.cut);
            else if (at - a.gap < a.image.size()) out[n] = a.image[size_t(at - a.gap)];
            else break;
        }
        return n;
    }
    static constexpr ArchiveFileOps kOps = {Open, Close, Size, ReadAt, nullptr, nullptr, nullptr};

    Bytes image;
    uint64_t cut = 0;   // where the header block begins in `image`
    uint64_t gap = 0;
};

// Writes the lowest byte first: 0x0102 becomes 02 01 and six zero bytes. The eight bytes must
// already exist in `b`.
void StoreLe64At(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// The reverse of StoreLe64At: it starts with the highest byte, at + 7, and shifts the lower ones
// in.
uint64_t LoadLe64At(const Bytes& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

} // namespace

// A movie or a sound bank of more than 1 GiB stored as it is in a streamed
// archive is read from the archive file as it is wanted: it needs no block
// of its size, so neither the file nor the archive around it is refused.
TEST(ArchiveEntryStream, AFileOfMoreThanOneGiBStoredAsItIsStreamsFromTheArchive) {
    kivo_tools::ArchiveWriterOptions o;
    // With no key and an unpacked header block, the table fields lie in plain and can be changed
    // in place below.
    o.noKey = true;
    o.packHeaderBlock = false;
    o.lz = o.huffman = PackChoice::Never;
    kivo_tools::ArchiveWriter w(o);
    w.AddFile("Movie/big.avi", Bytes{'R', 'I', 'F', 'F'});
    StretchedArchive a;
    a.image = w.Finish();
    a.cut = LoadLe64At(a.image, 16);   // NameTableStart
    a.gap = (uint64_t(3) << 29) - 4;   // 1.5 GiB in all
    ASSERT_EQ(LoadLe64At(a.image, 8) + 4, a.cut) << "the file's bytes end where the header block begins";
    // The entry of the file: the table's entry whose size is 4.
    const size_t block = size_t(a.cut), files = block + size_t(LoadLe64At(a.image, 24));
    // Entries are 72 bytes long, with the attributes at 8 and the size at 48; the 0x10 bit marks a
    // folder, which is skipped. 0 can stand for not found because no entry lies inside the header.
    size_t entry = 0;
    for (size_t at = files; at + 72 <= a.image.size(); at += 72)
        if (!(LoadLe64At(a.image, at + 8) & 0x10) && LoadLe64At(a.image, at + 48) == 4) entry = at;
    ASSERT_NE(entry, 0u);
    // Both changes belong together: the entry grows by the gap to 1.5 GiB in all, and the header
    // block moves back by the same amount.
    StoreLe64At(a.image, entry + 48, 4 + a.gap);
    StoreLe64At(a.image, 16, a.cut + a.gap);
    StretchedArchive::Current() = &a;
    // The previous file functions are kept to be put back at the end, as the setting outlives this
    // test.
    const ArchiveFileOps* saved = SetArchiveFileOps(&StretchedArchive::kOps);

    ArchiveRecord record;
    InitArchiveRecord(record);
    ASSERT_EQ(OpenArchiveFileStreaming(record, L"Big.nusk", nullptr), 0);
    ArchiveEntryStream s;
    ASSERT_EQ(OpenArchiveEntryStream(s, record, "MOVIE\\BIG.AVI", false), 0);
    EXPECT_EQ(GetArchiveEntrySize(s), 4 + a.gap);
    char head[4] = {};
    EXPECT_EQ(ReadArchiveEntryStream(s, head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    // The pattern starts at offset 4 of the entry, after RIFF, so this offset is pattern byte deep
    // - 4. The two bytes lie on both sides of a mebibyte step and are 248 and 0.
    const uint64_t deep = (uint64_t(5) << 28) + 3;   // 1.25 GiB in
    EXPECT_EQ(SeekArchiveEntryStream(s, int64_t(deep), 0), 0);
    uint8_t bytes[2] = {};
    EXPECT_EQ(ReadArchiveEntryStream(s, bytes, 2), 2u);
    EXPECT_EQ(bytes[0], StretchedArchive::GapByte(deep - 4));
    EXPECT_EQ(bytes[1], StretchedArchive::GapByte(deep - 3));
    // One byte before the end, a read of two gives only the last byte of the pattern.
    EXPECT_EQ(SeekArchiveEntryStream(s, -1, 2), 0);
    EXPECT_EQ(ReadArchiveEntryStream(s, bytes, 2), 1u);
    EXPECT_EQ(bytes[0], StretchedArchive::GapByte(a.gap - 1));
    CloseArchiveEntryStream(s);
    CloseArchive(record);
    // Follows the closing of the stream and the record, which still go through the functions of
    // StretchedArchive. The pointer to the local `a` is cleared last.
    SetArchiveFileOps(saved);
    StretchedArchive::Current() = nullptr;
}
