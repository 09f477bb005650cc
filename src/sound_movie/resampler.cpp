// The windowed-sinc resampler.
#include "sound_movie/resampler.h"
#include <cstring>
#include "core/handle_manager.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_system.h"

namespace DuZiz {

namespace {

// 16384 x sin(pi x) / (pi x) x window, for d = x x 128, in the integer
// steps of the sine table.
int64_t Weight(int64_t d) {
    const int16_t* sine = g_SoundSystem.sineTable;
    // The table is read as 65536 steps a turn with a peak of 16384. One sample is d = 128, which
    // lands on half a turn, where the sine is 0. The 402 stands for pi x 128, and the centre is
    // handled apart because it would divide by 0.
    int64_t sinc = d == 0 ? 16384 : int64_t(sine[(d * 256) & 0xFFFF]) * 16384 / (d * 402);
    // At the edge of the kernel, d = 8192, e is 16320, almost a quarter turn, so the window goes
    // from 1 in the centre to about one half there.
    int64_t e = d * 65536 / 32896;
    int64_t w = sine[(e + 16384) & 0xFFFF];
    return sinc * (w * 8192 / 16384 + 8192) / 16384;
}

void ResampleFloat(const float* in, int64_t n, float* out, int64_t m, int ch) {
    // The loop adds into the output, so it has to start from silence.
    std::memset(out, 0, size_t(m) * ch * sizeof(float));
    if (ch != 1 && ch != 2) return;
    int64_t prevK = 0, prevRem = 0;   // p(-1) = 0
    for (int64_t j = 0; j < m; ++j) {
        // The range of source samples is taken around the previous output's position and then cut
        // to the data; samples beyond either end count as silence.
        int64_t lo = prevK + (prevRem > 0 ? 1 : 0) - 64;
        int64_t hi = prevK + 64;
        if (lo < 0) lo = 0;
        if (hi > n - 1) hi = n - 1;
        // The source position is recomputed from j in whole numbers, so no error builds up. For n
        // = 3 and m = 2 the first output gets k = 1 and rem = 1, which makes f = 64, or position
        // 1.5.
        const int64_t k = (j + 1) * n / m, rem = (j + 1) * n % m;
        const int64_t f = rem * 128 / m;
        for (int64_t t = lo; t <= hi; ++t) {
            const float weight = float(Weight(128 * (k - t) + f)) * (1.0f / 16384.0f);
            for (int c = 0; c < ch; ++c) out[j * ch + c] += weight * in[t * ch + c];
        }
        prevK = k;
        prevRem = rem;
    }
}

SoftSoundHandle* Storage(int handle) {
    SoftSoundHandle* s = GetSoftSoundRecord(handle);
    return s && !s->isPlayer ? s : nullptr;
}

} // namespace

int ResampleSoftSound(int source, int target) {
    SoftSoundHandle* a = Storage(source);
    SoftSoundHandle* b = Storage(target);
    if (!a || !b) return -1;
    const SoundWaveFormat &fa = a->format, &fb = b->format;
    if (fa.formatTag != fb.formatTag || fa.channels != fb.channels || fa.samplesPerSec != fb.samplesPerSec ||
        fa.bitsPerSample != fb.bitsPerSample || a->sampleCount == b->sampleCount)
        return -1;
    // Float data is resampled in place of a detour; integer data passes through two float
    // temporaries, one of each length.
    if (fa.formatTag == 3) {
        ResampleFloat(static_cast<const float*>(a->samples), a->sampleCount, static_cast<float*>(b->samples),
                      b->sampleCount, fa.channels);
        return 0;
    }
    const int64_t n = a->sampleCount, m = b->sampleCount;
    int fin = CreateFloatSoftSound(fa.channels, int(fa.samplesPerSec), n);
    int fout = CreateFloatSoftSound(fa.channels, int(fa.samplesPerSec), m);
    int result = -1;
    if (fin >= 0 && fout >= 0 && ConvertSoftSoundToFloat(source, fin) == 0) {
        // The temporaries may have moved the records.
        SoftSoundHandle* x = Storage(fin);
        SoftSoundHandle* y = Storage(fout);
        ResampleFloat(static_cast<const float*>(x->samples), n, static_cast<float*>(y->samples), m, fa.channels);
        result = ConvertSoftSoundFromFloat(fout, target);
    }
    // Both temporaries are deleted on success and on failure, and one that was not created is
    // skipped.
    if (fin >= 0) DeleteHandle(fin, 0, 0);
    if (fout >= 0) DeleteHandle(fout, 0, 0);
    return result;
}

} // namespace DuZiz
