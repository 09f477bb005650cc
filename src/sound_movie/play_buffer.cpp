// Play buffers: software wave data under own mixing, platform buffers
// through the output seam otherwise.
#include "sound_movie/play_buffer.h"
#include <climits>
#include <cmath>
#include <cstring>
#include "core/tracked_memory.h"
#include "sound_movie/mixer.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

bool OwnMixing() { return g_SoundOutput.ownMixing != 0; }
const SoundOutputBackend* Backend() { return GetSoundOutputBackend(); }

// Yields null until the mixer lock is marked ready, so the calls below can pass the result on
// without testing it first.
TrackedLock* MixerLockOrNull() { return g_SoundSystem.mixerLockReady ? SoundMixerLock() : nullptr; }

// The header size is rounded up to a multiple of 16, so a 24-byte header counts as 32.
constexpr std::size_t kWaveHeaderBytes = (sizeof(SoftwareWaveData) + 15) & ~std::size_t(15);

} // namespace

// One block holds the header, the samples and the optional second area, so freeing the header
// pointer frees them together. A size of 0 or less is refused, and the caller receives the first
// reference.
SoftwareWaveData* AllocSoftwareWaveData(int size, int secondAreaBytes) {
    if (size <= 0 || secondAreaBytes < 0) return nullptr;
    // The sample area is padded to a multiple of 16, which puts the second area on a 16-byte
    // boundary too: 100 bytes take 112.
    const std::size_t first = (std::size_t(size) + 15) & ~std::size_t(15);
    auto* block = static_cast<uint8_t*>(TrackedAllocZeroed(
        first + std::size_t(secondAreaBytes) + kWaveHeaderBytes + 16, __FILE__, __LINE__));
    if (!block) return nullptr;
    auto* wave = reinterpret_cast<SoftwareWaveData*>(block);
    // Rounding up moves the start of the samples by at most 15 bytes, which the 16 spare bytes in
    // the allocation cover.
    uintptr_t at = (reinterpret_cast<uintptr_t>(block) + kWaveHeaderBytes + 15) & ~uintptr_t(15);
    wave->data = reinterpret_cast<uint8_t*>(at);
    wave->secondArea = secondAreaBytes > 0 ? wave->data + first : nullptr;
    wave->size = size;
    wave->refCount = 1;
    return wave;
}

// The buffer's pointer is cleared before the count goes down, so a second call on the same buffer
// finds null and does nothing. The count is a plain int; ReleaseSoundBuffer lowers it under the
// mixer lock.
void DropSoftwareWaveData(SoundBuffer* buffer) {
    SoftwareWaveData* wave = buffer->wave;
    buffer->wave = nullptr;
    if (wave && --wave->refCount <= 0) TrackedFree(wave);
}

namespace {

SoftwareWaveData* AllocWaveData(int size) { return AllocSoftwareWaveData(size, 0); }
void DropWaveData(SoundBuffer* buffer) { DropSoftwareWaveData(buffer); }

// What the mixer can read: 8-, 16- or 24-bit samples, at least one
// channel, frames large enough for the channels it reads.
bool MixableFormat(const SoundWaveFormat& f) {
    if (f.channels < 1 || f.samplesPerSec == 0) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24) return false;
    // Beyond two channels just the first two count: 16-bit sound with six channels needs a
    // blockAlign of at least 2 x 2 = 4.
    int read = (f.channels >= 2 ? 2 : 1) * (f.bitsPerSample / 8);
    return f.blockAlign >= read;
}

// The rate a file claims is unsigned; one past the int range is still far
// above every frequency and runs the clock forward.
int64_t DataRate(const SoundBuffer* b) { return int64_t(b->format.samplesPerSec); }

} // namespace

// The record must have `valid` at 0 on entry, so a live buffer has to be released before it is
// made again. With a source, the format argument is ignored and the source's format is used.
int CreateSoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source,
                      int option, int streamFlag, int is3D) {
    if (!buffer || buffer->valid) return -1;
    if (source && !source->valid) return -1;
    // The conditional yields a temporary that the reference keeps alive, so f is a copy and not a
    // view of either format. A null format without a source gives a zeroed one, which the next
    // line refuses.
    const SoundWaveFormat& f = source ? source->format : (format ? *format : SoundWaveFormat{});
    // At least one whole frame is required, and a blockAlign of 0 has to be refused because the
    // length is later divided by it.
    if (!source && (!format || f.blockAlign == 0 || byteSize < int(f.blockAlign))) return -1;
    if (OwnMixing() && !MixableFormat(f)) return -1;
    buffer->createOption = option;
    buffer->streamFlag = streamFlag;
    buffer->is3D = is3D ? 1 : 0;

    if (OwnMixing()) {
        if (source) {
            if (!source->wave) return -1;
            buffer->wave = source->wave;
            // Both buffers now read the same samples; the extra count keeps them alive until the
            // last of the sharing buffers is released.
            buffer->wave->refCount++;
        } else {
            buffer->wave = AllocWaveData(byteSize);
            if (!buffer->wave) return -1;
        }
    } else {
        const SoundOutputBackend* be = Backend();
        if (!be || !be->createBuffer || be->createBuffer(buffer, byteSize, &f, source) < 0) return -1;
    }

    // Playback state starts fresh even for a copy: it begins at frame 0 outside the mixer list,
    // whatever its source is doing.
    buffer->playing = 0;
    buffer->playPosition = 0;
    buffer->fracPosition = 0.0;
    buffer->resampling = 0;
    buffer->loop = 0;
    buffer->panCoefficient = 0.0f;
    buffer->gain = 1.0f;
    buffer->clockOriginValid = 0;
    buffer->clockOrigin = 0;
    buffer->frequencyChanged = 0;
    buffer->inMixerList = 0;
    if (source) {
        buffer->pan = source->pan;
        std::memcpy(buffer->volume, source->volume, sizeof buffer->volume);
        buffer->frequency = source->frequency;
        buffer->length = source->length;
        buffer->format = source->format;
        UpdateSoundBufferGains(buffer);
    } else {
        buffer->pan = 0;
        for (int& v : buffer->volume) v = 0;
        buffer->frequency = -1;
        // The length counts whole frames and drops a partial one at the end: 1003 bytes with a
        // blockAlign of 4 give 250.
        buffer->length = byteSize / f.blockAlign;
        buffer->format = f;
    }
    if (buffer->is3D) {
        // The program makes no 3D buffer; one made here starts at the
        // listener with the default radius, a copy where its source is.
        buffer->radius3D = source ? source->radius3D : 14.0f;
        for (int i = 0; i < 3; ++i) {
            buffer->position3D[i] = source ? source->position3D[i] : 0.0f;
            buffer->velocity3D[i] = source ? source->velocity3D[i] : 0.0f;
        }
        buffer->factor3D[0] = source ? source->factor3D[0] : 1.0f;
        buffer->factor3D[1] = source ? source->factor3D[1] : 0.0f;
        buffer->changed3D = 0;
    }
    // This is set last, so a creation that failed above leaves a buffer the other calls refuse.
    buffer->valid = 1;
    return 0;
}

// A null source is refused here because CreateSoundBuffer would take it as a request for new,
// zeroed data. The byte size is rebuilt from the frame count, so it covers whole frames.
int DuplicateSoundBuffer(SoundBuffer* buffer, SoundBuffer* source, int is3D) {
    if (!source || !source->valid) return -1;
    return CreateSoundBuffer(buffer, source->length * source->format.blockAlign, &source->format, source,
                             source->createOption, source->streamFlag, is3D);
}

// Playback stops first, then the platform object goes, and the shared samples are dropped last.
// Afterwards `valid` is 0 and the record can be created again.
int ReleaseSoundBuffer(SoundBuffer* buffer) {
    if (!buffer || !buffer->valid) return -1;
    if (IsSoundBufferPlaying(buffer) == 1) StopSoundBuffer(buffer, 0);
    if (buffer->platform) {
        const SoundOutputBackend* be = Backend();
        if (be && be->releaseBuffer) be->releaseBuffer(buffer);
        buffer->platform = nullptr;
    }
    {
        // The mixer reads listed buffers under this lock, so unlinking and dropping the samples in
        // one locked step keeps it from reading freed data. The list flag is tested separately
        // because a buffer can be listed while its playing flag is 0.
        SoundLockScope guard(MixerLockOrNull(), __FILE__, __LINE__);
        if (buffer->inMixerList) {
            UnlinkObjectListNode(&buffer->mixerNode);
            buffer->inMixerList = 0;
        }
        DropWaveData(buffer);
    }
    buffer->valid = 0;
    return 0;
}

int HasSoundBufferOutput(const SoundBuffer* buffer) {
    if (!buffer || !buffer->valid) return 0;
    return OwnMixing() || buffer->platform ? 1 : 0;
}

// Under own mixing, playing means being in the mixer's list with `playing` set. Calling it again
// on a listed buffer updates the loop flag and leaves the position and the clock origin alone.
int PlaySoundBuffer(SoundBuffer* buffer, int loop) {
    if (!buffer || !buffer->valid) return -1;
    // 3D changes made while the buffer was silent were just flagged by After3DChange, and they
    // take effect here before the first sample is mixed.
    if (buffer->is3D && buffer->changed3D) ApplySoundBuffer3D(buffer);
    if (!OwnMixing()) {
        buffer->loop = loop;
        const SoundOutputBackend* be = Backend();
        return be && be->playBuffer ? be->playBuffer(buffer, loop) : -1;
    }
    if (!buffer->wave) return -1;
    SoundLockScope guard(MixerLockOrNull(), __FILE__, __LINE__);
    buffer->loop = loop;
    if (!buffer->inMixerList) {
        AppendObjectListNode(&g_SoundSystem.mixerHead, &buffer->mixerNode, buffer);
        buffer->inMixerList = 1;
        // A mixer format without a rate falls back to 1 to keep the division below defined.
        double outRate = g_SoundOutput.mixerFormat.samplesPerSec > 0 ? g_SoundOutput.mixerFormat.samplesPerSec : 1;
        // The origin is the point on the output clock, in data frames, at which frame 0 would have
        // played. With 96000 frames mixed at 48000 Hz, 44100 Hz data and a play position of 100,
        // it is 88200 - 100 = 88100; GetSoundBufferPosition subtracts it again to find the frame
        // being heard.
        buffer->clockOrigin = int64_t(double(g_Mixer.frameClock) * DataRate(buffer) / outRate - buffer->playPosition);
        buffer->clockOriginValid = 1;
    }
    buffer->playing = 1;
    return 0;
}

// Under own mixing the play position is kept, so a later play goes on from the same frame. The
// flag matters to the back end alone.
int StopSoundBuffer(SoundBuffer* buffer, int flag) {
    if (!buffer || !buffer->valid) return -1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        return be && be->stopBuffer ? be->stopBuffer(buffer, flag) : -1;
    }
    SoundLockScope guard(MixerLockOrNull(), __FILE__, __LINE__);
    if (buffer->inMixerList) {
        UnlinkObjectListNode(&buffer->mixerNode);
        buffer->inMixerList = 0;
    }
    buffer->playing = 0;
    return 0;
}

int IsSoundBufferPlaying(const SoundBuffer* buffer) {
    if (!buffer || !buffer->valid) return -1;
    if (OwnMixing()) return buffer->playing ? 1 : 0;
    const SoundOutputBackend* be = Backend();
    return be && be->isBufferPlaying ? be->isBufferPlaying(buffer) : -1;
}

// The regions point straight into the sample memory, and the mixer lock is not held between this
// call and the unlock.
int LockSoundBuffer(SoundBuffer* buffer, int offset, int size, SoundBufferRegion* first, SoundBufferRegion* second) {
    if (!buffer || !buffer->valid || !first || !second) return -1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        const int r = be && be->lockBuffer ? be->lockBuffer(buffer, offset, size, first, second) : -1;
        // This special result means the back end keeps the buffer's samples in software, so the
        // regions are worked out from the wave data below.
        if (r != kPlatformBufferInSoftware) return r;
    }
    if (!buffer->wave) return -1;
    const int align = buffer->format.blockAlign;
    const int total = buffer->length * align;
    // Offsets are frame cursors; anything else would split a frame.
    if (offset < 0 || offset >= total || offset % align != 0 || size < 0 || size > total) return -1;
    const int a = offset / align;
    const int n = size / align;
    uint8_t* data = buffer->wave->data;
    first->data = data + offset;
    // The range runs past the end and wraps. With 1000 frames of 4 bytes, offset 3600 and size
    // 800, a is 900 and n is 200, so the first region gets 400 bytes and the second the other 400
    // from the start of the data.
    if (a + n > buffer->length) {
        first->bytes = (buffer->length - a) * align;
        second->data = data;
        second->bytes = (a + n - buffer->length) * align;
    } else {
        // A size that is no multiple of the frame can reach past the end although its whole frames
        // fit: 402 bytes at offset 3600 of 4000 are cut to 400.
        first->bytes = size < total - offset ? size : total - offset;
        second->data = nullptr;
        second->bytes = 0;
    }
    return 0;
}

int UnlockSoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second) {
    if (!buffer || !buffer->valid) return -1;
    // The caller wrote directly into the samples, so there is nothing to hand back.
    if (OwnMixing()) return 0;
    const SoundOutputBackend* be = Backend();
    return be && be->unlockBuffer ? be->unlockBuffer(buffer, first, second) : -1;
}

// The new rate is stored before the back end is asked, so the stored value stays even when that
// call fails.
int SetSoundBufferFrequency(SoundBuffer* buffer, int hz) {
    if (!buffer || !buffer->valid || hz < 0) return -1;
    buffer->frequency = hz == 0 ? -1 : hz;
    // Another rate than the data's own needs a fractional cursor, which starts from the
    // whole-frame position.
    if (hz > 0 && hz != DataRate(buffer)) {
        buffer->fracPosition = buffer->playPosition;
        buffer->resampling = 1;
    } else if (std::fabs(buffer->fracPosition - buffer->playPosition) < 0.0001) {
        buffer->resampling = 0;
    }
    // From here on GetSoundBufferPosition stops using the device clock for this buffer. Setting
    // the old rate again does not undo that; creating the buffer anew does.
    buffer->frequencyChanged = 1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        return be && be->setBufferFrequency ? be->setBufferFrequency(buffer, hz) : -1;
    }
    return 0;
}

int GetSoundBufferFrequency(const SoundBuffer* buffer) {
    if (!buffer || !buffer->valid) return -1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        if (be && be->getBufferFrequency) {
            int hz = be->getBufferFrequency(buffer);
            // A result that is not positive, or the software marker, is no rate; the stored
            // frequency answers instead.
            if (hz > 0 && hz != kPlatformBufferInSoftware) return hz;
        }
    }
    if (buffer->frequency > 0) return buffer->frequency;
    // Answered as an int: a rate past its range reads as the largest int,
    // never as a negative value or the failure value.
    const int64_t rate = DataRate(buffer);
    return rate > INT_MAX ? INT_MAX : int(rate);
}

void UpdateSoundBufferGains(SoundBuffer* buffer) {
    // Only channel 0 of the eight volumes enters the mix; a 3D buffer is
    // further lowered by its distance and cone.
    int volume = buffer->volume[0];
    // Hundredths of a decibel become a linear factor: -2000 is -20 dB and gives 0.1, and 0 gives
    // 1.0. From -10000 down the result is exact silence. There is no upper limit, so a positive
    // volume amplifies.
    buffer->gain = volume >= -9999 ? std::pow(10.0f, float(volume) / 2000.0f) : 0.0f;
    if (buffer->is3D) buffer->gain *= buffer->factor3D[0];
    int pan = buffer->pan;
    if (pan <= -10000) buffer->panCoefficient = -1.0f;
    else if (pan >= 10000) buffer->panCoefficient = 1.0f;
    else if (pan == 0) buffer->panCoefficient = 0.0f;
    else {
        // The pan uses the same decibel scale and keeps its sign: -2000 gives 1 - 0.1 = 0.9 and so
        // a coefficient of -0.9.
        float c = 1.0f - std::pow(10.0f, -float(pan < 0 ? -pan : pan) / 2000.0f);
        buffer->panCoefficient = pan < 0 ? -c : c;
    }
}

namespace {
// The setters store their value before calling this, so a failure of the back end is reported
// while the new value remains in the buffer.
int ApplyVolumePan(SoundBuffer* buffer) {
    if (OwnMixing()) {
        UpdateSoundBufferGains(buffer);
        return 0;
    }
    const SoundOutputBackend* be = Backend();
    return be && be->applyBufferVolumePan ? be->applyBufferVolumePan(buffer) : -1;
}
} // namespace

int SetSoundBufferPan(SoundBuffer* buffer, int pan) {
    if (!buffer || !buffer->valid) return -1;
    // A pan outside the range is clamped rather than refused, so 15000 is stored as 10000.
    buffer->pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    return ApplyVolumePan(buffer);
}

int GetSoundBufferPan(const SoundBuffer* buffer) { return buffer && buffer->valid ? buffer->pan : -1; }

int SetSoundBufferVolumeAll(SoundBuffer* buffer, int hundredthsDb) {
    if (!buffer || !buffer->valid) return -1;
    for (int& v : buffer->volume) v = hundredthsDb;
    return ApplyVolumePan(buffer);
}

int SetSoundBufferChannelVolume(SoundBuffer* buffer, int channel, int hundredthsDb) {
    if (!buffer || !buffer->valid || channel < 0 || channel >= kSoundChannelVolumes) return -1;
    buffer->volume[channel] = hundredthsDb;
    return ApplyVolumePan(buffer);
}

int GetSoundBufferChannelVolume(const SoundBuffer* buffer, int channel, int* out) {
    if (!buffer || !buffer->valid || !out || channel < 0 || channel >= kSoundChannelVolumes) return -1;
    *out = buffer->volume[channel];
    return 0;
}

// The write position is the mixer's cursor, which runs ahead of the sound; the play position is
// moved back to what the device has reached when its clock can be used. Otherwise both are the
// same.
int GetSoundBufferPosition(const SoundBuffer* buffer, int* playBytes, int* writeBytes) {
    if (!buffer || !buffer->valid) return -1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        const int r = be && be->getBufferPosition ? be->getBufferPosition(buffer, playBytes, writeBytes) : -1;
        if (r != kPlatformBufferInSoftware) return r;
    }
    const int align = buffer->format.blockAlign;
    const int written = buffer->playPosition * align;
    int played = written;
    uint64_t devicePosition = 0, deviceFrequency = 0;
    // The device clock tells what is being heard; it serves only buffers
    // whose frequency was never set, since a rate change breaks the link
    // between device frames and data frames.
    if (buffer->playing && buffer->clockOriginValid && !buffer->frequencyChanged &&
        GetSoundOutputClockPosition(&devicePosition, &deviceFrequency) == 0 && deviceFrequency > 0) {
        // The device position is converted to data frames: 48000 at a clock frequency of 48000 is
        // one second, or 44100 frames of 44100 Hz data.
        int64_t now = int64_t(double(devicePosition) * DataRate(buffer) / double(deviceFrequency));
        int64_t since = now - buffer->clockOrigin;
        // A negative distance means the device has not reached this sound's start yet. Past the
        // end a looping buffer wraps, so 2500 frames into a length of 1000 reads as 500, while one
        // that does not loop stays at its end.
        if (since < 0) played = 0;
        else if (since < buffer->length) played = int(since) * align;
        else if (buffer->loop && buffer->length > 0) played = int(since % buffer->length) * align;
        else played = buffer->length * align;
    }
    if (playBytes) *playBytes = played;
    if (writeBytes) *writeBytes = written;
    return 0;
}

int SetSoundBufferPosition(SoundBuffer* buffer, int bytes) {
    if (!buffer || !buffer->valid || bytes < 0) return -1;
    // A byte offset inside a frame is rounded down to that frame under own mixing, while the back
    // end gets the bytes as given. A position equal to the length is refused.
    const int sample = bytes / buffer->format.blockAlign;
    if (sample >= buffer->length) return -1;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        return be && be->setBufferPosition ? be->setBufferPosition(buffer, bytes) : -1;
    }
    SoundLockScope guard(MixerLockOrNull(), __FILE__, __LINE__);
    buffer->playPosition = sample;
    buffer->fracPosition = sample;
    // The fractional cursor was just put on a whole frame, so at the data's own rate there is
    // nothing left to resample.
    if (buffer->frequency == -1 || buffer->frequency == DataRate(buffer)) buffer->resampling = 0;
    // The origin was derived from the old position. Until a play puts the buffer into the mixer
    // list again, GetSoundBufferPosition reports the mixer's cursor instead.
    buffer->clockOriginValid = 0;
    return 0;
}

void ComputeSoundBuffer3DFactors(const float position[3], float radius, float factors[2]) {
    const SoundListener3D& l = g_SoundOutput.listener;
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = position[i] - l.position[i];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The floor avoids a division by zero for a buffer right at the listener. There `along` and
    // `side` come out as 0 and the attenuation as 1.
    const float distance = length > 1e-13f ? length : 1e-13f;
    // The volume falls in a straight line to 0 at the radius: distance 3.5 of 14 leaves 0.75.
    const float attenuation = distance >= radius ? 0.0f : 1.0f - distance / radius;
    float along = (d[0] * l.front[0] + d[1] * l.front[1] + d[2] * l.front[2]) / distance;
    // Rounding can push the cosine slightly past 1, where acos would return NaN. The value is a
    // cosine only while the listener's front vector has length 1.
    along = along < -1.0f ? -1.0f : along > 1.0f ? 1.0f : along;
    // The cone angles are full openings, so the angle off the axis is doubled: a buffer exactly to
    // the side, at 90 degrees, counts as 180.
    const float angle = 2.0f * std::acos(along);
    float cone;
    if (angle <= l.innerAngle) cone = l.innerVolume;
    else if (angle >= l.outerAngle) cone = l.outerVolume;
    else cone = l.innerVolume + (l.outerVolume - l.innerVolume) * (angle - l.innerAngle) / (l.outerAngle - l.innerAngle);
    float side = d[0] / distance;   // the listener's right is (1, 0, 0)
    side = side < -0.8f ? -0.8f : side > 0.8f ? 0.8f : side;
    factors[0] = cone * attenuation;
    factors[1] = side;
}

namespace {

bool Valid3D(const SoundBuffer* b) { return b && b->valid && b->is3D; }

// Stores the components that changed by 0.001 or more; true when any did.
bool Store3D(float* stored, const float* values, int count) {
    bool changed = false;
    for (int i = 0; i < count; ++i)
        if (std::fabs(values[i] - stored[i]) >= 0.001f) changed = true;
    if (changed)
        for (int i = 0; i < count; ++i) stored[i] = values[i];
    return changed;
}

// A silent buffer just keeps the flag, and PlaySoundBuffer applies the change when it starts.
int After3DChange(SoundBuffer* buffer) {
    buffer->changed3D = 1;
    return IsSoundBufferPlaying(buffer) == 1 ? ApplySoundBuffer3D(buffer) : 0;
}

} // namespace

int SetSoundBuffer3DPosition(SoundBuffer* buffer, const float position[3]) {
    if (!Valid3D(buffer) || !position) return -1;
    if (!Store3D(buffer->position3D, position, 3)) return 0;
    const SoundOutputBackend* be = Backend();
    if (!OwnMixing() && be && be->setBuffer3DPosition) be->setBuffer3DPosition(buffer, buffer->position3D);
    return After3DChange(buffer);
}

int SetSoundBuffer3DRadius(SoundBuffer* buffer, float radius) {
    // Written as a negated comparison, the test also refuses NaN. A radius above 0 is needed
    // because the attenuation divides by it.
    if (!Valid3D(buffer) || !(radius > 0.0f)) return -1;
    if (!Store3D(&buffer->radius3D, &radius, 1)) return 0;
    const SoundOutputBackend* be = Backend();
    if (!OwnMixing() && be && be->setBuffer3DRadius) be->setBuffer3DRadius(buffer, buffer->radius3D);
    return After3DChange(buffer);
}

// Under own mixing the velocity is stored but enters neither factor, so there it has no audible
// effect.
int SetSoundBuffer3DVelocity(SoundBuffer* buffer, const float velocity[3]) {
    if (!Valid3D(buffer) || !velocity) return -1;
    if (!Store3D(buffer->velocity3D, velocity, 3)) return 0;
    const SoundOutputBackend* be = Backend();
    if (!OwnMixing() && be && be->setBuffer3DVelocity) be->setBuffer3DVelocity(buffer, buffer->velocity3D);
    return After3DChange(buffer);
}

int ApplySoundBuffer3D(SoundBuffer* buffer) {
    if (!Valid3D(buffer)) return -1;
    // The flag is cleared before the work, so a failing back end is not asked again at the next
    // play unless something changes.
    buffer->changed3D = 0;
    if (!OwnMixing()) {
        const SoundOutputBackend* be = Backend();
        return be && be->applyBuffer3D ? be->applyBuffer3D(buffer) : 0;
    }
    // The factors must be computed before the gains, because UpdateSoundBufferGains multiplies the
    // gain by the first of them.
    ComputeSoundBuffer3DFactors(buffer->position3D, buffer->radius3D, buffer->factor3D);
    UpdateSoundBufferGains(buffer);
    return 0;
}

int CheckIdleSoundVoice(SoundBuffer* buffer) {
    if (!buffer || !buffer->valid || OwnMixing()) return -1;
    const SoundOutputBackend* be = Backend();
    return be && be->checkIdleVoice ? be->checkIdleVoice(buffer) : -1;
}

} // namespace DuZiz
