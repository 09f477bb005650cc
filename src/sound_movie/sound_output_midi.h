// The platform side of MIDI music: MCI (MIDI mode 0, the chosen path) or
// DirectMusic (modes 1 and 2). The engine plays its music through its own
// player, so nothing opens an MCI device or loads a segment here; the
// music handles record the device, its loop flag and the temporary MIDI
// file through these hooks, and the window procedure's MCI notification
// lands in HandleMidiNotify. Under DirectMusic a music handle's platform
// state is its segment, and its playing flag follows the performance.
// Main thread only.
#pragma once

namespace DuZiz {

struct MusicHandle;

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
// Stops the music: MCI clears the loop flag first, so that the stop is not
// turned into a restart, and lets five message steps take the
// notification; DirectMusic stops the handle's segment. Then the temporary
// file is deleted when asked to. 0, or -1 when DirectMusic refuses.
int StopMusicPlatform(MusicHandle* music);
// 1 playing, 0 not: MCI's flag, or under DirectMusic the handle's own flag
// (refreshed every frame); -1 in any other mode.
int IsMusicPlayingPlatform(const MusicHandle* music);
// Every frame for a playing handle: under DirectMusic its flag takes the
// performance's answer for its segment. 0.
int UpdateMusicPlatform(MusicHandle* music);
// Under DirectMusic unloads and releases the handle's segment. 0.
int ReleaseMusicPlatform(MusicHandle* music);
// At output close: deletes a recorded temporary file.
void DeleteMidiTemporaryFile();

} // namespace DuZiz
