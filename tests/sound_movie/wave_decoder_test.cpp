// The WAVE decoder: PCM of every width delivered unchanged, float turned
// into 16-bit PCM, RF64, smpl loops wherever the chunk lies, refusals of
// what belongs to other decoders, and files whose sizes lie.
#include "decoder_test_support.h"
#include "core/tracked_memory.h"
#include <random>

using namespace DuZiz;
using namespace decoder_test;
using kivo_tools::MakeWaveFile;
using kivo_tools::WaveChunk;
using kivo_tools::WaveFmtBody;

namespace {

// Passed to every Open in these tests. The first test also checks that the decoder chosen is the
// WAVE one.
constexpr int kOnlyWave = 0x7E;

// Builds a PCM file whose block align and average rate agree with its other fields, for example 2
// channels x 24 bits / 8 = 6 bytes a frame. Extra chunks go behind the data.
Bytes PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data, bool size16 = false,
              std::vector<WaveChunk> extraAfter = {}) {
    uint16_t block = uint16_t(channels * bits / 8);
    std::vector<WaveChunk> chunks = {{"fmt ", WaveFmtBody(1, channels, rate, bits, block, block * rate, size16)},
                                     {"data", data}};
    chunks.insert(chunks.end(), extraAfter.begin(), extraAfter.end());
    return MakeWaveFile(chunks);
}

// Copies the floats as they lie in memory, which matches the little-endian file format only on a
// little-endian host.
Bytes FloatData(const std::vector<float>& values) {
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Format tag 3 marks IEEE float. Each value takes 4 bytes, so a stereo frame is 8 bytes in the
// file, twice what the decoder hands out after conversion.
Bytes FloatWave(uint16_t channels, uint32_t rate, const std::vector<float>& values) {
    uint16_t block = uint16_t(4 * channels);
    return MakeWaveFile({{"fmt ", WaveFmtBody(3, channels, rate, 32, block, block * rate)},
                         {"data", FloatData(values)}});
}

} // namespace

TEST(WaveDecoder, PcmOfEveryWidthComesOutUnchanged) {
    // Each byte count is a multiple of its block align, for example 30,000 / 6 = 5,000 frames, so
    // nothing is cut off and the output has to equal the input byte for byte.
    struct Case { const char* name; uint16_t channels; uint32_t rate; uint16_t bits; size_t bytes; };
    const Case cases[] = {
        {"8-bit mono", 1, 11025, 8, 3001},
        {"16-bit stereo", 2, 44100, 16, 40000},
        {"24-bit stereo", 2, 48000, 24, 6 * 5000},
        {"32-bit mono", 1, 96000, 32, 4 * 30000},
        {"16-bit six channels", 6, 48000, 16, 12 * 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Counting(c.bytes);
        MemoryDecoder m(PcmWave(c.channels, c.rate, c.bits, data));
        ASSERT_EQ(m.Open(kOnlyWave), 0);
        EXPECT_EQ(m.decoder.kind, kSoundDecoderWave);
        DecoderWaveFormat f;
        GetDecoderFormat(&m.decoder, &f);
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(data.size()));
        // Pieces that do not divide the output buffer, across refills.
        EXPECT_EQ(ReadAll(&m.decoder, 777), data);
        EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
        EXPECT_EQ(ReadAll(&m.decoder), Bytes{}) << "reads after the end give nothing";

        void* pcm = nullptr;
        int64_t size = 0;
        // The decoder stands at its end here, so getting the whole sound shows that
        // DecodeSoundToPcm goes back to the start by itself. The caller owns the returned buffer
        // and frees it with TrackedFree.
        ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
        ASSERT_EQ(size, int64_t(data.size()));
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), data);
        TrackedFree(pcm);
    }
}

TEST(WaveDecoder, DataIsCutToWholeBlocksAndShortFmtDerivesTheWidth) {
    // 1,001 bytes of 16-bit stereo hold 250 whole frames.
    MemoryDecoder m(PcmWave(2, 44100, 16, Counting(1001)));
    ASSERT_EQ(m.Open(kOnlyWave), 0);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 1000);
    DecoderWaveFormat f;
    void* pcm = nullptr;
    int64_t size = 0;
    ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
    EXPECT_EQ(size, 1000);
    TrackedFree(pcm);

    // A 16-byte fmt whose bits field lies: 8 x block align / channels.
    Bytes fmt = WaveFmtBody(1, 2, 22050, 0, 4, 88200, true);
    MemoryDecoder s(MakeWaveFile({{"fmt ", fmt}, {"data", Counting(400)}}));
    ASSERT_EQ(s.Open(kOnlyWave), 0);
    GetDecoderFormat(&s.decoder, &f);
    EXPECT_EQ(f.bitsPerSample, 16);
    // A 16-byte fmt body ends before the extra-size field, so the reported size has to be 0 rather
    // than whatever follows in the file.
    EXPECT_EQ(f.extraSize, 0);
}

TEST(WaveDecoder, FloatBecomesTruncatedClampedSixteenBit) {
    // value x 32768 truncated toward zero, clamped to the 16-bit range.
    struct Value { float in; int16_t out; };
    // The pairs tell truncation from other roundings: -0.99999 x 32768 is -32767.67 and must give
    // -32767, not -32768, and -1.5 must give -1, where rounding down would give -2. Values at or
    // past full scale check the clamp instead of a wrap.
    const Value values[] = {
        {1.0f, 32767},        {-1.0f, -32768},     {0.99999f, 32767},   {-0.99999f, -32767},
        {0.5f, 16384},        {-0.5f, -16384},     {2.0f, 32767},       {-3.0f, -32768},
        {1.5f / 32768, 1},    {-1.5f / 32768, -1}, {0.0f, 0},           {0.25f, 8192},
    };
    std::vector<float> in;
    std::vector<int16_t> want;
    for (const Value& v : values) { in.push_back(v.in); want.push_back(v.out); }
    MemoryDecoder m(FloatWave(2, 48000, in));
    ASSERT_EQ(m.Open(kOnlyWave), 0);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 4);
    // Rate and block align describe the converted output: 48,000 x 4 = 192,000, half of what the
    // float file itself uses.
    EXPECT_EQ(f.avgBytesPerSec, 192000u);
    // The total counts output bytes: 12 floats take 48 bytes in the file and 24 once converted.
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(in.size() * 4 / 2));
    // Six bytes are one and a half stereo frames, so a read may end between the two channels.
    EXPECT_EQ(ReadAll(&m.decoder, 6), AsBytes(want));

    // Long enough for several refills, read through DecodeSoundToPcm.
    std::vector<float> ramp(2 * 100000);
    // Runs from -1.0 to 1.0 in steps of 0.001. The cycle of 2,001 values is odd, so each value
    // turns up in both channels as the cycle repeats.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int(i % 2001) - 1000) / 1000.0f;
    MemoryDecoder longer(FloatWave(2, 48000, ramp));
    ASSERT_EQ(longer.Open(kOnlyWave), 0);
    void* pcm = nullptr;
    int64_t size = 0;
    ASSERT_EQ(DecodeSoundToPcm(&longer.decoder, &f, &pcm, &size), 0);
    ASSERT_EQ(size, int64_t(ramp.size() * 2));
    const int16_t* got = static_cast<int16_t*>(pcm);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // Scaling by a power of two is exact in double, so the expected value carries no rounding
        // of its own. The clamp comes before the cast to keep 1.0, which scales to 32768, inside
        // the 16-bit range.
        double x = double(ramp[i]) * 32768.0;
        int expect = x >= 32767 ? 32767 : x <= -32768 ? -32768 : int(std::trunc(x));
        ASSERT_EQ(got[i], expect) << i;
    }
    TrackedFree(pcm);
}

// The header's average rate is a claim only: the decoder's format (which
// sizes its buffers and a stream's ring) follows rate x block align.
TEST(WaveDecoder, TheAverageRateFollowsTheFormat) {
    // Far too large, zero, tiny, and the true value 44,100 x 4 = 176,400. All four have to give
    // the same format.
    for (uint32_t claimed : {400000000u, 0u, 1u, 176400u}) {
        SCOPED_TRACE(claimed);
        MemoryDecoder m(MakeWaveFile({{"fmt ", WaveFmtBody(1, 2, 44100, 16, 4, claimed)}, {"data", Counting(4000)}}));
        ASSERT_EQ(m.Open(kOnlyWave), 0);
        DecoderWaveFormat f;
        GetDecoderFormat(&m.decoder, &f);
        EXPECT_EQ(f.avgBytesPerSec, 176400u);
        // At most one second of sound at the true rate, so neither a huge nor a zero claim sets
        // the buffer size.
        EXPECT_LE(m.decoder.outBufferSize, 176400);
        EXPECT_EQ(ReadAll(&m.decoder), Counting(4000));
    }
}

TEST(WaveDecoder, Rf64TakesTheDataSizeFromDs64) {
    const Bytes data = Counting(6000);
    Bytes fmt = WaveFmtBody(1, 2, 44100, 16, 4, 176400);
    // The data chunk's own size field is written as 0xFFFFFFFF, while the real 6,000 goes into
    // ds64. The decoder needs that number both for the total and to step over the data to the smpl
    // chunk.
    Bytes file = kivo_tools::MakeRf64WaveFile(
        {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}, {"smpl", kivo_tools::SmplBody(10, 900)}}, data.size());
    MemoryDecoder m(file);
    ASSERT_EQ(m.Open(kOnlyWave), 0);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 6000);
    int64_t start = 0, end = 0;
    EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, &start, &end), 0) << "smpl behind a data chunk of size -1";
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 900);
    EXPECT_EQ(ReadAll(&m.decoder), data);

    // RF64 without ds64 is no WAVE file.
    Bytes broken = file;
    // The RIFF header takes 12 bytes, so this overwrites the name of the first chunk, ds64, and
    // leaves the rest of the file as it was.
    std::memcpy(&broken[12], "junk", 4);
    MemoryDecoder b(broken);
    EXPECT_EQ(b.Open(kOnlyWave), -1);
}

TEST(WaveDecoder, SmplLoopsBeforeOrBehindTheDataAndOddChunks) {
    const Bytes data = Counting(2000);
    const Bytes fmt = WaveFmtBody(1, 1, 8000, 16, 2, 16000);
    // A reader that steps 3 bytes instead of 4 takes the next chunk's name one byte too early and
    // loses every chunk after it.
    const Bytes odd = {1, 2, 3};   // odd size: one pad byte follows
    struct Case {
        const char* name;
        std::vector<WaveChunk> chunks;
        int result;
        int64_t start, end;
    };
    // Smpl chunks are placed before fmt, between fmt and data, and behind the data, because chunk
    // order must not matter. A smpl body with one loop takes 36 + 24 = 60 bytes, so 59 is one
    // short and counts as no loop. An end of 0xFFFFFFFF must come out as 4294967295; read as
    // signed it would be -1, the value that means no loop.
    const Case cases[] = {
        {"behind the data", {{"fmt ", fmt}, {"data", data}, {"smpl", kivo_tools::SmplBody(5, 700)}}, 0, 5, 700},
        {"before the data", {{"fmt ", fmt}, {"smpl", kivo_tools::SmplBody(6, 800)}, {"data", data}}, 0, 6, 800},
        {"before fmt, odd chunks around",
         {{"LIST", odd}, {"smpl", kivo_tools::SmplBody(7, 900)}, {"odd1", odd}, {"fmt ", fmt}, {"odd2", odd},
          {"data", data}},
         0, 7, 900},
        {"too short for a loop", {{"fmt ", fmt}, {"data", data}, {"smpl", kivo_tools::SmplBody(5, 700, 59)}},
         -1, -1, -1},
        {"none", {{"fmt ", fmt}, {"data", data}}, -1, -1, -1},
        {"largest values", {{"fmt ", fmt}, {"data", data}, {"smpl", kivo_tools::SmplBody(0, 0xFFFFFFFF)}}, 0, 0,
         0xFFFFFFFFll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(MakeWaveFile(c.chunks));
        ASSERT_EQ(m.Open(kOnlyWave), 0);
        // Neither start value is a result of any case, so the check also shows that both outputs
        // are set to -1 when there is no loop.
        int64_t start = 123, end = 456;
        EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, &start, &end), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // Both outputs are optional, and asking a second time gives the same answer.
        EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, nullptr, nullptr), c.result);
        // The loop search leaves the stream at the data.
        EXPECT_EQ(ReadAll(&m.decoder), data);
    }
}

TEST(WaveDecoder, RefusesWhatOtherDecodersRead) {
    const Bytes data = Counting(400);
    Bytes extensible = WaveFmtBody(0xFFFE, 2, 44100, 16, 4, 176400, false, Bytes(22, 0));
    struct Case { const char* name; Bytes file; };
    // A valid file with only four bytes changed, so the signature is the sole reason to refuse it:
    // bytes 0 to 3 hold RIFF and bytes 8 to 11 hold WAVE.
    Bytes notRiff = PcmWave(1, 8000, 8, data);
    std::memcpy(&notRiff[0], "RIFX", 4);
    Bytes notWave = PcmWave(1, 8000, 8, data);
    std::memcpy(&notWave[8], "AVI ", 4);
    // Zero channels and zero block align matter beyond the format check: the first divides when
    // the width is derived from a 16-byte fmt, the second when the data is cut to whole blocks.
    // Both have to be refused before that arithmetic.
    const Case cases[] = {
        {"extensible", MakeWaveFile({{"fmt ", extensible}, {"data", data}})},
        {"IMA ADPCM", MakeWaveFile({{"fmt ", WaveFmtBody(0x11, 1, 8000, 4, 256, 4055, false, {0xF9, 1})},
                                    {"data", data}})},
        {"float of 64-bit values", MakeWaveFile({{"fmt ", WaveFmtBody(3, 1, 8000, 64, 8, 64000)}, {"data", data}})},
        {"no channels", MakeWaveFile({{"fmt ", WaveFmtBody(1, 0, 8000, 16, 2, 16000, true)}, {"data", data}})},
        {"no block align", MakeWaveFile({{"fmt ", WaveFmtBody(1, 1, 8000, 16, 0, 16000)}, {"data", data}})},
        {"fmt too short", MakeWaveFile({{"fmt ", Bytes(14, 1)}, {"data", data}})},
        {"no fmt", MakeWaveFile({{"data", data}})},
        {"no data", MakeWaveFile({{"fmt ", WaveFmtBody(1, 1, 8000, 16, 2, 16000)}})},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(c.file);
        // A refused file must also leave the decoder marked as not open, so that it is not taken
        // for a usable one.
        EXPECT_EQ(m.Open(kOnlyWave), -1);
        EXPECT_EQ(m.decoder.open, 0);
    }
}

TEST(WaveDecoder, ATruncatedFileDeliversWhatItHoldsAndEnds) {
    // The data chunk claims 100,000 bytes; the file holds 3,001 of them.
    Bytes file = PcmWave(2, 44100, 16, Counting(100000));
    // The data is the last chunk and has an even size with no pad byte, so dropping 100,000 bytes
    // and adding 3,001 back leaves exactly that much of it.
    file.resize(file.size() - 100000 + 3001);
    MemoryDecoder m(file);
    ASSERT_EQ(m.Open(kOnlyWave), 0);
    // The total follows the bytes present, not the claim, and is still cut to whole frames: 3,001
    // / 4 gives 750 frames, 3,000 bytes.
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 3000);
    EXPECT_EQ(ReadAll(&m.decoder, 4096), Bytes(Counting(3000)));
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
    DecoderWaveFormat f;
    void* pcm = nullptr;
    // Starts at -1 so that an untouched size cannot pass for a result.
    int64_t size = -1;
    ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
    EXPECT_EQ(size, 3000);
    TrackedFree(pcm);

    // A format that claims far more bytes per second than it plays keeps
    // its buffer bounded.
    Bytes greedy = MakeWaveFile({{"fmt ", WaveFmtBody(1, 1, 8000, 16, 2, 0xFFFFFFF0u)}, {"data", Counting(800)}});
    MemoryDecoder g(greedy);
    ASSERT_EQ(g.Open(kOnlyWave), 0);
    EXPECT_LE(g.decoder.outBufferSize, 4 << 20);
    EXPECT_EQ(ReadAll(&g.decoder), Counting(800));
}

TEST(WaveDecoder, MutatedFilesNeverReadOutsideOrRunAway) {
    // Every prefix and a few thousand random corruptions of a file with
    // every chunk the decoder reads: whatever opens decodes at most its
    // total and ends.
    const Bytes data = Counting(3000);
    const Bytes good = kivo_tools::MakeWaveFile({{"LIST", {1, 2, 3}},
                                                 {"fmt ", WaveFmtBody(1, 2, 8000, 16, 4, 32000)},
                                                 {"smpl", kivo_tools::SmplBody(3, 99)},
                                                 {"data", data}});
    const Bytes rf64 = kivo_tools::MakeRf64WaveFile(
        {{"fmt ", WaveFmtBody(3, 1, 8000, 32, 4, 32000)}, {"data", Counting(2000), 0xFFFFFFFF}}, 2000);
    // Opens one damaged file and, if it is accepted, reads it through both routes. A refusal is a
    // pass. A fatal assertion leaves only the lambda, so the loops below go on with the next file.
    auto exercise = [](const Bytes& file) {
        // Taken before the decoder exists, so the difference covers what opening it allocates.
        int before = GetTrackedAllocBytes();
        MemoryDecoder m(file);
        if (m.Open(kOnlyWave) != 0) return;
        // The buffers stay bounded whatever the header claims.
        ASSERT_LE(GetTrackedAllocBytes() - before, 16 << 20);
        int64_t total = GetDecoderTotalBytes(&m.decoder);
        ASSERT_GE(total, 0);
        // Holds for the float file too, because conversion halves the byte count. A larger total
        // would mean that a size field was believed over the file's length.
        ASSERT_LE(total, int64_t(file.size()));
        Bytes all = ReadAll(&m.decoder, 512);
        ASSERT_LE(int64_t(all.size()), total);
        // The reads above moved the position, so the second route begins from the start again.
        SeekSoundDecoder(&m.decoder, 0);
        DecoderWaveFormat f;
        void* pcm = nullptr;
        int64_t size = -1;
        ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
        // An upper bound rather than equality, since damaged data may end early.
        ASSERT_LE(size, total);
        TrackedFree(pcm);
    };
    for (const Bytes* base : {&good, &rf64}) {
        // Lengths up to 120 are tried one by one, because each cuts the header or a chunk head at
        // another byte; beyond that, steps of 97 keep the run short.
        for (size_t n = 0; n <= base->size(); n += (n < 120 ? 1 : 97)) {
            Bytes cut(base->begin(), base->begin() + n);
            exercise(cut);
        }
        // The fixed seed makes a failure repeatable, and creating the generator inside the loop
        // gives each base file the same sequence, whatever was done with the other.
        std::mt19937 rng(20261212);
        for (int round = 0; round < 1500; ++round) {
            // Each round starts from a fresh copy, so damage does not add up: a file carries one
            // to four changed places.
            Bytes file = *base;
            int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly the header and chunk heads, where the counts are.
                size_t at = rng() % 3 ? rng() % std::min<size_t>(file.size(), 96) : rng() % file.size();
                // Half of the changes put in a random byte and half flip a single bit. A flipped
                // bit leaves a size or count close to plausible, which reaches further into the
                // decoder than a wild value.
                file[at] = rng() % 2 ? uint8_t(rng()) : uint8_t(file[at] ^ (1u << (rng() % 8)));
            }
            exercise(file);
        }
    }
}
