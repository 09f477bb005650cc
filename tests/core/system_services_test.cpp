// Date and time, the clipboard, the frame waits and the 64-bit remainder.
#include "core/clipboard.h"
#include "core/date_time.h"
#include "core/frame_wait.h"
#include "core/remainder_of_64.h"
#include "core/win_api.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using namespace DuZiz;

TEST(DateTime, LocalTimeAndFileTimesAgree) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    DateTimeRecord now{};
    EXPECT_EQ(GetLocalDateTime(&now), 0);
    EXPECT_EQ(now.year, local.wYear);
    EXPECT_EQ(now.month, local.wMonth);
    EXPECT_EQ(now.day, local.wDay);

    // 2021-03-04 05:06:07 local time as a UTC file time.
    SYSTEMTIME wantLocal{2021, 3, 0, 4, 5, 6, 7, 0}, utc{};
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
    const int bytes = GetClipboardTextWide(nullptr, 0);
    ASSERT_GE(bytes, int((text.size() + 1) * sizeof(wchar_t)));
    std::wstring back(size_t(bytes) / sizeof(wchar_t), L'\0');
    EXPECT_EQ(GetClipboardTextWide(back.data(), -1), 0);
    EXPECT_EQ(std::wstring(back.c_str()), text);

    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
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

// A simulated clock for the frame loop's precise wait: every reading costs
// a microsecond (the spin), a sleep wakes a fixed lateness after its time,
// a message step takes a fixed time.
struct SimulatedClock {
    int64_t now = 0;
    int64_t lateness = 0, stepCost = 0;
    int steps = 0, stepsPastTarget = 0, quitAtStep = -1;
    int64_t target = 0, spunUs = 0, lastWake = 0, longestUnserved = 0, lastServed = 0;
};
SimulatedClock g_clock;

int64_t SimulatedNow() { return g_clock.now++; }
void SimulatedSleep(int64_t us) {
    g_clock.now += us + g_clock.lateness;
    g_clock.lastWake = g_clock.now;
}
int SimulatedStep() {
    g_clock.longestUnserved = std::max(g_clock.longestUnserved, g_clock.now - g_clock.lastServed);
    g_clock.now += g_clock.stepCost;
    g_clock.lastServed = g_clock.now;
    if (g_clock.now > g_clock.target) ++g_clock.stepsPastTarget;
    return ++g_clock.steps == g_clock.quitAtStep ? -1 : 0;
}

TEST(FrameWait, ThePreciseWaitSleepsAndSpinsOnlyTheTimersLateness) {
    struct Row {
        const char* name;
        int64_t lateness, stepCost, waitUs;
        int64_t maxSpunUs;     // after the waits have learnt the timer
    };
    const Row rows[] = {
        {"punctual timer, one frame", 0, 800, 16650, 50},
        {"timer 1.5 ms late, one frame", 1500, 800, 16650, 1600},
        {"slow message steps", 300, 2500, 16650, 400},
        {"an owed wait of 100 ms", 300, 800, 100000, 400},
    };
    const PreciseWaitOps ops = {SimulatedNow, SimulatedSleep, SimulatedStep};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreciseWaitState state;
        g_clock = SimulatedClock{};
        g_clock.lateness = row.lateness;
        g_clock.stepCost = row.stepCost;
        for (int frame = 0; frame < 30; ++frame) {
            g_clock.target = g_clock.now + row.waitUs;
            g_clock.lastServed = g_clock.now;
            g_clock.lastWake = g_clock.now;
            g_clock.longestUnserved = 0;
            ASSERT_EQ(SleepUntilMicroseconds(g_clock.target, ops, state), 0);
            // Never early, never later than a few readings of the clock once
            // the first sleep has shown the timer's lateness, and no
            // message step runs into the next frame.
            EXPECT_GE(g_clock.now, g_clock.target);
            if (frame > 0) {
                EXPECT_LE(g_clock.now, g_clock.target + 5) << "frame " << frame;   // a few readings
            }
            EXPECT_EQ(g_clock.stepsPastTarget, 0);
            // The window is served at least once a frame length.
            EXPECT_LE(g_clock.longestUnserved, 16650 + row.lateness + 5);   // and a few readings
            g_clock.spunUs = g_clock.now - g_clock.lastWake;
            if (frame >= 20) {
                EXPECT_LE(g_clock.spunUs, row.maxSpunUs) << "frame " << frame;
            }
        }
    }
}

TEST(FrameWait, ThePreciseWaitEndsAtTheQuit) {
    const PreciseWaitOps ops = {SimulatedNow, SimulatedSleep, SimulatedStep};
    PreciseWaitState state;
    g_clock = SimulatedClock{};
    g_clock.stepCost = 100;
    g_clock.quitAtStep = 2;
    g_clock.target = 100000;
    EXPECT_EQ(SleepUntilMicroseconds(g_clock.target, ops, state), 1);
    EXPECT_EQ(g_clock.steps, 2);
    EXPECT_LT(g_clock.now, g_clock.target);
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
        EXPECT_EQ(RemainderOf64(&row.value, row.divisor), row.want);
    }
}
