/*
 * Makes graphs that have no source picture, paints graphs in one colour and copies rectangles from
 * a draw target into a graph. Creation goes from a settings snapshot through
 * CreateEmptyGraphRequest, which owns the new handle until the record is set up and deletes it on
 * failure. The white and the random graph are built on first request from a temporary base image
 * and then reused through two file-level handles. Painting and copying first look at the form of
 * the graph: software graphs are written through their view, hardware graphs through
 * GraphDeviceDispatch or the transfer of a painted base image.
 */
#include "graphics/graph/graph_blank.h"
#include "core/handle_manager.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/inactive_wait.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

namespace {

// A cached handle counts while it is above 0 and GetGraphRecord still finds its record; otherwise
// the getter builds the graph again.
int g_WhiteGraph = -1;
int g_SsaoRandomGraph = -1;

// One value for each texel of the 4 x 4 texture, row by row; GetSsaoRandomGraph puts it into red,
// green and blue alike.
const float kSsaoRandomValues[16] = {-0.572440565f, 0.197598547f, 0.575092912f, -0.518322647f,
                                     -0.26719141f,  0.373371482f, 0.570049047f, 0.168796256f,
                                     -0.40046382f,  -0.727752805f, -0.899124384f, -0.234357566f,
                                     -0.282206804f, 0.222607225f, 0.469521672f, 0.743825138f};

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A w x h 32-bit ARGB base image painted one colour.
int PaintedImage(int width, int height, int r, int g, int b, int a, BaseImage* image) {
    // On success the caller owns the pixels and must call FreeBaseImage.
    std::memset(image, 0, sizeof(*image));
    if (AllocBaseImageARGB8(width, height, image) < 0) return -1;
    // Channels must already be in 0-255, or they would spill into their neighbours; opaque red
    // (255, 0, 0, 255) gives 0xFFFF0000.
    uint32_t value = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped in bytes by the pitch, which may be larger than width * 4.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < width; ++x) row[x] = value;
    }
    return 0;
}

// Writes through the record's view, so a graph cut out of a larger image paints its own part and
// leaves the rest of the shared pixels alone. Alpha is not taken here.
int FillView(GraphRecord* record, int width, int height, int r, int g, int b) {
    IntRect rect = {0, 0, width, height};
    MemImg_FillRect(&record->view, &rect, PackScreenColor(r, g, b));
    return 0;
}

} // namespace

// SetupGraphRecord takes alpha before the palette arguments, the reverse of the order here. Block
// kind 0 and mip level count -1 are fixed for blank graphs.
int CreateEmptyGraphCore(const GraphCreateSettings* settings, int handle, int width, int height, int ignored,
                         int paletted, int paletteBits, int alpha, int async) {
    return SetupGraphRecord(settings, handle, width, height, ignored, alpha, paletted, paletteBits, 0, -1, async);
}

int CreateEmptyGraphRequest(const GraphCreateSettings* settings, int width, int height, void*, int paletted,
                            int paletteBits, int, int handleAsync) {
    if (settings == nullptr) return -1;
    // Textures are made while the program is active, as every image creation.
    if (!handleAsync) WaitIfWindowInactive();
    int handle = AddGraphHandle(settings->fixedHandle > 0 ? settings->fixedHandle : -1, handleAsync);
    if (handle < 0) return -1;
    int r = CreateEmptyGraphCore(settings, handle, width, height, 0, paletted, paletteBits, settings->alpha,
                                 handleAsync);
    // The load is ended before the result is looked at, so a failed graph does not leave its
    // handle pending.
    if (handleAsync) EndHandleAsyncLoad(handle);
    if (r < 0) {
        // Deleting the handle also frees an image that was attached before a later step failed,
        // through DeleteGraphCallback.
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int CreateEmptyGraph(int width, int height) {
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    return CreateEmptyGraphRequest(&settings, width, height, nullptr, 0, 0, 0, 0);
}

int CreateRenderTargetGraph(int width, int height, int alpha) {
    // A target with alpha is made only on the GPU path; in software the request is refused before
    // a handle is taken.
    if (alpha && !IsGpuPath()) return -1;
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    settings.drawTarget = 1;
    settings.drawTargetAlpha = alpha;
    return CreateEmptyGraphRequest(&settings, width, height, nullptr, 0, 0, 0, 0);
}

int GetWhiteGraph() {
    // The record is looked up without waiting. A handle whose graph was deleted fails the lookup,
    // and a new graph is made below.
    if (g_WhiteGraph > 0 && GetGraphRecord(g_WhiteGraph, 1) != nullptr) return g_WhiteGraph;
    BaseImage image;
    if (PaintedImage(8, 8, 255, 255, 255, 255, &image) < 0) return -1;
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    InitGraphCreateSettings(&settings, 16, 1, 0);
    // The painted pixels are white, so none of them equals this transparent colour.
    settings.transparentColor = 0xFF00FF;
    int handle = CreateGraphFromBaseImageRequest(&settings, -1, &image, nullptr);
    // The temporary image is freed whether or not the graph was made, since the handle is tested
    // only afterwards.
    FreeBaseImage(&image);
    if (handle < 0) return -1;
    g_WhiteGraph = handle;
    SetHandleDeleteMarker(handle, &g_WhiteGraph);
    // The internal mark is what DeleteInternalGraphs selects by.
    MarkGraphAsInternal(handle);
    return handle;
}

int GetSsaoRandomGraph() {
    if (g_SsaoRandomGraph > 0 && GetGraphRecord(g_SsaoRandomGraph, 1) != nullptr) return g_SsaoRandomGraph;
    BaseImage image;
    std::memset(&image, 0, sizeof(image));
    if (AllocBaseImageFloatRGBA4x4(&image) < 0) return -1;
    for (int i = 0; i < 16; ++i) {
        // Texel i lies in row i / 4 and column i % 4, with four floats to a texel: i = 6 is row 1,
        // column 2, so it starts 8 floats into that row.
        float* texel = reinterpret_cast<float*>(static_cast<uint8_t*>(image.pixels) + (i / 4) * image.pitch) + (i % 4) * 4;
        texel[0] = texel[1] = texel[2] = kSsaoRandomValues[i];
        texel[3] = 1.0f;
    }
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    InitGraphCreateSettings(&settings, 32, 1, 0);
    // Together these ask for four floating-point channels of 32 bits, matching the base image
    // filled above.
    settings.channelBits = 32;
    settings.alphaTest = 0;
    settings.alpha = 0;
    settings.floatChannels = 1;
    settings.channelCount = 4;
    int handle = CreateGraphFromBaseImageRequest(&settings, -1, &image, nullptr);
    FreeBaseImage(&image);
    if (handle < 0) return -1;
    g_SsaoRandomGraph = handle;
    SetHandleDeleteMarker(handle, &g_SsaoRandomGraph);
    MarkGraphAsInternal(handle);
    return handle;
}

int ClearGraphToColor(int graph, int red, int green, int blue, int alpha) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    GraphImage* image = record->image;
    // A graph that covers just part of its image goes the rectangle way with its full size, so its
    // neighbours in the same image keep their pixels.
    if (record->width != image->width || record->height != image->height)
        return ClearGraphRectToColor(graph, 0, record->width, record->height, red, green, blue, alpha);
    red = Clamp255(red);
    green = Clamp255(green);
    blue = Clamp255(blue);
    alpha = Clamp255(alpha);
    if (!image->hardware) return FillView(record, record->width, record->height, red, green, blue);
    int r = GraphDeviceDispatch.ClearGraph(graph, red, green, blue, alpha);
    // The device answers 2 when the graph is not a draw target; it is then painted by transferring
    // an image of the same size.
    if (r == 2) {
        BaseImage painted;
        if (PaintedImage(record->width, record->height, red, green, blue, alpha, &painted) < 0) return -1;
        r = WriteBaseImageToGraph(&painted, 0, 0, graph);
        FreeBaseImage(&painted);
    }
    return r < 0 ? -1 : 0;
}

int ClearGraphToColorEntry(int graph, int red, int green, int blue, int alpha) {
    return ClearGraphToColor(graph, red, green, blue, alpha);
}

int ClearGraphRectToColor(int graph, int, int width, int height, int red, int green, int blue, int alpha) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    // The area starts at the graph's top-left corner and must fit: 64 x 64 is accepted on a 64 x
    // 64 graph, 65 x 64 is refused.
    if (width > record->width || height > record->height || width < 1 || height < 1) return -1;
    GraphImage* image = record->image;
    red = Clamp255(red);
    green = Clamp255(green);
    blue = Clamp255(blue);
    alpha = Clamp255(alpha);
    // Goes back to the whole-graph fill only when graph and image have the same size.
    // ClearGraphToColor comes here only when they differ, so the two cannot call each other
    // without end.
    if (width == record->width && height == record->height && width == image->width && height == image->height)
        return ClearGraphToColor(graph, red, green, blue, alpha);
    if (!image->hardware) return FillView(record, width, height, red, green, blue);
    // Hardware: drawing into a draw target needs the draw state, which the
    // device side does not offer yet; every case goes through a transfer.
    BaseImage painted;
    if (PaintedImage(width, height, red, green, blue, alpha, &painted) < 0) return -1;
    int r = WriteBaseImageRectToGraph(&painted, 0, 0, width, height, 0, 0, graph);
    FreeBaseImage(&painted);
    return r;
}

int CopyDrawTargetRectToGraph(int source, int surface, int mipLevel, int left, int top, int right, int bottom,
                              int x, int y, int destination) {
    GraphRecord* dest = GetGraphRecord(destination, 0);
    if (dest == nullptr || dest->image == nullptr) return -1;
    // A value that is not a live graph gives null here, which selects the draw target as the
    // source.
    GraphRecord* src = GetGraphRecord(source, 0);
    // Any other source: the software image of the draw target, never the
    // mask's work image that drawing goes to while masking is on (it holds
    // only what the open masked draw is making).
    const MEMIMG* screen = GetDrawTargetImage();
    if (screen != nullptr && !MemImg_IsValid(screen)) screen = nullptr;
    int srcWidth = 0, srcHeight = 0;
    if (src != nullptr) {
        srcWidth = src->width;
        srcHeight = src->height;
    } else if (screen != nullptr) {
        srcWidth = screen->width;
        srcHeight = screen->height;
    } else {
        // With neither a graph nor a software image the bounds come from the back screen's size.
        QueryGraphSize(kGraphBackScreen, &srcWidth, &srcHeight);
    }
    // Right and bottom are exclusive, so a rectangle may end exactly at the source's size; an
    // empty or reversed one is refused.
    if (left < 0 || left >= right || top < 0 || top >= bottom || srcWidth < right || srcHeight < bottom) return -1;
    // The copy must fit without cutting: a 24 pixel wide piece at x = 40 just fits a destination
    // of width 64.
    if (x < 0 || y < 0 || dest->width < x + right - left || dest->height < y + bottom - top) return -1;
    IntRect rect = {left, top, right, bottom};
    // The destination's form picks the path. A hardware destination leaves the source to the
    // device; a software one needs source pixels in memory, so a hardware source graph ends in -1.
    if (dest->image->hardware)
        return GraphDeviceDispatch.CopyDrawTargetRect(source, surface, mipLevel, &rect, x, y, destination) < 0 ? -1 : 0;
    const MEMIMG* from = nullptr;
    if (src != nullptr)
        from = (src->image != nullptr && !src->image->hardware) ? &src->view : nullptr;
    else
        from = screen;
    if (from == nullptr) return -1;
    return MemImg_CopyRect(&dest->view, from, &rect, x, y) < 0 ? -1 : 0;
}

} // namespace DuZiz
