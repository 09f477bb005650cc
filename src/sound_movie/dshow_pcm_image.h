// The PCM image of the DirectShow MP3 decoder: the kind state that holds
// every PCM byte the sample grabber captured, and the append that grows it
// in whole megabytes. The image comes first: CloseWaveDecoder frees it.
// The append runs on DirectShow's streaming thread while the opening
// thread waits for the graph to complete; nothing else touches the image
// until then.
#pragma once
#include "sound_movie/sound_decoder.h"

namespace DuZiz {

struct PcmImageState {
    unsigned char* image;
    int32_t capacity;
    int32_t size;
    int64_t readOffset;
};

PcmImageState& PcmImageOf(SoundDecoder* d);

// Appends `length` bytes; an image that cannot grow is freed (null), which
// fails the open. Always 0, as the grabber's callback answers.
int AppendPcmToImage(SoundDecoder* d, const void* data, int32_t length);

} // namespace DuZiz
