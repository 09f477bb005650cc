// Soft images: a handle type whose records own one X8R8G8B8 base image.
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_load.h"
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/gpu_mask.h"

namespace DuZiz {

namespace {

int g_softImageStarted = 0;

int NoInit(HandleHeader*) { return 0; }

int DeleteSoftImageCallback(HandleHeader* header) {
    SoftImageRecord* record = reinterpret_cast<SoftImageRecord*>(header);
    // A record whose allocation failed still passes through here on deletion, so a null pixel
    // pointer must mean that there is nothing to free.
    if (record->image.pixels != nullptr) FreeBaseImageCore(&record->image);
    return 0;
}

} // namespace

int InitializeSoftImage() {
    // A second start without a termination in between gives -1 and leaves the registered type
    // alone.
    if (g_softImageStarted) return -1;
    if (RegisterHandleType(kHandleTypeSoftImage, sizeof(SoftImageRecord), kSoftImageMaxHandles, NoInit,
                           DeleteSoftImageCallback, nullptr, L"SoftImage") < 0)
        return -1;
    g_softImageStarted = 1;
    return 0;
}

int TerminateSoftImage() {
    if (!g_softImageStarted) return -1;
    UnregisterHandleType(kHandleTypeSoftImage);
    g_softImageStarted = 0;
    return 0;
}

int DeleteAllSoftImages() { return DeleteAllHandlesOfType(kHandleTypeSoftImage, nullptr); }

SoftImageRecord* GetSoftImageRecord(int handle) {
    // The type bits are checked before the lookup, so a live handle of another type is never cast
    // to a soft image record.
    if (handle < 0 || (handle >> kHandleTypeShift & 31) != kHandleTypeSoftImage) return nullptr;
    HandleHeader* header = GetHandleObject(handle);
    if (header == nullptr) return nullptr;
    if (header->pendingLoads > 0) {
        if (WaitHandleLoadDone(handle) < 0) return nullptr;
        // The handle may have been deleted during the wait, so the record is looked up again and
        // the old pointer is not reused.
        header = GetHandleObject(handle);
        if (header == nullptr) return nullptr;
    }
    return reinterpret_cast<SoftImageRecord*>(header);
}

int CreateSoftImageBlank(int width, int height) {
    int handle = CreateHandle(kHandleTypeSoftImage, 0, -1);
    if (handle < 0) return -1;
    SoftImageRecord* record = GetSoftImageRecord(handle);
    if (record == nullptr) return -1;
    if (AllocBaseImageXRGB8(width, height, &record->image) < 0 || record->image.pixels == nullptr) {
        // Clearing the pointer first keeps the delete callback from freeing an image that was
        // never completed.
        record->image.pixels = nullptr;
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int RemoveSoftImage(int handle) {
    // The lookup also waits for a pending load, so deletion starts only after it has ended.
    if (GetSoftImageRecord(handle) == nullptr) return -1;
    return DeleteHandle(handle, 0, 0) < 0 ? -1 : 0;
}

// Only the differences of the corners count: (100, 50)-(740, 530) asks for 640 x 480 pixels.
int CaptureDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle) {
    SoftImageRecord* record = GetSoftImageRecord(handle);
    if (record == nullptr) return -1;
    // The capture always starts at the target's top-left corner.
    return CopyDrawScreenRectToBaseImage(x2 - x1, y2 - y1, &record->image);
}

int MakeGraphFromSoftImage(int handle) {
    SoftImageRecord* record = GetSoftImageRecord(handle);
    if (record == nullptr) return -1;
    return MakeGraphFromBaseImage(&record->image);
}

} // namespace DuZiz
