// Date and time, the clipboard, the frame wait and the 64-bit remainder.
#include "core/clipboard.h"
#include "core/clocks.h"
#include "core/date_time.h"
#include "core/frame_wait.h"
#include "core/remainder_of_64.h"
#include "core/win_api.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;

TEST(DateTime, LocalTimeAndFileTimesAgree) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    DateTimeRecord now{};
    EXPECT_EQ(GetLocalDateTime(&now), 0);
    // Only the date is compared, because the clock moves on between the two calls.
    EXPECT_EQ(now.year, local.wYear);
    EXPECT_EQ(now.month, local.wMonth);
    EXPECT_EQ(now.day, local.wDay);

    // 2021-03-04 05:06:07 local time as a UTC file time.
    SYSTEMTIME wantLocal{2021, 3, 0, 4, 5, 6, 7, 0}, utc{};
    // The null zone means the one set on this machine. Going from local time to UTC here lets the
    // expected values stay fixed whatever that zone is.
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &wantLocal, &utc));
    FILETIME file{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &file));
    DateTimeRecord record{};
    FileTimeToDateTime(uint64_t(file.dwHighDateTime) << 32 | file.dwLowDateTime, &record);
    EXPECT_EQ(record.year, 2021);
    EXPECT_EQ(record.month, 3);
    EXPECT_EQ(record.day, 4);
    EXPECT_EQ(record.hour, 5);
    EXPECT_EQ(record.minute, 6);
    EXPECT_EQ(record.second, 7);
}

TEST(Clipboard, TextRoundTrip) {
    const std::wstring text = L"クリップボード test 𠮷";
    EXPECT_EQ(SetClipboardTextWide(text.c_str()), 0);
    // A null buffer asks for the size in bytes, terminator included. The clipboard block may be
    // larger than the text, hence the lower bound here and the cut at the first terminator when
    // the text is compared.
    const int bytes = GetClipboardTextWide(nullptr, 0);
    ASSERT_GE(bytes, int((text.size() + 1) * sizeof(wchar_t)));
    std::wstring back(size_t(bytes) / sizeof(wchar_t), L'\0');
    EXPECT_EQ(GetClipboardTextWide(back.data(), -1), 0);
    EXPECT_EQ(std::wstring(back.c_str()), text);

    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    // Four bytes are two wchar_t, so the copy is cut short and has no terminator.
    EXPECT_EQ(GetClipboardTextWide(small, 4), 0);
    EXPECT_EQ(small[0], text[0]);
    EXPECT_EQ(small[1], text[1]);
    EXPECT_EQ(small[2], L'x') << "the copy stays within the given size";
}

namespace {
int g_sleeps = 0;
void WINAPI CountSleep(DWORD) { ++g_sleeps; }
} // namespace

TEST(FrameWait, ShortWaitsOnlySpin) {
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.Sleep)> noSleep(WinApi.Sleep, &CountSleep);
    g_sleeps = 0;
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    EXPECT_EQ(WaitMilliseconds(3), 0);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_GE((b.QuadPart - a.QuadPart) * 1000000 / f.QuadPart, 3000);
    EXPECT_EQ(WaitMilliseconds(0), 0);
}

namespace {
// The multimedia timer just before it runs round to 0: each read is one
// millisecond later.
volatile LONG g_fakeMilliseconds = 0;
// Time moves only when it is read. From 0xFFFFFFFD the reads return 0xFFFFFFFE, 0xFFFFFFFF, 0, 1
// and so on.
DWORD WINAPI FakeTimeGetTime() { return DWORD(InterlockedIncrement(&g_fakeMilliseconds)); }

struct TimedWait {
    int milliseconds;
    DWORD first, last;
};
DWORD WINAPI RunTimedWait(void* parameter) {
    auto* wait = static_cast<TimedWait*>(parameter);
    // The next read returns the counter plus one, so this is the time at which the wait starts.
    wait->first = DWORD(g_fakeMilliseconds) + 1;
    WaitMilliseconds(wait->milliseconds);
    wait->last = DWORD(g_fakeMilliseconds);
    return 0;
}
} // namespace

// Without the performance counter the clock is timeGetTime, which goes
// round to 0 after 2^32 ms; a frame wait across that moment still ends
// after its time.
TEST(FrameWait, EndsWhenTheMillisecondClockRunsRound) {
    EnsureWindowsApi();
    const int hadCounter = HasPerformanceCounter();
    const int64_t frequency = GetPerformanceFrequency();
    // A 0 in place of the counter flag makes the clock use timeGetTime, which the override then
    // replaces. The old flag and frequency are read first so that they can be put back at the end.
    SetTimerBase(0, frequency);
    WinApiSlotOverride<decltype(WinApi.timeGetTime)> clock(WinApi.timeGetTime, &FakeTimeGetTime);
    WinApiSlotOverride<decltype(WinApi.Sleep)> noSleep(WinApi.Sleep, &CountSleep);
    for (int milliseconds : {3, 16}) {
        SCOPED_TRACE(milliseconds);
        g_fakeMilliseconds = LONG(0xFFFFFFFDu);
        TimedWait wait{milliseconds, 0, 0};
        // The wait runs on a thread of its own so that one that never ends shows up as a failure
        // after 60 seconds instead of hanging the test run.
        HANDLE waiter = CreateThread(nullptr, 0, &RunTimedWait, &wait, 0, nullptr);
        ASSERT_NE(waiter, nullptr);
        const bool ended = WaitForSingleObject(waiter, 60000) == WAIT_OBJECT_0;
        if (!ended) TerminateThread(waiter, 0);
        CloseHandle(waiter);
        ASSERT_TRUE(ended) << "the wait never ended";
        // Unsigned subtraction carries across the wrap: from 0xFFFFFFFE to 1 is 3 ms. The upper
        // bound leaves a few milliseconds for extra reads of the clock, each of which costs one.
        EXPECT_GE(wait.last - wait.first, DWORD(milliseconds));
        EXPECT_LT(wait.last - wait.first, DWORD(milliseconds) + 8);
    }
    SetTimerBase(hadCounter, frequency);
}

TEST(RemainderOf64, MatchesDivision) {
    struct Row { const char* name; uint64_t value; uint32_t divisor; uint32_t want; };
    const Row rows[] = {
        {"small", 17, 5, 2},
        {"above 32 bits", 0x100000000ull, 7, 4},   // 2^32 = 613,566,756 × 7 + 4
        {"largest", ~0ull, 0xFFFFFFFFu, 0},        // 2^64 − 1 = (2^32 − 1)(2^32 + 1)
        {"divisor zero", 5, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The value is passed by address. A divisor of zero must give 0, where a plain division
        // would fault.
        EXPECT_EQ(RemainderOf64(&row.value, row.divisor), row.want);
    }
}
