// Soft sounds: PCM held in memory for processing rather than playing
// (handle type "SoftSound"): 8- or 16-bit integer or 32-bit float samples
// with a rate and a channel count. The load-time effects (pitch_stretch.h)
// decode a sound into one, turn it into float, stretch and resample it.
// The other kind of "SoftSound" record is a soft-sound player: a play
// buffer of about one second fed from a queue of PCM bytes, refilled by
// the streaming thread (UpdateSoftSoundPlayers). The 8-bit centre of the
// float conversions is 127 in both directions.
//
// Every call returns 0 on success and -1 on failure unless it says
// otherwise; a handle that is not a live soft sound, or a player where
// sample storage is asked for, is a failure.
// Threads: the players list and every player change under the "SoftSound"
// handle-type lock; storage is used by one thread at a time.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "core/ring_buffer.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

struct SoftSoundHandle {
    HandleHeader header;
    int isPlayer;                 // 1 player, 0 sample storage
    SoundWaveFormat format;       // tag 1 integer PCM or 3 float
    // Sample storage.
    int64_t sampleCount;          // frames
    void* samples;                // sampleCount x block align bytes
    // Player.
    HandleListNode playerNode;
    int inPlayerList;
    int queuedBytes;
    RingBuffer queue;
    SoundBuffer buffer;
    int bufferBytes;              // about one second
    int writePosition;            // bytes
    int endMarker;                // bytes, -1 none
    int lastPlayCursor;
    uint8_t endHeard;
    int leadBytes;                // about 0.2 s
    int guardBytes;               // 1/32 s
    int pausedByDeactivation;
    int wasPlaying;
    int playing;
};

int DeleteSoftSoundRecord(HandleHeader* record);
// The live record of a soft sound (storage or player), or null.
SoftSoundHandle* GetSoftSoundRecord(int handle);

int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount);
// path null: the sound is decoded from the image. Loads at once; an
// asynchronous request is served synchronously.
int LoadSoftSound(const SoundLoadParams* params, const wchar_t* path, const void* image, int size, int asyncFlag);
int LoadSoftSoundFile(const wchar_t* path);
int CreateSoftSound(int channels, int bits, int rate, int64_t sampleCount, int isFloat, int likeHandle,
                    int asyncFlag);
int CreateSoftSoundLike(int likeHandle, int64_t sampleCount);
int CreateFloatSoftSound(int channels, int rate, int64_t sampleCount);

// -1 for a player or a bad handle.
int64_t GetSoftSoundSampleCount(int handle);
// Any out-pointer may be null; -1 for a player.
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);

int ConvertSoftSoundToFloat(int source, int target);
int ConvertSoftSoundFromFloat(int source, int target);
int CopyFloatSoftSound(int source, int target);

// The float value of an 8-bit or 16-bit sample and back, as the
// conversions compute them.
float SoftSample8ToFloat(uint8_t u);
float SoftSample16ToFloat(int16_t s);
uint8_t SoftFloatToSample8(float f);
int16_t SoftFloatToSample16(float f);

int DeleteAllSoftSounds();          // sample storage only
int DeleteAllSoftSoundPlayers();

// Players: queue PCM (whole frames), start and stop. Nothing in the
// program makes a player; these serve the records' own upkeep.
int AddSoftSoundPlayerData(int handle, const void* pcm, int bytes);
int StartSoftSoundPlayer(int handle);
int StopSoftSoundPlayer(int handle);

int RefillSoftSoundPlayer(SoftSoundHandle* player);
int UpdateSoftSoundPlayers();
int PauseResumeAllSoftSoundPlayers(int pause);

} // namespace DuZiz
