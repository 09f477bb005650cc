// MME waveOut output: open, the two halves, the feeder and close.
#include "sound_movie/sound_output_waveout.h"
#include "core/win_api.h"
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <cstring>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "sound_movie/mixer.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_output_wasapi.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Plays the library's mix through waveOut from two alternating halves of one block.
// OpenWaveOutOutput prepares, mixes and queues both halves, then starts the feeder. When a half
// ends, the device's callback sets doneEvent, and the feeder looks for headers marked WHDR_DONE,
// mixes into them and writes them again. All of it shares g_waveOut, where the closing flag stops
// callback and feeder. ReleaseAll serves the close, failed opens and the start of a new open, and
// leaves the state zeroed.
struct WaveOutState {
    HWAVEOUT device;
    WAVEHDR headers[2];
    uint8_t* block;             // both halves, one tracked allocation
    int frames;                 // per half
    int rate;
    int prepared[2];
    volatile LONG closing;
    // Counted by the callback with interlocked increments and just read elsewhere.
    volatile LONG halvesPlayed;
    HANDLE doneEvent;           // set by the callback for the feeder
    HANDLE feeder;
    int open;
};

WaveOutState g_waveOut;

// Mixes one half of frames into the header's data; the mixer writes the
// two channels of each 4-byte frame.
void MixHalf(WAVEHDR& h) {
    auto* data = reinterpret_cast<uint8_t*>(h.lpData);
    // When the mixer reports failure the half is filled with silence instead of repeating its old
    // content.
    if (MixSoundBuffers(data, data + 2, 4, g_waveOut.frames) < 0) std::memset(data, 0, h.dwBufferLength);
}

// Hands every half the device has finished back to it, freshly mixed.
DWORD WINAPI FeederThread(void*) {
    WaveOutState& w = g_waveOut;
    while (!w.closing) {
        // Two halves that finish close together can merge into one signal, so each wake-up checks
        // both headers; the 100 ms timeout bounds the wait when no signal comes.
        WinApi.WaitForSingleObject(w.doneEvent, 100);
        for (WAVEHDR& h : w.headers) {
            if (w.closing) break;
            // The driver sets this bit when a half has been played, and waveOutWrite clears it
            // again.
            if (!(h.dwFlags & WHDR_DONE)) continue;
            MixHalf(h);
            WinApi.waveOutWrite(w.device, &h, sizeof h);
        }
    }
    return 0;
}

// Describes 16-bit stereo, 2 * 16 / 8 = 4 bytes a frame, in g_SoundOutput for the mixer and the
// log. The device itself is opened with the plain PCM form.
void WriteStreamFormat(int rate) {
    WAVEFORMATEXTENSIBLE f;
    std::memset(&f, 0, sizeof f);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.wBitsPerSample = 16;
    f.Format.nBlockAlign = 4;
    f.Format.nAvgBytesPerSec = DWORD(rate) * 4;
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = 16;
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = kSubtypePcm;
    static_assert(sizeof f == sizeof g_SoundOutput.streamFormat, "stream format size");
    std::memcpy(g_SoundOutput.streamFormat, &f, sizeof f);
    g_SoundOutput.mixerFormat = SoundMixerFormat{2, rate, 16, 16, 0};
    g_SoundOutput.mixerBigEndian = 0;
}

// Undoes whatever the open got to: the device stopped and closed, the
// headers unprepared, the block freed.
void ReleaseAll() {
    WaveOutState& w = g_waveOut;
    // Comes first, so that the callbacks set off by waveOutReset below are ignored and the feeder
    // queues nothing more.
    InterlockedExchange(&w.closing, 1);
    if (w.feeder) {
        // Wakes the feeder at once instead of letting it sit out its 100 ms.
        WinApi.SetEvent(w.doneEvent);
        WinApi.WaitForSingleObject(w.feeder, INFINITE);
        WinApi.CloseHandle(w.feeder);
    }
    if (w.device) {
        // Returns the queued halves; a header still in the queue could not be unprepared.
        WinApi.waveOutReset(w.device);
        for (int i = 0; i < 2; ++i)
            if (w.prepared[i]) WinApi.waveOutUnprepareHeader(w.device, &w.headers[i], sizeof w.headers[i]);
        WinApi.waveOutClose(w.device);
    }
    if (w.doneEvent) WinApi.CloseHandle(w.doneEvent);
    TrackedFree(w.block);
    // Also puts closing back to 0, without which the next open's feeder would end immediately.
    std::memset(&w, 0, sizeof w);
}

int Fail(const wchar_t* line) {
    AddLogLine(line);
    ReleaseAll();
    DecreaseLogIndent();
    return -1;
}

} // namespace

void CALLBACK WaveOutDoneProc(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    WaveOutState& w = g_waveOut;
    // The device also reports open and close through this callback; those messages are ignored.
    if (message != WOM_DONE || w.closing) return;
    InterlockedIncrement(&w.halvesPlayed);
    if (w.doneEvent) WinApi.SetEvent(w.doneEvent);
}

int OpenWaveOutOutput() {
    EnsureWindowsApi();
    const SoundOutputState& o = g_SoundOutput;
    WaveOutState& w = g_waveOut;
    // Drops an earlier open. On a zeroed state nothing is released.
    ReleaseAll();
    IncreaseLogIndent();
    w.rate = o.waveOutOverride && o.waveOutOverrideRate > 0 ? o.waveOutOverrideRate : 44100;
    // 44100 / 30 = 1470 frames, so a half is 5880 bytes and lasts 33.333 ms.
    w.frames = o.waveOutOverride && o.waveOutOverrideFrames > 0 ? o.waveOutOverrideFrames : w.rate / 30;
    WriteStreamFormat(w.rate);
    LogSoundOutputFormatLines();
    AddLogLineFormat(L"遅延時間           : %.3f ms", double(w.frames) / double(w.rate) * 1000.0);
    if (AllocMixerWorkBuffer(0, w.frames) < 0) return Fail(L"自前ミキシング作業用バッファの確保に失敗しました\n");

    WAVEFORMATEX pcm;
    std::memset(&pcm, 0, sizeof pcm);
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 2;
    pcm.nSamplesPerSec = DWORD(w.rate);
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = 4;
    pcm.nAvgBytesPerSec = DWORD(w.rate) * 4;
    // The event and the feeder exist before the device can call back.
    w.doneEvent = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!w.doneEvent || !WinApi.waveOutOpen ||
        WinApi.waveOutOpen(&w.device, WAVE_MAPPER, &pcm, DWORD_PTR(&WaveOutDoneProc), 0, CALLBACK_FUNCTION) !=
            MMSYSERR_NOERROR) {
        w.device = nullptr;
        return Fail(L"waveOutOpen が失敗しました\n");
    }
    const int halfBytes = w.frames * 4;
    w.block = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(halfBytes) * 2, __FILE__, __LINE__));
    if (!w.block) return Fail(L"waveOutWrite 用のバッファの確保に失敗しました\n");
    for (int i = 0; i < 2; ++i) {
        WAVEHDR& h = w.headers[i];
        std::memset(&h, 0, sizeof h);
        h.lpData = reinterpret_cast<LPSTR>(w.block + i * halfBytes);
        h.dwBufferLength = DWORD(halfBytes);
        h.dwLoops = 1;
        if (WinApi.waveOutPrepareHeader(w.device, &h, sizeof h) != MMSYSERR_NOERROR)
            return Fail(L"waveOutPrepareHeader が失敗しました\n");
        // Recorded per header, so a failure on the second one unprepares just the first.
        w.prepared[i] = 1;
    }
    // Both halves are queued before the feeder exists. One that ends earlier keeps its WHDR_DONE
    // bit and is found on the feeder's first pass.
    for (WAVEHDR& h : w.headers) {
        MixHalf(h);
        if (WinApi.waveOutWrite(w.device, &h, sizeof h) != MMSYSERR_NOERROR) return Fail(L"waveOutWrite が失敗しました\n");
    }
    w.feeder = WinApi.CreateThread(nullptr, 0, &FeederThread, nullptr, 0, nullptr);
    if (!w.feeder) return Fail(L"waveOutWrite が失敗しました\n");
    w.open = 1;
    g_SoundOutput.deviceObject = 1;
    DecreaseLogIndent();
    AddLogLine(L"MME waveOut の初期化は正常に終了しました\n");
    return 0;
}

int CloseWaveOutOutput() {
    EnsureWindowsApi();
    if (!g_waveOut.open) return 0;
    ReleaseAll();
    return 0;
}

WaveOutOutputInfo GetWaveOutOutputInfo() {
    const WaveOutState& w = g_waveOut;
    return WaveOutOutputInfo{w.open, w.rate, w.frames, uint32_t(w.halvesPlayed)};
}

} // namespace DuZiz
