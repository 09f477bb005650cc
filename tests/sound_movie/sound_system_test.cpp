// The sound system: start and end (also with an output that fails), the
// tables, handle life from creation to deletion at shut-down, lending
// streams, the playing list and the dump lines.
#include "core/library.h"
#include "engine/shell/program_assembly.h"
#include "core/library_modules.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "sound_fixture.h"
#include "sound_fixture_buffer.h"
#include "sound_movie/sound_handle.h"
#include "test_support.h"
#include <string>

using namespace DuZiz;
using namespace sound_test;

namespace {

using SoundSystemLife = SoundSystemTest;


// Stands in for the output's open call and reports failure with -1, without touching any state.
int FailingOpen() { return -1; }
// The lambda copies the memory backend and swaps only the name and the open call, so a start with
// this output can fail at opening and nowhere earlier because of the backend.
const SoundOutputBackend kFailingOutput = [] {
    SoundOutputBackend b = kMemorySoundOutput;
    b.name = L"failing";
    b.open = &FailingOpen;
    return b;
}();

// Gives a sound record a normal sound's PCM shared by `buffers` buffers.
void GiveNormalPcm(SoundHandle* s, int buffers, int frames) {
    // The record is filled by hand instead of through a loader, so the fields must agree with each
    // other: deletion later relies on them to release the PCM, its count and the buffers.
    s->kind = kSoundKindNormal;
    s->format = Pcm(2, 44100, 16);
    // A frame is 2 channels x 2 bytes = 4 bytes, so 100 frames give 400 bytes.
    s->pcmBytes = frames * 4;
    s->pcm = TrackedAllocZeroed(size_t(s->pcmBytes), __FILE__, __LINE__);
    // The count lives in its own tracked block beside the PCM. It starts at 1 for this record, and
    // both blocks show up in GetTrackedAllocCount until the handle is deleted.
    s->pcmRefCount = static_cast<int*>(TrackedAllocZeroed(sizeof(int), __FILE__, __LINE__));
    *s->pcmRefCount = 1;
    s->bufferCount = buffers;
    // Only buffer 0 is created; the others are duplicates that share its wave. A failing ASSERT
    // leaves just this helper, so the calling test would still run on.
    ASSERT_EQ(CreateSoundBuffer(&s->buffers[0], s->pcmBytes, &s->format, nullptr, 1, 0, 0), 0);
    for (int i = 1; i < buffers; ++i) ASSERT_EQ(DuplicateSoundBuffer(&s->buffers[i], &s->buffers[0], 0), 0);
}

// Goes through GetHandleObject rather than GetSoundHandleRecord, so it checks neither type nor
// pending deletion. The cast relies on the header being the start of the sound record.
SoundHandle* Record(int handle) { return reinterpret_cast<SoundHandle*>(GetHandleObject(handle)); }

} // namespace

TEST_F(SoundSystemLife, ASecondStartFailsAndChangesNothing) {
    int h = CreateSoundHandleRecord(0, 0, 0);
    ASSERT_NE(h, -1);
    // The fixture has already started the system. The handle made before this call must still
    // resolve afterwards, which shows that the refused start did not reset the handle table.
    EXPECT_EQ(InitSoundSystem(), -1);
    EXPECT_NE(GetSoundHandleRecord(h), nullptr);
    EXPECT_EQ(g_SoundSystem.started, 1);
    EXPECT_EQ(IsSoundOutputReady(), 1);
}

TEST_F(SoundSystemLife, TablesHoldTheSineAndTheEightBitValues) {
    const int16_t* sine = g_SoundSystem.sineTable;
    EXPECT_EQ(sine[0], 0);
    // A full turn is 65536 steps, so index 8192 is an eighth of a turn and 16384 a quarter, where
    // the table reaches its peak of 16384.
    EXPECT_EQ(sine[8192], 11585);     // 16384 x sin(pi/4) = 11585.2
    EXPECT_EQ(sine[16384], 16384);
    EXPECT_EQ(sine[40960], -11585);   // truncated toward zero, not -11586
    EXPECT_EQ(sine[49152], -16384);
    const int16_t* bytes = g_SoundSystem.byteToWord;
    EXPECT_EQ(bytes[0], -32768);
    // The three values checked fit b x 257 - 32768: 128 x 257 = 32896, which leaves 128. Both ends
    // reach full 16-bit scale, so the 8-bit midpoint lands slightly above zero.
    EXPECT_EQ(bytes[128], 128);
    EXPECT_EQ(bytes[255], 32767);
    EXPECT_EQ(g_Mixer.releaseFrames, 22050);
}

TEST_F(SoundSystemLife, AFreshSoundHasFullVolumesAndIsFoundOnlyByItsOwnHandle) {
    int h = CreateSoundHandleRecord(0, 0, 0);
    SoundHandle* s = GetSoundHandleRecord(h);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < kSoundChannelVolumes; ++i) {
        EXPECT_EQ(s->volume255[i], 255);
        EXPECT_EQ(s->volumeDb[i], 0);
    }
    EXPECT_EQ(s->pan, 0);
    EXPECT_EQ(s->frequency, 0);
    EXPECT_EQ(s->radius3D, 14.0f);

    // Clears the five type bits and writes another type, leaving the rest of the handle intact, so
    // the lookup has to fail on the type alone.
    const int otherType = (h & ~(0x1F << kHandleTypeShift)) | (kHandleTypeSoftSound << kHandleTypeShift);
    // The XOR flips the lowest check bit, so the check value differs whatever it was, while type
    // and index still match.
    const int otherCheck = h ^ (1 << kHandleCheckShift);
    for (int bad : {-1, otherType, otherCheck}) EXPECT_EQ(GetSoundHandleRecord(bad), nullptr) << bad;
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(GetSoundHandleRecord(h), nullptr);
}

TEST_F(SoundSystemLife, DeletingANormalSoundReleasesItsBuffersAndSharedPcm) {
    // Counted before the handle exists, so the record itself must be released too, not only its
    // PCM and buffers.
    const int before = GetTrackedAllocCount();
    int h = CreateSoundHandleRecord(0, 0, 0);
    GiveNormalPcm(Record(h), 3, 100);
    SoundHandle* s = Record(h);
    // Deletes while a duplicate is playing: the buffer must be unlinked from the mixer's list
    // before its memory goes, or the mixer would follow a dangling node.
    PlaySoundBuffer(&s->buffers[1], 1);
    EXPECT_EQ(s->buffers[0].wave->refCount, 3);
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(GetTrackedAllocCount(), before);
    EXPECT_EQ(g_SoundSystem.mixerHead.next, &g_SoundSystem.mixerTail);   // no longer mixed
}

TEST_F(SoundSystemLife, DeleteAllKeepsAMoviesSoundPlayableAndShutDownEndsIt) {
    int plain = CreateSoundHandleRecord(0, 0, 0);
    // The 1 in the second argument is what makes DeleteAllSoundHandles pass over this sound; the
    // plain one has 0 there.
    int movie = CreateSoundHandleRecord(0, 1, 0);
    GiveNormalPcm(Record(plain), 1, 4);
    GiveNormalPcm(Record(movie), 1, 4);
    SoundHandle* kept = Record(movie);
    SoundBufferRegion first{}, second{};
    // 16 bytes are the whole buffer: 4 frames of 4 bytes. The marker goes into the left sample of
    // frame 0, the first value Render returns.
    ASSERT_EQ(LockSoundBuffer(&kept->buffers[0], 0, 16, &first, &second), 0);
    static_cast<int16_t*>(first.data)[0] = 1234;

    ASSERT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_EQ(GetSoundHandleRecord(plain), nullptr);
    ASSERT_EQ(GetSoundHandleRecord(movie), kept);
    ASSERT_EQ(PlaySoundBuffer(&kept->buffers[0], 0), 0);
    EXPECT_EQ(Render(1)[0], 1234);

    ASSERT_EQ(TermSoundSystem(), 0);
    EXPECT_EQ(GetHandleObject(movie), nullptr);
    EXPECT_EQ(DeleteAllSoundHandles(), -1);   // not started
    EXPECT_EQ(CreateSoundHandleRecord(0, 0, 0), -1);
}

TEST(SoundSystemMemory, AStartAndEndLeaveNoBlockBehind) {
    ScratchLog log;
    const int before = GetTrackedAllocCount();
    g_SoundSystem.requestedRate = 44100;
    ASSERT_EQ(InitSoundSystem(), 0);
    // Uses a sound that DeleteAllSoundHandles would spare, with a buffer still playing, so the
    // shut-down itself has to release it for the count to match.
    int h = CreateSoundHandleRecord(0, 1, 0);
    GiveNormalPcm(Record(h), 2, 50);
    PlaySoundBuffer(&Record(h)->buffers[0], 1);
    Render(10);
    ASSERT_EQ(TermSoundSystem(), 0);
    EXPECT_EQ(GetTrackedAllocCount(), before);
    g_SoundSystem.requestedRate = 0;
}

TEST_F(SoundSystemLife, ALenderStaysUntilItsLastBorrowerIsDeleted) {
    int lender = CreateSoundHandleRecord(0, 0, 0);
    int borrower = CreateSoundHandleRecord(0, 0, 0);
    SoundHandle* l = Record(lender);
    SoundHandle* b = Record(borrower);
    l->kind = b->kind = kSoundKindStream;
    l->bufferCount = b->bufferCount = 1;
    // Both sides of the loan are set by hand and must agree: the borrower names its lender, and
    // the lender counts one borrower. Deleting the borrower uses the link to find the lender and
    // finish its pending deletion.
    b->stream.lender = lender;
    l->stream.borrowerCount = 1;

    ASSERT_EQ(DeleteHandle(lender, 0, 0), 0);
    EXPECT_EQ(GetHandleObject(lender), &l->header);   // the record is still there
    EXPECT_EQ(l->stream.deletePending, 1);
    EXPECT_EQ(GetSoundHandleRecord(lender), nullptr);  // but gone for callers
    ASSERT_EQ(DeleteHandle(borrower, 0, 0), 0);
    EXPECT_EQ(GetHandleObject(borrower), nullptr);
    EXPECT_EQ(GetHandleObject(lender), nullptr);
}

TEST_F(SoundSystemLife, PruneDropsOnlySoundsThatStoppedPlaying) {
    int h1 = CreateSoundHandleRecord(0, 0, 0);
    int h2 = CreateSoundHandleRecord(0, 0, 0);
    GiveNormalPcm(Record(h1), 2, 100);
    GiveNormalPcm(Record(h2), 1, 100);
    SoundHandle* a = Record(h1);
    SoundHandle* b = Record(h2);
    // With buffer 0 silent, a prune that looked only at the first buffer would wrongly drop this
    // sound.
    PlaySoundBuffer(&a->buffers[1], 1);   // the second buffer plays
    PlaySoundBuffer(&b->buffers[0], 1);
    AddToPlayingSoundList(a);
    AddToPlayingSoundList(b);
    AddToPlayingSoundList(a);             // once only
    ASSERT_EQ(PrunePlayingSoundList(), 0);
    EXPECT_EQ(a->inPlaying, 1);
    EXPECT_EQ(b->inPlaying, 1);

    StopSoundBuffer(&b->buffers[0], 0);
    ASSERT_EQ(PrunePlayingSoundList(), 0);
    EXPECT_EQ(a->inPlaying, 1);
    EXPECT_EQ(b->inPlaying, 0);
    // Together with the next check this proves the list is exactly head, a, tail, so b is unlinked
    // and a was not entered twice.
    EXPECT_EQ(g_SoundSystem.playingHead.next, &a->nodePlaying);
    EXPECT_EQ(a->nodePlaying.next, &g_SoundSystem.playingTail);

    // A deleted sound leaves the list.
    ASSERT_EQ(DeleteHandle(h1, 0, 0), 0);
    EXPECT_EQ(g_SoundSystem.playingHead.next, &g_SoundSystem.playingTail);
}

TEST_F(SoundSystemLife, DumpWritesOneLinePerSound) {
    int normal = CreateSoundHandleRecord(0, 0, 0);
    GiveNormalPcm(Record(normal), 1, 100);
    int stream = CreateSoundHandleRecord(0, 0, 0);
    SoundHandle* s = Record(stream);
    s->kind = kSoundKindStream;
    // Only kind and format are set, with no PCM; the stream's line accordingly carries no Samples
    // field.
    s->format = Pcm(1, 22050, 8);
    DumpSoundHandle(GetHandleObject(normal));
    DumpSoundHandle(GetHandleObject(stream));
    wchar_t want[160];
    // Samples is the frame count: 400 PCM bytes / 4 bytes a frame = 100.
    swprintf(want, 160, L"Handle:0x%08x Type:Normal SamplePerSec:44100 BitsPerSample:16 Channels:2 Samples:100\r\n",
             unsigned(normal));
    EXPECT_TRUE(LogHas(log_, want)) << LogText(log_);
    swprintf(want, 160, L"Handle:0x%08x Type:Stream SamplePerSec:22050 BitsPerSample:8 Channels:1\r\n",
             unsigned(stream));
    EXPECT_TRUE(LogHas(log_, want)) << LogText(log_);
}

namespace {

// Records what the output's streaming thread sees when it is stopped, and
// the order of stop and close.
std::vector<std::string> g_outputCalls;
// Starts at -1 so that a stop that never ran differs from one that found the locks gone (0).
int g_listLocksAtStop = -1;
int RecordingStop() {
    g_outputCalls.push_back("stop");
    // Takes the flag at the moment of the stop; after TermSoundSystem returns it is 0 in either
    // order and would prove nothing.
    g_listLocksAtStop = g_SoundSystem.listLocksReady;
    return 0;
}
int RecordingClose() {
    g_outputCalls.push_back("close");
    // Passes on to the memory output's close, so recording the call does not leave that output
    // open.
    return kMemorySoundOutput.close();
}
const SoundOutputBackend kRecordingOutput = [] {
    SoundOutputBackend b = kMemorySoundOutput;
    b.stopStreamThread = &RecordingStop;
    b.close = &RecordingClose;
    return b;
}();

} // namespace

TEST(SoundSystemEnd, TheStreamingThreadStopsBeforeItsListsAndLocksGo) {
    ScratchLog log;
    // Must be in place before InitSoundSystem, which picks up the output to open.
    SoundOutputOverride recording(&kRecordingOutput);
    g_outputCalls.clear();
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(TermSoundSystem(), 0);
    EXPECT_EQ(g_outputCalls, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(g_listLocksAtStop, 1);
    EXPECT_EQ(g_SoundSystem.listLocksReady, 0);
    EXPECT_TRUE(LogHas(log, L"サウンド関連の終了処理... 完了\r\n")) << LogText(log);
}

TEST(SoundSystemStart, AFailingOutputLeavesTheSystemSilentAndAgainStartable) {
    ScratchLog log;
    TrackedLock* mixerLock = SoundMixerLock();
    {
        // The failing output applies only inside this block; the start after it uses the normal
        // memory output again.
        SoundOutputOverride failing(&kFailingOutput);
        EXPECT_EQ(InitSoundSystem(), -1);
        EXPECT_EQ(IsSoundOutputReady(), 0);
        EXPECT_EQ(g_SoundSystem.started, 0);
        EXPECT_EQ(g_SoundSystem.listLocksReady, 0);   // deleted although the start never finished
        EXPECT_EQ(g_SoundSystem.mixerLockReady, 1);   // kept for the next start
        EXPECT_EQ(CreateSoundHandleRecord(0, 0, 0), -1);
        EXPECT_TRUE(LogHas(log, L"サウンド出力を開けなかったため、サウンド無しで動作します")) << LogText(log);
        int16_t frame[2];
        EXPECT_EQ(RenderMemorySoundOutput(frame, 1), -1);
        // The library's end runs the shut-down once more: harmless.
        EXPECT_EQ(TermSoundSystem(), 0);
        EXPECT_EQ(TermSoundSystem(), 0);
    }
    ASSERT_EQ(InitSoundSystem(), 0);
    EXPECT_EQ(SoundMixerLock(), mixerLock);
    {
        // The inner scope ends the buffer's life before TermSoundSystem runs. Hearing 5 and 6
        // shows that the restarted system really mixes.
        HeldBuffer b;
        MakeBuffer16(b.b, 2, 44100, {5, 6});
        PlaySoundBuffer(b.get(), 0);
        EXPECT_EQ(Render(1), (std::vector<int16_t>{5, 6}));
    }
    EXPECT_EQ(TermSoundSystem(), 0);
}

namespace {
int FailingThread() { return -1; }
const SoundOutputBackend kNoThreadOutput = [] {
    SoundOutputBackend b = kMemorySoundOutput;
    b.startStreamThread = &FailingThread;
    return b;
}();
} // namespace

// Here the open succeeds and the later thread start fails, so InitSoundSystem has to undo the
// open: own mixing is off again and the mixer's work memory is gone.
TEST(SoundSystemStart, AStreamingThreadThatCannotStartClosesTheOpenedOutputAgain) {
    ScratchLog log;
    SoundOutputOverride noThread(&kNoThreadOutput);
    EXPECT_EQ(InitSoundSystem(), -1);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    EXPECT_EQ(g_SoundOutput.ownMixing, 0);
    EXPECT_EQ(g_Mixer.work, nullptr);
    EXPECT_EQ(g_SoundSystem.started, 0);
    EXPECT_TRUE(LogHas(log, L"ストリーム処理スレッドを開始できなかったため")) << LogText(log);
    EXPECT_EQ(TermSoundSystem(), 0);
}

namespace {
// No real window: another program's window of the same class, which the
// start takes for a second copy running, cannot get in the way.
int NoWindowStart() {
    g_WindowState.window = nullptr;
    return 0;
}
int NoWindowEnd() { return 0; }
} // namespace

TEST(SoundSystemStart, TheLibraryStartsWithoutSoundWhenTheOutputFails) {
    ScratchLog log;
    LibraryModulesOverride restore;
    // Takes the full module table first, then replaces the two window entries; in the other order
    // the assignment would overwrite the replacements.
    LibraryModules = AssembledLibraryModules();
    LibraryModules.StartMainWindow = &NoWindowStart;
    LibraryModules.EndMainWindow = &NoWindowEnd;
    SoundOutputOverride failing(&kFailingOutput);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    EXPECT_EQ(IsLibraryStarted(), 1);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    // Zero and negative results both pass, as the test only needs the step to run without sound.
    EXPECT_EQ(LockedRunMessageStep() <= 0, true);   // the sound upkeep copes with a silent system
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    EXPECT_EQ(IsLibraryStarted(), 0);
    EXPECT_TRUE(LogHas(log, L"サウンド出力を開けなかったため、サウンド無しで動作します")) << LogText(log);
}
