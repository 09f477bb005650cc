// WASAPI output: open (endpoint, share mode, format, latency), the render
// thread, the clock, close and the default-device change.
#include "sound_movie/sound_output_wasapi.h"
#include "core/win_api.h"
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <cstring>
#include <new>
#include "core/log.h"
#include "sound_movie/mixer.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Runs a WASAPI stream on the default render endpoint and keeps it filled from a thread of its
// own. OpenWasapiOutput builds up g_wasapi step by step, stores the stream format in g_SoundOutput
// for the mixer, and creates the render thread once the buffer, the renderer and the mixer's work
// buffer exist. A failing step releases what was acquired, so a later open starts from null
// pointers. The notification client just raises deviceChanged; ReopenWasapiOnDeviceChange turns
// that into a close and an open. The close has to join the render thread before it releases the
// interfaces that thread calls.
class NotificationClient;

// A null pointer or handle here means "not acquired", which is how ReleaseAll can clean up after
// an open that stopped at an arbitrary step.
struct WasapiState {
    IMMDeviceEnumerator* enumerator;
    NotificationClient* notify;
    IMMDevice* device;
    IAudioClient* client;
    IAudioClock* clock;
    IAudioRenderClient* render;
    // Created in exclusive mode alone; shared mode sleeps between passes and leaves it null.
    HANDLE event;
    HANDLE thread;
    // Loop condition of the render thread: set before the thread is created, cleared by the close
    // before it waits for the thread.
    volatile LONG running;
    // In 100 ns units: 100000 is 10 ms. It sizes the device buffer and, in shared mode, sets the
    // sleep of the render thread.
    int64_t latency;
    int64_t defaultPeriod, minimumPeriod;
    // Size the device actually granted, read back after Initialize; the shared loop subtracts the
    // padding from it.
    uint32_t bufferFrames;
    int exclusive;
    int open;
    // Written from the audio service's thread and taken on the main thread, hence the interlocked
    // access.
    volatile LONG deviceChanged;
    // Allocated by GetMixFormat and owned here until CoTaskMemFree, either at the end of a
    // successful open or in ReleaseAll.
    WAVEFORMATEX* mixFormat;
};

WasapiState g_wasapi;

// The notification client: only a default render-device change matters,
// and it only raises a flag for the main thread.
class NotificationClient : public IMMNotificationClient {
public:
    // Answers for the two interfaces this object has and takes a reference for the caller, as COM
    // demands; for other ids the out pointer is nulled.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, kIID_IUnknown) || IsEqualIID(riid, kIID_IMMNotificationClient)) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    // Called on a thread of the audio service. Closing the output from here would unregister the
    // client inside its own callback, which the device API forbids, so the work is left to the
    // main thread.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        NotifyWasapiDefaultDeviceChanged(int(flow), int(role));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    virtual ~NotificationClient() = default;

private:
    // Starts at 1 for the creator's own reference, which ReleaseAll gives back through
    // w.notify->Release.
    LONG refs_ = 1;
};

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
template <class T>
void ReleaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Views the raw format bytes as the extensible form. A shorter WAVEFORMATEX can be read through it
// too, as the bytes behind it were zeroed before the copy.
WAVEFORMATEXTENSIBLE& StreamFormat() { return *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(g_SoundOutput.streamFormat); }

// Releases in reverse order of acquisition; the state is all zero after.
void ReleaseAll() {
    WasapiState& w = g_wasapi;
    ReleaseCom(w.render);
    if (w.event) WinApi.CloseHandle(w.event);
    w.event = nullptr;
    ReleaseCom(w.clock);
    ReleaseCom(w.client);
    ReleaseCom(w.device);
    // Must come while the enumerator is still held, since the call goes through it, and before the
    // client's own reference is dropped below.
    if (w.enumerator && w.notify) w.enumerator->UnregisterEndpointNotificationCallback(w.notify);
    ReleaseCom(w.enumerator);
    if (w.notify) w.notify->Release();
    w.notify = nullptr;
    if (w.mixFormat && WinApi.CoTaskMemFree) WinApi.CoTaskMemFree(w.mixFormat);
    w.mixFormat = nullptr;
}

// Releases, logs and answers -1. A hard failure gives WASAPI up for the
// run; an exclusive one lets the caller try shared mode next.
int Fail(const wchar_t* line, bool hard) {
    // Leaves w.exclusive alone, so the test below still sees the mode that failed.
    ReleaseAll();
    DecreaseLogIndent();
    // A null line means that the caller has already logged the error code.
    if (line) AddLogLine(line);
    // In shared mode even a soft failure counts as hard: there is no further mode to try.
    if (hard || !g_wasapi.exclusive) {
        g_SoundOutput.wasapiFailed = 1;
        g_SoundOutput.ownMixing = 0;
    } else {
        AddLogLine(L"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
        // With the wish cleared, the next call of OpenWasapiOutput takes the shared branch.
        g_SoundOutput.wasapiExclusiveWanted = 0;
    }
    g_wasapi.exclusive = 0;
    g_wasapi.open = 0;
    return -1;
}

// The exclusive-mode format table: sample rates outside, layouts inside.
constexpr int kExclusiveRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// Container is the space a sample takes, valid the bits used in it: {32, 24, 0} is a 24-bit
// integer sample in 4 bytes.
struct Layout {
    int container, valid, isFloat;
};
constexpr Layout kExclusiveLayouts[] = {{16, 16, 0}, {24, 24, 0}, {32, 24, 0}, {32, 32, 0}, {32, 32, 1}};
constexpr int kLayoutCount = 5;
constexpr int kRateCount = 6;

// Writes a complete stereo format into g_SoundOutput.streamFormat; callers that go on to mix must
// then run FillMixerFormat.
void SetExtensible(int rate, const Layout& l) {
    WAVEFORMATEXTENSIBLE& f = StreamFormat();
    std::memset(&f, 0, sizeof f);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.wBitsPerSample = WORD(l.container);
    // Bytes per frame: a 24-bit container gives 24 * 2 / 8 = 6, and at 44100 Hz 264600 bytes per
    // second below.
    f.Format.nBlockAlign = WORD(l.container * 2 / 8);
    f.Format.nAvgBytesPerSec = DWORD(rate) * f.Format.nBlockAlign;
    // The size of the fields that WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX.
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = WORD(l.valid);
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = l.isFloat ? kSubtypeIeeeFloat : kSubtypePcm;
}

// The mixer's view of the stream format.
void FillMixerFormat() {
    const WAVEFORMATEXTENSIBLE& f = StreamFormat();
    SoundMixerFormat& m = g_SoundOutput.mixerFormat;
    m.channels = f.Format.nChannels;
    m.samplesPerSec = int(f.Format.nSamplesPerSec);
    m.containerBits = f.Format.wBitsPerSample;
    // Valid bits and sub-format exist only when the tag says extensible and the extra 22 bytes are
    // really there.
    bool extensible = f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.Format.cbSize >= 22;
    // A valid-bit count of 0 falls back to the container size.
    m.validBits = extensible && f.Samples.wValidBitsPerSample ? f.Samples.wValidBitsPerSample : f.Format.wBitsPerSample;
    m.floatFlag = extensible ? (IsEqualGUID(f.SubFormat, kSubtypeIeeeFloat) ? 1 : 0)
                             : (f.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 1 : 0);
    g_SoundOutput.mixerBigEndian = 0;
}

// In exclusive event mode WASAPI wants buffer duration and period to be equal, so the latency is
// passed twice; shared mode requires a period of 0.
HRESULT InitializeClient() {
    WasapiState& w = g_wasapi;
    return w.client->Initialize(w.exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED,
                                w.exclusive ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0, REFERENCE_TIME(w.latency),
                                w.exclusive ? REFERENCE_TIME(w.latency) : 0,
                                reinterpret_cast<WAVEFORMATEX*>(g_SoundOutput.streamFormat), nullptr);
}

// An audio client whose Initialize failed is replaced by a fresh one before the next attempt. On
// failure w.client stays null, which ReleaseAll accepts.
bool ReactivateClient() {
    WasapiState& w = g_wasapi;
    ReleaseCom(w.client);
    void* p = nullptr;
    if (FAILED(w.device->Activate(kIID_IAudioClient, CLSCTX_ALL, nullptr, &p)) || !p) return false;
    w.client = static_cast<IAudioClient*>(p);
    return true;
}

// Mixes `frames` frames into a device buffer. Channels past the second
// get silence.
void MixInto(BYTE* data, UINT32 frames) {
    const WAVEFORMATEX& f = StreamFormat().Format;
    // The mixer writes just two channels, so the rest of each frame would otherwise keep old
    // bytes.
    if (f.nChannels > 2) std::memset(data, 0, size_t(frames) * f.nBlockAlign);
    // The right channel starts one container after the left and both advance by a whole frame: six
    // float channels give offsets 0 and 4 with a stride of 24.
    MixSoundBuffers(data, data + f.wBitsPerSample / 8, f.nBlockAlign, int(frames));
}

// Exclusive mode refills the whole buffer on each device event; shared mode wakes on a timer and
// tops up whatever has been played. A failed call skips the pass and the loop tries again.
DWORD WINAPI RenderThread(void*) {
    WasapiState& w = g_wasapi;
    if (w.exclusive) {
        while (w.running) {
            // The timeout lets the loop look at running again when the device sends no event, so a
            // close can wait up to about two seconds here.
            if (WinApi.WaitForSingleObject(w.event, 2000) != WAIT_OBJECT_0) continue;
            UINT32 frames = 0;
            if (FAILED(w.client->GetBufferSize(&frames))) continue;
            BYTE* data = nullptr;
            if (SUCCEEDED(w.render->GetBuffer(frames, &data))) {
                MixInto(data, frames);
                w.render->ReleaseBuffer(frames, 0);
            }
        }
        return 0;
    }
    // Half the latency in milliseconds: 100000 / 20000 = 5 ms for a 10 ms latency, so the thread
    // returns before the buffer has drained.
    int sleepMs = int(w.latency / 20000);
    if (sleepMs < 1) sleepMs = 1;
    while (w.running) {
        WinApi.Sleep(DWORD(sleepMs));
        UINT32 padding = 0;
        if (FAILED(w.client->GetCurrentPadding(&padding))) continue;
        // Padding is what still waits to be played: with 1056 frames in the buffer and 480
        // pending, 576 are mixed now.
        UINT32 free = w.bufferFrames > padding ? w.bufferFrames - padding : 0;
        if (!free) continue;
        BYTE* data = nullptr;
        if (SUCCEEDED(w.render->GetBuffer(free, &data))) {
            MixInto(data, free);
            w.render->ReleaseBuffer(free, 0);
        }
    }
    return 0;
}

} // namespace

// Recomputes the sleep with the render thread's formula, so the two have to change together.
// deviceChanged is read without being cleared.
WasapiOutputInfo GetWasapiOutputInfo() {
    const WasapiState& w = g_wasapi;
    WasapiOutputInfo i{};
    i.open = w.open;
    i.exclusive = w.exclusive;
    i.latency = w.latency;
    i.defaultPeriod = w.defaultPeriod;
    i.minimumPeriod = w.minimumPeriod;
    i.bufferFrames = w.bufferFrames;
    int sleepMs = int(w.latency / 20000);
    i.renderSleepMs = sleepMs < 1 ? 1 : sleepMs;
    i.deviceChanged = int(w.deviceChanged);
    return i;
}

// Example: 448 frames at 48000 Hz give 4480000000 / 48000 = 93333 units, about 9.333 ms.
int64_t WasapiAlignedLatency(uint32_t frames, uint32_t rate) {
    // frames x 10,000,000 fits in 64 bits for any 32-bit frame count.
    return rate ? int64_t(uint64_t(frames) * 10000000ull / rate) : 0;
}

void NotifyWasapiDefaultDeviceChanged(int flow, int role) {
    // Windows reports a change once per role; just the flow and role that the open asks for count.
    if (flow == eRender && role == eConsole) InterlockedExchange(&g_wasapi.deviceChanged, 1);
}

// Expects a closed output: it overwrites the pointers in g_wasapi without releasing them. After a
// failed exclusive attempt that cleared wasapiExclusiveWanted, calling it again tries shared mode.
int OpenWasapiOutput() {
    EnsureWindowsApi();
    WasapiState& w = g_wasapi;
    SoundOutputState& o = g_SoundOutput;
    w.exclusive = o.wasapiExclusiveWanted ? 1 : 0;
    o.ownMixing = 1;
    AddLogLine(L"WASAPI の初期化を行います\n");
    IncreaseLogIndent();

    void* p = nullptr;
    if (!WinApi.CoCreateInstance ||
        FAILED(WinApi.CoCreateInstance(kCLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, kIID_IMMDeviceEnumerator, &p)) ||
        !p)
        return Fail(L"IMMDeviceEnumerator の取得に失敗しました\n", true);
    w.enumerator = static_cast<IMMDeviceEnumerator*>(p);

    w.notify = new (std::nothrow) NotificationClient();
    // Optional: without a client the output still opens, but does not learn of a changed default
    // device.
    if (w.notify) w.enumerator->RegisterEndpointNotificationCallback(w.notify);

    if (FAILED(w.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &w.device)) || !w.device)
        return Fail(L"IMMDevice の取得に失敗しました\n", true);

    // The property store serves the device name in the log alone, so its failures do not stop the
    // open.
    IPropertyStore* store = nullptr;
    if (SUCCEEDED(w.device->OpenPropertyStore(STGM_READ, &store)) && store) {
        PROPVARIANT name;
        std::memset(&name, 0, sizeof name);
        if (SUCCEEDED(store->GetValue(kPKEY_Device_FriendlyName, &name))) {
            if (name.vt == VT_LPWSTR && name.pwszVal) AddLogLineFormat(L"デバイス名 : %s", name.pwszVal);
            // Frees the string that GetValue allocated, hence after the log line that prints it.
            if (WinApi.PropVariantClear) WinApi.PropVariantClear(&name);
        }
        store->Release();
    }

    p = nullptr;
    if (FAILED(w.device->Activate(kIID_IAudioClient, CLSCTX_ALL, nullptr, &p)) || !p)
        return Fail(L"オーディオクライアントの取得に失敗しました\n", true);
    w.client = static_cast<IAudioClient*>(p);

    REFERENCE_TIME def = 0, min = 0;
    w.client->GetDevicePeriod(&def, &min);
    w.defaultPeriod = def;
    w.minimumPeriod = min;
    AddLogLineFormat(L"デフォルト遅延時間 : %.3f ms", double(def) / 10000.0);
    AddLogLineFormat(L"最小遅延時間       : %.3f ms", double(min) / 10000.0);
    // A negative override means the default period. A value below the device minimum is raised to
    // it: 10000 with a minimum of 30000 becomes 30000.
    if (o.wasapiOverride && o.wasapiOverrideLatency >= 0)
        w.latency = o.wasapiOverrideLatency < min ? min : o.wasapiOverrideLatency;
    else
        w.latency = def;
    AddLogLineFormat(L"遅延時間           : %.3f ms", double(w.latency) / 10000.0);

    if (w.exclusive) {
        int rate = o.wasapiOverride && o.wasapiOverrideRate > 0 ? o.wasapiOverrideRate : 44100;
        SetExtensible(rate, kExclusiveLayouts[0]);
        auto* f = reinterpret_cast<WAVEFORMATEX*>(o.streamFormat);
        // Compared with S_OK because S_FALSE, a success code as well, does not mean that the
        // format is accepted.
        if (w.client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, f, nullptr) != S_OK) {
            AddLogLineFormat(L"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます");
            bool found = false;
            // Both loops end on the first hit, which leaves the accepted format in streamFormat.
            for (int r = 0; r < kRateCount && !found; ++r)
                for (int l = 0; l < kLayoutCount && !found; ++l) {
                    SetExtensible(kExclusiveRates[r], kExclusiveLayouts[l]);
                    found = w.client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, f, nullptr) == S_OK;
                }
            if (!found) {
                AddLogLine(L"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
                ReleaseAll();
                DecreaseLogIndent();
                AddLogLine(L"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
                o.wasapiExclusiveWanted = 0;
                w.exclusive = 0;
                return -1;
            }
        }
    } else {
        if (FAILED(w.client->GetMixFormat(&w.mixFormat)) || !w.mixFormat)
            return Fail(L"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n", true);
        std::memset(o.streamFormat, 0, sizeof o.streamFormat);
        // An extensible mix format gives 18 + 22 = 40 bytes and fills the storage; a plain one
        // copies 18 plus its cbSize.
        size_t bytes = sizeof(WAVEFORMATEX) + w.mixFormat->cbSize;
        if (bytes > sizeof o.streamFormat) bytes = sizeof o.streamFormat;
        std::memcpy(o.streamFormat, w.mixFormat, bytes);
        if (bytes < sizeof(WAVEFORMATEX) + 22) StreamFormat().Format.cbSize = WORD(bytes - sizeof(WAVEFORMATEX));
    }
    // Must follow the final choice of streamFormat and precede the log lines, which read the
    // mixer's view.
    FillMixerFormat();
    LogSoundOutputFormatLines();

    bool formatChanged = false;
    HRESULT hr = InitializeClient();
    if (FAILED(hr) && hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        AddLogLineFormat(L"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
        UINT32 frames = 0;
        // After this particular error the client reports the aligned frame count it would accept,
        // and the latency is recomputed from that.
        w.client->GetBufferSize(&frames);
        AddLogLineFormat(L"オーディオクライアントのバッファサンプル数 : %d sample", int(frames));
        w.latency = WasapiAlignedLatency(frames, StreamFormat().Format.nSamplesPerSec);
        AddLogLineFormat(L"調整後の遅延時間   : %.1f μs ( %.3f ms )", double(w.latency) / 10.0,
                         double(w.latency) / 10000.0);
        if (!ReactivateClient()) return Fail(L"オーディオクライアントの再取得に失敗しました\n", false);
        hr = InitializeClient();
        if (FAILED(hr)) {
            AddLogLineFormat(L"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", unsigned(hr));
            return Fail(nullptr, false);
        }
    } else if (FAILED(hr) && !w.exclusive) {
        AddLogLineFormat(L"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", unsigned(hr));
        return Fail(nullptr, true);
    } else if (FAILED(hr)) {
        // The device refused a format it had claimed to support, so all 6 * 5 = 30 table entries
        // are tried for real. The first pass uses entry 0,0 and later ones advance the layout,
        // then the rate.
        int r = 0, l = 0;
        for (;;) {
            // Doubles as the first-pass marker and as the reason to log the format again further
            // down.
            if (!formatChanged) {
                formatChanged = true;
            } else if (++l == kLayoutCount) {
                l = 0;
                if (++r == kRateCount) break;
            }
            SetExtensible(kExclusiveRates[r], kExclusiveLayouts[l]);
            FillMixerFormat();
            if (!ReactivateClient()) return Fail(L"オーディオクライアントの再取得に失敗しました\n", false);
            hr = InitializeClient();
            if (SUCCEEDED(hr)) break;
        }
        if (FAILED(hr)) {
            AddLogLineFormat(L"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", unsigned(hr));
            return Fail(nullptr, false);
        }
    }

    p = nullptr;
    if (FAILED(w.client->GetService(kIID_IAudioClock, &p)) || !p)
        return Fail(L"オーディオクロックの取得に失敗しました\n", true);
    w.clock = static_cast<IAudioClock*>(p);

    if (formatChanged) {
        AddLogLineFormat(L"フォーマットに変更があったためフォーマット情報を再出力");
        LogSoundOutputFormatLines();
    }

    if (w.exclusive) {
        // Auto-reset, so each wait of the render thread consumes one signal. The handle must be
        // set before Start in event mode.
        w.event = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!w.event) return Fail(L"イベントオブジェクトの作成に失敗しました\n", false);
        if (FAILED(w.client->SetEventHandle(w.event))) return Fail(L"イベントオブジェクトの設定に失敗しました\n", false);
    }

    p = nullptr;
    if (FAILED(w.client->GetService(kIID_IAudioRenderClient, &p)) || !p)
        return Fail(L"オーディオレンダラーの取得に失敗しました\n", false);
    w.render = static_cast<IAudioRenderClient*>(p);

    UINT32 frames = 0;
    w.client->GetBufferSize(&frames);
    w.bufferFrames = frames;
    BYTE* data = nullptr;
    // Queues a buffer of silence, so that the stream does not begin with undefined data.
    if (frames && SUCCEEDED(w.render->GetBuffer(frames, &data)) && data) {
        std::memset(data, 0, size_t(frames) * StreamFormat().Format.nBlockAlign);
        w.render->ReleaseBuffer(frames, 0);
    }

    // Sized for the whole device buffer, the most the render thread requests in one pass.
    if (AllocMixerWorkBuffer(g_SoundOutput.mixerFormat.floatFlag, int(frames)) < 0)
        return Fail(L"自前ミキシング作業用バッファの確保に失敗しました\n", true);

    // Set before the thread is created; a thread that found 0 here would end at once.
    w.running = 1;
    w.thread = WinApi.CreateThread(nullptr, 0, &RenderThread, nullptr, 0, nullptr);
    if (!w.thread) {
        w.running = 0;
        return Fail(L"オーディオ再生用スレッドの作成に失敗しました\n", true);
    }
    WinApi.SetThreadPriority(w.thread, THREAD_PRIORITY_TIME_CRITICAL);

    if (w.mixFormat && WinApi.CoTaskMemFree) WinApi.CoTaskMemFree(w.mixFormat);
    w.mixFormat = nullptr;
    w.client->Start();
    AddLogLineFormat(w.exclusive ? L"動作モード         : 排他モード" : L"動作モード         : 共有モード");
    DecreaseLogIndent();
    AddLogLine(L"WASAPI の初期化は正常に終了しました\n");
    w.open = 1;
    return 0;
}

// Reads nothing but g_SoundOutput.mixerFormat, so it needs that filled first; the waveOut open
// uses it as well.
void LogSoundOutputFormatLines() {
    const SoundMixerFormat& m = g_SoundOutput.mixerFormat;
    AddLogLineFormat(L"チャンネル数  　   : %d ch", m.channels);
    AddLogLineFormat(L"量子化ビット深度   : %d bit", m.containerBits);
    AddLogLineFormat(L"有効ビット深度　   : %d bit", m.validBits);
    AddLogLineFormat(L"サンプリングレート : %d Hz", m.samplesPerSec);
    AddLogLine(m.floatFlag ? L"データ形式         : 浮動小数点型\n" : L"データ形式         : 整数型\n");
}

int CloseWasapiOutput() {
    EnsureWindowsApi();
    WasapiState& w = g_wasapi;
    // The thread must be gone before Stop and the releases below, because it calls client and
    // render without a lock.
    if (w.thread) {
        w.running = 0;
        WinApi.WaitForSingleObject(w.thread, INFINITE);
        WinApi.CloseHandle(w.thread);
        w.thread = nullptr;
    }
    if (w.client) w.client->Stop();
    ReleaseAll();
    // Also clears latency, mode and a pending deviceChanged, so the next open starts from zero.
    std::memset(&w, 0, sizeof w);
    return 0;
}

// Position divided by frequency is the time in seconds: 96000 at 48000 is 2 s. Both go through
// locals, so a failure leaves the caller's values untouched.
int GetWasapiClockPosition(uint64_t* position, uint64_t* frequency) {
    IAudioClock* clock = g_wasapi.clock;
    if (!clock || !position || !frequency) return -1;
    UINT64 f = 0, pos = 0;
    if (FAILED(clock->GetFrequency(&f)) || FAILED(clock->GetPosition(&pos, nullptr))) return -1;
    *frequency = f;
    *position = pos;
    return 0;
}

int ReopenWasapiOnDeviceChange() {
    // Reads and clears the flag in one atomic step, so several notifications since the last call
    // lead to a single re-open.
    if (!InterlockedExchange(&g_wasapi.deviceChanged, 0)) return 0;
    CloseWasapiOutput();
    OpenWasapiOutput();
    return 0;
}

} // namespace DuZiz
