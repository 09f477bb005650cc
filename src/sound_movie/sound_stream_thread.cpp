// The streaming thread and its start and stop.
#include "sound_movie/sound_stream_thread.h"
#include "core/win_api.h"
#include "core/handle_manager.h"
#include "core/library_modules.h"
#include "core/window.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

// Runs the periodic sound work on a thread of its own: refilling streams, letting idle voices go,
// pruning the playing list and updating the soft-sound players. The control value and the wake
// event are shared between this loop and the functions that start and stop it.
SoundStreamThreadState g_SoundStreamThread;

namespace {

DWORD WINAPI SoundStreamThread(void*) {
    SoundStreamThreadState& t = g_SoundStreamThread;
    while (t.control != 1 && g_SoundSystem.started) {
        if (EnterHandleTypeLock(kHandleTypeSound, __FILE__, __LINE__) == 0) {
            LibraryModules.RefillStreamSounds();
            ReleaseIdleSoundVoices();
            PrunePlayingSoundList();
            LeaveHandleTypeLock(kHandleTypeSound);
        }
        if (EnterHandleTypeLock(kHandleTypeSoftSound, __FILE__, __LINE__) == 0) {
            LibraryModules.UpdateSoftSoundPlayers();
            LeaveHandleTypeLock(kHandleTypeSoftSound);
        }
        // The event shortens the wait only at a stop; otherwise the work repeats about every 10
        // ms.
        WinApi.WaitForSingleObject(t.wake, 10);
    }
    InterlockedExchange(&t.control, 2);
    return 0;
}

} // namespace

int StartSoundStreamingThread() {
    SoundStreamThreadState& t = g_SoundStreamThread;
    if (t.thread || g_WindowState.processorCount <= 1) return 0;
    EnsureWindowsApi();
    t.control = 0;
    // Manual reset: once set, the event stays signalled, so a stop that comes outside the wait is
    // not lost.
    t.wake = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!t.wake) return 0;
    DWORD id = 0;
    // Created suspended so that the priority is in place before its first turn.
    t.thread = WinApi.CreateThread(nullptr, 0, &SoundStreamThread, nullptr, CREATE_SUSPENDED, &id);
    if (!t.thread) {
        WinApi.CloseHandle(t.wake);
        t.wake = nullptr;
        return 0;
    }
    t.threadId = id;
    WinApi.SetThreadPriority(t.thread, THREAD_PRIORITY_TIME_CRITICAL);
    WinApi.ResumeThread(t.thread);
    return 0;
}

int StopSoundStreamingThread() {
    SoundStreamThreadState& t = g_SoundStreamThread;
    if (!t.thread) return 0;
    EnsureWindowsApi();
    // Set before the event, so the woken thread already sees the request.
    InterlockedExchange(&t.control, 1);
    WinApi.SetEvent(t.wake);
    // The thread waits on the wake event, so both handles are closed only after it has ended.
    WinApi.WaitForSingleObject(t.thread, INFINITE);
    WinApi.CloseHandle(t.thread);
    WinApi.CloseHandle(t.wake);
    t.thread = nullptr;
    t.wake = nullptr;
    t.threadId = 0;
    return 0;
}

} // namespace DuZiz
