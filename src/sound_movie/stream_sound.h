// Stream sounds: a sound decoded while it plays. The sound owns one play
// buffer used as a ring (1 second of PCM, 13 seconds when its first source
// is read from a file) and one to three sources, each with its own decoder.
// The refill (RefillStreamSounds, every 10 ms on the streaming thread or
// once per message step) decodes ahead of the ring's play cursor, follows
// loop points, plays the sources in order, loops the list or pads the end
// with silence, and stops the sound once its last sample has been heard.
//
// The ring is written only on the stretch from the limit cursor L forward
// to the write cursor W, the part the play cursor has left; a loop jump is
// counted in the reported position when the play cursor reaches the ring
// offset where the jump was written, not when it was decoded.
//
// Bad input: sound data is untrusted and reaches the decoders only; a
// source that does not open, a format that differs from the sound's, a full
// source table or adding to a playing stream are logged and give -1 with
// the sound unchanged.
// Threads: every state change happens under the "Sound" handle-type lock
// (recursive); the refill also holds the stream-list lock.
#pragma once
#include <cstdint>
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_handle.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

constexpr int kStreamSourcesUsed = 3;
constexpr int kStreamNothingWritten = -800;

// Holds the "Sound" handle-type lock for a scope.
class SoundHandleLockScope {
public:
    SoundHandleLockScope(const char* file, int line) : held_(EnterHandleTypeLock(kHandleTypeSound, file, line) == 0) {}
    ~SoundHandleLockScope() {
        if (held_) LeaveHandleTypeLock(kHandleTypeSound);
    }
    SoundHandleLockScope(const SoundHandleLockScope&) = delete;
    SoundHandleLockScope& operator=(const SoundHandleLockScope&) = delete;
private:
    bool held_;
};

// The close hook of sound_handle.h: closes and frees a source's decoder.
int CloseStreamSourceDecoder(void* decoder);

// Adds a source read from `stream`. For type 3 the source keeps the stream
// (*keepStreamOpen 0: the sound closes it); types 0 and 2 copy the data
// (*keepStreamOpen 1: the caller closes its stream).
int AddSreamSound(SoundLoadParams* params, const SoundStreamAccess* stream, int loopCount, int handle,
                  int sourceType, int* keepStreamOpen, int lenderHandle, int asyncFlag);
int AddStreamSoundFile(SoundLoadParams* params, const wchar_t* path, int loopCount, int handle, int sourceType,
                       int lenderHandle, int asyncFlag);
int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, int size, int loopCount, int handle,
                           int dataType, int lenderHandle, int asyncFlag);

int PrepareStreamSound(int handle, int asyncFlag);
int PlayStreamSound(int handle, int playType, int topFlag);
// mode 0 stops now; mode 1 lets the sound run to the end of its data.
int StopStreamSound(int handle, int mode);
// The same for a record in hand, also one under deletion: the buffer is
// stopped only while this stream is the one playing in it, so a lender
// going away leaves its borrower playing.
int StopStreamSoundRecord(SoundHandle* s, int mode);
int IsStreamSoundPlaying(int handle);
int SetStreamSoundPositionBytes(int handle, int64_t bytes);
int64_t GetStreamSoundPositionBytes(int handle);
int SetStreamSoundPositionMs(int handle, int64_t ms);
int64_t GetStreamSoundPositionMs(int handle);
// Every started stream of the stream list; the module-table entry.
int RefillStreamSounds();
int RefillStreamSound(int handle);
// A normal sound becomes a stream under the same handle value, keeping its
// volume, position, frequency and pan. A stream gives 0 at once.
int ConvertSoundToStream(int handle);

// Internal steps, visible to the other sound modules and the tests.
SoundBuffer* GetStreamPlayBuffer(SoundHandle* sound, int steal);
int UpdateStreamPlayPosition(SoundHandle* sound);

// Ring size, first fill (also the lead kept behind W), target ahead of the
// play cursor (in 1/512 s of the ring's rate) and the top-up / silence
// step, in bytes. The ring's rate is the format's, bounded below; every
// measure of the ring and of the data ahead in it is taken in that rate.
struct StreamRingSizes {
    int64_t bytesPerSecond;
    int ringBytes;
    int firstFillBytes;
    int target512;
    int stepBytes;
};
// Bytes a second the ring sizes are taken from, at most: 192,000 frames of
// 16 bytes (eight 16-bit or four 32-bit channels).
constexpr int64_t kMaxStreamBytesPerSecond = 192000 * 16;
StreamRingSizes ComputeStreamRingSizes(const SoundWaveFormat& format, int fileSource);

} // namespace DuZiz
