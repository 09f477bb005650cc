// The load-time pitch change and time stretch: a sound loaded as a soft
// sound is turned into float, stretched in time (time_stretch.h) and
// resampled (resampler.h), and the result fills a sound handle through a
// WAVE image. A pitch change by r stretches by r and resamples back to the
// original length; rates above 2 go through halving steps of 2 first.
// The creation settings never switch either effect on.
// Runs on the loading thread.
#pragma once
#include "sound_movie/sound_system.h"

namespace DuZiz {

// 0; -1 when the float copy cannot be made; -2, -3, -4 when a scratch
// soft sound for the pitch halving, the pitch step or the time stretch
// cannot be made; -5 no result; -6 no WAVE image; -7 the sound could not
// be made from it. Callers log the negated result.
int ApplySoundLoadEffects(int handle, const SoundLoadParams* params, int softSound, int bufferCount,
                          void* asyncContext);

} // namespace DuZiz
