// The Ogg Vorbis and Opus decoders against the libraries' own decoders on
// streams encoded by the libraries' encoders, and the loop comments.
#include "decoder_test_support.h"
#include "core/tracked_memory.h"
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#include <opusfile.h>
#include <algorithm>
#include <iterator>

using namespace DuZiz;
using namespace decoder_test;

namespace {

constexpr int kOnlyVorbis = 0x7D;
constexpr int kOnlyOpus = 0x7B;

// vorbisfile straight over the bytes, as a player without the framework
// would call it.
struct BytesSource { const Bytes* bytes; size_t at; };
size_t SourceRead(void* p, size_t size, size_t count, void* s) {
    auto* src = static_cast<BytesSource*>(s);
    size_t n = std::min(size * count, src->bytes->size() - src->at) / size;
    std::memcpy(p, src->bytes->data() + src->at, n * size);
    src->at += n * size;
    return n;
}
int SourceSeek(void* s, ogg_int64_t offset, int origin) {
    auto* src = static_cast<BytesSource*>(s);
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(src->at) : int64_t(src->bytes->size());
    src->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(src->bytes->size())));
    return 0;
}
long SourceTell(void* s) { return long(static_cast<BytesSource*>(s)->at); }

Bytes ReferenceVorbis(const Bytes& file, int wordSize, int64_t startFrame = 0) {
    BytesSource src{&file, 0};
    OggVorbis_File vf;
    ov_callbacks cb = {&SourceRead, &SourceSeek, nullptr, &SourceTell};
    EXPECT_EQ(ov_open_callbacks(&src, &vf, nullptr, 0, cb), 0);
    if (startFrame) ov_pcm_seek(&vf, startFrame);
    Bytes out;
    char buffer[4096];
    int bitstream = 0;
    for (long n; (n = ov_read(&vf, buffer, sizeof buffer, 0, wordSize, wordSize == 1 ? 0 : 1, &bitstream)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    ov_clear(&vf);
    return out;
}

Bytes ReferenceOpus(const Bytes& file, int64_t startFrame = 0) {
    OggOpusFile* of = op_open_memory(file.data(), file.size(), nullptr);
    EXPECT_NE(of, nullptr);
    if (!of) return {};
    int channels = op_channel_count(of, -1);
    Bytes out;
    opus_int16 buffer[5760 * 2];
    if (startFrame) {
        // The same history as the decoder under test: Opus output after a
        // seek depends on what the decoder played before it.
        while (op_read(of, buffer, 5760 * 2, nullptr) > 0) {}
        op_pcm_seek(of, startFrame);
    }
    for (int n; (n = op_read(of, buffer, 5760 * 2, nullptr)) > 0;) {
        auto* p = reinterpret_cast<uint8_t*>(buffer);
        out.insert(out.end(), p, p + size_t(n) * channels * 2);
    }
    op_free(of);
    return out;
}

const Bytes& StereoVorbis() {
    static const Bytes file = kivo_tools::EncodeOggVorbis(Tone(22050, 2, 22050), 2, 22050, {"TITLE=tone"});
    return file;
}

// Bits of a Vorbis header packet, least significant bit first.
struct PacketBits {
    uint8_t* data;
    size_t bit;
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= uint32_t((data[bit / 8] >> (bit % 8)) & 1) << i;
        return v;
    }
    void Clear(size_t from, int n) {
        for (size_t b = from; b < from + size_t(n); ++b) data[b / 8] &= uint8_t(~(1u << (b % 8)));
    }
};

int BitsOf(uint32_t v) {
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// Where the code lengths of one codebook of a setup header lie; moves the
// reader past the codebook. `lengths` stays empty for an ordered codebook.
void SkipCodebook(PacketBits& r, std::vector<size_t>& lengths) {
    ASSERT_EQ(r.Read(24), 0x564342u);
    const uint32_t dim = r.Read(16), entries = r.Read(24);
    if (r.Read(1) == 0) {
        const bool sparse = r.Read(1) != 0;
        for (uint32_t e = 0; e < entries; ++e) {
            if (sparse && !r.Read(1)) continue;
            lengths.push_back(r.bit);
            r.Read(5);
        }
    } else {
        r.Read(5);
        for (uint32_t e = 0; e < entries;) e += r.Read(BitsOf(entries - e));
    }
    const uint32_t lookup = r.Read(4);
    if (lookup == 1 || lookup == 2) {
        r.Read(32);
        r.Read(32);
        const int valueBits = int(r.Read(4)) + 1;
        r.Read(1);
        uint64_t values = uint64_t(entries) * dim;
        if (lookup == 1) {   // the largest v with v^dim <= entries
            uint64_t v = 1;
            for (;; ++v) {
                uint64_t p = 1;
                for (uint32_t i = 0; i < dim && p <= entries; ++i) p *= v + 1;
                if (p > entries) break;
            }
            values = v;
        }
        r.bit += size_t(values) * size_t(valueBits);
    }
}

} // namespace

TEST(VorbisDecoder, DeliversWhatVorbisfileDecodes) {
    const Bytes& file = StereoVorbis();
    ASSERT_FALSE(file.empty());
    MemoryDecoder m(file);
    ASSERT_EQ(m.Open(), 0);
    EXPECT_EQ(m.decoder.kind, kSoundDecoderVorbis);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 88200u);
    EXPECT_EQ(m.decoder.outBufferSize, 4096);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 22050 * 4) << "every encoded frame, no more";
    const Bytes want = ReferenceVorbis(file, 2);
    EXPECT_EQ(ReadAll(&m.decoder, 1500), want);
    int64_t start, end;
    EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, &start, &end), -1);

    // A seek lands where ov_pcm_seek lands.
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 10000), 0);
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 0);
    EXPECT_EQ(m.decoder.position, 40000);
    EXPECT_EQ(ReadAll(&m.decoder), ReferenceVorbis(file, 2, 10000));

    DecoderWaveFormat wf;
    void* pcm = nullptr;
    int64_t size = 0;
    ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &wf, &pcm, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), want);
    TrackedFree(pcm);
}

TEST(VorbisDecoder, OneBytePerSampleGivesUnsignedEightBit) {
    Bytes file = kivo_tools::EncodeOggVorbis(Tone(8000, 1, 16000), 1, 16000, {});
    MemoryDecoder m(file);
    ASSERT_EQ(m.Open(0, 1), 0);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.bitsPerSample, 8);
    EXPECT_EQ(f.blockAlign, 1);
    EXPECT_EQ(f.avgBytesPerSec, 16000u);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 8000);
    Bytes got = ReadAll(&m.decoder);
    EXPECT_EQ(got, ReferenceVorbis(file, 1));
    // Unsigned: silence sits at 128, so a half-level tone stays well inside.
    int low = 255, high = 0;
    for (uint8_t b : got) { low = std::min<int>(low, b); high = std::max<int>(high, b); }
    EXPECT_GT(low, 40);
    EXPECT_LT(high, 216);
    EXPECT_GT(high - low, 100);
}

TEST(VorbisDecoder, LoopCommentsFollowTheStartAndLengthRules) {
    const int kFrames = 20000;   // total sample frames of every fixture
    struct Case {
        const char* name;
        std::vector<std::string> comments;
        int result;
        int64_t start, end;
    };
    const Case cases[] = {
        {"start and length", {"LOOPSTART=44100", "LOOPLENGTH=88200"}, 0, 44100, 132300},
        {"start only", {"LOOPSTART=1000"}, 0, 1000, kFrames},
        {"length only", {"LOOPLENGTH=5000"}, 0, 0, 5000},
        {"length 0 ends at the total", {"LOOPSTART=100", "LOOPLENGTH=0"}, 0, 100, kFrames},
        {"lower case is ignored", {"loopstart=100", "looplength=50"}, -1, -1, -1},
        {"letters count as 0", {"LOOPSTART=abc"}, 0, 0, kFrames},
        {"the later one wins", {"LOOPSTART=10", "ARTIST=x", "LOOPSTART=20", "LOOPLENGTH=7", "LOOPLENGTH=30"}, 0,
         20, 50},
        {"length before start", {"LOOPLENGTH=300", "LOOPSTART=25"}, 0, 25, 325},
        {"blanks and sign", {"LOOPSTART= +64", "LOOPLENGTH=\t128"}, 0, 64, 192},
        {"negative start is absent", {"LOOPSTART=-5"}, -1, -1, -1},
        {"none", {"TITLE=LOOPSTART=5"}, -1, -1, -1},
    };
    const std::vector<int16_t> pcm = Tone(kFrames, 1, 8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(kivo_tools::EncodeOggVorbis(pcm, 1, 8000, c.comments));
        ASSERT_EQ(m.Open(kOnlyVorbis), 0);
        int64_t start = 7, end = 7;
        EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, &start, &end), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, nullptr, nullptr), c.result);
    }
}

// A chained file (two Vorbis streams one after the other, as a game may
// join an opening and a looping part) decodes from the first sample of its
// first link through the last of its second, whether the first link holds
// one page of audio or several; a whole decode holds both links.
TEST(VorbisDecoder, AChainedFileDecodesFromItsFirstLink) {
    for (int firstFrames : {3000, 30000, 100000}) {
        SCOPED_TRACE(testing::Message() << "first link of " << firstFrames << " frames");
        Bytes first, rest, second, secondRest;
        ASSERT_TRUE(kivo_tools::EncodeVorbisStream(Tone(firstFrames, 2, 22050, 440), 2, 22050, {}, 0.2f, 101, true,
                                                   first, rest));
        ASSERT_TRUE(kivo_tools::EncodeVorbisStream(Tone(20000, 2, 22050, 660), 2, 22050, {}, 0.2f, 202, true,
                                                   second, secondRest));
        first.insert(first.end(), rest.begin(), rest.end());
        second.insert(second.end(), secondRest.begin(), secondRest.end());
        Bytes want = ReferenceVorbis(first, 2);
        const Bytes wantSecond = ReferenceVorbis(second, 2);
        ASSERT_EQ(want.size(), size_t(firstFrames) * 4);
        want.insert(want.end(), wantSecond.begin(), wantSecond.end());
        Bytes chained = first;
        chained.insert(chained.end(), second.begin(), second.end());

        MemoryDecoder m(chained);
        ASSERT_EQ(m.Open(kOnlyVorbis), 0);
        EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(want.size()));
        const Bytes read = ReadAll(&m.decoder, 1500);
        EXPECT_EQ(read.size(), want.size());
        EXPECT_TRUE(read == want) << "read piece by piece";

        MemoryDecoder whole(chained);
        ASSERT_EQ(whole.Open(kOnlyVorbis), 0);
        DecoderWaveFormat wf;
        void* pcm = nullptr;
        int64_t size = 0;
        ASSERT_EQ(DecodeSoundToPcm(&whole.decoder, &wf, &pcm, &size), 0);
        EXPECT_EQ(size, int64_t(want.size()));
        EXPECT_TRUE(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size) == want) << "decoded whole";
        TrackedFree(pcm);
    }
}

// A chained file whose second link changes the format (a mono opening
// joined to a stereo loop, or a loop at another rate) cannot go on in the
// format the decoder reports: it delivers its first link exactly and ends
// there, its total that link's, read piece by piece or decoded whole, and
// again after a seek back to the start.
TEST(OggDecoders, ALinkInAnotherFormatEndsTheData) {
    auto vorbis = [](int channels, int rate, uint32_t serial) {
        Bytes first, rest;
        EXPECT_TRUE(kivo_tools::EncodeVorbisStream(Tone(12000, channels, rate), channels, rate, {}, 0.2f, serial,
                                                   true, first, rest));
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    auto opus = [](int channels) { return kivo_tools::EncodeOggOpus(Tone(9600, channels, 48000), channels, {}); };
    struct Case { const char* name; Bytes first, second; int flags; };
    const Case cases[] = {
        {"Vorbis mono, then stereo", vorbis(1, 22050, 1), vorbis(2, 22050, 2), kOnlyVorbis},
        {"Vorbis 22,050 Hz, then 44,100 Hz", vorbis(2, 22050, 1), vorbis(2, 44100, 2), kOnlyVorbis},
        {"Opus mono, then stereo", opus(1), opus(2), kOnlyOpus},
        {"Opus stereo, then mono", opus(2), opus(1), kOnlyOpus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes want = c.flags == kOnlyVorbis ? ReferenceVorbis(c.first, 2) : ReferenceOpus(c.first);
        ASSERT_FALSE(want.empty());
        Bytes chained = c.first;
        chained.insert(chained.end(), c.second.begin(), c.second.end());

        MemoryDecoder m(chained);
        ASSERT_EQ(m.Open(c.flags), 0);
        EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(want.size()));
        EXPECT_TRUE(ReadAll(&m.decoder, 1500) == want);
        EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, 0), 0);
        EXPECT_EQ(ReadAll(&m.decoder, 4096).size(), want.size()) << "after a seek back";

        MemoryDecoder whole(chained);
        ASSERT_EQ(whole.Open(c.flags), 0);
        void* pcm = nullptr;
        int64_t size = 0;
        ASSERT_EQ(DecodeSoundToPcm(&whole.decoder, nullptr, &pcm, &size), 0);
        EXPECT_TRUE(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size) == want) << "decoded whole";
        TrackedFree(pcm);
    }
}

// A seek to the end of the data or past it (a position or loop start at
// or beyond the last sample) leaves nothing to read until the next seek,
// wherever the decoder stood; the last sample is still there to seek to.
TEST(OggDecoders, ASeekToTheEndOrPastItDeliversNothing) {
    const Bytes opus = kivo_tools::EncodeOggOpus(Tone(9600, 2, 48000), 2, {});
    const struct {
        const char* name;
        const Bytes* file;
        int flags;
    } cases[] = {{"Vorbis", &StereoVorbis(), kOnlyVorbis}, {"Opus", &opus, kOnlyOpus}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(*c.file);
        ASSERT_EQ(m.Open(c.flags), 0);
        const int64_t total = GetDecoderTotalBytes(&m.decoder);
        const int64_t frames = total / 4;
        ASSERT_GT(frames, 2000);
        for (int64_t target : {frames, frames + 1, frames + 1000}) {
            SCOPED_TRACE(testing::Message() << "seek to " << target << " of " << frames);
            Bytes some(4000);
            ASSERT_EQ(SeekSoundDecoder(&m.decoder, 100), 0);
            ASSERT_EQ(ReadSoundDecoder(&m.decoder, some.data(), 4000), 4000u);
            EXPECT_EQ(SeekSoundDecoder(&m.decoder, target), 0);
            EXPECT_TRUE(ReadAll(&m.decoder).empty());
            EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
        }
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, frames - 1), 0);
        EXPECT_EQ(ReadAll(&m.decoder).size(), 4u) << "the last sample";
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, 0), 0);
        EXPECT_EQ(int64_t(ReadAll(&m.decoder).size()), total) << "and back to the start";
    }
    // A stream whose last page gives no length has no known end: a seek
    // the library refuses there leaves it playing.
    Bytes unknown = StereoVorbis();
    size_t last = unknown.size() - 4;
    while (std::memcmp(&unknown[last], "OggS", 4) != 0) --last;
    std::fill(unknown.begin() + long(last) + 6, unknown.begin() + long(last) + 14, uint8_t(0xFF));
    kivo_tools::SealOggPages(unknown);
    MemoryDecoder m(unknown);
    ASSERT_EQ(m.Open(kOnlyVorbis), 0);
    ASSERT_EQ(GetDecoderTotalBytes(&m.decoder), 0);
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 5000), 0);
    EXPECT_FALSE(ReadAll(&m.decoder).empty());
}

// A surround Ogg file holds its channels in the Vorbis order, the centre
// second (Opus in mapping family 1 as well); the decoders hand them out in
// the WAVE order, front right second, where the mixer takes its right side.
// Each output channel is the library's channel it stands for.
TEST(OggDecoders, SurroundChannelsComeOutInTheWaveOrder) {
    const struct {
        int channels;
        std::vector<int> from;   // WAVE channel i is Vorbis channel from[i]
    } cases[] = {{3, {0, 2, 1}}, {4, {0, 1, 2, 3}}, {6, {0, 2, 1, 5, 3, 4}}, {8, {0, 2, 1, 7, 5, 6, 3, 4}}};
    for (const auto& c : cases) {
        for (bool opus : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.channels << " channels, " << (opus ? "Opus" : "Vorbis"));
            const Bytes file = opus ? kivo_tools::EncodeOggOpus(Tone(4800, c.channels, 48000), c.channels, {})
                                    : kivo_tools::EncodeOggVorbis(Tone(4000, c.channels, 22050), c.channels, 22050, {});
            const Bytes want = opus ? ReferenceOpus(file) : ReferenceVorbis(file, 2);
            ASSERT_FALSE(want.empty());
            MemoryDecoder m(file);
            ASSERT_EQ(m.Open(opus ? kOnlyOpus : kOnlyVorbis), 0);
            const Bytes got = ReadAll(&m.decoder, 4096);
            ASSERT_EQ(got.size(), want.size());
            const size_t frame = size_t(c.channels) * 2;
            int wrong = 0;
            for (size_t at = 0; at < got.size(); at += frame)
                for (int ch = 0; ch < c.channels; ++ch)
                    wrong += std::memcmp(&got[at + size_t(ch) * 2], &want[at + size_t(c.from[size_t(ch)]) * 2], 2) != 0;
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(OpusDecoder, DeliversWhatOpusfileDecodesAtFortyEightKilohertz) {
    // Recorded as 16 kHz: the output is 48 kHz all the same.
    Bytes file = kivo_tools::EncodeOggOpus(Tone(48000, 2, 48000), 2, {"LOOPSTART=100", "LOOPLENGTH=200"}, 16000);
    ASSERT_FALSE(file.empty());
    MemoryDecoder m(file);
    ASSERT_EQ(m.Open(), 0);
    EXPECT_EQ(m.decoder.kind, kSoundDecoderOpus);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 192000u);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 192000);
    int64_t start = 0, end = 0;
    EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, &start, &end), -1) << "Opus keeps no loop points";
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);

    const Bytes want = ReferenceOpus(file);
    EXPECT_EQ(want.size(), 192000u);
    EXPECT_EQ(ReadAll(&m.decoder, 3000), want);
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 24000), 0);
    EXPECT_EQ(ReadAll(&m.decoder), ReferenceOpus(file, 24000));

    MemoryDecoder mono(kivo_tools::EncodeOggOpus(Tone(9600, 1, 48000), 1, {}));
    ASSERT_EQ(mono.Open(kOnlyOpus), 0);
    GetDecoderFormat(&mono.decoder, &f);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(GetDecoderTotalBytes(&mono.decoder), 19200);
}

TEST(OggDecoders, DamagedStreamsDecodeWhatTheyHoldAndEnd) {
    const Bytes& vorbis = StereoVorbis();
    const Bytes opus = kivo_tools::EncodeOggOpus(Tone(24000, 1, 48000), 1, {});
    for (const Bytes* base : {&vorbis, &opus}) {
        // Cut in the middle: whatever opens delivers a bounded amount and ends.
        for (size_t n : {base->size() / 2, base->size() - 1, size_t(60), size_t(4)}) {
            Bytes cut(base->begin(), base->begin() + n);
            MemoryDecoder m(cut);
            if (m.Open(0x78) != 0) continue;
            int64_t total = GetDecoderTotalBytes(&m.decoder);
            Bytes all = ReadAll(&m.decoder, 4096);
            EXPECT_LE(int64_t(all.size()), std::max<int64_t>(total, 200000));
            EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
        }
    }
}

// A setup header whose codebook lengths describe no prefix code: vorbisfile
// opens the file, and setting up the decoder fails on the first read. The
// library would try the set-up again on the next read or seek, and that
// second try keeps the half-made codebooks of the first and divides by
// zero in the residue decode. Such a stream ends at once and stays ended
// after a seek, whichever codebook is the broken one.
TEST(VorbisDecoder, AStreamWhoseCodebooksCannotBeSetUpEndsForGood) {
    const Bytes& file = StereoVorbis();
    const uint8_t kSetup[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto setup = std::search(file.begin(), file.end(), std::begin(kSetup), std::end(kSetup));
    ASSERT_NE(setup, file.end());
    const size_t setupAt = size_t(setup - file.begin());
    Bytes scratch = file;
    PacketBits r{&scratch[setupAt], 7 * 8};
    const int books = int(r.Read(8)) + 1;
    std::vector<std::vector<size_t>> lengths(static_cast<size_t>(books));
    for (int b = 0; b < books; ++b) ASSERT_NO_FATAL_FAILURE(SkipCodebook(r, lengths[size_t(b)]));
    int broken = 0;
    for (int b = 0; b < books; ++b) {
        if (lengths[size_t(b)].size() < 3) continue;   // two codes of length 1 still make a whole tree
        SCOPED_TRACE(testing::Message() << "codebook " << b);
        Bytes damaged = file;
        PacketBits w{&damaged[setupAt], 0};
        for (size_t at : lengths[size_t(b)]) w.Clear(at, 5);   // every code one bit long
        kivo_tools::SealOggPages(damaged);
        MemoryDecoder m(damaged);
        ASSERT_EQ(m.Open(kOnlyVorbis), 0);
        ++broken;
        EXPECT_TRUE(ReadAll(&m.decoder).empty());
        EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, 0), 0);
        EXPECT_TRUE(ReadAll(&m.decoder).empty());
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, 5000), 0);
        EXPECT_TRUE(ReadAll(&m.decoder).empty());
    }
    EXPECT_GT(broken, 10);
}
