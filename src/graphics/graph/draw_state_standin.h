// Stand-in until the draw state lands; the lead removes this file at merge.
// The least of the draw state that graphics start-up, presentation and the
// screen-mode change call: the software screens, the reset, the clear, the
// draw area, blend mode, bright colour and draw target.
#pragma once
#include <cstdint>

namespace DuZiz {

struct MEMIMG;

int CreateSoftwareScreens();
int ReleaseSoftwareScreens();
// The draw-state reset of every graphics start.
int ResetDrawState();
int SetBackgroundColor(int red, int green, int blue, int alpha);
int ClearDrawTarget();
int SetClipRect(int x1, int y1, int x2, int y2);
int GetClipRect(int rect[4]);
int SetDrawBlend(int mode, int param);
int GetDrawBlend(int* mode, int* param);
int SetDrawColorScale(int red, int green, int blue);
// The bright colour word (0x00RRGGBB).
uint32_t GetDrawBrightColor();
int SetDrawTarget(int handle);
int GetDrawTarget();
// Surface index and mip level of draw target 0.
int GetDrawTargetSurface(int* surface, int* mipLevel);
int DrawGraphAt(int x, int y, int graph, int transparent);
// The main software screen (every screen target draws into it) and the
// auxiliary one; null before CreateSoftwareScreens.
MEMIMG* GetMainSoftwareScreen();
MEMIMG* GetAuxSoftwareScreen();

} // namespace DuZiz
