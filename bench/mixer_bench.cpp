// Cost of the software mixer: 32 looping 16-bit stereo voices, half at the
// output rate (unity gain, the plain-add path) and half at 44,100 Hz on the
// 48,000 Hz output (resampled, with a gain), mixed in 10 ms calls of 480
// frames. The reference is a plain loop that adds the same number of int16
// samples into an int32 buffer, timed in the same run. A second figure mixes
// all 32 voices at the output rate, the plain-add path alone.
#include "sound_movie/mixer.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kVoices = 32;
constexpr int kFrames = 480;       // 10 ms at 48 kHz
constexpr int kCalls = 2000;       // 20 s of sound
constexpr int kVoiceFrames = 48000;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) { return double(b.QuadPart - a.QuadPart) / f.QuadPart; }

volatile int32_t g_sink;

// Plays 32 voices, `resampled` of them at 44,100 Hz with a gain, and
// returns the nanoseconds per voice-frame of kCalls mixes.
double TimeMixer(const std::vector<int16_t>& samples, int resampled) {
    std::vector<SoundBuffer> voices(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        const bool slow = v >= kVoices - resampled;
        SoundWaveFormat f{};
        f.formatTag = 1;
        f.channels = 2;
        f.samplesPerSec = slow ? 44100 : 48000;
        f.blockAlign = 4;
        f.bitsPerSample = 16;
        f.avgBytesPerSec = f.samplesPerSec * 4;
        if (CreateSoundBuffer(&voices[v], kVoiceFrames * 4, &f, nullptr, 1, 0, 0) < 0) return -1;
        SoundBufferRegion a{}, b{};
        LockSoundBuffer(&voices[v], 0, kVoiceFrames * 4, &a, &b);
        std::memcpy(a.data, samples.data(), size_t(a.bytes));
        if (slow) SetSoundBufferVolumeAll(&voices[v], -300);
        SetSoundBufferPosition(&voices[v], (v * 997 % kVoiceFrames) * 4);
        PlaySoundBuffer(&voices[v], 1);
    }
    std::vector<int16_t> device(size_t(kFrames) * 2);
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    for (int i = 0; i < 50; ++i) RenderMemorySoundOutput(device.data(), kFrames);   // warm up
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kCalls; ++i) RenderMemorySoundOutput(device.data(), kFrames);
    QueryPerformanceCounter(&t1);
    for (auto& v : voices) ReleaseSoundBuffer(&v);
    return Seconds(t0, t1, freq) * 1e9 / (double(kCalls) * kFrames * kVoices);
}

// The same count of int16 samples added into int32 pairs.
double TimeReference(const std::vector<int16_t>& samples) {
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    std::vector<int32_t> work(size_t(kFrames) * 2);
    int offset = 0;
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kCalls; ++i) {
        std::memset(work.data(), 0, work.size() * 4);
        for (int v = 0; v < kVoices; ++v) {
            const int16_t* src = samples.data() + size_t((offset + v * 997) % (kVoiceFrames - kFrames)) * 2;
            for (int k = 0; k < kFrames * 2; ++k) work[k] += src[k];
        }
        offset += kFrames;
        g_sink = work[i % work.size()];
    }
    QueryPerformanceCounter(&t1);
    return Seconds(t0, t1, freq) * 1e9 / (double(kCalls) * kFrames * kVoices);
}

} // namespace

int main() {
    g_SoundSystem.requestedRate = 48000;
    if (InitSoundSystem() < 0) {
        std::printf("sound system did not start\n");
        return 1;
    }
    std::vector<int16_t> samples(size_t(kVoiceFrames) * 2);
    uint32_t x = 1;
    for (auto& s : samples) {
        x = x * 1103515245u + 12345u;
        s = int16_t((x >> 16) / 4);   // quiet enough that 32 voices seldom clip
    }
    const double mixNs = TimeMixer(samples, kVoices / 2);
    const double plainNs = TimeMixer(samples, 0);
    const double refNs = TimeReference(samples);
    std::printf("MixSoundBuffers: %d voices, %d calls of %d frames (10 ms at 48000 Hz)\n", kVoices, kCalls, kFrames);
    std::printf("  half resampled from 44100 Hz  %8.2f ns per voice-frame (%.3f ms per call)\n", mixNs,
                mixNs * kVoices * kFrames / 1e6);
    std::printf("  all at 48000 Hz, unity gain   %8.2f ns per voice-frame\n", plainNs);
    std::printf("  int16 -> int32 add reference  %8.2f ns per voice-frame\n", refNs);
    std::printf("  ratios to the reference       %8.2f and %.2f\n", mixNs / refNs, plainNs / refNs);
    TermSoundSystem();
    return 0;
}
