// The WAVE decoder (kind 0): RIFF and RF64 files of uncompressed PCM,
// delivered unchanged, or of 32-bit IEEE float, delivered as 16-bit PCM;
// the first loop of a "smpl" chunk gives the loop points. Any other format
// tag is refused here and reaches the compression manager's decoder.
//
// Untrusted input: chunk sizes are checked against the stream. The data
// chunk is cut to what the stream holds, a fmt chunk must carry the fields
// it is read for (channels and block align not 0, float data of 32-bit
// values only), the buffers never exceed kMaxBufferBytes whatever the
// header claims, and a refill reports the end as soon as the stream gives
// no more bytes.
#include "sound_movie/sound_decoder_kinds.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace DuZiz {
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
// One second of output, as the format says, but never more than this.
constexpr int64_t kMaxBufferBytes = 4 << 20;
// The part of a "smpl" body that holds the first loop's start and end.
constexpr uint32_t kSmplBodyWithLoop = 60;
constexpr int kSmplLoopStartOffset = 44;
constexpr int kSmplLoopEndOffset = 48;

// The first member is the buffer CloseWaveDecoder frees, whichever kind
// uses this close.
struct WaveState {
    unsigned char* floatBuffer;
    int64_t floatBufferSize;
    int64_t loopStart;
    int64_t loopEnd;
    DecoderWaveFormat fileFormat;
};

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const unsigned char* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }

DecoderWaveFormat FormatFromBytes(const unsigned char* body, uint32_t size) {
    unsigned char bytes[sizeof(DecoderWaveFormat)] = {};
    std::memcpy(bytes, body, std::min<size_t>(size, sizeof bytes));
    DecoderWaveFormat f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
}

int64_t BufferBytesFor(int64_t perSecond, int64_t blockAlign) {
    int64_t bytes = std::clamp<int64_t>(perSecond, blockAlign, std::max(kMaxBufferBytes, blockAlign));
    return bytes / blockAlign * blockAlign;
}

int FailOpen(SoundDecoder* d) {
    WaveState& s = DecoderKindState<WaveState>(d);
    TrackedFree(s.floatBuffer);
    s.floatBuffer = nullptr;
    return -1;
}

bool IsFloat(const WaveState& s) { return s.fileFormat.formatTag == kTagFloat; }

// Reads the first loop of a "smpl" chunk whose header was just read.
bool ReadSmplLoop(SoundDecoder* d, uint32_t size, int64_t streamLength) {
    WaveState& s = DecoderKindState<WaveState>(d);
    if (size < kSmplBodyWithLoop || int64_t(size) > streamLength - DecoderTell(d)) return true;
    unsigned char body[kSmplBodyWithLoop];
    if (DecoderRead(d, body, sizeof body) != sizeof body) return true;
    s.loopStart = Le32(body + kSmplLoopStartOffset);
    s.loopEnd = Le32(body + kSmplLoopEndOffset);
    return true;
}

} // namespace

bool ScanWaveChunk(SoundDecoder* d, const char id[4], uint32_t* size, int64_t stopAt, int64_t rf64DataSize) {
    for (;;) {
        if (stopAt >= 0 && DecoderTell(d) >= stopAt) return false;
        if (DecoderEof(d)) return false;
        unsigned char header[8];
        if (DecoderRead(d, header, 8) != 8) return false;
        uint32_t chunkSize = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return true;
        }
        int64_t skip = int64_t(chunkSize) + (chunkSize & 1);
        if (rf64DataSize >= 0 && std::memcmp(header, "data", 4) == 0) skip = rf64DataSize + (rf64DataSize & 1);
        int64_t before = DecoderTell(d);
        DecoderSeek(d, skip, 1);
        // A stream that cannot move that far ends the scan.
        if (DecoderTell(d) != before + skip) return false;
    }
}

int OpenWaveDecoder(SoundDecoder* d) {
    WaveState& s = DecoderKindState<WaveState>(d);
    std::memset(&s, 0, sizeof s);
    s.loopStart = s.loopEnd = -1;
    const int64_t streamLength = DecoderStreamLength(d);

    unsigned char header[12];
    if (DecoderRead(d, header, 12) != 12) return -1;
    bool rf64;
    if (std::memcmp(header, "RIFF", 4) == 0) rf64 = false;
    else if (std::memcmp(header, "RF64", 4) == 0) rf64 = true;
    else return -1;
    if (std::memcmp(header + 8, "WAVE", 4) != 0) return -1;
    int64_t bodyStart = DecoderTell(d);

    int64_t rf64DataSize = -1;
    uint32_t size = 0;
    if (rf64) {
        if (!ScanWaveChunk(d, "ds64", &size) || size < 28) return -1;
        unsigned char ds64[28];
        int64_t chunkBody = DecoderTell(d);
        if (DecoderRead(d, ds64, 28) != 28) return -1;
        uint64_t claimed = Le64(ds64 + 8);
        rf64DataSize = int64_t(std::min<uint64_t>(claimed, uint64_t(INT64_MAX / 2)));
        // Scans go on behind the whole chunk, its size table included.
        DecoderSeek(d, chunkBody + size + (size & 1), 0);
        bodyStart = DecoderTell(d);
    }

    if (!ScanWaveChunk(d, "fmt ", &size)) return -1;
    if (size < 16 || int64_t(size) > streamLength - DecoderTell(d)) return -1;
    unsigned char fmt[sizeof(DecoderWaveFormat)] = {};
    uint32_t keep = std::min<uint32_t>(size, sizeof fmt);
    if (DecoderRead(d, fmt, keep) != keep) return -1;
    DecoderSeek(d, int64_t(size - keep) + (size & 1), 1);
    DecoderWaveFormat file = FormatFromBytes(fmt, size);
    if (file.channels == 0 || file.blockAlign == 0) return -1;

    std::memset(&d->format, 0, sizeof d->format);
    if (file.formatTag == kTagPcm) {
        d->format = file;
        // The header's average rate is only a claim; the buffers that are
        // sized from it follow the format.
        d->format.avgBytesPerSec = uint32_t(file.blockAlign) * file.samplesPerSec;
        if (size == 16) {
            d->format.bitsPerSample = uint16_t(8 * file.blockAlign / file.channels);
            d->format.extraSize = 0;
        }
    } else if (file.formatTag == kTagFloat) {
        // 32-bit values only: the 16-bit conversion reads four bytes a value.
        if (file.bitsPerSample != 32 || file.blockAlign != 4 * file.channels) return -1;
        d->format.formatTag = kTagPcm;
        d->format.channels = file.channels;
        d->format.samplesPerSec = file.samplesPerSec;
        d->format.blockAlign = uint16_t(2 * file.channels);
        d->format.bitsPerSample = 16;
        d->format.avgBytesPerSec = d->format.blockAlign * file.samplesPerSec;
        d->format.extraSize = 0;
    } else {
        return -1;
    }
    s.fileFormat = file;

    if (!ScanWaveChunk(d, "data", &size)) return -1;
    d->dataStart = DecoderTell(d);
    int64_t claimed = rf64 ? rf64DataSize : int64_t(size);
    // What the stream holds, in whole frames.
    int64_t held = std::clamp<int64_t>(streamLength - d->dataStart, 0, claimed);
    d->dataSize = held / file.blockAlign * file.blockAlign;
    d->outBufferSize = BufferBytesFor(d->format.avgBytesPerSec, d->format.blockAlign);
    if (IsFloat(s)) {
        s.floatBufferSize = d->outBufferSize / d->format.blockAlign * file.blockAlign;
        s.floatBuffer = static_cast<unsigned char*>(TrackedAlloc(size_t(s.floatBufferSize), __FILE__, __LINE__));
        if (!s.floatBuffer) return FailOpen(d);
    }

    // Loop points: behind the data chunk first, then between the header
    // and the data.
    DecoderSeek(d, d->dataStart + claimed + (claimed & 1), 0);
    if (ScanWaveChunk(d, "smpl", &size, -1, rf64 ? rf64DataSize : -1)) {
        ReadSmplLoop(d, size, streamLength);
    } else {
        DecoderSeek(d, bodyStart, 0);
        if (ScanWaveChunk(d, "smpl", &size, d->dataStart)) ReadSmplLoop(d, size, streamLength);
    }

    DecoderSeek(d, d->dataStart, 0);
    d->kind = kSoundDecoderWave;
    return 0;
}

int RefillWaveDecoder(SoundDecoder* d) {
    WaveState& s = DecoderKindState<WaveState>(d);
    int64_t inData = DecoderTell(d) - d->dataStart;
    if (inData < 0 || inData >= d->dataSize) return -1;
    int64_t left = d->dataSize - inData;
    if (!IsFloat(s)) {
        size_t got = DecoderRead(d, d->outBuffer, size_t(std::min(left, d->outBufferSize)));
        if (got == 0) return -1;
        d->bytesRemaining = int64_t(got);
        return 0;
    }
    size_t got = DecoderRead(d, s.floatBuffer, size_t(std::min(left, s.floatBufferSize)));
    size_t frames = got / s.fileFormat.blockAlign;
    if (frames == 0) return -1;
    size_t values = frames * s.fileFormat.channels;
    auto* out = reinterpret_cast<int16_t*>(d->outBuffer);
    for (size_t i = 0; i < values; ++i) {
        float f;
        std::memcpy(&f, s.floatBuffer + 4 * i, 4);
        double x = double(f) * 32768.0;
        int v;
        if (std::isnan(x)) v = 0;
        else if (x >= 32767.0) v = 32767;
        else if (x <= -32768.0) v = -32768;
        else v = int(x);   // truncation toward zero
        out[i] = int16_t(v);
    }
    d->bytesRemaining = int64_t(frames) * d->format.blockAlign;
    return 0;
}

int SeekWaveDecoder(SoundDecoder* d, int64_t sample) {
    WaveState& s = DecoderKindState<WaveState>(d);
    int64_t frames = d->dataSize / s.fileFormat.blockAlign;
    int64_t at = std::clamp<int64_t>(sample, 0, frames);
    DecoderSeek(d, d->dataStart + int64_t(s.fileFormat.blockAlign) * at, 0);
    d->bytesRemaining = 0;
    d->readOffset = 0;
    d->position = int64_t(d->format.blockAlign) * sample;
    return 0;
}

int CloseWaveDecoder(SoundDecoder* d) {
    WaveState& s = DecoderKindState<WaveState>(d);
    TrackedFree(s.floatBuffer);
    s.floatBuffer = nullptr;
    return 0;
}

int64_t GetWaveDecoderTotalBytes(SoundDecoder* d) {
    WaveState& s = DecoderKindState<WaveState>(d);
    if (s.fileFormat.formatTag == kTagPcm) return d->dataSize;
    if (s.fileFormat.formatTag == kTagFloat) return d->dataSize / (s.fileFormat.bitsPerSample / 16);
    return -1;
}

int GetWaveDecoderLoopInfo(SoundDecoder* d, int64_t* loopStart, int64_t* loopEnd) {
    WaveState& s = DecoderKindState<WaveState>(d);
    if (s.loopStart < 0 || s.loopEnd < 0) return -1;
    if (loopStart) *loopStart = s.loopStart;
    if (loopEnd) *loopEnd = s.loopEnd;
    return 0;
}

bool IsWaveDecoderPcm(SoundDecoder* d) {
    return DecoderKindState<WaveState>(d).fileFormat.formatTag == kTagPcm;
}

} // namespace DuZiz
