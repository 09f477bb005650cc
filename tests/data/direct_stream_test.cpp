/*
 * Runs the stream functions on real scratch files, with direct reading, read-ahead and a reader
 * thread, and checks bytes, counts, positions and the end state. File content is computed from the
 * offset, so a piece from anywhere can be checked without a second copy. With a reader thread the
 * bytes may arrive after the read call returns, so tests that use it wait for the stream to be
 * idle before they look at the buffer. Some tests swap a WinApi slot for a wrapper, and the last
 * one covers the temp file helpers.
 */
#include "core/win_api.h"
#include "data/direct_stream.h"
#include "data/win_file_access.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <winioctl.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;
using test_support::ScratchFolder;

namespace {

// i * 7 alone would repeat every 256 bytes; i >> 9 makes neighbouring blocks of 512 bytes differ,
// so byte 0 is 0 and byte 512 is 1.
uint8_t PatternByte(int64_t i) { return uint8_t((i * 7) ^ (i >> 9)); }

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(PatternByte(int64_t(i)));
    return s;
}

bool MatchesPattern(const uint8_t* p, size_t n, int64_t at) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != PatternByte(at + int64_t(i))) return false;
    return true;
}

constexpr size_t kFileBytes = 2 * kFileReadCacheBytes + 12345;

// Closes the stream on each way out of a test, a failed ASSERT included. Declared after the
// ScratchFolder, it is destroyed first, so the file is closed before the folder object goes.
struct StreamCloser {
    void* s;
    ~StreamCloser() { if (s) DirectStreamClose(s); }
};

// The same file read in the three modes a caller can ask for.
struct Mode { const char* name; int readAhead; int readerThread; };
const Mode kModes[] = {{"direct", 0, 0}, {"read-ahead", 1, 0}, {"reader thread", 0, 1}};

// The reader thread runs at the lowest priority, on a machine that may be
// busy: waits are for a state, with a deadline far beyond any normal run.
constexpr DWORD kDeadlineMs = 120000;

template <class Condition>
bool WaitFor(Condition done) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        if (GetTickCount() - start > kDeadlineMs) return false;
        Sleep(1);
    }
    return true;
}

void WaitIdle(void* s) { ASSERT_TRUE(WaitFor([&] { return DirectStreamIdleCheck(s) != 0; })); }

// With read-ahead: until the reader has filled its whole cache.
bool WaitForFullCache(void* stream) {
    auto* s = static_cast<DirectFileStream*>(stream);
    return WaitFor([&] {
        // Another thread writes cacheValid, so the volatile read makes the loop fetch it anew each
        // time. The file must hold at least a full cache, or this runs into the deadline.
        return reinterpret_cast<volatile int64_t&>(s->block.cacheValid) == int64_t(kFileReadCacheBytes);
    });
}

TEST(DirectStream, ReadsAcrossCacheBoundaryAndStopsAtTheEnd) {
    ScratchFolder folder;
    std::wstring path = folder / L"\u8AAD\u307F\u8FBC\u307F.bin";
    ASSERT_TRUE(test_support::WriteWholeFile(path, Pattern(kFileBytes)));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        void* s = DirectStreamOpen(path.c_str(), mode.readAhead, 1, mode.readerThread);
        ASSERT_NE(s, nullptr);
        StreamCloser closer{s};
        if (mode.readAhead) { ASSERT_TRUE(WaitForFullCache(s)); }   // the first read then comes from the cache

        std::vector<uint8_t> buf(kFileReadCacheBytes + 1000);
        // Chunks that end before, on and after the cache boundary.
        const size_t chunks[] = {kFileReadCacheBytes - 10, 10, 100, 70000, 60000};
        int64_t at = 0;
        for (size_t n : chunks) {
            SCOPED_TRACE(n);
            std::memset(buf.data(), 0, buf.size());
            EXPECT_EQ(DirectStreamRead(buf.data(), 1, n, s), n);
            WaitIdle(s);
            EXPECT_TRUE(MatchesPattern(buf.data(), n, at));
            at += int64_t(n);
            EXPECT_EQ(DirectStreamTell(s), at);
        }
        // Elements of 4: only whole elements of what is left are read.
        ASSERT_EQ(DirectStreamSeek(s, -7, 2), 0);
        EXPECT_EQ(DirectStreamRead(buf.data(), 4, 10, s), 1u);
        WaitIdle(s);
        EXPECT_TRUE(MatchesPattern(buf.data(), 4, int64_t(kFileBytes) - 7));
        EXPECT_EQ(DirectStreamEof(s), 0);
        EXPECT_EQ(DirectStreamRead(buf.data(), 4, 1, s), 0u);   // 3 bytes are no element
        EXPECT_NE(DirectStreamEof(s), 0);
        ASSERT_EQ(DirectStreamSeek(s, 0, 2), 0);
        EXPECT_EQ(DirectStreamEof(s), 0);                        // a seek clears the end
        EXPECT_EQ(DirectStreamRead(buf.data(), 1, 1, s), 0u);
        EXPECT_NE(DirectStreamEof(s), 0);
        EXPECT_EQ(DirectStreamTell(s), int64_t(kFileBytes));

        // A read away from the cache position is right as well.
        ASSERT_EQ(DirectStreamSeek(s, 3, 0), 0);
        EXPECT_EQ(DirectStreamRead(buf.data(), 1, 5000, s), 5000u);
        WaitIdle(s);
        EXPECT_TRUE(MatchesPattern(buf.data(), 5000, 3));
    }
}

std::atomic<int> ReadFileCalls{0};
std::atomic<int64_t> ReadFileBytes{0};
decltype(WinApi.ReadFile) RealReadFile = nullptr;
// Counts the bytes asked for, not those delivered. The counters are atomic because the stream's
// own thread may call this too.
BOOL WINAPI CountingReadFile(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o) {
    ++ReadFileCalls;
    ReadFileBytes += n;
    return RealReadFile(h, b, n, got, o);
}

TEST(DirectStream, CachedBytesAreServedFirstAndOnlyTheRestIsRead) {
    ScratchFolder folder;
    std::wstring path = folder / L"cache.bin";
    ASSERT_TRUE(test_support::WriteWholeFile(path, Pattern(kFileBytes)));
    EnsureWindowsApi();
    RealReadFile = WinApi.ReadFile;
    // EnsureWindowsApi and the saved pointer come first, or the wrapper would have no real
    // function to call. Declared before closer, the override outlives the stream.
    WinApiSlotOverride counting(WinApi.ReadFile, &CountingReadFile);

    auto* s = static_cast<DirectFileStream*>(DirectStreamOpen(path.c_str(), 1, 1, 0));
    ASSERT_NE(s, nullptr);
    StreamCloser closer{s};
    ASSERT_TRUE(WaitForFullCache(s));

    // Reset only once the cache is full, so that filling it is not counted. What follows is the
    // one read of the 100 bytes beyond the cache.
    ReadFileCalls = 0;
    ReadFileBytes = 0;
    std::vector<uint8_t> buf(kFileReadCacheBytes + 100);
    ASSERT_EQ(DirectStreamRead(buf.data(), 1, buf.size(), s), buf.size());
    EXPECT_TRUE(MatchesPattern(buf.data(), buf.size(), 0));
    EXPECT_EQ(ReadFileCalls.load(), 1);
    EXPECT_EQ(ReadFileBytes.load(), 100);
    // The cache now starts behind the bytes read and is empty.
    EXPECT_EQ(s->block.cachePosition, int64_t(buf.size()));
    EXPECT_EQ(s->block.cacheValid, 0);
}

int CountOwnThreads() {
    // A thread snapshot covers the whole system, hence the filter by process id below;
    // Thread32First fails unless dwSize is set.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

TEST(DirectStream, MissingFileLeavesNothingBehind) {
    ScratchFolder folder;
    std::wstring path = folder / L"missing.bin";
    int before = CountOwnThreads();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        EXPECT_EQ(DirectStreamOpen(path.c_str(), mode.readAhead, 1, mode.readerThread), nullptr);
    }
    EXPECT_EQ(CountOwnThreads(), before);
    // A reader thread ends with its stream.
    ASSERT_TRUE(test_support::WriteWholeFile(path, "x"));
    void* s = DirectStreamOpen(path.c_str(), 1, 1, 1);
    ASSERT_NE(s, nullptr);
    // One more thread even with both flags set. The count right after the close shows that
    // DirectStreamClose returns only when the thread has ended.
    EXPECT_EQ(CountOwnThreads(), before + 1);
    EXPECT_EQ(DirectStreamClose(s), 0);
    EXPECT_EQ(CountOwnThreads(), before);
}

TEST(DirectStream, SeekClampsToTheFile) {
    ScratchFolder folder;
    std::wstring path = folder / L"seek.bin";
    ASSERT_TRUE(test_support::WriteWholeFile(path, Pattern(100)));
    void* s = DirectStreamOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(s, nullptr);
    StreamCloser closer{s};
    struct Row { const char* name; int64_t offset; int origin; int want; int64_t position; };
    // The rows run in order on one stream, each from where the last one stopped: 40 + 5 = 45, the
    // refused seek stays at 45, and INT64_MAX from there stops at the size, 100, instead of
    // wrapping.
    const Row rows[] = {
        {"end plus ten lands on the size", 10, 2, 0, 100},
        {"negative target lands on zero", -500, 1, 0, 0},
        {"from start", 40, 0, 0, 40},
        {"from current", 5, 1, 0, 45},
        {"unknown origin refused", 3, 3, -1, 45},
        {"overflowing target", INT64_MAX, 1, 0, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(DirectStreamSeek(s, r.offset, r.origin), r.want);
        EXPECT_EQ(DirectStreamTell(s), r.position);
    }
    uint8_t b[4];
    ASSERT_EQ(DirectStreamSeek(s, 97, 0), 0);
    EXPECT_EQ(DirectStreamRead(b, 1, 4, s), 3u);
    EXPECT_TRUE(MatchesPattern(b, 3, 97));
}

decltype(WinApi.SetFilePointer) RealSetFilePointer = nullptr;
DWORD WINAPI SetFilePointerKeepingError(HANDLE h, LONG low, PLONG high, DWORD method) {
    DWORD before = GetLastError();
    DWORD r = RealSetFilePointer(h, low, high, method);
    // 0xFFFFFFFF from SetFilePointer means failure or a valid low word, and only the last error
    // tells which. On success the old error is put back, so a caller must set NO_ERROR itself
    // before the call to judge it rightly.
    if (r != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR) SetLastError(before);
    return r;
}

TEST(DirectStream, SeeksBeyondFourGigabytes) {
    ScratchFolder folder;
    std::wstring path = folder / L"sparse.bin";
    const int64_t kTail = (int64_t(5) << 30) + 3;   // 5 GiB + 3: the high word is 1 and the low word odd
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD unused = 0;
        // Sparse, so the 5 GiB gap takes almost no disk space; the result is not checked, since
        // the test also works with a file stored in full.
        DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = kTail;
        ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, "KIVO-END", 8, &written, nullptr));
        // The handle shares nothing, so it must be closed before the stream can open the file.
        CloseHandle(h);
    }
    EnsureWindowsApi();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        void* s = DirectStreamOpen(path.c_str(), mode.readAhead, 1, mode.readerThread);
        ASSERT_NE(s, nullptr);
        StreamCloser closer{s};
        EXPECT_EQ(static_cast<DirectFileStream*>(s)->size, kTail + 8);
        char b[16] = {};
        ASSERT_EQ(DirectStreamSeek(s, kTail, 0), 0);
        EXPECT_EQ(DirectStreamRead(b, 1, 16, s), 8u);
        WaitIdle(s);
        EXPECT_STREQ(b, "KIVO-END");
        ASSERT_EQ(DirectStreamSeek(s, -12, 2), 0);
        EXPECT_EQ(DirectStreamTell(s), kTail - 4);
        std::memset(b, 1, sizeof b);
        EXPECT_EQ(DirectStreamRead(b, 4, 4, s), 3u);
        WaitIdle(s);
        EXPECT_EQ(std::string(b, 12), std::string(4, '\0') + "KIVO-END");
        // 0xFFFFFFFF as a low word is a position, even with an old error set
        // that a successful Windows seek leaves as it was.
        RealSetFilePointer = WinApi.SetFilePointer;
        // The slot is restored at the end of each round, so the next round saves the real function
        // again and not the wrapper, which would then call itself.
        WinApiSlotOverride keepsError(WinApi.SetFilePointer, &SetFilePointerKeepingError);
        SetLastError(ERROR_ACCESS_DENIED);
        ASSERT_EQ(DirectStreamSeek(s, 0xFFFFFFFF, 0), 0);
        // Two bytes from 0xFFFFFFFF: the second is at exactly 4 GiB, so the read crosses into the
        // next high word.
        EXPECT_EQ(DirectStreamRead(b, 1, 2, s), 2u);
        WaitIdle(s);
        EXPECT_EQ(std::string(b, 2), std::string(2, '\0'));
    }
}

TEST(WinFileAccess, TempFileIsNewAndWritable) {
    wchar_t path[1536] = {};
    void* h = CreateTempFile(path, L"mpg");
    ASSERT_NE(h, nullptr);
    std::wstring name = path;
    EXPECT_EQ(name.substr(name.size() - 4), L".mpg");
    EXPECT_NE(name.find(L"\\tmp"), std::wstring::npos);
    EXPECT_EQ(WriteWinOutputFile(h, "abcdef", 6), 0);
    EXPECT_EQ(RewindWinOutputFile(h), 0);
    // After the rewind this overwrites the first two bytes and cuts nothing off, hence "XYcdef".
    EXPECT_EQ(WriteWinOutputFile(h, "XY", 2), 0);
    CloseHandle(h);
    EXPECT_EQ(test_support::ReadWholeFile(name), "XYcdef");
    // The name Windows made up (without the extension) is not left behind.
    EXPECT_EQ(GetFileAttributesW(name.substr(0, name.size() - 4).c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(name.c_str());
}

} // namespace
