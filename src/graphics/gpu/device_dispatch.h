// The hardware-interface dispatch: the one seam between the 2D front end
// and the graphics back ends. Each back end (Direct3D 9, Direct3D 11)
// fills one `GraphicsBackEnd` table at the end of its own files and hands
// it to RegisterGraphicsBackEnd; every dispatcher below looks at
// `GraphicsApiType` (1 Direct3D 9, 2 Direct3D 11, anything else none) and
// calls that back end's slot with its arguments unchanged, returning the
// slot's result. Without an interface, without a registered back end or
// with an empty slot the dispatcher does nothing and returns 0, so the
// front end never checks which back end is active.
// Also here: the front-screen refresh timer that keeps the window showing
// drawing made straight onto the front screen.
// Main thread only (the creation and transfer operations carry their
// asynchronous flag through to the back end).
#pragma once
#include <cstdint>

namespace DuZiz {

struct BaseImage;
struct GraphImage;
struct GraphRecord;
struct IntRect;

// A list of quads the front end draws from one graph (graphics/draw/draw_graph.h).
struct GraphQuadList;

struct GraphicsBackEnd {
    const char* name;
#define DEVICE_SLOT(name, params, args) int (*name) params;
#define DEVICE_OP(name, params, args) int (*name) params;
#include "graphics/gpu/device_op_list.h"
#undef DEVICE_SLOT
#undef DEVICE_OP
};

// 0 no 3D interface, 1 Direct3D 9, 2 Direct3D 11. Written only by
// CreateGraphicsDevice (tests set it to reach a fake back end).
extern int GraphicsApiType;

// apiType 1 or 2; null removes the back end. Returns 0, -1 for another type.
int RegisterGraphicsBackEnd(int apiType, const GraphicsBackEnd* backEnd);
const GraphicsBackEnd* GetGraphicsBackEnd(int apiType);
// The back end that `GraphicsApiType` selects, or null.
const GraphicsBackEnd* ActiveGraphicsBackEnd();

#define DEVICE_SLOT(name, params, args)
#define DEVICE_OP(name, params, args) int name params;
#include "graphics/gpu/device_op_list.h"
#undef DEVICE_SLOT
#undef DEVICE_OP

// After SetDrawTarget has switched targets: the active back end's
// front-screen timer slot; without an interface (or with an empty slot)
// the timer is set here. Returns the slot's result, else 0.
int StartFrontScreenRefreshTimer(int drawTarget);
// For the front screen (-4) sets the window timer 0x7FFF of 32 ms on the
// main window with RefreshFrontScreen as its procedure; other targets
// leave it alone. 0. The back ends' timer slots call it.
int SetFrontScreenRefreshTimer(int drawTarget);
constexpr unsigned kFrontScreenTimerId = 0x7FFF;
constexpr unsigned kFrontScreenTimerMs = 32;

// The timer procedure: kills the timer; while the draw target is still the
// front screen with surface 0 it refreshes the window from the back buffer
// (while the window is active) and sets the timer again.
void RefreshFrontScreen(void* window, unsigned message, uintptr_t id, unsigned long time);

// The two terms of linear fog that both back ends hand their shaders, the
// fog factor (1 clear, 0 fogged) being offset + slope x depth:
// end / (end - start) and -1 / (end - start). A range with no length (start
// equal to end, or so near that the terms overflow) is a hard edge at that
// distance: the range is taken as 2^-20 of the distance (at least 2^-20),
// as the division by zero would give infinities and NaNs that fog every
// pixel whatever its depth.
void LinearFogTerms(float start, float end, float* offset, float* slope);

} // namespace DuZiz
