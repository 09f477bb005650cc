/*
 * Tests file access through numbered handles, name searches, a replaceable table of stream
 * functions and output files, using real files in scratch folders. The first tests read
 * synchronously; the AsyncFileAccess fixture then starts loading threads, so the same open and
 * read calls return before their work is done and later calls wait for it. The handle layer, the
 * function table and the current directory are shared by the whole process, which is why tests
 * compare handle counts with an earlier count or put back what they changed.
 */
#include "core/async_load.h"
#include "core/handle_manager.h"
#include "core/win_api.h"
#include "data/direct_stream.h"
#include "data/file_layer.h"
#include "data/stream_function_table.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

using namespace DuZiz;
using test_support::Narrow;
using test_support::ScratchFolder;

namespace {

// "マップ" and "地図データ.dat"
const std::wstring kFolderName = L"\u30DE\u30C3\u30D7";
const std::wstring kFileName = L"\u5730\u56F3\u30C7\u30FC\u30BF.dat";

TEST(FileLayer, ReadsWholeFilesByJapaneseNames) {
    ScratchFolder folder;
    CreateDirectoryW((folder / kFolderName).c_str(), nullptr);
    std::wstring path = folder / (kFolderName + L"\\" + kFileName);
    // The length is given because the data holds zero bytes, which would end a plain C string: 4 +
    // 1 + 4 + 1 + 1 makes 11.
    const std::string bytes("NUSK\0body\xFF\0", 11);
    ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
    std::string path8 = Narrow(path);

    EXPECT_EQ(GetFileSizeByPath(path8.c_str()), int64_t(bytes.size()));
    EXPECT_EQ(GetFileSizeByPathW(path.c_str()), int64_t(bytes.size()));
    int opened = CountFileHandles();
    int h = OpenFileHandle(path8.c_str());
    ASSERT_NE(h, 0);
    EXPECT_EQ(CountFileHandles(), opened + 1);
    // Four spare bytes of 'z' sit behind the data, so a read that writes past the 11 bytes it
    // delivers shows up at index 11.
    std::vector<char> buf(bytes.size() + 4, 'z');
    EXPECT_EQ(ReadFileHandle(buf.data(), 5, h), 5);
    EXPECT_EQ(ReadFileHandle(buf.data() + 5, 100, h), int64_t(bytes.size()) - 5);   // asks beyond the end
    EXPECT_EQ(std::string(buf.data(), bytes.size()), bytes);
    EXPECT_EQ(buf[bytes.size()], 'z');
    EXPECT_EQ(ReadFileHandle(buf.data(), 4, h), 0);
    EXPECT_EQ(DumpFileHandle(h), 0);
    EXPECT_EQ(CloseFileHandle(h), 0);
    EXPECT_EQ(CountFileHandles(), opened);

    // A closed handle is refused, even after its slot is used again.
    EXPECT_EQ(ReadFileHandle(buf.data(), 4, h), -1);
    EXPECT_EQ(CloseFileHandle(h), -1);
    int again = OpenFileHandleW(path.c_str());
    ASSERT_NE(again, 0);
    EXPECT_NE(again, h);
    EXPECT_EQ(ReadFileHandle(buf.data(), 4, h), -1);
    EXPECT_EQ(CloseFileHandle(again), 0);
}

TEST(FileLayer, MissingAndEmptyFiles) {
    ScratchFolder folder;
    std::string missing = Narrow(folder / L"\u7121\u3044.dat");
    EXPECT_EQ(OpenFileHandle(missing.c_str()), 0);
    EXPECT_EQ(GetFileSizeByPath(missing.c_str()), -1);
    EXPECT_EQ(OpenFileHandle(nullptr), 0);

    std::wstring empty = folder / L"empty.dat";
    ASSERT_TRUE(test_support::WriteWholeFile(empty, ""));
    EXPECT_EQ(GetFileSizeByPathW(empty.c_str()), 0);
    int h = OpenFileHandleW(empty.c_str());
    ASSERT_NE(h, 0);
    char b[4];
    EXPECT_EQ(ReadFileHandle(b, sizeof b, h), 0);
    EXPECT_EQ(CloseFileHandle(h), 0);

    struct Row { const char* name; int handle; };
    // The last two rows build handles from bit fields and differ in the value from bit 26 up (1
    // and 17) and in the low bits, where 999 is a slot not in use. Both are positive, so a sign
    // test alone would not turn them away.
    const Row bad[] = {{"zero", 0}, {"minus one", -1}, {"other handle type", (1 << 26) | (1 << 18)},
                       {"unused slot", (17 << 26) | (1 << 18) | 999}};
    for (const auto& r : bad) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ReadFileHandle(b, sizeof b, r.handle), -1);
        EXPECT_EQ(CloseFileHandle(r.handle), -1);
    }
}

TEST(FileLayer, InitialisesOnceAndClosesLeftoversAtTheEnd) {
    ScratchFolder folder;
    std::wstring path = folder / L"left.dat";
    ASSERT_TRUE(test_support::WriteWholeFile(path, "abc"));
    int h = OpenFileHandleW(path.c_str());   // starts the layer when needed
    ASSERT_NE(h, 0);
    EXPECT_EQ(InitFileAccess(), -1);
    EXPECT_EQ(CountFileHandles(), 1);
    EXPECT_EQ(TermFileAccess(), 0);
    EXPECT_EQ(CountFileHandles(), 0);
    EXPECT_EQ(TermFileAccess(), -1);
    // The stream was closed: the file can be replaced now.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    // Starts the layer again, so that later tests find it running.
    EXPECT_EQ(InitFileAccess(), 0);
}

// ---- asynchronous opening and reading ----

std::atomic<DWORD> g_readThread{0};
// Holds the true function while the hook is in the table. It must be filled before the hook goes
// in, because the hook calls through it without a test.
decltype(WinApi.ReadFile) g_realReadFile = nullptr;
// Takes the place of ReadFile in the WinApi table, notes which thread made the call and passes
// everything on, so the reading itself is unchanged. The note is atomic because a loading thread
// writes it and the test's thread reads it.
BOOL WINAPI ReadFileNotingThread(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o) {
    g_readThread = GetCurrentThreadId();
    return g_realReadFile(h, b, n, got, o);
}

// The loading threads running and the switch on, as a program that turns
// asynchronous loading on would have them.
class AsyncFileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), 0);
        ASSERT_EQ(StartAsyncLoadThreads(4), 0);
        SetAsyncLoadEnabled(1);
        before_ = CountFileHandles();
    }
    void TearDown() override {
        // The switch goes off first, so that nothing more is handed over. Deletes that were put
        // off are then carried out before the count, as a handle still waiting for its delete
        // could look like a leak; the threads stop only after that.
        SetAsyncLoadEnabled(0);
        ProcessDeferredHandleDeletes(1);
        EXPECT_EQ(CountFileHandles(), before_);
        StopAsyncLoadThreads();
        EXPECT_EQ(CloseAsyncLoad(), 0);
    }
    int before_ = 0;
};

TEST_F(AsyncFileAccess, OpenAndReadRunOnALoadingThread) {
    ScratchFolder folder;
    std::wstring path = folder / kFileName;
    std::string bytes(300000, '\0');
    // The i >> 8 term makes neighbouring 256-byte blocks differ, since i * 13 alone repeats every
    // 256 bytes: byte 0 is 0 and byte 256 is 1. Data that lands a block too early or too late is
    // therefore noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + (i >> 8));
    ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
    EnsureWindowsApi();
    g_realReadFile = WinApi.ReadFile;
    WinApiSlotOverride noting(WinApi.ReadFile, &ReadFileNotingThread);
    g_readThread = 0;

    const int h = OpenFileHandle(Narrow(path).c_str());
    ASSERT_NE(h, 0);
    std::vector<char> buf(bytes.size() + 10, 'z');
    EXPECT_EQ(ReadFileHandle(buf.data(), bytes.size() - 100, h), 0) << "handed over, not read yet";
    // The next read waits for the first before it is handed over itself.
    EXPECT_EQ(ReadFileHandle(buf.data() + bytes.size() - 100, 1000, h), 0);
    // The first read takes 299,900 bytes, so of the 1000 asked for next only 100 exist. The result
    // is that of the last read, and buf may be looked at only once it has come back.
    EXPECT_EQ(GetFileHandleAsyncResult(h), 100);
    EXPECT_EQ(std::string(buf.data(), bytes.size()), bytes);
    EXPECT_EQ(buf[bytes.size()], 'z');
    // Zero would mean that the hook never ran, and it would pass the next check as well, being no
    // thread's id.
    EXPECT_NE(g_readThread.load(), 0u);
    EXPECT_NE(g_readThread.load(), GetCurrentThreadId()) << "the file was read on a loading thread";
    // A synchronous read on the same handle reads now.
    EXPECT_EQ(ReadFileHandleEx(h, buf.data(), 10, 0), 0) << "at the end";
    EXPECT_EQ(CloseFileHandle(h), 0);
}

TEST_F(AsyncFileAccess, FailedOpenDeletesTheHandle) {
    // Repeated: the worker deletes the handle as the main thread's wait
    // ends, and a read must never find it finished but not yet freed.
    ScratchFolder folder;
    const std::string missing = Narrow(folder / L"missing.dat");
    for (int i = 0; i < 50; ++i) {
        const int h = OpenFileHandle(missing.c_str());
        ASSERT_NE(h, 0) << "the open is only handed over";
        char b[4];
        ASSERT_EQ(ReadFileHandle(b, sizeof b, h), -1) << "waits for the open, which failed";
        ASSERT_EQ(GetFileHandleAsyncResult(h), -1);
        // The failed open has already deleted the handle, so closing it is refused and the caller
        // has nothing left to free.
        ASSERT_EQ(CloseFileHandle(h), -1);
    }
}

TEST_F(AsyncFileAccess, WholeFileLoadStillGetsItsBytes) {
    // A loader reads the file as soon as it has opened it.
    ScratchFolder folder;
    std::wstring path = folder / L"whole.dat";
    ASSERT_TRUE(test_support::WriteWholeFile(path, "0123456789"));
    const int h = OpenFileHandle(Narrow(path).c_str());
    ASSERT_NE(h, 0);
    char b[16] = {};
    // The last argument, 0, asks for a synchronous read even while the switch is on: it waits for
    // the open and returns the byte count, 10, where ReadFileHandle would return 0. The six bytes
    // left in b stay zero and end the string.
    EXPECT_EQ(ReadFileHandleEx(h, b, sizeof b, 0), 10);
    EXPECT_STREQ(b, "0123456789");
    EXPECT_EQ(CloseFileHandle(h), 0);
}

// Collects the names a pattern finds, with "/" behind folders. FileFindFirst already fills data
// with the first match, hence the do loop that stores before it asks for the next. A result of -1
// means no match and nothing to close. The set makes the search order irrelevant.
std::set<std::string> SearchNarrow(const std::string& pattern) {
    std::set<std::string> names;
    FindFileData data{};
    FindHandle f = FileFindFirst(pattern.c_str(), &data);
    if (f == -1) return names;
    do names.insert(std::string(data.name) + (data.directory ? "/" : ""));
    while (FileFindNext(f, &data) == 0);
    EXPECT_EQ(FileFindClose(f), 0);
    return names;
}

TEST(FileLayer, SearchFindsJapaneseNamesWithSizesAndTimes) {
    ScratchFolder folder;
    CreateDirectoryW((folder / kFolderName).c_str(), nullptr);
    ASSERT_TRUE(test_support::WriteWholeFile(folder / kFileName, "12345"));
    ASSERT_TRUE(test_support::WriteWholeFile(folder / L"b.txt", ""));

    std::set<std::string> want = {"./", "../", Narrow(kFolderName) + "/", Narrow(kFileName), "b.txt"};
    EXPECT_EQ(SearchNarrow(Narrow(folder / L"*")), want);
    EXPECT_EQ(SearchNarrow(Narrow(folder / L"*.dat")), std::set<std::string>{Narrow(kFileName)});
    EXPECT_TRUE(SearchNarrow(Narrow(folder / L"*.none")).empty());

    FindFileDataW data{};
    FindHandle f = FileStreamFindFirstW((folder / kFileName).c_str(), &data);
    ASSERT_NE(f, -1);
    EXPECT_EQ(std::wstring(data.name), kFileName);
    EXPECT_EQ(data.size, 5);
    EXPECT_EQ(data.directory, 0u);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(data.lastWriteTime.year, 2000);
    EXPECT_LE(data.lastWriteTime.year, now.wYear);
    EXPECT_GE(data.lastWriteTime.month, 1);
    EXPECT_EQ(FileStreamFindNextW(f, nullptr), -1);
    EXPECT_EQ(FileStreamFindClose(f), 0);
    EXPECT_EQ(FileStreamFindNextW(-1, nullptr), -1);
    EXPECT_EQ(FileStreamFindClose(-1), -1);
}

TEST(FileLayer, NarrowSearchCutsLongNamesAtACharacter) {
    FindFileDataW wide{};
    // The 259 characters need 777 bytes. 86 of them take 258, and the one byte left must stay
    // unused, because a part of the next character would be broken UTF-8.
    for (int i = 0; i < 259; ++i) wide.name[i] = L'\u3042';   // three UTF-8 bytes each
    FindFileData narrow{};
    ConvertFindDataToChar(wide, narrow);
    EXPECT_EQ(std::string(narrow.name).size(), 258u);        // 86 whole characters fit in 259 bytes
}

// A table that is not the default one, as a decoder's test might install.
int64_t FakeTell(void*) { return 42; }

TEST(StreamFunctionTable, DirectSetIsTheDefaultUntilAnArchiveSetArrives) {
    StreamFunctionTable* table = GetStreamFunctionTable();
    ASSERT_EQ(InstallStreamFunctions(), 0);
    EXPECT_EQ(IsDefaultStreamFunctions(), 1);
    EXPECT_EQ(table->open, &DirectStreamOpen);
    EXPECT_EQ(table->isInArchive(nullptr), 0);

    StreamFunctionTable archive = kDirectStreamFunctions;
    archive.tell = FakeTell;
    SetArchiveStreamFunctions(&archive);
    EXPECT_EQ(table->tell, &FakeTell);
    // The comparison is with the set now installed, not with the direct one, so FakeTell counts as
    // default here. After SetArchiveStreamFunctions(nullptr) the same function makes the answer 0.
    EXPECT_EQ(IsDefaultStreamFunctions(), 1);
    EXPECT_EQ(FileEnableArchive(), 0);
    EXPECT_EQ(table->tell, &FakeTell);

    table->idleCheck = nullptr;                 // slots 6 and 7 are not compared
    EXPECT_EQ(IsDefaultStreamFunctions(), 1);
    SetArchiveStreamFunctions(nullptr);
    EXPECT_EQ(table->tell, &DirectStreamTell);
    table->tell = FakeTell;
    EXPECT_EQ(IsDefaultStreamFunctions(), 0);
    EXPECT_EQ(ResetStreamFunctions(), 0);
    EXPECT_EQ(table->tell, &DirectStreamTell);
    EXPECT_NE(table->idleCheck, nullptr);
}

TEST(StreamFunctionTable, DirectoryCallsGoThroughTheTable) {
    ScratchFolder folder;
    wchar_t saved[1024];
    ASSERT_GT(FileStreamGetDir(saved, sizeof saved), 0);
    std::wstring target = folder.path().substr(0, folder.path().size() - 1);
    ASSERT_NE(FileStreamChangeDir(target.c_str()), 0);
    wchar_t now[1024];
    FileStreamGetDir(now, sizeof now);
    EXPECT_EQ(std::wstring(now), target);
    wchar_t tiny[4];
    EXPECT_GT(FileStreamGetDir(tiny, sizeof tiny), 4);   // too small: the size needed comes back
    // The current directory belongs to the process, and Windows will not remove a folder that is
    // current, so this comes before the scratch folder goes away.
    ASSERT_NE(FileStreamChangeDir(saved), 0);
}

TEST(OutputFile, CreatesAnewAndWrites) {
    ScratchFolder folder;
    std::wstring path = folder / L"\u51FA\u529B.png";
    // The old 12 bytes are longer than the 10 written below, so a file opened without being
    // emptied would still end in "ts".
    ASSERT_TRUE(test_support::WriteWholeFile(path, "old contents"));
    void* f = CreateOutputFileW(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteOutputFile(f, "0123456789", 10), 0);
    EXPECT_EQ(RewindOutputFile(f), 0);
    EXPECT_EQ(WriteOutputFile(f, "ab", 2), 0);
    EXPECT_EQ(CloseOutputFile(f), 0);
    EXPECT_EQ(test_support::ReadWholeFile(path), "ab23456789");
    EXPECT_EQ(WriteOutputFile(nullptr, "x", 1), -1);
    EXPECT_EQ(CreateOutputFileW((folder / L"no\\such\\folder.png").c_str()), nullptr);
}

} // namespace
