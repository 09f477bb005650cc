// The outputs that the program leaves switched off, each switched on
// through its field of g_SoundOutput and run on the real platform: MME
// waveOut (the device's own progress through the two halves), XAudio2 2.8
// and 2.7 (voices fed by their callbacks, 3D through X3DAudio, the reverb
// table), ASIO through the project's stand-in driver registered in the
// prefix (its capture measured), DirectMusic with the DirectSound device of
// its performance, and their failures, which hand the choice on.
#include "core/win_api.h"
#include "sound_fixture.h"
#include "sound_movie/sound_output_platform.h"
#include "sound_movie/sound_output_wasapi.h"
#include "sound_movie/sound_output_waveout.h"
#include "sound_movie/sound_output_xaudio2.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_output_asio.h"
#include "sound_movie/sound_output_dmusic.h"
#include "sound_movie/music_handle.h"
#include "null_dmusic.h"
#include "sound_movie/asio_interface.h"
#include <dsound.h>
#include <cstring>
#include <cwchar>
#include "test_support.h"
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace DuZiz;
using namespace sound_test;

namespace {


// A second of a 440 Hz tone at half scale, 16-bit mono at 44,100 Hz.
std::vector<int16_t> Tone() {
    // The buffer spans exactly 440 whole cycles, so it joins end to start without a jump when it
    // is looped. The peak of 16384 is half of full scale, which is where the level of 0.5 /
    // sqrt(2) in the ASIO tests comes from.
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(16384 * std::sin(2 * 3.14159265358979 * 440 * double(i) / 44100)));
    return tone;
}

// The switches that FakeCoCreateInstance reads on each call. They are globals and outlive a test,
// so a test sets them before InitSoundSystem and DormantOutput::TearDown clears them.
bool g_refuseEnumerator = false;
bool g_refuseXAudio27 = false;
bool g_refuseLoader = false, g_refusePerformance = false, g_refuseDirectMusic = false;
constexpr GUID kClsidLoader = {0xd2ac2892, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
constexpr GUID kClsidPerformance = {0xd2ac2881, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
constexpr GUID kClsidDirectMusic = {0x636b9f10, 0x0c7d, 0x11d1, {0x95, 0xb2, 0x00, 0x20, 0xaf, 0xdc, 0x74, 0x21}};
constexpr GUID kClsidXAudio27 = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};

// Stand-ins handed out in place of the loader and the performance when set.
IUnknown* g_loaderStandIn = nullptr;
// The globals hold no reference of their own: the object must live until the pointer is cleared.
IUnknown* g_performanceStandIn = nullptr;

HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, void** out) {
    for (auto [standIn, of] : {std::pair{g_loaderStandIn, &kClsidLoader}, std::pair{g_performanceStandIn, &kClsidPerformance}})
        if (standIn && IsEqualGUID(clsid, *of)) {
            // COM hands out a pointer that the caller owns and releases. Without this the
            // reference counts checked after TermSoundSystem would not come back to 1.
            standIn->AddRef();
            *out = standIn;
            return S_OK;
        }
    // Each switch is tied to one class, so a test can fail a single step of an output's start and
    // leave the steps around it working.
    if ((g_refuseEnumerator && IsEqualGUID(clsid, kCLSID_MMDeviceEnumerator)) ||
        (g_refuseXAudio27 && IsEqualGUID(clsid, kClsidXAudio27)) ||
        (g_refuseLoader && IsEqualGUID(clsid, kClsidLoader)) ||
        (g_refusePerformance && IsEqualGUID(clsid, kClsidPerformance)) ||
        (g_refuseDirectMusic && IsEqualGUID(clsid, kClsidDirectMusic))) {
        *out = nullptr;
        // The code COM itself returns for a class that is not installed, with the out pointer
        // nulled as COM does.
        return REGDB_E_CLASSNOTREG;
    }
    // The global function is named, not the WinApi slot: the slot holds this very function while
    // the fixture lives, and a call through it would never end.
    return ::CoCreateInstance(clsid, outer, context, iid, out);
}

bool g_refuseXAudio28 = false;
// Put in g_XAudio2LoadLibrary. The name is compared without regard to case, and other libraries
// load as usual, so the 2.7 path can still fetch its X3DAudio library.
void* LoadRefusingXAudio28(const wchar_t* name) {
    if (g_refuseXAudio28 && _wcsicmp(name, L"XAudio2_8.dll") == 0) return nullptr;
    return ::LoadLibraryW(name);
}

// Base of the tests here. It leaves the sound system unstarted, unlike SoundSystemTest, because a
// test must first choose the output through g_SoundOutput and then call InitSoundSystem itself.
// The members are built before SetUp and destroyed after TearDown, so TermSoundSystem still runs
// with the platform output and the fake CoCreateInstance in place.
class DormantOutput : public ::testing::Test {
protected:
    void SetUp() override {
        WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        g_SoundSystem.requestedRate = 44100;
    }
    // Shuts down first and resets the fields afterwards, so the output is closed under the
    // settings it was opened with. It also runs after tests that have already ended the sound
    // system, which is why the result is not checked.
    void TearDown() override {
        TermSoundSystem();
        g_SoundSystem.requestedRate = 0;
        const SoundListener3D keep = g_SoundOutput.listener;
        g_SoundOutput.xaudio2Wanted = g_SoundOutput.asioWanted = g_SoundOutput.waveOutWanted = 0;
        g_SoundOutput.waveOutOverride = g_SoundOutput.waveOutOverrideFrames = g_SoundOutput.waveOutOverrideRate = 0;
        g_SoundOutput.asioOverride = g_SoundOutput.asioOverrideBufferSize = g_SoundOutput.asioOverrideRate = 0;
        g_SoundOutput.asioDriverIndex = 0;
        g_SoundOutput.midiMode = 0;
        g_SoundOutput.listener = keep;
        // A switch left on would make the next test's InitSoundSystem fail in a place that test
        // does not expect.
        g_refuseEnumerator = g_refuseXAudio27 = g_refuseXAudio28 = false;
        g_refuseLoader = g_refusePerformance = g_refuseDirectMusic = false;
        g_loaderStandIn = g_performanceStandIn = nullptr;
    }
    // Plays a looping tone buffer; the caller releases it.
    void PlayTone(SoundBuffer& b) {
        // A failed ASSERT in a helper leaves the helper and not the test that called it, so the
        // caller runs on with a buffer that may not play.
        const std::vector<int16_t> tone = Tone();
        MakeBuffer16(b, 1, 44100, tone);
        ASSERT_EQ(UnlockSoundBuffer(&b, nullptr, nullptr), 0);
        ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    }
    // Members are built in the order they are declared. As the first one, this runs
    // EnsureWindowsApi before com_ below touches a WinApi slot, so keep it in front.
    struct Bound {
        Bound() { EnsureWindowsApi(); }
    } bound_;
    ScratchLog log_;
    SoundOutputOverride platform_{&kPlatformSoundOutput};
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> com_{WinApi.CoCreateInstance, &FakeCoCreateInstance};
};

// XAudio2 is tried once WASAPI has failed.
class XAudio2Output : public DormantOutput {
protected:
    // Refusing the device enumerator makes WASAPI fail, which is what brings the choice to
    // XAudio2. The load hook passes calls through until a test sets g_refuseXAudio28.
    void SetUp() override {
        DormantOutput::SetUp();
        g_refuseEnumerator = true;
        g_SoundOutput.xaudio2Wanted = 1;
        saved_ = g_XAudio2LoadLibrary;
        g_XAudio2LoadLibrary = &LoadRefusingXAudio28;
    }
    void TearDown() override {
        // The base shuts the sound system down while the hook is still in place; the saved loader
        // goes back after that.
        DormantOutput::TearDown();
        g_XAudio2LoadLibrary = saved_;
    }
    // A buffer written through lock and unlock, as the sound layer does.
    static void Fill(SoundBuffer& b, int channels, const std::vector<int16_t>& samples, int is3D = 0) {
        // Unlike PlayTone, this hands the locked regions back to the unlock, and it can make a 3D
        // buffer through the last argument of CreateSoundBuffer.
        b = SoundBuffer{};
        const SoundWaveFormat f = Pcm(channels, 44100, 16);
        const int bytes = int(samples.size() * 2);
        ASSERT_EQ(CreateSoundBuffer(&b, bytes, &f, nullptr, 1, 0, is3D), 0);
        SoundBufferRegion first{}, second{};
        ASSERT_EQ(LockSoundBuffer(&b, 0, bytes, &first, &second), 0);
        // A lock of the whole buffer from offset 0 must come back as one region; the copy below
        // writes to the first region alone.
        ASSERT_EQ(first.bytes, bytes);
        std::memcpy(first.data, samples.data(), size_t(bytes));
        ASSERT_EQ(UnlockSoundBuffer(&b, &first, &second), 0);
    }
    void* (*saved_)(const wchar_t*) = nullptr;
};

// Waits up to five seconds for a condition that the device's threads make true.
template <typename Condition>
bool WaitFor(Condition done) {
    // Polls every 10 ms, at most 500 times. The time spent in the condition and in late wake-ups
    // is not counted, so the real wait can be a little longer.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (done()) return true;
        Sleep(10);
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return done();
}

// Starts the whole sound system once per row and checks the format chosen, the logged latency and
// that the device really consumes the mix.
TEST_F(DormantOutput, WaveOutPlaysTheMixThroughTwoHalves) {
    // A frame count of zero becomes a thirtieth of a second at the rate in use: 44100 / 30 = 1470
    // and 48000 / 30 = 1600, both 33.333 ms. A given count is taken as it is: 441 frames at 22050
    // Hz last 20 ms.
    struct Case {
        const char* name;
        int override, frames, rate;
        int wantFrames, wantRate;
        const wchar_t* latency;
    } cases[] = {
        {"defaults", 0, 0, 0, 1470, 44100, L"遅延時間           : 33.333 ms"},
        {"override", 1, 441, 22050, 441, 22050, L"遅延時間           : 20.000 ms"},
        {"override without a count", 1, 0, 48000, 1600, 48000, L"遅延時間           : 33.333 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A log for this row alone, so that a line written by an earlier row cannot satisfy the
        // checks below.
        ScratchLog log;
        g_SoundOutput.waveOutWanted = 1;
        g_SoundOutput.waveOutOverride = c.override;
        g_SoundOutput.waveOutOverrideFrames = c.frames;
        g_SoundOutput.waveOutOverrideRate = c.rate;
        ASSERT_EQ(InitSoundSystem(), 0);
        EXPECT_EQ(g_SoundOutput.ownMixing, 1);
        // Exactly 1 marks an open output here, where the XAudio2 and DirectMusic tests expect a
        // value above 1. After TermSoundSystem it is 0 again.
        EXPECT_EQ(g_SoundOutput.deviceObject, 1u);
        EXPECT_EQ(GetWasapiOutputInfo().open, 0);
        const WaveOutOutputInfo info = GetWaveOutOutputInfo();
        ASSERT_EQ(info.open, 1);
        EXPECT_EQ(info.framesPerHalf, c.wantFrames);
        EXPECT_EQ(g_SoundOutput.mixerFormat.samplesPerSec, c.wantRate);
        EXPECT_EQ(g_SoundOutput.mixerFormat.channels, 2);
        EXPECT_EQ(g_SoundOutput.mixerFormat.containerBits, 16);
        EXPECT_TRUE(LogHas(log, c.latency)) << LogText(log);
        EXPECT_TRUE(LogHas(log, L"MME waveOut の初期化は正常に終了しました")) << LogText(log);

        // The device hands the halves back and each is mixed again: the
        // buffer's play position moves on with them.
        SoundBuffer b{};
        PlayTone(b);
        // Taken once the tone has started, so the comparison below counts just the halves that
        // came back while it was playing.
        const uint32_t start = GetWaveOutOutputInfo().halvesPlayed;
        // Device frames are turned into source bytes: 3 * 1470 * 2 = 8820 at 44100 Hz, and 3 * 441
        // * 2 * 44100 / 22050 = 5292 in the second row. Multiplying before dividing keeps the
        // integer result exact. Both lie far below the tone's 88200 bytes, so the loop does not
        // wrap before the target is reached.
        const int threeHalves = 3 * c.wantFrames * 2 * 44100 / c.wantRate;   // bytes of the mono source
        int played = 0;
        EXPECT_TRUE(WaitFor([&] {
            return GetSoundBufferPosition(&b, &played, nullptr) == 0 && played >= threeHalves;
        })) << played;
        EXPECT_GE(GetWaveOutOutputInfo().halvesPlayed, start + 2);
        ReleaseSoundBuffer(&b);
        ASSERT_EQ(TermSoundSystem(), 0);
        EXPECT_EQ(GetWaveOutOutputInfo().open, 0);
        EXPECT_EQ(g_SoundOutput.deviceObject, 0u);
    }
}

// Has the signature of waveOutOpen so that it fits the WinApi slot, and gives the error Windows
// uses when no driver is present.
MMRESULT WINAPI RefuseWaveOut(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    return MMSYSERR_NODRIVER;
}

TEST_F(DormantOutput, AWaveOutThatCannotOpenHandsOnToWasapi) {
    // Must be in place before InitSoundSystem, which opens the device.
    WinApiSlotOverride<decltype(WinApi.waveOutOpen)> refuse(WinApi.waveOutOpen, &RefuseWaveOut);
    g_SoundOutput.waveOutWanted = 1;
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_TRUE(LogHas(log_, L"waveOutOpen が失敗しました")) << LogText(log_);
    // An output that fails clears its own request, so code that wants it again has to set the
    // field again before the next start.
    EXPECT_EQ(g_SoundOutput.waveOutWanted, 0);
    EXPECT_EQ(GetWaveOutOutputInfo().open, 0);
    EXPECT_EQ(GetWasapiOutputInfo().open, 1);
}

// Walks one buffer through its life on a real voice: creation, gains, playing, rate, stop, seek,
// copy and release. The order matters, since later checks read the volume, pan and position that
// earlier steps left behind.
TEST_F(XAudio2Output, OpensVersionTwoPointEightAndFeedsEachVoiceFromItsBuffer) {
    ASSERT_EQ(InitSoundSystem(), 0);
    const XAudio2OutputInfo info = GetXAudio2OutputInfo();
    ASSERT_EQ(info.open, 1) << LogText(log_);
    // The field holds the minor number: 8 stands for 2.8, and 7 for 2.7 in the next test.
    EXPECT_EQ(info.version, 8);
    EXPECT_EQ(info.channelCount, 2) << info.channelMask;
    EXPECT_EQ(info.reverbReady, 1);
    // XAudio2 mixes its voices itself, so the project's mixer is not used. Under waveOut and ASIO
    // this flag is 1.
    EXPECT_EQ(g_SoundOutput.ownMixing, 0);
    EXPECT_GT(g_SoundOutput.deviceObject, 1u);
    for (const wchar_t* line : {L"XAudio2 の初期化を行います", L"XAudio2_8.dll を使用します",
                                L"XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8",
                                L"XAudio2 の初期化は正常に終了しました"})
        EXPECT_TRUE(LogHas(log_, line)) << test_support::Narrow(line) << "\n" << LogText(log_);

    // A mono buffer plays as stereo from its stereo copy.
    SoundBuffer b{};
    const std::vector<int16_t> tone = Tone();
    Fill(b, 1, tone);
    ASSERT_NE(b.platform, nullptr);
    EXPECT_EQ(GetXAudio2BufferInfo(&b).voiceChannels, 2);
    ASSERT_NE(b.wave->secondArea, nullptr);
    const auto* stereo = reinterpret_cast<const int16_t*>(b.wave->secondArea);
    // The first two frames, one in the middle and the last of 44100, so a copy that stops short is
    // noticed.
    for (int i : {0, 1, 1000, 44099}) {
        EXPECT_EQ(stereo[2 * i], tone[size_t(i)]);
        EXPECT_EQ(stereo[2 * i + 1], tone[size_t(i)]);
    }
    EXPECT_EQ(GetSoundBufferFrequency(&b), 44100);
    // Volume is in hundredths of a decibel: -1000 gives 10^(-10/20) = 0.3162 on the left. The
    // right gain of 0.03162 is 10^(-30/20), which is the volume's 10 dB and the pan's 20 dB
    // together.
    ASSERT_EQ(SetSoundBufferVolumeAll(&b, -1000), 0);
    ASSERT_EQ(SetSoundBufferPan(&b, -2000), 0);
    // -10 dB on both; the pan takes 10 dB more off the right.
    EXPECT_NEAR(GetXAudio2BufferInfo(&b).channelGains[0], 0.3162f, 1e-3f);
    EXPECT_NEAR(GetXAudio2BufferInfo(&b).channelGains[1], 0.03162f, 1e-3f);
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&b), 1);
    // XAudio2's thread asks for data in pieces of a sixtieth of a second
    // and reports each one played: the play position follows.
    EXPECT_TRUE(WaitFor([&] { return GetXAudio2BufferInfo(&b).buffersEnded >= 6; }));
    // Six pieces of 44100 / 60 = 735 frames have been reported by now, so the position must have
    // left zero.
    int played = 0, written = 0;
    ASSERT_EQ(GetSoundBufferPosition(&b, &played, &written), 0);
    EXPECT_GT(played, 0);
    // Positions are in bytes of the mono source, so they fall on whole 16-bit samples.
    EXPECT_EQ(played % 2, 0);
    ASSERT_EQ(SetSoundBufferFrequency(&b, 22050), 0);
    EXPECT_EQ(GetSoundBufferFrequency(&b), 22050);
    // Stopped before the seek: a running voice would go on taking data, and the exact positions
    // below would not hold.
    ASSERT_EQ(StopSoundBuffer(&b, 0), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&b), 0);
    // Byte 4000 of the mono source is frame 2000. The voice reads the stereo copy at 4 bytes a
    // frame, yet the position is reported in source bytes again, hence 4000 below.
    ASSERT_EQ(SetSoundBufferPosition(&b, 4000), 0);
    EXPECT_EQ(GetXAudio2BufferInfo(&b).submitPosition, 2000);
    ASSERT_EQ(GetSoundBufferPosition(&b, &played, nullptr), 0);
    EXPECT_EQ(played, 4000);

    // A copy shares the data and sounds like its source.
    SoundBuffer copy{};
    ASSERT_EQ(DuplicateSoundBuffer(&copy, &b, 0), 0);
    // The same wave object and not an equal one: both buffers now depend on it, and releasing the
    // copy must leave it for the source.
    EXPECT_EQ(copy.wave, b.wave);
    EXPECT_EQ(copy.volume[0], -1000);
    EXPECT_EQ(copy.pan, -2000);
    ReleaseSoundBuffer(&copy);

    // Without the loop flag a buffer plays to its end and stops.
    SoundBuffer once{};
    // 4410 stereo frames, a tenth of a second, so the end comes quickly. The submit position then
    // stands at 4410, the frame just past the data.
    Fill(once, 2, std::vector<int16_t>(4410 * 2, 1000));
    ASSERT_EQ(PlaySoundBuffer(&once, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return IsSoundBufferPlaying(&once) == 0; }));
    EXPECT_EQ(GetXAudio2BufferInfo(&once).submitPosition, 4410);
    ReleaseSoundBuffer(&once);
    // Buffers hold voices of the open device, so they are let go before the sound system ends.
    ReleaseSoundBuffer(&b);
    ASSERT_EQ(TermSoundSystem(), 0);
    EXPECT_EQ(GetXAudio2OutputInfo().open, 0);
    EXPECT_EQ(g_SoundOutput.deviceObject, 0u);
}

TEST_F(XAudio2Output, TheTwoPointSevenPathTakesX3DAudioOnePointSeven) {
    // Just the 2.8 library is refused. Version 2.7 is made through CoCreateInstance, which still
    // lets it pass.
    g_refuseXAudio28 = true;
    ASSERT_EQ(InitSoundSystem(), 0);
    const XAudio2OutputInfo info = GetXAudio2OutputInfo();
    ASSERT_EQ(info.open, 1) << LogText(log_);
    EXPECT_EQ(info.version, 7);
    // Four bytes less than the 56 of the 2.8 layout tested below, which ends in one more 32-bit
    // field.
    EXPECT_EQ(info.reverbParamBytes, 52);
    EXPECT_GE(info.channelCount, 1);
    for (const wchar_t* line :
         {L"XAudio2 インターフェースの取得を行います....  成功 Ver2.7", L"引き続きインターフェースの初期化処理...  成功",
          L"X3DAudio.DLL の読み込み中... 成功", L"チャンネル数:", L"XAudio2 の初期化は正常に終了しました"})
        EXPECT_TRUE(LogHas(log_, line)) << test_support::Narrow(line) << "\n" << LogText(log_);
    SoundBuffer b{};
    // 8820 values are 4410 stereo frames, or six pieces of 735. The loop flag keeps the voice fed
    // while three of them are awaited.
    Fill(b, 2, std::vector<int16_t>(8820, 500), 1);
    EXPECT_EQ(ApplyXAudio2Sound3D(&b), 0);
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return GetXAudio2BufferInfo(&b).buffersEnded >= 3; }));
    ReleaseSoundBuffer(&b);
}

TEST_F(XAudio2Output, WithoutEitherVersionDirectSoundTakesOver) {
    // The two versions are refused in different places, 2.8 when its library is loaded and 2.7
    // when its class is created. With WASAPI refused by SetUp as well, DirectSound is what
    // remains.
    g_refuseXAudio28 = g_refuseXAudio27 = true;
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_TRUE(LogHas(log_, L"XAudio2インターフェースの取得に失敗しました")) << LogText(log_);
    EXPECT_EQ(GetXAudio2OutputInfo().open, 0);
    EXPECT_EQ(g_SoundOutput.xaudio2Wanted, 0);
    EXPECT_TRUE(LogHas(log_, L"DirectSound の初期化は正常に終了しました")) << LogText(log_);
    EXPECT_EQ(CopyDefaultReverbParams(nullptr), -1);
    // DirectSound places a 3D buffer by its volume: half way to the
    // radius straight ahead is half the level, -6.02 dB.
    SoundBuffer b{};
    Fill(b, 1, std::vector<int16_t>(4410, 1000), 1);
    // The radius is 14 here, so 7 is half way. Half the level is 20 * log10(0.5) = -6.02 dB, or
    // -602 in DirectSound's hundredths of a decibel.
    const float ahead[3] = {0, 0, 7};
    ASSERT_EQ(SetSoundBuffer3DPosition(&b, ahead), 0);
    ASSERT_EQ(ApplySoundBuffer3D(&b), 0);
    LONG volume = 0;
    // Under this output the buffer's platform pointer is the DirectSound buffer itself. Asking it
    // directly shows that the level reached the device and was not just stored.
    ASSERT_EQ(static_cast<IDirectSoundBuffer*>(b.platform)->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -602);
    ReleaseSoundBuffer(&b);
}

// The emitter's curves through X3DAudio: the reverb rises towards three
// quarters of the radius and falls to nothing at it; an emitter moving
// towards the listener sounds higher, one moving away lower.
TEST_F(XAudio2Output, ThreeDSoundsFollowTheEmitterCurvesAndItsMotion) {
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(GetXAudio2OutputInfo().open, 1) << LogText(log_);
    SoundBuffer b{};
    Fill(b, 1, Tone(), 1);
    ASSERT_TRUE(GetXAudio2BufferInfo(&b).has3D);
    // Setting the position and applying it are separate steps; the reverb level is read after the
    // apply, which is what works it out.
    auto reverbAt = [&](float z) {
        const float at[3] = {0, 0, z};
        SetXAudio2Sound3DPosition(&b, at);
        EXPECT_EQ(ApplyXAudio2Sound3D(&b), 0);
        return GetXAudio2BufferInfo(&b).reverbLevel;
    };
    // With the radius of 14, 10.5 is the three-quarter point where the reverb peaks and 14 is the
    // edge where it ends.
    const float close = reverbAt(1.0f), middle = reverbAt(10.5f), edge = reverbAt(14.0f);
    EXPECT_LT(close, middle);
    EXPECT_GT(middle, edge);
    EXPECT_NEAR(edge, 0.0f, 0.01f);
    // A larger radius stretches the curves: 14 units away is now near.
    ASSERT_EQ(SetXAudio2Sound3DRadius(&b, 28.0f), 0);
    // With the radius doubled to 28, a distance of 14 is half way out, so the level must be
    // clearly above the near zero it had at the edge.
    EXPECT_GT(reverbAt(14.0f), edge + 0.1f);

    // The emitter stands straight ahead at z = 10, so a negative z velocity brings it closer and a
    // positive one takes it away. At rest the factor is 1.
    auto dopplerFor = [&](float vz) {
        const float at[3] = {0, 0, 10}, v[3] = {0, 0, vz};
        SetXAudio2Sound3DPosition(&b, at);
        SetXAudio2Sound3DVelocity(&b, v);
        EXPECT_EQ(ApplyXAudio2Sound3D(&b), 0);
        return GetXAudio2BufferInfo(&b).dopplerFactor;
    };
    EXPECT_NEAR(dopplerFor(0.0f), 1.0f, 1e-4f);
    EXPECT_GT(dopplerFor(-40.0f), 1.05f);
    EXPECT_LT(dopplerFor(40.0f), 0.95f);

    // A copy takes the emitter over.
    SoundBuffer copy{};
    // The last call above left the emitter moving away, with a factor below 0.95. A copy that lost
    // the velocity would read 1 and fail the comparison.
    ASSERT_EQ(DuplicateSoundBuffer(&copy, &b, 1), 0);
    EXPECT_EQ(ApplyXAudio2Sound3D(&copy), 0);
    EXPECT_NEAR(GetXAudio2BufferInfo(&copy).dopplerFactor, GetXAudio2BufferInfo(&b).dopplerFactor, 1e-4f);
    ReleaseSoundBuffer(&copy);
    ReleaseSoundBuffer(&b);
}

// A stopped 3D voice stays in use for three seconds on the voices' clock
// so that its reverb rings on, then is let go with the reverb switched
// off; a stop at the end of the data starts the hold as well, and the
// clock's wrap at 31 bits does not cut it short.
int g_voiceNow = 0;
// Time stands still until a test moves g_voiceNow, so the three-second hold is tested to the
// millisecond without waiting for it.
int VoiceNow() { return g_voiceNow; }

TEST_F(XAudio2Output, AStoppedThreeDVoiceIsHeldForThreeSeconds) {
    // Puts the real clock back at the end of the test body, also when a failed ASSERT leaves it
    // early.
    struct ClockGuard {
        ClockGuard() : saved(g_XAudio2VoiceClock) { g_XAudio2VoiceClock = &VoiceNow; }
        ~ClockGuard() { g_XAudio2VoiceClock = saved; }
        int (*saved)();
    } clock;
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(GetXAudio2OutputInfo().open, 1) << LogText(log_);
    SoundBuffer flat{}, b{};
    Fill(flat, 1, std::vector<int16_t>(4410, 1000));
    Fill(b, 1, Tone(), 1);
    EXPECT_EQ(CheckIdleSoundVoice(&flat), -1);   // no 3D, no voice to hold
    EXPECT_EQ(CheckIdleSoundVoice(&b), 0);       // never played

    // A voice is held while fewer than 3000 ms have passed: stopped at 1000, it is held at 3999
    // (2999 ms) and let go at 4000. In the second row the clock runs 1000 ms to its top, takes one
    // more step to 0 and goes on to 1998, again 2999 ms.
    struct Case {
        int stopAt, heldUntil;
    } cases[] = {{1000, 3999}, {0x7FFFFFFF - 1000, 1998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        // The second row plays the same buffer after it was let go, so this also shows that
        // playing switches the reverb back on.
        ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
        EXPECT_EQ(CheckIdleSoundVoice(&b), 1);
        EXPECT_EQ(GetXAudio2BufferInfo(&b).reverbEnabled, 1);
        g_voiceNow = c.stopAt;
        ASSERT_EQ(StopSoundBuffer(&b, 0), 0);
        g_voiceNow = c.heldUntil;
        EXPECT_EQ(CheckIdleSoundVoice(&b), 1);
        EXPECT_EQ(GetXAudio2BufferInfo(&b).reverbEnabled, 1);
        g_voiceNow = c.heldUntil + 1;
        EXPECT_EQ(CheckIdleSoundVoice(&b), 0);
        EXPECT_EQ(GetXAudio2BufferInfo(&b).reverbEnabled, 0);
        // Long afterwards the voice is still free: the end of a hold does not start another one.
        g_voiceNow = c.heldUntil + 100000;
        EXPECT_EQ(CheckIdleSoundVoice(&b), 0);
    }

    // Played to its end without the loop flag.
    SoundBuffer once{};
    Fill(once, 1, std::vector<int16_t>(2205, 1000), 1);
    // Set before playing, because the voice ends by itself at a moment the test does not choose.
    // The hold then counts from 50000 whenever that happens.
    g_voiceNow = 50000;
    ASSERT_EQ(PlaySoundBuffer(&once, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return IsSoundBufferPlaying(&once) == 0; }));
    g_voiceNow = 52999;
    EXPECT_EQ(CheckIdleSoundVoice(&once), 1);
    g_voiceNow = 53000;
    EXPECT_EQ(CheckIdleSoundVoice(&once), 0);
    ReleaseSoundBuffer(&once);
    ReleaseSoundBuffer(&b);
    ReleaseSoundBuffer(&flat);
}

// The reverb table in native terms: forest first, the default second,
// plate last, each converted from its environment.
TEST_F(XAudio2Output, TheReverbTableHoldsTheConvertedEnvironments) {
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(GetXAudio2OutputInfo().open, 1) << LogText(log_);
#pragma pack(push, 1)
    // Mirrors the parameter block byte by byte: 8 bytes of mix and delay, 12 single bytes, eight
    // floats and one 32-bit flag make 56. The order of the fields is what gives the copied bytes
    // their meaning, so it must not change.
    struct Native {
        float wetDryMix;
        uint32_t reflectionsDelay;
        uint8_t reverbDelay, rearDelay, positionLeft, positionRight, positionMatrixLeft, positionMatrixRight;
        uint8_t earlyDiffusion, lateDiffusion, lowEqGain, lowEqCutoff, highEqGain, highEqCutoff;
        float roomFilterFreq, roomFilterMain, roomFilterHf, reflectionsGain, reverbGain, decayTime, density, roomSize;
        int32_t disableLateField;
    };
#pragma pack(pop)
    static_assert(sizeof(Native) == kXAudio2ReverbParamBytes, "layout");
    // What differs between environments. The rows take both ends of the table, the default, and
    // entries whose conversion takes a special turn, such as the shortened delay of the forest.
    struct Row {
        int index;
        uint32_t reflectionsDelay;
        int reverbDelay, earlyDiffusion, lowEqGain, highEqGain;
        float roomFilterMain, roomFilterHf, reflectionsGain, reverbGain, decayTime, density;
    } rows[] = {
        {0, 162, 84, 11, 8, 7, -10.0f, -33.0f, -25.6f, -6.13f, 1.49f, 100.0f},    // forest: delay cut to 84 ms
        {1, 20, 40, 15, 8, 7, -100.0f, 0.0f, -100.0f, -100.0f, 1.0f, 100.0f},     // default
        {2, 7, 11, 15, 8, 8, -10.0f, -1.0f, -26.02f, 2.0f, 1.49f, 100.0f},         // generic
        {10, 15, 22, 15, 8, 8, -10.0f, 0.0f, -6.02f, -3.02f, 3.783f, 100.0f},      // cave: ratio above 1
        {29, 2, 10, 15, 8, 8, -10.0f, -2.0f, 0.0f, 0.0f, 1.3f, 75.0f},             // plate
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        Native n;
        // The table hands out raw bytes, so they are copied into the struct instead of being read
        // through a cast pointer.
        std::memcpy(&n, GetXAudio2ReverbParams(r.index), sizeof n);
        EXPECT_EQ(n.wetDryMix, 100.0f);
        EXPECT_EQ(n.reflectionsDelay, r.reflectionsDelay);
        EXPECT_EQ(n.reverbDelay, r.reverbDelay);
        EXPECT_EQ(n.earlyDiffusion, r.earlyDiffusion);
        // Both diffusions are filled from one source value, so a single column serves for the two.
        EXPECT_EQ(n.lateDiffusion, r.earlyDiffusion);
        EXPECT_EQ(n.lowEqGain, r.lowEqGain);
        EXPECT_EQ(n.highEqGain, r.highEqGain);
        EXPECT_NEAR(n.roomFilterMain, r.roomFilterMain, 1e-4f);
        EXPECT_NEAR(n.roomFilterHf, r.roomFilterHf, 1e-4f);
        EXPECT_NEAR(n.reflectionsGain, r.reflectionsGain, 1e-4f);
        EXPECT_NEAR(n.reverbGain, r.reverbGain, 1e-4f);
        EXPECT_NEAR(n.decayTime, r.decayTime, 1e-3f);
        // Compared exactly, since 75 and 100 have exact float values. The decimal gains and times
        // above need a tolerance.
        EXPECT_EQ(n.density, r.density);
        // This and the next two checks, like the mix of 100 above, hold for each row whatever its
        // environment.
        EXPECT_EQ(n.roomFilterFreq, 5000.0f);
        EXPECT_EQ(n.roomSize, 100.0f);
        EXPECT_EQ(n.rearDelay, 5);
    }
    Native standard;
    ASSERT_EQ(CopyDefaultReverbParams(&standard), 0);
    // The struct has no padding, so comparing raw bytes compares just the fields.
    EXPECT_EQ(std::memcmp(&standard, GetXAudio2ReverbParams(1), sizeof standard), 0);
}

// The stand-in driver, registered as the driver installer would: its
// entry under HKLM\SOFTWARE\ASIO and its class's in-process server; a
// second entry names a DLL that is not there.
constexpr wchar_t kStandinClsid[] = L"{0000ABCD-4B1F-4E8B-9A31-7C5D2E0F4A11}";
constexpr wchar_t kGoneClsid[] = L"{0000ABCE-4B1F-4E8B-9A31-7C5D2E0F4A11}";

// Creates the key with any missing parents, or opens it if it is there, and writes one string. A
// null name writes the key's default value, where COM looks for the path of an in-process server.
// Returns false when either step fails, for instance without the right to write there.
bool SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The registry counts a string in bytes and wants its terminator included, hence (size + 1) *
    // sizeof(wchar_t).
    LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// Starts from the folder of the running test program, so the result does not depend on the current
// directory. The + 1 keeps the last separator.
std::wstring StandinPath() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir = exe;
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"asio_driver\\kivo_asio_standin.dll";
}

class AsioOutput : public DormantOutput {
protected:
    void SetUp() override {
        DormantOutput::SetUp();
        // Clears entries that a run broken off midway may have left; they would change the number
        // of drivers found.
        Unregister();
        ASSERT_NE(GetFileAttributesW(StandinPath().c_str()), INVALID_FILE_ATTRIBUTES) << "stand-in driver not built";
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Kivo Standin", L"CLSID", kStandinClsid));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Kivo Standin", L"Description", L"Kivo stand-in ASIO"));
        ASSERT_TRUE(SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kStandinClsid + L"\\InprocServer32", nullptr,
                              StandinPath()));
        ASSERT_TRUE(SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kStandinClsid + L"\\InprocServer32",
                              L"ThreadingModel", L"Apartment"));
        // Has a class and a path like a real entry, but no DLL at that path, so the enumeration
        // must report it and leave it out.
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Gone", L"CLSID", kGoneClsid));
        ASSERT_TRUE(SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kGoneClsid + L"\\InprocServer32", nullptr,
                              L"C:\\nowhere\\gone_asio.dll"));
        // Loading from the registered path gives the test the same module, and so the same
        // counters, that COM uses. The handle also keeps the DLL in memory after the driver object
        // is gone, so the counts can still be read after TermSoundSystem.
        module_ = LoadLibraryW(StandinPath().c_str());
        ASSERT_NE(module_, nullptr);
        setType_ = reinterpret_cast<void (*)(long)>(reinterpret_cast<void*>(GetProcAddress(module_, "AsioStandinSetSampleType")));
        counts_ = reinterpret_cast<void (*)(long*, long*, long*, long*, long*, long*, long*)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "AsioStandinCounts")));
        take_ = reinterpret_cast<int (*)(float*, float*, int)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "AsioStandinTakeCapture")));
        changeRate_ = reinterpret_cast<void (*)(double)>(reinterpret_cast<void*>(GetProcAddress(module_, "AsioStandinChangeRate")));
        // Checked together before first use: a missing export would otherwise be a call through
        // null.
        ASSERT_TRUE(setType_ && counts_ && take_ && changeRate_);
        setType_(kAsioInt32Lsb);
        g_SoundOutput.asioWanted = 1;
    }
    void TearDown() override {
        // The driver must be shut down before the registry keys and this module go. GoogleTest
        // runs TearDown after a failed SetUp too, so the module may still be null.
        DormantOutput::TearDown();
        Unregister();
        if (module_) FreeLibrary(module_);
    }
    // Deleting a key that is not there just returns an error, which is ignored, so this can run
    // before and after the registration.
    static void Unregister() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Kivo Standin");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Gone");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kStandinClsid).c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kGoneClsid).c_str());
    }
    struct Counts {
        long inits, starts, switches, outputReady, stops, disposes, objects;
    };
    Counts Read() const {
        Counts c{};
        // The export has seven parameters of one type, so the compiler would not notice a swapped
        // pair: the order here must match the driver's.
        counts_(&c.inits, &c.starts, &c.switches, &c.outputReady, &c.stops, &c.disposes, &c.objects);
        return c;
    }
    // What the driver received since the last call, from the first
    // sounding frame on.
    std::vector<float> TakeLeft(std::vector<float>* right = nullptr) const {
        // Room for ten seconds at 44100 Hz. The export returns how many frames it wrote, and both
        // channels are cut to that.
        std::vector<float> l(441000), r(441000);
        l.resize(size_t(take_(l.data(), r.data(), 441000)));
        r.resize(l.size());
        // The silence from before the sound began would lower the RMS. The start is found on the
        // left channel and used for both, which keeps them in step. If nothing sounded, first
        // reaches the end and the results are empty.
        size_t first = 0;
        while (first < l.size() && l[first] == 0.0f) ++first;
        if (right) right->assign(r.begin() + long(first), r.end());
        return std::vector<float>(l.begin() + long(first), l.end());
    }
    HMODULE module_ = nullptr;
    void (*setType_)(long) = nullptr;
    void (*counts_)(long*, long*, long*, long*, long*, long*, long*) = nullptr;
    int (*take_)(float*, float*, int) = nullptr;
    void (*changeRate_)(double) = nullptr;
};

// Frequency from the upward zero crossings; the level as RMS.
double Frequency(const std::vector<float>& v, double rate) {
    // Counts whole periods between the first and the last upward crossing, so cut-off periods at
    // either end do not matter. The samples must be in time order and taken at the given rate.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            // Places the crossing between two samples by a straight line: from -0.2 to 0.6 it lies
            // 0.2 / 0.8 = 0.25 of the way on from the earlier one.
            double x = double(i - 1) + v[i - 1] / double(v[i - 1] - v[i]);
            if (first < 0) first = x;
            else ++crossings;
            last = x;
        }
    // The first crossing just marks the start, so 441 crossings make 440 periods. With fewer than
    // two there is no span to divide by, and the result is 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0;
}
// A full-scale sine gives 1 / sqrt(2). The sum is kept in double so that adding many small squares
// does not lose them, and an empty capture gives 0.
double Rms(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += double(x) * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

TEST_F(AsioOutput, EnumeratesStartsSwitchesAndStopsTheStandInDriver) {
    ASSERT_EQ(InitSoundSystem(), 0);
    const AsioOutputInfo info = GetAsioOutputInfo();
    ASSERT_EQ(info.open, 1) << LogText(log_);
    EXPECT_EQ(g_SoundOutput.ownMixing, 1);
    // Two entries are registered, but the one without its DLL is not counted.
    EXPECT_EQ(info.driverCount, 1);
    ASSERT_NE(GetAsioDriverEntry(0), nullptr);
    // The name in the list is the entry's Description value, not the name of its registry key.
    EXPECT_EQ(std::wstring(GetAsioDriverEntry(0)->name), L"Kivo stand-in ASIO");
    EXPECT_EQ(info.bufferSize, 512);
    EXPECT_EQ(info.preferredSize, 512);
    EXPECT_EQ(info.sampleRate, 44100.0);
    // Follows the 32-bit integer sample type that SetUp chose in the driver.
    EXPECT_EQ(g_SoundOutput.mixerFormat.containerBits, 32);
    EXPECT_EQ(g_SoundOutput.mixerFormat.samplesPerSec, 44100);
    for (const wchar_t* line :
         {L"ASIOドライバの列挙を開始します", L"のドライバDllの存在が確認できました", L"のドライバをリストに追加しました",
          L"のドライバDllの存在が確認できませんでした", L"\t使用するバッファサイズ : 512",
          L"\tフォーマットタイプ : ASIOSTInt32LSB", L"ASIOのサンプルレートの設定に成功しました",
          L"ASIO の初期化に成功しました"})
        EXPECT_TRUE(LogHas(log_, line)) << test_support::Narrow(line) << "\n" << LogText(log_);

    SoundBuffer b{};
    PlayTone(b);
    // 60 switches of 512 frames are 30720 frames, about 0.7 s, which leaves room above the 22050
    // sounding frames required below.
    EXPECT_TRUE(WaitFor([&] { return GetAsioOutputInfo().switches >= 60; }));
    const Counts running = Read();
    EXPECT_EQ(running.inits, 1);
    EXPECT_EQ(running.starts, 1);
    EXPECT_GE(running.outputReady, 60);
    const std::vector<float> left = TakeLeft();
    ASSERT_GT(left.size(), 44100u / 2) << "too little sounded";
    EXPECT_NEAR(Frequency(left, 44100), 440.0, 4.4);
    EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.02);

    // The device's clock changes: the mixer follows the new rate.
    changeRate_(48000.0);
    // Read straight after the call without waiting: the driver's notice and the mixer's change
    // both happen inside it.
    EXPECT_EQ(g_SoundOutput.mixerFormat.samplesPerSec, 48000);
    // Two channels of 4 bytes make 8 bytes a frame, so the byte rate has to follow the new sample
    // rate as well.
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(g_SoundOutput.streamFormat)->nAvgBytesPerSec, 48000u * 8);
    ReleaseSoundBuffer(&b);
    ASSERT_EQ(TermSoundSystem(), 0);
    // One stop, one dispose and no object left show that the shutdown gave back what the single
    // start had taken.
    const Counts after = Read();
    EXPECT_EQ(after.stops, 1);
    EXPECT_EQ(after.disposes, 1);
    EXPECT_EQ(after.objects, 0);
}

TEST_F(AsioOutput, TheOverrideAndTheSampleTypeShapeWhatTheDriverGets) {
    // Sizes are brought into the driver's range: 5000 becomes 2048 and 10 becomes 64, while 1024
    // stays. A rate of 0 ends up at 44100. Driver index 7 is past the single entry in the list and
    // falls back to 0.
    struct Case {
        const char* name;
        long type;
        int bufferSize, rate, index;
        long wantSize;
        double wantRate;
    } cases[] = {
        {"float, large buffer clamped", kAsioFloat32Lsb, 5000, 48000, 7, 2048, 48000.0},
        {"16-bit big-endian, small buffer clamped", kAsioInt16Msb, 10, 22050, 0, 64, 22050.0},
        {"24-bit", kAsioInt24Lsb, 1024, 0, 0, 1024, 44100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chosen before InitSoundSystem, which builds the mixer's format from what the driver
        // reports.
        setType_(c.type);
        g_SoundOutput.asioWanted = 1;
        g_SoundOutput.asioOverride = 1;
        g_SoundOutput.asioOverrideBufferSize = c.bufferSize;
        g_SoundOutput.asioOverrideRate = c.rate;
        g_SoundOutput.asioDriverIndex = c.index;
        ASSERT_EQ(InitSoundSystem(), 0);
        const AsioOutputInfo info = GetAsioOutputInfo();
        ASSERT_EQ(info.open, 1) << LogText(log_);
        EXPECT_EQ(info.driverIndex, 0);
        EXPECT_EQ(info.bufferSize, c.wantSize);
        EXPECT_EQ(info.sampleRate, c.wantRate);
        EXPECT_EQ(g_SoundOutput.mixerBigEndian, c.type == kAsioInt16Msb ? 1 : 0);
        // Called to empty the capture: sound kept from an earlier row at another rate would spoil
        // the measurements.
        TakeLeft();
        SoundBuffer b{};
        PlayTone(b);
        // Waits by frames and not by switches, as the sizes differ widely: 44100 frames take 22
        // switches of 2048 but 690 of 64.
        EXPECT_TRUE(WaitFor([&] { return GetAsioOutputInfo().switches * uint32_t(c.wantSize) >= 44100u; }));
        std::vector<float> right;
        const std::vector<float> left = TakeLeft(&right);
        ASSERT_GT(left.size(), 4000u);
        EXPECT_NEAR(Frequency(left, c.wantRate), 440.0, 4.4);   // resampled to the device rate
        EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_NEAR(Rms(right), Rms(left), 0.01);
        ReleaseSoundBuffer(&b);
        ASSERT_EQ(TermSoundSystem(), 0);
    }
}

// More drivers than the list holds: the first 32 found are listed, the
// rest are not looked at.
TEST_F(AsioOutput, TheListHoldsAtMostThirtyTwoDrivers) {
    // With the entry from SetUp this makes 35 usable drivers, all sharing one class, against a
    // limit of 32.
    for (int i = 0; i < 34; ++i) {
        wchar_t key[64];
        std::swprintf(key, 64, L"SOFTWARE\\ASIO\\Kivo Standin %02d", i);
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, key, L"CLSID", kStandinClsid));
    }
    g_SoundOutput.asioOverride = 1;
    g_SoundOutput.asioDriverIndex = 40;   // beyond the list: the last one
    // Kept and not asserted at once: the extra keys must be deleted first, since a failed ASSERT
    // would leave the test and Unregister does not know their names.
    const bool opened = InitSoundSystem() == 0;
    for (int i = 0; i < 34; ++i) {
        wchar_t key[64];
        std::swprintf(key, 64, L"SOFTWARE\\ASIO\\Kivo Standin %02d", i);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    }
    ASSERT_TRUE(opened);
    const AsioOutputInfo info = GetAsioOutputInfo();
    ASSERT_EQ(info.open, 1) << LogText(log_);
    EXPECT_EQ(info.driverCount, kAsioMaxDrivers);
    EXPECT_EQ(info.driverIndex, kAsioMaxDrivers - 1);
    // "Gone" is looked at first and not listed; the 33rd and 34th entries
    // are not looked at.
    EXPECT_TRUE(LogHas(log_, L"ASIOドライバNo.32 のドライバをリストに追加しました")) << LogText(log_);
    EXPECT_FALSE(LogHas(log_, L"ASIOドライバNo.33 のドライバキー名は")) << LogText(log_);
}

TEST_F(AsioOutput, WithoutADriverTheChoiceGoesOnToWasapi) {
    // Takes away both entries that SetUp wrote, while asioWanted stays 1, so the search really
    // runs and finds nothing.
    Unregister();
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_TRUE(LogHas(log_, L"ASIOドライバがみつかりませんでした")) << LogText(log_);
    EXPECT_EQ(g_SoundOutput.asioWanted, 0);
    EXPECT_EQ(GetAsioOutputInfo().open, 0);
    EXPECT_EQ(GetWasapiOutputInfo().open, 1);
}

using DirectMusicOutput = DormantOutput;

TEST_F(DirectMusicOutput, ThePerformanceMakesTheDirectSoundDeviceThatPlays) {
    // Both modes must give the same visible result: an open performance and a DirectSound device
    // made by it.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ScratchLog log;
        g_SoundOutput.midiMode = mode;
        ASSERT_EQ(InitSoundSystem(), 0);
        const DirectMusicOutputInfo info = GetDirectMusicOutputInfo();
        ASSERT_EQ(info.open, 1) << LogText(log);
        EXPECT_NE(info.loader, nullptr);
        EXPECT_NE(info.performance, nullptr);
        EXPECT_GT(g_SoundOutput.deviceObject, 1u);
        EXPECT_EQ(g_SoundOutput.ownMixing, 0);
        EXPECT_EQ(GetWasapiOutputInfo().open, 0);
        // The counterpart of the failure test at the end: these texts must not be logged when the
        // objects were made.
        EXPECT_FALSE(LogHas(log, L"オブジェクトの作成に失敗しました")) << LogText(log);
        // The number of MIDI ports depends on the machine, so the port line is expected only where
        // there is a port.
        if (info.ports > 0) {
            EXPECT_TRUE(LogHas(log, L"  Device0:")) << LogText(log);
        }
        // Play buffers are DirectSound buffers on the performance's device,
        // and its play cursor moves.
        SoundBuffer b{};
        const std::vector<int16_t> tone = Tone();
        MakeBuffer16(b, 1, 44100, tone);
        ASSERT_NE(b.platform, nullptr);
        ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
        int played = 0;
        // 8820 bytes are 4410 mono frames, a tenth of a second.
        EXPECT_TRUE(WaitFor([&] { return GetSoundBufferPosition(&b, &played, nullptr) == 0 && played > 8820; }));
        ReleaseSoundBuffer(&b);
        ASSERT_EQ(TermSoundSystem(), 0);
        EXPECT_EQ(GetDirectMusicOutputInfo().open, 0);
        EXPECT_EQ(g_SoundOutput.deviceObject, 0u);
        EXPECT_TRUE(LogHas(log, L"DirectSound の終了処理は正常に終了しました"));
        g_SoundOutput.midiMode = 0;
    }
}

// A loader, performance and segment that count what the music handles ask
// of them; the performance makes a real DirectSound device for the output.
struct CountingLoader final : dmusic_test::NullDirectMusicLoader {
    // The count starts at 1 for the test itself. Release never deletes, because the object lives
    // on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) override {
        released.push_back(object);
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<IUnknown*> released;
};

struct CountingPerformance final : dmusic_test::NullDirectMusicPerformance {
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic**, IDirectSound** sound, HWND, DWORD, DWORD, DWORD,
                                        DMUS_AUDIOPARAMS*) override {
        // Made through the global function, past the fake. A DirectSound object that comes from
        // CoCreateInstance must be initialized before other use, and the cooperative level is set
        // before buffers are made on it.
        void* made = nullptr;
        if (FAILED(::CoCreateInstance(kCLSID_DirectSound, nullptr, CLSCTX_ALL, kIID_IDirectSound, &made))) return E_FAIL;
        *sound = static_cast<IDirectSound*>(made);
        (*sound)->Initialize(nullptr);
        (*sound)->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID, void*, DWORD) override { return S_OK; }
    // Accepted but not recorded, unlike StopEx below: the test looks for the stop that names the
    // segment object.
    HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment*, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseDown() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE StopEx(IUnknown* object, __int64, DWORD) override {
        stopped.push_back(object);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState*) override {
        // Calls without a segment are counted too. S_FALSE is also a success code, so the caller
        // has to compare with S_OK to tell an ended segment from a playing one.
        ++asked;
        return segment && plays ? S_OK : S_FALSE;
    }
    ULONG refs = 1;
    bool plays = true;
    int asked = 0;
    std::vector<IUnknown*> stopped;
};

struct CountingSegment final : dmusic_test::NullDirectMusicSegment {
    // The comma counts the call and returns 0, as if the last reference had gone. Nothing is
    // deleted, since the segment belongs to the test.
    ULONG STDMETHODCALLTYPE Release() override { return ++releases, 0; }
    HRESULT STDMETHODCALLTYPE Unload(IUnknown* from) override {
        unloadedFrom.push_back(from);
        return S_OK;
    }
    int releases = 0;
    std::vector<IUnknown*> unloadedFrom;
};

// Under DirectMusic a music handle's segment is stopped with StopEx, its
// playing flag follows the performance every frame, and deleting it
// unloads the segment from the performance, hands it back to the loader
// and releases it.
TEST_F(DirectMusicOutput, MusicHandlesStopWatchAndReleaseTheirSegment) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        CountingLoader loader;
        CountingPerformance performance;
        CountingSegment segment;
        // Both must be set before InitSoundSystem, which asks for the loader and the performance.
        g_loaderStandIn = &loader;
        g_performanceStandIn = &performance;
        g_SoundOutput.midiMode = mode;
        ASSERT_EQ(InitSoundSystem(), 0);
        ASSERT_EQ(GetDirectMusicOutputInfo().performance, static_cast<IDirectMusicPerformance8*>(&performance));

        const int h = CreateHandle(kHandleTypeMusic, 0, -1);
        ASSERT_GE(h, 0);
        auto* m = reinterpret_cast<MusicHandle*>(GetHandleObject(h));
        // Set by hand in place of loading a piece of music. No reference is added: the handle
        // takes over the one the segment has, and the single Release counted below is the giving
        // back of it.
        m->platform = static_cast<IDirectMusicSegment8*>(&segment);
        m->playing = 1;
        EXPECT_EQ(IsMusicHandlePlaying(h), 1);
        EXPECT_EQ(UpdateMusicHandles(), 0);
        // One question comes from UpdateMusicHandles; IsMusicHandlePlaying just reads the stored
        // flag and does not ask the performance.
        EXPECT_EQ(performance.asked, 1);
        EXPECT_EQ(IsMusicHandlePlaying(h), 1);
        performance.plays = false;   // the segment came to its end
        EXPECT_EQ(UpdateMusicHandles(), 0);
        EXPECT_EQ(m->playing, 0);
        EXPECT_EQ(IsMusicHandlePlaying(h), 0);
        EXPECT_EQ(UpdateMusicHandles(), 0);
        EXPECT_EQ(performance.asked, 2);   // a stopped handle is not asked about

        // Set again by hand, as the flag was cleared above and the stop is to be tested on a
        // playing handle.
        m->playing = 1;
        EXPECT_EQ(StopMusicHandle(h), 0);
        ASSERT_EQ(performance.stopped.size(), 1u);
        EXPECT_EQ(performance.stopped[0], static_cast<IUnknown*>(&segment));
        EXPECT_EQ(m->playing, 0);

        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
        ASSERT_EQ(segment.unloadedFrom.size(), 1u);
        EXPECT_EQ(segment.unloadedFrom[0], static_cast<IUnknown*>(&performance));
        ASSERT_EQ(loader.released.size(), 1u);
        EXPECT_EQ(loader.released[0], static_cast<IUnknown*>(&segment));
        EXPECT_EQ(segment.releases, 1);
        // Still the one stop from before: deleting a handle that is already stopped does not stop
        // its segment again.
        EXPECT_EQ(performance.stopped.size(), 1u);

        ASSERT_EQ(TermSoundSystem(), 0);
        EXPECT_EQ(performance.refs, 1u);
        EXPECT_EQ(loader.refs, 1u);
        g_loaderStandIn = g_performanceStandIn = nullptr;
        g_SoundOutput.midiMode = 0;
    }
}

TEST_F(DirectMusicOutput, FailuresAreLoggedOnlyAfterTheCallFailed) {
    // Each row points at the switch it turns on. A missing loader or performance lets the start
    // succeed with another output, while a missing DirectMusic object makes InitSoundSystem itself
    // fail with -1.
    struct Case {
        const char* name;
        bool* refuse;
        int initResult;
        const wchar_t* lines[2];
    } cases[] = {
        {"loader", &g_refuseLoader, 0,
         {L"DirectMusicLoader8 オブジェクトの作成に失敗しました", L"前バージョンでの初期化処理に移ります"}},
        {"performance", &g_refusePerformance, 0, {L"DirectMusicPerformance オブジェクトの作成に失敗しました", nullptr}},
        {"DirectMusic", &g_refuseDirectMusic, -1, {L"DirectMusic オブジェクトの取得に失敗しました", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchLog log;
        g_SoundOutput.midiMode = 1;
        *c.refuse = true;
        ASSERT_EQ(InitSoundSystem(), c.initResult);
        for (const wchar_t* line : c.lines)
            if (line) {
                EXPECT_TRUE(LogHas(log, line)) << test_support::Narrow(line) << "\n" << LogText(log);
            }
        EXPECT_EQ(GetDirectMusicOutputInfo().open, 0);
        if (c.initResult == 0) {
            EXPECT_EQ(g_SoundOutput.midiMode, 0);
            EXPECT_EQ(GetWasapiOutputInfo().open, 1);   // the choice went on
        }
        // Also needed after a failed start, so that the next row begins from a closed sound
        // system. The result is left unchecked because the rows reach this point in different
        // states.
        TermSoundSystem();
        *c.refuse = false;
        g_SoundOutput.midiMode = 0;
    }
}

} // namespace
