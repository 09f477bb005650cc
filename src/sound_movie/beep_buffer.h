// The BEEP buffers: three half-second tone buffers (mono, 16-bit,
// 44,100 Hz) made at sound-system start, refilled after every stream
// refill from each one's tone table, and released at the end. Nothing in
// the program starts a BEEP; the upkeep runs all the same and leaves idle
// buffers alone.
//
// The output recording: a file that receives the mixed output (16-bit
// stereo at 44,100 Hz) behind a 46-byte header written when it closes.
// Nothing in the program opens one; OpenOutputRecording and
// AddOutputRecordingFrames exist for tests of the header.
// Main thread, and the streaming thread for UpdateBeepBuffers (under the
// "Sound" handle-type lock).
#pragma once
#include <cstdint>
#include "sound_movie/play_buffer.h"

namespace DuZiz {

constexpr int kBeepBufferCount = 3;
constexpr int kBeepSamples = 22050;        // half a second
constexpr int kBeepFillSamples = 5512;     // 0.125 s per fill
constexpr int kRecordingHeaderBytes = 46;

struct BeepBuffer {
    SoundBuffer buffer;
    int writePosition;          // samples, 0 ... 22,049
    int tonePosition;           // samples
    int toneLength;             // samples
    int16_t* toneTable;         // tracked memory, toneLength samples
    int volumeUpdate;
    int volumeUpdateTime;       // ms
    int stopRequested;
    int stopTime;               // ms
};

struct BeepState {
    BeepBuffer beeps[kBeepBufferCount];
    int currentIndex;           // the BEEP that sounds, -1 none
    int currentPlaying;
};

extern BeepState g_Beep;

int CreateBeepBuffers();
int ReleaseBeepBuffers();
int UpdateBeepBuffers();
int FillBeepBuffer(int index);
// The current BEEP stops while the window is inactive and starts again.
int PauseResumeCurrentBeep(int pause);

int OpenOutputRecording(const wchar_t* path);
int AddOutputRecordingFrames(const int16_t* stereoFrames, int frames);
// 0, or -1 when no recording is open (nothing written then).
int CloseOutputRecording();

} // namespace DuZiz
