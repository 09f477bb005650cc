// What the outputs really play: a child run of this binary plays a tone
// through the platform output (WASAPI, DirectSound with WASAPI refused,
// MME waveOut, XAudio2, or the DirectSound device of DirectMusic's
// performance switched on) while ALSA's default device is its
// file plugin, and the test measures the tone's frequency, level and pan
// in the captured PCM.
#include "core/scratch_log.h"
#include "core/win_api.h"
#include <mmdeviceapi.h>
#include <audioclient.h>
#include "sound_fixture.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_output_platform.h"
#include "test_support.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;
using namespace sound_test;

namespace {

constexpr int kToneHz = 440;
constexpr int kToneAmplitude = 16384;   // half of full scale
constexpr int kVolume = -1000;
constexpr int kPan = -3333;

HRESULT WINAPI RefuseDeviceEnumerator(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, void** out) {
    if (IsEqualGUID(clsid, kCLSID_MMDeviceEnumerator)) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return ::CoCreateInstance(clsid, outer, context, iid, out);
}

std::wstring EnvW(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// The device's shared-mode mix format: what reaches the device, also
// under DirectSound, which mixes its primary buffer into it.
bool DeviceMixFormat(int& channels, int& rate, int& bits, int& isFloat) {
    IMMDeviceEnumerator* e = nullptr;
    if (FAILED(::CoCreateInstance(kCLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, kIID_IMMDeviceEnumerator,
                                  reinterpret_cast<void**>(&e))))
        return false;
    IMMDevice* d = nullptr;
    IAudioClient* c = nullptr;
    WAVEFORMATEX* f = nullptr;
    bool ok = SUCCEEDED(e->GetDefaultAudioEndpoint(eRender, eConsole, &d)) &&
              SUCCEEDED(d->Activate(kIID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&c))) &&
              SUCCEEDED(c->GetMixFormat(&f));
    if (ok) {
        channels = f->nChannels;
        rate = int(f->nSamplesPerSec);
        bits = f->wBitsPerSample;
        isFloat = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                  (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                   IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(f)->SubFormat, kSubtypeIeeeFloat));
        CoTaskMemFree(f);
    }
    if (c) c->Release();
    if (d) d->Release();
    e->Release();
    return ok;
}

// Decoded capture: per-channel samples scaled to -1 ... 1.
struct Capture {
    int channels = 0, rate = 0;
    std::vector<float> left, right;
};

bool Decode(const std::string& raw, int channels, int rate, int bits, int isFloat, Capture& c) {
    const int bytes = bits / 8;
    const int frame = bytes * channels;
    if (channels < 1 || frame <= 0) return false;
    c.channels = channels;
    c.rate = rate;
    const size_t frames = raw.size() / size_t(frame);
    for (size_t i = 0; i < frames; ++i) {
        float v[2] = {0, 0};
        for (int ch = 0; ch < 2 && ch < channels; ++ch) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + i * frame + ch * bytes;
            if (isFloat && bits == 32) {
                std::memcpy(&v[ch], p, 4);
            } else if (bits == 16) {
                int16_t s;
                std::memcpy(&s, p, 2);
                v[ch] = s / 32768.0f;
            } else if (bits == 32) {
                int32_t s;
                std::memcpy(&s, p, 4);
                v[ch] = float(s / 2147483648.0);
            } else if (bits == 24) {
                int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
                v[ch] = float(s / 2147483648.0);
            }
        }
        c.left.push_back(v[0]);
        c.right.push_back(channels > 1 ? v[1] : v[0]);
    }
    return true;
}

// Measures in 20 ms blocks and keeps the median of the blocks that hold
// the tone, so that a block the device had to fill with silence (the
// emulated machine is slow) does not count.
struct ToneMeasure {
    double frequency = 0, leftRms = 0, rightToLeftDb = 0;
    int blocks = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

ToneMeasure Measure(const Capture& c, double expectedLeftRms) {
    ToneMeasure m;
    const size_t block = size_t(c.rate / 50);
    std::vector<double> freq, level, pan;
    for (size_t at = 0; at + block <= c.left.size(); at += block) {
        double l = 0, r = 0;
        bool silentRun = false;
        int zeros = 0;
        for (size_t i = at; i < at + block; ++i) {
            l += double(c.left[i]) * c.left[i];
            r += double(c.right[i]) * c.right[i];
            zeros = c.left[i] == 0.0f ? zeros + 1 : 0;
            if (zeros > 8) silentRun = true;
        }
        l = std::sqrt(l / double(block));
        r = std::sqrt(r / double(block));
        if (silentRun || l < expectedLeftRms / 4) continue;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = at + 1; i < at + block; ++i)
            if (c.left[i - 1] < 0 && c.left[i] >= 0) {
                double x = double(i - 1) + c.left[i - 1] / double(c.left[i - 1] - c.left[i]);
                if (first < 0) first = x;
                else ++crossings;
                last = x;
            }
        if (crossings < 1) continue;
        freq.push_back(crossings * double(c.rate) / (last - first));
        level.push_back(l);
        pan.push_back(20 * std::log10(r / l));
    }
    m.blocks = int(freq.size());
    m.frequency = Median(freq);
    m.leftRms = Median(level);
    m.rightToLeftDb = Median(pan);
    return m;
}

struct CaptureCase {
    const wchar_t* mode;
    const char* name;
};

class SoundCapture : public ::testing::TestWithParam<CaptureCase> {};

// waveOut and XAudio2 reach ALSA through a stream of the platform's own
// choosing, whose format the file's header tells.
bool WavCapture(const wchar_t* mode) {
    return std::wstring(mode) == L"waveout" || std::wstring(mode) == L"xaudio2";
}

// A WAVE header written by the file plugin: the format into the numbers
// (isFloat keeps the caller's value for 32-bit samples), the PCM after it
// into raw. False when it is not one.
bool TakeWavHeader(std::string& raw, int& channels, int& rate, int& bits, int& isFloat) {
    if (raw.size() < 44 || raw.compare(0, 4, "RIFF") != 0 || raw.compare(8, 4, "WAVE") != 0) return false;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= raw.size()) {
        uint32_t size;
        std::memcpy(&size, raw.data() + at + 4, 4);
        const std::string id = raw.substr(at, 4);
        if (id == "fmt " && at + 8 + 16 <= raw.size()) {
            uint16_t tag, ch, b;
            uint32_t r;
            std::memcpy(&tag, raw.data() + at + 8, 2);
            std::memcpy(&ch, raw.data() + at + 10, 2);
            std::memcpy(&r, raw.data() + at + 12, 4);
            std::memcpy(&b, raw.data() + at + 22, 2);
            channels = ch;
            rate = int(r);
            bits = b;
            // The plugin marks 32-bit float samples as integers; the
            // device's mix format tells them apart.
            if (tag == 3) isFloat = 1;
            else if (b != 32) isFloat = 0;
            haveFormat = true;
        } else if (id == "data") {
            raw.erase(0, at + 8);
            return haveFormat;
        }
        at += 8 + size;
    }
    return false;
}

// Runs the child and returns what it wrote: the format line and the PCM.
bool RunChild(const wchar_t* mode, std::string& info, std::string& raw, std::string& childLog) {
    wchar_t dir[MAX_PATH];
    std::swprintf(dir, MAX_PATH, L"Z:\\tmp\\kivo-sndcap-%lu-%ls\\", GetCurrentProcessId(), mode);
    char unixDir[MAX_PATH];
    std::snprintf(unixDir, MAX_PATH, "/tmp/kivo-sndcap-%lu-%ls/", GetCurrentProcessId(), mode);
    CreateDirectoryW(dir, nullptr);
    const std::string conf = std::string("pcm.!default {\n  type file\n  slave.pcm \"nullout\"\n  file \"") + unixDir +
                             "out.raw\"\n  format \"" + std::string(WavCapture(mode) ? "wav" : "raw") +
                             "\"\n}\npcm.nullout {\n  type null\n}\n";
    std::wstring wdir = dir;
    if (!test_support::WriteWholeFile(wdir + L"asound.conf", conf)) return false;

    // ALSA reads its configuration path from the Unix environment, which a
    // Windows child does not get from its parent; a Unix shell started from
    // here does, and it starts the child under Wine.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring unixExe = exe;
    if (unixExe.size() < 3 || (unixExe[0] != L'Z' && unixExe[0] != L'z') || unixExe[1] != L':') return false;
    unixExe = unixExe.substr(2);
    for (wchar_t& ch : unixExe)
        if (ch == L'\\') ch = L'/';
    std::wstring command = L"/bin/sh -c \"exec wine '" + unixExe +
                           L"' --gtest_filter=SoundCaptureChild.DISABLED_PlayTone --gtest_also_run_disabled_tests"
                           L" > /dev/null 2>&1\"";
    SetEnvironmentVariableW(L"ALSA_CONFIG_PATH", test_support::Widen(std::string(unixDir) + "asound.conf").c_str());
    SetEnvironmentVariableW(L"KIVO_CAPTURE_MODE", mode);
    SetEnvironmentVariableW(L"KIVO_CAPTURE_DIR", dir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    BOOL started = CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"ALSA_CONFIG_PATH", nullptr);
    SetEnvironmentVariableW(L"KIVO_CAPTURE_MODE", nullptr);
    SetEnvironmentVariableW(L"KIVO_CAPTURE_DIR", nullptr);
    if (!started) return false;
    // The child writes info.txt as its last step.
    const std::wstring infoPath = wdir + L"info.txt";
    for (int waited = 0; waited < 120000 && GetFileAttributesW(infoPath.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 100)
        Sleep(100);
    if (pi.hProcess) {
        WaitForSingleObject(pi.hProcess, 30000);
        CloseHandle(pi.hProcess);
    }
    if (pi.hThread) CloseHandle(pi.hThread);
    info = test_support::ReadWholeFile(wdir + L"info.txt");
    raw = test_support::ReadWholeFile(wdir + L"out.raw");
    childLog = test_support::ReadWholeFile(wdir + L"log.txt");
    DeleteFileW((wdir + L"log.txt").c_str());
    DeleteFileW((wdir + L"info.txt").c_str());
    DeleteFileW((wdir + L"out.raw").c_str());
    DeleteFileW((wdir + L"asound.conf").c_str());
    RemoveDirectoryW(dir);
    return !info.empty();
}

} // namespace

// Started by SoundCapture only, with the capture set up.
TEST(SoundCaptureChild, DISABLED_PlayTone) {
    const std::wstring mode = EnvW(L"KIVO_CAPTURE_MODE");
    const std::wstring dir = EnvW(L"KIVO_CAPTURE_DIR");
    ASSERT_FALSE(dir.empty());
    SetCurrentDirectoryW(dir.c_str());
    ScratchLog log;
    EnsureWindowsApi();
    WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SoundOutputOverride platform(&kPlatformSoundOutput);
    const bool refuseWasapi = mode == L"dsound" || mode == L"xaudio2";
    WinApiSlotOverride refuse(WinApi.CoCreateInstance, refuseWasapi ? &RefuseDeviceEnumerator : WinApi.CoCreateInstance);
    g_SoundSystem.requestedRate = 44100;
    g_SoundOutput.waveOutWanted = mode == L"waveout";
    g_SoundOutput.xaudio2Wanted = mode == L"xaudio2";
    g_SoundOutput.midiMode = mode == L"dmusic" ? 1 : 0;
    ASSERT_EQ(InitSoundSystem(), 0);
    const bool own = g_SoundOutput.ownMixing != 0;
    ASSERT_EQ(own, mode == L"wasapi" || mode == L"waveout");
    ASSERT_EQ(g_SoundOutput.waveOutWanted, mode == L"waveout" ? 1 : 0);
    ASSERT_EQ(g_SoundOutput.xaudio2Wanted, mode == L"xaudio2" ? 1 : 0);

    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(kToneAmplitude * std::sin(2 * 3.14159265358979 * kToneHz * double(i) / 44100)));
    const SoundWaveFormat mono = Pcm(1, 44100, 16);
    SoundBuffer b{};
    const int bytes = int(tone.size() * 2);
    ASSERT_EQ(CreateSoundBuffer(&b, bytes, &mono, nullptr, 1, 0, 0), 0);
    SoundBufferRegion first{}, second{};
    ASSERT_EQ(LockSoundBuffer(&b, 0, bytes, &first, &second), 0);
    ASSERT_EQ(first.bytes, bytes);
    std::memcpy(first.data, tone.data(), size_t(bytes));
    ASSERT_EQ(UnlockSoundBuffer(&b, &first, &second), 0);
    ASSERT_EQ(SetSoundBufferVolumeAll(&b, kVolume), 0);
    ASSERT_EQ(SetSoundBufferPan(&b, kPan), 0);
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    Sleep(2500);
    StopSoundBuffer(&b, 0);
    ReleaseSoundBuffer(&b);

    const SoundMixerFormat& f = g_SoundOutput.mixerFormat;
    char info[128];
    // WASAPI writes the mixer's format; the others reach the device
    // through the platform's shared mix.
    if (mode == L"wasapi")
        std::snprintf(info, sizeof info, "%d %d %d %d", f.channels, f.samplesPerSec, f.containerBits, f.floatFlag);
    else {
        int channels = 0, rate = 0, bits = 0, isFloat = 0;
        ASSERT_TRUE(DeviceMixFormat(channels, rate, bits, isFloat));
        std::snprintf(info, sizeof info, "%d %d %d %d", channels, rate, bits, isFloat);
    }
    ASSERT_EQ(TermSoundSystem(), 0);
    // The log goes along, for the parent's failure messages.
    test_support::WriteWholeFile(dir + L"log.txt", test_support::ReadWholeFile(log.path()));
    ASSERT_TRUE(test_support::WriteWholeFile(dir + L"info.txt", info));
}

TEST_P(SoundCapture, AToneArrivesWithItsFrequencyLevelAndPan) {
    std::string info, raw, childLog;
    ASSERT_TRUE(RunChild(GetParam().mode, info, raw, childLog)) << childLog;
    SCOPED_TRACE(childLog);
    ASSERT_FALSE(raw.empty());
    int channels = 0, rate = 0, bits = 0, isFloat = 0;
    ASSERT_EQ(std::sscanf(info.c_str(), "%d %d %d %d", &channels, &rate, &bits, &isFloat), 4) << info;
    if (WavCapture(GetParam().mode)) { ASSERT_TRUE(TakeWavHeader(raw, channels, rate, bits, isFloat)); }
    Capture c;
    ASSERT_TRUE(Decode(raw, channels, rate, bits, isFloat, c));
    // Left: the tone's level lowered by 10 dB; right: 33.33 dB below left.
    const double expectedLeft = kToneAmplitude / 32768.0 * std::pow(10.0, kVolume / 2000.0) / std::sqrt(2.0);
    ToneMeasure m = Measure(c, expectedLeft);
    ASSERT_GE(m.blocks, 15) << "too little of the tone was captured: " << raw.size() << " bytes";
    EXPECT_NEAR(m.frequency, kToneHz, 2.0);
    EXPECT_NEAR(20 * std::log10(m.leftRms / expectedLeft), 0.0, 0.3);
    ASSERT_EQ(channels, 2);
    EXPECT_NEAR(m.rightToLeftDb, kPan / 100.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SoundCapture,
                         ::testing::Values(CaptureCase{L"wasapi", "Wasapi"}, CaptureCase{L"dsound", "DirectSound"},
                                           CaptureCase{L"waveout", "WaveOut"}, CaptureCase{L"xaudio2", "XAudio2"},
                                           CaptureCase{L"dmusic", "DirectMusicDirectSound"}),
                         [](const ::testing::TestParamInfo<CaptureCase>& i) { return std::string(i.param.name); });
