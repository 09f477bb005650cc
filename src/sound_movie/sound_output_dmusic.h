// DirectMusic, the MIDI path of modes 1 and 2: its loader and performance
// created through COM, the performance's audio set up with a DirectSound
// device it creates, which then serves as the output device (play buffers
// are DirectSound buffers on it).
// Main thread only.
#pragma once

namespace DuZiz {

// 0 open; 1 the loader or the performance could not be made (logged; the
// caller goes on without DirectMusic); -1 DirectMusic or its audio failed
// (logged; the sound system cannot start).
int OpenDirectMusicOutput();
// Stops all playback, closes the performance down and releases it and the
// loader; the DirectSound device stays for the DirectSound close.
int CloseDirectMusicOutput();

struct DirectMusicOutputInfo {
    int open;
    int ports;                  // ports listed at the open
    int outputPorts;
    void* loader;               // IDirectMusicLoader8
    void* performance;          // IDirectMusicPerformance8
};
DirectMusicOutputInfo GetDirectMusicOutputInfo();

// The music operations on a segment (IDirectMusicSegment8) of the open
// performance. A null segment is left alone: a stop of "no segment" would
// stop everything the performance plays.
// StopEx on the segment: 0, or -1 when the performance refuses.
int StopDirectMusicSegment(void* segment);
// 1 while the performance plays the segment, else 0.
int IsDirectMusicSegmentPlaying(void* segment);
// Unloads the segment from the performance, releases it from the loader
// and releases it. 0.
int ReleaseDirectMusicSegment(void* segment);

} // namespace DuZiz
