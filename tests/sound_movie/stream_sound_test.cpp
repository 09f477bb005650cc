// Stream sounds through the mixer: loop jumps are sample-exact in the mixed
// output (memory images and files, across ring wraps), the reported
// position restarts at the loop start when the jump is heard, a stream
// without loop points ends by itself after its last frame, pads with the
// silence of its sample width, and the play, position and source rules.
#include "sound_create_support.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/stream_sound.h"
#include "test_support.h"
#include <algorithm>
#include <string>

using namespace DuZiz;
using namespace create_test;

namespace {

using StreamSounds = sound_test::SoundSystemTest;
constexpr int kChunk = 441;   // 10 ms of output between refills

// Renders `frames` in 10 ms steps with a refill after each step, checking
// every frame against expected(n) and the reported position at each step.
template <typename Expected>
void RenderAndCheck(int handle, int frames, Expected expected, int64_t* rendered, bool checkPosition = true) {
    int bad = 0;
    for (int done = 0; done < frames; done += kChunk) {
        std::vector<int16_t> out = sound_test::Render(kChunk);
        for (int i = 0; i < kChunk; ++i) {
            int64_t want = expected(*rendered + i);
            int16_t l = want < 0 ? 0 : NumberedLeft(want), r = want < 0 ? 0 : NumberedRight(want);
            if ((out[2 * i] != l || out[2 * i + 1] != r) && bad++ < 5)
                ADD_FAILURE() << "frame " << *rendered + i << " wants source frame " << want << ", got " << out[2 * i]
                              << "/" << out[2 * i + 1];
        }
        *rendered += kChunk;
        if (checkPosition && expected(*rendered) >= 0) {
            ASSERT_EQ(GetSoundPositionBytes(handle), expected(*rendered) * 4) << "after " << *rendered;
        }
        ASSERT_EQ(RefillStreamSounds(), 0);
    }
    ASSERT_EQ(bad, 0);
}

// A stream sound of a WAVE image (load type 2), or -1.
int StreamFromImage(const Bytes& wave) {
    SetSoundLoadDataType(2);
    const int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    SetSoundLoadDataType(0);
    return h;
}

int64_t LoopedFrame(int64_t n) { return n < 132300 ? n : 44100 + (n - 132300) % 88200; }

TEST(StreamRing, SizesFollowTheSourceKind) {
    SoundWaveFormat cd = sound_test::Pcm(2, 44100, 16);
    StreamRingSizes file = ComputeStreamRingSizes(cd, 1);
    EXPECT_EQ(file.ringBytes, 2293200);
    EXPECT_EQ(file.firstFillBytes, 2249100);
    EXPECT_EQ(file.stepBytes, 22048);
    StreamRingSizes memory = ComputeStreamRingSizes(cd, 0);
    EXPECT_EQ(memory.ringBytes, 176400);
    EXPECT_EQ(memory.firstFillBytes, 132300);
    // 22,050 Hz 8-bit mono: 22,050 bytes a second.
    StreamRingSizes small = ComputeStreamRingSizes(sound_test::Pcm(1, 22050, 8), 0);
    EXPECT_EQ(small.ringBytes, 22050);
    EXPECT_EQ(small.firstFillBytes, 16537);
    EXPECT_EQ(small.stepBytes, 2756);
}

// A WAVE header may claim any average rate; the ring follows the format
// (rate x block align) and stays bounded whatever the header says.
TEST(StreamRing, SizesFollowTheFormatAndStayBounded) {
    struct Case {
        const char* name;
        uint32_t rate, average;
        uint16_t blockAlign;
        int ringBytes;
    } cases[] = {
        {"claimed 400,000,000 a second", 44100, 400000000u, 4, 2293200},
        {"claimed nothing", 44100, 0, 4, 2293200},
        {"rate of 4,000,000,000", 4000000000u, 16000000u, 4, int(kMaxStreamBytesPerSecond * 13)},
        {"block of 65,535 bytes", 192000, 192000u * 65535u, 65535, int((kMaxStreamBytesPerSecond * 13 + 65534) / 65535 * 65535)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundWaveFormat f = sound_test::Pcm(2, 44100, 16);
        f.samplesPerSec = c.rate;
        f.avgBytesPerSec = c.average;
        f.blockAlign = c.blockAlign;
        const StreamRingSizes r = ComputeStreamRingSizes(f, 1);
        EXPECT_EQ(r.ringBytes, c.ringBytes);
        EXPECT_LE(r.firstFillBytes, r.ringBytes);
        EXPECT_LE(r.stepBytes, r.ringBytes);
    }
}

// Gives stream `h` the loop points that are not -1 and plays it in a loop.
void PlayInALoop(int h, int64_t loopStart, int64_t loopEnd) {
    if (loopStart != -1) {
        ASSERT_EQ(SetSoundLoopStartSample(h, loopStart), 0);
    }
    if (loopEnd != -1) {
        ASSERT_EQ(SetSoundLoopEndSample(h, loopEnd), 0);
    }
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
}

TEST_F(StreamSounds, MemoryImageLoopsSampleExactAtItsLoopPoints) {
    Bytes wave = NumberedWave(154350, 44100, 132300);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(Record(h)->kind, kSoundKindStream);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);   // loop points loop even with play type 1
    int64_t rendered = 0;
    RenderAndCheck(h, 44100 * 7, LoopedFrame, &rendered);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
}

TEST_F(StreamSounds, FileStreamLoopsFromItsLoopFile) {
    test_support::ScratchFolder dir(L"kivo-stream");
    Bytes wave = NumberedWave(154350);
    ASSERT_TRUE(test_support::WriteWholeFile(dir / L"bgm.wav", std::string(wave.begin(), wave.end())));
    ASSERT_TRUE(test_support::WriteWholeFile(dir / L"bgm_loop.txt", "LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n"));
    int h = LoadSoundFileAutoTypeWide((dir / L"bgm.wav").c_str());
    ASSERT_NE(h, -1);
    ASSERT_EQ(Record(h)->stream.fileSource, 1);
    ASSERT_EQ(Record(h)->stream.ringBytes, 2293200);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 44100 * 6, LoopedFrame, &rendered);
    DeleteHandle(h, 0, 0);
}

TEST_F(StreamSounds, WithoutLoopPointsItEndsAfterItsLastFrameAndStartsOver) {
    Bytes wave = NumberedWave(22050);
    int h = StreamFromImage(wave);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 22050, [](int64_t n) { return n; }, &rendered);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    RenderAndCheck(h, 44100, [](int64_t n) { return n < 22050 ? n : -1; }, &rendered, false);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(GetSoundPositionBytes(h), 0);
    // The next play starts at the beginning.
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    rendered = 0;
    RenderAndCheck(h, 4410, [](int64_t n) { return n; }, &rendered);
}

TEST_F(StreamSounds, EightBitStreamsPadTheirEndWith127) {
    Bytes wave = PcmWave(1, 22050, 8, Bytes(1000, 200));
    int h = StreamFromImage(wave);
    ASSERT_NE(h, -1);
    SoundHandle* s = Record(h);
    ASSERT_EQ(s->stream.endOfData, 1);
    const uint8_t* ring = s->buffers[0].wave->data;
    EXPECT_EQ(ring[999], 200);
    for (int i = 1000; i < 1000 + 2756; ++i) ASSERT_EQ(ring[i], 127) << i;
}

TEST_F(StreamSounds, PlayingAgainNeedsTheTopFlag) {
    Bytes wave = NumberedWave(88200, 0, 88199);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 4410, [](int64_t n) { return n; }, &rendered);
    EXPECT_EQ(PlaySoundHandle(h, 3, 0), -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    EXPECT_EQ(GetSoundPositionBytes(h), 0);
    rendered = 0;
    RenderAndCheck(h, 4410, [](int64_t n) { return n; }, &rendered);
}

TEST_F(StreamSounds, StopAndPlayContinueWhereTheRingStopped) {
    Bytes wave = NumberedWave(88200, 0, 88199);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 8820, [](int64_t n) { return n; }, &rendered);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    sound_test::Render(kChunk);   // silence while stopped
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);
    RenderAndCheck(h, 8820, [](int64_t n) { return n; }, &rendered);
}

TEST_F(StreamSounds, PositionsMoveTheDecoderAndFailForSeveralSources) {
    Bytes wave = NumberedWave(88200, 0, 88199);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(SetSoundPositionMs(h, 500), 0);
    EXPECT_EQ(GetSoundPositionMs(h), 500);
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);
    int64_t rendered = 22050;
    RenderAndCheck(h, 4410, [](int64_t n) { return n; }, &rendered);
    EXPECT_EQ(SetSoundPositionBytes(h, int64_t(88201) * 4), -1);

    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    params.ignoreLoopInfo = 1;
    StopSoundHandle(h);
    ASSERT_EQ(AddStreamSoundMemImage(&params, wave.data(), int(wave.size()), 0, h, 2, -1, 0), 0);
    EXPECT_EQ(Record(h)->stream.sourceCount, 2);
    EXPECT_EQ(GetSoundTotalSamples(h), 176400);
    EXPECT_EQ(SetSoundPositionBytes(h, 0), -1);
    // A source of another format is refused and changes nothing.
    Bytes mono = PcmWave(1, 44100, 16, Bytes(400, 0));
    EXPECT_EQ(AddStreamSoundMemImage(&params, mono.data(), int(mono.size()), 0, h, 2, -1, 0), -1);
    EXPECT_EQ(Record(h)->stream.sourceCount, 2);
}

TEST_F(StreamSounds, ALoopPointOnAPlayingNormalSoundMakesAStoppedStreamThere) {
    Bytes wave = NumberedWave(88200);
    int h = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
    ASSERT_NE(h, -1);
    ASSERT_EQ(Record(h)->kind, kSoundKindNormal);
    SetSoundVolume255(128, h);
    SetSoundPan(-2500, h);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    sound_test::Render(4410);
    ASSERT_EQ(SetSoundLoopStartSample(h, 1000), 0);
    SoundHandle* s = Record(h);
    ASSERT_EQ(s->kind, kSoundKindStream);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(GetSoundPositionBytes(h), 4410 * 4);
    EXPECT_EQ(GetSoundVolumeDbScale(h), 10000 - 1496);
    EXPECT_EQ(GetSoundPan(h), -2500);
    EXPECT_EQ(s->stream.sources[0].loopCount, 255);
    SetSoundVolume255(255, h);
    SetSoundPan(0, h);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    int64_t rendered = 4410;
    RenderAndCheck(h, 88200, [](int64_t n) { return n < 88200 ? n : 1000 + (n - 88200) % 87200; }, &rendered);
}

// A loop end at or before the loop start leaves nothing between a jump and
// the end: the stream plays on to the end of its data instead of stalling
// with its ring going round on old data.
TEST_F(StreamSounds, ALoopEndAtOrBeforeTheLoopStartIsPlayedPast) {
    struct Case {
        const char* name;
        int64_t fileLoopStart, fileLoopEnd;   // -1: none in the file
        int64_t loopStart, loopEnd;           // set after creation, -1: not set
        int64_t (*expected)(int64_t);
    } cases[] = {
        {"a loop start past the file's loop end", 10000, 30000, 44100, -1,
         [](int64_t n) { return n < 88200 ? n : 44100 + (n - 88200) % 44100; }},
        {"a loop end at the first frame", -1, -1, -1, 0, [](int64_t n) { return n % 88200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wave = NumberedWave(88200, c.fileLoopStart, c.fileLoopEnd);
        int h = StreamFromImage(wave);
        ASSERT_NE(h, -1);
        ASSERT_NO_FATAL_FAILURE(PlayInALoop(h, c.loopStart, c.loopEnd));
        int64_t rendered = 0;
        RenderAndCheck(h, 44100 * 4, c.expected, &rendered);
        DeleteHandle(h, 0, 0);
    }
}

// A looping play from a position at or past the loop end (a BGM started
// at a position behind its loop, or at the very end of a sound without
// loop points) jumps before its first byte: the music starts at the loop
// start and goes round without a gap of old ring data, and the reported
// position follows it.
TEST_F(StreamSounds, ALoopingPlayFromAtOrPastTheLoopEndLoopsWithoutAGap) {
    struct Case {
        const char* name;
        int frames;
        int64_t loopStart, loopEnd;   // -1: none in the file
        int64_t positionMs;
        int64_t (*expected)(int64_t);
    } cases[] = {
        {"past the loop end", 44100, 1000, 30000, 800, [](int64_t n) { return 1000 + n % 29000; }},
        {"at the end without loop points", 22050, -1, -1, 500, [](int64_t n) { return n % 22050; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wave = NumberedWave(c.frames, c.loopStart, c.loopEnd);
        int h = StreamFromImage(wave);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetSoundPositionMs(h, c.positionMs), 0);
        ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);
        int64_t rendered = 0;
        RenderAndCheck(h, 44100 * 3, c.expected, &rendered);
        DeleteHandle(h, 0, 0);
    }
}

// A looping play from a position a few milliseconds before the loop end:
// the first fill goes on at the loop start instead of leaving the ring
// with less than one refill's worth of sound, which the play cursor would
// overtake and then play a second of old ring data.
TEST_F(StreamSounds, APlayJustBeforeTheLoopEndGoesOnAtTheLoopStartWithoutAGap) {
    Bytes wave = NumberedWave(66150, 5000, 40000);
    int h = StreamFromImage(wave);
    ASSERT_NE(h, -1);
    ASSERT_EQ(SetSoundPositionMs(h, 898), 0);   // frame 39,601: 399 frames before the loop end
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 44100 * 3,
                   [](int64_t n) { return n < 399 ? 39601 + n : 5000 + (n - 399) % 35000; }, &rendered);
    DeleteHandle(h, 0, 0);
}

// A loop shorter than what plays between two refills (a seamless hum of a
// few milliseconds, or a whole short sound looped as background sound):
// every pass is written ahead of the play cursor, so the loop goes round
// without the ring's old contents, and the position follows each pass.
TEST_F(StreamSounds, ALoopShorterThanARefillGoesRoundWithoutOldRingData) {
    struct Case {
        const char* name;
        int frames;
        int64_t loopStart, loopEnd;   // -1: none, from the start or to the end
    } cases[] = {
        {"100 frames inside the sound", 44100, 1000, 1100},
        {"4 frames inside the sound", 44100, 1000, 1004},
        {"a whole sound of 100 frames", 100, 0, -1},
        {"a whole sound of 300 frames but its last", 300, 0, 299},
        {"a whole sound of 100 frames without loop points", 100, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wave = NumberedWave(c.frames);
        int h = StreamFromImage(wave);
        ASSERT_NE(h, -1);
        ASSERT_NO_FATAL_FAILURE(PlayInALoop(h, c.loopStart, c.loopEnd));
        const int64_t start = c.loopStart == -1 ? 0 : c.loopStart, end = c.loopEnd == -1 ? c.frames : c.loopEnd;
        int64_t rendered = 0;
        RenderAndCheck(h, 44100 * 2, [start, end](int64_t n) { return n < end ? n : start + (n - end) % (end - start); },
                       &rendered);
        DeleteHandle(h, 0, 0);
    }
}

// A stream whose data rate lies above the rate its ring is sized from
// (hostile or just very wide data): the refill measures what lies ahead
// of the play cursor in the ring's own rate, so it never writes past the
// data not yet heard. 24-bit stereo at 48 x 44,100 Hz is 12.7 MB a second;
// the memory output takes every 48th frame.
TEST_F(StreamSounds, AStreamAboveTheRingRateKeepsItsOpening) {
    constexpr int kRate = 48 * 44100;
    constexpr int kFrames = kRate / 2;
    Bytes pcm;
    pcm.reserve(size_t(kFrames) * 6);
    for (int i = 0; i < kFrames; ++i) {
        for (int16_t v : {NumberedLeft(i), NumberedRight(i)}) {
            pcm.push_back(0);
            pcm.push_back(uint8_t(v));
            pcm.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    int h = StreamFromImage(PcmWave(2, kRate, 24, pcm));
    ASSERT_NE(h, -1);
    ASSERT_EQ(Record(h)->stream.fileSource, 0);
    ASSERT_LT(Record(h)->stream.ringBytes, kRate * 6);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    int64_t rendered = 0;
    RenderAndCheck(h, 44100 * 2 / 5, [](int64_t n) { return 48 * n; }, &rendered, false);
    DeleteHandle(h, 0, 0);
}

} // namespace

// A stream playing in a buffer borrowed from another stream: deleting the
// lender leaves it playing (the lender stays until its borrower goes);
// deleting the borrower stops the sound it plays and hands the buffer back.
TEST_F(StreamSounds, ABorrowedBufferPlaysOnWithoutItsLenderAndStopsWithItsBorrower) {
    SetSoundLoadDataType(2);
    Bytes wave = NumberedWave(88200);
    auto makePair = [&](int* lender, int* borrower) {
        *lender = CreateSoundFromImageDefault(wave.data(), int(wave.size()));
        ASSERT_NE(*lender, -1);
        *borrower = CreateSoundHandleRecord(0, 0, 0);
        ASSERT_NE(*borrower, -1);
        SoundLoadParams params{};
        InitSoundLoadParams(&params);
        ASSERT_EQ(LoadSoundMemByMemImageBase(&params, *borrower, wave.data(), int(wave.size()), 1, *lender, nullptr), 0);
        ASSERT_EQ(Record(*borrower)->stream.lender, *lender);
        ASSERT_EQ(PlaySoundHandle(*borrower, 1, 1), 0);
    };
    auto identity = [](int64_t n) { return n; };
    auto silent = [] {
        std::vector<int16_t> out = sound_test::Render(kChunk);
        return std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; });
    };

    {
        SCOPED_TRACE("the lender is deleted first");
        int lender = -1, borrower = -1;
        makePair(&lender, &borrower);
        int64_t rendered = 0;
        RenderAndCheck(borrower, 4410, identity, &rendered);
        ASSERT_EQ(DeleteHandle(lender, 0, 0), 0);
        EXPECT_NE(GetHandleObject(lender), nullptr);
        EXPECT_EQ(IsSoundHandlePlaying(borrower), 1);
        RenderAndCheck(borrower, 8820, identity, &rendered);
        ASSERT_EQ(DeleteHandle(borrower, 0, 0), 0);
        EXPECT_EQ(GetHandleObject(borrower), nullptr);
        EXPECT_EQ(GetHandleObject(lender), nullptr);
        EXPECT_TRUE(silent());
    }
    {
        SCOPED_TRACE("the borrower is deleted first");
        int lender = -1, borrower = -1;
        makePair(&lender, &borrower);
        int64_t rendered = 0;
        RenderAndCheck(borrower, 4410, identity, &rendered);
        ASSERT_EQ(DeleteHandle(borrower, 0, 0), 0);
        EXPECT_TRUE(silent());
        SoundHandle* l = Record(lender);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->stream.borrowerCount, 0);
        EXPECT_EQ(l->stream.currentBorrower, -1);
        // The lender plays its own sound in the buffer again.
        ASSERT_EQ(PlaySoundHandle(lender, 1, 1), 0);
        rendered = 0;
        RenderAndCheck(lender, 4410, identity, &rendered);
        ASSERT_EQ(DeleteHandle(lender, 0, 0), 0);
    }
    SetSoundLoadDataType(0);
}
