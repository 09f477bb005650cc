// MPEG audio frame headers and the frame scan of MP3 files: the parse of
// one 4-byte header (ISO/IEC 11172-3 and 13818-3 tables, MPEG-2.5 beside
// them), and the scan that finds where the audio data starts and ends
// (behind an ID3v2 tag, before an ID3v1 "TAG" block) and how many sample
// frames it holds. Used by the compressed-audio decoder to describe an MP3
// file to the compression manager.
//
// Untrusted input: the scan reads through the stream only, never past its
// end, and advances at least one byte per step, so any file ends it. A
// frame sync whose header does not parse refuses the file, as does a file
// without any frame: other data (a WAVE file the WAVE decoder leaves, for
// one) holds such syncs here and there, and taking the frames found
// before the first bad one would play it as noise instead of leaving it
// to the decoders tried after this one. Reentrant.
#pragma once
#include "sound_movie/sound_decoder.h"
#include <cstdint>

namespace DuZiz {

struct MpegFrameInfo {
    uint8_t layer;          // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t version;        // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint8_t bitRateIndex;
    uint8_t sampleRateIndex;
    uint8_t padding;
    uint8_t channels;       // 1 for single channel, else 2
    int32_t sampleRate;     // Hz
    int32_t bitRate;        // kbit/s
    int32_t frameLength;    // bytes
    int32_t samplesPerFrame;
};

// 0 for a valid header, -2 without frame sync (first 11 bits), -1 for a
// reserved version or layer, bit-rate index 15 or sample-rate index 3.
int ParseMpegAudioHeader(const uint8_t header[4], MpegFrameInfo* info);

struct MpegScanResult {
    int64_t firstFramePosition;   // stream offset of the first frame's header
    MpegFrameInfo firstFrame;
    int64_t totalSampleFrames;    // from the first frame on
    int64_t dataEnd;              // stream offset behind the audio data
};

// Scans the whole stream (two passes: the highest sample rate decides the
// first frame; a later frame of another rate or channel count refuses the
// file). 0 with the result, -1 when the file holds no usable frame or a
// header that does not parse.
int ScanMpegAudioFrames(const SoundStreamAccess& stream, MpegScanResult* result);

} // namespace DuZiz
