// DirectMusic: loader, performance, the port list and the audio set-up.
#include "sound_movie/sound_output_dmusic.h"
#include "core/win_api.h"
#include <dsound.h>
#include <dmusicc.h>
#include <dmusici.h>
#include <cstring>
#include "core/log.h"
#include "core/window.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Brings up DirectMusic 8 through COM and lets its performance create the DirectSound object that
// becomes the shared output's device. Opening creates the loader, then the performance, logs the
// ports and finally sets up the audio; a failure releases whatever g_dm holds by then. The segment
// functions work on the same performance and loader, and treat a missing segment or performance as
// nothing to do. Segments should be released before the close, while both objects still exist to
// let go of them.
constexpr GUID kClsidLoader = {0xd2ac2892, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
constexpr GUID kClsidPerformance = {0xd2ac2881, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
constexpr GUID kIidLoader8 = {0x19e7c08c, 0x0a44, 0x4e6a, {0xa1, 0x16, 0x59, 0x5a, 0x7c, 0xd5, 0xde, 0x8c}};
constexpr GUID kIidPerformance8 = {0x679c4137, 0xc62e, 0x4147, {0xb2, 0xb4, 0x9d, 0x56, 0x9a, 0xcb, 0x25, 0x4c}};
constexpr GUID kClsidDirectMusic = {0x636b9f10, 0x0c7d, 0x11d1, {0x95, 0xb2, 0x00, 0x20, 0xaf, 0xdc, 0x74, 0x21}};
constexpr GUID kIidDirectMusic = {0x6536115a, 0x7b2d, 0x11d2, {0xba, 0x18, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};
constexpr GUID kIidDirectMusic8 = {0x2d3629f7, 0x813d, 0x4939, {0x85, 0x08, 0xf0, 0x5c, 0x6b, 0x75, 0xfd, 0x97}};
constexpr GUID kPerfMasterVolume = {0xd2ac28b1, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};

struct DirectMusicState {
    IDirectMusicLoader8* loader;
    IDirectMusicPerformance8* performance;
    int ports, outputPorts;
    // Becomes 1 only at the very end of a successful open; loader and performance can be set
    // before that.
    int open;
};

DirectMusicState g_dm;

// Copes with a half-finished open, since each pointer is checked. Clearing the record also resets
// the port counts, which ListPorts only ever adds to. It does not shut the performance down;
// CloseDirectMusicOutput does that first.
void ReleaseAll() {
    DirectMusicState& d = g_dm;
    if (d.performance) d.performance->Release();
    if (d.loader) d.loader->Release();
    std::memset(&d, 0, sizeof d);
}

// The ports of a DirectMusic object made for the question, into the log.
int ListPorts() {
    void* made = nullptr;
    if (FAILED(WinApi.CoCreateInstance(kClsidDirectMusic, nullptr, CLSCTX_INPROC_SERVER, kIidDirectMusic, &made)) ||
        !made) {
        AddLogLine(L"DirectMusic オブジェクトの取得に失敗しました\n");
        return -1;
    }
    auto* music = static_cast<IDirectMusic*>(made);
    IDirectMusic8* music8 = nullptr;
    HRESULT hr = music->QueryInterface(kIidDirectMusic8, reinterpret_cast<void**>(&music8));
    // QueryInterface gave music8 a reference of its own, so the first interface can go whether or
    // not the query succeeded.
    music->Release();
    if (FAILED(hr) || !music8) {
        AddLogLine(L"DirectMusic8 オブジェクトの取得に失敗しました\n");
        return -1;
    }
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS caps;
        std::memset(&caps, 0, sizeof caps);
        caps.dwSize = sizeof caps;
        // The end of the list is reported as S_FALSE, which SUCCEEDED would accept, so only S_OK
        // continues the loop.
        if (music8->EnumPort(i, &caps) != S_OK) break;
        const bool output = caps.dwClass == DMUS_PC_OUTPUTCLASS;
        AddLogLineFormat(L"%s  Device%d:%s ", output ? L"Output port" : L"Input port", int(i), caps.wszDescription);
        g_dm.ports++;
        if (output) g_dm.outputPorts++;
    }
    music8->Release();
    return 0;
}

} // namespace

int OpenDirectMusicOutput() {
    EnsureWindowsApi();
    DirectMusicState& d = g_dm;
    ReleaseAll();
    void* made = nullptr;
    if (FAILED(WinApi.CoCreateInstance(kClsidLoader, nullptr, CLSCTX_INPROC_SERVER, kIidLoader8, &made)) || !made) {
        AddLogLine(L"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        AddLogLine(L"前バージョンでの初期化処理に移ります\n");
        // 1 is kept apart from -1: it means the DirectMusic 8 objects could not be created, and
        // the log line announces a move to the earlier version's initialisation.
        return 1;
    }
    d.loader = static_cast<IDirectMusicLoader8*>(made);
    // Cleared so that the null test after the next call cannot be satisfied by the loader's
    // pointer.
    made = nullptr;
    if (FAILED(WinApi.CoCreateInstance(kClsidPerformance, nullptr, CLSCTX_INPROC_SERVER, kIidPerformance8, &made)) ||
        !made) {
        AddLogLine(L"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        ReleaseAll();
        return 1;
    }
    d.performance = static_cast<IDirectMusicPerformance8*>(made);
    if (ListPorts() < 0) {
        ReleaseAll();
        return -1;
    }
    IDirectSound* sound = nullptr;
    DMUS_AUDIOPARAMS params;
    std::memset(&params, 0, sizeof params);
    params.dwSize = sizeof params;
    params.fInitNow = TRUE;
    // Tells InitAudio which members to honour; here only the sample rate.
    params.dwValidData = DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwSampleRate = 44100;
    // Mode 2 takes the plain stereo path, every other mode the shared path with reverb.
    const DWORD path = g_SoundOutput.midiMode == 2 ? DMUS_APATH_DYNAMIC_STEREO : DMUS_APATH_SHARED_STEREOPLUSREVERB;
    // sound goes in as null, which makes InitAudio create the DirectSound object and hand it back.
    // The 64 is the number of performance channels.
    if (FAILED(d.performance->InitAudio(nullptr, &sound, static_cast<HWND>(g_WindowState.window), path, 64,
                                        DMUS_AUDIOF_ALL, &params)) ||
        !sound) {
        AddLogLine(L"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
        // ReleaseAll does not know this local pointer, so it has to be released here.
        if (sound) sound->Release();
        ReleaseAll();
        return -1;
    }
    g_SoundOutput.deviceObject = reinterpret_cast<uintptr_t>(sound);
    // Master volume is in hundredths of a decibel, so 0 means no change in level.
    long volume = 0;
    d.performance->SetGlobalParam(kPerfMasterVolume, &volume, sizeof volume);
    d.open = 1;
    return 0;
}

int CloseDirectMusicOutput() {
    DirectMusicState& d = g_dm;
    // DirectMusic requires CloseDown before the last Release of a performance. The null segment in
    // Stop means all segments.
    if (d.performance) {
        d.performance->Stop(nullptr, nullptr, 0, 0);
        d.performance->CloseDown();
    }
    ReleaseAll();
    return 0;
}

int StopDirectMusicSegment(void* segment) {
    auto* s = static_cast<IDirectMusicSegment8*>(segment);
    if (!s || !g_dm.performance) return 0;
    // Zero for both time and flags stops the segment at once.
    return SUCCEEDED(g_dm.performance->StopEx(s, 0, 0)) ? 0 : -1;
}

int IsDirectMusicSegmentPlaying(void* segment) {
    auto* s = static_cast<IDirectMusicSegment8*>(segment);
    if (!s || !g_dm.performance) return 0;
    // A segment that is not playing yields S_FALSE, a success code, so the test must be for S_OK
    // itself.
    return g_dm.performance->IsPlaying(s, nullptr) == S_OK ? 1 : 0;
}

int ReleaseDirectMusicSegment(void* segment) {
    auto* s = static_cast<IDirectMusicSegment8*>(segment);
    if (!s) return 0;
    // Order matters: unload the instruments from the performance, drop the loader's cached
    // reference, and give up the caller's reference last, because s must stay valid for the first
    // two calls.
    if (g_dm.performance) s->Unload(g_dm.performance);
    if (g_dm.loader) g_dm.loader->ReleaseObjectByUnknown(s);
    s->Release();
    return 0;
}

DirectMusicOutputInfo GetDirectMusicOutputInfo() {
    const DirectMusicState& d = g_dm;
    // The loader and performance pointers are passed without AddRef, and g_dm's own references end
    // at the next open or close.
    return DirectMusicOutputInfo{d.open, d.ports, d.outputPorts, d.loader, d.performance};
}

} // namespace DuZiz
