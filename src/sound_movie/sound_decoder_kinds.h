// What the decoder framework and the format decoders share: the operations
// of each kind, the stream helpers over the decoder's copied stream access
// and the typed view of the kind-state area. Internal to the decoders.
#pragma once
#include "sound_movie/sound_decoder.h"
#include <cstddef>
#include <new>

namespace DuZiz {

// The kind state of a decoder as the kind's own record. Each kind checks
// with a static_assert that its record fits the area.
template <class T>
T& DecoderKindState(SoundDecoder* d) {
    static_assert(sizeof(T) <= kSoundDecoderKindStateBytes, "kind state does not fit");
    static_assert(alignof(T) <= 16);
    return *std::launder(reinterpret_cast<T*>(d->kindState));
}

// Stream helpers over the decoder's copy of the caller's stream.
inline int64_t DecoderTell(SoundDecoder* d) { return d->stream.ops.tell(d->stream.handle); }
inline int DecoderSeek(SoundDecoder* d, int64_t offset, int origin) {
    return d->stream.ops.seek(d->stream.handle, offset, origin);
}
// Bytes read (element size 1).
inline size_t DecoderRead(SoundDecoder* d, void* buffer, size_t bytes) {
    return bytes ? d->stream.ops.read(buffer, 1, bytes, d->stream.handle) : 0;
}
inline bool DecoderEof(SoundDecoder* d) { return d->stream.ops.eof(d->stream.handle) != 0; }
// The stream's length; the position is kept.
int64_t DecoderStreamLength(SoundDecoder* d);

// WAVE (wave_decoder.cpp).
int OpenWaveDecoder(SoundDecoder* d);
int RefillWaveDecoder(SoundDecoder* d);
int SeekWaveDecoder(SoundDecoder* d, int64_t sample);
int CloseWaveDecoder(SoundDecoder* d);
int64_t GetWaveDecoderTotalBytes(SoundDecoder* d);
int GetWaveDecoderLoopInfo(SoundDecoder* d, int64_t* loopStart, int64_t* loopEnd);
bool IsWaveDecoderPcm(SoundDecoder* d);   // the file holds PCM (not float)
// The chunk scan shared with the compressed WAVE decoder: true with the
// stream at the body of the first chunk `id` from the current position,
// its size in `size`. `stopAt` >= 0 ends the scan once the position
// reaches it; `rf64DataSize` >= 0 is the size by which a "data" chunk met
// on the way is skipped.
bool ScanWaveChunk(SoundDecoder* d, const char id[4], uint32_t* size, int64_t stopAt = -1,
                   int64_t rf64DataSize = -1);

// Ogg Vorbis and Opus (ogg_decoder.cpp).
int OpenVorbisDecoder(SoundDecoder* d);
int RefillVorbisDecoder(SoundDecoder* d);
int SeekVorbisDecoder(SoundDecoder* d, int64_t sample);
int CloseVorbisDecoder(SoundDecoder* d);
int64_t GetVorbisDecoderTotalBytes(SoundDecoder* d);
int GetVorbisDecoderLoopInfo(SoundDecoder* d, int64_t* loopStart, int64_t* loopEnd);
int OpenOpusDecoder(SoundDecoder* d);
int RefillOpusDecoder(SoundDecoder* d);
int SeekOpusDecoder(SoundDecoder* d, int64_t sample);
int CloseOpusDecoder(SoundDecoder* d);
int64_t GetOpusDecoderTotalBytes(SoundDecoder* d);

// The platform decoders, kinds 3 to 5 (sound_decoder_platform.cpp).
int OpenPlatformSoundDecoder(SoundDecoder* d, int flags);
int SeekPlatformDecoder(SoundDecoder* d, int64_t sample);
int RefillPlatformDecoder(SoundDecoder* d);
int ClosePlatformDecoder(SoundDecoder* d);
int64_t GetPlatformDecoderTotalBytes(SoundDecoder* d);

// ACM (acm_decoder.cpp).
int LoadAcmLibrary();
int FreeAcmLibrary();
int OpenAcmWaveDecoder(SoundDecoder* d);
int OpenAcmMp3Decoder(SoundDecoder* d);
int RefillAcmDecoder(SoundDecoder* d);
int SeekAcmDecoder(SoundDecoder* d, int64_t sample);
int CloseAcmDecoder(SoundDecoder* d);
int64_t GetAcmDecoderTotalBytes(SoundDecoder* d);

// DirectShow MP3, served afterwards as a PCM image (dshow_mp3_decoder.cpp).
int OpenDirectShowMp3Decoder(SoundDecoder* d);
int RefillPcmImageDecoder(SoundDecoder* d);
int SeekPcmImageDecoder(SoundDecoder* d, int64_t sample);
int64_t GetPcmImageDecoderTotalBytes(SoundDecoder* d);

// Media Foundation (mf_sound_decoder.cpp).
int OpenMediaFoundationDecoder(SoundDecoder* d);
int RefillMediaFoundationDecoder(SoundDecoder* d);
int SeekMediaFoundationDecoder(SoundDecoder* d, int64_t sample);
int CloseMediaFoundationDecoder(SoundDecoder* d);
int64_t GetMediaFoundationDecoderTotalBytes(SoundDecoder* d);

} // namespace DuZiz
