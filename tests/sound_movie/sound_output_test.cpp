// The platform output: the choice among WASAPI, DirectSound and silence
// (refusals injected through the Windows API table), WASAPI's device-change
// re-open, DirectSound's pan and volume, the streaming thread's life, and
// the MCI music hooks.
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "sound_create_support.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_output_dsound.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_output_platform.h"
#include "sound_movie/sound_output_wasapi.h"
#include "sound_movie/sound_stream_thread.h"
#include "test_support.h"
#include <mmdeviceapi.h>
#include <dsound.h>
#include <atomic>
#include <string>

using namespace DuZiz;
using namespace sound_test;

namespace {

// Drives sound start-up, playback, device change and shutdown through the real Windows audio
// interfaces, steering them by replacing entries in the Windows API table. Global flags tell
// FakeCoCreateInstance which classes to refuse and whether to wrap the DirectSound device in a
// ShapedDevice, so a case sets them before InitSoundSystem creates the device. The PlatformOutput
// fixture installs that function, clears the flags around each case and closes the system
// afterwards. The streaming-thread cases count refills and handles instead, and the MCI cases
// record commands or count calls without playing music.
int LogCount(const ScratchLog& log, const wchar_t* text) {
    const std::string all = LogText(log), t = test_support::Narrow(text);
    int n = 0;
    for (size_t at = all.find(t); at != std::string::npos; at = all.find(t, at + 1)) ++n;
    return n;
}

// Globals, because the functions that read them are entered in the API table as bare pointers and
// can carry no state. The two refusal flags matter when an object is created. The two shaping
// flags are read then and again on later calls to the wrapped device.
bool g_refuseEnumerator = false;
bool g_refuseDirectSound = false;
bool g_softwareOnlyDevice = false;
bool g_noFrequencyControl = false;
// The real DirectSound device, shaped as the case asks: one that reports no
// hardware mixing buffers, as a software-only device does, or one whose
// buffers take no frequency control; everything else goes to the real one.
class ShapedDevice final : public IDirectSound {
public:
    // Takes over the caller's reference to the real device without adding one. The last Release
    // gives it back.
    explicit ShapedDevice(IDirectSound* real) : real_(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Both identities answer with the wrapper itself, so querying for IDirectSound again
        // cannot slip past the shaping. Other interfaces come straight from the real device.
        if (IsEqualGUID(riid, kIID_IDirectSound) || IsEqualGUID(riid, kIID_IUnknown)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        return real_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        ULONG n = --refs_;
        if (!n) {
            real_->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC d, LPDIRECTSOUNDBUFFER* b, LPUNKNOWN o) override {
        // Counts attempts, including those refused on the next line. Copies made through
        // DuplicateSoundBuffer are not counted.
        ++created;
        // Only a request that asks for frequency control is refused. The rate test still expects a
        // platform buffer, which therefore has to come from a request without that flag.
        if (g_noFrequencyControl && d && (d->dwFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        return real_->CreateSoundBuffer(d, b, o);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
        // The real device fills the structure first, so that all fields other than the mixing
        // counts stay true to the hardware. The counts are then overwritten with zero.
        HRESULT hr = real_->GetCaps(caps);
        if (!g_softwareOnlyDevice) return hr;
        caps->dwMaxHwMixingAllBuffers = caps->dwMaxHwMixingStaticBuffers = caps->dwMaxHwMixingStreamingBuffers = 0;
        caps->dwFreeHwMixingAllBuffers = caps->dwFreeHwMixingStaticBuffers = caps->dwFreeHwMixingStreamingBuffers = 0;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER a, LPDIRECTSOUNDBUFFER* b) override {
        return real_->DuplicateSoundBuffer(a, b);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND w, DWORD l) override { return real_->SetCooperativeLevel(w, l); }
    HRESULT STDMETHODCALLTYPE Compact() override { return real_->Compact(); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD c) override { return real_->GetSpeakerConfig(c); }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD c) override { return real_->SetSpeakerConfig(c); }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID g) override { return real_->Initialize(g); }
    // Shared by all instances and not reset by the fixture: a case that checks it sets it to 0
    // itself.
    static inline int created = 0;

private:
    IDirectSound* real_;
    ULONG refs_ = 1;
};

// Stands in the CoCreateInstance slot of the table for every PlatformOutput case. With all flags
// clear it passes the call through unchanged.
HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, void** out) {
    if ((g_refuseEnumerator && IsEqualGUID(clsid, kCLSID_MMDeviceEnumerator)) ||
        (g_refuseDirectSound && IsEqualGUID(clsid, kCLSID_DirectSound))) {
        *out = nullptr;
        // The error COM gives for a class that is not registered, so the caller sees an ordinary
        // missing component.
        return REGDB_E_CLASSNOTREG;
    }
    // Calls the system function by its global name. Going through the table would land in this
    // function again and recurse without end.
    HRESULT hr = ::CoCreateInstance(clsid, outer, context, iid, out);
    // Wraps only a device that was really created. The cast treats the result as an IDirectSound,
    // so it holds only while the DirectSound class is asked for that interface. The wrapper
    // inherits the reference the caller would have owned.
    if (SUCCEEDED(hr) && (g_softwareOnlyDevice || g_noFrequencyControl) && IsEqualGUID(clsid, kCLSID_DirectSound))
        *out = static_cast<IDirectSound*>(new ShapedDevice(static_cast<IDirectSound*>(*out)));
    return hr;
}


// The platform output with COM ready and refusals as the case asks.
class PlatformOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // COM is set up per thread, and the outputs create their devices through it, so this comes
        // before any InitSoundSystem.
        WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        g_refuseEnumerator = g_refuseDirectSound = g_softwareOnlyDevice = g_noFrequencyControl = false;
        g_SoundSystem.requestedRate = 44100;
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, and before the members below are destroyed, so the
        // output closes with the platform backend and the replaced slot still in place. Cases that
        // already closed the system call it a second time here.
        TermSoundSystem();
        g_SoundSystem.requestedRate = 0;
        g_refuseEnumerator = g_refuseDirectSound = g_softwareOnlyDevice = g_noFrequencyControl = false;
    }
    // The table is bound before a slot of it is replaced.
    struct Bound {
        // Members are built in the order they are declared, so bound_ has to stay above com_,
        // which reads the slot's current value when it is built.
        Bound() { EnsureWindowsApi(); }
    } bound_;
    ScratchLog log_;
    SoundOutputOverride platform_{&kPlatformSoundOutput};
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> com_{WinApi.CoCreateInstance, &FakeCoCreateInstance};
};

// One start-up: which parts are refused, then what InitSoundSystem returns and the state it
// leaves. Unused entries of lines are null and skipped.
struct ChoiceCase {
    const char* name;
    bool refuseEnumerator, refuseDirectSound, refuseThreads;
    int initResult, ready, ownMixing, directSound;
    const wchar_t* lines[3];
};

// The rows go down the order of choice. With nothing refused WASAPI opens and the library mixes
// itself. Losing the enumerator or the render thread moves on to DirectSound. Losing both classes
// makes the start return -1 with no output ready.
const ChoiceCase kChoices[] = {
    {"Wasapi", false, false, false, 0, 1, 1, 0,
     {L"動作モード         : 共有モード", L"WASAPI の初期化は正常に終了しました", nullptr}},
    {"WasapiRefusedGivesDirectSound", true, false, false, 0, 1, 0, 1,
     {L"IMMDeviceEnumerator の取得に失敗しました", L"DirectSound デバイスを列挙します",
      L"DirectSound の初期化は正常に終了しました"}},
    {"RenderThreadRefusedGivesDirectSound", false, false, true, 0, 1, 0, 1,
     {L"オーディオ再生用スレッドの作成に失敗しました", L"DirectSound の初期化は正常に終了しました", nullptr}},
    {"NoneRunsSilent", true, true, false, -1, 0, 0, 0,
     {L"DirectSoundインターフェースの取得に失敗しました", L"サウンド出力を開けなかったため、サウンド無しで動作します",
      nullptr}},
};

class OutputChoice : public PlatformOutput, public ::testing::WithParamInterface<ChoiceCase> {};

// Fails the way CreateThread does, with a null handle and the reason in the last error.
HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST_P(OutputChoice, FallsThroughToTheNextOutput) {
    const ChoiceCase& c = GetParam();
    g_refuseEnumerator = c.refuseEnumerator;
    g_refuseDirectSound = c.refuseDirectSound;
    // The slot is overridden in each case, but where threads are allowed it is given its own
    // current value, which changes nothing.
    WinApiSlotOverride<decltype(WinApi.CreateThread)> threads(
        WinApi.CreateThread, c.refuseThreads ? &RefuseThread : WinApi.CreateThread);
    ASSERT_EQ(InitSoundSystem(), c.initResult);
    EXPECT_EQ(GetWasapiOutputInfo().open, c.ownMixing);   // a failed open keeps nothing
    EXPECT_EQ(IsSoundOutputReady(), c.ready);
    EXPECT_EQ(g_SoundOutput.ownMixing, c.ownMixing);
    // The field is a number: 0 once closed, and above 1 only when it holds the device pointer that
    // is cast back below.
    EXPECT_EQ(g_SoundOutput.deviceObject > 1, c.directSound == 1);   // an IDirectSound, not the marker
    for (const wchar_t* line : c.lines)
        if (line) { EXPECT_TRUE(LogHas(log_, line)) << test_support::Narrow(line) << "\n" << LogText(log_); }
    if (c.directSound) {
        // The primary buffer runs at 44,100 Hz, 16-bit stereo.
        auto* ds = reinterpret_cast<IDirectSound*>(g_SoundOutput.deviceObject);
        // A primary buffer is described without size or format, so the zeroed fields must stay
        // zero. The format is read back from the buffer instead.
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        WAVEFORMATEX f{};
        EXPECT_EQ(primary->GetFormat(&f, sizeof f, nullptr), DS_OK);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
        primary->Release();
    }
    if (c.ready) {
        // The refused second open must also leave the first output working, which the next line
        // checks.
        EXPECT_EQ(OpenSoundOutput(), -1);   // one output at a time
        EXPECT_EQ(IsSoundOutputReady(), 1);
        // A play buffer is a platform buffer exactly when DirectSound mixes.
        SoundBuffer b{};
        const SoundWaveFormat f = Pcm(2, 44100, 16);
        ASSERT_EQ(CreateSoundBuffer(&b, 4000, &f, nullptr, 1, 0, 0), 0);
        EXPECT_EQ(b.platform != nullptr, c.directSound == 1);
        EXPECT_EQ(PlaySoundBuffer(&b, 1), 0);
        EXPECT_EQ(IsSoundBufferPlaying(&b), 1);
        EXPECT_EQ(ReleaseSoundBuffer(&b), 0);
    }
    // Closing succeeds in the silent case as well, although its start returned -1.
    ASSERT_EQ(TermSoundSystem(), 0);
    EXPECT_EQ(g_SoundOutput.deviceObject, 0u);
    EXPECT_EQ(g_SoundOutput.wasapiFailed, 0);   // the next start tries WASAPI again
    if (c.directSound) { EXPECT_TRUE(LogHas(log_, L"DirectSound の終了処理は正常に終了しました")); }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OutputChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

// A device without hardware mixing buffers plays all the same: every play
// buffer still gets its DirectSound buffer.
TEST_F(PlatformOutput, ASoftwareOnlyDirectSoundDeviceStillGetsBuffers) {
    // WASAPI is tried first, so it has to be refused for DirectSound to be reached at all.
    g_refuseEnumerator = true;
    g_softwareOnlyDevice = true;
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_GT(g_SoundOutput.deviceObject, 1u);
    DSCAPS caps{};
    // DirectSound reads the structure's size before filling it, so it must be set before GetCaps.
    caps.dwSize = sizeof caps;
    reinterpret_cast<IDirectSound*>(g_SoundOutput.deviceObject)->GetCaps(&caps);
    // Proves that the sound system really holds the wrapped device. Otherwise the rest would only
    // test the machine's own hardware.
    ASSERT_EQ(caps.dwMaxHwMixingAllBuffers, 0u);
    EXPECT_EQ(QueryDirectSoundHardwareBuffers(), 0);
    // Set to zero after the start, so buffers made while opening the output do not count. Three
    // play buffers must then take exactly three requests, with no failed first tries.
    ShapedDevice::created = 0;
    SoundBuffer b[3]{};
    const SoundWaveFormat f = Pcm(1, 22050, 16);
    for (SoundBuffer& one : b) {
        ASSERT_EQ(CreateSoundBuffer(&one, 2000, &f, nullptr, 1, 0, 0), 0);
        EXPECT_NE(one.platform, nullptr);
    }
    EXPECT_EQ(ShapedDevice::created, 3);
    // A copy shares the first buffer's data.
    SoundBuffer copy{};
    ASSERT_EQ(DuplicateSoundBuffer(&copy, &b[0], 0), 0);
    EXPECT_NE(copy.platform, nullptr);
    ReleaseSoundBuffer(&copy);
    for (SoundBuffer& one : b) ReleaseSoundBuffer(&one);
}

// DirectSound refuses a rate outside the device's range and keeps the old
// one: such a rate (a tempo of 500 on a 48 kHz sound) plays at the nearest
// rate the device takes, and the sound reports the rate it plays at. A
// buffer that takes no rate change at all makes the change fail.
TEST_F(PlatformOutput, DirectSoundRatesFollowWhatTheBufferPlays) {
    // A tenth of a second of silence: 48,000 frames of 4 bytes, divided by 10, gives 19,200 bytes.
    const create_test::Bytes wave = create_test::PcmWave(2, 48000, 16, create_test::Bytes(48000 * 4 / 10, 0));
    // Asks the DirectSound buffer itself for its rate, so that it can be compared with what
    // GetSoundFrequency reports. If the query fails, the 0 matches no expected rate.
    auto played = [](int h) {
        DWORD hz = 0;
        static_cast<IDirectSoundBuffer*>(create_test::Record(h)->buffers[0].platform)->GetFrequency(&hz);
        return int(hz);
    };
    {
        SCOPED_TRACE("a rate outside the range");
        g_refuseEnumerator = true;
        ASSERT_EQ(InitSoundSystem(), 0);
        DSCAPS caps{};
        caps.dwSize = sizeof caps;
        ASSERT_EQ(reinterpret_cast<IDirectSound*>(g_SoundOutput.deviceObject)->GetCaps(&caps), DS_OK);
        const int low = int(caps.dwMinSecondarySampleRate), high = int(caps.dwMaxSecondarySampleRate);
        // The cases below ask for 240,000 and 50. These two checks make sure both lie outside this
        // device's range, or the rows would prove nothing.
        ASSERT_LT(high, 48000 * 5);
        ASSERT_GT(low, 50);
        const int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
        ASSERT_NE(h, -1);
        ASSERT_NE(create_test::Record(h)->buffers[0].platform, nullptr);
        // The rows run in order on one sound: 240,000 comes down to the highest rate, 50 goes up
        // to the lowest, 96,000 is taken as asked, and -1 returns to the wave's own 48,000.
        const struct {
            int asked, plays;
        } cases[] = {{48000 * 5, high}, {50, low}, {96000, 96000}, {-1, 48000}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.asked);
            EXPECT_EQ(SetSoundFrequency(c.asked, h), 0);
            EXPECT_EQ(played(h), c.plays);
            EXPECT_EQ(GetSoundFrequency(h), c.plays);
        }
        // The device must be closed here, because wrapping is decided when it is created. The next
        // block needs a new one.
        ASSERT_EQ(TermSoundSystem(), 0);
    }
    {
        SCOPED_TRACE("a buffer without rate control");
        // g_refuseEnumerator is still set from the first block, so this start reaches DirectSound
        // as well.
        g_noFrequencyControl = true;
        ASSERT_EQ(InitSoundSystem(), 0);
        const int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
        ASSERT_NE(h, -1);
        ASSERT_NE(create_test::Record(h)->buffers[0].platform, nullptr);
        // The first block showed that the device takes 96,000, so this failure comes from the
        // buffer. Both readings must stay at 48,000.
        EXPECT_EQ(SetSoundFrequency(96000, h), -1);
        EXPECT_EQ(played(h), 48000);
        EXPECT_EQ(GetSoundFrequency(h), 48000);
    }
}

using WasapiOutput = PlatformOutput;

// Each successful open writes one success line to the log, so counting that line counts the opens.
// Needs a machine whose default render device opens in shared mode.
TEST_F(WasapiOutput, ReopensOnADefaultRenderDeviceChangeOnly) {
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(g_SoundOutput.ownMixing, 1);
    const WasapiOutputInfo info = GetWasapiOutputInfo();
    EXPECT_EQ(info.exclusive, 0);
    // Shared mode sleeps half the latency per pass, at least 1 ms.
    EXPECT_EQ(info.renderSleepMs, info.latency / 20000 > 0 ? int(info.latency / 20000) : 1);
    EXPECT_GT(info.bufferFrames, 0u);
    uint64_t position = 0, frequency = 0;
    EXPECT_EQ(GetSoundOutputClockPosition(&position, &frequency), 0);
    EXPECT_GT(frequency, 0u);

    // Windows reports a new default device once for each role. Reacting to the console role of
    // render devices alone gives one re-open per change, and recording devices give none.
    NotifyWasapiDefaultDeviceChanged(eCapture, eConsole);
    NotifyWasapiDefaultDeviceChanged(eRender, eMultimedia);
    CheckSoundDeviceChange();
    EXPECT_EQ(LogCount(log_, L"WASAPI の初期化は正常に終了しました"), 1);

    NotifyWasapiDefaultDeviceChanged(eRender, eConsole);
    // The notification only leaves a mark. The re-open happens in the next CheckSoundDeviceChange,
    // which also clears the mark.
    EXPECT_EQ(GetWasapiOutputInfo().deviceChanged, 1);
    CheckSoundDeviceChange();
    EXPECT_EQ(LogCount(log_, L"WASAPI の初期化は正常に終了しました"), 2);
    EXPECT_EQ(GetWasapiOutputInfo().open, 1);
    EXPECT_EQ(GetWasapiOutputInfo().deviceChanged, 0);
    CheckSoundDeviceChange();   // once only
    EXPECT_EQ(LogCount(log_, L"WASAPI の初期化は正常に終了しました"), 2);

    // Buffers keep playing through the new device: the mixer still runs.
    SoundBuffer b{};
    const SoundWaveFormat f = Pcm(2, 44100, 16);
    ASSERT_EQ(CreateSoundBuffer(&b, 44100 * 4, &f, nullptr, 1, 0, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    // The clock is read first and then has to move on. A mixer left without its render thread
    // would let the wait run out.
    const int64_t before = g_Mixer.frameClock;
    EXPECT_TRUE(test_support::WaitUntil([&] { return g_Mixer.frameClock > before; }));
    ReleaseSoundBuffer(&b);
}

// The duration is frames * 10,000,000 / rate in units of 100 ns, with the fraction dropped.
TEST(WasapiLatency, AnAlignedBufferGivesItsExactDuration) {
    EXPECT_EQ(WasapiAlignedLatency(441, 44100), 100000);            // 10 ms
    EXPECT_EQ(WasapiAlignedLatency(480, 48000), 100000);
    EXPECT_EQ(WasapiAlignedLatency(1000, 44100), 226757);           // 226,757.37, truncated
    // The product, about 4.3 * 10^16, needs far more than 32 bits but fits in 64.
    EXPECT_EQ(WasapiAlignedLatency(0xFFFFFFFFu, 1), 42949672950000000LL);   // no 64-bit overflow
    // A rate of 0 must give 0 instead of a division by zero.
    EXPECT_EQ(WasapiAlignedLatency(441, 0), 0);
}

TEST_F(PlatformOutput, ClosingDeletesTheRecordedMidiFile) {
    test_support::ScratchFolder folder(L"kivo-midi");
    const std::wstring path = folder / L"music.mid";
    ASSERT_TRUE(test_support::WriteWholeFile(path, "MThd"));
    ASSERT_EQ(InitSoundSystem(), 0);
    SetMidiTemporaryFile(path.c_str(), 0);
    ASSERT_EQ(TermSoundSystem(), 0);
    // The scratch folder still exists here, so a missing file means that closing deleted it.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // The path is cleared with the file, so a later close has nothing left to delete.
    EXPECT_EQ(g_Midi.tempPath[0], 0);
}

// DirectSound pan and volume from the buffer's volume and pan.
struct PanCase {
    int volume, pan, channels, setPan, setVolume;
};

TEST(DirectSoundPanVolume, FollowsTheChannelLevels) {
    // Each side's level is 10,000 plus the volume, and the pan lowers the opposite side. For -1000
    // and -3333 the left is 9000 and the right 9000 * 6667 / 10,000 = 6000. The ratio 6000 / 9000
    // gives 6666 of 10,000, hence a pan of -3334: rounding down moves it by one. The louder side
    // sets the volume, 9000 - 10,000 = -1000.
    const PanCase cases[] = {
        {-1000, -5000, 2, -5000, -1000},    // left 9000, right 4500
        {-1000, -3333, 1, -3334, -1000},    // left 9000, right 6000: -10000 + 6666
        {-1000, 5000, 2, 5000, -1000},      // left 4500, right 9000
        {0, 0, 2, 0, 0},
        {-10000, -4000, 2, 0, -10000},      // silence: both sides 0
        {500, 0, 2, 0, 0},                  // above 0 dB is clamped
        {-12000, 300, 6, 300, -10000},      // many channels: passed through, volume clamped
        {-2000, 10000, 2, 10000, -2000},    // right only
    };
    for (const PanCase& c : cases) {
        // 99 is no row's expected result, so an output left unwritten fails the check.
        int pan = 99, volume = 99;
        ComputeDirectSoundPanVolume(c.volume, c.pan, c.channels, &pan, &volume);
        EXPECT_EQ(pan, c.setPan) << c.volume << " " << c.pan;
        EXPECT_EQ(volume, c.setVolume) << c.volume << " " << c.pan;
    }
}

// The streaming thread.
class StreamThread : public SoundSystemTest {
protected:
    void SetUp() override {
        // The processor count decides whether a streaming thread starts, so the cases change it
        // and TearDown puts it back.
        saved_ = g_WindowState.processorCount;
        SoundSystemTest::SetUp();
    }
    void TearDown() override {
        // Comes first, so that a case cut short by a failed ASSERT leaves no thread refilling
        // while the sound system closes.
        StopSoundStreamingThread();
        g_WindowState.processorCount = saved_;
        SoundSystemTest::TearDown();
    }
    int saved_ = 1;
};

// Atomic because the streaming thread raises it while the test reads it.
std::atomic<int> g_refills{0};
int CountRefill() {
    ++g_refills;
    return 0;
}

// Handles are handed out lowest free first: the highest of 256 new ones
// lies past every hole of the table, so handles leaked in between push it
// up.
uintptr_t HandleHighWater() {
    HANDLE h[256];
    uintptr_t high = 0;
    // All 256 handles stay open until the loop ends. Closing each at once would hand out the same
    // value again and again.
    for (HANDLE& e : h) {
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (reinterpret_cast<uintptr_t>(e) > high) high = reinterpret_cast<uintptr_t>(e);
    }
    for (HANDLE e : h) CloseHandle(e);
    return high;
}

TEST_F(StreamThread, RunsOnlyWithMoreThanOneProcessor) {
    LibraryModulesOverride modules;
    LibraryModules.RefillStreamSounds = &CountRefill;
    g_WindowState.processorCount = 1;
    // With one processor the start still reports success, so only the null handle shows that no
    // thread runs.
    ASSERT_EQ(StartSoundStreamingThread(), 0);
    EXPECT_EQ(g_SoundStreamThread.thread, nullptr);

    g_WindowState.processorCount = 2;
    // Cleared before the thread starts, so that it cannot wipe out refills already counted.
    g_refills = 0;
    ASSERT_EQ(StartSoundStreamingThread(), 0);
    ASSERT_NE(g_SoundStreamThread.thread, nullptr);
    int priority = GetThreadPriority(g_SoundStreamThread.thread);
    EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
    // The result of the wait is ignored, since the next check fails with the actual count if time
    // ran out.
    test_support::WaitUntil([] { return g_refills >= 3; });
    EXPECT_GE(g_refills.load(), 3);   // refilled every 10 ms
    ASSERT_EQ(StopSoundStreamingThread(), 0);
    EXPECT_EQ(g_SoundStreamThread.control, 2);   // the thread has ended
    EXPECT_EQ(g_SoundStreamThread.thread, nullptr);
    // Read after the stop. A thread still alive would add about five refills during the 50 ms
    // sleep.
    const int after = g_refills;
    Sleep(50);
    EXPECT_EQ(g_refills.load(), after);
}

TEST_F(StreamThread, StartsAndStopsWithTheSoundSystem) {
    // A copy of the memory output with only the two thread hooks filled in, so the start and stop
    // calls are tested without a sound device. It is declared outside the inner block because the
    // override is given its address.
    SoundOutputBackend threaded = kMemorySoundOutput;
    threaded.startStreamThread = &StartSoundStreamingThread;
    threaded.stopStreamThread = &StopSoundStreamingThread;
    // InitSoundSystem is what starts the thread, so the system is closed first and then opened
    // afresh with the threaded output.
    TermSoundSystem();
    g_WindowState.processorCount = 4;
    {
        SoundOutputOverride use(&threaded);
        ASSERT_EQ(InitSoundSystem(), 0);
        EXPECT_NE(g_SoundStreamThread.thread, nullptr);
        ASSERT_EQ(TermSoundSystem(), 0);
        EXPECT_EQ(g_SoundStreamThread.thread, nullptr);
        EXPECT_EQ(g_SoundStreamThread.control, 2);
    }
    ASSERT_EQ(InitSoundSystem(), 0);
}

TEST_F(StreamThread, LeavesNoThreadOrHandleAfterAThousandCycles) {
    // Two processors, since with one no thread would start and the cycles would test nothing.
    g_WindowState.processorCount = 2;
    // One cycle first, so that lazily made objects exist before counting.
    StartSoundStreamingThread();
    StopSoundStreamingThread();
    const uintptr_t handleBefore = HandleHighWater();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(StartSoundStreamingThread(), 0);
        ASSERT_NE(g_SoundStreamThread.thread, nullptr);
        ASSERT_EQ(StopSoundStreamingThread(), 0);
    }
    // Handle values go up in steps of 4, so this allows 16 stray handles. One leaked per cycle
    // would raise the mark by about 4000.
    EXPECT_LE(HandleHighWater(), handleBefore + 16 * 4);
}

// MCI music: the notification restarts a looping device and stops a
// finished one.
std::vector<std::pair<UINT, DWORD_PTR>> g_mci;
// Keeps the message and flags and returns 0, MCI's success, so the caller carries on as if the
// device had obeyed.
MCIERROR WINAPI RecordMci(MCIDEVICEID, UINT message, DWORD_PTR flags, DWORD_PTR) {
    g_mci.push_back({message, flags});
    return 0;
}

TEST(MidiPath, TheNotificationLoopsOrStops) {
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.mciSendCommandW)> mci(WinApi.mciSendCommandW, &RecordMci);
    g_mci.clear();
    // The MIDI state is global, so it is reset here and again at the end to keep this made-up
    // device out of other tests.
    g_Midi = MidiState{};
    SetMidiDevice(7, 1);
    HandleMidiNotify();
    ASSERT_EQ(g_mci.size(), 1u);
    EXPECT_EQ(g_mci[0].first, UINT(MCI_PLAY));
    // MCI_FROM restarts from a given position, and MCI_NOTIFY asks for another message at the next
    // end, without which the loop would stop after one repeat.
    EXPECT_EQ(g_mci[0].second, DWORD_PTR(MCI_NOTIFY | MCI_FROM));
    EXPECT_EQ(IsMusicPlayingPlatform(nullptr), 1);
    // The same device without looping: the notification now sends a stop, and the music counts as
    // no longer playing.
    SetMidiDevice(7, 0);
    HandleMidiNotify();
    ASSERT_EQ(g_mci.size(), 2u);
    EXPECT_EQ(g_mci[1].first, UINT(MCI_STOP));
    EXPECT_EQ(IsMusicPlayingPlatform(nullptr), 0);
    HandleMidiNotify();   // nothing plays: nothing to send
    EXPECT_EQ(g_mci.size(), 2u);
    g_Midi = MidiState{};
}

} // namespace

namespace {
int g_midiNotifies = 0;
int CountMidiNotify() {
    ++g_midiNotifies;
    return 0;
}
} // namespace

TEST(MidiPath, TheWindowPassesTheMciNotificationOn) {
    LibraryModulesOverride modules;
    // Replaces the handler in the module table, so the test sees only whether the window procedure
    // calls it.
    LibraryModules.HandleMidiNotify = &CountMidiNotify;
    g_midiNotifies = 0;
    // Calls the window procedure directly, with no window or message loop. For this message wParam
    // carries the outcome and lParam the device id.
    MainWindowProc(nullptr, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 7);
    EXPECT_EQ(g_midiNotifies, 1);
}
