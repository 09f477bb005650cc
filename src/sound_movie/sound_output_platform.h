// The output of the running program: the choice among the back ends, made
// once when the sound system starts. WASAPI in shared mode comes first;
// when it cannot be opened DirectSound takes over; when that fails too the
// sound system ends itself and the program runs silent. The ASIO, waveOut,
// XAudio2 and DirectMusic branches of the choice exist but their switches
// (g_SoundOutput) are never set; their opens are stand-ins that log and
// fail, so the choice moves on.
// Main thread only.
#pragma once

namespace DuZiz {

struct SoundOutputBackend;
extern const SoundOutputBackend kPlatformSoundOutput;

} // namespace DuZiz
