// The WASAPI output: the library mixes every playing buffer itself and a
// render thread hands the mixed frames to the default render endpoint.
// Opens in shared mode on the device's mix format (the exclusive branch is
// there but its switch stays off); a shared-mode failure sets the
// WASAPI-failed flag of g_SoundOutput so the output choice moves on to
// DirectSound. A change of the default device, reported by the audio
// service's notification thread, is taken up on the main thread by
// ReopenWasapiOnDeviceChange, which closes and opens the output again.
//
// Threads: open, close, re-open and the clock query on the main thread;
// the render thread takes only the mixer lock (inside MixSoundBuffers).
#pragma once
#include <cstdint>

namespace DuZiz {

// 0, or -1 after logging why and releasing what was acquired.
int OpenWasapiOutput();
// The format lines of an own-mixing open: channels, bits, rate, kind.
void LogSoundOutputFormatLines();
// 0; stops the render thread first and waits for it to end.
int CloseWasapiOutput();
// Frames heard so far and frames per second as the device clock reports
// them; -1 without a clock.
int GetWasapiClockPosition(uint64_t* position, uint64_t* frequency);
// 0; re-opens the output when the default device changed since the last
// call (the result of the re-open is not reported).
int ReopenWasapiOnDeviceChange();

// The latency (100 ns units) of a device buffer of `frames` frames at
// `rate` Hz, truncated: what the open retries with after the device asked
// for an aligned buffer size. 0 for a rate of 0.
int64_t WasapiAlignedLatency(uint32_t frames, uint32_t rate);

// What the open found, for the log and for tests.
struct WasapiOutputInfo {
    int open;
    int exclusive;
    int64_t latency;            // 100 ns units
    int64_t defaultPeriod, minimumPeriod;
    uint32_t bufferFrames;
    int renderSleepMs;          // shared mode: sleep per render pass
    int deviceChanged;          // set by the notification client
};
WasapiOutputInfo GetWasapiOutputInfo();
// As the notification client does on a default-device change.
void NotifyWasapiDefaultDeviceChanged(int flow, int role);

} // namespace DuZiz
