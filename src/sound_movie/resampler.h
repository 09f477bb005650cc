// The windowed-sinc resampler of the load-time effects: maps the samples
// of one soft sound onto the sample count of another (same format, other
// length). The kernel spans 64 source samples either side and is not
// widened when the target is shorter, so pitch changes above 2 are done
// in halving steps (pitch_stretch.h). Integer PCM goes through float.
// Runs once at load time on the loading thread.
#pragma once

namespace DuZiz {

// 0, or -1 when either is no storage soft sound, the formats differ or
// the sample counts are equal. Float data of more than two channels
// leaves the target silent.
int ResampleSoftSound(int source, int target);

} // namespace DuZiz
