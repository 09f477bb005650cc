// XAudio2 output: open (2.8, else 2.7), the reverb table, source voices
// fed by their callbacks, the buffer operations and 3D through X3DAudio.
#include "sound_movie/sound_output_xaudio2.h"
#include "core/win_api.h"
#include <xaudio2.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>
#include "core/clocks.h"
#include "core/log.h"
#include "sound_movie/play_buffer.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {

namespace {

// The X3DAudio interface this output calls (its functions are cdecl).
struct X3DVector {
    float x, y, z;
};
// Pairs of values for inside the inner and outside the outer angle. Each buffer keeps one for its
// emitter; the listener's is built anew in ApplyXAudio2Sound3D.
struct X3DCone {
    float innerAngle, outerAngle, innerVolume, outerVolume, innerLpf, outerLpf, innerReverb, outerReverb;
};
// The cone is borrowed: it has to live as long as the calculate call that reads it.
struct X3DListener {
    X3DVector front, top, position, velocity;
    X3DCone* cone;
};
// Distance is relative and gets multiplied by the emitter's curveDistanceScaler: 0.25 with a
// scaler of 14 lies 3.5 units away.
struct X3DCurvePoint {
    float distance, setting;
};
struct X3DCurve {
    X3DCurvePoint* points;
    UINT32 pointCount;
};
// Its address goes straight to X3DAudio, so the order and types of the fields must stay. The
// pointers lead into the owning XAudio2Buffer, which makes a plain copy of this struct incomplete
// until InitXAudio2Sound3D has set them again.
struct X3DEmitter {
    X3DCone* cone;
    X3DVector front, top, position, velocity;
    float innerRadius, innerRadiusAngle;
    UINT32 channelCount;
    float channelRadius;
    float* channelAzimuths;
    X3DCurve *volumeCurve, *lfeCurve, *lpfDirectCurve, *lpfReverbCurve, *reverbCurve;
    float curveDistanceScaler, dopplerScaler;
};
// The caller supplies matrix and the two channel counts, with room for their product in floats;
// the values from lpfDirect on are results.
struct X3DDspSettings {
    float* matrix;
    float* delayTimes;
    UINT32 sourceChannels, destinationChannels;
    float lpfDirect, lpfReverb, reverbLevel, dopplerFactor, emitterAngle, distance, emitterVelocity,
        listenerVelocity;
};
constexpr UINT32 kX3DMatrix = 0x1, kX3DLpfDirect = 0x4, kX3DLpfReverb = 0x8, kX3DReverb = 0x10, kX3DDoppler = 0x20,
                 kX3DRedirectToLfe = 0x20000;
// Size of X3DAudio's opaque handle, which x3dInitialize fills and x3dCalculate reads back
// unchanged.
constexpr int kX3DHandleBytes = 20;
// In metres per second, which fixes the units: positions are metres and velocities metres per
// second.
constexpr float kSpeedOfSound = 343.5f;
constexpr DWORD kSpeakerLowFrequency = 0x8;

using XAudio2CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
using CreateEffectFn = HRESULT(WINAPI*)(IUnknown**);
using X3DInitializeFn = void(__cdecl*)(UINT32, float, BYTE*);
using X3DCalculateFn = void(__cdecl*)(const BYTE*, const X3DListener*, const X3DEmitter*, UINT32, X3DDspSettings*);

constexpr GUID kClsidXAudio27 = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
constexpr GUID kIidXAudio27 = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};
constexpr GUID kClsidAudioReverb27 = {0x6a93130e, 0x1d53, 0x41d1, {0xa9, 0xcf, 0xe7, 0x58, 0x80, 0x0b, 0xb1, 0x79}};
constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// An environment in I3DL2 terms, and the native reverb parameters of
// XAudio2 (2.7 ends after roomSize; 2.8 adds the late-field switch).
struct I3dl2Reverb {
    // Levels are in millibels, times in seconds, diffusion and density in percent. ConvertI3dl2
    // turns each into the native unit.
    float wetDryMix;
    int room, roomHf;
    float roomRolloff, decayTime, decayHfRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay, diffusion, density, hfReference;
};
#pragma pack(push, 1)
// Handed to the effect as raw bytes. Up to roomSize it takes 4 + 4 + 12 + 32 = 52 bytes, the size
// passed for 2.7; the BOOL makes it 56 for 2.8.
struct NativeReverb {
    float wetDryMix;
    UINT32 reflectionsDelay;
    BYTE reverbDelay, rearDelay, positionLeft, positionRight, positionMatrixLeft, positionMatrixRight;
    BYTE earlyDiffusion, lateDiffusion, lowEqGain, lowEqCutoff, highEqGain, highEqCutoff;
    float roomFilterFreq, roomFilterMain, roomFilterHf, reflectionsGain, reverbGain, decayTime, density, roomSize;
    BOOL disableLateField;
};
#pragma pack(pop)
// Parameters are copied out by this size in CopyDefaultReverbParams, so the constant callers see
// has to match the struct.
static_assert(sizeof(NativeReverb) == kXAudio2ReverbParamBytes, "native reverb parameters");

// The environments: forest, default and generic first, plate last.
const I3dl2Reverb kPresets[kXAudio2ReverbPresets] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},     // forest
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},    // default
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},      // generic
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},     // padded cell
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},       // room
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},      // bathroom
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},   // living room
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},        // stone room
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},      // auditorium
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},       // concert hall
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},         // cave
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},       // arena
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},     // hangar
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},   // carpeted hallway
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},      // hallway
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},      // stone corridor
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},       // alley
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},     // city
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},    // mountains
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},    // quarry
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},    // plain
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},       // parking lot
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},         // sewer pipe
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},     // underwater
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},       // small room
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},     // medium room
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},    // large room
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},     // medium hall
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},    // large hall
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},             // plate
};

// The conversion of an I3DL2 environment to the native parameters: the
// high-frequency decay ratio becomes an EQ step on the side it lowers,
// delays go to milliseconds within the native limits (300 and 85 ms),
// levels from millibels to decibels.
NativeReverb ConvertI3dl2(const I3dl2Reverb& in) {
    NativeReverb n{};
    n.rearDelay = 5;
    n.positionLeft = n.positionRight = 6;
    n.positionMatrixLeft = n.positionMatrixRight = 27;
    n.roomSize = 100.0f;
    n.lowEqCutoff = 4;
    n.highEqCutoff = 6;
    // Millibels to decibels: -1000 becomes -10.0.
    n.roomFilterMain = float(in.room) / 100.0f;
    n.roomFilterHf = float(in.roomHf) / 100.0f;
    // A ratio of 1 or more means that the highs outlast the lows: the low band is lowered and the
    // decay time stretched. Cave: 2.91 * 1.30 = 3.783 s, with a step of int(-0.46) = 0.
    if (in.decayHfRatio >= 1.0f) {
        int step = int(-4.0 * std::log10(double(in.decayHfRatio)));
        if (step < -8) step = -8;
        // 8 stands for no change and each step below it for one decibel less, so the limit of -8
        // keeps the byte from going under 0.
        n.lowEqGain = BYTE(step < 0 ? step + 8 : 8);
        n.highEqGain = 8;
        n.decayTime = in.decayTime * in.decayHfRatio;
    } else {
        // Example, sewer pipe: 4 * log10(0.14) is about -3.41, truncated to -3, which gives a high
        // gain of 5 and leaves the decay time at 2.81 s.
        int step = int(4.0 * std::log10(double(in.decayHfRatio)));
        if (step < -8) step = -8;
        n.lowEqGain = 8;
        n.highEqGain = BYTE(step < 0 ? step + 8 : 8);
        n.decayTime = in.decayTime;
    }
    float reflections = in.reflectionsDelay * 1000.0f;
    // Keeps the delay from 1 to 299 ms: the mountains' 0.300 s would be 300 and becomes 299.
    if (reflections >= 300.0f) reflections = 299.0f;
    else if (reflections <= 1.0f) reflections = 1.0f;
    n.reflectionsDelay = UINT32(reflections);
    float reverb = in.reverbDelay * 1000.0f;
    // The same at the upper end of the late reverb: the forest's 0.088 s is 88 ms and becomes 84.
    if (reverb >= 85.0f) reverb = 84.0f;
    n.reverbDelay = BYTE(reverb);
    n.reflectionsGain = float(in.reflections) / 100.0f;
    n.reverbGain = float(in.reverb) / 100.0f;
    // Percent to a scale of 0 to 15, truncated: 79 gives 11.85 and so 11, 100 gives 15.
    n.earlyDiffusion = BYTE(15.0f * in.diffusion / 100.0f);
    n.lateDiffusion = n.earlyDiffusion;
    n.density = in.density;
    n.roomFilterFreq = in.hfReference;
    n.wetDryMix = in.wetDryMix;
    n.disableLateField = FALSE;
    return n;
}

class VoiceCallback;

// The platform object of a play buffer.
struct XAudio2Buffer {
    IXAudio2SourceVoice* voice;
    IXAudio2SubmixVoice* submix;
    VoiceCallback* callback;
    // One owned reference, released in DestroyVoices after the submix voice that uses the effect.
    IUnknown* reverb;
    NativeReverb reverbParams;
    int channels;                   // the voice's: a mono source plays as stereo
    // The next frame to hand to the voice. It runs ahead of the buffer's playPosition, which
    // catches up when a piece ends.
    volatile LONG submitPosition;   // samples
    // Raised by the play call and lowered by a stop or by Feed at the end of the sound, thus from
    // two threads.
    volatile LONG playing;
    // Submitted minus ended is the number of pieces still queued in the voice.
    volatile LONG submitted, ended;
    X3DCone cone;
    // The curves and the emitter below point into these arrays, so the struct must not move once
    // InitXAudio2Sound3D has run.
    X3DCurvePoint volumePoints[2], lfePoints[3], reverbPoints[3];
    X3DCurve volumeCurve, lfeCurve, reverbCurve;
    float azimuths[8];              // all channels at the emitter's centre
    X3DEmitter emitter;
    int emitterReady;
    // Results of the last 3D calculation, kept for GetXAudio2BufferInfo.
    float dopplerFactor, reverbLevel;
    // When the voice last stopped (millisecond clock) while it is held
    // after that stop; cleared by a play and once the hold is over.
    volatile LONG stopTime;
    volatile LONG held;
};

// A stopped 3D voice stays in use this long so that its reverb can ring on.
constexpr int kVoiceHoldMs = 3000;

// The voice stopped: its hold starts now.
void MarkStopped(XAudio2Buffer* x) {
    // The time is stored before held is raised, because CheckXAudio2SoundVoice reads stopTime as
    // soon as it sees held.
    InterlockedExchange(&x->stopTime, LONG(g_XAudio2VoiceClock()));
    InterlockedExchange(&x->held, 1);
}

// Zeroed means closed. An open output has exactly one of engine and engine27 set, and the code
// picks the version's path by testing them or version.
struct XAudio2State {
    HMODULE module;                 // XAudio2_8.dll
    HMODULE x3dModule;              // X3DAudio1_7.dll (2.7 path)
    XAudio2CreateFn create;
    CreateEffectFn createVolumeMeter, createReverb;
    X3DInitializeFn x3dInitialize;
    X3DCalculateFn x3dCalculate;
    IXAudio2* engine;               // 2.8
    IXAudio27* engine27;            // 2.7
    IXAudio2MasteringVoice* master; // one voice type serves both versions
    int version;
    // Mask and count are filled in by FinishXAudio2Output, not by the open; until then the count
    // is 0 and 3D calculation refuses to run.
    DWORD channelMask;
    int channelCount;
    BYTE x3d[kX3DHandleBytes];
    int x3dReady;
    NativeReverb reverbTable[kXAudio2ReverbPresets];
    int reverbReady;
    int open;
};

XAudio2State g_xa;

void* DefaultLoadLibrary(const wchar_t* name) { return ::LoadLibraryW(name); }

// Gives null for a missing module as well as for a missing export, so the result has to be tested
// before a call.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// Common entry of the buffer functions: a null buffer and one without a platform object both come
// out as null and are answered with -1.
XAudio2Buffer* Platform(const SoundBuffer* b) { return b ? static_cast<XAudio2Buffer*>(b->platform) : nullptr; }

// Source voices are made through whichever engine is open; both
// versions lay out the call alike.
HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, IXAudio2VoiceCallback* callback,
                          const XAUDIO2_VOICE_SENDS* sends) {
    // The 2.0f caps the voice's frequency ratio at double speed, one octave up; this holds for
    // playback rate and Doppler alike.
    if (g_xa.engine) return g_xa.engine->CreateSourceVoice(voice, format, 0, 2.0f, callback, sends, nullptr);
    return g_xa.engine27->CreateSourceVoice(voice, format, 0, 2.0f, callback, sends, nullptr);
}
HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 rate, const XAUDIO2_EFFECT_CHAIN* chain) {
    // No send list is given, so the submix voice goes straight to the mastering voice.
    if (g_xa.engine) return g_xa.engine->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
    return g_xa.engine27->CreateSubmixVoice(voice, channels, rate, 0, 0, nullptr, chain);
}

// The voice's callback: feeds the voice from the buffer's data as XAudio2
// asks and moves the play position to what has been submitted once a
// submitted piece has ended.
class VoiceCallback : public IXAudio2VoiceCallback {
public:
    // The owner is borrowed and must outlive the voice. Callbacks reach the XAudio2Buffer through
    // owner_->platform.
    explicit VoiceCallback(SoundBuffer* owner) : owner_(owner) {}
    virtual ~VoiceCallback() = default;
    // Runs on XAudio2's own thread before each processing pass; bytesRequired is what the voice
    // needs to get through that pass without a gap.
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32 bytesRequired) override { Feed(bytesRequired); }
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void*) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void*) override {
        XAudio2Buffer* x = Platform(owner_);
        // The position moves in steps: it jumps to everything submitted so far, which can include
        // pieces still waiting in the queue.
        owner_->playPosition = int(x->submitPosition);
        InterlockedIncrement(&x->ended);
    }
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}

private:
    void Feed(UINT32 bytesRequired) {
        SoundBuffer* b = owner_;
        XAudio2Buffer* x = Platform(b);
        // Passes can arrive while the buffer is not playing or has no platform object yet; nothing
        // is submitted then.
        if (!x || !b->wave || !x->playing) return;
        const int rate = int(b->format.samplesPerSec);
        // A piece is a sixtieth of a second, 735 frames at 44100 Hz, and at least one frame for
        // very low rates.
        const int chunk = rate / 60 > 0 ? rate / 60 : 1;
        // Uses the voice's channels, not the source's: 16-bit mono gives 16 * 2 / 8 = 4 bytes.
        const int frame = b->format.bitsPerSample * x->channels / 8;
        if (frame <= 0) return;
        // A mono source is fed from its doubled stereo copy, so that copy must be current; the
        // unlock refreshes it.
        const uint8_t* data = b->format.channels == 1 ? b->wave->secondArea : b->wave->data;
        if (!data) return;
        const int total = b->length;
        int position = int(x->submitPosition);
        UINT32 submitted = 0;
        while (submitted < bytesRequired) {
            // The end of the data: a looping sound wraps to 0, another one stops here and leaves
            // its position at the length. To play it again, the position has to be set back first,
            // or this branch ends it at once.
            if (position >= total) {
                if (b->loop) {
                    position = 0;
                } else {
                    // The hold starts before the flag falls, so that the
                    // voice never looks free in between.
                    MarkStopped(x);
                    InterlockedExchange(&x->playing, 0);
                    x->voice->Stop(0, XAUDIO2_COMMIT_NOW);
                    break;
                }
            }
            int frames = total - position < chunk ? total - position : chunk;
            // A piece is cut to the request: for 1764 bytes at 4 a frame, 735 frames shrink to
            // 441.
            if (UINT32(frames) * UINT32(frame) > bytesRequired) frames = int(bytesRequired / UINT32(frame));
            // A request below one frame would otherwise submit nothing forever.
            if (frames <= 0) break;
            XAUDIO2_BUFFER piece{};
            piece.AudioBytes = UINT32(frames * frame);
            // XAudio2 reads the samples in place, so the wave data has to stay alive and unmoved
            // until the piece has ended.
            piece.pAudioData = data + size_t(position) * size_t(frame);
            piece.pContext = b;
            // The position has not advanced yet, so a refused piece is offered again on the next
            // pass.
            if (FAILED(x->voice->SubmitSourceBuffer(&piece, nullptr))) break;
            InterlockedIncrement(&x->submitted);
            submitted += piece.AudioBytes;
            position += frames;
        }
        // Published once after the loop; a piece that ends later reports this value as the play
        // position.
        InterlockedExchange(&x->submitPosition, position);
    }
    SoundBuffer* owner_;
};

// Mono samples doubled into the stereo copy, for the bytes from `offset`.
void RefreshStereoCopy(SoundBuffer* b, int offset, int bytes) {
    // A buffer that is not mono has no copy to refresh, and empty or negative ranges are dropped.
    if (!b->wave || !b->wave->secondArea || b->format.channels != 1 || bytes <= 0 || offset < 0) return;
    const int total = b->length * b->format.blockAlign;
    if (offset >= total) return;
    // Cuts the range at the end of the data, since both loops below trust the byte count.
    if (bytes > total - offset) bytes = total - offset;
    if (b->format.bitsPerSample == 8) {
        const uint8_t* in = b->wave->data + offset;
        // Each source byte stands for two in the copy, so the offset doubles: 100 lands at 200.
        uint8_t* out = b->wave->secondArea + size_t(offset) * 2;
        for (int i = 0; i < bytes; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else if (b->format.bitsPerSample == 16) {
        // An odd offset is rounded down to the sample that contains it: 5 becomes 4 in the source
        // and 8 in the copy.
        const auto* in = reinterpret_cast<const int16_t*>(b->wave->data + (offset & ~1));
        auto* out = reinterpret_cast<int16_t*>(b->wave->secondArea + size_t(offset & ~1) * 2);
        for (int i = 0; i < bytes / 2; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    }
}

// Takes down a finished or half-built buffer, null members being steps not reached. The source
// voice goes first, since XAudio2 will not destroy a submix voice that still receives from it, and
// the callback object is deleted after the voice that calls it.
void DestroyVoices(XAudio2Buffer* x) {
    if (x->voice) x->voice->DestroyVoice();
    if (x->submix) x->submix->DestroyVoice();
    if (x->reverb) x->reverb->Release();
    delete x->callback;
    delete x;
}

// Works against the order of creation: the mastering voice before its engine, and the DLLs last
// because the engine's code lives in them. Zeroing the state makes a repeated call harmless.
int ReleaseEngine() {
    XAudio2State& s = g_xa;
    if (s.master) s.master->DestroyVoice();
    if (s.engine) s.engine->Release();
    if (s.engine27) s.engine27->Release();
    if (s.x3dModule) ::FreeLibrary(s.x3dModule);
    if (s.module) ::FreeLibrary(s.module);
    std::memset(&s, 0, sizeof s);
    return 0;
}

int FailOpen(const wchar_t* line) {
    // Null when the caller has already logged the error.
    if (line) AddLogLine(line);
    ReleaseEngine();
    DecreaseLogIndent();
    return -1;
}

} // namespace

// Both DLL loads of the open go through this pointer; a null result counts as a missing DLL.
void* (*g_XAudio2LoadLibrary)(const wchar_t* name) = &DefaultLoadLibrary;
// MarkStopped and CheckXAudio2SoundVoice subtract readings of this clock, so both must go through
// the same pointer.
int (*g_XAudio2VoiceClock)() = &GetMillisecondCount;

// Takes 2.8 if its DLL loads and otherwise creates 2.7 through COM. It fills the reverb table too,
// but the channel layout and X3DAudio wait for FinishXAudio2Output.
int OpenXAudio2Output() {
    EnsureWindowsApi();
    XAudio2State& s = g_xa;
    ReleaseEngine();
    AddLogLine(L"XAudio2 の初期化を行います\n");
    IncreaseLogIndent();
    // The same fallback of 44100 Hz is used for the submix voices in CreateXAudio2SoundBuffer; the
    // two should agree.
    const UINT32 rate = g_SoundSystem.requestedRate > 0 ? UINT32(g_SoundSystem.requestedRate) : 44100;
    HRESULT hr = E_FAIL;
    s.module = static_cast<HMODULE>(g_XAudio2LoadLibrary(L"XAudio2_8.dll"));
    if (s.module) {
        AddLogLine(L"XAudio2_8.dll を使用します\n");
        s.create = Resolve<XAudio2CreateFn>(s.module, "XAudio2Create");
        s.createVolumeMeter = Resolve<CreateEffectFn>(s.module, "CreateAudioVolumeMeter");
        s.createReverb = Resolve<CreateEffectFn>(s.module, "CreateAudioReverb");
        s.x3dInitialize = Resolve<X3DInitializeFn>(s.module, "X3DAudioInitialize");
        s.x3dCalculate = Resolve<X3DCalculateFn>(s.module, "X3DAudioCalculate");
        AddLogLine(L"XAudio2 インターフェースの取得と初期化を行います....  ");
        // A missing export is treated like a failed creation. Once this DLL has loaded, a failure
        // ends the open and 2.7 is not tried.
        hr = s.create ? s.create(&s.engine, 0, XAUDIO2_ANY_PROCESSOR) : E_FAIL;
        if (FAILED(hr) || !s.engine) {
            s.engine = nullptr;
            return FailOpen(L"XAudio2インターフェースの取得に失敗しました\n");
        }
        AddLogLine(L"成功 Ver2.8\n");
        s.version = 8;
        hr = s.engine->CreateMasteringVoice(&s.master, XAUDIO2_DEFAULT_CHANNELS, rate, 0, nullptr, nullptr,
                                            AudioCategory_GameEffects);
    } else {
        AddLogLine(L"XAudio2 インターフェースの取得を行います....  ");
        void* engine = nullptr;
        if (FAILED(WinApi.CoCreateInstance(kClsidXAudio27, nullptr, CLSCTX_INPROC_SERVER, kIidXAudio27, &engine)) ||
            !engine)
            return FailOpen(L"XAudio2インターフェースの取得に失敗しました\n");
        s.engine27 = static_cast<IXAudio27*>(engine);
        wchar_t line[32];
        std::swprintf(line, 32, L"成功 Ver2.%d\n", 7);
        AddLogLine(line);
        AddLogLine(L"引き続きインターフェースの初期化処理...  ");
        // 2.7 separates creation from initialisation; in 2.8 the create function does both.
        hr = s.engine27->Initialize(0, XAUDIO2_ANY_PROCESSOR);
        if (FAILED(hr)) {
            AddLogLine(L"初期化に失敗しました\n");
            AddLogLineFormat(L"エラーコード %x", unsigned(hr));
            return FailOpen(nullptr);
        }
        AddLogLine(L"成功\n");
        AddLogLine(L"X3DAudio.DLL の読み込み中... ");
        s.x3dModule = static_cast<HMODULE>(g_XAudio2LoadLibrary(L"X3DAudio1_7.dll"));
        // With 2.7 the 3D functions sit in a DLL of their own, and without it the whole open
        // fails.
        if (!s.x3dModule) return FailOpen(L"失敗、X3DAudio、XAudio2は使用しません\n");
        AddLogLine(L"成功\n");
        s.x3dInitialize = Resolve<X3DInitializeFn>(s.x3dModule, "X3DAudioInitialize");
        s.x3dCalculate = Resolve<X3DCalculateFn>(s.x3dModule, "X3DAudioCalculate");
        s.version = 7;
        IXAudio27MasteringVoice* master = nullptr;
        // The 2.7 call takes a device index, 0, where 2.8 takes a device name and a stream
        // category, and it returns its own interface type, which is then kept in the common field.
        hr = s.engine27->CreateMasteringVoice(reinterpret_cast<IXAudio2MasteringVoice**>(&master),
                                              XAUDIO2_DEFAULT_CHANNELS, rate, 0, 0, nullptr);
        s.master = reinterpret_cast<IXAudio2MasteringVoice*>(master);
    }
    if (FAILED(hr) || !s.master) {
        s.master = nullptr;
        return FailOpen(L"XAudio2MasteringVoiceの作成に失敗しました\n");
    }
    // The table is converted once here; buffers copy entry 1 from it, and GetXAudio2ReverbParams
    // hands out pointers into it.
    for (int i = 0; i < kXAudio2ReverbPresets; ++i) s.reverbTable[i] = ConvertI3dl2(kPresets[i]);
    s.reverbReady = 1;
    s.open = 1;
    g_SoundOutput.deviceObject = uintptr_t(s.engine ? static_cast<void*>(s.engine) : static_cast<void*>(s.engine27));
    return 0;
}

// Second half of the open: reads the speaker layout and prepares X3DAudio with it.
// ApplyXAudio2Sound3D answers -1 until this has run.
void FinishXAudio2Output() {
    XAudio2State& s = g_xa;
    if (!s.open) return;
    DWORD mask = 0;
    // 2.7 tells its layout through the device details, 2.8 through the mastering voice. If the
    // query fails the mask stays 0.
    if (s.engine27) {
        XAUDIO2_DEVICE_DETAILS details;
        std::memset(&details, 0, sizeof details);
        if (SUCCEEDED(s.engine27->GetDeviceDetails(0, &details))) {
            AddLogLineFormat(L"Device Name : %s", details.DisplayName);
            AddLogLineFormat(L"チャンネル数:%d", int(details.OutputFormat.Format.nChannels));
            AddLogLineFormat(L"ビット精度:%dbit", int(details.OutputFormat.Format.wBitsPerSample));
            AddLogLineFormat(L"サンプリングレート:%dHz", int(details.OutputFormat.Format.nSamplesPerSec));
            mask = details.OutputFormat.dwChannelMask;
        }
    } else {
        s.master->GetChannelMask(&mask);
    }
    s.channelMask = mask;
    int count = 0;
    // Each round clears the lowest set bit, so the count equals the number of speakers: 0x3F gives
    // 6, 0x3 gives 2.
    for (DWORD m = mask; m; m &= m - 1) ++count;
    s.channelCount = count;
    if (s.x3dInitialize) {
        s.x3dInitialize(UINT32(mask), kSpeedOfSound, s.x3d);
        s.x3dReady = 1;
    }
}

// Sound buffers have to be released before this, since their voices belong to the engine that goes
// away here.
int CloseXAudio2Output() {
    if (!g_xa.open) return 0;
    ReleaseEngine();
    g_SoundOutput.deviceObject = 0;
    return 0;
}

int IsXAudio2OutputOpen() { return g_xa.open; }

// The caller receives one reference and has to release it. 2.8 makes the effect through an export
// of its DLL, 2.7 through COM; with neither open the result is null.
void* CreateReverbEffect() {
    IUnknown* effect = nullptr;
    if (g_xa.version == 8) {
        if (!g_xa.createReverb || FAILED(g_xa.createReverb(&effect))) return nullptr;
    } else if (g_xa.version == 7) {
        void* made = nullptr;
        if (FAILED(WinApi.CoCreateInstance(kClsidAudioReverb27, nullptr, CLSCTX_INPROC_SERVER, kIidUnknown, &made)))
            return nullptr;
        effect = static_cast<IUnknown*>(made);
    }
    return effect;
}

// Copies the entry at index 1, the default environment, in its full 56 bytes even under 2.7, so
// the target needs that much room.
int CopyDefaultReverbParams(void* out) {
    if (!g_xa.open || !g_xa.reverbReady || !out) return -1;
    std::memcpy(out, &g_xa.reverbTable[1], sizeof(NativeReverb));
    return 0;
}

// The pointer leads into g_xa and its content is zeroed when the engine is released.
const void* GetXAudio2ReverbParams(int index) {
    if (!g_xa.reverbReady || index < 0 || index >= kXAudio2ReverbPresets) return nullptr;
    return &g_xa.reverbTable[index];
}

XAudio2OutputInfo GetXAudio2OutputInfo() {
    const XAudio2State& s = g_xa;
    return XAudio2OutputInfo{s.open, s.version, uint32_t(s.channelMask), s.channelCount, s.reverbReady,
                             s.version == 7 ? 52 : 56};
}

XAudio2BufferInfo GetXAudio2BufferInfo(const SoundBuffer* buffer) {
    const XAudio2Buffer* x = Platform(buffer);
    if (!x) return XAudio2BufferInfo{};
    XAudio2BufferInfo info{x->channels,           int(x->submitPosition), buffer->playPosition,
                           uint32_t(x->submitted), uint32_t(x->ended),     x->submix != nullptr,
                           x->dopplerFactor,      x->reverbLevel,         {0.0f, 0.0f},
                           0};
    if (x->submix) {
        BOOL enabled = FALSE;
        x->submix->GetEffectState(0, &enabled);
        info.reverbEnabled = enabled ? 1 : 0;
    }
    float gains[8] = {};
    // The local array holds eight gains, so a voice with more channels reports zeros. A single
    // channel is reported as both left and right.
    if (x->channels <= 8) {
        x->voice->GetChannelVolumes(UINT32(x->channels), gains);
        info.channelGains[0] = gains[0];
        info.channelGains[1] = x->channels > 1 ? gains[1] : gains[0];
    }
    return info;
}

// Builds the platform object in the order effect, submix voice, wave data, callback, source voice,
// and undoes it on failure. With a source the samples are shared instead of allocated, and the
// settings are copied over at the end.
int CreateXAudio2SoundBuffer(SoundBuffer* buffer, int byteSize, const SoundWaveFormat* format, SoundBuffer* source) {
    XAudio2State& s = g_xa;
    if (!s.open || !buffer || !format) return -1;
    const SoundWaveFormat& f = *format;
    if (f.channels < 1 || f.blockAlign == 0) return -1;
    WAVEFORMATEX voiceFormat;
    std::memset(&voiceFormat, 0, sizeof voiceFormat);
    // Relies on SoundWaveFormat beginning like WAVEFORMATEX; cbSize is then cleared because no
    // extra bytes follow.
    std::memcpy(&voiceFormat, &f, sizeof f);
    voiceFormat.cbSize = 0;
    const bool mono = f.channels == 1;
    if (mono) {
        // Mono is declared as stereo to match the doubled copy: 16-bit at 44100 Hz goes from 2 to
        // 4 bytes a frame and from 88200 to 176400 bytes per second.
        voiceFormat.nChannels = 2;
        voiceFormat.nBlockAlign = WORD(f.blockAlign * 2);
        voiceFormat.nAvgBytesPerSec = f.avgBytesPerSec * 2;
    }
    auto* x = new (std::nothrow) XAudio2Buffer();
    if (!x) return -1;
    x->channels = voiceFormat.nChannels;
    x->dopplerFactor = 1.0f;
    const UINT32 outRate = g_SoundSystem.requestedRate > 0 ? UINT32(g_SoundSystem.requestedRate) : 44100;

    if (buffer->is3D) {
        x->reverb = static_cast<IUnknown*>(CreateReverbEffect());
        if (!x->reverb) {
            DestroyVoices(x);
            return -1;
        }
        XAUDIO2_EFFECT_DESCRIPTOR effect{x->reverb, TRUE, UINT32(x->channels)};
        XAUDIO2_EFFECT_CHAIN chain{1, &effect};
        if (FAILED(CreateSubmixVoice(&x->submix, UINT32(x->channels), outRate, &chain))) {
            // Nulled so that DestroyVoices does not touch a voice that was not made.
            x->submix = nullptr;
            DestroyVoices(x);
            return -1;
        }
        CopyDefaultReverbParams(&x->reverbParams);
        // The size has to fit the version's own parameter struct, 52 or 56 bytes.
        x->submix->SetEffectParameters(0, &x->reverbParams, s.version == 7 ? 52 : 56, XAUDIO2_COMMIT_NOW);
        // The reverb stays off until PlayXAudio2SoundBuffer switches it on, so an idle voice costs
        // no effect processing.
        x->submix->DisableEffect(0, XAUDIO2_COMMIT_NOW);
    }

    if (source) {
        if (!source->wave) {
            DestroyVoices(x);
            return -1;
        }
        buffer->wave = source->wave;
        // Duplicates share one set of samples; the count tells how many buffers still use it.
        buffer->wave->refCount++;
    } else {
        // Mono asks for a second area of twice the size, which holds the stereo copy.
        buffer->wave = AllocSoftwareWaveData(byteSize, mono ? byteSize * 2 : 0);
        if (!buffer->wave) {
            DestroyVoices(x);
            return -1;
        }
    }
    x->callback = new (std::nothrow) VoiceCallback(buffer);
    // A 3D voice sends to the master directly and to its reverb submix. The filter flag is needed
    // on both, or SetOutputFilterParameters would be refused in ApplyXAudio2Sound3D.
    XAUDIO2_SEND_DESCRIPTOR sends[2] = {{XAUDIO2_SEND_USEFILTER, s.master},
                                        {XAUDIO2_SEND_USEFILTER, x->submix}};
    XAUDIO2_VOICE_SENDS sendList{2, sends};
    if (!x->callback ||
        FAILED(CreateSourceVoice(&x->voice, &voiceFormat, x->callback, buffer->is3D ? &sendList : nullptr))) {
        x->voice = nullptr;
        // Gives back the share or the allocation made above; DestroyVoices knows nothing of
        // buffer->wave.
        DropSoftwareWaveData(buffer);
        DestroyVoices(x);
        return -1;
    }
    buffer->platform = x;
    buffer->playPosition = 0;
    // A 3D buffer gets its emitter, a copy its source's.
    if (buffer->is3D) InitXAudio2Sound3D(buffer, source);
    if (source) {
        // The copy sounds like its source.
        std::memcpy(buffer->volume, source->volume, sizeof buffer->volume);
        buffer->pan = source->pan;
        buffer->frequency = source->frequency;
        // The format must be in place before the two calls below, which read channels and sample
        // rate from it.
        buffer->format = source->format;
        buffer->length = source->length;
        ApplyXAudio2SoundBufferVolumePan(buffer);
        // 0 selects the ratio 1.0, the source's native rate.
        SetXAudio2SoundBufferFrequency(buffer, source->frequency > 0 ? source->frequency : 0);
    }
    return 0;
}

// Leaves buffer->wave as it is. The samples may be dropped after this call but not before, since
// the voice reads them in place.
int ReleaseXAudio2SoundBuffer(SoundBuffer* buffer) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x) return -1;
    // Destroying the voice waits for its callbacks to finish.
    DestroyVoices(x);
    buffer->platform = nullptr;
    return 0;
}

int PlayXAudio2SoundBuffer(SoundBuffer* buffer, int loop) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x) return -1;
    buffer->loop = loop;
    InterlockedExchange(&x->held, 0);
    // Raised before Start, because Feed submits nothing while playing is 0. Dropping held first
    // ends a hold left over from the last stop.
    InterlockedExchange(&x->playing, 1);
    if (FAILED(x->voice->Start(0, XAUDIO2_COMMIT_NOW))) {
        InterlockedExchange(&x->playing, 0);
        return -1;
    }
    // The effect may have been switched off by a stop with a flag or by the end of a hold.
    if (x->submix) x->submix->EnableEffect(0, XAUDIO2_COMMIT_NOW);
    return 0;
}

// Pauses the voice without flushing its queue or resetting the position. A nonzero flag cuts the
// reverb at once; otherwise it rings on while the voice is held.
int StopXAudio2SoundBuffer(SoundBuffer* buffer, int flag) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x) return -1;
    x->voice->Stop(0, XAUDIO2_COMMIT_NOW);
    if (flag && x->submix) x->submix->DisableEffect(0, XAUDIO2_COMMIT_NOW);
    // Only a sound that was playing starts a hold, so a second stop does not extend the first one.
    // As in Feed, held rises before playing falls.
    if (x->playing) MarkStopped(x);
    InterlockedExchange(&x->playing, 0);
    return 0;
}

// For 3D buffers: 1 while the voice plays or its reverb may still sound, 0 when it is free, -1
// without a submix voice. The first call after the hold has run out also switches the reverb off.
int CheckXAudio2SoundVoice(SoundBuffer* buffer) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || !x->submix) return -1;
    if (x->playing) return 1;
    if (!x->held) return 0;
    // The millisecond clock wraps at 31 bits.
    const int elapsed = int((unsigned(g_XAudio2VoiceClock()) - unsigned(x->stopTime)) & 0x7FFFFFFFu);
    // Stopped at 1000, the voice is busy at 3500 and free at 4000. Across the wrap, a stop at
    // 0x7FFFFFF0 read at 0x10 gives 32 ms.
    if (elapsed < kVoiceHoldMs) return 1;
    // The hold is over: the reverb that carried the tail is switched off.
    InterlockedExchange(&x->held, 0);
    x->submix->DisableEffect(0, XAUDIO2_COMMIT_NOW);
    return 0;
}

int IsXAudio2SoundBufferPlaying(const SoundBuffer* buffer) {
    const XAudio2Buffer* x = Platform(buffer);
    if (!x) return -1;
    return x->playing ? 1 : 0;
}

// Touches neither region: the samples lie in buffer->wave, and the answer only distinguishes a
// buffer with a platform object from one without.
int LockXAudio2SoundBuffer(SoundBuffer* buffer, int, int, SoundBufferRegion*, SoundBufferRegion*) {
    return Platform(buffer) ? kPlatformBufferInSoftware : -1;
}

// Carries freshly written mono samples over to the stereo copy that Feed plays; for other channel
// counts RefreshStereoCopy returns at once.
int UnlockXAudio2SoundBuffer(SoundBuffer* buffer, const SoundBufferRegion* first, const SoundBufferRegion* second) {
    if (!Platform(buffer) || !buffer->wave) return -1;
    for (const SoundBufferRegion* r : {first, second}) {
        // Either region may be missing or empty, as when the locked range did not wrap.
        if (!r || !r->data || r->bytes <= 0) continue;
        const auto* at = static_cast<const uint8_t*>(r->data);
        // Skips a pointer in front of the samples, which would give a negative offset; the upper
        // end is checked in RefreshStereoCopy.
        if (at < buffer->wave->data) continue;
        RefreshStereoCopy(buffer, int(at - buffer->wave->data), r->bytes);
    }
    return 0;
}

int SetXAudio2SoundBufferFrequency(SoundBuffer* buffer, int hz) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || hz < 0) return -1;
    const float rate = float(buffer->format.samplesPerSec);
    // The ratio is relative to the native rate: 22050 on a 44100 Hz sound is 0.5, and 0 restores
    // 1.0. The voice was created with a limit of 2.0.
    const float ratio = hz == 0 || rate <= 0 ? 1.0f : float(hz) / rate;
    return SUCCEEDED(x->voice->SetFrequencyRatio(ratio, XAUDIO2_COMMIT_NOW)) ? 0 : -1;
}

int GetXAudio2SoundBufferFrequency(const SoundBuffer* buffer) {
    return Platform(buffer) ? kPlatformBufferInSoftware : -1;
}

// Turns the stored volumes and pan into linear gains per voice channel. Pan only ever lowers the
// far side, and voices with more than two channels ignore it.
int ApplyXAudio2SoundBufferVolumePan(SoundBuffer* buffer) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x) return -1;
    float gains[kSoundChannelVolumes];
    const int channels = x->channels < kSoundChannelVolumes ? x->channels : kSoundChannelVolumes;
    // Volumes are hundredths of a decibel: 0 gives 1.0, -600 about 0.501 and -2000 gives 0.1.
    for (int i = 0; i < channels; ++i) gains[i] = std::pow(10.0f, float(buffer->volume[i]) / 2000.0f);
    if (channels <= 2) {
        // A mono source has one volume of its own, so its value also replaces the second
        // channel's.
        if (buffer->format.channels == 1 && channels == 2) gains[1] = gains[0];
        if (channels == 2) {
            // Negative pan lowers the right channel, positive the left: -2000 leaves the left
            // alone and multiplies the right by 0.1.
            if (buffer->pan < 0) gains[1] *= std::pow(10.0f, float(buffer->pan) / 2000.0f);
            else if (buffer->pan > 0) gains[0] *= std::pow(10.0f, float(-buffer->pan) / 2000.0f);
        }
    }
    return SUCCEEDED(x->voice->SetChannelVolumes(UINT32(channels), gains, XAUDIO2_COMMIT_NOW)) ? 0 : -1;
}

int GetXAudio2SoundBufferPosition(const SoundBuffer* buffer, int*, int*) {
    return Platform(buffer) ? kPlatformBufferInSoftware : -1;
}

int SetXAudio2SoundBufferPosition(SoundBuffer* buffer, int bytes) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || bytes < 0 || buffer->format.blockAlign == 0) return -1;
    // Bytes count in the source format, not the voice's: 400 bytes of 16-bit mono are sample 200.
    const int sample = bytes / buffer->format.blockAlign;
    // Stored before the flush: the flushed pieces still report their end, and OnBufferEnd then
    // copies this new position instead of the old one.
    InterlockedExchange(&x->submitPosition, sample);
    buffer->playPosition = sample;
    x->voice->FlushSourceBuffers();
    return 0;
}

// Sets up the emitter with defaults or with the source's values, then points it at this buffer's
// own cone, curves and azimuths. The azimuth array limits it to eight channels.
int InitXAudio2Sound3D(SoundBuffer* buffer, const SoundBuffer* source) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || x->channels > 8) return -1;
    const XAudio2Buffer* from = Platform(source);
    if (from && from->emitterReady) {
        x->cone = from->cone;
        std::memcpy(x->volumePoints, from->volumePoints, sizeof x->volumePoints);
        std::memcpy(x->lfePoints, from->lfePoints, sizeof x->lfePoints);
        std::memcpy(x->reverbPoints, from->reverbPoints, sizeof x->reverbPoints);
        // Brings along pointers into the source's object, which could be released first; they are
        // all replaced below.
        x->emitter = from->emitter;
    } else {
        // With both angles 0 there is no inside, so the outer values of 1 apply and the sound
        // radiates evenly in all directions.
        x->cone = X3DCone{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        // Volume falls in a straight line from 1 at the emitter to 0 at the full radius: with a
        // scaler of 14, half the volume is left at 7 units.
        x->volumePoints[0] = {0.0f, 1.0f};
        x->volumePoints[1] = {1.0f, 0.0f};
        x->lfePoints[0] = {0.0f, 1.0f};
        x->lfePoints[1] = {0.25f, 0.0f};
        x->lfePoints[2] = {1.0f, 0.0f};
        // The reverb share rises from 0.5 to 1 at three quarters of the radius, 10.5 of 14 units,
        // and then drops to 0.
        x->reverbPoints[0] = {0.0f, 0.5f};
        x->reverbPoints[1] = {0.75f, 1.0f};
        x->reverbPoints[2] = {1.0f, 0.0f};
        X3DEmitter& e = x->emitter;
        std::memset(&e, 0, sizeof e);
        e.front = {0.0f, 0.0f, 1.0f};
        e.top = {0.0f, 1.0f, 0.0f};
        e.innerRadius = 2.0f;
        e.innerRadiusAngle = 3.14159265f / 4.0f;
        e.channelRadius = 0.1f;
        e.curveDistanceScaler = 14.0f;
        e.dopplerScaler = 1.0f;
    }
    // The emitter points into this buffer's own records.
    x->volumeCurve = {x->volumePoints, 2};
    x->lfeCurve = {x->lfePoints, 3};
    x->reverbCurve = {x->reverbPoints, 3};
    X3DEmitter& e = x->emitter;
    e.cone = &x->cone;
    e.channelCount = UINT32(x->channels);
    std::memset(x->azimuths, 0, sizeof x->azimuths);
    // X3DAudio needs this table as soon as the emitter has more than one channel.
    e.channelAzimuths = x->azimuths;
    e.volumeCurve = &x->volumeCurve;
    e.lfeCurve = &x->lfeCurve;
    // Null leaves both low-pass curves at X3DAudio's built-in ones.
    e.lpfDirectCurve = nullptr;
    e.lpfReverbCurve = nullptr;
    e.reverbCurve = &x->reverbCurve;
    x->emitterReady = 1;
    return 0;
}

int SetXAudio2Sound3DPosition(SoundBuffer* buffer, const float position[3]) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || !x->emitterReady || !position) return -1;
    // Merely stored; position, radius and velocity become audible with the next
    // ApplyXAudio2Sound3D.
    x->emitter.position = {position[0], position[1], position[2]};
    return 0;
}

int SetXAudio2Sound3DRadius(SoundBuffer* buffer, float radius) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || !x->emitterReady) return -1;
    // Stretches the three curves together: a radius of 28 moves the half-volume point from 7 to 14
    // units.
    x->emitter.curveDistanceScaler = radius;
    return 0;
}

int SetXAudio2Sound3DVelocity(SoundBuffer* buffer, const float velocity[3]) {
    XAudio2Buffer* x = Platform(buffer);
    if (!x || !x->emitterReady || !velocity) return -1;
    // Feeds the Doppler calculation together with the listener's velocity; it does not move the
    // position.
    x->emitter.velocity = {velocity[0], velocity[1], velocity[2]};
    return 0;
}

// Computes the emitter against the listener in g_SoundOutput and sets the result on the voice:
// pitch, the matrix to the speakers, the reverb send and a low-pass filter on each send. It has to
// be called again after either side has moved.
int ApplyXAudio2Sound3D(SoundBuffer* buffer) {
    XAudio2State& s = g_xa;
    XAudio2Buffer* x = Platform(buffer);
    // Needs a 3D buffer with its emitter set up and a finished open with a known speaker layout.
    if (!x || !x->emitterReady || !x->submix || !s.x3dReady || !s.x3dCalculate || s.channelCount <= 0) return -1;
    const SoundListener3D& l = g_SoundOutput.listener;
    X3DCone cone{l.innerAngle,   l.outerAngle,   l.innerVolume, l.outerVolume,
                 l.innerLowPass, l.outerLowPass, l.innerReverb, l.outerReverb};
    X3DListener listener{{l.front[0], l.front[1], l.front[2]},
                         {l.top[0], l.top[1], l.top[2]},
                         {l.position[0], l.position[1], l.position[2]},
                         {l.velocity[0], l.velocity[1], l.velocity[2]},
                         &cone};
    const int src = x->channels, dst = s.channelCount;
    // Room for 8 source by 32 output channels; stereo into six speakers uses 12 of the 256 floats.
    // Larger products are refused below, before X3DAudio writes here.
    float matrix[8 * 32];
    if (src * dst > int(sizeof matrix / sizeof matrix[0])) return -1;
    X3DDspSettings dsp;
    std::memset(&dsp, 0, sizeof dsp);
    dsp.matrix = matrix;
    dsp.sourceChannels = UINT32(src);
    dsp.destinationChannels = UINT32(dst);
    // Delay times are not requested, so dsp.delayTimes may stay null.
    UINT32 flags = kX3DMatrix | kX3DDoppler | kX3DLpfDirect | kX3DLpfReverb | kX3DReverb;
    // Sends a mix to the low-frequency speaker, which makes sense only if the layout has one.
    if (s.channelMask & kSpeakerLowFrequency) flags |= kX3DRedirectToLfe;
    s.x3dCalculate(s.x3d, &listener, &x->emitter, flags, &dsp);
    x->dopplerFactor = dsp.dopplerFactor;
    x->reverbLevel = dsp.reverbLevel;
    x->voice->SetFrequencyRatio(dsp.dopplerFactor, XAUDIO2_COMMIT_NOW);
    x->voice->SetOutputMatrix(s.master, UINT32(src), UINT32(dst), matrix, XAUDIO2_COMMIT_NOW);
    float reverbMatrix[8 * 8];
    // The submix has as many channels as the voice, hence src by src. Each entry gets the same
    // level, so every source channel reaches every reverb channel equally.
    for (int i = 0; i < src * src && i < 64; ++i) reverbMatrix[i] = dsp.reverbLevel;
    x->voice->SetOutputMatrix(x->submix, UINT32(src), UINT32(src), reverbMatrix, XAUDIO2_COMMIT_NOW);
    // Converts X3DAudio's coefficient to the filter's frequency: 1 gives 2 * sin(30 degrees) =
    // 1.0, the highest value XAudio2 takes, and 0 gives 0.
    XAUDIO2_FILTER_PARAMETERS direct{LowPassFilter, 2.0f * std::sin(dsp.lpfDirect * 3.14159265f / 6.0f), 1.0f};
    x->voice->SetOutputFilterParameters(s.master, &direct, XAUDIO2_COMMIT_NOW);
    // The reverb send has its own coefficient, so the echo can be muffled differently from the
    // direct sound.
    XAUDIO2_FILTER_PARAMETERS reverb{LowPassFilter, 2.0f * std::sin(dsp.lpfReverb * 3.14159265f / 6.0f), 1.0f};
    x->voice->SetOutputFilterParameters(x->submix, &reverb, XAUDIO2_COMMIT_NOW);
    return 0;
}

} // namespace DuZiz
