// The MCI path of MIDI music.
#include "sound_movie/sound_output_midi.h"
#include "core/win_api.h"
#include "core/library.h"
#include "core/window.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

MidiState g_Midi;

void SetMidiDevice(unsigned deviceId, int loop) {
    g_Midi.deviceId = deviceId;
    g_Midi.loop = loop ? 1 : 0;
}

void SetMidiTemporaryFile(const wchar_t* path, int deleteAfterPlaying) {
    g_Midi.tempPath[0] = 0;
    g_Midi.deleteAfterPlaying = 0;
    if (!path) return;
    size_t i = 0;
    for (; path[i] && i + 1 < sizeof g_Midi.tempPath / sizeof g_Midi.tempPath[0]; ++i) g_Midi.tempPath[i] = path[i];
    g_Midi.tempPath[i] = 0;
    g_Midi.deleteAfterPlaying = deleteAfterPlaying ? 1 : 0;
}

int HandleMidiNotify() {
    EnsureWindowsApi();
    if (!WinApi.mciSendCommandW) return 0;
    if (g_Midi.loop) {
        MCI_PLAY_PARMS play{};
        play.dwCallback = DWORD_PTR(g_WindowState.window);
        play.dwFrom = 0;
        WinApi.mciSendCommandW(g_Midi.deviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, DWORD_PTR(&play));
        g_Midi.playing = 1;
    } else if (g_Midi.playing) {
        WinApi.mciSendCommandW(g_Midi.deviceId, MCI_STOP, 0, 0);
        g_Midi.playing = 0;
    }
    return 0;
}

void DeleteMidiTemporaryFile() {
    if (!g_Midi.tempPath[0]) return;
    EnsureWindowsApi();
    WinApi.DeleteFileW(g_Midi.tempPath);
    g_Midi.tempPath[0] = 0;
    g_Midi.deleteAfterPlaying = 0;
}

int StopMusicPlatform(void*) {
    if (g_SoundOutput.midiMode == 0) {
        g_Midi.loop = 0;
        HandleMidiNotify();
        for (int i = 0; i < 5; ++i) RunMessageStep();
    }
    if (g_Midi.deleteAfterPlaying) DeleteMidiTemporaryFile();
    return 0;
}

int IsMusicPlayingPlatform(void*) { return g_SoundOutput.midiMode == 0 ? g_Midi.playing : -1; }

int UpdateMusicPlatform(void*) { return 0; }

int ReleaseMusicPlatform(void*) { return 0; }

} // namespace DuZiz
