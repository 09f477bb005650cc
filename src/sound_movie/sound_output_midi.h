// The MCI path of MIDI music (the chosen MIDI path). The engine plays its
// music through its own player, so nothing opens an MCI device here; the
// music handles record the device, its loop flag and the temporary MIDI
// file through these hooks, and the window procedure's MCI notification
// lands in HandleMidiNotify. DirectMusic (MIDI modes 1 and 2) is never
// switched on.
// Main thread only.
#pragma once

namespace DuZiz {

struct MidiState {
    unsigned deviceId;          // 0: no MCI device open
    int loop;
    int playing;
    int deleteAfterPlaying;
    wchar_t tempPath[260];      // empty: none recorded
};

extern MidiState g_Midi;

// Records an opened MCI device and whether it loops.
void SetMidiDevice(unsigned deviceId, int loop);
// Records the temporary MIDI file (copied, cut to fit) and whether it is
// deleted once the music stops; null forgets it.
void SetMidiTemporaryFile(const wchar_t* path, int deleteAfterPlaying);
// A looping device starts again from the beginning, notifying the main
// window; otherwise a playing device is stopped. 0.
int HandleMidiNotify();
// Stops the music (the loop flag is cleared first, so that the stop is not
// turned into a restart), lets five message steps take the notification,
// and deletes the temporary file when asked to. 0.
int StopMusicPlatform(void* music);
// 1 playing, 0 not; -1 in a DirectMusic mode.
int IsMusicPlayingPlatform(void* music);
int UpdateMusicPlatform(void* music);
int ReleaseMusicPlatform(void* music);
// At output close: deletes a recorded temporary file.
void DeleteMidiTemporaryFile();

} // namespace DuZiz
