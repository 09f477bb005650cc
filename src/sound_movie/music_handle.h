// Music handles (handle type "Music"): MIDI music played through the
// platform's MIDI path (sound_output_midi.h). The game's MIDI goes through
// the engine's own player, so no operation here creates one; the per-frame
// upkeep and the shut-down still walk them and must do nothing harmful
// when there are none. The "one-call music" word names a sound or music
// handle that a one-call music player started; nothing sets it here.
// Main thread.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"

namespace DuZiz {

struct MusicHandle {
    HandleHeader header;
    int playing;                // 1 while the platform plays it
    int playType;
    int volume;                 // 0-255, 255 at creation
    void* data;                 // MIDI data block (tracked memory)
    int dataSize;
    void* platform;             // the MIDI back end's playback state
};

struct OneCallMusic {
    int handle;                 // -1 none
    int isSound;                // 1: a sound handle, 0: a music handle
};

extern OneCallMusic g_OneCallMusic;

int InitMusicHandleRecord(HandleHeader* record);
int DeleteMusicHandleRecord(HandleHeader* record);

int StopMusicHandle(int handle);
// 1 playing, 0 not, -1 for a bad handle or a platform that cannot say.
int IsMusicHandlePlaying(int handle);
int DeleteAllMusicHandles();
// Every frame: the platform upkeep of each playing music handle.
int UpdateMusicHandles();
// Library shut-down: stops and deletes the one-call music. 0.
int StopAndDeleteCurrentMusic();

} // namespace DuZiz
