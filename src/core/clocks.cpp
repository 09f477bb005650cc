#include "core/clocks.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {
struct TimeBase {
    int decided = 0;            // set up by start-up, or on the first use before it
    int hasCounter = 0;
    int64_t frequency = 0;      // counts per second
};
TimeBase g_time;

// A clock read before library start-up (the log, a frame wait) sets the
// time base up itself, so it has the counter's precision from the start.
void DecideTimeBase() {
    if (!g_time.decided) SetupTimerBase();
}

// Without the counter the raw count is in milliseconds.
int64_t FromMilliseconds(int64_t count, int64_t unitsPerMs) { return count * unitsPerMs; }
} // namespace

int64_t MulDiv64(int64_t count, int64_t mul, int64_t div) {
    if (div <= 0 || count < 0 || mul < 0) return 0;
    // The 128-bit product as high and low halves, from 32-bit pieces (the
    // 32-bit target has no 128-bit integer type).
    uint64_t a = uint64_t(count), b = uint64_t(mul);
    uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    uint64_t lo = (middle << 32) | (ll & 0xFFFFFFFFu);
    uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    uint64_t d = uint64_t(div);
    if (hi == 0) return int64_t(lo / d);
    // Shift-and-subtract division of the 128-bit product; the quotient
    // keeps its low 64 bits (callers stay far below that).
    uint64_t rem = 0, quot = 0;
    for (int bit = 127; bit >= 0; --bit) {
        uint64_t next = bit >= 64 ? (hi >> (bit - 64)) & 1 : (lo >> bit) & 1;
        bool carry = rem >> 63;
        rem = (rem << 1) | next;
        quot <<= 1;
        if (carry || rem >= d) {
            rem -= d;
            quot |= 1;
        }
    }
    return int64_t(quot);
}

void SetupTimerBase() {
    EnsureWindowsApi();
    LARGE_INTEGER f{};
    int64_t frequency = 0;
    if (WinApi.QueryPerformanceFrequency && WinApi.QueryPerformanceFrequency(&f)) frequency = f.QuadPart;
    SetTimerBase(frequency != 0, frequency);
}

void SetTimerBase(int hasCounter, int64_t frequency) {
    g_time.decided = 1;
    g_time.frequency = frequency;
    g_time.hasCounter = hasCounter && frequency > 0 ? 1 : 0;
}

int HasPerformanceCounter() {
    DecideTimeBase();
    return g_time.hasCounter;
}
int64_t GetPerformanceFrequency() {
    DecideTimeBase();
    return g_time.frequency;
}

int GetMillisecondCount() {
    EnsureWindowsApi();
    if (!WinApi.timeGetTime) return -1;
    return static_cast<int>(WinApi.timeGetTime() & 0x7FFFFFFF);
}

int64_t GetMicrosecondCount() {
    EnsureWindowsApi();
    DecideTimeBase();
    if (g_time.hasCounter && WinApi.QueryPerformanceCounter) {
        LARGE_INTEGER c{};
        WinApi.QueryPerformanceCounter(&c);
        return MulDiv64(c.QuadPart, 1000000, g_time.frequency);
    }
    if (!WinApi.timeGetTime) return -1;
    return int64_t(WinApi.timeGetTime()) * 1000;
}

int64_t GetRawTimerCount() {
    EnsureWindowsApi();
    DecideTimeBase();
    if (g_time.hasCounter && WinApi.QueryPerformanceCounter) {
        LARGE_INTEGER c{};
        WinApi.QueryPerformanceCounter(&c);
        return c.QuadPart;
    }
    if (WinApi.timeGetTime) return WinApi.timeGetTime();
    return 0;
}

int64_t TimerCountToMicroseconds(int64_t count) {
    DecideTimeBase();
    if (!g_time.hasCounter) return FromMilliseconds(count, 1000);
    if (count >= 0 && count < (int64_t(1) << 40)) return count * 1000000 / g_time.frequency;
    return MulDiv64(count, 1000000, g_time.frequency);
}

int64_t TimerCountToNanoseconds(int64_t count) {
    DecideTimeBase();
    if (!g_time.hasCounter) return FromMilliseconds(count, 1000000);
    if (count >= 0 && count <= 0xFFFFFFFFll) return count * 1000000000 / g_time.frequency;
    return MulDiv64(count, 1000000000, g_time.frequency);
}

int64_t MillisecondsToTimerCount(int64_t milliseconds) {
    DecideTimeBase();
    if (!g_time.hasCounter) return milliseconds;
    return MulDiv64(g_time.frequency, milliseconds, 1000);
}

} // namespace DuZiz
