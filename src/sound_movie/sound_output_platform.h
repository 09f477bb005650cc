// The output of the running program: the choice among the back ends, made
// once when the sound system starts. WASAPI in shared mode comes first;
// when it cannot be opened DirectSound takes over; when that fails too the
// sound system ends itself and the program runs silent. DirectMusic, ASIO,
// MME waveOut and XAudio2 come before them in the choice, each only while
// its switch in g_SoundOutput is set; the program sets none of them. A
// switched-on output that cannot be opened clears its switch and the
// choice moves on.
// Main thread only.
#pragma once

namespace DuZiz {

struct SoundOutputBackend;
extern const SoundOutputBackend kPlatformSoundOutput;

} // namespace DuZiz
