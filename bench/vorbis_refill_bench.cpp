// Ogg Vorbis stream refills through the decoder framework (ReadSoundDecoder
// in 4,096-byte pieces, as a stream sound pulls them) against calling
// ov_read directly on the same file in the same run. Both read the same
// bytes from memory; the difference is the framework's cost per byte.
// The file is 20 seconds of a stereo 44,100 Hz tone encoded by the
// project's writer.
#include "data/memory_stream.h"
#include "sound_movie/sound_decoder.h"
#include "writers/sound_writer.h"
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Encodes two sine tones into a file in memory, then decodes the whole of it by two routes in
// alternating passes and keeps the fastest time of each. DirectPass feeds vorbisfile through the
// Read, Seek and Tell callbacks over a Source cursor, while FrameworkPass puts a memory stream
// under the sound decoder. Every pass opens and closes its own decoder, so that cost is in both
// times. The byte counts returned decide the exit code.
double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Borrows the file's bytes. Read and Seek keep the position between 0 and the size, so the
// subtraction in Read cannot wrap.
struct Source { const kivo_tools::Bytes* bytes; size_t at; };
// Follows fread and returns whole items: with 10 bytes left, size 4 and count 5, it copies 8 bytes
// and returns 2. At the end it returns 0.
size_t Read(void* p, size_t size, size_t count, void* s) {
    auto* src = static_cast<Source*>(s);
    size_t n = std::min(size * count, src->bytes->size() - src->at) / size;
    std::memcpy(p, src->bytes->data() + src->at, n * size);
    src->at += n * size;
    return n;
}
// Origins 0, 1 and 2 count from the start, the position and the end. Out-of-range targets are
// clamped, and the result 0 tells vorbisfile that the stream can seek.
int Seek(void* s, ogg_int64_t offset, int origin) {
    auto* src = static_cast<Source*>(s);
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(src->at) : int64_t(src->bytes->size());
    src->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(src->bytes->size())));
    return 0;
}
long Tell(void* s) { return long(static_cast<Source*>(s)->at); }

int64_t DirectPass(const kivo_tools::Bytes& file) {
    Source src{&file, 0};
    OggVorbis_File vf;
    // The close callback is null because Source owns nothing that needs closing.
    ov_callbacks cb = {&Read, &Seek, nullptr, &Tell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) return 0;
    char buffer[4096];
    int bitstream = 0;
    int64_t total = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. A call may return less
    // than a full buffer; 0 (the end) or a negative error stops the loop.
    for (long n; (n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0;) total += n;
    ov_clear(&vf);
    return total;
}

int64_t FrameworkPass(const kivo_tools::Bytes& file) {
    DuZiz::MemoryStream* stream = DuZiz::CreateMemoryStream(file.data(), uint32_t(file.size()));
    DuZiz::SoundStreamAccess access{*DuZiz::GetMemoryStreamOps(), stream};
    DuZiz::SoundDecoder d{};
    int64_t total = 0;
    if (DuZiz::OpenSoundDecoder(&d, &access, 0, 2, 0) == 0) {
        unsigned char buffer[4096];
        for (uint32_t n; (n = DuZiz::ReadSoundDecoder(&d, buffer, sizeof buffer)) > 0;) total += n;
        DuZiz::CloseSoundDecoder(&d);
    }
    // Freed only after the decoder that reads from it is closed, and also when the open failed.
    DuZiz::FreeMemoryStream(stream);
    return total;
}

} // namespace

int main() {
    const int rate = 44100, seconds = 20;
    // Holds 1,764,000 interleaved samples, left at even and right at odd indexes.
    std::vector<int16_t> pcm(size_t(rate) * seconds * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        pcm[2 * i] = int16_t(12000 * std::sin(2 * 3.14159265358979323846 * 440 * double(i) / rate));
        pcm[2 * i + 1] = int16_t(12000 * std::sin(2 * 3.14159265358979323846 * 660 * double(i) / rate));
    }
    const kivo_tools::Bytes file = kivo_tools::EncodeOggVorbis(pcm, 2, rate, {"LOOPSTART=0"}, 0.4f);
    std::printf("Ogg Vorbis refills: %d s stereo 44,100 Hz, %zu bytes of file\n", seconds, file.size());

    // The best of five rounds each, the two taking turns to go first.
    const int rounds = 5;
    double direct = 1e30, framework = 1e30;
    int64_t directBytes = 0, frameworkBytes = 0;
    for (int r = 0; r < 2 * rounds; ++r) {
        double t0 = Seconds();
        if (r % 2) directBytes = DirectPass(file);
        else frameworkBytes = FrameworkPass(file);
        double t1 = Seconds();
        if (r % 2) direct = std::min(direct, t1 - t0);
        else framework = std::min(framework, t1 - t0);
    }
    std::printf("  ov_read directly:      %10lld bytes  %8.1f ms  %8.2f MB/s\n", (long long)directBytes,
                direct * 1000, directBytes / direct / 1e6);
    std::printf("  through the framework: %10lld bytes  %8.1f ms  %8.2f MB/s  (%.3f x the direct time)\n",
                (long long)frameworkBytes, framework * 1000, frameworkBytes / framework / 1e6, framework / direct);
    // A route that decodes fewer bytes would look faster, so differing counts make the run fail.
    return directBytes == frameworkBytes ? 0 : 1;
}
