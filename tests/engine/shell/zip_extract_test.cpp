/*
 * Checks how zip archives are unpacked into a folder, from ordinary nested names to entries that
 * must be refused or are damaged. Most tests build an archive in memory with ZipBuilder and pass
 * it to the fixture's Extract, which writes it to a scratch folder and unpacks it beside itself.
 * The results are then read back through wide paths, while the extractor is given paths in the
 * ANSI code page.
 */
#include "engine/shell/zip_extract.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include "zip_builder.h"
#include <cstring>
#include <vector>

using namespace test_support;
using zip_test::ZipBuilder;

namespace {

std::string Ansi(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    // Cuts off the terminator that n counts because the length passed was -1: "abc" gives n = 4
    // and ends as 3 bytes.
    s.resize(strlen(s.c_str()));
    return s;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Every file below `folder`, as relative paths.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW d;
    // The folder must end with a backslash, as names are joined to it directly.
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring n = d.cFileName;
        // Without this skip the recursion would re-enter the same folder; continue still runs the
        // FindNextFileW condition.
        if (n == L"." || n == L"..") continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListFiles(folder + n + L"\\", prefix + n + L"\\", out);
        else out.push_back(prefix + n);
    } while (FindNextFileW(h, &d));
    FindClose(h);
}

class ZipExtractTest : public ::testing::Test {
protected:
    // Must stay declared before zip_ and out_, whose initialisers use it.
    ScratchFolder scratch_{L"kivo-zip"};
    std::wstring zip_ = scratch_ / L"in.zip";
    std::wstring out_ = scratch_ / L"out\\";
    bool Extract(const ZipBuilder& z) {
        WriteWholeFile(zip_, z.Bytes());
        return ExtractZipToFolder(Ansi(zip_).c_str(), Ansi(out_).c_str());
    }
};

TEST_F(ZipExtractTest, ExtractsNestedFoldersJapaneseNamesAndCompressedData) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big += char('a' + i % 7);
    ZipBuilder z;
    z.Add("top.txt", "hello");
    z.Add("sub/inner/deep.bin", big, true);
    z.Add("empty/", "");
    // "表" in code page 932 is 95 5C: its trail byte is a backslash.
    z.Add("\x95\x5C.txt", "sjis");
    z.Add("\x8E\xA9\x95\xAA/\x83\x66\x81\x5B\x83\x5E.dat", "folder and file in 932", true);
    ZipBuilder::Entry utf8;
    utf8.name = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.txt";   // データ.txt
    utf8.data = "utf8 name";
    // Bit 11 marks the name as UTF-8; the entries above leave it clear, so their bytes are read in
    // the code page.
    utf8.flags = 0x800;
    z.Add(utf8);
    ASSERT_TRUE(Extract(z));
    EXPECT_EQ(ReadWholeFile(out_ + L"top.txt"), "hello");
    EXPECT_EQ(ReadWholeFile(out_ + L"sub\\inner\\deep.bin"), big);
    EXPECT_TRUE(IsFolder(out_ + L"empty"));
    EXPECT_EQ(ReadWholeFile(out_ + L"\u8868.txt"), "sjis");
    EXPECT_EQ(ReadWholeFile(out_ + L"\u81EA\u5206\\\u30C7\u30FC\u30BF.dat"), "folder and file in 932");
    EXPECT_EQ(ReadWholeFile(out_ + L"\u30C7\u30FC\u30BF.txt"), "utf8 name");
    std::vector<std::wstring> files;
    ListFiles(out_, L"", files);
    EXPECT_EQ(files.size(), 5u);   // no temporary files left behind
}

TEST_F(ZipExtractTest, ExtractingAgainReplacesFilesAndALateFolderEntryChangesNothing) {
    ZipBuilder first;
    first.Add("a/b.txt", "old old old");
    ASSERT_TRUE(Extract(first));
    ZipBuilder second;
    second.Add("a/b.txt", "new");
    second.Add("a/", "");
    ASSERT_TRUE(Extract(second));
    EXPECT_EQ(ReadWholeFile(out_ + L"a\\b.txt"), "new");
}

TEST_F(ZipExtractTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
    // Windows drops trailing spaces and dots from names, so "a/.. " and "aux " could turn into a
    // parent step or a device. "C:escape.txt" has no slash but still names a drive, and a colon
    // after a file name opens a stream.
    const char* hostile[] = {
        "../escape.txt", "a/../../escape.txt", "..\\escape.txt", "a/.../escape.txt", "a/.. /escape.txt",
        "/rooted.txt", "\\rooted.txt", "C:/drive.txt", "C:escape.txt", "file.txt:stream",
        "CON", "nul.txt", "sub/COM1.log", "lpt9", "aux /x.txt",
    };
    ZipBuilder z;
    for (const char* name : hostile) z.Add(name, "bad");
    z.Add(std::string(600, 'n'), "long");
    z.Add("ok.txt", "good");
    // Refused entries are skipped and do not fail the archive: ok.txt comes last and must still be
    // unpacked.
    ASSERT_TRUE(Extract(z));
    std::vector<std::wstring> inside, outside;
    ListFiles(out_, L"", inside);
    EXPECT_EQ(inside, std::vector<std::wstring>{L"ok.txt"});
    // The output folder lies inside the scratch folder, so a "../" entry that got through would
    // show up here as a third file.
    ListFiles(scratch_.path(), L"", outside);
    EXPECT_EQ(outside.size(), 2u);   // the archive and ok.txt
    EXPECT_FALSE(Exists(L"C:\\drive.txt"));
    EXPECT_FALSE(Exists(L"C:\\rooted.txt"));
}

TEST_F(ZipExtractTest, NameChecks) {
    // Device names count in each path part, in either case and up to the first dot: "con.d\x"
    // fails, while "con1.txt" and "COM10" are ordinary names.
    struct Case {
        const wchar_t* name;
        bool ok;
    } cases[] = {
        {L"a.txt", true}, {L"a\\b\\c.txt", true}, {L"dir\\", true}, {L"con.d\\x", false}, {L"icon\\con1.txt", true}, {L"COM10", true},
        {L"..", false}, {L".", false}, {L"a\\..\\b", false}, {L"\\a", false}, {L"a:b", false},
        {L"Con", false}, {L"x\\PRN.txt", false}, {L"COM3", false}, {L"a?b", false}, {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptableZipEntryName(c.name), c.ok) << Narrow(c.name);
}

TEST_F(ZipExtractTest, DamagedEntriesLeaveNoFileThatLooksComplete) {
    ZipBuilder z;
    ZipBuilder::Entry bad;
    bad.name = "bad.txt";
    bad.data = std::string(5000, 'x');
    bad.deflate = true;
    // The deflate stream and sizes stay right, so only the CRC check can reject this entry.
    bad.crcDelta = 1;
    z.Add(bad);
    z.Add("good.txt", "fine");
    ASSERT_TRUE(Extract(z));
    EXPECT_FALSE(Exists(out_ + L"bad.txt"));
    EXPECT_FALSE(Exists(out_ + L"bad.txt.part~"));
    EXPECT_EQ(ReadWholeFile(out_ + L"good.txt"), "fine");

    // An archive cut in the middle of its data: no archive (no central
    // directory) and nothing written.
    std::string bytes = z.Bytes();
    // The end record is the last 22 bytes, so the first half cannot contain it.
    WriteWholeFile(zip_, bytes.substr(0, bytes.size() / 2));
    ScratchFolder other{L"kivo-zip-cut"};
    EXPECT_FALSE(ExtractZipToFolder(Ansi(zip_).c_str(), Ansi(other / L"x\\").c_str()));
    EXPECT_FALSE(Exists(other / L"x"));
}

TEST_F(ZipExtractTest, MissingArchiveFailsAndFolderCreationFollowsThePath) {
    EXPECT_FALSE(ExtractZipToFolder(Ansi(scratch_ / L"none.zip").c_str(), Ansi(out_).c_str()));
    std::string base = Ansi(scratch_.path());
    // Only the parts before the last backslash become folders; the file name itself is not
    // created.
    EXPECT_TRUE(CreateZipEntryFolders((base + "p\\q\\file.txt").c_str()));
    EXPECT_TRUE(IsFolder(scratch_ / L"p\\q"));
    EXPECT_FALSE(Exists(scratch_ / L"p\\q\\file.txt"));
    EXPECT_FALSE(CreateZipEntryFolders("\\rooted\\x"));
    EXPECT_TRUE(FileExistsAnsi(base.c_str()));
}

} // namespace
