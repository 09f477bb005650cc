// The MME waveOut output: the library mixes every playing buffer itself
// into two halves of one block, and the device plays one half while the
// other is mixed again. 16-bit stereo at 44,100 Hz (or the override rate)
// with rate / 30 frames a half unless the override gives a count.
//
// Threads: open and close on the main thread. The device's callback
// (WaveOutDoneProc) only reports a finished half; a feeder thread of this
// output mixes into it and writes it again, so that no waveOut call is
// made from inside the callback. The closing flag keeps both from
// handing the device another half once the close has begun.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <cstdint>

namespace DuZiz {

// 0, or -1 after logging why; a failure leaves nothing open.
int OpenWaveOutOutput();
// 0; nothing happens when the output is not open.
int CloseWaveOutOutput();

// The device's callback.
void CALLBACK WaveOutDoneProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR second);

// What the open chose and how far the device has played, for the log and
// for tests.
struct WaveOutOutputInfo {
    int open;
    int rate;
    int framesPerHalf;
    uint32_t halvesPlayed;      // halves the device has handed back
};
WaveOutOutputInfo GetWaveOutOutputInfo();

} // namespace DuZiz
