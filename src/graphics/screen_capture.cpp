// Screen and graph capture files.
#include "graphics/screen_capture.h"
#include <cstring>
#include "core/char_code.h"
#include "core/tracked_memory.h"
#include "graphics/graphics_system_state.h"
#include "graphics/image_decode_chain.h"

namespace DuZiz {

namespace {
// Turns a size and a file name into an image file by borrowing pixels through the neighbour table.
// The char variants convert the name and hand over to the wide ones, which check the size, lock,
// write and unlock in that order. A successful lock is paired with one unlock, whether or not the
// write succeeds.
constexpr const char* kSourceFile = "ZiDavaridi";

int NoLock(int, int, int, int, BaseImage*) { return -1; }
int NoUnlock() { return 0; }
// Zero here means "not live", so with the defaults a graph save stops at its first check.
int NoGraph(int) { return 0; }
int NoWait(int) { return -1; }
int NoGraphSize(int, int*, int*) { return -1; }
int NoGraphLock(int, int, int, int, int, int, int, BaseImage*) { return -1; }
int NoGraphUnlock(int) { return 0; }
int ScreenSettingsSize(int* width, int* height) {
    *width = g_GraphicsSystemState.screen.widthOrDefault;
    *height = g_GraphicsSystemState.screen.heightOrDefault;
    return 0;
}

// Runs `save` with the name in UTF-16: a stack buffer for short names, a
// tracked block for long ones.
template <class Save>
int WithWideName(const char* name, Save save) {
    SetupCharCodeFromSystem();
    if (!name) return save(static_cast<const wchar_t*>(nullptr));
    TextEncodingId narrow = TextEncoding.charFormat, wide = TextEncoding.wideFormat;
    // A name of 496 bytes gives 512 units and still fits the stack buffer; 497 gives 513 and takes
    // a block of 1026 bytes.
    size_t units = std::strlen(name) + 16;
    wchar_t stack[512];
    wchar_t* buffer = stack;
    if (units > 512) {
        buffer = static_cast<wchar_t*>(TrackedAlloc(units * 2, kSourceFile, __LINE__));
        if (!buffer) return -1;
    }
    // The capacity is passed in bytes, two per unit, so the stack buffer counts as 1024.
    ConvertCharCodeString(narrow, buffer, uint32_t((units > 512 ? units : 512) * 2), wide, name, -1);
    int r = save(static_cast<const wchar_t*>(buffer));
    // The block is freed once the save returns, so the callback must not keep the pointer.
    if (buffer != stack) TrackedFree(buffer);
    return r;
}
} // namespace

ScreenCaptureNeighbourTable ScreenCaptureNeighbours = {&NoLock,      &NoUnlock,    &NoGraph,
                                                       &NoWait,      &NoGraphSize, &NoGraphLock,
                                                       &NoGraphUnlock, &ScreenSettingsSize};

int SaveScreenRectToJpegFile(int width, int height, const wchar_t* fileName, int quality) {
    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    if (width <= 0 || height <= 0 || width > screen.widthOrDefault || height > screen.heightOrDefault) return -1;
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (ScreenCaptureNeighbours.LockDrawTargetToBaseImage(0, 0, width, height, &image) < 0) return -1;
    // The pixels are valid only until the unlock, so the write comes first and its result is held
    // in r.
    int r = WriteBaseImageJpegFile(fileName, &image, quality);
    ScreenCaptureNeighbours.UnlockDrawTarget();
    return r < 0 ? -1 : 0;
}

int SaveScreenRectToJpegFileChar(int width, int height, const char* fileName, int quality) {
    return WithWideName(fileName, [&](const wchar_t* name) {
        return SaveScreenRectToJpegFile(width, height, name, quality);
    });
}

// The game screen's size is still checked against the screen settings; if it is larger, the save
// returns -1.
int SaveScreenToJpegFile(const char* fileName, int quality) {
    int width = 0, height = 0;
    ScreenCaptureNeighbours.GetGameScreenSize(&width, &height);
    return SaveScreenRectToJpegFileChar(width, height, fileName, quality);
}

int SaveGraphRectToPngFile(int graph, int width, int height, const wchar_t* fileName) {
    if (!ScreenCaptureNeighbours.IsGraphLive(graph)) return -1;
    // The size is asked for only after a pending load has finished.
    if (ScreenCaptureNeighbours.WaitGraphLoad(graph) < 0) return -1;
    int graphWidth = 0, graphHeight = 0;
    if (ScreenCaptureNeighbours.GetGraphSize(graph, &graphWidth, &graphHeight) < 0) return -1;
    if (width <= 0 || height <= 0 || width > graphWidth || height > graphHeight) return -1;
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (ScreenCaptureNeighbours.LockGraphToBaseImage(graph, 0, 0, width, height, 0, 0, &image) < 0) return -1;
    int r = WriteBaseImagePngFile(fileName, &image, 6);
    ScreenCaptureNeighbours.UnlockGraph(graph);
    return r < 0 ? -1 : 0;
}

int SaveGraphRectToPngFileChar(int graph, int width, int height, const char* fileName) {
    return WithWideName(fileName,
                        [&](const wchar_t* name) { return SaveGraphRectToPngFile(graph, width, height, name); });
}

// The size is the game screen's, not the graph's: with a 640x480 screen, a 320x240 graph is
// refused and a larger graph is cut to its top-left 640x480.
int SaveGraphToPngFile(int graph, const char* fileName) {
    int width = 0, height = 0;
    ScreenCaptureNeighbours.GetGameScreenSize(&width, &height);
    return SaveGraphRectToPngFileChar(graph, width, height, fileName);
}

} // namespace DuZiz
