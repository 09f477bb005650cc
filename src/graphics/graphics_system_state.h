// The graphics front end's one global record, `g_GraphicsSystemState`, with
// the screen settings inside it. Nearly every drawing and setting function
// reads it; the GPU back ends and the window module read and write their own
// words of it. Graphics start-up fills the screen and device fields, a
// Direct3D back end sets the interface-in-use flag and its capability words
// when it creates its device, graphics shut-down clears the device fields
// again; the screen settings keep their values across a restart so that a
// screen-mode change restarts at the new size.
//
// The record is zero at program start. Fields are in their binding order;
// the words that only a back end reads are reserved here by place and
// defined by that back end.
// Main thread only, without a lock.
#pragma once
#include <cstdint>

namespace DuZiz {

// The screen settings, fields in order.
struct ScreenSettings {
    int width, height;                 // drawing surface; 0 = not set (640 x 480 is used)
    int widthOrDefault, heightOrDefault;
    int colorBitDepth;                 // 16 or 32 (8 accepted); 0 = not set (16 is used)
    int refreshRate;                   // Hz; 0 = any
    // Full-scene anti-aliasing asked of the device: the sample count (a
    // Direct3D 9 multisample type; 0 or 1 is none on Direct3D 11) and the
    // quality level. Device creation lowers both to what the device takes
    // and writes them back here; below shader model 2.0 and with the
    // palette-screen emulation they are cleared.
    int multisampleCount;
    int multisampleQuality;
    void* windowPixelBuffer;           // never set in this program: every use is skipped while null
    int windowPixelBufferColorType;    // 0-2 16-bit, others 32-bit
    int softwareDrawingOverride;       // draw through the software renderer despite a device
    int mode320x240;
    int requestedFullScreenMode;       // 0 to 3
    int effectiveFullScreenMode;
    int stretchFilter;
    int fullScreenDisplayMode[4];      // width, height, colour bits, refresh rate
    int letterboxRect[4];              // left, top, right, bottom
    // The part of the screen the Direct3D 9 present shows (left, top,
    // right, bottom), used while its flag is set; the whole screen
    // otherwise. Not the desktop rectangle below. Nothing in this program
    // sets it.
    int displayAreaSet;
    int displayArea[4];
    int displayRect[4];                // the device's display on the desktop (the monitor's
                                       // rectangle), written in every full-screen mode
    int vblankWaitOff;
    int backEndPresentWords[2];
    int backgroundColorSet;
    int backgroundColor[4];            // red, green, blue, alpha
    int presenting;
    int modeChangeInProgress;
    int previousWidth, previousHeight;
    int displayChosen, chosenDisplay;
    int displayCount;
    void* displayRecords;              // DisplayInfo array of the display set-up
    int primaryDisplay;
    // Palette-screen emulation: drawing goes to the software screen, which
    // every present converts through the palette into the device's sub
    // back buffer (Direct3D 9). Nothing in this program turns it on.
    int paletteScreenEmulation;
    int paletteScreenColorType;           // 0 R5G6B5, 1 X1R5G5B5, 2 A1R5G5B5, 3 X8B8G8R8, 4 X8R8G8B8
    uint8_t paletteScreenPalette[256][4]; // blue, green, red, alpha
};

// Place of the four software screens, the current software target and the
// blend image. The software images are 20-byte records (a marker, width,
// height, pixel pointer and store pointer); the draw-state code that owns
// them gives the slots their type.
struct SoftwareScreenSlots {
    uint32_t words[6][5];
    void* currentTarget;
};

struct GraphicsSystemState {
    int initialised;
    int terminating;
    int (*restoreRoutine)();
    // Called with their user data at the start of a Direct3D 9 device
    // restore (the old device still exists) and after the graphs are
    // restored; null = none. Nothing in this program sets them.
    void (*beforeRestore)(void* data);
    void* beforeRestoreData;
    void (*afterRestore)(void* data);
    void* afterRestoreData;
    int gpuInterfaceInUse;             // set by a Direct3D back end once its device exists
    int softwareRenderingRequested;    // inverse of the last RequestHardwareRendering argument
    int d3d9Words[2];
    int blendOperationCapability;
    // Device texture limits, in order.
    int squareTexturesRequired;
    int simultaneousRenderTargets;     // at most 8
    int nonPowerOfTwoConditional;
    int powerOfTwoRequired;
    int maxTextureSize;
    // Further capability words: written by the back ends at device creation
    // and read only by them.
    int separateAlphaBlend;
    int maxTextureWidth, maxTextureHeight;
    int maxPrimitiveCount;
    int maxVertexIndex;
    int bgraVertexColor;               // the input layouts declare the vertex colour as B8G8R8A8
    int modelShaderVariant;            // read by the model shader set-up
    int furtherCapabilityWords[3];     // the Direct3D 9 creation writes 1, 0 and 1
    int programmableShaders;
    int backEndWord;
    int nativePixelCenter;             // 1 after a Direct3D 11 device, 0 after Direct3D 9
    int movieSurfaceSupport;
    int drawCallCounter;
    int64_t presentTimes[2];           // raw timer counts of the last present and the one before
    SoftwareScreenSlots softwareScreens;
    ScreenSettings screen;
    int drawTargetLocked;
};

extern GraphicsSystemState g_GraphicsSystemState;

// The GPU path: a Direct3D device draws and the software override is off.
// Everything else draws through the software renderer and GDI.
inline bool IsGpuPath() {
    return g_GraphicsSystemState.gpuInterfaceInUse == 1 &&
           g_GraphicsSystemState.screen.softwareDrawingOverride == 0;
}

} // namespace DuZiz
