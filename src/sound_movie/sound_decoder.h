// The sound decoder: turns a sound file reached through a stream (the six
// stream operations and a stream handle) into PCM bytes. Sound handles,
// stream sounds, soft sounds and the sounds of movies open a decoder, ask
// for its output format, total size and loop points, and then either decode
// the whole file at once (DecodeSoundToPcm) or pull PCM piece by piece
// (ReadSoundDecoder), seeking back to a loop start when a stream loops.
//
// The formats are tried in a fixed order: WAVE (RIFF and RF64, PCM and
// 32-bit float), Ogg Vorbis, Opus, then the platform's decoders (compressed
// WAVE and MP3 through the Audio Compression Manager, MP3 through
// DirectShow, Media Foundation). Open flags skip formats (kSkip* below).
// Every kind delivers PCM (format tag 1); callers never see which kind works.
//
// Bad input: sound files are untrusted. Every header field, chunk size and
// frame count is checked against what the stream holds; a truncated or
// hostile file decodes what it holds and then reports the end. A file that
// no format accepts fails the open with -1 and no log line (the callers log
// their own messages). The decoder never closes the caller's stream.
//
// Threads: a decoder has no lock; one thread at a time uses it (the loading
// code, or the stream refill under the sound system's lock). The Media
// Foundation kind runs a worker thread inside its byte stream; the
// DirectShow kind pumps window messages and therefore opens on the main
// thread only.
#pragma once
#include "data/stream_function_table.h"
#include <cstdint>

namespace DuZiz {

// The 18-byte wave format record of the decoders, laid out like the
// platform's WAVEFORMATEX. The sound system's own wave format record, when
// it has one, has the same layout; this one keeps <windows.h> out of the
// callers.
#pragma pack(push, 1)
struct DecoderWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(DecoderWaveFormat) == 18);

// The caller's stream: its operations and the handle they take.
struct SoundStreamAccess {
    StreamDataOps ops;
    void* handle;
};

enum SoundDecoderKind : int32_t {
    kSoundDecoderWave = 0,
    kSoundDecoderVorbis = 1,
    kSoundDecoderOpus = 2,
    kSoundDecoderAcm = 3,              // compressed WAVE and MP3 alike
    kSoundDecoderPcmImage = 4,         // MP3 decoded whole through DirectShow
    kSoundDecoderMediaFoundation = 5,
};

// Open flags: each skips one decoder.
enum : int {
    kSkipWave = 0x01,
    kSkipVorbis = 0x02,
    kSkipOpus = 0x04,
    kSkipAcmWave = 0x08,
    kSkipAcmMp3 = 0x10,
    kSkipDirectShowMp3 = 0x20,
    kSkipMediaFoundation = 0x40,
};

// Size of the area each kind lays out for itself (the Vorbis file reader's
// record is the largest tenant).
constexpr int kSoundDecoderKindStateBytes = 2048;

struct SoundDecoder {
    int32_t open;              // 1 between a successful open and the close
    int32_t atEnd;             // a read ran out; cleared by every seek that moves
    int32_t kind;              // SoundDecoderKind
    SoundStreamAccess stream;  // copy of the caller's stream access
    int64_t dataStart;         // stream offset of the first data byte (WAVE, ACM)
    int64_t dataSize;          // per kind: where the total size starts from
    DecoderWaveFormat format;  // output format, always PCM
    alignas(16) unsigned char kindState[kSoundDecoderKindStateBytes];
    unsigned char* outBuffer;
    int64_t outBufferSize;     // chosen by the kind during its open
    int64_t bytesRemaining;    // decoded bytes in the buffer not handed out yet
    int64_t readOffset;        // offset in the buffer of the next byte to hand out
    int64_t position;          // output bytes handed out since the start of the PCM
    int64_t loopStartHint;     // block align x loop-start sample (ACM pre-roll target)
    int32_t vorbisBytesPerSample;   // 1 or 2
    int32_t secondVorbisReader;     // a single Vorbis reader serves both values
};

// Library start-up and shut-down. -1 when already (or not) initialised, or
// when the compression manager or one of its entry points is missing.
int InitSoundDecoding();
int TermSoundDecoding();
int IsSoundDecodingInitialised();

int OpenSoundDecoder(SoundDecoder* decoder, const SoundStreamAccess* stream, int flags,
                     int vorbisBytesPerSample, int secondVorbisReader);
int CloseSoundDecoder(SoundDecoder* decoder);
// Moves so that the next byte read is the first byte of sample frame
// `sample`; a target within 15 bytes of the position changes nothing.
int SeekSoundDecoder(SoundDecoder* decoder, int64_t sample);
// Bytes copied (up to `bytes`); 0 when not open or at the end.
uint32_t ReadSoundDecoder(SoundDecoder* decoder, void* buffer, uint32_t bytes);
int64_t GetDecoderTotalBytes(SoundDecoder* decoder);
int GetDecoderFormat(SoundDecoder* decoder, DecoderWaveFormat* format);
// Both out-parameters may be null; sample frames. 0 when both are known.
int GetDecoderLoopInfo(SoundDecoder* decoder, int64_t* loopStart, int64_t* loopEnd);
int IsDecoderAtEnd(SoundDecoder* decoder);
int SetDecoderLoopStartHint(SoundDecoder* decoder, int64_t sample);
// Decodes an opened decoder whole into a TrackedAlloc block (free it with
// TrackedFree; close the decoder as well). The size is what was decoded,
// never more than the total the header claims. -1 only when the block
// cannot be allocated.
int DecodeSoundToPcm(SoundDecoder* decoder, DecoderWaveFormat* format, void** pcm, int64_t* size);

} // namespace DuZiz
