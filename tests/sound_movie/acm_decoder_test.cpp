// The compressed-audio decoder: MPEG frame headers and the MP3 frame scan
// on synthetic frames, IMA ADPCM files through the system's codec compared
// with the reference decode, the pre-roll towards a loop start, and the
// refusals of broken fmt chunks.
#include "decoder_test_support.h"
#include "core/tracked_memory.h"
#include "sound_movie/acm_library.h"
#include "sound_movie/mpeg_audio_frames.h"
#include <random>

using namespace DuZiz;
using namespace decoder_test;

namespace {

constexpr int kOnlyAcmWave = 0x77;
constexpr int kOnlyAcmMp3 = 0x6F;

// One frame: the header and zeros (silence for Layer III).
Bytes Frame(uint8_t h1, uint8_t h2, uint8_t h3 = 0) {
    uint8_t header[4] = {0xFF, h1, h2, h3};
    MpegFrameInfo info{};
    EXPECT_EQ(ParseMpegAudioHeader(header, &info), 0);
    Bytes f(size_t(info.frameLength), 0);
    std::memcpy(f.data(), header, 4);
    return f;
}
void Append(Bytes& out, const Bytes& more, int times = 1) {
    for (int i = 0; i < times; ++i) out.insert(out.end(), more.begin(), more.end());
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: 417 bytes.
const Bytes& Mp3Frame() { static const Bytes f = Frame(0xFB, 0x90); return f; }
// MPEG-2 Layer III, 64 kbit/s, 22.05 kHz: 208 bytes, 576 samples.
const Bytes& Mpeg2Frame() { static const Bytes f = Frame(0xF3, 0x80); return f; }

int Scan(const Bytes& file, MpegScanResult* r) {
    MemoryDecoder m(file);
    return ScanMpegAudioFrames(m.access(), r);
}

class AcmTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSoundDecoding();   // -1 when an earlier test did it already
        if (!GetAcmEntryPoints().acmStreamOpen) GTEST_SKIP() << "no compression manager";
    }
};

// Counts what the codec converts, passing every call on.
struct ConvertCounter {
    static inline int64_t srcBytes = 0, dstBytes = 0, calls = 0;
    static MMRESULT WINAPI Convert(HACMSTREAM h, LPACMSTREAMHEADER header, DWORD flags) {
        MMRESULT r = saved(h, header, flags);
        ++calls;
        srcBytes += header->cbSrcLengthUsed;
        dstBytes += header->cbDstLengthUsed;
        return r;
    }
    static inline decltype(AcmEntryPoints::acmStreamConvert) saved = nullptr;
    ConvertCounter() {
        saved = GetAcmEntryPoints().acmStreamConvert;
        GetAcmEntryPoints().acmStreamConvert = &Convert;
        Reset();
    }
    ~ConvertCounter() { GetAcmEntryPoints().acmStreamConvert = saved; }
    static void Reset() { srcBytes = dstBytes = calls = 0; }
};

} // namespace

TEST(MpegAudioHeader, ParsesEveryLayerAndVersion) {
    struct Case {
        const char* name;
        uint8_t h1, h2, h3;
        int result;
        int layer, version, channels, rate, bitRate, length, samples;
    };
    const Case cases[] = {
        {"MPEG-1 III 128k 44.1k", 0xFB, 0x90, 0x00, 0, 2, 0, 2, 44100, 128, 417, 1152},
        {"the same padded", 0xFB, 0x92, 0x00, 0, 2, 0, 2, 44100, 128, 418, 1152},
        {"MPEG-1 III mono 320k 48k", 0xFB, 0xE4, 0xC0, 0, 2, 0, 1, 48000, 320, 960, 1152},
        {"MPEG-2 III 64k 22.05k", 0xF3, 0x80, 0x40, 0, 2, 1, 2, 22050, 64, 208, 576},
        {"MPEG-2.5 III 8k 8k", 0xE3, 0x18, 0x00, 0, 2, 2, 2, 8000, 8, 72, 576},
        {"MPEG-1 I 448k 32k", 0xFF, 0xE8, 0x00, 0, 0, 0, 2, 32000, 448, 672, 384},
        {"MPEG-1 I padded", 0xFF, 0xEA, 0x00, 0, 0, 0, 2, 32000, 448, 676, 384},
        {"MPEG-1 II 384k 48k", 0xFD, 0xE4, 0x00, 0, 1, 0, 2, 48000, 384, 1152, 1152},
        {"MPEG-2 II 160k 24k", 0xF5, 0xE4, 0x00, 0, 1, 1, 2, 24000, 160, 960, 1152},
        {"free format", 0xFB, 0x00, 0x00, 0, 2, 0, 2, 44100, 0, 0, 1152},
        {"reserved version", 0xEB, 0x90, 0x00, -1},
        {"reserved layer", 0xF9, 0x90, 0x00, -1},
        {"bit-rate index 15", 0xFB, 0xF0, 0x00, -1},
        {"sample-rate index 3", 0xFB, 0x9C, 0x00, -1},
        {"no sync in the second byte", 0xDB, 0x90, 0x00, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t h[4] = {0xFF, c.h1, c.h2, c.h3};
        MpegFrameInfo info{};
        ASSERT_EQ(ParseMpegAudioHeader(h, &info), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bitRate, c.bitRate);
        EXPECT_EQ(info.frameLength, c.length);
        EXPECT_EQ(info.samplesPerFrame, c.samples);
    }
    uint8_t noSync[4] = {0xFE, 0xFB, 0x90, 0};
    MpegFrameInfo info;
    EXPECT_EQ(ParseMpegAudioHeader(noSync, &info), -2);
}

TEST(MpegFrameScan, FindsTheDataBetweenTagsAndCountsItsFrames) {
    MpegScanResult r;
    {
        SCOPED_TRACE("plain frames");
        Bytes file;
        Append(file, Mp3Frame(), 10);
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.firstFramePosition, 0);
        EXPECT_EQ(r.totalSampleFrames, 10 * 1152);
        EXPECT_EQ(r.dataEnd, 4170);
        EXPECT_EQ(r.firstFrame.frameLength, 417);
    }
    {
        SCOPED_TRACE("ID3v2.4 tag with a footer, frame-like bytes inside");
        Bytes file = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0x10};   // 144 bytes of tag
        for (int i = 0; i < 154; ++i) file.push_back(i % 2 ? 0xFB : 0xFF);
        ASSERT_EQ(file.size(), 164u);
        Append(file, Mp3Frame(), 3);
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.firstFramePosition, 164) << "20 bytes plus the tag size";
        EXPECT_EQ(r.totalSampleFrames, 3 * 1152);
    }
    {
        SCOPED_TRACE("ID3v2.3: the footer flag means nothing");
        Bytes file = {'I', 'D', '3', 3, 0, 0x10, 0, 0, 0, 20};
        file.resize(30, 0);
        Append(file, Mp3Frame(), 2);
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.firstFramePosition, 30);
    }
    {
        SCOPED_TRACE("a TAG block behind, the last frame reaching into it");
        Bytes file;
        Append(file, Mp3Frame(), 4);
        file.insert(file.end(), Mp3Frame().begin(), Mp3Frame().begin() + 200);
        Bytes tag(128, 'x');
        std::memcpy(tag.data(), "TAG", 3);
        Append(file, tag);
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.totalSampleFrames, 5 * 1152);
        EXPECT_EQ(r.dataEnd, 4 * 417 + 200) << "the block is not data";
    }
    {
        SCOPED_TRACE("junk between frames is skipped");
        Bytes file;
        Append(file, Mp3Frame());
        Append(file, Bytes{1, 2, 0xFF, 0x00, 5});
        Append(file, Mp3Frame());
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.totalSampleFrames, 2 * 1152);
    }
    {
        SCOPED_TRACE("a last frame cut short");
        Bytes file;
        Append(file, Mp3Frame(), 3);
        file.insert(file.end(), Mp3Frame().begin(), Mp3Frame().begin() + 100);
        ASSERT_EQ(Scan(file, &r), 0);
        EXPECT_EQ(r.dataEnd, int64_t(file.size()));
    }
}

TEST(MpegFrameScan, TheHighestRateChoosesTheFirstFrame) {
    MpegScanResult r;
    Bytes file;
    Append(file, Mpeg2Frame(), 3);
    Append(file, Mp3Frame(), 4);
    ASSERT_EQ(Scan(file, &r), 0);
    EXPECT_EQ(r.firstFramePosition, 3 * 208);
    EXPECT_EQ(r.firstFrame.sampleRate, 44100);
    EXPECT_EQ(r.totalSampleFrames, 4 * 1152) << "frames before the first are not in the data";
    EXPECT_EQ(r.dataEnd, int64_t(file.size()));

    Append(file, Mpeg2Frame());
    EXPECT_EQ(Scan(file, &r), -1) << "a later return to 22,050 Hz";
    Bytes mono;
    Append(mono, Mp3Frame(), 2);
    Append(mono, Frame(0xFB, 0x90, 0xC0));
    EXPECT_EQ(Scan(mono, &r), -1) << "a change of channels";
}

// A frame sync whose header does not parse refuses the file, good frames
// before it or not. PCM of a tone holds such syncs (a sample whose low byte
// is 0xFF and whose high byte is 0xE0 or more), and some of them parse:
// the tones below each hold a run of frames that parse, ended by one that
// does not, and are no MP3 for that.
TEST(MpegFrameScan, AHeaderThatDoesNotParseRefusesTheFile) {
    MpegScanResult r;
    Bytes file;
    Append(file, Mp3Frame(), 3);
    Append(file, Bytes{0xFF, 0xFB, 0xF0, 0x00});   // bit-rate index 15
    Append(file, Mp3Frame(), 2);
    EXPECT_EQ(Scan(file, &r), -1) << "three good frames, then a bit-rate index of 15";

    Bytes none(5000, 'a');
    EXPECT_EQ(Scan(none, &r), -1);
    EXPECT_EQ(Scan(Bytes{0xFF, 0xFB, 0xF0, 0x00, 1, 2}, &r), -1) << "no good frame at all";
    EXPECT_EQ(Scan(Bytes{}, &r), -1);

    const struct { int hz; double level; } tones[] = {{348, 0.34}, {570, 0.40}, {1199, 0.57}};
    for (const auto& t : tones) {
        SCOPED_TRACE(testing::Message() << "a tone of " << t.hz << " Hz");
        EXPECT_EQ(Scan(AsBytes(Tone(44100, 2, 44100, t.hz, t.level)), &r), -1);
    }
}

TEST(MpegFrameScan, MutatedFilesStayInsideAndEnd) {
    Bytes base = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    Append(base, Mpeg2Frame(), 2);
    Append(base, Mp3Frame(), 6);
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    Append(base, tag);
    std::mt19937 rng(56);
    for (int round = 0; round < 3000; ++round) {
        Bytes file = base;
        for (int k = 1 + int(rng() % 6); k > 0; --k) {
            size_t at = rng() % file.size();
            file[at] = uint8_t(rng() % 3 ? rng() : 0xFF);
        }
        if (rng() % 4 == 0) file.resize(rng() % file.size());
        MpegScanResult r;
        if (Scan(file, &r) != 0) continue;
        ASSERT_GE(r.firstFramePosition, 0);
        ASSERT_LT(r.firstFramePosition, r.dataEnd);
        ASSERT_LE(r.dataEnd, int64_t(file.size()));
        ASSERT_GT(r.totalSampleFrames, 0);
        // Each counted frame occupies at least one byte of the file.
        ASSERT_LE(r.totalSampleFrames, int64_t(file.size()) * 1152);
    }
}

// Blocks larger than the 2,048 source bytes converted at a time are
// converted whole, one at a time: the codec takes whole blocks only.
TEST_F(AcmTest, ImaAdpcmDecodesLikeTheReference) {
    struct Case { const char* name; int channels; uint32_t rate; uint16_t blockAlign; int frames; };
    const Case cases[] = {
        {"mono", 1, 22050, 512, 30000},
        {"stereo", 2, 44100, 1024, 20000},
        {"mono of 4,096-byte blocks", 1, 44100, 4096, 30000},
        {"stereo of 8,192-byte blocks", 2, 48000, 8192, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = kivo_tools::EncodeImaAdpcmWave(Tone(c.frames, c.channels, int(c.rate)), c.channels,
                                                         c.rate, c.blockAlign);
        const std::vector<int16_t> want = kivo_tools::DecodeImaAdpcmReference(file);
        MemoryDecoder m(file);
        if (m.Open() != 0) GTEST_SKIP() << "no IMA ADPCM codec installed";
        EXPECT_EQ(m.decoder.kind, kSoundDecoderAcm);
        DecoderWaveFormat f;
        GetDecoderFormat(&m.decoder, &f);
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.bitsPerSample, 16);
        EXPECT_EQ(m.decoder.outBufferSize, int64_t(f.avgBytesPerSec)) << "one second of output";
        EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(want.size() * 2));
        EXPECT_EQ(ReadAll(&m.decoder, 5000), AsBytes(want));

        void* pcm = nullptr;
        int64_t size = 0;
        ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), AsBytes(want));
        TrackedFree(pcm);
    }
}

TEST_F(AcmTest, SeeksWithinTheBufferConvertNothingAndThePreRollShortensTheJumpBack) {
    const int kFrames = 60000;
    const Bytes file = kivo_tools::EncodeImaAdpcmWave(Tone(kFrames, 1, 22050), 1, 22050, 512);
    const Bytes want = AsBytes(kivo_tools::DecodeImaAdpcmReference(file));
    MemoryDecoder m(file);
    if (m.Open(kOnlyAcmWave) != 0) GTEST_SKIP() << "no IMA ADPCM codec installed";
    ConvertCounter counter;

    // The first refill converts one source block: 4 blocks of 1,017 samples.
    Bytes head(1000);
    ASSERT_EQ(ReadSoundDecoder(&m.decoder, head.data(), 1000), 1000u);
    ConvertCounter::Reset();
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 1000), 0);
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 2500), 0);
    EXPECT_EQ(ConvertCounter::calls, 0) << "both targets were still in the buffer";
    EXPECT_EQ(ReadAll(&m.decoder, 4000), Bytes(want.begin() + 5000, want.end()));

    // Without a loop-start hint the jump back to 50,000 decodes from 0.
    const int64_t kLoopStart = 50000;
    ConvertCounter::Reset();
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, kLoopStart), 0);
    const int64_t withoutHint = ConvertCounter::dstBytes;
    EXPECT_GE(withoutHint, 2 * kLoopStart - 2 * 1017);
    EXPECT_EQ(ReadAll(&m.decoder), Bytes(want.begin() + 2 * kLoopStart, want.end()));

    // With it, playback from the start lets the pre-roll run ahead; the
    // jump back then decodes at most its margin and two source blocks.
    SetDecoderLoopStartHint(&m.decoder, kLoopStart);
    SeekSoundDecoder(&m.decoder, 0);
    Bytes played(2 * kFrames);
    ReadSoundDecoder(&m.decoder, played.data(), uint32_t(played.size()));
    ConvertCounter::Reset();
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, kLoopStart), 0);
    EXPECT_LE(ConvertCounter::dstBytes, 10240 + 2 * 4 * 1017 * 2);
    EXPECT_LT(ConvertCounter::dstBytes, withoutHint / 3);
    EXPECT_EQ(ReadAll(&m.decoder), Bytes(want.begin() + 2 * kLoopStart, want.end()));
}

// The pre-roll of a file whose blocks convert to more than its margin
// (stereo IMA ADPCM of 8,192-byte blocks, 32 KB of output each) stops a
// whole block short of the loop start, where the codec still converts:
// played through, the stream jumps back to exactly its loop start.
TEST_F(AcmTest, AStreamOfLargeBlocksJumpsBackToItsLoopStart) {
    const Bytes file = kivo_tools::EncodeImaAdpcmWave(Tone(100000, 2, 44100), 2, 44100, 8192);
    const Bytes want = AsBytes(kivo_tools::DecodeImaAdpcmReference(file));
    for (int64_t loopStart : {20000, 77777}) {
        SCOPED_TRACE(loopStart);
        MemoryDecoder m(file);
        if (m.Open(kOnlyAcmWave) != 0) GTEST_SKIP() << "no IMA ADPCM codec installed";
        SetDecoderLoopStartHint(&m.decoder, loopStart);
        EXPECT_EQ(ReadAll(&m.decoder, 7000), want);
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, loopStart), 0);
        EXPECT_TRUE(ReadAll(&m.decoder, 7000) == Bytes(want.begin() + loopStart * 4, want.end()));
    }
}

TEST_F(AcmTest, RefusesBrokenOrForeignRiffFiles) {
    using kivo_tools::MakeWaveFile;
    using kivo_tools::WaveFmtBody;
    const Bytes good = kivo_tools::EncodeImaAdpcmWave(Tone(3000, 1, 8000), 1, 8000, 256);
    const Bytes data(1024, 0x11);
    const Bytes imaFmt = WaveFmtBody(0x11, 1, 8000, 4, 256, 4055, false, {0xF9, 1});
    Bytes lying = imaFmt;
    lying[16] = 200;   // cbSize: 200 extra bytes that are not there
    struct Case { const char* name; Bytes file; int result; };
    const Case cases[] = {
        {"IMA ADPCM", good, 0},
        {"bext before fmt", MakeWaveFile({{"bext", Bytes(602, 0)}, {"fmt ", imaFmt}, {"data", data}}), 0},
        {"LIST before fmt", MakeWaveFile({{"LIST", Bytes(4, 0)}, {"fmt ", imaFmt}, {"data", data}}), -1},
        {"extra bytes beyond the fmt chunk", MakeWaveFile({{"fmt ", lying}, {"data", data}}), -1},
        {"no data", MakeWaveFile({{"fmt ", imaFmt}}), -1},
        {"unknown format tag", MakeWaveFile({{"fmt ", WaveFmtBody(0x7777, 1, 8000, 4, 256, 4000)}, {"data", data}}),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(c.file);
        int result = m.Open(kOnlyAcmWave);
        if (c.result == 0 && result != 0) GTEST_SKIP() << "no IMA ADPCM codec installed";
        EXPECT_EQ(result, c.result);
    }
    // Truncated data: what the file holds decodes, then the end.
    Bytes cut = good;
    cut.resize(cut.size() - 300);
    MemoryDecoder t(cut);
    ASSERT_EQ(t.Open(kOnlyAcmWave), 0);
    Bytes got = ReadAll(&t.decoder);
    EXPECT_EQ(IsDecoderAtEnd(&t.decoder), 1);
    EXPECT_LE(int64_t(got.size()), GetDecoderTotalBytes(&t.decoder));
}

TEST_F(AcmTest, Mp3FramesDecodeThroughTheCodecWithTheScannedTotal) {
    Bytes file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
    file.resize(20, 0);
    Append(file, Mp3Frame(), 40);
    MemoryDecoder m(file);
    if (m.Open(kOnlyAcmMp3) != 0) GTEST_SKIP() << "no MP3 codec installed";
    EXPECT_EQ(m.decoder.kind, kSoundDecoderAcm);
    EXPECT_EQ(m.decoder.dataStart, 20);
    EXPECT_EQ(m.decoder.dataSize, 40 * 417);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 4 * 40 * 1152);
    EXPECT_EQ(m.decoder.outBufferSize, int64_t(f.avgBytesPerSec * 4 / 3));
    Bytes all = ReadAll(&m.decoder, 8192);
    EXPECT_GT(all.size(), 0u);
    EXPECT_LE(int64_t(all.size()), GetDecoderTotalBytes(&m.decoder));
    // Silent frames decode to silence (the codec may leave rounding noise).
    for (size_t i = 0; i + 1 < all.size(); i += 2) ASSERT_LE(std::abs(int16_t(all[i] | all[i + 1] << 8)), 4) << i;
}

// 2,048 bytes of 8 kbit/s MP3 decode to two seconds, more than the four
// thirds of a second the output buffer holds for its rate: the buffer takes
// all that one source block converts to, so the codec drops nothing and
// the file comes out whole.
TEST_F(AcmTest, AVeryLowBitRateMp3ComesOutWhole) {
    Bytes file;
    Append(file, Frame(0xE3, 0x18, 0xC0), 200);   // MPEG-2.5 Layer III, 8 kbit/s, 8 kHz, mono: 72 bytes
    MemoryDecoder m(file);
    if (m.Open(kOnlyAcmMp3) != 0) GTEST_SKIP() << "no MP3 codec installed";
    const int64_t total = 2 * 576 * 200;
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), total);
    const int64_t read = int64_t(ReadAll(&m.decoder, 4096).size());
    EXPECT_LE(read, total);
    EXPECT_GE(read, total - 2 * 576 * 2) << "at most the codec's delay short";
}

TEST_F(AcmTest, ExtensibleWaveIsLeftToTheCompressionManager) {
    using kivo_tools::WaveFmtBody;
    // WAVE_FORMAT_EXTENSIBLE, 16-bit PCM inside: the WAVE decoder refuses
    // it; the compression manager reads it when a codec takes the tag.
    // Valid bits, channel mask, then the PCM sub-format.
    const Bytes extra = {16, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const Bytes data = Counting(4000);
    MemoryDecoder m(kivo_tools::MakeWaveFile(
        {{"fmt ", WaveFmtBody(0xFFFE, 2, 22050, 16, 4, 88200, false, extra)}, {"data", data}}));
    if (m.Open() != 0) GTEST_SKIP() << "no codec takes the extensible tag";
    EXPECT_EQ(m.decoder.kind, kSoundDecoderAcm);
    EXPECT_EQ(ReadAll(&m.decoder), data);
}

// A WAVE_FORMAT_EXTENSIBLE file that no codec reads is not taken for MP3
// because its PCM holds frame syncs: it is refused here (and left to the
// platform decoders after the compression manager), or, where a codec
// takes the tag, delivered as it is.
TEST_F(AcmTest, AnExtensibleWaveOfATonePlaysAsItselfOrNotAtAll) {
    using kivo_tools::WaveFmtBody;
    const Bytes extra = {16, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const Bytes data = AsBytes(Tone(88200, 2, 44100, 537, 0.7));
    MemoryDecoder m(kivo_tools::MakeWaveFile(
        {{"fmt ", WaveFmtBody(0xFFFE, 2, 44100, 16, 4, 176400, false, extra)}, {"data", data}}));
    constexpr int kUpToTheCompressionManager = 0x60;
    if (m.Open(kUpToTheCompressionManager) != 0) return;
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_TRUE(ReadAll(&m.decoder) == data) << "the tone comes out as it went in";
}

TEST_F(AcmTest, MutatedCompressedWaveFilesStayBounded) {
    const Bytes good = kivo_tools::EncodeImaAdpcmWave(Tone(4000, 2, 8000), 2, 8000, 512);
    {
        MemoryDecoder probe(good);
        if (probe.Open(kOnlyAcmWave) != 0) GTEST_SKIP() << "no IMA ADPCM codec installed";
    }
    std::mt19937 rng(1212);
    for (int round = 0; round < 150; ++round) {
        Bytes file = good;
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            size_t at = rng() % 80;   // the RIFF header, fmt and fact chunks
            file[at] = rng() % 2 ? uint8_t(rng()) : uint8_t(file[at] ^ (1u << (rng() % 8)));
        }
        int before = GetTrackedAllocBytes();
        MemoryDecoder m(file);
        if (m.Open(kOnlyAcmWave) != 0) continue;
        ASSERT_LE(GetTrackedAllocBytes() - before, 16 << 20) << round;
        Bytes all = ReadAll(&m.decoder, 65536);
        ASSERT_EQ(IsDecoderAtEnd(&m.decoder), 1) << round;
    }
}

// A free-format frame (bit-rate index 0) does not say how many bytes a
// second it takes; with its padding bit set its length comes out at 1 or 4
// bytes. Handed on as the stream's format it claims 0 bytes a second,
// which the codec divides by: the file is refused instead.
TEST_F(AcmTest, AFreeFormatFirstFrameIsRefused) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"Layer III, padded", {0xFF, 0xFB, 0x02, 0x00, 0, 0, 0, 0}},
        {"Layer I, padded", {0xFF, 0xFF, 0x02, 0x00, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        MemoryDecoder m(c.file);
        EXPECT_EQ(m.Open(kOnlyAcmMp3), -1) << c.name;
    }
}

// MPEG audio in a WAVE file (format tags 0x50 and 0x55) whose fmt claims
// fewer bytes a second than the lowest MPEG bit rate (8 kbit/s) gives is
// refused: the codec works out the bytes of a frame from that figure and
// divides by them, 0 for such a claim.
TEST_F(AcmTest, MpegInWaveBelowTheLowestBitRateIsRefused) {
    Bytes layer2, layer3;
    Append(layer2, Frame(0xFD, 0x90), 20);   // MPEG-1 Layer II, 128 kbit/s, 44.1 kHz
    Append(layer3, Mp3Frame(), 20);
    const Bytes layer2Extra = {2, 0, 0x00, 0xF4, 0x01, 0, 1, 0, 0, 0, 1, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes layer3Extra = {1, 0, 0, 0, 0, 0, 0xA1, 0x01, 1, 0, 0xBC, 0x02};
    const struct {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint32_t perSecond;
        const Bytes& extra;
        const Bytes& frames;
    } cases[] = {
        {"Layer II, 0 bytes a second", 0x50, 2, 44100, 0, layer2Extra, layer2},
        {"Layer III, 0 bytes a second", 0x55, 2, 44100, 0, layer3Extra, layer3},
        {"Layer III, 1 byte a second at 8 kHz", 0x55, 1, 8000, 1, layer3Extra, layer3},
        {"Layer III, 999 bytes a second", 0x55, 2, 44100, 999, layer3Extra, layer3},
    };
    for (const auto& c : cases) {
        Bytes file = kivo_tools::MakeWaveFile(
            {{"fmt ", kivo_tools::WaveFmtBody(c.tag, c.channels, c.rate, 0, 1, c.perSecond, false, c.extra)},
             {"data", c.frames}});
        MemoryDecoder m(file);
        EXPECT_EQ(m.Open(kOnlyAcmWave), -1) << c.name;
    }
}

// MS ADPCM and IMA ADPCM files whose fmt gives 0 samples a block, or leaves
// that word out, are refused: the codec divides by it.
TEST_F(AcmTest, AdpcmOfNoSamplesABlockIsRefused) {
    const struct {
        const char* name;
        uint16_t tag;
        Bytes extra;
    } cases[] = {
        {"MS ADPCM, 0 samples a block", 2, {0, 0}},
        {"MS ADPCM, no samples word", 2, {}},
        {"IMA ADPCM, 0 samples a block", 0x11, {0, 0}},
        {"IMA ADPCM, no samples word", 0x11, {}},
    };
    for (const auto& c : cases) {
        Bytes file = kivo_tools::MakeWaveFile(
            {{"fmt ", kivo_tools::WaveFmtBody(c.tag, 1, 8000, 4, 256, 4055, false, c.extra)}, {"data", Counting(2048)}});
        MemoryDecoder m(file);
        EXPECT_EQ(m.Open(kOnlyAcmWave), -1) << c.name;
    }
}
