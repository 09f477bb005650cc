// The output seam and the memory output that stands in for a device.
#include "sound_movie/sound_system_output.h"
#include "core/log.h"
#include "sound_movie/mixer.h"
#include "sound_movie/sound_output_platform.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

SoundOutputState g_SoundOutput;

namespace {

const SoundOutputBackend* g_backend = &kPlatformSoundOutput;

// Frames handed out by the memory output since it opened: its device clock.
uint64_t g_memoryFrames = 0;
bool g_memoryOpen = false;

int MemoryOpen() {
    int rate = g_SoundSystem.requestedRate > 0 ? g_SoundSystem.requestedRate : 44100;
    g_SoundOutput.ownMixing = 1;
    g_SoundOutput.mixerFormat = SoundMixerFormat{2, rate, 16, 16, 0};
    // 10 ms of frames, as a device period would ask; the mixer grows the
    // buffer when a caller asks for more.
    if (AllocMixerWorkBuffer(0, rate / 100) < 0) {
        g_SoundOutput.ownMixing = 0;
        return -1;
    }
    g_memoryFrames = 0;
    g_memoryOpen = true;
    AddLogLineFormat(L"メモリ出力を開きました %dHz 16bit 2ch", rate);
    return 0;
}

int MemoryClose() {
    g_memoryOpen = false;
    return 0;
}

int MemoryClock(uint64_t* position, uint64_t* frequency) {
    if (!g_memoryOpen) return -1;
    *position = g_memoryFrames;
    *frequency = uint64_t(g_SoundOutput.mixerFormat.samplesPerSec);
    return 0;
}

int NoStreamThread() { return 0; }
int NoDeviceChange() { return 0; }

} // namespace

const SoundOutputBackend kMemorySoundOutput = {
    L"memory",
    &MemoryOpen,
    &MemoryClose,
    &NoStreamThread,
    &NoStreamThread,
    &NoDeviceChange,
    &MemoryClock,
};

namespace {

// The listener of the 3D sounds as every open leaves it: looking along z
// with y up, a cone that lowers what is behind.
void SetDefaultListener() {
    SoundListener3D& l = g_SoundOutput.listener;
    l = SoundListener3D{};
    l.front[2] = 1.0f;
    l.top[1] = 1.0f;
    l.innerAngle = 2.6179941f;    // 5 pi / 6
    l.outerAngle = 5.7595868f;    // 11 pi / 6
    l.innerVolume = 1.0f;
    l.outerVolume = 0.75f;
    l.innerLowPass = 0.0f;
    l.outerLowPass = 0.25f;
    l.innerReverb = 0.708f;
    l.outerReverb = 1.0f;
}

} // namespace

int OpenSoundOutput() {
    if (g_SoundOutput.deviceObject) return -1;
    if (!g_backend || !g_backend->open || g_backend->open() < 0) {
        g_SoundOutput.ownMixing = 0;
        return -1;
    }
    if (!g_SoundOutput.deviceObject) g_SoundOutput.deviceObject = 1;
    SetDefaultListener();
    return 0;
}

int CloseSoundOutput() {
    if (!g_SoundOutput.deviceObject) return 0;
    if (g_backend && g_backend->close) g_backend->close();
    g_SoundOutput.deviceObject = 0;
    g_SoundOutput.ownMixing = 0;
    return 0;
}

int IsSoundOutputReady() { return g_SoundOutput.deviceObject != 0 ? 1 : 0; }

int StartSoundStreamThread() {
    return g_backend && g_backend->startStreamThread ? g_backend->startStreamThread() : 0;
}

int StopSoundStreamThread() {
    return g_backend && g_backend->stopStreamThread ? g_backend->stopStreamThread() : 0;
}

int CheckSoundOutputDeviceChange() {
    if (!g_SoundOutput.deviceObject) return 0;
    return g_backend && g_backend->checkDeviceChange ? g_backend->checkDeviceChange() : 0;
}

int GetSoundOutputClockPosition(uint64_t* position, uint64_t* frequency) {
    if (!g_SoundOutput.deviceObject || !g_backend || !g_backend->getClockPosition) return -1;
    return g_backend->getClockPosition(position, frequency);
}

const SoundOutputBackend* GetSoundOutputBackend() { return g_backend; }

const SoundOutputBackend* SetSoundOutputBackend(const SoundOutputBackend* backend) {
    const SoundOutputBackend* previous = g_backend;
    g_backend = backend;
    return previous;
}

int RenderMemorySoundOutput(int16_t* out, int frames) {
    if (!g_memoryOpen || !g_SoundOutput.deviceObject || !out || frames < 0) return -1;
    if (MixSoundBuffers(out, out + 1, 4, frames) < 0) return -1;
    g_memoryFrames += uint64_t(frames);
    return 0;
}

} // namespace DuZiz
