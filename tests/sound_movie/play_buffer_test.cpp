// Play buffers under own mixing: creation checks, shared data, locking,
// positions, frequency and the gain and pan coefficients.
#include "core/tracked_memory.h"
#include "sound_fixture.h"
#include "sound_fixture_buffer.h"
#include <climits>
#include <string>

using namespace DuZiz;
using namespace sound_test;

namespace {

using PlayBufferTest = SoundSystemTest;

// The memory output with a device clock the test sets.
uint64_t g_devicePosition = 0;
// The position is counted in steps of 1/44100 s, so a test moves device time by assigning
// g_devicePosition: 4410 is 0.1 s. Time stands still between assignments, which makes clock-based
// positions exact.
int TestClock(uint64_t* position, uint64_t* frequency) {
    *position = g_devicePosition;
    *frequency = 44100;
    return 0;
}
// Everything except the clock stays that of the memory output, so mixing works as in the other
// tests and only position queries see the test's time.
const SoundOutputBackend kClockedOutput = [] {
    SoundOutputBackend b = kMemorySoundOutput;
    b.getClockPosition = &TestClock;
    return b;
}();

} // namespace

TEST_F(PlayBufferTest, CreationRefusesFormatsAndSizesTheMixerCannotRead) {
    struct Row { const char* name; SoundWaveFormat format; int bytes; };
    // Each bad format starts from a good one and breaks a single field, so a refusal has one
    // possible cause. A stereo 16-bit frame needs 4 bytes; narrowFrame claims 2.
    SoundWaveFormat noAlign = Pcm(2, 44100, 16);
    noAlign.blockAlign = 0;
    SoundWaveFormat narrowFrame = Pcm(2, 44100, 16);
    narrowFrame.blockAlign = 2;
    SoundWaveFormat noRate = Pcm(2, 44100, 16);
    noRate.samplesPerSec = 0;
    const Row rows[] = {
        {"block align 0", noAlign, 400},
        {"32-bit samples", Pcm(2, 44100, 32), 400},
        {"no channels", Pcm(0, 44100, 16), 400},
        {"frame smaller than two samples", narrowFrame, 400},
        {"rate 0", noRate, 400},
        {"less than one frame", Pcm(2, 44100, 16), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh zeroed buffer for every row: a refused creation must leave valid at 0, so that
        // no later call takes the buffer for a usable one.
        SoundBuffer b{};
        EXPECT_EQ(CreateSoundBuffer(&b, row.bytes, &row.format, nullptr, 1, 0, 0), -1);
        EXPECT_EQ(b.valid, 0);
    }
    HeldBuffer ok;
    SoundWaveFormat f = Pcm(2, 44100, 16);
    ASSERT_EQ(CreateSoundBuffer(ok.get(), 400, &f, nullptr, 1, 0, 0), 0);
    // The length counts frames, not bytes: 400 bytes / 4 bytes per frame = 100.
    EXPECT_EQ(ok->length, 100);
    // -1 stands for "no frequency set"; the query below then answers with the rate of the data,
    // 44100.
    EXPECT_EQ(ok->frequency, -1);
    EXPECT_EQ(GetSoundBufferFrequency(ok.get()), 44100);
    EXPECT_EQ(CreateSoundBuffer(ok.get(), 400, &f, nullptr, 1, 0, 0), -1);   // already valid
}

TEST_F(PlayBufferTest, ADuplicateKeepsTheDataAliveAfterItsSourceIsReleased) {
    // Taken before the source exists and compared after the inner block has closed. The block is
    // needed so that the copy, the last holder of the data, is gone before the count is read
    // again.
    const int before = GetTrackedAllocCount();
    {
        SoundBuffer source{};
        MakeBuffer16(source, 2, 44100, {1, 2, 3, 4, 5, 6});
        // Values other than the defaults, so the checks on the copy show that volume and pan are
        // taken over from the source.
        SetSoundBufferVolumeAll(&source, -2000);
        SetSoundBufferPan(&source, 300);
        HeldBuffer copy;
        ASSERT_EQ(DuplicateSoundBuffer(copy.get(), &source, 0), 0);
        // The same pointer: a duplicate shares the sample data through a reference count and does
        // not copy it.
        EXPECT_EQ(copy->wave, source.wave);
        EXPECT_EQ(copy->pan, 300);
        EXPECT_EQ(copy->volume[0], -2000);
        EXPECT_EQ(copy->frequencyChanged, 0);
        ASSERT_EQ(ReleaseSoundBuffer(&source), 0);
        // Releasing the source gives up only its own reference. The copy holds the last one, so
        // the data must still be there to play.
        EXPECT_EQ(copy->wave->refCount, 1);
        // Back to unity gain and centre pan, so that the mix equals the stored samples exactly.
        SetSoundBufferVolumeAll(copy.get(), 0);
        SetSoundBufferPan(copy.get(), 0);
        PlaySoundBuffer(copy.get(), 0);
        // 3 stereo frames are 6 samples, the whole buffer.
        std::vector<int16_t> out = Render(3);
        EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    }
    EXPECT_EQ(GetTrackedAllocCount(), before);   // the last release freed the data
}

TEST_F(PlayBufferTest, LockingWrapsAtTheEndAndRefusesRangesOutsideTheData) {
    HeldBuffer b;
    SoundWaveFormat f = Pcm(2, 44100, 16);
    ASSERT_EQ(CreateSoundBuffer(b.get(), 40, &f, nullptr, 1, 1, 0), 0);   // 10 frames
    uint8_t* data = b->wave->data;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    SoundBufferRegion first{}, second{};
    // Bytes 32 to 47 of a 40-byte buffer: 8 bytes fit before the end and the other 8 continue at
    // the start, which gives two regions.
    ASSERT_EQ(LockSoundBuffer(b.get(), 32, 16, &first, &second), 0);
    EXPECT_EQ(first.data, data + 32);
    EXPECT_EQ(first.bytes, 8);
    EXPECT_EQ(second.data, data);
    EXPECT_EQ(second.bytes, 8);
    // Bytes 8 to 19 lie within the buffer. The second region must be reset to 0 bytes, since it
    // still holds the 8 of the lock before.
    ASSERT_EQ(LockSoundBuffer(b.get(), 8, 12, &first, &second), 0);
    EXPECT_EQ(first.bytes, 12);
    EXPECT_EQ(second.bytes, 0);
    EXPECT_EQ(UnlockSoundBuffer(b.get(), &first, &second), 0);

    struct Row { const char* name; int offset, size; };
    // The buffer has 40 bytes in frames of 4. Valid offsets are therefore 0, 4 ... 36, and a size
    // may be at most 40; each row breaks one of these limits.
    const Row bad[] = {{"offset at the end", 40, 4}, {"negative offset", -4, 4}, {"inside a frame", 2, 4},
                       {"more than the buffer", 0, 44}, {"negative size", 0, -1}};
    for (const Row& row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LockSoundBuffer(b.get(), row.offset, row.size, &first, &second), -1);
    }
}

TEST_F(PlayBufferTest, APositionAtOrPastTheLengthFailsAndKeepsThePosition) {
    HeldBuffer b;
    MakeBuffer16(b.b, 2, 44100, std::vector<int16_t>(20, 0));   // 10 frames, 40 bytes
    // Byte 36 is frame 9, the last one and so the largest position that is accepted.
    ASSERT_EQ(SetSoundBufferPosition(b.get(), 36), 0);
    // 40 is the first byte past the data, 41 is also off the frame grid, and -4 is a whole frame
    // before the start. None may move the position set above.
    for (int bytes : {40, 41, 1000, -4}) {
        EXPECT_EQ(SetSoundBufferPosition(b.get(), bytes), -1) << bytes;
        int play = -1, write = -1;
        GetSoundBufferPosition(b.get(), &play, &write);
        EXPECT_EQ(play, 36);
        EXPECT_EQ(write, 36);
    }
}

// The mixer may copy frames directly only when it stands on a whole frame. A return to the data
// rate in mid-frame therefore keeps interpolation on, and setting a position, which drops the
// fraction, ends it.
TEST_F(PlayBufferTest, FrequencyBackToTheDataRateKeepsResamplingUntilTheFractionIsGone) {
    HeldBuffer b;
    MakeBuffer16(b.b, 1, 44100, {0, 1000, 2000, 3000, 4000, 5000});
    // Half the data rate, so each output frame advances the position by 0.5.
    SetSoundBufferFrequency(b.get(), 22050);
    PlaySoundBuffer(b.get(), 0);
    Render(1);   // position 0, fraction 0.5
    ASSERT_EQ(SetSoundBufferFrequency(b.get(), 44100), 0);
    // The rates are equal again, but the position is still 0.5. Switching resampling off here
    // would lose the half frame and make the sound jump.
    EXPECT_EQ(b->resampling, 1);
    std::vector<int16_t> out = Render(2);   // step 1 at the half-way fraction
    // The output is stereo, so indexes 0 and 2 are the left samples of two successive frames.
    // Position 0.5 lies half-way between 0 and 1000, giving 500; position 1.5 lies between 1000
    // and 2000, giving 1500.
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[2], 1500);
    // Byte 4 of mono 16-bit data is frame 2, whose value 2000 must come out without interpolation.
    ASSERT_EQ(SetSoundBufferPosition(b.get(), 4), 0);
    EXPECT_EQ(b->resampling, 0);
    out = Render(1);
    EXPECT_EQ(out[0], 2000);
}

TEST_F(PlayBufferTest, GainAndPanCoefficientsAtTheirEnds) {
    HeldBuffer b;
    MakeBuffer16(b.b, 1, 44100, {0, 0});
    struct Row { const char* name; int volume, pan; float minGain, maxGain, minPan, maxPan; };
    // Rows with equal bounds demand the exact value, the others only a narrow range. Volume is in
    // hundredths of a decibel: -9999 is 10^(-9999/2000), about 1.0012e-5, which is small but not
    // 0, while -10000 has to be 0 itself.
    const Row rows[] = {
        {"unity", 0, 0, 1.0f, 1.0f, 0.0f, 0.0f},
        {"pan right only is exactly 1", 0, 10000, 1.0f, 1.0f, 1.0f, 1.0f},
        {"pan left only is exactly -1", 0, -10000, 1.0f, 1.0f, -1.0f, -1.0f},
        {"pan beyond the range is clamped", 0, 20000, 1.0f, 1.0f, 1.0f, 1.0f},
        {"pan 1 just above 0", 0, 1, 1.0f, 1.0f, 1e-5f, 1.3e-3f},
        {"pan -1 just below 0", 0, -1, 1.0f, 1.0f, -1.3e-3f, -1e-5f},
        {"-10000 is silent", -10000, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {"-9999 is just above silent", -9999, 0, 1e-6f, 1.1e-5f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetSoundBufferVolumeAll(b.get(), row.volume);
        SetSoundBufferPan(b.get(), row.pan);
        // The gain depends on the volume alone and the pan coefficient on the pan alone, so both
        // are checked in every row.
        EXPECT_GE(b->gain, row.minGain);
        EXPECT_LE(b->gain, row.maxGain);
        EXPECT_GE(b->panCoefficient, row.minPan);
        EXPECT_LE(b->panCoefficient, row.maxPan);
    }
    // Only channel 0 enters the mix; channel 8 does not exist.
    SetSoundBufferVolumeAll(b.get(), 0);
    // The call succeeds and the value is kept for the query below, but the gain stays at 1.
    EXPECT_EQ(SetSoundBufferChannelVolume(b.get(), 1, -10000), 0);
    EXPECT_EQ(b->gain, 1.0f);
    EXPECT_EQ(SetSoundBufferChannelVolume(b.get(), 8, 0), -1);
    int v = 0;
    EXPECT_EQ(GetSoundBufferChannelVolume(b.get(), 1, &v), 0);
    EXPECT_EQ(v, -10000);
}

// A 3D buffer under own mixing: distance within the radius and the
// listener's cone lower the gain; what plays is recomputed at once, a
// stopped buffer when it plays; changes below 0.001 are ignored.
TEST_F(PlayBufferTest, ThreeDBuffersAreLoweredByDistanceAndTheListenersCone) {
    SoundBuffer b{};
    const SoundWaveFormat f = Pcm(1, 44100, 16);
    // The last argument makes it a 3D buffer; the flat buffer further down passes 0. 44100 * 2
    // bytes are one second of mono 16-bit data.
    ASSERT_EQ(CreateSoundBuffer(&b, 44100 * 2, &f, nullptr, 1, 0, 1), 0);
    SoundBufferRegion first{}, second{};
    ASSERT_EQ(LockSoundBuffer(&b, 0, 44100 * 2, &first, &second), 0);
    // A constant signal makes each output sample 10000 times the gain, wherever in the buffer the
    // mixer happens to be.
    for (int i = 0; i < 44100; ++i) static_cast<int16_t*>(first.data)[i] = 10000;
    EXPECT_EQ(b.radius3D, 14.0f);
    // Looped, so that the buffer is still playing when the last row is rendered, and each position
    // change takes effect at once.
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    struct Row {
        const char* name;
        float x, y, z;
        float gain, side;
    } rows[] = {
        {"ahead, 3 away", 0, 0, 3, 1.0f - 3.0f / 14.0f, 0.0f},
        // 90 degrees off the front is an angle of pi: between the cone's
        // 5 pi / 6 and 11 pi / 6, so the volume is 1 - 0.25 / 6.
        {"right, 7 away", 7, 0, 0, 0.5f * (1.0f - 0.25f / 6.0f), 0.8f},
        {"left, 7 away", -7, 0, 0, 0.5f * (1.0f - 0.25f / 6.0f), -0.8f},
        {"behind, 7 away", 0, 0, -7, 0.5f * 0.75f, 0.0f},
        {"at the radius", 0, 14, 0, 0.0f, 0.0f},
    };
    // Expected gain is the distance part times the cone part. For "right, 7 away" that is (1 -
    // 7/14) * (1 - 0.25/6) = 0.4792, so the rendered sample is about 4792. The side factor changes
    // its sign with x but leaves this left sample at 10000 times the gain.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const float at[3] = {r.x, r.y, r.z};
        ASSERT_EQ(SetSoundBuffer3DPosition(&b, at), 0);
        EXPECT_NEAR(b.gain, r.gain, 1e-4f);
        EXPECT_NEAR(b.factor3D[1], r.side, 1e-4f);
        const std::vector<int16_t> out = Render(4);
        EXPECT_NEAR(out[2], 10000 * r.gain, 2.0f);
    }
    // A change below 0.001 is no change.
    const float almost[3] = {0.0005f, 14.0f, 0.0f};
    // The last row left the buffer at (0, 14, 0). The new x differs by 0.0005 only, so the stored
    // x stays 0.
    ASSERT_EQ(SetSoundBuffer3DPosition(&b, almost), 0);
    EXPECT_EQ(b.position3D[0], 0.0f);
    // A stopped buffer takes a new radius when it plays again.
    StopSoundBuffer(&b, 0);
    ASSERT_EQ(SetSoundBuffer3DRadius(&b, 28.0f), 0);
    // For a stopped buffer the new radius is stored and only marked as pending; the gain still
    // belongs to the old radius, at whose edge the buffer lies.
    EXPECT_EQ(b.changed3D, 1);
    EXPECT_EQ(b.gain, 0.0f);
    ASSERT_EQ(PlaySoundBuffer(&b, 1), 0);
    EXPECT_EQ(b.changed3D, 0);
    // The buffer is still at (0, 14, 0): 14 of 28 gives the distance part 0.5, and straight up is
    // 90 degrees off the front like the rows to the side, so the same cone part applies.
    EXPECT_NEAR(b.gain, 0.5f * (1.0f - 0.25f / 6.0f), 1e-4f);
    // Only 3D buffers take 3D settings.
    SoundBuffer flat{};
    ASSERT_EQ(CreateSoundBuffer(&flat, 400, &f, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(SetSoundBuffer3DPosition(&flat, almost), -1);
    ReleaseSoundBuffer(&flat);
    ReleaseSoundBuffer(&b);
}

TEST(PlayBufferClock, PositionsComeFromTheDeviceClockOnlyWhileNoFrequencyWasSet) {
    ScratchLog log;
    // The output and the requested rate have to be in place before InitSoundSystem, which starts
    // the system with them. This test has no fixture, so it also ends the system itself.
    SoundOutputOverride clocked(&kClockedOutput);
    g_SoundSystem.requestedRate = 44100;
    ASSERT_EQ(InitSoundSystem(), 0);
    {
        // 1,000 frames at 22,050 Hz; 0.1 s of device time is 2,205 data
        // frames past the clock origin.
        HeldBuffer once, looping, tuned;
        MakeBuffer16(once.b, 2, 22050, std::vector<int16_t>(2000, 0));
        MakeBuffer16(looping.b, 2, 22050, std::vector<int16_t>(2000, 0));
        MakeBuffer16(tuned.b, 2, 22050, std::vector<int16_t>(2000, 0));
        // The value equals the data rate, so the sound does not change. Having been set at all is
        // what turns the position query away from the clock.
        SetSoundBufferFrequency(tuned.get(), 22050);
        // The clock reading at the moment of playing is the origin from which elapsed time is
        // counted.
        g_devicePosition = 0;
        PlaySoundBuffer(once.get(), 0);
        PlaySoundBuffer(looping.get(), 1);
        PlaySoundBuffer(tuned.get(), 1);
        Render(100);   // 50 data frames mixed
        // 4410 / 44100 s at 22,050 Hz are 2,205 data frames. The one-shot stops at its 1,000, the
        // looping one stands at 2,205 - 2 * 1,000 = 205. The write position follows the mixer and
        // stays at 50 for all three.
        g_devicePosition = 4410;
        struct Row { const char* name; SoundBuffer* buffer; int play, write; };
        const Row rows[] = {
            {"past the end of a one-shot: its length", once.get(), 1000 * 4, 50 * 4},
            {"looping: modulo the length", looping.get(), 205 * 4, 50 * 4},
            {"frequency once set: the mixed count", tuned.get(), 50 * 4, 50 * 4},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            int play = -1, write = -1;
            ASSERT_EQ(GetSoundBufferPosition(row.buffer, &play, &write), 0);
            EXPECT_EQ(play, row.play);
            EXPECT_EQ(write, row.write);
        }
        g_devicePosition = 1998;   // 999 data frames: still inside
        int play = -1;
        // A caller that wants only the play position passes null for the other.
        GetSoundBufferPosition(once.get(), &play, nullptr);
        EXPECT_EQ(play, 999 * 4);
    }
    // The held buffers went out of scope with the block above, so they are released while the
    // sound system is still running.
    TermSoundSystem();
    g_SoundSystem.requestedRate = 0;
}

// A file may claim any unsigned rate. One past the int range is still a
// rate far above every frequency: the query answers the largest int (not a
// negative value or the failure value -1), and the device clock runs the
// position forward, so a one-shot is over after 0.1 s, as the mixer has it.
TEST(PlayBufferClock, ADataRatePastTheIntRangeIsReportedAndClockedForward) {
    ScratchLog log;
    SoundOutputOverride clocked(&kClockedOutput);
    g_SoundSystem.requestedRate = 44100;
    ASSERT_EQ(InitSoundSystem(), 0);
    // The first rate is one past INT_MAX; the second has all bits set and would read as -1 in an
    // int, the same as the failure value.
    for (uint32_t rate : {2147483648u, 4294967295u}) {
        SCOPED_TRACE(rate);
        HeldBuffer b;
        MakeBuffer16(b.b, 2, 44100, std::vector<int16_t>(2000, 0));
        // The rate is changed in the finished buffer, after creation at an ordinary one, so only
        // the query and the clock arithmetic meet the large number.
        b->format.samplesPerSec = rate;
        EXPECT_EQ(GetSoundBufferFrequency(b.get()), INT_MAX);
        g_devicePosition = 0;
        ASSERT_EQ(PlaySoundBuffer(b.get(), 0), 0);
        // 0.1 s at 2147483648 Hz is about 214.7 million data frames, far past the 1,000 there are,
        // so the position has to stop at the length.
        g_devicePosition = 4410;
        int play = -1;
        ASSERT_EQ(GetSoundBufferPosition(b.get(), &play, nullptr), 0);
        EXPECT_EQ(play, 1000 * 4);
        StopSoundBuffer(b.get(), 0);
    }
    TermSoundSystem();
    g_SoundSystem.requestedRate = 0;
}

namespace {

// A back end with platform buffers: every call is recorded, the buffer's
// platform object is a counter the fake owns.
std::vector<std::string> g_platformCalls;
// Only its address is used, as a platform pointer that is not null; all buffers share it.
int g_platformObject = 0;
// One flag for all buffers is enough, since the test plays a single one.
int g_platformPlaying = 0;
int PlatformOpen() { return 0; }
int PlatformClose() { return 0; }
// Only the platform pointer is filled in. The test checks that wave stays null, as the samples
// belong to the platform here.
int PlatformCreate(SoundBuffer* b, int, const SoundWaveFormat*, SoundBuffer*) {
    g_platformCalls.push_back("create");
    b->platform = &g_platformObject;
    return 0;
}
int PlatformRelease(SoundBuffer*) { g_platformCalls.push_back("release"); return 0; }
int PlatformPlay(SoundBuffer*, int loop) {
    g_platformCalls.push_back("play " + std::to_string(loop));
    g_platformPlaying = 1;
    return 0;
}
int PlatformStop(SoundBuffer*, int) {
    g_platformCalls.push_back("stop");
    g_platformPlaying = 0;
    return 0;
}
int PlatformIsPlaying(const SoundBuffer*) { return g_platformPlaying; }
// Both values are read from the buffer at the time of the call, so the record shows whether the
// new setting was stored before the back end was told.
int PlatformVolumePan(SoundBuffer* b) {
    g_platformCalls.push_back("volume " + std::to_string(b->volume[0]) + " pan " + std::to_string(b->pan));
    return 0;
}
int PlatformFrequency(SoundBuffer*, int hz) { g_platformCalls.push_back("frequency " + std::to_string(hz)); return 0; }
int PlatformSetPosition(SoundBuffer*, int bytes) {
    g_platformCalls.push_back("position " + std::to_string(bytes));
    return 0;
}
// Value-initialised, so members not assigned here stay null, the clock among them.
const SoundOutputBackend kPlatformOutput = [] {
    SoundOutputBackend b{};
    b.name = L"platform";
    b.open = &PlatformOpen;
    b.close = &PlatformClose;
    b.createBuffer = &PlatformCreate;
    b.releaseBuffer = &PlatformRelease;
    b.playBuffer = &PlatformPlay;
    b.stopBuffer = &PlatformStop;
    b.isBufferPlaying = &PlatformIsPlaying;
    b.applyBufferVolumePan = &PlatformVolumePan;
    b.setBufferFrequency = &PlatformFrequency;
    b.setBufferPosition = &PlatformSetPosition;
    return b;
}();

} // namespace

TEST(PlayBufferPlatform, WithoutOwnMixingEveryOperationGoesToThePlatformBuffer) {
    ScratchLog log;
    SoundOutputOverride platform(&kPlatformOutput);
    g_platformCalls.clear();
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(g_SoundOutput.ownMixing, 0);
    // The start made the three BEEP buffers on the platform.
    EXPECT_EQ(g_platformCalls, (std::vector<std::string>{"create", "create", "create"}));
    // Drops the records of the start, so that the list compared at the end holds only what the
    // test's own buffer caused.
    g_platformCalls.clear();
    {
        SoundBuffer b{};
        SoundWaveFormat f = Pcm(2, 44100, 16);
        ASSERT_EQ(CreateSoundBuffer(&b, 400, &f, nullptr, 1, 0, 0), 0);
        EXPECT_EQ(b.wave, nullptr);
        EXPECT_EQ(HasSoundBufferOutput(&b), 1);
        EXPECT_EQ(PlaySoundBuffer(&b, 1), 0);
        EXPECT_EQ(b.loop, 1);
        EXPECT_EQ(IsSoundBufferPlaying(&b), 1);
        EXPECT_EQ(SetSoundBufferPan(&b, -300), 0);
        EXPECT_EQ(SetSoundBufferVolumeAll(&b, -1000), 0);
        EXPECT_EQ(SetSoundBufferFrequency(&b, 22050), 0);
        EXPECT_EQ(SetSoundBufferPosition(&b, 8), 0);
        EXPECT_EQ(SetSoundBufferPosition(&b, 400), -1);   // refused before the platform sees it
        // The buffer is still playing. Release has to stop it first, which is why "stop" precedes
        // "release" in the expected list although the test never stops it.
        EXPECT_EQ(ReleaseSoundBuffer(&b), 0);
        EXPECT_EQ(b.valid, 0);
    }
    // The pan is set before the volume, so its record still shows volume 0, and the volume's
    // record repeats the pan. The refused position 400 leaves no entry.
    const std::vector<std::string> want = {"create", "play 1", "volume 0 pan -300", "volume -1000 pan -300",
                                           "frequency 22050", "position 8", "stop", "release"};
    EXPECT_EQ(g_platformCalls, want);
    int16_t frame[2];
    // There is nothing to mix without own mixing, so the mixer reports failure.
    EXPECT_EQ(MixSoundBuffers(frame, frame + 1, 4, 1), -1);
    TermSoundSystem();
}
