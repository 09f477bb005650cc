// The period-search time stretch.
#include "sound_movie/time_stretch.h"
#include "sound_movie/soft_sound.h"

namespace DuZiz {

namespace {

// Sample arithmetic for unsigned 8-bit PCM. Term removes the 128 bias before multiplying, while
// Fade can work on raw values because its two weights add up to p, so the bias survives.
struct Pcm8 {
    using Sample = uint8_t;
    using Sum = int64_t;
    static constexpr Sample kSilence = 128;
    // The division truncates toward zero, so a product smaller than 128 adds nothing: two samples
    // of 138 give 10 * 10 / 128 = 0.
    static Sum Term(Sample a, Sample b) { return Sum((int(a) - 128) * (int(b) - 128) / 128); }
    static Sample Fade(Sample a, Sample b, int64_t j, int64_t p) { return Sample((a * (p - j) + b * j) / p); }
};

struct Pcm16 {
    using Sample = int16_t;
    using Sum = int64_t;
    static constexpr Sample kSilence = 0;
    // The product of two int16_t extremes is 2^30, which still fits an int before the division.
    static Sum Term(Sample a, Sample b) { return Sum(int(a) * int(b) / 32768); }
    static Sample Fade(Sample a, Sample b, int64_t j, int64_t p) { return Sample((a * (p - j) + b * j) / p); }
};

struct Float32 {
    using Sample = float;
    using Sum = float;
    static constexpr Sample kSilence = 0.0f;
    static Sum Term(Sample a, Sample b) { return a * b; }
    static Sample Fade(Sample a, Sample b, int64_t j, int64_t p) {
        return (a * float(p - j) + b * float(j)) / float(p);
    }
};

// Run walks a source position s and a destination position d in cycles. Each cycle finds a period
// p with Search, joins two neighbouring periods with WriteFade, then copies plain frames until the
// wanted ratio is met. The sample pointers are borrowed, and m must be above 0.
template <class F> class Stretcher {
public:
    using S = typename F::Sample;
    Stretcher(const S* src, int64_t n, S* dst, int64_t m, int ch, const TimeStretchConstants& c)
        : src_(src), n_(n), dst_(dst), m_(m), ch_(ch), c_(c) {}

    void Run() {
        const int64_t n = n_, m = m_;
        // Source to destination length in 1/512 units, truncated. Past the test for 512, a is
        // above 512 when shortening and below it when lengthening, so the divisors in Cycle are
        // never 0.
        const int64_t a = int64_t(double(n) / double(m) * 512.0);
        if (a == 512) {   // less than 1/512 apart: a plain copy
            for (int64_t i = 0; i < m && i < n; ++i) CopyFrame(i, i);
            FillSilence(n < m ? n : m);
            return;
        }
        const bool shorten = m < n;
        int64_t s = 0, d = 0;
        int64_t lastStep = -1;   // Q or T of the previous cycle
        const int64_t pmax2 = 2 * int64_t(c_.longest);
        if (n > pmax2) {
            // While two longest periods remain on both sides, search and fade cannot leave the
            // buffers, so these cycles skip the per-sample range checks.
            while (d + pmax2 < m) {
                lastStep = Cycle(shorten, a, s, d, true);
                if (s + pmax2 >= n) break;
            }
        }
        // Near the ends each access is checked: source frames past n read as silence and writes
        // past m are dropped.
        while (d < m && s < n) {
            int64_t p = Search(s, false);
            bool copy = shorten ? (d + p < m && s + 2 * p < n) : (d + 2 * p < m && s + p < n);
            if (copy) {
                lastStep = Cycle(shorten, a, s, d, false, p);
            } else {
                // No full cycle fits any more, so one last join is written and the positions move
                // by the previous cycle's step.
                WriteFade(shorten, s, d, p, false);
                int64_t step = lastStep < 0 ? 0 : lastStep;
                if (shorten) {
                    s += p + step;
                    d += step;
                } else {
                    s += step > 0 ? step : p;   // keep the source moving
                    d += p + step;
                }
            }
        }
        FillSilence(d);
    }

private:
    S X(int64_t frame, bool bounded) const { return bounded || frame < n_ ? src_[frame * ch_] : F::kSilence; }
    S At(int64_t frame, int c, bool bounded) const {
        return bounded || frame < n_ ? src_[frame * ch_ + c] : F::kSilence;
    }
    void Put(int64_t frame, int c, S v, bool bounded) {
        if (bounded || frame < m_) dst_[frame * ch_ + c] = v;
    }
    void CopyFrame(int64_t to, int64_t from) {
        for (int c = 0; c < ch_; ++c) dst_[to * ch_ + c] = src_[from * ch_ + c];
    }
    void FillSilence(int64_t from) {
        for (int64_t i = from; i < m_; ++i)
            for (int c = 0; c < ch_; ++c) dst_[i * ch_ + c] = F::kSilence;
    }

    int64_t Search(int64_t s, bool bounded) const {
        // Starting at 0 with a strict comparison means silence, or no positive correlation, yields
        // the shortest period, and a tie keeps the shorter one.
        typename F::Sum best = 0;
        int64_t bestP = c_.shortest;
        for (int64_t p = c_.shortest; p <= c_.longest; ++p) {
            typename F::Sum sum = 0;
            for (int64_t j = 0; j < c_.window; ++j) sum += F::Term(X(s + j, bounded), X(s + p + j, bounded));
            if (sum > best) {
                best = sum;
                bestP = p;
            }
        }
        return bestP;
    }

    void WriteFade(bool shorten, int64_t s, int64_t d, int64_t p, bool bounded) {
        for (int64_t j = 0; j < p; ++j)
            for (int c = 0; c < ch_; ++c) {
                if (shorten) {
                    // Two periods become one: it starts as the frame at s and ends close to the
                    // one at s + 2p, where the source continues.
                    Put(d + j, c, F::Fade(At(s + j, c, bounded), At(s + p + j, c, bounded), j, p), bounded);
                } else {
                    Put(d + j, c, At(s + j, c, bounded), bounded);
                    // After a plain copy of the first period, the second fades from the following
                    // period back into the first, so the output runs on smoothly from s + p.
                    Put(d + p + j, c, F::Fade(At(s + p + j, c, bounded), At(s + j, c, bounded), j, p), bounded);
                }
            }
    }

    // Copies up to `len` frames, shortened at either end; the frames copied.
    int64_t CopyRun(int64_t from, int64_t to, int64_t len) {
        if (len <= 0) return 0;
        // Cycle passes unchecked lengths even in its bounded mode, so the clamping to both buffers
        // happens here; a start past either end makes len negative and copies nothing.
        if (from + len > n_) len = n_ - from;
        if (to + len > m_) len = m_ - to;
        if (len <= 0) return 0;
        for (int64_t i = 0; i < len; ++i) CopyFrame(to + i, from + i);
        return len;
    }

    // One cycle; returns the step (Q or T) and moves s and d.
    int64_t Cycle(bool shorten, int64_t a, int64_t& s, int64_t& d, bool bounded, int64_t p = -1) {
        if (p < 0) p = Search(s, bounded);
        WriteFade(shorten, s, d, p, bounded);
        if (shorten) {
            // Rounded p * 512 / (a - 512). For a = 768 (ratio 1.5) and p = 100, q is 200: 100
            // faded and 100 copied frames come from 300 source frames. When q is below p, the next
            // cycle overwrites the tail of this fade.
            int64_t q = (((p << 18) / (a - 512)) + 256) / 512;
            if (q > p) q = p + CopyRun(s + 2 * p, d + p, q - p);
            s += p + q;
            d += q;
            return q;
        }
        // Rounded a * p / (512 - a). For a = 384 (ratio 0.75) and p = 100, t is 300: 200 frames
        // are copied after the two written periods, so 300 source frames fill 400.
        int64_t t = ((a * p * 512 / (512 - a)) + 256) / 512;
        if (t > p) t = p + CopyRun(s + p, d + 2 * p, t - p);
        s += t;
        d += p + t;
        return t;
    }

    const S* src_;
    int64_t n_;
    S* dst_;
    int64_t m_;
    int ch_;
    TimeStretchConstants c_;
};

} // namespace

// Results are truncated to whole frames: 44100 gives a window of 441 and periods from 220 to 882.
TimeStretchConstants GetTimeStretchConstants(int rate) {
    const double r = double(rate);
    return {int(r * 0.01), int(r * 0.005), int(r * 0.02)};
}

int TimeStretchSoftSound(int source, int destination) {
    SoftSoundHandle* a = GetSoftSoundRecord(source);
    SoftSoundHandle* b = GetSoftSoundRecord(destination);
    if (!a || !b || a->isPlayer || b->isPlayer || a->sampleCount == b->sampleCount) return -1;
    const SoundWaveFormat &fa = a->format, &fb = b->format;
    if (fa.formatTag != fb.formatTag || fa.channels != fb.channels || fa.samplesPerSec != fb.samplesPerSec ||
        fa.bitsPerSample != fb.bitsPerSample)
        return -1;
    const int ch = fa.channels, bits = fa.bitsPerSample;
    const bool handled = ch >= 1 && ch <= 2 &&
                         ((fa.formatTag == 1 && (bits == 8 || bits == 16)) || (fa.formatTag == 3 && bits == 32));
    if (!handled) return 0;
    const TimeStretchConstants c = GetTimeStretchConstants(int(fa.samplesPerSec));
    // A period of 0 would divide by zero in Fade and stop the positions from advancing.
    if (c.shortest <= 0 || c.window <= 0) return 0;
    const int64_t n = a->sampleCount, m = b->sampleCount;
    // Run divides by m. An empty source needs no such test, as its loops are skipped and the
    // destination is filled with silence.
    if (m <= 0) return 0;
    if (fa.formatTag == 3) {
        Stretcher<Float32>(static_cast<const float*>(a->samples), n, static_cast<float*>(b->samples), m, ch, c).Run();
    } else if (bits == 8) {
        Stretcher<Pcm8>(static_cast<const uint8_t*>(a->samples), n, static_cast<uint8_t*>(b->samples), m, ch, c).Run();
    } else {
        Stretcher<Pcm16>(static_cast<const int16_t*>(a->samples), n, static_cast<int16_t*>(b->samples), m, ch, c)
            .Run();
    }
    return 0;
}

} // namespace DuZiz
