// The software mixer.
#include "sound_movie/mixer.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

MixerState g_Mixer;

namespace {

// The whole part of a position 0 <= v < 2^62, as a double and as a count,
// in SSE arithmetic alone (the conversions to and from int32 truncate and
// are exact): a Direct3D 9 device leaves its thread's x87 unit at single
// precision, which rounds some 2^31 samples to 2^31 in the library's floor
// and in the x87 conversions to and from int64.
struct WholePart {
    double value;
    int64_t count;
};
WholePart WholePartOf(double v) {
    constexpr double kHigh = 2147483648.0;   // 2^31
    const int32_t high = int32_t(v * (1.0 / kHigh));
    const int32_t low = int32_t(v - double(high) * kHigh);
    return {double(high) * kHigh + double(low), int64_t(high) * int64_t(kHigh) + low};
}

// One frame of a buffer as two 16-bit values. Mono gives the same value
// to both sides; channels past the second are skipped by the frame stride.
template <int Bits, bool Stereo>
inline void ReadFrame(const uint8_t* p, const int16_t* byteToWord, int slot, int& l, int& r) {
    if constexpr (Bits == 8) {
        l = byteToWord[p[0]];
        r = Stereo ? byteToWord[p[1]] : l;
    } else if constexpr (Bits == 16) {
        int16_t v[2];
        std::memcpy(v, p, Stereo ? 4 : 2);
        l = v[0];
        r = Stereo ? v[1] : l;
    } else {
        // 24-bit: the upper two bytes as a signed 16-bit value. A sample
        // may sit in a wider slot (24 valid bits in 4 bytes), its bits at
        // the top: the upper two bytes are the last two of its slot.
        l = int16_t(uint16_t(p[slot - 2] | p[slot - 1] << 8));
        r = Stereo ? int16_t(uint16_t(p[2 * slot - 2] | p[2 * slot - 1] << 8)) : l;
    }
}

// A volume above full scale (a movie's sound set past 10000 gets a gain of
// up to 10^5) takes a sample far beyond the int range: the sum stops at the
// ends of the range, where the limiter brings it to the output's limits.
inline int32_t AddSaturated(int32_t w, double v) {
    int64_t add = 0;
    if (v >= 2147483647.0) add = INT32_MAX;
    else if (v <= -2147483648.0) add = INT32_MIN;
    else if (v == v) add = int32_t(v);
    const int64_t sum = int64_t(w) + add;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

template <class Acc, bool Gain>
inline void Add(Acc* w, double l, double r, float gl, float gr) {
    if constexpr (sizeof(Acc) == 4 && Acc(0.5) == 0) {   // int32_t
        if constexpr (Gain) {
            w[0] = AddSaturated(w[0], l * gl);
            w[1] = AddSaturated(w[1], r * gr);
        } else {
            w[0] = AddSaturated(w[0], l);
            w[1] = AddSaturated(w[1], r);
        }
    } else {
        w[0] += float(l * gl);
        w[1] += float(r * gr);
    }
}

// Ends a buffer that ran out of data: it stays at its length and leaves
// the mixer list.
void EndBuffer(SoundBuffer* b) {
    b->playPosition = b->length;
    b->fracPosition = b->length;
    b->playing = 0;
    b->inMixerList = 0;
    UnlinkObjectListNode(&b->mixerNode);
}

struct MixArgs {
    SoundBuffer* buffer;
    void* work;
    int frames;
    float gl, gr;
    double step;
    const int16_t* byteToWord;
    int slot;   // bytes per sample of 24-bit data
};

// At the output rate: one data frame per output frame.
template <int Bits, bool Stereo, class Acc, bool Gain>
void MixPlain(const MixArgs& a) {
    SoundBuffer* b = a.buffer;
    const uint8_t* data = b->wave->data;
    const int stride = b->format.blockAlign;
    const int length = b->length;
    Acc* w = static_cast<Acc*>(a.work);
    int pos = b->playPosition;
    int left = a.frames;
    while (left > 0) {
        if (pos >= length) {
            // A buffer started at its end contributes nothing.
            if (!b->loop || length <= 0) {
                EndBuffer(b);
                return;
            }
            pos = 0;
        }
        int run = length - pos < left ? length - pos : left;
        const uint8_t* p = data + std::size_t(pos) * stride;
        for (int i = 0; i < run; ++i, p += stride, w += 2) {
            int l, r;
            ReadFrame<Bits, Stereo>(p, a.byteToWord, a.slot, l, r);
            if constexpr (!Gain && sizeof(Acc) == 4 && Acc(0.5) == 0) {
                w[0] += l;
                w[1] += r;
            } else {
                Add<Acc, Gain>(w, l, r, a.gl, a.gr);
            }
        }
        pos += run;
        left -= run;
        if (pos >= length) {
            if (!b->loop) {
                EndBuffer(b);
                return;
            }
            pos = 0;
        }
    }
    b->playPosition = pos;
    b->fracPosition = pos;
}

// Linear interpolation between the frame at the position and the next one
// (frame 0 after the last for a looping buffer, silence otherwise).
template <int Bits, bool Stereo, class Acc, bool Gain>
void MixResampled(const MixArgs& a) {
    SoundBuffer* b = a.buffer;
    const uint8_t* data = b->wave->data;
    const int stride = b->format.blockAlign;
    const int length = b->length;
    Acc* w = static_cast<Acc*>(a.work);
    int pos = b->playPosition;
    double frac = b->fracPosition - pos;
    if (frac < 0 || frac >= 1) frac = 0;
    if (pos >= length) {
        if (!b->loop || length <= 0) {
            EndBuffer(b);
            return;
        }
        pos = 0;
    }
    // The current and next frames are read again only when the position moves.
    int cl = 0, cr = 0, nl = 0, nr = 0;
    auto load = [&] {
        ReadFrame<Bits, Stereo>(data + std::size_t(pos) * stride, a.byteToWord, a.slot, cl, cr);
        nl = nr = 0;
        if (pos + 1 < length) ReadFrame<Bits, Stereo>(data + std::size_t(pos + 1) * stride, a.byteToWord, a.slot, nl, nr);
        else if (b->loop) ReadFrame<Bits, Stereo>(data, a.byteToWord, a.slot, nl, nr);
    };
    load();
    for (int f = 0; f < a.frames; ++f, w += 2) {
        Add<Acc, Gain>(w, cl + (nl - cl) * frac, cr + (nr - cr) * frac, a.gl, a.gr);
        frac += a.step;
        if (frac < 1.0) continue;
        // Every whole sample passed at once: a step of thousands of samples
        // (a huge frequency) costs no more than a step of one. Taking the
        // whole part off is exact, as taking 1 off that many times would be.
        const WholePart whole = WholePartOf(frac);
        frac -= whole.value;
        if (whole.count >= int64_t(length - pos)) {
            if (!b->loop) {
                EndBuffer(b);
                return;
            }
            pos = int((int64_t(pos) + whole.count) % length);
        } else {
            pos += int(whole.count);
        }
        load();
    }
    b->playPosition = pos;
    b->fracPosition = pos + frac;
}

using MixFn = void (*)(const MixArgs&);

template <int Bits, bool Stereo, class Acc, bool Gain>
MixFn Pick(bool resample) {
    return resample ? &MixResampled<Bits, Stereo, Acc, Gain> : &MixPlain<Bits, Stereo, Acc, Gain>;
}

template <int Bits, bool Stereo>
MixFn PickAcc(bool floatWork, bool gain, bool resample) {
    if (floatWork) return Pick<Bits, Stereo, float, true>(resample);
    return gain ? Pick<Bits, Stereo, int32_t, true>(resample) : Pick<Bits, Stereo, int32_t, false>(resample);
}

MixFn PickMix(int bits, bool stereo, bool floatWork, bool gain, bool resample) {
    switch (bits) {
    case 8: return stereo ? PickAcc<8, true>(floatWork, gain, resample) : PickAcc<8, false>(floatWork, gain, resample);
    case 16: return stereo ? PickAcc<16, true>(floatWork, gain, resample) : PickAcc<16, false>(floatWork, gain, resample);
    case 24: return stereo ? PickAcc<24, true>(floatWork, gain, resample) : PickAcc<24, false>(floatWork, gain, resample);
    default: return nullptr;
    }
}

void MixOneBuffer(SoundBuffer* b, int frames, int outRate) {
    if (!b->wave || b->length <= 0) {
        EndBuffer(b);
        return;
    }
    MixArgs a{};
    a.buffer = b;
    a.work = g_Mixer.work;
    a.frames = frames;
    a.byteToWord = g_SoundSystem.byteToWord;
    // The slot of a 24-bit sample: its share of the frame, at least its 3
    // bytes (the buffer's format holds frames wide enough for the channels
    // read).
    a.slot = std::max(3, b->format.channels ? int(b->format.blockAlign) / int(b->format.channels) : 3);
    float gl = b->gain, gr = b->gain;
    const float c = b->panCoefficient;
    if (c > 0) gl *= 1.0f - c;
    if (c < 0) gr *= 1.0f + c;
    const bool floatWork = g_Mixer.workFloat != 0;
    if (floatWork) {
        gl *= 1.0f / 32768.0f;
        gr *= 1.0f / 32768.0f;
    }
    a.gl = gl;
    a.gr = gr;
    const bool gain = !(b->gain == 1.0f && c == 0.0f);
    // The rate a file claims is unsigned: one past the int range still
    // steps forward.
    const double dataRate = double(b->format.samplesPerSec);
    if (!b->resampling && dataRate != outRate) {
        b->resampling = 1;
        b->fracPosition = b->playPosition;
    }
    if (b->resampling) {
        a.step = dataRate / outRate;
        if (b->frequency > 0) a.step = a.step * b->frequency / dataRate;
    }
    MixFn fn = PickMix(b->format.bitsPerSample, b->format.channels >= 2, floatWork, gain, b->resampling != 0);
    if (!fn) {
        EndBuffer(b);
        return;
    }
    fn(a);
}

// Scales frames that clip to the limit, then lets the gain return to 1
// linearly over the release length. State carries over between calls.
template <class Acc>
void Limit(Acc* w, int frames) {
    constexpr bool isFloat = !(sizeof(Acc) == 4 && Acc(0.5) == 0);
    const float upper = isFloat ? 1.0f : 32767.0f;
    const float lower = isFloat ? -1.0f : -32768.0f;
    MixerState& m = g_Mixer;
    const int release = m.releaseFrames > 0 ? m.releaseFrames : 1;
    for (int i = 0; i < frames; ++i, w += 2) {
        float factor = 1.0f;
        if (m.limiterActive) factor = (1.0f - m.limiterGain) * float(m.limiterFrames) / float(release) + m.limiterGain;
        int clipped = 0;   // 1 left, 2 right: the side scaled exactly to its limit
        for (int side = 0; side < 2; ++side) {
            const float raw = float(w[side]);
            const float scaled = raw * factor;
            const bool over = isFloat ? scaled > 1.0f : scaled >= 32768.0f;
            if (over || scaled < lower) {
                factor = (over ? upper : lower) / raw;
                m.limiterActive = 1;
                m.limiterGain = factor;
                m.limiterFrames = 0;
                clipped = side + 1;
            }
        }
        if (!m.limiterActive) continue;
        for (int side = 0; side < 2; ++side) {
            if (clipped == side + 1) w[side] = Acc(w[side] > 0 ? upper : lower);
            else w[side] = Acc(float(w[side]) * factor);
        }
        if (++m.limiterFrames >= release) {
            m.limiterActive = 0;
            m.limiterFrames = 0;
        }
    }
}

inline void Put16(uint8_t* p, int v, const SoundMixerFormat& f) {
    if (f.validBits == 16) {
        int16_t s = int16_t(v);
        std::memcpy(p, &s, 2);
    } else if (f.validBits == 24 && f.containerBits == 24) {
        p[0] = 0;
        p[1] = uint8_t(v & 0xFF);
        p[2] = uint8_t((v >> 8) & 0xFF);
    } else if (f.validBits == 24) {
        uint32_t s = uint32_t(uint16_t(v)) << 8;
        std::memcpy(p, &s, 4);
    } else {
        uint32_t s = uint32_t(v) << 16;
        std::memcpy(p, &s, 4);
    }
}

void WriteOutput(uint8_t* lo, uint8_t* ro, int stride, int frames) {
    const SoundMixerFormat& f = g_SoundOutput.mixerFormat;
    const bool mono = f.channels == 1;
    if (g_Mixer.workFloat) {
        const float* w = static_cast<const float*>(g_Mixer.work);
        for (int i = 0; i < frames; ++i, w += 2, lo += stride, ro += stride) {
            if (mono) {
                float v = (w[0] + w[1]) * 0.5f;
                std::memcpy(lo, &v, 4);
            } else {
                std::memcpy(lo, &w[0], 4);
                std::memcpy(ro, &w[1], 4);
            }
        }
        return;
    }
    const int32_t* w = static_cast<const int32_t*>(g_Mixer.work);
    if (!mono && f.validBits == 16 && stride == 4 && ro == lo + 2) {
        // The common interleaved 16-bit stereo device.
        for (int i = 0; i < frames; ++i, w += 2, lo += 4) {
            int16_t s[2] = {int16_t(w[0]), int16_t(w[1])};
            std::memcpy(lo, s, 4);
        }
        return;
    }
    for (int i = 0; i < frames; ++i, w += 2, lo += stride, ro += stride) {
        if (mono) {
            Put16(lo, (w[0] + w[1]) >> 1, f);
        } else {
            Put16(lo, w[0], f);
            Put16(ro, w[1], f);
        }
    }
}

// Big-endian devices (some ASIO sample types) take each written sample
// with its bytes reversed.
void SwapOutputBytes(uint8_t* lo, uint8_t* ro, int stride, int frames) {
    const SoundMixerFormat& f = g_SoundOutput.mixerFormat;
    const int bytes = f.containerBits / 8;
    const bool mono = f.channels == 1;
    for (int i = 0; i < frames; ++i, lo += stride, ro += stride) {
        for (uint8_t* p : {lo, ro}) {
            if (mono && p == ro) break;
            for (int a = 0, b = bytes - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
        }
    }
}

} // namespace

int AllocMixerWorkBuffer(int floatFlag, int frames) {
    if (frames < 1) frames = 1;
    FreeMixerWorkBuffer();
    g_Mixer.workFloat = floatFlag ? 1 : 0;
    g_Mixer.work = TrackedAllocZeroed(std::size_t(frames) * 8, __FILE__, __LINE__);
    if (!g_Mixer.work) {
        g_Mixer.workFrames = 0;
        AddLogLine(L"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    g_Mixer.workFrames = frames;
    return 0;
}

void FreeMixerWorkBuffer() {
    TrackedFree(g_Mixer.work);
    g_Mixer.work = nullptr;
    g_Mixer.workFrames = 0;
}

void InitMixerLimiter(int releaseFrames) {
    g_Mixer.limiterActive = 0;
    g_Mixer.limiterGain = 1.0f;
    g_Mixer.limiterFrames = 0;
    g_Mixer.releaseFrames = releaseFrames > 0 ? releaseFrames : 1;
}

int MixSoundBuffers(void* leftOut, void* rightOut, int stride, int frames) {
    if (!g_SoundOutput.ownMixing || !g_SoundSystem.mixerLockReady || frames < 0 || !leftOut) return -1;
    TrackedLock* lock = SoundMixerLock();
    EnterTrackedLock(lock, __FILE__, __LINE__);
    if (frames > g_Mixer.workFrames || !g_Mixer.work) {
        void* grown = TrackedRealloc(g_Mixer.work, std::size_t(frames > 0 ? frames : 1) * 8, __FILE__, __LINE__);
        if (!grown) {
            LeaveTrackedLock(lock);
            AddLogLine(L"自前ミキシング処理用のメモリの確保に失敗しました\n");
            return -1;
        }
        g_Mixer.work = grown;
        g_Mixer.workFrames = frames > 0 ? frames : 1;
    }
    std::memset(g_Mixer.work, 0, std::size_t(g_Mixer.workFrames) * 8);

    const int outRate = g_SoundOutput.mixerFormat.samplesPerSec > 0 ? g_SoundOutput.mixerFormat.samplesPerSec : 44100;
    SoundSystemState& s = g_SoundSystem;
    for (ObjectListNode* n = s.mixerHead.next; n && n != &s.mixerTail;) {
        ObjectListNode* next = n->next;   // the buffer may leave the list
        MixOneBuffer(static_cast<SoundBuffer*>(n->object), frames, outRate);
        n = next;
    }

    if (g_Mixer.workFloat) Limit(static_cast<float*>(g_Mixer.work), frames);
    else Limit(static_cast<int32_t*>(g_Mixer.work), frames);
    WriteOutput(static_cast<uint8_t*>(leftOut), static_cast<uint8_t*>(rightOut ? rightOut : leftOut), stride,
                frames);
    if (g_SoundOutput.mixerBigEndian) SwapOutputBytes(static_cast<uint8_t*>(leftOut),
                                                      static_cast<uint8_t*>(rightOut ? rightOut : leftOut), stride, frames);
    g_Mixer.frameClock += frames;
    LeaveTrackedLock(lock);
    return 0;
}

} // namespace DuZiz
