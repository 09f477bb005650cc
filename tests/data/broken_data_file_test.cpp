/*
 * Checks what follows a failed checksum on a data file: the file is renamed to a free ".broken"
 * name, one report is made and the program ends with code 1. The first two tests call
 * HandleBrokenDataFile under a BrokenFileWatch, which records renames, reports and exit codes, so
 * the call returns to the test. The last one lets DecodeProtectedData meet a damaged byte in a
 * child process with the default services, and the parent then looks at the disk.
 */
#include "data/broken_data_file.h"
#include "broken_file_watch.h"
#include "data/data_protection.h"
#include "engine/shell/message_box.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <memory>

namespace {

using test_support::Narrow;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

// The %d would be altered if the path were ever used as a printf format; the tests compare the
// report with the untouched path.
const char kJapaneseName[] = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF%d.dat";   // "データ%d.dat"

TEST(BrokenDataFile, RenamesToTheFirstFreeBrokenName) {
    struct Row { const char* name; std::vector<std::wstring> taken; std::wstring want; };
    const Row rows[] = {
        {"no broken copy yet", {}, L".broken"},
        {"one broken copy", {L".broken"}, L".brokenx"},
        {"two broken copies", {L".broken", L".brokenx"}, L".brokenxx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder folder;
        const std::wstring file = folder / test_support::Widen(kJapaneseName);
        ASSERT_TRUE(WriteWholeFile(file, "damaged"));
        // The different content lets the check further down notice a rename that overwrote an
        // older copy.
        for (const std::wstring& suffix : row.taken) ASSERT_TRUE(WriteWholeFile(file + suffix, "older"));

        BrokenFileWatch watch;
        HandleBrokenDataFile(Narrow(file));
        EXPECT_EQ(ReadWholeFile(file + row.want), "damaged");
        EXPECT_EQ(ReadWholeFile(file), "");
        for (const std::wstring& suffix : row.taken) EXPECT_EQ(ReadWholeFile(file + suffix), "older");
        // Attempts that fail count too: with .broken and .brokenx taken, the third rename is the
        // one that succeeds.
        EXPECT_EQ(watch.renames.size(), row.taken.size() + 1);
        EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
        ASSERT_EQ(watch.reports.size(), 1u);
        // The path stands in the message as it is, '%' included.
        EXPECT_NE(watch.reports[0].find(Narrow(file)), std::string::npos) << watch.reports[0];
        EXPECT_EQ(watch.reports[0], BrokenDataFileMessage(Narrow(file)));
    }
}

TEST(BrokenDataFile, RenameLoopEndsWhenNoNameCanWork) {
    {
        SCOPED_TRACE("a file that is not on disk (it lies inside an archive)");
        ScratchFolder folder;
        BrokenFileWatch watch;
        HandleBrokenDataFile(Narrow(folder / L"Data.nusk\\Map001.mps"));
        EXPECT_EQ(watch.renames.size(), 1u);
        EXPECT_EQ(watch.reports.size(), 1u);
        EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
    }
    {
        SCOPED_TRACE("every name taken: the attempts are capped");
        BrokenFileWatch watch([](const std::string&, const std::string&) { return RenameResult::kNameTaken; });
        HandleBrokenDataFile("Data/Game.dat");
        ASSERT_EQ(watch.renames.size(), size_t(kBrokenRenameAttempts));
        // The first attempt adds no 'x', so attempt n carries n - 1 of them.
        EXPECT_EQ(watch.renames.back().second, "Data/Game.dat.broken" + std::string(kBrokenRenameAttempts - 1, 'x'));
        EXPECT_EQ(watch.reports.size(), 1u);
        EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
    }
}

// Answers in place of a box that would wait for a click; 1 is the value of IDOK.
int BoxToStandardError(const char* text, const char*, void*, unsigned) {
    std::fprintf(stderr, "box: %s\n", text);
    std::fflush(stderr);
    return 1;
}

TEST(BrokenDataFile, DamagedFileEndsTheProgramWithCodeOne) {
    // The default services in a child process: the real rename, the
    // report's message box (answered here on standard error) and the real
    // end of the process. The child runs this body again from the top; it
    // takes the parent's folder from the environment.
    std::unique_ptr<ScratchFolder> folder;
    wchar_t inherited[MAX_PATH] = {};
    // The call returns 0 while the variable is unset, which marks the parent. The child finds it
    // set and leaves `folder` null.
    if (!GetEnvironmentVariableW(L"KIVO_BROKEN_FILE_FOLDER", inherited, MAX_PATH)) {
        folder = std::make_unique<ScratchFolder>();
        SetEnvironmentVariableW(L"KIVO_BROKEN_FILE_FOLDER", folder->path().c_str());
    }
    const std::wstring file = (folder ? folder->path() : std::wstring(inherited)) + L"TileSetData.dat";
    uint8_t keys[3] = {1, 2, 3};
    std::string bytes(64, 'a');
    uint8_t check = 0;
    DecodeProtectedData(reinterpret_cast<uint8_t*>(bytes.data()), 0, bytes.size(), 3, keys, -3, &check,
                        kProtectionTwister, "");
    // The flip comes after the checksum was taken, so the bytes no longer agree with `check`.
    bytes[40] ^= 1;
    ASSERT_TRUE(WriteWholeFile(file, bytes));

    // If the decoding returned, the child would not exit with code 1 and the test would fail.
    EXPECT_EXIT(
        {
            SetBrokenDataFileServices(DefaultBrokenDataFileServices());
            SetMessageBoxRoutine(BoxToStandardError);
            std::string data = ReadWholeFile(file);
            DecodeProtectedData(reinterpret_cast<uint8_t*>(data.data()), 0, data.size(), 3, keys, 3, &check,
                                kProtectionTwister, Narrow(file));
            std::fprintf(stderr, "still running\n");
        },
        ::testing::ExitedWithCode(1), "box: .*TileSetData\\.dat");
    // Left set, it would make a repeated run in this process take itself for the child.
    SetEnvironmentVariableW(L"KIVO_BROKEN_FILE_FOLDER", nullptr);
    EXPECT_EQ(ReadWholeFile(file + L".broken"), bytes);
    EXPECT_EQ(ReadWholeFile(file), "");
}

} // namespace
