/* A stand-in for the MIDI player DLL, built from our own source: it exports
 * the entry points the engine's MIDI bridge resolves, plays nothing, and
 * records every call as one text line ("Play 1 3 0 0 -2"), which the tests
 * read through GGS4StandInCallLog and empty through GGS4StandInClearLog.
 * It keeps the list of added items (item number and size) so that a play of
 * an item that was never added fails as a player would. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define EXPORT __declspec(dllexport)

static char callLog[65536];
static size_t callLogLength;
static int itemSizes[1024];   /* 0: not in the list */
static int playing, paused, position;

static void Record(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    if (callLogLength + (size_t)n >= sizeof callLog) return;
    memcpy(callLog + callLogLength, line, (size_t)n);
    callLogLength += (size_t)n;
    callLog[callLogLength] = 0;
}

static int ValidItem(int item) { return item >= 0 && item < (int)(sizeof itemSizes / sizeof itemSizes[0]); }

EXPORT const char* WINAPI GGS4StandInCallLog(void) { return callLog; }
EXPORT void WINAPI GGS4StandInClearLog(void) {
    callLogLength = 0;
    callLog[0] = 0;
}

EXPORT int WINAPI GGS4OpenDevice(int device, HWND window) {
    Record("OpenDevice %d %d", device, window ? 1 : 0);
    return 0;
}
EXPORT int WINAPI GGS4Play(int option, int item, int startMs, int fadeInMs, int keyShift) {
    Record("Play %d %d %d %d %d", option, item, startMs, fadeInMs, keyShift);
    if (!ValidItem(item) || itemSizes[item] == 0) return 3;
    playing = 1;
    paused = 0;
    position = startMs;
    return 0;
}
EXPORT void WINAPI GGS4Stop(int fadeOutMs) {
    Record("Stop %d", fadeOutMs);
    playing = paused = 0;
}
EXPORT void WINAPI GGS4Pause(void) {
    Record("Pause");
    if (playing) paused = 1;
}
EXPORT void WINAPI GGS4Restart(void) {
    Record("Restart");
    paused = 0;
}
EXPORT void WINAPI GGS4SetMasterTempo(float tempo) { Record("SetMasterTempo %.2f", (double)tempo); }
EXPORT void WINAPI GGS4SetMasterVolume(int volume) { Record("SetMasterVolume %d", volume); }
/* Words: state (0 stopped, 1 playing, 2 paused), tempo (100), position (ms),
 * item count, reserved. */
EXPORT void WINAPI GGS4GetPlayerStatus(void* record, int size) {
    int words[5] = {playing ? (paused ? 2 : 1) : 0, 100, position, 0, 0};
    Record("GetPlayerStatus %d", size);
    for (int i = 0; i < (int)(sizeof itemSizes / sizeof itemSizes[0]); ++i) words[3] += itemSizes[i] != 0;
    if (record && size > 0) memcpy(record, words, size < (int)sizeof words ? (size_t)size : sizeof words);
}
EXPORT int WINAPI GGS4AddListFromMemory(const void* image, int size, int option, int item) {
    Record("AddListFromMemory %d %d %d %.4s", size, option, item, image && size >= 4 ? (const char*)image : "");
    if (!ValidItem(item) || !image || size < 14 || memcmp(image, "MThd", 4) != 0) return 2;
    itemSizes[item] = size;
    return 0;
}
EXPORT void WINAPI GGS4DeleteListItem(int item) {
    Record("DeleteListItem %d", item);
    if (ValidItem(item)) itemSizes[item] = 0;
}
EXPORT void WINAPI GGS4ClearList(void) {
    Record("ClearList");
    memset(itemSizes, 0, sizeof itemSizes);
}
/* Words: size, length in ms (1000 per kilobyte of the file), tick count,
 * then zeros. */
EXPORT int WINAPI GGS4GetSmfInformation(void* record, int size, int item) {
    int words[9] = {0};
    Record("GetSmfInformation %d %d", size, item);
    if (!ValidItem(item) || itemSizes[item] == 0) return 3;
    words[0] = itemSizes[item];
    words[1] = itemSizes[item] * 1000 / 1024;
    if (record && size > 0) memcpy(record, words, size < (int)sizeof words ? (size_t)size : sizeof words);
    return 0;
}
