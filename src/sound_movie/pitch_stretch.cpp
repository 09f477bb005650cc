// The load-time pitch change and time stretch.
#include "sound_movie/pitch_stretch.h"
#include <cmath>
#include "core/tracked_memory.h"
#include "sound_movie/resampler.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/time_stretch.h"

namespace DuZiz {

namespace {

// Resetting the handle to -1 makes a second call on the same variable do nothing.
void DeleteIfAny(int& handle) {
    if (handle >= 0) DeleteHandle(handle, 0, 0);
    handle = -1;
}

// f holds the current samples and g the scratch sound. Both are references so that the caller can
// delete whatever is left after a return from any step; the negative result tells which stage
// failed.
int Effects(int handle, const SoundLoadParams& params, int softSound, int bufferCount, void* asyncContext, int& f,
            int& g) {
    int channels = 0, rate = 0, isFloat = 0;
    if (GetSoftSoundFormat(softSound, &channels, nullptr, &rate, &isFloat) != 0) return -1;
    f = CreateFloatSoftSound(channels, rate, GetSoftSoundSampleCount(softSound));
    if (f < 0) return -1;
    if ((isFloat ? CopyFloatSoftSound(softSound, f) : ConvertSoftSoundToFloat(softSound, f)) != 0) return -1;

    if (params.pitchChange) {
        float r = params.pitchRate;
        // No sound has a length of an infinite (or no) number of samples,
        // and halving an infinite rate would never bring it down to 2.
        if (!std::isfinite(r)) return -3;
        if (r > 2.0f) {
            // Twice the length is enough for every round, since each one stretches f into g and
            // resamples it back into f, whose length stays the same. A rate of 5 takes two rounds
            // (2.5, then 1.25), and the step below applies the remaining 1.25.
            g = CreateSoftSoundLike(f, GetSoftSoundSampleCount(f) * 2);
            if (g < 0) return -2;
            while (r > 2.0f) {
                TimeStretchSoftSound(f, g);
                ResampleSoftSound(g, f);
                r *= 0.5f;
            }
            DeleteIfAny(g);
        }
        // For 1000 samples and a rate of 1.5, g gets 1500 samples, which are then resampled into
        // the 1000 of f: the pitch changes, the length does not.
        g = CreateSoftSoundLike(f, int64_t(float(GetSoftSoundSampleCount(f)) * r));
        if (g < 0) return -3;
        TimeStretchSoftSound(f, g);
        ResampleSoftSound(g, f);
        DeleteIfAny(g);
    }
    if (params.timeStretch) {
        if (!std::isfinite(params.timeStretchRate)) return -4;
        g = CreateSoftSoundLike(f, int64_t(float(GetSoftSoundSampleCount(f)) * params.timeStretchRate));
        if (g < 0) return -4;
        TimeStretchSoftSound(f, g);
        // After the swap f is the stretched sound, as the code below expects, and the old one
        // waits in g for the caller to delete.
        int t = f;
        f = g;
        g = t;
    }

    SoftSoundHandle* result = GetSoftSoundRecord(f);
    if (!result || result->isPlayer) return -5;
    // The size is worked out in 64 bits and checked before it is narrowed to int.
    const int64_t bytes = result->sampleCount * result->format.blockAlign;
    void* image = nullptr;
    int imageSize = 0;
    if (bytes <= 0 || bytes > 0x7FFFFFFF - 64 ||
        BuildWavImage(result->format, result->samples, int(bytes), &image, &imageSize) != 0)
        return -6;
    // The effects are already in the samples, so the copy switches them off to keep them from
    // being asked for a second time.
    SoundLoadParams plain = params;
    plain.pitchChange = 0;
    plain.pitchRate = 1.0f;
    plain.timeStretch = 0;
    plain.timeStretchRate = 1.0f;
    int made = CreateSoundFromImage(&plain, 0, handle, image, imageSize, bufferCount, asyncContext ? 1 : 0,
                                    asyncContext);
    TrackedFree(image);
    return made < 0 ? -7 : 0;
}

} // namespace

// Owns the two temporary sounds: both start at -1 and are deleted whether or not Effects succeeds.
int ApplySoundLoadEffects(int handle, const SoundLoadParams* params, int softSound, int bufferCount,
                          void* asyncContext) {
    if (!params) return -1;
    int f = -1, g = -1;
    int result = Effects(handle, *params, softSound, bufferCount, asyncContext, f, g);
    DeleteIfAny(f);
    DeleteIfAny(g);
    return result;
}

} // namespace DuZiz
