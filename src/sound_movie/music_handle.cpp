// Music handles.
#include "sound_movie/music_handle.h"
#include <cstring>
#include "core/tracked_memory.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

OneCallMusic g_OneCallMusic = {-1, 0};

namespace {

// Yields null for a negative handle or one whose type bits are not those of music, so callers must
// test the result before use.
MusicHandle* MusicRecord(int handle) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 0x1F) != kHandleTypeMusic) return nullptr;
    return reinterpret_cast<MusicHandle*>(GetHandleObject(handle));
}

// The one-call word is cleared before the platform call, so it stays cleared even if the stop
// fails; playing then stays 1.
int StopMusicRecord(MusicHandle* m) {
    if (g_OneCallMusic.handle == m->header.handle && !g_OneCallMusic.isSound) g_OneCallMusic.handle = -1;
    if (StopMusicPlatform(m) != 0) return -1;
    m->playing = 0;
    return 0;
}

} // namespace

int InitMusicHandleRecord(HandleHeader* record) {
    auto* m = reinterpret_cast<MusicHandle*>(record);
    m->volume = 255;
    return 0;
}

// A failed stop does not hold up the deletion, but a failed platform release does: it returns -1
// with the data block still in place.
int DeleteMusicHandleRecord(HandleHeader* record) {
    auto* m = reinterpret_cast<MusicHandle*>(record);
    if (m->playing) StopMusicRecord(m);
    if (ReleaseMusicPlatform(m) != 0) return -1;
    if (m->data) {
        std::memset(m->data, 0, size_t(m->dataSize));
        TrackedFree(m->data);
        m->data = nullptr;
        m->dataSize = 0;
    }
    return 0;
}

// While a one-call sound is active, the handle passed in is ignored, and that sound is both
// stopped and deleted.
int StopMusicHandle(int handle) {
    if (g_OneCallMusic.handle != -1 && g_OneCallMusic.isSound) {
        int sound = g_OneCallMusic.handle;
        g_OneCallMusic.handle = -1;
        StopSoundHandle(sound);
        DeleteHandle(sound, 0, 0);
        return 0;
    }
    MusicHandle* m = MusicRecord(handle);
    if (!m) return -1;
    return StopMusicRecord(m);
}

int IsMusicHandlePlaying(int handle) {
    if (g_OneCallMusic.handle != -1 && g_OneCallMusic.isSound) return IsSoundHandlePlaying(g_OneCallMusic.handle);
    MusicHandle* m = MusicRecord(handle);
    if (!m) return -1;
    return IsMusicPlayingPlatform(m);
}

int DeleteAllMusicHandles() {
    if (!GetHandleTypeListHead(kHandleTypeMusic)) return -1;
    return DeleteAllHandlesOfType(kHandleTypeMusic, nullptr) < 0 ? -1 : 0;
}

int UpdateMusicHandles() {
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeMusic);
    if (!head) return 0;
    // A node without a successor ends the walk unvisited, so the last node serves as an end mark.
    // The first failed update leaves the remaining handles without upkeep for this call.
    for (HandleListNode* n = head->next; n && n->next; n = n->next) {
        auto* m = static_cast<MusicHandle*>(n->object);
        if (m && m->playing && UpdateMusicPlatform(m) != 0) return -1;
    }
    return 0;
}

int StopAndDeleteCurrentMusic() {
    if (g_OneCallMusic.handle == -1) return 0;
    // Copied because StopMusicRecord may set the global handle to -1 before DeleteHandle needs it.
    int handle = g_OneCallMusic.handle;
    if (g_OneCallMusic.isSound) {
        StopSoundHandle(handle);
    } else if (MusicHandle* m = MusicRecord(handle)) {
        StopMusicRecord(m);
    }
    DeleteHandle(handle, 0, 0);
    g_OneCallMusic.handle = -1;
    return 0;
}

} // namespace DuZiz
