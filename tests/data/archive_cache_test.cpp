/*
 * Checks that files inside archives can be read, sought and searched through the same paths as
 * files in folders. A path is matched to an archive named after one of its parent folders; the
 * archive is opened into a shared cache, and each open stream counts as one use of it. Most tests
 * put archives in memory and plain files in a scratch folder, while the last one packs a real
 * folder and compares both sides. Cache, extension, key string and search preference are shared by
 * all tests, so each test sets them up first and clears them at the end.
 */
#include "data/archive_cache.h"
#include "data/file_layer.h"
#include "archive_test_support.h"
#include "test_support.h"
#include "core/scratch_log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace DuZiz;
using archive_test::Bytes;
using archive_test::MemoryArchiveFiles;

namespace {

// Builds a complete archive in memory from pairs of entry path and text. Unless options say
// otherwise it is written with the writer's default key string, which the reader's default setting
// can open.
Bytes ArchiveOf(std::vector<std::pair<std::string, std::string>> files,
                kivo_tools::ArchiveWriterOptions options = {}) {
    kivo_tools::ArchiveWriter w(options);
    for (auto& [path, text] : files) w.AddFile(path, Bytes(text.begin(), text.end()));
    return w.Finish();
}

// Archives and plain files in memory, a fresh cache, the extension "nusk"
// and archives first; everything is put back afterwards.
class ArchiveCacheTest : public ::testing::Test {
protected:
    // Ending the cache first drops whatever an earlier test left there. The extension and the
    // preference must follow the reset, which would otherwise undo them.
    void SetUp() override {
        TermArchiveCache();
        InitArchiveCache();
        ResetArchiveSettings();
        SetArchiveExtension(L"nusk");
        PreferArchiveOverFolder();
    }
    // Runs before the members are destroyed, so the cache lets go of its archives while the
    // in-memory files behind them still exist.
    void TearDown() override {
        TermArchiveCache();
        ResetArchiveSettings();
    }
    std::string Read(const wchar_t* path, int* inArchive = nullptr) {
        void* s = ArchiveStreamOpen(path, 0, 1, 0);
        if (!s) return "<none>";
        if (inArchive) *inArchive = ArchiveStreamIsInArchive(s);
        std::string out;
        char buffer[7];
        while (size_t n = ArchiveStreamRead(buffer, 1, sizeof buffer, s)) out.append(buffer, n);
        EXPECT_EQ(ArchiveStreamEof(s), -1);
        EXPECT_EQ(ArchiveStreamClose(s), 0);
        return out;
    }
    // The candidate path of the archive standing for `folder` (below the
    // scratch folder): upper-case, with the extension as set.
    std::wstring ArchivePath(const std::wstring& folder) {
        std::wstring norm;
        NormaliseArchivePath((disk / folder).c_str(), norm, 1536, true);
        return norm + L".nusk";
    }
    void PutOnDisk(const std::wstring& path, const std::string& text) {
        std::wstring full = disk / path;
        // Creates the parent folders from the outside in, one at each backslash below the scratch
        // folder: for G\DATA\both.txt first G, then G\DATA. Folders that already exist make the
        // call fail, which does no harm here.
        for (size_t i = disk.path().size(); i < full.size(); ++i)
            if (full[i] == L'\\') CreateDirectoryW(full.substr(0, i).c_str(), nullptr);
        ASSERT_TRUE(test_support::WriteWholeFile(full, text));
    }
    ScratchLog log;   // refused archives are logged
    MemoryArchiveFiles files;      // archives
    test_support::ScratchFolder disk;   // plain files beside them
};

} // namespace

TEST_F(ArchiveCacheTest, CandidateIsTheUpperCaseFolderWithTheExtensionAsStored) {
    files.Put(L"C:\\GAME\\DATA.nusk", ArchiveOf({{"hello.txt", "hi"}}));
    EXPECT_EQ(Read(L"c:\\game\\data\\Hello.TXT"), "hi");
    // Three candidates, then the entry stream's own handle on the archive.
    EXPECT_EQ(files.tried, (std::vector<std::wstring>{L"C:.nusk", L"C:\\GAME.nusk", L"C:\\GAME\\DATA.nusk",
                                                      L"C:\\GAME\\DATA.nusk"}));
    files.tried.clear();
    // Slashes and case differ from the first read, yet both spellings normalise to the same
    // archive name. The single attempt left is the entry stream's own handle.
    EXPECT_EQ(Read(L"C:/GAME/DATA/hello.txt"), "hi");
    EXPECT_EQ(files.tried, (std::vector<std::wstring>{L"C:\\GAME\\DATA.nusk"}))
        << "the remembered archive is reused from the cache";
}

TEST_F(ArchiveCacheTest, OutermostArchiveWins) {
    files.Put(L"C:\\GAME\\DATA.nusk", ArchiveOf({{"MAP/A.MPS", "outer"}}));
    files.Put(L"C:\\GAME\\DATA\\MAP.nusk", ArchiveOf({{"A.MPS", "inner"}}));
    EXPECT_EQ(Read(L"C:\\GAME\\DATA\\MAP\\A.MPS"), "outer");
}

TEST_F(ArchiveCacheTest, ArchivesOrFoldersFirst) {
    // The in-memory archive gets the name that belongs to the scratch folder G\DATA, so one path
    // can lead to the entry or to the disk file.
    files.Put(ArchivePath(L"G\\DATA"), ArchiveOf({{"both.txt", "archive"}, {"packed.txt", "packed"}}));
    PutOnDisk(L"G\\DATA\\both.txt", "disk");
    PutOnDisk(L"G\\DATA\\loose.txt", "l");
    struct Row { const char* name; bool folderFirst; const wchar_t* path; std::string want; int inArchive; };
    const Row rows[] = {
        {"archives first: the entry", false, L"G\\DATA\\both.txt", "archive", 1},
        {"archives first: a file only on disk", false, L"G\\DATA\\loose.txt", "l", 0},
        {"folders first: the disk file", true, L"G\\DATA\\both.txt", "disk", 0},
        {"folders first: only in the archive", true, L"G\\DATA\\packed.txt", "packed", 1},
        {"neither", false, L"G\\DATA\\none.txt", "<none>", -2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The reset goes back to folders first, so only the rows that want archives first set the
        // preference again.
        ResetArchiveSettings();
        SetArchiveExtension(L"nusk");
        if (!r.folderFirst) PreferArchiveOverFolder();
        // Neither a disk file (0) nor an entry (1) gives -2, so the value survives only when
        // nothing was opened.
        int inArchive = -2;
        EXPECT_EQ(Read((disk / r.path).c_str(), &inArchive), r.want);
        EXPECT_EQ(inArchive, r.inArchive);
    }
}

TEST_F(ArchiveCacheTest, ExtensionAndKeyStringSettings) {
    files.Put(L"C:\\G\\DATA.DZA", ArchiveOf({{"a.txt", "dza"}}));
    files.Put(L"C:\\G\\KEYED.nusk", ArchiveOf({{"a.txt", "keyed"}}, {.keyString = "the game's own key"}));
    // SetUp has already set "nusk", so this also shows that an overlong extension clears the
    // earlier one. With none set, the archive ending in .DZA is found.
    SetArchiveExtension(std::wstring(64, L'x').c_str());
    EXPECT_EQ(Read(L"C:\\G\\DATA\\a.txt"), "dza") << "an extension of 64 units leaves none set";
    SetArchiveExtension(L"nusk");
    EXPECT_EQ(Read(L"C:\\G\\KEYED\\a.txt"), "<none>") << "opened with the default key string";
    // The failed attempt just before must not be remembered, or the right key string would come
    // too late.
    SetArchiveKeyString("the game's own key");
    EXPECT_EQ(Read(L"C:\\G\\KEYED\\a.txt"), "keyed");
    SetArchiveKeyString(nullptr);
    // The archive in the cache was opened with the earlier key string. Closing it makes the next
    // read open it afresh, now with the default one.
    CloseUnusedArchives(true);
    EXPECT_EQ(Read(L"C:\\G\\KEYED\\a.txt"), "<none>");
}

TEST_F(ArchiveCacheTest, ReadCountsWholeElementsAndSeeksClamp) {
    files.Put(L"C:\\G\\DATA.nusk", ArchiveOf({{"ten.bin", "0123456789"}}));
    void* s = ArchiveStreamOpen(L"C:\\G\\DATA\\ten.bin", 0, 1, 0);
    ASSERT_NE(s, nullptr);
    char buffer[16] = {};
    // Asks for 3 elements of 4 bytes, 12 in all, from a 10-byte file. The result is 10 / 4 = 2,
    // but the position moves past the two odd bytes as well.
    EXPECT_EQ(ArchiveStreamRead(buffer, 4, 3, s), 2u) << "ten bytes read, two whole elements";
    EXPECT_EQ(ArchiveStreamTell(s), 10);
    // Origin 1 counts from the current position: 10 - 20 stops at 0. Origin 2 counts from the end:
    // 10 + 5 stops at 10. Both still return 0 for success.
    EXPECT_EQ(ArchiveStreamSeek(s, -20, 1), 0);
    EXPECT_EQ(ArchiveStreamTell(s), 0);
    EXPECT_EQ(ArchiveStreamSeek(s, 5, 2), 0);
    EXPECT_EQ(ArchiveStreamTell(s), 10);
    EXPECT_EQ(ArchiveStreamIdleCheck(s), 1);
    EXPECT_EQ(ArchiveStreamClose(s), 0);
    EXPECT_EQ(ArchiveStreamClose(s), -1) << "a closed handle is empty";
    EXPECT_EQ(ArchiveStreamTell(nullptr), -1);
    char whole[10];
    EXPECT_EQ(ReadWholeFileArchiveAware(L"C:\\G\\DATA\\ten.bin", whole, sizeof whole), 10u);
    EXPECT_EQ(std::string(whole, 10), "0123456789");
    // A missing file gives 0, the same result as an empty file.
    EXPECT_EQ(ReadWholeFileArchiveAware(L"C:\\G\\DATA\\none.bin", whole, sizeof whole), 0u);
}

TEST_F(ArchiveCacheTest, SearchesArchivesAndFolders) {
    files.Put(ArchivePath(L"G\\DATA"), ArchiveOf({{"Sub/b.txt", "b"}, {"Sub/a.png", "a"}, {"Sub/c.txt", "cc"}}));
    PutOnDisk(L"G\\LOOSE\\x.txt", "x");
    auto list = [](const std::wstring& pattern) {
        std::vector<std::pair<std::wstring, int64_t>> found;
        FindFileDataW d;
        FindHandle h = ArchiveStreamFindFirst(pattern.c_str(), &d);
        if (h == -1) return found;
        // The first call has already filled in a match, so it is stored before the next one is
        // asked for.
        do found.push_back({d.name, d.size});
        while (ArchiveStreamFindNext(h, &d) == 0);
        EXPECT_EQ(ArchiveStreamFindClose(h), 0);
        return found;
    };
    using Found = std::vector<std::pair<std::wstring, int64_t>>;
    EXPECT_EQ(list(disk / L"G\\DATA\\Sub\\*.txt"), (Found{{L"b.txt", 1}, {L"c.txt", 2}}));
    EXPECT_EQ(list(disk / L"G\\LOOSE\\*.txt"), (Found{{L"x.txt", 1}}));
    // A search without a match returns no handle to close, so it must release the archive itself;
    // the use count below would show it if it didn't.
    EXPECT_TRUE(list(disk / L"G\\DATA\\Nope\\*").empty());
    int slot = FindCachedArchive(ArchivePath(L"G\\DATA").c_str(), nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetCachedArchiveUseCount(slot), 0) << "searches release the archive";
}

// Opens the same entry until the stream table is full, then checks that closing one stream makes
// room for exactly one more. All streams share one cached archive, whose use count rises and falls
// with them.
TEST_F(ArchiveCacheTest, StreamTableLimit) {
    files.Put(L"C:\\G\\DATA.nusk", ArchiveOf({{"f", "x"}}));
    std::vector<void*> open;
    for (int i = 0; i < kArchiveStreamSlots; ++i) {
        void* s = ArchiveStreamOpen(L"C:\\G\\DATA\\f", 0, 1, 0);
        ASSERT_NE(s, nullptr) << i;
        open.push_back(s);
    }
    EXPECT_EQ(ArchiveStreamOpen(L"C:\\G\\DATA\\f", 0, 1, 0), nullptr);
    ArchiveStreamClose(open.back());
    open.pop_back();
    void* again = ArchiveStreamOpen(L"C:\\G\\DATA\\f", 0, 1, 0);
    EXPECT_NE(again, nullptr);
    open.push_back(again);
    int slot = FindCachedArchive(L"C:\\G\\DATA.nusk", nullptr);
    EXPECT_EQ(GetCachedArchiveUseCount(slot), kArchiveStreamSlots);
    for (void* s : open) ArchiveStreamClose(s);
    EXPECT_EQ(GetOpenArchiveStreamCount(), 0);
    EXPECT_EQ(GetCachedArchiveUseCount(slot), 0);
}

TEST_F(ArchiveCacheTest, FullCacheClosesUnusedArchives) {
    // The same bytes serve for every archive, since the cache tells archives apart by path and not
    // by content.
    const Bytes image = ArchiveOf({{"f", "x"}});
    auto folder = [](int i) { return L"C:\\A\\D" + std::to_wstring(i); };
    for (int i = 0; i <= kArchiveCacheSlots; ++i) files.Put(folder(i) + L".nusk", image);
    // Each read closes its stream again, so the archives stay cached but unused, and all of them
    // may be closed later.
    for (int i = 0; i < kArchiveCacheSlots; ++i) ASSERT_EQ(Read((folder(i) + L"\\f").c_str()), "x") << i;
    EXPECT_EQ(GetCachedArchiveCount(), kArchiveCacheSlots);
    // Keep one archive in use: it must survive the clean-up.
    void* held = ArchiveStreamOpen((folder(7) + L"\\f").c_str(), 0, 1, 0);
    ASSERT_NE(held, nullptr);
    // One archive more than there are slots. Opening it closes the unused ones, which leaves the
    // held D7 and the newcomer, hence the count of 2.
    EXPECT_EQ(Read((folder(kArchiveCacheSlots) + L"\\f").c_str()), "x");
    EXPECT_EQ(GetCachedArchiveCount(), 2);
    EXPECT_GE(FindCachedArchive((folder(7) + L".nusk").c_str(), nullptr), 0);
    ArchiveStreamClose(held);
}

// Covers archives put into the cache ahead of use, from a file and from a caller's buffer. Loading
// counts as a use of its own, so they stay until they are released by path or by image address.
TEST_F(ArchiveCacheTest, WholeArchivesStayUntilReleased) {
    // Whole archives are named by their normalised, upper-case path.
    files.Put(L"C:\\G\\DATA.NUSK", ArchiveOf({{"a.txt", "whole"}}));
    ASSERT_EQ(LoadArchiveToCache("C:/G/DATA.nusk"), 0);
    int slot = FindCachedArchive(L"C:\\G\\DATA.NUSK", nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_NE(GetArchiveImage(*GetCachedArchiveRecord(slot)), nullptr) << "read whole into memory";
    EXPECT_EQ(Read(L"C:\\G\\DATA\\a.txt"), "whole");
    CloseUnusedArchives(false);
    // The stream opened by the read has given back its use, so the 1 that remains comes from
    // loading.
    EXPECT_EQ(GetCachedArchiveUseCount(slot), 1) << "a preloaded archive keeps its use";
    // The path is normalised here too, so a lower-case spelling with other slashes finds the same
    // slot.
    EXPECT_EQ(ReleaseArchiveByPath("c:\\g\\data.nusk"), 0);
    EXPECT_EQ(GetCachedArchiveRecord(slot), nullptr);

    const Bytes original = ArchiveOf({{"b.txt", "image"}});
    Bytes image = original;
    // The cache works directly on this buffer instead of a copy. It must stay alive and must not
    // move until the release, which finds the archive by the buffer's address.
    ASSERT_EQ(LoadArchiveImageToCache(image.data(), image.size(), "C:/G/IMG.nusk"), 0);
    EXPECT_NE(image, original) << "deciphered in place";
    EXPECT_EQ(Read(L"C:\\G\\IMG\\b.txt"), "image");
    EXPECT_EQ(ReleaseArchiveByImage(image.data()), 0);
    EXPECT_EQ(image, original) << "enciphered again on release";
    // Zero also shows that the archive released by path is gone.
    EXPECT_EQ(GetCachedArchiveCount(), 0);
}

// Compares a packed folder with its source in three ways: whole-file reads, searches, and both
// again through the file layer. It uses real files and no fixture, so it prepares and clears the
// shared settings itself.
TEST(ArchivePackedFolder, ServesTheSameFilesAndSizesAsTheFolder) {
    // A data folder on disk, packed by the writer into an archive beside a
    // renamed copy; the archive-aware functions must see what the folder held.
    test_support::ScratchFolder scratch;
    const std::wstring plain = scratch / L"Plain";
    // The tree has a file in the root, two subfolders and an empty file, so each kind of entry is
    // compared.
    const std::vector<std::pair<std::wstring, Bytes>> tree = {
        {L"Game.dat", codec_test::MakeData(5000, codec_test::Shape::Text, 1)},
        {L"BasicData\\Map001.mps", codec_test::MakeData(40000, codec_test::Shape::Runs, 2)},
        {L"BasicData\\empty.txt", Bytes{}},
        {L"Picture\\title.png", codec_test::MakeData(30000, codec_test::Shape::Random, 3)},
    };
    for (const auto& [name, data] : tree) {
        std::wstring path = plain + L"\\" + name;
        // Repeated for every file; once the folder exists the call fails and the result is
        // ignored. For Game.dat the second call names the same folder, for Map001.mps it names
        // Plain\BasicData.
        CreateDirectoryW(plain.c_str(), nullptr);
        CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        ASSERT_TRUE(test_support::WriteWholeFile(path, std::string(data.begin(), data.end())));
    }
    Bytes archive;
    kivo_tools::ArchiveWriterOptions options;
    options.keyString = "packed-sample";
    ASSERT_TRUE(kivo_tools::PackFolderToArchive(plain, options, archive));
    // No folder called Data exists beside the archive, so a read below Data can't be answered from
    // disk by mistake.
    ASSERT_TRUE(test_support::WriteWholeFile(scratch / L"Data.nusk", std::string(archive.begin(), archive.end())));

    TermArchiveCache();
    InitArchiveCache();
    ResetArchiveSettings();
    SetArchiveExtension(L"nusk");
    SetArchiveKeyString("packed-sample");
    PreferArchiveOverFolder();
    for (const auto& [name, data] : tree) {
        SCOPED_TRACE(test_support::Narrow(name));
        std::wstring path = scratch / (L"Data\\" + name);
        // One byte more than expected, so that an entry delivering too much shows up in the
        // returned size. It also gives the empty file a buffer that isn't empty.
        Bytes got(data.size() + 1);
        ASSERT_EQ(ReadWholeFileArchiveAware(path.c_str(), got.data(), got.size()), data.size());
        got.resize(data.size());
        EXPECT_EQ(got, data);
    }
    for (const wchar_t* folder : {L"", L"BasicData\\", L"Picture\\"}) {
        SCOPED_TRACE(test_support::Narrow(folder));
        auto list = [](const std::wstring& pattern) {
            std::vector<std::pair<std::wstring, int64_t>> found;
            FindFileDataW d;
            FindHandle h = ArchiveStreamFindFirst(pattern.c_str(), &d);
            if (h == -1) return found;
            // The dot entries differ by design: an archive's root has no "..".
            do {
                std::wstring name = d.name;
                // Folder sizes are set to 0 on both sides, because only file sizes are meant to
                // agree.
                if (name != L"." && name != L"..") found.push_back({name, d.directory ? 0 : d.size});
            } while (ArchiveStreamFindNext(h, &d) == 0);
            ArchiveStreamFindClose(h);
            // Archive and disk may list names in a different order, so both lists are sorted
            // before they are compared.
            std::sort(found.begin(), found.end());
            return found;
        };
        auto inArchive = list(scratch / (std::wstring(L"Data\\") + folder + L"*"));
        auto onDisk = list(plain + L"\\" + folder + L"*");
        EXPECT_EQ(inArchive, onDisk);
        // Two empty lists would be equal as well, so this makes sure that something was found.
        EXPECT_FALSE(inArchive.empty());
    }

    // The same through the file layer once the archive-aware set is in its
    // table: whole-file reads by handle and the search.
    InstallArchiveStreamFunctions();
    for (const auto& [name, data] : tree) {
        SCOPED_TRACE(test_support::Narrow(name));
        std::wstring path = scratch / (L"Data\\" + name);
        EXPECT_EQ(GetFileSizeByPathW(path.c_str()), int64_t(data.size()));
        int handle = OpenFileHandleW(path.c_str());
        // The file layer hands out numbers as handles, with 0 for a failed open.
        ASSERT_NE(handle, 0);
        Bytes got(data.size() + 1);
        EXPECT_EQ(ReadFileHandle(got.data(), got.size(), handle), int64_t(data.size()));
        got.resize(data.size());
        EXPECT_EQ(got, data);
        EXPECT_EQ(CloseFileHandle(handle), 0);
    }
    FindFileDataW found;
    FindHandle h = FileStreamFindFirstW((scratch / L"Data\\BasicData\\*.mps").c_str(), &found);
    ASSERT_NE(h, -1);
    EXPECT_EQ(std::wstring(found.name), L"Map001.mps");
    EXPECT_EQ(found.size, 40000);
    FileStreamFindClose(h);
    // Takes the archive-aware set out of the file layer again before the cache behind it is ended,
    // so later users of the layer don't reach into it.
    SetArchiveStreamFunctions(nullptr);
    TermArchiveCache();
    ResetArchiveSettings();
}
