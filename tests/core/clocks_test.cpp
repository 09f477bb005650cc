// The library's clocks: monotonic, in agreement with each other, the
// 31-bit wrap of the millisecond clock and the raw-count conversions.
#include "core/clocks.h"
#include "core/win_api.h"
#include <gtest/gtest.h>

using namespace DuZiz;

namespace {

// Keeps the time base of the process across a test that changes it.
struct TimeBaseGuard {
    int hasCounter = HasPerformanceCounter();
    int64_t frequency = GetPerformanceFrequency();
    ~TimeBaseGuard() { SetTimerBase(hasCounter, frequency); }
};

DWORD g_fakeTime;
DWORD WINAPI FakeTime() { return g_fakeTime; }

// One fake time, in microseconds, behind both the multimedia timer and the
// counter (at g_fakeFrequency counts a second).
int64_t g_fakeUs = 0, g_fakeFrequency = 1;
DWORD WINAPI FakeTimeOfUs() { return DWORD(g_fakeUs / 1000); }
BOOL WINAPI FakeCounter(LARGE_INTEGER* count) {
    count->QuadPart = g_fakeUs / 1000000 * g_fakeFrequency + g_fakeUs % 1000000 * g_fakeFrequency / 1000000;
    return TRUE;
}

// The real clocks never go back, and a sleep moves both on by at least its
// length (a busy machine may move them on further); that they agree is
// read against one fake time: the millisecond clock, the microsecond clock
// and the raw count converted tell the same time at every counter rate.
TEST(Clocks, AreMonotonicAndAgree) {
    TimeBaseGuard guard;
    SetupTimerBase();
    ASSERT_EQ(HasPerformanceCounter(), 1);
    const int ms0 = GetMillisecondCount();
    const int64_t us0 = GetMicrosecondCount();
    int64_t lastUs = us0;
    int lastMs = ms0;
    for (int i = 0; i < 200000; ++i) {
        int64_t us = GetMicrosecondCount();
        int ms = GetMillisecondCount();
        ASSERT_GE(us, lastUs);
        ASSERT_GE(ms, lastMs);
        lastUs = us;
        lastMs = ms;
    }
    Sleep(60);
    EXPECT_GE(GetMillisecondCount() - ms0, 55);
    EXPECT_GE(GetMicrosecondCount() - us0, 55000);

    WinApiSlotOverride fakeMs(WinApi.timeGetTime, &FakeTimeOfUs);
    WinApiSlotOverride fakeCounter(WinApi.QueryPerformanceCounter, &FakeCounter);
    for (const int64_t frequency : {int64_t(3579545), int64_t(10000000), int64_t(1000), int64_t(2400000000)}) {
        SetTimerBase(1, frequency);
        g_fakeFrequency = frequency;
        for (const int64_t us : {int64_t(0), int64_t(60000), int64_t(1234567), int64_t(86400) * 1000000 + 999,
                                 (int64_t(0x7FFFFFFF) - 60) * 1000}) {
            SCOPED_TRACE(testing::Message() << frequency << " counts a second, at " << us << " us");
            g_fakeUs = us;
            const int64_t step = 1000000 / frequency + 1;   // the counter's resolution in microseconds
            EXPECT_EQ(GetMillisecondCount(), int(us / 1000));
            EXPECT_LE(GetMicrosecondCount(), us);
            EXPECT_GE(GetMicrosecondCount(), us - step);
            EXPECT_EQ(TimerCountToMicroseconds(GetRawTimerCount()), GetMicrosecondCount());
        }
    }
}

TEST(Clocks, MillisecondClockWrapsAt31Bits) {
    EnsureWindowsApi();
    WinApiSlotOverride fake(WinApi.timeGetTime, &FakeTime);
    struct Row { const char* name; DWORD time; int want; };
    const Row rows[] = {
        {"below the top", 0x7FFFFFFE, 0x7FFFFFFE},
        {"top", 0x7FFFFFFF, 0x7FFFFFFF},
        {"wraps to zero", 0x80000000, 0},
        {"bit 31 dropped", 0x80000005, 5},
        {"all ones", 0xFFFFFFFF, 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_fakeTime = row.time;
        EXPECT_EQ(GetMillisecondCount(), row.want);
    }
}

TEST(Clocks, WithoutTheMultimediaTimer) {
    TimeBaseGuard guard;
    EnsureWindowsApi();
    WinApiSlotOverride gone(WinApi.timeGetTime, nullptr);
    EXPECT_EQ(GetMillisecondCount(), -1);
    SetTimerBase(0, 0);
    EXPECT_EQ(GetMicrosecondCount(), -1);
    EXPECT_EQ(GetRawTimerCount(), 0);
}

TEST(Clocks, WithoutTheCounterTheRawCountIsMilliseconds) {
    TimeBaseGuard guard;
    EnsureWindowsApi();
    WinApiSlotOverride fake(WinApi.timeGetTime, &FakeTime);
    SetTimerBase(0, 0);
    g_fakeTime = 4321;
    EXPECT_EQ(GetRawTimerCount(), 4321);
    EXPECT_EQ(GetMicrosecondCount(), 4321000);
    EXPECT_EQ(TimerCountToMicroseconds(5), 5000);
    EXPECT_EQ(TimerCountToNanoseconds(5), 5000000);
    EXPECT_EQ(MillisecondsToTimerCount(7), 7);
}

TEST(Clocks, ConversionsWithTheCounter) {
    TimeBaseGuard guard;
    struct Row { const char* name; int64_t frequency; int64_t count; int64_t us; int64_t ns; };
    const Row rows[] = {
        {"one second at 10 MHz", 10000000, 10000000, 1000000, 1000000000},
        {"rounds down", 3, 1, 333333, 333333333},
        {"count past 2^40", 10000000, int64_t(1) << 50, (int64_t(1) << 50) / 10,
         (int64_t(1) << 50) * 100},
        {"count past 32 bits at an odd rate", 3579545, 0x100000000ll, 1199864031,
         1199864031881},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetTimerBase(1, row.frequency);
        EXPECT_EQ(TimerCountToMicroseconds(row.count), row.us);
        EXPECT_EQ(TimerCountToNanoseconds(row.count), row.ns);
    }
    SetTimerBase(1, 10000000);
    EXPECT_EQ(MillisecondsToTimerCount(1500), 15000000);
    EXPECT_EQ(MillisecondsToTimerCount(int64_t(1) << 40), (int64_t(1) << 40) * 10000);
}

TEST(Clocks, MulDiv64KeepsTheFullProduct) {
    // 2^62 × 10^9 overflows 64 bits; the quotient by 3 × 10^9 is 2^62 / 3.
    EXPECT_EQ(MulDiv64(int64_t(1) << 62, 1000000000, 3000000000ll), 1537228672809129301ll);
    EXPECT_EQ(MulDiv64(0x7FFFFFFFFFFFFFFFll, 1000000, 1000000), 0x7FFFFFFFFFFFFFFFll);
    EXPECT_EQ(MulDiv64(123456789, 1000, 7), 17636684142);
    EXPECT_EQ(MulDiv64(5, 5, 0), 0);
}

} // namespace
