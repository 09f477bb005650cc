// The platform decoders behind the portable ones: compressed WAVE and MP3
// through the compression manager, MP3 through DirectShow, then Media
// Foundation, tried in that order; and the dispatch of kinds 3 to 5.
#include "sound_movie/sound_decoder_kinds.h"

namespace DuZiz {

int OpenPlatformSoundDecoder(SoundDecoder* d, int flags) {
    if (!(flags & kSkipAcmWave)) {
        if (OpenAcmWaveDecoder(d) == 0) return 0;
        DecoderSeek(d, 0, 0);
    }
    // The MP3 decoders measure and position the stream themselves.
    if (!(flags & kSkipAcmMp3) && OpenAcmMp3Decoder(d) == 0) return 0;
    if (!(flags & kSkipDirectShowMp3) && OpenDirectShowMp3Decoder(d) == 0) return 0;
    if (!(flags & kSkipMediaFoundation)) {
        if (OpenMediaFoundationDecoder(d) == 0) return 0;
        DecoderSeek(d, 0, 0);
    }
    return -1;
}

int SeekPlatformDecoder(SoundDecoder* d, int64_t sample) {
    switch (d->kind) {
    case kSoundDecoderAcm: return SeekAcmDecoder(d, sample);
    case kSoundDecoderPcmImage: return SeekPcmImageDecoder(d, sample);
    case kSoundDecoderMediaFoundation: return SeekMediaFoundationDecoder(d, sample);
    default: return -1;
    }
}

int RefillPlatformDecoder(SoundDecoder* d) {
    switch (d->kind) {
    case kSoundDecoderAcm: return RefillAcmDecoder(d);
    case kSoundDecoderPcmImage: return RefillPcmImageDecoder(d);
    case kSoundDecoderMediaFoundation: return RefillMediaFoundationDecoder(d);
    default: return -1;
    }
}

int ClosePlatformDecoder(SoundDecoder* d) {
    switch (d->kind) {
    case kSoundDecoderAcm: return CloseAcmDecoder(d);
    case kSoundDecoderPcmImage: return CloseWaveDecoder(d);   // frees the PCM image
    case kSoundDecoderMediaFoundation: return CloseMediaFoundationDecoder(d);
    default: return 0;
    }
}

int64_t GetPlatformDecoderTotalBytes(SoundDecoder* d) {
    switch (d->kind) {
    case kSoundDecoderAcm: return GetAcmDecoderTotalBytes(d);
    case kSoundDecoderPcmImage: return GetPcmImageDecoderTotalBytes(d);
    case kSoundDecoderMediaFoundation: return GetMediaFoundationDecoderTotalBytes(d);
    default: return 0;
    }
}

} // namespace DuZiz
