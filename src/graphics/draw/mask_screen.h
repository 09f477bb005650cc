// The mask screen: an 8-bit image as large as the draw target that decides,
// pixel by pixel, where drawing may reach. While masking is active every
// primitive brackets itself with BeginMaskedDraw / EndMaskedDraw and only
// the pixels whose mask byte is 0 change. Mask images (handle type 7,
// "Mask") are loaded from image files (the blue channel of each pixel
// becomes the mask byte) and written into the mask screen with AND, OR or
// copy; the whole screen can be filled with 0 or 255.
//
// On the software path drawing lands in a work image first (the software
// target while masking is active) and the outermost bracket copies the
// unmasked pixels back into the real target; on the GPU path the same
// steps go to the GPU layer's mask functions.
//
// Callers: graphics start-up and shut-down (InitializeMask, TerminateMask);
// the draw-target change (EnableMaskScreen, SetupMaskScreenBuffers); the
// GPU layer around a device reset; every drawing function; the engine's
// screen masks.
// Bad input: a dead mask handle gives -1 without logging; mask and fill
// writes are clipped to the draw area and to the mask buffer; a mask file
// that cannot be decoded gives -1 and its half-made handle is deleted.
// Main thread only.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"

namespace DuZiz {

constexpr int kMaskMaxHandles = 32768;

struct MaskRecord {
    HandleHeader header;
    uint8_t* data;        // width x height bytes, rows `pitch` apart; 0 = drawable
    int pitch;            // width rounded up to a multiple of 4
    int width, height;
    int unused;
    int dataAllocated;
};

struct MaskScreenState {
    int initialised;
    int width, height;
    uint8_t* buffer;      // zero-filled when allocated, rows `pitch` apart
    int pitch;
    int userGraph;        // graph whose channel serves as mask on the GPU path; 0 none
    int userChannel;      // 0 alpha, 1 red, 2 green, 3 blue
    int userReverse;      // 1: the channel value itself is the blend, not 1 - value
    int reverse;          // 1 would draw where the mask is non-zero; 0 here
    int deferredEnd;      // a masked draw of the model module awaits its end
    int created;
    int useRequest;       // the caller's on/off wish
    int active;           // request on and mask screen created
    int nesting;          // BeginMaskedDraw / EndMaskedDraw depth
    int workImageCreated;
    MEMIMG workImage;     // software path only
    uint8_t* kept;        // the mask bytes held over a device reset, rows `keptPitch` apart
    int keptWidth, keptHeight, keptPitch;
};

extern MaskScreenState g_MaskScreen;

int InitializeMask();
int TerminateMask();
int DeleteAllMasks();
int SetupMaskScreen();
int TeardownMaskScreen();
int RestoreMaskScreen();
int SetupMaskScreenBuffers(int flag, int width, int height);
int ReleaseMaskScreenBuffers();
// Before a device reset: as ReleaseMaskScreenBuffers, but the mask bytes
// are held for RestoreMaskScreen to put back.
int ReleaseMaskScreenBuffersForReset();
int EnableMaskScreen(int flag);
int IsMaskScreenEnabled();
// Takes a graph's channel (0 alpha, 1 red, 2 green, 3 blue) as the mask of
// the GPU path; graph 0 goes back to the mask image. -1 for another channel.
int SetMaskScreenUserGraph(int graph, int channel, int reverse);
int BeginMaskedDraw(int left, int top, int right, int bottom);
int EndMaskedDraw(int left, int top, int right, int bottom);
// Ends a masked draw left open by the model module (deferredEnd) over the
// current draw area; nothing when none is pending.
int FinishDeferredMaskedDraw();

int LoadMaskImage(const wchar_t* fileName);
int LoadMaskImageChar(const char* fileName);
int LoadMaskRequest(const wchar_t* fileName, int async);
int LoadMaskCore(int handle, const wchar_t* fileName);
int ConvertBaseImageToMask(const BaseImage* image, int x, int y, int handle);
int AllocMaskData(uint8_t** data, int* pitch, int width, int height, int* allocated);
int QueryMaskSize(int* width, int* height, int handle);
// mode 0: AND, 1: OR, 2: copy; other modes change nothing.
int DrawMaskToMaskScreen(int x, int y, int handle, int mode);
int FillWholeMaskScreen(int flag);
// The record of a live mask (after its pending load), or null.
MaskRecord* GetMaskRecord(int handle);

} // namespace DuZiz
