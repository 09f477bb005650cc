/*
 * Walks MPEG audio frame by frame to find where the sound starts, where it ends and how many
 * sample frames it holds. The scan measures the stream, sets aside the tags at both ends, then
 * runs the same walk twice over what is left. Each step of a walk looks for a sync, parses the
 * four header bytes and jumps ahead by the frame length worked out from the tables. The first walk
 * hands the highest sample rate to the second, which needs it to choose the first frame, so their
 * order is fixed.
 */
#include "sound_movie/mpeg_audio_frames.h"
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

// kbit/s by [MPEG-1 or not][layer][index]; MPEG-2.5 uses the MPEG-2 rows.
constexpr int16_t kBitRates[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};
constexpr int32_t kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Holds a reference to the caller's stream access, so that must outlive the reader.
class StreamReader {
public:
    explicit StreamReader(const SoundStreamAccess& s) : s_(s) {}
    int64_t Tell() const { return s_.ops.tell(s_.handle); }
    void Seek(int64_t offset) const { s_.ops.seek(s_.handle, offset, 0); }
    bool Read(void* buffer, size_t n) const { return s_.ops.read(buffer, 1, n, s_.handle) == n; }
    // Seeks to the end and then restores the old position. A failed tell counts as length 0, which
    // the scan refuses because skip is then not below limit.
    int64_t Length() const {
        int64_t here = Tell();
        s_.ops.seek(s_.handle, 0, 2);
        int64_t n = Tell();
        Seek(here);
        return n < 0 ? 0 : n;
    }
private:
    const SoundStreamAccess& s_;
};

enum class PassEnd { Limit, EndOfStream, BadHeader, Refused };

struct Pass {
    bool second;
    int32_t highestRate;       // pass 1 finds it, pass 2 uses it
    bool haveFirst = false;
    int64_t firstPosition = 0;
    MpegFrameInfo first{};
    int64_t total = 0;
    int64_t lastFrameEnd = 0;
};

// Returns Limit once a frame ends at or beyond limit, and EndOfStream when a read comes up short
// during the search for a header. Refused can come from the second pass only.
PassEnd RunPass(const StreamReader& r, int64_t skip, int64_t limit, Pass& p) {
    r.Seek(skip);
    for (;;) {
        // Frame sync: 0xFF, then a byte whose top three bits are set. The
        // second byte is used up even when it does not match.
        uint8_t h[4];
        for (;;) {
            if (!r.Read(h, 1)) return PassEnd::EndOfStream;
            if (h[0] != 0xFF) continue;
            if (!r.Read(h + 1, 1)) return PassEnd::EndOfStream;
            if ((h[1] & 0xE0) == 0xE0) break;
        }
        int64_t position = r.Tell() - 2;
        if (!r.Read(h + 2, 2)) return PassEnd::EndOfStream;
        MpegFrameInfo info;
        // A length of 0, which an unpadded header with bit-rate index 0 gives, would seek back to
        // the same sync for ever.
        if (ParseMpegAudioHeader(h, &info) != 0 || info.frameLength == 0) return PassEnd::BadHeader;
        if (!p.second) {
            if (!p.haveFirst) {
                p.haveFirst = true;
                p.firstPosition = position;
                p.first = info;
            }
            p.highestRate = std::max(p.highestRate, info.sampleRate);
            p.total += info.samplesPerFrame;
        } else if (!p.haveFirst) {
            // Slower frames in front are passed over and not counted: with rates 22050, 44100,
            // 44100 the second frame becomes the first.
            if (info.sampleRate == p.highestRate) {
                p.haveFirst = true;
                p.firstPosition = position;
                p.first = info;
                p.total += info.samplesPerFrame;
            }
        } else {
            if (info.channels != p.first.channels || info.sampleRate != p.first.sampleRate)
                return PassEnd::Refused;
            p.total += info.samplesPerFrame;
        }
        int64_t end = position + info.frameLength;
        p.lastFrameEnd = end;
        if (end >= limit) return PassEnd::Limit;
        r.Seek(end);
    }
}

} // namespace

int ParseMpegAudioHeader(const uint8_t h[4], MpegFrameInfo* info) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -2;
    int versionBits = (h[1] >> 3) & 3;
    int layerBits = (h[1] >> 1) & 3;
    int bitRateIndex = h[2] >> 4;
    int rateIndex = (h[2] >> 2) & 3;
    // These tests must come before the table reads: layer bits 0, bit-rate index 15 and rate index
    // 3 would each index past the end of a table.
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3) return -1;
    // Filled locally and copied out at the end, so a refused header leaves *info untouched.
    MpegFrameInfo f{};
    f.version = uint8_t(versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
    f.layer = uint8_t(3 - layerBits);
    f.bitRateIndex = uint8_t(bitRateIndex);
    f.sampleRateIndex = uint8_t(rateIndex);
    f.padding = uint8_t((h[2] >> 1) & 1);
    f.channels = uint8_t((h[3] >> 6) == 3 ? 1 : 2);
    f.sampleRate = kSampleRates[f.version][rateIndex];
    f.bitRate = kBitRates[f.version == 0 ? 0 : 1][f.layer][bitRateIndex];
    if (f.layer == 0) {
        // The division is cut to whole 4-byte units before the multiplication: 128 kbit/s at 44100
        // Hz gives 34 units, so 136 bytes.
        f.frameLength = (12000 * f.bitRate / f.sampleRate + f.padding) * 4;
        f.samplesPerFrame = 384;
    } else if (f.layer == 1 || f.version == 0) {
        // The header FF FB 90 00 is MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding: 18432000 /
        // 44100 gives 417 bytes.
        f.frameLength = 144000 * f.bitRate / f.sampleRate + f.padding;
        f.samplesPerFrame = 1152;
    } else {
        f.frameLength = 72000 * f.bitRate / f.sampleRate + f.padding;
        f.samplesPerFrame = 576;
    }
    *info = f;
    return 0;
}

int ScanMpegAudioFrames(const SoundStreamAccess& stream, MpegScanResult* result) {
    StreamReader r(stream);
    const int64_t fileSize = r.Length();
    r.Seek(0);

    // An ID3v2 tag in front: its size is a 28-bit number of 7-bit bytes.
    int64_t skip = 0;
    uint8_t id3[10];
    if (r.Read(id3, 3) && std::memcmp(id3, "ID3", 3) == 0 && r.Read(id3 + 3, 7)) {
        // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, and the 10 bytes of the tag header make
        // skip 267.
        skip = (int64_t(id3[6] & 0x7F) << 21) + ((id3[7] & 0x7F) << 14) + ((id3[8] & 0x7F) << 7) +
               (id3[9] & 0x7F) + 10;
        if (id3[3] == 4 && (id3[5] & 0x10)) skip += 10;   // footer
    }
    // An ID3v1 block of 128 bytes behind.
    int64_t tail = 0;
    if (fileSize > 128) {
        uint8_t tag[3];
        r.Seek(fileSize - 128);
        if (r.Read(tag, 3) && std::memcmp(tag, "TAG", 3) == 0) tail = 128;
    }
    const int64_t limit = fileSize - tail;
    if (skip >= limit) return -1;

    Pass first{false, 0};
    if (RunPass(r, skip, limit, first) == PassEnd::BadHeader || !first.haveFirst) return -1;
    Pass second{true, first.highestRate};
    PassEnd end2 = RunPass(r, skip, limit, second);
    if (end2 == PassEnd::Refused || end2 == PassEnd::BadHeader || !second.haveFirst) return -1;

    // After Limit the data stops at the tag even if the last frame claims more; otherwise whatever
    // follows the last frame is left out.
    int64_t dataEnd = end2 == PassEnd::Limit ? limit : second.lastFrameEnd;
    // A last frame cut short by the end of the file is not there to hand on.
    dataEnd = std::min(dataEnd, fileSize);
    // The sync search is not bounded by limit, so a first frame may turn up inside the tail block,
    // which leaves no data.
    if (dataEnd <= second.firstPosition) return -1;

    result->firstFramePosition = second.firstPosition;
    result->firstFrame = second.first;
    result->totalSampleFrames = second.total;
    result->dataEnd = dataEnd;
    return 0;
}

} // namespace DuZiz
