// Media Foundation decoder (kind 5).
#include "sound_movie/sound_decoder_kinds.h"

namespace DuZiz {

int OpenMediaFoundationDecoder(SoundDecoder*) { return -1; }
int RefillMediaFoundationDecoder(SoundDecoder*) { return -1; }
int SeekMediaFoundationDecoder(SoundDecoder*, int64_t) { return 0; }
int CloseMediaFoundationDecoder(SoundDecoder*) { return 0; }
int64_t GetMediaFoundationDecoderTotalBytes(SoundDecoder*) { return 0; }

} // namespace DuZiz
