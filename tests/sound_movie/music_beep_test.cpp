// Music handles, the BEEP buffers and the output recording's header.
#include "core/clocks.h"
#include "core/tracked_memory.h"
#include "sound_movie/beep_buffer.h"
#include "sound_movie/music_handle.h"
#include "sound_movie/sound_handle.h"
#include "sound_fixture.h"
#include "test_support.h"
#include <cstdio>
#include <cstring>
#include <string>

using namespace DuZiz;
using namespace sound_test;

namespace {


class BeepTest : public sound_test::SoundSystemTest {};

// Reads back one 16-bit sample. The lock takes a byte offset, hence sample * 2, and a two-byte
// range starting on a sample inside the buffer can't cross its end, so region a holds it all and b
// goes unread. EXPECT is used because gtest's ASSERT macros need a function returning void.
int16_t BeepSample(int index, int sample) {
    SoundBufferRegion a{}, b{};
    EXPECT_EQ(LockSoundBuffer(&g_Beep.beeps[index].buffer, sample * 2, 2, &a, &b), 0);
    int16_t v = *static_cast<int16_t*>(a.data);
    UnlockSoundBuffer(&g_Beep.beeps[index].buffer, &a, &b);
    return v;
}

// toneLength counts samples while the allocation and copy count bytes: {1, 2, 3} takes 6 bytes and
// gives a length of 3.
void GiveTone(BeepBuffer& b, std::initializer_list<int16_t> tone) {
    b.toneTable = static_cast<int16_t*>(TrackedAlloc(tone.size() * 2, __FILE__, __LINE__));
    std::memcpy(b.toneTable, tone.begin(), tone.size() * 2);
    b.toneLength = int(tone.size());
}

TEST_F(BeepTest, ThreeHalfSecondBuffersLiveWithTheSoundSystem) {
    for (const BeepBuffer& b : g_Beep.beeps) {
        ASSERT_EQ(b.buffer.valid, 1);
        // The length is in samples, not bytes: 22050 / 44100 is half a second, or 44,100 bytes of
        // 16-bit mono.
        EXPECT_EQ(b.buffer.length, 22050);
        EXPECT_EQ(b.buffer.format.channels, 1);
        EXPECT_EQ(b.buffer.format.bitsPerSample, 16);
        EXPECT_EQ(b.buffer.format.samplesPerSec, 44100u);
    }
    EXPECT_EQ(g_Beep.currentIndex, -1);
    ASSERT_EQ(TermSoundSystem(), 0);
    for (const BeepBuffer& b : g_Beep.beeps) EXPECT_EQ(b.buffer.valid, 0);
    // Leaves the sound system started again, as the test found it.
    ASSERT_EQ(InitSoundSystem(), 0);
}

TEST_F(BeepTest, FillCopiesTheToneWrappingBothPositions) {
    BeepBuffer& b = g_Beep.beeps[1];
    GiveTone(b, {1, 2, 3});
    // Two samples before the end, so one fill must split: 2 samples at the end, then 5510 from the
    // start.
    b.writePosition = 22048;
    ASSERT_EQ(FillBeepBuffer(1), 0);
    EXPECT_EQ(b.writePosition, (22048 + 5512) % 22050);   // 5510
    // Compared modulo the tone length, so the position may be kept wrapped or left growing; both
    // sides come to 1 here.
    EXPECT_EQ(b.tonePosition % 3, 5512 % 3);
    const int16_t want[] = {1, 2, 3, 1, 2};
    const int at[] = {22048, 22049, 0, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BeepSample(1, at[i]), want[i]) << at[i];
    // Copied sample 5512 has zero-based number 5511, a multiple of 3, so it is the tone's first
    // value. It lands at 22048 + 5511 - 22050 = 5509.
    EXPECT_EQ(BeepSample(1, 5509), int16_t(1 + (5512 - 1) % 3));   // the 5512th copied sample
    EXPECT_EQ(BeepSample(1, 5510), 0);                               // not reached
    // Valid indexes are 0 to 2; one past the end is refused.
    EXPECT_EQ(FillBeepBuffer(3), -1);
}

TEST_F(BeepTest, UpkeepFillsOnlyWhileLittleIsAheadAndAppliesDueFlags) {
    BeepBuffer& b = g_Beep.beeps[0];
    GiveTone(b, {7});
    ASSERT_EQ(PlaySoundBuffer(&b.buffer, 1), 0);
    // Nothing is rendered, so the play cursor stays at 0.
    ASSERT_EQ(UpdateBeepBuffers(), 0);
    // Each fill adds 5512 samples. With the play cursor at 0 the write position is also the amount
    // ahead: 0 and 5512 allow a fill, 11024 does not.
    EXPECT_EQ(b.writePosition, 5512);
    ASSERT_EQ(UpdateBeepBuffers(), 0);   // 5,512 ahead: still at most 0.125 s
    EXPECT_EQ(b.writePosition, 11024);
    ASSERT_EQ(UpdateBeepBuffers(), 0);
    EXPECT_EQ(b.writePosition, 11024);

    // A level other than 0, so the 0 read back later must have been set by the upkeep call.
    SetSoundBufferChannelVolume(&b.buffer, 0, -3000);
    b.volumeUpdate = 1;
    b.volumeUpdateTime = GetMillisecondCount() - 100;
    b.stopRequested = 1;
    b.stopTime = GetMillisecondCount() + 1000000;   // counter below the time: due as well
    ASSERT_EQ(UpdateBeepBuffers(), 0);
    // Starts at a value that is not expected, so a getter that writes nothing fails the check.
    int volume = 1;
    GetSoundBufferChannelVolume(&b.buffer, 0, &volume);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(b.volumeUpdate, 0);
    EXPECT_EQ(b.stopRequested, 0);
    EXPECT_EQ(b.stopTime, 0);
    EXPECT_EQ(IsSoundBufferPlaying(&b.buffer), 0);
}

namespace {
// Opening reports success, so the start has to fail at a later step, when the BEEP buffers are
// made.
int OpenWithoutMixing() {
    g_SoundOutput.ownMixing = 0;
    return 0;
}
int Nothing() { return 0; }
// A platform output that cannot make buffers.
const SoundOutputBackend kNoBufferOutput = {L"no buffers", &OpenWithoutMixing, &Nothing, &Nothing, &Nothing,
                                            &Nothing};
} // namespace

TEST(BeepStart, ABeepBufferThatCannotBeMadeFailsTheStart) {
    ScratchLog log;
    {
        // The override's block also holds TermSoundSystem, so shutdown runs before the override is
        // destroyed.
        SoundOutputOverride output(&kNoBufferOutput);
        g_SoundSystem.requestedRate = 44100;
        EXPECT_EQ(InitSoundSystem(), -1);
        EXPECT_EQ(g_SoundSystem.started, 0);
        EXPECT_TRUE(LogHas(log, L"BEEP音用のサウンドバッファの作成に失敗しました")) << LogText(log);
        for (const BeepBuffer& b : g_Beep.beeps) EXPECT_EQ(b.buffer.valid, 0);
        TermSoundSystem();
    }
    // The requested rate is global and outlives this test, so it is put back to 0.
    g_SoundSystem.requestedRate = 0;
}

TEST(OutputRecording, CloseWritesThe46ByteHeaderOverTheRecordedData) {
    EXPECT_EQ(CloseOutputRecording(), -1);
    const wchar_t* name = L"recording_header_test.wav";
    ASSERT_EQ(OpenOutputRecording(name), 0);
    EXPECT_EQ(OpenOutputRecording(name), -1);   // one at a time
    const int16_t frames[6] = {1, -1, 2, -2, 0x1234, 0x5678};
    // The count is in stereo frames: 3 frames are 6 samples, or 12 bytes.
    ASSERT_EQ(AddOutputRecordingFrames(frames, 3), 0);
    ASSERT_EQ(CloseOutputRecording(), 0);
    EXPECT_EQ(CloseOutputRecording(), -1);

    std::FILE* f = std::fopen("recording_header_test.wav", "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the expected 58 bytes, so surplus data in the file would show up in n.
    uint8_t got[64] = {};
    size_t n = std::fread(got, 1, sizeof got, f);
    std::fclose(f);
    // Removed before the size is asserted, so a failure there doesn't leave the file behind.
    std::remove("recording_header_test.wav");
    ASSERT_EQ(n, 46u + 12u);
    // Fields are little-endian. The RIFF size leaves out its own first 8 bytes: 46 + 12 - 8 = 50.
    // The format chunk is 18 bytes because it ends with a two-byte extra size of 0, which makes
    // the header 46 bytes rather than the common 44.
    const uint8_t want[46] = {'R', 'I', 'F', 'F', 50, 0, 0, 0,        // 12 data bytes + 38
                              'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
                              1, 0, 2, 0, 0x44, 0xAC, 0, 0,           // PCM, 2 channels, 44,100 Hz
                              0x10, 0xB1, 0x02, 0,                    // 176,400 bytes per second
                              4, 0, 16, 0, 0, 0,                      // block align, bits, extra size
                              'd', 'a', 't', 'a', 12, 0, 0, 0};
    for (int i = 0; i < 46; ++i) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(std::memcmp(got + 46, frames, 12), 0);
}

class MusicTest : public sound_test::SoundSystemTest {};

// Having no music counts as success for the calls that work on whatever exists, but naming handle
// -1 directly is an error.
TEST_F(MusicTest, UpkeepAndShutDownDoNothingWithoutMusic) {
    EXPECT_EQ(UpdateMusicHandles(), 0);
    EXPECT_EQ(StopAndDeleteCurrentMusic(), 0);
    EXPECT_EQ(g_OneCallMusic.handle, -1);
    EXPECT_EQ(IsMusicHandlePlaying(-1), -1);
    EXPECT_EQ(StopMusicHandle(-1), -1);
}

TEST_F(MusicTest, AFreshRecordHasFullVolumeAndItsDataIsFreedOnDelete) {
    int h = CreateHandle(kHandleTypeMusic, 0, -1);
    ASSERT_GE(h, 0);
    auto* m = reinterpret_cast<MusicHandle*>(GetHandleObject(h));
    EXPECT_EQ(m->volume, 255);
    m->data = TrackedAlloc(16, __FILE__, __LINE__);
    m->dataSize = 16;
    // Marked as playing so that upkeep meets a playing record, not an idle one, and must still
    // return 0.
    m->playing = 1;
    EXPECT_EQ(UpdateMusicHandles(), 0);
    EXPECT_EQ(DeleteAllMusicHandles(), 0);
    EXPECT_EQ(GetHandleObject(h), nullptr);
}

TEST_F(MusicTest, ShutDownStopsAndDeletesAOneCallSound) {
    int s = CreateSoundHandleRecord(0, 0, 0);
    ASSERT_GE(s, 0);
    // Set by hand to stand for a sound begun by a one-call play. Stopping must both reset the
    // global to -1 and delete the handle it held, so looking up s afterwards gives null.
    g_OneCallMusic = {s, 1};
    EXPECT_EQ(StopAndDeleteCurrentMusic(), 0);
    EXPECT_EQ(g_OneCallMusic.handle, -1);
    EXPECT_EQ(GetHandleObject(s), nullptr);
}

} // namespace
