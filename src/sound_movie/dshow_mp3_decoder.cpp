// MP3 through DirectShow (kind 4): the file decoded whole at open time into
// a PCM image in memory, which reads and seeks are then served from.
//
// Stand-in: the filter graph that would fill the image (a reader filter over
// the file image, the system's MP3 decoder filter, a sample grabber and a
// null renderer) is not built yet, so the open always refuses the file and
// the platform chooser goes on to Media Foundation. The PCM image side
// (the grabber's append and the reads and seeks over the image) is complete.
#include "sound_movie/dshow_pcm_image.h"
#include "sound_movie/sound_decoder_kinds.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

constexpr int64_t kImageGrowBytes = 1 << 20;

} // namespace

PcmImageState& PcmImageOf(SoundDecoder* d) { return DecoderKindState<PcmImageState>(d); }

int AppendPcmToImage(SoundDecoder* d, const void* data, int32_t length) {
    PcmImageState& s = PcmImageOf(d);
    if (!s.image || !data || length <= 0) return 0;
    int64_t needed = int64_t(s.size) + length;
    if (needed > s.capacity) {
        int64_t capacity = s.capacity;
        while (capacity < needed) capacity += kImageGrowBytes;
        void* grown = capacity <= INT32_MAX ? TrackedAlloc(size_t(capacity), __FILE__, __LINE__) : nullptr;
        if (!grown) {
            // The open fails once the graph completes.
            TrackedFree(s.image);
            s.image = nullptr;
            return 0;
        }
        std::memcpy(grown, s.image, size_t(s.size));
        TrackedFree(s.image);
        s.image = static_cast<unsigned char*>(grown);
        s.capacity = int32_t(capacity);
    }
    std::memcpy(s.image + s.size, data, size_t(length));
    s.size += length;
    return 0;
}

int OpenDirectShowMp3Decoder(SoundDecoder* d) {
    std::memset(&PcmImageOf(d), 0, sizeof(PcmImageState));
    return -1;
}

int RefillPcmImageDecoder(SoundDecoder* d) {
    PcmImageState& s = PcmImageOf(d);
    if (!s.image || s.readOffset < 0 || s.readOffset >= s.size) return -1;
    int64_t n = std::min<int64_t>(s.size - s.readOffset, d->outBufferSize);
    std::memcpy(d->outBuffer, s.image + s.readOffset, size_t(n));
    d->bytesRemaining = n;
    s.readOffset += n;
    return 0;
}

int SeekPcmImageDecoder(SoundDecoder* d, int64_t sample) {
    PcmImageState& s = PcmImageOf(d);
    int64_t target = int64_t(d->format.blockAlign) * sample;
    s.readOffset = std::clamp<int64_t>(target, 0, INT64_MAX);
    d->position = target;
    d->bytesRemaining = 0;
    d->readOffset = 0;
    return 0;
}

int64_t GetPcmImageDecoderTotalBytes(SoundDecoder* d) { return PcmImageOf(d).size; }

} // namespace DuZiz
