/*
 * Checks which archives are mounted in place of folders, in what order, and that their files can
 * then be read through the cache. The two preload tests only feed sizes to the limit functions.
 * The others write small archives into a scratch folder, call MountArchives with 0 and usually
 * again with 1, then look at the recorded paths and read a file back. Paths, data mode, cache and
 * buffers are all global, so the fixture sets them before each test and undoes them after it. For
 * encrypted archives the cipher version has to be set before the mount call that uses it.
 */
#include "engine/shell/archive_mount.h"
#include "data/archive_cache.h"
#include "data/archive_cipher.h"
#include "engine/shell/engine_globals.h"
#include "writers/archive_writer.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Kept 64 bits wide because 4096 * MiB is 2^32, which would wrap to 0 in a 32-bit type.
constexpr uint64_t MiB = 1024 * 1024;

// Scratch game folder as the program folder; the globals and the cache
// are put back afterwards.
class ArchiveMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are taken before anything below overwrites them; TearDown relies on the
        // order of saved_: program folder, data folder, data folder path.
        GetCurrentDirectoryW(MAX_PATH, savedDirectory_);
        saved_ = {ProgramFolderPath, DataFolder, DataFolderPath};
        savedList_ = BasicFolderList;
        savedMode_ = DataMode;
        DuZiz::TermArchiveCache();
        DuZiz::InitArchiveCache();
        DuZiz::SetArchiveExtension(L"nusk");
        DuZiz::PreferArchiveOverFolder();
        ProgramFolderPath = test_support::Narrow(game.path());
        DataFolder = "Data/";
        DataFolderPath = ProgramFolderPath + "Data\\";
        BasicFolderList = {L"Extra/", L"BasicData/"};
        DataMode = 1;
        CreateDirectoryW((game / L"Data").c_str(), nullptr);
        // Runs while the scratch folder holds no archive yet, so nothing a test writes later can
        // be mounted by this call.
        MountArchives(-1, nullptr, 0, nullptr, L".nusk");
    }
    void TearDown() override {
        // Releasing leaves ArchiveBuffers filled, so freeing them is a step of its own and comes
        // second. A test may already have made both calls, so both must bear being repeated.
        ReleaseMountedArchives();
        FreeArchiveBuffers();
        DuZiz::TermArchiveCache();
        DuZiz::ResetArchiveSettings();
        ProgramFolderPath = saved_[0];
        DataFolder = saved_[1];
        DataFolderPath = saved_[2];
        BasicFolderList = savedList_;
        DataMode = savedMode_;
        // Must happen before the scratch folder member is destroyed, since Windows does not remove
        // a directory that is a process's current one.
        SetCurrentDirectoryW(savedDirectory_);
    }
    void PutArchive(const std::wstring& path, const std::string& fileName, const std::string& text,
                    kivo_tools::ArchiveWriterOptions options = {}) {
        kivo_tools::ArchiveWriter w(options);
        w.AddFile(fileName, kivo_tools::Bytes(text.begin(), text.end()));
        kivo_tools::Bytes image = w.Finish();
        // A failed ASSERT here leaves only this helper; the calling test runs on and fails later
        // at its own checks.
        ASSERT_TRUE(test_support::WriteWholeFile(game / path, std::string(image.begin(), image.end())));
    }
    // An archive of one file in the encrypted form of a cipher version
    // whose images are held in memory.
    void PutEncryptedArchive(const std::wstring& path, const std::string& fileName, const std::string& text,
                             int version) {
        kivo_tools::ArchiveWriterOptions o;
        o.engineCipherVersion = version;
        o.flagsGeneration = version;
        // Gives fifteen differing parameter bytes; the cast wraps, so i = 6 gives 249 and i = 7
        // gives 290 - 256 = 34.
        for (int i = 0; i < 15; ++i) o.cipherParameters[i] = uint8_t(i * 41 + 3);
        kivo_tools::ArchiveWriter w(o);
        w.AddFile(fileName, kivo_tools::Bytes(text.begin(), text.end()));
        kivo_tools::Bytes image = w.Finish();
        kivo_tools::EncryptArchiveImage(image, version, "");
        ASSERT_TRUE(test_support::WriteWholeFile(game / path, std::string(image.begin(), image.end())));
    }
    // Full paths with backslashes, compared entry by entry, so order and separators both count.
    std::vector<std::string> Expected(std::initializer_list<const wchar_t*> names) {
        std::vector<std::string> out;
        for (const wchar_t* n : names) out.push_back(test_support::Narrow(game / n));
        return out;
    }
    std::string ReadThroughCache(const std::wstring& path) {
        char buffer[64] = {};
        uint64_t n = DuZiz::ReadWholeFileArchiveAware((game / path).c_str(), buffer, sizeof buffer);
        // A count of 64 or more gives an empty string, which also covers a negative error turned
        // into a huge unsigned number. Test texts must therefore stay under 64 bytes.
        return std::string(buffer, size_t(n < sizeof buffer ? n : 0));
    }
    test_support::ScratchFolder game;

private:
    wchar_t savedDirectory_[MAX_PATH];
    std::vector<std::string> saved_;
    std::vector<std::wstring> savedList_;
    int savedMode_ = 0;
};

} // namespace

TEST(ArchivePreload, BudgetAndSizeLimits) {
    // The budget is the smallest of the cap and the two arguments; each of these three lines lets
    // a different one decide.
    EXPECT_EQ(ArchivePreloadBudget(4096 * MiB, 4096 * MiB), kPreloadMemoryCap) << "free memory capped at 3000 MiB";
    EXPECT_EQ(ArchivePreloadBudget(4096 * MiB, 1800 * MiB), 1800 * MiB) << "a 32-bit process: the address space";
    EXPECT_EQ(ArchivePreloadBudget(500 * MiB, 1800 * MiB), 500 * MiB);
    struct Row { const char* name; int64_t size; uint64_t budget; bool load; } rows[] = {
        {"exactly 128 MiB stays on disk", int64_t(128 * MiB), kPreloadMemoryCap, false},
        {"one byte less is loaded", int64_t(128 * MiB) - 1, kPreloadMemoryCap, true},
        {"empty", 0, kPreloadMemoryCap, false},
        {"unreadable", -1, kPreloadMemoryCap, false},
        {"as large as free memory", int64_t(10 * MiB), 10 * MiB, false},
        {"below free memory", int64_t(10 * MiB), 10 * MiB + 1, true},
    };
    // Both limits are exclusive: a 10 MiB file is refused with a budget of 10 MiB and accepted
    // with one byte more.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ShouldPreloadArchive(r.size, r.budget), r.load);
    }
}

TEST(ArchivePreload, EncryptedImagesAreBoundByTheAddressSpaceOnly) {
    // Physical memory plays no part: a 300 MiB image loads into 1800 MiB of
    // free address space even when little physical memory is free.
    struct Row { const char* name; int64_t size; uint64_t room, space; bool load; } rows[] = {
        {"larger than 128 MiB", 300 * int64_t(MiB), 4096, 1800 * MiB, true},
        {"exactly the space", int64_t(1800 * MiB) - 4096, 4096, 1800 * MiB, true},
        {"one byte more", int64_t(1800 * MiB) - 4095, 4096, 1800 * MiB, false},
        {"room alone exceeds the space", 64, 4096, 4000, false},
        {"no header", 63, 0, 1800 * MiB, false},
        {"unknown size", -1, 0, 1800 * MiB, false},
    };
    // An image loads when its size plus the room fits the space, equality included: (1800 MiB -
    // 4096) + 4096 is just 1800 MiB. In the row with room 4096 and space 4000, an unsigned space -
    // room would wrap to a huge number and wrongly accept.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ShouldLoadEncryptedImage(r.size, r.room, r.space), r.load);
    }
}

TEST_F(ArchiveMountTest, BeforeGameDatTheBasicFolderArchivesLoadInListOrder) {
    PutArchive(L"Data\\BasicData.nusk", "Game.dat", "basic");
    PutArchive(L"Data\\Extra.nusk", "Game.dat", "extra");
    ASSERT_TRUE(test_support::WriteWholeFile(game / L"Data\\Other.nusk", "not an archive"));
    EXPECT_EQ(MountArchives(0, nullptr, 10, nullptr, L".nusk"), 1);
    // Extra comes first in BasicFolderList but last alphabetically, so this result can't come from
    // a directory listing sorted by name.
    EXPECT_EQ(LoadedArchivePaths, Expected({L"Data\\Extra.nusk", L"Data\\BasicData.nusk"}));
    // No Data\Extra folder exists on disk, so the text can only come from Extra.nusk standing in
    // for it.
    EXPECT_EQ(ReadThroughCache(L"Data\\Extra\\Game.dat"), "extra");

    // After the library start every archive of the data folder is tried:
    // the ones already held are not loaded twice, a non-archive is success
    // and is not listed.
    EXPECT_EQ(MountArchives(1, nullptr, 10, nullptr, L".nusk"), 1);
    EXPECT_EQ(LoadedArchivePaths.size(), 2u);
    wchar_t now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    // GetCurrentDirectoryW gives no trailing backslash for an ordinary folder, while the scratch
    // path ends in one.
    EXPECT_EQ(std::wstring(now) + L"\\", game.path()) << "the program folder is current again";
}

TEST_F(ArchiveMountTest, AWholeDataArchiveMakesTheFolderArchivesIrrelevant) {
    PutArchive(L"Data.nusk", "BasicData/Game.dat", "whole");
    PutArchive(L"Data\\BasicData.nusk", "Game.dat", "basic");
    EXPECT_EQ(MountArchives(0, nullptr, 10, nullptr, L".nusk"), 1);
    EXPECT_EQ(MountArchives(1, nullptr, 10, nullptr, L".nusk"), 1);
    EXPECT_EQ(LoadedArchivePaths, Expected({L"Data.nusk"}));
    // Both archives hold this same file with different texts, so the answer shows which one was
    // used.
    EXPECT_EQ(ReadThroughCache(L"Data\\BasicData\\Game.dat"), "whole");
}

TEST_F(ArchiveMountTest, EncryptedImagesAreHeldInMemoryAndReleased) {
    const int version = 1010;
    PutEncryptedArchive(L"Data.nusk", "BasicData/Game.dat", "img", version);

    DataMode = 2;
    DuZiz::SetArchiveCipherVersion(version, nullptr);
    EXPECT_EQ(MountArchives(0, nullptr, version, DuZiz::GetArchiveKeyBlock(), L".nusk"), 1);
    EXPECT_EQ(LoadedArchivePaths, Expected({L"Data.nusk"}));
    ASSERT_EQ(ArchiveImages.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t*>(ArchiveImages[0])[0], 127) << "the header copy in memory is scrambled";
    // The file still reads correctly although the header in the held image is no longer in its
    // plain form.
    EXPECT_EQ(ReadThroughCache(L"Data\\BasicData\\Game.dat"), "img");
    ReleaseMountedArchives();
    EXPECT_TRUE(ArchiveImages.empty());
    EXPECT_EQ(ArchiveBuffers.size(), 1u) << "buffers outlive the library";
    FreeArchiveBuffers();
    DuZiz::SetArchiveCipherVersion(0, nullptr);
}

TEST_F(ArchiveMountTest, AnEncryptedFolderArchiveHeldBeforeGameDatIsNotReadAgain) {
    // The folders as start-up spells them: "/" from the fifth character on.
    for (size_t i = 4; i < ProgramFolderPath.size(); ++i)
        if (ProgramFolderPath[i] == '\\') ProgramFolderPath[i] = '/';
    // Rebuilt from the respelled program folder, so the data folder path now has forward slashes
    // too, unlike the backslash form from SetUp.
    DataFolderPath = ProgramFolderPath + DataFolder;
    BasicFolderList = {L"BasicData/"};
    const int version = 1010;
    PutEncryptedArchive(L"Data\\BasicData.nusk", "Game.dat", "img", version);

    DataMode = 2;
    DuZiz::SetArchiveCipherVersion(version, nullptr);
    EXPECT_EQ(MountArchives(0, nullptr, version, DuZiz::GetArchiveKeyBlock(), L".nusk"), 1);
    EXPECT_EQ(MountArchives(1, nullptr, version, DuZiz::GetArchiveKeyBlock(), L".nusk"), 1);
    // Only the count is checked, as Expected would spell the path with backslashes. A second entry
    // would mean the same archive was taken for a new one.
    EXPECT_EQ(LoadedArchivePaths.size(), 1u);
    EXPECT_EQ(ArchiveImages.size(), 1u);
    EXPECT_EQ(ArchiveBuffers.size(), 1u) << "the archive was read and deciphered once";
    EXPECT_EQ(ReadThroughCache(L"Data\\BasicData\\Game.dat"), "img");
    DuZiz::SetArchiveCipherVersion(0, nullptr);
}
