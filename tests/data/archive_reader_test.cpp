/*
 * Opens archives in five ways (in memory in place, copied or left enciphered, from a file read
 * whole, and streamed) and checks that the same files come out of each. Images come from the
 * project's writer, from that writer followed by enciphering here, or from builders that lay out
 * the bytes themselves, so an error shared by reader and writer can still show. A test opens a
 * record through Open or the reader's own calls, reads through ReadEntry, then closes the record.
 * Closing must also give the caller's image back unchanged. Further tests cover lookups, searches,
 * damaged input, the cipher hook and the threaded read.
 */
#include "data/archive_entry_stream.h"
#include "data/archive_reader.h"
#include "data/archive_text.h"
#include "archive_test_support.h"
#include "test_support.h"
#include "core/scratch_log.h"
#include <gtest/gtest.h>
#include <functional>
#include <optional>

using namespace DuZiz;
using archive_test::Bytes;
using archive_test::GuardedImage;
using archive_test::MemoryArchiveFiles;
using kivo_tools::ArchiveWriterOptions;
using kivo_tools::PackChoice;

namespace {

// Reads a whole file through an entry stream, in uneven pieces.
std::optional<Bytes> ReadEntry(ArchiveRecord& r, std::string_view path) {
    ArchiveEntryStream s;
    if (OpenArchiveEntryStream(s, r, path, false) != 0) return std::nullopt;
    Bytes out(size_t(GetArchiveEntrySize(s)));
    // Piece sizes run 1, 4, 13, 40, 121 and so on, clamped to what is left, so reads begin and end
    // at uneven places in the key and in packed data. Once nothing is left the request is for 0
    // bytes, and the 0 returned ends the loop.
    size_t done = 0, piece = 1;
    while (size_t n = ReadArchiveEntryStream(s, out.data() + done, std::min(piece, out.size() - done))) {
        done += n;
        piece = piece * 3 + 1;
    }
    CloseArchiveEntryStream(s);
    // The buffer starts as zeros, so a stream that ends early has to count as a failure; otherwise
    // its zero tail would pass for contents.
    if (done != out.size()) return std::nullopt;
    return out;
}

// Lookups take bytes in the archive's code page, so a UTF-8 path goes through wide characters
// first. In code page 1200 the result holds zero bytes, which the returned string keeps.
std::string InCodePage(int codePage, const std::string& utf8) {
    std::wstring w = test_support::Widen(utf8);
    return WideToArchiveText(codePage, w.data(), w.size());
}

// The order matters: the tests pick out the three memory holds with hold <= Hold::LeftEnciphered,
// so a new memory hold belongs before FileToMemory.
enum class Hold { InPlace, Copy, LeftEnciphered, FileToMemory, Streaming };
const char* HoldName(Hold h) {
    switch (h) {
    case Hold::InPlace: return "memory, in place";
    case Hold::Copy: return "memory, copied";
    case Hold::LeftEnciphered: return "memory, left enciphered";
    case Hold::FileToMemory: return "file read whole";
    default: return "file streamed";
    }
}
const Hold kAllHolds[] = {Hold::InPlace, Hold::Copy, Hold::LeftEnciphered, Hold::FileToMemory, Hold::Streaming};

// Initialises the record and opens it the asked way, so a closed record can be passed in again.
// The two flags of the memory open are copy and leave enciphered; with neither, the caller's own
// bytes are deciphered where they lie and put back at close. The file holds first put the image
// into the in-memory file set under the path they open. Image and files must therefore outlive the
// open record.
int Open(ArchiveRecord& r, Hold hold, Bytes& image, const char* key, MemoryArchiveFiles& files) {
    InitArchiveRecord(r);
    switch (hold) {
    case Hold::InPlace: return OpenArchiveFromMemory(r, image.data(), image.size(), false, false, key, nullptr);
    case Hold::Copy: return OpenArchiveFromMemory(r, image.data(), image.size(), true, false, key, nullptr);
    case Hold::LeftEnciphered: return OpenArchiveFromMemory(r, image.data(), image.size(), false, true, key, nullptr);
    case Hold::FileToMemory:
        files.Put(L"C:\\GAME\\DATA.nusk", image);
        return OpenArchiveFileToMemory(r, L"C:\\GAME\\DATA.nusk", key, false);
    default:
        files.Put(L"C:\\GAME\\DATA.nusk", image);
        return OpenArchiveFileStreaming(r, L"C:\\GAME\\DATA.nusk", key);
    }
}

// Starts from the default options and applies one edit, so a table row names just the settings it
// changes.
ArchiveWriterOptions Options(std::function<void(ArchiveWriterOptions&)> edit) {
    ArchiveWriterOptions o;
    edit(o);
    return o;
}

} // namespace

TEST(ArchiveReader, ReadsEveryFileHoweverTheArchiveIsHeld) {
    ScratchLog log;   // refusals are logged
    // fromMemory tells whether the archive can also be read through the memory holds, which take
    // names as code page 932 whatever the header says.
    struct Variant { const char* name; ArchiveWriterOptions options; bool fromMemory; };
    const Variant variants[] = {
        {"default key, packed header block", {}, true},
        {"own key string", Options([](auto& o) { o.keyString = "secret-key-of-the-game"; }), true},
        {"no key", Options([](auto& o) { o.noKey = true; }), true},
        {"header block stored plain", Options([](auto& o) { o.packHeaderBlock = false; }), true},
        {"LZ and Huffman forced, 1 KiB head and tail",
         Options([](auto& o) { o.lz = o.huffman = PackChoice::Always; o.huffmanKiB = 1; }), true},
        {"Huffman only, whole files", Options([](auto& o) { o.lz = PackChoice::Never; o.huffman = PackChoice::Always; }),
         true},
        {"stored as they are", Options([](auto& o) { o.lz = o.huffman = PackChoice::Never; }), true},
        {"UTF-8 names", Options([](auto& o) { o.codePage = 65001; }), true},
        // Memory images always read names as code page 932.
        {"UTF-16 names", Options([](auto& o) { o.codePage = 1200; }), false},
    };
    for (const Variant& v : variants) {
        const Bytes original = archive_test::BuildSample(v.options);
        // An empty key string in the options stands for the default key, which the reader is asked
        // for with a null pointer.
        const char* key = v.options.keyString.empty() ? nullptr : v.options.keyString.c_str();
        for (Hold hold : kAllHolds) {
            if (!v.fromMemory && hold <= Hold::LeftEnciphered) continue;
            SCOPED_TRACE(std::string(v.name) + " / " + HoldName(hold));
            MemoryArchiveFiles files;
            // Each hold gets a fresh copy, because the in-place open changes the bytes while the
            // archive is open.
            Bytes image = original;
            ArchiveRecord r;
            ASSERT_EQ(Open(r, hold, image, key, files), 0);
            // In place is left out here, as its bytes are expected to change until the archive is
            // closed.
            if (hold == Hold::Copy || hold == Hold::LeftEnciphered) {
                EXPECT_EQ(image, original);
            }
            for (const auto& f : archive_test::SampleTree()) {
                SCOPED_TRACE(f.path);
                // The path is converted with the code page the open record reports, not with the
                // one in the writer's options; the two differ for memory holds.
                auto got = ReadEntry(r, InCodePage(r.codePage, f.path));
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, f.data);
            }
            EXPECT_FALSE(ReadEntry(r, "nothing.here").has_value());
            EXPECT_EQ(CloseArchive(r), 0);
            EXPECT_EQ(image, original) << "the caller's bytes come back as they were";
            // Counts the opens and closes of the in-memory file set, so a handle left open by the
            // reader fails here.
            EXPECT_EQ(files.openCount, files.closeCount);
        }
    }
}

TEST(ArchiveReader, WrongKeyStringReadsOtherBytes) {
    ScratchLog log;   // refusals are logged
    // With the header block stored plain, no unpacking stage can be what refuses it: the open has
    // to fail on the table contents that the wrong key produces.
    Bytes image = archive_test::BuildSample(Options([](auto& o) { o.packHeaderBlock = false; }));
    ArchiveRecord r;
    InitArchiveRecord(r);
    // The header block is deciphered with the wrong key: its tables are noise.
    EXPECT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), true, false, "not-the-key", nullptr), -1);
}

TEST(ArchiveReader, MemoryImagesAlwaysUseCodePage932) {
    Bytes image = archive_test::BuildSample(Options([](auto& o) { o.codePage = 936; }));
    MemoryArchiveFiles files;
    ArchiveRecord r;
    ASSERT_EQ(Open(r, Hold::Copy, image, nullptr, files), 0);
    EXPECT_EQ(r.codePage, 932);
    CloseArchive(r);
    // The streamed open takes 936 from the same header that the memory open before it read as 932.
    ASSERT_EQ(Open(r, Hold::Streaming, image, nullptr, files), 0);
    EXPECT_EQ(r.codePage, 936);
    CloseArchive(r);
}

TEST(ArchiveReader, LookupsAndDirectoryChanges) {
    Bytes image = archive_test::BuildSample({});
    ArchiveRecord r;
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), true, false, nullptr, nullptr), 0);
    // A found row is also checked by its size. The two 2049-byte files x.bin and y.bin are reached
    // by different spellings, one of them from a leading separator, and both must end at a file
    // and not at a folder.
    struct Row { const char* name; const char* path; bool found; uint64_t size; };
    const Row lookups[] = {
        {"a subdirectory is no file", "Sub", false, 0},
        {"case-blind with either separator", "sub/file.txt", true, 70000},
        {"backslash", "SUB\\DEEP\\X.BIN", true, 2049},
        {"leading separator starts at the root", "\\Sub\\Deep\\y.bin", true, 2049},
        {"a directory path", "Sub/Deep", false, 0},
        // A missing folder in front of an existing file name finds nothing.
        {"missing folder before a root file name", "missing/x", false, 0},
        {"missing folder before the name of a root file", "nothing/MISSING", false, 0},
        {"the failing component must be the last one", "MISSING/x", false, 0},
        {"dot component", "Sub/./File.TXT", false, 0},
    };
    for (const Row& row : lookups) {
        SCOPED_TRACE(row.name);
        ArchiveLookupResult found;
        EXPECT_EQ(ArchiveLookupFile(r, row.path, &found), row.found);
        if (row.found) {
            EXPECT_EQ(found.entry.dataSize, row.size);
        }
        EXPECT_EQ(r.currentDirectory, 0u) << "lookups restore the current directory";
    }

    EXPECT_EQ(ArchiveChangeDir(r, "..", true, nullptr), -1) << "no parent at the root";
    EXPECT_EQ(ArchiveChangeDir(r, "sub", true, nullptr), 0);
    const uint64_t sub = r.currentDirectory;
    EXPECT_EQ(ArchiveLookupFile(r, "file.txt", nullptr), true) << "relative to the current directory";
    // The walk enters Deep, comes back up and then fails on x. The third argument is true, so the
    // record returns to Sub, where it stood before the call.
    EXPECT_EQ(ArchiveChangeDir(r, "Deep/../x", true, nullptr), -1);
    EXPECT_EQ(r.currentDirectory, sub) << "restored after a failed walk";
    // With the third argument false, a failed walk keeps the ground it gained: Deep was entered
    // before nothing failed, so the record stays in Deep, and the next call needs .. to come back
    // to Sub.
    EXPECT_EQ(ArchiveChangeDir(r, "Deep/nothing", false, nullptr), -1);
    EXPECT_NE(r.currentDirectory, sub) << "left in the deepest directory reached";
    EXPECT_EQ(ArchiveChangeDir(r, "..", true, nullptr), 0);
    EXPECT_EQ(r.currentDirectory, sub);
    EXPECT_EQ(ArchiveChangeDir(r, ".", true, nullptr), 0);
    EXPECT_EQ(r.currentDirectory, sub);
    EXPECT_EQ(ArchiveChangeDir(r, "\\", true, nullptr), 0);
    EXPECT_EQ(r.currentDirectory, 0u);
    EXPECT_EQ(ArchiveChangeDir(r, "Sub/./Deep", true, nullptr), -1) << "a one-dot component is a name";
    EXPECT_EQ(ArchiveChangeDir(r, "Sub/Deep/", true, nullptr), 0) << "a trailing separator ends the walk";
    // The wide-character form makes Other the current directory, so AB can be asked for below
    // without a folder.
    EXPECT_EQ(ArchiveChangeDirConvert(r, L"\\Other"), 0);
    uint32_t position = 0, size = 0;
    EXPECT_EQ(GetArchiveFileLocation(r, L"AB", &position, &size), 0);
    EXPECT_EQ(size, 1u);
    ArchiveLookupResult ab;
    ASSERT_TRUE(ArchiveLookupFile(r, "\\OTHER\\AB", &ab));
    // The reported position counts from the start of the archive, while DataOffset counts from the
    // start of the data, which lies right after the 64-byte header here.
    EXPECT_EQ(position, 64 + ab.entry.dataOffset);
    CloseArchive(r);
}

TEST(ArchiveReader, WildcardSearch) {
    Bytes image = archive_test::BuildSample(Options([](auto& o) { o.noKey = true; }));
    ArchiveRecord r;
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr), 0);
    struct Row { const char* name; const char* pattern; std::vector<std::wstring> want; };
    // Results are compared in order, since a search walks the folder's entries as stored: files
    // first, then folders, then the dot entries. Matching is blind to case, but the names come
    // back as they were written.
    const Row rows[] = {
        {"star dot extension", "*.TXT", {L"hello.txt", L"A.TXT"}},
        {"lone star lists the root and one dot",
         "*", {L"hello.txt", L"A.TXT", L"A.B.TXT", L"empty.dat", L"MISSING", L"Sub", L"Other", L"."}},
        {"question mark then star", "Other\\?B*", {L"AB", L"ABC"}},
        {"subdirectory lists both dot entries after its own", "Sub/*",
         {L"File.TXT", L"random.bin", L"Deep", L"EmptyDir", L".", L".."}},
        {"lower-case folder part", "sub/deep/*.bin", {L"x.bin", L"y.bin"}},
        {"empty directory", "Sub/EmptyDir/*", {L".", L".."}},
        {"no such folder", "Nope/*", {}},
        {"no match", "*.none", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::wstring> got;
        ArchiveFindData data;
        // A null result means nothing matched, and got then stays empty. Otherwise the first call
        // has already filled data, which is why the loop below stores a name before it asks for
        // the next one.
        ArchiveSearch* s = ArchiveFindFirst(r, row.pattern, &data);
        if (s) {
            do got.push_back(data.name);
            while (ArchiveFindNextCounted(s, &data) == 0);
            FreeArchiveSearch(s);
        }
        EXPECT_EQ(got, row.want);
        // A search with a folder part walks into that folder, so this checks that the record is
        // back at the root afterwards, also when nothing was found.
        EXPECT_EQ(r.currentDirectory, 0u);
    }
    ArchiveFindData data;
    ArchiveSearch* s = ArchiveFindFirst(r, "Sub\\File.*", &data);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(data.directory);
    EXPECT_EQ(data.size, 70000u);
    EXPECT_EQ(data.lastWriteTime, 0x01D0000012345678ull);
    FreeArchiveSearch(s);
    // Without a wildcard the pattern names the folder itself, so the folder is found and not its
    // contents.
    s = ArchiveFindFirst(r, "Sub", &data);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(data.directory);
    FreeArchiveSearch(s);
    CloseArchive(r);
}

// The matcher needs the record for its code page alone, so no archive is opened. It returns 0 for
// a match and expects names in upper case, as the archive stores them for comparison.
TEST(MatchArchivePattern, Rules) {
    ArchiveRecord r;
    InitArchiveRecord(r);
    r.codePage = 932;
    struct Row { const char* name; const char* pattern; bool match; };
    // A star may cover nothing, as in AC against A**C, but a question mark needs a character, so
    // ABC does not match ABC?. A.B.TXT against *.TXT fails: the star gives way at the first dot
    // and is not tried again at the second.
    const Row rows[] = {
        {"A.TXT", "*.TXT", true},     {"A.B.TXT", "*.TXT", false}, {"ANY", "*", true},
        {"AB", "?B*", true},          {"ABC", "?B*", true},        {"B", "?B*", false},
        {"ABC", "A*C", true},         {"AC", "A**C", true},        {"ABC", "ABC*", true},
        {"ABC", "ABC?", false},       {"", "*", true},             {"ABD", "A*C", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " ~ " + row.pattern);
        EXPECT_EQ(MatchArchivePattern(r, row.name, row.pattern) == 0, row.match);
    }
}

namespace {

// Offsets of the tables inside an archive written with a plain header
// block and no key, so that tests can edit them in place.
struct Layout {
    // Positions from the start of the image. The header stores the two table offsets relative to
    // the name table, so LayoutOf adds its start.
    size_t block, files, dirs;
    // The root is the first record of the directory table, so its position is the table's own.
    size_t RootDir() const { return dirs; }
};
Layout LayoutOf(const Bytes& image) {
    ArchiveHeader h = ParseArchiveHeader(image.data());
    return {size_t(h.nameTableStart), size_t(h.nameTableStart + h.fileTableOffset),
            size_t(h.nameTableStart + h.directoryTableOffset)};
}

} // namespace

TEST(ArchiveReader, RefusesBrokenArchives) {
    ScratchLog log;   // refusals are logged
    // Without a key and with a plain header block, the table fields lie in the image as they are,
    // so a row can overwrite one field and leave the rest intact.
    const Bytes good = archive_test::BuildSample(Options([](auto& o) { o.noKey = true; o.packHeaderBlock = false; }));
    const Layout L = LayoutOf(good);
    // Byte 24 of a directory record holds the offset of its first entry, counted from the start of
    // the file table.
    const size_t firstRootEntry = L.files + size_t(LoadLe64(&good[L.RootDir() + 24]));
    struct Row { const char* name; std::function<void(Bytes&)> edit; };
    // In a directory record, byte 8 is the parent, 16 the entry count and 24 the first entry. In a
    // file entry, byte 0 is the name offset, 40 the data offset, 48 the unpacked size and 56 the
    // packed size. Values near 2^64 are there for range checks that add before they compare: 2^64
    // - 3 plus a size of 10 wraps to 7, which would look in range.
    const Row rows[] = {
        {"version 7", [](Bytes& b) { b[2] = 7; }},
        {"shorter than a header", [](Bytes& b) { b.resize(63); }},
        {"name table start past the end", [](Bytes& b) { StoreLe64(&b[16], b.size() + 1); }},
        {"header block larger than the file", [](Bytes& b) { StoreLe32(&b[4], 0x7FFFFFFF); }},
        {"header block cut", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"file table past the block", [](Bytes& b) { StoreLe64(&b[24], ~uint64_t(0) - 5); }},
        {"directory table past the block", [](Bytes& b) { StoreLe64(&b[32], uint64_t(1) << 40); }},
        {"root with a parent", [&](Bytes& b) { StoreLe64(&b[L.RootDir() + 8], 0); }},
        {"root holding 2^60 entries", [&](Bytes& b) { StoreLe64(&b[L.RootDir() + 16], uint64_t(1) << 60); }},
        {"first entry not on a record boundary", [&](Bytes& b) { StoreLe64(&b[L.RootDir() + 24], 1); }},
        {"name offset past the block", [&](Bytes& b) { StoreLe64(&b[firstRootEntry], 1u << 30); }},
        {"name length past the block", [&](Bytes& b) { StoreLe16(&b[L.block + LoadLe64(&b[firstRootEntry])], 0xFFFF); }},
        {"file data past the end", [&](Bytes& b) { StoreLe64(&b[firstRootEntry + 40], b.size()); }},
        {"file data offset near 2^64", [&](Bytes& b) { StoreLe64(&b[firstRootEntry + 40], ~uint64_t(0) - 2); }},
        {"packed size below the LZ header", [&](Bytes& b) { StoreLe64(&b[firstRootEntry + 56], 3); }},
        {"huge unpacked size for its packed size",
         [&](Bytes& b) { StoreLe64(&b[firstRootEntry + 48], uint64_t(1) << 40); StoreLe64(&b[firstRootEntry + 56], 20); }},
        {"a folder that is its own parent's root",
         [&](Bytes& b) {
             // Make "Sub" (sixth root entry) point at the root's record.
             size_t sub = firstRootEntry + 5 * kArchiveFileEntrySize;
             // For a folder, the data offset is the position of its record in the directory table,
             // and 0 is the root's. Accepting it would make a loop that a walk down the tree could
             // not leave.
             StoreLe64(&b[sub + 40], 0);
         }},
        {"a folder record claiming another parent",
         [&](Bytes& b) {
             size_t sub = firstRootEntry + 5 * kArchiveFileEntrySize;
             // Directory records are 32 bytes long, so 64 names the third record as the parent,
             // while Sub really hangs below the root, at 0.
             StoreLe64(&b[L.dirs + size_t(LoadLe64(&b[sub + 40])) + 8], 64);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bad = good;
        row.edit(bad);
        GuardedImage image(bad);
        ArchiveRecord r;
        InitArchiveRecord(r);
        EXPECT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr), -1);
        // A refused open must leave nothing behind in the record, neither a header block nor an
        // image pointer.
        EXPECT_EQ(r.headerBlock, nullptr);
        EXPECT_EQ(r.image, nullptr);
    }
    GuardedImage image(good);
    ArchiveRecord r;
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr), 0);
    EXPECT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr), -1)
        << "a record already open refuses a second open";
    CloseArchive(r);
}

TEST(ArchiveReader, MutatedAndCutArchivesNeverFault) {
    ScratchLog log;   // refusals are logged
    // The archives are kept tiny because each of their bytes is changed three times and each of
    // their lengths is tried, with a full open and read for every variant.
    kivo_tools::ArchiveWriter small;
    small.AddFile("hello.txt", Bytes{'h', 'i'});
    small.AddFile("Sub/runs.bin", codec_test::MakeData(300, codec_test::Shape::Runs, 8));
    small.AddFile("Sub/Deep/text.txt", codec_test::MakeData(200, codec_test::Shape::Text, 9));
    const Bytes packed = small.Finish();
    kivo_tools::ArchiveWriter plainWriter(Options([](auto& o) { o.packHeaderBlock = false; o.huffmanKiB = 0; }));
    plainWriter.AddFile("a.txt", codec_test::MakeData(300, codec_test::Shape::Text, 10));
    plainWriter.AddFile("Sub/b.bin", codec_test::MakeData(100, codec_test::Shape::FewSymbols, 11));
    const Bytes plain = plainWriter.Finish();
    const char* paths[] = {"hello.txt", "Sub/runs.bin", "Sub/Deep/text.txt", "a.txt", "Sub/b.bin"};

    // Opens one damaged image and, if that works, reads, searches and closes it. No result is
    // checked, because many changes still leave a readable archive; the test is that nothing
    // faults or hangs.
    auto exercise = [&](const Bytes& bytes, bool streaming) {
        MemoryArchiveFiles files;
        GuardedImage image(bytes);
        ArchiveRecord r;
        InitArchiveRecord(r);
        int rc;
        if (streaming) {
            files.Put(L"X.nusk", bytes);
            rc = OpenArchiveFileStreaming(r, L"X.nusk", nullptr);
        } else {
            rc = OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr);
        }
        if (rc != 0) return;
        // The paths of both archives are tried on either one, so lookups that fail are exercised
        // as well.
        for (const char* p : paths) ReadEntry(r, p);
        ArchiveFindData d;
        if (ArchiveSearch* s = ArchiveFindFirst(r, "Sub\\*", &d)) {
            while (ArchiveFindNextCounted(s, &d) == 0) {}
            FreeArchiveSearch(s);
        }
        CloseArchive(r);
    };
    int refused = 0;
    for (const Bytes* base : {&packed, &plain}) {
        for (size_t at = 0; at < base->size(); ++at) {
            for (uint8_t v : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
                Bytes b = *base;
                // 0x01 and 0x80 flip one bit of the byte, while 0xFF replaces the whole byte,
                // which pushes sizes and offsets towards their largest values.
                b[at] = v == 0xFF ? 0xFF : uint8_t(b[at] ^ v);
                // Every seventh position goes through the streamed open and the others through
                // memory, which covers both without doubling the work.
                exercise(b, at % 7 == 0);
            }
        }
        // Runs from no bytes at all up to one byte short, so the number of cuts equals the
        // archive's size; the final count relies on that.
        for (size_t n = 0; n < base->size(); ++n) {
            Bytes b(base->begin(), base->begin() + n);
            ArchiveRecord r;
            InitArchiveRecord(r);
            if (OpenArchiveFromMemory(r, b.data(), b.size(), true, false, nullptr, nullptr) == 0) CloseArchive(r);
            else ++refused;
            exercise(b, n % 5 == 0);
        }
    }
    // A packed header block runs to the end of the file, so every cut of
    // either archive breaks it.
    EXPECT_EQ(refused, int(packed.size() + plain.size()));
}

TEST(ArchiveReader, OpensArchiveFilesOnDisk) {
    test_support::ScratchFolder folder;
    Bytes image = archive_test::BuildSample({});
    ASSERT_TRUE(test_support::WriteWholeFile(folder / L"DATA.nusk", std::string(image.begin(), image.end())));
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "whole");
        ArchiveRecord r;
        InitArchiveRecord(r);
        std::wstring path = folder / L"DATA.nusk";
        ASSERT_EQ(streaming ? OpenArchiveFileStreaming(r, path.c_str(), nullptr)
                            : OpenArchiveFileToMemory(r, path.c_str(), nullptr, false),
                  0);
        // A streamed archive has no whole image in memory, so asking for one gives null.
        EXPECT_EQ(GetArchiveImage(r) != nullptr, !streaming);
        for (const auto& f : archive_test::SampleTree()) {
            auto got = ReadEntry(r, f.path);
            ASSERT_TRUE(got.has_value()) << f.path;
            EXPECT_EQ(*got, f.data) << f.path;
        }
        CloseArchive(r);
    }
    ArchiveRecord r;
    InitArchiveRecord(r);
    EXPECT_EQ(OpenArchiveFileStreaming(r, (folder / L"none.nusk").c_str(), nullptr), -1);
}

TEST(ArchiveReader, RefusalIsLogged) {
    ScratchLog log;
    Bytes image = archive_test::BuildSample({});
    // Cutting the end hits the header block because it is the last part of the archive. The header
    // itself stays whole, so the refusal comes later than the one for the 100 letters below.
    image.resize(image.size() - 3);   // the packed header block is cut
    ArchiveRecord r;
    InitArchiveRecord(r);
    EXPECT_EQ(OpenArchiveFromMemory(r, image.data(), image.size(), true, false, nullptr, L"C:\\G\\DATA.nusk"), -1);
    // Four letters x sum to 0x1E0, whose low byte is 0xE0 and not 0xF5, and they are not DX
    // either, so the image is refused at its first bytes and the log gives another reason than for
    // the cut one.
    Bytes notArchive(100, 'x');
    EXPECT_EQ(OpenArchiveFromMemory(r, notArchive.data(), notArchive.size(), true, false, nullptr, nullptr), -1);
    // The log is ended before it is read back, so that the messages are in the file by then.
    EndLogFile();
    std::string text = test_support::ReadWholeFile(log.path());
    EXPECT_NE(text.find("アーカイブファイル C:\\G\\DATA.nusk は開けません: ヘッダ情報が壊れています"), std::string::npos)
        << text;
    EXPECT_NE(text.find("アーカイブファイルではありません"), std::string::npos) << text;
}

namespace {

// A stand-in table cipher: byte P is XORed with a mask of P's low bits.
int g_entered = 0, g_left = 0;
void FakeTableXor(uint8_t* data, size_t length, uint64_t position, const uint8_t* = nullptr) {
    // The mask depends on the position, so deciphering from a wrong start gives wrong bytes:
    // position 1 has mask 131, position 2 has 6. The added high part keeps it from repeating every
    // 256 bytes; position 256 has mask 1 where position 0 has 0. Applied twice it restores the
    // data.
    for (size_t i = 0; i < length; ++i) data[i] ^= uint8_t((position + i) * 131 + ((position + i) >> 8));
}
// Leaves the header copy alone and just counts, so the test can compare the number of entries with
// the number of leaves.
bool FakeEnter(uint8_t*, uint8_t*) {
    ++g_entered;
    return true;
}
void FakeLeave(uint8_t*) { ++g_left; }
const ArchiveCipherHook kFakeCipher = {FakeEnter, FakeLeave, FakeTableXor};

struct CipherHookScope {
    // The hook is global. Clearing it in the destructor keeps it out of later tests even when an
    // ASSERT leaves the test early.
    explicit CipherHookScope(const ArchiveCipherHook* hook) { SetArchiveCipherHook(hook); }
    ~CipherHookScope() { SetArchiveCipherHook(nullptr); }
};

} // namespace

TEST(ArchiveReader, EngineCipherHookDeciphersInsteadOfTheKey) {
    // Written without a key, then enciphered the way a table-cipher archive
    // is: the header block from position 0, each file from its DataSize.
    Bytes image = archive_test::BuildSample(Options([](auto& o) { o.noKey = true; o.packHeaderBlock = false; }));
    ArchiveHeader h = ParseArchiveHeader(image.data());
    const uint8_t* block = &image[size_t(h.nameTableStart)];
    // The entries are collected while the header block is still readable, because enciphering it
    // further down turns the tables into noise.
    std::vector<std::pair<size_t, ArchiveFileEntry>> stored;
    for (size_t at = size_t(h.fileTableOffset); at + kArchiveFileEntrySize <= h.directoryTableOffset;
         at += kArchiveFileEntrySize) {
        ArchiveFileEntry e = ParseArchiveFileEntry(block + at);
        // Folders and empty files have no stored bytes to encipher. The offset is turned into a
        // position in the image here.
        if (!e.IsDirectory() && e.dataSize) stored.push_back({size_t(h.dataStart + e.dataOffset), e});
    }
    ASSERT_FALSE(stored.empty());
    for (auto& [offset, e] : stored) {
        ArchiveStoredLayout layout;
        // A packed file occupies fewer bytes than its DataSize, so the length to encipher comes
        // from the layout, while the cipher position still starts at DataSize.
        ASSERT_TRUE(GetArchiveStoredLayout(e, h.huffmanKiB, layout));
        FakeTableXor(&image[offset], size_t(layout.storedSize), e.dataSize);
    }
    FakeTableXor(&image[size_t(h.nameTableStart)], h.headerBlockSize, 0);
    // Clears the no-key flag in the word at byte 44; while it is set, the reader would take the
    // image as unenciphered and never turn to the hook.
    StoreLe32(&image[44], LoadLe32(&image[44]) & ~kArchiveFlagNoKey);

    CipherHookScope hook(&kFakeCipher);
    g_entered = g_left = 0;
    for (Hold hold : {Hold::Copy, Hold::LeftEnciphered, Hold::Streaming}) {
        SCOPED_TRACE(HoldName(hold));
        MemoryArchiveFiles files;
        Bytes copy = image;
        ArchiveRecord r;
        ASSERT_EQ(Open(r, hold, copy, nullptr, files), 0);
        for (const auto& f : archive_test::SampleTree()) {
            auto got = ReadEntry(r, f.path);
            ASSERT_TRUE(got.has_value()) << f.path;
            EXPECT_EQ(*got, f.data) << f.path;
        }
        CloseArchive(r);
    }
    EXPECT_GT(g_entered, 0);
    EXPECT_EQ(g_entered, g_left) << "every use of the header copy hides it again";
}

namespace {

// A one-file archive enciphered by hand in key mode: written without a key,
// then the header block is enciphered with the archive key from position 0
// and the file's bytes with the per-file key made from the first
// `keyLength` bytes of `keyText`, from key position DataSize.
Bytes HandKeyedArchive(const std::string& utf8Path, const Bytes& data, const std::string& keyText, size_t keyLength) {
    // Packing is off, so each file's stored bytes are its contents and DataSize is also the stored
    // length. With no key they stay plain until they are enciphered below.
    kivo_tools::ArchiveWriter w(Options([](auto& o) {
        o.noKey = true;
        o.packHeaderBlock = false;
        o.lz = o.huffman = PackChoice::Never;
    }));
    w.AddFile(utf8Path, data, 0x01D0000012345678ull);
    Bytes image = w.Finish();
    ArchiveHeader h = ParseArchiveHeader(image.data());
    uint8_t* block = &image[size_t(h.nameTableStart)];
    int files = 0;
    for (size_t at = size_t(h.fileTableOffset); at + kArchiveFileEntrySize <= h.directoryTableOffset;
         at += kArchiveFileEntrySize) {
        ArchiveFileEntry e = ParseArchiveFileEntry(block + at);
        // A path with a folder brings folder entries into the table; they have no data, and the
        // count checks that exactly one file is left.
        if (e.IsDirectory()) continue;
        ++files;
        ArchiveKey fileKey = MakeArchiveKey(keyText.data(), keyLength);
        XorWithArchiveKey(&image[size_t(h.dataStart + e.dataOffset)], size_t(e.dataSize), e.dataSize, fileKey);
    }
    EXPECT_EQ(files, 1);
    ArchiveKey archiveKey = MakeArchiveKey("KOVMETLA", 8);
    // This comes after the loop, which still had to read the file entries from the plain block.
    XorWithArchiveKey(block, size_t(h.headerBlockSize), 0, archiveKey);
    StoreLe32(&image[44], LoadLe32(&image[44]) & ~kArchiveFlagNoKey);
    return image;
}

} // namespace

TEST(ArchiveReader, PerFileKeysOfDoubleByteNamesCountCharacters) {
    // The key text is the key string and the upper-case names of the file
    // and its folders, but the key is made from the key string's bytes plus
    // one byte per character of the names (code page 932, unit size 1).
    const std::string sjisFile = InCodePage(932, "ファイル.TXT");   // 8 characters, 12 bytes
    const std::string sjisFolder = InCodePage(932, "データ");       // 3 characters, 6 bytes
    ASSERT_EQ(sjisFile.size(), 12u);
    ASSERT_EQ(sjisFolder.size(), 6u);
    struct Case { const char* path; std::string keyText; size_t keyLength; };
    // The last case shows the gap between bytes and characters: the text is 8 + 12 + 6 = 26 bytes,
    // but the length is 8 + 8 + 3 = 19, so the key uses 11 of the file name's 12 bytes and none of
    // the folder's. In the second case, 8 + 5 + 3 = 16 takes in just three of the folder's six
    // bytes.
    const Case cases[] = {
        {"ファイル.txt", "KOVMETLA" + sjisFile, 8 + 8},
        {"データ/a.bin", "KOVMETLA" + std::string("A.BIN") + sjisFolder, 8 + 5 + 3},
        {"データ/ファイル.txt", "KOVMETLA" + sjisFile + sjisFolder, 8 + 8 + 3},
    };
    Bytes data;
    for (int i = 0; i < 300; ++i) data.push_back(uint8_t(i * 7 + 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes fixture = HandKeyedArchive(c.path, data, c.keyText, c.keyLength);
        for (Hold hold : {Hold::Copy, Hold::InPlace, Hold::FileToMemory, Hold::Streaming}) {
            SCOPED_TRACE(HoldName(hold));
            MemoryArchiveFiles files;
            Bytes image = fixture;
            ArchiveRecord r;
            ASSERT_EQ(Open(r, hold, image, nullptr, files), 0);
            auto got = ReadEntry(r, InCodePage(932, c.path));
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, data);
            CloseArchive(r);
            // Closing has to encipher the file again with the same character-counted key, or the
            // image would differ from the fixture.
            EXPECT_EQ(image, fixture);
        }
        // The project's writer enciphers the same bytes.
        kivo_tools::ArchiveWriter w(Options([](auto& o) {
            o.packHeaderBlock = false;
            o.lz = o.huffman = PackChoice::Never;
        }));
        // The time must be the one HandKeyedArchive uses, because whole images are compared, time
        // fields included.
        w.AddFile(c.path, data, 0x01D0000012345678ull);
        EXPECT_EQ(w.Finish(), fixture);
    }
}

TEST(ArchiveReader, WholeFileReadRunsWhileTheCallerGoesOn) {
    const Bytes original = archive_test::BuildSample({});
    MemoryArchiveFiles files;
    files.Put(L"C:\\GAME\\DATA.nusk", original);
    ArchiveRecord r;
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFileToMemory(r, L"C:\\GAME\\DATA.nusk", nullptr, true), 0);
    EXPECT_EQ(files.threadedOpens, 1);
    // The in-memory file set reports the read as busy for busyPolls polls. The loop below takes
    // exactly that many answers of 0, and the next poll must give 1 and clear the flag.
    EXPECT_TRUE(r.pendingRead);
    // The tables came with the open; the files' bytes come on the thread.
    for (int i = 1; i < files.busyPolls + 1; ++i) EXPECT_EQ(FinishArchiveAsyncLoad(r), 0) << i;
    EXPECT_EQ(FinishArchiveAsyncLoad(r), 1);
    EXPECT_FALSE(r.pendingRead);
    EXPECT_EQ(files.openCount, files.closeCount) << "the file is closed once read";
    for (const auto& f : archive_test::SampleTree()) {
        auto got = ReadEntry(r, InCodePage(r.codePage, f.path));
        ASSERT_TRUE(got.has_value()) << f.path;
        EXPECT_EQ(*got, f.data) << f.path;
    }
    CloseArchive(r);

    // Any use of the record waits for the read: a lookup right after the open.
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFileToMemory(r, L"C:\\GAME\\DATA.nusk", nullptr, true), 0);
    // No poll comes first: the lookup itself has to finish the read, and pendingRead is expected
    // to be cleared by it.
    auto got = ReadEntry(r, "SUB\\RANDOM.BIN");
    EXPECT_FALSE(r.pendingRead);
    ASSERT_TRUE(got.has_value());
    // Index 6 is the place of Sub/random.bin in the sample tree, so a change in the tree's order
    // has to be followed here.
    EXPECT_EQ(*got, archive_test::SampleTree()[6].data);
    // Closing while the read runs waits for it too.
    CloseArchive(r);
    InitArchiveRecord(r);
    ASSERT_EQ(OpenArchiveFileToMemory(r, L"C:\\GAME\\DATA.nusk", nullptr, true), 0);
    // Closing straight after the open must wait for the read and then close the file, which the
    // counts below confirm.
    EXPECT_EQ(CloseArchive(r), 0);
    EXPECT_EQ(files.openCount, files.closeCount);
}

namespace {

// An archive laid out byte by byte from the format, without the project's
// writer or key maker: the keys are the CRC-32 halves of the key texts
// worked out beforehand, so a wrong field offset, key text or code order in
// the reader shows here even where the writer shares it.
class HandLaidArchive {
public:
    // Whole files: "Hi!" in Hello.txt and "sjis" in ソ.txt at the root
    // (Shift-JIS 83 5C: a trail byte that is a backslash), and in Sub an
    // LZ stream in Data.bin and a head-and-tail Huffman file in Huff.txt.
    static Bytes Build(bool packHeaderBlock) {
        // Per-file keys: "KOVMETLA" + upper-case names up to the root; the
        // double-byte character counts one byte, so the key of ソ.TXT is
        // made from "KOVMETLA\x83\x5C.TX".
        const uint8_t helloKey[7] = {0xb1, 0xd0, 0x78, 0x37, 0xc8, 0x2c, 0x32};
        const uint8_t sjisKey[7] = {0x98, 0x50, 0xa2, 0xcd, 0x55, 0x7d, 0x90};
        const uint8_t dataKey[7] = {0x41, 0x1e, 0xf6, 0x09, 0xd6, 0xcb, 0xfa};
        const uint8_t huffKey[7] = {0x9f, 0xd3, 0xf0, 0x79, 0x34, 0xe7, 0xcb};
        const uint8_t archiveKey[7] = {0xd9, 0xe4, 0x04, 0xf7, 0xb2, 0x60, 0x7d};   // "KOVMETLA"

        // The header's 64 bytes are reserved as zeros and filled in last, when the position and
        // sizes of the tables are known.
        Bytes image(64, 0);
        image.insert(image.end(), 8, 0xEE);   // DataStart is 72, not right after the header
        struct Stored { uint64_t offset, size; };
        // Enciphers its own copy of the bytes and appends it. The key position starts at the
        // unpacked size, even for packed bytes: the LZ stream stores 15 bytes but starts at
        // position 12. The returned offset counts from DataStart, 72.
        auto store = [&](Bytes bytes, uint64_t dataSize, const uint8_t* key) {
            Xor(bytes, dataSize, key);
            Stored s{image.size() - 72, bytes.size()};
            image.insert(image.end(), bytes.begin(), bytes.end());
            return s;
        };
        const Stored hello = store(Bytes{'H', 'i', '!'}, 3, helloKey);
        const Stored sjis = store(Bytes{'s', 'j', 'i', 's'}, 4, sjisKey);
        // 12 bytes: "abc", then a match of 9 at distance 3 (escape 0xFF,
        // code (9 - 4) << 3, one distance byte 3 - 1).
        const Stored data = store(Bytes{12, 0, 0, 0, 15, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 0x28, 0x02}, 12, dataKey);
        const Bytes huffPlain = HuffContents();
        Bytes headTail(huffPlain.begin(), huffPlain.begin() + 1024);
        headTail.insert(headTail.end(), huffPlain.end() - 1024, huffPlain.end());
        Bytes huffStored = FlatHuffman(headTail);
        // Measured before the middle is added, since the Huffman size covers just the coded part.
        // For 2048 bytes the code header takes 6 + 12 + 6 + 12 + 256 * 6 = 1572 bits, rounded up
        // to 197 bytes, so the size is 2245 and the file stores 2248 bytes.
        const uint64_t huffmanSize = huffStored.size();
        huffStored.insert(huffStored.end(), huffPlain.begin() + 1024, huffPlain.end() - 1024);   // the middle
        const Stored huff = store(huffStored, huffPlain.size(), huffKey);

        // Name table, in an order of its own.
        Bytes names;
        // Offsets come from PutName, so the names need not follow the order of the file entries; a
        // reader that assumed they do would fail here.
        const uint64_t huffName = PutName(names, "Huff.txt", "HUFF.TXT");
        const uint64_t rootName = PutName(names, "", "");
        const uint64_t subName = PutName(names, "Sub", "SUB");
        const uint64_t helloName = PutName(names, "Hello.txt", "HELLO.TXT");
        const uint64_t dataName = PutName(names, "Data.bin", "DATA.BIN");
        const uint64_t sjisName = PutName(names, "\x83\x5C.txt", "\x83\x5C.TXT");

        // File table: 0 the root, 1-3 the root's entries, 4-5 Sub's.
        const uint64_t none = ~uint64_t(0);
        Bytes files;
        // Writes one 72-byte entry of nine 64-bit values. The value with all bits set, passed as
        // none, marks a packing stage that was not used.
        auto entry = [&](uint64_t name, uint64_t attributes, uint64_t offset, uint64_t size, uint64_t packed,
                         uint64_t huffman) {
            for (uint64_t v : {name, attributes, kCreation, kAccess, kWrite, offset, size, packed, huffman})
                Put(files, v, 8);
        };
        entry(rootName, 0x10, 0, 0, none, none);
        entry(helloName, 0x20, hello.offset, 3, none, none);
        entry(sjisName, 0x20, sjis.offset, 4, none, none);
        // For a folder, the offset field points into the directory table: 32 is the second record,
        // the one written for Sub below.
        entry(subName, 0x10, 32, 0, none, none);   // its record in the directory table
        entry(dataName, 0x20, data.offset, 12, 15, none);
        entry(huffName, 0x20, huff.offset, huffPlain.size(), none, huffmanSize);
        // Directory table: the root (3 entries from file-table offset 72),
        // Sub (named by entry 3, 2 entries from offset 288).
        Bytes dirs;
        for (uint64_t v : {uint64_t(0), none, uint64_t(3), uint64_t(72)}) Put(dirs, v, 8);
        for (uint64_t v : {uint64_t(3 * 72), uint64_t(0), uint64_t(2), uint64_t(4 * 72)}) Put(dirs, v, 8);

        Bytes block = names;
        block.insert(block.end(), files.begin(), files.end());
        block.insert(block.end(), dirs.begin(), dirs.end());
        // The block is LZ-packed first, then Huffman-coded, then enciphered from position 0, so
        // the reader has to undo these steps in reverse order.
        Bytes storedBlock = packHeaderBlock ? FlatHuffman(LiteralLz(block)) : block;
        Xor(storedBlock, 0, archiveKey);
        const uint64_t nameTableStart = image.size();
        image.insert(image.end(), storedBlock.begin(), storedBlock.end());

        Bytes header{'D', 'X'};
        Put(header, 8, 2);
        // The header gives the block's size before packing; the packed length is not stored
        // anywhere, because the block runs to the end of the file.
        Put(header, block.size(), 4);
        Put(header, 72, 8);                                // DataStart
        Put(header, nameTableStart, 8);
        Put(header, names.size(), 8);                      // FileTableOffset
        Put(header, names.size() + files.size(), 8);       // DirectoryTableOffset
        Put(header, 932, 4);
        Put(header, packHeaderBlock ? 0 : 2, 4);           // a key; the block packed or plain
        header.push_back(1);                               // HuffmanKiB: 1 KiB at head and tail
        // The fields so far take 49 bytes, and zeros fill the rest up to 64.
        header.resize(64, 0);
        std::copy(header.begin(), header.end(), image.begin());
        return image;
    }

    // 2051 bytes: coded head and tail of 1024 bytes, a 3-byte middle.
    static Bytes HuffContents() {
        Bytes b(2051);
        // i * 7 alone would repeat every 256 bytes; adding i / 256 makes each such stretch differ,
        // so a head, middle or tail taken from the wrong place shows.
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / 256);
        return b;
    }

    static constexpr uint64_t kCreation = 0x01D1111111111111ull;
    static constexpr uint64_t kAccess = 0x01D2222222222222ull;
    static constexpr uint64_t kWrite = 0x01D3333333333333ull;

private:
    static void Put(Bytes& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    static void Xor(Bytes& b, uint64_t position, const uint8_t key[7]) {
        for (size_t i = 0; i < b.size(); ++i) b[i] ^= key[(position + i) % 7];
    }
    // Length4, Parity, UpperName, OriginalName, each padded with 1 to 4 zeros.
    static uint64_t PutName(Bytes& table, const std::string& original, const std::string& upper) {
        const uint64_t at = table.size();
        // Rounds up with at least one zero: an empty name takes 4 bytes, three letters take 4 and
        // four letters take 8. Both names are padded to the same length.
        const size_t padded = (original.size() + 4) / 4 * 4;
        Bytes u(upper.begin(), upper.end()), o(original.begin(), original.end());
        u.resize(padded, 0);
        o.resize(padded, 0);
        uint16_t parity = 0;
        for (uint8_t c : u) parity = uint16_t(parity + c);
        Put(table, padded / 4, 2);
        Put(table, parity, 2);
        table.insert(table.end(), u.begin(), u.end());
        table.insert(table.end(), o.begin(), o.end());
        return at;
    }
    // An LZ stream of literals only; the escape byte 0x01 is written twice.
    static Bytes LiteralLz(const Bytes& data) {
        Bytes body;
        for (uint8_t c : data) {
            body.push_back(c);
            if (c == 0x01) body.push_back(c);
        }
        Bytes s;
        Put(s, data.size(), 4);
        // The packed size counts the nine header bytes too: two sizes of four bytes and the escape
        // byte.
        Put(s, body.size() + 9, 4);
        s.push_back(0x01);
        s.insert(s.end(), body.begin(), body.end());
        return s;
    }
    // A Huffman block whose 256 weights are all 0: equal weights join in
    // index order into a balanced tree, so a byte's code is its eight bits
    // from the most significant down; code bits fill each byte from bit 0,
    // so every byte is stored bit-reversed.
    static Bytes FlatHuffman(const Bytes& data) {
        std::vector<bool> bits;   // header bits, most significant first
        auto put = [&](uint64_t v, int n) {
            for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
        };
        // The number of bits that hold the value, at least 1: 2048 needs 12. The header stores
        // this width less one in six bits, followed by the value itself.
        auto width = [](uint64_t v) {
            int w = 1;
            while (w < 64 && (v >> w)) ++w;
            return w;
        };
        put(width(data.size()) - 1, 6);
        put(data.size(), width(data.size()));
        put(width(data.size()) - 1, 6);
        put(data.size(), width(data.size()));   // the coded size: as many bytes
        for (int i = 0; i < 256; ++i) put(0, 3 + 1 + 2);   // k 0, sign, two value bits
        Bytes out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
        // Reverses the bits of each byte: a is 0x61, binary 01100001, and is stored as 10000110,
        // 0x86.
        for (uint8_t c : data) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i) r |= uint8_t(((c >> i) & 1) << (7 - i));
            out.push_back(r);
        }
        return out;
    }
};

} // namespace

TEST(ArchiveReader, ReadsAnArchiveLaidOutByHand) {
    const Bytes sjisName = {0x83, 0x5C, '.', 't', 'x', 't'};
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "header block LZ-packed and Huffman-coded" : "header block stored plain");
        const Bytes fixture = HandLaidArchive::Build(packed);
        for (Hold hold : kAllHolds) {
            SCOPED_TRACE(HoldName(hold));
            MemoryArchiveFiles files;
            Bytes image = fixture;
            ArchiveRecord r;
            ASSERT_EQ(Open(r, hold, image, nullptr, files), 0);
            struct Row { std::string path; Bytes want; };
            // The second path holds the byte 0x5C inside a Shift-JIS character. Taken as a
            // separator, it would send the lookup into a folder that does not exist.
            const Row rows[] = {
                {"hello.TXT", Bytes{'H', 'i', '!'}},
                {std::string(sjisName.begin(), sjisName.end()), Bytes{'s', 'j', 'i', 's'}},
                {"sub\\data.bin", Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
                {"Sub/Huff.txt", HandLaidArchive::HuffContents()},
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.path);
                auto got = ReadEntry(r, row.path);
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, row.want);
            }
            std::vector<std::wstring> names;
            ArchiveFindData found;
            ArchiveSearch* s = ArchiveFindFirst(r, "*", &found);
            ASSERT_NE(s, nullptr);
            do names.push_back(found.name);
            while (ArchiveFindNextCounted(s, &found) == 0);
            FreeArchiveSearch(s);
            // Entries come in file-table order, with their original case. The Shift-JIS bytes 83
            // 5C have become the character U+30BD, and the root adds a single dot.
            EXPECT_EQ(names, (std::vector<std::wstring>{L"Hello.txt", L"\x30BD.txt", L"Sub", L"."}));
            s = ArchiveFindFirst(r, "SUB\\D*", &found);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(found.name, L"Data.bin");
            EXPECT_EQ(found.size, 12u);
            // The three times have different values in the fixture, so a reader that mixed up
            // their fields would fail here.
            EXPECT_EQ(found.creationTime, HandLaidArchive::kCreation);
            EXPECT_EQ(found.lastWriteTime, HandLaidArchive::kWrite);
            FreeArchiveSearch(s);
            CloseArchive(r);
            EXPECT_EQ(image, fixture);
        }
    }
}

// An empty file that its archive's writer LZ-packed anyway (9 stored bytes:
// the stream of nothing) is deciphered at open only when it has contents,
// so the archives deciphered in memory still hold those bytes enciphered.
TEST(ArchiveReader, AnEmptyFileStoredPackedOpensEmptyHoweverTheArchiveIsHeld) {
    // The header block stays plain under its key, so an entry can be changed without packing the
    // block again.
    kivo_tools::ArchiveWriter w(Options([](auto& o) { o.packHeaderBlock = false; }));
    w.AddFile("a.txt", Bytes{'a'});
    w.AddFile("empty.dat", Bytes{});
    Bytes fixture = w.Finish();
    // Point the empty file's entry at an LZ stream of nothing appended to
    // the archive, enciphered with its own key from key position 0.
    const ArchiveHeader h = ParseArchiveHeader(fixture.data());
    const ArchiveKey archiveKey = MakeArchiveKey(kDefaultArchiveKeyString, 8);
    uint8_t* block = fixture.data() + h.nameTableStart;
    // XOR with the key makes the tables readable; the same call after the loop enciphers them
    // again.
    XorWithArchiveKey(block, h.headerBlockSize, 0, archiveKey);
    bool patched = false;
    for (uint64_t at = h.fileTableOffset; at < h.directoryTableOffset; at += kArchiveFileEntrySize) {
        ArchiveFileEntry e = ParseArchiveFileEntry(block + at);
        ArchiveNameView name;
        ASSERT_TRUE(GetArchiveNameView(block, h.headerBlockSize, e.nameOffset, name));
        // Ten bytes cover the nine letters and the zero after them, so a longer name that starts
        // the same way does not match.
        if (std::memcmp(name.upper, "EMPTY.DAT", 10) != 0) continue;
        // The stream is appended further down at what is now the end, so its offset has to be
        // taken before the insertion. DataSize stays 0 while nine bytes are stored.
        e.dataOffset = fixture.size() - h.dataStart;
        e.packedSize = 9;
        StoreArchiveFileEntry(e, block + at);
        patched = true;
    }
    ASSERT_TRUE(patched);
    XorWithArchiveKey(block, h.headerBlockSize, 0, archiveKey);
    Bytes stream{0, 0, 0, 0, 9, 0, 0, 0, 0x55};
    // The key text is the key string of 8 bytes and the upper-case name of 9. Key position 0 is
    // the file's DataSize.
    XorWithArchiveKey(stream.data(), stream.size(), 0, MakeArchiveKey("KOVMETLAEMPTY.DAT", 17));
    fixture.insert(fixture.end(), stream.begin(), stream.end());

    for (Hold hold : kAllHolds) {
        SCOPED_TRACE(HoldName(hold));
        MemoryArchiveFiles files;
        Bytes image = fixture;
        ArchiveRecord r;
        ASSERT_EQ(Open(r, hold, image, nullptr, files), 0);
        EXPECT_EQ(ReadEntry(r, "empty.dat"), Bytes{});
        EXPECT_EQ(ReadEntry(r, "a.txt"), Bytes{'a'});
        if (hold == Hold::Streaming) {
            ArchiveEntryStream s;
            ASSERT_EQ(OpenArchiveEntryStream(s, r, "empty.dat", true), 0);
            uint8_t byte;
            EXPECT_EQ(ReadArchiveEntryStream(s, &byte, 1), 0u);
            // With no contents the stream is at its end at once: the read gives 0 bytes and the
            // end test answers -1.
            EXPECT_EQ(EofArchiveEntryStream(s), -1);
            CloseArchiveEntryStream(s);
        }
        CloseArchive(r);
    }
}

TEST(ArchiveReader, KeysOfLongNamesCutAtTheLimitAgreeInEveryHold) {
    // Folder names long enough that a deep file's key text reaches its limit
    // of 2040 bytes inside a folder's name, in single-byte, double-byte and
    // two-byte-unit code pages, with key strings of odd and even length. An
    // archive held in memory is deciphered whole at open, a streamed one
    // keys each file as it is opened: both read what the writer enciphered.
    struct Case { uint32_t codePage; const char* keyString; const char* unit; bool fromMemory; };
    const Case cases[] = {
        {932, "", "フォルダ", true},
        {932, "odd-key", "フォルダ", true},
        {65001, "odd-key", "フォルダ", false},
        {1252, "", "Ordner é", false},
        {1200, "odd-key", "フォルダ", false},
    };
    for (const Case& c : cases) {
        ArchiveWriterOptions options;
        options.codePage = c.codePage;
        options.keyString = c.keyString;
        kivo_tools::ArchiveWriter w(options);
        std::vector<archive_test::SampleFile> written;
        std::string folder;
        // In code page 932 a unit is 8 bytes, and the 14 folders above the deepest files hold 293
        // units, so their names alone take 2344 bytes, well past the limit of 2040.
        for (int depth = 0; depth <= 14; ++depth) {
            std::string longName;
            // Names of 20, 21 and 22 units in turn shift the place where the limit falls.
            for (int i = 0; i < 20 + depth % 3; ++i) longName += c.unit;
            written.push_back({folder + "f" + std::to_string(depth) + ".bin",
                               codec_test::MakeData(size_t(7 + depth * 40), codec_test::Shape::Random, uint32_t(depth))});
            written.push_back({folder + longName + ".dat",
                               codec_test::MakeData(size_t(300 - depth), codec_test::Shape::Text, uint32_t(depth + 50))});
            // The single-byte x at odd depths moves the following characters by one byte, so the
            // cut can fall between characters at one depth and inside one at another.
            folder += (depth % 2 ? "x" : "") + longName + std::to_string(depth) + "/";
        }
        for (const auto& f : written) ASSERT_TRUE(w.AddFile(f.path, f.data)) << f.path;
        const Bytes original = w.Finish();
        const char* key = *c.keyString ? c.keyString : nullptr;
        for (Hold hold : kAllHolds) {
            if (!c.fromMemory && hold <= Hold::LeftEnciphered) continue;
            SCOPED_TRACE(std::to_string(c.codePage) + " / " + HoldName(hold));
            MemoryArchiveFiles files;
            Bytes image = original;
            ArchiveRecord r;
            ASSERT_EQ(Open(r, hold, image, key, files), 0);
            for (const auto& f : written) {
                // A lookup walks every folder of the path, so this also checks that the long names
                // are found in each code page.
                auto got = ReadEntry(r, InCodePage(r.codePage, f.path));
                ASSERT_TRUE(got.has_value()) << f.path;
                EXPECT_EQ(*got, f.data) << f.path;
            }
            CloseArchive(r);
            EXPECT_EQ(image, original);
        }
    }
}

namespace {

// A key-mode archive laid out by hand around a tree of folders whose names
// may be empty (stored as one zero word, as no writer makes them) or short:
// a crafted archive's way to make a tree deep at little cost. Folder k
// (from 1) is `folders[k - 1]`; `parent` 0 is the root. Names are
// upper-case ASCII, so a key text counts its bytes; each file is
// enciphered with the key of its key text worked out here: the key string,
// its name and the folders' names innermost first, cut at 2040 bytes.
struct TreeFolder {
    std::string name;
    // Parents must lead back to 0: the key text is gathered by following them until the root, and
    // a loop would never end.
    size_t parent;
};
struct TreeFile {
    size_t folder;   // 0: the root
    std::string name;
    Bytes data;
    // Counted from the start of the image, unlike the data offset in the entry.
    uint64_t storedAt = 0;   // filled by the builder
    // Holds what a lookup of this file would return, so that its key can be made without walking a
    // path.
    ArchiveLookupResult found{};
};

// Builds the image in one pass over the folders, appending file data as it goes, and adds the
// enciphered tables and the header at the end. It also fills storedAt and found in files, so the
// test may use those just after this call.
Bytes TreeArchive(const std::vector<TreeFolder>& folders, std::vector<TreeFile>& files, const std::string& keyString) {
    Bytes names;
    auto putName = [&](const std::string& name) {
        const size_t at = names.size();
        // Rounds up with at least one zero byte, so an empty name still takes one word: 0 gives 4,
        // 3 gives 4 and 4 gives 8.
        const size_t padded = (name.size() + 4) & ~size_t(3);
        names.resize(at + 4 + 2 * padded, 0);
        uint16_t parity = 0;
        for (size_t i = 0; i < name.size(); ++i) {
            // Names are upper-case already, so the upper-case and the original form are the same
            // bytes.
            names[at + 4 + i] = names[at + 4 + padded + i] = uint8_t(name[i]);
            parity = uint16_t(parity + uint8_t(name[i]));
        }
        StoreLe16(&names[at], uint16_t(padded / 4));
        StoreLe16(&names[at + 2], parity);
        return uint64_t(at);
    };
    const size_t count = folders.size() + 1;
    std::vector<std::vector<size_t>> subfolders(count);
    for (size_t k = 1; k < count; ++k) subfolders[folders[k - 1].parent].push_back(k);
    Bytes image(kArchiveHeaderSize, 0);
    // Entry 0 belongs to the root itself, which is why the root's own entries start at index 1.
    std::vector<ArchiveFileEntry> entries(1);
    entries[0].nameOffset = putName("");
    entries[0].attributes = kArchiveDirectoryAttribute;
    entries[0].packedSize = entries[0].huffmanSize = kArchiveNone;
    std::vector<ArchiveDirectoryEntry> dirs(count);
    // Each pass adds one folder's entries in a row, files first and then subfolders, because a
    // directory record describes them by a first offset and a count.
    for (size_t d = 0; d < count; ++d) {
        dirs[d].parentOffset = d == 0 ? kArchiveNone : folders[d - 1].parent * kArchiveDirectoryEntrySize;
        dirs[d].firstFileOffset = entries.size() * kArchiveFileEntrySize;
        for (TreeFile& f : files) {
            if (f.folder != d) continue;
            ArchiveFileEntry e{};
            e.nameOffset = putName(f.name);
            e.attributes = 0x20;
            e.dataOffset = image.size() - kArchiveHeaderSize;
            e.dataSize = f.data.size();
            e.packedSize = e.huffmanSize = kArchiveNone;
            std::string text = keyString + f.name;
            for (size_t k = d; k > 0; k = folders[k - 1].parent) text += folders[k - 1].name;
            // The text runs from the innermost folder outwards, so the cut drops the folders
            // nearest the root.
            text.resize(std::min<size_t>(text.size(), 2040));
            Bytes stored = f.data;
            XorWithArchiveKey(stored.data(), stored.size(), e.dataSize, MakeArchiveKey(text.data(), text.size()));
            f.storedAt = image.size();
            f.found = {e, entries.size() * kArchiveFileEntrySize, d * kArchiveDirectoryEntrySize};
            image.insert(image.end(), stored.begin(), stored.end());
            entries.push_back(e);
        }
        for (size_t k : subfolders[d]) {
            ArchiveFileEntry e{};
            e.nameOffset = putName(folders[k - 1].name);
            e.attributes = kArchiveDirectoryAttribute;
            e.dataOffset = k * kArchiveDirectoryEntrySize;
            e.packedSize = e.huffmanSize = kArchiveNone;
            // A subfolder's record points back at the entry that names it, which is known only
            // once its parent's entries are written.
            dirs[k].entryOffset = entries.size() * kArchiveFileEntrySize;
            entries.push_back(e);
        }
        // The count is the number of entries added since this folder's first one.
        dirs[d].fileCount = entries.size() - dirs[d].firstFileOffset / kArchiveFileEntrySize;
    }
    Bytes block = names;
    const size_t fileTable = block.size();
    block.resize(fileTable + entries.size() * kArchiveFileEntrySize);
    for (size_t i = 0; i < entries.size(); ++i)
        StoreArchiveFileEntry(entries[i], &block[fileTable + i * kArchiveFileEntrySize]);
    const size_t dirTable = block.size();
    block.resize(dirTable + dirs.size() * kArchiveDirectoryEntrySize);
    for (size_t i = 0; i < dirs.size(); ++i)
        StoreArchiveDirectoryEntry(dirs[i], &block[dirTable + i * kArchiveDirectoryEntrySize]);
    XorWithArchiveKey(block.data(), block.size(), 0, MakeArchiveKey(keyString.data(), keyString.size()));

    ArchiveHeader h{};
    h.magic[0] = 'D';
    h.magic[1] = 'X';
    h.version = kArchiveVersion;
    h.headerBlockSize = uint32_t(block.size());
    h.dataStart = kArchiveHeaderSize;
    // Read before the block is appended, so this is the position where the block will start.
    h.nameTableStart = image.size();
    h.fileTableOffset = fileTable;
    h.directoryTableOffset = dirTable;
    h.codePage = 932;
    // The plain-header flag stands alone: the block is not packed, but the no-key flag is clear,
    // so the reader deciphers.
    h.flags = kArchiveFlagPlainHeader;
    h.huffmanKiB = kArchiveHuffmanWhole;
    image.insert(image.end(), block.begin(), block.end());
    StoreArchiveHeader(h, image.data());
    return image;
}

} // namespace

TEST(ArchiveReader, DeepChainsOfShortAndEmptyFolderNamesKeyEveryFile) {
    // A chain 3000 folders deep, the names cycling through empty and short
    // ones, so that the deep files' key texts are cut at the limit and most
    // folders add nothing to them; files at the top, along the chain and
    // many at the bottom; and beside the chain, every 500 folders, an
    // empty-named folder holding a file and a named folder holding another.
    // An archive in memory is deciphered whole at open and enciphered again
    // at close; a streamed one keys one file at a time.
    const char* const cycle[] = {"", "A", "", "", "BC", "DEF", ""};
    std::vector<TreeFolder> folders;
    // Each folder hangs below the one before it. Seven names in a row add 6 bytes, so the 3000
    // folders add 2571 bytes to the key text of a file at the bottom, and the limit of 2040 cuts
    // it.
    for (size_t k = 1; k <= 3000; ++k) folders.push_back({cycle[k % 7], k - 1});
    std::vector<TreeFile> files;
    for (size_t k : {0, 1, 3, 7, 500, 1500, 2999}) files.push_back({k, "AT" + std::to_string(k) + ".BIN", {}});
    files.push_back({1200, std::string(900, 'L'), {}});   // reaches the limit with the names above it
    for (int i = 0; i < 60; ++i) files.push_back({3000, "F" + std::to_string(i), {}});
    for (size_t k = 500; k <= 3000; k += 500) {
        folders.push_back({"", k});
        // Folder numbers start at 1, so after the push the size is the number of the folder just
        // added; the next line uses it the same way to put SIDE below the empty-named folder.
        files.push_back({folders.size(), "IN-EMPTY", {}});
        folders.push_back({"SIDE", folders.size()});
        files.push_back({folders.size(), "S" + std::to_string(k), {}});
    }
    // Sizes from 7 to 19 bytes keep the archive small and start the key at different phases, as
    // the key position is the file's size.
    for (size_t i = 0; i < files.size(); ++i)
        files[i].data = codec_test::MakeData(7 + i % 13, codec_test::Shape::Random, uint32_t(i));
    const std::string keyString = "deep-key";
    const Bytes original = TreeArchive(folders, files, keyString);

    // The hold that leaves the image enciphered is not used, because the bytes are compared
    // straight from the image below.
    for (Hold hold : {Hold::InPlace, Hold::Copy, Hold::FileToMemory, Hold::Streaming}) {
        SCOPED_TRACE(HoldName(hold));
        MemoryArchiveFiles archiveFiles;
        Bytes image = original;
        ArchiveRecord r;
        ASSERT_EQ(Open(r, hold, image, keyString.c_str(), archiveFiles), 0);
        for (const TreeFile& f : files) {
            SCOPED_TRACE(f.name);
            Bytes got(f.data.size());
            if (hold == Hold::Streaming) {
                // The key is made from the entry and folder offsets in found, so the reader
                // gathers the folder names from the tables by itself.
                ArchiveKey key = MakeFileKey(r, f.found);
                ASSERT_TRUE(ReadArchiveStreamData(r, r.file, got.data(), got.size(), f.storedAt, &key, got.size()));
            } else {
                // Opening has already deciphered this image, so the file's bytes can be copied
                // straight from their stored position.
                std::memcpy(got.data(), GetArchiveImage(r) + f.storedAt, got.size());
            }
            EXPECT_EQ(got, f.data);
        }
        EXPECT_EQ(CloseArchive(r), 0);
        EXPECT_EQ(image, original) << "the caller's bytes come back as they were";
    }
}
