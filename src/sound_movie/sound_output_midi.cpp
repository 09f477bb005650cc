// The platform side of MIDI music: MCI and DirectMusic.
#include "sound_movie/sound_output_midi.h"
#include "core/win_api.h"
#include "core/library.h"
#include "core/window.h"
#include "sound_movie/music_handle.h"
#include "sound_movie/sound_output_dmusic.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

// Handles the platform's part of MIDI music in two ways, chosen by g_SoundOutput.midiMode. Mode 0
// sends MCI commands to the device recorded in g_Midi, while modes 1 and 2 act on the DirectMusic
// segment in the music handle. The setters fill g_Midi, and the notification, the stop and the
// file deletion read and change it.
MidiState g_Midi;

namespace {

bool DirectMusicMode() { return g_SoundOutput.midiMode == 1 || g_SoundOutput.midiMode == 2; }

} // namespace

void SetMidiDevice(unsigned deviceId, int loop) {
    g_Midi.deviceId = deviceId;
    g_Midi.loop = loop ? 1 : 0;
}

void SetMidiTemporaryFile(const wchar_t* path, int deleteAfterPlaying) {
    g_Midi.tempPath[0] = 0;
    g_Midi.deleteAfterPlaying = 0;
    if (!path) return;
    size_t i = 0;
    // One place stays free for the end mark, so the 260-character array holds a path of at most
    // 259.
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

int StopMusicPlatform(MusicHandle* music) {
    int result = 0;
    if (g_SoundOutput.midiMode == 0) {
        g_Midi.loop = 0;
        // With the loop flag cleared, this call takes the stop branch and sends MCI_STOP only if
        // the device was marked as playing.
        HandleMidiNotify();
        for (int i = 0; i < 5; ++i) RunMessageStep();
    } else if (DirectMusicMode() && music) {
        result = StopDirectMusicSegment(music->platform);
    }
    // Runs in any mode, after playback has stopped.
    if (g_Midi.deleteAfterPlaying) DeleteMidiTemporaryFile();
    return result;
}

int IsMusicPlayingPlatform(const MusicHandle* music) {
    if (g_SoundOutput.midiMode == 0) return g_Midi.playing;
    if (DirectMusicMode() && music) return music->playing;
    return -1;
}

int UpdateMusicPlatform(MusicHandle* music) {
    if (DirectMusicMode() && music) music->playing = IsDirectMusicSegmentPlaying(music->platform);
    return 0;
}

int ReleaseMusicPlatform(MusicHandle* music) {
    if (DirectMusicMode() && music) {
        ReleaseDirectMusicSegment(music->platform);
        // Cleared so that a second release finds no segment.
        music->platform = nullptr;
    }
    return 0;
}

} // namespace DuZiz
