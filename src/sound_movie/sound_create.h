// Creating sounds from sound files and from file images in memory.
//
// A sound becomes a normal sound (decoded once into PCM held by 1 to 10
// play buffers) or a stream sound (stream_sound.h): a stream when the
// caller keeps the data compressed or reads it from the file (data types 2
// and 3), when loop points are found, when the PCM lasts longer than 180
// seconds, or when its play buffers cannot be made. Loop points come from a
// "_loop.txt" file beside a sound file (file paths only), from the decoder,
// or from the caller, and are applied once the sound exists.
//
// The creation settings (one SoundLoadParams in the sound system) are
// changed by the two setters only; every creation works on a copy.
//
// Bad input: sound files and loop files are untrusted. A loop file that is
// missing or malformed gives no loop points and no log line; the decoders
// check what the files claim. Every failure after a handle was created
// deletes it and returns -1.
// Main thread.
#pragma once
#include <cstdint>
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_handle.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

constexpr int kLoopFileNameBytes = 3072;

int InitSoundLoadParams(SoundLoadParams* params);
// 0, or -1 for a type above 3 (unsigned compare); 1 is stored as 0.
int SetSoundLoadDataType(int type);
int SetSoundIgnoreLoopInfo(int flag);

int CreateSoundFromImageWithBuffers(const void* image, int size, int bufferCount);
int CreateSoundFromImageDefault(const void* image, int size);   // 3 play buffers
// createFlag 1: a new handle (returned); 0: fills `handle` and returns 0.
int CreateSoundFromImage(SoundLoadParams* params, int createFlag, int handle, const void* image, int size,
                         int bufferCount, int asyncFlag, void* asyncContext);
int LoadSoundMemByMemImageBase(SoundLoadParams* params, int handle, const void* image, int size, int bufferCount,
                               int lenderHandle, void* asyncContext);
// A file-created sound has 1 play buffer.
int CreateSoundFromFile(SoundLoadParams* params, const wchar_t* path, int asyncFlag, void* asyncContext);
int CreateSoundFromFileDefault(const wchar_t* path);
int LoadSoundFileDefault(const wchar_t* path);
// Data type 3 for names ending in "wav" (any case), else 2, for this call.
int LoadSoundFileAutoTypeWide(const wchar_t* path);
int LoadSoundFileAutoType(const char* path);   // UTF-8
int SetupSoundFromFile(SoundLoadParams* params, int handle, const wchar_t* path, int bufferCount, int lenderHandle,
                       void* asyncContext);
// A second normal sound sharing the PCM; -1 for a stream.
int DuplicateSoundHandle(int handle);
// kind 0: `count` buffers for a normal sound (buffer 0 fresh or shared with
// shareHandle's first buffer, the others duplicates); kind 1: a stream's
// ring buffer, joined to the stream list.
int CreateSoundPlayBuffers(const SoundWaveFormat& format, int byteSize, int kind, int count, int handle,
                           int shareHandle, int asyncContext);

// A RIFF WAVE image (46-byte header, 18-byte fmt chunk) of the PCM, in
// tracked memory.
int BuildWavImage(const SoundWaveFormat& format, const void* pcm, int size, void** image, int* imageSize);
int LoadWholeFile(const wchar_t* path, int logOpenError, void** data, int64_t* size);
int ReadWholeStream(const SoundStreamAccess* stream, void** data, int64_t* size);
// The path up to its last "." (anywhere in it) with "_loop.txt"; -1 when
// the name does not fit.
int BuildLoopFileName(const wchar_t* path, wchar_t* name, int nameChars);
// Loop start and end in samples from the text of a loop file.
int ParseLoopText(const uint8_t* bytes, int64_t size, int64_t* start, int64_t* end);
int ReadLoopFile(const wchar_t* name, int64_t* start, int64_t* end);

} // namespace DuZiz
