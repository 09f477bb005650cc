/*
 * Keeps a table of function pointers for each graphics interface and forwards the front end's
 * operations to the table GraphicsApiType selects. The forwarders look the table up on each call,
 * and that lookup may itself register Direct3D 9. The front-screen refresh is a chain of one-shot
 * timers: each tick kills its timer, presents if it may, and sets the next.
 */
#include "graphics/gpu/device_dispatch.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/graphics_device.h"
#include "core/base_functions.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "graphics/draw/draw_state.h"
#include <cmath>

namespace DuZiz {

int GraphicsApiType = 0;

namespace {
// Indexed by interface number; entry 0 stays null because registration accepts 1 and 2 only.
const GraphicsBackEnd* g_backEnds[3] = {nullptr, nullptr, nullptr};
// Tells a slot never filled from one registered as null, so a removed Direct3D 9 back end is not
// brought back by the next lookup.
bool g_registered[3] = {false, false, false};
} // namespace

int RegisterGraphicsBackEnd(int apiType, const GraphicsBackEnd* backEnd) {
    if (apiType != 1 && apiType != 2) return -1;
    g_backEnds[apiType] = backEnd;
    g_registered[apiType] = true;
    return 0;
}

const GraphicsBackEnd* GetGraphicsBackEnd(int apiType) {
    if (apiType != 1 && apiType != 2) return nullptr;
    // The Direct3D 9 back end is built in and takes its slot on first use,
    // unless a back end was registered (or removed) there before. It is
    // the fallback of Direct3D 11: it comes in once a Direct3D 11 back end
    // is registered, or when Direct3D 11 is asked off.
    if (apiType == 1 && !g_registered[1] && (g_backEnds[2] || g_GraphicsDeviceSettings.direct3D11Forbidden))
        RegisterDirect3D9BackEnd();
    return g_backEnds[apiType];
}

const GraphicsBackEnd* ActiveGraphicsBackEnd() { return GetGraphicsBackEnd(GraphicsApiType); }

#define DEVICE_SLOT(name, params, args)
#define DEVICE_OP(name, params, args)                                  \
    int name params {                                                  \
        const GraphicsBackEnd* backEnd = ActiveGraphicsBackEnd();      \
        return backEnd && backEnd->name ? backEnd->name args : 0;      \
    }
#include "graphics/gpu/device_op_list.h"
#undef DEVICE_SLOT
#undef DEVICE_OP

namespace {
// Carries the calling convention Windows expects, so that RefreshFrontScreen can be declared with
// plain types.
void CALLBACK FrontScreenTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time) {
    RefreshFrontScreen(window, message, id, time);
}

void SetFrontScreenTimer() {
    EnsureWindowsApi();
    HWND window = static_cast<HWND>(QueryMainWindow());
    // Setting a timer with the same window and id replaces the old one, so repeated calls never
    // stack timers.
    if (window && WinApi.SetTimer) WinApi.SetTimer(window, kFrontScreenTimerId, kFrontScreenTimerMs, FrontScreenTimerProc);
}
} // namespace

int SetFrontScreenRefreshTimer(int drawTarget) {
    if (drawTarget == -4) SetFrontScreenTimer();
    return 0;
}

int StartFrontScreenRefreshTimer(int drawTarget) {
    const GraphicsBackEnd* backEnd = ActiveGraphicsBackEnd();
    if (backEnd && backEnd->StartFrontScreenRefresh) return backEnd->StartFrontScreenRefresh(drawTarget);
    return SetFrontScreenRefreshTimer(drawTarget);
}

void RefreshFrontScreen(void* window, unsigned, uintptr_t, unsigned long) {
    EnsureWindowsApi();
    // Windows timers repeat, so this one is stopped before the work; the next 32 ms then count
    // from the end of the present.
    if (window && WinApi.KillTimer) WinApi.KillTimer(static_cast<HWND>(window), kFrontScreenTimerId);
    int surface = 0;
    // The comma expression fills `surface` before comparing it, and only for target -4. Returning
    // here leaves the timer dead, which ends the chain.
    if (GetDrawTarget() != -4 || (GetDrawTargetSurface(&surface, nullptr), surface) != 0) return;
    if (IsWindowActive()) LibraryModules.PresentFrameRefreshBackBufferEntry();
    SetFrontScreenTimer();
}

void LinearFogTerms(float start, float end, float* offset, float* slope) {
    float range = end - start;
    if (range == 0.0f || !std::isfinite(end / range) || !std::isfinite(-1.0f / range)) {
        // For start = end = 1000 the range becomes about 0.00095, giving offset 1,048,576 and
        // slope about -1048.6: the factor is 0 at depth 1000 and far above 1 at 999. A negative
        // range keeps its sign.
        const float least = std::fmax(std::fabs(end), 1.0f) * 0x1p-20f;
        range = range < 0.0f ? -least : least;
    }
    *offset = end / range;
    *slope = -1.0f / range;
}

} // namespace DuZiz
