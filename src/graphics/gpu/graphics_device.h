// The choice of graphics interface and its life: creation at graphics
// start-up (Direct3D 11, else Direct3D 9, else none), the step after
// creation, state re-initialisation, termination, release before a restore
// and the restore after a display change or a lost device, and the
// settings that choose the interface before the library starts.
// Without an interface the frame is drawn by the software renderer and
// shown through GDI (present_screen.h); a DirectDraw object then serves
// only the vertical-blank timing, and in exclusive full screen the display
// mode is changed with ChangeDisplaySettings.
// The back ends plug in through RegisterGraphicsBackEnd (device_dispatch.h);
// one that is not registered counts as a failed start, so the choice falls
// through to the next interface.
// Every set-up step logs a line to the library log; failures that end a
// start are recorded with AddErrorLogLine and a code.
// Main thread only.
#pragma once

struct IDirectDraw7;

namespace DuZiz {

int CreateGraphicsDevice();          // -1 only when the no-interface path cannot change the display mode
int PostInitializeGraphicsDevice();
int ReinitializeDeviceStates();
int TerminateGraphicsDevice();
// 1 Direct3D 9 or 2 Direct3D 11 while that interface's device is in use,
// else 0.
int GetActiveGraphicsInterface();
// Lets the active interface's device and every device object go; the next
// `RestoreGraphicsDevice` brings the same interface back. 0 without one.
int ReleaseGraphicsDevice();
int RestoreGraphicsDevice(int modeChange, int width, int height, int colorBits, int refreshRate);
int IsGraphicsDeviceCreated();
int IsDisplayDeviceReady();
int CheckD3D9DeviceLost();
int ReleaseIdleUploadBuffers();

// Settings: -1 once the library is initialised.
int SetDirect3D11Allowed(int allow);
int SetUseHardwareGraphics(int use);
int SelectDirect3D9WithoutEx();
int SelectDirect3D9Forward(int useEx);
int SetDeviceDialogBoxMode(int flag);
int SetFullScreenDialogMode(int flag);
int GetFullScreenDialogMode();

IDirectDraw7* QueryDirectDrawObject();
IDirectDraw7* GetDirectDrawObject();
// `forWindow` 1 sets the normal cooperative level on the main window (the
// path without a 3D interface); 0 sets it with no window, for the
// Direct3D 9 back end, whose object only times the vertical blank: an
// object tied to the window makes the platform's DirectDraw put its own
// pixel format on the window, and the device's presents then swap the
// window's format back and forth, which repaints the window after every
// present (WM_PAINT presents again, so the message step never ends).
int CreateDirectDrawObject(int forWindow = 1);
int ReleaseDirectDrawObject();
int ChangeDisplayMode();

// State the back ends and the presentation read.
struct GraphicsDeviceSettings {
    int direct3D11Forbidden;
    int direct3D9WithoutEx;       // read by the Direct3D 9 back end
    int fullScreenDialog;
    int displayModeChanged;       // the display mode was changed for full screen
    int fullScreenClearCount;     // frames still to paint the whole display black
};
extern GraphicsDeviceSettings g_GraphicsDeviceSettings;

} // namespace DuZiz
