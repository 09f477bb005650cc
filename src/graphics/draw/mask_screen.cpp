// The mask screen and mask handles.
#include "graphics/draw/mask_screen.h"
#include "core/char_code.h"
#include "core/log.h"
#include "core/string_functions.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image_ops.h"
#include "graphics/block_decode.h"
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/graphics_system_state.h"
#include "graphics/image_decode_chain.h"
#include <cstring>

namespace DuZiz {

// Holds a mask buffer in system memory and, through it, decides which drawn pixels reach the draw
// target. Mask images go from decoded file to mask bytes in a handle record, and from there are
// combined into the buffer; the GPU path then gets the changed rectangle uploaded. On the software
// path a draw bracket copies the target into a work image, lets the primitive draw there, and
// copies back the pixels that pass. The state is shared through g_MaskScreen, so InitializeMask
// must come first, then SetupMaskScreen, and the begin and end calls must balance.
MaskScreenState g_MaskScreen;

namespace {

constexpr const char* kSourceFile = "RuRavo";

int NoInit(HandleHeader*) { return 0; }

// Runs when a mask handle is deleted. The cast relies on the header being the first member of
// MaskRecord. Clearing the pointer and the flag means that a second run would free nothing.
int DeleteMaskCallback(HandleHeader* header) {
    MaskRecord* record = reinterpret_cast<MaskRecord*>(header);
    if (record->dataAllocated && record->data != nullptr) TrackedFree(record->data);
    record->data = nullptr;
    record->dataAllocated = 0;
    return 0;
}

// The draw area, cut to the mask buffer so that no write leaves it.
IntRect MaskBound() {
    IntRect bound = *GetDrawArea();
    if (bound.right > g_MaskScreen.width) bound.right = g_MaskScreen.width;
    if (bound.bottom > g_MaskScreen.height) bound.bottom = g_MaskScreen.height;
    return bound;
}

// Redirects software drawing: while masking is active, primitives write to the work image without
// knowing it, otherwise straight to the draw target's image. It has to run again whenever `active`
// changes.
void PointSoftwareTarget() {
    g_GraphicsSystemState.softwareScreens.currentTarget =
        g_MaskScreen.active ? &g_MaskScreen.workImage : GetDrawTargetImage();
}

void FreeKeptMask() {
    if (g_MaskScreen.kept != nullptr) TrackedFree(g_MaskScreen.kept);
    g_MaskScreen.kept = nullptr;
    g_MaskScreen.keptWidth = g_MaskScreen.keptHeight = g_MaskScreen.keptPitch = 0;
}

} // namespace

int FinishDeferredMaskedDraw() {
    if (!g_MaskScreen.deferredEnd) return 0;
    // Cleared before the end call, so the pending draw is closed only once.
    g_MaskScreen.deferredEnd = 0;
    if (g_MaskScreen.active) {
        const IntRect* area = GetDrawArea();
        EndMaskedDraw(area->left, area->top, area->right, area->bottom);
    }
    return 0;
}

// A second call without TerminateMask in between gives -1. The flag is set only after the handle
// type is registered, so a failed registration can be tried again.
int InitializeMask() {
    if (g_MaskScreen.initialised) return -1;
    if (RegisterHandleType(kHandleTypeMask, sizeof(MaskRecord), kMaskMaxHandles, NoInit, DeleteMaskCallback,
                           nullptr, L"Mask") < 0)
        return -1;
    g_MaskScreen.initialised = 1;
    return 0;
}

// The order matters: TeardownMaskScreen and DeleteAllMasks both refuse to work once `initialised`
// is 0, and the masks must be deleted while their handle type is still registered.
int TerminateMask() {
    if (!g_MaskScreen.initialised) return -1;
    TeardownMaskScreen();
    DeleteAllMasks();
    UnregisterHandleType(kHandleTypeMask);
    g_MaskScreen.initialised = 0;
    return 0;
}

int DeleteAllMasks() {
    if (!g_MaskScreen.initialised) return -1;
    DeleteAllHandlesOfType(kHandleTypeMask, nullptr);
    return 0;
}

// Creates the buffers at screen size and switches masking on. `created` has to be set before
// EnableMaskScreen, which makes the mask active only when the screen counts as created.
int SetupMaskScreen() {
    if (!g_MaskScreen.initialised) return -1;
    WaitWhileInactive();
    int width = 0, height = 0;
    GetScreenSizeOrDefault(&width, &height);
    if (SetupMaskScreenBuffers(1, width, height) < 0) return -1;
    g_MaskScreen.created = 1;
    g_MaskScreen.active = g_MaskScreen.useRequest != 0 ? 1 : 0;
    EnableMaskScreen(1);
    return 0;
}

int TeardownMaskScreen() {
    if (!g_MaskScreen.initialised) return -1;
    // Switched off before the buffers go: EnableMaskScreen gives up without a buffer, and on the
    // software path the current target would be left pointing at the released work image.
    if (g_MaskScreen.useRequest) EnableMaskScreen(0);
    ReleaseMaskScreenBuffers();
    g_MaskScreen.created = 0;
    g_MaskScreen.active = 0;
    return 0;
}

// Second half of a device reset, after ReleaseMaskScreenBuffersForReset. The buffers are made anew
// at the present target size, which may differ from the kept size, so only the common part is
// copied: 800x600 kept and 640x480 new gives 640x480. The kept bytes are freed whether or not the
// rebuild worked.
int RestoreMaskScreen() {
    MaskScreenState& m = g_MaskScreen;
    if (!m.initialised) return -1;
    int width = 0, height = 0;
    GetDrawTargetSize(&width, &height);
    int r = SetupMaskScreenBuffers(m.created, width, height);
    // The mask survives the reset: its bytes go back, and on the GPU path
    // into the rebuilt mask image.
    if (r == 0 && m.kept != nullptr && m.buffer != nullptr) {
        const int w = m.keptWidth < m.width ? m.keptWidth : m.width;
        const int h = m.keptHeight < m.height ? m.keptHeight : m.height;
        for (int y = 0; y < h; ++y) std::memcpy(m.buffer + size_t(y) * m.pitch, m.kept + size_t(y) * m.keptPitch, size_t(w));
        const IntRect rect = {0, 0, w, h};
        if (IsGpuPath() && w > 0 && h > 0) UploadMaskRectOnDevice(&rect);
    }
    FreeKeptMask();
    if (g_MaskScreen.useRequest) EnableMaskScreen(1);
    return r;
}

// Allocates the mask buffer and its work image or device objects, or enlarges those that exist;
// flag 0 does nothing and counts as success. An existing screen never shrinks: 640x480 asked for
// 320x600 becomes 640x600. The old parts are set aside first and released only once the new ones
// exist.
int SetupMaskScreenBuffers(int flag, int width, int height) {
    if (!flag) return 0;
    MaskScreenState& m = g_MaskScreen;
    uint8_t* oldBuffer = nullptr;
    int oldWidth = 0, oldHeight = 0, oldPitch = 0;
    MEMIMG oldWork;
    std::memset(&oldWork, 0, sizeof oldWork);
    int oldWorkCreated = 0;
    if (m.buffer != nullptr) {
        if (width < m.width) width = m.width;
        if (height < m.height) height = m.height;
        if (width == m.width && height == m.height) return 0;   // already large enough
        oldBuffer = m.buffer;
        oldWidth = m.width;
        oldHeight = m.height;
        oldPitch = m.pitch;
        oldWork = m.workImage;
        oldWorkCreated = m.workImageCreated;
        m.buffer = nullptr;
        // oldWork now holds the only reference to the old pixels. Zeroing the member without
        // releasing it makes the validity test below fail, so a new image is created.
        std::memset(&m.workImage, 0, sizeof m.workImage);
        m.workImageCreated = 0;
        DetachMaskScreenOnDevice();
    }
    // A growth that fails keeps what there was: the mask screen stays
    // usable at its old size, with its bytes, its work image and its device
    // objects, so that what was masked stays masked.
    auto keepOld = [&] {
        if (oldBuffer == nullptr) return;
        m.buffer = oldBuffer;
        m.width = oldWidth;
        m.height = oldHeight;
        m.pitch = oldPitch;
        if (oldWorkCreated) {
            m.workImage = oldWork;
            m.workImageCreated = 1;
        }
        ReattachMaskScreenOnDevice();
    };
    // Rows are padded to a multiple of 4 bytes: a width of 641 gives a pitch of 644, while 640
    // stays 640.
    int pitch = (width + 3) / 4 * 4;
    uint8_t* buffer = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(pitch) * size_t(height), kSourceFile, __LINE__));
    if (buffer == nullptr) {
        keepOld();
        return -1;
    }
    m.buffer = buffer;
    m.width = width;
    m.height = height;
    m.pitch = pitch;
    if (!IsGpuPath()) {
        if (!MemImg_IsValid(&m.workImage)) {
            int r = MemImg_CreatePlain(&m.workImage, width, height, -1);
            if (r < 0) {
                AddLogLine(L"マスク用 MEMIMG の作成に失敗しました");
                // When growing, the new buffer is freed here because keepOld overwrites m.buffer
                // with the old pointer and would lose it.
                if (oldBuffer != nullptr) TrackedFree(buffer);
                keepOld();
                return r;
            }
        }
        m.workImageCreated = 1;
    } else if (CreateMaskScreenOnDevice(width, height) < 0) {
        if (oldBuffer != nullptr) TrackedFree(buffer);
        keepOld();
        return -1;
    }
    if (oldBuffer != nullptr) {
        // Copied row by row since the old and new pitch can differ. The added columns and rows
        // keep the zeros of the allocation, so they start out drawable.
        for (int y = 0; y < oldHeight; ++y) std::memcpy(m.buffer + y * m.pitch, oldBuffer + y * oldPitch, size_t(oldWidth));
        TrackedFree(oldBuffer);
        if (!IsGpuPath()) {
            // A plain copy: the draw state's blend mode and area do not apply here.
            if (oldWorkCreated) {
                MemImg_CopyRect(&m.workImage, &oldWork, nullptr, 0, 0);
                MemImg_Release(&oldWork);
            }
        } else if (FinishMaskScreenResizeOnDevice(oldWidth, oldHeight) < 0) {
            return -1;
        }
    }
    return 0;
}

// The buffer pointer is taken out of the state first, so that the release call frees everything
// but the mask bytes. That call also frees earlier kept bytes, so `kept` may be set only after it.
// Width, height and pitch can still be read afterwards because the release leaves them alone.
int ReleaseMaskScreenBuffersForReset() {
    MaskScreenState& m = g_MaskScreen;
    uint8_t* bytes = m.buffer;
    m.buffer = nullptr;
    ReleaseMaskScreenBuffers();
    m.kept = bytes;
    m.keptWidth = bytes != nullptr ? m.width : 0;
    m.keptHeight = bytes != nullptr ? m.height : 0;
    m.keptPitch = bytes != nullptr ? m.pitch : 0;
    return 0;
}

int ReleaseMaskScreenBuffers() {
    MaskScreenState& m = g_MaskScreen;
    FreeKeptMask();
    if (m.buffer != nullptr) TrackedFree(m.buffer);
    m.buffer = nullptr;
    if (m.workImageCreated) {
        MemImg_Release(&m.workImage);
        m.workImageCreated = 0;
    }
    ReleaseMaskScreenOnDevice();
    return 0;
}

// Records the wish and derives `active` from it, then points drawing at the matching target.
// Without a buffer it gives -1 and changes nothing, not even the wish.
int EnableMaskScreen(int flag) {
    MaskScreenState& m = g_MaskScreen;
    if (!m.initialised || m.buffer == nullptr) return -1;
    // Must come before `active` changes: the pending draw is ended under the old setting, and with
    // `active` already 0 its pixels would never be copied back.
    FinishDeferredMaskedDraw();
    m.useRequest = flag;
    m.active = (flag != 0 && m.created) ? 1 : 0;
    if (IsGpuPath())
        SelectMaskDrawTargetOnDevice();
    else
        PointSoftwareTarget();
    return 0;
}

int IsMaskScreenEnabled() { return g_MaskScreen.useRequest; }

// A bad channel leaves the former settings in place.
int SetMaskScreenUserGraph(int graph, int channel, int reverse) {
    if (channel < 0 || channel > 3) return -1;
    g_MaskScreen.userGraph = graph > 0 ? graph : 0;
    g_MaskScreen.userChannel = channel;
    g_MaskScreen.userReverse = reverse != 0 ? 1 : 0;
    return 0;
}

// Opens a bracket. Only the outermost call does any work: for begin, begin, end, end the depth
// runs 1, 2, 1, 0, and just the first begin and the last end touch pixels.
int BeginMaskedDraw(int left, int top, int right, int bottom) {
    MaskScreenState& m = g_MaskScreen;
    FinishDeferredMaskedDraw();
    if (m.nesting++ != 0) return 0;
    IntRect rect = {left, top, right, bottom};
    ClampRectIntoRect(&rect, GetDrawArea());
    if (IsGpuPath()) {
        BeginMaskedDrawOnDevice(&rect);
    } else if (m.active) {
        MEMIMG* target = GetDrawTargetImage();
        // The work image gets the target's present pixels first, so that those the primitive does
        // not touch, or blends with, are right when the end call copies the rectangle back.
        if (target != nullptr && MemImg_IsValid(target) && rect.left < rect.right && rect.top < rect.bottom)
            MemImg_CopyRect(&m.workImage, target, &rect, rect.left, rect.top);
    }
    return 0;
}

// Closes a bracket. An end without a begin is ignored, which keeps the depth from going negative.
// The rectangle should lie within the one given to the outermost begin, since only that part of
// the work image was refreshed.
int EndMaskedDraw(int left, int top, int right, int bottom) {
    MaskScreenState& m = g_MaskScreen;
    if (m.nesting <= 0) return 0;
    // The depth drops before the rectangle is tested, so an empty or fully clipped draw still
    // closes its level.
    if (m.nesting-- != 1) return 0;
    IntRect rect = {left, top, right, bottom};
    ClampRectIntoRect(&rect, GetDrawArea());
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    if (IsGpuPath()) {
        EndMaskedDrawOnDevice(&rect);
        return 0;
    }
    if (!m.active || m.buffer == nullptr) return 0;
    MEMIMG* target = GetDrawTargetImage();
    MEMIMG* work = &m.workImage;
    if (target == nullptr || !MemImg_IsValid(target) || !MemImg_IsValid(work)) return 0;
    int bytes = target->store->format->bytesPerPixel;
    // Pixels are copied as raw bytes with no conversion, so both images must have the same pixel
    // size, 2 or 4 bytes.
    if (bytes != work->store->format->bytesPerPixel || (bytes != 2 && bytes != 4)) return 0;
    // Only where the mask buffer and both images reach.
    int right2 = rect.right, bottom2 = rect.bottom;
    if (right2 > m.width) right2 = m.width;
    if (bottom2 > m.height) bottom2 = m.height;
    if (right2 > target->width) right2 = target->width;
    if (bottom2 > target->height) bottom2 = target->height;
    if (right2 > work->width) right2 = work->width;
    if (bottom2 > work->height) bottom2 = work->height;
    if (rect.left >= right2 || rect.top >= bottom2) return 0;
    MemImg_MarkRectChanged(target, IntRect{rect.left, rect.top, right2, bottom2});
    for (int y = rect.top; y < bottom2; ++y) {
        const uint8_t* mask = m.buffer + y * m.pitch;
        const uint8_t* from = work->pixels + y * work->store->pitch;
        uint8_t* to = target->pixels + y * target->store->pitch;
        for (int x = rect.left; x < right2; ++x) {
            // The test is all or nothing. With `reverse` 0, mask bytes 0, 128, 255 let only the
            // first pixel through; 128 does not blend.
            bool pass = m.reverse ? mask[x] != 0 : mask[x] == 0;
            if (pass) std::memcpy(to + x * bytes, from + x * bytes, size_t(bytes));
        }
    }
    return 0;
}

// Checks the type bits in the handle before the lookup, so a handle of another type is never read
// as a mask. It may block until a pending load is done.
MaskRecord* GetMaskRecord(int handle) {
    if (handle < 0 || (handle >> kHandleTypeShift & 31) != kHandleTypeMask) return nullptr;
    HandleHeader* header = GetHandleObject(handle);
    if (header == nullptr) return nullptr;
    if (header->pendingLoads > 0) {
        if (WaitHandleLoadDone(handle) < 0) return nullptr;
        // Looked up again because the object may have gone during the wait; a null header comes
        // out as a null record.
        header = GetHandleObject(handle);
    }
    return reinterpret_cast<MaskRecord*>(header);
}

int LoadMaskImage(const wchar_t* fileName) { return LoadMaskRequest(fileName, 0); }

int LoadMaskImageChar(const char* fileName) {
    if (fileName == nullptr) return LoadMaskImage(nullptr);
    SetupCharCodeFromSystem();
    TextEncodingId narrow = TextEncoding.charFormat, wide = TextEncoding.wideFormat;
    // Both formats are the same, so the bytes already are a wide string and need no conversion.
    if (narrow == wide) return LoadMaskImage(reinterpret_cast<const wchar_t*>(fileName));
    size_t units = size_t(GetStringLengthInFormat(narrow, fileName)) + 16;
    wchar_t stack[256];
    wchar_t* buffer = stack;
    // Short names use the stack buffer. With a 2-byte wchar_t it holds 512 bytes, so a length of
    // up to 240 units, plus the 16 spare ones, fits; longer names go to the heap.
    if (units * 2 > sizeof stack) {
        buffer = static_cast<wchar_t*>(TrackedAlloc(units * 2, kSourceFile, __LINE__));
        if (buffer == nullptr) return -1;
    }
    ConvertCharCodeString(narrow, buffer, uint32_t(buffer == stack ? sizeof stack : units * 2), wide, fileName, -1);
    int r = LoadMaskImage(buffer);
    if (buffer != stack) TrackedFree(buffer);
    return r;
}

int LoadMaskRequest(const wchar_t* fileName, int) {
    if (!g_MaskScreen.initialised) return -1;
    WaitWhileInactive();
    int handle = CreateHandle(kHandleTypeMask, 0, -1);
    if (handle < 0) return -1;
    if (LoadMaskCore(handle, fileName) < 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

// Fills an existing mask handle from a file. On failure it frees the decoded image but leaves the
// handle to the caller, and LoadMaskRequest deletes it.
int LoadMaskCore(int handle, const wchar_t* fileName) {
    MaskRecord* record = GetMaskRecord(handle);
    if (record == nullptr || fileName == nullptr) return -1;
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (DecodeImageToBaseImage(fileName, nullptr, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
    // The conversion reads plain pixels, so an image of another kind is decompressed in place
    // first.
    if (image.format.kind != kColorKindPlain && DecompressBaseImage(&image, 1) < 0) {
        FreeBaseImageCore(&image);
        return -1;
    }
    if (AllocMaskData(&record->data, &record->pitch, image.width, image.height, &record->dataAllocated) < 0) {
        FreeBaseImageCore(&image);
        return -1;
    }
    record->width = image.width;
    record->height = image.height;
    ConvertBaseImageToMask(&image, 0, 0, handle);
    FreeBaseImageCore(&image);
    return handle;
}

// Copies blue bytes into the mask, with (x, y) as the image position that lands on the mask's top
// left corner. Mask pixels that fall outside the image keep their bytes: with x = -2, columns 0
// and 1 are skipped and column 2 reads image column 0.
int ConvertBaseImageToMask(const BaseImage* image, int x, int y, int handle) {
    MaskRecord* record = GetMaskRecord(handle);
    if (record == nullptr || record->data == nullptr || image->pixels == nullptr) return -1;
    const ColorFormat& f = image->format;
    // These layouts have blue in the first byte of each pixel and can be read as they are;
    // anything else goes through a temporary RGB24 copy.
    bool direct = f.kind == kColorKindPlain && f.floatFlag == 0 && (f.bytesPerPixel == 3 || f.bytesPerPixel == 4) &&
                  (f.colorBitDepth == 24 || f.colorBitDepth == 32) && f.redMask == 0xFF0000 &&
                  f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    BaseImage converted;
    std::memset(&converted, 0, sizeof converted);
    const BaseImage* source = image;
    if (!direct) {
        if (AllocBaseImageRGB24(image->width, image->height, &converted) < 0 || converted.pixels == nullptr) return -1;
        CopyBaseImageConverted(const_cast<BaseImage*>(image), &converted);
        source = &converted;
    }
    int bytes = source->format.bytesPerPixel;
    for (int row = 0; row < record->height; ++row) {
        int sy = y + row;
        if (sy < 0 || sy >= source->height) continue;
        const uint8_t* line = static_cast<const uint8_t*>(source->pixels) + sy * source->pitch;
        for (int col = 0; col < record->width; ++col) {
            int sx = x + col;
            if (sx < 0 || sx >= source->width) continue;
            record->data[row * record->pitch + col] = line[sx * bytes];   // the blue channel
        }
    }
    if (converted.pixels != nullptr) FreeBaseImageCore(&converted);
    return 0;
}

// The outputs are written only on success, so after a failure the caller's record still holds its
// former values.
int AllocMaskData(uint8_t** data, int* pitch, int width, int height, int* allocated) {
    if (width < 1 || height < 1) return -1;
    int p = (width + 3) / 4 * 4;
    uint8_t* block = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(p) * size_t(height), kSourceFile, __LINE__));
    if (block == nullptr) return -1;
    *data = block;
    *pitch = p;
    *allocated = 1;
    return 0;
}

int QueryMaskSize(int* width, int* height, int handle) {
    MaskRecord* record = GetMaskRecord(handle);
    if (record == nullptr) return -1;
    if (width) *width = record->width;
    if (height) *height = record->height;
    return 0;
}

// Combines a mask into the mask screen at (x, y), clipped to MaskBound. As byte 0 means drawable,
// AND with a 0/255 mask opens areas, OR closes them and copy replaces them. The handle is checked
// before the buffer, so a dead one gives -1 even when no mask screen exists.
int DrawMaskToMaskScreen(int x, int y, int handle, int mode) {
    MaskScreenState& m = g_MaskScreen;
    if (!m.initialised) return -1;
    MaskRecord* record = GetMaskRecord(handle);
    if (record == nullptr) return -1;
    if (m.buffer == nullptr) return 0;
    IntRect rect = {x, y, x + record->width, y + record->height};
    IntRect bound = MaskBound();
    ClampRectIntoRect(&rect, &bound);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    int count = rect.right - rect.left;
    for (int row = rect.top; row < rect.bottom; ++row) {
        uint8_t* to = m.buffer + row * m.pitch + rect.left;
        // Skips the clipped part of the mask: at x = -10 with the left edge cut to 0, reading
        // starts at mask column 10.
        const uint8_t* from = record->data + (row - y) * record->pitch + (rect.left - x);
        int i = 0;
        // Four bytes per step, then the rest one by one.
        for (; i + 4 <= count; i += 4) {
            uint32_t a, b;
            // memcpy is used because neither address need be a multiple of 4. A count of 10 takes
            // two such steps and leaves 2 bytes for the loop below.
            std::memcpy(&a, to + i, 4);
            std::memcpy(&b, from + i, 4);
            if (mode == 0)
                a &= b;
            else if (mode == 1)
                a |= b;
            else if (mode == 2)
                a = b;
            std::memcpy(to + i, &a, 4);
        }
        for (; i < count; ++i) {
            if (mode == 0)
                to[i] &= from[i];
            else if (mode == 1)
                to[i] |= from[i];
            else if (mode == 2)
                to[i] = from[i];
        }
    }
    if (IsGpuPath()) UploadMaskRectOnDevice(&rect);
    return 0;
}

// Fills as many rows as the draw target has, over the full pitch. A target 480 high on a mask
// screen of 600 rows sets rows 0 to 479 and leaves the others as they were.
int FillWholeMaskScreen(int flag) {
    MaskScreenState& m = g_MaskScreen;
    if (!m.initialised || m.buffer == nullptr) return -1;
    WaitWhileInactive();
    int rows = 0;
    GetDrawTargetSize(nullptr, &rows);
    // A target taller than the mask screen fills only the rows it has.
    if (rows > m.height || rows < 0) rows = m.height;
    std::memset(m.buffer, flag ? 0xFF : 0, size_t(rows) * size_t(m.pitch));
    if (IsGpuPath()) UploadWholeMaskOnDevice(flag);
    return 0;
}

} // namespace DuZiz
