// DirectSound output: device, primary and silent buffers, the device
// report and the platform side of the play buffers.
#include "sound_movie/sound_output_dsound.h"
#include "core/win_api.h"
#include <dsound.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "core/log.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Plays sound through DirectSound. Opening makes the device and its primary buffer, finishing adds
// a looping silent buffer and logs what the device can do, and closing takes it all down. The
// device pointer lives in g_SoundOutput.deviceObject, while the two buffers, the rate range and
// the probe answer stay in g_ds. The play-buffer functions reach their DirectSound buffer through
// the SoundBuffer's platform pointer, which creation fills and release clears, so creation needs
// an open device. The rate range read at the open limits later frequency changes.
struct DirectSoundState {
    IDirectSound* device;
    IDirectSoundBuffer* primary;
    IDirectSoundBuffer* silent;
    int hardwareBuffers;      // cached probe answer
    // Set after a failed probe too, so that an answer of -1 is also kept.
    int hardwareProbed;
    DWORD minRate, maxRate;   // the secondary buffers' frequency range
};

DirectSoundState g_ds;

// Null for 0, no device, and for 1, which PlatformOpen stores when WASAPI is the output; only
// larger values are interface pointers.
IDirectSound* Device() {
    return g_SoundOutput.deviceObject > 1 ? reinterpret_cast<IDirectSound*>(g_SoundOutput.deviceObject) : nullptr;
}

// Gives null both for a null record and for one without a DirectSound buffer, so callers need a
// single test.
IDirectSoundBuffer* Dsb(const SoundBuffer* b) { return b ? static_cast<IDirectSoundBuffer*>(b->platform) : nullptr; }

DWORD StaticOrSoftware() { return g_SoundOutput.softwareBuffersWanted ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC; }
// The full set: rate, pan and volume control, sound that goes on when another program has the
// focus, and the more exact play position.
DWORD Attempt1Flags() {
    return StaticOrSoftware() | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
           DSBCAPS_GETCURRENTPOSITION2;
}
// The smaller set for devices that refuse the first. A buffer made with it has no rate control, so
// SetPlatformSoundBufferFrequency returns -1 for it.
DWORD Attempt2Flags() { return StaticOrSoftware() | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME; }

// Tries the full flags, then the smaller set, and returns null when both are refused. The caller
// owns the returned reference.
IDirectSoundBuffer* CreateSecondary(IDirectSound* ds, const WAVEFORMATEX* format, DWORD bytes) {
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    IDirectSoundBuffer* b = nullptr;
    desc.dwFlags = Attempt1Flags();
    if (SUCCEEDED(ds->CreateSoundBuffer(&desc, &b, nullptr)) && b) return b;
    b = nullptr;
    desc.dwFlags = Attempt2Flags();
    if (SUCCEEDED(ds->CreateSoundBuffer(&desc, &b, nullptr)) && b) return b;
    return nullptr;
}

// Zeroing the shared pointer makes Device() answer null from here on, so no later call reaches the
// released object.
void ReleaseDevice() {
    if (IDirectSound* ds = Device()) ds->Release();
    g_SoundOutput.deviceObject = 0;
}

void CreateSilentBuffer() {
    WAVEFORMATEX f;
    std::memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 22050;
    f.wBitsPerSample = 16;
    // One channel of 16 bits is 2 bytes a sample, and 22050 samples of 2 bytes make the 44100
    // bytes a second below.
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 44100;
    // 18000 bytes are 9000 samples, about 0.41 seconds of silence, which the loop repeats.
    IDirectSoundBuffer* b = CreateSecondary(Device(), &f, 18000);
    if (!b) {
        AddLogLineFormat(L"無音バッファの作成に失敗しました");
        return;
    }
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(b->Lock(0, 18000, &p1, &n1, &p2, &n2, 0))) {
        AddLogLineFormat(L"無音バッファのロックに失敗しました");
        b->Release();
        return;
    }
    // A new buffer's content is undefined and would be heard as noise; zero is silence for signed
    // 16-bit samples. The second region is null unless the lock wraps round the end.
    if (p1) std::memset(p1, 0, n1);
    if (p2) std::memset(p2, 0, n2);
    b->Unlock(p1, n1, p2, n2);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Stored only once it is filled, so the close finds either a buffer to stop and release or
    // null.
    g_ds.silent = b;
}

// Called once for each device found; TRUE asks for the next one, while FALSE would end the
// listing.
BOOL CALLBACK LogDirectSoundDeviceProc(LPGUID, LPCWSTR description, LPCWSTR module, LPVOID) {
    AddLogLineFormat(L"Module Name : %15s   Description : %s ", module ? module : L"", description ? description : L"");
    return TRUE;
}

const wchar_t* OkNo(DWORD flags, DWORD bit) { return (flags & bit) ? L"OK" : L"NO"; }

// Needs an open device, which FinishDirectSoundOutput checks first. The capabilities start zeroed,
// so a failed GetCaps reports zeros and NO instead of random values.
void LogDeviceReport() {
    DSCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    Device()->GetCaps(&caps);
    IncreaseLogIndent();
    AddLogLine(L"DirectSound デバイスを列挙します\n");
    IncreaseLogIndent();
    HMODULE dll = ::LoadLibraryW(L"DSound.DLL");
    if (!dll) {
        AddLogLine(L"DSOUND.DLL のロードに失敗しました\n");
        // Both indents taken above must be given back on an early return, or later log lines would
        // stay shifted.
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    using EnumFn = HRESULT(WINAPI*)(LPDSENUMCALLBACKW, LPVOID);
    auto enumerate = reinterpret_cast<EnumFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "DirectSoundEnumerateW")));
    if (!enumerate) {
        ::FreeLibrary(dll);
        AddLogLine(L"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    // The callback runs for the devices before this call returns, so the library can be freed at
    // the end.
    enumerate(&LogDirectSoundDeviceProc, nullptr);
    DecreaseLogIndent();
    AddLogLineFormat(L"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                     double(caps.dwMaxSecondarySampleRate) / 1000.0, double(caps.dwMinSecondarySampleRate) / 1000.0);
    // KB means 1000 bytes here: 65536 bytes are logged as 65.54KB.
    AddLogLineFormat(L"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", double(caps.dwTotalHwMemBytes) / 1000.0,
                     double(caps.dwFreeHwMemBytes) / 1000.0);
    AddLogLine(L"利用可能サンプリング精度\n");
    AddLogLineFormat(L"  Primary    16bit = %s  8bit = %s ", OkNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                     OkNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
    AddLogLineFormat(L"  Secondary  16bit = %s  8bit = %s \n", OkNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                     OkNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
    AddLogLine(L"利用可能チャンネル\n");
    AddLogLineFormat(L"  Primary    MONO = %s   STEREO = %s ", OkNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                     OkNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
    AddLogLineFormat(L"  Secondary  MONO = %s   STEREO = %s \n", OkNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                     OkNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    DecreaseLogIndent();
    ::FreeLibrary(dll);
}

} // namespace

// Creates the object through COM, initialises it, sets its cooperative level, makes the primary
// buffer and reads the rate range. A failure up to the primary buffer gives the device back and
// returns -1; a refused primary format is only logged.
int OpenDirectSoundOutput() {
    EnsureWindowsApi();
    AddLogLine(L"DirectSound の初期化を行います\n");
    AddLogLine(L"DirectSound インターフェースの取得を行います....  ");
    void* p = nullptr;
    if (!WinApi.CoCreateInstance ||
        FAILED(WinApi.CoCreateInstance(kCLSID_DirectSound, nullptr, CLSCTX_ALL, kIID_IDirectSound, &p)) || !p) {
        AddLogLine(L"DirectSoundインターフェースの取得に失敗しました\n");
        g_SoundOutput.deviceObject = 0;
        return -1;
    }
    auto* ds = static_cast<IDirectSound*>(p);
    g_SoundOutput.deviceObject = reinterpret_cast<uintptr_t>(ds);
    AddLogLine(L"成功\n");
    AddLogLine(L"引き続きインターフェースの初期化処理...  ");
    // An object made by CoCreateInstance is unusable until it is initialised; null picks the
    // default playback device.
    HRESULT hr = ds->Initialize(nullptr);
    if (FAILED(hr)) {
        AddLogLine(L"初期化に失敗しました\n");
        AddLogLineFormat(L"エラーコード %x", unsigned(hr));
        ReleaseDevice();
        return -1;
    }
    AddLogLine(L"成功\n");
    // The priority level is what allows SetFormat on the primary buffer below; at the normal level
    // that call is refused.
    if (FAILED(ds->SetCooperativeLevel(WinApi.GetDesktopWindow(), DSSCL_PRIORITY))) {
        AddLogLine(L"DirectSoundの協調レベルの設定に失敗しました\n");
        ReleaseDevice();
        return -1;
    }
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // DirectSound wants a primary buffer described with size 0 and no format, which the memset has
    // left in place; the format is set afterwards.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (g_SoundOutput.softwareBuffersWanted ? DSBCAPS_LOCSOFTWARE : 0);
    if (FAILED(ds->CreateSoundBuffer(&desc, &g_ds.primary, nullptr)) || !g_ds.primary) {
        g_ds.primary = nullptr;
        AddLogLine(L"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        ReleaseDevice();
        return -1;
    }
    DSCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    ds->GetCaps(&caps);
    // A device that names no range takes what every DirectSound buffer takes.
    g_ds.minRate = caps.dwMinSecondarySampleRate ? caps.dwMinSecondarySampleRate : DSBFREQUENCY_MIN;
    g_ds.maxRate = caps.dwMaxSecondarySampleRate ? caps.dwMaxSecondarySampleRate : DSBFREQUENCY_MAX;
    // Keeps the range in order, because std::clamp in the frequency setter requires a lower bound
    // not above the upper one.
    if (g_ds.maxRate < g_ds.minRate) g_ds.maxRate = g_ds.minRate;
    WAVEFORMATEX f;
    std::memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    f.nSamplesPerSec = 44100;
    // A device that tops out at 22050 Hz gets a 22050 Hz primary instead of 44100; an unknown
    // maximum of 0 changes nothing.
    if (caps.dwMaxSecondarySampleRate && caps.dwMaxSecondarySampleRate < f.nSamplesPerSec)
        f.nSamplesPerSec = caps.dwMaxSecondarySampleRate;
    f.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    // With 16 bits and two channels this is 4 bytes a frame, so 44100 Hz gives 176400 bytes a
    // second.
    f.nBlockAlign = WORD(f.wBitsPerSample / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    if (FAILED(g_ds.primary->SetFormat(&f)))
        AddLogLine(L"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

void FinishDirectSoundOutput() {
    // Both steps below call through the device pointer without testing it.
    if (!Device()) return;
    CreateSilentBuffer();
    LogDeviceReport();
}

// Also runs after DirectMusic made the device, when there may be no primary buffer, so each buffer
// is tested by itself. The buffers go before the device that made them.
int CloseDirectSoundOutput() {
    if (g_ds.primary) {
        g_ds.primary->Stop();
        g_ds.primary->Release();
        g_ds.primary = nullptr;
    }
    if (g_ds.silent) {
        g_ds.silent->Stop();
        g_ds.silent->Release();
        g_ds.silent = nullptr;
    }
    // The marker 1 of an own-mixing output is no interface.
    if (g_SoundOutput.deviceObject > 1) ReleaseDevice();
    g_SoundOutput.deviceObject = 0;
    // The next open may get another device, so the kept probe answer must not outlive this one.
    g_ds.hardwareProbed = 0;
    AddLogLine(L"DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int QueryDirectSoundHardwareBuffers() {
    if (g_ds.hardwareProbed) return g_ds.hardwareBuffers;
    EnsureWindowsApi();
    int answer = -1;
    if (IDirectSound* open = Device()) {
        // The open output answers for its own device.
        DSCAPS caps;
        std::memset(&caps, 0, sizeof caps);
        caps.dwSize = sizeof caps;
        if (SUCCEEDED(open->GetCaps(&caps))) answer = int(caps.dwMaxHwMixingAllBuffers);
        g_ds.hardwareBuffers = answer;
        g_ds.hardwareProbed = 1;
        return answer;
    }
    HMODULE dll = ::LoadLibraryW(L"dsound.dll");
    using CreateFn = HRESULT(WINAPI*)(LPCGUID, IDirectSound8**, IUnknown*);
    // A library that failed to load leaves this null, and the test below then reports it like a
    // missing function.
    auto create = dll ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "DirectSoundCreate8")))
                      : nullptr;
    IDirectSound8* ds = nullptr;
    if (!create || FAILED(create(nullptr, &ds, nullptr)) || !ds) {
        std::fputs("Failed to initialize DirectSound.\n", stdout);
    } else if (FAILED(ds->SetCooperativeLevel(WinApi.GetDesktopWindow(), DSSCL_NORMAL))) {
        std::fputs("Failed to set cooperative level.\n", stdout);
    } else {
        DSCAPS caps;
        std::memset(&caps, 0, sizeof caps);
        caps.dwSize = sizeof caps;
        if (FAILED(ds->GetCaps(&caps))) std::fputs("Failed to get device capabilities.\n", stdout);
        else answer = int(caps.dwMaxHwMixingAllBuffers);
    }
    // The interface's code lives in the library, so the object must be released before the library
    // is freed.
    if (ds) ds->Release();
    if (dll) ::FreeLibrary(dll);
    g_ds.hardwareBuffers = answer;
    g_ds.hardwareProbed = 1;
    return answer;
}


// Turns the volume into a level from 0 to 10000, splits it into left and right by pan, then hands
// DirectSound the louder side as volume and the ratio of the sides as pan. For volume -2000 and
// pan 5000 the level is 8000, left 4000 and right 8000, which gives pan 5000 and volume -2000.
void ComputeDirectSoundPanVolume(int volume, int pan, int channels, int* outPan, int* outVolume) {
    int v = volume < -10000 ? -10000 : volume > 0 ? 0 : volume;
    // The left and right split fits only mono and stereo, so more channels get the held volume and
    // the pan unchanged.
    if (channels > 2) {
        *outVolume = v;
        *outPan = pan;
        return;
    }
    int c = v + 10000;
    int left = c * (pan < 0 ? 10000 : 10000 - pan) / 10000;
    int right = c * (pan < 0 ? pan + 10000 : 10000) / 10000;
    int p = 0;
    // The divisor is the larger side and thus above 0. At the lowest volume both sides are 0,
    // neither branch runs and the pan stays 0.
    if (left > right) p = -10000 - int((-10000.0f / float(left)) * float(right));
    else if (right > left) p = 10000 - int((10000.0f / float(right)) * float(left));
    *outPan = p;
    *outVolume = (left > right ? left : right) - 10000;
}

// With a source, size and format are ignored, since the duplicate takes both from it. The platform
// pointer is written only on success.
int CreatePlatformSoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source) {
    IDirectSound* ds = Device();
    if (!buffer || !ds) return -1;
    IDirectSoundBuffer* b = nullptr;
    if (source) {
        // A copy plays the source's data: DirectSound shares it.
        IDirectSoundBuffer* from = Dsb(source);
        if (!from || FAILED(ds->DuplicateSoundBuffer(from, &b)) || !b) return -1;
    } else {
        if (!format || byteSize <= 0) return -1;
        WAVEFORMATEX f;
        // The record is copied byte for byte, so SoundWaveFormat must be at least as large as
        // WAVEFORMATEX and laid out like it.
        std::memcpy(&f, format, sizeof f);
        // No extra format bytes follow this local copy, so none may be announced.
        f.cbSize = 0;
        b = CreateSecondary(ds, &f, DWORD(byteSize));
        if (!b) return -1;
    }
    // The record owns this reference until ReleasePlatformSoundBuffer. An earlier pointer is
    // overwritten here, not released.
    buffer->platform = b;
    return 0;
}

// Clearing the pointer makes a second release harmless, and later calls on the record fail with
// -1.
int ReleasePlatformSoundBuffer(SoundBuffer* buffer) {
    if (IDirectSoundBuffer* b = Dsb(buffer)) b->Release();
    if (buffer) buffer->platform = nullptr;
    return 0;
}

// Starts at the buffer's current position, not at its beginning; a restart needs
// SetPlatformSoundBufferPosition first.
int PlayPlatformSoundBuffer(SoundBuffer* buffer, int loop) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b) return -1;
    return SUCCEEDED(b->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? 0 : -1;
}

// The position stays where it stopped, so the next play goes on from there. The second argument
// matters only to the XAudio2 counterpart.
int StopPlatformSoundBuffer(SoundBuffer* buffer, int) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b) return -1;
    b->Stop();
    return 0;
}

int IsPlatformSoundBufferPlaying(const SoundBuffer* buffer) {
    IDirectSoundBuffer* b = Dsb(buffer);
    DWORD status = 0;
    if (!b || FAILED(b->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int LockPlatformSoundBuffer(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first,
                            SoundBufferRegion* second) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b || !first || !second || offset < 0 || size < 0) return -1;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer is a ring, so a range past its end comes back in two parts: 4000 bytes from
    // offset 16000 of an 18000-byte buffer give 2000 at the end and 2000 at the start.
    if (FAILED(b->Lock(DWORD(offset), DWORD(size), &p1, &n1, &p2, &n2, 0))) return -1;
    first->data = p1;
    first->bytes = int(n1);
    second->data = p2;
    second->bytes = p2 ? int(n2) : 0;
    return 0;
}

// Takes the regions that the lock filled in; a null or empty second region means that the range
// did not wrap.
int UnlockPlatformSoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b || !first) return -1;
    void* p2 = second ? second->data : nullptr;
    DWORD n2 = second && second->data ? DWORD(second->bytes) : 0;
    return SUCCEEDED(b->Unlock(first->data, DWORD(first->bytes), p2, n2)) ? 0 : -1;
}

int SetPlatformSoundBufferFrequency(SoundBuffer* buffer, int hz) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b || hz < 0) return -1;
    // DirectSound refuses a rate outside the device's range and keeps the
    // old one: such a rate plays at the nearest one the device takes, and
    // the buffer's record says so. 0 asks for the data's own rate.
    DWORD rate = DWORD(hz);
    if (rate != DSBFREQUENCY_ORIGINAL) {
        // The range is still 0 if OpenDirectSoundOutput has not filled it, as when DirectMusic
        // made the device, so DirectSound's general limits step in. With a range of 8000 to 48000,
        // a wish for 96000 plays and is recorded as 48000.
        rate = std::clamp(rate, g_ds.minRate ? g_ds.minRate : DSBFREQUENCY_MIN,
                          g_ds.maxRate ? g_ds.maxRate : DSBFREQUENCY_MAX);
        buffer->frequency = int(rate);
    }
    return SUCCEEDED(b->SetFrequency(rate)) ? 0 : -1;
}

int GetPlatformSoundBufferFrequency(const SoundBuffer* buffer) {
    IDirectSoundBuffer* b = Dsb(buffer);
    DWORD hz = 0;
    if (!b || FAILED(b->GetFrequency(&hz))) return -1;
    return int(hz);
}

int ApplyPlatformSoundBufferVolumePan(SoundBuffer* buffer) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b) return -1;
    int pan = 0, volume = 0;
    int v = buffer->volume[0];
    // The volume is turned into a linear gain, multiplied by the 3D factors and turned back.
    // Volume -2000 is gain 0.1; with factors 0.5 and -0.5 it falls to 0.025, which is -3204.
    if (buffer->is3D && buffer->format.channels <= 2) {
        // Distance, cone and a source on the left lower the level.
        float g = std::pow(10.0f, float(v) / 2000.0f);
        if (buffer->factor3D[1] < 0.0f) g *= buffer->factor3D[1] + 1.0f;
        g *= buffer->factor3D[0];
        // A gain of 0 has no logarithm, so it is mapped to the lowest volume directly.
        v = g > 0.0f ? int(2000.0f * std::log10(g)) : -10000;
    }
    ComputeDirectSoundPanVolume(v, buffer->pan, buffer->format.channels, &pan, &volume);
    b->SetPan(pan);
    b->SetVolume(volume);
    return 0;
}

// The factors must be fresh before the volume is applied, since that step only reads them.
int ApplyPlatformSound3D(SoundBuffer* buffer) {
    if (!Dsb(buffer)) return -1;
    ComputeSoundBuffer3DFactors(buffer->position3D, buffer->radius3D, buffer->factor3D);
    return ApplyPlatformSoundBufferVolumePan(buffer);
}

int GetPlatformSoundBufferPosition(const SoundBuffer* buffer, int* playBytes, int* writeBytes) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b) return -1;
    DWORD play = 0, write = 0;
    // Bytes between the play and the write position are already committed to the device; new data
    // belongs at or after the write position.
    b->GetCurrentPosition(&play, &write);
    if (playBytes) *playBytes = int(play);
    if (writeBytes) *writeBytes = int(write);
    return 0;
}

// The position counts bytes, not samples: sample 100 of 16-bit stereo is byte 400.
int SetPlatformSoundBufferPosition(SoundBuffer* buffer, int bytes) {
    IDirectSoundBuffer* b = Dsb(buffer);
    if (!b) return -1;
    b->SetCurrentPosition(DWORD(bytes));
    return 0;
}

} // namespace DuZiz
