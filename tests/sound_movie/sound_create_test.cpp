// Creating sounds: the loop-file text and name rules, the creation
// settings, the WAV image layout, and which sounds become normal sounds and
// which streams (length, loop points from the file, a loop file, the
// ignore flag), with the play-buffer counts and duplicates.
#include "sound_create_support.h"
#include "core/tracked_memory.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/stream_sound.h"
#include "test_support.h"
#include "writers/sound_writer.h"
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace DuZiz;
using namespace create_test;

namespace {

// One row of the text table. The text is a std::string because the UTF-16 row holds zero bytes,
// which a plain C string would end at. Start and end are compared only when ok is 1, so the zeros
// in the refused rows are fillers and not expected output.
struct LoopTextCase {
    const char* name;
    std::string text;
    int ok;
    int64_t start, end;
};

// A length is added to the start and an end is taken as it stands: 44100 + 88200 gives 132300,
// while LOOPEND=900 gives 900. The pair must leave a loop of at least one sample, so an end equal
// to the start is refused just like one before it.
TEST(LoopFileText, ReadsStartWithLengthOrEndAndRejectsWhatItCannotRead) {
    const std::string bom = "\xEF\xBB\xBF";
    // The zero byte before a digit is spelled \000 because an octal escape takes up to three
    // digits; \07 would become one character and swallow the 7.
    const std::string le = std::string("\xFF\xFE", 2) + std::string("L\0O\0O\0P\0S\0T\0A\0R\0T\0=\0007\0\n\0"
                                                                    "L\0O\0O\0P\0E\0N\0D\0=\0009\0", 44);
    const LoopTextCase cases[] = {
        {"start and length", "LOOPSTART=44100\nLOOPLENGTH=88200", 1, 44100, 132300},
        {"start and end", "LOOPSTART=100\r\nLOOPEND=900\r\n", 1, 100, 900},
        {"spaces and a BOM", bom + "LOOPSTART = 0\nLOOPEND = 10", 1, 0, 10},
        {"UTF-16LE", le, 1, 7, 9},
        {"start only", "LOOPSTART=5\n", 0, 0, 0},
        {"end before start", "LOOPSTART=1000\nLOOPEND=500", 0, 0, 0},
        {"equal", "LOOPSTART=10\nLOOPEND=10", 0, 0, 0},
        {"keyword right behind the digits", "LOOPSTART=10LOOPEND=20", 0, 0, 0},
        {"signs are skipped", "LOOPSTART=-5\nLOOPEND=-10", 1, 5, 10},
        {"first L is not the keyword", "Loop: LOOPSTART=1\nLOOPEND=2", 0, 0, 0},
        {"lower case", "loopstart=1\nloopend=2", 0, 0, 0},
        {"unknown second keyword", "LOOPSTART=1\nLOOPSTOP=2", 0, 0, 0},
        // The start's digit search runs on to the "2", and nothing follows it.
        {"no start digits", "LOOPSTART=\nLOOPEND=2", 0, 0, 0},
        {"two bytes", "L=", 0, 0, 0},
    };
    for (const LoopTextCase& c : cases) {
        // No row expects -7, so a call that reports success without writing both results fails the
        // comparison below.
        int64_t start = -7, end = -7;
        int r = ParseLoopText(reinterpret_cast<const uint8_t*>(c.text.data()), int64_t(c.text.size()), &start, &end);
        EXPECT_EQ(r, c.ok ? 0 : -1) << c.name;
        // After a refusal only the return value is checked; nothing is asked of the two outputs.
        if (c.ok && r == 0) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
}

TEST(LoopFileText, OnlyTheFirst480BytesCount) {
    // The 230 spaces place "LOOPSTART=" at characters 231 to 240. The digit after it and the whole
    // LOOPEND line therefore fall outside the part that is read, although the text is only 251
    // bytes long.
    std::string text = std::string(230, ' ') + "LOOPSTART=1\nLOOPEND=2";   // the end lies past 240 units
    int64_t start = 0, end = 0;
    EXPECT_EQ(ParseLoopText(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()), &start, &end), -1);
}

// The search for the dot does not stop at a folder separator: "a.b/c" has its last dot in the
// folder name, so "b/c" is dropped and the result is "a_loop.txt". Without a dot the suffix goes
// behind the whole path.
TEST(LoopFileName, CutsAtTheLastDotAnywhereInThePath) {
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"bgm\\town.ogg", L"bgm\\town_loop.txt"},
        {L"a.b/c", L"a_loop.txt"},
        {L"plain", L"plain_loop.txt"},
        {L"x.tar.wav", L"x.tar_loop.txt"},
    };
    for (const auto& c : cases) {
        // The constant counts bytes and a wchar_t takes two on Windows, so half of it is the
        // number of characters the buffer holds.
        wchar_t name[kLoopFileNameBytes / 2];
        ASSERT_EQ(BuildLoopFileName(c.path, name, kLoopFileNameBytes / 2), 0);
        EXPECT_STREQ(name, c.name);
    }
    // A path that does not fit is refused with -1; a shortened name could point at some other
    // file.
    std::wstring longPath(2000, L'a');
    wchar_t name[kLoopFileNameBytes / 2];
    EXPECT_EQ(BuildLoopFileName(longPath.c_str(), name, kLoopFileNameBytes / 2), -1);
}

using SoundCreation = sound_test::SoundSystemTest;

// The rows share one setting and must run in this order: the refused types 4 and -1 expect the 3
// stored by the row before them. The last row puts the setting back to 0.
TEST_F(SoundCreation, DataTypeSetterStoresOneAsZeroAndRefusesOthers) {
    const struct {
        int type, result, stored;
    } cases[] = {{2, 0, 2}, {1, 0, 0}, {3, 0, 3}, {4, -1, 3}, {-1, -1, 3}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetSoundLoadDataType(c.type), c.result) << c.type;
        EXPECT_EQ(g_SoundSystem.createSettings.dataType, c.stored) << c.type;
    }
}

TEST_F(SoundCreation, WavImageHeaderAndData) {
    SoundWaveFormat f = sound_test::Pcm(2, 22050, 16);
    const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void* image = nullptr;
    int size = 0;
    ASSERT_EQ(BuildWavImage(f, pcm, 8, &image, &size), 0);
    // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the
    // data chunk's head. With 8 bytes of samples that makes 54, and the RIFF size leaves out its
    // own first 8 bytes, hence 46.
    ASSERT_EQ(size, 54);
    auto* p = static_cast<const uint8_t*>(image);
    // Reads a little-endian value at any offset. The top byte is widened to unsigned before its
    // shift, since 128 or more shifted by 24 would run into the sign bit of an int.
    auto u32 = [p](int at) { return uint32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24); };
    EXPECT_EQ(std::memcmp(p, "RIFF", 4), 0);
    EXPECT_EQ(u32(4), 46u);
    EXPECT_EQ(std::memcmp(p + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u32(24), 22050u);
    EXPECT_EQ(std::memcmp(p + 38, "data", 4), 0);
    EXPECT_EQ(u32(42), 8u);
    EXPECT_EQ(std::memcmp(p + 46, pcm, 8), 0);
    // The image belongs to the caller and comes from the tracked allocator, so it has to go back
    // through TrackedFree.
    TrackedFree(image);
}

TEST_F(SoundCreation, LengthDecidesBetweenNormalAndStream) {
    // 8 kHz 8-bit mono: one byte per frame, 180.9 s is 180 whole seconds.
    const struct {
        int frames;
        int kind;
    } cases[] = {{1447200, kSoundKindNormal}, {1448000, kSoundKindStream}};
    for (const auto& c : cases) {
        // The value 128 is silence in unsigned 8-bit PCM. At 8000 bytes a second, 1447200 frames
        // are 180.9 seconds and stay normal, while 1448000 are exactly 181 and become a stream.
        Bytes wave = PcmWave(1, 8000, 8, Bytes(size_t(c.frames), 128));
        int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
        ASSERT_NE(h, -1) << c.frames;
        EXPECT_EQ(Record(h)->kind, c.kind) << c.frames;
        EXPECT_EQ(GetSoundTotalSamples(h), c.frames);
        // A normal sound made from a memory image gets three play buffers by default; the file
        // test below expects one.
        if (c.kind == kSoundKindNormal) { EXPECT_EQ(Record(h)->bufferCount, 3); }
        DeleteHandle(h, 0, 0);
    }
}

TEST_F(SoundCreation, LoopPointsOfTheFileMakeAStreamUnlessIgnored) {
    // At 4410 frames the sound lasts a tenth of a second, so its length cannot be what makes it a
    // stream; only the loop points can.
    Bytes wave = NumberedWave(4410, 1000, 3000);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    SoundHandle* s = Record(h);
    ASSERT_EQ(s->kind, kSoundKindStream);
    EXPECT_EQ(s->stream.sources[0].loopStartSample, 1000);
    EXPECT_EQ(s->stream.sources[0].loopEndSample, 3000);
    EXPECT_EQ(s->stream.sources[0].loopCount, 255);
    // The ring for a stream from memory holds one second: 44100 frames of 4 bytes are 176400.
    EXPECT_EQ(s->stream.ringBytes, 176400);

    SetSoundIgnoreLoopInfo(1);
    int plain = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    // The flag is a global setting, so it is cleared before any check that could leave the test
    // early.
    SetSoundIgnoreLoopInfo(0);
    ASSERT_NE(plain, -1);
    EXPECT_EQ(Record(plain)->kind, kSoundKindNormal);
}

TEST_F(SoundCreation, BadImagesFailAndLeaveNoHandle) {
    Bytes wave = NumberedWave(100);
    // Twenty bytes are the RIFF header and the head of the format chunk, without the format
    // itself. The other image has no RIFF mark at all.
    Bytes cut(wave.begin(), wave.begin() + 20);
    const Bytes junk(64, 0x41);
    for (const Bytes* b : std::vector<const Bytes*>{&cut, &junk}) {
        // Both the normal route and the stream route have to refuse the image.
        for (int type : {0, 2}) {
            SetSoundLoadDataType(type);
            EXPECT_EQ(CreateSoundFromImageDefault(b->data(), int(b->size())), -1);
        }
    }
    SetSoundLoadDataType(0);
}

TEST_F(SoundCreation, FilesTakeLoopPointsFromTheirLoopFile) {
    test_support::ScratchFolder dir(L"kivo-sound-create");
    Bytes wave = NumberedWave(44100);
    // Both sound files get the same bytes, so the different kinds below can come only from the
    // loop file beside bgm.wav.
    const std::string bytes(wave.begin(), wave.end());
    ASSERT_TRUE(test_support::WriteWholeFile(dir / L"se.wav", bytes));
    ASSERT_TRUE(test_support::WriteWholeFile(dir / L"bgm.wav", bytes));
    ASSERT_TRUE(test_support::WriteWholeFile(dir / L"bgm_loop.txt", "\xEF\xBB\xBFLOOPSTART=100\nLOOPLENGTH=200\n"));

    int normal = CreateSoundFromFileDefault((dir / L"se.wav").c_str());
    ASSERT_NE(normal, -1);
    EXPECT_EQ(Record(normal)->kind, kSoundKindNormal);
    EXPECT_EQ(Record(normal)->bufferCount, 1);

    int looped = CreateSoundFromFileDefault((dir / L"bgm.wav").c_str());
    ASSERT_NE(looped, -1);
    SoundHandle* s = Record(looped);
    ASSERT_EQ(s->kind, kSoundKindStream);
    EXPECT_EQ(s->stream.sources[0].loopStartSample, 100);
    // The loop file gives a length, so the end is 100 + 200.
    EXPECT_EQ(s->stream.sources[0].loopEndSample, 300);

    // Read from the file while playing: the 13-second ring.
    int fromFile = LoadSoundFileAutoTypeWide((dir / L"se.wav").c_str());
    ASSERT_NE(fromFile, -1);
    EXPECT_EQ(Record(fromFile)->kind, kSoundKindStream);
    // Thirteen seconds at 176400 bytes each are 2293200.
    EXPECT_EQ(Record(fromFile)->stream.ringBytes, 2293200);
    // Loading by this route must leave the shared data type at 0, or later creations would pick
    // another kind.
    EXPECT_EQ(g_SoundSystem.createSettings.dataType, 0);

    EXPECT_EQ(CreateSoundFromFileDefault((dir / L"missing.wav").c_str()), -1);
    DeleteHandle(normal, 0, 0);
    DeleteHandle(looped, 0, 0);
    DeleteHandle(fromFile, 0, 0);
}

TEST_F(SoundCreation, DuplicateSharesThePcmAndOutlivesItsSource) {
    Bytes wave = NumberedWave(1000);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    int dup = DuplicateSoundHandle(h);
    ASSERT_NE(dup, -1);
    // Both records point at one block of samples, and the shared count tells how many still use
    // it. Deleting the source lowers it from 2 to 1 and the block stays.
    EXPECT_EQ(Record(dup)->pcm, Record(h)->pcm);
    EXPECT_EQ(*Record(dup)->pcmRefCount, 2);
    DeleteHandle(h, 0, 0);
    SoundHandle* d = Record(dup);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*d->pcmRefCount, 1);
    // PcmWave puts the data chunk last, so the 1000 frames of 4 bytes are the final 4000 bytes of
    // the image.
    EXPECT_EQ(std::memcmp(d->pcm, wave.data() + wave.size() - 4000, 4000), 0);

    SetSoundLoadDataType(2);
    int stream = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    SetSoundLoadDataType(0);
    ASSERT_NE(stream, -1);
    // Only the normal sound above could be duplicated; a stream is refused.
    EXPECT_EQ(DuplicateSoundHandle(stream), -1);
}

} // namespace

// Music as the game plays it (data type 2: a stream from the file image,
// looped) from damaged WAVE, Ogg Vorbis and Opus files: each creation
// fails or plays, the stream refills run, and nothing holds more than
// 64 MiB or takes more than a few seconds. Half the damaged Ogg files get
// their page checksums made good, so that the damage reaches the decoders.
// The start value is fixed; KIVO_LONG_MUTATION runs ten times as many.
TEST_F(SoundCreation, MutatedWaveAndOggMusicPlaysOrFails) {
    std::vector<int16_t> tone;
    for (int i = 0; i < 4410 * 2; ++i) tone.push_back(int16_t((i * 937) % 20000 - 10000));
    // The order matters: the resealing step below treats index 2 and up as Ogg files.
    const std::vector<Bytes> files = {
        NumberedWave(4410, 1000, 3000),
        PcmWave(2, 44100, 16, Bytes(17640, 7)),
        kivo_tools::EncodeOggVorbis(tone, 2, 44100, {"LOOPSTART=100", "LOOPLENGTH=2000"}),
        kivo_tools::EncodeOggOpus(tone, 2, {}),
    };
    // An empty encoder result must stop the test here, because the damage below indexes into the
    // file and subtracts 3 from its size.
    ASSERT_FALSE(files[2].empty());
    ASSERT_FALSE(files[3].empty());
    const char* longRun = std::getenv("KIVO_LONG_MUTATION");
    // Any non-empty value of the variable switches to the long run, even "0".
    const int runs = longRun && *longRun ? 2000 : 200;
    std::mt19937 rng(20261213);
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero. Each draw moves
    // the generator on, so adding or removing one changes every later case.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    int played = 0;
    SetSoundLoadDataType(2);
    for (int i = 0; i < runs; ++i) {
        const size_t which = pick(files.size());
        Bytes file = files[which];
        switch (pick(4)) {
        case 0:
            for (int k = 0, n = 1 + int(pick(4)); k < n; ++k) {
                // Half of these bytes land in the first 96, where the headers lie; uniform picks
                // would mostly hit sample data.
                const size_t at = pick(2) ? pick(std::min<size_t>(file.size(), 96)) : pick(file.size());
                file[at] = uint8_t(rng());
            }
            break;
        case 1: {
            static const uint32_t kValues[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 400000000, 0xFFFF};
            // With 80 bytes to choose from the offset is at most 76, so the four bytes written end
            // at 79.
            const size_t at = pick(std::min<size_t>(file.size(), 80) - 3);
            const uint32_t v = kValues[pick(std::size(kValues))];
            for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(v >> (8 * k));
            break;
        }
        // The new size runs from 0 to one less than the old, so an empty file is among the cases.
        case 2: file.resize(pick(file.size())); break;
        default: file[pick(file.size())] ^= uint8_t(1u << pick(8)); break;
        }
        if (which >= 2 && pick(2)) kivo_tools::SealOggPages(file);
        SCOPED_TRACE(testing::Message() << "case " << i);
        // The baseline is taken anew for each case. The checks compare what is held after a call,
        // not the peak during it.
        const int before = GetTrackedAllocBytes();
        // The tick difference is unsigned, so it stays right when the counter wraps round.
        const DWORD start = GetTickCount();
        const int h = CreateSoundFromImageDefault(file.data(), int(file.size()));
        ASSERT_LE(GetTrackedAllocBytes() - before, 64 << 20);
        if (h != -1) {
            ++played;
            PlaySoundHandle(h, 3, 1);
            // Refills are called by hand so that the damaged data is decoded beyond what creation
            // itself reads.
            for (int k = 0; k < 4; ++k) RefillStreamSounds();
            ASSERT_LE(GetTrackedAllocBytes() - before, 64 << 20);
            StopSoundHandle(h);
            DeleteHandle(h, 0, 0);
        }
        // A damaged file must not send the decoder round for good; the bound
        // is far above a case's time on a loaded machine under emulation.
        ASSERT_LT(GetTickCount() - start, 30000u);
    }
    SetSoundLoadDataType(0);
    // The number played is only printed; the test sets no minimum for it.
    std::printf("music from %d damaged files: %d played\n", runs, played);
}
