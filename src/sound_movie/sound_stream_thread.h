// The streaming thread: on a machine with more than one processor it keeps
// stream sounds and soft-sound players filled every 10 ms (on one
// processor the library's message step does the same work). It takes the
// "Sound" handle-type lock for the stream refill and the list upkeep, then
// the "SoftSound" lock for the players, never both at once.
//
// Start and stop on the main thread. The stop waits until the thread has
// ended and closes its handle, so shut-down may free what it uses.
#pragma once

namespace DuZiz {

struct SoundStreamThreadState {
    void* thread;        // null when no thread was made
    unsigned threadId;
    volatile long control;   // 0 running, 1 stop requested, 2 stopped
    void* wake;          // cuts the 10 ms wait short at a stop
};

extern SoundStreamThreadState g_SoundStreamThread;

// 0. Makes the thread only when the processor count (g_WindowState) is
// above 1; a thread that cannot be made is not reported.
int StartSoundStreamingThread();
// 0; does nothing when no thread exists.
int StopSoundStreamingThread();

} // namespace DuZiz
