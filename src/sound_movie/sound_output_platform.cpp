// The choice of the output back end, its close and the table that the
// sound system plays through.
#include "sound_movie/sound_output_platform.h"
#include "core/log.h"
#include "sound_movie/sound_output_dsound.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_output_wasapi.h"
#include "sound_movie/sound_stream_thread.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Stand-ins of the outputs that are never switched on: each says so in the
// log and fails, and the choice goes on to the next back end.
int OpenDormantOutput(const wchar_t* name) {
    AddLogLineFormat(L"%s はこのプログラムでは使用できません", name);
    return -1;
}

bool PlatformOutputIsDirectSound() {
    const SoundOutputState& o = g_SoundOutput;
    return !o.asioWanted && !o.waveOutWanted && o.wasapiFailed;
}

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

int PlatformOpen() {
    SoundOutputState& o = g_SoundOutput;
    for (;;) {
        if (o.midiMode == 1 || o.midiMode == 2) {
            o.xaudio2Wanted = 0;
            AddLogLine(L"DirectSound8 の初期化を行います\n");
            OpenDormantOutput(L"DirectMusic");
            AddLogLine(L"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
            AddLogLine(L"前バージョンでの初期化処理に移ります\n");
            o.midiMode = 0;
            continue;
        }
        if (o.asioWanted) {
            o.ownMixing = 1;
            AddLogLine(L"ASIO の初期化を行います\n");
            OpenDormantOutput(L"ASIO");
            o.asioWanted = 0;
            o.ownMixing = 0;
            continue;
        }
        if (o.waveOutWanted) {
            o.ownMixing = 1;
            AddLogLine(L"MME waveOut の初期化を行います\n");
            OpenDormantOutput(L"MME waveOut");
            o.waveOutWanted = 0;
            o.ownMixing = 0;
            continue;
        }
        if (!o.wasapiFailed) {
            if (OpenWasapiOutput() == 0) {
                o.deviceObject = 1;
                break;
            }
            continue;
        }
        if (o.xaudio2Wanted) {
            AddLogLine(L"XAudio2 の初期化を行います\n");
            OpenDormantOutput(L"XAudio2");
            o.xaudio2Wanted = 0;
            continue;
        }
        if (OpenDirectSoundOutput() < 0) {
            o.wasapiFailed = 0;
            return -1;
        }
        break;
    }
    if (PlatformOutputIsDirectSound()) FinishDirectSoundOutput();
    SetDefaultListener();
    return 0;
}

int PlatformClose() {
    SoundOutputState& o = g_SoundOutput;
    DeleteMidiTemporaryFile();
    if (!o.wasapiFailed) CloseWasapiOutput();
    else CloseDirectSoundOutput();
    // The next start of the sound system tries WASAPI again.
    o.wasapiFailed = 0;
    return 0;
}

int PlatformStartStreamThread() {
    StartSoundStreamingThread();
    if (PlatformOutputIsDirectSound()) AddLogLine(L"DirectSound の初期化は正常に終了しました\n");
    return 0;
}

int PlatformDeviceChange() {
    if (!g_SoundOutput.ownMixing || g_SoundOutput.wasapiFailed) return 0;
    return ReopenWasapiOnDeviceChange();
}

int PlatformClock(uint64_t* position, uint64_t* frequency) {
    if (!g_SoundOutput.ownMixing) return -1;
    return GetWasapiClockPosition(position, frequency);
}

} // namespace

const SoundOutputBackend kPlatformSoundOutput = {
    L"platform",
    &PlatformOpen,
    &PlatformClose,
    &PlatformStartStreamThread,
    &StopSoundStreamingThread,
    &PlatformDeviceChange,
    &PlatformClock,
    &CreatePlatformSoundBuffer,
    &ReleasePlatformSoundBuffer,
    &PlayPlatformSoundBuffer,
    &StopPlatformSoundBuffer,
    &IsPlatformSoundBufferPlaying,
    &LockPlatformSoundBuffer,
    &UnlockPlatformSoundBuffer,
    &SetPlatformSoundBufferFrequency,
    &GetPlatformSoundBufferFrequency,
    &ApplyPlatformSoundBufferVolumePan,
    &GetPlatformSoundBufferPosition,
    &SetPlatformSoundBufferPosition,
};

} // namespace DuZiz
