// Stand-in until the draw state (drawing, draw target, draw area, blend mode) and graphics start-up (draw-target lock, screen copies, DrawBaseImageAt) land; the lead removes this file at merge.
#include "graphics/draw/mask_standin.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

int LockDrawTargetToBaseImage(const IntRect* rect, BaseImage* out, int handle, int, int, int, int) {
    if (handle == -1) handle = g_DrawState.drawTarget;
    const MEMIMG* image = nullptr;
    int width = 0, height = 0;
    if (handle >= 0) {
        GraphRecord* record = GetGraphRecord(handle, 0);
        if (record == nullptr || record->image == nullptr || record->image->hardware) return -1;
        image = &record->view;
        width = record->width;
        height = record->height;
    } else {
        image = GetMainSoftwareScreen();
        width = image->width;
        height = image->height;
    }
    if (!MemImg_IsValid(image) || image->store == nullptr || image->store->format == nullptr) return -1;
    if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
        rect->left >= rect->right || rect->top >= rect->bottom)
        return -1;
    std::memset(out, 0, sizeof(*out));
    out->format = *image->store->format;
    out->width = rect->right - rect->left;
    out->height = rect->bottom - rect->top;
    out->pitch = image->store->pitch;
    out->pixels = image->pixels + rect->top * image->store->pitch + rect->left * image->store->format->bytesPerPixel;
    g_GraphicsSystemState.drawTargetLocked = 1;
    return 0;
}

int UnlockDrawTarget() {
    g_GraphicsSystemState.drawTargetLocked = 0;
    return 0;
}

int CopyDrawScreenRectToBaseImage(int width, int height, BaseImage* destination) {
    if (width < 1 || height < 1 || destination->width < width || destination->height < height) return -1;
    IntRect rect = {0, 0, width, height};
    BaseImage view;
    if (LockDrawTargetToBaseImage(&rect, &view, -1, -1, -1, 0, 0) < 0) return -1;
    // The converter copies the smaller of the two sizes.
    BaseImage dest = *destination;
    dest.width = width;
    dest.height = height;
    CopyBaseImageConverted(&view, &dest);
    UnlockDrawTarget();
    return 0;
}

int DrawBaseImageAt(int x, int y, const BaseImage* image) {
    MEMIMG* target = static_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.currentTarget);
    if (target == nullptr) target = GetDrawTargetImage();
    if (target == nullptr || !MemImg_IsValid(target)) return 0;
    MemImg_BltFromBaseImage(image, nullptr, target, 0, 0, image->width, image->height, x, y, 0);
    return 0;
}

int ReleaseMaskTexturesOnDevice() { return 0; }
int CreateMaskScreenOnDevice(int, int) { return -1; }
int UploadMaskScreenOnDevice(int, int) { return -1; }
int ReleaseMaskScreenOnDevice() { return 0; }
int ApplyMaskScreenOnDevice() { return 0; }
int BeginMaskedDrawOnDevice(const IntRect*, const IntRect*) { return -1; }
int EndMaskedDrawOnDevice(const IntRect*) { return -1; }
int FillMaskScreenOnDevice(int) { return -1; }
int UpdateMaskRectOnDevice(const IntRect*) { return -1; }

} // namespace DuZiz
