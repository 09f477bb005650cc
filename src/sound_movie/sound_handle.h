// Sound handles (handle type 3, "Sound"): the record of one playable
// sound, its creation, deletion and dump callbacks, and the lookup that
// every public sound operation starts with.
//
// A normal sound keeps its whole PCM in one block shared by its 1 to 10
// play buffers; a stream sound decodes into one ring buffer while it
// plays and may lend that buffer to other streams. A lender that is
// deleted while streams still borrow its buffer stays as a delete-pending
// record until the last borrower is deleted.
//
// Bad input: a stale, wrong-type or deleted handle, or any call before the
// output is open, gives -1 (null) without effect.
// Main thread, except where a function says otherwise.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "sound_movie/play_buffer.h"

namespace DuZiz {

constexpr int kSoundBuffersPerHandle = 10;
constexpr int kSoundStreamSources = 4;

// One source of a stream sound, filled by the stream module.
struct StreamSource {
    uint8_t loopCount;      // 0 once, 1-254 extra plays, 255 loops back to the loop start
    int sourceType;         // 0 PCM as a WAV image, 2 compressed image, 3 read from the file
    void* decoder;          // the open decoder, closed through g_CloseStreamDecoder
    void* image;            // in-memory file image owned by the sound (tracked memory), or null
    int imageBytes;
    void* fileStream;       // file stream of a file source
    void* memoryStream;     // memory stream over `image`, or null
    int64_t loopStartSample;
    int64_t loopEndSample;
};

struct SoundStreamState {
    int playType;
    int lender;                 // handle whose buffer this stream borrows, -1 none
    int borrowerCount;          // streams borrowing this stream's buffer
    int currentBorrower;
    int deletePending;
    int ringBytes;
    int writeCursor;
    int limitCursor;
    StreamSource sources[kSoundStreamSources];
    int closeStream[kSoundStreamSources];   // 1: the sound owns and closes the file stream
    int sourceCount;
    int currentSource;
    int playCountOfSource;
    int64_t decodedBytesOfSource;
    int fileSource;
    int64_t totalSamples;
    int64_t playBytes;
    int lastPlayCursor;
    uint8_t started, endOfData, loopJumpPending, allSourcesPlayed;
    int64_t positionAfterLoopJump;
    int stopAtEnd;
    int endCursor;
    int playCursorAtEnd;
    int loopJumpCursor;
    // Jumps of a source looping for ever written after the pending one
    // (a loop shorter than what plays between two refills), and the
    // bytes of one pass round that loop.
    int loopJumpsBehind;
    int64_t loopPassBytes;
    HandleListNode streamNode;
};

constexpr int kSoundKindNormal = 0;
constexpr int kSoundKindStream = 1;

struct SoundHandle {
    HandleHeader header;
    HandleListNode node3D;
    int is3D;
    int in3DPlaying;
    HandleListNode node3DPlaying;
    int inPlaying;
    HandleListNode nodePlaying;
    int inDeleteAfterPlay;
    HandleListNode nodeDeleteAfterPlay;
    int keepOnDeleteAll;
    int bufferCount;                                   // 1 to 10; 1 for a stream
    int pausedByDeactivation[kSoundBuffersPerHandle];
    int wasPlaying[kSoundBuffersPerHandle];
    SoundBuffer buffers[kSoundBuffersPerHandle];
    SoundWaveFormat format;
    int kind;                                          // kSoundKindNormal or kSoundKindStream
    SoundStreamState stream;
    int pcmBytes;                                      // normal sound
    void* pcm;                                         // tracked memory, shared
    int* pcmRefCount;                                  // tracked memory, shared
    int currentBuffer;
    float params3D[16];
    int volumeDb[kSoundChannelVolumes];                // hundredths of a decibel
    int volume255[kSoundChannelVolumes];               // 0-255
    int pan;
    int frequency;                                     // 0: the data's own rate
    float position3D[3];
    float radius3D;
    float velocity3D[3];
};

// Closes and frees a stream source's decoder (the stream module's).
using CloseStreamDecoderFn = int (*)(void* decoder);
extern CloseStreamDecoderFn g_CloseStreamDecoder;

// Handle-type callbacks.
int InitSoundHandleRecord(HandleHeader* record);
int DeleteSoundHandleRecord(HandleHeader* record);
int DumpSoundHandle(HandleHeader* record);
int IsSoundKeptOnDeleteAll(HandleHeader* record);

// A new record of type 3; the 3D flag puts it in the 3D list. -1 on failure.
int CreateSoundHandleRecord(int is3D, int keepOnDeleteAll, int asyncFlag);
// The record behind a handle after the readiness check, the handle check
// and the wait for pending loads (skipped with skipWait, for callers inside
// an asynchronous load). Null on any failure.
SoundHandle* GetSoundHandleRecord(int handle, int skipWait = 0);
// 1 when any of its play buffers plays, or was playing when the window's
// deactivation paused it, else 0 (a buffer whose state cannot be read
// counts as playing).
int IsSoundRecordPlaying(const SoundHandle* sound);
// Appends a sound that starts playing to the playing list (once).
int AddToPlayingSoundList(SoundHandle* sound);

} // namespace DuZiz
