// Sound system start-up, shut-down, lists and the per-frame upkeep.
#include "sound_movie/sound_system.h"
#include <cmath>
#include "core/log.h"
#include "sound_movie/beep_buffer.h"
#include "sound_movie/mixer.h"
#include "sound_movie/music_handle.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_handle.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

// Brings the sound system up and down in a fixed order and does its regular upkeep. The start
// registers the handle types, then makes locks, lists and tables, opens the output, and last
// starts the thread and the beep buffers. A step that fails goes through the normal shut-down,
// which therefore has to cope with a half-finished start. The upkeep functions walk linked lists
// of sounds and take out those that no longer play; the started flag guards them.
SoundSystemState g_SoundSystem;

namespace {

constexpr int kMaxSounds = 0x8000;
constexpr int kMaxSoftSounds = 8192;
constexpr int kMaxMusic = 256;

void ResetCreateSettings(SoundLoadParams& p) {
    p = SoundLoadParams{};
    p.dataType = 0;
    // Rate 1 leaves pitch and tempo as they are; a zero from the reset would not.
    p.pitchRate = 1.0f;
    p.timeStretchRate = 1.0f;
    p.oggBytesPerSample = 2;
}

void FillTables(SoundSystemState& s) {
    // One full turn spread over the table, with a peak of 16384, half the 16-bit range.
    const double step = 2.0 * 3.14159265358979323846 / kSoundSineEntries;
    for (int i = 0; i < kSoundSineEntries; ++i)
        s.sineTable[i] = int16_t(int(std::sin(i * step) * 16384.0));   // truncated toward zero
    // Spreads an unsigned byte over the whole signed 16-bit range: 0 gives -32768, 128 gives 128
    // and 255 gives 65535 - 32768 = 32767.
    for (int i = 0; i < 256; ++i) s.byteToWord[i] = int16_t(i * 257 - 32768);
}

void InitLists(SoundSystemState& s) {
    InitHandleList(&s.list3DHead, &s.list3DTail);
    InitHandleList(&s.playing3DHead, &s.playing3DTail);
    InitHandleList(&s.playingHead, &s.playingTail);
    InitHandleList(&s.streamHead, &s.streamTail);
    InitHandleList(&s.softPlayerHead, &s.softPlayerTail);
    InitHandleList(&s.deleteAfterPlayHead, &s.deleteAfterPlayTail);
    InitObjectList(&s.mixerHead, &s.mixerTail);
}

// Ends what the start did and says in the log why the program goes on
// without sound.
int FailStart(const wchar_t* why) {
    // Comes before the log line, so the reason stands after the shut-down's own messages.
    TermSoundSystem();
    AddLogLine(why);
    return -1;
}

} // namespace

TrackedLock* SoundMixerLock() { return &g_SoundSystem.mixerLock; }

int InitSoundSystem() {
    SoundSystemState& s = g_SoundSystem;
    // A second start is refused here without FailStart, which would shut down the running system.
    if (s.started) return -1;
    if (s.requestedRate == 0) s.requestedRate = 44100;

    if (RegisterHandleType(kHandleTypeSound, sizeof(SoundHandle), kMaxSounds, &InitSoundHandleRecord,
                           &DeleteSoundHandleRecord, &DumpSoundHandle, L"Sound") < 0 ||
        RegisterHandleType(kHandleTypeSoftSound, sizeof(SoftSoundHandle), kMaxSoftSounds, nullptr,
                           &DeleteSoftSoundRecord, nullptr, L"SoftSound") < 0 ||
        RegisterHandleType(kHandleTypeMusic, sizeof(MusicHandle), kMaxMusic, &InitMusicHandleRecord,
                           &DeleteMusicHandleRecord, nullptr, L"Music") < 0)
        return FailStart(L"サウンドハンドルの登録に失敗したため、サウンド無しで動作します\n");

    // The list locks live while the system is up; the mixer lock is made
    // once and re-used by every later start.
    if (!s.listLocksReady) {
        InitTrackedLock(&s.lock3D);
        InitTrackedLock(&s.lock3DPlaying);
    }
    // Has its own flag because the shut-down deletes the list locks but leaves this one, so the
    // pointer from SoundMixerLock stays usable across a restart.
    if (!s.mixerLockReady) {
        InitTrackedLock(&s.mixerLock);
        s.mixerLockReady = 1;
    }
    if (!s.listLocksReady) {
        InitTrackedLock(&s.playingLock);
        InitTrackedLock(&s.streamLock);
        s.listLocksReady = 1;
    }
    InitLists(s);
    FillTables(s);

    g_Mixer.frameClock = 0;
    if (OpenSoundOutput() < 0) return FailStart(L"サウンド出力を開けなかったため、サウンド無しで動作します\n");

    ResetCreateSettings(s.createSettings);
    // Must be set before the calls below: DeleteAllSoundHandles refuses to work without it, and
    // the streaming thread would leave its loop at once.
    s.started = 1;

    DeleteAllSoundHandles();
    DeleteAllSoftSounds();
    DeleteAllSoftSoundPlayers();

    if (StartSoundStreamThread() < 0)
        return FailStart(L"サウンドのストリーム処理スレッドを開始できなかったため、サウンド無しで動作します\n");

    // Needed only when this program mixes the output itself. The limiter gets half a second of
    // samples, for example 22050 at a rate of 44100.
    if (g_SoundOutput.ownMixing) InitMixerLimiter(g_SoundOutput.mixerFormat.samplesPerSec / 2);
    if (CreateBeepBuffers() < 0) return FailStart(L"BEEP音の準備に失敗したため、サウンド無しで動作します\n");
    return 0;
}

int TermSoundSystem() {
    SoundSystemState& s = g_SoundSystem;
    AddLogLine(L"サウンド関連の終了処理... ");
    // The streaming thread uses the lists and locks below: it has ended
    // and its handle is closed before anything is freed.
    StopSoundStreamThread();

    ReleaseBeepBuffers();
    CloseOutputRecording();

    // The handles go while the list locks, the output and the started flag are still there;
    // DeleteAllSoundHandles does nothing once the flag is 0.
    DeleteAllSoundHandles();
    DeleteAllSoftSounds();
    DeleteAllSoftSoundPlayers();
    DeleteAllMusicHandles();

    UnregisterHandleType(kHandleTypeSound);
    UnregisterHandleType(kHandleTypeSoftSound);
    UnregisterHandleType(kHandleTypeMusic);

    // Also after a start that failed before the started flag was set: the
    // locks exist from the first steps of the start on.
    if (s.listLocksReady) {
        DeleteTrackedLock(&s.lock3D);
        DeleteTrackedLock(&s.lock3DPlaying);
        DeleteTrackedLock(&s.playingLock);
        DeleteTrackedLock(&s.streamLock);
        // Lets the next start make the locks again, and keeps a second shut-down from deleting
        // them twice.
        s.listLocksReady = 0;
    }

    if (CloseSoundOutput() < 0) return -1;

    FreeMixerWorkBuffer();
    s.started = 0;
    AddLogLine(L"完了\n");
    return 0;
}

int CheckSoundDeviceChange() {
    if (!g_SoundSystem.started) return 0;
    return CheckSoundOutputDeviceChange();
}

int DeleteAllSoundHandles() {
    if (!g_SoundSystem.started) return -1;
    // The callback lets single sounds survive the deletion.
    DeleteAllHandlesOfType(kHandleTypeSound, &IsSoundKeptOnDeleteAll);
    return 0;
}

int PrunePlayingSoundList() {
    SoundSystemState& s = g_SoundSystem;
    if (!s.started) return -1;
    SoundLockScope guard(&s.playingLock, __FILE__, __LINE__);
    for (HandleListNode* n = s.playingHead.next; n != &s.playingTail;) {
        // Taken before the node may be unlinked, as its own link cannot be followed afterwards.
        HandleListNode* next = n->next;
        auto* sound = static_cast<SoundHandle*>(n->object);
        if (!IsSoundRecordPlaying(sound)) {
            // Flag and link change together under the lock, so that the flag says truly whether
            // the node is in the list.
            sound->inPlaying = 0;
            UnlinkHandleListNode(n);
        }
        n = next;
    }
    return 0;
}

int DeleteStoppedTemporarySounds() {
    SoundSystemState& s = g_SoundSystem;
    if (!s.started) return -1;
    // The search begins again at the head after each deletion, since DeleteHandle may change the
    // list under a running walk.
    for (;;) {
        HandleListNode* found = nullptr;
        for (HandleListNode* n = s.deleteAfterPlayHead.next; n != &s.deleteAfterPlayTail; n = n->next) {
            if (!IsSoundRecordPlaying(static_cast<SoundHandle*>(n->object))) {
                found = n;
                break;
            }
        }
        if (!found) return 0;
        auto* sound = static_cast<SoundHandle*>(found->object);
        // Copied before the deletion, after which the node may only be touched if the handle still
        // leads to the same record.
        int handle = found->handle;
        DeleteHandle(handle, 0, 0);
        // A record the deletion kept must not be met again.
        if (GetHandleObject(handle) == &sound->header && sound->inDeleteAfterPlay) {
            // Without this the same stopped sound would be found again and the loop would never
            // end.
            sound->inDeleteAfterPlay = 0;
            UnlinkHandleListNode(found);
        }
    }
}

int ReleaseIdleSoundVoices() {
    SoundSystemState& s = g_SoundSystem;
    if (!s.started) return -1;
    SoundLockScope guard(&s.lock3DPlaying, __FILE__, __LINE__);
    for (HandleListNode* n = s.playing3DHead.next; n != &s.playing3DTail;) {
        HandleListNode* next = n->next;
        auto* sound = static_cast<SoundHandle*>(n->object);
        bool inUse = false;
        // No early exit: each valid buffer is checked in every pass, even when an earlier one is
        // still in use. One that is in use keeps the whole sound in the list.
        for (int i = 0; i < sound->bufferCount && i < kSoundBuffersPerHandle; ++i)
            if (sound->buffers[i].valid && CheckIdleSoundVoice(&sound->buffers[i]) == 1) inUse = true;
        if (!inUse) {
            sound->in3DPlaying = 0;
            UnlinkHandleListNode(n);
        }
        n = next;
    }
    return 0;
}

} // namespace DuZiz
