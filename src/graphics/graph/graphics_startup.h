// Graphics start-up and shut-down, the screen settings (size, colour depth,
// refresh rate), the screen-mode change with its fallbacks, the hand-over
// of a finished frame to the window, the refill of every graph after the
// device was lost or re-created, and access to the pixels of the current
// draw target.
// The library core starts and stops graphics (InitializeGraphics,
// TerminateGraphics) and switches the window mode through
// ApplyScreenModeChange; the engine sets the screen mode before start-up
// and presents every frame (PresentFrame). Before library start-up the
// screen setters only store their values; RequestHardwareRendering,
// SetPresentWaitsForVBlank and Enable320x240Mode refuse (-1) afterwards.
// A screen-mode change is a full restart: every graph, shader, buffer,
// mask and font handle is gone afterwards; the screen settings, the
// full-screen choices and the default font's parameters carry over. Its
// steps are logged ("画面モード変更処理を開始します" ...).
// Failures return -1 (ChangeScreenMode also -2 for the 640 x 480
// fallback); nothing throws.
// Main thread only.
#pragma once
#include "core/window_neighbours.h"

namespace DuZiz {

struct BaseImage;
struct ColorFormat;
struct IntRect;

// Life.
int InitializeGraphics();
// 1 while graphics starts or presents a frame: the window's inactive wait
// stays out of both.
int IsGraphicsStartingOrPresenting();
int TerminateGraphics();
int RestoreGraphicsPlatform(int modeChange, int width, int height, int colorBits, int refreshRate);
int RecreateGraphicsDevice();

// Screen settings (ChangeScreenMode, GetScreenSizeOrDefault and
// GetScreenColorBits are declared with the window's neighbours).
int SetScreenSize(int width, int height);
int Enable320x240Mode();
int SetPresentWaitsForVBlank(int flag);
int GetPresentWaitsForVBlank();
// The window's repaint switches the wait off around its present and back;
// unlike SetPresentWaitsForVBlank this also works after start-up.
int SwitchPresentVBlankWait(int wait);
int GetScreenModeInfo(int* width, int* height, int* colorBits);
int RequestHardwareRendering(int flag);
int IsHardwareAccelerated();
int IsSoftwareRendering();
int IsNativePixelCenter();
int FlushPendingDraws();
// -1 for width, height, bits or refresh keeps the current value; either
// flag forces the restart.
int ApplyScreenModeChange(int width, int height, int colorBits, int windowModeFlag, int refreshRate,
                          int exactModeFlag);

// Presentation.
int PresentFrame();
int PresentFrameRefreshBackBuffer();
int PresentFrameRefreshBackBufferEntry();
int PresentFrameCore();
int UpdateFrameTime();
// Five fixed screen formats: 0 565, 1 5-5-5 high, 2 555, 3 32-bit BGR
// order masks, 4 X8R8G8B8; null for another index.
const ColorFormat* GetScreenColorFormatByIndex(int index);

// Restore after device loss.
using GraphicsRestoreRoutine = int (*)();
int SetGraphicsRestoreCallback(GraphicsRestoreRoutine routine);   // null installs the default
int HasGraphicsRestoreCallback();
int RestoreAllGraphics();
int RestoreGraphsAfterDeviceLoss();

// Draw-target access.
int LockDrawTargetToBaseImage(const IntRect* rect, BaseImage* out, int handle, int surface, int mipLevel,
                              int unused, int tile);
int UnlockDrawTarget();
int CopyDrawScreenRectToBaseImage(int width, int height, BaseImage* destination);
int CopyDrawScreenRectToBaseImageCore(int width, int height, BaseImage* destination);
int DrawBaseImageAt(int x, int y, const BaseImage* image);
int BindDepthBufferForDrawTarget();

// Fast sine and cosine for rotations: the library's sine table for
// |angle| <= 10 radians, the exact routine outside.
void TableSinCos(float angle, float* outSin, float* outCos);

} // namespace DuZiz
