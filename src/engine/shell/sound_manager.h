// The engine's sound manager: background music (BGM), background sound
// (BGS) and sound effects (SE), each described by the rows of one type of
// the system database (types 1, 2 and 3: field 0 the file name below the
// data folder, 1 the volume in percent, 2 the tempo in percent, 3 the loop
// start in milliseconds or, for MIDI, the key shift; 0 means 100 for
// volume and tempo). A game names a sound by its data number; the manager
// loads it on first use (sound_loading.cpp), plays at most one BGM and one
// BGS with cross-fades, queues effects with a delay, scales everything by
// the master volumes of the system state and the player's SEandBGM
// setting, and releases what is no longer needed. MIDI music goes to the
// MIDI player (midi_bridge.h).
//
// The rows from (row count - 10) of each type up form a ring of ten
// temporary rows for the sounds played by file name (PlayFile); the title
// step sets the first of them and the ring index in the engine state.
//
// Fades, effect delays and the like count 60-per-second frames and step by
// FrameInterval per Update. Volumes reach the library on its 0-255 scale as
// truncate(percent x volume factor): 2.5 for current games, 1.0 for data
// versions up to 210.
//
// The manager reaches the sound library only through g_SoundLibrary, so a
// test can record the calls and answer for the handles.
// Main thread only.
#pragma once
#include "engine/state/int_range.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// The sound library as the manager uses it (the DuZiz functions by default).
struct SoundLibraryCalls {
    int (*setLoadDataType)(int type);
    int (*setIgnoreLoopInfo)(int flag);
    int (*createFromImage)(const void* image, int size);    // three play buffers; -1 on failure
    int (*play)(int handle, int playType, int fromStart);   // play type 1 once, 3 loop
    int (*stop)(int handle);
    int (*isPlaying)(int handle);                           // 1, 0, -1 bad handle
    int (*setVolume)(int volume255, int handle);
    int (*setFrequency)(int hz, int handle);                // -1: as loaded
    int (*getFrequency)(int handle);
    int (*setPositionMs)(int handle, int64_t ms);
    int (*setLoopStartMs)(int handle, int64_t ms);
    int (*setLoopStartSample)(int handle, int64_t samples);
    int (*setLoopEndSample)(int handle, int64_t samples);
    int (*duplicate)(int handle);                           // -1 for a stream
    int (*deleteHandle)(int handle);
    int (*deleteAll)();                                     // spares the sounds of movies
    // The DirectSound device check: the capabilities' hardware mixing
    // buffers (0 or more), or -1 when no device could be created.
    int (*probeDevice)();
};
extern SoundLibraryCalls g_SoundLibrary;
const SoundLibraryCalls& DefaultSoundLibrary();

constexpr int kSoundPlayOnce = 1;
constexpr int kSoundPlayLoop = 3;
// The most SEs of the game's rows kept loaded; beyond it the one used
// longest ago is released.
constexpr int kMaxLoadedSe = 30;

struct Game_SoundManager {
    std::map<int32_t, int32_t> slots[3];         // data number -> handle (0 not loaded)
    std::map<int32_t, int32_t> baseFrequency;    // handle -> Hz as loaded
    std::map<int32_t, int64_t> loopStart;        // handle -> samples
    std::map<int32_t, int64_t> loopEnd;          // handle -> samples
    int32_t previousBgm = 0, currentBgm = 0;     // handles; 0 none (and MIDI)
    int32_t previousBgs = 0, currentBgs = 0;
    int32_t bgmFadeCounter = -1, bgsFadeCounter = -1;   // frames left; -1 no fade
    int32_t bgmFadeLength = -1, bgsFadeLength = -1;
    int32_t bgmVolume = 100, bgsVolume = 100;     // target volume in percent
    int32_t bgmTempo = 100, bgsTempo = 100;
    int32_t previousBgmVolume = 0, previousBgsVolume = 0;
    int32_t bgmFadeInStart = 0, bgsFadeInStart = 0;
    // The SE queue: handle (-1 a delayed stop), delay (-1 once started), id.
    std::vector<int32_t> seHandles, seDelays, seIds;
    std::vector<int32_t> bgmMidiFlags;           // per BGM row: 1 MIDI loaded, -1 missing, 0 other
    uint8_t bgmIsMidi = 0, previousBgmWasMidi = 0;
    uint8_t bgmListPrepared = 0;
    int32_t currentMidiItem = 0;                 // data number + 1
    std::vector<int32_t> keptSeHandles;          // file-name SEs still playing when their row was reused
    double volumeFactor = 2.5;
    int32_t bgmFrequencyPercent = 100;           // set through the system variables
    // Use stamps of the game's SE rows (a running count of loads), for
    // releasing the one used longest ago beyond kMaxLoadedSe.
    std::map<int32_t, uint32_t> seStamps;
    uint32_t seStampCounter = 0;

    void Construct();
    // Deletes every sound handle (not those of movies), empties both
    // file-name caches and the tables.
    void Destroy();
    void CopyAssign(const Game_SoundManager& other) { *this = other; }
    void SizeSlotTables();
    // After the system database was read again from its files (the
    // test-play reload, a loaded save) with another number of rows: the
    // spare rows become the last ten rows of each list again; the ring goes
    // on where it was. A reset ("INITIALIZE") leaves them where they are.
    void TakeSpareRows();
    void Reset();

    // Starts, changes or stops a sound: kind, data number (-1 or 65535
    // stops), fade (BGM, BGS) or delay (SE) in frames, start position in
    // milliseconds, id (SE: 0 shares the loaded sound, other ids play a
    // copy that StopSe can name).
    void Play(int kind, int32_t number, int32_t frames, int32_t startMs, int32_t id);
    void StopSe(int32_t id);
    // Forgets the effects queued and not yet started (delayed ones, delayed
    // stops, those asked for in this frame): a loaded save replaces the
    // game that asked for them. Effects already playing finish.
    void DropPendingSe();
    void Update();
    int ReleaseIdleSounds(bool all);
    bool ReleaseSound(int kind, int32_t number);
    void ReleaseUnusedHandle(int kind, int32_t handle);
    // Deletes a sound and forgets it everywhere the manager may still name
    // it: the rows, its tables, the kept effects, the effect queue and the
    // BGM and BGS handles. The library hands the number out again later.
    void DeleteSoundEverywhere(int32_t handle);

    // Loading (sound_loading.cpp).
    bool LoadSystemSound(int kind, int32_t number);
    void PrepareBgmList();
    void LoadSoundFile(int kind, int32_t number, const std::string& fileName);
    int32_t PlayFile(int kind, int32_t frames, int32_t field3, int32_t volume, int32_t tempo, int32_t startMs,
                     std::string text);
    void ReadLoopTags(int32_t handle, const uint8_t* image, size_t size);

    // Helpers.
    int32_t Slot(int kind, int32_t number);       // 0 when not loaded (creates the entry)
    // The volume in percent that kind 0 (BGM) or 1 (BGS) sounds at now:
    // where its fade-in had come to at the last update while one runs, else
    // its volume. A sound that gives way fades out from there, not from the
    // volume it was heading for.
    int32_t SoundingVolume(int kind) const;
    int Volume255(double percent) const { return TruncToInt(percent * volumeFactor); }
    void ReleaseLeastRecentSe(int32_t keep);     // `keep`: the row just loaded
};

extern Game_SoundManager g_SoundManager;

// The file-name caches: path (DataFolder + name) -> handle; one for BGM
// and BGS, one for SE. Kind k uses SoundFileCache(k / 2).
std::map<std::string, int32_t>& SoundFileCache(int index);
void ClearSoundFileCaches();

// When the SE row's file name is not empty: Play(2, number, 0, 0, -1).
void PlaySystemSe(int32_t number);
// The MIDI player's master volume for a fade value v.
int MapMidiVolume(int v);
// The sound manager's services to the system variables (BGM and BGS
// volumes, master volumes, BGM tempo and frequency), installed into the
// game state's links at start-up.
void InstallSoundManagerLinks();

// Above 0 when a DirectSound device is usable. Decided once per process.
int ProbeDirectSound();
void ResetSoundDeviceProbe();   // tests
